// The game's math library against the game's own steps, bit for bit. The fixture writes a sine
// table and constants into console memory; the constants are chosen so that another order of
// operations, a fused step or another rounding changes the bits of the results tested here.
//
// This file is built with the translated-code flags, so the reference steps below round every
// operation as the game does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/functions.h"
#include "game/hooks.h"
#include "game/system/math.h"
#include "game/system/sdk.h"
#include "runtime/float_convert.h"
#include "runtime/sections.h"
#include "tests/support/call.h"
#include "tests/support/console_memory.h"

namespace {
namespace math_test {

using testsupport::Call;

// Comparing the raw word makes the tests stricter than a float comparison: 0.0 and -0.0 become
// different results (0x00000000 and 0x80000000), and a NaN can be compared with itself.
uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Addresses of the constants, as the game's read-only data holds them.
constexpr uint32_t kSinScale = 0x80072590, kCosScale = 0x80072594, kAcosMidpoint = 0x80072598;
// These two hold doubles, so they take eight bytes where the neighbouring float constants take
// four. Reading one of them through K() would pick up half a double.
constexpr uint32_t kAcosUnits = 0x800725A0, kAcosBias = 0x800725A8;
constexpr uint32_t kRandFloatBias = 0x800725B0, kRandFloatDivisor = 0x800725B8;
constexpr uint32_t kTriBias1 = 0x800725C0, kTriDivisor = 0x800725C8, kTriBias2 = 0x800725D0,
                   kTriFactor = 0x800725D8;

// Scratch places in console memory.
constexpr uint32_t kV = 0x80300000, kW = 0x80300040, kOut = 0x80300080, kPlane = 0x803000C0;
// A matrix takes 64 bytes and the places lie 128 bytes apart, so a guard word after the sixteenth
// element does not reach the next matrix.
constexpr uint32_t kMA = 0x80300100, kMB = 0x80300180, kMOut = 0x80300200;

// Holds the same sine table twice: table_ on the host for the reference steps, and a copy in
// console memory for the game functions. Constants exist in console memory and are read back
// through K() and read_f64(), so both sides start from the same rounded values. The expected
// results are then computed with plain host floats in the game's order of operations.
class MathTest : public testsupport::ConsoleMemoryTest {
 protected:
  // Has to run before a reference step or a game function, since both read the table and the
  // constants written here. StretchTest inherits it unchanged.
  void SetUp() override {
    // Entry i is the sine of i * pi / 128, so 256 steps make a full circle: entry 0 is 0, entry 64
    // is 1 and entry 192 is -1. The product is formed in double and rounded to float once.
    for (uint32_t i = 0; i < game::kSineTableEntries; ++i) {
      table_[i] = static_cast<float>(std::sin(static_cast<double>(i) * (M_PI / 128.0)));
      mem.write_f32(game::kSineTable + 4 * i, table_[i]);
    }
    // In the approximate-length pairs the lower address holds the multiplier and the address four
    // bytes above holds the divisor, so {0x800725EC, 0.5f} and {0x800725F0, 1.7f} together mean
    // "times 0.5, then divided by 1.7". The sine and cosine scales differ on purpose of the
    // comparison: a function that read the other one would give other bits.
    const struct {
      uint32_t address;
      float value;
    } floats[] = {
        {kSinScale, 0.0039215689f},  {kCosScale, 0.003913f}, {kAcosMidpoint, -0.99f},
        {kRandFloatDivisor, 3.9e9f}, {kTriDivisor, 3.0e9f},      {kTriFactor, 0.7f},
        // approximate-length pairs
        {0x800725DC, 0.43f}, {0x800725E0, 1.1f}, {0x800725E4, 0.41f}, {0x800725E8, 1.3f},
        {0x800725EC, 0.5f}, {0x800725F0, 1.7f}, {0x800725F4, 0.37f}, {0x800725F8, 0.9f},
        {0x800725FC, 0.45f}, {0x80072600, 1.2f}, {0x80072604, 0.35f}, {0x80072608, 1.05f},
        // approxDistance3D k1..k8 (k1 k2, k3 k4, k7 k8, k5 k6 by address)
        {0x8007260C, 0.31f}, {0x80072610, 1.3f}, {0x80072614, 0.33f}, {0x80072618, 1.1f},
        {0x8007261C, 0.29f}, {0x80072620, 0.9f}, {0x80072624, 0.27f}, {0x80072628, 1.7f},
        {0x8007262C, 0.01f}, {0x80072630, 0.02f},
        // matrix diagonals and the projection numerator
        {0x80072640, 1.0f}, {0x80072644, 0.9375f}, {0x80072648, 0.875f}, {0x8007264C, 1.3f},
        {0x80072650, 0.8f}, {0x80072654, 0.96875f}, {0x80072658, 0.90625f}, {0x8007265C, 0.84375f},
        // stretched model matrix
        {0x80072668, 2.1f}, {0x8007266C, 1.0f}, {0x80072670, 10.0f}, {0x80072674, 1.9f},
        {0x80072678, 9.58738e-5f}, {0x8007267C, 1.0f},
    };
    for (const auto& f : floats) mem.write_f32(f.address, f.value);
    // The doubles are written apart from the float list because that list stores four bytes per
    // entry.
    write_f64(kAcosUnits, 256.0);
    write_f64(kAcosBias, 2147483648.0);
    write_f64(kRandFloatBias, 4294967296.0);
    write_f64(kTriBias1, 4294967296.0);
    // The second draw of randTriangular has a bias of 2^33 where the first has 2^32. Adding 2^32
    // to a negative signed word gives its unsigned value (-1 becomes 4294967295); 2^33 gives a
    // larger number, so sharing one bias between the draws changes the sum.
    write_f64(kTriBias2, 8589934592.0);
    write_f64(0x80072660, 0.001);
  }

  // The runtime accessors take a 64-bit register value, in which a 32-bit console address is
  // sign-extended: 0x80300000 becomes 0xFFFFFFFF80300000.
  void write_f64(uint32_t a, double v) { quorl::write_f64(rdram(), quorl::sign_extend32(a), v); }
  double read_f64(uint32_t a) { return quorl::read_f64(rdram(), quorl::sign_extend32(a)); }
  // Valid for 0 to 256. The interpolation asks for entry i + 1, so index 255 needs the entry after
  // the last full step.
  float T(int i) const { return table_[i]; }
  float K(uint32_t a) const { return mem.read_f32(a); }

  void write2(uint32_t a, float x, float y) {
    mem.write_f32(a, x);
    mem.write_f32(a + 4, y);
  }
  // A game Vec3 keeps the height last: x at +0, y at +4, height at +8. Matrices use the order X,
  // height, y instead, which is why the matrix tests below swap the last two components.
  void write3(uint32_t a, float x, float y, float h) {
    write2(a, x, y);
    mem.write_f32(a + 8, h);
  }
  // Element e goes to a + 4 * e, four elements to a row, with the translation in elements 12 to
  // 14. The reference to an array of 16 also lets a caller pass a braced list.
  void write_matrix(uint32_t a, const float (&m)[16]) {
    for (int e = 0; e < 16; ++e) mem.write_f32(a + 4 * e, m[e]);
  }
  std::vector<float> read_matrix(uint32_t a) {
    std::vector<float> m(16);
    for (int e = 0; e < 16; ++e) m[e] = mem.read_f32(a + 4 * e);
    return m;
  }
  // Compares bits, so a wrong sign of zero or an error in the last place fails. The label and the
  // address identify the element when a loop makes the call.
  void expect_float(uint32_t a, float expected, const char* what) {
    EXPECT_EQ(bits(mem.read_f32(a)), bits(expected)) << what << " at 0x" << std::hex << a;
  }

  // Reference steps of the game.
  float ref_sin(uint32_t angle) {
    // The high byte of the masked angle selects the entry and the low byte is the fraction: 0x1234
    // gives entry 0x12 and f = 52. Bits above the low 16 have no effect.
    uint32_t i = (angle & 0xFFFF) >> 8;
    float f = static_cast<float>(angle & 0xFF);
    // The order is the rule here: difference, times f, rounded, and then times the scale.
    // Multiplying f by the scale first can change the last bit. For 0xFFFF the index is 255 and
    // T(i + 1) reads entry 256.
    return T(i) + ((T(i + 1) - T(i)) * f) * K(kSinScale);
  }
  float ref_cos(uint32_t angle) {
    // The cosine is the sine a quarter turn, or 64 entries, further on. The mask is applied after
    // the addition so that the index wraps: 0xC0FF gives 0xC0 + 64 = 256, which becomes entry 0.
    uint32_t i = ((angle >> 8) + 64) & 0xFF;
    float f = static_cast<float>(angle & 0xFF);
    return T(i) + ((T(i + 1) - T(i)) * f) * K(kCosScale);
  }
  // The arccosine through a linear scan of the half-wave: the last c whose entry 64 + c is not
  // below x (0 when there is none).
  uint32_t ref_acos(float x) {
    // An x above the table passes no comparison in the scan and keeps this 0, so the interpolation
    // then runs from the top entry with a negative q.
    uint32_t c = 0;
    // An exact match with the constant takes interval 128, which the scan below cannot reach
    // because it stops at 127.
    if (x == K(kAcosMidpoint)) {
      c = 128;
    } else {
      // Entries 64 to 191 fall from 1 to just above -1, so the last entry not below x marks the
      // interval that contains x. For x below entry 191 that is c = 127.
      for (uint32_t k = 0; k < 128; ++k) {
        if (T(64 + k) >= x) c = k;
      }
    }
    // The two differences are taken in float and then widened; the product and the quotient are
    // double. For x = 0 the scan stops at c = 64 and q truncates to 0, which makes the angle 64 *
    // 256 = 0x4000, a quarter turn.
    double q = static_cast<double>(T(64 + c) - x) * read_f64(kAcosUnits) /
               static_cast<double>(T(64 + c) - T(65 + c));
    // Converts q to an unsigned word with a signed truncation: from 2^31 upwards the bias is taken
    // off first and bit 31 is put back. A negative q, as for x = 1.5, takes the other branch and
    // keeps its two's complement bits.
    uint32_t t = q >= read_f64(kAcosBias)
                     ? static_cast<uint32_t>(quorl::trunc_w_d(q - read_f64(kAcosBias))) | 0x80000000u
                     : static_cast<uint32_t>(quorl::trunc_w_d(q));
    // The interval supplies the high byte and t the low one. The mask matters when q leaves 0 to
    // 255, because t then carries into or borrows from the interval.
    return (t + c * 256) & 0xFFFF;
  }

  // Passes x in f12 and returns the low word of v0, so the result can be compared directly with
  // ref_acos. Each call gets a fresh context.
  uint32_t run_acos(float x) {
    Call call(mem);
    call.f12(x).run(game::acosAngle16);
    return static_cast<uint32_t>(call.v0());
  }

