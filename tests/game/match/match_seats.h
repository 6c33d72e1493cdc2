#pragma once
// The four seats of the match: two players on scripted pads (ports 0 and 1) and two computer
// players, team A = seats 0 and 2 (team 3), team B = seats 1 and 3 (team 2). The cartridge's
// initialised match set-up holds two players; the team panels' element lists carry the switch and
// team actions and the focus move; player 0 passes the focus with L to the computer seats' panels,
// switches them on and steps seat 3 to the other team, and hands the focus back; player 1 confirms
// its own team and vehicle panels. The watchers below record what the match did with the four
// players: their units, shots, losses, respawns and scores. The cartridge data their units need
// (unit type, start spots, factor rows, the drive's, grid's and chooser's constants, message texts,
// the unit choice windows) is written here too.
#include <algorithm>
#include <array>
#include <map>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "game/collision/contract.h"
#include "game/collision/movement.h"
#include "game/frontend/teams.h"
#include "game/frontend/windows.h"
#include "game/gameplay/processes.h"
#include "game/units/camera.h"
#include "game/units/contract.h"
#include "game/units/unit_drive.h"
#include "game/units/unit_step.h"
#include "game/units/units.h"
#include "game/weapons/random_items.h"
#include "tests/game/frontend/front_end_cartridge.h"
#include "tests/game/match/match_ending.h"
#include "tests/game/units/step_constants.h"
#include "tests/support/package_builder.h"

