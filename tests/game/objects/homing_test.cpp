// The homing projectile (kind 44) through the update and draw passes: the launch and the lifetime,
// the launch by a unit's weapon 8 through the real unit weapon routine, the target choice through
// the real pickUnitTarget, the steering, the hits on a scripted segment cast, the trail and the
// three pulsing copies, with recorders for the teleport, the effect spawner, the view mask and the
// model queue.
#include "game/objects/homing.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "game/collision/contract.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/units/players.h"
#include "game/weapons/armed_objects.h"
#include "game/weapons/contract.h"
#include "tests/game/objects/kind_world.h"

namespace {
namespace homing_test {

namespace h = game::objects::homing;
namespace ur = game::units::unit_record;
namespace gc = game::collision::grid_contact;
using gametest::HandlerSlot;
using gametest::Recorder;
using gametest::Seen;

constexpr uint32_t kNormalizeVec3 = 0x8009EC0C;
constexpr uint32_t kZone = 3;
constexpr uint32_t kModel = 0x80640000;

using shottest::Contact;
using shottest::Vec;

class Homing : public kindtest::KindWorld {
 protected:
  void SetUp() override {
    KindWorld::SetUp();
    const std::pair<uint32_t, float> floats[] = {
        {h::kAimDrop, 5},        {h::kSteerDamping, 0.5f}, {h::kTopSpeed, 1.2f},    {h::kIdleDamping, 0.25f},
        {h::kHitDivisor, 2},     {h::kTrailRange, 1},      {h::kTrailThreshold, 0.5f}, {h::kPulseDivisors[0], 10},
        {h::kPulseDivisors[1], 20}, {h::kPulseDivisors[2], 40}, {h::kPulseAngle, 1000}, {h::kPulseAmplitude, 0.25f},
        {h::kBaseScale, 1},      {game::weapons::armed_data::kPickStart, 1e30f}};
    for (const auto& [a, v] : floats) K(a, v);
    K(game::kFrameTimeScale, 2.0f);
    mem.write_u32(game::scene::kModelTable + 4 * static_cast<uint32_t>(h::kModelSlot), kModel);
    place_unit_type(2);  // its box top, 20, is its height
    place_unit_type(11);
    place_players();
    teleport = &fake(game::units::kStartUnitTeleport);
    trail = &fake(game::weapons::kSpawnEffect);
    pick = &fake(game::weapons::kPickUnitTarget).does(game::weapons::pickUnitTarget);
  }

  // Players 0 and 1 on teams 1 and 2; the units' own process kind does nothing here.
  void place_players() {
    handler(4, HandlerSlot::kUpdate);
    handler(4, HandlerSlot::kDraw);
    place_player(0, {.team = 1});
    place_player(1, {.team = 2});
  }
  // A fresh pool without units, for the next case of a table.
  void reset_world() {
    fresh_pool();
    for (uint32_t a = ur::kTable; a < ur::kTable + ur::kBytes * ur::kCount; a += 4) mem.write_u32(a, 0);
    place_players();
    casts.clear();
    contacts.clear();
    gametest::calls().clear();
  }
  // A unit of the player (127 = none) in the zone with its ground point and height.
  uint32_t unit(int owner, float x, float y, float height = 10, int type = 2, uint32_t zone = kZone) {
    const uint32_t u = place_unit({.owner = owner, .type = type, .height = height, .zone = static_cast<uint8_t>(zone)});
    K(u + ur::kAimPoint, x);
    K(u + ur::kAimPoint + 4, y);
    return u;
  }
  // A projectile launched now at the point by the player (127 = none), linked by an empty pass.
  uint32_t launch(Vec at, uint32_t owner = 0) {
    const uint32_t p = scratch(12);
    put(p, at);
    run(game::objects::kSpawnProjectile44, {p, 0x100 | kZone, 0x100 | owner});
    return pending().back();
  }
  void set_velocity(uint32_t r, Vec v) { put(r + h::kVelocity, v); }
  Vec position(uint32_t r) const { return vec(r + h::kPosition); }
  Vec velocity(uint32_t r) const { return vec(r + h::kVelocity); }
  uint32_t target(uint32_t r) const { return mem.read_u32(r + h::kTarget); }
  // One update pass whose randInt gives `r1` (and randFloat `r2`, no trail by default).
  void update(uint32_t r1, float r2 = 0.75f) {
    ints.push_back(r1);
    script.push_back(r2);
    updates();
  }
  // normalizeVec3 of the game's math library.
  Vec normalised(Vec v) {
    const uint32_t a = scratch(12);
    put(a, v);
    run(kNormalizeVec3, {a});
    return vec(a);
  }
  // The expected result of one steering step from p with velocity v towards the point.
  Vec steered(Vec p, Vec v, Vec towards) {
    const Vec n = normalised({towards.x - p.x, towards.y - p.y, towards.height - p.height});
    Vec w{0.5f * v.x + n.x, 0.5f * v.y + n.y, 0.5f * v.height + n.height};
    const float speed = std::sqrt((w.height * w.height + w.x * w.x) + w.y * w.y);
    if (speed > 1.2f) w = {1.2f * (w.x / speed), 1.2f * (w.y / speed), 1.2f * (w.height / speed)};
    return w;
  }
  static Vec step(Vec p, Vec v) { return {2.0f * v.x + p.x, 2.0f * v.y + p.y, 2.0f * v.height + p.height}; }

