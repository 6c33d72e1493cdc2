// The set-up of a game mode from the front end's choices: missions, free matches and cut-scenes,
// start slots, the random sound resource and the mission factor.
#include <cstdio>

#include "game/boot/boot.h"
#include "game/boot/support.h"
#include "game/gameplay/clock.h"
#include "game/hooks.h"
#include "game/units/behaviour.h"
#include "runtime/float_convert.h"

namespace game {

using namespace boot;

namespace {

// Turns the front end's choices into the memory words a match runs on. setupGameMode branches on
// the match kind: 1 reads a mission entry, 10 builds a cut-scene, and other kinds go through the
// free match set-up. These paths write mode, level, player counts and teams first, and then call
// the process, team, scene and player builders in that order, since the builders come after the
// words that describe the match. Two inverse tables, player to slot and slot to player, hold the
// start positions and must be changed together. The clock is restarted before and after the work,
// so the time spent on set-up is not counted as play.
void restart_clock(uint8_t* rdram, quorl_context* ctx, uint32_t scale_address) {
  call(rdram, ctx, callee::kOsGetTime);
  // The 64-bit time comes back in two registers, high word in v0 and low word in v1, and is stored
  // high word first.
  const uint32_t hi = v0(ctx), lo = quorl::arg_u32(ctx, quorl::r_v1);
  for (uint32_t a : {kPreviousFrameTime, kGameTimeAccumulator, kClockBase}) {
    wr32(rdram, a, hi);
    wr32(rdram, a + 4, lo);
  }
  wr32(rdram, kFrameCounter, 0);
  wr32(rdram, kFrameRate, 20);
  wr32(rdram, kFrameTimeScale, rd32(rdram, scale_address));
}

// The argument must be a permutation of 0 to 4, or some slot would keep an old player. With {0, 2,
// 3, 4, 1}, player 1 gets slot 2 and slot 2 gets player 1.
void set_slots(uint8_t* rdram, const uint8_t (&player_to_slot)[5]) {
  for (uint8_t p = 0; p < 5; ++p) {
    wr8(rdram, state::kPlayerToSlot + p, player_to_slot[p]);
    wr8(rdram, state::kSlotToPlayer + player_to_slot[p], p);
  }
}

bool seat_takes_part(uint8_t* rdram, uint32_t s) {
  const uint32_t type = rd32(rdram, setup::kSeatType + 4 * s);
  return type == 1 || type == 2;
}

// Swaps entries among the first four players, so player 4 keeps its slot. Swapping keeps the table
// a permutation, provided it was one on entry.
void shuffle_once(uint8_t* rdram, quorl_context* ctx) {
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t j = call(rdram, ctx, callee::kRandInt) & 3;
    if (j != k) {
      const uint8_t a = rd8(rdram, state::kPlayerToSlot + k), b = rd8(rdram, state::kPlayerToSlot + j);
      wr8(rdram, state::kPlayerToSlot + k, b);
      wr8(rdram, state::kPlayerToSlot + j, a);
    }
  }
  // The swaps touch only the player table, so the inverse is rebuilt once they are all done.
  for (uint8_t i = 0; i < 4; ++i) wr8(rdram, state::kSlotToPlayer + rd8(rdram, state::kPlayerToSlot + i), i);
}

bool slot0_fits_mode4(uint8_t* rdram) {
  const uint8_t p = rd8(rdram, state::kSlotToPlayer);
  // The count test matters because unused players also have team 0 after the free match set-up
  // clears the teams.
  return p < rd8(rdram, state::kPlayers) && rd8(rdram, state::kTeams + p) == 0;
}

// The cut-scene set-up: setupGameMode runs these steps inline, setupCutsceneMode as a routine.
void cutscene_steps(uint8_t* rdram, quorl_context* ctx) {
  wr8(rdram, state::kPlayers, 4);
  wr8(rdram, state::kAlwaysFour, 4);
  wr8(rdram, state::kHumans, 1);
  wr8(rdram, state::kViews, 1);
  // Each of the four players gets a team of its own, 0 to 3.
  for (uint8_t p = 0; p < 4; ++p) wr8(rdram, state::kTeams + p, p);
  wr32(rdram, state::kGameMode, 0);
  wr32(rdram, state::kModeLimit, 1200);
  // The selection is used directly as the level here, whereas a mission looks its level up in its
  // table entry.
  wr32(rdram, state::kLevelId, rd32(rdram, setup::kSelection));
  call(rdram, ctx, callee::kFadeOutMusic, {0});
  call(rdram, ctx, callee::kInitProcessHandlers);
  call(rdram, ctx, callee::kSetupTeamsForMode);
  call(rdram, ctx, callee::kSetupLevelScene);
  call(rdram, ctx, callee::kSetupPlayersFromModeTable);
  call(rdram, ctx, callee::kStartLevelScripts);
}

}  // namespace