 private:
  // One entry more than the 256 steps of the circle, so that interpolation from entry 255 has an
  // upper neighbour.
  float table_[257];
};

// ---- sine table and arc functions -------------------------------------------------------------

TEST_F(MathTest, SineAndCosineInterpolateTheTableInTheGameOrder) {
  // The cases cover a zero fraction, large fractions, the last interval, the wrap of the cosine
  // index and angles with bits set above the low 16.
  const struct {
    bool cosine;
    uint32_t angle;
    int first_entry;  // the entry interpolated from
  } cases[] = {
      {false, 0x4000, 64},     {false, 0x1234, 0x12},     {false, 0xFFFF, 255},
      {false, 0x80A5, 0x80},
      {false, 0x7FFFA5C3, 0xA5}, {true, 0x0000, 64},      {true, 0xC0FF, 0},
      {true, 0x3F80, 127},     {true, 0xFFFF3A77, 0x7A},
  };
  for (const auto& c : cases) {
    Call call(mem);
    call.arg(0, c.angle).run(c.cosine ? game::cosAngle16 : game::sinAngle16);
    const float expected = c.cosine ? ref_cos(c.angle) : ref_sin(c.angle);
    EXPECT_EQ(bits(call.f0()), bits(expected)) << std::hex << c.angle;
    // Checks the case table itself and not the game: a changed angle that no longer reaches the
    // intended entry is reported here.
    const uint32_t i = c.cosine ? (((c.angle >> 8) + 64) & 0xFF) : ((c.angle & 0xFFFF) >> 8);
    EXPECT_EQ(i, static_cast<uint32_t>(c.first_entry)) << std::hex << c.angle;
  }
  // Whole entries come back unchanged.
  Call s(mem), co(mem);
  // A zero fraction makes the added term zero, so the result must be the stored entry bit for bit.
  // Sine of 0x4000 and cosine of 0 both read entry 64.
  s.arg(0, 0x4000).run(game::sinAngle16);
  co.arg(0, 0).run(game::cosAngle16);
  EXPECT_EQ(bits(s.f0()), bits(T(64)));
  EXPECT_EQ(bits(co.f0()), bits(T(64)));

  // The cosine of 0xC0FF: entries 0 and 1 with fraction 255; the other grouping would differ.
  const float fk = (T(1) - T(0)) * (255.0f * K(kCosScale));
  // An EXPECT_NE of this kind tests the test data. It proves that the other grouping gives other
  // bits for this angle, without which the equality check above could not tell the two orders
  // apart. It has to hold again after a change to the table or the constants.
  EXPECT_NE(bits(T(0) + fk), bits(ref_cos(0xC0FF)));
  // The sine of 0x80A5 rounds (b - a) x f before the scale.
  EXPECT_NE(bits(T(0x80) + (T(0x81) - T(0x80)) * (165.0f * K(kSinScale))), bits(ref_sin(0x80A5)));
  // The sine uses its own scale constant.
  EXPECT_NE(bits(ref_sin(0x1234)),
            bits(T(0x12) + ((T(0x13) - T(0x12)) * 0x34) * K(kCosScale)));
}

// Holds acosAngle16 to the linear scan of ref_acos for points inside, on and beyond the table,
// then fixes three finer points: the double quotient, the shortcut for the midpoint constant and
// the restored stack pointer.
TEST_F(MathTest, ArcCosineBisectsTheHalfWaveAndInterpolates) {
  const float xs[] = {
      T(64),       // the top entry: 0
      T(100),      // an entry itself
      0.3f,        0.0f, -0.5f, 0.99999f, -0.9995f, 0.70710678f,
      1.5f,        // above the table: c = 0, q negative
      -1.5f,       // below the table: c = 127, q beyond one step
  };
  for (float x : xs) EXPECT_EQ(run_acos(x), ref_acos(x)) << x;

  // Step 3 is double: for this argument q is just below 239, where single precision rounds up.
  const uint32_t near_integer_bits = 0xBF498E54;
  float near_integer;
  // The argument is given as bits because the case depends on this exact float; a neighbouring
  // value might not bring q so close below a whole number.
  std::memcpy(&near_integer, &near_integer_bits, 4);
  EXPECT_EQ(run_acos(near_integer), ref_acos(near_integer));
  {
    // Repeats the scan of ref_acos, which returns the finished angle and not the interval needed
    // here.
    uint32_t c = 0;
    for (uint32_t k = 0; k < 128; ++k) {
      if (T(64 + k) >= near_integer) c = k;
    }
    // The same formula in float. Its quotient rounds up to 239 where the double one truncates to
    // 238, so the two angles differ by one unit.
    const float single = ((T(64 + c) - near_integer) * 256.0f) / (T(64 + c) - T(65 + c));
    EXPECT_NE(run_acos(near_integer), (quorl::trunc_w_s(single) + c * 256) & 0xFFFF);
  }
  EXPECT_EQ(run_acos(T(64)), 0u);

  // The midpoint constant skips the search and interpolates entries 192 and 193; the search
  // would have landed elsewhere.
  const float mid = K(kAcosMidpoint);
  // Entry 192 is -1, and q comes to about 8500, far more than one step of 256. Added to 128 * 256
  // = 32768 this gives about 41268, which is why the result lies above 0x8000.
  double q = static_cast<double>(T(192) - mid) * 256.0 / static_cast<double>(T(192) - T(193));
  EXPECT_EQ(run_acos(mid), (static_cast<uint32_t>(quorl::trunc_w_d(q)) + 128 * 256) & 0xFFFF);
  // The neighbouring float towards zero is not equal to the constant, so it goes through the
  // search and lands in interval 122. Two adjacent arguments thus give angles far apart, and a
  // rewrite has to keep that jump.
  EXPECT_NE(run_acos(mid), run_acos(std::nextafter(mid, 0.0f)) + 0u);
  EXPECT_GT(run_acos(mid), 0x8000u);

  // The acos frame: sp comes back.
  Call call(mem);
  // Read before the run, because the function works on the same context and moves sp while its
  // frame is open.
  const uint32_t sp = call.sp();
  call.f12(0.25f).run(game::acosAngle16);
  EXPECT_EQ(call.sp(), sp);
}

// Fixes the result for a negative argument. With an arccosine of 0x5555, 0x4000 - 0x5555 would
// wrap to 0xEAAB, but the function answers 0x5555 + 0x4000 = 0x9555. The search below exists to
// find an x with exactly that arccosine.
TEST_F(MathTest, ArcSineAnswersInTheThirdQuarterForNegativeArguments) {
  // Find an argument whose arccosine is 0x5555.
  float x = T(64 + 0x55) + (T(64 + 0x56) - T(64 + 0x55)) * (0x55 / 256.0f);
  // Walks one representable float at a time from an interpolated first guess. The arccosine falls
  // as x rises, so a result that is too small moves x down. The step limit ends a search that does
  // not converge, and the ASSERT after it reports that.
  for (int step = 0; step < 100000 && run_acos(x) != 0x5555; ++step) {
    x = std::nextafter(x, run_acos(x) < 0x5555 ? -2.0f : 2.0f);
  }
  ASSERT_EQ(run_acos(x), 0x5555u);
  Call call(mem);
  call.f12(x).run(game::asinAngle16);
  EXPECT_EQ(call.v0(), 0x9555u);
  EXPECT_EQ(call.sp(), Call(mem).sp());

  // For arguments from 0 upwards the result is 0x4000 minus the arccosine: 1.0 gives 0x4000 and
  // 0.0 gives 0.
  for (float y : {T(64), 0.4f, 0.0f}) {
    Call c(mem);
    c.f12(y).run(game::asinAngle16);
    EXPECT_EQ(c.v0(), (0x4000 - ref_acos(y)) & 0xFFFF) << y;
  }
}

// ---- angle helpers -----------------------------------------------------------------------------

TEST_F(MathTest, AngleHelpersMaskTo16BitsAndSignExtendTheirResults) {
  // The expected v0 is 64 bits wide, so a result with stray upper bits fails even when its low
  // half is right.
  struct Case {
    quorl_func* func;
    uint32_t a0, a1, a2;
    uint64_t v0;
    const char* what;
  };
  // For angleInArc the arguments are start, end and the angle to test. The start belongs to the
  // arc and the end does not, so equal start and end contain nothing. angleDistance16 folds a
  // difference above 0x8000 as 0xFFFF - d: 0x8001 gives 0x7FFE, and 0xFFFF gives 0.
  const Case cases[] = {
      {game::angleDiff16, 0x00011000, 0x7FFF2000, 0, 0xF000, "diff wraps"},
      {game::rotateAngle16, 0xFFFF0100, 0x0200, 1, 0xFF00, "direction 1 subtracts"},
      {game::rotateAngle16, 0xFFFF0100, 0xFFFF, 2, 0x00FF, "other directions add"},
      {game::angleInArc, 0xF000, 0x1000, 0, 1, "arc across zero"},
      {game::angleInArc, 0x12341000, 0x1000, 0x1000, 0, "empty arc"},
      {game::angleInArc, 0x1000, 0x2000, 0x2000, 0, "end is outside"},
      {game::angleInArc, 0x00021000, 0x2000, 0x1000, 1, "start is inside"},
      {game::angleDistance16, 0, 0xFFFF, 0, 0, "0xFFFF - d"},
      {game::angleDistance16, 0, 0x8001, 0, 0x7FFE, "one less than the circle"},
      {game::angleDistance16, 0x10000, 0x8000, 0, 0x8000, "half a turn"},
      {game::angleDistance16, 0x9000, 0x1000, 0, 0x8000, "b below a"},
  };
  for (const Case& c : cases) {
    Call call(mem);
    call.args({c.a0, c.a1, c.a2}).run(c.func);
    EXPECT_EQ(call.v0(), c.v0) << c.what;
  }
  // The direction is compared as a whole register.
  Call call(mem);
  call.args({0x100, 0x10});
  // The low word of this value is 1, the direction that subtracts. As a whole register it is not
  // 1, so the function adds: 0x100 + 0x10 = 0x110, where a 32-bit comparison would give 0xF0. It
  // is set after args(), which fills the same register.
  call.ctx().gpr[quorl::r_a2] = 0x100000001ull;
  call.run(game::rotateAngle16);
  EXPECT_EQ(call.v0(), 0x110u);

  // The stored value is the absolute difference of the masked angles, folded as 0xFFFF - d above
  // 0x8000. From 0xF000 to 0x1000 the difference is 0xE000 and 0x1FFF is stored, although the step
  // across zero is 0x2000. The returned direction is 1 upwards and -1 downwards; equal angles and
  // exactly half a turn from 0 give 1.
  const struct {
    uint32_t from, to;
    uint16_t stored;
    int64_t direction;
  } deltas[] = {
      {0x1000, 0xF000, 0x1FFF, -1}, {5, 5, 0, 1}, {0xF000, 0x1000, 0x1FFF, 1},
      {0x00010010, 0x7FFF0000, 0x10, -1}, {0, 0x8000, 0x8000, 1},
  };
  for (const auto& d : deltas) {
    // No case expects 0xAAAA, so a function that returned without storing would be noticed.
    mem.write_u16(kV, 0xAAAA);
    Call c(mem);
    c.args({d.from, d.to, kV}).run(game::angleDelta16);
    EXPECT_EQ(mem.read_u16(kV), d.stored) << std::hex << d.from << " " << d.to;
    // Compared as a signed 64-bit number, so -1 must be sign-extended through the whole register.
    EXPECT_EQ(static_cast<int64_t>(c.v0()), d.direction) << std::hex << d.from << " " << d.to;
  }
}

TEST_F(MathTest, TurnAngleTowardsTurnsTheShorterWayByTheStep) {
  // The result is the folded distance before the turn, not what remains after it. In the first
  // case 0x9000 folds to 0x6FFF; the step is not greater than that, so the angle goes down by
  // 0x6FFF, from 0 to 0x9001. The second case starts there, finds a distance of 1 below its step
  // of 2 and stores the target.
  const struct {
    uint16_t cur;
    uint32_t target, step;
    uint16_t after;
    uint32_t result;
  } cases[] = {
      {0, 0x9000, 0x6FFF, 0x9001, 0x6FFF},  // folded distance equals the step: turns down
      {0x9001, 0x9000, 2, 0x9000, 1},       // then reaches the target
      {0x1234, 0x2000, 0, 0x1234, 0xDCC},   // step 0: no distance is below it
      {0x1000, 0x1800, 0x10000, 0x1000, 0x800},  // step masked to 0
      {0x1000, 0x1800, 0x900, 0x1800, 0x800},    // step beyond the distance: the target
      {0x1000, 0x1800, 0x100, 0x1100, 0x800},    // upwards
      {0x1000, 0x9000, 0x100, 0x0F00, 0x8000},   // half a turn goes downwards
      {0xF000, 0x00011000, 0x100, 0xF100, 0x1FFF},
  };
  for (const auto& c : cases) {
    mem.write_u16(kV, c.cur);
    // The halfword after the angle is a guard: a 32-bit store to kV would change it.
    mem.write_u16(kV + 2, 0x5A5A);
    Call call(mem);
    const uint32_t sp = call.sp();
    call.args({kV, c.target, c.step}).run(game::turnAngleTowards);
    EXPECT_EQ(mem.read_u16(kV), c.after) << std::hex << c.cur << " -> " << c.target;
    EXPECT_EQ(call.v0(), c.result) << std::hex << c.cur << " -> " << c.target;
    EXPECT_EQ(mem.read_u16(kV + 2), 0x5A5A);
    EXPECT_EQ(call.sp(), sp);
  }
}

// ---- the random generator -----------------------------------------------------------------------

TEST_F(MathTest, RandomDrawsAdvanceTheOneStateInOrder) {
  // From state 0 the step state * 69069 + 1 gives 1. The result is the new state with its halves
  // exchanged, hence 0x00010000.
  mem.write_u32(game::kRandomState, 0);
  Call first(mem);
  first.run(game::randInt);
  EXPECT_EQ(mem.read_u32(game::kRandomState), 1u);
  EXPECT_EQ(first.v0(), 0x00010000u);

  // The sequence continues from the stored state; v0 is sign-extended.
  uint32_t state = 1;
  for (int i = 0; i < 4; ++i) {
    // The state wraps at 32 bits. After 1 comes 69070 = 0x00010DCE, which is returned as
    // 0x0DCE0001 while the unswapped word stays in memory as the next state.
    state = state * 69069u + 1u;
    Call call(mem);
    call.run(game::randInt);
    const uint32_t swapped = (state << 16) | (state >> 16);
    EXPECT_EQ(call.v0(), quorl::sign_extend32(swapped));
    EXPECT_EQ(mem.read_u32(game::kRandomState), state);
  }
}

TEST_F(MathTest, RandomFloatsTakeTheBiasPathForStatesFrom2To31) {
  // Models an unsigned conversion made from a signed one: the word is read as signed, and the bias
  // is added when it came out negative. The bias is a parameter because the second draw of
  // randTriangular uses another one.
  auto unsigned_double = [](uint32_t v, double bias) {
    double u = static_cast<double>(static_cast<int32_t>(v));
    return static_cast<int32_t>(v) < 0 ? u + bias : u;
  };
  // States before the draw; 0x80000000 and 0xFFFFFFFF give new states of 2^31 and above.
  for (uint32_t before : {0x12345678u, 0x80000000u, 0xFFFFFFFFu}) {
    // 0x80000000 becomes 0x80000001, because an odd multiplier keeps the top bit. The draw is then
    // about 2147483648 / 3.9e9 = 0.5506, and times 37.25 about 20.51.
    const uint32_t after = before * 69069u + 1u;
    mem.write_u32(game::kRandomState, before);
    Call call(mem);
    call.f12(37.25f).run(game::randFloat);
    const float u = static_cast<float>(unsigned_double(after, 4294967296.0));
    EXPECT_EQ(bits(call.f0()), bits((u / K(kRandFloatDivisor)) * 37.25f)) << std::hex << before;
    EXPECT_EQ(mem.read_u32(game::kRandomState), after);
  }
  // The quotient is taken before the scale.
  {
    const float u = static_cast<float>(0x80000001u * 1.0);
    EXPECT_NE(bits((u / 3.9e9f) * 37.25f), bits(u * (37.25f / 3.9e9f)));
  }

  // randTriangular: two draws, each with its own bias.
  for (uint32_t before : {0x12345678u, 0x80000000u, 0x9E3779B9u}) {
    // The draws are chained: the second starts from the state the first one left, and that second
    // state must remain in memory.
    const uint32_t s1 = before * 69069u + 1u;
    const uint32_t s2 = s1 * 69069u + 1u;
    mem.write_u32(game::kRandomState, before);
    Call call(mem);
    call.run(game::randTriangular);
    // Each draw is biased in double, rounded to float and divided on its own. The factor is
    // applied to the sum of the two quotients.
    const float q1 = static_cast<float>(unsigned_double(s1, read_f64(kTriBias1))) / K(kTriDivisor);
    const float q2 = static_cast<float>(unsigned_double(s2, read_f64(kTriBias2))) / K(kTriDivisor);
    EXPECT_EQ(bits(call.f0()), bits((q1 + q2) * K(kTriFactor))) << std::hex << before;
    EXPECT_EQ(mem.read_u32(game::kRandomState), s2);
  }
}

// Changes the seed in a0 and nothing else, so the state shows whether seedRandom stores a0 as it
// is after the hook or as it was on entry.
void fake_seed_hook(uint8_t*, quorl_context* ctx) { ctx->gpr[quorl::r_a0] = 0xCAFEF00Du; }

TEST_F(MathTest, SeedRandomStoresTheSeedTheHookLeaves) {
  {
    Call call(mem);
    // The upper half of the register holds a 5 that must not reach the 32-bit state.
    call.ctx().gpr[quorl::r_a0] = 0x0000000512345678ull;
    call.run(game::seedRandom);
    EXPECT_EQ(mem.read_u32(game::kRandomState), 0x12345678u);
  }
  {
    // The override lives until the end of this block. The check after the block relies on that: it
    // expects the default hook to be back in place.
    game::HookOverride hook(game::deterministic_seed_hook, &fake_seed_hook);
    Call call(mem);
    call.arg(0, 0x12345678).run(game::seedRandom);
    EXPECT_EQ(mem.read_u32(game::kRandomState), 0xCAFEF00Du);
  }
  EXPECT_EQ(game::deterministic_seed_hook, &game::offline_deterministic_seed_hook);
}

// ---- vectors and headings -----------------------------------------------------------------------

TEST_F(MathTest, ComponentwiseVectorRoutines) {
  // subtractVec2 gives the second vector minus the first. The components have mixed signs so that
  // an exchanged operand shows in the sign.
  write2(kV, 1.1f, -2.3f);
  write2(kW, 0.7f, 5.9f);
  Call(mem).args({kOut, kV, kW}).run(game::subtractVec2);
  expect_float(kOut, 0.7f - 1.1f, "b.x - a.x");
  expect_float(kOut + 4, 5.9f - -2.3f, "b.y - a.y");

  // Adds into its first argument, so kV has to be written again before the scaling check.
  Call(mem).args({kV, kW}).run(game::addVec2);
  expect_float(kV, 1.1f + 0.7f, "x sum");
  expect_float(kV + 4, -2.3f + 5.9f, "y sum");

  write2(kV, 1.1f, -2.3f);
  // The float arguments of these routines travel in integer registers, so they are passed as their
  // bits.
  Call(mem).args({kV, bits(3.3f)}).run(game::scaleVec2);
  expect_float(kV, 3.3f * 1.1f, "scaled x");
  expect_float(kV + 4, 3.3f * -2.3f, "scaled y");

  // The bits above the low 16 of 0x00051234 must be ignored; the expected values use 0x1234.
  Call(mem).args({kOut, 0x00051234}).run(game::unitVec2FromAngle);
  expect_float(kOut, ref_sin(0x1234), "sin");
  expect_float(kOut + 4, ref_cos(0x1234), "cos");

  Call(mem).args({kOut, bits(7.3f), 0x2345}).run(game::vec2FromAngle);
  expect_float(kOut, 7.3f * ref_sin(0x2345), "length x sin");
  expect_float(kOut + 4, 7.3f * ref_cos(0x2345), "length x cos");

  // rotateVec2: out.x = c*x + y*s, out.y = c*y - x*s.
  write2(kV, 0.0f, 1.0f);
  // The vector (0, 1) at 0x4000 turns to about (1, 0). The cosine there comes from entry 128,
  // which is a tiny number and not zero, so the expected values go through ref_cos instead of
  // using literals.
  Call(mem).args({kV, kOut, 0x4000}).run(game::rotateVec2);
  expect_float(kOut, ref_cos(0x4000) * 0.0f + 1.0f * ref_sin(0x4000), "heading 0x4000 x");
  expect_float(kOut + 4, ref_cos(0x4000) * 1.0f - 0.0f * ref_sin(0x4000), "heading 0x4000 y");
  write2(kV, 3.7f, -1.9f);
  Call(mem).args({kV, kOut, 0x1A2B}).run(game::rotateVec2);
  const float c = ref_cos(0x1A2B), s = ref_sin(0x1A2B);
  expect_float(kOut, c * 3.7f + -1.9f * s, "rotated x");
  expect_float(kOut + 4, c * -1.9f - 3.7f * s, "rotated y");
}

TEST_F(MathTest, ApproximateLengthChoosesTheConstantPairByTheMinComponent) {
  // setVec2ApproxLength(v, L): the test pair first, then the scaling pair.
  auto approx = [&](float mn, float mx, uint32_t pos_pair, uint32_t other_pair) {
    // mn is the component of smaller magnitude with its sign kept, mx the larger magnitude. The
    // sign of mn selects the constants: {3, -4} gives 3 * 0.5 / 1.7 + 4 = 4.882, but {-3, 4} gives
    // 3 * 0.37 / 0.9 + 4 = 5.233, although both vectors have length 5.
    const uint32_t pair = mn > 0 ? pos_pair : other_pair;
    const float a = mn > 0 ? mn : -mn;
    return (a * K(pair)) / K(pair + 4) + mx;
  };
  const struct {
    float x, y, mn, mx;
  } cases[] = {
      {3.0f, -4.0f, 3.0f, 4.0f},    // min component x = 3: the positive pair
      {-3.0f, 4.0f, -3.0f, 4.0f},   // x = -3: the other pair
      {-5.5f, 2.25f, 2.25f, 5.5f},  // min component y
      {2.5f, -2.5f, -2.5f, 2.5f},   // a tie: y is both max and min
  };
  for (const auto& c : cases) {
    write2(kV, c.x, c.y);
    Call call(mem);
    call.args({kV, bits(6.1f)}).run(game::setVec2ApproxLength);
    EXPECT_EQ(call.v0(), 1u);
    // The quotient is rounded once and then multiplies both components. Dividing each component by
    // the length could give other bits.
    const float k = 6.1f / approx(c.mn, c.mx, 0x800725EC, 0x800725F4);
    expect_float(kV, k * c.x, "scaled x");
    expect_float(kV + 4, k * c.y, "scaled y");
  }
  // The pairs really differ for {3, -4} and {-3, 4}.
  EXPECT_NE(bits(approx(3.0f, 4.0f, 0x800725EC, 0x800725F4)),
            bits(approx(-3.0f, 4.0f, 0x800725EC, 0x800725F4)));

  // The zero vector stays and the result is 0.
  write2(kV, 0.0f, -0.0f);
  Call zero(mem);
  zero.args({kV, bits(6.1f)}).run(game::setVec2ApproxLength);
  EXPECT_EQ(zero.v0(), 0u);
  // Read as raw words, because y was -0.0 and a float comparison would also accept +0.0.
  EXPECT_EQ(mem.read_u32(kV), 0u);
  EXPECT_EQ(mem.read_u32(kV + 4), 0x80000000u);

  // approxHeading: acos of y / approximate length, negated for negative x.
  const struct {
    float x, y, mn, mx;
  } headings[] = {{3.0f, -4.0f, 3.0f, 4.0f}, {-3.0f, 4.0f, -3.0f, 4.0f}, {-1.0f, 0.25f, 0.25f, 1.0f}};
  // The heading is measured from +y, so the arccosine of y / length covers the half with x >= 0
  // and a negative x mirrors it to (0 - a) & 0xFFFF. These pairs, 0x800725FC and 0x80072604, are
  // not the ones setVec2ApproxLength uses.
  for (const auto& h : headings) {
    write2(kV, h.x, h.y);
    Call call(mem);
    call.arg(0, kV).run(game::approxHeading);
    const uint32_t a = ref_acos(h.y / approx(h.mn, h.mx, 0x800725FC, 0x80072604));
    EXPECT_EQ(call.v0(), h.x < 0 ? (0u - a) & 0xFFFF : a) << h.x << "," << h.y;
  }
  write2(kV, 0.0f, 0.0f);
  Call none(mem);
  none.arg(0, kV).run(game::approxHeading);
  EXPECT_EQ(none.v0(), 0u);
}

TEST_F(MathTest, MoveTowardsPointTakesTheWholeStep) {
  // The target is closer than the step: the point moves past it.
  write2(kV, 1.5f, 2.5f);
  write2(kW, 2.0f, 2.25f);
  Call call(mem);
  const uint32_t sp = call.sp();
  call.args({kV, kW, bits(3.0f)}).run(game::moveTowardsPoint2D);
  EXPECT_EQ(call.v0(), 1u);
  EXPECT_EQ(call.sp(), sp);
  const float dx = 2.0f - 1.5f, dy = 2.25f - 2.5f;  // |dx| > |dy|, min component dy < 0
  // dx is 0.5 and dy is -0.25, so the length is 0.25 * 0.37 / 0.9 + 0.5 = 0.603 and k is about
  // 4.98. The point goes to about (3.99, 1.26), well past the target's x of 2: the step is not cut
  // at the target.
  const float len = ((-dy) * K(0x800725F4)) / K(0x800725F8) + dx;
  const float k = 3.0f / len;
  expect_float(kV, k * dx + 1.5f, "moved x");
  expect_float(kV + 4, k * dy + 2.5f, "moved y");
  EXPECT_GT(mem.read_f32(kV), 2.0f);

  // The target at the point: nothing moves.
  write2(kW, 1.5f, 2.5f);
  // kV is set again because the first call moved it. The zero distance must end in result 0 before
  // a division by the length could spoil the point.
  write2(kV, 1.5f, 2.5f);
  Call still(mem);
  still.args({kV, kW, bits(3.0f)}).run(game::moveTowardsPoint2D);
  EXPECT_EQ(still.v0(), 0u);
  expect_float(kV, 1.5f, "x stays");
  expect_float(kV + 4, 2.5f, "y stays");
}

TEST_F(MathTest, ExactHeadingsAndNormalisation) {
  // The axis vectors give round headings to check by hand: (1, 0) has y / len = 0 and gives
  // 0x4000, (-1, 0) gives its negative 0xC000, and (0, -1) gives 0x8000.
  const struct {
    float x, y;
  } vecs[] = {{1.0f, 0.0f}, {-1.0f, 0.0f}, {0.0f, -1.0f}, {0.3f, 0.4f}, {-2.5f, -1.25f}};
  for (const auto& v : vecs) {
    write2(kV, v.x, v.y);
    Call call(mem);
    call.arg(0, kV).run(game::vec2AngleExact);
    const float len = std::sqrt(v.x * v.x + v.y * v.y);
    const uint32_t a = ref_acos(v.y / len);
    EXPECT_EQ(call.v0(), v.x < 0 ? (0u - a) & 0xFFFF : a) << v.x << "," << v.y;

    // The same heading from the origin to the point.
    write3(kW, 0.25f, -0.5f, 3.0f);
    // The heights 3 and -7 differ on purpose; the heading must depend on the ground coordinates
    // alone.
    write3(kOut, 0.25f + v.x, -0.5f + v.y, -7.0f);
    Call between(mem);
    between.args({kW, kOut}).run(game::headingBetweenPoints);
    // Recomputed from the rounded sums, since 0.25 + v.x - 0.25 in float need not return v.x
    // exactly. Using v directly could expect other bits than the function can produce.
    const float dx = (0.25f + v.x) - 0.25f, dy = (-0.5f + v.y) - -0.5f;
    const uint32_t b = ref_acos(dy / std::sqrt(dx * dx + dy * dy));
    EXPECT_EQ(between.v0(), dx < 0 ? (0u - b) & 0xFFFF : b);
  }
  write2(kV, 0.0f, 0.0f);
  Call zero(mem);
  zero.arg(0, kV).run(game::vec2AngleExact);
  EXPECT_EQ(zero.v0(), 0u);
  write3(kW, 1.0f, 2.0f, 3.0f);
  write3(kOut, 1.0f, 2.0f, -9.0f);  // differs only in height
  Call same(mem);
  same.args({kW, kOut}).run(game::headingBetweenPoints);
  EXPECT_EQ(same.v0(), 0u);

  // normalizeVec2
  write2(kV, 0.3f, -0.7f);
  Call n2(mem);
  n2.arg(0, kV).run(game::normalizeVec2);
  // The square root and the two quotients are separate rounding steps. The function returns this
  // length in f0 and writes the quotients back over the vector.
  const float len2 = std::sqrt(0.3f * 0.3f + -0.7f * -0.7f);
  EXPECT_EQ(bits(n2.f0()), bits(len2));
  expect_float(kV, 0.3f / len2, "x / len");
  expect_float(kV + 4, -0.7f / len2, "y / len");

  // normalizeVec3: (x*x + h*h) + y*y, thresholds by the sign of len.
  write3(kV, 0.1f, -2.02f, 1.9f);
  Call n3(mem);
  n3.arg(0, kV).run(game::normalizeVec3);
  const float len3 = std::sqrt((0.1f * 0.1f + 1.9f * 1.9f) + -2.02f * -2.02f);
  EXPECT_EQ(bits(n3.f0()), bits(len3));
  // Shows that this vector can tell the orders of summation apart: adding y*y before h*h gives
  // other bits.
  EXPECT_NE(bits(len3), bits(std::sqrt((0.1f * 0.1f + -2.02f * -2.02f) + 1.9f * 1.9f)));
  expect_float(kV, 0.1f / len3, "x");
  expect_float(kV + 4, -2.02f / len3, "y");
  expect_float(kV + 8, 1.9f / len3, "height");

  write3(kV, 0.005f, 0.0f, 0.0f);  // shorter than the threshold 0.01
  Call shortv(mem);
  shortv.arg(0, kV).run(game::normalizeVec3);
  EXPECT_EQ(bits(shortv.f0()), 0u);
  expect_float(kV, 0.005f, "unchanged");
  write3(kV, 0.0f, 0.0f, 0.0f);  // len 0: -0 against the second threshold
  Call zero3(mem);
  zero3.arg(0, kV).run(game::normalizeVec3);
  EXPECT_EQ(bits(zero3.f0()), 0u);
}

TEST_F(MathTest, ApproximateDistanceAndSegmentPlaneCrossing) {
  // One stage of the approximation: the smaller part times the multiplier, divided by the divisor,
  // plus the larger part. The distance takes two stages, first on the ground and then with the
  // height.
  auto stage = [&](float mn, float mx, uint32_t pair) { return (mn * K(pair)) / K(pair + 4) + mx; };
  // First case: dx = 4, dy = 1, dh = 0.25, so g = 0.31 / 1.3 + 4 = 4.238 and the result is 0.25 *
  // 0.29 / 0.9 + g = 4.319. In the second dh = 8.75 exceeds g = 4.15, so g becomes the smaller
  // part. In the tie dx > dy is false, and the pair at 0x80072614 is used.
  const struct {
    float ax, ay, ah, bx, by, bh;
  } cases[] = {
      {5.0f, 1.0f, 0.5f, 1.0f, 2.0f, 0.25f},   // ax > ay, ah below g
      {1.0f, 5.0f, 9.0f, 1.5f, 1.0f, 0.25f},   // ay > ax, ah above g
      {-2.0f, 3.0f, 1.0f, 2.0f, -1.0f, 1.0f},  // a tie on the ground, no height
  };
  for (const auto& c : cases) {
    write3(kV, c.ax, c.ay, c.ah);
    write3(kW, c.bx, c.by, c.bh);
    Call call(mem);
    call.args({kV, kW}).run(game::approxDistance3D);
    auto gabs = [](float v) { return v > 0 ? v : -v; };
    const float dx = gabs(c.ax - c.bx), dy = gabs(c.ay - c.by), dh = gabs(c.ah - c.bh);
    const float g = dx > dy ? stage(dy, dx, 0x8007260C) : stage(dx, dy, 0x80072614);
    const float r = dh > g ? stage(g, dh, 0x80072624) : stage(dh, g, 0x8007261C);
    EXPECT_EQ(bits(call.f0()), bits(r)) << c.ax;
  }

  // The crossing point, written over A itself.
  const float nx = 0.3f, ny = -0.5f, nh = 0.8f, d = -1.7f;
  // A plane is four floats: the normal in Vec3 order and then d, with points on it satisfying
  // normal * point + d = 0.
  write3(kPlane, nx, ny, nh);
  mem.write_f32(kPlane + 12, d);
  const float A[3] = {3.3f, -2.9f, 1.7f}, B[3] = {-3.1f, 0.4f, 5.3f};  // x, y, height
  write3(kV, A[0], A[1], A[2]);
  write3(kW, B[0], B[1], B[2]);
  Call call(mem);
  // The output address is that of A. The function has to read what it needs of A before storing
  // over it, as the expected values use the original coordinates throughout.
  call.args({kPlane, kV, kW, kV}).run(game::intersectSegmentPlane);
  const float sa = ((nh * A[2] + nx * A[0]) + ny * A[1]) + d;
  const float sb = ((nh * B[2] + nx * B[0]) + ny * B[1]) + d;
  // t is not limited to the segment. Here sa is 2.1 and sb is 1.41, both on the same side, so t is
  // about 3.04 and the result lies on the line beyond B.
  const float t = sa / (sa - sb);
  expect_float(kV, t * (B[0] - A[0]) + A[0], "x");
  expect_float(kV + 8, (B[2] - A[2]) * t + A[2], "height");
  expect_float(kV + 4, (B[1] - A[1]) * t + A[1], "y");
  EXPECT_NE(bits(((nh * A[2] + nx * A[0]) + ny * A[1]) + d), bits(((nx * A[0] + ny * A[1]) + nh * A[2]) + d));
}

// ---- matrices -----------------------------------------------------------------------------------

const float kSample[16] = {0.9f,  0.1f, -0.3f, 0.05f, -0.2f, 1.1f, 0.4f,  -0.07f,
                           0.35f, -0.6f, 0.8f, 0.02f, 12.5f, -3.25f, 7.75f, 1.01f};
// Neither sample has zeros or a plain last column, so a routine that reads an element it should
// leave out changes the expected bits.
const float kSample2[16] = {1.3f,  -0.4f, 0.2f, 0.11f, 0.7f,  0.6f, -0.9f, 0.03f,
                            -0.5f, 0.25f, 1.2f, -0.09f, -4.5f, 2.75f, 0.5f, 0.97f};

// Reference of multiplyMatrices on arrays that may be the same (out[i][j] stored at once).
void ref_multiply(const float* a, const float* b, float* out) {
  // The column loop is the outer one, and this is part of the contract. With out equal to a,
  // column 0 of the four rows is replaced before column 1 is computed from it. Exchanging the
  // loops, or using a temporary, would change the in-place results.
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      out[4 * i + j] = ((a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j]) + a[4 * i + 2] * b[8 + j]) +
                       b[12 + j] * a[4 * i + 3];
    }
  }
}

