// The console kit's math: the signed 64-bit compare and conversion to float and the unsigned
// 64-bit division with remainder.
//
// The constants the routines read are cartridge data; the fixture writes customary values.
#include <gtest/gtest.h>

#include <cstring>

#include "game/audio/contract.h"
#include "game/audio/kit/arith64.h"
#include "tests/support/game_world.h"
#include "tests/support/synthetic_game.h"

namespace {

using namespace gametest;
namespace audio = game::audio;
namespace kit = game::kit;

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
  const Case cases[] = {{~uint64_t{0}, 10, 1844674407370955161, 5},
                        {~uint64_t{0}, uint64_t{1} << 32, 0xFFFFFFFF, 0xFFFFFFFF},
                        {0x123456789ABCDEF0, 0x123456789ABCDEF1, 0, 0x123456789ABCDEF0},
                        {0xFEDCBA9876543210, 0x89ABCDEF, 0x1D9EAD7D0, 0x7D5326E0}};
  const uint32_t remainder = scratch(8);
  for (const Case& c : cases) {
    const testsupport::Call k = call(kit::kDivideU64WithRemainder, {.a = {hi(c.n), lo(c.n), hi(c.d), lo(c.d)}, .stack = {remainder}});
    EXPECT_EQ(static_cast<uint32_t>(k.v0()), hi(c.q)) << std::hex << c.n << " / " << c.d;
    EXPECT_EQ(static_cast<uint32_t>(k.v1()), lo(c.q)) << std::hex << c.n << " / " << c.d;
    EXPECT_EQ(mem.read_u64(remainder), c.r) << std::hex << c.n << " / " << c.d;
  }
  // No remainder address: nothing is stored.
  const std::vector<uint8_t> before = mem.read_bytes(kScratch, 64);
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

}  // namespace
