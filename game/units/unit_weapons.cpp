// Firing one weapon of a unit: the muzzle point in the world, the parameter record of the
// projectile, effect or object each weapon id launches (built in this function's console stack
// frame), its sound, the recoil on the jolt springs, the colour sequence and the weapon-specific
// states (held steerable shells, the boost window, repair, cloak and decoy, area blast, teleport).
// Ammunition and reload times are the slot logic's (weapon_slots.cpp).
#include "game/collision/contract.h"
#include "game/frontend/contract.h"
#include "game/gameplay/clock.h"
#include "game/objects/contract.h"
#include "game/units/unit_weapons.h"
#include "game/units/units.h"
#include "game/weapons/contract.h"

namespace game::units {

using namespace unit_calls;
namespace ur = unit_record;
namespace ut = unit_type;
namespace pr = player_record;
namespace wd = weapon_data;
using quorl::r_a0;
using quorl::r_a1;
using quorl::r_a2;
using quorl::r_a3;

namespace {

constexpr uint32_t kSetIdentityMatrix = 0x8009EEE0, kSetMatrixYawAndTranslation = 0x8009EFD4;
constexpr uint32_t kTransformPoint = 0x8009F288, kMultiplyMatrices = 0x8009F4B4, kScaleMatrix = 0x8009F824;
constexpr uint32_t kMatrixBytes = 64;
// 16-bit angles with 65536 to a turn: 5462 is about 30 degrees, and 2729 and 2730 are about 15.
constexpr uint32_t kPitchBase = 2729, kHeldSpreadBase = 2730, kSideShellTurn = 5462;
constexpr uint32_t kBoostFrames = 105, kCloakFrames = 450, kDecoyFrames = 1800;

// The layout of func_8008C5D8's frame: the outgoing words, then the records it hands on.
constexpr uint32_t kFireFrame = 0xA0;
// Offsets into the frame, chosen so the records do not overlap: kPos takes 12 bytes up to kAngle,
// and each pair takes 8. The space below kPos is for outgoing argument words, so a call with more
// stack arguments must still end before 0x40.
constexpr uint32_t kPos = 0x40, kAngle = 0x4C, kVel = 0x50, kDrift = 0x58, kDrift2 = 0x60, kOffset = 0x68;
constexpr uint32_t kPos2 = 0x78, kDir = 0x88;

float sin16(uint8_t* rdram, quorl_context* ctx, uint32_t a) { return call_angle(rdram, ctx, kSinAngle16, a); }
float cos16(uint8_t* rdram, quorl_context* ctx, uint32_t a) { return call_angle(rdram, ctx, kCosAngle16, a); }

uint32_t layer(const uint8_t* rdram, uint32_t unit) { return rd8(rdram, unit + ur::kZone); }
uint32_t owner_index(const uint8_t* rdram, uint32_t unit) { return rd8(rdram, unit + ur::kOwnerIndex); }
uint32_t process_of(const uint8_t* rdram, uint32_t unit) { return rd32(rdram, unit + ur::kProcess); }
uint32_t human_bit(const uint8_t* rdram, uint32_t unit) { return pad_driven(rdram, unit) ? 1 : 0; }
uint32_t now(const uint8_t* rdram) { return rd32(rdram, kFrameCounter); }

// The damage byte: the owner's damage factor times k, truncated, its low 8 bits.
uint32_t damage(const uint8_t* rdram, uint32_t unit, float k) {
  // A factor of 1.5 with k 100 gives 150. Only products below 256 arrive whole: 300 would arrive
  // as 44.
  return static_cast<uint32_t>(quorl::trunc_w_s(rdf(rdram, owner_of(rdram, unit) + pr::kFactors) * k)) & 0xFF;
}

// Stores the low 16 bits, so callers that subtract must make sure the count is large enough first.
void set_ammo(uint8_t* rdram, uint32_t unit, uint32_t id, uint32_t n) {
  wr16(rdram, ammo_at(unit, id), static_cast<uint16_t>(n));
}

void cue(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t sound) {
  call(rdram, ctx, kPlayUnitCue, {unit, sound});
}

void sequence(uint8_t* rdram, uint32_t unit, uint32_t channel, uint32_t entry) {
  // Stamps the channel with the current frame and replaces whatever sequence was running in it;
  // there is no queue.
  wr32(rdram, unit + ur::kSequenceStarts + 4 * channel, now(rdram));
  wr32(rdram, unit + ur::kSequenceEntries + 4 * channel, entry);
}
// The colour sequence of a channel, unless the type has no model for it.
void sequence_unless_none(uint8_t* rdram, uint32_t unit, uint32_t channel, uint32_t entry) {
  if (rds32(rdram, unit_type_record(rdram, unit) + ut::kSequenceModels + 4 * channel) == ut::kNoModel) return;
  sequence(rdram, unit, channel, entry);
}

void recoil(uint8_t* rdram, quorl_context* ctx, uint32_t unit, float s) {
  // Half a turn from the turret, so the push is opposite to the shot: turret 0 pushes towards
  // 0x8000. The heading is left out, so the angle is relative to the hull.
  push_springs(rdram, ctx, unit, (rd16(rdram, unit + ur::kTurret) - 0x8000u) & 0xFFFF, s);
}

void write_vec3(uint8_t* rdram, uint32_t at, float x, float y, float h) {
  wrf(rdram, at, x);
  wrf(rdram, at + 4, y);
  wrf(rdram, at + 8, h);
}
void write_pair(uint8_t* rdram, uint32_t at, float x, float y) {
  wrf(rdram, at, x);
  wrf(rdram, at + 4, y);
}

// Everything one shot works with: the unit, its type, the frame and the muzzle just computed.
struct Shot {
  uint8_t* rdram;
  quorl_context* ctx;
  // Held by reference, because the records handed to the spawn functions live in this console
  // frame. A Shot is usable only while func_8008C5D8 runs.
  const Frame& f;
  uint32_t unit, type;
  // 3 asks for the volley form where a weapon has one. 1 and 2 matter only to weapon 1 of types 8
  // and 10.
  uint32_t mode;

