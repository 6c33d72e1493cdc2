// Scene lights on the real FramePool: the lists of one model with the point lights taken in the
// order added, the zone lists and the directional list, full sets and exhausted pools, and the
// lists built at the start of the draw pass by resetFrameDrawQueues.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "game/graphics/graphics.h"
#include "game/scene/contract.h"
#include "game/scene/lighting.h"
#include "tests/support/game_world.h"

namespace {
namespace lights_test {

using namespace gametest;
namespace scene = game::scene;
namespace gfx = game::gfx;
namespace sl = scene::scene_lights;
namespace ls = scene::light_set;

using Command = std::pair<uint32_t, uint32_t>;
using Commands = std::vector<Command>;

constexpr uint32_t kSetLightCount = 0xDB020000, kEndList = 0xDF000000;
constexpr uint32_t kResetFrameDrawQueues = 0x8007B03C;
constexpr uint32_t kPattern = 0xA5A5A5A5;
constexpr uint32_t kBank0 = gfx::kFramePool, kBank1 = gfx::kFramePool + gfx::kFramePoolBankBytes;

uint32_t set_address(uint32_t n) { return sl::kSets + sl::kSetBytes * n; }
uint32_t load_light(uint32_t i) { return 0xDC08000A | (3 * i + 3) << 8; }

struct Light {
  float x = 0, y = 0, height = 0;
  uint8_t r = 0, g = 0, b = 0, range = 0;
};

class SceneLights : public GameTest {
 protected:
  void SetUp() override {
    fake_unbuilt();
    K(scene::kLightFalloffBase, 64.0f);
    K(scene::kLightRangeScale, 0.0625f);
    K(scene::kLightDirectionScale, 127.0f);
    D(scene::kLightWeightThreshold, 0.1);
    // The frame: bank 0 of the FramePool empty and patterned, a world list in test memory.
    mem.write_u32(gfx::kFrameGfxWord2, gfx::kFrameGfx);
    world_ = scratch(256);
    mem.write_u32(gfx::kFrameGfx + gfx::frame_gfx::kWorldCursor, world_);
    mem.write_u8(gfx::kPoolBank, 0);
    mem.write_u16(gfx::kPoolUsed, 0);
    for (uint32_t a = kBank0; a < kBank1 + gfx::kFramePoolBankBytes; a += 4) mem.write_u32(a, kPattern);
  }

  void level(uint32_t zones) { place_level(std::vector<Zone>(zones)); }

  void global_lights(uint32_t count, std::vector<uint32_t> light1, std::vector<uint32_t> light2) {
    run(scene::kSetGlobalLights, {count, light1[0], light1[1], light1[2]},
        {light1[3], light1[4], light1[5], light2[0], light2[1], light2[2], light2[3], light2[4], light2[5]});
  }
  void add(uint32_t set, const Light& l) {
    const uint32_t p = scratch(12);
    K(p, l.x);
    K(p + 4, l.y);
    K(p + 8, l.height);
    run(scene::kAddPointLight, {set, p, l.r, l.g}, {l.b, l.range});
  }
  uint32_t apply(uint32_t set, float x, float y, float height) {
    const uint32_t p = scratch(12);
    K(p, x);
    K(p + 4, y);
    K(p + 8, height);
    return run(scene::kApplySceneLights, {set, p});
  }

  // The commands of a list up to its end.
  Commands list(uint32_t at) const {
    Commands out;
    for (uint32_t i = 0; i < 16; ++i, at += 8) {
      out.push_back({mem.read_u32(at), mem.read_u32(at + 4)});
      if (out.back().first == kEndList) break;
    }
    return out;
  }
  std::vector<uint8_t> record(uint32_t at, uint32_t bytes = 16) const { return mem.read_bytes(at, bytes); }
  uint32_t world_cursor() const { return mem.read_u32(gfx::kFrameGfx + gfx::frame_gfx::kWorldCursor); }

