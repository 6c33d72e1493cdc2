// Loading and unloading the texture packs of the texture cache.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "renderer/app/file_system_directory.h"
#include "renderer/app/file_system_zip.h"
#include "renderer/app/low_mip_cache.h"
#include "renderer/app/texture_cache.h"
#include "renderer/display/tmem_hasher.h"

namespace fs = std::filesystem;

namespace Vexel {

namespace {

constexpr const char *DatabaseFileName = "vexel.json";

// A line on the error stream naming the pack, with the reason when there is one.
void report(const std::string &line, const TexturePackEntry &pack, const std::string &reason = std::string()) {
    std::string text = line + " (pack \"" + pack.path.string() + "\"";
    if (!pack.prefix.empty()) {
        text += ", folder \"" + pack.prefix + "\"";
    }
    text += ")";
    if (!reason.empty()) {
        text += ": " + reason;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

// One pack between opening and the commit into the replacement map.
struct OpenedPack {
    std::unique_ptr<FileSystem> fileSystem;
    ReplacementResolvedMap resolved;
    uint32_t hashVersion = 0;
    std::unordered_set<std::string> preloads;
};

// The pack's file system; nothing, after printing why, when it cannot be opened.
std::unique_ptr<FileSystem> openPack(const TexturePackEntry &pack, bool &isFolder) {
    isFolder = false;
    std::error_code error;
    const fs::file_status status = fs::status(pack.path, error);
    if (fs::is_regular_file(status)) {
        std::unique_ptr<FileSystem> archive = FileSystemZip::create(pack.path, pack.prefix);
        if (archive == nullptr) {
            report("Failed to load file system as a pack for replacements.", pack);
        }
        return archive;
    }
    if (fs::is_directory(status)) {
        std::unique_ptr<FileSystem> folder = FileSystemDirectory::create(pack.path);
        try {
            // A folder that cannot be listed cannot be used.
            folder->begin();
        } catch (const fs::filesystem_error &listing) {
            report("Failed to load file system as a directory for replacements.", pack, listing.what());
            return nullptr;
        }
        isFolder = true;
        return folder;
    }
    std::string reason = "neither a file nor a folder";
    if (status.type() == fs::file_type::not_found) {
        reason = "no such file or folder";
    } else if (error) {
        reason = error.message();
    }
    report("Failed to identify what type of filesystem the path is.", pack, reason);
    return nullptr;
}

} // namespace

void reportPackProblem(const std::string &line, const TexturePackEntry &pack, const std::string &reason) {
    report(line, pack, reason);
}

bool readPackFile(FileSystem &fileSystem, const std::string &path, std::vector<uint8_t> &bytes, std::string *reason) {
    auto failed = [&](std::string why) {
        if (reason != nullptr) *reason = std::move(why);
        return false;
    };
    const uint64_t size = fileSystem.getSize(path);
    if (size == 0) {
        return failed("the file is missing or empty");
    }
    if (size > MaxPackFileBytes) {
        return failed("the file's " + std::to_string(size) + " bytes are more than the " +
                      std::to_string(MaxPackFileBytes >> 20) + " MiB a pack file may have");
    }
    try {
        bytes.resize(size_t(size));
    } catch (const std::bad_alloc &) {
        return failed("the file's " + std::to_string(size) + " bytes cannot be allocated");
    }
    return fileSystem.load(path, bytes.data(), bytes.size()) || failed("the file cannot be read");
}

bool GPUTextureCache::loadTexturePackPath(const TexturePackEntry &pack) { return loadTexturePack({pack}); }

bool GPUTextureCache::loadTexturePack(const std::vector<TexturePackEntry> &packs) {
    std::lock_guard pass(passMutex);
    unloadLocked();
    std::lock_guard lock(textureMapMutex);

    std::vector<OpenedPack> opened(packs.size());
    std::set<uint32_t> hashVersions;
    LowMipTable lowMips;
    uint64_t lowMipBytes = 0;
    std::vector<std::unique_ptr<RenderBuffer>> lowMipBuffers;
    ReplacementDatabase database;
    bool editable = false;
    size_t current = 0;
    bool listOpen = false;
    try {
        for (current = 0; current < packs.size(); current++) {
            bool isFolder = false;
            opened[current].fileSystem = openPack(packs[current], isFolder);
            if (opened[current].fileSystem == nullptr) {
                return false;
            }
            editable = isFolder && packs.size() == 1;
        }

        // From the highest index down, so that of two packs with one low-mip path the one that
        // takes precedence supplies the image.
        copyCommandList->begin();
        listOpen = true;
        std::vector<uint8_t> bytes;
        for (current = packs.size(); current-- > 0;) {
            const TexturePackEntry &entry = packs[current];
            OpenedPack &pack = opened[current];
            FileSystem &fileSystem = *pack.fileSystem;
            ReplacementDatabase packDatabase;
            bool readable = true;
            if (fileSystem.getSize(DatabaseFileName) > 0) {
                if (!readPackFile(fileSystem, DatabaseFileName, bytes)) {
                    report("Failed to read \"vexel.json\".", entry);
                    readable = false;
                } else {
                    try {
                        packDatabase = ReplacementDatabase::fromJson(nlohmann::json::parse(bytes.begin(), bytes.end()));
                    } catch (const nlohmann::json::exception &parsing) {
                        report(std::string("JSON parsing error: ") + parsing.what(), entry);
                        readable = false;
                    }
                }
            }
            // A pack made for a newer hash version than this program knows replaces nothing.
            const uint32_t hashVersion = packDatabase.configuration.hashVersion;
            if (readable && hashVersion <= TMEMHasher::CurrentHashVersion) {
                resolvePaths(packDatabase, fileSystem, uint32_t(current), pack.resolved, &pack.preloads);
                pack.hashVersion = hashVersion;
                hashVersions.insert(hashVersion);
            }
            if (editable) {
                database = std::move(packDatabase);
            }
            if (fileSystem.getSize(LowMipCacheFileName) > 0) {
                std::string reason = "the file cannot be read";
                lowMipBuffers.emplace_back();
                if (!readPackFile(fileSystem, LowMipCacheFileName, bytes) ||
                    !loadLowMipCache(copyWorker->device(), copyCommandList.get(), bytes, lowMipBuffers.back(), lowMips,
                                     lowMipBytes, &reason)) {
                    report("Failed to load low mip cache.", entry, reason);
                }
            }
        }
        listOpen = false;
        copyCommandList->end();
    } catch (const std::exception &error) {
        // Raised while a pack was listed or read: no pack is loaded.
        if (listOpen) {
            copyCommandList->end();
        }
        report("Failed to load texture pack.", packs[current < packs.size() ? current : 0], error.what());
        return false;
    }
    if (!lowMips.empty()) {
        const RenderCommandList *lists[] = {copyCommandList.get()};
        copyWorker->commandQueue()->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, copyFence.get());
        copyWorker->commandQueue()->waitForCommandFence(copyFence.get());
    }

    ReplacementMap &map = textureMap.replacementMap;
    map.hashVersions.assign(hashVersions.begin(), hashVersions.end());
    for (OpenedPack &pack : opened) {
        map.fileSystems.push_back(std::move(pack.fileSystem));
        map.resolvedMaps.push_back(std::move(pack.resolved));
        map.packHashVersions.push_back(pack.hashVersion);
        map.streamedPaths.push_back(std::move(pack.preloads));
    }
    map.pendingChecks.resize(packs.size());
    map.lowMips = std::move(lowMips);
    map.usedBytes += lowMipBytes;
    map.cachedBytes += lowMipBytes;
    map.database = std::move(database);
    map.editable = editable;
    map.packEntries = packs;
    for (size_t pack = 0; pack < packs.size(); pack++) {
        packBudgets.push_back(std::make_shared<ImageBudget>(packImageBudget));
    }

    // The preloaded images are read and uploaded by the stream workers, which need neither lock
    // held here; the next pass enters them before it resolves the checks queued below.
    uint64_t preloads = 0;
    {
        std::lock_guard streamLock(streamMutex);
        for (uint32_t pack = 0; pack < map.streamedPaths.size(); pack++) {
            for (const std::string &path : map.streamedPaths[pack]) {
                streamQueue.push_back({pack, path, true});
                preloads++;
            }
        }
    }
    if (preloads > 0) {
        streamCondition.notify_all();
        waitForPreloads(preloads);
    }
    refreshReplacements(true, 0);
    lowMipBuffers.clear();
    return true;
}

void GPUTextureCache::waitForPreloads(uint64_t total) {
    const Timestamp::TimePoint start = Timestamp::now();
    const char *images = total == 1 ? "image" : "images";
    std::printf("Preloading %llu texture-pack %s\n", static_cast<unsigned long long>(total), images);
    std::fflush(stdout);
    uint64_t tenthsReported = 0;
    std::unique_lock lock(streamMutex);
    for (;;) {
        const uint64_t remaining = streamQueue.size() + uint64_t(std::max<int32_t>(busyStreamWorkers, 0));
        if (remaining == 0) {
            break;
        }
        const uint64_t done = total - std::min(total, remaining);
        const uint64_t tenths = done * 10 / total;
        if (tenths > tenthsReported) {
            tenthsReported = tenths;
            lock.unlock();
            std::printf("Preloaded %llu%% (%llu of %llu images)\n", static_cast<unsigned long long>(tenths * 10),
                        static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
            std::fflush(stdout);
            lock.lock();
            continue;
        }
        streamIdleCondition.wait(lock);
    }
    lock.unlock();
    const double seconds = double(std::max<int64_t>(Timestamp::elapsedMicroseconds(start), 0)) / 1e6;
    std::printf("Preloaded %llu %s in %.2f s\n", static_cast<unsigned long long>(total), images, seconds);
    std::fflush(stdout);
}

void GPUTextureCache::unloadReplacements() {
    std::lock_guard pass(passMutex);
    unloadLocked();
}

void GPUTextureCache::unloadLocked() {
    // With passMutex held nothing queues stream requests, so once the workers are idle none of
    // them reads a pack any more.
    waitForStreamWorkers(true);
    {
        std::lock_guard lock(statsMutex);
        streamLoadTimeSum = 0;
        streamLoadCount = 0;
    }
    std::vector<StreamResult> results;
    {
        std::lock_guard lock(uploadMutex);
        results = std::move(streamResults);
        streamResults.clear();
        replacementChecks.clear();
    }
    // Never bound to a slot: released at once.
    results.clear();
    std::lock_guard lock(textureMapMutex);
    textureMap.unbindReplacements();
    ReplacementMap &map = textureMap.replacementMap;
    map.clear(textureMap.pendingDeletion);
    map.fileSystems.clear();
    map.resolvedMaps.clear();
    map.streamedPaths.clear();
    map.database = ReplacementDatabase();
    packBudgets.clear();
    std::lock_guard reports(reportMutex);
    reportedImages.clear();
}

} // namespace Vexel
