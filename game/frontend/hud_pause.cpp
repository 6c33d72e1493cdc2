// The unit choice windows of the players, the pause screen with its item handlers, and the
// briefing windows shown before play.
#include <cstdio>

#include "game/frontend/hud.h"
#include "game/frontend/support.h"
#include "game/objects/contract.h"

namespace game::frontend {

namespace {

using namespace hud;
namespace ms = match_setup;

// State 3 is also the value resumeGameHandler requests to go back from the pause to play.
bool in_play(const uint8_t* rdram) { return rds32(rdram, kCurrentState) == 3; }

// Both fields are addresses in rdram. They can be zero independently: player 0 with a count of 0
// has a done flag but no window, so callers test each one they use.
struct Choice {
  uint32_t window;  // 0 = none
  uint32_t done;    // 0 = none reported
};

// The window and done flag of player p's unit choice (the caller's frame must exist).
Choice choice_of(uint8_t* rdram, quorl_context* ctx, uint32_t p) {
  const bool battle = call(rdram, ctx, calls::kGameModeRangeTest) != 0;
  // In this mode the player count is not looked at, and each p other than 0 gets the second
  // window.
  if (battle) return p == 0 ? Choice{0x8011ED48, kChoiceDone} : Choice{0x8011EE18, kChoiceDone + 1};
  const uint8_t players = rd8(rdram, ms::kPlayerCount);
  switch (p) {
    case 0:
      if (players >= 1 && players <= 3) return {0x8011EEB8, kChoiceDone};
      return {players == 4 ? 0x8011EFF8u : 0u, kChoiceDone};
    case 1:
      if (players == 2) return {0x8011EF58, kChoiceDone + 1};
      // The done flag belongs to the window, not to the player number: window 0x8011F138 pairs
      // with kChoiceDone + 2 both for player 1 of three and for player 2 of four. Keep the pairs
      // together when changing a layout.
      if (players == 3) return {0x8011F138, kChoiceDone + 2};
      if (players == 4) return {0x8011F098, kChoiceDone + 1};
      return {0, 0};
    case 2:
      if (players == 3) return {0x8011F1D8, kChoiceDone + 3};
      if (players == 4) return {0x8011F138, kChoiceDone + 2};
      return {0, 0};
    case 3:
      // Player 3 gets this pair at any player count, so the count has to be checked by the caller
      // where it matters.
      return {0x8011F1D8, kChoiceDone + 3};
    default:
      return {0, 0};
  }
}

// The element data word that shows the chosen type's name, 0 without a window.
uint32_t name_word(uint8_t* rdram, quorl_context* ctx, uint32_t p) {
  const uint32_t window = choice_of(rdram, ctx, p).window;
  if (window == 0 || !followable(first_element(rdram, window))) return 0;
  const bool battle = call(rdram, ctx, calls::kGameModeRangeTest) != 0;
  // The word lies at a fixed offset from the window's first element, which differs between the two
  // modes. The followable test above keeps an unusable element address from being offset and
  // written through.
  return first_element(rdram, window) + (battle ? 0x38 : 0x18);
}

void clear_choice_words(uint8_t* rdram, quorl_context* ctx, uint32_t p) {
  const uint32_t word = name_word(rdram, ctx, p);
  if (word != 0) wr32(rdram, word, 0);
  // The cost words of all four players are cleared, whichever p was given; the resource words keep
  // their values.
  for (uint32_t i = 0; i < 4; ++i) wr32(rdram, kChoiceCost + 16 * i, 0);
}

// Reads the flag byte by plain index. With three players, player 1's window reports in byte 2, so
// p here is a byte number and not always the player that choice_of would pair with it.
void choice_flag(uint8_t* rdram, quorl_context* ctx, uint32_t p) { set_v0(ctx, rd8(rdram, kChoiceDone + p) != 0 ? 1 : 0); }

constexpr int kMaxPauseElements = 1024;

}  // namespace

void unitChoiceFlag0(uint8_t* rdram, quorl_context* ctx) { choice_flag(rdram, ctx, 0); }
void unitChoiceFlag1(uint8_t* rdram, quorl_context* ctx) { choice_flag(rdram, ctx, 1); }
void unitChoiceFlag2(uint8_t* rdram, quorl_context* ctx) { choice_flag(rdram, ctx, 2); }
void unitChoiceFlag3(uint8_t* rdram, quorl_context* ctx) { choice_flag(rdram, ctx, 3); }

void unitChoiceWindow(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, 0) & 0xFFFF, out = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x18);
  const Choice c = choice_of(rdram, ctx, p);
  // Without a done flag the caller's out word keeps its old value; the window result is still set
  // and may be 0.
  if (c.done != 0) wr32(rdram, out, c.done);
  set_v0(ctx, c.window);
}

