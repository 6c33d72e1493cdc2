// The behaviour controller: one kind-5 process with its work area from the game arena. Each frame
// it runs one batch of the awareness scan, lets exactly one thing think — a computer unit's
// behaviour step, a computer player's order step or its own census slot, round-robin over the
// players — and walks a second schedule whose unit work is empty.
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/units/behaviour.h"

namespace game::units {

namespace {

namespace b = behaviour;
namespace s = schedule;
namespace pr = process_record;

// Called with a kind and an argument; the result is used as the address of the new process record,
// with 0 meaning that none was made.
constexpr uint32_t kSpawnProcess = 0x800A18D0;

// No range check: the index must stay below player_record::kCount, the number of handles that
// init_block clears.
uint32_t handle_at(uint32_t block, uint32_t index) { return block + s::kHandles + s::kHandleBytes * index; }

// A handle is two words, the record's address and a copy of its serial, so a later change of the
// serial at that address shows that the handle is stale. Record 0 stores 0 for both words rather
// than reading a serial through a null address.
void set_handle(uint8_t* rdram, uint32_t handle, uint32_t record) {
  wr32(rdram, handle, record);
  wr32(rdram, handle + 4, record == 0 ? 0 : rd32(rdram, record + pr::kSerial));
}

// Valid means that the record is still the one the handle was made for and is of a kind that can
// take a turn: a player, or a unit process whose owned word is set. The controller's own kind
// fails here, so its handle must not be put through this test.
bool handle_valid(const uint8_t* rdram, uint32_t handle) {
  const uint32_t record = rd32(rdram, handle);
  if (record == 0 || rd32(rdram, record + pr::kSerial) != rd32(rdram, handle + 4)) return false;
  const uint32_t kind = rd32(rdram, record + pr::kKind);
  return (kind == b::kUnitKind && rd32(rdram, record + pr::kOwned) != 0) || kind == b::kPlayerKind;
}

// The player handle of index i: {PlayerRecord i, its word +0}.
void set_player_handle(uint8_t* rdram, uint32_t block, uint32_t index) {
  // A player record is read with the process record's offsets for serial and kind, which lets
  // handle_valid and the update's switch treat players and processes alike.
  const uint32_t handle = handle_at(block, index);
  const uint32_t player = player_address(index);
  wr32(rdram, handle, player);
  wr32(rdram, handle + 4, player_word(rdram, player, pr::kSerial));
}

// Zeroed handles count as invalid, so each entry is filled with its player when the schedule first
// reaches it. kStarted must be 0 here, or the first call of nextScheduleEntry would step past
// entry 0.
void init_block(uint8_t* rdram, uint32_t block) {
  wr8(rdram, block + s::kInitialised, 1);
  wr8(rdram, block + s::kStarted, 0);
  wr16(rdram, block + s::kCursor, 0);
  for (uint32_t i = 0; i < static_cast<uint32_t>(player_record::kCount); ++i) {
    wr32(rdram, handle_at(block, i), 0);
    wr32(rdram, handle_at(block, i) + 4, 0);
  }
}

// The result is the address of a handle, not of a record; callers read the record from its first
// word.
uint32_t next_entry(uint8_t* rdram, quorl_context* ctx, uint32_t block) {
  return call(rdram, ctx, nextScheduleEntry, {block});
}

}  // namespace

// ---- set-up and end -------------------------------------------------------------------------

void createBehaviourController(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  const uint32_t area = call(rdram, ctx, scene::kGameArenaAlloc, {b::kWorkAreaBytes});
  // The word is written before the null test, so a failed allocation leaves 0 in it.
  wr32(rdram, b::kWorkAreaWord, area);
  if (area == 0) return;
  const uint32_t process = call(rdram, ctx, kSpawnProcess, {b::kControllerKind, b::kSpawnArgument});
  if (process == 0) return;
  call(rdram, ctx, initBehaviourController, {area, process});
}

void initBehaviourController(uint8_t* rdram, quorl_context* ctx) {
  // Both arguments are taken into locals first, because the call of initRoutePool passes its own
  // argument in a0.
  const uint32_t area = arg(ctx, r_a0), process = arg(ctx, r_a1);
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, initRoutePool, {area});
  init_block(rdram, area + b::kScheduleA);
  init_block(rdram, area + b::kScheduleB);
  // The serial word stays 0 instead of copying the process's serial. That works because
  // nextScheduleEntry hands this handle out without calling handle_valid.
  wr32(rdram, area + b::kControllerHandle, process);
  wr32(rdram, area + b::kControllerHandle + 4, 0);
  wr8(rdram, area + b::kCensusDone, 0);
  wr16(rdram, area + b::kCensusCount, 0);
  wr32(rdram, area + b::kCensusTeam, 0);
}

