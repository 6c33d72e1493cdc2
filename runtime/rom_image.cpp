#include "runtime/rom_image.h"

#include <atomic>
#include <utility>

namespace quorl {
namespace {
// Kept until the process ends: translated code and service threads may read it to the end.
std::vector<uint8_t>& image() {
  static auto* bytes = new std::vector<uint8_t>;
  return *bytes;
}

std::atomic<RomAccessObserver> rom_access_observer{nullptr};
// Set on the main thread before the game start thread exists, read by it afterwards.
PatchedImageRules patched_rules;
}  // namespace

std::span<const uint8_t> get_rom_image() { return image(); }

void set_rom_image(std::vector<uint8_t>&& bytes) { image() = std::move(bytes); }

std::vector<uint8_t> replace_rom_image(std::vector<uint8_t>&& bytes) {
  return std::exchange(image(), std::move(bytes));
}

void change_rom_image(const std::function<void(std::span<uint8_t> image)>& change) { change(image()); }

void set_patched_image_rules(const PatchedImageRules& rules) { patched_rules = rules; }

PatchedImageRules patched_image_rules() { return patched_rules; }

void set_rom_access_observer(RomAccessObserver observer) { rom_access_observer.store(observer); }

void note_rom_access(RomAccess access, const std::filesystem::path& path) {
  if (const RomAccessObserver observer = rom_access_observer.load()) observer(access, path);
}

}  // namespace quorl
