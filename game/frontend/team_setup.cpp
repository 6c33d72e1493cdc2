// The team set-up: the panels of the seats, the team and level steps, the computer switch, the
// confirmation with the focus passed between panels, and the team colours of both screens.
#include <cstdio>

#include "game/frontend/support.h"
#include "game/frontend/teams.h"

namespace game::frontend {

namespace {

namespace ms = match_setup;
namespace tm = teams;
namespace el = ui_element;

using namespace panel_screen;

void set_style(uint8_t* rdram, uint32_t e, uint8_t style) { wr8(rdram, e + el::kStyle, style); }

// The seat of a team panel: T0..T2 their own, any other window seat 3.
uint32_t seat_of(uint32_t panel) {
  // Only three panels are compared, so an address that is no team panel at all also counts as seat
  // 3. Callers have to pass one of the four panels.
  for (uint32_t s = 0; s < 3; ++s) {
    if (tm::kPanels[s] == panel) return s;
  }
  return 3;
}
uint32_t team_of(const uint8_t* rdram, uint32_t s) { return rd32(rdram, seat_word(ms::kSeatTeam, s)); }
uint32_t type_of(const uint8_t* rdram, uint32_t s) { return rd32(rdram, seat_word(ms::kSeatType, s)); }
// The count is a signed byte, so the loop in func_800C4F98 can compare it with a signed seat
// number.
int32_t player_count(const uint8_t* rdram) { return static_cast<int8_t>(rd8(rdram, ms::kPlayerCount)); }
bool pair_kind(const uint8_t* rdram) { return rds32(rdram, ms::kMatchKind) == tm::kPairKind; }

uint32_t level_text(uint32_t level) {
  return level == 1 ? tm::kLevelTexts[0] : level == 3 ? tm::kLevelTexts[2] : tm::kLevelTexts[1];
}
uint32_t team_text(uint32_t team) { return team >= 1 && team <= 6 ? tm::kTeamTexts[team - 1] : tm::kNoTeamText; }

// The address of the title text is the only mark that tells the two sorts of panel apart.
// func_800C4BB4 and func_800C4D10 write it, so one of them must have run on the panel before an
// action or a style is worked out here.
bool other_seat_panel(const uint8_t* rdram, uint32_t panel) {
  return data_of(rdram, element_at(rdram, panel, tm::kTitleElement)) == tm::kOtherTitle;
}
// The team element's style while the panel is chosen in: passive for a switched-off seat.
uint8_t team_element_style(const uint8_t* rdram, uint32_t panel) {
  // The switch element's text serves as the state. On a human panel that element holds a level
  // text instead, which never equals kOffText.
  const bool off = data_of(rdram, element_at(rdram, panel, tm::kSwitchElement)) == tm::kOffText;
  return other_seat_panel(rdram, panel) && off ? tm::kPassive : tm::kSelectable;
}

// One step of a team: in match kind 8 between 5 and 6, else through 1..4.
uint32_t step_team(bool pair, uint32_t team, bool forwards) {
  // With two teams the direction makes no difference, and a team other than 5, 0 included, becomes
  // 5.
  if (pair) return team == 5 ? 6 : 5;
  // Teams wrap at both ends: forwards 4 gives 5, which is over the limit and becomes 1; backwards
  // 1 gives 0 and becomes 4.
  if (forwards) return team + 1 > 4 ? 1 : team + 1;
  return team - 1 == 0 ? 4 : team - 1;
}

// The marker element of a window's list, 0 when it has none.
uint32_t find_marker(const uint8_t* rdram, uint32_t window) {
  // A missing marker is reported and returned as 0. Callers must test for that, or they would
  // write styles at small offsets from address 0.
  const uint32_t marker = find_element(rdram, window, [&](uint32_t e) { return data_of(rdram, e) == tm::kColourMarker; });
  if (marker == 0) std::fprintf(stderr, "Window 0x%08X has no team colour marker: its team colours are not shown\n", window);
  return marker;
}

// The seats' team styles on a main window's marker and the elements after it. The caller's frame
// must exist.
void show_window_teams(uint8_t* rdram, quorl_context* ctx, uint32_t window) {
  const uint32_t marker = find_marker(rdram, window);
  if (marker == 0) return;
  for (uint32_t s = 0; s < ms::kSeats; ++s) {
    // The offsets count whole elements: seat 3 is shown five elements after the marker, seat 0 on
    // the marker itself. A seat without a team has team 0 and gets kNoTeamStyle.
    const uint32_t e = marker + el::kBytes * static_cast<uint32_t>(tm::kMarkerSeatOffsets[s]);
    call(rdram, ctx, kSetTeamStyle, {e, team_of(rdram, s)});
  }
}

// Steps the seat's team and steps once more if that would leave all active seats on one team. Both
// arguments are read first because the calls below pass their own through the same ctx.
void step_team_action(uint8_t* rdram, quorl_context* ctx, bool forwards) {
  const uint32_t panel = arg(ctx, 0), acting = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  const uint32_t s = seat_of(panel);
  const bool pair = pair_kind(rdram);
  uint32_t team = step_team(pair, team_of(rdram, s), forwards);
  wr32(rdram, seat_word(ms::kSeatTeam, s), team);
  bool other_differs = false;
  for (uint32_t q = 0; q < ms::kSeats; ++q) {
    const uint32_t type = type_of(rdram, q);
    // Empty seats are left out because their team 0 would otherwise count as a different team and
    // hide that everyone active is on the same side.
    if (q != s && (type == tm::kComputer || type == tm::kHuman) && team_of(rdram, q) != team) other_differs = true;
  }
  // One extra step is enough, since the other active seats all hold the team just reached. Seats
  // on 3 and 2: stepping the first back gives 2, nobody differs, so it moves on to 1. In match
  // kind 8, seats on 5 and 6: the step to 6 is followed by one back to 5, and the team stays as it
  // was.
  if (!other_differs) {
    team = step_team(pair, team, forwards);
    wr32(rdram, seat_word(ms::kSeatTeam, s), team);
  }
  call(rdram, ctx, kSetTeamText, {acting, team});
  // The colours are read back from the seat words of all seats, so this has to follow the last
  // write of the team.
  call(rdram, ctx, kShowTeamColours);
  set_v0(ctx, 0);
}

// A human panel steps its seat level; another seat's panel switches its computer player on or off.
void step_switch_action(uint8_t* rdram, quorl_context* ctx, bool forwards) {
  const uint32_t panel = arg(ctx, 0), e = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  const uint32_t s = seat_of(panel);
  if (!other_seat_panel(rdram, panel)) {
    const uint32_t word = seat_word(ms::kSeatLevel, s);
    uint32_t level = rd32(rdram, word);
    if (forwards) {
      // Levels run 1 to 3 and wrap: forwards from 3 gives 1, backwards from 1 gives 3.
      level = level + 1 > 3 ? 1 : level + 1;
    } else {
      level = level - 1 == 0 ? 3 : level - 1;
    }
    wr32(rdram, word, level);
    call(rdram, ctx, kSetSeatLevelText, {e, level});
    set_v0(ctx, 0);
    return;
  }
  // The team element directly follows the switch element in the panel (4 after 3), so this holds
  // only while the acting element is the switch.
  const uint32_t team_element = e + el::kBytes;
  const uint32_t team0 = team_of(rdram, 0);
  // For a computer seat the direction is ignored: either action toggles the switch.
  if (data_of(rdram, e) == tm::kOffText) {
    wr32(rdram, e + el::kData, tm::kOnText);
    wr32(rdram, seat_word(ms::kSeatType, s), tm::kComputer);
    // A computer that is switched on starts on seat 0's team, so it is no opponent until its own
    // team is stepped.
    wr32(rdram, seat_word(ms::kSeatTeam, s), team0);
    call(rdram, ctx, kSetTeamText, {team_element, team0});
    set_style(rdram, team_element, tm::kSelectable);
  } else {
    if (player_count(rdram) == 1) {
      int opponents = 0;
      // Seat 0 is the single human here, so only seats 1 to 3 can be opponents. With the human on
      // 3, seat 1 on 2 and seat 2 on 3 there is one opponent: seat 2 may be switched off, while
      // seat 1 stays on and nothing is written.
      for (uint32_t q = 1; q < ms::kSeats; ++q) {
        if (type_of(rdram, q) == tm::kComputer && team_of(rdram, q) != team0) ++opponents;
      }
      if (opponents <= 1 && team_of(rdram, s) != team0) {  // the single human keeps an opponent
        set_v0(ctx, 0);
        return;
      }
    }
    wr32(rdram, e + el::kData, tm::kOffText);
    wr32(rdram, seat_word(ms::kSeatType, s), tm::kEmpty);
    // Team 0 belongs to an empty seat: it selects the no-team style when the colours are shown,
    // and func_800C4F98 takes it as a team not yet chosen.
    wr32(rdram, seat_word(ms::kSeatTeam, s), 0);
    wr32(rdram, team_element + el::kData, tm::kNoTeamText);
    set_style(rdram, team_element, tm::kPassive);
  }
  call(rdram, ctx, kShowTeamColours);
  set_v0(ctx, 0);
}

}  // namespace

// Prepares a human seat's panel from its stored level and team, which must be set before the call.
// The result is the team text left by the last call, so that call has to stay last.
void func_800C4BB4(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t panel = arg(ctx, 0), s = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  set_input(rdram, panel, tm::kChoosingMasks, tm::kChoosingHandlers);
  wr32(rdram, element_at(rdram, panel, tm::kTitleElement) + el::kData, tm::kHumanTitle);
  const uint32_t level = element_at(rdram, panel, tm::kSwitchElement);
  set_style(rdram, level, tm::kActive);
  call(rdram, ctx, kSetSeatLevelText, {level, rd32(rdram, seat_word(ms::kSeatLevel, s))});
  const uint32_t team = element_at(rdram, panel, tm::kTeamElement);
  set_style(rdram, team, tm::kSelectable);
  call(rdram, ctx, kSetTeamText, {team, team_of(rdram, s)});
}

// Prepares the panel of a seat without a human. Both elements start passive because the panel has
// no focus until passTeamControl hands it over. The seat's type must be stored beforehand: it
// picks the on or off text, which later acts as the state of the switch.
void func_800C4D10(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t panel = arg(ctx, 0), s = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  set_input(rdram, panel, tm::kChoosingMasks, tm::kChoosingHandlers);
  wr32(rdram, element_at(rdram, panel, tm::kTitleElement) + el::kData, tm::kOtherTitle);
  const uint32_t on_off = element_at(rdram, panel, tm::kSwitchElement);
  const uint32_t team = element_at(rdram, panel, tm::kTeamElement);
  set_style(rdram, on_off, tm::kPassive);
  set_style(rdram, team, tm::kPassive);
  call(rdram, ctx, kSetTeamText, {team, team_of(rdram, s)});
  const uint32_t text = type_of(rdram, s) == tm::kEmpty ? tm::kOffText : tm::kOnText;
  wr32(rdram, on_off + el::kData, text);
  set_v0(ctx, text);
}

// Only entering or leaving match kind 8 counts, since that is what changes the range of valid
// teams. A change between two other kinds gives 0 and the chosen teams are kept.
void teamSetupChanged(uint8_t* rdram, quorl_context* ctx) {
  const bool was_pair = rd16(rdram, tm::kSetUpKind) == tm::kPairKind;
  set_v0(ctx, pair_kind(rdram) != was_pair ? 1 : 0);
}

// Opens the four seat panels, keeping earlier choices if the player count and the set of valid
// teams are unchanged. Each seat's type and team are stored before its panel is prepared, because
// the preparation reads them back.
void func_800C4F98(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t window = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x28);
  const int32_t players = player_count(rdram);
  // One confirmation is awaited per human player; computer panels add none.
  wr16(rdram, tm::kPanelsPending, static_cast<uint16_t>(players));
  const bool changed = static_cast<uint16_t>(players) != rd16(rdram, tm::kSetUpPlayers);
  if (changed || call(rdram, ctx, kTeamSetupChanged) != 0) {
    wr16(rdram, tm::kSetUpPlayers, static_cast<uint16_t>(players));
    wr16(rdram, tm::kSetUpKind, static_cast<uint16_t>(rd32(rdram, ms::kMatchKind)));
    // Clearing the teams to 0 makes the loop below fill in defaults. Without a change the words
    // survive, so returning to the screen shows the previous choice. Levels are not reset.
    for (uint32_t s = 0; s < ms::kSeats; ++s) {
      wr32(rdram, seat_word(ms::kSeatTeam, s), 0);
      wr32(rdram, seat_word(ms::kSeatType, s), 0);
    }
  }
  const bool pair = pair_kind(rdram);
  for (uint32_t s = 0; s < ms::kSeats; ++s) {
    const uint32_t panel = tm::kPanels[s];
    if (static_cast<int32_t>(s) < players) {
      if (team_of(rdram, s) == 0) {
        wr32(rdram, seat_word(ms::kSeatTeam, s), pair ? tm::kPairDefaultTeams[s] : tm::kDefaultTeams[s]);
      }
      wr32(rdram, seat_word(ms::kSeatType, s), tm::kHuman);
      call(rdram, ctx, kSetUpHumanPanel, {panel, s});
      // The panel's player decides whose controller drives it. Seats beyond the humans get 0,
      // which is also how passTeamControl recognises the panels player 0 may visit.
      wr16(rdram, panel + window_def::kPlayer, static_cast<uint16_t>(s));
      call(rdram, ctx, kOpenWindow, {panel, window, open_mode::kKeepParentShown});
    } else {
      if (s == 1 && players == 1) {  // a computer partner for a single human
        wr32(rdram, seat_word(ms::kSeatType, 1), tm::kComputer);
        // Seat 0 was handled in an earlier pass, so its team is known: with its default 3, seat 1
        // gets 2. A team already stored for seat 1 is kept.
        if (team_of(rdram, 1) == 0) wr32(rdram, seat_word(ms::kSeatTeam, 1), pair ? 6 : team_of(rdram, 0) - 1);
      }
      call(rdram, ctx, kSetUpOtherPanel, {panel, s});
      wr16(rdram, panel + window_def::kPlayer, 0);
      call(rdram, ctx, kOpenWindow, {panel, window, open_mode::kWithoutHandler});
    }
  }
  call(rdram, ctx, kShowTeamColours);
  set_v0(ctx, 1);
}

