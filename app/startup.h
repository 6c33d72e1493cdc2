#pragma once
// The program's start-up on the main thread: the crash guard around it, the command line and its
// modes, the choice and check of the cartridge image, the game's registration, SDL and the
// window, and the runtime's start. Also the start-up state the callbacks read afterwards.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/host_services.h"
#include "app/runtime_api.h"

struct SDL_Window;
struct _SDL_GameController;

namespace app {

inline constexpr const char* kGameId = "velkor.n64.us.1.0";

// Written on the main thread before the runtime starts, read by the callbacks afterwards.
struct StartupState {
  bool headless_online = false;
  bool headless_online_host = false;
  uint64_t headless_seconds = 5;
  bool sdl_active = false;
  bool synchronized_boot_pending = false;
  std::string hosted_lobby_id;
  std::string hosted_lobby_secret;
  SDL_Window* main_window = nullptr;
  uint32_t audio_device = 0;
  std::array<_SDL_GameController*, 4> controller_slots{};
};
StartupState& startup_state();

// The command line, read once at the start; everything after reads this record.
struct CommandLine {
  std::string program = "velkor";  // the program's name in messages
  std::optional<std::string> invocation;  // argv[0] as given, when there is one
  std::vector<std::string> arguments;  // the arguments after the program's name

  // The first argument (the form's option, a lone cartridge or texture pack); empty when none.
  const std::string& first() const;
  // The last argument: the cartridge of every form that names one.
  const std::string& cartridge() const;
  // SECONDS of the timed and headless forms: the second argument.
  const std::string& seconds() const;
  // LOBBY_ID of the join forms: the argument before the cartridge.
  const std::string& lobby_id() const;
  // True when the line is OPTION followed by exactly `operands` more arguments.
  bool is(const char* option, size_t operands) const;
};
CommandLine parse_command_line(int argc, char** argv);

// The modes a command line selects (argc counts the program name).
struct Modes {
  bool online_headless_host = false;
  bool online_headless_join = false;
  bool dedicated_server = false;
  bool dedicated_public = false;
  bool dedicated_join = false;
  bool dedicated_headless = false;
  bool online_host = false;
  bool online_join = false;
  bool online_resume = false;
  bool boot = false;
  bool timed = false;
  bool play = false;
  bool headless_online = false;
};
// `cartridge_chosen`: a cartridge came from the settings or the picker.
Modes compute_modes(const CommandLine& command, bool cartridge_chosen);
Modes compute_modes(int argc, char** argv, bool cartridge_chosen);

// SECONDS of a headless run: decimal digits only, 1..3600.
std::optional<uint64_t> parse_headless_seconds(const std::string& text);

// The record handed to the runtime's start for these modes.
quorl::RuntimeConfig make_runtime_config(const Modes& modes, tessim::renderer::WindowHandle window);
::GameEntry make_game_entry(uint64_t rom_hash, uint64_t entry_address);

// The program body; gives the process exit code (0, 1 or 2).
int run_application(int argc, char** argv);

// `run_application` under the crash guard: an escaping exception is written to crash.log,
// reported on the error stream (and in a message box when there is a display, shown by a process
// of its own) and gives 1. Ctrl+C and SIGTERM end the program at any moment: until the runtime
// runs at once, with 128 + the signal's number (a write of the start under way is finished first,
// a texture pack's copy under way is removed); once it runs in a windowed mode through the
// runtime's quit, with 0; while an error box is up at once with the box, with 1.
int guarded_main(int argc, char** argv);
// True once for each quit signal that came while the runtime runs in a windowed mode; the
// per-iteration callback then asks the runtime to quit.
bool take_quit_signal();
// Called by the per-iteration callback for a close of the window: an error box that is up
// meanwhile (a start that fails while the runtime runs) is ended, and the program with it.
void note_window_close();

// Appends a "Velkor runtime failure" entry to crash.log in the data folder; none when there is
// no data folder. A crash.log that is not a regular file (or cannot be written) is not waited
// on: the entry then says why it was not written. Never throws.
struct CrashLogEntry {
  std::filesystem::path path;
  bool written = false;
  std::string failure;  // why it was not written
};
std::optional<CrashLogEntry> write_crash_log(const std::string& message);
// The end of the crash guard's text: "\n\nDiagnostic log:\n<path>", or why there is none.
std::string diagnostic_log_text(const std::optional<CrashLogEntry>& log);

// The error box of the crash guard: (title, text). Replaced by tests.
void set_error_box(void (*show)(const char* title, const std::string& text));

// Writes "online-lobby.txt" in the data folder: the hosted lobby's identifier and a line break,
// written whole beside it and renamed over the old one. A failure is one line on the error
// stream; the start goes on.
void write_hosted_lobby_file(const std::filesystem::path& data_folder, const std::string& lobby_id);

// The dedicated client's resume credential file.
std::string read_resume_credential(const std::filesystem::path& path);
void write_resume_credential(const std::filesystem::path& path, const std::string& credential);

// The synchronized restart's credentials, read from the seven "VELK_ONLINE_" variables, which
// are removed from the environment in every case. Throws std::runtime_error "Invalid or
// incomplete synchronized restart credentials".
// The same record as the relay request the credentials are handed on in.
using RestartCredentials = BootRelayRequest;
RestartCredentials take_restart_credentials();

// The cartridge picker. A chosen path, or none when the user cancelled or no picker is
// available (then it prints how to pass the path on the command line).
std::optional<std::filesystem::path> pick_cartridge(const char* program);

}  // namespace app
