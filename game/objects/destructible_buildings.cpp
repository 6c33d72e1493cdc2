// Destructible buildings (kind 21): the spawn with its objective count, texture frames and unit
// generator; the update through the flash, the fall with its sound, debris, touches and smoke, and
// the sinking into the ruin; the draw per state; the messages that damage, blast and query it.
#include "game/objects/destructible_buildings.h"

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/gameplay/clock.h"
#include "game/gameplay/processes.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/weapons/breakables.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_support.h"
#include "game/weapons/level_item_support.h"
#include "game/weapons/level_items.h"
#include "runtime/float_convert.h"

namespace game::objects {

namespace {

using namespace weapons::breakables;
using weapons::effects::rand_float;
namespace bd = building;
namespace slot_f = scene::zone_item_slot;
namespace ge = collision::grid_entry;
namespace li = weapons::level_items;
namespace pd = scene::package_descriptor;

constexpr uint32_t kRecordBytes = 0x3C;  // what the spawn asks of the pool (not read)
constexpr uint32_t kNoEntry = collision::grid::kNoEntry;
constexpr uint32_t kObjectiveTotal = 0x802194B0;
constexpr uint32_t kSlotPlayers = 0x80219582;
constexpr uint32_t kKind33Head = 0x80224EAA;
constexpr uint32_t kHandlerTable = kProcessHandlerTable;
// These are addresses of floats that rdf reads at run time, not the values themselves.
constexpr uint32_t kSpread = 0x80076274, kSmokeRange = 0x80076278, kSmokeBase = 0x8007627C;
constexpr uint32_t kSinkRate = 0x80076280, kSinkDivisor = 0x80076284;
constexpr uint32_t kMatrixTemplate = 0x80076288, kMatrixBytes = 68;
constexpr uint32_t kCornerSmoke = 0x8011551C, kObjectiveBlast = 0x80115444;
constexpr uint32_t kPlaySoundCue = 0x800979F4, kDrawMorphedModel = 0x80079968;
constexpr uint32_t kNoGenerator = 0xFFFFFFFF;
constexpr uint32_t kSolidFlags = 2, kDrawMode = 2, kRuinDrawMode = 1, kRuinClass = 1;
// Applied by sink() to the kind bits of the grid entry: 0x40 is set and 0x2 cleared when the ruin
// takes over.
constexpr uint32_t kRuinFlagsOn = 0x40, kRuinFlagsOff = 0x2;
constexpr uint32_t kOddCue21 = 11, kEvenCue21 = 9, kObjectiveCue = 21;
constexpr uint32_t kNoPlayer = 127, kBlastAmount = 100, kBlastLevel = 99;
constexpr uint32_t kTouchedCode = 2;
constexpr uint32_t kFrameCheck = 0x800EA258;  // the remainder of the texture frame
constexpr uint32_t kFlash[6] = {0xFB000000, 0xFAFA00FF, 0xFC147E04, 0x5FFEFDFE, 0xE200001C, 0xC8112078};
constexpr uint32_t kNoBlastAnswer = 5;
// The console's memory, where a generator entry must lie.
constexpr uint64_t kMemoryStart = 0x80000000, kMemoryEnd = 0x80800000, kGeneratorEntryBytes = 0x10;

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }

// Slot bytes change only through a slot the zone gave (a building without one is on the grid only).
void slot_byte(uint8_t* rdram, uint32_t slot, uint32_t field, uint8_t keep, uint8_t set) {
  // The new byte is (old & keep) | set. With 0x31 in the byte, keep 0xF0 and set 0x02 give 0x32; a
  // keep of 0 replaces the whole byte.
  if (slot != 0) wr8(rdram, slot + field, static_cast<uint8_t>((rd8(rdram, slot + field) & keep) | set));
}

uint8_t state(const uint8_t* rdram, uint32_t r) { return rd8(rdram, r + bd::kState); }
uint32_t entry_index(const uint8_t* rdram, uint32_t r) { return rd16(rdram, r + bd::kEntry); }
uint32_t entry_address(uint32_t index) { return collision::grid::kEntries + collision::grid::kEntryBytes * index; }

void lose_hit_points(uint8_t* rdram, uint32_t r, uint32_t amount) {
  // The byte wraps below zero and the update reads it back as signed: 10 less 30 is stored as 236
  // and read as -20, which counts as destroyed.
  wr8(rdram, r + bd::kHitPoints, static_cast<uint8_t>(rd8(rdram, r + bd::kHitPoints) - amount));
}

// The message handler of kind k, 0 for none.
uint32_t message_handler(const uint8_t* rdram, uint32_t kind) { return rd32(rdram, kHandlerTable + 12 * kind + 4); }

// Clearing the word makes a second call do nothing. That matters because both the update, when the
// hit points run out, and a later blast come through here.
void stop_generator(uint8_t* rdram, quorl_context* ctx, uint32_t r) {
  const uint32_t g = rd32(rdram, r + bd::kGenerator);
  if (g == 0) return;
  call(rdram, ctx, weapons::kUnlinkFromUnitGenerator, {g});
  wr32(rdram, r + bd::kGenerator, 0);
}

// The standing model's texture images less one (countTextureImages), 0 for a missing link.
uint32_t image_count(uint8_t* rdram, quorl_context* ctx, uint32_t part_entry) {
  const uint32_t model = part_entry == 0 ? 0 : rd32(rdram, part_entry + scene::scene_object::kFirstModel);
  const uint32_t first = model == 0 ? 0 : rd32(rdram, model + scene::scene_model::kFirstPart);
  const uint32_t list = first == 0 ? 0 : rd32(rdram, first + scene::scene_part::kTexture);
  return list == 0 ? 0 : call(rdram, ctx, scene::kCountTextureImages, {list}) & 0xFF;
}

void touch_overlaps(uint8_t* rdram, quorl_context* ctx, uint32_t r) {
  touch_overlapping_owners(rdram, ctx, r, entry_index(rdram, r));
}

// The fall of state 3: sound, ruin height on the grid, debris, touches, corner smoke, objective.
void fall(uint8_t* rdram, quorl_context* ctx, uint32_t r) {
  // particleBurst takes five stack words (sp+0x10..sp+0x20): the corners lie above them.
  Frame frame(rdram, ctx, 0x78);
  // Four corners of two floats fill 0x28..0x47, and the smoke point takes the three words from
  // 0x48.
  const uint32_t corners = frame(0x28), point = frame(0x48);
  const uint32_t position = r + bd::kPosition, zone = rd8(rdram, r + bd::kZone), slot = rd32(rdram, r + bd::kSlot);
  const uint32_t e = entry_address(entry_index(rdram, r));
  const uint32_t cue = (weapons::effects::rand_int(rdram, ctx) & 1) != 0 ? kOddCue21 : kEvenCue21;
  play_cue(rdram, ctx, cue, position, zone);
  // Clears the top bit of the class byte and leaves the other seven as they were.
  slot_byte(rdram, slot, slot_f::kClass, 0x7F, 0);
  // Set before the touches and the area message below, so that an area query or blast reaching
  // this building during them finds it sinking and returns at once.
  wr8(rdram, r + bd::kState, bd::kSinking);
  // The weight starts at 0 here and is raised by sink(); the draw uses it to blend the two
  // collapse models.
  wr8(rdram, r + bd::kWeight, 0);
  // The entry must hold the ruin's height before top is computed, since the smoke is placed by the
  // ruin and not by the standing building.
  wr16(rdram, e + ge::kZ1, rd8(rdram, r + bd::kRuinHeight));
  call(rdram, ctx, collision::kGridEntryCorners, {e, corners});
  // The sum is cut to 16 bits and read as signed, so a negative base works: 0xFFF6 (-10) plus a
  // height of 40 gives 30.
  const float top = static_cast<float>(static_cast<int16_t>(rd16(rdram, e + ge::kZ) + rd16(rdram, e + ge::kZ1)));
  call(rdram, ctx, weapons::kParticleBurst, {rd32(rdram, r + bd::kDebris), position, rd16(rdram, r + bd::kHeading), zone},
       {0, 0, 0, 0, 0});
  touch_overlaps(rdram, ctx, r);
  const float x = rdf(rdram, position), y = rdf(rdram, position + 4), spread = rdf(rdram, kSpread);
  for (uint32_t k = 0; k < 4; ++k) {
    // Moves the point along the line from the centre to the corner. For a centre at 100 and a
    // corner at 140, a spread of 0.5 would give 120 and a spread of 1 the corner itself.
    wrf(rdram, point, x + (rdf(rdram, corners + 8 * k) - x) * spread);
    wrf(rdram, point + 4, y + (rdf(rdram, corners + 8 * k + 4) - y) * spread);
    // Both the fixed and the random part of the smoke height scale with top, so a higher ruin gets
    // higher and more widely scattered smoke.
    const float base = rdf(rdram, kSmokeBase) * top;
    wrf(rdram, point + 8, base + rand_float(rdram, ctx, rdf(rdram, kSmokeRange) * top));
    call(rdram, ctx, weapons::kSpawnEffect, {point, 0, zone, float_bits(1.0f)}, {kCornerSmoke, 0});
  }
  const uint8_t variant = rd8(rdram, r + bd::kVariant);
  if (variant == bd::kAnnounced) {
    call(rdram, ctx, kPlaySoundCue, {kObjectiveCue});
    // The wave has to be sent first: its result, 1 when it started and 0 when it was refused, is
    // handed on to the blast effect.
    const uint32_t wave =
        call(rdram, ctx, kSendAreaMessage, {position, zone, kNoPlayer, kBlastAmount}, {kBlastLevel, 0});
    call(rdram, ctx, weapons::kSpawnEffect, {position, 0, zone, float_bits(1.0f)}, {kObjectiveBlast, wave});
    // The head is an index into the process pool, -1 when no kind-33 process exists. The message
    // goes out only when that process and a handler for its kind are both there, with this
    // building as the sender.
    const int16_t head = rds16(rdram, kKind33Head);
    const uint32_t handler = message_handler(rdram, 33);
    if (head != -1 && handler != 0) {
      call(rdram, ctx, handler, {kProcessPool + kProcessRecordSize * static_cast<uint32_t>(head), r, kTouchedCode, 0},
           {0});
    }
  } else if (variant == bd::kCounted) {
    // Takes back the one that spawnItemType21 added for this building.
    wr32(rdram, kObjectiveTotal, rd32(rdram, kObjectiveTotal) - 1);
  }
}

// Raises the blend weight each update and, once it would pass 255, hands the building over to its
// ruin: the slot and the grid entry stay behind with the ruin's values while the verdict ends the
// process.
void sink(uint8_t* rdram, uint32_t r, uint32_t verdict) {
  const float step = weapons::effects::frame_time_scale(rdram) * rdf(rdram, kSinkRate) / rdf(rdram, kSinkDivisor);
  // The fraction is dropped on every update, so a step must reach 1 for the weight to grow. From
  // 250 a step of 4.5 stores 254, and the next one gives 258 and finishes the sinking.
  const int32_t w = quorl::trunc_w_s(step + static_cast<float>(rd8(rdram, r + bd::kWeight)));
  if (w < 256) return wr8(rdram, r + bd::kWeight, static_cast<uint8_t>(w));
  const uint32_t slot = rd32(rdram, r + bd::kSlot);
  // From here the slot describes the ruin by itself, with its own draw mode, class and part, and
  // no longer depends on this process.
  slot_byte(rdram, slot, slot_f::kDrawMode, 0, kRuinDrawMode);
  slot_byte(rdram, slot, slot_f::kClass, 0, kRuinClass);
  if (slot != 0) wr32(rdram, slot + slot_f::kPart, rd32(rdram, r + bd::kRuin));
  const uint32_t index = entry_index(rdram, r);
  if (index == kNoEntry) return;
  const uint32_t e = entry_address(index);
  // The entry outlives the record, so it must not keep pointing at a building whose process is
  // ending.
  wr32(rdram, e + ge::kOwner, 0);
  wr32(rdram, e + ge::kKindBits, (rd32(rdram, e + ge::kKindBits) | kRuinFlagsOn) & ~kRuinFlagsOff);
  // fall() has already written this height, but a blasted building never went through fall() and
  // still has its standing height on the grid.
  wr16(rdram, e + ge::kZ1, rd8(rdram, r + bd::kRuinHeight));
  wr32(rdram, verdict, 1);
}

// Sorts senders into three groups: units and kinds 28 and 66 get answer 1 and do no harm,
// projectiles get answer 1 and take off their strength, and the trail kind gets its own answer
// without damage. Other senders get no answer. Only the hit points change here; the collapse
// starts in the next standing update.
void contact(uint8_t* rdram, quorl_context*, uint32_t r, uint32_t sender, uint32_t data, uint32_t at) {
  const uint32_t kind = sender_kind(rdram, sender);
  if (!in_table(kind)) return;
  switch (kind) {
    case kUnitKind:
    case kKind28:
    case kKind66:
      return answer(rdram, at, 1);
    case kMissileKind:
    case kStreamKind:
    case kShellKind:
    case kShotKind:
      lose_hit_points(rdram, r, rd32(rdram, data + kContactStrength));
      return answer(rdram, at, 1);
    case kTrailKind:
      return answer(rdram, at, kNoBlastAnswer);
    default:
      return;
  }
}

void damage(uint8_t* rdram, quorl_context*, uint32_t r, uint32_t data) {
  // There is no state test, because hit points are looked at only while the building stands; a
  // later loss has no effect.
  lose_hit_points(rdram, r, rd32(rdram, data + kBroadcastAmount));
}

void area_query(uint8_t* rdram, uint32_t r, uint32_t data, uint32_t at) {
  // An announced building never answers an area query, and no building does once it is sinking.
  if (rd8(rdram, r + bd::kVariant) == bd::kAnnounced || state(rdram, r) >= bd::kSinking) return;
  answer_area_query(rdram, data, at, rd8(rdram, r + bd::kZone), r + bd::kPosition);
}

// Breaks the building in one go from any state before sinking. It skips the flash and fall(), and
// with them the sound cue, the corner smoke and the objective step, and throws the debris along
// the heading between the blast point and the building.
void blast(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t data) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t h = heading_between(rdram, ctx, data, r + bd::kPosition);
  if (state(rdram, r) >= bd::kSinking) return;
  stop_generator(rdram, ctx, r);
  call(rdram, ctx, weapons::kParticleBurstOverParts,
       {rd32(rdram, r + bd::kDebris), r + bd::kPosition, rd16(rdram, r + bd::kHeading), rd8(rdram, r + bd::kZone)},
       {h & 0xFFFF, 0});
  wr8(rdram, r + bd::kState, bd::kSinking);
  // At 255 the draw leaves out the blended model and shows the ruin alone, and the next step of at
  // least 1 takes sink() to its end.
  wr8(rdram, r + bd::kWeight, 255);
}

}  // namespace

