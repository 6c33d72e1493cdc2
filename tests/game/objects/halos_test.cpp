// Halos (kind 60) and the animated level texture (kind 29) with the level colours, on the real
// process passes, generator and math library with recorders for the view mask and the model queue:
// the halo's nine draws, its alpha, height, turning and end, the registration of parts with the one
// kind-29 record, the words its updates write into the three copies, and the level texture's set-up
// through initProcessHandlers and a synthetic level loaded through loadWorldPackage.
#include "game/objects/halos.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/gameplay/clock.h"
#include "game/gameplay/processes.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "tests/game/objects/kind_world.h"
#include "tests/game/weapons/item_world.h"

namespace {
namespace halos_test {

using namespace kindtest;
namespace ob = game::objects;
namespace h = game::objects::halo;
namespace lt = game::objects::level_texture;
namespace ur = game::units::unit_record;

constexpr uint32_t kSpawnHalo = 0x800F6ED0, kHaloUpdate = 0x800F708C;
constexpr uint32_t kSpawnKind29 = 0x800F71FC, kKind29Update = 0x800F7230;
constexpr uint32_t kHaloModel = 0x80710000;
constexpr uint32_t kZone = 3;
constexpr uint32_t kMask = 5;

uint32_t copy(uint32_t k) { return ob::kTextureAnimLists + ob::kTextureAnimListBytes * k; }
// The two words of the command at `offset` of copy k.
std::array<uint32_t, 2> command(const testsupport::ConsoleMemory& mem, uint32_t k, uint32_t offset) {
  return {mem.read_u32(copy(k) + offset), mem.read_u32(copy(k) + offset + 4)};
}

class Halos : public KindWorld {
 protected:
  void SetUp() override {
    KindWorld::SetUp();
    identity_template(ob::kHaloMatrixTemplate);
    words(ob::kHaloModelWord, {kHaloModel});
    view = &fake(game::scene::kVisibleViewMask).returns(kMask);
    record_queue(game::scene::kQueueModelPartsForViews, 2, 3);
    fresh_pool();
    handler(4, gametest::HandlerSlot::kUpdate);
    handler(4, gametest::HandlerSlot::kDraw);
  }
  uint32_t free_halo(float scale = 2.0f) {
    run(kSpawnHalo, {0, bits(scale), place_vec({10.0f, 20.0f, 30.0f}), 0x100 | kZone});
    return records_of(ob::kHaloKind).empty() ? 0 : records_of(ob::kHaloKind).back();
  }
  uint32_t attached_halo(uint32_t unit) {
    run(kSpawnHalo, {unit, bits(1.5f), 0, 0});
    return records_of(ob::kHaloKind).back();
  }
  // The alpha of the halo's one queued draw, checking the command words around it.
  uint32_t drawn_alpha() {
    EXPECT_EQ(queued.size(), 1u);
    if (queued.size() != 1) return 0xFFFF;
    const std::vector<uint32_t>& c = queued[0].commands;
    const uint32_t a = c[1] & 0xFF;
    EXPECT_EQ(c, (std::vector<uint32_t>{0xFA000000, 0x0000FF00 | a, 0xFB000000, a << 24 | a << 16 | 0xFF00}));
    return a;
  }

  Recorder* view = nullptr;
};

TEST_F(Halos, SpawnDrawsThreeAnglesThenThreeSignedRates) {
  // Angles keep the low 16 bits; a rate is (r mod 660) + 364, negated when the next draw is odd.
  ints = {0x00012345, 0xFFFF0001, 7, 659, 2, 660, 1, 0xFFFFFFFF, 0xFFFFFFFF};
  const uint32_t r = free_halo(2.5f);
  ASSERT_NE(r, 0u);
  EXPECT_EQ(draw_kinds(), "iiiiiiiii");
  EXPECT_EQ(words_at(r + h::kAngles, 3), (std::vector<uint32_t>{0x23450001, 0x00070000 | 1023, 0xFE94FE0D}));
  EXPECT_EQ(mem.read_u32(r + h::kUnit), 0u);
  EXPECT_EQ(vec(r + h::kPosition), (Vec{10.0f, 20.0f, 30.0f}));
  EXPECT_EQ(mem.read_u8(r + h::kZone), kZone);
  EXPECT_EQ(mem.read_f32(r + h::kScale), 2.5f);
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(r + h::kSpawned)), kNow);

