#pragma once
// Shared fixture of the event-script tests: the machine's divisors and constants set to telling
// values, a synthetic cartridge that holds the block under test (read through a recording
// romDmaRead), the real game arena, a pad whose pressed buttons the test sets, and recording
// handlers that run the machine's common loop for the commands whose handlers a test stands in for.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/console_call.h"
#include "game/scene/contract.h"
#include "game/scene/event_scripts.h"
#include "tests/game/scene/script_assembler.h"
#include "tests/support/cartridge.h"
#include "tests/support/game_world.h"
#include "tests/support/package_builder.h"

namespace scripttest {

namespace sc = game::scene;
namespace s = game::scene::script;
using gametest::Recorder;

constexpr uint32_t kCartridgeBus = 0xB0000000;
constexpr uint32_t kBlockOffset = 0x500000;
constexpr uint32_t kPad = 0x80216DB0;
constexpr uint32_t kReadControllerMerged = 0x80098250;

// The divisors of the scaled operands.
constexpr float kMoveDivisors[3] = {2.0f, 4.0f, 8.0f};
constexpr float kUpDivisors[3] = {16.0f, 32.0f, 64.0f};
constexpr float kScalarDivisor = 4.0f, kScalar42Divisor = 8.0f, kScalar2Divisor = 16.0f;
constexpr float kPointDivisor = 2.0f, kXZDivisor = 4.0f;

inline uint32_t slot(int i) { return s::kSlots + s::kSlotBytes * static_cast<uint32_t>(i); }

class ScriptTest : public gametest::GameTest {
 protected:
  void SetUp() override {
    fake_unbuilt();
    const uint32_t moves[3] = {s::kMoveXDivisor, s::kMoveYDivisor, s::kMoveZDivisor};
    const uint32_t ups[3] = {s::kUpXDivisor, s::kUpYDivisor, s::kUpZDivisor};
    for (int k = 0; k < 3; ++k) {
      K(moves[k], kMoveDivisors[k]);
      K(ups[k], kUpDivisors[k]);
    }
    K(s::kScalarDivisor, kScalarDivisor);
    K(s::kScalar42Divisor, kScalar42Divisor);
    K(s::kScalar2Divisor, kScalar2Divisor);
    K(s::kPointDivisor, kPointDivisor);
    K(s::kXZDivisor, kXZDivisor);
    K(s::kFrameTimeScale, 1.0f);
    run(sc::kGameArenaReset);
    reads = &gametest::fake_rom_reads(cart);
    fake(kReadControllerMerged, "readControllerMerged").returns(kPad);
  }

  // Puts the block on the cartridge, selects its range and loads it.
  void load(const Block& block) {
    select(block);
    run(sc::kStartLevelScripts);
  }
  void select(const Block& block) {
    const std::vector<uint8_t> b = block.bytes();
    cart.put(kBlockOffset, b);
    run(sc::kStartScriptBlock, {kCartridgeBus + kBlockOffset, kCartridgeBus + kBlockOffset + static_cast<uint32_t>(b.size())});
  }
  // The machine's per-frame run.
  uint32_t frame() { return run(sc::kRunEventScripts); }
  void press(uint32_t buttons) { mem.write_u32(kPad + 8, buttons); }

  // A recording handler at the command handler's address that runs the common loop and notes every
  // opcode it acts on, per command.
  void record_handler(const game::Service& handler) {
    fake(handler).does([this](uint8_t* rdram, quorl_context* ctx) {
      const uint32_t a0 = quorl::arg_u32(ctx, quorl::r_a0);
      const uint16_t command = mem.read_u16(a0 + s::kCommand);
      std::vector<int>& ops = seen_ops[command];
      const sc::ScriptRun r = sc::run_script_loop(rdram, ctx, a0, [&](uint8_t op) { ops.push_back(op); });
      if (r == sc::ScriptRun::kEnded) {
        ops.push_back(0);
        sc::end_script(rdram, a0);
      }
    });
  }
  // The opcodes the recording handlers saw since the last call, by command at the call's start.
  std::map<int, std::vector<int>> take_ops() {
    std::map<int, std::vector<int>> out;
    out.swap(seen_ops);
    return out;
  }

  uint32_t next(int i) const { return mem.read_u32(slot(i) + s::kNext); }
  uint16_t command(int i) const { return mem.read_u16(slot(i) + s::kCommand); }
  uint32_t block() const { return mem.read_u32(s::kBlock); }

  testsupport::CartridgeBuilder cart;
  Recorder* reads = nullptr;
  std::map<int, std::vector<int>> seen_ops;
};

}  // namespace scripttest
