// The results pages: the time texts, the icon spacing, the pages A to D (won or lost, one side or
// two) and the per-player pages E that fill ResultsState and open the results windows, the save on
// the won pages, the continue and back handlers, and the final ranking screen set with its grades.
#include "game/audio/kit/print.h"
#include "game/frontend/contract.h"
#include "game/frontend/results.h"
#include "game/frontend/support.h"
#include "game/objects/contract.h"
#include "game/units/players.h"

#include <algorithm>

namespace game::frontend {

namespace {

namespace rs = results;
namespace el = ui_element;
constexpr uint32_t screen_asset_loaded = 0xC;  // AssetRecord word: 0 = load again on first use

// Word n of the caller's outgoing stack arguments (sp + 0x10 + 4 n); read before the frame is made.
uint32_t stack_word(const uint8_t* rdram, const quorl_context* ctx, int n) {
  return rd32(rdram, quorl::arg_u32(ctx, quorl::r_sp) + 0x10 + 4 * static_cast<uint32_t>(n));
}
// Keeps the unsigned low 16 bits, so 0xFFFF stays 65535, where signed_half turns the same word
// into -1.
uint32_t low_half(uint32_t w) { return w & 0xFFFF; }
uint32_t signed_half(uint32_t w) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w))); }

// Elements are reached by fixed stride with no check against the end of the list, so each index
// used here must match the layout of the window's element table.
uint32_t element_of(const uint8_t* rdram, uint32_t window, int n) {
  return first_element(rdram, window) + el::kBytes * static_cast<uint32_t>(n);
}
void set_data(uint8_t* rdram, uint32_t window, int n, uint32_t data) { wr32(rdram, element_of(rdram, window, n) + el::kData, data); }
void set_kind(uint8_t* rdram, uint32_t window, int n, uint8_t kind) { wr8(rdram, element_of(rdram, window, n) + el::kKind, kind); }
void set_x(uint8_t* rdram, uint32_t window, int n, int16_t x) {
  wr16(rdram, element_of(rdram, window, n) + el::kX, static_cast<uint16_t>(x));
}
uint32_t data_of(const uint8_t* rdram, uint32_t window, int n) { return rd32(rdram, element_of(rdram, window, n) + el::kData); }

struct TimeParts {
  int32_t hours, minutes, seconds;
};
// Ticks run at 30 a second, so 1800 make a minute and 108000 an hour. For example, 111690 leaves
// 3690 after one hour, which gives 2 minutes and a rest of 90, or 3 seconds. Ticks short of a full
// second are dropped.
TimeParts time_parts(int32_t t) {
  const int32_t hours = t / 108000;
  const int32_t r = t - 108000 * hours;
  return {hours, r / 1800, (r % 1800) / 30};
}

// The step is the target divided by 120, rounded down: a target of 54000 gives 450. kMinTimeSpeed
// bounds it from below, which matters for short targets whose quotient is near 0.
void set_time_speed(uint8_t* rdram, int32_t target) {
  wr32(rdram, rs::kTimeSpeed, static_cast<uint32_t>(std::max(target / 120, rs::kMinTimeSpeed)));
}

// Four bands of the unsigned maximum choose the column and row steps: up to 500 gives 25 and 20,
// up to 750 gives 25 and 13, up to 1000 gives 12 and 20, and above that 12 and 13. The column step
// halves past 750, which lets the row step widen again for one band.
void set_spacing(uint8_t* rdram, uint16_t maximum) {
  const bool wide = maximum <= 500 || (maximum > 750 && maximum <= 1000);
  wr16(rdram, rs::kIconColumnStep, maximum <= 750 ? 25 : 12);
  wr16(rdram, rs::kIconRowStep, wide ? 20 : 13);
}
// The larger of the two counts decides, compared as signed halves: 600 and 300 use 600, so the
// steps are 25 and 13. A start of 0xFFFF counts as -1 and loses to a target of 0; if both are
// negative, the result becomes a large unsigned number and takes the tightest spacing.
void spacing_from(uint8_t* rdram, uint32_t start, uint32_t target) {
  set_spacing(rdram, static_cast<uint16_t>(std::max(static_cast<int16_t>(start), static_cast<int16_t>(target))));
}

// Overwrites four characters in place and writes no terminator, so whatever follows them in the
// title text stays. The array type admits only four-letter literals.
void write_title(uint8_t* rdram, const char (&word)[5]) {
  for (uint32_t i = 0; i < 4; ++i) wr8(rdram, rs::kTitleText + i, static_cast<uint8_t>(word[i]));
}

