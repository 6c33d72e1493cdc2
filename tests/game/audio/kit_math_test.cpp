// The console kit's math: the signed 64-bit compare and conversion to float and the unsigned
// 64-bit division with remainder; matrices, cosine, sine and square root, with the stretched model
// matrix of the game's math library as the real caller of the rotation; the Controller Pak and
// libultra remainders.
//
// The constants the routines read are cartridge data; the fixture writes customary values (Taylor
// coefficients, pi in two parts, angle factors for degrees). This file is built with the
// translated-code flags, so the expected values below round as the routines do.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <random>

#include "game/audio/contract.h"
#include "game/audio/kit/arith64.h"
#include "game/audio/kit/libultra.h"
#include "game/audio/kit/matrix.h"
#include "game/audio/kit/trig.h"
#include "game/console_call.h"
#include "game/hooks.h"
#include "game/system/math.h"
#include "game/system/sdk.h"
#include "tests/support/game_world.h"
#include "tests/support/synthetic_game.h"

namespace {
namespace kit_math_test {

using namespace gametest;
namespace audio = game::audio;
namespace kit = game::kit;

// A 64-bit argument travels as two 32-bit words, high half first; these two give the halves.
uint32_t hi(uint64_t v) { return static_cast<uint32_t>(v >> 32); }
uint32_t lo(uint64_t v) { return static_cast<uint32_t>(v); }

class Arith64 : public GameTest {
 protected:
  void SetUp() override {
    D(0x800774E0, 4294967296.0);
    D(0x800774E8, 65536.0);
    D(0x800774F0, 4294967296.0);
  }
};

TEST_F(Arith64, CompareS64OrdersSignedValues) {
  struct Case {
    int64_t a, b;
    uint32_t result;
  };
  // The result is 0 for less, 1 for equal and 2 for greater. 0xFFFFFFFF against 0x100000000 is
  // decided by the high words, while 0x80000000 against 0x7FFFFFFF has equal high words and needs
  // its low words compared as unsigned.
  const Case cases[] = {{-1, 0, 0},
                        {0x00000000FFFFFFFF, 0x0000000100000000, 0},
                        {0x123456789, 0x123456789, 1},
                        {1, -1, 2},
                        {INT64_MIN, INT64_MAX, 0},
                        {0x80000000, 0x7FFFFFFF, 2}};
  for (const Case& c : cases) {
    const uint64_t a = static_cast<uint64_t>(c.a), b = static_cast<uint64_t>(c.b);
    EXPECT_EQ(run(audio::kCompareS64, {hi(a), lo(a), hi(b), lo(b)}), c.result) << c.a << " vs " << c.b;
  }
}

TEST_F(Arith64, S64ToFloatRoundsTheValueOnce) {
  struct Case {
    uint64_t value;
    float expected;
  };
  // Near 2^62 floats lie 2^39 apart, so 0x400000BFFFFFFFFF belongs to 0x4000008000000000, just
  // short of the middle at 0x400000C000000000. Rounding to double first would give exactly that
  // middle, and the second rounding would go up to 0x4000010000000000. 2^24 + 1 is a true tie and
  // goes to the even 2^24.
  const Case cases[] = {
      {(uint64_t{1} << 53) + 1, 9007199254740992.0f},
      {(uint64_t{1} << 24) + 1, 16777216.0f},
      {static_cast<uint64_t>(-3), -3.0f},
      {0x8000000000000000, -9223372036854775808.0f},
      {0xFFFFFFFF, 4294967296.0f},
      // Just below the half-way point between two floats: a double that kept the low bits would
      // land on the tie and round to the even float above.
      {0x400000BFFFFFFFFF, 4611686568183201792.0f},
      {static_cast<uint64_t>(-0x400000BFFFFFFFFF), -4611686568183201792.0f},
  };
  for (const Case& c : cases) {
    const float f0 = call(audio::kS64ToFloat, {.a = {hi(c.value), lo(c.value)}}).f0();
    EXPECT_EQ(f0, c.expected) << std::hex << c.value;
  }
}

TEST_F(Arith64, DivideU64WithRemainderIsExactAndStopsOnAZeroDivisor) {
  struct Case {
    uint64_t n, d, q, r;
  };
  // The cases cover a quotient wider than 32 bits, a divisor whose low word is zero, a numerator
  // below its divisor, which gives quotient 0 and itself as remainder, and a one-word divisor with
  // its top bit set.
  const Case cases[] = {{~uint64_t{0}, 10, 1844674407370955161, 5},
                        {~uint64_t{0}, uint64_t{1} << 32, 0xFFFFFFFF, 0xFFFFFFFF},
                        {0x123456789ABCDEF0, 0x123456789ABCDEF1, 0, 0x123456789ABCDEF0},
                        {0xFEDCBA9876543210, 0x89ABCDEF, 0x1D9EAD7D0, 0x7D5326E0}};
  const uint32_t remainder = scratch(8);
  for (const Case& c : cases) {
    // The operands fill a0 to a3, so the remainder's address is the first stack argument. The
    // quotient returns in v0 and v1, high half first.
    const testsupport::Call k = call(kit::kDivideU64WithRemainder, {.a = {hi(c.n), lo(c.n), hi(c.d), lo(c.d)}, .stack = {remainder}});
    EXPECT_EQ(static_cast<uint32_t>(k.v0()), hi(c.q)) << std::hex << c.n << " / " << c.d;
    EXPECT_EQ(static_cast<uint32_t>(k.v1()), lo(c.q)) << std::hex << c.n << " / " << c.d;
    EXPECT_EQ(mem.read_u64(remainder), c.r) << std::hex << c.n << " / " << c.d;
  }
  // No remainder address: nothing is stored.
  const std::vector<uint8_t> before = mem.read_bytes(kScratch, 64);
  // 100 / 7 is 14 with remainder 2, but address 0 means the remainder goes nowhere, so the scratch
  // memory must stay byte for byte as it was.
  const testsupport::Call k = call(kit::kDivideU64WithRemainder, {.a = {0, 100, 0, 7}, .stack = {0}});
  EXPECT_EQ(k.v1(), 14u);
  EXPECT_EQ(mem.read_bytes(kScratch, 64), before);
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        run(kit::kDivideU64WithRemainder, {1, 2, 0, 0}, {remainder});
      },
      testing::ExitedWithCode(1), "Encountered break at original vram 0x80113E30");
}