  Recorder *teleport = nullptr, *trail = nullptr, *pick = nullptr;
};

TEST_F(Homing, LaunchesAtRestAndEndsAfterEighteenHundredFrames) {
  const uint32_t r = launch({10, 20, 30}, 1);
  EXPECT_EQ(position(r), (Vec{10, 20, 30}));
  EXPECT_EQ(velocity(r), (Vec{}));
  EXPECT_EQ(mem.read_u8(r + h::kZone), kZone);
  EXPECT_EQ(mem.read_u32(r + h::kOwner), game::units::player_address(1));
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(r + h::kLaunch)), kindtest::kNow);
  EXPECT_EQ(target(r), 0u);
  EXPECT_EQ(mem.read_u32(r + h::kSerial), 0u);
  // Without a target it stays where it is, and no choice is made while r1's low bits are set.
  for (uint32_t r1 : {1u, 0x10001u, 0xFu}) update(r1);
  EXPECT_EQ(position(r), (Vec{10, 20, 30}));
  EXPECT_EQ(pick->count(), 0u);
  ASSERT_EQ(casts.size(), 3u);
  EXPECT_EQ(casts[0].to, (Vec{10, 20, 30}));
  EXPECT_EQ(casts[0].mask, h::kCastMask);
  EXPECT_EQ(casts[0].zone, kZone);
  EXPECT_EQ(casts[0].vertical, 1u);
  EXPECT_EQ(casts[0].radius, 0u);
  EXPECT_EQ(casts[0].skip, 0u);
  at_frame(kindtest::kNow + 1800);
  update(1);
  EXPECT_TRUE(alive(r, 44));
  EXPECT_EQ(casts.size(), 4u);
  at_frame(kindtest::kNow + 1801);
  update(1);
  EXPECT_FALSE(alive(r, 44));
  EXPECT_EQ(casts.size(), 4u);
}

