// The team set-up and the vehicle choice on synthetic team and vehicle windows at their game-data
// addresses, with the panels' element layouts the screens rely on: the default teams and the
// resets, the team and level steps, the computer switch, confirming with the focus passed between
// panels, the team colours, the vehicle entries with their unlocks and custom records, the panels'
// opening, the badge, the turning stage, and the real callers from the main menu's dispatcher
// through the front end's frame step to the vehicle screen's panels.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/console_call.h"
#include "game/frontend/menus.h"
#include "game/frontend/teams.h"
#include "tests/game/frontend/window_fixture.h"

namespace wintest {
namespace {
namespace teams_test {

using namespace game::frontend;
using gametest::Seen;
namespace ms = match_setup;
namespace mm = main_menu;
namespace tm = teams;
namespace vc = vehicles;
namespace el = ui_element;

using Seats = std::array<uint32_t, 4>;

// Pad button bits. run_pressed ORs them when a test needs both pressed in one frame.
constexpr uint16_t kA = 0x8000, kL = 0x0020;
// The flags of a panel that has just been given control: kPending stands until the next update(),
// which replaces it with kHandler. Tests that compare against this value must therefore look
// before updating.
constexpr uint16_t kWithHandler = window_flag::kOpen | window_flag::kPending | window_flag::kShown;
// Open and drawn but neither pending nor armed, which is how a panel without the focus looks, and
// also a computer's vehicle panel.
constexpr uint16_t kWithoutHandler = window_flag::kOpen | window_flag::kShown;
constexpr uint32_t kMenuSignalAValueCall = 0x800BFD84, kOpenVehicleScreen = 0x800C6790;
// Home of the records that the faked kPlayerSetupRecord hands out. Each takes 36 bytes, beginning
// with five model type words; the two image code words are at kRecordImageA.
constexpr uint32_t kSetUpRecords = 0x80122384, kSetUpRecordBytes = 36;

// The main windows: the marker at element 1, seats 1..3 at elements 3, 4 and 6; element 7 runs the
// window's script.
constexpr int kMarker = 1, kScriptElement = 7, kMainElements = 8;
// A vehicle panel's marker after its fixed elements.
constexpr int kPanelMarker = 17, kPanelElements = 18;

// Teams 1 to 6 index the text table from zero, so team 3 takes kTeamTexts[2]. Team 0, and a number
// past the table such as 7, fall back to the text for no team.
uint32_t team_text(uint32_t team) { return team >= 1 && team <= 6 ? tm::kTeamTexts[team - 1] : tm::kNoTeamText; }
// Levels 1 and 3 have texts of their own; every other value, 0 included, shows the middle one.
uint32_t level_text(uint32_t level) {
  return level == 1 ? tm::kLevelTexts[0] : level == 3 ? tm::kLevelTexts[2] : tm::kLevelTexts[1];
}
// Entry k of the vehicle choice table holds record number 7 - k for k < 8 (0..3 badge colours
// among them), else k.
uint32_t record_of(int k) { return k < 8 ? 7u - static_cast<uint32_t>(k) : static_cast<uint32_t>(k); }
// Icons lie 0x20 bytes apart so that the badge test can write a width and height into each header
// without touching its neighbour.
uint32_t icon_of(int k) { return 0x80310000u + 0x20u * static_cast<uint32_t>(k); }
// Names are just distinct values to compare: the tests check which one reaches the panel and put
// no text behind them.
uint32_t name_of(int k) { return 0x80320000u + static_cast<uint32_t>(k); }
// Set-up record r: model types 100 r + 0..4, image codes r % 18 and 17 - r % 18.
uint32_t model_type(uint32_t r, uint32_t k) { return 100 * r + k; }

// Holds the synthetic game memory for both screens. The helpers read and write that memory
// directly, so a test can start from a state the game functions have not built, and can check
// results apart from what those functions return.
class Teams : public WindowTest {
 protected:
  // Rebuilds the tables and windows for each test. Windows are placed here but not opened, so a
  // test that needs slots, parents or flags has to run kResetWindows and open the main window
  // itself.
  void SetUp() override {
    WindowTest::SetUp();
    palette = scratch(4 * kPaletteEntries);
    // Answers a record number in a0 with that record's address in v0, for example record 3 with
    // 0x80122384 + 3 * 36 = 0x801223F0.
    fake(kPlayerSetupRecord).does([](uint8_t*, quorl_context* ctx) {
      quorl::set_gpr_s32(ctx, quorl::r_v0, kSetUpRecords + kSetUpRecordBytes * quorl::arg_u32(ctx, quorl::r_a0));
    });
    // The two codes of a record add up to 17, so a swap of image A and image B shows. Record 5
    // gets types 500 to 504 and codes 5 and 12.
    for (uint32_t r = 0; r < 16; ++r) {
      const uint32_t record = kSetUpRecords + kSetUpRecordBytes * r;
      for (uint32_t k = 0; k < 5; ++k) mem.write_u32(record + 4 * k, model_type(r, k));
      words(record + vc::kRecordImageA, {r % 18, 17 - r % 18});
    }
    // Sixteen entries cover the fixed ones, 0 to 11, and the two custom ones, 12 and 13, that the
    // step test reaches.
    for (int k = 0; k < 16; ++k) {
      words(vc::kChoices + vc::kChoiceBytes * static_cast<uint32_t>(k), {record_of(k), icon_of(k), name_of(k)});
    }
    // Entry k holds 10k + 1 to 10k + 3, so a copied byte tells both its entry and its position: 32
    // is the middle byte of entry 3.
    for (int k = 0; k < 4; ++k) bytes(tm::kColourTable + 3 * static_cast<uint32_t>(k), {uint8_t(10 * k + 1), uint8_t(10 * k + 2), uint8_t(10 * k + 3)});
    // Script 0 leaves the main windows with no steps to run, so the tests call the screen
    // functions one at a time. The last test places these windows again with real scripts.
    place_main_window(tm::kWindow, 0);
    place_main_window(vc::kWindow, 0);
    for (uint32_t panel : tm::kPanels) {
      place_window_at(panel, {.elements = std::vector<ElementSpec>(5, ElementSpec{.kind = element_kind::kText}),
                              .palette = palette});
    }
    for (uint32_t panel : vc::kPanels) {
      std::vector<ElementSpec> elements(kPanelElements);
      // The model elements need a real block behind their data word, because a vehicle step writes
      // the model types through that pointer.
      for (int k = 0; k < vc::kModels; ++k) elements[vc::kFirstModelElement + k].data = scratch(32);
      elements[kPanelMarker].data = tm::kColourMarker;
      place_window_at(panel, {.elements = elements, .palette = palette});
    }
  }

  void place_main_window(uint32_t window, uint32_t script) {
    std::vector<ElementSpec> elements(kMainElements);
    elements[kMarker].data = tm::kColourMarker;
    elements[kScriptElement].behaviour = script;
    place_window_at(window, {.elements = elements, .palette = palette});
  }

