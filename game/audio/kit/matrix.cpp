/*
 * Builds identity, perspective, rotation and look-at matrices as sixteen floats in emulated
 * memory, row by row, and converts between that form and 16.16 fixed point. The float builders for
 * perspective, rotation and look-at call the identity routine first and then write their own
 * elements over it. Each fixed-point builder runs its float counterpart into a matrix in its own
 * frame and converts the result. Translation sits in row 3, so points multiply from the left as
 * row vectors.
 */
#include "game/audio/kit/matrix.h"

#include <cfenv>

#include "game/audio/contract.h"
#include "game/audio/kit/trig.h"
#include "game/audio/kit/registers.h"
#include "runtime/float_convert.h"

namespace game::kit {
namespace {

constexpr uint32_t kPerspectiveAngleFactor = 0x800778D0;  // double
constexpr uint32_t kRotationAngleFactor = 0x800779D0;     // float
constexpr uint32_t kRotationAngleFactorCopy = 0x803B0460;

// MatrixF element (row, column).
uint32_t element(uint32_t mf, uint32_t row, uint32_t column) { return mf + 16 * row + 4 * column; }

// A float routine of the kit on f12, its f0.
float call_float(uint8_t* rdram, quorl_context* ctx, uint32_t vram, float x) {
  // The argument goes in f12 and the result is read from f0 right after the call, before another
  // float routine can replace it.
  quorl::set_fpr_f32(ctx, 12, x);
  call(rdram, ctx, vram);
  return quorl::fpr_f32(ctx, 0);
}

// A fixed-point variant: the float variant into a MatrixF at `matrix` of its own frame, with a1..a3
// and the `stack` words of the caller passed on, then matrixFloatToFixed into a0.
void fixed_variant(uint8_t* rdram, quorl_context* ctx, uint32_t float_variant, uint32_t stack, uint32_t frame_size,
                   uint32_t matrix) {
  const uint32_t fixed = quorl::arg_u32(ctx, quorl::r_a0);
  const uint32_t a1 = quorl::arg_u32(ctx, quorl::r_a1), a2 = quorl::arg_u32(ctx, quorl::r_a2);
  const uint32_t a3 = quorl::arg_u32(ctx, quorl::r_a3);
  // Room for six words, the number lookAtMatrixF takes; a larger stack value would run past the
  // array.
  uint32_t words[6] = {};
  for (uint32_t n = 0; n < stack; ++n) words[n] = stack_word(rdram, ctx, n);
  Frame frame(rdram, ctx, frame_size);
  const uint32_t mf = frame(matrix);
  // The callee reads its stack arguments from 0x10 of this frame, so the matrix must start beyond
  // them. Six words end at 0x28, where lookAtMatrix puts its matrix, and its 64 bytes end at 0x68
  // within the 0x70 frame.
  for (uint32_t n = 0; n < stack; ++n) wr32(rdram, frame(0x10 + 4 * n), words[n]);
  call(rdram, ctx, float_variant, {mf, a1, a2, a3});
  call(rdram, ctx, audio::kMatrixFloatToFixed, {mf, fixed});
}

// 1 / the length of (x, y, z) for lookAtMatrixF, through double: (float)(one / (double)sqrtf(...)).
float inverse_length(uint8_t* rdram, quorl_context* ctx, double one, float x, float y, float z) {
  // The sign of one carries over: -1.0 gives a factor that also reverses the vector.
  return static_cast<float>(one / static_cast<double>(call_float(rdram, ctx, kSqrtf, (x * x + y * y) + z * z)));
}

}  // namespace

void matrixFloatToFixed(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t src = quorl::arg_u32(ctx, quorl::r_a0);
  const uint32_t dst = quorl::arg_u32(ctx, quorl::r_a1);
  for (uint32_t e = 0; e < 16; ++e) {
    // 1.5 becomes 0x00018000, stored as 0x0001 and 0x8000; -0.5 becomes 0xFFFF8000, stored as
    // 0xFFFF and 0x8000.
    const uint32_t v = static_cast<uint32_t>(quorl::trunc_w_s(rdf(rdram, src + 4 * e) * 65536.0f));
    wr16(rdram, dst + 2 * e, static_cast<uint16_t>(v >> 16));
    // The sixteen high halves come first and the low halves follow 32 bytes later. Source and
    // destination must be apart, since the first pass already writes where element 8 would be.
    wr16(rdram, dst + 32 + 2 * e, static_cast<uint16_t>(v));
  }
}

void matrixFixedToFloat(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t dst = quorl::arg_u32(ctx, quorl::r_a0);
  const uint32_t src = quorl::arg_u32(ctx, quorl::r_a1);
  for (uint32_t e = 0; e < 16; ++e) {
    // The halves are joined before the sign is applied: 0xFFFF and 0x8000 give -32768, which is
    // -0.5 after the division.
    const uint32_t v = uint32_t{rd16(rdram, src + 2 * e)} << 16 | rd16(rdram, src + 32 + 2 * e);
    wrf(rdram, dst + 4 * e, static_cast<float>(static_cast<int32_t>(v)) / 65536.0f);
  }
}

void identityMatrixF(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t m = quorl::arg_u32(ctx, quorl::r_a0);
  // The diagonal elements are numbers 0, 5, 10 and 15.
  for (uint32_t e = 0; e < 16; ++e) wrf(rdram, m + 4 * e, e % 5 == 0 ? 1.0f : 0.0f);
}

void identityMatrix(uint8_t* rdram, quorl_context* ctx) {
  fixed_variant(rdram, ctx, audio::kIdentityMatrixF.vram, 0, 0x60, 0x18);
}

void perspectiveMatrixF(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t mf = quorl::arg_u32(ctx, quorl::r_a0);
  const uint32_t factor = quorl::arg_u32(ctx, quorl::r_a1);
  const float fovy = arg_float(ctx, quorl::r_a2);
  const float aspect = arg_float(ctx, quorl::r_a3);
  const float near = bits_float(stack_word(rdram, ctx, 0));
  const float far = bits_float(stack_word(rdram, ctx, 1));
  const float scale = bits_float(stack_word(rdram, ctx, 2));
  Frame frame(rdram, ctx, 0x38);
  call(rdram, ctx, audio::kIdentityMatrixF, {mf});
  // The product is formed in double and rounded to float once, before it is halved.
  const float f = static_cast<float>(static_cast<double>(fovy) * rdd(rdram, kPerspectiveAngleFactor));
  const float h = f * 0.5f;
  const float cos_h = call_float(rdram, ctx, kCosf, h);
  const float cot = cos_h / call_float(rdram, ctx, kSinf, h);
  wrf(rdram, element(mf, 0, 0), cot / aspect);
  wrf(rdram, element(mf, 1, 1), cot);
  // With near = 10 and far = 100 this is -1.222 and element (3, 2) is -22.22. A point at z = -10
  // gets depth -10 with w = 10, so -1; one at z = -100 gets +1. Equal near and far would divide by
  // zero.
  wrf(rdram, element(mf, 2, 2), (near + far) / (near - far));
  wrf(rdram, element(mf, 2, 3), -1.0f);
  wrf(rdram, element(mf, 3, 2), (2.0f * near * far) / (near - far));
  wrf(rdram, element(mf, 3, 3), 0.0f);
  // The scale covers all sixteen elements, w column included, so it cancels out in the division by
  // w.
  for (uint32_t e = 0; e < 16; ++e) wrf(rdram, mf + 4 * e, rdf(rdram, mf + 4 * e) * scale);
  if (factor == 0) return;
  const double sum = static_cast<double>(near + far);
  uint16_t value = 0xFFFF;
  // Sums up to 2 keep 0xFFFF, because 131072 / 2 = 65536 would no longer fit 16 bits.
  if (!(sum <= 2.0)) {
    const double quotient = 131072.0 / sum;
    // The conversion runs toward zero whatever mode the caller has set.
    const int mode = std::fegetround();
    // Set only around the conversion and restored at once, so the caller's rounding mode survives.
    std::fesetround(FE_TOWARDZERO);
    const int32_t whole = quorl::cvt_w_d(quotient);
    std::fesetround(mode);
    // A sum of 1010 gives 129. A sum of 262144 gives 0.5, which truncates to 0 and is raised to 1,
    // so the stored factor is never 0.
    if (whole >= 0) value = static_cast<uint16_t>(whole) == 0 ? 1 : static_cast<uint16_t>(whole);
  }
  wr16(rdram, factor, value);
}

void perspectiveMatrix(uint8_t* rdram, quorl_context* ctx) {
  fixed_variant(rdram, ctx, audio::kPerspectiveMatrixF.vram, 3, 0x68, 0x20);
}

void rotationMatrixF(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t mf = quorl::arg_u32(ctx, quorl::r_a0);
  const float angle = arg_float(ctx, quorl::r_a1);
  // The axis in its argument slots: a2 and a3 go to the caller's argument area beside z.
  const uint32_t axis = quorl::arg_u32(ctx, quorl::r_sp) + 8;
  // The axis address is sp + 8, so x and y land just below z at sp + 0x10 and the three form one
  // vector. It must be taken before the frame moves sp.
  wr32(rdram, axis, quorl::arg_u32(ctx, quorl::r_a2));
  wr32(rdram, axis + 4, quorl::arg_u32(ctx, quorl::r_a3));
  Frame frame(rdram, ctx, 0x38);
  wrf(rdram, kRotationAngleFactorCopy, rdf(rdram, kRotationAngleFactor));
  // Normalizes in place, so the caller's argument area then holds the unit axis. The axis must not
  // have zero length.
  call(rdram, ctx, kNormalizeVector, {axis, axis + 4, axis + 8});
  const float x = rdf(rdram, axis), y = rdf(rdram, axis + 4), z = rdf(rdram, axis + 8);
  const float a = angle * rdf(rdram, kRotationAngleFactorCopy);
  const float s = call_float(rdram, ctx, kSinf, a);
  const float c = call_float(rdram, ctx, kCosf, a);
  const float t = 1.0f - c;
  const float ab = (x * y) * t, bc = (y * z) * t, ca = (z * x) * t;
  call(rdram, ctx, audio::kIdentityMatrixF, {mf});
  float q = x * x;
  // The diagonal is q + c * (1 - q): 1 for the component along the axis whatever the angle, and c
  // for one at right angles to it.
  wrf(rdram, element(mf, 0, 0), q + c * (1.0f - q));
  wrf(rdram, element(mf, 2, 1), bc - x * s);
  wrf(rdram, element(mf, 1, 2), bc + x * s);
  q = y * y;
  wrf(rdram, element(mf, 1, 1), q + c * (1.0f - q));
  wrf(rdram, element(mf, 2, 0), ca + y * s);
  wrf(rdram, element(mf, 0, 2), ca - y * s);
  q = z * z;
  wrf(rdram, element(mf, 2, 2), q + c * (1.0f - q));
  // The opposite signs of the z * s terms set the direction: a quarter turn about z gives (0, 1) =
  // 1 and (1, 0) = -1, taking the x axis to the y axis.
  wrf(rdram, element(mf, 1, 0), ab - z * s);
  wrf(rdram, element(mf, 0, 1), ab + z * s);
}

void rotationMatrix(uint8_t* rdram, quorl_context* ctx) {
  fixed_variant(rdram, ctx, audio::kRotationMatrixF.vram, 1, 0x60, 0x18);
}

void normalizeVector(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t px = quorl::arg_u32(ctx, quorl::r_a0);
  const uint32_t py = quorl::arg_u32(ctx, quorl::r_a1);
  const uint32_t pz = quorl::arg_u32(ctx, quorl::r_a2);
  const float x = rdf(rdram, px), y = rdf(rdram, py), z = rdf(rdram, pz);
  Frame frame(rdram, ctx, 0x20);
  // One reciprocal serves all three components, so a vector of zero length has no valid result.
  const float m = 1.0f / call_float(rdram, ctx, kSqrtf, (x * x + y * y) + z * z);
  wrf(rdram, px, x * m);
  wrf(rdram, py, y * m);
  wrf(rdram, pz, z * m);
}

void lookAtMatrixF(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t mf = quorl::arg_u32(ctx, quorl::r_a0);
  const float ex = arg_float(ctx, quorl::r_a1), ey = arg_float(ctx, quorl::r_a2), ez = arg_float(ctx, quorl::r_a3);
  float v[6];
  // Three words of target position, then three of the up direction.
  for (uint32_t n = 0; n < 6; ++n) v[n] = bits_float(stack_word(rdram, ctx, n));
  const float tx = v[0], ty = v[1], tz = v[2], ux = v[3], uy = v[4], uz = v[5];
  Frame frame(rdram, ctx, 0x28);
  call(rdram, ctx, audio::kIdentityMatrixF, {mf});
  float lx = tx - ex, ly = ty - ey, lz = tz - ez;
  // The factor -1.0 turns the vector back from the target to the eye: eye (0, 0, 10) and target
  // (0, 0, 0) give (0, 0, 1).
  float len = inverse_length(rdram, ctx, -1.0, lx, ly, lz);
  lx *= len;
  ly *= len;
  lz *= len;
  // Up cross l gives the sideways axis, (1, 0, 0) for up (0, 1, 0) in that example. Up must not be
  // parallel to the line of sight, or this vector has no length.
  float rx = uy * lz - uz * ly, ry = uz * lx - ux * lz, rz = ux * ly - uy * lx;
  len = inverse_length(rdram, ctx, 1.0, rx, ry, rz);
  rx *= len;
  ry *= len;
  rz *= len;
  // Recomputed from the two finished axes, so an up vector that is not at right angles to the view
  // still yields a perpendicular set.
  float px = ly * rz - lz * ry, py = lz * rx - lx * rz, pz = lx * ry - ly * rx;
  len = inverse_length(rdram, ctx, 1.0, px, py, pz);
  px *= len;
  py *= len;
  pz *= len;
  const float columns[3][3] = {{rx, ry, rz}, {px, py, pz}, {lx, ly, lz}};
  for (uint32_t j = 0; j < 3; ++j) {
    const float* col = columns[j];
    for (uint32_t i = 0; i < 3; ++i) wrf(rdram, element(mf, i, j), col[i]);
    // Moves the eye to the origin: eye (0, 0, 10) with the third axis (0, 0, 1) gives -10.
    wrf(rdram, element(mf, 3, j), -((ex * col[0] + ey * col[1]) + ez * col[2]));
    wrf(rdram, element(mf, j, 3), 0.0f);
  }
  wrf(rdram, element(mf, 3, 3), 1.0f);
}

void lookAtMatrix(uint8_t* rdram, quorl_context* ctx) {
  fixed_variant(rdram, ctx, audio::kLookAtMatrixF.vram, 6, 0x70, 0x28);
}

}  // namespace game::kit
