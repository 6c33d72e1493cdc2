#pragma once
// A monotonic clock.
#include <cstdint>

namespace platform {

// Nanoseconds of a steady clock since an arbitrary origin.
uint64_t monotonic_ns();

}  // namespace platform
