// The collision grid: the entry pool and its free list, the cells with their big lists and bucket
// layers, and the operations that take, link, move, resize and release entries.
//
// Indices outside the pool are ignored by every operation that changes an entry (a caller may
// hold kNoEntry after a failed registration), a bucket is always one of its cell's own, and a cell
// whose bucket array could not be allocated takes no entries.
#include "game/collision/grid.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "game/audio/contract.h"
#include "game/console_call.h"
#include "game/scene/contract.h"

namespace game::collision {

namespace {

namespace ge = grid_entry;
namespace gc = grid_cell;
namespace env = scene::level_environment;

// Services of the game's system code.
constexpr uint32_t kGameModeRangeTest = 0x8009D144;
constexpr uint32_t kAngleDiff16 = 0x8009D6DC;
constexpr uint32_t kReclaimDisposableObject = 0x800A2DFC;
constexpr uint32_t kLevelId = 0x8021949C;

// Kinds whose registrations are turned to the nearest right angle, and the kind that never turns.
constexpr uint32_t kSquaredKinds = 0x039BEF67;
constexpr uint32_t kUnturnedKind = 0x800;
constexpr uint16_t kSnapWindow = 4096;
constexpr uint16_t kRightAngles[] = {0, 0x4000, 0x8000, 0xC000};

// Set when a bucket was clamped into its layer since the level's grid was set up.
bool g_bucket_clamp_noted = false;

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
uint32_t stack_arg(const uint8_t* rdram, const quorl_context* ctx, int n) {
  return rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10 + 4 * static_cast<uint32_t>(n));
}
int16_t s16(uint32_t word) { return static_cast<int16_t>(word); }
uint16_t u16(int32_t v) { return static_cast<uint16_t>(v); }
uint32_t word(int32_t v) { return static_cast<uint32_t>(v); }

uint32_t entry(uint32_t e) { return grid_entry_address(e); }
uint16_t next(const uint8_t* rdram, uint32_t e, int k) { return rd16(rdram, entry(e) + ge::kNext + 2 * k); }
void set_next(uint8_t* rdram, uint32_t e, int k, uint16_t v) { wr16(rdram, entry(e) + ge::kNext + 2 * k, v); }
uint16_t free_head(const uint8_t* rdram) { return rd16(rdram, grid::kFreeHead); }

// The address of the entry's cell when it has one with a bucket array, else 0.
uint32_t linked_cell(const uint8_t* rdram, uint32_t e) {
  const uint32_t cell = grid_cell_address(rd16(rdram, entry(e) + ge::kCell));
  return cell != 0 && rd32(rdram, cell + gc::kHeads) != 0 ? cell : 0;
}

bool in_big_list(const uint8_t* rdram, uint32_t e) {
  return rds16(rdram, entry(e) + ge::kRadius) > grid::kBucketedRadius;
}

void push(uint8_t* rdram, uint32_t head, uint32_t e, int k) {
  set_next(rdram, e, k, rd16(rdram, head));
  wr16(rdram, head, static_cast<uint16_t>(e));
}

// Removes e from the chain of layer k that starts at the head halfword; false when not in it.
bool remove_from_chain(uint8_t* rdram, uint32_t e, uint32_t head, int k) {
  uint32_t link = head;
  for (uint16_t cur = rd16(rdram, link); cur != grid::kNoEntry; cur = rd16(rdram, link)) {
    if (cur == e) {
      wr16(rdram, link, next(rdram, e, k));
      return true;
    }
    link = entry(cur) + ge::kNext + 2 * k;
  }
  return false;
}

void link(uint8_t* rdram, uint32_t e) {
  const uint32_t cell = linked_cell(rdram, e);
  if (cell == 0) return;
  const uint32_t heads = rd32(rdram, cell + gc::kHeads);
  if (in_big_list(rdram, e)) return push(rdram, heads, e, 0);
  const int32_t x = rds16(rdram, entry(e) + ge::kX), y = rds16(rdram, entry(e) + ge::kY);
  for (int k = 0; k < grid::kLayers; ++k) push(rdram, grid_bucket_head(rdram, cell, x, y, k), e, k);
}

void unlink(uint8_t* rdram, uint32_t e) {
  const uint32_t cell = linked_cell(rdram, e);
  if (cell == 0) return;
  if (remove_from_chain(rdram, e, rd32(rdram, cell + gc::kHeads), 0)) return;
  const int32_t x = rds16(rdram, entry(e) + ge::kX), y = rds16(rdram, entry(e) + ge::kY);
  for (int k = 0; k < grid::kLayers; ++k) remove_from_chain(rdram, e, grid_bucket_head(rdram, cell, x, y, k), k);
}

void move(uint8_t* rdram, uint32_t e, int16_t x, int16_t y) {
  const uint32_t a = entry(e);
  const uint32_t cell = linked_cell(rdram, e);
  if (cell != 0 && !in_big_list(rdram, e)) {
    const int32_t old_x = rds16(rdram, a + ge::kX), old_y = rds16(rdram, a + ge::kY);
    for (int k = 0; k < grid::kLayers; ++k) {
      const uint32_t from = grid_bucket_head(rdram, cell, old_x, old_y, k);
      const uint32_t to = grid_bucket_head(rdram, cell, x, y, k);
      if (from == to) continue;
      remove_from_chain(rdram, e, from, k);
      push(rdram, to, e, k);
    }
  }
  wr16(rdram, a + ge::kX, u16(x));
  wr16(rdram, a + ge::kY, u16(y));
}

int32_t area_width(const uint8_t* rdram, uint32_t cell) { return rd16(rdram, cell + gc::kAcross) * grid::kBucketSize; }
int32_t area_depth(const uint8_t* rdram, uint32_t cell) { return rd16(rdram, cell + gc::kDown) * grid::kBucketSize; }

// The centre relative to the cell's corner, as the game keeps it (16 bits).
int16_t rel_x(const uint8_t* rdram, uint32_t cell, int16_t x) { return s16(word(x - rds16(rdram, cell + gc::kMinX))); }
int16_t rel_y(const uint8_t* rdram, uint32_t cell, int16_t y) { return s16(word(y - rds16(rdram, cell + gc::kMinY))); }

bool centre_in_area(const uint8_t* rdram, uint32_t cell, int16_t x, int16_t y) {
  const int16_t rx = rel_x(rdram, cell, x), ry = rel_y(rdram, cell, y);
  return rx >= 0 && rx < area_width(rdram, cell) && ry >= 0 && ry < area_depth(rdram, cell);
}

// One axis of the clamp: the relative centre moved into 0 .. limit - 1 and the two extents at
// `extents` shifted so that the box keeps its place in the world.
int32_t clamp_axis(uint8_t* rdram, uint32_t extents, int32_t r, int32_t limit) {
  int32_t shift = 0;
  if (r < 0) {
    shift = r;
    r = 0;
  } else if (r >= limit) {
    shift = r - (limit - 1);
    r = limit - 1;
  }
  if (shift != 0) {
    for (uint32_t f : {extents, extents + 2}) wr16(rdram, f, u16(rds16(rdram, f) + shift));
  }
  return r;
}

// Moves the requested centre (x, y) of entry e into the cell's bucket area, shifting its extents
// to keep the box in place; gives the clamped centre.
void clamp_to_cell(uint8_t* rdram, uint32_t e, uint32_t cell, int16_t& x, int16_t& y) {
  const uint32_t a = entry(e);
  const int32_t rx = clamp_axis(rdram, a + ge::kX0, rel_x(rdram, cell, x), area_width(rdram, cell));
  const int32_t ry = clamp_axis(rdram, a + ge::kY0, rel_y(rdram, cell, y), area_depth(rdram, cell));
  x = s16(word(rds16(rdram, cell + gc::kMinX) + rx));
  y = s16(word(rds16(rdram, cell + gc::kMinY) + ry));
}

// Asks for one disposable object to be removed when the pool is empty; the head entry or kNoEntry.
uint32_t ensure_free_entry(uint8_t* rdram, quorl_context* ctx) {
  if (free_head(rdram) == grid::kNoEntry) call(rdram, ctx, kReclaimDisposableObject);
  return free_head(rdram);
}

// Takes the head entry off the free list, its links ended and its owner cleared.
uint32_t take_entry(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t e = ensure_free_entry(rdram, ctx);
  if (e == grid::kNoEntry) return e;
  wr16(rdram, grid::kFreeHead, next(rdram, e, 0));
  for (int k = 0; k < grid::kLayers; ++k) set_next(rdram, e, k, grid::kNoEntry);
  wr32(rdram, entry(e) + ge::kOwner, 0);
  return e;
}

void give_back(uint8_t* rdram, uint32_t e) {
  set_next(rdram, e, 0, free_head(rdram));
  wr16(rdram, grid::kFreeHead, static_cast<uint16_t>(e));
  wr32(rdram, entry(e) + ge::kOwner, 0);
  wr16(rdram, entry(e) + ge::kCell, grid::kNoCell);
}

// The arguments of the registrations: owner, x, y, z in a0..a3, then the box, heading, kind bits
// and cell on the stack.
struct Registration {
  uint32_t owner;
  int16_t x, y, z;
  int16_t x0, x1, y0, y1, z0, z1;
  uint16_t heading;
  uint32_t kind_bits;
  uint32_t cell;
};

// The centre in a1..a3, then the extents and the heading in the first seven stack words, as the
// registrations and gridSetEntryBox take them.
Registration read_box(const uint8_t* rdram, const quorl_context* ctx) {
  Registration r{};
  r.x = s16(arg(ctx, 1));
  r.y = s16(arg(ctx, 2));
  r.z = s16(arg(ctx, 3));
  int16_t* const box[] = {&r.x0, &r.x1, &r.y0, &r.y1, &r.z0, &r.z1};
  for (int i = 0; i < 6; ++i) *box[i] = s16(stack_arg(rdram, ctx, i));
  r.heading = static_cast<uint16_t>(stack_arg(rdram, ctx, 6));
  return r;
}

Registration read_registration(const uint8_t* rdram, const quorl_context* ctx) {
  Registration r = read_box(rdram, ctx);
  r.owner = arg(ctx, 0);
  r.kind_bits = stack_arg(rdram, ctx, 7);
  r.cell = stack_arg(rdram, ctx, 8) & 0xFFFF;
  return r;
}

void store_extents(uint8_t* rdram, uint32_t e, int16_t x0, int16_t x1, int16_t y0, int16_t y1, int16_t z0,
                   int16_t z1) {
  const uint32_t a = entry(e);
  wr16(rdram, a + ge::kX0, u16(x0));
  wr16(rdram, a + ge::kX1, u16(x1));
  wr16(rdram, a + ge::kY0, u16(y0));
  wr16(rdram, a + ge::kY1, u16(y1));
  wr16(rdram, a + ge::kZ0, u16(z0));
  wr16(rdram, a + ge::kZ1, u16(z1));
  wr16(rdram, a + ge::kRadius, grid_radius(x0, x1, y0, y1));
}

// Everything but the links, the kind bits and the owner.
void store_box(uint8_t* rdram, uint32_t e, const Registration& r) {
  const uint32_t a = entry(e);
  wr16(rdram, a + ge::kX, u16(r.x));
  wr16(rdram, a + ge::kY, u16(r.y));
  wr16(rdram, a + ge::kZ, u16(r.z));
  wr16(rdram, a + ge::kHeading, r.heading);
  wr16(rdram, a + ge::kCell, static_cast<uint16_t>(r.cell));
  store_extents(rdram, e, r.x0, r.x1, r.y0, r.y1, r.z0, r.z1);
}

void store_owner(uint8_t* rdram, uint32_t e, const Registration& r) {
  wr32(rdram, entry(e) + ge::kKindBits, r.kind_bits);
  wr32(rdram, entry(e) + ge::kOwner, r.owner);
}

// The heading rules of gridRegister: squared kinds turn to the right angle at most 4096 ahead of
// them, and a right angle other than 0 is folded into the extents.
void square_heading(uint8_t* rdram, quorl_context* ctx, Registration& r) {
  if ((r.kind_bits & kSquaredKinds) == 0) return;
  if (r.kind_bits == kUnturnedKind) r.heading = 0;
  if (std::find(std::begin(kRightAngles), std::end(kRightAngles), r.heading) == std::end(kRightAngles)) {
    for (uint16_t right : kRightAngles) {
      if ((call(rdram, ctx, kAngleDiff16, {right, r.heading}) & 0xFFFF) <= kSnapWindow) {
        r.heading = right;
        break;
      }
    }
  }
  const int16_t x0 = r.x0, x1 = r.x1, y0 = r.y0, y1 = r.y1;
  auto neg = [](int16_t v) { return s16(word(-v)); };
  switch (r.heading) {
    case 0x4000:
      r.x0 = y0, r.x1 = y1, r.y0 = neg(x1), r.y1 = neg(x0);
      break;
    case 0x8000:
      r.x0 = neg(x1), r.x1 = neg(x0), r.y0 = neg(y1), r.y1 = neg(y0);
      break;
    case 0xC000:
      r.x0 = neg(y1), r.x1 = neg(y0), r.y0 = x0, r.y1 = x1;
      break;
    default:
      return;
  }
  r.heading = 0;
}

// The set operations that change an entry's fields: the entry named by a0 (nothing for an index
// outside the pool) is unlinked, `change` rewrites it and it is linked again, by its new fields.
template <typename Change>
void relinked(uint8_t* rdram, const quorl_context* ctx, Change change) {
  const uint32_t e = arg(ctx, 0) & 0xFFFF;
  if (!grid_entry_valid(e)) return;
  unlink(rdram, e);
  change(e);
  link(rdram, e);
}

// Clamps the entry's centre into the cell's bucket area (its extents shifted to keep the box in
// place; a centre inside stays) and links it there.
void link_clamped(uint8_t* rdram, uint32_t e, uint32_t cell) {
  int16_t x = rds16(rdram, entry(e) + ge::kX), y = rds16(rdram, entry(e) + ge::kY);
  clamp_to_cell(rdram, e, cell, x, y);
  wr16(rdram, entry(e) + ge::kX, u16(x));
  wr16(rdram, entry(e) + ge::kY, u16(y));
  link(rdram, e);
}

// gridRegister (`bounded`: with the heading rules, and refusing a box wholly outside the cell's
// bucket area) and gridRegisterClamped (neither).
void register_entry(uint8_t* rdram, quorl_context* ctx, bool bounded) {
  Registration r = read_registration(rdram, ctx);
  const uint32_t cell = grid_cell_with_buckets(rdram, r.cell);
  if (cell == 0) return set_v0(ctx, grid::kNoEntry);
  Frame frame(rdram, ctx, 0x40);
  const uint32_t e = take_entry(rdram, ctx);
  if (e == grid::kNoEntry) return set_v0(ctx, e);
  store_owner(rdram, e, r);
  if (bounded) square_heading(rdram, ctx, r);
  store_box(rdram, e, r);
  if (bounded && !centre_in_area(rdram, cell, r.x, r.y)) {
    const int32_t rx = rel_x(rdram, cell, r.x), ry = rel_y(rdram, cell, r.y);
    const bool reaches_in = rx + r.x1 >= 0 && ry + r.y1 >= 0 && rx + r.x0 < area_width(rdram, cell) &&
                            ry + r.y0 < area_depth(rdram, cell);
    if (!reaches_in) {
      give_back(rdram, e);
      return set_v0(ctx, grid::kNoEntry);
    }
  }
  link_clamped(rdram, e, cell);
  set_v0(ctx, e);
}

}  // namespace

