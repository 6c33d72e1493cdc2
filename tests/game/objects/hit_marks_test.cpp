// Hit marks (kind 57) on the real process passes, generator and math library with recorders for
// the unit-frame rotation, the view mask and the model queue, and the frame step from a fake
// frame-accumulator hook: the spawn's offset, tilt, colour and scale, the end by time or by the
// owner's process, the draw's place, matrices, colours and alpha; and the game-mode set-up's
// registration of the marks' model with the level texture.
#include "game/objects/hit_marks.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/boot/boot.h"
#include "game/collision/contract.h"
#include "game/frontend/contract.h"
#include "game/hooks.h"
#include "game/objects/contract.h"
#include "game/objects/halos.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "runtime/sections.h"
#include "tests/game/boot/fixture.h"
#include "tests/game/objects/kind_world.h"

namespace {
namespace hit_marks_test {

using namespace kindtest;
namespace ob = game::objects;
namespace hm = game::objects::hit_mark;
namespace ur = game::units::unit_record;

constexpr uint32_t kSpawnMark = 0x800F0ED0, kMarkUpdate = 0x800F11D0;
constexpr uint32_t kMarkModel = 0x80710000;
constexpr uint32_t kMask = 6;
constexpr uint32_t kUnitZone = 2;
constexpr float kSplit = 2147483648.0f;

class HitMarks : public KindWorld {
 protected:
  void SetUp() override {
    KindWorld::SetUp();
    identity_template(ob::kMarkMatrixTemplate1);
    identity_template(ob::kMarkMatrixTemplate2);
    words(ob::kMarkModelWord, {kMarkModel});
    const std::pair<uint32_t, float> constants[] = {
        // Tilt: upper 20, lower 5, range 15, factor 8000.
        {ob::kMarkTiltUpper, 20.0f}, {ob::kMarkTiltLower, 5.0f}, {ob::kMarkTiltRange, 15.0f},
        {ob::kMarkTiltFactor, 8000.0f}, {ob::kMarkTiltSplit, kSplit}, {ob::kMarkStartTime, 3.0f},
        // Colour c = value / 50: red 10 c + 5, green 20 c, blue 300 c.
        {ob::kMarkColourDivisor, 50.0f}, {ob::kMarkRedFactor, 10.0f}, {ob::kMarkRedOffset, 5.0f},
        {ob::kMarkRedSplit, kSplit}, {ob::kMarkGreenFactor, 20.0f}, {ob::kMarkGreenSplit, kSplit},
        {ob::kMarkBlueFactor, 300.0f}, {ob::kMarkBlueSplit, kSplit},
        // Scale: 30 from 50 on, 0.5 below 6, else (amount - 5) / 4 * 2 + 1.
        {ob::kMarkLargeScale, 30.0f}, {ob::kMarkSmallScale, 0.5f}, {ob::kMarkScaleDivisor, 4.0f},
        {ob::kMarkScaleFactor, 2.0f}, {ob::kMarkScaleOffset, 1.0f},
        // Alpha 90 from time 10 on, else t / 10 * 90.
        {ob::kMarkAlphaTime, 10.0f}, {ob::kMarkAlphaFactor, 90.0f}, {ob::kMarkAlphaSplit, kSplit},
        // The fade from time 20 on: red u = (t - 10) / 20 towards 200, green (t - 20) / 20 towards
        // 240, blue (t - 30) / 10 towards 0; glow (t - 10) / 40 * 100.
        {ob::kMarkFadeStart, 20.0f}, {ob::kMarkRedFadeOffset, 10.0f}, {ob::kMarkRedEnd, 200.0f},
        {ob::kMarkRedFadeSplit, kSplit}, {ob::kMarkGreenFade, 20.0f}, {ob::kMarkGreenFade + 4, 20.0f},
        {ob::kMarkGreenFade + 8, 240.0f}, {ob::kMarkGreenFade + 12, kSplit}, {ob::kMarkBlueFade, 30.0f},
        {ob::kMarkBlueFade + 4, 10.0f}, {ob::kMarkBlueFade + 8, 0.0f}, {ob::kMarkBlueFade + 12, kSplit},
        {ob::kMarkGlow, 10.0f}, {ob::kMarkGlow + 4, 40.0f}, {ob::kMarkGlow + 8, 100.0f},
        {ob::kMarkGlow + 12, kSplit},
    };
    for (auto [a, v] : constants) K(a, v);
    // The rotation into and out of the unit's frame answers as scripted.
    rotate = &fake(game::collision::kRotateVec2ByAngle).does([this](uint8_t*, quorl_context* ctx) {
      const uint32_t from = quorl::arg_u32(ctx, quorl::r_a0), out = quorl::arg_u32(ctx, quorl::r_a2);
      rotated_from.push_back({mem.read_f32(from), mem.read_f32(from + 4), quorl::arg_u32(ctx, quorl::r_a1)});
      K(out, rotated.x);
      K(out + 4, rotated.y);
    });
    view = &fake(game::scene::kVisibleViewMask).returns(kMask);
    record_queue(game::scene::kQueueModelPartsForViews, 2, 3);
    fake_hook(game::frame_accumulator_hook, "frame_accumulator_hook").does([this](uint8_t*, quorl_context* ctx) {
      quorl::set_fpr_f32(ctx, 2, step);
    });
    fresh_pool();
    handler(4, gametest::HandlerSlot::kUpdate);
    handler(4, gametest::HandlerSlot::kDraw);
    unit = place_unit({.owner = 127, .x = 100.0f, .y = 200.0f, .height = 10.0f, .heading = 0x4000,
                       .zone = static_cast<uint8_t>(kUnitZone)});
    owner = mem.read_u32(unit + ur::kProcess);
    words(unit + ur::kShieldPoints, {100});
  }

