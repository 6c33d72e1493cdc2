#include "runtime/rom_image.h"

namespace quorl {
namespace {
// Kept until the process ends: translated code and service threads may read it to the end.
std::vector<uint8_t>& image() {
  static auto* bytes = new std::vector<uint8_t>;
  return *bytes;
}
}  // namespace

std::span<const uint8_t> get_rom_image() { return image(); }

void set_rom_image(std::vector<uint8_t>&& bytes) { image() = std::move(bytes); }

}  // namespace quorl
