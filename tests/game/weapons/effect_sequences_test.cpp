// Effect sequences and emitters spawned through the real spawner and run frame by frame by the real
// update pass, with a recorder in place of the spawner for their sub-effects (or the real one where
// effects nest): due times and index order, positions around the angle, the default extra, repeat
// blocks and their draws, the bound on a block without end, and the emitter's draws and duration.
#include "game/weapons/effect_sequences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/weapons/contract.h"
#include "game/weapons/effect_spawner.h"
#include "tests/game/weapons/effect_world.h"

namespace {
namespace effect_sequences_test {

using namespace effecttest;
namespace wp = game::weapons;

constexpr uint32_t kEnd = 0, kRepeat = 0xFFFFFFFF, kDefault = 0xFFFFFFFF;

// A SequenceEntry: an effect entry, or a repeat entry (effect kRepeat, extra a RepeatSpec, a and b
// the least and greatest clock rewind), or an end entry (effect kEnd).
struct Entry {
  float due, a = 0, b = 0, height = 0;
  uint16_t angle = 0;
  uint32_t effect = kEnd, extra = 0;
};

// What the spawner was asked for a sub-effect.
struct Sub {
  float x, y, height;
  uint32_t angle, zone, scale, definition, extra;
};

class EffectSequences : public EffectWorld {
 protected:
  void SetUp() override {
    EffectWorld::SetUp();
    K(wp::kEmitterChanceRange, 1.0f);
    K(wp::kEmitterSpreadDivisor, 2.0f);
    position = point(100.0f, 200.0f, 10.0f);
    fresh_pool();
    // Sub-effects are recorded; the effects a test starts itself go through the real spawner.
    fake(wp::kSpawnEffect).does([this](uint8_t* rdram, quorl_context* ctx) {
      if (starting) return wp::func_800A5BD8(rdram, ctx);
      auto a = [&](int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); };
      const uint32_t sp = quorl::arg_u32(ctx, quorl::r_sp);
      subs.push_back({mem.read_f32(a(0)), mem.read_f32(a(0) + 4), mem.read_f32(a(0) + 8), a(1), a(2), a(3),
                      mem.read_u32(sp + 0x10), mem.read_u32(sp + 0x14)});
    });
  }
  void start(uint32_t definition, uint32_t angle, float scale, uint32_t extra) {
    starting = true;
    spawn_effect(definition, position, angle, 3, scale, extra);
    starting = false;
  }

  uint32_t repeat_spec(uint8_t least, uint8_t greatest, uint8_t back) {
    const uint32_t p = scratch(4);
    bytes(p, {least, greatest, back});
    return p;
  }
  // A sequence of the entries, spawned through the real spawner.
  uint32_t sequence(const std::vector<Entry>& entries, uint32_t angle = 0, float scale = 1.0f, uint32_t extra = 0) {
    const uint32_t array = scratch(28 * static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      const uint32_t a = array + 28 * static_cast<uint32_t>(i);
      words(a, {bits(e.due), bits(e.a), bits(e.b), bits(e.height), static_cast<uint32_t>(e.angle) << 16, e.effect,
                e.extra});
    }
    start(definition(1, {array}), angle, scale, extra);
    return pending().back();
  }
  uint32_t emitter(int32_t duration, float chance, float scale = 1.5f) {
    start(definition(11, {static_cast<uint32_t>(duration), bits(6.0f), bits(2.0f), bits(chance), kSubEffect}),
          0x4000, scale, 0x99);
    return pending().back();
  }
  bool alive(uint32_t r) const { return mem.read_u32(r) != 0; }
  void next_frame() {
    mem.write_u32(game::kFrameCounter, mem.read_u32(game::kFrameCounter) + 1);
    updates();
  }

