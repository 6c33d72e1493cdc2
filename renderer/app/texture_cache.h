#pragma once

// The renderer's texture cache: every GPU texture made from the game's texture memory (TMEM) and
// every replacement image of the loaded texture packs, the texture map that draw calls look them
// up in, one "Vexel Texture" thread that turns queued TMEM uploads into textures in batched passes,
// and a pool of "Vexel Stream" threads that read replacement files in the background.
//
// An upload pass takes everything queued, records one copy list (raw bytes into a TMEM texture
// per request) and one graphics list (the decode dispatches into RGBA textures, then the final
// transitions), submits both with the copy queue signalling a semaphore the graphics queue waits
// on, waits once, and only then publishes the new textures in the map: no draw call sees a texture
// before its upload and decode are complete.
//
// Replacements: a pass looks each new texture up in the loaded packs (under every hash version a
// pack declares) and binds what it finds. Preloaded images are read by the stream workers as soon
// as the pack is loaded and stay resident from the pass after each arrives; stalled ones are read
// and uploaded by the pass that needs them; streamed ones are read by the stream workers, newest
// request first, when a texture first needs them. Until a preloaded or streamed image arrives the
// texture shows the pack's low-mip image (or no replacement), and the pass after it arrives binds it.
//
// Locks, in this order: passMutex, textureMapMutex, then uploadMutex, streamMutex or reportMutex;
// statsMutex and poolMutex are taken alone. The upload thread holds passMutex for the whole of a
// pass (not while it sleeps), so that loading and unloading packs, which take it first, never
// change the per-pack tables a pass reads; it holds neither textureMapMutex nor uploadMutex while
// it records, reads pack files or waits.
//
// A replacement file that cannot be read or does not load is told once per pack load, in a line
// naming the pack, the file and the reason (reportPackProblem).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "renderer/app/cached_texture.h"
#include "renderer/rhi/render_utilities.h"
#include "renderer/app/replacement_paths.h"
#include "renderer/app/texture_images.h"
#include "renderer/app/texture_map.h"
#include "renderer/display/texture_cache.h"
#include "renderer/shaders/descriptor_sets.h"

namespace Vexel {

class ShaderLibrary;

struct TextureUploadRequest {
    uint64_t hash = 0;
    uint64_t creationFrame = 0; // submission frame of the requester
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t tlut = 0;
    TileDescriptor tileDescriptor = {};
    std::vector<uint8_t> bytes; // texture memory (4,096 bytes from a tile load), or none
    bool decodeTMEM = false;
};

// Push constants of the decode shader.
struct TextureDecodeCB {
    uint32_t Resolution[2];
    uint32_t fmt;
    uint32_t siz;
    uint32_t address; // bytes
    uint32_t stride;  // bytes
    uint32_t tlut;
    uint32_t palette;
};
static_assert(sizeof(TextureDecodeCB) == 32);

struct StreamRequest {
    uint32_t packIndex = 0;
    std::string relativePath;
    bool preload = false;
};

struct StreamResult {
    std::unique_ptr<CachedTexture> texture;
    uint32_t packIndex = 0;
    std::string relativePath;
    bool preload = false;
};

// A replacement resolved for a slot in an upload pass.
struct ReplacementBinding {
    uint64_t hash = 0;
    CachedTexture *texture = nullptr;
    ReplacementShift shift = ReplacementShift::None;
    bool counted = false;
};

// What came of one pack of a load.
struct TexturePackOutcome {
    bool loaded = false; // false: the pack was left out, nothing of it is used
    std::string problem; // why it was left out; for a loaded pack what it loads without, or empty
};

// The preloaded images of the last pack load that the stream workers have read (or failed to
// read), of those it queued.
struct PreloadProgress {
    uint64_t done = 0;
    uint64_t total = 0;
    uint64_t failed = 0; // of done, those that did not load
};

struct TexturePoolStatistics {
    uint64_t used = 0;
    uint64_t cached = 0;
    uint64_t limit = 0;
};

class GPUTextureCache;
struct OpenedTexturePack;

// The process's address space and the machine's memory now.
MachineMemory readMachineMemory();

// The largest pack file the cache reads; a larger one counts as unreadable.
inline constexpr uint64_t MaxPackFileBytes = uint64_t(256) << 20;

// Reads a whole file of a pack into `bytes`: false (reason set when given) when it is empty,
// missing, larger than MaxPackFileBytes, cannot be allocated or cannot be read (the pack's file
// system says why).
bool readPackFile(FileSystem &fileSystem, const std::string &path, std::vector<uint8_t> &bytes,
                  std::string *reason = nullptr);

// One line on the error stream about a pack: the line, the pack (and its folder inside an
// archive), then the reason when there is one. Every problem of a pack or of its files is told so.
void reportPackProblem(const std::string &line, const TexturePackEntry &pack, const std::string &reason = std::string());

// One stream thread with its own copy queue, command list, fence and upload buffer.
struct StreamWorker {
    StreamWorker(GPUTextureCache *cache, RenderDevice *device);
    StreamWorker(const StreamWorker &) = delete;
    StreamWorker &operator=(const StreamWorker &) = delete;
    // Stops the thread (it finishes the file it is reading) and joins it.
    ~StreamWorker();

