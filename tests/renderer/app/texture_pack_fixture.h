#pragma once

// Texture packs built as folders and archives in a temporary folder and loaded into the texture
// cache on the recording fake of the RHI, with readers of what each texture's slot shows.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "renderer/app/texture_cache.h"
#include "tests/renderer/app/image_files.h"
#include "tests/renderer/app/texture_cache_fixture.h"
#include "tests/renderer/app/zip_writer.h"
#include "tests/support/temp_dir.h"

namespace packtest {

using imagefiles::Bytes;

// One replaced texture of a pack's database.
struct Replace {
    uint64_t hash;
    std::string path; // without extension
    std::string operation = "";
};

inline std::string databaseText(const std::vector<Replace> &replaced, uint32_t hashVersion = 5,
                                const std::string &defaultOperation = "stream") {
    nlohmann::json textures = nlohmann::json::array();
    for (const Replace &r : replaced) {
        nlohmann::json texture = {{"path", r.path},
                                  {"hashes", {{"vexel", Vexel::ReplacementDatabase::hashToString(r.hash)}}}};
        if (!r.operation.empty()) texture["operation"] = r.operation;
        textures.push_back(texture);
    }
    return nlohmann::json({{"configuration",
                            {{"configurationVersion", 3}, {"hashVersion", hashVersion}, {"defaultOperation", defaultOperation}}},
                           {"textures", textures}})
        .dump();
}

inline Bytes text(const std::string &content) { return Bytes(content.begin(), content.end()); }

inline Bytes png(uint32_t width, uint32_t height, uint8_t seed) {
    return imagefiles::encodePNG(imagefiles::pattern(width * height * 4, seed), width, height, 4);
}

class PackFixture : public cachetest::TextureCacheFixture {
protected:
    void SetUp() override {
        TextureCacheFixture::SetUp();
        make(1);
    }
    void TearDown() override {
        cache.reset();
        EXPECT_EQ(recorder.aliveCount(), 0u); // every texture and buffer went with the cache
    }

    std::filesystem::path folder(const std::string &name, const std::map<std::string, Bytes> &files) {
        const std::filesystem::path root = temp / name;
        std::filesystem::create_directories(root);
        for (const auto &[path, bytes] : files) {
            std::filesystem::create_directories((root / path).parent_path());
            testsupport::write_file(root / path, bytes);
        }
        return root;
    }
    std::filesystem::path archive(const std::string &name, const std::vector<testzip::Entry> &entries) {
        testsupport::write_file(temp / name, testzip::build(entries));
        return temp / name;
    }

    bool load(const std::vector<std::filesystem::path> &paths) {
        std::vector<Vexel::TexturePackEntry> packs;
        for (const std::filesystem::path &path : paths) packs.push_back({path, ""});
        return cache->loadTexturePack(packs);
    }

    void upload(uint64_t hash, uint32_t width = 8, uint32_t height = 8) {
        cache->queueGPUUploadTMEM(hash, frame, nullptr, 0, width, height, 0, {}, false);
        cache->waitForGPUUploads();
    }
    // The stream workers are idle and the pass after their last result has run.
    void streamed() {
        cachetest::finishes([&] { cache->waitForStreamWorkers(false); }, "waitForStreamWorkers");
        settle(frame);
    }

    // Runs `work` while another thread uploads, looks up and evicts the textures of `count` hashes
    // from `first` on, as frames do; then uploads again what was evicted and lets the streams arrive.
    template <typename Work> void whileTexturesComeAndGo(uint64_t first, uint64_t count, Work work, const char *what) {
        std::atomic<bool> done{false};
        cachetest::finishes(
            [&] {
                std::thread textures([&] {
                    uint64_t frame = 1;
                    while (!done.load()) {
                        for (uint64_t i = 0; i < count; i++) {
                            cache->queueGPUUploadTMEM(first + i, frame, nullptr, 0, 4, 4, 0, {}, false);
                        }
                        cache->waitForGPUUploads();
                        Vexel::TextureUse use;
                        for (uint64_t i = 0; i < count; i++) {
                            cache->useTexture(first + i, frame, use);
                            cache->hasHash(first + i);
                        }
                        cache->incrementLock();
                        std::vector<uint64_t> evicted;
                        frame += 200;
                        cache->evict(frame, evicted);
                        cache->decrementLock();
                    }
                });
                work();
                done = true;
                textures.join();
            },
            what);
        frame = 1000000;
        for (uint64_t i = 0; i < count; i++) {
            if (bound(first + i) == "not in the map") upload(first + i, 4, 4);
        }
        streamed();
    }

    // What the hash's slot shows: "" no replacement, "<pack>:<path>" a loaded image, "low-mip <path>".
    std::string bound(uint64_t hash) {
        std::lock_guard lock(cache->textureMapMutex);
        const Vexel::TextureMap &map = cache->textureMap;
        auto slot = map.hashIndex.find(hash);
        if (slot == map.hashIndex.end()) return "not in the map";
        const Vexel::CachedTexture *replacement = map.replacements[slot->second];
        if (replacement == nullptr) return "";
        for (const auto &[key, entry] : map.replacementMap.loaded) {
            if (entry.texture.get() == replacement) return std::to_string(entry.packIndex) + ":" + entry.relativePath;
        }
        for (const auto &[path, lowMip] : map.replacementMap.lowMips) {
            if (lowMip.texture.get() == replacement) return "low-mip " + path;
        }
        return "unknown";
    }

    testsupport::TempDir temp;
    uint64_t frame = 1;
};

} // namespace packtest
