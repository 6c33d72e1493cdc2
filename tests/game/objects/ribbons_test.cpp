// The ribbon builders and the rippled model copy against the real FramePool, math library, block
// copy and model queue, with a recording fake of the views' frustum test: the command and vertex
// words of the blocks (written out by hand), the strips' alphas and the rows' colours, the ring of
// matrices, the instances queued per view, the refusals, and a copy that stays inside its block.
#include "game/objects/ribbons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/console_call.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "runtime/float_convert.h"
#include "tests/game/objects/ribbon_world.h"
#include "tests/support/synthetic_game.h"

namespace {
namespace ribbons_test {

using namespace gametest;
using namespace ribbontest;
namespace obj = game::objects;

constexpr uint32_t kLerpColourBytes = 0x800F3B80, kAlphaRampStep = 0x800F3CC4, kApplyVertexWave = 0x800F17B0;
constexpr uint32_t kSwept = 0x800F3F78;

// The pool is counted in units of 8 bytes, the size of one command; a vertex takes two. unit(6) is
// therefore kBank + 48.
uint32_t unit(uint32_t n) { return kBank + 8 * n; }
// Red lands in the top byte, as the console's byte order reads it: colour(10, 21, 30, 40) is
// 0x0A151E28.
uint32_t colour(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return static_cast<uint32_t>(r) << 24 | static_cast<uint32_t>(g) << 16 | static_cast<uint32_t>(b) << 8 | a;
}
// The four words of a vertex the writers produce: s and t keep the bank's pattern.
std::vector<uint32_t> vertex(int16_t x, int16_t y, int16_t z, uint32_t rgba) {
  // The casts through uint16_t stop a negative coordinate from spreading its sign bits over the
  // other half of the word: x -98 and y -46 pack to 0xFF9EFFD2.
  return {static_cast<uint32_t>(static_cast<uint16_t>(x)) << 16 | static_cast<uint16_t>(y),
          static_cast<uint32_t>(static_cast<uint16_t>(z)) << 16, kPattern, rgba};
}

// Fixture with a prepared one-view frame, the two end colours of a ribbon and a fake frustum test.
// A test sets the bytes of `end` and, where it matters, the fake's mask before it calls a builder,
// then reads the block from the pool bank and the instances from the queue.
class Ribbons : public GameTest {
 protected:
  void SetUp() override {
    fake_unbuilt();
    math_constants(*this);
    prepare_frame(*this);
    start = scratch(4);
    end = scratch(4);
    bytes(start, {10, 21, 30, 40});
    // View 0 sees the ribbon unless a test changes the mask. The eight floats behind the first
    // argument are copied while the call runs, and the clear leaves only the latest call's
    // corners.
    view_mask = &fake(game::scene::kQuadViewMask).returns(1).does([this](uint8_t*, quorl_context* ctx) {
      corners.clear();
      for (uint32_t k = 0; k < 8; ++k) corners.push_back(mem.read_f32(quorl::arg_u32(ctx, quorl::r_a0) + 4 * k));
    });
  }

  // Returns the address of consecutive 64-byte matrices, one per translation, which the builder
  // indexes as a ring.
  uint32_t matrices(const std::vector<Point>& translations) {
    const uint32_t m = scratch(64 * static_cast<uint32_t>(translations.size()));
    place_translations(*this, m, translations);
    return m;
  }
  // The first four arguments go in registers and the rest on the stack. Row r uses matrix (offset
  // + r) % count, so only the matrices that the rows reach need to exist, even when count is
  // larger.
  void world(uint32_t shape, int32_t rows, uint32_t m, int32_t offset, int32_t count, uint32_t zone = 0) {
    run(obj::kBuildWorldDisplayList, {shape, static_cast<uint32_t>(rows), m, start},
        {end, static_cast<uint32_t>(offset), static_cast<uint32_t>(count), zone});
  }
  std::vector<uint32_t> words_at(uint32_t a, uint32_t n) const {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < n; ++i) out.push_back(mem.read_u32(a + 4 * i));
    return out;
  }
  // In units of 8 bytes, not in bytes.
  uint32_t pool_used() const { return mem.read_u16(gfx::kPoolUsed); }