void func_800C5B3C(uint8_t* rdram, quorl_context* ctx) { step_team_action(rdram, ctx, true); }
void func_800C5D80(uint8_t* rdram, quorl_context* ctx) { step_team_action(rdram, ctx, false); }
void func_800C5FB4(uint8_t* rdram, quorl_context* ctx) { step_switch_action(rdram, ctx, true); }
void func_800C6280(uint8_t* rdram, quorl_context* ctx) { step_switch_action(rdram, ctx, false); }

// Reverses confirmTeamPanel: the choosing input and styles return and the pending count goes back
// up by one. The two must stay paired, or the count no longer matches the players still choosing.
void unconfirmTeamPanel(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t panel = arg(ctx, 0);
  set_input(rdram, panel, tm::kChoosingMasks, tm::kChoosingHandlers);
  set_style(rdram, element_at(rdram, panel, tm::kSwitchElement), tm::kActive);
  set_style(rdram, element_at(rdram, panel, tm::kTeamElement), team_element_style(rdram, panel));
  add_pending(rdram, kTeams, 1);
  set_v0(ctx, 0);
}

// One handler serves two buttons: with L among the pressed buttons the focus moves on and the
// pending count stays; otherwise the panel is confirmed.
void confirmTeamPanel(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t panel = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x20);
  if ((pressed_buttons(rdram, ctx, panel) & tm::kButtonL) == 0) {
    set_input(rdram, panel, tm::kConfirmedMasks, tm::kConfirmedHandlers);
    add_pending(rdram, kTeams, -1);
    set_style(rdram, element_at(rdram, panel, tm::kSwitchElement), tm::kPassive);
    set_style(rdram, element_at(rdram, panel, tm::kTeamElement), tm::kPassive);
  } else {
    call(rdram, ctx, kPassTeamControl, {panel});
  }
  set_v0(ctx, 0);
}

