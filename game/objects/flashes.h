#pragma once
// The flash emitter (process kind 61) and its flashes (process kind 47). An emitter placed at a
// point spawns flashes at random, a random number per frame, until its end frame. A flash lives
// six frames: model 186 turned to face each view's camera, the rows of its vertices displaced at
// random sideways and up and down, in a blue primitive colour whose alpha falls from 255 to 0.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::objects {

constexpr int32_t kFlashEmitterKind = 61;
constexpr int32_t kFlashKind = 47;

// ObjectKind61: the per-kind words of an emitter.
namespace flash_emitter {
constexpr uint32_t kPosition = 0x0C;  // f32 x, y, height
constexpr uint32_t kZone = 0x18;      // byte
constexpr uint32_t kEnd = 0x1C;       // s32: frameCounter at the spawn + the duration
constexpr uint32_t kRate = 0x20;      // f32: the spawn test's threshold
// The most flashes one update spawns: the pool's size. Only a rate at or above the range of the
// spawn test's draw reaches it.
constexpr int32_t kSpawnLimit = 1024;
}  // namespace flash_emitter

// ObjectKind47: the per-kind words of a flash.
namespace flash {
constexpr uint32_t kPosition = 0x0C;  // f32 x, y, height
constexpr uint32_t kZone = 0x18;      // byte
constexpr uint32_t kStart = 0x1C;     // s32 frameCounter at the spawn
constexpr uint32_t kRows = 0x20;      // four pairs of s8 dx -50..49, dy -10..9
constexpr int32_t kLastFrame = 5;     // the update frees a flash after this many frames
}  // namespace flash

// A vertex of row k (0..3) has the up value kRowHeight (k + 1); it moves by kRowStep times the
// row's offsets.
constexpr int32_t kRowHeight = 144, kRowStep = 3;

// Game data.
constexpr uint32_t kFlashDrawRange = 0x80076700;  // f32: range of the spawn test's randFloat
constexpr uint32_t kFlashModelWord = 0x803A5688;  // modelTable entry 186

void spawnObjectKind61(uint8_t* rdram, quorl_context* ctx);              // 0x800EB720
void objectKind61Update(uint8_t* rdram, quorl_context* ctx);             // 0x800EB7BC
void spawnObjectKind47(uint8_t* rdram, quorl_context* ctx);              // 0x800EB838
void objectKind47Update(uint8_t* rdram, quorl_context* ctx);             // 0x800EB934
void offsetVertexRows(uint8_t* rdram, quorl_context* ctx);               // 0x800EB95C
void copyDisplayListWithRowOffsets(uint8_t* rdram, quorl_context* ctx);  // 0x800EBA98
void drawObjectKind47ForView(uint8_t* rdram, quorl_context* ctx);        // 0x800EBCA8
void objectKind47Draw(uint8_t* rdram, quorl_context* ctx);               // 0x800EBDA0

}  // namespace game::objects
