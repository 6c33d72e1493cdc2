// Files from outside the program: hostile settings, save and Controller Pak files are each
// refused or read with a line for what is not used and bounded memory; every writer leaves the old
// or the new file when it is killed at a random point; and the start-up refuses what is not a
// folder or a regular file where it expects one (never waiting on a FIFO), names an unwritable
// file with its reason, reads settings.ini as the player wrote it and the controller database to
// its limit, and refuses a data folder that another running program holds (but uses one that
// cannot be locked at all).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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
#include "tests/renderer/app/zip_writer.h"
#include "tests/renderer/support/fake_rhi.h"
#include "tests/support/console_memory.h"
#include "tests/support/full_disk.h"
#include "tests/support/killed_writes.h"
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

// UTF-16 of a UTF-8 text (characters of the Basic Multilingual Plane) with its byte-order mark, as
// Windows Notepad saves "Unicode" (little endian) and "Unicode big endian".
std::string utf16(const std::string& text, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = static_cast<unsigned char>(text[i]);
    if (c >= 0xE0) {
      c = (c & 0x0F) << 12 | (static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6 |
          (static_cast<unsigned char>(text[i + 2]) & 0x3F);
      i += 2;
    } else if (c >= 0xC0) {
      c = (c & 0x1F) << 6 | (static_cast<unsigned char>(text[++i]) & 0x3F);
    }
    const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
    out += little ? std::string{low, high} : std::string{high, low};
  }
  return out;
}

// ---- hostile files read in this process ---------------------------------------------------------

