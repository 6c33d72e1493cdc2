#pragma once
// The safe write of a whole file: the bytes go to "<path>.tmp" (a stale one is removed first, a
// link planted at its name is not followed, and it is owner-only from its creation), are flushed
// to the disk, and the temporary file is renamed over `path`; then the folder that holds `path` is
// synced, so that the rename survives a power cut. A reader finds the old file or the new one,
// whole, never a part of one; a failed write removes the temporary file and leaves the old file.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace platform {

enum class SafeWrite {
  written,
  not_written,    // the temporary file could not be created, written or flushed
  not_installed,  // the rename over `path` failed
};

struct SafeWriteOptions {
  bool sync_folder = true;  // off for a file whose rename need not survive a power cut
};

SafeWrite write_file_safely(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                            const SafeWriteOptions& options = {});
SafeWrite write_file_safely(const std::filesystem::path& path, std::string_view text,
                            const SafeWriteOptions& options = {});

// fsync of the folder that holds `path` ("." for a bare name).
void sync_parent_folder(const std::filesystem::path& path);

// Sees the folder of each `sync_parent_folder`; for tests. Null removes it.
using FolderSyncObserver = void (*)(const std::filesystem::path& folder);
void set_folder_sync_observer(FolderSyncObserver observer);

}  // namespace platform