void setViewLayoutValue(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t name = arg(ctx, 0), p = arg(ctx, 1) & 0xFFFF;
  Frame frame(rdram, ctx, 0x18);
  // An absent player or a state other than play leaves the shown name untouched.
  if (!player_in_count(rdram, p) || !in_play(rdram)) return;
  const uint32_t word = name_word(rdram, ctx, p);
  if (word != 0) wr32(rdram, word, name);
}

// Stores the two numbers in player p's 16-byte record, so p = 2 writes 32 bytes past the base
// words. It calls no other routine and therefore opens no frame.
void viewLayoutOrigin(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t resources = arg(ctx, 0), cost = arg(ctx, 1), p = arg(ctx, 2) & 0xFFFF;
  if (!player_in_count(rdram, p) || !in_play(rdram)) return;
  wr32(rdram, kChoiceResources + 16 * p, resources);
  wr32(rdram, kChoiceCost + 16 * p, cost);
}

void viewLayoutFieldByMode(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, 0) & 0xFFFF;
  Frame frame(rdram, ctx, 0x18);
  if (player_in_count(rdram, p)) clear_choice_words(rdram, ctx, p);
}

void openViewLayoutWindow(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, 0) & 0xFFFF;
  Frame frame(rdram, ctx, 0x18);
  if (!player_in_count(rdram, p)) return;
  // The old name and costs are cleared even when the window turns out not to open below.
  clear_choice_words(rdram, ctx, p);
  const Choice c = choice_of(rdram, ctx, p);
  // The done flag acts as a latch: a non-zero value lets the window open once and is then reset,
  // so a repeated call does nothing until markViewLayout sets it again.
  if (c.done == 0 || c.window == 0 || rd8(rdram, c.done) == 0) return;
  wr8(rdram, c.done, 0);
  wr16(rdram, kHideFlags + 2 * p, 1);
  call(rdram, ctx, kOpenWindow, {c.window, 0, 1});
}

// Reverses the flag changes of openViewLayoutWindow: done goes back to 1 and player p's hide flag
// to 0. It does not close the window itself.
void markViewLayout(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, 0) & 0xFFFF;
  Frame frame(rdram, ctx, 0x18);
  const Choice c = choice_of(rdram, ctx, p);
  if (c.done == 0) return;
  wr8(rdram, c.done, 1);
  wr16(rdram, kHideFlags + 2 * p, 0);
}

void showLevelIntro(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  call(rdram, ctx, calls::kStopAllRumble);
  const uint32_t level = rd32(rdram, kLevelId);
  const uint32_t first = call(rdram, ctx, objects::kLevelText, {level});
  // The second text depends on the level in one mode and on the match kind in the other.
  const uint32_t second = call(rdram, ctx, calls::kGameModeRangeTest) != 0
                              ? call(rdram, ctx, objects::kLevelSecondText, {level})
                              : call(rdram, ctx, objects::kSetupKindText, {rd32(rdram, ms::kMatchKind)});
  // The duration travels as the bit pattern of a float, and the last argument 1 selects the pause
  // form of the intro window. With neither text there is nothing to show and the window is
  // skipped.
  if (first != 0 || second != 0) call(rdram, ctx, kOpenLevelIntroWindow, {first, second, kPauseDurationBits, 1});
  call(rdram, ctx, kOpenWindow, {kPauseWindow, 0, 1});
  // Move the focus to the start item; a window without a focused element or without a start item
  // is left as it is after one pass over its elements.
  int elements = 0;
  // Counts the elements only to bound the focus loop below; the fixed limit ends the walk if no
  // end mark turns up.
  for (uint32_t e = first_element(rdram, kPauseWindow); followable(e) && !list_end(rdram, e) && elements < kMaxPauseElements;
       e += ui_element::kBytes) {
    ++elements;
  }
  // The focus is tested before each move. With 5 elements there are at most 5 moves and 6 tests,
  // so the loop ends even if the start item can never take the focus.
  for (int moves = 0;; ++moves) {
    const uint32_t focused = call(rdram, ctx, kFindFocusedElement, {kPauseWindow});
    if (focused != 0 && rd32(rdram, focused + ui_element::kData) == kPauseStartItem) break;
    if (focused == 0 || moves >= elements) {
      std::fprintf(stderr, "Pause window 0x%08X: the start item was not reached, the focus stays where it is\n",
                   kPauseWindow);
      break;
    }
    call(rdram, ctx, kFocusNextSelectable, {kPauseWindow});
  }
  // Sets every hide flag, not just those of the players present; the resume, restart and quit
  // handlers clear them all again.
  for (int k = 0; k < kHideFlagCount; ++k) wr16(rdram, kHideFlags + 2 * k, 1);
}

