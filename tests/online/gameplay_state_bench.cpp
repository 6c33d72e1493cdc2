// Speed of what lockstep play does every gameplay frame: capture plus the region digests of one
// state, against the bar of 3% of a 33 ms frame; and the state digest's throughput over one
// captured state against XXH3-64 over the same bytes, which it must reach to 1/60.
#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "online/gameplay_state.h"
#include "online/state_digest.h"

namespace {

struct Fixture {
  std::vector<std::uint8_t> image = std::vector<std::uint8_t>(velk::kRdramSize);
  std::vector<std::uint8_t> state = std::vector<std::uint8_t>(velk::kGameplayStateSize);
  Fixture() {
    std::mt19937_64 random(2026);
    for (std::size_t i = 0; i < image.size(); i += 8) {
      const std::uint64_t v = random();
      std::memcpy(image.data() + i, &v, 8);
    }
    velk::capture_gameplay_state({image.data(), image.size()}, state);
  }
};
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_CaptureAndRegionDigests(benchmark::State& s) {
  Fixture& f = fixture();
  const velk::RdramView view{f.image.data(), f.image.size()};
  std::vector<std::uint8_t> state(velk::kGameplayStateSize);
  for (auto _ : s) {
    velk::capture_gameplay_state(view, state);
    benchmark::DoNotOptimize(state.data());
    benchmark::DoNotOptimize(velk::digest_gameplay_regions(view));
  }
}

void BM_StateDigest64(benchmark::State& s) {
  const Fixture& f = fixture();
  for (auto _ : s) benchmark::DoNotOptimize(velk::state_digest64(f.state.data(), f.state.size()));
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * f.state.size()));
}

void BM_Xxh3(benchmark::State& s) {
  const Fixture& f = fixture();
  for (auto _ : s) benchmark::DoNotOptimize(XXH3_64bits(f.state.data(), f.state.size()));
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * f.state.size()));
}

BENCHMARK(BM_CaptureAndRegionDigests)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_StateDigest64)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_Xxh3)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// Prints both measures against their bars after the usual table.
class BarReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const std::string name = r.benchmark_name();
      const std::string base = name.substr(0, name.find('/'));
      seconds_[base] = r.GetAdjustedRealTime() / 1e6;  // microseconds per iteration
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double frame = 0.033, bar = 0.03 * frame;
    const double digests = seconds_["BM_CaptureAndRegionDigests"];
    if (digests > 0) {
      std::printf("capture + region digests: %.1f us per frame, %.2f%% of a 33 ms frame (bar 3%%: %.2f of it)\n",
                  digests * 1e6, 100 * digests / frame, digests / bar);
    }
    const double fnv = seconds_["BM_StateDigest64"], xxh = seconds_["BM_Xxh3"];
    if (fnv > 0 && xxh > 0) {
      const double size = static_cast<double>(velk::kGameplayStateSize);
      std::printf("state_digest64 %.0f MB/s, XXH3-64 %.0f MB/s: 1/%.1f of XXH3 (bar 1/60: %.2f of it)\n",
                  size / fnv / 1e6, size / xxh / 1e6, fnv / xxh, (fnv / xxh) / 60);
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  BarReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
