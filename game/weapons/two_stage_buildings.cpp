// Two-stage buildings (kind 12): the spawn with the part sort and the footprint; the update through
// the flash, the first fall with its sound, debris, touches and corner smoke, the first sinking into
// the damaged model, the second fall and sinking into the remains; the draw per state with the
// marker's base; the messages that damage, blast, query and deliver to it. Beside them the marker
// items of level-item type 31.
#include "game/weapons/two_stage_buildings.h"

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/frontend/contract.h"
#include "game/gameplay/clock.h"
#include "game/gameplay/processes.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/units/players.h"
#include "game/weapons/breakables.h"
#include "game/weapons/contract.h"
#include "game/weapons/counted_objects.h"
#include "game/weapons/effect_support.h"
#include "game/weapons/level_item_support.h"
#include "game/weapons/level_items.h"
#include "game/weapons/particles.h"
#include "runtime/float_convert.h"

namespace game::weapons {

namespace {

using namespace breakables;
using effects::rand_float;
namespace ts = two_stage;
namespace slot_f = scene::zone_item_slot;
namespace ge = collision::grid_entry;
namespace li = level_items;

// Runs one kind of building through two collapses, driven by the state byte in its process record.
// Messages take hit points or, for a blast, write the state directly; the update then moves the
// state on, and the draw picks models by state and by the morph weight that the sinking states
// raise. The record is tied to a scene slot, a collision grid entry and optionally a marker
// record, and the helpers here accept that slot, entry or marker may be absent. A marker item
// spawns its building first and links the two afterwards. The link decides whether the record
// stays at rest or is given up once the remains are in place.
constexpr uint32_t kRecordBytes = 0x44;  // what the spawn asks of the pool (not read)
constexpr uint32_t kNoEntry = collision::grid::kNoEntry;
constexpr uint32_t kSetupKind = 0x80117EB4;
// While the word at kSetupKind holds this value, a blast on a building that has not yet fallen
// brings it down through both stages whatever the dice say.
constexpr int32_t kFatalBlastSetup = 10;
// Read-only data: the overlay roll; the second fall's smoke offsets; the first fall's volume, roll,
// smoke spread, range and base; the sinking rates; the second fall's smoke; the matrix template.
constexpr uint32_t kRollRange = 0x80075660, kRollThreshold = 0x80075664;
constexpr uint32_t kSecondSmokeOffsets = 0x80075668;
constexpr uint32_t kFallVolume = 0x800756A4, kFallRollThreshold = 0x800756A8;
constexpr uint32_t kFirstSpread = 0x800756AC, kFirstSmokeRange = 0x800756B0, kFirstSmokeBase = 0x800756B4;
constexpr uint32_t kFirstRate = 0x800756B8, kFirstDivisor = 0x800756BC;
constexpr uint32_t kSecondSmokeHeight = 0x800756C0, kSecondSpread = 0x800756C4;
constexpr uint32_t kSecondSmokeRange = 0x800756C8, kSecondSmokeBase = 0x800756CC;
constexpr uint32_t kSecondRate = 0x800756D0, kSecondDivisor = 0x800756D4;
constexpr uint32_t kMatrixTemplate = 0x800756D8, kMatrixBytes = 68;
constexpr uint32_t kMarkerCommand = 0x80123B98;  // two words
constexpr uint32_t kSmoke = 0x8011551C;
constexpr uint32_t kBaseModel = scene::kModelTable + 4 * 201;
constexpr uint32_t kSmallOverlay = scene::kModelTable + 4 * 254, kOtherOverlay = scene::kModelTable + 4 * 255;
constexpr uint32_t kDrawMorphedModel = 0x80079968;
constexpr uint32_t kEndList = 0xDF000000;
// Three commands of two words each, which is why the draw hands them over with the count 3. The
// marker base sends one command, with the count 1.
constexpr uint32_t kFlash[6] = {0xFB000000, 0xFAFA00FF, 0xFC147E04, 0x5FFEFDFE, 0xE200001C, 0xC8112230};
constexpr uint32_t kEnvColour = 0xFB000000;
constexpr uint32_t kSolidFlags = 2, kDrawMode = 2, kRemainsDrawMode = 1, kRemainsClass = 1;
// The marked set contains the bit of the unmarked one, 0x40, and adds 0x2000000.
constexpr uint32_t kRestFlagsOff = 0x2, kRestFlagsOn = 0x40, kRestFlagsOnMarked = 0x2000040;
constexpr uint32_t kFirstFallCue = 2, kOddCue12 = 11, kEvenCue12 = 9;
constexpr uint32_t kMarkerHit = 9;
constexpr uint32_t kLabelHolding = 0x8002, kLabelEmpty = 2;
constexpr uint32_t kDeliveryAnswer = 1, kTrailAnswer = 5;
constexpr uint32_t kBlastDice = 110;
// Footprints with an overlay: 288 x 288 or 576 x 288, 210 or 315 high.
constexpr int32_t kFootprintSide = 288, kWideSide = 576, kLowHeight = 210, kHighHeight = 315;
// Console memory, where display lists and the marker's base entry must lie.
constexpr uint64_t kMemoryStart = 0x80000000, kMemoryEnd = 0x80800000;
constexpr uint32_t kItemEntryBytes = 0x14;
// Marker items: the game modes that make them, the player count.
constexpr uint32_t kGameMode = 0x802194A0, kPlayerCount = 0x802194A6, kSlotPlayers = 0x80219582;
constexpr uint32_t kHomeObjectsMode = 1, kNoObjectsMode = 3, kOwnObjectsMode = 11;

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }

bool in_memory(uint32_t address, uint32_t bytes) {
  // The sum is made in 64 bits so that an address near the top cannot wrap: 0xFFFFFFFC + 8 gives
  // 0x100000004 and fails, where 32 bits would give 4 and pass.
  return address >= kMemoryStart && uint64_t{address} + bytes <= kMemoryEnd;
}

uint8_t state(const uint8_t* rdram, uint32_t r) { return rd8(rdram, r + ts::kState); }
void set_state(uint8_t* rdram, uint32_t r, uint8_t s) { wr8(rdram, r + ts::kState, s); }
uint32_t entry_index(const uint8_t* rdram, uint32_t r) { return rd16(rdram, r + ts::kEntry); }
uint32_t entry_address(uint32_t index) { return collision::grid::kEntries + collision::grid::kEntryBytes * index; }
uint32_t zone_of(const uint8_t* rdram, uint32_t r) { return rd8(rdram, r + ts::kZone); }
uint32_t heading_of(const uint8_t* rdram, uint32_t r) { return rd16(rdram, r + ts::kHeading); }

// Slot bytes change only through a slot the zone gave.
void slot_byte(uint8_t* rdram, uint32_t slot, uint32_t field, uint8_t keep, uint8_t set) {
  // The old byte is masked with keep before set is added: keep 0x7F with set 0 clears the top bit,
  // keep 0xFF with set 0xF0 turns on the upper four, and keep 0 replaces the whole byte.
  if (slot != 0) wr8(rdram, slot + field, static_cast<uint8_t>((rd8(rdram, slot + field) & keep) | set));
}
void slot_model(uint8_t* rdram, uint32_t slot, uint32_t model) {
  if (slot != 0) wr32(rdram, slot + slot_f::kPart, model);
}
// The box top of the building's GridEntry, when it has one.
void set_box_top(uint8_t* rdram, uint32_t r, uint32_t top) {
  const uint32_t index = entry_index(rdram, r);
  // Without the check, kNoEntry would be turned into an address beyond the entries and the write
  // would land there.
  if (index != kNoEntry) wr16(rdram, entry_address(index) + ge::kZ1, static_cast<uint16_t>(top));
}

// The marker record, 0 for none.
uint32_t marker_of(const uint8_t* rdram, uint32_t r) {
  const int16_t index = rds16(rdram, r + ts::kMarker);
  // The record stores the marker as a signed 16-bit pool index, so 0xFFFF reads as -1, none.
  // spawnItemType31 makes the index by the reverse division; both must use the same record size.
  return index == -1 ? 0 : kProcessPool + kProcessRecordSize * static_cast<uint32_t>(static_cast<int32_t>(index));
}
uint32_t marker_player(const uint8_t* rdram, uint32_t marker) { return rd8(rdram, marker + marker::kPlayer); }
// Gives address 0 for kNone, so the value is not scaled into an address past the player table.
uint32_t player_record_of(uint32_t p) {
  return p == units::player_record::kNone ? 0 : units::player_record::kTable + units::player_record::kBytes * p;
}

// Tells the marker's player that the building was hit. A building without a marker has no one to
// tell, and nothing is called.
void notify_marker(uint8_t* rdram, quorl_context* ctx, uint32_t r) {
  const uint32_t m = marker_of(rdram, r);
  if (m != 0) call(rdram, ctx, units::kNotifyPlayer, {player_record_of(marker_player(rdram, m)), kMarkerHit});
}

// The subtraction wraps in a byte and hit_points reads that byte as signed, so 10 - 30 is stored
// as 236 and read as -20. The tests in the update are therefore for zero or less, not for zero
// alone.
void lose_hit_points(uint8_t* rdram, uint32_t r, uint32_t amount) {
  wr8(rdram, r + ts::kHitPoints, static_cast<uint8_t>(rd8(rdram, r + ts::kHitPoints) - amount));
}
int8_t hit_points(const uint8_t* rdram, uint32_t r) { return static_cast<int8_t>(rd8(rdram, r + ts::kHitPoints)); }

// Whether part `part`'s display list (word +4), up to its G_ENDDL, holds the marker command. A
// list that runs past the end of console memory holds none.
bool part_is_marked(const uint8_t* rdram, uint32_t part) {
  const uint32_t w0 = rd32(rdram, kMarkerCommand), w1 = rd32(rdram, kMarkerCommand + 4);
  // Commands are two words, hence the step of 8. The range test comes before the reads, so a part
  // whose list address is 0 ends the loop at once and counts as unmarked.
  for (uint32_t c = rd32(rdram, part + scene::scene_part::kState); in_memory(c, 8); c += 8) {
    if (rd32(rdram, c) == kEndList) return false;
    if (rd32(rdram, c) == w0 && rd32(rdram, c + 4) == w1) return true;
  }
  return false;
}

// Partitions the part records in place: unmarked parts gather at the front, marked ones at the
// back, and the result is the number of unmarked parts. For U M U M the front passes the first U,
// two swaps move the marked parts behind, and 2 is returned. The order within each group may
// change. Sorting a sorted list again gives the same count.
uint32_t sort_parts(uint8_t* rdram, uint32_t part_entry) {
  const uint32_t list = rd32(rdram, part_entry + scene::scene_object::kFirstModel);
  const uint32_t parts = rd32(rdram, list + model_part_list::kParts);
  // Signed on purpose: an empty list makes back -1, so the loop does not run and the count is 0.
  int32_t front = 0, back = static_cast<int32_t>(rd8(rdram, list + model_part_list::kCount)) - 1;
  // The equal case matters, since the last untested part must still be classed: a single unmarked
  // part has to give 1, not 0.
  while (back >= front) {
    const uint32_t f = parts + model_part::kBytes * static_cast<uint32_t>(front);
    if (!part_is_marked(rdram, f)) {
      ++front;
      continue;
    }
    const uint32_t b = parts + model_part::kBytes * static_cast<uint32_t>(back);
    // After the swap front stays put, because the part that came from the back has not been tested
    // yet. When both indices meet, the record is swapped with itself and stays unchanged.
    for (uint32_t k = 0; k < model_part::kBytes; k += 4) {
      const uint32_t t = rd32(rdram, f + k);
      wr32(rdram, f + k, rd32(rdram, b + k));
      wr32(rdram, b + k, t);
    }
    --back;
  }
  return static_cast<uint32_t>(front);
}

// A building with an overlay footprint shows its overlay when randFloat(range) is below the threshold.
void roll_overlay(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t range, uint32_t threshold) {
  // The footprint bits come from the box measured at spawn. A failed roll changes nothing, so an
  // overlay that is already on stays on.
  if ((rd8(rdram, r + ts::kFlags) & (ts::kSmallFootprint | ts::kWideFootprint)) == 0) return;
  if (rand_float(rdram, ctx, rdf(rdram, range)) < rdf(rdram, threshold)) {
    wr8(rdram, r + ts::kFlags, static_cast<uint8_t>(rd8(rdram, r + ts::kFlags) | ts::kOverlay));
  }
}

void drop_overlay(uint8_t* rdram, uint32_t r) {
  wr8(rdram, r + ts::kFlags, static_cast<uint8_t>(rd8(rdram, r + ts::kFlags) & ~ts::kOverlay));
}

void touch_overlaps(uint8_t* rdram, quorl_context* ctx, uint32_t r) {
  touch_overlapping_owners(rdram, ctx, r, entry_index(rdram, r));
}

// Four smoke puffs: each point spread from the centre by the factor, at the height given.
void smoke(uint8_t* rdram, quorl_context* ctx, uint32_t r, const float (&points)[8], float spread, float base,
           float range, uint32_t point) {
  const uint32_t position = r + ts::kPosition;
  const float x = rdf(rdram, position), y = rdf(rdram, position + 4);
  for (uint32_t k = 0; k < 4; ++k) {
    // A spread of 0 puts the puff at the centre and 1 at the point itself: centre 100, point 244
    // and spread 0.5 give 172.
    wrf(rdram, point, x + (points[2 * k] - x) * spread);
    wrf(rdram, point + 4, y + (points[2 * k + 1] - y) * spread);
    wrf(rdram, point + 8, base + rand_float(rdram, ctx, range));
    call(rdram, ctx, kSpawnEffect.vram, {point, 0, zone_of(rdram, r), float_bits(1.0f)}, {kSmoke, 0});
  }
}

void burst(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t debris) {
  call(rdram, ctx, kParticleBurst.vram, {rd32(rdram, r + debris), r + ts::kPosition, heading_of(rdram, r), zone_of(rdram, r)},
       {0, 0, 0, 0, 0});
}
// Differs from burst in passing h, the heading worked out from the blast, beside the building's
// own heading. It is cut to 16 bits, the width in which the record keeps headings.
void burst_over(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t debris, uint32_t h) {
  call(rdram, ctx, kParticleBurstOverParts.vram,
       {rd32(rdram, r + debris), r + ts::kPosition, heading_of(rdram, r), zone_of(rdram, r)}, {h & 0xFFFF, 0});
}

// The first fall (state 3).
void first_fall(uint8_t* rdram, quorl_context* ctx, uint32_t r) {
  // particleBurst takes five stack words (sp+0x10..sp+0x20): the corners lie above them.
  Frame frame(rdram, ctx, 0x78);
  // The corners are eight floats, 32 bytes, so they end at 0x48, just where the smoke point
  // begins.
  const uint32_t corners = frame(0x28), point = frame(0x48);
  const uint32_t position = r + ts::kPosition, zone = zone_of(rdram, r);
  call(rdram, ctx, effects::kPlaySoundAt, {kFirstFallCue, rd32(rdram, position), rd32(rdram, position + 4),
                                           rd32(rdram, kFallVolume)}, {zone});
  // Clears the top bit of the class and keeps the rest; a building spawned already damaged gets
  // the same treatment.
  slot_byte(rdram, rd32(rdram, r + ts::kSlot), slot_f::kClass, 0x7F, 0);
  // The state and the weight are written before the calls that reach other objects, so a blast
  // arriving in return finds kFirstSinking and is ignored.
  set_state(rdram, r, ts::kFirstSinking);
  wr8(rdram, r + ts::kWeight, 0);
  // Must come before the smoke, which reads this box top back from the grid entry.
  set_box_top(rdram, r, rd8(rdram, r + ts::kDamagedHeight));
  burst(rdram, ctx, r, ts::kFirstDebris);
  touch_overlaps(rdram, ctx, r);
  // The word at kFallVolume serves twice, as the raw volume argument of the sound above and as the
  // float range of this roll. Changing it alters both.
  roll_overlay(rdram, ctx, r, kFallVolume, kFallRollThreshold);
  // Without a grid entry the corners are the centre and the box has no height.
  const float x = rdf(rdram, position), y = rdf(rdram, position + 4);
  float points[8] = {x, y, x, y, x, y, x, y};
  float top = 0.0f, base = rdf(rdram, position + 8);
  const uint32_t index = entry_index(rdram, r);
  if (index != kNoEntry) {
    const uint32_t e = entry_address(index);
    call(rdram, ctx, collision::kGridEntryCorners, {e, corners});
    for (uint32_t k = 0; k < 8; ++k) points[k] = rdf(rdram, corners + 4 * k);
    // kZ1 already holds the damaged height at this point, so the smoke is scaled to the lowered
    // box. The sum is taken as a signed 16-bit value.
    top = static_cast<float>(static_cast<int16_t>(rd16(rdram, e + ge::kZ) + rd16(rdram, e + ge::kZ1)));
    base = rdf(rdram, kFirstSmokeBase) * top;
  }
  smoke(rdram, ctx, r, points, rdf(rdram, kFirstSpread), base, rdf(rdram, kFirstSmokeRange) * top, point);
}

// The second fall (state 5 with its hit points gone).
void second_fall(uint8_t* rdram, quorl_context* ctx, uint32_t r) {
  Frame frame(rdram, ctx, 0x58);
  const uint32_t point = frame(0x28);
  const uint32_t position = r + ts::kPosition, zone = zone_of(rdram, r);
  float offsets[8];
  // These are fixed x, y offsets from the centre. Unlike the first fall, this one does not ask the
  // grid for corners, and the offsets are not turned by the heading.
  for (uint32_t k = 0; k < 8; ++k) offsets[k] = rdf(rdram, kSecondSmokeOffsets + 4 * k);
  set_state(rdram, r, ts::kSecondSinking);
  // The first sinking leaves its last weight below 256 in the record; without this reset the
  // second morph would start almost finished.
  wr8(rdram, r + ts::kWeight, 0);
  drop_overlay(rdram, r);
  burst(rdram, ctx, r, ts::kSecondDebris);
  const float x = rdf(rdram, position), y = rdf(rdram, position + 4);
  float points[8];
  for (uint32_t k = 0; k < 8; k += 2) {
    points[k] = x + offsets[k];
    points[k + 1] = y + offsets[k + 1];
  }
  // The lowest bit of the random number picks the sound: 7 is odd and gives cue 11, 8 is even and
  // gives cue 9.
  const uint32_t cue = (effects::rand_int(rdram, ctx) & 1) != 0 ? kOddCue12 : kEvenCue12;
  play_cue(rdram, ctx, cue, position, zone);
  const float h = rdf(rdram, kSecondSmokeHeight);
  // A constant height stands where the first fall uses the box top, so base and range do not
  // depend on the size of the building.
  smoke(rdram, ctx, r, points, rdf(rdram, kSecondSpread), rdf(rdram, kSecondSmokeBase) * h,
        rdf(rdram, kSecondSmokeRange) * h, point);
}

// One sinking step: the new weight, or false when the step would reach 256 (the weight stays).
bool sink(uint8_t* rdram, uint32_t r, uint32_t rate, uint32_t divisor) {
  const float step = effects::frame_time_scale(rdram) * rdf(rdram, rate) / rdf(rdram, divisor);
  // The fraction is dropped at each step: weight 100 with a step of 2.7 becomes 102. The rate must
  // therefore give a step of at least 1, or the weight would stand still. From 250 a step of 7.5
  // reaches 257 and ends the sinking.
  const int32_t w = quorl::trunc_w_s(step + static_cast<float>(rd8(rdram, r + ts::kWeight)));
  if (w >= 256) return false;
  wr8(rdram, r + ts::kWeight, static_cast<uint8_t>(w));
  return true;
}

// The end of the second sinking: the remains in the slot and on the grid; freed without a marker.
void come_to_rest(uint8_t* rdram, uint32_t r, uint32_t verdict) {
  const uint32_t slot = rd32(rdram, r + ts::kSlot);
  slot_byte(rdram, slot, slot_f::kDrawMode, 0, kRemainsDrawMode);
  slot_byte(rdram, slot, slot_f::kClass, 0, kRemainsClass);
  // The draw queues no remains in kAtRest, so from here the slot itself has to carry that model,
  // also after an unmarked record is gone.
  slot_model(rdram, slot, rd32(rdram, r + ts::kRemains));
  const bool marked = marker_of(rdram, r) != 0;
  const uint32_t index = entry_index(rdram, r);
  if (index != kNoEntry) {
    const uint32_t e = entry_address(index);
    const uint32_t on = marked ? kRestFlagsOnMarked : kRestFlagsOn;
    wr32(rdram, e + ge::kKindBits, (rd32(rdram, e + ge::kKindBits) & ~kRestFlagsOff) | on);
    wr16(rdram, e + ge::kZ1, rd8(rdram, r + ts::kRemainsHeight));
    // The record is about to be given up, so the grid entry must not keep its address as owner;
    // the pool could hand that record to something else.
    if (!marked) wr32(rdram, e + ge::kOwner, 0);
  }
  if (marked) {
    // With a marker the record lives on, since deliveries, the label and the coloured base still
    // go through it.
    set_state(rdram, r, ts::kAtRest);
  } else {
    wr32(rdram, verdict, 1);
  }
}

void show_label(uint8_t* rdram, quorl_context* ctx, uint32_t r) {
  const uint32_t m = marker_of(rdram, r);
  if (m == 0) return;
  Frame frame(rdram, ctx, 0x20);
  // Truncates toward zero, keeps 16 bits and extends the sign to a full argument word: -5.8
  // becomes -5, passed as 0xFFFFFFFB.
  auto s16 = [](float v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(quorl::trunc_w_s(v)))); };
  const uint32_t style = rd32(rdram, m + marker::kChain) != 0 ? kLabelHolding : kLabelEmpty;
  call(rdram, ctx, frontend::kObjectHudLabel,
       {s16(rdf(rdram, m + marker::kPosition)), s16(rdf(rdram, m + marker::kPosition + 4)), 0,
        rd8(rdram, m + marker::kZone)},
       {marker_player(rdram, m), style});
}

