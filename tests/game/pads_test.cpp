// The controller layer: detection and the player map, pad reads with edges, dead zone and
// folding, clearPadEdges, rumble patterns tick by tick on the controller thread, and the
// warm-reset wait of the start-up through the clock seam.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "game/devices/devices.h"
#include "runtime/clock.h"
#include "runtime/controllers.h"
#include "runtime/messages.h"
#include "runtime/registration.h"
#include "runtime/saves.h"
#include "runtime/sections.h"
#include "runtime/threads.h"
#include "tests/game/devices_support.h"
#include "tests/runtime/scenario.h"
#include "tests/support/call.h"
#include "tests/support/console_memory.h"
#include "tests/support/manual_clock.h"
#include "tests/support/temp_dir.h"

namespace {
namespace pads_test {

using namespace game::pads;
using devtest::call;

constexpr uint32_t kCount = kConnectedCount;

std::array<int32_t, 4> words(const testsupport::ConsoleMemory& mem, uint32_t base) {
  std::array<int32_t, 4> out{};
  for (uint32_t i = 0; i < 4; i++) out[i] = static_cast<int32_t>(mem.read_u32(base + 4 * i));
  return out;
}

// The serial-interface queues as the start-up leaves them, on the test's own thread.
class Pads : public testsupport::ConsoleMemoryTest {
 protected:
  void SetUp() override {
    devtest::install_functions();
    devtest::install_fake_input();
    quorl::set_app_folder_path(dir.path());
    quorl::set_save_file_path("", "game");
    devtest::open_serial_interface(rdram());
    for (uint32_t i = 0; i < 4; i++) mem.write_u32(kRumbleExpected + 4 * i, 1);
  }
  void TearDown() override {
    // The lock is back and no SI event is left behind.
    EXPECT_TRUE(devtest::si_lock_free(rdram()));
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(kSiEventQueue + 8)), 0);
  }
  void pad(uint32_t controller, uint16_t now, uint16_t before, int8_t x = 0, int8_t y = 0) {
    mem.write_u16(kPadsCurrent + 6 * controller, now);
    mem.write_u8(kPadsCurrent + 6 * controller + 2, static_cast<uint8_t>(x));
    mem.write_u8(kPadsCurrent + 6 * controller + 3, static_cast<uint8_t>(y));
    mem.write_u16(kPadsPrevious + 6 * controller, before);
  }
  void map(std::array<int32_t, 4> m, uint32_t count) {
    for (uint32_t i = 0; i < 4; i++) mem.write_u32(kPlayerMap + 4 * i, static_cast<uint32_t>(m[i]));
    mem.write_u32(kCount, count);
  }
  struct Pad {
    int8_t x, y;
    uint32_t held, pressed, released;
  };
  Pad read(uint32_t vram, uint32_t player) {
    EXPECT_EQ(call(rdram(), vram, {player}), kPadState);
    return {static_cast<int8_t>(mem.read_u8(kPadState)), static_cast<int8_t>(mem.read_u8(kPadState + 1)),
            mem.read_u32(kPadState + 4), mem.read_u32(kPadState + 8), mem.read_u32(kPadState + 12)};
  }
  testsupport::TempDir dir;
};

TEST_F(Pads, DetectionGivesPlayersInPortOrderAndSortsThePaks) {
  struct Case {
    const char* name;
    std::array<devtest::Port, 4> ports;
    uint32_t count;
    std::array<int32_t, 4> map, rumble, paks;
  };
  const devtest::Port none{};
  const devtest::Port bare{1, 0};
  const devtest::Port with_pak{1, 1};   // port 0: the emulated Controller Pak
  const devtest::Port rumble{1, 1};     // ports 1..3: no Controller Pak, a rumble pak
  const devtest::Port odd{1, 2};        // an accessory that is neither
  const devtest::Port mouse{2, 0};      // another device type
  const std::vector<Case> cases = {
      {"nothing connected", {none, none, none, none}, 0, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}},
      {"ports 2 and 4", {none, bare, none, bare}, 2, {1, 3, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}},
      {"paks", {with_pak, rumble, odd, mouse}, 3, {0, 1, 2, -1}, {-1, 1, -1, -1}, {0, -1, 2, -1}},
      {"rumble on the second player", {bare, none, rumble, none}, 2, {0, 2, -1, -1}, {-1, 2, -1, -1}, {-1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int p = 0; p < 4; p++) devtest::input().ports[p] = c.ports[p];
    EXPECT_EQ(call(rdram(), 0x80098CC8, {}), c.count);
    EXPECT_EQ(mem.read_u32(kCount), c.count);
    EXPECT_EQ(words(mem, kPlayerMap), c.map);
    EXPECT_EQ(words(mem, kRumbleSlots), c.rumble);
    EXPECT_EQ(words(mem, kPakSlots), c.paks);
    // The expectations of the rumble check survive a detection.
    EXPECT_EQ(words(mem, kRumbleExpected), (std::array<int32_t, 4>{1, 1, 1, 1}));
  }
}

