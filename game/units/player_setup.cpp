// The players and teams of a mode: the colour table, the standard team initialisation, the player
// set-up from the seat options and fixed tables (free matches and cut-scenes) and from the mode
// definition (missions), the routine that turns one start row into a ready player (fields, weapon
// order, view, start units, unit generators and limit, camera, colour, behaviour), and the count
// of the computer players' unit generators.
#include <cstdio>

#include "game/audio/contract.h"
#include "game/boot/boot.h"
#include "game/frontend/contract.h"
#include "game/units/player_units.h"
#include "game/units/units.h"
#include "game/weapons/contract.h"

namespace game::units {

using namespace unit_calls;
using namespace player_setup;
namespace pr = player_record;
namespace tr = team_record;
namespace ur = unit_record;
namespace us = unit_spawn;
namespace row = player_start_row;
namespace md = mode_definition;
namespace pd = player_definition;
using quorl::r_a0;
using quorl::r_a1;
using quorl::r_a2;
using quorl::r_a3;

namespace {

constexpr uint32_t kPlayersBytes = pr::kBytes * pr::kCount;
constexpr uint32_t kTeamsBytes = tr::kBytes * tr::kCount;
constexpr int kSetUpTeams = 4;
constexpr uint32_t kGeneratorOwner = 0x17;  // byte of a unit generator's record: its owner seat
constexpr uint32_t kLevelSpots = scene::level_environment::kStartSpots;
constexpr uint32_t kLevelSpotGroupBytes = scene::level_environment::kStartSpotGroupBytes;

uint32_t team_address(uint32_t t) { return tr::kTable + tr::kBytes * t; }
// The spots belong to the slot the player is mapped to, not to the player's index.
uint32_t player_spots(const uint8_t* rdram, uint32_t i) {
  return rd32(rdram, scene::level_environment::kWord) + kLevelSpots +
         kLevelSpotGroupBytes * rd8(rdram, state::kPlayerToSlot + i);
}
uint32_t player_team(const uint8_t* rdram, uint32_t i) { return team_address(rd8(rdram, state::kTeams + i)); }
bool battle_mode(uint8_t* rdram, quorl_context* ctx) { return call(rdram, ctx, kGameModeRangeTest) == 1; }

// Leaves the colour bytes alone; init_teams fills them in after this.
void clear_team(uint8_t* rdram, uint32_t team, uint32_t number) {
  for (uint32_t h : {tr::kKills, tr::kLosses, tr::kCounted}) wr16(rdram, team + h, 0);
  wr32(rdram, team + tr::kHoldTime, 0);
  wr32(rdram, team + tr::kResources, 0);
  wr8(rdram, team + tr::kNumber, static_cast<uint8_t>(number));
}

// Teams 0..3 with their counters cleared and their colours from the game's data.
void init_teams(uint8_t* rdram) {
  for (uint32_t t = 0; t < kSetUpTeams; ++t) {
    const uint32_t team = team_address(t);
    clear_team(rdram, team, t);
    // The colours are packed three bytes to a team, so team 2 reads bytes 6 to 8.
    for (uint32_t c = 0; c < 3; ++c) wr8(rdram, team + tr::kColour + c, rd8(rdram, kTeamColours + 3 * t + c));
  }
}

// Clears both tables in full, so players and teams that are not set up afterwards read as zero. It
// must run before any of them is filled.
void clear_players_and_teams(uint8_t* rdram, quorl_context* ctx) {
  call(rdram, ctx, audio::kBlockZero, {pr::kTable, kPlayersBytes});
  call(rdram, ctx, audio::kBlockZero, {tr::kTable, kTeamsBytes});
}

// The UnitSpawnParams of a start unit at a spot, with the player's grants.
uint32_t start_unit(uint8_t* rdram, quorl_context* ctx, uint32_t p, uint32_t params, uint32_t spot, uint32_t type,
                    uint32_t group, uint32_t behaviour, uint32_t flags) {
  // The same params block serves for several start units in a row, so each field used here is
  // written afresh on each call.
  wr32(rdram, params + us::kPosition, rd32(rdram, spot + start_spot::kX));
  wr32(rdram, params + us::kPosition + 4, rd32(rdram, spot + start_spot::kY));
  wrf(rdram, params + us::kPosition + 8, 0.0f);
  wr16(rdram, params + us::kHeading, rd16(rdram, spot + start_spot::kHeading));
  wr8(rdram, params + us::kZone, rd8(rdram, spot + start_spot::kZone));
  // The owner is stored as the seat number, not as the address of the player.
  wr8(rdram, params + us::kOwner, rd8(rdram, p + pr::kSeat));
  wr32(rdram, params + us::kType, type);
  wr32(rdram, params + us::kGroup, group);
  wr32(rdram, params + us::kBehaviour, behaviour);
  wr32(rdram, params + us::kFlags, flags);
  wr32(rdram, params + us::kGrants, rd32(rdram, p + pr::kGrants));
  wr32(rdram, params + us::kGrants + 4, rd32(rdram, p + pr::kGrants + 4));
  wr32(rdram, params + us::kGenerator, 0);
  return call(rdram, ctx, kCreateUnit, {params});
}

// The start units of start kind k (kinds 8 and above, taken unsigned, start with none).
void create_start_units(uint8_t* rdram, quorl_context* ctx, uint32_t p, uint32_t k, uint32_t d, uint32_t params) {
  const uint32_t spots = rd32(rdram, p + pr::kStartSpots);
  const uint32_t spot0 = spots, spot1 = spots + start_spot::kBytes;
  // The path unit goes to the second spot in group 3 and without the pad flag; the main unit goes
  // to the first spot in group 0 with it.
  const auto path_unit = [&] {
    start_unit(rdram, ctx, p, params, spot1, kPathUnitType, 3, kPathBehaviour, 0);
  };
  const auto main_unit = [&] {
    start_unit(rdram, ctx, p, params, spot0, rd32(rdram, d + pd::kUnitTypes), 0, kMainBehaviour, ur::kPadDriven);
  };
  switch (k) {
    case start_kind::kPathUnit:
    case start_kind::kPathUnitChooser:
      path_unit();
      break;
    case start_kind::kPathAndMainUnit:
      path_unit();
      main_unit();
      break;
    case start_kind::kMainUnit:
    case start_kind::kMainUnitGenerators:
      main_unit();
      break;
    case start_kind::kType2MainUnit:
      // Here the path unit type takes the part of the main unit: it starts at the second spot, but
      // in group 0 and driven by the pad.
      start_unit(rdram, ctx, p, params, spot1, kPathUnitType, 0, kMainBehaviour, ur::kPathBound | ur::kPadDriven);
      break;
    default:
      break;
  }
}

// A unit generator at each of the player's five spots, for the types of its definition.
void spawn_generators(uint8_t* rdram, quorl_context* ctx, uint32_t p, uint32_t k, uint32_t d) {
  uint32_t mask = 0;
  // One bit for each unit type, so a type named twice counts once: types 0, 3, 3, 5, 1 give 0x2B.
  // The & 31 keeps the shift in range, and the mask below drops types 16 to 31.
  for (uint32_t j = 0; j < 5; ++j) mask |= 1u << (rd32(rdram, d + pd::kUnitTypes + 4 * j) & 31);
  mask &= 0xFFFF;
  const uint32_t spots = rd32(rdram, p + pr::kStartSpots);
  for (uint32_t j = 0; j < start_spot::kCount; ++j) {
    const uint32_t spot = spots + start_spot::kBytes * j;
    // The zone is a signed byte, so 0xFF must be passed as 0xFFFFFFFF and not as 255.
    const uint32_t zone = static_cast<uint32_t>(static_cast<int8_t>(rd8(rdram, spot + start_spot::kZone)));
    call(rdram, ctx, weapons::kSpawnUnitGenerator, {spot, rd16(rdram, spot + start_spot::kHeading), zone, rd8(rdram, p + pr::kSeat)},
         {0xFFFF, mask, 0, 0, kGeneratorInterval, 0, 0, 0, 0, 0});
  }
  // Replaces the limit copied from the start row, so the row's value stays only for players
  // without generators or in the fallback below.
  uint8_t limit = 1;
  if (k == start_kind::kGeneratorsOnly) {
    const uint8_t players = rd8(rdram, state::kPlayers);
    // The more players there are, the lower the limit: 5 each for two, 4 for three and 3 for four.
    // Any other number keeps the limit already in the player record.
    limit = players == 2 ? 5 : players == 3 ? 4 : players == 4 ? 3 : rd8(rdram, p + pr::kUnitLimit);
  } else if (k == start_kind::kMainUnitGenerators) {
    limit = 4;
  }
  wr8(rdram, p + pr::kUnitLimit, limit);
}

// The home target of a player with a view: the kind-6 process for start kinds 3 and 4, else the
// first main unit or the first expendable one; 0 when there is none.
uint32_t first_home_target(uint8_t* rdram, quorl_context* ctx, uint32_t p, uint32_t k) {
  if (k == start_kind::kChooserOnly || k == start_kind::kPathUnitChooser) {
    return call(rdram, ctx, weapons::kSpawnPlayerAttached, {p});
  }
  for (uint32_t g = 0; g < 2; ++g) {
    const uint32_t unit = rd32(rdram, p + pr::kGroupHeads + 4 * g);
    // Hands back the unit's process, since that is what a home target refers to.
    if (unit != 0) return rd32(rdram, unit + ur::kProcess);
  }
  return 0;
}

// Everything defaults to zero, and a builder sets only what its mode needs. The remaining fields
// reach the player as 0, such as the score and the unit limit in setupPlayersFromModeTable.
struct StartRow {
  uint8_t flags = 0, seat = 0;
  uint32_t team = 0, score = 0, total = 0, definition = 0;
  uint32_t factors[6] = {};
  uint32_t spots = 0;
  uint8_t limit = 0;
  uint32_t start_kind = 0, profile = 0;
  uint32_t grants[2] = {};
};

// Writes the row into the console stack frame and hands it to func_800A77A8, then the player's
// control options.
void set_up_player(uint8_t* rdram, quorl_context* ctx, uint32_t i, const StartRow& r, uint32_t at) {
  // The callers use one frame area for all their players. Each listed field is written every time,
  // so no value of the player before is left in it.
  wr8(rdram, at + row::kFlags, r.flags);
  wr8(rdram, at + row::kSeat, r.seat);
  wr32(rdram, at + row::kTeam, r.team);
  wr32(rdram, at + row::kScore, r.score);
  wr32(rdram, at + row::kTotal, r.total);
  wr32(rdram, at + row::kDefinition, r.definition);
  for (uint32_t k = 0; k < 6; ++k) wr32(rdram, at + row::kFactors + 4 * k, r.factors[k]);
  wr32(rdram, at + row::kStartSpots, r.spots);
  wr8(rdram, at + row::kUnitLimit, r.limit);
  wr32(rdram, at + row::kStartKind, r.start_kind);
  wr32(rdram, at + row::kProfile, r.profile);
  wr32(rdram, at + row::kGrants, r.grants[0]);
  wr32(rdram, at + row::kGrants + 4, r.grants[1]);
  call(rdram, ctx, kSetUpPlayer, {player_address(i), at});
  call(rdram, ctx, frontend::kPlayerSetupOption, {i});
}

float mission_factor(uint8_t* rdram, quorl_context* ctx) {
  // The result comes back in floating-point register 0 and has to be read before another call.
  call(rdram, ctx, kMissionFactor);
  return quorl::fpr_f32(ctx, 0);
}

}  // namespace

// Number, red and green come in registers, while blue and resources are the fifth and sixth
// arguments, at 0x10 and 0x14 of the caller's stack. kStartResources and kBonus are not touched;
// func_800A77A8 writes them.
void initTeamRecord(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t team = arg(ctx, r_a0);
  const uint32_t blue = caller_stack_word(rdram, ctx, 0x10), resources = caller_stack_word(rdram, ctx, 0x14);
  for (uint32_t h : {tr::kKills, tr::kLosses, tr::kCounted}) wr16(rdram, team + h, 0);
  wr32(rdram, team + tr::kHoldTime, 0);
  wr8(rdram, team + tr::kNumber, static_cast<uint8_t>(arg(ctx, r_a1)));
  wr8(rdram, team + tr::kColour, static_cast<uint8_t>(arg(ctx, r_a2)));
  wr8(rdram, team + tr::kColour + 1, static_cast<uint8_t>(arg(ctx, r_a3)));
  wr32(rdram, team + tr::kResources, resources);
  wr8(rdram, team + tr::kColour + 2, static_cast<uint8_t>(blue));
}

void copyPlayerGrantWords(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, r_a0), params = arg(ctx, r_a1);
  wr32(rdram, params + us::kGrants, rd32(rdram, p + pr::kGrants));
  wr32(rdram, params + us::kGrants + 4, rd32(rdram, p + pr::kGrants + 4));
}

