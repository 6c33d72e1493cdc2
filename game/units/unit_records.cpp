// The unit table: clearing it, creating a unit in a free record (or in that of an expendable unit
// it destroys), taking a unit away from its owner and moving it between the owner's group lists.
#include <cstdio>

#include "game/audio/contract.h"
#include "game/boot/boot.h"
#include "game/collision/contract.h"
#include "game/frontend/contract.h"
#include "game/scene/contract.h"
#include "game/units/units.h"
#include "game/weapons/contract.h"

namespace game::units {

using namespace unit_calls;
namespace ur = unit_record;
namespace us = unit_spawn;
namespace ut = unit_type;
namespace pr = player_record;
using quorl::r_a0;
using quorl::r_a1;

namespace {

constexpr uint32_t kNoKiller = player_record::kNone;
// Negative on purpose: advance_sequences skips any sequence whose start is below zero, and
// elsewhere the age now - (-1000) is at least 1000 frames even at frame 0.
constexpr int32_t kNeverStamped = -1000;
constexpr int32_t kProtectionFrames = 90;
constexpr uint32_t kEntryKind = 8;  // the kind bits of a unit's GridEntry
constexpr uint32_t kArmedObjectType = 3;

// No range check is made, so i has to stay within 0 to kCount - 1.
uint32_t record(int i) { return ur::kTable + ur::kBytes * static_cast<uint32_t>(i); }
// Heads are 4-byte words and counts are single bytes, both indexed by group: group 2 has its head
// at kGroupHeads + 8 and its count at kGroupCounts + 2.
uint32_t group_head(uint32_t owner, uint32_t group) { return owner + pr::kGroupHeads + 4 * group; }
uint32_t group_count(uint32_t owner, uint32_t group) { return owner + pr::kGroupCounts + group; }
// kNoGroup serves both as the upper bound and as the mark of a unit in no list. Negative groups
// are refused too, which keeps the later casts to unsigned from producing huge offsets.
bool in_a_list(int32_t group) { return group >= 0 && group < ur::kNoGroup; }

// The sum wraps at 16 bits, so taking 1 from 0 stores 65535; callers have to pair each increment
// with one decrement.
void add16(uint8_t* rdram, uint32_t a, int delta) { wr16(rdram, a, static_cast<uint16_t>(rd16(rdram, a) + delta)); }
void add8(uint8_t* rdram, uint32_t a, int delta) { wr8(rdram, a, static_cast<uint8_t>(rd8(rdram, a) + delta)); }

// Unlinks the unit from its owner's list of `group` and counts it out. A unit missing from the list
// (which the table's invariants rule out) leaves the list and its count as they are.
void unlink(uint8_t* rdram, uint32_t unit, uint32_t owner, int32_t group) {
  if (owner == 0 || !in_a_list(group)) return;
  // link is the address of the word that points at the current unit, first the head in the player
  // record and then the kNext of a unit. The first unit and a middle one therefore come out by the
  // same store: in A, B, C, removing B stops at A's kNext and writes C there.
  uint32_t link = group_head(owner, static_cast<uint32_t>(group));
  while (rd32(rdram, link) != unit) {
    const uint32_t next = rd32(rdram, link);
    if (next == 0) return;
    link = next + ur::kNext;
  }
  // The unit's own kNext is left as it was; push overwrites it when the unit next joins a list.
  wr32(rdram, link, rd32(rdram, unit + ur::kNext));
  add8(rdram, group_count(owner, static_cast<uint32_t>(group)), -1);
}

// Puts the unit at the front of the list. Neither owner nor group is checked, and the unit must
// not be in a list already: pushing the current head again would make it its own successor, and
// unlink's walk could then go round forever.
void push(uint8_t* rdram, uint32_t unit, uint32_t owner, uint32_t group) {
  // The old head has to be saved in the unit before the head word is overwritten, or the rest of
  // the list is lost.
  wr32(rdram, unit + ur::kNext, rd32(rdram, group_head(owner, group)));
  wr32(rdram, group_head(owner, group), unit);
  add8(rdram, group_count(owner, group), 1);
}

// A free record, or that of the first expendable unit (group 1 or 2) destroyed to make room when
// the request is for a main unit; 0 when there is none.
uint32_t take_record(uint8_t* rdram, quorl_context* ctx, int32_t group) {
  for (int i = 0; i < ur::kCount; ++i) {
    // kAlive alone decides whether a record is free, and the lowest free index wins. Other fields
    // may still hold values of the last unit.
    if ((rd32(rdram, record(i) + ur::kFlags) & ur::kAlive) == 0) return record(i);
  }
  if (group != 0) return 0;
  for (int i = 0; i < ur::kCount; ++i) {
    // Every record is alive once the first loop has found nothing, so each kGroup read here
    // belongs to a current unit.
    const int32_t g = rds32(rdram, record(i) + ur::kGroup);
    if (g == 1 || g == 2) {
      // The record is returned without another look at kAlive, so this relies on the destroy call
      // being done with it when it returns.
      call(rdram, ctx, kDestroyUnit, {record(i), kNoKiller, 0});
      return record(i);
    }
  }
  return 0;
}

// Magazines are 16-bit counts indexed by weapon number, so weapon 12 is at kAmmo + 24. The weapon
// number is not checked.
void set_ammo(uint8_t* rdram, uint32_t unit, uint32_t weapon, uint16_t rounds) {
  wr16(rdram, unit + ur::kAmmo + 2 * weapon, rounds);
}

// Slot 1 and the magazines of every pick-up weapon while the all-weapons switch is on.
void give_all_weapons(uint8_t* rdram, uint32_t unit, uint32_t owner) {
  // Replaces the empty slot 1 that createUnit has just set, and weapon 3 gets its rounds in the
  // next line. This has to run after the ammo block is zeroed, or the rounds would be wiped.
  wr32(rdram, unit + ur::kSlotWeapons + 4, 3);
  for (uint32_t w : {2u, 3u, 4u, 9u, 11u, 13u, 14u}) set_ammo(rdram, unit, w, 30);
  for (uint32_t w : {6u, 15u}) set_ammo(rdram, unit, w, 100);
  set_ammo(rdram, unit, 16, 20);
  set_ammo(rdram, unit, 12, 1000);
  // A unit that is not pad driven keeps the weapons but gets no HUD flag and no mark.
  if (!pad_driven(rdram, unit)) return;
  wr32(rdram, unit + ur::kFlags, unit_flags(rdram, unit) | ur::kHudStatus);
  const uint32_t seat = rd8(rdram, owner + pr::kSeat);
  // Marks are written for seats 0 and 1 only; a higher seat would index beyond those two
  // halfwords.
  if (seat < 2) wr16(rdram, unit_data::kAllWeaponsMarks + 2 * seat, 1);
}

void bind_hud(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t owner) {
  const uint32_t seat = rd8(rdram, owner + pr::kSeat);
  const uint32_t slot0 = rd32(rdram, unit + ur::kSlotWeapons), slot1 = rd32(rdram, unit + ur::kSlotWeapons + 4);
  // The HUD is handed the addresses of the ammo, hit-point and score words instead of their
  // values. With weapon 1 in slot 0 the first address is kAmmo + 2.
  call(rdram, ctx, frontend::kBindSlot0WeaponHud, {unit + ur::kAmmo + 2 * slot0, seat, rd32(rdram, unit + ur::kType)});
  call(rdram, ctx, frontend::kBindSlot1WeaponHud, {unit + ur::kAmmo + 2 * slot1, seat, slot1});
  call(rdram, ctx, frontend::kSetPlayerHudRecord, {unit + ur::kMaxHitPoints, unit + ur::kHitPoints, seat});
  call(rdram, ctx, frontend::kSetPlayerHudValue, {owner + pr::kScore, seat});
  // The counterpart of give_all_weapons, which writes 1 while the switch is on. Between them,
  // creating a pad-driven unit for seat 0 or 1 leaves the mark matching the switch.
  if (rd8(rdram, unit_data::kAllWeaponsSwitch) == 0 && seat < 2) wr16(rdram, unit_data::kAllWeaponsMarks + 2 * seat, 0);
}

void bind_to_path(uint8_t* rdram, quorl_context* ctx, uint32_t unit) {
  // The owner index goes through a byte table to a slot, and the slot picks the track segment, so
  // kOwnerIndex and kPosition must be filled in before this runs.
  const uint32_t s = rd8(rdram, state::kPlayerToSlot + rd8(rdram, unit + ur::kOwnerIndex));
  const uint32_t segment = rd32(rdram, scene::level_environment::kWord) + scene::level_environment::kTrackSegments +
                           collision::track_segment::kBytes * s;
  const uint32_t angle = call(rdram, ctx, collision::kLinkBodyToSegment, {unit + ur::kBody, segment, unit + ur::kPosition});
  // Angles are 16 bits to the full turn, so 0x4000 adds a quarter turn and the cast wraps it:
  // 0xE000 + 0x4000 becomes 0x2000.
  wr16(rdram, unit + ur::kHeading, static_cast<uint16_t>(angle + 0x4000));
}

void attach_armed_objects(uint8_t* rdram, quorl_context* ctx, uint32_t unit, const Frame& frame) {
  // Cleared before the type test, so a reused record does not keep the gun count of its last unit
  // when the new type has none.
  wr8(rdram, unit + ur::kGunCount, 0);
  if ((rd32(rdram, unit_type_record(rdram, unit) + ut::kTypeFlags) & ut::kArmedObjects) == 0) return;
  // Twelve bytes of scratch in the caller's frame, which therefore has to reach at least offset
  // 0x4C; createUnit's is 0x60.
  const uint32_t offset = frame(0x40);
  wrf(rdram, offset, rdf(rdram, unit_data::kArmedOffsetX1));
  wrf(rdram, offset + 4, 0.0f);
  wrf(rdram, offset + 8, rdf(rdram, unit_data::kArmedOffsetHeight));
  const uint32_t zone = rd8(rdram, unit + ur::kZone), owner = rd8(rdram, unit + ur::kOwnerIndex);
  const uint32_t process = rd32(rdram, unit + ur::kProcess);
  wr32(rdram, unit + ur::kGuns,
       call(rdram, ctx, weapons::kSpawnArmedObject16, {kArmedObjectType, offset, 0xC000, 0x4000}, {zone, owner, process}));
  // Only x changes for the second object. Its two angles are those of the first in swapped order,
  // 0xC000 and 0x4000 being half a turn apart.
  wrf(rdram, offset, rdf(rdram, unit_data::kArmedOffsetX2));
  wr32(rdram, unit + ur::kGuns + 4,
       call(rdram, ctx, weapons::kSpawnArmedObject16, {kArmedObjectType, offset, 0x4000, 0xC000}, {zone, owner, process}));
  wr8(rdram, unit + ur::kGunCount, 2);
}

}  // namespace

namespace unit_calls {

// Scales the six box values of the unit's type by kSizeScale and registers an entry with them, so
// kType and kSizeScale must be set first. The owner is a process address, or 0 for an entry that
// belongs to nothing yet.
uint32_t register_unit_entry(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t owner, int32_t x, int32_t y,
                             uint32_t heading, uint32_t cell) {
  const uint32_t type = unit_type_record(rdram, unit);
  const float scale = rdf(rdram, unit + ur::kSizeScale);
  uint32_t extents[6];
  for (uint32_t i = 0; i < 6; ++i) {
    // Truncation goes toward zero on both sides: a box value of 25 at scale 1.5 gives 37, and -25
    // gives -37.
    const float e = static_cast<float>(rds16(rdram, type + ut::kBox + 2 * i)) * scale;
    extents[i] = static_cast<uint32_t>(static_cast<int16_t>(quorl::trunc_w_s(e)));
  }
  // Coordinates are cut to 16 bits and sign-extended, so 40000 would arrive as -25536.
  const auto s16 = [](int32_t v) { return static_cast<uint32_t>(static_cast<int16_t>(v)); };
  return call(rdram, ctx, collision::kGridRegister, {owner, s16(x), s16(y), 0},
              {extents[0], extents[1], extents[2], extents[3], extents[4], extents[5], heading, kEntryKind, cell}) &
         0xFFFF;
}

// An index outside the table gives 0, which callers have to test before they write through the
// address.
uint32_t grid_entry_address(uint32_t index) {
  if (index >= static_cast<uint32_t>(collision::grid::kEntryCount)) return 0;
  return collision::grid::kEntries + collision::grid::kEntryBytes * index;
}

// The mask lets callers pass plain angle differences: -0x4000 becomes 0xC000. The result comes
// back in float register 0.
float call_angle(uint8_t* rdram, quorl_context* ctx, uint32_t vram, uint32_t angle) {
  call(rdram, ctx, vram, {angle & 0xFFFF});
  return quorl::fpr_f32(ctx, 0);
}

// The scale travels in float register 12, the first float argument register of the calling
// convention, so the call itself lists no arguments.
float rand_float(uint8_t* rdram, quorl_context* ctx, float scale) {
  quorl::set_fpr_f32(ctx, 12, scale);
  call(rdram, ctx, kRandFloat);
  return quorl::fpr_f32(ctx, 0);
}

// Each spring is a displacement followed by its speed. The push adds k * cos to the first
// displacement and takes k * sin from the second, so at angle 0 the first gains k and the second
// stays.
void push_springs(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t rel, float k) {
  const float c = call_angle(rdram, ctx, kCosAngle16, rel);
  wrf(rdram, unit + ur::kSprings, rdf(rdram, unit + ur::kSprings) + k * c);
  const float s = call_angle(rdram, ctx, kSinAngle16, rel);
  wrf(rdram, unit + ur::kSprings + 8, rdf(rdram, unit + ur::kSprings + 8) - k * s);
  // Both speeds are zeroed, so the next step_springs starts from the new displacements without
  // earlier motion.
  wrf(rdram, unit + ur::kSprings + 4, 0.0f);
  wrf(rdram, unit + ur::kSprings + 12, 0.0f);
}

// This and join_group_list change only the list and its count; writing kGroup and calling the
// group hook are left to the caller.
void leave_group_list(uint8_t* rdram, uint32_t unit, uint32_t owner, int32_t group) { unlink(rdram, unit, owner, group); }
void join_group_list(uint8_t* rdram, uint32_t unit, uint32_t owner, uint32_t group) { push(rdram, unit, owner, group); }

void take_unit_out(uint8_t* rdram, quorl_context* ctx, uint32_t unit) {
  // Read before kGroup is overwritten, because both unlink and the hook need the old group.
  const int32_t group = rds32(rdram, unit + ur::kGroup);
  unlink(rdram, unit, rd32(rdram, unit + ur::kOwner), group);
  // Lowered without a test of kAlive, so this must run once for each live unit. A second call
  // would find kNoGroup and leave the lists alone, but would still lower the count.
  add16(rdram, ur::kLiveCount, -1);
  // From here on take_record may hand the record out again. The other fields are not wiped, so the
  // hook below can still read the unit's owner and position.
  wr32(rdram, unit + ur::kFlags, unit_flags(rdram, unit) & ~ur::kAlive);
  // The process must stop pointing at a record that may soon hold another unit.
  wr32(rdram, rd32(rdram, unit + ur::kProcess) + process_record::kOwned, 0);
  wr32(rdram, unit + ur::kGroup, static_cast<uint32_t>(ur::kNoGroup));
  call(rdram, ctx, kUnitGroupChangeHook, {unit, static_cast<uint32_t>(group), static_cast<uint32_t>(ur::kNoGroup), 0});
}

}  // namespace unit_calls

// Empties the table directly, without unlink or the group hook, so the list heads and counts in
// the player records are not changed here.
void clearUnits(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 24);
  call(rdram, ctx, audio::kBlockZero, {ur::kTable, ur::kBytes * ur::kCount});
  wr16(rdram, ur::kLiveCount, 0);
  // Each record gets its own bit, record 0 the value 1 and record 5 the value 32, which limits the
  // table to 32 records. createUnit does not write the field, so the bit stays with the record
  // through every reuse.
  for (int i = 0; i < ur::kCount; ++i) wr32(rdram, record(i) + ur::kSlotBit, 1u << i);
}

