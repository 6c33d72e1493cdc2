// The players and teams of a mode with a fixture level (start spots), synthetic player definitions,
// factor rows and a mode definition: the team colours, the two player set-ups with their flags,
// carried values and factor rows, the start row's fields, start units, generators, limits, camera
// and the early return without a home target, and the count of the computer players' generators;
// then a free match, a mission and a cut-scene through the real game-mode set-up and level set-up
// over a synthetic cartridge.
#include <map>

#include "game/boot/boot.h"
#include "game/hooks.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/units/camera.h"
#include "game/weapons/unit_chooser.h"
#include "tests/game/scene/level_cartridge.h"
#include "tests/game/units/player_world.h"

namespace unittest {
namespace {
namespace player_setup_test {

namespace ps = game::units::player_setup;
namespace row = game::units::player_start_row;
namespace md = game::units::mode_definition;
namespace sk = game::units::start_kind;

// Holds three bytes per player, so player i's colour sits at kColourTable + 3 * i, and five
// players fill bytes 0 to 14.
constexpr uint32_t kColourTable = game::units::player_colours::kTable;
// A word in game memory. Writing 15 here in mode 9 changes the humans' start kind from 3 to 7.
constexpr uint32_t kLevelId = 0x8021949C;

// Runs the real player set-up with its neighbours (viewport, camera, behaviour, generators)
// replaced by recorders. Their work shows up as call counts and arguments, while the player and
// team records are read back from memory.
class PlayerSetup : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    view = &fake(units::kInitPlayerView);
    attach = &fake(units::kAttachCamera);
    refresh = &fake(units::kRefreshPlayerCamera);
    behaviour = &fake(units::kInitPlayerBehaviour);
    option = &fake(game::frontend::kPlayerSetupOption);
    generator = &fake(game::weapons::kSpawnUnitGenerator);
    fake(game::collision::kLinkBodyToSegment).returns(0);
    // The constant 2 makes the direction of scaling visible. A human's factor is multiplied by it
    // and a computer's is divided by it, so 200 becomes 400 and 16 becomes 8.
    factor = &fake(game::kMissionFactor, "func_8009D1CC").returns_float(2.0f);
    // The answer 2 picks the third row of the mode table's factors for a human, which the mode
    // table test fills with 20 to 25.
    seat_option = &fake(game::kActiveSeatOption, "activeSeatOption").returns(2);
    // Copies the unit parameter block while the call is running, through the pointer in the fourth
    // argument register. A call with a null block is skipped, so it leaves no entry in made.
    hook().does([this](uint8_t*, quorl_context* ctx) {
      const uint32_t p = quorl::arg_u32(ctx, quorl::r_a3);
      if (p == 0) return;
      made.push_back({mem.read_f32(p + us::kPosition), mem.read_f32(p + us::kPosition + 4),
                      mem.read_f32(p + us::kPosition + 8), mem.read_u16(p + us::kHeading), mem.read_u8(p + us::kZone),
                      mem.read_u8(p + us::kOwner), mem.read_u32(p + us::kType), mem.read_u32(p + us::kGroup),
                      mem.read_u32(p + us::kBehaviour), mem.read_u32(p + us::kFlags), mem.read_u32(p + us::kGrants),
                      mem.read_u32(p + us::kGrants + 4)});
    });
    // Team t gets {10t+1, 10t+2, 10t+3}, so team 2 is {21, 22, 23}. No two bytes are alike and
    // none is zero, so a swapped team or channel, or a colour left unwritten, can't match by
    // chance.
    for (uint32_t t = 0; t < 4; ++t) bytes(ps::kTeamColours + 3 * t, {static_cast<uint8_t>(10 * t + 1), static_cast<uint8_t>(10 * t + 2), static_cast<uint8_t>(10 * t + 3)});
    // Spot group g, spot k at (1000 g + 100 k, 50 + k), heading 0x100 k, zone k % 2.
    for (uint32_t g = 0; g < 5; ++g) {
      for (uint32_t k = 0; k < 5; ++k) {
        spot(g, k, {.x = 1000.0f * g + 100.0f * k, .y = 50.0f + k, .heading = static_cast<uint16_t>(0x100 * k),
                    .zone = static_cast<uint8_t>(k % 2)});
      }
    }
    // Player i starts in slot i. Tests that depend on the mapping overwrite these bytes with
    // another order.
    for (uint32_t i = 0; i < 5; ++i) mem.write_u8(kPlayerToSlot + i, static_cast<uint8_t>(i));
    // The grants 3 and 4 and profile 9 differ from the 21, 22 and 12 that start_row() writes, so a
    // check can tell which source a player's value came from. The first unit type, 5, is the type
    // expected of a main unit.
    place_player_definition(0, {.unit_types = {5, 6, 7, 8, 9}, .colour = {200, 201, 202}, .grants = {3, 4}, .profile = 9});
    mem.write_u32(game::setup::kActiveOptionLevel, 1);
  }

  // One recorded unit creation. The fields stand in the order in which the hook in SetUp() pushes
  // them and made_at() returns them, so all three must change together.
  struct Made {
    float x, y, height;
    uint32_t heading, zone, owner, type, group, behaviour, flags, grant0, grant1;
    // Exact comparison of the floats is fine here because the coordinates are small whole numbers,
    // which a float holds exactly.
    bool operator==(const Made&) const = default;
  };