    std::unique_ptr<RenderWorker> worker;
    GPUTextureCache *cache;
    std::thread thread;
    std::atomic<bool> running{true};
    std::unique_ptr<RenderBuffer> uploadBuffer; // of the last image this worker uploaded
    std::vector<uint8_t> bytes;                 // the file being read
};

class GPUTextureCache final : public TextureCache {
public:
    static constexpr uint32_t TMEMBytes = 4096;

    // directWorker: a graphics-queue worker; copyWorker: a copy-queue worker; both outlive the
    // cache. A thread that cannot be started ends construction with std::system_error, after the
    // threads already started are stopped.
    GPUTextureCache(RenderWorker *directWorker, RenderWorker *copyWorker, uint32_t streamWorkerCount,
                    const ShaderLibrary *shaderLibrary);
    GPUTextureCache(const GPUTextureCache &) = delete;
    GPUTextureCache &operator=(const GPUTextureCache &) = delete;
    // Discards the queued stream requests and waits for the busy stream workers, stops every
    // thread (the upload thread finishes the pass it is in), then releases every texture.
    ~GPUTextureCache() override;

    // The texture map; each takes textureMapMutex for its whole duration.
    bool useTexture(uint64_t hash, uint64_t frame, TextureUse &use) override;
    bool useTextureIndex(uint64_t hash, uint64_t frame, uint32_t &slot) override;
    // The slot's raw texture-memory bytes (R8_UINT, one texel per byte): what a reinterpretation
    // reads a palette from. Null for a free slot.
    RenderTexture *getTexture(uint32_t slot) override;
    // The slot's record, or null. Valid while the caller holds the lock count.
    CachedTexture *getCachedTexture(uint32_t slot);
    // Whether any loaded pack (searched from the last loaded) resolves the hash to a file.
    bool hasHash(uint64_t hash) const override;
    bool evict(uint64_t frame, std::vector<uint64_t> &evictedHashes) override;
    void incrementLock() override;
    // At the last release, every evicted texture is released.
    void decrementLock() override;
    void copyLists(TextureCacheLists &lists) const override;
    void setTexturePoolLimit(uint64_t bytes);
    TexturePoolStatistics getMemoryStatistics() const;
    void setReplacementsEnabled(bool enabled);
    bool areReplacementsEnabled() const;

    // The upload queue. Copies at most 4,096 bytes (the size of texture memory); none when bytes
    // is null or byteCount 0. Any thread may queue.
    void queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t *bytes, uint32_t byteCount,
                            uint32_t width, uint32_t height, int32_t tlut, const TileDescriptor &tileDescriptor,
                            bool decodeTMEM) override;
    // Returns once every request queued before the call is in the texture map.
    void waitForGPUUploads() override;

