/*
 * Does the game's angle, random number, vector and matrix arithmetic directly on values in console
 * memory. Each public function takes its arguments from a0 to a3, f12 or the caller's stack and
 * leaves its result in v0, f0 or memory, so arguments are copied to locals before a nested call
 * reuses the registers. Angles are 16-bit with 0x10000 as a full turn, and sine and arc cosine
 * share one table. Vectors keep height at offset 8, while matrices use it as their second
 * component and multiply row vectors from the right. The random functions advance one shared state
 * word. The stretched model matrix at the end combines most of these pieces.
 */
#include "game/system/math.h"

#include <cstring>
#include <initializer_list>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include "game/hooks.h"
#include "game/system/sdk.h"
#include "runtime/float_convert.h"

namespace game {
namespace {

using quorl::r_a0;
using quorl::r_a1;
using quorl::r_a2;
using quorl::r_a3;
using quorl::r_ra;
using quorl::r_sp;
using quorl::r_v0;

// ---- constants of the game's read-only data -----------------------------------------------------
constexpr uint32_t kSinScale = 0x80072590;
constexpr uint32_t kCosScale = 0x80072594;
constexpr uint32_t kAcosMidpoint = 0x80072598;
constexpr uint32_t kAcosStepUnits = 0x800725A0;   // double
constexpr uint32_t kAcosUnsignedBias = 0x800725A8;  // double
constexpr uint32_t kRandFloatBias = 0x800725B0;   // double
constexpr uint32_t kRandFloatDivisor = 0x800725B8;
constexpr uint32_t kRandTriBias1 = 0x800725C0;    // double
constexpr uint32_t kRandTriDivisor = 0x800725C8;
constexpr uint32_t kRandTriBias2 = 0x800725D0;    // double
constexpr uint32_t kRandTriFactor = 0x800725D8;

// Pairs (ka, kb) of the approximate length: ka at the address, kb 4 bytes after it.
struct ApproxPairs {
  uint32_t positive;  // min component greater than 0
  uint32_t other;     // min component zero or negative
};
// setVec2ApproxLength measures the same vector twice, once with the test pairs to decide whether
// it can be scaled and once with the scale pairs to get the factor.
constexpr ApproxPairs kSetLengthTest{0x800725DC, 0x800725E4};
constexpr ApproxPairs kSetLengthScale{0x800725EC, 0x800725F4};
constexpr ApproxPairs kApproxHeading{0x800725FC, 0x80072604};
constexpr uint32_t kDistGroundX = 0x8007260C;   // ax > ay: k1, k2
constexpr uint32_t kDistGroundY = 0x80072614;   // otherwise: k3, k4
constexpr uint32_t kDistHeightG = 0x8007261C;   // ah not above g: k7, k8
constexpr uint32_t kDistHeightH = 0x80072624;   // ah above g: k5, k6
// normalizeVec3 compares this word with the length itself, but compares the next one with the
// negated length, so the two are not interchangeable.
constexpr uint32_t kNormalize3Positive = 0x8007262C;
constexpr uint32_t kNormalize3Other = 0x80072630;

// Each matrix builder reads its own diagonal word at run time, so changing one of these words in
// memory affects only the builder that names it.
constexpr uint32_t kIdentityDiagonal = 0x80072640;
constexpr uint32_t kYawXZDiagonal = 0x80072644;
constexpr uint32_t kYawDiagonal = 0x80072648;
constexpr uint32_t kProjectNumerator = 0x8007264C;
constexpr uint32_t kViewDiagonal = 0x80072650;
constexpr uint32_t kRotateZDiagonal = 0x80072654;
constexpr uint32_t kRotateYDiagonal = 0x80072658;
constexpr uint32_t kRotateXDiagonal = 0x8007265C;

constexpr uint32_t kStretchMinLength = 0x80072660;  // double
constexpr uint32_t kStretchHalving = 0x80072668;
constexpr uint32_t kStretchFallbackHeight = 0x8007266C;
// Serves twice in buildStretchedModelMatrix: as the least viewer distance for which a matrix is
// built, and as the distance of the clipping plane from the viewer.
constexpr uint32_t kStretchNear = 0x80072670;
constexpr uint32_t kStretchCentreDivisor = 0x80072674;
constexpr uint32_t kStretchSpinScale = 0x80072678;
constexpr uint32_t kStretchOne = 0x8007267C;

// ---- console memory and registers ---------------------------------------------------------------
inline uint64_t addr(uint32_t console) { return quorl::sign_extend32(console); }

inline float rf(const uint8_t* rdram, uint64_t a) { return quorl::read_f32(rdram, a); }
inline void wf(uint8_t* rdram, uint64_t a, float v) { quorl::write_f32(rdram, a, v); }
inline float rc(const uint8_t* rdram, uint32_t console) { return rf(rdram, addr(console)); }
inline double rcd(const uint8_t* rdram, uint32_t console) {
  return quorl::read_f64(rdram, addr(console));
}

// Keeps all 64 bits, as pointers need because they are added to and passed on as they are. reg32
// takes the low word, for angles, integers and raw float bits.
inline uint64_t reg(const quorl_context* ctx, int r) { return ctx->gpr[r]; }
inline uint32_t reg32(const quorl_context* ctx, int r) { return static_cast<uint32_t>(ctx->gpr[r]); }
// Some floats arrive in integer registers. Copying the bytes keeps the bit pattern, whereas a cast
// would convert the integer's value.
inline float reg_float(const quorl_context* ctx, int r) {
  uint32_t u = reg32(ctx, r);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
inline uint32_t float_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
// For 32-bit results. Addresses that are already 64 bits wide go through set_reg64 instead.
inline void set_reg(quorl_context* ctx, int r, uint32_t v) { quorl::set_gpr_s32(ctx, r, v); }
inline void set_reg64(quorl_context* ctx, int r, uint64_t v) { ctx->gpr[r] = v; }

// The stack word n of the arguments passed to the running function (n = 0 is sp + 0x10), read
// before the function lowers sp.
inline uint32_t stack_arg(const uint8_t* rdram, const quorl_context* ctx, int n) {
  return quorl::read_u32(rdram, reg(ctx, r_sp) + 0x10 + 4 * n);
}

// The console stack frame of a translated function: lowers sp by the frame size on entry, saves
// ra at the top of the frame when the function makes calls, and gives sp back on return.
class Frame {
 public:
  // The destructor restores sp, so each early return in a function gives the frame back too. Stack
  // arguments have to be read before this object is built, because their offsets count from the
  // caller's sp.
  Frame(uint8_t* rdram, quorl_context* ctx, uint32_t size, bool calls)
      : ctx_(ctx), saved_sp_(ctx->gpr[r_sp]) {
    // The subtraction is done in 32 bits and then sign-extended, so sp remains a valid console
    // address in a 64-bit register.
    sp_ = quorl::sign_extend32(static_cast<uint32_t>(saved_sp_) - size);
    ctx->gpr[r_sp] = sp_;
    // With a size of 104, ra goes to sp + 100, the last word of the frame. Callers that make no
    // calls pass false and leave that word alone.
    if (calls) quorl::write_u32(rdram, sp_ + size - 4, reg32(ctx, r_ra));
  }
  ~Frame() { ctx_->gpr[r_sp] = saved_sp_; }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // Offsets count up from the lowered sp, so the result can be handed to other translated
  // functions as an ordinary console address.
  uint64_t at(uint32_t offset) const { return sp_ + offset; }

 private:
  quorl_context* ctx_;
  uint64_t saved_sp_;
  uint64_t sp_;
};

// The console's sqrt.s: the correctly rounded binary32 square root (the SDK's sqrtf gives the
// same value).
inline float sqrt_s(float x) {
#if defined(__SSE__) || defined(_M_X64)
  return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(x)));
#else
  return __builtin_sqrtf(x);
#endif
}

// The game's absolute value: v when v > 0, else -v (so +0 becomes -0).
inline float abs_g(float v) { return v > 0.0f ? v : -v; }

// ---- calls of other translated functions --------------------------------------------------------
inline float call_sin(uint8_t* rdram, quorl_context* ctx, uint32_t angle) {
  // Overwrites a0 and f0, so a caller must already hold its own a0 in a local. The same goes for
  // call_cos, while call_acos replaces f12 and v0.
  set_reg(ctx, r_a0, angle);
  sinAngle16(rdram, ctx);
  return quorl::fpr_f32(ctx, 0);
}
inline float call_cos(uint8_t* rdram, quorl_context* ctx, uint32_t angle) {
  set_reg(ctx, r_a0, angle);
  cosAngle16(rdram, ctx);
  return quorl::fpr_f32(ctx, 0);
}
inline uint32_t call_acos(uint8_t* rdram, quorl_context* ctx, float x) {
  quorl::set_fpr_f32(ctx, 12, x);
  acosAngle16(rdram, ctx);
  return reg32(ctx, r_v0);
}
inline float call_normalize3(uint8_t* rdram, quorl_context* ctx, uint64_t v) {
  set_reg64(ctx, r_a0, v);
  normalizeVec3(rdram, ctx);
  return quorl::fpr_f32(ctx, 0);
}
// Replaces all four argument registers. out may be the same address as a or b, because
// intersectSegmentPlane finishes reading before it overwrites what it still needs.
inline void call_intersect(uint8_t* rdram, quorl_context* ctx, uint64_t plane, uint64_t a,
                           uint64_t b, uint64_t out) {
  set_reg64(ctx, r_a0, plane);
  set_reg64(ctx, r_a1, a);
  set_reg64(ctx, r_a2, b);
  set_reg64(ctx, r_a3, out);
  intersectSegmentPlane(rdram, ctx);
}

// ---- shared pieces ------------------------------------------------------------------------------

// The approximate length of the 2-D vector at v with the function's constant pairs.
float approx_length(const uint8_t* rdram, uint64_t v, ApproxPairs pairs) {
  // Computes larger + smaller * ka / kb on absolute values, avoiding a square root. For (3, 4) the
  // larger is 4 and the smaller component is x = 3, which is positive, giving 3 * ka / kb + 4.
  const float x = rf(rdram, v);
  const float y = rf(rdram, v + 4);
  const float ax = abs_g(x);
  const float ay = abs_g(y);
  const float max = ax > ay ? ax : ay;
  // Keeps the sign of the smaller component, because that sign and not its size picks the
  // constants. With equal magnitudes y is taken.
  const float min_component = ay > ax ? x : y;
  const float min = abs_g(min_component);
  const uint32_t pair = min_component > 0.0f ? pairs.positive : pairs.other;
  // Multiply first, divide second: each step rounds to binary32, so folding ka / kb into one
  // factor could change the last bits.
  float t = abs_g(min) * rc(rdram, pair);
  t = t / rc(rdram, pair + 4);
  return t + max;
}

// The 16-bit heading of acosAngle16(y / len), negated when x is negative.
inline uint32_t signed_heading(uint32_t a, float x) { return x < 0.0f ? (0u - a) & 0xFFFF : a & 0xFFFF; }

// Vec3 components in console order.
struct Console3 {
  float x, y, z;
};
// The braces fill x, y, z from offsets 0, 8, 4, which puts the height in y as the matrix code
// expects.
inline Console3 read_vec3(const uint8_t* rdram, uint64_t v) {
  return {rf(rdram, v), rf(rdram, v + 8), rf(rdram, v + 4)};
}

// The 3x3 block of the three-angle rotation (alpha about Z, beta about Y, gamma about X).
void write_euler_block(uint8_t* rdram, quorl_context* ctx, uint64_t m, uint32_t alpha,
                       uint32_t beta, uint32_t gamma) {
  // The angles are evaluated once each and kept in locals, since each call replaces f0.
  const float sa = call_sin(rdram, ctx, alpha);
  const float ca = call_cos(rdram, ctx, alpha);
  const float sb = call_sin(rdram, ctx, beta);
  const float cb = call_cos(rdram, ctx, beta);
  const float sg = call_sin(rdram, ctx, gamma);
  const float cg = call_cos(rdram, ctx, gamma);
  const float sgsb = sg * sb;
  const float sbcg = sb * cg;
  // Writes only the nine rotation elements, so elements 3, 7, 11 and the fourth row are the
  // caller's job. For row vectors the product turns about X by gamma first, then about Y by beta,
  // then about Z by alpha. With all sines 0 and cosines 1 it comes out as the identity.
  wf(rdram, m + 0, cb * ca);
  wf(rdram, m + 4, cb * sa);
  wf(rdram, m + 8, -sb);
  wf(rdram, m + 16, sgsb * ca - sa * cg);
  wf(rdram, m + 20, ca * cg + sgsb * sa);
  wf(rdram, m + 24, cb * sg);
  wf(rdram, m + 32, sg * sa + sbcg * ca);
  wf(rdram, m + 36, sbcg * sa - ca * sg);
  wf(rdram, m + 40, cb * cg);
}

// Fills the 64 bytes at m with an identity whose diagonal is the given value.
void write_identity(uint8_t* rdram, uint64_t m, float diagonal) {
  for (int e = 0; e < 16; ++e) {
    // Elements 0, 5, 10 and 15 are the diagonal of a 4x4 matrix stored row by row.
    if (e % 5 == 0) {
      wf(rdram, m + 4 * e, diagonal);
    } else {
      quorl::write_u32(rdram, m + 4 * e, 0);
    }
  }
}

// The yaw block: m[0] = c, m[2] = -s, m[8] = s, m[10] = c; for a zero angle the diagonal constant
// and zeros.
void write_yaw_block(uint8_t* rdram, quorl_context* ctx, uint64_t m, uint32_t angle,
                     uint32_t diagonal_constant) {
  // Masking first lets 0x10000 take the zero-angle path as well.
  angle &= 0xFFFF;
  if (angle == 0) {
    const float one = rc(rdram, diagonal_constant);
    // A zero angle skips the table and writes exact zeros and the diagonal constant. Both paths
    // write just elements 0, 2, 8 and 10, so the remaining twelve must already hold suitable
    // values.
    wf(rdram, m + 0, one);
    quorl::write_u32(rdram, m + 8, 0);
    quorl::write_u32(rdram, m + 32, 0);
    wf(rdram, m + 40, one);
    return;
  }
  const float c = call_cos(rdram, ctx, angle);
  const float s = call_sin(rdram, ctx, angle);
  wf(rdram, m + 0, c);
  wf(rdram, m + 8, -s);
  wf(rdram, m + 32, s);
  wf(rdram, m + 40, c);
}

// Shared body of rotateMatrixZ/Y/X: R is built in the frame, then D's 3x3 = S's 3x3 x R and the
// rest of D copied from S.
enum class Axis { Z, Y, X };
void rotate_matrix(uint8_t* rdram, quorl_context* ctx, Axis axis, uint32_t diagonal_constant) {
  // The registers are read before anything else, because the sine and cosine calls below replace
  // a0.
  const uint64_t src = reg(ctx, r_a0);
  const uint64_t dst = reg(ctx, r_a1);
  const uint32_t angle = reg32(ctx, r_a2) & 0xFFFF;
  Frame frame(rdram, ctx, 104, true);
  // R takes the 64 bytes from 0x18 to 0x57 of the 104-byte frame, below the saved ra at 100.
  const uint64_t r = frame.at(0x18);
  write_identity(rdram, r, rc(rdram, diagonal_constant));
  const float c = call_cos(rdram, ctx, angle);
  const float s = call_sin(rdram, ctx, angle);
  int ec = 0, es = 0, ens = 0, ec2 = 0;  // elements of c, s, -s, c
  // The indices place the sines so that row vectors turn the same way as in write_euler_block. For
  // Z, row 0 becomes (c, s, 0) and row 1 becomes (-s, c, 0).
  switch (axis) {
    case Axis::Z: ec = 0; es = 1; ens = 4; ec2 = 5; break;
    case Axis::Y: ec = 0; es = 8; ens = 2; ec2 = 10; break;
    case Axis::X: ec = 5; es = 6; ens = 9; ec2 = 10; break;
  }
  wf(rdram, r + 4 * ec, c);
  wf(rdram, r + 4 * es, s);
  wf(rdram, r + 4 * ens, -s);
  wf(rdram, r + 4 * ec2, c);
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) {
      // Row k of the source times column j of R. A whole column of the destination is stored
      // before the next column reads the source again, so giving the same matrix for both does not
      // yield the plain product.
      const float p0 = rf(rdram, src + 4 * (4 * k + 0)) * rf(rdram, r + 4 * (0 + j));
      const float p1 = rf(rdram, src + 4 * (4 * k + 1)) * rf(rdram, r + 4 * (4 + j));
      const float p2 = rf(rdram, src + 4 * (4 * k + 2)) * rf(rdram, r + 4 * (8 + j));
      wf(rdram, dst + 4 * (4 * k + j), (p0 + p1) + p2);
    }
  }
  // The fourth column and the translation row are moved as raw words, so their bits arrive
  // unchanged.
  for (int e : {3, 7, 11, 15, 14, 13, 12}) {
    quorl::write_u32(rdram, dst + 4 * e, quorl::read_u32(rdram, src + 4 * e));
  }
}

}  // namespace