// Side s's time: shown 0, the target with its text, the side flag cleared.
void set_side_time(uint8_t* rdram, quorl_context* ctx, uint32_t s, uint32_t target) {
  wr8(rdram, rs::kSideFlag + s, 0);
  wr32(rdram, rs::kTimeShown + 4 * s, 0);
  wr32(rdram, rs::kTimeTarget + 4 * s, target);
  write_time_text(rdram, ctx, static_cast<int32_t>(target), rs::kTimeText + rs::kTimeTextBytes * s, rs::kTimeTextBytes);
}

// The score starts from the value given, while both tallies start from 0 and keep just the low 16
// bits of their targets. Side s is the index into parallel arrays of words, halves and bytes,
// hence the strides of 4, 2 and 1.
void set_side_counters(uint8_t* rdram, uint32_t s, uint32_t score, uint32_t score_target, uint32_t tally_a,
                       uint32_t tally_b) {
  wr32(rdram, rs::kScoreShown + 4 * s, score);
  wr32(rdram, rs::kScoreTarget + 4 * s, score_target);
  wr8(rdram, rs::kScoreDone + s, 0);
  wr16(rdram, rs::kTallyAShown + 2 * s, 0);
  wr16(rdram, rs::kTallyATarget + 2 * s, static_cast<uint16_t>(tally_a));
  wr8(rdram, rs::kTallyADone + s, 0);
  wr16(rdram, rs::kTallyBShown + 2 * s, 0);
  wr16(rdram, rs::kTallyBTarget + 2 * s, static_cast<uint16_t>(tally_b));
  wr8(rdram, rs::kTallyBDone + s, 0);
}

// Decides both whether mark_page hides the won text and whether resultsContinueHandler starts a
// save, so the two stay in agreement.
bool on_no_save_level(const uint8_t* rdram) { return rds32(rdram, rs::kLevel) == rs::kNoSaveLevel; }

// The element changes of a page: `first` is the index of the won/lost text (9 one side, 11 two),
// `f` that of the first of the two texts changed in the second window (7 one side, 10 two).
void mark_page(uint8_t* rdram, uint32_t window, uint32_t second, int first, int f, bool won) {
  // The continue and back handlers later read the data words of `first` and `first + 2` to tell a
  // won page from a lost one. Their indices, 9 and 11 for one side or 11 and 13 for two, must
  // change together with the ones passed here.
  set_data(rdram, window, first, won ? rs::kWonText : rs::kLostText);
  set_data(rdram, window, first + 2, won ? rs::kWonBackText : rs::kLostBackText);
  set_x(rdram, window, first + 1, 185);
  set_x(rdram, window, first + 2, 200);
  set_data(rdram, window, first - 3, won ? rs::kWonTitle : rs::kLostTitle);
  if (won) {
    const bool hide = on_no_save_level(rdram);
    // Hiding changes just the kind. The data word stays kWonText, so resultsContinueHandler still
    // recognises a won page on this level.
    set_kind(rdram, window, first, hide ? element_kind::kNothing : element_kind::kText);
    set_x(rdram, window, first - 1, hide ? 175 : 35);
    set_kind(rdram, second, f, element_kind::kText);
    set_kind(rdram, second, f + 1, element_kind::kTextRight);
  } else {
    set_kind(rdram, second, f, element_kind::kNothing);
    set_kind(rdram, second, f + 1, element_kind::kNothing);
  }
  wr8(rdram, rs::kIconStageEnabled, won ? 1 : 0);
}

// Stores the mission counter plus one, so a game restored from the block resumes at the following
// mission. This prepares the block in memory; the Controller Pak operation is started later by
// resultsContinueHandler.
void save_progress(uint8_t* rdram, quorl_context* ctx, uint32_t score_target, uint32_t value, uint32_t icons) {
  call(rdram, ctx, rs::calls::kFillSaveBlock, {rd32(rdram, rs::kMissionCounter) + 1, score_target, value, signed_half(icons)});
}

bool battle_mode(uint8_t* rdram, quorl_context* ctx) { return call(rdram, ctx, rs::calls::kGameModeRangeTest) != 0; }

// Read as a signed byte, so 0xFF is -1 and falls into the default choices of the callers rather
// than counting as 255 players.
int8_t player_count(const uint8_t* rdram) { return static_cast<int8_t>(rd8(rdram, match_setup::kPlayerCount)); }

