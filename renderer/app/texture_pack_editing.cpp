// Editing the loaded texture pack from the renderer's tools, and saving its database back.
//
// Every operation takes passMutex before textureMapMutex: it changes pack 0's resolved map, which
// an upload pass reads without the texture map's lock.

#include <cerrno>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/safe_write.h"
#include "renderer/app/texture_cache.h"
#include "renderer/app/texture_images.h"

namespace fs = std::filesystem;

namespace Vexel {

bool GPUTextureCache::addReplacement(uint64_t hash, const std::string &relativePath, ReplacementShift shift) {
    // Every texture queued so far is in the map, and no stream worker is reading, before the edit.
    waitForStreamWorkers(false);
    waitForGPUUploads();

    std::lock_guard pass(passMutex);
    std::lock_guard lock(textureMapMutex);
    ReplacementMap &map = textureMap.replacementMap;
    if (!map.editable || map.fileSystems.empty() || map.resolvedMaps.empty()) {
        return false;
    }
    std::string path = relativePath;
    normalizePathSeparators(path);

    std::vector<uint8_t> bytes;
    std::unique_ptr<RenderBuffer> uploadBuffer;
    std::unique_ptr<CachedTexture> added;
    bool listOpen = false;
    try {
        // Read through the pack's file system: a path that leaves the folder is missing.
        if (!readPackImage(0, path, bytes)) {
            return false;
        }
        if (map.findLoaded(0, path) == nullptr) {
            copyCommandList->begin();
            listOpen = true;
            added = decodePackImage(copyWorker->device(), copyCommandList.get(), 0, path, bytes, uploadBuffer);
            listOpen = false;
            copyCommandList->end();
            if (added == nullptr) {
                return false;
            }
        }
    } catch (const std::exception &) {
        // Raised by the file system, or an image too large to allocate.
        if (listOpen) {
            copyCommandList->end();
        }
        return false;
    }
    if (added != nullptr) {
        const RenderCommandList *lists[] = {copyCommandList.get()};
        copyWorker->commandQueue()->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, copyFence.get());
        copyWorker->commandQueue()->waitForCommandFence(copyFence.get());
        added->uploadCharge.release();
    }
    uploadBuffer.reset();

    ReplacementTexture entry;
    entry.path = removeKnownExtension(path);
    entry.hashes.primary = ReplacementDatabase::hashToString(hash);
    entry.operation = ReplacementOperation::Auto;
    entry.shift = shift;
    map.database.addReplacement(entry);
    // Resolved by the file's own path, as a load of the pack resolves it.
    map.resolvedMaps[0][hash] = {0,
                                 hash,
                                 path,
                                 resolveOperation(map.database, path, ReplacementOperation::Auto),
                                 ReplacementOperation::Auto,
                                 resolveShift(map.database, path, shift),
                                 shift};

    // A new image enters the replacement map in the next pass, before that pass binds it to the
    // textures of the hash; like a streamed image it may be trimmed once no slot shows it.
    if (added != nullptr) {
        queueStreamResult({std::move(added), 0, path, false});
    }
    refreshReplacements(false, hash);
    return true;
}

namespace {

// Changes a copy of the hash's database entry and enters it, when the pack is editable and the
// database has an entry for the hash.
template <typename Change> void editEntry(GPUTextureCache &cache, uint64_t hash, Change change) {
    std::lock_guard pass(cache.passMutex);
    std::lock_guard lock(cache.textureMapMutex);
    const ReplacementMap &map = cache.textureMap.replacementMap;
    if (!map.editable || map.database.hashIndex.count(hash) == 0) {
        return;
    }
    ReplacementTexture entry = map.database.getReplacement(hash);
    change(entry);
    cache.updateReplacementTexture(hash, entry);
}

// Changes the database's defaults and pack 0's resolved map with them, then checks every texture
// again, when the pack is editable.
template <typename Change> void editDefaults(GPUTextureCache &cache, Change change) {
    std::lock_guard pass(cache.passMutex);
    std::lock_guard lock(cache.textureMapMutex);
    ReplacementMap &map = cache.textureMap.replacementMap;
    if (!map.editable || map.resolvedMaps.empty()) {
        return;
    }
    change(map.database, map.resolvedMaps[0]);
    cache.refreshReplacements(false, 0);
}

} // namespace

void GPUTextureCache::setReplacementOperation(uint64_t hash, ReplacementOperation operation) {
    editEntry(*this, hash, [&](ReplacementTexture &entry) { entry.operation = operation; });
}

void GPUTextureCache::setReplacementShift(uint64_t hash, ReplacementShift shift) {
    editEntry(*this, hash, [&](ReplacementTexture &entry) { entry.shift = shift; });
}

void GPUTextureCache::updateReplacementTexture(uint64_t hash, const ReplacementTexture &entry) {
    ReplacementMap &map = textureMap.replacementMap;
    map.database.addReplacement(entry);
    if (!map.resolvedMaps.empty()) {
        auto resolved = map.resolvedMaps[0].find(hash);
        if (resolved != map.resolvedMaps[0].end()) {
            ReplacementResolvedPath &path = resolved->second;
            path.operation = entry.operation;
            path.shift = entry.shift;
            path.resolvedOperation = resolveOperation(map.database, path.relativePath, entry.operation);
            path.resolvedShift = resolveShift(map.database, path.relativePath, entry.shift);
        }
    }
    refreshReplacements(false, hash);
}

void GPUTextureCache::setReplacementDefaultOperation(ReplacementOperation operation) {
    editDefaults(*this, [&](ReplacementDatabase &database, ReplacementResolvedMap &resolved) {
        database.configuration.defaultOperation = operation;
        resolveOperations(database, resolved);
    });
}