  // Attached: the unit's process serial, and no position or zone.
  const uint32_t unit = place_unit({.owner = 127, .x = 1.0f});
  const uint32_t a = attached_halo(unit);
  EXPECT_EQ(mem.read_u32(a + h::kUnit), unit);
  EXPECT_EQ(mem.read_u32(a + h::kSerial), mem.read_u32(mem.read_u32(unit + ur::kProcess)));
  EXPECT_EQ(mem.read_u32(a + h::kPosition), kPattern);
  EXPECT_EQ(mem.read_u32(a + h::kZone), kPattern);

  // The generator's own draws never give a rate inside -363..363.
  for (int n = 0; n < 60; ++n) {
    const uint32_t s = free_halo();
    for (uint32_t k = 0; k < 3; ++k) {
      const int32_t rate = static_cast<int16_t>(mem.read_u16(s + h::kRates + 2 * k));
      EXPECT_TRUE((rate >= 364 && rate <= 1023) || (rate <= -364 && rate >= -1023)) << rate;
    }
  }

  // No record: no draws.
  fill_pool();
  draws.clear();
  run(kSpawnHalo, {0, bits(1.0f), place_vec({}), 0});
  EXPECT_TRUE(draws.empty());
}

TEST_F(Halos, HaloFadesInAndOutAndTheUpdateEndsItAtAge51) {
  ints = {0, 0, 0, 0, 0, 0, 0, 0, 0};  // angles 0: the rotation is the identity
  const uint32_t r = free_halo(2.0f);
  K(game::kFrameTimeScale, 0.0f);  // the angles stay
  updates();
  struct Case {
    int32_t age;
    uint32_t alpha;
  };
  for (const Case& c : {Case{0, 0}, Case{5, 213}, Case{6, 255}, Case{50, 6}}) {
    SCOPED_TRACE(c.age);
    at_frame(kNow + c.age);
    updates();
    ASSERT_TRUE(alive(r, ob::kHaloKind));
    queued.clear();
    draw_pass();
    EXPECT_EQ(drawn_alpha(), c.alpha);
    const Queued& q = queued[0];
    EXPECT_EQ((std::vector<uint32_t>{q.call.a[0], q.call.a[1], q.call.a[3], q.call.stack[0], q.call.stack[1],
                                     q.call.stack[3]}),
              (std::vector<uint32_t>{kHaloModel, 0, 1, 0, kMask, 2}));
    // Scaled by 2 and placed at x, height, y.
    EXPECT_EQ((std::array<float, 6>{q.matrix[0], q.matrix[5], q.matrix[10], q.matrix[12], q.matrix[13], q.matrix[14]}),
              (std::array<float, 6>{2.0f, 2.0f, 2.0f, 10.0f, 30.0f, 20.0f}));
    EXPECT_EQ(q.cache, 0u);
  }
  const Seen v = view->last();
  EXPECT_EQ((std::array<float, 2>{v.f12, v.f14}), (std::array<float, 2>{10.0f, 20.0f}));
  EXPECT_EQ((std::array<uint32_t, 2>{v.a[2], v.a[3]}), (std::array<uint32_t, 2>{bits(2.0f), kZone}));

  at_frame(kNow + 51);
  updates();
  EXPECT_FALSE(alive(r, ob::kHaloKind));

  // No view sees it: nothing queued.
  const uint32_t hidden = free_halo();
  updates();
  view->returns(0);
  queued.clear();
  draw_pass();
  EXPECT_TRUE(queued.empty());
  EXPECT_TRUE(alive(hidden, ob::kHaloKind));
}