  // A start row in test memory: seat i, its team and spot group i, definition 0.
  uint32_t start_row(uint32_t i, uint8_t flags, uint32_t kind, uint8_t limit = 7) {
    // Each call takes a new block of scratch memory, so rows made earlier in a test stay as they
    // were.
    const uint32_t r = scratch(row::kBytes);
    mem.write_u8(r + row::kFlags, flags);
    mem.write_u8(r + row::kSeat, static_cast<uint8_t>(i));
    mem.write_u32(r + row::kTeam, tr::kTable + tr::kBytes * i);
    // Score and total come from separate ranges, so player 1 must end with 1001 and 2001, and an
    // exchange of the two fields would show.
    mem.write_u32(r + row::kScore, 1000 + i);
    mem.write_u32(r + row::kTotal, 2000 + i);
    mem.write_u32(r + row::kDefinition, 0);
    for (uint32_t k = 0; k < 6; ++k) K(r + row::kFactors + 4 * k, 1.0f + k);
    mem.write_u32(r + row::kStartSpots, spots_of(i));
    mem.write_u8(r + row::kUnitLimit, limit);
    mem.write_u32(r + row::kStartKind, kind);
    mem.write_u32(r + row::kProfile, 12);
    mem.write_u32(r + row::kGrants, 21);
    mem.write_u32(r + row::kGrants + 4, 22);
    return r;
  }
  // The player record and the row are passed separately. Callers give both the same index i,
  // because the row's seat, team and spot group are derived from it.
  void set_up(uint32_t i, uint32_t r) { run(units::kSetUpPlayer, {game::units::player_address(i), r}); }
  // The three counts are independent limits on the player index: with counts(1, 2, 3), player 0 is
  // human with a view, player 1 has a view without being human, and player 2 has neither.
  void counts(uint8_t humans, uint8_t views, uint8_t players) {
    mem.write_u8(kHumans, humans);
    mem.write_u8(kViews, views);
    mem.write_u8(kPlayers, players);
  }
  std::array<uint8_t, 3> colour_of(uint32_t a) const { return {mem.read_u8(a), mem.read_u8(a + 1), mem.read_u8(a + 2)}; }
  // Writes whole words, so a length that is not a multiple of 4 is rounded up: 5 bytes would write
  // 8. The pattern is non-zero, so a field that must be cleared or set can't pass by being left
  // alone.
  void fill(uint32_t a, uint32_t bytes_to_fill) {
    for (uint32_t i = 0; i < bytes_to_fill; i += 4) mem.write_u32(a + i, 0xA5A5A5A5);
  }
  // Goes byte by byte, so neither the address nor the length has to be a multiple of 4. A length
  // of 0 gives true.
  bool zero(uint32_t a, uint32_t n) const {
    for (uint32_t i = 0; i < n; ++i) {
      if (mem.read_u8(a + i) != 0) return false;
    }
    return true;
  }
  // Builds the expected record from the spot formula in SetUp(): group 1, spot 1 gives x 1100, y
  // 51, heading 0x100 and zone 1. The grants 21 and 22 are those of start_row(), so this fits only
  // units made from such a row.
  Made made_at(uint32_t g, uint32_t k, uint32_t owner, uint32_t type, uint32_t group, uint32_t behaviour, uint32_t flags) {
    return {1000.0f * g + 100.0f * k, 50.0f + k, 0.0f, 0x100 * k, k % 2, owner, type, group, behaviour, flags, 21, 22};
  }