void contact(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t sender, uint32_t data, uint32_t at) {
  const uint32_t kind = sender_kind(rdram, sender);
  if (!in_table(kind)) return;
  switch (kind) {
    case kUnitKind: {
      const uint32_t m = marker_of(rdram, r);
      if (m != 0) call(rdram, ctx, kDeliverCarriedObjects, {rd32(rdram, sender + 0x0C), m});
      // The answer does not depend on a marker: a building without one still answers a unit, and
      // it stops doing so once it is at rest.
      if (state(rdram, r) != ts::kAtRest) answer(rdram, at, kDeliveryAnswer);
      return;
    }
    case kMissileKind:
    case kStreamKind:
    case kShellKind:
    case kShotKind:
      // Hit points fall in whatever state the building is, but the update looks at them only while
      // it stands, whole or damaged. Hits taken during the flash, the first fall or the first
      // sinking are wiped out when that sinking restores full points.
      lose_hit_points(rdram, r, rd32(rdram, data + kContactStrength));
      notify_marker(rdram, ctx, r);
      return answer(rdram, at, 1);
    case kKind28:
    case kKind66:
      // These two kinds get the same answer as the shots above but cost no hit points and do not
      // notify the marker.
      return answer(rdram, at, 1);
    case kTrailKind:
      return answer(rdram, at, kTrailAnswer);
    default:
      return;
  }
}

