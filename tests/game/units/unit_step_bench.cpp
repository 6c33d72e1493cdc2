// The unit step's speed: one pass of the real process updates over 24 moving units (four players,
// a pad unit and five computer units each) among 200 walls, against the budget of one 30 Hz frame
// (33.3 ms, a manual-time reference). The pass must take at most a thirtieth of the frame.
#include <benchmark/benchmark.h>

#include "tests/game/collision/grid_bench.h"
#include "tests/game/units/skirmish.h"

namespace {

constexpr int kUnits = 24;

steptest::Skirmish& skirmish() {
  static gametest::GameWorld* world = new gametest::GameWorld;
  static steptest::Skirmish* s = new steptest::Skirmish(*world, {.players = 4, .computer_units = 5, .obstacles = 200});
  return *s;
}

void BM_unitStepPass(benchmark::State& state) {
  steptest::Skirmish& s = skirmish();
  for (auto _ : state) s.frame(false);
  state.counters["per_unit"] =
      benchmark::Counter(kUnits, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The reference: one frame at 30 Hz.
void BM_frameAt30Hz(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1.0 / 30.0);
}

BENCHMARK(BM_unitStepPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_frameAt30Hz)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);  // the same unit: compared

}  // namespace

int main(int argc, char** argv) {
  return gridbench::run_and_compare(argc, argv, "BM_unitStepPass", "BM_frameAt30Hz", 30.0);
}
