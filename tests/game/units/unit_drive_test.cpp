// A unit's motion for one frame on a level with the real grid: the move without the grid, in the
// air and standing still; walls that push the unit out, bounce it, rumble and get message 0; walls
// without an owner; a unit wedged between opposite faces; the front of a moving object chain;
// handlers that free the mover's process or destroy the unit; a box too small for a sweep step;
// driveUnit's result bits; the effects of the contact replies; the scripted step.
#include <algorithm>
#include <cmath>

#include "game/collision/motion.h"
#include "tests/game/units/drive_world.h"

namespace drivetest {
namespace {
namespace unit_drive_test {

TEST_F(DriveTest, WithoutTheGridSwitchTheUnitMovesToTheIntegratedPointUnasked) {
  const uint32_t u = unit(0, 0);
  wall(40);
  set_motion(u, 0, 1, 50);
  Recorder& queries = spy_queries();
  mem.write_u16(ms::kMoveWithoutGrid, 1);
  EXPECT_EQ(move(u, 0, 0), 0u);
  EXPECT_EQ(y(u), 50.0f);
  EXPECT_EQ(queries.count(), 0u);
  EXPECT_EQ(entry_y(u), 0);  // the entry is not moved either
  EXPECT_EQ(wall_handler->count(), 0u);
}

TEST_F(DriveTest, AStillUnitIsQueriedOnceWhereItStands) {
  const uint32_t u = unit(0, 300);
  Recorder& queries = spy_queries();
  EXPECT_EQ(move(u, 0, 0), 0u);
  EXPECT_EQ(queries.count(), 1u);
  EXPECT_EQ(entry_y(u), 300);
  EXPECT_EQ(y(u), 300.0f);
}

TEST_F(DriveTest, OnlyABodyOnTheGroundTakesFrictionAndThrottleButBothMoveAndCollide) {
  for (const bool grounded : {false, true}) {
    SCOPED_TRACE(grounded);
    const uint32_t u = unit(grounded ? 1000 : -1000, 0);
    // Turned to 0x4000 the unit's box reaches 20 ahead: the wall begins 25 ahead.
    obstacle({.x = static_cast<int16_t>(grounded ? 1000 : -1000), .y = 45, .x0 = -100, .x1 = 100, .y0 = -20, .y1 = 20},
             kWallKind);
    set_motion(u, 0, 1, 10);
    set_corners_on_ground(u, grounded);
    const size_t messages = wall_handler->count();
    // Throttle along +x: on the ground the body turns toward it and gains speed.
    move(u, 1.0f, 0x4000);
    EXPECT_EQ(wall_handler->count(), messages + 1);
    const auto v = motiontest::velocity(*this, body(u));
    if (grounded) {
      EXPECT_LT(v.dx, 0.0f);  // turned toward +x, then bounced
    } else {
      EXPECT_EQ(v.dx, 0.0f);
      EXPECT_EQ(v.dy, -1.0f);  // the bounce reversed it
      EXPECT_EQ(v.speed, 10.0f * -kBounceValue);
    }
  }
}

// Walls 35..75 ahead of a unit whose box reaches 30 ahead: one frame at speed 10 or 60 (the sweep
// meets the wall at its first sub-step) ends 3.5 ahead, pushed back by the depth plus the margin.
TEST_F(DriveTest, AWallPushesTheUnitOutBouncesItRumblesAndGetsTheContactMessage) {
  std::vector<Message> messages;
  keep_messages(*wall_handler, messages);
  const struct {
    float speed;
    uint32_t rumble;  // the strength, from (speed / top speed - 0.5) x 8, at most 10
  } cases[] = {{10, 4}, {60, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    const uint32_t u = unit(0, 0, 0, ur::kPadDriven);
    const Obstacle w = wall(55);
    set_motion(u, 0, 1, c.speed);
    const uint32_t flags = scratch(4);
    messages.clear();
    EXPECT_EQ(move(u, 0, 0, flags), 0u);
    EXPECT_EQ(mem.read_u16(flags), 16u);
    EXPECT_EQ(y(u), 3.5f);
    EXPECT_EQ(x(u), 0.0f);
    const auto v = motiontest::velocity(*this, body(u));
    EXPECT_EQ(v.dy, -1.0f);
    EXPECT_EQ(v.speed, c.speed * -kBounceValue);

    ASSERT_EQ(messages.size(), 1u);
    const Seen seen = wall_handler->last();
    EXPECT_EQ(seen.a[0], w.owner);
    EXPECT_EQ(seen.a[1], process(u));
    EXPECT_EQ(seen.a[2], 0u);
    const Message& m = messages[0];
    EXPECT_EQ(std::abs(m.at(0)), 20.0f);  // the deepest corner, pushed out with the unit
    EXPECT_EQ(m.at(1), 33.5f);
    EXPECT_EQ(m.words[2], 0u);
    EXPECT_EQ(m.heading(), 0u);
    EXPECT_EQ(m.words[4], 0u);
    EXPECT_EQ(m.words[5], mem.read_u32(u + ur::kOwner));
    EXPECT_EQ(m.words[6], ur::kPadDriven);
    EXPECT_EQ(m.side(), 2u);  // the wall's -y face
    EXPECT_EQ(m.words[8], body(u));

    const Seen r = rumble->last();
    EXPECT_EQ(args(r, 4), (std::vector<uint32_t>{0, 10, c.rumble, 10 - c.rumble}));
    const Seen s = impact->last();
    EXPECT_EQ(s.a[0], u);
    EXPECT_EQ(game::bits_float(s.a[1]), c.speed / 10.0f);  // before the bounce
    EXPECT_EQ(s.a[2], w.owner);
    run(col::kGridRelease, {w.entry});
    run(col::kGridRelease, {entry_of(u)});
  }
}

TEST_F(DriveTest, AComputerUnitHittingAWallDoesNotRumble) {
  const uint32_t u = unit(0, 0);
  wall(55);
  set_motion(u, 0, 1, 60);
  EXPECT_EQ(move(u, 0, 0), 0u);
  EXPECT_EQ(rumble->count(), 0u);
  EXPECT_EQ(impact->count(), 1u);
}

TEST_F(DriveTest, AWallWithoutAnOwnerJoltsTheUnitBackAndIsNotAsked) {
  K(dd::kBackRandom, 0.0f);
  K(dd::kBackBase, 3.0f);
  K(dd::kBackScale, 2.0f);
  const uint32_t u = unit(0, 0);
  obstacle({.x = 0, .y = 55, .x0 = -200, .x1 = 200, .y0 = -20, .y1 = 20}, -1);
  set_motion(u, 0, 1, 10);
  EXPECT_EQ(move(u, 0, 0), 0u);
  EXPECT_EQ(y(u), 3.5f);
  EXPECT_EQ(mem.read_f32(u + ur::kSprings), -6.0f);  // type 9: 3 x 2 straight back
  EXPECT_EQ(impact->last().a[2], 0u);
}

// Faces above and below the unit's centre push it in opposite directions: nowhere to go.
TEST_F(DriveTest, AFreeUnitWedgedBetweenOppositeFacesIsBlockedAtItsStartWithItsOldHeading) {
  const uint32_t u = unit(0, 0, 0x300);
  for (int16_t cy : {33, -33}) obstacle({.x = 0, .y = cy, .x0 = -200, .x1 = 200, .y0 = -5, .y1 = 5}, kWallKind);
  set_motion(u, 1, 0, 10);
  EXPECT_EQ(drive(u, 0, 0x100, 0x200) & 7u, 7u);  // blocked and not moved
  EXPECT_EQ(x(u), 0.0f);
  EXPECT_EQ(y(u), 0.0f);
  EXPECT_EQ(heading(u), 0x200u);
  EXPECT_EQ(wall_handler->count(), 0u);
}

// A body on a track never gives up for opposite faces: it is pushed back along its way out of
// both, into a post there, tried again from its start without speed and blocked; its heading stays.
TEST_F(DriveTest, ABoundUnitPushedIntoAnotherObstacleRetriesFromItsStartAndKeepsItsHeading) {
  const uint32_t u = unit(0, 0, 0x300);
  const uint32_t segment = scratch(game::collision::track_segment::kBytes);
  run(col::kMakeTrackSegment, {segment, float_bits(-500), float_bits(0), float_bits(500)}, {float_bits(0)});
  mem.write_u32(u + ur::kSegment, segment);
  for (int16_t cy : {33, -33}) obstacle({.x = 0, .y = cy, .x0 = -200, .x1 = 200, .y0 = -5, .y1 = 5}, kWallKind);
  // Out of both walls the unit's box reaches x = -201 at most: the post is there.
  obstacle({.x = -221, .y = 0, .x0 = -5, .x1 = 5, .y0 = -10, .y1 = 10}, kWallKind);
  set_motion(u, 1, 0, 10);
  EXPECT_EQ(drive(u, 0, 0x100, 0x200) & 7u, 7u);
  EXPECT_EQ(x(u), 0.0f);
  EXPECT_EQ(y(u), 0.0f);
  EXPECT_EQ(heading(u), 0x300u);
  EXPECT_EQ(speed(u), 0.0f);  // the last try from the start
  EXPECT_EQ(wall_handler->count(), 0u);
}

// The chain's leading member is the front of its travel: its +y face (side 1) when the head's
// direction is positive, its -y face (side 2) when negative.
TEST_F(DriveTest, TheFrontOfAChainsLeadingMemberDestroysTheUnitOtherFacesAreObstacles) {
  Recorder& front = fake(game::objects::kLastLinkedBody);
  Recorder& member_handler = handler(kChainKind);
  const struct {
    int16_t direction;
    bool from_above;  // the unit comes down onto the member's +y face
    bool destroyed;
  } cases[] = {{1, true, true}, {1, false, false}, {-1, false, true}, {-1, true, false}};
  int16_t cx = -3000;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.direction << (c.from_above ? " from above" : " from below"));
    cx = static_cast<int16_t>(cx + 1500);
    const float start_y = c.from_above ? 110.0f : 0.0f;
    const uint32_t u = unit(cx, start_y);
    const Obstacle member = obstacle({.x = cx, .y = 55, .x0 = -100, .x1 = 100, .y0 = -20, .y1 = 20, .kind = kChainMember},
                                     kChainKind);
    const uint32_t head = scratch(0x40);
    mem.write_u32(member.owner + 0x10, head);
    mem.write_u16(head + 0x3E, static_cast<uint16_t>(c.direction));
    front.returns(member.owner);
    set_motion(u, 0, c.from_above ? -1.0f : 1.0f, 10);
    const size_t destroyed = destroy->count(), messages = member_handler.count();
    const int32_t points = hit_points(u);
    EXPECT_EQ(move(u, 0, 0), c.destroyed ? 1u : 0u);
    EXPECT_EQ(front.last().a[0], head);
    if (c.destroyed) {
      ASSERT_EQ(destroy->count(), destroyed + 1);
      EXPECT_EQ(args(destroy->last(), 3), (std::vector<uint32_t>{u, 127, 1}));
      EXPECT_EQ(y(u), start_y);  // the position is not written
      EXPECT_EQ(member_handler.count(), messages);
    } else {
      EXPECT_EQ(destroy->count(), destroyed);
      EXPECT_EQ(hit_points(u), points);
      EXPECT_EQ(member_handler.count(), messages + 1);
      EXPECT_EQ(y(u), c.from_above ? 106.5f : 3.5f);
    }
  }
}

TEST_F(DriveTest, AHandlerThatFreesTheMoversProcessTakesTheImpactSoundWithIt) {
  const uint32_t u = unit(0, 0, 0, ur::kPadDriven);
  wall(55);
  wall_handler->does([this, u](uint8_t*, quorl_context*) { mem.write_u32(process(u), 0); });
  set_motion(u, 0, 1, 10);
  EXPECT_EQ(move(u, 0, 0), 0u);
  EXPECT_EQ(impact->count(), 0u);
  EXPECT_EQ(rumble->count(), 1u);  // the rumble reads the kind and the unit, still there
}

TEST_F(DriveTest, AUnitLostByItsProcessOrItsAliveFlagEndsTheDriveWithNine) {
  Recorder& pickup = handler(kPickupKind);
  // Two objects in reach of the contact scan; the first one asked takes the unit's alive flag.
  for (const bool lost_by_process : {true, false}) {
    SCOPED_TRACE(lost_by_process);
    const int16_t cx = lost_by_process ? -1000 : 1000;
    const uint32_t u = unit(cx, 0);
    if (lost_by_process) {
      obstacle({.x = cx, .y = 55, .x0 = -100, .x1 = 100, .y0 = -20, .y1 = 20}, kWallKind);
      wall_handler->does([this, u](uint8_t*, quorl_context*) { mem.write_u32(process(u) + 0xC, 0); });
    } else {
      for (int16_t dx : {-10, 10}) {
        obstacle({.x = static_cast<int16_t>(cx + dx), .y = 0, .kind = kTouched}, kPickupKind);
      }
      pickup.does([this, u](uint8_t*, quorl_context*) { mem.write_u32(u + ur::kFlags, flags(u) & ~ur::kAlive); });
    }
    Recorder& settle = fake(col::kSettleBodyOnGround);
    const size_t settles = settle.count();
    set_motion(u, 0, 1, 10);
    EXPECT_EQ(drive(u, 0, 0, 0), 9u);
    EXPECT_EQ(settle.count(), settles + (lost_by_process ? 0u : 1u));
    if (!lost_by_process) {
      EXPECT_EQ(pickup.count(), 1u);
    }
  }
}

TEST_F(DriveTest, ABoxTooSmallForASweepStepStillGetsToItsTarget) {
  unit_type(7, {.box = {-1, 1, -1, 1, 0, 4}});
  K(ut::kTable + ut::kBytes * 7 + ut::kMotion + game::collision::motion_params::kFriction, 0.0f);
  const uint32_t u = unit(0, 0, 0, 0, 7);
  set_motion(u, 0, 1, 25);
  Recorder& queries = spy_queries();
  EXPECT_EQ(move(u, 0, 0), 0u);
  EXPECT_EQ(y(u), 25.0f);
  EXPECT_EQ(queries.count(), 1u);
}

// Entry 0xffff would lie at 0x806178b8, past the pool: nothing of it is written.
TEST_F(DriveTest, AUnitWithoutAGridEntryMovesThroughEverything) {
  const uint32_t u = unit(0, 0);
  run(col::kGridRelease, {entry_of(u)});
  mem.write_u16(u + ur::kGridEntry, 0xFFFF);
  wall(55);
  const uint32_t beyond = gridtest::entry(0xFFFF);
  gridtest::fill(*this, beyond, 40);
  set_motion(u, 0, 1, 50);
  EXPECT_EQ(drive(u, 0, 0x100, 0), 0u);
  EXPECT_EQ(y(u), 50.0f);
  EXPECT_EQ(heading(u), 0x100u);
  EXPECT_EQ(wall_handler->count(), 0u);
  for (uint32_t i = 0; i < 40; i += 4) EXPECT_EQ(mem.read_u32(beyond + i), 0xA5A5A5A5u) << i;
}

TEST_F(DriveTest, TheDrivesResultBitsAndHeading) {
  const struct {
    float speed;
    bool wall;
    uint32_t bits;
    uint16_t heading;  // driving toward 0x100 from 0x200
  } cases[] = {
      {10, false, 0, 0x100},           // moved freely
      {0, false, 5, 0x100},            // did not move
      {10, true, 16, 0x100},           // pushed out of the wall, still moved
  };
  int16_t cx = -3000;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.speed << " " << c.wall);
    cx = static_cast<int16_t>(cx + 1500);
    const uint32_t u = unit(cx, 0, 0x200);
    if (c.wall) obstacle({.x = cx, .y = 55, .x0 = -100, .x1 = 100, .y0 = -20, .y1 = 20}, kWallKind);
    set_motion(u, 0, 1, c.speed);
    EXPECT_EQ(drive(u, 0, 0x100, 0x200), c.bits);
    EXPECT_EQ(heading(u), c.heading);
    EXPECT_EQ(mem.read_f32(body(u) + mb::kSpeedFactor), kDriveSpeedFactorValue);
  }
}