void damage(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t data) {
  notify_marker(rdram, ctx, r);
  lose_hit_points(rdram, r, rd32(rdram, data + kBroadcastAmount));
}

void area_query(uint8_t* rdram, uint32_t r, uint32_t data, uint32_t at) {
  // Relies on the numeric order of the states, with those from the second sinking onwards giving
  // no answer. A new state has to be numbered with this in mind.
  if (state(rdram, r) >= ts::kSecondSinking) return;
  answer_area_query(rdram, data, at, zone_of(rdram, r), r + ts::kPosition);
}

// Straight to the end of the second sinking: no smoke, no sound.
void bring_down(uint8_t* rdram, uint32_t r) {
  set_state(rdram, r, ts::kSecondSinking);
  // From 255 a step of 1 already reaches 256, so the next such update goes to come_to_rest. That
  // replaces the slot's class and model and the box top, which is why they are not touched here.
  wr8(rdram, r + ts::kWeight, 255);
  drop_overlay(rdram, r);
}

void blast(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t data) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t h = heading_between(rdram, ctx, data, r + ts::kPosition);
  switch (state(rdram, r)) {
    case ts::kStanding:
    case ts::kFlash1:
    case ts::kFlash2:
    case ts::kFirstFall: {
      const int32_t chance = static_cast<int32_t>(
          call(rdram, ctx, objects::kScaleByFalloff, {rd32(rdram, data + 0x14), rd32(rdram, data + 0x08)}));
      notify_marker(rdram, ctx, r);
      // The number is drawn before kSetupKind is looked at, so the random sequence advances
      // equally in both cases.
      const uint32_t roll = effects::rand_int(rdram, ctx);
      // The roll is 0 to 109. A chance of 80 makes 0 to 79 fatal and leaves 80 to 109 with the
      // first fall alone; a chance of 110 or more is fatal at each roll.
      if (static_cast<int32_t>(roll % kBlastDice) >= chance && rds32(rdram, kSetupKind) != kFatalBlastSetup) {
        // Skips the flash states; the next update runs first_fall, which does the sound, debris
        // and smoke. Hit points are left as they are.
        return set_state(rdram, r, ts::kFirstFall);
      }
      // Both sets of debris are thrown because the building passes both stages at once.
      burst_over(rdram, ctx, r, ts::kFirstDebris, h);
      burst_over(rdram, ctx, r, ts::kSecondDebris, h);
      return bring_down(rdram, r);
    }
    // The first stage is already gone, so only the second debris flies. During the second sinking
    // a blast throws it again and cuts the sinking short. The first sinking and the rest state
    // fall to the default and ignore blasts, without notifying the marker.
    case ts::kDamagedStanding:
    case ts::kSecondSinking:
      notify_marker(rdram, ctx, r);
      burst_over(rdram, ctx, r, ts::kSecondDebris, h);
      return bring_down(rdram, r);
    default:
      return;
  }
}

