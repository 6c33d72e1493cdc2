// The collision grid's core on a fixture level with chosen layer offsets: the pool and its free
// list, the cells and their map records, the radius rule, the heading rules, clamping into the
// cell, the probe box, the pool's reclaim, a randomized check of every set operation against a
// plain model, the limits that keep stray indices, full visited lists, outlying centres and a
// full arena from writing where they must not, and the probe of the landed area message.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "game/collision/contract.h"
#include "game/collision/grid.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/weapons/contract.h"
#include "runtime/sections.h"
#include "tests/support/game_world.h"

namespace {
namespace grid_core_test {

using namespace gametest;
namespace col = game::collision;
namespace g = col::grid;
namespace ge = col::grid_entry;
namespace gc = col::grid_cell;
namespace arena = game::scene::arena;

constexpr uint32_t kLevelId = 0x8021949C, kGameMode = 0x802194A0;
constexpr uint32_t kBroadcastAreaMessage = 0x800A2C6C;
// Half a 1,024-unit bucket in x, in y, or in both. SetUp copies the offsets into the grid's tables
// and slot() computes with the same arrays, so the model and the grid agree. With min x 0, x = 600
// is in column 0 of layer 0, but in column (600 + 512) >> 10 = 1 of layer 1.
constexpr uint16_t kDx[4] = {0, 512, 0, 512}, kDy[4] = {0, 0, 512, 512};
// One value with three uses here: it ends a chain, stands in the cell field of an entry that has
// no cell, and is the result of a registration that took nothing.
constexpr uint16_t kNone = 0xFFFF;

// Sign-extends a coordinate into a 32-bit argument word, so that -20 is passed as 0xFFFFFFEC and
// not as 0x0000FFEC.
uint32_t w(int32_t v) { return static_cast<uint32_t>(v); }

// Extents relative to the centre, not world coordinates. The default gives a radius of 10 + 3 * 10
// / 8 = 13, well inside the limit for the buckets.
struct Box {
  int16_t x0 = -10, x1 = 10, y0 = -10, y1 = 10, z0 = 0, z1 = 20;
};

// Helpers read the grid's memory directly instead of asking the grid. A test must call level()
// before using a cell, because that is what fills in the bucket counts and heads the helpers
// depend on.
class Grid : public GameTest {
 protected:
  void SetUp() override {
    fake_unbuilt();
    for (uint32_t k = 0; k < 4; ++k) {
      mem.write_u16(g::kLayerDx + 2 * k, kDx[k]);
      mem.write_u16(g::kLayerDy + 2 * k, kDy[k]);
    }
    // Dividend of the map scale: a level of 5,000 x 3,000 gives 1000 / 5000 = 0.2, the smaller of
    // the two quotients.
    K(g::kMapScaleConstant, 1000.0f);
    // Starting the arena at its base makes the address of each bucket array predictable: cell 0's
    // heads lie at kBase itself.
    mem.write_u32(arena::kNext, arena::kBase);
    mem.write_u32(arena::kLeft, arena::kBytes);
  }

  // Whatever the initialisation reads, such as the level and mode words or the arena's remaining
  // bytes, has to be written before this call.
  void level(std::vector<Zone> zones) {
    place_level(std::move(zones));
    run(col::kInitCollisionGrid);
  }

  static uint32_t entry(uint32_t e) { return g::kEntries + g::kEntryBytes * e; }
  static uint32_t cell(uint32_t c) { return g::kCells + g::kCellBytes * c; }
  int16_t s16(uint32_t a) const { return static_cast<int16_t>(mem.read_u16(a)); }
  uint16_t field(uint32_t e, uint32_t offset) const { return mem.read_u16(entry(e) + offset); }
  uint16_t free_head() const { return mem.read_u16(g::kFreeHead); }

  // Returns the entry index or kNone. The height is fixed at 5, and vram selects which of the
  // registering functions receives this argument list.
  uint32_t reg(int16_t x, int16_t y, Box b = {}, uint16_t heading = 0, uint32_t kind = 0x8, uint32_t c = 0,
               uint32_t owner = 0x80224EF0, uint32_t vram = col::kGridRegister.vram) {
    return run(vram, {owner, w(x), w(y), 5}, {w(b.x0), w(b.x1), w(b.y0), w(b.y1), w(b.z0), w(b.z1), heading, kind, c});
  }

  // The entries of the chain that starts at a head halfword, through next[k].
  std::vector<uint16_t> chain(uint32_t head, int k) const {
    std::vector<uint16_t> out;
    // Stops after 1,401 entries, one more than the pool holds, so a chain that loops back on
    // itself fails a comparison instead of hanging the test.
    for (uint16_t e = mem.read_u16(head); e != kNone && out.size() <= 1400; e = field(e, ge::kNext + 2 * k)) {
      out.push_back(e);
    }
    return out;
  }
  // Free entries are chained through link 0, the halfword the big list and layer 0 also use. An
  // entry can therefore be in only one of these three at a time.
  std::vector<uint16_t> free_list() const { return chain(g::kFreeHead, 0); }

