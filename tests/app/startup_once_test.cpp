// One start, instrumented: the host's start-up over the runtime's own registration and cartridge
// store, with an observer that sees every open, read and hash of a cartridge image. Each start
// reads the player's image once, checks and hashes it once, and the runtime boots from the bytes
// it was handed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/runtime_api.h"
#include "app/settings.h"
#include "app/startup.h"
#include "runtime/registration.h"
#include "runtime/rom_image.h"
#include "tests/app/fake_runtime.h"
#include "tests/support/temp_dir.h"

namespace {
namespace startup_once_test {

namespace fs = std::filesystem;
using quorl::RomAccess;

struct Access {
  RomAccess what;
  fs::path path;
};
std::vector<Access>& accesses() {
  static std::vector<Access> list;
  return list;
}
void record_access(RomAccess what, const fs::path& path) { accesses().push_back({what, path}); }

size_t count(RomAccess what) {
  size_t n = 0;
  for (const Access& a : accesses()) n += a.what == what ? 1 : 0;
  return n;
}

std::string listing() {
  static const char* kNames[] = {"opened", "read", "digested", "hashed"};
  std::string text;
  for (const Access& a : accesses()) {
    text += std::string(kNames[static_cast<int>(a.what)]) + " " + a.path.string() + "\n";
  }
  return text;
}

// The runtime's registration and cartridge store behind the host's interface; its start does what
// the runtime's start does with the image (the check of the stored images, then the load of the
// selected game's) and keeps what it loaded.
class StoringRuntime final : public app::Runtime {
 public:
  uint64_t get_entry_vram() override { return 0xFFFFFFFF80071000ull; }
  bool register_game(const ::GameEntry& entry) override { return quorl::register_game(entry); }
  void register_code_sections(CodeSectionTable, std::span<const CodeSection>) override {}
  void set_app_folder_path(const fs::path& path) override { quorl::set_app_folder_path(path); }
  int select_rom(const fs::path&, quorl::CartridgeImage image, const std::string& game_id) override {
    return quorl::select_rom_image(std::move(image), game_id);
  }
  std::string rom_store_failure() override { return quorl::rom_store_failure(); }
  void start_runtime(const quorl::RuntimeConfig&) override {
    started = true;
    quorl::check_stored_roms();
    valid = quorl::has_valid_rom(app::kGameId);
    loaded = quorl::load_stored_rom(app::kGameId);
    const std::span<const uint8_t> image = quorl::get_rom_image();
    booted.assign(image.begin(), image.end());
  }
  void request_game_start(const std::string&, const std::string&) override {}
  void request_quit() override {}