// ================================================================================================
// Angles, sine table and random numbers
// ================================================================================================

void sinAngle16(uint8_t* rdram, quorl_context* ctx) {
  // The high byte selects a table entry and the low byte interpolates towards the next. Angle
  // 0x4080 gives i = 64 and f = 128, a point between entries 64 and 65.
  const uint32_t angle = reg32(ctx, r_a0);
  const uint32_t i = (angle & 0xFFFF) >> 8;
  const float f = static_cast<float>(static_cast<int32_t>(angle & 0xFF));
  const float a = rc(rdram, kSineTable + 4 * i);
  // For i = 255 this reads entry 256, so the table needs 257 entries with the last one closing the
  // circle.
  const float b = rc(rdram, kSineTable + 4 * (i + 1));
  float t = (b - a) * f;
  t = t * rc(rdram, kSinScale);
  quorl::set_fpr_f32(ctx, 0, a + t);
}

void cosAngle16(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t angle = reg32(ctx, r_a0);
  // Cosine is the sine a quarter turn ahead, which is 64 entries. The mask wraps the index: 0xC000
  // gives 0xC0 + 0x40 = 0x100, hence entry 0.
  const uint32_t i = ((angle >> 8) + 64) & 0xFF;
  const float f = static_cast<float>(static_cast<int32_t>(angle & 0xFF));
  const float a = rc(rdram, kSineTable + 4 * i);
  const float b = rc(rdram, kSineTable + 4 * (i + 1));
  float t = (b - a) * f;
  t = t * rc(rdram, kCosScale);
  quorl::set_fpr_f32(ctx, 0, a + t);
}

