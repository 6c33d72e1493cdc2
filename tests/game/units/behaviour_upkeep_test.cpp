// The per-unit upkeep beside route planning: the resets of the route, follow and probe blocks, the
// probe entry's registration, refreshes and release through recorders at the grid's services, the
// motion parameters, and the behaviour timer with the group start.
#include <gtest/gtest.h>

#include <vector>

#include "game/collision/contract.h"
#include "tests/game/units/route_world.h"

namespace {
namespace behaviour_upkeep_test {

using namespace behaviourtest;
namespace pb = units::probe_block;
namespace grid = game::collision;

constexpr uint32_t kSpeed = 0x30, kMovementHeading = 0x48;

// The three recorders log what reaches the grid's services without running a grid, so the tests
// read the arguments of a call and the unit's probe block side by side.
class Upkeep : public RouteTest {
 protected:
  void SetUp() override {
    RouteTest::SetUp();
    // 42 is the entry the probe block must hold after a registration. It has to differ from
    // 0xFFFF, which the block uses for having no entry.
    enlist = &fake(grid::kGridRegister).returns(42);
    resize = &fake(grid::kGridSetEntryBox);
    release = &fake(grid::kGridRelease);
  }
  uint32_t probe(uint32_t unit, uint32_t field) { return unit + bu::kProbe + field; }
  uint16_t entry(uint32_t unit) { return mem.read_u16(probe(unit, pb::kEntry)); }
  // The frame is read as signed so that it compares directly with the int32_t frame numbers of the
  // tests.
  int32_t refresh(uint32_t unit) { return static_cast<int32_t>(mem.read_u32(probe(unit, pb::kRefresh))); }
  uint32_t phase(uint32_t unit) { return mem.read_u32(unit + bu::kTimer); }
  // The timer block is two words: the phase, then the frame at which the phase ends.
  uint32_t timer_end(uint32_t unit) { return mem.read_u32(unit + bu::kTimer + 4); }
  Recorder *enlist = nullptr, *resize = nullptr, *release = nullptr;
};

TEST_F(Upkeep, TheResetsClearTheRouteFollowAndProbeBlocksAndLeaveTheEntryRegistered) {
  const uint32_t me = unit({.owner = 0});
  // The pattern fills 24 words, from 0xF0 up to 0x150, so a word that a reset skips shows as
  // 0xA5A5A5A5 instead of passing for cleared.
  for (uint32_t a = me + 0xF0; a < me + 0x150; a += 4) mem.write_u32(a, 0xA5A5A5A5);
  native(units::resetUnitRouteState, {me});
  for (uint32_t a = me + 0xF0; a < me + 0x124; a += 4) EXPECT_EQ(mem.read_u32(a), 0u) << std::hex << a - me;
  EXPECT_FLOAT_EQ(mem.read_f32(me + bu::kClearance), kRadius);
  EXPECT_EQ(mem.read_u32(me + bu::kGatePoint), 0xA5A5A5A5u);  // the follower's own

  // The clock moves on by 3 so that the refresh frame checked below can come only from the current
  // frame, not from the frame at which the unit was placed.
  now(kStart + 3);
  native(units::resetFollowState, {me});
  for (uint32_t field : {bu::kGatePoint, bu::kGatePoint + 4, bu::kGateWaypoint, bu::kDriveTimer}) {
    EXPECT_EQ(mem.read_u32(me + field), 0u) << std::hex << field;
  }
  EXPECT_EQ(entry(me), 0xFFFFu);
  EXPECT_EQ(refresh(me), kStart + 3);
  EXPECT_EQ(mem.read_u16(probe(me, pb::kHeading)), 0u);
  for (uint32_t f : {pb::kLength, pb::kAnchor, pb::kAnchor + 4}) EXPECT_EQ(mem.read_u32(probe(me, f)), 0u);
  EXPECT_EQ(release->count(), 0u);  // an entry in the block is forgotten, not released
}

TEST_F(Upkeep, AStandingUnitKeepsAProbeWithoutExtentsAtItsPosition) {
  // The fractions show how positions reach the grid: 100.7 becomes 100 and -50.2 becomes -50,
  // which is truncation towards zero. Rounding down would give -51.
  const uint32_t me = unit({.owner = 0, .x = 100.7f, .y = -50.2f});
  mem.write_u16(me + u::kHeading, 0x1234);
  mem.write_u8(me + u::kZone, 3);
  // This heading differs from the unit's own 0x1234. The boxes below carry 0x1234, so a standing
  // unit's probe is turned by the unit's heading and not by its movement heading.
  mem.write_u16(me + kMovementHeading, 0x2000);
  // The reset has to come first: it leaves 0xFFFF as the entry, and registration goes ahead only
  // without an entry. The second registration below finds 42 in the block and makes no call.
  native(units::resetProbeEntryBlock, {me + bu::kProbe});
  native(units::registerProbeEntry, {me});
  ASSERT_EQ(enlist->count(), 1u);
  const Seen s = enlist->last();
  EXPECT_EQ(s.a[0], mem.read_u32(me + u::kProcess));
  EXPECT_EQ(s.a[1], 100u);
  EXPECT_EQ(s.a[2], static_cast<uint32_t>(-50));
  EXPECT_EQ(s.a[3], 0u);
  // Registration passes a full box, with extents -150 to 150 and -100 to 40, although the unit
  // stands still. The heading and the zone follow at words 6 and 8.
  const uint32_t box[] = {static_cast<uint32_t>(-150), 150, static_cast<uint32_t>(-100), 40, 0, 0, 0x1234,
                          0xF8000000, 3};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(s.stack[i], box[i]) << "stack word " << i;
  EXPECT_EQ(entry(me), 42u);
  native(units::registerProbeEntry, {me});
  EXPECT_EQ(enlist->count(), 1u);  // one entry at a time

  native(units::updateProbeEntry, {me});  // the reset made the refresh due
  ASSERT_EQ(resize->count(), 1u);
  const Seen r = resize->last();
  EXPECT_EQ(r.a[0], 42u);
  EXPECT_EQ(r.a[1], 100u);
  EXPECT_EQ(r.a[2], static_cast<uint32_t>(-50));
  // The first refresh shrinks the registered box to nothing: all four extents are 0, while heading
  // and zone are still passed. This call takes eight stack words, without the 0xF8000000 that
  // registration puts before the zone.
  const uint32_t flat[] = {0, 0, 0, 0, 0, 0, 0x1234, 3};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(r.stack[i], flat[i]) << "stack word " << i;
  EXPECT_EQ(refresh(me), kStart + 10);

  // Released once; a grid that had no entry to give is not asked to take one back.
  native(units::releaseProbeEntry, {me});
  native(units::releaseProbeEntry, {me});
  ASSERT_EQ(release->count(), 1u);
  EXPECT_EQ(release->last().a[0], 42u);
  EXPECT_EQ(entry(me), 0xFFFFu);
  // 0xFFFF from the grid is stored as it comes and reads as having no entry, so the release that
  // follows makes no call and the count stays at 1.
  enlist->returns(0xFFFF);
  native(units::registerProbeEntry, {me});
  EXPECT_EQ(entry(me), 0xFFFFu);
  native(units::releaseProbeEntry, {me});
  EXPECT_EQ(release->count(), 1u);
  // Without an entry the refresh is only put off.
  now(kStart + 20);
  native(units::updateProbeEntry, {me});
  EXPECT_EQ(resize->count(), 1u);
  EXPECT_EQ(refresh(me), kStart + 30);
}

TEST_F(Upkeep, AMovingUnitsProbeIsRefreshedEarlyWhenItTurnsOrOutrunsIt) {
  const uint32_t me = unit({.owner = 0, .x = 0, .y = 0});
  // A speed other than 0 is what gives the probe its length ahead; the unit of the previous test
  // had none and got a flat box.
  K(me + kSpeed, 5);
  const float length = 5 * kProbeA / kProbeB + kProbeC;
  // A turn counts from 512 heading units either way, taken modulo 0x10000: from 0xFF00 to 0x0100
  // is 0x200, so 512, although the plain difference is far larger. The reach limit itself is still
  // within reach, and a refresh frame equal to the current frame is already due.
  struct Case {
    const char* label;
    uint16_t probe_heading, heading;
    float x, y;  // where the unit is now; the probe's anchor is at (0, 0)
    int32_t frame;
    bool refreshed;
  } const cases[] = {
      {"on course", 0x1000, 0x1000, 0, 0, kStart, false},
      {"turned 511", 0x1000, 0x1000 + 511, 0, 0, kStart, false},
      {"turned 512", 0x1000, 0x1000 + 512, 0, 0, kStart, true},
      {"turned -511", 0x1000, 0x1000 - 511, 0, 0, kStart, false},
      {"turned -512", 0x1000, 0x1000 - 512, 0, 0, kStart, true},
      {"turned 512 over zero", 0xFF00, 0x0100, 0, 0, kStart, true},
      {"within its reach", 0x1000, 0x1000, 0, length / kProbeReachDivisor, kStart, false},
      {"out of its reach", 0x1000, 0x1000, 0, length / kProbeReachDivisor + 1, kStart, true},
      {"due", 0x1000, 0x1000, 0, 0, kStart + 5, true},
  };
  for (const Case& c : cases) {
    // The whole block is written anew for each case because a refresh changes its heading and
    // refresh frame, which would otherwise carry over into the next case.
    mem.write_u16(probe(me, pb::kEntry), 42);
    mem.write_u32(probe(me, pb::kRefresh), static_cast<uint32_t>(kStart + 5));
    mem.write_u16(probe(me, pb::kHeading), c.probe_heading);
    K(probe(me, pb::kLength), length);
    K(probe(me, pb::kAnchor), 0);
    K(probe(me, pb::kAnchor + 4), 0);
    K(me + u::kPosition, c.x);
    K(me + u::kPosition + 4, c.y);
    mem.write_u16(me + kMovementHeading, c.heading);
    now(c.frame);
    const size_t before = resize->count();
    native(units::updateProbeEntry, {me});
    ASSERT_EQ(resize->count(), before + (c.refreshed ? 1 : 0)) << c.label;
    if (!c.refreshed) continue;
    const Seen r = resize->last();
    // Ahead, the box extends to the probe's length plus kProbeReach, truncated to an integer. The
    // sides and the -100 behind are the same as at registration, and the heading is now the
    // movement heading.
    const uint32_t ahead[] = {static_cast<uint32_t>(-150), 150, static_cast<uint32_t>(-100),
                              static_cast<uint32_t>(length + kProbeReach), 0, 0, c.heading, 0};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(r.stack[i], ahead[i]) << c.label << ", stack word " << i;
    EXPECT_EQ(r.a[2], static_cast<uint32_t>(static_cast<int32_t>(c.y))) << c.label;
    EXPECT_EQ(mem.read_u16(probe(me, pb::kHeading)), c.heading) << c.label;
    EXPECT_EQ(refresh(me), c.frame + 10) << c.label;
  }
}

TEST_F(Upkeep, TheMotionParametersScaleBySixFactors) {
  const uint32_t me = unit({.owner = 0});
  const uint32_t type = units::unit_type::kTable;
  mem.write_u16(type + 0xC0, 3);
  K(type + 0xC4, 0.5f);
  mem.write_u32(me + u::kMaxHitPoints, 120);
  K(units::player_record::kTable + units::behaviour_player::kMotionDivisor, 4);
  const uint32_t p = scratch(24);
  // Six different values show which parameter ends in which field. The first is divided by the
  // player's 4, giving 2.5; the second and third are multiplied by the type's 3, giving 60 and 90;
  // the fourth and last are stored unchanged.
  const float params[] = {10, 20, 30, 40, 0.29f, 60};
  for (int i = 0; i < 6; ++i) K(p + 4 * i, params[i]);
  native(units::applyUnitMotionParams, {me, p});
  EXPECT_FLOAT_EQ(mem.read_f32(me + bu::kMotionScale), 2.5f);
  EXPECT_FLOAT_EQ(mem.read_f32(me + bu::kEngagementRange), 60);
  EXPECT_FLOAT_EQ(mem.read_f32(me + bu::kAttackRange), 90);
  EXPECT_FLOAT_EQ(mem.read_f32(me + bu::kDriveSpeed), 40);
  EXPECT_EQ(mem.read_u32(me + bu::kRetreatHitPoints), 17u);  // 120 x 0.5 x 0.29, truncated
  EXPECT_FLOAT_EQ(mem.read_f32(me + bu::kMotionExtra), 60);
}

TEST_F(Upkeep, TheTimerRunsTwoTimedPhasesAndAGroupStartsItOnlyWhenNoAllyIsInTheFirst) {
  const uint32_t me = unit({.owner = 0});
  const uint32_t block = me + bu::kTimer;
  native(units::resetBehaviourTimerBlock, {block});
  EXPECT_EQ(phase(me), 1u);
  EXPECT_EQ(timer_end(me), static_cast<uint32_t>(kStart));
  // Phases 0 and 4 lie outside the accepted 1 to 3. The 77 written as the end frame shows that
  // such a call leaves both words alone.
  for (uint32_t odd : {0u, 4u}) {
    mem.write_u32(block + 4, 77);
    native(units::setUnitBehaviourTimer, {me, odd});
    EXPECT_EQ(phase(me), 1u) << odd;
    EXPECT_EQ(timer_end(me), 77u) << odd;
  }
  // Phase 2 lasts 120 frames and phase 3 another 30. Each change happens on the end frame itself,
  // so frame 119 is still phase 2 and frame 120 is phase 3. Phase 1 has no end of its own and
  // keeps the old 150.
  native(units::setUnitBehaviourTimer, {me, 2});
  struct Step {
    int32_t frame;
    uint32_t phase, end;
  } const steps[] = {
      {kStart + 119, 2, kStart + 120}, {kStart + 120, 3, kStart + 150}, {kStart + 149, 3, kStart + 150},
      {kStart + 150, 1, kStart + 150}, {kStart + 500, 1, kStart + 150},
  };
  // The steps depend on each other: every update starts from the phase and end frame that the one
  // before it left.
  for (const Step& s : steps) {
    now(s.frame);
    native(units::updateUnitBehaviourTimer, {me});
    EXPECT_EQ(phase(me), s.phase) << s.frame;
    EXPECT_EQ(timer_end(me), s.end) << s.frame;
  }

  // A group: the allies in contact, of the unit's own team.
  const uint32_t ally = unit({.owner = 0}), enemy = unit({.owner = 1});
  // Both units are put in the contact mask, so only their teams can make the difference in the
  // group start below.
  mem.write_u32(me + bu::kContactMask, mem.read_u32(ally + u::kSlotBit) | mem.read_u32(enemy + u::kSlotBit));
  now(kStart + 600);
  native(units::setUnitBehaviourTimer, {enemy, 2});
  native(units::setUnitBehaviourTimer, {ally, 2});
  // The ally in phase 2 blocks the start, and a refused start returns 0 and leaves the unit in
  // phase 1.
  EXPECT_EQ(native(units::startGroupBehaviourTimer, {me}), 0u);
  EXPECT_EQ(phase(me), 1u);
  native(units::setUnitBehaviourTimer, {ally, 3});
  EXPECT_EQ(native(units::startGroupBehaviourTimer, {me}), 1u);  // the enemy's phase is its own
  EXPECT_EQ(phase(me), 2u);
  // The start takes its end from the current frame: 600 + 120 = 720.
  EXPECT_EQ(timer_end(me), static_cast<uint32_t>(kStart + 720));
  EXPECT_EQ(native(units::startGroupBehaviourTimer, {me}), 0u);  // only from phase 1
  native(units::setUnitBehaviourTimer, {me, 1});
  EXPECT_EQ(phase(me), 1u);
}

}  // namespace behaviour_upkeep_test
}  // namespace