// ---- matrices, cosine, sine, square root --------------------------------------------------------

constexpr uint32_t kGameNan = 0x7FBFFFFF;  // the NaN float the fixture gives the game

class MathKit : public GameTest {
 protected:
  void SetUp() override {
    // The coefficients of the sine series after x itself: -1/3!, 1/5!, -1/7! and 1/9!.
    const double taylor[4] = {-1.0 / 6, 1.0 / 120, -1.0 / 5040, 1.0 / 362880};
    // Pi rounded to a float has 24 significant bits, so a double holds its product with a whole
    // number below 2^29 exactly. The small rest at base + 0x30 makes the parts add up to M_PI,
    // which preserves accuracy when many multiples of pi are taken off.
    const double pi_high = static_cast<double>(static_cast<float>(M_PI));
    // The same seven doubles go to both addresses. The zero floats written after the loop directly
    // follow them, at base + 0x38.
    for (uint32_t base : {0x800778E8u, 0x80077A88u}) {
      for (uint32_t i = 0; i < 4; ++i) D(base + 8 * i, taylor[i]);
      D(base + 0x20, 1.0 / M_PI);
      D(base + 0x28, pi_high);
      D(base + 0x30, M_PI - pi_high);
    }
    K(0x80077920, 0.0f);
    K(0x80077AC0, 0.0f);
    mem.write_u32(0x80077930, kGameNan);
    // The degree factor is written once as a double and once as a float. The perspective test
    // expects the conversion in double precision and the rotation test in single, so the two
    // cannot replace one another.
    D(0x800778D0, M_PI / 180);
    K(0x800779D0, static_cast<float>(M_PI / 180));
  }

  float f0_of(uint32_t vram, float x) { return call(vram, {.f12 = x}).f0(); }
  float sine(float x) { return f0_of(kit::kSinf, x); }
  float cosine(float x) { return f0_of(kit::kCosf, x); }
  // Comparing bits tells -0.0 from 0.0 and lets a NaN be matched by its exact pattern, neither of
  // which a float comparison can do.
  static uint32_t bits(float f) { return game::float_bits(f); }
  // Rows are 16 bytes apart and columns four, so element (3, 2) is at mf + 56.
  float at(uint32_t mf, int row, int column) const { return mem.read_f32(mf + 16 * row + 4 * column); }
};