void asinAngle16(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 24, true);
  // f12 still holds the caller's argument, so it passes straight on to the arc cosine.
  acosAngle16(rdram, ctx);
  const uint32_t a = reg32(ctx, r_v0);
  // An arc cosine up to 0x4000 is subtracted from a quarter turn, so 0x2000 gives 0x2000. A larger
  // one has a quarter turn added, so 0x6000 gives 0xA000, an angle with the same sine as 0xE000.
  const uint32_t result = ((a + 0x4000) & 0xFFFF) > 0x8000 ? a + 0x4000 : 0x4000 - a;
  set_reg(ctx, r_v0, result & 0xFFFF);
}

void acosAngle16(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 8, false);
  // Searches table entries 64 to 192, which must be descending, for the step c whose two entries
  // enclose x, then interpolates inside that step.
  const float x = quorl::fpr_f32(ctx, 12);
  uint32_t c = 0;
  if (x == rc(rdram, kAcosMidpoint)) {
    // The search can only build c from the bits 64 down to 1, which is at most 127, so step 128
    // needs this case of its own.
    c = 128;
  } else {
    for (uint32_t d = 64;; d >>= 1) {
      // Stops as soon as the entry after c is no longer above x, for then the step is found. If x
      // lies between entries 69 and 70, bits 64 to 8 are refused, 4 is taken, 2 is refused and 1
      // is taken, giving c = 5.
      if (!(rc(rdram, kSineTable + 4 * (65 + c)) > x)) break;
      // After bit 1 the shift makes d zero. Without this exit, an x below the last entry would
      // loop forever.
      if (d == 0) break;
      const uint32_t e = c | d;
      // Equality also moves c forward, so an x that matches the entry at 64 + c has a numerator of
      // 0 and yields exactly c * 256.
      if (!(x > rc(rdram, kSineTable + 4 * (64 + e)))) c = e;
    }
  }
  const float upper = rc(rdram, kSineTable + 4 * (64 + c));
  const float lower = rc(rdram, kSineTable + 4 * (65 + c));
  // The subtraction is done in binary32 and only its result is widened, so the rounding belongs to
  // the single-precision step.
  const double num = static_cast<double>(upper - x);
  const double den = static_cast<double>(upper - lower);
  const double q = (num * rcd(rdram, kAcosStepUnits)) / den;
  const double bias = rcd(rdram, kAcosUnsignedBias);
  uint32_t t;
  if (q >= bias) {
    // Quotients from the bias upwards are converted after subtracting it, with bit 31 set
    // afterwards. The final 0xFFFF mask removes that bit again.
    t = static_cast<uint32_t>(quorl::trunc_w_d(q - bias)) | 0x80000000u;
  } else {
    t = static_cast<uint32_t>(quorl::trunc_w_d(q));
  }
  // Each step spans 256 angle units, so c = 5 contributes 0x500 and t adds the part within the
  // step. The mask wraps a negative t around the circle.
  set_reg(ctx, r_v0, (t + c * 256) & 0xFFFF);
}

void angleDiff16(uint8_t* /*rdram*/, quorl_context* ctx) {
  // The difference is a0 minus a1 around the circle: 0x1000 minus 0xF000 gives 0x2000.
  set_reg(ctx, r_v0, (reg32(ctx, r_a0) - reg32(ctx, r_a1)) & 0xFFFF);
}

void rotateAngle16(uint8_t* /*rdram*/, quorl_context* ctx) {
  const uint32_t angle = reg32(ctx, r_a0);
  const uint32_t delta = reg32(ctx, r_a1);
  // Only the value 1 subtracts; every other value in a2 adds.
  const uint32_t result = reg(ctx, r_a2) == 1 ? angle - delta : angle + delta;
  set_reg(ctx, r_v0, result & 0xFFFF);
}

void angleInArc(uint8_t* /*rdram*/, quorl_context* ctx) {
  const uint32_t start = reg32(ctx, r_a0) & 0xFFFF;
  const uint32_t end = reg32(ctx, r_a1);
  const uint32_t angle = reg32(ctx, r_a2);
  // Measuring both angles from start makes arcs across zero work: start 0xF000, end 0x1000 and
  // angle 0 compare 0x1000 with 0x2000 and give 1. start belongs to the arc, end does not, and
  // equal ends make an empty arc.
  set_reg(ctx, r_v0, ((angle - start) & 0xFFFF) < ((end - start) & 0xFFFF) ? 1 : 0);
}

void turnAngleTowards(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t p = reg(ctx, r_a0);
  const uint32_t target = reg32(ctx, r_a1);
  const uint32_t step = reg32(ctx, r_a2);
  Frame frame(rdram, ctx, 48, true);
  // The current angle is a halfword in memory, and p stays in a local because a0 is about to carry
  // the target.
  const uint32_t cur = quorl::read_u16(rdram, p);
  set_reg(ctx, r_a0, target);
  set_reg(ctx, r_a1, cur);
  angleDistance16(rdram, ctx);
  const uint32_t dist = reg32(ctx, r_v0);
  // Within less than one step the target itself is stored, which prevents swinging back and forth
  // around it.
  if ((dist & 0xFFFF) < (step & 0xFFFF)) {
    quorl::write_u16(rdram, p, static_cast<uint16_t>(target));
  } else if (((target - cur) & 0x8000) == 0) {
    // A clear bit 15 means the target is less than half a turn ahead. At exactly 0x8000 the angle
    // goes down instead. The 16-bit cast wraps the sum past zero.
    quorl::write_u16(rdram, p, static_cast<uint16_t>(cur + step));
  } else {
    quorl::write_u16(rdram, p, static_cast<uint16_t>(cur - step));
  }
  // Returns the distance measured before the move, not the one that remains.
  set_reg(ctx, r_v0, dist);
}