void setupGameMode(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 24);
  // The kind is read once, so the branches below agree with each other even if a call changes the
  // word in between.
  const int32_t kind = rds32(rdram, setup::kMatchKind);
  if (kind == 1) {
    const uint32_t e = call(rdram, ctx, callee::kSelectionTableWord);
    // A mission entry whose first word is 1 starts with a script block. The current state is
    // written along with the requested one because the frame step reads it right after this
    // set-up. Action 0 makes the end of the cut-scene finish the mission.
    if (rd32(rdram, e) == 1) {
      wr32(rdram, flow::kRequestedState, 3);
      wr32(rdram, flow::kCurrentState, 3);
      wr8(rdram, state::kCutsceneAction, 0);
      call(rdram, ctx, callee::kStartScriptBlock, {rd32(rdram, e + 4), rd32(rdram, e + 8)});
    }
  }
  // Must come before the scene is built: the offline hook holds the thread until graphics work is
  // done, since the set-up reuses memory that work reads.
  yield_until_ready_hook(rdram, ctx);
  call(rdram, ctx, callee::kApplyModeOptions);
  restart_clock(rdram, ctx, kSetupClockScale1);
  const uint8_t humans = rd8(rdram, setup::kPlayerCount);
  // More views mean a shorter distance: 3400 for one human, 2866 for two, 1800 for three or four.
  // A cut-scene gets 3400 whatever the player count says.
  const int32_t distance = (kind == 10 || humans == 1) ? 3400 : humans == 2 ? 2866 : 1800;
  wr32(rdram, state::kDrawDistance, static_cast<uint32_t>(distance));
  units::computeUnitTypeRadii(rdram, ctx);
  if (kind == 1) {
    call(rdram, ctx, kSetupMissionMode);
  } else if (kind == 10) {
    cutscene_steps(rdram, ctx);
  } else {
    call(rdram, ctx, kFreeMatchSetup);
  }
  if (kind == 10) {
    // Cut-scenes run without a controller, so the word is cleared and no value from an earlier
    // match stays behind.
    wr32(rdram, state::kBehaviourController, 0);
  } else {
    units::createBehaviourController(rdram, ctx);
  }
  call(rdram, ctx, callee::kRequestControllerPoll);
  call(rdram, ctx, callee::kClearSceneLights);
  call(rdram, ctx, callee::kApplyLevelLighting);
  call(rdram, ctx, callee::kSpawnModeObject29);
  // Restarting again moves the time base past the set-up and takes the time scale from a second
  // address.
  restart_clock(rdram, ctx, kSetupClockScale2);
}

void setupCutsceneMode(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 24);
  cutscene_steps(rdram, ctx);
}

