// The per-level lookups over every level id and beyond, and under their real caller, the gameplay
// frame step: package ranges with the guard words around the caller's arrays, texts, time limits
// and the time bonus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/objects/contract.h"
#include "runtime/sections.h"
#include "tests/game/boot/fixture.h"
#include "tests/support/game_world.h"

namespace {
namespace level_lookups_test {

namespace objects = game::objects;

constexpr uint32_t kSetupKind = 0x80117EB4;
constexpr uint32_t kLevelId = 0x8021949C;
constexpr uint32_t kFrameCounter = 0x8021945C;
constexpr uint32_t kGuard = 0xA5A50000;

struct Range {
  uint32_t start = 0, end = 0;
};
// An answer of the package lookup: the number of entries and the entries.
struct Answer {
  uint32_t count = 0;
  Range e0, e1;
};
constexpr Range kLevel0World = {0xB03F9B60, 0xB03FCCB0};
constexpr Range kSharedSecond = {0xB046B6A8, 0xB046CE5C};
constexpr Range kLone = {0xB046B550, 0xB046B6A4};

// A level's answers in the battle modes, in the other modes and with set-up kind 10.
struct LevelCase {
  int level;
  Answer battle, other, setup10;
};

// Levels whose set-up kind 10 column is empty answer as in the other modes.
LevelCase level(int id, Range world, Range battle2, Range other2, Range setup10_2 = {}) {
  const Answer other{2, world, other2};
  return {id, {2, world, battle2}, other, setup10_2.start != 0 ? Answer{2, world, setup10_2} : other};
}
// Levels 17..23: in the battle modes the world of level 0 with the shared second package.
LevelCase shared_battle(int id, Range world, Range other2) {
  const Answer other{2, world, other2};
  return {id, {2, kLevel0World, kSharedSecond}, other, other};
}

const std::vector<LevelCase>& level_cases() {
  static const std::vector<LevelCase> cases = {
      level(0, kLevel0World, {0xB03FCCB0, 0xB03FD8A7}, {0xB03FD8A8, 0xB03FDA6A}, {0xB03FDA70, 0xB03FEA2A}),
      level(1, {0xB03FEA30, 0xB040259E}, {0xB04025A0, 0xB0402B16}, {0xB0402B18, 0xB0403929}),
      level(2, {0xB0403930, 0xB0405C4C}, {0xB0405C50, 0xB04077E2}, {0xB04077E8, 0xB0409019}, {0xB0409020, 0xB040A178}),
      level(3, {0xB040A178, 0xB040E945}, {0xB040E948, 0xB040FAF8}, {0xB040FAF8, 0xB04107F4}),
      level(4, {0xB04107F8, 0xB0415096}, {0xB0415098, 0xB04162A0}, {0xB04162A0, 0xB0417227}, {0xB0417228, 0xB0417670}),
      level(5, {0xB0417670, 0xB0419A6B}, {0xB0419A70, 0xB041AE90}, {0xB041AE90, 0xB041B95B}, {0xB041B960, 0xB041BA29}),
      level(6, {0xB041BA30, 0xB0420708}, {0xB0420708, 0xB04223AA}, {0xB04223B0, 0xB04232B4}),
      level(7, {0xB04232B8, 0xB0424A72}, {0xB0424A78, 0xB04266F4}, {0xB04266F8, 0xB0426D32}),
      level(8, {0xB0426D38, 0xB042AD5E}, {0xB042AD60, 0xB042B853}, {0xB042B858, 0xB042C4FD}),
      level(9, {0xB042C500, 0xB043096D}, {0xB0430970, 0xB0431B56}, {0xB0431B58, 0xB0432758}),
      level(10, {0xB0432758, 0xB04362D8}, {0xB04362D8, 0xB04380D7}, {0xB04380D8, 0xB04394F5}),
      level(11, {0xB04394F8, 0xB043DE28}, {0xB043DE28, 0xB043F98A}, {0xB043F990, 0xB0440BAB}),
      level(12, {0xB0440BB0, 0xB0443F61}, {0xB0443F68, 0xB04458F9}, {0xB0445900, 0xB044652D}),
      level(13, {0xB0446530, 0xB0448DAA}, {0xB0448DB0, 0xB0449C3A}, {0xB0449C40, 0xB044ABAF}),
      level(14, {0xB044ABB0, 0xB044D267}, {0xB044D268, 0xB044EDCE}, {0xB044EDD0, 0xB044FF18}, {0xB044FF18, 0xB045031D}),
      level(15, {0xB0450320, 0xB0454AA7}, {0xB0454AA8, 0xB04556C0}, {0xB04556C0, 0xB0456696}),
      level(16, {0xB0456698, 0xB0459984}, {0xB0459988, 0xB045A821}, {0xB045A828, 0xB045B5E1}),
      shared_battle(17, {0xB045B5E8, 0xB045EB00}, {0xB045EB00, 0xB045F54D}),
      shared_battle(18, {0xB045F550, 0xB0462571}, {0xB0462578, 0xB0463012}),
      shared_battle(19, {0xB0463018, 0xB0465733}, {0xB0465738, 0xB046662B}),
      shared_battle(20, {0xB0466630, 0xB0468950}, {0xB0468950, 0xB0469345}),
      shared_battle(21, {0xB0469348, 0xB046A854}, {0xB046A858, 0xB046B170}),
      shared_battle(22, {0xB046B170, 0xB046B4EA}, {0xB046B4F0, 0xB046B4FE}),
      shared_battle(23, {0xB046B500, 0xB046B54A}, {0xB046B550, 0xB046B6A4}),
      {24, {2, kLevel0World, kSharedSecond}, {1, kLone, {}}, {1, kLone, {}}},
      {25, {1, kLone, {}}, {1, kLone, {}}, {1, kLone, {}}},
      level(26, {0xB046CE60, 0xB046E821}, {0xB046E828, 0xB046ED1A}, {0xB046ED20, 0xB046F652}),
      {27, {}, {}, {}},
      {-1, {}, {}, {}},
  };
  return cases;
}

class LevelLookups : public gametest::GameTest {};

TEST_F(LevelLookups, PackageRangesPerLevelModeAndSetUpKind) {
  // Each array: a guard word, entries 0 and 1, a guard word; what is not written keeps its word.
  const uint32_t starts = scratch(16), ends = scratch(16);
  for (const LevelCase& c : level_cases()) {
    for (int variant = 0; variant < 3; ++variant) {
      const bool battle = variant == 0;
      const Answer& want = variant == 0 ? c.battle : variant == 1 ? c.other : c.setup10;
      for (uint32_t i = 0; i < 4; ++i) {
        mem.write_u32(starts + 4 * i, kGuard + i);
        mem.write_u32(ends + 4 * i, kGuard + 0x10 + i);
      }
      // Set-up kind 10 must not matter in the battle modes either.
      mem.write_u32(kSetupKind, variant == 1 ? 9 : 10);
      const std::string label = "level " + std::to_string(c.level) + " variant " + std::to_string(variant);
      const uint32_t id = static_cast<uint32_t>(c.level);
      EXPECT_EQ(run(objects::kLevelPackageRanges, {id, battle ? 1u : 0u, starts + 4, ends + 4}), want.count) << label;
      const Range got[2] = {{mem.read_u32(starts + 4), mem.read_u32(ends + 4)},
                            {mem.read_u32(starts + 8), mem.read_u32(ends + 8)}};
      const Range expect[2] = {want.e0, want.e1};
      for (uint32_t e = 0; e < 2; ++e) {
        if (e < want.count) {
          EXPECT_EQ(got[e].start, expect[e].start) << label << " entry " << e;
          EXPECT_EQ(got[e].end, expect[e].end) << label << " entry " << e;
        } else {
          EXPECT_EQ(got[e].start, kGuard + 1 + e) << label << " entry " << e << " written";
          EXPECT_EQ(got[e].end, kGuard + 0x11 + e) << label << " entry " << e << " written";
        }
      }
      for (uint32_t i : {0u, 3u}) {
        EXPECT_EQ(mem.read_u32(starts + 4 * i), kGuard + i) << label;
        EXPECT_EQ(mem.read_u32(ends + 4 * i), kGuard + 0x10 + i) << label;
      }
    }
  }
  // Any non-zero flag is a battle mode.
  EXPECT_EQ(run(objects::kLevelPackageRanges, {17, 0x100, starts + 4, ends + 4}), 2u);
  EXPECT_EQ(mem.read_u32(starts + 4), kLevel0World.start);
}

TEST_F(LevelLookups, TextsAndTimeLimitWordsPerLevel) {
  struct Texts {
    int level;
    uint32_t title, subtitle, further, time_word;
  };
  const Texts cases[] = {
      {-1, 0, 0, 0, 0},
      {0, 0x80123E50, 0x80123FD8, 0x8012434C, 0x80124B34},
      {1, 0x80123E60, 0x80123FF0, 0x801243B4, 0x80124B38},
      {2, 0x80123E70, 0x80124010, 0x8012441C, 0x80124B3C},
      {3, 0x80123E88, 0x80124028, 0x80124478, 0x80124B40},
      {4, 0x80123E94, 0x8012404C, 0x801244E0, 0x80124B44},
      {5, 0x80123EA0, 0x80124068, 0x80124554, 0x80124B48},
      {6, 0x80123EB0, 0x8012407C, 0x801245C4, 0x80124B4C},
      {7, 0x80123EC8, 0x801240A0, 0x80124638, 0x80124B50},
      {8, 0x80123ED8, 0x801240B8, 0x801246A8, 0x80124B54},
      {9, 0x80123EEC, 0x801240D4, 0x8012471C, 0x80124B58},
      {10, 0x80123EF8, 0x801240FC, 0x80124794, 0x80124B5C},
      {11, 0x80123F08, 0x80124110, 0x80124808, 0x80124B60},
      {12, 0x80123F2C, 0x80124154, 0x801248FC, 0x80124B68},
      {13, 0x80123F18, 0x80124134, 0x80124880, 0x80124B64},
      {14, 0x80123F40, 0x80124174, 0x80124970, 0x80124B6C},
      {15, 0x80123F68, 0x801241A4, 0x80124A54, 0x80124B74},
      {16, 0x80123F78, 0x801241C0, 0x80124ABC, 0x80124B78},
      {17, 0x80123F84, 0, 0, 0},
      {18, 0x80123F90, 0, 0, 0},
      {19, 0x80123F9C, 0, 0, 0},
      {20, 0x80123FA8, 0, 0, 0},
      {21, 0x80123FB0, 0, 0, 0},
      {22, 0, 0, 0, 0},
      {23, 0, 0, 0, 0},
      {24, 0x80123F58, 0x80124188, 0x801249DC, 0x80124B70},
      {25, 0, 0, 0, 0},
      {26, 0x80123E40, 0x80123FBC, 0x801242DC, 0x80124B30},
      {27, 0, 0, 0, 0},
  };
  // Every time-limit word holds its own value, and so does the word after the last.
  for (uint32_t a = 0x80124B30; a <= 0x80124B7C; a += 4) mem.write_u32(a, 0x5000 + (a & 0xFF));
  for (const Texts& c : cases) {
    const uint32_t id = static_cast<uint32_t>(c.level);
    EXPECT_EQ(run(objects::kLevelText, {id}), c.title) << c.level;
    EXPECT_EQ(run(objects::kLevelSecondText, {id}), c.subtitle) << c.level;
    EXPECT_EQ(run(objects::kLevelThirdText, {id}), c.further) << c.level;
    EXPECT_EQ(run(objects::kLevelResultsWord, {id}), c.time_word == 0 ? 0 : 0x5000 + (c.time_word & 0xFF)) << c.level;
  }
  // The limit is read afresh on every call.
  mem.write_u32(0x80124B68, 0xFFFFFFF0);
  EXPECT_EQ(run(objects::kLevelResultsWord, {12}), 0xFFFFFFF0u);
  EXPECT_EQ(run(objects::kLevelResultsWord, {0x80000000}), 0u);

  const std::pair<uint32_t, uint32_t> kinds[] = {
      {0, 0},           {1, 0},           {2, 0x801241E4}, {3, 0x801241FC}, {4, 0x80124224}, {5, 0x8012424C},
      {6, 0x80124274},  {7, 0x8012428C},  {8, 0x801242B4}, {9, 0},          {10, 0},         {0xFFFFFFFF, 0},
      {0x80000002, 0},
  };
  for (auto [kind, text] : kinds) EXPECT_EQ(run(objects::kSetupKindText, {kind}), text) << kind;
}

TEST_F(LevelLookups, TimeRemainingCountsThirtyFrameStepsRoundedUp) {
  mem.write_u32(kLevelId, 12);
  mem.write_u32(0x80124B68, 300);
  const std::pair<int32_t, uint32_t> cases[] = {
      {0, 1000}, {1, 1000}, {270, 100}, {271, 100}, {299, 100}, {300, 0}, {301, 0}, {-1, 1100}, {-30, 1100},
      {-31, 1200},
      // The difference wraps to a negative numerator, which divides toward zero.
      {INT32_MIN, 0x555559BC},
  };
  for (auto [frame, bonus] : cases) {
    mem.write_u32(kFrameCounter, static_cast<uint32_t>(frame));
    EXPECT_EQ(run(objects::kLevelTimeRemaining), bonus) << frame;
  }
  // No limit (level 17) leaves no time once the counter is 0 or more.
  mem.write_u32(kLevelId, 17);
  mem.write_u32(kFrameCounter, 0);
  EXPECT_EQ(run(objects::kLevelTimeRemaining), 0u);
  mem.write_u32(kFrameCounter, static_cast<uint32_t>(-5));
  EXPECT_EQ(run(objects::kLevelTimeRemaining), 100u);

  // The limit is asked for through the function map, a second time when time is left.
  gametest::Recorder& limit = fake(objects::kLevelResultsWord).returns(90);
  mem.write_u32(kLevelId, 3);
  mem.write_u32(kFrameCounter, 0);
  EXPECT_EQ(run(objects::kLevelTimeRemaining), 300u);
  ASSERT_EQ(limit.count(), 2u);
  for (const gametest::Seen& s : limit.calls()) EXPECT_EQ(s.a[0], 3u);
  mem.write_u32(kFrameCounter, 90);
  EXPECT_EQ(run(objects::kLevelTimeRemaining), 0u);
  EXPECT_EQ(limit.count(), 3u);
}

// ---- the gameplay frame step with the real lookups ----------------------------------------------

class FrameWithLookups : public boottest::BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    fake_all();
    // The lookups go back to their translations.
    for (const GameFunction& f : game::objects_functions()) add_loaded_function(f.vram, f.func);
    boottest::answers()["readControllerMerged"] = 0x80216DB0;
    mem.write_u8(game::state::kPlayers, 1);
    mem.write_u8(game::state::kViews, 1);
    mem.write_u8(game::state::kHumans, 1);
    mem.write_u32(game::flow::kFramesInMode, 5);
  }
  void frame_in_state(uint32_t state) {
    mem.write_u32(game::flow::kCurrentState, state);
    mem.write_u32(game::flow::kRequestedState, state);
    mem.write_u32(game::flow::kFramesInState, 60);
    run(game::kGameFrame);
  }
};