void resumeGameHandler(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  wr32(rdram, kRequestedState, 3);
  call(rdram, ctx, calls::kClearPadEdges);
  // Passing 0 starts the walk and passing the last record continues it, until 0 comes back.
  for (uint32_t r = call(rdram, ctx, calls::kNextProcessOfKind, {0, 4}); r != 0;
       r = call(rdram, ctx, calls::kNextProcessOfKind, {r, 4})) {
    const uint32_t unit = rd32(rdram, r + 0xC);
    // Only units with bit 0x2 set at 0x1E0 have their two frame stamps moved up to the present
    // frame.
    if (unit == 0 || (rd32(rdram, unit + 0x1E0) & 0x2) == 0) continue;
    const uint32_t now = rd32(rdram, kFrameCounter);
    wr32(rdram, unit + 0x224, now);
    wr32(rdram, unit + 0x228, now);
  }
  clear_hide_flags(rdram);
  set_v0(ctx, 3);
}

void restartModeHandler(uint8_t* rdram, quorl_context* ctx) {
  // All ones is one below zero, so a single increment brings this counter to 0.
  wr32(rdram, kFramesInMode, 0xFFFFFFFF);
  wr32(rdram, kRequestedState, 7);
  clear_hide_flags(rdram);
  set_v0(ctx, 3);
}

// Requests a mode as well as a state, unlike the resume and restart handlers, and returns the same
// 3 as they do.
void quitToFrontEndHandler(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  wr32(rdram, kRequestedMode, 0);
  wr32(rdram, kRequestedState, 2);
  call(rdram, ctx, calls::kLoadRomResource, {5, 10});
  clear_hide_flags(rdram);
  set_v0(ctx, 3);
}

// Gives the result of the other pause handlers without requesting a state or touching the hide
// flags.
void returnThree(uint8_t*, quorl_context* ctx) { set_v0(ctx, 3); }

void openHudWindowWithValues(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t text = arg(ctx, 0), duration = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x18);
  // Text and duration are stored before the window opens, so they are in place from the start.
  wr32(rdram, kLevelTextWord, text);
  wr32(rdram, kLevelTextDuration, duration);
  call(rdram, ctx, kOpenWindow, {kLevelTextWindow, 0, 1});
}

void openLevelIntroWindow(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t first = arg(ctx, 0), second = arg(ctx, 1), duration = arg(ctx, 2), form = arg(ctx, 3) & 0xFFFF;
  Frame frame(rdram, ctx, 0x18);
  wr32(rdram, kIntroFirstText, first);
  wr32(rdram, kIntroSecondText, second);
  wr32(rdram, kIntroDuration, duration);
  // The shorter duration is derived from the full one: its bits are read as a float and the stored
  // cut is subtracted.
  wrf(rdram, kIntroShortDuration, bits_float(duration) - rdf(rdram, kIntroDurationCut));
  if (form == 0) {
    wr32(rdram, kIntroImageWord, kIntroImageBefore);
    for (int i = 0; i < 2; ++i) {
      // Each entry of kIntroTextWords is the address of a pointer, so the text goes to the place
      // pointed at, and only if that pointer can be followed. The kind byte is written either way.
      const uint32_t word = rd32(rdram, kIntroTextWords[i]);
      if (followable(word)) wr32(rdram, word, kIntroTextValues[i]);
      wr8(rdram, kIntroTextKinds[i], 9);
    }
  } else {
    wr16(rdram, kIntroTextY[0], 30);
    wr16(rdram, kIntroTextY[1], 45);
    wr32(rdram, kIntroImageWord, kIntroImagePause);
    // In this form the same two targets are set to 0 in place of the fixed text values.
    for (uint32_t w : kIntroTextWords) {
      if (followable(rd32(rdram, w))) wr32(rdram, rd32(rdram, w), 0);
    }
  }
  // With a delta of 0, timers that subtract it, such as the blink timer in drawViewMarkers, stand
  // still until it is next written.
  wrf(rdram, kFrameDelta, 0.0f);
  call(rdram, ctx, kOpenWindow, {kIntroWindow, 0, 1});
}

void openHudWindowC(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, kOpenWindow, {kBriefingWindow, 0, 1});
}

}  // namespace game::frontend
