#pragma once
// Console SDK routines that the game's system layer calls directly through a slot. A slot holds a
// translated-function-shaped native function, the SDK's own translation unless a test puts a fake
// into it with game::HookOverride (game/hooks.h).
#include <cstdint>

#include "game/audio/contract.h"
#include "runtime/quorl.h"

namespace game {

constexpr uint32_t kRotationMatrixFVram = audio::kRotationMatrixF.vram;

// rotationMatrixF: a0 output MatrixF, a1 angle (float bits), a2, a3 and the caller's stack word
// +0x10 the axis x, y, z (floats); fills the output with the rotation about the axis. Starts with
// the kit's routine at 0x8010E970.
extern quorl_func* rotationMatrixF;

}  // namespace game