  // Address of the cell's head halfwords: the big list first, then layers 0 to 3 with across *
  // down heads each. It is 0 for a cell that got no buckets.
  uint32_t heads(uint32_t c) const { return mem.read_u32(cell(c) + gc::kHeads); }
  int32_t across(uint32_t c) const { return mem.read_u16(cell(c) + gc::kAcross); }
  int32_t down(uint32_t c) const { return mem.read_u16(cell(c) + gc::kDown); }

  // The slot of layer k under (x, y) in cell c, taken into the layer at its edges.
  int32_t slot(uint32_t c, int32_t x, int32_t y, int k) const {
    // The shift rounds towards minus infinity, so a centre 50 units left of the area gives column
    // -1, which the clamp below turns into 0.
    const int32_t col = (x - s16(cell(c) + gc::kMinX) + kDx[k]) >> 10;
    const int32_t row = (y - s16(cell(c) + gc::kMinY) + kDy[k]) >> 10;
    // In a 7 x 5 cell at the origin, (1000, 1000) in layer 3 has column and row (1000 + 512) >> 10
    // = 1, hence slot 1 + 7 * (3 * 5 + 1) + 1 = 114.
    return 1 + across(c) * (k * down(c) + std::clamp(row, 0, down(c) - 1)) + std::clamp(col, 0, across(c) - 1);
  }
  // The slots of layer k whose chains hold e.
  std::vector<int32_t> slots_holding(uint32_t c, uint32_t e, int k) const {
    std::vector<int32_t> out;
    // For 7 x 5 buckets, layer 1 covers slots 36 to 70. Every bucket is searched, so an entry left
    // behind in a wrong one is found too.
    for (int32_t s = 1 + across(c) * k * down(c); s < 1 + across(c) * (k + 1) * down(c); ++s) {
      for (uint16_t in : chain(heads(c) + 2 * static_cast<uint32_t>(s), k)) {
        if (in == e) out.push_back(s);
      }
    }
    return out;
  }
  // e lies in exactly the bucket under its centre in every layer and not in the big list.
  void expect_bucketed(uint32_t c, uint32_t e) const {
    // Takes the stored centre and not the requested one, since registration may have clamped it.
    const int32_t x = s16(entry(e) + ge::kX), y = s16(entry(e) + ge::kY);
    for (int k = 0; k < 4; ++k) {
      // Comparing with a one-element list also rejects an entry that is linked twice, because
      // slots_holding() reports a slot once per occurrence.
      EXPECT_EQ(slots_holding(c, e, k), std::vector<int32_t>{slot(c, x, y, k)}) << "entry " << e << " layer " << k;
    }
    const std::vector<uint16_t> big = chain(heads(c), 0);
    EXPECT_EQ(std::count(big.begin(), big.end(), e), 0) << e;
  }
  void expect_in_no_chain(uint32_t c, uint32_t e) const {
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(slots_holding(c, e, k).empty()) << e << " layer " << k;
    const std::vector<uint16_t> big = chain(heads(c), 0);
    EXPECT_EQ(std::count(big.begin(), big.end(), e), 0) << e;
  }