  uint32_t world_ = 0;
};

// A light record as the microcode reads it; the bytes not written keep the pool's pattern.
std::vector<uint8_t> light_record(std::vector<uint8_t> colour, std::vector<uint8_t> direction) {
  return {colour[0], colour[1], colour[2], 0xA5, colour[0], colour[1], colour[2], 0xA5,
          direction[0], direction[1], direction[2], 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
}

TEST_F(SceneLights, ModelListTakesPointLightsInTheOrderAddedUpToSevenLights) {
  level(1);
  run(scene::kSetLightSetAmbient, {0, 10, 20, 30});
  global_lights(2, {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12});
  run(scene::kEmitZoneLightLists);
  const uint32_t ambient = mem.read_u32(set_address(0) + ls::kAmbientRecord);

  // Six lights above the threshold around the object at (100, 200, 50); the sixth, at the
  // object's own position, is the nearest and is dropped: two directional lights leave room for 5.
  add(0, {.x = 108, .y = 196, .height = 54, .r = 240, .g = 120, .b = 3, .range = 16});  // w = 2/3
  add(0, {.x = 108, .y = 208, .height = 50, .r = 200, .g = 255, .b = 1, .range = 16});  // w = 1/2
  add(0, {.x = 900, .y = 200, .height = 50, .r = 50, .range = 0});                     // w = 1, far
  add(0, {.x = 100, .y = 200, .height = 50, .r = 255, .g = 254, .b = 253, .range = 255});
  add(0, {.x = 104, .y = 200, .height = 50, .r = 7, .range = 255});
  add(0, {.x = 100, .y = 200, .height = 50, .r = 99, .g = 99, .b = 99, .range = 0});
  const uint32_t used = mem.read_u16(gfx::kPoolUsed);
  const uint32_t model = apply(0, 100, 200, 50);

  // Records first (2 units each), then the list of t + 3 commands.
  const uint32_t records = kBank0 + 8 * used;
  EXPECT_EQ(model, records + 16 * 5);
  EXPECT_EQ(mem.read_u16(gfx::kPoolUsed), used + 10 + 8);
  const Commands expected = {{kSetLightCount, 168},
                             {0xDC080C0A, records},
                             {0xDC080F0A, records + 16},
                             {0xDC08120A, records + 32},
                             {0xDC08150A, records + 48},
                             {0xDC08180A, records + 64},
                             {0xDC081B0A, ambient},
                             {kEndList, 0}};
  EXPECT_EQ(list(model), expected);
  // Weight 2/3 and 1/2; directions x, height, y scaled by 127 / (largest + 64), truncated.
  EXPECT_EQ(record(records), light_record({160, 80, 2}, {14, 7, 0xF9}));
  EXPECT_EQ(record(records + 16), light_record({100, 127, 0}, {14, 0, 14}));
  EXPECT_EQ(record(records + 32), light_record({50, 0, 0}, {117, 0, 0}));
  // A light at the object's position: s = 0, weight 1 whatever its range, direction 0, 0, 0.
  EXPECT_EQ(record(records + 48), light_record({255, 254, 253}, {0, 0, 0}));
  // |d| = 4 < 8: s clamps at 0, so the full colour too.
  EXPECT_EQ(record(records + 64), light_record({7, 0, 0}, {7, 0, 0}));
}

TEST_F(SceneLights, WeightIsComparedWidenedToDoubleAndMustExceedTheThreshold) {
  level(1);
  run(scene::kEmitZoneLightLists);
  const uint32_t zone_list = mem.read_u32(set_address(0) + ls::kZoneList);
  add(0, {.x = 108, .y = 196, .height = 54, .r = 240, .range = 16});  // w = 0.6666667f
  struct Case {
    double threshold;
    bool taken;
  };
  const Case cases[] = {
      {2.0 / 3.0, true},                                             // below the float, above in float
      {static_cast<double>(64.0f / 96.0f), false},                  // equal: not greater
      {std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const Case& c : cases) {
    D(scene::kLightWeightThreshold, c.threshold);
    const uint32_t model = apply(0, 100, 200, 50);
    if (c.taken) {
      EXPECT_NE(model, zone_list) << c.threshold;
      EXPECT_EQ(list(model).front(), (Command{kSetLightCount, 24})) << c.threshold;
    } else {
      EXPECT_EQ(model, zone_list) << c.threshold;
    }
  }
  // The constants are read on every call: a threshold of 1 leaves only the zone list.
  D(scene::kLightWeightThreshold, 1.0);
  EXPECT_EQ(apply(0, 100, 200, 50), zone_list);
}

TEST_F(SceneLights, ZoneListWithoutLightsLoadsTheAmbientAsLightOne) {
  level(2);
  run(scene::kSetLightSetAmbient, {1, 0x11, 0x22, 0x33});
  run(scene::kEmitZoneLightLists);
  // Set 0 takes units 0..3, set 1 units 4..7: its ambient record, then its list.
  const uint32_t ambient = mem.read_u32(set_address(1) + ls::kAmbientRecord);
  const uint32_t zone_list = mem.read_u32(set_address(1) + ls::kZoneList);
  EXPECT_EQ(ambient, kBank0 + 32);
  EXPECT_EQ(zone_list, kBank0 + 40);
  EXPECT_EQ(record(ambient, 8), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0xA5, 0x11, 0x22, 0x33, 0xA5}));
  EXPECT_EQ(list(zone_list), (Commands{{kSetLightCount, 0}, {0xDC08060A, ambient}, {kEndList, 0}}));
  // No directional light: nothing is appended to the world list.
  EXPECT_EQ(world_cursor(), world_);
  // No point light: the model gets the zone list, as from getLightSetParam.
  EXPECT_EQ(apply(1, 0, 0, 0), zone_list);
  EXPECT_EQ(run(scene::kGetLightSetParam, {0x101}), zone_list);
  EXPECT_EQ(mem.read_u16(gfx::kPoolUsed), 8u);
}

TEST_F(SceneLights, FullSetsAndClearedCounts) {
  level(3);
  for (uint8_t i = 0; i < 16; ++i) add(2, {.x = 1.5f * i, .y = 2, .height = 3, .r = i, .g = 2, .b = 3, .range = 9});
  const std::vector<uint8_t> full = mem.read_bytes(set_address(2), sl::kSetBytes);
  add(2, {.x = 99, .r = 99});
  EXPECT_EQ(mem.read_bytes(set_address(2), sl::kSetBytes), full);
  EXPECT_EQ(mem.read_u8(set_address(2) + ls::kPointCount), 16);
  // Slot 15 as added: position floats, colour, range.
  const uint32_t slot = set_address(2) + ls::kPoints + 15 * ls::kPointBytes;
  EXPECT_EQ(mem.read_f32(slot), 22.5f);
  EXPECT_EQ(mem.read_f32(slot + 8), 3.0f);
  EXPECT_EQ(record(slot + 12, 4), (std::vector<uint8_t>{15, 2, 3, 9}));

  // With three zones only sets 0..2 are cleared.
  for (uint32_t n = 0; n < 6; ++n) mem.write_u8(set_address(n) + ls::kPointCount, static_cast<uint8_t>(n + 1));
  run(scene::kClearPointLights);
  for (uint32_t n = 0; n < 6; ++n) EXPECT_EQ(mem.read_u8(set_address(n) + ls::kPointCount), n < 3 ? 0 : n + 1) << n;

  // clearSceneLights zeroes the whole block.
  run(scene::kClearSceneLights);
  for (uint8_t b : mem.read_bytes(sl::kBlock, sl::kBytes)) ASSERT_EQ(b, 0);
}

TEST_F(SceneLights, ExhaustedPoolKeepsTheLaterSetsAndSkipsTheDirectionalLights) {
  level(4);
  global_lights(1, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0});
  for (uint32_t n = 0; n < 4; ++n) {
    mem.write_u32(set_address(n) + ls::kZoneList, 0x1000 + n);
    mem.write_u32(set_address(n) + ls::kAmbientRecord, 0x2000 + n);
  }
  // Room for two zones (4 units each) and the third zone's ambient record, not its list.
  mem.write_u16(gfx::kPoolUsed, static_cast<uint16_t>(gfx::kFramePoolUnits - 9));
  run(scene::kEmitZoneLightLists);
  EXPECT_NE(mem.read_u32(set_address(1) + ls::kZoneList), 0x1001u);
  for (uint32_t n = 2; n < 4; ++n) {
    EXPECT_EQ(mem.read_u32(set_address(n) + ls::kZoneList), 0x1000 + n) << n;
    EXPECT_EQ(mem.read_u32(set_address(n) + ls::kAmbientRecord), 0x2000 + n) << n;
  }
  EXPECT_EQ(world_cursor(), world_);
  EXPECT_EQ(mem.read_u16(gfx::kPoolUsed), gfx::kFramePoolUnits);

