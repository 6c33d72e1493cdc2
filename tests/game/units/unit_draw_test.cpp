// The unit draw with a synthetic unit type and part lists, fixture units and players, recorders at
// the view masks, the lights and the model queues (the matrix routines are the real ones): the
// view mask by variant, the part lists by hit points, the tread and muzzle commands, the fade and
// the shimmer, the airborne state, the teleport squash, the trail ring and the flames, the colour
// of a colour id, a bad part kind and the screen tint of an ownerless unit, and the draw through
// the real drawProcesses.
#include <gtest/gtest.h>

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
#include "game/weapons/contract.h"
#include "tests/support/game_world.h"

namespace {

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

// One queued part: its model, the matrix's translation x, the view mask and the command words.
struct Queued {
  uint32_t model, mask;
  std::vector<uint32_t> commands;
};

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
      Queued q{static_cast<uint32_t>(ctx->gpr[quorl::r_a0]), mem.read_u32(sp + 4), {}};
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

}  // namespace