TEST_F(DriveTest, TheContactScanAsksEachTouchedObjectAndAppliesItsReply) {
  Recorder& pickup = handler(kPickupKind);
  std::vector<Message> messages;
  keep_messages(pickup, messages);
  const uint32_t u = unit(0, 0, 0x1234, ur::kPadDriven);
  const Obstacle o = obstacle({.x = 10, .y = 20, .z = 4, .kind = kTouched}, kPickupKind);
  obstacle({.x = -10, .y = 20, .kind = kTouched}, -1);  // no owner: not asked
  // The reply: effect 8, the warp to a block of spots.
  pickup.replies({ue::kWarp, 0, 0x80601234});
  EXPECT_EQ(drive(u, 0, 0x1234, 0x1234), 5u);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(pickup.last().a[0], o.owner);
  EXPECT_EQ(pickup.last().a[1], process(u));
  EXPECT_EQ(pickup.last().a[2], 0u);
  const Message& m = messages[0];
  EXPECT_EQ(m.heading(), 0x1234u);
  EXPECT_EQ(m.words[4], 0u);
  EXPECT_EQ(m.words[5], mem.read_u32(u + ur::kOwner));
  EXPECT_EQ(m.words[6], ur::kPadDriven);
  EXPECT_EQ(m.words[8], 0u);
  EXPECT_EQ(flags(u) & ur::kWarping, ur::kWarping);
  EXPECT_EQ(mem.read_u32(u + ur::kWarpSpots), 0x80601234u);
}

