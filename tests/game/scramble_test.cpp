// Progress-code (50-bit) and entry-code (64-bit) scrambles over a synthetic tap table.
#include <gtest/gtest.h>

#include <random>

#include "game/system/scramble.h"
#include "tests/support/call.h"
#include "tests/support/console_memory.h"

namespace {
namespace scramble_test {

using testsupport::Call;
constexpr uint32_t kTable = scramble::kTapTableAddr;
constexpr uint32_t kGroupAddr = 0x80300000;  // a lone group for the step routines
constexpr uint64_t kBelow50 = (uint64_t{1} << 50) - 1;

class Scramble : public testsupport::ConsoleMemoryTest {
 protected:
  // Five groups whose taps never name bit 0 in either width (byte & 63 and byte % 50 are both
  // non-zero); their sixth bytes give rounds of 66, 4, 256, 21 and 2 steps.
  void SetUp() override {
    mem.write_bytes(kTable, {
        1, 13, 63, 32, 49, 65,
        5, 17, 33, 41, 44, 3,
        62, 2, 31, 48, 9, 255,
        27, 36, 11, 45, 30, 20,
        39, 4, 60, 47, 21, 1,
    });
  }

  uint64_t run64(quorl_func* f, uint64_t v) {
    Call call(mem);
    call.arg64(0, v).run(f);
    EXPECT_EQ(call.sp(), 0x801FFF00u);
    return (call.v0() << 32) | (call.v1() & 0xFFFFFFFFu);
  }
  uint64_t step(quorl_func* f, uint64_t v, uint32_t group) {
    Call call(mem);
    call.arg64(0, v).arg(2, group).run(f);
    return (call.v0() << 32) | (call.v1() & 0xFFFFFFFFu);
  }
};

std::vector<uint64_t> values(int width) {
  const uint64_t all = width == 64 ? ~uint64_t{0} : kBelow50;
  std::vector<uint64_t> v = {0, all, 1, all - 1};
  for (int b = 0; b < width; b++) v.push_back(uint64_t{1} << b);
  std::mt19937_64 rng(width);
  for (int k = 0; k < 40; k++) v.push_back(rng() & all);
  return v;
}

TEST_F(Scramble, EntryCodeScrambleIsUndoneByTheUnscramble) {
  for (uint64_t v : values(64)) {
    const uint64_t s = run64(scrambleEntryCode, v);
    EXPECT_EQ(run64(unscrambleEntryCode, s), v) << std::hex << v;
    EXPECT_EQ(run64(scrambleEntryCode, run64(unscrambleEntryCode, v)), v) << std::hex << v;
  }
  EXPECT_NE(run64(scrambleEntryCode, 1), 1u);
}

TEST_F(Scramble, ProgressCodeUnscrambleUndoesTheScrambleAndStaysBelow50Bits) {
  for (uint64_t v : values(50)) {
    const uint64_t s = run64(scrambleProgressCode, v);
    EXPECT_LE(s, kBelow50) << std::hex << v;
    const uint64_t back = run64(unscrambleProgressCode, s);
    EXPECT_LE(back, kBelow50) << std::hex << v;
    EXPECT_EQ(back, v) << std::hex << v;
  }
}

// One step by hand: rotate left, then the parity of the six taps (bits 1..6) goes into bit 0.
TEST_F(Scramble, StepsRotateAndXorTheParityIntoBitZero) {
  mem.write_bytes(kGroupAddr, {1, 2, 3, 4, 5, 6});
  struct Case {
    quorl_func* f;
    uint64_t in, out;
  };
  const Case cases[] = {
      {codeStep64Forward, 1, 0x3},                       // 0b10, tap 1 set: parity 1
      {codeStep64Forward, uint64_t{1} << 63, 1},         // bit 63 comes round to bit 0
      {codeStep64Forward, 0x3, 0x6},                     // bits 1 and 2: parity 0
      {codeStep64Forward, 0x20, 0x41},                   // the sixth tap counts too
      {codeStep64Backward, 0x41, 0x20},
      {codeStep50Forward, 0x20, 0x41},
      {codeStep64Backward, 0x3, 1},                      // undoes the first
      {codeStep64Backward, 1, uint64_t{1} << 63},        // no tap set, bit 0 goes round
      {codeStep50Forward, 1, 0x3},
      {codeStep50Forward, uint64_t{1} << 49, 1},         // bit 49 comes round to bit 0
      {codeStep50Forward, uint64_t{1} << 31, uint64_t{1} << 32},  // across the words
      {codeStep50Backward, 1, uint64_t{1} << 49},
      {codeStep50Backward, uint64_t{1} << 32, uint64_t{1} << 31},
  };
  for (const Case& c : cases) EXPECT_EQ(step(c.f, c.in, kGroupAddr), c.out) << std::hex << c.in;

  // Taps are the low six bits (64) or the byte modulo 50 (50): 65 names bit 1 of 64 bits, 51
  // bit 1 of 50 bits, and 0x7F bit 63 or bit 27.
  mem.write_bytes(kGroupAddr, {65, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F});
  EXPECT_EQ(step(codeStep64Forward, 1, kGroupAddr), 0x3u);
  mem.write_bytes(kGroupAddr, {51, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F});
  EXPECT_EQ(step(codeStep50Forward, 1, kGroupAddr), 0x3u);
  EXPECT_EQ(step(codeStep50Forward, uint64_t{1} << 26, kGroupAddr), (uint64_t{1} << 27) | 1);
}

// The round routines are the step routines repeated: group g's sixth byte + 1 steps each.
TEST_F(Scramble, RoundsRepeatTheStepsOfEachGroup) {
  std::mt19937_64 rng(7);
  for (int k = 0; k < 8; k++) {
    const uint64_t v64 = rng(), v50 = rng() & kBelow50;
    uint64_t a = v64, b = v50;
    for (uint32_t g = 0; g < scramble::kGroupCount; g++) {
      const uint32_t group = kTable + 6 * g;
      const uint32_t steps = mem.read_u8(group + 5) + scramble::kStepOffset;
      for (uint32_t n = 0; n < steps; n++) {
        a = step(codeStep64Forward, a, group);
        b = step(codeStep50Forward, b, group);
      }
    }
    EXPECT_EQ(run64(unscrambleEntryCode, v64), a);
    EXPECT_EQ(run64(scrambleProgressCode, v50), b);
  }
}

}  // namespace scramble_test
}  // namespace
