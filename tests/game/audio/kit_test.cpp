// The console kit's block copy and clear and its matrix conversion, and returnOne, each on its
// own and under the landed callers that use them: the graphics start-up and the frame set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "game/audio/contract.h"
#include "game/audio/kit/matrix.h"
#include "game/graphics/graphics.h"
#include "game/units/contract.h"
#include "tests/support/game_world.h"

namespace {
namespace kit_test {

using namespace gametest;
namespace audio = game::audio;
namespace gfx = game::gfx;

// Runs the console routines on byte patterns and matrices in console memory and compares what they
// leave there. The earlier tests call a routine directly through run; the last two reach the
// routines through graphicsInit and the frame set-up builder. Block results are compared over a
// range wider than the one to be written, so a stray write shows as well as a missing one. The
// tests that run graphicsInit fake the ROM read first.
constexpr uint32_t kBase = 0x80300000;

class Kit : public GameTest {
 protected:
  // Console bytes kBase .. kBase + n, each a different value.
  std::vector<uint8_t> fill(uint32_t n) {
    std::vector<uint8_t> bytes(n);
    // The factor 7 is odd, so values repeat only after 256 bytes, and the tests fill at most 200.
    // Byte 37 is 260, cut to 4.
    for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    mem.write_bytes(kBase, bytes);
    return bytes;
  }
};

TEST_F(Kit, BlockCopyMovesOverlappingRangesAsThroughABuffer) {
  struct Case {
    uint32_t from, to, count;
  };
  // Byte by byte (short or differently aligned) and by words (same alignment), both directions.
  const Case cases[] = {{0, 3, 10}, {3, 0, 10},  {0, 8, 40},  {8, 0, 40},   {1, 5, 37},
                        {5, 1, 37}, {2, 3, 50},  {3, 2, 50},  {0, 100, 64}, {6, 6, 20}};
  for (const Case& k : cases) {
    std::vector<uint8_t> expected = fill(200);
    // The source bytes are taken out before expected changes, which gives the result of a copy
    // through a buffer. For 0 to 3 with 10 bytes, bytes 3 to 9 are both read and written.
    const std::vector<uint8_t> source(expected.begin() + k.from, expected.begin() + k.from + k.count);
    std::copy(source.begin(), source.end(), expected.begin() + k.to);
    // The source address comes first and the destination second, the reverse of memcpy; the
    // destination is returned, even for a count of 0.
    EXPECT_EQ(run(audio::kBlockCopy, {kBase + k.from, kBase + k.to, k.count}), kBase + k.to);
    EXPECT_EQ(mem.read_bytes(kBase, 200), expected) << k.from << " -> " << k.to << ", " << k.count;
  }
  const std::vector<uint8_t> before = fill(32);
  EXPECT_EQ(run(audio::kBlockCopy, {kBase, kBase + 5, 0}), kBase + 5);
  EXPECT_EQ(mem.read_bytes(kBase, 32), before);
}

TEST_F(Kit, BlockZeroClearsExactlyItsBytes) {
  struct Case {
    uint32_t at, count;
  };
  const Case cases[] = {{1, 5}, {2, 100}, {0, 12}, {3, 11}, {0, 0}};
  for (const Case& k : cases) {
    std::vector<uint8_t> expected = fill(160);
    std::fill(expected.begin() + k.at, expected.begin() + k.at + k.count, 0);
    run(audio::kBlockZero, {kBase + k.at, k.count});
    EXPECT_EQ(mem.read_bytes(kBase, 160), expected) << k.count << " at +" << k.at;
  }
  const std::vector<uint8_t> before = fill(16);
  // The count arrives as 0xFFFFFFFC and must clear nothing. Taken as unsigned it would run over
  // nearly the whole address space.
  run(audio::kBlockZero, {kBase, static_cast<uint32_t>(-4)});
  EXPECT_EQ(mem.read_bytes(kBase, 16), before);
}

TEST_F(Kit, MatrixFloatToFixedSplitsEachElementIntoItsHalves) {
  struct Case {
    float value;
    uint16_t integer, fraction;
  };
  // The halves form a 16.16 number: -1.5 * 65536 is -98304, or 0xFFFE8000, so the integer half is
  // 0xFFFE. Values too large on either side and NaN give 0x80000000.
  const Case cases[] = {{1.5f, 1, 0x8000},          {-1.5f, 0xFFFE, 0x8000},  {-0.25f, 0xFFFF, 0xC000},
                        {40000.0f, 0x8000, 0x0000}, {-40000.0f, 0x8000, 0},   {1.0f / 65536, 0, 1},
                        {std::numeric_limits<float>::quiet_NaN(), 0x8000, 0}, {0.0f, 0, 0}};
  const uint32_t mf = scratch(64), fixed = scratch(64);
  for (uint32_t e = 0; e < 8; ++e) mem.write_f32(mf + 4 * e, cases[e].value);
  // The cases repeat in reverse, so element 8 holds case 7 and element 15 holds case 0.
  for (uint32_t e = 8; e < 16; ++e) mem.write_f32(mf + 4 * e, cases[15 - e].value);
  run(audio::kMatrixFloatToFixed, {mf, fixed});
  for (uint32_t e = 0; e < 16; ++e) {
    const Case& k = cases[e < 8 ? e : 15 - e];
    EXPECT_EQ(mem.read_u16(fixed + 2 * e), k.integer) << "element " << e << " = " << k.value;
    EXPECT_EQ(mem.read_u16(fixed + 32 + 2 * e), k.fraction) << "element " << e << " = " << k.value;
  }
}

void expect_fixed_identity(const testsupport::ConsoleMemory& mem, uint32_t fixed) {
  for (uint32_t e = 0; e < 16; ++e) {
    EXPECT_EQ(mem.read_u16(fixed + 2 * e), e % 5 == 0 ? 1 : 0) << std::hex << fixed << " element " << e;
    EXPECT_EQ(mem.read_u16(fixed + 32 + 2 * e), 0) << std::hex << fixed << " element " << e;
  }
}

TEST_F(Kit, IdentityMatrixConvertsAFloatIdentityFromItsOwnFrame) {
  const uint32_t fixed = scratch(64);
  // Most of an identity is zero, so memory that was already clear could hide an element the
  // routine never wrote.
  for (uint32_t e = 0; e < 32; ++e) mem.write_u16(fixed + 2 * e, 0x5555);
  // Spies: both steps go through the function map and still do their work.
  Recorder& identity = fake(audio::kIdentityMatrixF).does(game::kit::identityMatrixF);
  Recorder& convert = fake(audio::kMatrixFloatToFixed).does(game::kit::matrixFloatToFixed);
  run(audio::kIdentityMatrix, {fixed});
  expect_fixed_identity(mem, fixed);
  ASSERT_EQ(convert.count(), 1u);
  const uint32_t matrix = convert.last().a[0];
  EXPECT_EQ(identity.last().a[0], matrix);
  EXPECT_EQ(convert.last().a[1], fixed);
  // The float matrix must lie between the stack pointer at the call and the top of the stack, that
  // is, in a live stack frame.
  EXPECT_LT(matrix, kStackTop);
  EXPECT_GE(matrix, identity.last().sp);
  EXPECT_EQ(mem.read_f32(matrix + 4 * 15), 1.0f);
}

// The real routines under their landed callers.
TEST_F(Kit, GraphicsStartUpClearsTheFramebuffersAndWritesFixedIdentities) {
  fake(gfx::kRomDmaRead, "romDmaRead");
  constexpr uint32_t kBytes = 3 * gfx::kFramebufferBytes;
  ASSERT_EQ(kBytes, 460800u);
  for (uint32_t a = gfx::kFramebuffers - 16; a < gfx::kFramebuffers + kBytes + 16; a += 4) mem.write_u32(a, 0xABABABAB);
  run(0x80079CB8);  // graphicsInit
  EXPECT_EQ(mem.read_u32(gfx::kFramebuffers - 4), 0xABABABABu);
  EXPECT_EQ(mem.read_u32(gfx::kFramebuffers + kBytes), 0xABABABABu);
  uint32_t left = 0;
  // The OR of all words is zero only if each word is zero, which replaces 115200 separate checks.
  for (uint32_t a = gfx::kFramebuffers; a < gfx::kFramebuffers + kBytes; a += 4) left |= mem.read_u32(a);
  EXPECT_EQ(left, 0u);
  for (uint32_t set = 0; set < 2; ++set) expect_fixed_identity(mem, gfx::kMatrixAreas + gfx::kMatrixAreaBytes * set);
}

TEST_F(Kit, FrameSetUpTakesItsFogDecisionFromReturnOne) {
  fake(gfx::kRomDmaRead, "romDmaRead");
  run(0x80079CB8);  // graphicsInit
  const uint32_t set = gfx::kFrameGfx + gfx::frame_gfx::kListSets;
  auto fog_commands = [&] {
    const uint32_t end = run(0x8007A250, {set, gfx::kSetupLists});  // buildFrameSetupList
    int fog = 0;
    // Commands are 8 bytes long and the first word identifies the one counted. Each call rebuilds
    // the list at the same address.
    for (uint32_t c = gfx::kSetupLists; c < end; c += 8) fog += mem.read_u32(c) == 0xD9FFFFFF;
    return fog;
  };
  EXPECT_EQ(fog_commands(), 1);
  fake(game::units::kReturnOne).returns(0);
  EXPECT_EQ(fog_commands(), 0);
}

}  // namespace kit_test
}  // namespace
