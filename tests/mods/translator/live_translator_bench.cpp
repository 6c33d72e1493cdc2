// The live translator: (1) MIPS bytes turned into built native code per second, over the live-code
// fixtures' functions repeated to at least 1 MiB of function text; (2) the fixture functions run
// translated, against the same functions compiled for the host (exact flags, -O2, no
// vectorising) in the same run. Not a test: run it by hand.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "tests/mods/translator/live_code_fixture.h"
#include "tests/mods/translator/live_code_native.h"
#include "tests/support/console_memory.h"

namespace {

using quorl::mods::FunctionHookMap;
using quorl::mods::LiveTranslatorCodeHandle;

constexpr size_t kTextBytes = size_t{1} << 20;

struct Loaded {
  testsupport::ConsoleMemory memory;
  modtest::LiveCodeFixture fixture;
  bool good = false;
};

Loaded& loaded(const char* name) {
  static std::map<std::string, std::unique_ptr<Loaded>> fixtures;
  std::unique_ptr<Loaded>& entry = fixtures[name];
  if (!entry) {
    entry = std::make_unique<Loaded>();
    entry->good = entry->fixture.load(entry->memory.rdram(), std::filesystem::path(VELK_MIPS_FIXTURES) / name);
  }
  return *entry;
}

// The fixture's functions repeated until their text reaches kTextBytes. Calls keep reaching the
// first copy, which the function map names.
Mipsforge::Context repeated_code(const Mipsforge::Context& code, size_t& text_bytes) {
  Mipsforge::Context repeated = code;
  const size_t count = code.functions.size();
  text_bytes = 0;
  for (const Mipsforge::Function& f : code.functions) text_bytes += 4 * f.words.size();
  const size_t one = text_bytes;
  while (one != 0 && text_bytes < kTextBytes) {
    for (size_t i = 0; i < count; ++i) repeated.functions.push_back(code.functions[i]);
    text_bytes += one;
  }
  return repeated;
}

void BM_TranslateBytes(benchmark::State& state, const char* name) {
  Loaded& fixture = loaded(name);
  if (!fixture.good) return state.SkipWithError("fixture not loaded");
  size_t text_bytes = 0;
  const Mipsforge::Context code = repeated_code(fixture.fixture.code(), text_bytes);
  const quorl::mods::ModRuntimeBindings bindings = quorl::mods::runtime_bindings(0);
  // Translator messages (tail-call notes) go to the standard output once, not per iteration.
  std::fflush(stdout);
  for (auto _ : state) {
    LiveTranslatorCodeHandle handle(code, bindings, FunctionHookMap{}, FunctionHookMap{}, {}, false);
    if (!handle.is_usable()) return state.SkipWithError("translation failed");
    benchmark::DoNotOptimize(handle.function_at(0).function());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text_bytes));
  state.counters["text_bytes"] = static_cast<double>(text_bytes);
}
BENCHMARK_CAPTURE(BM_TranslateBytes, o32, "live_code")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TranslateBytes, o64, "live_code_o64")->Unit(benchmark::kMillisecond);

// One pass over the fixture functions on fixed arguments, 64-bit registers and FR=1.
struct Pass {
  int a, b;
};
constexpr Pass kPasses[] = {{0x1234, 5}, {-77, 31}, {1000, 317}, {11, 0x1F3}, {99, -12345}, {65535, -65536}};

void BM_FixtureFunctionsTranslated(benchmark::State& state) {
  Loaded& fixture = loaded("live_code_o64");
  if (!fixture.good) return state.SkipWithError("fixture not loaded");
  modtest::LiveCodeFixture& code = fixture.fixture;
  const std::unique_ptr<LiveTranslatorCodeHandle> handle = code.translate();
  if (!handle->is_usable()) return state.SkipWithError("translation failed");
  const char* names[] = {"bits", "loop_sum", "classify", "call_chain", "arrays",
                         "weighted_bits", "singles", "doubles", "wide_arith", "wide_shifts"};
  size_t index[std::size(names)];
  for (size_t i = 0; i < std::size(names); ++i) index[i] = code.function_index(names[i]);
  for (auto _ : state) {
    for (const Pass& p : kPasses) {
      const uint64_t a = static_cast<uint64_t>(int64_t{p.a}), b = static_cast<uint64_t>(int64_t{p.b});
      for (size_t i = 0; i < std::size(names); ++i) {
        benchmark::DoNotOptimize(code.call(*handle, index[i], {a, i == 8 ? b | 1 : b}, true).gpr[quorl::r_v0]);
      }
    }
  }
}
BENCHMARK(BM_FixtureFunctionsTranslated);

void BM_FixtureFunctionsNative(benchmark::State& state) {
  for (auto _ : state) {
    for (const Pass& p : kPasses) {
      benchmark::DoNotOptimize(live_native::bits(p.a, p.b));
      benchmark::DoNotOptimize(live_native::loop_sum(p.a, p.b));
      benchmark::DoNotOptimize(live_native::classify(p.a, p.b));
      benchmark::DoNotOptimize(live_native::call_chain(p.a, p.b));
      benchmark::DoNotOptimize(live_native::arrays(p.a, p.b));
      benchmark::DoNotOptimize(live_native::weighted_bits(static_cast<unsigned>(p.a), p.b));
      benchmark::DoNotOptimize(live_native::singles(p.a, p.b));
      benchmark::DoNotOptimize(live_native::doubles(p.a, p.b));
      benchmark::DoNotOptimize(live_native::wide_arith(p.a, p.b | 1));
      benchmark::DoNotOptimize(live_native::wide_shifts(static_cast<unsigned long long>(int64_t{p.a}), p.b));
    }
  }
}
BENCHMARK(BM_FixtureFunctionsNative);

}  // namespace

BENCHMARK_MAIN();
