#pragma once
// What ends the program outside the crash guard's reach: an exception that escapes a thread
// (std::terminate) and a fatal signal (a memory access fault, a bus error, an illegal instruction,
// an arithmetic fault, an abort). Each writes an entry in crash.log and then "Velkor stopped:
// <reason>" on the error stream, with the diagnostic log's path when the entry went in (or why it
// did not); then the process ends as it would have without them (abort, or the signal's own
// action), so exit codes and debuggers see the same. Running out of memory or address space shows
// up as one of these, often inside a library (a Vulkan driver whose allocation failed): when one
// is set, the reason names the address-space limit for an exception that says so, and for a
// memory fault, a bus error or an abort while the address space in use is close to the limit.
// The reports allocate nothing and make only calls that are safe in a signal handler.
//
// Every entry of crash.log, the crash guard's too, is written by `append_crash_log_entry`.
#include <cstddef>
#include <filesystem>

namespace app {

// Installs the terminate handler and the handlers of the fatal signals whose action is still the
// default (a sanitizer's own handlers stay), once per process; every call reads the address-space
// limit the reasons name.
void install_fatal_reports();

// Appends "\n[<seconds since 1970>] Velkor runtime failure\n<message>\n" to the crash log at
// `path`, creating it (owner-only) when it is missing. Only a regular file is written, and it is
// opened without waiting. Allocates nothing, so that a signal handler may call it.
struct CrashLogWrite {
  bool written = false;           // the whole entry went in
  const char* failure = nullptr;  // why not: "it is not a regular file" or the system's reason
};
CrashLogWrite append_crash_log_entry(const char* path, const char* message, size_t size);

// Where the entries go: the data folder's crash.log, known once the data folder is.
void set_fatal_report_log(const std::filesystem::path& crash_log);

}  // namespace app
