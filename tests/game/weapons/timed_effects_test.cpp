// Timed model effects spawned through the real spawner and run over several frames by the real
// update and draw passes, with recorders for the view mask and the model queues: what each kind
// hands the queue (sizes, height offset, angle, colour commands, mask, matrix), the chaining into
// the next definition and the end frame, and the shockwave driving a real area message.
#include "game/weapons/timed_effects.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/objects/area_messages.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/weapons/effect_spawner.h"
#include "tests/game/weapons/effect_world.h"

namespace {
namespace timed_effects_test {

using namespace effecttest;
namespace wp = game::weapons;
namespace scene = game::scene;
namespace area = game::objects::area;

constexpr uint32_t kModelA = 0x80400000, kModelB = 0x80400100, kModelZero = 0x80400200;
constexpr float kSplit = 2147483648.0f;
constexpr uint32_t kZoneArg = 0x303, kZone = 3;
constexpr uint32_t kMask = 0x105;  // views 0 and 2 in the low byte

// One call of a model queue: a0..a3, the stack words, the colour commands it was given and, for
// the parts queue, the matrix.
struct Queued {
  std::string queue;
  std::array<uint32_t, 4> a;
  std::array<uint32_t, 10> stack;
  std::vector<uint32_t> commands;
  std::array<float, 16> matrix;
};

class TimedEffects : public EffectWorld {
 protected:
  void SetUp() override {
    stood_in.clear();
    EffectWorld::SetUp();
    for (uint32_t a : {wp::kTimedModelEnvSplit, wp::kTimedModelPrimSplit, wp::kRisingPuffEnvSplit,
                       wp::kRisingPuffPrimSplit, wp::kShockwaveEnvSplit, wp::kShockwavePrimSplit}) {
      K(a, kSplit);
    }
    for (uint32_t e = 0; e < 17; ++e) mem.write_u32(wp::kShockwaveMatrixTemplate + 4 * e, 0);
    for (uint32_t e = 0; e < 16; e += 5) K(wp::kShockwaveMatrixTemplate + 4 * e, 1.0f);
    mem.write_u32(scene::kModelTable + 4 * 7, kModelA);
    mem.write_u32(scene::kModelTable + 4 * 9, kModelB);
    mem.write_u32(scene::kModelTable, kModelZero);
    mask = &fake(scene::kVisibleViewMask).returns(kMask);
    capture(scene::kQueueInstancedModelForViews, 5);
    capture(scene::kQueueStretchedModelForViews, 3);
    capture(scene::kQueueModelPartsForViews, 2);
    mem.write_u8(wp::kEffectSideToggle, 1);
    position = point(100.0f, 200.0f, 10.0f);
    fresh_pool();
  }

  // A recorder at the queue that keeps its calls; the colour commands' address is stack word
  // `commands`, their count the next word.
  void capture(const game::Service& queue, uint32_t commands) {
    fake(queue).does([this, queue, commands](uint8_t*, quorl_context* ctx) {
      Queued q{queue.name, {}, {}, {}, {}};
      for (int i = 0; i < 4; ++i) q.a[i] = quorl::arg_u32(ctx, quorl::r_a0 + i);
      const uint32_t sp = quorl::arg_u32(ctx, quorl::r_sp);
      for (uint32_t i = 0; i < q.stack.size(); ++i) q.stack[i] = mem.read_u32(sp + 0x10 + 4 * i);
      for (uint32_t i = 0; i < 2 * q.stack[commands + 1] && i < 8; ++i) {
        q.commands.push_back(mem.read_u32(q.stack[commands] + 4 * i));
      }
      if (queue.vram == scene::kQueueModelPartsForViews.vram) {
        for (uint32_t i = 0; i < 16; ++i) q.matrix[i] = mem.read_f32(q.a[2] + 4 * i);
      }
      queued.push_back(q);
    });
  }

  // The frame `e` frames after kNow.
  void at(int32_t e) { mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(kNow + e)); }
  void draw_at(int32_t e) {
    at(e);
    queued.clear();
    draw_pass();
  }
  bool alive(uint32_t r) const { return mem.read_u32(r) != 0; }
  // The records in use.
  size_t live() const {
    size_t n = 0;
    for (uint32_t r = game::kProcessPool; r < game::kProcessPoolEnd; r += game::kProcessRecordSize) n += alive(r);
    return n;
  }
  // An effect from the real spawner at the frame kNow.
  uint32_t spawn(uint32_t definition, float scale, uint32_t extra, uint32_t angle = 0x4321) {
    at(0);
    spawn_effect(definition, position, angle, kZoneArg, scale, extra);
    return pending().back();
  }