// Moves player 0's focus to the next panel that player 0 drives. It does nothing on another
// human's panel, or when no other panel belongs to player 0, as with four humans.
void passTeamControl(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t panel = arg(ctx, 0);
  if (player_of(rdram, panel) != 0) return;
  const uint32_t s = seat_of(panel);
  uint32_t found = 0;
  // The search goes round the other three seats in order. With two humans, from seat 0 it skips
  // seat 1 and finds seat 2; from seat 3 it wraps to seat 0.
  for (uint32_t k = 1; k <= 3 && found == 0; ++k) {
    const uint32_t other = tm::kPanels[(s + k) % 4];
    if (player_of(rdram, other) == 0) found = other;
  }
  if (found == 0) return;
  Frame frame(rdram, ctx, 0x20);
  // The panel being left keeps the choosing input, so it can be used again when the focus returns;
  // only its styles show that it is inactive.
  set_input(rdram, panel, tm::kChoosingMasks, tm::kChoosingHandlers);
  set_style(rdram, element_at(rdram, panel, tm::kSwitchElement), tm::kPassive);
  set_style(rdram, element_at(rdram, panel, tm::kTeamElement), tm::kPassive);
  call(rdram, ctx, kSuspendWindow, {panel});
  set_style(rdram, element_at(rdram, found, tm::kSwitchElement), tm::kActive);
  // The style is worked out afresh, so a computer seat that is switched off gets the focus with
  // its team element still passive.
  set_style(rdram, element_at(rdram, found, tm::kTeamElement), team_element_style(rdram, found));
  call(rdram, ctx, kResumeWindow, {found});
}

