// The homing projectile (kind 44): launch, target choice, steering, hits on enemy units, trail
// and the three pulsing copies it is drawn as.
#include "game/objects/homing.h"

#include "game/collision/contract.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/units/players.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_support.h"
#include "runtime/float_convert.h"

namespace game::objects {

namespace {

using namespace weapons::effects;
namespace h = homing;
namespace pr = units::player_record;
namespace ur = units::unit_record;
namespace ut = units::unit_type;

constexpr uint32_t kNormalizeVec3 = 0x8009EC0C;
constexpr uint32_t kGSetPrimColor = 0xFA000000, kGSetEnvColor = 0xFB000000;
constexpr uint32_t kRenderList = 2;

// The three copies: spin per frame, primitive and environment colours (the primitive's alpha is
// the fade).
struct Layer {
  // Angle units per frame, 65536 to a turn: 1024 turns once in 64 frames, 512 in 128, and -728 the
  // other way in about 90.
  int32_t spin;
  uint32_t prim, env;
};
// The low byte of each prim colour has to stay 0, since the draw ORs the fade's alpha into it.
constexpr Layer kLayers[3] = {{-728, 0x78000000, 0xE6787800}, {1024, 0x00780000, 0x78E67800},
                              {512, 0x00007800, 0x7878E600}};

// The TeamRecord of a player, 0 for no player (no team).
uint32_t team_of(const uint8_t* rdram, uint32_t player) { return player == 0 ? 0 : rd32(rdram, player + pr::kTeam); }

uint32_t serial_of(const uint8_t* rdram, uint32_t unit) {
  return rd32(rdram, rd32(rdram, unit + ur::kProcess) + process_record::kSerial);
}

// The kept target, unless its unit has died or its process holds another unit since.
void drop_stale_target(uint8_t* rdram, uint32_t r) {
  const uint32_t t = rd32(rdram, r + h::kTarget);
  if (t == 0) return;
  if ((rd32(rdram, t + ur::kFlags) & ur::kAlive) == 0 || serial_of(rdram, t) != rd32(rdram, r + h::kSerial)) {
    wr32(rdram, r + h::kTarget, 0);
  }
}

// The velocity towards the target's ground point at its aim height, damped and held to the top
// speed.
void steer(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t t, uint32_t n) {
  const uint32_t p = r + h::kPosition, v = r + h::kVelocity;
  // The top of the type's box is its height.
  const uint32_t type = ut::kTable + ut::kBytes * rd32(rdram, t + ur::kType);
  const float type_height = static_cast<float>(rds16(rdram, type + ut::kBox + 10));
  const float aim = (type_height + rdf(rdram, t + ur::kPosition + 8)) - rdf(rdram, h::kAimDrop);
  put_vec3(rdram, n, rdf(rdram, t + ur::kAimPoint) - rdf(rdram, p), rdf(rdram, t + ur::kAimPoint + 4) - rdf(rdram, p + 4),
           aim - rdf(rdram, p + 8));
  call(rdram, ctx, kNormalizeVec3, {n});
  // Each call keeps the share k of the old velocity and adds a unit vector towards the aim point.
  // In a steady direction the speed tends to 1 / (1 - k), so k = 0.9 would give 10 before the
  // limit below.
  const float k = rdf(rdram, h::kSteerDamping);
  float vx = k * rdf(rdram, v) + rdf(rdram, n);
  float vy = k * rdf(rdram, v + 4) + rdf(rdram, n + 4);
  float vh = k * rdf(rdram, v + 8) + rdf(rdram, n + 8);
  const float speed = root(rdram, ctx, (vh * vh + vx * vx) + vy * vy);
  const float top = rdf(rdram, h::kTopSpeed);
  // All three parts shrink by the same ratio, which keeps the direction: (3, 4, 0) at a limit of
  // 2.5 becomes (1.5, 2, 0).
  if (speed > top) {
    vx = top * (vx / speed);
    vy = top * (vy / speed);
    vh = top * (vh / speed);
  }
  put_vec3(rdram, v, vx, vy, vh);
}

void scale_velocity(uint8_t* rdram, uint32_t v, float factor) {
  for (uint32_t k = 0; k < 12; k += 4) wrf(rdram, v + k, rdf(rdram, v + k) * factor);
}

// The unit a cast met, when it is an enemy: it has an owner whose team is not the projectile's.
uint32_t enemy_met(const uint8_t* rdram, uint32_t hits, uint32_t contact, uint32_t team) {
  if ((hits & 0xFFFF) == 0) return 0;
  const uint32_t process = rd32(rdram, contact + collision::grid_contact::kOwner);
  if (process == 0) return 0;
  const uint32_t u = rd32(rdram, process + process_record::kOwned);
  if (u == 0) return 0;
  const uint32_t owner = rd32(rdram, u + ur::kOwner);
  // A unit without an owner is spared even when the projectile's own team is 0, as the owner is
  // tested before its team is read.
  if (owner == 0 || rd32(rdram, owner + pr::kTeam) == team) return 0;
  return u;
}

}  // namespace

void spawnProjectile44(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), zone = arg(ctx, 1) & 0xFF, owner = arg(ctx, 2) & 0xFF;
  Frame frame(rdram, ctx, 0x20);
  const uint32_t r = spawn(rdram, ctx, kHomingKind, h::kRecordBytes);
  if (r == 0) return;
  copy_vec3(rdram, r + h::kPosition, position);
  put_vec3(rdram, r + h::kVelocity, 0.0f, 0.0f, 0.0f);
  wr32(rdram, r + h::kTarget, 0);
  wr8(rdram, r + h::kZone, static_cast<uint8_t>(zone));
  // Has no meaning until a target is set; projectile44Update writes it together with the target it
  // finds.
  wr32(rdram, r + h::kSerial, 0);
  wr32(rdram, r + h::kOwner, units::player_address(owner));
  wr32(rdram, r + h::kLaunch, rd32(rdram, kFrameCounter));
}

