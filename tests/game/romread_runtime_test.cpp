// romDmaRead on the real runtime: a synthetic game boots through start_runtime, its main thread
// creates mainMessageQueue as the game's does and reads cartridge bytes through the runtime's own
// osPiStartDma and osRecvMesg replacements. The runtime's state is process-wide, so the scenario
// runs in a child process and reports a failed check through its exit status.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "game/system/romread.h"
#include "runtime/registration.h"
#include "runtime/replacements.h"
#include "runtime/run_state.h"
#include "runtime/sections.h"
#include "runtime/startup.h"
#include "runtime/threads.h"
#include "tests/runtime/fake_renderer.h"
#include "tests/support/cartridge.h"
#include "tests/support/boot_scenario.h"
#include "tests/support/synthetic_game.h"
#include "tests/support/temp_dir.h"

namespace {
namespace romread_runtime_test {

constexpr char kGameId[] = "velkor.n64.us.1.0";
constexpr uint32_t kEntry = 0x80071000u;
constexpr uint32_t kMainThreadFunc = 0x80071100u;
constexpr uint32_t kRomDmaRead = 0x8009ED00u;
constexpr uint32_t kIdleThreadFunc = 0x80071200u;
constexpr uint32_t kMainRecord = 0x80200000u, kIdleRecord = 0x80200100u;
constexpr uint32_t kMainQueueBuffer = 0x8021C080u;
constexpr uint32_t kMainStackTop = 0x801F8000u;
constexpr uint32_t kCallerStack = 0x801F7000u;  // sp of the main thread's calls

std::vector<uint8_t>& image() {
  static std::vector<uint8_t> bytes = [] {
    testsupport::CartridgeBuilder cart;
    std::mt19937 rng(11);
    for (auto& b : cart.bytes()) b = static_cast<uint8_t>(rng());
    cart.put_u32(0, 0x80371240u).put(0x20, {'V', 'E', 'L', 'K', 'O', 'R', '2', ' '});
    return cart.bytes();
  }();
  return bytes;
}

std::atomic<bool> g_done{false};
std::atomic<bool> g_quit_sent{false};
std::atomic<int> g_reads{0};

uint64_t call(uint8_t* rdram, uint32_t vram, std::initializer_list<uint32_t> regs, uint32_t sp,
              std::initializer_list<uint32_t> stack = {}) {
  quorl_context ctx;
  quorl::init_context(&ctx);
  int reg = quorl::r_a0;
  for (uint32_t v : regs) ctx.gpr[reg++] = quorl::sign_extend32(v);
  ctx.gpr[quorl::r_sp] = quorl::sign_extend32(sp);
  uint32_t at = sp + 0x10;
  for (uint32_t v : stack) {
    quorl::write_u32(rdram, quorl::sign_extend32(at), v);
    at += 4;
  }
  get_function(vram)(rdram, &ctx);
  BOOT_CHECK(ctx.gpr[quorl::r_sp] == quorl::sign_extend32(sp));
  return ctx.gpr[quorl::r_v0];
}

// The game's main thread up to its loop: the queue, then a run of cartridge reads with odd
// offsets, destinations and lengths, each checked byte for byte and at its edges.
void main_thread(uint8_t* rdram, quorl_context*) {
  call(rdram, 0x80103860, {kIdleRecord, 1, kIdleThreadFunc, 0}, kCallerStack, {0x801F0000u, 1});
  call(rdram, 0x80110560, {kIdleRecord}, kCallerStack);
  call(rdram, 0x80103830, {romread::kMainMessageQueue, kMainQueueBuffer, 8}, kCallerStack);
  struct Read {
    uint32_t offset, dest, count;
  };
  const Read reads[] = {
      {0x1000, 0x80300000, 16},     {0x12345, 0x80300101, 7},     {0x7, 0x80300203, 1},
      {0x400001, 0x80310002, 0x1003}, {0x7FFFF0, 0x80320000, 16}, {0x3, 0x80330001, 0x40001},
      {0x2000, 0x80380000, 0},
  };
  for (const Read& r : reads) {
    for (uint32_t i = 0; i < r.count + 8; i++) quorl::write_u8(rdram, quorl::sign_extend32(r.dest - 4 + i), 0x5A);
    call(rdram, kRomDmaRead, {r.offset, r.dest, r.count}, kCallerStack);
    for (uint32_t i = 0; i < r.count; i++) {
      BOOT_CHECK(quorl::read_u8(rdram, quorl::sign_extend32(r.dest + i)) == image()[r.offset + i]);
    }
    for (uint32_t i = 0; i < 4; i++) {
      BOOT_CHECK(quorl::read_u8(rdram, quorl::sign_extend32(r.dest - 4 + i)) == 0x5A);
      BOOT_CHECK(quorl::read_u8(rdram, quorl::sign_extend32(r.dest + r.count + i)) == 0x5A);
    }
    g_reads++;
  }
  // Every completion was taken: the queue holds no message.
  BOOT_CHECK(quorl::read_u32(rdram, quorl::sign_extend32(romread::kMainMessageQueue + 8)) == 0);
  g_done = true;
  call(rdram, 0x8010D880, {romread::kMainMessageQueue, 0, 1}, kCallerStack);  // blocks for good
}

// The idle thread keeps one thread runnable while the main thread waits.
void idle_thread(uint8_t* rdram, quorl_context*) { tessim::idle_forever(rdram); }

void boot_stub(uint8_t* rdram, quorl_context*) {
  call(rdram, 0x80103860, {kMainRecord, 3, kMainThreadFunc, 0}, 0x80201000u, {kMainStackTop, 10});
  call(rdram, 0x80110560, {kMainRecord}, 0x80201000u);
}

void update_slot(void*) {
  static int updates = 0;
  if (updates++ == 0) quorl::request_game_start(kGameId, "");
  if (g_done && !g_quit_sent.exchange(true)) quorl::request_quit();
}

void runtime_scenario() {
  testsupport::TempDir dir;
  testsupport::use_boot_folder(dir.path());
  GameEntry entry;
  entry.game_id = kGameId;
  entry.entry_address = quorl::sign_extend32(kEntry);
  entry.entry_function = boot_stub;
  BOOT_CHECK(testsupport::register_boot_image(entry, image()));

  testsupport::SyntheticGame game;
  game.add(kEntry, boot_stub).add(kMainThreadFunc, main_thread).add(kIdleThreadFunc, idle_thread).add(kRomDmaRead, romDmaRead, 0xA0);
  // The replacements, osInvalDCache's empty one among them.
  for (const auto& slot : tessim::replacement_slots()) game.add(slot.vram, slot.func, 0);
  game.register_sections();

  quorl::RuntimeConfig config = testsupport::boot_config();
  config.renderer.create_render_context = fake::make_context;
  config.gfx.update_gfx = update_slot;
  quorl::start_runtime(config);
  BOOT_CHECK(g_done);
  BOOT_CHECK(g_reads == 7);
  testsupport::end_boot_scenario(0);
}

TEST(RomDmaReadOnTheRuntime, MainThreadReadsThroughTheRealPiAndMessageQueue) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runtime_scenario(), ::testing::ExitedWithCode(0), "");
}

}  // namespace romread_runtime_test
}  // namespace
