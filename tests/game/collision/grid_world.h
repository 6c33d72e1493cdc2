#pragma once
// What the tests and benchmarks of the grid's queries and cast need of a world: layer offsets of
// half a bucket, the math library's sine table and constants, the cast's and the push test's
// constants (normal components of length 1, divisors of 256), levels with a collision grid,
// boxes registered through gridRegister, contact records and their readers.
#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "game/collision/contract.h"
#include "game/collision/grid.h"
#include "game/scene/contract.h"
#include "tests/game/objects/ribbon_world.h"
#include "tests/support/game_world.h"

namespace gridtest {

namespace col = game::collision;
namespace g = col::grid;
namespace ge = col::grid_entry;
namespace gc = col::grid_cell;
namespace gk = col::grid_contact;

constexpr uint16_t kDx[4] = {0, 512, 0, 512}, kDy[4] = {0, 0, 512, 512};
constexpr uint16_t kNone = 0xFFFF;
constexpr uint32_t kOwner = 0x80224EF0;
constexpr uint32_t kSinAngle16 = 0x8009D4B0, kCosAngle16 = 0x8009D510;
// The cast's constants: normals, the cosine of heading 0, the distance conversions, the step
// divisors with their splits and the half step; and the push test's cosine of heading 0.
constexpr uint32_t kPushCosine = 0x80073074;
constexpr uint32_t kNormal2DInside = 0x80073078, kCosineAtZero = 0x8007307C, kNormalStartInside = 0x80073080;
constexpr uint32_t kNormal3DInside = 0x80073084, kNormalTop = 0x80073088, kNormalBottom = 0x8007308C;
constexpr uint32_t kDistanceSplit = 0x80073090, kDistanceBias = 0x80073098;
constexpr uint32_t kStepDivisors[4] = {0x800730A0, 0x800730A8, 0x800730B0, 0x800730B8};
constexpr uint32_t kHalfStep = 0x800730C0;
constexpr float kStep = 256.0f;

inline uint32_t w(int32_t v) { return static_cast<uint32_t>(v); }
inline uint32_t entry(uint32_t e) { return g::kEntries + g::kEntryBytes * e; }
inline uint32_t cell(uint32_t c) { return g::kCells + g::kCellBytes * c; }

// A box to register: centre, base height, extents, heading, kind bits, cell and owner. Kind 0x8
// keeps its heading as given.
struct Box {
  int16_t x = 0, y = 0, z = 0;
  int16_t x0 = -10, x1 = 10, y0 = -10, y1 = 10, z0 = 0, z1 = 20;
  uint16_t heading = 0;
  uint32_t kind = 0x8;
  uint32_t cell = 0;
  uint32_t owner = kOwner;
};

// The layer offsets, the sine table, the constants above and an empty arena.
inline void prepare_grid(gametest::GameWorld& world) {
  for (uint32_t k = 0; k < 4; ++k) {
    world.mem.write_u16(g::kLayerDx + 2 * k, kDx[k]);
    world.mem.write_u16(g::kLayerDy + 2 * k, kDy[k]);
  }
  ribbontest::math_constants(world);
  world.K(g::kMapScaleConstant, 1000.0f);
  world.mem.write_u32(game::scene::arena::kNext, game::scene::arena::kBase);
  world.mem.write_u32(game::scene::arena::kLeft, game::scene::arena::kBytes);
  world.K(kPushCosine, 1.0f);
  for (uint32_t a : {kNormal2DInside, kCosineAtZero, kNormalStartInside, kNormal3DInside, kNormalTop}) world.K(a, 1.0f);
  world.K(kNormalBottom, -1.0f);
  world.K(kDistanceSplit, 2147483648.0f);
  world.D(kDistanceBias, 4294967296.0);
  for (uint32_t a : kStepDivisors) {
    world.K(a, kStep);
    world.K(a + 4, 2147483648.0f);
  }
  world.K(kHalfStep, 2.0f);
}

// A level of these zones with its grid set up.
inline void grid_level(gametest::GameWorld& world, std::vector<gametest::Zone> zones) {
  world.place_level(std::move(zones));
  world.run(col::kInitCollisionGrid);
}

inline uint32_t add_box(gametest::GameWorld& world, const Box& b, const game::Service& how = col::kGridRegister) {
  return world.run(how, {b.owner, w(b.x), w(b.y), w(b.z)},
                   {w(b.x0), w(b.x1), w(b.y0), w(b.y1), w(b.z0), w(b.z1), b.heading, b.kind, b.cell});
}

inline void set_vertical_test(gametest::GameWorld& world, bool on) {
  world.mem.write_u16(g::kVerticalTestSwitch, on ? 1 : 0);
}

// A contact record as the queries and the cast write it (the point queries: owner and index).
struct Contact {
  uint32_t owner = 0;
  uint16_t index = 0;
  uint32_t point[3] = {}, normal[3] = {};  // float bits
  uint16_t side = 0;
  bool operator==(const Contact&) const = default;
};

inline Contact read_contact(const gametest::GameWorld& world, uint32_t a) {
  Contact c;
  c.owner = world.mem.read_u32(a + gk::kOwner);
  c.index = world.mem.read_u16(a + gk::kIndex);
  for (uint32_t i = 0; i < 3; ++i) {
    c.point[i] = world.mem.read_u32(a + gk::kPoint + 4 * i);
    c.normal[i] = world.mem.read_u32(a + gk::kNormal + 4 * i);
  }
  c.side = world.mem.read_u16(a + gk::kSide);
  return c;
}

inline std::vector<Contact> read_contacts(const gametest::GameWorld& world, uint32_t buf, uint32_t n) {
  std::vector<Contact> out;
  for (uint32_t i = 0; i < n; ++i) out.push_back(read_contact(world, buf + gk::kBytes * i));
  return out;
}

// Fills a block with a pattern, to see what a call leaves unwritten.
inline void fill(gametest::GameWorld& world, uint32_t a, uint32_t bytes, uint32_t pattern = 0xA5A5A5A5) {
  for (uint32_t i = 0; i < bytes; i += 4) world.mem.write_u32(a + i, pattern);
}

// No entry in a cell carries the visited bit and the visited list is empty.
inline bool marks_clear(const gametest::GameWorld& world) {
  for (uint32_t e = 0; e < static_cast<uint32_t>(g::kEntryCount); ++e) {
    const uint16_t c = world.mem.read_u16(entry(e) + ge::kCell);
    if (c != g::kNoCell && (c & g::kVisitedBit) != 0) return false;
  }
  return world.mem.read_u16(g::kVisitedCount) == 0;
}

// The grid's chains as the references of the tests see them: every chain holds the entries
// linked into it newest first, so the order of a bucket follows from the order of registration
// (the tests register and release, and move nothing).
class ChainModel {
 public:
  explicit ChainModel(gametest::GameWorld& world) : w_(world) {}
  void registered(uint32_t e) { stamp_[e] = ++clock_; }
  void released(uint32_t e) { stamp_.erase(e); }