  // The grid's memory: the pool, the free-list head, the cells, the visited list and count, and
  // the arena's bucket arrays.
  std::vector<uint8_t> grid_bytes() const {
    // The visited list has to stay first in the result: the radius test finds an entry's bytes by
    // subtracting kVisitedList from their address.
    std::vector<uint8_t> out = mem.read_bytes(g::kVisitedList, 0x803978E0 + 56000 - g::kVisitedList);
    const std::vector<uint8_t> count = mem.read_bytes(g::kVisitedCount, 2);
    const std::vector<uint8_t> buckets = mem.read_bytes(arena::kBase, mem.read_u32(arena::kNext) - arena::kBase);
    out.insert(out.end(), count.begin(), count.end());
    out.insert(out.end(), buckets.begin(), buckets.end());
    return out;
  }
};

const Zone kField{-1000, -500, 4000, 2500};  // 5,000 x 3,000: 7 x 5 buckets
const Zone kOrigin{0, 0, 5000, 3000};         // bucket area x 0..7167, y 0..5119

TEST_F(Grid, SetUpChainsThePoolAndBuildsEachZonesCell) {
  level({kField, Zone{0, 0, 2000, 8000}});
  for (uint32_t e = 0; e < 1400; ++e) ASSERT_EQ(field(e, ge::kCell), kNone) << e;
  EXPECT_EQ(mem.read_u16(g::kVisitedCount), 0);

  const int16_t c0[] = {-1000, -500, 5000, 3000, 7, 5};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(s16(cell(0) + 2 * i), c0[i]) << i;
  EXPECT_EQ(heads(0), arena::kBase);
  // One big-list head and 4 * 7 * 5 bucket heads make 141, or 282 bytes, all of them empty at the
  // start.
  for (uint32_t i = 0; i < 141; ++i) ASSERT_EQ(mem.read_u16(arena::kBase + 2 * i), kNone) << i;
  EXPECT_EQ(mem.read_u16(arena::kBase + 282), 0);  // one past the array
  EXPECT_EQ(heads(1), arena::kBase + 288);          // rounded to 8 bytes
  EXPECT_EQ(across(1), 4);
  EXPECT_EQ(down(1), 10);
  EXPECT_EQ(mem.read_f32(cell(0) + gc::kMapScale), 0.2f);
  EXPECT_EQ(mem.read_f32(cell(1) + gc::kMapScale), 0.0f);  // cell 0 only

  // The free list hands out 0, 1, ..., 1399, then none; released entries come back last first.
  Recorder& kind34 = fake(game::objects::kReclaimGridEntryKind34);
  Recorder& kind16 = fake(game::weapons::kReclaimGridEntryKind16);
  // Draining the pool checks the whole order of the free list. Both reclaim functions are faked
  // beforehand because the allocation that finds it empty calls them.
  for (uint32_t e = 0; e < 1400; ++e) ASSERT_EQ(run(col::kGridAllocEntry), e);
  EXPECT_EQ(run(col::kGridAllocEntry), kNone);
  EXPECT_EQ(kind34.count(), 1u);
  EXPECT_EQ(kind16.count(), 1u);
  run(col::kGridRelease, {5});
  run(col::kGridRelease, {9});
  EXPECT_EQ(free_list(), (std::vector<uint16_t>{9, 5}));
  EXPECT_EQ(run(col::kGridAllocEntry), 9u);
  EXPECT_EQ(run(col::kGridAllocEntry), 5u);
}

TEST_F(Grid, MapScaleAndMapRecordByLevelAndMode) {
  // Written to the record field before each level is built, so that a field left alone can be told
  // from one set to 0.
  constexpr uint32_t kKept = 0xDEADBEEF;
  auto record = [](uint32_t n) { return g::kMapRecords + 28 * n; };
  struct Case {
    uint32_t level, mode, map;
  };
  const Case cases[] = {
      {2, 7, record(25)},  {2, 14, record(25)}, {2, 6, record(26)}, {2, 15, record(26)}, {17, 8, kKept},
      {23, 14, kKept},     {17, 3, record(1)},  {23, 3, record(29)}, {25, 9, 0},         {25, 2, 0},
      {26, 9, record(21)}, {27, 2, kKept},      {0xFFFFFFFF, 2, kKept},
  };
  for (const Case& c : cases) {
    mem.write_u32(cell(0) + gc::kMapRecord, kKept);
    mem.write_u32(kLevelId, c.level);
    mem.write_u32(kGameMode, c.mode);
    level({Zone{0, 0, 2000, 8000}});
    EXPECT_EQ(mem.read_u32(cell(0) + gc::kMapRecord), c.map) << "level " << c.level << " mode " << c.mode;
  }
  EXPECT_EQ(mem.read_f32(cell(0) + gc::kMapScale), 0.125f);  // the smaller quotient
}

TEST_F(Grid, RadiusDecidesBetweenBucketsAndTheBigList) {
  level({kOrigin});
  // The radius is the larger half extent plus three eighths of the smaller, in integers: 300 + 3 *
  // 50 / 8 = 318.
  const uint32_t e = reg(1000, 1000, {-100, 300, -50, 40});
  EXPECT_EQ(field(e, ge::kRadius), 318);
  expect_bucketed(0, e);

  struct Case {
    Box box;
    uint16_t radius;
    bool big;
  };
  // The limit itself still goes into the buckets and 1,025 is the first radius for the big list.
  // The third box gives 800 + 3 * 700 / 8 = 1062, so it is the combined radius that counts and not
  // the longest side.
  const Case cases[] = {
      {{-1024, 1024, 0, 0}, 1024, false},
      {{-1025, 0, 0, 0}, 1025, true},
      {{-800, 100, 100, 700}, 1062, true},
      {{-32768, 32767, 0, 0}, 32768, false},  // reads negative as s16: bucketed
  };
  for (const Case& c : cases) {
    const uint32_t n = reg(2000, 1500, c.box);
    EXPECT_EQ(field(n, ge::kRadius), c.radius);
    const std::vector<uint16_t> big = chain(heads(0), 0);
    EXPECT_EQ(std::count(big.begin(), big.end(), n), c.big ? 1 : 0) << c.radius;
    if (!c.big) expect_bucketed(0, n);
    if (c.big) {
      for (int k = 0; k < 4; ++k) EXPECT_TRUE(slots_holding(0, n, k).empty()) << c.radius;
      // Moving a big entry only rewrites its centre.
      std::vector<uint8_t> expected = grid_bytes();
      run(col::kGridMoveEntry, {n, 3000, w(-20)});
      // Index of the entry's x within the snapshot. The four bytes changed below are x and y, high
      // byte first; everything else, links included, must compare equal.
      const size_t at = entry(n) + ge::kX - g::kVisitedList;
      expected[at] = 0x0B, expected[at + 1] = 0xB8;      // 3000
      expected[at + 2] = 0xFF, expected[at + 3] = 0xEC;  // -20
      EXPECT_EQ(grid_bytes(), expected);
    }
  }
}

TEST_F(Grid, HeadingRulesTurnSquaredKindsToRightAngles) {
  level({kOrigin});
  const Box box{-10, 20, -30, 40, -5, 6};
  struct Case {
    uint32_t kind;
    uint16_t heading, stored;
    std::vector<int16_t> extents;
  };
  // For squared kinds, a heading at a right angle or at most 0x1000 below one is folded into the
  // extents and stored as 0. A fold by 0x4000 takes (x, y) to (y, -x), so x -10..20 and y -30..40
  // become x -30..40 and y -20..10.
  const Case cases[] = {
      {0x8, 0x4000, 0x4000, {-10, 20, -30, 40}},  // not a squared kind: unfolded
      {0x1, 0x3500, 0, {-30, 40, -20, 10}},       // snapped up to 0x4000, folded
      {0x1, 0x4300, 0x4300, {-10, 20, -30, 40}},  // no right angle within 4096 above
      {0x800, 0x4000, 0, {-10, 20, -30, 40}},     // exactly 0x800: heading 0, unturned
      {0x801, 0x4000, 0, {-30, 40, -20, 10}},
      {0x1, 0x8000, 0, {-20, 10, -40, 30}},
      {0x1, 0xC000, 0, {-40, 30, -10, 20}},
      {0x1, 0xF000, 0, {-10, 20, -30, 40}},       // 0x1000 below a full turn
      {0x1, 0xEFFF, 0xEFFF, {-10, 20, -30, 40}},
      {0x20000, 0x7000, 0, {-20, 10, -40, 30}},
  };
  for (const Case& c : cases) {
    const uint32_t e = reg(1000, 1000, box, c.heading, c.kind);
    EXPECT_EQ(field(e, ge::kHeading), c.stored) << std::hex << c.kind << " " << c.heading;
    std::vector<int16_t> extents;
    for (uint32_t f : {ge::kX0, ge::kX1, ge::kY0, ge::kY1}) extents.push_back(s16(entry(e) + f));
    EXPECT_EQ(extents, c.extents) << std::hex << c.kind << " " << c.heading;
    EXPECT_EQ(s16(entry(e) + ge::kZ0), -5);
    EXPECT_EQ(s16(entry(e) + ge::kZ1), 6);
    EXPECT_EQ(mem.read_u32(entry(e) + ge::kKindBits), c.kind);
    // Puts the entry back at the head of the free list, so the next case reuses it and would show
    // any extents or heading left over from this one.
    run(col::kGridRelease, {e});
  }
}

TEST_F(Grid, CentresOutsideTheAreaAreClampedWhileTheBoxReachesIn) {
  level({kOrigin});
  struct Case {
    int16_t x, y;
    Box box;
    bool registered;
    int16_t stored_x, stored_y;
  };
  const Case cases[] = {
      {-50, 100, {-20, 100, -10, 10}, true, 0, 100},
      {7200, 5200, {-100, 10, -90, 10}, true, 7167, 5119},
      {100, -30, {-10, 10, -5, 40}, true, 100, 0},
      {-200, 100, {-10, 100, -10, 10}, false, 0, 0},
      {7300, 100, {-132, 10, -10, 10}, false, 0, 0},  // reaches to 7168, one past the area
      {100, -50, {-10, 10, -20, -1}, false, 0, 0},
  };
  for (const Case& c : cases) {
    const uint16_t head = free_head();
    const uint32_t e = reg(c.x, c.y, c.box);
    if (!c.registered) {
      EXPECT_EQ(e, kNone) << c.x << ", " << c.y;
      // A refused registration must leave the head entry on the free list and unwritten, which the
      // owner and cell checks confirm.
      EXPECT_EQ(free_head(), head);
      EXPECT_EQ(mem.read_u32(entry(head) + ge::kOwner), 0u);
      EXPECT_EQ(field(head, ge::kCell), kNone);
      continue;
    }
    EXPECT_EQ(s16(entry(e) + ge::kX), c.stored_x);
    EXPECT_EQ(s16(entry(e) + ge::kY), c.stored_y);
    // The world box is where it was asked.
    EXPECT_EQ(c.stored_x + s16(entry(e) + ge::kX0), c.x + c.box.x0);
    // The extents shift against the clamped centre. For x = -50 with -20..100, the centre becomes
    // 0 and the extents -70..50, which still span -70..50 in the world.
    EXPECT_EQ(c.stored_x + s16(entry(e) + ge::kX1), c.x + c.box.x1);
    EXPECT_EQ(c.stored_y + s16(entry(e) + ge::kY0), c.y + c.box.y0);
    EXPECT_EQ(c.stored_y + s16(entry(e) + ge::kY1), c.y + c.box.y1);
    // The radius stays that of the box as requested. In the first case it is 100 + 3 * 10 / 8 =
    // 103, where the shifted extents would give 73.
    EXPECT_EQ(field(e, ge::kRadius), col::grid_radius(c.box.x0, c.box.x1, c.box.y0, c.box.y1));
    expect_bucketed(0, e);
  }

  // gridRegisterClamped takes even a box wholly outside, at the area's edge.
  const uint32_t e = reg(-200, 9000, {-10, 100, -10, 10}, 0x3500, 0x1, 0, 0x80224EF0, col::kGridRegisterClamped.vram);
  ASSERT_NE(e, kNone);
  EXPECT_EQ(s16(entry(e) + ge::kX), 0);
  EXPECT_EQ(s16(entry(e) + ge::kY), 5119);
  EXPECT_EQ(field(e, ge::kHeading), 0x3500);  // no heading rules
  // The centre moved from -200 to 0, so x0 goes from -10 to -210. The clamp from 8000 to 7167
  // below then adds 833 to it.
  EXPECT_EQ(s16(entry(e) + ge::kX0), -210);
  expect_bucketed(0, e);
  // gridClampEntryToCell moves a registered entry the same way.
  run(col::kGridClampEntryToCell, {e, 8000, 300});
  EXPECT_EQ(s16(entry(e) + ge::kX), 7167);
  EXPECT_EQ(s16(entry(e) + ge::kY), 300);
  EXPECT_EQ(s16(entry(e) + ge::kX0), -210 + 833);
  expect_bucketed(0, e);
}

TEST_F(Grid, ProbeBoxFillsTheHeadEntryWithoutTakingIt) {
  level({kOrigin});
  const uint32_t taken = reg(500, 500);
  const uint32_t probe = reg(100, 200, {-30, 40, -50, 60, -7, 8}, 0x3500, 0x1, 0, 0x80225000, col::kGridRegisterBox.vram);
  EXPECT_EQ(probe, taken + 1);
  // The probe's contents last only until the next allocation, as the entry remains the free list's
  // head. The untouched link matters just as much: overwriting it would cut off the rest of the
  // pool.
  EXPECT_EQ(free_head(), probe);
  EXPECT_EQ(field(probe, ge::kNext), probe + 1);  // links untouched
  EXPECT_EQ(mem.read_u32(entry(probe) + ge::kOwner), 0x80225000u);
  EXPECT_EQ(mem.read_u32(entry(probe) + ge::kKindBits), 0x1u);
  const int16_t box[] = {100, 200, 5, -30, 40, -50, 60, -7, 8};
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(s16(entry(probe) + ge::kX + 2 * i), box[i]) << i;
  EXPECT_EQ(field(probe, ge::kRadius), col::grid_radius(-30, 40, -50, 60));
  EXPECT_EQ(field(probe, ge::kHeading), 0x3500);
  // The cell field is set although the entry is free, so a cell number alone does not prove that
  // an entry is registered or linked.
  EXPECT_EQ(field(probe, ge::kCell), 0);
  expect_in_no_chain(0, probe);
  // Outside the area: written all the same, no index.
  EXPECT_EQ(reg(-1, 200, {}, 0, 0x8, 0, 0, col::kGridRegisterBox.vram), kNone);
  EXPECT_EQ(s16(entry(probe) + ge::kX), -1);
  // The next registration takes and overwrites it.
  EXPECT_EQ(reg(700, 800, {}, 0, 0x8, 0, 0x80226000), probe);
  EXPECT_EQ(mem.read_u32(entry(probe) + ge::kOwner), 0x80226000u);
  EXPECT_EQ(s16(entry(probe) + ge::kX), 700);
  EXPECT_EQ(field(probe, ge::kRadius), col::grid_radius(-10, 10, -10, 10));
}

TEST_F(Grid, EmptyPoolAsksOnceForAnObjectToBeReclaimed) {
  level({kOrigin});
  Recorder& kind34 = fake(game::objects::kReclaimGridEntryKind34);
  Recorder& kind16 = fake(game::weapons::kReclaimGridEntryKind16);
  for (uint32_t e = 0; e < 1400; ++e) ASSERT_EQ(reg(100, 100), e);
  calls().clear();
  EXPECT_EQ(reg(100, 100), kNone);
  EXPECT_EQ(names(), (std::vector<std::string>{"reclaimGridEntryKind34", "reclaimGridEntryKind16"}));
  EXPECT_EQ(reg(100, 100, {}, 0, 0x8, 0, 0, col::kGridRegisterBox.vram), kNone);
  // The probe needs a head entry as well, so with an empty pool it makes its own request to both
  // reclaim functions.
  EXPECT_EQ(kind16.count(), 2u);

  // A reclaim that releases entry 7 makes room.
  kind34.returns(1).does([](uint8_t* rdram, quorl_context* ctx) {
    // Stands in for an object giving up its grid entry: it calls the real release from inside the
    // allocation. The nonzero result ends the search, which is why the second reclaim function is
    // not called again.
    ctx->gpr[quorl::r_a0] = 7;
    get_function(col::kGridRelease.vram)(rdram, ctx);
  });
  EXPECT_EQ(reg(300, 300), 7u);
  EXPECT_EQ(kind16.count(), 2u);
  expect_bucketed(0, 7);
}

TEST_F(Grid, SetOperationsKeepTheGridConsistentWithAPlainModel) {
  const std::vector<Zone> zones = {kOrigin, Zone{-8000, -6000, -2000, -1000}, Zone{6000, -3000, 9000, 4000}};
  level(zones);
  std::mt19937 rng(20240611);
  auto uniform = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  // One extent in ten is 900 to 2,500 long, so boxes land on both sides of the 1,024 radius limit
  // and changes of extents move entries between the buckets and the big list.
  auto extent = [&] { return static_cast<int16_t>(uniform(0, 9) == 0 ? uniform(900, 2500) : uniform(1, 600)); };
  auto box = [&] {
    return Box{static_cast<int16_t>(-extent()), extent(), static_cast<int16_t>(-extent()), extent(), -10, 10};
  };
  // A centre for cell c: in its bucket area, now and then a little outside it.
  auto centre = [&](uint32_t c, int16_t& x, int16_t& y) {
    // A centre 400 units outside may belong to a box that does not reach in, so refused
    // registrations and clamped centres both occur.
    const int32_t margin = uniform(0, 9) == 0 ? 400 : 0;
    x = static_cast<int16_t>(zones[c].min_x + uniform(-margin, across(c) * 1024 - 1 + margin));
    y = static_cast<int16_t>(zones[c].min_y + uniform(-margin, down(c) * 1024 - 1 + margin));
  };
  std::map<uint32_t, uint32_t> live;  // entry -> cell

  // Rebuilds the expected state from live after each step: every entry is either free or live, and
  // a live one is in its cell's big list or in one bucket of each layer, never both.
  auto check = [&](int step) {
    const std::vector<uint16_t> free = free_list();
    std::set<uint32_t> seen(free.begin(), free.end());
    ASSERT_EQ(seen.size(), free.size()) << "free list repeats, step " << step;
    for (const auto& [e, c] : live) {
      ASSERT_EQ(seen.count(e), 0u) << "live entry " << e << " on the free list, step " << step;
      ASSERT_EQ(field(e, ge::kCell), c) << step;
    }
    // Together with the two checks above, this total shows that no entry has dropped out of both
    // the free list and the registered set.
    ASSERT_EQ(free.size() + live.size(), 1400u) << step;
    for (uint32_t c = 0; c < zones.size(); ++c) {
      std::set<uint32_t> big, bucketed;
      for (const auto& [e, in] : live) {
        if (in != c) continue;
        (static_cast<int16_t>(field(e, ge::kRadius)) > 1024 ? big : bucketed).insert(e);
      }
      const std::vector<uint16_t> big_list = chain(heads(c), 0);
      ASSERT_EQ(std::set<uint32_t>(big_list.begin(), big_list.end()), big) << "big list, step " << step;
      // The set comparison hides repeats; comparing sizes exposes an entry linked twice in the big
      // list.
      ASSERT_EQ(big_list.size(), big.size()) << step;
      for (int k = 0; k < 4; ++k) {
        std::map<uint32_t, int32_t> at;
        for (int32_t s = 1 + across(c) * k * down(c); s < 1 + across(c) * (k + 1) * down(c); ++s) {
          for (uint16_t e : chain(heads(c) + 2 * static_cast<uint32_t>(s), k)) {
            ASSERT_TRUE(at.emplace(e, s).second) << "entry " << e << " twice in layer " << k << ", step " << step;
          }
        }
        // Equal counts, plus the presence check below, mean that the layer holds exactly the
        // expected entries and no stale ones.
        ASSERT_EQ(at.size(), bucketed.size()) << "layer " << k << ", step " << step;
        for (uint32_t e : bucketed) {
          ASSERT_EQ(at.count(e), 1u) << "entry " << e << " missing from layer " << k << ", step " << step;
          ASSERT_EQ(at[e], slot(c, s16(entry(e) + ge::kX), s16(entry(e) + ge::kY), k)) << e << " step " << step;
        }
      }
    }
  };

  auto any_live = [&] {
    // Needs at least one live entry, which the live.empty() test in the loop guarantees.
    auto it = live.begin();
    std::advance(it, uniform(0, static_cast<int32_t>(live.size()) - 1));
    return it->first;
  };
  for (int step = 0; step < 1500; ++step) {
    const int op = uniform(0, 9);
    if (live.empty() || op < 4) {
      const uint32_t c = static_cast<uint32_t>(uniform(0, 2));
      int16_t x, y;
      centre(c, x, y);
      const bool squared = uniform(0, 1) == 0;
      const uint32_t e = reg(x, y, box(), static_cast<uint16_t>(uniform(0, 0xFFFF)), squared ? 0x1 : 0x8, c);
      if (e != kNone) {
        ASSERT_EQ(live.count(e), 0u) << step;
        live[e] = c;
      }
    } else if (op < 6) {
      const uint32_t e = any_live();
      int16_t x, y;
      centre(live[e], x, y);
      run(col::kGridMoveEntry, {e, w(x), w(y)});
    } else if (op == 6) {
      const Box b = box();
      run(col::kGridSetEntryExtents, {any_live(), w(b.x0), w(b.x1), w(b.y0)}, {w(b.y1), w(b.z0), w(b.z1)});
    } else if (op == 7) {
      const uint32_t e = any_live(), c = static_cast<uint32_t>(uniform(0, 2));
      int16_t x, y;
      centre(c, x, y);
      if (uniform(0, 1) == 0) {
        run(col::kGridRelinkEntry, {e, w(x), w(y), c});
      } else {
        const Box b = box();
        run(col::kGridSetEntryBox, {e, w(x), w(y), 0},
            {w(b.x0), w(b.x1), w(b.y0), w(b.y1), w(b.z0), w(b.z1), 0, c});
      }
      // Both operations can carry the entry to another cell, so the model must follow or the next
      // check looks for it in the old one.
      live[e] = c;
    } else {
      const uint32_t e = any_live();
      run(col::kGridRelease, {e});
      live.erase(e);
    }
    check(step);
    // A failed ASSERT inside check() returns only from the lambda. Without this test the loop
    // would carry on with a broken grid.
    if (HasFatalFailure()) return;
  }
}

TEST_F(Grid, UnlinkFindsAnEntryWhoseRadiusChangedSinceItWasLinked) {
  level({kOrigin});
  const uint32_t small = reg(1000, 1000), big = reg(2000, 2000, {-2000, 10, -10, 10});
  // Each radius now points to the wrong kind of chain: the bucketed entry looks big and the big
  // one looks small. Unlinking by radius would search the wrong list, so the entry's real links
  // have to decide.
  mem.write_u16(entry(small) + ge::kRadius, 3000);
  mem.write_u16(entry(big) + ge::kRadius, 10);
  run(col::kGridUnlinkEntry, {small});
  run(col::kGridUnlinkEntry, {big});
  expect_in_no_chain(0, small);
  expect_in_no_chain(0, big);
  // An entry without a cell is left alone.
  const std::vector<uint8_t> before = grid_bytes();
  run(col::kGridUnlinkEntry, {free_head()});
  EXPECT_EQ(grid_bytes(), before);
}

TEST_F(Grid, StrayIndicesChangeNothing) {
  level({kOrigin, kField});
  // Fills both kinds of chain: at i = 10 the radius is 1,003 and goes into the buckets, at i = 11
  // it is 1,103 and goes into the big list.
  for (int i = 0; i < 20; ++i) reg(static_cast<int16_t>(300 * i), 1000, {-10, static_cast<int16_t>(100 * i), -10, 10});
  const std::vector<uint8_t> before = grid_bytes();
  // Holds the arguments after the entry index, which the loop puts in front as the first one.
  struct Op {
    game::Service service;
    std::vector<uint32_t> a;
    std::vector<uint32_t> stack;
  };
  const Op ops[] = {
      {col::kGridRelease, {}, {}},
      {col::kGridMoveEntry, {10, 10}, {}},
      {col::kGridRelinkEntry, {10, 10, 0}, {}},
      {col::kGridUnlinkEntry, {}, {}},
      {col::kGridLinkEntry, {}, {}},
      {col::kGridClampEntryToCell, {9000, 10}, {}},
      {col::kGridSetEntryBox, {10, 10, 0}, {w(-5), 5, w(-5), 5, 0, 5, 0, 0}},
      {col::kGridSetEntryCell, {1}, {}},
      {col::kGridSetEntryExtents, {w(-5), 5, w(-5)}, {5, 0, 5}},
      {col::kGridMarkVisited, {}, {}},
  };
  // The no-entry value and the first index past the pool, the two nearest ways to leave the valid
  // range 0 to 1399.
  for (uint32_t e : {0xFFFFu, 1400u}) {
    for (const Op& op : ops) {
      Args args{.a = {e}, .stack = op.stack};
      args.a.insert(args.a.end(), op.a.begin(), op.a.end());
      call(op.service, args);
      ASSERT_EQ(grid_bytes(), before) << op.service.name << " of " << e;
    }
  }
}

TEST_F(Grid, FullVisitedListLeavesAnEntryUnmarked) {
  level({kOrigin});
  for (int i = 0; i < 201; ++i) ASSERT_EQ(reg(static_cast<int16_t>(10 * i), 500), static_cast<uint32_t>(i));
  const uint16_t head = free_head();
  for (uint32_t e = 0; e < 201; ++e) run(col::kGridMarkVisited, {e});
  EXPECT_EQ(free_head(), head);
  EXPECT_EQ(mem.read_u16(g::kVisitedCount), 200);
  // A mark is the bit 0x1000 added to the cell number, here cell 0. Clearing must bring back the
  // plain number, since the same field says which cell the entry belongs to.
  EXPECT_EQ(field(199, ge::kCell), 0x1000);
  EXPECT_EQ(field(200, ge::kCell), 0);
  EXPECT_EQ(mem.read_u16(g::kVisitedList + 2 * 199), 199);
  run(col::kGridClearVisitedMarks);
  EXPECT_EQ(mem.read_u16(g::kVisitedCount), 0);
  for (uint32_t e = 0; e < 201; ++e) ASSERT_EQ(field(e, ge::kCell), 0) << e;
}

TEST_F(Grid, CentreMovedOutsideTheAreaKeepsToTheEdgeBucket) {
  level({kOrigin});
  const uint32_t e = reg(100, 100);
  testing::internal::CaptureStderr();
  run(col::kGridMoveEntry, {e, w(-5000), 9000});
  run(col::kGridMoveEntry, {e, w(-6000), 9100});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;  // once per level
  EXPECT_EQ(s16(entry(e) + ge::kX), -6000);                       // the centre as asked
  for (int k = 0; k < 4; ++k) {
    // Column 0 of the last row, which is slot 29 in layer 0 and 64, 99 and 134 in the others.
    // Unlike registration, a move keeps the outlying centre and clamps only the bucket.
    EXPECT_EQ(slots_holding(0, e, k), std::vector<int32_t>{1 + across(0) * (k * down(0) + down(0) - 1)}) << k;
  }
  run(col::kGridRelease, {e});
  expect_in_no_chain(0, e);
  EXPECT_EQ(free_head(), e);
}

TEST_F(Grid, CellWithoutBucketsTakesNoEntries) {
  // Room for cell 0's 141 heads and nothing more.
  mem.write_u32(arena::kLeft, 288);
  testing::internal::CaptureStderr();
  level({kField, kOrigin});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("cell 1"), std::string::npos) << log;
  EXPECT_EQ(heads(1), 0u);
  EXPECT_EQ(across(1), 7);  // the rest of the cell is set up

