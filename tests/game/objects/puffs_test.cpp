// Grey puffs (kind 58) and their emitter (kind 59) on the real process passes, generator and math
// library with recorders for the view mask and the instanced model queue: the emitter's words and
// its pause and stop flags, the chance draw and the puff's four spawn draws, the six disturbed steps
// of a puff's update in their order, the angle's wrap through its conversion, the end, and the
// grey colour commands of the draw.
#include "game/objects/puffs.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/scene/contract.h"
#include "tests/game/objects/kind_world.h"

namespace {
namespace puffs_test {

using namespace kindtest;
namespace ob = game::objects;
namespace pf = game::objects::puff;
namespace pe = game::objects::puff_emitter;

// The constants from kSpawnEmitter to kPuffUpdate are entry points passed to run(), so the tests
// call the two spawns and a puff's update directly as well as through the process passes.
constexpr uint32_t kSpawnEmitter = 0x800F7BA4, kSpawnPuff = 0x800F799C, kPuffUpdate = 0x800F7650;
constexpr uint32_t kPuffModel = 0x80710000;
constexpr uint32_t kZone = 5;
// This is 2 to the 31st, the point from which a float-to-unsigned conversion subtracts the split
// and sets bit 31 instead. No value in these tests reaches it, so the other path is taken only
// where a case lowers the split.
constexpr float kSplit = 2147483648.0f;

class Puffs : public KindWorld {
 protected:
  void SetUp() override {
    KindWorld::SetUp();
    // The expected numbers in the tests are worked out from these values. The distinct ranges (16
    // for the chance, 5 and 4 for the two sizes, 2 and 3 for drift and rise) let float_ranges()
    // show which constant a draw used.
    const std::pair<uint32_t, float> constants[] = {
        {ob::kPuffStepRange, 1.0f},      {ob::kPuffStepBase, 1.0f},        {ob::kPuffFadeFactor, 2.0f},
        {ob::kPuffGrowthFactor, 3.0f},   {ob::kPuffTurnUpFactor, 100.0f},  {ob::kPuffTurnUpSplit, kSplit},
        {ob::kPuffTurnDownFactor, 40.0f}, {ob::kPuffTurnDownSplit, kSplit}, {ob::kPuffDriftXRange, 2.0f},
        {ob::kPuffDriftBase, 0.5f},      {ob::kPuffRiseRange, 3.0f},       {ob::kPuffRiseBase, 1.0f},
        {ob::kPuffAlphaFactor, 10.0f},   {ob::kPuffAlphaSplit, kSplit},    {ob::kPuffSizeRange, 4.0f},
        {ob::kPuffSizeBase, 2.0f},       {ob::kPuffSizeFactor, 3.0f},      {ob::kPuffStartFade, 9.0f},
        {ob::kEmitterChance, 16.0f},     {ob::kEmitterSizeRange, 5.0f},    {ob::kEmitterSizeBase, 1.0f},
        {ob::kEmitterSizeFactor, 2.0f},
    };
    for (auto [a, v] : constants) K(a, v);
    words(ob::kPuffModelWord, {kPuffModel});
    view = &fake(game::scene::kVisibleViewMask).returns(9);
    // The command list is copied while the call is running, so the check does not depend on that
    // memory after the draw. Each command is two words, hence twice the count in stack word 6.
    queue = &fake(game::scene::kQueueInstancedModelForViews).does([this](uint8_t*, quorl_context*) {
      const Seen s = calls().back();
      commands = words_at(s.stack[5], 2 * s.stack[6]);
    });
    fresh_pool();
  }
  // Spawns an emitter through the real function and returns it linked, unpaused and with the draw
  // log empty, or returns 0 when the spawn fails. The zone argument carries an extra 0x100, of
  // which the zone byte keeps nothing.
  uint32_t emitter(float rate) {
    const uint32_t e = run(kSpawnEmitter, {place_vec({1.0f, 2.0f, 3.0f}), 0x100 | kZone, bits(rate)});
    if (e == 0) return 0;
    // One halfword read covers both flags, as the stop byte directly follows the pause byte.
    EXPECT_EQ(mem.read_u16(e + pe::kPaused), 0u);
    mem.write_u8(e + pe::kPaused, 1);
    updates();  // linked without a draw
    mem.write_u8(e + pe::kPaused, 0);
    draws.clear();
    return e;
  }
  // A puff with the given words, linked.
  uint32_t puff(float fade, uint16_t angle, uint8_t direction) {
    // The record is filled by hand, so no spawn draws are used up and the script starts with the
    // update's own draws.
    const uint32_t p = place_process(ob::kPuffKind);
    put(p + pf::kPosition, {10.0f, 20.0f, 30.0f});
    bytes(p + pf::kZone, {kZone});
    halves(p + pf::kAngle, {angle});
    K(p + pf::kSize, 4.0f);
    K(p + pf::kFade, fade);
    bytes(p + pf::kGrey, {7, direction});
    return p;
  }

