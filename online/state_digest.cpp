/*
 * Xors each byte in before multiplying, so the result depends on byte order; null input yields the
 * bare basis.
 */
#include "online/state_digest.h"

namespace velk {

std::uint64_t state_digest64(const std::uint8_t* bytes, std::size_t length) {
  std::uint64_t hash = kStateDigestBasis;
  if (bytes == nullptr) return hash;
  for (std::size_t i = 0; i < length; ++i) {
    hash ^= bytes[i];
    hash *= kStateDigestPrime;
  }
  return hash;
}

}  // namespace velk
