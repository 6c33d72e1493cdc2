// Match rules against a small four-player match: a case table per game mode for the rule check,
// the settled results, the unused rule routines, and the mission series' totals, skipping and
// next entry.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "game/gameplay/clock.h"
#include "game/gameplay/rules.h"
#include "game/gameplay/services.h"
#include "tests/game/gameplay/fixture.h"

namespace {
namespace rules_test {

using namespace gptest;

// Each test writes a small match into emulated console memory, runs one of the game's routines at
// the addresses below, and compares the return value and the status word of each of the four
// player records. The standing routine is replaced by a fake fed from an array in the fixture, so
// a test picks who is still in the match without simulating units. A test therefore sets mode,
// limit, statuses and standing first and runs the routine last. The mission tests build on the
// same match and add a table of 34 entries, then follow the index and the requested state that the
// finish routine leaves behind.
constexpr uint32_t kCheck = 0x8009B694, kSettle = 0x8009C098, kFinish = 0x8009C31C,
                   kLost = 0x8009B35C, kWon = 0x8009B3C8, kTeamsRule = 0x8009B434,
                   kSidesRule = 0x8009B534, kScoreSum = 0x8009B62C, kAnyHumanWon = 0x8009C2B4,
                   kEmptyLoop = 0x8009C284;

// Player records are 592 bytes apart and team records 28. The fakes divide by the same 592 to turn
// an address back into an index, so the two must agree.
uint32_t player(int i) { return game::kPlayerRecords + 592 * i; }
uint32_t team(int t) { return game::kTeamRecords + 28 * t; }
// Mission entries live at addresses chosen by the tests, 0x100 bytes apart, which leaves room for
// the highest field used here, at +0x68.
uint32_t entry(int i) { return 0x80310000 + 0x100 * i; }

// Players 0 and 1 are human; 0 and 2 play for team 0, 1 for team 1, 3 for team 2.
constexpr int kTeamOf[4] = {0, 1, 0, 2};

// Sets up the four-player match shared by all tests. The word at +0x74 of a player is its status:
// 0 undecided, 1 won, 2 lost or out.
class Rules : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    // With -1 the fake leaves the status word alone, so a test that sets no standing keeps the
    // statuses it wrote itself.
    standing.fill(-1);
    // The lambda captures the fixture and reads the array at call time, so a test can assign new
    // standings between runs without installing the fake again.
    install_fake(game::kUpdatePlayerStanding, "standing", [this](uint8_t* rdram, quorl_context* ctx) {
      const uint32_t p = reg(ctx, quorl::r_a0);
      const int i = static_cast<int>((p - game::kPlayerRecords) / 592);
      if (standing[i] >= 0) quorl::write_u32(rdram, quorl::sign_extend32(p + 0x74), standing[i]);
    });
    mem.write_u8(game::kPlayerCount, 4);
    mem.write_u8(game::kHumanCount, 2);
    mem.write_u8(game::kTeamCount, 3);
    for (int i = 0; i < 4; ++i) {
      // The byte at +10 tells the sides apart: 0x2 for the two humans, 0x1 for the computer
      // players.
      mem.write_u8(player(i) + 10, i < 2 ? 0x2 : 0x1);
      // A player refers to its team by the address of the team record, not by a team number.
      mem.write_u32(player(i) + 0x10, team(kTeamOf[i]));
    }
    // Five team records get their number although the match counts three; the settle test also
    // fills five team flags.
    for (int t = 0; t < 5; ++t) mem.write_u8(team(t) + 0x18, t);
  }

  std::array<uint32_t, 4> statuses() const {
    std::array<uint32_t, 4> s{};
    for (int i = 0; i < 4; ++i) s[i] = mem.read_u32(player(i) + 0x74);
    return s;
  }
  void set_statuses(std::array<uint32_t, 4> s) {
    for (int i = 0; i < 4; ++i) mem.write_u32(player(i) + 0x74, s[i]);
  }
  // The log holds the calls of every installed fake, so they are filtered by name.
  int standing_calls() const {
    int n = 0;
    for (const Seen& s : seen()) n += s.name == "standing";
    return n;
  }