// Builds the record from the level entry: halves +2 to +0x0A name the standing, two collapse, ruin
// and debris parts, and the word at +0x10 an optional generator. The record is filled first, then
// the slot and the grid entry are taken, and the generator comes last because it is given the
// finished record.
void spawnItemType21(uint8_t* rdram, quorl_context* ctx) {
  const li::SpawnArgs a = li::spawn_args(rdram, ctx);
  Frame frame(rdram, ctx, 0x40);
  const uint32_t r = weapons::effects::spawn(rdram, ctx, kBuildingKind, kRecordBytes);
  // Without a record nothing else is taken, so no slot or grid entry is left without an owner.
  if (r == 0) return;
  const uint32_t part = rd16(rdram, a.entry + 2);
  const uint32_t standing = li::part_entry(rdram, ctx, a, part);
  wr32(rdram, r + bd::kModelA, li::part_entry(rdram, ctx, a, rd16(rdram, a.entry + 4)));
  wr32(rdram, r + bd::kModelB, li::part_entry(rdram, ctx, a, rd16(rdram, a.entry + 6)));
  wr32(rdram, r + bd::kRuin, li::part_entry(rdram, ctx, a, rd16(rdram, a.entry + 8)));
  wr32(rdram, r + bd::kDebris, li::part_entry(rdram, ctx, a, rd16(rdram, a.entry + 0x0A)));
  wr8(rdram, r + bd::kState, bd::kStanding);
  wr8(rdram, r + bd::kWeight, 0);
  weapons::effects::copy_vec3(rdram, r + bd::kPosition, a.position);
  wr16(rdram, r + bd::kHeading, static_cast<uint16_t>(a.heading));
  wr8(rdram, r + bd::kZone, static_cast<uint8_t>(a.zone));
  const uint8_t variant = rd8(rdram, a.entry + 0x14);
  wr8(rdram, r + bd::kVariant, variant);
  wr8(rdram, r + bd::kImages, 0);
  // Both objective variants raise the total here; fall() lowers it for the counted one and sends a
  // message for the announced one.
  if (variant == bd::kAnnounced || variant == bd::kCounted) {
    wr32(rdram, kObjectiveTotal, rd32(rdram, kObjectiveTotal) + 1);
  } else if (variant == bd::kAnimated) {
    // The other variants keep 0 images, which tells the update to leave the slot's texture frame
    // alone.
    wr8(rdram, r + bd::kImages, static_cast<uint8_t>(image_count(rdram, ctx, standing)));
  }
  wr8(rdram, r + bd::kHitPoints, static_cast<uint8_t>(bd::kFullHitPoints));
  const uint32_t cls = call(rdram, ctx, weapons::kItemPartAngleClass, {a.directory, a.package, part, rd8(rdram, a.entry + 0x0C)},
                            {rd32(rdram, a.position + 8), a.zone});
  // The slot may be 0; slot_byte, sink() and the draw all test for that.
  wr32(rdram, r + bd::kSlot, li::take_slot(rdram, ctx, a, standing, kDrawMode, li::kAllViews, static_cast<uint8_t>(cls)));
  // The record is registered as the owner, and the index is kept because fall(), sink() and the
  // touches reach the grid entry through it.
  wr16(rdram, r + bd::kEntry, static_cast<uint16_t>(li::register_parts(rdram, ctx, a, part, kSolidFlags, r)));
  const uint32_t ruin_part = rd16(rdram, a.entry + 8);
  const uint32_t ruin_top =
      ruin_part == weapons::kNoPart
          ? 0
          : rd16(rdram, weapons::part_box_of(rdram, a.directory, a.package, ruin_part) + weapons::part_box::kTop);
  // Only one byte is kept, so a ruin's top has to fit 0..255. An entry without a ruin part gets 0.
  wr8(rdram, r + bd::kRuinHeight, static_cast<uint8_t>(ruin_top));
  const uint32_t offset = rd32(rdram, a.entry + 0x10);
  uint32_t generator = 0;
  if (offset != kNoGenerator) {
    const uint32_t items = rd32(rdram, weapons::descriptor_of(rdram, a.directory, a.package) + pd::kRecords);
    const uint32_t g = items + offset;
    // An entry outside console memory gives no generator.
    if (g >= kMemoryStart && uint64_t{g} + kGeneratorEntryBytes <= kMemoryEnd) {
      const uint32_t pad = li::part_entry(rdram, ctx, a, rd16(rdram, g + 0x0C));
      // The owning player is found through a byte table indexed by the generator entry's byte +3.
      // The result is stored so that stop_generator can unlink it later.
      generator = call(rdram, ctx, weapons::kSpawnUnitGenerator,
                       {a.position, a.heading, a.zone, rd8(rdram, kSlotPlayers + rd8(rdram, g + 3))},
                       {rd16(rdram, g + 4), rd16(rdram, g + 6), rd32(rdram, g + 8), rd8(rdram, g + 1), rd8(rdram, g + 2),
                        g, pad, r, rd8(rdram, g + 0x0E), 1});
    }
  }
  wr32(rdram, r + bd::kGenerator, generator);
}

