// The tests on grid entry boxes: turned vectors, corners, points in boxes, push directions, the
// separating-axis overlap of two boxes and the points along a side.
#include "game/collision/shapes.h"

#include "game/console_call.h"
#include "game/collision/grid.h"

namespace game::collision {

namespace {

namespace ge = grid_entry;

// Addresses for call(): the first two receive an angle in a0 and their result is read from f0, and
// the third receives the address of a vector in console memory.
constexpr uint32_t kSinAngle16 = 0x8009D4B0;
constexpr uint32_t kCosAngle16 = 0x8009D510;
constexpr uint32_t kNormalizeVec2 = 0x8009E948;
// The cosine that gridEntryPushDirection takes for heading 0 (game data).
constexpr uint32_t kPushCosineAtZero = 0x80073074;

// Reads only registers from a0 on, so n runs from 0 to 3; a fifth argument has to come from the
// stack.
uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
int16_t s16(uint32_t word) { return static_cast<int16_t>(word); }
// Truncates toward zero to a 32-bit word, then keeps its low 16 bits, so a value beyond the s16
// range wraps: 40000.7 becomes 40000 and then -25536.
int16_t trunc_s16(float v) { return static_cast<int16_t>(quorl::trunc_w_s(v)); }
float f(int32_t v) { return static_cast<float>(v); }

void write_vec2(uint8_t* rdram, uint32_t a, Vec2f v) {
  wrf(rdram, a, v.x);
  wrf(rdram, a + 4, v.y);
}

// The box's local point in world coordinates, with the sine and cosine of its heading.
Vec2f to_world(const GridBox& b, float s, float c, float lx, float ly) {
  // Undoes the turn that grid_rotate makes with the same heading. At heading 0x4000 (s = 1, c = 0)
  // the local point (10, 0) lands at centre + (0, -10), and grid_rotate takes (0, -10) back to
  // (10, 0).
  return {f(b.x) + (lx * c + ly * s), f(b.y) + (-lx * s + ly * c)};
}

// The corners (x0, y0), (x0, y1), (x1, y1), (x1, y0) in world coordinates.
void corners(uint8_t* rdram, quorl_context* ctx, const GridBox& b, Vec2f out[4]) {
  const float s = grid_sin(rdram, ctx, b.heading), c = grid_cos(rdram, ctx, b.heading);
  out[0] = to_world(b, s, c, f(b.x0), f(b.y0));
  out[1] = to_world(b, s, c, f(b.x0), f(b.y1));
  out[2] = to_world(b, s, c, f(b.x1), f(b.y1));
  out[3] = to_world(b, s, c, f(b.x1), f(b.y0));
}

// B as seen from A's frame (s and c of A's heading): its centre turned into A's frame
// (truncated), its heading relative to A's, its own extents.
GridBox in_frame_of(float s, float c, const GridBox& a, const GridBox& b) {
  // The subtraction is done in float, so centres far apart do not wrap here; only the turned
  // result is cut to 16 bits.
  const float dx = f(b.x) - f(a.x), dy = f(b.y) - f(a.y);
  GridBox out = b;
  out.x = trunc_s16(dx * c - dy * s);
  out.y = trunc_s16(dx * s + dy * c);
  // Headings wrap at 16 bits, which keeps the difference a valid angle: 0x1000 - 0xF000 gives
  // 0x2000. The heights in the copy stay B's own world values.
  out.heading = static_cast<uint16_t>(b.heading - a.heading);
  return out;
}

// B's corners in A's frame (s and c of A's heading) lie wholly beyond one of A's faces (touching
// is not separated).
bool separated(uint8_t* rdram, quorl_context* ctx, float s, float cs, const GridBox& a, const GridBox& b) {
  // Only A's two axes are tested, using the bounding range of B's corners in A's frame. A false
  // result therefore does not prove an overlap; the test must also be run with the boxes
  // exchanged.
  Vec2f c[4];
  corners(rdram, ctx, in_frame_of(s, cs, a, b), c);
  Vec2f lo = c[0], hi = c[0];
  for (int i = 1; i < 4; ++i) {
    if (c[i].x < lo.x) lo.x = c[i].x;
    if (c[i].x > hi.x) hi.x = c[i].x;
    if (c[i].y < lo.y) lo.y = c[i].y;
    if (c[i].y > hi.y) hi.y = c[i].y;
  }
  return lo.x > f(a.x1) || hi.x < f(a.x0) || lo.y > f(a.y1) || hi.y < f(a.y0);
}

// The sums are made in int, so they do not wrap at 16 bits. Ranges that just touch count as
// meeting: a top of 20 against a bottom of 20 gives true.
bool heights_meet(const GridBox& a, const GridBox& b) {
  return b.z + b.z1 >= a.z + a.z0 && a.z + a.z1 >= b.z + b.z0;
}

// The two boxes overlap; then the normal pushing A out of B, and B's face, are written.
bool boxes_overlap(uint8_t* rdram, quorl_context* ctx, uint32_t ia, uint32_t ib, uint32_t normal, uint32_t side) {
  const GridBox a = grid_read_box(rdram, grid_entry_address(ia));
  const GridBox b = grid_read_box(rdram, grid_entry_address(ib));
  const float sa = grid_sin(rdram, ctx, a.heading), ca = grid_cos(rdram, ctx, a.heading);
  // Both early returns come before the output writes, so on a miss the caller's normal and side
  // keep their old contents.
  if (separated(rdram, ctx, sa, ca, a, b)) return false;
  // B's sine and cosine serve twice: for the second half of the separation test and then as the
  // world directions of B's faces for the normal.
  const float s = grid_sin(rdram, ctx, b.heading), c = grid_cos(rdram, ctx, b.heading);
  if (separated(rdram, ctx, s, c, b, a)) return false;

  // From here the choice of face depends only on where A's centre lies in B's frame, in whole
  // units; A's extents no longer matter.
  const GridBox seen = in_frame_of(s, c, b, a);
  const int32_t lx = seen.x, ly = seen.y;
  Vec2f n = {0.0f, 0.0f};
  uint16_t face = 0;
  int count = 0;
  // B's local +x axis is (c, -s) in the world and its +y axis is (s, c), so each face that the
  // centre lies beyond contributes its outward axis.
  if (lx < b.x0) {
    n = {-c, s}, face = 4, count = 1;
  } else if (b.x1 < lx) {
    n = {c, -s}, face = 3, count = 1;
  }
  // Beyond a corner the normal is the sum of both axes but the side code is the y face's, since it
  // is assigned last. With extents -10..10 and the centre at (15, 12), n is (c + s, c - s), face
  // is 1 and count is 2.
  if (ly < b.y0) {
    n = {n.x - s, n.y - c}, face = 2, ++count;
  } else if (b.y1 < ly) {
    n = {n.x + s, n.y + c}, face = 1, ++count;
  }
  if (n.x == 0.0f && n.y == 0.0f) {
    // A's centre inside B's box: the faces by the half width and half depth, measured from the
    // centre (the depth's half by a logical shift of the 32-bit difference).
    const int32_t hw = (b.x1 - b.x0) >> 1;
    const uint32_t hd = static_cast<uint32_t>(b.y1 - b.y0) >> 1;
    if (lx - hw < 0) {
      n = {-c, s}, face = 4, ++count;
    } else if (lx - hw > 0) {
      n = {c, -s}, face = 3, ++count;
    }
    const int32_t dy = static_cast<int32_t>(static_cast<uint32_t>(ly) - hd);
    if (dy < 0) {
      n = {n.x - s, n.y - c}, face = 2, ++count;
    } else if (dy > 0) {
      n = {n.x + s, n.y + c}, face = 1, ++count;
    }
  }
  // Face 0 with a zero normal can be written along with a true result, when the centre equals both
  // half values exactly, so a reader of the side code must allow for 0.
  write_vec2(rdram, normal, n);
  wr16(rdram, side, face);
  // One axis already has length 1, while the sum of two has length about 1.414. The vector must be
  // written first because the console function works on its address.
  if (count >= 2) call(rdram, ctx, kNormalizeVec2, {normal});
  return true;
}

void set_result(quorl_context* ctx, bool b) { set_v0(ctx, b ? 1 : 0); }

}  // namespace

// ---- helpers ----------------------------------------------------------------------------------------

GridBox grid_read_box(const uint8_t* rdram, uint32_t a) {
  // The initializers follow the field order of GridBox, so the two have to change together. The
  // radius is read unsigned here, but signed in the pair probe and pair test.
  return {rds16(rdram, a + ge::kX),  rds16(rdram, a + ge::kY),  rds16(rdram, a + ge::kZ),
          rds16(rdram, a + ge::kX0), rds16(rdram, a + ge::kX1), rds16(rdram, a + ge::kY0),
          rds16(rdram, a + ge::kY1), rds16(rdram, a + ge::kZ0), rds16(rdram, a + ge::kZ1),
          rd16(rdram, a + ge::kRadius), rd16(rdram, a + ge::kHeading)};
}

float grid_sin(uint8_t* rdram, quorl_context* ctx, uint16_t angle) {
  // This overwrites a0, and the called function may change other argument registers, so callers
  // must fetch their own arguments before asking for a sine or cosine.
  call(rdram, ctx, kSinAngle16, {angle});
  return quorl::fpr_f32(ctx, 0);
}

float grid_cos(uint8_t* rdram, quorl_context* ctx, uint16_t angle) {
  call(rdram, ctx, kCosAngle16, {angle});
  return quorl::fpr_f32(ctx, 0);
}

Vec2f grid_rotate(uint8_t* rdram, quorl_context* ctx, Vec2f v, uint16_t angle) {
  // The right angles need no console call and bring in no rounding: 0x4000 turns (3, 4) into (-4,
  // 3).
  switch (angle) {
    case 0:
      return v;
    case 0x4000:
      return {-v.y, v.x};
    case 0x8000:
      return {-v.x, -v.y};
    case 0xC000:
      return {v.y, -v.x};
    default: {
      const float s = grid_sin(rdram, ctx, angle), c = grid_cos(rdram, ctx, angle);
      return {v.x * c - v.y * s, v.x * s + v.y * c};
    }
  }
}

namespace {
// The world point in the box's frame.
Vec2f local_point(uint8_t* rdram, quorl_context* ctx, const GridBox& b, int16_t x, int16_t y) {
  // Subtracting after the conversion to float keeps the offset exact and free of 16-bit wrapping.
  return grid_rotate(rdram, ctx, {f(x) - f(b.x), f(y) - f(b.y)}, b.heading);
}
}  // namespace

bool grid_point_in_box(uint8_t* rdram, quorl_context* ctx, const GridBox& b, int16_t x, int16_t y) {
  const Vec2f l = local_point(rdram, ctx, b, x, y);
  return f(b.x0) <= l.x && l.x <= f(b.x1) && f(b.y0) <= l.y && l.y <= f(b.y1);
}

// The vertical test switch is sampled here, so a probe reused for many pairs keeps the setting it
// started with. Bottom and top are world heights in 32 bits.
GridPairProbe grid_pair_probe(const uint8_t* rdram, uint32_t a) {
  const uint32_t ea = grid_entry_address(a);
  const int32_t z = rds16(rdram, ea + ge::kZ);
  return {a,
          rds16(rdram, ea + ge::kX),
          rds16(rdram, ea + ge::kY),
          rds16(rdram, ea + ge::kRadius),
          z + rds16(rdram, ea + ge::kZ0),
          z + rds16(rdram, ea + ge::kZ1),
          rd16(rdram, grid::kVerticalTestSwitch) != 0};
}

bool grid_pair_test(uint8_t* rdram, quorl_context* ctx, const GridPairProbe& a, uint32_t b, uint32_t normal,
                    uint32_t side) {
  const uint32_t eb = grid_entry_address(b);
  // The centre distance wraps to 16 bits: 30000 - (-30000) = 60000 becomes -5536. Each square is
  // then at most 2^30, so the sum of two fits the unsigned word.
  const int32_t dx = s16(static_cast<uint32_t>(a.x - rds16(rdram, eb + ge::kX)));
  const int32_t dy = s16(static_cast<uint32_t>(a.y - rds16(rdram, eb + ge::kY)));
  const int32_t reach = a.radius + rds16(rdram, eb + ge::kRadius);
  const uint32_t reach2 = static_cast<uint32_t>(reach) * static_cast<uint32_t>(reach);
  const uint32_t d2 = static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy);
  // Circles that just touch go on to the next test: offsets 3 and 4 with a reach of 5 compare 25
  // with 25. This cheap rejection spares the sine and cosine calls of the box test.
  if (reach2 < d2) return false;
  if (a.heights) {
    const int32_t z = rds16(rdram, eb + ge::kZ);
    if (z + rds16(rdram, eb + ge::kZ1) < a.bottom || a.top < z + rds16(rdram, eb + ge::kZ0)) return false;
  }
  return boxes_overlap(rdram, ctx, a.index, b, normal, side);
}

