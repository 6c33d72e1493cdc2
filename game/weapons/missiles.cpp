// Steerable missiles (process kind 11): spawn with the camera offsets, steering within the pitch
// limits, the step with its trail and grid cast, the answers, the stops of the armed form, the
// instant shots, the hand-back of the owner's camera, the draw and the camera transform.
#include "game/weapons/missiles.h"

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_support.h"
#include "game/weapons/projectile_hits.h"

namespace game::weapons {

namespace {

using namespace effects;
namespace ms = missile;
namespace gc = collision::grid_contact;
namespace pr = units::player_record;

constexpr uint32_t kReadControllerMerged = 0x80098250;

constexpr uint32_t kOne = 0x3F800000;      // 1.0f
constexpr uint32_t kQuarter = 0x3E800000;  // 0.25f: the message's small scale
constexpr uint32_t kRadius = 0x41200000;   // 10.0f: the draw's visibility radius
// The matrix takes 64 bytes, so the zone byte at 0x40 sits directly behind it, inside the 68 bytes
// of a template record.
constexpr uint32_t kMatrixBytes = 64, kTemplateBytes = 68, kZoneByte = 0x40;
constexpr uint32_t kTransformMessage = 1;
// PadState words.
constexpr uint32_t kPadPressed = 0x08, kPadReleased = 0x0C;
// The object kinds an armed missile stays at instead of stopping; kind 12 stops it only in the
// stage kBuildingLastStage of its byte kBuildingStage.
constexpr int32_t kHeldKinds[] = {10, 14, 16, 21, 22, 24, 25, 26, 28, 32};
constexpr int32_t kBuildingKind = 12;
constexpr uint32_t kBuildingStage = 0x3D, kBuildingLastStage = 7;

// The missile stores its owner as a table index, not an address. The result is 0 for a missile
// without owner, so callers must test it before reading through it.
uint32_t owner_record(const uint8_t* rdram, uint32_t r) {
  const uint32_t index = rd8(rdram, r + ms::kOwner);
  return index == pr::kNone ? 0 : pr::kTable + pr::kBytes * index;
}
uint32_t flags(const uint8_t* rdram, uint32_t r) { return rd8(rdram, r + ms::kFlags); }
// A float of the pair at `first` (the second when small).
uint32_t small_pick(const uint8_t* rdram, uint32_t r, uint32_t first, uint32_t small) {
  // The float comes back as raw bits, ready to be passed on as a call argument.
  return rd32(rdram, rd8(rdram, r + ms::kSmall) != 0 ? small : first);
}

// The pitch limits at a height below the zone's ceiling.
float ceiling(const uint8_t* rdram, uint32_t zone) {
  namespace le = scene::level_environment;
  const uint32_t env = rd32(rdram, le::kWord);
  return static_cast<float>(rds32(rdram, env + le::kZones + le::kZoneBytes * zone + scene::level_zone::kHeightSpan));
}
// From height b upwards the ratio (e - height) / f falls from 1 to 0 at height e. With a ceiling
// of 1000, a = 100 and b = 200: e = 900, f = 700, heights under 200 get the floor constant, and
// height 550 gives 350 / 700 = 0.5, which is then scaled by the factor and shifted by the addend.
uint32_t least_pitch(const uint8_t* rdram, const PitchLimitConstants& k, uint32_t zone, float height) {
  const float e = ceiling(rdram, zone) - rdf(rdram, k.a);
  const float f = e - rdf(rdram, k.b);
  if (e - f > height) return kLeastPitchFloor;
  const float p = ((e - height) / f) * rdf(rdram, k.least_factor) + rdf(rdram, k.least_addend);
  return trunc_unsigned(p, rdf(rdram, k.least_split)) & 0xFFFF;
}
// The counterpart of least_pitch: the ratio (height - g) / h climbs from 0 at height g to 1 at h +
// g, and above that the ceiling constant applies. With a ceiling of 1000, c = 100, d = 200 and g =
// 50: h = 700, height 400 gives 350 / 700 = 0.5, and the constant starts above 750.
uint32_t greatest_pitch(const uint8_t* rdram, const PitchLimitConstants& k, uint32_t zone, float height) {
  const float h = (ceiling(rdram, zone) - rdf(rdram, k.c)) - rdf(rdram, k.d);
  const float g = rdf(rdram, k.g);
  if (height > h + g) return kGreatestPitchCeiling;
  const float p = ((height - g) / h) * rdf(rdram, k.greatest_factor) + rdf(rdram, k.greatest_addend);
  return trunc_unsigned(p, rdf(rdram, k.greatest_split)) & 0xFFFF;
}

// The flight direction: (sin heading sin pitch, cos heading sin pitch, cos pitch), with the sines
// and cosines taken in the game's order.
struct Direction {
  // sin_pitch goes into the x component and sin_pitch_again into the y component; both are the
  // sine of the same pitch.
  float sin_heading, sin_pitch, cos_pitch, cos_heading, sin_pitch_again;
};
// Pitch is measured from straight up: at pitch 0 the sine is 0 and the cosine 1, so the whole
// speed goes into height. The least pitch is therefore the steepest climb allowed, and the
// greatest pitch the steepest dive.
Direction direction(uint8_t* rdram, quorl_context* ctx, uint32_t r) {
  const uint32_t heading = rd16(rdram, r + ms::kHeading), pitch = rd16(rdram, r + ms::kPitch);
  Direction d{};
  d.sin_heading = sin16(rdram, ctx, heading);
  d.sin_pitch = sin16(rdram, ctx, pitch);
  d.cos_pitch = cos16(rdram, ctx, pitch);
  d.cos_heading = cos16(rdram, ctx, heading);
  d.sin_pitch_again = sin16(rdram, ctx, pitch);
  return d;
}

// Lets go of a steered missile: it flies on straight, and the owner's camera comes back.
void camera_back(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t owner) {
  // The camera is restored only for a human owner whose camera still follows this very missile; a
  // camera that has moved on to something else is left alone. The owner address must not be 0
  // here.
  if ((rd8(rdram, owner + pr::kFlags) & pr::kHuman) != 0 && rd32(rdram, owner + pr::kCameraTarget) == r) {
    call(rdram, ctx, units::kRestorePlayerCamera, {owner});
  }
}
void let_go(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t owner) {
  // Only the steered bit goes; the flying and armed bits stay. The roll also keeps the value of
  // the last steer call, so a missile let go in a turn stays banked.
  wr8(rdram, r + ms::kFlags, static_cast<uint8_t>(flags(rdram, r) & ~ms::kSteered));
  camera_back(rdram, ctx, r, owner);
}

// The stick turns the missile, banks it and tilts it within the limits of its height.
void steer(uint8_t* rdram, uint32_t r, uint32_t pad) {
  const float s = frame_time_scale(rdram);
  // The first two bytes of the pad are signed stick positions: without the casts a deflection of
  // -10 would read as 246.
  const int32_t x = static_cast<int8_t>(rd8(rdram, pad)), y = static_cast<int8_t>(rd8(rdram, pad + 1));
  // The turn grows with the stick and the frame time: x = 20 at scale 1 gives 200 angle units. The
  // heading wraps at 16 bits, so 100 - 200 becomes 0xFF9C.
  const uint32_t turn = trunc_unsigned(static_cast<float>(10 * x) * s, rdf(rdram, kHeadingStepSplit));
  wr16(rdram, r + ms::kHeading, static_cast<uint16_t>(rd16(rdram, r + ms::kHeading) - turn));
  // The roll is set from the stick, not added up, so a centred stick levels the missile at once.
  wr16(rdram, r + ms::kRoll,
       static_cast<uint16_t>(trunc_unsigned(static_cast<float>(-10 * x) * s, rdf(rdram, kRollSplit))));
  // The pitch moves at half the rate of the heading: y = 20 at scale 1 adds 100 units.
  const uint32_t tilt = trunc_unsigned(static_cast<float>(5 * y) * s, rdf(rdram, kPitchStepSplit));
  uint32_t pitch = (rd16(rdram, r + ms::kPitch) + tilt) & 0xFFFF;
  const uint32_t zone = rd8(rdram, r + ms::kZone);
  const float height = rdf(rdram, r + ms::kPosition + 8);
  const uint32_t least = least_pitch(rdram, kFlightPitchLimits, zone, height);
  // The limits belong to the height before this frame's step. The least pitch is checked first,
  // and the greatest is worked out only when the pitch is not below it.
  if (pitch < least) {
    pitch = least;
  } else {
    const uint32_t greatest = greatest_pitch(rdram, kFlightPitchLimits, zone, height);
    if (greatest < pitch) pitch = greatest;
  }
  wr16(rdram, r + ms::kPitch, static_cast<uint16_t>(pitch));
}

// Whether an armed missile stays at the object it met instead of stopping.
bool holds_at(const uint8_t* rdram, uint32_t object) {
  // Reads through the object's address, so the caller has to rule out 0 first.
  const int32_t kind = rds32(rdram, object + process_record::kKind);
  for (int32_t held : kHeldKinds) {
    if (kind == held) return true;
  }
  return kind == kBuildingKind && rd8(rdram, object + kBuildingStage) != kBuildingLastStage;
}

// The transform of the missile into the 68-byte record `t`: its pose banked by 3 x roll, scaled
// when small, with the zone byte behind the matrix.
void write_transform(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t t, uint32_t small_scale, uint32_t m) {
  // The matrix passes back and forth between the scratch m and t, because each rotation reads one
  // and writes the other. Three rotations starting from m end in t; adding or dropping one would
  // leave the result in the scratch matrix.
  call(rdram, ctx, kSetIdentityMatrix, {m});
  call(rdram, ctx, kSetMatrixTranslation, {m, r + ms::kPosition});
  // This turns by the negative of 3 x roll, less one unit: a roll of 200 gives 65535 - 600 =
  // 64935, and a roll of 0 gives 0xFFFF. The mask brings large stored rolls, which stand for
  // negative ones, back into 16 bits.
  call(rdram, ctx, kRotateMatrixZ, {m, t, (0xFFFFu - 3u * rd16(rdram, r + ms::kRoll)) & 0xFFFF});
  // Subtracting kLevel makes a missile with the spawn's pitch come out without any tilt.
  call(rdram, ctx, kRotateMatrixX, {t, m, (rd16(rdram, r + ms::kPitch) - ms::kLevel) & 0xFFFF});
  call(rdram, ctx, kRotateMatrixY, {m, t, rd16(rdram, r + ms::kHeading)});
  if (rd8(rdram, r + ms::kSmall) != 0) call(rdram, ctx, kScaleMatrix, {t, small_scale, small_scale, small_scale});
  wr8(rdram, t + kZoneByte, rd8(rdram, r + ms::kZone));
}

}  // namespace

// Takes the zone in the second argument and the height in f12. It works with the helper set of
// constants, while steer uses the flight set, so a change to one set does not reach the other.
void maxFlightPitch(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, greatest_pitch(rdram, kHelperPitchLimits, arg(ctx, 1) & 0xFF, quorl::fpr_f32(ctx, 12)));
}