// Only the pointer word is cleared; the area itself is not released here. Nothing is written when
// the kind-5 list head is 0xFFFF or there is no area. An update that finds no area writes 1 to its
// verdict and does nothing else.
void stopBehaviourController(uint8_t* rdram, quorl_context* /*ctx*/) {
  if (rd16(rdram, b::kKind5ListHead) != 0xFFFF && work_area(rdram) != 0) wr32(rdram, b::kWorkAreaWord, 0);
}

// ---- the schedule blocks ----------------------------------------------------------------------

void initScheduleBlock(uint8_t* rdram, quorl_context* ctx) { init_block(rdram, arg(ctx, r_a0)); }

void setPlayerScheduleEntry(uint8_t* rdram, quorl_context* ctx) {
  set_player_handle(rdram, arg(ctx, r_a0), arg(ctx, r_a1));
}

// Takes the address of the handle itself, not a block and an index. The next advance finds the
// entry invalid and puts the player back into it.
void clearScheduleEntry(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t handle = arg(ctx, r_a0);
  wr32(rdram, handle, 0);
  wr32(rdram, handle + 4, 0);
}

void scheduleEntryValid(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, handle_valid(rdram, arg(ctx, r_a0)) ? 1 : 0);
}

// Returns the next handle of the round: one entry for each player, then the controller's slot.
// With two players, successive calls give entry 0, entry 1, the controller, entry 0 and so on.
// Every visit to a player's entry after the opening call also moves that entry on through the
// player's units.
void nextScheduleEntry(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t block = arg(ctx, r_a0);
  // The opening call returns the entry under the cursor without moving it; a freshly cleared
  // handle is first pointed at its player.
  if (rd8(rdram, block + s::kStarted) == 0) {
    wr8(rdram, block + s::kStarted, 1);
    const uint32_t cursor = rd16(rdram, block + s::kCursor);
    if (!handle_valid(rdram, handle_at(block, cursor))) set_player_handle(rdram, block, cursor);
    set_v0(ctx, handle_at(block, cursor));
    return;
  }
  // The new cursor is stored before it is compared, so after the controller's slot it rests at the
  // player count and the next call takes it past the count and wraps it.
  uint32_t cursor = rd16(rdram, block + s::kCursor) + 1u;
  wr16(rdram, block + s::kCursor, static_cast<uint16_t>(cursor));
  const uint32_t players = rd8(rdram, b::kPlayerCount);
  if (cursor == players) {
    set_v0(ctx, work_area(rdram) + b::kControllerHandle);
    return;
  }
  // The test also catches a player count that has dropped below the cursor. With a count of 0 the
  // cursor goes from 0 to 1 and back to 0, so the equality above is not met.
  if (cursor > players) {
    cursor = 0;
    wr16(rdram, block + s::kCursor, 0);
  }
  // advanceScheduleEntry leaves the handle in v0, and that passes through as this function's own
  // result.
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, advanceScheduleEntry, {block, cursor});
}

