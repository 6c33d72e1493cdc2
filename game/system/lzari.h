#pragma once
// LZARI expansion of the cartridge's compressed blocks (a big-endian 32-bit expanded size
// followed by the arithmetic-coded stream) and the helpers of the decoder, each a translated
// function working on the decoder's words and tables in console memory.
#include <cstdint>

#include "runtime/quorl.h"

// a0 compressed block length, a1 block address, a2 destination capacity, a3 destination.
// v0 = 0 when expanded, -1 when the size word is 0 or larger than the capacity.
void lzariDecode(uint8_t* rdram, quorl_context* ctx);
void lzariStartBits(uint8_t* rdram, quorl_context* ctx);
void lzariResetModel(uint8_t* rdram, quorl_context* ctx);
void lzariAdaptModel(uint8_t* rdram, quorl_context* ctx);    // a0 rank
void lzariReadSymbol(uint8_t* rdram, quorl_context* ctx);    // v0 code 0..313
void lzariReadPosition(uint8_t* rdram, quorl_context* ctx);  // v0 position 0..4095
void lzariFindSymbol(uint8_t* rdram, quorl_context* ctx);    // a0 target, v0 rank 1..314
void lzariFindPosition(uint8_t* rdram, quorl_context* ctx);  // a0 target, v0 position 0..4095
void lzariReadBit(uint8_t* rdram, quorl_context* ctx);       // v0 0 or 1

namespace lzari {

// Console addresses of the decoder's state (the game's zero-initialised data).
constexpr uint32_t kValueAddr = 0x8021C500;           // 17-bit window of the code stream
constexpr uint32_t kLowAddr = 0x8022241C;
constexpr uint32_t kHighAddr = 0x80222918;
constexpr uint32_t kSizeAddr = 0x80222914;            // expanded size read from the block
constexpr uint32_t kStreamAddr = 0x80222420;          // address of the next stream byte
constexpr uint32_t kBitMaskAddr = 0x8022291C;         // 0: fetch a new byte
constexpr uint32_t kCurrentByteAddr = 0x8021D544;
constexpr uint32_t kOutputAddr = 0x80222920;          // address of the next output byte
constexpr uint32_t kCompressedSizeAddr = 0x8021D548;
constexpr uint32_t kCapacityAddr = 0x8021E414;
constexpr uint32_t kRingAddr = 0x8021C508;            // 4,096 bytes
constexpr uint32_t kRankOfCodeAddr = 0x8021DA40;      // 314 words
constexpr uint32_t kCodeOfRankAddr = 0x8021D550;      // 315 words, entry 0 unused
constexpr uint32_t kFrequencyAddr = 0x80222428;       // 315 words, entry 0 the sentinel 0
constexpr uint32_t kCumulativeAddr = 0x8021DF28;      // 315 words, entry 0 the total
constexpr uint32_t kPositionCumulativeAddr = 0x8021E418;  // 4,097 words

constexpr uint32_t kCodeCount = 314;      // 256 literals and match lengths 3..60
constexpr uint32_t kRingSize = 4096;
constexpr uint32_t kRingStart = 4036;     // first ring position written by an expansion
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 60;

// The decoder's renormalisation of the interval in one go, for 0 <= low < high <= 0x20000:
// returns how many bits the step-by-step loop reads and leaves low, high and value as the loop
// would with each of those bits 0 (the bits, as a number, add to value).
uint32_t renormalise_interval(uint32_t& low, uint32_t& high, uint32_t& value);

}  // namespace lzari
