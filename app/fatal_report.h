#pragma once
// What ends the program outside the crash guard's reach: an exception that escapes a thread
// (std::terminate) and a fatal signal (a memory access fault, a bus error, an illegal instruction,
// an arithmetic fault, an abort). Each writes "Velkor stopped: <reason>" on the error stream, with
// the diagnostic log's path once its entry is written, and an entry in crash.log; then the process
// ends as it would have without them (abort, or the signal's own action), so exit codes and
// debuggers see the same. Running out of memory or address space shows up as one of these, often
// inside a library (a Vulkan driver whose allocation failed): the reason then names the
// address-space limit when one is set. The reports allocate nothing and make only calls that are
// safe in a signal handler.
#include <filesystem>

namespace app {

// Installs the terminate handler and the handlers of the fatal signals whose action is still the
// default (a sanitizer's own handlers stay). Once per process; later calls do nothing.
void install_fatal_reports();

// Where the entries go: the data folder's crash.log, known once the data folder is.
void set_fatal_report_log(const std::filesystem::path& crash_log);

}  // namespace app
