// One synthetic F3DEX2 frame of 10,000 commands interpreted, recorded and taken through the
// flush's work on the frame's records (closing, tile checks, render parameters with their shader
// requests, GPU tile sizing) on one thread without a device; the reference walks the same list
// with a table of no-ops. Then the flush's materials: the default materials alone (the reference),
// and with the preset step after them with no preset loaded (which costs what no step does,
// within noise) and with ten draw-call presets naming ten material presets; and the preset step
// alone on the frame's draw calls.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "renderer/display/interpreter.h"
#include "renderer/display/presets.h"
#include "renderer/display/rdp.h"
#include "renderer/display/rsp.h"
#include "renderer/display/state.h"
#include "renderer/shaders/raster_shader_compiler.h"
#include "tests/renderer/support/dl_builder.h"

namespace {

using namespace Vexel;

constexpr uint32_t kMemory = 4u << 20;
constexpr uint32_t kList = 0x100000, kProjection = 0x40000, kModelView = 0x40100, kViewport = 0x40200;
constexpr uint32_t kVertices = 0x41000, kTexels = 0x50000, kColor = 0x200000, kDepth = 0x240000;
constexpr uint32_t kCommands = 10000;

// The frame: per block a model-view push, 16 vertices, four two-triangle commands, a combine and an
// other-mode change, a texture image, tile and block load, a texture rectangle, and the pop.
uint64_t buildFrame(dltest::Image& image) {
  image.matrix(kProjection, {1.0f / 160, 0, 0, 0, 0, -1.0f / 120, 0, 0, 0, 0, 1.0f / 1024, 0, -1, 1, 0, 1});
  image.identity(kModelView);
  image.viewport(kViewport, 640, 480, 511, 640, 480, 511);
  for (uint32_t v = 0; v < 16; ++v) {
    image.vertex(kVertices + 16 * v, int16_t(10 + 19 * (v % 4)), int16_t(10 + 13 * (v / 4)), int16_t(v * 8),
                 int16_t(v * 32), int16_t(v * 16), 0xFF8040FF);
  }
  for (uint32_t i = 0; i < 64; ++i) image.u8(kTexels + i, uint8_t(i));
  dltest::List list(image, kList);
  list.colorImage(0, 2, 320, kColor).depthImage(kDepth).scissor(0, 0, 1280, 960);
  list.projection(kProjection).viewport(kViewport).geometryMode(0xFFFFFFFF, 0x200000);
  list.texture(0x8000, 0x8000, 0, 0, true);
  uint64_t commands = 7;
  for (uint32_t block = 0; commands + 17 < kCommands; ++block) {
    list.modelView(kModelView, true);
    list.vertices(kVertices, 16, 0);
    for (uint32_t t = 0; t < 4; ++t) list.triangles(4 * t, 4 * t + 1, 4 * t + 2, 4 * t + 2, 4 * t + 1, 4 * t + 3);
    const uint32_t textured = block % 2;
    list.combine(0xFC000000u | (textured ? 0x121824u : 0x41FFFFu), textured ? 0xFF33FFFFu : 0xFFFE793Cu);
    list.rdpOtherMode(0x00000CC0 | ((block % 3) << 12), 0x00000030 | ((block & 4) << 8));
    list.textureImage(0, 2, 1, kTexels + 32 * (block % 2));
    list.tile(0, 2, 0, 0, 7).loadBlock(7, 15, 0);
    list.tile(0, 2, 4, 0, 0, (block % 4) << 8).tileSize(0, 15 * 4, 0);
    list.textureRect(0, 100 * 4, 100 * 4, 116 * 4, 101 * 4, 0, 0, 0x400, 0x400);
    list.popMatrix(1);
    commands += 17;
  }
  list.end();
  return commands + 1;
}

struct Bench {
  explicit Bench(bool noOps) : memory(kMemory, 0) {
    dltest::Image image(kMemory);
    commands = buildFrame(image);
    for (uint32_t a = 0; a < kMemory; ++a) memory[a ^ 3] = image.bytes[a];
    interpreter = std::make_unique<Interpreter>();
    state = std::make_unique<State>(memory.data(), &mi, nullptr, kMemory);
    interpreter->state = state.get();
    state->external.interpreter = interpreter.get();
    state->external.emulatorConfiguration = &emulator;
    state->external.rasterShaderCompiler = &compiler;
    GBI& table = interpreter->gbiManager.familyTable(FamilyF3DEX2, 0, 0);
    if (noOps) {
      for (uint32_t opcode = 0; opcode < 256; ++opcode) table.setHandler(opcode, handleNoOp, "handleNoOp");
      table.setHandler(0xDF, [](State&, const uint32_t*& command) { command = nullptr; }, "end");
    }
    interpreter->currentGBI = &table;
    state->rsp->setGBI(table);
  }

