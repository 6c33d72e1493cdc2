// The grid's shape tests (turned vectors, points in boxes, push directions, box overlaps with
// their normals and side codes, side points, the pair test's circle and heights) and its overlap
// and point queries on fixture levels: one record per entry, cells and kinds filtered, the stop
// flag, the 32-record cap, probes, the grow margin, the order callers rely on, a randomized run
// against a plain reference, a query with more candidates than the visited list holds, the area
// messages of the process manager, and nesting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "game/collision/queries.h"
#include "game/collision/shapes.h"
#include "game/console_call.h"
#include "runtime/float_convert.h"
#include "tests/game/collision/grid_world.h"

namespace {
namespace grid_queries_test {

using namespace gametest;
using namespace gridtest;

constexpr uint32_t kNearPoint = 0x800A2B9C, kAreaMessage = 0x800A2C6C;
const Zone kOrigin{0, 0, 5000, 3000};  // bucket area x 0..7167, y 0..5119

uint32_t bits(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  return u;
}

class GridQueries : public GameTest {
 protected:
  void SetUp() override {
    fake_unbuilt();
    prepare_grid(*this);
  }
  void level(std::vector<Zone> zones = {kOrigin}) { grid_level(*this, std::move(zones)); }
  uint32_t add(const Box& b) { return add_box(*this, b); }
  uint16_t field(uint32_t e, uint32_t offset) const { return mem.read_u16(entry(e) + offset); }

