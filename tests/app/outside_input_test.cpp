// Files from outside the program: hostile settings, save and Controller Pak files are each
// refused or read with one line and bounded memory; every writer leaves the old or the new file
// when it is killed at a random point; and the start-up refuses what is not a folder or a regular
// file where it expects one, and a data folder that another running program holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/settings.h"
#include "app/startup.h"
#include "mods/config_storage.h"
#include "mods/mod_list.h"
#include "platform/safe_write.h"
#include "renderer/app/application.h"
#include "renderer/app/replacement_database.h"
#include "renderer/app/texture_cache.h"
#include "renderer/rhi/user_configuration.h"
#include "renderer/shaders/shader_library.h"
#include "runtime/controller_pak.h"
#include "runtime/registration.h"
#include "runtime/safe_file.h"
#include "runtime/saves.h"
#include "tests/app/fake_runtime.h"
#include "tests/online/child_process.h"
#include "tests/renderer/support/fake_rhi.h"
#include "tests/support/console_memory.h"
#include "tests/support/temp_dir.h"

namespace {
namespace outside_input_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using app::Settings;
using testsupport::read_text;
using testsupport::TempDir;
using testsupport::write_text;

// No hostile file below may raise the peak resident size of this process by more than this: the
// largest file is 10 MiB (the 4 MiB over the ceiling are a margin for the test's own work).
constexpr long kPeakGrowthBoundKiB = 14 * 1024;

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A file of `size` bytes of `byte` written in pieces (the test itself never holds it whole).
void write_filler(const fs::path& path, size_t size, char byte) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string piece(64 * 1024, byte);
  for (size_t done = 0; done < size; done += piece.size()) {
    out.write(piece.data(), static_cast<std::streamsize>(std::min(piece.size(), size - done)));
  }
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// ---- hostile files read in this process ---------------------------------------------------------

TEST(OutsideInputFiles, HostileSettingsAreKeptAsideOrRefusedWithOneLine) {
  Settings kept = app::default_settings();
  kept.master_volume = 0.25f;
  kept.window_width = 1920;
  kept.keyboard.names[4] = "Space";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    app::SettingsFileState state;
    bool kept_aside;
    std::function<void(Settings&)> expect;  // the settings read, from the defaults
    const char* note;                       // a part of the one line
  };
  const std::vector<Case> cases = {
      {"10 MB of one line", [](const fs::path& p) { write_filler(p, 10u << 20, 'x'); },
       app::SettingsFileState::not_settings, true, [](Settings&) {}, "larger than 1 MiB"},
      {"binary data", [](const fs::path& p) { write_text(p, std::string("video.vsync=off\n\0\1\2\n", 21)); },
       app::SettingsFileState::not_settings, true, [](Settings&) {}, "binary data"},
      {"cut short inside a value: the complete lines stay, the cut one is not read",
       [&](const fs::path& p) {
         // The width last, cut after "19" of "1920", as a crash of a plain writer leaves it.
         Settings earlier = kept;
         app::save_settings(earlier, p);
         std::string text = read_text(p);
         const std::string width = "video.window_width=1920\r\n";
         text.erase(text.find(width), width.size());
         write_text(p, text + "video.window_width=19");
       },
       app::SettingsFileState::cut_short, true,
       [](Settings& s) {
         s.master_volume = 0.25f;
         s.keyboard.names[4] = "Space";
       },
       "the others start from their defaults"},
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); },
       app::SettingsFileState::not_regular, false, [](Settings&) {}, "is not a regular file"},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       app::SettingsFileState::not_regular, false, [](Settings&) {}, "is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = dir / "settings.ini";
    c.make(path);
    const long before = peak_kib();
    testing::internal::CaptureStderr();
    const app::SettingsFileReading reading = app::load_settings_keeping_damaged(path);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(peak_kib() - before, kPeakGrowthBoundKiB);
    EXPECT_EQ(reading.state, c.state);
    Settings expected = app::default_settings();
    c.expect(expected);
    EXPECT_EQ(reading.settings, expected);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(path.string()), std::string::npos) << err;
    EXPECT_NE(err.find(c.note), std::string::npos) << err;
    EXPECT_EQ(fs::exists(fs::symlink_status(dir / "settings.ini.bad")), c.kept_aside);
    if (c.kept_aside) {
      EXPECT_FALSE(fs::exists(path)) << "the damaged file is not read again";
      EXPECT_NE(err.find("settings.ini.bad"), std::string::npos) << err;
    }
  }
}

