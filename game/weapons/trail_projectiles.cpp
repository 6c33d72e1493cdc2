// Trailed projectiles (process kind 38): spawn with the borrowed trail record, the wobbling flight
// with its grid cast, the answers and the bounce, and the head and trail segments of the draw.
#include "game/weapons/trail_projectiles.h"

#include <cmath>

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_support.h"
#include "game/weapons/projectile_hits.h"

namespace game::weapons {

namespace {

using namespace effects;
namespace tp = trail_projectile;
namespace gc = collision::grid_contact;

// The guest address of drawTrailSegment. The draw goes through call with it, so the arguments
// arrive in registers and stack words just as drawTrailSegment reads them.
constexpr uint32_t kDrawTrailSegment = 0x800DB1B0;

constexpr uint32_t kOne = 0x3F800000;         // 1.0f
constexpr uint32_t kHeadRadius = 0x41A00000;  // 20.0f: the head's visibility radius
constexpr uint32_t kMatrixBytes = 68;
// One frame adds 512 to a 16-bit angle, so the spin repeats after 65536 / 512 = 128 frames.
constexpr uint32_t kHeadSpin = 9;  // the head turns by frameCounter << 9

uint32_t model_address(const uint8_t* rdram, int32_t model) {
  return rd32(rdram, scene::kModelTable + 4 * static_cast<uint32_t>(model));
}
// The slot is not range checked. Callers mask it with kSlots - 1, so the last point starts at byte
// 56 and ends at byte 64 of the borrowed record.
uint32_t trail_point(const uint8_t* rdram, uint32_t r, uint32_t slot) {
  return rd32(rdram, r + tp::kTrail) + tp::kPointBytes * slot;
}

// Ends the projectile: the verdict, and the trail record back to the pool.
void end(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t verdict) {
  // Call this once per projectile, and touch no trail point afterwards: a second call would
  // release the same record twice. Only the trail goes back here; the projectile's own record is
  // left to whoever reads the verdict.
  wr32(rdram, verdict, 1);
  call(rdram, ctx, kReleaseProcessRecord, {rd32(rdram, r + tp::kTrail)});
}

// The height jitter of a trail point: a small whole number in -15..14 from its coordinates.
float height_jitter(float x, float y) {
  // The result depends on nothing but the coordinates, so a trail point keeps its height from
  // frame to frame and two segments that share it meet there. Adding 100000 keeps the remainder
  // from going negative for sums down to -100000.
  const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(quorl::trunc_w_s(x + y)) + 100000u);
  // For x + y = 12.7 the sum truncates to 12, n is 100012, the remainder is 22 and the jitter is
  // 7.
  const int32_t j = n % 30 - 15;
  return static_cast<float>(j);
}

// The octant estimate of the length of (dx, dy).
float approx_length(const uint8_t* rdram, float dx, float dy) {
  const float ax = std::fabs(dx), ay = std::fabs(dy);
  // The larger component counts in full and the smaller one adds a fixed share, which avoids a
  // square root. Equal components take this branch. The sign of the smaller one picks the
  // constants, and the negation in the other arm keeps the share from being subtracted.
  if (ay <= ax) {
    const float t = dy > 0.0f ? dy * rdf(rdram, kLengthFactorYUp) / rdf(rdram, kLengthDivisorUp)
                              : -dy * rdf(rdram, kLengthFactorYDown) / rdf(rdram, kLengthDivisorDown);
    return ax + t;
  }
  const float t = dx > 0.0f ? dx * rdf(rdram, kLengthFactorXUp) / rdf(rdram, kLengthDivisorUp)
                            : -dx * rdf(rdram, kLengthFactorXDown) / rdf(rdram, kLengthDivisorDown);
  return ay + t;
}

}  // namespace

