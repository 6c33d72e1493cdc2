// Keyframed sprite effects spawned through the real spawner and drawn by the real draw pass, with
// recorders for the view mask and the instanced model queue: sizes, alphas, values and colour
// commands of fade and grow keys over the effect's time, the reverse flag, the segment boundaries,
// list ends, each function's own split and shrink constants, and the end of the effect.
#include "game/weapons/keyframed_effects.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/scene/contract.h"
#include "game/weapons/effect_spawner.h"
#include "tests/game/weapons/effect_world.h"

namespace {
namespace keyframed_effects_test {

using namespace effecttest;
namespace wp = game::weapons;
namespace scene = game::scene;

constexpr uint32_t kDrawFadeKey = 0x800A40CC, kDrawGrowKey = 0x800A42C8;
constexpr uint32_t kFadeModel = 0x80400000, kGrowModel = 0x80400100;
constexpr float kSplit = 2147483648.0f;

// One instance the queue was given.
struct Queued {
  uint32_t model, position;
  float width, height;
  std::array<uint32_t, 8> stack;
  std::array<uint32_t, 4> commands;
};

class KeyframedSprites : public EffectWorld {
 protected:
  void SetUp() override {
    EffectWorld::SetUp();
    K(wp::kKeyReversal, 1.0f);
    for (uint32_t a : {wp::kFadeSplitFirst, wp::kFadeSplitSecond, wp::kGrowSplit, wp::kInlineGrowSplit}) K(a, kSplit);
    K(wp::kGrowShrink, 1.0f);
    K(wp::kInlineGrowShrink, 1.0f);
    mem.write_u32(scene::kModelTable + 4 * 7, kFadeModel);
    mem.write_u32(scene::kModelTable + 4 * 9, kGrowModel);
    mask = &fake(scene::kVisibleViewMask).returns(0x105);
    fake(scene::kQueueInstancedModelForViews).does([this](uint8_t*, quorl_context* ctx) {
      auto a = [&](int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); };
      Queued q{a(0), a(1), game::bits_float(a(2)), game::bits_float(a(3)), {}, {}};
      const uint32_t sp = quorl::arg_u32(ctx, quorl::r_sp);
      for (uint32_t i = 0; i < 8; ++i) q.stack[i] = mem.read_u32(sp + 0x10 + 4 * i);
      for (uint32_t i = 0; i < 4; ++i) q.commands[i] = mem.read_u32(q.stack[5] + 4 * i);
      queued.push_back(q);
    });
    position = point(100.0f, 200.0f, 10.0f);
    fresh_pool();
  }

  // A FadeKey list of one key (and its end).
  uint32_t fade_key(std::array<float, 3> times, std::array<float, 3> sizes, std::array<uint8_t, 3> alphas) {
    const uint32_t k = scratch(80);
    for (uint32_t i = 0; i < 3; ++i) {
      K(k + 4 * i, times[i]);
      K(k + 12 + 4 * i, sizes[i]);
    }
    bytes(k + 0x18, {alphas[0], alphas[1], alphas[2], 1, 2, 3, 4, 5, 6});
    mem.write_u32(k + 0x24, 7);
    K(k + 40, -1.0f);
    return k;
  }
  // A GrowKey list of one key (and its end).
  uint32_t grow_key(std::array<float, 4> times, uint16_t frames) {
    const uint32_t k = scratch(56);
    for (uint32_t i = 0; i < 4; ++i) K(k + 4 * i, times[i]);
    mem.write_u16(k + 0x10, frames);
    bytes(k + 0x12, {10, 11, 12, 13, 14, 15});
    mem.write_u32(k + 0x18, 9);
    K(k + 28, -1.0f);
    return k;
  }
  // A kind-51 effect from the real spawner, started at kNow.
  uint32_t effect(int32_t duration, uint32_t grows, uint32_t fades, float scale = 2.0f, uint32_t reverse = 0) {
    mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(kNow));
    spawn_effect(definition(4, {static_cast<uint32_t>(duration), bits(8.0f), grows, fades}), position, 0, 3, scale,
                 reverse);
    const uint32_t r = pending().back();
    updates();  // linked to its kind
    return r;
  }
  void draw_at(int32_t frames) {
    mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(kNow + frames));
    queued.clear();
    draw_pass();
  }

  Recorder* mask = nullptr;
  std::vector<Queued> queued;
  uint32_t position = 0;
};

