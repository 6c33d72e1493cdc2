// The grid's segment cast: what a straight line from a start to an end point runs into first
// inside one cell. The cast steps along the segment in bucket-sized strides, tests the entries of
// the four layer buckets under each sample, and keeps the hit nearest the start among the
// entries tested up to the first sample with a hit and the cell's big list.
#include <cmath>

#include "game/collision/grid.h"
#include "game/collision/queries.h"
#include "game/collision/shapes.h"
#include "game/console_call.h"

namespace game::collision {

namespace {

namespace ge = grid_entry;
namespace gc = grid_cell;
namespace gk = grid_contact;

// Constants of the game's data: the normals the tests write, and the cosine of heading 0.
constexpr uint32_t kInsideNormalY = 0x80073078;       // a zero-length segment in the box
constexpr uint32_t kUnturnedCosine = 0x8007307C;
constexpr uint32_t kStartInsideNormalY = 0x80073080;
constexpr uint32_t kInsideNormalZ = 0x80073084;       // the height test's zero-length segment
constexpr uint32_t kTopNormalZ = 0x80073088;
constexpr uint32_t kBottomNormalZ = 0x8007308C;
// The conversions of the best squared distance: float to unsigned (its split) and back (the bias
// of a word with bit 31 set).
constexpr uint32_t kDistanceSplit = 0x80073090;
constexpr uint32_t kDistanceBias = 0x80073098;
// The stepping divisors of positive and negative x and y extents, each followed by its conversion
// split, and the divisor of the half step to the first sample.
constexpr uint32_t kStepPositiveX = 0x800730A0, kStepNegativeX = 0x800730A8;
constexpr uint32_t kStepPositiveY = 0x800730B0, kStepNegativeY = 0x800730B8;
constexpr uint32_t kHalfStep = 0x800730C0;

constexpr uint16_t kTopFace = 5, kBottomFace = 6, kStartInside = 7;

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
uint32_t stack_arg(const uint8_t* rdram, const quorl_context* ctx, int n) {
  return rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10 + 4 * static_cast<uint32_t>(n));
}
int16_t trunc_s16(float v) { return static_cast<int16_t>(quorl::trunc_w_s(v)); }
float f(int32_t v) { return static_cast<float>(v); }

struct Point3 {
  float x, y, z;
};
Point3 read_point(const uint8_t* rdram, uint32_t a) { return {rdf(rdram, a), rdf(rdram, a + 4), rdf(rdram, a + 8)}; }

// What a segment test writes: the hit point and the normal. `flat` is set once the flat test has
// written x and y of both (the height test may still find no hit after that).
struct SegmentHit {
  float hit[3] = {0, 0, 0};
  float normal[3] = {0, 0, 0};
  bool flat = false;
};

// The flat test of the segment s-e against box b: the face crossed first (its code, the hit on
// it and its world normal), 7 when s lies in the box, or 0.
uint16_t segment_test_2d(uint8_t* rdram, quorl_context* ctx, const Point3& s, const Point3& e, const GridBox& b,
                         SegmentHit& out) {
  const float wdx = e.x - s.x, wdy = e.y - s.y;
  auto done = [&](float hx, float hy, float nx, float ny, uint16_t code) {
    out.hit[0] = hx, out.hit[1] = hy, out.normal[0] = nx, out.normal[1] = ny, out.flat = true;
    return code;
  };
  if (wdx == 0.0f && wdy == 0.0f) {
    if (!grid_point_in_box(rdram, ctx, b, trunc_s16(s.x), trunc_s16(s.y))) return 0;
    return done(s.x, s.y, 0.0f, rdf(rdram, kInsideNormalY), kStartInside);
  }
  float sn = 0.0f, cs, lx, ly, lex, ley, ldx, ldy;
  if (b.heading != 0) {
    sn = grid_sin(rdram, ctx, b.heading), cs = grid_cos(rdram, ctx, b.heading);
    const float dx = s.x - f(b.x), dy = s.y - f(b.y);
    lx = dx * cs - dy * sn, ly = dx * sn + dy * cs;
    ldx = wdx * cs - wdy * sn, ldy = wdx * sn + wdy * cs;
    lex = lx + ldx, ley = ly + ldy;
  } else {
    cs = rdf(rdram, kUnturnedCosine);
    lx = s.x - f(b.x), ly = s.y - f(b.y);
    lex = e.x - f(b.x), ley = e.y - f(b.y);
    ldx = wdx, ldy = wdy;
  }
  const float x0 = f(b.x0), x1 = f(b.x1), y0 = f(b.y0), y1 = f(b.y1);
  // The face of `code` hit at t along the segment, with its outward normal in world axes.
  auto face = [&](float t, uint16_t code) {
    const float nx[] = {sn, -sn, cs, -cs}, ny[] = {cs, -cs, -sn, sn};
    return done(s.x + t * wdx, s.y + t * wdy, nx[code - 1], ny[code - 1], code);
  };
  // A y face at `level` (code 1 or 2), when the segment meets it between the x extents.
  auto y_face = [&](float level, uint16_t code) -> uint16_t {
    const float t = (level - ly) / ldy;
    const float px = lx + t * ldx;
    return x0 <= px && px <= x1 ? face(t, code) : 0;
  };
  // Left of or right of the box: first a y face the start lies beyond, then the x face at `level`.
  auto from_side = [&](float level, uint16_t code) -> uint16_t {
    if (ly < y0) {
      if (y0 > ley) return 0;
      if (const uint16_t c = y_face(y0, 2)) return c;
    } else if (ly > y1) {
      if (y1 < ley) return 0;
      if (const uint16_t c = y_face(y1, 1)) return c;
    }
    const float t = (level - lx) / ldx;
    const float py = ly + t * ldy;
    return y0 <= py && py <= y1 ? face(t, code) : 0;
  };
  if (lx < x0) return x0 > lex ? 0 : from_side(x0, 4);
  if (lx > x1) return x1 < lex ? 0 : from_side(x1, 3);
  if (ly < y0) return y0 > ley ? 0 : y_face(y0, 2);
  if (ly > y1) return y1 < ley ? 0 : y_face(y1, 1);
  return done(s.x, s.y, 0.0f, rdf(rdram, kStartInsideNormalY), kStartInside);
}

// The test with heights: the flat test, then where the segment is at the hit; passing over or
// under the box's side it may still drop onto the top (5) or rise into the bottom (6).
uint16_t segment_test_3d(uint8_t* rdram, quorl_context* ctx, const Point3& s, const Point3& e, const GridBox& b,
                         SegmentHit& out) {
  const int32_t top = b.z + b.z1, bottom = b.z + b.z0;
  if (s.x == e.x && s.y == e.y && s.z == e.z) {
    const int16_t z = trunc_s16(s.z);
    if (z < bottom || z > top || !grid_point_in_box(rdram, ctx, b, trunc_s16(s.x), trunc_s16(s.y))) return 0;
    out = {{s.x, s.y, s.z}, {0.0f, 0.0f, rdf(rdram, kInsideNormalZ)}, true};
    return kStartInside;
  }
  const float ft = f(top), fb = f(bottom);
  if ((s.z > ft && e.z > ft) || (s.z < fb && e.z < fb)) return 0;
  const uint16_t code = segment_test_2d(rdram, ctx, s, e, b, out);
  if (code == 0) return 0;
  out.normal[2] = 0.0f;
  const float h = s.x != e.x ? s.z + (out.hit[0] - s.x) * (s.z - e.z) / (s.x - e.x) : s.z;
  if (fb <= h && h <= ft) {
    out.hit[2] = h;
    return code;
  }
  const bool over = h > ft;
  const float plane = over ? ft : fb;
  const float t = (plane - s.z) / (e.z - s.z);
  const float px = s.x + t * (e.x - s.x), py = s.y + t * (e.y - s.y);
  // The top and bottom faces are taken unturned, inside their borders.
  if (!(f(b.x + b.x0) < px && px < f(b.x + b.x1) && f(b.y + b.y0) < py && py < f(b.y + b.y1))) return 0;
  out.hit[0] = px, out.hit[1] = py, out.hit[2] = plane;
  out.normal[0] = 0.0f, out.normal[1] = 0.0f;
  out.normal[2] = rdf(rdram, over ? kTopNormalZ : kBottomNormalZ);
  return over ? kTopFace : kBottomFace;
}

// One cast's segment, filters and best hit so far.
struct Cast {
  Point3 s, e;
  uint32_t mask;
  uint16_t cell;
  uint16_t margin;
  uint32_t skip_owner;
  uint32_t contact;
  uint32_t best;  // squared distance of the best hit, as the game keeps it
};

// The unsigned word as the float the cast compares with (through a double, as the game converts).
float best_as_float(const uint8_t* rdram, uint32_t best) {
  double d = static_cast<double>(static_cast<int32_t>(best));
  if (static_cast<int32_t>(best) < 0) d += rdd(rdram, kDistanceBias);
  return static_cast<float>(d);
}

// Tests the entries of one chain; a hit strictly nearer the start than the best one is written to
// the contact. True when any test of the chain hit.
bool walk_segment(uint8_t* rdram, quorl_context* ctx, Cast& c, uint32_t first, int k) {
  const bool heights = rd16(rdram, grid::kVerticalTestSwitch) != 0;
  bool found = false;
  for (uint32_t m = first; m != grid::kNoEntry; m = rd16(rdram, grid_entry_address(m) + ge::kNext + 2 * k)) {
    const uint32_t a = grid_entry_address(m);
    if (c.skip_owner != 0 && rd32(rdram, a + ge::kOwner) == c.skip_owner) continue;
    if (rd16(rdram, a + ge::kCell) != c.cell || (rd32(rdram, a + ge::kKindBits) & c.mask) == 0) continue;
    GridBox b = grid_read_box(rdram, a);
    if (c.margin != 0) {
      // Grown by the margin on every side for this test only.
      b.x0 = static_cast<int16_t>(b.x0 - c.margin), b.x1 = static_cast<int16_t>(b.x1 + c.margin);
      b.y0 = static_cast<int16_t>(b.y0 - c.margin), b.y1 = static_cast<int16_t>(b.y1 + c.margin);
    }
    SegmentHit h;
    const uint16_t code =
        heights ? segment_test_3d(rdram, ctx, c.s, c.e, b, h) : segment_test_2d(rdram, ctx, c.s, c.e, b, h);
    if (k != 3) grid_mark_visited(rdram, m);
    if (code == 0) continue;
    found = true;
    const float ddx = c.s.x - h.hit[0], ddy = c.s.y - h.hit[1];
    float d2 = ddx * ddx + ddy * ddy;
    if (heights) {
      const float ddz = c.s.z - h.hit[2];
      d2 = d2 + ddz * ddz;
    }
    if (!(d2 < best_as_float(rdram, c.best))) continue;
    c.best = trunc_unsigned(d2, rdf(rdram, kDistanceSplit));
    wr32(rdram, c.contact + gk::kOwner, rd32(rdram, a + ge::kOwner));
    wr16(rdram, c.contact + gk::kIndex, static_cast<uint16_t>(m));
    for (uint32_t i = 0; i < 3; ++i) {
      wrf(rdram, c.contact + gk::kPoint + 4 * i, h.hit[i]);
      wrf(rdram, c.contact + gk::kNormal + 4 * i, h.normal[i]);
    }
    wr16(rdram, c.contact + gk::kSide, code);
  }
  return found;
}

// The number of samples along one axis: |d| over the axis's divisor (by its sign), as a 16-bit
// count of at least 1.
uint16_t axis_steps(const uint8_t* rdram, float d, uint32_t positive, uint32_t negative) {
  const uint32_t divisor = d > 0.0f ? positive : negative;
  const uint32_t n = trunc_unsigned(std::fabs(d) / rdf(rdram, divisor), rdf(rdram, divisor + 4)) & 0xFFFF;
  return static_cast<uint16_t>(n == 0 ? 1 : n);
}

void write_segment_hit(uint8_t* rdram, uint32_t hit, uint32_t normal, const SegmentHit& h, int components) {
  for (uint32_t i = 0; i < static_cast<uint32_t>(components); ++i) {
    wrf(rdram, hit + 4 * i, h.hit[i]);
    wrf(rdram, normal + 4 * i, h.normal[i]);
  }
}

}  // namespace

