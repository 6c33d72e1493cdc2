/*
 * Starts a second copy of the running program with the session values in its environment, then
 * asks this copy to quit. The entry point checks its inputs in turn: the ROM path, the
 * executable's own path, an environment that can carry all values. Only then does it spawn, and it
 * marks the session as handed over only after the spawn succeeded. Each early return leaves its
 * reason in `online_status` and lets this process go on. The helpers build plain strings first and
 * turn them into the null-terminated pointer arrays that `posix_spawn` takes only just before the
 * call.
 */
#include "app/online_restart.h"

#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "app/host_context.h"
#include "app/runtime_api.h"

extern char** environ;

namespace app {

namespace {

constexpr const char* kNoRom = "Select and validate a local ROM before starting online play.";
constexpr const char* kNoProgram = "Could not locate the running executable for synchronized restart.";
constexpr const char* kNoEnvironment = "Could not prepare the synchronized restart environment.";
constexpr const char* kNotStarted = "Could not start the synchronized online process.";
constexpr const char* kRestarting = "Restarting into a synchronized online session...";

// In the order the new process is given them.
constexpr std::array<std::string_view, 8> kVariables = {
    "VELK_ONLINE_ROLE",       "VELK_ONLINE_SESSION", "VELK_ONLINE_RELAY_HOST",
    "VELK_ONLINE_RELAY_PORT", "VELK_ONLINE_TOKEN",   "VELK_ONLINE_LOBBY",
    "VELK_ONLINE_HOST_SECRET", "VELK_ONLINE_LOCAL_VIEW"};

std::filesystem::path& restart_program() {
  static std::filesystem::path program;
  return program;
}

std::optional<std::string> own_program() {
  if (!restart_program().empty()) return restart_program().string();
  char buffer[PATH_MAX];
  // `readlink` writes no terminating zero, so the string below is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // A result that fills the buffer may have been cut short.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(n));
}

// The size test keeps `text[name.size()]` in range, and the '=' makes the whole name match:
// "VELK_ONLINE_ROLE=host" is dropped from the copy, while "VELK_ONLINE_ROLES=x" stays because an
// 'S' follows the name.
bool is_restart_variable(const char* entry) {
  const std::string_view text(entry);
  for (std::string_view name : kVariables) {
    if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') return true;
  }
  return false;
}

// The current environment without any earlier restart variables, then the eight in table order.
// None when a value cannot travel in an environment entry.
std::optional<std::vector<std::string>> restart_environment(
    const std::array<std::string, 8>& values) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!is_restart_variable(*entry)) entries.emplace_back(*entry);
  }
  for (size_t i = 0; i < kVariables.size(); ++i) {
    // An environment entry ends at its first zero byte, so such a value would reach the new
    // process cut short.
    if (values[i].find('\0') != std::string::npos) return std::nullopt;
    entries.push_back(std::string(kVariables[i]) + "=" + values[i]);
  }
  return entries;
}

// The pointers borrow from `texts`, which must outlive the result and not be changed meanwhile.
// The extra slot holds the null that ends an argv or envp array.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Starts `program` with `arguments` and `environment`: the standard descriptors only, no signal
// blocked. False when it could not be started.
bool spawn(const std::string& program, std::vector<std::string>& arguments,
           std::vector<std::string>& environment) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  // A spawned process otherwise inherits the calling thread's signal mask. The empty set takes
  // effect only together with the POSIX_SPAWN_SETSIGMASK flag below.
  sigset_t none;
  sigemptyset(&none);
  bool ready = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
               posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
               posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK) == 0;
  if (ready) {
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    pid_t child = 0;
    // `posix_spawn` returns an error number instead of setting errno, so only 0 means started.
    // Whatever the outcome, both spawn objects are destroyed below.
    ready = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), envp.data()) == 0;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return ready;
}

}  // namespace

void set_restart_program(const std::filesystem::path& program) { restart_program() = program; }

bool restart_into_online_session(Context& context, bool host, uint64_t session_id,
                                 const velk::RelayEndpoint& relay, const std::string& token,
                                 const std::string& lobby_id, const std::string& host_secret) {
  const std::string rom = context_settings().last_rom_path;
  if (rom.empty()) {
    context.online_status = kNoRom;
    return false;
  }
  const std::optional<std::string> program = own_program();
  if (!program) {
    context.online_status = kNoProgram;
    return false;
  }
  const char* role = host ? "host" : "client";
  // The order must match `kVariables`, since values are paired with names by index. The role is
  // given twice, for the first name and the last.
  const std::array<std::string, 8> values = {
      role,  std::to_string(session_id), relay.address,         std::to_string(relay.udp_port),
      token, lobby_id,                   host_secret,           role};
  std::optional<std::vector<std::string>> environment = restart_environment(values);
  if (!environment) {
    context.online_status = kNoEnvironment;
    return false;
  }
  std::vector<std::string> arguments = {*program, "--online-resume", rom};
  if (!spawn(*program, arguments, *environment)) {
    context.online_status = kNotStarted;
    return false;
  }
  // Reached only once the new process exists, so a failed start never ends the running copy.
  context.session_handed_over = true;
  context.online_status = kRestarting;
  runtime().request_quit();
  return true;
}

}  // namespace app
