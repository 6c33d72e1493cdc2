// Motion bodies: set-up from MotionParams, impulses and torques under the momentum convention, the
// split of an impulse at a point, the collision impulse and its impact values, speed scaling and
// friction, throttle with its clamp, track segments (making, binding, clamping, projection), the
// bounce at a segment's end, the turn from spin and the tilt steps.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "game/collision/motion.h"
#include "tests/game/collision/motion_world.h"

namespace {
namespace motion_test {

using namespace gametest;
using namespace motiontest;

constexpr uint32_t kPlaySoundAt = 0x80097FB4, kVec2AngleExact = 0x8009DFAC;
constexpr uint32_t kPattern = 0xA5A5A5A5;

class Motion : public GameTest {
 protected:
  void SetUp() override {
    fake_unbuilt();
    prepare_motion(*this);
  }
  float f(uint32_t a) const { return mem.read_f32(a); }
  void fts(float v) { K(kFrameTimeScale, v); }
};

void expect_velocity(const Velocity& got, const Velocity& want, const char* what) {
  EXPECT_EQ(got.dx, want.dx) << what;
  EXPECT_EQ(got.dy, want.dy) << what;
  EXPECT_EQ(got.speed, want.speed) << what;
}

TEST_F(Motion, SetUpCopiesTheParametersClearsTheStateAndKeepsTheTilt) {
  const uint32_t body = scratch(mb::kBytes);
  for (uint32_t i = 0; i < mb::kBytes; i += 4) mem.write_u32(body + i, kPattern);
  const Params p{.mass = 40000, .top = 8.0f, .acceleration = 1.5f, .friction = 0.75f, .gravity = 9.0f, .rest = 4.5f,
                 .bounce = 0.3f};
  run(col::kInitMotionBody, {body, write_params(*this, p)});

  for (uint32_t offset : {mb::kDirX, mb::kDirY, mb::kSpeed, mb::kSpin, mb::kLastThrottle, mb::kSegment}) {
    EXPECT_EQ(mem.read_u32(body + offset), 0u) << offset;
  }
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(mem.read_u32(body + mb::kCornerHeights + 4 * i), 0u);
    EXPECT_EQ(mem.read_u32(body + mb::kCornerVelocities + 4 * i), 0u);
  }
  for (uint32_t offset : {mb::kCleared, mb::kGroundPitch, mb::kGroundRoll, mb::kContactFlags}) {
    EXPECT_EQ(mem.read_u16(body + offset), 0u) << offset;
  }
  // The tilt of the record's previous occupant stays, and so do the bytes nobody writes.
  for (uint32_t offset : {mb::kPitch, mb::kRoll, 0x1Au, 0x66u}) EXPECT_EQ(mem.read_u16(body + offset), 0xA5A5u) << offset;