  // A mark hit at (110, 200) and dz above the unit: the unit frame's offset comes out as (0, 10).
  uint32_t mark(float dz = 12.5f, int32_t amount = 20, uint32_t heading_out = 0) {
    rotated = {0.0f, 10.0f};
    const uint32_t before = static_cast<uint32_t>(records_of(ob::kHitMarkKind).size());
    last_v0 = run(kSpawnMark, {owner, place_vec({110.0f, 200.0f, 10.0f + dz}), static_cast<uint32_t>(amount),
                               heading_out});
    const std::vector<uint32_t> marks = records_of(ob::kHitMarkKind);
    return marks.size() > before ? marks.back() : 0;
  }

  struct Rotation {
    float x, y;
    uint32_t angle;
  };
  struct Answer {
    float x, y;
  };
  Recorder* rotate = nullptr;
  Recorder* view = nullptr;
  Answer rotated{};
  std::vector<Rotation> rotated_from;
  float step = 1.0f;
  uint32_t unit = 0, owner = 0, last_v0 = 0;
};

TEST_F(HitMarks, SpawnKeepsTheHitInTheUnitsFrameWithItsTiltColourAndScale) {
  const uint32_t heading = scratch(4);
  words(heading, {kPattern});
  const uint32_t r = mark(12.5f, 20, heading);
  ASSERT_NE(r, 0u);
  EXPECT_EQ(last_v0, 0u);
  ASSERT_EQ(rotated_from.size(), 1u);
  EXPECT_EQ((std::array<uint32_t, 3>{bits(rotated_from[0].x), bits(rotated_from[0].y), rotated_from[0].angle}),
            (std::array<uint32_t, 3>{bits(10.0f), bits(0.0f), 0x4000}));
  EXPECT_EQ(rotate->last().a[2], r + hm::kOffset);
  EXPECT_EQ(words_at(r + hm::kOwner, 2), (std::vector<uint32_t>{owner, mem.read_u32(owner)}));
  EXPECT_EQ(mem.read_f32(r + hm::kHeight), 12.5f);
  // The offset (0, 10) heads 0; the world offset (10, 0) a quarter turn.
  EXPECT_EQ(mem.read_u16(r + hm::kHeading), 0u);
  EXPECT_EQ(mem.read_u32(heading), 0x4000A5A5u);
  EXPECT_EQ(mem.read_u16(r + hm::kTilt), 4000u);
  EXPECT_EQ(mem.read_f32(r + hm::kTime), 3.0f);
  // c = 2: red 25, green 40, blue 600 whose low byte is 0x58.
  EXPECT_EQ(mem.read_u32(r + hm::kColour), 0x192858A5u);

  struct Case {
    float dz;
    int32_t amount;
    uint16_t tilt;
    float scale;
  };
  const Case cases[] = {
      {20.0f, 5, 0x2AAB, 0.5f},  // at the upper limit; below the ramp
      {4.5f, 6, 0, 1.5f},        // below the lower limit; (6 - 5) / 4 * 2 + 1
      {5.0f, 49, 0, 23.0f},      // the ramp's start
      {12.5f, 50, 4000, 30.0f},  // half the ramp; the large scale
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    const uint32_t m = mark(c.dz, c.amount);
    ASSERT_NE(m, 0u);
    EXPECT_EQ(mem.read_u16(m + hm::kTilt), c.tilt);
    EXPECT_EQ(mem.read_f32(m + hm::kScale), c.scale);
  }

  // A negative value: c = -2 gives -15, -40 and -600 as unsigned words.
  words(unit + ur::kShieldPoints, {static_cast<uint32_t>(-100)});
  EXPECT_EQ(mem.read_u32(mark() + hm::kColour) >> 8, 0xF1D8A8u);

  // No unit in the owner: 0 and no record; a full pool: 0xFFFFFFFF.
  const uint32_t empty = place_process(4);
  words(empty + game::process_record::kOwned, {0});
  const size_t marks = records_of(ob::kHitMarkKind).size();
  EXPECT_EQ(run(kSpawnMark, {empty, place_vec({}), 10, 0}), 0u);
  fill_pool();
  EXPECT_EQ(run(kSpawnMark, {owner, place_vec({}), 10, 0}), 0xFFFFFFFFu);
  EXPECT_EQ(records_of(ob::kHitMarkKind).size(), marks);
}

TEST_F(HitMarks, MarkEndsWhenItsTimeIsUsedUpOrItsOwnerGoesAway) {
  const uint32_t r = mark();
  step = 1.0f;
  updates();
  EXPECT_EQ(mem.read_f32(r + hm::kTime), 2.0f);
  step = 2.0f;  // equal to what is left: the comparison is strict
  updates();
  EXPECT_FALSE(alive(r, ob::kHitMarkKind));

  const uint32_t reused = mark(), emptied = mark();
  step = 0.5f;
  updates();
  ASSERT_TRUE(alive(reused, ob::kHitMarkKind));
  ASSERT_TRUE(alive(emptied, ob::kHitMarkKind));
  // A mark on another owner whose unit word is 0.
  words(emptied + hm::kOwner, {place_process(4)});
  words(emptied + hm::kSerial, {mem.read_u32(mem.read_u32(emptied + hm::kOwner))});
  words(mem.read_u32(emptied + hm::kOwner) + game::process_record::kOwned, {0});
  words(owner, {mem.read_u32(owner) + 1});
  updates();
  EXPECT_FALSE(alive(reused, ob::kHitMarkKind));
  EXPECT_FALSE(alive(emptied, ob::kHitMarkKind));
}

TEST_F(HitMarks, DrawPlacesTheMarkOnTheUnitInItsColourAndAlpha) {
  const uint32_t r = mark(12.5f, 20);
  updates();
  // Heading 0x4000 + 0xC000 and a tilt of 0xFFFF turn by nothing: the matrix shows the place.
  halves(r + hm::kHeading, {0xC000, 0xFFFF});
  K(r + hm::kScale, 2.0f);
  struct Case {
    float time;
    uint32_t prim, env;
  };
  const Case cases[] = {
      {30.0f, 0x323232FF, 0xC88C585A},  // faded to 200, 140, 88; glow 50; alpha 90
      {20.0f, 0x191919FF, 0x7028B05A},  // the fade's start: 112, 40, 176; glow 25
      {10.0f, 0x000000FF, 0x1928585A},  // below the fade: the base colour; alpha 90 at the limit
      {5.0f, 0x000000FF, 0x1928582D},   // alpha 45
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    K(r + hm::kTime, c.time);
    rotated = {7.0f, 8.0f};
    rotated_from.clear();
    queued.clear();
    draw_pass();
    ASSERT_EQ(queued.size(), 1u);
    const Queued& q = queued[0];
    EXPECT_EQ(q.commands, (std::vector<uint32_t>{0xFC6164A0, 0xF3FCF2FD, 0xE200001C, 0xC8104A50, 0xFA000000, c.prim,
                                                 0xFB000000, c.env}));
    EXPECT_EQ((std::vector<uint32_t>{q.call.a[0], q.call.a[1], q.call.a[3], q.call.stack[0], q.call.stack[1],
                                     q.call.stack[3]}),
              (std::vector<uint32_t>{kMarkModel, 0, 1, 0, kMask, 4}));
    EXPECT_EQ((std::array<float, 6>{q.matrix[0], q.matrix[5], q.matrix[10], q.matrix[12], q.matrix[13], q.matrix[14]}),
              (std::array<float, 6>{2.0f, 2.0f, 2.0f, 107.0f, 22.5f, 208.0f}));
    // Out of the unit's frame by the opposite heading.
    ASSERT_EQ(rotated_from.size(), 1u);
    EXPECT_EQ((std::array<uint32_t, 3>{bits(rotated_from[0].x), bits(rotated_from[0].y), rotated_from[0].angle}),
              (std::array<uint32_t, 3>{bits(0.0f), bits(10.0f), 0xBFFF}));
  }
  const Seen v = view->last();
  EXPECT_EQ((std::array<uint32_t, 4>{bits(v.f12), bits(v.f14), v.a[2], v.a[3]}),
            (std::array<uint32_t, 4>{bits(107.0f), bits(208.0f), bits(30.0f), kUnitZone}));

  // No view sees it, or the owner's process was reused: nothing queued.
  view->returns(0);
  queued.clear();
  draw_pass();
  EXPECT_TRUE(queued.empty());
  view->returns(kMask);
  words(owner, {mem.read_u32(owner) + 1});
  const size_t views = view->count();
  draw_pass();
  EXPECT_TRUE(queued.empty());
  EXPECT_EQ(view->count(), views);
}

// ---- the game-mode set-up ---------------------------------------------------------------------

class ModeSetUp : public boottest::BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    start_processes();
    fake_all();
    add_loaded_function(ob::kSpawnModeObject29.vram, ob::spawnModeObject29);
    namespace su = game::setup;
    mem.write_u32(su::kMatchKind, 2);
    mem.write_u8(su::kPlayerCount, 1);
    mem.write_u32(su::kSelection, 14);
    words(su::kSeatType, {1, 0, 0, 0});
    words(su::kSeatTeam, {1, 0, 0, 0});
  }
};

