// Shattering items (process kind 26): the spawn of level-item type 24, the shatter, the update that
// hands the item to its slot, the draw and the message handler with its separate parts.
#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/gameplay/clock.h"
#include "game/objects/breakable_items.h"
#include "game/scene/contract.h"
#include "game/weapons/breakables.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_support.h"
#include "game/weapons/level_item_support.h"
#include "game/weapons/level_items.h"

namespace game::objects {

namespace {

using namespace weapons::breakables;
namespace si = shattering_item;
namespace slot_f = scene::zone_item_slot;
namespace grid = collision::grid;
namespace li = weapons::level_items;

constexpr uint32_t kRecordBytes = 0x34;  // what the spawn asks of the pool (not read)
// kFlags marks the collision entry while this process owns it; the update swaps it for kLeftFlag
// when the wreck stays behind.
constexpr uint32_t kFlags = 0x8000, kLeftFlag = 0x40;
constexpr uint16_t kRaise = 20;
// kAllViews fills the upper four bits of the slot's view byte, one for each view; the lower four
// can hold a texture frame.
constexpr uint8_t kSelfDrawn = 2, kAllViews = 0xF0, kClass = 1;
constexpr uint32_t kUnitAnswer = 10, kSolidAnswer = 1;
// The sender kinds of the contact table: 4..50.
constexpr uint32_t kLastContactKind = 50;
// The checks of the remainders by the frame count: the spawn's random frame and the draw's frame.
constexpr uint32_t kSpawnRemainderCheck = 0x800ED990, kDrawRemainderCheck = 0x800EDDCC;
constexpr uint32_t kMatrixBytes = 68;

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
uint32_t entry_address(uint32_t index) { return grid::kEntries + grid::kEntryBytes * index; }

// The draw parameter of the bursts: the texture frame, 0 while it animates.
uint32_t draw_parameter(const uint8_t* rdram, uint32_t r) {
  const uint8_t frame = rd8(rdram, r + si::kFrame);
  return frame == si::kAnimated ? 0 : frame;
}

// Breaks the item once: kShattered guards the entry and is set at the end, so later hits start no
// second burst or cue. Only the effects happen here. The model, the slot and the collision entry
// stay intact until the next update sees the byte. With directed set, the burst also gets the low
// 16 bits of aim as a heading; otherwise aim is ignored.
void shatter(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t aim, bool directed) {
  if (rd8(rdram, r + si::kShattered) != 0) return;
  Frame frame(rdram, ctx, 0x30);
  const uint32_t burst = rd32(rdram, r + si::kBurst), position = r + si::kPosition;
  const uint32_t angle = rd16(rdram, r + si::kHeading), zone = rd8(rdram, r + si::kZone);
  if (directed) {
    call(rdram, ctx, weapons::kParticleBurstOverParts, {burst, position, angle, zone},
         {aim & 0xFFFF, draw_parameter(rdram, r)});
  } else {
    call(rdram, ctx, weapons::kParticleBurst, {burst, position, angle, zone}, {draw_parameter(rdram, r), 0, 0, 0, 0});
  }
  play_break_cue(rdram, ctx, position, zone);
  wr8(rdram, r + si::kShattered, 1);
}

// Breaks the item with a directed burst, its heading worked out between the position that data
// points to and the item's own.
void blast(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t data) {
  Frame frame(rdram, ctx, 0x18);
  const uint32_t aim = heading_between(rdram, ctx, data, r + si::kPosition);
  shatter(rdram, ctx, r, aim, true);
}

void contact(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t sender, uint32_t /*data*/, uint32_t at) {
  const uint32_t kind = sender_kind(rdram, sender);
  // One unsigned comparison tests both ends of the range: a kind below kFirstTableKind wraps to a
  // huge number and is turned away as well.
  if (kind - kFirstTableKind > kLastContactKind - kFirstTableKind) return;
  Frame frame(rdram, ctx, 0x18);
  switch (kind) {
    case kUnitKind:
      // The answer is written even when shatter returns early, so a unit touching an item already
      // broken but not yet updated still gets 10.
      shatter(rdram, ctx, r, 0, false);
      return answer(rdram, at, kUnitAnswer);
    case kMissileKind:
    case kStreamKind:
    case kShellKind:
    case kTrailKind:
    case kShotKind:
      shatter(rdram, ctx, r, 0, false);
      return answer(rdram, at, kSolidAnswer);
    // This kind is answered as by a solid object but does not break the item.
    case kKind28:
      return answer(rdram, at, kSolidAnswer);
    default:
      return;
  }
}

// Answered also while it shatters.
void area_query(uint8_t* rdram, uint32_t r, uint32_t data, uint32_t at) {
  answer_area_query(rdram, data, at, rd8(rdram, r + si::kZone), r + si::kPosition);
}

}  // namespace

// Sets up the record from the level entry, whose halfwords at +2, +4 and +6 name the intact,
// broken and burst parts and whose byte at +8 asks for a texture frame. The slot and the collision
// entry can each be unavailable; the item then lives on without them, and later code has to test
// for slot 0 and kNoEntry.
void spawnItemType23(uint8_t* rdram, quorl_context* ctx) {
  const li::SpawnArgs a = li::spawn_args(rdram, ctx);
  Frame frame(rdram, ctx, 0x40);
  const uint32_t r = weapons::effects::spawn(rdram, ctx, kShatteringItemKind, kRecordBytes);
  if (r == 0) return;
  const uint32_t part = rd16(rdram, a.entry + 2), broken_part = rd16(rdram, a.entry + 4);
  const uint32_t intact = li::part_entry(rdram, ctx, a, part);
  wr32(rdram, r + si::kIntact, intact);
  wr32(rdram, r + si::kBroken, li::part_entry(rdram, ctx, a, broken_part));
  wr32(rdram, r + si::kBurst, li::part_entry(rdram, ctx, a, rd16(rdram, a.entry + 6)));
  const uint32_t slot = li::take_slot(rdram, ctx, a, intact, kSelfDrawn, kAllViews, kClass);
  wr32(rdram, r + si::kSlot, slot);
  const uint32_t index = li::register_parts(rdram, ctx, a, part, kFlags, r);
  wr16(rdram, r + si::kEntry, static_cast<uint16_t>(index));
  if (index != grid::kNoEntry) {
    const uint32_t e = entry_address(index);
    // Turns the top offset into a sum with the entry's kZ and adds 20: an offset of 30 at kZ 100
    // becomes 150. The sum is kept to 16 bits.
    wr16(rdram, e + kTopOffset,
         static_cast<uint16_t>(rd16(rdram, e + kTopOffset) + rd16(rdram, e + collision::grid_entry::kZ) + kRaise));
  }
  wr16(rdram, r + si::kHeading, static_cast<uint16_t>(a.heading));
  wr8(rdram, r + si::kZone, static_cast<uint8_t>(a.zone));
  weapons::effects::copy_vec3(rdram, r + si::kPosition, a.position);
  const uint32_t frames = weapons::breakables::texture_frames(rdram, ctx, intact);
  wr8(rdram, r + si::kFrames, static_cast<uint8_t>(frames));
  const uint8_t wanted = rd8(rdram, a.entry + 8);
  uint8_t chosen = wanted;
  // A request for the animated texture passes untouched. A random request, or a frame the model
  // does not have, is replaced by a remainder: asking for frame 5 of 3 with random number 7 gives
  // frame 1.
  if (wanted != si::kAnimated && (wanted == si::kRandomFrame || wanted >= rd8(rdram, r + si::kFrames))) {
    chosen = static_cast<uint8_t>(
        rem_u32(weapons::effects::rand_int(rdram, ctx), rd8(rdram, r + si::kFrames), kSpawnRemainderCheck));
  }
  wr8(rdram, r + si::kFrame, chosen);
  // Shares the byte with the view bits, so a frame must stay below 16 or it would spill into them.
  if (chosen != si::kAnimated && slot != 0) wr8(rdram, slot + slot_f::kViews, rd8(rdram, slot + slot_f::kViews) | chosen);
  wr8(rdram, r + si::kShattered, 0);
  // The broken part's box top; a missing part has no box to read.
  const uint32_t top = broken_part == weapons::kNoPart
                           ? 0
                           : rd16(rdram, weapons::part_box_of(rdram, a.directory, a.package, broken_part) +
                                             weapons::part_box::kTop) & 0xFF;
  wr32(rdram, r + si::kWreckTop, top);
}

void shatterItemObject26(uint8_t* rdram, quorl_context* ctx) {
  shatter(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2) != 0);
}

