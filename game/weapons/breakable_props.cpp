// Breakable props (process kind 14): the spawn of level-item type 5, the break and the message
// handler with its separate parts; and what the breakable kinds share.
#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/weapons/breakables.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_support.h"
#include "game/weapons/level_item_support.h"
#include "game/weapons/level_items.h"

namespace game::weapons {

namespace breakables {

namespace {
// Turns a level item into a prop that breaks once. The spawn fills a record, puts the intact model
// in a slot and a box on the grid; later the message handler leads contacts, broadcasts and waves
// to break_prop, which swaps in the wreck model and lowers the grid entry. The broken byte of the
// record is the state these paths share: break_prop returns at once when it is set, and the spawn
// clears it. The functions in the breakables namespace work on a record, slot or grid index given
// by the caller, so they do not depend on the prop's own layout.
constexpr uint32_t kHeadingBetweenPoints = 0x8009E9C8;
constexpr uint32_t kOne = 0x3F800000;  // 1.0f
}  // namespace

void handle_message(uint8_t* rdram, quorl_context* ctx, const MessageParts& parts) {
  const uint32_t r = quorl::arg_u32(ctx, quorl::r_a0), sender = quorl::arg_u32(ctx, quorl::r_a1);
  const uint32_t code = quorl::arg_u32(ctx, quorl::r_a2), data = quorl::arg_u32(ctx, quorl::r_a3);
  // The answer address is the fifth argument and lies on the caller's stack, so it is fetched
  // before the Frame below is opened.
  const uint32_t at = effects::stack_arg(rdram, ctx, 0);
  Frame frame(rdram, ctx, 0x20);
  switch (code) {
    case kContact:
      return parts.contact(rdram, ctx, r, sender, data, at);
    case kBroadcast:
      return parts.broadcast(rdram, ctx, r, data);
    case kAreaQuery:
      return parts.query(rdram, r, data, at);
    case kAreaWave:
      return parts.wave(rdram, ctx, r, data);
    default:
      return;
  }
}

uint32_t sender_kind(const uint8_t* rdram, uint32_t sender) { return rd32(rdram, sender + 4); }

// Runs one overlap query into a buffer in its own stack frame, sized for kMax results, and then
// messages the owners one by one. An owner with several overlapping boxes gets one message per
// box.
void touch_overlapping_owners(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t index) {
  namespace contact = collision::grid_contact;
  constexpr uint32_t kTouchMask = 0x100000, kTouchMargin = 2;
  if (index == collision::grid::kNoEntry) return;
  Frame frame(rdram, ctx, 0x20 + contact::kBytes * contact::kMax);
  const uint32_t hits = frame(0x20);
  wr16(rdram, collision::grid::kVerticalTestSwitch, 0);
  const uint32_t n =
      call(rdram, ctx, collision::kGridQueryOverlap, {index, kTouchMask, hits, kTouchMargin}, {0}) & 0xFFFF;
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t owner = rd32(rdram, hits + contact::kBytes * k + contact::kOwner);
    if (owner == 0) continue;
    // Handler table rows are 12 bytes, with the message handler at +4: kind 14 reads its handler
    // at table + 172.
    const uint32_t handler = rd32(rdram, kProcessHandlerTable + 12 * rd32(rdram, owner + process_record::kKind) + 4);
    // The zeros are the code (kContact), the data address and the answer address, so a receiver
    // has neither contact data nor a place to answer.
    if (handler != 0) call(rdram, ctx, handler, {owner, r, 0, 0}, {0});
  }
}

void answer(uint8_t* rdram, uint32_t at, uint32_t value) { wr32(rdram, at, value); }

void answer_area_query(uint8_t* rdram, uint32_t data, uint32_t at, uint32_t zone, uint32_t position) {
  // A query that fails either test leaves the answer bytes as they were. On a match only byte 0 of
  // the first word is written, and the height is not reported.
  if (rd32(rdram, data + kQueryFlags) != 0 || rd8(rdram, data + kQueryZone) != zone) return;
  wr8(rdram, at, 1);
  wr32(rdram, at + kAnswerX, rd32(rdram, position));
  wr32(rdram, at + kAnswerY, rd32(rdram, position + 4));
}

uint32_t heading_between(uint8_t* rdram, quorl_context* ctx, uint32_t from, uint32_t to) {
  return call(rdram, ctx, kHeadingBetweenPoints, {from, to}) & 0xFFFF;
}

void play_cue(uint8_t* rdram, quorl_context* ctx, uint32_t cue, uint32_t position, uint32_t zone) {
  // Floats travel here as raw 32-bit words, which is why the position is read with rd32 and the
  // level is the bit pattern of 1.0.
  call(rdram, ctx, effects::kPlaySoundAt, {cue, rd32(rdram, position), rd32(rdram, position + 4), kOne}, {zone});
}

void play_break_cue(uint8_t* rdram, quorl_context* ctx, uint32_t position, uint32_t zone) {
  const uint32_t r = effects::rand_int(rdram, ctx);
  play_cue(rdram, ctx, (r & 1) != 0 ? kOddCue : kEvenCue, position, zone);
}

// The three draws sit in separate statements because each one advances the random sequence. Folded
// into the put_vec3 call, their order would be up to the compiler. For a box with x from -50 to
// 150, x is -50 plus a draw over 200.
void random_point_in_box(uint8_t* rdram, quorl_context* ctx, uint32_t slot, uint32_t base, uint32_t range,
                         uint32_t out) {
  namespace slot_f = scene::zone_item_slot;
  const float min_x = rds16(rdram, slot + slot_f::kBox + 0), min_y = rds16(rdram, slot + slot_f::kBox + 2);
  const float max_x = rds16(rdram, slot + slot_f::kBox + 4), max_y = rds16(rdram, slot + slot_f::kBox + 6);
  const float x = min_x + effects::rand_float(rdram, ctx, max_x - min_x);
  const float rise = effects::rand_float(rdram, ctx, rdf(rdram, range));
  const float height = base != 0 ? rdf(rdram, base) + rise : rise;
  const float y = min_y + effects::rand_float(rdram, ctx, max_y - min_y);
  effects::put_vec3(rdram, out, x, y, height);
}

void smoke_puffs(uint8_t* rdram, quorl_context* ctx, uint32_t slot, uint32_t zone, uint32_t base, uint32_t range) {
  Frame frame(rdram, ctx, 0x30);
  const uint32_t point = frame(0x18);
  for (int i = 0; i < 2; ++i) {
    random_point_in_box(rdram, ctx, slot, base, range, point);
    call(rdram, ctx, kSpawnEffect, {point, 0, zone, kOne}, {kSmokePuff, 0});
  }
}

uint32_t texture_frames(uint8_t* rdram, quorl_context* ctx, uint32_t part_entry) {
  // A missing link (no part, model, first part or texture list) loads no image.
  const uint32_t model = part_entry == 0 ? 0 : rd32(rdram, part_entry + scene::scene_object::kFirstModel);
  const uint32_t first_part = model == 0 ? 0 : rd32(rdram, model + scene::scene_model::kFirstPart);
  const uint32_t list = first_part == 0 ? 0 : rd32(rdram, first_part + scene::scene_part::kTexture);
  if (list == 0) return 1;
  const uint32_t count = call(rdram, ctx, scene::kCountTextureImages, {list});
  // The result is at least 1, whether the list is missing or counts no images.
  return count == 0 ? 1 : count;
}

}  // namespace breakables