    // Streaming.
    // Queues a replacement file for the stream workers, which serve the newest request first.
    void queueStreamRequest(StreamRequest request);
    // Hands a finished replacement to the upload thread, which enters it in the next pass.
    void queueStreamResult(StreamResult result);
    // Average time of one stream load in microseconds (0 before any).
    uint64_t getAverageStreamLoadTime() const;
    // Returns when the stream queue is empty and no worker is busy; with clearQueue the queued
    // requests are dropped first.
    void waitForStreamWorkers(bool clearQueue);

    // Texture packs.
    // Replaces the loaded packs by these (a higher one in the list takes precedence): opens each
    // folder or archive, resolves its database, uploads its low-mip cache, queues its preloaded
    // images for the stream workers, then checks every texture in the map again. It does not wait
    // for the preloads: each is resident from the pass after it arrives, and a texture it replaces
    // shows the pack's low-mip image (or none) until then; "Preloading N texture-pack images",
    // progress by tenths ("Preloading: P% done (D of N images, F failed)") and "Preloaded L
    // images in S s; F failed" (only those that loaded; the failures when there are any) go to
    // the standard output. The images of all the packs share one budget, set from what the
    // machine leaves (machineMemory, machineImageBudget) when they load.
    // A pack that cannot be opened, listed or read is left out with a line naming it and the
    // reason on the error stream, and the others load (their pack indexes are their positions
    // among the loaded ones); a pack with a bad database or low-mip cache loads without them.
    // True when every pack loaded; `outcomes` (when given) gets one entry per pack of the list.
    bool loadTexturePack(const std::vector<TexturePackEntry> &packs,
                         std::vector<TexturePackOutcome> *outcomes = nullptr);
    bool loadTexturePackPath(const TexturePackEntry &pack);
    // The same load on a thread of its own ("Vexel Packs"), so that the caller's frames go on
    // while the packs are listed and resolved (the loaded packs stay until the new ones replace
    // them); a load begun before, still running, is stopped first, as it is by loadTexturePack,
    // unloadReplacements and the cache's destruction, each of which waits for it to stop.
    void beginTexturePackLoad(const std::vector<TexturePackEntry> &packs);
    // The outcomes of the load begun last, once, when it has ended; nothing while it runs. A load
    // that loadTexturePack or unloadReplacements stopped (or whose outcomes they came before)
    // ends when they are done, with each of its packs as they left it: loaded, or not loaded
    // because other packs were loaded in its place or the packs were unloaded.
    std::optional<std::vector<TexturePackOutcome>> finishedTexturePackLoad();
    PreloadProgress preloadProgress();
    // Drops every pack and replacement image; no texture shows a replacement afterwards.
    void unloadReplacements();
    // Queues a replacement check for the texture of every occupied slot (with onlyHash non-zero,
    // only against packs whose hash of the texture equals it), after dropping the queued checks
    // when clearPending. Callers hold passMutex and textureMapMutex.
    void refreshReplacements(bool clearPending, uint64_t onlyHash);