TEST_F(KeyframedSprites, KeysReachTheQueueWithTheirSizeAlphaValueAndColours) {
  const uint32_t r = effect(10, grow_key({0.0f, 0.2f, 0.6f, 1.0f}, 300),
                            fade_key({0.0f, 0.5f, 1.0f}, {1.0f, 3.0f, 2.0f}, {0, 200, 100}));
  const float base = 2.0f * 8.0f;
  calls().clear();
  draw_at(3);
  // The view test takes the definition's radius unscaled.
  const Seen m = mask->last();
  EXPECT_EQ(m.f12, 100.0f);
  EXPECT_EQ(m.f14, 200.0f);
  EXPECT_EQ(m.a[2], bits(8.0f));
  EXPECT_EQ(m.a[3], 3u);
  ASSERT_EQ(queued.size(), 2u) << "the fade key, then the grow key";
  const float u = 3.0f / 10.0f;
  const float k = (u - 0.0f) / (0.5f - 0.0f);
  const uint32_t alpha = static_cast<uint32_t>(0.0f + k * (200.0f - 0.0f)) & 0xFF;
  const Queued& fade = queued[0];
  EXPECT_EQ(fade.model, kFadeModel);
  EXPECT_EQ(fade.position, r + wp::keyframed_record::kPosition);
  EXPECT_EQ(fade.width, (1.0f + k * (3.0f - 1.0f)) * base);
  EXPECT_EQ(fade.height, fade.width);
  EXPECT_EQ(fade.stack, (std::array<uint32_t, 8>{bits(0.0f), 0, 0, 0, 5, fade.stack[5], 2, 0}));
  EXPECT_EQ(fade.commands, (std::array<uint32_t, 4>{0xFA000000, 0x04050600 | alpha, 0xFB000000, 0x01020300}));
  const Queued& grow = queued[1];
  EXPECT_EQ(grow.model, kGrowModel);
  EXPECT_EQ(grow.width, base) << "held between t1 and t2";
  EXPECT_EQ(grow.stack[1], static_cast<uint32_t>(u * 300.0f));
  EXPECT_EQ(grow.stack[4], 5u);
  EXPECT_EQ(grow.commands, (std::array<uint32_t, 4>{0xFA000000, 0x0D0E0FFF, 0xFB000000, 0x0A0B0C00}));

  // Growing before t1, shrinking from t2; the fade's second segment; nothing past the keys.
  draw_at(1);
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[1].width, base * ((0.1f - 0.0f) / (0.2f - 0.0f)));
  draw_at(8);
  ASSERT_EQ(queued.size(), 2u);
  const float u8 = 8.0f / 10.0f, k8 = (u8 - 0.5f) / (1.0f - 0.5f);
  EXPECT_EQ(queued[0].width, (3.0f + k8 * (2.0f - 3.0f)) * base);
  EXPECT_EQ(queued[0].commands[1], 0x04050600 | (static_cast<uint32_t>(200.0f + k8 * (100.0f - 200.0f)) & 0xFF));
  EXPECT_EQ(queued[1].width, base * (1.0f - (u8 - 0.6f) / (1.0f - 0.6f)));
  draw_at(11);
  EXPECT_TRUE(queued.empty());
}

TEST_F(KeyframedSprites, ReverseFlagShowsAKeyOfTheStartAtTheEnd) {
  const uint32_t start_key = fade_key({0.0f, 0.1f, 0.2f}, {1.0f, 1.0f, 1.0f}, {50, 60, 70});
  effect(10, 0, start_key, 1.0f, 0);
  draw_at(10);
  EXPECT_TRUE(queued.empty()) << "played forwards the key is over at the end";
  fresh_pool();
  effect(10, 0, start_key, 1.0f, 0x301);  // the extra's low byte is the flag
  draw_at(10);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].commands[1], 0x04050600u | 50);
  draw_at(0);
  EXPECT_TRUE(queued.empty()) << "and the start is u = 1";
}

TEST_F(KeyframedSprites, AtAnEqualFirstAndMiddleTimeTheSecondSegmentApplies) {
  effect(10, 0, fade_key({0.5f, 0.5f, 1.0f}, {1.0f, 2.0f, 4.0f}, {10, 20, 40}), 1.0f);
  draw_at(5);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].width, 2.0f * 8.0f);
  EXPECT_EQ(queued[0].commands[1] & 0xFF, 20u);
}

