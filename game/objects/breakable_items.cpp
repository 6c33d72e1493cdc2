// Breakable items (process kinds 24 and 25): the spawn of level-item type 10, the break, kind 25's
// texture frame and the message handler with its separate parts.
#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/gameplay/clock.h"
#include "game/objects/breakable_items.h"
#include "game/scene/contract.h"
#include "game/weapons/breakables.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_support.h"
#include "game/weapons/level_items.h"

namespace game::objects {

namespace {

using namespace weapons::breakables;
namespace bi = breakable_item;
namespace slot_f = scene::zone_item_slot;
namespace grid = collision::grid;
namespace li = weapons::level_items;

constexpr uint32_t kRecordBytes = 0x30;  // what the spawn asks of the pool (not read)
// The two sets differ only in bit 2, which the spawn adds for an item whose box will stay as a
// wreck.
constexpr uint32_t kWreckFlags = 0x100002, kFlags = 0x100000;
// On the break, 0x200 is set and bits 0x100000 and 2 are cleared, so a flags word of 0x100002 ends
// as 0x200.
constexpr uint32_t kWreckFlag = 0x200, kWreckMask = 0xFFEFFFFD;
constexpr uint16_t kWreckTop = 2;
constexpr uint8_t kBrokenClass = 1;
constexpr uint32_t kUnitHitsIntact = 1, kUnitHitsWreck = 9, kSolidAnswer = 1;
// The check of the draw's remainder by the frame count.
constexpr uint32_t kFrameRemainderCheck = 0x800ED63C;

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
bool broken(const uint8_t* rdram, uint32_t r) { return rd8(rdram, r + bi::kBrokenFlag) != 0; }

// Breaks the item once: the flag is set before any call, so a second break reaching the same
// record returns at the top. The aim counts only when directed is true; otherwise the burst gets
// no heading.
void destroy(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t aim, bool directed) {
  if (broken(rdram, r)) return;
  Frame frame(rdram, ctx, 0x30);
  wr8(rdram, r + bi::kBrokenFlag, 1);
  const uint32_t slot = rd32(rdram, r + bi::kSlot), remains = rd32(rdram, r + bi::kBroken);
  if (slot != 0) {
    wr8(rdram, slot + slot_f::kClass, kBrokenClass);
    // Without a broken part the views byte goes to 0, and the slot shows nothing.
    if (remains == 0) {
      wr8(rdram, slot + slot_f::kViews, 0);
    } else {
      wr32(rdram, slot + slot_f::kPart, remains);
    }
  }
  const uint32_t burst = rd32(rdram, r + bi::kBurst), position = r + bi::kPosition;
  const uint32_t angle = rd16(rdram, r + bi::kHeading), zone = rd8(rdram, r + bi::kZone);
  if (directed) {
    call(rdram, ctx, weapons::kParticleBurstOverParts, {burst, position, angle, zone}, {aim & 0xFFFF, 0});
  } else {
    call(rdram, ctx, weapons::kParticleBurst, {burst, position, angle, zone}, {0, 0, 0, 0, 0});
  }
  const uint32_t index = rd16(rdram, r + bi::kEntry);
  if (index == grid::kNoEntry) return;
  // An item without a wreck gives up its box and then its process. The kill comes last because the
  // record is still written just before it.
  if (rd8(rdram, r + bi::kWreck) == 0) {
    call(rdram, ctx, collision::kGridRelease, {index});
    wr16(rdram, r + bi::kEntry, grid::kNoEntry);
    call(rdram, ctx, kKillProcess, {r});
    return;
  }
  // A wreck keeps its process and its entry, so later contacts still reach this record. Only the
  // entry's flags and top offset change.
  const uint32_t e = grid::kEntries + grid::kEntryBytes * index;
  wr32(rdram, e + kFlagsWord, (rd32(rdram, e + kFlagsWord) | kWreckFlag) & kWreckMask);
  wr16(rdram, e + kTopOffset, kWreckTop);
}

// Answers go to the address in at. Projectile kinds wear the item down, units only get an answer,
// and the two building kinds break it without one.
void contact(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t sender, uint32_t data, uint32_t at) {
  const uint32_t kind = sender_kind(rdram, sender);
  if (!in_table(kind)) return;
  Frame frame(rdram, ctx, 0x18);
  switch (kind) {
    case kUnitKind:
      return answer(rdram, at, broken(rdram, r) ? kUnitHitsWreck : kUnitHitsIntact);
    case kKind28:
    case kKind66:
      return answer(rdram, at, kSolidAnswer);
    case kMissileKind:
    case kShellKind:
    case kTrailKind:
    case kShotKind: {
      // A projectile that meets a wreck gets no answer at all, while a unit still gets 9.
      if (broken(rdram, r)) return;
      answer(rdram, at, kSolidAnswer);
      // The subtraction is done unsigned so that it wraps instead of overflowing a signed value.
      const int32_t left = static_cast<int32_t>(rd32(rdram, r + bi::kHitPoints) - rd32(rdram, data + kContactStrength));
      wr32(rdram, r + bi::kHitPoints, static_cast<uint32_t>(left));
      // Only a result below 0 breaks it. Hits of 20, 20 and 10 take 50 down to 0 and the item
      // still stands; a further hit of 1 gives -1 and breaks it.
      if (left < 0) destroy(rdram, ctx, r, 0, false);
      return;
    }
    case kBuildingKind:
    case kBuildingKind21:
      return destroy(rdram, ctx, r, 0, false);
    default:
      return;
  }
}

// Ignores hit points: one message is enough. The heading between the message's data and the item's
// position aims the burst.
void blast(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t data) {
  if (broken(rdram, r)) return;
  Frame frame(rdram, ctx, 0x18);
  destroy(rdram, ctx, r, heading_between(rdram, ctx, data, r + bi::kPosition), true);
}

// A broken item no longer answers, even when its wreck box is still on the grid.
void area_query(uint8_t* rdram, uint32_t r, uint32_t data, uint32_t at) {
  if (broken(rdram, r)) return;
  answer_area_query(rdram, data, at, rd8(rdram, r + bi::kZone), r + bi::kPosition);
}

}  // namespace

// Reads the level entry: half +2 is the intact part, +4 the burst, +6 the broken part, byte +8 the
// wreck switch and byte +9 picks kind 25 over kind 24.
void spawnItemType10(uint8_t* rdram, quorl_context* ctx) {
  const li::SpawnArgs a = li::spawn_args(rdram, ctx);
  Frame frame(rdram, ctx, 0x40);
  const bool animated = rd8(rdram, a.entry + 9) != 0;
  const uint32_t r = weapons::effects::spawn(rdram, ctx, animated ? kAnimatedItemKind : kBreakableItemKind, kRecordBytes);
  // No slot or grid entry has been taken yet, so there is nothing to give back when no record is
  // available.
  if (r == 0) return;
  const uint32_t part = rd16(rdram, a.entry + 2);
  const uint32_t intact = li::part_entry(rdram, ctx, a, part);
  wr32(rdram, r + bi::kBurst, li::part_entry(rdram, ctx, a, rd16(rdram, a.entry + 4)));
  wr32(rdram, r + bi::kBroken, li::part_entry(rdram, ctx, a, rd16(rdram, a.entry + 6)));
  const uint8_t wreck = rd8(rdram, a.entry + 8);
  wr8(rdram, r + bi::kWreck, wreck);
  const uint32_t cls =
      call(rdram, ctx, weapons::kItemPartAngleClass, {a.directory, a.package, part, 0}, {rd32(rdram, a.position + 8), a.zone});
  wr32(rdram, r + bi::kSlot, li::take_slot(rdram, ctx, a, intact, 0, li::kAllViews, static_cast<uint8_t>(cls)));
  wr16(rdram, r + bi::kEntry,
       static_cast<uint16_t>(li::register_parts(rdram, ctx, a, part, wreck != 0 ? kWreckFlags : kFlags, r)));
  wr32(rdram, r + bi::kHitPoints, bi::kFullHitPoints);
  wr16(rdram, r + bi::kHeading, static_cast<uint16_t>(a.heading));
  wr8(rdram, r + bi::kZone, static_cast<uint8_t>(a.zone));
  wr8(rdram, r + bi::kBrokenFlag, 0);
  weapons::effects::copy_vec3(rdram, r + bi::kPosition, a.position);
  // This count is the divisor in kind 25's draw, so it must not be 0 there; kind 24 stores 0.
  wr8(rdram, r + bi::kFrames, static_cast<uint8_t>(animated ? texture_frames(rdram, ctx, intact) : 0));
}

void destroyItemObject24(uint8_t* rdram, quorl_context* ctx) {
  destroy(rdram, ctx, arg(ctx, 0), arg(ctx, 1), (arg(ctx, 2) & 0xFF) != 0);
}

void itemObject25Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), slot = rd32(rdram, r + bi::kSlot);
  if (slot == 0) return;
  // The frame goes into the low four bits and the upper four are kept. With a counter of 10 and 4
  // frames, the remainder 2 turns a views byte of 0xF1 into 0xF2.
  const int32_t frame = rem_s32(rds32(rdram, kFrameCounter), rd8(rdram, r + bi::kFrames), kFrameRemainderCheck);
  wr8(rdram, slot + slot_f::kViews, static_cast<uint8_t>((rd8(rdram, slot + slot_f::kViews) & 0xF0) | frame));
}

void func_800ED698(uint8_t* rdram, quorl_context* ctx) {
  contact(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3));
}

void itemObject24AreaQuery(uint8_t* rdram, quorl_context* ctx) { area_query(rdram, arg(ctx, 0), arg(ctx, 2), arg(ctx, 3)); }

void itemObject24Blast(uint8_t* rdram, quorl_context* ctx) { blast(rdram, ctx, arg(ctx, 0), arg(ctx, 2)); }

// The second and fourth handlers are the same function, so a broadcast's amount plays no part for
// these items, unlike kind 22.
void func_800ED804(uint8_t* rdram, quorl_context* ctx) {
  handle_message(rdram, ctx, {contact, blast, area_query, blast});
}

}  // namespace game::objects
