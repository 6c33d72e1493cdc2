#pragma once
// The behaviour step's tests: the shared behaviour fixture with the game's float constants of the
// target and aim blocks and the states set to telling values, recorders at the weapon fire and at
// the manoeuvre and route services still to come, the frame counter at hand, world objects
// (markers, items, counted and armed objects) and readers of a unit's target and aim blocks.
#include <gtest/gtest.h>

#include <cstdint>

#include "game/gameplay/processes.h"
#include "tests/game/units/behaviour_world.h"

namespace behaviourtest {

namespace u = units::unit_record;
namespace bu = units::behaviour_unit;
namespace tb = units::target_block;
namespace ab = units::aim_block;
namespace wo = units::world_object;

// The best distances each setter starts from, and the aim setters' constants.
constexpr float kResetBest = 1.0e6f, kNoPointBest = 2.0e6f, kVisibleBest = 3.0e6f, kClearBest = 4.0e6f;
constexpr float kNoEnemyBest = 5.0e6f, kUnitBest = 6.0e6f, kItemBest = 7.0e6f, kPointBest = 8.0e6f;
constexpr float kResetAim = 11, kNoAim = 12, kAutoAim = 13, kMarkerAim = 14, kItemAim = 15;
// Markers are in reach within this distance.
constexpr float kReach = 50;
constexpr int32_t kStart = 1000;  // the frame the tests begin at

class StatesTest : public BehaviourTest {
 protected:
  void SetUp() override {
    BehaviourTest::SetUp();
    const std::pair<uint32_t, float> constants[] = {
        {0x80071670, kResetBest}, {0x80071674, kNoPointBest}, {0x80071688, kVisibleBest},
        {0x8007169C, kClearBest}, {0x800716A0, kNoEnemyBest}, {0x800716A4, kUnitBest},
        {0x800716A8, kItemBest},  {0x800716AC, kPointBest},   {0x800716B0, kResetAim},
        {0x800716F0, kNoAim},     {0x800716F4, kAutoAim},     {0x800716F8, kMarkerAim},
        {0x800716FC, kItemAim},   {0x800712DC, kReach},       {0x800712E8, kReach},
    };
    for (const auto& [a, v] : constants) K(a, v);
    // Every octagonal distance: the larger plus half the smaller.
    for (uint32_t a : {0x80071678u, 0x80071680u, 0x8007168Cu, 0x80071694u, 0x800712A0u, 0x80071308u, 0x80071310u,
                       0x80071318u, 0x800712D0u, 0x800712E0u, units::awareness::kDistanceA}) {
      K(a, 1);
      K(a + 4, 2);
    }
    fire = &fake(units::kFireUnitWeapon);
    now(kStart);
  }

  void now(int32_t frame) { mem.write_u32(units::behaviour::kFrameCounter, static_cast<uint32_t>(frame)); }

  // ---- the machine ------------------------------------------------------------------------------
  void enter(uint32_t unit, uint32_t s) { run(units::kSetBehaviourState, {unit, s}); }
  void step(uint32_t unit) { run(units::kBehaviourStateStep, {unit}); }
  void track(uint32_t unit) { native(units::trackUnitTarget, {unit}); }
  void update_aim(uint32_t unit) { run(units::kAimUpdate, {unit}); }
  uint32_t state(uint32_t unit) { return mem.read_u32(unit + u::kBehaviourState); }
  uint32_t sub_step(uint32_t unit) { return mem.read_u32(unit + bu::kStep); }
  uint32_t param_b(uint32_t unit) { return mem.read_u32(unit + bu::kParamB); }
  uint8_t events(uint32_t unit) { return mem.read_u8(unit + bu::kBehaviourFlags); }

  // ---- the blocks -------------------------------------------------------------------------------
  uint8_t target_kind(uint32_t unit) { return mem.read_u8(unit + bu::kTargetBlock + tb::kKind); }
  uint32_t target(uint32_t unit) { return mem.read_u32(unit + bu::kTargetBlock + tb::kTarget); }
  float target_range(uint32_t unit) { return mem.read_f32(unit + bu::kTargetBlock + tb::kRange); }
  uint8_t target_mode(uint32_t unit) { return mem.read_u8(unit + bu::kTargetBlock + tb::kMode); }
  float best(uint32_t unit) { return mem.read_f32(unit + bu::kTargetBlock + tb::kBest); }
  int32_t deadline(uint32_t unit) {
    return static_cast<int32_t>(mem.read_u32(unit + bu::kTargetBlock + tb::kDeadline));
  }
  uint8_t aim_kind(uint32_t unit) { return mem.read_u8(unit + bu::kAimBlock + ab::kKind); }
  uint8_t aim_valid(uint32_t unit) { return mem.read_u8(unit + bu::kAimBlock + ab::kValid); }
  uint32_t aimed(uint32_t unit) { return mem.read_u32(unit + bu::kAimBlock + ab::kAimed); }
  float aim_x(uint32_t unit) { return mem.read_f32(unit + bu::kAimBlock + ab::kX); }
  float aim_constant(uint32_t unit) { return mem.read_f32(unit + bu::kAimBlock + ab::kConstant); }

  void point_target(uint32_t unit, float x, float y, float range, uint32_t mode) {
    const uint32_t p = scratch(8);
    K(p, x);
    K(p + 4, y);
    native(units::setPointTarget, {unit, p, game::float_bits(range), mode});
  }
  void unit_target(uint32_t unit, uint32_t target, float range, uint32_t mode) {
    native(units::setUnitTarget, {unit, target, game::float_bits(range), mode});
  }
  // The point other units aim at.
  void aim_point_at(uint32_t unit, float x, float y) {
    K(unit + u::kAimPoint, x);
    K(unit + u::kAimPoint + 4, y);
  }

  // ---- world objects ------------------------------------------------------------------------
  // A marker of the player `owner` (index), active or not, whose record has the mode byte `mode`.
  uint32_t marker(uint8_t owner, float x, float y, bool active = true, uint8_t mode = 0) {
    const uint32_t m = place_process(wo::kMarkerKind);
    const uint32_t record = scratch(64);
    mem.write_u32(m + wo::kMarkerActive, active ? 1 : 0);
    K(m + wo::kMarkerPoint, x);
    K(m + wo::kMarkerPoint + 4, y);
    mem.write_u8(m + wo::kMarkerOwner, owner);
    mem.write_u32(m + wo::kMarkerRecord, record);
    mem.write_u8(record + wo::kMarkerRecordMode, mode);
    return m;
  }
  uint32_t item(float x, float y, int16_t available = 1) {
    const uint32_t i = place_process(wo::kItemKind);
    K(i + wo::kItemPoint, x);
    K(i + wo::kItemPoint + 4, y);
    mem.write_u16(i + wo::kItemAvailable, static_cast<uint16_t>(available));
    return i;
  }
  uint32_t counted(uint32_t object_state, float x, float y) {
    const uint32_t c = place_process(wo::kCountedKind);
    mem.write_u32(c + wo::kCountedState, object_state);
    K(c + wo::kCountedPoint, x);
    K(c + wo::kCountedPoint + 4, y);
    return c;
  }

  // The weapon fire's recorder.
  Recorder* fire = nullptr;
};

}  // namespace behaviourtest