  Recorder *view, *attach, *refresh, *behaviour, *option, *generator, *factor, *seat_option;
  // Grows with each recorded creation, so a test that compares the whole list has to clear it
  // before the step it examines.
  std::vector<Made> made;
};

// Runs the same routine twice, first outside the battle modes, where a player's colour comes from
// the team, then in mode 9, where it comes from the player definition.
TEST_F(PlayerSetup, TeamColoursOutsideAndInsideTheBattleModes) {
  fill(tr::kTable, tr::kBytes * tr::kCount);
  fill(kColourTable, 16);
  counts(1, 1, 3);
  // Player 0 is in team 2, player 1 in team 0 and player 2 in team 3, so the colour table must
  // read 21.., 1.. and 31.. in that order.
  bytes(kTeams, {2, 0, 3});
  run(units::kSetupTeamsForMode);
  for (uint32_t t = 0; t < 4; ++t) {
    const uint32_t team = tr::kTable + tr::kBytes * t;
    for (uint32_t h : {tr::kKills, tr::kLosses, tr::kCounted}) EXPECT_EQ(mem.read_u16(team + h), 0u) << t;
    EXPECT_EQ(mem.read_u32(team + tr::kHoldTime), 0u) << t;
    EXPECT_EQ(mem.read_u32(team + tr::kResources), 0u) << t;
    EXPECT_EQ(mem.read_u8(team + tr::kNumber), t);
    EXPECT_EQ(colour_of(team + tr::kColour), colour_of(ps::kTeamColours + 3 * t)) << t;
  }
  EXPECT_EQ(mem.read_u32(tr::kTable + 4 * tr::kBytes), 0xA5A5A5A5u);  // team 4 is not set up
  EXPECT_EQ(colour_of(kColourTable), (std::array<uint8_t, 3>{21, 22, 23}));
  EXPECT_EQ(colour_of(kColourTable + 3), (std::array<uint8_t, 3>{1, 2, 3}));
  EXPECT_EQ(colour_of(kColourTable + 6), (std::array<uint8_t, 3>{31, 32, 33}));
  // Players 3 and 4 lie beyond the player count of 3, yet their six bytes are cleared and don't
  // keep the pattern.
  EXPECT_TRUE(zero(kColourTable + 9, 6));
  // Byte 15 is the first one after the five entries and must keep the pattern, which shows that
  // the clearing stops at the end of the table.
  EXPECT_EQ(mem.read_u8(kColourTable + 15), 0xA5u);

  // In the battle modes the colour is the player definition's of the player's spot.
  const uint32_t m = place_mode_definition();
  mem.write_u32(kGameMode, 9);
  // The lookup has two steps: player 0 has slot 2, slot 2 holds definition 6, and definition 6 has
  // colour {3, 3, 3}. Players 1 and 2 reach definitions 4 and 5 in the same way.
  bytes(kPlayerToSlot, {2, 0, 1});
  words(m + md::kDefinitions, {4, 5, 6});
  place_player_definition(4, {.colour = {1, 1, 1}});
  place_player_definition(5, {.colour = {2, 2, 2}});
  place_player_definition(6, {.colour = {3, 3, 3}});
  // Puts the pattern back over team 0, which the first run has set up. If this run wrote the team
  // record again, the last check would see it.
  fill(tr::kTable, tr::kBytes);
  run(units::kSetupTeamsForMode);
  EXPECT_EQ(colour_of(kColourTable), (std::array<uint8_t, 3>{3, 3, 3}));
  EXPECT_EQ(colour_of(kColourTable + 3), (std::array<uint8_t, 3>{1, 1, 1}));
  EXPECT_EQ(colour_of(kColourTable + 6), (std::array<uint8_t, 3>{2, 2, 2}));
  // The definition numbers found through the slots are also stored per player: slots {2, 0, 1}
  // into {4, 5, 6} give {6, 4, 5}.
  EXPECT_EQ((std::vector<uint32_t>{mem.read_u32(kPlayerSetups), mem.read_u32(kPlayerSetups + 4), mem.read_u32(kPlayerSetups + 8)}),
            (std::vector<uint32_t>{6, 4, 5}));
  EXPECT_EQ(mem.read_u32(tr::kTable), 0xA5A5A5A5u);  // the teams are left alone
}

// Both set-up routines must clear the five player records and then write just those below the
// count. Teams 0 to 3 get their numbers, and team 4 stays zero.
TEST_F(PlayerSetup, OnlyPlayersBelowTheCountAreWrittenAndTeam4IsClearedOnly) {
  for (const game::Service& s : {units::kSetupPlayersFromModeTable, units::kSetupPlayersForMode}) {
    SCOPED_TRACE(s.name);
    place_mode_definition();
    // With 0 players all five records must come out zero; with 2, records 2 to 4 must.
    for (uint8_t players : {0, 2}) {
      // The records are filled again in each round, so the zeros checked below come from this run
      // and not from the one before.
      fill(pr::kTable, pr::kBytes * pr::kCount);
      fill(tr::kTable, tr::kBytes * tr::kCount);
      counts(1, 1, players);
      bytes(kTeams, {0, 1});
      // The recorder keeps counting across rounds and across both routines, so the check compares
      // against the count taken just before the run.
      const size_t options = option->count();
      run(s);
      for (uint32_t i = players; i < 5; ++i) EXPECT_TRUE(zero(game::units::player_address(i), pr::kBytes)) << i;
      for (uint32_t i = 0; i < players; ++i) EXPECT_EQ(mem.read_u32(game::units::player_address(i) + pr::kHeaderKind), 67u);
      for (uint32_t t = 0; t < 4; ++t) EXPECT_EQ(mem.read_u8(tr::kTable + tr::kBytes * t + tr::kNumber), t);
      // Even the number byte of team 4 is 0 and not 4, since the whole record is only cleared.
      EXPECT_TRUE(zero(tr::kTable + 4 * tr::kBytes, tr::kBytes));
      EXPECT_EQ(option->count(), options + players);
    }
  }
}

TEST_F(PlayerSetup, FromTheModeTableFlagsFactorRowsAndStartKinds) {
  // Row r, column k holds 10r + k, so a factor names its own origin: 23 could only be row 2,
  // column 3.
  for (uint32_t r = 0; r < 4; ++r) {
    for (uint32_t k = 0; k < 6; ++k) K(ps::kTableFactorRows + 24 * r + 4 * k, 10.0f * r + k);
  }
  counts(1, 2, 3);
  bytes(kTeams, {0, 1, 1});
  words(kPlayerSetups, {0, 0, 0});
  // The rows handed to the real routine.
  std::vector<uint32_t> kinds;
  // Notes the start kind and then passes the call on with the same registers, so the players are
  // still built and their fields can be checked afterwards.
  fake(units::kSetUpPlayer).does([&](uint8_t* rdram, quorl_context* ctx) {
    kinds.push_back(mem.read_u32(quorl::arg_u32(ctx, quorl::r_a1) + row::kStartKind));
    units::func_800A77A8(rdram, ctx);
  });
  // One combination of game mode and match kind, with the start kinds expected for players 0, 1
  // and 2 in that order.
  struct Case {
    uint32_t mode, match_kind;
    std::array<uint32_t, 3> kinds;
  };
  // Player 0 is the human and the other two are computers, so mode 1 with match kind 3 gives {2,
  // 1, 1}. Match kind 10 gives 8 to everyone, and match kind 2 gives it to the computers alone.
  for (const Case& c : {Case{1, 3, {2, 1, 1}}, Case{3, 5, {2, 1, 1}}, Case{5, 7, {5, 6, 6}}, Case{2, 10, {8, 8, 8}},
                        Case{0, 2, {0, 8, 8}}}) {
    kinds.clear();
    // Removes the units of the previous case. The check after the loop expects exactly one group-0
    // unit for player 0, which leftovers would upset.
    run(units::kClearUnits);
    mem.write_u32(kGameMode, c.mode);
    mem.write_u32(kMatchKind, c.match_kind);
    const size_t asked = seat_option->count();
    run(units::kSetupPlayersFromModeTable);
    EXPECT_EQ(kinds, std::vector<uint32_t>(c.kinds.begin(), c.kinds.end())) << c.mode << " " << c.match_kind;
    EXPECT_EQ(seat_option->count(), asked + 6);  // asked once per factor of the human
  }
  // The last set-up (mode 0, match kind 2), field by field.
  const uint32_t p0 = game::units::player_address(0), p1 = game::units::player_address(1);
  const uint32_t p2 = game::units::player_address(2);
  EXPECT_EQ(mem.read_u8(p0 + pr::kFlags), pr::kHuman | pr::kHasView);
  EXPECT_EQ(mem.read_u8(p1 + pr::kFlags), pr::kHasView);  // a view without being human
  EXPECT_EQ(mem.read_u8(p2 + pr::kFlags), 0u);
  for (uint32_t k = 0; k < 6; ++k) {
    EXPECT_EQ(mem.read_f32(p0 + pr::kFactors + 4 * k), 20.0f + k);  // row 2
    EXPECT_EQ(mem.read_f32(p1 + pr::kFactors + 4 * k), 10.0f + k);  // the computer row
  }
  EXPECT_EQ(mem.read_u32(p0 + pr::kTeam), tr::kTable);
  EXPECT_EQ(mem.read_u32(p2 + pr::kTeam), tr::kTable + tr::kBytes);
  EXPECT_EQ(mem.read_u32(p2 + pr::kStartSpots), spots_of(2));
  // The grants and the profile come from definition 0, which the three players share because their
  // kPlayerSetups words are 0.
  EXPECT_EQ(mem.read_u32(p1 + pr::kGrants), 3u);
  EXPECT_EQ(mem.read_u32(p1 + pr::kGrants + 4), 4u);
  EXPECT_EQ(mem.read_u32(p1 + pr::kProfile), 9u);
  EXPECT_EQ(mem.read_u32(p0 + pr::kScore), 0u);
  // The human's start kind is 0, which makes a main unit and no generators, and this set-up hands
  // over a unit limit of 0.
  EXPECT_EQ(mem.read_u8(p0 + pr::kUnitLimit), 0u);
  EXPECT_EQ(mem.read_u8(p2 + pr::kUnitLimit), 1u);  // a computer's generators
  EXPECT_EQ(group_list(p0, 0).size(), 1u);
  // Players are set up in rising order, so the last recorded option call belongs to player 2.
  EXPECT_EQ(option->last().a[0], 2u);
}

// Uses two humans and one computer, with a separate slot for each, so values read by player, by
// slot and by option level can be told apart.
TEST_F(PlayerSetup, FromTheModeDefinitionCarriedValuesFactorsAndStartKinds) {
  const uint32_t m = place_mode_definition();
  // Index o stands for option level o + 1. Level 2 therefore reads the rows that start at 16 for
  // computers and at 200 for humans.
  for (uint32_t o = 0; o < 3; ++o) {
    for (uint32_t k = 0; k < 6; ++k) {
      K(ps::kComputerFactorRows + 24 * o + 4 * k, 8.0f * (o + 1) + k);
      K(ps::kHumanFactorRows + 24 * o + 4 * k, 100.0f * (o + 1) + k);
    }
  }
  counts(2, 1, 3);
  bytes(kTeams, {0, 0, 2});
  // Player 2 sits in slot 4, not slot 2. Its limit, profile and grants must therefore come from
  // entry 4 of the mode definition: 5, 6, and 7 with 8.
  bytes(kPlayerToSlot, {0, 1, 4});
  mem.write_u32(ps::kCarriedResources, 777);
  // The third value is a trap: player 2 is a computer, so its score must stay 0 although 13 is
  // waiting at its index.
  words(ps::kCarriedValues, {11, 12, 13});
  words(m + md::kDefinitions, {0, 0, 0, 0, 0});
  bytes(m + md::kSpotLimits, {1, 2, 3, 4, 5});
  // Profiles take one word per slot, so slot 4 is at byte 16; grants take two words per slot, so
  // slot 4 is at byte 32.
  mem.write_u32(m + md::kProfiles + 4 * 4, 6);
  mem.write_u32(m + md::kGrants + 8 * 4, 7);
  mem.write_u32(m + md::kGrants + 8 * 4 + 4, 8);
  // Setting this word gives the extra-weapon flag to the two humans and leaves the computer's
  // flags at 0.
  mem.write_u32(m + md::kWeapon17, 1);
  mem.write_u32(game::setup::kActiveOptionLevel, 2);
  mem.write_u32(kGameMode, 11);
  fill(tr::kTable, tr::kBytes * tr::kCount);
  run(units::kSetupPlayersForMode);
  // The carried resources go to team 0 alone; teams 1 to 3 end with 0 in place of the fill
  // pattern.
  EXPECT_EQ(mem.read_u32(tr::kTable + tr::kResources), 777u);
  for (uint32_t t = 1; t < 4; ++t) EXPECT_EQ(mem.read_u32(tr::kTable + tr::kBytes * t + tr::kResources), 0u);
  for (uint32_t t = 0; t < 4; ++t) EXPECT_EQ(colour_of(tr::kTable + tr::kBytes * t + tr::kColour), (std::array<uint8_t, 3>{0, 0, 0}));
  const uint32_t p0 = game::units::player_address(0), p1 = game::units::player_address(1);
  const uint32_t p2 = game::units::player_address(2);
  EXPECT_EQ(mem.read_u8(p0 + pr::kFlags), pr::kHuman | pr::kExtraWeapon | pr::kHasView);
  EXPECT_EQ(mem.read_u8(p1 + pr::kFlags), pr::kHuman | pr::kExtraWeapon);
  EXPECT_EQ(mem.read_u8(p2 + pr::kFlags), 0u);
  // A human's carried value goes into both the score and the total, so player 1 has 12 in each.
  EXPECT_EQ(mem.read_u32(p1 + pr::kScore), 12u);
  EXPECT_EQ(mem.read_u32(p1 + pr::kTotal), 12u);
  EXPECT_EQ(mem.read_u32(p2 + pr::kScore), 0u);
  EXPECT_EQ(factor->count(), 18u);  // once per float
  for (uint32_t k = 0; k < 6; ++k) {
    // Humans are multiplied by the mission factor and computers divided by it. For k = 1 that is
    // 201 * 2 = 402 and 17 / 2 = 8.5, both exact in a float.
    EXPECT_EQ(mem.read_f32(p0 + pr::kFactors + 4 * k), (200.0f + k) * 2.0f) << k;  // option 2's rows
    EXPECT_EQ(mem.read_f32(p2 + pr::kFactors + 4 * k), (16.0f + k) / 2.0f) << k;
  }
  // The human gets profile 1 and zero grants here, while the computer takes both from its slot's
  // entries in the mode definition.
  EXPECT_EQ(mem.read_u32(p0 + pr::kProfile), 1u);
  EXPECT_EQ(mem.read_u32(p0 + pr::kGrants), 0u);
  EXPECT_EQ(mem.read_u32(p2 + pr::kProfile), 6u);
  EXPECT_EQ(mem.read_u32(p2 + pr::kGrants), 7u);
  EXPECT_EQ(mem.read_u32(p2 + pr::kGrants + 4), 8u);
  EXPECT_EQ(mem.read_u8(p1 + pr::kUnitLimit), 2u);
  EXPECT_EQ(mem.read_u8(p2 + pr::kUnitLimit), 5u);
  // Mode 11: the humans start with a path unit and the kind-6 process, the computer with a path unit.
  EXPECT_EQ(group_list(p0, 3).size(), 1u);
  EXPECT_EQ(kind_of(home(p0)), 6u);
  EXPECT_EQ(group_list(p2, 3).size(), 1u);

  // Start kinds by mode and level, through the rows handed over.
  std::vector<uint32_t> kinds;
  // This version does not pass the call on. Nobody is built, so no units pile up from case to case
  // and just the rows are looked at.
  fake(units::kSetUpPlayer).does([&](uint8_t*, quorl_context* ctx) {
    kinds.push_back(mem.read_u32(quorl::arg_u32(ctx, quorl::r_a1) + row::kStartKind));
  });
  // The first two numbers in each list are the humans' kinds and the third is the computer's. In
  // mode 9, level 15 changes the humans from 3 to 7 while the computer keeps 8.
  for (const auto& [mode, level, want] : {std::tuple{11u, 0u, std::vector<uint32_t>{4, 4, 1}},
                                          std::tuple{9u, 0u, std::vector<uint32_t>{3, 3, 8}},
                                          std::tuple{9u, 15u, std::vector<uint32_t>{7, 7, 8}}}) {
    kinds.clear();
    mem.write_u32(kGameMode, mode);
    mem.write_u32(kLevelId, level);
    run(units::kSetupPlayersForMode);
    EXPECT_EQ(kinds, want) << mode << " " << level;
  }
  // An option outside 1..3 takes the rows of option 1.
  mem.write_u32(game::setup::kActiveOptionLevel, 0);
  fake(units::kSetUpPlayer).does([&](uint8_t*, quorl_context* ctx) {
    // The first factor of each row is enough to tell which rows were used. The cast to an integer
    // loses nothing, since the expected values are whole numbers.
    kinds.push_back(static_cast<uint32_t>(mem.read_f32(quorl::arg_u32(ctx, quorl::r_a1) + row::kFactors)));
  });
  kinds.clear();
  run(units::kSetupPlayersForMode);
  EXPECT_EQ(kinds, (std::vector<uint32_t>{200, 200, 4}));  // 100 x 2 and 8 / 2
}

// Walks through the start kinds one at a time and checks four results: the units made and their
// order, the home target, the target handed to the camera, and the number of generators.
TEST_F(PlayerSetup, StartKindsMakeTheirUnitsGeneratorsAndHomeTarget) {
  struct Case {
    uint32_t kind;
    std::vector<int> units;  // 3: a group-3 unit at spot 1, 0: a group-0 unit at spot 0, 7: type 2 at spot 1
    // With chooser_home the home target is the player's chooser process; without it, the process
    // of the group-0 unit, if there is one. The generators flag stands for five spawns, one per
    // start spot.
    bool chooser_home, generators;
  };
  // The last two kinds match none of the named ones and must make nothing. 0x80000000 is negative
  // when read as a signed word, so a range check with the wrong signedness would show up here.
  const Case cases[] = {
      {sk::kMainUnit, {0}, false, false},          {sk::kPathUnit, {3}, false, false},
      {sk::kPathAndMainUnit, {3, 0}, false, false}, {sk::kChooserOnly, {}, true, false},
      {sk::kPathUnitChooser, {3}, true, false},     {sk::kMainUnitGenerators, {0}, false, true},
      {sk::kGeneratorsOnly, {}, false, true},       {sk::kType2MainUnit, {7}, false, false},
      {8, {}, false, false},                        {0x80000000u, {}, false, false},
  };
  mem.write_u32(kMatchKind, 10);  // a player without a home target goes on
  counts(1, 1, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start kind " << c.kind);
    run(units::kClearUnits);
    // Clearing the units takes the process records with it, so the chooser spawner needs a new
    // kind-6 record in each case.
    choosers_left = {place_process(6)};
    made.clear();
    const size_t generators = generator->count();
    // The human flag matters: a computer outside the battle modes would get generators whatever
    // its kind, which would spoil the count below.
    set_up(1, start_row(1, pr::kHuman | pr::kHasView, c.kind));
    std::vector<Made> want;
    for (int u : c.units) {
      if (u == 3) want.push_back(made_at(1, 1, 1, 2, 3, 22, 0));
      if (u == 0) want.push_back(made_at(1, 0, 1, 5, 0, 4, ur::kPadDriven));
      // The same type and spot as the path unit, but in group 0 with behaviour 4. That makes it a
      // main unit, and so it can serve as the home target.
      if (u == 7) want.push_back(made_at(1, 1, 1, 2, 0, 4, ur::kPathBound | ur::kPadDriven));
    }
    // The order counts too: the kind that makes both units must create the path unit before the
    // main one.
    EXPECT_EQ(made, want);
    const uint32_t p = game::units::player_address(1);
    // Stays 0 for a kind with neither a chooser nor a group-0 unit. A path unit alone is in group
    // 3 and gives no home target.
    uint32_t target = 0;
    if (c.chooser_home) {
      target = mem.read_u32(p + pr::kChooser);
    } else if (!group_list(p, 0).empty()) {
      target = mem.read_u32(group_list(p, 0)[0] + ur::kProcess);
    }
    EXPECT_EQ(attach->last().a[2], target);
    EXPECT_EQ(home(p), target);
    EXPECT_EQ(generator->count(), generators + (c.generators ? 5 : 0));
  }
}

TEST_F(PlayerSetup, GeneratorsTakeTheDefinitionsTypeMaskAndTheLimitFollowsTheKindAndPlayers) {
  // The types are chosen for the expected mask 0x3A. Types 1, 3 and 5 give 0x02, 0x08 and 0x20;
  // type 36 gives 0x10, because 36 modulo 32 is 4. Type 17 leaves no bit in the mask.
  place_player_definition(0, {.unit_types = {1, 3, 5, 17, 36}});
  set_up(2, start_row(2, 0, sk::kMainUnitGenerators));
  // Must stop the test on failure, since the loop below indexes the recorded calls 0 to 4.
  ASSERT_EQ(generator->count(), 5u);
  for (uint32_t k = 0; k < 5; ++k) {
    const Seen g = generator->calls()[k];
    const uint32_t spot_address = spots_of(2) + sp::kBytes * k;
    // Generator k gets the address, heading and zone of spot k, followed by the owner. For k = 3
    // that is heading 0x300, zone 1 and owner 2.
    EXPECT_EQ(args(g, 4), (std::vector<uint32_t>{spot_address, 0x100 * k, k % 2, 2})) << k;
    EXPECT_EQ(stack(g, 10), (std::vector<uint32_t>{0xFFFF, 0x3A, 0, 0, 6, 0, 0, 0, 0, 0})) << k;
  }
  const uint32_t p = game::units::player_address(2);
  EXPECT_EQ(mem.read_u8(p + pr::kUnitLimit), 4u);
  // For 2 to 4 players the limit is 7 minus the player count: 5, 4 and 3. With 1 or 5 players the
  // row's own limit stays, which is start_row()'s default of 7.
  for (const auto& [players, limit] : {std::pair{2, 5}, std::pair{3, 4}, std::pair{4, 3}, std::pair{1, 7}, std::pair{5, 7}}) {
    mem.write_u8(kPlayers, static_cast<uint8_t>(players));
    set_up(2, start_row(2, 0, sk::kGeneratorsOnly));
    EXPECT_EQ(mem.read_u8(p + pr::kUnitLimit), limit) << players;
  }
  // A computer outside the battle modes gets generators and a limit of 1 whatever its kind; in them
  // only kinds 5 and 6 do, and a human only by its kind.
  const size_t before = generator->count();
  set_up(2, start_row(2, 0, 8));
  EXPECT_EQ(generator->count(), before + 5);
  EXPECT_EQ(mem.read_u8(p + pr::kUnitLimit), 1u);
  set_up(2, start_row(2, pr::kHuman, 8));
  mem.write_u32(kGameMode, 9);
  set_up(2, start_row(2, 0, 8));
  // One check covers two calls: neither the human of kind 8 nor the computer of kind 8 in mode 9
  // may add to the five generators counted before.
  EXPECT_EQ(generator->count(), before + 5);
  EXPECT_EQ(mem.read_u8(p + pr::kUnitLimit), 7u);
}

// Reaches a missing home target in five ways, each under two match kinds. Match kind 2 ends the
// set-up early, while match kind 10 carries on with a target of 0.
TEST_F(PlayerSetup, WithoutAHomeTargetAPlayerWithAViewStopsBeforeColourAndBehaviour) {
  bool failing = false;
  // Passes calls on to the real routine except while failing is set. The flag is raised just
  // around set_up(), so the preparation of each case is not affected.
  fake(uc::kSpawnProcess, "spawnProcess").does([&](uint8_t* rdram, quorl_context* ctx) {
    if (!failing) game::spawnProcess(rdram, ctx);
  });
  // Team 0 gets a colour other than black, so a copied colour differs from the zeros written into
  // the player before each run.
  bytes(tr::kTable + tr::kColour, {5, 6, 7});
  struct Case {
    uint32_t kind;
    bool fail_create;
  };
  // The cases in order: a path unit, which is no home; generators without a unit; a kind that
  // makes nothing; a main unit whose process is not created; and a chooser with no record left.
  for (const Case& c : {Case{sk::kPathUnit, false}, Case{sk::kGeneratorsOnly, false}, Case{8, false},
                        Case{sk::kMainUnit, true}, Case{sk::kChooserOnly, false}}) {
    for (uint32_t match_kind : {2u, 10u}) {
      SCOPED_TRACE(testing::Message() << "kind " << c.kind << " match kind " << match_kind);
      run(units::kClearUnits);
      choosers_left.clear();  // spawnPlayerAttached finds no process record
      mem.write_u32(kMatchKind, match_kind);
      const uint32_t p = game::units::player_address(0);
      bytes(p + pr::kColour, {0, 0, 0});
      const size_t attaches = attach->count(), behaviours = behaviour->count();
      failing = c.fail_create;
      set_up(0, start_row(0, pr::kHuman | pr::kHasView, c.kind));
      failing = false;
      const bool goes_on = match_kind == 10;
      EXPECT_EQ(attach->count(), attaches + (goes_on ? 1 : 0));
      EXPECT_EQ(behaviour->count(), behaviours + (goes_on ? 1 : 0));
      EXPECT_EQ(colour_of(p + pr::kColour), goes_on ? (std::array<uint8_t, 3>{5, 6, 7}) : (std::array<uint8_t, 3>{0, 0, 0}));
      if (goes_on) {
        EXPECT_EQ(attach->last().a[2], 0u);
        EXPECT_EQ(home(p), 0u);
        // The follow flag is set even though there is no target to follow.
        EXPECT_EQ(mem.read_u8(p + pr::kFollowHome), 1u);
      }
    }
  }
}

TEST_F(PlayerSetup, TheStartRowBecomesThePlayersFields) {
  const uint32_t p = game::units::player_address(1);
  // Each field checked below must be written by the set-up itself, because the record starts out
  // full of the pattern.
  fill(p, pr::kBytes);
  // Written before the run, because the set-up copies the team's current resources into its start
  // resources.
  mem.write_u32(tr::kTable + tr::kBytes + tr::kResources, 55);
  // The row carries no wide-view flag. It is this byte, found by seat number, that adds it to the
  // player's flags.
  mem.write_u8(ps::kWideSeats + 1, 1);
  const uint32_t r = start_row(1, pr::kHuman | pr::kHasView, sk::kMainUnit);
  set_up(1, r);
  EXPECT_EQ(mem.read_u32(p + pr::kHeaderKind), 67u);
  EXPECT_EQ(mem.read_u32(p + pr::kCleared), 0u);
  for (uint32_t h : {pr::kClearedHalf, pr::kKills, pr::kLosses, pr::kThirdCounter}) EXPECT_EQ(mem.read_u16(p + h), 0u) << h;
  EXPECT_EQ(mem.read_u32(p + pr::kChooserStamp), pr::kNoStamp);
  for (uint32_t id = 0; id < 13; ++id) EXPECT_EQ(mem.read_u32(p + pr::kMessageStamps + 4 * id), pr::kNoStamp) << id;
  EXPECT_EQ(mem.read_u8(p + pr::kFlags), pr::kHuman | pr::kHasView | pr::kWideView);
  EXPECT_EQ(mem.read_u8(p + pr::kSeat), 1u);
  EXPECT_EQ(mem.read_u32(p + pr::kTeam), tr::kTable + tr::kBytes);
  EXPECT_EQ(mem.read_u32(p + pr::kScore), 1001u);
  EXPECT_EQ(mem.read_u32(p + pr::kTotal), 2001u);
  EXPECT_EQ(mem.read_u32(p + pr::kStartSpots), spots_of(1));
  EXPECT_EQ(mem.read_u32(tr::kTable + tr::kBytes + tr::kStartResources), 55u);
  EXPECT_EQ(mem.read_u32(tr::kTable + tr::kBytes + tr::kBonus), 0u);
  EXPECT_EQ(weapon_order(p), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 2}));
  EXPECT_EQ(mem.read_u8(p + pr::kChoiceMask), 31u);
  EXPECT_EQ(mem.read_u32(p + pr::kChooser), 0u);
  // The row's profile 12 is used, not the 9 of definition 0; the grants below likewise come from
  // the row.
  EXPECT_EQ(mem.read_u32(p + pr::kProfile), 12u);
  EXPECT_EQ(mem.read_u8(p + pr::kGenerators), 0u);
  EXPECT_EQ(mem.read_u8(p + pr::kUnitLimit), 7u);
  EXPECT_EQ(mem.read_u32(p + pr::kGrants), 21u);
  EXPECT_EQ(mem.read_u32(p + pr::kGrants + 4), 22u);
  EXPECT_EQ(mem.read_u32(p + pr::kDefinition), 0u);
  for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(mem.read_f32(p + pr::kFactors + 4 * k), 1.0f + k);
  EXPECT_EQ(group_list(p, 0).size(), 1u);
  EXPECT_EQ(view->last().a[0], p);
  // The camera block lies inside the player record, so the first argument is an address within p.
  // The third is the same home target that the player stores.
  EXPECT_EQ(args(attach->last(), 4),
            (std::vector<uint32_t>{p + pr::kCamera, ps::kStartOffsets, home(p), 0}));
  EXPECT_EQ(mem.read_u8(p + pr::kFollowHome), 1u);
  EXPECT_EQ(refresh->last().a[0], p);
  EXPECT_EQ(colour_of(p + pr::kColour), colour_of(tr::kTable + tr::kBytes + tr::kColour));
  EXPECT_EQ(behaviour->last().a[0], p);
  // In the battle modes the colour is the definition's.
  mem.write_u32(kGameMode, 9);
  set_up(1, start_row(1, pr::kHuman | pr::kHasView, sk::kMainUnit));
  EXPECT_EQ(colour_of(p + pr::kColour), (std::array<uint8_t, 3>{200, 201, 202}));

  // Without a view: no viewport and an empty camera block.
  const uint32_t q = game::units::player_address(2);
  // Filled again, so the zero viewport words and the empty camera block must come from the set-up
  // itself; the view routine is not called for this player.
  fill(q, pr::kBytes);
  const size_t views = view->count();
  // A computer of kind 8 while mode 9 is still set makes neither units nor generators, which
  // leaves its group lists empty.
  set_up(2, start_row(2, 0, 8));
  EXPECT_EQ(view->count(), views);
  EXPECT_EQ(mem.read_u32(q + pr::kViewportList), 0u);
  EXPECT_EQ(mem.read_u32(q + pr::kViewport), 0u);
  EXPECT_TRUE(zero(q + pr::kCamera, game::units::camera_block::kBytes));
  EXPECT_TRUE(zero(q + pr::kGroupHeads, 20));

  // The two routines nothing calls.
  const uint32_t team = tr::kTable + 4 * tr::kBytes;
  fill(team, tr::kBytes);
  // The first four values travel in registers and the last two on the stack, so the third colour
  // byte and the resources check that stack arguments are read properly.
  run(units::kInitTeamRecord, {team, 4, 7, 8}, {9, 1234});
  for (uint32_t h : {tr::kKills, tr::kLosses, tr::kCounted}) EXPECT_EQ(mem.read_u16(team + h), 0u) << h;
  EXPECT_EQ(mem.read_u32(team + tr::kHoldTime), 0u);
  EXPECT_EQ(mem.read_u32(team + tr::kResources), 1234u);
  EXPECT_EQ(mem.read_u8(team + tr::kNumber), 4u);
  EXPECT_EQ(colour_of(team + tr::kColour), (std::array<uint8_t, 3>{7, 8, 9}));
  const uint32_t params = scratch(us::kBytes);
  run(units::kCopyPlayerGrantWords, {p, params});
  EXPECT_EQ(mem.read_u32(params + us::kGrants), 21u);
  EXPECT_EQ(mem.read_u32(params + us::kGrants + 4), 22u);
}