class OutsideInputSaves : public testsupport::ConsoleMemoryTest {};

TEST_F(OutsideInputSaves, SaveAndPakFilesOfAnotherSizeOrKindAreReadWithinTheirSize) {
  TempDir dir;
  quorl::set_app_folder_path(dir.path());
  quorl::set_save_type(5);
  quorl::set_save_file_path("", "hostile");
  const fs::path save = dir / "saves" / "hostile.bin";
  const fs::path pak = dir / "saves" / "hostile_pak1.mpk";
  fs::create_directories(save.parent_path());
  struct Case {
    const char* name;
    std::function<void()> make;
    std::vector<uint8_t> first_bytes;  // of save memory afterwards
    const char* line;                  // a part of the one line; null: no line
  };
  const std::vector<Case> cases = {
      {"a short save file fills its length", [&] { write_filler(save, 100, '\x11'); }, {0x11, 0x11}, "holds 100 bytes"},
      {"a 10 MiB save file is read to the save's size", [&] { write_filler(save, 10u << 20, '\x22'); },
       {0x22, 0x22}, "holds 10485760 bytes"},
      {"a FIFO save file is not opened for reading", [&] { ASSERT_EQ(::mkfifo(save.c_str(), 0600), 0); },
       {0, 0}, "is not a regular file"},
      {"a folder as the save file", [&] { fs::create_directories(save / "x"); }, {0, 0}, "is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(save);
    c.make();
    {
      std::lock_guard lock(quorl::save_mutex());
      quorl::save_memory_locked().assign(quorl::save_memory_size(5), 0xEE);
    }
    const long before = peak_kib();
    testing::internal::CaptureStderr();
    quorl::load_save_file();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(peak_kib() - before, kPeakGrowthBoundKiB);
    std::lock_guard lock(quorl::save_mutex());
    const std::vector<uint8_t>& memory = quorl::save_memory_locked();
    ASSERT_EQ(memory.size(), 0x20000u);
    EXPECT_EQ(std::vector<uint8_t>(memory.begin(), memory.begin() + 2), c.first_bytes);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    EXPECT_NE(err.find(save.string()), std::string::npos) << err;
  }
  fs::remove_all(save);

  // A pak file that is a FIFO, or of the wrong size, gives a formatted pak.
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO pak file" : "short pak file");
    fs::remove_all(pak);
    if (fifo) {
      ASSERT_EQ(::mkfifo(pak.c_str(), 0600), 0);
    } else {
      write_filler(pak, 1000, '\x33');
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(quorl::pfs_init(rdram(), 0x80200000u, 0x80300000u, 0), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("is not a regular file") != std::string::npos, fifo) << err;
    EXPECT_EQ(quorl::pfs_free_blocks(rdram(), 0x80300000u, 0x80300100u), 0);
    EXPECT_EQ(mem.read_u32(0x80300100u), 31488u) << "a formatted pak";
  }
  fs::remove_all(pak);
}

// ---- writers killed at random points ------------------------------------------------------------

// The files each writer writes, in a child process that writes version A and version B in turn
// until it is killed, and that a restarted child reads back.
constexpr const char* kWriters[] = {"settings",  "save",       "pak",           "texture-pack database",
                                    "mods.json", "mod config", "online-lobby.txt", "renderer configuration"};

Settings settings_version(bool b) {
  Settings s = app::default_settings();
  s.window_width = b ? 1920 : 1280;
  s.master_volume = b ? 0.75f : 0.5f;
  s.keyboard.names[0] = b ? "Up" : "W";
  return s;
}

std::vector<uint8_t> save_version(bool b) {
  std::vector<uint8_t> bytes(quorl::save_memory_size(5), b ? 0xBB : 0xAA);
  bytes[7] = b ? 1 : 2;
  return bytes;
}

quorl::config::Config mod_config() {
  quorl::config::Config config;
  config.mod_id = "demo";
  config.file_name = "demo.json";
  return config;
}
nlohmann::json mod_config_version(bool b) {
  return {{"mod_id", "demo"}, {"storage", {{"value", b ? "B" : "A"}}}, {"padding", std::string(b ? 3000 : 10, 'p')}};
}

constexpr uint32_t kHandle = 0x80300000u;

// The texture pack whose database the real save writes: a folder with a database of a hundred
// entries; the versions differ in the default operation.
constexpr int kPackEntries = 100;
std::string pack_database_version(bool b) {
  nlohmann::json textures = nlohmann::json::array();
  for (int i = 0; i < kPackEntries; ++i) {
    textures.push_back({{"path", "textures/t" + std::to_string(i)},
                        {"hashes", {{"vexel", Vexel::ReplacementDatabase::hashToString(0x1000 + i)}}}});
  }
  const nlohmann::json configuration = {{"configurationVersion", 3}, {"defaultOperation", b ? "preload" : "stream"}};
  return nlohmann::json({{"configuration", configuration}, {"textures", textures}}).dump();
}

// The least texture cache the real database save runs on: the recording fake of the render
// hardware interface, no stream worker, the pack folder loaded.
struct PackDatabaseCache {
  explicit PackDatabaseCache(const fs::path& pack) { loaded = cache.loadTexturePack({{pack, ""}}); }
  fakerhi::Recorder recorder;
  fakerhi::FakeDevice device{recorder};
  Vexel::RenderWorker direct{&device, "Texture Direct", Vexel::RenderCommandListType::DIRECT};
  Vexel::RenderWorker copy{&device, "Texture Copy", Vexel::RenderCommandListType::COPY};
  Vexel::ShaderLibrary library{false, false};
  Vexel::GPUTextureCache cache{&direct, &copy, 0, &library};
  bool loaded = false;
};

// The renderer's configuration as its application writes it, in `dir`/renderer.
Vexel::ApplicationOptions renderer_options(const fs::path& dir) {
  Vexel::ApplicationOptions options;
  options.useLocalAppData = false;
  options.dataPath = dir / "renderer";
  return options;
}
Vexel::UserConfiguration renderer_version(bool b) {
  Vexel::UserConfiguration configuration;
  configuration.refreshRateTarget = b ? 144 : 60;
  configuration.resolutionMultiplier = b ? 4.0 : 2.0;
  return configuration;
}

// What a writer's child keeps between its writes.
struct WriterState {
  uint8_t* rdram = nullptr;
  std::unique_ptr<PackDatabaseCache> pack;
  std::unique_ptr<Vexel::Application> renderer;
};

// One write of version `b` of `writer`'s file in `dir`; the pak needs console memory.
void write_version(const std::string& writer, const fs::path& dir, bool b, WriterState& state) {
  uint8_t* rdram = state.rdram;
  if (writer == "settings") {
    app::save_settings(settings_version(b), dir / "settings.ini");
  } else if (writer == "save") {
    // The save writer's own write of save memory.
    ASSERT_TRUE(quorl::write_file_with_backup(dir / "saves" / "x.bin", save_version(b)));
  } else if (writer == "pak") {
    // A file made and deleted in turn: each is a save of the whole pak.
    if (b) {
      ASSERT_EQ(quorl::pfs_allocate_file(rdram, kHandle, 1, 2, 0x80310000u, 0x80310020u, 512, 0x80310040u), 0);
    } else {
      ASSERT_EQ(quorl::pfs_delete_file(rdram, kHandle, 1, 2, 0x80310000u, 0x80310020u), 0);
    }
  } else if (writer == "texture-pack database") {
    // The texture-pack editor's own save of the loaded pack's database.
    if (state.pack == nullptr) {
      const fs::path database = dir / "pack" / "vexel.json";
      if (!fs::exists(database)) write_text(database, pack_database_version(false));
      state.pack = std::make_unique<PackDatabaseCache>(dir / "pack");
      ASSERT_TRUE(state.pack->loaded);
    }
    state.pack->cache.setReplacementDefaultOperation(b ? Vexel::ReplacementOperation::Preload
                                                       : Vexel::ReplacementOperation::Stream);
    ASSERT_TRUE(Vexel::saveReplacementDatabase(state.pack->cache));
  } else if (writer == "online-lobby.txt") {
    app::write_hosted_lobby_file(dir, b ? "lobby-B" : "lobby-A");
  } else if (writer == "renderer configuration") {
    if (state.renderer == nullptr) {
      state.renderer = std::make_unique<Vexel::Application>(Vexel::HostPointers{}, renderer_options(dir));
    }
    state.renderer->userConfiguration = renderer_version(b);
    ASSERT_TRUE(state.renderer->saveConfiguration());
  } else if (writer == "mods.json") {
    const std::unordered_set<std::string> enabled = b ? std::unordered_set<std::string>{"a", "b"}
                                                      : std::unordered_set<std::string>{"a"};
    ASSERT_TRUE(quorl::mods::write_mods_json(dir / "mods.json", quorl::mods::default_runtime_services(),
                                             b ? "mode-b" : "mode-a", enabled, {"a", "b"}));
  } else if (writer == "mod config") {
    quorl::config::ConfigFiles files;
    files.folder = dir / "mod_config";
    ASSERT_TRUE(quorl::config::write_mod_config(mod_config(), mod_config_version(b), files));
  }
}

// The writer's file as its reader reads it: "A", "B" or a description of what else was found.
std::string read_version(const std::string& writer, const fs::path& dir, uint8_t* rdram) {
  if (writer == "settings") {
    const app::SettingsFileReading r = app::read_settings_file(dir / "settings.ini");
    if (r.state != app::SettingsFileState::read) return "settings state " + std::to_string(int(r.state));
    return r.settings == settings_version(false) ? "A" : r.settings == settings_version(true) ? "B" : "other settings";
  }
  if (writer == "save") {
    quorl::set_app_folder_path(dir);
    quorl::set_save_type(5);
    quorl::set_save_file_path("", "x");
    {
      std::lock_guard lock(quorl::save_mutex());
      quorl::save_memory_locked().assign(quorl::save_memory_size(5), 0);
    }
    quorl::load_save_file();
    std::lock_guard lock(quorl::save_mutex());
    const std::vector<uint8_t>& memory = quorl::save_memory_locked();
    return memory == save_version(false) ? "A" : memory == save_version(true) ? "B" : "other save";
  }
  if (writer == "pak") {
    // The file whole as one of the two images, and the pak reader takes it.
    quorl::ControllerPakImage a;
    quorl::ControllerPakImage b = a;
    quorl::PakFileId id;
    id.company = 1;
    id.game = 2;
    b.allocate_file(id, 512);
    std::string bytes;
    if (platform::read_regular_file(dir / "saves" / "x_pak1.mpk", bytes) != platform::FileRead::read) return "no pak file";
    const auto same = [&](const quorl::ControllerPakImage& image) {
      return bytes.size() == image.bytes().size() && std::equal(bytes.begin(), bytes.end(), image.bytes().begin(),
                                                                  [](char x, uint8_t y) { return uint8_t(x) == y; });
    };
    const std::string version = same(a) ? "A" : same(b) ? "B" : "other pak";
    quorl::set_app_folder_path(dir);
    quorl::set_save_file_path("", "x");
    if (quorl::pfs_init(rdram, 0x80200000u, kHandle, 0) != 0) return "pak init failed";
    const int32_t found = quorl::pfs_find_file(rdram, kHandle, 1, 2, 0x80310000u, 0x80310020u, 0x80310040u);
    return (found == 0) == (version == "B") ? version : "pak read as the other";
  }
  if (writer == "texture-pack database") {
    std::string text;
    if (platform::read_regular_file(dir / "pack" / "vexel.json", text) != platform::FileRead::read) {
      return "unreadable";
    }
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) return "not JSON";
    const Vexel::ReplacementDatabase database = Vexel::ReplacementDatabase::fromJson(document);
    if (database.textures.size() != size_t(kPackEntries)) {
      return "a database of " + std::to_string(database.textures.size());
    }
    // The save keeps the database before it as "vexel.json.old": a writer that writes straight
    // to the file leaves none.
    if (!fs::exists(dir / "pack" / "vexel.json.old")) return "no vexel.json.old beside it";
    const Vexel::ReplacementOperation operation = database.configuration.defaultOperation;
    if (operation == Vexel::ReplacementOperation::Stream) return "A";
    return operation == Vexel::ReplacementOperation::Preload ? "B" : "other";
  }
  if (writer == "online-lobby.txt") {
    std::string text;
    if (platform::read_regular_file(dir / "online-lobby.txt", text) != platform::FileRead::read) return "no lobby file";
    return text == "lobby-A\n" ? "A" : text == "lobby-B\n" ? "B" : "lobby file \"" + text + "\"";
  }
  if (writer == "renderer configuration") {
    std::string text;
    if (platform::read_regular_file(dir / "renderer" / "vexel.json", text) != platform::FileRead::read) {
      return "no configuration";
    }
    std::istringstream stream(text);
    Vexel::UserConfiguration read;
    testing::internal::CaptureStderr();
    const bool parsed = Vexel::readUserConfiguration(read, stream);
    testing::internal::GetCapturedStderr();
    if (!parsed) return "configuration not read";
    return read == renderer_version(false) ? "A" : read == renderer_version(true) ? "B" : "other configuration";
  }
  if (writer == "mods.json") {
    std::string mode;
    std::unordered_set<std::string> enabled;
    std::vector<std::string> order;
    // The file itself is whole: its ".bak" is not needed.
    std::string text;
    if (platform::read_regular_file(dir / "mods.json", text) != platform::FileRead::read) return "no mods.json";
    if (nlohmann::json::parse(text, nullptr, false).is_discarded()) return "mods.json not JSON";
    if (!quorl::mods::read_mods_json(dir / "mods.json", quorl::mods::default_runtime_services(), mode, enabled, order)) {
      return "mods.json not read";
    }
    return mode == "mode-a" && enabled.size() == 1 ? "A" : mode == "mode-b" && enabled.size() == 2 ? "B" : "other mods.json";
  }
  quorl::config::ConfigFiles files;
  files.folder = dir / "mod_config";
  nlohmann::json seen;
  quorl::config::Config config = mod_config();
  std::string text;
  if (platform::read_regular_file(dir / "mod_config" / "demo.json", text) != platform::FileRead::read) return "no mod config";
  if (nlohmann::json::parse(text, nullptr, false).is_discarded()) return "mod config not JSON";
  const bool read = quorl::config::load_mod_config(config, files, [&](const nlohmann::json& document) {
    seen = document;
    return true;
  });
  if (!read) return "mod config not read";
  return seen == mod_config_version(false) ? "A" : seen == mod_config_version(true) ? "B" : "other mod config";
}