// Returns the new unit's address, or 0 when there is no owner, no record or no process. The steps
// build on one another: type before hit points, scale before the grid entry, cleared magazines
// before grants.
void createUnit(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x60);
  const uint32_t owner_index = rd8(rdram, p + us::kOwner);
  if (owner_index == pr::kNone) {
    // Every caller names an owner: the hit-point and speed factors are the owner's.
    std::fprintf(stderr, "createUnit: a unit without an owner is not created\n");
    set_v0(ctx, 0);
    return;
  }
  const uint32_t owner = player_address(owner_index);
  const int32_t group = rds32(rdram, p + us::kGroup);
  const uint32_t unit = take_record(rdram, ctx, group);
  if (unit == 0) {
    set_v0(ctx, 0);
    return;
  }
  // The process is obtained before the record is written, so a failure here leaves the live count
  // and the owner's lists without a trace of the new unit.
  const uint32_t process = call(rdram, ctx, kSpawnProcess, {kUnitKind});
  if (process == 0) {
    set_v0(ctx, 0);
    return;
  }
  wr32(rdram, process + process_record::kOwned, unit);
  wr32(rdram, unit + ur::kProcess, process);
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t v = rd32(rdram, p + us::kPosition + 4 * i);
    wr32(rdram, unit + ur::kPosition + 4 * i, v);
    // Previous position starts equal to the current one, so the first movement measured from it is
    // zero. The words are copied raw, without conversion.
    wr32(rdram, unit + ur::kPrevious + 4 * i, v);
  }
  wr16(rdram, unit + ur::kTurret, 0);
  wr16(rdram, unit + ur::kElevation, 0);
  wr16(rdram, unit + ur::kHeading, rd16(rdram, p + us::kHeading));
  wr8(rdram, unit + ur::kZone, rd8(rdram, p + us::kZone));
  wr8(rdram, unit + ur::kOwnerIndex, static_cast<uint8_t>(owner_index));
  wr32(rdram, unit + ur::kType, rd32(rdram, p + us::kType));
  wr32(rdram, unit + ur::kGroup, static_cast<uint32_t>(group));

  const uint32_t type = unit_type_record(rdram, unit);
  const float base = static_cast<float>(static_cast<int32_t>(rd16(rdram, type + ut::kHitPoints)));
  // The owner's second factor scales the type's value and the fraction is dropped: 75 at a factor
  // of 1.5 gives 112. The unit starts at its maximum.
  const int32_t hit_points = quorl::trunc_w_s(base * rdf(rdram, owner + pr::kFactors + 4));
  wr32(rdram, unit + ur::kMaxHitPoints, static_cast<uint32_t>(hit_points));
  wr32(rdram, unit + ur::kHitPoints, static_cast<uint32_t>(hit_points));
  add16(rdram, ur::kLiveCount, 1);
  // The whole word is replaced, so no flag of the record's last unit survives. take_unit_out
  // reverses this and the count above.
  wr32(rdram, unit + ur::kFlags, rd32(rdram, p + us::kFlags) | ur::kAlive);
  wr32(rdram, unit + ur::kOwner, owner);
  // A group outside the list range stays in kGroup but puts the unit in no list and no count.
  if (in_a_list(group)) push(rdram, unit, owner, static_cast<uint32_t>(group));
  const bool wide = (rd8(rdram, owner + pr::kFlags) & pr::kWideView) != 0;
  wr32(rdram, unit + ur::kSizeScale, rd32(rdram, wide ? unit_data::kWideSizeScale : unit_data::kSizeScale));
  // Zero means no sound. A handle left by the last unit would make stop_loop stop, or keep_playing
  // adjust, a sound that is not this unit's.
  for (uint32_t a : {ur::kEngineSound, ur::kBoostSound, ur::kChargeSound}) wr32(rdram, unit + a, 0);
  for (uint32_t i = 0; i < 4; ++i) wrf(rdram, unit + ur::kSprings + 4 * i, 0.0f);

  call(rdram, ctx, collision::kInitMotionBody, {unit + ur::kBody, type + ut::kMotion});
  // Scaled in place, so it has to follow the set-up of the motion body; the other way round, the
  // factor would apply to whatever speed the record held before.
  wrf(rdram, unit + ur::kTopSpeed, rdf(rdram, unit + ur::kTopSpeed) * rdf(rdram, owner + pr::kFactors + 8));
  // The entry's owner is the process, not the unit record, which is why overlap queries compare
  // owners with process addresses.
  const uint32_t entry = register_unit_entry(
      rdram, ctx, unit, process, quorl::trunc_w_s(rdf(rdram, unit + ur::kPosition)),
      quorl::trunc_w_s(rdf(rdram, unit + ur::kPosition + 4)), rd16(rdram, unit + ur::kHeading), rd8(rdram, unit + ur::kZone));
  wr16(rdram, unit + ur::kGridEntry, static_cast<uint16_t>(entry));

  call(rdram, ctx, audio::kBlockZero, {unit + ur::kAmmo, ur::kAmmoBytes});
  const uint32_t now = rd32(rdram, state::kFrameCounter);
  // Slot 0 starts with weapon 1, and 0 in slot 1 means the slot is empty, as the extra-weapon test
  // further down relies on.
  wr32(rdram, unit + ur::kSlotWeapons, 1);
  wr32(rdram, unit + ur::kSlotWeapons + 4, 0);
  wr32(rdram, unit + ur::kLastShots, now);
  wr32(rdram, unit + ur::kLastShots + 4, now);
  wr32(rdram, unit + ur::kSequenceStarts, static_cast<uint32_t>(kNeverStamped));
  wr32(rdram, unit + ur::kSequenceStarts + 4, static_cast<uint32_t>(kNeverStamped));
  set_ammo(rdram, unit, 1, static_cast<uint16_t>(rd32(rdram, type + ut::kFirstAmmo)));
  if (rd8(rdram, unit_data::kAllWeaponsSwitch) != 0) give_all_weapons(rdram, unit, owner);
  // Grants come after the magazines are cleared and filled, since anything granted earlier would
  // be wiped by the block zero.
  call(rdram, ctx, kApplyGrant, {unit, rd32(rdram, p + us::kGrants), 0});
  call(rdram, ctx, kApplyGrant, {unit, rd32(rdram, p + us::kGrants + 4), 0});

  wr16(rdram, unit + ur::kSpinAngle, 0);
  wr16(rdram, unit + ur::kStick, 0);
  wr16(rdram, unit + ur::kRollAngle, 0);
  wr32(rdram, unit + ur::kRollState, 0);
  wr32(rdram, unit + ur::kBoostEnd, 0);
  wr32(rdram, unit + ur::kBoostEnded, static_cast<uint32_t>(kNeverStamped));
  wrf(rdram, unit + ur::kTreadOffsets + 4, 0.0f);
  wrf(rdram, unit + ur::kTreadOffsets, 0.0f);
  wr32(rdram, unit + ur::kExtentValue, rd32(rdram, unit_data::kExtentValue));
  if (pad_driven(rdram, unit)) bind_hud(rdram, ctx, unit, owner);
  // A unit is tied to the path either by being in group 3 or by asking for it in its request
  // flags; the binding then replaces the requested heading.
  if (group == 3 || (rd32(rdram, p + us::kFlags) & ur::kPathBound) != 0) bind_to_path(rdram, ctx, unit);

  wr32(rdram, unit + ur::kCarried, 0);
  // Reported as a change from kNoGroup, the mirror of take_unit_out. Only creation passes the
  // request's address as the last argument; the other hook calls in this file pass 0.
  call(rdram, ctx, kUnitGroupChangeHook, {unit, static_cast<uint32_t>(ur::kNoGroup), static_cast<uint32_t>(group), p});
  attach_armed_objects(rdram, ctx, unit, frame);
  wr32(rdram, unit + ur::kHitFrame, static_cast<uint32_t>(ur::kNoHitStamp));
  wr32(rdram, unit + ur::kTrailStamp, static_cast<uint32_t>(kNeverStamped));
  wr8(rdram, unit + ur::kTrailIndex, 0);
  wr8(rdram, unit + ur::kTrailCount, 0);
  wr32(rdram, unit + ur::kGenerator, rd32(rdram, p + us::kGenerator));
  // Counts units as they are created; take_unit_out does not lower this total.
  if ((unit_flags(rdram, unit) & ur::kCountedObject) != 0) wr32(rdram, unit_data::kCountedTotal, rd32(rdram, unit_data::kCountedTotal) + 1);
  if (group == 0 && (rd8(rdram, owner + pr::kFlags) & pr::kExtraWeapon) != 0) {
    set_ammo(rdram, unit, 17, 1);
    // The extra weapon takes slot 1 only when nothing has filled it; otherwise the unit just
    // carries its single round.
    if (rd32(rdram, unit + ur::kSlotWeapons + 4) == 0) wr32(rdram, unit + ur::kSlotWeapons + 4, 17);
  }
  // Protection goes to group 0 units, and not to those created at frame 0. A unit created at frame
  // 1000 is protected until frame 1090, and its no-hit stamp is replaced by the protected one.
  if (call(rdram, ctx, kGameModeRangeTest) == 0 && group == 0 && now != 0) {
    wr32(rdram, unit + ur::kHitFrame, static_cast<uint32_t>(ur::kProtectedHitFrame));
    wr32(rdram, unit + ur::kProtectedUntil, now + kProtectionFrames);
    wr32(rdram, unit + ur::kFlags, unit_flags(rdram, unit) | ur::kProtected);
  }
  // The age of the last shell is then at least 1000 frames, well past the 8 that
  // updateUnitEngineSound looks for, so a new unit starts without the charge cue.
  wr32(rdram, unit + ur::kLastShell, static_cast<uint32_t>(kNeverStamped));
  wr32(rdram, unit + ur::kAirborneChange, static_cast<uint32_t>(kNeverStamped));
  set_v0(ctx, unit);
}

