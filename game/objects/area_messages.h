#pragma once
// Area messages: a blast asks every live process with a message handler whether it takes part
// (message 4), keeps the answers in a list sorted always-first and then nearest-first, and a wave
// driver tells them (message 5) frame by frame as its radius grows. A one-byte level keeps waves
// apart: a new message starts only above the level of the one in progress.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::objects {

// AreaMessageState, one block of the game's zeroed memory.
namespace area {
constexpr uint32_t kCursor = 0x803A8320;    // s32: next ranked entry to be told
constexpr uint32_t kCentreX = 0x803A8328;   // f32
constexpr uint32_t kCentreY = 0x803A832C;   // f32
constexpr uint32_t kLevel = 0x803A8330;     // byte: level in progress, 0 = none
constexpr uint32_t kSource = 0x803A8334;    // s32: source player index, 127 = none
constexpr uint32_t kZone = 0x803A8338;      // byte
constexpr uint32_t kHits = 0x803A8340;      // AreaHit[768]
constexpr uint32_t kCleared = 0x803AA740;   // s32: cleared by every send that starts
constexpr uint32_t kFlagWord = 0x803AA744;  // s32
constexpr uint32_t kCount = 0x803AA748;     // s32: entries in the list
constexpr uint32_t kAmount = 0x803AA74C;    // s32: the amount at the centre
constexpr int32_t kMaxHits = 768;

// AreaHit: 12 bytes.
constexpr uint32_t kHitBytes = 12;
constexpr uint32_t kHitRecord = 0;  // the answering ProcessRecord
constexpr uint32_t kHitSerial = 4;  // its serial when it answered; 1 once it accepted a wave
constexpr uint32_t kHitKey = 8;     // s32: -1 always, else the squared distance
constexpr int32_t kAlwaysKey = -1;
constexpr uint32_t kAccepted = 1;

// The query's answer byte: 0 none, 2 always, anything else ranked (with x at +4, y at +8).
constexpr uint8_t kAnswerAlways = 2;
constexpr uint32_t kQueryCode = 4, kWaveCode = 5;

// The level whose end also takes one from the counted-object total.
constexpr uint8_t kCountedLevel = 99;
constexpr uint32_t kCountedTotal = 0x802194B0;  // s32

// scaleByFalloff's reference distance, slope factor and offset (floats of the game's data).
constexpr uint32_t kFalloffDistance = 0x80076710;
constexpr uint32_t kFalloffSlope = 0x80076714;
constexpr uint32_t kFalloffOffset = 0x80076718;
}  // namespace area

void sortAreaHits(uint8_t* rdram, quorl_context* ctx);             // 0x800EBF80
void consumeAreaMessageLevel(uint8_t* rdram, quorl_context* ctx);  // 0x800EC1C0
void sendAreaMessage(uint8_t* rdram, quorl_context* ctx);          // 0x800EC1F8
void sendAreaMessageCode5(uint8_t* rdram, quorl_context* ctx);     // 0x800EC4A8
void scaleByFalloff(uint8_t* rdram, quorl_context* ctx);           // 0x800EC72C
void resetAreaMessageLevel(uint8_t* rdram, quorl_context* ctx);    // 0x800EC778

}  // namespace game::objects
