// What the game editor's "Textures" and "Render" tabs read and change of the texture cache.
#include "renderer/app/texture_cache.h"

namespace Vexel {

TextureCache::PackState GPUTextureCache::packState() const {
    PackState state;
    // Held until the return, so the paths and defaults all describe the same loaded packs.
    std::lock_guard lock(textureMapMutex);
    const ReplacementMap &map = textureMap.replacementMap;
    for (const TexturePackEntry &pack : map.packEntries) {
        // The UTF-8 text has its own character type, so it is copied unit by unit into an ordinary
        // string.
        const std::u8string path = pack.path.u8string();
        state.paths.emplace_back(path.begin(), path.end());
    }
    state.editable = map.editable;
    state.defaultShift = uint32_t(map.database.configuration.defaultShift);
    state.defaultOperation = uint32_t(map.database.configuration.defaultOperation);
    return state;
}

void GPUTextureCache::setPackDefaultShift(uint32_t shift) {
    // Larger values are ignored. The bound is Half, whereas the setter for a single hash accepts
    // values up to Auto.
    if (shift <= uint32_t(ReplacementShift::Half)) setReplacementDefaultShift(ReplacementShift(shift));
}

void GPUTextureCache::setPackDefaultOperation(uint32_t operation) {
    // Bounded by Stall in the same way; the setter takes both cache locks itself, so the caller
    // must hold neither.
    if (operation <= uint32_t(ReplacementOperation::Stall)) setReplacementDefaultOperation(ReplacementOperation(operation));
}

bool GPUTextureCache::loadPacks(const std::vector<std::wstring> &paths) {
    std::vector<TexturePackEntry> packs;
    for (const std::wstring &path : paths) packs.push_back({std::filesystem::path(path), std::string()});
    return loadTexturePack(packs);
}

// False unless the pack is editable and is the only one loaded, or when writing fails.
bool GPUTextureCache::savePackDatabase() { return saveReplacementDatabase(*this); }

// Changes only the database in memory; savePackDatabase() carries the result to disk.
void GPUTextureCache::removeUnusedPackEntries() { removeUnusedEntriesFromDatabase(); }

void GPUTextureCache::unloadPacks() { unloadReplacements(); }

TextureCache::MemoryTotals GPUTextureCache::memoryTotals() const {
    const TexturePoolStatistics statistics = getMemoryStatistics();
    return {statistics.used, statistics.cached, statistics.limit};
}

uint64_t GPUTextureCache::averageStreamLoadMicroseconds() const { return getAverageStreamLoadTime(); }

} // namespace Vexel