void spawnProjectile38(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), zone = arg(ctx, 1), velocity = arg(ctx, 2), heading = arg(ctx, 3);
  const uint32_t strength = stack_arg(rdram, ctx, 0), parameter = stack_arg(rdram, ctx, 1);
  const uint32_t pass_through = stack_arg(rdram, ctx, 2), source = stack_arg(rdram, ctx, 3);
  Frame frame(rdram, ctx, 0x28);
  // The trail record is taken before the process is spawned, so a projectile never exists without
  // one. If the spawn then fails, the trail must go back or the pool would lose a record. Either
  // failure ends the call with nothing spawned.
  const uint32_t trail = call(rdram, ctx, kAllocProcessRecord);
  if (trail == 0) return;
  const uint32_t r = spawn(rdram, ctx, kTrailProjectileKind, kProcessRecordSize);
  if (r == 0) {
    call(rdram, ctx, kReleaseProcessRecord, {trail});
    return;
  }
  copy_vec3(rdram, r + tp::kPosition, position);
  copy_vec3(rdram, r + tp::kVelocity, velocity);
  // With no points stored, projectile38Draw returns at once, so neither head nor trail shows
  // before the first update.
  wr8(rdram, r + tp::kPoints, 0);
  wr8(rdram, r + tp::kNextSlot, 0);
  wr16(rdram, r + tp::kHeading, static_cast<uint16_t>(heading));
  wr32(rdram, r + tp::kTrail, trail);
  wr8(rdram, r + tp::kZone, static_cast<uint8_t>(zone));
  wr8(rdram, r + tp::kStrength, static_cast<uint8_t>(strength));
  wr8(rdram, r + tp::kParameter, static_cast<uint8_t>(parameter));
  wr32(rdram, r + tp::kPassThrough, pass_through);
  wr32(rdram, r + tp::kSource, source);
  wr32(rdram, r + tp::kSpawnTime, rd32(rdram, kFrameCounter));
  const float vx = rdf(rdram, r + tp::kVelocity), vy = rdf(rdram, r + tp::kVelocity + 4);
  const float vh = rdf(rdram, r + tp::kVelocity + 8);
  // The speed is stored once and not refreshed after a bounce; the update uses it only to size the
  // wobble.
  wrf(rdram, r + tp::kSpeed, root(rdram, ctx, (vx * vx + vh * vh) + vy * vy));
}

