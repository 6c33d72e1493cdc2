#include "tests/app/play_cartridge.h"

#include <cstdint>

#include "game/frontend/menus.h"
#include "game/frontend/windows.h"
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
  return cart.bytes();
}

}  // namespace playtest