// The marker base: model 201 in the colour of the marker's player.
void draw_marker_base(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t lights, uint32_t m, uint32_t mask,
                      uint32_t command) {
  const uint32_t marker = marker_of(rdram, r);
  if (marker == 0) return;
  const uint32_t colour =
      units::player_record::kTable + units::player_record::kBytes * marker_player(rdram, marker) + 0x1E4;
  wr32(rdram, command, kEnvColour);
  // Packs three colour bytes with full alpha: 0x10, 0x20, 0x30 become 0x102030FF.
  wr32(rdram, command + 4,
       uint32_t{rd8(rdram, colour)} << 24 | uint32_t{rd8(rdram, colour + 1)} << 16 | uint32_t{rd8(rdram, colour + 2)} << 8 |
           0xFF);
  call(rdram, ctx, scene::kQueueModelPartsForViews, {rd32(rdram, kBaseModel), lights, m, 0}, {0, mask, command, 1});
}

}  // namespace

void moveMarkedPartsLast(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, sort_parts(rdram, arg(ctx, 0))); }

namespace {

// Places the building in its record; the footprint last.
void place_building(uint8_t* rdram, quorl_context* ctx, const li::SpawnArgs& a, uint32_t r) {
  const uint32_t part = rd16(rdram, a.entry + 2);
  const uint32_t standing = li::part_entry(rdram, ctx, a, part);
  // The seven halfwords at entry offsets 4 to 0x10 become seven consecutive model words, so those
  // record fields must stay together and in this order. The heights below use the halfwords at 6
  // and 0x0C, which are k = 1 and k = 4.
  for (uint32_t k = 0; k < 7; ++k) {
    wr32(rdram, r + ts::kFirstMorphA + 4 * k, li::part_entry(rdram, ctx, a, rd16(rdram, a.entry + 4 + 2 * k)));
  }
  // An entry without a standing part has no part list to sort.
  wr8(rdram, r + ts::kPlainParts, static_cast<uint8_t>(standing == 0 ? 0 : sort_parts(rdram, standing)));
  set_state(rdram, r, ts::kStanding);
  wr8(rdram, r + ts::kWeight, 0);
  effects::copy_vec3(rdram, r + ts::kPosition, a.position);
  wr16(rdram, r + ts::kHeading, static_cast<uint16_t>(a.heading));
  wr8(rdram, r + ts::kZone, static_cast<uint8_t>(a.zone));
  wr8(rdram, r + ts::kHitPoints, static_cast<uint8_t>(ts::kFullHitPoints));
  const uint32_t cls = call(rdram, ctx, kItemPartAngleClass, {a.directory, a.package, part, rd8(rdram, a.entry + 0x12)},
                            {rd32(rdram, a.position + 8), a.zone});
  const uint32_t slot = li::take_slot(rdram, ctx, a, standing, kDrawMode, li::kAllViews, static_cast<uint8_t>(cls));
  wr32(rdram, r + ts::kSlot, slot);
  // The record is passed along as the owner of the grid entry. Without a standing part nothing is
  // registered, and kNoEntry makes the later box changes and corner lookups step aside.
  const uint32_t index = part == kNoPart ? kNoEntry : li::register_parts(rdram, ctx, a, part, kSolidFlags, r);
  wr16(rdram, r + ts::kEntry, static_cast<uint16_t>(index));
  auto top_of = [&](uint32_t half) {
    const uint32_t p = rd16(rdram, a.entry + half);
    // Heights are kept in one byte: a top of 210 fits, while 300 would be stored as 44. A missing
    // part counts as height 0.
    return p == kNoPart ? 0 : rd16(rdram, part_box_of(rdram, a.directory, a.package, p) + part_box::kTop) & 0xFF;
  };
  wr8(rdram, r + ts::kRemainsHeight, static_cast<uint8_t>(top_of(0x0C)));
  // Reads back as -1, no marker. The marker item overwrites it after this spawn has returned.
  wr16(rdram, r + ts::kMarker, 0xFFFF);
  wr8(rdram, r + ts::kDamagedHeight, static_cast<uint8_t>(top_of(6)));
  // A non-zero byte starts the building as if the first stage were over. This has to follow the
  // slot, the grid entry, the model words and the damaged height, since it uses them all.
  if (rd8(rdram, a.entry + 0x13) != 0) {
    set_state(rdram, r, ts::kDamagedStanding);
    slot_model(rdram, slot, rd32(rdram, r + ts::kDamaged));
    set_box_top(rdram, r, rd8(rdram, r + ts::kDamagedHeight));
    slot_byte(rdram, slot, slot_f::kClass, 0x7F, 0);
  }
  if (part == kNoPart) return;
  const uint32_t box = part_box_of(rdram, a.directory, a.package, part);
  const int32_t w = rds16(rdram, box + part_box::kMaxX) - rds16(rdram, box + part_box::kMinX);
  const int32_t d = rds16(rdram, box + part_box::kMaxY) - rds16(rdram, box + part_box::kMinY);
  const int32_t h = rds16(rdram, box + part_box::kTop) - rds16(rdram, box + part_box::kBottom);
  // The test is not symmetric: a box from -288 to 288 in x and 288 deep is wide, but one 288 wide
  // and 576 deep gets no footprint and so can never roll an overlay.
  if (d != kFootprintSide || (h != kLowHeight && h != kHighHeight)) return;
  if (w == kFootprintSide) {
    wr8(rdram, r + ts::kFlags, ts::kSmallFootprint);
  } else if (w == kWideSide) {
    wr8(rdram, r + ts::kFlags, ts::kWideFootprint);
  }
}

}  // namespace

