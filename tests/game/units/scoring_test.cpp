// Scoring and player messages with recording HUD, sprintf and sound fakes: the battle modes'
// 10,000-point bonus, the kill tally, the message cool-down, and the camera offsets and HUD
// bindings of a player's new home target.
#include <string>
#include <vector>

#include "game/boot/boot.h"
#include "game/frontend/contract.h"
#include "tests/game/units/camera_world.h"

namespace cameratest {
namespace {
namespace scoring_test {

namespace tr = game::units::team_record;
namespace ur = game::units::unit_record;
namespace frontend = game::frontend;

constexpr uint32_t kPlaySoundCue = 0x800979F4;
constexpr uint32_t kMessageTexts = 0x8011666C, kMessageCues = 0x801166A0;

class Scoring : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    // Called for its effect: the HUD message fake is in place before a test runs game code. Tests
    // use the same accessor to read what was recorded.
    hud_message();
  }
  Recorder& hud_message() { return fake(frontend::kShowHudMessage); }
  uint32_t team_of(uint32_t p) const { return mem.read_u32(p + pr::kTeam); }
};

// Each multiple of 10,000 that the score reaches or passes pays the team 10 resources and 5 bonus,
// and however many are passed in one call, a single message appears.
TEST_F(Scoring, PointsPayTheTenThousandPointBonusInTheBattleModesOnly) {
  struct Case {
    const char* name;
    uint32_t mode, old_score, points;
    int32_t resources, bonus;
  };
  // In the first case 9999 + 10001 = 20000 passes 10,000 and lands on 20,000, so it pays twice. In
  // the third, 10000 + 9999 = 19999 stays short of the next multiple, and starting on a multiple
  // earns nothing again. The last case repeats the first case's numbers in mode 3, so the mode
  // alone makes the difference.
  const Case cases[] = {
      {"two boundaries at once", 7, 9999, 10001, 20, 10},
      {"one boundary", 14, 19999, 1, 10, 5},
      {"no boundary", 8, 10000, 9999, 0, 0},
      {"outside the battle modes", 3, 9999, 10001, 0, 0},
  };
  for (const Case& k : cases) {
    // Drops the calls of the case before, so the message count below belongs to this case alone.
    gametest::calls().clear();
    mem.write_u32(kGameMode, k.mode);
    const uint32_t p = place_player(1, {.flags = pr::kHuman, .team = 2});
    mem.write_u32(p + pr::kScore, k.old_score);
    // Starting from 100 and 3 rather than zero shows that the bonus is added and does not replace
    // what the team had.
    mem.write_u32(team_of(p) + tr::kResources, 100);
    mem.write_u32(team_of(p) + tr::kBonus, 3);
    run(units::kAddPlayerScore, {p, k.points});
    EXPECT_EQ(mem.read_u32(p + pr::kScore), k.old_score + k.points) << k.name;
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(team_of(p) + tr::kResources)), 100 + k.resources) << k.name;
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(team_of(p) + tr::kBonus)), 3 + k.bonus) << k.name;
    ASSERT_EQ(hud_message().count(), k.resources != 0 ? 1u : 0u) << k.name;
    if (k.resources != 0) {
      // The message goes to player index 1, the slot placed above.
      const Seen s = hud_message().last();
      EXPECT_EQ(s.a[0], 1u);
      EXPECT_EQ(s.a[1], 0x80072D64u);
      EXPECT_EQ(s.a[2], 45u);
    }
  }
}

