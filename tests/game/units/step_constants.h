#pragma once
// The unit step's game-data constants as the step tests and the whole match set them: the pad's
// stick ranges, the turret's and hull's rates and the springs, and the words after six of them
// (and the follow split) that hold the split of their unsigned conversions.
#include <cstdint>

#include "game/units/unit_step.h"

namespace steptest {

namespace sd = game::units::step_data;

struct StepConstant {
  uint32_t at;
  float value;
};

inline constexpr StepConstant kStepConstants[] = {
    {sd::kAfterWarpStep, 0.5f},       {sd::kRailForward, 1.0f},       {sd::kRailBackward, -1.0f},
    {sd::kRailTurretScale, 4.0f},     {sd::kRailTurretDivisor, 2.0f}, {sd::kStickRange, 80.0f},
    {sd::kTurretRate, 800.0f},        {sd::kFullTurn, 65536.0f},      {sd::kFollowLimit, 1.0f},
    {sd::kHullStickRange, 80.0f},     {sd::kTurretUp, 300.0f},        {sd::kTurretDown, 200.0f},
    {sd::kHullTurnDivisor, 80.0f},    {sd::kBoostThrottle, 2.0f},     {sd::kStickRecordDivisor, 80.0f},
    {sd::kStickRecordScale, 100.0f},  {sd::kSpringPull, -0.5f},       {sd::kSpringDamping, 0.5f},
    {sd::kHeightSmoothing, 2.0f},     {sd::kProjectedStep, 10.0f},    {sd::kProjectedMost, 25.0f},
    {sd::kHullFollowRate, 1.0f / 1024.0f},
};
inline constexpr float kStepSplit = 2147483648.0f;

// Writes them through `put(address, value)`.
template <typename Put>
void put_step_constants(Put&& put) {
  for (const StepConstant& c : kStepConstants) put(c.at, c.value);
  for (uint32_t a : {sd::kRailTurretDivisor, sd::kTurretRate, sd::kFollowLimit, sd::kTurretUp, sd::kTurretDown,
                     sd::kHullTurnDivisor}) {
    put(a + 4, kStepSplit);
  }
  put(sd::kFollowSplit, kStepSplit);
}

}  // namespace steptest
