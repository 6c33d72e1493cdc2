// The draw-call preset lookup the flush makes for every draw call of every frame: a key already
// resolved against XXH3-64 of the same 88 bytes, over the keys of a frame of 512 draw calls with
// 32 draw-call presets naming 4 materials. The lookup's goal is at most three times the hash.
#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <map>
#include <string>
#include <vector>

#include "renderer/display/presets.h"

namespace {
namespace preset_lookup_bench {

using namespace Vexel;

constexpr uint32_t kDrawCalls = 512;

std::vector<DrawCallKey> frameKeys() {
  std::vector<DrawCallKey> keys(kDrawCalls);
  for (uint32_t i = 0; i < kDrawCalls; ++i) {
    DrawCallKey& key = keys[i];
    key.tmemHashes[0] = 0x9E3779B97F4A7C15ull * (i + 1);
    key.tmemHashes[1] = i % 3 == 0 ? 0xC2B2AE3D27D4EB4Full * (i + 7) : 0;
    key.combineL = 0xFC121824u + (i % 17);
    key.combineH = 0xFF33FFFFu - (i % 5);
    key.otherModeL = 0x00504240u | (i & 0x30);
    key.otherModeH = 0xEF000CF0u;
    key.geometryMode = 0x00220405u ^ (i & 0x400);
  }
  return keys;
}

struct Library {
  Library() {
    const char* names[4] = {"metal", "glass", "water", "glow"};
    for (const char* name : names) materials[name].description.enabledAttributes = 1u << 8;
    const std::vector<DrawCallKey> keys = frameKeys();
    for (uint32_t p = 0; p < 32; ++p) {
      PresetDrawCall preset;
      preset.key = keys[p * 16];
      preset.mask.attribute = p % 2 == 0 ? kPresetMatchTexture : kPresetMatchCombine | kPresetMatchOtherMode;
      preset.mask.otherModeL = 0x30;
      preset.materialPresetName = names[p % 4];
      library.drawCallPresets["preset " + std::to_string(p)] = preset;
    }
    for (const DrawCallKey& key : keys) library.findDrawCallPreset(key, materials);
  }
  PresetLibrary library;
  std::map<std::string, PresetMaterial> materials;
};

void BM_HashOnly(benchmark::State& state) {
  const std::vector<DrawCallKey> keys = frameKeys();
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const DrawCallKey& key : keys) sum += XXH3_64bits(&key, sizeof key);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kDrawCalls);
}
BENCHMARK(BM_HashOnly);

void BM_FindResolved(benchmark::State& state) {
  Library library;
  const std::vector<DrawCallKey> keys = frameKeys();
  for (auto _ : state) {
    size_t sum = 0;
    for (const DrawCallKey& key : keys) sum += library.library.findDrawCallPreset(key, library.materials).size();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kDrawCalls);
}
BENCHMARK(BM_FindResolved);

}  // namespace preset_lookup_bench
}  // namespace

BENCHMARK_MAIN();