void awaitTeamsReady(uint8_t* rdram, quorl_context* ctx) { await_ready(rdram, ctx, kTeams); }
void openTeamNotReadyOverlay(uint8_t* rdram, quorl_context* ctx) { open_not_ready(rdram, ctx, kTeams); }
void resumeTeamPanels(uint8_t* rdram, quorl_context* ctx) { resume(rdram, ctx, kTeams); }

void setSeatLevelText(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t text = level_text(arg(ctx, 1));
  wr32(rdram, arg(ctx, 0) + el::kData, text);
  set_v0(ctx, text);
}

void func_800C4B24(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t text = team_text(arg(ctx, 1));
  wr32(rdram, arg(ctx, 0) + el::kData, text);
  set_v0(ctx, text);
}

void func_800C3AC0(uint8_t* rdram, quorl_context* ctx) {
  const uint8_t style = tm::team_style(arg(ctx, 1));
  set_style(rdram, arg(ctx, 0), style);
  set_v0(ctx, style);
}

void func_800C48F0(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  show_window_teams(rdram, ctx, tm::kWindow);
}

// Shows the teams in three places: the main window's elements, the marker of each vehicle panel,
// and the colour bytes of each seat. A panel without a marker is skipped and the others are still
// coloured.
void func_800C3B10(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  show_window_teams(rdram, ctx, vehicles::kWindow);
  for (uint32_t s = 0; s < ms::kSeats; ++s) {
    const uint32_t marker = find_marker(rdram, vehicles::kPanels[s]);
    if (marker != 0) call(rdram, ctx, kSetTeamStyle, {marker, team_of(rdram, s)});
  }
  for (uint32_t s = 0; s < ms::kSeats; ++s) {
    // Entries are three bytes long: team 6 has index 1 and starts at byte 3. An empty seat's team
    // 0 falls to index 2, the same entry as team 3.
    const uint32_t colour = tm::kColourTable + 3 * tm::team_colour_index(team_of(rdram, s));
    for (uint32_t b = 0; b < 3; ++b) wr8(rdram, tm::kColourTargets[s] + b, rd8(rdram, colour + b));
  }
}

