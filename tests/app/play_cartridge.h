#pragma once
// The synthetic cartridge that velkor_play_test_host accepts (its digest is the build's
// VELK_PLAY_ROM_SHA256): the header, the display-list words the host patches at the game start,
// the constants every boot reads, the front end's and the sound's start-up data, and distinct
// bytes where the game's graphics task finds its microcode's text and data segments (the test
// host names them F3DEX2 in the renderer's microcode database); zeros elsewhere.
#include <cstdint>
#include <vector>

namespace playtest {

std::vector<uint8_t> play_cartridge();

// The title window's filled rectangle, in pixels of the game's 320 x 240 frame, and its colour.
struct TitleFill {
  int x, y, width, height;
  uint8_t red, green, blue;
};
inline constexpr TitleFill kTitleFill = {80, 60, 160, 120, 0x20, 0xC0, 0x40};
// Where the title window's element list and the rectangle's record lie (code bytes of the code
// segment, which the translated game never reads).
inline constexpr uint32_t kTitleElements = 0x80091000, kTitleFillRecord = 0x80091040;

// The console address, size and bytes (in console order) of the graphics microcode's text and
// data segments, which the boot copies into console memory with the code segment.
struct MicrocodeSegment {
  uint32_t vram;
  uint32_t size;
  std::vector<uint8_t> bytes;
};
MicrocodeSegment microcode_text();
MicrocodeSegment microcode_data();

}  // namespace playtest