  EXPECT_EQ(mem.read_u16(body + mb::kMass), 40000u);
  EXPECT_EQ(field(*this, body, mb::kTopSpeed), 8.0f);
  EXPECT_EQ(field(*this, body, mb::kAcceleration), 1.5f);
  EXPECT_EQ(field(*this, body, mb::kFriction), 0.75f);
  EXPECT_EQ(field(*this, body, mb::kGravity), 9.0f);
  EXPECT_EQ(field(*this, body, mb::kRestHeight), 4.5f);
  EXPECT_EQ(field(*this, body, mb::kBounce), 0.3f);
  EXPECT_EQ(field(*this, body, mb::kSpeedFactor), kInitialSpeedFactorValue);
  EXPECT_EQ(field(*this, body, mb::kImpactThreshold), 80000.0f);  // the mass read unsigned
}

TEST_F(Motion, ImpulsesAndForcesAddMomentum) {
  const uint32_t body = make_body(*this, {.mass = 2});

  // Exactly opposite to the momentum: the zero vector keeps the old direction.
  set_velocity(*this, body, {0.6f, 0.8f, 5.0f});
  run(col::kAddBodyImpulse, {body, vec2(*this, -(0.6f * 5.0f * 2.0f), -(0.8f * 5.0f * 2.0f))});
  expect_velocity(velocity(*this, body), {0.6f, 0.8f, 0.0f}, "opposite impulse");

  // (6, 0) + (0, 8): momentum 10 over mass 2.
  set_velocity(*this, body, {1.0f, 0.0f, 3.0f});
  run(col::kAddBodyImpulse, {body, vec2(*this, 0.0f, 8.0f)});
  expect_velocity(velocity(*this, body), {0.6f, 0.8f, 5.0f}, "impulse");

  // Along heading 0x4000: x is the sine.
  set_velocity(*this, body, {0.0f, 0.0f, 0.0f});
  run(col::kApplyForceAtAngle, {body, bits(8.0f), 0x4000});
  expect_velocity(velocity(*this, body), {1.0f, 0.0f, 4.0f}, "force at 0x4000");

  // The other body's momentum is taken before anything changes, also when it is this body.
  set_velocity(*this, body, {0.0f, 1.0f, 5.0f});
  run(col::kAddScaledBodyMomentum, {body, body, bits(1.0f)});
  expect_velocity(velocity(*this, body), {0.0f, 1.0f, 10.0f}, "own momentum");
  const uint32_t other = make_body(*this, {.mass = 4});
  set_velocity(*this, other, {1.0f, 0.0f, 12.0f});
  set_velocity(*this, body, {0.0f, 1.0f, 5.0f});
  run(col::kAddScaledBodyMomentum, {body, other, bits(0.5f)});  // (0, 10) + 0.5 (48, 0)
  expect_velocity(velocity(*this, body), {24.0f / 26.0f, 10.0f / 26.0f, 13.0f}, "scaled momentum");
  expect_velocity(velocity(*this, other), {1.0f, 0.0f, 12.0f}, "the other body");

  struct Torque {
    float a[2], b[2], want;
  };
  const Torque torques[] = {
      {{1, 0}, {0, 1}, 1.25f},  // a x b > 0 adds
      {{0, 1}, {1, 0}, 0.75f},  // a x b < 0 subtracts
      {{1, 0}, {2, 0}, 1.25f},  // parallel counts as positive
  };
  for (const Torque& t : torques) {
    K(body + mb::kSpin, 1.0f);
    run(col::kAddCrossTorque, {body, vec2(*this, t.a[0], t.a[1]), vec2(*this, t.b[0], t.b[1]), bits(0.25f)});
    EXPECT_EQ(field(*this, body, mb::kSpin), t.want) << t.a[0] << "," << t.a[1] << " x " << t.b[0] << "," << t.b[1];
  }
}

TEST_F(Motion, ImpulseAtAPointSplitsIntoPushAndSpin) {
  const uint32_t body = make_body(*this, {.mass = 2});
  const uint32_t centre = vec2(*this, 5.0f, 5.0f);
  auto at_point = [&](float m, uint32_t dir, uint32_t contact) {
    run(col::kApplyImpulseAtPoint.vram, {body, centre, bits(m), dir}, {contact});
  };

  // Contact at the centre: only linear, and the caller's direction becomes m x direction.
  set_velocity(*this, body, {});
  K(body + mb::kSpin, 0.0f);
  const uint32_t dir = vec2(*this, 0.0f, 1.0f);
  at_point(4.0f, dir, vec2(*this, 5.0f, 5.0f));
  expect_velocity(velocity(*this, body), {0.0f, 1.0f, 2.0f}, "through the centre");
  EXPECT_EQ(f(dir), 0.0f);
  EXPECT_EQ(f(dir + 4), 4.0f);
  EXPECT_EQ(field(*this, body, mb::kSpin), 0.0f);

  // A push with the offset (0, 1): the part along the offset moves the body, the rest (2, 0) spins
  // it, against the sign since push x rest < 0.
  set_velocity(*this, body, {});
  const uint32_t slanted = vec2(*this, 0.5f, 1.0f);
  at_point(4.0f, slanted, vec2(*this, 5.0f, -5.0f));
  expect_velocity(velocity(*this, body), {0.0f, 1.0f, 2.0f}, "push");
  EXPECT_EQ(f(slanted), 1.0f);
  EXPECT_EQ(f(slanted + 4), 0.0f);
  EXPECT_EQ(field(*this, body, mb::kSpin), -1.0f);

  // A pull (direction . offset <= 0) with the offset (0, 1): no push; the spin is
  // |m dir - offset| / mass with the sign of offset x the normalised remainder (0 counting as
  // positive).
  const float t = std::sqrt(3.0f * 3.0f + 1.0f * 1.0f);
  struct Pull {
    float dx, dy, want_spin, want_x, want_y;
  };
  const Pull pulls[] = {
      {1.0f, 0.0f, 1.0f - t / 2.0f, 3.0f / t, -1.0f / t},   // remainder (3, -1)
      {-1.0f, 0.0f, 1.0f + t / 2.0f, -3.0f / t, -1.0f / t},  // remainder (-3, -1)
      {0.0f, -1.0f, 1.0f + 4.0f / 2.0f, 0.0f, -1.0f},        // remainder (0, -4), parallel
  };
  for (const Pull& p : pulls) {
    set_velocity(*this, body, {0.0f, 1.0f, 1.0f});
    K(body + mb::kSpin, 1.0f);
    const uint32_t d = vec2(*this, p.dx, p.dy);
    at_point(3.0f, d, vec2(*this, 5.0f, 2.0f));
    expect_velocity(velocity(*this, body), {0.0f, 1.0f, 1.0f}, "pull");
    EXPECT_EQ(field(*this, body, mb::kSpin), p.want_spin) << p.dx << "," << p.dy;
    EXPECT_EQ(f(d), p.want_x) << p.dx << "," << p.dy;
    EXPECT_EQ(f(d + 4), p.want_y) << p.dx << "," << p.dy;
  }

  // At an angle and as a vector: the same as along the unit direction with that magnitude.
  set_velocity(*this, body, {0.0f, 1.0f, 1.0f});
  K(body + mb::kSpin, 1.0f);
  run(col::kApplyImpulseAtAngle, {body, centre, bits(3.0f), 0x4000}, {vec2(*this, 5.0f, 2.0f)});
  EXPECT_EQ(field(*this, body, mb::kSpin), 1.0f - t / 2.0f) << "at an angle";
  K(body + mb::kSpin, 1.0f);
  const uint32_t v = vec2(*this, 3.0f, 0.0f);
  run(col::kApplyImpulseVectorAtPoint.vram, {body, centre, v, vec2(*this, 5.0f, 2.0f)});
  EXPECT_EQ(field(*this, body, mb::kSpin), 1.0f - t / 2.0f) << "as a vector";
  EXPECT_EQ(f(v), 3.0f / t);
  expect_velocity(velocity(*this, body), {0.0f, 1.0f, 1.0f}, "pull as a vector");
}

TEST_F(Motion, CollisionImpulseMovesTheTargetAndReportsTheExcessOverEachThreshold) {
  struct Case {
    float factor, target_threshold, source_threshold;
    float target_split;
    uint16_t want_target, want_source;
  };
  // The source's momentum is 4 x 5 x factor; the excess is scaled by 0.5 for the target and 0.25
  // for the source.
  const Case cases[] = {
      {1.0f, 20.0f, 20.0f, kSplit, 0, 0},  // at the threshold: nothing
      {1.0f, 10.0f, 4.0f, kSplit, 5, 4},
      {1.0f, 0.0f, 25.0f, kSplit, 10, 0},
      {0.5f, 4.0f, 0.0f, kSplit, 3, 2},
      {1.0f, 0.0f, 0.0f, 4.0f, 6, 5},  // at or above the split: 10 - 4, with bit 31 beyond the halfword
  };
  const uint32_t out = scratch(4);
  for (const Case& c : cases) {
    const uint32_t target = make_body(*this, {.mass = 2}), source = make_body(*this, {.mass = 4});
    set_velocity(*this, source, {0.0f, 1.0f, 5.0f});
    K(target + mb::kImpactThreshold, c.target_threshold);
    K(source + mb::kImpactThreshold, c.source_threshold);
    K(kTargetImpactScale + 4, c.target_split);
    mem.write_u32(out, 0xFFFFFFFF);
    const uint32_t centre = vec2(*this, 1.0f, 1.0f);
    run(col::kApplyCollisionImpulse, {target, source, bits(c.factor), centre}, {centre, out, out + 2});
    expect_velocity(velocity(*this, target), {0.0f, 1.0f, 10.0f * c.factor}, "target");
    expect_velocity(velocity(*this, source), {0.0f, 1.0f, 5.0f}, "source");
    EXPECT_EQ(mem.read_u16(out), c.want_target) << c.target_threshold;
    EXPECT_EQ(mem.read_u16(out + 2), c.want_source) << c.source_threshold;
  }

  // The switch of the game's data: no impact values, the target moves all the same.
  mem.write_u16(col::motion_switch::kNoImpactValues, 1);
  const uint32_t target = make_body(*this, {.mass = 2}), source = make_body(*this, {.mass = 4});
  set_velocity(*this, source, {0.0f, 1.0f, 5.0f});
  mem.write_u32(out, 0xFFFFFFFF);
  const uint32_t centre = vec2(*this, 1.0f, 1.0f);
  run(col::kApplyCollisionImpulse, {target, source, bits(1.0f), centre}, {centre, out, out + 2});
  expect_velocity(velocity(*this, target), {0.0f, 1.0f, 10.0f}, "target with the switch");
  EXPECT_EQ(mem.read_u32(out), 0u);
}

TEST_F(Motion, SpeedScalingAndFrictionKeepTheSpeedPositive) {
  const uint32_t body = make_body(*this, {.friction = 0.5f});
  set_velocity(*this, body, {0.6f, 0.8f, 5.0f});
  run(col::kScaleBodySpeed.vram, {body, bits(-2.0f)});
  expect_velocity(velocity(*this, body), {-0.6f, -0.8f, 10.0f}, "scaled by -2");
  run(col::kScaleBodySpeed.vram, {body, bits(0.5f)});
  expect_velocity(velocity(*this, body), {-0.6f, -0.8f, 5.0f}, "scaled by 0.5");

  struct Case {
    float value, extra, fts, want;
  };
  const Case speeds[] = {
      {3.0f, 0.0f, 1.0f, 2.5f}, {3.0f, 1.0f, 2.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f},  // stops at 0
      {3.0f, -1.0f, 1.0f, 3.0f},                                                   // no negative friction
      {0.0f, 1.0f, 1.0f, 0.0f},
  };
  for (const Case& c : speeds) {
    fts(c.fts);
    K(body + mb::kSpeed, c.value);
    run(col::kApplyBodyFriction.vram, {body, bits(c.extra)});
    EXPECT_EQ(field(*this, body, mb::kSpeed), c.want) << c.value << " " << c.extra << " " << c.fts;
  }
  const Case spins[] = {
      {3.0f, 0.0f, 1.0f, 2.5f}, {-3.0f, 0.0f, 1.0f, -2.5f}, {0.2f, 0.0f, 1.0f, 0.0f},  // crossing 0 stops
      {-0.2f, 0.0f, 1.0f, 0.0f}, {3.0f, -1.0f, 1.0f, 3.0f}, {-3.0f, 1.0f, 0.5f, -2.25f},
  };
  for (const Case& c : spins) {
    fts(c.fts);
    K(body + mb::kSpin, c.value);
    run(col::kApplySpinFriction.vram, {body, bits(c.extra)});
    EXPECT_EQ(field(*this, body, mb::kSpin), c.want) << c.value << " " << c.extra << " " << c.fts;
  }
}

TEST_F(Motion, ThrottleAcceleratesAlongTheAngleUpToItsTarget) {
  struct Case {
    const char* what;
    float factor, neutral, throttle;
    uint16_t angle;
    Velocity before;
    float fts;
    Velocity want;
  };
  // Top speed 8, acceleration 2.
  const Case cases[] = {
      {"reverse from rest", 1.0f, 1.0f, -1.0f, 0, {0, 0, 0}, 1.0f, {0, -1, 2}},
      {"clamped at the target", 1.0f, 1.0f, 1.0f, 0, {0, 1, 7}, 1.0f, {0, 1, 8}},
      {"reverse throttle brakes", 1.0f, 1.0f, -1.0f, 0, {0, 1, 7}, 1.0f, {0, 1, 5}},
      {"reverse clamped alike", 1.0f, 1.0f, -1.0f, 0, {0, -1, 7}, 1.0f, {0, -1, 8}},
      {"no gain above the target", 1.0f, 1.0f, 0.5f, 0, {0, 1, 10}, 1.0f, {0, 1, 10}},
      {"neutral factor: throttle x top", 1.5f, 1.5f, 1.0f, 0, {0, 1, 7}, 1.0f, {0, 1, 8}},
      {"other factor scales the top", 1.5f, 1.0f, 1.0f, 0, {0, 1, 7}, 1.0f, {0, 1, 9}},
      {"no throttle", 1.0f, 1.0f, 0.0f, 0, {1, 0, 3}, 1.0f, {1, 0, 3}},
      {"by the frame time", 1.0f, 1.0f, 1.0f, 0x4000, {0, 0, 0}, 0.5f, {1, 0, 1}},
  };
  for (const Case& c : cases) {
    const uint32_t body = make_body(*this, {.top = 8.0f, .acceleration = 2.0f});
    K(body + mb::kSpeedFactor, c.factor);
    K(kNeutralSpeedFactor, c.neutral);
    fts(c.fts);
    set_velocity(*this, body, c.before);
    run(col::kAccelerateBody.vram, {body, bits(c.throttle), c.angle});
    expect_velocity(velocity(*this, body), c.want, c.what);
  }
}

TEST_F(Motion, TrackSegmentsAreMadeBoundClampedAndProjectedOnto) {
  const uint32_t seg = scratch(col::track_segment::kBytes);
  run(col::kMakeTrackSegment.vram, {seg, bits(10.0f), bits(20.0f), bits(40.0f)}, {bits(60.0f)});
  EXPECT_EQ(f(seg), 10.0f);
  EXPECT_EQ(f(seg + 4), 20.0f);
  EXPECT_EQ(f(seg + 8), 0.6f);
  EXPECT_EQ(f(seg + 12), 0.8f);
  EXPECT_EQ(f(seg + 16), 50.0f);

  // Bound at start + direction x (length / 2), facing along the segment.
  const uint32_t body = make_body(*this);
  run(col::kMakeTrackSegment.vram, {seg, bits(100.0f), bits(200.0f), bits(300.0f)}, {bits(200.0f)});
  const uint32_t position = vec2(*this, 0.0f, 0.0f);
  const uint32_t heading = run(col::kLinkBodyToSegment, {body, seg, position});
  EXPECT_EQ(mem.read_u32(body + mb::kSegment), seg);
  EXPECT_EQ(f(position), 200.0f);
  EXPECT_EQ(f(position + 4), 200.0f);
  EXPECT_EQ(heading, run(kVec2AngleExact, {seg + 8}) & 0xFFFF);
  EXPECT_NEAR(static_cast<double>(heading), 0x4000, 2);

  // Strictly beyond either end: the segment runs from (100, 200) to (300, 200).
  struct Clamp {
    float x, y, want_x, want_y;
    uint32_t want;
  };
  const Clamp clamps[] = {
      {300.0f, 200.0f, 300.0f, 200.0f, 0}, {100.0f, 200.0f, 100.0f, 200.0f, 0}, {200.0f, 250.0f, 200.0f, 250.0f, 0},
      {300.5f, 200.0f, 300.0f, 200.0f, 1}, {300.0f, 201.0f, 300.0f, 200.0f, 1}, {99.5f, 200.0f, 100.0f, 200.0f, 1},
  };
  for (const Clamp& c : clamps) {
    K(position, c.x);
    K(position + 4, c.y);
    EXPECT_EQ(run(col::kClampToSegment.vram, {body, position}), c.want) << c.x << "," << c.y;
    EXPECT_EQ(f(position), c.want_x) << c.x << "," << c.y;
    EXPECT_EQ(f(position + 4), c.want_y) << c.x << "," << c.y;
  }

  // The velocity projected onto the segment's direction (1, 0).
  struct Align {
    Velocity before, want;
  };
  const Align aligns[] = {
      {{0.6f, 0.8f, 10.0f}, {1.0f, 0.0f, 0.6f * 10.0f}},
      {{-0.6f, 0.8f, 10.0f}, {-1.0f, -0.0f, 0.6f * 10.0f}},
      {{1.0f, 0.0f, 3.0f}, {1.0f, 0.0f, 3.0f}},
  };
  for (const Align& a : aligns) {
    set_velocity(*this, body, a.before);
    run(col::kAlignBodyToSegment.vram, {body});
    expect_velocity(velocity(*this, body), a.want, "aligned");
  }
}

TEST_F(Motion, BoundBodyStopsOnTheSegmentEndKnocksAndTravelsBack) {
  Recorder& sound = fake(kPlaySoundAt, "playSoundAt");
  const uint32_t seg = scratch(col::track_segment::kBytes);
  run(col::kMakeTrackSegment.vram, {seg, bits(0.0f), bits(0.0f), bits(100.0f)}, {bits(0.0f)});
  const uint32_t body = make_body(*this, {.top = 40.0f});
  const uint32_t position = vec2(*this, 0.0f, 0.0f);
  run(col::kLinkBodyToSegment, {body, seg, position});
  K(position, 90.0f);
  set_velocity(*this, body, {1.0f, 0.0f, 20.0f});

  run(col::kIntegrateBodyPosition.vram, {body, position});
  EXPECT_EQ(f(position), 100.0f);
  EXPECT_EQ(f(position + 4), 0.0f);
  ASSERT_EQ(sound.count(), 1u);
  const Seen s = sound.last();
  EXPECT_EQ(s.a[0], 14u);
  EXPECT_EQ(s.a[1], bits(100.0f));
  EXPECT_EQ(s.a[2], bits(0.0f));
  EXPECT_EQ(s.a[3], bits(0.5f));  // speed / top speed
  EXPECT_EQ(s.stack[0], 0u);      // sound group 0
  expect_velocity(velocity(*this, body), {-1.0f, -0.0f, 20.0f}, "after the end");

  run(col::kIntegrateBodyPosition.vram, {body, position});
  EXPECT_EQ(f(position), 80.0f);
  EXPECT_EQ(sound.count(), 1u);

  // A free body moves by direction x speed x frame time and is never clamped.
  const uint32_t free_body = make_body(*this);
  set_velocity(*this, free_body, {0.0f, 1.0f, 4.0f});
  fts(0.5f);
  const uint32_t far = vec2(*this, 1000.0f, 5.0f);
  run(col::kIntegrateBodyPosition.vram, {free_body, far});
  EXPECT_EQ(f(far), 1000.0f);
  EXPECT_EQ(f(far + 4), 7.0f);
  EXPECT_EQ(sound.count(), 1u);
}

TEST_F(Motion, TurnRateIsTheSpinBeforeThisFramesDecay) {
  struct Case {
    float spin, fts;
    uint32_t want_turn;
    float want_spin;
  };
  // Turn scale 100, friction 0.5.
  const Case cases[] = {
      {2.5f, 1.0f, 250, 2.0f},
      {-2.5f, 1.0f, 0xFF06, -2.0f},  // the low 16 bits of -250
      {0.3f, 1.0f, 30, 0.0f},        // smaller than friction x frame time: stops
      {0.3f, 0.5f, 30, 0.3f - 0.25f},
  };
  const uint32_t body = make_body(*this, {.friction = 0.5f});
  for (const Case& c : cases) {
    fts(c.fts);
    K(body + mb::kSpin, c.spin);
    EXPECT_EQ(run(col::kBodyTurnRateFromSpin, {body}), c.want_turn) << c.spin;
    EXPECT_EQ(field(*this, body, mb::kSpin), c.want_spin) << c.spin;
  }
}

TEST_F(Motion, TiltStepsBackFollowsThrottleAndTurning) {
  const uint32_t seg = scratch(col::track_segment::kBytes);
  run(col::kMakeTrackSegment.vram, {seg, bits(0.0f), bits(0.0f), bits(100.0f)}, {bits(0.0f)});
  const uint32_t bound = make_body(*this), free_body = make_body(*this);
  mem.write_u32(bound + mb::kSegment, seg);
  auto tilt = [&](uint32_t body, float throttle, uint16_t h0, uint16_t h1) {
    run(col::kStepBodyTilt, {body, bits(throttle), h0, h1});
  };

  // A bound body's roll and a free body's pitch step 60 toward 0; 60 or less goes to 0, and a
  // negative angle wraps past it.
  struct Step {
    uint16_t in, out;
  };
  const Step steps[] = {{0, 0},           {60, 0},          {61, 1},          {1000, 940},
                        {0x8000, 0x7FC4}, {0x8001, 0x803D}, {0xFFF0, 0x002C}};
  for (const Step& s : steps) {
    mem.write_u16(bound + mb::kRoll, s.in);
    mem.write_u16(bound + mb::kPitch, 0x1234);
    tilt(bound, 0.0f, 0, 0x1000);
    EXPECT_EQ(mem.read_u16(bound + mb::kRoll), s.out) << std::hex << s.in;
    EXPECT_EQ(mem.read_u16(bound + mb::kPitch), 0u);
    mem.write_u16(free_body + mb::kPitch, s.in);
    mem.write_u16(free_body + mb::kRoll, 0);
    tilt(free_body, 0.0f, 0, 0);
    EXPECT_EQ(mem.read_u16(free_body + mb::kPitch), s.out) << std::hex << s.in;
  }

  // A throttle change: the bound body's roll, the free body's pitch.
  mem.write_u16(bound + mb::kRoll, 0);
  tilt(bound, 0.25f, 0, 0);
  EXPECT_EQ(mem.read_u16(bound + mb::kRoll), 0xFF06u);  // -0.25 x 1000
  EXPECT_EQ(field(*this, bound, mb::kLastThrottle), 0.25f);
  mem.write_u16(free_body + mb::kPitch, 0);
  tilt(free_body, 0.25f, 0, 0);
  EXPECT_EQ(mem.read_u16(free_body + mb::kPitch), 0xFE0Cu);  // -0.25 x 2000
  tilt(free_body, 0.25f, 0, 0);
  EXPECT_EQ(mem.read_u16(free_body + mb::kPitch), 0xFE48u);  // stepped back only

  // A free body's roll: recovery by 30 x frame time, then the turn, then the clamp.
  struct Roll {
    uint16_t roll, h0, h1;
    float fts;
    uint16_t want;
  };
  const Roll rolls[] = {
      {100, 0, 0, 1.0f, 70},          {100, 0, 0, 2.0f, 40},       {20, 0, 0, 1.0f, 0},
      {0xFFF0, 0, 0, 1.0f, 0},        {0xFF00, 0, 0, 1.0f, 0xFF1E}, {0, 0, 100, 1.0f, 100},
      {0, 100, 0, 1.0f, 0xFF9C},      {0, 0xFFF0, 0x10, 1.0f, 31},  // the turn as angleDelta16 measures it
      {0x700, 0, 0x200, 1.0f, 0x71C}, {0, 0x200, 0, 1.0f, 0xFE00},  {0, 0x800, 0, 1.0f, 0xFB05},
  };
  for (const Roll& r : rolls) {
    fts(r.fts);
    mem.write_u16(free_body + mb::kRoll, r.roll);
    tilt(free_body, 0.25f, r.h0, r.h1);
    EXPECT_EQ(mem.read_u16(free_body + mb::kRoll), r.want) << std::hex << r.roll << " " << r.h0 << "->" << r.h1;
  }
}

TEST_F(Motion, FreeRollNeverLeavesItsRange) {
  const uint32_t body = make_body(*this);
  std::mt19937 rng(80);
  std::uniform_real_distribution<float> throttle(-1.0f, 1.0f), time(0.25f, 2.0f);
  std::uniform_int_distribution<uint32_t> angle(0, 0xFFFF);
  for (int i = 0; i < 2000; ++i) {
    if (i % 50 == 0) mem.write_u16(body + mb::kRoll, static_cast<uint16_t>(angle(rng)));
    fts(time(rng));
    run(col::kStepBodyTilt, {body, bits(throttle(rng)), angle(rng), angle(rng)});
    const uint16_t roll = mem.read_u16(body + mb::kRoll);
    ASSERT_TRUE(roll <= 0x071C || roll >= 0xFB05) << std::hex << roll << " at step " << std::dec << i;
  }
}

}  // namespace motion_test
}  // namespace