// The results of a won battle pay the level's time bonus through addPlayerScore, bonus included.
TEST_F(Scoring, WonBattleResultsPayTheTimeBonusWithTheTenThousandPointBonus) {
  namespace callee = game::callee;
  // Replaces other routines the frame may call, so that one frame can run without their subsystems
  // being set up.
  for (uint32_t vram : {callee::kClearPointLights, callee::kApplyLevelLighting, callee::kRuleCheck,
                        callee::kRequestControllerPoll, callee::kDrawGameFrame, callee::kStepHudWindows,
                        callee::kDrawViewOverlays, callee::kFrameTimer, callee::kStopAllRumble,
                        callee::kPlayerUnitsTotalCost, callee::kLevelResultsWord, callee::kResultsPageA}) {
    fake(vram, "callee " + std::to_string(vram));
  }
  // The 33 left on the level clock become 33 points: 9990 + 33 = 10023, which passes 10,000 once.
  fake(callee::kLevelTimeRemaining, "levelTimeRemaining").returns(33);
  mem.write_u32(0x802195CC, 6);   // the results state
  mem.write_u32(0x802195C8, 6);
  mem.write_u32(0x802195C4, 60);  // frames in the state: the pages open now
  mem.write_u32(0x802195D4, 5);   // frames in the mode
  mem.write_u16(0x80219458, 0);   // no pages shown yet
  mem.write_u32(kGameMode, 9);
  mem.write_u8(0x802194A4, 1);    // one human
  const uint32_t p = place_player(0, {.flags = pr::kHuman | pr::kHasView, .team = 0});
  mem.write_u32(p + pr::kStatus, 1);  // won
  mem.write_u32(p + pr::kScore, 9990);
  mem.write_u32(team_of(p) + tr::kResources, 100);
  run(game::kGameFrame);
  // The score and the team totals together show that the time bonus takes the ordinary scoring
  // path: resources go from 100 to 110, the team bonus rises to 5 and one message is shown.
  EXPECT_EQ(mem.read_u32(p + pr::kScore), 10023u);
  EXPECT_EQ(mem.read_u32(team_of(p) + tr::kResources), 110u);
  EXPECT_EQ(mem.read_u32(team_of(p) + tr::kBonus), 5u);
  ASSERT_EQ(hud_message().count(), 1u);
  EXPECT_EQ(hud_message().last().a[1], 0x80072D64u);
}

// The limit is strict: at frame 1000 a stamp of 939 is 61 frames old and lets the message through,
// while 940 is exactly 60 frames old and holds it back.
TEST_F(Scoring, MessagesShowAgainOnlyAfterSixtyFrames) {
  Recorder& cue = fake(kPlaySoundCue, "playSoundCue");
  const uint32_t id = 4;
  // Texts and cues are parallel tables of 4-byte words indexed by message id, so id 4 reads 16
  // bytes into both.
  mem.write_u32(kMessageTexts + 4 * id, 0x80400000);
  mem.write_u32(kMessageCues + 4 * id, 77);
  mem.write_u32(kFrameCounter, 1000);
  struct Case {
    const char* name;
    uint8_t flags;
    uint32_t stamp;
    bool shown;
  };
  const Case cases[] = {
      {"the first time", pr::kHuman, pr::kNoStamp, true},
      {"61 frames later", pr::kHuman, 939, true},
      {"60 frames later", pr::kHuman, 940, false},
      {"a computer player", 0, pr::kNoStamp, false},
  };
  for (const Case& k : cases) {
    gametest::calls().clear();
    const uint32_t p = place_player(3, {.flags = k.flags, .team = 0});
    // Stamps are held per player and per message id, so one message's cool-down does not delay
    // another.
    const uint32_t stamp = p + pr::kMessageStamps + 4 * id;
    mem.write_u32(stamp, k.stamp);
    run(units::kNotifyPlayer, {p, id});
    // Only a message that is shown renews the stamp. A suppressed one leaves it alone, so repeated
    // attempts do not prolong the wait.
    EXPECT_EQ(mem.read_u32(stamp), k.shown ? 1000u : k.stamp) << k.name;
    ASSERT_EQ(hud_message().count(), k.shown ? 1u : 0u) << k.name;
    ASSERT_EQ(cue.count(), k.shown ? 1u : 0u) << k.name;
    if (k.shown) {
      EXPECT_EQ(hud_message().last().a[0], 3u);
      EXPECT_EQ(hud_message().last().a[1], 0x80400000u);
      EXPECT_EQ(hud_message().last().a[2], 45u);
      EXPECT_EQ(cue.last().a[0], 77u);
    }
  }
  gametest::calls().clear();
  // A null player record ends the call before a recorded routine is reached.
  run(units::kNotifyPlayer, {0, id});
  EXPECT_TRUE(gametest::calls().empty());
}