void func_8009A95C(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 32);
  wr32(rdram, state::kLevelId, rd32(rdram, setup::kSelection));
  // Restart counting belongs to missions, so a free match clears both the count and the flag.
  wr8(rdram, state::kRestartCount, 0);
  wr8(rdram, state::kRestartFlag, 0);
  const int32_t kind = rds32(rdram, setup::kMatchKind);
  struct ModeRow {
    int32_t mode;
    int32_t limit;  // -1: unchanged
  };
  // Indexed by match kind minus 2: kind 7 reads row 5 and gets mode 5 with limit 5400. A kind
  // outside 2 to 8 leaves mode and limit as they were.
  static constexpr ModeRow kModes[7] = {{0, 10}, {1, 0}, {2, 10}, {3, -1}, {6, 10}, {5, 5400}, {4, -1}};
  if (kind >= 2 && kind <= 8) {
    const ModeRow& row = kModes[kind - 2];
    wr32(rdram, state::kGameMode, static_cast<uint32_t>(row.mode));
    if (row.limit >= 0) wr32(rdram, state::kModeLimit, static_cast<uint32_t>(row.limit));
  }
  wr8(rdram, state::kAlwaysFour, 4);
  // Starts at 0 because the seat loop below uses it as the next free player index.
  wr8(rdram, state::kPlayers, 0);
  for (uint32_t p = 0; p < 4; ++p) wr8(rdram, state::kTeams + p, 0);
  const uint8_t humans = rd8(rdram, setup::kPlayerCount);
  wr8(rdram, state::kHumans, humans);
  wr8(rdram, state::kViews, humans);
  if (kind == 6) {
    static constexpr uint8_t kTeams6[4] = {2, 1, 3, 0};
    // Kind 6 ignores the seats. A lone human still gets a second player, which makes teams 2 and
    // 1.
    const uint32_t n = humans == 1 ? 2 : humans;
    for (uint32_t p = 0; p < n && p < 4; ++p) {
      wr8(rdram, state::kTeams + p, kTeams6[p]);
      wr32(rdram, state::kPlayerSetups + 4 * p, 0);
    }
    wr8(rdram, state::kPlayers, static_cast<uint8_t>(n));
  } else {
    for (uint32_t s = 0; s < 4; ++s) {
      // Skipped seats leave no gap: if seats 0 and 2 take part, they become players 0 and 1.
      if (!seat_takes_part(rdram, s)) continue;
      const uint8_t p = rd8(rdram, state::kPlayers);
      const int32_t choice = rds32(rdram, setup::kSeatTeam + 4 * s);
      // Choices 1 to 4 give teams 0 to 3, and 5 and 6 wrap round to 0 and 1. Any other value gives
      // team 0.
      wr8(rdram, state::kTeams + p, choice >= 1 && choice <= 6 ? static_cast<uint8_t>((choice - 1) & 3) : 0);
      wr32(rdram, state::kPlayerSetups + 4 * p, rd32(rdram, setup::kSeatVehicle + 4 * s));
      wr8(rdram, state::kPlayers, p + 1);
    }
  }
  // Needs the mode, player count and teams written above, because the mode 4 search reads all
  // three.
  call(rdram, ctx, kShuffleStartSlots);
  call(rdram, ctx, kLoadRandomSoundResource);
  call(rdram, ctx, callee::kInitProcessHandlers);
  call(rdram, ctx, callee::kSetupTeamsForMode);
  call(rdram, ctx, callee::kSetupLevelScene);
  call(rdram, ctx, callee::kResetFrontEndForMode);
  call(rdram, ctx, callee::kSetupPlayersFromModeTable);
  switch (rds32(rdram, state::kGameMode)) {
    case 2:
      call(rdram, ctx, callee::kPlaceCountedObjects);
      break;
    case 3:
      call(rdram, ctx, callee::kCountCountedObjects);
      // Supplies the limit that the mode table left unchanged for mode 3.
      wr32(rdram, state::kModeLimit, 1200);
      break;
    case 1:
      call(rdram, ctx, callee::kTallyCountedObjectsByPlayer);
      call(rdram, ctx, callee::kCountCountedObjects);
      break;
    default:
      break;
  }
}

void setupMissionMode(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 24);
  if (rd8(rdram, state::kRestartFlag) != 0) {
    const uint8_t count = rd8(rdram, state::kRestartCount);
    // The count stops at 100, which keeps the byte from wrapping to 0 and losing the restart
    // history that func_8009D1CC reads.
    if (count < 100) wr8(rdram, state::kRestartCount, count + 1);
  } else {
    wr8(rdram, state::kRestartCount, 0);
  }
  // Cleared once used, so the next set-up counts as a restart only if the flag is set again.
  wr8(rdram, state::kRestartFlag, 0);

  const uint32_t e = call(rdram, ctx, callee::kSelectionTableWord);
  wr32(rdram, state::kMissionEntry, e);
  wr32(rdram, state::kGameMode, rd32(rdram, e + 8));
  wr32(rdram, state::kModeLimit, rd32(rdram, e + 0x50));
  wr32(rdram, state::kLevelId, rd32(rdram, e + 4));
  const uint8_t humans = rd8(rdram, setup::kPlayerCount);
  wr8(rdram, state::kHumans, humans);
  wr8(rdram, state::kViews, humans);
  wr8(rdram, state::kAlwaysFour, 4);
  // The entry's byte is added to the humans: two humans and a byte of 3 make five players.
  wr8(rdram, state::kPlayers, static_cast<uint8_t>(humans + rd8(rdram, e + 0xC)));

  static constexpr uint8_t kOneHuman[5] = {0, 2, 3, 4, 1};
  static constexpr uint8_t kInOrder[5] = {0, 1, 2, 3, 4};
  // With one human, player 4 moves into slot 1 and players 1 to 3 each shift up one slot.
  const uint8_t(&slots)[5] = humans == 1 ? kOneHuman : kInOrder;
  set_slots(rdram, slots);
  // Teams are stored by slot in the entry, so they are looked up through the slot table. With one
  // human, player 1 has slot 2 and reads byte 0xF.
  for (uint32_t p = 0; p < 5; ++p) wr8(rdram, state::kTeams + p, rd8(rdram, e + 0xD + slots[p]));

  if (rds32(rdram, state::kGameMode) == 12) {
    // Mode 12 drops the limit just taken from the entry.
    wr32(rdram, state::kModeLimit, 0);
    wr32(rdram, state::kMode12Word, 0);
  }
  call(rdram, ctx, callee::kLoadRomResource, {rd32(rdram, e + 0x6C), 10});
  call(rdram, ctx, callee::kInitProcessHandlers);
  call(rdram, ctx, callee::kSetupTeamsForMode);
  call(rdram, ctx, callee::kSetupLevelScene);
  call(rdram, ctx, callee::kResetFrontEndForMode);
  call(rdram, ctx, callee::kSetupPlayersForMode);
  switch (rds32(rdram, state::kGameMode)) {
    case 11:
      call(rdram, ctx, callee::kTallyCountedObjectsByPlayer);
      call(rdram, ctx, callee::kCountCountedObjects);
      break;
    case 7:
    case 13:
    case 14:
      call(rdram, ctx, callee::kCountCountedObjects);
      break;
    default:
      break;
  }
  call(rdram, ctx, callee::kRelinkUnitGenerators);
}

