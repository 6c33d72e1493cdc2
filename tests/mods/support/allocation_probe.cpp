#include "tests/mods/support/allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

// The replaced operators pair malloc with free, which the compiler cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<bool> track{false};
std::atomic<size_t> largest{0};
}  // namespace

void* operator new(size_t size) {
  if (track.load(std::memory_order_relaxed)) {
    size_t seen = largest.load();
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace modtest {

LargestAllocation::LargestAllocation() {
  largest = 0;
  track = true;
}

LargestAllocation::~LargestAllocation() { track = false; }

size_t LargestAllocation::bytes() const { return largest.load(); }

}  // namespace modtest
