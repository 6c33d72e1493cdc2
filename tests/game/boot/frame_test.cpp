// One gameplay frame (func_8009C524) driven frame by frame against recording fakes.
#include <algorithm>

#include "tests/game/boot/fixture.h"

namespace boottest {
namespace {
namespace frame_test {

using namespace game;
namespace fl = game::flow;
namespace st = game::state;

// The fake of readControllerMerged answers this address, so a test presses buttons by writing the
// word at kPad + 8 before it runs a frame.
constexpr uint32_t kPad = 0x80216DB0;
// The two team records lie 0x1C bytes apart. Each player record holds a pointer to one of them,
// and the results pages take their team values through it.
constexpr uint32_t kTeam0 = 0x80236A90, kTeam1 = 0x80236AAC;
constexpr uint32_t kEntry = 0x80300000;

// Address of player record i; the player:: offsets are added to it.
uint32_t player(uint32_t i) { return st::kPlayerRecords + st::kPlayerBytes * i; }

// Runs the frame step alone: its callees are recording fakes, so a test sets the state words in
// memory, runs a frame, and then checks the order of the recorded names, their arguments and the
// words written back.
class FrameTest : public BootTest {
 protected:
  // The base SetUp clears the answers table, so the answers have to be entered after it.
  // setupGameMode gets a fake as well, because here its place in the frame matters and not its
  // work.
  void SetUp() override {
    BootTest::SetUp();
    fake_all();
    fake(kSetupGameMode, "setupGameMode");
    answers()["readControllerMerged"] = kPad;
    answers()["selectionTableWord"] = kEntry;
    // Counts other than 0 keep a frame from being taken for the first one of the mode or the
    // state; tests of that first frame write 0 themselves.
    mem.write_u32(fl::kFramesInMode, 5);
    mem.write_u32(fl::kFramesInState, 5);
    // Two views give two updatePlayerCamera calls per update, which is what the expected call
    // lists below rely on.
    mem.write_u8(st::kPlayers, 2);
    mem.write_u8(st::kViews, 2);
    mem.write_u8(st::kHumans, 1);
    mem.write_u32(player(0) + player::kTeam, kTeam0);
    mem.write_u32(player(1) + player::kTeam, kTeam1);
  }
  // Current and requested state are made equal, so no change is pending and a different requested
  // state after the frame is the frame's own doing.
  void in_state(int32_t s, uint32_t frames = 5) {
    mem.write_u32(fl::kCurrentState, static_cast<uint32_t>(s));
    mem.write_u32(fl::kRequestedState, static_cast<uint32_t>(s));
    mem.write_u32(fl::kFramesInState, frames);
  }
  void frame() { run(kGameFrame); }
  // The main loop's copy of the requested state, then one frame.
  void loop_frame() {
    // A new state starts with a frame count of 0 and later frames add 1. A request made during a
    // frame therefore shows in the current state one loop_frame later.
    const uint32_t cur = mem.read_u32(fl::kCurrentState), req = mem.read_u32(fl::kRequestedState);
    if (cur == req) {
      mem.write_u32(fl::kFramesInState, mem.read_u32(fl::kFramesInState) + 1);
    } else {
      mem.write_u32(fl::kCurrentState, req);
      mem.write_u32(fl::kFramesInState, 0);
    }
    frame();
  }
  // The names recorded between two names (exclusive), first occurrence of each.
  std::vector<std::string> between(const std::string& from, const std::string& to) {
    // The search for the second name starts at the first one, so the two names must differ. If the
    // second is absent the list runs to the end of the record; if the first is absent a marker
    // with its name is returned, which makes the comparison fail readably.
    auto n = names();
    auto a = std::find(n.begin(), n.end(), from), b = std::find(a, n.end(), to);
    if (a == n.end()) return {"<no " + from + ">"};
    return std::vector<std::string>(a + 1, b);
  }
};

// A mode frame count of 0 is what brings setupGameMode into the frame. The whole call list is
// compared, so an added, lost or moved call fails here.
TEST_F(FrameTest, FirstFrameOfAModeRunsTheSetUpThenTheStateWorkThenTheSteps) {
  in_state(3, 0);
  mem.write_u32(fl::kFramesInMode, 0);
  // Parity starts at 1 and the colours with a low byte of 0x44, so that the flip to 0 and the
  // clearing of the alphas can be seen.
  mem.write_u32(st::kOverlayParity, 1);
  for (uint32_t v = 0; v < 4; ++v) mem.write_u32(st::kViewOverlayColors + 4 * v, 0x11223344);
  frame();
  const std::vector<std::string> expected = {
      "begin_game_frame_hook", "setupGameMode",     "openGameHud",        "yield_while_busy_word_hook",
      "clearPointLights",      "applyLevelLighting", "runProcessUpdates", "updatePlayerCamera",
      "updatePlayerCamera",    "ruleCheck",          "requestControllerPoll", "drawGameFrame",
      "stepHudWindows",        "drawViewOverlays",   "frameTimer",         "end_game_frame_hook"};
  EXPECT_EQ(names(), expected);
  EXPECT_EQ(calls_of("runProcessUpdates")[0].a[0], 0u);
  EXPECT_EQ(calls_of("updatePlayerCamera")[1].a[0], 1u);
  // The overlay reset: alphas cleared, parity flipped, the cursor in list 0.
  EXPECT_EQ(mem.read_u32(st::kOverlayParity), 0u);
  EXPECT_EQ(mem.read_u32(st::kOverlayCursor), 0x80219258u);
  // Just the low byte goes: 0x11223344 becomes 0x11223300, with the three colour bytes kept.
  for (uint32_t v = 0; v < 4; ++v) EXPECT_EQ(mem.read_u32(st::kViewOverlayColors + 4 * v), 0x11223300u);
}

// State 5 alternates the camera and the HUD flag view by view, while state 6 runs no process
// updates at all.
TEST_F(FrameTest, EachStateRunsItsUpdateStep) {
  struct Case {
    int32_t state;
    std::vector<std::string> steps;  // between applyLevelLighting and requestControllerPoll
  };
  const Case cases[] = {
      {5, {"runProcessUpdates", "updatePlayerCamera", "clearPlayerHudFlag", "updatePlayerCamera", "clearPlayerHudFlag"}},
      {6, {"stopAllRumble"}},
      {7, {"runProcessUpdates"}},  // introStep 0: idle
      {8, {"runProcessUpdates", "updatePlayerCamera", "updatePlayerCamera"}},
      {4, {"runProcessUpdates", "updatePlayerCamera", "updatePlayerCamera"}},
      {42, {"runProcessUpdates", "updatePlayerCamera", "updatePlayerCamera"}},
  };
  for (const Case& c : cases) {
    // The record is emptied per case, since between looks for the first occurrence of a name and
    // would otherwise find the previous case's calls.
    seen().clear();
    in_state(c.state);
    // With introduction step 0, state 7 adds no work of its own to the process updates.
    mem.write_u16(st::kIntroStep, 0);
    frame();
    EXPECT_EQ(between("applyLevelLighting", "requestControllerPoll"), c.steps) << "state " << c.state;
    const auto updates = calls_of("runProcessUpdates");
    // The argument is 1 in states 5 and 7 and 0 in the others. State 6 makes no such call, hence
    // the test for an empty list.
    if (!updates.empty()) EXPECT_EQ(updates[0].a[0], (c.state == 5 || c.state == 7) ? 1u : 0u) << c.state;
    EXPECT_EQ(count("frameTimer"), 1u);
  }
}

// A state frame count of 0 picks the starting step from the match kind, and the same frame already
// carries that step out. Kind 1 starts at 1 and ends the frame at 3; kinds 2 and 10 start at 3 and
// end it at 5.
TEST_F(FrameTest, NewLevelIntroductionStartsAtStepOneForMissionsAndThreeOtherwise) {
  for (auto [kind, step] : {std::pair{1, 1}, {2, 3}, {10, 3}}) {
    in_state(7, 0);
    mem.write_u32(setup::kMatchKind, static_cast<uint32_t>(kind));
    mem.write_u16(st::kIntroStep, 0);
    answers()["func_800E9030"] = 0;        // no third text: step 1 goes on to 3
    answers()["checkRumblePaks"] = 1;      // paks fine: step 3 goes on to 5
    frame();
    EXPECT_EQ(mem.read_u16(st::kIntroStep), step == 1 ? 3 : 5) << kind;
  }
}

TEST_F(FrameTest, RuleResultTwoGivesStateFourThenResultsSixtyFramesLater) {
  in_state(3);
  answers()["ruleCheck"] = 2;
  frame();
  EXPECT_EQ(mem.read_u32(fl::kRequestedState), 4u);
  // The frame in state 3 has made its request by now, so the answer goes back to 0 before the loop
  // moves on to state 4.
  answers()["ruleCheck"] = 0;
  int frames_in_four = 0;
  while (true) {
    loop_frame();
    // loop_frame has already run the frame when the state is read, so the frame that arrives in
    // state 6 is not counted. The limit of 100 ends the test if the change does not come.
    if (mem.read_u32(fl::kCurrentState) != 4) break;
    ++frames_in_four;
    ASSERT_LT(frames_in_four, 100);
  }
  // Frames 0..60 of state 4; the request on frame 60 takes effect on the next.
  EXPECT_EQ(frames_in_four, 61);
  EXPECT_EQ(mem.read_u32(fl::kCurrentState), 6u);
  // Settling happens once, although state 4 ran for 61 frames.
  EXPECT_EQ(count("settleRoundResults"), 1u);
  EXPECT_EQ(count("ruleCheck"), 1u);  // only in state 3
}

// The end of a match is reached by two ways: a rule result of 1 in state 3, or frame 60 of state
// 4. Both request state 6 and fade the effects, but state 3 goes on to scoreKind28Objects and
// state 4 to settleRoundResults.
TEST_F(FrameTest, DecidedMatchFadesTheEffectsAndLoadsTheEndSoundInBattleModes) {
  struct Case {
    int32_t state, game_mode;
    uint32_t status;
    std::vector<std::string> rule_steps;
    uint32_t sound;  // 0: none
  };
  // Modes 9 and 14 are battle modes and load a sound: 22 when the first player's status is 1, and
  // 9 for status 2 or 0. Modes 2 and 6 lie outside the range and load none, whatever the status.
  const Case cases[] = {
      {3, 2, 1, {"ruleCheck", "fadeOutEffects", "scoreKind28Objects"}, 0},
      {3, 9, 1, {"ruleCheck", "fadeOutEffects", "scoreKind28Objects", "loadRomResource"}, 22},
      {3, 9, 2, {"ruleCheck", "fadeOutEffects", "scoreKind28Objects", "loadRomResource"}, 9},
      {4, 14, 0, {"fadeOutEffects", "settleRoundResults", "loadRomResource"}, 9},
      {4, 6, 1, {"fadeOutEffects", "settleRoundResults"}, 0},
  };
  for (const Case& c : cases) {
    seen().clear();
    // State 4 does its closing work on frame 60, whereas state 3 acts on the rule result on an
    // ordinary frame such as 5.
    in_state(c.state, c.state == 4 ? 60 : 5);
    answers()["ruleCheck"] = 1;
    mem.write_u32(st::kGameMode, static_cast<uint32_t>(c.game_mode));
    mem.write_u32(player(0) + player::kStatus, c.status);
    frame();
    EXPECT_EQ(mem.read_u32(fl::kRequestedState), 6u);
    auto steps = between("updatePlayerCamera", "requestControllerPoll");
    // The range begins after the first camera update, so the second view's update is still in it
    // and is taken out before the comparison.
    steps.erase(std::remove(steps.begin(), steps.end(), "updatePlayerCamera"), steps.end());
    EXPECT_EQ(steps, c.rule_steps) << c.state << " " << c.game_mode;
    EXPECT_EQ(calls_of("fadeOutEffects")[0].a[0], 10u);
    if (c.sound != 0) {
      EXPECT_EQ(calls_of("loadRomResource")[0].a[0], c.sound);
      EXPECT_EQ(calls_of("loadRomResource")[0].a[1], 0u);
    }
  }
}

// For frames 0 to 59 state 6 darkens the views and holds the shown flag at 0. Frame 60 opens the
// page and sets the flag, which then keeps later frames from opening it again.
TEST_F(FrameTest, ResultsTintForSixtyFramesThenOpenThePagesOnce) {
  mem.write_u32(st::kGameMode, 2);  // not a battle mode
  in_state(6, 0);
  mem.write_u32(fl::kCurrentState, 6);
  for (int f = 0; f < 60; ++f) {
    mem.write_u32(fl::kFramesInState, static_cast<uint32_t>(f));
    // The flag is set again before each frame, so reading 0 afterwards proves that this frame
    // cleared it.
    mem.write_u16(st::kResultsShown, 1);
    frame();
    EXPECT_EQ(mem.read_u16(st::kResultsShown), 0u);
    // Black with alpha 0x80, about half opaque.
    EXPECT_EQ(mem.read_u32(st::kViewOverlayColors), 0x00000080u);
    EXPECT_EQ(mem.read_u32(st::kViewOverlayColors + 4), 0x00000080u);
    EXPECT_EQ(mem.read_u32(st::kViewOverlayColors + 8), 0u);  // two views only
  }
  EXPECT_EQ(count("stopAllRumble"), 60u);
  EXPECT_EQ(count("resultsPageE"), 0u);
  // An ordinary frame flips the parity once, so an unchanged value after frame 60 shows the second
  // overlay reset.
  const uint32_t parity = mem.read_u32(st::kOverlayParity);
  mem.write_u32(fl::kFramesInState, 60);
  frame();
  EXPECT_EQ(count("resultsPageE"), 1u);
  EXPECT_EQ(mem.read_u16(st::kResultsShown), 1u);
  EXPECT_EQ(mem.read_u32(st::kOverlayParity), parity);  // flipped twice in that frame
  // Frame 60 comes round again among these, with the flag still 1: the flag alone must hold the
  // page back.
  for (uint32_t f : {61u, 60u, 200u}) {
    mem.write_u32(fl::kFramesInState, f);
    frame();
  }
  EXPECT_EQ(count("resultsPageE"), 1u);
}

// The page depends on the battle range, the number of humans and the players' status. The free
// match opens page E once per human; a battle opens a single page for one or two humans, and a won
// battle adds the time score first.
TEST_F(FrameTest, ResultsPagePerKindOfGameWithItsArguments) {
  // The values differ by player and team, so an argument taken from the wrong record or in the
  // wrong order shows. They are written anew for each case.
  auto setup_players = [&] {
    for (uint32_t i = 0; i < 2; ++i) {
      const uint32_t p = player(i);
      mem.write_u32(p + player::kScore, 100 + i);
      mem.write_u32(p + player::kTotal, 200 + i);
      mem.write_u16(p + player::kHalfA, static_cast<uint16_t>(0x210 + i));
      mem.write_u16(p + player::kHalfB, static_cast<uint16_t>(0x212 + i));
    }
    for (uint32_t t : {kTeam0, kTeam1}) {
      mem.write_u16(t, static_cast<uint16_t>(t == kTeam0 ? 7 : 17));
      mem.write_u16(t + 2, static_cast<uint16_t>(t == kTeam0 ? 8 : 18));
      // The halfword is signed: 0xFFFE must reach the page as 0xFFFFFFFE.
      mem.write_u16(t + 0x12, 0xFFFE);
      mem.write_u16(t + 0x16, 5);
      // The low half, 0xFFF0, counts as -16. With one player's unit cost of 0x20 the page gets
      // 0x10; with two players it gets 0x40 - 0x10 = 0x30, so the team's worth goes in once and
      // the costs are added up.
      mem.write_u32(t + 0xC, 0x1FFF0);  // only the low 16 bits of the worth count
    }
  };
  // These answers and the frame counter come back as page arguments: 0x4444 and 999 stand next to
  // each other in each expected stack list, and 33 is the score added after a won battle.
  answers()["func_800E918C"] = 0x4444;
  answers()["levelTimeRemaining"] = 33;
  answers()["playerUnitsTotalCost"] = 0x20;
  mem.write_u32(st::kFrameCounter, 999);
  mem.write_u32(st::kLevelId, 12);
  struct Case {
    const char* label;
    uint32_t game_mode, humans, status0, status1;
    std::vector<std::string> calls;  // from the pages step on
    const char* page;
    std::vector<uint32_t> a, stack;
  };
  // In the case "battle won, two" just the second player has status 1, and that is enough for the
  // won page.
  const uint32_t p0 = player(0), p1 = player(1);
  const Case cases[] = {
      {"free match", 2, 2, 0, 0, {"resetWindows", "func_800E918C", "resultsPageE", "func_800E918C", "resultsPageE"},
       "resultsPageE", {1, 201, 101, 17}, {18, 0x4444, 999}},
      {"battle lost, one", 9, 1, 2, 0, {"func_800E918C", "resultsPageB"}, "resultsPageB", {200, 100, 7, 8}, {0x4444, 999}},
      {"battle lost, two", 9, 2, 0, 2, {"func_800E918C", "resultsPageD"}, "resultsPageD", {200, 100, 201, 101},
       {0x210, 0x211, 0x212, 0x213, 0x4444, 999}},
      {"battle won, one", 9, 1, 1, 0,
       {"levelTimeRemaining", "addPlayerScore", "playerUnitsTotalCost", "func_800E918C", "resultsPageA"},
       "resultsPageA", {200, 100, 7, 8}, {0x4444, 999, 0xFFFFFFFE, 5, 0x10}},
      {"battle won, two", 9, 2, 0, 1,
       {"levelTimeRemaining", "addPlayerScore", "levelTimeRemaining", "addPlayerScore", "playerUnitsTotalCost",
        "playerUnitsTotalCost", "func_800E918C", "resultsPageC"},
       "resultsPageC", {200, 100, 201, 101}, {0x210, 0x211, 0x212, 0x213, 0x4444, 999, 0xFFFFFFFE, 5, 0x30}},
  };
  for (const Case& c : cases) {
    seen().clear();
    setup_players();
    mem.write_u32(st::kGameMode, c.game_mode);
    mem.write_u8(st::kHumans, static_cast<uint8_t>(c.humans));
    mem.write_u32(p0 + player::kStatus, c.status0);
    mem.write_u32(p1 + player::kStatus, c.status1);
    // Frame 60 together with a cleared shown flag is what opens the pages.
    in_state(6, 60);
    mem.write_u16(st::kResultsShown, 0);
    frame();
    auto steps = between("applyLevelLighting", "requestControllerPoll");
    // The range test is a helper whose number of calls is of no interest here.
    steps.erase(std::remove(steps.begin(), steps.end(), "gameModeRangeTest"), steps.end());
    EXPECT_EQ(steps, c.calls) << c.label;
    const auto pages = calls_of(c.page);
    ASSERT_FALSE(pages.empty()) << c.label;
    // The free match opens two pages, and the last one belongs to player 1: index 1, total 201,
    // score 101 and the second team's 17 and 18.
    const Seen& s = pages.back();
    for (size_t i = 0; i < c.a.size(); ++i) EXPECT_EQ(s.a[i], c.a[i]) << c.label << " a" << i;
    for (size_t i = 0; i < c.stack.size(); ++i) EXPECT_EQ(s.stack[i], c.stack[i]) << c.label << " stack " << i;
    if (c.game_mode == 9 && (c.status0 == 1 || c.status1 == 1)) {
      EXPECT_EQ(calls_of("addPlayerScore")[0].a[0], p0);
      EXPECT_EQ(calls_of("addPlayerScore")[0].a[1], 33u);
      // With two humans the second player gets the time score too.
      if (c.humans > 1) EXPECT_EQ(calls_of("addPlayerScore")[1].a[0], p1);
    }
  }
}

// Goes through the introduction one step per frame, with exactly representable times so that the
// timer can be compared for equality.
TEST_F(FrameTest, LevelIntroductionWalksItsSteps) {
  mem.write_u32(setup::kMatchKind, 2);
  mem.write_u32(st::kGameMode, 2);
  mem.write_u32(st::kLevelId, 4);
  mem.write_f32(kIntroTextTime, 1.0f);
  mem.write_f32(kIntroWindowTime, 0.5f);
  mem.write_f32(st::kFrameDelta, 0.25f);
  answers()["func_800E9030"] = 0x80400000;
  answers()["func_800E8C88"] = 0x80400100;
  answers()["func_800E8F90"] = 0x80400200;
  answers()["checkRumblePaks"] = 0;
  // The default frame count of 5 keeps the frame from choosing a starting step, so the step
  // written next stands.
  in_state(7);
  mem.write_u16(st::kIntroStep, 1);
  frame();
  ASSERT_EQ(count("openHudWindowWithValues"), 1u);
  EXPECT_EQ(calls_of("openHudWindowWithValues")[0].a[0], 0x80400000u);
  EXPECT_EQ(calls_of("openHudWindowWithValues")[0].a[1], bits(300.0f));
  EXPECT_EQ(calls_of("func_800E9030")[0].a[0], 4u);
  EXPECT_EQ(mem.read_u16(st::kIntroStep), 2u);
  EXPECT_EQ(mem.read_f32(st::kIntroTimer), 1.0f);
  // Step 2: the timer runs down; A or START skips it.
  frame();
  // One frame takes the frame delta off: 1.0 - 0.25 = 0.75.
  EXPECT_EQ(mem.read_f32(st::kIntroTimer), 0.75f);
  EXPECT_EQ(mem.read_u16(st::kIntroStep), 2u);
  mem.write_u32(kPad + 8, 0x8000);  // A pressed
  frame();
  EXPECT_EQ(mem.read_u16(st::kIntroStep), 3u);
  EXPECT_EQ(calls_of("playSoundCue").at(0).a[0], 45u);
  // The button is released, otherwise step 4 could not be seen waiting.
  mem.write_u32(kPad + 8, 0);
  // Step 3: a rumble pak is missing: its window, then step 4 waits for A or START.
  frame();
  EXPECT_EQ(count("openHudWindowC"), 1u);
  EXPECT_EQ(mem.read_u16(st::kIntroStep), 4u);
  frame();
  EXPECT_EQ(mem.read_u16(st::kIntroStep), 4u);
  mem.write_u32(kPad + 8, 0x1000);  // START pressed
  frame();
  EXPECT_EQ(count("acceptRumblePaks"), 1u);
  EXPECT_EQ(mem.read_u16(st::kIntroStep), 5u);
  mem.write_u32(kPad + 8, 0);
  // Step 5: the introduction window with the set-up kind's text outside the battle modes.
  frame();
  const auto intro = calls_of("openLevelIntroWindow");
  ASSERT_EQ(intro.size(), 1u);
  EXPECT_EQ(intro[0].a[0], 0x80400100u);
  EXPECT_EQ(intro[0].a[1], 0x80400200u);
  EXPECT_EQ(intro[0].a[2], bits(145.0f));
  EXPECT_EQ(intro[0].a[3], 0u);
  // Outside the battle modes the second text is looked up by match kind, 2 here, and func_800E8E34
  // stays uncalled.
  EXPECT_EQ(calls_of("func_800E8F90")[0].a[0], 2u);
  EXPECT_EQ(count("func_800E8E34"), 0u);
  EXPECT_EQ(mem.read_u16(st::kIntroStep), 6u);
  // Step 6 runs out on the third frame (0.5 - 0.25 - 0.25 is 0, not below it).
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(mem.read_u16(st::kIntroStep), 7u);
  frame();
  // Step 7 closes the introduction: the step returns to 0 and state 3 is requested.
  EXPECT_EQ(mem.read_u16(st::kIntroStep), 0u);
  EXPECT_EQ(mem.read_u32(fl::kRequestedState), 3u);
  // Eleven frames ran, and each went through the frame timer once: one for step 1, two for step 2,
  // one for step 3, two for step 4, one for step 5, three for step 6 and one for step 7.
  EXPECT_EQ(count("frameTimer"), 11u);
}

// Mode 8 is a battle mode. func_800E8C88 has no answer here and gives 0, so the second text alone
// is enough to open the window; with both at 0, step 5 goes straight to 7.
TEST_F(FrameTest, IntroductionInABattleModeUsesTheLevelsSecondTextAndSkipsWithNoTexts) {
  mem.write_u32(st::kGameMode, 8);
  in_state(7);
  mem.write_u16(st::kIntroStep, 5);
  answers()["func_800E8E34"] = 0x80400300;
  frame();
  EXPECT_EQ(calls_of("openLevelIntroWindow").at(0).a[1], 0x80400300u);
  EXPECT_EQ(count("func_800E8F90"), 0u);
  answers()["func_800E8E34"] = 0;
  mem.write_u16(st::kIntroStep, 5);
  frame();
  EXPECT_EQ(mem.read_u16(st::kIntroStep), 7u);
  // Steps outside 1 to 7 do nothing and stay as they are.
  for (uint16_t step : {0, 8, 200}) {
    seen().clear();
    mem.write_u16(st::kIntroStep, step);
    frame();
    EXPECT_EQ(mem.read_u16(st::kIntroStep), step);
    EXPECT_EQ(between("runProcessUpdates", "requestControllerPoll"), std::vector<std::string>{});
  }
}

// A script result other than 0 ends the cut-scene, and the action and follows bytes choose what
// comes next: a request for mode 0, the end of a mission, or the next scripts.
TEST_F(FrameTest, CutsceneEndingSkipsTheDrawSideAndShowsOpaqueBlack) {
  struct Case {
    uint8_t action, follows;
    uint32_t r;
    int32_t mode, state;  // requested afterwards; -1: unchanged
    size_t missions;
    bool next_scripts;
  };
  const Case cases[] = {
      {1, 0, 1, 0, 0, 0, false},  {0, 0, 1, -1, -1, 1, false}, {0, 0, 2, -1, -1, 1, false},
      {2, 1, 1, -1, -1, 0, true}, {2, 0, 1, 0, 2, 0, false},   {3, 1, 2, 0, 2, 0, false},
  };
  for (const Case& c : cases) {
    seen().clear();
    in_state(3);
    // Requested mode 1 differs from the 0 that some cases request, so both a request and its
    // absence can be told.
    mem.write_u32(fl::kRequestedMode, 1);
    mem.write_u32(setup::kMatchKind, 10);
    mem.write_u8(st::kCutsceneAction, c.action);
    mem.write_u8(st::kCutsceneFollows, c.follows);
    mem.write_u32(st::kViewOverlayColors, 0x12345678);
    // The junk in the high half would make the result wrong if the whole word were used.
    answers()["func_800D5508"] = 0xABCD0000u | c.r;  // only the low halfword counts
    frame();
    EXPECT_EQ(count("drawGameFrame"), 0u);
    EXPECT_EQ(count("frameTimer"), 0u);
    EXPECT_EQ(count("ruleCheck"), 0u);
    EXPECT_EQ(count("runProcessUpdates"), 0u);
    EXPECT_EQ(count("requestControllerPoll"), 0u);
    EXPECT_EQ(mem.read_u32(st::kViewOverlayColors), 0x000000FFu);
    auto n = names();
    ASSERT_GE(n.size(), 2u);
    EXPECT_EQ(n[n.size() - 2], "drawViewOverlays");
    EXPECT_EQ(n.back(), "end_game_frame_hook");
    EXPECT_EQ(calls_of("fadeOutEffects").at(0).a[0], 10u);
    if (c.mode >= 0) {
      EXPECT_EQ(mem.read_u32(fl::kRequestedMode), static_cast<uint32_t>(c.mode));
      EXPECT_EQ(mem.read_u32(fl::kRequestedState), static_cast<uint32_t>(c.state));
    } else {
      EXPECT_EQ(mem.read_u32(fl::kRequestedMode), 1u);
    }
    EXPECT_EQ(count("finishMission"), c.missions) << int(c.action) << " " << c.r;
    EXPECT_EQ(count("func_800D4DE0"), c.next_scripts ? 1u : 0u);
  }
  // A running script (result 0) plays the frame normally, with the script overlay.
  seen().clear();
  // The whole word is not 0 but its low half is, so this must count as a script still running.
  answers()["func_800D5508"] = 0xFFFF0000u;
  frame();
  EXPECT_EQ(count("drawEventScriptOverlay"), 1u);
  EXPECT_EQ(count("stepHudWindows"), 0u);
  EXPECT_EQ(count("frameTimer"), 1u);
}

// Script result 3 finishes missions in a row. From index 4 the first call leads to entry 5, and
// scripted entries 5 to 8 each cause another, so the fifth call stops at 9.
TEST_F(FrameTest, SkipWithStartFinishesMissionsUntilAnUnscriptedEntry) {
  in_state(3);
  mem.write_u32(setup::kMatchKind, 10);
  mem.write_u8(st::kCutsceneAction, 0);
  answers()["func_800D5508"] = 3;
  // Entries 5..8 scripted (first word 1), entry 9 not; finishMission moves to the next entry.
  const uint32_t kEntries = 0x80310000;
  for (uint32_t i = 0; i < 34; ++i) mem.write_u32(kEntries + 0x100 * i, (i >= 5 && i < 9) ? 1 : 0);
  mem.write_u32(st::kMissionIndex, 4);
  fake(callee::kFinishMission, "finishMission",
       [this](uint8_t*, quorl_context*) { mem.write_u32(st::kMissionIndex, mem.read_u32(st::kMissionIndex) + 1); });
  fake(callee::kSelectionTableWord, "selectionTableWord", [this, kEntries](uint8_t*, quorl_context* ctx) {
    const uint32_t i = mem.read_u32(st::kMissionIndex);
    // Fails if the entry is looked up once the index has passed the last of the 34.
    EXPECT_LT(i, 34u);
    ctx->gpr[quorl::r_v0] = quorl::sign_extend32(kEntries + 0x100 * i);
  });
  frame();
  EXPECT_EQ(count("finishMission"), 5u);
  EXPECT_EQ(mem.read_u32(st::kMissionIndex), 9u);
  // At the end of the series no entry beyond the table is read.
  seen().clear();
  for (uint32_t i = 0; i < 34; ++i) mem.write_u32(kEntries + 0x100 * i, 1);
  mem.write_u32(st::kMissionIndex, 30);
  frame();
  // From 30 the index goes 31, 32, 33, 34. Every entry is scripted now, so the end of the table is
  // what stops the run.
  EXPECT_EQ(count("finishMission"), 4u);
  EXPECT_EQ(mem.read_u32(st::kMissionIndex), 34u);
}

TEST_F(FrameTest, GameModeRangeTestIsOneForTheBattleModesOnly) {
  // 7 and 14 are the ends of the range and belong to it; 6 and 15 lie just outside, and negative
  // modes give 0 too.
  for (int32_t mode : {-1, 0, 1, 6, 7, 10, 14, 15, 100, INT32_MIN}) {
    mem.write_u32(st::kGameMode, static_cast<uint32_t>(mode));
    EXPECT_EQ(run(kGameModeRangeTest), mode >= 7 && mode <= 14 ? 1u : 0u) << mode;
  }
}

TEST_F(FrameTest, LoadRecordRomResourceLoadsTheRecordsSoundResource) {
  // The resource number is read from offset 0x6C of the record passed in.
  mem.write_u32(0x80320000 + 0x6C, 17);
  run(kLoadRecordRomResource, {0x80320000});
  ASSERT_EQ(count("loadRomResource"), 1u);
  EXPECT_EQ(calls_of("loadRomResource")[0].a[0], 17u);
  EXPECT_EQ(calls_of("loadRomResource")[0].a[1], 10u);
}

}  // namespace frame_test
}  // namespace
}  // namespace boottest