TEST_F(MathKit, SineAndCosineReduceByPiAndFollowTheHostOverTheirRange) {
  EXPECT_EQ(bits(sine(1e-5f)), bits(1e-5f));
  EXPECT_EQ(bits(sine(-0.0f)), bits(-0.0f));
  // Arguments too large to reduce give +0.0 from both routines, the cosine included.
  for (float huge : {3e8f, -3e8f, INFINITY}) {
    EXPECT_EQ(bits(sine(huge)), bits(0.0f)) << huge;
    EXPECT_EQ(bits(cosine(huge)), bits(0.0f)) << huge;
  }
  // A NaN of either sign comes back as the pattern the fixture stored, not with the bits of the
  // input.
  EXPECT_EQ(bits(sine(NAN)), kGameNan);
  EXPECT_EQ(bits(cosine(-NAN)), kGameNan);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> wide(-1e5f, 1e5f), narrow(-4.0f, 4.0f);
  float worst = 0;
  for (int i = 0; i < 20000; ++i) {
    // One sample in four comes from -4 to 4, because a uniform draw over the wide range would
    // rarely land within the first turn around zero.
    const float x = i % 4 == 0 ? narrow(rng) : wide(rng);
    const double s = std::sin(static_cast<double>(x)), c = std::cos(static_cast<double>(x));
    worst = std::max({worst, static_cast<float>(std::fabs(sine(x) - s)), static_cast<float>(std::fabs(cosine(x) - c))});
    ASSERT_LT(std::fabs(sine(x) - s), 1e-5) << "sin " << x;
    ASSERT_LT(std::fabs(cosine(x) - c), 1e-5) << "cos " << x;
  }
  // Even a correctly rounded float differs from the double result for nearly any x, so a worst
  // error of exactly 0 would mean the comparison measured nothing.
  EXPECT_GT(worst, 0.0f);
  EXPECT_TRUE(std::isnan(f0_of(kit::kSqrtf, -1.0f)));
  EXPECT_EQ(bits(f0_of(kit::kSqrtf, 2.0f)), 0x3FB504F3u);
}

TEST_F(MathKit, PerspectiveFactorConvertsTowardZeroInTheCallersMode) {
  struct Case {
    float near, far;
    int mode;
    uint16_t factor;
  };
  // The expected factors fit 131072 / (near + far) cut to an integer: 10010 gives 13.09 and so 13,
  // even with upward rounding set, and 2.5 gives 52428.8 and so 52428. Sums of 2 or less give
  // 0xFFFF, as does NaN, and 150000 gives 0.87, which becomes 1 instead of 0.
  const Case cases[] = {{1.0f, 1.0f, FE_TONEAREST, 0xFFFF},       {-5.0f, 3.0f, FE_TONEAREST, 0xFFFF},
                        {10.0f, 10000.0f, FE_UPWARD, 13},         {10.0f, 10000.0f, FE_TONEAREST, 13},
                        {100000.0f, 50000.0f, FE_DOWNWARD, 1},    {1.5f, 1.0f, FE_UPWARD, 52428},
                        {NAN, 10.0f, FE_TONEAREST, 0xFFFF}};
  const uint32_t mf = scratch(64), factor = scratch(4);
  const uint32_t one = bits(1.0f);
  for (const Case& c : cases) {
    // None of the cases expects this value, so a call that stores no factor fails the comparison.
    mem.write_u16(factor, 0x1234);
    // The rounding mode outlives the call, so the mode the routine leaves is read first and the
    // saved one is restored before the checks; otherwise they would run under the mode of the
    // case.
    const int saved = std::fegetround();
    std::fesetround(c.mode);
    run(audio::kPerspectiveMatrixF, {mf, factor, bits(60.0f), one}, {bits(c.near), bits(c.far), one});
    const int after = std::fegetround();
    std::fesetround(saved);
    EXPECT_EQ(mem.read_u16(factor), c.factor) << c.near << " + " << c.far;
    EXPECT_EQ(after, c.mode) << c.near << " + " << c.far;
  }
  // No factor address: nothing but the matrix is written.
  const std::vector<uint8_t> before = mem.read_bytes(factor, 4);
  run(audio::kPerspectiveMatrixF, {mf, 0, bits(60.0f), one}, {bits(10.0f), bits(100.0f), one});
  EXPECT_EQ(mem.read_bytes(factor, 4), before);
}

