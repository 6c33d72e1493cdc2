// Material and light presets through the real flush: F3DEX2 frames run as graphics tasks on
// lavapipe (validation on) with the renderer rig, the State's preset maps filled by the test; and
// the scene lights of enabled light presets reaching the perspective projections through the
// workload thread's frame map.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "renderer/display/presets.h"
#include "renderer/display/state.h"
#include "tests/renderer/frame/queue_fixture.h"
#include "tests/renderer/support/frame_builder.h"
#include "tests/renderer/support/renderer_rig.h"

namespace {
namespace presets_gpu_test {

using namespace Vexel;
using rendertest::Frame;
using rendertest::RendererRig;
using namespace rendertest::frames;

constexpr uint32_t kColor = 0x100000, kModel = 0x41300;

ProjectionLight lightAt(float x, float y, float z, float range) {
  ProjectionLight light{};
  light.position[0] = x, light.position[1] = y, light.position[2] = z;
  light.values[0] = range;
  for (int i = 0; i < 3; ++i) light.diffuseColor[i] = light.secondColor[i] = 1.0f;
  light.word0 = 0x1234;
  return light;
}

std::vector<DrawCall*> drawCallsOf(Workload& w) {
  std::vector<DrawCall*> calls;
  for (uint32_t p = 0; p < w.framebufferPairCount; ++p) {
    FramebufferPair& pair = w.framebufferPairs[p];
    for (uint32_t j = 0; j < pair.projectionCount; ++j) {
      for (uint32_t d = 0; d < pair.projections[j].drawCallCount; ++d) calls.push_back(&pair.projections[j].drawCalls[d]);
    }
  }
  return calls;
}

class PresetFlushTest : public frametest::QueueTest {
 protected:
  // Two perspective triangles of different combiners, the first under a translated model matrix
  // and primitive and environment colours.
  void writeFrame(Frame& frame) {
    frame.image.matrix(kModel, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0.25f, 0, 1});
    frame.list.colorImage(0, 2, kWidth, kColor);
    frame.mode(0);
    frame.combine(Shade);
    frame.list.projection(kPerspective).modelView(kModel).geometryMode(0xFFFFFFFF, 0);
    frame.list.raw(0xFA000000, 0x80FF4000);  // primitive colour, alpha 0
    frame.list.envColor(0xFFFFFF80);
    frame.triangle(0, 0, 1, 0, 0, 1, -2, 0xFFFFFFFF);
    frame.list.modelView(kIdentity);
    frame.combine(rasterwords::Prim);
    frame.triangle(0, 0, 1, 0, 0, 1, -2, 0xFFFFFFFF);
    frame.finish(*rig);
  }
};

TEST_F(PresetFlushTest, AMatchedMaterialSetsItsEnabledAttributesAndPlacesItsLights) {
  rig = std::make_unique<RendererRig>(device(), *shaders_);
  rig->emulator.renderToRAM = 0;
  Frame frame;
  writeFrame(frame);
  rig->runTask(kList);
  std::vector<DrawCall*> plain = drawCallsOf(*rig->state->handedOverWorkload());
  ASSERT_EQ(plain.size(), 2u);
  const uint64_t presetCombine = plain[0]->combine;
  ASSERT_NE(uint32_t(presetCombine >> 32), uint32_t(plain[1]->combine >> 32));
  // With no preset loaded the frame looked nothing up and kept nothing per key.
  State& state = *rig->state;
  EXPECT_TRUE(state.presetLibrary.resolvedKeyHashes.empty());
  EXPECT_TRUE(state.presetLibrary.materialIndicesByKeyHash.empty());

  // Presets loaded after a frame apply from the next frame on.
  PresetDrawCall drawCall;
  // Either combine word equal is enough: the high word picks the first call alone.
  drawCall.key.combineL = ~uint32_t(presetCombine);
  drawCall.key.combineH = uint32_t(presetCombine >> 32);
  drawCall.mask.attribute = kPresetMatchCombine;
  drawCall.materialPresetName = "shiny";
  state.presetLibrary.drawCallPresets["shiny calls"] = drawCall;
  PresetMaterial& material = state.materialPresets["shiny"];
  material.description.specularExponent = 4.0f;
  material.description.roughnessFactor = 0.75f;  // not enabled
  material.description.depthDecalBias = 0.5f;     // not enabled
  material.description.enabledAttributes = 1u << 8 | 1u << 12;
  material.interpolationEnabled = false;
  material.lightPresetName = "torches";
  material.lightScale = 2.0f;
  material.lightPrimColorTint = 1.0f;
  material.lightPrimAlphaAttenuation = 0.5f;
  material.lightEnvAlphaAttenuation = 1.0f;
  // Applied to the draw call only: step 19 sees no enabled preset.
  LightPreset& torches = state.lightPresets["torches"];
  torches.enabled = false;
  torches.lights["b"] = {true, lightAt(0, 0, 1, 10)};
  torches.lights["a"] = {true, lightAt(1, 2, 3, 20)};
  torches.lights["c"] = {false, lightAt(9, 9, 9, 9)};

  rig->runTask(kList);
  Workload& w = *rig->state->handedOverWorkload();
  std::vector<DrawCall*> calls = drawCallsOf(w);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0]->material.specularExponent, 4.0f);
  DrawCallMaterial expected = calls[1]->material;
  expected.specularExponent = 4.0f;
  EXPECT_EQ(std::memcmp(&calls[0]->material, &expected, sizeof expected), 0);
  EXPECT_EQ(calls[0]->interpolationEnabled, 0u);
  EXPECT_EQ(calls[1]->interpolationEnabled, 1u);
  ASSERT_EQ(w.materials.size(), 2u);
  EXPECT_EQ(w.materials[0].specularExponent, 4.0f);

  // The enabled lights in name order, at the call's model translation.
  ASSERT_LT(calls[0]->maxTransform, w.worldTransforms.size());
  const float* origin = w.worldTransforms[calls[0]->maxTransform].m[3];
  EXPECT_FLOAT_EQ(origin[0], 0.5f);
  EXPECT_FLOAT_EQ(origin[1], 0.25f);
  ASSERT_EQ(w.sceneLights.size(), 2u);
  const float prim[4] = {128 / 255.0f, 1.0f, 64 / 255.0f, 0.0f};
  const float envAlpha = 128 / 255.0f;
  struct Expected {
    float offset[3], range;
  };
  const Expected lights[2] = {{{1, 2, 3}, 20}, {{0, 0, 1}, 10}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const ProjectionLight& light = w.sceneLights[i];
    for (int c = 0; c < 3; ++c) {
      EXPECT_FLOAT_EQ(light.position[c], lights[i].offset[c] * 2.0f + origin[c]);
      EXPECT_FLOAT_EQ(light.diffuseColor[c], prim[c]);
      EXPECT_FLOAT_EQ(light.secondColor[c], prim[c]);
    }
    // Scaled, then halved by the primitive alpha 0 and attenuated by the environment alpha.
    EXPECT_FLOAT_EQ(light.values[0], lights[i].range * 2.0f * 0.5f * envAlpha);
    EXPECT_EQ(light.word0, 0x1234u);
  }

  // The answer per key stays: another frame places the same lights again.
  rig->runTask(kList);
  EXPECT_EQ(rig->state->handedOverWorkload()->sceneLights.size(), 2u);

  // A changed material applies from the next frame on; with room for one key only, the frame's
  // two keys leave one answer kept, and both calls still get theirs.
  state.materialPresets["shiny"].description.specularExponent = 6.0f;
  state.presetLibrary.resolvedKeyLimit = 1;
  rig->runTask(kList);
  calls = drawCallsOf(*rig->state->handedOverWorkload());
  ASSERT_EQ(calls.size(), 2u);
  expected = calls[1]->material;
  expected.specularExponent = 6.0f;
  EXPECT_EQ(std::memcmp(&calls[0]->material, &expected, sizeof expected), 0);
  EXPECT_LE(state.presetLibrary.resolvedKeyHashes.size(), 1u);
}