void itemObject21TouchOverlaps(uint8_t* rdram, quorl_context* ctx) { touch_overlaps(rdram, ctx, arg(ctx, 0)); }

// Advances one state per call, since the state is read once: when the hit points run out, the two
// hit states and the falling state each last one update before fall() runs. Sinking then repeats
// until sink() sets the verdict.
void func_800EA224(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  const uint32_t slot = rd32(rdram, r + bd::kSlot);
  switch (state(rdram, r)) {
    case bd::kStanding: {
      const uint32_t images = rd8(rdram, r + bd::kImages);
      if (images != 0) {
        // The frame goes into the low four bits of the views byte, so it must stay below 16. With
        // 3 images and the counter at 100 the frame is 1.
        const int32_t f = rem_s32(rds32(rdram, kFrameCounter), static_cast<int32_t>(images), kFrameCheck);
        slot_byte(rdram, slot, slot_f::kViews, 0xF0, static_cast<uint8_t>(f));
      }
      // The cast to signed is what makes a count that went below zero end the standing state.
      if (static_cast<int8_t>(rd8(rdram, r + bd::kHitPoints)) <= 0) {
        wr8(rdram, r + bd::kState, bd::kHit1);
        Frame frame(rdram, ctx, 0x18);
        stop_generator(rdram, ctx, r);
      }
      break;
    }
    case bd::kHit1:
      wr8(rdram, r + bd::kState, bd::kHit2);
      break;
    case bd::kHit2:
      wr8(rdram, r + bd::kState, bd::kFalling);
      break;
    case bd::kFalling:
      // fall() writes through the entry's address, so it may only run with a valid index.
      if (entry_index(rdram, r) != kNoEntry) fall(rdram, ctx, r);
      break;
    case bd::kSinking:
      sink(rdram, r, verdict);
      break;
    default:
      break;
  }
  // Sets the four view bits on every update and keeps the frame below them; the draw shifts these
  // bits down to build its view mask.
  slot_byte(rdram, slot, slot_f::kViews, 0xFF, 0xF0);
}

