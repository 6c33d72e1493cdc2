// The bouncing projectile (kind 36): spawn, flight, ground, ceiling and grid bounces, the end and
// the draw; the growing blast it may leave (kind 42).
#include "game/objects/bouncing.h"

#include "game/collision/contract.h"
#include "game/gameplay/processes.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/units/players.h"
#include "game/weapons/breakables.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_support.h"
#include "runtime/float_convert.h"

namespace game::objects {

namespace {

using namespace weapons::effects;
namespace b = bouncing;
namespace bl = blast;
namespace pr = units::player_record;

// Kept as a bit pattern because calls into console code pass their register and stack arguments as
// 32-bit words.
constexpr uint32_t kOne = 0x3F800000;  // 1.0f
constexpr uint32_t kBroadcastAreaMessage = 0x800A2C6C;
constexpr uint32_t kPlaySoundCue = 0x800979F4;
constexpr uint32_t kMatrixBytes = 68;
constexpr uint32_t kLaunchCue = 0x41, kAreaBlastCue = 0x15, kBlastCue = 10, kBounceCue = 0x16;
constexpr uint32_t kAreaLevel = 2;
constexpr float kShakeAmplitude = 20.0f, kShakeInner = 300.0f;
constexpr uint32_t kBlastMask = 0xE49D0A, kCastMask = 0x6494EB;
constexpr uint32_t kNoCeilingZone = 0;

// Keeps the low 16 bits and sign-extends them, the form of a signed halfword in a register: 40000
// becomes -25536.
uint32_t s16_word(int32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }
uint32_t trunc_s16(float v) { return s16_word(quorl::trunc_w_s(v)); }

// The player index an owner hands on: its byte +0xB, 127 without an owner.
uint32_t player_of(const uint8_t* rdram, uint32_t owner) { return owner == 0 ? pr::kNone : rd8(rdram, owner + pr::kSeat); }

float per_type(const uint8_t* rdram, uint32_t table, uint32_t t) { return rdf(rdram, table + 4 * t); }

void spawn_effect(uint8_t* rdram, quorl_context* ctx, uint32_t position, uint32_t zone, float scale, uint32_t definition,
                  uint32_t extra) {
  // The first list fills a0 to a3, the second the caller's stack words from +0x10, so the
  // definition and the extra word are the fifth and sixth arguments.
  call(rdram, ctx, weapons::kSpawnEffect, {position, 0, zone, float_bits(scale)}, {definition, extra});
}

void play_at(uint8_t* rdram, quorl_context* ctx, uint32_t cue, float x, float y, uint32_t zone) {
  call(rdram, ctx, kPlaySoundAt, {cue, float_bits(x), float_bits(y), kOne}, {zone});
}

// The end of a projectile: the explosion, or the blast it leaves.
void finish(uint8_t* rdram, quorl_context* ctx, uint32_t r) {
  const uint32_t t = rd32(rdram, r + b::kType);
  const uint32_t p = r + b::kPosition, zone = rd8(rdram, r + b::kZone);
  const uint32_t owner = rd32(rdram, r + b::kOwner);
  const float blast_value = rdf(rdram, r + b::kBlast);
  // A projectile with a blast value hands its position, zone, spin and owner to a kind 42 object
  // and skips the rest: the explosion then comes from that object once it has grown.
  if (blast_value != 0.0f) {
    call(rdram, ctx, kSpawnObjectKind42, {p, zone, rd16(rdram, r + b::kSpin), float_bits(blast_value)}, {owner});
    return;
  }
  const float s = rdf(rdram, r + b::kScale);
  // Lowers the height in the record itself, because the messages, the camera shake and the effect
  // below all receive the address p.
  wrf(rdram, p + 8, rdf(rdram, p + 8) - per_type(rdram, b::kClearances, t));
  const uint32_t strength = rd8(rdram, r + b::kStrength);
  const uint32_t definition = rd32(rdram, b::kEndEffects + 4 * t);
  if (definition != 0) {
    uint32_t wave = 0;
    // The area blast starts a message of level 2, which is refused with 0 while a message of level
    // 2 or higher is in progress. The answer travels on to the effect as its extra word; the other
    // definitions pass 0.
    if (definition == b::kAreaBlast) {
      call(rdram, ctx, kPlaySoundCue, {kAreaBlastCue});
      wave = call(rdram, ctx, kSendAreaMessage, {p, zone, player_of(rdram, owner), strength}, {kAreaLevel, 0});
    } else {
      play_at(rdram, ctx, kBlastCue, rdf(rdram, p), rdf(rdram, p + 4), zone);
      call(rdram, ctx, units::kShakeCamerasNear, {p, zone, float_bits(kShakeAmplitude), float_bits(kShakeInner)},
           {rd32(rdram, b::kShakeReach)});
    }
    spawn_effect(rdram, ctx, p, zone, s, definition, wave);
  }
  // Stands outside the effect test, so a type 0 projectile sends its message even when its table
  // entry names no effect. The reach grows with the scale, the strength does not.
  if (t == 0) {
    call(rdram, ctx, kBroadcastAreaMessage,
         {zone, p, trunc_s16(s * rdf(rdram, b::kBoxPerScale)), strength}, {player_of(rdram, owner), kBlastMask});
  }
}

}  // namespace

void spawnProjectile36(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), zone = arg(ctx, 1) & 0xFF, angle = arg(ctx, 2) & 0xFFFF;
  const uint32_t strength = arg(ctx, 3) & 0xFF;
  const uint32_t t = stack_arg(rdram, ctx, 0), skip = stack_arg(rdram, ctx, 1), seventh = stack_arg(rdram, ctx, 2);
  // The blast value and the scale stay raw float bits here; they are stored as words and read back
  // as floats by the update, the draw and the end.
  const uint32_t owner = stack_arg(rdram, ctx, 3), blast_value = stack_arg(rdram, ctx, 4);
  const uint32_t scale = stack_arg(rdram, ctx, 5);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t r = spawn(rdram, ctx, kKind36, kProcessRecordSize);
  // Without a record nothing is launched, and no sound is played.
  if (r == 0) return;
  wr8(rdram, r + b::kSeventh, static_cast<uint8_t>(seventh));
  wr32(rdram, r + b::kType, t);
  wr32(rdram, r + b::kPosition, rd32(rdram, position));
  wr32(rdram, r + b::kPosition + 8, rd32(rdram, position + 8));
  wr32(rdram, r + b::kPosition + 4, rd32(rdram, position + 4));
  wr8(rdram, r + b::kZone, static_cast<uint8_t>(zone));
  wr8(rdram, r + b::kStrength, static_cast<uint8_t>(strength));
  wr32(rdram, r + b::kOwner, owner);
  wr32(rdram, r + b::kSkip, skip);
  // The update measures the projectile's age from this frame.
  wr32(rdram, r + b::kStart, rd32(rdram, kFrameCounter));
  wrf(rdram, r + b::kVelocity + 8, per_type(rdram, b::kLiftSpeeds, t));
  const float speed = per_type(rdram, b::kSpeeds, t);
  // Sine drives x and cosine drives y, so an angle of 0 flies along the y axis. The same angle
  // becomes the first spin value, which turns the model and no longer affects the flight.
  wrf(rdram, r + b::kVelocity, speed * sin16(rdram, ctx, angle));
  wrf(rdram, r + b::kVelocity + 4, speed * cos16(rdram, ctx, angle));
  wr16(rdram, r + b::kSpin, static_cast<uint16_t>(angle));
  wr32(rdram, r + b::kBlast, blast_value);
  wr32(rdram, r + b::kScale, scale);
  if (t == 1) call(rdram, ctx, kPlaySoundCue, {kLaunchCue});
}