TEST_F(MathTest, MatrixBuildersWriteTheirElementsOnly) {
  const uint32_t marker = 0x7F7F1234;
  // Fills 17 words, one past the matrix, with a different marker each. A word the builder should
  // leave alone can then be checked for its own value, which also reveals a copied neighbour.
  auto fill = [&](uint32_t a) {
    for (int e = 0; e < 17; ++e) mem.write_u32(a + 4 * e, marker + e);
  };
  fill(kMA);
  Call(mem).arg(0, kMA).run(game::setIdentityMatrix);
  // The diagonal elements are 0, 5, 10 and 15, the multiples of 5. The others are compared as
  // words, so -0.0 would fail.
  for (int e = 0; e < 16; ++e) EXPECT_EQ(mem.read_u32(kMA + 4 * e), e % 5 == 0 ? bits(1.0f) : 0u) << e;
  EXPECT_EQ(mem.read_u32(kMA + 64), marker + 16);  // the word after the 16 floats

  // Translation: X from +0, Y from +8, Z from +4.
  fill(kMA);
  write3(kV, 1.5f, 2.5f, 3.5f);
  Call(mem).args({kMA, kV}).run(game::setMatrixTranslation);
  expect_float(kMA + 48, 1.5f, "X");
  expect_float(kMA + 52, 3.5f, "Y = height");
  expect_float(kMA + 56, 2.5f, "Z = y");
  EXPECT_EQ(mem.read_u32(kMA + 60), marker + 15);

  // Yaw builders, with a zero angle writing the diagonal constant and zeros.
  const struct {
    uint32_t angle;
    bool stack_angle;
    uint32_t diagonal;
  } yaws[] = {{0x10000, true, 0x80072648}, {0x2345, true, 0x80072648},
              {0xABCD0000, false, 0x80072644}, {0x5432, false, 0x80072644}};
  for (const auto& y : yaws) {
    fill(kMA);
    Call call(mem);
    // The builder with a full translation has no register left for the angle and takes it from the
    // stack. The XZ builder takes it in a3 and leaves element 13 alone.
    if (y.stack_angle) {
      call.args({kMA, bits(1.0f), bits(2.0f), bits(3.0f)}).stack_arg(0, y.angle);
      call.run(game::setMatrixYawAndTranslation);
    } else {
      call.args({kMA, bits(1.0f), bits(3.0f), y.angle}).run(game::setMatrixYawTranslationXZ);
    }
    // 0x10000 and 0xABCD0000 both mask to 0 and take the zero path. The diagonal then comes from
    // the constant (0.875 or 0.9375 here) and not from the table, whose cosine of 0 is 1.0.
    const uint32_t a = y.angle & 0xFFFF;
    const float c = a ? ref_cos(a) : K(y.diagonal);
    const float s = a ? ref_sin(a) : 0.0f;
    // Negating a sine of 0 would give -0.0 with bit 31 set, so the zero angle needs its own case.
    const float ns = a ? -ref_sin(a) : 0.0f;  // a zero angle writes the bit pattern 0
    expect_float(kMA + 0, c, "m0");
    expect_float(kMA + 8, ns, "m2");
    expect_float(kMA + 32, s, "m8");
    expect_float(kMA + 40, c, "m10");
    expect_float(kMA + 48, 1.0f, "m12");
    if (y.stack_angle) {
      expect_float(kMA + 52, 2.0f, "m13");
    } else {
      EXPECT_EQ(mem.read_u32(kMA + 52), marker + 13);
    }
    expect_float(kMA + 56, 3.0f, "m14");
    for (int e : {1, 3, 4, 5, 6, 7, 9, 11, 15}) EXPECT_EQ(mem.read_u32(kMA + 4 * e), marker + e) << e;
    EXPECT_EQ(call.sp(), Call(mem).sp());
  }
  fill(kMA);
  Call sincos(mem);
  // The sine comes first on the stack and the cosine second; the function uses them as given,
  // without a table lookup.
  sincos.args({kMA, bits(1.0f), bits(2.0f), bits(3.0f)}).stack_arg(0, bits(0.6f)).stack_arg(1, bits(0.8f));
  sincos.run(game::setMatrixYawSinCosAndTranslation);
  expect_float(kMA, 0.8f, "c");
  expect_float(kMA + 8, -0.6f, "-s");
  expect_float(kMA + 32, 0.6f, "s");
  expect_float(kMA + 40, 0.8f, "c");
  expect_float(kMA + 52, 2.0f, "Y");

  // Three-angle rotation and the object matrix.
  const uint32_t al = 0x1234, be = 0x2345, ga = 0x3456;
  const float sa = ref_sin(al), ca = ref_cos(al), sb = ref_sin(be), cb = ref_cos(be),
              sg = ref_sin(ga), cg = ref_cos(ga);
  // The grouping follows the game's rounding: sg * sb and sb * cg are rounded before the third
  // factor is applied. Rearranging these products is equal on paper but not in bits.
  const float euler[9] = {cb * ca,
                          cb * sa,
                          -sb,
                          (sg * sb) * ca - sa * cg,
                          ca * cg + (sg * sb) * sa,
                          cb * sg,
                          sg * sa + (sb * cg) * ca,
                          (sb * cg) * sa - ca * sg,
                          cb * cg};
  // Maps the nine packed rotation values to the first three columns of a matrix with four elements
  // to a row, hence the gaps at 3 and 7.
  static constexpr int kBlock[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
  fill(kMA);
  Call(mem).args({kMA, 0x10000 | al, be, 0xFFFF0000 | ga}).run(game::setMatrixEulerRotation);
  for (int k = 0; k < 9; ++k) expect_float(kMA + 4 * kBlock[k], euler[k], "euler");
  for (int e : {3, 7, 11, 12, 13, 14, 15}) EXPECT_EQ(mem.read_u32(kMA + 4 * e), marker + e) << e;

  fill(kMA);
  write3(kV, 0.5f, -1.5f, 2.25f);    // offset
  write3(kW, 100.0f, 200.0f, 30.0f);  // position
  Call object(mem);
  // The three angles are split between a3 and the stack. The second has bits set above the low 16,
  // which must be masked.
  object.args({kMA, kV, kW, al}).stack_arg(0, 0x70000 | be).stack_arg(1, ga);
  object.run(game::buildObjectMatrix);
  for (int k = 0; k < 9; ++k) expect_float(kMA + 4 * kBlock[k], euler[k], "object block");
  for (int e : {3, 7, 11}) EXPECT_EQ(mem.read_u32(kMA + 4 * e), 0u);
  const float pos[3] = {100.0f, 30.0f, 200.0f}, off[3] = {0.5f, 2.25f, -1.5f};  // console order
  for (int col = 0; col < 3; ++col) {
    // The offset is turned by the rotation block and the position added last. Both vectors are
    // first put in matrix order, with the height in the middle.
    const float r = ((off[0] * euler[col] + off[1] * euler[3 + col]) + euler[6 + col] * off[2]) + pos[col];
    expect_float(kMA + 48 + 4 * col, r, "object translation");
  }
  // buildObjectMatrix clears elements 3, 7 and 11 but does not write element 15, so the marker
  // must still be there.
  EXPECT_EQ(mem.read_u32(kMA + 60), marker + 15);
}

TEST_F(MathTest, TransformsMapVec3AxesAndReadTheInputAsItIsInMemory) {
  write_matrix(kMA, kSample);
  const float* m = kSample;
  const float x = 1.7f, y = -2.9f, h = 4.3f;  // Vec3 {x, y, height}
  // Separate output.
  write3(kV, x, y, h);
  Call(mem).args({kMA, kV, kOut}).run(game::transformPoint);
  const float X = x, Y = h, Z = y;
  const float rx = ((X * m[0] + Y * m[4]) + m[8] * Z) + m[12];
  const float ry = ((X * m[1] + Y * m[5]) + m[9] * Z) + m[13];
  const float rz = ((X * m[2] + Y * m[6]) + m[10] * Z) + m[14];
  expect_float(kOut, rx, "X to +0");
  expect_float(kOut + 8, ry, "Y to +8");
  expect_float(kOut + 4, rz, "Z to +4");

  // In place: Y from the replaced X, Z from the replaced X and Y.
  Call(mem).args({kMA, kV, kV}).run(game::transformPoint);
  const float iy = ((rx * m[1] + Y * m[5]) + m[9] * Z) + m[13];
  const float iz = ((rx * m[2] + iy * m[6]) + m[10] * Z) + m[14];
  expect_float(kV, rx, "in-place X");
  expect_float(kV + 8, iy, "in-place Y");
  expect_float(kV + 4, iz, "in-place Z");
  EXPECT_NE(bits(iy), bits(ry));

  write3(kV, x, y, h);
  // The same products as for the point, without elements 12 to 14: a direction is not moved by the
  // translation.
  Call(mem).args({kMA, kV, kOut}).run(game::transformDirection);
  expect_float(kOut, (X * m[0] + Y * m[4]) + m[8] * Z, "direction X");
  expect_float(kOut + 8, (X * m[1] + Y * m[5]) + m[9] * Z, "direction Y");
  expect_float(kOut + 4, (X * m[2] + Y * m[6]) + m[10] * Z, "direction Z");

  Call(mem).args({kMA, kV, kOut}).run(game::projectPoint);
  const float w = ((X * m[3] + Y * m[7]) + m[11] * Z) + m[15];
  // The numerator, 1.3 here, is divided by w once, and the rounded quotient multiplies the three
  // transformed components.
  const float r = K(0x8007264C) / w;
  expect_float(kOut, r * rx, "projected X");
  expect_float(kOut + 8, r * ry, "projected Y");
  expect_float(kOut + 4, r * rz, "projected Z");

  // w = 0 gives what the division gives; nothing traps.
  float flat[16];
  std::memcpy(flat, kSample, sizeof flat);
  // A zero last column makes w exactly 0, and the quotient becomes infinite. Times a nonzero
  // component it stays infinite, times zero it is NaN, and the check accepts both.
  flat[3] = flat[7] = flat[11] = flat[15] = 0.0f;
  write_matrix(kMA, flat);
  Call(mem).args({kMA, kV, kOut}).run(game::projectPoint);
  EXPECT_TRUE(std::isinf(mem.read_f32(kOut)) || std::isnan(mem.read_f32(kOut)));
}

TEST_F(MathTest, ProductsScalingAndTransposes) {
  float expected[16];
  write_matrix(kMA, kSample);
  write_matrix(kMB, kSample2);
  Call(mem).args({kMA, kMB, kMOut}).run(game::multiplyMatrices);
  ref_multiply(kSample, kSample2, expected);
  for (int e = 0; e < 16; ++e) expect_float(kMOut + 4 * e, expected[e], "A x B");

  // Out = A: later elements read replaced ones of A, column by column.
  float alias[16];
  std::memcpy(alias, kSample, sizeof alias);
  // The same array is passed as input and output, so the reference reproduces the overwriting
  // column by column.
  ref_multiply(alias, kSample2, alias);
  Call(mem).args({kMA, kMB, kMA}).run(game::multiplyMatrices);
  for (int e = 0; e < 16; ++e) expect_float(kMA + 4 * e, alias[e], "A x B into A");
  EXPECT_NE(bits(alias[1]), bits(expected[1]));

  // 3x3 product leaves the other seven elements.
  write_matrix(kMA, kSample);
  // Distinct markers show that the fourth row and the fourth column of the output are left as they
  // were.
  for (int e = 0; e < 16; ++e) mem.write_u32(kMOut + 4 * e, 0xDEAD0000 + e);
  Call(mem).args({kMA, kMB, kMOut}).run(game::multiplyMatrices3);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const uint32_t a = kMOut + 4 * (4 * i + j);
      if (i < 3 && j < 3) {
        const float* A = kSample;
        const float* B = kSample2;
        expect_float(a, (A[4 * i] * B[j] + A[4 * i + 1] * B[4 + j]) + A[4 * i + 2] * B[8 + j], "3x3");
      } else {
        EXPECT_EQ(mem.read_u32(a), 0xDEAD0000u + 4 * i + j);
      }
    }
  }

  // scaleMatrix multiplies the columns 0..2 of the 3x3 only.
  write_matrix(kMA, kSample);
  // The factors belong to columns and not to rows: element 1, in row 0 and column 1, becomes -2.3
  // * 0.1. The translation row and the last column keep their bits.
  Call(mem).args({kMA, bits(1.1f), bits(-2.3f), bits(0.7f)}).run(game::scaleMatrix);
  const float sc[3] = {1.1f, -2.3f, 0.7f};
  for (int e = 0; e < 16; ++e) {
    const int row = e / 4, col = e % 4;
    expect_float(kMA + 4 * e, row < 3 && col < 3 ? sc[col] * kSample[e] : kSample[e], "scaled");
  }

  // copyMatrixScaled, into itself.
  write_matrix(kMA, kSample);
  Call(mem).args({kMA, kMA, bits(1.3f)}).run(game::copyMatrixScaled);
  for (int e = 0; e < 16; ++e) {
    const int row = e / 4, col = e % 4;
    expect_float(kMA + 4 * e, row < 3 && col < 3 ? 1.3f * kSample[e] : kSample[e], "copy scaled");
  }

  // Transposes; in place the later elements read the already moved ones.
  write_matrix(kMA, kSample);
  for (int e = 0; e < 16; ++e) mem.write_u32(kMOut + 4 * e, 0xBEEF0000 + e);
  // Writes twelve elements: the transposed 3x3 and the translation with its sign changed. The
  // translation is not rotated, and elements 3, 7, 11 and 15 keep their markers.
  Call(mem).args({kMA, kMOut}).run(game::transposeMatrix3NegateTranslation);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const uint32_t a = kMOut + 4 * (4 * i + j);
      if (i < 3 && j < 3) {
        expect_float(a, kSample[4 * j + i], "transposed");
      } else if (i == 3 && j < 3) {
        expect_float(a, -kSample[12 + j], "negated translation");
      } else {
        EXPECT_EQ(mem.read_u32(a), 0xBEEF0000u + 4 * i + j);
      }
    }
  }
  float inplace[16];
  std::memcpy(inplace, kSample, sizeof inplace);
  for (int i = 0; i < 3; ++i) {
    // The loop has to visit the elements in this order. For i = 0, j = 1 element 4 takes 0.1 from
    // element 1; for i = 1, j = 0 element 1 takes that 0.1 back. In place the upper half is thus
    // mirrored into the lower one, and the function must do the same.
    for (int j = 0; j < 3; ++j) inplace[4 * j + i] = inplace[4 * i + j];
  }
  Call(mem).args({kMA, kMA}).run(game::transposeMatrix3);
  for (int e = 0; e < 16; ++e) expect_float(kMA + 4 * e, inplace[e], "in-place transpose");
}

