#pragma once
// The cartridge image the runtime holds: the whole accepted image in cartridge (big-endian)
// order. It is replaced whole only before the game's entry runs and read without a lock after.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace quorl {

// The current image; empty until the first `set_rom_image`.
std::span<const uint8_t> get_rom_image();
// Replaces the image. A view taken before no longer holds.
void set_rom_image(std::vector<uint8_t>&& bytes);

// What start-up does with cartridge image files and bytes: a file opened and read whole, the
// check digest and the registration hash computed. An observer that a test installs sees each one,
// to check that a start reads and hashes the image once.
enum class RomAccess { opened, read, digested, hashed };
using RomAccessObserver = void (*)(RomAccess access, const std::filesystem::path& path);
// Null removes the observer.
void set_rom_access_observer(RomAccessObserver observer);
// Tells the observer, when there is one; `path` is empty for a computation.
void note_rom_access(RomAccess access, const std::filesystem::path& path = {});

}  // namespace quorl
