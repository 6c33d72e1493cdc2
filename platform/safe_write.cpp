#include "platform/safe_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace platform {

namespace {

std::atomic<FolderSyncObserver> folder_sync_observer{nullptr};

bool write_whole(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

SafeWrite write_file_safely(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                            const SafeWriteOptions& options) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  ::unlink(temporary.c_str());
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return SafeWrite::not_written;
  const bool written =
      ::fchmod(fd, 0600) == 0 && write_whole(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(temporary.c_str());
    return SafeWrite::not_written;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return SafeWrite::not_installed;
  }
  if (options.sync_folder) sync_parent_folder(path);
  return SafeWrite::written;
}

SafeWrite write_file_safely(const std::filesystem::path& path, std::string_view text,
                            const SafeWriteOptions& options) {
  return write_file_safely(
      path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
      options);
}

void sync_parent_folder(const std::filesystem::path& path) {
  const std::string text = path.string();
  const size_t slash = text.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : text.substr(0, slash));
  if (const FolderSyncObserver observer = folder_sync_observer.load()) observer(folder);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void set_folder_sync_observer(FolderSyncObserver observer) { folder_sync_observer.store(observer); }

}  // namespace platform
