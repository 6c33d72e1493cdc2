// The occlusion buffers with the eye at (0, 0) looking along +y with lateral scale 1, so that a
// point's forward distance is its y and its lateral value its x. The clip table with constants that
// differ per case, spans written and tested, the box faces by eye region with the near limits, the
// collect, the buffer bounds whatever the constants, and two views rebuilt by the real
// updateViewCameras facing each other across two boxes.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/game/scene/view_world.h"

namespace {
namespace occlusion_test {

using namespace viewtest;
namespace oc = scene::occlusion;
using gametest::Recorder;

// Farther than every depth the tests insert, so a cell still holding it shows that nothing was
// written there. It serves as both the reset depth and the empty depth unless a test sets one of
// them apart.
constexpr float kFar = 100000.0f;
constexpr uint32_t kBufferBytes = oc::kViews * oc::kViewBytes;
// Fills memory before a run, so that a word still holding it afterwards was left alone. Read as a
// float it is negative, which would count as nearer than any inserted depth.
constexpr uint32_t kPattern = 0xC3C3C3C3;

// Address of the cell at view v, row r, column c. A cell is 8 bytes, the depth as a float first
// and the value word at +4. The row is signed and multiplied as such before the cast, so that r =
// -1 gives the row just below the view's buffer, which the height class 0 checks use.
uint32_t cell(uint32_t v, int32_t r, uint32_t c) {
  return oc::kBase + oc::kViewBytes * v + static_cast<uint32_t>(static_cast<int32_t>(oc::kRowBytes) * r) + 8 * c;
}
// Widens a signed argument to a register word. An int16_t coordinate is sign-extended on the way,
// so -10 is passed as 0xFFFFFFF6.
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

// A clip result: columns 1 and 2 with their depths, or none.
struct Clip {
  bool visible;
  int32_t c1;
  float d1;
  int32_t c2;
  float d2;
};
std::ostream& operator<<(std::ostream& os, const Clip& c) {
  if (!c.visible) return os << "none";
  return os << "(" << c.c1 << ", " << c.d1 << ", " << c.c2 << ", " << c.d2 << ")";
}

class Occlusion : public ViewWorld {
 protected:
  void SetUp() override {
    // The base set-up has to come first, since the view and the occlusion depths are written into
    // the world it prepares.
    ViewWorld::SetUp();
    straight_view();
    occlusion_depths(kFar);
  }

  // Runs the clip with the four coordinates in the first argument group, then the view and four
  // output pointers in the order column 1, depth 1, column 2, depth 2. Only a return of exactly 1
  // counts as visible. The outputs are read back even for "none", so callers must look at visible
  // before they use them.
  Clip clip(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t v = 0) {
    const uint32_t out = scratch(16);
    const uint32_t visible = run(scene::kClipWallToView, {u(x1), u(y1), u(x2), u(y2)}, {v, out, out + 4, out + 8, out + 12});
    return {visible == 1, static_cast<int32_t>(mem.read_u32(out)), mem.read_f32(out + 4),
            static_cast<int32_t>(mem.read_u32(out + 8)), mem.read_f32(out + 12)};
  }

  // Resets the depths of as many views as views() last set, up to the four buffers. The value
  // words keep their old contents, so a test that needs known values must write them itself.
  void reset() { run(scene::kResetOcclusionBuffers); }
  // Writes a cell directly, past the depth comparison of the inserts, so it can also put a farther
  // depth over a nearer one.
  void set_cell(uint32_t v, int32_t r, uint32_t c, float depth, uint32_t value) {
    K(cell(v, r, c), depth);
    mem.write_u32(cell(v, r, c) + 4, value);
  }
  float depth(uint32_t v, int32_t r, uint32_t c) const { return mem.read_f32(cell(v, r, c)); }
  uint32_t value(uint32_t v, int32_t r, uint32_t c) const { return mem.read_u32(cell(v, r, c) + 4); }

