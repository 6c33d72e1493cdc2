/*
 * Reads steady_clock, which never runs backwards, so only the difference between two calls is
 * meaningful.
 */
#include "platform/clock.h"

#include <chrono>

namespace platform {

uint64_t monotonic_ns() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace platform
