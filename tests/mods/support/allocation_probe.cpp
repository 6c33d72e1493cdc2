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

namespace {
void* allocate(size_t size) noexcept {
  if (track.load(std::memory_order_relaxed)) {
    size_t seen = largest.load();
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
  }
  return std::malloc(size ? size : 1);
}
}  // namespace

// Every form of the single-object operators goes through malloc and free, so that whichever form
// allocates (the standard library's temporary buffers use the nothrow one), the delete that
// frees it matches.
void* operator new(size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace modtest {

LargestAllocation::LargestAllocation() {
  largest = 0;
  track = true;
}

LargestAllocation::~LargestAllocation() { track = false; }

size_t LargestAllocation::bytes() const { return largest.load(); }

}  // namespace modtest