  uint32_t query(uint32_t q, uint32_t mask, uint32_t buf, int16_t grow = 0, uint32_t stop = 0) {
    return run(col::kGridQueryOverlap, {q, mask, buf, w(grow)}, {stop});
  }
  uint32_t query_point(float x, float y, uint32_t mask, uint32_t c, uint32_t buf, uint32_t stop = 0) {
    const uint32_t p = scratch(8);
    K(p, x);
    K(p + 4, y);
    return run(col::kGridQueryPoint, {p, mask, c, buf}, {stop});
  }
  // A contact buffer of 33 records filled with a pattern.
  uint32_t buffer() {
    const uint32_t buf = scratch(gk::kBytes * 33);
    fill(*this, buf, gk::kBytes * 33);
    return buf;
  }
  std::vector<uint16_t> indices(uint32_t buf, uint32_t n) const {
    std::vector<uint16_t> out;
    for (uint32_t i = 0; i < n; ++i) out.push_back(mem.read_u16(buf + gk::kBytes * i + gk::kIndex));
    return out;
  }
  // The sine table's values at angle a (an entry of the table, no interpolation).
  float table_sin(uint16_t a) const { return mem.read_f32(game::kSineTable + 4 * (a >> 8)); }
  float table_cos(uint16_t a) const { return mem.read_f32(game::kSineTable + 4 * (((a >> 8) + 64) & 0xFF)); }
};

// ---- shape tests ----------------------------------------------------------------------------------

TEST_F(GridQueries, RotateIsExactAtRightAnglesAndTurnsByTheTableOtherwise) {
  const float s = table_sin(0x2000), c = table_cos(0x2000);
  struct Case {
    uint16_t angle;
    float in[2];
    float want[2];
  };
  const Case cases[] = {
      {0x0000, {1.0f, 0.0f}, {1.0f, 0.0f}},
      {0x4000, {1.0f, 0.0f}, {-0.0f, 1.0f}},  // (-y, x): the x of the result is a negated zero
      {0x8000, {1.0f, 2.0f}, {-1.0f, -2.0f}},
      {0xC000, {1.0f, 2.0f}, {2.0f, -1.0f}},
      {0x2000, {3.0f, 2.0f}, {3.0f * c - 2.0f * s, 3.0f * s + 2.0f * c}},
  };
  const uint32_t in = scratch(8), out = scratch(8);
  for (const Case& k : cases) {
    K(in, k.in[0]);
    K(in + 4, k.in[1]);
    run(col::kRotateVec2ByAngle, {in, k.angle, out});
    EXPECT_EQ(mem.read_u32(out), bits(k.want[0])) << std::hex << k.angle;
    EXPECT_EQ(mem.read_u32(out + 4), bits(k.want[1])) << std::hex << k.angle;
  }
}

TEST_F(GridQueries, PointsInBoxesAndPushDirections) {
  level();
  const uint32_t plain = add({.x = 100, .y = 100});
  // Turned a quarter: its +x face (x1 = 20) lies towards world -y.
  const uint32_t turned = add({.x = 300, .y = 100, .x0 = -20, .x1 = 20, .y0 = -5, .y1 = 5, .heading = 0x4000});
  const uint32_t thin = add({.x = 500, .y = 100, .y0 = 0, .y1 = 1});      // 1 unit deep
  const uint32_t wide = add({.x = 700, .y = 100, .x0 = -30, .x1 = 10, .y0 = -5, .y1 = 5});
  ASSERT_EQ(field(turned, ge::kHeading), 0x4000);

  struct Inside {
    uint32_t e;
    int16_t x, y;
    uint32_t want;
  };
  const Inside inside[] = {
      {plain, 110, 100, 1}, {plain, 111, 100, 0}, {plain, 90, 90, 1},   // borders are inside
      {turned, 300, 80, 1}, {turned, 300, 79, 0}, {turned, 305, 100, 1}, {turned, 306, 100, 0},
  };
  for (const Inside& k : inside) {
    EXPECT_EQ(run(col::kGridPointInEntry, {w(k.x), w(k.y), k.e}), k.want) << k.e << " " << k.x << "," << k.y;
  }

  const float r = 1.0f / std::sqrt(2.0f);
  struct Push {
    uint32_t e;
    int16_t x, y;
    float want[2];
  };
  const Push pushes[] = {
      {plain, 110, 100, {1.0f, 0.0f}},    // on the +x border: beyond that face
      {plain, 90, 100, {-1.0f, 0.0f}},
      {plain, 115, 115, {r, r}},          // beyond a corner: two faces, normalised
      {thin, 480, 100, {0.0f, -1.0f}},    // 1 unit deep: no x face, only the -y one (ly = y0)
      {wide, 700, 101, {-r, -r}},         // inside: half width 20 > lx = 0 gives the -x face
      {turned, 300, 75, {0.0f, -1.0f}},   // beyond the turned box's +x face
  };
  const uint32_t out = scratch(8);
  for (const Push& k : pushes) {
    run(col::kGridEntryPushDirection.vram, {w(k.x), w(k.y), k.e, out});
    EXPECT_EQ(mem.read_u32(out), bits(k.want[0])) << k.e << " " << k.x << "," << k.y;
    EXPECT_EQ(mem.read_u32(out + 4), bits(k.want[1])) << k.e << " " << k.x << "," << k.y;
  }
}

TEST_F(GridQueries, BoxOverlapNormalsPointFromBTowardsA) {
  level();
  const float r = 1.0f / std::sqrt(2.0f);
  struct Case {
    const char* what;
    Box a, b;
    uint32_t want;
    float normal[2];
    uint16_t side;
  };
  const Box b0{.x = 100, .y = 100};
  const Case cases[] = {
      {"touching along an edge", {.x = 120, .y = 100}, b0, 1, {1.0f, -0.0f}, 3},
      {"touching on the left", {.x = 80, .y = 100}, b0, 1, {-1.0f, 0.0f}, 4},
      // The centre on B's +x border is beyond no face; the half depth then picks the -y face.
      {"centre on the border", {.x = 110, .y = 100}, b0, 1, {0.0f, -1.0f}, 2},
      {"beyond a corner", {.x = 118, .y = 118}, b0, 1, {r, r}, 1},  // the y face overwrites side 3
      {"apart", {.x = 121, .y = 100}, b0, 0, {}, 0},
      {"clear of a turned box's corner", {.x = 112, .y = 112, .x0 = -3, .x1 = 3, .y0 = -3, .y1 = 3},
       {.x = 100, .y = 100, .heading = 0x2000}, 0, {}, 0},
      {"in an unturned box's corner", {.x = 112, .y = 112, .x0 = -3, .x1 = 3, .y0 = -3, .y1 = 3}, b0, 1,
       {r, r}, 1},
  };
  const uint32_t normal = scratch(8), side = scratch(4);
  for (const Case& k : cases) {
    const uint32_t a = add(k.a), b = add(k.b);
    fill(*this, normal, 8);
    fill(*this, side, 4);
    EXPECT_EQ(run(col::kGridBoxesOverlap, {a, b, normal, side}), k.want) << k.what;
    if (k.want != 0) {
      EXPECT_EQ(mem.read_u32(normal), bits(k.normal[0])) << k.what;
      EXPECT_EQ(mem.read_u32(normal + 4), bits(k.normal[1])) << k.what;
      EXPECT_EQ(mem.read_u16(side), k.side) << k.what;
    } else {
      EXPECT_EQ(mem.read_u32(normal), 0xA5A5A5A5u) << k.what;  // untouched
      EXPECT_EQ(mem.read_u16(side), 0xA5A5u) << k.what;
    }
    run(col::kGridRelease, {a});
    run(col::kGridRelease, {b});
  }
}

TEST_F(GridQueries, PairTestRejectsByTheCirclesAndTheHeightsBeforeTheBoxes) {
  level();
  const uint32_t normal = scratch(8), side = scratch(4);
  const Box big{.x = 1000, .y = 1000, .x0 = -100, .x1 = 100, .y0 = -100, .y1 = 100};
  const uint32_t a = add(big);
  // Corner to corner: the boxes overlap, their radii (137 each) do not reach.
  Box corner = big;
  corner.x = corner.y = 1195;
  const uint32_t b = add(corner);
  ASSERT_EQ(field(a, ge::kRadius), 137);
  EXPECT_EQ(run(col::kGridBoxesOverlap, {a, b, normal, side}), 1u);
  fill(*this, normal, 8);
  EXPECT_EQ(run(col::kGridPairTest, {a, b, normal, side}), 0u);
  EXPECT_EQ(mem.read_u32(normal), 0xA5A5A5A5u);

  // Heights count only with the switch set; touching ranges meet.
  const Box low{.x = 2000, .y = 1000, .z = 0, .z0 = 0, .z1 = 20};
  const uint32_t l = add(low);
  Box high = low;
  high.x = 2005;
  high.z = 21;
  const uint32_t h = add(high);
  high.z = 20;
  high.x = 1995;
  const uint32_t touching = add(high);
  set_vertical_test(*this, false);
  EXPECT_EQ(run(col::kGridPairTest, {l, h, normal, side}), 1u);
  set_vertical_test(*this, true);
  EXPECT_EQ(run(col::kGridPairTest, {l, h, normal, side}), 0u);
  EXPECT_EQ(run(col::kGridPairTest, {h, l, normal, side}), 0u);
  EXPECT_EQ(run(col::kGridPairTest, {l, touching, normal, side}), 1u);
}

TEST_F(GridQueries, SidePointsGoOnceAroundTheBox) {
  level();
  const uint32_t plain = add({.x = 100, .y = 100, .x0 = -20, .x1 = 20});
  const uint32_t turned = add({.x = 300, .y = 300, .x0 = -20, .x1 = 20, .heading = 0x2000});
  const uint32_t p1 = scratch(8), p2 = scratch(8);
  auto side = [&](uint32_t e, uint32_t s) {
    fill(*this, p1, 8);
    fill(*this, p2, 8);
    const uint32_t result = run(col::kGridEntrySidePoint, {e, s, 5, p1}, {p2});
    return std::make_pair(result, std::vector<float>{mem.read_f32(p1), mem.read_f32(p1 + 4), mem.read_f32(p2),
                                                     mem.read_f32(p2 + 4)});
  };
  for (auto [e, s] : {std::pair<uint32_t, uint32_t>{plain, 0}, {plain, 5}, {1400, 1}}) {
    EXPECT_EQ(side(e, s).first, 1u) << e << " side " << s;
    EXPECT_EQ(mem.read_u32(p1), 0xA5A5A5A5u);
    EXPECT_EQ(mem.read_u32(p2 + 4), 0xA5A5A5A5u);
  }
  const std::vector<float> want[] = {
      {75, 115, 125, 115}, {125, 115, 125, 85}, {125, 85, 75, 85}, {75, 85, 75, 115}};
  const uint32_t order[] = {1, 3, 2, 4};
  for (int i = 0; i < 4; ++i) {
    const auto [result, points] = side(plain, order[i]);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(points, want[i]) << "side " << order[i];
  }
  // Turned: each side ends where the next begins.
  std::vector<float> last = side(turned, 4).second;
  for (uint32_t s : order) {
    const std::vector<float> points = side(turned, s).second;
    EXPECT_EQ(points[0], last[2]) << "side " << s;
    EXPECT_EQ(points[1], last[3]) << "side " << s;
    last = points;
  }
}

// ---- overlap queries ------------------------------------------------------------------------------

TEST_F(GridQueries, OverlapRecordsComeBigListFirstThenLayerByLayerOncePerEntry) {
  level({kOrigin, kOrigin});
  // q's buckets: layer 0 (0, 0), layer 1 (1, 0), layer 2 (0, 1), layer 3 (1, 1).
  const Box small{.x = 1000, .y = 1000, .x0 = -50, .x1 = 50, .y0 = -50, .y1 = 50};
  auto at = [&](int16_t x, int16_t y, uint32_t kind = 0x8) {
    Box b = small;
    b.x = x, b.y = y, b.kind = kind, b.owner = 0x80250000u + static_cast<uint32_t>(x) * 0x10000u + w(y);
    return add(b);
  };
  const uint32_t q = add(small);
  Box big = small;
  big.x0 = big.y0 = -800, big.x1 = big.y1 = 800;
  big.x = 1600;
  const uint32_t big1 = add(big);
  big.x = 1000, big.y = 1700;
  const uint32_t big2 = add(big);
  ASSERT_GT(static_cast<int16_t>(field(big1, ge::kRadius)), 1024);
  const uint32_t l0a = at(920, 920);     // also in q's layer-1 bucket
  const uint32_t l0b = at(1010, 950);
  const uint32_t l3 = at(1030, 1030);    // only in q's layer-3 bucket
  const uint32_t l2 = at(1000, 1030);    // first met in layer 2
  const uint32_t l1 = at(1030, 1000);    // first met in layer 1
  at(1010, 990, 0x20000);                // a kind the mask leaves out
  const uint32_t stray = at(990, 1010);  // linked here, but its cell field names cell 1
  mem.write_u16(entry(stray) + ge::kCell, 1);

  const uint32_t buf = buffer();
  fill(*this, g::kVisitedList, 16);
  const uint32_t n = query(q, 0x8, buf);
  const std::vector<uint16_t> order = {static_cast<uint16_t>(big2), static_cast<uint16_t>(big1),
                                       static_cast<uint16_t>(l0b),  static_cast<uint16_t>(l0a),
                                       static_cast<uint16_t>(l1),   static_cast<uint16_t>(l2),
                                       static_cast<uint16_t>(l3)};
  EXPECT_EQ(indices(buf, n), order);
  EXPECT_TRUE(marks_clear(*this));
  // Each was tested once: the list of marks (emptied, its words left) holds every entry tested in
  // the big list and layers 0 to 2, once, and nothing of layer 3.
  std::vector<uint16_t> marked;
  for (uint32_t i = 0; i < 8; ++i) marked.push_back(mem.read_u16(g::kVisitedList + 2 * i));
  std::vector<uint16_t> want(order.begin(), order.end() - 1);
  want.push_back(0xA5A5);
  want.push_back(0xA5A5);
  EXPECT_EQ(marked, want);

  // A record: the owner, the entry, its centre and height, the push of q out of it, nz = 0 and
  // the side; the halfwords after the index and the side are not written.
  const uint32_t r = buf + gk::kBytes * 6;
  EXPECT_EQ(mem.read_u32(r + gk::kOwner), 0x80250000u + 1030u * 0x10000u + 1030u);
  EXPECT_EQ(mem.read_u16(r + 6), 0xA5A5);
  EXPECT_EQ(mem.read_f32(r + gk::kPoint), 1030.0f);
  EXPECT_EQ(mem.read_f32(r + gk::kPoint + 4), 1030.0f);
  EXPECT_EQ(mem.read_f32(r + gk::kPoint + 8), 0.0f);
  const float rr = 1.0f / std::sqrt(2.0f);
  EXPECT_EQ(mem.read_u32(r + gk::kNormal), bits(-rr));  // q lies below and left of l3
  EXPECT_EQ(mem.read_u32(r + gk::kNormal + 4), bits(-rr));
  EXPECT_EQ(mem.read_u32(r + gk::kNormal + 8), bits(0.0f));
  EXPECT_EQ(mem.read_u16(r + gk::kSide), 2);
  EXPECT_EQ(mem.read_u16(r + gk::kSide + 2), 0xA5A5);
  EXPECT_EQ(mem.read_u32(buf + gk::kBytes * 7), 0xA5A5A5A5u);

  // The stop flag: the first record alone.
  const uint32_t first = buffer();
  EXPECT_EQ(query(q, 0x8, first, 0, 1), 1u);
  EXPECT_EQ(indices(first, 1), std::vector<uint16_t>{static_cast<uint16_t>(big2)});
  EXPECT_EQ(mem.read_u32(first + gk::kBytes), 0xA5A5A5A5u);
  const uint32_t layered = buffer();
  EXPECT_EQ(query(q, 0x8, layered, 0, 0x10000), 7u);  // the flag is a halfword
  EXPECT_TRUE(marks_clear(*this));
}

TEST_F(GridQueries, ThirtyThreeOverlapsGiveThirtyTwoRecords) {
  for (const int16_t half : {int16_t{20}, int16_t{800}}) {  // in the buckets, in the big list
    level();
    const uint32_t q = add({.x = 2000, .y = 2000, .x0 = -60, .x1 = 60, .y0 = -60, .y1 = 60});
    for (int i = 0; i < 33; ++i) {
      const int16_t minus = static_cast<int16_t>(-half);
      add({.x = static_cast<int16_t>(1950 + 3 * i), .y = 2010, .x0 = minus, .x1 = half, .y0 = minus, .y1 = half});
    }
    const uint32_t buf = buffer();
    EXPECT_EQ(query(q, 0x8, buf), 32u) << half;
    EXPECT_EQ(mem.read_u32(buf + gk::kBytes * 32), 0xA5A5A5A5u) << half;  // nothing past the buffer
    const std::vector<uint16_t> found = indices(buf, 32);
    EXPECT_EQ(std::set<uint16_t>(found.begin(), found.end()).size(), 32u) << half;
    EXPECT_TRUE(marks_clear(*this));
  }
}

TEST_F(GridQueries, ProbesAndGrowMarginsFindTheBoxesAround) {
  level();
  const uint32_t left = add({.x = 1000, .y = 1000, .x0 = -50, .x1 = 50, .y0 = -50, .y1 = 50});
  const uint32_t right = add({.x = 1105, .y = 1000, .x0 = -50, .x1 = 50, .y0 = -50, .y1 = 50});
  const uint32_t buf = buffer();
  // A probe over the gap between them, from gridRegisterBox.
  const uint32_t probe = add_box(*this, {.x = 1052, .y = 1000, .x0 = -30, .x1 = 30}, col::kGridRegisterBox);
  ASSERT_NE(probe, kNone);
  EXPECT_EQ(query(probe, 0xFFFFFFFF, buf), 2u);
  EXPECT_EQ(indices(buf, 2), (std::vector<uint16_t>{static_cast<uint16_t>(right), static_cast<uint16_t>(left)}));

  // 5 units apart: found only with the boxes grown; q's box is given back.
  EXPECT_EQ(query(left, 0x8, buf, 0), 0u);
  EXPECT_EQ(query(left, 0x8, buf, 5), 1u);
  EXPECT_EQ(indices(buf, 1), std::vector<uint16_t>{static_cast<uint16_t>(right)});
  const int16_t extents[] = {-50, 50, -50, 50};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(static_cast<int16_t>(field(left, ge::kX0 + 2 * i)), extents[i]);
  EXPECT_EQ(field(left, ge::kRadius), 68);

  // An entry index that names no entry (a unit without one): 0, nothing written.
  const uint32_t untouched = buffer();
  EXPECT_EQ(query(0xFFFF, 0xFFFFFFFF, untouched), 0u);
  EXPECT_EQ(query(1400, 0xFFFFFFFF, untouched), 0u);
  EXPECT_EQ(mem.read_u32(untouched), 0xA5A5A5A5u);
}

TEST_F(GridQueries, PointQueriesFindTheBoxesHoldingThePoint) {
  level({kOrigin, Zone{6000, 0, 8000, 2000}});
  const uint32_t a = add({.x = 100, .y = 100, .owner = 0x80251000});
  const uint32_t big = add({.x = 500, .y = 500, .x0 = -800, .x1 = 800, .y0 = -800, .y1 = 800, .owner = 0x80252000});
  add({.x = 130, .y = 100, .owner = 0x80253000});
  add({.x = 100, .y = 100, .kind = 0x20000});
  const uint32_t buf = buffer();
  // 110.9 truncates to 110, on a's border.
  ASSERT_EQ(query_point(110.9f, 100.5f, 0x8, 0, buf), 2u);
  EXPECT_EQ(indices(buf, 2), (std::vector<uint16_t>{static_cast<uint16_t>(big), static_cast<uint16_t>(a)}));
  EXPECT_EQ(mem.read_u32(buf + gk::kOwner), 0x80252000u);
  EXPECT_EQ(mem.read_u32(buf + gk::kBytes + gk::kOwner), 0x80251000u);
  EXPECT_EQ(mem.read_u32(buf + gk::kPoint), 0xA5A5A5A5u);  // owner and index only
  EXPECT_EQ(query_point(111.0f, 100.5f, 0x8, 0, buf), 1u);
  EXPECT_EQ(query_point(110.9f, 100.5f, 0x8, 0, buf, 1), 1u);
  EXPECT_EQ(query_point(110.9f, 100.5f, 0x8, 1, buf), 0u);  // another cell
  EXPECT_EQ(query_point(110.9f, 100.5f, 0x8, 6, buf), 0u);  // a cell without buckets
  EXPECT_TRUE(marks_clear(*this));
}

// The query's rule, written plainly: candidates are the big list and, per layer, the entries
// whose centre lies in the bucket under the queried centre (or point), newest first; each is
// tested once; records are capped at 32 and end at the first with the stop flag.
class Reference : public ChainModel {
 public:
  using ChainModel::ChainModel;

