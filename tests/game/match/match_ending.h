#pragma once
// The end of the match run. The match on time is a free match: its results page leads back to the
// main menu and never to the final ranking, which only the end of the mission series opens. So
// from the main menu the run starts a campaign (kind 1) whose one mission is the series' last: a
// delivery (game mode 14) on level 24 for the two pad players, each of whom drives out of its start
// spot over a counted object lying in its lane, picks it up and carries it on into the human
// players' goal zone across both lanes; the zone takes what they carry, and once both objects are
// in the humans have won, with a bonus for the level's time left. Its won results page leads on B
// to the end of the series, the final ranking with the grade of that score, and B there to the
// title. The cartridge holds the mission table for it: entry 0 the mission, entries 1 to 33 flagged
// to be skipped. (Missions are started from the main menu at once: they have no team, vehicle or
// arena choice, which is why the match on time comes first.)
//
// The presses of the ending follow the main menu's return (the scripted controller asks `press`
// once the match's results are left, and `mission_pad` for the drive); what the game showed at each
// press is recorded for the scenario's checks (`check_ending`).
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "game/boot/boot.h"
#include "game/frontend/results.h"
#include "game/frontend/windows.h"
#include "game/gameplay/processes.h"
#include "game/objects/goal_zones.h"
#include "game/objects/progress_codes.h"
#include "game/units/contract.h"
#include "game/units/player_units.h"
#include "game/units/players.h"
#include "game/weapons/counted_objects.h"
#include "tests/game/frontend/front_end_cartridge.h"
#include "tests/support/boot_scenario.h"
#include "tests/support/cartridge.h"
#include "tests/support/package_builder.h"