// ---- steps shared with the queries --------------------------------------------------------------

uint16_t grid_radius(int16_t x0, int16_t x1, int16_t y0, int16_t y1) {
  const uint16_t a = static_cast<uint16_t>(std::max(std::abs(int32_t{x0}), std::abs(int32_t{x1})));
  const uint16_t b = static_cast<uint16_t>(std::max(std::abs(int32_t{y0}), std::abs(int32_t{y1})));
  const uint32_t big = std::max(a, b), small = std::min(a, b);
  return static_cast<uint16_t>(big + ((3 * small) >> 3));
}

uint32_t grid_cell_with_buckets(const uint8_t* rdram, uint32_t c) {
  const uint32_t cell = grid_cell_address(c);
  return cell != 0 && rd32(rdram, cell + gc::kHeads) != 0 ? cell : 0;
}

uint32_t grid_bucket_head(uint8_t* rdram, uint32_t cell, int32_t x, int32_t y, int k) {
  const int32_t dx = rd16(rdram, grid::kLayerDx + 2 * static_cast<uint32_t>(k));
  const int32_t dy = rd16(rdram, grid::kLayerDy + 2 * static_cast<uint32_t>(k));
  const int32_t column = (x - rds16(rdram, cell + gc::kMinX) + dx) >> grid::kBucketShift;
  const int32_t row = (y - rds16(rdram, cell + gc::kMinY) + dy) >> grid::kBucketShift;
  return grid_bucket_at(rdram, cell, column, row, k);
}

