// The results pages, the counters the results windows step and the final ranking screen set, on
// synthetic results windows at their game-data addresses; the pages opened by the gameplay frame
// in state 6 and the ranking by the front end's frame in state 8.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/boot/boot.h"
#include "game/frontend/results.h"
#include "game/hooks.h"
#include "game/objects/contract.h"
#include "game/units/players.h"
#include "tests/game/frontend/window_fixture.h"

namespace wintest {
namespace {
namespace results_test {

using namespace game::frontend;
namespace rs = results;
namespace ms = match_setup;

// Runs the results pages, their counters, their button handlers and the ranking screen by address
// and checks the windows, texts and words they set. A page fills shown and target values and opens
// its windows; the counter steps then move the shown values towards the targets, returning 1 when
// finished, and the handlers decide what follows from the text the page left on an element.
// Results supplies the format strings and sixteen-element windows all of this needs.
// ResultsFromTheFrame reaches the same pages through the gameplay frame, with the services around
// them replaced by recorders.
class Results : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The formatting tables sprintf reads for "%d" with flags and widths.
    write_text(0x80077AE0, "hlL");
    write_text(0x80077AE4, " +-#0");
    // One bit for each character of the flag string: space 1, plus 2, minus 4, # 8 and 0 16. The
    // sixth word is 0 and ends the table.
    for (uint32_t i = 0; i < 6; ++i) mem.write_u32(0x80077AEC + 4 * i, i < 5 ? 1u << i : 0);
    write_text(0x80127DB0, std::string(32, ' '));
    write_text(0x80127DD4, std::string(32, '0'));
    write_text(0x80127E00, "0123456789abcdef");
    write_text(rs::kMinutesFormat, "%d:%02d");
    write_text(rs::kHoursFormat, "%d:%02d:%02d");
    // The first four letters are a placeholder that a page overwrites with "Your" or "Game", so a
    // title still reading XXXX means no page wrote it.
    write_text(rs::kTitleText, "XXXX results");
    for (uint32_t w : {rs::kSingleWindow, rs::kSingleSecondWindow, rs::kDoubleWindow, rs::kDoubleSecondWindow,
                       rs::kSharedWindows[0], rs::kSharedWindows[1], rs::kSharedWindows[2], rs::kSharedWindows[3],
                       0x80121290u, 0x80121360u, 0x80121430u, 0x80121500u, 0x801215D0u, 0x801216A0u, 0x80121770u}) {
      // Sixteen elements cover the highest index the pages and handlers touch, which is 13 in the
      // window for two sides.
      std::vector<ElementSpec> elements(16, ElementSpec{.kind = 1});
      if (w == rs::kSharedWindows[1]) elements[3].kind = element_kind::kTextCentred;
      place_window_at(w, {.elements = elements});
    }
    save = &fake(rs::calls::kFillSaveBlock, "fillSaveBlock");
    mem.write_u8(ms::kPlayerCount, 1);
    mem.write_u32(rs::kLevel, 3);
  }
  void write_text(uint32_t a, const std::string& s) {
    // The loop runs one past the last character to write the closing zero.
    for (size_t i = 0; i <= s.size(); ++i) mem.write_u8(a + static_cast<uint32_t>(i), i < s.size() ? s[i] : 0);
  }
  // The limit ends the read when a text has lost its closing zero.
  std::string text(uint32_t a, size_t limit = 64) const {
    std::string s;
    for (uint32_t i = 0; i < limit && mem.read_u8(a + i) != 0; ++i) s += static_cast<char>(mem.read_u8(a + i));
    return s;
  }
  uint32_t data(uint32_t w, int n) const { return mem.read_u32(element(w, n) + ui_element::kData); }
  uint8_t kind(uint32_t w, int n) const { return mem.read_u8(element(w, n) + ui_element::kKind); }
  Recorder* save = nullptr;
};

TEST_F(Results, TimesSpacingAndCountSpeed) {
  const uint32_t buf = scratch(32);
  run(rs::kFormatTicks, {0, buf});
  EXPECT_EQ(text(buf), "0:00");
  // Thirty ticks make a second, so 108000 ticks are 3600 seconds, the point where the hours format
  // takes over.
  run(rs::kFormatTicks, {108000, buf});
  EXPECT_EQ(text(buf), "1:00:00");
  // 21839 ticks are 727 seconds and 29 ticks; the rest is dropped, not rounded, giving 12:07.
  run(rs::kFormatTicks, {1800 * 12 + 30 * 7 + 29, buf});
  EXPECT_EQ(text(buf), "12:07");
  struct Spacing {
    uint32_t maximum;
    uint16_t column, row;
  };
  // The columns close up from 25 to 12 somewhere above 750, with 1000 already on the narrow step.
  // The rows tighten to 13 within each range: 1000 still has 20, and 1001 has 13.
  for (const Spacing& c : {Spacing{500, 25, 20}, {750, 25, 13}, {1000, 12, 20}, {1001, 12, 13}}) {
    run(rs::kSetIconSpacing, {c.maximum});
    EXPECT_EQ(mem.read_u16(rs::kIconColumnStep), c.column) << c.maximum;
    EXPECT_EQ(mem.read_u16(rs::kIconRowStep), c.row) << c.maximum;
  }
  // A time target under 12000 ticks counts at 100; a time beyond 999 hours stays inside its text.
  mem.write_u8(rs::kTimeText + rs::kTimeTextBytes, 0xAA);
  // The second list holds the arguments passed on the stack, starting with the level's first time
  // and the time played. 11999 / 120 is 99, which is raised to the minimum speed of 100, and 11999
  // ticks are 399 seconds, or 6:39.
  run(rs::kOpenResultsSingle, {1, 2, 3, 4}, {0x7FFFFFFF, 11999, 0, 0, 0});
  EXPECT_EQ(mem.read_u32(rs::kTimeSpeed), 100u);
  EXPECT_EQ(text(rs::kTimeText), "6:39");
  EXPECT_EQ(text(rs::kFirstTimeText), "19884:06:28");
  run(rs::kOpenResultsSingle, {1, 2, 3, 4}, {0, 0x7FFFFFFF, 0, 0, 0});
  // The full text "19884:06:28" needs 12 bytes with its zero; 9 characters and the zero fill the
  // 10 available.
  EXPECT_EQ(text(rs::kTimeText), "19884:06:");  // cut to the text's 10 bytes
  EXPECT_EQ(mem.read_u8(rs::kTimeText + rs::kTimeTextBytes), 0xAA);
  EXPECT_EQ(mem.read_u32(rs::kTimeSpeed), 0x7FFFFFFFu / 120);
}

TEST_F(Results, PagesMarkTheirElementsSaveWhenWonAndShareTheIconStage) {
  mem.write_u32(rs::kMissionCounter, 6);
  struct Case {
    uint32_t page;
    int32_t level;
    bool two, won;
  };
  // A and B are the pages for one side, C and D for two; A and C are won, B and D lost. Level 16
  // is run on both won pages because it lays out the continue element differently.
  for (const Case& c : {Case{game::frontend::kResultsPageA.vram, 3, false, true}, {kResultsPageA.vram, 16, false, true},
                        {kResultsPageB.vram, 3, false, false}, {kResultsPageC.vram, 16, true, true},
                        {kResultsPageD.vram, 3, true, false}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.page << std::dec << " level " << c.level);
    // Clearing the recorded calls makes the save count below belong to this case alone. The
    // windows are not reset here, so finding the new page in slots 0 and 1 also shows that a page
    // drops the one before it.
    gametest::calls().clear();
    mem.write_u32(rs::kLevel, static_cast<uint32_t>(c.level));
    write_text(rs::kTitleText, "XXXX results");
    const uint32_t e = c.two ? rs::kDoubleWindow : rs::kSingleWindow;
    const uint32_t f = c.two ? rs::kDoubleSecondWindow : rs::kSingleSecondWindow;
    // Element k carries the won or lost text. The back text sits two further on, and the title
    // three before it.
    const int k = c.two ? 11 : 9;
    const int g = c.two ? 10 : 7;  // the first of the second window's two changed elements
    // Every kind starts at 2, so the checks on g - 1 and g + 2 prove that a page changes just the
    // two elements between them.
    for (int n = 0; n < 16; ++n) mem.write_u8(element(f, n) + ui_element::kKind, 2);
    run(c.page, {100, 200, 7, 8}, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xFFFF});
    EXPECT_EQ(text(rs::kTitleText), "Your results");
    EXPECT_EQ(data(e, k), c.won ? rs::kWonText : rs::kLostText);
    EXPECT_EQ(data(e, k + 2), c.won ? rs::kWonBackText : rs::kLostBackText);
    EXPECT_EQ(x_of(element(e, k + 1)), 185);
    EXPECT_EQ(data(e, k - 3), c.won ? rs::kWonTitle : rs::kLostTitle);
    EXPECT_EQ(mem.read_u8(rs::kIconStageEnabled), c.won ? 1 : 0);
    if (c.won) {
      // A won page normally makes the element kind 4 and puts the one before it at x 35; on level
      // 16 the kind stays 1 and x is 175.
      EXPECT_EQ(kind(e, k), c.level == 16 ? 1 : 4);
      EXPECT_EQ(x_of(element(e, k - 1)), c.level == 16 ? 175 : 35);
      EXPECT_EQ(kind(f, g), 4);
      EXPECT_EQ(kind(f, g + 1), 5);
      ASSERT_EQ(save->count(), 1u);
      // The save takes the first tally, the score target, the second side's tally and the icon
      // target. With one side the first tally is passed twice. With two sides the fourth is
      // 0xFFFFFFFF, which is what the halfword 0xFFFF becomes when widened with its sign.
      const gametest::Seen s = save->last();
      EXPECT_EQ(s.a[0], 7u);
      EXPECT_EQ(s.a[1], 200u);
      EXPECT_EQ(s.a[2], c.two ? 8u : 7u);
      EXPECT_EQ(s.a[3], c.two ? 0xFFFFFFFFu : 0x55u);
    } else {
      EXPECT_EQ(kind(f, g), 1);
      EXPECT_EQ(kind(f, g + 1), 1);
      EXPECT_EQ(save->count(), 0u);
      EXPECT_EQ(mem.read_u16(rs::kIconTarget), 0u);  // the lost pages pass no icons
      EXPECT_EQ(mem.read_u16(rs::kIconStart), 0u);
    }
    EXPECT_EQ(kind(f, g - 1), 2);
    EXPECT_EQ(kind(f, g + 2), 2);
    EXPECT_EQ(mem.read_u32(rs::kScoreShown), 100u);
    EXPECT_EQ(mem.read_u32(rs::kScoreTarget), 200u);
    EXPECT_EQ(definition(0), e);
    EXPECT_EQ(definition(1), f);
  }
  // The player pages leave the icon stage as the last page A to D set it.
  run(kResultsPageE.vram, {0, 1, 2, 3}, {4, 5, 6});
  EXPECT_EQ(mem.read_u8(rs::kIconStageEnabled), 0);
}