// Waits, at most `limit`, for the child to end; its exit status, or none when it did not end.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (Clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool wait_for_file(const fs::path& path, pid_t pid, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!fs::exists(path)) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid || Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A child process (a fork of this one, which runs no other thread here) that runs `body` and
// ends with its result.
pid_t fork_child(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    alarm(60);  // a child whose parent failed does not run on
    const int code = body();
    std::fflush(nullptr);
    _exit(code);
  }
  return pid;
}

// The writer's child: after its first two writes it says so with a file, then writes A and B in
// turn until it is killed.
int write_until_killed(const std::string& writer, const fs::path& dir) {
  testsupport::ConsoleMemory mem;
  WriterState state;
  state.rdram = mem.rdram();
  fs::create_directories(dir / "saves");
  fs::create_directories(dir / "mod_config");
  if (writer == "pak") {
    quorl::set_app_folder_path(dir);
    quorl::set_save_file_path("", "x");
    if (quorl::pfs_init(mem.rdram(), 0x80200000u, kHandle, 0) != 0) return 3;
  }
  // The pak's next write is the other state than the one its file holds.
  bool b = !(writer == "pak" &&
             quorl::pfs_find_file(mem.rdram(), kHandle, 1, 2, 0x80310000u, 0x80310020u, 0x80310040u) == 0);
  for (uint64_t n = 0;; ++n, b = !b) {
    write_version(writer, dir, b, state);
    if (testing::Test::HasFailure()) return 3;
    if (n == 1) write_text(dir / "writing", "");
  }
}

