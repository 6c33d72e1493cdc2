#pragma once
// The safe write of a whole file: the bytes go to "<path>.tmp" (a stale one is removed first, a
// link planted at its name is not followed, and it is owner-only from its creation), are flushed
// to the disk, and the temporary file is renamed over `path`; then the folder that holds `path` is
// synced, so that the rename survives a power cut. A reader finds the old file or the new one,
// whole, never a part of one; a failed write removes the temporary file and leaves the old file.
//
// Every writer of a file the program reads back (settings, saves, Controller Pak images, the
// stored cartridge, mod lists and configuration, texture-pack databases) goes through here.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class SafeWrite {
  written,
  not_written,    // the temporary file could not be created, written or flushed
  not_installed,  // the rename over `path` failed (or keeping the old file as the backup failed)
  not_created,    // the temporary file could not be created (only with report_not_created)
};

struct SafeWriteOptions {
  bool sync_folder = true;  // off for a file whose rename need not survive a power cut
  // The name of the temporary file: the path with this appended.
  const char* temporary_suffix = ".tmp";
  // When set, an existing file at the path is first copied to the path with this appended
  // (replacing an older copy), so a reader has the previous version to fall back to.
  const char* backup_suffix = nullptr;
  // Tell a temporary file that cannot be created (not_created) from one that cannot be written
  // (not_written).
  bool report_not_created = false;
};

// Any result but `written` leaves the cause of the failure in errno (what a message names), and
// the file it is about (the path, its temporary file or its backup) for safe_write_failure_text.
// An existing file is kept as the backup only when it is a regular file, read without waiting (a
// FIFO or device there holds nothing to keep), and the backup is written as a safe write of its
// own, so that a link or FIFO at its name is replaced rather than written through.
SafeWrite write_file_safely(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                            const SafeWriteOptions& options = {});
SafeWrite write_file_safely(const std::filesystem::path& path, std::string_view text,
                            const SafeWriteOptions& options = {});

// The failed safe write of `path` on this thread (`error` is the errno it left) as a message gives
// it: "<path>: <reason>", followed by ", at <name>" when the failure was at its temporary file or
// its backup.
std::string safe_write_failure_text(const std::filesystem::path& path, int error);

// The second half of a safe write for a temporary file that a stream has written and closed
// (path + options.temporary_suffix): flushes it to the disk, keeps the backup when asked, renames
// it over `path` and syncs the folder. written or not_installed; `path` is the old file on failure.
SafeWrite install_temporary_file(const std::filesystem::path& path, const SafeWriteOptions& options);

// fsync of the folder that holds `path` ("." for a bare name).
void sync_parent_folder(const std::filesystem::path& path);

// Sees the folder of each `sync_parent_folder`; for tests. Null removes it.
using FolderSyncObserver = void (*)(const std::filesystem::path& folder);
void set_folder_sync_observer(FolderSyncObserver observer);

// How the bytes go into the open temporary file (descriptor `fd`): true when all were written.
// Tests install one that fails part-way, as a full disk does; null restores the plain write.
using SafeWriteWriter = bool (*)(int fd, std::span<const uint8_t> bytes);
void set_safe_write_writer(SafeWriteWriter writer);

// ---- setting aside what the program cannot use ----------------------------------------------

// How many names `set_file_aside` tries: more than a player's folder ever holds.
inline constexpr int kSetAsideNames = 999;

// Renames the file at `path` to the first free name of "<path>.bad", "<path>.bad2", "<path>.bad3",
// ... (up to kSetAsideNames of them), never replacing a file there: what the program could not
// read or use stays whole for the player to recover, under a name no later start replaces. The
// new path, or empty (with the reason in `error`) when it could not be renamed.
std::filesystem::path set_file_aside(const std::filesystem::path& path, std::string& error);

// Keeps the file at `path`, which the caller is about to replace, under the first free name of
// "<path>.bad", "<path>.bad2", ... (never replacing a file there): a regular file is copied (through
// "<path>.aside.tmp", flushed, then given the name), so that it stays at its own name, whole, until
// the caller's write replaces it, and a kill or a failed write at any point leaves the player's
// file in effect; any other kind of file (a folder, a FIFO) or a file that cannot be read is moved
// there instead. A regular file whose bytes a file of those names already holds is not kept again:
// that name is given, with `existing` set. Empty `path`, with the reason in `error`, when it
// could not be kept.
struct FileAside {
  std::filesystem::path path;
  bool existing = false;  // an earlier copy of the same bytes: nothing was made
  bool moved = false;     // the file itself was moved there: nothing is left at its name
};
FileAside keep_file_aside(const std::filesystem::path& path, std::string& error);