TEST_F(Results, PlayerPagesShareTheFirstWindowAndTime) {
  mem.write_u8(ms::kPlayerCount, 2);
  mem.write_u8(rs::kHumans, 2);
  // The word at 0x74 of a player's record decides the title: 1 gives that player the won title,
  // and the 2 used here gives the lost one.
  mem.write_u32(game::units::player_address(0) + 0x74, 1);
  mem.write_u32(game::units::player_address(1) + 0x74, 2);
  // The arguments are the player, the score shown and its target, the two tallies, the level's
  // first time and the time played. 24000 / 120 gives the speed of 200.
  run(kResultsPageE.vram, {0, 10, 20, 30}, {40, 1800, 24000});
  const uint32_t shared = rs::kSharedWindows[1];
  EXPECT_EQ(text(rs::kTitleText), "Game results");
  EXPECT_EQ(data(shared, 3), rs::kWonTitle);
  EXPECT_EQ(data(shared, 4), rs::kLostTitle);
  EXPECT_EQ(mem.read_u32(rs::kTimeSpeed), 200u);
  EXPECT_EQ(definition(0), shared);
  EXPECT_EQ(definition(1), 0x80121360u);
  write_text(rs::kTitleText, "XXXX");
  // Player 0's page sets up what the players share: the title, the first window and the time
  // speed. Player 1's page only adds its own window in the next slot, so XXXX survives and the
  // speed stays 200 although 60 ticks would give the minimum of 100.
  run(kResultsPageE.vram, {1, 11, 21, 31}, {41, 1800, 60});
  EXPECT_EQ(text(rs::kTitleText), "XXXX");
  EXPECT_EQ(mem.read_u32(rs::kTimeSpeed), 200u);
  EXPECT_EQ(definition(2), 0x80121430u);
  EXPECT_EQ(definition(3), 0u);
  const uint32_t w = 0x80121430;
  EXPECT_EQ(mem.read_u16(w + window_def::kPlayer), 1u);
  // Each player has its own entry at every stride: 8 bytes in the value fields, 2 in the tallies
  // and 10 in the time texts. The window's elements must point at the entry of player 1.
  EXPECT_EQ(data(w, 7), rs::kValueFields[0] + 8);
  EXPECT_EQ(mem.read_u32(rs::kValueFields[1] + 8), rs::kTallyAShown + 2);
  EXPECT_EQ(data(w, 10), rs::kTimeText + 10);
  EXPECT_EQ(text(rs::kTimeText + 10), "0:02");
  EXPECT_EQ(text(rs::kFirstTimeText), "1:00");
  EXPECT_EQ(mem.read_u32(rs::kScoreShown + 4), 11u);
  EXPECT_EQ(mem.read_u16(rs::kTallyBTarget + 2), 41u);
}

