// GPU time of one synthetic frame on lavapipe (which runs on the CPU): a few hundred draw calls
// over ten descriptions into a 640 x 480 target, drawn with the ubershader (once its pipelines
// exist, and again after every description compiled) and with the specialised pipelines. The
// time is the wall time from executing the frame's command list to its fence.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "renderer/shaders/raster_shader_compiler.h"
#include "renderer/shaders/raster_ubershader.h"
#include "renderer/shaders/render_params.h"
#include "renderer/shaders/shader_library.h"
#include "tests/renderer/rhi/vulkan_test_support.h"
#include "tests/renderer/support/raster_harness.h"
#include "tests/renderer/support/raster_words.h"

namespace {

using namespace Vexel;
using namespace rasterwords;
using rastertest::RasterPrimitive;

// 300 draw calls over 10 descriptions make 30 of each.
constexpr uint32_t Width = 640, Height = 480, DrawCalls = 300, Descriptions = 10;

// One set-up shared by all benchmarks. The constructor builds each member from earlier ones, and
// members are destroyed in reverse order of declaration, so the harness and the compiler go before
// the library, worker, device and interface they were built with. Keep the declarations in that
// order.
struct Context {
    Context() {
        vulkantest::pinLavapipe(false);
        renderInterface = createVulkanInterface();
        device = renderInterface->createDevice();
        worker = std::make_unique<RenderWorker>(device.get(), "Bench Graphics", RenderCommandListType::DIRECT);
        library = std::make_unique<ShaderLibrary>(false, false);
        library->setupCommonShaders(renderInterface.get(), device.get());
        // hardware_concurrency() may return 0, and the subtraction below is unsigned, so less than
        // 2 would wrap to a huge count. With 2 both counts are 1; with 8 they are 4 and 6.
        const uint32_t hardware = std::max(std::thread::hardware_concurrency(), 2u);
        compiler = std::make_unique<RasterShaderCompiler>(hardware / 2, std::max(hardware - 2, 1u));
        compiler->setup(device.get(), RenderShaderFormat::SPIRV, *library, RenderMultisampling());
        // Waiting here keeps the building of the ubershader's pipelines out of the frames measured
        // later.
        compiler->getUbershader()->waitForPipelines();
        harness = std::make_unique<rastertest::RasterHarness>(worker.get(), *compiler->getUbershader(), *library);
        makeFrame();
    }

    // Ten descriptions of the kinds a game frame mixes: shaded, blended, alpha-compared,
    // two-cycle, flat; each draw call a 48 x 48 quad of one of them.
    void makeFrame() {
        const Cycle primShade = {Prim, BZero, Shade, DZero, Prim, AlphaZero, Shade, AlphaZero};
        const Cycle shadeEnv = {Shade, Env, Prim, Env, Shade, AlphaZero, Prim, Env};
        // Takes Combined as an input, so it is used only in kinds that set TwoCycles.
        const Cycle lerp = {Combined, Prim, Shade, Env, Combined, AlphaZero, Shade, Prim};
        const uint32_t smooth = RenderFlags::smoothShade;
        const uint32_t standard = ForceBlend | blender(0, 0, 1, 0);
        // The kinds with omH 0 give the same combiner inputs to both cycles; the two that mix
        // different cycles set TwoCycles.
        const struct {
            Cycle c0, c1;
            uint32_t omL, omH, flags;
        } kinds[Descriptions] = {
            {ShadeOnly, ShadeOnly, ZCompare | ZUpdate, 0, smooth},
            {primShade, primShade, ZCompare | ZUpdate, 0, smooth},
            {primShade, primShade, ZCompare | standard, 0, smooth},
            {shadeEnv, shadeEnv, ZCompare | ZUpdate | 1, 0, smooth},
            {shadeEnv, lerp, ZCompare | ZUpdate, TwoCycles, smooth},
            {primShade, lerp, ZCompare | standard | (1u << 12), TwoCycles, smooth},
            {ShadeOnly, ShadeOnly, ZCompare | ZUpdate | (1u << 8), 0, 0},
            {primShade, primShade, blender(3, 0, 0, 0) | ForceBlend, 0, 0},
            {shadeEnv, shadeEnv, ZCompare | ZUpdate | 3, 0, smooth | RenderFlags::noN},
            {lerp, lerp, ZCompare | (2u << 8) | standard, TwoCycles, smooth},
        };
        // A fixed seed repeats the same sequence in each run, which keeps timings comparable.
        std::mt19937 rng(11);
        auto unit = [&] { return float(rng() % 256) / 255.0f; };
        for (uint32_t i = 0; i < DrawCalls; ++i) {
            // Neighbouring draw calls have different descriptions, so the specialised frame
            // changes pipeline from one draw call to the next.
            const auto &kind = kinds[i % Descriptions];
            RasterPrimitive primitive;
            setCombiner(primitive.params, kind.c0, kind.c1);
            primitive.params.omL = kind.omL;
            primitive.params.omH = kind.omH;
            primitive.params.flags = kind.flags;
            for (int k = 0; k < 4; ++k) {
                primitive.rdp.primColor[k] = unit();
                primitive.rdp.envColor[k] = unit();
            }
            // x is at most 543 and y at most 383, so the far edges reach 639 and 479 and each quad
            // lies wholly inside the target. 300 quads of 96 x 96 cover nine times its area, with
            // much overlap.
            const float x = float(rng() % (Width - 96)), y = float(rng() % (Height - 96));
            primitive.vertices = rastertest::pixelRectangle(x, y, x + 96, y + 96, unit(), {unit(), unit(), unit(), 1});
            primitives.push_back(primitive);
        }
    }