    // Editing the loaded pack (the renderer's tools). Only while exactly one folder is loaded:
    // otherwise each does nothing (false where there is an answer). Every change goes to the
    // database, to pack 0's resolved map and, in the upload thread's next pass, to the bindings of
    // the textures concerned; nothing is read from the pack again but the added image.
    //
    // Replaces the hash's texture by the DDS or PNG file at relativePath (UTF-8, inside the folder;
    // its extension included), with the given shift and the operation the filters give. An image
    // loaded already for that file is reused. False when the file cannot be read or decoded, and
    // then nothing changes. Waits for the queued uploads and the stream workers first.
    bool addReplacement(uint64_t hash, const std::string &relativePath, ReplacementShift shift);
    // Of the hash's database entry; nothing when the database has none.
    void setReplacementOperation(uint64_t hash, ReplacementOperation operation);
    void setReplacementShift(uint64_t hash, ReplacementShift shift);
    // The pack's defaults: the entries that leave their operation (shift) to the pack are resolved again.
    void setReplacementDefaultOperation(ReplacementOperation operation);
    void setReplacementDefaultShift(ReplacementShift shift);
    // Drops the database entries without a path whose hash the pack's file names do not give
    // either. Textures and bindings stay as they are.
    void removeUnusedEntriesFromDatabase();
    // Enters the entry in the database and its operation and shift in pack 0's resolved map, then
    // checks the textures of that hash again. Callers hold passMutex and textureMapMutex.
    void updateReplacementTexture(uint64_t hash, const ReplacementTexture &entry);
    // The file the highest pack that replaces the hash resolves it to, or nothing.
    std::optional<ReplacementResolvedPath> findReplacement(uint64_t hash) const;
    // Whether the loaded packs are exactly one folder (the editing operations and the saving work
    // only then), that folder (empty otherwise) and its database's configuration.
    bool loadedAsSingleDirectory() const override;
    std::filesystem::path loadedDirectory() const override;
    ReplacementConfiguration replacementConfiguration() const;

    // The same for the debugger's replacement panel (the seam of the display side's TextureCache).
    bool findReplacement(uint64_t hash, ReplacementEntry &entry) const override;
    bool addReplacement(uint64_t hash, const std::string &relativePath, uint32_t shift) override;
    void setReplacementShift(uint64_t hash, uint32_t shift) override;
    void setReplacementOperation(uint64_t hash, uint32_t operation) override;
    uint32_t replacementHashVersion() const override;
    bool textureTMEMBytes(uint32_t slot, std::vector<uint8_t> &bytes) override;

    // The game editor's view of the packs (the seam of the display side's TextureCache).
    PackState packState() const override;
    void setPackDefaultShift(uint32_t shift) override;
    void setPackDefaultOperation(uint32_t operation) override;
    bool loadPacks(const std::vector<std::wstring> &paths) override;
    bool savePackDatabase() override;
    void removeUnusedPackEntries() override;
    void unloadPacks() override;
    MemoryTotals memoryTotals() const override;
    uint64_t averageStreamLoadMicroseconds() const override;

    // Process-wide counters of the texture names ("Texture Cache TMEM #n", "Texture Cache RGBA32 #n").
    static std::atomic<uint64_t> tmemTextureCount;
    static std::atomic<uint64_t> rgbaTextureCount;

