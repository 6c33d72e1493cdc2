// Loading and unloading the texture packs of the texture cache.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "renderer/app/file_system_directory.h"
#include "renderer/app/file_system_zip.h"
#include "renderer/app/low_mip_cache.h"
#include "renderer/app/texture_cache.h"
#include "renderer/display/tmem_hasher.h"
#include "renderer/rhi/render_utilities.h"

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

} // namespace

// One pack between opening and the commit into the replacement map.
struct OpenedTexturePack {
    size_t source = 0; // its position in the list handed to the load
    std::unique_ptr<FileSystem> fileSystem;
    bool isFolder = false;
    ReplacementResolvedMap resolved;
    uint32_t hashVersion = 0;
    bool versioned = false; // its hash version counts among the loaded ones
    std::unordered_set<std::string> preloads;
    ReplacementDatabase database;
    std::vector<uint8_t> lowMipFile; // the low-mip cache as read; empty when it has none
    bool failed = false; // could not be read after it was opened: dropped before the commit
};

namespace {

void addProblem(TexturePackOutcome &outcome, const std::string &problem) {
    outcome.problem += outcome.problem.empty() ? problem : "; " + problem;
}

// The pack's file system; nothing, after printing why and leaving the reason in `reason`, when it
// cannot be opened. An archive is opened without blocking and checked on its descriptor, so a
// FIFO or device put in its place is refused, never waited on.
std::unique_ptr<FileSystem> openPack(const TexturePackEntry &pack, bool &isFolder, std::string &reason) {
    isFolder = false;
    std::error_code error;
    const fs::file_status status = fs::status(pack.path, error);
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
    if (status.type() != fs::file_type::not_found && !error) {
        std::unique_ptr<FileSystem> archive = FileSystemZip::create(pack.path, pack.prefix, &reason);
        if (archive == nullptr) {
            if (reason.empty()) {
                reason = "it is not a readable zip archive";
            }
            report(fs::is_regular_file(status) ? "Failed to load file system as a pack for replacements."
                                               : "Failed to identify what type of filesystem the path is.",
                   pack, reason);
        }
        return archive;
    }
    reason = status.type() == fs::file_type::not_found ? "no such file or folder" : error.message();
    report("Failed to identify what type of filesystem the path is.", pack, reason);
    return nullptr;
}

// The pack's database; the default one, after telling why, when it is missing, unreadable or no
// valid JSON (false then: the pack replaces nothing).
bool readDatabase(FileSystem &fileSystem, const TexturePackEntry &entry, TexturePackOutcome &outcome,
                  std::vector<uint8_t> &bytes, ReplacementDatabase &database) {
    if (fileSystem.getSize(DatabaseFileName) == 0) {
        return true;
    }
    std::string reason;
    if (!readPackFile(fileSystem, DatabaseFileName, bytes, &reason)) {
        report("Failed to read \"vexel.json\".", entry, reason);
        addProblem(outcome, "its vexel.json cannot be read (" + reason + "), so it replaces nothing");
        return false;
    }
    try {
        database = ReplacementDatabase::fromJson(nlohmann::json::parse(bytes.begin(), bytes.end()));
    } catch (const nlohmann::json::exception &parsing) {
        report(std::string("JSON parsing error: ") + parsing.what(), entry);
        addProblem(outcome, std::string("its vexel.json is not valid (") + parsing.what() + "), so it replaces nothing");
        return false;
    }
    return true;
}

// Reads the pack's database, resolves it and reads its low-mip cache, telling what it goes
// without; raises what listing or reading the pack raises.
void preparePack(OpenedTexturePack &pack, uint32_t index, const TexturePackEntry &entry, TexturePackOutcome &outcome,
                 const std::atomic<bool> *stop) {
    FileSystem &fileSystem = *pack.fileSystem;
    std::vector<uint8_t> bytes;
    ReplacementDatabase database;
    if (readDatabase(fileSystem, entry, outcome, bytes, database)) {
        // A pack made for a newer hash version than this program knows replaces nothing.
        const uint32_t hashVersion = database.configuration.hashVersion;
        if (hashVersion > TMEMHasher::CurrentHashVersion) {
            addProblem(outcome, "it was made for a newer version of the game's texture hashes (version " +
                                    std::to_string(hashVersion) + "), so it replaces nothing");
        } else {
            std::vector<std::string> missing;
            resolvePaths(database, fileSystem, index, pack.resolved, &pack.preloads, &missing, stop);
            // One line for each file, however many entries name it.
            std::unordered_set<std::string> told;
            for (const std::string &path : missing) {
                if (!told.insert(path).second) {
                    continue;
                }
                const std::string base = removeKnownExtension(path);
                std::string tried;
                std::string special; // a FIFO or device where the image would be says what it is
                for (const char *extension : KnownImageExtensions) {
                    const std::string file = base + extension;
                    tried += (tried.empty() ? "" : " or ") + file;
                    const std::string kind = fileSystem.specialFileKind(file);
                    if (special.empty() && !kind.empty()) {
                        const bool named = toLowerCase(file) == toLowerCase(path);
                        special = (named ? "it" : file) + " is " + kind + ", not a file";
                    }
                }
                report("Failed to load replacement image \"" + path + "\".", entry,
                       special.empty() ? "the pack has no such file (" + tried + ")" : special);
            }
            pack.hashVersion = hashVersion;
            pack.versioned = true;
        }
    }
    pack.database = std::move(database);
    if (fileSystem.getSize(LowMipCacheFileName) > 0) {
        std::string reason;
        if (!readPackFile(fileSystem, LowMipCacheFileName, pack.lowMipFile, &reason)) {
            pack.lowMipFile.clear();
            report("Failed to load low mip cache.", entry, reason);
            addProblem(outcome, "its low-mip cache cannot be used (" + reason + ")");
        }
    }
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
    const std::optional<std::vector<TexturePackEntry>> stopped = stopTexturePackLoad();
    std::vector<TexturePackOutcome> results(packs.size());
    const bool loaded = loadTexturePacks(packs, results, nullptr);
    if (stopped) {
        tellStoppedTexturePackLoad(*stopped, "other packs were loaded in its place");
    }
    if (outcomes != nullptr) {
        *outcomes = std::move(results);
    }
    return loaded;
}

void GPUTextureCache::beginTexturePackLoad(const std::vector<TexturePackEntry> &packs) {
    stopTexturePackLoad(); // the new load's outcomes are the ones to hand out
    std::lock_guard lock(packLoadMutex);
    packLoadStop = false;
    packLoadOutcomes.reset();
    packLoadRequests = packs;
    packLoadThread = std::thread([this, packs] {
        setCurrentThreadName("Vexel Packs");
        // Below the threads that make the frames, which go on meanwhile.
        setCurrentThreadPriority(1);
        std::vector<TexturePackOutcome> results(packs.size());
        loadTexturePacks(packs, results, &packLoadStop);
        std::lock_guard done(packLoadMutex);
        if (!packLoadStop) {
            packLoadOutcomes = std::move(results);
        }
    });
}

std::optional<std::vector<TexturePackOutcome>> GPUTextureCache::finishedTexturePackLoad() {
    std::lock_guard lock(packLoadMutex);
    std::optional<std::vector<TexturePackOutcome>> outcomes = std::move(packLoadOutcomes);
    packLoadOutcomes.reset();
    if (outcomes) {
        packLoadRequests.reset();
    }
    return outcomes;
}

std::optional<std::vector<TexturePackEntry>> GPUTextureCache::stopTexturePackLoad() {
    std::thread running;
    std::optional<std::vector<TexturePackEntry>> untold;
    {
        std::lock_guard lock(packLoadMutex);
        packLoadStop = true;
        running = std::move(packLoadThread);
        packLoadOutcomes.reset();
        untold = std::move(packLoadRequests);
        packLoadRequests.reset();
    }
    if (running.joinable()) {
        running.join();
    }
    return untold;
}

void GPUTextureCache::tellStoppedTexturePackLoad(const std::vector<TexturePackEntry> &packs, const std::string &why) {
    std::vector<TexturePackOutcome> outcomes(packs.size());
    {
        std::lock_guard lock(textureMapMutex);
        const std::vector<TexturePackEntry> &loaded = textureMap.replacementMap.packEntries;
        for (size_t i = 0; i < packs.size(); i++) {
            outcomes[i].loaded = std::any_of(loaded.begin(), loaded.end(), [&](const TexturePackEntry &pack) {
                return pack.path == packs[i].path && pack.prefix == packs[i].prefix;
            });
            if (!outcomes[i].loaded) {
                outcomes[i].problem = why;
            }
        }
    }
    std::lock_guard lock(packLoadMutex);
    if (!packLoadRequests) {
        packLoadOutcomes = std::move(outcomes);
    }
}

bool GPUTextureCache::loadTexturePacks(const std::vector<TexturePackEntry> &packs,
                                       std::vector<TexturePackOutcome> &results, const std::atomic<bool> *stop) {
    std::vector<OpenedTexturePack> opened = openPacks(packs, results);
    if (!preparePacks(packs, opened, results, stop)) {
        return false;
    }
    return commitPacks(packs, opened, results);
}

std::vector<OpenedTexturePack> GPUTextureCache::openPacks(const std::vector<TexturePackEntry> &packs,
                                                   std::vector<TexturePackOutcome> &results) {
    // A pack that cannot be opened is left out; the others keep their order, and so their
    // precedence, among themselves.
    std::vector<OpenedTexturePack> opened;
    for (size_t i = 0; i < packs.size(); i++) {
        OpenedTexturePack pack;
        std::string reason;
        pack.fileSystem = openPack(packs[i], pack.isFolder, reason);
        if (pack.fileSystem == nullptr) {
            results[i].problem = reason;
            continue;
        }
        pack.source = i;
        opened.push_back(std::move(pack));
    }
    return opened;
}

bool GPUTextureCache::preparePacks(const std::vector<TexturePackEntry> &packs, std::vector<OpenedTexturePack> &opened,
                                   std::vector<TexturePackOutcome> &results, const std::atomic<bool> *stop) {
    // From the highest index down, as the low-mip caches are read.
    for (size_t current = opened.size(); current-- > 0;) {
        if (stop != nullptr && *stop) {
            return false;
        }
        OpenedTexturePack &pack = opened[current];
        const TexturePackEntry &entry = packs[pack.source];
        try {
            preparePack(pack, uint32_t(current), entry, results[pack.source], stop);
            if (opened.size() != 1 || !pack.isFolder) {
                pack.database = ReplacementDatabase(); // only the one folder's is edited
            }
        } catch (const std::exception &error) {
            // Raised while the pack was listed or read: it is left out, the others load.
            report("Failed to load texture pack.", entry, error.what());
            results[pack.source].problem = std::string("it cannot be read: ") + error.what();
            pack.failed = true;
            pack.resolved.clear();
            pack.preloads.clear();
            pack.lowMipFile.clear();
        }
    }
    return stop == nullptr || !*stop;
}

bool GPUTextureCache::commitPacks(const std::vector<TexturePackEntry> &packs, std::vector<OpenedTexturePack> &opened,
                                  std::vector<TexturePackOutcome> &results) {
    std::lock_guard pass(passMutex);
    // The images of the packs loaded before hold their part of the machine's memory until the
    // frames that may draw them are over; the new budget does not count it as taken.
    const std::shared_ptr<ImageBudget> previousBudget = imageBudget;
    unloadLocked();
    const std::shared_ptr<ImageBudget> budget =
        machineImageBudget(machineMemory(), previousBudget != nullptr ? previousBudget->used() : 0);
    if (budget->limit() == 0 &&
        std::any_of(opened.begin(), opened.end(), [](const OpenedTexturePack &pack) { return !pack.failed; })) {
        std::fprintf(stderr,
                     "Texture-pack images are not loaded: the machine leaves them 0 bytes (%s); they are tried "
                     "again when the packs are loaded again\n",
                     budget->description().c_str());
    }
    std::lock_guard lock(textureMapMutex);

    // Only one folder that was read whole is edited.
    const bool editable = opened.size() == 1 && opened.front().isFolder && !opened.front().failed;
    LowMipTable lowMips;
    uint64_t lowMipBytes = 0;
    std::vector<std::unique_ptr<RenderBuffer>> lowMipBuffers;
    if (!uploadLowMips(packs, opened, results, lowMips, lowMipBytes, lowMipBuffers)) {
        return false;
    }

    ReplacementMap &map = textureMap.replacementMap;
    std::set<uint32_t> hashVersions;
    for (OpenedTexturePack &pack : opened) {
        if (pack.failed) {
            continue;
        }
        if (pack.versioned) {
            hashVersions.insert(pack.hashVersion);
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
    map.hashVersions.assign(hashVersions.begin(), hashVersions.end());
    map.pendingChecks.resize(map.fileSystems.size());
    imageBudget = budget;
    map.lowMips = std::move(lowMips);
    map.usedBytes += lowMipBytes;
    map.cachedBytes += lowMipBytes;
    map.database = editable ? std::move(opened.front().database) : ReplacementDatabase();
    map.editable = editable;

    queuePreloads();
    refreshReplacements(true, 0);
    lowMipBuffers.clear();
    return std::all_of(results.begin(), results.end(), [](const TexturePackOutcome &outcome) { return outcome.loaded; });
}

bool GPUTextureCache::uploadLowMips(const std::vector<TexturePackEntry> &packs, std::vector<OpenedTexturePack> &opened,
                                    std::vector<TexturePackOutcome> &results, LowMipTable &lowMips,
                                    uint64_t &lowMipBytes, std::vector<std::unique_ptr<RenderBuffer>> &lowMipBuffers) {
    size_t current = opened.size();
    bool listOpen = false;
    try {
        // From the highest index down, so that of two packs with one low-mip path the one that
        // takes precedence supplies the image.
        copyCommandList->begin();
        listOpen = true;
        while (current-- > 0) {
            OpenedTexturePack &pack = opened[current];
            if (pack.failed || pack.lowMipFile.empty()) {
                continue;
            }
            std::string reason;
            lowMipBuffers.emplace_back();
            if (!loadLowMipCache(copyWorker->device(), copyCommandList.get(), pack.lowMipFile, lowMipBuffers.back(),
                                 lowMips, lowMipBytes, &reason)) {
                report("Failed to load low mip cache.", packs[pack.source], reason);
                addProblem(results[pack.source], "its low-mip cache cannot be used (" + reason + ")");
            }
            pack.lowMipFile = {};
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
    return true;
}

void GPUTextureCache::queuePreloads() {
    ReplacementMap &map = textureMap.replacementMap;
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
    const std::optional<std::vector<TexturePackEntry>> stopped = stopTexturePackLoad();
    {
        std::lock_guard pass(passMutex);
        unloadLocked();
    }
    if (stopped) {
        tellStoppedTexturePackLoad(*stopped, "the texture packs were unloaded");
    }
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
