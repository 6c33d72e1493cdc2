#include "tests/support/boot_scenario.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <xxhash.h>

#include "tests/support/temp_dir.h"

namespace testsupport {

namespace {
std::filesystem::path& boot_folder() {
  static std::filesystem::path folder;
  return folder;
}
}  // namespace

void use_boot_folder(const std::filesystem::path& folder) {
  boot_folder() = folder;
  quorl::set_app_folder_path(folder);
}

bool register_boot_image(GameEntry entry, std::span<const uint8_t> image, bool store_image) {
  entry.rom_hash = XXH3_64bits(image.data(), image.size());
  if (entry.internal_name.empty()) entry.internal_name = "VELKOR2";
  if (entry.display_name.empty()) entry.display_name = "Velkor";
  if (!quorl::register_game(entry)) return false;
  if (store_image) {
    write_file(boot_folder() / (entry.game_id + ".z64"), std::vector<unsigned char>(image.begin(), image.end()));
  }
  return true;
}

void end_boot_scenario(int status) {
  std::error_code ignored;
  if (!boot_folder().empty()) std::filesystem::remove_all(boot_folder(), ignored);
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

}  // namespace testsupport
