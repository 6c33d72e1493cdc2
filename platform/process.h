#pragma once
// The process: its address space and the machine's memory, its heap's arenas and its end.
#include <cstdint>
#include <optional>

namespace platform {

// Flushes the standard streams and ends the process at once with `status`, running no
// destructors of static objects (other threads may still be using them).
[[noreturn]] void quick_exit(int status);

// The process's address-space limit (RLIMIT_AS, `ulimit -v`) in bytes; none when unlimited.
std::optional<uint64_t> address_space_limit();

// The address space the process has mapped now (its virtual size), in bytes; 0 when unknown.
uint64_t address_space_in_use();

// The memory the machine has available for new allocations without swapping (the kernel's
// estimate), in bytes; none when unknown.
std::optional<uint64_t> available_memory();

// Caps the heap's arenas at `count`. The C library gives a thread that finds the arenas busy one
// of its own, up to eight per core, and each reserves 64 MiB of address space: on eight cores
// with the program's fifty-odd threads that came to over 3 GiB, more than half of what a
// `ulimit -v` of 8 GB leaves beside console memory.
void limit_heap_arenas(int count);

}  // namespace platform