    // Members in the order they are built; the pack-loading and editing operations and the tools
    // reach them under the lock each names.
    std::mutex passMutex; // one upload pass, or one change of the loaded packs
    const ShaderLibrary *shaderLibrary;
    std::vector<TextureUploadRequest> uploadRequests;     // uploadMutex
    std::vector<ReplacementResolvedPath> replacementChecks; // uploadMutex
    std::vector<StreamResult> streamResults;              // uploadMutex
    std::vector<std::unique_ptr<RenderBuffer>> uploadBuffers;    // one per request of a pass, reused
    std::vector<std::unique_ptr<RenderBuffer>> transientBuffers; // released at the end of every pass
    std::vector<ImageCharge> transientCharges;                   // of those buffers, given back with them
    std::vector<std::unique_ptr<TextureCopyDescriptorSet>> decodeDescriptorSets; // one per request, reused
    std::mutex uploadMutex;
    std::condition_variable uploadCondition;      // wakes the upload thread
    std::condition_variable uploadsDoneCondition; // after every pass
    std::thread uploadThread;
    std::atomic<bool> uploadThreadRunning{false};
    std::deque<StreamRequest> streamQueue; // streamMutex
    std::mutex streamMutex;
    std::condition_variable streamCondition;     // wakes the stream workers
    std::condition_variable streamIdleCondition; // a worker went back to waiting
    int32_t busyStreamWorkers = 0;               // streamMutex
    PreloadProgress preloadProgress_;            // streamMutex
    uint64_t preloadTenthsReported_ = 0;         // streamMutex
    Timestamp::TimePoint preloadStart_{};        // streamMutex
    std::vector<std::unique_ptr<StreamWorker>> streamWorkers;
    mutable std::mutex statsMutex;
    uint64_t streamLoadTimeSum = 0; // microseconds; statsMutex
    uint64_t streamLoadCount = 0;   // statsMutex
    TextureMap textureMap;          // textureMapMutex, with its replacement map
    mutable std::mutex textureMapMutex;
    RenderWorker *directWorker;
    RenderWorker *copyWorker;
    std::unique_ptr<RenderCommandList> copyCommandList; // of the copy queue; textureMapMutex
    std::unique_ptr<RenderCommandFence> copyFence;      // signalled by copyCommandList's executions
    std::unique_ptr<RenderCommandSemaphore> copySemaphore; // copy queue -> graphics queue in every pass
    std::unique_ptr<RenderPool> uploadPool;
    std::mutex poolMutex;
    uint32_t lockCount = 0; // textureMapMutex
    // What a replacement image may take: its largest side, and the memory the images of the
    // loaded packs take at once, from what the machine leaves when the packs load (read by the
    // next pack load; tests give their own).
    uint32_t maxImageSide = MaxReplacementImageSide;
    std::function<MachineMemory()> machineMemory = readMachineMemory;
    // The budget of the loaded packs' images, changed with the packs' file systems and read like them.
    std::shared_ptr<ImageBudget> imageBudget;
    // The pack files whose failure has been told since the packs were loaded (reportMutex).
    std::mutex reportMutex;
    std::set<std::pair<uint32_t, std::string>> reportedImages;
    // The pack load of beginTexturePackLoad.
    std::mutex packLoadMutex;
    std::thread packLoadThread; // packLoadMutex
    std::atomic<bool> packLoadStop{false};
    std::optional<std::vector<TexturePackOutcome>> packLoadOutcomes; // packLoadMutex
    // The packs of the load begun last, until its outcomes are handed out (packLoadMutex).
    std::optional<std::vector<TexturePackEntry>> packLoadRequests;

private:
    friend struct StreamWorker;

