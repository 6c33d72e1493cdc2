// The unit draw with a synthetic unit type and part lists, fixture units and players, recorders at
// the view masks, the lights and the model queues (the matrix routines are the real ones): the
// view mask by variant, the part lists by hit points, the tread and muzzle commands, the barrels'
// recoil and the attached objects' place (with the sine table and constants of the math routines
// in memory), the emblems' colour ids, the fade and the shimmer, the airborne state, the teleport
// squash, the trail ring and the flames, the colour of a colour id, a bad part kind and the screen
// tint of an ownerless unit, and the draw through the real drawProcesses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "game/console_call.h"
#include "game/frontend/contract.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/scene/world_draw.h"
#include "game/units/contract.h"
#include "game/units/players.h"
#include "game/units/unit_draw.h"
#include "game/weapons/armed_objects.h"
#include "game/weapons/contract.h"
#include "tests/game/objects/ribbon_world.h"
#include "tests/support/game_world.h"

namespace {
namespace unit_draw_test {

namespace units = game::units;
namespace scene = game::scene;
namespace ur = units::unit_record;
namespace ut = units::unit_type;
namespace pr = units::player_record;
using gametest::Recorder;
using gametest::Seen;

constexpr uint32_t kFrameCounter = 0x8021945C;
constexpr uint32_t kSetupKind = game::frontend::match_setup::kMatchKind;
constexpr uint32_t kViewOverlayColors = 0x80219460;
constexpr uint32_t kRandInt = 0x8009D914;
constexpr uint32_t kLights = 0x80610000;
constexpr int kType = 2;

// One queued part: its model, the view mask, the command words and the matrix's translation.
struct Queued {
  uint32_t model, mask;
  std::vector<uint32_t> commands;
  std::vector<float> at;
};

// What the real matrix routines read beside the sine table: the diagonals of their identities and
// rotations, and the draw's matrix templates as identities.
void matrix_constants(gametest::GameWorld& w) {
  ribbontest::math_constants(w);
  for (uint32_t a : {0x80072644u, 0x80072654u, 0x80072658u, 0x8007265Cu}) w.K(a, 1.0f);
  for (uint32_t m : {units::draw_data::kMatrixTemplate, units::draw_data::kRecoilTemplate}) {
    for (uint32_t e = 0; e < 16; e += 5) w.K(m + 4 * e, 1.0f);
  }
}

class UnitDraw : public gametest::GameTest {
 protected:
  void SetUp() override {
    fake_unbuilt();
    mem.write_u32(kFrameCounter, 1000);
    type = place_unit_type(kType);
    place_player(0);
    place_player(1);
    mem.write_u8(pr::kTable + pr::kColour, 0x11), mem.write_u8(pr::kTable + pr::kColour + 1, 0x22);
    mem.write_u8(pr::kTable + pr::kColour + 2, 0x33);
    unit = place_unit({.owner = 0, .type = kType, .x = 10, .y = 20, .height = 3});
    mem.write_u32(unit + ur::kSequenceStarts, static_cast<uint32_t>(-1000));
    mem.write_u32(unit + ur::kSequenceStarts + 4, static_cast<uint32_t>(-1000));
    mem.write_u16(unit + 0x8C, 0xF);  // all corners on the ground
    mem.write_u32(unit + 0x4C8, static_cast<uint32_t>(-1000));
    entry_mask = &fake(scene::kEntryViewMask).returns(0b11);
    circle_mask = &fake(scene::kVisibleViewMask).returns(0b01);
    fake(scene::kApplySceneLights).returns(kLights);
    rotated = &recording(scene::kQueueRotatedModelForViews, 2, 3);
    parts = &recording(scene::kQueueModelPartsForViews, 2, 3);
    single = &fake(scene::kQueueModelForViews);
    for (uint32_t s = 0; s < 20; ++s) mem.write_u32(scene::kModelTable + 4 * s, 0x80500000 + 0x10 * s);
  }

  // A queue recorder that keeps the models, masks and command lists (stack words n, n + 1) it sees.
  Recorder& recording(const game::Service& s, int commands_at, int count_at) {
    std::vector<Queued>* out = s.vram == scene::kQueueRotatedModelForViews.vram ? &rotated_seen : &parts_seen;
    return fake(s).does([this, out, commands_at, count_at](uint8_t*, quorl_context* ctx) {
      const uint32_t sp = static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10;
      const uint32_t m = static_cast<uint32_t>(ctx->gpr[quorl::r_a2]);
      Queued q{static_cast<uint32_t>(ctx->gpr[quorl::r_a0]), mem.read_u32(sp + 4), {},
               {mem.read_f32(m + 48), mem.read_f32(m + 52), mem.read_f32(m + 56)}};
      const uint32_t list = mem.read_u32(sp + 4 * commands_at), n = mem.read_u32(sp + 4 * count_at);
      for (uint32_t k = 0; k < 2 * n; ++k) q.commands.push_back(mem.read_u32(list + 4 * k));
      out->push_back(q);
    });
  }

