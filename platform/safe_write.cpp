#include "platform/safe_write.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace platform {

namespace {

std::atomic<FolderSyncObserver> folder_sync_observer{nullptr};

bool write_whole(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::atomic<SafeWriteWriter> safe_write_writer{write_whole};

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
  std::filesystem::path result = path;
  result += suffix;
  return result;
}

// The file the last failed safe write on this thread is about: the path, its temporary file or
// its backup.
thread_local std::filesystem::path failed_file;

SafeWrite fail(SafeWrite result, const std::filesystem::path& file, int error) {
  failed_file = file;
  errno = error;
  return result;
}

// The old file kept as the backup, replacing an older backup; true when there is nothing to keep
// (no file, or no regular one: a FIFO or device holds no bytes). The file is read as outside files
// are (never waiting on a FIFO put at the path), and the backup is written as any safe write, so
// that what is at its name (a link, a FIFO) is replaced, never written through. errno and
// failed_file hold the cause of a failure.
bool keep_backup(const std::filesystem::path& path, const SafeWriteOptions& options) {
  std::string bytes;
  FileReadDetail detail;
  switch (read_regular_file(path, bytes, UINT64_MAX, &detail)) {
    case FileRead::read: break;
    case FileRead::missing:
    case FileRead::not_regular: return true;
    case FileRead::too_large:
    case FileRead::failed: fail(SafeWrite::not_installed, path, detail.error); return false;
  }
  const SafeWriteOptions backup{.sync_folder = false, .temporary_suffix = options.temporary_suffix};
  return write_file_safely(with_suffix(path, options.backup_suffix), bytes, backup) == SafeWrite::written;
}

SafeWrite rename_into_place(const std::filesystem::path& temporary,
                            const std::filesystem::path& path, const SafeWriteOptions& options) {
  if (options.backup_suffix != nullptr && !keep_backup(path, options)) {
    const int error = errno;
    const std::filesystem::path file = failed_file;
    ::unlink(temporary.c_str());
    return fail(SafeWrite::not_installed, file, error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;  // the reason callers report, not the clean-up's
    ::unlink(temporary.c_str());
    return fail(SafeWrite::not_installed, path, error);
  }
  if (options.sync_folder) sync_parent_folder(path);
  return SafeWrite::written;
}

}  // namespace

SafeWrite write_file_safely(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                            const SafeWriteOptions& options) {
  const std::filesystem::path temporary = with_suffix(path, options.temporary_suffix);
  const int stale_error = ::unlink(temporary.c_str()) == 0 ? 0 : errno;
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Something that could not be removed in the temporary file's place (a folder) says more
    // than "it exists".
    const int error = errno == EEXIST && stale_error != 0 && stale_error != ENOENT ? stale_error : errno;
    return fail(options.report_not_created ? SafeWrite::not_created : SafeWrite::not_written, temporary, error);
  }
  errno = 0;
  bool written = ::fchmod(fd, 0600) == 0 && safe_write_writer.load()(fd, bytes) && ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return fail(SafeWrite::not_written, temporary, error != 0 ? error : EIO);
  }
  return rename_into_place(temporary, path, options);
}

SafeWrite write_file_safely(const std::filesystem::path& path, std::string_view text,
                            const SafeWriteOptions& options) {
  return write_file_safely(
      path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
      options);
}

SafeWrite install_temporary_file(const std::filesystem::path& path, const SafeWriteOptions& options) {
  const std::filesystem::path temporary = with_suffix(path, options.temporary_suffix);
  // Only a regular file the stream wrote is installed, never what a link at its name points to.
  const int fd = ::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(SafeWrite::not_installed, temporary, errno);
  struct stat st {};
  errno = 0;
  const bool flushed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fsync(fd) == 0;
  const int error = errno != 0 ? errno : EINVAL;
  ::close(fd);
  if (!flushed) return fail(SafeWrite::not_installed, temporary, error);
  return rename_into_place(temporary, path, options);
}

