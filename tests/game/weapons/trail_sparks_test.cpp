// Trail sparks spawned through the real process pool and run frame by frame through the real
// update and draw passes: the fields of a spawn and the order of its random draws, the pool when
// records run short, the motion and the ring of points, the end at age 21, the fading ribbon's
// arguments, and the ribbon reaching the model queue through the real builder.
#include "game/weapons/trail_sparks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "game/console_call.h"
#include "game/gameplay/clock.h"
#include "game/gameplay/processes.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/system/math.h"
#include "runtime/float_convert.h"
#include "tests/game/objects/ribbon_world.h"

namespace {
namespace trail_sparks_test {

using namespace gametest;
using namespace ribbontest;
namespace wp = game::weapons;
namespace ts = game::weapons::trail_spark;

constexpr uint32_t kRandFloat = 0x8009D8A0, kRandInt = 0x8009D914;
constexpr uint32_t kInitProcessHandlers = 0x800A22CC, kAllocProcessRecord = 0x800A19DC, kRunProcessUpdates = 0x800A1D24,
                   kDrawProcesses = 0x800A1FDC;
constexpr uint32_t kSpawnTrailSpark = 0x800A3248, kSpawnTrailSparkSpray = 0x800A3758;
constexpr uint32_t kNow = 100;

uint32_t bits(float f) { return game::float_bits(f); }

class TrailSparks : public GameTest {
 protected:
  void SetUp() override {
    fake_unbuilt();
    math_constants(*this);
    start_processes();
    mem.write_u8(game::kProcessRunFlags + wp::kTrailSparkKind, 1);
    mem.write_u32(game::kFrameCounter, kNow);
    // Together with the factor 2 that spawn_one passes, this scale multiplies each step of a spark
    // by 3.
    K(game::kFrameTimeScale, 1.5f);
    // The ranges of neighbouring draws differ, so the list from ranges_drawn() shows their order:
    // 1, 2, 3 for the jitter of x, height and y.
    const std::pair<uint32_t, float> constants[] = {
        {wp::kSparkStartRange, 4.0f},   {wp::kSparkJitterX, 1.0f},         {wp::kSparkJitterOffset, 0.25f},
        {wp::kSparkJitterHeight, 2.0f}, {wp::kSparkJitterY, 3.0f},         {wp::kSparkGravity, 0.5f},
        {wp::kSpraySpeedFactor, 5.0f},  {wp::kSprayDirectionOffset, 1.0f}, {wp::kSprayRangeX, 1.0f},
        {wp::kSprayRangeHeight, 2.0f},  {wp::kSprayRangeY, 3.0f},          {wp::kSprayStartRange, 0.5f},
    };
    for (auto [a, v] : constants) K(a, v);
    // The game's generator runs on; scripted values, while there are any, replace its results.
    fake(kRandFloat, "randFloat").does([this](uint8_t* rdram, quorl_context* ctx) {
      // The real generator runs first so that its state advances as in play, even when a scripted
      // value then replaces the result. A scripted value need not lie within the range asked for.
      game::randFloat(rdram, ctx);
      if (script.empty()) return;
      quorl::set_fpr_f32(ctx, 0, script.front());
      script.pop_front();
    });
    // Integer results are left as they come and kept, since the tests work out the chosen colour
    // from them.
    fake(kRandInt, "randInt").does([this](uint8_t* rdram, quorl_context* ctx) {
      game::randInt(rdram, ctx);
      ints.push_back(quorl::arg_u32(ctx, quorl::r_v0));
    });
    position = scratch(12);
    // Vectors lie in memory as x, y, height, while the stored points and the matrices use x,
    // height, y. That is why later checks read offsets 0, 8, 4. The fractions are there to show
    // truncation.
    words(position, {bits(-3.7f), bits(12.9f), bits(5.5f)});
  }