void gridSegmentTest2D(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t sa = arg(ctx, 0), ea = arg(ctx, 1), e = arg(ctx, 2) & 0xFFFF, hit = arg(ctx, 3);
  const uint32_t normal = stack_arg(rdram, ctx, 0);
  Frame frame(rdram, ctx, 0x58);
  // The flat test reads x and y only.
  const Point3 s{rdf(rdram, sa), rdf(rdram, sa + 4), 0.0f}, en{rdf(rdram, ea), rdf(rdram, ea + 4), 0.0f};
  SegmentHit h;
  const uint16_t code = segment_test_2d(rdram, ctx, s, en, grid_read_box(rdram, grid_entry_address(e)), h);
  if (code != 0) write_segment_hit(rdram, hit, normal, h, 2);
  set_v0(ctx, code);
}

void gridSegmentTest3D(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t sa = arg(ctx, 0), ea = arg(ctx, 1), e = arg(ctx, 2) & 0xFFFF, hit = arg(ctx, 3);
  const uint32_t normal = stack_arg(rdram, ctx, 0);
  Frame frame(rdram, ctx, 0x48);
  SegmentHit h;
  const uint16_t code =
      segment_test_3d(rdram, ctx, read_point(rdram, sa), read_point(rdram, ea), grid_read_box(rdram, grid_entry_address(e)), h);
  if (code != 0) {
    write_segment_hit(rdram, hit, normal, h, 3);
  } else if (h.flat) {
    // The flat test hit but the segment passed beside the top or bottom: what it wrote stays.
    write_segment_hit(rdram, hit, normal, h, 2);
    wrf(rdram, normal + 8, 0.0f);
  }
  set_v0(ctx, code);
}