// The data word of the results window's element: `one_side` of the one-side list for one player,
// else `two_sides` of the two-side list.
uint32_t results_text(const uint8_t* rdram, int one_side, int two_sides) {
  return player_count(rdram) == 1 ? data_of(rdram, rs::kSingleWindow, one_side) : data_of(rdram, rs::kDoubleWindow, two_sides);
}

// Four bounds separate five texts. The comparison is strict, so a total equal to a bound moves on
// to the next text, and a total that is below none of them gets the last one. The bounds must be
// in ascending order for the first match to be the right one.
uint32_t grade_text(const uint8_t* rdram, uint32_t p) {
  const int32_t total = rds32(rdram, rs::kMissionTotals + 4 * p);
  for (int i = 0; i < 4; ++i) {
    if (total < rs::ranking::kGradeBounds[i]) return rs::ranking::kGradeTexts[i];
  }
  return rs::ranking::kGradeTexts[4];
}

}  // namespace

// Hours appear only when they are not 0: 3690 ticks pass 2 and 3 to the minutes format, while
// 111690 pass 1, 2 and 3 to the hours format. The seconds then become the fifth argument and go in
// the second list, which holds the stack arguments.
void write_time_text(uint8_t* rdram, quorl_context* ctx, int32_t ticks, uint32_t text, uint32_t bytes) {
  const TimeParts t = time_parts(ticks);
  const auto w = [](int32_t v) { return static_cast<uint32_t>(v); };
  if (t.hours == 0) {
    kit::boundedSprintf(rdram, ctx, bytes, {text, rs::kMinutesFormat, w(t.minutes), w(t.seconds)});
  } else {
    kit::boundedSprintf(rdram, ctx, bytes, {text, rs::kHoursFormat, w(t.hours), w(t.minutes)}, {w(t.seconds)});
  }
}

// Same split as write_time_text, but the call carries no size, so the caller's buffer must have
// room for the longest text of either format.
void formatTicks(uint8_t* rdram, quorl_context* ctx) {
  const int32_t ticks = static_cast<int32_t>(arg(ctx, 0));
  const uint32_t text = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  const TimeParts t = time_parts(ticks);
  const auto w = [](int32_t v) { return static_cast<uint32_t>(v); };
  if (t.hours == 0) {
    call(rdram, ctx, kit::kSprintf, {text, rs::kMinutesFormat, w(t.minutes), w(t.seconds)});
  } else {
    call(rdram, ctx, kit::kSprintf, {text, rs::kHoursFormat, w(t.hours), w(t.minutes)}, {w(t.seconds)});
  }
}

// Runs before a set of results windows opens: in both openers, and in resultsPageE for player 0
// alone, so one set of player pages resets the assets once.
void resetResultsAssets(uint8_t* rdram, quorl_context*) {
  for (uint32_t a : rs::kAssets) wr32(rdram, a + screen_asset_loaded, 0);
}

void setIconSpacing(uint8_t* rdram, quorl_context* ctx) { set_spacing(rdram, static_cast<uint16_t>(arg(ctx, 0))); }

// Pages A and B both end here. The stack words are, in order, the first time, the time target, and
// the icon start, count-down and target.
void openResultsSingle(uint8_t* rdram, quorl_context* ctx) {
  uint32_t st[5];
  for (int i = 0; i < 5; ++i) st[i] = stack_word(rdram, ctx, i);
  const uint32_t a0 = arg(ctx, 0), a1 = arg(ctx, 1), a2 = arg(ctx, 2), a3 = arg(ctx, 3);
  Frame frame(rdram, ctx, 0x20);
  // The window reset must come before the opens below, since it closes every slot.
  call(rdram, ctx, kResetWindows);
  call(rdram, ctx, rs::kResetResultsAssets);
  set_side_counters(rdram, 0, a0, a1, a2, a3);
  // Only side 0 is set on this page; clearing side 1's target keeps a value from an earlier
  // two-sided page from lingering.
  wr32(rdram, rs::kScoreTarget + 4, 0);
  write_time_text(rdram, ctx, static_cast<int32_t>(st[0]), rs::kFirstTimeText, rs::kFirstTimeTextBytes);
  set_side_time(rdram, ctx, 0, st[1]);
  set_time_speed(rdram, static_cast<int32_t>(st[1]));
  wr16(rdram, rs::kIconStart, static_cast<uint16_t>(st[2]));
  wr16(rdram, rs::kIconCountDown, static_cast<uint16_t>(st[3]));
  wr16(rdram, rs::kIconTarget, static_cast<uint16_t>(st[4]));
  wr8(rdram, rs::kIconStage, 0);
  wr8(rdram, rs::kResultsFlag, 0);
  wr16(rdram, rs::kIconValue, 0);
  spacing_from(rdram, st[2], st[4]);
  write_title(rdram, "Your");
  call(rdram, ctx, kOpenWindow, {rs::kSingleWindow, 0, open_mode::kHideParent});
  call(rdram, ctx, kOpenWindow, {rs::kSingleSecondWindow, 0, open_mode::kHideParent});
}