  std::array<int, 4> standing;  // the status updatePlayerStanding sets per player, -1 = none
};

TEST_F(Rules, RuleCheckPerMode) {
  // One run of the rule check. h0, h4 and f8 go to offsets 0, 4 and 8 of the team records, scores
  // to +0x1B0 of the players; before and after are the status words around the run.
  struct Case {
    const char* what;
    uint32_t mode;
    int32_t limit;
    uint32_t frame;
    std::array<uint16_t, 3> h0, h4;
    std::array<float, 3> f8;
    std::array<int32_t, 4> scores;
    std::array<uint32_t, 4> before;
    std::array<int, 4> standing;
    // In this table 0 means the match goes on, 1 that it ended with a win or loss written for
    // every player, and 2 that it ended with the statuses left as the standing fake set them.
    uint32_t want;
    std::array<uint32_t, 4> after;
  };
  const std::array<uint32_t, 4> zero{0, 0, 0, 0};
  const std::array<int, 4> none{-1, -1, -1, -1};
  // Mode 5 compares team sums: 100 + 50 for team 0 ties with 150 for team 1, so players 0, 1 and 2
  // win; with scores 1, 2, 3, 5 the sums are 4, 2 and 5 and player 3 wins. The time limits differ
  // at the edge: mode 5 is still undecided at frame 5400 of 5400, while mode 9 ends at frame 300
  // of 300.
  const Case cases[] = {
      {"0: below the limit", 0, 10, 0, {9, 0, 0}, {}, {}, {}, zero, none, 0, zero},
      {"0: a team at the limit decides", 0, 10, 0, {9, 10, 0}, {}, {}, {}, zero, none, 2, zero},
      {"6: counts are unsigned", 6, 10, 0, {0, 0, 0xFFFF}, {}, {}, {}, zero, none, 2, zero},
      {"3: float at the limit", 3, 50, 0, {}, {}, {0, 10, 50.0f}, {}, zero, none, 1, {2, 2, 2, 1}},
      {"3: float below", 3, 50, 0, {}, {}, {49.9f, 0, 49.99f}, {}, zero, none, 0, zero},
      {"1: teams at the limit win", 1, 5, 0, {}, {5, 7, 4}, {}, {}, zero, none, 1, {1, 1, 1, 2}},
      {"2: nobody at the limit", 2, 5, 0, {}, {4, 4, 4}, {}, {}, zero, {2, 2, 2, 2}, 0, zero},
      {"11: every human out", 11, 5, 0, {}, {}, {}, {}, zero, {2, 2, 0, 0}, 2, {2, 2, 0, 0}},
      {"13: one human stands", 13, 5, 0, {}, {}, {}, {}, zero, {2, 0, -1, -1}, 0, {2, 0, 0, 0}},
      {"4: a winner takes its team", 4, 0, 0, {}, {}, {}, {}, {0, 0, 1, 0}, none, 1, {1, 2, 1, 2}},
      {"4: a loser gives the others the win", 4, 0, 0, {}, {}, {}, {}, {0, 0, 0, 2}, none, 1, {1, 1, 1, 2}},
      {"4: the last winner counts", 4, 0, 0, {}, {}, {}, {}, {1, 0, 0, 1}, none, 1, {2, 2, 2, 1}},
      {"4: undecided", 4, 0, 0, {}, {}, {}, {}, zero, none, 0, zero},
      {"5: not before the limit", 5, 5400, 5400, {}, {}, {}, {900, 0, 0, 0}, zero, none, 0, zero},
      {"5: tied teams all win", 5, 5400, 5401, {}, {}, {}, {100, 150, 50, 10}, zero, none, 1, {1, 1, 1, 2}},
      {"5: the highest sum wins", 5, 5400, 9000, {}, {}, {}, {1, 2, 3, 5}, zero, none, 1, {2, 2, 2, 1}},
      {"8: no computer stands", 8, 0, 0, {}, {}, {}, {}, zero, {0, 2, 2, 2}, 2, {0, 2, 2, 2}},
      {"8: both sides stand", 8, 0, 0, {}, {}, {}, {}, zero, {2, 0, 2, 0}, 0, {2, 0, 2, 0}},
      {"9: time up, player 0's team wins", 9, 300, 300, {}, {}, {}, {0, 999, 0, 999}, zero, none, 1,
       {1, 2, 1, 2}},
      {"9: player 0 out", 9, 300, 299, {}, {}, {}, {}, {2, 0, 0, 0}, none, 1, {2, 1, 2, 1}},
      {"9: otherwise as mode 8", 9, 300, 10, {}, {}, {}, {}, zero, {0, 0, 2, 2}, 2, {0, 0, 2, 2}},
      {"7: player 0 won", 7, 0, 0, {}, {}, {}, {}, {1, 0, 0, 0}, none, 1, {1, 2, 1, 2}},
      {"7: player 0 out alone plays on", 7, 0, 0, {}, {}, {}, {}, {2, 0, 0, 0}, {2, 0, 0, 0}, 0, {2, 0, 0, 0}},
      {"7: both humans out", 7, 0, 0, {}, {}, {}, {}, {2, 2, 0, 0}, none, 1, {2, 1, 2, 1}},
      {"10: no human stands", 10, 0, 0, {}, {}, {}, {}, zero, {2, 2, 0, 0}, 2, {2, 2, 0, 0}},
      {"14: a human stands", 14, 0, 0, {}, {}, {}, {}, zero, {0, 2, 2, 2}, 0, {0, 2, 2, 2}},
      {"15: no rule", 15, 0, 0, {10, 10, 10}, {}, {}, {}, {1, 0, 0, 0}, none, 0, {1, 0, 0, 0}},
      {"-1: no rule", 0xFFFFFFFF, 0, 0, {10, 10, 10}, {}, {}, {}, {1, 0, 0, 0}, none, 0, {1, 0, 0, 0}},
  };
  // Every input in the case is written again on each pass, because the memory is shared and the
  // previous run may have changed the statuses.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mem.write_u32(game::kGameMode, c.mode);
    mem.write_u32(game::kModeLimit, static_cast<uint32_t>(c.limit));
    mem.write_u32(game::kFrameCounter, c.frame);
    for (int t = 0; t < 3; ++t) {
      mem.write_u16(team(t), c.h0[t]);
      mem.write_u16(team(t) + 4, c.h4[t]);
      mem.write_f32(team(t) + 8, c.f8[t]);
    }
    for (int i = 0; i < 4; ++i) mem.write_u32(player(i) + 0x1B0, static_cast<uint32_t>(c.scores[i]));
    set_statuses(c.before);
    standing = c.standing;
    EXPECT_EQ(run(kCheck), c.want);
    EXPECT_EQ(statuses(), c.after);
  }
}