// Each rotation is checked against a product in which R is the right-hand factor, once into a
// separate matrix and once in place. The source's last row and last column are carried over
// unchanged.
TEST_F(MathTest, RotationCompositionKeepsTheSourceTranslation) {
  // The four indices say where the cosines, the sine and the negated sine go in R. They differ per
  // axis, as does the constant for the diagonal elements that the rotation leaves.
  struct Rot {
    quorl_func* func;
    uint32_t diagonal;
    int c0, s, ns, c1;
  };
  const Rot rots[] = {{game::rotateMatrixZ, 0x80072654, 0, 1, 4, 5},
                      {game::rotateMatrixY, 0x80072658, 0, 8, 2, 10},
                      {game::rotateMatrixX, 0x8007265C, 5, 6, 9, 10}};
  // Bit 16 is set, so the function has to mask the angle before it looks up the table.
  const uint32_t angle = 0x00012345;
  for (const Rot& rot : rots) {
    float R[16] = {};
    // Two of these are overwritten by the cosines below. What remains on the axis of rotation is
    // the function's own constant, for example 0.96875 in element 10 for Z, and it does scale the
    // result.
    for (int e = 0; e < 16; e += 5) R[e] = K(rot.diagonal);
    const float c = ref_cos(angle & 0xFFFF), s = ref_sin(angle & 0xFFFF);
    R[rot.c0] = c;
    R[rot.s] = s;
    R[rot.ns] = -s;
    R[rot.c1] = c;
    for (bool in_place : {false, true}) {
      float D[16];
      float S[16];
      std::memcpy(S, kSample, sizeof S);
      // In place dst is S itself, so columns computed later read replaced elements, just as the
      // game function does when its two addresses are equal.
      float* dst = in_place ? S : D;
      if (!in_place) std::memset(D, 0, sizeof D);
      for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 3; ++k) {
          dst[4 * k + j] = (S[4 * k] * R[j] + S[4 * k + 1] * R[4 + j]) + S[4 * k + 2] * R[8 + j];
        }
      }
      for (int e : {3, 7, 11, 15, 14, 13, 12}) dst[e] = S[e];
      write_matrix(kMA, kSample);
      const uint32_t out = in_place ? kMA : kMOut;
      Call call(mem);
      const uint32_t sp = call.sp();
      call.args({kMA, out, angle}).run(rot.func);
      EXPECT_EQ(call.sp(), sp);
      for (int e = 0; e < 16; ++e) expect_float(out + 4 * e, dst[e], in_place ? "in place" : "separate");
    }
  }
  // rotateMatrixY of the identity is the yaw block of the same angle.
  write_matrix(kMA, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
  Call(mem).args({kMA, kMOut, 0x2345}).run(game::rotateMatrixY);
  expect_float(kMOut, ref_cos(0x2345), "c");
  // With an identity source the axis element shows the diagonal constant directly: 0.90625 in
  // element 5, at +20, instead of 1.
  expect_float(kMOut + 20, K(0x80072658), "the rotation's own diagonal");
  expect_float(kMOut + 8, -ref_sin(0x2345), "-s");
  expect_float(kMOut + 32, ref_sin(0x2345), "s");
  expect_float(kMOut + 48, 5.0f, "tx");
  expect_float(kMOut + 52, 6.0f, "ty");
  expect_float(kMOut + 56, 7.0f, "tz");
}