namespace matchseats {

using namespace fecart;

constexpr uint32_t kTurnRate = 0x72;  // unit type u16: the turret's turn rate
constexpr uint32_t kMessageIds = 13;
constexpr uint32_t kFactorRows = 0x80116624;  // six floats per row
constexpr uint32_t kProfileRows = 0x80125C30;  // 24 bytes per behaviour profile
constexpr uint32_t kRangeFactor = 0xC0;        // u16 of the unit type
constexpr uint32_t kRouteFloats = 0x800710E0, kRouteFloatsEnd = 0x80071220;
constexpr uint32_t kControlRouteFloats = 0x800715E8;
constexpr uint32_t kLeastWaypointDistance = 0x80071610, kEasedSpeed = 0x80071614;
constexpr uint32_t kProjectileKind = 37;
constexpr uint32_t kSharedModelSlot = 21;
constexpr uint32_t kUnitChoiceWindows[2] = {0x8011EEB8, 0x8011EF58};
constexpr uint32_t kBattleUnitChoiceWindows[2] = {0x8011ED48, 0x8011EE18};
constexpr uint32_t kShotImpactEffects = 0x80121D80, kPointLightEffect = 3;  // per shot type; an effect kind
constexpr uint32_t kShotLifetime = 0x80074F78, kShotCastCeiling = 0x80074F7C;  // floats of the shots' update
constexpr uint32_t kGeneratorKind = 13, kGeneratorPlayer = 0x17;  // a unit generator's process kind and player byte
constexpr uint16_t kL = 0x0020, kDDown = 0x0400;
constexpr uint32_t kPlayers = 2;
// The teams the screen gives: seat 0's default team, seat 1's, the computers' as they switch on.
constexpr uint32_t kTeamA = 3, kTeamB = 2;

// The results pages of players 0 and 1 in a match of two players.
constexpr uint32_t kPlayerZeroResultsWindow = 0x80121360, kPlayerOneResultsWindow = 0x80121430;

// The game's constants of the units' drive and step and the bodies' motion (conversions' splits
// included), as the game's data holds them; the math library's are the run's (match_run.h).
inline void put_drive_constants(GameData& d) {
  namespace md = game::collision::movement_data;
  namespace dd = game::units::drive_data;
  auto K = [&](uint32_t a, float v) { d.u32(a, std::bit_cast<uint32_t>(v)); };
  auto D = [&](uint32_t a, double v) {
    const uint64_t b = std::bit_cast<uint64_t>(v);
    d.words(a, {static_cast<uint32_t>(b >> 32), static_cast<uint32_t>(b)});
  };
  constexpr float kSplit = 2147483648.0f;
  // The collision grid: the four layers' bucket offsets, the map scale, and the segment cast's
  // normals, the cosine of heading 0, the best distance's conversions, the step divisors (with
  // their splits) and the half step.
  namespace gr = game::collision::grid;
  for (uint32_t k = 0; k < 4; ++k) {
    d.u16(gr::kLayerDx + 2 * k, k % 2 == 0 ? 0 : 512);
    d.u16(gr::kLayerDy + 2 * k, k < 2 ? 0 : 512);
  }
  K(gr::kMapScaleConstant, 1000.0f);
  for (uint32_t a : {0x80073074u, 0x80073078u, 0x8007307Cu, 0x80073080u, 0x80073084u, 0x80073088u}) K(a, 1.0f);
  K(0x8007308C, -1.0f);
  K(0x80073090, kSplit);
  D(0x80073098, 4294967296.0);
  for (uint32_t a : {0x800730A0u, 0x800730A8u, 0x800730B0u, 0x800730B8u}) {
    K(a, 256.0f);
    K(a + 4, kSplit);
  }
  K(0x800730C0, 2.0f);
  // The unit chooser's ring: the scroll step per frame and the progress that ends a step, both
  // ways.
  K(0x80075090, 0.1f);
  D(0x80075098, 1.0);
  K(0x800750A0, 0.1f);
  D(0x800750A8, 1.0);
  // The bodies' motion.
  const std::pair<uint32_t, float> motion[] = {
      {0x800730D0, 1.0f},     {0x800730D4, 0.25f},   {0x800730D8, 2.0f},   {0x800730DC, 0.5f},
      {0x800730E4, 0.25f},    {0x800730EC, 1.0f},    {0x800730F0, 100.0f}, {0x800730F8, 1000.0f},
      {0x80073100, 30.0f},    {0x80073108, 30.0f},   {0x80073110, 2000.0f}, {0x80073150, 0.5f},
      {0x8007317C, -0.25f},   {0x80073180, 4.0f},    {0x80073184, -10000.0f}, {0x80073188, -10000.0f},
      {0x8007318C, 8.0f},
  };
  for (auto [a, v] : motion) K(a, v);
  for (uint32_t a : {0x800730DCu, 0x800730E4u, 0x800730F0u, 0x800730F8u, 0x80073100u, 0x80073108u, 0x80073110u, 0x80073150u}) {
    K(a + 4, kSplit);
  }
  // The move with collision response and the drive.
  K(md::kOppositeLimit, 0.01f);
  D(md::kShortWayBack, 0.5);
  K(md::kPushMargin, 1.5f);
  K(md::kMoveSpeedFactor, 1.0f);
  K(md::kStepMargin, 1.0f);
  K(md::kRumbleShare, 0.5f);
  D(md::kRumbleScale, 8.0);
  D(md::kRumbleSplit, 2147483648.0);
  K(md::kBounce, -0.5f);
  K(md::kDriveSpeedFactor, 1.0f);
  K(dd::kDriveSpeedFactor, 0.75f);
  // The unit step: the pad's stick ranges, the turret's and hull's rates and the springs.
  steptest::put_step_constants(K);
  K(game::units::unit_data::kSizeScale, 1.0f);
  K(game::units::unit_data::kWideSizeScale, 2.0f);
  // The arena has no ground: bodies drive in the air.
  d.u16(game::collision::motion_switch::kDriveWhileAirborne, 1);
}

// Every process kind updates in normal play (phase 0). Unit type 0, the type of the vehicle
// records' first word and of the generators' type mask: its box, models, hit points, score, cost,
// weapon 1 and drive; the shots' impact effect and lifetime.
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
  // Its seven models (hull, debris, wreck, ...) are the shared package's one model in slot 21.
  for (uint32_t i = 0; i < 7; ++i) d.u32(t + ut::kModels + 4 * i, kSharedModelSlot);
  for (uint32_t i = 0; i < 2; ++i) d.u32(t + ut::kSequenceModels + 4 * i, ut::kNoModel);
  d.u16(t + ut::kHitPoints, 100);
  d.u32(t + ut::kScore, 100);
  d.u32(t + ut::kCost, 10);
  // Weapon 1: its rounds, shot speed and size, reload time in frames and damage (no cue).
  d.u32(t + ut::kFirstAmmo, 1000);
  d.u32(t + ut::kShotSpeed, std::bit_cast<uint32_t>(20.0f));
  d.u32(t + ut::kShotSize, std::bit_cast<uint32_t>(4.0f));
  d.u32(t + ut::kReload, 10);
  d.u32(t + ut::kShotDamage, 40);
  d.u32(t + ut::kShotCue, 0xFFFFFFFF);
  for (auto [at, v] : {std::pair{ut::kMuzzle, 0.0f}, {ut::kMuzzle + 4, 40.0f}, {ut::kMuzzle + 8, 10.0f}}) {
    d.u32(t + at, std::bit_cast<uint32_t>(v));
  }
  // A shot's impact: a short point light, for all three shot types.
  const uint32_t flash = d.take(12);
  d.words(flash, {kPointLightEffect, 0xFFC08040u, 8});
  for (uint32_t k = 0; k < 3; ++k) d.u32(kShotImpactEffects + 4 * k, flash);
  // The shots fly for three seconds, at their own height.
  d.u32(kShotLifetime, std::bit_cast<uint32_t>(90.0f));
  d.u32(kShotCastCeiling, std::bit_cast<uint32_t>(1000.0f));
  d.u16(t + kTurnRate, 0x100);
  // The behaviour profile of the players' set-up records (row 0 of the profiles' parameter rows):
  // motion scale 1, the engagement and attack ranges (times the type's range factor), the drive
  // speed, no retreat. The route planner's and follower's floats (distance coefficient pairs,
  // lengths and factors) all 2.0, and the computer control's route pair: with them at zero every
  // planned length is 0 / 0, no route forms and a computer unit never drives. Its least distance
  // to a waypoint and its eased speed.
  const auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
  d.words(kProfileRows, {bits(1.0f), bits(20.0f), bits(6.0f), bits(6.0f), bits(0.0f), 0});
  d.u16(t + kRangeFactor, 100);
  for (uint32_t a = kRouteFloats; a < kRouteFloatsEnd; a += 4) d.u32(a, bits(2.0f));
  for (uint32_t a = kControlRouteFloats; a < kControlRouteFloats + 16; a += 4) d.u32(a, bits(2.0f));
  d.u32(kLeastWaypointDistance, bits(1.0f));
  d.u32(kEasedSpeed, bits(0.5f));
  d.u16(t + ut::kMotion + mp::kMass, 2);
  d.u32(t + ut::kMotion + mp::kTopSpeed, std::bit_cast<uint32_t>(8.0f));
  d.u32(t + ut::kMotion + mp::kAcceleration, std::bit_cast<uint32_t>(2.0f));
  d.u32(t + ut::kMotion + mp::kFriction, std::bit_cast<uint32_t>(0.5f));
  d.u32(t + ut::kMotion + mp::kGravity, std::bit_cast<uint32_t>(1.0f));
  d.u32(t + ut::kMotion + mp::kRestHeight, std::bit_cast<uint32_t>(4.0f));
  d.u32(t + ut::kMotion + mp::kBounce, std::bit_cast<uint32_t>(0.25f));
}