// Player 0 being out ends the match here because it is the only human; with two humans the table
// above shows mode 7 playing on. Players 0 and 2 share team 0 and lose together.
TEST_F(Rules, OneHumanOutEndsModes7And12AtOnce) {
  mem.write_u8(game::kHumanCount, 1);
  for (uint32_t mode : {7u, 12u}) {
    set_statuses({2, 0, 0, 0});
    mem.write_u32(game::kGameMode, mode);
    mem.write_u32(game::kModeLimit, 1);  // mode 12 with a limit takes no start word
    EXPECT_EQ(run(kCheck), 1u);
    EXPECT_EQ(statuses(), (std::array<uint32_t, 4>{2, 1, 2, 1}));
  }
}

TEST_F(Rules, Mode12WithoutLimitIsWonOnceTheMissionDurationHasPassed) {
  mem.write_u32(game::kGameMode, 12);
  mem.write_u32(game::kModeLimit, 0);
  mem.write_u32(game::kMissionIndex, 3);
  // Slot 3 of the table of four-byte pointers is at offset 12.
  mem.write_u32(game::kMissionTable + 12, entry(3));
  mem.write_u32(entry(3) + 0x68, 900);
  // Everyone stands, so only the elapsed time can end the match.
  standing = {0, 0, 0, 0};
  mem.write_u32(game::kFrameCounter, 40);
  EXPECT_EQ(run(kCheck), 0u);
  EXPECT_EQ(mem.read_u32(game::kMode12Start), 40u) << "the start is taken on the first frame";
  // 940 - 40 is exactly the duration of 900, which is not yet enough; at frame 941 the difference
  // is 901 and player 0's team wins.
  mem.write_u32(game::kFrameCounter, 940);
  EXPECT_EQ(run(kCheck), 0u);
  EXPECT_EQ(mem.read_u32(game::kMode12Start), 40u);
  mem.write_u32(game::kFrameCounter, 941);
  EXPECT_EQ(run(kCheck), 1u);
  EXPECT_EQ(statuses(), (std::array<uint32_t, 4>{1, 2, 1, 2}));
}

