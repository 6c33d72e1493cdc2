// Expansion speed: the game's decoder in console memory against the plain reference decoder
// on host arrays, both on the same ~1 MiB block of mixed data; throughput in MB/s of output.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "game/system/lzari.h"
#include "tests/support/lzari_codec.h"
#include "tests/support/call.h"
#include "tests/support/console_memory.h"

namespace {

// Both benchmarks work on one shared block, built on first use, and do their set-up outside the
// timed loop. Each leaves its speed in an "MB/s" counter. The reporter collects those counters
// under the benchmarks' full names as runs come in, and divides one by the other once all are
// done, so the names it looks up have to match the registrations.
constexpr uint32_t kBlock = 0x80300000;
constexpr uint32_t kDest = 0x80500000;
constexpr size_t kSize = 1 << 20;

struct Fixture {
  std::vector<uint8_t> input = lzaritest::mixed_data(kSize, 2026);
  // Members are initialised in declaration order, so `input` has to stay above `block`.
  std::vector<uint8_t> block = lzaritest::compress(input);
};
const Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_lzariDecode(benchmark::State& state) {
  const Fixture& f = fixture();
  testsupport::ConsoleMemory mem;
  mem.write_bytes(kBlock, f.block);
  testsupport::Call call(mem);
  for (auto _ : state) {
    call.args({static_cast<uint32_t>(f.block.size()), kBlock, static_cast<uint32_t>(kSize), kDest});
    call.run(lzariDecode);
    benchmark::DoNotOptimize(call.v0());
  }
  // Only the last iteration's output is compared, after the loop, so the check costs no measured
  // time.
  if (mem.read_bytes(kDest, kSize) != f.input) state.SkipWithError("output differs from the input");
  // The library multiplies this by the iterations and divides by the time: 1.048576 MB in 10 ms
  // shows as about 105.
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(kSize) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["ratio"] = static_cast<double>(f.input.size()) / static_cast<double>(f.block.size());
}

void BM_reference(benchmark::State& state) {
  const Fixture& f = fixture();
  const std::vector<uint8_t> tail(lzaritest::kRing - lzaritest::kRingStart, 0);
  for (auto _ : state) {
    std::vector<uint8_t> out =
        lzaritest::reference_decode(f.block, static_cast<uint32_t>(kSize), tail.data(), kBlock, nullptr);
    benchmark::DoNotOptimize(out.data());
    if (out.size() != kSize) state.SkipWithError("reference output size");
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(kSize) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

// MinTime adds "/min_time:1.000" to the benchmark's name, and Finalize looks the rate up under
// that full name; change both together.
BENCHMARK(BM_lzariDecode)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_reference)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Prints the two throughputs' ratio after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("MB/s");
      if (it != r.counters.end()) rates_[r.benchmark_name()] = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // A name that was filtered out gets a rate of 0 here, and then no ratio is printed.
    double game = rates_["BM_lzariDecode/min_time:1.000"], ref = rates_["BM_reference/min_time:1.000"];
    if (game > 0 && ref > 0) {
      std::printf("lzariDecode %.1f MB/s, reference %.1f MB/s, ratio %.2f\n", game, ref, game / ref);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
