#include "app/startup.h"

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>  // explicit_bzero
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "app/data_folder.h"
#include "app/fatal_report.h"
#include "app/frame_events.h"
#include "app/host_callbacks.h"
#include "app/host_services.h"
#include "app/input_callbacks.h"
#include "app/live_settings.h"
#include "app/native_hooks.h"
#include "app/rom_verify.h"
#include "app/settings.h"
#include "app/texture_packs.h"
#include "game/functions.h"
#include "online/service_text.h"
#include "platform/process.h"
#include "platform/safe_write.h"
#include "platform/user_folders.h"
#include "runtime/registration.h"

extern char** environ;

namespace app {

namespace fs = std::filesystem;

StartupState& startup_state() {
  static StartupState state;
  return state;
}

// ---- command line -----------------------------------------------------------------------------

namespace {

constexpr const char* kUsageTail =
    " [ROM | --choose-rom | --boot ROM | --boot-seconds SECONDS ROM | --play ROM | "
    "--online-host ROM | --online-join LOBBY_ID ROM | --online-headless-host SECONDS ROM | "
    "--online-headless-join SECONDS LOBBY_ID ROM | --dedicated-server ROM | "
    "--dedicated-server-public ROM | --dedicated-join LOBBY_ID ROM | "
    "--dedicated-headless SECONDS LOBBY_ID ROM]\n";

}  // namespace

namespace {

const std::string& argument_or_none(const std::vector<std::string>& arguments, size_t index) {
  static const std::string none;
  return index < arguments.size() ? arguments[index] : none;
}

}  // namespace

const std::string& CommandLine::first() const { return argument_or_none(arguments, 0); }

const std::string& CommandLine::cartridge() const {
  return argument_or_none(arguments, arguments.empty() ? 0 : arguments.size() - 1);
}

const std::string& CommandLine::seconds() const { return argument_or_none(arguments, 1); }

const std::string& CommandLine::lobby_id() const {
  return argument_or_none(arguments, arguments.size() < 2 ? arguments.size() : arguments.size() - 2);
}

bool CommandLine::is(const char* option, size_t operands) const {
  return arguments.size() == operands + 1 && arguments[0] == option;
}

// The arguments end at argc or at the first missing one.
CommandLine parse_command_line(int argc, char** argv) {
  CommandLine command;
  if (argc > 0 && argv != nullptr && argv[0] != nullptr) {
    command.program = argv[0];
    command.invocation = argv[0];
  }
  for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
    command.arguments.emplace_back(argv[i]);
  }
  return command;
}

Modes compute_modes(const CommandLine& command, bool cartridge_chosen) {
  Modes m;
  m.online_headless_host = command.is("--online-headless-host", 2);
  m.online_headless_join = command.is("--online-headless-join", 3);
  m.headless_online = m.online_headless_host || m.online_headless_join;
  m.dedicated_server = command.is("--dedicated-server", 1);
  m.dedicated_public = command.is("--dedicated-server-public", 1);
  m.dedicated_join = command.is("--dedicated-join", 2);
  m.dedicated_headless = command.is("--dedicated-headless", 3);
  m.online_host = m.online_headless_host || command.is("--online-host", 1);
  m.online_join = m.online_headless_join || command.is("--online-join", 2);
  m.online_resume = command.is("--online-resume", 1);
  m.boot = m.dedicated_server || m.dedicated_public || m.dedicated_headless ||
           command.is("--boot", 1);
  m.timed = command.is("--boot-seconds", 2) || m.dedicated_headless;
  const bool bare_rom = command.arguments.size() == 1 &&
                        (command.first().empty() || command.first()[0] != '-');
  m.play = m.dedicated_join || ((m.online_host || m.online_join) && !m.headless_online) ||
           m.online_resume || cartridge_chosen || bare_rom || command.is("--play", 1);
  return m;
}

Modes compute_modes(int argc, char** argv, bool cartridge_chosen) {
  return compute_modes(parse_command_line(argc, argv), cartridge_chosen);
}

std::optional<uint64_t> parse_headless_seconds(const std::string& text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > 3600) return std::nullopt;
  return value;
}

// ---- registration and the runtime's record ------------------------------------------------------

::GameEntry make_game_entry(uint64_t rom_hash, uint64_t entry_address) {
  ::GameEntry e;
  e.rom_hash = rom_hash;
  e.internal_name = "VELKOR2";
  e.display_name = "Velkor";
  e.game_id = kGameId;
  e.mod_game_id = "velkor";
  e.save_type = 5;
  e.name_match_flag = 1;
  e.entry_address = entry_address;
  e.entry_function = host_services().game_entry_point;
  e.thread_start_callback = nullptr;
  e.on_init_callback = host_services().apply_viewport_patches;
  return e;
}

namespace {

// The box of a failure that ends the start (a mod that cannot load) and the exit after it;
// defined with the crash guard.
void show_fatal_error_box(const std::string& text);
// Closes what SDL opened for the window modes; defined with the program body.
void shut_down_sdl(bool sdl_was_initialised);

// The game's one code section, built once from the game's function tables.
void register_translated_sections() {
  static const std::vector<FunctionEntry> entries = [] {
    std::vector<FunctionEntry> out;
    for (auto table : game::game_function_tables()) {
      for (const GameFunction& f : table) out.push_back({f.func, f.vram - game::kCodeVram, f.size});
    }
    std::sort(out.begin(), out.end(),
              [](const FunctionEntry& a, const FunctionEntry& b) { return a.offset < b.offset; });
    return out;
  }();
  static const CodeSection section{game::kCodeRom,
                                   game::kCodeVram,
                                   game::kCodeSize,
                                   entries.data(),
                                   entries.size(),
                                   nullptr,
                                   0,
                                   0};
  runtime().register_code_sections(CodeSectionTable{&section, 1, 1}, {});
}

}  // namespace