TEST_F(MathKit, PerspectiveEntriesAreTheProjectionTimesTheScale) {
  const float fovy = 45.0f, aspect = 4.0f / 3.0f, near = 12.5f, far = 3000.0f, scale = 0.75f;
  const uint32_t mf = scratch(64);
  // With nonzero filler in place, the zero entries of the result have to be written and cannot
  // merely be left over.
  for (uint32_t e = 0; e < 16; ++e) mem.write_u32(mf + 4 * e, 0x7F7F0000 + e);
  run(audio::kPerspectiveMatrixF, {mf, 0, bits(fovy), bits(aspect)}, {bits(near), bits(far), bits(scale)});
  // The entries are compared for equality, so these steps must round as the routine does: the
  // degrees are converted in double, narrowed to float and then halved. Half of 45 degrees is pi /
  // 8, which allows the independent check of cot.
  const float h = static_cast<float>(static_cast<double>(fovy) * (M_PI / 180)) * 0.5f;
  const float cot = cosine(h) / sine(h);
  EXPECT_NEAR(cot, 1.0 / std::tan(M_PI / 8), 1e-5);
  const float expected[4][4] = {{cot / aspect, 0, 0, 0},
                                {0, cot, 0, 0},
                                {0, 0, (near + far) / (near - far), -1.0f},
                                {0, 0, (2.0f * near * far) / (near - far), 0}};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) EXPECT_EQ(at(mf, i, j), expected[i][j] * scale) << i << ", " << j;
  }
  // The fixed-point form converts the same matrix.
  const uint32_t fixed = scratch(64), back = scratch(64);
  run(kit::kPerspectiveMatrix, {fixed, 0, bits(fovy), bits(aspect)}, {bits(near), bits(far), bits(scale)});
  run(kit::kMatrixFixedToFloat, {back, fixed});
  for (uint32_t e = 0; e < 16; ++e) {
    const float v = mem.read_f32(mf + 4 * e);
    // Multiplying by 65536 changes just the float's exponent, so the truncation is the one place
    // where precision is lost.
    EXPECT_EQ(mem.read_f32(back + 4 * e), std::trunc(v * 65536.0f) / 65536.0f) << e;
  }
}

TEST_F(MathKit, FixedToFloatReturnsEachElementTruncatedToSixteenFractionBits) {
  // The list includes the edges of 16.16 fixed point: -32768 is the lowest value and 1/65536 the
  // smallest step. -1/131072 is half a step below zero and must become 0, not -1/65536, because
  // the cut goes toward zero.
  const float values[16] = {1.5f, -1.25f, 0.1f, -0.1f, 12345.678f, -32768.0f, 32767.99f, 1.0f / 65536,
                            -1.0f / 131072, 0.0f, 2.0f, -0.75f, 100.001f, -100.001f, 0.5f, 3.0f};
  const uint32_t mf = scratch(64), fixed = scratch(64), back = scratch(64);
  for (uint32_t e = 0; e < 16; ++e) mem.write_f32(mf + 4 * e, values[e]);
  // The two routines take their addresses in opposite order: this one has the source first, the
  // one back to float the destination.
  run(audio::kMatrixFloatToFixed, {mf, fixed});
  run(kit::kMatrixFixedToFloat, {back, fixed});
  for (uint32_t e = 0; e < 16; ++e) {
    const double exact = std::trunc(static_cast<double>(values[e]) * 65536.0) / 65536.0;
    EXPECT_EQ(mem.read_f32(back + 4 * e), static_cast<float>(exact)) << values[e];
  }
}

