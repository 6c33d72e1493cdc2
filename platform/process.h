#pragma once
// Ending the process.

namespace platform {

// Flushes the standard streams and ends the process at once with `status`, running no
// destructors of static objects (other threads may still be using them).
[[noreturn]] void quick_exit(int status);

}  // namespace platform
