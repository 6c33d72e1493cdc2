#pragma once
// The console kit's matrix routines: the game's float matrix (MatrixF: 16 floats, row-major, the
// translation in row 3) and the graphics microcode's fixed-point matrix (FixedMatrix: element
// (i, j) as a signed 16.16 value v, with the halfword at 2 (4i + j) holding v's high half and the
// halfword at 32 + 2 (4i + j) its low half). Float arguments after the matrix arrive as their bits
// in a1..a3 and the caller's stack words from sp+0x10.
//
// Each fixed-point variant builds the float matrix in its own stack frame with the float variant
// and the same arguments, then converts it with matrixFloatToFixed into the FixedMatrix at a0.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::kit {

constexpr uint32_t kLookAtMatrix = 0x80107CE8;
constexpr uint32_t kMatrixFixedToFloat = 0x80108F78;
constexpr uint32_t kPerspectiveMatrix = 0x801092C0;
constexpr uint32_t kRotationMatrix = 0x8010EB04;
constexpr uint32_t kNormalizeVector = 0x8010EB60;

// a0 MatrixF, a1 FixedMatrix -> none. Each element times 65536.0, truncated; a product outside
// the signed 32-bit range or a NaN gives 0x80000000.
void matrixFloatToFixed(uint8_t* rdram, quorl_context* ctx);
// a0 MatrixF, a1 FixedMatrix -> none. Each element's 16.16 value divided by 65536.
void matrixFixedToFloat(uint8_t* rdram, quorl_context* ctx);
// a0 MatrixF -> none: the identity.
void identityMatrixF(uint8_t* rdram, quorl_context* ctx);
// a0 FixedMatrix -> none.
void identityMatrix(uint8_t* rdram, quorl_context* ctx);
// a0 MatrixF, a1 address of a u16 perspective normalisation factor or 0, a2 fovy (in the game's
// angle unit), a3 aspect, sp+0x10 near, sp+0x14 far, sp+0x18 scale -> none. The factor is
// 131072 / (near + far) converted toward zero (0xFFFF for near + far up to 2, 1 for a 0).
void perspectiveMatrixF(uint8_t* rdram, quorl_context* ctx);
// a0 FixedMatrix, the rest as perspectiveMatrixF.
void perspectiveMatrix(uint8_t* rdram, quorl_context* ctx);
// a0 MatrixF, a1 angle, a2 x, a3 y, sp+0x10 z (the axis, normalised here in the argument slots)
// -> none: the rotation about the axis for row vectors.
void rotationMatrixF(uint8_t* rdram, quorl_context* ctx);
// a0 FixedMatrix, the rest as rotationMatrixF.
void rotationMatrix(uint8_t* rdram, quorl_context* ctx);
// a0, a1, a2 addresses of the floats x, y, z -> none: each scaled by 1 / sqrtf(x² + y² + z²).
void normalizeVector(uint8_t* rdram, quorl_context* ctx);
// a0 MatrixF, a1..a3 eye, sp+0x10..0x18 target, sp+0x1C..0x24 up -> none: the view matrix with
// the columns right, up and -(the look direction) and the eye's translation in row 3.
void lookAtMatrixF(uint8_t* rdram, quorl_context* ctx);
// a0 FixedMatrix, the rest as lookAtMatrixF.
void lookAtMatrix(uint8_t* rdram, quorl_context* ctx);

}  // namespace game::kit
