// The walkable surfaces and what stands on them: surface heights, the corners of a body settling
// on the ground, the highest ground under a point and a box set on the ground.
#include "game/collision/ground.h"

#include <cmath>
#include <cstdlib>

#include "game/collision/contract.h"
#include "game/collision/grid.h"
#include "game/collision/queries.h"
#include "game/collision/shapes.h"
#include "game/console_call.h"

namespace game::collision {

namespace {

namespace ge = grid_entry;
namespace gk = grid_contact;
namespace mb = motion_body;

constexpr uint32_t kFrameTimeScale = 0x80219488;
constexpr uint32_t kAsinAngle16 = 0x8009D578;

// The game's constants of the ground code.
constexpr uint32_t kBevelShare = 0x80073150;       // of the half of the larger side; split at 0x80073154
constexpr uint32_t kLandingDamping = 0x8007317C;   // of a corner's velocity landing below its old height
constexpr uint32_t kCornerCount = 0x80073180;      // the divisor of the corners' heights
constexpr uint32_t kNoGround = 0x80073184;         // the best height before any surface
constexpr uint32_t kNoGroundFound = 0x80073188;    // a best height equal to it answers 0
constexpr uint32_t kBoxCornerCount = 0x8007318C;   // the divisor of a box's corner heights

// Where a query of the ground writes its contacts, inside the caller's console frame.
constexpr uint32_t kContacts = 0x18;
constexpr uint32_t kContactBytes = gk::kBytes * gk::kMax;
constexpr uint32_t kCorners = kContacts + kContactBytes;  // 4 x (x, y)
constexpr uint32_t kGroundFrame = kCorners + 0x28;

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
float f(int32_t v) { return static_cast<float>(v); }
int16_t trunc_s16(float v) { return static_cast<int16_t>(quorl::trunc_w_s(v)); }
Vec2f read_vec2(const uint8_t* rdram, uint32_t a) { return {rdf(rdram, a), rdf(rdram, a + 4)}; }
GridBox box_of(const uint8_t* rdram, uint32_t e) { return grid_read_box(rdram, grid_entry_address(e)); }

// z plus whichever of the bottom and top offsets is larger in magnitude (the top on a tie).
float top_height(const GridBox& b) { return f(b.z + (std::abs(b.z0) > std::abs(b.z1) ? b.z0 : b.z1)); }

Vec2f local_point(uint8_t* rdram, quorl_context* ctx, const GridBox& b, Vec2f p) {
  return grid_rotate(rdram, ctx, {p.x - f(b.x), p.y - f(b.y)}, b.heading);
}

// Rises linearly from z + z0 at the -y face to z + z1 at the +y face.
float ramp_height(uint8_t* rdram, quorl_context* ctx, const GridBox& b, Vec2f p) {
  const Vec2f l = local_point(rdram, ctx, b, p);
  return f(b.z + b.z0) + (l.y - f(b.y0)) * f(b.z1 - b.z0) / f(b.y1 - b.y0);
}

// A plateau at the top height whose four borders fall linearly to 0 at the box's edge; a corner
// cell takes the nearer edge, the y edge on a tie.
float bevel_height(uint8_t* rdram, quorl_context* ctx, const GridBox& b, Vec2f p) {
  const Vec2f l = local_point(rdram, ctx, b, p);
  const float t = top_height(b);
  const uint32_t w = static_cast<uint32_t>(b.x1 - b.x0), d = static_cast<uint32_t>(b.y1 - b.y0);
  const uint32_t half = (w > d ? w : d) >> 1;
  const int16_t bevel = static_cast<int16_t>(
      trunc_unsigned(f(static_cast<int32_t>(half)) * rdf(rdram, kBevelShare), rdf(rdram, kBevelShare + 4)));
  const auto border = [](int32_t v) { return f(static_cast<int16_t>(v)); };
  const int column = l.x < border(b.x0 + bevel) ? -1 : l.x > border(b.x1 - bevel) ? 1 : 0;
  int row = l.y < border(b.y0 + bevel) ? -1 : l.y > border(b.y1 - bevel) ? 1 : 0;
  const float across = column < 0 ? l.x - f(b.x0) : f(b.x1) - l.x;
  const float along = row < 0 ? l.y - f(b.y0) : f(b.y1) - l.y;
  if (column != 0 && row != 0 && across < along) row = 0;
  if (row != 0) return along * t / f(bevel);
  if (column != 0) return across * t / f(bevel);
  return t;
}

// The height of entry e's surface at p; `other` for kind bits that name no surface.
float surface_height(uint8_t* rdram, quorl_context* ctx, uint32_t e, Vec2f p, float other) {
  const GridBox b = box_of(rdram, e);
  switch (rd32(rdram, grid_entry_address(e) + ge::kKindBits) & surface::kMask) {
    case surface::kBevelled:
      return bevel_height(rdram, ctx, b, p);
    case surface::kFlat:
      return top_height(b);
    case surface::kRamp:
      return ramp_height(rdram, ctx, b, p);
    default:
      return other;
  }
}

// Half the slope angle of a rise over a run; for a falling slope its bits inverted.
uint16_t half_slope(uint8_t* rdram, quorl_context* ctx, float rise, float run) {
  const float length = std::sqrt(rise * rise + run * run);
  quorl::set_fpr_f32(ctx, 12, std::fabs(rise) / length);
  const uint16_t half = static_cast<uint16_t>((call(rdram, ctx, kAsinAngle16) & 0xFFFF) >> 1);
  return rise < 0.0f ? static_cast<uint16_t>(~half) : half;
}

struct Tilt {
  uint16_t pitch = 0, roll = 0;
};

// The pitch from the two y edges' slopes and the roll from the two x edges', of corner heights in
// the order of gridEntryCorners.
Tilt corner_tilt(uint8_t* rdram, quorl_context* ctx, const float h[4], const GridBox& b) {
  const float width = f(std::abs(b.x1 - b.x0)), depth = f(std::abs(b.y1 - b.y0));
  Tilt t;
  if (h[0] != h[1]) t.pitch = half_slope(rdram, ctx, h[0] - h[1], depth);
  if (h[3] != h[2]) t.pitch = static_cast<uint16_t>(t.pitch + half_slope(rdram, ctx, h[3] - h[2], depth));
  if (h[3] != h[0]) t.roll = half_slope(rdram, ctx, h[3] - h[0], width);
  if (h[2] != h[1]) t.roll = static_cast<uint16_t>(t.roll + half_slope(rdram, ctx, h[2] - h[1], width));
  return t;
}

// The ground under the body's entry e: its contacts with the surfaces into the frame's buffer and,
// when there are any, the entry's corners beside them. Clears the corners' contact bits; gives
// the number of contacts.
uint32_t query_ground(uint8_t* rdram, quorl_context* ctx, uint32_t body, uint32_t e, const Frame& frame) {
  wr16(rdram, grid::kVerticalTestSwitch, 0);
  const uint32_t n = call(rdram, ctx, kGridQueryOverlap, {e, surface::kMask, frame(kContacts), 0}, {0}) & 0xFFFF;
  wr16(rdram, body + mb::kContactFlags, rd16(rdram, body + mb::kContactFlags) & ~mb::kCornersOnGround);
  if (n > 0) call(rdram, ctx, kGridEntryCorners, {grid_entry_address(e), frame(kCorners)});
  return n;
}

// The ground of corner i: the surface of the first contact whose entry holds the corner, else
// the rest height; never below the rest height over level ground, and the rest height above a
// surface below 0.
float corner_ground(uint8_t* rdram, quorl_context* ctx, uint32_t body, uint32_t n, const Frame& frame, int i) {
  const float rest = rdf(rdram, body + mb::kRestHeight);
  float ground = rest;
  if (n > 0) {
    const Vec2f c = read_vec2(rdram, frame(kCorners) + 8 * static_cast<uint32_t>(i));
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t e = rd16(rdram, frame(kContacts) + gk::kBytes * j + gk::kIndex);
      if (grid_point_in_box(rdram, ctx, box_of(rdram, e), trunc_s16(c.x), trunc_s16(c.y))) {
        ground = surface_height(rdram, ctx, e, c, rest);
        break;
      }
    }
  }
  if (rest > ground) ground = ground < 0.0f ? ground + rest : rest;
  return ground;
}

}  // namespace

