// Counted objects and their markers: the spawners (level-item type 20, at a marker, loose, at a
// random free place), the model choice, the marker's slots, the chains and the counts of the
// game-mode set-up.
#include <atomic>
#include <cstdio>

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/weapons/counted_objects.h"
#include "game/weapons/counted_support.h"
#include "game/weapons/level_items.h"

namespace game::weapons {

namespace {

using namespace counted;
namespace mk = marker;
namespace pr = process_record;

// The probe of a free place: a box of ±100 and 0..50 in zone 0, with no owner, tested against
// these grid types.
constexpr int32_t kProbeHalf = 100, kProbeTop = 50;
constexpr uint32_t kPlaceMask = 0x0104700F;
// Together they give the space of the query's hit buffer: 32 records of 36 bytes are 0x480 bytes.
constexpr uint32_t kHitRecords = 32, kHitRecordBytes = 36;
// Where the two remainders of placeCountedObjects check their divisors.
constexpr uint32_t kPlaceXCheck = 0x800E71B4, kPlaceYCheck = 0x800E7204;

// Reports once per run what would otherwise end the program or never end.
void report_once(std::atomic<bool>& reported, const char* text) {
  // The exchange hands back the old value, so just one caller per flag gets past this line, even
  // with several threads.
  if (reported.exchange(true)) return;
  std::fprintf(stderr, "%s (reported once)\n", text);
}
std::atomic<bool> reported_flat_zone{false};
std::atomic<bool> reported_full_zone{false};

// The fields every spawner gives a new object beside its position, model and grid entry.
void set_fields(uint8_t* rdram, uint32_t r, uint32_t role, uint32_t state, uint32_t home, uint32_t player,
                uint32_t zone) {
  wr32(rdram, r + co::kRole, role);
  wr32(rdram, r + co::kState, state);
  wr32(rdram, r + co::kHome, home);
  // Home and holder start out equal: a marker's object gets the marker in both, and the loose
  // spawners pass 0, which leaves it with neither.
  wr32(rdram, r + co::kHolder, home);
  wr32(rdram, r + co::kLink, 0);
  wr8(rdram, r + co::kPlayer, static_cast<uint8_t>(player));
  wr8(rdram, r + co::kFirstPlayer, static_cast<uint8_t>(player));
  wr8(rdram, r + co::kZone, static_cast<uint8_t>(zone));
}

// A loose object with no home: its position from `position`, on the grid in the zone.
void spawn_loose(uint8_t* rdram, quorl_context* ctx, uint32_t position, uint32_t zone, uint32_t player,
                 uint32_t model, uint32_t role) {
  const uint32_t r = spawn(rdram, ctx, kCountedObjectKind);
  if (r == 0) return;
  // The position has to be in the record before register_object, which reads the centre of the
  // grid box from there.
  copy_position(rdram, r + co::kPosition, position);
  register_object(rdram, ctx, r, zone);
  set_fields(rdram, r, role, co::kLoose, 0, player, zone);
  choose_model(rdram, ctx, r, model);
}

// One coordinate of a random place: lo + (r rem (hi - lo)) for a signed draw r, cut to 16 bits.
// A rectangle without width or depth gives lo itself.
int16_t random_coordinate(uint8_t* rdram, quorl_context* ctx, int16_t lo, int16_t hi, uint32_t check) {
  // The draw comes before the width check, so every coordinate costs one call of the generator
  // even when the rectangle is flat.
  const int32_t r = static_cast<int32_t>(call(rdram, ctx, kRandInt));
  const int32_t span = hi - lo;
  if (span == 0) {
    report_once(reported_flat_zone,
                "Counted objects: the second rectangle of zone 0 has no width or depth; objects go to its edge");
    return lo;
  }
  // With lo -200, hi 300 and a draw of 1234, the span is 500, the remainder 234 and the result 34.
  // For a draw of 0 or more and lo below hi, hi itself is never reached.
  return static_cast<int16_t>(lo + rem_s32(r, span, check));
}

// The records on the pending-spawn list, where every process of a level waits during the
// game-mode set-up.
template <typename Visit>
void each_pending(const uint8_t* rdram, Visit visit) {
  // The list links records by 16-bit pool index, not by address, and -1 ends it. The next index is
  // read after the visit, so a visitor must leave the record's link alone.
  for (int16_t i = rds16(rdram, kProcessPendingHead); i != -1;) {
    const uint32_t r = kProcessPool + kProcessRecordSize * static_cast<uint32_t>(i);
    visit(r);
    i = rds16(rdram, r + pr::kLink);
  }
}

bool counted_mode(uint32_t mode) { return mode == 1 || mode == 3 || mode == 11; }

}  // namespace

// Draws one of the two random models unconditionally; choose_model, used by the spawners, first
// looks at the option byte and may keep the model it was given.
void chooseCountedObjectModel(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x18);
  wr32(rdram, r + co::kModel, random_model(rdram, ctx));
}

