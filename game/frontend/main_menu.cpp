// The main menu: the menus' screen-set start, the player-count and match-kind selectors, the
// choice signals and the dispatcher that opens the next screen or starts the match, the window
// openers of the menus, and the match options that a match set-up takes from MatchSetup.
#include <cstdio>

#include "game/frontend/menus.h"
#include "game/frontend/support.h"
#include "game/objects/contract.h"

namespace game::frontend {

namespace {

namespace ms = match_setup;
namespace mm = main_menu;
namespace sd = screen_data;

int8_t player_count(const uint8_t* rdram) { return static_cast<int8_t>(rd8(rdram, ms::kPlayerCount)); }

// The name text of a match kind; a kind outside 1..8 shows the name of kind 1.
uint32_t kind_name(int32_t kind) {
  return kind >= 1 && kind <= mm::kKindCount ? mm::kKindNames[kind - 1] : mm::kKindNames[0];
}

void set_kind(uint8_t* rdram, int32_t kind, uint32_t name_element) {
  wr32(rdram, ms::kMatchKind, static_cast<uint32_t>(kind));
  wr32(rdram, name_element + ui_element::kData, kind_name(kind));
}

// The player count stepped by `by` and wrapped into 1 .. the connected controllers; three or more
// players cannot play kind 1, which then becomes kind 2 with its name in the element three after
// the acting one.
void step_player_count(uint8_t* rdram, quorl_context* ctx, uint32_t acting, int by) {
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, callee::kDetectControllers);
  const int32_t connected = rds32(rdram, sd::kConnectedControllers);
  int8_t count = static_cast<int8_t>(player_count(rdram) + by);
  if (by < 0 && count <= 0) count = static_cast<int8_t>(connected);
  if (by > 0 && count > connected) count = 1;
  wr8(rdram, ms::kPlayerCount, static_cast<uint8_t>(count));
  if (count > 2 && rds32(rdram, ms::kMatchKind) == 1) set_kind(rdram, 2, acting + 3 * ui_element::kBytes);
  set_v0(ctx, 0);
}

void signal_a(uint8_t* rdram, quorl_context* ctx, uint16_t code) {
  wr16(rdram, kMenuSignalA, code);
  set_v0(ctx, 0);
}

void request_match(uint8_t* rdram) {
  wr32(rdram, sd::kRequestedMode, 1);
  wr32(rdram, sd::kRequestedState, 7);
}

void start_chosen_match(uint8_t* rdram, quorl_context* ctx, uint32_t caller) {
  const int32_t kind = rds32(rdram, ms::kMatchKind);
  if (kind == 1 && rds16(rdram, ms::kArenaChoiceFlag) == 0) {
    request_match(rdram);
    call(rdram, ctx, objects::kFindSelectionEntry);
  } else if (kind == 1) {
    call(rdram, ctx, kChooseArenaList);
    call(rdram, ctx, kRefreshArenaMarker);
    call(rdram, ctx, kOpenWindow, {rd32(rdram, mm::kCurrentArenaWindow), caller, open_mode::kHideParent});
  } else if (kind == mm::kFixedOptionsKind) {
    wr32(rdram, ms::kSelection, mm::kFixedOptionsSelection);
    request_match(rdram);
  } else {
    call(rdram, ctx, kOpenWindow, {mm::kTeamSetupWindow, caller, open_mode::kHideParent});
  }
}

// Opens `window` as a sub-window of the calling window a0; v0 = `result`.
void open_from_caller(uint8_t* rdram, quorl_context* ctx, uint32_t window, uint16_t mode, uint32_t result) {
  const uint32_t caller = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, kOpenWindow, {window, caller, mode});
  set_v0(ctx, result);
}
// Over the caller, which stays shown: v0 = the flags of a window opened in mode 0, which end the
// input dispatch of the frame when an element action returns them.
void open_over_caller(uint8_t* rdram, quorl_context* ctx, uint32_t window) {
  open_from_caller(rdram, ctx, window, open_mode::kKeepParentShown,
                   window_flag::kOpen | window_flag::kPending | window_flag::kShown);
}
// Hiding the caller: v0 = 1.
void open_hiding_caller(uint8_t* rdram, quorl_context* ctx, uint32_t window) {
  open_from_caller(rdram, ctx, window, open_mode::kHideParent, 1);
}

}  // namespace