TEST_F(PlayerSetup, OnlyPendingGeneratorsOfComputerPlayersAreCounted) {
  // Players 0 and 1 are humans and players 2 and 3 computers, so just the last two may end with a
  // count.
  counts(2, 2, 4);
  struct Spawned {
    int kind;
    uint8_t owner;
    bool pending;
  };
  // The linked one first: placing a linked process links every pending one.
  for (const Spawned& s : {Spawned{13, 2, false}, Spawned{13, 0, true}, Spawned{13, 1, true}, Spawned{13, 2, true},
                           Spawned{13, 3, true}, Spawned{13, 3, true}, Spawned{13, 127, true}, Spawned{12, 2, true}}) {
    // The second argument asks for a linked process, so it is the opposite of pending.
    const uint32_t r = place_process(s.kind, !s.pending);
    // The owner is the byte at offset 0x17 of the process record. Owner 127 is beyond the four
    // players and must not be counted for any of them.
    mem.write_u8(r + 0x17, s.owner);
  }
  for (uint32_t i = 0; i < 4; ++i) mem.write_u8(game::units::player_address(i) + pr::kGenerators, 0);
  run(units::kCountComputerGenerators);
  std::vector<uint32_t> got;
  for (uint32_t i = 0; i < 4; ++i) got.push_back(mem.read_u8(game::units::player_address(i) + pr::kGenerators));
  // Player 2 has three entries but counts one: its linked process and its kind-12 process are left
  // out. Player 3 has two pending ones of kind 13.
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 0, 1, 2}));
}

