// Random items (process kind 8): the weighted table, spawn, lifetime and respawn, the contact and
// the draw.
#include "game/weapons/random_items.h"

#include <atomic>
#include <cstdio>

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/frontend/contract.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/effect_support.h"

namespace game::weapons {

namespace {

using namespace effects;
namespace ri = random_item;
namespace pr = units::player_record;

constexpr uint32_t kGameMode = 0x802194A0;
constexpr uint32_t kViewCount = 0x802194A5;  // byte

constexpr uint32_t kRecordBytes = 68;  // what the spawn asks of the pool (not read)
constexpr uint32_t kMatrixBytes = 68;
constexpr uint32_t kRadius = 0x41F00000;  // 30.0f: the draw's visibility radius
constexpr uint16_t kSpinStep = 0x600;
// A mask built from the first four views stays at or below 15, so 255 is free to mean that the
// mask is not worked out yet.
constexpr uint8_t kMaskUnset = 255, kAllViews = 15;
constexpr uint32_t kModeSix = 6;
// The item's box: a square around its centre, registered with these flags.
constexpr int32_t kHalfWidth = 35;
constexpr uint32_t kBoxFlags = 16;
// A taken item stays away for kAwayMin frames and up to kAwaySpread - 1 more.
constexpr uint32_t kAwayMin = 1800, kAwaySpread = 3600;
constexpr uint32_t kContactCode = 0;
constexpr int32_t kUnitKind = 4;
// The unit groups whose units may take an item.
constexpr uint32_t kTakingGroups[] = {0, 3};

// The exchange hands back the old value and sets the flag in one step, so only the first caller
// prints, even if several threads arrive together.
void report_once(std::atomic<bool>& reported, const char* what) {
  if (!reported.exchange(true)) std::fprintf(stderr, "Random items: %s\n", what);
}

// The weighted draw (the header says how it answers a total of 0).
uint32_t weighted_draw(uint8_t* rdram, quorl_context* ctx) {
  static std::atomic<bool> reported{false};
  // The number is drawn before the total is looked at, so the random sequence moves on by one even
  // when the total is 0.
  const uint32_t r = rand_int(rdram, ctx);
  const uint32_t total = rd32(rdram, kRandomItemWeightTotal);
  if (total == 0) {
    report_once(reported, "the weights add up to 0; index 0 is given");
    return 0;
  }
  // For example, with weights starting 3, 0, 2 and c = 3, index 0 takes off 3, index 1 is passed
  // because 0 >= 0, and index 2 is chosen because 0 < 2.
  uint32_t c = r % total;
  uint32_t i = 0;
  // The bound stops i at 19, so a total larger than the sum of the weights cannot lead the walk
  // past the table.
  while (i + 1 < kRandomItemIndices && c >= rd8(rdram, kRandomItemWeights + i)) {
    c -= rd8(rdram, kRandomItemWeights + i);
    ++i;
  }
  // Weight and total must fall together, since c is taken modulo the total. Starting from 1, the
  // weight becomes 0 and the walk then passes index 5 by.
  if (i == kOnceOnlyIndex) {
    wr8(rdram, kRandomItemWeights + i, static_cast<uint8_t>(rd8(rdram, kRandomItemWeights + i) - 1));
    wr32(rdram, kRandomItemWeightTotal, total - 1);
  }
  return i;
}

// The redraw of game mode 6 (the header says where it stops).
uint32_t allowed_index(uint8_t* rdram, quorl_context* ctx, uint32_t index) {
  static std::atomic<bool> reported{false};
  // An index that is already allowed is returned without using a random number.
  for (int n = 0; rd8(rdram, kRandomItemAllowedInModeSix + index) == 0; ++n) {
    if (n == kMaxModeSixRedraws) {
      report_once(reported, "no index is allowed in game mode 6; the last one drawn is kept");
      break;
    }
    // The redraw ignores the weights and cannot give index 0: r = 40 gives 40 mod 19 + 1 = 3. It
    // leaves the weight of index 5 alone, and a weight that the first draw used up is not given
    // back.
    index = rand_int(rdram, ctx) % (kRandomItemIndices - 1) + 1;
  }
  return index;
}

// The item's box at its position, the height bounds from the floats at `bottom` and `top`.
void register_box(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t bottom, uint32_t top) {
  // Truncates toward zero, keeps the low 16 bits and extends the sign for the register: -12.7
  // becomes -12, passed as 0xFFFFFFF4.
  auto s16 = [](float v) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(quorl::trunc_w_s(v))));
  };
  const uint32_t p = r + ri::kPosition;
  const float height = rdf(rdram, p + 8);
  const uint32_t e = call(rdram, ctx, collision::kGridRegister,
                          {r, s16(rdf(rdram, p)), s16(rdf(rdram, p + 4)), 0},
                          {static_cast<uint32_t>(-kHalfWidth), kHalfWidth, static_cast<uint32_t>(-kHalfWidth),
                           kHalfWidth, s16(height + rdf(rdram, bottom)), s16(height + rdf(rdram, top)), 0, kBoxFlags,
                           rd8(rdram, r + ri::kZone)});
  // The entry number is the handle with which randomItemUpdate later releases this box, so each
  // new registration has to replace it.
  wr16(rdram, r + ri::kGridEntry, static_cast<uint16_t>(e));
}

