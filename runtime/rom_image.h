#pragma once
// The cartridge image the runtime holds: the whole accepted image in cartridge (big-endian)
// order. It is replaced whole only before the game's entry runs and read without a lock after.
#include <cstdint>
#include <span>
#include <vector>

namespace quorl {

// The current image; empty until the first `set_rom_image`.
std::span<const uint8_t> get_rom_image();
// Replaces the image. A view taken before no longer holds.
void set_rom_image(std::vector<uint8_t>&& bytes);

}  // namespace quorl