TEST_F(Halos, AttachedHaloStandsHalfTheTypeHeightAboveItsUnitUntilTheUnitsProcessChanges) {
  struct Case {
    int16_t top;
    float height;  // unit height 5 + top / 2 toward zero
  };
  for (const Case& c : {Case{21, 15.0f}, Case{-21, -5.0f}}) {
    SCOPED_TRACE(c.top);
    place_unit_type(2, {.box = {-20, 20, -30, 30, 0, c.top}});
    const uint32_t unit = place_unit({.owner = 127, .type = 2, .x = 40.0f, .y = 50.0f, .height = 5.0f, .zone = 2});
    const uint32_t r = attached_halo(unit);
    updates();
    queued.clear();
    draw_pass();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ((std::array<float, 3>{queued[0].matrix[12], queued[0].matrix[13], queued[0].matrix[14]}),
              (std::array<float, 3>{40.0f, c.height, 50.0f}));
    const Seen v = view->last();
    EXPECT_EQ((std::array<uint32_t, 4>{bits(v.f12), bits(v.f14), v.a[2], v.a[3]}),
              (std::array<uint32_t, 4>{bits(40.0f), bits(50.0f), bits(1.5f), 2}));

    // The unit's process record is reused: not drawn, and the next update ends the halo.
    const uint32_t process = mem.read_u32(unit + ur::kProcess);
    mem.write_u32(process, mem.read_u32(process) + 1);
    queued.clear();
    draw_pass();
    EXPECT_TRUE(queued.empty());
    EXPECT_TRUE(alive(r, ob::kHaloKind));
    updates();
    EXPECT_FALSE(alive(r, ob::kHaloKind));
  }
}

TEST_F(Halos, RatesTurnTheAnglesAsUnsignedHalfwordsScaledByTheStep) {
  const uint32_t r = scratch(0x40);
  const uint32_t verdict = scratch(4);
  struct Case {
    float dt;
    uint16_t rate, angle, turned;
  };
  const Case cases[] = {
      {1.0f, 0xFE94, 0x1000, 0x0E94},  // -364 at a step of 1
      {0.5f, 0xFE94, 0x1000, 0x8F4A},  // 65172 / 2 = 32586, not -182
      {0.5f, 1023, 0xFFF0, 0x01EF},    // trunc(511.5), wrapping
      {2.0f, 364, 0, 728},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    words(r + h::kSpawned, {static_cast<uint32_t>(kNow)});
    words(r + h::kUnit, {0});
    halves(r + h::kAngles, {c.angle, c.angle, c.angle, c.rate, c.rate, c.rate});
    K(game::kFrameTimeScale, c.dt);
    run(kHaloUpdate, {r, verdict});
    EXPECT_EQ(words_at(r + h::kAngles, 2), (std::vector<uint32_t>{uint32_t{c.turned} << 16 | c.turned,
                                                                  uint32_t{c.turned} << 16 | c.rate}));
  }
}

// ---- the level texture ------------------------------------------------------------------------

class LevelTexture : public Halos {
 protected:
  void SetUp() override {
    Halos::SetUp();
    for (uint32_t a = copy(0); a < copy(3); a += 4) mem.write_u32(a, kPattern);
    // S = fc S0 + A sin(a1), a1 from trunc(fc S0) 180 / 180 * 16384 / 1: a quarter turn per unit.
    wobble(ob::kScrollFactorS, 1.0f, ob::kWobbleS, ob::kWobbleSplitS, 2147483648.0, ob::kWobbleAmplitudeS, -71.0f);
    // T with a factor of 3 and a split of 32768: 3 units give 49152, converted 0x4000.
    wobble(ob::kScrollFactorT, 3.0f, ob::kWobbleT, ob::kWobbleSplitT, 32768.0, ob::kWobbleAmplitudeT, -73.0f);
  }
  void wobble(uint32_t factor, float f, uint32_t doubles, uint32_t split, double s, uint32_t amplitude, float a) {
    K(factor, f);
    D(doubles, 180.0);
    D(doubles + 8, 16384.0);
    D(doubles + 16, 1.0);
    D(split, s);
    K(amplitude, a);
  }
  uint32_t part() {
    const uint32_t p = scratch(12);
    words(p, {0x11, 0x22, 0x33});
    return p;
  }
  uint32_t singleton() const { return mem.read_u32(ob::kKind29Singleton); }
};