  void run() { interpreter->processDisplayLists(kList, state->rdramView().words(kList, 8)); }
  // Ten draw-call presets, each matching the draw calls of one of the frame's other modes or
  // combines, naming ten material presets.
  void loadPresets() {
    for (uint32_t p = 0; p < 10; ++p) {
      PresetDrawCall preset;
      preset.key.combineL = 0xFC000000u | (p % 2 == 0 ? 0x121824u : 0x41FFFFu);
      preset.key.otherModeL = 0x00000CC0 | ((p % 3) << 12);
      preset.mask.attribute = p < 5 ? kPresetMatchCombine : kPresetMatchOtherMode;
      preset.mask.otherModeL = 0x3000;
      preset.materialPresetName = "material " + std::to_string(p);
      state->presetLibrary.drawCallPresets["preset " + std::to_string(p)] = preset;
      PresetMaterial& material = state->materialPresets[preset.materialPresetName];
      material.description.specularExponent = float(p + 1);
      material.description.enabledAttributes = 1u << 8;
    }
  }

  // The frame's records as the flush leaves them for the GPU (with its default materials, and
  // the preset step, when asked), then a fresh Workload.
  void frame(bool materials = false, bool presetStep = false) {
    run();
    state->finishDrawCalls();
    if (materials) state->assignMaterials(state->workload());
    if (presetStep) state->applyMaterialPresets(state->workload());
    benchmark::DoNotOptimize(state->workload().renderParams.data());
    benchmark::DoNotOptimize(state->workload().materials.data());
    state->workload().begin(0);
    state->framebufferManager().resetFrameState();
    state->changeMask = kAllDrawAttributes;
  }

  std::vector<uint8_t> memory;
  uint32_t mi = 0;
  EmulatorConfiguration emulator;
  RasterShaderCompiler compiler{1, 1};
  std::unique_ptr<Interpreter> interpreter;
  std::unique_ptr<State> state;
  uint64_t commands = 0;
};

void counters(benchmark::State& bs, const Bench& bench) {
  bs.counters["commands/s"] =
      benchmark::Counter(static_cast<double>(bench.commands), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FrameThroughFlushSteps(benchmark::State& bs) {
  Bench bench(false);
  for (auto _ : bs) bench.frame();
  counters(bs, bench);
}

// The frame with its default materials and no preset step.
void BM_FrameWithMaterials(benchmark::State& bs) {
  Bench bench(false);
  for (auto _ : bs) bench.frame(true);
  counters(bs, bench);
}

// The frame with its default materials and the preset step; the argument is the number of
// presets loaded.
void BM_FrameWithMaterialsAndPresetStep(benchmark::State& bs) {
  Bench bench(false);
  if (bs.range(0) != 0) bench.loadPresets();
  for (auto _ : bs) bench.frame(true, true);
  counters(bs, bench);
  bs.counters["keys resolved"] = double(bench.state->presetLibrary.resolvedKeyHashes.size());
}

// The preset step alone, again and again on one frame's draw calls.
void BM_PresetStep(benchmark::State& bs) {
  Bench bench(false);
  if (bs.range(0) != 0) bench.loadPresets();
  bench.run();
  bench.state->finishDrawCalls();
  Workload& w = bench.state->workload();
  bench.state->assignMaterials(w);
  uint32_t drawCalls = 0;
  for (uint32_t p = 0; p < w.framebufferPairCount; ++p) {
    for (uint32_t j = 0; j < w.framebufferPairs[p].projectionCount; ++j) {
      drawCalls += w.framebufferPairs[p].projections[j].drawCallCount;
    }
  }
  for (auto _ : bs) {
    bench.state->applyMaterialPresets(w);
    benchmark::DoNotOptimize(w.materials.data());
  }
  bs.counters["draw calls"] = double(drawCalls);
}

void BM_NoOpWalk(benchmark::State& bs) {
  Bench bench(true);
  for (auto _ : bs) bench.run();
  counters(bs, bench);
}

BENCHMARK(BM_NoOpWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameThroughFlushSteps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWithMaterials)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWithMaterialsAndPresetStep)->Arg(0)->Arg(10)->ArgName("presets")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresetStep)->Arg(0)->Arg(10)->ArgName("presets")->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