  // Writes the match settings alone. Panels, pending counts and markers keep their old contents
  // until a screen function runs.
  void set_match(int players, int32_t kind, const Seats& teams, const Seats& types) {
    mem.write_u8(ms::kPlayerCount, static_cast<uint8_t>(players));
    mem.write_u32(ms::kMatchKind, static_cast<uint32_t>(kind));
    set_seats(ms::kSeatTeam, teams);
    set_seats(ms::kSeatType, types);
  }
  void set_seats(uint32_t base, const Seats& v) { words(base, {v[0], v[1], v[2], v[3]}); }
  Seats seats(uint32_t base) const {
    Seats v{};
    for (uint32_t s = 0; s < 4; ++s) v[s] = mem.read_u32(base + 4 * s);
    return v;
  }
  uint32_t data(uint32_t window, int n) const { return mem.read_u32(element(window, n) + el::kData); }
  uint8_t style(uint32_t window, int n) const { return mem.read_u8(element(window, n) + el::kStyle); }
  void set_data(uint32_t window, int n, uint32_t v) { mem.write_u32(element(window, n) + el::kData, v); }
  uint32_t masks(uint32_t window) const { return mem.read_u32(window + window_def::kMasks); }
  uint32_t handlers(uint32_t window) const { return mem.read_u32(window + window_def::kHandlers); }
  uint16_t player(uint32_t window) const { return mem.read_u16(window + window_def::kPlayer); }
  // Read as signed, so a count lowered once too often would show as -1 and not as 65535.
  int16_t team_pending() const { return static_cast<int16_t>(mem.read_u16(tm::kPanelsPending)); }
  int16_t vehicle_pending() const { return static_cast<int16_t>(mem.read_u16(vc::kPanelsPending)); }
  // The team styles of a main window's marker and the elements 2, 3 and 5 after it.
  std::array<uint8_t, 4> marker_styles(uint32_t window) const {
    return {style(window, kMarker), style(window, kMarker + 2), style(window, kMarker + 3), style(window, kMarker + 5)};
  }
  // These expectations go through the game's own team_style, so they prove which seat's style
  // lands on which element. The numbers themselves are checked as literals in the colour marker
  // test.
  static std::array<uint8_t, 4> styles_of(const Seats& teams) {
    return {tm::team_style(teams[0]), tm::team_style(teams[1]), tm::team_style(teams[2]), tm::team_style(teams[3])};
  }
  // The slot of a window, -1 when it is not open.
  int slot_of(uint32_t window) const {
    // The flags are tested first: a slot with zero flags counts as closed, whatever definition it
    // still holds.
    for (int s = 0; s < kWindowSlots; ++s) {
      if (flags(s) != 0 && definition(s) == window) return s;
    }
    return -1;
  }
  uint16_t flags_of(uint32_t window) const {
    // A window without a slot reports 0, the same as a closed slot, so callers can compare flags
    // without first checking that the window is open.
    const int s = slot_of(window);
    return s < 0 ? 0 : flags(s);
  }
  // Runs a screen function with the pad showing `held` as newly pressed.
  uint32_t run_pressed(uint32_t vram, uint32_t window, uint16_t held) {
    // The pad is cleared before the press, so that nothing held earlier counts, and again after
    // it, so that later calls in the same test do not see the button.
    reset_pad();
    set_pad(held);
    const uint32_t v0 = run(vram, {window});
    reset_pad();
    return v0;
  }
  void set_entry(int seat, int8_t entry) { mem.write_u8(vc::kSeatEntries + static_cast<uint32_t>(seat), static_cast<uint8_t>(entry)); }
  int8_t entry(int seat) const { return static_cast<int8_t>(mem.read_u8(vc::kSeatEntries + static_cast<uint32_t>(seat))); }
  // Gives the address held in the model element, not the element's own address; callers add the
  // placement offsets to it.
  uint32_t placement(uint32_t panel, int k) const { return data(panel, vc::kFirstModelElement + k); }

