// The messages of process kind 4: contacts from units, projectiles and flames, the mount matrix,
// stopping the sounds, area damage, the start and progress of area blasts, and the conversion of a
// unit to another player.
#include "game/units/unit_messages.h"

#include <cmath>

#include "game/collision/contract.h"
#include "game/collision/grid.h"
#include "game/objects/contract.h"
#include "game/units/unit_drive.h"
#include "game/units/units.h"
#include "game/weapons/contract.h"

namespace game::units {

using namespace unit_calls;
namespace ur = unit_record;
namespace ut = unit_type;
namespace pr = player_record;
namespace ue = unit_effect;
namespace md = message_data;
namespace mb = collision::motion_body;

namespace {

// Acts on messages sent to a process that owns a unit. func_80095974 finds the unit and routes the
// message by id, and answers go back through the sender's reply record. A contact ends in a hit, a
// crush or a two-sided collision. An area blast takes two kinds of message: the start clears four
// corner marks in the unit's contact flags, and later progress messages set them as corners are
// reached, so a corner is kicked once per blast. A conversion blast leaves that path for a roll
// that ends in a hold or a change of owner.
constexpr uint32_t kSetIdentityMatrix = 0x8009EEE0, kSetMatrixYawAndTranslation = 0x8009EFD4;
constexpr uint32_t kScaleMatrix = 0x8009F824, kRotateVec2 = 0x8009FF1C, kNormalizeVec2 = 0x8009E948;

constexpr uint32_t kCornerContacts = ur::kBody + mb::kContactFlags;
constexpr uint32_t kCornerVelocities = ur::kBody + mb::kCornerVelocities;
// The top four bits of the contact flags hold one mark per corner: 0x1000, 0x2000, 0x4000 and
// 0x8000 for corners 0 to 3. The low twelve bits carry other contact state, so writes to the marks
// must preserve them.
constexpr uint16_t kBlastMarks = 0xF000, kFirstMark = 0x1000;
constexpr uint32_t kSmoothedHeight = 0x1C;
constexpr uint32_t kHoldByte = 0x16C;   // type 11: bit 0x10 holds it
constexpr uint8_t kHeldType11 = 0x10;
constexpr uint32_t kHeldState = 26;
constexpr int32_t kCrushDamage = 10000, kExplosionAmount = 500;
constexpr uint32_t kConversionCue = 18, kConvertedNotice = 1;
constexpr uint32_t kCountedObjectHold = 60;
constexpr uint32_t kSparkleFrames = 12, kHalos = 3;
constexpr float kSparkleRate = 0.4f, kFullEffect = 1.0f;
constexpr uint32_t kTypeTurretPivot = 0x4;
constexpr uint32_t kTypeTop = ut::kBox + 10, kTypeMaxY = ut::kBox + 6;
constexpr uint32_t kGeneratorKindBits = 13;

// The limit itself still counts as small: 500 gives mode 0, 501 gives mode 2.
int32_t mode_for(int32_t amount) { return amount > kExplosionAmount ? 2 : 0; }
bool pad(const uint8_t* rdram, uint32_t unit) { return pad_driven(rdram, unit); }
uint32_t team_of(const uint8_t* rdram, uint32_t player) { return rd32(rdram, player + pr::kTeam); }

// The hold of a unit that resisted a conversion: a flag for type 11, a timed behaviour hold for
// the others.
void hold(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t frames) {
  // Type 11 ignores the frame count: the bit is set here with no length attached, and its
  // behaviour state is left alone.
  if (rd32(rdram, unit + ur::kType) == 11) {
    wr8(rdram, unit + kHoldByte, static_cast<uint8_t>(rd8(rdram, unit + kHoldByte) | kHeldType11));
    return;
  }
  wr32(rdram, unit + ur::kBehaviourState, kHeldState);
  // startBehaviourHold is called directly and takes its arguments from the context registers, so
  // they are loaded by hand. This overwrites a0 to a2, so a caller must have read its own
  // arguments before it calls hold.
  quorl::set_gpr_s32(ctx, quorl::r_a0, unit);
  quorl::set_gpr_s32(ctx, quorl::r_a1, frames);
  quorl::set_gpr_s32(ctx, quorl::r_a2, 0);
  startBehaviourHold(rdram, ctx);
}

// Shared by message 3 and applyAreaDamage. The record names the attacker by index, which is turned
// into a record address before the damage is credited.
void area_damage(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t data) {
  const int32_t amount = rds32(rdram, data + md::kAreaDamage);
  damage_rule(rdram, ctx, unit, amount, player_address(rd32(rdram, data + md::kAreaAttacker)), mode_for(amount));
}

// Opens a blast for a unit in the blast's zone; in another zone neither the reply nor the marks
// change. Clearing keeps the low bits, so flags of 0x3005 become 0x0005. Without it, marks left by
// an earlier blast would make applyBlastToUnit skip those corners.
void blast_start(uint8_t* rdram, uint32_t unit, uint32_t data, uint32_t reply) {
  if (rd8(rdram, unit + ur::kZone) != rd8(rdram, data)) return;
  wr8(rdram, reply, 2);
  wr16(rdram, unit + kCornerContacts, static_cast<uint16_t>(rd16(rdram, unit + kCornerContacts) & ~kBlastMarks));
}

}  // namespace

// Settles a collision for both units at once: one impulse call yields two damage figures, and each
// figure decides both a jolt and a damage call. Here b is the receiving unit and a the sender.
// Without a contact or a body in it, nothing happens and the reply keeps what the caller wrote.
void resolveUnitCollision(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t b = arg(ctx, quorl::r_a0), a = arg(ctx, quorl::r_a1);
  const uint32_t contact = arg(ctx, quorl::r_a2), reply = arg(ctx, quorl::r_a3);
  if (contact == 0) return;
  const uint32_t source = rd32(rdram, contact + unit_contact::kBody);
  if (source == 0) return;
  Frame frame(rdram, ctx, 0x30);
  const uint32_t impacts = frame(0x20);  // dA, then dB
  if (pad(rdram, b)) {
    const float momentum = static_cast<float>(rd16(rdram, source + mb::kMass)) * rdf(rdram, source + mb::kSpeed);
    // The strength is the momentum in steps of 256, less one, taken from the low 16 bits. Mass 100
    // at speed 12 gives 1200, which shifts down to 4 and so to level 3, sent as the pair 3 and 7.
    // Momentum below 512 gives no rumble, and levels above 10 are sent as 10 and 0.
    const uint32_t v = static_cast<uint32_t>(quorl::trunc_w_s(momentum)) & 0xFFFF;
    const int32_t level = static_cast<int32_t>(v >> 8) - 1;
    if (level > 0) {
      const uint32_t k = static_cast<uint32_t>(level < 10 ? level : 10);
      call(rdram, ctx, kStartRumble, {rd8(rdram, owner_of(rdram, b) + pr::kSeat), 10, k, 10 - k});
    }
  }
  // The impulse call leaves its results in two adjacent halfwords on the frame: the first is the
  // damage to b, the second the damage to a.
  call(rdram, ctx, collision::kApplyCollisionImpulse, {b + ur::kBody, source, float_bits(1.0f), b + ur::kPosition},
       {contact, impacts, impacts + 2});
  const uint32_t da = rd16(rdram, impacts), db = rd16(rdram, impacts + 2);
  // The reply record serves twice. It first carries the jolt for a, which is applied at once, and
  // is then rewritten from the other damage figure at the end, so the effect call has to come
  // before that last write.
  wr32(rdram, reply + ue::kType, db == 0 ? ue::kJoltBack : ue::kJoltBack10);
  call(rdram, ctx, kApplyUnitEffect, {a, reply});
  // The damage is credited crosswise: what a suffers goes to b's owner, and what b suffers to a's
  // owner.
  if (db != 0) damage_rule(rdram, ctx, a, static_cast<int32_t>(db), owner_of(rdram, b), 1);
  if (da != 0) damage_rule(rdram, ctx, b, static_cast<int32_t>(da), owner_of(rdram, a), 1);
  // What the sender's side applies to itself.
  wr32(rdram, reply + ue::kType, da != 0 ? ue::kJoltBack10 : ue::kJoltBack);
}

void unitMountMatrix(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, quorl::r_a0), data = arg(ctx, quorl::r_a2), m = arg(ctx, quorl::r_a3);
  Frame frame(rdram, ctx, 0x38);
  const uint32_t offset = frame(0x20), pivot = frame(0x28);
  const float x = rdf(rdram, unit + ur::kPosition), y = rdf(rdram, unit + ur::kPosition + 4);
  const uint32_t heading = rd16(rdram, unit + ur::kHeading);
  call(rdram, ctx, kSetIdentityMatrix, {m});
  // A zero first word in the request asks for the plain body pose. The matrix call takes the
  // height as its middle coordinate, so position word 2 goes between x and y, and floats travel as
  // raw bits in integer arguments.
  if (rd32(rdram, data) == 0) {
    call(rdram, ctx, kSetMatrixYawAndTranslation,
         {m, float_bits(x), rd32(rdram, unit + ur::kPosition + 8), float_bits(y)}, {heading});
  } else {
    const uint32_t type = unit_type_record(rdram, unit);
    // The offset starts at zero because types without the pivot flag skip the rotation, yet the
    // offset is added to their position below.
    wrf(rdram, offset, 0.0f);
    wrf(rdram, offset + 4, 0.0f);
    if ((rd32(rdram, type + ut::kTypeFlags) & kTypeTurretPivot) != 0) {
      wr32(rdram, pivot, rd32(rdram, type + ut::kPivot));
      wr32(rdram, pivot + 4, rd32(rdram, type + ut::kPivot + 4));
      call(rdram, ctx, kRotateVec2, {pivot, offset, heading});
    }
    // Angles are 16-bit and wrap at a full turn: 0xC000 plus 0x8000 gives 0x4000.
    const uint32_t angle = (heading + rd16(rdram, unit + ur::kTurret) + rd16(rdram, unit + ur::kElevation)) & 0xFFFF;
    const uint32_t owner = owner_of(rdram, unit);
    // A view choice of zero uses the smoothed height times a scale; any other choice uses the
    // unit's actual height.
    const float height = rds32(rdram, owner + pr::kViewChoice) == 0
                             ? rdf(rdram, unit + kSmoothedHeight) * rdf(rdram, md::kMountHeightScale)
                             : rdf(rdram, unit + ur::kPosition + 8);
    call(rdram, ctx, kSetMatrixYawAndTranslation,
         {m, float_bits(x + rdf(rdram, offset)), float_bits(height), float_bits(y + rdf(rdram, offset + 4))}, {angle});
  }
  const uint32_t scale = rd32(rdram, unit + ur::kSizeScale);
  // Scaling comes after the rotation and translation are set, and is skipped when the unit has the
  // plain size.
  if (bits_float(scale) != rdf(rdram, md::kPlainSizeScale)) call(rdram, ctx, kScaleMatrix, {m, scale, scale, scale});
  // The zone byte sits directly behind the 64 bytes of the matrix, so the reply buffer must be
  // larger than a bare matrix.
  wr8(rdram, m + md::kPoseZone, rd8(rdram, unit + ur::kZone));
}

