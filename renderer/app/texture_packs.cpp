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
    size_t source = 0; // its position in the list handed to the load
    std::unique_ptr<FileSystem> fileSystem;
    ReplacementResolvedMap resolved;
    uint32_t hashVersion = 0;
    std::unordered_set<std::string> preloads;
    bool failed = false; // could not be read after it was opened: dropped before the commit
};

void addProblem(TexturePackOutcome &outcome, const std::string &problem) {
    outcome.problem += outcome.problem.empty() ? problem : "; " + problem;
}

// The pack's file system; nothing, after printing why and leaving the reason in `reason`, when it
// cannot be opened.
std::unique_ptr<FileSystem> openPack(const TexturePackEntry &pack, bool &isFolder, std::string &reason) {
    isFolder = false;
    std::error_code error;
    const fs::file_status status = fs::status(pack.path, error);
    if (fs::is_regular_file(status)) {
        std::unique_ptr<FileSystem> archive = FileSystemZip::create(pack.path, pack.prefix, &reason);
        if (archive == nullptr) {
            if (reason.empty()) {
                reason = "it is not a readable zip archive";
            }
            report("Failed to load file system as a pack for replacements.", pack, reason);
        }
        return archive;
    }
    if (fs::is_directory(status)) {
        std::unique_ptr<FileSystem> folder = FileSystemDirectory::create(pack.path);
        try {
            // A folder that cannot be listed cannot be used.
            folder->begin();
        } catch (const fs::filesystem_error &listing) {
            reason = std::string("its folder cannot be listed: ") + listing.what();
            report("Failed to load file system as a directory for replacements.", pack, listing.what());
            return nullptr;
        }
        isFolder = true;
        return folder;
    }
    reason = "neither a file nor a folder";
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
    std::string why;
    if (fileSystem.load(path, bytes.data(), bytes.size(), &why)) {
        return true;
    }
    return failed(why.empty() ? std::string("the file cannot be read") : why);
}

bool GPUTextureCache::loadTexturePackPath(const TexturePackEntry &pack) { return loadTexturePack({pack}); }

bool GPUTextureCache::loadTexturePack(const std::vector<TexturePackEntry> &packs,
                                      std::vector<TexturePackOutcome> *outcomes) {
    std::vector<TexturePackOutcome> results(packs.size());
    const bool loaded = loadTexturePacks(packs, results);
    if (outcomes != nullptr) {
        *outcomes = std::move(results);
    }
    return loaded;
}