  // Addresses of four colour bytes each, red to alpha: the first row takes `start`, the last row
  // `end`, and rows between them are interpolated.
  uint32_t start = 0, end = 0;
  Recorder* view_mask = nullptr;
  // Four pairs of ground coordinates, x then y, going around the rectangle from its minimum
  // corner.
  std::vector<float> corners;
};

TEST_F(Ribbons, TwoRowsMakeOneStripQueuedInEveryViewThatSeesItsBounds) {
  set_counts({.humans = 2, .views = 2, .players = 2});
  view_mask->returns(0b111);  // bit 2 names a view the frame does not have
  bytes(end, {250, 0, 31, 128});
  // Coordinates are truncated towards zero after the transform. Point 0 on matrix 0 gives x 101.5,
  // height 203.9 and y 297.3, stored as 101, 203 and 297; point 1 on matrix 1 gives -104.2, -49.6
  // and -4.5, stored as -104, -49 and -4.
  const uint32_t shape = place_shape(*this, {{1.5f, -2.7f, 3.9f}, {-4.2f, 5.5f, 0.4f}}, {{0, 1}});
  world(shape, 2, matrices({{100, 300, 200}, {-100, -10, -50}}), 0, 16, 0x305);

  // Six commands (two loads, one alpha, two triangles, one end) and four vertices of two units
  // each.
  EXPECT_EQ(pool_used(), 14u);
  // The only strip is also the last, so its alpha is 255 * 128 / 255 = 0x80. The second load fills
  // slots 2..3 behind the first row, and the triangle commands hold slot numbers doubled.
  EXPECT_EQ(words_at(kBank, 12), (std::vector<uint32_t>{0x01002004, unit(6), 0x01002008, unit(10), 0xFA000000,
                                                        0xFFFFFF80, 0x05000204, 0, 0x05040602, 0, 0xDF000000, 0}));
  std::vector<uint32_t> rows;
  for (const auto& v :
       {vertex(101, 203, 297, colour(10, 21, 30, 40)), vertex(95, 200, 305, colour(10, 21, 30, 40)),
        vertex(-98, -46, -12, colour(250, 0, 31, 128)), vertex(-104, -49, -4, colour(250, 0, 31, 128))}) {
    rows.insert(rows.end(), v.begin(), v.end());
  }
  EXPECT_EQ(words_at(unit(6), 16), rows);
  EXPECT_EQ(mem.read_u32(unit(14)), kPattern) << "written past the block";

  // The frustum test gets the bounds' corners and the zone's low byte.
  EXPECT_EQ(corners, (std::vector<float>{-104, -12, 101, -12, 101, 305, -104, 305}));
  EXPECT_EQ(view_mask->last().a[1], 5u);
  // One instance per view of the frame; the template is converted once for both.
  EXPECT_EQ(ribbon_queue(*this), (std::vector<Queued>{{kBank, obj::kRibbonMaterial, 0, gfx::kMatrixAreas, 0},
                                                      {kBank, obj::kRibbonMaterial, 0, gfx::kMatrixAreas, 1}}));
  EXPECT_EQ(mem.read_u32(gfx::kFrameGfx + gfx::frame_gfx::kMatrixCursor), gfx::kMatrixAreas + 64);
}

// With more than two rows, each further row replaces the older half of the vertex slots, so a
// strip always joins the newest row to the one before it.
TEST_F(Ribbons, LaterRowsAlternateSlotHalvesWithTheirOwnAlphaAndRampColour) {
  bytes(end, {250, 0, 31, 200});
  const uint32_t shape = place_shape(*this, {{0, 0, 0}, {8, 0, 0}}, {{0, 1}});
  world(shape, 3, matrices({{0, 0, 0}, {0, 10, 0}, {0, 20, 0}}), 0, 16);

  // Strip alphas 127 * 200 / 255 and 200; the third row loads into slots 0..1 again.
  EXPECT_EQ(pool_used(), 22u);
  EXPECT_EQ(words_at(kBank, 20),
            (std::vector<uint32_t>{0x01002004, unit(10),   0x01002008, unit(14),   0xFA000000, 0xFFFFFF63, 0x05000204,
                                   0,          0x05040602, 0,          0x01002004, unit(18),   0xFA000000, 0xFFFFFFC8,
                                   0x05000204, 0,          0x05040602, 0,          0xDF000000, 0}));
  // Row 1's colour: A + (B - A) / 2 per byte, truncated towards zero (21 - 10 for green).
  EXPECT_EQ(mem.read_u32(unit(14) + 12), colour(130, 11, 30, 120));
  EXPECT_EQ(mem.read_u32(unit(18) + 12), colour(250, 0, 31, 200));
}

// The wrap is at count, not at the number of matrices in memory: four rows from offset 5 with
// count 8 use 5, 6, 7 and then 0, although sixteen matrices exist.
TEST_F(Ribbons, RowsTakeTheirMatricesAroundTheRingFromTheOffset) {
  const uint32_t shape = place_shape(*this, {{0, 0, 0}}, {});
  std::vector<Point> ring;
  // The x translation is 100 times the index, so a vertex's x tells which matrix its row used.
  for (int m = 0; m < 16; ++m) ring.push_back({static_cast<float>(100 * m), 0, 0});
  const uint32_t m = matrices(ring);
  struct Case {
    int32_t rows, offset, count;
    std::vector<int16_t> used;
  };
  for (const Case& c : {Case{4, 5, 8, {5, 6, 7, 0}}, Case{3, 0, 16, {0, 1, 2}}, Case{2, 15, 16, {15, 0}}}) {
    // Empties the pool again, so that each case's block starts at unit 0.
    prepare_frame(*this);
    world(shape, c.rows, m, c.offset, c.count);
    // Without edges a strip is just its alpha command, so the vertices follow rows loads, rows - 1
    // alphas and one end: unit 8 for four rows.
    const uint32_t vertices = unit(static_cast<uint32_t>(c.rows + (c.rows - 1) + 1));
    for (size_t i = 0; i < c.used.size(); ++i) {
      EXPECT_EQ(s16(mem, vertices + 16 * static_cast<uint32_t>(i)), 100 * c.used[i]) << "row " << i;
    }
  }
}

// The vertices have to be written before the bounds are known, so the block is allocated before
// the views are asked. A ribbon that nobody sees therefore still costs its pool units.
TEST_F(Ribbons, RibbonGoesOnlyToTheViewsThatSeeIt) {
  const uint32_t shape = place_shape(*this, {{0, 0, 0}, {8, 0, 0}}, {{0, 1}});
  const uint32_t m = matrices({{0, 0, 0}, {0, 10, 0}});
  // No view: the block stays taken, its commands unwritten.
  view_mask->returns(0);
  world(shape, 2, m, 0, 16);
  EXPECT_EQ(pool_used(), 14u);
  EXPECT_EQ(words_at(kBank, 12), std::vector<uint32_t>(12, kPattern)) << "commands written";
  EXPECT_TRUE(ribbon_queue(*this).empty());
  // The second of two views.
  set_counts({.humans = 2, .views = 2, .players = 2});
  view_mask->returns(0b10);
  world(shape, 2, m, 0, 16);
  // The block starts at unit 14, behind the unseen ribbon's. Its matrix is the first of the area,
  // which shows that the unseen ribbon converted none.
  EXPECT_EQ(ribbon_queue(*this), (std::vector<Queued>{{unit(14), obj::kRibbonMaterial, 0, gfx::kMatrixAreas, 1}}));
}

// The limits are 2 to 16 rows and at most 16 points per row. They are checked before the pool, the
// frustum test or the queue is touched.
TEST_F(Ribbons, RibbonsTooShortOrTooLargeAllocateNothing) {
  std::vector<Point> points(17, Point{0, 0, 0});
  const uint32_t wide = place_shape(*this, points, {});
  points.resize(16);
  const uint32_t fits = place_shape(*this, points, {});
  // Seventeen matrices, so that the call with 17 rows has one for each and fails on the row limit
  // alone.
  const uint32_t m = matrices(std::vector<Point>(17, Point{0, 0, 0}));
  testing::internal::CaptureStderr();
  world(fits, 1, m, 0, 16);
  world(fits, 17, m, 0, 17);
  world(wide, 2, m, 0, 16);
  // The same refusal again, to see that repeated refusals do not add lines to the log.
  world(wide, 2, m, 0, 16);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(pool_used(), 0u);
  EXPECT_EQ(view_mask->count(), 0u);
  EXPECT_TRUE(ribbon_queue(*this).empty());
  EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 1) << log;
  // The largest ribbon still draws.
  world(fits, 16, m, 0, 16);
  // 256 vertices at two units each make 512, then one end, 16 loads and 15 alphas: 544 units.
  EXPECT_EQ(pool_used(), static_cast<uint32_t>(16 * 32 + 1 + 16 + 15));
  EXPECT_EQ(ribbon_queue(*this).size(), 1u);
}

