// View culling speed, one view looking along +y over 32 occluding boxes in front of 256 others,
// each box of 4 parts. The culled pass resets the occlusion buffers, inserts the occluders, collects
// the values in front, tests the others and queues the parts of what is in front and what survives;
// its reference queues the parts of all 288 boxes without occlusion. The culled pass should stay
// within 2 times the reference. Then queueModelForViews of 256 two-part objects into 4 views
// against the same 2,048 queueModelDraw calls made directly through the function map, which it
// should stay within 1.5 times of. The draw queues and the matrix area are reset every iteration.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "game/graphics/graphics.h"
#include "game/scene/contract.h"
#include "game/scene/views.h"
#include "runtime/sections.h"
#include "tests/support/call.h"
#include "tests/support/game_world.h"

namespace {

namespace gfx = game::gfx;
namespace scene = game::scene;
namespace vr = game::scene::view_record;

constexpr uint32_t kQueueModelDraw = 0x8007B1F0;
constexpr int32_t kOccluders = 32, kOthers = 256, kParts = 4;
constexpr uint32_t kFaceLimit = 100000, kCornerLimit = 0x7FFFFFFF;
constexpr uint32_t kHeightClass = 3;

struct Box {
  int16_t x1, y1, x2, y2;
  uint32_t matrix;
};

struct World {
  gametest::GameWorld w;
  std::vector<Box> occluders, others;
  uint32_t textures[kParts], meshes[kParts], state = 0x80520000;
  uint32_t values = 0;  // the collect's array

  World() {
    for (uint32_t a : {0x80072E08u, 0x80072E14u, 0x80072E20u, 0x80072E2Cu, 0x80072E34u, 0x80072E3Cu, 0x80072E48u,
                       0x80072E54u, 0x80072E64u}) {
      w.K(a, 99.0f);
      w.K(a + 4, 2.0f);
    }
    for (uint32_t a : {0x80072E10u, 0x80072E1Cu, 0x80072E28u, 0x80072E44u, 0x80072E50u, 0x80072E5Cu, 0x80072E6Cu}) {
      w.K(a, 49.5f);
    }
    for (uint32_t a : {0x80072E60u, 0x80072E70u, 0x80072E74u, 0x80072E78u}) w.K(a, 99.0f);
    w.K(scene::occlusion::kResetDepth, 1e9f);
    w.K(scene::occlusion::kEmptyDepth, 1e9f);
    w.K(scene::occlusion::kMiddleDivisor, 2.0f);
    w.K(0x80072640, 1.0f);
    w.set_counts({.humans = 1, .views = 1, .players = 1});
    // View 0: the eye at the origin looking along +y, lateral scale 1.
    const uint32_t v = vr::kTable;
    w.K(v + vr::kForwardY, 1.0f);
    w.K(v + vr::kLateralX, 1.0f);
    for (int k = 0; k < kParts; ++k) {
      textures[k] = 0x80510000 + 0x10 * static_cast<uint32_t>(k);
      meshes[k] = 0x80530000 + 0x10 * static_cast<uint32_t>(k);
    }
    // The occluders side by side at y 200 .. 216 over the left three quarters of the wedge, the
    // others in a 16 x 16 grid spread across the wedge behind them.
    for (int32_t i = 0; i < kOccluders; ++i) {
      const int16_t x = static_cast<int16_t>(-200 + 300 * i / kOccluders);
      occluders.push_back({x, 200, static_cast<int16_t>(x + 300 / kOccluders), 216, matrix(x, 208)});
    }
    for (int32_t row = 0; row < 16; ++row) {
      const int32_t y = 400 + 40 * row;
      for (int32_t col = 0; col < 16; ++col) {
        const int16_t x = static_cast<int16_t>(-y * 9 / 10 + (2 * y * 9 / 10) * col / 15);
        others.push_back({x, static_cast<int16_t>(y), static_cast<int16_t>(x + 10), static_cast<int16_t>(y + 10),
                          matrix(x + 5, static_cast<float>(y + 5))});
      }
    }
    values = w.scratch(4 * scene::occlusion::kMaxValues);
  }

  uint32_t matrix(float x, float y) {
    const uint32_t m = w.scratch(68);
    for (uint32_t e = 0; e < 16; e += 5) w.K(m + 4 * e, 1.0f);
    w.K(m + 0x30, x);
    w.K(m + 0x38, y);
    return m;
  }

  // Empty draw queues and matrix area, and matrices not yet converted this frame.
  void reset() {
    namespace fg = gfx::frame_gfx;
    for (uint32_t word : {gfx::kModelCount, gfx::kModelGroupCount}) w.mem.write_u32(word, 0);
    for (uint32_t a = gfx::kModelBuckets; a < gfx::kModelBuckets + 6 * 128; a += 4) w.mem.write_u32(a, 0);
    w.mem.write_u32(gfx::kFrameGfxWord2, gfx::kFrameGfx);
    w.mem.write_u16(gfx::kFrameGfx + fg::kCurrentSet, 0);
    w.mem.write_u32(gfx::kFrameGfx + fg::kListSets + gfx::list_set::kMatrices, gfx::kMatrixAreas);
    w.mem.write_u32(gfx::kFrameGfx + fg::kMatrixCursor, gfx::kMatrixAreas);
    for (const Box& b : occluders) w.mem.write_u32(b.matrix + 0x40, 0);
    for (const Box& b : others) w.mem.write_u32(b.matrix + 0x40, 0);
  }

