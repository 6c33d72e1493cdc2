#pragma once
// A writer for the file writes of a child that is to be killed in the middle of them: installed
// in place of the program's own writer, it kills the process at the write numbered
// `kill_at_write` (counting from 1, the writes of safe writes and of kept copies alike), so that a
// test meets every point between setting a file aside and writing its replacement.
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace testsupport {

// The write at which the child kills itself; 0: none.
inline int kill_at_write = 0;

inline bool write_or_be_killed(int fd, std::span<const std::uint8_t> bytes) {
  if (--kill_at_write == 0) ::raise(SIGKILL);
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace testsupport
