// The program as a player meets it, run as a subprocess in a temporary folder with its own data
// folder: velkor_play_test_host (the program's entry with the real runtime, game, host services and
// renderer context) plays the synthetic cartridge in its "Velkor" window on lavapipe with the
// validation layer on, shows frames and quits cleanly on SIGTERM; boots it headless for a timed
// window; and the velkor program itself explains a missing cartridge, starts the picker and
// refuses an image it was not built for.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/rom_verify.h"
#include "tests/app/play_cartridge.h"
#include "tests/app/play_program.h"
#include "tests/online/child_process.h"
#include "tests/support/temp_dir.h"

namespace {
namespace play_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::read_text;
using testsupport::TempDir;
using testsupport::write_file;
using testsupport::write_text;

using playtest::Program;
using playtest::window_tree;

uint64_t counter(const std::string& text, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(name + "=([0-9]+)"))) return 0;
  return std::stoull(m[1]);
}

// A window manager's close of the program's window, as a player's click on the close box sends it:
// the client message WM_PROTOCOLS / WM_DELETE_WINDOW to the window. libX11 is loaded at run time
// (the one SDL loads); the few Xlib structures used are laid out here, as no Xlib header is
// included. Opened before the program starts, it sees the program's top-level window map: the
// window whose _NET_WM_PID (set by SDL before the window maps) is the program's, so that the
// window of another test on a shared display is never closed.
class WindowCloser {
 public:
  WindowCloser() = default;
  WindowCloser(const WindowCloser&) = delete;
  WindowCloser& operator=(const WindowCloser&) = delete;
  ~WindowCloser() {
    if (display_ != nullptr) close_display_(display_);
    if (x11_ != nullptr) dlclose(x11_);
  }

  // False when libX11 or the display is missing.
  bool open() {
    x11_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11_ == nullptr || !load("XOpenDisplay", open_display_) || !load("XCloseDisplay", close_display_) ||
        !load("XDefaultRootWindow", root_of_) || !load("XSelectInput", select_input_) || !load("XSync", sync_) ||
        !load("XPending", pending_) || !load("XNextEvent", next_event_) || !load("XInternAtom", intern_atom_) ||
        !load("XSendEvent", send_event_) || !load("XGetWindowProperty", get_property_) || !load("XFree", free_)) {
      return false;
    }
    display_ = open_display_(nullptr);
    if (display_ == nullptr) return false;
    root_ = root_of_(display_);
    select_input_(display_, root_, kSubstructureNotifyMask);
    sync_(display_, 0);
    return true;
  }

  // The next top-level window of process `pid` that maps (0 when none does within `limit`).
  unsigned long wait_for_map(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      while (pending_(display_) > 0) {
        Event event{};
        next_event_(display_, &event);
        if (event.map.type == kMapNotify && event.map.event == root_ && process_of(event.map.window) == pid) {
          return event.map.window;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
  }

  void close(unsigned long window) {
    Event event{};
    event.client.type = kClientMessage;
    event.client.window = window;
    event.client.message_type = intern_atom_(display_, "WM_PROTOCOLS", 0);
    event.client.format = 32;
    event.client.data[0] = long(intern_atom_(display_, "WM_DELETE_WINDOW", 0));
    event.client.data[1] = 0;  // CurrentTime
    send_event_(display_, window, 0, 0, &event);
    sync_(display_, 0);
  }

 private:
  static constexpr int kMapNotify = 19;
  static constexpr int kClientMessage = 33;
  static constexpr long kSubstructureNotifyMask = 1L << 19;
  struct MapEvent {
    int type;
    unsigned long serial;
    int send_event;
    void* display;
    unsigned long event;
    unsigned long window;
    int override_redirect;
  };
  struct ClientEvent {
    int type;
    unsigned long serial;
    int send_event;
    void* display;
    unsigned long window;
    unsigned long message_type;
    int format;
    long data[5];
  };
  union Event {
    MapEvent map;
    ClientEvent client;
    long pad[24];
  };

  template <typename F>
  bool load(const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(x11_, name));
    return f != nullptr;
  }

  // The window's _NET_WM_PID, or -1.
  long process_of(unsigned long window) {
    unsigned long type = 0, items = 0, after = 0;
    int format = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (get_property_(display_, window, intern_atom_(display_, "_NET_WM_PID", 0), 0, 1, 0, kCardinal, &type,
                      &format, &items, &after, &data) == 0 &&
        data != nullptr && format == 32 && items == 1) {
      pid = *reinterpret_cast<long*>(data);
    }
    if (data != nullptr) free_(data);
    return pid;
  }

  static constexpr unsigned long kCardinal = 6;  // XA_CARDINAL
  void* x11_ = nullptr;
  void* display_ = nullptr;
  unsigned long root_ = 0;
  void* (*open_display_)(const char*) = nullptr;
  int (*close_display_)(void*) = nullptr;
  unsigned long (*root_of_)(void*) = nullptr;
  int (*select_input_)(void*, unsigned long, long) = nullptr;
  int (*sync_)(void*, int) = nullptr;
  int (*pending_)(void*) = nullptr;
  int (*next_event_)(void*, Event*) = nullptr;
  unsigned long (*intern_atom_)(void*, const char*, int) = nullptr;
  int (*send_event_)(void*, unsigned long, int, long, Event*) = nullptr;
  int (*get_property_)(void*, unsigned long, unsigned long, long, long, int, unsigned long, unsigned long*, int*,
                       unsigned long*, unsigned long*, unsigned char**) = nullptr;
  int (*free_)(void*) = nullptr;
};