void projectile36Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict_at = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x90);
  const uint32_t next = frame(0x40), hit = frame(0x50), trail = frame(0x78);
  const uint32_t t = rd32(rdram, r + b::kType);
  const uint32_t p = r + b::kPosition, v = r + b::kVelocity, zone = rd8(rdram, r + b::kZone);
  // The limit itself still flies: with a lifetime of 90 the projectile moves at age 90 and ends at
  // 91. The end replaces the step, so it happens at the last stored position.
  if (rds32(rdram, b::kLifetimes + 4 * t) < frames_since(rdram, r + b::kStart)) {
    wr32(rdram, verdict_at, 1);
    finish(rdram, ctx, r);
    return;
  }
  const float s = rdf(rdram, r + b::kScale);
  const float h = per_type(rdram, b::kClearances, t);
  // The step: x, the vertical velocity, the height, then y.
  float x = rdf(rdram, p) + rdf(rdram, v) * s;
  // Gravity acts once per update and is not scaled; the scale stretches only the distance moved.
  // The reduced velocity is used at once for the height below.
  float vz = rdf(rdram, v + 8) - rdf(rdram, b::kGravity);
  wrf(rdram, v + 8, vz);
  float height = rdf(rdram, p + 8) + vz * s;
  float y = rdf(rdram, p + 4) + rdf(rdram, v + 4) * s;

  // The ground lies at height 0 and the clearance grows with the scale: with a scale of 2 and a
  // clearance of 5 the centre stops at 10.
  if (height < s * h) {
    height = s * h;
    vz = vz * rdf(rdram, b::kBounceFactor);
    wrf(rdram, v + 8, vz);
    // Offsets 0 and 4 are the x and y velocities. Each takes its own random draw, so a bounce can
    // also change the heading. This step's x and y are already computed, but a grid hit below
    // reflects the damped values.
    for (uint32_t k = 0; k < 8; k += 4) {
      const float damp = rdf(rdram, b::kDampFixed) + rand_float(rdram, ctx, rdf(rdram, b::kDampRange));
      wrf(rdram, v + k, rdf(rdram, v + k) * damp * rdf(rdram, b::kDampFactor));
    }
    if (vz > rdf(rdram, b::kSoundSpeed)) play_at(rdram, ctx, kBounceCue, x, y, zone);
    // Too weak a rebound marks the projectile by overwriting its start frame instead of ending it
    // here: the rest of this step still runs, and the age test at the top of a later update reads
    // the mark. Type 1 is exempt.
    if (vz < rdf(rdram, b::kExpirySpeed) && t != 1) wr32(rdram, r + b::kStart, static_cast<uint32_t>(b::kExpired));
  }
  if (zone != kNoCeilingZone) {
    const uint32_t level = rd32(rdram, scene::level_environment::kWord);
    const uint32_t z = level + scene::level_environment::kZones + scene::level_environment::kZoneBytes * zone;
    // The zone's ceiling is stored as an integer and lowered by the clearance: a ceiling of 100
    // with a clearance of 5 limits the centre to 95.
    const float ceiling = static_cast<float>(rds32(rdram, z + 0x1C)) - h;
    if (height > ceiling) {
      height = ceiling - rdf(rdram, b::kCeilingGap);
      // Only a rising projectile is turned round, at full speed; flipping one that already falls
      // would send it back up.
      if (vz > 0.0f) {
        vz = -vz;
        wrf(rdram, v + 8, vz);
      }
    }
  }
  put_vec3(rdram, next, x, y, height);
  wr16(rdram, collision::grid::kVerticalTestSwitch, 1);
  // Tests the path from the stored position to the proposed one, so the record must still hold the
  // old position here. A result of 0 accepts the move.
  const uint32_t hits = call(rdram, ctx, collision::kGridSegmentCast, {p, next, kCastMask, zone},
                             {rd16(rdram, b::kRadii + 2 * t), rd32(rdram, r + b::kSkip), hit});
  if (hits == 0) {
    copy_vec3(rdram, p, next);
  } else {
    namespace gc = collision::grid_contact;
    const float vx = rdf(rdram, v), vy = rdf(rdram, v + 4);
    const float nx = rdf(rdram, hit + gc::kNormal), ny = rdf(rdram, hit + gc::kNormal + 4);
    const float nz = rdf(rdram, hit + gc::kNormal + 8);
    // Mirrors the velocity at the surface, v - 2(n·v)n, which keeps the speed for a unit normal.
    // With normal (0, 0, 1) and velocity (3, 0, -4), d is -4 and the result is (3, 0, 4).
    const float d = nz * vz + vx * nx + ny * vy;
    const float rx = vx - 2.0f * nx * d, ry = vy - 2.0f * ny * d, rz = vz - 2.0f * nz * d;
    // The product is negative only when the hit reversed the vertical direction. An upright wall
    // leaves rz equal to vz and so never expires the projectile.
    if (rz * vz < 0.0f && rz < rdf(rdram, b::kGridExpirySpeed) && t != 1) {
      wr32(rdram, r + b::kStart, static_cast<uint32_t>(b::kExpired));
    }
    const float divisor = rdf(rdram, b::kPushDivisor), factor = rdf(rdram, b::kGridFactor);
    // Restarts from the contact point, moved a little along the reflected velocity, and drops the
    // rest of the step: contact x 100, rx 8 and a divisor of 4 give 102. The push uses the
    // velocity before the grid factor reduces it.
    put_vec3(rdram, p, rdf(rdram, hit + gc::kPoint) + rx / divisor, rdf(rdram, hit + gc::kPoint + 4) + ry / divisor,
             rdf(rdram, hit + gc::kPoint + 8) + rz / divisor);
    put_vec3(rdram, v, rx * factor, ry * factor, rz * factor);
    // The skip word given at launch lasts until the first grid contact; later casts pass 0.
    wr32(rdram, r + b::kSkip, 0);
  }
  if (t == 2) {
    put_vec3(rdram, trail, rdf(rdram, p), rdf(rdram, p + 4), rdf(rdram, p + 8) - rdf(rdram, b::kTrailDepth));
    spawn_effect(rdram, ctx, trail, zone, 1.0f, b::kTrailEffect, 0);
    // Read from the record again, since a grid hit may have replaced the velocity. Once it points
    // down, type 2 ends in a kind 34 burst and does not go through finish.
    if (rdf(rdram, v + 8) < 0.0f) {
      wr32(rdram, verdict_at, 1);
      call(rdram, ctx, kSpawnProjectile34Burst, {p, zone, player_of(rdram, rd32(rdram, r + b::kOwner))});
    }
  }
  // The halfword wraps, so the spin runs on through full turns.
  wr16(rdram, r + b::kSpin, static_cast<uint16_t>(rd16(rdram, r + b::kSpin) + b::kSpinStep));
}