uint32_t grid_bucket_at(uint8_t* rdram, uint32_t cell, int32_t column, int32_t row, int k) {
  const uint32_t heads = rd32(rdram, cell + gc::kHeads);
  if (heads == 0) return 0;
  const int32_t across = rd16(rdram, cell + gc::kAcross), down = rd16(rdram, cell + gc::kDown);
  const int32_t c = std::clamp(column, 0, across - 1), r = std::clamp(row, 0, down - 1);
  if ((c != column || r != row) && !g_bucket_clamp_noted) {
    g_bucket_clamp_noted = true;
    std::fprintf(stderr,
                 "Collision grid: a point in bucket column %d, row %d of layer %d lies outside the buckets of cell "
                 "0x%08X; it is kept in the nearest bucket (noted once per level)\n",
                 column, row, k, cell);
  }
  const int32_t slot = 1 + across * (k * down + r) + c;
  return heads + 2 * static_cast<uint32_t>(slot);
}

bool grid_mark_visited(uint8_t* rdram, uint32_t e) {
  const uint16_t count = rd16(rdram, grid::kVisitedCount);
  if (!grid_entry_valid(e) || count >= grid::kVisitedCapacity) return false;
  const uint32_t cell = entry(e) + ge::kCell;
  wr16(rdram, cell, rd16(rdram, cell) | grid::kVisitedBit);
  wr16(rdram, grid::kVisitedList + 2u * count, static_cast<uint16_t>(e));
  wr16(rdram, grid::kVisitedCount, static_cast<uint16_t>(count + 1));
  return true;
}