// Address 0 stands for no player and gives team 0 without reading a record.
uint32_t team_of_player(const uint8_t* rdram, uint32_t player) {
  return player == 0 ? 0 : rd32(rdram, player + pr::kTeam);
}

// A contact: taken by a unit of a taking group whose owner is not of the barred team. A unit
// without owner counts as of no team.
void contact(uint8_t* rdram, uint32_t r, uint32_t sender, uint32_t answer) {
  uint32_t result = kItemRefused;
  // The taken test refuses a second unit that arrives before the next update has dealt with the
  // first. The sender's owned word is followed as a unit only once its kind is known to be 4.
  if (rd8(rdram, r + ri::kTaken) == 0 && rds32(rdram, sender + process_record::kKind) == kUnitKind) {
    const uint32_t unit = rd32(rdram, sender + process_record::kOwned);
    const uint32_t group = rd32(rdram, unit + units::unit_record::kGroup);
    bool may_take = false;
    for (uint32_t g : kTakingGroups) may_take = may_take || g == group;
    const uint32_t team = team_of_player(rdram, rd32(rdram, unit + units::unit_record::kOwner));
    // The comparison also counts for 0: a unit without owner has team 0, so it is refused an item
    // whose barred team is 0 and may take one that bars a real team.
    if (may_take && team != rd32(rdram, r + ri::kBarredTeam)) {
      result = kItemTaken;
      wr32(rdram, answer + kTakenIndex, rd32(rdram, r + ri::kIndex));
      // Only the flag is set here; the next randomItemUpdate releases the box and decides whether
      // the item ends or comes back.
      wr8(rdram, r + ri::kTaken, 1);
    }
  }
  // Both outcomes write the first answer word, but the index word is filled in only when the item
  // is taken.
  wr32(rdram, answer, result);
}

}  // namespace

void initRandomItemWeights(uint8_t* rdram, quorl_context*) {
  // Restores the weight that a draw of index 5 used up. It has to come before the sum, or the
  // total would miss it.
  wr8(rdram, kRandomItemWeights + kOnceOnlyIndex, 1);
  uint32_t total = 0;
  for (uint32_t i = 0; i < kRandomItemIndices; ++i) total += rd8(rdram, kRandomItemWeights + i);
  wr32(rdram, kRandomItemWeightTotal, total);
}

void pickRandomItemIndex(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  set_v0(ctx, weighted_draw(rdram, ctx));
}

void pickAllowedItemIndex(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t index = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x18);
  set_v0(ctx, allowed_index(rdram, ctx, index));
}