// The players' messages (kills, losses, ...): a short text per message id, and the kill count's
// format.
inline void put_player_messages(GameData& d) {
  for (uint32_t id = 0; id < kMessageIds; ++id) {
    const uint32_t text = d.take(8);
    d.words(text, {0x4D534720u, (0x30u + id) << 24});  // "MSG " and the id's digit
    d.u32(game::units::scoring::kMessageTexts + 4 * id, text);
  }
  d.words(game::units::scoring::kKillsFormat, {0x2564204Bu, 0x494C4C53u, 0});  // "%d KILLS"
}

// The team panels: element 1 the title, 3 the level or the computer switch (C right and C left),
// 4 the team (C right and C left); D-pad down moves the focus to the next selectable element and A
// confirms (with L: passes player 0's focus on).
inline void put_seats(GameData& d) {
  namespace tm = fe::teams;
  put_units(d);
  put_drive_constants(d);
  put_player_messages(d);
  // The unit choice windows of players 0 and 1 in a match of two players, which open when a
  // player has lost its unit, and those of the battle modes (the campaign's mission after it).
  for (uint32_t w : kUnitChoiceWindows) d.window(w, plain(32));
  for (uint32_t w : kBattleUnitChoiceWindows) d.window(w, plain(32));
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
// The frame at which the players' units are looked at: 10 seconds in, before the fight has cost a
// human its start unit.
constexpr int kLookAtPlayersFrame = 300;
constexpr uint32_t kPlayerOfGroup[4] = {2, 3, 1, 0}, kPlayerGroups[4] = {3, 2, 0, 1};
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
// (`left_results`, guarded by g_mutex); from then on the mission's drive.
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
    if (*left_results) matchend::mission_pad(rdram, y);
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
// The times a player's units were driven forward (driveUnit with a speed above 0): by the pad, or
// by the behaviour controller's route and approach for a computer player's units.
inline std::array<int, 4> g_driven{};  // game thread only until the run ends
constexpr int kDrivenAtLeast = 100;
inline void drive_unit(uint8_t* rdram, quorl_context* ctx) {
  namespace ur = game::units::unit_record;
  const uint32_t unit = quorl::arg_u32(ctx, quorl::r_a0);
  const float speed = std::bit_cast<float>(quorl::arg_u32(ctx, quorl::r_a1));
  const uint32_t owner = rd8(rdram, unit + ur::kOwnerIndex);
  if (owner < 4 && speed > 0.0f) ++g_driven[owner];
  g_real.at(game::units::kDriveUnit.vram)(rdram, ctx);
}
// The random items (kind 8) the players' units took in the match: a unit's contact message takes
// a lying item (game thread only until the run ends).
inline std::array<int, 4> g_items_taken{};
inline void random_item_message(uint8_t* rdram, quorl_context* ctx) {
  namespace ur = game::units::unit_record;
  namespace ri = game::weapons::random_item;
  const uint32_t r = quorl::arg_u32(ctx, quorl::r_a0), sender = quorl::arg_u32(ctx, quorl::r_a1);
  const bool lying = rd8(rdram, r + ri::kTaken) == 0;
  g_real.at(game::kProcessHandlerRows[game::weapons::kRandomItemKind].message)(rdram, ctx);
  if (!lying || rd8(rdram, r + ri::kTaken) == 0) return;
  const uint32_t owner = rd8(rdram, rd(rdram, sender + game::process_record::kOwned) + ur::kOwnerIndex);
  if (owner < 4) ++g_items_taken[owner];
}
inline void watch_seats(std::map<uint32_t, quorl_func*>& watch) {
  watch[game::units::kDriveUnit.vram] = drive_unit;
  watch[game::kProcessHandlerRows[game::weapons::kRandomItemKind].message] = random_item_message;
}

struct PlayerUnits {
  std::array<int, 4> groups{};
  uint32_t least_hit_points = 0xFFFFFFFF;
  uint32_t generators = 0;  // the player's unit generators (kind-13 processes)
  bool fired = false;       // a unit of the player has fired a shot (a slot's last-shot frame is set)
  float start_unit_moved = 0;  // how far a human's start unit is from its start spot
};
inline int g_shots_in_flight = 0;  // projectiles of kind 37, guarded by g_mutex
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
    seen[owner].fired |= rd(r, u + ur::kLastShots) != 0 || rd(r, u + ur::kLastShots + 4) != 0;
    if (group == 0) {
      const uint32_t spots = kPlayerGroups[owner];
      const float dx = quorl::read_f32(r, quorl::sign_extend32(u + ur::kPosition)) - spot_x(spots, 0);
      const float dy = quorl::read_f32(r, quorl::sign_extend32(u + ur::kPosition + 4)) - spot_y(spots, 0);
      seen[owner].start_unit_moved = std::sqrt(dx * dx + dy * dy);
    }
    seen[owner].least_hit_points = std::min(seen[owner].least_hit_points, rd(r, u + ur::kHitPoints));
  }
  int shots = 0;
  for (uint32_t x = 0; x < static_cast<uint32_t>(game::kProcessRecordCount); ++x) {
    const uint32_t p = game::kProcessPool + game::kProcessRecordSize * x;
    if (rd(r, p) != 0 && rd(r, p + game::process_record::kKind) == kProjectileKind) ++shots;
    if (rd(r, p) != 0 && rd(r, p + game::process_record::kKind) == kGeneratorKind && rd8(r, p + kGeneratorPlayer) < 4) {
      ++seen[rd8(r, p + kGeneratorPlayer)].generators;
    }
  }
  std::lock_guard lock(g_mutex);
  g_player_units = seen;
  g_shots_in_flight = shots;
}

