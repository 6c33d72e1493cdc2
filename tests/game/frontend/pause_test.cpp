// The unit choice windows, the pause screen with its item handlers and the briefing windows on
// synthetic window definitions at their game-data addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/frontend/hud.h"
#include "game/objects/contract.h"
#include "tests/game/frontend/window_fixture.h"

namespace wintest {
namespace {
namespace pause_test {

using namespace game::frontend;
namespace ms = match_setup;

// Calls the game's HUD and pause routines by address on test memory and checks what they leave
// there: the open windows in slot order, the HUD hide flags, the done bytes and the words shown.
// Pause sets the common start, which is state 3 with two players outside the battle modes.
// PauseScreen builds on it, replacing the level text calls and the rumble stop with recorders and
// placing the windows those routines open. Tests seed a word with a telling value before a call,
// so that a write and the lack of one both show.
class Pause : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    mem.write_u8(ms::kPlayerCount, 2);
    mem.write_u32(kCurrentState, 3);
    mem.write_u32(0x802194A0, 0);  // game mode 0: not a battle mode
    // All four done bytes start at 1, so a 0 seen later can only come from a choice being opened.
    for (uint32_t p = 0; p < 4; ++p) mem.write_u8(hud::kChoiceDone + p, 1);
  }
  void battle(bool on) { mem.write_u32(0x802194A0, on ? 7 : 0); }
  // The out word holds 0xDEAD before the call. A row of the table that expects 0xDEAD therefore
  // states that the routine leaves the pointer alone, and not merely that it returns no window.
  uint32_t window_of(uint32_t p, uint32_t* done) {
    const uint32_t out = scratch(4);
    mem.write_u32(out, 0xDEAD);
    const uint32_t w = run(hud::kUnitChoiceWindow, {p, out});
    *done = mem.read_u32(out);
    return w;
  }
  // The hide flags are halfwords, hence the step of 2. The tests use k from 0 to 8.
  bool hidden(uint32_t k) const { return mem.read_u16(hud::kHideFlags + 2 * k) != 0; }
};

TEST_F(Pause, EachPlayerHasItsChoiceWindowAndDoneFlag) {
  struct Case {
    bool battle;
    uint8_t players;
    uint32_t p, window, done;
  };
  // The done byte does not simply follow the player number: player 2 of three uses 0x8011F20D, but
  // player 2 of four uses 0x8011F20C. Player 3 gets a window even with a count of 1, while player
  // 1 does not. With a count of 5, player 0 has no window and still has its done byte reported. In
  // the battle modes players 1 and 3 share one window and one byte.
  const Case cases[] = {
      {true, 1, 0, 0x8011ED48, 0x8011F20A},  {true, 3, 1, 0x8011EE18, 0x8011F20B},
      {true, 4, 3, 0x8011EE18, 0x8011F20B},  {false, 1, 0, 0x8011EEB8, 0x8011F20A},
      {false, 3, 0, 0x8011EEB8, 0x8011F20A}, {false, 4, 0, 0x8011EFF8, 0x8011F20A},
      {false, 2, 1, 0x8011EF58, 0x8011F20B}, {false, 3, 1, 0x8011F138, 0x8011F20C},
      {false, 4, 1, 0x8011F098, 0x8011F20B}, {false, 3, 2, 0x8011F1D8, 0x8011F20D},
      {false, 4, 2, 0x8011F138, 0x8011F20C}, {false, 1, 3, 0x8011F1D8, 0x8011F20D},
      {false, 5, 0, 0, 0x8011F20A},          {false, 1, 1, 0, 0xDEAD},
      {false, 2, 2, 0, 0xDEAD},              {false, 4, 4, 0, 0xDEAD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.battle << " players " << int(c.players) << " p " << c.p);
    battle(c.battle);
    mem.write_u8(ms::kPlayerCount, c.players);
    uint32_t done = 0;
    EXPECT_EQ(window_of(c.p, &done), c.window);
    EXPECT_EQ(done, c.done);
  }
}

TEST_F(Pause, AChoiceOpensOnceHidesTheHudAndEndsWithTheFlagSet) {
  // This is the window the table above gives for player 1 of two outside the battle modes, so the
  // open call finds it by itself.
  const uint32_t window = place_window_at(0x8011EF58, {.elements = std::vector<ElementSpec>(4)});
  const uint32_t name = element(window, 1) + 8;
  // Offset 16 is player 1's entry in both tables. Both are seeded because opening clears the cost
  // word and keeps the resources word.
  mem.write_u32(hud::kChoiceResources + 16, 0x80400000);
  mem.write_u32(hud::kChoiceCost + 16, 0x80400004);
  run(kOpenViewLayoutWindow, {1});
  // The second call must change nothing; slot 1 staying free is the proof.
  run(kOpenViewLayoutWindow, {1});
  EXPECT_EQ(definition(0), window);
  EXPECT_EQ(flags(1), 0) << "opened once";
  EXPECT_EQ(mem.read_u8(0x8011F20B), 0);
  EXPECT_TRUE(hidden(1));
  EXPECT_EQ(mem.read_u32(hud::kChoiceCost + 16), 0u);
  EXPECT_EQ(mem.read_u32(hud::kChoiceResources + 16), 0x80400000u);
  // The flag routines hand back the done byte: 0 for player 1, whose choice is open, and 1 for
  // player 0, whose byte is still as SetUp left it.
  EXPECT_EQ(run(hud::kUnitChoiceFlags[1]), 0u);
  EXPECT_EQ(run(hud::kUnitChoiceFlags[0]), 1u);
  // The name shows through element 1 outside the battle modes, only in play and for players in
  // the count.
  run(kSetViewLayoutValue, {0x80401000, 1});
  EXPECT_EQ(mem.read_u32(name), 0x80401000u);
  run(kViewLayoutOrigin, {0x80402000, 0x80402004, 1});
  EXPECT_EQ(mem.read_u32(hud::kChoiceCost + 16), 0x80402004u);
  // Clears the name and the cost but leaves the resources word that the call before it stored. The
  // cleared name also lets the next two refusals show as 0.
  run(kViewLayoutFieldByMode, {1});
  EXPECT_EQ(mem.read_u32(name), 0u);
  EXPECT_EQ(mem.read_u32(hud::kChoiceCost + 16), 0u);
  EXPECT_EQ(mem.read_u32(hud::kChoiceResources + 16), 0x80402000u);
  mem.write_u32(kCurrentState, 7);
  run(kSetViewLayoutValue, {0x80401000, 1});
  EXPECT_EQ(mem.read_u32(name), 0u) << "not in play";
  mem.write_u32(kCurrentState, 3);
  // Players count from 0, so 2 is the first number outside a count of two.
  run(kSetViewLayoutValue, {0x80401000, 2});
  EXPECT_EQ(mem.read_u32(name), 0u) << "player 2 of two";
  run(kMarkViewLayout, {1});
  EXPECT_EQ(mem.read_u8(0x8011F20B), 1);
  EXPECT_FALSE(hidden(1));
  EXPECT_EQ(run(hud::kUnitChoiceFlags[1]), 1u);
}

TEST_F(Pause, BattleModesShowTheNameInElementThree) {
  battle(true);
  // The battle window of player 1. Element 1, which carries the name in the other modes, has to
  // stay empty here.
  const uint32_t window = place_window_at(0x8011EE18, {.elements = std::vector<ElementSpec>(4)});
  run(kSetViewLayoutValue, {0x80401000, 1});
  EXPECT_EQ(mem.read_u32(element(window, 3) + 8), 0x80401000u);
  EXPECT_EQ(mem.read_u32(element(window, 1) + 8), 0u);
}

class PauseScreen : public Pause {
 protected:
  void SetUp() override {
    // Unless a test gives this recorder a value to return, the level has no text and the
    // introduction stays closed.
    Pause::SetUp();
    first = &fake(game::objects::kLevelText);
    second = &fake(game::objects::kSetupKindText);
    rumble = &fake(hud::calls::kStopAllRumble, "stopAllRumble");
    K(hud::kIntroDurationCut, 5.0f);
    for (uint32_t w : {hud::kIntroWindow, hud::kLevelTextWindow, hud::kBriefingWindow}) place_window_at(w, {});
    text_words[0] = scratch(4);
    text_words[1] = scratch(4);
    // The game data holds pointers to the two words, so the tests read the result through
    // text_words and not at kIntroTextWords.
    mem.write_u32(hud::kIntroTextWords[0], text_words[0]);
    mem.write_u32(hud::kIntroTextWords[1], text_words[1]);
  }
  // The pause window with three selectable items, the start item second; `focused` has the focus.
  void place_pause(int focused, bool with_start = true) {
    std::vector<ElementSpec> items(3, ElementSpec{.style = ui_element::kSelectable});
    if (with_start) items[1].data = hud::kPauseStartItem;
    // A negative index leaves every item without focus.
    if (focused >= 0) items[focused].style |= ui_element::kFocused;
    place_window_at(hud::kPauseWindow, {.elements = items});
  }
  Recorder* first = nullptr;
  Recorder* second = nullptr;
  Recorder* rumble = nullptr;
  uint32_t text_words[2] = {};
};

TEST_F(PauseScreen, WithoutLevelTextsOnlyThePauseWindowOpensWithTheStartItemFocused) {
  for (int focused : {0, 1, 2}) {
    SCOPED_TRACE(focused);
    // Without the reset the window from the previous pass would still hold slot 0.
    run(kResetWindows);
    place_pause(focused);
    run(kShowLevelIntro);
    EXPECT_EQ(definition(0), hud::kPauseWindow);
    EXPECT_EQ(flags(1), 0);
    EXPECT_EQ(run(kFindFocusedElement, {hud::kPauseWindow}), element(hud::kPauseWindow, 1));
    for (uint32_t k = 0; k < 9; ++k) EXPECT_TRUE(hidden(k));
  }
  // The recorder is not cleared between passes, so 3 means one rumble stop for each of the three
  // pauses.
  EXPECT_EQ(rumble->count(), 3u);
}

TEST_F(PauseScreen, WithTextsTheIntroductionOpensFirstInItsPauseForm) {
  first->returns(0x80401000);
  place_pause(1);
  // Non-zero seeds, so the zeros checked below prove that the pause form clears both words.
  mem.write_u32(text_words[0], 0x11);
  mem.write_u32(text_words[1], 0x22);
  run(kShowLevelIntro);
  EXPECT_EQ(definition(0), hud::kIntroWindow);
  EXPECT_EQ(definition(1), hud::kPauseWindow);
  EXPECT_EQ(mem.read_u32(hud::kIntroFirstText), 0x80401000u);
  // 0x501502F9 is 1.0e10 as a float. Floats of that size lie 1024 apart, so taking off the cut of
  // 5 gives the same value again; the briefing test shows the cut on a small duration.
  EXPECT_EQ(mem.read_u32(hud::kIntroDuration), 0x501502F9u);
  EXPECT_EQ(mem.read_f32(hud::kIntroShortDuration), 1.0e10f - 5.0f);
  EXPECT_EQ(mem.read_u16(hud::kIntroTextY[0]), 30);
  EXPECT_EQ(mem.read_u16(hud::kIntroTextY[1]), 45);
  EXPECT_EQ(mem.read_u32(hud::kIntroImageWord), hud::kIntroImagePause);
  EXPECT_EQ(mem.read_u32(text_words[0]), 0u);
  EXPECT_EQ(mem.read_u32(text_words[1]), 0u);
}

TEST_F(PauseScreen, APauseWindowWithoutAStartItemOrFocusStillReturns) {
  testing::internal::CaptureStderr();
  for (int focused : {0, -1}) {
    run(kResetWindows);
    place_pause(focused, false);
    run(kShowLevelIntro);
    EXPECT_EQ(definition(0), hud::kPauseWindow);
    EXPECT_TRUE(hidden(8));
  }
  const std::string log = testing::internal::GetCapturedStderr();
  // One line is logged per pass, whether or not an item has the focus, and the pause still opens
  // its window.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

TEST_F(PauseScreen, TheHandlersMoveTheGameFlowOnAndShowTheHud) {
  Recorder& edges = fake(hud::calls::kClearPadEdges, "clearPadEdges");
  Recorder& rom = fake(hud::calls::kLoadRomResource, "loadRomResource");
  // The two units differ only in flag 0x2. Resuming stamps the frame counter into both words of
  // the flagged unit and must leave the other's 0x111 and 0x222 alone.
  const uint32_t padded = place_unit({.owner = 0, .flags = 0x2});
  const uint32_t other = place_unit({.owner = 0});
  for (uint32_t u : {padded, other}) words(u + 0x224, {0x111, 0x222});
  mem.write_u32(hud::kFrameCounter, 777);
  const auto hide_all = [&] {
    for (uint32_t k = 0; k < 9; ++k) mem.write_u16(hud::kHideFlags + 2 * k, 1);
  };
  // Hidden again before each of the three handlers, so each has to show the HUD itself.
  hide_all();
  EXPECT_EQ(run(hud::kResumeGameHandler), 3u);
  EXPECT_EQ(mem.read_u32(hud::kRequestedState), 3u);
  EXPECT_EQ(edges.count(), 1u);
  EXPECT_EQ(mem.read_u32(padded + 0x224), 777u);
  EXPECT_EQ(mem.read_u32(padded + 0x228), 777u);
  EXPECT_EQ(mem.read_u32(other + 0x224), 0x111u);
  EXPECT_EQ(mem.read_u32(other + 0x228), 0x222u);
  for (uint32_t k = 0; k < 9; ++k) EXPECT_FALSE(hidden(k));
  hide_all();
  EXPECT_EQ(run(hud::kRestartModeHandler), 3u);
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(kFramesInMode)), -1);
  EXPECT_EQ(mem.read_u32(hud::kRequestedState), 7u);
  EXPECT_FALSE(hidden(4));
  hide_all();
  mem.write_u32(hud::kRequestedMode, 1);
  EXPECT_EQ(run(hud::kQuitToFrontEndHandler), 3u);
  EXPECT_EQ(mem.read_u32(hud::kRequestedMode), 0u);
  EXPECT_EQ(mem.read_u32(hud::kRequestedState), 2u);
  // The count covers all three handlers; the one load, with 5 and 10 as its first arguments,
  // belongs to quitting.
  ASSERT_EQ(rom.count(), 1u);
  EXPECT_EQ((std::vector<uint32_t>{rom.last().a[0], rom.last().a[1]}), (std::vector<uint32_t>{5, 10}));
  EXPECT_FALSE(hidden(8));
  EXPECT_EQ(run(hud::kReturnThree[0]), 3u);
  EXPECT_EQ(run(hud::kReturnThree[1]), 3u);
}