void openMenuScreenSet(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  call(rdram, ctx, callee::kStopAllRumble);
  call(rdram, ctx, callee::kLoadRomResource, {sd::kScreenSound, 0});
  if (rd32(rdram, ms::kMatchKind) > 9) wr32(rdram, ms::kMatchKind, 1);
  load_screen_font(rdram, ctx, 0);
  load_screen_font(rdram, ctx, 1);
  // The game arena was reset by the frame step: every image loads again on first use.
  for (const mm::ImageRun& run : mm::kImages) {
    for (uint32_t i = 0; i < run.count; ++i) wr32(rdram, run.first + sd::kAssetBytes * i + sd::kAssetLoaded, 0);
  }
  for (int i = 0; i < mm::kLoaderSlotCount; ++i) wr32(rdram, mm::kLoaderSlots + 4 * i, 0xFFFFFFFF);
  for (int i = 0; i < mm::kLoaderWordCount; ++i) wr32(rdram, mm::kLoaderWords + 4 * i, 0);

  const uint32_t destination = call(rdram, ctx, scene::kGameArenaAlloc, {0});
  const uint32_t room = rd32(rdram, scene::arena::kLeft);
  const uint32_t buffer = call(rdram, ctx, callee::kGetLoadBuffer);
  const uint32_t buffer_bytes = call(rdram, ctx, callee::kGetLoadBufferSize);
  const int32_t used = static_cast<int32_t>(
      call(rdram, ctx, scene::kLoadModelPackage, {destination, room, mm::kPackageScratch, mm::kPackageScratchBytes},
           {buffer, buffer_bytes}));
  if (used < 0) {
    // The screen set keeps running with nothing to show.
    std::fprintf(stderr, "Main menu not opened: the menus' model package did not load (result %d)\n", used);
    return;
  }
  call(rdram, ctx, scene::kGameArenaAlloc, {static_cast<uint32_t>(used)});
  call(rdram, ctx, kOpenWindow, {mm::kMenuWindow, 0, open_mode::kHideParent});
  const uint32_t options_list = first_element(rdram, mm::kOptionWindow);
  call(rdram, ctx, kPlaceVolumeSlider, {options_list + options::kEffectsBar, rd8(rdram, ms::kEffectsLevel)});
  call(rdram, ctx, kPlaceVolumeSlider, {options_list + options::kMusicBar, rd8(rdram, ms::kMusicLevel)});
  wr16(rdram, mm::kFirstChoiceCue, 0);
}

void func_800C041C(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t text = kind_name(rds32(rdram, ms::kMatchKind));
  wr32(rdram, arg(ctx, 0) + ui_element::kData, text);
  set_v0(ctx, text);
}

void decreasePlayerCount(uint8_t* rdram, quorl_context* ctx) { step_player_count(rdram, ctx, arg(ctx, 1), -1); }
void increasePlayerCount(uint8_t* rdram, quorl_context* ctx) { step_player_count(rdram, ctx, arg(ctx, 1), +1); }

// The kind selectors compare the stepped kind as an unsigned number: previous from 0 gives -1,
// which stays out of range; next from 8 or above wraps.
void func_800C0608(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t kind = rd32(rdram, ms::kMatchKind) - 1;
  const bool wraps = player_count(rdram) >= 3 ? kind < 2 : kind == 0;
  set_kind(rdram, static_cast<int32_t>(wraps ? 8 : kind), arg(ctx, 1) + ui_element::kBytes);
  set_v0(ctx, 0);
}

void func_800C0704(uint8_t* rdram, quorl_context* ctx) {
  uint32_t kind = rd32(rdram, ms::kMatchKind) + 1;
  if (kind > 8) kind = player_count(rdram) >= 3 ? 2 : 1;
  set_kind(rdram, static_cast<int32_t>(kind), arg(ctx, 1) + ui_element::kBytes);
  set_v0(ctx, 0);
}

void signalMenuChoice1(uint8_t* rdram, quorl_context* ctx) { signal_a(rdram, ctx, 1); }
void signalMenuChoice2(uint8_t* rdram, quorl_context* ctx) { signal_a(rdram, ctx, 2); }
void signalMenuChoice3(uint8_t* rdram, quorl_context* ctx) { signal_a(rdram, ctx, 3); }
void signalMenuChoice5(uint8_t* rdram, quorl_context* ctx) { signal_a(rdram, ctx, 5); }