void randomItemDraw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x70);
  const uint32_t matrix = frame(0x20);
  copy_words(rdram, matrix, kRandomItemMatrixTemplate, kMatrixBytes);
  // The angle advances before the test below, so an item that is away keeps turning. Sixteen bits
  // wrap at a full turn: 0xFC00 + 0x600 gives 0x0200.
  const uint16_t spin = static_cast<uint16_t>(rd16(rdram, r + ri::kSpin) + kSpinStep);
  wr16(rdram, r + ri::kSpin, spin);
  if (rd32(rdram, r + ri::kRespawnTime) != 0) return;

  // The team mask is worked out at the first draw that gets here and then kept, so a later change
  // of a player's team does not alter who sees this item.
  if (rd8(rdram, r + ri::kViewMask) == kMaskUnset) {
    const uint32_t barred = rd32(rdram, r + ri::kBarredTeam);
    uint8_t views = kAllViews;
    if (barred != 0) {
      views = 0;
      for (uint32_t v = 0; v < rd8(rdram, kViewCount); ++v) {
        // With two views and only view 0 on the barred team, just bit 1 is set and the mask is 2.
        if (rd32(rdram, pr::kTable + pr::kBytes * v + pr::kTeam) != barred) views |= static_cast<uint8_t>(1u << v);
      }
    }
    wr8(rdram, r + ri::kViewMask, views);
  }
  const uint32_t p = r + ri::kPosition, zone = rd8(rdram, r + ri::kZone);
  // x and y travel in the float registers f12 and f14, which is why the first two integer
  // arguments of the call are 0.
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, p));
  quorl::set_fpr_f32(ctx, 14, rdf(rdram, p + 4));
  const uint32_t mask = call(rdram, ctx, scene::kVisibleViewMask, {0, 0, kRadius, zone}) & 0xFF;
  if (mask == 0) return;
  const uint32_t lights = call(rdram, ctx, scene::kApplySceneLights, {zone, p});
  // The record stores x, y, height, while the matrix takes the height as its second coordinate,
  // hence the swapped order.
  call(rdram, ctx, kSetMatrixYawAndTranslation, {matrix, rd32(rdram, p), rd32(rdram, p + 8), rd32(rdram, p + 4)},
       {spin});
  const uint32_t model_number = rd32(rdram, kRandomItemModels + 4 * rd32(rdram, r + ri::kIndex));
  // A view needs its bit in both masks: team mask 2 and visible mask 3 leave 2, so only view 1
  // gets the model.
  call(rdram, ctx, scene::kQueueModelForViews, {rd32(rdram, scene::kModelTable + 4 * model_number), lights, matrix, 0},
       {0, 0, rd8(rdram, r + ri::kViewMask) & mask});
}

void spawnRandomItem(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), index = arg(ctx, 2);
  const uint8_t zone = static_cast<uint8_t>(arg(ctx, 1));
  const int32_t lifetime = static_cast<int32_t>(arg(ctx, 3));
  const uint32_t barred = stack_arg(rdram, ctx, 0), keep = stack_arg(rdram, ctx, 1);
  Frame frame(rdram, ctx, 0x50);
  // In battle mode the option is not consulted. The refusal comes before the spawn, so no record
  // is used up.
  if (!in_battle_mode(rdram, ctx) && rd32(rdram, frontend::match_setup::kActiveItemsOption) == 0) {
    set_v0(ctx, static_cast<uint32_t>(-1));
    return;
  }
  const uint32_t r = spawn(rdram, ctx, kRandomItemKind, kRecordBytes);
  if (r == 0) {
    set_v0(ctx, static_cast<uint32_t>(-1));
    return;
  }
  uint32_t i = index;
  // Remembered in the record because only a drawn item gets a new index when it comes back.
  const bool drawn = index == kDrawnIndex;
  wr8(rdram, r + ri::kDrawn, drawn ? 1 : 0);
  if (drawn) i = weighted_draw(rdram, ctx);
  // The mode 6 check follows the draw and also applies to an index the caller chose, so the stored
  // index can differ from the one asked for.
  if (rd32(rdram, kGameMode) == kModeSix) i = allowed_index(rdram, ctx, i);
  wr32(rdram, r + ri::kIndex, i);
  wr8(rdram, r + ri::kTaken, 0);
  copy_vec3(rdram, r + ri::kPosition, position);
  wr8(rdram, r + ri::kZone, zone);
  // The box is built from the record, so position and zone must be stored before this call.
  register_box(rdram, ctx, r, kSpawnBoxBottom, kSpawnBoxTop);
  // A lifetime of 300 at frame 1000 expires at 1300; 0 or a negative one stores 0, which the
  // update reads as no expiry.
  wr32(rdram, r + ri::kExpiryTime, lifetime > 0 ? rd32(rdram, kFrameCounter) + static_cast<uint32_t>(lifetime) : 0);
  wr32(rdram, r + ri::kRespawnTime, 0);
  wr32(rdram, r + ri::kBarredTeam, barred);
  wr8(rdram, r + ri::kViewMask, kMaskUnset);
  wr32(rdram, r + ri::kKeep, keep);
  set_v0(ctx, 0);
}

