// Breakable objects (process kinds 22 and 32): the spawn of level-item type 15, kind 32's texture
// frame, the break with its chain through the grid, and the message handler with its separate
// parts.
#include "game/objects/breakable_objects.h"

#include <iterator>

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/gameplay/clock.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/weapons/breakables.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_support.h"
#include "game/weapons/level_items.h"

namespace game::objects {

namespace {

using namespace weapons::breakables;
namespace bo = breakable;
namespace slot_f = scene::zone_item_slot;
namespace grid = collision::grid;
namespace li = weapons::level_items;

constexpr uint32_t kRecordBytes = 0x38;  // what the spawn asks of the pool (not read)
constexpr uint32_t kSpawnKind0Process = 0x800A2E30;
// Solid sub-types register with 2, the others with 0x8000, the same value as the mask of the
// chain's query.
constexpr uint32_t kSolidFlags = 2, kFlags = 0x8000;
// The chain's query: the kinds it meets and the margin that grows the box.
constexpr uint32_t kChainMask = 0x8000, kChainMargin = 2;
constexpr uint32_t kUnitHitsLight = 10, kSolidAnswer = 1;
// The cues of blast effects 1, 2 and 3.
constexpr uint32_t kBlastCues[] = {8, 10, 9};
// The check of the draw's remainder by the frame count.
constexpr uint32_t kFrameRemainderCheck = 0x800EAE58;

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }

uint8_t sub_type(const uint8_t* rdram, uint32_t r) { return rd8(rdram, r + bo::kSubType); }
bool sturdy(const uint8_t* rdram, uint32_t r) { return rd8(rdram, r + bo::kSturdy) != 0; }
// Solid decides how a unit is answered and which grid flags are used; sturdy decides whether a
// contact or a broadcast can break the object. A kSolid object stops a unit unharmed but breaks
// from a projectile, while kSturdySolid withstands both.
bool solid(uint8_t sub) { return sub == bo::kSolid || sub == bo::kWearing || sub == bo::kSturdySolid; }
// Serial 0 counts as ended. The null test must stay first, because a grid hit may carry owner 0.
bool live(const uint8_t* rdram, uint32_t r) { return r != 0 && rd32(rdram, r + process_record::kSerial) != 0; }

// Declared ahead because the chain and the break call each other.
void break_object(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t heading);

// Breaks every live kind-22 object of another sub-type whose box overlaps the entry's, in hit
// order. A break reached from one of these breaks (an effect that broadcasts at once) may free
// owners further down the list: those are passed by.
void break_overlapping(uint8_t* rdram, quorl_context* ctx, uint32_t index, uint32_t heading) {
  namespace hit = collision::grid_contact;
  // The frame has room for hit::kMax contacts, placed from 0x18 up, above the area for outgoing
  // arguments.
  Frame frame(rdram, ctx, 0x18 + hit::kBytes * hit::kMax + 8);
  const uint32_t hits = frame(0x18);
  // Must be cleared before the call, so that the query runs with the switch at 0.
  wr16(rdram, grid::kVerticalTestSwitch, 0);
  const uint32_t n =
      call(rdram, ctx, collision::kGridQueryOverlap, {index, kChainMask, hits, kChainMargin}, {0}) & 0xFFFF;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t owner = rd32(rdram, hits + hit::kBytes * i + hit::kOwner);
    if (!live(rdram, owner)) continue;
    // Passing by kChain objects keeps the recursion shallow: a chain breaks its neighbours
    // directly, but neither itself nor another chain object. Kind 32 is passed by as well.
    if (rds32(rdram, owner + process_record::kKind) != kBreakableKind || sub_type(rdram, owner) == bo::kChain) continue;
    break_object(rdram, ctx, owner, heading);
  }
}