  // The type's intact (list 0) or damaged (list 1) parts: {kind, model slot}.
  void part_list(int list, const std::vector<std::pair<uint32_t, uint32_t>>& parts_of) {
    const uint32_t at = scratch(8 * static_cast<uint32_t>(parts_of.size()) + 8);
    for (uint32_t k = 0; k < parts_of.size(); ++k) {
      mem.write_u32(at + 8 * k, parts_of[k].first);
      mem.write_u32(at + 8 * k + 4, parts_of[k].second);
    }
    mem.write_u32(type + 8 * static_cast<uint32_t>(list), static_cast<uint32_t>(parts_of.size()));
    mem.write_u32(type + 8 * static_cast<uint32_t>(list) + 4, at);
  }
  static uint32_t model(uint32_t slot) { return 0x80500000 + 0x10 * slot; }

  void draw(uint32_t variant = 0) { run(units::kDrawUnit, {unit, unit + ur::kPosition, variant}); }
  void flags(uint32_t set) { mem.write_u32(unit + ur::kFlags, mem.read_u32(unit + ur::kFlags) | set); }
  std::vector<uint32_t> models_queued() const {
    std::vector<uint32_t> out;
    for (const Queued& q : rotated_seen) out.push_back(q.model);
    return out;
  }
  void clear() {
    gametest::calls().clear();
    rotated_seen.clear();
    parts_seen.clear();
  }