void spawnItemObject12(uint8_t* rdram, quorl_context* ctx) {
  // The arguments, two of which arrive as stack words, are fetched before the Frame takes stack
  // space of its own.
  const li::SpawnArgs a = li::spawn_args(rdram, ctx);
  Frame frame(rdram, ctx, 0x40);
  const uint32_t r = effects::spawn(rdram, ctx, kTwoStageBuildingKind, kRecordBytes);
  if (r != 0) place_building(rdram, ctx, a, r);
  // A failed spawn returns 0, which spawnItemType31 stores as a marker without a base.
  set_v0(ctx, r);
}

void itemObject12RollOverlay(uint8_t* rdram, quorl_context* ctx) {
  roll_overlay(rdram, ctx, arg(ctx, 0), kRollRange, kRollThreshold);
}

void itemObject12TouchOverlaps(uint8_t* rdram, quorl_context* ctx) { touch_overlaps(rdram, ctx, arg(ctx, 0)); }

// Makes at most one state change per call. When the hit points are gone, successive updates go to
// kFlash1, kFlash2 and kFirstFall, and the fourth runs first_fall and enters kFirstSinking. The
// verdict address is passed on for the end, where an unmarked building reports itself finished.
void func_800DD82C(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  switch (state(rdram, r)) {
    case ts::kStanding:
      if (hit_points(rdram, r) <= 0) set_state(rdram, r, ts::kFlash1);
      break;
    case ts::kFlash1:
      set_state(rdram, r, ts::kFlash2);
      break;
    case ts::kFlash2:
      set_state(rdram, r, ts::kFirstFall);
      break;
    case ts::kFirstFall:
      first_fall(rdram, ctx, r);
      break;
    case ts::kFirstSinking:
      if (!sink(rdram, r, kFirstRate, kFirstDivisor)) {
        set_state(rdram, r, ts::kDamagedStanding);
        // The damaged stage starts with full points of its own; left at zero or less, they would
        // trigger the second fall on the very next update.
        wr8(rdram, r + ts::kHitPoints, static_cast<uint8_t>(ts::kFullHitPoints));
      }
      break;
    case ts::kDamagedStanding:
      if (hit_points(rdram, r) <= 0) second_fall(rdram, ctx, r);
      break;
    case ts::kSecondSinking:
      if (!sink(rdram, r, kSecondRate, kSecondDivisor)) come_to_rest(rdram, r, verdict);
      break;
    default:
      break;
  }
  // Sets again the four view bits that the draw tests, in each state and also right after the
  // building has come to rest.
  slot_byte(rdram, rd32(rdram, r + ts::kSlot), slot_f::kViews, 0xFF, 0xF0);
  show_label(rdram, ctx, r);
}

