/*
 * Sets up, calls into and ends a runtime boot inside a test's child process. The folder given to
 * use_boot_folder is shared state: registration stores the image there and the end of the scenario
 * deletes it, so it has to be set before an image is stored.
 */
#include "tests/support/boot_scenario.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <xxhash.h>

#include "runtime/sections.h"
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
  // Registration comes before the write, so a refused entry leaves no image behind.
  if (!quorl::register_game(entry)) return false;
  if (store_image) {
    write_file(boot_folder() / (entry.game_id + ".z64"), std::vector<unsigned char>(image.begin(), image.end()));
  }
  return true;
}

quorl::RuntimeConfig boot_config() {
  quorl::RuntimeConfig config;
  std::copy(std::begin(quorl::kGameRetryFlags), std::end(quorl::kGameRetryFlags), config.retry_flags);
  return config;
}

uint64_t boot_call(uint8_t* rdram, uint32_t vram, std::initializer_list<uint32_t> regs, uint32_t sp,
                   std::initializer_list<uint32_t> stack) {
  quorl_context ctx;
  quorl::init_context(&ctx);
  int reg = quorl::r_a0;
  // Values go into consecutive registers from a0 with no bound here, so callers pass at most four
  // and put the rest in `stack`.
  for (uint32_t v : regs) ctx.gpr[reg++] = quorl::sign_extend32(v);
  ctx.gpr[quorl::r_sp] = quorl::sign_extend32(sp);
  uint32_t at = sp + 0x10;
  for (uint32_t v : stack) {
    quorl::write_u32(rdram, quorl::sign_extend32(at), v);
    at += 4;
  }
  get_function(vram)(rdram, &ctx);
  return ctx.gpr[quorl::r_v0];
}

void end_boot_scenario(int status) {
  std::error_code ignored;
  if (!boot_folder().empty()) std::filesystem::remove_all(boot_folder(), ignored);
  std::fflush(stdout);
  std::fflush(stderr);
  // _exit flushes no streams and runs no destructors, hence the removal and the flushes above.
  // Removal errors are ignored so that `status` still gets out.
  _exit(status);
}

}  // namespace testsupport