  void queue(testsupport::Call& call, uint32_t matrix, uint32_t view = 0) {
    for (int k = 0; k < kParts; ++k) {
      call.args({textures[k], meshes[k], state, 0}).stack_arg(0, 0).stack_arg(1, matrix).stack_arg(2, 0);
      call.stack_arg(3, view).stack_arg(4, 1).stack_arg(5, 0).run_at(kQueueModelDraw);
    }
  }
  static uint32_t u(int16_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v)); }
  uint32_t queued() const { return w.mem.read_u32(gfx::kModelCount); }
};

void BM_culledPass(benchmark::State& state) {
  World world;
  testsupport::Call call(world.w.mem, gametest::kStackTop);
  int32_t drawn = 0, survivors = 0;
  for (auto _ : state) {
    world.reset();
    call.run_at(scene::kResetOcclusionBuffers.vram);
    for (size_t i = 0; i < world.occluders.size(); ++i) {
      const Box& b = world.occluders[i];
      call.args({World::u(b.x1), World::u(b.y1), World::u(b.x2), World::u(b.y2)})
          .stack_arg(0, kHeightClass)
          .stack_arg(1, static_cast<uint32_t>(i))
          .stack_arg(2, 0)
          .stack_arg(3, kFaceLimit)
          .stack_arg(4, kCornerLimit)
          .run_at(scene::kOcclusionInsertNearBox.vram);
    }
    call.args({world.values, 0}).run_at(scene::kOcclusionCollectValues.vram);
    const uint32_t front = static_cast<uint32_t>(call.v0());
    for (uint32_t i = 0; i < front; ++i) {
      world.queue(call, world.occluders[world.w.mem.read_u32(world.values + 4 * i)].matrix);
    }
    drawn = static_cast<int32_t>(front);
    survivors = 0;
    for (const Box& b : world.others) {
      call.args({World::u(b.x1), World::u(b.y1), World::u(b.x2), World::u(b.y2)})
          .stack_arg(0, kHeightClass)
          .stack_arg(1, 0)
          .stack_arg(2, kFaceLimit)
          .stack_arg(3, kCornerLimit)
          .run_at(scene::kOcclusionTestNearBox.vram);
      if (call.v0() != 0) {
        world.queue(call, b.matrix);
        ++drawn;
        ++survivors;
      }
    }
  }
  state.counters["drawn"] = drawn;
  state.counters["hidden"] = static_cast<double>(kOthers - survivors) / kOthers;
  if (world.queued() != static_cast<uint32_t>(kParts * drawn)) state.SkipWithError("not every survivor was queued");
}

void BM_allQueued(benchmark::State& state) {
  World world;
  testsupport::Call call(world.w.mem, gametest::kStackTop);
  for (auto _ : state) {
    world.reset();
    for (const Box& b : world.occluders) world.queue(call, b.matrix);
    for (const Box& b : world.others) world.queue(call, b.matrix);
  }
  if (world.queued() != static_cast<uint32_t>(kParts * (kOccluders + kOthers))) state.SkipWithError("not all queued");
}

// 256 objects of two parts each (the first two of the four), one model level, into four views.
struct Objects {
  World world;
  uint32_t object = 0;
  Objects() {
    world.w.set_counts({.humans = 4, .views = 4, .players = 4});
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t v = vr::kTable + vr::kBytes * k;
      world.w.K(v + vr::kForwardY, 1.0f);
      world.w.K(v + vr::kLateralX, 1.0f);
    }
    const uint32_t parts = world.w.scratch(24);
    for (uint32_t i = 0; i < 2; ++i) world.w.words(parts + 12 * i, {world.textures[i], world.state, world.meshes[i]});
    const uint32_t models = world.w.scratch(8);
    world.w.words(models, {parts, 2});
    world.w.mem.write_u8(models + 4, 2);
    object = world.w.scratch(16);
    world.w.words(object, {models});
    world.w.mem.write_u8(object + 12, 1);
  }
};

void BM_queueModelForViews(benchmark::State& state) {
  Objects o;
  testsupport::Call call(o.world.w.mem, gametest::kStackTop);
  for (auto _ : state) {
    o.world.reset();
    for (const Box& b : o.world.others) {
      call.args({o.object, 0, b.matrix, 0}).stack_arg(0, 1).stack_arg(1, 0).stack_arg(2, 0b1111);
      call.run_at(scene::kQueueModelForViews.vram);
    }
  }
  if (o.world.queued() != 2048) state.SkipWithError("not all queued");
}

void BM_queueModelDrawDirect(benchmark::State& state) {
  Objects o;
  testsupport::Call call(o.world.w.mem, gametest::kStackTop);
  for (auto _ : state) {
    o.world.reset();
    for (const Box& b : o.world.others) {
      for (uint32_t v = 0; v < 4; ++v) {
        for (uint32_t i = 0; i < 2; ++i) {
          call.args({o.world.textures[i], o.world.meshes[i], o.world.state, 0}).stack_arg(0, 0).stack_arg(1, b.matrix);
          call.stack_arg(2, 0).stack_arg(3, v).stack_arg(4, 1).stack_arg(5, 0).run_at(kQueueModelDraw);
        }
      }
    }
  }
  if (o.world.queued() != 2048) state.SkipWithError("not all queued");
}

BENCHMARK(BM_culledPass)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_allQueued)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_queueModelForViews)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_queueModelDrawDirect)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