void grid_clear_visited(uint8_t* rdram) {
  const uint32_t count = std::min<uint32_t>(rd16(rdram, grid::kVisitedCount), grid::kVisitedCapacity);
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t e = rd16(rdram, grid::kVisitedList + 2 * i);
    if (!grid_entry_valid(e)) continue;
    const uint32_t cell = entry(e) + ge::kCell;
    wr16(rdram, cell, rd16(rdram, cell) & static_cast<uint16_t>(~grid::kVisitedBit));
  }
  wr16(rdram, grid::kVisitedCount, 0);
}

// ---- set-up ---------------------------------------------------------------------------------------

void initCollisionGrid(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x28);
  call(rdram, ctx, audio::kBlockZero, {grid::kEntries, grid::kEntryBytes * grid::kEntryCount});
  for (uint32_t e = 0; e < static_cast<uint32_t>(grid::kEntryCount); ++e) {
    const bool last = e + 1 == static_cast<uint32_t>(grid::kEntryCount);
    set_next(rdram, e, 0, last ? grid::kNoEntry : static_cast<uint16_t>(e + 1));
    wr16(rdram, entry(e) + ge::kCell, grid::kNoCell);
  }
  wr16(rdram, grid::kFreeHead, 0);
  g_bucket_clamp_noted = false;

  const uint32_t level = rd32(rdram, env::kWord);
  const uint32_t zones = std::min<uint32_t>(rd8(rdram, level + env::kZoneCount), env::kMaxZones);
  for (uint32_t i = 0; i < zones; ++i) {
    const uint32_t rect = level + env::kZones + env::kZoneBytes * i;
    auto corner = [&](uint32_t offset) { return word(rds16(rdram, rect + offset)); };
    call(rdram, ctx, kSetUpGridCell, {i, corner(0), corner(2), corner(4)}, {corner(6)});
  }
  wr16(rdram, grid::kVisitedCount, 0);
}

