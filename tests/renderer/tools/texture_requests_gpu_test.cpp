// The texture manager a set-up State gets, through its real caller: F3DEX2 frames run as graphics
// tasks to their own full sync on lavapipe (validation on), with the rig's recording cache.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "renderer/display/state.h"
#include "renderer/tools/texture_manager.h"
#include "tests/renderer/frame/raster_shaders_fixture.h"
#include "tests/renderer/support/frame_builder.h"
#include "tests/renderer/support/renderer_rig.h"

namespace {
namespace texture_requests_gpu_test {

using namespace Vexel;
using rendertest::Frame;
using rendertest::RendererRig;
using namespace rendertest::frames;

constexpr uint32_t kTexels = 0x60000, kColor = 0x100000;

class TextureRequestsTest : public frametest::RasterShadersTest {
 protected:
  std::vector<uint64_t> uploadedHashes() const {
    std::vector<uint64_t> hashes;
    for (const auto& upload : rig->cache.uploads) hashes.push_back(upload.hash);
    return hashes;
  }
  void TearDown() override {
    rig.reset();
    RasterShadersTest::TearDown();
  }

  std::unique_ptr<RendererRig> rig;
};

TEST_F(TextureRequestsTest, EachTextureOfAFrameIsQueuedOnceUntilTheCacheEvictsIt) {
  rig = std::make_unique<RendererRig>(device(), *shaders_, std::nullopt, false);
  ASSERT_NE(dynamic_cast<tools::TextureManager*>(rig->state->textureManager.get()), nullptr);
  rig->emulator.renderToRAM = 0;
  // Two textures, the first loaded and drawn again.
  Frame frame;
  frame.twoLoadedTextures(*rig, kTexels, kColor);
  frame.list.pipeSync();
  frame.loadBlock(kTexels);
  frame.textureRect(0, 8, 16, 9, 0, 0, 0x400);
  frame.finish(*rig);

  rig->runTask(kList);
  const std::vector<uint64_t> first = uploadedHashes();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_NE(first[0], first[1]);
  for (const auto& upload : rig->cache.uploads) {
    EXPECT_TRUE(upload.decodeTMEM);
    EXPECT_EQ(upload.bytes.size(), 4096u);
    EXPECT_EQ(upload.width, 16u);
  }
  // The tiles carry the hashes they were queued under.
  const Workload& w = *rig->state->handedOverWorkload();
  std::set<uint64_t> tileHashes;
  for (const DrawCallTile& tile : w.drawCallTiles) {
    if (tile.valid != 0) tileHashes.insert(tile.textureHash);
  }
  EXPECT_EQ(tileHashes, (std::set<uint64_t>{first[0], first[1]}));

  // The same frame again queues nothing; the cache evicts the first texture at its end.
  rig->cache.toEvict = {first[0]};
  rig->runTask(kList);
  EXPECT_EQ(rig->cache.uploads.size(), 2u);
  // The third frame queues the evicted texture again, and only that one.
  rig->runTask(kList);
  EXPECT_EQ(uploadedHashes(), (std::vector<uint64_t>{first[0], first[1], first[0]}));
}

}  // namespace texture_requests_gpu_test
}  // namespace