std::string safe_write_failure_text(const std::filesystem::path& path, int error) {
  std::string text = path.string() + ": " + std::error_code(error, std::generic_category()).message();
  if (!failed_file.empty() && failed_file != path) text += ", at " + failed_file.filename().string();
  return text;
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

void set_safe_write_writer(SafeWriteWriter writer) {
  safe_write_writer.store(writer != nullptr ? writer : write_whole);
}

// ---- setting aside ----------------------------------------------------------------------------

namespace {

// Renames `from` to `to` unless something is at `to`: 0, or the error number.
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a second link that cannot replace, then the first removed.
  if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str()) == 0 ? 0 : errno;
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
  // Nor links (FAT, exFAT): a look at the name, then the rename.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

std::filesystem::path set_file_aside(const std::filesystem::path& path, std::string& error) {
  for (int n = 1; n <= kSetAsideNames; ++n) {
    const std::string suffix = n == 1 ? std::string(".bad") : ".bad" + std::to_string(n);
    const std::filesystem::path aside = with_suffix(path, suffix.c_str());
    const int result = rename_without_replacing(path, aside);
    if (result == 0) return aside;
    if (result != EEXIST) {
      error = std::error_code(result, std::generic_category()).message();
      return {};
    }
  }
  error = "the names up to " + path.filename().string() + ".bad" + std::to_string(kSetAsideNames) + " are all taken";
  return {};
}

namespace {

constexpr size_t kCopyPiece = 64 * 1024;

std::string error_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Reads up to `size` bytes at `offset`; false on a read error or an early end.
bool read_at(int fd, char* buffer, size_t size, off_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Whether the regular file at `other` holds the `size` bytes of the open file `fd`, compared a
// piece at a time.
bool same_bytes(int fd, uint64_t size, const std::filesystem::path& other) {
  const int other_fd = ::open(other.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (other_fd < 0) return false;
  struct stat st {};
  bool same = ::fstat(other_fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == size;
  std::string mine(kCopyPiece, '\0');
  std::string theirs(kCopyPiece, '\0');
  for (uint64_t at = 0; same && at < size; at += kCopyPiece) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(kCopyPiece, size - at));
    same = read_at(fd, mine.data(), piece, static_cast<off_t>(at)) &&
           read_at(other_fd, theirs.data(), piece, static_cast<off_t>(at)) &&
           std::memcmp(mine.data(), theirs.data(), piece) == 0;
  }
  ::close(other_fd);
  return same;
}

// The `size` bytes of the open file `fd` into a new owner-only file at `temporary`, flushed. 0, or
// the error number.
int copy_into(int fd, uint64_t size, const std::filesystem::path& temporary) {
  ::unlink(temporary.c_str());
  const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return errno;
  std::string piece(kCopyPiece, '\0');
  int error = 0;
  for (uint64_t at = 0; error == 0 && at < size; at += kCopyPiece) {
    const size_t length = static_cast<size_t>(std::min<uint64_t>(kCopyPiece, size - at));
    errno = 0;
    if (!read_at(fd, piece.data(), length, static_cast<off_t>(at))) {
      error = errno != 0 ? errno : EIO;
    } else if (!safe_write_writer.load()(out, {reinterpret_cast<const uint8_t*>(piece.data()), length})) {
      error = errno != 0 ? errno : EIO;
    }
  }
  if (error == 0 && ::fsync(out) != 0) error = errno;
  if (::close(out) != 0 && error == 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  return error;
}

std::filesystem::path aside_name(const std::filesystem::path& path, int n) {
  const std::string suffix = n == 1 ? std::string(".bad") : ".bad" + std::to_string(n);
  return with_suffix(path, suffix.c_str());
}

}  // namespace

FileAside keep_file_aside(const std::filesystem::path& path, std::string& error) {
  FileAside aside;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Nothing to copy: a folder, FIFO or device holds no bytes of the player's, and a file this
    // program cannot read is moved whole.
    if (fd >= 0) ::close(fd);
    aside.path = set_file_aside(path, error);
    aside.moved = !aside.path.empty();
    return aside;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // Every name is looked at: a copy of the same bytes may stand after a name the player freed.
  int free_name = 0;
  int name_error = 0;  // why a name could not be looked at (one too long for the file system)
  for (int n = 1; n <= kSetAsideNames; ++n) {
    const std::filesystem::path name = aside_name(path, n);
    struct stat other {};
    if (::lstat(name.c_str(), &other) != 0) {
      if (free_name == 0 && errno == ENOENT) free_name = n;
      if (errno != ENOENT && name_error == 0) name_error = errno;
      continue;
    }
    if (S_ISREG(other.st_mode) && static_cast<uint64_t>(other.st_size) == size && same_bytes(fd, size, name)) {
      ::close(fd);
      aside.path = name;
      aside.existing = true;
      return aside;
    }
  }
  if (free_name == 0) {
    ::close(fd);
    error = name_error != 0 ? error_text(name_error)
                            : "the names up to " + path.filename().string() + ".bad" + std::to_string(kSetAsideNames) +
                                  " are all taken";
    return aside;
  }
  const std::filesystem::path temporary = with_suffix(path, ".aside.tmp");
  const int copied = copy_into(fd, size, temporary);
  ::close(fd);
  if (copied != 0) {
    error = "its copy " + temporary.filename().string() + " could not be written: " + error_text(copied);
    return aside;
  }
  for (int n = free_name; n <= kSetAsideNames; ++n) {
    const std::filesystem::path name = aside_name(path, n);
    const int result = rename_without_replacing(temporary, name);
    if (result == EEXIST) continue;
    if (result != 0) {
      ::unlink(temporary.c_str());
      error = "its copy could not be named " + name.filename().string() + ": " + error_text(result);
      return aside;
    }
    sync_parent_folder(path);
    aside.path = name;
    return aside;
  }
  ::unlink(temporary.c_str());
  error = "the names up to " + path.filename().string() + ".bad" + std::to_string(kSetAsideNames) + " are all taken";
  return aside;
}

void undo_file_aside(const std::filesystem::path& path, const FileAside& aside) {
  if (aside.path.empty() || aside.existing) return;
  if (aside.moved) {
    if (rename_without_replacing(aside.path, path) == 0) sync_parent_folder(path);
    return;
  }
  if (::unlink(aside.path.c_str()) == 0) sync_parent_folder(path);
}

// ---- reading ----------------------------------------------------------------------------------

namespace {

// Opens a regular file for reading without waiting on a FIFO or device; -1 with the result
// otherwise. `detail` gets the file's size from the open descriptor, the type of what is not a
// regular file, or the system's error.
int open_regular(const std::filesystem::path& path, FileReadDetail& detail, FileRead& result) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    detail.error = errno;
    result = errno == ENOENT || errno == ENOTDIR ? FileRead::missing : FileRead::failed;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    detail.error = errno;
    ::close(fd);
    errno = detail.error;
    result = FileRead::failed;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    detail.mode = static_cast<uint32_t>(st.st_mode & S_IFMT);
    ::close(fd);
    result = FileRead::not_regular;
    return -1;
  }
  detail.size = static_cast<uint64_t>(st.st_size);
  return fd;
}

// Up to `count` bytes from the start of the open file (fewer when it is shorter) into `bytes`
// (a std::string or a byte vector); closes the file.
template <class Bytes>
FileRead read_start(int fd, Bytes& bytes, uint64_t count, FileReadDetail& detail) {
  bytes.resize(static_cast<size_t>(count));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      detail.error = errno;
      ::close(fd);
      bytes.clear();
      errno = detail.error;
      return FileRead::failed;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  ::close(fd);
  return FileRead::read;
}

template <class Bytes>
FileRead read_whole(const std::filesystem::path& path, Bytes& bytes, uint64_t limit,
                    FileReadDetail* detail) {
  bytes.clear();
  FileReadDetail own;
  FileReadDetail& found = detail != nullptr ? *detail : own;
  found = {};
  FileRead result = FileRead::read;
  const int fd = open_regular(path, found, result);
  if (fd < 0) return result;
  if (found.size > limit) {
    ::close(fd);
    return FileRead::too_large;
  }
  // The size from the descriptor bounds the read: a file that grows meanwhile is read to it.
  return read_start(fd, bytes, found.size, found);
}

}  // namespace

FileRead read_regular_file(const std::filesystem::path& path, std::string& bytes, uint64_t limit,
                           FileReadDetail* detail) {
  return read_whole(path, bytes, limit, detail);
}

FileRead read_regular_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes,
                           uint64_t limit, FileReadDetail* detail) {
  return read_whole(path, bytes, limit, detail);
}