// ---- through the game-mode set-up ----------------------------------------------------------------

using gametest::Package;
using gametest::PackageBuilder;

// The shared model package (slots 21, 4, 14 and 0) and a level of one zone of ±3000 with one item,
// which the item spawner takes for the level's start spots.
Package mode_model_package() {
  PackageBuilder b;
  b.object({.models = {{leveltest::part(0x100, 8, 0x100, 8, 0x1000, 8)}}});
  b.object({.models = {{leveltest::part(0x100, 8, 0x100, 8)}}});
  // The highest slot used is 21, so the map needs 22 entries. Slots 0, 4 and 14 share object 1,
  // slot 21 uses object 0, and the others keep 0xFFFF.
  std::vector<uint16_t> map(22, 0xFFFF);
  map[0] = map[4] = map[14] = 1;
  map[21] = 0;
  b.slot_map(map);
  return b.build();
}
Package mode_level_package() {
  PackageBuilder b;
  // The zone has to hold the start spots that ModeSetUp writes. These reach from x -1000 to 1240
  // and y 300 to 540, well within ±3000.
  b.zone({.corner1 = {-3000, 0, -3000}, .corner2 = {3000, 100, 3000}}, {{.x = 5, .y = 6}});
  b.object({.models = {{leveltest::part(0x200, 8, 0x200, 8)}}});
  return b.build();
}

