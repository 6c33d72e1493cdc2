// Speed of a restarted authority's recovery and of a rejoining client's catch-up on a 30-minute
// match of the real game (54,000 ticks; VELK_DEDICATED_REAL_GAME_TICKS sets another length), as
// ticks per second and as the time they take for half an hour of play, against the reference of
// the same run: the authority that journaled the match faster than real time (the same game's
// ticks, without a replay's checks, a client or the network). Each iteration runs the manual
// scenario `*CatchUpOfAThirtyMinuteMatch` of this folder's test program (the journal made, an
// authority restarted on it, a client that plays it from its first tick) and reads its lines;
// the times run from each side's start, so they hold its boot and, for the client, its join. The
// client catches up on loopback, and again over a link of 150 ms each way (the test relay holds
// every datagram it forwards that long), whose figures are printed beside the loopback's.
// Run it as two cores would: `taskset -c 0,1 build/tests/game/match/bench_dedicated_catch_up`.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

namespace {

constexpr double kHalfHourTicks = 54000;

// The scenario's output over a link of `link_ms` each way (0: loopback), or empty when it could not
// be run.
std::string run_scenario(long link_ms) {
  const std::string link = link_ms > 0 ? "VELK_DEDICATED_REAL_GAME_LINK_MS=" + std::to_string(link_ms) + " " : "";
  const std::string command = link + "'" + VELK_MATCH_PROGRAM +
                              "' --gtest_also_run_disabled_tests --gtest_filter='*CatchUpOfAThirtyMinuteMatch' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The first number the pattern's group catches in `text`; -1 when it is not there.
double number(const std::string& text, const char* pattern) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? std::stod(m[1]) : -1;
}

// The catch-up on loopback, for the comparison with the delayed link's.
double loopback_catch_up_s = -1;

void BM_CatchUpOfAThirtyMinuteMatch(benchmark::State& state) {
  const long link_ms = static_cast<long>(state.range(0));
  for (auto _ : state) {
    const std::string out = run_scenario(link_ms);
    const double ticks = number(out, "journal of ([0-9]+) ticks made");
    const double made = number(out, "ticks made in ([0-9.]+) s");
    const double recovered = number(out, "restarted authority: recovered ([0-9.]+) s");
    const double set_up = number(out, "client: set up ([0-9.]+) s");
    const double caught_up = number(out, "caught up ([0-9.]+) s after its start");
    if (ticks <= 0 || made <= 0 || recovered <= 0 || set_up <= 0 || caught_up <= 0 ||
        out.find("[  PASSED  ] 1 test") == std::string::npos) {
      state.SkipWithError("the scenario did not run through");
      std::fputs(out.c_str(), stderr);
      return;
    }
    state.SetIterationTime(recovered + caught_up);
    const double journal_rate = ticks / made, recovery_rate = ticks / recovered, catch_up_rate = ticks / caught_up;
    state.counters["ticks"] = ticks;
    state.counters["journal_ticks_per_s"] = journal_rate;
    state.counters["recovery_ticks_per_s"] = recovery_rate;
    state.counters["catch_up_ticks_per_s"] = catch_up_rate;
    state.counters["recovery_per_half_hour_s"] = kHalfHourTicks / recovery_rate;
    state.counters["catch_up_per_half_hour_s"] = kHalfHourTicks / catch_up_rate;
    state.counters["recovery_vs_journal"] = recovery_rate / journal_rate;
    state.counters["catch_up_vs_journal"] = catch_up_rate / journal_rate;
    state.counters["link_ms"] = static_cast<double>(link_ms);
    if (link_ms == 0) loopback_catch_up_s = caught_up;
    std::printf("%s: ", link_ms == 0 ? "loopback" : ("link of " + std::to_string(link_ms) + " ms each way").c_str());
    std::printf(
        "%.0f ticks: journaled at %.0f ticks/s (%.1f s for half an hour); restarted authority recovered at %.0f "
        "ticks/s (%.1f s for half an hour, %.2f of the journal's rate); client caught up at %.0f ticks/s (%.1f s for "
        "half an hour, %.2f of the journal's rate; set up after %.1f s)\n",
        ticks, journal_rate, kHalfHourTicks / journal_rate, recovery_rate, kHalfHourTicks / recovery_rate,
        recovery_rate / journal_rate, catch_up_rate, kHalfHourTicks / catch_up_rate, catch_up_rate / journal_rate,
        set_up);
    if (link_ms > 0 && loopback_catch_up_s > 0) {
      state.counters["catch_up_vs_loopback"] = caught_up / loopback_catch_up_s;
      std::printf("the client caught up in %.1f s over the link against %.1f s on loopback (%.2f times)\n", caught_up,
                  loopback_catch_up_s, caught_up / loopback_catch_up_s);
    }
  }
}
BENCHMARK(BM_CatchUpOfAThirtyMinuteMatch)->Arg(0)->Arg(150)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
