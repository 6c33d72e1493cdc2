// The world pass of a generated frame over 2,000 world transforms: none matched (each matrix is
// copied and only inverted for its normals, so it should take at most 1.5 times the inversions
// alone, measured beside it) and all matched (decomposed and interpolated). Not a test: run it
// by hand.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "renderer/display/transform_math.h"
#include "renderer/display/workload_helpers.h"
#include "renderer/frame/frame_map.h"
#include "renderer/frame/transform_passes.h"
#include "renderer/frame/workload_queue.h"

namespace {

using namespace Vexel;

constexpr uint32_t kTransforms = 2000;

// Rotates about z by a, scales uniformly by 1.5 and keeps the translation in row 3. For t = 100
// and offset 1, a is 7 * 0.1 + 0.01 = 0.71 and the translation is (10, 2, 9). The determinant
// stays at 1.5 cubed, so each matrix can be inverted.
Matrix transformAt(uint32_t t, float offset) {
    const float a = float(t % 31) * 0.1f + offset * 0.01f;
    Matrix m = Matrix::identity();
    m.m[0][0] = std::cos(a) * 1.5f;
    m.m[0][1] = std::sin(a) * 1.5f;
    m.m[1][0] = -std::sin(a) * 1.5f;
    m.m[1][1] = std::cos(a) * 1.5f;
    m.m[2][2] = 1.5f;
    m.m[3][0] = float(t % 97) * 3.0f + offset;
    m.m[3][1] = float(t / 97) * 2.0f;
    m.m[3][2] = float(t % 13);
    return m;
}

// Slot 1 holds the previous frame, slot 0 the current one, paired when `matched`.
struct Rig {
    explicit Rig(bool matched) {
        for (uint32_t b : {1u, 0u}) {
            Workload &w = queue.workloads[b];
            w.reset();
            w.worldTransforms.clear();
            // The current frame differs from the previous one by 0.01 radians and one unit in x.
            const float offset = b == 0 ? 1.0f : 0.0f;
            for (uint32_t t = 0; t < kTransforms; ++t) w.worldTransforms.push_back(transformAt(t, offset));
        }
        const uint32_t slot = 0;
        map.build(queue, &slot, 1);
        WorkloadInterpolation &r = map.workloads[0];
        r.hasPrevious = true;
        r.previousWorkload = 1;
        // The unmatched rig stops after this: it has a previous frame and one state per transform,
        // but those states keep their defaults.
        r.worldStates.assign(kTransforms, TransformState());
        if (!matched) return;
        for (uint32_t t = 0; t < kTransforms; ++t) {
            TransformState &s = r.worldStates[t];
            s.matched = true;
            s.matchedIndex = t;
            s.interpolateTranslation = s.interpolateRotation = s.interpolateScale = 1;
            // Entry 0 is the previous frame and entry 1 the current one, which is what currentSlot
            // = 1 refers to. Decomposing here keeps this work out of the timed loop.
            s.decompositions[0] = decomposeMatrix(queue.workloads[1].worldTransforms[t]);
            s.decompositions[1] = decomposeMatrix(queue.workloads[0].worldTransforms[t]);
            s.currentSlot = 1;
        }
    }
    // The context points into this rig, so the rig must outlive it and stay where it is.
    TransformPassContext context() { return {nullptr, &queue, &map, &previous, 0.5f, 0.0f, 1.0f}; }

    WorkloadQueue queue;
    FrameMap map;
    FrameMap previous;
    TransformUploadPass pass;
};

void invertAlone(benchmark::State &state) {
    Rig rig(false);
    const std::vector<Matrix> &matrices = rig.queue.workloads[0].worldTransforms;
    // Sized before the loop, so that no allocation is timed.
    std::vector<Matrix> out(matrices.size());
    for (auto _ : state) {
        for (size_t i = 0; i < matrices.size(); ++i) out[i] = invertMatrix(matrices[i]);
        // Together these two calls keep the compiler from dropping the stores as unused.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTransforms);
}

void worldPass(benchmark::State &state) {
    // The argument registered with Arg picks the rig: 0 leaves the transforms unmatched, 1 pairs
    // them.
    Rig rig(state.range(0) != 0);
    const TransformPassContext ctx = rig.context();
    for (auto _ : state) {
        rig.pass.computeWorldTransforms(ctx);
        benchmark::DoNotOptimize(rig.queue.workloads[0].inverseTransposeWorlds.data());
        benchmark::ClobberMemory();
    }
    // Counted per transform as in invertAlone, so the two item rates compare directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * kTransforms);
}

BENCHMARK(invertAlone)->Name("invertMatrix/2000");
BENCHMARK(worldPass)->Name("computeWorldTransforms/2000/unmatched")->Arg(0);
BENCHMARK(worldPass)->Name("computeWorldTransforms/2000/matched")->Arg(1);

} // namespace

BENCHMARK_MAIN();
