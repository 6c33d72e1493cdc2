// One gameplay frame: set-up, the state's one-time work, updates, the rules, the level
// introduction, the cut-scene ending, the results pages and the draw side.
#include "game/boot/boot.h"
#include "game/boot/support.h"
#include "game/hooks.h"

namespace game {

using namespace boot;

namespace {

// Runs one gameplay frame over the console memory in rdram, with func_8009C524 as the driver and
// the helpers above it as its steps. The current state word picks the work: 7 plays the
// introduction, 3 checks the rules, 4 holds for 60 frames, 6 shows the results. Steps ask for a
// change by writing the requested state or mode and leave the current one alone. Progress that
// must last between frames, such as the introduction step, its timer and the results flag, lives
// in rdram. Overlay colours are cleared early in the frame, so a step that wants a tint must set
// it again before the draw side runs.
constexpr uint32_t kPressedAOrStart = 0x9000;
// Upper bound for the mission index while a skipped cut-scene passes over entries.
constexpr uint32_t kNoMission = 34;

uint32_t player_record(uint32_t i) { return state::kPlayerRecords + state::kPlayerBytes * i; }

bool battle_mode(uint8_t* rdram, quorl_context* ctx) { return call(rdram, ctx, kGameModeRangeTest) != 0; }

// Each view has four consecutive bytes in the order red, green, blue, alpha, so view 2 starts 8
// bytes into the table.
void set_overlay_color(uint8_t* rdram, uint32_t view, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  const uint32_t c = state::kViewOverlayColors + 4 * view;
  wr8(rdram, c, r);
  wr8(rdram, c + 1, g);
  wr8(rdram, c + 2, b);
  wr8(rdram, c + 3, a);
}

// Clears the overlay alphas and moves the overlay cursor to the other list.
void overlay_frame_reset(uint8_t* rdram) {
  for (uint32_t a : {0x8021946Fu, 0x8021946Bu, 0x80219467u, 0x80219463u}) wr8(rdram, a, 0);
  // The parity flips between 0 and 1, which puts the cursor at the start of one of two lists 256
  // bytes apart.
  const uint32_t parity = (rd32(rdram, state::kOverlayParity) + 1) & 1;
  wr32(rdram, state::kOverlayParity, parity);
  wr32(rdram, state::kOverlayCursor, state::kOverlayLists + 256 * parity);
}

// Modes outside the battle range get no end sound. Otherwise the first player's status alone
// decides, also with two players: 1 loads resource 22, anything else loads 9.
void end_sound(uint8_t* rdram, quorl_context* ctx) {
  if (!battle_mode(rdram, ctx)) return;
  const uint32_t n = rd32(rdram, player_record(0) + player::kStatus) == 1 ? 22 : 9;
  call(rdram, ctx, callee::kLoadRomResource, {n, 0});
}

void add_to_state(uint8_t* rdram, uint32_t a, int32_t delta) { wr16(rdram, a, rd16(rdram, a) + delta); }

// Either bit of the mask is enough. The buttons are read from the word 8 bytes into the record
// whose address the controller call returns.
bool pad_a_or_start(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t pad = call(rdram, ctx, callee::kReadControllerMerged, {0});
  return (rd32(rdram, pad + 8) & kPressedAOrStart) != 0;
}

// A small state machine that handles one step per frame. The full path is 1, 2, 3, 4, 5, 6, 7: a
// timed text, a rumble prompt, a timed level window, then play. Steps 1, 3 and 5 open a window or
// jump past the wait that belongs to it.
void introduction_step(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t level = rd32(rdram, state::kLevelId);
  switch (rd16(rdram, state::kIntroStep)) {
    case 1: {
      const uint32_t t = call(rdram, ctx, callee::kLevelThirdText, {level});
      if (t == 0) {
        wr16(rdram, state::kIntroStep, 3);
      } else {
        call(rdram, ctx, callee::kOpenHudWindowWithValues, {t, float_bits(300.0f)});
        wr16(rdram, state::kIntroStep, 2);
        wrf(rdram, state::kIntroTimer, rdf(rdram, kIntroTextTime));
      }
      break;
    }
    case 2:
    // The two timed windows share this code because adding 1 leads to the right successor for
    // both: 2 goes to 3 and 6 goes to 7.
    case 6: {
      const float timer = rdf(rdram, state::kIntroTimer) - rdf(rdram, state::kFrameDelta);
      wrf(rdram, state::kIntroTimer, timer);
      // A time-out closes the window silently and a button press closes it with cue 45. The pad is
      // not read on the frame the timer runs out, and a timer of exactly 0 has not run out yet.
      if (timer < 0.0f) {
        add_to_state(rdram, state::kIntroStep, 1);
        call(rdram, ctx, callee::kResetWindows);
      } else if (pad_a_or_start(rdram, ctx)) {
        add_to_state(rdram, state::kIntroStep, 1);
        call(rdram, ctx, callee::kResetWindows);
        call(rdram, ctx, callee::kPlaySoundCue, {45});
      }
      break;
    }
    case 3:
      if (call(rdram, ctx, callee::kCheckRumblePaks) != 0) {
        wr16(rdram, state::kIntroStep, 5);
      } else {
        call(rdram, ctx, callee::kOpenHudWindowC);
        wr16(rdram, state::kIntroStep, 4);
      }
      break;
    case 4:
      // This wait has no timer, so the prompt stays until A or START is pressed.
      if (pad_a_or_start(rdram, ctx)) {
        call(rdram, ctx, callee::kAcceptRumblePaks);
        add_to_state(rdram, state::kIntroStep, 1);
        call(rdram, ctx, callee::kResetWindows);
        call(rdram, ctx, callee::kPlaySoundCue, {45});
      }
      break;
    case 5: {
      const uint32_t a = call(rdram, ctx, callee::kLevelText, {level});
      // Battle modes take the second text from the level, the others from the match kind.
      const uint32_t b = battle_mode(rdram, ctx)
                             ? call(rdram, ctx, callee::kLevelSecondText, {level})
                             : call(rdram, ctx, callee::kSetupKindText, {rd32(rdram, setup::kMatchKind)});
      // The window is skipped only when both texts are 0; one missing text still opens it.
      if (a == 0 && b == 0) {
        wr16(rdram, state::kIntroStep, 7);
      } else {
        call(rdram, ctx, callee::kOpenLevelIntroWindow, {a, b, float_bits(145.0f), 0});
        wr16(rdram, state::kIntroStep, 6);
        wrf(rdram, state::kIntroTimer, rdf(rdram, kIntroWindowTime));
      }
      break;
    }
    case 7:
      wr32(rdram, flow::kRequestedState, 3);
      // Step 0 matches no case, so further calls do nothing until state 7 is entered again and
      // sets a new start step.
      wr16(rdram, state::kIntroStep, 0);
      break;
    default:
      break;
  }
}

// A finished or skipped cut-scene (event-script result r, not 0).
void cutscene_ending(uint8_t* rdram, quorl_context* ctx, uint32_t r) {
  call(rdram, ctx, callee::kFadeOutEffects, {10});
  const uint8_t action = rd8(rdram, state::kCutsceneAction);
  // Action 1 requests mode 0 and state 0, and action 0 finishes the mission. Any other action
  // starts the level scripts if the result is 1 and the follow flag is set, and otherwise requests
  // mode 0 with state 2.
  if (action == 1) {
    wr32(rdram, flow::kRequestedMode, 0);
    wr32(rdram, flow::kRequestedState, 0);
  } else if (action == 0) {
    call(rdram, ctx, callee::kFinishMission);
    // The index is tested first, so the table is not consulted from 34 on. An entry whose first
    // word is 0 also stops the loop.
    if (r == 3) {
      // A skip with START passes over every scripted entry that follows.
      while (rd32(rdram, state::kMissionIndex) < kNoMission &&
             rd32(rdram, call(rdram, ctx, callee::kSelectionTableWord)) != 0) {
        call(rdram, ctx, callee::kFinishMission);
      }
    }
  } else if (r == 1 && rd8(rdram, state::kCutsceneFollows) != 0) {
    wr32(rdram, setup::kMatchKind, 10);
    call(rdram, ctx, callee::kStartLevelScripts);
  } else {
    wr32(rdram, flow::kRequestedMode, 0);
    wr32(rdram, flow::kRequestedState, 2);
  }
  // The caller skips its draw side after an ending, so view 0 is made opaque black and its overlay
  // drawn here.
  set_overlay_color(rdram, 0, 0, 0, 0, 255);
  call(rdram, ctx, callee::kDrawViewOverlays);
}

// Picks a page by outcome and player count: E per human outside battle modes, B or D when no human
// has status 1, A or C when one has. The second player's record is read only on paths where the
// human count is not 1.
void open_results_pages(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t humans = rd8(rdram, state::kHumans);
  const uint32_t p0 = player_record(0), p1 = player_record(1);
  const uint32_t team = rd32(rdram, p0 + player::kTeam);
  auto level_word = [&] { return call(rdram, ctx, callee::kLevelResultsWord, {rd32(rdram, state::kLevelId)}); };
  auto frames = [&] { return rd32(rdram, state::kFrameCounter); };
  // Sign-extends a halfword to a full argument word, so 0xFFFF is passed as 0xFFFFFFFF.
  auto sh = [&](uint32_t a) { return static_cast<uint32_t>(static_cast<int32_t>(rds16(rdram, a))); };

  if (!battle_mode(rdram, ctx)) {
    call(rdram, ctx, callee::kResetWindows);
    for (uint32_t i = 0; i < humans; ++i) {
      const uint32_t p = player_record(i), t = rd32(rdram, p + player::kTeam);
      const uint32_t l = level_word();
      call(rdram, ctx, callee::kResultsPageE, {i, rd32(rdram, p + player::kTotal), rd32(rdram, p + player::kScore), rd16(rdram, t)},
           {rd16(rdram, t + 2), l, frames()});
    }
    return;
  }
  bool someone_won = false;
  // One human with status 1 is enough for the winning pages.
  for (uint32_t i = 0; i < humans; ++i) someone_won |= rd32(rdram, player_record(i) + player::kStatus) == 1;
  if (!someone_won) {
    if (humans == 1) {
      const uint32_t l = level_word();
      call(rdram, ctx, callee::kResultsPageB,
           {rd32(rdram, p0 + player::kTotal), rd32(rdram, p0 + player::kScore), rd16(rdram, team), rd16(rdram, team + 2)},
           {l, frames()});
    } else {
      const uint32_t l = level_word();
      call(rdram, ctx, callee::kResultsPageD,
           {rd32(rdram, p0 + player::kTotal), rd32(rdram, p0 + player::kScore), rd32(rdram, p1 + player::kTotal),
            rd32(rdram, p1 + player::kScore)},
           {rd16(rdram, p0 + player::kHalfA), rd16(rdram, p1 + player::kHalfA), rd16(rdram, p0 + player::kHalfB),
            rd16(rdram, p1 + player::kHalfB), l, frames()});
    }
    return;
  }
  // The time bonus, then the pages with the units' worth.
  call(rdram, ctx, callee::kAddPlayerScore, {p0, call(rdram, ctx, callee::kLevelTimeRemaining)});
  // The bonuses are added before any page argument is read, so the pages take the score words as
  // these calls leave them.
  if (humans > 1) call(rdram, ctx, callee::kAddPlayerScore, {p1, call(rdram, ctx, callee::kLevelTimeRemaining)});
  if (humans == 1) {
    const uint32_t c0 = call(rdram, ctx, callee::kPlayerUnitsTotalCost, {p0});
    const uint32_t l = level_word();
    // The sum is cut to 16 bits and sign-extended: 40000 becomes -25536. Sums above 32767
    // therefore do not reach the page unchanged.
    const uint32_t worth = static_cast<uint32_t>(static_cast<int16_t>(rd32(rdram, team + 0xC) + c0));
    call(rdram, ctx, callee::kResultsPageA,
         {rd32(rdram, p0 + player::kTotal), rd32(rdram, p0 + player::kScore), rd16(rdram, team), rd16(rdram, team + 2)},
         {l, frames(), sh(team + 0x12), sh(team + 0x16), worth});
  } else {
    const uint32_t c0 = call(rdram, ctx, callee::kPlayerUnitsTotalCost, {p0});
    const uint32_t c1 = call(rdram, ctx, callee::kPlayerUnitsTotalCost, {p1});
    const uint32_t l = level_word();
    // Both players' unit costs are added to the word of the first player's team, with the same
    // 16-bit cut as above.
    const uint32_t worth = static_cast<uint32_t>(static_cast<int16_t>(c0 + rd32(rdram, team + 0xC) + c1));
    call(rdram, ctx, callee::kResultsPageC,
         {rd32(rdram, p0 + player::kTotal), rd32(rdram, p0 + player::kScore), rd32(rdram, p1 + player::kTotal),
          rd32(rdram, p1 + player::kScore)},
         {rd16(rdram, p0 + player::kHalfA), rd16(rdram, p1 + player::kHalfA), rd16(rdram, p0 + player::kHalfB),
          rd16(rdram, p1 + player::kHalfB), l, frames(), sh(team + 0x12), sh(team + 0x16), worth});
  }
}

// For the first 60 frames the views are dimmed and the shown flag is held at 0; after that the
// pages open once. Clearing the flag here is what lets a later visit to the results open them
// again.
void results_step(uint8_t* rdram, quorl_context* ctx) {
  if (rds32(rdram, flow::kFramesInState) < 60) {
    call(rdram, ctx, callee::kStopAllRumble);
    wr16(rdram, state::kResultsShown, 0);
    // Repeated on each of these frames because the frame's overlay reset has already set the
    // alphas back to 0.
    for (uint32_t v = 0; v < rd8(rdram, state::kViews); ++v) set_overlay_color(rdram, v, 0, 0, 0, 128);
  } else if (rd16(rdram, state::kResultsShown) == 0) {
    // This is the second reset in the same frame, so the parity returns to the value it had before
    // the frame began.
    overlay_frame_reset(rdram);
    open_results_pages(rdram, ctx);
    wr16(rdram, state::kResultsShown, 1);
  }
}

void update_cameras(uint8_t* rdram, quorl_context* ctx, bool clear_hud_flags) {
  for (uint32_t i = 0; i < rd8(rdram, state::kPlayers); ++i) {
    call(rdram, ctx, callee::kUpdatePlayerCamera, {i});
    if (clear_hud_flags) call(rdram, ctx, callee::kClearPlayerHudFlag, {i});
  }
}

}  // namespace

void func_8009C524(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 128);
  begin_game_frame_hook(rdram, ctx);
  // The set-up runs before the state is read, because it may itself write the current state.
  if (rd32(rdram, flow::kFramesInMode) == 0) call(rdram, ctx, kSetupGameMode);
  if (rd32(rdram, flow::kFramesInState) == 0) {
    const int32_t s = rds32(rdram, flow::kCurrentState);
    if (s == 3) call(rdram, ctx, callee::kOpenGameHud);
    // Missions begin with the level text; other match kinds start at the rumble check.
    if (s == 7) wr16(rdram, state::kIntroStep, rds32(rdram, setup::kMatchKind) == 1 ? 1 : 3);
  }
  // With the offline hook this yields the game thread until the controller poll request word is 0.
  yield_while_busy_word_hook(rdram, ctx);
  call(rdram, ctx, callee::kClearPointLights);
  call(rdram, ctx, callee::kApplyLevelLighting);
  overlay_frame_reset(rdram);