void angleDistance16(uint8_t* /*rdram*/, quorl_context* ctx) {
  const uint32_t a = reg32(ctx, r_a0) & 0xFFFF;
  const uint32_t b = reg32(ctx, r_a1) & 0xFFFF;
  const uint32_t d = b >= a ? b - a : a - b;
  // Results range from 0 to 0x8000. A difference above half a turn is subtracted from 0xFFFF, so
  // 0xC000 gives 0x3FFF.
  set_reg(ctx, r_v0, d <= 0x8000 ? d : 0xFFFF - d);
}

void angleDelta16(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t from = reg32(ctx, r_a0) & 0xFFFF;
  const uint32_t to = reg32(ctx, r_a1) & 0xFFFF;
  uint32_t d;
  int32_t direction;
  // Starts with the direct way from one number to the other; equal angles give size 0 and
  // direction 1.
  if (to >= from) {
    d = to - from;
    direction = 1;
  } else {
    d = from - to;
    direction = -1;
  }
  // Going the other way round is shorter, so size and direction both change. From 0x1000 to
  // 0xF000, 0xE000 with direction 1 becomes 0x1FFF with direction -1. Exactly half a turn keeps
  // its direction.
  if (d > 0x8000) {
    d = 0xFFFF - d;
    direction = -direction;
  }
  // The size goes to the halfword at a2, and the direction, 1 or -1, is returned in v0.
  quorl::write_u16(rdram, reg(ctx, r_a2), static_cast<uint16_t>(d));
  set_reg(ctx, r_v0, static_cast<uint32_t>(direction));
}

namespace {

// Advances randomState and returns the new state.
uint32_t next_random(uint8_t* rdram) {
  const uint64_t state = addr(kRandomState);
  // A linear congruential step modulo 2^32: state 0 leads to 1, then to 69070. With this
  // multiplier and increment all 2^32 states occur before one repeats. Any additional draw shifts
  // the results of every later caller.
  const uint32_t next = quorl::read_u32(rdram, state) * 69069u + 1u;
  quorl::write_u32(rdram, state, next);
  return next;
}

// The new state as an unsigned value in double: converted as a signed word, plus the bias when it
// is negative.
double unsigned_to_double(const uint8_t* rdram, uint32_t v, uint32_t bias) {
  // The word 0xFFFFFFFF first converts to -1, and the bias then lifts it to the unsigned value.
  // Words below 0x80000000 need no correction.
  double u = static_cast<double>(static_cast<int32_t>(v));
  if (static_cast<int32_t>(v) < 0) u = u + rcd(rdram, bias);
  return u;
}

}  // namespace

void randFloat(uint8_t* rdram, quorl_context* ctx) {
  const float scale = quorl::fpr_f32(ctx, 12);
  const uint32_t v = next_random(rdram);
  // Narrowing to float rounds to 24 significant bits before the division, so states close to the
  // top of the range round up to 4294967296.
  const float u = static_cast<float>(unsigned_to_double(rdram, v, kRandFloatBias));
  const float q = u / rc(rdram, kRandFloatDivisor);
  quorl::set_fpr_f32(ctx, 0, q * scale);
}

void randInt(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t v = next_random(rdram);
  // Swaps the halves, so 0x12345678 becomes 0x56781234. The lowest bit of the state simply
  // alternates from draw to draw; after the swap the better mixed upper bits are the ones a caller
  // gets from a small modulus.
  set_reg(ctx, r_v0, (v << 16) | (v >> 16));
}

void randTriangular(uint8_t* rdram, quorl_context* ctx) {
  // Uses up two states per call. The sum of two evenly spread values favours the middle of the
  // range over its ends.
  const uint32_t v1 = next_random(rdram);
  const float u1 = static_cast<float>(unsigned_to_double(rdram, v1, kRandTriBias1));
  const float q1 = u1 / rc(rdram, kRandTriDivisor);
  const uint32_t v2 = next_random(rdram);
  const float u2 = static_cast<float>(unsigned_to_double(rdram, v2, kRandTriBias2));
  const float q2 = u2 / rc(rdram, kRandTriDivisor);
  const float sum = q1 + q2;
  quorl::set_fpr_f32(ctx, 0, sum * rc(rdram, kRandTriFactor));
}

void seedRandom(uint8_t* rdram, quorl_context* ctx) {
  // The hook runs first and a0 is read afterwards, so a seed that the hook leaves in a0 is the one
  // stored.
  deterministic_seed_hook(rdram, ctx);
  quorl::write_u32(rdram, addr(kRandomState), reg32(ctx, r_a0));
}

// ================================================================================================
// Vectors and headings
// ================================================================================================

void subtractVec2(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t out = reg(ctx, r_a0);
  const uint64_t a = reg(ctx, r_a1);
  const uint64_t b = reg(ctx, r_a2);
  // The result is the second operand minus the first, a2 - a1, which is the vector leading from a
  // to b.
  wf(rdram, out, rf(rdram, b) - rf(rdram, a));
  wf(rdram, out + 4, rf(rdram, b + 4) - rf(rdram, a + 4));
}

void unitVec2FromAngle(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t out = reg(ctx, r_a0);
  const uint32_t angle = reg32(ctx, r_a1) & 0xFFFF;
  Frame frame(rdram, ctx, 32, true);
  // Sine goes to x and cosine to y, so heading 0 points along +y and 0x4000 along +x. The heading
  // functions below use the same convention in reverse.
  wf(rdram, out, call_sin(rdram, ctx, angle));
  wf(rdram, out + 4, call_cos(rdram, ctx, angle));
}

void vec2FromAngle(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t out = reg(ctx, r_a0);
  const float length = reg_float(ctx, r_a1);
  // No mask is needed here, since both table functions ignore bits above the sixteenth.
  const uint32_t angle = reg32(ctx, r_a2);
  Frame frame(rdram, ctx, 40, true);
  wf(rdram, out, length * call_sin(rdram, ctx, angle));
  wf(rdram, out + 4, length * call_cos(rdram, ctx, angle));
}

void scaleVec2(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t v = reg(ctx, r_a0);
  const float s = reg_float(ctx, r_a1);
  wf(rdram, v, s * rf(rdram, v));
  wf(rdram, v + 4, s * rf(rdram, v + 4));
}

void setVec2ApproxLength(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t v = reg(ctx, r_a0);
  const float length = reg_float(ctx, r_a1);
  // Written as a negated comparison so that a NaN length is refused as well as zero. The vector
  // then stays as it was and v0 is 0.
  if (!(approx_length(rdram, v, kSetLengthTest) > 0.0f)) {
    set_reg(ctx, r_v0, 0);
    return;
  }
  // The divisor is an approximation, so the new length is only close to the requested one.
  const float k = length / approx_length(rdram, v, kSetLengthScale);
  wf(rdram, v, k * rf(rdram, v));
  wf(rdram, v + 4, k * rf(rdram, v + 4));
  set_reg(ctx, r_v0, 1);
}

void approxHeading(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t v = reg(ctx, r_a0);
  Frame frame(rdram, ctx, 24, true);
  const float len = approx_length(rdram, v, kApproxHeading);
  // A vector without length has heading 0, the same value as one pointing along +y, so callers
  // cannot tell the two apart.
  if (!(len > 0.0f)) {
    set_reg(ctx, r_v0, 0);
    return;
  }
  const float x = rf(rdram, v);
  // The arc cosine covers just half the circle, so the sign of x supplies the other half: 0x2000
  // with a negative x becomes 0xE000.
  const uint32_t a = call_acos(rdram, ctx, rf(rdram, v + 4) / len);
  set_reg(ctx, r_v0, signed_heading(a, x));
}

