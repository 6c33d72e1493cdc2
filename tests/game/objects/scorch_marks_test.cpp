// Scorch marks (kind 63) on the real process passes, generator and math library with recorders for
// the view mask and the model queue: the spawn's words and model choice, the end at age 120 and the
// alpha of the draw over the mark's life.
#include "game/objects/scorch_marks.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/gameplay/clock.h"
#include "game/scene/contract.h"
#include "tests/game/weapons/shot_world.h"

namespace {
namespace scorch_marks_test {

using namespace shottest;
namespace ob = game::objects;
namespace sm = game::objects::scorch_mark;

// Each test spawns through mark(), which seeds the generator before it runs the spawn function,
// then sets the frame counter by hand and runs the draw and update passes. A mark's age is the
// frame counter less its spawn time, so writing kFrameCounter places it anywhere in its life. The
// model call of the draw lands in queued, and the faked view function decides whether the mark is
// seen.
constexpr uint32_t kSpawn = 0x800F38C0;
constexpr uint32_t kModels[4] = {0x80710000, 0x80711000, 0x80712000, 0x80713000};
constexpr uint32_t kZone = 4;

class ScorchMarks : public ShotWorld {
 protected:
  void SetUp() override {
    ShotWorld::SetUp();
    for (uint32_t k = 0; k < 4; ++k) words(ob::kScorchModelWords[k], {kModels[k]});
    // Entries 0, 5, 10 and 15 become 1.0, which makes an identity matrix; the 17th word stays 0.
    for (uint32_t e = 0; e < 17; ++e) K(ob::kScorchMatrixTemplate + 4 * e, e % 5 == 0 ? 1.0f : 0.0f);
    mem.write_u32(ob::kScorchMatrixTemplate + 0x40, 0);
    view = &fake(game::scene::kVisibleViewMask).returns(5);
    record_queue(game::scene::kQueueModelPartsForViews, 2, 3);
    fresh_pool();
  }
  // Zone and heading are passed with extra high bits (0x104 and 0xFFFF4000), so the stored 4 and
  // 0x4000 show that they are cut to a byte and a halfword.
  uint32_t mark(uint32_t draw = 0) {
    set_random_state(state_giving(draw));
    run(kSpawn, {0x1234, place_vec({10.0f, 20.0f, 3.0f}), 0x100 | kZone, 0xFFFF4000});
    return pending().empty() ? 0 : pending().back();
  }
  bool alive(uint32_t r) const { return mem.read_u32(r) != 0 && mem.read_u32(r + 4) == 63; }

  Recorder* view = nullptr;
};

TEST_F(ScorchMarks, SpawnKeepsItsWordsAndDrawsOneOfFourModels) {
  // Draws 4 to 7 lie past the four-entry table, so draw 5 must wrap to model 1.
  for (uint32_t draw = 4; draw < 8; ++draw) {
    SCOPED_TRACE(draw);
    const uint32_t r = mark(draw);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(mem.read_u32(r + sm::kModel), kModels[draw & 3]);
    EXPECT_EQ(mem.read_u32(r + sm::kWord), 0x1234u);
    EXPECT_EQ(vec(r + sm::kPosition), (Vec{10.0f, 20.0f, 3.0f}));
    EXPECT_EQ(mem.read_u8(r + sm::kZone), kZone);
    EXPECT_EQ(mem.read_u16(r + sm::kHeading), 0x4000);
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(r + sm::kSpawnTime)), kNow);
  }
  fill_pool();
  draws.clear();
  mark();
  EXPECT_TRUE(draws.empty()) << "no record, no draw";
}

TEST_F(ScorchMarks, TheMarkFadesInHoldsFadesOutAndEndsAtAge120) {
  const uint32_t r = mark();
  updates();
  struct Case {
    int32_t age;
    uint32_t alpha;
  };
  // Alpha climbs over ages 0 to 12, holds until 60 and falls over the last 60 ticks: at 90 half of
  // 255 is left, cut to 127, and at 119 it is 255 / 60, cut to 4.
  for (const Case& c : {Case{0, 0}, Case{6, 128}, Case{11, 234}, Case{12, 255}, Case{59, 255}, Case{60, 255},
                        Case{90, 127}, Case{119, 4}}) {
    SCOPED_TRACE(c.age);
    mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(kNow + c.age));
    queued.clear();
    draw_pass();
    ASSERT_EQ(queued.size(), 1u);
    const Queued& q = queued[0];
    EXPECT_EQ(q.commands, (std::vector<uint32_t>{0xFA000000, 0xFF000000 | c.alpha, 0xFB000000, 0xFFFF0000}));
    EXPECT_EQ((std::vector<uint32_t>{q.call.a[0], q.call.a[1], q.call.a[3], q.call.stack[0], q.call.stack[1]}),
              (std::vector<uint32_t>{kModels[0], 0, 1, 0, 5}));
    EXPECT_EQ(q.cache, 0u);
    // Turned a quarter to its heading and placed at its position (x, height, y).
    EXPECT_EQ((std::array<float, 7>{q.matrix[0], q.matrix[2], q.matrix[8], q.matrix[10], q.matrix[12], q.matrix[13],
                                    q.matrix[14]}),
              (std::array<float, 7>{0.0f, -1.0f, 1.0f, 0.0f, 10.0f, 3.0f, 20.0f}));
    updates();
    EXPECT_TRUE(alive(r));
  }
  const Seen v = view->last();
  EXPECT_EQ((std::array<float, 2>{v.f12, v.f14}), (std::array<float, 2>{10.0f, 20.0f}));
  EXPECT_EQ((std::array<uint32_t, 2>{v.a[2], v.a[3]}), (std::array<uint32_t, 2>{bits(20.0f), kZone}));

  mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(kNow + 120));
  queued.clear();
  // The draw runs before the update, so the record still exists and the empty queue comes from the
  // draw's own age check.
  draw_pass();
  EXPECT_TRUE(queued.empty()) << "age 120 is not drawn";
  updates();
  EXPECT_FALSE(alive(r));

  // No view sees it: nothing queued.
  const uint32_t hidden = mark();
  updates();
  view->returns(0);
  // This mark was spawned at kNow + 120, so its age is 30, well inside its visible life; only the
  // view mask of 0 keeps it out of the queue.
  mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(kNow + 150));
  draw_pass();
  EXPECT_TRUE(queued.empty());
  EXPECT_TRUE(alive(hidden));
}

}  // namespace scorch_marks_test
}  // namespace
