// The library replacements, reached through get_function on a section holding all 64 slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "runtime/callbacks.h"
#include "runtime/clock.h"
#include "runtime/controllers.h"
#include "runtime/replacements.h"
#include "runtime/sections.h"
#include "runtime/timers.h"
#include "tests/support/call.h"
#include "tests/support/console_memory.h"
#include "tests/support/manual_clock.h"
#include "tests/support/synthetic_game.h"

namespace {
namespace replacements_test {

using testsupport::Call;

// Each check runs a host routine by its console address with arguments placed in console registers
// or on the stack, then compares v0, v1 and console memory with the expected values. The suite
// setup registers the slots once, and the tests then reach them by address. Several calls in one
// test can work on the same console memory, so their order matters: a queue is created before it
// is received from. The clock and the input callbacks are installed through global setters before
// the calls that depend on them.
constexpr uint64_t kUntouched = 0x0123456789ABCDEFull;

class Replacements : public testsupport::ConsoleMemoryTest {
 protected:
  static void SetUpTestSuite() {
    // Static, so the object still exists when the tests run after this function has returned.
    static testsupport::SyntheticGame game;
    for (const auto& slot : tessim::replacement_slots()) game.add(slot.vram, slot.func, 0);
    game.install();
  }
  Call call() { return Call(mem); }
};

TEST_F(Replacements, SlotListAndSharing) {
  const auto slots = tessim::replacement_slots();
  ASSERT_EQ(slots.size(), 64u);
  EXPECT_TRUE(std::is_sorted(slots.begin(), slots.end(),
                             [](const auto& a, const auto& b) { return a.vram < b.vram; }));
  std::map<quorl_func*, std::set<uint32_t>> by_function;
  for (const auto& slot : slots) {
    // Sorting with < lets equal addresses through, but two slots with one address and different
    // functions would fail here, since the lookup can return only one of them.
    EXPECT_EQ(get_function(slot.vram), slot.func) << std::hex << slot.vram;
    by_function[slot.func].insert(slot.vram);
  }
  // 14 slots share the empty routine and 3 the zero routine. The other 64 - 17 = 47 slots must
  // then each have a function of their own, and 47 + 2 = 49. The count comes before the lookups
  // below because operator[] would add a missing key.
  EXPECT_EQ(by_function.size(), 49u);  // 51 wrapper rows, one of them empty, two shared
  EXPECT_EQ(by_function[&tessim::empty_replacement_quorl],
            (std::set<uint32_t>{0x80105B10, 0x80105DB0, 0x80105DD0, 0x80105DF0, 0x80105EA0,
                                0x8010CFA0, 0x8010F5F0, 0x8010F8F0, 0x801100A0, 0x801101FC,
                                0x801104A0, 0x80111560, 0x80112060, 0x801120E0}));
  EXPECT_EQ(by_function[&tessim::answer_zero_quorl],
            (std::set<uint32_t>{0x801029E0, 0x8010F890, 0x801104C0}));
  // The host's own routines stay out of the list.
  EXPECT_TRUE(std::none_of(slots.begin(), slots.end(), [](const auto& s) { return s.vram == 0x80105DA0; }));
}

TEST_F(Replacements, ResultConventions) {
  // Routines without a result leave v0 as it was; those answering 0 overwrite it.
  for (uint32_t vram : {0x80105B10u, 0x801101FCu, 0x80111CB0u, 0x80111AF0u}) {
    Call c = call();
    c.ctx().gpr[quorl::r_v0] = kUntouched;
    c.arg(0, 0x80300000).run_at(vram);
    EXPECT_EQ(c.v0(), kUntouched) << std::hex << vram;
  }
  for (uint32_t vram : {0x801029E0u, 0x8010F890u, 0x801104C0u}) {
    Call c = call();
    // Seeded so that a 0 afterwards must have been written by the routine.
    c.ctx().gpr[quorl::r_v0] = kUntouched;
    EXPECT_EQ(c.run_at(vram).v0(), 0u) << std::hex << vram;
  }
  // osAiSetFrequency: the frequency comes back zero-extended.
  EXPECT_EQ(call().arg(0, 0x80000000u).run_at(0x801029F0).v0(), 0x0000000080000000ull);
  // osVirtualToPhysical: zero-extended.
  EXPECT_EQ(call().arg(0, 0x80123456u).run_at(0x801118D0).v0(), 0x00123456ull);
  // osCreateMesgQueue leaves v0; osRecvMesg without blocking on an empty queue gives -1,
  // sign-extended. (Sends and blocking receives run on console threads in the boot test.)
  const uint32_t q = 0x80300000, buf = 0x80300100, out = 0x80300200;
  Call create = call();
  create.ctx().gpr[quorl::r_v0] = kUntouched;
  // Has to run before the receive below, which finds this queue in the same memory with nothing
  // sent to it.
  EXPECT_EQ(create.args({q, buf, 2}).run_at(0x80103830).v0(), kUntouched);
  EXPECT_EQ(call().args({q, out, 0}).run_at(0x8010D880).v0(), ~uint64_t{0});
}

TEST_F(Replacements, TimeAndTimerArguments) {
  // 91,625,969 us = 2^32 ticks and a fraction.
  auto& clock = *new testsupport::ManualClock(91'625'969'000ull);  // outlives the Timer Thread
  tessim::set_clock(&clock);
  // At 46.875 ticks per microsecond, 91,625,969 us give 4,294,967,296.875 ticks, cut to 2^32. The
  // high word is then 1 and the low word 0, so swapped result registers would show.
  ASSERT_EQ(tessim::get_time(), uint64_t{1} << 32);
  Call t = call().run_at(0x801059D0);
  EXPECT_EQ(t.v0(), 1u);
  EXPECT_EQ(t.v1(), 0u);
  EXPECT_EQ(call().run_at(0x80105A60).v0(), 0u);  // osGetCount: the low 32 bits

  // The extra millisecond adds about 46,875 ticks, so rounding cannot leave the low half just
  // under 0x80000000.
  clock.set_ns(91'625'969'000ull * 3 / 2 + 1'000'000);  // about 1.5 * 2^32 ticks: the low half sign-extends
  const uint64_t ticks = tessim::get_time();
  // With bit 31 clear, sign and zero extension would agree and the v1 check below would prove
  // nothing.
  ASSERT_NE(ticks & 0x80000000u, 0u);
  Call late = call().run_at(0x801059D0);
  EXPECT_EQ(late.v0(), 1u);
  EXPECT_EQ(late.v1(), quorl::sign_extend32(static_cast<uint32_t>(ticks)));

  // osSetTimer: countdown from a2:a3, interval from sp+0x10:0x14, queue and message after them.
  const uint32_t timer = 0x80300400;
  // The exact expiry check below relies on the clock standing still between this read and the
  // call.
  const uint64_t now = tessim::get_time();
  Call s = call();
  // A 64-bit argument starts at an even register, so a1 is skipped and 0xDEAD only fills it. The
  // halves differ, which exposes swapped words: the countdown is 0x100000010 and the interval
  // 0x200000020.
  s.args({timer, 0xDEAD, 0x00000001, 0x00000010}).stack_arg(0, 0x00000002).stack_arg(1, 0x00000020)
      .stack_arg(2, 0x80300500).stack_arg(3, 0x77);
  s.ctx().gpr[quorl::r_v0] = kUntouched;
  EXPECT_EQ(s.run_at(0x8010FA80).v0(), 0u);
  // The record keeps the low word first: the interval reads as 0x20 at its offset and 0x2 four
  // bytes on.
  auto host64 = [&](uint32_t at) {
    return (uint64_t{mem.read_u32(at + 4)} << 32) | mem.read_u32(at);
  };
  EXPECT_EQ(host64(timer + tessim::timer_record::kInterval), 0x0000000200000020ull);
  EXPECT_EQ(host64(timer + tessim::timer_record::kExpiry), now + 0x0000000100000010ull);
  EXPECT_EQ(mem.read_u32(timer + tessim::timer_record::kQueue), 0x80300500u);
  EXPECT_EQ(mem.read_u32(timer + tessim::timer_record::kMessage), 0x77u);
}

TEST_F(Replacements, ControllerReadsWriteOnlyAnsweringPorts) {
  tessim::InputCallbacks input;
  input.get_n64_input = [](int port, uint16_t* buttons, float* x, float* y) {
    if (port % 2 != 0) return false;
    *buttons = static_cast<uint16_t>(0x8000 | port);
    *x = 0.0f;
    *y = 0.0f;
    return true;
  };
  input.get_connected_device_info = [](int) { return uint64_t{1}; };
  tessim::set_callbacks({}, {}, {}, input, {}, {}, {});
  const uint32_t pattern = 0x80300600, statuses = 0x80300610, pads = 0x80300700;
  EXPECT_EQ(call().args({0x80300000, pattern, statuses}).run_at(0x801033F0).v0(), 0u);
  // Four records of 6 bytes. The filler shows which bytes were written: port 2 must hold 0x8002 at
  // pads + 12, while ports 1 and 3 keep 0xEE throughout.
  for (uint32_t i = 0; i < 24; i++) mem.write_u8(pads + i, 0xEE);
  Call read = call();
  read.ctx().gpr[quorl::r_v0] = kUntouched;
  EXPECT_EQ(read.arg(0, pads).run_at(0x80103254).v0(), kUntouched);
  for (uint32_t port = 0; port < 4; port++) {
    const uint32_t rec = pads + 6 * port;
    if (port % 2 == 0) {
      EXPECT_EQ(mem.read_u16(rec), 0x8000 | port);
      EXPECT_EQ(mem.read_u8(rec + 4), 0u);
    } else {
      for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(mem.read_u8(rec + i), 0xEE) << port;
    }
  }
}

// One helper call: two 64-bit operands and the result split into its high half in v0 and low half
// in v1, each sign-extended. For example, 0x1999999999999999 comes back as 0x19999999 and
// 0xFFFFFFFF99999999.
struct Helper64 {
  uint32_t vram;
  uint64_t a, b;
  uint64_t v0, v1;
};

TEST_F(Replacements, SixtyFourBitHelpers) {
  constexpr uint32_t kRem = 0x80106C4C, kDivU = 0x80106C88, kDivS = 0x80106D2C, kMul = 0x80106D88;
  constexpr uint64_t kAll = ~uint64_t{0}, kMin = uint64_t{1} << 63;
  // Signed quotients round toward zero, so -7 / 2 is -3, and products keep their low 64 bits, so
  // 2^32 * 2^32 is 0. C++ leaves a zero divisor and -2^63 / -1 undefined, so those rows fix
  // results that a plain host division does not guarantee.
  const Helper64 cases[] = {
      {kRem, kAll, 10, 0, 5},
      {kDivU, kAll, 10, 0x19999999, 0xFFFFFFFF99999999ull},
      {kDivS, static_cast<uint64_t>(-7), 2, kAll, static_cast<uint64_t>(-3)},
      {kDivS, 7, static_cast<uint64_t>(-2), kAll, static_cast<uint64_t>(-3)},
      {kMul, 0x100000000ull, 0x100000000ull, 0, 0},
      {kMul, 0xFFFFFFFFull, 0xFFFFFFFFull, 0xFFFFFFFFFFFFFFFEull, 1},
      // A zero divisor: all ones and the dividend; signed: -1 or 1 by the dividend's sign.
      {kDivU, 1234, 0, kAll, kAll},
      {kRem, 0x8000000012345678ull, 0, 0xFFFFFFFF80000000ull, 0x12345678},
      {kDivS, 5, 0, kAll, kAll},
      {kDivS, 0, 0, kAll, kAll},
      {kDivS, static_cast<uint64_t>(-5), 0, 0, 1},
      // -2^63 / -1 overflows to itself.
      {kDivS, kMin, kAll, 0xFFFFFFFF80000000ull, 0},
  };
  for (const Helper64& c : cases) {
    Call r = call();
    // Each operand fills a register pair, the first from index 0 and the second from index 2.
    r.arg64(0, c.a).arg64(2, c.b).run_at(c.vram);
    EXPECT_EQ(r.v0(), c.v0) << std::hex << c.vram << " " << c.a << " " << c.b;
    EXPECT_EQ(r.v1(), c.v1) << std::hex << c.vram << " " << c.a << " " << c.b;
  }
}

}  // namespace replacements_test
}  // namespace