  // One spark from spawnTrailSpark with velocity (1, 2, -3), colour (7, 8, 9), zone 3, factor 2.
  uint32_t spawn_one() {
    const uint32_t velocity = scratch(12), colour = scratch(4);
    words(velocity, {bits(1.0f), bits(2.0f), bits(-3.0f)});
    bytes(colour, {7, 8, 9});
    const uint32_t before = mem.read_u16(game::kProcessPendingHead);
    // The zone argument 0x103 must be stored as 3. The factor is the fifth argument and goes on
    // the stack.
    run(kSpawnTrailSpark, {position, 0x103, velocity, colour}, {bits(2.0f)});
    const uint16_t head = mem.read_u16(game::kProcessPendingHead);
    EXPECT_NE(head, before) << "no spark spawned";
    return game::kProcessPool + 68 * head;
  }
  // The second and third words bound the number of sparks, and four colours of three bytes each
  // follow the three words. Equal bounds fix the count.
  uint32_t definition(int32_t least, int32_t greatest) {
    const uint32_t d = scratch(24);
    words(d, {12, static_cast<uint32_t>(least), static_cast<uint32_t>(greatest)});
    bytes(d + 12, {10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42});
    return d;
  }
  void spray(uint32_t def, float scale = 2.0f) {
    run(kSpawnTrailSparkSpray, {position, 0x4000, 0x104, def}, {0x55, bits(scale)});
  }
  void updates() { run(kRunProcessUpdates, {0}); }
  void draws() { run(kDrawProcesses); }

  // The size limit stops the walk if the links ever form a loop, so a damaged list gives a failed
  // check instead of a hang.
  std::vector<int> free_list() const {
    std::vector<int> out;
    for (int16_t i = s16(mem, game::kProcessFreeHead); i != -1 && out.size() <= 1024;
         i = s16(mem, game::kProcessPool + 68 * static_cast<uint32_t>(i) + 8)) {
      out.push_back(i);
    }
    return out;
  }
  // Inserting at the front turns the list round, so the result is in spawn order and index s
  // matches the s-th group of random draws.
  std::vector<uint32_t> pending_sparks() const {
    std::vector<uint32_t> out;
    for (int16_t i = s16(mem, game::kProcessPendingHead); i != -1;) {
      const uint32_t r = game::kProcessPool + 68 * static_cast<uint32_t>(i);
      out.insert(out.begin(), r);  // newest first on the list
      i = s16(mem, r + 8);
    }
    return out;
  }
  // This covers the calls recorded since the last calls().clear(), so a test clears them right
  // before the step it examines.
  std::vector<float> ranges_drawn() const {
    std::vector<float> out;
    for (const Seen& s : calls()) {
      if (s.name == "randFloat") out.push_back(s.f12);
    }
    return out;
  }
  // The spark holds a pointer to its ring, and a point takes six bytes: three signed halfwords.
  std::vector<int16_t> point(uint32_t spark, uint32_t i) const {
    const uint32_t p = mem.read_u32(spark + ts::kPoints) + 6 * i;
    return {s16(mem, p), s16(mem, p + 2), s16(mem, p + 4)};
  }