// Starts from the identity, which gives the swaps a valid permutation and leaves player 4 in slot
// 4. Modes other than 4 accept the first shuffle.
void shuffleStartSlots(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 32);
  for (uint8_t i = 0; i < 5; ++i) {
    wr8(rdram, state::kSlotToPlayer + i, i);
    wr8(rdram, state::kPlayerToSlot + i, i);
  }
  shuffle_once(rdram, ctx);
  if (rds32(rdram, state::kGameMode) != 4) return;
  // Game mode 4 wants a player of team 0 in slot 0. Without one the search could never end, so
  // the single shuffle stands.
  bool team0 = false;
  for (uint32_t p = 0; p < rd8(rdram, state::kPlayers) && p < 5; ++p) team0 |= rd8(rdram, state::kTeams + p) == 0;
  if (!team0) {
    std::fprintf(stderr, "Start slots: no player of team 0 for game mode 4; slots shuffled once\n");
    return;
  }
  while (!slot0_fits_mode4(rdram)) shuffle_once(rdram, ctx);
}

// Applies the same two layouts as setupMissionMode, chosen by whether the first argument is 1.
void setFixedStartSlots(uint8_t* rdram, quorl_context* ctx) {
  static constexpr uint8_t kOneHuman[5] = {0, 2, 3, 4, 1};
  static constexpr uint8_t kInOrder[5] = {0, 1, 2, 3, 4};
  set_slots(rdram, arg(ctx, 0) == 1 ? kOneHuman : kInOrder);
}

// Finds the seat numbered n among those taking part, counting from 0. If seats 1 and 3 take part,
// n = 1 picks seat 3. Options 1 to 3 return 0 to 2; another option, or too few seats, returns 0.
void activeSeatOption(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t n = arg(ctx, 0);
  uint32_t counted = 0;
  uint32_t result = 0;
  for (uint32_t s = 0; s < 4; ++s) {
    if (!seat_takes_part(rdram, s)) continue;
    if (counted++ == n) {
      const uint32_t option = rd32(rdram, setup::kActiveSeatLevel + 4 * s);
      result = option >= 1 && option <= 3 ? option - 1 : 0;
      break;
    }
  }
  set_v0(ctx, result);
}

void loadRandomSoundResource(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 24);
  // The scale goes in f12, the first float argument register, and the result is read back from f0.
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, kSoundRandomScale));
  call(rdram, ctx, callee::kRandFloat);
  int32_t number = quorl::trunc_w_s(quorl::fpr_f32(ctx, 0)) + 6;
  // These three numbers are moved up by one, so 9 becomes 10. 9 and 22 are the ones end_sound
  // loads.
  if (number == 9 || number == 24 || number == 22) number += 1;
  call(rdram, ctx, callee::kLoadRomResource, {static_cast<uint32_t>(number), 10});
}

// Returns a factor in f0. The table applies only at option level 1 after two or more restarts: 2
// reads entry 0, 5 reads entry 3, and 6 or more stay at entry 4. Everything else gets the base
// factor.
void func_8009D1CC(uint8_t* rdram, quorl_context* ctx) {
  uint32_t source = kMissionFactorBase;
  if (rds32(rdram, setup::kActiveOptionLevel) == 1) {
    const uint8_t restarts = rd8(rdram, state::kRestartCount);
    if (restarts >= 2) source = kMissionFactors + 4 * (restarts >= 6 ? 4 : restarts - 2);
  }
  quorl::set_fpr_f32(ctx, 0, rdf(rdram, source));
}

}  // namespace game