// ---- the translated functions ----------------------------------------------------------------------

void rotateVec2ByAngle(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t in = arg(ctx, 0), out = arg(ctx, 2);
  const uint16_t angle = static_cast<uint16_t>(arg(ctx, 1));
  Frame frame(rdram, ctx, 0x28);
  // The vector is read completely before the result is written, so in and out may be the same
  // address.
  write_vec2(rdram, out, grid_rotate(rdram, ctx, {rdf(rdram, in), rdf(rdram, in + 4)}, angle));
}

void gridEntryPushDirection(uint8_t* rdram, quorl_context* ctx) {
  const int16_t x = s16(arg(ctx, 0)), y = s16(arg(ctx, 1));
  const uint32_t e = arg(ctx, 2) & 0xFFFF, out = arg(ctx, 3);
  Frame frame(rdram, ctx, 0x38);
  const GridBox b = grid_read_box(rdram, grid_entry_address(e));
  const Vec2f l = local_point(rdram, ctx, b, x, y);
  int32_t w = s16(static_cast<uint32_t>(b.x1 - b.x0)), d = s16(static_cast<uint32_t>(b.y1 - b.y0));
  // The x faces are tested only when the depth exceeds 1, and the y faces only when the width
  // does, so a thin wall does not push from its ends: 40 wide and 0 deep uses the y faces alone. A
  // box thin both ways gets 2 and 2 so that both pairs are tested.
  if (w < 2 && d < 2) w = d = 2;
  float s = 0.0f, c = rdf(rdram, kPushCosineAtZero);
  // Heading 0 skips both calls and uses a sine of 0 with the cosine read from game data.
  if (b.heading != 0) s = grid_sin(rdram, ctx, b.heading), c = grid_cos(rdram, ctx, b.heading);

  Vec2f o = {0.0f, 0.0f};
  int count = 0;
  // One face in x and one in y at most; a point on a border is beyond that face.
  if (d > 1) {
    if (l.x <= f(b.x0)) {
      o = {o.x - c, o.y + s}, ++count;
    } else if (l.x >= f(b.x1)) {
      o = {o.x + c, o.y - s}, ++count;
    }
  }
  if (w > 1) {
    if (l.y <= f(b.y0)) {
      o = {o.x - s, o.y - c}, ++count;
    } else if (l.y >= f(b.y1)) {
      o = {o.x + s, o.y + c}, ++count;
    }
  }
  // Also reached when the point lies beyond a face that the width and depth checks skipped: for y0
  // = 0, y1 = 1, a local y of 0.5 adds nothing, however far out x is.
  if (o.x == 0.0f && o.y == 0.0f) {
    // Inside: the half width and half depth are compared with the local point itself.
    const float hw = f((b.x1 - b.x0) >> 1);
    const float hd = f(static_cast<int32_t>(static_cast<uint32_t>(b.y1 - b.y0) >> 1));
    if (hw > l.x) {
      o = {o.x - c, o.y + s}, ++count;
    } else if (l.x > hw) {
      o = {o.x + c, o.y - s}, ++count;
    }
    if (hd > l.y) {
      o = {o.x - s, o.y - c}, ++count;
    } else if (l.y > hd) {
      o = {o.x + s, o.y + c}, ++count;
    }
  }
  write_vec2(rdram, out, o);
  if (count >= 2) call(rdram, ctx, kNormalizeVec2, {out});
}

