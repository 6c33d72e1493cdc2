#pragma once
// The world of the computer-control and manoeuvre tests: the math library's sine table, exact
// heading routines and a scripted randFloat, the control and manoeuvre floats set to telling
// values, and recorders at the move, the refire interval, the grid probe, the slide, the body's
// turn from spin and the probe box of the detour's random point.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>

#include "game/units/manoeuvre.h"
#include "tests/support/game_world.h"

namespace controltest {

using gametest::GameWorld;
using gametest::Recorder;

// The floats as the tests set them.
constexpr float kHalving = 2;             // the orbit's home centre divisor
constexpr float kShrunkRadius = 100;
constexpr float kEmergeSpeed = 1.5f;
constexpr float kEasedSpeed = 0.5f;       // the back-off's second half
constexpr float kMinimumDistance = 1;     // below it the unit does not move
constexpr float kBurstScale = 50, kBurstShare = 0.4f;
constexpr float kSpecialScale = 1;
constexpr uint16_t kTurnRate = 4096;      // per frame at frameTimeScale 1
constexpr float kDriveSpeed = 3;
constexpr int32_t kStart = 1000;

// The recorders of one world.
struct ControlRecorders {
  Recorder* move = nullptr;     // driveUnit
  Recorder* refire = nullptr;   // weaponReloadTime
  Recorder* probe = nullptr;    // gridEntryBlocked
  Recorder* slide = nullptr;    // settleBodyOnGround
  Recorder* body_turn = nullptr;
  Recorder* random = nullptr;   // randFloat
  Recorder* box = nullptr;      // gridRegisterBox
  Recorder* overlap = nullptr;  // gridQueryOverlap
};

// The fractions randFloat answers with in turn (times its scale); 0.5 once they run out.
std::deque<float>& random_fractions();

// The sine table and the control and manoeuvre floats at the values above.
void control_constants(GameWorld& w);

// Sets the world up and puts the recorders in; the frame counter at kStart.
ControlRecorders prepare_control(GameWorld& w);

// The heading of the vector (x, y) as the tests' exact routine gives it.
uint16_t exact_heading(float x, float y);

}  // namespace controltest
