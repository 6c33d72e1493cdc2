#pragma once
// Console SDK routines that the game's system layer calls directly, as slots until their
// translations are in place. A slot holds a translated-function-shaped native function; tests put
// fakes into it with game::HookOverride (game/hooks.h).
#include <cstdint>

#include "game/audio/contract.h"
#include "runtime/quorl.h"

namespace game {

constexpr uint32_t kRotationMatrixFVram = audio::kRotationMatrixF.vram;

// rotationMatrixF: a0 output MatrixF, a1 angle (float bits), a2, a3 and the caller's stack word
// +0x10 the axis x, y, z (floats); fills the output with the rotation about the axis.
extern quorl_func* rotationMatrixF;

// What the slot holds until the SDK's translation takes over: writes the identity to a0 (the
// spin is left out). It never calls the float library.
void rotationMatrixF_placeholder(uint8_t* rdram, quorl_context* ctx);

}  // namespace game
