// The grid's area queries: the entries whose boxes overlap a given entry's box, and the entries
// whose boxes hold a point. Records come big list first (most recently linked first), then layers
// 0 to 3, each bucket in chain order; callers that look only at the first record rely on it.
#include "game/collision/queries.h"

#include <string>

#include "game/collision/grid.h"
#include "game/collision/shapes.h"
#include "game/console_call.h"
#include "runtime/callbacks.h"

namespace game::collision {

namespace {

namespace ge = grid_entry;
namespace gc = grid_cell;
namespace gk = grid_contact;

// The query or cast running now, or null.
const char* g_running = nullptr;

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
uint32_t stack_arg(const uint8_t* rdram, const quorl_context* ctx, int n) {
  return rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10 + 4 * static_cast<uint32_t>(n));
}
uint32_t entry(uint32_t e) { return grid_entry_address(e); }
uint16_t next(const uint8_t* rdram, uint32_t e, int k) { return rd16(rdram, entry(e) + ge::kNext + 2 * k); }
uint32_t record(uint32_t buf, uint32_t n) { return buf + gk::kBytes * n; }

// One of the first `written` records already names entry m.
bool already_reported(const uint8_t* rdram, uint32_t buf, uint32_t written, uint32_t m) {
  for (uint32_t i = 0; i < written; ++i) {
    if (rd16(rdram, record(buf, i) + gk::kIndex) == m) return true;
  }
  return false;
}

// What a walk of one chain needs besides the chain.
struct Walk {
  uint32_t mask, buf;
  bool stop;
  uint32_t before;  // records the query has written before this walk
};

// The walk of a chain for an overlap query of entry q, its cell field `cell`: every other entry
// of the cell that the kind mask takes is pair-tested; a hit not yet reported is written. Marks
// the entries it tests unless k is 3 (layer 3 is the last one a query looks at). `normal` and
// `side` are scratch words for the pair test.
uint32_t walk_overlap(uint8_t* rdram, quorl_context* ctx, const GridPairProbe& q, uint16_t cell, uint32_t first,
                      int k, const Walk& w, uint32_t normal, uint32_t side) {
  uint32_t hits = 0;
  for (uint32_t m = first; m != grid::kNoEntry; m = next(rdram, m, k)) {
    const uint32_t a = entry(m);
    if (m == q.index || rd16(rdram, a + ge::kCell) != cell || (rd32(rdram, a + ge::kKindBits) & w.mask) == 0) {
      continue;
    }
    if (grid_pair_test(rdram, ctx, q, m, normal, side) && !already_reported(rdram, w.buf, w.before + hits, m)) {
      const uint32_t r = record(w.buf, w.before + hits);
      wr32(rdram, r + gk::kOwner, rd32(rdram, a + ge::kOwner));
      wr16(rdram, r + gk::kIndex, static_cast<uint16_t>(m));
      wrf(rdram, r + gk::kPoint, static_cast<float>(rds16(rdram, a + ge::kX)));
      wrf(rdram, r + gk::kPoint + 4, static_cast<float>(rds16(rdram, a + ge::kY)));
      wrf(rdram, r + gk::kPoint + 8, static_cast<float>(rds16(rdram, a + ge::kZ)));
      wr32(rdram, r + gk::kNormal, rd32(rdram, normal));
      wr32(rdram, r + gk::kNormal + 4, rd32(rdram, normal + 4));
      wrf(rdram, r + gk::kNormal + 8, 0.0f);
      wr16(rdram, r + gk::kSide, rd16(rdram, side));
      ++hits;
      if (w.stop || w.before + hits >= grid_contact::kMax) return hits;
    }
    if (k != 3) grid_mark_visited(rdram, m);
  }
  return hits;
}

// The walk of a chain for a point query in cell `cell`: the entries holding (x, y) get records of
// their owner and index.
uint32_t walk_point(uint8_t* rdram, quorl_context* ctx, int16_t x, int16_t y, uint16_t cell, uint32_t first, int k,
                    const Walk& w) {
  uint32_t hits = 0;
  for (uint32_t m = first; m != grid::kNoEntry; m = next(rdram, m, k)) {
    const uint32_t a = entry(m);
    if (rd16(rdram, a + ge::kCell) != cell || (rd32(rdram, a + ge::kKindBits) & w.mask) == 0) continue;
    if (grid_point_in_box(rdram, ctx, grid_read_box(rdram, a), x, y) &&
        !already_reported(rdram, w.buf, w.before + hits, m)) {
      const uint32_t r = record(w.buf, w.before + hits);
      wr32(rdram, r + gk::kOwner, rd32(rdram, a + ge::kOwner));
      wr16(rdram, r + gk::kIndex, static_cast<uint16_t>(m));
      ++hits;
      if (w.stop || w.before + hits >= grid_contact::kMax) return hits;
    }
    if (k != 3) grid_mark_visited(rdram, m);
  }
  return hits;
}

// Grows (by g) or shrinks (by -g) the box of entry q on every side; the radius stays.
void grow(uint8_t* rdram, uint32_t q, int32_t g) {
  const uint32_t a = entry(q);
  for (uint32_t f : {ge::kX0, ge::kY0}) wr16(rdram, a + f, static_cast<uint16_t>(rds16(rdram, a + f) - g));
  for (uint32_t f : {ge::kX1, ge::kY1}) wr16(rdram, a + f, static_cast<uint16_t>(rds16(rdram, a + f) + g));
}

int16_t trunc_s16(float v) { return static_cast<int16_t>(quorl::trunc_w_s(v)); }

}  // namespace