void isOutsideModeRange(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  set_v0(ctx, call(rdram, ctx, kGameModeRangeTest) == 0 ? 1 : 0);
}

// The cases are tried in order: taken in battle mode without the keep flag, an item with an expiry
// time, a taken item that will return, and last an item that lies or is away.
void randomItemUpdate(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x50);
  const bool taken = rd8(rdram, r + ri::kTaken) != 0;
  const int32_t now = frame_counter(rdram);
  bool dies = false;
  if (taken && in_battle_mode(rdram, ctx) && rd32(rdram, r + ri::kKeep) != 1) {
    dies = true;
  } else if (rd32(rdram, r + ri::kExpiryTime) != 0) {
    // An item with an expiry time does not respawn: being taken ends it just as running out does.
    dies = taken || now >= rds32(rdram, r + ri::kExpiryTime);
  } else if (taken) {
    // The flag is cleared for the return, and the box is released so that the grid no longer holds
    // the item while it is away.
    wr8(rdram, r + ri::kTaken, 0);
    call(rdram, ctx, collision::kGridRelease, {rd16(rdram, r + ri::kGridEntry)});
    const uint32_t away = rand_int(rdram, ctx) % kAwaySpread;
    // At frame 1000 a random 7300 leaves 100, so the time is 2900. The test below is strict, so
    // the item is back at frame 2901 at the earliest.
    wr32(rdram, r + ri::kRespawnTime, static_cast<uint32_t>(now) + kAwayMin + away);
  } else {
    const int32_t back = rds32(rdram, r + ri::kRespawnTime);
    if (back != 0 && back < now) {
      wr32(rdram, r + ri::kRespawnTime, 0);
      if (rd8(rdram, r + ri::kDrawn) != 0) wr32(rdram, r + ri::kIndex, weighted_draw(rdram, ctx));
      // The old box was released when the item left, so a new one is registered here, with height
      // bounds of its own for the respawn.
      register_box(rdram, ctx, r, kRespawnBoxBottom, kRespawnBoxTop);
    }
  }
  if (!dies) return;
  wr32(rdram, verdict, 1);
  // Items with an expiry time do not reach the branch that sends an item away, so their box is
  // still registered when they end here.
  call(rdram, ctx, collision::kGridRelease, {rd16(rdram, r + ri::kGridEntry)});
}

void randomItemPickUp(uint8_t* rdram, quorl_context* ctx) { contact(rdram, arg(ctx, 0), arg(ctx, 1), arg(ctx, 3)); }

void randomItemMessage(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), sender = arg(ctx, 1), code = arg(ctx, 2);
  const uint32_t answer = stack_arg(rdram, ctx, 0);
  // Any other code leaves the answer words untouched.
  if (code == kContactCode) contact(rdram, r, sender, answer);
}

}  // namespace game::weapons