TEST_F(MathTest, ViewFromObjectMatrix) {
  write_matrix(kMA, kSample);
  const float* m = kSample;
  Call call(mem);
  const uint32_t sp = call.sp();
  // The function has three outputs: the view matrix, the eye point and the target point. The two
  // points are stored in Vec3 order with the height last.
  call.args({kMA, kMOut, kV, kW}).run(game::buildViewFromObjectMatrix);
  EXPECT_EQ(call.sp(), sp);
  expect_float(kV, m[12], "eye x");
  expect_float(kV + 8, m[13], "eye height");
  expect_float(kV + 4, m[14], "eye y");
  // The target is the eye plus the third row of the object matrix, so it lies one such vector away
  // along that axis.
  expect_float(kW, m[8] + m[12], "target x");
  expect_float(kW + 8, m[9] + m[13], "target height");
  expect_float(kW + 4, m[10] + m[14], "target y");
  float V[16] = {};
  // The loop below replaces the first three diagonal elements, so the constant survives in element
  // 15 alone, as 0.8 here.
  for (int e = 0; e < 16; e += 5) V[e] = K(0x80072650);
  for (int i = 0; i < 3; ++i) {
    // The rows of the object matrix become columns of the view. The first and third change sign
    // and the second does not.
    for (int j = 0; j < 3; ++j) V[4 * j + i] = i == 1 ? m[4 + j] : -m[4 * i + j];
  }
  for (int col = 0; col < 3; ++col) {
    // The eye position is taken through the finished 3x3 block and negated, so this has to follow
    // the loop above.
    V[12 + col] = -((m[12] * V[col] + m[13] * V[4 + col]) + V[8 + col] * m[14]);
  }
  for (int e = 0; e < 16; ++e) expect_float(kMOut + 4 * e, V[e], "view");
}