// The first choice of a visit sounds a cue; later ones are silent until the flag is cleared.
void signalMenuChoice4(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  wr16(rdram, kMenuSignalA, 4);
  if (rd16(rdram, mm::kFirstChoiceCue) == 0) {
    call(rdram, ctx, callee::kPlaySoundCue, {mm::kFirstChoiceSound});
    wr16(rdram, mm::kFirstChoiceCue, 1);
  }
  set_v0(ctx, 0);
}

void signalMenuChoiceB1(uint8_t* rdram, quorl_context* ctx) {
  wr16(rdram, kMenuSignalB, 1);
  set_v0(ctx, 0);
}

// The signal stays set: the next window's scripts clear it, or the next screen-set start does.
void func_800C08E0(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t caller = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x18);
  switch (rds16(rdram, kMenuSignalA)) {
    case 1:
      call(rdram, ctx, kOpenWindow, {mm::kOptionWindow, caller, open_mode::kHideParent});
      break;
    case 2:
      wr16(rdram, mm::kCodeEntryMarker, 0);
      wr8(rdram, mm::kCodeEntryText, 0);
      wr16(rdram, mm::kCodeEntryLength, 0);
      call(rdram, ctx, kOpenWindow, {mm::kCodeEntryWindow, caller, open_mode::kHideParent});
      break;
    case 3:
      call(rdram, ctx, kStartPakOperation, {mm::kPakOperation, 0, 2});
      break;
    case 5:
      wr8(rdram, sd::kScriptBankMode, mm::kScriptBankMode);
      call(rdram, ctx, scene::kStartScriptBlock, {mm::kScriptBankStart, mm::kScriptBankEnd});
      break;
    default:
      start_chosen_match(rdram, ctx, caller);
      break;
  }
  wr16(rdram, mm::kFirstChoiceCue, 0);
  set_v0(ctx, 1);
}

void applyModeOptions(uint8_t* rdram, quorl_context*) {
  if (rds32(rdram, ms::kMatchKind) == mm::kFixedOptionsKind) {
    wr32(rdram, ms::kActiveOptionLevel, 1);
    wr32(rdram, ms::kActiveItemsOption, 1);
    wr32(rdram, ms::kActiveAmmoOption, 1);
    for (uint32_t s = 0; s < ms::kSeats; ++s) {
      wr32(rdram, ms::kActiveSeatLevel + 4 * s, 1);
      wr32(rdram, ms::kSeatType + 4 * s, 2);
    }
    if (player_count(rdram) == 1) wr32(rdram, ms::kSeatType + 4, 1);
    return;
  }
  wr32(rdram, ms::kActiveOptionLevel, rd32(rdram, ms::kOptionLevel));
  wr32(rdram, ms::kActiveItemsOption, rd32(rdram, ms::kItemsOption));
  wr32(rdram, ms::kActiveAmmoOption, rd32(rdram, ms::kAmmoOption));
  for (uint32_t s = 0; s < ms::kSeats; ++s) {
    wr32(rdram, ms::kActiveSeatLevel + 4 * s, rd32(rdram, ms::kSeatLevel + 4 * s));
  }
}

void openOverlayWindowA(uint8_t* rdram, quorl_context* ctx) { open_over_caller(rdram, ctx, mm::kOverlayWindowA); }
void openOverlayWindowB(uint8_t* rdram, quorl_context* ctx) { open_over_caller(rdram, ctx, mm::kOverlayWindowB); }
void openChildWindowE(uint8_t* rdram, quorl_context* ctx) { open_hiding_caller(rdram, ctx, mm::kChildWindowE); }
void openOverlayWindowC(uint8_t* rdram, quorl_context* ctx) { open_over_caller(rdram, ctx, mm::kOverlayWindowC); }
void openOverlayWindowD(uint8_t* rdram, quorl_context* ctx) { open_over_caller(rdram, ctx, mm::kOverlayWindowD); }
void openVehicleScreen(uint8_t* rdram, quorl_context* ctx) { open_hiding_caller(rdram, ctx, mm::kVehicleWindow); }

}  // namespace game::frontend