void minFlightPitch(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, least_pitch(rdram, kHelperPitchLimits, arg(ctx, 1) & 0xFF, quorl::fpr_f32(ctx, 12)));
}

// A nonzero shot count makes the missile armed, which changes its speed, its life and its flags
// together. The eye and target addresses are read only for a steered spawn. Returns the new
// record, or 0 when none could be had, in which case nothing else has been done.
void spawnProjectile11(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), zone = arg(ctx, 1), speed = arg(ctx, 2), heading = arg(ctx, 3);
  const uint32_t owner = stack_arg(rdram, ctx, 0), strength = stack_arg(rdram, ctx, 1);
  const uint32_t steered = stack_arg(rdram, ctx, 2) & 0xFF, eye = stack_arg(rdram, ctx, 3);
  const uint32_t target = stack_arg(rdram, ctx, 4), pass_through = stack_arg(rdram, ctx, 5);
  // The count is cut to a byte before it is tested, so the armed flag agrees with the byte stored
  // later: 0x100 counts as no shots.
  const uint32_t shots = stack_arg(rdram, ctx, 6) & 0xFF, small = stack_arg(rdram, ctx, 7);
  Frame frame(rdram, ctx, 0xB8);
  const uint32_t m1 = frame(0x18), m2 = frame(0x58), offset = frame(0x98);
  const uint32_t r = spawn(rdram, ctx, kMissileKind, kProcessRecordSize);
  if (r == 0) {
    set_v0(ctx, 0);
    return;
  }
  copy_vec3(rdram, r + ms::kPosition, position);
  wr8(rdram, r + ms::kZone, static_cast<uint8_t>(zone));
  const float s = bits_float(speed);
  wrf(rdram, r + ms::kSpeed, shots != 0 ? s / rdf(rdram, kMissileArmedSpeedDivisor) : s);
  wr8(rdram, r + ms::kSmall, static_cast<uint8_t>(small));
  wr8(rdram, r + ms::kStrength, static_cast<uint8_t>(strength));
  wr16(rdram, r + ms::kHeading, static_cast<uint16_t>(heading));
  // A spawn without an owner record makes a missile without an owner.
  wr8(rdram, r + ms::kOwner, owner == 0 ? pr::kNone : rd8(rdram, owner + pr::kSeat));
  wr16(rdram, r + ms::kLife, static_cast<uint16_t>(shots != 0 ? ms::kArmedLife : ms::kFlightLife));
  wr8(rdram, r + ms::kFlags, shots != 0 ? ms::kFlying | ms::kArmed : ms::kFlying);
  wr16(rdram, r + ms::kRoll, 0);
  wr16(rdram, r + ms::kPitch, static_cast<uint16_t>(ms::kLevel));
  wr32(rdram, r + ms::kPassThrough, pass_through);
  wr8(rdram, r + ms::kShots, static_cast<uint8_t>(shots));
  // The offsets are taken from the record's position and heading, so those fields must already be
  // filled in.
  if (steered != 0) {
    // The owner's camera points, relative to the missile in its launch axes.
    copy_words(rdram, m1, kMissileSpawnTemplate, kMatrixBytes);
    copy_words(rdram, m2, kMissileSpawnTemplate, kMatrixBytes);
    wr8(rdram, r + ms::kFlags, static_cast<uint8_t>(flags(rdram, r) | ms::kSteered));
    call(rdram, ctx, kRotateMatrixZ, {m1, m2, (0xFFFFu - 3u * rd16(rdram, r + ms::kRoll)) & 0xFFFF});
    call(rdram, ctx, kRotateMatrixY, {m2, m1, rd16(rdram, r + ms::kHeading)});
    // The transpose of a rotation is its inverse, so m2 turns world offsets into the missile's own
    // axes.
    call(rdram, ctx, kTransposeMatrix3, {m1, m2});
    const auto relative = [&](uint32_t point, uint32_t out) {
      // With the missile at (100, 200, 50) and the eye at (100, 170, 60), the offset before the
      // rotation is (0, -30, 10).
      for (uint32_t k = 0; k < 12; k += 4) wrf(rdram, offset + k, rdf(rdram, point + k) - rdf(rdram, r + ms::kPosition + k));
      call(rdram, ctx, kTransformDirection, {m2, offset, out});
    };
    relative(eye, r + ms::kCameraEye);
    relative(target, r + ms::kCameraTarget);
  }
  set_v0(ctx, r);
}