TEST_F(PresetFlushTest, EnabledLightPresetsReachThePerspectiveProjectionsOfTheFrame) {
  startRig();
  State& state = *rig->state;
  LightPreset& lamps = state.lightPresets["lamps"];
  lamps.enabled = true;
  lamps.lights["1"] = {true, lightAt(4, 5, 6, 7)};
  lamps.lights["2"] = {false, lightAt(1, 1, 1, 1)};
  LightPreset& off = state.lightPresets["off"];
  off.lights["1"] = {true, lightAt(2, 2, 2, 2)};

  Frame frame;
  writeFrame(frame);
  rig->runTask(kList);
  ASSERT_TRUE(waitProcessed(state.workloadCounter));
  Workload& w = queue().workloads[state.currentWorkloadIndex];
  ASSERT_EQ(w.sceneLights.size(), 1u);
  uint32_t perspectives = 0;
  for (uint32_t p = 0; p < w.framebufferPairCount; ++p) {
    FramebufferPair& pair = w.framebufferPairs[p];
    for (uint32_t j = 0; j < pair.projectionCount; ++j) {
      const Projection& projection = pair.projections[j];
      if (projection.type != ProjectionPerspective) continue;
      ++perspectives;
      ASSERT_EQ(projection.lightCount, 1u);
      const ProjectionLight expected = lightAt(4, 5, 6, 7);
      EXPECT_EQ(std::memcmp(&projection.lights[0], &expected, sizeof expected), 0);
    }
  }
  EXPECT_GT(perspectives, 0u);
}

}  // namespace presets_gpu_test
}  // namespace