GridQueryScope::GridQueryScope(uint8_t* rdram, const char* name) : rdram_(rdram) {
  if (g_running != nullptr) {
    tessim::report_error(std::string("Collision grid: ") + name + " started while " + g_running +
                         " was running; grid queries and casts share the visited marks and must not run inside "
                         "one another");
    TESSIM_EXIT_WITH_STATUS(name, 1);
  }
  g_running = name;
}

GridQueryScope::~GridQueryScope() {
  grid_clear_visited(rdram_);
  g_running = nullptr;
}

// ---- the overlap query ------------------------------------------------------------------------------

void gridWalkBucket(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t q = arg(ctx, 0) & 0xFFFF, first = arg(ctx, 1) & 0xFFFF;
  const int k = static_cast<int>(arg(ctx, 2) & 0xFFFF);
  const Walk w{arg(ctx, 3), stack_arg(rdram, ctx, 0), (stack_arg(rdram, ctx, 2) & 0xFFFF) != 0,
               stack_arg(rdram, ctx, 1) & 0xFFFF};
  Frame frame(rdram, ctx, 0x40);
  set_v0(ctx, walk_overlap(rdram, ctx, grid_pair_probe(rdram, q), rd16(rdram, entry(q) + ge::kCell), first, k, w,
                           frame(0x20), frame(0x28)));
}