namespace {

// The map record of each level: {in the battle modes, in the other modes}; a record number, or
// kNoMap (stores 0) or kUnchanged (stores nothing).
constexpr int8_t kNoMap = -1, kUnchanged = -2;
constexpr int8_t kLevelMaps[27][2] = {
    {24, 24}, {33, 33}, {25, 26}, {14, 14}, {12, 13}, {34, 34}, {19, 20},
    {32, 32}, {30, 31}, {6, 7},   {10, 11}, {15, 16}, {4, 5},   {8, 9},
    {17, 18}, {22, 23}, {0, 0},   {kUnchanged, 1},  {kUnchanged, 2},  {kUnchanged, 3},
    {kUnchanged, 27}, {kUnchanged, 28}, {kUnchanged, 29}, {kUnchanged, 29}, {24, 24},
    {kNoMap, kNoMap}, {21, 27},
};

void set_up_map(uint8_t* rdram, quorl_context* ctx, uint32_t cell, uint16_t width, uint16_t depth) {
  const float k = rdf(rdram, grid::kMapScaleConstant);
  const float across = k / static_cast<float>(width);
  wrf(rdram, cell + gc::kMapScale, across);
  const float down = k / static_cast<float>(depth);
  if (down < across) wrf(rdram, cell + gc::kMapScale, down);

  const uint32_t level = rd32(rdram, kLevelId);
  if (level >= std::size(kLevelMaps)) return;
  const bool battle = call(rdram, ctx, kGameModeRangeTest) != 0;
  const int8_t map = kLevelMaps[level][battle ? 0 : 1];
  if (map == kUnchanged) return;
  wr32(rdram, cell + gc::kMapRecord,
       map == kNoMap ? 0 : grid::kMapRecords + grid::kMapRecordBytes * static_cast<uint32_t>(map));
}

}  // namespace

