/*
 * Finds the program's own path through /proc and the user's folders through the environment, with
 * the password database as a second source. user_data_home builds on home_folder, which in turn
 * falls back to account_home. A lookup that finds nothing gives an empty optional or the caller's
 * fallback.
 */
#include "platform/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform {

namespace {

const char* environment_text(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

std::optional<std::filesystem::path> account_home() {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer was too small for the entry, so it doubles and the lookup repeats:
    // 4096 becomes 8192, and so on up to 1 MiB, where ERANGE ends in nullopt.
    if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
      return std::nullopt;
    }
    // pw_dir points into buffer, so the path copies it before the buffer goes.
    return std::filesystem::path(found->pw_dir);
  }
}

}  // namespace

std::filesystem::path executable_path(const std::filesystem::path& fallback) {
  std::error_code error;
  std::filesystem::path own = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || own.empty()) return fallback;
  return own;
}

std::optional<std::filesystem::path> home_folder() {
  if (const char* home = environment_text("HOME")) return std::filesystem::path(home);
  return account_home();
}

std::optional<std::filesystem::path> user_data_home() {
  if (const char* xdg = environment_text("XDG_DATA_HOME")) {
    std::filesystem::path folder(xdg);
    if (folder.is_absolute()) return folder;
  }
  std::optional<std::filesystem::path> home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

}  // namespace platform
