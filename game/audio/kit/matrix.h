#pragma once
// The console kit's matrix routines: the game's float matrix (MatrixF: 16 floats, row-major) and
// the graphics microcode's fixed-point matrix (FixedMatrix: element (i, j) as a signed 16.16
// value v, with the halfword at 2 (4i + j) holding v's high half and the halfword at
// 32 + 2 (4i + j) its low half).
#include <cstdint>

#include "runtime/quorl.h"

namespace game::kit {

// a0 MatrixF, a1 FixedMatrix -> none. Each element times 65536.0, truncated; a product outside
// the signed 32-bit range or a NaN gives 0x80000000.
void matrixFloatToFixed(uint8_t* rdram, quorl_context* ctx);
// a0 MatrixF -> none: the identity.
void identityMatrixF(uint8_t* rdram, quorl_context* ctx);
// a0 FixedMatrix -> none: identityMatrixF in its own stack frame, then matrixFloatToFixed.
void identityMatrix(uint8_t* rdram, quorl_context* ctx);

}  // namespace game::kit