void func_800B07D4(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t index = arg(ctx, 0);
  const int16_t min_x = s16(arg(ctx, 1)), min_y = s16(arg(ctx, 2)), max_x = s16(arg(ctx, 3));
  const int16_t max_y = s16(stack_arg(rdram, ctx, 0));
  const uint32_t cell = grid_cell_address(index);
  if (cell == 0) return;
  Frame frame(rdram, ctx, 0x28);
  const uint16_t width = u16(max_x - min_x), depth = u16(max_y - min_y);
  const uint16_t across = static_cast<uint16_t>((width >> grid::kBucketShift) + 3);
  const uint16_t down = static_cast<uint16_t>((depth >> grid::kBucketShift) + 3);
  wr16(rdram, cell + gc::kMinX, u16(min_x));
  wr16(rdram, cell + gc::kMinY, u16(min_y));
  wr16(rdram, cell + gc::kWidth, width);
  wr16(rdram, cell + gc::kDepth, depth);
  wr16(rdram, cell + gc::kAcross, across);
  wr16(rdram, cell + gc::kDown, down);

  const uint16_t heads = static_cast<uint16_t>((4u * across * down) | 1u);
  const uint32_t block = call(rdram, ctx, scene::kGameArenaAlloc, {2u * heads});
  wr32(rdram, cell + gc::kHeads, block);
  if (block == 0) {
    std::fprintf(stderr,
                 "Collision grid: no room in the game arena for the %u bucket heads of cell %u; the cell takes no "
                 "entries\n",
                 heads, index);
  } else {
    for (uint32_t i = 0; i < heads; ++i) wr16(rdram, block + 2 * i, grid::kNoEntry);
  }
  if (index == 0) set_up_map(rdram, ctx, cell, width, depth);
}

// ---- the visited marks, the pool and the chains ---------------------------------------------------

void gridMarkVisited(uint8_t* rdram, quorl_context* ctx) { grid_mark_visited(rdram, arg(ctx, 0) & 0xFFFF); }

void gridClearVisitedMarks(uint8_t* rdram, quorl_context*) { grid_clear_visited(rdram); }

void gridAllocEntry(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  set_v0(ctx, take_entry(rdram, ctx));
}

void gridChainIsShort(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t first = arg(ctx, 0) & 0xFFFF;
  const int k = static_cast<int>(arg(ctx, 1) & 3);
  int following = 0;
  if (grid_entry_valid(first)) {
    for (uint32_t e = next(rdram, first, k); grid_entry_valid(e) && following < 150; e = next(rdram, e, k)) {
      ++following;
    }
  }
  set_v0(ctx, following < 100 ? 1 : 0);
}