TEST(OutsideInputWriters, AKilledWriterLeavesTheOldOrTheNewFileAndARestartReadsIt) {
  const unsigned seed = std::random_device{}();
  std::printf("kill points seed: %u\n", seed);
  std::mt19937 random(seed);
  constexpr int kRounds = 4;
  for (const char* writer : kWriters) {
    SCOPED_TRACE(writer);
    TempDir dir;
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      fs::remove(dir / "writing");
      const pid_t child = fork_child([&] { return write_until_killed(writer, dir.path()); });
      ASSERT_GT(child, 0);
      const bool writing = wait_for_file(dir / "writing", child, std::chrono::seconds(30));
      if (writing) {
        // A random point within the next writes.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
      }
      ::kill(child, SIGKILL);
      ASSERT_TRUE(writing);
      ASSERT_EQ(wait_for_exit(child, std::chrono::seconds(30)), 128 + SIGKILL);

      // A restarted program reads the file: the old version or the new one, whole.
      const pid_t reader = fork_child([&] {
        testsupport::ConsoleMemory mem;
        const std::string version = read_version(writer, dir.path(), mem.rdram());
        std::fprintf(stderr, "%s read: %s\n", writer, version.c_str());
        return version == "A" || version == "B" ? 0 : 1;
      });
      ASSERT_GT(reader, 0);
      const std::optional<int> read_status = wait_for_exit(reader, std::chrono::seconds(30));
      if (!read_status) onlinetest::end_running_child(reader);
      ASSERT_EQ(read_status, 0) << "the file is neither the old nor the new version";
    }
  }
}