// ---- the stretched model matrix ----------------------------------------------------------------

// A rotation fake: writes a known matrix and records its arguments.
struct RotationCall {
  int count = 0;
  uint32_t angle_bits = 0, x = 0, y = 0, z = 0, sp = 0;
};
// The fake is called through a plain function pointer that receives memory and registers and
// nothing else, so its record has to be global. StretchTest::run() clears it before each call.
RotationCall g_rotation;
const float kFakeR[16] = {0.8f, 0.6f, 0.0f, 0.0f, -0.6f, 0.8f, 0.0f, 0.0f,
                          0.0f, 0.0f, 1.0f, 0.0f, 0.0f,  0.0f, 0.0f, 1.0f};
// Stands in for the game's rotation builder: a0 is the destination, a1 the angle as float bits, a2
// and a3 the first two axis components, and the third is on the stack. Writing a fixed matrix
// keeps the expected product independent of the real rotation.
void fake_rotation(uint8_t* rdram, quorl_context* ctx) {
  ++g_rotation.count;
  g_rotation.angle_bits = static_cast<uint32_t>(ctx->gpr[quorl::r_a1]);
  g_rotation.x = static_cast<uint32_t>(ctx->gpr[quorl::r_a2]);
  g_rotation.y = static_cast<uint32_t>(ctx->gpr[quorl::r_a3]);
  g_rotation.z = quorl::read_u32(rdram, ctx->gpr[quorl::r_sp] + 0x10);
  g_rotation.sp = static_cast<uint32_t>(ctx->gpr[quorl::r_sp]);
  for (int e = 0; e < 16; ++e) quorl::write_f32(rdram, ctx->gpr[quorl::r_a0] + 4 * e, kFakeR[e]);
}