  std::vector<Contact> overlap(uint32_t q, uint32_t mask, int16_t g, bool stop) {
    const uint32_t normal = w_.scratch(8), side = w_.scratch(4);
    grow(q, g);
    const int32_t x = s16(entry(q) + ge::kX), y = s16(entry(q) + ge::kY);
    std::vector<Contact> out = walk(q, mask, stop, x - min_x(), y - min_y(), nullptr, [&](uint32_t m) {
      std::optional<Contact> c;
      if (w_.run(col::kGridPairTest, {q, m, normal, side}) == 0) return c;
      c = Contact{};
      c->owner = w_.mem.read_u32(entry(m) + ge::kOwner);
      c->index = static_cast<uint16_t>(m);
      const int16_t centre[] = {s16(entry(m) + ge::kX), s16(entry(m) + ge::kY), s16(entry(m) + ge::kZ)};
      for (int i = 0; i < 3; ++i) c->point[i] = bits(static_cast<float>(centre[i]));
      c->normal[0] = w_.mem.read_u32(normal);
      c->normal[1] = w_.mem.read_u32(normal + 4);
      c->normal[2] = bits(0.0f);
      c->side = w_.mem.read_u16(side);
      return c;
    });
    grow(q, static_cast<int16_t>(-g));
    return out;
  }