// ---- the fixture -------------------------------------------------------------------------------

class HostPlay : public ::testing::Test {
 protected:
  HostPlay() {
    fs::create_directories(dir_ / "bin");
    env_["VELK_DATA_DIR"] = data().string();
    env_["PATH"] = (dir_ / "bin").string();
  }

  fs::path data() const { return dir_ / "data"; }
  fs::path path(const std::string& name) const { return dir_ / name; }

  void write_cartridge(const std::string& name, std::vector<uint8_t> bytes) {
    write_file(path(name), {bytes.begin(), bytes.end()});
  }

  // The windowed run: lavapipe with validation, no sound card needed, this process's display.
  void use_renderer() {
    env_["VK_ICD_FILENAMES"] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    env_["VK_DRIVER_FILES"] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    env_["VELK_VULKAN_VALIDATION"] = "1";
    env_["SDL_AUDIODRIVER"] = "dummy";
    env_["SDL_VIDEODRIVER"] = "x11";  // no silent fall-back to a driver without windows
    if (const char* display = std::getenv("DISPLAY")) env_["DISPLAY"] = display;
  }

  std::unique_ptr<Program> start(const std::string& program, const std::vector<std::string>& args) {
    auto p = std::make_unique<Program>(dir_, "program", env_);
    EXPECT_TRUE(p->start(program, args)) << "could not start " << program;
    return p;
  }

  // The same under an address-space limit of `kib` KiB, as `ulimit -v` sets it; the program's
  // first argument is its path.
  std::unique_ptr<Program> start_limited(uint64_t kib, const std::string& program,
                                         const std::vector<std::string>& args) {
    std::vector<std::string> shell = {"sh", "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"",
                                      program};
    shell.insert(shell.end(), args.begin() + 1, args.end());
    return start("/bin/sh", shell);
  }

  // What no run of the real game may print.
  static void expect_clean_error_stream(const std::string& err) {
    for (const char* line : {"Runtime error", "is not built yet", "No registered RSP ucode", "Failed to find function",
                             "Validation Error", "VUID-", "Unable to find a matching GBI"}) {
      EXPECT_EQ(err.find(line), std::string::npos) << line << " in:\n" << err;
    }
  }

  // The game's idle, main, audio, controller and scheduler threads, in the order the boot creates
  // them (the sound start-up in gameInit starts the audio thread).
  static void expect_game_threads(const std::string& err) {
    const char* threads[] = {"Created N64 thread 1: id=1 priority=15\n", "Created N64 thread 2: id=2 priority=10\n",
                             "Created N64 thread 3: id=3 priority=20\n", "Created N64 thread 4: id=5 priority=16\n",
                             "Created N64 thread 5: id=3 priority=30\n"};
    for (const char* line : threads) EXPECT_NE(err.find(line), std::string::npos) << line << " missing in:\n" << err;
  }

