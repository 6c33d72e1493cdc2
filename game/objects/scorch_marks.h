#pragma once
// Scorch marks (process kind 63): the marks the flame stream leaves where it hits the ground, a
// wall or an object that answers 4. One of four models, turned to the heading of the hit surface,
// fades in over 12 frames, holds, fades out and ends after 120 frames.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::objects {

constexpr int32_t kScorchMarkKind = 63;

// ObjectKind63: the per-kind words of the mark's ProcessRecord.
namespace scorch_mark {
constexpr uint32_t kWord = 0x0C;       // the spawner's first argument; not read
constexpr uint32_t kPosition = 0x10;   // f32 x, y, height
constexpr uint32_t kZone = 0x1C;       // byte
constexpr uint32_t kHeading = 0x1E;    // u16 Angle16
constexpr uint32_t kSpawnTime = 0x20;  // s32 frameCounter
constexpr uint32_t kModel = 0x24;      // the model's address
constexpr int32_t kLifetime = 120;     // frames
constexpr int32_t kFadeIn = 12, kFadeOut = 60;
}  // namespace scorch_mark

// The model table words of the four marks (the first stands apart from the others).
constexpr uint32_t kScorchModelWords[4] = {0x803A5658, 0x803A567C, 0x803A5680, 0x803A5684};
constexpr uint32_t kScorchMatrixTemplate = 0x80077130;  // MatrixF and its cache word, 68 bytes

void spawnObjectKind63(uint8_t* rdram, quorl_context* ctx);   // 0x800F38C0
void objectKind63Draw(uint8_t* rdram, quorl_context* ctx);    // 0x800F39C8
void objectKind63Update(uint8_t* rdram, quorl_context* ctx);  // 0x800F3B54

}  // namespace game::objects