// ---- the effects of a reply ------------------------------------------------------------------

class Effects : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    const uint32_t constants[][2] = {
        {dd::kHitRandom, 0}, {dd::kHitBase, 0x40000000 /* 2 */}, {dd::kHitScale, 0x40400000 /* 3 */},
        {dd::kStopRandom, 0}, {dd::kStopBase, 0x40800000 /* 4 */}, {dd::kStopScale, 0x3F000000 /* 0.5 */},
        {dd::kSlowRandom, 0}, {dd::kSlowBase, 0x40A00000 /* 5 */}, {dd::kSlowScale, 0x3F800000 /* 1 */},
        {dd::kBackRandom, 0}, {dd::kBackBase, 0x40C00000 /* 6 */}, {dd::kBackScale, 0x3F800000 /* 1 */},
        {dd::kSlowFactor, 0x3E800000 /* 0.25 */},
    };
    for (const auto& c : constants) mem.write_u32(c[0], c[1]);
    grant = &fake(units::kApplyGrant);
    cue = &fake(units::kPlayUnitCue);
    score = &fake(units::kAddPlayerScore);
    notify = &fake(units::kNotifyPlayer);
    effect = scratch(ue::kBytes);
  }
  void apply(uint32_t u, uint32_t type, uint32_t value = 0, uint32_t attacker = 127, float px = 0, float py = 0) {
    words(effect, {type, 0, value, attacker});
    K(effect + ue::kPoint, px);
    K(effect + ue::kPoint + 4, py);
    run(units::kApplyUnitEffect, {u, effect});
  }
  std::array<float, 4> springs(uint32_t u) const {
    return {mem.read_f32(u + ur::kSprings), mem.read_f32(u + ur::kSprings + 4), mem.read_f32(u + ur::kSprings + 8),
            mem.read_f32(u + ur::kSprings + 12)};
  }
  void set_springs(uint32_t u, std::array<float, 4> s) {
    for (uint32_t i = 0; i < 4; ++i) K(u + ur::kSprings + 4 * i, s[i]);
  }
  Recorder *grant, *cue, *score, *notify;
  uint32_t effect = 0;
};

