// The grid's segment tests and segment cast on fixture levels, with normal components of length 1
// and step divisors of 256: the flat test over three headings, the height test's top, bottom and
// side hits, the cast's choice of the nearer hit, the owner it skips, its margin, its first sample
// and big list, and a randomized run against the sampled rule written plainly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "game/collision/queries.h"
#include "game/console_call.h"
#include "runtime/float_convert.h"
#include "tests/game/collision/grid_world.h"

namespace {
namespace grid_cast_test {

using namespace gametest;
using namespace gridtest;

const Zone kOrigin{0, 0, 5000, 3000};  // bucket area x 0..7167, y 0..5119

uint32_t bits(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  return u;
}

struct V3 {
  float x = 0, y = 0, z = 0;
};

// What a segment test gave: its code, the hit point and the normal (three floats each).
struct SegmentResult {
  uint32_t code;
  float hit[3], normal[3];
};

class GridCast : public GameTest {
 protected:
  void SetUp() override {
    fake_unbuilt();
    prepare_grid(*this);
    grid_level(*this, {kOrigin});
    hit_ = scratch(12);
    normal_ = scratch(12);
  }
  uint32_t add(const Box& b) { return add_box(*this, b); }
  uint32_t vec(V3 v) {
    const uint32_t a = scratch(12);
    K(a, v.x);
    K(a + 4, v.y);
    K(a + 8, v.z);
    return a;
  }
  SegmentResult test(const game::Service& which, V3 s, V3 e, uint32_t entry_index) {
    fill(*this, hit_, 12);
    fill(*this, normal_, 12);
    SegmentResult r{run(which, {vec(s), vec(e), entry_index, hit_}, {normal_}), {}, {}};
    for (uint32_t i = 0; i < 3; ++i) r.hit[i] = mem.read_f32(hit_ + 4 * i), r.normal[i] = mem.read_f32(normal_ + 4 * i);
    return r;
  }
  // A cast into a contact filled with a pattern; its result.
  uint32_t cast(V3 s, V3 e, uint32_t contact, uint32_t mask = 0xFFFFFFFF, uint16_t margin = 0, uint32_t skip = 0,
                uint32_t c = 0) {
    fill(*this, contact, gk::kBytes);
    const uint32_t found = run(col::kGridSegmentCast, {vec(s), vec(e), mask, c}, {margin, skip, contact});
    EXPECT_TRUE(marks_clear(*this));
    return found;
  }
  float table(uint32_t i) const { return mem.read_f32(game::kSineTable + 4 * i); }

