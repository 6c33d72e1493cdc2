#pragma once
// The cartridge image the runtime holds: the whole accepted image in cartridge (big-endian)
// order. This is its one owner: the game's start-up patches (the host's display-list patches, a
// mod's cartridge patch) ask it to change the image, which happens only before the game's entry
// runs; it is read without a lock after.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace quorl {

// The current image; empty until the first `set_rom_image`.
std::span<const uint8_t> get_rom_image();
// Replaces the image. A view taken before no longer holds.
void set_rom_image(std::vector<uint8_t>&& bytes);
// Replaces the image and gives back the one it held.
std::vector<uint8_t> replace_rom_image(std::vector<uint8_t>&& bytes);
// Rewrites the image in place: `change` gets its bytes. A view taken before sees the change.
void change_rom_image(const std::function<void(std::span<uint8_t> image)>& change);

// What the program accepts as the output of a mod's cartridge patch: the image the game then runs
// on and the host's own patches go on, which no one has verified. The host states them once,
// before the runtime starts; until then any output of the patched image's own size is taken.
struct PatchedImageRules {
  uint64_t size = 0;  // the one size accepted; 0: the size of the image the patch applies to
  // Why the game cannot run on `image` (whose size is accepted), or empty. Null: no other rule.
  std::string (*refusal)(std::span<const uint8_t> image) = nullptr;
};
void set_patched_image_rules(const PatchedImageRules& rules);
PatchedImageRules patched_image_rules();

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