quorl::RuntimeConfig make_runtime_config(const Modes& modes,
                                         tessim::renderer::WindowHandle window) {
  const HostServices& s = host_services();
  const bool windowed = modes.play || modes.headless_online;
  quorl::RuntimeConfig c;
  c.argument_count = 0;
  c.arguments = nullptr;
  c.project_version = {0, 2, 1, ""};
  c.window = window;
  c.rsp.get_rsp_microcode = lookup_rsp_microcode;
  c.renderer.create_render_context = windowed ? s.create_context : create_headless_renderer;
  c.renderer.graphics_api_name = nullptr;
  if (modes.play) {
    c.audio.queue_samples = s.queue_audio_samples;
    c.audio.queued_frames = s.queued_audio_frames;
    c.audio.set_frequency = s.open_audio_device;
  } else {
    c.audio.queue_samples = discard_audio_samples;
    c.audio.queued_frames = no_queued_audio_frames;
    c.audio.set_frequency = ignore_audio_frequency;
  }
  c.input.poll = s.poll_input;
  c.input.get_n64_input = s.get_n64_input;
  c.input.set_rumble = s.set_rumble;
  c.input.get_connected_device_info = s.get_connected_device_info;
  c.gfx.create_gfx = nullptr;
  c.gfx.create_window = nullptr;
  c.gfx.update_gfx = pump_frame_events;
  c.events.vi = count_vi;
  c.events.renderer_ready = nullptr;
  c.errors.show_error = report_runtime_error;
  c.errors.show_fatal_error = show_fatal_error_box;
  c.threads.name_game_thread = name_game_thread;
  std::copy(std::begin(quorl::kGameRetryFlags), std::end(quorl::kGameRetryFlags), std::begin(c.retry_flags));
  return c;
}

// ---- quit signals ---------------------------------------------------------------------------------