  // A quit or close that ended the program cleanly within 30 s: status 0, or 128 + `signal` for a
  // signal that came before the runtime took the quit (`signal` 0: only 0); no crash line and no
  // crash.log entry.
  void expect_clean_end(Program& game, int signal) {
    const std::optional<int> code = game.wait_exit(std::chrono::seconds(30));
    EXPECT_TRUE(code == 0 || (signal != 0 && code == 128 + signal)) << code.value_or(-1) << "\n" << game.err();
    const std::string err = game.err();
    for (const char* line : {"Velkor stopped", "terminate called", "could not start"}) {
      EXPECT_EQ(err.find(line), std::string::npos) << line << " in:\n" << err;
    }
    EXPECT_FALSE(fs::exists(data() / "crash.log")) << read_text(data() / "crash.log");
  }

  TempDir tmp_;
  fs::path dir_ = tmp_.path();
  std::map<std::string, std::string> env_;
};

// The build accepts exactly the image the tests write.
TEST_F(HostPlay, TheTestHostIsBuiltForThePlayCartridge) {
  const std::vector<uint8_t> image = playtest::play_cartridge();
  EXPECT_EQ(app::digest_hex(app::sha256(image)), VELK_PLAY_ROM_SHA256)
      << "the cartridge of tests/app/play_cartridge.cpp changed: set VELK_PLAY_ROM_SHA256 in tests/app/play.cmake";
}

// Under `ulimit -v 8000000` (8 GB), a limit players set: console memory's 4 GiB reservation, the
// renderer's threads and lavapipe's fit beside it.
TEST_F(HostPlay, PlaysInItsWindowShowsFramesAndQuitsCleanlyOnSigterm) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the window test runs under an X server";
  ASSERT_NE(window_tree(dir_), "") << "the X server of DISPLAY does not answer";
  use_renderer();
  write_cartridge("synth.z64", playtest::play_cartridge());
  auto game = start_limited(8'000'000, VELK_PLAY_TEST_HOST, {"velkor_play_test_host", "synth.z64"});

  const bool window = game->wait_until(
      [&] {
        return window_tree(dir_).find("\"Velkor\"") != std::string::npos;
      },
      std::chrono::seconds(60));
  EXPECT_TRUE(window) << "no window named Velkor on the X server:\n" << game->err();
  EXPECT_TRUE(game->wait_for_error_text("presented 30\n", std::chrono::seconds(60))) << game->err();

  game->signal(SIGTERM);
  EXPECT_EQ(game->wait_exit(std::chrono::seconds(10)), std::optional<int>(0))
      << "no clean exit within 10 s of SIGTERM:\n" << game->err();
  const std::string err = game->err();
  std::smatch report;
  ASSERT_TRUE(std::regex_search(err, report, std::regex("play report: [^\n]*\n"))) << err;
  const std::string line = report[0];
  EXPECT_GT(counter(line, "tasks"), 0u) << line;
  EXPECT_GT(counter(line, "screens"), 0u) << line;
  EXPECT_GT(counter(line, "presented"), 0u) << line;
  // The image the runtime holds was patched when the game started.
  EXPECT_NE(line.find("rom[0xB7F74]=0x005003C0"), std::string::npos) << line;
  expect_game_threads(err);
  expect_clean_error_stream(err);
}