TEST_F(LevelTexture, PartsRegisterWithTheOneRecordAtMostTenAndOnce) {
  words(ob::kKind29Singleton, {0x12345678});
  fresh_pool();  // initProcessHandlers clears the singleton
  EXPECT_EQ(singleton(), 0u);

  std::vector<uint32_t> parts;
  for (int i = 0; i < 11; ++i) parts.push_back(part());
  run(ob::kSpawnItemType34, {parts[0]});
  const uint32_t r = singleton();
  ASSERT_NE(r, 0u);
  EXPECT_EQ(records_of(ob::kLevelTextureKind), std::vector<uint32_t>{r});
  run(ob::kSpawnItemType34, {parts[0]});
  for (int i = 1; i < 11; ++i) run(ob::kSpawnItemType34, {parts[i]});
  EXPECT_EQ(singleton(), r);
  EXPECT_EQ(records_of(ob::kLevelTextureKind).size(), 1u);
  EXPECT_EQ(mem.read_u8(r + lt::kPhase), 0u);
  EXPECT_EQ(mem.read_u8(r + lt::kCount), 10u);
  EXPECT_EQ(words_at(r + lt::kParts, 10), std::vector<uint32_t>(parts.begin(), parts.begin() + 10));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(words_at(parts[i], 3), (std::vector<uint32_t>{0x11, copy(0), 0x33}));
  EXPECT_EQ(mem.read_u32(parts[10] + 4), 0x22u) << "the eleventh part keeps its list";

  // With a full pool and no record, the registration is not made.
  fresh_pool();
  fill_pool();
  const uint32_t lone = part();
  run(ob::kSpawnItemType34, {lone});
  EXPECT_EQ(singleton(), 0u);
  EXPECT_EQ(mem.read_u32(lone + 4), 0x22u);
  EXPECT_EQ(run(kSpawnKind29), 0u);

  // spawnObjectKind29 makes a record with its phase and count cleared, and keeps no singleton.
  fresh_pool();
  const uint32_t spare = run(kSpawnKind29);
  ASSERT_NE(spare, 0u);
  EXPECT_EQ(mem.read_u8(spare + lt::kPhase), 0u);
  EXPECT_EQ(mem.read_u8(spare + lt::kCount), 0u);
  EXPECT_EQ(singleton(), 0u);
}

TEST_F(LevelTexture, UpdatesWriteTheNextCopyAndPointThePartsAtIt) {
  const uint32_t a = part(), b = part();
  run(ob::kSpawnItemType34, {a});
  run(ob::kSpawnItemType34, {b});
  const uint32_t r = singleton();
  struct Case {
    int32_t frame;
    uint32_t phase;
    uint32_t s_size, t_size;  // word 0 of the tile sizes at +24 and +32
  };
  const Case cases[] = {
      // S = 1 + (-71) sin(0x4000) = -70 -> 0xFBA; T = 3 + (-73) sin(0x4000) = -70 -> 0xFBA.
      {1, 1, 0xF2FBA000, 0xF2000FBA},
      // S = 2 (sin 0x8000 = 0); T = 6: 98304 -> 0x80000000 | 65536 -> angle 0, T = 6.
      {2, 2, 0xF2002000, 0xF2000006},
      // S = 200: 200 mod 128 = 72; T = 600: angle 0x8000, 600 mod 128 = 88.
      {200, 0, 0xF2048000, 0xF2000058},
      {1, 1, 0xF2FBA000, 0xF2000FBA},
  };
  uint32_t before = copy(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    at_frame(c.frame);
    updates();
    EXPECT_EQ(mem.read_u8(r + lt::kPhase), c.phase);
    const uint32_t now = copy(c.phase);
    EXPECT_NE(now, before);
    EXPECT_EQ(mem.read_u32(a + 4), now);
    EXPECT_EQ(mem.read_u32(b + 4), now);
    EXPECT_EQ(command(mem, c.phase, 8), (std::array<uint32_t, 2>{0xF5880880, 0x01014050}));
    EXPECT_EQ(command(mem, c.phase, 16), (std::array<uint32_t, 2>{0xF5880800, 0x00014050}));
    EXPECT_EQ(command(mem, c.phase, 24), (std::array<uint32_t, 2>{c.s_size, 0x0107C07C}));
    EXPECT_EQ(command(mem, c.phase, 32), (std::array<uint32_t, 2>{c.t_size, 0x0007C07C}));
    EXPECT_EQ(command(mem, c.phase, 80), (std::array<uint32_t, 2>{0xFC6164A0, 0xF3FCF2FE}));
    before = now;
  }
  // The other commands of the copies are the game data's.
  for (uint32_t k = 0; k < 3; ++k) {
    for (uint32_t offset : {0u, 40u, 48u, 56u, 64u, 72u, 88u, 96u, 104u, 112u}) {
      EXPECT_EQ(command(mem, k, offset), (std::array<uint32_t, 2>{kPattern, kPattern})) << k << " " << offset;
    }
  }
  EXPECT_TRUE(alive(r, ob::kLevelTextureKind)) << "the process never ends";
}