  static constexpr uint32_t kSubEffect = 0x80500000;
  uint32_t position = 0;
  std::vector<Sub> subs;
  bool starting = false;
};

TEST_F(EffectSequences, EntriesFallDueInIndexOrderAroundTheSequencesPosition) {
  K(game::kFrameTimeScale, 2.0f);
  const uint32_t r = sequence({{1.0f, 4.0f, 2.0f, 3.0f, 0xF000, 0x80500010, kDefault},
                               {2.0f, -1.0f, 5.0f, 0.0f, 0x0010, 0x80500020, 0x55},
                               {2.5f}},
                              0x3000, 1.5f, 0x1234);
  updates();
  ASSERT_EQ(subs.size(), 2u);
  const float c = cosine(0x3000), s = sine(0x3000);
  const Sub& first = subs[0];
  EXPECT_EQ(first.x, 100.0f + (c * 4.0f - 2.0f * s) * 1.5f);
  EXPECT_EQ(first.y, 200.0f + (s * 4.0f + 2.0f * c) * 1.5f);
  EXPECT_EQ(first.height, 10.0f + 1.5f * 3.0f);
  EXPECT_EQ(first.angle, 0x2000u) << "the angles add modulo a turn";
  EXPECT_EQ(first.definition, 0x80500010u);
  EXPECT_EQ(first.extra, 0x1234u) << "the sequence's default extra";
  const Sub& second = subs[1];
  EXPECT_EQ(second.x, 100.0f + (c * -1.0f - 5.0f * s) * 1.5f);
  EXPECT_EQ(second.y, 200.0f + (s * -1.0f + 5.0f * c) * 1.5f);
  EXPECT_EQ(second.height, 10.0f);
  EXPECT_EQ(second.angle, 0x3010u);
  EXPECT_EQ(second.definition, 0x80500020u);
  EXPECT_EQ(second.extra, 0x55u);
  for (const Sub& sub : subs) {
    EXPECT_EQ(sub.zone, 3u);
    EXPECT_EQ(sub.scale, bits(1.5f));
  }
  EXPECT_TRUE(alive(r));
  EXPECT_EQ(mem.read_u32(r + wp::sequence_record::kIndex), 2u);
  EXPECT_EQ(mem.read_f32(r + wp::sequence_record::kClock), 2.0f);

  next_frame();
  EXPECT_FALSE(alive(r)) << "the end entry fell due";
  EXPECT_EQ(subs.size(), 2u);
}

TEST_F(EffectSequences, AnEndEntryDueAtZeroEndsTheFirstUpdate) {
  const uint32_t r = sequence({{0.0f}, {0.0f, 0, 0, 0, 0, 0x80500010, 0}});
  updates();
  EXPECT_FALSE(alive(r));
  EXPECT_TRUE(subs.empty());
}

TEST_F(EffectSequences, RepeatBlocksPlayTheirCountPlusOneAndDrawTheCountOnlyWhereTheBoundsDiffer) {
  struct Case {
    uint8_t least, greatest;
  };
  for (const Case& c : {Case{2, 2}, Case{1, 1}, Case{2, 5}}) {
    SCOPED_TRACE(std::to_string(c.least) + ".." + std::to_string(c.greatest));
    fresh_pool();
    subs.clear();
    // One effect entry, then a repeat that rewinds by 0.5 + randFloat(1.0) and steps back over it.
    const uint32_t r = sequence({{1.0f, 0, 0, 0, 0, 0x80500010, 0},
                                 {1.0f, 0.5f, 1.5f, 0, 0, kRepeat, repeat_spec(c.least, c.greatest, 1)},
                                 {0.0f}});
    draws.clear();
    std::vector<size_t> draws_before_update;
    for (int frame = 0; alive(r) && frame < 40; ++frame) {
      draws_before_update.push_back(draws.size());
      next_frame();
    }
    ASSERT_FALSE(alive(r));
    size_t ints = 0;
    for (const Draw& d : draws) ints += d.is_int ? 1 : 0;
    const uint32_t count = c.least == c.greatest ? c.least : c.least + draws[0].value % (c.greatest - c.least);
    EXPECT_EQ(ints, c.least == c.greatest ? 0u : 1u);
    if (ints == 1) {
      EXPECT_TRUE(draws[0].is_int) << "the count is drawn on entering the block";
    }
    EXPECT_EQ(subs.size(), count + 1);
    EXPECT_EQ(draws.size() - ints, count) << "one rewind draw per repeat";
    for (const Draw& d : draws) {
      if (!d.is_int) {
        EXPECT_EQ(d.range, 1.0f);
      }
    }
    EXPECT_EQ(mem.read_u32(r + wp::sequence_record::kRepeat), 0u);
  }
}

TEST_F(EffectSequences, ARepeatThatCannotEndInOneUpdateEndsTheSequenceAtTheBound) {
  struct Case {
    uint8_t least, greatest;
    bool reported;  // the first case only: the report comes once a run
  };
  for (const Case& c : {Case{0xFF, 0xFF, true}, Case{0, 0, false}}) {
    SCOPED_TRACE(std::to_string(c.least));
    fresh_pool();
    subs.clear();
    const uint32_t r =
        sequence({{0.0f, 0, 0, 0, 0, 0x80500010, 0}, {0.0f, 0, 0, 0, 0, kRepeat, repeat_spec(c.least, c.greatest, 1)}});
    testing::internal::CaptureStderr();
    updates();
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(alive(r));
    EXPECT_EQ(subs.size(), static_cast<size_t>(wp::kSequenceStepLimit / 2));
    EXPECT_EQ(report.find("Effect sequence 0x") != std::string::npos, c.reported) << report;
  }
}

TEST_F(EffectSequences, EmitterSprinklesItsSubEffectWithSixDrawsSummedInOrder) {
  const uint32_t r = emitter(10, 0.5f);
  // The chance, then x, x, y, y, height, height; the spread halves are 6 and 2 times 1.5 over 2.
  script = {0.25f, 1.0f, 2.0f, 3.0f, 4.0f, 0.5f, 0.75f};
  draws.clear();
  next_frame();
  std::vector<float> ranges;
  for (const Draw& d : draws) ranges.push_back(d.range);
  EXPECT_EQ(ranges, (std::vector<float>{1.0f, 9.0f, 9.0f, 9.0f, 9.0f, 3.0f, 3.0f}));
  ASSERT_EQ(subs.size(), 1u);
  const float h = 6.0f * 1.5f / 2.0f, v = 2.0f * 1.5f / 2.0f;
  EXPECT_EQ(subs[0].x, ((-h + 1.0f) + 100.0f) + (-h + 2.0f));
  EXPECT_EQ(subs[0].y, ((-h + 3.0f) + 200.0f) + (-h + 4.0f));
  EXPECT_EQ(subs[0].height, ((-v + 0.5f) + 10.0f) + (-v + 0.75f));
  EXPECT_EQ(subs[0].angle, 0u);
  EXPECT_EQ(subs[0].zone, 3u);
  EXPECT_EQ(subs[0].scale, bits(1.5f));
  EXPECT_EQ(subs[0].definition, kSubEffect);
  EXPECT_EQ(subs[0].extra, 0u);

  // A chance draw that is not below the probability spawns nothing and draws nothing more.
  script = {0.5f};
  draws.clear();
  next_frame();
  EXPECT_EQ(draws.size(), 1u);
  EXPECT_EQ(subs.size(), 1u);
  EXPECT_TRUE(alive(r));
}

TEST_F(EffectSequences, EmitterDrawsOnceAFrameWithChanceZeroAndEndsAfterItsDurationWithoutADraw) {
  const uint32_t brief = emitter(0, 1.0f);
  const uint32_t r = emitter(4, 0.0f);
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(frame);
    draws.clear();
    updates();
    EXPECT_EQ(draws.size(), 1u) << "the brief one ends without a draw";
    EXPECT_TRUE(alive(r));
    EXPECT_FALSE(alive(brief));
    mem.write_u32(game::kFrameCounter, mem.read_u32(game::kFrameCounter) + 1);
  }
  draws.clear();
  updates();
  EXPECT_FALSE(alive(r));
  EXPECT_TRUE(draws.empty());
  EXPECT_TRUE(subs.empty());
}