TEST(OutsideInputFiles, HostileSettingsAreReadLineByLineOrRefusedAndThePlayersCopyIsKept) {
  Settings kept = app::default_settings();
  kept.master_volume = 0.25f;
  kept.window_width = 1920;
  kept.keyboard.names[4] = "Space";
  const std::string binary("video.vsync=off\n\0\1\2\n", 21);
  const std::string unused_lines =
      "video.window_width=1280\nvideo.render_scale=2.5x\nwidth 5\nvideo.hdr=on\naudio.mono=maybe";
  const std::string utf16_settings =
      "# \xE2\x80\x94 mine\r\nvideo.window_width=1280\r\naudio.mono=on\r\nrom.last_path=C:/Jeux/Velkor \xC3\xA9t\xC3\xA9.z64\r\n";

  struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> make;  // settings.ini and what lies beside it
    app::SettingsFileState state;
    std::function<void(Settings&)> expect;  // the settings read, from the defaults
    std::vector<std::string> lines;         // a part of each line on the error stream, in order
    const char* kept_as;                    // the copy of the player's file; null: none is made
    std::string kept_bytes;                 // what that copy holds (when the file stays)
  };
  const std::vector<Case> cases = {
      {"10 MB of one line is moved aside and not read",
       [](const fs::path& d) { write_filler(d / "settings.ini", 10u << 20, 'x'); }, app::SettingsFileState::not_settings,
       [](Settings&) {}, {"larger than 1 MiB"}, "settings.ini.bad", ""},
      {"binary data: the lines that parse are used",
       [&](const fs::path& d) { write_text(d / "settings.ini", binary); }, app::SettingsFileState::lines_unused,
       [](Settings& s) { s.vsync = false; },
       {"line 2, is not used: it holds binary data (\?\?\?)", "line 3, is not used: it holds binary data (?)", "kept as"},
       "settings.ini.bad", binary},
      {"a last line without its line break is read",
       [&](const fs::path& d) {
         app::save_settings(kept, d / "settings.ini");
         std::string text = read_text(d / "settings.ini");
         const std::string width = "video.window_width=1920\r\n";
         text.erase(text.find(width), width.size());
         write_text(d / "settings.ini", text + "video.window_width=1920");
       },
       app::SettingsFileState::read,
       [&](Settings& s) { s = kept; }, {}, nullptr, ""},
      {"each line that does not parse is named",
       [&](const fs::path& d) { write_text(d / "settings.ini", unused_lines); }, app::SettingsFileState::lines_unused,
       [](Settings& s) { s.window_width = 1280; },
       {"line 2, is not used: its value is not a number (video.render_scale=2.5x)",
        "line 3, is not used: it is not a key=value line (width 5)",
        "line 4, is not used: its key is not a setting of this version (video.hdr=on)",
        "line 5, is not used: its value is not true or false (audio.mono=maybe)", "kept as"},
       "settings.ini.bad", unused_lines},
      {"an older copy is never replaced",
       [&](const fs::path& d) {
         write_text(d / "settings.ini", unused_lines);
         write_text(d / "settings.ini.bad", "older");
       },
       app::SettingsFileState::lines_unused, [](Settings& s) { s.window_width = 1280; },
       {"line 2", "line 3", "line 4", "line 5", "kept as"}, "settings.ini.bad2", unused_lines},
      {"an older copy of the same bytes is named, not made again",
       [&](const fs::path& d) {
         write_text(d / "settings.ini", unused_lines);
         write_text(d / "settings.ini.bad", unused_lines);
       },
       app::SettingsFileState::lines_unused, [](Settings& s) { s.window_width = 1280; },
       {"line 2", "line 3", "line 4", "line 5", "(an earlier copy of the same bytes)"}, "settings.ini.bad",
       unused_lines},
      {"an older copy of the same bytes after a free name is named too",
       [&](const fs::path& d) {
         write_text(d / "settings.ini", unused_lines);
         write_text(d / "settings.ini.bad", "older");
         write_text(d / "settings.ini.bad3", unused_lines);
       },
       app::SettingsFileState::lines_unused, [](Settings& s) { s.window_width = 1280; },
       {"line 2", "line 3", "line 4", "line 5", "(an earlier copy of the same bytes)"}, "settings.ini.bad3",
       unused_lines},
      {"the copies of an older version stay and the new one takes the first free name",
       [&](const fs::path& d) {
         write_text(d / "settings.ini", unused_lines);
         write_text(d / "settings.ini.bad", "older");
         for (int n = 2; n <= 9; ++n) write_text(d / ("settings.ini." + std::to_string(n) + ".bad"), "older");
       },
       app::SettingsFileState::lines_unused, [](Settings& s) { s.window_width = 1280; },
       {"line 2", "line 3", "line 4", "line 5", "kept as"}, "settings.ini.bad2", unused_lines},
      {"a folder at the copy's temporary name is no reason to lose the file",
       [&](const fs::path& d) {
         write_text(d / "settings.ini", unused_lines);
         fs::create_directories(d / "settings.ini.bad.tmp");
       },
       app::SettingsFileState::lines_unused, [](Settings& s) { s.window_width = 1280; },
       {"line 2", "line 3", "line 4", "line 5", "kept as"}, "settings.ini.bad", unused_lines},
      {"a number is read whole or not at all",
       [](const fs::path& d) {
         write_text(d / "settings.ini", "video.window_width=1,280\nvideo.window_height=1 024\naudio.mono=on\n");
       },
       app::SettingsFileState::lines_unused, [](Settings& s) { s.mono = true; },
       {"line 1, is not used: its value is not a whole number (video.window_width=1,280)",
        "line 2, is not used: its value is not a whole number (video.window_height=1 024)", "kept as"},
       "settings.ini.bad", ""},
      {"lines that end in a lone CR are read one by one",
       [](const fs::path& d) { write_text(d / "settings.ini", "# mine\rvideo.window_width=1280\raudio.mono=on\r"); },
       app::SettingsFileState::read, [](Settings& s) { s.window_width = 1280; s.mono = true; }, {}, nullptr, ""},
      {"a byte-order mark before the first line is skipped",
       [](const fs::path& d) {
         write_text(d / "settings.ini", "\xEF\xBB\xBFvideo.window_width=1280\r\naudio.mono=on\r\n");
       },
       app::SettingsFileState::read, [](Settings& s) { s.window_width = 1280; s.mono = true; }, {}, nullptr, ""},
      // Windows Notepad's "Unicode" and "Unicode big endian" are read as the text they hold.
      {"UTF-16 LE with its byte-order mark is read as text",
       [&](const fs::path& d) { write_text(d / "settings.ini", utf16(utf16_settings, true)); },
       app::SettingsFileState::read, [](Settings& s) { s.window_width = 1280; s.mono = true; s.last_rom_path = "C:/Jeux/Velkor \xC3\xA9t\xC3\xA9.z64"; }, {},
       nullptr, ""},
      {"UTF-16 BE with its byte-order mark is read as text",
       [&](const fs::path& d) { write_text(d / "settings.ini", utf16(utf16_settings, false)); },
       app::SettingsFileState::read, [](Settings& s) { s.window_width = 1280; s.mono = true; s.last_rom_path = "C:/Jeux/Velkor \xC3\xA9t\xC3\xA9.z64"; }, {},
       nullptr, ""},
      {"a UTF-16 line that does not parse is named by its own number",
       [&](const fs::path& d) { write_text(d / "settings.ini", utf16("video.window_width=1280\r\nvideo.vsync=maybe\r\n", true)); },
       app::SettingsFileState::lines_unused, [](Settings& s) { s.window_width = 1280; },
       {"line 2, is not used: its value is not true or false (video.vsync=maybe)", "kept as"}, "settings.ini.bad",
       ""},
      {"many lines that do not parse: ten are named, the others counted",
       [](const fs::path& d) {
         std::string text;
         for (int i = 0; i < 25; ++i) text += "nonsense\n";
         write_text(d / "settings.ini", text);
       },
       app::SettingsFileState::lines_unused, [](Settings&) {},
       {"line 1,", "line 2,", "line 3,", "line 4,", "line 5,", "line 6,", "line 7,", "line 8,", "line 9,",
        "line 10,", "15 more lines are not used", "kept as"},
       "settings.ini.bad", std::string()},
      {"eleven lines that do not parse: the one past ten is counted as one line",
       [](const fs::path& d) {
         std::string text;
         for (int i = 0; i < 11; ++i) text += "nonsense\n";
         write_text(d / "settings.ini", text);
       },
       app::SettingsFileState::lines_unused, [](Settings&) {},
       {"line 1,", "line 2,", "line 3,", "line 4,", "line 5,", "line 6,", "line 7,", "line 8,", "line 9,",
        "line 10,", ": 1 more line is not used", "kept as"},
       "settings.ini.bad", std::string()},
      {"a folder", [](const fs::path& d) { fs::create_directories(d / "settings.ini" / "inside"); },
       app::SettingsFileState::not_regular, [](Settings&) {}, {"is not a regular file"}, nullptr, ""},
      {"a FIFO", [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "settings.ini").c_str(), 0600), 0); },
       app::SettingsFileState::not_regular, [](Settings&) {}, {"is not a regular file"}, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = dir / "settings.ini";
    c.make(dir.path());
    const std::string before_text = fs::is_regular_file(path) && fs::file_size(path) < 4096 ? read_text(path) : "";
    std::vector<std::pair<fs::path, std::string>> beside;  // the older copies
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (entry.path() != path && entry.is_regular_file()) beside.emplace_back(entry.path(), read_text(entry.path()));
    }
    const long before = peak_kib();
    testing::internal::CaptureStderr();
    const app::SettingsFileReading reading = app::load_settings_keeping_damaged(path);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(peak_kib() - before, kPeakGrowthBoundKiB);
    EXPECT_EQ(reading.state, c.state);
    Settings expected = app::default_settings();
    c.expect(expected);
    EXPECT_EQ(reading.settings, expected);
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(err.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), c.lines.size()) << err;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_NE(lines[i].find(path.string()), std::string::npos) << lines[i];
      EXPECT_NE(lines[i].find(c.lines[i]), std::string::npos) << lines[i];
    }
    EXPECT_EQ(reading.set_aside.empty(), c.kept_as == nullptr);
    EXPECT_FALSE(reading.held);
    if (c.kept_as == nullptr) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "settings.ini.bad")));
      continue;
    }
    // The player's file is kept whole, and a new one with what was read is in its place.
    const fs::path copy = dir / c.kept_as;
    EXPECT_EQ(reading.set_aside, copy);
    EXPECT_TRUE(reading.written);
    EXPECT_NE(err.find("kept as " + copy.string()), std::string::npos) << err;
    const app::SettingsFileReading replaced = app::read_settings_file(path);
    EXPECT_EQ(replaced.state, app::SettingsFileState::read);
    EXPECT_EQ(replaced.settings, expected);
    if (c.state == app::SettingsFileState::not_settings) {
      EXPECT_EQ(fs::file_size(copy), 10u << 20);
    } else {
      EXPECT_EQ(read_text(copy), c.kept_bytes.empty() ? before_text : c.kept_bytes);
    }
    for (const auto& [other, bytes] : beside) EXPECT_EQ(read_text(other), bytes) << other << " stays";
    // One copy at most: the one named.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const bool older = std::any_of(beside.begin(), beside.end(), [&](const auto& b) { return b.first == entry.path(); });
      if (!entry.is_regular_file() || entry.path() == path || entry.path() == copy || older) continue;
      ADD_FAILURE() << entry.path() << " is made too";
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