// Order matters: a stale target goes before a new one may be picked, steering sets the velocity
// the step uses, and the cast tests that step before the position takes it. A hit does not set the
// verdict, so age alone ends the projectile here.
void projectile44Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  // An age of exactly 1800 still runs; 1801 is the first that ends it.
  if (frames_since(rdram, r + h::kLaunch) > h::kLifetime) {
    wr32(rdram, verdict, 1);
    return;
  }
  Frame frame(rdram, ctx, 0x70);
  const uint32_t n = frame(0x20), next = frame(0x30), contact = frame(0x40);
  const uint32_t p = r + h::kPosition, v = r + h::kVelocity, zone = rd8(rdram, r + h::kZone);
  const uint32_t team = team_of(rdram, rd32(rdram, r + h::kOwner));
  drop_stale_target(rdram, r);
  // On a one in sixteen roll the pick replaces the target whatever it was, and a pick of 0 leaves
  // none. The serial is read for a found unit only, because serial_of follows the unit's process
  // word.
  if ((rand_int(rdram, ctx) & 15) == 0) {
    const uint32_t c = call(rdram, ctx, weapons::kPickUnitTarget, {p, zone, team, static_cast<uint32_t>(h::kPickLimit)},
                            {h::kPickMask});
    wr32(rdram, r + h::kTarget, c);
    if (c != 0) wr32(rdram, r + h::kSerial, serial_of(rdram, c));
  }
  const uint32_t t = rd32(rdram, r + h::kTarget);
  if (t != 0) {
    steer(rdram, ctx, r, t, n);
  } else {
    scale_velocity(rdram, v, rdf(rdram, h::kIdleDamping));
  }
  const float dt = frame_time_scale(rdram);
  put_vec3(rdram, next, dt * rdf(rdram, v) + rdf(rdram, p), dt * rdf(rdram, v + 4) + rdf(rdram, p + 4),
           dt * rdf(rdram, v + 8) + rdf(rdram, p + 8));
  wr16(rdram, collision::grid::kVerticalTestSwitch, 1);
  // Casting along the whole step rather than testing the new position catches units that a fast
  // step would jump over.
  const uint32_t hits = call(rdram, ctx, collision::kGridSegmentCast, {p, next, h::kCastMask, zone}, {0, 0, contact});
  if (const uint32_t u = enemy_met(rdram, hits, contact, team); u != 0) {
    call(rdram, ctx, units::kStartUnitTeleport, {u, h::kTeleportFrames});
    // next was computed before this, so the slower velocity takes effect from the following
    // update. Clearing the target leaves the projectile without one until a later roll picks
    // again.
    const float divisor = rdf(rdram, h::kHitDivisor);
    for (uint32_t k = 0; k < 12; k += 4) wrf(rdram, v + k, rdf(rdram, v + k) / divisor);
    wr32(rdram, r + h::kTarget, 0);
  }
  copy_vec3(rdram, p, next);
  const float threshold = rdf(rdram, h::kTrailThreshold);
  // With a uniform draw the chance is threshold / range: 1 against a range of 4 gives one effect
  // in four updates on average.
  if (threshold > rand_float(rdram, ctx, rdf(rdram, h::kTrailRange))) {
    call(rdram, ctx, weapons::kSpawnEffect, {p, 0, zone, float_bits(threshold)}, {h::kTrailEffect, 0});
  }
}