  std::vector<Contact> point(float px, float py, uint32_t mask, bool stop) {
    const int16_t x = static_cast<int16_t>(quorl::trunc_w_s(px)), y = static_cast<int16_t>(quorl::trunc_w_s(py));
    const float rx = px - static_cast<float>(min_x()), ry = py - static_cast<float>(min_y());
    return walk(kNone, mask, stop, 0, 0, [&](int k, int32_t& column, int32_t& row) {
      column = static_cast<int16_t>(quorl::trunc_w_s(rx + kDx[k])) >> 10;
      row = static_cast<int16_t>(quorl::trunc_w_s(ry + kDy[k])) >> 10;
    }, [&](uint32_t m) {
      std::optional<Contact> c;
      if (w_.run(col::kGridPointInEntry, {w(x), w(y), m}) == 0) return c;
      c = Contact{};
      c->owner = w_.mem.read_u32(entry(m) + ge::kOwner);
      c->index = static_cast<uint16_t>(m);
      return c;
    });
  }

 private:
  template <typename Bucket, typename Test>
  std::vector<Contact> walk(uint32_t q, uint32_t mask, bool stop, int32_t rx, int32_t ry, Bucket bucket, Test test) {
    std::vector<Contact> out;
    std::set<uint32_t> tested;
    auto chain = [&](const std::vector<uint32_t>& list, int k) {
      for (uint32_t m : list) {
        if (m == q || tested.count(m) != 0) continue;
        if ((w_.mem.read_u32(entry(m) + ge::kKindBits) & mask) == 0) continue;
        const std::optional<Contact> c = test(m);
        if (c && std::none_of(out.begin(), out.end(), [&](const Contact& o) { return o.index == m; })) {
          out.push_back(*c);
          if (stop || out.size() == 32) return true;
        }
        if (k != 3) tested.insert(m);
      }
      return false;
    };
    if (chain(members(0, 0, 0, true), 0)) return out;
    for (int k = 0; k < 4; ++k) {
      int32_t column = (rx + kDx[k]) >> 10, row = (ry + kDy[k]) >> 10;
      if constexpr (!std::is_same_v<Bucket, std::nullptr_t>) bucket(k, column, row);
      if (chain(members(k, clamped_column(column), clamped_row(row), false), k)) break;
    }
    return out;
  }
};

TEST_F(GridQueries, RandomizedQueriesMatchThePlainRuleAndLeaveNoMarks) {
  level({Zone{-1000, -500, 5000, 3500}});
  Reference ref(*this);
  std::mt19937 rng(2026);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const uint32_t kinds[] = {0x8, 0x10, 0x100, 0x20000};
  const uint32_t masks[] = {0xFFFFFFFF, 0x8, 0x108, 0x20010};
  std::vector<uint32_t> live;
  auto random_box = [&] {
    const bool large = pick(0, 30) == 0;
    const int16_t hx = static_cast<int16_t>(large ? pick(700, 900) : pick(5, 200));
    const int16_t hy = static_cast<int16_t>(large ? pick(700, 900) : pick(5, 200));
    return Box{.x = static_cast<int16_t>(pick(-900, 1500)), .y = static_cast<int16_t>(pick(-400, 1200)),
               .z = static_cast<int16_t>(pick(-20, 20)), .x0 = static_cast<int16_t>(-pick(5, hx)), .x1 = hx,
               .y0 = static_cast<int16_t>(-hy), .y1 = static_cast<int16_t>(pick(5, hy)), .z0 = 0,
               .z1 = static_cast<int16_t>(pick(5, 40)), .heading = static_cast<uint16_t>(pick(0, 3) == 0 ? 0 : pick(0, 0xFFFF)),
               .kind = kinds[pick(0, 3)], .owner = static_cast<uint32_t>(0x80260000 + pick(0, 0xFFFF))};
  };
  const uint32_t buf = buffer();
  for (int round = 0; round < 600; ++round) {
    const int action = pick(0, 9);
    if (action < 4 || live.size() < 30) {
      const uint32_t e = add(random_box());
      if (e != kNone) ref.registered(e), live.push_back(e);
      continue;
    }
    if (action == 4) {
      const size_t i = static_cast<size_t>(pick(0, static_cast<int>(live.size()) - 1));
      run(col::kGridRelease, {live[i]});
      ref.released(live[i]);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    set_vertical_test(*this, pick(0, 1) == 1);
    const uint32_t mask = masks[pick(0, 3)];
    const bool stop = pick(0, 7) == 0;
    fill(*this, buf, gk::kBytes * 33);
    if (action == 9) {
      const float px = static_cast<float>(pick(-9000, 15000)) / 10.0f, py = static_cast<float>(pick(-4000, 12000)) / 10.0f;
      const uint32_t n = query_point(px, py, mask, 0, buf, stop);
      std::vector<Contact> got;
      for (const Contact& c : read_contacts(*this, buf, n)) got.push_back({c.owner, c.index});
      ASSERT_EQ(got, ref.point(px, py, mask, stop)) << "round " << round << " point " << px << "," << py;
    } else {
      uint32_t q = live[static_cast<size_t>(pick(0, static_cast<int>(live.size()) - 1))];
      if (action == 8) q = add_box(*this, random_box(), col::kGridRegisterBox);
      if (q == kNone) continue;
      const int16_t grow = static_cast<int16_t>(pick(0, 2) == 0 ? pick(1, 40) : 0);
      const uint32_t n = query(q, mask, buf, grow, stop ? 1 : 0);
      ASSERT_EQ(read_contacts(*this, buf, n), ref.overlap(q, mask, grow, stop)) << "round " << round << " q " << q;
      EXPECT_EQ(mem.read_u32(buf + gk::kBytes * n), 0xA5A5A5A5u) << "round " << round;
    }
    ASSERT_TRUE(marks_clear(*this)) << "round " << round;
  }
}

TEST_F(GridQueries, MoreCandidatesThanTheVisitedListHoldsGiveTheSameRecords) {
  level();
  Reference ref(*this);
  // Registered first, so last in the chains: met after the visited list is full, and met again
  // in the other layers' buckets.
  std::vector<uint32_t> near;
  for (int16_t d : {int16_t{-40}, int16_t{0}, int16_t{40}}) {
    near.push_back(add({.x = static_cast<int16_t>(2000 + d), .y = 1990}));
    ref.registered(near.back());
  }
  for (int i = 0; i < 250; ++i) {  // 250 candidates in q's layer-0 bucket, most of them apart
    const uint32_t e = add({.x = static_cast<int16_t>(1030 + 60 * (i % 16)), .y = static_cast<int16_t>(1030 + 60 * (i / 16)),
                            .x0 = -2, .x1 = 2, .y0 = -2, .y1 = 2});
    ref.registered(e);
  }
  const uint32_t q = add({.x = 2000, .y = 2000, .x0 = -50, .x1 = 50, .y0 = -50, .y1 = 50});
  const uint16_t free_head = mem.read_u16(g::kFreeHead);
  const uint32_t buf = buffer();
  const uint32_t n = query(q, 0xFFFFFFFF, buf);
  const std::vector<Contact> want = ref.overlap(q, 0xFFFFFFFF, 0, false);
  EXPECT_EQ(read_contacts(*this, buf, n), want);
  for (uint32_t e : near) {
    EXPECT_EQ(std::count_if(want.begin(), want.end(), [&](const Contact& c) { return c.index == e; }), 1) << e;
  }
  EXPECT_EQ(mem.read_u16(g::kFreeHead), free_head);
  EXPECT_TRUE(marks_clear(*this));
}

TEST_F(GridQueries, AreaMessagesReachTheOwnersAroundThePointInRecordOrder) {
  level();
  Recorder& seen = handler(12);
  const uint32_t p1 = place_process(12), p2 = place_process(12), p3 = place_process(12), p4 = place_process(12);
  // One layer-0 bucket: chain order is newest first.
  const uint32_t target = add({.x = 700, .y = 700, .x0 = -50, .x1 = 50, .y0 = -50, .y1 = 50, .owner = p4});
  add({.x = 760, .y = 700, .kind = 0x100, .owner = p1});
  add({.x = 650, .y = 700, .kind = 0x400000, .owner = p2});
  add({.x = 700, .y = 745, .kind = 0x8, .owner = p3});  // a unit: outside the mask 0x401100
  set_vertical_test(*this, true);
  run(kNearPoint, {target});
  ASSERT_EQ(seen.count(), 2u);
  EXPECT_EQ(seen.calls()[0].a[0], p2);
  EXPECT_EQ(seen.calls()[1].a[0], p1);
  for (const Seen& s : seen.calls()) EXPECT_EQ(s.a[2], 2u);

  // A probe of 60 around the point; the mask takes units and map items, not p1's kind.
  const uint32_t point = scratch(12);
  K(point, 700.5f);
  K(point + 4, 700.0f);
  K(point + 8, 7.0f);
  gametest::calls().clear();
  run(kAreaMessage, {0, point, 60, 0x11111111}, {0x22222222, 0x400008});
  ASSERT_EQ(seen.count(), 3u);
  EXPECT_EQ(seen.calls()[0].a[0], p3);
  EXPECT_EQ(seen.calls()[1].a[0], p2);
  EXPECT_EQ(seen.calls()[2].a[0], p4);
  for (const Seen& s : seen.calls()) EXPECT_EQ(s.a[2], 3u);
  EXPECT_TRUE(marks_clear(*this));
}

TEST_F(GridQueries, AQueryInsideAQueryEndsTheProgramNamingBoth) {
  level();
  const uint32_t a = add({.x = 1000, .y = 1000});
  add({.x = 1005, .y = 1000});
  const uint32_t s = scratch(12), e = scratch(12), contact = scratch(gk::kBytes);
  K(s, 900.0f);
  K(e, 1100.0f);
  // A sine that casts: a stand-in for a caller that queries from inside a query.
  fake(kSinAngle16, "sinAngle16").does([&](uint8_t* rdram, quorl_context* ctx) {
    game::call(rdram, ctx, col::kGridSegmentCast, {s, e, 0xFFFFFFFF, 0}, {0, 0, contact});
  });
  EXPECT_EXIT(
      query(a, 0xFFFFFFFF, buffer()),
      testing::ExitedWithCode(1), "gridSegmentCast started while gridQueryOverlap was running");
}

}  // namespace grid_queries_test
}  // namespace
