// Light and flash effects spawned through the real spawner and run by the real update pass: the
// bytes handed to the recording addPointLight, applyLightingPreset and setLightSetAmbient, the
// overlay words the real setViewOverlayColor writes, the fades with each function's own split
// constants, and the end of each effect.
#include "game/weapons/light_effects.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "game/gameplay/drawpass.h"
#include "game/scene/contract.h"
#include "game/weapons/effect_spawner.h"
#include "tests/game/weapons/effect_world.h"

namespace {
namespace light_effects_test {

using namespace effecttest;
namespace wp = game::weapons;
namespace scene = game::scene;

constexpr float kSplit = 2147483648.0f;
constexpr uint32_t kZone = 1;

class LightEffects : public EffectWorld {
 protected:
  void SetUp() override {
    stood_in.clear();
    EffectWorld::SetUp();
    D(wp::kPointLightEnd, 1.0);
    K(wp::kPointLightFadeStart, 0.5f);
    K(wp::kPointLightFadeBase, 1.0f);
    D(wp::kLightingFlashEnd, 1.0);
    D(wp::kScreenFlashEnd, 1.0);
    K(wp::kScreenFlashFadeStart, 0.5f);
    K(wp::kScreenFlashFadeBase, 1.0f);
    K(wp::kScreenFlashFadeFactor, 510.0f);
    K(wp::kScreenFlashSplit, kSplit);
    for (uint32_t k = 0; k < 3; ++k) K(wp::kPointLightSplits + 4 * k, kSplit);
    for (uint32_t k = 0; k < 12; ++k) K(wp::kLightingFlashSplits + 4 * k, kSplit);
    // The level's lighting: light 1 and 2 colours and directions, the scene colour; zone 1's
    // ambient colour.
    level = place_level({gametest::Zone{}, gametest::Zone{}});
    bytes(level + 620, {55, 200, 100, 1, 2, 3, 30, 20, 10, 4, 5, 6, 100, 100, 100});
    bytes(level + scene::level_environment::kZones + 32 * kZone + scene::level_zone::kAmbient, {50, 60, 70});
    position = point(100.0f, 200.0f, 10.0f);
    fresh_pool();
  }

  void at(int32_t e) { mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(kNow + e)); }
  void update_at(int32_t e) {
    at(e);
    updates();
  }
  bool alive(uint32_t r) const { return mem.read_u32(r) != 0; }
  // An effect from the real spawner at the frame kNow.
  uint32_t spawn(uint32_t definition) {
    at(0);
    spawn_effect(definition, position, 0, 0x300 | kZone, 1.0f, 0);
    return pending().back();
  }
  // Kind 6: light 1 (255, 0, 100), light 2 (10, 20, 30), scene colour 0 and the zone ambient
  // colour `ambient`, over four frames.
  uint32_t lighting_flash(std::array<uint8_t, 3> ambient = {250, 250, 250}) {
    const uint32_t d = definition(6, {}, 0x24);
    bytes(d + 4, {255, 0, 100, 9, 9, 9, 10, 20, 30, 9, 9, 9, 0, 0, 0});
    bytes(d + 0x19, {ambient[0], ambient[1], ambient[2]});
    mem.write_u32(d + 0x1C, 4);
    return d;
  }
  // The presets applyLightingPreset is given, each as its 15 bytes.
  std::vector<std::vector<uint8_t>> presets;
  Recorder& record_presets() {
    return fake(scene::kApplyLightingPreset).does([this](uint8_t*, quorl_context* ctx) {
      presets.push_back(mem.read_bytes(quorl::arg_u32(ctx, quorl::r_a0), 15));
    });
  }

