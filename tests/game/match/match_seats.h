#pragma once
// The four seats of the match: two players on scripted pads (ports 0 and 1) and two computer
// players, team A = seats 0 and 2 (team 3), team B = seats 1 and 3 (team 2). The cartridge's
// initialised match set-up holds two players; the team panels' element lists carry the switch and
// team actions and the focus move; player 0 passes the focus with L to the computer seats' panels,
// switches them on and steps seat 3 to the other team, and hands the focus back; player 1 confirms
// its own team and vehicle panels. The watchers below record what the match did with the four
// players: their units, shots, losses, respawns and scores.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "game/frontend/teams.h"
#include "game/frontend/windows.h"
#include "tests/game/frontend/front_end_cartridge.h"

namespace matchseats {

using namespace fecart;

constexpr uint16_t kL = 0x0020, kDDown = 0x0400;
constexpr uint32_t kPlayers = 2;
// The teams the screen gives: seat 0's default team, seat 1's, the computers' as they switch on.
constexpr uint32_t kTeamA = 3, kTeamB = 2;

// The results pages of players 0 and 1 in a match of two players.
constexpr uint32_t kPlayerZeroResultsWindow = 0x80121360, kPlayerOneResultsWindow = 0x80121430;

// The team panels: element 1 the title, 3 the level or the computer switch (C right and C left),
// 4 the team (C right and C left); D-pad down moves the focus to the next selectable element and A
// confirms (with L: passes player 0's focus on).
inline void put_seats(GameData& d) {
  namespace tm = fe::teams;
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

}  // namespace matchseats