// One frame of the missile: count down its life, read the pad, steer, step, cast the step against
// the grid, then move, stop or end, and last fire a shot. Writing 1 to the verdict marks the end.
// The word is read back at the bottom even when nothing here wrote it, so the caller has to set it
// beforehand.
void func_800DB850(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  Frame frame(rdram, ctx, 0xD8);
  const uint32_t before = frame(0x28), next = frame(0x34), contact = frame(0x40), data = frame(0x64);
  const uint32_t reply = frame(0x88), aim = frame(0xA4);
  const uint32_t owner = owner_record(rdram, r);
  const uint32_t zone = rd8(rdram, r + ms::kZone);
  // The flags are read afresh on each call, so a let_go earlier in the frame already counts for
  // the shot test further down.
  const auto steered = [&] { return owner != 0 && (flags(rdram, r) & ms::kSteered) != 0; };
  const auto read_pad = [&] { return call(rdram, ctx, kReadControllerMerged, {rd8(rdram, owner + pr::kSeat)}); };
  const auto released = [&](uint32_t pad) {
    return (rd32(rdram, owner + pr::kControls + 4) & rd32(rdram, pad + kPadReleased)) != 0;
  };

  // Life counts updates and is compared as a signed 16-bit number: a stored 3 goes to 2, 1, 0 and
  // ends in the third update. Stopped missiles count down here too.
  const int16_t life = static_cast<int16_t>(rd16(rdram, r + ms::kLife) - 1);
  wr16(rdram, r + ms::kLife, static_cast<uint16_t>(life));
  if (life <= 0) {
    wr32(rdram, verdict, 1);
  } else if ((flags(rdram, r) & ms::kFlying) == 0) {
    // Stopped: still listening for the let-go button.
    if (steered() && released(read_pad())) let_go(rdram, ctx, r, owner);
  } else {
    // Stays 0 unless the missile is steered, so any later use of the pad has to test steered()
    // first.
    uint32_t pad = 0;
    if (steered()) {
      pad = read_pad();
      if (released(pad)) {
        let_go(rdram, ctx, r, owner);
      } else {
        // Steering comes before the step, so the new heading and pitch already apply to this
        // frame's movement.
        steer(rdram, r, pad);
      }
    }

    // The step along the heading and pitch, kept between the lowest and highest heights.
    const float s = frame_time_scale(rdram), v = rdf(rdram, r + ms::kSpeed);
    const float x = rdf(rdram, r + ms::kPosition), y = rdf(rdram, r + ms::kPosition + 4);
    const float height = rdf(rdram, r + ms::kPosition + 8);
    const Direction d = direction(rdram, ctx, r);
    // Speed is scaled by the frame time: with v = 60, s = 0.5, a level pitch (sine 1) and a
    // heading cosine of 1, y grows by 30. The height clamp below leaves x and y as they are.
    const float nx = ((d.sin_heading * v) * d.sin_pitch) * s + x;
    float nh = (v * d.cos_pitch) * s + height;
    const float ny = ((d.cos_heading * v) * d.sin_pitch_again) * s + y;
    if (nh > rdf(rdram, kMissileHighest)) {
      nh = rdf(rdram, kMissileHighest);
    } else if (nh < rdf(rdram, kMissileLowest)) {
      nh = rdf(rdram, kMissileLowest);
    }

    // The start of the step serves as the place of the trail and impact effects and as the start
    // of the cast.
    copy_vec3(rdram, before, r + ms::kPosition);
    call(rdram, ctx, kSpawnEffect, {before, 0, zone, small_pick(rdram, r, kMissileTrailScale, kMissileTrailScale + 4)},
         {kMissileTrailEffect, 0});

    put_vec3(rdram, next, nx, ny, nh);
    wr16(rdram, collision::grid::kVerticalTestSwitch, 1);
    const uint32_t met = call(rdram, ctx, collision::kGridSegmentCast, {before, next, kMissileCastMask, zone},
                              {0, rd32(rdram, r + ms::kPassThrough), contact});
    bool fly_on = true, impact = true;
    const uint32_t object = rd32(rdram, contact + gc::kOwner);
    // A contact without an object keeps both defaults: the missile stops with sound and effect,
    // and no message is sent.
    if ((met & 0xFFFF) != 0) {
      fly_on = false;
      if (object != 0) {
        write_hit_data(rdram, data,
                       {contact + gc::kPoint, rd16(rdram, r + ms::kHeading), rd8(rdram, r + ms::kStrength),
                        owner, flags(rdram, r) & ms::kSteered});
        const uint32_t result = send_hit(rdram, ctx, object, r, data, reply, kMissileReplyTemplate);
        // The object's answer decides: kStopSilently stops without sound or effect, kStop and
        // kDeflect stop with them, and any other answer lets the missile fly on through the
        // object.
        impact = result != hit_reply::kStopSilently;
        fly_on = result != hit_reply::kStopSilently && result != hit_reply::kStop && result != hit_reply::kDeflect;
      }
    }
    if (!fly_on) {
      // An armed missile that holds at the object stays where it is and meets it again.
      const bool armed = (flags(rdram, r) & ms::kArmed) != 0;
      // The null test must come before holds_at. A held missile keeps its flying flag and its
      // remaining life, and since its position is not advanced, the next step casts from the same
      // place and can hit the object again.
      if (!armed || object == 0 || !holds_at(rdram, object)) {
        // Stopping does not end the missile yet: its remaining life is replaced by kStoppedLife,
        // and the verdict follows when that has run out.
        wr16(rdram, r + ms::kLife, static_cast<uint16_t>(ms::kStoppedLife));
        wr8(rdram, r + ms::kFlags, static_cast<uint8_t>(flags(rdram, r) & ~ms::kFlying));
      }
      if (impact) {
        // The sound uses the full-size scale even for a small missile; only the effect picks the
        // small one.
        const uint32_t loud = rd32(rdram, kMissileStopScale);
        call(rdram, ctx, kPlaySoundAt, {kMissileImpactCue, float_bits(x), float_bits(y), loud}, {zone});
        call(rdram, ctx, kSpawnEffect, {before, 0, zone, small_pick(rdram, r, kMissileStopScale, kMissileStopScaleSmall)},
             {kMissileImpactEffect, 0});
      }
    } else {
      // The point's x and y travel in f12 and f14, so the first two integer arguments of the call
      // are just zero fillers.
      quorl::set_fpr_f32(ctx, 12, nx);
      quorl::set_fpr_f32(ctx, 14, ny);
      // Leaving the zone or reaching height 0 ends the missile at once, without the stopped phase.
      // The negated comparison makes a height of exactly 0 count as out.
      if (call(rdram, ctx, scene::kPointInZoneBounds, {0, 0, zone}) == 0 || !(nh > 0.0f)) {
        const uint32_t loud = rd32(rdram, kMissileOutScale);
        call(rdram, ctx, kPlaySoundAt, {kMissileImpactCue, float_bits(x), float_bits(y), loud}, {zone});
        call(rdram, ctx, kSpawnEffect, {before, 0, zone, small_pick(rdram, r, kMissileOutScale, kMissileOutScaleSmall)},
             {kMissileImpactEffect, 0});
        wr32(rdram, verdict, 1);
      } else {
        // The record's position changes only here, after the cast and the bounds test have both
        // let the step through.
        copy_vec3(rdram, r + ms::kPosition, next);
      }
    }

    // One instant shot a frame while the fire button is pressed and shots are left.
    const uint32_t shots = rd8(rdram, r + ms::kShots);
    // steered() has to come first, because pad is 0 otherwise. The shot starts from the position
    // as this frame left it.
    if (steered() && (rd32(rdram, owner + pr::kControls) & rd32(rdram, pad + kPadPressed)) != 0 && shots != 0) {
      const Direction a = direction(rdram, ctx, r);
      // The aim is the bare flight direction, without speed or frame time.
      put_vec3(rdram, aim, a.sin_heading * a.sin_pitch, a.cos_heading * a.sin_pitch_again, a.cos_pitch);
      // A shot carries half the missile's strength, rounded down: 25 gives 12, and 1 gives 0. The
      // owner is passed as its stored index, not as a record address.
      call(rdram, ctx, kFireInstantShot, {r + ms::kPosition, zone, aim, rd16(rdram, r + ms::kHeading)},
           {rd8(rdram, r + ms::kOwner), kMissileShotEffect, static_cast<uint32_t>(rd8(rdram, r + ms::kStrength)) >> 1, 0,
            kMissileShotParameter, kMissileShotBudget});
      call(rdram, ctx, kPlaySoundAt,
           {kMissileShotCue, rd32(rdram, r + ms::kPosition), rd32(rdram, r + ms::kPosition + 4), kOne}, {zone});
      // The test for shots left keeps this byte from wrapping from 0 to 255.
      wr8(rdram, r + ms::kShots, static_cast<uint8_t>(shots - 1));
    }
  }
  // Covers both ends, run-out life and leaving the zone.
  if (rd32(rdram, verdict) == 1 && owner != 0) camera_back(rdram, ctx, r, owner);
}