// Ends the process once the item has shattered, leaving the wreck to the slot and the collision
// entry, which outlive the record. Until then it only refreshes the slot's view bits.
void itemObject26Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1), slot = rd32(rdram, r + si::kSlot);
  if (rd8(rdram, r + si::kShattered) == 0) {
    // ORs the view bits back in, so a view cleared since the last update counts again, and leaves
    // the frame in the lower bits alone.
    if (slot != 0) wr8(rdram, slot + slot_f::kViews, rd8(rdram, slot + slot_f::kViews) | kAllViews);
    return;
  }
  if (slot != 0) {
    // From here the slot's draw mode is no longer kSelfDrawn, and its part is the broken model
    // instead of the intact one.
    wr8(rdram, slot + slot_f::kDrawMode, 0);
    wr32(rdram, slot + slot_f::kPart, rd32(rdram, r + si::kBroken));
  }
  const uint32_t index = rd16(rdram, r + si::kEntry);
  if (index != grid::kNoEntry) {
    const uint32_t e = entry_address(index);
    wr16(rdram, e + kTopOffset, static_cast<uint16_t>(rd32(rdram, r + si::kWreckTop)));
    // The record ends with this update, so the entry must not keep its address as owner.
    wr32(rdram, e + kOwnerWord, 0);
    // Sets 0x40 and clears 0x8000, keeping the other bits: 0x8001 becomes 0x0041.
    wr32(rdram, e + kFlagsWord, (rd32(rdram, e + kFlagsWord) | kLeftFlag) & ~kFlags);
  }
  wr32(rdram, verdict, 1);
  // A plain store, unlike the OR above: it also wipes the intact model's frame, so 0xF2 becomes
  // 0xF0.
  if (slot != 0) wr8(rdram, slot + slot_f::kViews, kAllViews);
}

