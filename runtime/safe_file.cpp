#include "runtime/safe_file.h"

#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

std::ofstream open_temp_output(const fs::path& path, std::ios_base::openmode mode) {
  const fs::path temp = append_path_suffix(path, ".temp");
  // A stale temporary file, or a link or FIFO planted at its name, is removed rather than opened
  // through; a folder there stays and the open fails.
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(temp, ec);
  if (!ec && fs::exists(st) && !fs::is_directory(st)) fs::remove(temp, ec);
  return std::ofstream(temp, mode | std::ios_base::out | std::ios_base::trunc);
}

bool commit_temp_file(const fs::path& path) {
  return platform::install_temporary_file(path, kWithBackup) == platform::SafeWrite::written;
}

bool write_file_with_backup(const fs::path& path, std::span<const uint8_t> bytes) {
  return platform::write_file_safely(path, bytes, kWithBackup) == platform::SafeWrite::written;
}

bool replace_file(const fs::path& path, std::span<const uint8_t> bytes) {
  return platform::write_file_safely(path, bytes, kWithoutBackup) == platform::SafeWrite::written;
}

void set_temp_file_writer(TempFileWriter writer) { platform::set_safe_write_writer(writer); }

namespace {

// Renames `from` to `to` unless something is at `to`: 0, or the error number.
int rename_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a second link that cannot replace, then the first removed.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  return ::unlink(from.c_str()) == 0 ? 0 : errno;
}

}  // namespace

fs::path set_file_aside(const fs::path& path, std::string& error) {
  constexpr int kNames = 99;
  for (int n = 1; n <= kNames; ++n) {
    const fs::path aside = append_path_suffix(path, n == 1 ? ".bad" : ".bad" + std::to_string(n));
    const int result = rename_without_replacing(path, aside);
    if (result == 0) return aside;
    if (result != EEXIST) {
      error = std::strerror(result);
      return {};
    }
  }
  error = "the names up to " + append_path_suffix(path, ".bad" + std::to_string(kNames)).filename().string() +
          " are all taken";
  return {};
}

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

namespace {

// A stream of the file at `path` when it is a regular file (or a link to one); otherwise a closed
// stream, with one line when something else is there: a FIFO or device opened for reading could
// wait forever or never end. The type is that of the descriptor the stream reads, opened without
// waiting (a FIFO put at the path after a check of the path would hold a blocking open until a
// writer came).
std::ifstream open_regular_input(const fs::path& path, std::ios_base::openmode mode) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    std::fprintf(stderr, "%s is not a regular file; it is not read\n", path.string().c_str());
    return {};
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return {};
  }
  // The stream takes the descriptor over (the buffer owns it and closes it with the stream).
  std::ifstream in;
  __gnu_cxx::stdio_filebuf<char> buffer(fd, mode | std::ios_base::in);
  if (!buffer.is_open()) {
    ::close(fd);
    return {};
  }
  *in.rdbuf() = std::move(static_cast<std::filebuf&>(buffer));
  return in;
}

}  // namespace

std::ifstream open_input_with_backup(const fs::path& path, std::ios_base::openmode mode) {
  std::ifstream in = open_regular_input(path, mode);
  if (in.is_open()) return in;
  return open_backup_input(path, mode);
}

std::ifstream open_backup_input(const fs::path& path, std::ios_base::openmode mode) {
  return open_regular_input(append_path_suffix(path, ".bak"), mode);
}

}  // namespace quorl