  uint32_t hit_ = 0, normal_ = 0;
};

TEST_F(GridCast, FlatTestReportsTheFaceCrossedFirstOverThreeHeadings) {
  struct Case {
    const char* what;
    float s[2], e[2];  // in the box's frame
    uint32_t code;
    float t;  // along the segment, for a face
  };
  const Case cases[] = {
      {"in through -x, out through +x", {-100, 5}, {100, 5}, 4, 0.3f},
      {"in through +x", {100, 0}, {-100, 0}, 3, 0.3f},
      {"in through +y", {10, 100}, {10, -100}, 1, 0.4f},
      {"left and below, in through -y", {-50, -100}, {-10, 100}, 2, 0.4f},
      {"starting inside", {0, 0}, {100, 100}, 7, 0.0f},
      {"zero length inside", {5, 5}, {5, 5}, 7, 0.0f},
      {"zero length outside", {60, 0}, {60, 0}, 0, 0.0f},
      {"ending short of -x", {-100, 0}, {-45, 0}, 0, 0.0f},
      {"ending short of +y", {10, 100}, {10, 25}, 0, 0.0f},
      {"passing beside", {-100, 30}, {100, 30}, 0, 0.0f},
  };
  for (const uint16_t heading : {uint16_t{0}, uint16_t{0x4000}, uint16_t{0x2000}}) {
    const uint32_t e = add({.x = 1000, .y = 1000, .x0 = -40, .x1 = 40, .y0 = -20, .y1 = 20, .heading = heading});
    ASSERT_EQ(mem.read_u16(entry(e) + ge::kHeading), heading);
    // The heading's sine and cosine (the table's entries; heading 0 has the game's cosine 1).
    const float s = heading == 0 ? 0.0f : table(heading >> 8);
    const float c = heading == 0 ? 1.0f : table(((heading >> 8) + 64) & 0xFF);
    auto world = [&](const float l[2]) { return V3{1000 + (l[0] * c + l[1] * s), 1000 + (-l[0] * s + l[1] * c), 0}; };
    for (const Case& k : cases) {
      const V3 ws = world(k.s), we = world(k.e);
      const SegmentResult r = test(col::kGridSegmentTest2D, ws, we, e);
      ASSERT_EQ(r.code, k.code) << k.what << " at heading " << heading;
      if (k.code == 0) continue;
      if (k.code == 7) {
        EXPECT_EQ(r.hit[0], ws.x) << k.what;
        EXPECT_EQ(r.hit[1], ws.y) << k.what;
        EXPECT_EQ(r.normal[0], 0.0f) << k.what;
        EXPECT_EQ(r.normal[1], 1.0f) << k.what;
        continue;
      }
      EXPECT_NEAR(r.hit[0], ws.x + k.t * (we.x - ws.x), 1e-3) << k.what << " at heading " << heading;
      EXPECT_NEAR(r.hit[1], ws.y + k.t * (we.y - ws.y), 1e-3) << k.what << " at heading " << heading;
      const float along = ((r.hit[0] - ws.x) * (we.x - ws.x) + (r.hit[1] - ws.y) * (we.y - ws.y)) /
                          ((we.x - ws.x) * (we.x - ws.x) + (we.y - ws.y) * (we.y - ws.y));
      EXPECT_GT(along, 0.0f) << k.what;
      EXPECT_LT(along, 1.0f) << k.what;
      const float normals[4][2] = {{s, c}, {-s, -c}, {c, -s}, {-c, s}};
      EXPECT_EQ(bits(r.normal[0]), bits(normals[k.code - 1][0])) << k.what << " at heading " << heading;
      EXPECT_EQ(bits(r.normal[1]), bits(normals[k.code - 1][1])) << k.what << " at heading " << heading;
      EXPECT_EQ(mem.read_u32(hit_ + 8), 0xA5A5A5A5u) << "the flat test writes x and y only";
      EXPECT_EQ(mem.read_u32(normal_ + 8), 0xA5A5A5A5u) << "the flat test writes x and y only";
    }
    run(col::kGridRelease, {e});
  }
}

TEST_F(GridCast, HeightTestDropsOntoTopsAndRisesIntoBottoms) {
  // Heights 10 .. 40.
  const uint32_t e = add({.x = 1000, .y = 1000, .z = 10, .x0 = -40, .x1 = 40, .y0 = -20, .y1 = 20, .z0 = 0, .z1 = 30});
  struct Case {
    const char* what;
    V3 s, e;
    uint32_t code;
    V3 hit;
    float nz;
  };
  const Case cases[] = {
      {"passing above", {900, 1000, 50}, {1100, 1000, 45}, 0, {}, 0},
      {"passing below", {900, 1000, 9}, {1100, 1000, 0}, 0, {}, 0},
      {"dropping onto the top", {950, 1000, 60}, {1010, 1000, 20}, 5, {980, 1000, 40}, 1},
      {"rising into the bottom", {950, 1000, 0}, {1010, 1000, 20}, 6, {980, 1000, 10}, -1},
      {"into the side", {900, 1000, 20}, {1100, 1000, 30}, 4, {960, 1000, 23}, 0},
      {"zero length inside", {1000, 1000, 20}, {1000, 1000, 20}, 7, {1000, 1000, 20}, 1},
      {"zero length above", {1000, 1000, 41}, {1000, 1000, 41}, 0, {}, 0},
      // With the start and end at one x the height at the side is taken as the start's (50, over
      // the top), and the top is then met beside the box: no hit, though the side is at 34.
      {"along y, start over the top", {1000, 900, 50}, {1000, 1100, 10}, 0, {}, 0},
  };
  set_vertical_test(*this, true);
  for (const Case& k : cases) {
    const SegmentResult r = test(col::kGridSegmentTest3D, k.s, k.e, e);
    ASSERT_EQ(r.code, k.code) << k.what;
    if (k.code == 0) continue;
    EXPECT_EQ(r.hit[0], k.hit.x) << k.what;
    EXPECT_EQ(r.hit[1], k.hit.y) << k.what;
    EXPECT_NEAR(r.hit[2], k.hit.z, 1e-4) << k.what;
    if (k.code >= 5) {
      EXPECT_EQ(r.normal[0], 0.0f) << k.what;
      EXPECT_EQ(r.normal[1], 0.0f) << k.what;
    }
    EXPECT_EQ(r.normal[2], k.nz) << k.what;
  }
}

TEST_F(GridCast, CastsKeepTheNearerHitOfASampleWhateverTheChainOrder) {
  const uint32_t contact = scratch(gk::kBytes);
  for (const bool near_first : {true, false}) {
    const Box near{.x = 700, .y = 500, .owner = 0x80261000}, far{.x = 760, .y = 500, .owner = 0x80262000};
    const uint32_t a = add(near_first ? near : far), b = add(near_first ? far : near);
    const uint32_t want = near_first ? a : b;
    ASSERT_EQ(cast({600, 500, 3}, {900, 500, 3}, contact), 1u);
    const Contact c = read_contact(*this, contact);
    EXPECT_EQ(c.owner, 0x80261000u);
    EXPECT_EQ(c.index, want);
    const float point[] = {690, 500, 0}, normal[] = {-1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(c.point[i], bits(point[i])) << i;
      EXPECT_EQ(c.normal[i], bits(normal[i])) << i;
    }
    EXPECT_EQ(c.side, 4);
    EXPECT_EQ(mem.read_u16(contact + 6), 0xA5A5);
    run(col::kGridRelease, {a});
    run(col::kGridRelease, {b});
  }
  // The first sample (x 228) has a's bucket, not b's; b reaches nearer, but the cast ends with the
  // sample that hit.
  const uint32_t a = add({.x = 1000, .y = 100});
  const uint32_t b = add({.x = 1100, .y = 100, .x0 = -500});
  ASSERT_EQ(cast({100, 100, 0}, {1900, 100, 0}, contact), 1u);
  EXPECT_EQ(read_contact(*this, contact).index, a);
  EXPECT_EQ(read_contact(*this, contact).point[0], bits(990.0f));
  ASSERT_EQ(cast({500, 100, 0}, {1900, 100, 0}, contact), 1u);  // from 500 the first sample has b's
  EXPECT_EQ(read_contact(*this, contact).index, b);
}

TEST_F(GridCast, CastsSkipTheOwnerAndGrowCandidatesByTheMargin) {
  constexpr uint32_t kUnit = 0x80263000;
  const uint32_t own = add({.x = 1000, .y = 1000, .x0 = -20, .x1 = 20, .y0 = -20, .y1 = 20, .owner = kUnit});
  const uint32_t other = add({.x = 1100, .y = 1000});
  const uint32_t contact = scratch(gk::kBytes);
  // From the unit's own centre: its own box is skipped.
  ASSERT_EQ(cast({1000, 1000, 0}, {1200, 1000, 0}, contact, 0xFFFFFFFF, 0, kUnit), 1u);
  EXPECT_EQ(read_contact(*this, contact).index, other);
  EXPECT_EQ(read_contact(*this, contact).point[0], bits(1090.0f));
  ASSERT_EQ(cast({1000, 1000, 0}, {1200, 1000, 0}, contact), 1u);
  EXPECT_EQ(read_contact(*this, contact).index, own);
  EXPECT_EQ(read_contact(*this, contact).side, 7);

  // 5 beside the other box: a hit only with a margin, on the grown face; the box is given back.
  EXPECT_EQ(cast({1050, 1015, 0}, {1250, 1015, 0}, contact, 0xFFFFFFFF, 0, kUnit), 0u);
  EXPECT_EQ(mem.read_u32(contact), 0xA5A5A5A5u);  // no hit, nothing written
  ASSERT_EQ(cast({1050, 1015, 0}, {1250, 1015, 0}, contact, 0xFFFFFFFF, 10, kUnit), 1u);
  EXPECT_EQ(read_contact(*this, contact).index, other);
  EXPECT_EQ(read_contact(*this, contact).point[0], bits(1080.0f));
  const int16_t extents[] = {-10, 10, -10, 10};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(static_cast<int16_t>(mem.read_u16(entry(other) + ge::kX0 + 2 * i)), extents[i]);
  EXPECT_EQ(cast({1000, 1000, 0}, {1200, 1000, 0}, contact, 0x10), 0u);  // no kind in the mask
}

TEST_F(GridCast, TheBigListIsWalkedWhenTheFirstSampleIsInTheArea) {
  const uint32_t contact = scratch(gk::kBytes);
  const uint32_t big = add({.x = 0, .y = 500, .x0 = -800, .x1 = 800, .y0 = -800, .y1 = 800});
  ASSERT_GT(static_cast<int16_t>(mem.read_u16(entry(big) + ge::kRadius)), 1024);
  // The first sample (half a step on) is at x -500, outside the area: nothing is tested.
  EXPECT_EQ(cast({-600, 500, 0}, {-400, 500, 0}, contact), 0u);
  EXPECT_EQ(mem.read_u32(contact), 0xA5A5A5A5u);
  // From -100 the first sample is at 31.
  ASSERT_EQ(cast({-100, 500, 0}, {2000, 500, 0}, contact), 1u);
  EXPECT_EQ(read_contact(*this, contact).index, big);
  EXPECT_EQ(read_contact(*this, contact).side, 7);

  // A big-list box nearer than the box hit at the first sample wins; one alone is found too.
  const uint32_t small = add({.x = 3300, .y = 2500});
  const uint32_t wide = add({.x = 3950, .y = 2500, .x0 = -800, .x1 = 800, .y0 = -800, .y1 = 800});
  ASSERT_EQ(cast({3100, 2500, 0}, {6000, 2500, 0}, contact), 1u);
  EXPECT_EQ(read_contact(*this, contact).index, wide);
  EXPECT_EQ(read_contact(*this, contact).point[0], bits(3150.0f));
  run(col::kGridRelease, {wide});
  ASSERT_EQ(cast({3100, 2500, 0}, {6000, 2500, 0}, contact), 1u);
  EXPECT_EQ(read_contact(*this, contact).index, small);
  EXPECT_EQ(cast({3100, 2500, 0}, {6000, 2500, 0}, contact, 0xFFFFFFFF, 0, 0, 1), 0u);  // a cell without buckets
}

// The cast's rule, written plainly: samples half a step on and then a truncated step apart while
// in the area, the entries whose centres lie in a sample's four buckets (newest first) tested once,
// stopping after the first sample with a hit, then the big list; a hit is kept when strictly
// nearer than the best one, whose squared distance is kept as an unsigned word.
class Reference : public ChainModel {
 public:
  using ChainModel::ChainModel;