// Turns the model whose placement address is in the element's data word. The step is scaled by the
// frame delta, so the speed does not depend on the frame rate.
void spinElementModel(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t placement = data_of(rdram, arg(ctx, 1));
  const float turn = rdf(rdram, kFrameDelta) * rdf(rdram, tm::kModelSpinRate);
  const uint32_t step = trunc_unsigned(turn, rdf(rdram, tm::kModelSpinSplit));
  const uint32_t yaw = placement + vehicles::kPlacementYaw;
  // The angle is kept in 16 bits and wraps after a full turn: 0xFFF0 plus a step of 0x20 gives
  // 0x0010.
  wr16(rdram, yaw, static_cast<uint16_t>(rd16(rdram, yaw) + step));
  set_v0(ctx, 0);
}

namespace panel_screen {

// The pad is chosen by the panel's player rather than its seat, so a computer seat's panel reads
// the controller of player 0.
uint32_t pressed_buttons(uint8_t* rdram, quorl_context* ctx, uint32_t panel) {
  const uint32_t pad = call(rdram, ctx, callee::kReadController, {player_of(rdram, panel)});
  return rd32(rdram, pad + pad_state::kPressed);
}

void await_ready(uint8_t* rdram, quorl_context* ctx, const Screen& screen) {
  const uint32_t window = arg(ctx, 0);
  // While panels are pending nothing is changed, so the call can be repeated until the count
  // reaches 0.
  if (rds16(rdram, screen.pending) != 0) {
    set_v0(ctx, 0);
    return;
  }
  Frame frame(rdram, ctx, 0x18);
  wr16(rdram, kMenuSignalA, 1);
  call(rdram, ctx, kCloseChildWindows, {window});
  set_v0(ctx, 1);
}

void open_not_ready(uint8_t* rdram, quorl_context* ctx, const Screen& screen) {
  if (rds16(rdram, screen.pending) == 0) {
    set_v0(ctx, 0);
    return;
  }
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, kOpenWindow, {screen.not_ready, 0, open_mode::kKeepParentShown});
  // All four panels are suspended, confirmed or not, along with the main window; the window just
  // opened is not among them and stays usable.
  for (uint32_t panel : screen.panels) call(rdram, ctx, kSuspendWindow, {panel});
  call(rdram, ctx, kSuspendWindow, {screen.window});
  set_v0(ctx, screen.window);
}

// Counterpart of open_not_ready: it resumes the same four panels and main window. The pending
// count is untouched, so confirmations already given still hold.
void resume(uint8_t* rdram, quorl_context* ctx, const Screen& screen) {
  Frame frame(rdram, ctx, 0x18);
  for (uint32_t panel : screen.panels) call(rdram, ctx, kResumeWindow, {panel});
  call(rdram, ctx, kResumeWindow, {screen.window});
  set_v0(ctx, window_status::kCloseChain);
}

}  // namespace panel_screen

}  // namespace game::frontend