void projectile38Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  Frame frame(rdram, ctx, 0xB0);
  // These scratch areas must not overlap. The reply takes 28 bytes from 0x80, so the point can
  // start at 0x9C, and its three floats end at 0xA8, inside the 0xB0 bytes of the frame.
  const uint32_t from = frame(0x20), to = frame(0x2C), contact = frame(0x38), data = frame(0x5C);
  const uint32_t reply = frame(0x80), point = frame(0x9C);
  if (frames_since(rdram, r + tp::kSpawnTime) > tp::kLifetime) {
    end(rdram, ctx, r, verdict);
    return;
  }
  const float x = rdf(rdram, r + tp::kPosition), y = rdf(rdram, r + tp::kPosition + 4);
  const float height = rdf(rdram, r + tp::kPosition + 8);
  const uint32_t zone = rd8(rdram, r + tp::kZone);

  // The trail keeps where the head was before this frame's move.
  const uint32_t slot = rd8(rdram, r + tp::kNextSlot);
  wrf(rdram, trail_point(rdram, r, slot), x);
  wrf(rdram, trail_point(rdram, r, slot) + 4, y);
  // The mask wraps the ring because kSlots is a power of two: after slot 7 comes 8 & 7 = 0, which
  // overwrites the oldest point.
  wr8(rdram, r + tp::kNextSlot, static_cast<uint8_t>((slot + 1) & (tp::kSlots - 1)));
  const uint32_t points = rd8(rdram, r + tp::kPoints);
  // The count stops at eight. Until then the filled slots are 0 to points - 1, which is why the
  // draw can trust it as a limit.
  if (points < tp::kSlots) wr8(rdram, r + tp::kPoints, static_cast<uint8_t>(points + 1));

  // The wobble: one draw for x, then one for y, centred on the velocity.
  const float scale = frame_time_scale(rdram);
  const float s = rdf(rdram, kWobbleFactor) * rdf(rdram, r + tp::kSpeed);
  // The wobble shifts only this step's end point. The stored velocity stays as it was, so the
  // random offsets do not turn the heading.
  const float nx = x + ((rand_float(rdram, ctx, s) - s / rdf(rdram, kWobbleDivisor)) + rdf(rdram, r + tp::kVelocity)) * scale;
  const float ny =
      y + ((rand_float(rdram, ctx, s) - s / rdf(rdram, kWobbleDivisor)) + rdf(rdram, r + tp::kVelocity + 4)) * scale;

  // The step is cast before the new position is stored, so every branch below still has the start
  // of the step to work from.
  const uint32_t met = cast_level_step(rdram, ctx, {x, y, nx, ny, height},
                                      {kTrailCastThreshold, kTrailCastHeight, kTrailCastMask, zone,
                                       rd32(rdram, r + tp::kPassThrough), from, to, contact});
  if ((met & 0xFFFF) != 0) {
    const uint32_t hit = contact + gc::kPoint;
    // The cast may have run at kTrailCastHeight, so the contact gets the flight height back before
    // it is used for hit data or the impact effect.
    wrf(rdram, hit + 8, height);
    const uint32_t object = rd32(rdram, contact + gc::kOwner);
    // A contact without an owner is plain level geometry and keeps this answer, so it bounces.
    // Only an owner is sent the hit and can change the result.
    uint32_t result = hit_reply::kDeflect;
    if (object != 0) {
      write_hit_data(rdram, data,
                     {hit, rd16(rdram, r + tp::kHeading), rd8(rdram, r + tp::kStrength), rd32(rdram, r + tp::kSource),
                      rd8(rdram, r + tp::kParameter)});
      result = send_hit(rdram, ctx, object, r, data, reply, kTrailReplyTemplate);
    }
    if (result == hit_reply::kDeflect) {
      call(rdram, ctx, kPlaySoundAt, {kTrailBounceCues + (rand_int(rdram, ctx) & 3), float_bits(x), float_bits(y), kOne},
           {zone});
      // The surface code is tested after any deflecting answer, including one from an object, and
      // the bounce cue has already played by then.
      if (rd16(rdram, contact + gc::kSide) == kEndingSurface) {
        end(rdram, ctx, r, verdict);
        return;
      }
      // Mirror the velocity in the surface and step off the wall along the new heading.
      const uint32_t v = r + tp::kVelocity;
      const float n_x = rdf(rdram, contact + gc::kNormal), n_y = rdf(rdram, contact + gc::kNormal + 4);
      const float n_h = rdf(rdram, contact + gc::kNormal + 8);
      // The dot product must be taken before the velocity is written, since both components use
      // it. With normal (1, 0) and velocity (-3, 4), d is -3 and the result is (3, 4). This needs
      // a normal of unit length.
      const float d = (n_h * rdf(rdram, v + 8) + n_x * rdf(rdram, v)) + n_y * rdf(rdram, v + 4);
      wrf(rdram, v, rdf(rdram, v) - (n_x + n_x) * d);
      wrf(rdram, v + 4, rdf(rdram, v + 4) - (n_y + n_y) * d);
      // The heading must come from the mirrored velocity: it sets the step off the wall below and
      // goes into the data of the next hit.
      const uint32_t heading = call(rdram, ctx, kApproxHeading, {v}) & 0xFFFF;
      wr16(rdram, r + tp::kHeading, static_cast<uint16_t>(heading));
      const float divisor = rdf(rdram, kBounceStepDivisor);
      // Sine goes to x and cosine to y, so heading 0 points along positive y. The small step keeps
      // the next cast from starting on the surface just met.
      wrf(rdram, r + tp::kPosition, sin16(rdram, ctx, heading) / divisor + rdf(rdram, hit));
      wrf(rdram, r + tp::kPosition + 4, cos16(rdram, ctx, heading) / divisor + rdf(rdram, hit + 4));
      // After a bounce the projectile may strike the object it was passing over until now.
      wr32(rdram, r + tp::kPassThrough, 0);
      return;
    }
    // Both answers play the cue and end the projectile; the silent one only leaves out the effect.
    // Any other answer falls through, and the projectile flies on past the object.
    if (result == hit_reply::kStop || result == hit_reply::kStopSilently) {
      const float loud = rdf(rdram, kTrailImpactScale);
      call(rdram, ctx, kPlaySoundAt, {kTrailStopCue, float_bits(x), float_bits(y), float_bits(loud)}, {zone});
      end(rdram, ctx, r, verdict);
      if (result == hit_reply::kStopSilently) return;
      const float back = rdf(rdram, kTrailImpactBack), hx = rdf(rdram, hit), hy = rdf(rdram, hit + 4);
      // The effect is pulled from the hit point towards the start of the step. Were the factor
      // 0.25, a hit at x = 100 from x = 60 would put it at 90.
      put_vec3(rdram, point, hx + (x - hx) * back, hy + (y - hy) * back, rdf(rdram, hit + 8));
      call(rdram, ctx, kSpawnEffect, {point, 0, zone, float_bits(loud)}, {kTrailImpactEffect, 0});
      return;
    }
  }

  // Flying on, until the projectile leaves its zone.
  wrf(rdram, r + tp::kPosition, nx);
  wrf(rdram, r + tp::kPosition + 4, ny);
  // The coordinates travel in float registers 12 and 14. The two zeros in the call only hold the
  // first two argument places, so that the zone comes third.
  quorl::set_fpr_f32(ctx, 12, nx);
  quorl::set_fpr_f32(ctx, 14, ny);
  if (call(rdram, ctx, scene::kPointInZoneBounds, {0, 0, zone}) == 0) end(rdram, ctx, r, verdict);
}