void removeUnitFromOwner(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 24);
  take_unit_out(rdram, ctx, unit);
}

// Also works when the old and new groups are equal: the count goes down and up again and the unit
// moves to the front. push does not check its input, so the unit needs an owner and the group must
// be below kNoGroup.
void setUnitGroup(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), group = arg(ctx, r_a1);
  Frame frame(rdram, ctx, 24);
  const uint32_t owner = rd32(rdram, unit + ur::kOwner);
  const int32_t old = rds32(rdram, unit + ur::kGroup);
  // There is a single kNext per unit, so it has to leave the old list first; pushing first would
  // overwrite the link to the rest of that list.
  unlink(rdram, unit, owner, old);
  push(rdram, unit, owner, group);
  wr32(rdram, unit + ur::kGroup, group);
  call(rdram, ctx, kUnitGroupChangeHook, {unit, static_cast<uint32_t>(old), group, 0});
}

void unitIsLive(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  // A vanished unit, such as one in mid-teleport, counts as not live although its record is still
  // taken. Address 0 gives 0 without a read.
  const bool live = unit != 0 && (unit_flags(rdram, unit) & (ur::kAlive | ur::kVanished)) == ur::kAlive;
  set_v0(ctx, live ? 1 : 0);
}

}  // namespace game::units
