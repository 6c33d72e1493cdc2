// Hits turned into lost hit points and lost hit points into a destroyed unit: plain damage, the hit
// of a projectile or blast with shield, frontal armour, knock-back and rumble, and the destruction
// with its scoring, losses, wreck, explosion, debris, dropped item and the owner's respawn; beside
// them the impact sound of collisions, the random splash amount, the sideways push and the type
// factor.
#include "game/boot/boot.h"
#include "game/collision/contract.h"
#include "game/frontend/contract.h"
#include "game/objects/contract.h"
#include "game/units/units.h"
#include "game/weapons/contract.h"

namespace game::units {

using namespace unit_calls;
namespace ur = unit_record;
namespace ut = unit_type;
namespace pr = player_record;
namespace tr = team_record;
using quorl::r_a0;
using quorl::r_a1;
using quorl::r_a2;
using quorl::r_a3;

namespace {

constexpr uint32_t kFriendlyFireMessage = 7;
constexpr int32_t kExplosionAmount = 501;  // a hit of at least this much blows the unit apart
constexpr uint32_t kShieldCue = 29;
constexpr uint32_t kRumbleTiming = 100;
// A hit of 100 points gives an impulse of 8000. The product is formed in whole numbers before it
// becomes a float.
constexpr int32_t kImpulsePerPoint = 80;
constexpr uint32_t kType1 = 1, kType11 = 11;
constexpr uint32_t kItemDropKind = 8, kItemDropFrames = 210;
constexpr uint32_t kScriptedSequence = 10;
constexpr float kFullLevel = 1.0f;

// No player counts as team 0, so callers can pass the owner of an ownerless unit without testing
// it first.
uint32_t team_of(const uint8_t* rdram, uint32_t player) { return player != 0 ? rd32(rdram, player + pr::kTeam) : 0; }

// Holds when the protection byte is set, the self-destruct halfword is zero and a pad drives the
// unit. It protects hit points alone: applyHitToUnit still jolts and rumbles such a unit.
bool invulnerable(const uint8_t* rdram, uint32_t unit) {
  return rd8(rdram, unit_data::kInvulnerableHumans) != 0 && rd16(rdram, unit_data::kSelfDestruct) == 0 &&
         pad_driven(rdram, unit);
}

// Message 7 to an attacker who hit a unit of its own team.
void check_friendly_fire(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t attacker) {
  // Attacker 0 means no player stands behind the hit, and nothing is sent. A player hitting its
  // own unit matches as well. The message does not hold the damage back.
  if (attacker != 0 && team_of(rdram, attacker) == team_of(rdram, rd32(rdram, unit + ur::kOwner))) {
    call(rdram, ctx, kNotifyPlayer, {attacker, kFriendlyFireMessage});
  }
}

// Takes `amount` hit points; a unit left with none keeps one while it is destroyed.
void take(uint8_t* rdram, quorl_context* ctx, uint32_t unit, int32_t amount, uint32_t attacker, uint32_t mode) {
  // The subtraction is signed, so a hit larger than the rest goes below zero: 40 points less 100
  // gives -60, which counts as destroyed.
  const int32_t left = rds32(rdram, unit + ur::kHitPoints) - amount;
  wr32(rdram, unit + ur::kHitPoints, static_cast<uint32_t>(left));
  // A unit whose stamp is kNoHitStamp keeps it. Other units get the current frame, from which
  // func_80092C38 counts the fade after a hit.
  if (rds32(rdram, unit + ur::kHitFrame) != ur::kNoHitStamp) {
    wr32(rdram, unit + ur::kHitFrame, rd32(rdram, state::kFrameCounter));
  }
  if (left > 0) return;
  wr32(rdram, unit + ur::kHitPoints, 1);
  // The killer travels as a seat number, not as a player address; destroyUnit turns it back with
  // player_address.
  const uint32_t killer = attacker != 0 ? rd8(rdram, attacker + pr::kSeat) : pr::kNone;
  call(rdram, ctx, kDestroyUnit, {unit, killer, mode});
}

// 500 points give mode 0 and 501 give mode 2. Mode 1 does not depend on the amount; damageUnit
// asks for it through its special argument.
uint32_t mode_for(int32_t amount) { return amount >= kExplosionAmount ? 2 : 0; }

// Reads the owner without testing it for 0, so ask only for a unit that has one; both callers have
// checked pad_driven first.
uint32_t owner_seat(const uint8_t* rdram, uint32_t unit) { return rd8(rdram, rd32(rdram, unit + ur::kOwner) + pr::kSeat); }

void play_at_unit(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t cue, float level) {
  call(rdram, ctx, kPlaySoundAt,
       {cue, rd32(rdram, unit + ur::kPosition), rd32(rdram, unit + ur::kPosition + 4), float_bits(level)},
       {rd8(rdram, unit + ur::kZone)});
}

// Pushes both jolt springs by k along the angle relative to the heading and stops them.
void jolt(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t angle, float k) {
  // The mask wraps the difference into one 16-bit turn: angle 0x1000 with heading 0xF000 gives
  // 0x2000.
  push_springs(rdram, ctx, unit, (angle - rd16(rdram, unit + ur::kHeading)) & 0xFFFF, k);
}

// The wreck, explosion or silent removal of a destroyed unit, by mode.
void leave_remains(uint8_t* rdram, quorl_context* ctx, uint32_t unit, int32_t mode) {
  const uint32_t type = rd32(rdram, unit + ur::kType);
  const uint32_t zone = rd8(rdram, unit + ur::kZone), heading = rd16(rdram, unit + ur::kHeading);
  const uint32_t position = unit + ur::kPosition;
  const uint32_t entry = rd16(rdram, unit + ur::kGridEntry);
  const auto effect = [&] {
    call(rdram, ctx, weapons::kSpawnEffect, {position, heading, zone, float_bits(kFullLevel)},
         {unit_data::kDestroyEffect, 0});
  };
  if (mode == 0 || mode == 1) {
    play_at_unit(rdram, ctx, unit, type == kType1 ? 6 : 33, kFullLevel);
    effect();
    // Type 11 leaves an object of kind 49 in place of a wreck, so its grid entry is given back
    // here at once.
    if (type == kType11) {
      call(rdram, ctx, objects::kSpawnObjectKind49,
           {position, heading, zone, rd32(rdram, unit_data::kKind49Model)}, {rd32(rdram, unit_data::kKind49Word), 60});
      call(rdram, ctx, collision::kGridRelease, {entry});
      return;
    }
    // The wreck takes over the unit's grid entry. If the spawn returns 0 nobody holds the entry,
    // and the next line must release it or it would stay occupied.
    const uint32_t wreck = call(rdram, ctx, weapons::kSpawnMapItem, {type, position, zone, heading},
                                {rd32(rdram, unit + ur::kOwner), entry, mode == 1 ? 1u : 0u});
    if (wreck == 0 && entry != collision::grid::kNoEntry) call(rdram, ctx, collision::kGridRelease, {entry});
    return;
  }
  if (mode == 2) {
    play_at_unit(rdram, ctx, unit, type == kType1 ? 6 : 32, kFullLevel);
    effect();
    // An exploding unit leaves no wreck to inherit the grid entry, so it is released here unless
    // the unit had none.
    if (entry != collision::grid::kNoEntry) call(rdram, ctx, collision::kGridRelease, {entry});
    const uint32_t slot = rd32(rdram, unit_type_record(rdram, unit) + ut::kDebrisModel);
    // The type names a slot in a table of words, so slot 3 lies 12 bytes in. A model of 0 there
    // means no debris burst.
    const uint32_t model = rd32(rdram, unit_data::kLoadedModels + 4 * slot);
    if (model != 0) {
      const uint32_t colour = rd32(rdram, unit + ur::kOwner) + pr::kColour;
      call(rdram, ctx, weapons::kParticleBurst, {model, position, heading, zone},
           {0, 0, rd8(rdram, colour), rd8(rdram, colour + 1), rd8(rdram, colour + 2)});
    }
    return;
  }
  // Modes other than 0, 1 and 2 come here: no sound, effect or wreck, just the grid entry given
  // back.
  call(rdram, ctx, collision::kGridRelease, {entry});
}

}  // namespace

// Runs the whole loss of a unit in a fixed order: score and losses, guns and carried objects,
// remains, the owner's follow-up, the item drop, sounds and generator count, then removal. The
// arguments are the unit, the killer's seat in the low byte and the mode for leave_remains.
void destroyUnit(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), killer = arg(ctx, r_a1) & 0xFF;
  int32_t mode = static_cast<int32_t>(arg(ctx, r_a2));
  // A unit without the alive flag is left untouched, so it cannot score, count as a loss or drop
  // an item here.
  if ((unit_flags(rdram, unit) & ur::kAlive) == 0) return;
  Frame frame(rdram, ctx, 0x38);
  const uint32_t owner = rd32(rdram, unit + ur::kOwner);
  const uint32_t type = unit_type_record(rdram, unit);
  // The seat is compared with kNone first, because player_address is meant for a real seat. Kills
  // within the same team bring neither a kill nor score.
  if (killer != pr::kNone && team_of(rdram, player_address(killer)) != team_of(rdram, owner)) {
    call(rdram, ctx, kCountPlayerKill, {killer, 1});
    call(rdram, ctx, kAddPlayerScore, {player_address(killer), rd32(rdram, type + ut::kScore)});
  }
  const int32_t group = rds32(rdram, unit + ur::kGroup);
  // Losses are counted for units of group 0 that have an owner, once on the team and once on the
  // player. Both counters are 16 bits wide and wrap from 65535 to 0.
  if (group == 0 && owner != 0) {
    const uint32_t team = rd32(rdram, owner + pr::kTeam);
    wr16(rdram, team + tr::kLosses, static_cast<uint16_t>(rd16(rdram, team + tr::kLosses) + 1));
    wr16(rdram, owner + pr::kLosses, static_cast<uint16_t>(rd16(rdram, owner + pr::kLosses) + 1));
  }
  const uint32_t process = rd32(rdram, unit + ur::kProcess);
  for (uint32_t i = 0; i < rd8(rdram, unit + ur::kGunCount); ++i) {
    call(rdram, ctx, weapons::kDetachArmedObject, {rd32(rdram, unit + ur::kGuns + 4 * i), process});
  }
  call(rdram, ctx, weapons::kDropCarriedObjects, {unit});
  if ((unit_flags(rdram, unit) & ur::kCountedObject) != 0) {
    wr32(rdram, unit_data::kCountedTotal, rd32(rdram, unit_data::kCountedTotal) - 1);
  }
  // A type without a wreck model cannot leave the wreck of mode 1, so it explodes instead. This
  // has to be settled before leave_remains reads the mode.
  if (mode == 1 && rd32(rdram, type + ut::kWreckModel) == ut::kNoModel) mode = 2;
  leave_remains(rdram, ctx, unit, mode);