TEST_F(Homing, ChoosesTheNearestEnemyAndSteersWithATopSpeed) {
  // A friend and a unit of type 11 lie nearer than the enemy, and an enemy of another zone nearer
  // still.
  unit(0, 3, 4);
  unit(1, 6, 8, 10, 11);
  unit(1, 1, 1, 10, 2, kZone + 1);
  const uint32_t enemy = unit(1, 30, 40);
  const uint32_t r = launch({0, 0, 25});
  update(0x20);
  const std::vector<Seen> picks = pick->calls();
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0].a[0], r + h::kPosition);
  EXPECT_EQ(picks[0].a[1], kZone);
  EXPECT_EQ(picks[0].a[2], mem.read_u32(game::units::player_address(0) + game::units::player_record::kTeam));
  EXPECT_EQ(picks[0].a[3], 1000000000u);
  EXPECT_EQ(picks[0].stack[0], 2048u);
  EXPECT_EQ(target(r), enemy);
  EXPECT_EQ(mem.read_u32(r + h::kSerial), mem.read_u32(mem.read_u32(enemy + ur::kProcess)));
  // The aim point: the type's height 20 and the unit's 10, less 5.
  const Vec aim{30, 40, 25};
  const Vec v1 = steered({0, 0, 25}, {}, aim);
  EXPECT_EQ(velocity(r), v1);
  const Vec p1 = step({0, 0, 25}, v1);
  EXPECT_EQ(position(r), p1);
  EXPECT_EQ(casts.back().from, (Vec{0, 0, 25}));  // the record's position, moved after the cast
  EXPECT_EQ(casts.back().to, p1);
  // The kept target without a new choice: above the top speed each component is clamped.
  update(0x21);
  EXPECT_EQ(pick->count(), 1u);
  const Vec n2 = normalised({aim.x - p1.x, aim.y - p1.y, aim.height - p1.height});
  const Vec unclamped{0.5f * v1.x + n2.x, 0.5f * v1.y + n2.y, 0.5f * v1.height + n2.height};
  EXPECT_GT(std::sqrt(unclamped.x * unclamped.x + unclamped.y * unclamped.y), 1.2f);
  const Vec v2 = steered(p1, v1, aim);
  EXPECT_EQ(velocity(r), v2);
  EXPECT_EQ(position(r), step(p1, v2));
  EXPECT_EQ(draw_kinds(), "ifif");
}

TEST_F(Homing, AUnitsWeaponEightLaunchesOneThatHomesOnTheEnemy) {
  // Player 0's unit at the origin, 10 up: the shot starts on its box top, 20 above that.
  const uint32_t shooter = unit(0, 0, 0);
  const uint32_t enemy = unit(1, 30, 40);
  mem.write_u16(shooter + ur::kAmmo + 2 * 8, 40);
  EXPECT_EQ(run(game::units::kFireUnitWeapon, {shooter, 8, 3}), 0u);
  EXPECT_EQ(mem.read_u16(shooter + ur::kAmmo + 2 * 8), 26u);
  const std::vector<uint32_t> launched = records_of(44);
  ASSERT_EQ(launched.size(), 1u);
  const uint32_t r = launched[0];
  EXPECT_EQ(position(r), (Vec{0, 0, 30}));
  EXPECT_EQ(velocity(r), (Vec{}));
  EXPECT_EQ(mem.read_u8(r + h::kZone), kZone);
  EXPECT_EQ(mem.read_u32(r + h::kOwner), game::units::player_address(0));
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(r + h::kLaunch)), kindtest::kNow);
  // The first pass links it and it turns towards the enemy, not the unit that fired it.
  update(0x20);
  EXPECT_TRUE(alive(r, 44));
  EXPECT_EQ(target(r), enemy);
  const Vec v1 = steered({0, 0, 30}, {}, {30, 40, 25});
  EXPECT_EQ(velocity(r), v1);
  EXPECT_EQ(position(r), step({0, 0, 30}, v1));
}

