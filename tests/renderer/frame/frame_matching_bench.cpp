// Frame matching of two consecutive frames: draw calls over transforms in four camera lists, at
// two sizes, so that the growth from one to the other shows (near-linear: no all-pairs
// comparison of draw calls). Not a test: run it by hand.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "renderer/frame/frame_map.h"
#include "renderer/frame/workload_queue.h"

namespace {

using namespace Vexel;

constexpr uint32_t kLists = 4;

Matrix translated(float x, float y, float z) {
    Matrix m = Matrix::identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// One frame in slot b: four cameras, each over a quarter of the draw calls; two draw calls per
// transform, of the default group (matched through draw calls); the second frame moves every
// transform a little.
void buildFrame(Workload &w, uint32_t drawCalls, float offset) {
    w.reset();
    w.framebufferPairCount = 1;
    FramebufferPair &pair = w.framebufferPairs[0];
    pair.colorAddress = 0x100000;
    pair.colorSiz = 2;
    pair.colorWidth = 320;
    const uint32_t transforms = drawCalls / 2;
    for (uint32_t t = 0; t < transforms; ++t) {
        w.worldTransforms.push_back(translated(float(t % 97) * 3.0f + offset, float(t / 97) * 2.0f, float(t % 13)));
        w.worldGroupIndices.push_back(0);
        w.worldFirstVertices.push_back(uint32_t(w.worldIndices.size()));
    }
    const uint32_t perList = drawCalls / kLists;
    for (uint32_t l = 0; l < kLists; ++l) {
        const uint32_t camera = uint32_t(w.viewTransforms.size());
        const Matrix view = translated(float(l) * 50.0f + offset * 0.01f, 0.0f, 0.0f);
        w.viewTransforms.push_back(view);
        w.projTransforms.push_back(Matrix::identity());
        w.viewProjTransforms.push_back(view);
        w.viewProjGroupIndices.push_back(0);
        w.transformFlags.push_back(0);
        pair.addProjection(camera, ProjectionPerspective);
        for (uint32_t k = 0; k < perList; ++k) {
            const uint32_t i = l * perList + k;
            DrawCall call = DrawCall::zeroed();
            call.minTransform = call.maxTransform = uint16_t(1 + i / 2);
            // The game's draw calls differ in their state: a key of their own, but for the two
            // draw calls of one transform.
            call.combine = 0xFC121824FF000000ull | (i / 2);
            call.otherMode = 0x0C184240u;
            call.geometryMode = 0x405;
            call.triangleCount = 1 + (i / 2) % 7;
            pair.addDrawCall(call);
        }
    }
}

struct Frames {
    explicit Frames(uint32_t drawCalls) {
        buildFrame(queue.workloads[0], drawCalls, 0.0f);
        buildFrame(queue.workloads[1], drawCalls, 0.25f);
        const uint32_t previous = 0, current = 1;
        bool uploads = false, tiles = false;
        maps[0].build(queue, &previous, 1);
        maps[0].matchFrames(nullptr, queue, maps[1], nullptr, uploads, tiles);
        maps[1].build(queue, &current, 1);
    }
    WorkloadQueue queue;
    FrameMap maps[2];
};

void BM_MatchFrames(benchmark::State &state) {
    const uint32_t drawCalls = uint32_t(state.range(0));
    auto frames = std::make_unique<Frames>(drawCalls);
    bool uploads = false, tiles = false;
    for (auto _ : state) {
        frames->maps[1].matchFrames(nullptr, frames->queue, frames->maps[0], nullptr, uploads, tiles);
        benchmark::DoNotOptimize(frames->maps[1].workloads[1].worldStates.data());
    }
    uint32_t matched = 0;
    for (const TransformState &s : frames->maps[1].workloads[1].worldStates) matched += s.matched ? 1 : 0;
    state.counters["transforms"] = double(drawCalls / 2);
    state.counters["matched"] = double(matched);
    state.SetItemsProcessed(int64_t(state.iterations()) * drawCalls);
}
BENCHMARK(BM_MatchFrames)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