void GPUTextureCache::setReplacementDefaultShift(ReplacementShift shift) {
    editDefaults(*this, [&](ReplacementDatabase &database, ReplacementResolvedMap &resolved) {
        database.configuration.defaultShift = shift;
        resolveShifts(database, resolved);
    });
}

void GPUTextureCache::removeUnusedEntriesFromDatabase() {
    std::lock_guard pass(passMutex);
    std::lock_guard lock(textureMapMutex);
    ReplacementMap &map = textureMap.replacementMap;
    if (!map.editable || map.resolvedMaps.empty()) {
        return;
    }
    const ReplacementResolvedMap &resolved = map.resolvedMaps[0];
    std::vector<ReplacementTexture> kept;
    for (ReplacementTexture &texture : map.database.textures) {
        auto found = resolved.find(ReplacementDatabase::stringToHash(texture.hashes.primary));
        if (!texture.path.empty() || (found != resolved.end() && !found->second.relativePath.empty())) {
            kept.push_back(std::move(texture));
        }
    }
    map.database.textures = std::move(kept);
    map.database.buildHashIndex();
}

std::optional<ReplacementResolvedPath> GPUTextureCache::findReplacement(uint64_t hash) const {
    std::lock_guard lock(textureMapMutex);
    const std::vector<ReplacementResolvedMap> &maps = textureMap.replacementMap.resolvedMaps;
    for (auto map = maps.rbegin(); map != maps.rend(); ++map) {
        auto found = map->find(hash);
        if (found != map->end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

bool GPUTextureCache::loadedAsSingleDirectory() const {
    std::lock_guard lock(textureMapMutex);
    return textureMap.replacementMap.editable;
}

fs::path GPUTextureCache::loadedDirectory() const {
    std::lock_guard lock(textureMapMutex);
    const ReplacementMap &map = textureMap.replacementMap;
    return map.editable && !map.packEntries.empty() ? map.packEntries[0].path : fs::path();
}

ReplacementConfiguration GPUTextureCache::replacementConfiguration() const {
    std::lock_guard lock(textureMapMutex);
    return textureMap.replacementMap.database.configuration;
}

bool GPUTextureCache::findReplacement(uint64_t hash, ReplacementEntry &entry) const {
    const std::optional<ReplacementResolvedPath> found = findReplacement(hash);
    if (!found) return false;
    entry.relativePath = found->relativePath;
    entry.operation = uint32_t(found->operation);
    entry.shift = uint32_t(found->shift);
    entry.resolvedOperation = uint32_t(found->resolvedOperation);
    entry.resolvedShift = uint32_t(found->resolvedShift);
    return true;
}

// Values outside the enumerations are refused rather than stored.
bool GPUTextureCache::addReplacement(uint64_t hash, const std::string &relativePath, uint32_t shift) {
    if (shift > uint32_t(ReplacementShift::Auto)) return false;
    return addReplacement(hash, relativePath, ReplacementShift(shift));
}

void GPUTextureCache::setReplacementShift(uint64_t hash, uint32_t shift) {
    if (shift <= uint32_t(ReplacementShift::Auto)) setReplacementShift(hash, ReplacementShift(shift));
}

void GPUTextureCache::setReplacementOperation(uint64_t hash, uint32_t operation) {
    if (operation <= uint32_t(ReplacementOperation::Auto)) setReplacementOperation(hash, ReplacementOperation(operation));
}

uint32_t GPUTextureCache::replacementHashVersion() const { return replacementConfiguration().hashVersion; }

bool GPUTextureCache::textureTMEMBytes(uint32_t slot, std::vector<uint8_t> &bytes) {
    // The lock count keeps the record alive while its bytes are copied.
    incrementLock();
    const CachedTexture *texture = getCachedTexture(slot);
    const bool found = texture != nullptr && !texture->bytes.empty();
    if (found) bytes = texture->bytes;
    decrementLock();
    return found;
}

namespace {

fs::path withSuffix(const fs::path &path, const char *suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

// Whether the path names anything; a query that fails for another reason than a missing file raises.
bool present(const fs::path &path) {
    std::error_code error;
    const bool exists = fs::exists(path, error);
    if (error) {
        throw fs::filesystem_error("exists", path, error);
    }
    return exists;
}

} // namespace

bool saveReplacementDatabase(GPUTextureCache &cache) {
    std::lock_guard pass(cache.passMutex);
    std::lock_guard lock(cache.textureMapMutex);
    const ReplacementMap &map = cache.textureMap.replacementMap;
    if (!map.editable || map.packEntries.size() != 1) {
        return false;
    }
    const fs::path databasePath = map.packEntries[0].path / "vexel.json";
    const fs::path newPath = withSuffix(databasePath, ".new");

    std::ostringstream text;
    if (!writeReplacementDatabase(map.database, text)) {
        std::fprintf(stderr, "Failed to write \"%s\".\n", newPath.string().c_str());
        return false;
    }
    // Written whole to "vexel.json.new" and flushed; the database before is kept as
    // "vexel.json.old", and the new file is renamed over "vexel.json" in one step, so the folder
    // always holds a whole database.
    present(databasePath);
    const platform::SafeWriteOptions options{.temporary_suffix = ".new", .backup_suffix = ".old"};
    errno = 0;
    if (platform::write_file_safely(databasePath, text.str(), options) == platform::SafeWrite::written) {
        return true;
    }
    // One line with the file, the system's reason and the step's file (the new file or the old copy).
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "Failed to write %s\n", platform::safe_write_failure_text(databasePath, error).c_str());
    return false;
}

} // namespace Vexel