  if (pad_driven(rdram, unit)) {
    const uint32_t seat = rd8(rdram, owner + pr::kSeat);
    call(rdram, ctx, frontend::kHudScoreTable, {seat});
    // The marks are halfwords indexed by seat, and just seats 0 and 1 are cleared: seat 1 lies 2
    // bytes in.
    if (seat < 2) wr16(rdram, unit_data::kAllWeaponsMarks + 2 * seat, 0);
    call(rdram, ctx, kOnPlayerUnitLost, {owner, unit});
  } else if (group == 0) {
    // Units of group 0 without a pad report their loss too, but skip the score table and the
    // marks. Units of other groups that no pad drives report nothing.
    call(rdram, ctx, kOnPlayerUnitLost, {owner, unit});
  }
  if (rd32(rdram, setup::kMatchKind) != kScriptedSequence && rd32(rdram, unit + ur::kType) != kType11) {
    call(rdram, ctx, weapons::kSpawnRandomItem, {unit + ur::kPosition, rd8(rdram, unit + ur::kZone), kItemDropKind, kItemDropFrames},
         {team_of(rdram, owner), 0});
  }
  call(rdram, ctx, kStopUnitSounds, {unit});
  const uint32_t generator = rd32(rdram, unit + ur::kGenerator);
  // The kind is checked before the count goes down, so that a record which is not a generator does
  // not have one of its bytes changed.
  if (generator != 0 && rd32(rdram, generator + process_record::kKind) == kGeneratorKind) {
    wr8(rdram, generator + kGeneratorCount, static_cast<uint8_t>(rd8(rdram, generator + kGeneratorCount) - 1));
  }
  // Removal comes last, since the steps above still read the unit's owner, position, zone and
  // generator.
  take_unit_out(rdram, ctx, unit);
}