void vec2AngleExact(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t v = reg(ctx, r_a0);
  Frame frame(rdram, ctx, 40, true);
  const float x = rf(rdram, v);
  const float y = rf(rdram, v + 4);
  // The same steps as approxHeading but with a true square root, for callers that need the exact
  // length.
  const float len = sqrt_s(x * x + y * y);
  if (!(len > 0.0f)) {
    set_reg(ctx, r_v0, 0);
    return;
  }
  const uint32_t a = call_acos(rdram, ctx, y / len);
  set_reg(ctx, r_v0, signed_heading(a, x));
}

void addVec2(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t v = reg(ctx, r_a0);
  const uint64_t a = reg(ctx, r_a1);
  wf(rdram, v, rf(rdram, v) + rf(rdram, a));
  wf(rdram, v + 4, rf(rdram, v + 4) + rf(rdram, a + 4));
}

void moveTowardsPoint2D(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t point = reg(ctx, r_a0);
  const uint64_t target = reg(ctx, r_a1);
  const uint32_t step = reg32(ctx, r_a2);
  Frame frame(rdram, ctx, 32, true);
  const uint64_t d = frame.at(0x18);
  wf(rdram, d, rf(rdram, target) - rf(rdram, point));
  wf(rdram, d + 4, rf(rdram, target + 4) - rf(rdram, point + 4));
  // Reuses setVec2ApproxLength on the difference in the frame, which turns it into a move of about
  // the step's length. The step is passed on as raw float bits.
  set_reg64(ctx, r_a0, d);
  set_reg(ctx, r_a1, step);
  setVec2ApproxLength(rdram, ctx);
  // When point and target coincide there is no direction to scale, so the point is left alone and
  // 0 is returned.
  if (reg32(ctx, r_v0) != 1) {
    set_reg(ctx, r_v0, 0);
    return;
  }
  // The distance to the target does not limit the move, so a long step carries the point beyond
  // it.
  wf(rdram, point, rf(rdram, d) + rf(rdram, point));
  wf(rdram, point + 4, rf(rdram, d + 4) + rf(rdram, point + 4));
  set_reg(ctx, r_v0, 1);
}

void normalizeVec2(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t v = reg(ctx, r_a0);
  Frame frame(rdram, ctx, 24, true);
  const float x = rf(rdram, v);
  const float y = rf(rdram, v + 4);
  const float len = sqrt_s(x * x + y * y);
  if (len == 0.0f) {
    // A zero vector is left unchanged and 0 is returned. Otherwise f0 holds the length from before
    // the division, so one call gives both direction and distance.
    quorl::set_fpr_f32(ctx, 0, 0.0f);
    return;
  }
  wf(rdram, v, rf(rdram, v) / len);
  wf(rdram, v + 4, rf(rdram, v + 4) / len);
  quorl::set_fpr_f32(ctx, 0, len);
}

void headingBetweenPoints(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t from = reg(ctx, r_a0);
  const uint64_t to = reg(ctx, r_a1);
  Frame frame(rdram, ctx, 40, true);
  // The heading runs from the point in a0 to the one in a1; swapping them turns it by half a
  // circle.
  const float dx = rf(rdram, to) - rf(rdram, from);
  const float dy = rf(rdram, to + 4) - rf(rdram, from + 4);
  const float len = sqrt_s(dx * dx + dy * dy);
  if (len == 0.0f) {
    set_reg(ctx, r_v0, 0);
    return;
  }
  const uint32_t a = call_acos(rdram, ctx, dy / len);
  set_reg(ctx, r_v0, signed_heading(a, dx));
}

void approxDistance3D(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t a = reg(ctx, r_a0);
  const uint64_t b = reg(ctx, r_a1);
  const float ax = abs_g(rf(rdram, a) - rf(rdram, b));
  const float ah = abs_g(rf(rdram, a + 8) - rf(rdram, b + 8));
  const float ay = abs_g(rf(rdram, a + 4) - rf(rdram, b + 4));
  float g;
  // First estimates the distance over the ground from x and y, then combines that with the height
  // in the same way. In each step the larger value counts in full and the smaller is scaled, with
  // constants chosen by which one is larger.
  if (ax > ay) {
    g = (ay * rc(rdram, kDistGroundX)) / rc(rdram, kDistGroundX + 4) + ax;
  } else {
    g = (ax * rc(rdram, kDistGroundY)) / rc(rdram, kDistGroundY + 4) + ay;
  }
  float r;
  if (ah > g) {
    r = (g * rc(rdram, kDistHeightH)) / rc(rdram, kDistHeightH + 4) + ah;
  } else {
    r = (ah * rc(rdram, kDistHeightG)) / rc(rdram, kDistHeightG + 4) + g;
  }
  quorl::set_fpr_f32(ctx, 0, r);
}

void intersectSegmentPlane(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t plane = reg(ctx, r_a0);
  const uint64_t a = reg(ctx, r_a1);
  const uint64_t b = reg(ctx, r_a2);
  const uint64_t out = reg(ctx, r_a3);
  const float nx = rf(rdram, plane);
  const float ny = rf(rdram, plane + 4);
  const float nh = rf(rdram, plane + 8);
  const float d = rf(rdram, plane + 12);
  // Inserts each end into the plane equation, giving values of opposite sign when the ends lie on
  // different sides.
  const float sa = ((nh * rf(rdram, a + 8) + nx * rf(rdram, a)) + ny * rf(rdram, a + 4)) + d;
  const float sb = ((nh * rf(rdram, b + 8) + nx * rf(rdram, b)) + ny * rf(rdram, b + 4)) + d;
  // The share of the way from a to b: values of 3 and -1 give 3 / 4 = 0.75. The two must differ,
  // so the line may not run parallel to the plane. t is not limited to 0..1, so the point can lie
  // beyond either end.
  const float t = sa / (sa - sb);
  {
    // Both operands are read before the store, and sa and sb are already known, so out may be a or
    // b itself.
    const float ax = rf(rdram, a);
    const float bx = rf(rdram, b);
    wf(rdram, out, t * (bx - ax) + ax);
  }
  {
    const float ah = rf(rdram, a + 8);
    const float bh = rf(rdram, b + 8);
    wf(rdram, out + 8, (bh - ah) * t + ah);
  }
  {
    const float ay = rf(rdram, a + 4);
    const float by = rf(rdram, b + 4);
    wf(rdram, out + 4, (by - ay) * t + ay);
  }
}

void normalizeVec3(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t v = reg(ctx, r_a0);
  Frame frame(rdram, ctx, 24, true);
  const float x = rf(rdram, v);
  const float y = rf(rdram, v + 4);
  const float h = rf(rdram, v + 8);
  const float len = sqrt_s((x * x + h * h) + y * y);
  // A zero length takes the second branch, where the negated length still compares as zero and its
  // own constant decides.
  const bool too_short = len > 0.0f ? rc(rdram, kNormalize3Positive) > len
                                    : rc(rdram, kNormalize3Other) > -len;
  if (too_short) {
    // Too short a vector keeps its components and reports 0, so a caller that needs a unit vector
    // has to look at f0.
    quorl::set_fpr_f32(ctx, 0, 0.0f);
    return;
  }
  wf(rdram, v, rf(rdram, v) / len);
  wf(rdram, v + 8, rf(rdram, v + 8) / len);
  wf(rdram, v + 4, rf(rdram, v + 4) / len);
  quorl::set_fpr_f32(ctx, 0, len);
}

void rotateVec2(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t in = reg(ctx, r_a0);
  const uint64_t out = reg(ctx, r_a1);
  const uint32_t angle = reg32(ctx, r_a2);
  Frame frame(rdram, ctx, 40, true);
  {
    const float c = call_cos(rdram, ctx, angle);
    const float s = call_sin(rdram, ctx, angle);
    // Adds the angle to the vector's heading: (0, 1) turned by a quarter with c = 0 and s = 1
    // becomes (1, 0).
    wf(rdram, out, c * rf(rdram, in) + rf(rdram, in + 4) * s);
  }
  {
    const float c = call_cos(rdram, ctx, angle);
    const float s = call_sin(rdram, ctx, angle);
    // Reads the input again after x has been stored, so in and out have to be different vectors
    // for a true rotation.
    wf(rdram, out + 4, c * rf(rdram, in + 4) - rf(rdram, in) * s);
  }
}