  // Inserts a span whose depth runs linearly from d1 at column c1 to d2 at column c2. The rows
  // count up from row 0, so rows 2 covers rows 0 and 1.
  void insert_span(int32_t c1, float d1, int32_t c2, float d2, int32_t rows, uint32_t value, uint32_t v = 0) {
    run(scene::kOcclusionInsertSpan, {u(c1), float_bits(d1), u(c2), float_bits(d2)}, {u(rows), value, v});
  }
  // Returns 1 if the span is visible, 0 if it is hidden. A height class h is tested against row h
  // - 1 alone, unlike the inserts, which fill all rows below their count.
  uint32_t test_span(int32_t c1, float d1, int32_t c2, float d2, int32_t height_class, uint32_t v = 0) {
    return run(scene::kOcclusionTestSpan, {u(c1), float_bits(d1), u(c2), float_bits(d2)}, {u(height_class), v});
  }
  void insert_wall(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int32_t rows, uint32_t value, uint32_t v = 0) {
    run(scene::kOcclusionInsertWall, {u(x1), u(y1), u(x2), u(y2)}, {u(rows), value, v});
  }
  // Copies the words of [from, to), the end excluded, so that whole stretches of memory can be
  // compared before and after a run.
  std::vector<uint32_t> buffer_words(uint32_t from, uint32_t to) const {
    std::vector<uint32_t> out;
    for (uint32_t a = from; a < to; a += 4) out.push_back(mem.read_u32(a));
    return out;
  }
};

TEST_F(Occlusion, ClipTable) {
  // Case k of the table reads Ka 100 + 4k, Kb 2 and its own Kc, so that an inside end at (5, 10)
  // lands in column 25 + k + Kc; the right-edge columns Kr differ too.
  struct Constants {
    // Addresses of the three constants one clip case reads. An inside end projects to Ka * x / (Kb
    // * y) + Kc, cut to a whole column: the first case has Ka 104, Kb 2 and Kc 41, so (5, 10)
    // gives 26 + 41 = 67.
    uint32_t ka, kb, kc;
    float kc_value;
  };
  const Constants cases[] = {
      {0x80072E14, 0x80072E18, 0x80072E1C, 41}, {0x80072E20, 0x80072E24, 0x80072E28, 42},
      {0x80072E2C, 0x80072E30, 0x80072E5C, 43}, {0x80072E34, 0x80072E38, 0x80072E5C, 43},
      {0x80072E3C, 0x80072E40, 0x80072E44, 45}, {0x80072E48, 0x80072E4C, 0x80072E50, 46},
      {0x80072E54, 0x80072E58, 0x80072E5C, 43}, {0x80072E64, 0x80072E68, 0x80072E6C, 48},
  };
  // The index starts at 0 while the cases count from 1, hence k + 1. Three rows share the Kc at
  // 0x80072E5C, so they must carry the same value 43, or the last one written would win for all
  // three.
  for (uint32_t k = 0; k < 8; ++k) {
    K(cases[k].ka, 100.0f + 4.0f * static_cast<float>(k + 1));
    K(cases[k].kb, 2.0f);
    K(cases[k].kc, cases[k].kc_value);
  }
  // With these three constants the end (-10, 20) gives 99 * -10 / 40 + 49.5 = 24.75, column 24,
  // and (10, 20) gives 74.25, column 74.
  K(0x80072E08, 99.0f);  // both ends inside
  K(0x80072E0C, 2.0f);
  K(0x80072E10, 49.5f);
  // The four right-edge columns. They differ so that the expected column 2 tells which path was
  // taken: 98 when an inside end meets the right edge or comes second after a crossing behind the
  // eye, 97 from outside the right edge to inside, 96 across the wedge in front, 95 across it from
  // behind.
  K(0x80072E60, 98.0f);
  K(0x80072E70, 97.0f);
  K(0x80072E74, 96.0f);
  K(0x80072E78, 95.0f);

  struct Case {
    const char* what;
    std::array<int16_t, 4> wall;
    Clip expected;
  };
  // The wedge edges are x = -y and x = y, and an end cut at an edge takes the depth of the
  // crossing. From (5, 10) to (-30, -5) the wall meets x = -y at 0.3 of its length, so the depth
  // is 10 - 0.3 * 15 = 5.5. From (5, 10) to (15, -20) that crossing lies behind the eye at y =
  // -12.5, so the right edge counts instead, at 0.125 of the length and depth 10 - 3.75 = 6.25.
  const Case table[] = {
      {"both inside", {-10, 20, 10, 20}, {true, 24, 20, 74, 20}},
      {"both inside, the ends in the other order", {10, 20, -10, 20}, {true, 24, 20, 74, 20}},
      {"both inside in one column: end 2 first", {0, 10, 0, 20}, {true, 49, 20, 49, 10}},
      {"inside, then outside the left edge", {5, 10, -30, 10}, {true, 0, 10, 67, 10}},
      {"inside, then behind the left edge", {5, 10, -30, -5}, {true, 0, 5.5f, 67, 10}},
      {"inside, then behind with the crossing in front", {5, 10, -15, -20}, {true, 0, 1, 69, 10}},
      {"inside, then behind with the crossing behind", {5, 10, 15, -20}, {true, 71, 10, 98, 6.25f}},
      {"inside, then outside the right edge", {5, 10, 30, 10}, {true, 72, 10, 98, 10}},
      {"inside, then behind the right edge", {5, 10, 35, -10}, {true, 72, 10, 98, 8}},
      {"outside the left edge, then inside", {-30, 10, 5, 10}, {true, 0, 10, 75, 10}},
      {"behind with the crossing in front, then inside", {-15, -20, 5, 10}, {true, 0, 1, 77, 10}},
      {"behind with the crossing behind, then inside", {15, -20, 5, 10}, {true, 75, 10, 98, 6.25f}},
      {"outside the right edge, then inside", {30, 10, 5, 10}, {true, 81, 10, 97, 10}},
      {"across the wedge in front", {-30, 10, 30, 10}, {true, 0, 10, 96, 10}},
      {"across the wedge in front, from the right", {30, 10, -30, 10}, {true, 0, 10, 96, 10}},
      {"from behind left to in front right", {-30, -10, 30, 20}, {true, 0, 10.0f / 3.0f, 95, 10}},
      {"the same with the left crossing behind the eye", {-30, -20, 30, 10}, {false}},
      {"the same with the left crossing at the eye", {-20, -10, 20, 10}, {true, 0, 0, 95, 0}},
      {"behind the eye", {-10, -5, 10, -5}, {false}},
      {"level with the eye", {-10, 0, 10, 0}, {false}},
      {"outside the left edge at both ends", {-30, 10, -40, 20}, {false}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.what);
    const Clip got = clip(c.wall[0], c.wall[1], c.wall[2], c.wall[3]);
    ASSERT_EQ(got.visible, c.expected.visible) << got;
    // A clip without a result has no columns or depths to compare.
    if (!got.visible) continue;
    EXPECT_EQ(got.c1, c.expected.c1) << got;
    EXPECT_FLOAT_EQ(got.d1, c.expected.d1) << got;
    EXPECT_EQ(got.c2, c.expected.c2) << got;
    EXPECT_FLOAT_EQ(got.d2, c.expected.d2) << got;
  }
}

TEST_F(Occlusion, SpansWriteNearerDepthsTopRowFirst) {
  views(1);
  reset();
  const auto fresh = buffer_words(oc::kBase, oc::kBase + oc::kViewBytes);
  insert_span(10, 5, 20, 5, 0, 1);
  insert_span(30, 5, 30, 5, 0, 1);
  EXPECT_EQ(buffer_words(oc::kBase, oc::kBase + oc::kViewBytes), fresh) << "rows 0 writes nothing";

  // Column 15 is covered nearer in row 2 only: the walk down from the top row stops there.
  set_cell(0, 2, 15, 1, 77);
  // Over 11 columns the depth rises from 10 to 20, so column c gets exactly c. In column 15 the
  // blocked row 2 also keeps rows 1 and 0 from being written, although both are still empty.
  insert_span(10, 10, 20, 20, 3, 9);
  for (uint32_t c = 10; c <= 20; ++c) {
    SCOPED_TRACE(c);
    const float d = 10.0f + static_cast<float>(c - 10);
    for (int32_t r = 0; r < 3; ++r) {
      if (c == 15) {
        EXPECT_EQ(depth(0, r, c), r == 2 ? 1.0f : kFar);
      } else {
        EXPECT_EQ(depth(0, r, c), d);
        EXPECT_EQ(value(0, r, c), 9u);
      }
    }
  }
  EXPECT_EQ(depth(0, 0, 21), kFar);
  EXPECT_EQ(depth(0, 0, 9), kFar);

  // Two rows only, and a single column.
  insert_span(40, 3, 40, 3, 2, 4);
  EXPECT_EQ(value(0, 1, 40), 4u);
  EXPECT_EQ(depth(0, 2, 40), kFar);

  // The same wall again, under another value: equal depths are not replaced.
  plain_columns();
  insert_wall(-10, 20, 10, 20, 3, 5);
  const auto once = buffer_words(oc::kBase, oc::kBase + oc::kViewBytes);
  EXPECT_EQ(value(0, 0, 50), 5u);
  // Only the value differs from the first insert, so a single replaced cell would show up as a 6
  // where a 5 was.
  insert_wall(-10, 20, 10, 20, 3, 6);
  EXPECT_EQ(buffer_words(oc::kBase, oc::kBase + oc::kViewBytes), once);
}

TEST_F(Occlusion, SpanBehindTheSameOccludersAtBothEndsIsSkipped) {
  views(1);
  reset();
  // Both end columns are nearer than the coming span and hold the same value in all three rows.
  // The insert takes this to mean that one occluder covers the whole stretch and does not look at
  // the columns between, which are in fact empty.
  for (int32_t r = 0; r < 3; ++r) {
    set_cell(0, r, 30, 1, 5);
    set_cell(0, r, 70, 1, 5);
  }
  insert_span(30, 10, 70, 10, 3, 9);
  for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(depth(0, r, 50), kFar) << "row " << r;
  // Another occluder at one end in one row: the interior is filled.
  set_cell(0, 1, 70, 1, 6);
  // One differing value in one row is enough to undo the shortcut for all rows. The ends keep
  // value 5 in row 0 because their depth 1 is nearer than the span's 10.
  insert_span(30, 10, 70, 10, 3, 9);
  for (uint32_t c = 31; c < 70; ++c) {
    for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(value(0, r, c), 9u) << "row " << r << " column " << c;
  }
  EXPECT_EQ(value(0, 0, 30), 5u) << "the ends stay";
}

TEST_F(Occlusion, SpanTests) {
  views(1);
  reset();
  // Row 0 (height class 1): columns 20 .. 30 nearer than the tests, value 5 at 20, 6 at 29 and 30,
  // 7 between.
  auto cover = [&](int hole) {
    // Rewrites all eleven columns, so the hole of the case before is closed again. The hole
    // changes only the depth; its value stays. Columns 20 and 29 carry different values, which
    // keeps the test from ending at the ends and makes it look between them.
    for (uint32_t c = 20; c <= 30; ++c) set_cell(0, 0, c, 1, c == 20 ? 5 : c >= 29 ? 6 : 7);
    if (hole >= 0) K(cell(0, 0, static_cast<uint32_t>(hole)), kFar);
  };
  struct Case {
    int32_t c1, c2;
    int hole;
    uint32_t visible;
  };
  // Up to 10 columns the test samples only the middle one: (20 + 29) / 2 = 24, so holes at 22 and
  // 25 go unnoticed. With 11 columns, a hole at 22 makes the span visible.
  const Case cases[] = {
      {20, 29, -1, 0}, {20, 29, 24, 1}, {20, 29, 25, 0},  // 10 columns: the middle column 24 alone
      {20, 29, 22, 0},                                    //
      {20, 30, 22, 1}, {20, 30, -1, 0},                   // 11 columns: every interior column
      {29, 30, -1, 0},                                    // both ends behind the same value
  };
  for (const Case& c : cases) {
    cover(c.hole);
    EXPECT_EQ(test_span(c.c1, 10, c.c2, 10, 1), c.visible) << c.c1 << ".." << c.c2 << " hole " << c.hole;
  }
  cover(-1);
  EXPECT_EQ(test_span(20, 0.5f, 29, 10, 1), 1u) << "the first end nearer";
  EXPECT_EQ(test_span(20, 10, 29, 0.5f, 1), 1u) << "the second end nearer";
  EXPECT_EQ(test_span(24, 10, 24, 10, 1), 0u);
  EXPECT_EQ(test_span(24, 0.5f, 24, 10, 1), 1u);
  EXPECT_EQ(test_span(24, 0.5f, 24, 10, 2), 1u) << "class 2 reads row 1";
  // Row 1 was empty until now, which made the span visible; at 0.25 the cell is nearer than the
  // span's 0.5 and hides it.
  set_cell(0, 1, 24, 0.25f, 8);
  EXPECT_EQ(test_span(24, 0.5f, 24, 10, 2), 0u);

  // Height class 0 reads the row below the view's buffer.
  K(cell(0, -1, 24), 0.25f);
  EXPECT_EQ(test_span(24, 0.5f, 24, 10, 0), 0u);
  K(cell(0, -1, 24), kFar);
  EXPECT_EQ(test_span(24, 0.5f, 24, 10, 0), 1u);
}

TEST_F(Occlusion, BoxFacesByEyeRegion) {
  // One recorded call of the wall insert. The comparison covers the order of the ends too, so a
  // face passed from its other end would not match.
  struct Wall {
    std::array<int16_t, 4> ends;
    uint32_t rows, value, view;
    bool operator==(const Wall&) const = default;
  };
  std::vector<Wall> walls;
  // Replaces the wall insert, so the box code is checked by the calls it makes and not by the
  // buffer. The first four arguments come in registers; the fifth to seventh lie on the stack from
  // sp + 0x10, behind the 16 bytes reserved for the register arguments.
  fake(scene::kOcclusionInsertWall).does([&](uint8_t* rdram, quorl_context* ctx) {
    const uint32_t sp = quorl::arg_u32(ctx, quorl::r_sp);
    walls.push_back({{static_cast<int16_t>(quorl::arg_u32(ctx, quorl::r_a0)), static_cast<int16_t>(quorl::arg_u32(ctx, quorl::r_a1)),
                      static_cast<int16_t>(quorl::arg_u32(ctx, quorl::r_a2)), static_cast<int16_t>(quorl::arg_u32(ctx, quorl::r_a3))},
                     game::rd32(rdram, sp + 0x10), game::rd32(rdram, sp + 0x14), game::rd32(rdram, sp + 0x18)});
  });
  using Ends = std::array<int16_t, 4>;
  struct Case {
    float ex, ey;
    std::vector<Ends> faces;
  };
  // Only an eye strictly outside a side sees that face, and the comparison uses the truncated
  // position: 99.9 becomes 99 and lies left of 100, while 200.9 becomes 200 and still counts as
  // inside. The order of the faces matters for the comparison, as does the direction of the face y
  // = 200, which runs from 200 to 100 for the eye at (250, 250) and from 100 to 200 elsewhere.
  const Case cases[] = {
      {50, 50, {{100, 100, 200, 100}, {100, 100, 100, 200}}},
      {50, 250, {{100, 100, 100, 200}, {100, 200, 200, 200}}},
      {99.9f, 150, {{100, 100, 100, 200}}},  // the eye truncates to 99
      {250, 50, {{100, 100, 200, 100}, {200, 100, 200, 200}}},
      {250, 250, {{200, 100, 200, 200}, {200, 200, 100, 200}}},
      {250, 150, {{200, 100, 200, 200}}},
      {150, 50, {{100, 100, 200, 100}}},
      {100.5f, 250, {{100, 200, 200, 200}}},
      {150, 150, {}},
      {200.9f, 200.9f, {}},  // truncated to the corner: inside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "eye " << c.ex << ", " << c.ey);
    set_view(2, c.ex, c.ey, 0, 1);
    walls.clear();
    run(scene::kOcclusionInsertBox, {100, 100, 200, 200}, {3, 42, 2});
    std::vector<Wall> expected;
    for (const Ends& e : c.faces) expected.push_back({e, 3, 42, 2});
    EXPECT_EQ(walls, expected);
    walls.clear();
    // The face limit 1000 and the squared corner limit 100000 are far above the distances here, at
    // most 50 to a face and 5000 squared to a corner, so the near box must make the same calls as
    // the plain one.
    run(scene::kOcclusionInsertNearBox, {100, 100, 200, 200}, {3, 42, 2, 1000, 100000});
    EXPECT_EQ(walls, expected) << "near box within its limits";
  }

  // The eye truncates toward zero: -0.5 lies in the box's column of x = 0.
  set_view(2, -0.5f, -10, 0, 1);
  walls.clear();
  run(scene::kOcclusionInsertBox, {0, 0, 10, 10}, {1, 1, 2});
  // Rounding down would turn -0.5 into -1, left of the box, and add the face x = 0 as a second
  // wall.
  EXPECT_EQ(walls, (std::vector<Wall>{{{0, 0, 10, 0}, 1, 1, 2}}));
}

TEST_F(Occlusion, NearBoxLimits) {
  Recorder& insert = fake(scene::kOcclusionInsertWall);
  Recorder& test = fake(scene::kOcclusionTestWall).returns({0, 1});
  struct Case {
    float ex, ey;
    int32_t face_limit, corner_limit;
    size_t walls;
  };
  // Two visible faces are judged by the squared distance to their shared corner, a single face by
  // its plain distance. Both limits are inclusive. The limit that does not apply is 0 in these
  // rows, so a mix-up of the two would drop the walls.
  const Case cases[] = {
      {50, 50, 0, 5000, 2},  {50, 50, 0, 4999, 0},  // the shared corner (100, 100) at squared 5000
      {250, 260, 0, 6100, 2}, {250, 260, 0, 6099, 0},  // (200, 200): 2500 + 3600
      {50, 150, 50, 0, 1},   {50, 150, 49, 0, 0},   // the face x = 100 at 50
      {150, 270, 70, 0, 1},  {150, 270, 69, 0, 0},  // the face y = 200 at 70
      {150, 150, -1, -1, 0},                        // inside: no face, no limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "eye " << c.ex << ", " << c.ey << " limits " << c.face_limit << ", "
                                    << c.corner_limit);
    set_view(0, c.ex, c.ey, 0, 1);
    const size_t before = insert.count();
    run(scene::kOcclusionInsertNearBox, {100, 100, 200, 200}, {3, 1, 0, u(c.face_limit), u(c.corner_limit)});
    EXPECT_EQ(insert.count() - before, c.walls);
    const size_t tests = test.count();
    // Starts the answers 0, 1 over for each case, as a case with a single face uses up only the
    // first. The calls are counted as differences because the counter runs on from case to case.
    fake(scene::kOcclusionTestWall).returns({0, 1});
    const uint32_t seen = run(scene::kOcclusionTestNearBox, {100, 100, 200, 200}, {1, 0, u(c.face_limit), u(c.corner_limit)});
    const bool inside = c.ex == 150 && c.ey == 150;
    // Two faces give 0 and then 1, so the box is seen through the second. A single face gets the
    // 0, and a box beyond its limit is answered with 0 without any wall test. An eye inside gives
    // 1 at once.
    EXPECT_EQ(seen, inside || c.walls == 2 ? 1u : 0u) << "the second face answers 1";
    EXPECT_EQ(test.count() - tests, inside ? 0u : c.walls);
  }
  // The plain box test: inside 1 without a wall test, else the faces until one is visible.
  set_view(0, 150, 150, 0, 1);
  fake(scene::kOcclusionTestWall).returns(1);
  const size_t t0 = test.count();
  EXPECT_EQ(run(scene::kOcclusionTestBox, {100, 100, 200, 200}, {1, 0}), 1u);
  EXPECT_EQ(test.count() - t0, 0u);
  set_view(0, 50, 50, 0, 1);
  EXPECT_EQ(run(scene::kOcclusionTestBox, {100, 100, 200, 200}, {1, 0}), 1u);
  EXPECT_EQ(test.count() - t0, 1u) << "the first visible face decides";
  fake(scene::kOcclusionTestWall).returns(0);
  EXPECT_EQ(run(scene::kOcclusionTestBox, {100, 100, 200, 200}, {1, 0}), 0u);
  // One call from the run before plus two here: with no face visible, both have to be asked before
  // the answer is 0.
  EXPECT_EQ(test.count() - t0, 3u);
}

TEST_F(Occlusion, CollectValues) {
  views(1);
  const uint32_t array = scratch(4 * 301);
  for (uint32_t c = 0; c < 100; ++c) {
    for (int32_t r = 0; r < 3; ++r) mem.write_u32(cell(0, r, c) + 4, 3);  // stale values
  }
  reset();
  EXPECT_EQ(run(scene::kOcclusionCollectValues, {array, 0}), 0u);

  set_cell(0, 0, 5, 7, 30);
  set_cell(0, 0, 2, 7, 10);
  set_cell(0, 1, 0, 7, 30);
  set_cell(0, 2, 99, 7, 20);
  // The values come in the order of the walk, row by row from row 0 and by column within a row,
  // each listed once where it is first met. So 10 at column 2 precedes 30 at column 5, and the
  // second 30 in row 1 adds nothing.
  EXPECT_EQ(run(scene::kOcclusionCollectValues, {array, 0}), 3u);
  EXPECT_EQ(buffer_words(array, array + 12), (std::vector<uint32_t>{10, 30, 20}));

  // Another empty depth than the reset's: every cell counts, with its stale value.
  K(oc::kEmptyDepth, kFar + 1);
  EXPECT_EQ(run(scene::kOcclusionCollectValues, {array, 0}), 4u);
  // The cells left at kFar by the reset no longer count as empty. Their value 3 comes first
  // because cell (0, 0) is one of them, which also shows that the reset left the value words
  // alone.
  EXPECT_EQ(buffer_words(array, array + 16), (std::vector<uint32_t>{3, 10, 30, 20}));

  // Every cell its own value: 300 words and not one more.
  for (uint32_t c = 0; c < 100; ++c) {
    for (int32_t r = 0; r < 3; ++r) set_cell(0, r, c, 1, 1000 + 100 * static_cast<uint32_t>(r) + c);
  }
  // A guard word behind the 300 results; the array was allocated one word longer to hold it.
  mem.write_u32(array + 4 * 300, kPattern);
  EXPECT_EQ(run(scene::kOcclusionCollectValues, {array, 0}), 300u);
  EXPECT_EQ(mem.read_u32(array + 4 * 299), 1299u);
  EXPECT_EQ(mem.read_u32(array + 4 * 300), kPattern);
}

TEST_F(Occlusion, NothingIsWrittenOutsideTheViewsCells) {
  // Columns from -50 at the left edge to 150 at the right.
  columns(200, 2, 50, 150);
  // View 1 has another view's buffer on either side, so a column or row beyond its range would
  // land in words that are checked.
  set_view(1, 0, 0, 0, 1);
  views(4);
  // One extra row on each side of the four buffers catches writes just before the first view and
  // just after the last.
  const uint32_t from = oc::kBase - oc::kRowBytes, to = oc::kBase + kBufferBytes + oc::kRowBytes;
  for (uint32_t a = from; a < to; a += 4) mem.write_u32(a, kPattern);
  for (uint32_t v = 0; v < 4; ++v) {
    for (int32_t r = 0; r < 3; ++r) {
      // Only the depths are set to kFar, since the negative pattern would turn every insert away.
      // The value words keep the pattern and later reveal stray writes.
      for (uint32_t c = 0; c < 100; ++c) K(cell(v, r, c), kFar);
    }
  }
  const auto before = buffer_words(from, to);

  insert_wall(-30, 10, 30, 10, 5, 1, 1);   // 0 .. 150
  insert_wall(-9, 10, 9, 10, 5, 2, 1);     // -40 .. 140
  insert_wall(-4, 5, 4, 5, 5, 3, 1);       // -30 .. 130, nearer than the first
  // The arguments are value, depth, view and column, then the rows. Column -7 has to end up in
  // column 0 and column 300 in column 99, and of the 5 rows only three exist.
  run(scene::kOcclusionInsertColumn, {4, float_bits(1), 1, u(-7)}, {5});
  run(scene::kOcclusionInsertColumn, {5, float_bits(1), 1, 300}, {5});
  // At depth 2 this span is nearer than the walls, so it takes the interior, but it is farther
  // than the depth 1 in columns 0 and 99, which therefore keep the values 4 and 5.
  insert_span(-80, 2, 400, 2, 9, 6, 1);
  // The columns and rows are valid here, so only the view number can keep the write out.
  insert_span(10, 2, 20, 2, 3, 7, 4);                           // a fifth view
  run(scene::kOcclusionInsertColumn, {8, float_bits(1), 4, 10}, {3});
  run(scene::kOcclusionInsertColumn, {8, float_bits(1), u(-1), 10}, {3});
  // More views than there are buffers, and a reset depth unlike kFar: a reset that ran on past the
  // fourth buffer would change the guard row behind it.
  views(9);
  K(oc::kResetDepth, 1.0f);
  reset();  // the four buffers only

  const auto after = buffer_words(from, to);
  const uint32_t view1 = (oc::kRowBytes + oc::kViewBytes) / 4;
  for (uint32_t i = 0; i < after.size(); ++i) {
    const bool in_view1 = i >= view1 && i < view1 + oc::kViewBytes / 4;
    // The reset may change the depths of all four views, so these words are left out. Cells are
    // two words with the depth first, which makes the even indices depths. The value words of
    // views 0, 2 and 3 are still compared, and so are the guard rows.
    const bool depth_word = i >= oc::kRowBytes / 4 && i < (oc::kRowBytes + kBufferBytes) / 4 && i % 2 == 0;
    if (!in_view1 && !depth_word) EXPECT_EQ(after[i], before[i]) << "word " << i;
  }
  // The clamped columns land in the edge columns.
  for (int32_t r = 0; r < 3; ++r) {
    EXPECT_EQ(value(1, r, 0), 4u) << "column -7";
    EXPECT_EQ(value(1, r, 99), 5u) << "column 300";
    EXPECT_EQ(value(1, r, 50), 6u) << "the span over 480 columns";
  }
}

TEST_F(Occlusion, TwoViewsFacingEachOtherAcrossTwoBoxes) {
  plain_columns();
  views(2);
  camera(0, {0, -500, 0}, {0, -400, 0});
  camera(1, {0, 500, 0}, {0, 400, 0});
  run(scene::kUpdateViewCameras);
  // With two views set, the reset must leave the buffers of views 2 and 3 untouched.
  for (uint32_t v = 2; v < 4; ++v) {
    for (uint32_t a = cell(v, 0, 0); a < cell(v, 0, 0) + oc::kViewBytes; a += 4) mem.write_u32(a, kPattern);
  }
  reset();
  for (uint32_t v = 2; v < 4; ++v) {
    for (uint32_t a = cell(v, 0, 0); a < cell(v, 0, 0) + oc::kViewBytes; a += 4) EXPECT_EQ(mem.read_u32(a), kPattern);
  }

  // Box A (value 1) lies near view 0, box B (value 2) near view 1; each view inserts A and tests B.
  const std::array<uint32_t, 4> a{u(-50), u(-100), 50, u(-50)}, b{u(-50), 50, 50, 100};
  // View 0 looks from y = -500: the face of A is 400 away and that of B 550, and B lies within the
  // columns of A, so it is hidden. View 1 looks from y = 500, where B is 400 away and A 550, so B
  // is visible in front of what was inserted.
  const uint32_t expected[2] = {0, 1};
  for (uint32_t v = 0; v < 2; ++v) {
    SCOPED_TRACE(v);
    run(scene::kOcclusionInsertNearBox, {a[0], a[1], a[2], a[3]}, {3, 1, v, 10000, 1000000});
    const uint32_t collected = scratch(4 * 300);
    // The box fills its cells with the single value 1, so exactly one value is collected. This
    // also shows that the insert reached this view's own buffer before B is tested against it.
    EXPECT_EQ(run(scene::kOcclusionCollectValues, {collected, v}), 1u);
    EXPECT_EQ(mem.read_u32(collected), 1u);
    EXPECT_EQ(run(scene::kOcclusionTestNearBox, {b[0], b[1], b[2], b[3]}, {3, v, 10000, 1000000}), expected[v]);
    EXPECT_EQ(run(scene::kOcclusionTestBox, {b[0], b[1], b[2], b[3]}, {3, v}), expected[v]);
  }
}

}  // namespace occlusion_test
}  // namespace