// Draws the intact model for the views that see it. The slot serves only for its view bits here,
// and without a slot nothing is drawn.
void itemObject26Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x70);
  const uint32_t m = frame(0x20);
  weapons::effects::copy_words(rdram, m, kShatteringMatrixTemplate, kMatrixBytes);
  const uint32_t slot = rd32(rdram, r + si::kSlot), zone = rd8(rdram, r + si::kZone);
  if (slot == 0) return;
  // A view must be set in the slot and have its player in the item's zone: slot byte 0xF0 with
  // zone byte 0x03 gives mask 0x03.
  const uint32_t mask = (rd8(rdram, slot + slot_f::kViews) >> 4) & rd8(rdram, scene::view_record::kZoneViews + zone);
  if (mask == 0) return;
  const uint8_t fixed = rd8(rdram, r + si::kFrame);
  // An animated item steps one texture per frame of the global counter, so counter 10 with 4
  // frames shows frame 2, and items with equal frame counts run in step.
  const uint32_t shown = fixed == si::kAnimated ? static_cast<uint32_t>(rem_s32(rds32(rdram, kFrameCounter),
                                                                                rd8(rdram, r + si::kFrames),
                                                                                kDrawRemainderCheck))
                                                : fixed;
  const uint32_t position = r + si::kPosition;
  const uint32_t lights = call(rdram, ctx, scene::kApplySceneLights, {zone, position});
  // The height at +8 is passed before y at +4, since the matrix takes height as its middle
  // coordinate.
  call(rdram, ctx, weapons::effects::kSetMatrixYawAndTranslation,
       {m, rd32(rdram, position), rd32(rdram, position + 8), rd32(rdram, position + 4)},
       {rd16(rdram, r + si::kHeading)});
  call(rdram, ctx, scene::kQueueModelForViews, {rd32(rdram, r + si::kIntact), lights, m, 0}, {0, shown & 0xFF, mask});
}

void func_800EDF14(uint8_t* rdram, quorl_context* ctx) {
  contact(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3));
}

// Takes the record and the data pointer in the message handler's argument places; the second
// argument is skipped.
void itemObject26Blast(uint8_t* rdram, quorl_context* ctx) { blast(rdram, ctx, arg(ctx, 0), arg(ctx, 2)); }

void itemObject26Message(uint8_t* rdram, quorl_context* ctx) {
  // The handlers go in by position, and blast fills both the second and the fourth place, so those
  // two messages break the item alike.
  handle_message(rdram, ctx, {contact, blast, area_query, blast});
}

}  // namespace game::objects
