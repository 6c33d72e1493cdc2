// The random seed a match starts from unless the host offers another: the pre-boot handshake
// starts with it, and the dedicated authority's native match set-up writes it into randomState,
// so both kinds of match begin from the same generator state.
#pragma once

#include <cstdint>

namespace velk {

inline constexpr std::uint32_t kDefaultMatchSeed = 0x1D5E4A27u;

}  // namespace velk