// Works in a fixed order: plain fields, view, empty unit groups, start units, generators, camera,
// colour and behaviour. The later steps read what the earlier ones stored, such as the seat, the
// grants, the start spots and the group heads.
void func_800A77A8(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, r_a0), r = arg(ctx, r_a1);
  Frame frame(rdram, ctx, 0x70);
  const uint32_t params = frame(0x38);
  const uint32_t d = call(rdram, ctx, frontend::kPlayerSetupRecord, {rd32(rdram, r + row::kDefinition)});
  wr32(rdram, p + pr::kHeaderKind, 67);
  wr32(rdram, p + pr::kCleared, 0);
  for (uint32_t h : {pr::kClearedHalf, pr::kKills, pr::kLosses, pr::kThirdCounter}) wr16(rdram, p + h, 0);
  wr32(rdram, p + pr::kChooserStamp, pr::kNoStamp);
  for (uint32_t id = 0; id < static_cast<uint32_t>(pr::kMessageCount); ++id) {
    wr32(rdram, p + pr::kMessageStamps + 4 * id, pr::kNoStamp);
  }
  const uint8_t seat = rd8(rdram, r + row::kSeat);
  uint8_t flags = rd8(rdram, r + row::kFlags);
  // The wide view is decided by seat and added to the row's flags. The local flags then steer the
  // rest of the set-up.
  if (rd8(rdram, kWideSeats + seat) != 0) flags |= pr::kWideView;
  wr8(rdram, p + pr::kFlags, flags);
  wr8(rdram, p + pr::kSeat, seat);
  const uint32_t team = rd32(rdram, r + row::kTeam);
  wr32(rdram, p + pr::kTeam, team);
  wr32(rdram, p + pr::kScore, rd32(rdram, r + row::kScore));
  wr32(rdram, p + pr::kTotal, rd32(rdram, r + row::kTotal));
  wr32(rdram, p + pr::kStartSpots, rd32(rdram, r + row::kStartSpots));
  // Takes a copy of the team's resources, so they must be set before its first player is set up.
  wr32(rdram, team + tr::kStartResources, rd32(rdram, team + tr::kResources));
  wr32(rdram, team + tr::kBonus, 0);
  // The entries count up from 1, and the last byte is then set separately to 2.
  for (uint32_t k = 0; k < pr::kWeaponOrderBytes - 1; ++k) wr8(rdram, p + pr::kWeaponOrder + k, static_cast<uint8_t>(k + 1));
  wr8(rdram, p + pr::kWeaponOrder + pr::kWeaponOrderBytes - 1, 2);
  // 31 sets the five low bits.
  wr8(rdram, p + pr::kChoiceMask, 31);
  wr32(rdram, p + pr::kChooser, 0);
  wr32(rdram, p + pr::kProfile, rd32(rdram, r + row::kProfile));
  wr8(rdram, p + pr::kGenerators, 0);
  wr8(rdram, p + pr::kUnitLimit, rd8(rdram, r + row::kUnitLimit));
  wr32(rdram, p + pr::kGrants, rd32(rdram, r + row::kGrants));
  wr32(rdram, p + pr::kGrants + 4, rd32(rdram, r + row::kGrants + 4));
  const bool has_view = (flags & pr::kHasView) != 0;
  if (has_view) {
    call(rdram, ctx, kInitPlayerView, {p});
  } else {
    wr32(rdram, p + pr::kViewportList, 0);
    wr32(rdram, p + pr::kViewport, 0);
  }
  wr32(rdram, p + pr::kDefinition, rd32(rdram, r + row::kDefinition));
  for (uint32_t k = 0; k < 6; ++k) wr32(rdram, p + pr::kFactors + 4 * k, rd32(rdram, r + row::kFactors + 4 * k));
  // Empties the heads of groups 0 to 3. This must come before the start units are created, because
  // first_home_target reads the heads afterwards.
  call(rdram, ctx, audio::kBlockZero, {p + pr::kGroupHeads, 16});
  call(rdram, ctx, audio::kBlockZero, {p + pr::kGroupCounts, 4});

  const uint32_t k = rd32(rdram, r + row::kStartKind);
  create_start_units(rdram, ctx, p, k, d, params);
  // Outside battle mode a computer player gets generators whatever its start kind. The two
  // generator kinds give them to anyone.
  if ((!battle_mode(rdram, ctx) && (flags & pr::kHuman) == 0) || k == start_kind::kMainUnitGenerators ||
      k == start_kind::kGeneratorsOnly) {
    spawn_generators(rdram, ctx, p, k, d);
  }
  if (has_view) {
    const uint32_t target = first_home_target(rdram, ctx, p, k);
    // A scripted sequence may go on without a target; its camera is then attached to 0.
    if (target == 0 && rd32(rdram, setup::kMatchKind) != kScriptedSequence) return;  // no colour, no behaviour
    call(rdram, ctx, kAttachCamera, {p + pr::kCamera, kStartOffsets, target, 0});
    wr32(rdram, p + pr::kHomeTarget, target);
    wr8(rdram, p + pr::kFollowHome, 1);
    call(rdram, ctx, kRefreshPlayerCamera, {p});
  } else {
    // kHomeTarget and kFollowHome are not written on this path. They keep the zeros that
    // clear_players_and_teams put there.
    call(rdram, ctx, audio::kBlockZero, {p + pr::kCamera, camera_block::kBytes});
  }
  // Battle mode colours each player by its definition; otherwise the players of a team share the
  // team's colour.
  const uint32_t colour = battle_mode(rdram, ctx) ? d + pd::kColour : team + tr::kColour;
  for (uint32_t c = 0; c < 3; ++c) wr8(rdram, p + pr::kColour + c, rd8(rdram, colour + c));
  call(rdram, ctx, kInitPlayerBehaviour, {p});
}