TEST_F(MathKit, RotationTurnsAboutTheNormalisedAxis) {
  const uint32_t mf = scratch(64), fixed = scratch(64), back = scratch(64);
  // About (0, 0, 2): the rotation in the x-y plane.
  const float angle = 30.0f;
  // The angle is in degrees. The axis has length 2, so the plain sine and cosine expected below
  // come out only if the routine divides by that length.
  run(audio::kRotationMatrixF, {mf, bits(angle), 0, 0}, {bits(2.0f)});
  EXPECT_EQ(mem.read_f32(0x803B0460), static_cast<float>(M_PI / 180));
  const float a = angle * static_cast<float>(M_PI / 180);
  const float s = sine(a), c = cosine(a);
  EXPECT_NEAR(s, 0.5, 1e-6);
  // Points are row vectors multiplied from the left, which puts the positive sine in the first
  // row: (1, 0, 0) turns into (c, s, 0).
  const float expected[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const float e = i < 3 && j < 3 ? expected[i][j] : i == j ? 1.0f : 0.0f;
      EXPECT_EQ(at(mf, i, j), e) << i << ", " << j;
    }
  }
  // Any axis: the matrix is orthonormal and leaves the axis where it is; the fixed form agrees.
  const float axis[3] = {1.0f, -2.0f, 3.0f};
  run(audio::kRotationMatrixF, {mf, bits(-75.0f), bits(axis[0]), bits(axis[1])}, {bits(axis[2])});
  const double len = std::sqrt(14.0);
  for (int j = 0; j < 3; ++j) {
    double turned = 0;
    // An axis turned about itself must come out as the same unit vector; its length is the square
    // root of 1 + 4 + 9.
    for (int i = 0; i < 3; ++i) turned += axis[i] / len * at(mf, i, j);
    EXPECT_NEAR(turned, axis[j] / len, 1e-5) << j;
    for (int k = 0; k < 3; ++k) {
      double dot = 0;
      for (int i = 0; i < 3; ++i) dot += at(mf, j, i) * at(mf, k, i);
      EXPECT_NEAR(dot, j == k ? 1.0 : 0.0, 1e-5) << j << ", " << k;
    }
  }
  // The trace of a rotation by t is 1 + 2 cos t whatever the axis. It fixes the size of the angle
  // but not its direction, as the cosine is the same for -75 and 75 degrees; the x-y case above
  // checks the sign.
  EXPECT_NEAR(at(mf, 0, 0) + at(mf, 1, 1) + at(mf, 2, 2), 1 + 2 * std::cos(75 * M_PI / 180), 1e-5);
  run(kit::kRotationMatrix, {fixed, bits(-75.0f), bits(axis[0]), bits(axis[1])}, {bits(axis[2])});
  run(kit::kMatrixFixedToFloat, {back, fixed});
  for (uint32_t e = 0; e < 16; ++e) {
    EXPECT_EQ(mem.read_f32(back + 4 * e), std::trunc(mem.read_f32(mf + 4 * e) * 65536.0f) / 65536.0f) << e;
  }
}

TEST_F(MathKit, LookAtPutsTheEyeAtTheOriginLookingDownMinusZ) {
  const uint32_t mf = scratch(64);
  // The eye fills a1 to a3, and the target and the up vector follow on the stack. With the eye at
  // z = 10, looking at the origin with y up, the matrix is nothing but a shift by -10 along z.
  run(audio::kLookAtMatrixF, {mf, 0, 0, bits(10.0f)}, {0, 0, 0, 0, bits(1.0f), 0});
  const float expected[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -10, 1}};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) EXPECT_EQ(at(mf, i, j), expected[i][j]) << i << ", " << j;
  }
  // Anywhere: the eye maps to the origin, the target onto -z at its distance, up into the y-z plane.
  const float eye[3] = {3, -4, 7}, target[3] = {-20, 15, 1}, up[3] = {0.2f, 0.1f, 1};
  run(audio::kLookAtMatrixF, {mf, bits(eye[0]), bits(eye[1]), bits(eye[2])},
      {bits(target[0]), bits(target[1]), bits(target[2]), bits(up[0]), bits(up[1]), bits(up[2])});
  // w is 1 for a point, which brings in the translation row, and 0 for a direction such as up,
  // which leaves it out.
  auto transform = [&](const float (&p)[3], int j, float w) {
    return p[0] * at(mf, 0, j) + p[1] * at(mf, 1, j) + p[2] * at(mf, 2, j) + w * at(mf, 3, j);
  };
  // Target minus eye is (-23, 19, -6), about 30.4 units long.
  const double distance = std::sqrt(23.0 * 23 + 19 * 19 + 6 * 6);
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(transform(eye, j, 1), 0, 1e-4) << j;
    EXPECT_NEAR(transform(target, j, 1), j == 2 ? -distance : 0.0, 1e-4) << j;
  }
  EXPECT_NEAR(transform(up, 0, 0), 0, 1e-6);
  // The up vector is not at right angles to the view, so it may keep a z part; it must have no x
  // part and point toward +y.
  EXPECT_GT(transform(up, 1, 0), 0);
  const uint32_t fixed = scratch(64), back = scratch(64);
  run(kit::kLookAtMatrix, {fixed, bits(eye[0]), bits(eye[1]), bits(eye[2])},
      {bits(target[0]), bits(target[1]), bits(target[2]), bits(up[0]), bits(up[1]), bits(up[2])});
  run(kit::kMatrixFixedToFloat, {back, fixed});
  for (uint32_t e = 0; e < 16; ++e) {
    EXPECT_EQ(mem.read_f32(back + 4 * e), std::trunc(mem.read_f32(mf + 4 * e) * 65536.0f) / 65536.0f) << e;
  }
}