namespace {

using namespace breakables;
namespace slot_f = scene::zone_item_slot;

constexpr uint32_t kRecordBytes = 0x2C;  // what the spawn asks of the pool (not read)
constexpr int32_t kTallTop = 81;         // a top from here up gives the slot the occluding class
constexpr int32_t kLowTop = 36;          // the top that registers as a low obstacle
constexpr uint32_t kTallClass = 0x81, kClass = 1;
constexpr uint32_t kLowFlags = 0x800000, kFlags = 0x400;
// The mask clears both flags the spawn may have registered, 0x800000 and 0x400, so one expression
// serves low and ordinary props: 0x400 becomes 0x200.
constexpr uint32_t kBrokenFlag = 0x200, kBrokenMask = 0xFF7FFBFF;
constexpr uint16_t kWreckTop = 2;
constexpr uint8_t kOccludes = 0x80;
constexpr uint32_t kUnitHitsIntact = 10, kUnitHitsWreck = 9, kSolid = 1;

uint32_t grid_entry(uint32_t index) { return collision::grid::kEntries + collision::grid::kEntryBytes * index; }

bool broken(const uint8_t* rdram, uint32_t r) { return rd8(rdram, r + prop::kBroken) != 0; }

// The heading is that of the blow and goes to the debris burst together with the prop's own
// heading. A prop without a slot still gets its cue and debris but no smoke, since the smoke needs
// the slot's box; one without a grid entry skips both grid writes.
void break_prop(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t heading) {
  if (broken(rdram, r)) return;
  Frame frame(rdram, ctx, 0x28);
  const uint32_t zone = rd8(rdram, r + prop::kZone), position = r + prop::kPosition;
  play_break_cue(rdram, ctx, position, zone);
  wr8(rdram, r + prop::kBroken, 1);
  const uint32_t slot = rd32(rdram, r + prop::kSlot);
  if (slot != 0) {
    // Takes the occluding bit off a tall prop, 0x81 to 1, because the low wreck replaces the model
    // that hid what was behind it. Class 1 stays as it is.
    wr8(rdram, slot + slot_f::kClass, rd8(rdram, slot + slot_f::kClass) & ~kOccludes);
    wr32(rdram, slot + slot_f::kPart, rd32(rdram, r + prop::kWreck));
  }
  const uint32_t index = rd16(rdram, r + prop::kEntry);
  if (index != collision::grid::kNoEntry) {
    const uint32_t e = grid_entry(index);
    wr32(rdram, e + kFlagsWord, (rd32(rdram, e + kFlagsWord) | kBrokenFlag) & kBrokenMask);
  }
  call(rdram, ctx, kParticleBurstOverParts, {rd32(rdram, r + prop::kDebris), position, rd16(rdram, r + prop::kHeading), zone},
       {heading & 0xFFFF, 0});
  if (slot != 0) smoke_puffs(rdram, ctx, slot, zone, kPropSmokeBase, kPropSmokeRange);
  // The top drops last, so the grid entry keeps its full height while the debris and smoke are
  // spawned.
  if (index != collision::grid::kNoEntry) wr16(rdram, grid_entry(index) + kTopOffset, kWreckTop);
}

// Serves broadcasts and waves alike, as both carry a point at the head of their data. The heading
// runs from that point to the prop, so it points away from the source.
void hit_from_point(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t point) {
  if (broken(rdram, r)) return;
  Frame frame(rdram, ctx, 0x18);
  break_prop(rdram, ctx, r, heading_between(rdram, ctx, point, r + prop::kPosition));
}

void contact(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t sender, uint32_t data, uint32_t at) {
  const uint32_t kind = sender_kind(rdram, sender);
  // Kinds outside 4 to 66 leave before the contact data is read, and get no answer.
  if (!in_table(kind)) return;
  Frame frame(rdram, ctx, 0x18);
  const uint32_t heading = rd16(rdram, data + kContactHeading);
  switch (kind) {
    case kUnitKind:
      // A unit is answered in both states, 9 for the wreck and 10 for the touch that breaks it.
      // The 10 is written before break_prop sets the broken byte.
      if (broken(rdram, r)) return answer(rdram, at, kUnitHitsWreck);
      answer(rdram, at, kUnitHitsIntact);
      return break_prop(rdram, ctx, r, heading);
    case kMissileKind:
    case kShellKind:
    case kTrailKind:
    case kShotKind:
      // Projectiles get no answer from a wreck; the one that breaks the prop is answered with
      // kSolid.
      if (broken(rdram, r)) return;
      break_prop(rdram, ctx, r, heading);
      return answer(rdram, at, kSolid);
    case kKind28:
      // This kind finds the prop solid while it is intact but does not break it.
      if (!broken(rdram, r)) answer(rdram, at, kSolid);
      return;
    case kKind66:
      // Answered the same for prop and wreck, without breaking anything.
      return answer(rdram, at, kSolid);
    default:
      return;
  }
}

void area_query(uint8_t* rdram, uint32_t r, uint32_t data, uint32_t at) {
  // A wreck gives no answer, so area queries find intact props only.
  if (broken(rdram, r)) return;
  answer_area_query(rdram, data, at, rd8(rdram, r + prop::kZone), r + prop::kPosition);
}

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }

}  // namespace

