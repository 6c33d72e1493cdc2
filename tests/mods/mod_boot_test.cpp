// The game start with the mod manager installed, as the program runs it: the mods folder is
// scanned at start-up and every start loads the enabled mods. The runtime's state is
// process-wide, so each scenario runs in a child process of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "mods/manager.h"
#include "mods/runtime_adapter.h"
#include "runtime/mod_access.h"
#include "runtime/registration.h"
#include "runtime/run_state.h"
#include "runtime/startup.h"
#include "tests/mods/support/symbol_writer.h"
#include "tests/runtime/fake_renderer.h"
#include "tests/support/boot_scenario.h"
#include "tests/support/cartridge.h"
#include "tests/support/synthetic_game.h"
#include "tests/support/temp_dir.h"

namespace {
namespace mod_boot_test {

namespace fs = std::filesystem;

constexpr char kGameId[] = "velkor.n64.us.1.0";
constexpr uint32_t kEntry = 0x80071000u;
constexpr char kCodeModId[] = "code_mod";

struct Observed {
  std::atomic<int> entry_calls{0};
  std::atomic<int> updates{0};
  std::atomic<bool> retried{false};
  std::atomic<bool> quit_sent{false};
  std::mutex mutex;
  std::vector<std::string> errors;
};
Observed& seen() {
  static Observed o;
  return o;
}

void game_entry(uint8_t*, quorl_context*) { seen().entry_calls++; }

// The player starts the game; when the start fails, disables the code mod and starts again.
void update_slot(void*) {
  Observed& o = seen();
  if (o.updates++ == 0) {
    quorl::request_game_start(kGameId, "");
  } else if (o.entry_calls == 0 && quorl::start_state() == quorl::kStartWaiting && !o.retried.exchange(true)) {
    {
      std::lock_guard lock(quorl::mod_lock);
      quorl::mods::ModContext& manager = quorl::mods::mod_context();
      std::lock_guard state(manager.mod_state_mutex);
      manager.enabled_mods.erase(kCodeModId);
    }
    quorl::request_game_start(kGameId, "");
  }
  if (o.entry_calls > 0 && !o.quit_sent.exchange(true)) quorl::request_quit();
}

void show_error(const std::string& text) {
  std::lock_guard lock(seen().mutex);
  seen().errors.push_back(text);
}

// Boots the synthetic game with the manager installed over an app folder whose mods folder holds
// what `add_mods` puts there.
void boot(void (*add_mods)(const fs::path& mods)) {
  testsupport::stdout_to_stderr();
  testsupport::TempDir dir;
  testsupport::use_boot_folder(dir.path());
  quorl::mods::install_mod_manager_services();

  testsupport::CartridgeBuilder cart;
  cart.put_u32(0, 0x80371240u).put(0x20, {'V', 'E', 'L', 'K', 'O', 'R', '2', ' '}).pattern(0x1000, 0x100000);
  GameEntry entry;
  entry.game_id = kGameId;
  entry.mod_game_id = "velkor";
  entry.entry_address = quorl::sign_extend32(kEntry);
  entry.entry_function = game_entry;
  BOOT_CHECK(testsupport::register_boot_image(entry, cart.bytes()));
  testsupport::SyntheticGame game;
  game.add(kEntry, game_entry).register_sections();

  fs::create_directories(dir / "mods");
  add_mods(dir / "mods");
  quorl::RuntimeConfig config = testsupport::boot_config();
  config.project_version = {0, 2, 1, ""};
  config.renderer.create_render_context = fake::make_context;
  config.gfx.update_gfx = update_slot;
  config.errors.show_error = show_error;
  quorl::start_runtime(config);
  BOOT_CHECK(seen().entry_calls == 1);
}

void empty_mods_folder_scenario() {
  boot([](const fs::path&) {});
  std::lock_guard lock(seen().mutex);
  BOOT_CHECK(seen().errors.empty());
  BOOT_CHECK(!seen().retried);
  testsupport::end_boot_scenario(0);
}

void code_mod_scenario() {
  boot([](const fs::path& mods) {
    // It asks for the version the host states: the manager must see the runtime's.
    testsupport::write_text(mods / "code" / "mod.json",
                            R"({"game_id":"velkor","id":"code_mod","display_name":"Code Demo","version":"1.0.0",)"
                            R"("authors":[],"minimum_quorl_version":"0.2.1"})");
    // Its code is placed; its one function traps (teq zero, zero), which the translator refuses.
    modtest::SymbolFile symbols;
    symbols.sections.push_back({.size = 0x10, .functions = {{0, 0x10}}});
    testsupport::write_file(mods / "code" / "mod_syms.bin", symbols.bytes());
    testsupport::write_file(mods / "code" / "mod_binary.bin",
                            std::vector<unsigned char>{0, 0, 0, 0x34, 0x03, 0xE0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0});
  });
  std::lock_guard lock(seen().mutex);
  BOOT_CHECK(seen().retried);
  BOOT_CHECK(seen().errors.size() == 1);
  BOOT_CHECK(seen().errors[0] ==
             "Error loading mods:\n\nCode Demo: Failed to load mod code (Failed to recompile mod)\n");
  testsupport::end_boot_scenario(0);
}

class ModBoot : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ModBoot, AnEmptyModsFolderStartsTheGameWithTheHeapAtTheLoadAddress) {
  EXPECT_EXIT(empty_mods_folder_scenario(), ::testing::ExitedWithCode(0),
              "Initializing quorl heap at offset 0x01000000 with size 0x1F000000\n");
}

TEST_F(ModBoot, ACodeModThatCannotLoadStopsTheStartAndARetryWithoutItStarts) {
  EXPECT_EXIT(code_mod_scenario(), ::testing::ExitedWithCode(0),
              "Error loading mods:\n\nCode Demo: Failed to load mod code \\(Failed to "
              "recompile mod\\)\n(.|\n)*Initializing quorl heap at offset 0x01000000 with size 0x1F000000\n");
}

}  // namespace mod_boot_test
}  // namespace