TEST_F(Results, HandlersGradesRankingAndTitle) {
  Recorder& finish = fake(rs::calls::kFinishMission, "finishMission");
  Recorder& pak = fake(rs::calls::kStartPakOperation, "startPakOperation");
  const uint32_t entry = scratch(4);
  // The selection table call returns an address, and the handler looks at the word stored there.
  fake(game::objects::kSelectionTableWord).returns(entry);
  struct Case {
    uint32_t mode;
    int32_t level;
    uint32_t entry_word, text;
    bool finishes;
    uint32_t pak_state;  // 0: no save
  };
  // Only a won battle round finishes the mission. It also starts a save, in state 7 when the entry
  // word is 0 and in state 3 when it is 1, except on level 16, which finishes without one. A lost
  // text or mode 2 leads to the next state instead.
  for (const Case& c : {Case{9, 3, 0, rs::kWonText, true, 7}, {9, 3, 1, rs::kWonText, true, 3},
                        {9, 16, 0, rs::kWonText, true, 0}, {9, 3, 0, rs::kLostText, false, 0},
                        {2, 3, 0, rs::kWonText, false, 0}}) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.level << " " << c.entry_word);
    gametest::calls().clear();
    mem.write_u32(0x802194A0, c.mode);
    mem.write_u32(rs::kLevel, static_cast<uint32_t>(c.level));
    mem.write_u32(entry, c.entry_word);
    // The handler has no result argument; it learns who won from the text pointer the page stored
    // in element 9. Changing that text means changing this test with it.
    mem.write_u32(element(rs::kSingleWindow, 9) + ui_element::kData, c.text);
    mem.write_u8(rs::kResultsDone, 0);
    mem.write_u32(rs::kRequestedState, 6);
    mem.write_u32(kFramesInMode, 40);
    run(rs::kContinueHandler, {rs::kSingleWindow});
    EXPECT_EQ(finish.count(), c.finishes ? 1u : 0u);
    EXPECT_EQ(pak.count(), c.pak_state != 0 ? 1u : 0u);
    if (c.pak_state != 0) {
      EXPECT_EQ(pak.last().a[0], 2u);
      EXPECT_EQ(pak.last().a[1], 1u);
      EXPECT_EQ(pak.last().a[2], c.pak_state);
    }
    // A finished mission leaves the three seeded words as they were. Otherwise the handler marks
    // the results done, requests state 3 and sets the frame count to -1.
    EXPECT_EQ(mem.read_u8(rs::kResultsDone), c.finishes ? 0 : 1);
    EXPECT_EQ(mem.read_u32(rs::kRequestedState), c.finishes ? 6u : 3u);
    EXPECT_EQ(mem.read_u32(kFramesInMode), c.finishes ? 40u : 0xFFFFFFFFu);
  }
  // Back: the won back text on element 11 (13 for two sides) of a battle round ends the mission.
  for (uint8_t players : {1, 2}) {
    gametest::calls().clear();
    mem.write_u32(0x802194A0, 9);
    mem.write_u8(ms::kPlayerCount, players);
    const uint32_t e = players == 1 ? element(rs::kSingleWindow, 11) : element(rs::kDoubleWindow, 13);
    mem.write_u32(e + ui_element::kData, rs::kWonBackText);
    run(rs::kBackHandler, {0});
    EXPECT_EQ(finish.count(), 1u);
    mem.write_u32(e + ui_element::kData, rs::kLostBackText);
    mem.write_u32(rs::kRequestedMode, 5);
    run(rs::kBackHandler, {0});
    // The count is still 1 from the won case, so the lost text added no call and went to state 2
    // in mode 0 instead.
    EXPECT_EQ(finish.count(), 1u);
    EXPECT_EQ(mem.read_u32(rs::kRequestedMode), 0u);
    EXPECT_EQ(mem.read_u32(rs::kRequestedState), 2u);
  }
  // Grades: the bounds belong to the next grade.
  struct Grade {
    int32_t total;
    uint32_t text;
  };
  // 70000 already gets the next text while 69999 does not, and a negative total falls into the
  // lowest grade.
  for (const Grade& g : {Grade{69999, 0x80121810}, {70000, 0x80121820}, {119999, 0x80121830}, {150000, 0x8012184C},
                         {-5, 0x80121810}}) {
    mem.write_u32(rs::kMissionTotals + 4, static_cast<uint32_t>(g.total));
    // The first argument picks the total at offset 4. The second is 0x10000 and still lands in
    // grade word 0, so bits above the low half do not count.
    run(rs::kSetGradeText, {1, 0x10000});
    EXPECT_EQ(mem.read_u32(rs::ranking::kGradeWords[0]), g.text) << g.total;
  }
  // The final ranking: one player or more.
  fake(rs::calls::kLoadCompressedAsset, "loadCompressedAsset");
  Recorder& font = fake(rs::calls::kLoadFont, "loadFont");
  place_window_at(rs::ranking::kWindow, {.elements = {{.kind = 1}}});
  for (uint8_t players : {1, 3}) {
    gametest::calls().clear();
    mem.write_u8(ms::kPlayerCount, players);
    run(callee::kOpenFinalRankingScreenSet);
    EXPECT_EQ(mem.read_u32(rs::ranking::kTitleWord), players == 1 ? 0x8012013Cu : 0x80120144u);
    // With one player all five columns turn to kind 1; with three players they get the kinds of
    // the full table.
    const std::vector<uint8_t> want = players == 1 ? std::vector<uint8_t>{1, 1, 1, 1, 1} : std::vector<uint8_t>{10, 4, 8, 4, 5};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(mem.read_u8(rs::ranking::kKinds[i]), want[i]);
    EXPECT_EQ(font.count(), 2u);
    EXPECT_EQ(font.last().a[3], 3u);
    EXPECT_EQ(definition(0), rs::ranking::kWindow);
    EXPECT_EQ(mem.read_u32(rs::ranking::kGradeWords[1]), 0x80121810u);
    EXPECT_NE(std::find(gametest::names().begin(), gametest::names().end(), "loadCompressedAsset"), gametest::names().end());
  }
  // Both words start at 4 so that the zeros must come from the call.
  mem.write_u32(rs::kRequestedMode, 4);
  mem.write_u32(rs::kRequestedState, 4);
  run(rs::kReturnToTitle);
  EXPECT_EQ(mem.read_u32(rs::kRequestedMode), 0u);
  EXPECT_EQ(mem.read_u32(rs::kRequestedState), 0u);
}