  std::optional<Contact> cast(V3 s, V3 e, uint32_t mask, uint16_t margin, uint32_t skip, bool heights) {
    const uint32_t sa = w_.scratch(12), ea = w_.scratch(12), hit = w_.scratch(12), normal = w_.scratch(12);
    for (uint32_t i = 0; i < 3; ++i) {
      w_.K(sa + 4 * i, (&s.x)[i]);
      w_.K(ea + 4 * i, (&e.x)[i]);
    }
    const float dx = e.x - s.x, dy = e.y - s.y;
    auto steps = [](float d) {
      const uint32_t n = game::trunc_unsigned(std::fabs(d) / kStep, 2147483648.0f) & 0xFFFF;
      return n == 0 ? 1u : n;
    };
    const uint32_t n = std::max(steps(dx), steps(dy));
    const float step_x = dx / static_cast<float>(n), step_y = dy / static_cast<float>(n);
    int16_t rx = static_cast<int16_t>(quorl::trunc_w_s((s.x + step_x / 2.0f) - static_cast<float>(min_x())));
    int16_t ry = static_cast<int16_t>(quorl::trunc_w_s((s.y + step_y / 2.0f) - static_cast<float>(min_y())));
    auto in_area = [&] { return rx >= 0 && ry >= 0 && rx < across() * 1024 && ry < down() * 1024; };
    if (!in_area()) return std::nullopt;

    std::optional<Contact> best_contact;
    uint32_t best = 0xFFFFFFFF;
    std::set<uint32_t> tested;
    auto chain = [&](const std::vector<uint32_t>& list, int k) {
      bool any = false;
      for (uint32_t m : list) {
        if (skip != 0 && w_.mem.read_u32(entry(m) + ge::kOwner) == skip) continue;
        if ((w_.mem.read_u32(entry(m) + ge::kKindBits) & mask) == 0 || tested.count(m) != 0) continue;
        grow(m, static_cast<int16_t>(margin));
        fill(w_, hit, 12, 0);
        fill(w_, normal, 12, 0);
        const uint32_t code = w_.run(heights ? col::kGridSegmentTest3D : col::kGridSegmentTest2D, {sa, ea, m, hit}, {normal});
        grow(m, static_cast<int16_t>(-margin));
        if (k != 3) tested.insert(m);
        if (code == 0) continue;
        any = true;
        const float hx = w_.mem.read_f32(hit), hy = w_.mem.read_f32(hit + 4), hz = w_.mem.read_f32(hit + 8);
        float d2 = (s.x - hx) * (s.x - hx) + (s.y - hy) * (s.y - hy);
        if (heights) d2 = d2 + (s.z - hz) * (s.z - hz);
        const double limit = static_cast<double>(best);  // 0xffffffff counts as 4294967295
        if (!(d2 < static_cast<float>(limit))) continue;
        best = game::trunc_unsigned(d2, 2147483648.0f);
        Contact c;
        c.owner = w_.mem.read_u32(entry(m) + ge::kOwner);
        c.index = static_cast<uint16_t>(m);
        for (uint32_t i = 0; i < 3; ++i) {
          c.point[i] = w_.mem.read_u32(hit + 4 * i);
          c.normal[i] = w_.mem.read_u32(normal + 4 * i);
        }
        c.side = static_cast<uint16_t>(code);
        best_contact = c;
      }
      return any;
    };
    for (uint32_t i = 0; i <= n && in_area(); ++i) {
      bool any = false;
      for (int k = 0; k < 4; ++k) {
        const int32_t column = clamped_column((rx + kDx[k]) >> 10), row = clamped_row((ry + kDy[k]) >> 10);
        any = chain(members(k, column, row, false), k) || any;
      }
      if (any) break;
      rx = static_cast<int16_t>(rx + quorl::trunc_w_s(step_x));
      ry = static_cast<int16_t>(ry + quorl::trunc_w_s(step_y));
    }
    chain(members(0, 0, 0, true), 0);
    return best_contact;
  }
};

TEST_F(GridCast, RandomizedCastsFollowTheSampledRule) {
  Reference ref(*this);
  std::mt19937 rng(2027);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto coord = [&](int lo, int hi) { return static_cast<float>(pick(lo * 4, hi * 4)) / 4.0f; };
  const uint32_t owners[] = {0x80264000, 0x80265000, 0x80266000};
  std::vector<uint32_t> live;
  for (int i = 0; i < 160; ++i) {
    const bool large = pick(0, 40) == 0;
    const int16_t hx = static_cast<int16_t>(large ? pick(700, 900) : pick(5, 120));
    const int16_t hy = static_cast<int16_t>(large ? pick(700, 900) : pick(5, 120));
    const uint32_t e = add({.x = static_cast<int16_t>(pick(0, 4500)), .y = static_cast<int16_t>(pick(0, 2800)),
                            .z = static_cast<int16_t>(pick(-30, 30)), .x0 = static_cast<int16_t>(-hx), .x1 = hx,
                            .y0 = static_cast<int16_t>(-pick(5, hy)), .y1 = hy, .z0 = 0,
                            .z1 = static_cast<int16_t>(pick(5, 60)),
                            .heading = static_cast<uint16_t>(pick(0, 2) == 0 ? 0 : pick(0, 0xFFFF)),
                            .kind = pick(0, 3) == 0 ? 0x100u : 0x8u, .owner = owners[pick(0, 2)]});
    if (e != kNone) ref.registered(e), live.push_back(e);
  }
  const uint32_t contact = scratch(gk::kBytes);
  int hits = 0;
  for (int round = 0; round < 600; ++round) {
    const bool heights = pick(0, 2) == 0;
    set_vertical_test(*this, heights);
    const V3 s{coord(-300, 4800), coord(-300, 3100), coord(-40, 80)};
    V3 e{s.x + coord(-3000, 3000) * (pick(0, 3) == 0 ? 0.1f : 1.0f), s.y + coord(-2000, 2000), coord(-40, 80)};
    if (pick(0, 15) == 0) e = s;
    const uint32_t mask = pick(0, 3) == 0 ? 0x100u : 0xFFFFFFFFu;
    const uint16_t margin = static_cast<uint16_t>(pick(0, 3) == 0 ? pick(1, 30) : 0);
    const uint32_t skip = pick(0, 2) == 0 ? owners[pick(0, 2)] : 0;
    const uint32_t found = cast(s, e, contact, mask, margin, skip);
    const std::optional<Contact> want = ref.cast(s, e, mask, margin, skip, heights);
    ASSERT_EQ(found, want ? 1u : 0u) << "round " << round;
    if (want) {
      ++hits;
      ASSERT_EQ(read_contact(*this, contact), *want) << "round " << round;
    } else {
      ASSERT_EQ(mem.read_u32(contact), 0xA5A5A5A5u) << "round " << round;
    }
    if (round % 50 == 0 && !live.empty()) {  // some churn in the chains
      const size_t i = static_cast<size_t>(pick(0, static_cast<int>(live.size()) - 1));
      run(col::kGridRelease, {live[i]});
      ref.released(live[i]);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  EXPECT_GT(hits, 100);
}

}  // namespace grid_cast_test
}  // namespace
