#pragma once
// What the display-list side and the frame pipeline ask of the texture cache. The operations with
// bodies here answer as a cache that holds no texture, so that a cache which only serves lookups
// need not spell them out.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "renderer/shaders/display_records.h"

namespace Vexel {

class RenderTexture;
class RenderTextureView;

// What a lookup answers for one texture of a draw call.
struct TextureUse {
  uint32_t slot = 0;               // the texture's index in the cache's texture array
  float scale[2] = {1.0f, 1.0f};   // replacement size over texture size
  float info[3] = {0.0f, 0.0f, 0.0f};  // width, height, then 1 (texture) or the mip count (replacement)
  bool hasReplacement = false;
  bool replacementHasMipmaps = false;
  bool halfShift = false;  // the replacement is sampled half a texel off
};

// A texture as the raster texture set binds it: null when there is none, a null view for the
// whole texture.
struct TextureBindingSource {
  const RenderTexture* texture = nullptr;
  const RenderTextureView* view = nullptr;
};

// The cache's texture array, indexed by slot, as one copy taken under the cache's mutex; the
// textures stay alive while the copier holds the cache's lock count.
struct TextureCacheLists {
  std::vector<TextureBindingSource> textures;      // the decoded texture
  std::vector<TextureBindingSource> fallbacks;     // the raw texture-memory bytes
  std::vector<TextureBindingSource> replacements;  // the bound replacement
  std::vector<uint32_t> versions;  // raised on every change of what the slot shows
  uint32_t count = 0;              // slots
  bool replacementsEnabled = true;
  uint32_t changeCounter = 0;  // raised on every change of any slot
};

class TextureCache {
 public:
  virtual ~TextureCache() = default;
  // Whether a loaded texture pack replaces the texture of this content hash.
  virtual bool hasHash(uint64_t hash) const = 0;
  // Marks the texture of this hash used by the submission frame and gives its index; false when
  // no texture has the hash.
  virtual bool useTextureIndex(uint64_t hash, uint64_t submissionFrame, uint32_t& index) = 0;
  // The texture of an index (null when there is none).
  virtual RenderTexture* getTexture(uint32_t index) = 0;

  // The calls below do nothing unless a cache answers them.

  // useTextureIndex with everything a draw call samples; `use` keeps its info and hasReplacement
  // when no texture has the hash.
  virtual bool useTexture(uint64_t /*hash*/, uint64_t /*submissionFrame*/, TextureUse& /*use*/) { return false; }
  // While the lock count is above zero, evicted textures are kept; they are released when it
  // returns to zero.
  virtual void incrementLock() {}
  virtual void decrementLock() {}
  // Queues an upload of texture memory (at most 4,096 bytes; none when bytes is null).
  virtual void queueGPUUploadTMEM(uint64_t /*hash*/, uint64_t /*creationFrame*/, const uint8_t* /*bytes*/,
                                  uint32_t /*byteCount*/, uint32_t /*width*/, uint32_t /*height*/, int32_t /*tlut*/,
                                  const TileDescriptor& /*tile*/, bool /*decodeTMEM*/) {}
  // Returns when every upload queued before the call is in the cache.
  virtual void waitForGPUUploads() {}
  // Evicts the textures that have gone unused for long enough by this frame; `evictedHashes` is
  // emptied and then lists them. True when any was evicted.
  virtual bool evict(uint64_t /*frame*/, std::vector<uint64_t>& evictedHashes) {
    evictedHashes.clear();
    return false;
  }
  // Copies the texture array under the cache's mutex.
  virtual void copyLists(TextureCacheLists& lists) const { lists = TextureCacheLists(); }

  // ---- Texture packs and statistics, for the game editor ----
  struct PackState {
    std::vector<std::string> paths;  // the loaded packs, UTF-8, in load order
    bool editable = false;           // exactly one folder is loaded: its database can be edited
    uint32_t defaultShift = 0;       // 0 None, 1 Half
    uint32_t defaultOperation = 1;   // 0 Preload, 1 Stream, 2 Stall
  };
  struct MemoryTotals {
    uint64_t used = 0;
    uint64_t cached = 0;
    uint64_t limit = 0;
  };
  virtual PackState packState() const { return {}; }
  virtual void setPackDefaultShift(uint32_t /*shift*/) {}
  virtual void setPackDefaultOperation(uint32_t /*operation*/) {}
  // Replaces the loaded packs by these folders or archives; false when one cannot be loaded.
  virtual bool loadPacks(const std::vector<std::wstring>& /*paths*/) { return false; }
  virtual bool savePackDatabase() { return false; }
  virtual void removeUnusedPackEntries() {}
  virtual void unloadPacks() {}
  virtual MemoryTotals memoryTotals() const { return {}; }

  // ---- The debugger's texture replacement panel ----
  // A hash's replacement in the loaded packs: its file relative to the pack directory (UTF-8) and
  // its load operation (0 Preload, 1 Stream, 2 Stall, 3 Auto) and shift (0 None, 1 Half, 2 Auto),
  // as the database stores them and as they resolve.
  struct ReplacementEntry {
    std::string relativePath;
    uint32_t operation = 3;
    uint32_t shift = 2;
    uint32_t resolvedOperation = 1;
    uint32_t resolvedShift = 1;
  };
  // The replacement of the last loaded pack that has the hash; false when none has it.
  virtual bool findReplacement(uint64_t /*hash*/, ReplacementEntry& /*entry*/) const { return false; }
  // Replaces the hash's texture by the pack's file (a path leaving the pack counts as missing);
  // false when nothing changed.
  virtual bool addReplacement(uint64_t /*hash*/, const std::string& /*relativePath*/, uint32_t /*shift*/) {
    return false;
  }
  virtual void setReplacementShift(uint64_t /*hash*/, uint32_t /*shift*/) {}
  virtual void setReplacementOperation(uint64_t /*hash*/, uint32_t /*operation*/) {}
  // Whether exactly one folder is loaded (only then can replacements be edited), and that folder.
  virtual bool loadedAsSingleDirectory() const { return false; }
  virtual std::filesystem::path loadedDirectory() const { return {}; }
  // The hash version of the loaded pack's database (manual replacements need 5 or more).
  virtual uint32_t replacementHashVersion() const { return 0; }
  // The TMEM bytes the texture of a map index was made from; false when it has none.
  virtual bool textureTMEMBytes(uint32_t /*index*/, std::vector<uint8_t>& /*bytes*/) { return false; }
  // Microseconds per streamed replacement (0 before any).
  virtual uint64_t averageStreamLoadMicroseconds() const { return 0; }
};

}  // namespace Vexel