void projectile36Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x78);
  const uint32_t m = frame(0x20);
  // The template is copied to the stack frame because the yaw, translation and scale are written
  // into the matrix.
  copy_words(rdram, m, b::kMatrixTemplate, kMatrixBytes);
  const uint32_t t = rd32(rdram, r + b::kType);
  const uint32_t p = r + b::kPosition, zone = rd8(rdram, r + b::kZone);
  // The first two float arguments travel in f12 and f14, so their places in the argument list
  // below hold 0.
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, p));
  quorl::set_fpr_f32(ctx, 14, rdf(rdram, p + 4));
  const float radius = static_cast<float>(rd16(rdram, b::kRadii + 2 * t));
  const uint32_t mask = call(rdram, ctx, scene::kVisibleViewMask, {0, 0, float_bits(radius), zone}) & 0xFF;
  // No view shows the projectile, so the lights, the matrix and the queueing are spared.
  if (mask == 0) return;
  const uint32_t lights = call(rdram, ctx, scene::kApplySceneLights, {zone, p});
  // The matrix takes x, height, y, while the record stores x, y, height; hence +8 before +4.
  call(rdram, ctx, kSetMatrixYawAndTranslation, {m, rd32(rdram, p), rd32(rdram, p + 8), rd32(rdram, p + 4)},
       {rd16(rdram, r + b::kSpin)});
  const uint32_t s = rd32(rdram, r + b::kScale);
  if (bits_float(s) != rdf(rdram, b::kUnitScale)) call(rdram, ctx, kScaleMatrix, {m, s, s, s});
  // Two lookups: the type selects a model slot, and the slot holds the model's address.
  const uint32_t model = rd32(rdram, scene::kModelTable + 4 * rd32(rdram, b::kModels + 4 * t));
  call(rdram, ctx, scene::kQueueModelForViews, {model, lights, m, 0}, {0, 0, mask});
}