TEST_F(Homing, ALostTargetIsDroppedBeforeUseAndTheVelocityDamps) {
  struct Case {
    const char* name;
    bool dies, replaced, choice_finds_none;
  };
  for (const Case& c : {Case{"the unit died", true, false, false}, Case{"its process holds another unit", false, true, false},
                        Case{"a new choice finds none", false, false, true}}) {
    SCOPED_TRACE(c.name);
    reset_world();
    const uint32_t enemy = unit(1, 30, 40, 10, 2, c.choice_finds_none ? kZone + 1 : kZone);
    const uint32_t r = launch({0, 0, 25});
    mem.write_u32(r + h::kTarget, enemy);
    mem.write_u32(r + h::kSerial, mem.read_u32(mem.read_u32(enemy + ur::kProcess)));
    set_velocity(r, {1, 2, 3});
    if (c.dies) mem.write_u32(enemy + ur::kFlags, mem.read_u32(enemy + ur::kFlags) & ~ur::kAlive);
    if (c.replaced) mem.write_u32(r + h::kSerial, mem.read_u32(r + h::kSerial) + 1);
    update(c.choice_finds_none ? 0x30 : 1);
    EXPECT_EQ(target(r), 0u);
    EXPECT_EQ(velocity(r), (Vec{0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(position(r), (Vec{0.5f, 1, 26.5f}));
    EXPECT_EQ(pick->count(), c.choice_finds_none ? 1u : 0u);
  }
}

TEST_F(Homing, EnemiesItTouchesAreTeleportedAndOthersSpared) {
  struct Case {
    const char* name;
    uint32_t owner;  // the projectile's player index
    int touched;     // the touched unit's player, 127 = none; -1: a process without a unit; -2: the ground
    bool hit;
  };
  for (const Case& c : {Case{"an enemy", 0, 1, true}, Case{"a friend", 0, 0, false},
                        Case{"a unit without an owner", 0, 127, false}, Case{"a process without a unit", 0, -1, false},
                        Case{"something without a process", 0, -2, false},
                        Case{"an enemy of a projectile without an owner", 127, 1, true},
                        Case{"an ownerless unit, a projectile without an owner", 127, 127, false}}) {
    SCOPED_TRACE(c.name);
    reset_world();
    const uint32_t empty_process = place_process(20);
    mem.write_u32(empty_process + game::process_record::kOwned, 0);
    mem.write_u8(game::kProcessRunFlags + 20, 0);
    const uint32_t chased = unit(1, 300, 0, 10, 2);
    const uint32_t r = launch({0, 0, 25}, c.owner);
    mem.write_u32(r + h::kTarget, chased);
    mem.write_u32(r + h::kSerial, mem.read_u32(mem.read_u32(chased + ur::kProcess)));
    set_velocity(r, {1.2f, 0, 0});
    const uint32_t u = c.touched >= 0 ? unit(c.touched, 2, 0) : 0;
    const uint32_t met = c.touched >= 0 ? mem.read_u32(u + ur::kProcess) : c.touched == -1 ? empty_process : 0;
    contacts.push_back(Contact(met, {2, 0, 25}));
    update(1);
    const Vec v = steered({0, 0, 25}, {1.2f, 0, 0}, {300, 0, 25});
    const Vec n = step({0, 0, 25}, v);
    EXPECT_EQ(position(r), n);
    EXPECT_EQ(teleport->count(), c.hit ? 1u : 0u);
    if (c.hit) {
      EXPECT_EQ(teleport->last().a[0], u);
      EXPECT_EQ(teleport->last().a[1], 150u);
      EXPECT_EQ(velocity(r), (Vec{v.x / 2, v.y / 2, v.height / 2}));
      EXPECT_EQ(target(r), 0u);
    } else {
      EXPECT_EQ(velocity(r), v);
      EXPECT_EQ(target(r), chased);
    }
  }
}

TEST_F(Homing, AnOwnerlessProjectileChoosesAmongUnitsOfEveryTeam) {
  unit(1, 30, 40);
  const uint32_t nearest = unit(0, 3, 4);
  const uint32_t r = launch({0, 0, 25}, 127);
  EXPECT_EQ(mem.read_u32(r + h::kOwner), 0u);
  update(0);
  EXPECT_EQ(pick->last().a[2], 0u);  // no team
  EXPECT_EQ(target(r), nearest);
}

TEST_F(Homing, TrailIsDrawnAfterTheMoveWhenTheThresholdExceedsTheDraw) {
  const uint32_t r = launch({10, 20, 30});
  set_velocity(r, {4, 0, 0});
  for (float r2 : {0.5f, 0.49f}) {
    gametest::calls().clear();
    draws.clear();
    const Vec before = position(r);
    update(1, r2);
    EXPECT_EQ(draw_kinds(), "if");
    EXPECT_EQ(float_ranges(), (std::vector<float>{1.0f}));
    if (r2 == 0.5f) {
      EXPECT_EQ(trail->count(), 0u);
      continue;
    }
    ASSERT_EQ(trail->count(), 1u);
    const Seen s = trail->last();
    EXPECT_EQ(s.a[0], r + h::kPosition);
    EXPECT_EQ(s.a[1], 0u);
    EXPECT_EQ(s.a[2], kZone);
    EXPECT_EQ(s.a[3], kindtest::bits(0.5f));
    EXPECT_EQ(s.stack[0], h::kTrailEffect);
    EXPECT_EQ(s.stack[1], 0u);
    EXPECT_EQ(position(r), step(before, velocity(r)));
  }
}

TEST_F(Homing, DrawsThreePulsingSpinningCopiesFadingIn) {
  Recorder& mask = fake(game::scene::kVisibleViewMask).returns(0x105);
  struct Queued {
    Seen call;
    std::vector<uint32_t> commands;
  };
  std::vector<Queued> queued;
  fake(game::scene::kQueueInstancedModelForViews).does([&](uint8_t*, quorl_context*) {
    const Seen s = gametest::calls().back();
    std::vector<uint32_t> commands;
    for (uint32_t k = 0; k < 4; ++k) commands.push_back(mem.read_u32(s.stack[5] + 4 * k));
    queued.push_back({s, commands});
  });
  const uint32_t r = launch({10, 20, 30});
  struct Case {
    int32_t age;
    uint32_t alpha;
  };
  for (const Case& c : {Case{0, 0}, Case{29, 246}, Case{30, 255}, Case{100, 255}}) {
    SCOPED_TRACE(c.age);
    queued.clear();
    const uint32_t fc = static_cast<uint32_t>(kindtest::kNow + c.age);
    at_frame(static_cast<int32_t>(fc));
    draw_pass();
    const Seen m = mask.last();
    EXPECT_EQ(m.f12, 10.0f);
    EXPECT_EQ(m.f14, 20.0f);
    EXPECT_EQ(m.a[2], kindtest::bits(19.0f));
    EXPECT_EQ(m.a[3], kZone);
    ASSERT_EQ(queued.size(), 3u);
    const float divisors[3] = {10, 20, 40};
    const uint32_t spins[3] = {(0u - 728u * fc) & 0xFFFF, (1024u * fc) & 0xFFFF, (512u * fc) & 0xFFFF};
    const uint32_t prims[3] = {0x78000000, 0x00780000, 0x00007800};
    const uint32_t envs[3] = {0xE6787800, 0x78E67800, 0x7878E600};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const Seen& s = queued[static_cast<size_t>(i)].call;
      const uint32_t phase = static_cast<uint32_t>(static_cast<int32_t>((static_cast<float>(c.age) / divisors[i]) * 1000.0f)) & 0xFFFF;
      const float scale = 0.25f * sine(phase) + 1.0f;
      EXPECT_EQ(std::vector<uint32_t>(s.a, s.a + 4),
                (std::vector<uint32_t>{kModel, r + h::kPosition, kindtest::bits(scale), kindtest::bits(scale)}));
      EXPECT_EQ(std::vector<uint32_t>(s.stack, s.stack + 8),
                (std::vector<uint32_t>{0, spins[i], 0, 0, 0x05, s.stack[5], 2, 0}));
      EXPECT_EQ(queued[static_cast<size_t>(i)].commands,
                (std::vector<uint32_t>{0xFA000000, prims[i] | c.alpha, 0xFB000000, envs[i]}));
    }
  }
  // Seen by no view: nothing is queued.
  mask.returns(0x100);
  queued.clear();
  draw_pass();
  EXPECT_TRUE(queued.empty());
}

}  // namespace homing_test
}  // namespace