  uint32_t level = 0, position = 0;
};

TEST_F(LightEffects, PointLightIsAddedAtFullColourThenFadesWithItsSplitsAndEnds) {
  Recorder& light = fake(scene::kAddPointLight);
  const uint32_t d = definition(3, {}, 0x10);
  bytes(d + 4, {200, 100, 50, 77});
  mem.write_u32(d + 8, 8);
  const uint32_t r = spawn(d);
  // The frame, then the colour added, none once the effect ends. From u = 0.5 on the colour is
  // (1 - u) x 2 times the definition's.
  struct Step {
    int32_t e;
    std::optional<std::array<uint32_t, 3>> colour;
  };
  const Step frames[] = {{0, {{200, 100, 50}}},
                          {4, {{200, 100, 50}}},
                          {6, {{100, 50, 25}}},
                          {7, {{50, 25, 12}}},
                          {8, std::nullopt}};
  for (const Step& f : frames) {
    SCOPED_TRACE(f.e);
    const size_t before = light.count();
    update_at(f.e);
    if (!f.colour) {
      EXPECT_EQ(light.count(), before);
      EXPECT_FALSE(alive(r));
      continue;
    }
    ASSERT_EQ(light.count(), before + 1);
    const Seen s = light.last();
    EXPECT_EQ(s.a[0], kZone);
    EXPECT_EQ(s.a[1], r + wp::point_light_record::kPosition);
    EXPECT_EQ((std::array<uint32_t, 3>{s.a[2], s.a[3], s.stack[0]}), *f.colour);
    EXPECT_EQ(s.stack[1], 77u);
  }

  // Each colour has its own split: 50 at or above a green split of 40 gives 10.
  fresh_pool();
  K(wp::kPointLightSplits + 4, 40.0f);
  spawn(d);
  update_at(6);
  EXPECT_EQ((std::array<uint32_t, 3>{light.last().a[2], light.last().a[3], light.last().stack[0]}),
            (std::array<uint32_t, 3>{100, 10, 25}));
}

TEST_F(LightEffects, APointLightConvertsFrameAndStartApartAFlashTheirDifference) {
  // At 16,777,216 and one frame later both convert to the same float: u = 0 for the point light,
  // while the flash's difference of one frame gives u = 1/8.
  Recorder& light = fake(scene::kAddPointLight);
  record_presets();
  K(wp::kPointLightFadeStart, 0.1f);  // u = 1/8 would already fade
  mem.write_u32(game::kFrameCounter, 16777216);
  const uint32_t d = definition(3, {}, 0x10);
  bytes(d + 4, {200, 100, 50, 77});
  mem.write_u32(d + 8, 8);
  spawn_effect(d, position, 0, kZone, 1.0f, 0);
  const uint32_t flash = lighting_flash();
  mem.write_u32(flash + 0x1C, 8);
  spawn_effect(flash, position, 0, kZone, 1.0f, 0);
  mem.write_u32(game::kFrameCounter, 16777217);
  updates();
  ASSERT_EQ(light.count(), 1u);
  EXPECT_EQ(light.last().a[2], 200u);
  ASSERT_EQ(presets.size(), 1u);
  EXPECT_EQ(presets[0][0], 230u) << "255 + (55 - 255) / 8";
}

TEST_F(LightEffects, LightingFlashBlendsEveryByteTowardsTheLevelsAndRestoresItAtTheEnd) {
  record_presets();
  Recorder& ambient = fake(scene::kSetLightSetAmbient);
  Recorder& restore = fake(scene::kApplyLevelLighting);
  const uint32_t r = spawn(lighting_flash());
  update_at(0);
  ASSERT_EQ(presets.size(), 1u);
  EXPECT_EQ(presets[0], (std::vector<uint8_t>{255, 0, 100, 1, 2, 3, 10, 20, 30, 4, 5, 6, 0, 0, 0}));
  auto last_ambient = [&] {
    const Seen a = ambient.last();
    return std::array<uint32_t, 4>{a.a[0], a.a[1], a.a[2], a.a[3]};
  };
  EXPECT_EQ(last_ambient(), (std::array<uint32_t, 4>{kZone, 250, 250, 250}));
  // u = 0.25; the scene's green and the ambient's blue have splits of 20 and 200.
  K(wp::kLightingFlashSplits + 4 * 7, 20.0f);
  K(wp::kLightingFlashSplits + 4 * 11, 200.0f);
  update_at(1);
  ASSERT_EQ(presets.size(), 2u);
  EXPECT_EQ(presets[1], (std::vector<uint8_t>{205, 50, 100, 1, 2, 3, 15, 20, 25, 4, 5, 6, 25, 5, 25}));
  EXPECT_EQ(last_ambient(), (std::array<uint32_t, 4>{kZone, 200, 202, 5}));
  EXPECT_EQ(restore.count(), 0u);

  update_at(4);
  EXPECT_FALSE(alive(r));
  EXPECT_EQ(presets.size(), 2u);
  EXPECT_EQ(ambient.count(), 2u);
  EXPECT_EQ(restore.count(), 1u);
}

TEST_F(LightEffects, OfTwoLightingFlashesInOneFrameTheLaterWins) {
  record_presets();
  spawn(lighting_flash());
  spawn(lighting_flash({0, 0, 0}));
  update_at(1);
  ASSERT_EQ(presets.size(), 2u);
  EXPECT_EQ(presets[0], presets[1]);
  // The real setLightSetAmbient: the light set of the zone ends with the second flash's blend from
  // 0 towards (50, 60, 70).
  const uint32_t set = scene::scene_lights::kSets + scene::scene_lights::kSetBytes * kZone;
  EXPECT_EQ(mem.read_bytes(set, 3), (std::vector<uint8_t>{12, 15, 17}));
}

TEST_F(LightEffects, ScreenFlashColoursEveryViewAndFadesItsAlpha) {
  Recorder& restore = fake(scene::kApplyLevelLighting);
  const uint32_t d = definition(7, {}, 0x10);
  bytes(d + 4, {10, 20, 30});
  mem.write_u32(d + 8, 8);
  const uint32_t r = spawn(d);
  auto overlays = [&] {
    std::vector<uint32_t> out;
    for (uint32_t v = 0; v < 4; ++v) out.push_back(mem.read_u32(game::kViewOverlayColors + 4 * v));
    return out;
  };
  for (uint32_t v = 0; v < 4; ++v) mem.write_u32(game::kViewOverlayColors + 4 * v, 0x11111111);
  set_counts({.humans = 4, .views = 4, .players = 4});
  update_at(2);
  EXPECT_EQ(overlays(), (std::vector<uint32_t>(4, 0x0A141EFF)));
  // u = 0.75: alpha (1 - u) x 510, truncated.
  update_at(6);
  EXPECT_EQ(overlays(), (std::vector<uint32_t>(4, 0x0A141E7F)));
  // One view: only its overlay; the alpha through the split of 100.
  set_counts({.humans = 1, .views = 1, .players = 1});
  K(wp::kScreenFlashSplit, 100.0f);
  for (uint32_t v = 0; v < 4; ++v) mem.write_u32(game::kViewOverlayColors + 4 * v, 0x11111111);
  update_at(6);
  EXPECT_EQ(overlays(), (std::vector<uint32_t>{0x0A141E1B, 0x11111111, 0x11111111, 0x11111111}));
  EXPECT_EQ(restore.count(), 0u);

  update_at(8);
  EXPECT_FALSE(alive(r));
  EXPECT_EQ(restore.count(), 1u);
  EXPECT_EQ(overlays()[0], 0x0A141E1Bu) << "the ending update sets no overlay";
}

}  // namespace light_effects_test
}  // namespace