// Draws what the state calls for, in the views that both see the zone and are set in the slot. The
// plain and flashing states use the slot's part, the sinking state the collapse models and the
// ruin.
void func_800EA714(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0xA0);
  // The matrix takes 68 bytes from 0x30 and the commands 24 from 0x78. Both lie above the stack
  // words of the calls below, which reach 0x27 at most.
  const uint32_t m = frame(0x30), commands = frame(0x78);
  weapons::effects::copy_words(rdram, m, kMatrixTemplate, kMatrixBytes);
  const uint32_t zone = rd8(rdram, r + bd::kZone), slot = rd32(rdram, r + bd::kSlot);
  if (slot == 0) return;
  // The slot's view bits are the high half of the byte: 0xF2 gives 0xF, and with zone views of 0x5
  // the mask is 0x5.
  const uint32_t mask = rd8(rdram, scene::view_record::kZoneViews + zone) & (rd8(rdram, slot + slot_f::kViews) >> 4);
  if (mask == 0) return;
  const uint32_t position = r + bd::kPosition;
  const uint32_t lights = call(rdram, ctx, scene::kApplySceneLights, {zone, position});
  // The height is passed second and y third, unlike the x, y, height order of the stored position.
  call(rdram, ctx, weapons::effects::kSetMatrixYawAndTranslation,
       {m, rd32(rdram, position), rd32(rdram, position + 8), rd32(rdram, position + 4)}, {rd16(rdram, r + bd::kHeading)});
  const uint32_t model = rd32(rdram, slot + slot_f::kPart);
  switch (state(rdram, r)) {
    case bd::kStanding:
    case bd::kHit2:
      call(rdram, ctx, scene::kQueueModelForViews, {model, lights, m, 0}, {0, 0, mask});
      return;
    case bd::kHit1:
    case bd::kFalling:
      // The six words go out as three commands of two words each, the count given to the call.
      // Because the hit state between these two draws plainly, the building blinks on, off and on
      // again.
      for (uint32_t k = 0; k < 6; ++k) wr32(rdram, commands + 4 * k, kFlash[k]);
      call(rdram, ctx, scene::kQueueModelPartsForViews, {model, lights, m, 0}, {0, mask, commands, 3});
      return;
    case bd::kSinking: {
      const uint32_t w = rd8(rdram, r + bd::kWeight);
      // The ruin is drawn throughout the sinking, with the blend of the two collapse models over
      // it until the weight reaches 255.
      if (w < 255) {
        call(rdram, ctx, kDrawMorphedModel, {rd32(rdram, r + bd::kModelA), rd32(rdram, r + bd::kModelB), w, lights},
             {m, 0, 0, mask, 0, 0});
      }
      call(rdram, ctx, scene::kQueueModelForViews, {rd32(rdram, r + bd::kRuin), lights, m, 0}, {0, 0, mask});
      return;
    }
    default:
      return;
  }
}

void func_800EA8F4(uint8_t* rdram, quorl_context* ctx) {
  contact(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3));
}

// This entry point and the two below take the same registers as the contact one but leave out the
// sender in a1, which their handlers don't need.
void itemObject21AreaQuery(uint8_t* rdram, quorl_context* ctx) { area_query(rdram, arg(ctx, 0), arg(ctx, 2), arg(ctx, 3)); }

void itemObject21Blast(uint8_t* rdram, quorl_context* ctx) { blast(rdram, ctx, arg(ctx, 0), arg(ctx, 2)); }

void itemObject21Damage(uint8_t* rdram, quorl_context* ctx) { damage(rdram, ctx, arg(ctx, 0), arg(ctx, 2)); }

// The handlers are matched by position. damage and blast have the same signature, so swapping them
// would still compile and send each message to the wrong one.
void func_800EAA7C(uint8_t* rdram, quorl_context* ctx) { handle_message(rdram, ctx, {contact, damage, area_query, blast}); }

}  // namespace game::objects
