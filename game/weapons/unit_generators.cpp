// Unit generators (kind 13): the spawn with its first type, the update that makes a unit when the
// gates, the player and the spot allow it and counts the shared budget down, the relinking of the
// budget chains at the game-mode set-up, the stop asked by an owning building, and the pad draw
// with its scrolling texture.
#include <atomic>
#include <cstdio>

#include "game/console_call.h"
#include "game/frontend/contract.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/units/players.h"
#include "game/weapons/effect_support.h"
#include "game/weapons/unit_generators.h"
#include "runtime/float_convert.h"

namespace game::weapons {

namespace {

using namespace effects;
namespace ug = unit_generator;
namespace pr = process_record;
namespace ply = units::player_record;
namespace us = units::unit_spawn;

constexpr uint32_t kSetupKind = frontend::match_setup::kMatchKind;
constexpr uint32_t kEveryGeneratorEnds = 10;  // set-up kind
constexpr uint32_t kIsProcessRecord = 0x800A2B74;
constexpr uint32_t kMatrixTemplate = 0x80075840, kMatrixBytes = 68;
// Bit t of a mask allows type t, for types 0 to 14. Bit 15 names no type, so a mask of 0x8000
// counts as empty.
constexpr uint32_t kTypeCount = 15, kTypeBits = 0x7FFF;
constexpr uint32_t kClassHuman = 2, kClassOther = 1;
constexpr uint32_t kFlaggedUnits = 0x40;
constexpr float kPadRadius = 200.0f;
constexpr uint32_t kGSetPrimColor = 0xFA000000, kGSetEnvColor = 0xFB000000, kGSetTileSize = 0xF2000000;
// Lower right corner of the tile in quarter texels: 0x7C is 124, or 31 texels, in both directions.
constexpr uint32_t kTileLower = 0x0007C07C;
// Primitive and environment colour of the pad; the second pair is used when the building flag is
// 1.
constexpr uint32_t kPadColours[2][2] = {{0xF00000FF, 0xF0F00000}, {0x00F000FF, 0x00F0F000}};
// Chain walks give up here; chains made by relinkUnitGenerators are far shorter.
constexpr int kMaxChainSteps = 1024;

std::atomic<bool> reported_empty_mask{false};
void report_empty_mask() {
  // exchange returns the old value, so a single caller gets past this line even if two threads
  // arrive together.
  if (reported_empty_mask.exchange(true)) return;
  std::fprintf(stderr, "Unit generator: its type mask allows no unit type; it makes no units (reported once)\n");
}

// Before relinkUnitGenerators the word can hold a key shared by generators that belong together;
// afterwards a linked one holds the address of the next record. 0 means no chain.
uint32_t chain_of(const uint8_t* rdram, uint32_t g) { return rd32(rdram, g + ug::kChain); }

// Whether a chain word names a live kind-13 record of the pool.
bool is_generator(const uint8_t* rdram, uint32_t g) {
  if (g < kProcessPool || g >= kProcessPoolEnd || (g - kProcessPool) % kProcessRecordSize != 0) return false;
  return rd32(rdram, g + pr::kSerial) != 0 && rd32(rdram, g + pr::kKind) == kUnitGeneratorKind;
}

// Visits every other generator of g's chain, following the chain words until they come back to
// g; nothing when g has no chain or is alone in it.
template <typename Visit>
void each_partner(const uint8_t* rdram, uint32_t g, Visit visit) {
  uint32_t n = chain_of(rdram, g);
  for (int steps = 0; n != 0 && n != g && steps < kMaxChainSteps && is_generator(rdram, n); ++steps) {
    // Read before the visit, so the visitor may change n's chain word without upsetting the walk.
    const uint32_t next = chain_of(rdram, n);
    visit(n);
    n = next;
  }
}

// g itself is not counted down here; the update lowers g's own budget before it calls this.
void count_partners_down(uint8_t* rdram, uint32_t g) {
  each_partner(rdram, g, [&](uint32_t n) {
    wr16(rdram, n + ug::kBudget, static_cast<uint16_t>(rd16(rdram, n + ug::kBudget) - 1));
  });
}

// Takes g out of its chain: its predecessor takes over g's chain word; g's own word stays.
void remove_from_chain(uint8_t* rdram, uint32_t g) {
  const uint32_t next = chain_of(rdram, g);
  // A generator without a chain, or alone in one, has no predecessor to change.
  if (next == 0 || next == g) return;
  uint32_t before = 0;
  each_partner(rdram, g, [&](uint32_t n) {
    if (before == 0 && chain_of(rdram, n) == g) before = n;
  });
  // In a ring of two, A to B to A, removing B writes A's own address into A, which the walks treat
  // as being alone. If no predecessor was found nothing is written.
  if (before != 0) wr32(rdram, before + ug::kChain, next);
}

// The range test comes first, so the shift stays below 15.
bool has_type(uint32_t mask, uint32_t type) { return type < kTypeCount && (mask >> type & 1) != 0; }

// The unit a generator makes: the spot test, then the creation request.
bool make_unit(uint8_t* rdram, quorl_context* ctx, uint32_t g, uint32_t player, const Frame& frame) {
  const uint32_t type = rd8(rdram, g + ug::kType), zone = rd8(rdram, g + ug::kZone);
  const uint32_t heading = rd16(rdram, g + ug::kHeading);
  const float x = rdf(rdram, g + ug::kPosition), y = rdf(rdram, g + ug::kPosition + 4);
  // Truncates towards zero, keeps 16 bits and extends the sign: -12.7 is passed as -12.
  const auto s16 = [](float v) { return static_cast<uint32_t>(static_cast<int16_t>(quorl::trunc_w_s(v))); };
  // The spot is tested for the type, place and heading about to be requested. A blocked spot
  // returns false before any request is built, and the caller then leaves the budget and the time
  // of the last unit unchanged.
  if (call(rdram, ctx, units::kIsSpawnSpotFree, {type, s16(x), s16(y), heading},
           {zone, 1, 0, rd32(rdram, g + ug::kBuilding)}) == 0) {
    return false;
  }
  const uint32_t q = frame(0x20);
  wrf(rdram, q + us::kPosition, x);
  wrf(rdram, q + us::kPosition + 4, y);
  wrf(rdram, q + us::kPosition + 8, 0.0f);
  wr16(rdram, q + us::kHeading, static_cast<uint16_t>(heading));
  wr8(rdram, q + us::kZone, static_cast<uint8_t>(zone));
  wr8(rdram, q + us::kOwner, rd8(rdram, player + ply::kSeat));
  wr32(rdram, q + us::kType, type);
  wr32(rdram, q + us::kGroup, (rd8(rdram, player + ply::kFlags) & ply::kHuman) != 0 ? kClassHuman : kClassOther);
  wr32(rdram, q + us::kBehaviour, rd8(rdram, g + ug::kRequestValue));
  // Mode kModeFlagged marks the units it makes with this flag; units of other modes carry none.
  wr32(rdram, q + us::kFlags, rd8(rdram, g + ug::kMode) == ug::kModeFlagged ? kFlaggedUnits : 0);
  wr32(rdram, q + us::kGrants, rd32(rdram, player + ply::kGrants));
  wr32(rdram, q + us::kGrants + 4, rd32(rdram, player + ply::kGrants + 4));
  // The request carries the generator's address, so the unit can be tied back to the generator
  // that made it.
  wr32(rdram, q + us::kGenerator, g);
  return call(rdram, ctx, units::kCreateUnit, {q}) != 0;
}

}  // namespace

void spawnUnitGenerator(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), heading = arg(ctx, 1), zone = arg(ctx, 2), player = arg(ctx, 3);
  uint32_t stack[10];
  // The ten stack arguments are collected before the Frame is opened and before spawn makes its
  // call.
  for (int k = 0; k < 10; ++k) stack[k] = stack_arg(rdram, ctx, k);
  Frame frame(rdram, ctx, 0x20);
  const uint32_t g = spawn(rdram, ctx, kUnitGeneratorKind, 68);
  if (g == 0) return set_v0(ctx, 0);
  wr32(rdram, g + ug::kPosition, rd32(rdram, position));
  wr32(rdram, g + ug::kPosition + 4, rd32(rdram, position + 4));
  wr16(rdram, g + ug::kHeading, static_cast<uint16_t>(heading));
  wr8(rdram, g + ug::kZone, static_cast<uint8_t>(zone));
  wr8(rdram, g + ug::kPlayer, static_cast<uint8_t>(player));
  wr16(rdram, g + ug::kBudget, static_cast<uint16_t>(stack[0]));
  wr8(rdram, g + ug::kBuildingFlag, static_cast<uint8_t>(stack[9]));
  const uint32_t mask = stack[1] & 0xFFFF;
  // A mask without any type keeps its first draw rather than drawing for ever.
  do {
    // Types are drawn until one is allowed: mask 0x0005 accepts just 0 and 2. The update steps on
    // before it makes a unit, so the type drawn here is where the rotation starts, not the first
    // one made.
    wr8(rdram, g + ug::kType, static_cast<uint8_t>(rand_int(rdram, ctx) % kTypeCount));
  } while ((mask & kTypeBits) != 0 && !has_type(mask, rd8(rdram, g + ug::kType)));
  if ((mask & kTypeBits) == 0) report_empty_mask();
  wr16(rdram, g + ug::kTypeMask, static_cast<uint16_t>(mask));
  wr32(rdram, g + ug::kLastMade, static_cast<uint32_t>(ug::kNeverMade));
  wr32(rdram, g + ug::kInterval, stack[2]);
  wr8(rdram, g + ug::kMode, static_cast<uint8_t>(stack[3]));
  wr8(rdram, g + ug::kRequestValue, static_cast<uint8_t>(stack[4]));
  // Stored as given. If it is a key shared with other generators, relinkUnitGenerators later
  // replaces it with record addresses.
  wr32(rdram, g + ug::kChain, stack[5]);
  wr32(rdram, g + ug::kPadModel, stack[6]);
  wr32(rdram, g + ug::kBuilding, stack[7]);
  const uint8_t limit = static_cast<uint8_t>(stack[8]);
  // The limit is cut to a byte before the test, so both 0 and 256 become 255, the highest count
  // the byte at kMade can hold.
  wr8(rdram, g + ug::kLimit, limit == 0 ? 255 : limit);
  wr8(rdram, g + ug::kMade, 0);
  set_v0(ctx, g);
}

