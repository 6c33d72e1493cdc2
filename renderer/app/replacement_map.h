#pragma once

// The loaded replacement images of the texture packs and the per-pack tables they come from.
// Streamed and stalled images that no slot uses are evictable and are trimmed, least recently
// released first, while the cached bytes exceed the pool limit; preloaded and low-mip images stay
// resident until the packs are unloaded. Every member is guarded by the texture cache's
// textureMapMutex.

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "renderer/app/cached_texture.h"
#include "renderer/app/file_system.h"
#include "renderer/app/replacement_database.h"
#include "renderer/app/replacement_paths.h"

namespace Vexel {

// One pack to load: a folder or a ".vxz" archive, and for an archive the folder inside it whose
// contents form the pack (empty: the whole archive).
struct TexturePackEntry {
    std::filesystem::path path;
    std::string prefix;
};

// XXH3-64 of the pack index's four little-endian bytes followed by the path's bytes.
uint64_t replacementKey(uint32_t packIndex, const std::string &relativePath);

class ReplacementMap {
public:
    struct Loaded {
        uint32_t packIndex = 0;
        std::string relativePath;
        std::unique_ptr<CachedTexture> texture;
        uint32_t useCount = 0;                      // slots that count this image
        std::list<CachedTexture *>::iterator node;  // in `evictable`, or its end
    };
    struct LowMip {
        std::unique_ptr<CachedTexture> texture;
        bool used = false; // transitioned for sampling
    };

    ReplacementMap() = default;
    ReplacementMap(const ReplacementMap &) = delete;
    ReplacementMap &operator=(const ReplacementMap &) = delete;

    // Enters a loaded image under (packIndex, relativePath). An evictable one is tracked by its
    // texture, starts unused at the front of `evictable` and counts in the cached bytes. When the
    // key is loaded already, the image bound so far stays and the new one goes to
    // `pendingDeletion`; the result tells whether the new one was entered.
    bool addLoaded(std::unique_ptr<CachedTexture> texture, uint32_t packIndex, const std::string &relativePath,
                   bool evictable, PendingDeletion &pendingDeletion);
    CachedTexture *findLoaded(uint32_t packIndex, const std::string &relativePath) const;
    // A slot starts counting an evictable image: off the evictable list and into the used bytes
    // at its first use. Images that are not tracked (preloaded ones) are left alone.
    void use(CachedTexture *texture);
    // The opposite: at its last use the image goes to the front of the evictable list.
    void release(CachedTexture *texture);
    // While the cached bytes exceed the limit, the least recently released evictable image goes to
    // `pendingDeletion` and its path may stream again.
    void trimToLimit(PendingDeletion &pendingDeletion);
    // Every loaded and low-mip image goes to `pendingDeletion`; the tables of the loaded images
    // are emptied and the counters reset.
    void clear(PendingDeletion &pendingDeletion);

    std::unordered_map<uint64_t, Loaded> loaded; // by replacementKey
    std::unordered_map<const CachedTexture *, uint64_t> byTexture; // evictable images -> key
    std::list<CachedTexture *> evictable;   // use count 0; the front is the most recently released
    std::vector<uint32_t> hashVersions;     // declared by the loaded packs, distinct, ascending
    std::unordered_map<std::string, LowMip> lowMips; // by relative path
    // Per pack, by pack index (a higher index takes precedence):
    std::vector<std::unique_ptr<FileSystem>> fileSystems;
    std::vector<ReplacementResolvedMap> resolvedMaps;
    std::vector<uint32_t> packHashVersions;
    std::vector<std::unordered_set<std::string>> streamedPaths; // queued or loaded, not since trimmed
    std::vector<std::unordered_multimap<std::string, ReplacementResolvedPath>> pendingChecks; // by path
    std::vector<TexturePackEntry> packEntries; // of the last pack load
    // The texture pool statistics, in bytes.
    uint64_t usedBytes = 0;   // pinned: preloaded, low-mip, and streamed ones while a slot counts them
    uint64_t cachedBytes = 0; // every loaded replacement
    uint64_t limitBytes = 0;
    ReplacementDatabase database; // of the loaded pack when it is one folder
    bool editable = false;        // the loaded packs are exactly one folder

private:
    // The entry of an evictable image, or null.
    Loaded *tracked(const CachedTexture *texture);
};

} // namespace Vexel
