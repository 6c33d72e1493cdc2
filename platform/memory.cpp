/*
 * Wraps mmap, mprotect and munmap: a range from reserve_address_space faults on any touch until
 * protect opens it, while map_lazy returns memory usable at once.
 */
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

uint8_t* reserve_address_space(size_t size) {
  void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

// mprotect needs base on a page boundary and affects whole pages, so a size that ends mid-page
// changes the rest of that page too.
bool protect(uint8_t* base, size_t size, Access access) {
  int prot = PROT_NONE;
  if (access == Access::Read) prot = PROT_READ;
  if (access == Access::ReadWrite) prot = PROT_READ | PROT_WRITE;
  return mprotect(base, size, prot) == 0;
}

bool release_address_space(uint8_t* base, size_t size) { return munmap(base, size) == 0; }

uint8_t* map_lazy(size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

size_t page_size() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace platform