// Both tallies grow whatever the match kind; the kind and the new team total decide only whether a
// message appears and which text it has.
TEST_F(Scoring, KillsCountForPlayerAndTeamWithTheTeamsTally) {
  Recorder& print = fake(game::audio::kSprintf);
  struct Case {
    const char* name;
    uint32_t kind;
    uint16_t kills_before, amount;
    bool message, formatted;
  };
  // The wording follows the total after the kill. From 0, one kill gives 1 and the fixed text; two
  // at once give 2 and so the formatted text, just as 4 + 1 = 5 does. Match kind 10 still counts
  // but stays silent.
  const Case cases[] = {
      {"a scripted sequence", 10, 0, 1, false, false},
      {"the team's first kill", 2, 0, 1, true, false},
      {"a later kill", 2, 4, 1, true, true},
      {"two at once", 2, 0, 2, true, true},
  };
  for (const Case& k : cases) {
    gametest::calls().clear();
    mem.write_u32(kMatchKind, k.kind);
    const uint32_t p = place_player(2, {.flags = pr::kHuman, .team = 1});
    mem.write_u16(team_of(p) + tr::kKills, k.kills_before);
    // The player's own tally starts at 7, unlike the team values, so mixing up the two counters
    // would fail the checks.
    mem.write_u16(p + pr::kKills, 7);
    // This routine takes the player's index, 2, where addPlayerScore and notifyPlayer take the
    // record's address.
    run(units::kCountPlayerKill, {2, k.amount});
    const uint32_t kills = k.kills_before + k.amount;
    EXPECT_EQ(mem.read_u16(team_of(p) + tr::kKills), kills) << k.name;
    EXPECT_EQ(mem.read_u16(p + pr::kKills), 7u + k.amount) << k.name;
    ASSERT_EQ(hud_message().count(), k.message ? 1u : 0u) << k.name;
    ASSERT_EQ(print.count(), k.formatted ? 1u : 0u) << k.name;
    if (!k.message) continue;
    const Seen shown = hud_message().last();
    EXPECT_EQ(shown.a[0], 2u) << k.name;
    EXPECT_EQ(shown.a[2], 45u) << k.name;
    if (k.formatted) {
      // The arguments follow sprintf's order: buffer, format, then the number, which must be the
      // team's tally and not the player's.
      EXPECT_EQ(print.last().a[1], 0x80072D10u) << k.name;
      EXPECT_EQ(print.last().a[2], kills) << k.name;
      EXPECT_EQ(shown.a[1], print.last().a[0]) << k.name;  // the text printed into the buffer
    } else {
      EXPECT_EQ(shown.a[1], 0x80072D00u) << k.name;
    }
  }
  // No player: nothing is counted.
  gametest::calls().clear();
  // With the no-player index there must be no message and no formatting.
  run(units::kCountPlayerKill, {pr::kNone, 1});
  EXPECT_TRUE(gametest::calls().empty());
}

// ---- the home target's camera and HUD -----------------------------------------------------------

class HomeTarget : public Scoring {
 protected:
  // Player 0 with a view on two views, following a unit of type 2 as its home target.
  void SetUp() override {
    Scoring::SetUp();
    // Two views make the camera use the split-screen offsets that the first camera test expects.
    mem.write_u8(kViews, 2);
    first_ = offsets({1, 2, 3}, {4, 5, 6});
    p_ = camera_player(0, target(30), first_, pr::kHasView | pr::kHuman);
    unit_ = place_unit({.owner = 0, .type = 2, .group = 0, .flags = ur::kPadDriven});
    // The slots hold different weapons, 3 and 5, so that a binding to the wrong slot's ammunition
    // shows up.
    mem.write_u32(unit_ + ur::kSlotWeapons, 3);
    mem.write_u32(unit_ + ur::kSlotWeapons + 4, 5);
    mem.write_u32(p_ + pr::kViewChoice, 1);
    home(mem.read_u32(unit_ + ur::kProcess));
  }
  // Also puts the camera back on its first offsets, so each refresh starts from the same state and
  // a camera left alone can be told from one that was changed.
  void home(uint32_t process) {
    mem.write_u32(p_ + pr::kHomeTarget, process);
    mem.write_u32(p_ + pr::kCamera + cb::kOffsets, first_);
  }
  uint32_t camera_word(uint32_t offset) const { return mem.read_u32(p_ + pr::kCamera + offset); }
  uint32_t first_ = 0, p_ = 0, unit_ = 0;
};

