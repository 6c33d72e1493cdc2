#pragma once
// What the tests of motion bodies and of the ground need of a world: the math library's sine
// table and constants (its arcsine's too), the motion and ground constants set to telling values,
// the frame time scale, bodies set up by initMotionBody from chosen MotionParams, and readers and
// writers of a body's fields.
#include <cstdint>

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "tests/game/objects/ribbon_world.h"
#include "tests/support/game_world.h"

namespace motiontest {

namespace col = game::collision;
namespace mb = col::motion_body;
namespace mp = col::motion_params;

constexpr uint32_t kFrameTimeScale = 0x80219488;
constexpr uint32_t kAcosMidpoint = 0x80072598, kAcosUnits = 0x800725A0, kAcosBias = 0x800725A8;
constexpr float kSplit = 2147483648.0f;

// The motion constants: a scale and the split constant after it for each conversion.
constexpr uint32_t kInitialSpeedFactor = 0x800730D0, kThresholdScale = 0x800730D4, kLinkDivisor = 0x800730D8;
constexpr uint32_t kTargetImpactScale = 0x800730DC, kSourceImpactScale = 0x800730E4;
constexpr uint32_t kNeutralSpeedFactor = 0x800730EC, kTurnScale = 0x800730F0, kBoundRollScale = 0x800730F8;
constexpr uint32_t kNegativeRollRecovery = 0x80073100, kPositiveRollRecovery = 0x80073108, kPitchScale = 0x80073110;
constexpr float kInitialSpeedFactorValue = 1.0f, kThresholdScaleValue = 0.25f, kLinkDivisorValue = 2.0f;
constexpr float kTargetImpactScaleValue = 0.5f, kSourceImpactScaleValue = 0.25f, kNeutralSpeedFactorValue = 1.0f;
constexpr float kTurnScaleValue = 100.0f, kBoundRollScaleValue = 1000.0f, kRecoveryValue = 30.0f;
constexpr float kPitchScaleValue = 2000.0f;

// The ground constants.
constexpr uint32_t kBevelShare = 0x80073150, kLandingDamping = 0x8007317C, kCornerCount = 0x80073180;
constexpr uint32_t kNoGround = 0x80073184, kNoGroundFound = 0x80073188, kBoxCornerCount = 0x8007318C;
constexpr float kBevelShareValue = 0.5f, kLandingDampingValue = -0.25f, kCornerCountValue = 4.0f;
constexpr float kNoGroundValue = -10000.0f, kBoxCornerCountValue = 8.0f;

inline uint32_t bits(float v) { return game::float_bits(v); }

inline void prepare_motion(gametest::GameWorld& w) {
  ribbontest::math_constants(w);
  w.K(kAcosMidpoint, -1.0f);
  w.D(kAcosUnits, 256.0);
  w.D(kAcosBias, 2147483648.0);
  w.K(kFrameTimeScale, 1.0f);
  const struct {
    uint32_t at;
    float value;
  } constants[] = {
      {kInitialSpeedFactor, kInitialSpeedFactorValue}, {kThresholdScale, kThresholdScaleValue},
      {kLinkDivisor, kLinkDivisorValue},               {kTargetImpactScale, kTargetImpactScaleValue},
      {kSourceImpactScale, kSourceImpactScaleValue},   {kNeutralSpeedFactor, kNeutralSpeedFactorValue},
      {kTurnScale, kTurnScaleValue},                   {kBoundRollScale, kBoundRollScaleValue},
      {kNegativeRollRecovery, kRecoveryValue},         {kPositiveRollRecovery, kRecoveryValue},
      {kPitchScale, kPitchScaleValue},                 {kBevelShare, kBevelShareValue},
      {kLandingDamping, kLandingDampingValue},         {kCornerCount, kCornerCountValue},
      {kNoGround, kNoGroundValue},                     {kNoGroundFound, kNoGroundValue},
      {kBoxCornerCount, kBoxCornerCountValue},
  };
  for (const auto& c : constants) w.K(c.at, c.value);
  // The split constants of the conversions.
  for (uint32_t a : {kTargetImpactScale, kSourceImpactScale, kTurnScale, kBoundRollScale, kNegativeRollRecovery,
                     kPositiveRollRecovery, kPitchScale, kBevelShare}) {
    w.K(a + 4, kSplit);
  }
}

struct Params {
  uint16_t mass = 2;
  float top = 8.0f, acceleration = 2.0f, friction = 0.5f, gravity = 0.0f, rest = 4.0f, bounce = 0.25f;
};

inline uint32_t write_params(gametest::GameWorld& w, const Params& p) {
  const uint32_t a = w.scratch(mp::kBytes);
  w.mem.write_u16(a + mp::kMass, p.mass);
  w.K(a + mp::kTopSpeed, p.top);
  w.K(a + mp::kAcceleration, p.acceleration);
  w.K(a + mp::kFriction, p.friction);
  w.K(a + mp::kGravity, p.gravity);
  w.K(a + mp::kRestHeight, p.rest);
  w.K(a + mp::kBounce, p.bounce);
  return a;
}

// A body set up by initMotionBody from the parameters.
inline uint32_t make_body(gametest::GameWorld& w, const Params& p = {}) {
  const uint32_t body = w.scratch(mb::kBytes);
  w.run(col::kInitMotionBody, {body, write_params(w, p)});
  return body;
}

inline float field(const gametest::GameWorld& w, uint32_t body, uint32_t offset) {
  return w.mem.read_f32(body + offset);
}

struct Velocity {
  float dx = 0, dy = 0, speed = 0;
};
inline void set_velocity(gametest::GameWorld& w, uint32_t body, const Velocity& v) {
  w.K(body + mb::kDirX, v.dx);
  w.K(body + mb::kDirY, v.dy);
  w.K(body + mb::kSpeed, v.speed);
}
inline Velocity velocity(const gametest::GameWorld& w, uint32_t body) {
  return {field(w, body, mb::kDirX), field(w, body, mb::kDirY), field(w, body, mb::kSpeed)};
}

// Two floats in scratch memory.
inline uint32_t vec2(gametest::GameWorld& w, float x, float y) {
  const uint32_t a = w.scratch(8);
  w.K(a, x);
  w.K(a + 4, y);
  return a;
}

}  // namespace motiontest