bool GPUTextureCache::loadTexturePacks(const std::vector<TexturePackEntry> &packs,
                                      std::vector<TexturePackOutcome> &results) {
    std::lock_guard pass(passMutex);
    // The images of the packs loaded before hold their part of the machine's memory until the
    // frames that may draw them are over; the new budget does not count it as taken.
    const std::shared_ptr<ImageBudget> previousBudget = imageBudget;
    unloadLocked();
    const std::shared_ptr<ImageBudget> budget =
        machineImageBudget(machineMemory(), previousBudget != nullptr ? previousBudget->used() : 0);
    std::lock_guard lock(textureMapMutex);

    // A pack that cannot be opened is left out; the others keep their order, and so their
    // precedence, among themselves.
    std::vector<OpenedPack> opened;
    bool lastIsFolder = false;
    for (size_t i = 0; i < packs.size(); i++) {
        bool isFolder = false;
        std::string reason;
        std::unique_ptr<FileSystem> fileSystem = openPack(packs[i], isFolder, reason);
        if (fileSystem == nullptr) {
            results[i].problem = reason;
            continue;
        }
        opened.push_back({});
        opened.back().source = i;
        opened.back().fileSystem = std::move(fileSystem);
        lastIsFolder = isFolder;
    }
    bool editable = opened.size() == 1 && lastIsFolder;

    std::set<uint32_t> hashVersions;
    LowMipTable lowMips;
    uint64_t lowMipBytes = 0;
    std::vector<std::unique_ptr<RenderBuffer>> lowMipBuffers;
    ReplacementDatabase database;
    size_t current = 0;
    bool listOpen = false;
    try {
        // From the highest index down, so that of two packs with one low-mip path the one that
        // takes precedence supplies the image.
        copyCommandList->begin();
        listOpen = true;
        std::vector<uint8_t> bytes;
        for (current = opened.size(); current-- > 0;) {
            OpenedPack &pack = opened[current];
            const TexturePackEntry &entry = packs[pack.source];
            TexturePackOutcome &outcome = results[pack.source];
            FileSystem &fileSystem = *pack.fileSystem;
            ReplacementDatabase packDatabase;
            bool readable = true;
            try {
                if (fileSystem.getSize(DatabaseFileName) > 0) {
                    std::string reason;
                    if (!readPackFile(fileSystem, DatabaseFileName, bytes, &reason)) {
                        report("Failed to read \"vexel.json\".", entry, reason);
                        addProblem(outcome, "its vexel.json cannot be read (" + reason + "), so it replaces nothing");
                        readable = false;
                    } else {
                        try {
                            packDatabase =
                                ReplacementDatabase::fromJson(nlohmann::json::parse(bytes.begin(), bytes.end()));
                        } catch (const nlohmann::json::exception &parsing) {
                            report(std::string("JSON parsing error: ") + parsing.what(), entry);
                            addProblem(outcome, std::string("its vexel.json is not valid (") + parsing.what() +
                                                    "), so it replaces nothing");
                            readable = false;
                        }
                    }
                }
                // A pack made for a newer hash version than this program knows replaces nothing.
                const uint32_t hashVersion = packDatabase.configuration.hashVersion;
                if (readable && hashVersion > TMEMHasher::CurrentHashVersion) {
                    addProblem(outcome, "it was made for a newer version of the game's texture hashes (version " +
                                            std::to_string(hashVersion) + "), so it replaces nothing");
                } else if (readable) {
                    resolvePaths(packDatabase, fileSystem, uint32_t(current), pack.resolved, &pack.preloads);
                    pack.hashVersion = hashVersion;
                    hashVersions.insert(hashVersion);
                }
            } catch (const std::exception &error) {
                // Raised while the pack was listed or read: it is left out, the others load.
                report("Failed to load texture pack.", entry, error.what());
                outcome.problem = std::string("it cannot be read: ") + error.what();
                pack.failed = true;
                pack.resolved.clear();
                pack.preloads.clear();
                editable = false;
                continue;
            }
            if (editable) {
                database = std::move(packDatabase);
            }
            if (fileSystem.getSize(LowMipCacheFileName) > 0) {
                std::string reason;
                lowMipBuffers.emplace_back();
                if (!readPackFile(fileSystem, LowMipCacheFileName, bytes, &reason) ||
                    !loadLowMipCache(copyWorker->device(), copyCommandList.get(), bytes, lowMipBuffers.back(), lowMips,
                                     lowMipBytes, &reason)) {
                    report("Failed to load low mip cache.", entry, reason);
                    addProblem(outcome, "its low-mip cache cannot be used (" + reason + ")");
                }
            }
        }
        listOpen = false;
        copyCommandList->end();
    } catch (const std::exception &error) {
        // Raised outside the reading of one pack: no pack is loaded.
        if (listOpen) {
            copyCommandList->end();
        }
        const TexturePackEntry &entry = current < opened.size() ? packs[opened[current].source] : packs.front();
        report("Failed to load texture pack.", entry, error.what());
        for (TexturePackOutcome &outcome : results) {
            if (outcome.problem.empty()) {
                outcome.problem = std::string("no pack was loaded: ") + error.what();
            }
        }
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
        if (pack.failed) {
            continue;
        }
        // The index among the packs that loaded.
        const uint32_t packIndex = uint32_t(map.fileSystems.size());
        for (auto &[hash, resolved] : pack.resolved) {
            resolved.packIndex = packIndex;
        }
        map.fileSystems.push_back(std::move(pack.fileSystem));
        map.resolvedMaps.push_back(std::move(pack.resolved));
        map.packHashVersions.push_back(pack.hashVersion);
        map.streamedPaths.push_back(std::move(pack.preloads));
        map.packEntries.push_back(packs[pack.source]);
        results[pack.source].loaded = true;
    }
    map.pendingChecks.resize(map.fileSystems.size());
    imageBudget = budget;
    map.lowMips = std::move(lowMips);
    map.usedBytes += lowMipBytes;
    map.cachedBytes += lowMipBytes;
    map.database = std::move(database);
    map.editable = editable;

    // The preloaded images are read and uploaded by the stream workers while the game goes on:
    // nothing waits for them. Until one arrives, a texture it replaces shows its low-mip image
    // (or none), as a streamed one does; the pass that enters it binds it.
    uint64_t preloads = 0;
    for (const std::unordered_set<std::string> &paths : map.streamedPaths) {
        preloads += paths.size();
    }
    if (preloads > 0) {
        // Before the first can be reported done.
        std::printf("Preloading %llu texture-pack %s\n", static_cast<unsigned long long>(preloads),
                    preloads == 1 ? "image" : "images");
        std::fflush(stdout);
    }
    {
        std::lock_guard streamLock(streamMutex);
        for (uint32_t pack = 0; pack < map.streamedPaths.size(); pack++) {
            for (const std::string &path : map.streamedPaths[pack]) {
                streamQueue.push_back({pack, path, true});
            }
        }
        preloadProgress_ = {0, preloads};
        preloadTenthsReported_ = 0;
        preloadStart_ = Timestamp::now();
    }
    if (preloads > 0) {
        streamCondition.notify_all();
    }
    refreshReplacements(true, 0);
    lowMipBuffers.clear();
    return std::all_of(results.begin(), results.end(), [](const TexturePackOutcome &outcome) { return outcome.loaded; });
}