// Chooses the reaction by the kind of the sending process and leaves an effect type in the reply.
// Kinds without a case change neither the unit nor the reply.
void func_80094CE4(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, quorl::r_a0), sender = arg(ctx, quorl::r_a1);
  const uint32_t contact = arg(ctx, quorl::r_a2), reply = arg(ctx, quorl::r_a3);
  Frame frame(rdram, ctx, 0x30);
  const uint32_t kind = rd32(rdram, sender + process_record::kKind);
  const auto hit = [&](uint32_t plain) {
    call(rdram, ctx, kApplyHitToUnit, {unit, rd32(rdram, contact + 0x10), rd32(rdram, contact + 0x14), 0},
         {contact, rd16(rdram, contact + unit_contact::kHeading), reply + 4, plain});
  };
  switch (kind) {
    case 4: {
      wr32(rdram, reply + ue::kType, 1);
      const uint32_t a = rd32(rdram, sender + process_record::kOwned);
      const float full = rdf(rdram, md::kFullSizeScale);
      // A full-size unit crushes a smaller one outright, with no impulse, and the reply stays at
      // 1. Two units of full size, or a sender below full size, go through the ordinary collision,
      // which replaces that 1 with a jolt if the contact has a body.
      if (rdf(rdram, a + ur::kSizeScale) == full && rdf(rdram, unit + ur::kSizeScale) < full) {
        damage_rule(rdram, ctx, unit, kCrushDamage, owner_of(rdram, a), 1);  // crushed
      } else {
        call(rdram, ctx, kResolveUnitCollision, {unit, a, contact, reply});
      }
      break;
    }
    case 11:
    case 37:
    case 38:
    case 50:
      hit(0);
      // The shield is read after the hit, so the reply reflects what the hit left. With 5 points
      // remaining, kind 37 answers 5 while kind 11 answers 1.
      wr32(rdram, reply + ue::kType, kind != 11 && rds32(rdram, unit + ur::kShieldPoints) > 0 ? 5 : 1);
      break;
    case 28:
      wr32(rdram, reply + ue::kType, 1);
      break;
    case 35: {
      const uint32_t type = rd32(rdram, unit + ur::kType);
      if (type == 2 || type == 12 || type == 13 || type == 14) {
        // These types take a third of the amount, rounded toward zero, so 100 becomes 33. The
        // result is stored back into the sender's contact record, and this must precede hit, which
        // reads the amount from there.
        wr32(rdram, contact + 0x10, static_cast<uint32_t>(rds32(rdram, contact + 0x10) / 3));
      }
      hit(1);
      wr32(rdram, reply + ue::kType, 1);
      break;
    }
    default:
      break;
  }
}