namespace unit_calls {
// The message goes out before the invulnerability test, so an attacker hears of a friendly hit
// even when no points are taken.
void damage_rule(uint8_t* rdram, quorl_context* ctx, uint32_t unit, int32_t amount, uint32_t attacker, uint32_t mode) {
  check_friendly_fire(rdram, ctx, unit, attacker);
  if (invulnerable(rdram, unit)) return;
  take(rdram, ctx, unit, amount, attacker, mode);
}
}  // namespace unit_calls

void damageUnit(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), attacker = arg(ctx, r_a1);
  const int32_t amount = static_cast<int32_t>(arg(ctx, r_a2));
  const uint32_t special = arg(ctx, r_a3) & 0xFFFF;
  Frame frame(rdram, ctx, 24);
  // A non-zero low half of the fourth argument forces mode 1 whatever the amount. Without it, 600
  // points give mode 2 and 100 give mode 0.
  damage_rule(rdram, ctx, unit, amount, attacker, special != 0 ? 1 : mode_for(amount));
}

void unitTypeFactor(uint8_t* rdram, quorl_context* ctx) {
  // A null unit reads as type 0 and so gets the factor for other types. The result goes back in
  // float register 0.
  const uint32_t type = arg(ctx, r_a0) != 0 ? rd32(rdram, arg(ctx, r_a0) + ur::kType) : 0;
  const uint32_t k = type == 2 ? unit_data::kTypeFactor2 : type == 6 ? unit_data::kTypeFactor6 : unit_data::kTypeFactorOther;
  quorl::set_fpr_f32(ctx, 0, rdf(rdram, k));
}

