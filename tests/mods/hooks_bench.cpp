// The hook dispatcher on an empty slot and on a slot with one function, against the least a hook
// call can do: one copy of the 544-byte context and an indirect call of the same function.
#include <benchmark/benchmark.h>

#include <cstring>

#include "mods/hooks.h"
#include "mods/manager.h"

namespace {

using namespace quorl::mods;

[[gnu::noinline]] void mod_function(uint8_t*, quorl_context* ctx) { ctx->gpr[quorl::r_v0] += 1; }

struct Slots {
  Slots() {
    resize_hook_slots(2);
    register_hook(1, 0, CodeFunctionRef(mod_function));
  }
  ~Slots() { clear_hook_slots(); }
};

// Slot 0 has no function, slot 1 one.
void BM_RunHook(benchmark::State& state) {
  Slots slots;
  quorl_context ctx;
  quorl::init_context(&ctx);
  const auto slot = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) {
    run_hook(nullptr, &ctx, slot);
    benchmark::DoNotOptimize(ctx);
  }
}
BENCHMARK(BM_RunHook)->ArgName("functions")->Arg(0)->Arg(1);

void BM_ReferenceCopyAndIndirectCall(benchmark::State& state) {
  quorl_context ctx, saved;
  quorl::init_context(&ctx);
  quorl_func* function = mod_function;
  for (auto _ : state) {
    benchmark::DoNotOptimize(function);
    std::memcpy(&saved, &ctx, sizeof ctx);
    benchmark::DoNotOptimize(saved);
    function(nullptr, &ctx);
    benchmark::DoNotOptimize(ctx);
  }
}
BENCHMARK(BM_ReferenceCopyAndIndirectCall);

}  // namespace

BENCHMARK_MAIN();