// Gives callers outside the dispatcher the same step as message 4.
void resetBlastMarks(uint8_t* rdram, quorl_context* ctx) {
  blast_start(rdram, arg(ctx, quorl::r_a0), arg(ctx, quorl::r_a1), arg(ctx, quorl::r_a2));
}

// Applies the same hold as a resisted conversion, for a length the caller chooses.
void suspendUnitBehaviour(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, quorl::r_a0), frames = arg(ctx, quorl::r_a1);
  Frame frame(rdram, ctx, 0x18);
  hold(rdram, ctx, unit, frames);
}

void transferUnitToPlayer(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, quorl::r_a0), p = arg(ctx, quorl::r_a1);
  Frame frame(rdram, ctx, 0x28);
  const int32_t group = rds32(rdram, unit + ur::kGroup);
  // Main units stay; so does a unit in no list (its list would be read from the count bytes).
  if (group == 0 || group == ur::kNoGroup) return;
  // A counted object never changes hands here; it is held for 60 frames instead, before any list
  // or owner field is touched.
  if ((unit_flags(rdram, unit) & ur::kCountedObject) != 0) return hold(rdram, ctx, unit, kCountedObjectHold);
  call(rdram, ctx, kNotifyPlayer, {p, kConvertedNotice});
  const uint32_t generator = rd32(rdram, unit + ur::kGenerator);
  // The generator's count drops by one and the link is cleared with it, so this unit cannot be
  // subtracted again through the same link. A generator of another process kind keeps its link.
  if (generator != 0 && rd32(rdram, generator + process_record::kKind) == kGeneratorKindBits) {
    wr8(rdram, generator + kGeneratorCount, static_cast<uint8_t>(rd8(rdram, generator + kGeneratorCount) - 1));
    wr32(rdram, unit + ur::kGenerator, 0);
  }
  // The order matters. The first hook and the list removal run while the unit still has its old
  // owner, since the list is found through that owner. The new owner and group are stored before
  // the second hook reports the arrival. A unit of group 3 taken by a human is thus reported as 3
  // to no group, then no group to 2.
  call(rdram, ctx, kUnitGroupChangeHook, {unit, static_cast<uint32_t>(group), static_cast<uint32_t>(ur::kNoGroup), 0});
  leave_group_list(rdram, unit, owner_of(rdram, unit), group);
  const uint32_t joined = (rd8(rdram, p + pr::kFlags) & pr::kHuman) != 0 ? 2 : 1;
  join_group_list(rdram, unit, p, joined);
  wr32(rdram, unit + ur::kOwner, p);
  wr32(rdram, unit + ur::kGroup, joined);
  // The owner is stored both as a record address and as a seat byte, and the two must change
  // together.
  wr8(rdram, unit + ur::kOwnerIndex, rd8(rdram, p + pr::kSeat));
  call(rdram, ctx, kUnitGroupChangeHook, {unit, static_cast<uint32_t>(ur::kNoGroup), joined, 0});
}