void gridPointInEntry(uint8_t* rdram, quorl_context* ctx) {
  const int16_t x = s16(arg(ctx, 0)), y = s16(arg(ctx, 1));
  const uint32_t e = arg(ctx, 2) & 0xFFFF;
  Frame frame(rdram, ctx, 0x30);
  set_result(ctx, grid_point_in_box(rdram, ctx, grid_read_box(rdram, grid_entry_address(e)), x, y));
}

void gridPointInEntry3D(uint8_t* rdram, quorl_context* ctx) {
  const int16_t x = s16(arg(ctx, 0)), y = s16(arg(ctx, 1)), z = s16(arg(ctx, 2));
  const uint32_t e = arg(ctx, 3) & 0xFFFF;
  const GridBox b = grid_read_box(rdram, grid_entry_address(e));
  // The height check needs no calls, so it returns before a stack frame is opened. Both limits
  // belong to the box.
  if (z < b.z + b.z0 || z > b.z + b.z1) return set_v0(ctx, 0);
  Frame frame(rdram, ctx, 0x30);
  set_result(ctx, grid_point_in_box(rdram, ctx, b, x, y));
}

void gridEntryToLocalFrame(uint8_t* rdram, quorl_context* ctx) {
  // These are entry addresses, not indices. Both entries are read before the writes below, so out
  // may be either of them.
  const uint32_t ea = arg(ctx, 0), eb = arg(ctx, 1), out = arg(ctx, 2);
  Frame frame(rdram, ctx, 0x30);
  const GridBox a = grid_read_box(rdram, ea);
  const float s = grid_sin(rdram, ctx, a.heading), c = grid_cos(rdram, ctx, a.heading);
  const GridBox b = in_frame_of(s, c, a, grid_read_box(rdram, eb));
  wr16(rdram, out + ge::kX, static_cast<uint16_t>(b.x));
  wr16(rdram, out + ge::kY, static_cast<uint16_t>(b.y));
  wr16(rdram, out + ge::kHeading, b.heading);
  const int16_t extents[] = {b.x0, b.x1, b.y0, b.y1};
  // Relies on the four extents being consecutive halfwords from kX0. The heights and radius at out
  // are left untouched.
  for (uint32_t i = 0; i < 4; ++i) wr16(rdram, out + ge::kX0 + 2 * i, static_cast<uint16_t>(extents[i]));
}