void halfSlopeAngle(uint8_t* rdram, quorl_context* ctx) {
  const float rise = quorl::fpr_f32(ctx, 12), run = quorl::fpr_f32(ctx, 14);
  Frame frame(rdram, ctx, 0x18);
  set_v0(ctx, half_slope(rdram, ctx, rise, run));
}

void func_800B83A8(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t e = arg(ctx, 0) & 0xFFFF;
  const Vec2f p = read_vec2(rdram, arg(ctx, 1));
  Frame frame(rdram, ctx, 0x28);
  quorl::set_fpr_f32(ctx, 0, bevel_height(rdram, ctx, box_of(rdram, e), p));
}

void rampSurfaceHeight(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t e = arg(ctx, 0) & 0xFFFF;
  const Vec2f p = read_vec2(rdram, arg(ctx, 1));
  Frame frame(rdram, ctx, 0x28);
  quorl::set_fpr_f32(ctx, 0, ramp_height(rdram, ctx, box_of(rdram, e), p));
}

void boxTopHeight(uint8_t* rdram, quorl_context* ctx) {
  quorl::set_fpr_f32(ctx, 0, top_height(box_of(rdram, arg(ctx, 0) & 0xFFFF)));
}

void settleBodyOnGround(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t body = arg(ctx, 0), e = arg(ctx, 1) & 0xFFFF, height_out = arg(ctx, 2);
  if (rd32(rdram, body + mb::kSegment) != 0) {
    // A vehicle on a track always stands.
    wr16(rdram, body + mb::kContactFlags, rd16(rdram, body + mb::kContactFlags) | mb::kCornersOnGround);
    return;
  }
  Frame frame(rdram, ctx, kGroundFrame);
  const float fts = rdf(rdram, kFrameTimeScale);
  float old[4], h[4];
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t v = body + mb::kCornerVelocities + 4 * i, a = body + mb::kCornerHeights + 4 * i;
    wrf(rdram, v, rdf(rdram, v) - rdf(rdram, body + mb::kGravity) * fts);
    old[i] = rdf(rdram, a);
    wrf(rdram, a, old[i] + rdf(rdram, v));
  }
  wr16(rdram, body + mb::kGroundPitch, 0);
  wr16(rdram, body + mb::kGroundRoll, 0);
  const uint32_t n = query_ground(rdram, ctx, body, e, frame);

  const float rest = rdf(rdram, body + mb::kRestHeight);
  bool lifted = false;
  for (int i = 0; i < 4; ++i) {
    const uint32_t v = body + mb::kCornerVelocities + 4 * static_cast<uint32_t>(i);
    const uint32_t a = body + mb::kCornerHeights + 4 * static_cast<uint32_t>(i);
    const float ground = corner_ground(rdram, ctx, body, n, frame, i);
    if (ground > rdf(rdram, a)) {
      // Landed: pushed up like a spring, or a fall onto ground below where it was damped.
      wrf(rdram, a, ground);
      const float rise = ground - old[i];
      wrf(rdram, v, rise >= 0.0f ? rise * rdf(rdram, body + mb::kBounce) / fts : rdf(rdram, v) * rdf(rdram, kLandingDamping));
      wr16(rdram, body + mb::kContactFlags, rd16(rdram, body + mb::kContactFlags) | (1u << i));
    }
    h[i] = rdf(rdram, a);
    if (h[i] != rest) lifted = true;
  }
  if (!lifted) {
    wrf(rdram, height_out, rest);
    return;
  }
  const Tilt t = corner_tilt(rdram, ctx, h, box_of(rdram, e));
  wr16(rdram, body + mb::kGroundPitch, t.pitch);
  wr16(rdram, body + mb::kGroundRoll, t.roll);
  wrf(rdram, height_out, (h[0] + h[1] + h[2] + h[3]) / rdf(rdram, kCornerCount));
}