void spawnItemType5(uint8_t* rdram, quorl_context* ctx) {
  const level_items::SpawnArgs a = level_items::spawn_args(rdram, ctx);
  Frame frame(rdram, ctx, 0x38);
  const uint32_t r = effects::spawn(rdram, ctx, kPropKind, kRecordBytes);
  // Without a record nothing has been placed yet, so the item leaves no slot or grid box behind.
  if (r == 0) return;
  const uint32_t part = rd16(rdram, a.entry + 2);
  const uint32_t intact = level_items::part_entry(rdram, ctx, a, part);
  wr32(rdram, r + prop::kDebris, level_items::part_entry(rdram, ctx, a, rd16(rdram, a.entry + 4)));
  wr32(rdram, r + prop::kWreck, level_items::part_entry(rdram, ctx, a, rd16(rdram, a.entry + 6)));
  // A missing part has no box to read: it counts as a top of 0.
  const int32_t top =
      part == kNoPart ? 0 : rds16(rdram, part_box_of(rdram, a.directory, a.package, part) + part_box::kTop);
  // Tops of 81 and more take class 0x81, so 80 still gives 1. The low flag below needs a top of
  // exactly 36; 35 and 37 register with 0x400.
  wr32(rdram, r + prop::kSlot,
       level_items::take_slot(rdram, ctx, a, intact, 0, level_items::kAllViews,
                              static_cast<uint8_t>(top >= kTallTop ? kTallClass : kClass)));
  wr16(rdram, r + prop::kEntry,
       static_cast<uint16_t>(level_items::register_parts(rdram, ctx, a, part, top == kLowTop ? kLowFlags : kFlags, r)));
  wr16(rdram, r + prop::kHeading, static_cast<uint16_t>(a.heading));
  wr8(rdram, r + prop::kZone, static_cast<uint8_t>(a.zone));
  // Must be written here, since a pool record can still hold old words and a leftover non-zero
  // byte would make the new prop count as broken.
  wr8(rdram, r + prop::kBroken, 0);
  effects::copy_vec3(rdram, r + prop::kPosition, a.position);
}

void breakItemObject14(uint8_t* rdram, quorl_context* ctx) { break_prop(rdram, ctx, arg(ctx, 0), arg(ctx, 1)); }

// Takes the data in a2 and the answer address in a3, unlike the message handler, where a2 is the
// code and the answer address is on the stack.
void func_800E18D8(uint8_t* rdram, quorl_context* ctx) {
  contact(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3));
}

void itemObject14AreaQuery(uint8_t* rdram, quorl_context* ctx) { area_query(rdram, arg(ctx, 0), arg(ctx, 2), arg(ctx, 3)); }

void itemObject14HitFromPoint(uint8_t* rdram, quorl_context* ctx) { hit_from_point(rdram, ctx, arg(ctx, 0), arg(ctx, 2)); }

void func_800E1A4C(uint8_t* rdram, quorl_context* ctx) {
  // The order follows MessageParts: contact, broadcast, query, wave.
  handle_message(rdram, ctx, {contact, hit_from_point, area_query, hit_from_point});
}

}  // namespace game::weapons
