#include "runtime/safe_file.h"

#include <cstdio>
#include <system_error>

#include "platform/safe_write.h"

namespace quorl {

namespace fs = std::filesystem;

namespace {

constexpr platform::SafeWriteOptions kWithBackup{.temporary_suffix = ".temp", .backup_suffix = ".bak"};
constexpr platform::SafeWriteOptions kWithoutBackup{.temporary_suffix = ".temp"};

}  // namespace

fs::path append_path_suffix(const fs::path& path, const std::string& suffix) {
  fs::path result = path;
  result += utf8_to_path(suffix);
  return result;
}

fs::path utf8_to_path(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

bool write_file_with_backup(const fs::path& path, std::span<const uint8_t> bytes) {
  return platform::write_file_safely(path, bytes, kWithBackup) == platform::SafeWrite::written;
}

bool replace_file(const fs::path& path, std::span<const uint8_t> bytes) {
  return platform::write_file_safely(path, bytes, kWithoutBackup) == platform::SafeWrite::written;
}

void set_temp_file_writer(TempFileWriter writer) { platform::set_safe_write_writer(writer); }

fs::path set_file_aside(const fs::path& path, std::string& error) { return platform::set_file_aside(path, error); }

bool set_unreadable_file_aside(const fs::path& file, const char* what, const char* made) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return true;
  std::string error;
  const fs::path aside = set_file_aside(file, error);
  if (aside.empty()) {
    std::fprintf(stderr, "%s %s could not be set aside before the game writes the %s (%s); the %s is not written\n",
                 what, file.string().c_str(), made, error.c_str(), made);
    return false;
  }
  std::fprintf(stderr, "%s %s is set aside as %s; the game writes a new %s file\n", what, file.string().c_str(),
               aside.filename().string().c_str(), made);
  return true;
}

}  // namespace quorl