TEST_F(Results, CountersReachTheirTargetsAndStop) {
  Recorder& cue = fake(callee::kPlaySoundCue, "playSoundCue");
  for (uint32_t a : {rs::kScoreSplit[0], rs::kTallyASplit[0], rs::kTimeSplit, rs::kIconDownSplit, rs::kIconUpSplit}) {
    // 2147483648 is 2 to the 31st, the first value that no longer fits a signed word.
    K(a, 2147483648.0f);
  }
  K(rs::kScoreRate[0], 10.0f);
  K(rs::kIconDownRate, 4.0f);
  K(rs::kIconUpRate, 4.0f);
  // The window's player number picks the entry a counter works on, here the first of each table.
  const uint32_t w = place_window({.elements = {{}}, .player = 0});
  // A score target below its start finishes on the first step.
  mem.write_u32(rs::kScoreShown, 500);
  mem.write_u32(rs::kScoreTarget, 100);
  set_delta(1.0f);
  // A counter step returns 1 once its value has reached the target and 0 while it must be called
  // again.
  EXPECT_EQ(run(0x800CF258, {w, 0}), 1u);
  EXPECT_EQ(mem.read_u32(rs::kScoreShown), 100u);
  EXPECT_EQ(mem.read_u8(rs::kScoreDone), 1);
  EXPECT_EQ(cue.count(), 1u);
  // Tallies: target 0 finishes at delta 0; a step truncated to 0 at a positive delta counts 1.
  mem.write_u16(rs::kTallyATarget, 0);
  set_delta(0.0f);
  EXPECT_EQ(run(0x800CF41C, {w, 0}), 1u);
  mem.write_u16(rs::kTallyATarget, 2);
  mem.write_u16(rs::kTallyAShown, 0);
  // With a target still ahead, delta 0 must neither move the tally nor finish it.
  EXPECT_EQ(run(0x800CF41C, {w, 0}), 0u);
  EXPECT_EQ(mem.read_u16(rs::kTallyAShown), 0u);
  set_delta(0.5f);
  // At least 1 is added per step at a positive delta, so a target of 2 takes exactly the two calls
  // made here.
  EXPECT_EQ(run(0x800CF41C, {w, 0}), 0u);
  EXPECT_EQ(mem.read_u16(rs::kTallyAShown), 1u);
  EXPECT_EQ(run(0x800CF41C, {w, 0}), 1u);
  // Time: at most 65535 ticks a step; the icon stage only where enabled.
  mem.write_u32(rs::kTimeSpeed, 100000);
  mem.write_u32(rs::kTimeShown, 0);
  mem.write_u32(rs::kTimeTarget, 200000);
  set_delta(1.0f);
  EXPECT_EQ(run(0x800CF7A8, {w, 0}), 0u);
  // 100000 ticks in one step are cut to their low 16 bits, 34464, which are 1148 seconds, or
  // 19:08.
  EXPECT_EQ(mem.read_u32(rs::kTimeShown), 100000u & 0xFFFF);
  EXPECT_EQ(text(rs::kTimeText), "19:08");
  // The target now lies below the 34464 already shown, so the step finishes at once and shows the
  // target's own time, 0:02.
  mem.write_u32(rs::kTimeTarget, 60);
  for (uint8_t enabled : {0, 1}) {
    mem.write_u8(rs::kIconStageEnabled, enabled);
    mem.write_u8(rs::kIconStage, 0);
    EXPECT_EQ(run(0x800CF7A8, {w, 0}), 1u);
    EXPECT_EQ(text(rs::kTimeText), "0:02");
    // The icon stage begins when the time finishes, and only if the page enabled it; the stage
    // byte then equals the enable byte.
    EXPECT_EQ(mem.read_u8(rs::kIconStage), enabled);
  }
  // Icons stop at their limits.
  mem.write_u16(rs::kIconValue, 10);
  mem.write_u16(rs::kIconTarget, 12);
  // With a rate of 4, 10 would become 14 and is held at the target of 12. With the target at 15
  // the same step gives 14 and goes on.
  EXPECT_EQ(run(0x800CFB38, {w, 0}), 1u);
  EXPECT_EQ(mem.read_u16(rs::kIconValue), 12u);
  mem.write_u16(rs::kIconValue, 10);
  mem.write_u16(rs::kIconTarget, 15);
  EXPECT_EQ(run(0x800CFB38, {w, 0}), 0u);
  EXPECT_EQ(mem.read_u16(rs::kIconValue), 14u);
  mem.write_u16(rs::kIconValue, 13);
  // The target of 15 from the step above is still in place and is part of this limit, so the order
  // of these blocks matters.
  mem.write_u16(rs::kIconCountDown, 5);  // the limit is 15 - 5 = 10
  EXPECT_EQ(run(0x800CFA84, {w, 0}), 1u);   // 13 - 4 = 9 is below it
  EXPECT_EQ(mem.read_u16(rs::kIconValue), 10u);
}