void gridQueryOverlap(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t q = arg(ctx, 0) & 0xFFFF;
  const int16_t g = static_cast<int16_t>(arg(ctx, 3));
  Walk w{arg(ctx, 1), arg(ctx, 2), (stack_arg(rdram, ctx, 0) & 0xFFFF) != 0, 0};
  if (!grid_entry_valid(q)) return set_v0(ctx, 0);  // a unit without an entry
  const uint16_t cell_field = rd16(rdram, entry(q) + ge::kCell);
  const uint32_t cell = grid_cell_with_buckets(rdram, cell_field);
  if (cell == 0) return set_v0(ctx, 0);
  Frame frame(rdram, ctx, 0x48);
  const uint32_t normal = frame(0x20), side = frame(0x28);
  GridQueryScope scope(rdram, kGridQueryOverlap.name);
  if (g != 0) grow(rdram, q, g);

  const GridPairProbe probe = grid_pair_probe(rdram, q);
  const uint32_t heads = rd32(rdram, cell + gc::kHeads);
  uint32_t count = walk_overlap(rdram, ctx, probe, cell_field, rd16(rdram, heads), 0, w, normal, side);
  // (A big list that fills the buffer ends the query, as the stop flag does.)
  if (!(w.stop && count != 0) && count < grid_contact::kMax) {
    for (int k = 0; k < grid::kLayers; ++k) {
      w.before = count;
      const uint32_t first = rd16(rdram, grid_bucket_head(rdram, cell, probe.x, probe.y, k));
      const uint32_t added = walk_overlap(rdram, ctx, probe, cell_field, first, k, w, normal, side);
      count += added;
      if (added != 0 && (w.stop || count >= grid_contact::kMax)) break;
    }
  }
  if (g != 0) grow(rdram, q, -g);
  set_v0(ctx, count);
}

// ---- the point query --------------------------------------------------------------------------------

void gridWalkBucketPoint(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t point = arg(ctx, 0);
  const uint16_t cell = static_cast<uint16_t>(arg(ctx, 1));
  const uint32_t first = arg(ctx, 2) & 0xFFFF;
  const int k = static_cast<int>(arg(ctx, 3) & 0xFFFF);
  const Walk w{stack_arg(rdram, ctx, 0), stack_arg(rdram, ctx, 1), (stack_arg(rdram, ctx, 3) & 0xFFFF) != 0,
               stack_arg(rdram, ctx, 2) & 0xFFFF};
  Frame frame(rdram, ctx, 0x38);
  const int16_t x = trunc_s16(rdf(rdram, point)), y = trunc_s16(rdf(rdram, point + 4));
  set_v0(ctx, walk_point(rdram, ctx, x, y, cell, first, k, w));
}

void gridQueryPoint(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t point = arg(ctx, 0);
  const uint16_t cell_index = static_cast<uint16_t>(arg(ctx, 2));
  Walk w{arg(ctx, 1), arg(ctx, 3), (stack_arg(rdram, ctx, 0) & 0xFFFF) != 0, 0};
  const uint32_t cell = grid_cell_with_buckets(rdram, cell_index);
  if (cell == 0) return set_v0(ctx, 0);
  Frame frame(rdram, ctx, 0x48);
  GridQueryScope scope(rdram, kGridQueryPoint.name);
  const float px = rdf(rdram, point), py = rdf(rdram, point + 4);
  const float rx = px - static_cast<float>(rds16(rdram, cell + gc::kMinX));
  const float ry = py - static_cast<float>(rds16(rdram, cell + gc::kMinY));
  const int16_t x = trunc_s16(px), y = trunc_s16(py);

  uint32_t count = walk_point(rdram, ctx, x, y, cell_index, rd16(rdram, rd32(rdram, cell + gc::kHeads)), 0, w);
  if (!(w.stop && count != 0) && count < grid_contact::kMax) {
    for (int k = 0; k < grid::kLayers; ++k) {
      const float dx = static_cast<float>(rd16(rdram, grid::kLayerDx + 2 * static_cast<uint32_t>(k)));
      const float dy = static_cast<float>(rd16(rdram, grid::kLayerDy + 2 * static_cast<uint32_t>(k)));
      const int32_t column = trunc_s16(rx + dx) >> grid::kBucketShift;
      const int32_t row = trunc_s16(ry + dy) >> grid::kBucketShift;
      w.before = count;
      const uint32_t added =
          walk_point(rdram, ctx, x, y, cell_index, rd16(rdram, grid_bucket_at(rdram, cell, column, row, k)), k, w);
      count += added;
      if (added != 0 && (w.stop || count >= grid_contact::kMax)) break;
    }
  }
  set_v0(ctx, count);
}

}  // namespace game::collision