  // A model whose records or list do not fit is drawn with its zone list.
  add(1, {.r = 9});
  for (int32_t left : {1, 2, 3}) {
    mem.write_u16(gfx::kPoolUsed, static_cast<uint16_t>(gfx::kFramePoolUnits - left));
    EXPECT_EQ(apply(1, 0, 0, 0), mem.read_u32(set_address(1) + ls::kZoneList)) << left;
  }
}

TEST_F(SceneLights, DrawPassResetBuildsTheListsInTheNewBank) {
  level(2);
  run(scene::kSetLightSetAmbient, {0, 1, 2, 3});
  global_lights(2, {10, 20, 30, 0x7F, 0x81, 0}, {40, 50, 60, 1, 2, 3});
  mem.write_u16(gfx::kPoolUsed, 77);
  run(kResetFrameDrawQueues);
  EXPECT_EQ(mem.read_u8(gfx::kPoolBank), 1);
  for (uint32_t n = 0; n < 2; ++n) {
    const uint32_t ambient = mem.read_u32(set_address(n) + ls::kAmbientRecord);
    const uint32_t zone_list = mem.read_u32(set_address(n) + ls::kZoneList);
    EXPECT_EQ(ambient, kBank1 + 32 * n) << n;
    EXPECT_EQ(zone_list, kBank1 + 32 * n + 8) << n;
    EXPECT_EQ(list(zone_list), (Commands{{kSetLightCount, 48}, {0xDC080C0A, ambient}, {kEndList, 0}})) << n;
  }
  // The directional records and their list follow; the world list calls it once.
  const uint32_t records = kBank1 + 64, dir_list = records + 32;
  EXPECT_EQ(world_cursor(), world_ + 8);
  EXPECT_EQ(list(world_).front(), (Command{gfx::kGDL, dir_list}));
  EXPECT_EQ(list(dir_list), (Commands{{load_light(1), records}, {load_light(2), records + 16}, {kEndList, 0}}));
  EXPECT_EQ(record(records), light_record({10, 20, 30}, {0x7F, 0x81, 0}));
  EXPECT_EQ(record(records + 16), light_record({40, 50, 60}, {1, 2, 3}));

  // setGlobalLights: count 1 keeps light 2's bytes, count 0 only the count.
  global_lights(1, {9, 9, 9, 9, 9, 9}, {8, 8, 8, 8, 8, 8});
  EXPECT_EQ(mem.read_bytes(sl::kBlock, 13),
            (std::vector<uint8_t>{1, 9, 9, 9, 9, 9, 9, 40, 50, 60, 1, 2, 3}));
  global_lights(0, {7, 7, 7, 7, 7, 7}, {7, 7, 7, 7, 7, 7});
  EXPECT_EQ(mem.read_bytes(sl::kBlock, 13),
            (std::vector<uint8_t>{0, 9, 9, 9, 9, 9, 9, 40, 50, 60, 1, 2, 3}));
}

}  // namespace lights_test
}  // namespace