// Each statement runs in a child process that must exit with code 1, so the break does not end the
// test program.
TEST_F(Ribbons, ZeroDivisorsRaiseTheConsoleBreak) {
  const uint32_t shape = place_shape(*this, {{0, 0, 0}}, {});
  const uint32_t m = matrices({{0, 0, 0}});
  const auto exits = testing::ExitedWithCode(1);
  // Two rows pass the length check, so the call gets as far as dividing by the zero ring count.
  // EXPECT_EXIT matches its pattern against stderr only, hence the redirection.
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        world(shape, 2, m, 0, 0);
      },
      exits, "Encountered break at original vram 0x800F4818");
  // Here the number of strips is the divisor.
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        run(kAlphaRampStep, {0, 0});
      },
      exits, "Encountered break at original vram 0x800F3CE4");
  // The divisor is the fifth argument and goes on the stack.
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        run(kLerpColourBytes, {start, end, scratch(4), 1}, {0});
      },
      exits, "Encountered break at original vram 0x800F3BB8");
}

// This builder takes no matrices: it places the scaled points at `from` and moves each later row
// an equal share of the way to `to`, the last row arriving there.
TEST_F(Ribbons, SweptRibbonStepsTheFirstRowTowardsTheEndPoint) {
  bytes(end, {250, 0, 31, 10});
  const uint32_t shape = place_shape(*this, {{1.5f, -2.5f, 3.25f}}, {{0, 0}});
  const uint32_t from = scratch(12), to = scratch(12);
  words(from, {game::float_bits(100), game::float_bits(200), game::float_bits(10)});
  words(to, {game::float_bits(131), game::float_bits(139), game::float_bits(16)});
  // Scale 2 turns the point into (3, -5, 6.5), so row 0 lies at (103, 195, 16.5). Each of the two
  // steps adds half of to - from, (15.5, -30.5, 3), which puts row 1 at (118.5, 164.5, 19.5)
  // before truncation.
  run(kSwept, {shape, to, from, 0x10000}, {game::float_bits(2.0f), 3, start, end, 0});

  // Strip alphas are the ramp itself: 127, then 255.
  EXPECT_EQ(words_at(unit(2), 2), (std::vector<uint32_t>{0xFA000000, 0xFFFFFF7F}));
  // Third row's load, after two loads, an alpha and two triangles. Ten commands precede the
  // vertices, so row 2 starts at unit 10 + 2 * 2.
  EXPECT_EQ(words_at(unit(5), 2), (std::vector<uint32_t>{0x01001002, unit(14)}));
  EXPECT_EQ(words_at(unit(6), 2), (std::vector<uint32_t>{0xFA000000, 0xFFFFFFFF}));
  std::vector<uint32_t> rows;
  for (const auto& v : {vertex(103, 16, 195, colour(10, 21, 30, 40)), vertex(118, 19, 164, colour(130, 11, 30, 25)),
                        vertex(134, 22, 134, colour(250, 0, 31, 10))}) {
    rows.insert(rows.end(), v.begin(), v.end());
  }
  EXPECT_EQ(words_at(unit(10), 12), rows);
  EXPECT_EQ(corners, (std::vector<float>{103, 134, 134, 134, 134, 195, 103, 195}));
  EXPECT_EQ(ribbon_queue(*this), (std::vector<Queued>{{kBank, obj::kRibbonMaterial, 0, gfx::kMatrixAreas, 0}}));
}

