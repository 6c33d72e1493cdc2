#pragma once
// What the grid benchmarks share: the timed loop over a run's calls, and a reporter that prints the
// grid's speed-up over the brute-force reference after the usual table and keeps whether it
// reached the wanted factor.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace gridbench {

// Times one pass over every item per iteration, summing what `each` gives for it.
template <typename Items, typename Each>
void time_each(benchmark::State& state, const Items& items, Each each) {
  for (auto _ : state) {
    size_t sum = 0;
    for (const auto& item : items) sum += static_cast<size_t>(each(item));
    benchmark::DoNotOptimize(sum);
  }
}

class SpeedUpReporter : public benchmark::ConsoleReporter {
 public:
  SpeedUpReporter(std::string grid, std::string reference, double wanted)
      : grid_(std::move(grid)), reference_(std::move(reference)), wanted_(wanted) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) times_[r.run_name.function_name] = r.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double grid = times_[grid_], reference = times_[reference_];
    if (grid <= 0 || reference <= 0) return;
    speed_up_ = reference / grid;
    std::printf("%s is %.1f times as fast as %s (wanted: at least %.0f)\n", grid_.c_str(), speed_up_,
                reference_.c_str(), wanted_);
  }
  bool reached() const { return speed_up_ >= wanted_; }

 private:
  std::string grid_, reference_;
  double wanted_;
  double speed_up_ = 0;
  std::map<std::string, double> times_;
};

// Runs the registered benchmarks; 0 when the grid reached the wanted speed-up, else 1.
inline int run_and_compare(int argc, char** argv, const char* grid, const char* reference, double wanted) {
  benchmark::Initialize(&argc, argv);
  SpeedUpReporter reporter(grid, reference, wanted);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (!reporter.reached()) {
    std::printf("FAILED: %s is not %.0f times as fast as %s\n", grid, wanted, reference);
    return 1;
  }
  return 0;
}

}  // namespace gridbench