TEST_F(Pads, ReadsGiveEdgesDeadZoneAndFolding) {
  map({2, 0, -1, -1}, 2);
  // Stick bytes -2..2 read as 0; -3 and 3 stay.
  for (auto [in, out] : std::vector<std::pair<int8_t, int8_t>>{{-3, -3}, {-2, 0}, {0, 0}, {2, 0}, {3, 3}, {-128, -128}}) {
    pad(2, 0, 0, in, static_cast<int8_t>(-in));
    const Pad p = read(0x8009836C, 0);
    EXPECT_EQ(p.x, out) << int(in);
    EXPECT_EQ(p.y, static_cast<int8_t>(in == -128 ? -128 : -out)) << int(in);
  }

  // Held, newly pressed and released, from the player's own controller.
  pad(2, 0x8000 | 0x0010, 0x4000 | 0x0010);
  Pad p = read(0x8009836C, 0);
  EXPECT_EQ(p.held, 0x8010u);
  EXPECT_EQ(p.pressed, 0x8000u);
  EXPECT_EQ(p.released, 0x4000u);

  // D-pad up through the merged read counts as C-up too; C-left as D-left.
  pad(0, 0x0800, 0);
  p = read(0x80098250, 1);
  EXPECT_EQ(p.held, 0x0808u);
  EXPECT_EQ(p.pressed, 0x0808u);
  EXPECT_EQ(p.released, 0u);
  pad(0, 0x0002, 0x0200);  // held as C-left now, as D-left before: no edge once folded
  p = read(0x80098250, 1);
  EXPECT_EQ(p.held, 0x0202u);
  EXPECT_EQ(p.pressed, 0u);
  EXPECT_EQ(p.released, 0u);
  p = read(0x8009836C, 1);
  EXPECT_EQ(p.pressed, 0x0002u);
  EXPECT_EQ(p.released, 0x0200u);

  // An unmapped player reads as a zeroed PadState.
  pad(2, 0xFFFF, 0, 50, 50);
  read(0x8009836C, 0);
  p = read(0x8009836C, 2);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.held | p.pressed | p.released, 0u);
  EXPECT_EQ(call(rdram(), 0x80098334, {2}), 0u);

  // All four C buttons.
  pad(2, 0x000F, 0);
  EXPECT_EQ(call(rdram(), 0x80098334, {0}), 1u);
  pad(2, 0x000E, 0);
  EXPECT_EQ(call(rdram(), 0x80098334, {0}), 0u);
}

TEST_F(Pads, ClearPadEdgesLeavesNoPressesUntilTheNextRead) {
  map({1, 3, -1, -1}, 2);
  pad(1, 0x9000, 0x0001, 40, 0);
  pad(3, 0x0000, 0x2000);
  call(rdram(), 0x80098534, {});
  for (uint32_t player : {0u, 1u}) {
    const Pad p = read(0x8009836C, player);
    EXPECT_EQ(p.pressed, 0u);
    EXPECT_EQ(p.released, 0u);
  }
  EXPECT_EQ(read(0x8009836C, 0).held, 0x9000u);
  EXPECT_EQ(mem.read_u8(kPadsPrevious + 6 + 2), 0u);  // the stick bytes are not copied
}