// Adds the wave constants to the ribbon fixture, which already supplies the sine table and the
// pool, and helpers that lay out a wave record and a vertex.
class RippledCopy : public Ribbons {
 protected:
  void SetUp() override {
    Ribbons::SetUp();
    // The factors scale a wave's phase to a 16-bit angle; values from the split, 2^31, upwards do
    // not fit a signed conversion and take a separate path.
    K(obj::kModelWaveFactor, 256.0f);
    K(obj::kModelWaveSplit, 2147483648.0f);
    K(obj::kApplyWaveFactor, 16777216.0f);
    K(obj::kApplyWaveSplit, 2147483648.0f);
  }
  // Builds the 16-byte wave record: the direction in the first halfword, then from offset 4 three
  // floats. The length is a divisor, so the tests keep it above zero.
  uint32_t wave(uint16_t direction, float length, float phase, float amplitude) {
    const uint32_t w = scratch(16);
    halves(w, {direction});
    K(w + 4, length);
    K(w + 8, phase);
    K(w + 12, amplitude);
    return w;
  }
  void put_vertex(uint32_t at, int16_t x, int16_t y, int16_t z) {
    // The last three halfwords and the colour are markers: a copy must carry them over unchanged,
    // since only the height may move.
    halves(at, {static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(z), 0x1234, 0x5566, 0x7788});
    words(at + 12, {0x01020304});
  }
};