// Builds one start row for each player from the chosen definitions and the fixed factor tables.
// Humans take the first indices, and views are also given from index 0 up.
void setupPlayersFromModeTable(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x78);
  const uint32_t at = frame(0x18);
  clear_players_and_teams(rdram, ctx);
  init_teams(rdram);
  const uint32_t mode = rd32(rdram, state::kGameMode);
  for (uint32_t i = 0; i < rd8(rdram, state::kPlayers); ++i) {
    StartRow r;
    const bool human = i < rd8(rdram, state::kHumans);
    r.flags = human ? pr::kHuman : 0;
    if (i < rd8(rdram, state::kViews)) r.flags |= pr::kHasView;
    r.seat = static_cast<uint8_t>(i);
    r.spots = player_spots(rdram, i);
    r.team = player_team(rdram, i);
    r.definition = rd32(rdram, state::kPlayerSetups + 4 * i);
    const uint32_t d = call(rdram, ctx, frontend::kPlayerSetupRecord, {r.definition});
    r.grants[0] = rd32(rdram, d + pd::kGrants);
    r.grants[1] = rd32(rdram, d + pd::kGrants + 4);
    r.profile = rd32(rdram, d + pd::kProfile);
    for (uint32_t k = 0; k < 6; ++k) {
      // A human's factors come from the row picked by the seat option, so option 2 starts at 2 *
      // kFactorRowBytes. All computer players share a single row.
      const uint32_t source = human ? kTableFactorRows + kFactorRowBytes * call(rdram, ctx, kActiveSeatOption, {i})
                                    : kTableComputerRow;
      r.factors[k] = rd32(rdram, source + 4 * k);
    }
    const bool pairs = mode == 1 || mode == 3;
    if (human) {
      // In modes 1 and 3 a human gets kind 2 and a computer player kind 1; in mode 5 they get 5
      // and 6. Otherwise a human gets 0 and a computer player 8, which creates no start units. A
      // scripted sequence gives a human 8 in any mode.
      r.start_kind = rd32(rdram, setup::kMatchKind) == kScriptedSequence ? 8 : pairs ? 2 : mode == 5 ? 5 : 0;
    } else {
      r.start_kind = pairs ? 1 : mode == 5 ? 6 : 8;
    }
    set_up_player(rdram, ctx, i, r, at);
  }
}