TEST_F(EffectSequences, NestedEffectsSpawnThroughTheRealSpawner) {
  // A sequence whose entry is an emitter whose sub-effect is a point light.
  const uint32_t light = definition(3);
  const uint32_t inner = definition(11, {10, bits(0.0f), bits(0.0f), bits(1.0f), light});
  const uint32_t array = scratch(56);
  words(array, {bits(0.0f), bits(2.0f), 0, 0, 0, inner, 0, bits(100.0f)});
  start(definition(1, {array}), 0, 1.0f, 0);
  starting = true;
  updates();  // the sequence spawns the emitter
  const std::vector<uint32_t> emitters = kind_list(56);
  ASSERT_EQ(emitters.size(), 1u);
  EXPECT_EQ(mem.read_f32(emitters[0] + wp::emitter_record::kPosition), 102.0f);
  next_frame();  // the emitter spawns the light at its own place (no spread)
  const std::vector<uint32_t> lights = kind_list(54);
  ASSERT_EQ(lights.size(), 1u);
  EXPECT_EQ(mem.read_u32(lights[0] + 0x0C), light);
  EXPECT_EQ(mem.read_f32(lights[0] + wp::point_light_record::kPosition), 102.0f);
  EXPECT_EQ(mem.read_u8(lights[0] + wp::point_light_record::kZone), 3);
}

}  // namespace effect_sequences_test
}  // namespace