TEST_F(RippledCopy, CopyRelocatesItsLoadsAndRipplesTheHeights) {
  // 24 bytes of commands followed directly by two 16-byte vertices, 7 units in all.
  const uint32_t list = scratch(56);
  words(list, {0x01002004, list + 24, 0xFA000000, 0x11223344, 0xDF000000, 0});
  put_vertex(list + 24, 5, 0x7FF0, 100);
  put_vertex(list + 40, -7, -20, -100);
  // Taken before the call, both as the base of the expected copy and to show that the model itself
  // is not written.
  const std::vector<uint32_t> source = words_at(list, 14);

  // Direction 0: d = (z + 28) / 2 * 256 gives the angles 0x4000 and 0xDC00 (from -9216).
  EXPECT_EQ(run(obj::kBuildRotatedEffectModel, {list, wave(0, 2.0f, 28.0f, 37.9f)}), kBank);
  EXPECT_EQ(pool_used(), 7u);
  std::vector<uint32_t> copy = source;
  // The load must point at the copied vertices; the old address would draw the model without its
  // ripple.
  copy[1] = kBank + 24;
  // Angle 0x4000 is table entry 64, whose sine is exactly 1, so the full amplitude 37.9 is added,
  // truncated to 37.
  copy[6] = (5u << 16) | 0x8015;  // 0x7FF0 + 37 wraps
  // The top byte of 0xDC00 picks entry 220, a sine of about -0.77, which lowers the height by 29.
  const int16_t lifted = static_cast<int16_t>(-20 + quorl::trunc_w_s(37.9f * mem.read_f32(game::kSineTable + 4 * 220)));
  EXPECT_EQ(lifted, -49);
  copy[10] = (static_cast<uint32_t>(static_cast<uint16_t>(-7)) << 16) | static_cast<uint16_t>(lifted);
  EXPECT_EQ(words_at(kBank, 14), copy);
  EXPECT_EQ(words_at(list, 14), source) << "the model changed";
  EXPECT_EQ(mem.read_u32(unit(7)), kPattern);
}

