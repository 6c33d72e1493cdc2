#pragma once
// The four seats of the match: two players on scripted pads (ports 0 and 1) and two computer
// players, team A = seats 0 and 2 (team 3), team B = seats 1 and 3 (team 2). The cartridge's
// initialised match set-up holds two players; the team panels' element lists carry the switch and
// team actions and the focus move; player 0 passes the focus with L to the computer seats' panels,
// switches them on and steps seat 3 to the other team, and hands the focus back; player 1 confirms
// its own team and vehicle panels. The watchers below record what the match did with the four
// players: their units, shots, losses, respawns and scores.
#include <algorithm>
#include <array>
#include <bit>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "game/collision/contract.h"
#include "game/frontend/teams.h"
#include "game/gameplay/processes.h"
#include "game/units/contract.h"
#include "game/frontend/windows.h"
#include "tests/game/frontend/front_end_cartridge.h"
#include "tests/support/package_builder.h"

namespace matchseats {

using namespace fecart;

constexpr uint32_t kFactorRows = 0x80116624;  // six floats per row
constexpr uint32_t kGeneratorKind = 13, kGeneratorPlayer = 0x17;  // a unit generator's process kind and player byte
constexpr uint16_t kL = 0x0020, kDDown = 0x0400;
constexpr uint32_t kPlayers = 2;
// The teams the screen gives: seat 0's default team, seat 1's, the computers' as they switch on.
constexpr uint32_t kTeamA = 3, kTeamB = 2;

// The results pages of players 0 and 1 in a match of two players.
constexpr uint32_t kPlayerZeroResultsWindow = 0x80121360, kPlayerOneResultsWindow = 0x80121430;

// Every process kind updates in normal play (phase 0). Unit type 0, the type of the vehicle
// records' first word and of the generators' type mask: its box, hit points, drive and no models.
inline void put_units(GameData& d) {
  namespace ut = game::units::unit_type;
  namespace mp = game::collision::motion_params;
  for (int k = 0; k < game::kProcessKindCount; ++k) d.u8(game::kProcessRunFlags + static_cast<uint32_t>(k), 1);
  // The players' six unit factors (hit points, speed, ...) of the mode-table set-up: the rows of
  // the seat options 0..3 (a computer player takes row 1), all 1.0.
  for (uint32_t a = kFactorRows; a < kFactorRows + 4 * 24; a += 4) d.u32(a, std::bit_cast<uint32_t>(1.0f));
  const uint32_t t = ut::kTable;
  const int16_t box[6] = {-20, 20, -30, 30, 0, 20};
  for (uint32_t i = 0; i < 6; ++i) d.u16(t + ut::kBox + 2 * i, static_cast<uint16_t>(box[i]));
  for (uint32_t i = 0; i < 7; ++i) d.u32(t + ut::kModels + 4 * i, ut::kNoModel);
  for (uint32_t i = 0; i < 2; ++i) d.u32(t + ut::kSequenceModels + 4 * i, ut::kNoModel);
  d.u16(t + ut::kHitPoints, 100);
  d.u16(t + ut::kMotion + mp::kMass, 2);
  d.u32(t + ut::kMotion + mp::kTopSpeed, std::bit_cast<uint32_t>(8.0f));
  d.u32(t + ut::kMotion + mp::kAcceleration, std::bit_cast<uint32_t>(2.0f));
  d.u32(t + ut::kMotion + mp::kFriction, std::bit_cast<uint32_t>(0.5f));
  d.u32(t + ut::kMotion + mp::kRestHeight, std::bit_cast<uint32_t>(4.0f));
  d.u32(t + ut::kMotion + mp::kBounce, std::bit_cast<uint32_t>(0.25f));
}

// The team panels: element 1 the title, 3 the level or the computer switch (C right and C left),
// 4 the team (C right and C left); D-pad down moves the focus to the next selectable element and A
// confirms (with L: passes player 0's focus on).
inline void put_seats(GameData& d) {
  namespace tm = fe::teams;
  put_units(d);
  d.u8(ms::kPlayerCount, kPlayers);
  for (uint32_t panel : tm::kPanels) {
    std::vector<ElementSpec> elements = plain(5);
    elements[tm::kSwitchElement].behaviour = d.behaviour({}, {fe::kNextSeatSwitch, fe::kPreviousSeatSwitch});
    elements[tm::kTeamElement].behaviour = d.behaviour({}, {fe::kNextTeam, fe::kPreviousTeam});
    d.window(panel, elements);
  }
  d.masks({.next = kDDown, .other = kA, .action0 = kCRight, .action1 = kCLeft}, tm::kChoosingMasks);
  d.handlers({.next = fe::kFocusNextSelectable, .other = fe::kConfirmTeamPanel}, tm::kChoosingHandlers);
}

// The start spots of the four players' spot groups, level items of type 6 {6, group, spot}: team A's
// players on the west side facing east, team B's on the east facing west; spot 0 of a group is
// where a human player's first unit starts, all five are a computer player's unit generators.
// The game-mode set-up gives players 0..3 the groups 3, 2, 0 and 1.
constexpr int kSpotsPerGroup = 5;
constexpr uint32_t kPlayerOfGroup[4] = {2, 3, 1, 0};
inline bool west(uint32_t group) { return kPlayerOfGroup[group] % 2 == 0; }
inline bool human(uint32_t group) { return kPlayerOfGroup[group] < kPlayers; }
inline int16_t spot_x(uint32_t group, int k) {
  return static_cast<int16_t>((west(group) ? -1 : 1) * (human(group) ? 400 : 650 + 40 * k));
}
inline int16_t spot_y(uint32_t group, int k) { return static_cast<int16_t>(human(group) ? -100 + 200 * k : -400 + 200 * k); }
inline uint16_t spot_heading(uint32_t group) { return west(group) ? 0x4000 : 0xC000; }
inline std::vector<gametest::PackagePlacement> start_spots() {
  std::vector<gametest::PackagePlacement> spots;
  for (uint32_t g = 0; g < 4; ++g) {
    for (int k = 0; k < kSpotsPerGroup; ++k) {
      spots.push_back({.x = spot_x(g, k), .y = spot_y(g, k), .parameter = spot_heading(g),
                       .record = {6, static_cast<uint8_t>(g), static_cast<uint8_t>(k), 0}});
    }
  }
  return spots;
}

inline uint32_t seat_word(const uint8_t* r, uint32_t base, uint32_t seat) { return rd(r, base + 4 * seat); }
// The style byte of element `e` of a window.
inline uint8_t element_style(const uint8_t* r, uint32_t window, int e) {
  return rd8(r, rd(r, window + fe::window_def::kElements) + fe::ui_element::kBytes * static_cast<uint32_t>(e) +
                    fe::ui_element::kStyle);
}

// ---- the second pad ------------------------------------------------------------------------------

struct PadPress {
  const char* what;
  bool (*ready)(const uint8_t* rdram);
  uint16_t button;
};
inline const PadPress kSecondPadPresses[] = {
    {"A confirms team panel 1", [](const uint8_t* r) { return armed(r, fe::teams::kPanels[1]); }, kA},
    {"A confirms vehicle panel 1", [](const uint8_t* r) { return armed(r, fe::vehicles::kPanels[1]); }, kA},
};
inline size_t g_second_next = 0;  // guarded by g_mutex
inline int g_second_rest = 0;     // guarded by g_mutex

// In the match player 1 drives forward, steers the other way round from player 0 and fires (A) in
// the other half of every 40 frames.
inline void second_match_pad(uint32_t frame, uint16_t* buttons, float* x, float* y) {
  *y = 1.0f;
  *x = (frame / 70) % 2 != 0 ? -0.7f : 0.5f;
  if (frame % 40 >= 20) *buttons |= kA;
}

// Port 1: its presses held for one read and released for two, then its match script.
// The match script runs from the first gameplay frame until player 0 leaves the results
// (`left_results`, guarded by g_mutex).
inline bool second_pad(const uint8_t* rdram, bool playing, const bool* left_results, uint16_t* buttons, float* x,
                       float* y) {
  *buttons = 0;
  *x = *y = 0.0f;
  std::lock_guard lock(g_mutex);
  const bool in_match = playing && !*left_results;
  if (g_second_rest > 0) {
    --g_second_rest;
    return true;
  }
  if (rdram == nullptr) return true;
  if (g_second_next == std::size(kSecondPadPresses)) {
    if (in_match) second_match_pad(rd(rdram, game::kFrameCounter), buttons, x, y);
    return true;
  }
  const PadPress& p = kSecondPadPresses[g_second_next];
  if (!p.ready(rdram)) return true;
  *buttons = p.button;
  ++g_second_next;
  g_second_rest = 2;
  return true;
}

// Player 0's presses on the team screen, before it confirms its own panel: L and A pass the focus
// to the computer panels, C right switches each computer on, D-pad down and C left step seat 3 to
// the other team, and L and A bring the focus back to panel 0.
namespace ready {
inline bool panel(const uint8_t* r, int p) { return armed(r, fe::teams::kPanels[p]); }
inline bool seat_on(const uint8_t* r, int s) { return seat_word(r, ms::kSeatType, s) == fe::teams::kComputer; }
inline bool team_focused(const uint8_t* r, int p) {
  return (element_style(r, fe::teams::kPanels[p], fe::teams::kTeamElement) & fe::ui_element::kFocused) != 0;
}
}  // namespace ready

// ---- what the four players had in the match --------------------------------------------------

// Each player's live units by group (0 the set-up's start unit, 1 a computer's generator units, 2 a
// human's), with the lowest hit points among them, taken at one frame of the match.
struct PlayerUnits {
  std::array<int, 4> groups{};
  uint32_t least_hit_points = 0xFFFFFFFF;
  uint32_t generators = 0;  // the player's unit generators (kind-13 processes)
};
inline std::array<PlayerUnits, 4> g_player_units{};  // guarded by g_mutex

inline void look_at_the_players(const uint8_t* r) {
  namespace ur = game::units::unit_record;
  std::array<PlayerUnits, 4> seen{};
  for (int i = 0; i < ur::kCount; ++i) {
    const uint32_t u = ur::kTable + ur::kBytes * static_cast<uint32_t>(i);
    if ((rd(r, u + ur::kFlags) & ur::kAlive) == 0) continue;
    const uint32_t owner = rd8(r, u + ur::kOwnerIndex), group = rd(r, u + ur::kGroup);
    if (owner >= 4 || group >= 4) continue;
    ++seen[owner].groups[group];
    seen[owner].least_hit_points = std::min(seen[owner].least_hit_points, rd(r, u + ur::kHitPoints));
  }
  for (uint32_t x = 0; x < static_cast<uint32_t>(game::kProcessRecordCount); ++x) {
    const uint32_t p = game::kProcessPool + game::kProcessRecordSize * x;
    if (rd(r, p) != 0 && rd(r, p + game::process_record::kKind) == kGeneratorKind && rd8(r, p + kGeneratorPlayer) < 4) {
      ++seen[rd8(r, p + kGeneratorPlayer)].generators;
    }
  }
  std::lock_guard lock(g_mutex);
  g_player_units = seen;
}

// The players' set-ups made every player's units: a human's start unit (group 0) and the units of
// its generators (group 2), a computer's generator units (group 1), all with hit points, and five
// generators per player at its start spots.
inline void check_the_players() {
  for (uint32_t p = 0; p < 4; ++p) {
    const PlayerUnits& u = g_player_units[p];
    BOOT_CHECK(u.generators == kSpotsPerGroup);
    if (p < kPlayers) {
      BOOT_CHECK(u.groups[0] == 1 && u.groups[1] == 0 && u.groups[2] >= 1);
    } else {
      BOOT_CHECK(u.groups[0] == 0 && u.groups[1] >= 1 && u.groups[2] == 0);
    }
    BOOT_CHECK(u.least_hit_points > 0 && u.least_hit_points != 0xFFFFFFFF);
    std::fprintf(stderr, "player %u: %d, %d and %d units in groups 0..2, least hit points %u, %u generators\n", p, u.groups[0],
                 u.groups[1], u.groups[2], u.least_hit_points, u.generators);
  }
}

}  // namespace matchseats

