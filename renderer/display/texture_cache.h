#pragma once
// What the display-list side and the framebuffer manager ask of the texture cache.
#include <cstdint>

namespace Vexel {

class RenderTexture;

class TextureCache {
 public:
  virtual ~TextureCache() = default;
  // Whether a texture with this content hash is known (loaded or being loaded).
  virtual bool hasHash(uint64_t hash) const = 0;
  // Marks the texture of this hash used by the submission frame and gives its index; false when
  // no texture has the hash.
  virtual bool useTextureIndex(uint64_t hash, uint64_t submissionFrame, uint32_t& index) = 0;
  // The texture of an index (null when there is none).
  virtual RenderTexture* getTexture(uint32_t index) = 0;
};

}  // namespace Vexel