void gridEntryCorners(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t e = arg(ctx, 0), out = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x40);
  Vec2f c[4];
  corners(rdram, ctx, grid_read_box(rdram, e), c);
  for (uint32_t i = 0; i < 4; ++i) write_vec2(rdram, out + 8 * i, c[i]);
}

void gridBoxSeparated(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t ea = arg(ctx, 0), eb = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x78);
  const GridBox a = grid_read_box(rdram, ea);
  const float s = grid_sin(rdram, ctx, a.heading), c = grid_cos(rdram, ctx, a.heading);
  // A result of 0 means only that A's faces do not separate the boxes; B's faces are not tried.
  set_result(ctx, separated(rdram, ctx, s, c, a, grid_read_box(rdram, eb)));
}

void gridBoxesOverlap(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t a = arg(ctx, 0) & 0xFFFF, b = arg(ctx, 1) & 0xFFFF;
  Frame frame(rdram, ctx, 0x50);
  set_result(ctx, boxes_overlap(rdram, ctx, a, b, arg(ctx, 2), arg(ctx, 3)));
}

void gridBoxesOverlap3D(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t a = arg(ctx, 0) & 0xFFFF, b = arg(ctx, 1) & 0xFFFF;
  // Heights are compared whatever the vertical test switch says, unlike in gridPairTest. Reading
  // the boxes makes no calls, so a2 and a3 still hold the output addresses afterwards.
  if (!heights_meet(grid_read_box(rdram, grid_entry_address(a)), grid_read_box(rdram, grid_entry_address(b)))) {
    return set_v0(ctx, 0);
  }
  Frame frame(rdram, ctx, 0x20);
  set_result(ctx, boxes_overlap(rdram, ctx, a, b, arg(ctx, 2), arg(ctx, 3)));
}

