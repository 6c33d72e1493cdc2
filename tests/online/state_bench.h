// Shared parts of the online benchmarks: a random 8 MiB console image with its captured gameplay
// state, the state digest against XXH3-64 over that state, and a reporter that prints each
// program's bars after the usual table, ending with the two digests' throughput ratio.
#pragma once

#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "online/gameplay_state.h"
#include "online/state_digest.h"

namespace statebench {

struct Image {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(velk::kRdramSize);
  std::vector<std::uint8_t> state = std::vector<std::uint8_t>(velk::kGameplayStateSize);
  Image() {
    std::mt19937_64 random(2026);
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
      const std::uint64_t v = random();
      std::memcpy(bytes.data() + i, &v, 8);
    }
    velk::capture_gameplay_state({bytes.data(), bytes.size()}, state);
  }
  velk::RdramView view() { return {bytes.data(), bytes.size()}; }
};

inline Image& image() {
  static Image i;
  return i;
}

inline void BM_StateDigest64(benchmark::State& s) {
  const Image& img = image();
  for (auto _ : s) benchmark::DoNotOptimize(velk::state_digest64(img.state.data(), img.state.size()));
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * img.state.size()));
}

inline void BM_Xxh3(benchmark::State& s) {
  const Image& img = image();
  for (auto _ : s) benchmark::DoNotOptimize(XXH3_64bits(img.state.data(), img.state.size()));
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * img.state.size()));
}

inline void register_digest_benchmarks() {
  benchmark::RegisterBenchmark("BM_StateDigest64", BM_StateDigest64)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
  benchmark::RegisterBenchmark("BM_Xxh3", BM_Xxh3)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
}

// Seconds per iteration by benchmark name (without its arguments).
using Seconds = std::map<std::string, double>;

class BarReporter : public benchmark::ConsoleReporter {
 public:
  explicit BarReporter(std::function<void(Seconds&)> bars) : bars_(std::move(bars)) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const std::string name = r.benchmark_name();
      seconds_[name.substr(0, name.find('/'))] = r.GetAdjustedRealTime() / 1e6;  // microseconds per iteration
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (bars_) bars_(seconds_);
    const double fnv = seconds_["BM_StateDigest64"], xxh = seconds_["BM_Xxh3"];
    if (fnv > 0 && xxh > 0) {
      const double size = static_cast<double>(velk::kGameplayStateSize);
      std::printf("state_digest64 %.0f MB/s, XXH3-64 %.0f MB/s: 1/%.1f of XXH3 (bar 1/60: %.2f of it)\n",
                  size / fnv / 1e6, size / xxh / 1e6, fnv / xxh, (fnv / xxh) / 60);
    }
  }

 private:
  std::function<void(Seconds&)> bars_;
  Seconds seconds_;
};

// Runs the registered benchmarks with a reporter that prints `bars` after the table.
inline int run(int argc, char** argv, std::function<void(Seconds&)> bars) {
  benchmark::Initialize(&argc, argv);
  BarReporter reporter(std::move(bars));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace statebench
