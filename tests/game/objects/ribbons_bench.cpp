// Ribbon building speed: buildWorldDisplayList with 16 rows of 16 points joined by 16 edges, seen
// by two views, against a reference that makes the same 256 transformPoint calls through the
// function map and the same console-memory vertex and command word writes. Both reset the pool and
// the model queue every iteration. The builder should stay within 1.5 times the reference.
#include <benchmark/benchmark.h>

#include <vector>

#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "runtime/float_convert.h"
#include "runtime/sections.h"
#include "tests/game/objects/ribbon_world.h"
#include "tests/support/call.h"

namespace {

using namespace ribbontest;

constexpr int32_t kRows = 16, kPoints = 16, kEdges = 16;
constexpr uint32_t kTransformPoint = 0x8009F288;
// The block's commands come to one load per row, then per strip one alpha command and two
// triangles for each edge, and one end command, each two words long. Here that is 2 * (16 + 33 *
// 15 + 1) = 1024 words, so the vertices begin 4096 bytes into the block.
constexpr uint32_t kCommandWords = 2 * (kRows + (2 * kEdges + 1) * (kRows - 1) + 1);

// Stands in for the frustum test: the result 3 sets bits 0 and 1, which queues the ribbon in both
// views.
void both_views(uint8_t*, quorl_context* ctx) { quorl::set_gpr_s32(ctx, quorl::r_v0, 3); }

struct World {
  gametest::GameWorld w;
  uint32_t shape = 0, matrices = 0, start = 0, end = 0;

  World() {
    math_constants(w);
    prepare_frame(w, 2);
    std::vector<Point> points;
    std::vector<std::pair<uint8_t, uint8_t>> edges;
    for (int i = 0; i < kPoints; ++i) points.push_back({static_cast<float>(i) * 1.5f, -2.25f, 4.0f + i});
    // The modulo closes the outline: the last edge joins point 15 back to point 0.
    for (int e = 0; e < kEdges; ++e)
      edges.push_back({static_cast<uint8_t>(e), static_cast<uint8_t>((e + 1) % kPoints)});
    shape = place_shape(w, points, edges);
    std::vector<Point> ring;
    for (int m = 0; m < kRows; ++m) ring.push_back({10.0f * m, -3.5f * m, 7.25f});
    matrices = w.scratch(64 * kRows);
    place_translations(w, matrices, ring);
    start = w.scratch(4);
    end = w.scratch(4);
    w.bytes(start, {10, 20, 30, 0});
    w.bytes(end, {250, 200, 100, 255});
    add_loaded_function(game::scene::kQuadViewMask.vram, both_views);
  }

  // An empty pool bank, model queue and matrix area.
  void reset() {
    // One ribbon takes 1024 pool units, 512 for commands and 512 for its 256 vertices, so without
    // this the bank would run out after a few iterations and the builder's refusal would be timed
    // instead.
    w.mem.write_u16(gfx::kPoolUsed, 0);
    for (uint32_t word : {gfx::kModelCount, gfx::kModelGroupCount}) w.mem.write_u32(word, 0);
    for (uint32_t a = gfx::kModelBuckets; a < gfx::kModelBuckets + 6 * 128; a += 4) w.mem.write_u32(a, 0);
    w.mem.write_u32(gfx::kFrameGfx + gfx::frame_gfx::kMatrixCursor, gfx::kMatrixAreas);
  }
};

void BM_buildWorldDisplayList(benchmark::State& state) {
  World world;
  testsupport::Call call(world.w.mem, gametest::kStackTop);
  for (auto _ : state) {
    world.reset();
    call.args({world.shape, kRows, world.matrices, world.start})
        .stack_arg(0, world.end)
        .stack_arg(1, 0)
        .stack_arg(2, kRows)
        .stack_arg(3, 0)
        .run_at(game::objects::kBuildWorldDisplayList.vram);
  }
  // The reset runs at the start of an iteration, so the last iteration's instances are still
  // queued here. Any count but one per view means the loop timed something other than a drawn
  // ribbon.
  if (ribbon_queue(world.w).size() != 2) state.SkipWithError("the ribbon was not queued in both views");
}

void BM_reference(benchmark::State& state) {
  World world;
  testsupport::Call call(world.w.mem, gametest::kStackTop);
  uint8_t* rdram = world.w.rdram();
  const uint32_t out = world.w.scratch(16), points = world.w.mem.read_u32(world.shape + 8);
  for (auto _ : state) {
    world.reset();
    // Skips the command area, so that the reference writes the same addresses as the builder.
    uint32_t v = kBank + 8 * (kCommandWords / 2);
    for (int32_t row = 0; row < kRows; ++row) {
      for (int32_t i = 0; i < kPoints; ++i) {
        call.args({world.matrices + 64 * static_cast<uint32_t>(row), points + 12 * static_cast<uint32_t>(i), out});
        get_function(kTransformPoint)(rdram, &call.ctx());
        // The second and third results swap places in the vertex, whose middle coordinate is the
        // height.
        const int32_t x = quorl::trunc_w_s(quorl::read_f32(rdram, quorl::sign_extend32(out)));
        const int32_t z = quorl::trunc_w_s(quorl::read_f32(rdram, quorl::sign_extend32(out + 4)));
        const int32_t y = quorl::trunc_w_s(quorl::read_f32(rdram, quorl::sign_extend32(out + 8)));
        quorl::write_u32(rdram, quorl::sign_extend32(v), static_cast<uint32_t>(x) << 16 | (y & 0xFFFF));
        quorl::write_u32(rdram, quorl::sign_extend32(v + 4), static_cast<uint32_t>(z) << 16);
        // The start colour {10, 20, 30, 0} as one word. The word at v + 8 is left alone, as the
        // builder leaves s and t.
        quorl::write_u32(rdram, quorl::sign_extend32(v + 12), 0x0A141E00u);
        v += 16;
      }
    }
    for (uint32_t k = 0; k < kCommandWords; ++k) quorl::write_u32(rdram, quorl::sign_extend32(kBank + 4 * k), k);
    benchmark::DoNotOptimize(rdram[0]);
  }
}

BENCHMARK(BM_buildWorldDisplayList)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_reference)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