void decrementGeneratorChain(uint8_t* rdram, quorl_context* ctx) { count_partners_down(rdram, arg(ctx, 0)); }

void removeFromGeneratorChain(uint8_t* rdram, quorl_context* ctx) { remove_from_chain(rdram, arg(ctx, 0)); }

// Same test as the one in the update, offered to other code: 1 while a mode that needs the
// player's flag lacks it.
void generatorWaitsForPlayerFlag(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t g = arg(ctx, 0), player = arg(ctx, 1);
  set_v0(ctx, rd8(rdram, g + ug::kMode) == ug::kModeNeedsFlag &&
                      (rd8(rdram, player + ply::kFlags) & ply::kGeneratorsMode4) == 0
                  ? 1
                  : 0);
}

void unitGeneratorUpdate(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t g = arg(ctx, 0), verdict = arg(ctx, 1);
  // A generator of no player has no record to count in or to ask.
  const uint32_t player = units::player_address(rd8(rdram, g + ug::kPlayer));
  const uint16_t budget = rd16(rdram, g + ug::kBudget);
  // A budget of 0 ends the generator whether it was used up or cleared by unlinkFromUnitGenerator.
  // The player's count of generators goes down with it.
  if (budget == 0 || rd32(rdram, kSetupKind) == kEveryGeneratorEnds) {
    wr32(rdram, verdict, 1);
    if (player != 0) wr8(rdram, player + ply::kGenerators, static_cast<uint8_t>(rd8(rdram, player + ply::kGenerators) - 1));
    return;
  }
  // Reaching the limit does not end the generator; it stays in the pool, still shows its pad and
  // makes nothing more.
  if (rd8(rdram, g + ug::kMade) >= rd8(rdram, g + ug::kLimit)) return;
  Frame frame(rdram, ctx, 0x50);
  const uint32_t mode = rd8(rdram, g + ug::kMode);
  // The random number is drawn before the mode is looked at, so the sequence advances the same way
  // in all modes. Apart from the two exempt modes, about one update in sixteen gets past this
  // line.
  if ((rand_int(rdram, ctx) & 15) != 0 && mode != ug::kModeEveryUpdate && mode != ug::kModeFlagged) return;
  if (frame_counter(rdram) < static_cast<int32_t>(rd32(rdram, g + ug::kLastMade) + rd32(rdram, g + ug::kInterval))) {
    return;
  }
  // The test for no player must come first, since the call and the flag test below read the
  // player's record.
  if (player == 0 || call(rdram, ctx, units::kPlayerCanAddUnit, {player}) == 0) return;
  if (mode == ug::kModeNeedsFlag && (rd8(rdram, player + ply::kFlags) & ply::kGeneratorsMode4) == 0) return;
  const uint32_t mask = rd16(rdram, g + ug::kTypeMask);
  // Without this the search below would never find an allowed type and would not end.
  if ((mask & kTypeBits) == 0) return report_empty_mask();
  uint32_t type = rd8(rdram, g + ug::kType);
  do {
    // The search starts one past the last type, so allowed types take turns: with mask 0x0005,
    // type 0 leads to 2, and 2 runs through 14, wraps and gives 0. If one type is allowed it comes
    // back to itself.
    type = (type + 1) & 0xFF;  // the byte steps on and wraps at 15
    if (type == kTypeCount) type = 0;
  } while (!has_type(mask, type));
  // Stored before the attempt, so when the spot is blocked or creation fails the next attempt
  // tries the following type.
  wr8(rdram, g + ug::kType, static_cast<uint8_t>(type));
  if (!make_unit(rdram, ctx, g, player, frame)) return;
  wr32(rdram, g + ug::kLastMade, rd32(rdram, kFrameCounter));
  wr8(rdram, g + ug::kMade, static_cast<uint8_t>(rd8(rdram, g + ug::kMade) + 1));
  // A generator without a budget counts neither itself nor its partners down.
  if (budget == ug::kNoBudget) return;
  // The generator that made the unit and its partners go down by one together, which keeps a
  // shared budget equal across the chain.
  wr16(rdram, g + ug::kBudget, static_cast<uint16_t>(budget - 1));
  count_partners_down(rdram, g);
}