  uint32_t palette = 0;
};

// ---- the team set-up --------------------------------------------------------------------------------

TEST_F(Teams, TheSetUpGivesDefaultTeamsAPartnerAndResetsOnlyOnAChangedPlayerCountOrPairKind) {
  struct Case {
    const char* label;
    int players;
    int32_t kind;
    // A reset depends on comparing these with the present match. A change of kind matters just
    // when it goes into or out of kind 8, so 4 to 2 keeps the teams and 2 to 8 clears them.
    uint16_t last_players, last_kind;  // what the teams were last set up for
    Seats teams, types, levels;
    Seats want_teams, want_types;
  };
  // After a clear, seat 0 gets team 3 and seat 1 team 2, or 5 and 6 in kind 8. With one human,
  // seat 1 is switched on as a computer. The last row shows that filling in goes on without a
  // reset: the human seats on team 0 become 5, while those already on 5 or 6 stay.
  const Case cases[] = {
      {"one human, fresh, kind 2", 1, 2, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, {2, 2, 2, 2}, {3, 2, 0, 0}, {2, 1, 0, 0}},
      {"one human on team 1 from a previous visit", 1, 2, 1, 2, {1, 0, 0, 0}, {2, 0, 0, 0}, {1, 2, 3, 2},
       {1, 0, 0, 0}, {2, 1, 0, 0}},
      {"changed player count clears", 1, 2, 2, 2, {4, 1, 0, 0}, {2, 2, 0, 0}, {1, 2, 3, 2}, {3, 2, 0, 0}, {2, 1, 0, 0}},
      {"into kind 8 clears", 1, 8, 1, 2, {4, 1, 2, 0}, {2, 1, 1, 0}, {3, 3, 3, 3}, {5, 6, 0, 0}, {2, 1, 0, 0}},
      {"out of kind 8 clears", 2, 3, 2, 8, {5, 6, 0, 0}, {2, 2, 0, 0}, {1, 1, 1, 1}, {3, 2, 0, 0}, {2, 2, 0, 0}},
      {"unchanged keeps", 1, 2, 1, 4, {4, 1, 2, 0}, {2, 1, 1, 0}, {3, 1, 2, 2}, {4, 1, 2, 0}, {2, 1, 1, 0}},
      {"kind 8 within kind 8 keeps, four humans", 4, 8, 4, 8, {0, 6, 0, 5}, {2, 2, 2, 2}, {1, 2, 3, 1},
       {5, 6, 5, 5}, {2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts with empty slots, so the main window lands in slot 0 again and the parent
    // check below can expect 0.
    run(kResetWindows);
    open(tm::kWindow, 0);
    set_match(c.players, c.kind, c.teams, c.types);
    set_seats(ms::kSeatLevel, c.levels);
    // Writes two neighbouring halfwords, kSetUpPlayers and then kSetUpKind, in one go.
    halves(tm::kSetUpPlayers, {c.last_players, c.last_kind});
    EXPECT_EQ(run(kSetUpTeams, {tm::kWindow}), 1u);
    EXPECT_EQ(seats(ms::kSeatTeam), c.want_teams);
    EXPECT_EQ(seats(ms::kSeatType), c.want_types);
    EXPECT_EQ(team_pending(), c.players);
    EXPECT_EQ(mem.read_u16(tm::kSetUpPlayers), c.players);
    // The remembered kind is replaced on a reset alone. In the case last set up for kind 4 and now
    // in kind 2 nothing is reset, so kSetUpKind must still read 4 afterwards, although the player
    // count is written each time.
    const bool reset = c.last_players != c.players || (c.kind == 8) != (c.last_kind == 8);
    EXPECT_EQ(mem.read_u16(tm::kSetUpKind), reset ? c.kind : c.last_kind);
    for (uint32_t s = 0; s < 4; ++s) {
      SCOPED_TRACE("seat " + std::to_string(s));
      const uint32_t panel = tm::kPanels[s];
      const bool human = static_cast<int>(s) < c.players;
      EXPECT_EQ(flags_of(panel), human ? kWithHandler : kWithoutHandler);
      EXPECT_EQ(parent(slot_of(panel)), 0);
      // A human's panel answers to that human's pad, while the remaining panels belong to player
      // 0, which is what later lets L hand them the focus.
      EXPECT_EQ(player(panel), human ? s : 0u);
      EXPECT_EQ(masks(panel), tm::kChoosingMasks);
      EXPECT_EQ(handlers(panel), tm::kChoosingHandlers);
      EXPECT_EQ(data(panel, tm::kTitleElement), human ? tm::kHumanTitle : tm::kOtherTitle);
      // The same element has two uses: it shows the level on a human's panel and on or off for
      // other seats.
      const uint32_t switch_text = c.want_types[s] == 0 ? tm::kOffText : tm::kOnText;
      EXPECT_EQ(data(panel, tm::kSwitchElement), human ? level_text(c.levels[s]) : switch_text);
      EXPECT_EQ(style(panel, tm::kSwitchElement), human ? tm::kActive : tm::kPassive);
      EXPECT_EQ(data(panel, tm::kTeamElement), team_text(c.want_teams[s]));
      EXPECT_EQ(style(panel, tm::kTeamElement), human ? tm::kSelectable : tm::kPassive);
    }
    EXPECT_EQ(marker_styles(tm::kWindow), styles_of(c.want_teams));
  }
}

TEST_F(Teams, ATeamStepAvoidsPuttingEveryActiveSeatOnOneTeam) {
  struct Case {
    const char* label;
    int32_t kind;
    Seats teams, types;
    uint32_t seat;
    bool forwards;
    uint32_t want;
    bool other_window = false;  // a window other than the team panels
  };
  // A step moves one team along the ring, 1 to 4, or 5 and 6 in kind 8, and once more if all
  // active seats would then share a team. From 2 against a 3, forward gives 3, which is refused,
  // then 4. In kind 8 the second move leads back, so 5 against 6 stays 5. A seat alone always
  // matches itself and so moves by two, 3 to 1.
  const Case cases[] = {
      {"kind 8, 5 and 6: seat 0 stays", 8, {5, 6, 0, 0}, {2, 2, 0, 0}, 0, true, 5},
      {"kind 8, 5 and 6: seat 1 back stays", 8, {5, 6, 0, 0}, {2, 2, 0, 0}, 1, false, 6},
      {"kind 8, 5, 6, 5: seat 2 moves", 8, {5, 6, 5, 0}, {2, 2, 2, 0}, 2, true, 6},
      {"kind 8, a team 0 seat steps to 5", 8, {0, 6, 0, 0}, {2, 2, 0, 0}, 0, false, 5},
      {"2 and 3, seat 0 forward skips 3", 2, {2, 3, 0, 0}, {2, 2, 0, 0}, 0, true, 4},
      {"4 forward wraps to 1, then past the partner's 1", 2, {4, 1, 0, 0}, {2, 1, 0, 0}, 0, true, 2},
      {"1 backward wraps to 4", 2, {1, 2, 0, 0}, {2, 1, 0, 0}, 0, false, 4},
      {"alone moves by two", 2, {3, 0, 0, 0}, {2, 0, 0, 0}, 0, true, 1},
      {"alone backwards by two", 2, {3, 0, 0, 0}, {2, 0, 0, 0}, 0, false, 1},
      {"an empty seat's team does not count", 2, {2, 3, 0, 0}, {2, 0, 0, 0}, 0, true, 4},
      {"a computer seat steps as well", 2, {3, 2, 4, 0}, {2, 1, 0, 0}, 1, true, 4},
      {"a window other than T0..T2 is seat 3", 2, {3, 2, 4, 1}, {2, 1, 1, 1}, 3, true, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    set_match(1, c.kind, c.teams, c.types);
    // A window that is not one of the first three team panels is taken as seat 3, so a freshly
    // placed window has to change the last seat's team.
    const uint32_t panel = c.other_window ? place_window({.elements = std::vector<ElementSpec>(5)}) : tm::kPanels[c.seat];
    const uint32_t acting = element(panel, tm::kTeamElement);
    EXPECT_EQ(run(c.forwards ? kNextTeam : kPreviousTeam, {panel, acting}), 0u);
    // Comparing all four seats also proves that the step leaves the other teams alone.
    Seats want = c.teams;
    want[c.seat] = c.want;
    EXPECT_EQ(seats(ms::kSeatTeam), want);
    EXPECT_EQ(mem.read_u32(acting + el::kData), team_text(c.want));
    EXPECT_EQ(marker_styles(tm::kWindow), styles_of(want));
  }
}

TEST_F(Teams, TheSwitchStepsAHumansLevelAndTurnsComputersOnAndOffKeepingTheSinglesOpponent) {
  struct Level {
    uint32_t level;
    bool forwards;
    uint32_t want;
  };
  // Levels run round 1, 2, 3 in both directions: 3 forward gives 1 and 1 backward gives 3. A level
  // of 0, never set, steps forward to 1.
  for (const Level& l : {Level{3, true, 1}, Level{1, true, 2}, Level{1, false, 3}, Level{2, false, 1}, Level{0, true, 1}}) {
    SCOPED_TRACE(l.level);
    set_match(2, 2, {3, 2, 0, 0}, {2, 2, 0, 0});
    set_seats(ms::kSeatLevel, {1, l.level, 1, 1});
    // kSetUpTeams is not run in this test, so the title it would have written is put in place by
    // hand.
    set_data(tm::kPanels[1], tm::kTitleElement, tm::kHumanTitle);
    const uint32_t e = element(tm::kPanels[1], tm::kSwitchElement);
    EXPECT_EQ(run(l.forwards ? kNextSeatSwitch : kPreviousSeatSwitch, {tm::kPanels[1], e}), 0u);
    EXPECT_EQ(seats(ms::kSeatLevel), (Seats{1, l.want, 1, 1}));
    EXPECT_EQ(mem.read_u32(e + el::kData), level_text(l.want));
    EXPECT_EQ(seats(ms::kSeatType), (Seats{2, 2, 0, 0}));
  }

  struct Case {
    const char* label;
    int players;
    Seats teams, types;
    uint32_t seat;
    // The expected teams and types after the switch. Types equal to the starting ones mark a
    // refusal.
    Seats want_teams, want_types;  // equal to the set-up when refused
  };
  // Switching on gives type 1 and seat 0's team; switching off clears both type and team. With one
  // human, the computer that is the last seat on another team cannot go: in 3, 2 seat 1 stays, but
  // in 3, 2, 4 it may leave because seat 2 still opposes. With two humans on 3 and 2, the computer
  // on 2 can go, as a human opponent remains.
  const Case cases[] = {
      {"on joins seat 0's team", 1, {3, 2, 0, 0}, {2, 1, 0, 0}, 2, {3, 2, 3, 0}, {2, 1, 1, 0}},
      {"the single opponent stays", 1, {3, 2, 0, 0}, {2, 1, 0, 0}, 1, {3, 2, 0, 0}, {2, 1, 0, 0}},
      {"one of two opponents goes", 1, {3, 2, 4, 0}, {2, 1, 1, 0}, 1, {3, 0, 4, 0}, {2, 0, 1, 0}},
      {"a partner on seat 0's team goes", 1, {3, 2, 3, 0}, {2, 1, 1, 0}, 2, {3, 2, 0, 0}, {2, 1, 0, 0}},
      {"with two humans the last opponent goes", 2, {3, 2, 2, 0}, {2, 2, 1, 0}, 2, {3, 2, 0, 0}, {2, 2, 0, 0}},
  };
  // On and off is a two-way switch, so both directions must give the same result in each case.
  for (const bool forwards : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (forwards ? ", forwards" : ", backwards"));
      set_match(c.players, 2, c.teams, c.types);
      const uint32_t panel = tm::kPanels[c.seat];
      set_data(panel, tm::kTitleElement, tm::kOtherTitle);
      set_data(panel, tm::kSwitchElement, c.types[c.seat] == 0 ? tm::kOffText : tm::kOnText);
      // Marker values that no screen function writes. If 0x1234, 0x55 and 0x77 survive, a refused
      // switch has left the team text, its style and the main window's markers untouched.
      set_data(panel, tm::kTeamElement, 0x1234);
      mem.write_u8(element(panel, tm::kTeamElement) + el::kStyle, 0x55);
      for (int n : {kMarker, kMarker + 2, kMarker + 3, kMarker + 5}) mem.write_u8(element(tm::kWindow, n) + el::kStyle, 0x77);
      const uint32_t e = element(panel, tm::kSwitchElement);
      EXPECT_EQ(run(forwards ? kNextSeatSwitch : kPreviousSeatSwitch, {panel, e}), 0u);
      EXPECT_EQ(seats(ms::kSeatTeam), c.want_teams);
      EXPECT_EQ(seats(ms::kSeatType), c.want_types);
      // Each accepted switch changes a type, so equal types are enough to recognise a refusal.
      const bool refused = c.want_types == c.types;
      const bool on = c.want_types[c.seat] != 0;
      EXPECT_EQ(data(panel, tm::kSwitchElement), on ? tm::kOnText : tm::kOffText);
      EXPECT_EQ(data(panel, tm::kTeamElement), refused ? 0x1234u : team_text(c.want_teams[c.seat]));
      EXPECT_EQ(style(panel, tm::kTeamElement), refused ? 0x55 : on ? tm::kSelectable : tm::kPassive);
      if (refused) {
        EXPECT_EQ(marker_styles(tm::kWindow), (std::array<uint8_t, 4>{0x77, 0x77, 0x77, 0x77}));
      } else {
        EXPECT_EQ(marker_styles(tm::kWindow), styles_of(c.want_teams));
      }
    }
  }
}

TEST_F(Teams, ConfirmingLowersThePendingCountBackRaisesItAndTheLastConfirmationSignals) {
  run(kResetWindows);
  open(tm::kWindow, 0);
  set_match(1, 2, {0, 0, 0, 0}, {0, 0, 0, 0});
  run(kSetUpTeams, {tm::kWindow});
  const uint32_t t0 = tm::kPanels[0];
  // With one human still choosing, the wait step returns 0, which keeps the screen where it is.
  EXPECT_EQ(run(kAwaitTeamsReady, {tm::kWindow}), 0u);
  // Confirming does three things together: it lowers the count, swaps the panel's masks and
  // handlers for the confirmed set, and greys both elements. The back step below must undo all
  // three.
  EXPECT_EQ(run_pressed(kConfirmTeamPanel, t0, kA), 0u);
  EXPECT_EQ(masks(t0), tm::kConfirmedMasks);
  EXPECT_EQ(handlers(t0), tm::kConfirmedHandlers);
  EXPECT_EQ(team_pending(), 0);
  EXPECT_EQ(style(t0, tm::kSwitchElement), tm::kPassive);
  EXPECT_EQ(style(t0, tm::kTeamElement), tm::kPassive);

  EXPECT_EQ(run(kUnconfirmTeamPanel, {t0}), 0u);
  EXPECT_EQ(masks(t0), tm::kChoosingMasks);
  EXPECT_EQ(handlers(t0), tm::kChoosingHandlers);
  EXPECT_EQ(team_pending(), 1);
  EXPECT_EQ(style(t0, tm::kSwitchElement), tm::kActive);
  EXPECT_EQ(style(t0, tm::kTeamElement), tm::kSelectable);
  // Back on a switched-off seat's panel leaves its team passive.
  EXPECT_EQ(run(kUnconfirmTeamPanel, {tm::kPanels[2]}), 0u);
  EXPECT_EQ(style(tm::kPanels[2], tm::kTeamElement), tm::kPassive);
  // Going back adds one without asking whether the panel had been confirmed, so this panel, which
  // never was, takes the count from 1 to 2.
  EXPECT_EQ(team_pending(), 2);

  // The count is set by hand, because the extra back step above has left it at 2 with just one
  // human to confirm.
  mem.write_u16(tm::kPanelsPending, 0);
  EXPECT_EQ(run(kAwaitTeamsReady, {tm::kWindow}), 1u);
  // At zero the wait step returns 1, raises signal A and closes the panels, leaving the main
  // window alone in slot 0.
  EXPECT_EQ(mem.read_u16(kMenuSignalA), 1);
  EXPECT_EQ(flags(0), window_flag::kOpen | window_flag::kPending | window_flag::kShown);
  for (int s = 1; s < kWindowSlots; ++s) EXPECT_EQ(flags(s), 0) << "slot " << s;
}

TEST_F(Teams, LPassesPlayerZerosFocusToTheNextPanelItDrives) {
  run(kResetWindows);
  open(tm::kWindow, 0);
  set_match(1, 2, {0, 0, 0, 0}, {0, 0, 0, 0});
  run(kSetUpTeams, {tm::kWindow});
  update();  // arms T0's handler
  const uint32_t t0 = tm::kPanels[0], t1 = tm::kPanels[1], t2 = tm::kPanels[2];
  ASSERT_EQ(flags_of(t0), window_flag::kOpen | window_flag::kHandler | window_flag::kShown);
  // With A and L pressed together L wins: the focus moves on and the panel is not confirmed, so
  // the count stays at 1.
  EXPECT_EQ(run_pressed(kConfirmTeamPanel, t0, kA | kL), 0u);
  EXPECT_EQ(team_pending(), 1);  // not confirmed
  // Control passes by flags. The old panel loses its handler at once, while the new one is pending
  // and takes input after the next update, so two panels do not act on the same press.
  EXPECT_EQ(flags_of(t0), kWithoutHandler);
  EXPECT_EQ(flags_of(t1), kWithHandler);
  EXPECT_EQ(style(t0, tm::kSwitchElement), tm::kPassive);
  EXPECT_EQ(style(t1, tm::kSwitchElement), tm::kActive);
  EXPECT_EQ(style(t1, tm::kTeamElement), tm::kSelectable);  // the partner is on
  update();
  // From T1 the next panel with player 0 is T2 (off: its team stays passive).
  run(kPassTeamControl, {t1});
  EXPECT_EQ(flags_of(t1), kWithoutHandler);
  EXPECT_EQ(flags_of(t2), kWithHandler);
  EXPECT_EQ(style(t2, tm::kSwitchElement), tm::kActive);
  EXPECT_EQ(style(t2, tm::kTeamElement), tm::kPassive);
  // A human panel of another player never passes.
  mem.write_u16(t2 + window_def::kPlayer, 2);
  const uint16_t before = flags_of(t2);
  run(kPassTeamControl, {t2});
  EXPECT_EQ(flags_of(t2), before);
}

TEST_F(Teams, TheNotReadyOverlaysSuspendTheirScreenAndTheResumeGivesStatusThree) {
  // Both screens have the same overlay behaviour with different addresses, so one loop checks the
  // two sets.
  struct Screen {
    const char* label;
    uint32_t open_overlay, resume, pending, overlay, window;
    const uint32_t (&panels)[4];
  };
  const Screen screens[] = {
      {"teams", kOpenTeamNotReadyOverlay, kResumeTeamPanels, tm::kPanelsPending, tm::kNotReadyWindow, tm::kWindow, tm::kPanels},
      {"vehicles", kOpenVehicleNotReadyOverlay, kResumeVehiclePanels, vc::kPanelsPending, vc::kNotReadyWindow, vc::kWindow,
       vc::kPanels},
  };
  for (const Screen& s : screens) {
    SCOPED_TRACE(s.label);
    place_window_at(s.overlay, {});
    run(kResetWindows);
    open(s.window, 0);
    // The panels must not hide their parent, and the update after them arms the handlers, so that
    // there is something for the overlay to suspend.
    for (uint32_t panel : s.panels) open(panel, s.window, open_mode::kKeepParentShown);
    update();
    // With nobody pending there is nothing to warn about: the call returns 0 and opens no window.
    mem.write_u16(s.pending, 0);
    EXPECT_EQ(run(s.open_overlay), 0u);
    EXPECT_EQ(slot_of(s.overlay), -1);
    mem.write_u16(s.pending, 1);
    EXPECT_NE(run(s.open_overlay), 0u);
    const int overlay = slot_of(s.overlay);
    ASSERT_GE(overlay, 0);
    // The overlay is a root window, not a child of the screen, so suspending has to reach the main
    // window and its four panels one by one.
    EXPECT_EQ(parent(overlay), -1);
    for (uint32_t panel : s.panels) EXPECT_EQ(flags_of(panel) & window_flag::kHandler, 0);
    EXPECT_EQ(flags_of(s.window) & window_flag::kHandler, 0);
    // Resuming leaves the closing to its caller through the status it returns. The handlers come
    // back as pending, not armed, so the screen takes input again after the next update.
    EXPECT_EQ(static_cast<int16_t>(run(s.resume)), window_status::kCloseChain);
    for (uint32_t panel : s.panels) EXPECT_EQ(flags_of(panel), kWithHandler);
    EXPECT_EQ(flags_of(s.window) & window_flag::kPending, window_flag::kPending);
  }
}

TEST_F(Teams, TheColourMarkersShowTheSeatsTeamsAndTheColoursAreCopiedByTeam) {
  // Four different teams, out of order, so that a marker showing its seat number in place of its
  // team would fail.
  set_match(1, 8, {5, 6, 4, 3}, {2, 1, 1, 1});
  run(kShowVehicleColours);
  EXPECT_EQ(marker_styles(vc::kWindow), (std::array<uint8_t, 4>{1, 2, 4, 3}));
  const uint8_t panel_styles[4] = {1, 2, 4, 3};
  // The colour entry is the style less one. Seat 2 on team 4 has style 4 and entry 3, so its
  // target must read 31, 32, 33.
  const uint32_t colour_index[4] = {0, 1, 3, 2};
  for (uint32_t s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(style(vc::kPanels[s], kPanelMarker), panel_styles[s]);
    for (uint32_t b = 0; b < 3; ++b) {
      EXPECT_EQ(mem.read_u8(tm::kColourTargets[s] + b), 10 * colour_index[s] + b + 1);
    }
  }
  EXPECT_EQ(marker_styles(tm::kWindow), (std::array<uint8_t, 4>{0, 0, 0, 0}));  // only the vehicle screen
  // Teams 0 and 7 have no colour style; their colour is entry 2.
  set_match(1, 2, {0, 7, 1, 2}, {2, 1, 1, 1});
  run(kShowTeamColours);
  EXPECT_EQ(marker_styles(tm::kWindow), (std::array<uint8_t, 4>{0x10, 0x10, 1, 2}));
  // The colour targets are read after the vehicle screen's call, as that is the one shown to copy
  // colours. Entry 2 begins with 21, so both seats without a team style must start with it.
  run(kShowVehicleColours);
  EXPECT_EQ(mem.read_u8(tm::kColourTargets[0]), 21);
  EXPECT_EQ(mem.read_u8(tm::kColourTargets[1]), 21);
}

TEST_F(Teams, AWindowWithoutAMarkerKeepsItsElements) {
  // Replaces the main window with one whose three elements are not given the colour marker, so the
  // search finds no place to start and must write no style.
  place_window_at(tm::kWindow, {.elements = std::vector<ElementSpec>(3, ElementSpec{.style = 0x42}), .palette = palette});
  set_match(1, 2, {1, 2, 3, 4}, {2, 1, 1, 1});
  run(kShowTeamColours);
  for (int n = 0; n < 3; ++n) EXPECT_EQ(style(tm::kWindow, n), 0x42);
}

TEST_F(Teams, TheModelSpinAddsTheConvertedStepToTheYaw) {
  struct Case {
    float delta, rate, split;
    uint16_t yaw, want;
  };
  // The last row sits exactly on the split: 4096 is already reduced by 4096, which leaves a step
  // of 0 and the yaw at 10.
  const Case cases[] = {
      {2.0f, 100.25f, 4096.0f, 0xFFF0, 0x00B8},  // 200.5 truncates to 200, wraps modulo 2^16
      {1.0f, 5000.0f, 4096.0f, 10, 914},         // from the split on: 5000 - 4096
      {1.0f, 4096.0f, 4096.0f, 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    set_delta(c.delta);
    K(tm::kModelSpinRate, c.rate);
    K(tm::kModelSpinSplit, c.split);
    const uint32_t model = scratch(32);
    mem.write_u16(model + vc::kPlacementYaw, c.yaw);
    // The function finds the model through the element it is given, so a loose element and a
    // window argument of 0 are enough.
    const uint32_t e = scratch(16);
    mem.write_u32(e + el::kData, model);
    EXPECT_EQ(run(kSpinElementModel, {0, e}), 0u);
    EXPECT_EQ(mem.read_u16(model + vc::kPlacementYaw), c.want);
  }
}

// ---- the vehicle choice --------------------------------------------------------------------------------

TEST_F(Teams, VehicleStepsSkipLockedEntriesAndWrapAtTheTablesEndWithItsCustomRecords) {
  struct Case {
    const char* label;
    // Entries 2 and 3 have an unlock byte each, and custom is the number of extra entries after
    // the fixed ones.
    uint8_t unlock2, unlock3, custom;
    int seat;
    int8_t from;
    bool forwards;
    int8_t want;
  };
  // With both locked, forward from 1 passes 2 and 3 and lands on 4. The last entry is 11 plus the
  // custom count, so with two custom records 13 is followed by 0, and 0 backward gives 13. Without
  // them the ring closes at 11.
  const Case cases[] = {
      {"both locked, forward from 1", 0, 0, 0, 0, 1, true, 4},
      {"both locked, backward from 4", 0, 0, 0, 1, 4, false, 1},
      {"entry 2 open, forward from 1", 1, 0, 0, 2, 1, true, 2},
      {"entry 2 open, backward from 4", 1, 0, 0, 3, 4, false, 2},
      {"entry 3 open, forward from 1", 0, 1, 0, 0, 1, true, 3},
      {"both open, backward from 3", 1, 1, 0, 0, 3, false, 2},
      {"no custom, next from 11", 0, 0, 0, 1, 11, true, 0},
      {"no custom, previous from 0", 0, 0, 0, 2, 0, false, 11},
      {"two custom, next from 11", 0, 0, 2, 3, 11, true, 12},
      {"two custom, next from 13", 0, 0, 2, 3, 13, true, 0},
      {"two custom, previous from 0", 0, 0, 2, 0, 0, false, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The two unlock bytes are neighbours and are written as a pair.
    bytes(vc::kUnlock2, {c.unlock2, c.unlock3});
    mem.write_u8(vc::kCustomCount, c.custom);
    // The other seats start on entry 5 and, below, on vehicle 99, which is no record here, so a
    // write to the wrong seat is noticed.
    for (int s = 0; s < 4; ++s) set_entry(s, 5);
    set_entry(c.seat, c.from);
    set_seats(ms::kSeatVehicle, {99, 99, 99, 99});
    const uint32_t panel = vc::kPanels[c.seat];
    EXPECT_EQ(run(c.forwards ? kNextVehicleChoice : kPreviousVehicleChoice, {panel}), 0u);
    EXPECT_EQ(entry(c.seat), c.want);
    for (int s = 0; s < 4; ++s) {
      if (s != c.seat) EXPECT_EQ(entry(s), 5) << "seat " << s;
    }
    Seats want_vehicles = {99, 99, 99, 99};
    // The seat stores the record number and not the entry number: entry 4 becomes vehicle 3, while
    // a custom entry such as 12 keeps its number.
    const uint32_t r = record_of(c.want);
    want_vehicles[static_cast<size_t>(c.seat)] = r;
    EXPECT_EQ(seats(ms::kSeatVehicle), want_vehicles);
    for (int k = 0; k < vc::kModels; ++k) {
      EXPECT_EQ(mem.read_u16(placement(panel, k) + vc::kPlacementType), model_type(r, static_cast<uint32_t>(k)));
    }
    EXPECT_EQ(data(panel, vc::kNameElement), name_of(c.want));
    EXPECT_EQ(masks(panel), vc::kChoosingMasks);
    EXPECT_EQ(handlers(panel), vc::kChoosingHandlers);
    const uint32_t seat_word = 4 * static_cast<uint32_t>(c.seat);
    // The images come from the record's codes, with code 1 first in the table. Landing on entry 4
    // means record 3, codes 3 and 14, and so kCodeImages[2] for image A and kCodeImages[13] for
    // image B.
    EXPECT_EQ(mem.read_u32(vc::kImagesA + seat_word), r % 18 >= 1 ? vc::kCodeImages[r % 18 - 1] : 0u);
    EXPECT_EQ(mem.read_u32(vc::kImagesB + seat_word), 17 - r % 18 >= 1 ? vc::kCodeImages[17 - r % 18 - 1] : 0u);
  }
  // Any other window is no panel: nothing changes.
  set_entry(3, 4);
  // A team step takes an unknown window as seat 3, but a vehicle step ignores it. Seat 3 is moved
  // to entry 4 beforehand, so falling back to that seat would show.
  EXPECT_EQ(run(kNextVehicleChoice, {place_window({.elements = std::vector<ElementSpec>(kPanelElements)})}), 0u);
  EXPECT_EQ(entry(3), 4);
}

TEST_F(Teams, CodeImagesCoverEveryCodeAndNoneOutside) {
  // The codes take in both ends of the range, the first value past each end and the largest
  // unsigned value, which must not slip through as -1.
  for (uint32_t code : {0u, 1u, 8u, 11u, 17u, 18u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(run(kCodeImage, {code}), code >= 1 && code <= 17 ? vc::kCodeImages[code - 1] : 0u);
  }
  // Literal addresses check the table itself, since the loop above compares the function with that
  // same table. Code 8 is in range yet has no image, so callers must expect 0 for a valid code
  // too.
  EXPECT_EQ(run(kCodeImage, {1}), 0x80117468u);
  EXPECT_EQ(run(kCodeImage, {8}), 0u);
  EXPECT_EQ(run(kCodeImage, {17}), 0x8011744Cu);
}

TEST_F(Teams, TheVehiclePanelsOpenHumansWithAHandlerAndComputersWithoutOneCountingOnlyHumans) {
  run(kResetWindows);
  open(vc::kWindow, 0);
  // One match holds every kind of seat: two humans, a computer and an empty seat.
  set_match(2, 2, {3, 2, 4, 0}, {2, 2, 1, 0});
  for (int s = 0; s < 4; ++s) set_entry(s, static_cast<int8_t>(s + 4));
  EXPECT_EQ(run(kOpenVehiclePanels, {vc::kWindow}), 1u);
  EXPECT_EQ(vehicle_pending(), 2);
  // All four seats receive a vehicle, the empty one included: entries 4 to 7 give records 3, 2, 1
  // and 0.
  EXPECT_EQ(seats(ms::kSeatVehicle), (Seats{record_of(4), record_of(5), record_of(6), record_of(7)}));
  const uint16_t want_flags[4] = {kWithHandler, kWithHandler, kWithoutHandler, 0};
  // A computer's panel belongs to player 0, and the empty seat's panel gets 0xFF, a number that no
  // pad has, so the focus search does not stop there.
  const uint16_t want_player[4] = {0, 1, 0, 0xFF};
  const uint8_t want_style[4] = {vc::kActive, vc::kActive, vc::kConfirmed, 0};
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    const uint32_t panel = vc::kPanels[s];
    EXPECT_EQ(flags_of(panel), want_flags[s]);
    // The parent is checked for open panels alone, since a closed panel has no slot to ask.
    if (want_flags[s] != 0) EXPECT_EQ(parent(slot_of(panel)), 0);
    EXPECT_EQ(player(panel), want_player[s]);
    EXPECT_EQ(style(panel, vc::kNameElement), want_style[s]);
    // The name and models are filled in even for the panel that stays closed.
    EXPECT_EQ(data(panel, vc::kNameElement), name_of(s + 4));
    EXPECT_EQ(mem.read_u16(placement(panel, 0) + vc::kPlacementType), model_type(record_of(s + 4), 0));
  }
  EXPECT_EQ(marker_styles(vc::kWindow), (std::array<uint8_t, 4>{3, 2, 4, 0x10}));
}

TEST_F(Teams, LOnAVehiclePanelMovesTheFocusOnlyToPanelsPlayerZeroDrives) {
  struct Case {
    const char* label;
    int players;
    Seats types;
  };
  // In the first match the other panels belong to players 1 and 2 or to nobody, so L finds no
  // target. In the second, player 0 also drives the computer's panel.
  for (const Case& c : {Case{"three humans, no computer", 3, {2, 2, 2, 0}}, Case{"one human, computer in seat 1", 1, {2, 1, 0, 0}}}) {
    SCOPED_TRACE(c.label);
    run(kResetWindows);
    open(vc::kWindow, 0);
    set_match(c.players, 2, {3, 2, 4, 1}, c.types);
    run(kOpenVehiclePanels, {vc::kWindow});
    update();
    const uint32_t p0 = vc::kPanels[0], p1 = vc::kPanels[1];
    // Taken after the update, so the comparison covers armed handlers: an L without a target must
    // neither disarm P0 nor set it pending again.
    const uint16_t p0_flags = flags_of(p0), p1_flags = flags_of(p1);
    EXPECT_EQ(run_pressed(kConfirmVehicle, p0, kL), 0u);
    EXPECT_EQ(vehicle_pending(), c.players);
    EXPECT_EQ(masks(p0), vc::kChoosingMasks);
    if (c.players == 3) {
      EXPECT_EQ(flags_of(p0), p0_flags);
      EXPECT_EQ(flags_of(p1), p1_flags);
      EXPECT_EQ(style(p0, vc::kNameElement), vc::kActive);
      continue;
    }
    EXPECT_EQ(flags_of(p0), kWithoutHandler);
    EXPECT_EQ(flags_of(p1), kWithHandler);
    EXPECT_EQ(style(p0, vc::kNameElement), vc::kConfirmed);
    EXPECT_EQ(style(p1, vc::kNameElement), vc::kActive);
    // Turns P1's pending flag into an armed handler, so the second L starts from the state a
    // player would meet a frame later.
    update();
    EXPECT_EQ(run_pressed(kConfirmVehicle, p1, kL), 0u);  // past the closed seats 2 and 3, back to P0
    EXPECT_EQ(flags_of(p1), kWithoutHandler);
    EXPECT_EQ(flags_of(p0), kWithHandler);
    EXPECT_EQ(style(p0, vc::kNameElement), vc::kActive);
    EXPECT_EQ(style(p1, vc::kNameElement), vc::kConfirmed);
  }
}

TEST_F(Teams, ConfirmingAVehicleAndGoingBackAndTheReadyAndBackSignals) {
  run(kResetWindows);
  open(vc::kWindow, 0);
  set_match(1, 2, {3, 2, 0, 0}, {2, 1, 0, 0});
  run(kOpenVehiclePanels, {vc::kWindow});
  const uint32_t p0 = vc::kPanels[0];
  // The human's panel is still pending, so the wait step returns 0 and signals nothing.
  EXPECT_EQ(run(kAwaitVehiclesReady, {vc::kWindow}), 0u);
  EXPECT_EQ(run_pressed(kConfirmVehicle, p0, kA), 0u);
  EXPECT_EQ(vehicle_pending(), 0);
  EXPECT_EQ(masks(p0), vc::kConfirmedMasks);
  EXPECT_EQ(handlers(p0), vc::kConfirmedHandlers);
  EXPECT_EQ(style(p0, vc::kNameElement), vc::kConfirmed);
  EXPECT_EQ(run(kUnconfirmVehicle, {p0}), 0u);
  EXPECT_EQ(vehicle_pending(), 1);
  EXPECT_EQ(masks(p0), vc::kChoosingMasks);
  EXPECT_EQ(handlers(p0), vc::kChoosingHandlers);
  EXPECT_EQ(style(p0, vc::kNameElement), vc::kActive);
  // The back step has raised the count to 1 again, so a second confirmation is needed before the
  // wait step can finish.
  run_pressed(kConfirmVehicle, p0, kA);
  EXPECT_EQ(run(kAwaitVehiclesReady, {vc::kWindow}), 1u);
  EXPECT_EQ(mem.read_u16(kMenuSignalA), 1);
  for (int s = 1; s < kWindowSlots; ++s) EXPECT_EQ(flags(s), 0) << "slot " << s;

  run(kResetWindows);
  open(vc::kWindow, 0);
  // The panels are opened afresh with one human pending: going back does not need a zero count. It
  // raises signal B instead of A, returns 0, and closes the panels just as finishing does.
  run(kOpenVehiclePanels, {vc::kWindow});
  EXPECT_EQ(run(kSignalVehicleBack, {vc::kWindow}), 0u);
  EXPECT_EQ(mem.read_u16(kMenuSignalB), 1);
  for (int s = 1; s < kWindowSlots; ++s) EXPECT_EQ(flags(s), 0) << "slot " << s;
}

TEST_F(Teams, TheDetailsSwitchTheElementKindsOfThePanel) {
  const uint32_t p = vc::kPanels[2];
  EXPECT_EQ(run(kShowChoiceDetails, {p}), 14u);
  const uint8_t shown[14] = {1, 1, 1, 1, 20, 22, 21, 21, 21, 21, 21, 22, 14, 14};
  for (int n = 0; n < 14; ++n) EXPECT_EQ(mem.read_u8(element(p, n) + el::kKind), shown[n]) << n;
  // Hiding gives element 3 kind 23 and elements 4 to 13 kind 1; the loop starts at 3 and makes no
  // claim about the first three.
  EXPECT_EQ(run(kHideChoiceDetails, {p}), 1u);
  for (int n = 3; n < 14; ++n) EXPECT_EQ(mem.read_u8(element(p, n) + el::kKind), n == 3 ? 23 : 1) << n;
  // The return value depends on the panel's elements: a bare definition block gives 1 and 23 where
  // a full panel gives 14 and 1, so it cannot be read as plain success or failure.
  const uint32_t bare = scratch(window_def::kBytes);
  EXPECT_EQ(run(kShowChoiceDetails, {bare}), 1u);
  EXPECT_EQ(run(kHideChoiceDetails, {bare}), 23u);
}

TEST_F(Teams, TheBadgeIsDrawnInTheRecordsColourBehindTheCentredIcon) {
  gametest::Recorder& mode = fake(callee::kSet2DRenderMode, "set2DRenderMode");
  gametest::Recorder& image = fake(callee::kDrawImage, "drawImage");
  K(vc::kFirstBadgeScale, 0.5f);
  K(vc::kBadgeScale, 0.75f);
  K(vc::kIconScale, 1.25f);
  // An odd width shows how the centring rounds: half of 33 is cut to 16, and half of 20 is 10.
  halves(vc::kBadgeImage + vc::kImageWidth, {33, 20});
  const uint32_t p = vc::kPanels[1];
  // The drawing point is window plus element, 5 + 4 = 9 across and 100 + 10 = 110 down.
  halves(p + window_def::kX, {5, 100});
  const uint32_t e = element(p, vc::kBadgeElement);
  halves(e + el::kX, {4, 10});
  struct Case {
    int8_t entry;  // record 7 - entry
    uint32_t colour;
    float scale;
  };
  // Entries 7 to 4 are records 0 to 3, which have a badge colour each; record 0 alone uses the
  // first scale. Entry 3 is record 4 and entry 9 is record 9, both past the colours, so the icon
  // is drawn without a badge.
  const Case cases[] = {{7, 0x0000C8FF, 0.5f}, {6, 0x00C800FF, 0.75f}, {5, 0xC80000FF, 0.75f}, {4, 0xFFC800FF, 0.75f},
                        {3, 0, 0}, {9, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.entry));
    set_entry(1, c.entry);
    halves(icon_of(c.entry) + vc::kImageWidth, {30, 9});
    // The cursor word points at the next free place in the display list, and the function moves it
    // on as it writes.
    const uint32_t list = scratch(64), cursor_word = scratch(4);
    mem.write_u32(cursor_word, list);
    // The recorders keep the calls of earlier cases, so each case counts from where the previous
    // one ended.
    const size_t modes = mode.count(), images = image.count();
    run(kDrawChoiceBadge, {cursor_word, p, e});
    const std::vector<Seen> m = mode.calls(), i = image.calls();
    const bool badge = c.colour != 0;
    ASSERT_EQ(m.size() - modes, badge ? 2u : 1u);
    ASSERT_EQ(i.size() - images, badge ? 2u : 1u);
    // A badge adds one command of two words, the second being its colour, so the cursor moves by
    // 8. Without a badge nothing is written.
    EXPECT_EQ(mem.read_u32(cursor_word), badge ? list + 8 : list);
    // The position is compared as signed because centring can push it left of zero: the badge
    // starts at 9 - 16 = -7. Both scales are passed on the stack and compared by their bits, so
    // they must match exactly.
    auto expect_image = [&](const Seen& s, uint32_t img, int32_t x, int32_t y, float scale) {
      EXPECT_EQ(s.a[1], img);
      EXPECT_EQ(static_cast<int32_t>(s.a[2]), x);
      EXPECT_EQ(static_cast<int32_t>(s.a[3]), y);
      EXPECT_EQ(s.stack[0], game::float_bits(scale));
      EXPECT_EQ(s.stack[1], game::float_bits(scale));
    };
    if (badge) {
      EXPECT_EQ(m[modes].a[1], 2u);
      EXPECT_EQ(mem.read_u32(list), 0xFA000000u);
      EXPECT_EQ(mem.read_u32(list + 4), c.colour);
      expect_image(i[images], vc::kBadgeImage, 9 - 16, 110 - 10, c.scale);
    }
    // The icon comes last, so it lies over the badge, and its render mode is set again after the
    // badge's mode 2.
    EXPECT_EQ(m.back().a[1], 1u);
    expect_image(i.back(), icon_of(c.entry), 9 - 15, 110 - 4, 1.25f);
  }
  // Any other window draws nothing.
  const size_t images = image.count();
  // The counts stay equal because the window is looked up before anything is drawn.
  run(kDrawChoiceBadge, {scratch(4), place_window({.elements = std::vector<ElementSpec>(4)}), e});
  EXPECT_EQ(image.count(), images);
}

TEST_F(Teams, TheStagePlacesFiveModelsAroundItsAngleAndTurnsIt) {
  // sin and cos answer t / 65536 and 1 - t / 65536, so every model's place shows its angle.
  fake(callee::kSinAngle16, "sinAngle16").does([](uint8_t*, quorl_context* ctx) {
    quorl::set_fpr_f32(ctx, 0, static_cast<float>(quorl::arg_u32(ctx, quorl::r_a0)) / 65536.0f);
  });
  fake(callee::kCosAngle16, "cosAngle16").does([](uint8_t*, quorl_context* ctx) {
    quorl::set_fpr_f32(ctx, 0, 1.0f - static_cast<float>(quorl::arg_u32(ctx, quorl::r_a0)) / 65536.0f);
  });
  K(vc::kStageRadius, 3.0f);
  K(vc::kStageDepthA, -7.5f);
  K(vc::kStageDepthB, 1.0e8f);
  K(vc::kStageSpinRate, 300.0f);
  K(vc::kStageSpinSplit, 1000.0f);
  struct Case {
    const char* label;
    uint32_t panel;
    int seat;
    float delta;
    uint16_t angle, want;
  };
  const uint32_t other = place_window({.elements = std::vector<ElementSpec>(kPanelElements)});
  // The step is delta times 300. For P2 that is 600, below the split, so 0xF000 becomes 0xF258.
  // For P0 it is 1200, reduced to 200, so 0xFF00 becomes 0xFFC8. A window that is no panel turns
  // seat 3, from 7 to 307.
  const Case cases[] = {
      {"P2 below the split", vc::kPanels[2], 2, 2.0f, 0xF000, 0xF258},
      {"P0 from the split on", vc::kPanels[0], 0, 4.0f, 0xFF00, 0xFFC8},  // 1200 - 1000
      {"another window turns seat 3", other, 3, 1.0f, 7, 307},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const uint32_t stage = element(c.panel, vc::kStageElement);
    for (int k = 0; k < vc::kModels; ++k) {
      // The models hang on the elements from the second after the stage on. The vehicle panels got
      // their blocks in SetUp; the extra window has none yet and receives them here.
      if (mem.read_u32(stage + el::kBytes * static_cast<uint32_t>(2 + k) + el::kData) == 0) {
        mem.write_u32(stage + el::kBytes * static_cast<uint32_t>(2 + k) + el::kData, scratch(32));
      }
    }
    // The other seats hold 0x1111, so turning the wrong stage is noticed.
    for (int s = 0; s < 4; ++s) mem.write_u16(vc::kStageAngles + 2 * static_cast<uint32_t>(s), s == c.seat ? c.angle : 0x1111);
    set_delta(c.delta);
    EXPECT_EQ(run(kSpinChoiceCarousel, {c.panel, stage}), 0u);
    for (uint32_t k = 0; k < 5; ++k) {
      const uint32_t m = mem.read_u32(stage + el::kBytes * (2 + k) + el::kData);
      // The models stand 0x3333, a fifth of a turn, apart, and the sum wraps at 16 bits: from
      // 0xF000 the second stands at 0x2333. The starting angle is used, not the turned one, so the
      // places are worked out before the angle moves on.
      const uint16_t t = static_cast<uint16_t>(c.angle + k * 0x3333);
      const float s = static_cast<float>(t) / 65536.0f, co = 1.0f - static_cast<float>(t) / 65536.0f;
      volatile float rc = 3.0f * co;  // the product rounds before the sums
      EXPECT_EQ(mem.read_f32(m + vc::kPlacementX), 3.0f * s) << k;
      // An exact comparison needs the same single-precision roundings as the game. Near 1.0e8
      // neighbouring floats are 8 apart, so adding a value between -7.5 and -4.5 gives 99999992.
      EXPECT_EQ(mem.read_f32(m + vc::kPlacementZ), (rc + -7.5f) + 1.0e8f) << k;
    }
    for (int s = 0; s < 4; ++s) {
      EXPECT_EQ(mem.read_u16(vc::kStageAngles + 2 * static_cast<uint32_t>(s)), s == c.seat ? c.want : 0x1111) << s;
    }
  }
}

// ---- the real callers ------------------------------------------------------------------------------------

TEST_F(Teams, TheMenusDispatcherLeadsThroughTheTeamPanelsToTheVehiclePanels) {
  const uint32_t scratch_pad = scratch(16);
  fake_hook(game::yield_while_busy_word_hook, "yield_while_busy_word_hook");
  fake(callee::kRequestControllerPoll, "requestControllerPoll");
  fake(kDrawWindows, "drawWindows");
  // The pad as the console reads it: the same buttons pressed for every window of one frame.
  uint16_t pressed = 0;
  // Each read returns the same block with the current buttons as both held and pressed, so the
  // test controls a press by changing one variable between frames.
  fake(callee::kReadController, "readController").does([&](uint8_t*, quorl_context* ctx) {
    const uint32_t pad = scratch_pad;
    mem.write_u32(pad + pad_state::kHeld, pressed);
    mem.write_u32(pad + pad_state::kPressed, pressed);
    quorl::set_gpr_s32(ctx, quorl::r_v0, pad);
  });
  place_window_at(mm::kMenuWindow,
                  {.elements = {{.behaviour = scripted({call_function(kMenuSignalAValueCall), call_function(kDispatchMenuChoice)})}},
                   .palette = palette});
  // The script's order carries the flow: set up the panels, wait while the count is above zero,
  // then open the vehicle screen. Opening it earlier would skip the players' choice.
  place_main_window(tm::kWindow, scripted({call_function(kSetUpTeams), call_function(kAwaitTeamsReady),
                                           call_function(kOpenVehicleScreen)}));
  place_main_window(vc::kWindow, scripted({call_function(kOpenVehiclePanels), call_function(kAwaitVehiclesReady)}));
  // kSetUpTeams points the panels at these shared blocks, so filling them in ties A to confirming
  // for each team panel that has a handler.
  mem.write_u32(tm::kChoosingMasks + input_mask::kOther, kA);
  mem.write_u32(tm::kChoosingHandlers + window_handler::kOther, kConfirmTeamPanel);
  set_match(1, 2, {0, 0, 0, 0}, {0, 0, 0, 0});
  mem.write_u32(kFramesInState, 1);
  mem.write_u32(kFramesInMode, 1);
  run(kResetWindows);
  open(mm::kMenuWindow, 0);
  auto frame = [&] { run(kFrontEndFrame); };
  frame();
  // The value the dispatcher turns into opening the team screen.
  mem.write_u16(kMenuSignalA, 4);
  // The number of frames a script needs is left open, but the limit of five makes a screen that
  // never opens fail at the assertions below instead of looping for ever.
  for (int i = 0; i < 5 && slot_of(tm::kPanels[0]) < 0; ++i) frame();
  ASSERT_GE(slot_of(tm::kWindow), 0);
  ASSERT_GE(slot_of(tm::kPanels[0]), 0);
  EXPECT_EQ(seats(ms::kSeatTeam), (Seats{3, 2, 0, 0}));
  EXPECT_EQ(seats(ms::kSeatType), (Seats{2, 1, 0, 0}));
  for (uint32_t panel : tm::kPanels) EXPECT_EQ(definition(parent(slot_of(panel))), tm::kWindow);
  mem.write_u16(kMenuSignalA, 0);  // a window's start clears it in the game's data
  frame();
  // The press would be lost if the panel were still pending, so the handler has to be armed before
  // the button goes down.
  ASSERT_NE(flags_of(tm::kPanels[0]) & window_flag::kHandler, 0);

  // The button is down for exactly one frame, so the panel sees one confirmation and the vehicle
  // screen does not open with A still pressed.
  pressed = kA;
  frame();
  pressed = 0;
  EXPECT_EQ(team_pending(), 0);
  for (int i = 0; i < 5 && slot_of(vc::kPanels[0]) < 0; ++i) frame();
  ASSERT_GE(slot_of(vc::kWindow), 0);
  // The vehicle screen opens as a child of the team window, which therefore stays open while its
  // own panels are closed.
  EXPECT_EQ(definition(parent(slot_of(vc::kWindow))), tm::kWindow);
  for (uint32_t panel : tm::kPanels) EXPECT_EQ(slot_of(panel), -1);
  EXPECT_EQ(flags_of(vc::kPanels[0]) & window_flag::kOpen, window_flag::kOpen);
  // The loop may stop before or after the update that arms the panel, so either flag is accepted;
  // the computer's panel must have neither.
  EXPECT_NE(flags_of(vc::kPanels[0]) & (window_flag::kPending | window_flag::kHandler), 0);
  EXPECT_EQ(flags_of(vc::kPanels[1]), kWithoutHandler);
  EXPECT_EQ(slot_of(vc::kPanels[2]), -1);
  EXPECT_EQ(slot_of(vc::kPanels[3]), -1);
  EXPECT_EQ(vehicle_pending(), 1);
  // The teams chosen by the set-up, 3 and 2, have reached the vehicle screen, and the two empty
  // seats show the style for no team.
  EXPECT_EQ(marker_styles(vc::kWindow), (std::array<uint8_t, 4>{3, 2, 0x10, 0x10}));
}

}  // namespace teams_test
}  // namespace
}  // namespace wintest
