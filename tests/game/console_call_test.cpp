// The game's float-to-unsigned conversion with its split constant, the checked divisions that end
// through the console break, and the offline bodies of the hook slots.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "game/console_call.h"
#include "game/hooks.h"
#include "tests/support/call.h"
#include "tests/support/console_memory.h"
#include "tests/support/synthetic_game.h"

namespace {
namespace console_call_test {

constexpr float kSplit = 2147483648.0f;

TEST(SplitConversion, BelowAtAndAboveTheSplitAndNegative) {
  struct Case {
    double value;
    uint32_t expected;
  };
  const Case cases[] = {{0.0, 0},
                        {1.99, 1},
                        {65535.7, 65535},
                        {-1.5, 0xFFFFFFFF},
                        {-70000.9, static_cast<uint32_t>(-70000)},
                        {2147483520.0, 0x7FFFFF80},          // the largest float below the split
                        {2147483648.0, 0x80000000},          // at the split
                        {3000000000.0, 3000000000u},         // above it
                        {4294967040.0, 0xFFFFFF00}};
  for (const Case& k : cases) {
    EXPECT_EQ(game::trunc_unsigned(static_cast<float>(k.value), kSplit), k.expected) << k.value;
    EXPECT_EQ(game::trunc_unsigned(k.value, 2147483648.0), k.expected) << k.value;
  }
  EXPECT_EQ(game::trunc_unsigned(4294967295.9, 2147483648.0), 0xFFFFFFFFu);
  // A split of the game's data need not be 2^31: the rule is the same.
  EXPECT_EQ(game::trunc_unsigned(300.5f, 256.0f), 0x8000002Cu);
  // Invalid truncations keep the one invalid-conversion result of translated code.
  EXPECT_EQ(game::trunc_unsigned(std::numeric_limits<float>::quiet_NaN(), kSplit), 0x80000000u);
}

TEST(CheckedDivision, DividesAndKeepsTheRemaindersSign) {
  EXPECT_EQ(game::div_s32(-7, 2, 0x80090000), -3);
  EXPECT_EQ(game::rem_s32(-7, 2, 0x80090000), -1);
  EXPECT_EQ(game::div_s32(INT32_MIN, 2, 0x80090000), -1073741824);
  EXPECT_EQ(game::div_u32(0x80000000u, 0xFFFFFFFFu, 0x80090000), 0u);
  EXPECT_EQ(game::rem_u32(0xFFFFFFFFu, 10, 0x80090000), 5u);
}

TEST(CheckedDivision, ZeroDivisorAndOverflowEndInTheConsoleBreak) {
  const char* const kReport = "Encountered break at original vram 0x800E1234";
  const auto exits = testing::ExitedWithCode(1);
  EXPECT_EXIT({ testsupport::stdout_to_stderr(); game::div_s32(5, 0, 0x800E1234); }, exits, kReport);
  EXPECT_EXIT({ testsupport::stdout_to_stderr(); game::div_s32(INT32_MIN, -1, 0x800E1234); }, exits, kReport);
  EXPECT_EXIT({ testsupport::stdout_to_stderr(); game::rem_s32(INT32_MIN, -1, 0x800E1234); }, exits, kReport);
  EXPECT_EXIT({ testsupport::stdout_to_stderr(); game::rem_u32(5, 0, 0x800E1234); }, exits, kReport);
}

TEST(OfflineHooks, ChangeOnlyWhatTheirSitesAskFor) {
  testsupport::ConsoleMemory mem;
  struct Case {
    quorl_func* hook;
    uint32_t v1_in;
    float delta;
    uint32_t v1_out;
  };
  const Case cases[] = {
      {game::raise_small_limit_hook, 16, 0, 32767},
      {game::raise_small_limit_hook, static_cast<uint32_t>(-5), 0, 32767},
      {game::raise_small_limit_hook, 17, 0, 17},
      {game::force_flag_when_positive_hook, 0, 0.5f, 1},
      {game::force_flag_when_positive_hook, 0, 0.0f, 0},
      {game::force_flag_when_positive_hook, 0, -0.5f, 0},
      {game::force_flag_when_positive_hook, 7, 0.5f, 7},
  };
  for (const Case& k : cases) {
    mem.write_f32(0x803A5948, k.delta);
    testsupport::Call c(mem);
    c.ctx().gpr[quorl::r_v1] = quorl::sign_extend32(k.v1_in);
    c.run(k.hook);
    EXPECT_EQ(c.v1(), quorl::sign_extend32(k.v1_out)) << k.v1_in << ", " << k.delta;
  }

  // f2 = frameTimeScale; the screen shake keeps its amplitude; the visibility and turret hooks
  // leave every register and the draw distance alone.
  mem.write_f32(0x80219488, 1.25f);
  mem.write_u32(0x8023A060, 4000);
  testsupport::Call c(mem);
  c.f12(3.5f);
  c.ctx().gpr[quorl::r_v0] = 5;
  c.ctx().gpr[quorl::r_v1] = 6;
  const quorl_context before = c.ctx();
  c.run(game::frame_accumulator_hook);
  EXPECT_EQ(quorl::fpr_f32(&c.ctx(), 2), 1.25f);
  quorl::set_fpr_f32(&c.ctx(), 2, quorl::fpr_f32(&before, 2));
  for (quorl_func* hook : {game::scale_screen_shake_hook, game::extended_visibility_range_hook,
                           game::extended_visibility_distance_hook, game::turret_input_active_hook,
                           game::turret_turn_positive_hook, game::turret_turn_negative_hook}) {
    c.run(hook);
    EXPECT_EQ(std::memcmp(&c.ctx(), &before, sizeof before), 0);
  }
  EXPECT_EQ(mem.read_u32(0x8023A060), 4000u);
}

}  // namespace console_call_test
}  // namespace