  uint32_t type = 0, unit = 0;
  Recorder* entry_mask = nullptr;
  Recorder* circle_mask = nullptr;
  Recorder* rotated = nullptr;
  Recorder* parts = nullptr;
  Recorder* single = nullptr;
  std::vector<Queued> rotated_seen, parts_seen;
};

TEST_F(UnitDraw, ViewMaskByVariantAndGridEntry) {
  part_list(0, {{1, 4}});
  mem.write_u16(type + ut::kRadius, 25);
  mem.write_u8(unit + ur::kZone, 3);
  mem.write_u16(unit + ur::kGridEntry, 7);
  draw();
  ASSERT_EQ(entry_mask->count(), 1u);
  EXPECT_EQ(entry_mask->last().a[0], 7u);
  EXPECT_EQ(entry_mask->last().a[1], 3u);
  EXPECT_EQ(circle_mask->count(), 0u);
  ASSERT_EQ(rotated_seen.size(), 1u);
  EXPECT_EQ(rotated_seen[0].mask, 0b11u);

  // The projected image takes the circle test at its own position.
  clear();
  const uint32_t at = scratch(12);
  K(at, 55), K(at + 4, 66), K(at + 8, 3);
  run(units::kDrawUnit, {unit, at, 1});
  ASSERT_EQ(circle_mask->count(), 1u);
  EXPECT_EQ(circle_mask->last().f12, 55.0f);
  EXPECT_EQ(circle_mask->last().f14, 66.0f);
  EXPECT_EQ(circle_mask->last().a[2], game::float_bits(25.0f));
  EXPECT_EQ(circle_mask->last().a[3], 3u);
  EXPECT_EQ(entry_mask->count(), 0u);
  ASSERT_EQ(rotated_seen.size(), 1u);
  EXPECT_EQ(rotated_seen[0].mask, 0b01u);

  // No grid entry: the circle test for the own image too; an empty mask draws nothing.
  mem.write_u16(unit + ur::kGridEntry, 0xFFFF);
  fake(scene::kVisibleViewMask).returns(0);
  clear();
  draw();
  EXPECT_TRUE(rotated_seen.empty());
  EXPECT_TRUE(parts_seen.empty());
}

TEST_F(UnitDraw, PartListsByHitPointsAndTreadCommands) {
  part_list(0, {{1, 4}, {2, 5}, {3, 6}});
  part_list(1, {{1, 7}});
  K(unit + ur::kTreadOffsets, 4097.9f);
  K(unit + ur::kTreadOffsets + 4, -3.5f);
  struct Case {
    uint32_t hit_points;
    std::vector<uint32_t> models;
  };
  const Case cases[] = {{51, {model(4), model(5), model(6)}}, {50, {model(7)}}, {0, {model(7)}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hit_points);
    mem.write_u32(unit + ur::kMaxHitPoints, 100);
    mem.write_u32(unit + ur::kHitPoints, c.hit_points);
    clear();
    draw();
    EXPECT_EQ(models_queued(), c.models);
  }
  mem.write_u32(unit + ur::kHitPoints, 100);
  clear();
  draw();
  ASSERT_EQ(rotated_seen.size(), 3u);
  const uint32_t env = 0xFB000000, colour = 0x112233FF;
  EXPECT_EQ(rotated_seen[0].commands, (std::vector<uint32_t>{env, colour}));
  EXPECT_EQ(rotated_seen[1].commands, (std::vector<uint32_t>{env, colour, 0xF2000000 + (4097 & 0xFFF), 0x0007C0FC}));
  EXPECT_EQ(rotated_seen[2].commands,
            (std::vector<uint32_t>{env, colour, 0xF2000000 + (static_cast<uint32_t>(-3) & 0xFFF), 0x0007C0FC}));
  // The shadow: black at 160/256 of the alpha.
  ASSERT_EQ(parts_seen.size(), 1u);
  EXPECT_EQ(parts_seen[0].commands, (std::vector<uint32_t>{0xFA000000, (0xFFu * 160) >> 8}));
}

TEST_F(UnitDraw, MuzzleScrollAndRecoilFramesSinceTheLastShot) {
  part_list(0, {{10, 4}, {12, 5}});
  mem.write_u32(type + 0x30, 10);  // recoil time
  K(0x80072140, 1), K(0x80072144, 100);
  struct Case {
    int32_t e;
    std::vector<uint32_t> muzzle_tile;  // the muzzle part's tile-size command, none when drawn plain
    uint32_t recoil_frame;
  };
  const Case cases[] = {
      {0, {0xF2000000 + (68 << 12), 0x001FC07C}, 1}, {5, {0xF2000000 + (18 << 12), 0x001FC07C}, 3},
      {7, {0xF2000000, 0x001FC07C}, 4},  // 30 - 32 is held at 0
      {8, {0xF2000000, 0x001FC07C}, 3},   {9, {0xF2000000, 0x001FC07C}, 3},
      {10, {}, 2},                      {13, {}, 1},
      {14, {}, 0},                      {500, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.e);
    mem.write_u32(unit + ur::kLastShots, static_cast<uint32_t>(1000 - c.e));
    clear();
    draw();
    ASSERT_EQ(rotated_seen.size(), 2u);
    std::vector<uint32_t> expected = {0xFB000000, 0x112233FF};
    expected.insert(expected.end(), c.muzzle_tile.begin(), c.muzzle_tile.end());
    EXPECT_EQ(rotated_seen[0].commands, expected);
    EXPECT_EQ(rotated->calls()[1].stack[0], c.recoil_frame);
  }
}

TEST_F(UnitDraw, RecoilingBarrelsDrawTheSequencesOnce) {
  part_list(0, {{4, 4}, {5, 5}, {6, 6}});
  mem.write_u32(type + 0x30, 10);
  Recorder& sequences = fake(units::kDrawUnitSequences);
  struct Case {
    int32_t e;
    uint32_t selector;
    bool from_barrel;
  };
  for (const Case& c : {Case{3, 0, true}, Case{3, 0x4, true}, Case{10, 0, false}, Case{10, 0x4, false}}) {
    SCOPED_TRACE(testing::Message() << "e " << c.e << " selector " << c.selector);
    mem.write_u32(unit + ur::kFlags, (mem.read_u32(unit + ur::kFlags) & ~0x4u) | c.selector);
    mem.write_u32(unit + ur::kLastShots, static_cast<uint32_t>(1000 - c.e));
    clear();
    draw();
    EXPECT_EQ(models_queued(), (std::vector<uint32_t>{model(4), model(5), model(6)}));
    // Each recoiling barrel (the selected one of 4 and 5, and 6) draws them right after itself; the
    // draw after the parts and the shadow runs only when none did.
    const std::vector<std::string> order = gametest::names();
    EXPECT_EQ(sequences.count(), c.from_barrel ? 2u : 1u);
    const auto last = std::find(order.rbegin(), order.rend(), "drawUnitSequences");
    const auto shadow = std::find(order.rbegin(), order.rend(), "queueModelPartsForViews");
    EXPECT_EQ(last < shadow, !c.from_barrel) << "after the shadow";
  }
}

// With the real matrix routines: a unit at (10, 20) and height 3 heading a quarter turn, so its
// body's forward axis is +x; with a turret turned another quarter turn the barrel points to -y.
TEST_F(UnitDraw, BarrelsRecoilAlongTheirMatrix) {
  matrix_constants(*this);
  part_list(0, {{6, 4}});
  mem.write_u16(unit + ur::kHeading, 0x4000);
  mem.write_u32(type + 0x30, 4);  // recoil time
  K(type + 0xA8, 8);              // recoil length
  K(units::draw_data::kRecoilBase, 1);
  struct Case {
    int32_t e;
    float back;  // (1 - e / 4) x 8, none from the recoil time on
  };
  const Case cases[] = {{0, 8}, {1, 6}, {3, 2}, {4, 0}, {9, 0}};
  for (bool turret : {false, true}) {
    mem.write_u32(type + ut::kTypeFlags, turret ? 1 : 0);
    mem.write_u16(unit + ur::kTurret, turret ? 0x4000 : 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "turret " << turret << " e " << c.e);
      mem.write_u32(unit + ur::kLastShots, static_cast<uint32_t>(1000 - c.e));
      clear();
      draw();
      ASSERT_EQ(rotated_seen.size(), 1u);
      EXPECT_EQ(rotated_seen[0].at,
                turret ? (std::vector<float>{10, 3, 20 - c.back}) : (std::vector<float>{10 + c.back, 3, 20}));
    }
  }
}

// A rolling type-3 unit turns about its long axis around the point K(0x80072020), K(0x80072024),
// K(0x800720bc) and stands at the rolled box's extent +0x274: on its side the point swings out
// sideways, upside down the body stands the extent plus the point's depth above its place.
TEST_F(UnitDraw, RollTurnsTheBodyAboutThePointAtTheExtent) {
  matrix_constants(*this);
  mem.write_u32(unit + ur::kType, 3);
  const uint32_t rolling = place_unit_type(3);
  mem.write_u32(rolling, 1), mem.write_u32(rolling + 4, scratch(8));
  mem.write_u32(mem.read_u32(rolling + 4), 2), mem.write_u32(mem.read_u32(rolling + 4) + 4, 4);
  K(units::draw_data::kRollHeight, -2);  // the point, below the body's origin
  K(unit + 0x274, 4);                   // the rolled extent
  struct Case {
    uint16_t roll;
    float side, height;  // |x offset| and height of the body's origin
  };
  for (const Case& c : {Case{0x4000, 2, 3 + 4}, Case{0x8000, 0, 3 + 4 + 2}}) {
    SCOPED_TRACE(c.roll);
    mem.write_u16(unit + ur::kRollAngle, c.roll);
    clear();
    draw();
    ASSERT_EQ(rotated_seen.size(), 1u);
    EXPECT_NEAR(std::abs(rotated_seen[0].at[0] - 10), c.side, 1e-3);
    EXPECT_NEAR(rotated_seen[0].at[1], c.height, 1e-3);
    EXPECT_NEAR(rotated_seen[0].at[2], 20, 1e-3);
  }
}

TEST_F(UnitDraw, AttachedArmedObjectsRideOnTheBody) {
  matrix_constants(*this);
  part_list(0, {});
  mem.write_u16(unit + ur::kHeading, 0x4000);
  namespace ao = game::weapons::armed_object;
  const uint32_t mine = place_process(game::weapons::kArmedObjectKind);
  const uint32_t other = place_process(game::weapons::kArmedObjectKind);
  mem.write_u32(mine + ao::kHost, mem.read_u32(unit + ur::kProcess));
  K(mine + ao::kPosition, 5), K(mine + ao::kPosition + 4, 0), K(mine + ao::kPosition + 8, 2);
  mem.write_u8(mine + ao::kType, 1);
  mem.write_u32(units::draw_data::kArmedModels + units::draw_data::kArmedModelBytes, 7);
  mem.write_u8(unit + 0x4A6, 2);
  words(unit + 0x4A8, {other, mine});  // the other one has no host: skipped
  std::vector<std::vector<float>> at;
  fake(scene::kQueueModelForViews).does([&](uint8_t*, quorl_context* ctx) {
    const uint32_t m = static_cast<uint32_t>(ctx->gpr[quorl::r_a2]);
    at.push_back({mem.read_f32(m + 48), mem.read_f32(m + 52), mem.read_f32(m + 56)});
  });
  mem.write_u16(unit + ur::kGridEntry, 7);
  draw();
  ASSERT_EQ(at.size(), 1u);
  // 5 along the body's x (now -y), 2 up.
  EXPECT_EQ(at[0], (std::vector<float>{10, 5, 15}));
  const Seen q = single->last();
  EXPECT_EQ(std::vector<uint32_t>(q.a, q.a + 2), (std::vector<uint32_t>{model(7), kLights}));
  EXPECT_EQ(q.stack[2], 0b11u);
}

TEST_F(UnitDraw, EmblemsTakeTheOwnersDefinitionOrTheScriptedColourId) {
  part_list(0, {{17, 4}, {18, 5}});
  Recorder& emblem = fake(game::objects::kDrawUnitPartModel);
  mem.write_u32(pr::kTable + pr::kDefinition, 6);
  mem.write_u16(unit + 0x4A4, 0x7C0);  // the colour id of scripted scenes: field 31
  mem.write_u16(unit + ur::kGridEntry, 7);
  for (uint32_t kind : {2u, 10u}) {
    SCOPED_TRACE(kind);
    mem.write_u32(kSetupKind, kind);
    clear();
    draw();
    ASSERT_EQ(emblem.count(), 2u);
    for (uint32_t k = 0; k < 2; ++k) {
      const Seen e = emblem.calls()[k];
      EXPECT_EQ(e.a[0], model(4 + k));
      EXPECT_EQ(e.a[2], kind == 10 ? 31u : 6u);
      EXPECT_EQ(e.a[3], 0b11u);
    }
  }
}

TEST_F(UnitDraw, FadeAndShimmer) {
  part_list(0, {{1, 4}});
  K(0x800720E8, 1), K(0x800720EC, 10), K(0x800720F0, 25.5f), K(0x800720F4, 2147483648.0f);
  K(0x800720C0, 40), K(0x800720D4, 1), K(0x800720E0, 0.6f), K(0x800720E4, 100);
  const uint32_t render_mode[2] = {0xE200001C, 0xC8104A50};
  struct Case {
    const char* what;
    uint32_t shimmer, flags;
    int32_t e;
    uint32_t variant;
    std::vector<uint32_t> commands;  // of the queued part, empty when nothing is drawn
    uint32_t mask;
  };
  const Case cases[] = {
      {"fading", 0, 0, 4, 0, {render_mode[0], render_mode[1], 0xFB000000, 0x11223300 | 153}, 0b11},
      {"faded out, computer unit", 0, 0, 20, 0, {}, 0},
      {"faded out, pad unit: its owner's view only", 0, 0x2, 20, 0,
       {render_mode[0], render_mode[1], 0xFB000000, 0x11223320}, 0b01},
      {"no fade on the projected image", 0, 0, 20, 1, {0xFB000000, 0x112233FF}, 0b01},
      {"shimmer, early", 1, 0, 10, 0, {0xFB000000, 0x112233FF}, 0b11},
      {"shimmer, later", 1, 0, 30, 0, {render_mode[0], render_mode[1], 0xFB000000, 0x11223300 | (255 - 50)}, 0b11},
      {"shimmer, faded out", 1, 0, 36, 0, {}, 0},
      {"shimmer over", 1, 0x2, 40, 0, {render_mode[0], render_mode[1], 0xFB000000, 0x11223320}, 0b01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mem.write_u32(unit + ur::kFlags, ur::kAlive | c.flags);
    mem.write_u32(unit + ur::kHitFrame, static_cast<uint32_t>(1000 - c.e));
    mem.write_u32(unit + ur::kHideMark, c.shimmer);
    mem.write_u16(unit + ur::kGridEntry, 7);
    clear();
    if (c.variant == 0) {
      draw();
    } else {
      run(units::kDrawUnit, {unit, unit + ur::kPosition, 1});
    }
    if (c.commands.empty()) {
      EXPECT_TRUE(rotated_seen.empty());
      EXPECT_TRUE(parts_seen.empty());
      continue;
    }
    ASSERT_EQ(rotated_seen.size(), 1u);
    EXPECT_EQ(rotated_seen[0].commands, c.commands);
    EXPECT_EQ(rotated_seen[0].mask, c.mask);
    EXPECT_EQ(rotated->last().stack[5] != 0, c.shimmer != 0 && c.e < 40) << "the shimmer record";
  }
  // The shimmer's end clears the mark and hides the unit, unless it has a projected image.
  for (uint32_t projected : {0u, 0x1000u}) {
    mem.write_u32(unit + ur::kFlags, ur::kAlive | projected);
    mem.write_u32(unit + ur::kHideMark, 1);
    mem.write_u32(unit + ur::kHitFrame, 1000 - 45);
    draw();
    EXPECT_EQ(mem.read_u32(unit + ur::kHideMark), 0u);
    EXPECT_EQ(mem.read_u32(unit + ur::kFlags) & 0x80, projected ? 0u : 0x80u);
  }
}

TEST_F(UnitDraw, AirborneStateChangesAtMostEvery13Frames) {
  part_list(0, {});
  // The shadow's matrix: M keeps the unit's height in its translation, the flat one has none.
  std::vector<float> heights;
  fake(scene::kQueueModelPartsForViews).does([&](uint8_t*, quorl_context* ctx) {
    heights.push_back(mem.read_f32(static_cast<uint32_t>(ctx->gpr[quorl::r_a2]) + 52));
  });
  struct Step {
    uint32_t frame;
    uint16_t contacts;
    bool airborne;
    uint32_t changed_at;
  };
  const Step steps[] = {
      {1000, 0x7, true, 1000},   // a corner off the ground
      {1005, 0xF, true, 1000},   // back on the ground within 13 frames: no change yet
      {1012, 0xF, true, 1000},
      {1013, 0xF, false, 1013},
      {1020, 0x0, false, 1013},
      {1026, 0x0, true, 1026},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.frame);
    mem.write_u32(kFrameCounter, s.frame);
    mem.write_u16(unit + 0x8C, s.contacts);
    heights.clear();
    draw();
    EXPECT_EQ((mem.read_u32(unit + ur::kFlags) & 0x8000) != 0, s.airborne);
    EXPECT_EQ(mem.read_u32(unit + 0x4C8), s.changed_at);
    EXPECT_EQ(heights, std::vector<float>{s.airborne ? 0.0f : 3.0f});
  }
}

TEST_F(UnitDraw, VanishedUnitSquashesHidesAndComesBack) {
  part_list(0, {{1, 4}});
  flags(0x8);
  mem.write_u32(unit + 0x4C4, 10);  // held 10 frames: back at t = 90
  for (int32_t t : {0, 20, 21, 60, 89, 90, 120}) {
    SCOPED_TRACE(t);
    mem.write_u32(unit + ur::kTeleportStart, static_cast<uint32_t>(1000 - t));
    clear();
    draw();
    EXPECT_EQ(rotated_seen.size(), t <= 20 || t >= 90 ? 1u : 0u);
  }
}

TEST_F(UnitDraw, TrailRingAndFlames) {
  part_list(0, {{15, 4}, {15, 5}});
  Recorder& trail = fake(game::objects::kBuildWorldDisplayList);
  words(0x8007202C, {0xAABBCCDD, 0x11223344});
  mem.write_u32(type + 0xBC, 0x80570000);
  mem.write_u32(unit + ur::kBoostEnd, 2000);
  mem.write_u8(unit + ur::kZone, 2);
  mem.write_u8(unit + ur::kTrailIndex, 7);
  struct Step {
    uint32_t frame, variant;
    uint32_t index, count;
    bool built;
  };
  const Step steps[] = {
      {1000, 0, 0, 1, false},  // the first matrix, in slot 7
      {1000, 0, 0, 1, false},  // the same frame again: not stored twice
      {1000, 1, 0, 1, false},  // the projected image records nothing
      {1001, 0, 1, 2, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "frame " << s.frame << " variant " << s.variant);
    mem.write_u32(kFrameCounter, s.frame);
    const uint32_t before = random_state();
    clear();
    run(units::kDrawUnit, {unit, unit + ur::kPosition, s.variant});
    EXPECT_EQ(mem.read_u8(unit + ur::kTrailIndex), s.index);
    EXPECT_EQ(mem.read_u8(unit + ur::kTrailCount), s.count);
    EXPECT_EQ(draws_between(before, random_state(), 10), 2) << "one draw per flame part";
    ASSERT_EQ(rotated_seen.size(), 2u);
    EXPECT_EQ(rotated_seen[0].commands.size(), 4u);
    EXPECT_EQ(rotated_seen[0].commands[0], 0xFA000000u);
    EXPECT_EQ(rotated_seen[0].commands[1] & 0xFFFFFF00u, 0x4DA5FF00u);
    EXPECT_GE(rotated_seen[0].commands[1] & 0xFF, 255u - 0x3F);
    EXPECT_EQ(trail.count(), s.built ? 1u : 0u);
  }
  EXPECT_EQ(mem.read_f32(unit + 0x29C + 64 * 7 + 48), 10.0f) << "slot 7 holds the body matrix";
  const Seen built = trail.last();
  EXPECT_EQ(std::vector<uint32_t>(built.a, built.a + 4),
            (std::vector<uint32_t>{0x80570000, 2, unit + 0x29C, 0xAABBCCDD}));
  EXPECT_EQ(std::vector<uint32_t>(built.stack, built.stack + 4), (std::vector<uint32_t>{0x11223344, 7, 8, 2}));

  // Outside the boost window no flame is drawn and no number drawn.
  mem.write_u32(unit + ur::kBoostEnd, 0);
  const uint32_t before = random_state();
  clear();
  draw();
  EXPECT_EQ(random_state(), before);
  EXPECT_TRUE(rotated_seen.empty());
}

TEST_F(UnitDraw, SequencesBlendTowardTheNextEntry) {
  const uint32_t entries = scratch(36);
  words(entries, {0x00204080, 0xFF000010, 20, 0x40608000, 0x00FF0030, 5});
  mem.write_u32(unit + ur::kSequenceStarts, 990);  // halfway through the 20 frames
  mem.write_u32(unit + ur::kSequenceEntries, entries);
  mem.write_u32(type + ut::kSequenceModels, 9);
  const uint32_t m = scratch(68);
  run(units::kDrawUnitSequences, {unit, m, 0b10});
  ASSERT_EQ(parts_seen.size(), 1u) << "channel 1 is idle";
  EXPECT_EQ(parts_seen[0].model, model(9));
  EXPECT_EQ(parts_seen[0].mask, 0b10u);
  EXPECT_EQ(parts_seen[0].commands, (std::vector<uint32_t>{0xFA000000, 0x20406040, 0xFB000000, 0x7F7F0020}));
  const Seen q = parts->last();
  EXPECT_EQ(std::vector<uint32_t>(q.a, q.a + 4), (std::vector<uint32_t>{model(9), 0, m, 1}));
}

TEST_F(UnitDraw, OverlayOfAUnitTypeInOneColour) {
  mem.write_u32(type + 0x6C, 11);
  const uint32_t m = scratch(68);
  run(units::kQueueUnitOverlay, {kType, m, 0x1FF, 0x20}, {0x30, 2});
  ASSERT_EQ(rotated_seen.size(), 1u);
  EXPECT_EQ(rotated_seen[0].commands, (std::vector<uint32_t>{0xFA000000, 0xFF203080}));
  const Seen q = rotated->last();
  EXPECT_EQ(std::vector<uint32_t>(q.a, q.a + 4), (std::vector<uint32_t>{model(11), 0, m, 3}));
  EXPECT_EQ((std::vector<uint32_t>{q.stack[0], q.stack[1], q.stack[3], q.stack[4], q.stack[5]}),
            (std::vector<uint32_t>{0, 0b100, 1, 0x01000348, 0}));
}

TEST_F(UnitDraw, SquashStages) {
  // T1 o1 d1 c1 k1 A1, T2 o2 d2 c2 k2 A2, d3 c3 k3 e3, one, lift.
  const float constants[18] = {0.75f, 0.75f, 0.25f, 1, 0.5f, 1, 0.25f, 0.25f, 0.5f, 1, 0.5f, 0.75f,
                               0.25f, 1, 0.5f, 0.25f, 1, 2};
  for (uint32_t k = 0; k < 18; ++k) K(0x80071F90 + 4 * k, constants[k]);
  struct Case {
    float p;
    float sx, shear, sh, sy, lift;
  };
  const Case cases[] = {
      {0.875f, 1, 0, 1, 1.25f, 0},       // stretched up, nothing lowered
      {0.5f, 1, 0.5f, 0.75f, 1, 0.5f},   // widened and lowered
      {0.125f, 1, 1, 0.5f, 1, 1},        // flattened
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    const uint32_t m = scratch(68);
    for (uint32_t k : {0u, 5u, 10u, 15u}) K(m + 4 * k, 1);
    K(m + 48, 7), K(m + 52, 8), K(m + 56, 9);
    run(units::kSquashMatrix, {m, game::float_bits(2), game::float_bits(4), game::float_bits(c.p)});
    std::vector<float> got;
    for (uint32_t k = 0; k < 16; ++k) got.push_back(mem.read_f32(m + 4 * k));
    EXPECT_EQ(got, (std::vector<float>{c.sx, c.shear, 0, 0, 0, c.sh, 0, 0, 0, 0, c.sy, 0, 7, 8 + c.lift, 9, 1}));
  }
}

TEST_F(UnitDraw, ColourForIdAndFiveBitField) {
  const uint32_t out = scratch(4);
  // Player definition 3's colour, the two small tables.
  mem.write_u8(0x80122384 + 36 * 3 + 20, 0xA1), mem.write_u8(0x80122384 + 36 * 3 + 21, 0xA2);
  mem.write_u8(0x80122384 + 36 * 3 + 22, 0xA3);
  bytes(0x80116580 + 3 * 2, {0xB1, 0xB2, 0xB3});
  bytes(0x80116592 + 3 * 1, {0xC1, 0xC2, 0xC3});
  bytes(0x80116592 + 3 * 2, {0xD1, 0xD2, 0xD3});  // beyond the tables: never read
  struct Case {
    uint32_t id;
    std::vector<uint32_t> rgb;
  };
  const Case cases[] = {
      {3, {0xA1, 0xA2, 0xA3}},        {0x43, {0xA1, 0xA2, 0xA3}},  // only the low 6 bits count
      {14, {0xB1, 0xB2, 0xB3}},       {17, {0xC1, 0xC2, 0xC3}},
      {18, {0, 0, 0}},                {63, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    words(out, {0xEEEEEEEE});
    run(units::kColourForId, {c.id, out, out + 1, out + 2});
    EXPECT_EQ((std::vector<uint32_t>{mem.read_u8(out), mem.read_u8(out + 1), mem.read_u8(out + 2)}), c.rgb);
    EXPECT_EQ(mem.read_u8(out + 3), 0xEEu);
  }
  EXPECT_EQ(run(scene::kExtractFiveBitField, {0x7C0}), 31u);
  EXPECT_EQ(run(scene::kExtractFiveBitField, {0xF83F}), 0u);
}

TEST_F(UnitDraw, UnknownPartKindEndsTheProgram) {
  part_list(0, {{19, 4}});
  EXPECT_EXIT(
      {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        dup2(2, 1);
        draw();
      },
      testing::ExitedWithCode(1), "Switch-case out of bounds in func_80092C38");
}

TEST_F(UnitDraw, ScreenTintOnlyForOwnerViews) {
  part_list(0, {});
  K(0x80072038 + 0, 0);  // the tint's end: every progress counts as ended (alpha 0xff)
  Recorder& tint = fake(0x800998A8, "setViewOverlayColor");
  for (uint32_t owner : {1u, 127u}) {
    SCOPED_TRACE(owner);
    mem.write_u8(unit + ur::kOwnerIndex, static_cast<uint8_t>(owner));
    mem.write_u32(unit + ur::kOwner, owner == 127 ? 0 : pr::kTable + pr::kBytes * owner);
    flags(0x10);
    clear();
    draw();
    if (owner == 127) {
      EXPECT_EQ(tint.count(), 0u);
    } else {
      ASSERT_EQ(tint.count(), 1u);
      EXPECT_EQ(tint.last().a[0], 1u);
      EXPECT_EQ(tint.last().stack[0], 0xFFu);
    }
  }
}

TEST_F(UnitDraw, DrawProcessesDrawsALiveUnitOnceOrTwiceWithItsProjectedImage) {
  start_processes();
  Recorder& drawn = fake(units::kDrawUnit);
  for (bool projected : {false, true}) {
    SCOPED_TRACE(projected);
    if (projected) {
      flags(0x1000);
      K(unit + ur::kAimPoint, 70), K(unit + ur::kAimPoint + 4, 80);
    }
    clear();
    run(0x800A1FDC);  // drawProcesses
    ASSERT_EQ(drawn.count(), projected ? 2u : 1u);
    EXPECT_EQ(drawn.calls()[0].a[0], unit);
    EXPECT_EQ(drawn.calls()[0].a[1], unit + ur::kPosition);
    EXPECT_EQ(drawn.calls()[0].a[2], 0u);
    if (projected) {
      const Seen second = drawn.calls()[1];
      EXPECT_EQ(second.a[2], 1u);
      EXPECT_EQ(second.a[0], unit);
    }
  }
}

}  // namespace unit_draw_test
}  // namespace
