#pragma once
// The console kit's single-precision cosine, sine and square root: f12 in, f0 out.
#include <cstdint>

#include "game/audio/contract.h"
#include "runtime/quorl.h"

namespace game::kit {

constexpr uint32_t kCosf = 0x80109320;
constexpr uint32_t kSinf = 0x8010FC20;
constexpr uint32_t kSqrtf = audio::kSqrtf.vram;

// Reduction by the game's pi (in two parts) and a polynomial with the game's coefficients, in
// double. Arguments of 2^28 and more give the game's zero float, NaNs the game's NaN float.
void cosf(uint8_t* rdram, quorl_context* ctx);
// As cosf; below 2^-12 the argument itself, below 1.5 no reduction.
void sinf(uint8_t* rdram, quorl_context* ctx);
// The correctly rounded square root; a negative argument gives a NaN.
void sqrtf(uint8_t* rdram, quorl_context* ctx);

}  // namespace game::kit