void pushUnitAtAngle(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), direction = arg(ctx, r_a1);
  const float strength = bits_float(arg(ctx, r_a2));
  Frame frame(rdram, ctx, 32);
  // The strength is multiplied by a base plus a random part, so equal pushes differ a little. The
  // direction needs no mask here, as jolt wraps it.
  const float r = rand_float(rdram, ctx, rdf(rdram, unit_data::kPushRandom));
  jolt(rdram, ctx, unit, direction, strength * (rdf(rdram, unit_data::kPushBase) + r));
}

void applyHitToUnit(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), attacker = arg(ctx, r_a2);
  int32_t amount = static_cast<int32_t>(arg(ctx, r_a1));
  // Arguments from the fifth on lie on the caller's stack from offset 0x10, so they are read
  // before Frame opens this function's own stack space. The first of them is the address of the
  // point the hit came from.
  const uint32_t source = caller_stack_word(rdram, ctx, 0x10);
  const uint32_t angle = caller_stack_word(rdram, ctx, 0x14) & 0xFFFF;
  const uint32_t shield_word = caller_stack_word(rdram, ctx, 0x18);
  const bool plain = caller_stack_word(rdram, ctx, 0x1C) == 1;
  Frame frame(rdram, ctx, 0x30);
  // A plain hit skips both the shield and the frontal armour and goes straight to the hit points.
  if (!plain) {
    const int32_t shield = rds32(rdram, unit + ur::kShieldPoints);
    if (shield > 0) {
      call(rdram, ctx, objects::kSpawnObjectKind57,
           {rd32(rdram, unit + ur::kProcess), source, static_cast<uint32_t>(amount), shield_word});
      call(rdram, ctx, kPlayUnitCue, {unit, kShieldCue});
      const int32_t left = rds32(rdram, unit + ur::kShieldPoints) - amount;
      wr32(rdram, unit + ur::kShieldPoints, static_cast<uint32_t>(left));
      // A shield that outlasts the hit ends it here, with no message, lost hit points, jolt,
      // rumble or impulse.
      if (left > 0) return;
      amount += left;  // what the shield held goes on as the hit
    }
    if ((rd32(rdram, unit_type_record(rdram, unit) + ut::kTypeFlags) & ut::kFrontalArmour) != 0) {
      const uint32_t heading = rd16(rdram, unit + ur::kHeading);
      const float dx = rdf(rdram, source) - rdf(rdram, unit + ur::kPosition);
      const float s = call_angle(rdram, ctx, kSinAngle16, heading);
      const float dy = rdf(rdram, source + 4) - rdf(rdram, unit + ur::kPosition + 4);
      const float c = call_angle(rdram, ctx, kCosAngle16, heading);
      // The sine and cosine form the heading vector, and its dot product with the way to the
      // source is positive for a hit from ahead. At heading 0 a source 5 further along y gives 5.
      // A source exactly abeam gives 0 and does full damage.
      if (dx * s + dy * c > 0.0f) {
        const bool human = pad_driven(rdram, unit);
        // Armour leaves a quarter to a pad-driven unit and an eighth to others: 400 becomes 100 or
        // 50. The mode follows the reduced amount, so a pad-driven unit needs a frontal hit of
        // 2004 to blow apart.
        const int32_t a = amount / (human ? 4 : 8);
        check_friendly_fire(rdram, ctx, unit, attacker);
        if (!invulnerable(rdram, unit)) take(rdram, ctx, unit, a, attacker, mode_for(a));
        if (human) {
          call(rdram, ctx, kStartRumble, {owner_seat(rdram, unit), static_cast<uint32_t>(amount / 4), kRumbleTiming, 0});
        }
        // A hit stopped by the armour gives no jolt and no impulse.
        return;
      }
    }
  }
  check_friendly_fire(rdram, ctx, unit, attacker);
  // Unlike damage_rule this does not return for an invulnerable unit, because the knock-back,
  // rumble and impulse below still apply to it.
  if (!invulnerable(rdram, unit)) take(rdram, ctx, unit, amount, attacker, mode_for(amount));

  const float k = static_cast<float>(amount) * rdf(rdram, unit_data::kKnockFactor) / rdf(rdram, unit_data::kKnockDivisor);
  const float r = rand_float(rdram, ctx, rdf(rdram, unit_data::kKnockRandom));
  jolt(rdram, ctx, unit, angle, k * (rdf(rdram, unit_data::kKnockBase) + r));
  if (pad_driven(rdram, unit)) {
    call(rdram, ctx, kStartRumble, {owner_seat(rdram, unit), static_cast<uint32_t>(amount), kRumbleTiming, 0});
  }
  const float impulse = static_cast<float>(amount * kImpulsePerPoint);
  call(rdram, ctx, collision::kApplyImpulseAtAngle,
       {unit + ur::kBody, unit + ur::kPosition, float_bits(impulse), angle}, {source});
}