void gridPairTest(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t a = arg(ctx, 0) & 0xFFFF, b = arg(ctx, 1) & 0xFFFF;
  Frame frame(rdram, ctx, 0x20);
  set_result(ctx, grid_pair_test(rdram, ctx, grid_pair_probe(rdram, a), b, arg(ctx, 2), arg(ctx, 3)));
}

void gridEntrySidePoint(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t e = arg(ctx, 0) & 0xFFFF, side = arg(ctx, 1) & 0xFFFF;
  // The offset is unsigned, so it can only move the side outward: 0xFFFF means 65535, not -1.
  const int32_t o = static_cast<uint16_t>(arg(ctx, 2));
  const uint32_t p1 = arg(ctx, 3);
  // The fifth argument lies relative to the caller's sp, so it must be read before Frame lowers
  // sp.
  const uint32_t p2 = rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10);
  // Here 1 reports failure and 0 success. On failure neither point is written.
  if (!grid_entry_valid(e) || side < 1 || side > 4) return set_v0(ctx, 1);
  Frame frame(rdram, ctx, 0x38);
  const GridBox b = grid_read_box(rdram, grid_entry_address(e));
  const int32_t left = b.x0 - o, right = b.x1 + o, near = b.y0 - o, far = b.y1 + o;
  // Each side from end to end, so that the sides 1, 3, 2, 4 go once around the box.
  const int32_t ends[4][4] = {
      {left, far, right, far},    // 1: +y
      {right, near, left, near},  // 2: -y
      {right, far, right, near},  // 3: +x
      {left, near, left, far},    // 4: -x
  };
  // With x0 = -10, x1 = 10, y1 = 20 and an offset of 5, side 1 picks the first row and runs from
  // (-15, 25) to (15, 25), still relative to the centre.
  const int32_t* p = ends[side - 1];
  // An unturned box is added up in integers, which avoids the calls and any rounding from the sine
  // and cosine.
  if (b.heading == 0) {
    write_vec2(rdram, p1, {f(b.x + p[0]), f(b.y + p[1])});
    write_vec2(rdram, p2, {f(b.x + p[2]), f(b.y + p[3])});
  } else {
    const float s = grid_sin(rdram, ctx, b.heading), c = grid_cos(rdram, ctx, b.heading);
    write_vec2(rdram, p1, to_world(b, s, c, f(p[0]), f(p[1])));
    write_vec2(rdram, p2, to_world(b, s, c, f(p[2]), f(p[3])));
  }
  set_v0(ctx, 0);
}

}  // namespace game::collision
