// setupGameMode and its routines: missions, free matches and cut-scenes against recording fakes.
#include <algorithm>
#include <set>

#include "tests/game/boot/fixture.h"

namespace boottest {
namespace {
namespace setup_test {

using namespace game;
namespace st = game::state;
namespace su = game::setup;

// Mission entry as the tests fill it: the scripted flag at 0, the level word at 4, the game mode
// at 8, a player count at 0xC, five team bytes from 0xD, the limit at 0x50 and the sound resource
// at 0x6C.
constexpr uint32_t kEntry = 0x80300000;
// State word of the random numbers; writing the same value again repeats the same draws.
constexpr uint32_t kRandomState = 0x80114C80;

// Runs the real set-up routines with their callees faked, either through setupGameMode or by
// calling one routine directly. Tests fill the match choices or the mission entry, run the
// routine, and compare the recorded order and the state words.
class SetupTest : public BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    fake_all();
    // A 64-bit result comes back in two registers, v0 the high half and v1 the low one, so the
    // clock words are expected to read 0x0000001200003456.
    fake(callee::kOsGetTime, "osGetTime", [](uint8_t*, quorl_context* ctx) {
      ctx->gpr[quorl::r_v0] = 0x12;
      ctx->gpr[quorl::r_v1] = 0x3456;
    });
    // setupLevelScene runs between the two clock restarts: it notes the time scale of the first.
    fake(callee::kSetupLevelScene, "setupLevelScene",
         [this](uint8_t*, quorl_context*) { scale_during_setup = mem.read_f32(0x80219488); });
    answers()["selectionTableWord"] = kEntry;
    // The two scales differ, so a test can tell which of the clock restarts was the last to write.
    mem.write_f32(kSetupClockScale1, 0.25f);
    mem.write_f32(kSetupClockScale2, 1.5f);
    mem.write_u32(kRandomState, 0x1234567);
  }
  // The recorded names without the range test, whose calls are not part of the order being
  // checked.
  std::vector<std::string> recorded() {
    auto n = names();
    n.erase(std::remove(n.begin(), n.end(), "gameModeRangeTest"), n.end());
    return n;
  }
  // Reads n single bytes, for the slot and team tables.
  std::vector<uint8_t> bytes(uint32_t a, int n) {
    std::vector<uint8_t> out;
    for (int i = 0; i < n; ++i) out.push_back(mem.read_u8(a + i));
    return out;
  }
  // Fills the seat tables from seat 0 on. A shorter list leaves the remaining seats as they were,
  // and an empty one leaves its whole table alone. The third list defaults to 10 to 13, so a value
  // names the seat it came from.
  void seats(std::initializer_list<uint32_t> types, std::initializer_list<uint32_t> teams,
             std::initializer_list<uint32_t> setups = {10, 11, 12, 13}) {
    uint32_t s = 0;
    for (uint32_t t : types) mem.write_u32(su::kSeatType + 4 * s++, t);
    s = 0;
    for (uint32_t t : teams) mem.write_u32(su::kSeatTeam + 4 * s++, t);
    s = 0;
    for (uint32_t t : setups) mem.write_u32(su::kSeatVehicle + 4 * s++, t);
  }
  // Starts at 0, which is neither of the two scales, so a set-up that does not reach
  // setupLevelScene shows.
  float scale_during_setup = 0.0f;
};

// A free match through setupGameMode: the clock is restarted before and after the loading work,
// and the draw distance follows from the number of views.
TEST_F(SetupTest, FreeMatchCallOrderClockAndDrawDistance) {
  mem.write_u32(su::kMatchKind, 2);
  mem.write_u8(su::kPlayerCount, 1);
  mem.write_u32(su::kSelection, 14);
  seats({1, 0, 0, 0}, {1, 0, 0, 0});
  // A count left over from before must be back at 0 after the set-up.
  mem.write_u32(0x8021945C, 77);  // frameCounter
  run(kSetupGameMode);
  const std::vector<std::string> expected = {
      "yield_until_ready_hook", "applyModeOptions", "osGetTime", "loadRomResource",
      "initProcessHandlers", "setupTeamsForMode", "setupLevelScene", "resetFrontEndForMode",
      "setupPlayersFromModeTable", "requestControllerPoll", "clearSceneLights",
      "applyLevelLighting", "spawnModeObject29", "osGetTime"};
  EXPECT_EQ(recorded(), expected);
  // The scene was set up under the first scale, and the second one is in force at the end.
  EXPECT_EQ(scale_during_setup, 0.25f);
  EXPECT_EQ(mem.read_f32(0x80219488), 1.5f);
  for (uint32_t a : {0x80219250u, 0x80219478u, 0x80219480u}) EXPECT_EQ(mem.read_u64(a), 0x0000001200003456ull);
  EXPECT_EQ(mem.read_u32(0x8021945C), 0u);
  EXPECT_EQ(mem.read_u32(0x8021948C), 20u);
  EXPECT_EQ(mem.read_u32(st::kLevelId), 14u);
  EXPECT_EQ(mem.read_u32(st::kDrawDistance), 3400u);

  struct Case {
    uint32_t kind, humans, distance;
  };
  // One view gives 3400, two give 2866, and three or four give 1800. Kind 10 keeps 3400 although
  // three humans are chosen, because a cut-scene has a single view.
  for (const Case& c : {Case{10, 3, 3400}, Case{2, 2, 2866}, Case{2, 3, 1800}, Case{7, 4, 1800}, Case{1, 1, 3400}}) {
    mem.write_u32(su::kMatchKind, c.kind);
    mem.write_u8(su::kPlayerCount, static_cast<uint8_t>(c.humans));
    run(kSetupGameMode);
    EXPECT_EQ(mem.read_u32(st::kDrawDistance), c.distance) << c.kind << " " << c.humans;
  }
}

// The first word of the entry is 1, so the scripts are started before the wait and the rest of the
// set-up. The entry is looked up once for this and again by the mission routine.
TEST_F(SetupTest, MissionWithAScriptedEntryStartsItsScriptsFirst) {
  mem.write_u32(su::kMatchKind, 1);
  mem.write_u8(su::kPlayerCount, 1);
  mem.write_u32(kEntry, 1);
  // The level word and the mode serve twice: as the arguments that start the scripts, and later as
  // the level and game mode of the match.
  mem.write_u32(kEntry + 4, 0xB0001000);
  mem.write_u32(kEntry + 8, 7);
  mem.write_u8(kEntry + 0xC, 2);
  mem.write_u32(kEntry + 0x50, 3000);
  mem.write_u32(kEntry + 0x6C, 31);
  // Team bytes 10 to 14 are stored by slot, so a team names the slot its player was given.
  for (uint32_t s = 0; s < 5; ++s) mem.write_u8(kEntry + 0xD + s, static_cast<uint8_t>(10 + s));
  mem.write_u8(st::kCutsceneAction, 5);
  // One word starts below and one above the value 3 that both must hold afterwards.
  mem.write_u32(0x802195C8, 0);
  mem.write_u32(0x802195CC, 7);
  run(kSetupGameMode);
  const std::vector<std::string> expected = {
      "selectionTableWord", "func_800D520C", "yield_until_ready_hook", "applyModeOptions", "osGetTime",
      "selectionTableWord", "loadRomResource", "initProcessHandlers",
      "setupTeamsForMode", "setupLevelScene", "resetFrontEndForMode", "setupPlayersForMode",
      "countCountedObjects", "relinkUnitGenerators", "requestControllerPoll",
      "clearSceneLights", "applyLevelLighting", "spawnModeObject29", "osGetTime"};
  EXPECT_EQ(recorded(), expected);
  EXPECT_EQ(calls_of("func_800D520C")[0].a[0], 0xB0001000u);
  EXPECT_EQ(calls_of("func_800D520C")[0].a[1], 7u);
  EXPECT_EQ(mem.read_u32(0x802195C8), 3u);
  EXPECT_EQ(mem.read_u32(0x802195CC), 3u);
  EXPECT_EQ(mem.read_u8(st::kCutsceneAction), 0u);
  EXPECT_EQ(calls_of("loadRomResource")[0].a[0], 31u);
  EXPECT_EQ(calls_of("loadRomResource")[0].a[1], 10u);
  EXPECT_EQ(mem.read_u32(st::kMissionEntry), kEntry);
  EXPECT_EQ(mem.read_u32(st::kGameMode), 7u);
  EXPECT_EQ(mem.read_u32(st::kModeLimit), 3000u);
  EXPECT_EQ(mem.read_u32(st::kLevelId), 0xB0001000u);
  // The entry's count of 2 comes on top of the one human.
  EXPECT_EQ(mem.read_u8(st::kPlayers), 3u);
  EXPECT_EQ(mem.read_u8(st::kHumans), 1u);
  EXPECT_EQ(mem.read_u8(st::kViews), 1u);
  EXPECT_EQ(mem.read_u8(st::kAlwaysFour), 4u);
  // One human: player -> slot (0, 2, 3, 4, 1), teams from the entry by slot.
  EXPECT_EQ(bytes(st::kPlayerToSlot, 5), (std::vector<uint8_t>{0, 2, 3, 4, 1}));
  // The inverse of the table above: slot 1 belongs to player 4, so position 1 holds 4.
  EXPECT_EQ(bytes(st::kSlotToPlayer, 5), (std::vector<uint8_t>{0, 4, 1, 2, 3}));
  // Each player takes the team of his slot: player 1 stands in slot 2 and gets 12, player 4 stands
  // in slot 1 and gets 11.
  EXPECT_EQ(bytes(st::kTeams, 5), (std::vector<uint8_t>{10, 12, 13, 14, 11}));
}

// Calls the mission routine directly, first for the restart count, then for the work that depends
// on the game mode.
TEST_F(SetupTest, MissionRestartsSlotsAndModeWork) {
  mem.write_u32(su::kMatchKind, 1);
  struct Restart {
    uint8_t flag, before, after;
  };
  // A set flag adds one restart, up to 100, where the count stays. A clear flag means a fresh
  // start and puts the count back to 0. The flag is used up either way.
  for (const Restart& r : {Restart{1, 5, 6}, Restart{1, 99, 100}, Restart{1, 100, 100}, Restart{0, 7, 0}}) {
    mem.write_u8(st::kRestartFlag, r.flag);
    mem.write_u8(st::kRestartCount, r.before);
    run(kSetupMissionMode);
    EXPECT_EQ(mem.read_u8(st::kRestartCount), r.after) << int(r.flag) << " " << int(r.before);
    EXPECT_EQ(mem.read_u8(st::kRestartFlag), 0u);
  }
  mem.write_u8(su::kPlayerCount, 2);
  // Even numbers, so that a team (0, 2, 4 and so on) cannot be mistaken for its slot number.
  for (uint32_t s = 0; s < 5; ++s) mem.write_u8(kEntry + 0xD + s, static_cast<uint8_t>(s * 2));
  struct Mode {
    uint32_t mode;
    std::vector<std::string> work;
  };
  // Mode 11 tallies by player before it counts; 7, 13 and 14 just count; 12 and 3 do neither.
  const Mode modes[] = {{11, {"tallyCountedObjectsByPlayer", "countCountedObjects"}},
                        {7, {"countCountedObjects"}},
                        {13, {"countCountedObjects"}},
                        {14, {"countCountedObjects"}},
                        {12, {}},
                        {3, {}}};
  for (const Mode& m : modes) {
    seen().clear();
    mem.write_u32(kEntry + 8, m.mode);
    mem.write_u32(kEntry + 0x50, 900);
    // A marker value: mode 12 must clear the word and the other modes must leave it.
    mem.write_u32(st::kMode12Word, 0xAA);
    run(kSetupMissionMode);
    auto n = names();
    auto a = std::find(n.begin(), n.end(), "setupPlayersForMode");
    auto b = std::find(n.begin(), n.end(), "relinkUnitGenerators");
    // The mode's own work sits between placing the players and relinking the generators.
    EXPECT_EQ(std::vector<std::string>(a + 1, b), m.work) << m.mode;
    // Mode 12 takes no limit from the entry. The runs before it left 900 in the word, so the 0 has
    // to be written.
    EXPECT_EQ(mem.read_u32(st::kModeLimit), m.mode == 12 ? 0u : 900u);
    EXPECT_EQ(mem.read_u32(st::kMode12Word), m.mode == 12 ? 0u : 0xAAu);
  }
  // With two humans the slots equal the player numbers, unlike the order used for one human.
  EXPECT_EQ(bytes(st::kPlayerToSlot, 5), (std::vector<uint8_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(bytes(st::kTeams, 5), (std::vector<uint8_t>{0, 2, 4, 6, 8}));
}

// Kind 10 fades the music where the other kinds load a sound resource, leaves out
// resetFrontEndForMode, and starts its scripts last.
TEST_F(SetupTest, CutsceneSetUp) {
  mem.write_u32(su::kMatchKind, 10);
  // Two players are chosen on purpose: a cut-scene still has one human and one view, with four
  // players in teams 0 to 3.
  mem.write_u8(su::kPlayerCount, 2);
  mem.write_u32(su::kSelection, 21);
  // An old pointer that must be gone after the set-up.
  mem.write_u32(st::kBehaviourController, 0x80400000);
  run(kSetupGameMode);
  const std::vector<std::string> expected = {
      "yield_until_ready_hook", "applyModeOptions", "osGetTime", "fadeOutMusic",
      "initProcessHandlers", "setupTeamsForMode", "setupLevelScene", "setupPlayersFromModeTable",
      "func_800D4DE0", "requestControllerPoll", "clearSceneLights", "applyLevelLighting", "spawnModeObject29",
      "osGetTime"};
  EXPECT_EQ(recorded(), expected);
  EXPECT_EQ(calls_of("fadeOutMusic")[0].a[0], 0u);
  EXPECT_EQ(mem.read_u32(st::kBehaviourController), 0u);
  EXPECT_EQ(mem.read_u8(st::kPlayers), 4u);
  EXPECT_EQ(mem.read_u8(st::kHumans), 1u);
  EXPECT_EQ(mem.read_u8(st::kViews), 1u);
  EXPECT_EQ(bytes(st::kTeams, 4), (std::vector<uint8_t>{0, 1, 2, 3}));
  EXPECT_EQ(mem.read_u32(st::kGameMode), 0u);
  EXPECT_EQ(mem.read_u32(st::kModeLimit), 1200u);
  EXPECT_EQ(mem.read_u32(st::kLevelId), 21u);
  EXPECT_EQ(mem.read_u32(st::kDrawDistance), 3400u);
  // The routine of its own does the same steps.
  seen().clear();
  run(kSetupCutsceneMode);
  EXPECT_EQ(recorded(), (std::vector<std::string>{"fadeOutMusic", "initProcessHandlers", "setupTeamsForMode",
                                                  "setupLevelScene", "setupPlayersFromModeTable", "func_800D4DE0"}));
}

// Seats of type 1 or 2 take part and are packed into players in seat order; types 0, 3 and 4 are
// passed over. The number of humans comes from the player count and not from the seat types.
TEST_F(SetupTest, FreeMatchPlayersTeamsAndSetUpRecords) {
  struct Case {
    const char* label;
    uint32_t kind, humans;
    std::vector<uint32_t> types, teams;
    std::vector<uint8_t> want_teams;
    std::vector<uint32_t> want_setups;
  };
  // Kind 6 ignores the team choices and set-ups: one human still gives two players, in teams 2 and
  // 1. In the other kinds choice 3 gives team 2, 5 gives 0, 6 gives 1, and 0 and 7 give 0. With
  // seats 1 and 3 taking part, players 0 and 1 get set-ups 11 and 13.
  const Case cases[] = {
      {"kind 6, one human", 6, 1, {1, 0, 0, 0}, {3, 3, 3, 3}, {2, 1, 0, 0}, {0, 0}},
      {"kind 6, three humans", 6, 3, {1, 1, 1, 0}, {3, 3, 3, 3}, {2, 1, 3, 0}, {0, 0, 0}},
      {"choices 5, 6, 0", 2, 2, {1, 2, 1, 0}, {5, 6, 0, 1}, {0, 1, 0, 0}, {10, 11, 12}},
      {"skipped seats", 3, 1, {0, 2, 3, 1}, {2, 3, 4, 7}, {2, 0, 0, 0}, {11, 13}},
      {"no seats", 8, 0, {0, 3, 0, 4}, {2, 2, 2, 2}, {0, 0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    mem.write_u32(su::kMatchKind, c.kind);
    mem.write_u8(su::kPlayerCount, static_cast<uint8_t>(c.humans));
    for (uint32_t s = 0; s < 4; ++s) {
      mem.write_u32(su::kSeatType + 4 * s, c.types[s]);
      mem.write_u32(su::kSeatTeam + 4 * s, c.teams[s]);
      mem.write_u32(su::kSeatVehicle + 4 * s, 10 + s);
      // A marker value, so a set-up that is not written fails; this matters most for kind 6, which
      // expects zeros.
      mem.write_u32(st::kPlayerSetups + 4 * s, 0xEE);
    }
    // A restart count and flag left by a mission must not carry over into a free match, not even
    // with the flag set.
    mem.write_u8(st::kRestartCount, 9);
    mem.write_u8(st::kRestartFlag, 1);
    run(kFreeMatchSetup);
    EXPECT_EQ(mem.read_u8(st::kPlayers), c.want_setups.size()) << c.label;
    EXPECT_EQ(mem.read_u8(st::kHumans), c.humans) << c.label;
    EXPECT_EQ(mem.read_u8(st::kViews), c.humans) << c.label;
    EXPECT_EQ(bytes(st::kTeams, 4), c.want_teams) << c.label;
    for (size_t p = 0; p < c.want_setups.size(); ++p) {
      EXPECT_EQ(mem.read_u32(st::kPlayerSetups + 4 * p), c.want_setups[p]) << c.label << " player " << p;
    }
    EXPECT_EQ(mem.read_u8(st::kRestartCount), 0u);
    EXPECT_EQ(mem.read_u8(st::kRestartFlag), 0u);
    EXPECT_EQ(mem.read_u8(st::kAlwaysFour), 4u);
  }
}

// The match kind decides the game mode, the limit and the extra work after the players are placed;
// what comes before is the same for these kinds.
TEST_F(SetupTest, FreeMatchGameModeLimitAndModeWorkByKind) {
  struct Case {
    uint32_t kind, mode, limit;
    std::vector<std::string> work;  // after setupPlayersFromModeTable
  };
  const Case cases[] = {
      {2, 0, 10, {}},
      {3, 1, 0, {"tallyCountedObjectsByPlayer", "countCountedObjects"}},
      {4, 2, 10, {"placeCountedObjects"}},
      {5, 3, 1200, {"countCountedObjects"}},
      {6, 6, 10, {}},
      {7, 5, 5400, {}},
      {8, 4, 0x555, {}},
      {9, 0x66, 0x555, {}},  // unchanged
  };
  for (const Case& c : cases) {
    seen().clear();
    mem.write_u32(su::kMatchKind, c.kind);
    // Markers that show which words a kind writes: 8 sets the mode but keeps the limit, and 9
    // keeps both.
    mem.write_u32(st::kGameMode, 0x66);
    mem.write_u32(st::kModeLimit, 0x555);
    mem.write_u8(su::kPlayerCount, 1);
    seats({1, 1, 0, 0}, {1, 2, 0, 0});
    run(kFreeMatchSetup);
    EXPECT_EQ(mem.read_u32(st::kGameMode), c.mode) << c.kind;
    EXPECT_EQ(mem.read_u32(st::kModeLimit), c.limit) << c.kind;
    auto n = recorded();
    auto a = std::find(n.begin(), n.end(), "setupPlayersFromModeTable");
    ASSERT_NE(a, n.end());
    EXPECT_EQ(std::vector<std::string>(a + 1, n.end()), c.work) << c.kind;
    EXPECT_EQ(std::vector<std::string>(n.begin(), a),
              (std::vector<std::string>{"loadRomResource", "initProcessHandlers", "setupTeamsForMode",
                                        "setupLevelScene", "resetFrontEndForMode"}));
  }
}

// Sixty seeds per case check that the two tables remain inverse permutations. In mode 4, slot 0
// must also go to a player of team 0: with teams 1, 0, 1 that can be no one but player 1.
TEST_F(SetupTest, ShuffledStartSlotsArePermutationsAndModeFourPutsATeamZeroPlayerFirst) {
  struct Case {
    uint32_t mode;
    std::vector<uint8_t> teams;
  };
  const Case cases[] = {{2, {0, 1, 2, 3}}, {4, {1, 0, 1}}, {4, {1, 1, 0, 1}}, {4, {0, 1}}, {4, {3, 3, 3, 0}}};
  for (const Case& c : cases) {
    std::set<uint8_t> firsts;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
      mem.write_u32(kRandomState, seed * 7919u);
      mem.write_u32(st::kGameMode, c.mode);
      mem.write_u8(st::kPlayers, static_cast<uint8_t>(c.teams.size()));
      // Places beyond the player count get team 9, so they cannot pass for team 0.
      for (size_t p = 0; p < 5; ++p) mem.write_u8(st::kTeams + p, p < c.teams.size() ? c.teams[p] : 9);
      run(kShuffleStartSlots);
      const auto p2s = bytes(st::kPlayerToSlot, 5), s2p = bytes(st::kSlotToPlayer, 5);
      EXPECT_EQ(std::set<uint8_t>(p2s.begin(), p2s.begin() + 4), (std::set<uint8_t>{0, 1, 2, 3}));
      // The fifth player takes no part in the shuffle and stays in slot 4.
      EXPECT_EQ(p2s[4], 4u);
      EXPECT_EQ(s2p[4], 4u);
      // Going from player to slot and back must return the same player.
      for (uint8_t p = 0; p < 4; ++p) EXPECT_EQ(s2p[p2s[p]], p);
      if (c.mode == 4) {
        // Slot 0 must hold a real player, which also keeps the index into the team list in range.
        ASSERT_LT(s2p[0], c.teams.size());
        EXPECT_EQ(c.teams[s2p[0]], 0u);
      }
      firsts.insert(s2p[0]);
    }
    // Mode 4 is left out because its rule can allow a single player in slot 0, as with teams 1, 0,
    // 1.
    if (c.mode != 4) EXPECT_GT(firsts.size(), 2u);  // the draws do move players about
  }
}

// When no player can satisfy the mode 4 rule, the routine must not go on shuffling for ever: it
// keeps the first shuffle and writes a message.
TEST_F(SetupTest, ModeFourWithoutATeamZeroPlayerShufflesOnceAndSaysSo) {
  mem.write_u32(st::kGameMode, 4);
  mem.write_u8(st::kPlayers, 2);
  mem.write_u8(st::kTeams, 1);
  mem.write_u8(st::kTeams + 1, 2);
  mem.write_u8(st::kTeams + 2, 0);  // beyond the player count: does not count
  // Kept so that the later runs can start from the same draws.
  const uint32_t before = mem.read_u32(kRandomState);
  testing::internal::CaptureStderr();
  run(kShuffleStartSlots);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("no player of team 0"), std::string::npos) << err;
  // One shuffle: four draws, as in any other mode.
  mem.write_u32(kRandomState, before);
  mem.write_u32(st::kGameMode, 2);
  // The comma runs the shuffle first and then reads the table it left.
  const auto once = (run(kShuffleStartSlots), bytes(st::kPlayerToSlot, 5));
  mem.write_u32(kRandomState, before);
  mem.write_u32(st::kGameMode, 4);
  // The message is expected here again, and capturing it keeps it out of the test output.
  testing::internal::CaptureStderr();
  run(kShuffleStartSlots);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(bytes(st::kPlayerToSlot, 5), once);
}

// The argument is the number of humans. For 1, players 1 to 3 move to slots 2 to 4 and player 4
// takes slot 1; for 2, players and slots match.
TEST_F(SetupTest, FixedStartSlots) {
  run(kSetFixedStartSlots, {1});
  EXPECT_EQ(bytes(st::kPlayerToSlot, 5), (std::vector<uint8_t>{0, 2, 3, 4, 1}));
  EXPECT_EQ(bytes(st::kSlotToPlayer, 5), (std::vector<uint8_t>{0, 4, 1, 2, 3}));
  run(kSetFixedStartSlots, {2});
  EXPECT_EQ(bytes(st::kPlayerToSlot, 5), (std::vector<uint8_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(bytes(st::kSlotToPlayer, 5), (std::vector<uint8_t>{0, 1, 2, 3, 4}));
}

// The draw is cut to a whole number and 6 is added, giving 6 to 25; a result of 9, 22 or 24 moves
// up by one.
TEST_F(SetupTest, RandomSoundResourceNeverLoadsNineTwentyTwoOrTwentyFour) {
  mem.write_f32(kSoundRandomScale, 20.0f);
  float next = 0.0f;
  float scale_seen = 0.0f;
  // Replaces the draw with a chosen value. The scale arrives in f12, the first float argument, and
  // the result goes back in f0.
  fake(callee::kRandFloat, "randFloat", [&](uint8_t*, quorl_context* ctx) {
    scale_seen = quorl::fpr_f32(ctx, 12);
    quorl::set_fpr_f32(ctx, 0, next);
  });
  for (int n = 0; n < 20; ++n) {
    seen().clear();
    // The fraction shows that the number is cut and not rounded: 3.75 gives 3, then 9, and so
    // loads 10.
    next = static_cast<float>(n) + 0.75f;
    run(kLoadRandomSoundResource);
    const uint32_t want = n + 6 == 9 ? 10 : n + 6 == 22 ? 23 : n + 6 == 24 ? 25 : static_cast<uint32_t>(n + 6);
    ASSERT_EQ(count("loadRomResource"), 1u);
    EXPECT_EQ(calls_of("loadRomResource")[0].a[0], want) << n;
    EXPECT_EQ(calls_of("loadRomResource")[0].a[1], 10u);
    EXPECT_EQ(scale_seen, 20.0f);
  }
}

// The argument counts the seats that take part, from 0, and the answer is that seat's level less
// 1. Seats 1 and 3 take part, so 0 finds level 3 and gives 2, and 1 finds level 2 and gives 1.
// Past the last such seat the answer is 0.
TEST_F(SetupTest, ActiveSeatOptionCountsOnlyTakingPartSeats) {
  seats({0, 1, 3, 2}, {});
  for (uint32_t s = 0; s < 4; ++s) mem.write_u32(su::kActiveSeatLevel + 4 * s, s == 1 ? 3 : s == 3 ? 2 : 1);
  struct Case {
    uint32_t n, want;
  };
  for (const Case& c : {Case{0, 2}, Case{1, 1}, Case{2, 0}, Case{7, 0}}) {
    EXPECT_EQ(run(kActiveSeatOption, {c.n}), c.want) << c.n;
  }
  // Level 4 is beyond the accepted levels and gives 0, not 3.
  mem.write_u32(su::kActiveSeatLevel + 4, 4);
  EXPECT_EQ(run(kActiveSeatOption, {0}), 0u);
}

// The factor grows with the restarts while the option word is 1; for 0 and 2 it is the first
// value, even after 5 or 6 restarts.
TEST_F(SetupTest, MissionFactorByRestartCount) {
  const uint32_t sources[] = {0x8007255C, 0x80072578, 0x8007257C, 0x80072580, 0x80072584, 0x80072588};
  // Six different values, 1.0 to 6.0, so the result tells which address was read.
  for (uint32_t i = 0; i < 6; ++i) mem.write_f32(sources[i], 1.0f + static_cast<float>(i));
  struct Case {
    uint32_t word;
    uint8_t restarts;
    float want;
  };
  // Restart counts 0 and 1 share the first value, 2 to 5 take the next ones in turn, and from 6 on
  // the last value holds, up to the cap of 100.
  const Case cases[] = {{0, 5, 1.0f}, {1, 0, 1.0f}, {1, 1, 1.0f}, {1, 2, 2.0f}, {1, 3, 3.0f},
                        {1, 4, 4.0f}, {1, 5, 5.0f}, {1, 6, 6.0f}, {1, 100, 6.0f}, {2, 6, 1.0f}};
  for (const Case& c : cases) {
    mem.write_u32(su::kActiveOptionLevel, c.word);
    mem.write_u8(st::kRestartCount, c.restarts);
    EXPECT_EQ(call(kMissionFactor).f0(), c.want) << c.word << " " << int(c.restarts);
  }
}

}  // namespace setup_test
}  // namespace
}  // namespace boottest