TEST_F(ModeSetUp, GameModeSetUpRegistersTheMarksModelsFirstPart) {
  run(game::kSetupGameMode);
  EXPECT_EQ(mem.read_u32(ob::kKind29Singleton), 0u) << "no model 257";
  EXPECT_EQ(mem.read_u16(game::kProcessPendingHead), 0xFFFFu);

  // Model 257: its ModelPartList, whose first word is its first ModelPart, and the part count.
  const uint32_t model = scratch(8), list = scratch(8), part = scratch(12);
  words(model, {list, 0});
  words(list, {part, 0x01000000});
  words(part, {0x11, 0x22, 0x33});
  words(ob::kMarkModelWord, {model});
  run(game::kSetupGameMode);
  const uint32_t r = mem.read_u32(ob::kKind29Singleton);
  ASSERT_NE(r, 0u);
  EXPECT_EQ(mem.read_u32(r + game::process_record::kKind), static_cast<uint32_t>(ob::kLevelTextureKind));
  EXPECT_EQ(mem.read_u32(r + ob::level_texture::kParts), part);
  EXPECT_EQ(mem.read_u32(part + 4), ob::kTextureAnimLists);
  EXPECT_EQ(mem.read_u32(list + 4), 0x01000000u) << "the ModelPartList keeps its count";
}

}  // namespace hit_marks_test
}  // namespace