  bool started = false;
  bool valid = false;
  bool loaded = false;
  std::vector<uint8_t> booted;
};

struct StartCase {
  const char* name;
  std::vector<std::string> arguments;  // "ROM" stands for the cartridge's path
  bool remembered;                     // the settings name the cartridge
  int exit_code;
  bool starts;  // the runtime is started (a windowed start ends earlier here, without a display)
};

TEST(StartupOnce, EachStartReadsChecksAndHashesTheCartridgeOnce) {
  const std::vector<StartCase> cases = {
      {"boot", {"--boot", "ROM"}, false, 0, true},
      {"timed boot", {"--boot-seconds", "3", "ROM"}, false, 0, true},
      {"remembered cartridge", {}, true, 1, false},
  };
  const std::vector<uint8_t> rom = testsupport::synthetic_rom();
  for (const StartCase& c : cases) {
    testsupport::TempDir dir;
    const fs::path data = dir / "data";
    const fs::path cartridge = dir / "game.z64";
    testsupport::write_file(cartridge, rom);
    setenv("VELK_DATA_DIR", data.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "none", 1);  // a windowed start ends at SDL's start-up
    if (c.remembered) {
      app::Settings settings = app::default_settings();
      app::remember_rom_path(settings, cartridge);
      fs::create_directories(data);
      app::save_settings(settings, data / "settings.ini");
    }

    StoringRuntime runtime;
    app::set_runtime(&runtime);
    accesses().clear();
    quorl::set_rom_access_observer(record_access);
    std::vector<std::string> texts = {"velkor"};
    for (const std::string& a : c.arguments) texts.push_back(a == "ROM" ? cartridge.string() : a);
    std::vector<char*> argv;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int exit_code = app::run_application(static_cast<int>(texts.size()), argv.data());
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    quorl::set_rom_access_observer(nullptr);
    app::set_runtime(nullptr);

    EXPECT_EQ(exit_code, c.exit_code) << c.name << "\n" << err;
    EXPECT_EQ(runtime.started, c.starts) << c.name;
    // The player's file is opened and read once; the stored copy is never read back.
    EXPECT_EQ(count(RomAccess::opened), 1u) << c.name << "\n" << listing();
    EXPECT_EQ(count(RomAccess::read), 1u) << c.name << "\n" << listing();
    for (const Access& a : accesses()) {
      if (a.what == RomAccess::opened || a.what == RomAccess::read) {
        EXPECT_EQ(a.path, cartridge) << c.name;
      }
    }
    EXPECT_EQ(count(RomAccess::digested), 1u) << c.name << "\n" << listing();
    EXPECT_EQ(count(RomAccess::hashed), 1u) << c.name << "\n" << listing();
    EXPECT_TRUE(testsupport::read_file(data / "velkor.n64.us.1.0.z64") == rom) << c.name;
    if (c.starts) {
      EXPECT_TRUE(runtime.valid && runtime.loaded) << c.name;
      EXPECT_TRUE(runtime.booted == rom) << c.name;
    }
    quorl::reset_game_registration();
    quorl::set_rom_image({});
  }
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("VELK_DATA_DIR");
}

// A start hands the runtime the image every time: a copy that already holds it stays as it is, so
// a second start writes nothing; a data folder that cannot take the copy ends the start with the
// file and the reason, on the error stream and in crash.log (a folder in the copy's place stands
// for a read-only folder, which permission bits cannot make for root).
TEST(StartupOnce, TheStoredCopyIsWrittenOnceAndAFolderThatCannotHoldItIsNamed) {
  testsupport::TempDir dir;
  const fs::path data = dir / "data";
  const fs::path cartridge = dir / "game.z64";
  const fs::path stored = data / "velkor.n64.us.1.0.z64";
  testsupport::write_file(cartridge, testsupport::synthetic_rom());
  setenv("VELK_DATA_DIR", data.c_str(), 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const auto start = [&] {
    StoringRuntime runtime;
    app::set_runtime(&runtime);
    std::string program = "velkor", boot = "--boot", rom = cartridge.string();
    char* argv[] = {program.data(), boot.data(), rom.data(), nullptr};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = app::guarded_main(3, argv);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    app::set_runtime(nullptr);
    quorl::reset_game_registration();
    quorl::set_rom_image({});
    return std::make_pair(code, err);
  };
  const auto inode = [&] {
    struct stat st {};
    return ::stat(stored.c_str(), &st) == 0 ? st.st_ino : 0;
  };

  ASSERT_EQ(start().first, 0);
  const ino_t first = inode();
  ASSERT_NE(first, 0u);
  EXPECT_EQ(start().first, 0);
  EXPECT_EQ(inode(), first) << "the copy was written again";

  fs::remove(stored);
  fs::create_directories(stored / "inside");
  const auto [code, err] = start();
  EXPECT_EQ(code, 1);
  const std::string reason = "The data folder " + data.string() +
                             " cannot hold the copy of the cartridge that the game starts from: " + stored.string() +
                             " (Is a directory)";
  EXPECT_EQ(err.rfind("Velkor could not start: " + reason, 0), 0u) << err;
  EXPECT_NE(testsupport::read_text(data / "crash.log").find(reason), std::string::npos);
  unsetenv("VELK_DATA_DIR");
}

// The observer sees what it is there to see: a stored image that the runtime did not write in this
// process (or that changed since) is read back and hashed.
TEST(StartupOnce, AStoredImageNotWrittenByThisProcessIsReadBack) {
  testsupport::TempDir dir;
  const std::vector<uint8_t> rom = testsupport::synthetic_rom();
  const quorl::CartridgeImage image = quorl::make_cartridge_image(rom);
  ::GameEntry entry = app::make_game_entry(image.hash, 0xFFFFFFFF80071000ull);
  quorl::register_game(entry);
  quorl::set_app_folder_path(dir.path());
  ASSERT_EQ(quorl::select_rom_image(image, app::kGameId), quorl::kRomStored);
  const fs::path stored = dir / "velkor.n64.us.1.0.z64";

  accesses().clear();
  quorl::set_rom_access_observer(record_access);
  quorl::check_stored_roms();
  EXPECT_TRUE(accesses().empty()) << listing();  // the image held is the file written

  testsupport::write_file(stored, rom);  // the same bytes, written again
  fs::last_write_time(stored, fs::last_write_time(stored) + std::chrono::seconds(1));
  quorl::check_stored_roms();
  EXPECT_TRUE(quorl::has_valid_rom(app::kGameId));
  EXPECT_TRUE(quorl::load_stored_rom(app::kGameId));
  quorl::set_rom_access_observer(nullptr);
  EXPECT_EQ(count(RomAccess::read), 2u) << listing();
  EXPECT_EQ(count(RomAccess::hashed), 2u) << listing();
  quorl::reset_game_registration();
  quorl::set_rom_image({});
}

}  // namespace startup_once_test
}  // namespace