// Runs the real game-mode set-up and level loading over packages built in memory. The fakes stand
// at the edges: system calls, front end, lights, counted objects and generators.
class ModeSetUp : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    cartridge.model_package(mode_model_package());
    // The range returned here says where the level package lies. It is kept because the fake below
    // has to hand the same range to the level loader.
    ranges = {cartridge.level_package(mode_level_package())};
    cartridge.install();
    // Answers through the two pointers in the third and fourth argument registers, start first and
    // then end, and returns 1.
    fake(game::objects::kLevelPackageRanges).does([this](uint8_t*, quorl_context* ctx) {
      mem.write_u32(quorl::arg_u32(ctx, quorl::r_a2), ranges[0].start);
      mem.write_u32(quorl::arg_u32(ctx, quorl::r_a3), ranges[0].end);
      quorl::set_gpr_s32(ctx, quorl::r_v0, 1);
    });
    fake(game::weapons::kItemTakesZoneSlot).returns(1);
    // The level's item: the start spots, group g spot k at (500 g - 1000 + 60 k, 300 + 60 k).
    fake(game::weapons::kSpawnLevelItem).does([this](uint8_t*, quorl_context*) {
      // Read inside the call and not in SetUp(), so the spots go to whatever environment the word
      // points to at that moment.
      const uint32_t e = mem.read_u32(env::kWord);
      for (uint32_t g = 0; g < 5; ++g) {
        for (uint32_t k = 0; k < 5; ++k) {
          const uint32_t a = e + env::kStartSpots + env::kStartSpotGroupBytes * g + sp::kBytes * k;
          // Group 2, spot 3 is at x 500 * 2 - 1000 + 180 = 180 and y 300 + 180 = 480. Spot 0 of
          // each group has its own x, so a unit's position shows which group it used.
          K(a + sp::kX, 500.0f * g - 1000.0f + 60.0f * k);
          K(a + sp::kY, 300.0f + 60.0f * k);
          mem.write_u16(a + sp::kHeading, static_cast<uint16_t>(0x1000 * g));
          mem.write_u8(a + sp::kZone, 0);
        }
      }
    });
    for (const game::Service& s : {game::weapons::kStartTextureImageProcesses, game::objects::kInitLevelModelRefs,
                                   game::frontend::kApplyModeOptions, game::frontend::kResetFrontEndForMode,
                                   game::frontend::kPlayerSetupOption,
                                   game::weapons::kTallyCountedObjectsByPlayer, game::weapons::kCountCountedObjects,
                                   game::weapons::kPlaceCountedObjects, game::scene::kClearSceneLights,
                                   game::scene::kApplyLevelLighting, game::collision::kLinkBodyToSegment}) {
      fake(s);
    }
    for (uint32_t a : {game::callee::kOsGetTime, game::callee::kLoadRomResource, game::callee::kFadeOutMusic,
                       game::callee::kRequestControllerPoll}) {
      fake(a, "callee");
    }
    fake_hook(game::yield_until_ready_hook, "yield_until_ready_hook");
    generator = &fake(game::weapons::kSpawnUnitGenerator);
    behaviour = &fake(units::kInitPlayerBehaviour);
    // The mode set-up resets the process pool: the real kind-6 spawner takes its records from it.
    fake(game::weapons::kSpawnPlayerAttached).does(game::weapons::spawnPlayerAttached);
    // The first type, 4, is the one the free match expects for the human's main unit.
    place_player_definition(3, {.unit_types = {4, 6, 7, 8, 9}});
  }

  leveltest::LevelCartridge cartridge;
  std::vector<gametest::PackageRange> ranges;
  Recorder *generator = nullptr, *behaviour = nullptr;
};