  std::deque<float> script;
  std::vector<uint32_t> ints;
  uint32_t position = 0;
};

TEST_F(TrailSparks, SprayDrawsItsCountFirstThenFourDrawsAndAStartPerSpark) {
  const size_t free_before = free_list().size();
  // Count (range 0), then per spark x, height, y around the offset 1 (direction (3, 0, 4)), the
  // colour, the start offset.
  script = {0.0f, 2.0f, 3.0f, -1.0f, 0.5f, 2.0f, 3.0f, -1.0f, 7.9f, 2.0f, 3.0f, -1.0f, 0.2f};
  // Setting up has recorded calls too; clearing them makes the order checks below start with the
  // spray.
  calls().clear();
  spray(definition(3, 3));

  // The first range is greatest minus least, 3 - 3 = 0. The draw is made even though it cannot
  // change the count.
  EXPECT_EQ(ranges_drawn(), (std::vector<float>{0, 1, 2, 3, 0.5f, 1, 2, 3, 0.5f, 1, 2, 3, 0.5f}));
  std::vector<std::string> order = {"randFloat"};
  for (int s = 0; s < 3; ++s)
    order.insert(order.end(), {"randFloat", "randFloat", "randFloat", "randInt", "randFloat"});
  EXPECT_EQ(names(), order);
  // A spark takes two records, one for itself and one for its ring of points.
  EXPECT_EQ(free_list().size(), free_before - 6);

  const std::vector<uint32_t> sparks = pending_sparks();
  ASSERT_EQ(sparks.size(), 3u);
  // The start is 100 - 15 plus the truncated offset: 0.5 and 0.2 give 85, and 7.9 gives 92.
  const int32_t starts[] = {85, 92, 85};
  for (uint32_t s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    const uint32_t r = sparks[s];
    EXPECT_EQ(mem.read_u32(r + 4), 43u);
    // The low two bits select the colour: 1 gives the bytes 20, 21, 22, which is 0x0A0B0C +
    // 0x0A0A0A. The shift drops the lowest byte of the word, which is not part of the colour.
    const uint32_t c = ints[s] & 3;
    EXPECT_EQ(mem.read_u32(r + ts::kColour) >> 8, 0x0A0B0Cu + 0x0A0A0Au * c);
    EXPECT_EQ(mem.read_u8(r + ts::kZone), 4);
    EXPECT_EQ(s32(mem, r + ts::kStart), starts[s]);
    // The draws plus the offset 1 make x = 3, height = 4 and y = 0, a vector of length 5. Scaled
    // to the speed 5 * 2 = 10 it becomes 6, 8 and 0.
    EXPECT_EQ(mem.read_u32(r + ts::kVelocity), bits((3.0f / 5.0f) * 10.0f));
    EXPECT_EQ(mem.read_u32(r + ts::kVelocity + 4), bits(0.0f));
    EXPECT_EQ(mem.read_u32(r + ts::kVelocity + 8), bits((4.0f / 5.0f) * 10.0f));
    EXPECT_EQ(mem.read_u32(r + ts::kPosition + 4), bits(12.9f));
    EXPECT_EQ(mem.read_u16(r + ts::kCount), 0u);  // count and ring
    EXPECT_EQ(mem.read_u32(r + ts::kFactor), bits(2.0f));
    // The ring is a record of its own, on no list.
    const uint32_t ring = mem.read_u32(r + ts::kPoints);
    // The pointer must fall on a record boundary, because the ring is later given back to the pool
    // as a whole record.
    EXPECT_EQ((ring - game::kProcessPool) % 68, 0u);
    EXPECT_EQ(mem.read_u32(ring), 0u) << "serial";
    for (uint32_t other : sparks) EXPECT_NE(ring, other);
  }
}

TEST_F(TrailSparks, ShortPoolKeepsItsRecordsButNotTheRandomDraws) {
  struct Case {
    const char* what;
    int leave_free;  // records left on the free list before the spray
    int32_t sparks;
  };
  for (const Case& c : {Case{"full pool", 0, 4}, Case{"a ring but no spark record", 1, 1}}) {
    SCOPED_TRACE(c.what);
    run(kInitProcessHandlers);
    while (static_cast<int>(free_list().size()) > c.leave_free) run(kAllocProcessRecord);
    const std::vector<int> free_before = free_list();
    const std::vector<uint32_t> pool_before = [&] {
      std::vector<uint32_t> w;
      // The copy begins at the free list head, before the records, so list heads and links are
      // compared along with the record contents.
      for (uint32_t a = game::kProcessFreeHead; a < game::kProcessPoolEnd + 4; a += 4) w.push_back(mem.read_u32(a));
      return w;
    }();
    const uint32_t state = random_state();
    spray(definition(c.sparks, c.sparks));
    // The count, then three directions and a colour per spark: 1 + 4 * 4 = 17 for the full pool
    // and 5 for the other case. The start offset is missing because it is drawn only once a spark
    // has its records.
    EXPECT_EQ(draws_between(state, random_state()), 1 + 4 * c.sparks);
    // With one record left the ring is taken first and must be given back when the spark's own
    // record cannot be had.
    EXPECT_EQ(free_list(), free_before);
    std::vector<uint32_t> pool_after;
    for (uint32_t a = game::kProcessFreeHead; a < game::kProcessPoolEnd + 4; a += 4)
      pool_after.push_back(mem.read_u32(a));
    EXPECT_TRUE(pool_after == pool_before) << "the pool changed";
  }
}

TEST_F(TrailSparks, SparkMovesWithJitterAndGravityAndKeepsItsLastSevenPoints) {
  script = {0.0f};
  // The start offset 0 makes the spark 15 frames old at once. The counter stands still in this
  // test, so nine updates do not bring it to its end.
  const uint32_t r = spawn_one();
  EXPECT_EQ(mem.read_u32(r + ts::kColour) >> 8, 0x070809u);
  EXPECT_EQ(mem.read_u8(r + ts::kZone), 3);
  EXPECT_EQ(mem.read_u32(r + ts::kVelocity + 8), bits(-3.0f));

  calls().clear();
  script = {0.125f, 0.375f, 0.0625f};  // x, height, y
  updates();
  EXPECT_EQ(ranges_drawn(), (std::vector<float>{1, 2, 3}));
  // For x the step is (0.125 + 0.25 + 1) * 1.5 * 2 = 4.125. The expectation keeps this order of
  // operations because the bits are compared.
  EXPECT_EQ(mem.read_u32(r + ts::kPosition), bits(-3.7f + ((0.125f + 0.25f) + 1.0f) * 1.5f * 2.0f));
  EXPECT_EQ(mem.read_u32(r + ts::kPosition + 8), bits(5.5f + ((0.375f + 0.25f) + -3.0f) * 1.5f * 2.0f));
  EXPECT_EQ(mem.read_u32(r + ts::kPosition + 4), bits(12.9f + ((0.0625f + 0.25f) + 2.0f) * 1.5f * 2.0f));
  // The step above used the old vertical velocity of -3. Gravity takes off its plain 0.5, without
  // the time scale.
  EXPECT_EQ(mem.read_u32(r + ts::kVelocity + 8), bits(-3.5f)) << "gravity after the move";
  EXPECT_EQ(point(r, 0), (std::vector<int16_t>{-3, 5, 12}));  // truncated, in console order
  EXPECT_EQ(mem.read_u8(r + ts::kCount), 1);
  EXPECT_EQ(mem.read_u8(r + ts::kRing), 1);

  // Eight more frames at the same time: the ring wraps over its oldest points.
  std::vector<std::vector<int16_t>> stored;
  for (int k = 0; k < 8; ++k) {
    // The position is noted before the update, since that is the point the update stores. The
    // script has run out by now, so the jitter is the generator's own and cannot be written down
    // beforehand.
    stored.push_back({static_cast<int16_t>(quorl::trunc_w_s(mem.read_f32(r + ts::kPosition))),
                      static_cast<int16_t>(quorl::trunc_w_s(mem.read_f32(r + ts::kPosition + 8))),
                      static_cast<int16_t>(quorl::trunc_w_s(mem.read_f32(r + ts::kPosition + 4)))});
    updates();
  }
  // Nine points went into seven slots: the count stays at 7 and the next slot is 9 mod 7 = 2.
  EXPECT_EQ(mem.read_u8(r + ts::kCount), 7);
  EXPECT_EQ(mem.read_u8(r + ts::kRing), 2);
  // stored[0] went into slot 1, which stored[7] later overwrote, so the comparison starts at 1.
  // stored[6] is found in slot 0.
  for (uint32_t k = 1; k < 8; ++k) EXPECT_EQ(point(r, (k + 1) % 7), stored[k]) << "update " << k + 1;
}

TEST_F(TrailSparks, StartOffsetSetsTheFrameTheSparkEndsAndGivesBothRecordsBack) {
  const std::vector<int> free_before = free_list();
  calls().clear();
  script = {3.7f};
  const uint32_t r = spawn_one();
  // 3.7 truncates to 3, and 100 - 15 + 3 is 88.
  EXPECT_EQ(s32(mem, r + ts::kStart), static_cast<int32_t>(kNow) - 12);
  EXPECT_EQ(ranges_drawn(), std::vector<float>{4.0f});
  const uint32_t ring = mem.read_u32(r + ts::kPoints);

  // At 108 the spark is 20 frames old and still lives; at 109 it reaches 21 and ends.
  mem.write_u32(game::kFrameCounter, kNow + 8);
  updates();
  EXPECT_EQ(mem.read_u32(r + 4), 43u);
  EXPECT_NE(mem.read_u32(r), 0u) << "ended a frame early";
  mem.write_u32(game::kFrameCounter, kNow + 9);
  updates();
  EXPECT_EQ(mem.read_u32(r), 0u);
  EXPECT_EQ(mem.read_u32(ring), 0u);
  std::vector<int> after = free_list(), expected = free_before;
  // Both lists are sorted because records may return in another order than they were taken; what
  // counts is that none is lost.
  std::sort(after.begin(), after.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(after, expected);
  EXPECT_EQ(s16(mem, game::kProcessKindHeads + 2 * 43), -1);
}

TEST_F(TrailSparks, DrawHandsTheRibbonItsPointsOldestFirstAndTheFadingColour) {
  struct Drawn {
    uint32_t shape, rows;
    std::vector<float> translations;  // elements 12..14 of every matrix
    bool identity = true;
    uint32_t start, end;
    uint32_t stack[4];
  };
  std::vector<Drawn> drawn;
  // The matrices and both colours are copied during the call, as the arguments are just pointers
  // to memory that may be used again afterwards.
  fake(game::objects::kBuildWorldDisplayList).does([&](uint8_t*, quorl_context* ctx) {
    Drawn d{quorl::arg_u32(ctx, quorl::r_a0), quorl::arg_u32(ctx, quorl::r_a1), {}, true, 0, 0, {}};
    const uint32_t m = quorl::arg_u32(ctx, quorl::r_a2), sp = static_cast<uint32_t>(ctx->gpr[quorl::r_sp]);
    for (uint32_t k = 0; k < 4; ++k) d.stack[k] = mem.read_u32(sp + 0x10 + 4 * k);
    for (uint32_t i = 0; i < d.rows; ++i) {
      // Elements 0 to 11 and 15 must be those of an identity matrix. Elements 12 to 14 hold the
      // point and are collected separately.
      for (uint32_t e = 0; e < 12; ++e) d.identity &= mem.read_f32(m + 64 * i + 4 * e) == (e % 5 == 0 ? 1.0f : 0.0f);
      d.identity &= mem.read_f32(m + 64 * i + 60) == 1.0f;
      for (uint32_t e = 12; e < 15; ++e) d.translations.push_back(mem.read_f32(m + 64 * i + 4 * e));
    }
    d.start = mem.read_u32(quorl::arg_u32(ctx, quorl::r_a3));
    d.end = mem.read_u32(d.stack[0]);
    drawn.push_back(d);
  });
  script = {0.0f};
  const uint32_t r = spawn_one();
  draws();
  EXPECT_TRUE(drawn.empty()) << "drawn before its first update";

  // The stored points are whole numbers, so the expected values are truncated and turned back into
  // floats, each read before the update that stores it.
  std::vector<float> expected;
  for (int k = 0; k < 3; ++k) {
    for (uint32_t e : {0u, 8u, 4u})
      expected.push_back(static_cast<float>(quorl::trunc_w_s(mem.read_f32(r + ts::kPosition + e))));
    updates();
  }
  // The last row is the current position, taken from the record without truncation. It makes four
  // rows out of three updates.
  for (uint32_t e : {0u, 8u, 4u}) expected.push_back(mem.read_f32(r + ts::kPosition + e));
  draws();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].shape, wp::kSparkRibbonShape);
  EXPECT_EQ(drawn[0].rows, 4u);
  EXPECT_TRUE(drawn[0].identity);
  EXPECT_EQ(drawn[0].translations, expected) << "oldest point first, the current position last";
  // The oldest end has alpha 0 and the newest the spark's current alpha, so the ribbon also fades
  // along its length.
  EXPECT_EQ(drawn[0].start, 0x07080900u);
  EXPECT_EQ(std::vector<uint32_t>(drawn[0].stack + 1, drawn[0].stack + 4), (std::vector<uint32_t>{0, 16, 3}));