// The players' set-ups made every player's units: a human's start unit (group 0) and the units of
// its generators (group 2), a computer's generator units (group 1), all with hit points, and five
// generators per player at its start spots. The pad players drove their start units away from
// their spots; every player's units fired, and shots were in flight; over the run every player's
// units, the computer players' too, were driven forward.
inline void check_the_players() {
  BOOT_CHECK(g_shots_in_flight > 0);
  for (uint32_t p = 0; p < 4; ++p) {
    const PlayerUnits& u = g_player_units[p];
    BOOT_CHECK(u.generators == kSpotsPerGroup);
    if (p < kPlayers) {
      BOOT_CHECK(u.groups[0] == 1 && u.groups[1] == 0 && u.groups[2] >= 1);
    } else {
      BOOT_CHECK(u.groups[0] == 0 && u.groups[1] >= 1 && u.groups[2] == 0);
    }
    BOOT_CHECK(u.least_hit_points > 0 && u.least_hit_points != 0xFFFFFFFF);
    BOOT_CHECK(u.fired);
    BOOT_CHECK(p >= kPlayers || u.start_unit_moved > 200.0f);
    BOOT_CHECK(g_driven[p] >= kDrivenAtLeast);
    std::fprintf(stderr, "player %u: %d, %d and %d units in groups 0..2, least hit points %u, %u generators, %s, start unit %.0f from its spot, units driven forward %d times\n", p,
                 u.groups[0], u.groups[1], u.groups[2], u.least_hit_points, u.generators, u.fired ? "fired" : "never fired",
                 u.start_unit_moved, g_driven[p]);
  }
}