void tryConvertUnit(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, quorl::r_a0), attacker = arg(ctx, quorl::r_a2);
  const int32_t distance = static_cast<int32_t>(arg(ctx, quorl::r_a3));
  // The radius is the fifth argument and lies on the caller's stack, so it is fetched before this
  // function opens its own frame. Distance and radius both arrive in squared units.
  const uint32_t radius = caller_stack_word(rdram, ctx, 0x10);
  Frame frame(rdram, ctx, 0x40);
  // A blast without an attacker has no player to hand the unit to.
  if (attacker == pr::kNone) return;
  const uint32_t p = player_address(attacker);
  // Team mates and pad-driven units are passed over silently, before the cue and the sparkles.
  if (team_of(rdram, p) == team_of(rdram, owner_of(rdram, unit)) || pad(rdram, unit)) return;
  call(rdram, ctx, kPlayUnitCue, {unit, kConversionCue});
  call(rdram, ctx, objects::kSpawnObjectKind61,
       {unit + ur::kPosition, rd8(rdram, unit + ur::kZone), float_bits(kSparkleRate), kSparkleFrames});
  const uint32_t type = rd32(rdram, unit + ur::kType);
  // Types 12 to 14 show the cue and the sparkles but leave before the roll, so they are neither
  // held nor converted.
  if (type >= 12 && type <= 14) return;
  const uint32_t held = frame(0x20), point = frame(0x28);
  // The roll receives this address for the hold length. It is cleared first so that a defined
  // value is there if the roll stores nothing.
  wr32(rdram, held, 0);
  const uint32_t mode = rd32(rdram, mode_definition::kWord);
  // The chance comes from two bytes of the current mode definition together with distance and
  // radius. A result of zero means the unit resisted.
  const uint32_t r = call(rdram, ctx, kRandomisedImpactAmount,
                          {rd8(rdram, mode + mode_definition::kConversion), rd8(rdram, mode + mode_definition::kConversion + 1),
                           static_cast<uint32_t>(distance), radius},
                          {held});
  const uint32_t type_record = unit_type_record(rdram, unit);
  if (r == 0) {  // resisted
    wr32(rdram, point, rd32(rdram, unit + ur::kPosition));
    wr32(rdram, point + 4, rd32(rdram, unit + ur::kPosition + 4));
    // The effect is placed at the top of the unit: its height plus the signed 16-bit upper bound
    // of its type's box.
    wrf(rdram, point + 8,
        rdf(rdram, unit + ur::kPosition + 8) + static_cast<float>(rds16(rdram, type_record + kTypeTop)));
    call(rdram, ctx, weapons::kSpawnEffect, {point, 0, rd8(rdram, unit + ur::kZone), float_bits(kFullEffect)},
         {md::kResistEffect, 0});
    return hold(rdram, ctx, unit, rd32(rdram, held));
  }
  const float size = static_cast<float>(rds16(rdram, type_record + kTypeMaxY)) * rdf(rdram, md::kHaloScale);
  for (uint32_t i = 0; i < kHalos; ++i) {
    // The size is cut to a whole number but still passed as a float, so 37.5 arrives as 37.0.
    call(rdram, ctx, objects::kSpawnObjectKind60,
         {unit, float_bits(static_cast<float>(quorl::trunc_w_s(size))), 0, 0});
  }
  // The transfer can still decline, for a main unit or a counted object, after the halos have
  // appeared.
  call(rdram, ctx, kTransferUnitToPlayer, {unit, p});
}