// ================================================================================================
// Matrices
// ================================================================================================

void setIdentityMatrix(uint8_t* rdram, quorl_context* ctx) {
  write_identity(rdram, reg(ctx, r_a0), rc(rdram, kIdentityDiagonal));
}

void setMatrixTranslation(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t m = reg(ctx, r_a0);
  const uint64_t v = reg(ctx, r_a1);
  quorl::write_u32(rdram, m + 48, quorl::read_u32(rdram, v));
  // The height at v + 8 becomes element 13 and the component at v + 4 becomes element 14. Element
  // 15 is not touched.
  quorl::write_u32(rdram, m + 52, quorl::read_u32(rdram, v + 8));
  quorl::write_u32(rdram, m + 56, quorl::read_u32(rdram, v + 4));
}

void setMatrixYawTranslationXZ(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t m = reg(ctx, r_a0);
  const uint32_t x = reg32(ctx, r_a1);
  const uint32_t z = reg32(ctx, r_a2);
  const uint32_t angle = reg32(ctx, r_a3);
  Frame frame(rdram, ctx, 40, true);
  write_yaw_block(rdram, ctx, m, angle, kYawXZDiagonal);
  // x and z are stored as the raw float bits they arrived in. Element 13, the height, keeps its
  // previous value.
  quorl::write_u32(rdram, m + 48, x);
  quorl::write_u32(rdram, m + 56, z);
}

void setMatrixYawAndTranslation(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t m = reg(ctx, r_a0);
  const uint32_t x = reg32(ctx, r_a1);
  const uint32_t y = reg32(ctx, r_a2);
  const uint32_t z = reg32(ctx, r_a3);
  // The fifth argument lies on the caller's stack, so it is fetched before the next line lowers
  // sp.
  const uint32_t angle = stack_arg(rdram, ctx, 0) & 0xFFFF;
  Frame frame(rdram, ctx, 40, true);
  write_yaw_block(rdram, ctx, m, angle, kYawDiagonal);
  quorl::write_u32(rdram, m + 48, x);
  quorl::write_u32(rdram, m + 52, y);
  quorl::write_u32(rdram, m + 56, z);
}

void setMatrixYawSinCosAndTranslation(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t m = reg(ctx, r_a0);
  // The sine comes first on the stack, then the cosine. This gives the layout of write_yaw_block
  // without a table lookup, for callers that already have both.
  const uint32_t s_bits = stack_arg(rdram, ctx, 0);
  const uint32_t c_bits = stack_arg(rdram, ctx, 1);
  float s, c;
  std::memcpy(&s, &s_bits, 4);
  std::memcpy(&c, &c_bits, 4);
  wf(rdram, m + 0, c);
  wf(rdram, m + 8, -s);
  wf(rdram, m + 32, s);
  wf(rdram, m + 40, c);
  quorl::write_u32(rdram, m + 48, reg32(ctx, r_a1));
  quorl::write_u32(rdram, m + 52, reg32(ctx, r_a2));
  quorl::write_u32(rdram, m + 56, reg32(ctx, r_a3));
}

void setMatrixEulerRotation(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t m = reg(ctx, r_a0);
  const uint32_t alpha = reg32(ctx, r_a1) & 0xFFFF;
  const uint32_t beta = reg32(ctx, r_a2) & 0xFFFF;
  const uint32_t gamma = reg32(ctx, r_a3) & 0xFFFF;
  Frame frame(rdram, ctx, 88, true);
  // Fills the rotation part only; the fourth row and column keep their contents.
  write_euler_block(rdram, ctx, m, alpha, beta, gamma);
}

namespace {

// out = in x (3x3 of m), plus the translation row when `translate`; X, Y, Z computed and stored
// in that order, each from the input as it is in memory at that moment.
void transform_vec3(uint8_t* rdram, uint64_t m, uint64_t in, uint64_t out, bool translate) {
  // Maps the matrix columns X, Y, Z back to the offsets at which a vector stores them.
  static constexpr uint32_t kOutOffset[3] = {0, 8, 4};
  for (int col = 0; col < 3; ++col) {
    // Reading the input once before the loop would change calls where out equals in: there the
    // second column already sees the new x.
    const Console3 p = read_vec3(rdram, in);
    float r = (p.x * rf(rdram, m + 4 * col) + p.y * rf(rdram, m + 4 * (4 + col))) +
              rf(rdram, m + 4 * (8 + col)) * p.z;
    if (translate) r = r + rf(rdram, m + 4 * (12 + col));
    wf(rdram, out + kOutOffset[col], r);
  }
}

}  // namespace

void transformDirection(uint8_t* rdram, quorl_context* ctx) {
  transform_vec3(rdram, reg(ctx, r_a0), reg(ctx, r_a1), reg(ctx, r_a2), false);
}

void transformPoint(uint8_t* rdram, quorl_context* ctx) {
  transform_vec3(rdram, reg(ctx, r_a0), reg(ctx, r_a1), reg(ctx, r_a2), true);
}

void projectPoint(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t m = reg(ctx, r_a0);
  const uint64_t in = reg(ctx, r_a1);
  const uint64_t out = reg(ctx, r_a2);
  transform_vec3(rdram, m, in, out, true);
  const Console3 p = read_vec3(rdram, in);
  // The fourth column gives the divisor w. The input is read again after out was written, so out
  // must not overlap it for w to belong to the original point.
  const float w = ((p.x * rf(rdram, m + 12) + p.y * rf(rdram, m + 28)) + rf(rdram, m + 44) * p.z) +
                  rf(rdram, m + 60);
  // Computes one reciprocal and multiplies it into the three components. w must not be 0, which
  // would make the factor infinite.
  const float r = rc(rdram, kProjectNumerator) / w;
  wf(rdram, out, r * rf(rdram, out));
  wf(rdram, out + 8, r * rf(rdram, out + 8));
  wf(rdram, out + 4, r * rf(rdram, out + 4));
}

void copyMatrixScaled(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t src = reg(ctx, r_a0);
  const uint64_t dst = reg(ctx, r_a1);
  const float factor = reg_float(ctx, r_a2);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const uint64_t e = 4 * (4 * i + j);
      // Only the rotation part is scaled. The translation and the fourth column are copied as
      // words, so the object changes size without moving.
      if (i < 3 && j < 3) {
        wf(rdram, dst + e, factor * rf(rdram, src + e));
      } else {
        quorl::write_u32(rdram, dst + e, quorl::read_u32(rdram, src + e));
      }
    }
  }
}

void multiplyMatrices(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t a = reg(ctx, r_a0);
  const uint64_t b = reg(ctx, r_a1);
  const uint64_t out = reg(ctx, r_a2);
  auto A = [&](int i, int k) { return rf(rdram, a + 4 * (4 * i + k)); };
  auto B = [&](int k, int j) { return rf(rdram, b + 4 * (4 * k + j)); };
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      // With row vectors the product applies a first and b second. The grouping of the sums fixes
      // the rounding. out must overlap neither input, since elements are stored while both are
      // still being read.
      const float r = ((A(i, 0) * B(0, j) + A(i, 1) * B(1, j)) + A(i, 2) * B(2, j)) + B(3, j) * A(i, 3);
      wf(rdram, out + 4 * (4 * i + j), r);
    }
  }
}

void multiplyMatrices3(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t a = reg(ctx, r_a0);
  const uint64_t b = reg(ctx, r_a1);
  const uint64_t out = reg(ctx, r_a2);
  auto A = [&](int i, int k) { return rf(rdram, a + 4 * (4 * i + k)); };
  auto B = [&](int k, int j) { return rf(rdram, b + 4 * (4 * k + j)); };
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      // Works like multiplyMatrices on the upper 3x3 block and leaves the other seven elements of
      // out unwritten.
      const float r = (A(i, 0) * B(0, j) + A(i, 1) * B(1, j)) + A(i, 2) * B(2, j);
      wf(rdram, out + 4 * (4 * i + j), r);
    }
  }
}