TEST_F(Pads, StartRumbleStoresItsPatternOnTheRumbleController) {
  mem.write_u32(kRumbleSlots, 0xFFFFFFFFu);
  mem.write_u32(kRumbleSlots + 4, 2);
  call(rdram(), 0x80098B58, {1, 30, 0, static_cast<uint32_t>(-5)});
  EXPECT_EQ(mem.read_u32(kRumbleOn + 8), 1u);
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(kRumbleMinusOff + 8)), -1);
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(kRumblePhase + 8)), -1);
  EXPECT_EQ(mem.read_u32(kRumbleRemaining + 8), 30u);
  call(rdram(), 0x80098430, {1, 7});  // steady: on 7, off 1
  EXPECT_EQ(mem.read_u32(kRumbleOn + 8), 7u);
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(kRumbleMinusOff + 8)), -1);
  call(rdram(), 0x80098BC8, {1});
  EXPECT_EQ(mem.read_u32(kRumbleRemaining + 8), 1u);
  // A player without a rumble pak changes nothing.
  for (uint32_t w = 0; w < 4; w++) mem.write_u32(kRumbleRemaining + 4 * w, 0);
  call(rdram(), 0x80098B58, {0, 30, 2, 2});
  call(rdram(), 0x80098BC8, {0});
  EXPECT_EQ(words(mem, kRumbleRemaining), (std::array<int32_t, 4>{0, 0, 0, 0}));
}

TEST_F(Pads, AxisFromBindingReadsTheStickOrTwoButtons) {
  constexpr uint32_t kTable = 0x80310000u;
  constexpr uint32_t kState = 0x80310100u;
  const double threshold = 10.0;
  uint64_t bits;
  std::memcpy(&bits, &threshold, 8);
  mem.write_u64(kAxisThreshold, bits);
  mem.write_f32(kAxisPositive, 1.5f);
  mem.write_f32(kAxisNegative, 0.25f);
  mem.write_u8(kState + 0, static_cast<uint8_t>(-11));  // stick x
  mem.write_u8(kState + 1, 10);                         // stick y: not beyond the threshold
  mem.write_u32(kState + 4, 0x8000 | 0x0020);           // A and L held
  const uint32_t table[] = {0, 0x50000000u, 0xA0000000u, 0x8000, 0x0020, 0x4000, 0x0020, 0x0001};
  for (uint32_t i = 0; i < 8; i++) mem.write_u32(kTable + 4 * i, table[i]);
  const std::vector<std::pair<uint32_t, float>> cases = {
      {0, 0.0f}, {1, 0.0f}, {2, -11.0f}, {3, 1.5f - 0.25f}, {5, 0.0f - 0.25f}, {6, 1.5f}, {0x103, 1.25f}};
  for (auto [index, expected] : cases) {
    testsupport::Call c(mem, 0x80300000u);
    c.args({kState, kTable, index}).run(get_function(0x80098454));
    EXPECT_EQ(c.f0(), expected) << index;
  }
}

// ---- on the console threads --------------------------------------------------------------------

constexpr uint32_t kMainRecord = 0x80380000u;
constexpr uint32_t kMainSp = 0x80370000u;

uint32_t main_call(uint8_t* rdram, uint32_t vram, std::initializer_list<uint32_t> args = {}) {
  return call(rdram, vram, args, {}, kMainSp);
}

testsupport::ManualClock* g_clock = nullptr;
int g_time_reads = 0;
quorl_func* g_real_get_time = nullptr;
void stepping_get_time(uint8_t* rdram, quorl_context* ctx) {
  g_real_get_time(rdram, ctx);
  g_time_reads++;
  g_clock->advance_ms(100);
}

// The start-up on the main thread: the controller thread runs first at its own priority; the
// warm-reset wait lasts until the console time passes 0x1FFFFFF ticks.
void startup_scenario(bool warm) {
  auto& s = scenario::Scenario::make();
  devtest::install_functions();
  devtest::install_fake_input();
  devtest::input().ports[1] = {1, 1};
  devtest::input().ports[3] = {1, 0};
  static testsupport::ManualClock clock;
  g_clock = &clock;
  tessim::set_clock(&clock);
  g_real_get_time = get_function(game::os::kGetTime);
  add_loaded_function(game::os::kGetTime, stepping_get_time);
  s.mem.write_u32(kResetType, warm ? 1 : 0);
  s.spawn(kMainRecord, 2, 10, [warm, &s](uint8_t* rdram) {
    scenario::check_eq(main_call(rdram, 0x800985A0), 2u, "controllers found");
    if (warm) {
      // 800 ms is the first reading past 0x1FFFFFF ticks (715.8 ms).
      scenario::check_eq(g_time_reads, 9, "time readings of the warm-reset wait");
    } else {
      scenario::check_eq(g_time_reads, 0, "time readings after a cold reset");
    }
    scenario::check_eq(s.queue_ids(kTickQueue), std::vector<int32_t>{5}, "the controller thread waits for a tick");
    scenario::check_eq(s.mem.read_u32(kPlayerMap), 1u, "player 0");
    scenario::check_eq(s.mem.read_u32(kPlayerMap + 4), 3u, "player 1");
    scenario::check_eq(s.mem.read_u32(kRumbleSlots), 1u, "rumble pak of player 0");
    scenario::check_eq(static_cast<int32_t>(s.mem.read_u32(kSiAccessQueue + 8)), 1, "the lock is free");
    scenario::check_eq(static_cast<int32_t>(s.mem.read_u32(kSiEventQueue + 8)), 0, "SI events drained");
    s.finish();
  });
  s.start(kMainRecord);
  s.expect_log({});
}

