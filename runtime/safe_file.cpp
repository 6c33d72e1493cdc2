#include "runtime/safe_file.h"

#include <cerrno>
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

namespace {

// Whether the regular files at `a` and `b` hold the same bytes (false when either cannot be read,
// or is larger than any save or pak the program compares).
bool same_file_bytes(const fs::path& a, const fs::path& b) {
  constexpr uint64_t kLargest = 64ull << 20;
  std::error_code ec;
  const auto size = fs::file_size(a, ec);
  if (ec || fs::file_size(b, ec) != size || ec) return false;
  std::string first;
  std::string second;
  return platform::read_regular_file(a, first, kLargest) == platform::FileRead::read &&
         platform::read_regular_file(b, second, kLargest) == platform::FileRead::read && first == second;
}

struct KeptFile {
  fs::path file;
  platform::FileAside aside;
};

// Takes back what was kept of the files in `kept`: a copy is removed while the file at its name
// still holds its bytes (a failed write that replaced the file, as the backup step may, leaves the
// copy the only one), a moved file is moved back. What each is now, for the failure text.
std::string take_back(const std::vector<KeptFile>& kept) {
  std::string said;
  for (const KeptFile& each : kept) {
    const platform::FileAside& aside = each.aside;
    if (!aside.existing && (aside.moved || same_file_bytes(each.file, aside.path))) {
      platform::undo_file_aside(each.file, aside);
    }
    std::error_code ec;
    const bool still_aside = !aside.existing && fs::exists(fs::symlink_status(aside.path, ec));
    said += "; " + each.file.filename().string() +
            (still_aside ? " is kept as " + aside.path.filename().string() : " stays as it was, not set aside");
  }
  return said;
}

}  // namespace

bool write_replacing_refused_files(const fs::path& path, std::span<const uint8_t> bytes,
                                   const std::vector<fs::path>& refused, const char* what, const char* made,
                                   std::string& failure) {
  std::vector<KeptFile> kept;
  bool path_refused = false;
  for (const fs::path& file : refused) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) continue;  // gone already: nothing to keep
    std::string error;
    const platform::FileAside aside = platform::keep_file_aside(file, error);
    if (aside.path.empty()) {
      failure = path.string() + ": " + file.filename().string() + " could not be set aside first (" + error +
                "), so it is not written over" + take_back(kept);
      return false;
    }
    kept.push_back({file, aside});
    if (file == path) path_refused = true;
  }
  // A refused file at the path does not become the backup: the ".bak" stays the last good one.
  const bool written = path_refused ? replace_file(path, bytes) : write_file_with_backup(path, bytes);
  if (!written) {
    failure = platform::safe_write_failure_text(path, errno);
    failure += take_back(kept);
    return false;
  }
  for (const KeptFile& each : kept) {
    std::fprintf(stderr, "%s %s is set aside as %s%s; a new %s file has been written\n", what,
                 each.file.string().c_str(), each.aside.path.filename().string().c_str(),
                 each.aside.existing ? " (an earlier copy of the same bytes)" : "", made);
  }
  return true;
}

}  // namespace quorl