void projectile44Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x50);
  const uint32_t p = r + h::kPosition, commands = frame(0x38);
  // The call takes x and y in float registers 12 and 14, so the first two integer slots are filled
  // with 0.
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, p));
  quorl::set_fpr_f32(ctx, 14, rdf(rdram, p + 4));
  const uint32_t mask =
      call(rdram, ctx, scene::kVisibleViewMask, {0, 0, float_bits(h::kViewRadius), rd8(rdram, r + h::kZone)}) & 0xFF;
  if (mask == 0) return;
  const int32_t age = frames_since(rdram, r + h::kLaunch);
  // Integer fade: age 15 gives 15 * 255 / 30 = 127, and from age 30 on it stays at 255.
  const uint32_t alpha = static_cast<uint32_t>(age < h::kFadeFrames ? (age * 255) / h::kFadeFrames : 255);
  float scales[3];
  for (int i = 0; i < 3; ++i) {
    // Each copy has its own divisor and so its own pace; the sine moves its scale around the base
    // by up to the amplitude. The phase is cut to 16 bits, which wraps it at a full turn.
    const float turns = (static_cast<float>(age) / rdf(rdram, h::kPulseDivisors[i])) * rdf(rdram, h::kPulseAngle);
    const uint32_t phase = static_cast<uint32_t>(quorl::trunc_w_s(turns)) & 0xFFFF;
    scales[i] = rdf(rdram, h::kPulseAmplitude) * sin16(rdram, ctx, phase) + rdf(rdram, h::kBaseScale);
  }
  const uint32_t model = rd32(rdram, scene::kModelTable + 4 * static_cast<uint32_t>(h::kModelSlot));
  const uint32_t fc = rd32(rdram, kFrameCounter);
  for (int i = 0; i < 3; ++i) {
    const Layer& l = kLayers[i];
    wr32(rdram, commands, kGSetPrimColor);
    wr32(rdram, commands + 4, l.prim | alpha);
    wr32(rdram, commands + 8, kGSetEnvColor);
    wr32(rdram, commands + 12, l.env);
    // Unsigned arithmetic wraps, so a negative spin works as well: -728 at frame 1 gives 0xFD28,
    // which is 728 units short of a full turn.
    const uint32_t spin = (static_cast<uint32_t>(l.spin) * fc) & 0xFFFF;
    call(rdram, ctx, scene::kQueueInstancedModelForViews, {model, p, float_bits(scales[i]), float_bits(scales[i])},
         {0, spin, 0, 0, mask, commands, kRenderList, 0});
  }
}

}  // namespace game::objects