// Closing the game or pressing Ctrl+C while it starts ends it cleanly: no crash report and no
// crash.log entry, with status 0 once the runtime took the quit, or with 128 + the signal's number
// for a start that had not got to the runtime (it was interrupted). First at the moment the Game
// Start Thread meets the start request and the quit together (the test host makes the renderer
// only after the quit), then at staggered moments of a real start, each counted from when the
// start has written its settings file.
TEST_F(HostPlay, AQuitAtAnyMomentOfTheStartEndsCleanly) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the window test runs under an X server";
  use_renderer();
  env_.erase("VELK_VULKAN_VALIDATION");  // the device comes up faster; no frame is drawn here
  write_cartridge("synth.z64", playtest::play_cartridge());
  {
    env_["VELK_TEST_RENDERER_AFTER_QUIT"] = "1";
    auto game = start(VELK_PLAY_TEST_HOST, {"velkor_play_test_host", "synth.z64"});
    ASSERT_TRUE(game->wait_for_error_text("renderer waits for the quit\n", std::chrono::seconds(60))) << game->err();
    game->signal(SIGTERM);
    SCOPED_TRACE("the quit with the start request");
    expect_clean_end(*game, 0);
    env_.erase("VELK_TEST_RENDERER_AFTER_QUIT");
  }
  const int delays_ms[] = {0, 200, 600};
  for (size_t i = 0; i < std::size(delays_ms); ++i) {
    fs::remove_all(data());
    auto game = start(VELK_PLAY_TEST_HOST, {"velkor_play_test_host", "synth.z64"});
    ASSERT_TRUE(game->wait_until([&] { return fs::exists(data() / "settings.ini"); }, std::chrono::seconds(60)))
        << game->err();
    std::this_thread::sleep_for(std::chrono::milliseconds(delays_ms[i]));
    const int signal = i % 2 == 0 ? SIGTERM : SIGINT;
    game->signal(signal);
    SCOPED_TRACE(std::string(signal == SIGTERM ? "SIGTERM " : "SIGINT ") + std::to_string(delays_ms[i]) +
                 " ms after the settings file");
    expect_clean_end(*game, signal);
  }
}