void spawnObjectKind42(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), zone = arg(ctx, 1) & 0xFF, angle = arg(ctx, 2) & 0xFFFF;
  const uint32_t owner = stack_arg(rdram, ctx, 0);
  Frame frame(rdram, ctx, 0x20);
  const uint32_t r = spawn(rdram, ctx, kKind42, kProcessRecordSize);
  if (r == 0) return;
  // Copied by value, as finish passes an address inside the record of the projectile that is
  // ending.
  copy_vec3(rdram, r + bl::kPosition, position);
  wr8(rdram, r + bl::kZone, static_cast<uint8_t>(zone));
  wr32(rdram, r + bl::kStart, rd32(rdram, kFrameCounter));
  wr32(rdram, r + bl::kOwner, owner);
  wr16(rdram, r + bl::kAngle, static_cast<uint16_t>(angle));
  wr32(rdram, r + bl::kFullSize, rd32(rdram, bl::kFull));
}

void objectKind42Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict_at = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x28);
  const float size =
      static_cast<float>(frames_since(rdram, r + bl::kStart)) * rdf(rdram, bl::kGrowth) + rdf(rdram, bl::kBase);
  // Nothing happens until the size passes the full size. With a base of 10, a growth of 2 and a
  // full size of 30, age 10 gives exactly 30 and waits; age 11 gives 32 and explodes.
  if (!(size > rdf(rdram, r + bl::kFullSize))) return;
  const uint32_t p = r + bl::kPosition, zone = rd8(rdram, r + bl::kZone);
  spawn_effect(rdram, ctx, p, zone, size, bl::kEffect, 0);
  // Both the reach and the amount follow the size actually arrived at, not the full size; only the
  // reach is cut to a signed halfword.
  call(rdram, ctx, kBroadcastAreaMessage,
       {zone, p, trunc_s16(size * rdf(rdram, bl::kBoxPerSize)),
        static_cast<uint32_t>(quorl::trunc_w_s(size * rdf(rdram, bl::kAmountPerSize)))},
       {player_of(rdram, rd32(rdram, r + bl::kOwner)), kBlastMask});
  wr32(rdram, verdict_at, 1);
}