void func_800DDF04(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0xA8);
  // The 68 matrix bytes from 0x30 end at 0x74, below the commands at 0x78; the six flash words end
  // at 0x90, inside the frame.
  const uint32_t m = frame(0x30), commands = frame(0x78);
  effects::copy_words(rdram, m, kMatrixTemplate, kMatrixBytes);
  const uint32_t zone = zone_of(rdram, r), slot = rd32(rdram, r + ts::kSlot);
  if (slot == 0) return;
  // Keeps the views that both the zone and the slot allow: zone views 0x3 with slot bits 0xF0 give
  // 0x3. With none left, the lights and the matrix are not set up.
  const uint32_t mask = rd8(rdram, scene::view_record::kZoneViews + zone) & (rd8(rdram, slot + slot_f::kViews) >> 4);
  if (mask == 0) return;
  const uint32_t position = r + ts::kPosition;
  const uint32_t lights = call(rdram, ctx, scene::kApplySceneLights, {zone, position});
  // Height is passed before y because the matrix call takes the console order x, height, y, while
  // the record keeps x, y, height.
  call(rdram, ctx, effects::kSetMatrixYawAndTranslation,
       {m, rd32(rdram, position), rd32(rdram, position + 8), rd32(rdram, position + 4)}, {heading_of(rdram, r)});
  const uint32_t weight = rd8(rdram, r + ts::kWeight);
  auto queue = [&](uint32_t model) { call(rdram, ctx, scene::kQueueModelForViews, {model, lights, m, 0}, {0, 0, mask}); };
  auto morph = [&](uint32_t a, uint32_t b) {
    call(rdram, ctx, kDrawMorphedModel, {rd32(rdram, r + a), rd32(rdram, r + b), weight, lights}, {m, 0, 0, mask, 0, 0});
  };
  switch (state(rdram, r)) {
    case ts::kStanding:
    case ts::kFlash2:
      queue(rd32(rdram, slot + slot_f::kPart));
      break;
    // The flash commands go out in kFlash1 and kFirstFall but not in kFlash2 between them, so the
    // building blinks on, off and on before it falls.
    case ts::kFlash1:
    case ts::kFirstFall:
      for (uint32_t k = 0; k < 6; ++k) wr32(rdram, commands + 4 * k, kFlash[k]);
      call(rdram, ctx, scene::kQueueModelForViewsLod3, {rd32(rdram, slot + slot_f::kPart), lights, m, 0},
           {0, mask, commands, 3, rd8(rdram, r + ts::kPlainParts)});
      break;
    case ts::kFirstSinking:
      morph(ts::kFirstMorphA, ts::kDamaged);
      break;
    case ts::kDamagedStanding:
      queue(rd32(rdram, r + ts::kDamaged));
      break;
    case ts::kSecondSinking:
      morph(ts::kSecondMorphA, ts::kSecondMorphB);
      // The remains are queued together with the sinking morph, so they are already there when it
      // ends.
      queue(rd32(rdram, r + ts::kRemains));
      draw_marker_base(rdram, ctx, r, lights, m, mask, commands);
      break;
    case ts::kAtRest:
      draw_marker_base(rdram, ctx, r, lights, m, mask, commands);
      break;
    default:
      break;
  }
  const uint8_t flags = rd8(rdram, r + ts::kFlags);
  if ((flags & ts::kOverlay) != 0) {
    // Without the small footprint bit the wide one must be set, since roll_overlay turns the
    // overlay on for these two alone.
    const uint32_t overlay = rd32(rdram, (flags & ts::kSmallFootprint) != 0 ? kSmallOverlay : kOtherOverlay);
    call(rdram, ctx, scene::kQueueModelForViews, {overlay, 0, m, 0}, {1, 0, mask});
  }
}

