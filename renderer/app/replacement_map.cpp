/*
 * Owns loaded images by key and moves the evictable ones between a recency list and the in-use
 * state as slots count them. Images leave by trimming or by a full clear, and both hand them to
 * the caller's pending list instead of destroying them. The key table, the texture table, the list
 * and the byte counters describe the same images, so they have to change together.
 */
#include "renderer/app/replacement_map.h"

#include <xxhash.h>

#include <cstring>

namespace Vexel {

// Shifting fixes the byte order on any host: pack 1 with "a.png" hashes 01 00 00 00 and then the
// five path bytes. The same path in two packs thus gets two keys.
uint64_t replacementKey(uint32_t packIndex, const std::string &relativePath) {
    std::string input(4 + relativePath.size(), '\0');
    for (int i = 0; i < 4; i++) {
        input[i] = char(uint8_t(packIndex >> (8 * i)));
    }
    std::memcpy(input.data() + 4, relativePath.data(), relativePath.size());
    return XXH3_64bits(input.data(), input.size());
}

bool ReplacementMap::addLoaded(std::unique_ptr<CachedTexture> texture, uint32_t packIndex,
                               const std::string &relativePath, bool evictable, PendingDeletion &pendingDeletion) {
    const uint64_t key = replacementKey(packIndex, relativePath);
    // Slots may be bound to the image loaded first; replacing it would pull it from under them.
    if (loaded.count(key) != 0) {
        pendingDeletion.push_back(std::move(texture));
        return false;
    }
    Loaded &entry = loaded[key];
    entry.packIndex = packIndex;
    entry.relativePath = relativePath;
    entry.texture = std::move(texture);
    // The list's end means "not listed" and stays valid as nodes come and go. The parameter hides
    // the member, hence this->.
    entry.node = this->evictable.end();
    if (evictable) {
        CachedTexture *image = entry.texture.get();
        entry.node = this->evictable.insert(this->evictable.begin(), image);
        byTexture[image] = key;
        cachedBytes += image->memorySize;
    }
    return true;
}

// Finding an image does not count as a use; until use is called, a trim may still take it.
CachedTexture *ReplacementMap::findLoaded(uint32_t packIndex, const std::string &relativePath) const {
    auto it = loaded.find(replacementKey(packIndex, relativePath));
    return it == loaded.end() ? nullptr : it->second.texture.get();
}

ReplacementMap::Loaded *ReplacementMap::tracked(const CachedTexture *texture) {
    auto found = byTexture.find(texture);
    return found == byTexture.end() ? nullptr : &loaded.at(found->second);
}

void ReplacementMap::use(CachedTexture *texture) {
    Loaded *entry = tracked(texture);
    if (entry == nullptr) {
        return;
    }
    // Only the first use moves bytes: two uses of a 4096-byte image add 4096 once, and the second
    // release subtracts it.
    if (entry->useCount == 0) {
        if (entry->node != evictable.end()) {
            evictable.erase(entry->node);
            // The erased iterator no longer refers to anything, so it must not be kept.
            entry->node = evictable.end();
        }
        usedBytes += texture->memorySize;
    }
    entry->useCount++;
}

void ReplacementMap::release(CachedTexture *texture) {
    Loaded *entry = tracked(texture);
    // An extra release would otherwise wrap the unsigned count.
    if (entry == nullptr || entry->useCount == 0) {
        return;
    }
    if (--entry->useCount == 0) {
        entry->node = evictable.insert(evictable.begin(), texture);
        usedBytes -= texture->memorySize;
    }
}

void ReplacementMap::trimToLimit(PendingDeletion &pendingDeletion) {
    // With a limit of 100 and three unused images of 60, the total falls from 180 to 120 to 60. If
    // all images are in use, the list is empty and the total stays above the limit.
    while (limitBytes < cachedBytes && !evictable.empty()) {
        CachedTexture *texture = evictable.back();
        evictable.pop_back();
        const uint64_t key = byTexture.at(texture);
        byTexture.erase(texture);
        auto entry = loaded.find(key);
        if (entry->second.packIndex < streamedPaths.size()) {
            streamedPaths[entry->second.packIndex].erase(entry->second.relativePath);
        }
        cachedBytes -= texture->memorySize;
        // Moved out before the erase, which would otherwise destroy the image at once.
        pendingDeletion.push_back(std::move(entry->second.texture));
        loaded.erase(entry);
    }
}

void ReplacementMap::clear(PendingDeletion &pendingDeletion) {
    // Use counts are ignored here; a later release of such an image finds it untracked and does
    // nothing.
    for (auto &[key, entry] : loaded) {
        pendingDeletion.push_back(std::move(entry.texture));
    }
    for (auto &[path, lowMip] : lowMips) {
        pendingDeletion.push_back(std::move(lowMip.texture));
    }
    loaded.clear();
    byTexture.clear();
    evictable.clear();
    lowMips.clear();
    packEntries.clear();
    hashVersions.clear();
    pendingChecks.clear();
    packHashVersions.clear();
    usedBytes = 0;
    cachedBytes = 0;
    editable = false;
}

} // namespace Vexel
