// Commands per second of the display-list walker: long lists of no-ops and of short calls, with
// the command observer null and set.
#include <benchmark/benchmark.h>

#include <memory>

#include "renderer/display/interpreter.h"
#include "renderer/display/rdp.h"
#include "renderer/display/state.h"
#include "tests/support/console_memory.h"

namespace {

using namespace Vexel;

constexpr uint32_t kConsole = 0x80000000u;
// The long list fills 0x100000 up to 0x180000, plus 8 bytes for its end command; the sub-list at
// 0x80000 lies below it, so the two don't overlap.
constexpr uint32_t kList = 0x100000;
constexpr uint32_t kSubList = 0x80000;
constexpr uint32_t kCommands = 1u << 16;

void handleCall(State& state, const uint32_t*& command) {
  // The return position must be saved before the jump redirects command, or the matching end would
  // not resume after this call.
  state.pushDisplayList(command);
  state.jumpTo(command, commandWord(command, 1));
}
// An end reached with an empty stack stops the walk, which is how the long list finishes.
void handleEnd(State& state, const uint32_t*& command) { command = state.popDisplayList(); }

void setupBenchFamily(GBI& table) {
  table.setHandler(0x00, handleNoOp, "handleNoOp");
  table.setHandler(0xDE, handleCall, "handleCall");
  table.setHandler(0xDF, handleEnd, "handleEnd");
}

// The context must point to a uint64_t that outlives the walks; walk passes its local seen.
void countCommand(void* context, uint32_t, const uint32_t*, uint32_t, const char*) {
  ++*static_cast<uint64_t*>(context);
}

struct Bench {
  explicit Bench(bool calls) {
    auto put = [&](uint32_t address, uint32_t w0, uint32_t w1) {
      mem.write_u32(kConsole | address, w0);
      mem.write_u32(kConsole | (address + 4), w1);
    };
    // Each call runs a sub-list of one no-op and its end: three commands per call.
    put(kSubList, 0, 0);
    put(kSubList + 8, 0xDF000000, 0);
    for (uint32_t i = 0; i < kCommands; ++i) {
      if (calls) {
        put(kList + 8 * i, 0xDE000000, kSubList);
      } else {
        put(kList + 8 * i, 0, 0);
      }
    }
    put(kList + 8 * kCommands, 0xDF000000, 0);
    interpreter = std::make_unique<Interpreter>();
    state = std::make_unique<State>(mem.rdram(), &mi, nullptr);
    interpreter->state = state.get();
    state->external.interpreter = interpreter.get();
    // Filling the table and selecting it directly bypasses microcode identification. With
    // currentGBI left null, the walker would skip the list.
    GBI& table = interpreter->gbiManager.table(FamilyF3DEX2);
    table.family = FamilyF3DEX2;
    setupBenchFamily(table);
    interpreter->currentGBI = &table;
    // The extra one is the long list's own end: 3 * 65536 + 1 = 196609 commands with calls, 65537
    // without.
    commandsPerList = calls ? 3 * kCommands + 1 : kCommands + 1;
  }

  void run() { interpreter->processDisplayLists(kList, state->rdramView().words(kList, 8)); }

  // Declared first so that it is destroyed last, after the state built on its RDRAM.
  testsupport::ConsoleMemory mem;
  uint32_t mi = 0;
  std::unique_ptr<Interpreter> interpreter;
  std::unique_ptr<State> state;
  uint64_t commandsPerList = 0;
};

void walk(benchmark::State& bs, bool calls, bool observer) {
  // Building the lists stays outside the timed loop.
  Bench bench(calls);
  uint64_t seen = 0;
  if (observer) bench.interpreter->setCommandObserver(countCommand, &seen);
  for (auto _ : bs) {
    bench.run();
  }
  // The rate flag multiplies this per-iteration count by the iterations and divides by the elapsed
  // time.
  bs.counters["commands/s"] =
      benchmark::Counter(static_cast<double>(bench.commandsPerList), benchmark::Counter::kIsIterationInvariantRate);
  benchmark::DoNotOptimize(seen);
}

void BM_NoOps(benchmark::State& bs) { walk(bs, false, false); }
void BM_NoOpsObserved(benchmark::State& bs) { walk(bs, false, true); }
void BM_ShortCalls(benchmark::State& bs) { walk(bs, true, false); }
void BM_ShortCallsObserved(benchmark::State& bs) { walk(bs, true, true); }

BENCHMARK(BM_NoOps);
BENCHMARK(BM_NoOpsObserved);
BENCHMARK(BM_ShortCalls);
BENCHMARK(BM_ShortCallsObserved);

}  // namespace

BENCHMARK_MAIN();