 protected:
  int16_t s16(uint32_t a) const { return static_cast<int16_t>(w_.mem.read_u16(a)); }
  int32_t min_x() const { return s16(cell(0) + gc::kMinX); }
  int32_t min_y() const { return s16(cell(0) + gc::kMinY); }
  int32_t across() const { return w_.mem.read_u16(cell(0) + gc::kAcross); }
  int32_t down() const { return w_.mem.read_u16(cell(0) + gc::kDown); }
  int32_t clamped_column(int32_t column) const { return std::clamp(column, 0, across() - 1); }
  int32_t clamped_row(int32_t row) const { return std::clamp(row, 0, down() - 1); }

  // Grows entry e's box by g on every side (shrinks it for a negative g).
  void grow(uint32_t e, int16_t g) {
    for (uint32_t f : {ge::kX0, ge::kY0}) w_.mem.write_u16(entry(e) + f, static_cast<uint16_t>(s16(entry(e) + f) - g));
    for (uint32_t f : {ge::kX1, ge::kY1}) w_.mem.write_u16(entry(e) + f, static_cast<uint16_t>(s16(entry(e) + f) + g));
  }

  // The registered entries of cell 0's big list, or of layer k's bucket at a column and row,
  // newest first.
  std::vector<uint32_t> members(int k, int32_t column, int32_t row, bool big_list) const {
    std::vector<std::pair<uint64_t, uint32_t>> in;
    for (auto [e, stamp] : stamp_) {
      if ((s16(entry(e) + ge::kRadius) > g::kBucketedRadius) != big_list) continue;
      if (!big_list) {
        const int32_t c = clamped_column((s16(entry(e) + ge::kX) - min_x() + kDx[k]) >> 10);
        const int32_t r = clamped_row((s16(entry(e) + ge::kY) - min_y() + kDy[k]) >> 10);
        if (c != column || r != row) continue;
      }
      in.push_back({stamp, e});
    }
    std::sort(in.rbegin(), in.rend());
    std::vector<uint32_t> out;
    for (auto [stamp, e] : in) out.push_back(e);
    return out;
  }

  gametest::GameWorld& w_;

 private:
  std::map<uint32_t, uint64_t> stamp_;
  uint64_t clock_ = 0;
};

}  // namespace gridtest