// Starts that set a damaged settings.ini aside, killed at random points: a child damages the file
// (as a player's editor does, whole), notes the version, and runs the start's step (the reading
// that sets the file aside and replaces it, then the save of the settings read) over and over;
// every version it noted is afterwards in settings.ini or a copy of it, and the next start reads
// the player's values, wherever the kill fell (between the setting aside and the write too). The
// child moves the copies it has made to a folder of its own before each version, so that their
// names stay few.
TEST(OutsideInputWriters, StartsKilledWhileTheySetTheSettingsAsideLoseNoByte) {
  const unsigned seed = std::random_device{}();
  std::printf("kill points seed: %u\n", seed);
  std::mt19937 random(seed);
  // The version made as the n-th of round r, "r-n".
  const auto version = [](const std::string& made) { return "video.window_width=1280\nbroken line " + made + "\n"; };
  TempDir dir;
  const fs::path settings = dir / "settings.ini";
  const fs::path moved = dir / "moved";
  fs::create_directories(moved);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove(dir / "writing");
    const pid_t child = fork_child([&] {
      std::freopen("/dev/null", "w", stderr);  // the reading's lines
      for (uint64_t n = 0;; ++n) {
        std::vector<fs::path> copies;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
          if (entry.path().filename().string().rfind("settings.ini.bad", 0) == 0) copies.push_back(entry.path());
        }
        for (const fs::path& copy : copies) {
          fs::rename(copy, moved / (std::to_string(round) + "-" + std::to_string(n) + "-" + copy.filename().string()));
        }
        const std::string made = std::to_string(round) + "-" + std::to_string(n);
        if (platform::write_file_safely(settings, version(made)) != platform::SafeWrite::written) return 3;
        std::ofstream(dir / "made", std::ios::app) << made << "\n" << std::flush;
        const app::SettingsFileReading reading = app::load_settings_keeping_damaged(settings);
        if (reading.set_aside.empty()) return 4;
        app::save_settings(reading.settings, settings);
        if (n == 1) write_text(dir / "writing", "");
      }
    });
    ASSERT_GT(child, 0);
    const bool writing = wait_for_file(dir / "writing", child, std::chrono::seconds(30));
    if (writing) {
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
    }
    ::kill(child, SIGKILL);
    ASSERT_TRUE(writing);
    ASSERT_EQ(wait_for_exit(child, std::chrono::seconds(30)), 128 + SIGKILL);

    // The next start reads what the player's file said: settings.ini is never missing.
    const app::SettingsFileReading next = app::read_settings_file(settings);
    EXPECT_EQ(next.settings.window_width, 1280) << "settings.ini state " << int(next.state);

    // Every version the child made is whole somewhere: settings.ini, a copy beside it or a moved
    // copy.
    std::unordered_set<std::string> found;
    for (const fs::path& folder : {dir.path(), moved}) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) found.insert(read_text(entry.path()));
      }
    }
    std::istringstream made(read_text(dir / "made"));
    for (std::string line; std::getline(made, line);) {
      if (line.rfind(std::to_string(round) + "-", 0) == 0) {
        EXPECT_TRUE(found.contains(version(line))) << "version " << line << " is lost";
      }
    }
  }
  // And killed at each write of one start in turn (the copy it keeps, the new file, the save),
  // so that every point between the setting aside and the write that replaces the file is met.
  for (int write = 1; write <= 4; ++write) {
    SCOPED_TRACE("killed at write " + std::to_string(write));
    TempDir at;
    const fs::path file = at / "settings.ini";
    const std::string mine = version("w-" + std::to_string(write));
    ASSERT_EQ(platform::write_file_safely(file, mine), platform::SafeWrite::written);
    const pid_t child = fork_child([&] {
      std::freopen("/dev/null", "w", stderr);
      testsupport::kill_at_write = write;
      platform::set_safe_write_writer(testsupport::write_or_be_killed);
      const app::SettingsFileReading reading = app::load_settings_keeping_damaged(file);
      app::save_settings(reading.settings, file);
      return 0;
    });
    ASSERT_GT(child, 0);
    const std::optional<int> status = wait_for_exit(child, std::chrono::seconds(30));
    ASSERT_TRUE(status == 0 || status == 128 + SIGKILL) << (status ? *status : -1);
    const app::SettingsFileReading next = app::read_settings_file(file);
    EXPECT_EQ(next.settings.window_width, 1280) << "settings.ini state " << int(next.state);
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(at.path())) {
      kept = kept || (entry.is_regular_file() && read_text(entry.path()) == mine);
    }
    EXPECT_TRUE(kept) << "the player's file is lost";
  }
}