void setupPlayersForMode(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x78);
  const uint32_t at = frame(0x18);
  clear_players_and_teams(rdram, ctx);
  for (uint32_t t = 0; t < kSetUpTeams; ++t) clear_team(rdram, team_address(t), t);
  // Must follow the loop above, which sets the resources to 0.
  wr32(rdram, team_address(0) + tr::kResources, rd32(rdram, kCarriedResources));
  const uint32_t m = rd32(rdram, md::kWord);
  const uint32_t mode = rd32(rdram, state::kGameMode);
  int32_t option = rds32(rdram, setup::kActiveOptionLevel);
  if (option < 1 || option > 3) {
    // The front end writes 1 to 3; any other value takes the first rows.
    std::fprintf(stderr, "setupPlayersForMode: option %d has no factor rows; the rows of option 1 are used\n", option);
    option = 1;
  }
  for (uint32_t i = 0; i < rd8(rdram, state::kPlayers); ++i) {
    // The slot selects the entries of the mode definition, while the player's index selects the
    // carried values and decides between human and computer.
    const uint32_t s = rd8(rdram, state::kPlayerToSlot + i);
    StartRow r;
    const bool human = i < rd8(rdram, state::kHumans);
    if (human) {
      // A nonzero word in the mode definition gives the extra weapon to every human player.
      r.flags = rd32(rdram, m + md::kWeapon17) != 0 ? pr::kHuman | pr::kExtraWeapon : pr::kHuman;
      r.score = r.total = rd32(rdram, kCarriedValues + 4 * i);
    }
    if (i < rd8(rdram, state::kViews)) r.flags |= pr::kHasView;
    r.seat = static_cast<uint8_t>(i);
    r.spots = player_spots(rdram, i);
    r.team = player_team(rdram, i);
    r.definition = rd32(rdram, m + md::kDefinitions + 4 * s);
    // Option 1 takes the first row, so option 3 starts at 2 * kFactorRowBytes.
    const uint32_t rows = (human ? kHumanFactorRows : kComputerFactorRows) + kFactorRowBytes * static_cast<uint32_t>(option - 1);
    for (uint32_t k = 0; k < 6; ++k) {
      const float base = rdf(rdram, rows + 4 * k), factor = mission_factor(rdram, ctx);
      // The same factor works in opposite directions: with a base of 1.0 and a factor of 2.0 a
      // human gets 2.0 and a computer player 0.5. The value is stored as its raw float bits.
      r.factors[k] = float_bits(human ? base * factor : base / factor);
    }
    if (human) {
      // A human's grants stay 0 here, as StartRow leaves them.
      r.profile = 1;
    } else {
      r.profile = rd32(rdram, m + md::kProfiles + 4 * s);
      r.grants[0] = rd32(rdram, m + md::kGrants + 8 * s);
      r.grants[1] = rd32(rdram, m + md::kGrants + 4 + 8 * s);
    }
    r.limit = rd8(rdram, m + md::kSpotLimits + s);
    if (human) {
      // The level is tested before the mode, so a human on that level gets kind 7 even in
      // kMissionMode.
      r.start_kind = rd32(rdram, state::kLevelId) == kLevelWithType2Start ? 7 : mode == kMissionMode ? 4 : 3;
    } else {
      r.start_kind = mode == kMissionMode ? 1 : 8;
    }
    set_up_player(rdram, ctx, i, r, at);
  }
  // Has to wait until every player is set up, because func_800A77A8 sets each kGenerators to 0.
  call(rdram, ctx, kCountComputerGenerators);
}

