// The 64-bit state digest: FNV-1a-64 over a gameplay state (or any byte range) with the standard
// 64-bit FNV prime and the offset basis that every peer shares. Lockstep play, the dedicated
// authority's journal, checkpoints and snapshots, the canonical frames and the dedicated client
// all compare this one digest, so there is exactly one implementation of it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velk {

// Shared by all peers; deliberately not the standard FNV offset basis ("VELKORPC" in ASCII).
inline constexpr std::uint64_t kStateDigestBasis = 0x56454C4B4F525043ull;
inline constexpr std::uint64_t kStateDigestPrime = 0x100000001B3ull;

std::uint64_t state_digest64(const std::uint8_t* bytes, std::size_t length);

}  // namespace velk