  // Ages before 15 draw at full alpha; from 15 the alpha falls by 51 a frame.
  const std::pair<int32_t, uint32_t> fades[] = {{-3, 255}, {14, 255}, {15, 255}, {16, 204},
                                                {17, 153}, {18, 102}, {19, 51},  {20, 0}};
  // At age 17 the alpha is 255 - 2 * 51 = 153. It reaches 0 at age 20, one frame before an update
  // would end the spark.
  for (auto [age, alpha] : fades) {
    drawn.clear();
    // Only the counter changes and no update runs, so the points stay the same and the alpha
    // depends on the age alone. A negative age must not push the alpha above 255.
    mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(s32(mem, r + ts::kStart) + age));
    draws();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].end, 0x07080900u | alpha) << "age " << age;
  }
}

TEST_F(TrailSparks, RibbonReachesTheModelQueueThroughTheRealBuilder) {
  prepare_frame(*this);
  place_shape(*this, {{-2, 0, 0}, {2, 0, 0}}, {{0, 1}}, wp::kSparkRibbonShape);
  fake(game::scene::kQuadViewMask).returns(1);
  script = {0.0f};
  spawn_one();
  // Two updates store two points, and the current position adds the third row of the ribbon.
  updates();
  updates();
  draws();
  // Three rows of two points: 3 * 4 + 1 + 3 + 3 * 2 units, the list first.
  EXPECT_EQ(mem.read_u16(gfx::kPoolUsed), 22u);
  EXPECT_EQ(mem.read_u32(kBank), 0x01002004u);
  EXPECT_EQ(ribbon_queue(*this),
            (std::vector<Queued>{{kBank, game::objects::kRibbonMaterial, 0, gfx::kMatrixAreas, 0}}));
}

}  // namespace trail_sparks_test
}  // namespace
