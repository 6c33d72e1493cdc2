#pragma once
// A disk of its own for a folder: a small tmpfs mounted over it (the test runs as root, as CI
// does), which a test fills to the last byte as a player's disk fills, and frees again. Where no
// file system can be mounted (not root), `mounted()` is false and the test skips.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>

namespace testsupport {

class FullDisk {
 public:
  // Mounts a tmpfs of `bytes` over the existing folder `folder`, which is empty then.
  FullDisk(const std::filesystem::path& folder, std::size_t bytes) : folder_(folder) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~FullDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  bool mounted() const { return mounted_; }

  // Takes every byte that is left with one file ("filler"): in large pieces first, then down to
  // single bytes, until the file system says it is full.
  bool fill() {
    const int fd = ::open((folder_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    static char zeros[1 << 16] = {};
    for (std::size_t piece = sizeof zeros; piece > 0; piece /= 2) {
      while (::write(fd, zeros, piece) == static_cast<ssize_t>(piece)) {
      }
    }
    const bool full = ::write(fd, zeros, 1) < 0 && errno == ENOSPC;
    ::close(fd);
    return full;
  }
  void free_space() { std::filesystem::remove(folder_ / "filler"); }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
};

}  // namespace testsupport