TEST_F(FrameWithLookups, IntroductionShowsTheLevelsOwnTexts) {
  // Step 1: level 17 has no further text and goes on to step 3; level 0 opens its window.
  mem.write_u32(kLevelId, 17);
  mem.write_u16(game::state::kIntroStep, 1);
  frame_in_state(7);
  EXPECT_EQ(mem.read_u16(game::state::kIntroStep), 3u);
  EXPECT_EQ(count("openHudWindowWithValues"), 0u);
  mem.write_u32(kLevelId, 0);
  mem.write_u16(game::state::kIntroStep, 1);
  frame_in_state(7);
  ASSERT_EQ(count("openHudWindowWithValues"), 1u);
  EXPECT_EQ(calls_of("openHudWindowWithValues")[0].a[0], 0x8012434Cu);

  // Step 5: the title and the subtitle, by set-up kind outside the battle modes, by level inside.
  struct Case {
    uint32_t game_mode, setup_kind, level, title, subtitle;
  };
  const Case cases[] = {
      {2, 3, 12, 0x80123F2C, 0x801241FC},
      {8, 3, 13, 0x80123F18, 0x80124134},
      {2, 9, 26, 0x80123E40, 0},
  };
  for (const Case& c : cases) {
    boottest::seen().clear();
    mem.write_u32(game::state::kGameMode, c.game_mode);
    mem.write_u32(kSetupKind, c.setup_kind);
    mem.write_u32(kLevelId, c.level);
    mem.write_u16(game::state::kIntroStep, 5);
    frame_in_state(7);
    const auto intro = calls_of("openLevelIntroWindow");
    ASSERT_EQ(intro.size(), 1u) << c.level;
    EXPECT_EQ(intro[0].a[0], c.title) << c.level;
    EXPECT_EQ(intro[0].a[1], c.subtitle) << c.level;
  }
  // Level 22 in a battle mode has neither text: no window, straight to step 7.
  boottest::seen().clear();
  mem.write_u32(game::state::kGameMode, 8);
  mem.write_u32(kLevelId, 22);
  mem.write_u16(game::state::kIntroStep, 5);
  frame_in_state(7);
  EXPECT_EQ(count("openLevelIntroWindow"), 0u);
  EXPECT_EQ(mem.read_u16(game::state::kIntroStep), 7u);
}

TEST_F(FrameWithLookups, ResultsOfAWonBattleAddTheTimeBonus) {
  const uint32_t p0 = game::state::kPlayerRecords;
  mem.write_u32(p0 + game::player::kTeam, 0x80236A90);
  mem.write_u32(p0 + game::player::kStatus, 1);
  mem.write_u32(game::state::kGameMode, 9);
  mem.write_u32(kLevelId, 12);
  mem.write_u32(0x80124B68, 300);
  mem.write_u32(kFrameCounter, 271);
  mem.write_u16(game::state::kResultsShown, 0);
  frame_in_state(6);
  const auto score = calls_of("addPlayerScore");
  ASSERT_EQ(score.size(), 1u);
  EXPECT_EQ(score[0].a[0], p0);
  EXPECT_EQ(score[0].a[1], 100u);
  // The page shows the level's limit.
  ASSERT_EQ(count("resultsPageA"), 1u);
  EXPECT_EQ(calls_of("resultsPageA")[0].stack[0], 300u);
}

}  // namespace level_lookups_test
}  // namespace