  // This copy is used for the rest of the frame, so a state requested further down does not change
  // which branches run now.
  const int32_t s = rds32(rdram, flow::kCurrentState);
  bool ended = false;
  if (s == 5) {
    call(rdram, ctx, callee::kRunProcessUpdates, {1});
    update_cameras(rdram, ctx, true);
  } else if (s == 7) {
    call(rdram, ctx, callee::kRunProcessUpdates, {1});
    introduction_step(rdram, ctx);
  } else if (s != 6) {
    uint32_t r = 0;
    // Only the low 16 bits count as a result, and match kinds other than 10 keep 0 and take the
    // normal updates.
    if (rds32(rdram, setup::kMatchKind) == 10) r = call(rdram, ctx, callee::kRunEventScripts) & 0xFFFF;
    if (r != 0) {
      cutscene_ending(rdram, ctx, r);
      ended = true;
    } else {
      call(rdram, ctx, callee::kRunProcessUpdates, {0});
      update_cameras(rdram, ctx, false);
    }
  }

  // After a cut-scene ending the rules, the controller poll and the whole draw side are left out
  // for this frame.
  if (!ended) {
    if (s == 3) {
      const uint32_t r = call(rdram, ctx, callee::kRuleCheck);
      // Result 1 goes straight to the results state. Result 2 goes to state 4, which waits 60
      // frames and settles the round first.
      if (r == 1) {
        call(rdram, ctx, callee::kFadeOutEffects, {10});
        wr32(rdram, flow::kRequestedState, 6);
        call(rdram, ctx, callee::kScoreKind28Objects);
        end_sound(rdram, ctx);
      } else if (r == 2) {
        wr32(rdram, flow::kRequestedState, 4);
      }
    } else if (s == 4) {
      if (rds32(rdram, flow::kFramesInState) >= 60) {
        wr32(rdram, flow::kRequestedState, 6);
        call(rdram, ctx, callee::kFadeOutEffects, {10});
        // Settling comes before end_sound, which reads the first player's status to choose its
        // resource.
        call(rdram, ctx, callee::kSettleRoundResults);
        end_sound(rdram, ctx);
      }
    } else if (s == 6) {
      results_step(rdram, ctx);
    }

    call(rdram, ctx, callee::kRequestControllerPoll);
    begin_frame_draw_hook(rdram, ctx);
    call(rdram, ctx, callee::kDrawGameFrame);
    if (rds32(rdram, setup::kMatchKind) == 10) {
      call(rdram, ctx, callee::kDrawEventScriptOverlay);
    } else {
      call(rdram, ctx, callee::kStepHudWindows);
    }
    call(rdram, ctx, callee::kDrawViewOverlays);
    end_frame_draw_hook(rdram, ctx);
    call(rdram, ctx, callee::kFrameTimer);
  }
  // Reached on the ending path too, so it pairs with the begin hook on each call, unlike the two
  // draw hooks.
  end_game_frame_hook(rdram, ctx);
}

// Returns 1 for modes 7 to 14 and 0 for the rest, so 6 and 15 both fail. The result in v0 is what
// battle_mode tests.
void gameModeRangeTest(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t mode = rd32(rdram, state::kGameMode);
  set_v0(ctx, mode < 15 && mode >= 7 ? 1 : 0);
}

// Makes the same load as setupMissionMode does for its mission entry, but for a record passed as
// the first argument.
void loadRecordRomResource(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 24);
  call(rdram, ctx, callee::kLoadRomResource, {rd32(rdram, arg(ctx, 0) + 0x6C), 10});
}

}  // namespace game
