#include "app/fatal_report.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>  // strerrordesc_np
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <new>
#include <optional>
#include <system_error>

#include "platform/process.h"

namespace app {

namespace {

// A text in a fixed buffer: the reports run where memory may have run out, or in a signal handler.
class FixedText {
 public:
  void add(const char* text) {
    while (text != nullptr && *text != '\0' && size_ < sizeof data_ - 1) data_[size_++] = *text++;
    data_[size_] = '\0';
  }
  void add_number(uint64_t value) {
    char digits[24];
    size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    char reversed[24];
    for (size_t i = 0; i < n; ++i) reversed[i] = digits[n - 1 - i];
    reversed[n] = '\0';
    add(reversed);
  }
  const char* c_str() const { return data_; }
  size_t size() const { return size_; }

 private:
  char data_[8192] = {};
  size_t size_ = 0;
};

char g_log_path[4096] = {};
std::atomic<bool> g_log_set{false};
// The address-space limit in bytes, 0 when there is none, and the page size statm counts in; read
// when the reports are installed, as reading them in a signal handler is not promised to be safe.
std::atomic<uint64_t> g_limit{0};
std::atomic<uint64_t> g_page_size{0};
// The kernel thread id of the thread that reports; 0 while none does.
std::atomic<long> g_reporter{0};

long this_thread_id() { return syscall(SYS_gettid); }

void write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// The reason as the line and the entry give it: a failure of memory or address space names the
// address-space limit when there is one.
void add_reason(FixedText& text, const char* reason, bool memory_failure) {
  text.add(reason);
  if (!memory_failure) return;
  if (const uint64_t limit = g_limit.load()) {
    text.add(" (the address-space limit, ulimit -v, is ");
    text.add_number(std::max<uint64_t>(limit >> 20, 1));
    text.add(" MiB)");
  }
}

// True when a limit is set and the address space in use now leaves less than the larger of
// 256 MiB and a twentieth of the limit: an allocation that failed there is what ended the process
// (a mapping of the size a driver or the console memory asks for no longer fits). The size comes
// from /proc/self/statm through open and read, which a signal handler may call; when it cannot be
// read the failure is not taken for one of address space.
bool address_space_nearly_used() {
  const uint64_t limit = g_limit.load();
  const uint64_t page = g_page_size.load();
  if (limit == 0 || page == 0) return false;
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[128];
  ssize_t size = -1;
  do {
    size = ::read(fd, text, sizeof text);
  } while (size < 0 && errno == EINTR);
  ::close(fd);
  // The first field is the virtual size in pages.
  uint64_t pages = 0;
  ssize_t i = 0;
  for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i) pages = pages * 10 + static_cast<uint64_t>(text[i] - '0');
  if (i == 0) return false;
  const uint64_t in_use = pages * page;
  const uint64_t headroom = in_use < limit ? limit - in_use : 0;
  return headroom < std::max<uint64_t>(uint64_t{256} << 20, limit / 20);
}

// Writes the line and the entry once: a second thread that fails meanwhile waits for the first
// to end the process; the abort that ends a terminate report reports nothing more.
void report(const char* reason, bool memory_failure) {
  const long self = this_thread_id();
  long none = 0;
  if (!g_reporter.compare_exchange_strong(none, self)) {
    if (none == self) return;
    for (;;) pause();
  }
  FixedText message;
  add_reason(message, reason, memory_failure);
  FixedText line;
  line.add("Velkor stopped: ");
  line.add(message.c_str());
  if (!g_log_set.load()) {
    line.add("\n\nNo diagnostic log: the data folder is not known");
  } else {
    const CrashLogWrite log = append_crash_log_entry(g_log_path, message.c_str(), message.size());
    if (log.written) {
      line.add("\n\nDiagnostic log:\n");
      line.add(g_log_path);
    } else {
      line.add("\n\nNo diagnostic log: ");
      line.add(g_log_path);
      line.add(" could not be written (");
      line.add(log.failure);
      line.add(")");
    }
  }
  line.add("\n");
  write_all(STDERR_FILENO, line.c_str(), line.size());
}

// Errors of the system's that mean memory or address space ran out (a thread whose stack could
// not be mapped gives EAGAIN).
bool memory_error(const std::error_code& code) {
  return code == std::errc::not_enough_memory || code == std::errc::resource_unavailable_try_again;
}

[[noreturn]] void on_terminate() {
  FixedText reason;
  bool memory_failure = false;
  reason.add("std::terminate was called");
  if (const std::exception_ptr escaped = std::current_exception()) {
    reason = FixedText();
    try {
      std::rethrow_exception(escaped);
    } catch (const std::bad_alloc&) {
      reason.add("out of memory (std::bad_alloc)");
      memory_failure = true;
    } catch (const std::system_error& e) {
      reason.add("an exception escaped a thread: ");
      reason.add(e.what());
      memory_failure = memory_error(e.code());
    } catch (const std::exception& e) {
      reason.add("an exception escaped a thread: ");
      reason.add(e.what());
    } catch (...) {
      reason.add("an exception of unknown type escaped a thread");
    }
  }
  report(reason.c_str(), memory_failure);
  std::abort();
}

const char* signal_reason(int number) {
  switch (number) {
    case SIGSEGV: return "a memory access fault (SIGSEGV)";
    case SIGBUS: return "a bus error (SIGBUS)";
    case SIGILL: return "an illegal instruction (SIGILL)";
    case SIGFPE: return "an arithmetic fault (SIGFPE)";
    case SIGABRT: return "an abort (SIGABRT)";
    default: return "a fatal signal";
  }
}

void on_fatal_signal(int number) {
  const int saved = errno;
  // A library whose allocation failed faults or aborts, and that only near the limit; an illegal
  // instruction or an arithmetic fault is no sign of that.
  const bool may_be_memory = number == SIGSEGV || number == SIGBUS || number == SIGABRT;
  report(signal_reason(number), may_be_memory && address_space_nearly_used());
  errno = saved;
  // The handler was reset to the default on entry: the raised signal is taken once this returns
  // (a fault happens again at its instruction, and ends the process the same way).
  raise(number);
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// The main thread's handler stack, for a fault that comes from a stack that is used up.
alignas(16) char g_signal_stack[64 * 1024];

}  // namespace

CrashLogWrite append_crash_log_entry(const char* path, const char* message, size_t size) {
  CrashLogWrite result;
  constexpr const char* kNotRegular = "it is not a regular file";
  // Only a regular file takes the entry, and it is opened without waiting: a FIFO in its place
  // would hold the end of the program until a reader came, a device might never take it.
  struct stat seen {};
  if (::stat(path, &seen) == 0 && !S_ISREG(seen.st_mode)) {
    result.failure = kNotRegular;
    return result;
  }
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    result.failure = strerrordesc_np(errno);
    return result;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result.failure = kNotRegular;
    ::close(fd);
    return result;
  }
  FixedText head;
  head.add("\n[");
  head.add_number(static_cast<uint64_t>(std::time(nullptr)));
  head.add("] Velkor runtime failure\n");
  static const char kEnd[] = "\n";
  iovec parts[3] = {{const_cast<char*>(head.c_str()), head.size()},
                    {const_cast<char*>(message), size},
                    {const_cast<char*>(kEnd), 1}};
  iovec* part = parts;
  int count = 3;
  while (count > 0) {
    const ssize_t n = ::writev(fd, part, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      result.failure = n < 0 ? strerrordesc_np(errno) : "nothing more could be written";
      break;
    }
    // On past what went in; a part written only in part is written on from where it stopped.
    size_t done = static_cast<size_t>(n);
    while (count > 0 && done >= part->iov_len) {
      done -= part->iov_len;
      ++part;
      --count;
    }
    if (count > 0) {
      part->iov_base = static_cast<char*>(part->iov_base) + done;
      part->iov_len -= done;
    }
  }
  ::close(fd);
  result.written = count == 0;
  return result;
}

void install_fatal_reports() {
  // The limit is read at every call (a start run again in one process may run under another).
  const std::optional<uint64_t> limit = platform::address_space_limit();
  g_limit = limit ? std::max<uint64_t>(*limit, 1) : 0;
  const long page = sysconf(_SC_PAGESIZE);
  g_page_size = page > 0 ? static_cast<uint64_t>(page) : 0;
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  std::set_terminate(on_terminate);

  stack_t stack{};
  stack.ss_sp = g_signal_stack;
  stack.ss_size = sizeof g_signal_stack;
  sigaltstack(&stack, nullptr);
  for (int number : kFatalSignals) {
    struct sigaction old {};
    if (sigaction(number, nullptr, &old) != 0) continue;
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigaction(number, &action, nullptr);
  }
}

void set_fatal_report_log(const std::filesystem::path& crash_log) {
  const std::string& text = crash_log.native();
  if (text.size() >= sizeof g_log_path) return;
  g_log_set = false;
  for (size_t i = 0; i <= text.size(); ++i) g_log_path[i] = text.c_str()[i];
  g_log_set = true;
}

}  // namespace app
