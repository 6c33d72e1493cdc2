// Speed of the authority's work per tick against the 33 ms tick: capture of the gameplay state
// from an 8 MiB console image, its completion in the tick store (state digest, journal record on a
// persistent journal, every 30th tick a checkpoint written as a snapshot file), over 3,000 ticks.
// Bars: the median within 1/30 of a tick (1.1 ms), the 99th percentile within the tick. The same
// run puts the state digest's throughput against XXH3-64 over the same captured bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "online/authority_store.h"
#include "tests/online/state_bench.h"

namespace {

constexpr double kTickSeconds = 0.033;
double p50 = 0, p99 = 0;

void BM_AuthorityTick(benchmark::State& s) {
  statebench::Image& img = statebench::image();
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("velk-bench-authority-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  std::vector<double> seconds;
  {
    velk::AuthorityTickStore store(15, 30, 3);
    if (!store.create_journal((folder / "bench.journal").string(), 4096, false)) {
      s.SkipWithError("no journal");
      return;
    }
    std::vector<std::uint8_t> state(velk::kGameplayStateSize);
    std::uint32_t tick = 0;
    for (auto _ : s) {
      const auto began = std::chrono::steady_clock::now();
      img.bytes[0x114C80 ^ 3] = static_cast<std::uint8_t>(tick);  // randomState moves on
      velk::capture_gameplay_state(img.view(), state);
      store.next_tick(tick + 3);
      benchmark::DoNotOptimize(store.complete_tick(tick, state.data(), state.size()));
      seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
      ++tick;
    }
    store.shutdown();
  }
  std::filesystem::remove_all(folder);
  std::sort(seconds.begin(), seconds.end());
  p50 = seconds[seconds.size() / 2];
  p99 = seconds[std::min(seconds.size() - 1, seconds.size() * 99 / 100)];
  s.counters["p50_us"] = p50 * 1e6;
  s.counters["p99_us"] = p99 * 1e6;
}

BENCHMARK(BM_AuthorityTick)->Iterations(3000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  statebench::register_digest_benchmarks();
  return statebench::run(argc, argv, [](statebench::Seconds&) {
    if (p50 <= 0) return;
    std::printf("authority tick: p50 %.1f us (%.2f%% of a 33 ms tick, bar 1/30: %s), p99 %.1f us (bar the tick: %s)\n",
                p50 * 1e6, 100 * p50 / kTickSeconds, p50 <= kTickSeconds / 30 ? "met" : "MISSED", p99 * 1e6,
                p99 < kTickSeconds ? "met" : "MISSED");
  });
}