void relinkUnitGenerators(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  const auto record = [](int16_t i) { return kProcessPool + kProcessRecordSize * static_cast<uint32_t>(i); };
  // The list is linked by signed pool indices and ends at -1; record turns an index into an
  // address.
  for (int16_t i = rds16(rdram, kProcessPendingHead); i != -1; i = rds16(rdram, record(i) + pr::kLink)) {
    const uint32_t r = record(i);
    if (rd32(rdram, r + pr::kKind) != kUnitGeneratorKind) continue;
    const uint32_t key = chain_of(rdram, r);
    const bool shares = rd16(rdram, r + ug::kBudget) >= 2;
    // A word that already names a process record was linked earlier in this walk and must not be
    // linked again. A budget below 2 leaves nothing to share, so the chain word is cleared.
    if (key == 0 || call(rdram, ctx, kIsProcessRecord, {key}) != 0 || !shares) {
      if (!shares) wr32(rdram, r + ug::kChain, 0);
      continue;
    }
    uint32_t p = r;
    for (int16_t j = rds16(rdram, r + pr::kLink); j != -1; j = rds16(rdram, record(j) + pr::kLink)) {
      const uint32_t s = record(j);
      if (rd32(rdram, s + pr::kKind) != kUnitGeneratorKind || chain_of(rdram, s) != chain_of(rdram, r)) continue;
      wr32(rdram, p + ug::kChain, s);
      p = s;
    }
    // Closes the ring. If no partner was found p is still r, which then points at itself and
    // counts as alone.
    wr32(rdram, p + ug::kChain, r);
  }
}