void snapCornersToGround(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t body = arg(ctx, 0), e = arg(ctx, 1) & 0xFFFF;
  Frame frame(rdram, ctx, kGroundFrame);
  const uint32_t n = query_ground(rdram, ctx, body, e, frame);
  for (int i = 0; i < 4; ++i) {
    const uint32_t k = 4 * static_cast<uint32_t>(i);
    wrf(rdram, body + mb::kCornerHeights + k, corner_ground(rdram, ctx, body, n, frame, i));
    wrf(rdram, body + mb::kCornerVelocities + k, 0.0f);
  }
}

void groundHeightAt(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t point = arg(ctx, 0), cell = arg(ctx, 1);
  Frame frame(rdram, ctx, kGroundFrame);
  float best = rdf(rdram, kNoGround);
  const uint32_t n = call(rdram, ctx, kGridQueryPoint, {point, surface::kMask, cell, frame(kContacts)}, {0}) & 0xFFFF;
  const Vec2f p = read_vec2(rdram, point);
  for (uint32_t j = 0; j < n; ++j) {
    const float h = surface_height(rdram, ctx, rd16(rdram, frame(kContacts) + gk::kBytes * j + gk::kIndex), p, 0.0f);
    if (h > best) best = h;
  }
  quorl::set_fpr_f32(ctx, 0, best == rdf(rdram, kNoGroundFound) ? 0.0f : best);
}

void settleBoxOnGrid(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t e = arg(ctx, 0) & 0xFFFF, pitch_out = arg(ctx, 1), roll_out = arg(ctx, 2);
  Frame frame(rdram, ctx, 0x40);
  wr16(rdram, pitch_out, 0);
  wr16(rdram, roll_out, 0);
  const uint32_t corners = frame(0x18), a = grid_entry_address(e);
  call(rdram, ctx, kGridEntryCorners, {a, corners});
  const uint32_t cell = rd16(rdram, a + ge::kCell);
  float h[4];
  for (uint32_t i = 0; i < 4; ++i) {
    call(rdram, ctx, kGroundHeightAt, {corners + 8 * i, cell});
    h[i] = quorl::fpr_f32(ctx, 0);
  }
  const Tilt t = corner_tilt(rdram, ctx, h, box_of(rdram, e));
  wr16(rdram, pitch_out, t.pitch);
  wr16(rdram, roll_out, t.roll);
  quorl::set_fpr_f32(ctx, 0, (h[0] + h[1] + h[2] + h[3]) / rdf(rdram, kBoxCornerCount));
}

}  // namespace game::collision