TEST_F(Rules, NoPlayersEndsWithoutSettingStatuses) {
  mem.write_u8(game::kPlayerCount, 0);
  struct Case {
    uint32_t mode;
    std::array<uint32_t, 4> before;
  };
  // Brings team 1 to the limit of 100 for mode 3. Modes 7 and 9 are decided by player 0's status
  // instead, and with a player count of zero no record may be rewritten.
  mem.write_f32(team(1) + 8, 100.0f);
  for (const Case& c : {Case{3, {1, 0, 0, 0}}, Case{7, {1, 0, 0, 0}}, Case{9, {2, 0, 0, 0}}}) {
    mem.write_u32(game::kGameMode, c.mode);
    mem.write_u32(game::kModeLimit, 100);
    set_statuses(c.before);
    EXPECT_EQ(run(kCheck), 1u) << c.mode;
    EXPECT_EQ(statuses(), c.before);
  }
}

TEST_F(Rules, SettleFixesEveryPlayersResult) {
  // Modes 0 and 6: by the team count against the limit.
  mem.write_u32(game::kGameMode, 6);
  // Against a limit of 10, team 0 with 10 and team 2 with 12 win, and team 1 with 9 loses, which
  // makes player 1 the only loser.
  mem.write_u32(game::kModeLimit, 10);
  mem.write_u16(team(0), 10);
  mem.write_u16(team(1), 9);
  mem.write_u16(team(2), 12);
  call(kSettle);
  EXPECT_EQ(statuses(), (std::array<uint32_t, 4>{1, 2, 1, 1}));
  EXPECT_EQ(standing_calls(), 0);

  // Other modes: teams with a standing player win, and those the game's table flags.
  mem.write_u32(game::kGameMode, 8);
  const uint8_t init[5] = {0, 0, 1, 0, 0};
  for (int t = 0; t < 5; ++t) mem.write_u8(game::kTeamFlagsInit + t, init[t]);
  // Only player 1 stands, so team 1 wins. Player 3 is out but still gets a win, because the table
  // flags its team 2; team 0 has neither and loses.
  standing = {2, 0, 2, 2};
  call(kSettle);
  EXPECT_EQ(standing_calls(), 4);
  EXPECT_EQ(statuses(), (std::array<uint32_t, 4>{2, 1, 2, 1}));
}