// ---- the program's start-up --------------------------------------------------------------------

struct StartRun {
  std::optional<int> code;  // none: it was still running at the bound and was ended
  std::string out;
  std::string err;
};

// A start on another data folder than the fixture's; or as a player, who is not root (the test's
// user when that is not root either): as "nobody" for a test run as root.
struct StartOptions {
  fs::path data;
  bool as_player = false;
};

class OutsideInputStartup : public ::testing::Test {
 protected:
  static constexpr uid_t kPlayerId = 65534;  // "nobody"

  OutsideInputStartup() {
    const std::vector<uint8_t> rom = testsupport::synthetic_rom();
    testsupport::write_file(dir_ / "game.z64", {rom.begin(), rom.end()});
    fs::create_directories(data());
  }
  fs::path data() const { return dir_ / "data"; }

  pid_t start(const std::vector<std::string>& args, const std::string& name,
              const std::vector<std::string>& env = {}, const StartOptions& options = {}) {
    onlinetest::ChildSpec spec;
    spec.program = VELK_TEST_HOST;
    spec.args = {"velkor_test_host"};
    if (options.as_player && ::geteuid() == 0) {
      spec.program = "/usr/bin/setpriv";
      spec.args = {"setpriv", "--reuid=" + std::to_string(kPlayerId), "--regid=" + std::to_string(kPlayerId),
                   "--clear-groups", "--", VELK_TEST_HOST};
    }
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.drop = {"VELK_", "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_"};
    spec.variables = {"VELK_DATA_DIR=" + (options.data.empty() ? data() : options.data).string()};
    spec.variables.insert(spec.variables.end(), env.begin(), env.end());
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
  StartRun run(const std::vector<std::string>& args, const std::string& name,
               const std::vector<std::string>& env = {}) {
    return finish(start(args, name, env), name);
  }
  // crash.log when it is a regular file (a FIFO there is never opened by the test either).
  std::string crash_log() const {
    const fs::path log = data() / "crash.log";
    return fs::is_regular_file(fs::symlink_status(log)) ? read_text(log) : "";
  }

  TempDir dir_;
};

TEST_F(OutsideInputStartup, WhatIsNoFolderOrNoRegularFileEndsTheStartWithTheReason) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& data)> make;
    int code;
    std::string line;  // a part of the error stream
    bool crash_log;
    std::vector<std::string> args = {"--boot-seconds", "1", "game.z64"};
    std::vector<std::string> env = {};
  };
  const std::string save = std::string("saves/") + app::kGameId + ".bin";
  const fs::path resume = dir_ / "resume";
  const std::string no_log = "No diagnostic log: " + (data() / "crash.log").string() + " could not be written";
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
      // A FIFO named on the command line or in the environment is refused, never waited on while
      // the start holds the data folder.
      {"a FIFO as the cartridge", [&](const fs::path&) { ASSERT_EQ(::mkfifo((dir_ / "pipe.z64").c_str(), 0600), 0); },
       1, "could not open ROM: pipe.z64 (it is a FIFO, not a file)", true, {"--boot-seconds", "1", "pipe.z64"}},
      {"a FIFO as the resume credential file",
       [&](const fs::path&) {
         fs::remove(resume);
         ASSERT_EQ(::mkfifo(resume.c_str(), 0600), 0);
       },
       1, "The dedicated resume credential file " + resume.string() + " is not a regular file", true,
       {"--dedicated-headless", "1", "L", "game.z64"}, {"VELK_DEDICATED_RESUME_FILE=" + resume.string()}},
      // A crash.log that cannot take the entry is named as such, not as the diagnostic log.
      {"a FIFO as crash.log", [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "crash.log").c_str(), 0600), 0); }, 1,
       no_log + " (it is not a regular file)", false, {"--boot-seconds", "1", "missing.z64"}},
      {"a folder as crash.log", [](const fs::path& d) { fs::create_directories(d / "crash.log"); }, 1,
       no_log + " (it is not a regular file)", false, {"--boot-seconds", "1", "missing.z64"}},
      // A data folder that is a link to nothing is named as such, with the link's target.
      {"a dangling link as the data folder",
       [&](const fs::path& d) {
         fs::remove_all(d);
         fs::create_symlink(dir_ / "unmounted" / "Velkor", d);
       },
       1,
       "Velkor could not start: The data folder " + data().string() + " is a link to " +
           (dir_ / "unmounted" / "Velkor").string() + ", which does not exist",
       false},
      // An unwritable data folder is named with the file and the system's reason (a folder in the
      // way stands for a read-only one, which permission bits cannot make for root).
      {"no room for the settings file", [](const fs::path& d) { fs::create_directories(d / "settings.ini.tmp"); }, 1,
       "unable to create settings file " + (data() / "settings.ini").string() +
           ": Is a directory (writing its temporary file settings.ini.tmp)",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data());
    fs::create_directories(data());
    c.make(data());
    const StartRun r = run(c.args, "start", c.env);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    const std::string log = crash_log();
    EXPECT_EQ(log.find(c.line) != std::string::npos, c.crash_log) << log;
  }
}