// Takes back a `keep_file_aside` of `path` whose replacement could not be written: a copy it made
// is removed and a file it moved is moved back (unless something has taken its name since), so
// that the player's file is at its name and nothing is left set aside.
void undo_file_aside(const std::filesystem::path& path, const FileAside& aside);

// ---- reading what outside hands us ---------------------------------------------------------
//
// The one reader of whole files the program is handed (settings, saves, Controller Pak images,
// cartridge images, mod lists and configuration, credentials): it opens the path without waiting,
// so a FIFO or device is never waited on, and reads only a regular file, its type checked on the
// open descriptor (a FIFO put at the path after a check of the path is refused too).

enum class FileRead {
  read,         // `bytes` holds the whole file
  missing,      // nothing at the path
  not_regular,  // a folder, FIFO, device or socket: refused without opening it for reading
  too_large,    // larger than the caller's limit: refused before reading
  failed,       // it could not be opened or read
};

// What a read found beside its result, for the caller's message.
struct FileReadDetail {
  uint64_t size = 0;   // the file's size from the open descriptor (read, too_large)
  uint32_t mode = 0;   // the type bits of what is there (not_regular)
  int error = 0;       // the system's error (failed; errno holds it too)
};

// Reads a whole regular file, at most `limit` bytes.
FileRead read_regular_file(const std::filesystem::path& path, std::string& bytes,
                           uint64_t limit = UINT64_MAX, FileReadDetail* detail = nullptr);
FileRead read_regular_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes,
                           uint64_t limit = UINT64_MAX, FileReadDetail* detail = nullptr);

// The first `count` bytes of a regular file (all of it when it is shorter), with its size; the
// same refusals as above but never too_large.
FileRead read_regular_file_start(const std::filesystem::path& path, std::string& bytes,
                                 uint64_t count, uint64_t& file_size,
                                 FileReadDetail* detail = nullptr);

// A short text for a refused read, naming the path: "<path> is not a regular file (it is a
// FIFO)", "<path> could not be read (Permission denied)", ...; the parentheses only when the
// detail says more.
std::string file_read_text(FileRead result, const std::filesystem::path& path,
                           const FileReadDetail& detail = {});

// What a file of these type bits is: "a folder", "a FIFO", "a socket", "a device" or "something
// other than a regular file".
const char* file_kind_text(uint32_t mode);

// ---- writing a file as it goes --------------------------------------------------------------

// Opens `path` for a file written as it goes (a trace, a dump) rather than whole: write-only,
// created when missing, with `flags` beside (O_TRUNC or O_APPEND), close-on-exec. It is opened
// without waiting and kept only when it is a regular file, its type checked on the open
// descriptor, so a FIFO or device at the path is never waited on or written. The descriptor, or
// -1 with the reason in `reason` ("it is a FIFO, not a regular file", or the system's).
int open_regular_output(const std::filesystem::path& path, int flags, std::string& reason);

// Writes `bytes` over what a regular file at `path` held (a dump the user asked for), opening it
// as `open_regular_output` does; false, with the reason in `reason`, when it could not be opened
// or written whole.
bool write_regular_output(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& reason);

// ---- one program per data folder -----------------------------------------------------------

// An advisory lock (flock) on a folder itself, held while this object lives and released by the
// kernel when the process ends however it ends. It puts nothing into the folder, and the
// descriptor is not inherited by children.
class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_), error_(other.error_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // failed: the folder cannot be locked at all (it cannot be opened, or its file system has no
  // such locks, as some network and FUSE folders); error() gives the cause.
  enum class Result { locked, held_elsewhere, failed };
  // Takes the lock on the existing folder `folder` without waiting.
  Result try_lock(const std::filesystem::path& folder);
  bool locked() const { return fd_ >= 0; }
  // The errno of the last failed try_lock.
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// How FolderLock calls flock(2); tests install one that fails as a network or FUSE folder does.
// Null restores flock.
using FlockCall = int (*)(int fd, int operation);
void set_flock_call(FlockCall call);

}  // namespace platform