namespace {

// What Ctrl+C (SIGINT) and SIGTERM do. Until the runtime runs, the program ends at once with the
// status of a program that the signal ended, 128 + its number: the start was interrupted. Every
// file the start-up writes is written whole beside its place and renamed over it, and a write
// under way is finished first; a texture pack's copy under way is removed. While the runtime runs
// in a windowed mode, they ask it to quit through the per-iteration callback, as closing the
// window does. While an error box is up, they end the box and the program with the failed start's
// status 1. The other modes keep the signals' default actions once the runtime runs.
enum QuitPhase : int { kQuitEndsAtOnce, kQuitAsksTheRuntime, kQuitEndsTheBox };
std::atomic<int> g_quit_phase{kQuitEndsAtOnce};
std::atomic<bool> g_quit_signalled{false};
// The start-up's writes under way, and the quit signal that came meanwhile (0 for none).
std::atomic<int> g_writes_under_way{0};
std::atomic<int> g_deferred_quit{0};
// The file an interrupted start removes (a texture pack's copy under way), when one is set.
char g_removed_at_a_quit[4096] = {};
std::atomic<bool> g_removal_set{false};
// The process group of the error box that is up, 0 for none.
std::atomic<pid_t> g_box_group{0};
// The window was closed: an error box that is up then (or later) ends with the program.
std::atomic<bool> g_window_closed{false};
constexpr int kQuitSignals[] = {SIGINT, SIGTERM};
constexpr int kFailedStartStatus = 1;

[[noreturn]] void end_interrupted_start(int number) {
  if (g_removal_set.load()) ::unlink(g_removed_at_a_quit);
  _exit(128 + number);
}

void on_quit_signal(int number) {
  switch (g_quit_phase.load()) {
    case kQuitAsksTheRuntime:
      g_quit_signalled.store(true);
      return;
    case kQuitEndsTheBox:
      if (const pid_t group = g_box_group.load(); group > 0) ::kill(-group, SIGKILL);
      _exit(kFailedStartStatus);
    default:
      // Noted before the writes are looked at: either this handler sees none under way, or the
      // write that ends sees the signal (the handler may run on another thread).
      g_deferred_quit.store(number);
      if (g_writes_under_way.load() == 0) end_interrupted_start(number);
      return;
  }
}

// A write of the start-up that a quit lets finish: the quit that came meanwhile ends the program
// once the write is done.
class FinishedBeforeAQuit {
 public:
  FinishedBeforeAQuit() { g_writes_under_way.fetch_add(1); }
  ~FinishedBeforeAQuit() {
    g_writes_under_way.fetch_sub(1);
    if (g_writes_under_way.load() != 0) return;
    if (const int number = g_deferred_quit.load(); number != 0) end_interrupted_start(number);
  }
  FinishedBeforeAQuit(const FinishedBeforeAQuit&) = delete;
  FinishedBeforeAQuit& operator=(const FinishedBeforeAQuit&) = delete;
};

// A file that an interrupted start removes while this lives: a copy that the end would leave
// half made.
class RemovedAtAQuit {
 public:
  explicit RemovedAtAQuit(const fs::path& file) {
    const std::string& text = file.native();
    if (text.size() >= sizeof g_removed_at_a_quit) return;  // longer than any path the system opens
    std::memcpy(g_removed_at_a_quit, text.c_str(), text.size() + 1);
    g_removal_set.store(true);
  }
  ~RemovedAtAQuit() { g_removal_set.store(false); }
  RemovedAtAQuit(const RemovedAtAQuit&) = delete;
  RemovedAtAQuit& operator=(const RemovedAtAQuit&) = delete;
};

// Gives the quit signals their default action again where they have this program's handler.
void restore_default_quit_actions() {
  for (int number : kQuitSignals) {
    struct sigaction now {};
    if (sigaction(number, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) != 0 ||
        now.sa_handler != on_quit_signal) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
  }
}

// Puts the handler on each quit signal whose action is the default (one that has another, as a
// test's, keeps it); gives the signals it took.
std::vector<int> take_default_quit_actions() {
  std::vector<int> taken;
  for (int number : kQuitSignals) {
    struct sigaction old {};
    if (sigaction(number, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
    taken.push_back(number);
  }
  return taken;
}

// The handler, for the length of one start. SDL then leaves the signals to it.
struct QuitSignals {
  QuitSignals() {
    g_quit_phase = kQuitEndsAtOnce;
    g_quit_signalled = false;
    g_writes_under_way = 0;
    g_deferred_quit = 0;
    g_removal_set = false;
    g_window_closed = false;
    take_default_quit_actions();
  }
  ~QuitSignals() { restore_default_quit_actions(); }
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;
};

// The phase in which a quit ends the error box and the program, for as long as the box is up;
// the quit signals that had their default action (as after the runtime's start in the modes
// without a window) have the handler meanwhile.
class QuitEndsTheBox {
 public:
  QuitEndsTheBox() : previous_(g_quit_phase.exchange(kQuitEndsTheBox)), taken_(take_default_quit_actions()) {}
  ~QuitEndsTheBox() {
    for (int number : taken_) {
      struct sigaction action {};
      action.sa_handler = SIG_DFL;
      sigemptyset(&action.sa_mask);
      sigaction(number, &action, nullptr);
    }
    g_quit_phase = previous_;
  }
  QuitEndsTheBox(const QuitEndsTheBox&) = delete;
  QuitEndsTheBox& operator=(const QuitEndsTheBox&) = delete;

 private:
  int previous_;
  std::vector<int> taken_;
};

}  // namespace

bool take_quit_signal() { return g_quit_signalled.exchange(false); }

void note_window_close() { g_window_closed.store(true); }

// ---- crash guard --------------------------------------------------------------------------------

namespace {

// The heap's arenas: enough for the threads that allocate at the same time (the renderer's
// workload, shader and texture threads beside the one game thread that runs), few enough that
// their address space stays small beside console memory's 4 GiB.
constexpr int kHeapArenas = 8;

bool display_available() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != '\0') || (w != nullptr && *w != '\0');
}

// The error box is shown by a process of its own: this program started again under this name,
// with the box's title and text in its environment. SDL shows a box from another process of its
// own too (zenity, or a copy of the one that asks), which stays in the box process's group, so a
// quit can end them all at once; and none of them holds the data folder's lock (its descriptor is
// not inherited by a program started anew). The box process ends with the thread that started it.
constexpr const char* kBoxProcessName = "velkor-error-box";
constexpr const char* kBoxTitleVariable = "VELK_ERROR_BOX_TITLE";
constexpr const char* kBoxTextVariable = "VELK_ERROR_BOX_TEXT";
// What of a long text goes into the box (an environment string holds at most 128 KiB).
constexpr size_t kBoxTextLimit = 64 * 1024;

// In the box process: shows the box and ends. Elsewhere does nothing.
void show_box_for_another_process(int argc, char** argv) {
  if (argc != 1 || argv == nullptr || argv[0] == nullptr || std::strcmp(argv[0], kBoxProcessName) != 0) return;
  const char* title = std::getenv(kBoxTitleVariable);
  const char* text = std::getenv(kBoxTextVariable);
  if (title == nullptr || text == nullptr) return;
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
  _exit(0);
}

// The box process for (title, text), started in a process group of its own; -1 when it cannot be.
pid_t start_box_process(const char* title, const std::string& text) {
  std::vector<std::string> variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view variable = *entry;
    if (variable.starts_with(std::string(kBoxTitleVariable) + "=") ||
        variable.starts_with(std::string(kBoxTextVariable) + "=")) {
      continue;
    }
    variables.emplace_back(variable);
  }
  variables.push_back(std::string(kBoxTitleVariable) + "=" + title);
  variables.push_back(std::string(kBoxTextVariable) + "=" + text.substr(0, kBoxTextLimit));
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string name = kBoxProcessName;
  char* args[] = {name.data(), nullptr};
  const pid_t parent = ::getpid();
  // Between the fork and the exec only calls that are safe there: other threads may hold locks.
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) _exit(0);
    ::execve("/proc/self/exe", args, envp.data());
    _exit(127);
  }
  if (child > 0) ::setpgid(child, child);  // the same, whichever of the two comes first
  return child;
}