void gridSegmentWalkBucket(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t best = stack_arg(rdram, ctx, 5);
  Cast c{read_point(rdram, arg(ctx, 0)),
         read_point(rdram, arg(ctx, 1)),
         stack_arg(rdram, ctx, 0),
         static_cast<uint16_t>(stack_arg(rdram, ctx, 1)),
         static_cast<uint16_t>(stack_arg(rdram, ctx, 2)),
         stack_arg(rdram, ctx, 3),
         stack_arg(rdram, ctx, 4),
         rd32(rdram, best)};
  const uint32_t first = arg(ctx, 2) & 0xFFFF;
  const int k = static_cast<int>(arg(ctx, 3) & 0xFFFF);
  Frame frame(rdram, ctx, 0x68);
  const bool found = walk_segment(rdram, ctx, c, first, k);
  wr32(rdram, best, c.best);
  set_v0(ctx, found ? 1 : 0);
}

void gridSegmentCast(uint8_t* rdram, quorl_context* ctx) {
  Cast c{read_point(rdram, arg(ctx, 0)),
         read_point(rdram, arg(ctx, 1)),
         arg(ctx, 2),
         static_cast<uint16_t>(arg(ctx, 3)),
         static_cast<uint16_t>(stack_arg(rdram, ctx, 0)),
         stack_arg(rdram, ctx, 1),
         stack_arg(rdram, ctx, 2),
         0xFFFFFFFFu};
  Frame frame(rdram, ctx, 0x60);
  GridQueryScope scope(rdram, kGridSegmentCast.name);
  const uint32_t cell = grid_cell_with_buckets(rdram, c.cell);
  if (cell == 0) return set_v0(ctx, 0);

  const float dx = c.e.x - c.s.x, dy = c.e.y - c.s.y;
  const uint16_t nx = axis_steps(rdram, dx, kStepPositiveX, kStepNegativeX);
  const uint16_t ny = axis_steps(rdram, dy, kStepPositiveY, kStepNegativeY);
  const uint16_t n = nx > ny ? nx : ny;
  const float step_x = dx / f(n), step_y = dy / f(n);
  const float half = rdf(rdram, kHalfStep);
  const int32_t min_x = rds16(rdram, cell + gc::kMinX), min_y = rds16(rdram, cell + gc::kMinY);
  int16_t rx = trunc_s16((c.s.x + step_x / half) - f(min_x));
  int16_t ry = trunc_s16((c.s.y + step_y / half) - f(min_y));
  const int32_t width = rd16(rdram, cell + gc::kAcross) * grid::kBucketSize;
  const int32_t depth = rd16(rdram, cell + gc::kDown) * grid::kBucketSize;
  auto in_area = [&] { return rx >= 0 && ry >= 0 && rx < width && ry < depth; };
  if (!in_area()) return set_v0(ctx, 0);

  // Integer strides, as the game steps (their rounding accumulates along the segment).
  const int32_t stride_x = quorl::trunc_w_s(step_x), stride_y = quorl::trunc_w_s(step_y);
  bool found = false;
  for (uint32_t i = 0; i <= n && in_area(); ++i) {
    for (int k = 0; k < grid::kLayers; ++k) {
      const uint32_t head = grid_bucket_head(rdram, cell, rx + min_x, ry + min_y, k);
      found = walk_segment(rdram, ctx, c, rd16(rdram, head), k) || found;
    }
    if (found) break;
    rx = static_cast<int16_t>(rx + stride_x);
    ry = static_cast<int16_t>(ry + stride_y);
  }
  found = walk_segment(rdram, ctx, c, rd16(rdram, rd32(rdram, cell + gc::kHeads)), 0) || found;
  set_v0(ctx, found ? 1 : 0);
}

}  // namespace game::collision