// Handles one progress message of a blast. The reply becomes 1 when the unit has vanished, when a
// conversion was attempted, or when all four corners are marked; otherwise it is left alone, so
// corners not yet reached can be hit by a later message.
void applyBlastToUnit(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, quorl::r_a0), blast = arg(ctx, quorl::r_a2), reply = arg(ctx, quorl::r_a3);
  Frame frame(rdram, ctx, 0x70);
  if ((unit_flags(rdram, unit) & ur::kVanished) != 0) return wr8(rdram, reply, 1);
  const uint32_t d = frame(0x18), arm = frame(0x20), corners = frame(0x28);
  const float cx = rdf(rdram, blast + md::kBlastX), cy = rdf(rdram, blast + md::kBlastY);
  const float dx = rdf(rdram, unit + ur::kPosition) - cx, dy = rdf(rdram, unit + ur::kPosition + 4) - cy;
  wrf(rdram, d, dx);
  wrf(rdram, d + 4, dy);
  // This is the squared distance, and the blast radius is compared with it directly, so the radius
  // is in squared units too. An offset of 12 and 16 gives 144 + 256 = 400, which a radius of 400
  // just reaches.
  const int32_t distance = quorl::trunc_w_s(dx * dx + dy * dy);
  const int32_t radius = rds32(rdram, blast + md::kBlastRadius);
  const uint32_t entry = collision::grid_entry_address(rd16(rdram, unit + ur::kGridEntry));
  if (static_cast<int32_t>(rd16(rdram, entry + collision::grid_entry::kRadius)) + radius < distance) return;
  const uint32_t attacker = rd32(rdram, blast + md::kBlastAttacker);
  // A conversion goes by the distance to the unit's centre and skips corners, push and damage
  // altogether.
  if (rd32(rdram, blast + md::kBlastType) == md::kConversionBlast) {
    call(rdram, ctx, kTryConvertUnit, {unit, rd32(rdram, blast + md::kBlastAmount), attacker, static_cast<uint32_t>(distance)},
         {static_cast<uint32_t>(radius)});
    return wr8(rdram, reply, 1);
  }
  call(rdram, ctx, collision::kGridEntryCorners, {entry, corners});
  const uint32_t body = unit + ur::kBody;
  for (uint32_t i = 0; i < 4; ++i) {
    // The flags are read again for each corner because the previous pass may have added a mark.
    // The test for a first hit below depends on it, both within this loop and across messages.
    const uint16_t marks = rd16(rdram, unit + kCornerContacts);
    const uint16_t bit = static_cast<uint16_t>(kFirstMark << i);
    if ((marks & bit) != 0) continue;
    const float kx = rdf(rdram, corners + 8 * i) - cx, ky = rdf(rdram, corners + 8 * i + 4) - cy;
    if (quorl::trunc_w_s(kx * kx + ky * ky) > radius) continue;
    // The corner's kick: down in the air, up (to a limit) on the ground.
    const uint32_t velocity = unit + kCornerVelocities + 4 * i;
    // The ground test covers the whole mask, so one grounded corner gives the upward kick to
    // whichever corner is being hit.
    if ((marks & collision::motion_body::kCornersOnGround) == 0) {
      wrf(rdram, velocity, rdf(rdram, velocity) - rand_float(rdram, ctx, rdf(rdram, md::kAirKick)));
    } else {
      const float most = rdf(rdram, md::kGroundKick);
      const float v = rdf(rdram, velocity) + rand_float(rdram, ctx, most);
      // The limit applies to the resulting speed, not the kick: with a limit of 5, a speed of 3
      // and a kick of 4 end at 5. A corner already rising faster is brought down to the limit.
      wrf(rdram, velocity, v > most ? most : v);
    }
    if ((marks & kBlastMarks) == 0) {
      // The first corner hit: the push, the spin and the damage, by the falloff.
      const float root = std::sqrt(static_cast<float>(distance)), reach = rdf(rdram, md::kFalloffReach);
      const float falloff = root >= reach ? rdf(rdram, md::kFalloffFar)
                                          : rdf(rdram, md::kFalloffNear) - root / reach * rdf(rdram, md::kFalloffSlope);
      // The vector must be a unit direction before it is scaled, otherwise the push would also
      // grow with distance. The scaled push is then reused for the torque, with the arm running
      // from the blast centre to the corner.
      call(rdram, ctx, kNormalizeVec2, {d});
      const float push = (rdf(rdram, md::kPushBase) + rand_float(rdram, ctx, rdf(rdram, md::kPushRandom))) * falloff;
      wrf(rdram, d, rdf(rdram, d) * push);
      wrf(rdram, d + 4, rdf(rdram, d + 4) * push);
      call(rdram, ctx, collision::kAddBodyImpulse, {body, d});
      wrf(rdram, arm, kx);
      wrf(rdram, arm + 4, ky);
      const float spin = (rdf(rdram, md::kSpin) + rand_float(rdram, ctx, rdf(rdram, md::kSpin))) * falloff;
      call(rdram, ctx, collision::kAddCrossTorque, {body, d, arm, float_bits(spin)});
      const int32_t amount =
          quorl::trunc_w_s(static_cast<float>(rds32(rdram, blast + md::kBlastAmount)) * falloff);
      damage_rule(rdram, ctx, unit, amount, player_address(attacker), mode_for(amount));
    }
    // The flags are read afresh instead of storing the earlier copy, so any change made to them by
    // the calls above is kept.
    wr16(rdram, unit + kCornerContacts, static_cast<uint16_t>(rd16(rdram, unit + kCornerContacts) | bit));
  }
  // The four marks may have been gathered over several messages; any corner still unmarked leaves
  // the reply untouched.
  if ((rd16(rdram, unit + kCornerContacts) & kBlastMarks) == kBlastMarks) wr8(rdram, reply, 1);
}

