// Faults that the tests of velkor_test_host ask for through its environment, to make start-ups
// that this machine cannot make for real:
//   VELK_TEST_FLOCK_ERRNO=<n>  the data folder's lock fails with errno n, as on a network or FUSE
//                              folder whose file system has no such locks (ENOLCK, EOPNOTSUPP), or
//                              as for a folder that cannot be opened (EACCES: another user's).
// And the moments a test stops the start at, to send it a signal there: the start says so on the
// error stream, then waits (at most 60 s) until a quit signal came and the program's handler ran,
// and goes on.
//   VELK_TEST_PAUSE_INSTALL=1  after the first piece of a texture pack's copy: "install paused".
//   VELK_TEST_PAUSE_WRITE=<name>  halfway through the safe write of the file called <name> (its
//                              first half is in the temporary file): "write paused".
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "app/texture_packs.h"
#include "platform/safe_write.h"

namespace {

int flock_errno = 0;

int failing_flock(int, int) {
  errno = flock_errno;
  return -1;
}

// The quit signals' handlers while a pause waits: each notes the signal, then hands it on to the
// program's own handler (which may run on any thread).
struct sigaction program_actions[2];
constexpr int kQuitSignals[2] = {SIGINT, SIGTERM};
std::atomic<bool> signal_seen{false};

void noting_handler(int number) {
  signal_seen.store(true);
  const struct sigaction& program = program_actions[number == SIGINT ? 0 : 1];
  if (program.sa_handler != SIG_DFL && program.sa_handler != SIG_IGN) program.sa_handler(number);
}

// Says `line` and waits until a quit signal came and the program's handler returned, or 60 s.
void pause_for_a_signal(const char* line) {
  signal_seen.store(false);
  for (int i = 0; i < 2; ++i) {
    struct sigaction noting {};
    noting.sa_handler = noting_handler;
    sigemptyset(&noting.sa_mask);
    noting.sa_flags = SA_RESTART;
    sigaction(kQuitSignals[i], &noting, &program_actions[i]);
  }
  std::fprintf(stderr, "%s\n", line);
  std::fflush(stderr);
  for (int i = 0; i < 6000 && !signal_seen.load(); ++i) ::usleep(10'000);
  for (int i = 0; i < 2; ++i) sigaction(kQuitSignals[i], &program_actions[i], nullptr);
}

void pausing_install(uint64_t, uint64_t) {
  static bool paused = false;
  if (paused) return;
  paused = true;
  pause_for_a_signal("install paused");
}

std::string paused_write_name;

bool write_all(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return true;
}

bool pausing_writer(int fd, std::span<const uint8_t> bytes) {
  char link[4096];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t size = ::readlink(self.c_str(), link, sizeof link - 1);
  const std::string name = size > 0 ? std::string(link, static_cast<size_t>(size)) : std::string();
  const std::string wanted = "/" + paused_write_name + ".tmp";
  if (name.size() < wanted.size() || name.compare(name.size() - wanted.size(), wanted.size(), wanted) != 0) {
    return write_all(fd, bytes);
  }
  const size_t half = bytes.size() / 2;
  if (!write_all(fd, bytes.first(half))) return false;
  pause_for_a_signal("write paused");
  return write_all(fd, bytes.subspan(half));
}

const bool installed = [] {
  const char* text = std::getenv("VELK_TEST_FLOCK_ERRNO");
  if (text != nullptr && *text != '\0') {
    flock_errno = std::atoi(text);
    platform::set_flock_call(failing_flock);
  }
  if (std::getenv("VELK_TEST_PAUSE_INSTALL") != nullptr) app::set_install_copy_observer(pausing_install);
  if (const char* name = std::getenv("VELK_TEST_PAUSE_WRITE"); name != nullptr && *name != '\0') {
    paused_write_name = name;
    platform::set_safe_write_writer(pausing_writer);
  }
  return true;
}();

}  // namespace