// The slot is changed first, then the chain runs, the box is released, the burst and effect are
// started, and the process is killed. The slot outlives the record and goes on showing the broken
// part, if there is one.
void break_object(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t heading) {
  if (!live(rdram, r)) return;
  Frame frame(rdram, ctx, 0x30);
  const uint32_t slot = rd32(rdram, r + bo::kSlot), remains = rd32(rdram, r + bo::kBroken);
  if (slot != 0) {
    if (remains == 0) {
      wr8(rdram, slot + slot_f::kViews, 0);
    } else {
      wr32(rdram, slot + slot_f::kPart, remains);
    }
  }
  const uint8_t sub = sub_type(rdram, r);
  // The chain has to run while this object's own box is still registered, since the query is made
  // from its entry index.
  if (sub == bo::kChain && rd16(rdram, r + bo::kEntry) != grid::kNoEntry) {
    // Comparing serials, rather than testing for 0, also notices a record that has been taken over
    // by a new process during the chain.
    const uint32_t serial = rd32(rdram, r + process_record::kSerial);
    break_overlapping(rdram, ctx, rd16(rdram, r + bo::kEntry), heading);
    // Broken by its own chain: that break did the rest.
    if (rd32(rdram, r + process_record::kSerial) != serial) return;
  }
  if (sub == bo::kStarter) call(rdram, ctx, kSpawnKind0Process);
  const uint32_t index = rd16(rdram, r + bo::kEntry);
  // Released ahead of the area blast below, so a broadcast that the blast sends at once no longer
  // finds this object on the grid.
  if (index != grid::kNoEntry) {
    call(rdram, ctx, collision::kGridRelease, {index});
    wr16(rdram, r + bo::kEntry, grid::kNoEntry);
  }
  const uint32_t zone = rd8(rdram, r + bo::kZone), position = r + bo::kPosition;
  const uint32_t angle = rd16(rdram, r + bo::kHeading);
  call(rdram, ctx, weapons::kParticleBurstOverParts, {rd32(rdram, r + bo::kDebris), position, angle, zone},
       {heading & 0xFFFF, 0});
  const uint32_t effect = rd8(rdram, r + bo::kEffect);
  if (effect == 0) {
    play_break_cue(rdram, ctx, position, zone);
    if (slot != 0) smoke_puffs(rdram, ctx, slot, zone, kBreakableSmokeBase, kBreakableSmokeRange);
  } else {
    // The blast's point is picked at random in the slot's box, so without a slot there is no
    // blast, though the cue below still plays.
    if (slot != 0) {
      const uint32_t point = frame(0x18);
      random_point_in_box(rdram, ctx, slot, 0, kBreakableBlastRange, point);
      call(rdram, ctx, weapons::kAreaBlast, {point, angle, zone, effect}, {0});
    }
    // Effect 1 plays cue 8, effect 2 cue 10 and effect 3 cue 9. A higher effect number has no cue,
    // and the bound keeps the index inside the table.
    if (effect <= std::size(kBlastCues)) play_cue(rdram, ctx, kBlastCues[effect - 1], position, zone);
  }
  // Last, because the zone, position, debris and effect are all read from this record up to here.
  call(rdram, ctx, kKillProcess, {r});
}

// Sub-type 3 loses the amount: at 0 or less it breaks, below 75 it shows its damaged model.
void wear(uint8_t* rdram, quorl_context* ctx, uint32_t r, int32_t amount, uint32_t heading) {
  const int32_t strength =
      static_cast<int32_t>(static_cast<uint32_t>(rds32(rdram, r + bo::kStrength)) - static_cast<uint32_t>(amount));
  wr32(rdram, r + bo::kStrength, static_cast<uint32_t>(strength));
  // Exactly 0 already breaks it here, whereas kind 24 needs a result below 0.
  if (strength <= 0) return break_object(rdram, ctx, r, heading);
  const uint32_t damaged = rd32(rdram, r + bo::kDamaged), slot = rd32(rdram, r + bo::kSlot);
  // A strength of 90 that loses 20 is 70, below 75, so the slot changes to the damaged part.
  // Without a damaged part or a slot, only the number changes.
  if (strength < bo::kDamagedBelow && damaged != 0 && slot != 0) wr32(rdram, slot + slot_f::kPart, damaged);
}

// Handles a broadcast by sub-type: a wearing object loses the amount, a sturdy one ignores it, and
// any other breaks whatever the amount.
void damage(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t data) {
  Frame frame(rdram, ctx, 0x18);
  const uint32_t heading = heading_between(rdram, ctx, data, r + bo::kPosition);
  if (sub_type(rdram, r) == bo::kWearing) return wear(rdram, ctx, r, rds32(rdram, data + kBroadcastAmount), heading);
  if (!sturdy(rdram, r)) break_object(rdram, ctx, r, heading);
}

// Does not look at sturdiness or strength, so this message breaks even the sub-types that contacts
// and broadcasts leave standing.
void blast(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t data) {
  Frame frame(rdram, ctx, 0x18);
  break_object(rdram, ctx, r, heading_between(rdram, ctx, data, r + bo::kPosition));
}

void contact(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t sender, uint32_t data, uint32_t at) {
  const uint32_t kind = sender_kind(rdram, sender);
  if (!in_table(kind)) return;
  Frame frame(rdram, ctx, 0x18);
  // A contact brings its own heading in the message, so none is worked out from positions as in
  // damage and blast.
  const uint32_t heading = rd16(rdram, data + kContactHeading);
  switch (kind) {
    case kUnitKind:
      // A solid object only answers; a unit never wears or breaks it.
      if (solid(sub_type(rdram, r))) return answer(rdram, at, kSolidAnswer);
      answer(rdram, at, kUnitHitsLight);
      // A sturdy light object gives the same answer 10 as a breaking one but stays in place.
      if (!sturdy(rdram, r)) break_object(rdram, ctx, r, heading);
      return;
    case kMissileKind:
    case kStreamKind:
    case kShellKind:
    case kTrailKind:
    case kShotKind:
      // Projectiles are answered 1 for every sub-type, whether or not the object then breaks.
      answer(rdram, at, kSolidAnswer);
      if (sub_type(rdram, r) == bo::kWearing) return wear(rdram, ctx, r, rds32(rdram, data + kContactStrength), heading);
      if (!sturdy(rdram, r)) break_object(rdram, ctx, r, heading);
      return;
    case kKind28:
    case kKind66:
      return answer(rdram, at, kSolidAnswer);
    default:
      return;
  }
}

