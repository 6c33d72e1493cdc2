// The level environment: the zone tests on a table of points, the three level-item handlers with
// their limits, the level's lighting applied to the scene lights, the clear colour and the level
// colours, and the gameplay frame step that clears the point lights and applies the lighting
// before the processes update.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "game/boot/boot.h"
#include "game/functions.h"
#include "game/graphics/graphics.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/scene/lighting.h"
#include "runtime/sections.h"
#include "tests/game/boot/fixture.h"
#include "tests/support/game_world.h"

namespace {
namespace level_env_test {

using namespace gametest;
namespace scene = game::scene;
namespace env = scene::level_environment;
namespace sl = scene::scene_lights;

constexpr uint32_t kSetClearColor = 0x80079C00;
// Comparisons with NaN are false, so a point with a NaN coordinate must come out as outside, which
// a test written as "not below and not above" would get wrong.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The light sets lie one after another; zone z's ambient goes to set z.
uint32_t set_address(uint32_t n) { return sl::kSets + sl::kSetBytes * n; }

// Places a level of three zones, of which only zone 1 is given bounds, so the zone tests must pick
// the right entry to pass.
class LevelEnv : public GameTest {
 protected:
  void SetUp() override {
    fake_unbuilt();
    e_ = place_level({Zone{}, Zone{-100, -50, 200, 300}, Zone{}});
    // The inner rectangle is stored as signed 16-bit values, x -10..30 and y -20..40, so -10 is
    // written as 0xFFF6. It lies within the outer one, x -100..200 and y -50..300.
    halves(zone(1) + scene::level_zone::kInner, {static_cast<uint16_t>(-10), static_cast<uint16_t>(-20), 30, 40});
  }
  uint32_t zone(uint32_t z) const { return e_ + env::kZones + env::kZoneBytes * z; }
  // Builds a level-item record in scratch memory. The block is 32 bytes, so a longer list would
  // write past it.
  uint32_t item(std::vector<uint8_t> bytes) {
    const uint32_t at = scratch(32);
    for (uint32_t i = 0; i < bytes.size(); ++i) mem.write_u8(at + i, bytes[i]);
    return at;
  }
  uint32_t e_ = 0;
};

TEST_F(LevelEnv, ZoneTestsAreInclusiveOnTheirOwnRectangle) {
  struct Case {
    float x, y;
    uint32_t outer, inner;
  };
  // Corners of both rectangles count as inside, and a small step over one edge at a time is
  // outside. (30.5, 40) is still in the outer rectangle but no longer in the inner one.
  const Case cases[] = {
      {-100, -50, 1, 0},  {200, 300, 1, 0},    {-100.01f, 0, 0, 0}, {200.01f, 0, 0, 0}, {0, -50.5f, 0, 0},
      {0, 300.5f, 0, 0},  {-10, -20, 1, 1},    {30, 40, 1, 1},      {30.5f, 40, 1, 0},  {0, 41, 1, 0},
      {0, -20.5f, 1, 0},  {kNaN, 0, 0, 0},     {0, kNaN, 0, 0},
  };
  for (const Case& c : cases) {
    // The zone is the low byte of a2.
    const Args args{.a = {0, 0, 0x7701}, .f12 = c.x, .f14 = c.y};
    EXPECT_EQ(call(scene::kPointInZoneBounds, args).v0(), c.outer) << c.x << ", " << c.y;
    EXPECT_EQ(call(scene::kPointInZoneBoundsInner, args).v0(), c.inner) << c.x << ", " << c.y;
  }
}

TEST_F(LevelEnv, StartSpotItemsWriteInsideTheirGroupsOnly) {
  const uint32_t position = scratch(8);
  K(position, 12.5f);
  K(position + 4, -7.25f);
  struct Case {
    uint8_t group, spot;
    bool stored;
  };
  // Five groups of five spots, so (4, 4) is the last valid pair. Both indices need their own
  // limit: (0, 5) gives offset 60 * 0 + 12 * 5 = 60, which is spot 0 of group 1.
  const Case cases[] = {{0, 0, true}, {4, 4, true}, {2, 3, true}, {5, 0, false}, {0, 5, false}, {255, 255, false}};
  for (const Case& c : cases) {
    const uint32_t record = item({6, c.group, c.spot});
    // A snapshot of the environment, so a refused item is shown to write nowhere in these 18600
    // bytes, not just to miss its own slot.
    const std::vector<uint8_t> before = mem.read_bytes(e_, 18600);
    // The last two arguments are wider than their fields: 0x12345 is stored as the halfword 0x2345
    // and 0x103 as the byte 3.
    run(scene::kLevelItemStartSpot, {record, position, 0x12345, 0x103});
    const uint32_t s = e_ + env::kStartSpots + 60u * c.group + 12u * c.spot;
    if (!c.stored) {
      EXPECT_EQ(mem.read_bytes(e_, 18600), before) << int{c.group} << " " << int{c.spot};
      continue;
    }
    EXPECT_EQ(mem.read_f32(s), 12.5f);
    EXPECT_EQ(mem.read_f32(s + 4), -7.25f);
    EXPECT_EQ(mem.read_u16(s + 8), 0x2345);
    EXPECT_EQ(mem.read_u8(s + 10), 3);
    EXPECT_EQ(mem.read_u8(s + 11), 0);
  }
}

TEST_F(LevelEnv, LightingAndAmbientItemsFillTheirBytes) {
  std::vector<uint8_t> bytes = {37};
  // Byte n of the record holds 100 + n, so each expected value below names the record byte it came
  // from.
  for (uint8_t b = 101; b <= 121; ++b) bytes.push_back(b);
  run(scene::kLevelItemLightingPreset, {item(bytes)});
  // Lights 1 and 2 (colour, direction), then the clear, environment and primitive colours.
  const std::vector<uint8_t> expected = {104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114,
                                         115, 101, 102, 103, 119, 120, 121, 116, 117, 118, 0};
  // The order changes on the way: record bytes 4..15 come first, then 1..3, then 19..21 before
  // 16..18. The 22nd byte reads 0, just past the 21 bytes of lighting.
  EXPECT_EQ(mem.read_bytes(e_ + env::kLighting, 22), expected);

  // The first record byte is the item's type, so the colour starts at byte 1; the zone comes as
  // the second argument.
  run(scene::kLevelItemZoneAmbient, {item({38, 7, 8, 9}), 2});
  EXPECT_EQ(mem.read_bytes(zone(2) + scene::level_zone::kAmbient, 4), (std::vector<uint8_t>{7, 8, 9, 0}));
  // Zone 6 is past the environment's six zones: nothing is written.
  const std::vector<uint8_t> before = mem.read_bytes(e_, 1024);
  run(scene::kLevelItemZoneAmbient, {item({38, 1, 2, 3}), 6});
  EXPECT_EQ(mem.read_bytes(e_, 1024), before);
}

TEST_F(LevelEnv, LevelLightingCallsWithTheEnvironmentsBytes) {
  fake(game::objects::kApplyLevelColours);
  Recorder& globals = fake(scene::kSetGlobalLights);
  Recorder& clear = fake(kSetClearColor, "setClearColor");
  Recorder& ambient = fake(scene::kSetLightSetAmbient);
  // Each zone gets its own colour, such as 3, 4, 9 for zone 2, so an ambient passed to the wrong
  // set is noticed.
  for (uint32_t z = 0; z < 3; ++z) bytes(zone(z) + scene::level_zone::kAmbient, {uint8_t(z + 1), uint8_t(z + 2), 9});

  // No lighting item: two black lights, a black clear colour, black level colours; each zone's ambient.
  run(scene::kApplyLevelLighting);
  EXPECT_EQ(names(), (std::vector<std::string>{"setGlobalLights", "setClearColor", "applyLevelColours",
                                                "setLightSetAmbient", "setLightSetAmbient", "setLightSetAmbient"}));
  const Seen g = globals.last();
  // The light count and twelve colour and direction bytes make thirteen arguments: four in a0..a3
  // and the other nine on the stack. The count is 2 even when both lights are black.
  EXPECT_EQ(std::vector<uint32_t>(g.a, g.a + 4), (std::vector<uint32_t>{2, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint32_t>(g.stack, g.stack + 9), std::vector<uint32_t>(9, 0));
  const Seen c = clear.last();
  EXPECT_EQ(std::vector<uint32_t>(c.a, c.a + 3), (std::vector<uint32_t>{0, 0, 0}));
  ASSERT_EQ(ambient.count(), 3u);
  for (uint32_t z = 0; z < 3; ++z) {
    const Seen a = ambient.calls()[z];
    EXPECT_EQ(std::vector<uint32_t>(a.a, a.a + 4), (std::vector<uint32_t>{z, z + 1, z + 2, 9}));
  }

  // With no zones no ambient is set.
  mem.write_u8(e_ + env::kZoneCount, 0);
  // Forgets the first run's calls, so the names below are those of the second run alone.
  calls().clear();
  run(scene::kApplyLevelLighting);
  EXPECT_EQ(names(), (std::vector<std::string>{"setGlobalLights", "setClearColor", "applyLevelColours"}));
}

// Here the scene-light and clear-colour functions run for real and only the level colours are
// recorded, so the checks read the memory they leave behind.
TEST_F(LevelEnv, LevelLightingAndPresetsReachTheSceneLightsAndColours) {
  // Lighting byte i holds 0x40 + i, so a value gives its offset: 0x4C is byte 12, the first of the
  // clear colour.
  for (uint32_t i = 0; i < 21; ++i) mem.write_u8(e_ + env::kLighting + i, static_cast<uint8_t>(0x40 + i));
  bytes(zone(1) + scene::level_zone::kAmbient, {5, 6, 7});
  Recorder& level_colours = fake(game::objects::kApplyLevelColours);
  run(scene::kApplyLevelLighting);
  std::vector<uint8_t> header = {2};
  for (uint8_t b = 0x40; b < 0x4C; ++b) header.push_back(b);
  // The scene-light block opens with the light count, followed by the twelve light bytes in their
  // stored order, 13 bytes in all.
  EXPECT_EQ(mem.read_bytes(sl::kBlock, 13), header);
  EXPECT_EQ(mem.read_bytes(game::gfx::kClearColor, 3), (std::vector<uint8_t>{0x4C, 0x4D, 0x4E}));
  // Primitive colour (638..640) in a0..a2, environment colour (635..637) in a3 and the stack.
  const Seen colours = level_colours.last();
  // The primitive colour is passed first though it is stored last: 0x52 is byte 18, while the
  // environment colour starts at 0x4F, byte 15.
  EXPECT_EQ(std::vector<uint32_t>(colours.a, colours.a + 4), (std::vector<uint32_t>{0x52, 0x53, 0x54, 0x4F}));
  EXPECT_EQ(std::vector<uint32_t>(colours.stack, colours.stack + 2), (std::vector<uint32_t>{0x50, 0x51}));
  EXPECT_EQ(mem.read_bytes(set_address(1), 3), (std::vector<uint8_t>{5, 6, 7}));

  const uint32_t preset = scratch(16);
  // A preset has the same layout as the start of the level's lighting: twelve light bytes, then
  // the clear colour at bytes 12..14.
  for (uint32_t i = 0; i < 15; ++i) mem.write_u8(preset + i, static_cast<uint8_t>(0x90 + i));
  run(scene::kApplyLightingPreset, {preset});
  header = {2};
  for (uint8_t b = 0x90; b < 0x9C; ++b) header.push_back(b);
  EXPECT_EQ(mem.read_bytes(sl::kBlock, 13), header);
  EXPECT_EQ(mem.read_bytes(game::gfx::kClearColor, 3), (std::vector<uint8_t>{0x9C, 0x9D, 0x9E}));
}

// ---- the gameplay frame step ---------------------------------------------------------------------

class FrameLighting : public boottest::BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    fake_all();
    // The scene's lights and lighting go back to their translations.
    for (const GameFunction& f : game::scene_functions()) add_loaded_function(f.vram, f.func);
    fake_unbuilt();
    mem.write_u8(game::state::kPlayers, 1);
    mem.write_u32(game::flow::kFramesInMode, 5);
  }
};

TEST_F(FrameLighting, PointLightsAreClearedAndTheLevelLitBeforeTheProcessesUpdate) {
  const uint32_t e = place_level({Zone{}, Zone{}});
  for (uint32_t i = 0; i < 21; ++i) mem.write_u8(e + env::kLighting + i, static_cast<uint8_t>(i + 1));
  // All three sets start with five point lights, but the level has two zones, so set 2 shows that
  // clearing stops at the zone count.
  for (uint32_t n = 0; n < 3; ++n) mem.write_u8(set_address(n) + scene::light_set::kPointCount, 5);
  std::vector<uint8_t> counts, header, clear;
  // The state is sampled inside the process update, not after the frame, since only this proves
  // that clearing and lighting came before it.
  fake(game::callee::kRunProcessUpdates, "runProcessUpdates", [&](uint8_t*, quorl_context*) {
    for (uint32_t n = 0; n < 3; ++n) counts.push_back(mem.read_u8(set_address(n) + scene::light_set::kPointCount));
    header = mem.read_bytes(sl::kBlock, 2);
    clear = mem.read_bytes(game::gfx::kClearColor, 3);
  });
  mem.write_u32(game::flow::kCurrentState, 3);
  // The requested state equals the current one, so the frame has no change of state to make.
  mem.write_u32(game::flow::kRequestedState, 3);
  mem.write_u32(game::flow::kFramesInState, 60);
  run(game::kGameFrame);
  // The sampler appends three counts per call, so the list below is only meaningful when it ran
  // exactly once.
  ASSERT_EQ(count("runProcessUpdates"), 1u);
  EXPECT_EQ(counts, (std::vector<uint8_t>{0, 0, 5}));  // the two zones' sets only
  EXPECT_EQ(header, (std::vector<uint8_t>{2, 1}));
  // Lighting byte i was set to i + 1, so the clear colour at bytes 12..14 reads 13, 14, 15.
  EXPECT_EQ(clear, (std::vector<uint8_t>{13, 14, 15}));
}

}  // namespace level_env_test
}  // namespace