TEST_F(Rules, UncalledRuleRoutines) {
  set_statuses({0, 0, 0, 0});
  call(kLost);
  EXPECT_EQ(statuses(), (std::array<uint32_t, 4>{2, 2, 0, 0}));
  call(kWon);
  EXPECT_EQ(statuses(), (std::array<uint32_t, 4>{1, 1, 0, 0}));
  EXPECT_EQ(run(kAnyHumanWon), 1u);
  // Both computer players have won here, yet the answer must be 0.
  set_statuses({2, 0, 1, 1});
  EXPECT_EQ(run(kAnyHumanWon), 0u) << "only the human records count";

  // Expected results for one set of standings: the teams rule, then the sides rule with argument 0
  // and with argument 1.
  struct Standing {
    std::array<int, 4> standing;
    uint32_t teams, sides0, sides1;
  };
  // The teams rule gives 2 when a single team is left: with players 0 and 2 standing that is team
  // 0, while players 1 and 2 still make two teams.
  const Standing cases[] = {
      {{0, 0, 0, 0}, 0, 0, 0},  // three teams, both sides
      {{0, 2, 0, 2}, 2, 0, 0},  // only team 0 stands
      {{2, 0, 0, 2}, 0, 0, 0},
      {{2, 2, 0, 0}, 0, 2, 2},  // no human stands
      {{0, 0, 2, 2}, 0, 0, 2},  // no computer stands: only with the flag
  };
  for (const Standing& c : cases) {
    standing = c.standing;
    EXPECT_EQ(run(kTeamsRule), c.teams);
    EXPECT_EQ(run(kSidesRule, {0}), c.sides0);
    EXPECT_EQ(run(kSidesRule, {1}), c.sides1);
  }

  // Scores are summed as signed numbers: team 0 has 5 - 2 = 3. Team 3 has no players and gives 0.
  const int32_t scores[4] = {5, 7, -2, 11};
  for (int i = 0; i < 4; ++i) mem.write_u32(player(i) + 0x1B0, static_cast<uint32_t>(scores[i]));
  EXPECT_EQ(run(kScoreSum, {team(0)}), 3u);
  EXPECT_EQ(run(kScoreSum, {team(2)}), 11u);
  EXPECT_EQ(run(kScoreSum, {team(3)}), 0u);
  const auto before = statuses();
  call(kEmptyLoop);
  EXPECT_EQ(statuses(), before);
}

// Adds the mission table and preset request words to the match, so a test can tell what the finish
// routine changed and what it left alone.
class Missions : public Rules {
 protected:
  void SetUp() override {
    Rules::SetUp();
    for (int i = 0; i < 34; ++i) {
      mem.write_u32(game::kMissionTable + 4 * i, entry(i));
      // Even entries get first word 0 and odd ones 1, so the tests choose the kind of the finished
      // and the next entry by index alone.
      mem.write_u32(entry(i), i % 2);  // alternating entry types
    }
    // The cost depends on the player: 30 for player 0, 40 for player 1, 50 for player 2. A total
    // therefore shows whose costs were added.
    install_fake(game::kPlayerUnitsTotalCost, "cost", [](uint8_t*, quorl_context* ctx) {
      const uint32_t p = reg(ctx, quorl::r_a0);
      quorl::set_gpr_s32(ctx, quorl::r_v0, 30 + 10 * ((p - game::kPlayerRecords) / 592));
    });
    install_fake(game::kFadeOutEffects, "fadeOutEffects");
    mem.write_u32(team(0) + 0xC, 1000);
    mem.write_u32(player(0) + 0x1B0, 111);
    mem.write_u32(player(1) + 0x1B0, 222);
    mem.write_u32(player(2) + 0x1B0, 333);
    mem.write_u32(game::kRequestedState, 3);
    mem.write_u32(game::kRequestedMode, 1);
    mem.write_u32(game::kSetupKind, 4);
  }
  // Clears the call log first, so it holds only the calls of this finish. The request words are
  // not reset and carry over from an earlier call in the same test.
  void finish_at(uint32_t index) {
    mem.write_u32(game::kMissionIndex, index);
    seen().clear();
    call(kFinish);
  }
};