TEST_F(RippledCopy, CopyNeverWritesOutsideItsBlock) {
  struct Case {
    const char* what;
    std::vector<uint32_t> commands;  // the list's words; the loads' addresses are offsets from it
    // Pool units already taken before the call; the bank holds 8192.
    uint32_t used;
    bool copied;
  };
  // The list is 2 units long and a vertex behind it adds 2 more. From 8188 the four units end
  // exactly at 8192 and are copied; from 8189 they would end at 8193, so the copy is refused.
  const Case cases[] = {
      {"vertices in front of the list", {0x01001002, static_cast<uint32_t>(-16), 0xDF000000, 0}, 0, false},
      {"a list without loads, one unit left", {0xFA000000, 1, 0xDF000000, 0}, 8191, false},
      {"a list without loads, two units left", {0xFA000000, 1, 0xDF000000, 0}, 8190, true},
      {"vertices in reach of the last unit", {0x01001002, 16, 0xDF000000, 0}, 8188, true},
      {"vertices one unit past the pool", {0x01001002, 16, 0xDF000000, 0}, 8189, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prepare_frame(*this);
    // Has to follow prepare_frame, which sets the count to 0 and refills the bank with the
    // pattern.
    mem.write_u16(gfx::kPoolUsed, static_cast<uint16_t>(c.used));
    // The 16 bytes kept in front of the list give the case with offset -16 a vertex inside the
    // allocation.
    const uint32_t list = scratch(64) + 16;
    for (uint32_t i = 0; i < c.commands.size(); ++i) {
      // Only the second word of a load is an address; the other words are stored as they are.
      const bool address = i == 1 && (c.commands[0] >> 24) == 1;
      mem.write_u32(list + 4 * i, address ? list + c.commands[1] : c.commands[i]);
    }
    const uint32_t copy = run(obj::kBuildRotatedEffectModel, {list, wave(0, 1.0f, 0.0f, 0.0f)});
    EXPECT_EQ(copy, c.copied ? unit(c.used) : 0u);
    if (!c.copied) {
      EXPECT_EQ(pool_used(), c.used);
    }
    // After a refusal the whole bank must still hold the pattern. After a copy only the guard unit
    // behind the bank is checked, as the copy ends at or before it.
    for (uint32_t a = c.copied ? kBankEnd : kBank; a < kBankEnd + 8; a += 4) {
      ASSERT_EQ(mem.read_u32(a), kPattern) << std::hex << a;
    }
  }
}

TEST_F(RippledCopy, VertexWaveRunsAlongTheDirectionAndSplitsLargeValues) {
  // Direction 0x4000: sine 1, cosine 0, so x drives the wave; d = (x + 2^-10) * 2^24 is 2^31 + 2^14
  // for x = 128, converted through the split to 0x80004000.
  const uint32_t src = scratch(32), dst = scratch(32);
  put_vertex(src, 128, 100, 55);
  // For x = -3 the product is -3 * 2^24 + 2^14, whose low 16 bits are again 0x4000, so this vertex
  // also rises by the full 10, from -100 to -90.
  put_vertex(src + 16, -3, -100, 9);
  run(kApplyVertexWave, {src, dst, 2, wave(0x4000, 1.0f, 0.0009765625f, 10.0f)});
  EXPECT_EQ(words_at(dst, 8), (std::vector<uint32_t>{128u << 16 | 110, 55u << 16 | 0x1234, 0x55667788, 0x01020304,
                                                     0xFFFDu << 16 | static_cast<uint16_t>(-90), 9u << 16 | 0x1234,
                                                     0x55667788, 0x01020304}));
}

TEST_F(Ribbons, SpareColourAndAlphaHelpers) {
  bytes(end, {250, 0, 31, 200});
  const uint32_t out = scratch(4);
  struct Lerp {
    uint32_t t, d, expected;
  };
  // A fraction of 1/2 rounds each byte's step towards zero, t equal to d gives the end colour, and
  // t = 0 gives the start colour whatever d is.
  for (const Lerp& c : {Lerp{1, 2, colour(130, 11, 30, 120)}, Lerp{3, 3, colour(250, 0, 31, 200)},
                        Lerp{0, 7, colour(10, 21, 30, 40)}}) {
    run(kLerpColourBytes, {start, end, out, c.t}, {c.d});
    EXPECT_EQ(mem.read_u32(out), c.expected) << c.t << "/" << c.d;
  }
  // The ramp is 255 * (index + 1) / count, so the last strip reaches 255. An index equal to count
  // is past the ramp: 765 / 2 = 382 is cut to its low byte.
  EXPECT_EQ(run(kAlphaRampStep, {0, 2}), 127u);
  EXPECT_EQ(run(kAlphaRampStep, {1, 2}), 255u);
  EXPECT_EQ(run(kAlphaRampStep, {2, 2}), 126u);  // 382, low byte
}

}  // namespace ribbons_test
}  // namespace