// Shows the box and waits until it is closed. A quit signal meanwhile ends the box and the program
// (on_quit_signal), and a close of the game window ends the box.
void sdl_error_box(const char* title, const std::string& text) {
  const QuitEndsTheBox phase;
  const pid_t box = start_box_process(title, text);
  if (box < 0) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text.c_str(), nullptr);
    return;
  }
  g_box_group = box;
  int status = 0;
  for (;;) {
    const pid_t ended = ::waitpid(box, &status, WNOHANG);
    if (ended == box || (ended < 0 && errno != EINTR)) break;
    if (g_window_closed.load()) {
      ::kill(-box, SIGKILL);
      while (::waitpid(box, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  g_box_group = 0;
  // A program file that cannot be started again (removed while it runs) shows the box here.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && !g_window_closed.load()) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text.c_str(), nullptr);
  }
}

void (*error_box)(const char*, const std::string&) = sdl_error_box;

// A start that cannot run the game ends the program with status 1, after the box, instead of
// leaving a black window.
void show_fatal_error_box(const std::string& text) {
  write_crash_log(text);
  if (display_available()) error_box("Velkor could not start", text);
  platform::quick_exit(kFailedStartStatus);
}

}  // namespace

void set_error_box(void (*show)(const char*, const std::string&)) {
  error_box = show != nullptr ? show : sdl_error_box;
}

std::optional<CrashLogEntry> write_crash_log(const std::string& message) {
  try {
    const fs::path folder = data_folder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    CrashLogEntry log{folder / "crash.log", false, {}};
    const CrashLogWrite write = append_crash_log_entry(log.path.c_str(), message.data(), message.size());
    log.written = write.written;
    if (!write.written) log.failure = write.failure;
    return log;
  } catch (...) {
    return std::nullopt;
  }
}

std::string diagnostic_log_text(const std::optional<CrashLogEntry>& log) {
  if (!log) return "\n\nNo diagnostic log: the data folder is not known";
  if (!log->written) {
    return "\n\nNo diagnostic log: " + log->path.string() + " could not be written (" + log->failure + ")";
  }
  return "\n\nDiagnostic log:\n" + log->path.string();
}

int guarded_main(int argc, char** argv) {
  show_box_for_another_process(argc, argv);
  platform::limit_heap_arenas(kHeapArenas);
  install_fatal_reports();
  const QuitSignals quit_signals;
  std::string message;
  try {
    return run_application(argc, argv);
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "unknown exception";
  }
  const std::string text = message + diagnostic_log_text(write_crash_log(message));
  std::fprintf(stderr, "Velkor could not start: %s\n", text.c_str());
  std::fflush(stderr);
  // The box stands alone: the game window of a start that failed would only stay black, and
  // closing it would do nothing.
  if (startup_state().sdl_active) {
    shut_down_sdl(true);
    startup_state().sdl_active = false;
  }
  if (display_available()) error_box("Velkor could not start", text);
  return kFailedStartStatus;
}

// ---- resume credential --------------------------------------------------------------------------

// A credential is at most 1,024 bytes and its line ends; a file larger than this is not read.
constexpr uint64_t kResumeCredentialFileLimit = 64 * 1024;

std::string read_resume_credential(const fs::path& path) {
  if (path.empty()) return {};
  std::string text;
  // A regular file only, opened without waiting: a FIFO named here would hold the start.
  switch (platform::read_regular_file(path, text, kResumeCredentialFileLimit)) {
    case platform::FileRead::read: break;
    case platform::FileRead::missing:
    case platform::FileRead::failed: return {};
    case platform::FileRead::not_regular:
      throw std::runtime_error("The dedicated resume credential file " + path.string() +
                               " is not a regular file");
    case platform::FileRead::too_large: throw std::runtime_error("Dedicated resume credential is oversized");
  }
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  if (text.size() > 1024) throw std::runtime_error("Dedicated resume credential is oversized");
  // The lobby service hands out text; bytes that are none could only fail the join, unnamed.
  if (!velk::is_valid_utf8(text)) {
    throw std::runtime_error("The dedicated resume credential file " + path.string() +
                             " is not valid UTF-8");
  }
  return text;
}

void write_resume_credential(const fs::path& path, const std::string& credential) {
  if (path.empty() || credential.empty()) return;
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) throw std::runtime_error("Could not create resume credential directory");
  }
  // Owner-only from creation. A rename lost to a power cut leaves the previous credential.
  const platform::SafeWrite result =
      platform::write_file_safely(path, credential + "\n", {.sync_folder = false});
  if (result == platform::SafeWrite::not_written) {
    throw std::runtime_error("Could not write resume credential");
  }
  if (result == platform::SafeWrite::not_installed) {
    throw std::runtime_error("Could not install resume credential");
  }
}

void write_hosted_lobby_file(const fs::path& data_folder, const std::string& lobby_id) {
  const fs::path file = data_folder / "online-lobby.txt";
  errno = 0;
  if (platform::write_file_safely(file, lobby_id + "\n") != platform::SafeWrite::written) {
    std::fprintf(stderr, "Could not write %s (%s); the lobby identifier is on the standard output only\n",
                 file.string().c_str(), std::strerror(errno != 0 ? errno : EIO));
  }
}

// ---- synchronized restart credentials -----------------------------------------------------------

namespace {

template <typename T>
bool parse_whole_decimal(const std::string& text, T& out) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string take_env(const char* name) {
  const char* v = std::getenv(name);
  std::string value = v != nullptr ? v : "";
  ::unsetenv(name);
  return value;
}

}  // namespace

RestartCredentials take_restart_credentials() {
  const std::string role = take_env("VELK_ONLINE_ROLE");
  const std::string session = take_env("VELK_ONLINE_SESSION");
  const std::string relay_host = take_env("VELK_ONLINE_RELAY_HOST");
  const std::string relay_port = take_env("VELK_ONLINE_RELAY_PORT");
  const std::string token = take_env("VELK_ONLINE_TOKEN");
  const std::string lobby = take_env("VELK_ONLINE_LOBBY");
  const std::string host_secret = take_env("VELK_ONLINE_HOST_SECRET");
  RestartCredentials c;
  uint32_t port = 0;
  const bool ok = parse_whole_decimal(session, c.session) &&
                  parse_whole_decimal(relay_port, port) && port >= 1 && port <= 65535 &&
                  (role == "host" || role == "client") && !token.empty() && !relay_host.empty();
  if (!ok) throw std::runtime_error("Invalid or incomplete synchronized restart credentials");
  c.host = role == "host";
  c.relay_host = relay_host;
  c.relay_port = static_cast<uint16_t>(port);
  c.token = token;
  c.lobby = lobby;
  c.host_secret = host_secret;
  return c;
}