// Returns 0 with an amount stored at the result address, or 1 with nothing stored, so the caller
// must look at the return value before reading the amount.
void randomisedImpactAmount(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t chance = arg(ctx, r_a0) & 0xFF, factor = arg(ctx, r_a1) & 0xFF;
  const float distance = static_cast<float>(static_cast<int32_t>(arg(ctx, r_a2)));
  const float radius = static_cast<float>(static_cast<int32_t>(arg(ctx, r_a3)));
  const uint32_t result = caller_stack_word(rdram, ctx, 0x10);
  Frame frame(rdram, ctx, 32);
  const float reach = radius * rdf(rdram, unit_data::kSplashReach);
  float s = 0.0f;
  uint32_t odds = chance;
  // Closer than the reach, s stays 0 and the odds equal the chance. From the reach outwards both
  // change with distance: chance 40 with s at 0.5 gives 40 + 60 * 0.5 = 70.
  if (!(reach > distance)) {
    s = (distance - reach) / radius * rdf(rdram, unit_data::kSplashFalloff);
    const float raised = static_cast<float>(static_cast<int32_t>(chance)) +
                         static_cast<float>(static_cast<int32_t>(100 - chance)) * s;
    odds = static_cast<uint32_t>(quorl::trunc_w_s(raised));
  }
  const uint32_t draw = call(rdram, ctx, kRandInt);
  // The draw falls in 0 to 99. With odds of 70, draws of 0 to 69 go on to the amount and 70 to 99
  // return 1.
  if ((draw % 100 & 0xFF) >= (odds & 0xFF)) {
    set_v0(ctx, 1);
    return;
  }
  const float r = rand_float(rdram, ctx, rdf(rdram, unit_data::kSplashRandom));
  const float base = static_cast<float>(static_cast<int32_t>(factor * 30));
  const float amount = base * (rdf(rdram, unit_data::kSplashBase) + r) *
                       (rdf(rdram, unit_data::kSplashSpan) - s / rdf(rdram, unit_data::kSplashDivisor));
  wr32(rdram, result, static_cast<uint32_t>(quorl::trunc_w_s(amount)));
  set_v0(ctx, 0);
}

void playImpactSound(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), other = arg(ctx, r_a2);
  const float speed = bits_float(arg(ctx, r_a1));
  const float threshold = rdf(rdram, unit_data::kImpactThreshold);
  // A speed at or below the threshold is silent, which also keeps the level below above zero.
  if (!(speed > threshold)) return;
  Frame frame(rdram, ctx, 32);
  // The level is the excess in units of the threshold: 1.0 at twice the threshold, 2.0 at three
  // times. Nothing caps it here.
  const float level = (speed - threshold) / threshold;
  uint32_t cue = 35;  // against another unit
  if (other == 0 || rd32(rdram, other + process_record::kKind) != kUnitKind) {
    static constexpr uint32_t kCues[4] = {33, 34, 35, 37};
    // The mask keeps the index within the four cues.
    cue = kCues[call(rdram, ctx, kRandInt) & 3];
  }
  play_at_unit(rdram, ctx, unit, cue, level);
}

}  // namespace game::units