// Moves one player's entry a step along the cycle of player, first live unit, following units,
// player again. With live units A and B, neither pad-driven, the entry holds the player, A, B,
// then the player.
void advanceScheduleEntry(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t block = arg(ctx, r_a0), index = arg(ctx, r_a1);
  const uint32_t handle = handle_at(block, index);
  Frame frame(rdram, ctx, 0x20);
  uint32_t next = 0;
  // A unit that has gone since the last visit leaves next at 0, so the cycle restarts at the
  // player instead of searching on from a dead record.
  if (handle_valid(rdram, handle)) {
    const uint32_t record = rd32(rdram, handle);
    const uint32_t player = player_address(index);
    if (rd32(rdram, record + pr::kKind) == b::kUnitKind) {
      // The next live unit after this one that is not pad-driven.
      next = call(rdram, ctx, kNextPlayerUnitMatching,
                  {player, rd32(rdram, record + pr::kOwned), unit_record::kAlive, unit_record::kPadDriven}, {0});
    } else {
      // From the player: its first live unit, pad-driven or not.
      next = call(rdram, ctx, kNextPlayerUnitMatching, {player, 0, unit_record::kAlive, 0}, {0});
    }
  }
  // The search yields a unit record, but the handle must hold the unit's process, since that is
  // where the serial and kind are read.
  if (next != 0) {
    set_handle(rdram, handle, rd32(rdram, next + unit_record::kProcess));
  } else {
    set_player_handle(rdram, block, index);
  }
  set_v0(ctx, handle);
}

// ---- the census and the update ------------------------------------------------------------------

void takeItemCensus(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t area = work_area(rdram);
  // Runs at most once after set-up, on the controller's first turn at or after kCensusFrame;
  // earlier turns return without setting the flag, so the census is tried again later.
  if (rd8(rdram, area + b::kCensusDone) != 0 || rds32(rdram, b::kFrameCounter) < b::kCensusFrame) return;
  const int32_t mode = rds32(rdram, b::kGameMode);
  if (mode == 10 || mode == 4) {
    Frame frame(rdram, ctx, 0x20);
    bool first = true;
    for (uint32_t p = call(rdram, ctx, b::kNextProcessOfKind, {0, b::kCensusKind}); p != 0;
         p = call(rdram, ctx, b::kNextProcessOfKind, {p, b::kCensusKind})) {
      // Only the first process found decides the team, through the player index in its holder
      // byte; the rest just add to the count.
      if (first) {
        const uint32_t holder = player_address(rd8(rdram, p + b::kCensusHolder));
        wr32(rdram, area + b::kCensusTeam, player_word(rdram, holder, player_record::kTeam));
        first = false;
      }
      wr16(rdram, area + b::kCensusCount, static_cast<uint16_t>(rd16(rdram, area + b::kCensusCount) + 1));
    }
  }
  // Set in the other modes too, and when no process was found; the count and team then keep the
  // zeros from set-up.
  wr8(rdram, area + b::kCensusDone, 1);
}

// a1 is the address of a verdict word, written only when there is no work area. The awareness scan
// comes before the player count test, so it runs even with no players.
void behaviourControllerUpdate(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t verdict = arg(ctx, r_a1);
  const uint32_t area = work_area(rdram);
  if (area == 0) {
    wr32(rdram, verdict, 1);
    return;
  }
  Frame frame(rdram, ctx, 0x20);
  scanUnitAwareness(rdram, ctx);
  // Without players the schedules would never reach the controller's own slot.
  if (rd8(rdram, b::kPlayerCount) == 0) return;
  // One handle per update spreads the thinking over frames. With two players an entry's turn comes
  // every third update, so a player with two live units, neither pad-driven, needs three turns, or
  // nine updates, to get through itself and both units.
  const uint32_t record = rd32(rdram, next_entry(rdram, ctx, area + b::kScheduleA));
  switch (rd32(rdram, record + pr::kKind)) {
    case b::kControllerKind:
      takeItemCensus(rdram, ctx);
      break;
    case b::kUnitKind:
      call(rdram, ctx, behaviourStep, {record});
      break;
    case b::kPlayerKind:
      call(rdram, ctx, kPlayerOrderStep, {record});
      break;
    default:
      break;
  }
  // The second schedule: every player's entry moves on once, and nothing runs.
  uint32_t passed;
  // The walk ends at the controller's slot, so each update takes one call per player plus one:
  // three calls for two players. It relies on the player count test above, because with no players
  // that slot is not returned and the loop would not end.
  do {
    passed = rd32(rdram, next_entry(rdram, ctx, area + b::kScheduleB));
  } while (rd32(rdram, passed + pr::kKind) != b::kControllerKind);
}

}  // namespace game::units
