/*
 * Maps texture hashes to slots that stay put while textures come and go. A slot's data is spread
 * over parallel arrays sharing one index, and a list of use nodes orders the occupied slots by
 * recency. add() fills a slot, use() answers a draw and moves the slot to the front, and evict()
 * walks from the back and returns slots to the free stack. Replacements are bound on top of an
 * occupied slot, and copyLists() hands the arrays on with version numbers that tell what changed.
 */
#include "renderer/app/texture_map.h"

#include <algorithm>

namespace Vexel {

void TextureMap::add(uint64_t hash, uint64_t frame, std::unique_ptr<CachedTexture> texture) {
    uint32_t slot;
    if (!freeSlots.empty()) {
        slot = freeSlots.back();
        freeSlots.pop_back();
    } else {
        // A new slot grows every per-slot array by one element, so a field added to the table
        // needs its own push here or its index runs past the end.
        slot = uint32_t(textures.size());
        textures.emplace_back();
        textureInfo.push_back({0.0f, 0.0f, 0.0f});
        replacements.push_back(nullptr);
        replacementInfo.push_back({0.0f, 0.0f, 0.0f});
        halfShift.push_back(false);
        replacementCounted.push_back(false);
        scales.push_back({1.0f, 1.0f});
        hashes.push_back(0);
        versions.push_back(0);
        creationFrames.push_back(0);
        lruPositions.push_back(lru.end());
    }
    hashIndex[hash] = slot;
    // The size is read before the next statement moves the texture away.
    textureInfo[slot] = {float(texture->width), float(texture->height), 1.0f};
    textures[slot] = std::move(texture);
    replacements[slot] = nullptr;
    halfShift[slot] = false;
    replacementCounted[slot] = false;
    scales[slot] = {1.0f, 1.0f};
    hashes[slot] = hash;
    // Raised rather than reset, so a reused slot never repeats the version its previous texture
    // had.
    versions[slot]++;
    creationFrames[slot] = frame;
    mapVersion++;
    lruPositions[slot] = lru.insert(lru.begin(), {slot, frame});
}

bool TextureMap::use(uint64_t hash, uint64_t frame, TextureUse &use) {
    use.scale[0] = use.scale[1] = 1.0f;
    use.replacementHasMipmaps = false;
    use.halfShift = false;
    auto found = hashIndex.find(hash);
    if (found == hashIndex.end()) {
        // Slot 0 is also a real slot, so only the return value tells a miss from a hit.
        use.slot = 0;
        return false;
    }
    const uint32_t slot = found->second;
    use.slot = slot;
    if (replacementsEnabled && replacements[slot] != nullptr) {
        use.hasReplacement = true;
        use.scale[0] = scales[slot][0];
        use.scale[1] = scales[slot][1];
        std::copy(replacementInfo[slot].begin(), replacementInfo[slot].end(), use.info);
        use.replacementHasMipmaps = replacements[slot]->mipLevels > 1;
        use.halfShift = halfShift[slot];
    } else {
        use.hasReplacement = false;
        std::copy(textureInfo[slot].begin(), textureInfo[slot].end(), use.info);
    }
    // The old node goes before the new one is inserted, which keeps one node per slot. Inserting
    // at the front keeps the list sorted by last use as long as frame numbers do not go backwards.
    if (lruPositions[slot] != lru.end()) {
        lru.erase(lruPositions[slot]);
    }
    lruPositions[slot] = lru.insert(lru.begin(), {slot, frame});
    return true;
}

bool TextureMap::evict(uint64_t frame, std::vector<uint64_t> &evictedHashes) {
    evictedHashes.clear();
    auto position = lru.end();
    while (position != lru.begin()) {
        auto node = std::prev(position);
        const uint32_t slot = node->slot;
        const uint64_t age = frame - node->lastUse;
        const uint64_t lifetime = node->lastUse - creationFrames[slot];
        // A texture created in frame 100 and last used in 120 has a lifetime of 20 and goes once
        // the frame reaches 140. A lifetime of 3 is raised to 8, and one of 500 is cut to 128.
        const uint64_t threshold = std::clamp<uint64_t>(lifetime, 8, 128);
        if (age >= threshold) {
            pendingDeletion.push_back(std::move(textures[slot]));
            scales[slot] = {1.0f, 1.0f};
            // The slot shows nothing now: texture sets that bound its texture must bind again.
            versions[slot]++;
            mapVersion++;
            // Copied before the slot's hash is cleared, since the index entry is erased by it.
            const uint64_t hash = hashes[slot];
            hashes[slot] = 0;
            creationFrames[slot] = 0;
            freeSlots.push_back(slot);
            lruPositions[slot] = lru.end();
            hashIndex.erase(hash);
            evictedHashes.push_back(hash);
            lru.erase(node);
            release(slot);
            continue; // `position` is now behind the node before the evicted one
        }
        if (age == 0) {
            break; // everything nearer the front was used in this frame
        }
        // A texture that stays does not end the walk, because thresholds differ: one of age 30 and
        // lifetime 100 is kept, while a more recent one of age 10 and lifetime 2 is evicted.
        position = node;
    }
    return !evictedHashes.empty();
}

void TextureMap::release(uint32_t slot) {
    // Only a counted binding gives a use back; an uncounted one never took any.
    if (replacementCounted[slot] && replacements[slot] != nullptr) {
        replacementMap.release(replacements[slot]);
    }
    replacements[slot] = nullptr;
    halfShift[slot] = false;
    replacementCounted[slot] = false;
}

void TextureMap::setReplacement(uint64_t hash, CachedTexture *replacement, bool shift, bool counted) {
    auto found = hashIndex.find(hash);
    if (found == hashIndex.end()) {
        return;
    }
    const uint32_t slot = found->second;
    if (replacements[slot] == replacement) {
        halfShift[slot] = shift;
        return;
    }
    // Gives back the old image's use before the fields it depends on are overwritten.
    release(slot);
    const CachedTexture &texture = *textures[slot];
    replacements[slot] = replacement;
    halfShift[slot] = shift;
    replacementCounted[slot] = counted;
    // The image's own texels stand for the texture's; a texture padded to whole blocks is
    // sampled at its size, so that the padding lies past the image's edge.
    const uint32_t imageWidth = replacement->imageWidth != 0 ? replacement->imageWidth : replacement->width;
    const uint32_t imageHeight = replacement->imageHeight != 0 ? replacement->imageHeight : replacement->height;
    // An image 130 texels wide, padded to 132, over a texture 32 wide gives 130 / 32 = 4.0625,
    // while the info below still reports the padded 132.
    scales[slot] = {float(imageWidth) / float(texture.width), float(imageHeight) / float(texture.height)};
    replacementInfo[slot] = {float(replacement->width), float(replacement->height), float(replacement->mipLevels)};
    versions[slot]++;
    mapVersion++;
    if (counted) {
        replacementMap.use(replacement);
    }
}

void TextureMap::unbindReplacements() {
    for (uint32_t slot = 0; slot < slotCount(); slot++) {
        if (replacements[slot] != nullptr) {
            // Cleared directly instead of through release(), so no use count changes here.
            replacements[slot] = nullptr;
            halfShift[slot] = false;
            replacementCounted[slot] = false;
            scales[slot] = {1.0f, 1.0f};
            versions[slot]++;
        }
    }
    mapVersion++;
}

CachedTexture *TextureMap::get(uint32_t slot) const { return slot < textures.size() ? textures[slot].get() : nullptr; }

void TextureMap::copyLists(TextureCacheLists &lists) const {
    const size_t count = textures.size();
    lists.textures.resize(count);
    lists.fallbacks.resize(count);
    lists.replacements.resize(count);
    for (size_t slot = 0; slot < count; slot++) {
        const CachedTexture *texture = textures[slot].get();
        // The lists receive plain pointers and own nothing; a free slot yields null, so list
        // positions still match slot indices.
        lists.textures[slot] = {texture != nullptr ? texture->texture.get() : nullptr, nullptr};
        lists.fallbacks[slot] = {texture != nullptr ? texture->tmem.get() : nullptr, nullptr};
        lists.replacements[slot] = {replacements[slot] != nullptr ? replacements[slot]->texture.get() : nullptr, nullptr};
    }
    lists.versions = versions;
    lists.count = uint32_t(count);
    lists.replacementsEnabled = replacementsEnabled;
    lists.changeCounter = mapVersion;
}

} // namespace Vexel