void gridRemoveFromChain(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t e = arg(ctx, 0) & 0xFFFF;
  set_v0(ctx, remove_from_chain(rdram, e, arg(ctx, 1), static_cast<int>(arg(ctx, 2) & 3)) ? 1 : 0);
}

void gridLinkEntry(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t e = arg(ctx, 0) & 0xFFFF;
  if (grid_entry_valid(e)) link(rdram, e);
}

void gridUnlinkEntry(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t e = arg(ctx, 0) & 0xFFFF;
  if (grid_entry_valid(e)) unlink(rdram, e);
}

// ---- moving and changing entries -------------------------------------------------------------------

void gridSetEntryBox(uint8_t* rdram, quorl_context* ctx) {
  relinked(rdram, ctx, [&](uint32_t e) {
    Registration r = read_box(rdram, ctx);
    r.cell = stack_arg(rdram, ctx, 7) & 0xFFFF;
    store_box(rdram, e, r);
  });
}

void gridMoveEntry(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t e = arg(ctx, 0) & 0xFFFF;
  if (grid_entry_valid(e)) move(rdram, e, s16(arg(ctx, 1)), s16(arg(ctx, 2)));
}

void gridClampEntryToCell(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t e = arg(ctx, 0) & 0xFFFF;
  if (!grid_entry_valid(e)) return;
  const uint32_t cell = grid_cell_address(rd16(rdram, entry(e) + ge::kCell));
  if (cell == 0) return;
  int16_t x = s16(arg(ctx, 1)), y = s16(arg(ctx, 2));
  clamp_to_cell(rdram, e, cell, x, y);
  move(rdram, e, x, y);
}

void gridSetEntryCell(uint8_t* rdram, quorl_context* ctx) {
  relinked(rdram, ctx, [&](uint32_t e) { wr16(rdram, entry(e) + ge::kCell, static_cast<uint16_t>(arg(ctx, 1))); });
}

void gridRelinkEntry(uint8_t* rdram, quorl_context* ctx) {
  relinked(rdram, ctx, [&](uint32_t e) {
    wr16(rdram, entry(e) + ge::kX, static_cast<uint16_t>(arg(ctx, 1)));
    wr16(rdram, entry(e) + ge::kY, static_cast<uint16_t>(arg(ctx, 2)));
    wr16(rdram, entry(e) + ge::kCell, static_cast<uint16_t>(arg(ctx, 3)));
  });
}

void gridSetEntryExtents(uint8_t* rdram, quorl_context* ctx) {
  relinked(rdram, ctx, [&](uint32_t e) {
    store_extents(rdram, e, s16(arg(ctx, 1)), s16(arg(ctx, 2)), s16(arg(ctx, 3)), s16(stack_arg(rdram, ctx, 0)),
                  s16(stack_arg(rdram, ctx, 1)), s16(stack_arg(rdram, ctx, 2)));
  });
}

// ---- registration and release ---------------------------------------------------------------------

void gridRegister(uint8_t* rdram, quorl_context* ctx) { register_entry(rdram, ctx, true); }

void gridRegisterClamped(uint8_t* rdram, quorl_context* ctx) { register_entry(rdram, ctx, false); }

void gridRegisterBox(uint8_t* rdram, quorl_context* ctx) {
  const Registration r = read_registration(rdram, ctx);
  const uint32_t cell = grid_cell_address(r.cell);
  if (cell == 0) return set_v0(ctx, grid::kNoEntry);
  Frame frame(rdram, ctx, 0x38);
  const uint32_t e = ensure_free_entry(rdram, ctx);
  if (e == grid::kNoEntry) return set_v0(ctx, e);
  store_box(rdram, e, r);
  store_owner(rdram, e, r);
  set_v0(ctx, centre_in_area(rdram, cell, r.x, r.y) ? e : grid::kNoEntry);
}

void gridRelease(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t e = arg(ctx, 0) & 0xFFFF;
  if (!grid_entry_valid(e)) return;
  unlink(rdram, e);
  give_back(rdram, e);
}

}  // namespace game::collision