TEST_F(PauseScreen, BriefingWindowsTakeTheirWords) {
  // Durations travel as raw float bits: 0x43960000 is 300.0.
  run(kOpenHudWindowWithValues, {0x80401000, 0x43960000});
  EXPECT_EQ(mem.read_u32(hud::kLevelTextWord), 0x80401000u);
  EXPECT_EQ(mem.read_u32(hud::kLevelTextDuration), 0x43960000u);
  EXPECT_EQ(definition(0), hud::kLevelTextWindow);
  run(kOpenHudWindowC);
  EXPECT_EQ(definition(1), hud::kBriefingWindow);
  // A non-zero delta beforehand, so the 0 checked at the end shows that opening the introduction
  // clears it.
  set_delta(0.5f);
  run(kOpenLevelIntroWindow, {0x80401100, 0x80401200, 0x43110000u, 0});
  EXPECT_EQ(definition(2), hud::kIntroWindow);
  EXPECT_EQ(mem.read_u32(hud::kIntroImageWord), hud::kIntroImageBefore);
  EXPECT_EQ(mem.read_u32(text_words[0]), hud::kIntroTextValues[0]);
  EXPECT_EQ(mem.read_u32(text_words[1]), hud::kIntroTextValues[1]);
  EXPECT_EQ(mem.read_u8(hud::kIntroTextKinds[0]), 9);
  EXPECT_EQ(mem.read_u8(hud::kIntroTextKinds[1]), 9);
  EXPECT_EQ(mem.read_u32(hud::kIntroSecondText), 0x80401200u);
  // 0x43110000 is 145.0, and the cut of 5.0 set in SetUp leaves 140.0.
  EXPECT_EQ(mem.read_f32(hud::kIntroShortDuration), 140.0f);
  EXPECT_EQ(mem.read_f32(kFrameDelta), 0.0f);
}

}  // namespace pause_test
}  // namespace
}  // namespace wintest