// ---- losses, respawns and scores ------------------------------------------------------------

// Every gameplay frame of the match: a human player has lost its driven unit when its group 0 is
// empty, and has it back (respawned by its unit chooser) when the group holds a unit again; the
// units of every player that went (group counts falling) are counted too.
struct Losses {
  std::array<int, 4> lost{}, respawned{}, units_gone{};
  std::array<std::array<uint8_t, 4>, 4> counts{};
  std::array<bool, 4> driving{true, true, true, true};
  bool started = false;
};
inline Losses g_losses;  // game thread only until the run ends

inline void watch_the_players(const uint8_t* r) {
  namespace pr = game::units::player_record;
  Losses& l = g_losses;
  for (uint32_t p = 0; p < 4; ++p) {
    const uint32_t rec = pr::kTable + pr::kBytes * p;
    std::array<uint8_t, 4> c{};
    for (uint32_t g = 0; g < 4; ++g) c[g] = rd8(r, rec + pr::kGroupCounts + g);
    if (l.started) {
      for (uint32_t g = 0; g < 4; ++g) l.units_gone[p] += c[g] < l.counts[p][g] ? l.counts[p][g] - c[g] : 0;
    }
    l.counts[p] = c;
    if (p >= kPlayers) continue;
    const bool driving = c[0] != 0;
    if (l.driving[p] && !driving) ++l.lost[p];
    if (!l.driving[p] && driving) ++l.respawned[p];
    l.driving[p] = driving;
  }
  l.started = true;
}