// settings.ini as the player edits it: read line by line as written, every line that does not
// parse named, and the player's copy kept where no later start replaces it.
TEST_F(OutsideInputStartup, TheSettingsFileIsReadAsWrittenAndThePlayersCopyIsKept) {
  const fs::path settings = data() / "settings.ini";
  // Play mode saves the settings with the cartridge it remembers (SDL then fails without a display).
  const std::vector<std::string> play = {"--play", "game.z64"};

  write_text(settings, "# mine\nvideo.window_width=1280\naudio.master_volume=0.5");  // no final line break
  StartRun r = run(play, "unended");
  for (const std::string line : {"video.window_width=1280\r\n", "audio.master_volume=0.5\r\n"}) {
    EXPECT_NE(read_text(settings).find(line), std::string::npos) << line << read_text(settings);
  }
  EXPECT_EQ(r.err.find("settings.ini"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(data() / "settings.ini.bad"));

  const std::string mine = "video.window_width=1280\nvideo.render_scale=2.5x\n";
  write_text(settings, mine);
  r = run(play, "unused");
  EXPECT_NE(r.err.find(settings.string() + ", line 2, is not used: its value is not a number (video.render_scale=2.5x)\n" +
                       settings.string() + ": the file as it was is kept as " + settings.string() +
                       ".bad, and a new settings.ini has been written with the settings read from it\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_text(data() / "settings.ini.bad"), mine);
  EXPECT_NE(read_text(settings).find("video.window_width=1280\r\n"), std::string::npos);
  EXPECT_EQ(read_text(settings).find("2.5x"), std::string::npos);

  // The next damaged file is kept beside the first.
  write_text(settings, "video.vsync=sometimes\n");
  r = run(play, "again");
  EXPECT_NE(r.err.find("kept as " + settings.string() + ".bad2, and"), std::string::npos) << r.err;
  EXPECT_EQ(read_text(data() / "settings.ini.bad"), mine);
  EXPECT_EQ(read_text(data() / "settings.ini.bad2"), "video.vsync=sometimes\n");
}

// ---- a full disk ------------------------------------------------------------------------------

// A settings.ini with a line the start cannot use, on a data folder whose disk is full to the last
// byte: the start can neither keep a copy nor write a new file, so the player's file stays as it
// is, with a line that names it and the system's reason; once space is back, the next start keeps
// it and writes it anew with the player's values.
TEST_F(OutsideInputStartup, AFullDiskLeavesThePlayersSettingsFileInEffect) {
  testsupport::FullDisk disk(data(), 16u << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here (the test is not root)";
  const fs::path settings = data() / "settings.ini";
  const std::string mine = "video.vsync=maybe\nvideo.window_width=1024\naudio.master_volume=0.25\n";
  write_text(settings, mine);
  const std::vector<std::string> windowed = {"--play", "game.z64"};
  const std::vector<std::string> no_display = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
  const auto players_values = [&](const std::string& when) {
    const Settings read = app::load_settings(settings);
    EXPECT_EQ(read.window_width, 1024) << when;
    EXPECT_EQ(read.master_volume, 0.25f) << when;
  };
  ASSERT_TRUE(disk.fill());
  StartRun r = run(windowed, "full", no_display);
  EXPECT_EQ(read_text(settings), mine) << r.err;
  EXPECT_NE(r.err.find(settings.string() + ": it could not be set aside (its copy settings.ini.aside.tmp could not be "
                       "written: No space left on device), so it is not written over"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(data() / "settings.ini.bad"));
  players_values("after the start on the full disk");

  disk.free_space();
  r = run(windowed, "freed", no_display);
  EXPECT_NE(r.err.find("kept as " + settings.string() + ".bad, and a new settings.ini has been written"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_text(data() / "settings.ini.bad"), mine);
  players_values("after the start once space is back");

  // A settings.ini the start can use, on the full disk: the start cannot remember the cartridge in
  // it, says so in one line with the file and the reason, and goes on to play (here, without a
  // display, as far as its window); the file stays as it was.
  const std::string good = read_text(settings);
  ASSERT_TRUE(disk.fill());
  r = run(windowed, "full and good", no_display);
  EXPECT_NE(r.out.find("fake runtime: select_rom game.z64"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.err.find("could not start"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("The cartridge is not remembered for the next start: unable to write settings file " +
                       settings.string() + ": No space left on device"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_text(settings), good);
  players_values("after a start with a good file on the full disk");
}

// A player's settings.ini that a start cannot read or use whole, or whose copy names are taken:
// after one start and after three, the player's bytes are in the file or in a copy that the
// first start's line named, every older copy is as it was, and a file that cannot be set aside
// is not written over while the starts go on. Each case has a data folder of its own, and each
// round starts all of them at once. The player's program is not root, so a file that root left
// owner-only (as "sudo velkor" does) is one it cannot read.
TEST_F(OutsideInputStartup, APlayersSettingsFileIsKeptWholeThroughOneStartAndThree) {
  struct Case {
    const char* name;
    std::string file;                                  // settings.ini's bytes
    std::function<void(const fs::path& data)> beside;  // what lies beside it; null: nothing
    bool unreadable;                                   // root's and owner-only
    std::string line;                                  // a part of the first start's error stream
    const char* kept_as;  // the copy the first start makes; null: none (the file is read, or held)
    std::function<void(Settings&)> settings;  // what the later starts read, from the defaults
    // The same bytes are written again before each start (as a newer version of the program
    // does): the copy of the first start is named each time, and no other is made.
    bool written_again = false;
  };
  const auto old_copies = [](const fs::path& d) {
    write_text(d / "settings.ini.bad", "older copy 1");
    for (int n = 2; n <= 9; ++n) {
      write_text(d / ("settings.ini." + std::to_string(n) + ".bad"), "older copy " + std::to_string(n));
    }
  };
  const auto every_name_taken = [](const fs::path& d) {
    write_text(d / "settings.ini.bad", "");
    for (int n = 2; n <= platform::kSetAsideNames; ++n) {
      ASSERT_EQ(::link((d / "settings.ini.bad").c_str(), (d / ("settings.ini.bad" + std::to_string(n))).c_str()), 0);
    }
  };
  const auto width = [](Settings& s) { s.window_width = 1280; };
  const auto width_vsync = [](Settings& s) { s.window_width = 1280; s.vsync = false; };
  const std::string too_large(2u << 20, 'x');
  const std::vector<Case> cases = {
      {"unreadable", "video.window_width=1280\n", nullptr, true,
       " could not be read (Permission denied); every setting starts from its default; it is kept as",
       "settings.ini.bad",
       [](Settings&) {}},
      {"too large", too_large, nullptr, false,
       " is not a settings file (larger than 1 MiB); every setting starts from its default; it is kept as",
       "settings.ini.bad", [](Settings&) {}},
      {"a value that does not parse", "video.window_width=1280\nvideo.render_scale=2.5x\n", nullptr, false,
       ", line 2, is not used", "settings.ini.bad", width},
      {"an older version's copies take every name it gave", "video.window_width=1280\nvideo.vsync=sometimes\n",
       old_copies, false, ", line 2, is not used", "settings.ini.bad2", width},
      {"a folder at the old copy's temporary name", "video.window_width=1280\nvideo.vsync=sometimes\n",
       [](const fs::path& d) { fs::create_directories(d / "settings.ini.bad.tmp"); }, false, ", line 2, is not used",
       "settings.ini.bad", width},
      {"every name a copy could take is taken", "video.window_width=1280\nvideo.vsync=sometimes\n", every_name_taken,
       false,
       ": it could not be set aside (the names up to settings.ini.bad" + std::to_string(platform::kSetAsideNames) +
           " are all taken), so it is not written over: the settings of this run are not saved",
       nullptr, width},
      {"lines that end in a lone CR", "video.window_width=1280\rvideo.vsync=false\r", nullptr, false, "", nullptr,
       width_vsync},
      {"a byte-order mark before a setting on the first line",
       "\xEF\xBB\xBFvideo.window_width=1280\r\nvideo.vsync=false",
       nullptr, false, "", nullptr, width_vsync},
      {"UTF-16 LE", utf16("video.window_width=1280\r\nvideo.vsync=false\r\n", true), nullptr, false, "", nullptr,
       width_vsync},
      {"UTF-16 BE", utf16("video.window_width=1280\r\nvideo.vsync=false\r\n", false), nullptr, false, "", nullptr,
       width_vsync},
      {"a newer version's key, written again before every start", "video.window_width=1280\nvideo.hdr=on\n", nullptr,
       false, ", line 2, is not used: its key is not a setting of this version", "settings.ini.bad", width, true},
  };
  const bool root = ::geteuid() == 0;
  // The player reaches the cartridge and the data folders.
  fs::permissions(dir_.path(), fs::perms::others_exec, fs::perm_options::add);
  // An older copy as it was: its file (a copy moved or written over is another) and its bytes.
  struct Copy {
    ino_t file;
    std::string bytes;
  };
  const auto copy_of = [](const fs::path& path) {
    struct stat st {};
    return Copy{::stat(path.c_str(), &st) == 0 ? st.st_ino : 0, fs::file_size(path) == 0 ? "" : read_text(path)};
  };
  struct Folder {
    fs::path data;
    std::map<fs::path, Copy> beside;  // the older copies
  };
  std::vector<Folder> folders;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Folder folder{dir_ / ("data" + std::to_string(i)), {}};
    fs::create_directories(folder.data);
    if (c.beside) c.beside(folder.data);
    for (const auto& entry : fs::directory_iterator(folder.data)) {
      if (entry.is_regular_file()) folder.beside[entry.path()] = copy_of(entry.path());
    }
    write_text(folder.data / "settings.ini", c.file);
    if (root) {
      ASSERT_EQ(::chown(folder.data.c_str(), kPlayerId, kPlayerId), 0);
      if (!c.unreadable) {
        ASSERT_EQ(::chown((folder.data / "settings.ini").c_str(), kPlayerId, kPlayerId), 0);
      }
    }
    if (c.unreadable) {
      fs::permissions(folder.data / "settings.ini",
                      root ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::none);
    }
    folders.push_back(std::move(folder));
  }
  // Where the player's bytes are now: settings.ini or a file named after it, of their size.
  const auto where = [&](const Folder& folder, const std::string& bytes) -> std::optional<fs::path> {
    for (const auto& entry : fs::directory_iterator(folder.data)) {
      const std::string file = entry.path().filename().string();
      if (file.rfind("settings.ini", 0) != 0 || !entry.is_regular_file() || entry.file_size() != bytes.size()) continue;
      if (!root) fs::permissions(entry.path(), fs::perms::owner_read, fs::perm_options::add);
      if (read_text(entry.path()) == bytes) return entry.path();
    }
    return std::nullopt;
  };
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("start " + std::to_string(round));
    std::vector<pid_t> starts;
    for (size_t i = 0; i < cases.size(); ++i) {
      if (cases[i].written_again && round > 1) {
        const fs::path settings = folders[i].data / "settings.ini";
        write_text(settings, cases[i].file);
        if (root) {
          ASSERT_EQ(::chown(settings.c_str(), kPlayerId, kPlayerId), 0);
        }
      }
    }
    for (size_t i = 0; i < cases.size(); ++i) {
      starts.push_back(start({"--play", "game.z64"}, "start" + std::to_string(i),
                             {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, {folders[i].data, true}));
    }
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.name);
      const fs::path settings = folders[i].data / "settings.ini";
      const StartRun r = finish(starts[i], "start" + std::to_string(i));
      // Play mode saves the settings with the cartridge it remembers; SDL then has no window.
      EXPECT_NE(r.out.find("Registered all translated game code"), std::string::npos) << r.out << r.err;
      // A file read whole is written anew with what it said; any other keeps its bytes.
      const bool read_whole = c.kept_as == nullptr && c.line.empty();
      const std::optional<fs::path> bytes_at = where(folders[i], c.file);
      ASSERT_TRUE(read_whole || bytes_at) << "the player's bytes are lost\n" << r.err;
      for (const auto& [other, copy] : folders[i].beside) {
        const Copy now = copy_of(other);
        EXPECT_TRUE(now.file == copy.file && now.bytes == copy.bytes) << other << " stays";
      }
      if (c.written_again) {
        EXPECT_NE(r.err.find(settings.string() + c.line), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("kept as " + (folders[i].data / c.kept_as).string()), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(folders[i].data / "settings.ini.bad2")) << "the same bytes are set aside again";
      }
      if (round == 1) {
        if (c.line.empty()) {
          EXPECT_EQ(r.err.find(settings.string()), std::string::npos) << r.err;
        } else {
          EXPECT_NE(r.err.find(settings.string() + c.line), std::string::npos) << r.err;
        }
        if (c.kept_as != nullptr) {
          EXPECT_NE(r.err.find("kept as " + (folders[i].data / c.kept_as).string()), std::string::npos) << r.err;
        }
      }
      if (c.kept_as != nullptr) {
        EXPECT_EQ(*bytes_at, folders[i].data / c.kept_as);
      } else if (!c.line.empty()) {
        EXPECT_EQ(*bytes_at, settings) << "a held file is not written over";
        EXPECT_NE(r.err.find("so it is not written over"), std::string::npos) << r.err;
      }
      // What the file said is what the next start reads.
      Settings expected = app::default_settings();
      c.settings(expected);
      Settings read = app::load_settings(settings);
      if (c.kept_as != nullptr || read_whole) {
        read.last_rom_path.clear();
        read.recent_roms = {};
      }
      EXPECT_EQ(read, expected);
    }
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

// A folder whose file system has no locks (network and FUSE folders) is used without one, after a
// line that says so; one that cannot be opened to lock it (another user's private folder) ends
// the start with one line that names it, and nothing is written. The test host fails the lock
// as such folders do.
TEST_F(OutsideInputStartup, ADataFolderThatCannotBeLockedIsUsedAfterALine) {
  for (const int error : {ENOLCK, EOPNOTSUPP}) {
    SCOPED_TRACE(error);
    // The play start goes on to register the game (SDL then fails without a display).
    const StartRun r = run({"--play", "game.z64"}, "unlockable", {"VELK_TEST_FLOCK_ERRNO=" + std::to_string(error)});
    EXPECT_NE(r.err.find("The data folder " + data().string() + " cannot be locked (" + std::strerror(error) +
                         "); Velkor starts without the lock, so do not start a second copy on this folder.\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("Registered all translated game code"), std::string::npos) << r.out;
  }
  fs::remove_all(data());
  fs::create_directories(data());
  const StartRun r = run({"--play", "game.z64"}, "unusable", {"VELK_TEST_FLOCK_ERRNO=" + std::to_string(EACCES)});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.err, "The data folder " + data().string() + " cannot be used (" + std::strerror(EACCES) +
                       "); set VELK_DATA_DIR to a folder of your own.\n");
  EXPECT_TRUE(fs::is_empty(data()));
}

// The controller database is read within its bounds: past 4 MiB only the first 4 MiB are used, with
// a line that names the file and the limit.
TEST_F(OutsideInputStartup, AnOversizedControllerDatabaseIsReadToItsLimit) {
  const fs::path db = data() / "gamecontrollerdb.txt";
  {
    std::ofstream out(db, std::ios::binary);
    const std::string line = "03000000000000000000000000000000,Filler,a:b0,platform:Windows,\n";
    for (size_t size = 0; size <= (5u << 20); size += line.size()) out << line;
  }
  // SDL comes up without a display on its dummy drivers; the window then fails.
  const StartRun r = run({"--play", "game.z64"}, "db", {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("Window creation failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(db.string() + " is larger than 4 MiB; only the controller mappings in its first 4 MiB are used\n"),
            std::string::npos)
      << r.err;
}

// A controller database that adds nothing (not one, or only other platforms' mappings) gets its
// line at the start.
TEST_F(OutsideInputStartup, AControllerDatabaseThatAddsNothingIsNamed) {
  const fs::path db = data() / "gamecontrollerdb.txt";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<html>not found</html>\n", " holds no controller mappings"},
      {"03000000000000000000000000000000,Pad,a:b0,platform:Windows,\n",
       " holds controller mappings only for other platforms than Linux; it adds none\n"},
  };
  for (const auto& [content, line] : cases) {
    write_text(db, content);
    const StartRun r = run({"--play", "game.z64"}, "db", {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    EXPECT_NE(r.err.find(db.string() + line), std::string::npos) << r.err;
  }
}

// ---- a quit in the middle of the start's work ----------------------------------------------------

// SIGTERM or Ctrl+C while `velkor pack.vxz` copies the pack undoes the install (no ".installing"
// file and no pack are left), and while the start writes a file, the write is finished first
// (settings.ini whole, no temporary file); either way the program ends with the status that
// says it was interrupted, 128 + the signal's number. The test host stops at each such moment
// until the signal comes.
TEST_F(OutsideInputStartup, AQuitInTheMiddleOfTheStartsWorkUndoesOrFinishesItAndSaysSo) {
  // Three pieces of the install's copy.
  testzip::Bytes padding(size_t(5) << 19, 'x');
  const testzip::Bytes pack =
      testzip::build({testzip::stored("vexel.json", testzip::bytesOf("{}")), testzip::stored("data.bin", padding)});
  testsupport::write_file(dir_ / "pack.vxz", {pack.begin(), pack.end()});
  const fs::path packs = data() / "texture-packs";
  const fs::path first = dir_ / "first";
  fs::create_directories(first);
  finish(start({"missing.z64"}, "first", {}, {.data = first}), "first");
  const std::string first_settings = read_text(first / "settings.ini");
  ASSERT_NE(first_settings, "");
  struct Case {
    const char* name;
    std::string pause;  // the test host's variable
    const char* paused;  // its line
    std::function<void()> check;
  };
  const std::vector<Case> cases = {
      {"the pack's copy", "VELK_TEST_PAUSE_INSTALL=1", "install paused",
       [&] {
         EXPECT_FALSE(fs::exists(packs / "pack.vxz.installing"));
         EXPECT_FALSE(fs::exists(packs / "pack.vxz"));
       }},
      {"the settings file's write", "VELK_TEST_PAUSE_WRITE=settings.ini", "write paused",
       [&] {
         EXPECT_FALSE(fs::exists(data() / "settings.ini.tmp"));
         // What a first start writes, whole.
         EXPECT_TRUE(read_text(data() / "settings.ini") == first_settings)
             << "settings.ini is not the whole file:\n" << read_text(data() / "settings.ini");
       }},
  };
  for (const Case& c : cases) {
    for (const int signal : {SIGTERM, SIGINT}) {
      SCOPED_TRACE(std::string(c.name) + (signal == SIGTERM ? ", SIGTERM" : ", SIGINT"));
      fs::remove_all(data());
      fs::create_directories(data());
      const pid_t pid = start({"pack.vxz"}, "quit", {c.pause});
      ASSERT_GT(pid, 0);
      const auto deadline = Clock::now() + std::chrono::seconds(60);
      while (read_text(dir_ / "quit.err").find(c.paused) == std::string::npos) {
        int status = 0;
        ASSERT_NE(::waitpid(pid, &status, WNOHANG), pid) << read_text(dir_ / "quit.err");
        ASSERT_LT(Clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ::kill(pid, signal);
      const StartRun r = finish(pid, "quit");
      EXPECT_EQ(r.code, 128 + signal) << r.err;
      EXPECT_EQ(r.out.find("Installed texture pack"), std::string::npos) << r.out;
      c.check();
    }
  }
}

}  // namespace outside_input_test
}  // namespace