// ---- cartridge picker ---------------------------------------------------------------------------

namespace {

bool zenity_on_path() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string dirs = path;
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      const fs::path candidate = fs::path(dir) / "zenity";
      if (::access(candidate.c_str(), X_OK) == 0) return true;
    }
    start = end + 1;
  }
  return false;
}

void print_pass_the_path(const char* program) {
  std::fprintf(stderr,
               "No cartridge image chosen: pass the path of the .z64 file on the command line, "
               "e.g. %s game.z64\n",
               program != nullptr ? program : "velkor");
}

}  // namespace

std::optional<fs::path> pick_cartridge(const char* program) {
  if (!display_available() || !zenity_on_path()) {
    print_pass_the_path(program);
    return std::nullopt;
  }
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    print_pass_the_path(program);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The dialog's own filter texts; "*" is this platform's pattern for every file.
  std::string a0 = "zenity", a1 = "--file-selection", a2 = "--title=Select Velkor (USA Rev 0)",
              a3 = "--file-filter=Nintendo 64 ROM (*.z64) | *.z64",
              a4 = "--file-filter=All files (*.*) | *";
  char* args[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, "zenity", &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    print_pass_the_path(program);
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  const std::string line = text.substr(0, text.find('\n'));
  if (line.empty()) return std::nullopt;
  return fs::path(line);
}

// ---- the program body ---------------------------------------------------------------------------

namespace {

// A lobby reply's credentials are wiped when it goes, once the relay request has its copies.
struct WipedReply {
  LobbyReply& reply;
  ~WipedReply() {
    for (std::string* secret : {&reply.host_secret, &reply.token, &reply.resume_token}) {
      explicit_bzero(secret->data(), secret->size());
      secret->clear();
    }
  }
};

LobbyReply join_with_resume_credential(const std::string& lobby) {
  const char* file = std::getenv("VELK_DEDICATED_RESUME_FILE");
  const fs::path path = file != nullptr ? fs::path(file) : fs::path();
  const std::string credential = read_resume_credential(path);
  LobbyReply reply = host_services().join_lobby(lobby, credential);
  const FinishedBeforeAQuit write;
  write_resume_credential(path, reply.resume_token);
  return reply;
}

void shut_down_sdl(bool sdl_was_initialised) {
  StartupState& state = startup_state();
  for (auto& controller : state.controller_slots) {
    if (controller != nullptr) SDL_GameControllerClose(controller);
    controller = nullptr;
  }
  if (state.audio_device != 0) SDL_CloseAudioDevice(state.audio_device);
  state.audio_device = 0;
  watch_window_close(nullptr);
  if (state.main_window != nullptr) SDL_DestroyWindow(state.main_window);
  state.main_window = nullptr;
  wait_for_controller_mappings();
  if (sdl_was_initialised) SDL_Quit();
}

// The data folder (beside the program when it is portable), created private to the user when new.
fs::path prepare_data_folder(const CommandLine& command) {
  if (command.invocation) detect_portable_folder(platform::executable_path(command.invocation->c_str()));
  const fs::path data = data_folder();
  std::error_code ec;
  const bool existed = fs::exists(data, ec);
  fs::create_directories(data, ec);
  if (ec) {
    // What stands where the folder goes is named, not only the system's word for it.
    std::error_code link_error;
    const fs::path target = fs::is_symlink(fs::symlink_status(data, link_error)) ? fs::read_symlink(data, link_error)
                                                                                 : fs::path();
    if (!target.empty() && !fs::exists(data, link_error)) {
      throw std::runtime_error("The data folder " + data.string() + " is a link to " + target.string() +
                               ", which does not exist; create that folder or set VELK_DATA_DIR to another");
    }
    if (fs::exists(data, link_error) && !fs::is_directory(data, link_error)) {
      throw std::runtime_error("The data folder " + data.string() + " is not a folder");
    }
    throw std::runtime_error("The data folder " + data.string() + " cannot be created (" + ec.message() + ")");
  }
  if (!existed) fs::permissions(data, fs::perms::owner_all, ec);
  return data;
}

// The advisory lock on the data folder that keeps one program per folder; held until the process
// ends, when the kernel lets it go.
platform::FolderLock& data_folder_lock() {
  static platform::FolderLock* lock = new platform::FolderLock;  // never released before the exit
  return *lock;
}

// Whether a failed lock means that the folder's file system has no such locks (network and FUSE
// folders), rather than that the folder cannot be used (it cannot even be opened: another user's).
bool file_system_without_locks(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// Takes the data folder's lock; false (after the one line) when another program holds it or the
// folder cannot be used at all. A program restarted into an online session waits a while for the
// one that started it to end. A folder whose file system has no locks is used without the lock,
// after a line that says so.
bool hold_data_folder(const fs::path& data, bool restarted) {
  // A start run again in this process (as tests do) on another folder lets the first one go.
  static fs::path* held = new fs::path;
  if (data_folder_lock().locked() && *held != data) data_folder_lock() = platform::FolderLock{};
  *held = data;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    switch (data_folder_lock().try_lock(data)) {
      case platform::FolderLock::Result::locked: return true;
      case platform::FolderLock::Result::failed:
        if (!file_system_without_locks(data_folder_lock().error())) {
          std::fprintf(stderr,
                       "The data folder %s cannot be used (%s); set VELK_DATA_DIR to a folder of your own.\n",
                       data.string().c_str(), std::strerror(data_folder_lock().error()));
          std::fflush(stderr);
          return false;
        }
        std::fprintf(stderr,
                     "The data folder %s cannot be locked (%s); Velkor starts without the lock, "
                     "so do not start a second copy on this folder.\n",
                     data.string().c_str(), std::strerror(data_folder_lock().error()));
        std::fflush(stderr);
        return true;
      case platform::FolderLock::Result::held_elsewhere: break;
    }
    if (!restarted || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::fprintf(stderr, "Velkor is already running on the data folder %s; only one copy can use it at a time.\n",
               data.string().c_str());
  std::fflush(stderr);
  return false;
}

// settings.ini into the live settings; a missing file is written with the loaded values (the
// reading itself replaces one it sets aside). No other thread runs before start_runtime.
Settings& load_live_settings(const fs::path& settings_path) {
  const FinishedBeforeAQuit writes;
  Settings& settings = live_settings();
  std::error_code ec;
  [[maybe_unused]] const bool present = fs::exists(settings_path, ec);
  if (ec) throw fs::filesystem_error("exists", settings_path, ec);
  SettingsFileReading reading = load_settings_keeping_damaged(settings_path);
  settings = std::move(reading.settings);
  if (reading.state == SettingsFileState::missing) save_settings(settings, settings_path);
  return settings;
}

// The save folder and the game's save file are what the runtime will open: anything but a folder
// and a regular file there ends the start with the reason, before anything is started.
void check_save_places(const fs::path& data) {
  const fs::path saves = data / "saves";
  std::error_code ec;
  const fs::file_status folder = fs::status(saves, ec);
  if (fs::exists(folder) && !fs::is_directory(folder)) {
    throw std::runtime_error("The save folder " + saves.string() +
                             " is not a folder; move it out of the way and start again");
  }
  const fs::path save = saves / (std::string(kGameId) + ".bin");
  const fs::file_status file = fs::status(save, ec);
  if (fs::exists(file) && !fs::is_regular_file(file)) {
    throw std::runtime_error("The save file " + save.string() +
                             " is not a regular file; move it out of the way and start again");
  }
}

// A lone texture pack is installed, then the program starts as without arguments.
void install_lone_texture_pack(CommandLine& command, const fs::path& data) {
  if (command.arguments.size() != 1 || !is_texture_pack_path(command.first())) return;
  const fs::path folder = data / "texture-packs";
  const RemovedAtAQuit copy(texture_pack_installing_path(command.first(), folder));
  const fs::path installed = host_services().install_texture_pack(command.first(), folder);
  std::printf("Installed texture pack: %s\n", installed.string().c_str());
  std::fflush(stdout);
  command.arguments.clear();
}

// A cartridge's path with the bytes its check read (none until it is checked).
struct CartridgeChoice {
  std::optional<fs::path> path;
  std::optional<std::vector<uint8_t>> verified;
  bool cancelled = false;  // the picker was opened and gave nothing
};

// The remembered cartridge, with its checked bytes, when it is still a file that passes the check;
// a failed check is reported and gives none.
CartridgeChoice usable_remembered_cartridge(const Settings& settings) {
  if (settings.last_rom_path.empty()) return {};
  const fs::path remembered = settings.last_rom_path;
  std::error_code ec;
  const fs::file_status st = fs::status(remembered, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    throw fs::filesystem_error("status", remembered, ec);
  }
  if (ec || !fs::is_regular_file(st)) return {};
  try {
    CartridgeChoice choice;
    choice.verified = verify_rom(remembered);
    choice.path = remembered;
    return choice;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Remembered ROM is no longer usable: %s\n", e.what());
    return {};
  }
}

// The cartridge chosen before the command line's mode is read: without arguments the remembered
// one, else (and for --choose-rom) the picker's.
CartridgeChoice choose_cartridge(const CommandLine& command, const Settings& settings) {
  CartridgeChoice choice;
  bool open_picker = command.is("--choose-rom", 0);
  if (command.arguments.empty()) {
    choice = usable_remembered_cartridge(settings);
    open_picker = !choice.path;
  }
  if (open_picker) {
    choice.path = pick_cartridge(command.program.c_str());
    choice.cancelled = !choice.path;
  }
  return choice;
}

// 2, after the usage or the duration message, when the command line has none of the usage's
// forms or a SECONDS out of its range.
std::optional<int> command_line_error(const CommandLine& command, const Modes& modes) {
  const bool simple_form =
      command.arguments.empty() || command.is("--choose-rom", 0) || modes.boot;
  const bool wants_seconds = modes.timed || modes.headless_online;
  if (!simple_form && !wants_seconds && !modes.play) {
    std::fprintf(stderr, "Usage: %s%s", command.program.c_str(), kUsageTail);
    return 2;
  }
  if (wants_seconds && !parse_headless_seconds(command.seconds())) {
    std::fputs("headless duration must be an integer from 1 through 3600\n", stderr);
    return 2;
  }
  return std::nullopt;
}

// Records the modes' headless values in the start-up state and checks the command line's form.
// The exit code when the program ends here: 2 for a wrong form or duration, 0 when no mode runs.
std::optional<int> check_mode_arguments(const CommandLine& command, const Modes& modes) {
  StartupState& state = startup_state();
  state.headless_online = modes.headless_online;
  state.headless_online_host = modes.online_headless_host;
  if (const std::optional<int> error = command_line_error(command, modes)) return error;
  if (modes.timed || modes.headless_online) state.headless_seconds = *parse_headless_seconds(command.seconds());
  if (!(modes.boot || modes.timed || modes.play || modes.headless_online)) return 0;
  return std::nullopt;
}

// The cartridge checked (unless its check read it already) and hashed; in play mode its absolute
// path is remembered.
quorl::CartridgeImage verify_cartridge(const fs::path& rom,
                                       std::optional<std::vector<uint8_t>> verified,
                                       const Modes& modes, Settings& settings,
                                       const fs::path& settings_path) {
  quorl::CartridgeImage image =
      quorl::make_cartridge_image(verified ? std::move(*verified) : verify_rom(rom));
  if (modes.play) {
    std::error_code ec;
    fs::path absolute = fs::absolute(rom, ec);
    remember_rom_path(settings, ec ? rom : absolute);
    // A settings file the start could not keep a copy of is not written over (its line said so).
    // Remembering the cartridge is not what the game needs: a file that cannot be written (a full
    // disk) is said in a line, and the game plays.
    const FinishedBeforeAQuit write;
    if (!settings_file_held(settings_path)) {
      try {
        save_settings(settings, settings_path);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "The cartridge is not remembered for the next start: %s\n", e.what());
      }
    }
  }
  return image;
}

// The game and its code registered with the runtime; false (after the message) when refused.
bool register_velkor(Runtime& rt, uint64_t rom_hash, uint64_t entry_vram) {
  if (!rt.register_game(make_game_entry(rom_hash, entry_vram))) {
    std::fputs("Failed to register Velkor with the runtime\n", stderr);
    return false;
  }
  register_translated_sections();
  return true;
}

// Dedicated modes: the authority starts, or the client joins it with its resume credential.
void start_dedicated_play(const Modes& modes, const CommandLine& command) {
  HostServices& services = host_services();
  if (modes.dedicated_server || modes.dedicated_public) {
    std::string error;
    const bool started = modes.dedicated_public
                             ? services.start_public_dedicated_authority("Velkor Dedicated", error)
                             : services.start_private_dedicated_authority(error);
    if (!started) throw std::runtime_error("Could not start dedicated authority: " + error);
  }
  if (modes.dedicated_join || modes.dedicated_headless) {
    LobbyReply reply = join_with_resume_credential(command.lobby_id());
    const WipedReply wiped{reply};
    std::string error;
    if (!services.join_dedicated_authority(reply, error)) {
      throw std::runtime_error("Could not join dedicated authority: " + error);
    }
  }
}

// The verified cartridge handed to the runtime, which stores it as its image in the data folder;
// false (after the message) when the runtime refuses it. A data folder that cannot take the copy
// ends the start through the crash guard, naming the file and the reason.
bool store_cartridge(Runtime& rt, const fs::path& data, const fs::path& rom,
                     quorl::CartridgeImage image) {
  rt.set_app_folder_path(data);
  const int result = [&] {
    const FinishedBeforeAQuit write;
    return rt.select_rom(rom, std::move(image), kGameId);
  }();
  if (result == quorl::kRomNotStored) {
    throw std::runtime_error("The data folder " + data.string() +
                             " cannot hold the copy of the cartridge that the game starts from: " +
                             rt.rom_store_failure() + "; make the folder writable or choose another with VELK_DATA_DIR");
  }
  if (result != 0) {
    std::fputs("Corvain rejected the already verified ROM\n", stderr);
    return false;
  }
  return true;
}

// Synchronised online modes: the pre-boot relay bound for the resumed, hosted or joined lobby.
void prepare_online_boot(const Modes& modes, const CommandLine& command, const fs::path& data) {
  StartupState& state = startup_state();
  HostServices& services = host_services();
  if (modes.online_resume) {
    RestartCredentials request = take_restart_credentials();
    if (!services.bind_boot_relay(request)) {
      throw std::runtime_error("Could not bind the synchronized restart relay");
    }
    state.synchronized_boot_pending = true;
  } else if (modes.online_host) {
    LobbyReply reply = services.create_lobby("Cold Boot Test", 2, "eastus");
    const WipedReply wiped{reply};
    if (modes.online_headless_host) {
      state.hosted_lobby_id = reply.lobby_id;
      state.hosted_lobby_secret = reply.host_secret;
    }
    BootRelayRequest request{true,        reply.session,  reply.relay_host, reply.relay_port,
                             reply.token, reply.lobby_id, reply.host_secret};
    if (!services.bind_boot_relay(request)) {
      throw std::runtime_error("Could not bind the pre-boot host relay");
    }
    {
      const FinishedBeforeAQuit write;
      write_hosted_lobby_file(data, reply.lobby_id);
    }
    std::printf("ONLINE_LOBBY_ID=%s\n", velk::printable_service_text(reply.lobby_id).c_str());
    std::fflush(stdout);
    state.synchronized_boot_pending = true;
  } else if (modes.online_join) {
    const std::string& lobby = command.lobby_id();
    LobbyReply reply = services.join_lobby(lobby, "");
    const WipedReply wiped{reply};
    BootRelayRequest request{
        false, reply.session, reply.relay_host, reply.relay_port, reply.token, lobby, ""};
    if (!services.bind_boot_relay(request)) {
      throw std::runtime_error("Could not bind the pre-boot client relay");
    }
    state.synchronized_boot_pending = true;
  }
}

bool runs_windowed(const Modes& modes) { return modes.play || modes.headless_online; }

// Windowed modes: SDL, the game window (titled for the online modes) and the renderer's
// settings; the other modes get the placeholder window. None (after the message) when SDL or
// the window cannot be brought up.
std::optional<tessim::renderer::WindowHandle> open_game_window(const Modes& modes,
                                                               const Settings& settings,
                                                               const fs::path& data) {
  const tessim::renderer::WindowHandle placeholder{reinterpret_cast<void*>(uintptr_t{1}), 0};
  if (!runs_windowed(modes)) return placeholder;
  StartupState& state = startup_state();
  HostServices& services = host_services();
  const bool hidden = modes.headless_online && std::getenv("VELK_HEADLESS_VISIBLE") == nullptr;
  state.sdl_active = true;
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_GAMECONTROLLER) != 0) {
    std::fprintf(stderr, "SDL initialization failed: %s\n", SDL_GetError());
    return std::nullopt;
  }
  add_controller_mappings(data);
  services.build_scancode_map();
  uint32_t flags = SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE;
  if (hidden) flags |= SDL_WINDOW_HIDDEN;
  if (settings.window_mode == WindowMode::borderless) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (settings.window_mode == WindowMode::fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
  // The size of the settings, but never larger than the display's usable area.
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{};
  const WindowSize size = fit_window_size(settings.window_width, settings.window_height, usable.w, usable.h);
  state.main_window = SDL_CreateWindow("Velkor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       size.width, size.height, flags);
  if (state.main_window == nullptr) {
    std::fprintf(stderr, "Window creation failed: %s\n", SDL_GetError());
    shut_down_sdl(true);
    return std::nullopt;
  }
  watch_window_close(state.main_window);
  if (modes.online_host) {
    SDL_SetWindowTitle(state.main_window, "Velkor - HOST (waiting to cold boot)");
  } else if (modes.online_join) {
    SDL_SetWindowTitle(state.main_window, "Velkor - CLIENT (waiting to cold boot)");
  } else if (modes.dedicated_join) {
    const std::string title =
        "Velkor - ONLINE (Seat " + std::to_string(services.dedicated_client_seat() + 1) + ")";
    SDL_SetWindowTitle(state.main_window, title.c_str());
  }
  services.poll_input();
  const tessim::renderer::WindowHandle window = native_window_handle(state.main_window);
  services.prepare_context_settings(settings, data, hidden, window);
  return window;
}

}  // namespace

// Each step below either goes on or ends the program with its exit code; a step that cannot go
// on for a reason the user must see throws, and the crash guard reports it.
int run_application(int argc, char** argv) {
  CommandLine command = parse_command_line(argc, argv);
  // A command line the usage does not give (as "--help") is answered before anything is
  // written; a lone texture pack is installed first, whatever its name.
  const bool lone_pack = command.arguments.size() == 1 && is_texture_pack_path(command.first());
  if (!lone_pack) {
    if (const std::optional<int> error = command_line_error(command, compute_modes(command, false))) return *error;
  }

  const fs::path data = prepare_data_folder(command);
  set_fatal_report_log(data / "crash.log");
  if (!hold_data_folder(data, command.is("--online-resume", 1))) return 1;
  const fs::path settings_path = data / "settings.ini";
  Settings& settings = load_live_settings(settings_path);
  install_lone_texture_pack(command, data);

  CartridgeChoice choice = choose_cartridge(command, settings);
  if (choice.cancelled) return 0;
  const Modes modes = compute_modes(command, choice.path.has_value());
  const std::optional<int> exit_code = check_mode_arguments(command, modes);
  if (exit_code) return *exit_code;
  const fs::path rom = choice.path ? *choice.path : fs::path(command.cartridge());
  // The image is read and hashed once here and handed on to the runtime.
  quorl::CartridgeImage image =
      verify_cartridge(rom, std::move(choice.verified), modes, settings, settings_path);

  Runtime& rt = runtime();
  const uint64_t entry_vram = rt.get_entry_vram();
  if (!register_velkor(rt, image.hash, entry_vram)) return 1;
  start_dedicated_play(modes, command);
  std::printf("Registered all translated game code at entrypoint 0x%x\n",
              static_cast<uint32_t>(entry_vram));
  std::fflush(stdout);
  check_save_places(data);
  if (!store_cartridge(rt, data, rom, std::move(image))) return 1;
  prepare_online_boot(modes, command, data);

  const std::optional<tessim::renderer::WindowHandle> window =
      open_game_window(modes, settings, data);
  if (!window) return 1;
  install_native_hooks();
  if (runs_windowed(modes)) {
    g_quit_phase = kQuitAsksTheRuntime;
  } else {
    restore_default_quit_actions();
  }
  try {
    rt.start_runtime(make_runtime_config(modes, *window));
  } catch (...) {
    // A start that fails in there ends at once again: the runtime takes no quit any more.
    g_quit_phase = kQuitEndsAtOnce;
    throw;
  }
  g_quit_phase = kQuitEndsAtOnce;

  shut_down_sdl(runs_windowed(modes));
  // The game got going when it created its first console thread.
  if (runtime_error_reported() && boot_counters().threads.load() == 0) {
    std::fputs("Velkor ended without starting the game (see the error above)\n", stderr);
    std::string reports = reported_runtime_errors();
    if (!reports.empty() && reports.back() == '\n') reports.pop_back();
    write_crash_log("Velkor ended without starting the game:\n" + reports);
    return 1;
  }
  return 0;
}

}  // namespace app