void spawnCountedObject(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t m = arg(ctx, 0), model = arg(ctx, 1), role = arg(ctx, 2);
  Frame frame(rdram, ctx, 0x40);
  const uint32_t r = spawn(rdram, ctx, kCountedObjectKind);
  // When the pool is empty the marker has not been touched yet, so its chain stays as it was.
  if (r == 0) return;
  choose_model(rdram, ctx, r, model);
  const uint32_t zone = rd8(rdram, m + mk::kZone);
  set_fields(rdram, r, role, co::kAtHome, m, rd8(rdram, m + mk::kPlayer), zone);
  // The new object becomes the whole chain: its link is 0 and the old head is overwritten. The
  // marker's chain must therefore be empty before the call, or its earlier objects can no longer
  // be reached from it.
  wr32(rdram, m + mk::kChain, r);
  copy_position(rdram, r + co::kPosition, m + mk::kPosition);
  register_object(rdram, ctx, r, zone);
}

// The caller must already have taken the object out of its holder's chain and off the grid:
// lay_loose clears the link without mending the chain, and the new grid entry replaces the stored
// one.
void dropCountedObjectAt(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), position = arg(ctx, 1), zone = arg(ctx, 2) & 0xFF;
  Frame frame(rdram, ctx, 0x40);
  copy_position(rdram, r + co::kPosition, position);
  lay_loose(rdram, ctx, r, zone);
}

void spawnLooseCountedObject(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), zone = arg(ctx, 1) & 0xFF, player = arg(ctx, 2) & 0xFF;
  const uint32_t model = arg(ctx, 3);
  // The fifth argument lies on the caller's stack, so it is read before this function opens its
  // own frame.
  const uint32_t role = rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10);
  Frame frame(rdram, ctx, 0x40);
  spawn_loose(rdram, ctx, position, zone, player, model, role);
}

void spawnItemType20(uint8_t* rdram, quorl_context* ctx) {
  const level_items::SpawnArgs a = level_items::spawn_args(rdram, ctx);
  Frame frame(rdram, ctx, 0x40);
  // The loose role stands for modes 14 and 3; modes 7 and 13 replace it, and every other mode
  // returns without spawning.
  uint32_t role = co::kLooseObject, model = 0;
  switch (game_mode(rdram)) {
    case 7:
    case 13:
      role = co::kCollectable;
      model = level_items::part_entry(rdram, ctx, a, rd16(rdram, a.entry + 2));
      break;
    case 14:
      model = level_items::part_entry(rdram, ctx, a, rd16(rdram, a.entry + 2));
      break;
    case 3:
      model = rd32(rdram, kCountedModel);
      break;
    default:
      return;
  }
  spawn_loose(rdram, ctx, a.position, a.zone, kNoPlayer, model, role);
}

void placeCountedObjects(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x4C0);
  // The nine stack words of the box call run from 0x10 to 0x34, below this buffer. From 0x38 the
  // hit records reach 0x4B8, inside the 0x4C0 frame; a larger record count needs a larger frame.
  const uint32_t hits = frame(0x38);
  const uint32_t level = rd32(rdram, scene::level_environment::kWord);
  // The second rectangle of zone 0.
  const int16_t min_x = rds16(rdram, level + 0x0C), min_y = rds16(rdram, level + 0x0E);
  const int16_t max_x = rds16(rdram, level + 0x10), max_y = rds16(rdram, level + 0x12);
  int16_t x = 0, y = 0;
  for (uint32_t attempt = 1;; ++attempt) {
    x = random_coordinate(rdram, ctx, min_x, max_x, kPlaceXCheck);
    y = random_coordinate(rdram, ctx, min_y, max_y, kPlaceYCheck);
    // The probe reaches 100 to each side while the object's own box reaches 30, so a free result
    // leaves 70 units of room around it in x and y.
    const uint32_t probe =
        call(rdram, ctx, collision::kGridRegisterBox, {0, sword(x), sword(y), 0},
             {sword(-kProbeHalf), sword(kProbeHalf), sword(-kProbeHalf), sword(kProbeHalf), 0, sword(kProbeTop), 0, 0, 0});
    wr16(rdram, collision::grid::kVerticalTestSwitch, 0);
    if ((call(rdram, ctx, collision::kGridQueryOverlap, {probe, kPlaceMask, hits, 0}, {1}) & 0xFFFF) == 0) break;
    // Attempts count from 1, so the search ends after exactly kPlaceAttempts probes, with x and y
    // still holding the last place tried.
    if (attempt == kPlaceAttempts) {
      report_once(reported_full_zone,
                  "Counted objects: zone 0 has no free place after 65536 attempts; the object goes to the last one");
      break;
    }
  }
  const uint32_t r = spawn(rdram, ctx, kCountedObjectKind);
  if (r == 0) return;
  wrf(rdram, r + co::kPosition, static_cast<float>(x));
  wrf(rdram, r + co::kPosition + 4, static_cast<float>(y));
  wrf(rdram, r + co::kPosition + 8, 0.0f);
  register_object(rdram, ctx, r, 0);
  set_fields(rdram, r, co::kCollectable, co::kLoose, 0, kNoPlayer, 0);
  choose_model(rdram, ctx, r, rd32(rdram, kCountedModel));
}