  float K(uint32_t a) const { return rdf(rdram, a); }
  float x() const { return rdf(rdram, unit + ur::kPosition); }
  float y() const { return rdf(rdram, unit + ur::kPosition + 4); }
  float height() const { return rdf(rdram, unit + ur::kPosition + 8); }
  uint32_t heading() const { return rd16(rdram, unit + ur::kHeading); }
  // Reads what muzzle() left in the frame, so muzzle() has to run before anything that uses the
  // shot angle.
  uint32_t angle() const { return rd16(rdram, f(kAngle)); }
  uint32_t pitch() const { return rd16(rdram, unit + ur::kBody + collision::motion_body::kPitch); }
  float box(uint32_t offset) const { return static_cast<float>(rds16(rdram, type + offset)); }

  void muzzle(uint32_t offset, uint32_t turn = 0, uint32_t out = kPos) const {
    // The frame's angle slot goes as the fifth argument and is written on every call, even when
    // the point goes to another record. turn changes only that angle, not the point.
    call(rdram, ctx, kComputeMuzzlePoint, {unit, offset, turn, f(out)}, {f(kAngle)});
  }
  // The velocity of the shot angle at this speed into the frame's velocity pair.
  void velocity(float speed) const {
    // Sine goes to x and cosine to y: angle 0 gives (0, speed) and 0x4000 gives (speed, 0).
    const float s = sin16(rdram, ctx, angle());
    const float c = cos16(rdram, ctx, angle());
    write_pair(rdram, f(kVel), speed * s, speed * c);
  }
  float vx() const { return rdf(rdram, f(kVel)); }
  float vy() const { return rdf(rdram, f(kVel) + 4); }
  void direction(float scale) const {
    const float s = sin16(rdram, ctx, angle());
    const float c = cos16(rdram, ctx, angle());
    // The height part is 0, so the direction is level whatever the unit's pitch.
    write_vec3(rdram, f(kDir), s * scale, c * scale, 0.0f);
  }
  void bullet(uint32_t from, uint32_t drift, uint32_t strength, float size, uint32_t kind, float speed) const {
    // The velocity is always taken from the kVel pair, so a caller firing several bullets rewrites
    // that pair between calls and passes only the start point and drift by offset.
    call(rdram, ctx, weapons::kSpawnProjectile37, {f(from), layer(rdram, unit), f(kVel), f(drift)},
         {angle(), strength, float_bits(size), kind, process_of(rdram, unit), 1, owner_of(rdram, unit),
          float_bits(speed)});
  }
  uint32_t shell(uint32_t turn) const {
    // The launch pitch is 2729 less the body's pitch, while steer() uses its complement. For a
    // body pitch of 100 that is 2629 at launch and 0xFF9B when steered, a difference of 2730.
    return call(rdram, ctx, objects::kSpawnProjectile35,
                {f(kPos), layer(rdram, unit), (angle() + turn) & 0xFFFF, (kPitchBase - pitch()) & 0xFFFF},
                {unit + ur::kBody, rd32(rdram, unit + ur::kSpeed), process_of(rdram, unit),
                 unit_flags(rdram, unit) & ur::kPadDriven, owner_index(rdram, unit)});
  }
  void steer(uint32_t shell, uint32_t turn) const {
    call(rdram, ctx, objects::kSetUpProjectile35, {shell, f(kPos), (angle() + turn) & 0xFFFF, ~pitch() & 0xFFFF},
         {unit + ur::kBody, rd32(rdram, unit + ur::kSpeed)});
  }
  void instant(uint32_t strength, uint32_t budget) const {
    // Uses the point, direction and angle in the frame, so muzzle() and direction() must both have
    // run.
    call(rdram, ctx, weapons::kFireInstantShot, {f(kPos), layer(rdram, unit), f(kDir), angle()},
         {owner_index(rdram, unit), wd::kInstantShotRecord, strength, process_of(rdram, unit),
          human_bit(rdram, unit), budget});
  }
  // The kind-40 row of mode 3 behind the unit, spaced by k.
  void row_behind(float k) const {
    // Built from the hull's heading, not the turret. The first pair points k backwards and the
    // second k sideways, at right angles to it: heading 0 gives (0, -k) and (-k, 0).
    const float s = sin16(rdram, ctx, heading());
    const float c = cos16(rdram, ctx, heading());
    write_vec3(rdram, f(kPos), x(), y(), 0.0f);
    write_pair(rdram, f(kVel), -k * s, -k * c);
    write_pair(rdram, f(kDrift), -k * c, k * s);
    call(rdram, ctx, objects::kSpawnProjectile40, {f(kPos), f(kVel), f(kDrift), owner_index(rdram, unit)},
         {heading(), layer(rdram, unit), 0});
  }
  bool continuous() const { return (unit_flags(rdram, unit) & ur::kContinuousFire) != 0; }
  void set_continuous_in_mode3() const {
    // The flag lives on the unit, so later shots in mode 0 still count as continuous until
    // something clears it; nothing here does.
    if (mode == 3) wr32(rdram, unit + ur::kFlags, unit_flags(rdram, unit) | ur::kContinuousFire);
  }
};

uint32_t float_word(float v) { return float_bits(v); }

// Weapon 1 of the default types: a cannon shell from the main muzzle, or from either barrel.
void fire_cannon(const Shot& s) {
  uint8_t* rdram = s.rdram;
  uint32_t offset = s.type + ut::kMuzzle;
  if ((rd32(rdram, s.type + ut::kTypeFlags) & ut::kTwinBarrels) != 0) {
    const uint32_t flags = unit_flags(rdram, s.unit);
    const float ox = rdf(rdram, offset);
    // Twin barrels share one stored muzzle whose x is mirrored on every other shot: 20, -20, 20.
    // The mirrored copy goes into the frame because the type record is shared and must not change,
    // and flipping kBarrelSide picks the other barrel next time.
    write_vec3(rdram, s.f(kOffset), (flags & ur::kBarrelSide) != 0 ? -ox : ox, rdf(rdram, offset + 4),
               rdf(rdram, offset + 8));
    wr32(rdram, s.unit + ur::kFlags, flags ^ ur::kBarrelSide);
    offset = s.f(kOffset);
  }
  s.muzzle(offset);
  const float speed = rdf(rdram, s.type + ut::kShotSpeed);
  s.velocity(speed);
  const int32_t sound = rds32(rdram, s.type + ut::kShotCue);
  if (sound != -1) cue(rdram, s.ctx, s.unit, static_cast<uint32_t>(sound));
  // No drift, so the shell flies straight; the slots must be cleared because the bullet reads
  // them.
  write_pair(rdram, s.f(kDrift), 0.0f, 0.0f);
  const float base = static_cast<float>(rds32(rdram, s.type + ut::kShotDamage));
  s.bullet(kPos, kDrift, damage(rdram, s.unit, base), rdf(rdram, s.type + ut::kShotSize),
           rd32(rdram, s.type + ut::kShotKind), speed);
  // Recoil grows with the type's base damage and a random share. The owner's damage factor does
  // not enter into it.
  float strength = base * s.K(wd::kCannonRecoilFactor) / s.K(wd::kCannonRecoilDivisor);
  const float r = rand_float(rdram, s.ctx, s.K(wd::kCannonRecoilRandom));
  strength = strength * (s.K(wd::kCannonRecoilBase) + r);
  recoil(rdram, s.ctx, s.unit, strength);
  sequence_unless_none(rdram, s.unit, 0, wd::kFireSequence);
}

// A steerable shell: a new one after the spawn interval, else the held one is steered while the
// hold interval lasts. Gives the shell steered or spawned, 0 for none.
void fire_shell(const Shot& s, uint32_t side) {
  uint8_t* rdram = s.rdram;
  // Counts from the last spawn or the last steering, since both renew the stamp.
  const int32_t n = static_cast<int32_t>(now(rdram) - rd32(rdram, s.unit + ur::kLastShell));
  s.muzzle(s.type + ut::kMuzzle, side);
  const float scale = rdf(rdram, kFrameTimeScale);
  // The interval is stretched by the frame time scale, and n has to exceed it, not just reach it.
  if (scale * s.K(wd::kShellInterval) < static_cast<float>(n)) {
    wr32(rdram, s.unit + ur::kHeldShells, s.shell(0));
    wr32(rdram, s.unit + ur::kLastShell, now(rdram));
    return;
  }
  const uint32_t held = rd32(rdram, s.unit + ur::kHeldShells);
  if (held != 0 && static_cast<float>(n) <= scale * s.K(wd::kShellHold)) {
    // Renewing the stamp on each steered frame keeps n small. While the trigger stays down the
    // same shell is therefore steered and no new one spawns; a new one needs a pause longer than
    // the spawn interval.
    wr32(rdram, s.unit + ur::kLastShell, now(rdram));
    s.steer(held, 0);
  }
}

// Weapon 1 of type 10: two curving bullets with the drifts of the spread pattern (modes 0, 1, 2;
// any other mode hands on what the drift slots hold).
void fire_curving(const Shot& s) {
  uint8_t* rdram = s.rdram;
  const uint32_t main = s.type + ut::kMuzzle;
  // Mirrors the muzzle's x for the second barrel. Both muzzles are computed with no extra turn, so
  // they share one shot angle and one velocity.
  write_vec3(rdram, s.f(kOffset), -rdf(rdram, main), rdf(rdram, main + 4), rdf(rdram, main + 8));
  s.muzzle(s.f(kOffset), 0, kPos2);
  s.muzzle(main);
  const float speed = rdf(rdram, s.type + ut::kShotSpeed);
  s.velocity(speed);
  // Every drift below is made from the velocity (vx, vy) and its perpendicular (vy, -vx), each
  // divided by a constant, so the curve scales with the shot's speed.
  const float vx = s.vx(), vy = s.vy();
  const auto k = [&](uint32_t nn) { return s.K(wd::kCurve + nn); };
  switch (s.mode) {
    // Mode 0 gives the two bullets opposite sideways drifts. With positive divisors, modes 1 and 2
    // send both to the same side, opposite sides for the two modes, and also take away some
    // forward speed.
    case 0: write_pair(rdram, s.f(kDrift), vy / k(0x20), -vx / k(0x20)); break;
    case 1: write_pair(rdram, s.f(kDrift), vy / k(0x24) - vx / k(0x28), -vx / k(0x24) - vy / k(0x28)); break;
    case 2: write_pair(rdram, s.f(kDrift), -vy / k(0x2C) - vx / k(0x30), vx / k(0x2C) - vy / k(0x30)); break;
    default: break;
  }
  const float base = static_cast<float>(rds32(rdram, s.type + ut::kShotDamage));
  const float size = rdf(rdram, s.type + ut::kShotSize);
  const uint32_t kind = rd32(rdram, s.type + ut::kShotKind);
  // The mirrored barrel fires first with kDrift. The second bullet has its own drift slots and its
  // own divisors, so the two paths need not match.
  s.bullet(kPos2, kDrift, damage(rdram, s.unit, base), size, kind, speed);
  switch (s.mode) {
    case 0: write_pair(rdram, s.f(kDrift2), -vy / k(0x38), vx / k(0x38)); break;
    case 1: write_pair(rdram, s.f(kDrift2), vy / k(0x3C) - vx / k(0x40), -vx / k(0x3C) - vy / k(0x40)); break;
    case 2: write_pair(rdram, s.f(kDrift2), -vy / k(0x48) - vx / k(0x44), vx / k(0x48) - vy / k(0x44)); break;
    default: break;
  }
  cue(rdram, s.ctx, s.unit, 8);
  s.bullet(kPos, kDrift2, damage(rdram, s.unit, base), size, kind, speed);
  sequence_unless_none(rdram, s.unit, 0, wd::kFireSequence);
}

void fire_weapon1(const Shot& s) {
  uint8_t* rdram = s.rdram;
  switch (rd32(rdram, s.unit + ur::kType)) {
    case 8:
      // Bit 0 is tested first: mode 1 turns the shot by 0x4000 and mode 2 by 0xC000, a quarter
      // turn to either side. Mode 3 has both bits and counts as the first.
      fire_shell(s, (s.mode & 1) != 0 ? 0x4000 : (s.mode & 2) != 0 ? 0xC000 : 0);
      return;
    case 9:
      s.muzzle(s.type + ut::kMuzzle);
      cue(rdram, s.ctx, s.unit, 18);
      s.direction(1.0f);
      // Type 9 hits at once instead of launching a shell, so direction() replaces velocity() and
      // the strength still goes through the owner's factor.
      s.instant(damage(rdram, s.unit, static_cast<float>(rds32(rdram, s.type + ut::kShotDamage))), 7);
      sequence_unless_none(rdram, s.unit, 0, wd::kFlashSequence);
      return;
    case 10:
      fire_curving(s);
      return;
    default:
      fire_cannon(s);
  }
}

void fire_burst(const Shot& s) {
  uint8_t* rdram = s.rdram;
  quorl_context* ctx = s.ctx;
  s.muzzle(s.type + ut::kMuzzle2);
  const float speed = s.K(wd::kBurstSpeed);
  const uint32_t strength = damage(rdram, s.unit, s.K(wd::kBurstDamage));
  // Set before continuous() is asked, so the first volley shot already takes the single spreading
  // form.
  s.set_continuous_in_mode3();
  s.velocity(speed);
  const float vx = s.vx(), vy = s.vy();
  if (s.continuous()) {
    // Taking the centre off the random value makes the spread signed, so shots fall to both sides
    // of the aim.
    const float spread = rand_float(rdram, ctx, s.K(wd::kSpreadRandom)) - s.K(wd::kSpreadCentre);
    const float turn = s.K(wd::kSpreadTurn), drift = s.K(wd::kSpreadDrift);
    // The start velocity is turned one way and the drift pulls the other way, in proportion to the
    // same spread, so a bullet that leaves off the aim bends back.
    write_pair(rdram, s.f(kVel), vx + vy * spread / turn, vy - vx * spread / turn);
    write_pair(rdram, s.f(kDrift), -vy * spread / drift, vx * spread / drift);
    s.bullet(kPos, kDrift, strength, s.K(wd::kSpreadSize), 2, speed);
    // Sounds for about one shot in three, as this form fires every frame.
    if (static_cast<int32_t>(call(rdram, ctx, kRandInt)) % 3 == 0) cue(rdram, ctx, s.unit, 20);
  } else {
    const float size = s.K(wd::kBurstSize), turn = s.K(wd::kBurstTurn), drift = s.K(wd::kBurstDrift);
    write_pair(rdram, s.f(kDrift), 0.0f, 0.0f);
    s.bullet(kPos, kDrift, strength, size, 2, speed);
    // The second bullet is turned aside and drifts back towards the first, which flies straight.
    const float v2x = vx + vy / turn, v2y = vy - vx / turn;
    write_pair(rdram, s.f(kVel), v2x, v2y);
    write_pair(rdram, s.f(kDrift), -vy / drift, vx / drift);
    s.bullet(kPos, kDrift, strength, size, 2, speed);
    const float turn3 = s.K(wd::kBurstTurn3);
    // Turned back from the second bullet's velocity, not from the original. With v (0, 10), turn
    // 10 and turn3 5, the second leaves at (1, 10) and the third at (-1, 10). Changing one divisor
    // alone makes the fan lopsided.
    write_pair(rdram, s.f(kVel), v2x - vy / turn3, v2y - -vx / turn3);
    write_pair(rdram, s.f(kDrift), vy / drift, -vx / drift);
    s.bullet(kPos, kDrift, strength, size, 2, speed);
    cue(rdram, ctx, s.unit, 20);
  }
  const float r = rand_float(rdram, ctx, s.K(wd::kBurstRecoilRandom));
  recoil(rdram, ctx, s.unit, (s.K(wd::kBurstRecoilBase) + r) * s.K(wd::kBurstRecoil));
}

void fire_missile(const Shot& s) {
  uint8_t* rdram = s.rdram;
  quorl_context* ctx = s.ctx;
  s.muzzle(s.type + ut::kMuzzle2);
  const uint32_t owner = owner_of(rdram, s.unit);
  const float size = rdf(rdram, s.unit + ur::kSizeScale);
  // Speed follows the unit's size scale. In mode 3 the low byte of the remaining ammunition goes
  // along, so it has to be read before the count is set to 1 below.
  const uint32_t missile = call(
      rdram, ctx, weapons::kSpawnProjectile11,
      {s.f(kPos), layer(rdram, s.unit), float_word(s.K(wd::kMissileSpeed) * size), s.angle()},
      {owner, damage(rdram, s.unit, s.K(wd::kMissileDamage)), human_bit(rdram, s.unit), owner + pr::kEye,
       owner + pr::kLookAt, process_of(rdram, s.unit), s.mode == 3 ? ammo(rdram, s.unit, 4) & 0xFFu : 0u,
       size < s.K(wd::kMissileSmall) ? 1u : 0u});
  if (s.mode == 3) set_ammo(rdram, s.unit, 4, 1);
  // Without a missile there is nothing to sound or to lend the camera to.
  if (missile == 0) return;
  cue(rdram, ctx, s.unit, 20);
  // The camera moves to the missile only if it was following this unit, so a view already lent
  // elsewhere is left alone.
  if (rd32(rdram, owner + pr::kCameraTarget) != process_of(rdram, s.unit)) return;
  call(rdram, ctx, kLendPlayerCamera, {owner, missile});
  call(rdram, ctx, kSetCameraOffsets, {owner + pr::kCamera, wd::kMissileCameraOffsets});
  call(rdram, ctx, kRestartCameraBlend, {owner + pr::kCamera, missile + 0x28});
}

void fire_held_shells(const Shot& s) {
  uint8_t* rdram = s.rdram;
  const uint32_t u = s.unit;
  const int32_t n = static_cast<int32_t>(now(rdram) - rd32(rdram, u + ur::kLastShell));
  s.muzzle(s.type + ut::kMuzzle);
  const float scale = rdf(rdram, kFrameTimeScale);
  if (scale * s.K(wd::kHeldInterval) < static_cast<float>(n)) {
    wr32(rdram, u + ur::kHeldShells, s.shell(0));
    if (s.mode == 3) {
      // The side shells leave 30 degrees to either side; 0x10000 less the turn is the same angle
      // negated. They cost two rounds here, beside what the slot logic takes.
      wr32(rdram, u + ur::kHeldShells + 4, s.shell(kSideShellTurn));
      wr32(rdram, u + ur::kHeldShells + 8, s.shell(0x10000 - kSideShellTurn));
      set_ammo(rdram, u, 12, ammo(rdram, u, 12) - 2u);
    } else {
      // A plain shot clears both side words, or the steering below would still guide shells of an
      // earlier volley.
      wr32(rdram, u + ur::kHeldShells + 4, 0);
      wr32(rdram, u + ur::kHeldShells + 8, 0);
    }
    wr32(rdram, u + ur::kLastShell, now(rdram));
    return;
  }
  const uint32_t held = rd32(rdram, u + ur::kHeldShells);
  if (held != 0 && static_cast<float>(n) <= scale * s.K(wd::kHeldHold)) {
    // As in fire_shell, steering renews the stamp, so holding the trigger guides the shells
    // instead of spawning more.
    wr32(rdram, u + ur::kLastShell, now(rdram));
    s.steer(held, 0);
    const float r = rand_float(rdram, s.ctx, s.K(wd::kHeldSpread));
    // One random angle of at least 2730 is drawn per frame and used with opposite signs, so the
    // side shells stay symmetric around the middle one.
    const uint32_t t = static_cast<uint32_t>(quorl::trunc_w_s(r)) + kHeldSpreadBase;
    if (const uint32_t left = rd32(rdram, u + ur::kHeldShells + 4); left != 0) {
      s.steer(left, t);
      // Each side shell costs a round for every frame it is steered, but this never takes the last
      // one; with 2 rounds left only the first of the two is charged.
      if (ammo(rdram, u, 12) > 1) set_ammo(rdram, u, 12, ammo(rdram, u, 12) - 1u);
    }
    if (const uint32_t right = rd32(rdram, u + ur::kHeldShells + 8); right != 0) {
      s.steer(right, 0u - t);
      if (ammo(rdram, u, 12) >= 2) set_ammo(rdram, u, 12, ammo(rdram, u, 12) - 1u);
    }
    return;
  }
  // Neither spawning nor steering: the side shells are let go, so a later frame cannot pick them
  // up again.
  wr32(rdram, u + ur::kHeldShells + 4, 0);
  wr32(rdram, u + ur::kHeldShells + 8, 0);
}

void heal(uint8_t* rdram, uint32_t unit, float amount) {
  const int32_t most = rds32(rdram, unit + ur::kMaxHitPoints);
  // The amount is truncated before the cap: 90 points plus 25.7 with a maximum of 100 gives 115,
  // stored as 100.
  int32_t hp = rds32(rdram, unit + ur::kHitPoints) + quorl::trunc_w_s(amount);
  if (hp > most) hp = most;
  wr32(rdram, unit + ur::kHitPoints, static_cast<uint32_t>(hp));
}

void fire(const Shot& s, uint32_t id) {
  uint8_t* rdram = s.rdram;
  quorl_context* ctx = s.ctx;
  const uint32_t u = s.unit;
  switch (id) {
    case 1: fire_weapon1(s); break;
    case 2: fire_burst(s); break;
    case 3:
      s.muzzle(s.type + ut::kMuzzle2);
      cue(rdram, ctx, u, 18);
      s.direction(1.0f);
      s.instant(damage(rdram, u, s.K(wd::kWeapon3Damage)), s.mode == 3 ? 22 : 7);
      // A volley takes 14 rounds, 40 leaving 26. Below 16 it writes 1, so the unsigned count
      // cannot wrap.
      if (s.mode == 3) set_ammo(rdram, u, 3, ammo(rdram, u, 3) < 16 ? 1u : ammo(rdram, u, 3) - 14u);
      sequence_unless_none(rdram, u, 1, wd::kFlashSequence);
      break;
    case 4: fire_missile(s); break;
    case 6:
      if (s.mode == 3) {
        // The volley lays a whole row behind the unit and leaves one round; the plain form drops a
        // single object at the unit's position.
        s.row_behind(s.K(wd::kWeapon6Spacing));
        set_ammo(rdram, u, 6, 1);
      } else {
        call(rdram, ctx, objects::kSpawnProjectile34, {u + ur::kPosition, layer(rdram, u), 0, owner_index(rdram, u)});
        cue(rdram, ctx, u, 19);
      }
      break;
    case 7:
      s.muzzle(s.type + ut::kMuzzle2);
      // The strength is a fixed 100 here, so unlike weapon 14, which spawns the same kind, it
      // ignores the owner's damage factor.
      call(rdram, ctx, objects::kSpawnProjectile36, {s.f(kPos), layer(rdram, u), s.angle(), 100},
           {1, process_of(rdram, u), 1, owner_of(rdram, u), 0, rd32(rdram, u + ur::kSizeScale)});
      call(rdram, ctx, kPlaySoundCue, {65});
      break;
    case 8:
      if (s.mode == 3) {
        write_vec3(rdram, s.f(kPos), s.x(), s.y(), s.height() + s.box(ut::kBox + 10));
        call(rdram, ctx, objects::kSpawnProjectile44, {s.f(kPos), layer(rdram, u), owner_index(rdram, u)});
        // Relies on the volley threshold of 15 in unit_step.cpp, which leaves at least 1 round.
        set_ammo(rdram, u, 8, ammo(rdram, u, 8) - 14u);
      } else {
        call(rdram, ctx, kStartUnitTeleport, {u, 0});
      }
      break;
    case 9: {
      s.muzzle(s.type + ut::kMuzzle2);
      const uint32_t strength = damage(rdram, u, s.K(wd::kWeapon9Damage));
      s.direction(s.K(wd::kWeapon9Speed));
      s.set_continuous_in_mode3();
      const auto shot = [&] {
        call(rdram, ctx, weapons::kSpawnProjectile38, {s.f(kPos), layer(rdram, u), s.f(kDir), s.angle()},
             {strength, 1, process_of(rdram, u), owner_of(rdram, u)});
      };
      shot();
      cue(rdram, ctx, u, 58);
      if (!s.continuous()) {
        // The plain form sends three shots with the same point, direction and angle; the
        // continuous form sends one per call.
        shot();
        shot();
      }
      break;
    }
    case 10:
      if (rd32(rdram, u + ur::kBoostEnd) != 0) {
        // A second use lengthens the running boost instead of restarting it: an end at frame 500
        // becomes 605. unit_frame sets the end back to 0 when it passes, which makes the next use
        // start afresh.
        wr32(rdram, u + ur::kBoostEnd, rd32(rdram, u + ur::kBoostEnd) + kBoostFrames);
      } else {
        cue(rdram, ctx, u, 47);
        wr32(rdram, u + ur::kBoostEnd, now(rdram) + kBoostFrames);
        wr32(rdram, u + ur::kBoostEnded, now(rdram));
      }
      break;
    case 11: {
      const uint32_t type = rd32(rdram, u + ur::kType);
      const uint32_t k = type == 2 ? wd::kRepair2 : type == 6 ? wd::kRepair6 : wd::kRepairOther;
      heal(rdram, u, s.K(k) * s.K(wd::kRepairFactor));
      cue(rdram, ctx, u, 59);
      break;
    }
    case 12: fire_held_shells(s); break;
    case 13:
      // The empty stamp means no window is open. Otherwise the use only adds 450 frames to the
      // end, in mode 3 as well, and no decoy appears.
      if (rds32(rdram, u + ur::kHitFrame) == ur::kNoHitStamp) {
        wr32(rdram, u + ur::kHitFrame, now(rdram));
        wr32(rdram, u + ur::kHideMark, 1);
        cue(rdram, ctx, u, 55);
        if (s.mode == 3) {
          // Starts the decoy at the unit itself; common_tail moves it outward frame by frame while
          // kDecoy is set.
          wrf(rdram, u + ur::kDecoyDistance, 0.0f);
          set_ammo(rdram, u, 13, 1);
          wr32(rdram, u + ur::kProtectedUntil, now(rdram) + kDecoyFrames);
          wr32(rdram, u + ur::kFlags, unit_flags(rdram, u) | ur::kDecoy);
          wr32(rdram, u + ur::kDecoyAngle, (s.heading() + rd16(rdram, u + ur::kTurret)) & 0xFFFF);
        } else {
          wr32(rdram, u + ur::kProtectedUntil, now(rdram) + kCloakFrames);
        }
      } else {
        wr32(rdram, u + ur::kProtectedUntil, rd32(rdram, u + ur::kProtectedUntil) + kCloakFrames);
      }
      break;
    case 14:
      s.muzzle(s.type + ut::kMuzzle2);
      cue(rdram, ctx, u, 46);
      // In mode 3 the ammunition goes along as a float, read before the 9 rounds are taken: 15
      // rounds pass 15.0 and leave 6.
      call(rdram, ctx, objects::kSpawnProjectile36,
           {s.f(kPos), layer(rdram, u), s.angle(), damage(rdram, u, s.K(wd::kWeapon14Damage))},
           {0, process_of(rdram, u), 1, owner_of(rdram, u),
            s.mode == 3 ? float_word(static_cast<float>(ammo(rdram, u, 14))) : 0u, rd32(rdram, u + ur::kSizeScale)});
      if (s.mode == 3) set_ammo(rdram, u, 14, ammo(rdram, u, 14) - 9u);
      break;
    case 15:
      s.set_continuous_in_mode3();
      if (!s.continuous()) {
        call(rdram, ctx, objects::kSpawnProjectile34, {u + ur::kPosition, layer(rdram, u), 1, owner_index(rdram, u)});
      } else if (rd32(rdram, wd::kFrameTick) % 6 == 0) {
        const uint32_t r = call(rdram, ctx, kRandInt);
        write_vec3(rdram, s.f(kPos), s.x(), s.y(), s.box(ut::kBox + 10));
        call(rdram, ctx, objects::kSpawnProjectile36, {s.f(kPos), layer(rdram, u), r % 65535u, 0},
             {2, process_of(rdram, u), 1, owner_of(rdram, u), 0, rd32(rdram, wd::kWeapon15Value)});
        if (static_cast<int32_t>(call(rdram, ctx, kRandInt)) % 3 == 0) {
          call(rdram, ctx, kPlaySoundAt,
               {52, rd32(rdram, u + ur::kPosition), rd32(rdram, u + ur::kPosition + 4), rd32(rdram, wd::kWeapon15Value)},
               {layer(rdram, u)});
        }
      }
      break;
    case 16:
      if (s.mode == 3) {
        s.row_behind(s.K(wd::kWeapon16Spacing));
        set_ammo(rdram, u, 16, 1);
      } else {
        // A distance along the heading, taken from the type's box less 50. With a box value of -80
        // it is -130, a point 130 behind the unit's position.
        const float d = static_cast<float>(rds16(rdram, s.type + ut::kBox + 6) - 50);
        const float sn = sin16(rdram, ctx, s.heading());
        const float cs = cos16(rdram, ctx, s.heading());
        write_pair(rdram, s.f(kPos), s.x() + d * sn, s.y() + d * cs);
        call(rdram, ctx, collision::kGroundHeightAt, {s.f(kPos), layer(rdram, u)});
        // The ground height comes back in float register 0, so it has to be read before another
        // call overwrites it.
        wrf(rdram, s.f(kPos) + 8, quorl::fpr_f32(ctx, 0));
        call(rdram, ctx, weapons::kSpawnProjectile41, {5, s.f(kPos), (s.heading() + 0x8000) & 0xFFFF, layer(rdram, u)},
             {owner_index(rdram, u)});
        cue(rdram, ctx, u, 23);
      }
      break;
    case 17: {
      write_vec3(rdram, s.f(kPos), s.x(), s.y(), s.height() + s.K(wd::kBlastHeight));
      // The result is handed to the effect below, so the message has to be sent first.
      const uint32_t started =
          call(rdram, ctx, objects::kSendAreaMessage, {s.f(kPos), layer(rdram, u), owner_index(rdram, u), 100}, {3, 1});
      const float scale = static_cast<float>(rds32(rdram, rd32(rdram, mode_definition::kWord) + mode_definition::kWeapon17)) /
                          s.K(wd::kBlastDivisor);
      call(rdram, ctx, weapons::kSpawnEffect, {s.f(kPos), 0, layer(rdram, u), float_word(scale)},
           {wd::kBlastRecord, started});
      const uint32_t owner = owner_of(rdram, u);
      // Clears the owner's extra-weapon bit and leaves the other flags, so each grant of this
      // weapon is used up by one shot.
      wr8(rdram, owner + pr::kFlags, rd8(rdram, owner + pr::kFlags) & static_cast<uint8_t>(~pr::kExtraWeapon));
      cue(rdram, ctx, u, 54);
      call(rdram, ctx, frontend::kShowHudMessage, {owner_index(rdram, u), wd::kWeapon17Message, 45});
      break;
    }
    default: break;
  }
}

}  // namespace

void computeMuzzlePoint(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), offset = arg(ctx, r_a1), turn = arg(ctx, r_a2), out = arg(ctx, r_a3);
  // The fifth argument lies on the caller's stack and is read before this function opens its own
  // frame.
  const uint32_t out_angle = caller_stack_word(rdram, ctx, 0x10);
  Frame f(rdram, ctx, 0x20 + 3 * kMatrixBytes);
  const uint32_t a = f(0x20), b = a + kMatrixBytes, product = b + kMatrixBytes;
  // Starts from a stored matrix, so elements the calls below might not set still have defined
  // values.
  for (uint32_t i = 0; i < kMatrixBytes; i += 4) wr32(rdram, a + i, rd32(rdram, wd::kMuzzleMatrix + i));
  const uint32_t type = unit_type_record(rdram, unit);
  const uint32_t heading = rd16(rdram, unit + ur::kHeading), turret = rd16(rdram, unit + ur::kTurret);
  // Kept as raw words: the floats pass through integer arguments and must not be converted.
  const uint32_t x = rd32(rdram, unit + ur::kPosition), y = rd32(rdram, unit + ur::kPosition + 4);
  const uint32_t h = rd32(rdram, unit + ur::kPosition + 8);
  const uint32_t size = rd32(rdram, unit + ur::kSizeScale);
  const auto scale = [&](uint32_t m, uint32_t unscaled) {
    // Scaling is skipped when the size equals the stored unscaled value, which leaves the matrix
    // exactly as built.
    if (bits_float(size) != rdf(rdram, unscaled)) call(rdram, ctx, kScaleMatrix, {m, size, size, size});
  };
  if ((rd32(rdram, type + ut::kTypeFlags) & ut::kTurretPivot) == 0) {
    // The matrix has height as its second axis, hence x, h, y; the pivot below is reordered in the
    // same way. Without a pivot, hull and turret turn about the same point, so one matrix with the
    // summed angle is enough.
    call(rdram, ctx, kSetMatrixYawAndTranslation, {a, x, h, y}, {(heading + turret) & 0xFFFF});
    scale(a, wd::kUnitScale);
    call(rdram, ctx, kTransformPoint, {a, offset, out});
  } else {
    call(rdram, ctx, kSetMatrixYawAndTranslation, {a, x, h, y}, {heading});
    scale(a, wd::kPivotUnitScale);
    call(rdram, ctx, kSetIdentityMatrix, {b});
    call(rdram, ctx, kSetMatrixYawAndTranslation,
         {b, rd32(rdram, type + ut::kPivot), rd32(rdram, type + ut::kPivot + 8), rd32(rdram, type + ut::kPivot + 4)},
         {turret});
    // With a pivot the turret matrix is combined with the hull's, so the offset turns about the
    // pivot first and then with the hull, its size and its position. Swapping the first two
    // arguments would turn it about the wrong point.
    call(rdram, ctx, kMultiplyMatrices, {b, a, product});
    call(rdram, ctx, kTransformPoint, {product, offset, out});
  }
  // The sum wraps at 16 bits: heading 0xC000, turret 0x5000 and turn 0x4000 give 0x5000. The
  // muzzle point is already stored, so turn cannot move it.
  wr16(rdram, out_angle, static_cast<uint16_t>(heading + turret + turn));
}

void startUnitSequence(uint8_t* rdram, quorl_context* ctx) {
  // Starts the sequence without the model check of sequence_unless_none, so the caller must know
  // the type has a model for the channel.
  sequence(rdram, arg(ctx, r_a0), arg(ctx, r_a1), arg(ctx, r_a2));
}

void func_8008C5D8(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), id = arg(ctx, r_a1), mode = arg(ctx, r_a2);
  Frame f(rdram, ctx, kFireFrame);
  // Other ids fire nothing, and v0 is still set to 0. The Shot is a temporary that lives just for
  // this call, inside the frame opened above.
  if (id >= 1 && id <= 17) fire(Shot{rdram, ctx, f, unit, unit_type_record(rdram, unit), mode}, id);
  set_v0(ctx, 0);
}

}  // namespace game::units