void objectKind42Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x88);
  const uint32_t m = frame(0x20), at = frame(0x68);
  copy_words(rdram, m, b::kMatrixTemplate, kMatrixBytes);
  const float base = rdf(rdram, bl::kDrawBase), k = rdf(rdram, bl::kLiftPerSize);
  // The drawn size has its own growth and base, so changing the update's values does not change
  // the picture.
  const float size = static_cast<float>(frames_since(rdram, r + bl::kStart)) * rdf(rdram, bl::kDrawGrowth) + base;
  const uint32_t p = r + bl::kPosition, zone = rd8(rdram, r + bl::kZone);
  const float x = rdf(rdram, p), y = rdf(rdram, p + 4);
  quorl::set_fpr_f32(ctx, 12, x);
  quorl::set_fpr_f32(ctx, 14, y);
  const uint32_t mask = call(rdram, ctx, scene::kVisibleViewMask, {0, 0, float_bits(size * k), zone}) & 0xFF;
  if (mask == 0) return;
  // Lifts the model as it grows: with a base of 10, a factor of 0.5 and a size of 30 it rises by
  // 10. The raised point stays in the stack frame, so the record keeps the height at which the
  // update explodes.
  const float raised = rdf(rdram, p + 8) + (size - base) * k;
  put_vec3(rdram, at, x, y, raised);
  const uint32_t lights = call(rdram, ctx, scene::kApplySceneLights, {zone, at});
  call(rdram, ctx, kSetMatrixYawAndTranslation, {m, float_bits(x), float_bits(raised), float_bits(y)},
       {rd16(rdram, r + bl::kAngle)});
  call(rdram, ctx, kScaleMatrix, {m, float_bits(size), float_bits(size), float_bits(size)});
  const uint32_t model = rd32(rdram, scene::kModelTable + 4 * bl::kModelSlot);
  call(rdram, ctx, scene::kQueueModelForViews, {model, lights, m, 0}, {0, 0, mask});
}

}  // namespace game::objects
