// The title screen set: the fonts and the first window (the title, or a window while no controller
// is connected, or one for a TV type word of 0), and the small handlers its windows bind.
#include "game/frontend/menus.h"
#include "game/frontend/support.h"

namespace game::frontend {

namespace sd = screen_data;

void load_screen_font(uint8_t* rdram, quorl_context* ctx, int slot) {
  const uint32_t image = sd::kFontImage[slot];
  wr32(rdram, image + sd::kAssetLoaded, 0);
  call(rdram, ctx, callee::kLoadFont, {sd::kFontStart[slot], sd::kFontEnd[slot], image, static_cast<uint32_t>(slot)});
}

void openTitleScreenSet(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, callee::kLoadRomResource, {sd::kScreenSound, 0});
  load_screen_font(rdram, ctx, 0);
  load_screen_font(rdram, ctx, 1);
  for (uint32_t image : title::kImages) wr32(rdram, image + sd::kAssetLoaded, 0);
  uint32_t first = title::kTitleWindow;
  if (rds32(rdram, title::kTvType) == 0) {
    first = title::kTvTypeWindow;
  } else if (rds32(rdram, sd::kConnectedControllers) < 1) {
    load_screen_font(rdram, ctx, 2);
    first = title::kNoControllerWindow;
  }
  call(rdram, ctx, kOpenWindow, {first, 0, open_mode::kHideParent});
}

void signalUnlessAckPending(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t window = arg(ctx, 0);
  if (window != title::kAckWindow || rd16(rdram, title::kAckFlag) != 0) wr16(rdram, kMenuSignalA, 1);
  set_v0(ctx, 0);
}

void openAckWindow(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t caller = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x18);
  wr16(rdram, title::kAckFlag, 0);
  call(rdram, ctx, kOpenWindow, {title::kAckWindow, caller, open_mode::kHideParent});
  set_v0(ctx, 0);
}

void openChildWindow(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t caller = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, kOpenWindow, {title::kChildWindow, caller, open_mode::kHideParent});
  set_v0(ctx, 0);
}

// Makes sure the game's file exists on the Controller Pak, then requests the menus (mode 0, state 2).
void startBootPakCheck(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, kStartPakOperation, {1, 0, 2});
  set_v0(ctx, 0);
}

void loadTitleScriptBank(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  wr8(rdram, sd::kScriptBankMode, title::kScriptBankMode);
  call(rdram, ctx, scene::kStartScriptBlock, {title::kScriptBankStart, title::kScriptBankEnd});
  set_v0(ctx, 1);
}

void ackWindowDone(uint8_t* rdram, quorl_context* ctx) {
  wr16(rdram, title::kAckFlag, 1);
  set_v0(ctx, 1);
}

// With a controller connected the frames-in-mode word becomes -1: the main loop counts it up to 0
// on the next frame, and the front end's frame step starts its screen set again.
void waitForController(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, callee::kDetectControllers);
  const bool connected = rds32(rdram, sd::kConnectedControllers) >= 1;
  if (connected) wr32(rdram, kFramesInMode, 0xFFFFFFFF);
  set_v0(ctx, connected ? 1 : 0);
}

}  // namespace game::frontend