namespace matchend {

using namespace fecart;
namespace rs = fe::results;
namespace pc = game::objects::progress_codes;
namespace md = game::units::mode_definition;
namespace pr = game::units::player_record;

constexpr uint32_t kCampaignKind = 1, kTimedKind = 7;
constexpr uint32_t kMissionMode = 14;         // a delivery: won once every counted object is in
constexpr uint32_t kMissionSound = 6;         // the sound resource the mission loads
// The mission's level: level 24, whose battle packages are level 0's world package and a second
// one (the cartridge holds the small level there), and whose time limit (game data) gives the
// winner a bonus of 100 points for every second left: 15 minutes of it give a score of the second
// grade.
constexpr uint32_t kMissionLevel = 24;
constexpr uint32_t kBattleWorldOffset = 0x3F9B60, kBattleWorldBytes = 0x3150;
constexpr uint32_t kBattleSecondOffset = 0x46B6A8, kBattleSecondBytes = 0x17B4;
constexpr uint32_t kLevelTimeLimit = 0x80124B70;  // level 24's word
constexpr uint32_t kMissionTimeLimit = 27000;
constexpr uint32_t kResultsState = 6, kRankingState = 8, kMenuState = 2, kTitleState = 0, kGameplayState = 3;
// MissionRecord fields beyond the mode definition's.
constexpr uint32_t kMissionBytes = 0x70;
constexpr uint32_t kLevelField = 0x04, kModeField = 0x08, kComputersField = 0x0C, kTeamsField = 0x0D;
constexpr uint32_t kLimitField = 0x50, kSkipField = 0x64, kSoundField = 0x6C;

// The mission's ground: the start spots of the two pad players' groups (0 and 1: a mission puts its
// players in order) face east, each in its own lane, with the other four spots of the group (its
// unit generators) behind; a counted object (level-item type 20 {20, 0, part}) lies in each lane
// ahead of spot 0, and the goal zone of the human side (type 16 {16, half x, half y, side 0})
// stands across both lanes beyond them.
constexpr int16_t kLaneY[2] = {-150, 150};
constexpr int16_t kSpotX = -300, kGeneratorX = -500, kObjectX = -120, kZoneX = 150;
constexpr uint8_t kZoneHalfX = 60, kZoneHalfY = 250;
constexpr uint16_t kEast = 0x4000;
constexpr uint32_t kMissionObjects = 2;
inline std::vector<gametest::PackagePlacement> mission_placements() {
  std::vector<gametest::PackagePlacement> p;
  for (uint8_t g = 0; g < 2; ++g) {
    for (uint8_t k = 0; k < 5; ++k) {
      p.push_back({.x = k == 0 ? kSpotX : kGeneratorX, .y = static_cast<int16_t>(kLaneY[g] + (k == 0 ? 0 : 40 * (k - 2))),
                   .parameter = kEast, .record = {6, g, k, 0}});
    }
    p.push_back({.x = kObjectX, .y = kLaneY[g], .record = {20, 0, 0, 0}});
  }
  p.push_back({.x = kZoneX, .y = 0, .record = {16, kZoneHalfX, kZoneHalfY, 0}});
  return p;
}

// The element of the shared player page whose text (and that of the elements after it, one per
// human player) the page sets to the player's outcome: the page's first centred text.
constexpr uint32_t kHeadingElement = 2;

// The results' data: the shared player pages with their outcome headings; the mission series and
// the windows of its end: the won page's first window (of one side or of two, by the number of
// human players) takes B (the back handler finishes the mission, and so the series), the final
// ranking takes B (back to the title).
inline void put_ending(GameData& d, testsupport::CartridgeBuilder& cart) {
  for (uint32_t w : rs::kSharedWindows) {
    std::vector<ElementSpec> elements = plain(32);
    for (uint32_t i = 0; i < 4; ++i) elements[kHeadingElement + i].kind = fe::element_kind::kTextCentred;
    d.window(w, elements);
  }
  // The players' factors of a mission's set-up (hit points, speed, ...): the mission factor and the
  // human and computer rows of the three option levels, all 1.0, so that a mission's units move.
  const uint32_t one = std::bit_cast<uint32_t>(1.0f);
  d.u32(game::kMissionFactorBase, one);
  for (uint32_t k = 0; k < 5; ++k) d.u32(game::kMissionFactors + 4 * k, one);
  namespace ps = game::units::player_setup;
  for (uint32_t rows : {ps::kHumanFactorRows, ps::kComputerFactorRows}) {
    for (uint32_t a = rows; a < rows + 3 * ps::kFactorRowBytes; a += 4) d.u32(a, one);
  }
  const uint32_t mission = d.take(kMissionBytes), skipped = d.take(kMissionBytes);
  d.u32(mission + pc::kEntryType, pc::kSelectableEntry);
  d.u32(mission + kLevelField, kMissionLevel);
  d.u32(mission + kModeField, kMissionMode);
  d.u8(mission + kComputersField, 0);
  for (uint32_t s = 0; s < 5; ++s) {
    d.u8(mission + kTeamsField + s, 0);  // every start slot on team 0, which carries the resources
    d.u8(mission + md::kSpotLimits + s, 2);
    d.u32(mission + md::kDefinitions + 4 * s, kFirstRecord);
  }
  d.u32(mission + kLimitField, 0);
  d.u32(mission + md::kBuyMask, 0x7FF);
  d.u32(mission + md::kModelMask, 0x7FF);
  d.u8(mission + kSkipField, 0);
  d.u32(mission + kSoundField, kMissionSound);
  d.u32(kLevelTimeLimit, kMissionTimeLimit);
  for (bool world : {true, false}) {
    gametest::PackageBuilder level;
    level.zone({}, world ? mission_placements() : std::vector<gametest::PackagePlacement>{});
    level.object({.models = {{{.mesh_key = 0x200, .state_key = 0x200}}}});
    const std::vector<uint8_t> stream = level.build().compressed();
    BOOT_CHECK(stream.size() <= (world ? kBattleWorldBytes : kBattleSecondBytes));
    cart.put(world ? kBattleWorldOffset : kBattleSecondOffset, stream);
  }
  d.u32(skipped + pc::kEntryType, pc::kSelectableEntry);
  d.u32(skipped + kModeField, kMissionMode);
  d.u8(skipped + kSkipField, 1);
  for (uint32_t n = 0; n < pc::kMissionCount; ++n) d.u32(pc::kMissionTable + 4 * n, n == 0 ? mission : skipped);
  d.u32(pc::kPending + pc::kResources, static_cast<uint32_t>(pc::kNothingPending));
  for (uint32_t w : {rs::kSingleWindow, rs::kDoubleWindow}) d.window(w, plain(32), {.back = kB}, {.back = rs::kBackHandler});
  d.window(rs::ranking::kWindow, plain(32), {.back = kB}, {.back = rs::kReturnToTitle});
}

// ---- the presses and what the game showed at each ----------------------------------------------

struct AtMenu {
  bool seen = false;
  uint32_t mode = 0, state = 0;
  std::vector<uint32_t> windows;  // the windows open
};
struct AtResults {
  bool seen = false;
  uint32_t mode = 0, state = 0, game_mode = 0, level = 0, mission = 0, status = 0, frames = 0;
  uint32_t score = 0, total = 0, score_shown = 0, score_target = 0, tally_a = 0, tally_b = 0, kills = 0, losses = 0;
  uint32_t title = 0, won_text = 0, time_target = 0;
  uint32_t second_score = 0, second_target = 0;  // player 1's, on the page of two sides
  uint32_t counted_total = 0;                    // the objects the mission counted at its set-up
  std::vector<uint32_t> delivered;               // each goal zone's count of objects unloaded into it
  std::array<uint32_t, 2> carrying{};            // what the humans' records still count as carried
  bool both_open = false;  // the page's two windows
};
struct AtRanking {
  bool seen = false;
  uint32_t mode = 0, state = 0, mission = 0, title = 0, humans = 0;
  std::array<uint32_t, 2> totals{}, grades{};  // players 0 and 1
};
struct AtTitle {
  bool seen = false;
  uint32_t mode = 0, state = 0;
};
inline std::mutex g_mutex;
inline AtMenu g_menu;        // guarded by g_mutex
inline AtResults g_results;  // guarded by g_mutex
inline AtRanking g_ranking;  // guarded by g_mutex
inline AtTitle g_title;      // guarded by g_mutex
inline size_t g_next = 0;    // the next press of kPresses (guarded by g_mutex)

inline uint32_t list_of(const uint8_t* r, uint32_t window) { return rd(r, window + fe::window_def::kElements); }
inline uint32_t element_data(const uint8_t* r, uint32_t window, uint32_t n) {
  return rd(r, list_of(r, window) + fe::ui_element::kBytes * n + fe::ui_element::kData);
}

// The player pages as they open at the end of the match on time: the shared page (by the menus'
// player count) is open under the "Game" title with each human's outcome by its status, and the
// page of player 0 counts its values and the time the match lasted.
inline void check_player_pages(const uint8_t* r) {
  const uint32_t count = rd8(r, ms::kPlayerCount), humans = rd8(r, game::state::kHumans);
  const uint32_t shared = count >= 2 && count <= 4 ? rs::kSharedWindows[count - 1] : rs::kSharedWindows[0];
  bool open = false;
  for (int n = 0; n < fe::kWindowSlots; ++n) open |= slot_flags(r, n) != 0 && slot_window(r, n) == shared;
  BOOT_CHECK(open);
  char title[5] = {};
  for (uint32_t i = 0; i < 4; ++i) title[i] = static_cast<char>(rd8(r, rs::kTitleText + i));
  BOOT_CHECK(std::string(title) == "Game");
  for (uint32_t i = 0; i < humans; ++i) {
    const bool won = rd(r, pr::kTable + pr::kBytes * i + pr::kStatus) == 1;
    BOOT_CHECK(element_data(r, shared, kHeadingElement + i) == (won ? rs::kWonTitle : rs::kLostTitle));
  }
  constexpr uint32_t kPlayerWindow = 0x80121290;  // player 0's page with one human
  if (count == 1) {
    for (uint32_t k = 0; k < 3; ++k) BOOT_CHECK(element_data(r, kPlayerWindow, 7 + k) == rs::kValueFields[k]);
    BOOT_CHECK(rd(r, rs::kValueFields[0] + fe::value_field::kValue) == rs::kScoreShown);
    BOOT_CHECK(element_data(r, kPlayerWindow, 10) == rs::kTimeText);
  }
  BOOT_CHECK(rd(r, rs::kTimeTarget) == rd(r, game::state::kFrameCounter));
}

inline void note_menu(const uint8_t* r) {
  g_menu = {true, rd(r, game::flow::kCurrentMode), rd(r, game::flow::kCurrentState), {}};
  for (int n = 0; n < fe::kWindowSlots; ++n) {
    if (slot_flags(r, n) != 0) g_menu.windows.push_back(slot_window(r, n));
  }
}
inline void note_results(const uint8_t* r) {
  AtResults a;
  a.seen = true;
  a.mode = rd(r, game::flow::kCurrentMode);
  a.state = rd(r, game::flow::kCurrentState);
  a.game_mode = rd(r, game::state::kGameMode);
  a.level = rd(r, game::state::kLevelId);
  a.mission = rd(r, game::state::kMissionIndex);
  a.status = rd(r, pr::kTable + pr::kStatus);
  a.frames = rd(r, game::state::kFrameCounter);
  a.counted_total = rd(r, game::weapons::kCountedTotal);
  for (int i = 0; i < game::kProcessRecordCount; ++i) {
    const uint32_t p = game::kProcessPool + game::kProcessRecordSize * static_cast<uint32_t>(i);
    if (rd(r, p + game::process_record::kKind) == static_cast<uint32_t>(game::objects::kGoalZoneKind) &&
        rd8(r, p + game::objects::goal_zone::kSide) == 0) {
      a.delivered.push_back(rd(r, p + game::objects::goal_zone::kDelivered));
    }
  }
  for (uint32_t p = 0; p < 2; ++p) a.carrying[p] = rd16(r, pr::kTable + pr::kBytes * p + pr::kThirdCounter);
  a.score = rd(r, pr::kTable + pr::kScore);
  a.total = rd(r, pr::kTable + pr::kTotal);
  a.score_shown = rd(r, rs::kScoreShown);
  a.score_target = rd(r, rs::kScoreTarget);
  a.tally_a = rd16(r, rs::kTallyATarget);
  a.tally_b = rd16(r, rs::kTallyBTarget);
  // The page of one side (one human: the tallies are its team's kills and losses) or of two (the
  // tallies are the players' own); its title and the text the back handler looks for.
  const bool one = rd8(r, ms::kPlayerCount) == 1;
  const uint32_t team = rd(r, pr::kTable + pr::kTeam);
  if (one) {
    a.kills = team != 0 ? rd16(r, team + game::units::team_record::kKills) : 0xFFFF;
    a.losses = team != 0 ? rd16(r, team + game::units::team_record::kLosses) : 0xFFFF;
  } else {
    a.kills = rd16(r, pr::kTable + pr::kKills);
    a.losses = rd16(r, pr::kTable + pr::kLosses);
    a.second_score = rd(r, pr::kTable + pr::kBytes + pr::kScore);
    a.second_target = rd(r, rs::kScoreTarget + 4);
  }
  a.title = element_data(r, one ? rs::kSingleWindow : rs::kDoubleWindow, one ? 6 : 8);
  a.won_text = element_data(r, one ? rs::kSingleWindow : rs::kDoubleWindow, one ? 11 : 13);
  a.time_target = rd(r, rs::kTimeTarget);
  int open = 0;
  for (int n = 0; n < fe::kWindowSlots; ++n) {
    const uint32_t w = slot_window(r, n);
    if (slot_flags(r, n) != 0 && (w == (one ? rs::kSingleWindow : rs::kDoubleWindow) ||
                                  w == (one ? rs::kSingleSecondWindow : rs::kDoubleSecondWindow))) {
      ++open;
    }
  }
  a.both_open = open == 2;
  g_results = a;
}
inline void note_ranking(const uint8_t* r) {
  AtRanking k{true, rd(r, game::flow::kCurrentMode), rd(r, game::flow::kCurrentState), rd(r, game::state::kMissionIndex),
              rd(r, rs::ranking::kTitleWord), rd8(r, game::state::kHumans)};
  for (uint32_t p = 0; p < 2; ++p) {
    k.totals[p] = rd(r, rs::kMissionTotals + 4 * p);
    k.grades[p] = rd(r, rs::ranking::kGradeWords[p]);
  }
  g_ranking = k;
}
inline void note_title(const uint8_t* r) {
  g_title = {true, rd(r, game::flow::kCurrentMode), rd(r, game::flow::kCurrentState)};
}

struct Press {
  const char* what;
  bool (*ready)(const uint8_t* rdram);
  uint16_t button;
  void (*note)(const uint8_t* rdram);
};
inline bool menu_on(const uint8_t* r, uint32_t kind) { return armed(r, mm::kMenuWindow) && rd(r, ms::kMatchKind) == kind; }
inline const Press kPresses[] = {
    {"C right to kind 8 on the main menu after the results", [](const uint8_t* r) { return menu_on(r, kTimedKind); }, kCRight,
     note_menu},
    {"C right to kind 1 (the campaign)", [](const uint8_t* r) { return menu_on(r, 8); }, kCRight, nullptr},
    {"A starts the campaign", [](const uint8_t* r) { return menu_on(r, kCampaignKind); }, kA, nullptr},
    {"B on the won results page",
     [](const uint8_t* r) { return armed(r, rs::kSingleWindow) || armed(r, rs::kDoubleWindow); }, kB, note_results},
    {"B on the final ranking", [](const uint8_t* r) { return armed(r, rs::ranking::kWindow); }, kB, note_ranking},
};

// The ending's next press on port 0, once the match's results were left: true with `buttons` set
// when one is due. Once the presses are made, the title armed again ends the ending.
inline bool press(const uint8_t* rdram, uint16_t* buttons) {
  std::lock_guard lock(g_mutex);
  if (g_next == std::size(kPresses)) {
    if (!g_title.seen && armed(rdram, fe::title::kTitleWindow)) note_title(rdram);
    return false;
  }
  const Press& p = kPresses[g_next];
  if (!p.ready(rdram)) return false;
  if (p.note != nullptr) p.note(rdram);
  *buttons = p.button;
  ++g_next;
  return true;
}

inline bool back_at_title() {
  std::lock_guard lock(g_mutex);
  return g_title.seen;
}

// In the mission's gameplay both pad players drive straight on, east along their lanes.
inline void mission_pad(const uint8_t* r, float* y) {
  if (r != nullptr && rd(r, game::state::kGameMode) == kMissionMode && rd(r, game::flow::kCurrentMode) == 1 &&
      rd(r, game::flow::kCurrentState) == kGameplayState) {
    *y = 1.0f;
  }
}

// A mission still played this far into its level was not won: the run ends there.
constexpr uint32_t kMissionFrames = 1800;
inline void watch_mission(const uint8_t* r) {
  if (rd(r, game::state::kGameMode) != kMissionMode || rd(r, game::flow::kCurrentState) != kGameplayState ||
      rd(r, game::state::kFrameCounter) <= kMissionFrames) {
    return;
  }
  std::fprintf(stderr, "the mission was not won in %u frames\n", kMissionFrames);
  testsupport::end_boot_scenario(5);
}

// The counted objects taken: by which player's unit, in which game mode (game thread only).
struct Take {
  uint32_t player, game_mode;
};
inline std::vector<Take> g_takes;
inline void take_counted_object(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = quorl::arg_u32(ctx, quorl::r_a0);
  g_takes.push_back({rd8(rdram, unit + game::units::unit_record::kOwnerIndex), rd(rdram, game::state::kGameMode)});
  g_real.at(game::weapons::kTakeCountedObject)(rdram, ctx);
}

// Where the ending got to, for a run that did not finish.
inline void report() {
  std::lock_guard lock(g_mutex);
  std::fprintf(stderr, "ending presses made: %zu of %zu", g_next, std::size(kPresses));
  if (g_next < std::size(kPresses)) std::fprintf(stderr, " (waiting for: %s)", kPresses[g_next].what);
  std::fprintf(stderr, "\n");
}

// The grade the final ranking shows for a total.
inline uint32_t grade_for(int32_t total) {
  for (size_t k = 0; k < std::size(rs::ranking::kGradeBounds); ++k) {
    if (total < rs::ranking::kGradeBounds[k]) return rs::ranking::kGradeTexts[k];
  }
  return rs::ranking::kGradeTexts[std::size(rs::ranking::kGradeTexts) - 1];
}

// The set-ups of the run: the first (the match on time) as the front end's scenario records it,
// the next (the campaign's mission) here.
struct AtMission {
  bool ran = false;
  uint32_t kind = 0, game_mode = 0, level = 0, mission = 0, players = 0, humans = 0, resources = 0;
};
inline AtMission g_mission;  // guarded by g_mutex
inline int g_setups = 0;     // game thread only
inline void setup_game_mode(uint8_t* rdram, quorl_context* ctx) {
  if (g_setups++ == 0) {
    fecart::setup_game_mode(rdram, ctx);
    return;
  }
  g_real.at(game::kSetupGameMode)(rdram, ctx);
  const uint32_t team = rd(rdram, pr::kTable + pr::kTeam);
  std::lock_guard lock(g_mutex);
  g_mission = {true,
               rd(rdram, ms::kMatchKind),
               rd(rdram, game::state::kGameMode),
               rd(rdram, game::state::kLevelId),
               rd(rdram, game::state::kMissionIndex),
               rd8(rdram, game::state::kPlayers),
               rd8(rdram, game::state::kHumans),
               team != 0 ? rd(rdram, team + game::units::team_record::kResources) : 0};
}

// The ending's checks: the match's results led to the main menu; the campaign's mission, the last
// of the series, ran on the level and was won by the two deliveries of the pad players; its results
// page showed the score the player record holds; the end of the series opened the final ranking
// with the grade of that score; and B there brought the title back.
inline void check_ending() {
  std::lock_guard lock(g_mutex);
  BOOT_CHECK(g_menu.seen && g_menu.mode == 0 && g_menu.state == kMenuState);
  BOOT_CHECK(g_menu.windows == std::vector<uint32_t>{mm::kMenuWindow});
  const AtMission& m = g_mission;
  BOOT_CHECK(m.ran && m.kind == kCampaignKind && m.game_mode == kMissionMode && m.level == kMissionLevel);
  BOOT_CHECK(m.mission == 0 && m.humans >= 1 && m.players == m.humans && m.resources == static_cast<uint32_t>(pc::kStartResources));
  const AtResults& a = g_results;
  BOOT_CHECK(a.seen && a.mode == 1 && a.state == kResultsState);
  BOOT_CHECK(a.game_mode == kMissionMode && a.mission == 0 && a.status == 1);
  // Each pad player took the object of its lane and both were unloaded into the zone, which won
  // the mission; the players' records carry nothing any more.
  BOOT_CHECK(g_takes.size() == kMissionObjects);
  for (uint32_t p = 0; p < kMissionObjects; ++p) {
    BOOT_CHECK(std::count_if(g_takes.begin(), g_takes.end(), [p](const Take& t) { return t.player == p && t.game_mode == kMissionMode; }) == 1);
  }
  BOOT_CHECK(a.counted_total == kMissionObjects && a.delivered == std::vector<uint32_t>{kMissionObjects});
  BOOT_CHECK(a.carrying == (std::array<uint32_t, 2>{0, 0}));
  BOOT_CHECK(a.both_open && a.title == rs::kWonTitle && a.won_text == rs::kWonBackText);
  BOOT_CHECK(a.time_target == a.frames);
  // The score counts up from the carried value to the score the player record holds, which took
  // the win's bonus for the time left.
  BOOT_CHECK(a.score_target == a.score && a.total <= a.score_shown && a.score_shown <= a.score);
  BOOT_CHECK(a.score > a.total && a.second_target == a.second_score);
  BOOT_CHECK(a.tally_a == a.kills && a.tally_b == a.losses);
  const AtRanking& k = g_ranking;
  BOOT_CHECK(k.seen && k.mode == 0 && k.state == kRankingState);
  BOOT_CHECK(k.mission == pc::kMissionCount);
  BOOT_CHECK(k.totals[0] == a.score);
  for (uint32_t p = 0; p < 2; ++p) BOOT_CHECK(k.grades[p] == grade_for(static_cast<int32_t>(k.totals[p])));
  BOOT_CHECK(k.title == (k.humans == 1 ? rs::ranking::kOnePlayerTitle : rs::ranking::kPlayersTitle));
  BOOT_CHECK(g_title.seen && g_title.mode == 0 && g_title.state == kTitleState);
  std::fprintf(stderr, "mission results: score %u (from %u), %u objects delivered at frame %u; ranking total %u, grade text 0x%08X\n",
               a.score, a.total, a.delivered.empty() ? 0 : a.delivered[0], a.frames, k.totals[0], k.grades[0]);
}

}  // namespace matchend
