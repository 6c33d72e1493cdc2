#pragma once

// The texture cache's table: a 64-bit texture hash to the slot index that draw calls carry to the
// GPU, with the slot's texture, its bound replacement and what the shaders need to sample either.
// Slots are reused (the most recently freed first) and never removed, so indices stay small and
// valid. Every lookup stamps the slot with the submission frame; the end-of-frame eviction removes
// textures unused for as many frames as they had been in use (kept at least 8 and at most 128
// frames after their last use). Evicted textures wait in `pendingDeletion` until no frame holds
// the cache's lock. Every member is guarded by the cache's textureMapMutex.

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "renderer/app/cached_texture.h"
#include "renderer/app/replacement_map.h"
#include "renderer/display/texture_cache.h"

namespace Vexel {

class TextureMap {
public:
    struct UseNode {
        uint32_t slot = 0;
        uint64_t lastUse = 0; // submission frame
    };

    TextureMap() = default;
    TextureMap(const TextureMap &) = delete;
    TextureMap &operator=(const TextureMap &) = delete;

    // Puts the texture into a free slot (or a new one) under the hash, as the most recently used.
    // Callers add a hash only while it is absent.
    void add(uint64_t hash, uint64_t frame, std::unique_ptr<CachedTexture> texture);
    // Looks the hash up for a draw call of this frame and moves its slot to the front of the use
    // order. An absent hash answers false and slot 0 and touches nothing else: `use` keeps its
    // info and hasReplacement. With replacements disabled every slot answers as unreplaced.
    bool use(uint64_t hash, uint64_t frame, TextureUse &use);
    // Walks the use order from its least recently used end, evicting every texture whose age has
    // reached its threshold, and stops at the first one used in this frame.
    bool evict(uint64_t frame, std::vector<uint64_t> &evictedHashes);
    // Binds a replacement to the slot of the hash (nothing when absent). Binding the one bound
    // already only sets the half-shift bit. A counted binding holds a use of the image in the
    // replacement map.
    void setReplacement(uint64_t hash, CachedTexture *replacement, bool halfShift, bool counted);
    // Takes every bound replacement off its slot (raising the slot's version) and raises the map's
    // version. The replacement map's use counts are left to its caller, which clears them.
    void unbindReplacements();
    // The slot's texture, or null.
    CachedTexture *get(uint32_t slot) const;
    // The slot arrays for the frame's texture descriptors.
    void copyLists(TextureCacheLists &lists) const;
    uint32_t slotCount() const { return uint32_t(textures.size()); }

    // Per slot, one element for every slot ever created:
    std::unordered_map<uint64_t, uint32_t> hashIndex;
    std::vector<std::unique_ptr<CachedTexture>> textures; // null for a free slot
    std::vector<std::array<float, 3>> textureInfo;        // width, height, 1
    std::vector<CachedTexture *> replacements;            // owned by the replacement map
    std::vector<std::array<float, 3>> replacementInfo;    // width, height, mip levels
    std::vector<bool> halfShift;
    std::vector<bool> replacementCounted; // the slot holds a use of its replacement
    std::vector<std::array<float, 2>> scales; // replacement size / texture size; (1, 1) without one
    std::vector<uint64_t> hashes;             // 0 for a free slot
    std::vector<uint32_t> freeSlots;          // a stack: the most recently freed is reused first
    std::vector<uint32_t> versions;           // raised on every add, replacement binding and eviction
    std::vector<uint64_t> creationFrames;     // 0 for a free slot
    uint32_t mapVersion = 0;                  // raised with any slot's version
    std::list<UseNode> lru;                   // the front is the most recently used
    std::vector<std::list<UseNode>::iterator> lruPositions; // the list's end for a free slot
    PendingDeletion pendingDeletion;
    ReplacementMap replacementMap;
    bool replacementsEnabled = true;

private:
    void release(uint32_t slot);
};

} // namespace Vexel