void itemObject12NotifyMarker(uint8_t* rdram, quorl_context* ctx) { notify_marker(rdram, ctx, arg(ctx, 0)); }

void func_800DE374(uint8_t* rdram, quorl_context* ctx) {
  contact(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3));
}

// The message handlers take record, sender, data and answer address in a0 to a3; the sender in a1
// is not needed here.
void itemObject12AreaQuery(uint8_t* rdram, quorl_context* ctx) { area_query(rdram, arg(ctx, 0), arg(ctx, 2), arg(ctx, 3)); }

void itemObject12Blast(uint8_t* rdram, quorl_context* ctx) { blast(rdram, ctx, arg(ctx, 0), arg(ctx, 2)); }

void itemObject12Damage(uint8_t* rdram, quorl_context* ctx) { damage(rdram, ctx, arg(ctx, 0), arg(ctx, 2)); }

void itemObject12Message(uint8_t* rdram, quorl_context* ctx) {
  handle_message(rdram, ctx, {contact, damage, area_query, blast});
}

void spawnItemType31(uint8_t* rdram, quorl_context* ctx) {
  const li::SpawnArgs a = li::spawn_args(rdram, ctx);
  const uint32_t mode = rd32(rdram, kGameMode);
  if (mode != kHomeObjectsMode && mode != kNoObjectsMode && mode != kOwnObjectsMode) return;
  const uint32_t p = rd8(rdram, kSlotPlayers + rd8(rdram, a.entry + 1));
  // An item whose slot belongs to no player in the game makes neither marker nor building.
  if (p >= rd8(rdram, kPlayerCount)) return;
  Frame frame(rdram, ctx, 0x28);
  const uint32_t m = effects::spawn(rdram, ctx, kMarkerKind, kRecordBytes);
  if (m == 0) return;
  effects::copy_vec3(rdram, m + marker::kPosition, a.position);
  wr8(rdram, m + marker::kZone, static_cast<uint8_t>(a.zone));
  wr8(rdram, m + marker::kPlayer, static_cast<uint8_t>(p));
  // The base's entry lies in the package's item data; one outside console memory makes no base.
  const uint32_t items = rd32(rdram, descriptor_of(rdram, a.directory, a.package) + scene::package_descriptor::kRecords);
  const uint32_t base_entry = items + rd32(rdram, a.entry + 4);
  uint32_t base = 0;
  if (in_memory(base_entry, kItemEntryBytes)) {
    base = call(rdram, ctx, kSpawnItemObject12, {base_entry, a.directory, a.position, a.heading}, {a.zone, a.package});
  }
  wr32(rdram, m + marker::kBase, base);
  // Has to follow the spawn, which sets the field to none. The division turns the record's address
  // into its pool index, so the sixth record gives 5.
  if (base != 0) wr16(rdram, base + ts::kMarker, static_cast<uint16_t>((m - kProcessPool) / kProcessRecordSize));
  // Home mode uses the shared model at kCountedModel, own-objects mode the part named in this
  // entry. In kNoObjectsMode the marker and its base stand without an object.
  if (mode == kHomeObjectsMode) {
    call(rdram, ctx, kSpawnCountedObject, {m, rd32(rdram, kCountedModel), counted_object::kHomeObject});
  } else if (mode == kOwnObjectsMode) {
    const uint32_t model = li::part_entry(rdram, ctx, a, rd16(rdram, a.entry + 2));
    call(rdram, ctx, kSpawnCountedObject, {m, model, counted_object::kHomeObject});
  }
}

}  // namespace game::weapons