TEST_F(ModeSetUp, AFreeMatchOfTwoPlayersBuildsThemOnTheLoadedLevel) {
  place_match_setup({.kind = 2, .humans = 1, .seat_types = {2, 1, 0, 0}, .teams = {1, 2, 0, 0}});
  // Both seats choose definition 3, the one placed in SetUp().
  words(game::setup::kSeatVehicle, {3, 3});
  run(game::kSetupGameMode);
  EXPECT_EQ(mem.read_u8(kPlayers), 2u);
  const uint32_t p0 = game::units::player_address(0), p1 = game::units::player_address(1);
  EXPECT_EQ(mem.read_u8(p0 + pr::kFlags), pr::kHuman | pr::kHasView);
  EXPECT_EQ(mem.read_u8(p1 + pr::kFlags), 0u);
  // The human's main unit at spot 0 of its shuffled spot group, followed by its camera.
  const uint32_t g = mem.read_u8(kPlayerToSlot);
  const std::vector<uint32_t> mains = group_list(p0, 0);
  ASSERT_EQ(mains.size(), 1u);
  const uint32_t u = mains[0];
  EXPECT_EQ(mem.read_u32(u + ur::kType), 4u);
  EXPECT_EQ(mem.read_f32(u + ur::kPosition), 500.0f * g - 1000.0f);
  EXPECT_EQ(mem.read_f32(u + ur::kPosition + 4), 300.0f);
  // Masked, so other flags the real spawner may set on the unit don't matter.
  EXPECT_EQ(flags(u) & ur::kPadDriven, ur::kPadDriven);
  EXPECT_NE(entry(entry_of(u)), 0u);  // registered on the level's grid
  EXPECT_EQ(home(p0), mem.read_u32(u + ur::kProcess));
  EXPECT_EQ(mem.read_u32(p0 + pr::kCameraTarget), home(p0));
  EXPECT_NE(mem.read_u32(p0 + pr::kViewport), 0u);
  EXPECT_EQ(mem.read_u32(p0 + pr::kTeam), tr::kTable);  // seat team 1 is team 0
  // The computer: no unit, its five generators and a limit of 1.
  EXPECT_EQ(live_count(), 1u);
  EXPECT_EQ(generator->count(), 5u);
  EXPECT_EQ(mem.read_u8(p1 + pr::kUnitLimit), 1u);
  EXPECT_EQ(behaviour->count(), 2u);
  // Compares with whatever team record the computer points to: outside the battle modes the
  // player's colour is a copy of the team's.
  const uint32_t c = mem.read_u32(p1 + pr::kTeam) + tr::kColour;
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(mem.read_u8(p1 + pr::kColour + k), mem.read_u8(c + k)) << k;
}