// A close of the window at any moment of the start ends the program cleanly, with status 0: first
// at the moment the Game Start Thread meets the start request and the close together (the test
// host makes the renderer only after the quit), then sent at staggered moments after the window
// maps, from as it appears to after the game's entry. Each close goes to the window of the start it
// is meant for.
TEST_F(HostPlay, AWindowCloseAtAnyMomentOfTheStartEndsTheProgram) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the window test runs under an X server";
  use_renderer();
  env_.erase("VELK_VULKAN_VALIDATION");
  write_cartridge("synth.z64", playtest::play_cartridge());
  {
    SCOPED_TRACE("the close with the start request");
    WindowCloser closer;
    ASSERT_TRUE(closer.open()) << "libX11 or the display is missing";
    env_["VELK_TEST_RENDERER_AFTER_QUIT"] = "1";
    auto game = start(VELK_PLAY_TEST_HOST, {"velkor_play_test_host", "synth.z64"});
    const unsigned long window = closer.wait_for_map(game->pid(), std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << game->err();
    ASSERT_TRUE(game->wait_for_error_text("renderer waits for the quit\n", std::chrono::seconds(60))) << game->err();
    closer.close(window);
    expect_clean_end(*game, 0);
    env_.erase("VELK_TEST_RENDERER_AFTER_QUIT");
  }
  for (const int delay_ms : {0, 3, 10, 25, 60, 250, 700}) {
    SCOPED_TRACE("a close " + std::to_string(delay_ms) + " ms after the window mapped");
    fs::remove_all(data());
    WindowCloser closer;
    ASSERT_TRUE(closer.open());
    auto game = start(VELK_PLAY_TEST_HOST, {"velkor_play_test_host", "synth.z64"});
    const unsigned long window = closer.wait_for_map(game->pid(), std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << game->err();
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    closer.close(window);
    expect_clean_end(*game, 0);
  }
}

// SIGTERM or Ctrl+C while the error box of a failed start is up ends the program at once, with the
// failed start's status 1, and the box with it: no process of the program stays behind with the
// box or the data folder's lock. Both where the start fails before the runtime's start (an image
// the build is not for) and inside it (a file where the mod configuration folder goes). SDL shows
// the box through zenity when there is one: here a stand-in that notes its process and waits.
TEST_F(HostPlay, AQuitWhileTheErrorBoxOfAFailedStartIsUpEndsTheProgramAndTheBox) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the window test runs under an X server";
  use_renderer();
  env_.erase("VELK_VULKAN_VALIDATION");
  write_cartridge("synth.z64", playtest::play_cartridge());
  std::vector<uint8_t> other = playtest::play_cartridge();
  other[0x400000] = 0x5A;
  write_cartridge("other.z64", other);
  const fs::path box = path("box");
  write_text(path("bin/zenity"), "#!/bin/sh\necho $$ > \"" + box.string() + ".tmp\"\nmv \"" + box.string() + ".tmp\" \"" +
                                     box.string() + "\"\nexec sleep 60\n");
  fs::permissions(path("bin/zenity"), fs::perms::owner_all);
  env_["PATH"] = path("bin").string() + ":/usr/bin:/bin";
  struct Case {
    const char* name;
    const char* cartridge;
    int signal;
  };
  const Case cases[] = {{"inside the runtime's start", "synth.z64", SIGTERM},
                        {"inside the runtime's start", "synth.z64", SIGINT},
                        {"before the runtime's start", "other.z64", SIGTERM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.signal == SIGTERM ? ", SIGTERM" : ", SIGINT"));
    fs::remove_all(data());
    fs::create_directories(data());
    fs::remove(box);
    write_text(data() / "mod_config", "a file where the folder goes");
    auto game = start(VELK_PLAY_TEST_HOST, {"velkor_play_test_host", c.cartridge});
    ASSERT_TRUE(game->wait_until([&] { return fs::exists(box); }, std::chrono::seconds(60))) << game->err();
    const pid_t box_process = std::stoi(read_text(box));
    game->signal(c.signal);
    EXPECT_EQ(game->wait_exit(std::chrono::seconds(10)), std::optional<int>(1)) << game->err();
    // The box's process ends (it may stay a zombie of no one's until init reaps it), and the lock
    // goes with the last process that held it.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    const auto box_running = [&] {
      const std::string stat = read_text("/proc/" + std::to_string(box_process) + "/stat");
      return !stat.empty() && stat.find(") Z ") == std::string::npos;
    };
    while (box_running() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(box_running()) << "the error box outlived the program";
    if (box_running()) ::kill(box_process, SIGKILL);
    const int folder = ::open(data().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    bool free = false;
    while (!(free = ::flock(folder, LOCK_EX | LOCK_NB) == 0) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(folder);
    EXPECT_TRUE(free) << "a process of the program still holds the data folder";
  }
}

// Too little address space for console memory: the start says so, with the limit, and logs it.
TEST_F(HostPlay, UnderTooLowAnAddressSpaceLimitItSaysWhyAndLogsTheCrash) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the window test runs under an X server";
  use_renderer();
  write_cartridge("synth.z64", playtest::play_cartridge());
  auto game = start_limited(2'000'000, VELK_PLAY_TEST_HOST, {"velkor_play_test_host", "synth.z64"});
  ASSERT_EQ(game->wait_exit(std::chrono::seconds(60)), std::optional<int>(1)) << game->err();
  const std::string detail =
      "Console memory needs 4096 MiB of address space, which the system refused (Cannot allocate memory); the "
      "address-space limit (ulimit -v) is 1953 MiB.";
  const std::string err = game->err();
  EXPECT_NE(err.find("Runtime error: Failed to allocate memory!\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Runtime error: " + detail + "\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Velkor ended without starting the game (see the error above)\n"), std::string::npos) << err;
  const std::string log = read_text(data() / "crash.log");
  const std::string entry = "Velkor ended without starting the game:\nFailed to allocate memory!\n" + detail + "\n";
  EXPECT_TRUE(std::regex_match(log, std::regex("\n\\[[0-9]+\\] Velkor runtime failure\n" +
                                               std::regex_replace(entry, std::regex("[()!.]"), "\\$&"))))
      << log;
}

