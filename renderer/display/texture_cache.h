#pragma once
// What the display-list side asks of the texture cache.
#include <cstdint>

namespace Vexel {

class TextureCache {
 public:
  virtual ~TextureCache() = default;
  // Whether a texture with this content hash is known (loaded or being loaded).
  virtual bool hasHash(uint64_t hash) const = 0;
};

}  // namespace Vexel