TEST_F(ModeSetUp, AMissionBuildsItsPlayersFromTheModeDefinition) {
  place_match_setup({.kind = 1, .humans = 1, .seat_types = {2, 0, 0, 0}});
  // Stands in for the mission's entry in the selection table; the fake further down returns its
  // address.
  const uint32_t e = scratch(0x70);
  // Words are big-endian, so 0x01000000 puts the 1 into byte 0x0C and zeros into 0x0D to 0x0F. The
  // team bytes start at 0x0D, so they have to be written after this line.
  words(e, {0, 2, 11, 0x01000000});     // level 2, game mode 11, one computer player
  bytes(e + 0x0D, {0, 0, 1, 1, 1});     // the teams by spot group
  // Limits and definitions are the same for the five spot groups, so the expected values hold
  // whichever group a player gets.
  bytes(e + md::kSpotLimits, {3, 3, 3, 3, 3});
  words(e + md::kDefinitions, {3, 3, 3, 3, 3});
  mem.write_u32(e + md::kModelMask, 0);
  fake(game::objects::kSelectionTableWord).returns(e);
  mem.write_u32(game::setup::kActiveOptionLevel, 1);
  run(game::kSetupGameMode);
  EXPECT_EQ(mem.read_u32(kGameMode), 11u);
  EXPECT_EQ(mem.read_u8(kPlayers), 2u);
  const uint32_t p0 = game::units::player_address(0), p1 = game::units::player_address(1);
  // Mode 11: the human's path unit and its kind-6 process as the home target; the computer's path
  // unit; a unit limit from the definition.
  ASSERT_EQ(group_list(p0, 3).size(), 1u);
  // Type 2 belongs to the path unit itself; definition 3 lists no such type.
  EXPECT_EQ(mem.read_u32(group_list(p0, 3)[0] + ur::kType), 2u);
  EXPECT_EQ(kind_of(home(p0)), 6u);
  EXPECT_EQ(mem.read_u32(p0 + pr::kCameraTarget), home(p0));
  ASSERT_EQ(group_list(p1, 3).size(), 1u);
  EXPECT_EQ(mem.read_u8(p1 + pr::kUnitLimit), 3u);
  EXPECT_EQ(mem.read_u8(p1 + pr::kFlags), 0u);
  EXPECT_EQ(behaviour->count(), 2u);
}

TEST_F(ModeSetUp, TheCutSceneSetUpBuildsFourPlayersWithOneView) {
  place_match_setup({.kind = 10, .humans = 1, .selection = 4});
  run(game::kSetupGameMode);
  EXPECT_EQ(mem.read_u8(kPlayers), 4u);
  std::vector<uint32_t> f;
  // Reads five records although there are four players, so the unused fifth is seen to have no
  // flags.
  for (uint32_t i = 0; i < 5; ++i) f.push_back(mem.read_u8(game::units::player_address(i) + pr::kFlags));
  EXPECT_EQ(f, (std::vector<uint32_t>{pr::kHuman | pr::kHasView, 0, 0, 0, 0}));
  const uint32_t p0 = game::units::player_address(0);
  EXPECT_EQ(live_count(), 0u);  // start kind 8 for all
  EXPECT_EQ(mem.read_u32(p0 + pr::kCameraTarget), 0u);  // attached without a target in a sequence
  EXPECT_EQ(mem.read_u8(p0 + pr::kFollowHome), 1u);
  EXPECT_EQ(generator->count(), 15u);  // the three computers'
  EXPECT_EQ(behaviour->count(), 4u);
  EXPECT_EQ(mem.read_u32(game::units::player_address(4) + pr::kHeaderKind), 0u);
}

}  // namespace player_setup_test
}  // namespace
}  // namespace unittest