FileRead read_regular_file_start(const std::filesystem::path& path, std::string& bytes,
                                 uint64_t count, uint64_t& file_size, FileReadDetail* detail) {
  bytes.clear();
  file_size = 0;
  FileReadDetail own;
  FileReadDetail& found = detail != nullptr ? *detail : own;
  found = {};
  FileRead result = FileRead::read;
  const int fd = open_regular(path, found, result);
  if (fd < 0) return result;
  file_size = found.size;
  return read_start(fd, bytes, std::min(count, file_size), found);
}

const char* file_kind_text(uint32_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "something other than a regular file";
}

std::string file_read_text(FileRead result, const std::filesystem::path& path,
                           const FileReadDetail& detail) {
  const std::string name = path.string();
  switch (result) {
    case FileRead::read: return name + " was read";
    case FileRead::missing: return name + " does not exist";
    case FileRead::not_regular:
      return name + " is not a regular file" +
             (detail.mode != 0 ? std::string(" (it is ") + file_kind_text(detail.mode) + ")" : "");
    case FileRead::too_large: return name + " is larger than such a file can be";
    case FileRead::failed: break;
  }
  return name + " could not be read" +
         (detail.error != 0 ? " (" + std::error_code(detail.error, std::generic_category()).message() + ")" : "");
}