// Pages C and D both end here. The two sides have their own scores and tallies but share one time,
// kept in side 0's slot.
void openResultsDouble(uint8_t* rdram, quorl_context* ctx) {
  uint32_t st[9];
  for (int i = 0; i < 9; ++i) st[i] = stack_word(rdram, ctx, i);
  const uint32_t a0 = arg(ctx, 0), a1 = arg(ctx, 1), a2 = arg(ctx, 2), a3 = arg(ctx, 3);
  Frame frame(rdram, ctx, 0x20);
  call(rdram, ctx, kResetWindows);
  call(rdram, ctx, rs::kResetResultsAssets);
  // The stack interleaves the sides: words 0 and 1 are the first tally of sides 0 and 1, words 2
  // and 3 the second tally.
  set_side_counters(rdram, 0, a0, a1, st[0], st[2]);
  set_side_counters(rdram, 1, a2, a3, st[1], st[3]);
  write_time_text(rdram, ctx, static_cast<int32_t>(st[4]), rs::kFirstTimeText, rs::kFirstTimeTextBytes);
  set_side_time(rdram, ctx, 0, st[5]);
  set_time_speed(rdram, static_cast<int32_t>(st[5]));
  // The icon value begins at the start count here, whereas openResultsSingle begins it at 0.
  wr16(rdram, rs::kIconValue, static_cast<uint16_t>(st[6]));
  wr16(rdram, rs::kIconStart, static_cast<uint16_t>(st[6]));
  wr16(rdram, rs::kIconCountDown, static_cast<uint16_t>(st[7]));
  wr16(rdram, rs::kIconTarget, static_cast<uint16_t>(st[8]));
  wr8(rdram, rs::kIconStage, 0);
  wr8(rdram, rs::kResultsFlag, 0);
  spacing_from(rdram, st[6], st[8]);
  write_title(rdram, "Your");
  call(rdram, ctx, kOpenWindow, {rs::kDoubleWindow, 0, open_mode::kHideParent});
  call(rdram, ctx, kOpenWindow, {rs::kDoubleSecondWindow, 0, open_mode::kHideParent});
}

void resultsPageA(uint8_t* rdram, quorl_context* ctx) {
  uint32_t st[5];
  for (int i = 0; i < 5; ++i) st[i] = stack_word(rdram, ctx, i);
  const uint32_t a0 = arg(ctx, 0), a1 = arg(ctx, 1), a2 = arg(ctx, 2), a3 = arg(ctx, 3);
  Frame frame(rdram, ctx, 0x28);
  mark_page(rdram, rs::kSingleWindow, rs::kSingleSecondWindow, 9, 7, true);
  // Saves the score target, not the shown score in a0, so the block holds the final figure
  // whatever the page has counted up to. The last stack word is the icon target.
  save_progress(rdram, ctx, a1, a2, st[4]);
  call(rdram, ctx, rs::kOpenResultsSingle, {a0, a1, a2, a3}, {st[0], st[1], st[2], st[3], st[4]});
}

// A lost page saves nothing and passes 0 for the three icon words, matching the icon stage that
// mark_page disables. Spacing then works from a maximum of 0, giving 25 and 20.
void resultsPageB(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t s0 = stack_word(rdram, ctx, 0), s1 = stack_word(rdram, ctx, 1);
  const uint32_t a0 = arg(ctx, 0), a1 = arg(ctx, 1), a2 = arg(ctx, 2), a3 = arg(ctx, 3);
  Frame frame(rdram, ctx, 0x28);
  mark_page(rdram, rs::kSingleWindow, rs::kSingleSecondWindow, 9, 7, false);
  call(rdram, ctx, rs::kOpenResultsSingle, {a0, a1, low_half(a2), low_half(a3)}, {s0, s1, 0, 0, 0});
}