TEST_F(HostPlay, BootsHeadlessForItsWindowAndReportsTheGamesWork) {
  write_cartridge("synth.z64", playtest::play_cartridge());
  auto game = start(VELK_PLAY_TEST_HOST, {"velkor_play_test_host", "--boot-seconds", "3", "synth.z64"});
  ASSERT_EQ(game->wait_exit(std::chrono::seconds(60)), std::optional<int>(0)) << game->err();
  EXPECT_GT(game->seconds_run(), 3.0);
  EXPECT_NE(game->out().find("Registered all translated game code at entrypoint 0x80071000\n"), std::string::npos)
      << game->out();
  const std::string err = game->err();
  std::smatch report;
  ASSERT_TRUE(std::regex_search(
      err, report,
      std::regex("Headless boot window elapsed: threads=[0-9]+ vi=[0-9]+ display_lists=[0-9]+ screens=[0-9]+ "
                 "rsp_requests=[0-9]+\n")))
      << err;
  const std::string line = report[0];
  EXPECT_GE(counter(line, "threads"), 4u) << line;
  EXPECT_GT(counter(line, "vi"), 0u) << line;
  EXPECT_GT(counter(line, "display_lists"), 0u) << line;
  // The audio thread's tasks reached the runtime's microcode lookup.
  EXPECT_GT(counter(line, "rsp_requests"), 0u) << line;
  expect_game_threads(err);
  expect_clean_error_stream(err);
}

// ---- the velkor program without a cartridge it can play ----------------------------------------

TEST_F(HostPlay, VelkorWithoutACartridgeExplainsAndWritesOnlyItsSettings) {
  auto velkor = start(VELK_PROGRAM, {"build/app/velkor"});
  ASSERT_EQ(velkor->wait_exit(std::chrono::seconds(60)), std::optional<int>(0)) << velkor->err();
  EXPECT_EQ(velkor->err(),
            "No cartridge image chosen: pass the path of the .z64 file on the command line, e.g. build/app/velkor "
            "game.z64\n");
  std::vector<std::string> written;
  for (const auto& e : fs::directory_iterator(data())) written.push_back(e.path().filename());
  EXPECT_EQ(written, std::vector<std::string>{"settings.ini"});
}

TEST_F(HostPlay, VelkorStartsThePickerWithItsFixedArgumentsWhenThereIsADisplay) {
  const fs::path stub = path("bin/zenity");
  write_text(stub, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + path("zenity-args").string() +
                       "\"; done\nexit 1\n");
  fs::permissions(stub, fs::perms::owner_all);
  env_["DISPLAY"] = ":97";
  auto velkor = start(VELK_PROGRAM, {"build/app/velkor"});
  ASSERT_EQ(velkor->wait_exit(std::chrono::seconds(60)), std::optional<int>(0)) << velkor->err();
  EXPECT_EQ(read_text(path("zenity-args")),
            "--file-selection\n--title=Select Velkor (USA Rev 0)\n"
            "--file-filter=Nintendo 64 ROM (*.z64) | *.z64\n--file-filter=All files (*.*) | *\n");
}

TEST_F(HostPlay, VelkorRefusesAnImageItWasNotBuiltForAndLogsTheCrash) {
  std::vector<uint8_t> other = playtest::play_cartridge();
  other[0x400000] = 0x5A;  // an image no build is given the digest of
  write_cartridge("other.z64", other);
  const std::string digest = app::digest_hex(app::sha256(other));
  fs::create_directories(data());
  write_text(data() / "crash.log", "\n[1] Velkor runtime failure\nan earlier failure\n");

  auto velkor = start(VELK_PROGRAM, {"build/app/velkor", "other.z64"});
  ASSERT_EQ(velkor->wait_exit(std::chrono::seconds(60)), std::optional<int>(1)) << velkor->err();
  EXPECT_EQ(velkor->err().rfind("Velkor could not start: unsupported ROM SHA-256: " + digest + "\n", 0), 0u)
      << velkor->err();
  EXPECT_TRUE(std::regex_match(read_text(data() / "crash.log"),
                               std::regex("\n\\[1\\] Velkor runtime failure\nan earlier failure\n"
                                          "\n\\[[0-9]+\\] Velkor runtime failure\nunsupported ROM SHA-256: " +
                                          digest + "\n")))
      << read_text(data() / "crash.log");
}

}  // namespace play_test
}  // namespace