// Both pad players lost their driven unit and got a new one each time (a loss in the last
// seconds may still wait for its chooser); every player lost units; both teams made kills. The pad
// players drove over the random items lying in the arena and took at least one (the computer
// players cannot: only start and path units, groups 0 and 3, take items, and theirs are generator
// units).
inline void check_losses_and_respawns() {
  BOOT_CHECK(g_items_taken[0] + g_items_taken[1] >= 1);
  const Losses& l = g_losses;
  for (uint32_t p = 0; p < 4; ++p) {
    if (p < kPlayers) {
      BOOT_CHECK(l.lost[p] >= 1);
      BOOT_CHECK(l.respawned[p] == l.lost[p] || (l.respawned[p] == l.lost[p] - 1 && !l.driving[p]));
    }
    BOOT_CHECK(l.units_gone[p] >= 1);
    std::fprintf(stderr, "player %u: %d driven units lost, %d respawned, %d units gone, %d random items taken\n", p, l.lost[p],
                 l.respawned[p], l.units_gone[p], g_items_taken[p]);
  }
}

// When the results pages open: the pages of players 0 and 1 show their scores and their teams'
// kill and loss counts; the scores of the teams that made kills are not zero, and both teams made
// kills.
inline void check_the_results(const uint8_t* r) {
  namespace pr = game::units::player_record;
  namespace tr = game::units::team_record;
  namespace rs = fe::results;
  for (uint32_t p = 0; p < kPlayers; ++p) {
    const uint32_t page = p == 0 ? kPlayerZeroResultsWindow : kPlayerOneResultsWindow;
    bool open = false;
    for (int n = 0; n < fe::kWindowSlots; ++n) open |= slot_flags(r, n) != 0 && slot_window(r, n) == page;
    BOOT_CHECK(open && rd16(r, page + fe::window_def::kPlayer) == p);
    const uint32_t rec = pr::kTable + pr::kBytes * p, team = rd(r, rec + pr::kTeam);
    BOOT_CHECK(rd(r, rs::kScoreTarget + 4 * p) == rd(r, rec + pr::kScore));
    BOOT_CHECK(rd16(r, rs::kTallyATarget + 2 * p) == rd16(r, team + tr::kKills));
    BOOT_CHECK(rd16(r, rs::kTallyBTarget + 2 * p) == rd16(r, team + tr::kLosses));
  }
  // Team A's record is player 0's, team B's player 1's.
  for (uint32_t t = 0; t < kPlayers; ++t) {
    const uint32_t team = rd(r, pr::kTable + pr::kBytes * t + pr::kTeam);
    uint32_t scores = 0;
    for (uint32_t p = 0; p < 4; ++p) {
      const uint32_t rec = pr::kTable + pr::kBytes * p;
      if (rd(r, rec + pr::kTeam) == team) scores += rd(r, rec + pr::kScore);
    }
    BOOT_CHECK(rd16(r, team + tr::kKills) > 0 && scores > 0);
    std::fprintf(stderr, "team %c: %u kills, %u losses, scores %u\n", t == 0 ? 'A' : 'B', rd16(r, team + tr::kKills), rd16(r, team + tr::kLosses),
                 scores);
  }
  for (uint32_t p = 0; p < 4; ++p) std::fprintf(stderr, "player %u: score %u\n", p, rd(r, pr::kTable + pr::kBytes * p + pr::kScore));
}

}  // namespace matchseats

