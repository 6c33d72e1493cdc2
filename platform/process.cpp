/*
 * Asks the kernel for memory figures through getrlimit and /proc, caps malloc's arenas and ends
 * the process; the functions share no state of their own.
 */
#include "platform/process.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace platform {

void quick_exit(int status) {
  // _exit flushes no stdio or iostream buffers, so text still held there would be lost without
  // these calls.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

std::optional<uint64_t> address_space_limit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<uint64_t>(limit.rlim_cur);
}

uint64_t address_space_in_use() {
  // The first field of statm is the virtual size in pages.
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return 0;
  unsigned long long pages = 0;
  const bool read = std::fscanf(file, "%llu", &pages) == 1;
  std::fclose(file);
  const long page = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 on failure, which the cast would turn into a huge factor. 1000 pages of 4096
  // bytes give 4096000.
  return read && page > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) : 0;
}

std::optional<uint64_t> available_memory() {
  std::FILE* file = std::fopen("/proc/meminfo", "r");
  if (file == nullptr) return std::nullopt;
  std::optional<uint64_t> available;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    unsigned long long kib = 0;
    // The count is 1 only when the label matches and a number follows; 2048 kB becomes 2097152
    // bytes. Without such a line the result stays empty.
    if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
      available = static_cast<uint64_t>(kib) * 1024;
      break;
    }
  }
  std::fclose(file);
  return available;
}

// Arenas that already exist stay, so this belongs before the threads start.
void limit_heap_arenas(int count) { mallopt(M_ARENA_MAX, count); }

}  // namespace platform