// On frame 0 the previous offsets stay those the camera already had; on a later frame the swing-in
// offsets take their place, while the new target offsets are the same both times.
TEST_F(HomeTarget, UnitCameraSwingsInExceptOnTheFirstFrame) {
  for (uint32_t frame : {0u, 5u}) {
    mem.write_u32(kFrameCounter, frame);
    home(mem.read_u32(unit_ + ur::kProcess));
    run(units::kRefreshPlayerCamera, {p_});
    // The table advances 48 bytes per unit type and 24 per view choice: type 2 with choice 1 lies
    // 96 + 24 = 120 bytes in.
    EXPECT_EQ(camera_word(cb::kOffsets), kUnitOffsetsSplit + 48 * 2 + 24) << frame;
    EXPECT_EQ(camera_word(cb::kRequestWord), 2u) << frame;
    EXPECT_EQ(camera_word(cb::kPreviousOffsets), frame == 0 ? first_ : kSwingInOffsets) << frame;
  }
  // Camera followers and kind-6 processes take their own offsets; other kinds, and no home target,
  // leave the camera alone.
  for (int kind : {3, 6}) {
    home(target(kind));
    run(units::kRefreshPlayerCamera, {p_});
    EXPECT_EQ(camera_word(cb::kOffsets), kFollowerOffsets) << kind;
  }
  // Kind 30 stands for the other kinds, and 0 for having no home target.
  for (uint32_t other : {target(30), 0u}) {
    home(other);
    run(units::kRefreshPlayerCamera, {p_});
    EXPECT_EQ(camera_word(cb::kOffsets), first_);
  }
}

TEST_F(HomeTarget, PadUnitBindsItsHudAndTheModesCounter) {
  const uint32_t team = team_of(p_);
  struct Case {
    uint32_t mode, counter;
  };
  // The expected value is the address of the counter to bind, and 0 means that no counter is
  // bound. Modes 0 and 8 use the word at the start of the team record, modes 2, 7 and 13 the word
  // after it, and mode 14 a counter in the player's own record.
  const Case cases[] = {{0, team}, {8, team}, {2, team + 4}, {7, team + 4}, {13, team + 4},
                        {14, p_ + pr::kThirdCounter}, {1, 0}, {15, 0}};
  Recorder& slot0 = fake(frontend::kBindSlot0WeaponHud);
  Recorder& slot1 = fake(frontend::kBindSlot1WeaponHud);
  Recorder& hit_points = fake(frontend::kSetPlayerHudRecord);
  Recorder& score = fake(frontend::kSetPlayerHudValue);
  Recorder& counter = fake(frontend::kBindCounterHud);
  for (const Case& k : cases) {
    gametest::calls().clear();
    mem.write_u32(kGameMode, k.mode);
    run(units::kRefreshPlayerCamera, {p_});
    ASSERT_EQ(counter.count(), k.counter != 0 ? 1u : 0u) << k.mode;
    if (k.counter != 0) {
      EXPECT_EQ(counter.last().a[0], k.counter) << k.mode;
      EXPECT_EQ(counter.last().a[1], 0u) << k.mode;
    }
  }
  // These read the last case, mode 15, because the calls are cleared on every pass. The weapon,
  // hit point and score bindings thus happen even in a mode without a counter.
  EXPECT_EQ(slot0.last().a[0], unit_ + ur::kAmmo + 2 * 3);
  EXPECT_EQ(slot0.last().a[1], 0u);
  EXPECT_EQ(slot0.last().a[2], 2u);
  // Ammunition counts are 2 bytes each and indexed by weapon, so weapon 3 lies at offset 6 and
  // weapon 5 at offset 10.
  EXPECT_EQ(slot1.last().a[0], unit_ + ur::kAmmo + 2 * 5);
  EXPECT_EQ(slot1.last().a[2], 5u);
  // The HUD is handed the addresses of the maximum and current hit points, not their values, so
  // those fields must stay where they are while bound.
  EXPECT_EQ(hit_points.last().a[0], unit_ + ur::kMaxHitPoints);
  EXPECT_EQ(hit_points.last().a[1], unit_ + ur::kHitPoints);
  EXPECT_EQ(score.last().a[0], p_ + pr::kScore);

  // A unit the player does not drive binds nothing.
  gametest::calls().clear();
  // Overwriting the flags keeps the unit alive but drops the pad-driven flag, the only thing
  // changed since the passes above.
  mem.write_u32(unit_ + ur::kFlags, ur::kAlive);
  run(units::kRefreshPlayerCamera, {p_});
  for (Recorder* r : {&slot0, &slot1, &hit_points, &score, &counter}) EXPECT_EQ(r->count(), 0u) << r->name();
}

}  // namespace scoring_test
}  // namespace
}  // namespace cameratest