  Recorder* view = nullptr;
  Recorder* queue = nullptr;
  std::vector<uint32_t> commands;
};

// The stop flag outranks the pause flag: a paused emitter still ends once it is stopped, and
// neither state uses up a draw.
TEST_F(Puffs, EmitterDrawsItsChanceUnlessPausedAndEndsWhenStopped) {
  const uint32_t e = emitter(0.25f);
  ASSERT_NE(e, 0u);
  EXPECT_EQ(vec(e + pe::kPosition), (Vec{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(mem.read_u8(e + pe::kZone), kZone);
  EXPECT_EQ(mem.read_f32(e + pe::kRate), 0.25f);
  fresh_pool();

  struct Case {
    const char* what;
    uint8_t paused, stopped;
    const char* draws;
    bool ends;
  };
  const Case cases[] = {
      {"a rate of 0 draws and releases nothing", 0, 0, "f", false},
      {"paused: no draw", 1, 0, "", false},
      {"stopped", 0, 1, "", true},
      {"stopped while paused", 1, 1, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t r = emitter(0.0f);
    bytes(r + pe::kPaused, {c.paused, c.stopped});
    updates();
    EXPECT_EQ(draw_kinds(), c.draws);
    EXPECT_EQ(float_ranges(), std::string(c.draws).empty() ? std::vector<float>{} : std::vector<float>{16.0f});
    EXPECT_EQ(alive(r, ob::kPuffEmitterKind), !c.ends);
    EXPECT_TRUE(records_of(ob::kPuffKind).empty());
    fresh_pool();
  }

  // With every record taken, the spawn answers 0 rather than an address.
  fill_pool();
  EXPECT_EQ(run(kSpawnEmitter, {place_vec({}), 0, bits(1.0f)}), 0u);
}

TEST_F(Puffs, ReleasedPuffTakesItsAngleSizeGreyAndDirectionFromFourDraws) {
  struct Case {
    uint32_t angle_draw;
    uint16_t angle;
  };
  // The angle is the remainder by 65535: its multiples give 0, 0xFFFFFFFF among them.
  for (const Case& c : {Case{196605, 0}, Case{65540, 5}, Case{0xFFFFFFFF, 0}, Case{65534, 65534}}) {
    SCOPED_TRACE(c.angle_draw);
    const uint32_t e = emitter(0.5f);
    // The floats are the chance and then the size. A chance draw of 0.25 wins against the rate of
    // 0.5.
    script = {0.25f, 1.5f};
    // The integers are the angle, the grey and the direction, in the order they are drawn.
    ints = {c.angle_draw, 0x12345677, 0x0000000B};
    updates();
    EXPECT_EQ(draw_kinds(), "fifii");
    EXPECT_EQ(float_ranges(), (std::vector<float>{16.0f, 5.0f}));
    const std::vector<uint32_t> puffs = records_of(ob::kPuffKind);
    ASSERT_FALSE(puffs.empty());
    const uint32_t p = puffs.back();
    // The remainder is unsigned and not a 16-bit mask: 65540 gives 5 where a mask would give 4,
    // and 0xFFFFFFFF is 65537 times 65535, so it gives 0.
    EXPECT_EQ(mem.read_u16(p + pf::kAngle), c.angle);
    EXPECT_EQ(vec(p + pf::kPosition), (Vec{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(mem.read_u8(p + pf::kZone), kZone);
    EXPECT_EQ(mem.read_f32(p + pf::kFade), 16.0f) << "the chance range";
    EXPECT_EQ(mem.read_f32(p + pf::kSize), 5.0f);  // (1 + 1.5) * 2
    // Grey is the upper byte and direction the lower. The low five bits of 0x77 are 0x17, and the
    // low bit of 0x0B is 1.
    EXPECT_EQ(mem.read_u16(p + pf::kGrey), 0x1701u);
    EXPECT_TRUE(alive(e, ob::kPuffEmitterKind));
    fresh_pool();
  }

  // The chance is won but the pool has no record: no further draws.
  const uint32_t e = emitter(0.5f);
  // The pool is filled only after the emitter has its own record, so that just the puff's
  // allocation fails.
  fill_pool();
  script = {0.25f};
  updates();
  EXPECT_EQ(draw_kinds(), "f");
  EXPECT_TRUE(alive(e, ob::kPuffEmitterKind));

  // A lone puff with its own constants.
  fresh_pool();
  script = {3.0f};
  ints = {7, 0x20, 0};
  run(kSpawnPuff, {place_vec({4.0f, 5.0f, 6.0f}), 0x100 | 2});
  // Spawned directly, the puff has no chance draw before its four, and its fade and size come from
  // the puff's constants instead of the emitter's.
  EXPECT_EQ(draw_kinds(), "ifii");
  EXPECT_EQ(float_ranges(), (std::vector<float>{4.0f}));
  const uint32_t p = records_of(ob::kPuffKind).at(0);
  EXPECT_EQ(mem.read_f32(p + pf::kFade), 9.0f);
  EXPECT_EQ(mem.read_f32(p + pf::kSize), 15.0f);  // (2 + 3) * 3
  EXPECT_EQ(mem.read_u16(p + pf::kGrey), 0x0000u);
  EXPECT_EQ(mem.read_u16(p + pf::kAngle), 7u);
  EXPECT_EQ(mem.read_u8(p + pf::kZone), 2u);
}

TEST_F(Puffs, UpdateStepsFadeSizeTurnAndDriftInThatOrder) {
  const uint32_t p = puff(10.0f, 1000, 1);
  K(game::kFrameTimeScale, 2.0f);
  // In order, the draws feed fade, size, turn, x, z and y. The first three each have the step base
  // of 1 added, so 0.25 counts as 1.25.
  script = {0.25f, 0.5f, 0.75f, 1.25f, 1.5f, 0.125f};
  run(kRunProcessUpdates, {0});
  EXPECT_EQ(float_ranges(), (std::vector<float>{1.0f, 1.0f, 1.0f, 2.0f, 3.0f, 1.0f}));
  EXPECT_EQ(mem.read_f32(p + pf::kFade), 5.0f);       // 10 - 1.25 * 2 * 2
  EXPECT_EQ(mem.read_f32(p + pf::kSize), 13.0f);      // 1.5 * 3 * 2 + 4
  EXPECT_EQ(mem.read_u16(p + pf::kAngle), 1350u);     // 1000 + 1.75 * 100 * 2
  // x is 10 + (1.25 + 0.5) * 2 and z is 30 + (1.5 + 1) * 2. The last draw goes to y: 20 + (0.125 +
  // 0.5) * 2.
  EXPECT_EQ(vec(p + pf::kPosition), (Vec{13.5f, 21.25f, 35.0f}));

  struct Case {
    uint16_t angle;
    uint8_t direction;
    float split;
    uint16_t turned;
  };
  const Case cases[] = {
      {100, 0, kSplit, 0xFFD8},      // 100 - 1.75 * 40 * 2 = -40 wraps to the top
      {65500, 1, 32768.0f, 0x813A},  // 65850 from the split: 33082 with bit 31
      {65500, 1, kSplit, 0x013A},    // 65850 cut to 16 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.turned);
    const uint32_t q = puff(10.0f, c.angle, c.direction);
    K(ob::kPuffTurnUpSplit, c.split);
    // A fade draw of 0 still takes off (0 + 1) * 2 * 2 = 4, which leaves 6, so the puff lives on
    // to its turn.
    script = {0.0f, 0.0f, 0.75f};
    run(kPuffUpdate, {q, scratch(4)});
    EXPECT_EQ(mem.read_u16(q + pf::kAngle), c.turned);
    script.clear();
  }

  // An update whose fade step reaches 0 ends the puff after one draw.
  const uint32_t ending = puff(5.0f, 0, 0);
  draws.clear();
  script = {0.25f};
  // The fade step is (0.25 + 1) * 2 * 2 = 5, which takes 4.9 below zero.
  K(ending + pf::kFade, 4.9f);
  const uint32_t verdict = scratch(4);
  run(kPuffUpdate, {ending, verdict});
  EXPECT_EQ(draw_kinds(), "f");
  EXPECT_EQ(mem.read_u32(verdict), 1u);
}

TEST_F(Puffs, DrawQueuesTheGreyInstanceWithItsFadeAsAlpha) {
  const uint32_t p = puff(2.55f, 0x1234, 0);
  run(kRunProcessUpdates, {0});  // linked
  // The linking update has already moved, faded, grown and turned the puff, so the fields the draw
  // reads are set again.
  put(p + pf::kPosition, {10.0f, 20.0f, 30.0f});
  K(p + pf::kFade, 2.55f);
  K(p + pf::kSize, 4.0f);
  halves(p + pf::kAngle, {0x1234});
  bytes(p + pf::kGrey, {31});
  run(kDrawProcesses);
  ASSERT_EQ(queue->count(), 1u);
  const Seen q = queue->last();
  EXPECT_EQ((std::vector<uint32_t>(q.a, q.a + 4)),
            (std::vector<uint32_t>{kPuffModel, p + pf::kPosition, bits(4.0f), bits(4.0f)}));
  // The angle stands alone between zero words, 9 is the mask the view recorder returned, and 2 is
  // the number of colour commands.
  EXPECT_EQ((std::vector<uint32_t>{q.stack[0], q.stack[1], q.stack[2], q.stack[3], q.stack[4], q.stack[6],
                                   q.stack[7]}),
            (std::vector<uint32_t>{0, 0x1234, 0, 0, 9, 2, 0}));
  // trunc(2.55 * 10) = 25; grey 31 in red, green and blue.
  EXPECT_EQ(commands, (std::vector<uint32_t>{0xFA000000, 0x1F1F1F19, 0xFB000000, 0x1F1F1F00}));
  // The visibility question is asked with x, y, the size and the zone among its register
  // arguments.
  const Seen v = view->last();
  EXPECT_EQ((std::array<uint32_t, 4>{bits(v.f12), bits(v.f14), v.a[2], v.a[3]}),
            (std::array<uint32_t, 4>{bits(10.0f), bits(20.0f), bits(4.0f), kZone}));

  // An empty view mask queues nothing, so the count stays at the one call from before.
  view->returns(0);
  run(kDrawProcesses);
  EXPECT_EQ(queue->count(), 1u);
}

}  // namespace puffs_test
}  // namespace