  // The fields kinds 2 and 5 share: the four colours, two sizes from `first` to `second` and from
  // `third` to `fourth`, the duration, the spin and the model number.
  uint32_t model_definition(int32_t kind, std::array<float, 4> sizes, int32_t duration, uint16_t spin, int32_t model) {
    const uint32_t d = definition(kind, {}, 0x40);
    bytes(d + 4, {10, 20, 30, 40, 200, 100, 50, 255, 110, 20, 0, 240, 0, 100, 250, 55});
    for (uint32_t k = 0; k < 4; ++k) K(d + 0x14 + 4 * k, sizes[k]);
    mem.write_u32(d + 0x24, static_cast<uint32_t>(duration));
    mem.write_u16(d + 0x28, spin);
    mem.write_u32(d + 0x2C, static_cast<uint32_t>(model));
    return d;
  }
  // A kind-2 definition: sizes 4 to 8, height offsets 1 to 3, and its next.
  uint32_t timed_model(int32_t duration, uint16_t spin, uint32_t next, int32_t model = 7) {
    const uint32_t d = model_definition(2, {4.0f, 8.0f, 1.0f, 3.0f}, duration, spin, model);
    mem.write_u32(d + 0x30, next);
    return d;
  }
  // A kind-5 definition: widths 10 to 50, heights 2 to 6, model 7, the area-message flag, the
  // second model and the next.
  uint32_t shockwave(int32_t duration, uint16_t spin, uint8_t message, int32_t second, uint32_t next) {
    const uint32_t d = model_definition(5, {10.0f, 50.0f, 2.0f, 6.0f}, duration, spin, 7);
    mem.write_u8(d + 0x2A, message);
    mem.write_u32(d + 0x30, static_cast<uint32_t>(second));
    mem.write_u32(d + 0x34, next);
    return d;
  }
  // A kind-10 definition: duration, size divisors 2 to 4, height factors 1 to 3, colours, model 9.
  uint32_t rising_puff(int32_t duration, uint32_t next) {
    const uint32_t d = definition(10, {static_cast<uint32_t>(duration), bits(2.0f), bits(4.0f), bits(1.0f), bits(3.0f)},
                                  0x40);
    bytes(d + 0x18, {0, 0, 0, 0, 100, 100, 100, 100, 200, 40, 8, 4, 0, 20, 40, 60});
    mem.write_u32(d + 0x28, 9);
    mem.write_u32(d + 0x2C, next);
    return d;
  }

