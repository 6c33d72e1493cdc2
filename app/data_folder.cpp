/*
 * Chooses the folder for the user's data from environment variables, a portable folder and the
 * platform's default. Detection stores its result under a mutex, and data_folder reads it on each
 * call, so detection must run before the first lookup for a portable folder to count.
 */
#include "app/data_folder.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/user_folders.h"

namespace app {

namespace {

constexpr const char* product_folder = "Velkor";

std::mutex portable_mutex;
std::optional<std::filesystem::path> portable;

const char* environment_text(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

void detect_portable_folder(const std::filesystem::path& program) {
  namespace fs = std::filesystem;
  std::lock_guard lock(portable_mutex);
  portable.reset();
  if (program.empty()) return;
  std::error_code error;
  fs::path full = fs::absolute(program, error);
  // If no absolute path can be made, the path is used as given; a bare file name then has no
  // parent and leaves no portable folder.
  if (error) full = program;
  const fs::path folder = full.parent_path();
  if (folder.empty()) return;
  // With the error_code overload, a failed check counts as no marker instead of throwing.
  if (fs::is_regular_file(folder / "portable.txt", error)) portable = folder / "userdata";
}

// Returns a copy, so the caller holds nothing guarded by the mutex.
std::optional<std::filesystem::path> portable_folder() {
  std::lock_guard lock(portable_mutex);
  return portable;
}

std::filesystem::path data_folder() {
  if (const char* folder = environment_text("VELK_DATA_DIR")) return std::filesystem::path(folder);
  if (std::optional<std::filesystem::path> folder = portable_folder()) return *folder;
  if (const char* local = environment_text("LOCALAPPDATA")) {
    return std::filesystem::path(local) / product_folder;
  }
  if (const char* roaming = environment_text("APPDATA")) {
    return std::filesystem::path(roaming) / product_folder;
  }
  if (std::optional<std::filesystem::path> base = platform::user_data_home()) {
    return *base / product_folder;
  }
  throw std::filesystem::filesystem_error(
      "no folder for the user's data: HOME is not set and the user has no home folder; "
      "set VELK_DATA_DIR to the folder to use",
      std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace app
