#pragma once
// What the display-list side and the frame pipeline ask of the texture cache. The operations with
// bodies here answer as a cache that holds no texture, so that a cache which only serves lookups
// need not spell them out.
#include <cstdint>
#include <vector>

namespace Vexel {

class RenderTexture;
class RenderTextureView;

// What the cache tells about a texture a draw call uses.
struct TextureUse {
  uint32_t index = 0;
  bool replacementUsed = false;
  float replacementScale[2] = {1.0f, 1.0f};
  bool hasMipmaps = false;
  bool lowMip = false;
};

// A texture as the raster texture set binds it; a null texture is one not loaded yet.
struct TextureBindingSource {
  const RenderTexture* texture = nullptr;
  const RenderTextureView* view = nullptr;
};

// The cache's lists, indexed by texture index, as one copy taken under the cache's mutex.
struct TextureCacheLists {
  std::vector<TextureBindingSource> textures;
  std::vector<TextureBindingSource> replacements;  // null where a texture has none
  std::vector<uint32_t> versions;  // bumped whenever the texture or its replacement changes
  std::vector<uint32_t> flags;
  uint32_t count = 0;
  bool replacementsEnabled = false;
  uint64_t changeCounter = 0;  // bumped whenever any entry changes
};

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

  // useTextureIndex with the texture's replacement facts.
  virtual bool useTexture(uint64_t /*hash*/, uint64_t /*submissionFrame*/, TextureUse& /*use*/) { return false; }
  // While the lock count is above zero evicted textures stay alive; they are freed when it
  // returns to zero.
  virtual void incrementLock() {}
  virtual void decrementLock() {}
  // Returns when every queued texture upload has reached the GPU.
  virtual void waitForGPUUploads() {}
  // Evicts the textures unused for the cache's lifetime before the frame, appending their hashes;
  // true when any was evicted.
  virtual bool evict(uint64_t /*submissionFrame*/, std::vector<uint64_t>& /*evicted*/) { return false; }
  // Copies the lists (under the cache's own mutex).
  virtual void copyLists(TextureCacheLists& lists) const { lists = TextureCacheLists(); }
};

}  // namespace Vexel