  Recorder* mask = nullptr;
  std::vector<Queued> queued;
  uint32_t position = 0;
};

// The colours of timed_model() and shockwave() at u = 0.25, each byte start + (end - start) u
// truncated: prim 10 + 25, 20, 30 - 7.5, 40 + 50; env 200 - 50, 100, 50 + 50, 255 - 50.
constexpr uint32_t kPrimAtQuarter = 0x2314165A, kEnvAtQuarter = 0x966464CD;

TEST_F(TimedEffects, TimedModelQueuesItsSizeHeightSpinAndColoursOrStretchesToItsEndPoint) {
  const uint32_t d = timed_model(8, 0x300, 0);
  const uint32_t r = spawn(d, 2.0f, 0);
  mem.write_u16(r + wp::timed_model_record::kSpinBase, 0xFF00);
  mem.write_u8(r + wp::timed_model_record::kSpinSign, 0xFF);
  calls().clear();
  draw_at(2);  // u = 0.25
  const float size = (4.0f + 4.0f * 0.25f) * 2.0f;
  const Seen view = mask->last();
  EXPECT_EQ(view.f12, 100.0f);
  EXPECT_EQ(view.f14, 200.0f);
  EXPECT_EQ(view.a[2], bits(size));
  EXPECT_EQ(view.a[3], kZone);
  ASSERT_EQ(queued.size(), 1u);
  const Queued& q = queued[0];
  EXPECT_EQ(q.queue, "queueInstancedModelForViews");
  EXPECT_EQ(q.a, (std::array<uint32_t, 4>{kModelA, r + 0x14, bits(10.0f), bits(10.0f)}));
  // Height 1 + 2 u; angle (0xFF00 + 2 x 0x300) x -1.
  EXPECT_EQ(std::vector<uint32_t>(q.stack.begin(), q.stack.begin() + 8),
            (std::vector<uint32_t>{bits(1.5f), 0xFB00, 0, 0, 5, q.stack[5], 2, 0}));
  EXPECT_EQ(q.commands, (std::vector<uint32_t>{0xFA000000, kPrimAtQuarter, 0xFB000000, kEnvAtQuarter}));

  // With an end point the model is stretched; the height offset is not passed.
  fresh_pool();
  const uint32_t end = point(1.0f, 2.0f, 3.0f);
  const uint32_t beam = spawn(d, 2.0f, end);
  mem.write_u16(beam + wp::timed_model_record::kSpinBase, 0x0100);
  mem.write_u8(beam + wp::timed_model_record::kSpinSign, 1);
  draw_at(2);
  ASSERT_EQ(queued.size(), 1u);
  const Queued& s = queued[0];
  EXPECT_EQ(s.queue, "queueStretchedModelForViews");
  EXPECT_EQ(s.a, (std::array<uint32_t, 4>{kModelA, beam + 0x14, beam + 0x28, bits(10.0f)}));
  EXPECT_EQ(std::vector<uint32_t>(s.stack.begin(), s.stack.begin() + 6),
            (std::vector<uint32_t>{0x0700, 1, 0, s.stack[3], 2, 5}));
  EXPECT_EQ(s.commands, q.commands);

  // Out of every view nothing is queued.
  mask->returns(0x100);
  draw_at(3);
  EXPECT_TRUE(queued.empty());
}

TEST_F(TimedEffects, EachDrawConvertsEnvAndPrimWithItsOwnSplits) {
  // A split of 100 turns a byte v >= 100 into v - 100 with bit 31: low byte v - 100.
  struct Case {
    const char* kind;
    uint32_t env_split, prim_split;
  };
  const Case cases[] = {{"timed model", wp::kTimedModelEnvSplit, wp::kTimedModelPrimSplit},
                        {"rising puff", wp::kRisingPuffEnvSplit, wp::kRisingPuffPrimSplit},
                        {"shockwave", wp::kShockwaveEnvSplit, wp::kShockwavePrimSplit}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    fresh_pool();
    K(c.env_split, 100.0f);
    K(c.prim_split, 50.0f);
    const std::string kind = c.kind;
    if (kind == "timed model") spawn(timed_model(8, 0, 0), 1.0f, 0, 0);
    if (kind == "shockwave") spawn(shockwave(8, 0, 0, 0x107, 0), 1.0f, 0, 0);
    if (kind == "rising puff") spawn(rising_puff(8, 0), 1.0f, point(1, 1, 0), 0);
    draw_at(2);
    ASSERT_EQ(queued.size(), 1u);
    if (kind == "rising puff") {
      // prim 50, 10, 2, 1 and env 75, 80, 85, 90 at u = 0.25.
      EXPECT_EQ(queued[0].commands[1], 0x000A0201u);
      EXPECT_EQ(queued[0].commands[3], 0x4B50555Au);
    } else {
      // prim 35, 20, 22, 90 and env 150, 100, 100, 205 at u = 0.25.
      EXPECT_EQ(queued[0].commands[1], 0x23141628u);
      EXPECT_EQ(queued[0].commands[3], 0x32000069u);
    }
    K(c.env_split, kSplit);
    K(c.prim_split, kSplit);
  }
}

TEST_F(TimedEffects, ChainOfItsOwnKindGoesOnInPlaceWithoutAJumpOfTheSpin) {
  const uint32_t second = timed_model(2, 0x100, 0, 9);
  const uint32_t first = timed_model(3, 0x100, second);
  const uint32_t r = spawn(first, 1.0f, 0);
  mem.write_u16(r + wp::timed_model_record::kSpinBase, 0x1000);
  mem.write_u8(r + wp::timed_model_record::kSpinSign, 0xFF);
  std::vector<uint32_t> angles, models;
  for (int32_t e = 0; e <= 5; ++e) {
    SCOPED_TRACE(e);
    at(e);
    updates();
    EXPECT_EQ(live(), e < 5 ? 1u : 0u) << "no effect spawned";
    if (e < 5) {
      ASSERT_TRUE(alive(r));
      draw_at(e);
      ASSERT_EQ(queued.size(), 1u);
      angles.push_back(queued[0].stack[1]);
      models.push_back(queued[0].a[0]);
    }
  }
  EXPECT_FALSE(alive(r)) << "ended when the second definition's duration had passed";
  // The spin reached at the hand-over (3 x 0x100) moved into the base angle.
  EXPECT_EQ(angles, (std::vector<uint32_t>{0xF000, 0xEF00, 0xEE00, 0xED00, 0xEC00}));
  EXPECT_EQ(models, (std::vector<uint32_t>{kModelA, kModelA, kModelA, kModelB, kModelB}));
}

TEST_F(TimedEffects, ChainToAnotherKindSpawnsItWithScaleOneAndNoExtra) {
  // The next effect: a shockwave whose definition would carry the area message, and a sequence,
  // which keeps the angle, zone and extra it was given.
  const uint32_t wave = shockwave(5, 0, 1, 0x107, 0);
  const uint32_t entries = scratch(28);
  K(entries, 100.0f);
  const uint32_t sequence = definition(1, {entries});
  for (const uint32_t next : {wave, sequence}) {
    SCOPED_TRACE(next == wave ? "shockwave" : "sequence");
    fresh_pool();
    const uint32_t r = spawn(timed_model(2, 0x40, next), 2.0f, 0);
    at(1);
    updates();
    EXPECT_TRUE(alive(r));
    at(2);
    updates();
    EXPECT_FALSE(alive(r));
    const std::vector<uint32_t> made = kind_list(next == wave ? 23 : 52);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(live(), 1u);
    const uint32_t n = made[0];
    EXPECT_EQ(mem.read_u32(n + 0x0C), next);
    if (next == wave) {
      EXPECT_EQ(mem.read_u8(n + wp::shockwave_record::kAreaMessage), 0u);
      EXPECT_EQ(mem.read_f32(n + wp::shockwave_record::kScale), 1.0f);
      EXPECT_EQ(mem.read_u8(n + wp::shockwave_record::kZone), kZone);
      EXPECT_EQ(mem.read_f32(n + wp::shockwave_record::kPosition + 4), 200.0f);
    } else {
      EXPECT_EQ(mem.read_u16(n + wp::sequence_record::kAngle), 0x4321u);
      EXPECT_EQ(mem.read_u32(n + wp::sequence_record::kExtra), 0u);
      EXPECT_EQ(mem.read_f32(n + wp::sequence_record::kScale), 1.0f);
    }
  }
}

TEST_F(TimedEffects, RisingPuffsRiseSpinOppositeWaysAndChain) {
  K(game::kFrameTimeScale, 0.5f);
  const uint32_t d = rising_puff(8, 0);
  const uint32_t base = point(1.0f, 1.0f, 1.0f);
  const uint32_t one = spawn(d, 3.0f, base);
  const uint32_t two = spawn(d, 3.0f, base);
  for (const uint32_t r : {one, two}) {
    K(r + wp::rising_puff_record::kSize, 6.0f);
    K(r + wp::rising_puff_record::kTall, 3.0f);
    K(r + wp::rising_puff_record::kRise, 2.0f);
  }
  EXPECT_NE(mem.read_u8(one + wp::rising_puff_record::kSpinSign), mem.read_u8(two + wp::rising_puff_record::kSpinSign));
  at(0);
  updates();
  at(1);
  updates();
  EXPECT_EQ(mem.read_f32(one + 0x1C), 10.0f + 1.0f + 1.0f) << "height rises by frameTimeScale x speed";
  std::array<std::array<uint32_t, 2>, 2> angle{};
  for (int32_t e = 2; e <= 3; ++e) {
    draw_at(e);
    ASSERT_EQ(queued.size(), 2u);
    for (size_t i = 0; i < 2; ++i) angle[i][e - 2] = queued[i].stack[1];
  }
  const Queued& q = queued[1];
  EXPECT_EQ(q.queue, "queueInstancedModelForViews");
  // u = 3/8: width 6 / (2 + 2 u), height (1 + 2 u) x 3.
  EXPECT_EQ(q.a, (std::array<uint32_t, 4>{kModelB, two + 0x14, bits(6.0f / 2.75f), bits(1.75f * 3.0f)}));
  EXPECT_EQ(mask->last().a[2], bits(6.0f / 2.75f));
  EXPECT_EQ(std::vector<uint32_t>(q.stack.begin(), q.stack.begin() + 8),
            (std::vector<uint32_t>{bits(0.0f), q.stack[1], 0, 0, 5, q.stack[5], 2, 1}));
  // The spin: 512 a frame of frameCounter, one puff each way.
  const uint16_t step_one = static_cast<uint16_t>(angle[0][1] - angle[0][0]);
  const uint16_t step_two = static_cast<uint16_t>(angle[1][1] - angle[1][0]);
  EXPECT_EQ(std::set<uint16_t>({step_one, step_two}), (std::set<uint16_t>{512, 0x10000 - 512}));
  const uint16_t base_one = mem.read_u16(one + wp::rising_puff_record::kSpinBase);
  const int8_t sign_one = static_cast<int8_t>(mem.read_u8(one + wp::rising_puff_record::kSpinSign));
  const uint32_t turned = (base_one + static_cast<uint32_t>(kNow + 3) * 512u) * static_cast<uint32_t>(sign_one);
  EXPECT_EQ(angle[0][1], turned & 0xFFFF) << "counted from frameCounter";

  // A next puff restarts in place; another kind is spawned with angle 0 and scale 1.
  const uint32_t entries = scratch(28);
  K(entries, 100.0f);
  const uint32_t sequence = definition(1, {entries});
  const uint32_t again = rising_puff(2, sequence);
  mem.write_u32(d + 0x2C, again);
  at(8);
  updates();
  EXPECT_EQ(live(), 2u);
  EXPECT_EQ(mem.read_u32(one + 0x0C), again);
  EXPECT_EQ(mem.read_u32(one + 0x10), static_cast<uint32_t>(kNow + 8));
  at(10);
  updates();
  EXPECT_TRUE(kind_list(55).empty());
  const std::vector<uint32_t> made = kind_list(52);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(mem.read_u32(made[0] + 0x0C), sequence);
  EXPECT_EQ(mem.read_u16(made[0] + wp::sequence_record::kAngle), 0u);
  EXPECT_EQ(mem.read_u8(made[0] + wp::sequence_record::kZone), kZone);
  EXPECT_EQ(mem.read_f32(made[0] + wp::sequence_record::kScale), 1.0f);
  EXPECT_EQ(mem.read_f32(made[0] + wp::sequence_record::kPosition + 8), 10.0f + 4.0f) << "risen in four updates";
}

TEST_F(TimedEffects, ShockwaveQueuesItsModelPartsOnAYawedScaledMatrix) {
  struct Case {
    int32_t second;
    size_t queued;
  };
  for (const Case c : {Case{0x107, 1}, Case{0, 2}, Case{0x106, 2}}) {
    SCOPED_TRACE(c.second);
    fresh_pool();
    if (c.second == 0x106) mem.write_u32(scene::kModelTable + 4 * 0x106, kModelB);
    const uint32_t r = spawn(shockwave(8, 0x800, 0, c.second, 0), 2.0f, 0);
    mem.write_u16(r + wp::shockwave_record::kSpinBase, 0x5000);
    mem.write_u8(r + wp::shockwave_record::kSpinSign, 0xFF);
    draw_at(2);
    // Angle 0x5000 - 2 x 0x800 = a quarter turn; widths (10 + 40 u) x 2, heights (2 + 4 u) x 2.
    EXPECT_EQ(mask->last().a[2], bits(40.0f));
    ASSERT_EQ(queued.size(), c.queued);
    const Queued& q = queued[0];
    EXPECT_EQ(q.queue, "queueModelPartsForViews");
    EXPECT_EQ(q.a[0], kModelA);
    EXPECT_EQ(q.a[1], 0u);
    EXPECT_EQ(q.a[3], 1u);
    EXPECT_EQ(std::vector<uint32_t>(q.stack.begin(), q.stack.begin() + 4),
              (std::vector<uint32_t>{0, 5, q.stack[2], 2}));
    EXPECT_EQ(q.commands, (std::vector<uint32_t>{0xFA000000, kPrimAtQuarter, 0xFB000000, kEnvAtQuarter}));
    EXPECT_EQ(q.matrix, (std::array<float, 16>{0, 0, -40, 0, 0, 6, 0, 0, 40, 0, 0, 0, 100, 10, 200, 1}));
    if (c.queued == 2) {
      const Queued& s = queued[1];
      EXPECT_EQ(s.a[0], c.second == 0 ? kModelZero : kModelB);
      EXPECT_EQ(s.a[2], q.a[2]);
      EXPECT_EQ(s.a[3], 5u);
      EXPECT_EQ(s.commands, q.commands);
    }
  }
}

TEST_F(TimedEffects, ShockwaveWithoutTheFlagNeverTouchesTheAreaMessage) {
  const Recorder& wave = fake(game::objects::kSendAreaMessageCode5);
  const Recorder& consume = fake(game::objects::kConsumeAreaMessageLevel);
  // The definition allows the message, but the spawn's extra is 0.
  const uint32_t r = spawn(shockwave(3, 0, 1, 0x107, 0), 1.0f, 0, 0);
  for (int32_t e = 0; e <= 3; ++e) {
    at(e);
    updates();
  }
  EXPECT_FALSE(alive(r));
  EXPECT_EQ(wave.count(), 0u);
  EXPECT_EQ(consume.count(), 0u);
}

TEST_F(TimedEffects, ShockwaveDrivesTheAreaMessageWithItsGrowingRadiusAndEndsIt) {
  // Two receivers: one that always takes part (told every wave) and one 50 units away.
  std::vector<std::pair<int32_t, uint32_t>> always_told, ranked_told;  // frame, squared radius
  int32_t frame = 0;
  handler(20).does([&](uint8_t*, quorl_context* ctx) {
    const uint32_t code = quorl::arg_u32(ctx, quorl::r_a2), data = quorl::arg_u32(ctx, quorl::r_a3);
    const uint32_t answer = mem.read_u32(quorl::arg_u32(ctx, quorl::r_sp) + 0x10);
    if (code == 4) mem.write_u8(answer, 2);
    if (code == 5) always_told.push_back({frame, mem.read_u32(data + 8)});
  });
  handler(19).does([&](uint8_t*, quorl_context* ctx) {
    const uint32_t code = quorl::arg_u32(ctx, quorl::r_a2);
    const uint32_t answer = mem.read_u32(quorl::arg_u32(ctx, quorl::r_sp) + 0x10);
    if (code == 4) {
      mem.write_u8(answer, 1);
      K(answer + 4, 130.0f);
      K(answer + 8, 240.0f);
    }
    if (code == 5) ranked_told.push_back({frame, mem.read_u32(quorl::arg_u32(ctx, quorl::r_a3) + 8)});
  });
  place_process(20);
  place_process(19);
  ASSERT_EQ(run(game::objects::kSendAreaMessage, {position, kZone, 127, 40}, {1, 0}), 1u);

  // Radius trunc((10 + 40 e / 4) x 2): 20, 40, 60, 80, 100.
  const uint32_t next = shockwave(2, 0, 1, 0x107, 0);
  const uint32_t r = spawn(shockwave(4, 0, 1, 0x107, next), 2.0f, 1, 0);
  EXPECT_EQ(mem.read_u8(r + wp::shockwave_record::kAreaMessage), 1u);
  for (frame = 0; frame <= 4; ++frame) {
    at(frame);
    updates();
    EXPECT_EQ(mem.read_u8(area::kLevel), frame < 4 ? 1u : 0u) << frame;
  }
  EXPECT_FALSE(alive(r));
  EXPECT_EQ(always_told, (std::vector<std::pair<int32_t, uint32_t>>{
                             {0, 400}, {1, 1600}, {2, 3600}, {3, 6400}, {4, 10000}}));
  EXPECT_EQ(ranked_told, (std::vector<std::pair<int32_t, uint32_t>>{{2, 3600}}));
  // The next shockwave takes the message over with the scale.
  const std::vector<uint32_t> made = kind_list(23);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(mem.read_u8(made[0] + wp::shockwave_record::kAreaMessage), 1u);
  EXPECT_EQ(mem.read_f32(made[0] + wp::shockwave_record::kScale), 2.0f);
}

}  // namespace timed_effects_test
}  // namespace