void unlinkFromUnitGenerator(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t g = arg(ctx, 0);
  // The caller's address may be out of date, so a record that has ended or now holds another kind
  // is left alone.
  if (rd32(rdram, g + pr::kSerial) == 0 || rd32(rdram, g + pr::kKind) != kUnitGeneratorKind) return;
  // The chain is left before the budget is cleared. A partner that still reached this generator
  // would count its 0 down to 65535 and it would go on instead of ending at its next update.
  remove_from_chain(rdram, g);
  wr16(rdram, g + ug::kBudget, 0);
}

void unitGeneratorDraw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t g = arg(ctx, 0);
  const uint32_t pad = rd32(rdram, g + ug::kPadModel);
  if (pad == 0) return;
  Frame frame(rdram, ctx, 0x88);
  const uint32_t x = rd32(rdram, g + ug::kPosition), y = rd32(rdram, g + ug::kPosition + 4);
  // The position travels in the two float argument registers; the two zeros in the call below fill
  // the integer places beside them.
  quorl::set_fpr_f32(ctx, 12, bits_float(x));
  quorl::set_fpr_f32(ctx, 14, bits_float(y));
  const uint32_t mask = call(rdram, ctx, scene::kVisibleViewMask, {0, 0, float_bits(kPadRadius), rd8(rdram, g + ug::kZone)});
  // No view sees the pad within its radius, so no matrix or commands are built.
  if (mask == 0) return;
  const uint32_t m = frame(0x20), commands = frame(0x68);
  copy_words(rdram, m, kMatrixTemplate, kMatrixBytes);
  const uint32_t* colours = kPadColours[rd8(rdram, g + ug::kBuildingFlag) == 1 ? 1 : 0];
  // Three display-list commands of two words each, matching the count of 3 passed with them below.
  wr32(rdram, commands, kGSetPrimColor);
  wr32(rdram, commands + 4, colours[0]);
  wr32(rdram, commands + 8, kGSetEnvColor);
  wr32(rdram, commands + 12, colours[1]);
  // Moves the tile's upper edge by 4 quarter texels, one texel, a frame and starts again after 32
  // frames: frame 33 gives 4. The mask keeps the value inside its 12-bit field.
  wr32(rdram, commands + 16, kGSetTileSize | (static_cast<uint32_t>(4 * (frame_counter(rdram) % 32)) & 0xFFF));
  wr32(rdram, commands + 20, kTileLower);
  call(rdram, ctx, kSetMatrixYawAndTranslation, {m, x, float_bits(0.0f), y}, {rd16(rdram, g + ug::kHeading)});
  call(rdram, ctx, scene::kQueueModelPartsForViews, {pad, 0, m, 1}, {0, mask, commands, 3});
}

}  // namespace game::weapons
