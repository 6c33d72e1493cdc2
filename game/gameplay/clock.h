#pragma once
// The frame clock: the time scale of all motion (frameTimeScale), the game clock in 1/30 s ticks
// that stops while paused, in the results and in the level introduction (frameCounter), and the
// once-a-second frame-rate measurement that adapts the draw distance.
//
// 64-bit values are stored high word first. All 64-bit arithmetic is unsigned and wraps; every
// division goes through the console library's unsigned 64-bit division.
#include <cstdint>

#include "game/frontend/contract.h"
#include "runtime/quorl.h"

namespace game {

constexpr uint32_t kGameTimeAccumulator = 0x80219250;  // u64
constexpr uint32_t kPreviousFrameTime = 0x80219478;    // u64
constexpr uint32_t kClockBase = 0x80219480;            // u64
constexpr uint32_t kFrameTimeScale = 0x80219488;       // f32
constexpr uint32_t kFrameRate = 0x8021948C;            // s32
constexpr uint32_t kFrameCounter = 0x8021945C;         // u32, 1/30 s ticks
constexpr uint32_t kFramesThisSecond = 0x80114868;     // s32
constexpr uint32_t kDrawDistance = 0x8023A060;         // s32
constexpr uint32_t kClockRate = 0x80126E50;            // u64, osGetTime counts per second
constexpr uint32_t kTimeScaleK1 = 0x80072484;
constexpr uint32_t kTimeScaleK2 = 0x80072488;
constexpr uint32_t kResetTimeScale = 0x80072480;
constexpr uint32_t kSetupKind = frontend::match_setup::kMatchKind;
constexpr uint32_t kCutsceneByte = 0x803A7033;
constexpr uint32_t kCurrentState = 0x802195CC;         // GameFlow current state

void resetFrameClock(uint8_t* rdram, quorl_context* ctx);  // 0x80099F74
void frameTimer(uint8_t* rdram, quorl_context* ctx);       // 0x80099FE8

}  // namespace game
