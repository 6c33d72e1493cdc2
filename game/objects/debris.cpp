// Debris pieces (process kind 62): the burst, the single piece and the update that moves a piece
// and starts its trail.
#include "game/objects/debris.h"

#include "game/console_call.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_support.h"

namespace game::objects {

namespace {

using namespace weapons::effects;
namespace dp = debris_piece;

// The pieces' real layout comes from debris_piece: its last field is the zone byte at 0x2C, so 48
// bytes hold the whole record.
constexpr uint32_t kPieceBytes = 48;  // what the spawn asks of the pool (not read)
constexpr uint32_t kStampSpread = 5;
constexpr uint32_t kOne = 0x3F800000;  // 1.0f

// Every word of a new piece; the stamp's random part is drawn last.
void fill_piece(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t position, const uint32_t (&velocity)[3],
                uint32_t zone) {
  // The position is copied out of the caller's memory, so the caller may reuse its buffer once the
  // piece exists.
  copy_vec3(rdram, r + dp::kPosition, position);
  for (uint32_t k = 0; k < 3; ++k) wr32(rdram, r + dp::kVelocity + 4 * k, velocity[k]);
  wr32(rdram, r + dp::kState, dp::kLaunch);
  wr8(rdram, r + dp::kZone, static_cast<uint8_t>(zone));
  // The stamp lies up to 4 frames ahead of the spawn frame, so pieces of one burst don't all leave
  // the launch state together. With the counter at 1000 and a spread of 3 the stamp is 1003.
  const uint32_t spread = rand_int(rdram, ctx) % kStampSpread;
  wr32(rdram, r + dp::kStamp, rd32(rdram, kFrameCounter) + spread);
}

}  // namespace

// Draws a polar angle and an azimuth per piece and turns them into a velocity of length speed: the
// cosine of the polar angle gives the height part, its sine is split over x and y by the azimuth.
// Calls to the random generator run in a fixed order (polar, azimuth, then the stamp in
// fill_piece), so moving one changes every later draw.
void spawnEffectKind62(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), zone = arg(ctx, 1) & 0xFF, lowest = arg(ctx, 3);
  const int32_t count = static_cast<int32_t>(arg(ctx, 2));
  const uint32_t highest = stack_arg(rdram, ctx, 0);
  const float speed = bits_float(stack_arg(rdram, ctx, 1));
  Frame frame(rdram, ctx, 0x40);
  const uint32_t range = (highest & 0xFFFF) - (lowest & 0xFFFF);
  for (int32_t i = 0; i < count; ++i) {
    // The remainder keeps the angle below the upper limit: from 0x1000 to 0x3000 the range is
    // 0x2000 and the result lies in 0x1000..0x2FFF.
    const uint32_t polar = (rem_u32(rand_int(rdram, ctx), range, kDebrisRangeCheck) + lowest) & 0xFFFF;
    const uint32_t azimuth = rand_int(rdram, ctx) & 0xFFFF;
    const float sp = sin16(rdram, ctx, polar);
    const float ss = sin16(rdram, ctx, azimuth);
    const float cp = cos16(rdram, ctx, polar);
    const float ca = cos16(rdram, ctx, azimuth);
    const uint32_t velocity[3] = {float_bits(sp * ss * speed), float_bits(sp * ca * speed), float_bits(speed * cp)};
    const uint32_t r = spawn(rdram, ctx, kDebrisKind, kPieceBytes);
    // A failed spawn drops just this piece; the loop goes on and still draws two angles for each
    // one left.
    if (r == 0) continue;
    fill_piece(rdram, ctx, r, position, velocity, zone);
  }
}

void spawnEffectKind62Piece(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), from = arg(ctx, 1), zone = arg(ctx, 2) & 0xFF;
  Frame frame(rdram, ctx, 0x20);
  const uint32_t r = spawn(rdram, ctx, kDebrisKind, kPieceBytes);
  if (r == 0) return;
  const uint32_t velocity[3] = {rd32(rdram, from), rd32(rdram, from + 4), rd32(rdram, from + 8)};
  fill_piece(rdram, ctx, r, position, velocity, zone);
}

void effectKind62Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x38);
  const uint32_t before = frame(0x20);
  const uint32_t p = r + dp::kPosition, v = r + dp::kVelocity;
  // Saved before any move, because the trail needs both ends of this update's path.
  copy_vec3(rdram, before, p);
  const float dt = frame_time_scale(rdram);
  const float x = rdf(rdram, p), y = rdf(rdram, p + 4), height = rdf(rdram, p + 8);
  const float vx = rdf(rdram, v), vy = rdf(rdram, v + 4), vh = rdf(rdram, v + 8);
  const int32_t state = rds32(rdram, r + dp::kState);
  if (state == dp::kLaunch) {
    // The launch moves with the velocity from before this update; the height velocity changes
    // afterwards, by an amount that isn't scaled by dt.
    wrf(rdram, p, dt * vx + x);
    wrf(rdram, p + 4, dt * vy + y);
    wrf(rdram, p + 8, dt * vh + height);
    wrf(rdram, v + 8, vh + rdf(rdram, kDebrisLaunchRise));
    if (frames_since(rdram, r + dp::kStamp) >= dp::kLaunchFrames) wr32(rdram, r + dp::kState, dp::kFlight);
  } else if (state == dp::kFlight) {
    const float jitter_x = rand_float(rdram, ctx, rdf(rdram, kDebrisRangeX));
    const float nvx = (vx * rdf(rdram, kDebrisDampX) + jitter_x) - rdf(rdram, kDebrisOffsetX);
    // A height velocity of exactly 0 counts as falling and gets the falling addend without
    // damping.
    float nvh = vh > 0.0f ? vh * rdf(rdram, kDebrisDampX) + rdf(rdram, kDebrisRisingAdd)
                          : vh + rdf(rdram, kDebrisFallingAdd);
    if (nvh < rdf(rdram, kDebrisLowestRise)) nvh = rdf(rdram, kDebrisLowestRise);
    const float jitter_y = rand_float(rdram, ctx, rdf(rdram, kDebrisRangeY));
    const float nvy = (vy * rdf(rdram, kDebrisDampY) + jitter_y) - rdf(rdram, kDebrisOffsetY);
    const float d = rdf(rdram, kDebrisStepDivisor);
    // The step uses the sum of old and new velocity over the divisor, so the new velocity already
    // affects this update's move.
    const float new_height = ((vh + nvh) / d) * dt + height;
    wrf(rdram, p, ((vx + nvx) / d) * dt + x);
    wrf(rdram, p + 8, new_height);
    wrf(rdram, p + 4, ((vy + nvy) / d) * dt + y);
    // Ends the piece through the verdict word before the velocity is stored or a trail started.
    // The launch state has no such test.
    if (new_height < 0.0f) {
      wr32(rdram, verdict, 1);
      return;
    }
    wrf(rdram, v, nvx);
    wrf(rdram, v + 4, nvy);
    wrf(rdram, v + 8, nvh);
  }
  call(rdram, ctx, weapons::kSpawnEffect, {p, 0, rd8(rdram, r + dp::kZone), kOne},
       {weapons::kDebrisTrailEffect, before});
}

}  // namespace game::objects