void GPUTextureCache::finishPreload(bool loaded) {
    std::string line;
    {
        std::lock_guard lock(streamMutex);
        PreloadProgress &progress = preloadProgress_;
        if (progress.done >= progress.total) {
            return; // the packs it was queued for are gone
        }
        progress.done++;
        progress.failed += loaded ? 0 : 1;
        const unsigned long long failed = progress.failed;
        char text[200];
        if (progress.done == progress.total) {
            // Only the images that loaded count as preloaded; the lines before name each one that did not.
            const unsigned long long preloaded = progress.total - progress.failed;
            const double seconds = double(std::max<int64_t>(Timestamp::elapsedMicroseconds(preloadStart_), 0)) / 1e6;
            std::snprintf(text, sizeof text, "Preloaded %llu %s in %.2f s", preloaded, preloaded == 1 ? "image" : "images",
                          seconds);
            line = text;
            if (failed > 0) {
                std::snprintf(text, sizeof text, "; %llu failed", failed);
                line += text;
            }
            line += "\n";
        } else if (const uint64_t tenths = progress.done * 10 / progress.total; tenths > preloadTenthsReported_) {
            preloadTenthsReported_ = tenths;
            std::snprintf(text, sizeof text, "Preloading: %llu%% done (%llu of %llu images",
                          static_cast<unsigned long long>(progress.done * 100 / progress.total),
                          static_cast<unsigned long long>(progress.done),
                          static_cast<unsigned long long>(progress.total));
            line = text;
            if (failed > 0) {
                std::snprintf(text, sizeof text, ", %llu failed", failed);
                line += text;
            }
            line += ")\n";
        }
    }
    if (!line.empty()) {
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }
}

PreloadProgress GPUTextureCache::preloadProgress() {
    std::lock_guard lock(streamMutex);
    return preloadProgress_;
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
        // Preloads still queued were dropped: the load they belong to is over.
        std::lock_guard lock(streamMutex);
        preloadProgress_ = {};
    }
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
    imageBudget.reset();
    std::lock_guard reports(reportMutex);
    reportedImages.clear();
}

} // namespace Vexel
