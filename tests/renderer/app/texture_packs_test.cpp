// Texture packs in the texture cache, on the recording fake of the RHI with the real image
// readers: packs built as folders and archives, loaded, selected from, streamed and unloaded
// through the upload thread's passes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "renderer/app/file_system_zip.h"
#include "renderer/app/texture_cache.h"
#include "renderer/display/tmem_hasher.h"
#include "renderer/display/rdp.h"
#include "renderer/display/state.h"
#include "tests/renderer/app/image_files.h"
#include "tests/renderer/app/texture_cache_fixture.h"
#include "tests/renderer/app/texture_pack_fixture.h"
#include "tests/renderer/app/zip_writer.h"
#include "tests/renderer/support/fake_rhi.h"
#include "tests/support/temp_dir.h"

using namespace Vexel;
using imagefiles::Bytes;
namespace fs = std::filesystem;

namespace {
namespace texture_packs_test {

using cachetest::Bound;
using cachetest::finishes;
using namespace std::chrono_literals;

using packtest::databaseText;
using packtest::png;
using packtest::Replace;
using packtest::text;

// A low-mip file with an R8G8B8A8 image of one mip per path, `side` texels square.
Bytes lowMips(const std::vector<std::pair<std::string, uint32_t>> &images) {
    std::vector<imagefiles::LowMipRecord> records;
    for (const auto &[path, side] : images) records.push_back(imagefiles::lowMipRecord(path, 28, 4, 1, side, side, 1));
    return imagefiles::build(records);
}

// Holds every stream worker at the end of its upload, before it hands the image over, until
// released.
class StreamHold {
public:
    ~StreamHold() {
        release();
        if (recorder_ != nullptr) recorder_->setWaitHook({});
    }
    void arm(fakerhi::Recorder &recorder, const GPUTextureCache &cache) {
        recorder_ = &recorder;
        std::vector<std::thread::id> workers;
        for (const auto &worker : cache.streamWorkers) workers.push_back(worker->thread.get_id());
        recorder.setWaitHook([this, workers] {
            if (std::find(workers.begin(), workers.end(), std::this_thread::get_id()) == workers.end()) return;
            std::unique_lock lock(mutex_);
            held_++;
            condition_.notify_all();
            if (!condition_.wait_for(lock, Bound, [this] { return released_; })) ADD_FAILURE() << "never released";
        });
    }
    bool waitHeld(int count) {
        std::unique_lock lock(mutex_);
        return condition_.wait_for(lock, Bound, [&] { return held_ >= count; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        condition_.notify_all();
    }

private:
    fakerhi::Recorder *recorder_ = nullptr;
    std::mutex mutex_;
    std::condition_variable condition_;
    int held_ = 0;
    bool released_ = false;
};

class TexturePacksTest : public packtest::PackFixture {
protected:
    uint64_t loadedSize(uint32_t pack, const std::string &path) {
        std::lock_guard lock(cache->textureMapMutex);
        const CachedTexture *texture = cache->textureMap.replacementMap.findLoaded(pack, path);
        return texture != nullptr ? texture->memorySize : 0;
    }
    uint64_t lowMipSize(const std::string &path) {
        std::lock_guard lock(cache->textureMapMutex);
        const auto &lowMips = cache->textureMap.replacementMap.lowMips;
        return lowMips.count(path) != 0 ? lowMips.at(path).texture->memorySize : 0;
    }
    std::pair<uint64_t, uint64_t> pool() {
        const TexturePoolStatistics statistics = cache->getMemoryStatistics();
        return {statistics.used, statistics.cached};
    }
    uint64_t streamReads() {
        std::lock_guard lock(cache->statsMutex);
        return cache->streamLoadCount;
    }
    // Every texture moved to shader read by the upload passes so far.
    std::vector<const RenderTexture *> madeReadable() {
        std::vector<const RenderTexture *> textures;
        for (const fakerhi::Submission &submission : recorder.submissions()) {
            if (submission.queue != direct.commandQueue()) continue;
            for (const fakerhi::Command &command : submission.commands[0]) {
                for (const RenderTextureBarrier &barrier : command.textureBarriers) {
                    if (barrier.layout == RenderTextureLayout::SHADER_READ) textures.push_back(barrier.texture);
                }
            }
        }
        return textures;
    }
};

// A streamed replacement shows its low-mip image from the pass that first needs it and its own
// image from the pass after it arrives; without a low-mip image it shows nothing until then.
TEST_F(TexturePacksTest, StreamedReplacementsShowTheirLowMipImageUntilTheyArrive) {
    const fs::path pack = folder("stream", {{"vexel.json", text(databaseText({{0xA1, "tex/wall"}, {0xA2, "tex/floor"}}))},
                                            {"tex/wall.png", png(8, 8, 1)},
                                            {"tex/floor.png", png(16, 4, 2)},
                                            {"vexel-low-mip-cache.bin", lowMips({{"tex/wall.png", 2}})}});
    ASSERT_TRUE(load({pack}));
    const uint64_t low = lowMipSize("tex/wall.png");
    ASSERT_NE(low, 0u);
    EXPECT_EQ(pool(), std::make_pair(low, low)); // low-mip images are pinned
    const RenderTexture *lowTexture;
    {
        std::lock_guard lock(cache->textureMapMutex);
        lowTexture = cache->textureMap.replacementMap.lowMips.at("tex/wall.png").texture->texture.get();
    }

    StreamHold hold;
    hold.arm(recorder, *cache);
    upload(0xA1);
    EXPECT_EQ(bound(0xA1), "low-mip tex/wall.png");
    upload(0xA2);
    EXPECT_EQ(bound(0xA2), "");
    ASSERT_TRUE(hold.waitHeld(1));
    {
        std::lock_guard lock(cache->textureMapMutex);
        const ReplacementMap &map = cache->textureMap.replacementMap;
        EXPECT_EQ(map.streamedPaths[0], (std::unordered_set<std::string>{"tex/wall.png", "tex/floor.png"}));
        EXPECT_EQ(map.pendingChecks[0].count("tex/wall.png"), 1u);
        EXPECT_EQ(map.pendingChecks[0].count("tex/floor.png"), 1u);
    }
    // Seen again while its file is on its way: still one request, one pending check.
    {
        std::vector<uint64_t> evicted;
        cache->evict(frame + 200, evicted);
        upload(0xA1);
        EXPECT_EQ(bound(0xA1), "low-mip tex/wall.png");
        upload(0xA2);
        std::lock_guard lock(cache->textureMapMutex);
        EXPECT_EQ(cache->textureMap.replacementMap.pendingChecks[0].count("tex/wall.png"), 1u);
        EXPECT_EQ(cache->textureMap.replacementMap.pendingChecks[0].count("tex/floor.png"), 1u);
    }
    hold.release();
    streamed();
    EXPECT_EQ(bound(0xA1), "0:tex/wall.png");
    EXPECT_EQ(bound(0xA2), "0:tex/floor.png");
    EXPECT_EQ(streamReads(), 2u);
    const uint64_t wall = loadedSize(0, "tex/wall.png"), floor = loadedSize(0, "tex/floor.png");
    EXPECT_EQ(pool(), std::make_pair(low + wall + floor, low + wall + floor));
    {
        std::lock_guard lock(cache->textureMapMutex);
        const ReplacementMap &map = cache->textureMap.replacementMap;
        EXPECT_TRUE(map.pendingChecks[0].empty());
        // The low-mip image was made readable by the first pass that bound it, and only then.
        const std::vector<const RenderTexture *> readable = madeReadable();
        EXPECT_EQ(std::count(readable.begin(), readable.end(), lowTexture), 1);
        for (const char *path : {"tex/wall.png", "tex/floor.png"}) {
            EXPECT_EQ(std::count(readable.begin(), readable.end(), map.findLoaded(0, path)->texture.get()), 1) << path;
        }
    }
    TextureUse use;
    ASSERT_TRUE(cache->useTexture(0xA2, frame, use));
    EXPECT_TRUE(use.hasReplacement);
    EXPECT_EQ(use.scale[0], 2.0f);
    EXPECT_EQ(use.scale[1], 0.5f);
    EXPECT_TRUE(use.halfShift); // the database's default shift
}

// Ten textures that share one file queue one request and are all bound when it arrives; once no
// slot uses it, the image is trimmed over the limit and streams again when next needed.
TEST_F(TexturePacksTest, SharedFilesStreamOnceAndStreamAgainAfterTrimming) {
    std::vector<Replace> replaced;
    for (uint64_t hash = 0xB0; hash < 0xBA; hash++) replaced.push_back({hash, "shared/brick"});
    ASSERT_TRUE(load({folder("shared", {{"vexel.json", text(databaseText(replaced))}, {"shared/brick.png", png(8, 8, 3)}})}));
    StreamHold hold;
    hold.arm(recorder, *cache);
    for (uint64_t hash = 0xB0; hash < 0xBA; hash++) {
        cache->queueGPUUploadTMEM(hash, frame, nullptr, 0, 8, 8, 0, {}, false);
        if (hash == 0xB4) cache->waitForGPUUploads(); // in two passes
    }
    cache->waitForGPUUploads();
    ASSERT_TRUE(hold.waitHeld(1));
    hold.release();
    streamed();
    for (uint64_t hash = 0xB0; hash < 0xBA; hash++) EXPECT_EQ(bound(hash), "0:shared/brick.png") << hash;
    EXPECT_EQ(streamReads(), 1u);
    const uint64_t brick = loadedSize(0, "shared/brick.png");
    EXPECT_EQ(pool(), std::make_pair(brick, brick));

    // Within the limit while every slot is evicted: kept, evictable.
    cache->setTexturePoolLimit(brick);
    cache->incrementLock();
    std::vector<uint64_t> evicted;
    frame += 200;
    ASSERT_TRUE(cache->evict(frame, evicted));
    EXPECT_EQ(std::count_if(evicted.begin(), evicted.end(), [](uint64_t hash) { return hash >= 0xB0 && hash < 0xBA; }), 10);
    settle();
    EXPECT_EQ(pool(), std::make_pair(uint64_t(0), brick));
    // Over it: trimmed by the next pass, and read again for the next texture that needs it.
    cache->setTexturePoolLimit(brick - 1);
    settle();
    EXPECT_EQ(pool(), std::make_pair(uint64_t(0), uint64_t(0)));
    EXPECT_EQ(loadedSize(0, "shared/brick.png"), 0u);
    cache->decrementLock();
    cache->setTexturePoolLimit(brick);
    upload(0xB3);
    streamed();
    EXPECT_EQ(bound(0xB3), "0:shared/brick.png");
    EXPECT_EQ(streamReads(), 2u);
}

// Preloaded images are resident once the stream workers have read them and stay pinned; a
// stalled one is read by the pass that needs it and bound by that same pass.
TEST_F(TexturePacksTest, PreloadedImagesAreResidentAndStalledOnesLoadInTheirPass) {
    const fs::path pack = folder("ops", {{"vexel.json", text(databaseText({{0xC1, "stall/door", "stall"},
                                                                           {0xC2, "ui/logo", "preload"},
                                                                           {0xC3, "ui/font", "preload"},
                                                                           {0xC4, "ui/cursor", "preload"}}))},
                                         {"stall/door.png", png(4, 4, 4)},
                                         {"ui/logo.png", png(8, 2, 5)},
                                         {"ui/font.png", png(2, 8, 6)},
                                         {"ui/cursor.png", png(1, 1, 7)}});
    testing::internal::CaptureStdout();
    ASSERT_TRUE(load({pack}));
    streamed();
    const std::string progress = testing::internal::GetCapturedStdout();
    EXPECT_EQ(progress.rfind("Preloading 3 texture-pack images\n", 0), 0u) << progress;
    EXPECT_NE(progress.find("Preloaded 3 images in "), std::string::npos) << progress;
    uint64_t preloaded = 0;
    for (const char *path : {"ui/logo.png", "ui/font.png", "ui/cursor.png"}) {
        EXPECT_NE(loadedSize(0, path), 0u) << path;
        preloaded += loadedSize(0, path);
    }
    EXPECT_EQ(pool(), std::make_pair(preloaded, preloaded));
    EXPECT_EQ(streamReads(), 3u);

    const size_t submissions = recorder.submissions().size();
    upload(0xC1, 4, 4);
    EXPECT_EQ(bound(0xC1), "0:stall/door.png");
    EXPECT_EQ(streamReads(), 3u); // not streamed
    // Read by the pass: its copy is on the pass's copy list, its move to shader read on the graphics list.
    const CachedTexture *door;
    {
        std::lock_guard lock(cache->textureMapMutex);
        door = cache->textureMap.replacementMap.findLoaded(0, "stall/door.png");
    }
    const std::vector<fakerhi::Submission> passes = recorder.submissions();
    ASSERT_EQ(passes.size(), submissions + 2);
    const auto &copies = passes[submissions].commands[0];
    EXPECT_TRUE(std::any_of(copies.begin(), copies.end(), [&](const fakerhi::Command &command) {
        return command.kind == fakerhi::Command::Kind::CopyTextureRegion && command.destination.texture == door->texture.get();
    }));
    const std::vector<const RenderTexture *> readable = madeReadable();
    EXPECT_EQ(std::count(readable.begin(), readable.end(), door->texture.get()), 1);
    EXPECT_EQ(pool(), std::make_pair(preloaded + door->memorySize, preloaded + door->memorySize));
    upload(0xC2);
    EXPECT_EQ(bound(0xC2), "0:ui/logo.png");
    EXPECT_EQ(pool(), std::make_pair(preloaded + door->memorySize, preloaded + door->memorySize));

    // Without slots and with no room, the stalled image goes and the preloaded ones stay.
    cache->setTexturePoolLimit(0);
    std::vector<uint64_t> evicted;
    frame += 200;
    cache->evict(frame, evicted);
    settle();
    EXPECT_EQ(pool(), std::make_pair(preloaded, preloaded));
    EXPECT_EQ(loadedSize(0, "stall/door.png"), 0u);
    EXPECT_NE(loadedSize(0, "ui/logo.png"), 0u);
}

// The preload lines tell the truth: each progress line's share is the images done of those
// queued, and the last line counts the images that loaded and names the ones that failed.
TEST_F(TexturePacksTest, PreloadLinesCountWhatLoadedAndWhatFailed) {
    Bytes broken = png(4, 4, 9);
    broken.resize(broken.size() - 20); // cut inside its data
    const fs::path pack = folder("lines", {{"vexel.json", text(databaseText({{0xB1, "a", "preload"},
                                                                             {0xB2, "b", "preload"},
                                                                             {0xB3, "c", "preload"},
                                                                             {0xB4, "broken", "preload"}}))},
                                           {"a.png", png(2, 2, 1)},
                                           {"b.png", png(2, 2, 2)},
                                           {"c.png", png(2, 2, 3)},
                                           {"broken.png", broken}});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(load({pack}));
    streamed();
    testing::internal::GetCapturedStderr();
    const std::string output = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    for (size_t at = 0; at < output.size();) {
        const size_t end = output.find('\n', at);
        lines.push_back(output.substr(at, end - at));
        at = end == std::string::npos ? output.size() : end + 1;
    }
    ASSERT_EQ(lines.size(), 5u) << output;
    EXPECT_EQ(lines[0], "Preloading 4 texture-pack images");
    bool failedYet = false;
    for (uint32_t done = 1; done <= 3; done++) {
        const std::string line = lines[done];
        const std::string start = "Preloading: " + std::to_string(done * 25) + "% done (" + std::to_string(done) + " of 4 images";
        if (line.rfind(start, 0) != 0) {
            ADD_FAILURE() << line;
            continue;
        }
        failedYet = failedYet || line.find(", 1 failed)") != std::string::npos;
        EXPECT_EQ(line.substr(start.size()), failedYet ? ", 1 failed)" : ")") << line;
    }
    EXPECT_EQ(lines[4].rfind("Preloaded 3 images in ", 0), 0u) << lines[4];
    EXPECT_EQ(lines[4].substr(lines[4].size() - std::min<size_t>(lines[4].size(), 12)), " s; 1 failed") << lines[4];
    EXPECT_EQ(cache->preloadProgress().done, 4u);
}

// The load queues the preloads and returns; while a preloaded image is on its way the passes go
// on, a texture it replaces shows the low-mip image (or none) and is never read by a pass, and the
// pass after the image arrives binds it.
TEST_F(TexturePacksTest, PreloadsNeverHoldTheLoadOrThePasses) {
    const fs::path pack = folder("big", {{"vexel.json", text(databaseText({{0xD1, "ui/big", "preload"},
                                                                           {0xD2, "ui/small", "preload"}}))},
                                         {"ui/big.png", png(8, 8, 1)},
                                         {"ui/small.png", png(2, 2, 2)},
                                         {"vexel-low-mip-cache.bin", lowMips({{"ui/big.png", 2}})}});
    StreamHold hold;
    hold.arm(recorder, *cache);
    testing::internal::CaptureStdout();
    finishes([&] { EXPECT_TRUE(load({pack})); }, "a pack load whose preloads are held");
    const std::string queued = testing::internal::GetCapturedStdout();
    EXPECT_EQ(queued, "Preloading 2 texture-pack images\n");
    ASSERT_TRUE(hold.waitHeld(1));
    EXPECT_EQ(cache->preloadProgress().done, 0u);
    EXPECT_EQ(cache->preloadProgress().total, 2u);
    upload(0xD1);
    upload(0xD2);
    EXPECT_EQ(bound(0xD1), "low-mip ui/big.png");
    EXPECT_EQ(bound(0xD2), "");
    {
        std::lock_guard lock(cache->textureMapMutex);
        const ReplacementMap &map = cache->textureMap.replacementMap;
        EXPECT_EQ(map.pendingChecks[0].count("ui/big.png"), 1u);
        EXPECT_EQ(map.pendingChecks[0].count("ui/small.png"), 1u);
        EXPECT_TRUE(map.loaded.empty());
    }
    testing::internal::CaptureStdout();
    hold.release();
    streamed();
    const std::string progress = testing::internal::GetCapturedStdout();
    EXPECT_NE(progress.find("Preloaded 2 images in "), std::string::npos) << progress;
    EXPECT_EQ(bound(0xD1), "0:ui/big.png");
    EXPECT_EQ(bound(0xD2), "0:ui/small.png");
    EXPECT_EQ(streamReads(), 2u); // each read once, by the workers
    EXPECT_EQ(cache->preloadProgress().done, 2u);
    const uint64_t images = loadedSize(0, "ui/big.png") + loadedSize(0, "ui/small.png") + lowMipSize("ui/big.png");
    EXPECT_EQ(pool(), std::make_pair(images, images)); // pinned
}

// One file named by a preloading and a stalled entry, whose preload failed: once the stalled
// entry loads it, it is trimmed only when neither slot shows it.
TEST_F(TexturePacksTest, ASharedImageStaysWhileAnySlotShowsIt) {
    const fs::path pack = folder("shared", {{"vexel.json", text(databaseText({{0x81, "x", "preload"}, {0x82, "x", "stall"}}))},
                                            {"x.png", text("not yet an image")}});
    testing::internal::CaptureStdout();
    ASSERT_TRUE(load({pack}));
    streamed(); // the preload has failed
    testing::internal::GetCapturedStdout();
    testsupport::write_file(pack / "x.png", png(2, 2, 1));
    upload(0x82);
    upload(0x81);
    EXPECT_EQ(bound(0x81), "0:x.png");
    EXPECT_EQ(bound(0x82), "0:x.png");
    cache->setTexturePoolLimit(0);
    cache->incrementLock();
    TextureUse use;
    ASSERT_TRUE(cache->useTexture(0x81, frame + 150, use));
    std::vector<uint64_t> evicted;
    cache->evict(frame + 150, evicted);
    ASSERT_EQ(std::count(evicted.begin(), evicted.end(), 0x82u), 1);
    settle(frame + 150);
    EXPECT_EQ(bound(0x81), "0:x.png");
    frame += 300;
    cache->evict(frame, evicted);
    settle(frame);
    EXPECT_EQ(loadedSize(0, "x.png"), 0u);
    cache->decrementLock();
}

// Of the packs that replace a texture the last in the list wins; each pack is searched under its
// own hash version, which for older versions is computed from the texture memory of a decoded
// texture; a texture made from a range of texture memory is found by its own hash.
TEST_F(TexturePacksTest, SelectionFollowsPackOrderAndEachPacksHashVersion) {
    const std::vector<uint8_t> tmem = imagefiles::pattern(4096, 9);
    TileDescriptor tile{};
    std::tie(tile.fmt, tile.siz, tile.line, tile.tmem) = std::make_tuple(uint8_t(0), uint8_t(2), uint16_t(2), uint16_t(0));
    const uint64_t decoded = 0xD5, range = 0xE5;
    const uint64_t version3 = TMEMHasher::hash(tmem.data(), tile, 8, 8, 0, 3);
    ASSERT_NE(version3, decoded);
    auto stall = [](const std::vector<Replace> &replaced, uint32_t version) {
        return text(databaseText(replaced, version, "stall"));
    };
    const fs::path first = folder("first", {{"vexel.json", stall({{decoded, "a"}, {0x77, "a"}}, 5)}, {"a.png", png(2, 2, 1)}});
    const fs::path second = folder("second", {{"vexel.json", stall({{0x77, "b"}}, 5)}, {"b.png", png(2, 2, 2)}});
    const fs::path old = folder("old", {{"vexel.json", stall({{version3, "c"}, {range, "c"}}, 3)}, {"c.png", png(2, 2, 3)}});

    ASSERT_TRUE(load({first, second}));
    upload(0x77);
    EXPECT_EQ(bound(0x77), "1:b.png");
    ASSERT_TRUE(load({second, first}));
    settle();
    EXPECT_EQ(bound(0x77), "1:a.png");

    ASSERT_TRUE(load({first, old}));
    cache->queueGPUUploadTMEM(decoded, frame, tmem.data(), 4096, 8, 8, 0, tile, true);
    cache->queueGPUUploadTMEM(range, frame, tmem.data(), 4096, 8, 8, 0, tile, false);
    cache->waitForGPUUploads();
    EXPECT_EQ(bound(decoded), "1:c.png");
    EXPECT_EQ(bound(range), "1:c.png");
    EXPECT_TRUE(cache->hasHash(version3));
    EXPECT_FALSE(cache->hasHash(decoded + 1));

    // With a hash to match, only the packs whose own hash of the texture is that one count.
    struct Case {
        uint64_t onlyHash;
        std::vector<std::pair<uint32_t, std::string>> checks; // pack, path
    };
    const Case cases[] = {
        {0, {{1, "c.png"}, {0, "a.png"}, {1, "c.png"}}},
        {decoded, {{0, "a.png"}}},
        {version3, {{1, "c.png"}}},
        {range, {{1, "c.png"}}},
        {0x1234, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.onlyHash);
        std::vector<std::pair<uint32_t, std::string>> checks;
        std::lock_guard pass(cache->passMutex);
        std::lock_guard lock(cache->textureMapMutex);
        cache->refreshReplacements(true, c.onlyHash);
        std::lock_guard queue(cache->uploadMutex);
        std::map<uint64_t, uint32_t> slots(cache->textureMap.hashIndex.begin(), cache->textureMap.hashIndex.end());
        for (const ReplacementResolvedPath &check : cache->replacementChecks) {
            EXPECT_TRUE(slots.count(check.hash) != 0) << "a check is bound by the texture's own hash";
            checks.emplace_back(check.packIndex, check.relativePath);
        }
        std::sort(checks.begin(), checks.end());
        std::vector<std::pair<uint32_t, std::string>> expected = c.checks;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(checks, expected);
    }
}

// Bad packs: what is printed, what the load answers and what stays loaded. A pack that cannot be
// opened is left out and the others load; each case follows a good load, which it replaces.
TEST_F(TexturePacksTest, LoadingReportsBadPacksAndLeavesOutOnlyThoseThatCannotBeOpened) {
    const std::string database = databaseText({{0x51, "wall"}});
    const Bytes wall = png(4, 4, 1);
    const fs::path good = folder("good", {{"vexel.json", text(databaseText({{0x50, "old"}}))}, {"old.png", png(2, 2, 1)}});
    Bytes cutLowMips = lowMips({{"wall.png", 4}});
    cutLowMips.resize(cutLowMips.size() - 1);
    const fs::path unlisted = temp / "unlisted";
    fs::create_directories(unlisted);
    fs::create_symlink("loop", unlisted / "loop");
    testsupport::write_text(unlisted / "vexel.json", database);
    testsupport::write_file(unlisted / "wall.png", wall);

    struct Case {
        std::string name;
        std::vector<fs::path> packs;
        size_t loaded;                  // packs that load; the load answers true when that is all
        std::vector<std::string> lines; // each printed on the error stream
        bool replaces;                  // hash 0x51 is replaced
        std::map<std::string, uint32_t> lowMips; // path -> width of the image kept
        bool editable;
        std::string problem = {}; // in what the Textures tab shows of the packs
    };
    // A pack whose database (and image) is compressed with the method: it loads when libzip decodes
    // that method, and is left out with a line naming the entry and the method when it does not.
    const auto compressed = [&](const std::string &method, uint16_t number) {
        const std::string file = method + ".vxz";
        if (testzip::libzipDecodes(number) && testzip::libzipWrites(number)) {
            testsupport::write_file(temp / file, testzip::writtenByLibzip({{"vexel.json", text(database)}, {"wall.png", wall}}, number));
            return Case{"vexel.json compressed with " + method, {temp / file}, 1, {}, true, {}, false};
        }
        archive(file, {testzip::undecodable("vexel.json", number, text(database)), testzip::stored("wall.png", wall)});
        return Case{"vexel.json compressed with " + method,
                    {temp / file},
                    0,
                    {"Failed to load file system as a pack for replacements.", file,
                     "entry \"vexel.json\" is compressed with " + method + " (method " + std::to_string(number) + ")"},
                    false,
                    {},
                    false};
    };
    const Case cases[] = {
        {"one folder",
         {folder("one", {{"vexel.json", text(database)}, {"wall.png", wall}})}, 1, {}, true, {}, true},
        {"a folder and an archive",
         {temp / "one", archive("one.vxz", {testzip::stored("vexel.json", text(database))})}, 2,
         {"Failed to load replacement image \"wall\". (pack \"" + (temp / "one.vxz").string() +
          "\"): the pack has no such file (wall.dds or wall.png)"},
         true, {}, false},
        {"an archive with a folder prefix is listed below it",
         {}, 1, {}, true, {}, false},
        {"invalid JSON",
         {folder("json", {{"vexel.json", text("{\"textures\": [")}, {"wall.png", wall},
                          {"vexel-low-mip-cache.bin", lowMips({{"wall.png", 4}})}})},
         1, {"JSON parsing error: ", (temp / "json").string()}, false, {{"wall.png", 4}}, true},
        {"a member of the wrong type",
         {folder("type", {{"vexel.json", text("{\"textures\": 5}")}, {"wall.png", wall}})},
         1, {"JSON parsing error: ", (temp / "type").string()}, false, {}, true},
        {"a missing second entry",
         {temp / "one", temp / "missing"}, 1,
         {"Failed to identify what type of filesystem the path is.", (temp / "missing").string()}, true, {}, true},
        {"hash version 6",
         {folder("v6", {{"vexel.json", text(databaseText({{0x51, "wall"}}, 6))}, {"wall.png", wall},
                        {"vexel-low-mip-cache.bin", lowMips({{"wall.png", 4}})}})},
         1, {}, false, {{"wall.png", 4}}, true},
        {"a low-mip file cut short",
         {folder("cut", {{"vexel.json", text(database)}, {"wall.png", wall}, {"vexel-low-mip-cache.bin", cutLowMips}})},
         1, {"Failed to load low mip cache.", (temp / "cut").string(), ": "}, true, {}, true},
        {"one low-mip path in two packs: the later pack's image",
         {folder("low1", {{"vexel-low-mip-cache.bin", lowMips({{"wall.png", 2}, {"sky.png", 2}})}}),
          folder("low2", {{"vexel-low-mip-cache.bin", lowMips({{"wall.png", 8}})}})},
         2, {}, false, {{"wall.png", 8}, {"sky.png", 2}}, false},
        {"an archive that is no zip before a good pack",
         {folder("junk", {{"junk.vxz", text("no archive")}}) / "junk.vxz", temp / "one"}, 1,
         {"Failed to load file system as a pack for replacements.", "junk.vxz", "not a readable zip archive"}, true, {},
         true},
        // A link loop is no file of the pack; the rest of the folder loads.
        {"a folder holding a link loop",
         {unlisted}, 1, {}, true, {}, true},
        {"an image the database names that the folder lacks",
         {folder("lacks", {{"vexel.json", text(databaseText({{0x51, "wall"}, {0x53, "sub/gone.png"}}))}, {"wall.png", wall}})},
         1,
         {"Failed to load replacement image \"sub/gone.png\". (pack \"" + (temp / "lacks").string() +
          "\"): the pack has no such file (sub/gone.dds or sub/gone.png)"},
         true, {}, true},
        {"an image in Deflate64 beside a good pack",
         {temp / "one", archive("deflate64.vxz", {testzip::stored("vexel.json", text(databaseText({{0x52, "wall"}}))),
                                                  testzip::undecodable("wall.png", 9, wall)})},
         1,
         {"Failed to load file system as a pack for replacements.", "deflate64.vxz",
          "entry \"wall.png\" is compressed with Deflate64 (method 9), which this program cannot decompress"},
         true, {}, true},
        {"an image in PPMd",
         {archive("ppmd.vxz", {testzip::stored("vexel.json", text(database)), testzip::undecodable("wall.png", 98, wall)})},
         0, {"ppmd.vxz", "entry \"wall.png\" is compressed with PPMd (method 98)"}, false, {}, false},
        compressed("bzip2", 12),
        compressed("LZMA", 14),
        {"an encrypted image beside a good pack",
         {temp / "one", archive("aes.vxz", {testzip::stored("vexel.json", text(databaseText({{0x52, "wall"}}))),
                                            testzip::encrypted("wall.png", testzip::Encryption::AES, wall)})},
         1,
         {"Failed to load file system as a pack for replacements.", "aes.vxz",
          "entry \"wall.png\" is encrypted (AES-256 encryption), which this program cannot read"},
         true, {}, true, "entry \"wall.png\" is encrypted (AES-256 encryption)"},
        {"an encrypted vexel.json",
         {archive("locked.vxz", {testzip::encrypted("vexel.json", testzip::Encryption::Traditional, text(database)),
                                 testzip::stored("wall.png", wall)})},
         0, {"locked.vxz", "entry \"vexel.json\" is encrypted (traditional PKWARE encryption)"}, false, {}, false},
        {"a vexel.json that does not match its CRC-32",
         {archive("crc.vxz", {[&] {
                                  testzip::Entry json = testzip::deflated("vexel.json", text(database));
                                  json.crc ^= 1;
                                  return json;
                              }(),
                              testzip::stored("wall.png", wall)})},
         1, {"Failed to read \"vexel.json\". (pack \"" + (temp / "crc.vxz").string() + "\"): its bytes do not match their CRC-32"},
         false, {}, false, "its vexel.json cannot be read (its bytes do not match their CRC-32), so it replaces nothing"},
        {"a low-mip file cut inside its deflate data",
         {archive("cutlow.vxz", {testzip::stored("vexel.json", text(database)), testzip::stored("wall.png", wall),
                                 [&] {
                                     testzip::Entry low = testzip::deflated("vexel-low-mip-cache.bin", lowMips({{"wall.png", 4}}));
                                     low.data.resize(low.data.size() / 2);
                                     low.compressedSize = low.data.size();
                                     return low;
                                 }()})},
         1, {"Failed to load low mip cache.", "cutlow.vxz", "its deflate data is cut short ("}, true, {}, false,
         "its low-mip cache cannot be used (its deflate data is cut short ("},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TexturePackEntry> packs;
        for (const fs::path &path : c.packs) packs.push_back({path, ""});
        if (c.packs.empty()) {
            testsupport::write_file(temp / "prefixed.vxz",
                                    testzip::build({testzip::stored("pack/vexel.json", text(database)),
                                                    testzip::stored("pack/wall.png", wall),
                                                    testzip::stored("vexel.json", text("{}"))}));
            packs.push_back({temp / "prefixed.vxz", "pack"});
        }
        ASSERT_TRUE(load({good}));
        ASSERT_TRUE(cache->hasHash(0x50));
        testing::internal::CaptureStderr();
        std::vector<TexturePackOutcome> outcomes;
        EXPECT_EQ(cache->loadTexturePack(packs, &outcomes), c.loaded == packs.size());
        const std::string errors = testing::internal::GetCapturedStderr();
        for (const std::string &line : c.lines) EXPECT_NE(errors.find(line), std::string::npos) << line << " in: " << errors;
        if (c.lines.empty()) {
            EXPECT_EQ(errors, "");
        }
        ASSERT_EQ(outcomes.size(), packs.size());
        EXPECT_EQ(size_t(std::count_if(outcomes.begin(), outcomes.end(), [](const TexturePackOutcome &o) { return o.loaded; })),
                  c.loaded);
        std::string problems;
        for (const TexturePackOutcome &outcome : outcomes) {
            if (!outcome.loaded) {
                EXPECT_NE(outcome.problem, ""); // the Textures tab shows why
            }
            problems += outcome.problem + "\n";
        }
        EXPECT_NE(problems.find(c.problem), std::string::npos) << c.problem << " in: " << problems;
        EXPECT_FALSE(cache->hasHash(0x50)); // the previous packs are gone either way
        EXPECT_EQ(cache->hasHash(0x51), c.replaces);
        EXPECT_FALSE(cache->hasHash(0x52));
        std::lock_guard lock(cache->textureMapMutex);
        const ReplacementMap &map = cache->textureMap.replacementMap;
        std::map<std::string, uint32_t> kept;
        for (const auto &[path, lowMip] : map.lowMips) kept[path] = lowMip.texture->width;
        EXPECT_EQ(kept, c.lowMips);
        EXPECT_EQ(map.editable, c.editable);
        EXPECT_EQ(map.fileSystems.size(), c.loaded);
        EXPECT_EQ(map.packEntries.size(), c.loaded);
        // The packs that loaded keep their order, and are indexed by it.
        for (uint32_t pack = 0; pack < map.resolvedMaps.size(); pack++) {
            for (const auto &[hash, resolved] : map.resolvedMaps[pack]) EXPECT_EQ(resolved.packIndex, pack);
        }
    }
}

// A load begun on the cache's own thread keeps the packs loaded before until it commits the new
// ones, and gives its outcomes once; unloading (like a new load or the cache's end) stops a load
// that still runs, and nothing of it is loaded afterwards.
TEST_F(TexturePacksTest, ABackgroundLoadCommitsOnceAndStopsWhenUnloaded) {
    const fs::path one = folder("one", {{"vexel.json", text(databaseText({{0x71, "a"}}))}, {"a.png", png(2, 2, 1)}});
    const fs::path two = folder("two", {{"vexel.json", text(databaseText({{0x72, "b"}}))}, {"b.png", png(2, 2, 1)}});
    ASSERT_TRUE(load({one}));
    testing::internal::CaptureStderr();
    cache->beginTexturePackLoad({{two, ""}, {temp / "missing", ""}});
    std::optional<std::vector<TexturePackOutcome>> outcomes;
    for (const auto deadline = std::chrono::steady_clock::now() + Bound;
         !(outcomes = cache->finishedTexturePackLoad()) && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(1ms);
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(outcomes.has_value());
    ASSERT_EQ(outcomes->size(), 2u);
    EXPECT_TRUE((*outcomes)[0].loaded);
    EXPECT_FALSE((*outcomes)[1].loaded);
    EXPECT_NE(errors.find("Failed to identify what type of filesystem the path is."), std::string::npos) << errors;
    EXPECT_FALSE(cache->finishedTexturePackLoad().has_value()); // once
    EXPECT_TRUE(cache->hasHash(0x72));
    EXPECT_FALSE(cache->hasHash(0x71));

    // Stopped by the renderer tools' own load or unload (running, or finished with its outcomes
    // not yet handed out), the load ends once they are done, with its packs as they left them.
    struct Stop {
        std::string name;
        std::function<void()> stop;
        std::vector<std::string> outcomes; // "loaded" or the problem, per pack of the load
    };
    const Stop stops[] = {
        {"unloaded", [&] { cache->unloadReplacements(); },
         {"the texture packs were unloaded", "the texture packs were unloaded"}},
        {"another load", [&] { cache->loadTexturePack({{two, ""}}); },
         {"other packs were loaded in its place", "loaded"}},
    };
    for (const Stop &stop : stops) {
        for (const bool finished : {false, true}) {
            SCOPED_TRACE(stop.name + (finished ? " after the load finished" : ""));
            cache->beginTexturePackLoad({{one, ""}, {two, ""}});
            for (const auto deadline = std::chrono::steady_clock::now() + Bound;
                 finished && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(1ms)) {
                std::lock_guard lock(cache->packLoadMutex);
                if (cache->packLoadOutcomes.has_value()) break;
            }
            stop.stop();
            const std::optional<std::vector<TexturePackOutcome>> ended = cache->finishedTexturePackLoad();
            ASSERT_TRUE(ended.has_value());
            std::vector<std::string> shown;
            for (const TexturePackOutcome &outcome : *ended) {
                shown.push_back(outcome.loaded ? "loaded" : outcome.problem);
            }
            EXPECT_EQ(shown, stop.outcomes);
            EXPECT_FALSE(cache->finishedTexturePackLoad().has_value()); // once
            EXPECT_FALSE(cache->hasHash(0x71));
        }
    }
    cache->beginTexturePackLoad({{one, ""}}); // stopped by the cache's end
}

// A pack file whose archive entry claims 2^40 bytes is never allocated: its preload, its stream
// and its read in a pass all count as failed reads, and so does a low-mip file of that size.
TEST_F(TexturePacksTest, FilesClaimingHugeSizesCountAsFailedReads) {
    const Bytes image = png(4, 4, 1);
    auto huge = [&](const std::string &name) {
        testzip::Entry entry = testzip::deflated(name, image);
        entry.uncompressedSize = uint64_t(1) << 40;
        return entry;
    };
    const fs::path pack = archive("huge.vxz", {testzip::stored("vexel.json", text(databaseText({{0x61, "preload", "preload"},
                                                                                                  {0x62, "stream"},
                                                                                                  {0x63, "stall", "stall"},
                                                                                                  {0x64, "fine", "stall"}}))),
                                               huge("preload.png"), huge("stream.png"), huge("stall.png"),
                                               huge("vexel-low-mip-cache.bin"), testzip::stored("fine.png", image)});
    {
        std::unique_ptr<FileSystemZip> zip = FileSystemZip::create(pack);
        ASSERT_NE(zip, nullptr);
        ASSERT_EQ(zip->getSize("stream.png"), uint64_t(1) << 40);
    }
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(load({pack}));
    const std::string errors = testing::internal::GetCapturedStderr();
    for (uint64_t hash : {0x61, 0x62, 0x63, 0x64}) upload(hash);
    streamed(); // the preload's progress lines are printed by then
    testing::internal::GetCapturedStdout();
    EXPECT_NE(errors.find("Failed to load low mip cache."), std::string::npos) << errors;
    EXPECT_EQ(bound(0x61), "");
    EXPECT_EQ(bound(0x62), "");
    EXPECT_EQ(bound(0x63), "");
    EXPECT_EQ(bound(0x64), "0:fine.png");
    EXPECT_EQ(streamReads(), 2u); // the preload and the stream, each read once
    {
        std::lock_guard lock(cache->textureMapMutex);
        const ReplacementMap &map = cache->textureMap.replacementMap;
        EXPECT_EQ(map.streamedPaths[0], (std::unordered_set<std::string>{"preload.png", "stream.png"}));
        EXPECT_EQ(map.pendingChecks[0].count("stream.png"), 1u); // waits until the packs are loaded again
    }
}

// Every image that cannot be read or does not load is told once per load in one line naming the
// pack, the file and the reason, however often textures ask for it; the texture shows no
// replacement.
TEST_F(TexturePacksTest, ImagesThatDoNotLoadAreToldOnceWithThePackTheFileAndTheReason) {
    using imagefiles::build;
    using imagefiles::ddsDX10;
    Bytes cutDDS = build(ddsDX10(71, 9, 9, 4, imagefiles::pattern(imagefiles::ddsChainBytes(9, 9, 4, 8, 4))));
    cutDDS.resize(cutDDS.size() - 1);
    Bytes cutPNG = png(4, 4, 1);
    cutPNG.resize(cutPNG.size() - 20);
    struct File {
        uint64_t hash;
        std::string name;
        Bytes bytes;
        std::string operation;
        std::string why;
    };
    const File files[] = {
        {0x41, "cut.dds", cutDDS, "stream", "DDS mip 3 needs bytes 236 to 244 of a file of 243 bytes"},
        {0x42, "wide.dds", build(ddsDX10(71, 65536, 65536, 1, {})), "stall",
         "DDS image of 65536 x 65536 texels is larger than 8192 a side"},
        {0x43, "huge.png", imagefiles::pngHeaderOnly(16384, 16384, 8, 6), "preload",
         "PNG image of 16384 x 16384 texels is larger than 8192 a side"},
        {0x44, "bad.png", cutPNG, "stall", "PNG does not decode"},
        {0x45, "note.png", text("not an image"), "stream", "neither a DDS nor a PNG file"},
    };
    std::vector<Replace> replaced;
    std::map<std::string, Bytes> contents;
    for (const File &f : files) {
        replaced.push_back({f.hash, f.name.substr(0, f.name.size() - 4), f.operation});
        contents[f.name] = f.bytes;
    }
    // A file the pack lacks, named by two of its entries; FIFOs where images would be, one named
    // with its extension in another letter case.
    replaced.push_back({0x46, "gone", "stream"});
    replaced.push_back({0x47, "gone", "preload"});
    replaced.push_back({0x48, "pipe", "stream"});
    replaced.push_back({0x49, "tube.PNG", "preload"});
    contents["vexel.json"] = text(databaseText(replaced));
    const fs::path pack = folder("broken", contents);
    ASSERT_EQ(::mkfifo((pack / "pipe.png").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((pack / "Tube.png").c_str(), 0600), 0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(load({pack}));
    for (int round = 0; round < 2; round++) {
        for (const File &f : files) upload(f.hash);
        streamed();
        std::vector<uint64_t> evicted;
        frame += 200;
        cache->evict(frame, evicted);
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    std::vector<File> told(std::begin(files), std::end(files));
    told.push_back({0x46, "gone", {}, "", "the pack has no such file (gone.dds or gone.png)"});
    told.push_back({0x48, "pipe", {}, "", ": pipe.png is a FIFO, not a file"});
    told.push_back({0x49, "tube.PNG", {}, "", ": it is a FIFO, not a file"});
    for (const File &f : told) {
        SCOPED_TRACE(f.name);
        const std::string start = "Failed to load replacement image \"" + f.name + "\".";
        const size_t at = errors.find(start);
        ASSERT_NE(at, std::string::npos) << errors;
        EXPECT_EQ(errors.find(start, at + 1), std::string::npos) << "told twice: " << errors;
        const std::string line = errors.substr(at, errors.find('\n', at) - at);
        EXPECT_NE(line.find("(pack \"" + pack.string() + "\")"), std::string::npos) << line;
        EXPECT_NE(line.find(f.why), std::string::npos) << line;
    }
    for (const File &f : files) {
        upload(f.hash);
        EXPECT_EQ(bound(f.hash), "") << f.name;
    }
}

// The images of the loaded packs share one budget, set from what the machine leaves: one past it
// is refused with a line that names the budget (in any pack), and loads once others have gone.
TEST_F(TexturePacksTest, ImagesPastTheBudgetAreRefusedUntilOthersGo) {
    // Room for two 8 x 8 PNGs (a texture of 8 rows at a pitch of 256 bytes each) and the upload of
    // a third (its buffer and its decoded pixels), no more.
    cache->machineMemory = [] { return MachineMemory{ImageAddressSpaceReserve + 3 * 2048 + 256, 0, {}}; };
    const fs::path first = folder("first", {{"vexel.json", text(databaseText({{0x31, "a"}, {0x32, "b"}, {0x33, "c"}}, 5, "stall"))},
                                            {"a.png", png(8, 8, 1)},
                                            {"b.png", png(8, 8, 2)},
                                            {"c.png", png(8, 8, 3)}});
    const fs::path second = folder("second", {{"vexel.json", text(databaseText({{0x34, "d"}}, 5, "stall"))},
                                              {"d.png", png(8, 8, 4)}});
    ASSERT_TRUE(load({first, second}));
    upload(0x31);
    upload(0x32);
    testing::internal::CaptureStderr();
    upload(0x33);
    upload(0x34);
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string why = "PNG image of 8 x 8 texels needs 4352 bytes to load, past the 6400 bytes that texture-pack "
                            "images may take (the address-space limit of 1024.0 MiB less the 0 bytes the program uses "
                            "and 1024.0 MiB kept for the renderer), of which 4096 bytes are held";
    EXPECT_NE(errors.find("Failed to load replacement image \"c.png\". (pack \"" + first.string() + "\"): " + why),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("Failed to load replacement image \"d.png\". (pack \"" + second.string() + "\"): " + why),
              std::string::npos)
        << errors;
    EXPECT_EQ(bound(0x31), "0:a.png");
    EXPECT_EQ(bound(0x32), "0:b.png");
    EXPECT_EQ(bound(0x33), "");
    EXPECT_EQ(bound(0x34), "");

    // Every texture evicted and its image trimmed and released: the bytes are given back.
    cache->setTexturePoolLimit(0);
    cache->incrementLock();
    std::vector<uint64_t> evicted;
    frame += 200;
    ASSERT_TRUE(cache->evict(frame, evicted));
    settle(frame);
    cache->decrementLock();
    upload(0x33);
    upload(0x34);
    EXPECT_EQ(bound(0x33), "0:c.png");
    EXPECT_EQ(bound(0x34), "1:d.png");
}

// Under a budget that holds some of a pack's preloaded images: those load, each of the others is
// skipped with a line naming the budget (before anything of it is made), and the count lines
// count only the images that loaded and say how many failed.
TEST_F(TexturePacksTest, PreloadsPastTheBudgetAreSkippedAndTheCountSaysSo) {
    // Two 8 x 8 PNGs and the upload of one more.
    cache->machineMemory = [] { return MachineMemory{{}, 0, ImageMemoryReserve + 3 * 2048 + 256}; };
    std::map<std::string, Bytes> files;
    std::vector<Replace> replaced;
    for (uint8_t i = 0; i < 4; i++) {
        files["ui/" + std::to_string(i) + ".png"] = png(8, 8, i);
        replaced.push_back({0xE0u + i, "ui/" + std::to_string(i), "preload"});
    }
    files["vexel.json"] = text(databaseText(replaced));
    const fs::path pack = folder("big", files);
    const size_t alive = recorder.aliveCount();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(load({pack}));
    streamed();
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string progress = testing::internal::GetCapturedStdout();
    EXPECT_EQ(progress.substr(0, progress.rfind(" in ")),
              "Preloading 4 texture-pack images\n"
              "Preloading: 25% done (1 of 4 images)\n"
              "Preloading: 50% done (2 of 4 images)\n"
              "Preloading: 75% done (3 of 4 images, 1 failed)\n"
              "Preloaded 2 images");
    EXPECT_NE(progress.find(" s; 2 failed\n"), std::string::npos) << progress;
    size_t skipped = 0;
    for (size_t at = errors.find("Failed to load replacement image"); at != std::string::npos;
         at = errors.find("Failed to load replacement image", at + 1), skipped++) {
        const std::string line = errors.substr(at, errors.find('\n', at) - at);
        EXPECT_NE(line.find("needs 4352 bytes to load, past the 6400 bytes that texture-pack images may take (the "
                            "1024.0 MiB of memory available less 1024.0 MiB kept for the rest of the machine)"),
                  std::string::npos)
            << line;
    }
    EXPECT_EQ(skipped, 2u) << errors;
    size_t shown = 0;
    for (uint8_t i = 0; i < 4; i++) shown += loadedSize(0, "ui/" + std::to_string(i) + ".png") != 0 ? 1 : 0;
    EXPECT_EQ(shown, 2u);
    EXPECT_EQ(cache->preloadProgress().failed, 2u);
    // The skipped images made nothing, and the loaded ones keep their textures alone (beside the
    // TMEM texture and the upload buffer of the pass that settles).
    EXPECT_EQ(recorder.aliveCount() - alive, 2u + 2u);

    // Loaded again (as Apply & Save and "Rescan now" do) while the images of the first load are
    // still held, which the machine's reading counts as taken: those images are about to be given
    // back, so as many load again.
    const uint64_t held = cache->imageBudget->used();
    EXPECT_EQ(held, 2u * 2048u);
    cache->machineMemory = [held] { return MachineMemory{{}, 0, ImageMemoryReserve + 3 * 2048 + 256 - held}; };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(load({pack}));
    streamed();
    const std::string again = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    shown = 0;
    for (uint8_t i = 0; i < 4; i++) shown += loadedSize(0, "ui/" + std::to_string(i) + ".png") != 0 ? 1 : 0;
    EXPECT_EQ(shown, 2u) << again;
    EXPECT_NE(again.find("(the 1024.0 MiB of memory available and the 4096 bytes the images loaded before give "
                         "back less 1024.0 MiB kept for the rest of the machine)"),
              std::string::npos)
        << again;
}

// A machine whose memory leaves nothing for the images at a load (900 MB available, under the
// 1 GiB kept for the rest of the machine) gets one line with the figures, not one per image; the
// next load, once memory has come free, reads the machine again and loads them.
TEST_F(TexturePacksTest, ABudgetOfNothingIsToldOnceAndTheNextLoadTakesItAgain) {
    uint64_t available = 900000000;
    cache->machineMemory = [&available] { return MachineMemory{{}, 0, available}; };
    std::map<std::string, Bytes> files;
    std::vector<Replace> replaced;
    for (uint8_t i = 0; i < 4; i++) {
        files["ui/" + std::to_string(i) + ".png"] = png(8, 8, i);
        replaced.push_back({0xF0u + i, "ui/" + std::to_string(i), "preload"});
    }
    files["wall.png"] = png(8, 8, 9);
    replaced.push_back({0xF8, "wall"});
    files["vexel.json"] = text(databaseText(replaced));
    const fs::path pack = folder("small", files);
    auto shown = [&] {
        size_t count = loadedSize(0, "wall.png") != 0 ? 1 : 0;
        for (uint8_t i = 0; i < 4; i++) count += loadedSize(0, "ui/" + std::to_string(i) + ".png") != 0 ? 1 : 0;
        return count;
    };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(load({pack}));
    streamed();
    upload(0xF8);
    streamed();
    upload(0xF8);
    const std::string errors = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(errors,
              "Texture-pack images are not loaded: the machine leaves them 0 bytes (the 858.3 MiB of memory "
              "available less 1024.0 MiB kept for the rest of the machine); they are tried again when the packs are "
              "loaded again\n");
    EXPECT_EQ(shown(), 0u);
    EXPECT_EQ(bound(0xF8), "");

    available = ImageMemoryReserve + (uint64_t(64) << 20);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(load({pack}));
    streamed();
    upload(0xF8);
    streamed();
    upload(0xF8);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(shown(), 5u);
    EXPECT_EQ(bound(0xF8), "0:wall.png");
}

// Limits the process's address space to what it holds now and `more` bytes.
void limitAddressSpaceToCurrentAnd(uint64_t more) {
    std::FILE *statm = std::fopen("/proc/self/statm", "r");
    unsigned long long pages = 0;
    const bool read = statm != nullptr && std::fscanf(statm, "%llu", &pages) == 1;
    if (statm != nullptr) std::fclose(statm);
    struct rlimit limit {};
    if (!read || getrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    limit.rlim_cur = pages * uint64_t(sysconf(_SC_PAGESIZE)) + more;
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
}

// Under a lowered address-space limit, in a child process: where the limit leaves nothing beside
// what the renderer keeps, every preloaded image is skipped under the load's one line that says
// so, and none fails with an allocation that blames the image; with room for a few, those load and the others are
// skipped, and the count line counts those that loaded.
TEST_F(TexturePacksTest, UnderALoweredAddressSpaceLimitTheImagesThatFitLoad) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory takes the address space a limit would count";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr uint32_t Side = 256; // a texture of 256 KiB, 768 KiB while it loads
    constexpr int Images = 16;
    std::map<std::string, Bytes> files;
    std::vector<Replace> replaced;
    for (int i = 0; i < Images; i++) {
        // One colour each: small files that decode quickly.
        files["ui/" + std::to_string(i) + ".png"] = imagefiles::encodePNG(Bytes(Side * Side * 4, uint8_t(i)), Side, Side, 4);
        replaced.push_back({0x900u + uint64_t(i), "ui/" + std::to_string(i), "preload"});
    }
    files["vexel.json"] = text(databaseText(replaced));
    const fs::path pack = folder("limited", files);
    auto round = [&](uint64_t more, int &loaded, std::string &problems) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        limitAddressSpaceToCurrentAnd(more);
        if (!load({pack})) problems += "the pack did not load; ";
        streamed();
        const std::string errors = testing::internal::GetCapturedStderr();
        const std::string output = testing::internal::GetCapturedStdout();
        loaded = 0;
        for (int i = 0; i < Images; i++) loaded += loadedSize(0, "ui/" + std::to_string(i) + ".png") != 0 ? 1 : 0;
        // A line per image skipped, or one for them all when the budget leaves nothing.
        int skipped = 0, nothing = 0;
        for (size_t at = errors.find('\n'), from = 0; at != std::string::npos; from = at + 1, at = errors.find('\n', from)) {
            const std::string line = errors.substr(from, at - from);
            if (line.find("past the ") != std::string::npos &&
                line.find("that texture-pack images may take (the address-space limit of ") != std::string::npos) {
                skipped++;
            } else if (line.find("Texture-pack images are not loaded: the machine leaves them 0 bytes (the "
                                 "address-space limit of ") == 0) {
                nothing++;
            } else {
                problems += "a line that is not the budget's: " + line + "; ";
            }
        }
        if (nothing > 1 || (nothing == 1 && (loaded != 0 || skipped != 0)) || (nothing == 0 && loaded + skipped != Images)) {
            problems += "loaded and skipped do not add up: " + errors + "; ";
        }
        const int failed = Images - loaded;
        const std::string count = "Preloaded " + std::to_string(loaded) + (loaded == 1 ? " image in " : " images in ");
        if (output.find(count) == std::string::npos ||
            output.find(" s; " + std::to_string(failed) + " failed\n") == std::string::npos) {
            problems += "the count line is not " + count + "... " + std::to_string(failed) + " failed: " + output + "; ";
        }
    };
    EXPECT_EXIT(
        {
            int loaded = 0;
            std::string problems;
            round(32u << 20, loaded, problems);
            if (loaded != 0) problems += std::to_string(loaded) + " loaded with no room; ";
            round(ImageAddressSpaceReserve + (3u << 20), loaded, problems);
            if (loaded == 0 || loaded == Images) problems += std::to_string(loaded) + " loaded with room for a few; ";
            std::fputs(problems.c_str(), stderr);
            std::fflush(stderr);
            std::_Exit(problems.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A block-compressed chain of a size that is not whole blocks streams in at its own size, every
// level as the file stores it; meanwhile the pack's low-mip record, made of the image's last
// levels, shows those levels.
TEST_F(TexturePacksTest, AnUnevenBlockChainStreamsAndItsLowMipsAreItsOwnLevels) {
    const std::vector<size_t> sizes = imagefiles::ddsMipBytes(18, 18, 5, 8, 4); // 5, 3, 1, 1 and 1 blocks a side
    const Bytes dds = imagefiles::build(
        imagefiles::ddsDX10(71, 18, 18, 5, imagefiles::pattern(imagefiles::ddsChainBytes(18, 18, 5, 8, 4), 7)));
    const std::vector<Bytes> levels = imagefiles::ddsLevels(dds, 148, sizes);
    // The low-mip record of the 4 x 4, 2 x 2 and 1 x 1 levels, as the pack tools write it.
    imagefiles::LowMipRecord record = imagefiles::lowMipRecord("tex/wall.dds", 71, 8, 4, 4, 4, 3);
    record.mips = {levels[2], levels[3], levels[4]};
    ASSERT_TRUE(load({folder("uneven", {{"vexel.json", text(databaseText({{0xA7, "tex/wall"}}))},
                                        {"tex/wall.dds", dds},
                                        {"vexel-low-mip-cache.bin", imagefiles::build({record})}})}));
    auto levelsOf = [](const CachedTexture &texture) {
        std::vector<Bytes> held;
        auto *fake = static_cast<fakerhi::FakeTexture *>(texture.texture.get());
        for (uint32_t i = 0; fake->level(i) != nullptr; i++) held.push_back(*fake->level(i));
        return held;
    };
    StreamHold hold;
    hold.arm(recorder, *cache);
    upload(0xA7);
    EXPECT_EQ(bound(0xA7), "low-mip tex/wall.dds");
    {
        std::lock_guard lock(cache->textureMapMutex);
        EXPECT_EQ(levelsOf(*cache->textureMap.replacementMap.lowMips.at("tex/wall.dds").texture),
                  std::vector<Bytes>(levels.begin() + 2, levels.end()));
    }
    hold.release();
    streamed();
    EXPECT_EQ(bound(0xA7), "0:tex/wall.dds");
    {
        std::lock_guard lock(cache->textureMapMutex);
        const CachedTexture *wall = cache->textureMap.replacementMap.findLoaded(0, "tex/wall.dds");
        ASSERT_NE(wall, nullptr);
        EXPECT_EQ((std::vector<uint32_t>{wall->width, wall->height, wall->mipLevels}), (std::vector<uint32_t>{18, 18, 5}));
        EXPECT_EQ(levelsOf(*wall), levels);
    }
    TextureUse use;
    ASSERT_TRUE(cache->useTexture(0xA7, frame, use));
    EXPECT_EQ((std::vector<float>{use.scale[0], use.scale[1]}), (std::vector<float>{18.0f / 8.0f, 18.0f / 8.0f}));
}

// Unloading leaves no replacement anywhere; loading again binds the textures still in the map
// without uploading them again.
TEST_F(TexturePacksTest, UnloadingAndLoadingAgainRebindTheTexturesInTheMap) {
    const fs::path pack = folder("again", {{"vexel.json", text(databaseText({{0x71, "a", "stall"}, {0x72, "b", "preload"}}))},
                                           {"a.png", png(2, 2, 1)},
                                           {"b.png", png(2, 2, 2)},
                                           {"vexel-low-mip-cache.bin", lowMips({{"a.png", 1}})}});
    upload(0x71);
    upload(0x72);
    const CachedTexture *before[2];
    std::vector<uint32_t> versions;
    {
        std::lock_guard lock(cache->textureMapMutex);
        for (int i = 0; i < 2; i++) before[i] = cache->textureMap.textures[cache->textureMap.hashIndex.at(0x71 + i)].get();
    }
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(load({pack}));
        streamed();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(bound(0x71), "0:a.png");
        EXPECT_EQ(bound(0x72), "0:b.png");
        EXPECT_TRUE(cache->hasHash(0x71));
        EXPECT_NE(pool(), std::make_pair(uint64_t(0), uint64_t(0)));

        uint32_t mapVersion;
        {
            std::lock_guard lock(cache->textureMapMutex);
            versions = cache->textureMap.versions;
            mapVersion = cache->textureMap.mapVersion;
        }
        cache->unloadReplacements();
        for (uint64_t hash : {0x71, 0x72}) {
            EXPECT_FALSE(cache->hasHash(hash));
            TextureUse use;
            ASSERT_TRUE(cache->useTexture(hash, frame, use));
            EXPECT_FALSE(use.hasReplacement);
            EXPECT_EQ(use.scale[0], 1.0f);
        }
        EXPECT_EQ(pool(), std::make_pair(uint64_t(0), uint64_t(0)));
        std::lock_guard lock(cache->textureMapMutex);
        const TextureMap &map = cache->textureMap;
        for (int i = 0; i < 2; i++) {
            const uint32_t slot = map.hashIndex.at(0x71 + i);
            EXPECT_EQ(map.textures[slot].get(), before[i]); // never uploaded again
            EXPECT_EQ(map.versions[slot], versions[slot] + 1);
        }
        EXPECT_GT(map.mapVersion, mapVersion);
        EXPECT_TRUE(map.replacementMap.loaded.empty());
        EXPECT_TRUE(map.replacementMap.lowMips.empty());
        EXPECT_TRUE(map.replacementMap.fileSystems.empty());
    }
    std::lock_guard lock(cache->statsMutex);
    EXPECT_EQ(cache->streamLoadCount, 0u); // reset by the unloading
}

// Unloading drops the queued stream requests and returns only once the busy worker is done with
// the pack it reads; what that worker hands over afterwards is dropped, not bound.
TEST_F(TexturePacksTest, UnloadingWaitsForTheBusyWorkerAndDropsWhatItBrings) {
    ASSERT_TRUE(load({folder("busy", {{"vexel.json", text(databaseText({{0x91, "a"}, {0x92, "b"}, {0x93, "c"}}))},
                                      {"a.png", png(2, 2, 1)},
                                      {"b.png", png(2, 2, 2)},
                                      {"c.png", png(2, 2, 3)}})}));
    StreamHold hold;
    hold.arm(recorder, *cache);
    for (uint64_t hash : {0x91, 0x92, 0x93}) cache->queueGPUUploadTMEM(hash, frame, nullptr, 0, 2, 2, 0, {}, false);
    cache->waitForGPUUploads();
    ASSERT_TRUE(hold.waitHeld(1));
    std::atomic<bool> unloaded{false};
    std::thread unloader([&] {
        cache->unloadReplacements();
        unloaded = true;
    });
    EXPECT_TRUE(cachetest::streamQueueEmptied(*cache));
    EXPECT_FALSE(unloaded.load()); // the worker is still held with its image
    hold.release();
    finishes([&] { unloader.join(); }, "unloadReplacements with a busy stream worker");
    settle();
    size_t workerUploads = 0;
    for (const fakerhi::Submission &submission : recorder.submissions()) {
        if (submission.type == RenderCommandListType::COPY && submission.queue != copy.commandQueue()) workerUploads++;
    }
    EXPECT_EQ(workerUploads, 1u); // the queued requests were dropped
    for (uint64_t hash : {0x91, 0x92, 0x93}) EXPECT_EQ(bound(hash), "") << hash;
    std::lock_guard lock(cache->textureMapMutex);
    EXPECT_TRUE(cache->textureMap.replacementMap.loaded.empty());
}

// The display side asks the cache whether a pack replaces what a tile would load.
TEST_F(TexturePacksTest, TheDisplaySideSeesTheLoadedPacksHashes) {
    std::vector<uint8_t> rdram(1 << 16);
    for (size_t i = 0; i < rdram.size(); i++) rdram[i] = uint8_t(i * 13 + 5);
    uint32_t interrupt = 0;
    State state(rdram.data(), &interrupt, [] {}, rdram.size());
    StateExternal shared;
    shared.textureCache = cache.get();
    state.external = shared;
    RDP &rdp = *state.rdp;
    rdp.setTextureImage(0, 2, 32, 0x4000);
    rdp.setTile(0, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0);
    uint64_t hash = 0;
    EXPECT_FALSE(rdp.lookupTextureHash(0, 0, 0, 31 * 4, 7 * 4, 2, 0, 0, 0, &hash));
    ASSERT_TRUE(load({folder("rdp", {{"vexel.json", text(databaseText({{hash, "tile"}}))}, {"tile.png", png(2, 2, 1)}})}));
    uint64_t again = 0;
    EXPECT_TRUE(rdp.lookupTextureHash(0, 0, 0, 31 * 4, 7 * 4, 2, 0, 0, 0, &again));
    EXPECT_EQ(again, hash);
    cache->unloadReplacements();
    EXPECT_FALSE(rdp.lookupTextureHash(0, 0, 0, 31 * 4, 7 * 4, 2, 0, 0, 0, &again));
}

// Packs loaded and unloaded over and over while another thread uploads, looks up and evicts
// textures and stream results arrive.
TEST_F(TexturePacksTest, LoadingAndUnloadingWhileTexturesComeAndGo) {
    std::vector<Replace> replaced;
    std::map<std::string, Bytes> files;
    for (uint64_t i = 0; i < 12; i++) {
        const std::string name = "t" + std::to_string(i);
        replaced.push_back({0x100 + i, name, i % 4 == 0 ? "preload" : i % 4 == 1 ? "stall" : "stream"});
        files[name + ".png"] = png(4, 4, uint8_t(i));
    }
    files["vexel.json"] = text(databaseText(replaced));
    files["vexel-low-mip-cache.bin"] = lowMips({{"t2.png", 2}, {"t3.png", 2}});
    const fs::path pack = folder("stress", files);
    const fs::path archived = archive("stress.vxz", {testzip::stored("vexel.json", files["vexel.json"]),
                                                     testzip::stored("t2.png", files["t2.png"]),
                                                     testzip::stored("t5.png", files["t5.png"])});
    cache->setTexturePoolLimit(200);

    testing::internal::CaptureStdout();
    whileTexturesComeAndGo(
        0x100, 12,
        [&] {
            for (int round = 0; round < 100; round++) {
                EXPECT_TRUE(round % 3 == 2 ? load({pack, archived}) : load({pack}));
                if (round % 2 == 0) cache->unloadReplacements();
            }
            // Still whole afterwards.
            ASSERT_TRUE(load({pack}));
        },
        "loading packs while textures come and go");
    testing::internal::GetCapturedStdout();
    for (uint64_t i = 0; i < 12; i++) EXPECT_EQ(bound(0x100 + i), "0:t" + std::to_string(i) + ".png") << i;
}

}  // namespace texture_packs_test
} // namespace