TEST_F(Results, IconRowCountsWrapsTicksOnChangeAndStaysInItsBuffer) {
  Recorder& cue = fake(callee::kPlaySoundCue, "playSoundCue");
  Recorder& image = fake(callee::kDrawImage, "drawImage").does([this](uint8_t*, quorl_context* ctx) {
    const uint32_t cell = quorl::arg_u32(ctx, quorl::r_a0);
    mem.write_u32(cell, mem.read_u32(cell) + 136);  // one image's commands
  });
  fake(callee::kSet2DRenderMode, "set2DRenderMode");
  mem.write_u16(rs::kIconColumnStep, 100);
  mem.write_u16(rs::kIconRowStep, 20);
  const uint32_t el = scratch(16);
  mem.write_u16(el + ui_element::kX, 50);
  mem.write_u16(el + ui_element::kY, 30);
  const uint32_t cell = scratch(4);
  struct Case {
    int16_t value;
    size_t icons, ticks;
  };
  mem.write_u16(rs::kIconsDrawn, 0);
  // One icon stands for 25, rounded down. The sound plays when the number of icons differs from
  // the last row drawn: 49 repeats one icon and is silent, and going from two to four icons at 100
  // plays it once, not twice.
  for (const Case& c : {Case{24, 0, 0}, {25, 1, 1}, {49, 1, 0}, {50, 2, 1}, {100, 4, 1}}) {
    image.calls();
    gametest::calls().clear();
    // The list position is put back for each case because the recorder has moved it.
    mem.write_u32(cell, 0x80500000);
    mem.write_u16(rs::kIconValue, static_cast<uint16_t>(c.value));
    run(rs::kDrawIconRow, {cell, 0, el});
    EXPECT_EQ(image.count(), c.icons) << c.value;
    EXPECT_EQ(cue.count(), c.ticks) << c.value;
    EXPECT_EQ(mem.read_u16(rs::kIconsDrawn), c.icons);
  }
  // 50, 150, 250, then past 260 the next row at x 50.
  const auto seen = image.calls();
  // The second and third values compared are x and y. A fourth icon at x 350 would pass 260, so it
  // starts the next row at x 50 and y 30 + 20 = 50.
  EXPECT_EQ(seen[2].a[2], 250u);
  EXPECT_EQ(seen[3].a[2], 50u);
  EXPECT_EQ(seen[3].a[3], 50u);
  // An icon value of 32,767 counts every icon but draws only what the buffer holds.
  const DrawBuffers buffers = place_draw_buffers(game::frontend::kGameplayDisplayListBytes);
  gametest::calls().clear();
  mem.write_u32(cell, buffers.display_lists[0]);
  mem.write_u16(rs::kIconValue, 32767);
  run(rs::kDrawIconRow, {cell, 0, el});
  // 32767 / 25 is 1310. The stored number is the full count even though fewer images were drawn,
  // so the sound follows the value and not the room in the buffer.
  EXPECT_EQ(mem.read_u16(rs::kIconsDrawn), 1310u);
  EXPECT_LT(image.count(), 1310u);
  EXPECT_LE(mem.read_u32(cell), buffers.display_lists[0] + game::frontend::kGameplayDisplayListBytes);
}

