#include "tests/app/play_cartridge.h"

#include <cstdint>

#include "tests/support/runtime_game.h"
#include "tests/support/sound_start.h"

namespace playtest {

std::vector<uint8_t> play_cartridge() {
  testsupport::CartridgeBuilder cart = gametest::boot_cartridge();
  gametest::put_front_end_start(cart);
  gametest::put_sound_start(cart);
  // The scissor corners a cartridge holds before the host widens them.
  constexpr std::pair<uint32_t, uint32_t> kScissorCorners[] = {
      {0xB7F74, 0x004FC3BC}, {0xB7F8C, 0x004FC1DC}, {0xB7FA4, 0x004FC3BC},
      {0xB7FD4, 0x004FC1DC}, {0xB7FEC, 0x0027C3BC}, {0xB8004, 0x004FC3BC}};
  for (auto [offset, word] : kScissorCorners) cart.put_u32(offset, word);
  return cart.bytes();
}

}  // namespace playtest
