// Speed of what lockstep play does every gameplay frame: capture plus the region digests of one
// state, against the bar of 3% of a 33 ms frame; and the state digest's throughput over one
// captured state against XXH3-64 over the same bytes, which it must reach to 1/60.
#include <cstdio>
#include <vector>

#include "tests/online/state_bench.h"

namespace {

void BM_CaptureAndRegionDigests(benchmark::State& s) {
  const velk::RdramView view = statebench::image().view();
  std::vector<std::uint8_t> state(velk::kGameplayStateSize);
  for (auto _ : s) {
    velk::capture_gameplay_state(view, state);
    benchmark::DoNotOptimize(state.data());
    benchmark::DoNotOptimize(velk::digest_gameplay_regions(view));
  }
}

BENCHMARK(BM_CaptureAndRegionDigests)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  statebench::register_digest_benchmarks();
  return statebench::run(argc, argv, [](statebench::Seconds& seconds) {
    const double frame = 0.033, bar = 0.03 * frame;
    const double digests = seconds["BM_CaptureAndRegionDigests"];
    if (digests > 0) {
      std::printf("capture + region digests: %.1f us per frame, %.2f%% of a 33 ms frame (bar 3%%: %.2f of it)\n",
                  digests * 1e6, 100 * digests / frame, digests / bar);
    }
  });
}