// Draws only a flying missile that at least one view can see. As in write_transform, the three
// rotations alternate between two matrices, here from m1 to m0.
void projectile11Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0xB0);
  const uint32_t m0 = frame(0x20), m1 = frame(0x68);
  copy_words(rdram, m0, kMissileDrawTemplate, kTemplateBytes);
  if ((flags(rdram, r) & ms::kFlying) == 0) return;
  const uint32_t zone = rd8(rdram, r + ms::kZone);
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, r + ms::kPosition));
  quorl::set_fpr_f32(ctx, 14, rdf(rdram, r + ms::kPosition + 4));
  const uint32_t mask = call(rdram, ctx, scene::kVisibleViewMask, {0, 0, kRadius, zone}) & 0xFF;
  if (mask == 0) return;
  call(rdram, ctx, kSetIdentityMatrix, {m1});
  call(rdram, ctx, kSetMatrixTranslation, {m1, r + ms::kPosition});
  // The model banks by 6 x roll, twice the bank of write_transform, so the missile leans further
  // than the transform handed out: a roll of 200 gives 65535 - 1200 = 64335.
  call(rdram, ctx, kRotateMatrixZ, {m1, m0, (0xFFFFu - 6u * rd16(rdram, r + ms::kRoll)) & 0xFFFF});
  call(rdram, ctx, kRotateMatrixX, {m0, m1, (rd16(rdram, r + ms::kPitch) - ms::kLevel) & 0xFFFF});
  call(rdram, ctx, kRotateMatrixY, {m1, m0, rd16(rdram, r + ms::kHeading)});
  if ((flags(rdram, r) & ms::kArmed) != 0) {
    const uint32_t s = rd32(rdram, kMissileArmedScale);
    call(rdram, ctx, kScaleMatrix, {m0, s, s, s});
  }
  // The two scales multiply: a missile that is both armed and small gets both.
  if (rd8(rdram, r + ms::kSmall) != 0) {
    const uint32_t s = rd32(rdram, kMissileSmallScale);
    call(rdram, ctx, kScaleMatrix, {m0, s, s, s});
  }
  const uint32_t lights = call(rdram, ctx, scene::kApplySceneLights, {zone, r + ms::kPosition});
  const uint32_t model = rd32(rdram, scene::kModelTable + 4 * static_cast<uint32_t>(kMissileModel));
  // The mask from the visibility test goes along, which limits the model to the views that passed
  // it.
  call(rdram, ctx, scene::kQueueModelForViews, {model, lights, m0, 0}, {0, 0, mask});
}

// Differs from the message handler in two ways: the output address is the fourth argument, and the
// scale for small missiles comes from game data instead of the fixed 0.25.
void projectile11Transform(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), t = arg(ctx, 3);
  Frame frame(rdram, ctx, 0x68);
  write_transform(rdram, ctx, r, t, rd32(rdram, kMissileTransformSmall), frame(0x18));
}

void projectile11Message(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), code = arg(ctx, 2), t = stack_arg(rdram, ctx, 0);
  // Any other message code is ignored, and the record at t is left untouched.
  if (code != kTransformMessage) return;
  Frame frame(rdram, ctx, 0x68);
  write_transform(rdram, ctx, r, t, kQuarter, frame(0x18));
}

}  // namespace game::weapons
