#pragma once
// Reserving and protecting address space.
#include <cstddef>
#include <cstdint>

namespace platform {

enum class Access { None, Read, ReadWrite };

// Reserves `size` bytes of address space with no access and no backing store.
// Returns null on failure, with errno telling why.
uint8_t* reserve_address_space(size_t size);

// Changes the access of [base, base + size); pages are committed lazily on first touch.
bool protect(uint8_t* base, size_t size, Access access);

// Gives back a reservation made by reserve_address_space.
bool release_address_space(uint8_t* base, size_t size);

// Maps `size` bytes of zeroed read-write memory that is committed lazily. Null on failure.
uint8_t* map_lazy(size_t size);

size_t page_size();

}  // namespace platform
