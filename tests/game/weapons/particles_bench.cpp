// Particle update speed: one pass of runProcessUpdates over 1,000 live kind-64 particles in normal
// mode without flags (rising or resting, so that none draws or dies), against the same pass over
// 1,000 records of a kind whose update only stores the verdict 0. The particle pass should stay
// within 3 times the reference.
#include <benchmark/benchmark.h>

#include "game/console_call.h"
#include "game/gameplay/processes.h"
#include "game/weapons/particles.h"
#include "runtime/sections.h"
#include "tests/game/objects/ribbon_world.h"
#include "tests/support/call.h"

namespace {

namespace wp = game::weapons;
namespace bp = game::weapons::burst_particle;

constexpr int kRecords = 1000;
constexpr int kReferenceKind = 20;
constexpr uint32_t kReferenceUpdate = 0x80061F10;
constexpr uint32_t kRunProcessUpdates = 0x800A1D24;

void keep(uint8_t* rdram, quorl_context* ctx) { game::wr32(rdram, quorl::arg_u32(ctx, quorl::r_a1), 0); }

struct World {
  gametest::GameWorld w;

  explicit World(int kind) {
    ribbontest::math_constants(w);
    w.start_processes();
    for (int k = 0; k < game::kProcessKindCount; ++k) w.mem.write_u8(game::kProcessRunFlags + k, 1);
    w.K(wp::kParticleGravity, 0.0f);
    add_loaded_function(kReferenceUpdate, keep);
    w.mem.write_u32(game::kProcessHandlerTable + 12 * kReferenceKind, kReferenceUpdate);
    for (int i = 0; i < kRecords; ++i) {
      const uint32_t r = w.place_process(kind);
      for (uint32_t k = 0; k < 12; k += 4) {
        w.K(r + bp::kPosition + k, 100.0f);
        w.K(r + bp::kVelocity + k, 0.0f);
      }
      w.halves(r + bp::kAngleA, {0, 0, 0, 3, 5});
      w.bytes(r + bp::kFlags, {0, 1});
      w.mem.write_u32(r + bp::kModel, 0);
    }
  }
  size_t live(int kind) const {
    size_t n = 0;
    for (int16_t i = static_cast<int16_t>(w.mem.read_u16(game::kProcessKindHeads + 2 * kind)); i != -1;) {
      ++n;
      i = static_cast<int16_t>(w.mem.read_u16(game::kProcessPool + game::kProcessRecordSize * i + 8));
    }
    return n;
  }
};

void pass(benchmark::State& state, int kind) {
  World world(kind);
  testsupport::Call call(world.w.mem, gametest::kStackTop);
  quorl_func* run = get_function(kRunProcessUpdates);
  for (auto _ : state) {
    call.args({0});
    run(world.w.rdram(), &call.ctx());
  }
  if (world.live(kind) != kRecords) state.SkipWithError("a record ended");
}

void BM_particleUpdates(benchmark::State& state) { pass(state, wp::kBurstParticleKind); }
void BM_reference(benchmark::State& state) { pass(state, kReferenceKind); }

BENCHMARK(BM_particleUpdates)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_reference)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