// ---- the real callers ----------------------------------------------------------------------------

namespace gcallee = game::callee;
namespace gstate = game::state;

// The gameplay frame in state 6 with recorders at everything it calls but the results pages and
// the window engine.
class ResultsFromTheFrame : public Results {
 protected:
  void SetUp() override {
    Results::SetUp();
    // The frame calls these through function pointers, so they are replaced in their slots and not
    // by address.
    for (quorl_func** slot : {&game::begin_game_frame_hook, &game::end_game_frame_hook, &game::yield_while_busy_word_hook}) {
      fake_hook(*slot, "frame hook");
    }
    for (uint32_t f : {gcallee::kClearPointLights, gcallee::kApplyLevelLighting, gcallee::kStopAllRumble,
                       gcallee::kRequestControllerPoll, gcallee::kDrawGameFrame, gcallee::kStepHudWindows,
                       gcallee::kDrawViewOverlays, gcallee::kFrameTimer, gcallee::kAddPlayerScore}) {
      fake(f, "frame service");
    }
    fake(gcallee::kLevelTimeRemaining, "levelTimeRemaining").returns(33);
    // This cost is added to the 0x100 stored in each team below, which makes the icon target of
    // 0x120.
    fake(gcallee::kPlayerUnitsTotalCost, "playerUnitsTotalCost").returns(0x20);
    fake(gcallee::kLevelResultsWord, "levelResultsWord").returns(1800);  // the level's first time, 1:00
    mem.write_u32(game::flow::kFramesInMode, 5);
    mem.write_u32(game::flow::kCurrentState, 6);
    mem.write_u32(game::flow::kRequestedState, 6);
    mem.write_u32(ms::kMatchKind, 2);
    mem.write_u8(gstate::kViews, 1);
    mem.write_u8(gstate::kPlayers, 1);
    mem.write_u32(gstate::kFrameCounter, 3600);  // 2:00 played
    mem.write_u32(rs::kMissionCounter, 6);
    // Every value checked per player differs between the two, for example tallies 7 and 8 against
    // 17 and 18, so an entry taken from the wrong player fails the test.
    for (uint32_t i = 0; i < 2; ++i) {
      team[i] = scratch(0x20);
      const uint32_t p = game::units::player_address(i);
      mem.write_u32(p + game::units::player_record::kTeam, team[i]);
      mem.write_u32(p + game::units::player_record::kTotal, 5000 + i);
      mem.write_u32(p + game::units::player_record::kScore, 1200 + i);
      halves(team[i], {static_cast<uint16_t>(7 + 10 * i), static_cast<uint16_t>(8 + 10 * i)});
      mem.write_u32(team[i] + 0xC, 0x100);  // the worth of the units lost
      mem.write_u16(team[i] + 0x12, 30);
      mem.write_u16(team[i] + 0x16, 5);
    }
  }
  // The number of humans and the player count are kept equal; the frame and the pages each read
  // their own byte.
  void humans(uint8_t n, uint32_t game_mode) {
    mem.write_u8(gstate::kHumans, n);
    mem.write_u8(ms::kPlayerCount, n);
    mem.write_u32(gstate::kGameMode, game_mode);
  }
  // Frames 0 to 59 of state 6 open nothing; frame 60 opens the pages.
  void frames_up_to_the_pages() {
    for (uint32_t f = 0; f < 60; ++f) {
      mem.write_u32(game::flow::kFramesInState, f);
      run(game::kGameFrame);
      // A failed assertion leaves only this helper and not the test that called it, so the checks
      // after it still run.
      ASSERT_EQ(definition(0), 0u) << f;
    }
    mem.write_u32(game::flow::kFramesInState, 60);
    run(game::kGameFrame);
  }
  // The frames just after the opening and one much later, for checking that the pages do not open
  // again.
  void later_frames() {
    for (uint32_t f : {61u, 62u, 200u}) {
      mem.write_u32(game::flow::kFramesInState, f);
      run(game::kGameFrame);
    }
  }
  uint32_t team[2] = {};
};