// ---- the program's start-up --------------------------------------------------------------------

struct StartRun {
  std::optional<int> code;  // none: it was still running at the bound and was ended
  std::string out;
  std::string err;
};

class OutsideInputStartup : public ::testing::Test {
 protected:
  OutsideInputStartup() {
    const std::vector<uint8_t> rom = testsupport::synthetic_rom();
    testsupport::write_file(dir_ / "game.z64", {rom.begin(), rom.end()});
    fs::create_directories(data());
  }
  fs::path data() const { return dir_ / "data"; }

  pid_t start(const std::vector<std::string>& args, const std::string& name) {
    onlinetest::ChildSpec spec;
    spec.program = VELK_TEST_HOST;
    spec.args = {"velkor_test_host"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.drop = {"VELK_", "DISPLAY=", "WAYLAND_DISPLAY="};
    spec.variables = {"VELK_DATA_DIR=" + data().string()};
    spec.output = dir_ / (name + ".out");
    spec.errors = dir_ / (name + ".err");
    spec.folder = dir_.path();
    return onlinetest::spawn_child(spec);
  }
  StartRun finish(pid_t pid, const std::string& name) {
    StartRun r;
    r.code = wait_for_exit(pid, std::chrono::seconds(60));
    if (!r.code) onlinetest::end_running_child(pid);
    r.out = read_text(dir_ / (name + ".out"));
    r.err = read_text(dir_ / (name + ".err"));
    return r;
  }
  StartRun run(const std::vector<std::string>& args, const std::string& name) { return finish(start(args, name), name); }

  TempDir dir_;
};

TEST_F(OutsideInputStartup, WhatIsNoFolderOrNoRegularFileEndsTheStartWithTheReason) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& data)> make;
    int code;
    const char* line;  // a part of the error stream
    bool crash_log;
  };
  const std::string save = std::string("saves/") + app::kGameId + ".bin";
  const std::vector<Case> cases = {
      {"saves as a regular file", [](const fs::path& d) { write_text(d / "saves", "not a folder"); }, 1,
       "is not a folder", true},
      {"a FIFO save file",
       [&](const fs::path& d) {
         fs::create_directories(d / "saves");
         ASSERT_EQ(::mkfifo((d / save).c_str(), 0600), 0);
       },
       1, "is not a regular file", true},
      {"a FIFO settings file is not read and the start goes on",
       [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "settings.ini").c_str(), 0600), 0); }, 0,
       "settings.ini is not a regular file", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data());
    fs::create_directories(data());
    c.make(data());
    const StartRun r = run({"--boot-seconds", "1", "game.z64"}, "start");
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    const std::string log = fs::exists(data() / "crash.log") ? read_text(data() / "crash.log") : "";
    EXPECT_EQ(log.find(c.line) != std::string::npos, c.crash_log) << log;
  }
}

