#pragma once
// The game's one cartridge copy: romDmaRead(a0 cartridge offset, a1 console destination,
// a2 byte count) starts a PI transfer and waits on the main thread's queue for its completion.
#include <cstdint>

#include "runtime/quorl.h"

void romDmaRead(uint8_t* rdram, quorl_context* ctx);

namespace romread {

constexpr uint32_t kMainMessageQueue = 0x8021C0A0;  // created by the main thread before its loop

// The console library routines it calls, reached by console address like any call of the game.
constexpr uint32_t kOsInvalDCache = 0x80105DF0;
constexpr uint32_t kOsPiStartDma = 0x8010CE60;
constexpr uint32_t kOsRecvMesg = 0x8010D880;

// Its 80-byte console frame.
constexpr uint32_t kFrameSize = 0x50;
constexpr uint32_t kIoMessageOffset = 0x20;  // 24-byte I/O message block
constexpr uint32_t kIoMessageSize = 24;
constexpr uint32_t kMessageSlotOffset = 0x38;

}  // namespace romread