  EXPECT_EQ(reg(100, 100, {}, 0, 0x8, 1), kNone);
  EXPECT_EQ(reg(100, 100, {}, 0, 0x8, 1, 0, col::kGridRegisterClamped.vram), kNone);
  EXPECT_EQ(reg(100, 100, {}, 0, 0x8, 10), kNone);  // past the ten cells
  EXPECT_EQ(free_head(), 0);
  // An entry moved into the cell is in no chain; it still moves and is released.
  const uint32_t e = reg(100, 100);
  // Leaves cell 0's chains without entering any new ones. Moving and releasing must then cope with
  // an entry that has a cell number but no links.
  run(col::kGridSetEntryCell, {e, 1});
  expect_in_no_chain(0, e);
  run(col::kGridMoveEntry, {e, 50, 60});
  EXPECT_EQ(s16(entry(e) + ge::kY), 60);
  run(col::kGridRelease, {e});
  EXPECT_EQ(free_head(), e);
  EXPECT_EQ(field(e, ge::kCell), kNone);
}

TEST_F(Grid, AreaMessageProbesAtTheFreeListHead) {
  level({kOrigin});
  // Takes entry 0, so that the probe must be at entry 1 and a query started with a constant 0
  // would be noticed.
  reg(10, 10);
  // With the query faked, the probe entry can be inspected just as the message function filled it
  // in.
  Recorder& query = fake(col::kGridQueryOverlap);
  const uint32_t point = scratch(12);
  K(point, 100.7f);
  K(point + 4, 200.2f);
  K(point + 8, 30.9f);
  run(kBroadcastAreaMessage, {0, point, 50, 7}, {8, 0x400});
  ASSERT_EQ(query.count(), 1u);
  EXPECT_EQ(query.last().a[0], 1u);
  EXPECT_EQ(free_head(), 1);
  // The point is truncated, not rounded: 100.7 gives 100 and 30.9 gives 30. The range of 50
  // extends the box in all three axes, and the radius becomes 50 + 3 * 50 / 8 = 68.
  const int16_t box[] = {100, 200, 30, -50, 50, -50, 50, -50, 50};
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(s16(entry(1) + ge::kX + 2 * i), box[i]) << i;
  EXPECT_EQ(field(1, ge::kRadius), 68);
  EXPECT_EQ(field(1, ge::kCell), 0);
}

}  // namespace grid_core_test
}  // namespace