// Gives callers outside the dispatcher the same step as message 3.
void applyAreaDamage(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, quorl::r_a0), data = arg(ctx, quorl::r_a1);
  Frame frame(rdram, ctx, 0x20);
  area_damage(rdram, ctx, unit, data);
}

// Entry point for messages to the process. Ids 3 and 4 run the local helpers directly, and the
// others go through their service addresses. A process that owns no unit, or an unknown id, leaves
// the reply as the sender prepared it.
void func_80095974(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t process = arg(ctx, quorl::r_a0), sender = arg(ctx, quorl::r_a1), id = arg(ctx, quorl::r_a2);
  const uint32_t data = arg(ctx, quorl::r_a3), reply = caller_stack_word(rdram, ctx, 0x10);
  const uint32_t unit = rd32(rdram, process + process_record::kOwned);
  if (unit == 0) return;
  Frame frame(rdram, ctx, 0x20);
  switch (id) {
    case 0:
      call(rdram, ctx, kUnitContact, {unit, sender, data, reply});
      break;
    case 1:
      call(rdram, ctx, kUnitMountMatrix, {unit, sender, data, reply});
      break;
    case 2:
      call(rdram, ctx, kStopUnitSounds, {unit});
      break;
    case 3:
      area_damage(rdram, ctx, unit, data);
      break;
    case 4:
      blast_start(rdram, unit, data, reply);
      break;
    case 5:
      call(rdram, ctx, kApplyBlastToUnit, {unit, sender, data, reply});
      break;
    default:
      break;
  }
}

}  // namespace game::units