TEST_F(LevelTexture, LevelColoursGoIntoAllThreeCopiesThenOneUpdateRuns) {
  // The low bytes of the arguments: colour 1 in a0..a2, colour 2 in a3 and two stack words.
  const std::initializer_list<uint32_t> a = {0x112, 0x234, 0x356, 0x478};
  const std::initializer_list<uint32_t> stack = {0x59A, 0x6BC};
  run(ob::kApplyLevelColours, a, stack);
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(command(mem, k, 96), (std::array<uint32_t, 2>{0xFA000000, 0x123456FF}));
    EXPECT_EQ(command(mem, k, 104), (std::array<uint32_t, 2>{0xFB000000, 0x789ABC00}));
    EXPECT_EQ(command(mem, k, 8), (std::array<uint32_t, 2>{kPattern, kPattern})) << "no update without a record";
  }

  const uint32_t p = part();
  run(ob::kSpawnItemType34, {p});
  at_frame(1);
  run(ob::kApplyLevelColours, a, stack);
  EXPECT_EQ(mem.read_u8(singleton() + lt::kPhase), 1u);
  EXPECT_EQ(mem.read_u32(p + 4), copy(1));
  EXPECT_EQ(command(mem, 1, 24), (std::array<uint32_t, 2>{0xF2FBA000, 0x0107C07C}));
  EXPECT_EQ(command(mem, 2, 8), (std::array<uint32_t, 2>{kPattern, kPattern}));
  // Run directly, the update leaves its verdict word alone.
  const uint32_t verdict = scratch(4);
  words(verdict, {kPattern});
  run(kKind29Update, {singleton(), verdict});
  EXPECT_EQ(mem.read_u32(verdict), kPattern);
  EXPECT_EQ(mem.read_u32(p + 4), copy(2));
}

// ---- a level's type-34 item -------------------------------------------------------------------

class LevelTextureItem : public gametest::GameTest {
 protected:
  void SetUp() override { itemtest::prepare(*this); }
};

TEST_F(LevelTextureItem, LoadedLevelRegistersItsTexturedPartWithTheLevelTexture) {
  start_processes();
  for (int k = 0; k < game::kProcessKindCount; ++k) mem.write_u8(game::kProcessRunFlags + k, 1);
  gametest::PackageBuilder p0;
  p0.zone({}, {itemtest::place(0, 0, 0, 0, {34, 0, 0, 0})});
  p0.object(itemtest::object({-1, 0, -1, 1, 1, 1}));
  itemtest::ItemLevel level({p0.build()});
  ASSERT_TRUE(level.load(*this));

  const uint32_t r = mem.read_u32(ob::kKind29Singleton);
  ASSERT_NE(r, 0u);
  const uint32_t object = itemtest::part_object(*this, 0, 0);
  const uint32_t first_part = mem.read_u32(mem.read_u32(object) + game::scene::scene_model::kFirstPart);
  EXPECT_EQ(mem.read_u8(r + lt::kCount), 1u);
  EXPECT_EQ(mem.read_u32(r + lt::kParts), first_part);
  EXPECT_EQ(mem.read_u32(first_part + game::scene::scene_part::kState), copy(0));

  // The first update pass runs the kind's update.
  mem.write_u32(game::kFrameCounter, 0);
  run(kRunProcessUpdates, {0});
  EXPECT_EQ(mem.read_u8(r + lt::kPhase), 1u);
  EXPECT_EQ(mem.read_u32(first_part + game::scene::scene_part::kState), copy(1));
  run(kDrawProcesses);
  EXPECT_EQ(mem.read_u32(r + game::process_record::kKind), static_cast<uint32_t>(ob::kLevelTextureKind));
}

}  // namespace halos_test
}  // namespace
