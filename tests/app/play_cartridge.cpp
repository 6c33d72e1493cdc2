#include "tests/app/play_cartridge.h"

#include <cstdint>

#include "game/frontend/menus.h"
#include "game/frontend/windows.h"
#include "game/devices/devices.h"
#include "game/draw2d/draw2d.h"
#include "game/functions.h"
#include "game/graphics/graphics.h"
#include "tests/support/runtime_game.h"
#include "tests/support/sound_start.h"

namespace playtest {

namespace {

MicrocodeSegment segment(uint32_t vram, uint32_t size, uint32_t step, uint32_t offset) {
  MicrocodeSegment s{vram, size, {}};
  for (uint32_t i = 0; i < size; ++i) s.bytes.push_back(uint8_t(i * step + offset));
  return s;
}

uint32_t rom_of(uint32_t vram) { return vram - game::kCodeVram + game::kCodeRom; }

void put_segment(testsupport::CartridgeBuilder& cart, const MicrocodeSegment& s) {
  for (uint32_t i = 0; i < s.size; ++i) cart.put_u8(rom_of(s.vram + i), s.bytes[i]);
}

// The one element of the title screen's first window (the title window, or the window shown while
// no controller is connected, or the TV-type one): a filled rectangle of the title fill colour.
void put_title_window(testsupport::CartridgeBuilder& cart) {
  namespace fe = game::frontend;
  for (uint32_t w : {fe::title::kTitleWindow, fe::title::kNoControllerWindow, fe::title::kTvTypeWindow}) {
    cart.put_u32(rom_of(w + fe::window_def::kElements), kTitleElements);
    cart.put_u16(rom_of(w + fe::window_def::kX), uint16_t(kTitleFill.x));
    cart.put_u16(rom_of(w + fe::window_def::kY), uint16_t(kTitleFill.y));
  }
  const uint32_t e = kTitleElements;
  cart.put_u8(rom_of(e + fe::ui_element::kKind), fe::element_kind::kFillRect);
  cart.put_u32(rom_of(e + fe::ui_element::kData), kTitleFillRecord);
  // The next element's kind stays 0: the list ends.
  cart.put_u16(rom_of(kTitleFillRecord + fe::fill_rect::kWidth), uint16_t(kTitleFill.width));
  cart.put_u16(rom_of(kTitleFillRecord + fe::fill_rect::kHeight), uint16_t(kTitleFill.height));
  cart.put_u32(rom_of(kTitleFillRecord + fe::fill_rect::kColour),
               uint32_t(kTitleFill.red) << 24 | uint32_t(kTitleFill.green) << 16 | uint32_t(kTitleFill.blue) << 8 | 0xFF);
}

// The video mode the boot sets on an NTSC console (record 2 of the game's table): the
// console's standard 320 x 240 picture of 16-bit pixels, low resolution, anti-aliased, one field.
void put_ntsc_video_mode(testsupport::CartridgeBuilder& cart) {
  const uint32_t mode = rom_of(game::sched::kViModes + 2 * game::sched::kViModeSize);
  constexpr uint32_t kCommon[] = {0x0000311E, 320, 0x03E52239, 0x0000020D, 0x00000C15, 0x0C150C15, 0x006C02EC,
                                  0x00000200, 0};
  constexpr uint32_t kField[] = {0x00000280, 0x00000400, 0x002501FF, 0x000E0204, 2};
  cart.put_u8(mode, 2);
  for (uint32_t i = 0; i < 9; ++i) cart.put_u32(mode + 4 + 4 * i, kCommon[i]);
  for (uint32_t f = 0; f < 2; ++f) {
    for (uint32_t i = 0; i < 5; ++i) cart.put_u32(mode + 40 + 20 * f + 4 * i, kField[i]);
  }
}

// The display lists the frame calls from the cartridge's data: the static block's list the frame's
// set-up calls (offset 0x80, through segment 1), the full-screen view's list the front end calls
// before each window (offset 0x138: the block's first viewport, the scissor whose corner the
// host widens, the end) and the four 2-D drawing modes' lists. Without them the lists are zeros,
// no-operations that never end: the renderer walks on through memory and the front end's list
// after them is never drawn. Mode 3 (the filled rectangles) draws in one-cycle mode with the
// primitive colour; the other modes only return.
void put_display_lists(testsupport::CartridgeBuilder& cart) {
  constexpr uint32_t kEndList = 0xDF000000, kOneCycle = 0xE3000A01, kViewport = 0xDC080008, kScissor = 0xED000000;
  constexpr uint32_t kCombinePrimitive[2] = {0xFCFFFFFF, 0xFFFDF6FB};
  const uint32_t block = game::gfx::kStaticBlockCart - 0xB0000000;
  cart.put_u32(block + 0x80, kEndList);
  cart.put_u32(block + 0x84, 0);
  cart.put_u32(block + 0x138, kViewport);
  cart.put_u32(block + 0x13C, 0x01000000);
  cart.put_u32(block + 0x140, kScissor);  // the corner at +0x144 is one of the host's patches
  cart.put_u32(block + 0x148, kEndList);
  cart.put_u32(block + 0x14C, 0);
  for (int mode = 1; mode <= 4; ++mode) {
    uint32_t at = rom_of(draw2d::kModeLists[mode - 1]);
    if (mode == 3) {
      cart.put_u32(at, kOneCycle);
      cart.put_u32(at + 4, 0);
      cart.put_u32(at + 8, kCombinePrimitive[0]);
      cart.put_u32(at + 12, kCombinePrimitive[1]);
      at += 16;
    }
    cart.put_u32(at, kEndList);
    cart.put_u32(at + 4, 0);
  }
}

}  // namespace

// The first bytes of each segment, enough to tell them apart: the task's sizes reach past the
// segments into the game's other data (the sound's reverb presets follow the data segment).
constexpr uint32_t kSegmentBytes = 0x100;

MicrocodeSegment microcode_text() { return segment(game::gfx::kMicrocode, kSegmentBytes, 13, 1); }
MicrocodeSegment microcode_data() { return segment(game::gfx::kMicrocodeData, kSegmentBytes, 29, 7); }

std::vector<uint8_t> play_cartridge() {
  testsupport::CartridgeBuilder cart = gametest::boot_cartridge();
  gametest::put_front_end_start(cart);
  gametest::put_sound_start(cart);
  // The scissor corners a cartridge holds before the host widens them.
  constexpr std::pair<uint32_t, uint32_t> kScissorCorners[] = {
      {0xB7F74, 0x004FC3BC}, {0xB7F8C, 0x004FC1DC}, {0xB7FA4, 0x004FC3BC},
      {0xB7FD4, 0x004FC1DC}, {0xB7FEC, 0x0027C3BC}, {0xB8004, 0x004FC3BC}};
  for (auto [offset, word] : kScissorCorners) cart.put_u32(offset, word);
  put_segment(cart, microcode_text());
  put_segment(cart, microcode_data());
  put_title_window(cart);
  put_ntsc_video_mode(cart);
  put_display_lists(cart);
  return cart.bytes();
}

}  // namespace playtest
