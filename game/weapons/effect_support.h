#pragma once
// What the effect processes share: the routines of the process manager and the math library they
// call through the function map, and small helpers over those calls.
#include <cmath>
#include <cstdint>

#include "game/audio/contract.h"
#include "game/console_call.h"
#include "game/gameplay/clock.h"
#include "game/weapons/effect_spawner.h"
#include "runtime/quorl.h"

namespace game::weapons::effects {

constexpr uint32_t kSinAngle16 = 0x8009D4B0;
constexpr uint32_t kCosAngle16 = 0x8009D510;
constexpr uint32_t kRandFloat = 0x8009D8A0;
constexpr uint32_t kRandInt = 0x8009D914;
constexpr uint32_t kSpawnProcess = 0x800A18D0;
constexpr uint32_t kAllocProcessRecord = 0x800A19DC;
constexpr uint32_t kReleaseProcessRecord = 0x800A1AFC;
constexpr uint32_t kAcosAngle16 = 0x8009D5B4;
constexpr uint32_t kApproxHeading = 0x8009DDF0;
constexpr uint32_t kPlaySoundAt = 0x80097FB4;
constexpr uint32_t kGameModeRangeTest = 0x8009D144;
// The matrix routines.
constexpr uint32_t kSetIdentityMatrix = 0x8009EEE0;
constexpr uint32_t kSetMatrixTranslation = 0x8009EF30;
constexpr uint32_t kSetMatrixYawAndTranslation = 0x8009EFD4;
constexpr uint32_t kSetMatrixEulerRotation = 0x8009F090;
constexpr uint32_t kTransformDirection = 0x8009F1F4;
constexpr uint32_t kTransformPoint = 0x8009F288;
constexpr uint32_t kTransposeMatrix3 = 0x8009F768;
constexpr uint32_t kScaleMatrix = 0x8009F824;
constexpr uint32_t kRotateMatrixZ = 0x8009F8A0;
constexpr uint32_t kRotateMatrixY = 0x8009FA04;
constexpr uint32_t kRotateMatrixX = 0x8009FB68;

inline uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
// Stack argument n of the caller (0 = sp+0x10), read before the callee lowers sp.
inline uint32_t stack_arg(const uint8_t* rdram, const quorl_context* ctx, int n) {
  return rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10 + 4 * static_cast<uint32_t>(n));
}

inline uint32_t rand_int(uint8_t* rdram, quorl_context* ctx) { return call(rdram, ctx, kRandInt); }
// Whether the game mode is one of the battle modes (7..14).
inline bool in_battle_mode(uint8_t* rdram, quorl_context* ctx) { return call(rdram, ctx, kGameModeRangeTest) == 1; }
// randFloat over [0, range).
inline float rand_float(uint8_t* rdram, quorl_context* ctx, float range) {
  quorl::set_fpr_f32(ctx, 12, range);
  call(rdram, ctx, kRandFloat);
  return quorl::fpr_f32(ctx, 0);
}
inline float sin16(uint8_t* rdram, quorl_context* ctx, uint32_t angle) {
  call(rdram, ctx, kSinAngle16, {angle});
  return quorl::fpr_f32(ctx, 0);
}
inline float cos16(uint8_t* rdram, quorl_context* ctx, uint32_t angle) {
  call(rdram, ctx, kCosAngle16, {angle});
  return quorl::fpr_f32(ctx, 0);
}

// A new record of the kind from spawnProcess (the byte count is passed as the game does and not
// read), 0 when the pool has none.
inline uint32_t spawn(uint8_t* rdram, quorl_context* ctx, int32_t kind, uint32_t bytes) {
  return call(rdram, ctx, kSpawnProcess, {static_cast<uint32_t>(kind), bytes});
}

// Copies `bytes` (a multiple of 4) word by word: a Vec3, a matrix template.
inline void copy_words(uint8_t* rdram, uint32_t to, uint32_t from, uint32_t bytes) {
  for (uint32_t k = 0; k < bytes; k += 4) wr32(rdram, to + k, rd32(rdram, from + k));
}
// Copies the three words of a position (or any Vec3).
inline void copy_vec3(uint8_t* rdram, uint32_t to, uint32_t from) { copy_words(rdram, to, from, 12); }
inline void put_vec3(uint8_t* rdram, uint32_t a, float x, float y, float height) {
  wrf(rdram, a, x);
  wrf(rdram, a + 4, y);
  wrf(rdram, a + 8, height);
}

// The single-precision root; the library's sqrtf only when the instruction gives no number.
inline float root(uint8_t* rdram, quorl_context* ctx, float x) {
  const float s = std::sqrt(x);
  if (!std::isnan(s)) return s;
  quorl::set_fpr_f32(ctx, 12, x);
  call(rdram, ctx, audio::kSqrtf);
  return quorl::fpr_f32(ctx, 0);
}

// One colour byte from a towards b at the normalised time u: a + float(b - a) u, converted with
// the function's split constant and cut to its low byte.
inline uint32_t blend_byte(uint32_t a, uint32_t b, float u, float split) {
  const float step = static_cast<float>(static_cast<int32_t>(b) - static_cast<int32_t>(a));
  return trunc_unsigned(static_cast<float>(static_cast<int32_t>(a)) + step * u, split) & 0xFF;
}
// A colour word (red << 24 | green << 16 | blue << 8 | alpha) blended byte by byte from the four
// bytes at `from` towards the four at `to`.
inline uint32_t blend_colour(const uint8_t* rdram, uint32_t from, uint32_t to, float u, float split) {
  uint32_t word = 0;
  for (uint32_t k = 0; k < 4; ++k) word = word << 8 | blend_byte(rd8(rdram, from + k), rd8(rdram, to + k), u, split);
  return word;
}

inline int32_t frame_counter(const uint8_t* rdram) { return rds32(rdram, kFrameCounter); }
inline float frame_time_scale(const uint8_t* rdram) { return rdf(rdram, kFrameTimeScale); }
// Frames since `start`, as the signed difference the game compares.
inline int32_t frames_since(const uint8_t* rdram, uint32_t start_word) {
  return static_cast<int32_t>(rd32(rdram, kFrameCounter) - rd32(rdram, start_word));
}

// The EffectDefinition an effect process keeps in its owner word.
inline uint32_t definition_of(const uint8_t* rdram, uint32_t r) { return rd32(rdram, r + effect_record::kDefinition); }
// The normalised time of an effect: float(frameCounter - start) / float(duration).
inline float normalised(const uint8_t* rdram, uint32_t start_word, uint32_t duration_word) {
  return static_cast<float>(frames_since(rdram, start_word)) / static_cast<float>(rds32(rdram, duration_word));
}

}  // namespace game::weapons::effects