void resultsPageC(uint8_t* rdram, quorl_context* ctx) {
  uint32_t st[9];
  for (int i = 0; i < 9; ++i) st[i] = stack_word(rdram, ctx, i);
  const uint32_t a0 = arg(ctx, 0), a1 = arg(ctx, 1), a2 = arg(ctx, 2), a3 = arg(ctx, 3);
  Frame frame(rdram, ctx, 0x38);
  mark_page(rdram, rs::kDoubleWindow, rs::kDoubleSecondWindow, 11, 10, true);
  // Both values are score targets, a1 for side 0 and a3 for side 1, followed by the icon target.
  save_progress(rdram, ctx, a1, a3, st[8]);
  call(rdram, ctx, rs::kOpenResultsDouble, {a0, a1, a2, a3}, {st[0], st[1], st[2], st[3], st[4], st[5], st[6], st[7], st[8]});
}

void resultsPageD(uint8_t* rdram, quorl_context* ctx) {
  uint32_t st[6];
  for (int i = 0; i < 6; ++i) st[i] = stack_word(rdram, ctx, i);
  const uint32_t a0 = arg(ctx, 0), a1 = arg(ctx, 1), a2 = arg(ctx, 2), a3 = arg(ctx, 3);
  Frame frame(rdram, ctx, 0x38);
  mark_page(rdram, rs::kDoubleWindow, rs::kDoubleSecondWindow, 11, 10, false);
  call(rdram, ctx, rs::kOpenResultsDouble, {a0, a1, a2, a3}, {st[0], st[1], st[2], st[3], st[4], st[5], 0, 0, 0});
}

// Called once per player, with player 0 first: that call resets the assets, sets the time speed
// from its own time and opens the shared window behind the player windows. Later players only fill
// their own slots and open their own window.
void resultsPageE(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, 0), score = arg(ctx, 1), score_target = arg(ctx, 2), tally_a = arg(ctx, 3);
  const uint32_t tally_b = stack_word(rdram, ctx, 0), first_time = stack_word(rdram, ctx, 1);
  const uint32_t time = stack_word(rdram, ctx, 2);
  Frame frame(rdram, ctx, 0x20);
  const int8_t players = player_count(rdram);
  if (p == 0) {
    call(rdram, ctx, rs::kResetResultsAssets);
    // Counts of 2 to 4 use entries 1 to 3 of the table; any other count falls back to entry 0.
    const uint32_t shared = players >= 2 && players <= 4 ? rs::kSharedWindows[players - 1] : rs::kSharedWindows[0];
    set_time_speed(rdram, static_cast<int32_t>(time));
    const uint32_t heading =
        find_element(rdram, shared, [&](uint32_t e) { return rd8(rdram, e + el::kKind) == element_kind::kTextCentred; });
    if (heading != 0) {
      const uint32_t humans = rd8(rdram, rs::kHumans);
      for (uint32_t i = 0; i < humans; ++i) {
        const uint32_t record = units::player_address(i);
        const bool won = record != 0 && rd32(rdram, record + units::player_record::kStatus) == 1;
        // The headings are taken as consecutive elements from the first centred text on, one per
        // human, so the shared window's list must hold that many in a row. A player without a
        // record gets the lost title.
        wr32(rdram, heading + el::kBytes * i + el::kData, won ? rs::kWonTitle : rs::kLostTitle);
      }
    }
    write_title(rdram, "Game");
    call(rdram, ctx, kOpenWindow, {shared, 0, open_mode::kHideParent});
  }
  uint32_t window = 0;
  // The window depends on the seat and the player count together. With three players the seats
  // take 0x80121360, 0x801216A0 and 0x80121770; with two, seat 0 has the same window but seat 1
  // takes 0x80121430.
  switch (p) {
    case 0: window = players == 1 ? 0x80121290 : (players == 2 || players == 3) ? 0x80121360 : 0x80121500; break;
    case 1: window = players == 2 ? 0x80121430 : players == 3 ? 0x801216A0 : 0x801215D0; break;
    case 2: window = players == 3 ? 0x80121770 : 0x801216A0; break;
    case 3: window = 0x80121770; break;
    default: return;  // no window for another player
  }
  set_side_counters(rdram, p, score, score_target, tally_a, tally_b);
  // This text has no slot per player, so each call overwrites it and the last player's value
  // remains.
  write_time_text(rdram, ctx, static_cast<int32_t>(first_time), rs::kFirstTimeText, rs::kFirstTimeTextBytes);
  set_side_time(rdram, ctx, p, time);
  wr16(rdram, window + window_def::kPlayer, static_cast<uint16_t>(p));
  const uint32_t shown[3] = {rs::kScoreShown + 4 * p, rs::kTallyAShown + 2 * p, rs::kTallyBShown + 2 * p};
  for (int i = 0; i < 3; ++i) {
    const uint32_t field = rs::kValueFields[i] + 8 * p;
    // Stores the address of the shown counter, not its value, so the field refers to the live
    // number. For player 2 the score is at offset 8, each tally at offset 4, and the fields
    // themselves at offset 16.
    wr32(rdram, field + value_field::kValue, shown[i]);
    set_data(rdram, window, 7 + i, field);
  }
  set_data(rdram, window, 10, rs::kTimeText + rs::kTimeTextBytes * p);
  call(rdram, ctx, kOpenWindow, {window, 0, open_mode::kHideParent});
}