TEST_F(KeyframedSprites, ListsEndAtANegativeTimeAndHiddenEffectsDrawNothing) {
  const uint32_t none = scratch(40);
  K(none, -0.5f);
  effect(10, none, none);
  calls().clear();
  draw_at(5);
  EXPECT_EQ(mask->count(), 1u);
  EXPECT_TRUE(queued.empty());

  fresh_pool();
  effect(10, grow_key({0.0f, 0.1f, 0.9f, 1.0f}, 10), fade_key({0.0f, 0.5f, 1.0f}, {1, 1, 1}, {9, 9, 9}));
  mask->returns(0x100);  // no view in the low byte
  draw_at(5);
  EXPECT_TRUE(queued.empty());
}

TEST_F(KeyframedSprites, EachFunctionConvertsAndShrinksWithItsOwnConstants) {
  K(wp::kInlineGrowSplit, 64.0f);
  K(wp::kGrowShrink, 2.0f);
  K(wp::kFadeSplitFirst, 100.0f);
  K(wp::kFadeSplitSecond, 128.0f);
  const uint32_t grows = grow_key({0.0f, 0.2f, 0.6f, 1.0f}, 300);
  const uint32_t fades = fade_key({0.0f, 0.5f, 1.0f}, {1.0f, 3.0f, 2.0f}, {0, 200, 100});
  effect(10, grows, fades);
  // At u = 0.3 the value 90 is at or above the draw handler's split of 64: 26 with bit 31, cut to 16
  // bits; the alpha 120 is above the fade's first split of 100 (and below its second).
  draw_at(3);
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].commands[1] & 0xFF, 20u);
  EXPECT_EQ(queued[1].stack[1], 26u);
  draw_at(8);
  EXPECT_EQ(queued[1].width, 16.0f * (1.0f - (0.8f - 0.6f) / (1.0f - 0.6f))) << "the draw handler's shrink constant";

  // drawGrowKey on its own: its own split and shrink constant.
  const float u = 0.3f, late = 0.8f;
  queued.clear();
  run(kDrawGrowKey, {grows, bits(u), bits(16.0f), position}, {3, 0x105});
  run(kDrawGrowKey, {grows, bits(late), bits(16.0f), position}, {3, 0x105});
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].stack[1], static_cast<uint32_t>(u * 300.0f));
  EXPECT_EQ(queued[0].stack[4], 5u);
  EXPECT_EQ(queued[1].width, 16.0f * (2.0f - (late - 0.6f) / (1.0f - 0.6f)));
  // drawFadeKey's second segment converts with its second split: 139.99 less 128.
  queued.clear();
  run(kDrawFadeKey, {fades, bits(late), bits(16.0f), position}, {3, 5});
  ASSERT_EQ(queued.size(), 1u);
  const float alpha = 200.0f + ((late - 0.5f) / (1.0f - 0.5f)) * (100.0f - 200.0f);
  EXPECT_EQ(queued[0].commands[1] & 0xFF, static_cast<uint32_t>(alpha - 128.0f));
}

TEST_F(KeyframedSprites, TheEffectEndsWhenItsDurationHasPassedAndAZeroDurationDrawsNothing) {
  const uint32_t r = effect(10, 0, fade_key({0.0f, 0.5f, 1.0f}, {1, 1, 1}, {9, 9, 9}));
  mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(kNow + 9));
  updates();
  EXPECT_NE(mem.read_u32(r), 0u);
  mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(kNow + 10));
  updates();
  EXPECT_EQ(mem.read_u32(r), 0u);

  for (int32_t duration : {0, -4}) {
    SCOPED_TRACE(duration);
    fresh_pool();
    mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(kNow));
    spawn_effect(definition(4, {static_cast<uint32_t>(duration), bits(8.0f), 0,
                                fade_key({0.0f, 0.5f, 1.0f}, {1, 1, 1}, {9, 9, 9})}),
                 position, 0, 3, 1.0f, 0);
    const uint32_t brief = pending().back();
    calls().clear();
    draw_at(0);
    EXPECT_TRUE(queued.empty());
    EXPECT_EQ(mask->count(), 0u);
    updates();
    EXPECT_EQ(mem.read_u32(brief), 0u) << "ended by its first update";
  }
}

}  // namespace keyframed_effects_test
}  // namespace