    void textureUploadThread();
    // One pass over everything taken from the queues; false when the thread is to stop.
    bool uploadPass();
    void streamThread(StreamWorker *worker);
    // Turns the file a worker has just read into a texture on the worker's copy queue and hands
    // it to the upload thread (queueStreamResult); false when it does not load.
    bool uploadStreamedImage(StreamWorker &worker, const StreamRequest &request);
    // The replacement of the texture in the loaded packs, if any, goes to `checks` under the
    // texture's own hash; with onlyHash non-zero only packs whose hash of the texture equals it are
    // searched. Callers hold passMutex.
    void checkReplacements(uint64_t hash, uint32_t width, uint32_t height, int32_t tlut,
                           const TileDescriptor &tileDescriptor, const std::vector<uint8_t> &bytes, bool decodeTMEM,
                           std::vector<ReplacementResolvedPath> &checks, uint64_t onlyHash);
    // Turns the checks into bindings: loaded images at once, streamed ones as their low-mip image
    // (queueing the file and filing the check until it arrives), the others read and recorded on
    // the open copy list now. Barriers that move images to shader read go to `finalBarriers`.
    void resolveReplacementChecks(const std::vector<ReplacementResolvedPath> &checks, RenderCommandList *copyList,
                                  std::vector<ReplacementBinding> &bindings,
                                  std::vector<RenderTextureBarrier> &finalBarriers);
    // Reads a replacement file of a pack, or tells why it cannot (once per file and load).
    bool readPackImage(uint32_t packIndex, const std::string &path, std::vector<uint8_t> &bytes);
    // The texture of a replacement file read, within the image limits, recorded on the open
    // list; null after telling why it does not load (once per file and load). With
    // waitForUploads (a caller that holds no upload of its own), an image that fits once the
    // uploads under way are done waits for them instead.
    std::unique_ptr<CachedTexture> decodePackImage(RenderDevice *device, RenderCommandList *list, uint32_t packIndex,
                                                   const std::string &path, std::span<const uint8_t> bytes,
                                                   std::unique_ptr<RenderBuffer> &uploadBuffer,
                                                   bool waitForUploads = false);
    // A line naming the pack, the file and the reason, unless that file's failure was told since
    // the packs were loaded.
    void reportImageFailure(uint32_t packIndex, const std::string &path, const std::string &reason);
    // A stalled or preloaded image read by the pass itself; null when it cannot be read or decoded.
    CachedTexture *loadInPass(const ReplacementResolvedPath &check, RenderCommandList *copyList,
                              std::vector<RenderTextureBarrier> &finalBarriers);
    // unloadReplacements with passMutex held.
    void unloadLocked();
    // loadTexturePack with an outcome per pack, in its steps: the packs are opened, read and
    // resolved without a lock (until `stop` is set: then nothing changes and the answer is
    // false), then committed under passMutex and textureMapMutex in place of the loaded ones:
    // their low-mip caches uploaded, their tables entered, their preloads queued and the textures
    // of the map checked against them.
    bool loadTexturePacks(const std::vector<TexturePackEntry> &packs, std::vector<TexturePackOutcome> &results,
                          const std::atomic<bool> *stop);
    std::vector<OpenedTexturePack> openPacks(const std::vector<TexturePackEntry> &packs,
                                             std::vector<TexturePackOutcome> &results);
    bool preparePacks(const std::vector<TexturePackEntry> &packs, std::vector<OpenedTexturePack> &opened,
                      std::vector<TexturePackOutcome> &results, const std::atomic<bool> *stop);
    bool commitPacks(const std::vector<TexturePackEntry> &packs, std::vector<OpenedTexturePack> &opened,
                     std::vector<TexturePackOutcome> &results);
    // False, after telling why, when the copy list cannot be recorded: then no pack is loaded.
    bool uploadLowMips(const std::vector<TexturePackEntry> &packs, std::vector<OpenedTexturePack> &opened,
                       std::vector<TexturePackOutcome> &results,
                       std::unordered_map<std::string, ReplacementMap::LowMip> &lowMips, uint64_t &lowMipBytes,
                       std::vector<std::unique_ptr<RenderBuffer>> &lowMipBuffers);
    // Queues the preloaded images of the packs just entered for the stream workers.
    void queuePreloads();
    // Stops the load begun by beginTexturePackLoad, if it still runs, and waits for its thread;
    // the packs of that load when its outcomes were not handed out yet (it ran, or had finished).
    std::optional<std::vector<TexturePackEntry>> stopTexturePackLoad();
    // The outcomes of such a load once what stopped it is done: each of its packs as the cache
    // holds it now, loaded or not loaded for `why`. They are handed out as the load's own would
    // have been, unless another load was begun meanwhile.
    void tellStoppedTexturePackLoad(const std::vector<TexturePackEntry> &packs, const std::string &why);
    // Counts one preload of the last pack load as done (loaded or failed), printing the progress
    // lines.
    void finishPreload(bool loaded);
    void stopThreads();
};

// Writes the database of the loaded folder back into it safely (platform::write_file_safely):
// "vexel.json.new" first, written whole and flushed; then an existing "vexel.json" is copied to
// "vexel.json.old" (replacing the one before) and the new file is renamed over "vexel.json", and
// the folder is synced. False, with the reason on the error stream, when the loaded packs are not
// one folder or a step fails; "vexel.json" is then the database before, whole. A status query
// that fails for another reason than a missing file raises std::filesystem::filesystem_error
// ("exists").
bool saveReplacementDatabase(GPUTextureCache &cache);

} // namespace Vexel