void buildViewFromObjectMatrix(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t m = reg(ctx, r_a0);
  const uint64_t v = reg(ctx, r_a1);
  const uint64_t eye = reg(ctx, r_a2);
  const uint64_t target = reg(ctx, r_a3);
  Frame frame(rdram, ctx, 16, false);
  auto M = [&](int i, int j) { return rf(rdram, m + 4 * (4 * i + j)); };
  // The translation row is the eye, stored in vector order with the height at offset 8. It has to
  // come before the target, which is the eye plus the object's Z axis and reads it back.
  wf(rdram, eye, M(3, 0));
  wf(rdram, eye + 8, M(3, 1));
  wf(rdram, eye + 4, M(3, 2));
  wf(rdram, target, M(2, 0) + rf(rdram, eye));
  wf(rdram, target + 8, M(2, 1) + rf(rdram, eye + 8));
  wf(rdram, target + 4, M(2, 2) + rf(rdram, eye + 4));
  write_identity(rdram, v, rc(rdram, kViewDiagonal));
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Transposing undoes the rotation as long as the rows of m are perpendicular unit vectors.
      // Rows 0 and 2 change sign, a half turn about Y, so the object's +Z becomes the view's -Z.
      const float e = i == 1 ? M(1, j) : -M(i, j);
      wf(rdram, v + 4 * (4 * j + i), e);
    }
  }
  const Console3 p = read_vec3(rdram, eye);
  float t[3];
  for (int col = 0; col < 3; ++col) {
    t[col] = (p.x * rf(rdram, v + 4 * col) + p.y * rf(rdram, v + 4 * (4 + col))) +
             rf(rdram, v + 4 * (8 + col)) * p.z;
  }
  // Chosen so that the eye lands on the origin. With an identity m moved to x = 5, v has -1 in
  // element 0, t[0] is -5 and element 12 becomes 5, so x = 5 maps to 0.
  wf(rdram, v + 48, -t[0]);
  wf(rdram, v + 52, -t[1]);
  wf(rdram, v + 56, -t[2]);
}

void transposeMatrix3(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t src = reg(ctx, r_a0);
  const uint64_t dst = reg(ctx, r_a1);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Element 1 goes to 4 and 4 to 1, and so on. In place, element 4 would be overwritten before
      // it is read, so src and dst must differ.
      quorl::write_u32(rdram, dst + 4 * (4 * j + i), quorl::read_u32(rdram, src + 4 * (4 * i + j)));
    }
  }
}

void transposeMatrix3NegateTranslation(uint8_t* rdram, quorl_context* ctx) {
  transposeMatrix3(rdram, ctx);
  // transposeMatrix3 does not change a0 or a1, so they can still be read after the call.
  const uint64_t src = reg(ctx, r_a0);
  const uint64_t dst = reg(ctx, r_a1);
  // Flips the signs of the translation without multiplying it by the transposed rotation. Element
  // 15 is not written.
  for (int e = 12; e < 15; ++e) wf(rdram, dst + 4 * e, -rf(rdram, src + 4 * e));
}

void scaleMatrix(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t m = reg(ctx, r_a0);
  const float s[3] = {reg_float(ctx, r_a1), reg_float(ctx, r_a2), reg_float(ctx, r_a3)};
  for (int col = 0; col < 3; ++col) {
    for (int row = 0; row < 3; ++row) {
      const uint64_t e = m + 4 * (4 * row + col);
      // Scales by column, which stretches along the axes of the space the matrix leads to and not
      // along the object's own. The translation row stays as it is.
      wf(rdram, e, s[col] * rf(rdram, e));
    }
  }
}

void rotateMatrixZ(uint8_t* rdram, quorl_context* ctx) { rotate_matrix(rdram, ctx, Axis::Z, kRotateZDiagonal); }
void rotateMatrixY(uint8_t* rdram, quorl_context* ctx) { rotate_matrix(rdram, ctx, Axis::Y, kRotateYDiagonal); }
void rotateMatrixX(uint8_t* rdram, quorl_context* ctx) { rotate_matrix(rdram, ctx, Axis::X, kRotateXDiagonal); }

void buildObjectMatrix(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t m = reg(ctx, r_a0);
  const uint64_t off = reg(ctx, r_a1);
  const uint64_t pos = reg(ctx, r_a2);
  const uint32_t alpha = reg32(ctx, r_a3) & 0xFFFF;
  const uint32_t beta = stack_arg(rdram, ctx, 0) & 0xFFFF;
  const uint32_t gamma = stack_arg(rdram, ctx, 1) & 0xFFFF;
  Frame frame(rdram, ctx, 104, true);
  // Clears elements 3, 7 and 11. Element 15 is not written, so it must already be set in m.
  quorl::write_u32(rdram, m + 12, 0);
  quorl::write_u32(rdram, m + 28, 0);
  quorl::write_u32(rdram, m + 44, 0);
  quorl::write_u32(rdram, m + 48, quorl::read_u32(rdram, pos));
  quorl::write_u32(rdram, m + 52, quorl::read_u32(rdram, pos + 8));
  quorl::write_u32(rdram, m + 56, quorl::read_u32(rdram, pos + 4));
  write_euler_block(rdram, ctx, m, alpha, beta, gamma);
  const Console3 p = read_vec3(rdram, off);
  float t[3];
  for (int col = 0; col < 3; ++col) {
    // Runs the offset through the finished rotation and adds the position stored above, so an
    // offset of zero leaves the object at pos. The rotation must be written before this point.
    t[col] = ((p.x * rf(rdram, m + 4 * col) + p.y * rf(rdram, m + 4 * (4 + col))) +
              rf(rdram, m + 4 * (8 + col)) * p.z) +
             rf(rdram, m + 4 * (12 + col));
  }
  wf(rdram, m + 48, t[0]);
  wf(rdram, m + 52, t[1]);
  wf(rdram, m + 56, t[2]);
}

// ================================================================================================
// Stretched model matrix
// ================================================================================================

namespace {

// Locals of buildStretchedModelMatrix in its 424-byte frame.
constexpr uint32_t kStretchFrame = 424;
constexpr uint32_t kLocalW = 0x20;      // frame matrix W
constexpr uint32_t kLocalR = 0x60;      // spin matrix R
constexpr uint32_t kLocalPlane = 0xA0;  // plane record
constexpr uint32_t kLocalA = 0xB0;      // A'
constexpr uint32_t kLocalB = 0xBC;      // B'
constexpr uint32_t kLocalN = 0xC8;      // n
constexpr uint32_t kLocalS = 0xD4;      // S

struct Game3 {
  // Components in the order they have in memory, with h last. The swap to matrix order happens
  // only where the rows of W are put together.
  float x, y, h;
};
inline Game3 load3(const uint8_t* rdram, uint64_t v) { return {rf(rdram, v), rf(rdram, v + 4), rf(rdram, v + 8)}; }
inline void store3(uint8_t* rdram, uint64_t v, Game3 p) {
  wf(rdram, v, p.x);
  wf(rdram, v + 4, p.y);
  wf(rdram, v + 8, p.h);
}
inline void store_plane(uint8_t* rdram, uint64_t plane, float nx, float ny, float nh, float d) {
  // The layout intersectSegmentPlane reads: a normal followed by the d for which normal times
  // point plus d is zero.
  wf(rdram, plane, nx);
  wf(rdram, plane + 4, ny);
  wf(rdram, plane + 8, nh);
  wf(rdram, plane + 12, d);
}

}  // namespace

