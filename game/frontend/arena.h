#pragma once
// The arena choice: the last screen before a match. Two map windows (A and B) each show a marker
// over a list of entries that the match kind chooses; the marker steps through the list with the
// element actions. Most entries are arenas: landing on one stores its selection value in
// MatchSetup, and confirming it starts the match. Two kinds of entry are page entries: landing on
// one starts the marker's animation script, whose last call raises the pending page kind in
// menuSignalB, and the window's script swaps the map windows.
//
// The windows, entries, texts, images and the marker's script are game data; the entry counts are
// built into the code and must match the data. Every function here is a translated game function
// at its console address; the functions it reaches, this file's own included, are called through
// the function map.
#include <cstdint>

#include "game/frontend/contract.h"
#include "game/frontend/windows.h"
#include "runtime/quorl.h"

namespace game::frontend {

namespace arena {
constexpr uint32_t kWindowA = 0x8011BCBC;
constexpr uint32_t kWindowB = 0x8011B68C;
// Screen state.
constexpr uint32_t kCurrentWindow = 0x8011DC50;  // word: kWindowA or kWindowB
constexpr uint32_t kIndex = 0x8011DC54;          // u16: the entry under the marker
constexpr uint32_t kPendingPage = 0x8011DC56;    // u16: 1 or 2 while a page entry animates, else 0
constexpr uint32_t kListCount = 0x803A5980;      // u16
constexpr uint32_t kList = 0x803A5984;           // word: the current list's first entry

// ArenaEntry, 16 bytes of game data.
namespace entry {
constexpr uint32_t kX = 0, kY = 2;   // s16: the marker's place
constexpr uint32_t kName = 4;        // the name text
constexpr uint32_t kKind = 8;        // s32: 1, 2 page entries (to window A, B); 3, 4, 5 arenas
constexpr uint32_t kSelection = 12;  // s32: what `selection` takes
constexpr uint32_t kBytes = 16;
}  // namespace entry
constexpr int32_t kPageToA = 1, kPageToB = 2;

// The lists of one match kind: first entry and count of each window.
struct Lists {
  uint32_t a;
  uint16_t a_count;
  uint32_t b;
  uint16_t b_count;
};
// Kinds 1..8; any other kind takes kind 2's lists.
constexpr Lists kLists[8] = {
    {0x8011BCD8, 10, 0x8011B6A8, 11}, {0x8011BD78, 12, 0x8011B758, 10}, {0x8011BE38, 11, 0x8011B7F8, 9},
    {0x8011BEE8, 11, 0x8011B888, 9},  {0x8011BF98, 11, 0x8011B918, 9},  {0x8011C048, 12, 0x8011B9A8, 10},
    {0x8011C108, 11, 0x8011BA48, 10}, {0x8011C1B8, 5, 0x8011BAE8, 4},
};
constexpr const Lists& lists_of(int32_t kind) { return kind >= 1 && kind <= 8 ? kLists[kind - 1] : kLists[1]; }

// The marker: on a page entry an animated image (element kind 0x12) running the page script, on
// an arena a plain image (kind 10) without a script. The name shows in the element two after it.
constexpr uint32_t kPageAnimation = 0x8011B404;  // the marker's AnimatedImage
constexpr uint32_t kPageScript = 0x8011B4CC;     // the page entry's first command
constexpr uint32_t kPageImageWord = 0x8011B3FC;  // takes the page kind's image
constexpr uint32_t kPageImages[2] = {0x80116FD0, 0x8011705C};  // page kinds 1, 2
constexpr uint32_t kArenaMarkerImage = 0x80116FEC;
constexpr int kNameAfterMarker = 2;
// The arena icon by entry kind 3, 4, 5 (any other kind as 5): element 7 of window A's list, or
// element 6 of window B's.
constexpr int kIconElementA = 7, kIconElementB = 6;
constexpr uint32_t kIconsA[3] = {0x801170CC, 0x801170E8, 0x80117104};
constexpr uint32_t kIconsB[3] = {0x80117078, 0x80117094, 0x801170B0};

// menuSignalB: the pending page kind, or kConfirmed from confirmArenaEntry.
constexpr int16_t kConfirmed = 3;
constexpr uint32_t kMatchMode = 1, kMatchState = 7;
}  // namespace arena

// ---- console addresses ------------------------------------------------------------------------------
constexpr uint32_t kChooseListA = 0x800C2924;      // func_800C2924
constexpr uint32_t kChooseListB = 0x800C2A38;      // func_800C2A38
constexpr uint32_t kChooseArenaList = 0x800C2B48;  // func_800C2B48
constexpr uint32_t kShowArenaEntry = 0x800C2528;   // func_800C2528
constexpr uint32_t kRefreshArenaMarker = 0x800C27EC;
constexpr uint32_t kNextArenaEntry = 0x800C282C;
constexpr uint32_t kPreviousArenaEntry = 0x800C2884;
constexpr uint32_t kConfirmArenaEntry = 0x800C28CC;
constexpr uint32_t kSignalArenaPage = 0x800C290C;
constexpr uint32_t kSwapArenaWindow = 0x800C2D7C;  // func_800C2D7C
constexpr uint32_t kOpenArenaWindow = 0x800C42E4;

// The list choices set arenaList and arenaListCount for the match kind and clamp the index.
void func_800C2924(uint8_t* rdram, quorl_context* ctx);  // window A's list -> count - 1
void func_800C2A38(uint8_t* rdram, quorl_context* ctx);  // window B's list -> count - 2
void func_800C2B48(uint8_t* rdram, quorl_context* ctx);  // the current window's list -> as above
// a0 = arena window, a1 = marker element: shows the entry under the marker.
void func_800C2528(uint8_t* rdram, quorl_context* ctx);
void refreshArenaMarker(uint8_t* rdram, quorl_context* ctx);
// Element actions: a0 = arena window, a1 = marker element -> 0.
void nextArenaEntry(uint8_t* rdram, quorl_context* ctx);
void previousArenaEntry(uint8_t* rdram, quorl_context* ctx);
void confirmArenaEntry(uint8_t* rdram, quorl_context* ctx);  // -> 0
void signalArenaPage(uint8_t* rdram, quorl_context* ctx);    // script call -> 1
// Script call: a0 = the calling arena window -> 0 after a window swap, WindowStatus 3 as the
// match starts.
void func_800C2D7C(uint8_t* rdram, quorl_context* ctx);
// a0 = the calling window: opens the current arena window under it (mode 1) -> 1.
void openArenaWindow(uint8_t* rdram, quorl_context* ctx);

}  // namespace game::frontend