TEST(PadsOnThreads, ColdStartDoesNotWait) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SCENARIO([] { startup_scenario(false); });
}
TEST(PadsOnThreads, WarmStartWaitsForTheConsoleTime) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SCENARIO([] { startup_scenario(true); });
}

// Ticks from the main thread: each runs one step of the controller thread at once (it has the
// higher priority). A poll request reads the pads once; rumble runs its pattern.
void ticks_scenario() {
  auto& s = scenario::Scenario::make();
  devtest::install_functions();
  devtest::install_fake_input();
  devtest::input().ports[0] = {1, 0, 0x1000, 0.0f, 0.0f};
  devtest::input().ports[2] = {1, 1};
  s.spawn(kMainRecord, 2, 10, [&s](uint8_t* rdram) {
    main_call(rdram, 0x800985A0);
    scenario::check_eq(s.mem.read_u32(kRumbleSlots + 4), 2u, "rumble pak of player 1");
    devtest::input().take_rumble();

    // No poll request: the tick reads nothing.
    main_call(rdram, 0x80098AFC);
    scenario::check_eq(devtest::input().polls, 0, "no read without a request");
    main_call(rdram, 0x80098B2C);
    main_call(rdram, 0x80098AFC);
    scenario::check_eq(devtest::input().polls, 1, "one read after a request");
    scenario::check_eq(s.mem.read_u32(kPollRequest), 0u, "request answered");
    scenario::check_eq(s.mem.read_u16(kPadsCurrent), uint16_t{0x1000}, "Start held");
    devtest::input().ports[0].buttons = 0x1000 | 0x8000;
    main_call(rdram, 0x80098B2C);
    main_call(rdram, 0x80098AFC);
    scenario::check_eq(s.mem.read_u16(kPadsPrevious), uint16_t{0x1000}, "the previous read kept");
    main_call(rdram, 0x8009836C, {0});
    scenario::check_eq(s.mem.read_u32(kPadState + 8), 0x8000u, "A pressed");

    // total 10, on 3, off 2: on at ticks 1 and 6, off at 4 and 9, off again at 10.
    main_call(rdram, 0x80098B58, {1, 10, 3, 2});
    std::vector<std::string> seen;
    for (int tick = 1; tick <= 12; tick++) {
      main_call(rdram, 0x80098AFC);
      for (auto [port, on] : devtest::input().take_rumble()) {
        seen.push_back(std::to_string(tick) + (on ? " on " : " off ") + std::to_string(port));
      }
    }
    scenario::check_eq(seen, std::vector<std::string>{"1 on 2", "4 off 2", "6 on 2", "9 off 2", "10 off 2"},
                       "rumble pattern");

    // stopAllRumble stops the motor at once and ends the pattern.
    main_call(rdram, 0x80098B58, {1, static_cast<uint32_t>(-1), 1, 1});
    main_call(rdram, 0x80098AFC);
    main_call(rdram, 0x80098BF8);
    scenario::check_eq(s.mem.read_u32(kRumbleRemaining + 8), 0u, "rumble ended");
    main_call(rdram, 0x80098AFC);
    auto rumble = devtest::input().take_rumble();
    scenario::check_eq(rumble.size(), size_t{2}, "started once, stopped once");
    scenario::check(rumble.size() == 2 && rumble[1] == std::pair<int, bool>{2, false}, "stopped by stopAllRumble");

    scenario::check_eq(static_cast<int32_t>(s.mem.read_u32(kSiAccessQueue + 8)), 1, "the lock is free");
    s.finish();
  });
  s.start(kMainRecord);
  s.expect_log({});
}

TEST(PadsOnThreads, TicksReadOnRequestAndPlayRumblePatterns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SCENARIO(ticks_scenario);
}

}  // namespace pads_test
}  // namespace