TEST_F(ResultsFromTheFrame, AWonBattleRoundOfOneHumanOpensPageAWithTheTeamsValuesOnce) {
  humans(1, 9);
  // Status 1 marks player 0 as the winner, which selects the won page for one side.
  mem.write_u32(game::units::player_address(0) + game::units::player_record::kStatus, 1);
  frames_up_to_the_pages();
  EXPECT_EQ(definition(0), rs::kSingleWindow);
  EXPECT_EQ(definition(1), rs::kSingleSecondWindow);
  EXPECT_EQ(text(rs::kTitleText), "Your results");
  EXPECT_EQ(data(rs::kSingleWindow, 9), rs::kWonText);
  // The count starts at the player's total of 5000 and is headed for the score of 1200.
  EXPECT_EQ(mem.read_u32(rs::kScoreShown), 5000u);
  EXPECT_EQ(mem.read_u32(rs::kScoreTarget), 1200u);
  EXPECT_EQ(mem.read_u16(rs::kTallyATarget), 7u);
  EXPECT_EQ(mem.read_u16(rs::kTallyBTarget), 8u);
  EXPECT_EQ(mem.read_u16(rs::kIconStart), 30u);
  EXPECT_EQ(mem.read_u16(rs::kIconCountDown), 5u);
  EXPECT_EQ(mem.read_u16(rs::kIconTarget), 0x120u);  // the team's worth and the units' cost
  EXPECT_EQ(text(rs::kFirstTimeText), "1:00");
  EXPECT_EQ(text(rs::kTimeText), "2:00");
  ASSERT_EQ(save->count(), 1u);
  const gametest::Seen s = save->last();
  // The same order as in the page test: first tally, score target, the first tally again for one
  // side, and the icon target.
  EXPECT_EQ(std::vector<uint32_t>(s.a, s.a + 4), (std::vector<uint32_t>{7, 1200, 7, 0x120}));
  later_frames();
  EXPECT_EQ(save->count(), 1u);
  EXPECT_EQ(definition(2), 0u);
}