TEST_F(Missions, TotalsOfAMissionAndTheNextEntry) {
  // A marker in the third score slot: player 2 is a computer with score 333, which must not be
  // stored there.
  mem.write_u32(game::kMissionScores + 8, 0xEEEE);
  finish_at(4);  // entry 4 has first word 0: it records totals
  // Team 0's word at +0xC plus the costs of the two humans; the 50 of player 2 stays out.
  EXPECT_EQ(mem.read_u32(game::kMissionTotal), 1000u + 30 + 40);
  EXPECT_EQ(mem.read_u32(game::kMissionScores), 111u);
  EXPECT_EQ(mem.read_u32(game::kMissionScores + 4), 222u);
  EXPECT_EQ(mem.read_u32(game::kMissionScores + 8), 0xEEEEu) << "only the humans";
  EXPECT_EQ(mem.read_u32(game::kMissionIndex), 5u);
  EXPECT_EQ(mem.read_u32(game::kSetupKind), 1u);
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(game::kFramesInMode)), -1);
  EXPECT_EQ(mem.read_u32(game::kRequestedState), 3u) << "entry 5 has first word 1: play";
  EXPECT_EQ(mem.read_u32(game::kRequestedMode), 1u);

  mem.write_u32(game::kMissionTotal, 0x5555);
  finish_at(5);  // first word 1: no totals
  EXPECT_EQ(mem.read_u32(game::kMissionTotal), 0x5555u);
  // The cost routine is not even called for an entry with first word 1.
  EXPECT_EQ(names(), std::vector<std::string>{});
  EXPECT_EQ(mem.read_u32(game::kRequestedState), 7u) << "entry 6 has first word 0: introduction";
}

TEST_F(Missions, FlaggedEntriesAreSkippedUnlessSkippingIsOff) {
  mem.write_u8(entry(6) + 0x64, 1);  // type 0: flag at +0x64
  mem.write_u8(entry(7) + 0xC, 1);   // type 1: flag at +0xc
  // Leaves the flag at +0xC as the only reason to skip entry 7.
  mem.write_u8(entry(7) + 0x64, 0);
  mem.write_u32(entry(8), 2);        // another type is read as type 0
  mem.write_u8(entry(8) + 0x64, 1);
  mem.write_u8(entry(9) + 0x64, 1);  // type 1 ignores +0x64
  // From 5 the search passes 6, 7 and 8 and stops at 9, whose flag at +0xC is clear.
  finish_at(5);
  EXPECT_EQ(mem.read_u32(game::kMissionIndex), 9u);
  EXPECT_EQ(mem.read_u32(game::kRequestedState), 3u);

  // The same flags are still set, but now the index moves on by just one.
  mem.write_u8(game::kMissionSkipOff, 1);
  finish_at(5);
  EXPECT_EQ(mem.read_u32(game::kMissionIndex), 6u);
  EXPECT_EQ(mem.read_u32(game::kRequestedState), 7u);
}

TEST_F(Missions, TheLastEntryCompletesTheSeries) {
  finish_at(33);
  EXPECT_EQ(mem.read_u32(game::kMissionIndex), 34u);
  // Stops the test here if the log is not exactly one call, since the next lines index into it.
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].name, "fadeOutEffects");
  EXPECT_EQ(seen()[0].a[0], 10u);
  EXPECT_EQ(mem.read_u32(game::kRequestedMode), 0u);
  EXPECT_EQ(mem.read_u32(game::kRequestedState), 8u);
  // Still the value from the set-up; moving on to a further entry would have written 1.
  EXPECT_EQ(mem.read_u32(game::kSetupKind), 4u);

  // Skipping stops at the end of the table: no entry beyond the 34 is read.
  for (int i = 31; i < 34; ++i) {
    // Both flags are set so that each entry is skipped whichever type it has.
    mem.write_u8(entry(i) + 0x64, 1);
    mem.write_u8(entry(i) + 0xC, 1);
  }
  mem.write_u32(game::kMissionTable + 4 * 34, 0xFFFFFFF0);  // would point outside console memory
  finish_at(30);
  EXPECT_EQ(mem.read_u32(game::kMissionIndex), 34u);
  EXPECT_EQ(mem.read_u32(game::kRequestedState), 8u);
}

}  // namespace rules_test
}  // namespace