struct G3 {
  float x, y, h;
};

// Compares buildStretchedModelMatrix with a host model of its steps. run() executes the game
// function with the rotation faked, and reference() computes the matrix with the same fixed
// rotation, so a mismatch comes from the stretching itself.
class StretchTest : public MathTest {
 protected:
  static constexpr uint32_t kP = 0x80310000, kA = 0x80310010, kB = 0x80310020, kM = 0x80310040;
  // A fixed stack pointer lets the tests check the depth of the frame and the memory above it.
  static constexpr uint32_t kSp = 0x801FFF00;

  // Writes the three points, replaces the rotation hook for the length of this call and returns
  // v0. P, A, B and the spin go in registers; w, l and the destination go on the stack. The record
  // of the fake stays readable afterwards.
  uint64_t run(G3 P, G3 A, G3 B, uint32_t spin, float w, float l) {
    write3(kP, P.x, P.y, P.h);
    write3(kA, A.x, A.y, A.h);
    write3(kB, B.x, B.y, B.h);
    g_rotation = {};
    game::HookOverride fake(game::rotationMatrixF, &fake_rotation);
    Call call(mem, kSp);
    call.args({kP, kA, kB, spin}).stack_arg(0, bits(w)).stack_arg(1, bits(l)).stack_arg(2, kM);
    call.run(game::buildStretchedModelMatrix);
    EXPECT_EQ(call.sp(), kSp);
    return call.v0();
  }

  static G3 normalize3(G3 v, bool* ok) {
    const float len = std::sqrt((v.x * v.x + v.h * v.h) + v.y * v.y);
    *ok = !(len > 0 ? 0.01f > len : 0.02f > -len);
    // A vector that is too short is returned as it came in, with ok false. The caller has to look
    // at ok, since the vector alone does not tell.
    if (!*ok) return v;
    return {v.x / len, v.y / len, v.h / len};
  }
  // The same steps as in the segment and plane test above, here returning a point, and again
  // without limiting t to the segment.
  static G3 intersect(const float pl[4], G3 a, G3 b) {
    const float sa = ((pl[2] * a.h + pl[0] * a.x) + pl[1] * a.y) + pl[3];
    const float sb = ((pl[2] * b.h + pl[0] * b.x) + pl[1] * b.y) + pl[3];
    const float t = sa / (sa - sb);
    return {t * (b.x - a.x) + a.x, (b.y - a.y) * t + a.y, (b.h - a.h) * t + a.h};
  }

  // The game's steps, on plain floats. Returns false where the function returns 0.
  bool reference(G3 P, G3 A, G3 B, uint32_t spin, float w, float l, float m[16], float Q[3]) {
    const G3 d{A.x - B.x, A.y - B.y, A.h - B.h};
    const float len = std::sqrt((d.x * d.x + d.h * d.h) + d.y * d.y);
    G3 u, C;
    // Both conditions are needed for the stretched form. With A equal to B the length is 0 and the
    // point form is used; a short segment, not longer than l * w, takes it too. The second
    // comparison is made in double.
    const bool segment = len > l * w && static_cast<double>(len) > 0.001;
    if (segment) {
      u = {d.x / len, d.y / len, d.h / len};
      // C is a point on the segment 1 / 2.1, or about 47.6 per cent, of the way from A to B. The
      // divisor comes from the constants and is not 2, so C is not the exact middle.
      C = {A.x - d.x / 2.1f, A.y - d.y / 2.1f, A.h - d.h / 2.1f};
    } else {
      u = {0, 0, 1.0f};
      C = A;
    }
    bool ok;
    const G3 pc{P.x - C.x, P.y - C.y, P.h - C.h};
    // Worked out separately because normalize3 gives back the unit vector and not the length. When
    // ok is false the length counts as 0, which fails the distance check.
    const float vlen = std::sqrt((pc.x * pc.x + pc.h * pc.h) + pc.y * pc.y);
    const G3 n = normalize3(pc, &ok);
    if (10.0f > (ok ? vlen : 0.0f)) return false;
    float s = w;
    if (segment) {
      // n points from C to the viewer P, so its negative is the viewing direction. Q lies 10 units
      // from P along it and is a point of the near plane.
      const float mx = -n.x, my = -n.y, mh = -n.h;
      const G3 q{P.x + 10.0f * mx, P.y + 10.0f * my, P.h + 10.0f * mh};
      Q[0] = q.x, Q[1] = q.y, Q[2] = q.h;
      const float near[4] = {mx, my, mh, -(((mh * q.h + mx * q.x) + my * q.y))};
      // Signed distance from the near plane, positive on the side away from the viewer.
      auto side = [&](G3 X) { return (mx * (X.x - q.x) + mh * (X.h - q.h)) + my * (X.y - q.y); };
      const float sa = side(A), sb = side(B), sc = side(C);
      // If C or both endpoints lie behind the near plane, the stretch is skipped: s stays w and C
      // stays where it was. The negated comparisons let a distance of exactly 0 count as in front.
      if (!(0 > sc) && !(0 > sa && 0 > sb)) {
        G3 a2 = A, b2 = B;
        bool ca = false, cb = false;
        if (0 > sa) {
          // At most one endpoint can be behind at this point, so one cut is enough. It is moved
          // along the segment to the near plane.
          a2 = intersect(near, a2, b2);
          ca = true;
        } else if (0 > sb) {
          b2 = intersect(near, a2, b2);
          cb = true;
        }
        // A plane through C facing the viewer. Endpoints that were not clipped are projected onto
        // it along the line from P; a clipped one keeps its place on the near plane.
        const float centre[4] = {n.x, n.y, n.h, -((n.x * C.x + n.h * C.h) + n.y * C.y)};
        if (!ca) a2 = intersect(centre, P, a2);
        if (!cb) b2 = intersect(centre, P, b2);
        const float ex = a2.x - b2.x, eh = a2.h - b2.h, ey = a2.y - b2.y;
        const float r = std::sqrt((ex * ex + eh * eh) + ey * ey) / l;
        // The stretch is never less than the width: when w is greater than r, both s and C are
        // left alone.
        if (!(w > r)) {
          s = r;
          // The new centre is the sum of the endpoints divided by 1.9, so it is not quite their
          // midpoint: x values of 50 and 50 give about 52.6.
          C = {(a2.x + b2.x) / 1.9f, (a2.y + b2.y) / 1.9f, (a2.h + b2.h) / 1.9f};
        }
      }
    }
    // The side axis, perpendicular to the segment direction u and to n. Near-parallel vectors give
    // a short product, which normalize3 hands back unscaled.
    const G3 S = normalize3({u.y * n.h - n.y * u.h, n.x * u.h - u.x * n.h, u.x * n.y - n.x * u.y}, &ok);
    // The rows are the side axis times w, the long axis times s, the facing axis times w, and the
    // centre, in matrix order with the height second. The second row alone carries the stretch.
    const float W[16] = {w * S.x, w * S.h, w * S.y, 0,
                         s * (S.y * n.h - S.h * n.y), s * (S.x * n.y - n.x * S.y), s * (n.x * S.h - S.x * n.h), 0,
                         w * n.x, w * n.h, w * n.y, 0,
                         C.x, C.h, C.y, 1.0f};
    // The spin matrix is the left factor, so the spin is applied before the scaling and placement
    // in W.
    ref_multiply(kFakeR, W, m);
    (void)spin;
    return true;
  }

  // Console memory around everything the function may touch, outside its own frame.
  std::vector<uint8_t> snapshot(uint32_t a, size_t n) { return mem.read_bytes(a, n); }
};