TEST_F(ResultsFromTheFrame, ARoundOutsideTheBattleModesOpensOnePlayerPagePerHumanOnce) {
  humans(2, 2);
  // Here player 1 has won, so the titles come out the other way round from the direct test of the
  // player pages.
  mem.write_u32(game::units::player_address(1) + game::units::player_record::kStatus, 1);
  frames_up_to_the_pages();
  const uint32_t shared = rs::kSharedWindows[1];
  EXPECT_EQ(definition(0), shared);
  EXPECT_EQ(definition(1), 0x80121360u);
  EXPECT_EQ(definition(2), 0x80121430u);
  // Two humans give three windows, the shared one and a page each, so slot 3 has to stay empty.
  EXPECT_EQ(definition(3), 0u);
  EXPECT_EQ(text(rs::kTitleText), "Game results");
  EXPECT_EQ(data(shared, 3), rs::kLostTitle);
  EXPECT_EQ(data(shared, 4), rs::kWonTitle);
  for (uint32_t p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(mem.read_u32(rs::kScoreShown + 4 * p), 5000 + p);
    EXPECT_EQ(mem.read_u32(rs::kScoreTarget + 4 * p), 1200 + p);
    EXPECT_EQ(mem.read_u16(rs::kTallyATarget + 2 * p), 7 + 10 * p);
    EXPECT_EQ(mem.read_u16(rs::kTallyBTarget + 2 * p), 8 + 10 * p);
    EXPECT_EQ(text(rs::kTimeText + rs::kTimeTextBytes * p), "2:00");
  }
  EXPECT_EQ(text(rs::kFirstTimeText), "1:00");
  EXPECT_EQ(save->count(), 0u);
  later_frames();
  EXPECT_EQ(definition(0), shared);
  EXPECT_EQ(definition(3), 0u);
  EXPECT_EQ(mem.read_u8(rs::kIconStageEnabled), 0);
}

// The front end's frame in state 8 opens the final ranking through its set-up.
TEST_F(Results, TheFrontEndFrameOfStateEightOpensTheFinalRanking) {
  for (quorl_func** slot : {&game::yield_until_ready_hook, &game::yield_while_busy_word_hook}) fake_hook(*slot, "frame hook");
  for (uint32_t f : {callee::kGameArenaReset, callee::kClearSceneLights, callee::kRequestControllerPoll,
                     callee::kAppendOverlayDisplayListCall, rs::calls::kLoadCompressedAsset}) {
    fake(f, "front end service");
  }
  Recorder& font = fake(rs::calls::kLoadFont, "loadFont");
  const DrawBuffers buffers = place_draw_buffers();
  // The recorder hands out these four buffers in turn: both display lists first, then both matrix
  // buffers.
  fake(callee::kGameArenaAlloc, "gameArenaAlloc")
      .returns({buffers.display_lists[0], buffers.display_lists[1], buffers.matrices[0], buffers.matrices[1]});
  place_window_at(rs::ranking::kWindow, {.elements = {{.kind = 1}}});
  mem.write_u8(ms::kPlayerCount, 1);
  mem.write_u32(kCurrentState, 8);
  mem.write_u32(kFramesInMode, 4);
  // The ranking is set up in frame 0 of the state.
  mem.write_u32(kFramesInState, 0);
  run(kFrontEndFrame);
  EXPECT_EQ(definition(0), rs::ranking::kWindow);
  EXPECT_EQ(mem.read_u32(rs::ranking::kTitleWord), rs::ranking::kOnePlayerTitle);
  EXPECT_EQ(font.count(), 2u);
  // In the next frame the set-up must not run again: no further fonts are loaded and slot 1 stays
  // empty.
  mem.write_u32(kFramesInState, 1);
  run(kFrontEndFrame);
  EXPECT_EQ(font.count(), 2u);
  EXPECT_EQ(definition(1), 0u);
}

}  // namespace results_test
}  // namespace
}  // namespace wintest