// The rotation the fake below writes in place of the real one.
float g_spin[16];
// The hook is a plain function pointer and cannot carry data, so the matrix comes through g_spin,
// which must be filled before the override is called. The angle and axis are ignored; a0 is the
// address to write to.
void write_spin(uint8_t* rdram, quorl_context* ctx) {
  for (uint32_t e = 0; e < 16; ++e) quorl::write_f32(rdram, ctx->gpr[quorl::r_a0] + 4 * e, g_spin[e]);
}

TEST_F(MathKit, TheStretchedModelMatrixSpinsWithTheRealRotation) {
  // If the hook pointed elsewhere, the first build below would not run the kit's rotation and the
  // comparison would prove nothing about it.
  EXPECT_EQ(game::rotationMatrixF, &kit::rotationMatrixF);
  // The stretched matrix's constants, its spin scale turning the angle unit into degrees.
  const float stretch[] = {2.1f, 1.0f, 10.0f, 1.9f, 360.0f / 65536, 1.0f};
  for (uint32_t i = 0; i < 6; ++i) K(0x80072668 + 4 * i, stretch[i]);
  D(0x80072660, 0.001);
  const uint32_t p = scratch(12), a = scratch(12), m = scratch(64);
  words(p, {bits(30.0f), bits(-40.0f), bits(12.0f)});
  words(a, {bits(1.5f), bits(2.5f), bits(3.5f)});
  constexpr uint32_t kSpin = 0x1555;  // 30 degrees
  auto build = [&] {
    EXPECT_EQ(run(0x8009FFB8, {p, a, a, kSpin}, {bits(0.75f), bits(2.0f), m}), 1u);  // buildStretchedModelMatrix
    return mem.read_bytes(m, 64);
  };
  const std::vector<uint8_t> real = build();
  // The same with the rotation the kit's formulas give about (0, 0, 1).
  const float angle = static_cast<float>(static_cast<int32_t>(kSpin)) * (360.0f / 65536);
  const float r = angle * static_cast<float>(M_PI / 180);
  const float s = sine(r), c = cosine(r);
  EXPECT_NEAR(s, std::sin(30 * M_PI / 180), 1e-4);
  const float spin[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::copy(std::begin(spin), std::end(spin), g_spin);
  game::HookOverride fake(game::rotationMatrixF, &write_spin);
  // Both builds write to the same address m, so the comparison relies on build returning a copy of
  // the bytes.
  EXPECT_EQ(build(), real);
}

// ---- Controller Pak and libultra remainders ------------------------------------------------------

class Remainders : public GameTest {};

TEST_F(Remainders, PakChecksumsWrapAtSixteenBits) {
  const uint32_t block = scratch(28), sums = scratch(4);
  // The block is 14 halfwords. With zero contents the inverted sum is 14 * 0xFFFF = 0xDFFF2, of
  // which 16 bits keep 0xFFF2. The two results are neighbouring halfwords, so one word read shows
  // both.
  run(kit::kPakIdChecksum, {block, sums, sums + 2});
  EXPECT_EQ(mem.read_u32(sums), 0x0000FFF2u);  // sum 0, inverted sum 14 x 0xFFFF
  // 1 + 2 + 3 + 0x8000 + 0x8000 is 0x10006, which wraps to 6.
  halves(block, {1, 2, 3, 0x8000, 0x8000});
  EXPECT_EQ(run(kit::kPakIdChecksum, {block, sums, sums + 2}), 0u);
  EXPECT_EQ(mem.read_u16(sums), 6u);
  EXPECT_EQ(mem.read_u16(sums + 2), static_cast<uint16_t>(14 * 0xFFFF - 6));
  const uint32_t bytes = scratch(300);
  for (uint32_t i = 0; i < 300; ++i) mem.write_u8(bytes + i, 0xFF);
  // 300 * 255 is 76500, or 0x12AD4, and the low 16 bits remain.
  EXPECT_EQ(run(kit::kPakByteSum, {bytes, 300}), 0x2AD4u);
  EXPECT_EQ(run(kit::kPakByteSum, {bytes, 0}), 0u);
  // The count is taken as signed: -3 sums nothing instead of being read as a length of almost
  // 2^32.
  EXPECT_EQ(run(kit::kPakByteSum, {bytes, static_cast<uint32_t>(-3)}), 0u);
}

TEST_F(Remainders, PakChainsFollowTheInodeTable) {
  namespace ph = kit::pak_handle;
  const uint32_t handle = scratch(0x68), table = scratch(256), bank = scratch(4), entry = scratch(4);
  mem.write_u32(handle + ph::kFirstInodePage, 5);
  mem.write_u8(handle + ph::kBanks, 2);
  // An entry holds a bank in its high byte and a page in its low byte, so the filler 0x0102 means
  // page 2 of bank 1. Pages below the first inode page get 0.
  for (uint32_t page = 0; page < 128; ++page) mem.write_u16(table + 2 * page, page < 5 ? 0 : 0x0102);
  mem.write_u16(table + 2 * 7, kit::kInodeEndOfChain);
  mem.write_u16(table + 2 * 8, 0x0009);
  mem.write_u16(table + 2 * 10, 0x0200);
  struct Case {
    uint16_t entry;
    uint32_t result;
    uint16_t next;
  };
  // Bank 0 entries leading to: the end of a chain, a page, a bank beyond the pak's, page 0.
  const Case cases[] = {{0x0007, 5, 1}, {0x0008, 0, 9}, {0x000A, 3, 0x0200}, {0x0002, 3, 0}};
  for (const Case& c : cases) {
    mem.write_u8(bank, 0);
    // The entry is both input and output: the routine looks it up in the table and stores the link
    // it finds. Entry 10 holds 0x0200, and bank 2 is out of range for a handle with two banks, so
    // the result is 3, yet the link is still stored.
    mem.write_u16(entry, c.entry);
    EXPECT_EQ(run(kit::kPakNextPage, {handle, bank, table, entry}), c.result) << c.entry;
    EXPECT_EQ(mem.read_u16(entry), c.next) << c.entry;
  }
  // No free page from the start page on: -1 for the first page, result 0.
  const uint32_t first = scratch(4), count = scratch(4), last = scratch(4);
  mem.write_u16(table + 2 * 3, kit::kInodeFree);  // below the first inode page
  EXPECT_EQ(run(kit::kPakClaimPages, {handle, table, 2, first}, {0, count, last}), 0u);
  EXPECT_EQ(mem.read_u32(first), 0xFFFFFFFFu);
  // One free page for two wanted: the first and last page are stored, result 0.
  mem.write_u16(table + 2 * 90, kit::kInodeFree);
  EXPECT_EQ(run(kit::kPakClaimPages, {handle, table, 2, first}, {0, count, last}), 0u);
  EXPECT_EQ(mem.read_u32(first), 90u);
  EXPECT_EQ(mem.read_u32(last), 90u);
  // A chain entry below the first inode page of bank 0 is inconsistent.
  EXPECT_EQ(run(kit::kPakReleasePages, {handle, table, 2, scratch(4)}, {0, last, 1}), 3u);
}

TEST_F(Remainders, TaskCopyTurnsItsAddressesPhysical) {
  const uint32_t task = scratch(64);
  // Boot code, code, code data, stack, output buffer, output size word, data, yield data.
  const uint32_t fields[16] = {2,          4, 0x80001000, 0x100,      0x80123456, 0x800, 0,          0,
                               0x80300000, 0, 0x80370000, 0x803B0000, 0x00400000, 64,    0xC0001000, 0};
  for (uint32_t i = 0; i < 16; ++i) mem.write_u32(task + 4 * i, fields[i]);
  EXPECT_EQ(run(kit::kCopyTaskToPhysical, {task}), kit::kTaskCopy);
  // Words 4, 8, 10 and 11 lose their 0x80000000 segment, while the boot code address in word 2
  // keeps it. A zero address stays zero, and the data and yield addresses, given outside that
  // segment, come through unchanged.
  const uint32_t expected[16] = {2,          4, 0x80001000, 0x100,      0x00123456, 0x800, 0,          0,
                                 0x00300000, 0, 0x00370000, 0x003B0000, 0x00400000, 64,    0xC0001000, 0};
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(mem.read_u32(kit::kTaskCopy + 4 * i), expected[i]) << "word " << i;
  EXPECT_EQ(mem.read_u32(task + 0x10), 0x80123456u);  // the record itself is kept
}

TEST_F(Remainders, DestroyThreadUnlinksAThreadThatDoesNotRun) {
  const uint32_t a = scratch(0x20), b = scratch(0x20), c = scratch(0x20);
  // A thread's link is at + 0xC and its state at + 0x10. The list runs a, b, c with c running, so
  // neither removal concerns the running thread. It is rebuilt before the second removal because
  // the first has changed the links.
  auto link = [&] {
    words(kit::kActiveThreads, {a, c});  // the list head and the running thread
    mem.write_u32(a + 0xC, b);
    mem.write_u32(b + 0xC, c);
    mem.write_u32(c + 0xC, 0);
    for (uint32_t t : {a, b, c}) mem.write_u16(t + 0x10, 1);  // stopped
  };
  link();
  run(kit::kDestroyThread, {b});
  EXPECT_EQ(mem.read_u32(a + 0xC), c);
  link();
  run(kit::kDestroyThread, {a});
  EXPECT_EQ(mem.read_u32(kit::kActiveThreads), b);
  // 0 while no thread runs, and a thread on an empty list: nothing changes.
  words(kit::kActiveThreads, {0, 0});
  run(kit::kDestroyCurrentThread);
  run(kit::kDestroyThread, {b});
  EXPECT_EQ(mem.read_u32(kit::kActiveThreads), 0u);
}

TEST_F(Remainders, PathsIntoMissingLibraryInternalsStopWithTheirNames) {
  namespace ph = kit::pak_handle;
  const uint32_t handle = scratch(0x68), thread = scratch(0x20);
  struct Case {
    const char* internal;
    // Wrapping the calls lets EXPECT_DEATH run them in a child process. Memory written there is
    // lost with the child, so a case cannot build on an earlier one and has to set up what it
    // needs itself.
    std::function<void()> reach;
  };
  // The inputs steer toward the named internal: an active bank other than 0 has to be switched
  // first, and entry 0x0105 leads into bank 1, whose inode table is not the one passed. In the
  // dispatch case the thread is both list head and running thread, so destroying it requires
  // another to be started.
  const Case cases[] = {
      {"__osPfsSelectBank_quorl", [&] { mem.write_u8(handle + ph::kActiveBank, 1); run(kit::kPakRawAccess, {handle}); }},
      {"__osContRamRead_quorl", [&] { mem.write_u8(handle + ph::kActiveBank, 0); run(kit::kPakRawAccess, {handle}); }},
      {"__osPfsRWInode_quorl", [&] {
         const uint32_t bank = scratch(4), entry = scratch(4);
         mem.write_u16(entry, 0x0105);
         run(kit::kPakNextPage, {handle, bank, scratch(256), entry});
       }},
      {"__osContAddressCrc_quorl", [&] { run(kit::kPackPakReadCommand, {0, 0x400}); }},
      {"__osSiCreateAccessQueue_quorl", [&] { run(kit::kSiGetAccess); }},
      {"__osDequeueThread_quorl", [&] { run(kit::kDestroyThread, {thread}); }},
      {"__osDispatchThread_quorl", [&] {
         words(kit::kActiveThreads, {thread, thread});
         mem.write_u16(thread + 0x10, 1);
         run(kit::kDestroyCurrentThread);
       }},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(c.reach(), std::string("Unsupported translated libultra internal reached: ") + c.internal) << c.internal;
  }
}

}  // namespace kit_math_test
}  // namespace
