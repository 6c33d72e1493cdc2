#include "renderer/app/texture_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Vexel;

namespace {
namespace texture_map_test {

std::unique_ptr<CachedTexture> record(uint32_t width, uint32_t height, uint32_t mipLevels = 0, uint64_t memorySize = 0) {
    auto texture = std::make_unique<CachedTexture>();
    texture->width = width;
    texture->height = height;
    texture->mipLevels = mipLevels;
    texture->memorySize = memorySize;
    return texture;
}

struct StubTexture : RenderTexture {
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc &) override { return nullptr; }
    void setName(const std::string &) override {}
    bool isValid() const override { return true; }
};

TEST(TextureMap, CopiedListsShowEverySlotsTexturesUnderItsVersion) {
    TextureMap map;
    std::unique_ptr<CachedTexture> raw = record(16, 8);
    raw->tmem = std::make_unique<StubTexture>();
    const RenderTexture *rawBytes = raw->tmem.get();
    std::unique_ptr<CachedTexture> decoded = record(16, 8);
    decoded->tmem = std::make_unique<StubTexture>();
    decoded->texture = std::make_unique<StubTexture>();
    const RenderTexture *decodedTexture = decoded->texture.get();
    map.add(0xA, 1, std::move(raw));
    map.add(0xB, 1, std::move(decoded));
    std::unique_ptr<CachedTexture> image = record(32, 16, 1, 64);
    image->texture = std::make_unique<StubTexture>();
    CachedTexture *replacement = image.get();
    ASSERT_TRUE(map.replacementMap.addLoaded(std::move(image), 0, "b.png", true, map.pendingDeletion));
    map.setReplacement(0xB, replacement, false, true);

    TextureCacheLists lists;
    map.copyLists(lists);
    EXPECT_EQ(lists.count, 2u);
    EXPECT_EQ(lists.textures[0].texture, nullptr); // only the raw bytes
    EXPECT_EQ(lists.fallbacks[0].texture, rawBytes);
    EXPECT_EQ(lists.replacements[0].texture, nullptr);
    EXPECT_EQ(lists.textures[1].texture, decodedTexture);
    EXPECT_EQ(lists.replacements[1].texture, replacement->texture.get());
    EXPECT_EQ(lists.versions, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(lists.changeCounter, 3u);
    EXPECT_TRUE(lists.replacementsEnabled);

    // An evicted slot shows nothing; the copy replaces what the previous one held, under a new
    // version, so that a texture set which bound the freed texture binds the slot again.
    std::vector<uint64_t> evicted;
    ASSERT_TRUE(map.evict(20, evicted));
    map.copyLists(lists);
    EXPECT_EQ(lists.count, 2u);
    EXPECT_EQ(lists.fallbacks[0].texture, nullptr);
    EXPECT_EQ(lists.replacements[1].texture, nullptr);
    EXPECT_EQ(lists.versions, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(lists.changeCounter, 5u);
}

TEST(TextureMap, ReplacementsAnswerTheirScaleAndSizeUnlessDisabledAndRebindingOnlyShifts) {
    TextureMap map;
    map.add(0xA, 3, record(16, 8));
    ReplacementMap &replacements = map.replacementMap;
    std::unique_ptr<CachedTexture> owned = record(32, 32, 3, 4096);
    CachedTexture *image = owned.get();
    ASSERT_TRUE(replacements.addLoaded(std::move(owned), 0, "a.dds", true, map.pendingDeletion));

    map.setReplacement(0xA, image, true, true);
    const uint32_t version = map.versions[0];
    const uint32_t mapVersion = map.mapVersion;
    TextureUse use;
    ASSERT_TRUE(map.use(0xA, 4, use));
    EXPECT_EQ(use.slot, 0u);
    EXPECT_TRUE(use.hasReplacement);
    EXPECT_EQ(use.scale[0], 2.0f);
    EXPECT_EQ(use.scale[1], 4.0f);
    EXPECT_EQ(use.info[0], 32.0f);
    EXPECT_EQ(use.info[1], 32.0f);
    EXPECT_EQ(use.info[2], 3.0f);
    EXPECT_TRUE(use.replacementHasMipmaps);
    EXPECT_TRUE(use.halfShift);
    EXPECT_EQ(replacements.usedBytes, 4096u);
    EXPECT_TRUE(replacements.evictable.empty());

    // The same image again: only the shift changes; the slot holds still one use of it.
    map.setReplacement(0xA, image, false, true);
    EXPECT_EQ(map.versions[0], version);
    EXPECT_EQ(map.mapVersion, mapVersion);
    EXPECT_EQ(replacements.loaded.begin()->second.useCount, 1u);
    ASSERT_TRUE(map.use(0xA, 5, use));
    EXPECT_FALSE(use.halfShift);

    map.replacementsEnabled = false;
    ASSERT_TRUE(map.use(0xA, 6, use));
    EXPECT_FALSE(use.hasReplacement);
    EXPECT_EQ(use.scale[0], 1.0f);
    EXPECT_EQ(use.scale[1], 1.0f);
    EXPECT_EQ(use.info[0], 16.0f);
    EXPECT_EQ(use.info[1], 8.0f);
    EXPECT_EQ(use.info[2], 1.0f);
    EXPECT_FALSE(use.replacementHasMipmaps);
    EXPECT_FALSE(use.halfShift);

    // Another image replaces the first and releases the slot's use of it.
    std::unique_ptr<CachedTexture> second = record(8, 8, 1, 100);
    CachedTexture *other = second.get();
    ASSERT_TRUE(replacements.addLoaded(std::move(second), 0, "b.dds", true, map.pendingDeletion));
    map.setReplacement(0xA, other, false, true);
    EXPECT_EQ(map.versions[0], version + 1);
    EXPECT_EQ(replacements.usedBytes, 100u);
    EXPECT_EQ(replacements.evictable, std::list<CachedTexture *>{image});

    // An image in the corner of a texture padded to whole blocks: its own texels stand for the
    // texture's, sampled over the padded size.
    std::unique_ptr<CachedTexture> cornered = record(12, 12, 4, 200);
    cornered->imageWidth = 9;
    cornered->imageHeight = 6;
    CachedTexture *padded = cornered.get();
    ASSERT_TRUE(replacements.addLoaded(std::move(cornered), 0, "c.dds", true, map.pendingDeletion));
    map.setReplacement(0xA, padded, false, true);
    map.replacementsEnabled = true;
    ASSERT_TRUE(map.use(0xA, 7, use));
    EXPECT_EQ((std::vector<float>{use.scale[0], use.scale[1]}), (std::vector<float>{9.0f / 16.0f, 6.0f / 8.0f}));
    EXPECT_EQ((std::vector<float>{use.info[0], use.info[1], use.info[2]}), (std::vector<float>{12.0f, 12.0f, 4.0f}));

    // An absent hash binds nothing.
    const uint32_t before = map.mapVersion;
    map.setReplacement(0xB, image, true, true);
    EXPECT_EQ(map.mapVersion, before);
}

TEST(TextureMap, ReplacementMapKeepsTheFirstImageOfAKeyAndClearsIntoPendingDeletion) {
    ReplacementMap map;
    PendingDeletion pending;
    std::unique_ptr<CachedTexture> first = record(4, 4, 1, 10);
    CachedTexture *kept = first.get();
    EXPECT_TRUE(map.addLoaded(std::move(first), 1, "t/a.png", true, pending));
    // A second image under the same pack and path (a stall load and a stream of one file) leaves
    // the first bound and waits for deletion itself.
    std::unique_ptr<CachedTexture> second = record(4, 4, 1, 10);
    CachedTexture *dropped = second.get();
    EXPECT_FALSE(map.addLoaded(std::move(second), 1, "t/a.png", true, pending));
    EXPECT_EQ(map.findLoaded(1, "t/a.png"), kept);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].get(), dropped);
    EXPECT_EQ(map.cachedBytes, 10u);
    // Keys tell packs and paths apart.
    EXPECT_EQ(map.findLoaded(0, "t/a.png"), nullptr);
    EXPECT_EQ(map.findLoaded(1, "t/a"), nullptr);
    EXPECT_NE(replacementKey(0, "t/a.png"), replacementKey(1, "t/a.png"));

    // A preloaded image is not tracked: uses and releases leave it alone.
    std::unique_ptr<CachedTexture> preloaded = record(4, 4, 1, 7);
    CachedTexture *resident = preloaded.get();
    EXPECT_TRUE(map.addLoaded(std::move(preloaded), 0, "p.png", false, pending));
    map.use(resident);
    map.release(resident);
    EXPECT_EQ(map.evictable, std::list<CachedTexture *>{kept});
    EXPECT_EQ(map.usedBytes, 0u);

    map.lowMips["t/a.png"].texture = record(1, 1, 1, 1);
    map.hashVersions = {3, 5};
    map.usedBytes = 8;
    map.editable = true;
    map.clear(pending);
    EXPECT_EQ(pending.size(), 4u);
    EXPECT_TRUE(map.loaded.empty());
    EXPECT_TRUE(map.byTexture.empty());
    EXPECT_TRUE(map.evictable.empty());
    EXPECT_TRUE(map.lowMips.empty());
    EXPECT_TRUE(map.hashVersions.empty());
    EXPECT_EQ(map.usedBytes, 0u);
    EXPECT_EQ(map.cachedBytes, 0u);
    EXPECT_FALSE(map.editable);
}

}  // namespace texture_map_test
} // namespace