// Fills the table of player colours. Outside battle mode it initialises the teams and copies their
// colours; in battle mode it takes the colours from the mode's player definitions and also records
// which definition each player uses.
void setupTeamsForMode(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 24);
  // Clears the entries of all possible players, so the unused ones hold no colour from before.
  call(rdram, ctx, audio::kBlockZero, {player_colours::kTable, player_colours::kBytes * pr::kCount});
  const uint32_t players = rd8(rdram, state::kPlayers);
  if (!battle_mode(rdram, ctx)) {
    init_teams(rdram);
    for (uint32_t i = 0; i < players; ++i) {
      const uint32_t colour = player_team(rdram, i) + tr::kColour;
      for (uint32_t c = 0; c < 3; ++c) wr8(rdram, player_colours::kTable + player_colours::kBytes * i + c, rd8(rdram, colour + c));
    }
    return;
  }
  const uint32_t m = rd32(rdram, md::kWord);
  for (uint32_t i = 0; i < players; ++i) {
    const uint32_t n = rd32(rdram, m + md::kDefinitions + 4 * rd8(rdram, state::kPlayerToSlot + i));
    const uint32_t colour = pd::kTable + pd::kBytes * n + pd::kColour;
    for (uint32_t c = 0; c < 3; ++c) wr8(rdram, player_colours::kTable + player_colours::kBytes * i + c, rd8(rdram, colour + c));
    // Stores the definition number under the player's index, the place where
    // setupPlayersFromModeTable looks for it. The other branch leaves these words as they are.
    wr32(rdram, state::kPlayerSetups + 4 * i, n);
  }
}

// Follows the process list from its pending head and adds one to the owner's count for each
// generator. It adds to what is there, so the counts must be 0 beforehand.
void countComputerGenerators(uint8_t* rdram, quorl_context* /*ctx*/) {
  const uint32_t humans = rd8(rdram, state::kHumans);
  // The links are signed 16-bit indices into the process pool, and -1 ends the list. An empty list
  // starts with -1 and counts nothing.
  for (int16_t x = rds16(rdram, kProcessPendingHead); x != -1;) {
    const uint32_t r = kProcessPool + kProcessRecordSize * static_cast<uint32_t>(static_cast<uint16_t>(x));
    const uint32_t owner = rd8(rdram, r + kGeneratorOwner);
    // Humans have the first indices, so an owner below their number is skipped. The upper bound
    // keeps the write inside the player table.
    if (rd32(rdram, r + process_record::kKind) == kGeneratorKind && owner >= humans && owner < pr::kCount) {
      const uint32_t p = player_address(owner);
      wr8(rdram, p + pr::kGenerators, static_cast<uint8_t>(rd8(rdram, p + pr::kGenerators) + 1));
    }
    x = rds16(rdram, r + process_record::kLink);
  }
}

}  // namespace game::units