TEST_F(OutsideInputStartup, ASecondStartOnAHeldDataFolderTouchesNothing) {
  const pid_t first = start({"--boot-seconds", "3600", "game.z64"}, "first");
  ASSERT_GT(first, 0);
  // The first start holds the folder once its runtime runs.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (read_text(dir_ / "first.out").find("fake runtime: start_runtime") == std::string::npos) {
    int status = 0;
    ASSERT_NE(::waitpid(first, &status, WNOHANG), first) << read_text(dir_ / "first.err");
    ASSERT_LT(Clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The cartridge copy the running program keeps, and its settings.
  const fs::path stored = data() / (std::string(app::kGameId) + ".z64");
  const std::vector<uint8_t> rom = testsupport::synthetic_rom();
  testsupport::write_file(stored, {rom.begin(), rom.end()});
  const std::string settings = read_text(data() / "settings.ini");
  const auto settings_time = fs::last_write_time(data() / "settings.ini");
  std::vector<std::string> before;
  for (const auto& e : fs::directory_iterator(data())) before.push_back(e.path().filename());

  const StartRun second = run({"--boot-seconds", "1", "game.z64"}, "second");
  EXPECT_EQ(second.code, 1) << second.err;
  EXPECT_NE(second.err.find("already running on the data folder " + data().string()), std::string::npos)
      << second.err;
  EXPECT_EQ(std::count(second.err.begin(), second.err.end(), '\n'), 1) << second.err;
  EXPECT_EQ(second.out.find("fake runtime"), std::string::npos) << second.out;
  int status = 0;
  EXPECT_EQ(::waitpid(first, &status, WNOHANG), 0) << "the first keeps running";
  EXPECT_TRUE(read_bytes(stored) == rom) << "the stored copy stays";
  EXPECT_EQ(read_text(data() / "settings.ini"), settings);
  EXPECT_EQ(fs::last_write_time(data() / "settings.ini"), settings_time);
  std::vector<std::string> after;
  for (const auto& e : fs::directory_iterator(data())) after.push_back(e.path().filename());
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);

  // Killed, the first no longer holds it: the kernel has let the lock go.
  onlinetest::end_running_child(first);
  const StartRun third = run({"--boot-seconds", "1", "game.z64"}, "third");
  EXPECT_EQ(third.code, 0) << third.err;
  EXPECT_NE(third.out.find("fake runtime: start_runtime"), std::string::npos) << third.out;
}

}  // namespace outside_input_test
}  // namespace