void drawTrailSegment(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, 0), q = arg(ctx, 1);
  const float h = bits_float(arg(ctx, 2)), w = bits_float(arg(ctx, 3));
  const uint32_t zone = stack_arg(rdram, ctx, 0) & 0xFF;
  Frame frame(rdram, ctx, 0x70);
  const uint32_t m = frame(0x20);
  // The template supplies the matrix entries that are not written below, so the copy has to come
  // first.
  copy_words(rdram, m, kTrailSegmentTemplate, kMatrixBytes);
  const float px = rdf(rdram, p), py = rdf(rdram, p + 4), qx = rdf(rdram, q), qy = rdf(rdram, q + 4);
  quorl::set_fpr_f32(ctx, 12, qx);
  quorl::set_fpr_f32(ctx, 14, qy);
  // A segment whose bounding rectangle is in no view is dropped before any matrix work.
  const uint32_t mask = call(rdram, ctx, scene::kRectViewMask, {0, 0, float_bits(px), float_bits(py)}, {zone}) & 0xFF;
  if (mask == 0) return;
  const float hp = h + height_jitter(px, py), hq = h + height_jitter(qx, qy);
  const float dx = qx - px, dy = qy - py;
  const float length = approx_length(rdram, dx, dy);
  // The model's side axis across the segment, its forward axis along it.
  wrf(rdram, m + 4 * 0, (-w * dy) / length);
  // Entries 0 and 2 hold (-dy, dx) scaled to about the width w. For dx = 3, dy = 4, w = 10 and a
  // length of 5 they are -8 and 6, at right angles to the segment.
  wrf(rdram, m + 4 * 2, (w * dx) / length);
  wrf(rdram, m + 4 * 5, w);
  // The forward axis is left at full length: one model unit along it leads from p to q, with the
  // height difference in entry 9.
  wrf(rdram, m + 4 * 8, dx);
  wrf(rdram, m + 4 * 9, hq - hp);
  wrf(rdram, m + 4 * 10, dy);
  wrf(rdram, m + 4 * 12, px);
  wrf(rdram, m + 4 * 13, hp);
  wrf(rdram, m + 4 * 14, py);
  call(rdram, ctx, scene::kQueueModelForViews, {model_address(rdram, kTrailSegmentModel), 0, m, 0}, {1, 0, mask});
}

void projectile38Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x38);
  const uint32_t points = rd8(rdram, r + tp::kPoints);
  if (points == 0) return;
  const uint32_t zone = rd8(rdram, r + tp::kZone);
  const uint32_t height = rd32(rdram, r + tp::kPosition + 8);
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, r + tp::kPosition));
  quorl::set_fpr_f32(ctx, 14, rdf(rdram, r + tp::kPosition + 4));
  // This test covers the head alone. The trail is still drawn when the head is out of view, as
  // each segment makes its own test.
  const uint32_t mask = call(rdram, ctx, scene::kVisibleViewMask, {0, 0, kHeadRadius, zone}) & 0xFF;
  if (mask != 0) {
    const uint32_t size = rd32(rdram, kTrailHeadSize);
    const uint32_t spin = (static_cast<uint32_t>(frame_counter(rdram)) << kHeadSpin) & 0xFFFF;
    call(rdram, ctx, scene::kQueueInstancedModelForViews,
         {model_address(rdram, kTrailHeadModel), r + tp::kPosition, size, size}, {0, spin, 0, 0, mask, 0, 0, 0});
  }
  // The trail, newest point first, each segment narrower than the one before.
  float w = rdf(rdram, kTrailFirstWidth);
  const double narrowing = rdd(rdram, kTrailNarrowing);
  // The newest point lies one slot behind the next one to be written: next slot 3 gives 2, and
  // next slot 0 gives 7.
  uint32_t slot = (rd8(rdram, r + tp::kNextSlot) + tp::kSlots - 1) & (tp::kSlots - 1);
  call(rdram, ctx, kDrawTrailSegment, {r + tp::kPosition, trail_point(rdram, r, slot), height, float_bits(w)}, {zone});
  // The first segment joins the head to the newest point, so n stored points make n segments.
  // Starting at 1 keeps the walk from reading a slot that was never filled.
  for (uint32_t i = 1; i < points; ++i) {
    w = static_cast<float>(static_cast<double>(w) * narrowing);
    const uint32_t older = (slot + tp::kSlots - 1) & (tp::kSlots - 1);
    call(rdram, ctx, kDrawTrailSegment,
         {trail_point(rdram, r, slot), trail_point(rdram, r, older), height, float_bits(w)}, {zone});
    slot = older;
  }
}

}  // namespace game::weapons
