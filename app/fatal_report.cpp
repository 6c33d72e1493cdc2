#include "app/fatal_report.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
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
// The address-space limit in MiB, 0 when there is none; read when the reports are installed, as
// reading it in a signal handler is not promised to be safe.
std::atomic<uint64_t> g_limit_mib{0};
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

// The reason as the line and the entry give it: with the address-space limit when there is one.
void add_reason(FixedText& text, const char* reason) {
  text.add(reason);
  if (const uint64_t limit = g_limit_mib.load()) {
    text.add(" (the address-space limit, ulimit -v, is ");
    text.add_number(limit);
    text.add(" MiB)");
  }
}

// True when the entry went into crash.log.
bool write_entry(const char* reason) {
  if (!g_log_set.load()) return false;
  const int fd = ::open(g_log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  FixedText entry;
  entry.add("\n[");
  entry.add_number(static_cast<uint64_t>(std::time(nullptr)));
  entry.add("] Velkor runtime failure\n");
  add_reason(entry, reason);
  entry.add("\n");
  write_all(fd, entry.c_str(), entry.size());
  ::close(fd);
  return true;
}

// Writes the line and the entry once: a second thread that fails meanwhile waits for the first
// to end the process; the abort that ends a terminate report reports nothing more.
void report(const char* reason) {
  const long self = this_thread_id();
  long none = 0;
  if (!g_reporter.compare_exchange_strong(none, self)) {
    if (none == self) return;
    for (;;) pause();
  }
  const bool logged = write_entry(reason);
  FixedText line;
  line.add("Velkor stopped: ");
  add_reason(line, reason);
  if (logged) {
    line.add("\n\nDiagnostic log:\n");
    line.add(g_log_path);
  }
  line.add("\n");
  write_all(STDERR_FILENO, line.c_str(), line.size());
}

[[noreturn]] void on_terminate() {
  FixedText reason;
  reason.add("std::terminate was called");
  if (const std::exception_ptr escaped = std::current_exception()) {
    reason = FixedText();
    try {
      std::rethrow_exception(escaped);
    } catch (const std::bad_alloc&) {
      reason.add("out of memory (std::bad_alloc)");
    } catch (const std::exception& e) {
      reason.add("an exception escaped a thread: ");
      reason.add(e.what());
    } catch (...) {
      reason.add("an exception of unknown type escaped a thread");
    }
  }
  report(reason.c_str());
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
  report(signal_reason(number));
  errno = saved;
  // The handler was reset to the default on entry: the raised signal is taken once this returns
  // (a fault happens again at its instruction, and ends the process the same way).
  raise(number);
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// The main thread's handler stack, for a fault that comes from a stack that is used up.
alignas(16) char g_signal_stack[64 * 1024];

}  // namespace

void install_fatal_reports() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  const std::optional<uint64_t> limit = platform::address_space_limit();
  g_limit_mib = limit ? std::max<uint64_t>(*limit >> 20, 1) : 0;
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