void buildStretchedModelMatrix(uint8_t* rdram, quorl_context* ctx) {
  // Builds a matrix that lays a model along the segment from A to B and turns it to face the
  // viewer P. All seven arguments are read before the frame is made, the last three from the
  // caller's stack.
  const uint64_t pp = reg(ctx, r_a0);
  const uint64_t pa = reg(ctx, r_a1);
  const uint64_t pb = reg(ctx, r_a2);
  const uint32_t spin = reg32(ctx, r_a3);
  const uint32_t w_bits = stack_arg(rdram, ctx, 0);
  const uint32_t l_bits = stack_arg(rdram, ctx, 1);
  const uint64_t m = quorl::sign_extend32(stack_arg(rdram, ctx, 2));
  float w, l;
  std::memcpy(&w, &w_bits, 4);
  std::memcpy(&l, &l_bits, 4);
  Frame frame(rdram, ctx, kStretchFrame, true);
  const uint64_t local_w = frame.at(kLocalW);
  const uint64_t local_r = frame.at(kLocalR);
  const uint64_t plane = frame.at(kLocalPlane);
  const uint64_t la = frame.at(kLocalA);
  const uint64_t lb = frame.at(kLocalB);
  const uint64_t ln = frame.at(kLocalN);
  const uint64_t ls = frame.at(kLocalS);

  const Game3 P = load3(rdram, pp);
  const Game3 A = load3(rdram, pa);
  const Game3 B = load3(rdram, pb);

  // 1-2: segment direction and centre.
  const Game3 d{A.x - B.x, A.y - B.y, A.h - B.h};
  const float len = sqrt_s((d.x * d.x + d.h * d.h) + d.y * d.y);
  Game3 u, C;
  const bool segment =
      len > l * w && static_cast<double>(len) > rcd(rdram, kStretchMinLength);
  if (segment) {
    u = {d.x / len, d.y / len, d.h / len};
    const float half = rc(rdram, kStretchHalving);
    const Game3 dh{d.x / half, d.y / half, d.h / half};
    // Steps from A towards B by d over the divisor, which with a divisor of 2 is the midpoint.
    C = {A.x - dh.x, A.y - dh.y, A.h - dh.h};
  } else {
    // A segment that is too short is replaced by an axis along the height centred on A. B plays no
    // further part and the model keeps scale w all round.
    u = {0.0f, 0.0f, rc(rdram, kStretchFallbackHeight)};
    C = A;
  }

  // 3: direction towards the viewer.
  store3(rdram, ln, {P.x - C.x, P.y - C.y, P.h - C.h});
  // The call leaves the unit vector from C to the viewer in the frame and returns the distance, so
  // both come from a single square root.
  const float view_distance = call_normalize3(rdram, ctx, ln);
  const float k = rc(rdram, kStretchNear);
  // Gives up when the centre is nearer to the viewer than the clipping plane. The matrix at m is
  // then left unwritten, so callers must check v0.
  if (k > view_distance) {
    set_reg(ctx, r_v0, 0);
    return;
  }
  const Game3 n = load3(rdram, ln);

  // Scale along the segment. It stays at w unless the visible part of the segment turns out to
  // need more.
  float s = w;
  if (segment) {
    // 5: the near plane, facing away from the viewer, k in front of it.
    const float mx = -n.x, my = -n.y, mh = -n.h;
    const Game3 Q{P.x + k * mx, P.y + k * my, P.h + k * mh};
    const float d1 = -(((mh * Q.h + mx * Q.x) + my * Q.y));
    store_plane(rdram, plane, mx, my, mh, d1);
    // These two go to fixed addresses outside the frame, so they outlast the call.
    store3(rdram, addr(kStretchNearPoint), Q);
    store3(rdram, addr(kStretchViewer), P);

    // 6: signed distances from the near plane.
    auto side = [&](Game3 X) {
      // Positive on the side of the plane where C lies. For C itself this comes to view_distance -
      // k, which the check above keeps from being negative apart from rounding.
      return (mx * (X.x - Q.x) + mh * (X.h - Q.h)) + my * (X.y - Q.y);
    };
    const float sa = side(A);
    const float sb = side(B);
    const float sc = side(C);
    if (!(0.0f > sc) && !(0.0f > sa && 0.0f > sb)) {
      // 7: clip the end behind the near plane.
      store3(rdram, la, A);
      store3(rdram, lb, B);
      bool clipped_a = false, clipped_b = false;
      if (0.0f > sa) {
        // la is both an input and the output, which intersectSegmentPlane allows. At most one end
        // is clipped, as the other branch is an else.
        call_intersect(rdram, ctx, plane, la, lb, la);
        clipped_a = true;
      } else if (0.0f > sb) {
        call_intersect(rdram, ctx, plane, la, lb, lb);
        clipped_b = true;
      }
      // 8: project the other ends onto the plane through C facing the viewer.
      const float d2 = -((n.x * C.x + n.h * C.h) + n.y * C.y);
      store_plane(rdram, plane, n.x, n.y, n.h, d2);
      // Follows the line from the viewer through the end until it meets the plane, which may be
      // beyond the end. An end that was clipped keeps its point on the near plane.
      if (!clipped_a) call_intersect(rdram, ctx, plane, pp, la, la);
      if (!clipped_b) call_intersect(rdram, ctx, plane, pp, lb, lb);
      const Game3 a2 = load3(rdram, la);
      const Game3 b2 = load3(rdram, lb);
      const float ex = a2.x - b2.x, eh = a2.h - b2.h, ey = a2.y - b2.y;
      const float len2 = sqrt_s((ex * ex + eh * eh) + ey * ey);
      // The scale at which a model of length l spans the projected segment. With l = 10 and w = 2,
      // a length of 35 gives 3.5 and is used, while 15 gives 1.5 and leaves both s and C alone.
      const float r = len2 / l;
      if (!(w > r)) {
        s = r;
        const float kc = rc(rdram, kStretchCentreDivisor);
        C = {(a2.x + b2.x) / kc, (a2.y + b2.y) / kc, (a2.h + b2.h) / kc};
      }
    }
  }

  // 9: the side axis.
  store3(rdram, ls, {u.y * n.h - n.y * u.h, n.x * u.h - u.x * n.h, u.x * n.y - n.x * u.y});
  // The cross product of u and n shrinks as the two draw closer in direction, so it is brought to
  // unit length before w scales it.
  call_normalize3(rdram, ctx, ls);
  const Game3 S = load3(rdram, ls);

  // 10: the frame W.
  const float one = rc(rdram, kStretchOne);
  // Rows are the side axis, the long axis, the direction to the viewer and the centre, each in x,
  // height, y order. Only the long axis uses s. For u along the height and n along y, S is (-1, 0,
  // 0) and the second row is (0, -s, 0), opposite to u.
  const float row[16] = {
      w * S.x, w * S.h, w * S.y, 0.0f,
      s * (S.y * n.h - S.h * n.y), s * (S.x * n.y - n.x * S.y), s * (n.x * S.h - S.x * n.h), 0.0f,
      w * n.x, w * n.h, w * n.y, 0.0f,
      C.x, C.h, C.y, one,
  };
  for (int e = 0; e < 16; ++e) wf(rdram, local_w + 4 * e, row[e]);

  // 11: the spin about the model's own Z axis.
  const float angle = static_cast<float>(static_cast<int32_t>(spin & 0xFFFF)) * rc(rdram, kStretchSpinScale);
  set_reg64(ctx, r_a0, local_r);
  // The angle travels as float bits in an integer register, and the axis (0, 0, 1) fills a2, a3
  // and the first stack word.
  set_reg(ctx, r_a1, float_bits(angle));
  set_reg(ctx, r_a2, 0);
  set_reg(ctx, r_a3, 0);
  // Offset 0x10 of the lowered sp is where a called function finds its fifth argument, so this can
  // only be written once the frame exists.
  quorl::write_u32(rdram, frame.at(0x10), float_bits(one));
  rotationMatrixF(rdram, ctx);

  // 12: m = R x W.
  set_reg64(ctx, r_a0, local_r);
  // R comes first, so the model spins about its own axis before W stretches and places it. The
  // reverse order would spin the stretched result about the origin.
  set_reg64(ctx, r_a1, local_w);
  set_reg64(ctx, r_a2, m);
  multiplyMatrices(rdram, ctx);
  set_reg(ctx, r_v0, 1);
}

}  // namespace game