void tallyCountedObjectsByPlayer(uint8_t* rdram, quorl_context* /*ctx*/) {
  each_pending(rdram, [rdram](uint32_t r) {
    // The kind test must come first, because the state and home words have this meaning only in a
    // counted object's record.
    if (rds32(rdram, r + pr::kKind) != kCountedObjectKind || rd32(rdram, r + co::kState) != co::kAtHome) return;
    // The team comes from the home marker's player, not from the object's own player byte. The
    // count is added to and never cleared here, so a second run would count the same objects
    // twice.
    add_to_count(rdram, team_of_player(rdram, rd8(rdram, rd32(rdram, r + co::kHome) + mk::kPlayer)), 1);
  });
}

void countCountedObjects(uint8_t* rdram, quorl_context* /*ctx*/) {
  // Starting from 0 makes this count repeatable. Unlike the tally by player, it takes objects in
  // any state.
  wr32(rdram, kCountedTotal, 0);
  each_pending(rdram, [rdram](uint32_t r) {
    if (rds32(rdram, r + pr::kKind) == kCountedObjectKind) wr32(rdram, kCountedTotal, rd32(rdram, kCountedTotal) + 1);
  });
}

void layoutPlacedObjects(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t m = arg(ctx, 0), out = arg(ctx, 1), zone_out = arg(ctx, 2);
  // The zone is written before the search, so it is set even when all slots are taken; the
  // position output is then left unchanged.
  wr8(rdram, zone_out, rd8(rdram, m + mk::kZone));
  const float mx = rdf(rdram, m + mk::kPosition), my = rdf(rdram, m + mk::kPosition + 4);
  const float mh = rdf(rdram, m + mk::kPosition + 8);
  for (uint32_t k = 0; k < kMarkerSlots; ++k) {
    const float x = mx + rdf(rdram, kMarkerSlotOffsets + 8 * k), y = my + rdf(rdram, kMarkerSlotOffsets + 8 * k + 4);
    bool taken = false;
    for (uint32_t o = rd32(rdram, m + mk::kChain); o != 0 && !taken; o = rd32(rdram, o + co::kLink)) {
      // The comparison is exact, so an object holds a slot only if its stored position equals
      // these very sums. Any other way of computing the position would make the slot look free.
      taken = rdf(rdram, o + co::kPosition) == x && rdf(rdram, o + co::kPosition + 4) == y &&
              rdf(rdram, o + co::kPosition + 8) == mh;
    }
    if (taken) continue;
    wrf(rdram, out, x);
    wrf(rdram, out + 4, y);
    wrf(rdram, out + 8, mh);
    return;
  }
}

void markerModeTest(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, counted_mode(game_mode(rdram)) ? 1 : 0); }

void levelItemSlotActive(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t slot = arg(ctx, 0);
  // A slot without a player holds 0x7F, which fails this comparison for any player count up to
  // 127. With a count of 2, only slots of players 0 and 1 are active.
  const bool active = counted_mode(game_mode(rdram)) &&
                      rd8(rdram, kLevelSlotPlayers + slot) < rd8(rdram, kPlayerCount);
  set_v0(ctx, active ? 1 : 0);
}

void unlinkChainedProcess(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t holder = arg(ctx, 0), r = arg(ctx, 1);
  // Saved first because the object's link is cleared at the end. In a chain A, B, C, removing B
  // writes C into A's link; removing A writes B into the head.
  const uint32_t next = rd32(rdram, r + co::kLink);
  if (rd32(rdram, holder + mk::kChain) == r) {
    wr32(rdram, holder + mk::kChain, next);
  } else {
    for (uint32_t o = rd32(rdram, holder + mk::kChain); o != 0; o = rd32(rdram, o + co::kLink)) {
      if (rd32(rdram, o + co::kLink) == r) {
        wr32(rdram, o + co::kLink, next);
        break;
      }
    }
  }
  // The link is cleared even if the object was not found in the chain. State, holder and grid
  // entry stay as they are and are left to the caller.
  wr32(rdram, r + co::kLink, 0);
}

void countChainedProcesses(uint8_t* rdram, quorl_context* ctx) {
  uint32_t n = 0;
  // An empty chain gives 0. The walk stops only at a 0 link, so a chain must never loop back on
  // itself.
  for (uint32_t o = rd32(rdram, arg(ctx, 0) + mk::kChain); o != 0; o = rd32(rdram, o + co::kLink)) ++n;
  set_v0(ctx, n & 0xFFFF);
}

}  // namespace game::weapons
