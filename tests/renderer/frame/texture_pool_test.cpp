#include <gtest/gtest.h>

#include "renderer/display/workload.h"
#include "tests/renderer/support/lavapipe_fixture.h"

namespace {
namespace texture_pool_test {

using namespace Vexel;

class TexturePoolTest : public vulkantest::LavapipeTest {};

TEST_F(TexturePoolTest, PoolsByKindAndRoundedSize) {
    TexturePool pool;
    PooledTexture *a = pool.get(worker(), 0, 33, 20, false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->id, 1u);
    EXPECT_EQ(a->width, 64u);
    EXPECT_EQ(a->height, 32u);
    EXPECT_TRUE(a->inUse);
    ASSERT_NE(a->texture, nullptr);
    ASSERT_NE(a->maskTexture, nullptr);
    ASSERT_NE(a->drawChangesSet, nullptr);
    EXPECT_NE(a->drawChangesSet->get(), nullptr);
    ASSERT_NE(a->compareOutputSet, nullptr);
    EXPECT_NE(a->compareOutputSet->get(), nullptr);

    // In use: the same size in the same frame gives another pair; a depth request never a colour one.
    PooledTexture *b = pool.get(worker(), 0, 64, 32, false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->id, 2u);
    pool.resetUsage();
    PooledTexture *depth = pool.get(worker(), 1, 64, 32, false);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->id, 3u);
    EXPECT_EQ(depth->kind, 1u);

    // Free again: the lower id comes back first, then the next one.
    EXPECT_EQ(pool.get(worker(), 0, 64, 32, false)->id, 1u);
    EXPECT_EQ(pool.get(worker(), 0, 50, 1, false)->id, 2u);
    EXPECT_EQ(pool.get(worker(), 0, 64, 32, false)->id, 4u);
    EXPECT_EQ(pool.entries.size(), 4u);

    // release frees one entry; an unknown id changes nothing.
    pool.release(2);
    pool.release(99);
    EXPECT_EQ(pool.get(worker(), 0, 40, 30, false)->id, 2u);
    EXPECT_EQ(pool.find(99), nullptr);
    for (auto &[id, entry] : pool.entries) {
        EXPECT_TRUE(entry.inUse) << id;
    }
}

TEST_F(TexturePoolTest, RoundingTable) {
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {1, 32}, {32, 32}, {33, 64}, {64, 64}, {65, 96}};
    for (auto [size, rounded] : cases) {
        EXPECT_EQ(TexturePool::roundedSize(size), rounded) << size;
    }
}

TEST_F(TexturePoolTest, PairsCanBeUsedAsStorageAndSampled) {
    // The decode writes both textures as storage images and the draw samples them; a clear of
    // the general layout and a move to shader-read layout are accepted by the validation layer.
    TexturePool pool;
    for (bool hdr : {false, true}) {
        for (uint32_t kind : {0u, 1u}) {
            PooledTexture *entry = pool.get(worker(), kind, 320, 240, hdr);
            ASSERT_NE(entry, nullptr);
            RenderCommandList *list = worker()->commandList();
            list->begin();
            const RenderTextureBarrier general[] = {{entry->texture.get(), RenderTextureLayout::GENERAL},
                                                    {entry->maskTexture.get(), RenderTextureLayout::GENERAL}};
            list->barriers(RenderBarrierStages::COMPUTE, nullptr, 0, general, 2);
            const RenderTextureBarrier read[] = {{entry->texture.get(), RenderTextureLayout::SHADER_READ},
                                                 {entry->maskTexture.get(), RenderTextureLayout::SHADER_READ}};
            list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, read, 2);
            list->end();
            worker()->execute();
            worker()->wait();
        }
    }
    EXPECT_EQ(pool.entries.size(), 4u);
}

}  // namespace texture_pool_test
} // namespace