// ---- writing as it goes -----------------------------------------------------------------------

int open_regular_output(const std::filesystem::path& path, int flags, std::string& reason) {
  // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a reader (without one it
  // fails with ENXIO, as a device that is not there does).
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags, 0666);
  if (fd < 0 && errno != ENXIO) {
    reason = std::error_code(errno, std::generic_category()).message();
    return -1;
  }
  struct stat st {};
  const bool seen = fd >= 0 ? ::fstat(fd, &st) == 0 : ::stat(path.c_str(), &st) == 0;
  if (fd >= 0 && seen && S_ISREG(st.st_mode)) return fd;
  if (fd >= 0) ::close(fd);
  reason = seen && !S_ISREG(st.st_mode) ? std::string("it is ") + file_kind_text(st.st_mode) + ", not a regular file"
                                        : "it is not a regular file";
  return -1;
}

bool write_regular_output(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& reason) {
  const int fd = open_regular_output(path, O_TRUNC, reason);
  if (fd < 0) return false;
  errno = 0;
  const bool written = write_whole(fd, bytes);
  if (!written) reason = std::error_code(errno != 0 ? errno : EIO, std::generic_category()).message();
  ::close(fd);
  return written;
}

// ---- folder lock ------------------------------------------------------------------------------

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    error_ = other.error_;
    other.fd_ = -1;
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {
std::atomic<FlockCall> flock_call{::flock};
}  // namespace

void set_flock_call(FlockCall call) { flock_call.store(call != nullptr ? call : ::flock); }

FolderLock::Result FolderLock::try_lock(const std::filesystem::path& folder) {
  if (fd_ >= 0) return Result::locked;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return Result::failed;
  }
  for (;;) {
    if (flock_call.load()(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    error_ = errno;
    ::close(fd);
    return error_ == EWOULDBLOCK ? Result::held_elsewhere : Result::failed;
  }
  fd_ = fd;
  return Result::locked;
}

}  // namespace platform