TEST_F(Effects, JoltsTakeOneDrawPushBothSpringsAndSetTheSpeedFactor) {
  const struct {
    uint32_t type;
    float jolt, factor;  // factor < 0: unchanged
  } cases[] = {{7, 5, 0.25f}, {10, 5, 0.25f}, {9, 6, -1}, {11, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const uint32_t u = unit(0, 0);
    K(body(u) + mb::kSpeedFactor, 0.9f);
    set_springs(u, {1, 7, 1, 7});
    const uint32_t before = random_state();
    apply(u, c.type);
    EXPECT_EQ(draws_between(before, random_state(), 10), 1);
    // Straight back: spring 1 loses the jolt, spring 2 keeps its displacement; both stop.
    const auto s = springs(u);
    EXPECT_NEAR(s[0], 1.0f - c.jolt, 1e-5f);
    EXPECT_EQ(s[1], 0.0f);
    EXPECT_NEAR(s[2], 1.0f, 1e-5f);
    EXPECT_EQ(s[3], 0.0f);
    EXPECT_EQ(mem.read_f32(body(u) + mb::kSpeedFactor), c.factor < 0 ? 0.9f : c.factor);
    run(col::kGridRelease, {entry_of(u)});
  }
}

TEST_F(Effects, AGrantAnnouncesItselfAndScoresInTheBattleModes) {
  const uint32_t u = unit(0, 0);
  for (const uint32_t mode : {0u, 7u}) {
    SCOPED_TRACE(mode);
    mem.write_u32(kGameMode, mode);
    const size_t scores = score->count();
    apply(u, ue::kGrant, 5);
    EXPECT_EQ(args(grant->last(), 3), (std::vector<uint32_t>{u, 5, 1}));
    EXPECT_EQ(args(cue->last(), 2), (std::vector<uint32_t>{u, 24}));
    EXPECT_EQ(score->count(), scores + (mode == 7 ? 1 : 0));
  }
  EXPECT_EQ(args(score->last(), 2), (std::vector<uint32_t>{mem.read_u32(u + ur::kOwner), 25}));
}

TEST_F(Effects, AWarpStartsUnlessOneIsUnderWay) {
  for (const uint32_t under_way : {0u, ur::kWarping, ur::kAfterWarp}) {
    SCOPED_TRACE(under_way);
    const uint32_t u = unit(0, 0, 0, under_way);
    K(u + ur::kWarpProgress, 9.0f);
    apply(u, ue::kWarp, 0x80601000);
    EXPECT_EQ(flags(u) & (ur::kWarping | ur::kAfterWarp), under_way == 0 ? ur::kWarping : under_way);
    EXPECT_EQ(mem.read_f32(u + ur::kWarpProgress), under_way == 0 ? 0.0f : 9.0f);
    EXPECT_EQ(mem.read_u32(u + ur::kWarpSpots), under_way == 0 ? 0x80601000u : 0u);
    run(col::kGridRelease, {entry_of(u)});
  }
}

TEST_F(Effects, OtherTypesDoNothing) {
  const uint32_t u = unit(0, 0);
  const uint32_t before = random_state();
  for (const uint32_t type : {0u, 2u, 5u, 14u, 0xFFFFFFFFu}) apply(u, type, 1000, 1);
  EXPECT_EQ(random_state(), before);
  EXPECT_EQ(hit_points(u), 100);
  EXPECT_EQ(springs(u), (std::array<float, 4>{0, 0, 0, 0}));
}

TEST_F(Effects, HitsJoltAwayFromThePointAndFollowTheDamageRule) {
  player(1, 0, 1);
  player(2, 0, 0);  // on player 0's team
  const struct {
    const char* what;
    int32_t amount;
    uint32_t attacker;
    bool invulnerable, self_destruct;
    int32_t hit_points;  // left, 1 when destroyed
    int destroy_mode;    // -1 none
    bool notified;
  } cases[] = {
      {"501 blows it apart", 501, 1, false, false, 1, 2, false},
      {"500 destroys it plainly", 500, 1, false, false, 1, 0, false},
      {"no attacker", 30, 127, false, false, 70, -1, false},
      {"friendly fire", 30, 2, false, false, 70, -1, true},
      {"invulnerable pad unit", 30, 1, true, false, 100, -1, false},
      {"invulnerable during self-destruct", 30, 1, true, true, 70, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mem.write_u8(ud::kInvulnerableHumans, c.invulnerable ? 1 : 0);
    mem.write_u16(ud::kSelfDestruct, c.self_destruct ? 1 : 0);
    const uint32_t u = unit(100, 0, 0x4000, ur::kPadDriven);
    const size_t destroyed = destroy->count(), notices = notify->count();
    // From a point at -x: away is +x, 0x4000, straight ahead for this heading.
    apply(u, ue::kHit, static_cast<uint32_t>(c.amount), c.attacker, 0, 0);
    const auto s = springs(u);
    EXPECT_NEAR(s[0], 6.0f, 1e-4f);
    EXPECT_NEAR(s[2], 0.0f, 1e-5f);
    EXPECT_EQ(hit_points(u), c.hit_points);
    if (c.destroy_mode >= 0) {
      ASSERT_EQ(destroy->count(), destroyed + 1);
      EXPECT_EQ(args(destroy->last(), 3), (std::vector<uint32_t>{u, c.attacker, static_cast<uint32_t>(c.destroy_mode)}));
    } else {
      EXPECT_EQ(destroy->count(), destroyed);
    }
    EXPECT_EQ(notify->count(), notices + (c.notified ? 1 : 0));
    if (c.notified) {
      EXPECT_EQ(args(notify->last(), 2), (std::vector<uint32_t>{game::units::player_address(2), 7}));
    }
    run(col::kGridRelease, {entry_of(u)});
  }
}

TEST_F(Effects, AKickRaisesOnlyTheCornersNearThePointUpToTheKick) {
  K(dd::kKickReach, 1000.0f);
  K(dd::kKick, 5.0f);
  const uint32_t u = unit(0, 0);
  const uint32_t corners = scratch(32);
  run(col::kGridEntryCorners, {entry(entry_of(u)), corners});
  const float before[4] = {-2, 4, 7, -1};
  for (uint32_t i = 0; i < 4; ++i) K(body(u) + mb::kCornerVelocities + 4 * i, before[i]);
  apply(u, ue::kHitKick, 10, 127, 20, 0);  // the corners at x = 20 lie 30 away
  for (uint32_t i = 0; i < 4; ++i) {
    const bool near = mem.read_f32(corners + 8 * i) == 20.0f;
    const float expected = near ? std::min(before[i] + 5.0f, 5.0f) : before[i];
    EXPECT_EQ(mem.read_f32(body(u) + mb::kCornerVelocities + 4 * i), expected) << i;
  }
  EXPECT_EQ(hit_points(u), 90);
}

// ---- the scripted step -----------------------------------------------------------------------

TEST_F(DriveTest, TheScriptedStepSettlesUnlessHeldAndAsksEveryContact) {
  Recorder& settle = fake(col::kSettleBodyOnGround);
  Recorder& pickup = handler(kPickupKind);
  pickup.does([this](uint8_t*, quorl_context* ctx) {
    const uint32_t u = mem.read_u32(quorl::arg_u32(ctx, quorl::r_a1) + 0xC);
    mem.write_u32(u + ur::kFlags, flags(u) & ~ur::kAlive);  // every contact is still asked
  });
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held);
    const int16_t cx = held ? 1000 : -1000;
    const uint32_t u = unit(cx, 0);
    for (int16_t dx : {-10, 10}) obstacle({.x = static_cast<int16_t>(cx + dx), .y = 0, .kind = kScripted}, kPickupKind);
    obstacle({.x = cx, .y = 10, .kind = kTouched}, kPickupKind);  // not what the scripted step looks for
    mem.write_u16(u + 0x4A4, held ? 0x2000 : 0xDFFF);
    const size_t settles = settle.count(), asked = pickup.count();
    run(units::kUnitScriptedStep, {u});
    EXPECT_EQ(settle.count(), settles + (held ? 0 : 1));
    EXPECT_EQ(pickup.count(), asked + 2);
  }
}

}  // namespace unit_drive_test
}  // namespace
}  // namespace drivetest