// A won page finishes the mission and, where the level allows it, starts the save of the block
// that page A or C filled. In any other case the results are marked done and the next state is
// requested.
void resultsContinueHandler(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  if (battle_mode(rdram, ctx) && results_text(rdram, 9, 11) == rs::kWonText) {
    call(rdram, ctx, rs::calls::kFinishMission);
    if (!on_no_save_level(rdram)) {
      // The call returns an address; a first word of 0 there selects kSaveStateNext, any other
      // value kSaveStateScripted.
      const uint32_t entry = call(rdram, ctx, objects::kSelectionTableWord);
      call(rdram, ctx, rs::calls::kStartPakOperation,
           {rs::calls::kSaveOperation, rs::calls::kSaveMode,
            rd32(rdram, entry) == 0 ? rs::calls::kSaveStateNext : rs::calls::kSaveStateScripted});
    }
  } else {
    wr8(rdram, rs::kResultsDone, 1);
    // All ones is -1, so an increment by one wraps the counter to 0.
    wr32(rdram, kFramesInMode, 0xFFFFFFFF);
    wr32(rdram, rs::kRequestedState, rs::kResultsNextState);
  }
  set_v0(ctx, 0);
}

// Tells the pages apart by the back text instead of the won text. A won page finishes the mission
// without starting a save; otherwise mode 0 is requested with state 2, where returnToTitle asks
// for state 0.
void resultsBackHandler(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  if (battle_mode(rdram, ctx) && results_text(rdram, 11, 13) == rs::kWonBackText) {
    call(rdram, ctx, rs::calls::kFinishMission);
  } else {
    wr32(rdram, rs::kRequestedMode, 0);
    wr32(rdram, rs::kRequestedState, 2);
  }
  set_v0(ctx, 0);
}

// The player whose total is graded and the word that receives the text are chosen separately. Only
// the low 16 bits of the side count, and any value but 0 means the second word.
void setGradeText(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, 0);
  const uint16_t side = static_cast<uint16_t>(arg(ctx, 1));
  wr32(rdram, rs::ranking::kGradeWords[side == 0 ? 0 : 1], grade_text(rdram, p));
}

void openFinalRankingScreenSet(uint8_t* rdram, quorl_context* ctx) {
  namespace rk = rs::ranking;
  Frame frame(rdram, ctx, 0x18);
  // Both loops use the same image table, and the images are loaded before kLoadFont is given them.
  for (uint32_t image : rk::kFontImages) call(rdram, ctx, rs::calls::kLoadCompressedAsset, {image});
  for (int i = 0; i < 2; ++i) {
    call(rdram, ctx, rs::calls::kLoadFont, {rk::kFontStart[i], rk::kFontEnd[i], rk::kFontImages[i], rk::kFontSlot[i]});
  }
  for (uint32_t a : rk::kReloaded) wr32(rdram, a + screen_asset_loaded, 0);
  const bool one = player_count(rdram) == 1;
  wr32(rdram, rk::kTitleWord, one ? rk::kOnePlayerTitle : rk::kPlayersTitle);
  // With one player all five elements are switched off; otherwise their kinds are written back
  // from the table, so an earlier one-player ranking leaves no trace.
  for (int i = 0; i < 5; ++i) wr8(rdram, rk::kKinds[i], one ? element_kind::kNothing : rk::kPlayersKinds[i]);
  for (uint32_t p = 0; p < 2; ++p) wr32(rdram, rk::kGradeWords[p], grade_text(rdram, p));
  call(rdram, ctx, kOpenWindow, {rk::kWindow, 0, open_mode::kHideParent});
}

void returnToTitle(uint8_t* rdram, quorl_context*) {
  wr32(rdram, rs::kRequestedMode, 0);
  wr32(rdram, rs::kRequestedState, 0);
}

}  // namespace game::frontend