    // Submits every description and waits (bounded) until each has its pipeline.
    bool compileAll() {
        // Goes over draw calls, not descriptions, so each description is submitted 30 times.
        for (const RasterPrimitive &primitive : primitives) compiler->submit(ShaderDescription(primitive.params));
        // One deadline covers the whole list. On a timeout the later primitives still lack a
        // pipeline, so the callers must not draw after false.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        for (RasterPrimitive &primitive : specialized()) {
            RasterShader *shader = nullptr;
            // A null result means not ready yet. The deadline is looked at only after such a
            // result, so pipelines that are ready are still collected past it.
            while ((shader = compiler->getGPUShader(ShaderDescription(primitive.params))) == nullptr) {
                if (std::chrono::steady_clock::now() > deadline) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // A borrowed pointer: the shader has to stay alive for as long as the primitive is
            // drawn.
            primitive.pipeline = shader->pipeline.get();
        }
        return true;
    }

    // Copies the frame on first use, so makeFrame() must have run. The copy alone receives
    // pipelines; the originals stay without one for the ubershader benchmarks.
    std::vector<RasterPrimitive> &specialized() {
        if (specializedPrimitives.empty()) specializedPrimitives = primitives;
        return specializedPrimitives;
    }

    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RasterShaderCompiler> compiler;
    std::unique_ptr<rastertest::RasterHarness> harness;
    std::vector<RasterPrimitive> primitives;             // the ubershader's
    std::vector<RasterPrimitive> specializedPrimitives; // with their specialised pipelines
    // Set after compileAll() succeeds, so whichever benchmark needs the pipelines first pays for
    // them and a failed attempt is repeated by the next.
    bool compiled = false;
};

// Built on the first call, which each benchmark makes before its timing loop, so the set-up isn't
// measured.
Context &context() {
    static Context instance;
    return instance;
}

void drawFrame(benchmark::State &state, const std::vector<RasterPrimitive> &primitives) {
    Context &c = context();
    rastertest::RasterFrame frame;
    frame.width = Width;
    frame.height = Height;
    for (auto _ : state) {
        c.harness->draw(frame, primitives);
        // SetIterationTime() takes seconds. Only this value is reported, so the rest of the work
        // in draw() doesn't count.
        state.SetIterationTime(std::chrono::duration<double>(c.harness->lastExecution).count());
    }
    state.counters["draw_calls"] = double(primitives.size());
}

void BM_UbershaderAfterWaitForPipelines(benchmark::State &state) { drawFrame(state, context().primitives); }

void BM_Specialized(benchmark::State &state) {
    Context &c = context();
    if (!c.compiled && !(c.compiled = c.compileAll())) {
        state.SkipWithError("the descriptions did not compile");
        return;
    }
    drawFrame(state, c.specialized());
}

// Draws the same primitives as the first benchmark. It compiles by itself if needed, so it also
// works when run alone through a filter.
void BM_UbershaderAfterEveryDescriptionCompiled(benchmark::State &state) {
    Context &c = context();
    if (!c.compiled && !(c.compiled = c.compileAll())) {
        state.SkipWithError("the descriptions did not compile");
        return;
    }
    drawFrame(state, c.primitives);
}

// Benchmarks run in the order registered, so this one measures the ubershader before any
// description has been submitted.
BENCHMARK(BM_UbershaderAfterWaitForPipelines)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Specialized)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UbershaderAfterEveryDescriptionCompiled)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