// C comes out at x = 1.14 and the viewer stands at x = 1, far nearer than 10. The function must
// return before it writes the matrix or the near-plane words and before it calls the rotation.
TEST_F(StretchTest, ViewerNearerThanTheNearDistanceBuildsNothing) {
  for (int e = 0; e < 16; ++e) mem.write_u32(kM + 4 * e, 0x11110000 + e);
  const auto guard = snapshot(0x8021C400, 0x200);
  EXPECT_EQ(run({1, 2, 3}, {4, 2, 3}, {-2, 2, 3}, 0x1000, 0.5f, 1.0f), 0u);
  for (int e = 0; e < 16; ++e) EXPECT_EQ(mem.read_u32(kM + 4 * e), 0x11110000u + e);
  EXPECT_EQ(snapshot(0x8021C400, 0x200), guard);
  EXPECT_EQ(g_rotation.count, 0);
}

TEST_F(StretchTest, PointBranchStandsUprightAtAWithUniformScale) {
  const G3 P{30.0f, -40.0f, 12.0f}, A{1.5f, 2.5f, 3.5f};
  const auto guard = snapshot(0x8021C400, 0x200);
  // Passing A for both ends makes the length 0 and forces the point form. The viewer is about 52
  // units away, so the distance check passes.
  EXPECT_EQ(run(P, A, A, 0x4321, 0.75f, 2.0f), 1u);
  float m[16], Q[3];
  ASSERT_TRUE(reference(P, A, A, 0x4321, 0.75f, 2.0f, m, Q));
  for (int e = 0; e < 16; ++e) expect_float(kM + 4 * e, m[e], "point branch m");
  EXPECT_EQ(snapshot(0x8021C400, 0x200), guard);  // no near-plane words
  // The spin: (spin & 0xFFFF) as float times the constant, about (0, 0, 1).
  EXPECT_EQ(g_rotation.count, 1);
  // 0x4321 is 17185, and times 9.58738e-5 that is about 1.648. The conversion to float comes
  // before the multiplication.
  EXPECT_EQ(g_rotation.angle_bits, bits(static_cast<float>(0x4321) * K(0x80072678)));
  EXPECT_EQ(g_rotation.x, 0u);
  EXPECT_EQ(g_rotation.y, 0u);
  EXPECT_EQ(g_rotation.z, bits(1.0f));
  EXPECT_EQ(g_rotation.sp, kSp - 424);  // called from inside the 424-byte frame
}

TEST_F(StretchTest, NearClipWritesOnlyTheMatrixAndTheSixWords) {
  // The viewer looks along +x; B lies behind the near plane (x < viewer + 10), A and C in front.
  const struct {
    // The last two cases differ in the comparison of w with r. Seen from the origin, the third
    // segment is almost end-on, so r stays below w = 2. The fourth lies across the view, about 20
    // units long, and with l = 2 its r is near 10, far above w = 0.5.
    const char* what;
    G3 P, A, B;
    float w, l;
  } cases[] = {
      {"B clipped, A projected", {0, 0.5f, 1}, {40, 3, 2}, {5, -2, 0.5f}, 0.1f, 1.5f},
      {"A clipped, B projected", {0, 0.5f, 1}, {5, -2, 0.5f}, {40, 3, 2}, 0.1f, 1.5f},
      {"both in front, stretch w", {0, 0, 0}, {60, 0.1f, 0}, {50, -0.1f, 0.05f}, 2.0f, 1.0f},
      {"across the view, stretch r", {0, 0, 0}, {50, 10, 1}, {50, -10, 0}, 0.5f, 2.0f},
  };
  for (const auto& c : cases) {
    for (int e = 0; e < 16; ++e) mem.write_u32(kM + 4 * e, 0x22220000 + e);
    // Guard words around the six words and everything above the caller's stack.
    const uint32_t region = 0x8021C480, region_size = 0xC0;
    // Each guard word holds the low half of its own address, so a word copied from elsewhere in
    // the region is noticed as well as an overwritten one.
    for (uint32_t a = region; a < region + region_size; a += 4) mem.write_u32(a, 0x5A5A0000 | (a & 0xFFFF));
    // Starts at 0x20 above sp, beyond the three stack arguments that run() writes for the call.
    const auto stack_above = snapshot(kSp + 0x20, 0x100);
    EXPECT_EQ(run(c.P, c.A, c.B, 0x0100, c.w, c.l), 1u) << c.what;
    float m[16], Q[3];
    ASSERT_TRUE(reference(c.P, c.A, c.B, 0x0100, c.w, c.l, m, Q)) << c.what;
    for (int e = 0; e < 16; ++e) expect_float(kM + 4 * e, m[e], c.what);
    EXPECT_EQ(mem.read_u32(kM + 64), 0u) << c.what;
    // Two points of three words each: Q at 0x8021C4C0 and the viewer P at 0x8021C4F0. The words
    // between and around them must keep their guards.
    const uint32_t six[6] = {0x8021C4C0, 0x8021C4C4, 0x8021C4C8, 0x8021C4F0, 0x8021C4F4, 0x8021C4F8};
    const float six_values[6] = {Q[0], Q[1], Q[2], c.P.x, c.P.y, c.P.h};
    for (uint32_t a = region; a < region + region_size; a += 4) {
      int k = -1;
      for (int i = 0; i < 6; ++i) {
        if (six[i] == a) k = i;
      }
      if (k >= 0) {
        expect_float(a, six_values[k], c.what);
      } else {
        EXPECT_EQ(mem.read_u32(a), 0x5A5A0000u | (a & 0xFFFF)) << c.what << std::hex << " 0x" << a;
      }
    }
    EXPECT_EQ(snapshot(kSp + 0x20, 0x100), stack_above) << c.what;
  }
  // The endpoints themselves are not changed.
  expect_float(kA, 50.0f, "A.x kept");
  // These values are those of the last case in the table, so the two checks have to change if
  // another case is put after it.
  expect_float(kB + 4, -10.0f, "B.y kept");
}

// ---- the function table ------------------------------------------------------------------------

TEST(GameMathTable, GetFunctionFindsEveryMathFunctionAtItsAddress) {
  // Pairs each function with the address at which the game's code calls it. The name serves the
  // failure message and takes no part in the lookup.
  const struct {
    const char* name;
    uint32_t vram;
    quorl_func* func;
  } functions[] = {
      {"sinAngle16", 0x8009D4B0, game::sinAngle16},
      {"cosAngle16", 0x8009D510, game::cosAngle16},
      {"asinAngle16", 0x8009D578, game::asinAngle16},
      {"acosAngle16", 0x8009D5B4, game::acosAngle16},
      {"angleDiff16", 0x8009D6DC, game::angleDiff16},
      {"rotateAngle16", 0x8009D6F8, game::rotateAngle16},
      {"angleInArc", 0x8009D72C, game::angleInArc},
      {"turnAngleTowards", 0x8009D75C, game::turnAngleTowards},
      {"angleDistance16", 0x8009D81C, game::angleDistance16},
      {"angleDelta16", 0x8009D850, game::angleDelta16},
      {"randFloat", 0x8009D8A0, game::randFloat},
      {"randInt", 0x8009D914, game::randInt},
      {"randTriangular", 0x8009D960, game::randTriangular},
      {"seedRandom", 0x8009DA34, game::seedRandom},
      {"subtractVec2", 0x8009DA44, game::subtractVec2},
      {"unitVec2FromAngle", 0x8009DA68, game::unitVec2FromAngle},
      {"vec2FromAngle", 0x8009DAB0, game::vec2FromAngle},
      {"scaleVec2", 0x8009DB0C, game::scaleVec2},
      {"setVec2ApproxLength", 0x8009DB2C, game::setVec2ApproxLength},
      {"approxHeading", 0x8009DDF0, game::approxHeading},
      {"vec2AngleExact", 0x8009DFAC, game::vec2AngleExact},
      {"addVec2", 0x8009E044, game::addVec2},
      {"moveTowardsPoint2D", 0x8009E068, game::moveTowardsPoint2D},
      {"normalizeVec2", 0x8009E948, game::normalizeVec2},
      {"headingBetweenPoints", 0x8009E9C8, game::headingBetweenPoints},
      {"approxDistance3D", 0x8009EA70, game::approxDistance3D},
      {"intersectSegmentPlane", 0x8009EB68, game::intersectSegmentPlane},
      {"normalizeVec3", 0x8009EC0C, game::normalizeVec3},
      {"setIdentityMatrix", 0x8009EEE0, game::setIdentityMatrix},
      {"setMatrixTranslation", 0x8009EF30, game::setMatrixTranslation},
      {"setMatrixYawTranslationXZ", 0x8009EF4C, game::setMatrixYawTranslationXZ},
      {"setMatrixYawAndTranslation", 0x8009EFD4, game::setMatrixYawAndTranslation},
      {"setMatrixYawSinCosAndTranslation", 0x8009F064, game::setMatrixYawSinCosAndTranslation},
      {"setMatrixEulerRotation", 0x8009F090, game::setMatrixEulerRotation},
      {"transformDirection", 0x8009F1F4, game::transformDirection},
      {"transformPoint", 0x8009F288, game::transformPoint},
      {"projectPoint", 0x8009F334, game::projectPoint},
      {"copyMatrixScaled", 0x8009F444, game::copyMatrixScaled},
      {"multiplyMatrices", 0x8009F4B4, game::multiplyMatrices},
      {"multiplyMatrices3", 0x8009F538, game::multiplyMatrices3},
      {"buildViewFromObjectMatrix", 0x8009F5AC, game::buildViewFromObjectMatrix},
      {"transposeMatrix3", 0x8009F768, game::transposeMatrix3},
      {"transposeMatrix3NegateTranslation", 0x8009F7B4, game::transposeMatrix3NegateTranslation},
      {"scaleMatrix", 0x8009F824, game::scaleMatrix},
      {"rotateMatrixZ", 0x8009F8A0, game::rotateMatrixZ},
      {"rotateMatrixY", 0x8009FA04, game::rotateMatrixY},
      {"rotateMatrixX", 0x8009FB68, game::rotateMatrixX},
      {"buildObjectMatrix", 0x8009FCCC, game::buildObjectMatrix},
      {"rotateVec2", 0x8009FF1C, game::rotateVec2},
      {"buildStretchedModelMatrix", 0x8009FFB8, game::buildStretchedModelMatrix},
  };
  // The order matters: the code is registered, the section tables are set up, and then the code
  // range is loaded. The lookups by address below follow the loading, since they ask for functions
  // within that range.
  game::register_game_code();
  init_code_sections();
  load_code_sections(game::kCodeRom, game::kCodeVram, game::kCodeSize);
  for (const auto& f : functions) EXPECT_EQ(get_function(f.vram), f.func) << f.name;
}

}  // namespace math_test
}  // namespace