// Needs no broken test as kind 24 does, because a break ends this object's process.
void area_query(uint8_t* rdram, uint32_t r, uint32_t data, uint32_t at) {
  answer_area_query(rdram, data, at, rd8(rdram, r + bo::kZone), r + bo::kPosition);
}

}  // namespace

// Reads the level entry: half +2 is the intact part, +4 the debris, +6 the broken part and +0x0A
// the damaged one; byte +8 is the sub-type and byte +9 the effect played on the break.
void spawnItemType15(uint8_t* rdram, quorl_context* ctx) {
  const li::SpawnArgs a = li::spawn_args(rdram, ctx);
  Frame frame(rdram, ctx, 0x40);
  const uint8_t sub = rd8(rdram, a.entry + 8);
  // Sub-type kAnimated alone becomes kind 32, which also takes it out of reach of other objects'
  // chains.
  const uint32_t r = weapons::effects::spawn(rdram, ctx, sub == bo::kAnimated ? kAnimatedBreakableKind : kBreakableKind,
                                             kRecordBytes);
  if (r == 0) return;
  const uint32_t part = rd16(rdram, a.entry + 2);
  const uint32_t intact = li::part_entry(rdram, ctx, a, part);
  wr32(rdram, r + bo::kDebris, li::part_entry(rdram, ctx, a, rd16(rdram, a.entry + 4)));
  wr32(rdram, r + bo::kBroken, li::part_entry(rdram, ctx, a, rd16(rdram, a.entry + 6)));
  wr32(rdram, r + bo::kDamaged, li::part_entry(rdram, ctx, a, rd16(rdram, a.entry + 0x0A)));
  const uint32_t cls =
      call(rdram, ctx, weapons::kItemPartAngleClass, {a.directory, a.package, part, 0}, {rd32(rdram, a.position + 8), a.zone});
  wr32(rdram, r + bo::kSlot, li::take_slot(rdram, ctx, a, intact, 0, li::kAllViews, static_cast<uint8_t>(cls)));
  // The record's address is registered along with the box; the chain reads it back as the hit's
  // owner.
  wr16(rdram, r + bo::kEntry, static_cast<uint16_t>(li::register_parts(rdram, ctx, a, part, solid(sub) ? kSolidFlags : kFlags, r)));
  wr16(rdram, r + bo::kHeading, static_cast<uint16_t>(a.heading));
  wr8(rdram, r + bo::kZone, static_cast<uint8_t>(a.zone));
  wr8(rdram, r + bo::kSturdy, sub == bo::kSturdyLight || sub == bo::kSturdySolid ? 1 : 0);
  wr8(rdram, r + bo::kEffect, rd8(rdram, a.entry + 9));
  wr8(rdram, r + bo::kSubType, sub);
  weapons::effects::copy_vec3(rdram, r + bo::kPosition, a.position);
  wr32(rdram, r + bo::kStrength, bo::kFullStrength);
  // A still object stores 1, so a remainder by this count would be 0.
  wr8(rdram, r + bo::kFrames, static_cast<uint8_t>(sub == bo::kAnimated ? texture_frames(rdram, ctx, intact) : 1));
}

void itemObject32Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), slot = rd32(rdram, r + bo::kSlot);
  if (slot == 0) return;
  // Keeps the upper four bits of the views byte and replaces the lower four: counter 7 with 3
  // frames gives frame 1.
  const int32_t frame = rem_s32(rds32(rdram, kFrameCounter), rd8(rdram, r + bo::kFrames), kFrameRemainderCheck);
  wr8(rdram, slot + slot_f::kViews, static_cast<uint8_t>((rd8(rdram, slot + slot_f::kViews) & 0xF0) | frame));
}

// Runs the chain for a given grid entry without breaking the entry's own object first; only the
// low 16 bits of the index count.
void breakOverlappingItemObjects22(uint8_t* rdram, quorl_context* ctx) {
  break_overlapping(rdram, ctx, arg(ctx, 0) & 0xFFFF, arg(ctx, 1));
}

void breakItemObject22(uint8_t* rdram, quorl_context* ctx) { break_object(rdram, ctx, arg(ctx, 0), arg(ctx, 1)); }

void func_800EB308(uint8_t* rdram, quorl_context* ctx) {
  contact(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3));
}

void itemObject22AreaQuery(uint8_t* rdram, quorl_context* ctx) { area_query(rdram, arg(ctx, 0), arg(ctx, 2), arg(ctx, 3)); }

void itemObject22Blast(uint8_t* rdram, quorl_context* ctx) { blast(rdram, ctx, arg(ctx, 0), arg(ctx, 2)); }

void itemObject22Damage(uint8_t* rdram, quorl_context* ctx) { damage(rdram, ctx, arg(ctx, 0), arg(ctx, 2)); }

// Broadcasts and waves have separate handlers here, since only the broadcast handler respects wear
// and sturdiness.
void func_800EB4FC(uint8_t* rdram, quorl_context* ctx) {
  handle_message(rdram, ctx, {contact, damage, area_query, blast});
}

}  // namespace game::objects
