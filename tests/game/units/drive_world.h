#pragma once
// Shared fixture of the drive, type-action and unit-step tests: the unit world of unit_world.h
// (a level with the real collision grid, synthetic unit types, players) with the motion constants,
// the movement's and the drive's constants set to telling values, units made by the real
// createUnit with bodies that keep their speed, walls and other obstacles owned by processes of
// chosen kinds whose message handlers are recorders, and callers of moveWithCollision and
// driveUnit with the unit's own arguments.
#include <array>
#include <cstdint>
#include <vector>

#include "game/collision/motion.h"
#include "game/collision/movement.h"
#include "game/collision/queries.h"
#include "game/units/unit_drive.h"
#include "tests/game/collision/motion_world.h"
#include "tests/game/units/unit_world.h"

namespace drivetest {

using namespace unittest;
namespace col = game::collision;
namespace mb = game::collision::motion_body;
namespace md = game::collision::movement_data;
namespace dd = game::units::drive_data;
namespace ue = game::units::unit_effect;
namespace uk = game::units::unit_contact;
namespace ms = game::collision::motion_switch;

// The movement's constants.
constexpr float kOppositeLimitValue = 0.01f, kPushMarginValue = 1.5f, kStepMarginValue = 1.0f;
constexpr double kShortWayBackValue = 0.5;
constexpr float kRumbleShareValue = 0.5f;
constexpr double kRumbleScaleValue = 8.0;
constexpr float kBounceValue = -0.5f;
// The drive's: the speed factor the contact scan leaves, and jolt bases and scales with random
// spans of 0, so each jolt is base x scale.
constexpr float kDriveSpeedFactorValue = 0.75f;

// Process kinds of the obstacles, each with a recorder for a message handler.
constexpr int kWallKind = 20, kChainKind = 45, kPickupKind = 46;
// Kind bits: what a moving unit meets, what the contact scan finds, what the scripted step finds.
constexpr uint32_t kSolid = 0x1, kTouched = 0x10, kScripted = 0x100, kChainMember = 0x200000;

// The motion constants, the movement's and the drive's; unit types keep their speed (no
// friction) and gain 2 a frame under throttle.
inline void set_drive_constants(gametest::GameWorld& w) {
  motiontest::prepare_motion(w);
  w.K(md::kOppositeLimit, kOppositeLimitValue);
  w.D(md::kShortWayBack, kShortWayBackValue);
  w.K(md::kPushMargin, kPushMarginValue);
  w.K(md::kMoveSpeedFactor, 1.0f);
  w.K(md::kStepMargin, kStepMarginValue);
  w.K(md::kRumbleShare, kRumbleShareValue);
  w.D(md::kRumbleScale, kRumbleScaleValue);
  w.D(md::kRumbleSplit, 2147483648.0);
  w.K(md::kBounce, kBounceValue);
  w.K(md::kDriveSpeedFactor, 1.0f);
  w.K(dd::kDriveSpeedFactor, kDriveSpeedFactorValue);
  for (int t = 0; t < ut::kCount; ++t) {
    const uint32_t m = ut::kTable + ut::kBytes * static_cast<uint32_t>(t) + ut::kMotion;
    w.K(m + game::collision::motion_params::kAcceleration, 2.0f);
    w.K(m + game::collision::motion_params::kFriction, 0.0f);
  }
}

class DriveTest : public UnitTest {
 protected:
  void SetUp() override {
    UnitTest::SetUp();
    set_drive_constants(*this);
    rumble = &fake(uc::kStartRumble, "startRumble");
    impact = &fake(units::kPlayImpactSound);
    destroy = &fake(units::kDestroyUnit);
    wall_handler = &handler(kWallKind);
  }

  // A unit of player 0 from the real createUnit at (x, y), zone 0.
  uint32_t unit(float x, float y, uint16_t heading = 0, uint32_t flags = 0, int32_t type = 3) {
    return create({.x = x, .y = y, .heading = heading, .zone = 0, .owner = 0, .type = type, .flags = flags});
  }
  uint32_t body(uint32_t u) const { return u + ur::kBody; }
  uint32_t process(uint32_t u) const { return mem.read_u32(u + ur::kProcess); }
  void set_motion(uint32_t u, float dx, float dy, float speed) {
    motiontest::set_velocity(*this, body(u), {dx, dy, speed});
  }
  void set_corners_on_ground(uint32_t u, bool on) { mem.write_u16(u + ur::kBody + mb::kContactFlags, on ? 0xF : 0); }
  float x(uint32_t u) const { return mem.read_f32(u + ur::kPosition); }
  float y(uint32_t u) const { return mem.read_f32(u + ur::kPosition + 4); }
  float speed(uint32_t u) const { return mem.read_f32(u + ur::kSpeed); }
  uint16_t heading(uint32_t u) const { return mem.read_u16(u + ur::kHeading); }
  int16_t entry_y(uint32_t u) const { return static_cast<int16_t>(mem.read_u16(entry(entry_of(u)) + ge::kY)); }

  // A box owned by a new process of the kind (or by nothing for kind -1); its entry index.
  struct Obstacle {
    uint32_t entry, owner;
  };
  Obstacle obstacle(const gridtest::Box& box, int kind) {
    gridtest::Box b = box;
    b.owner = kind < 0 ? 0 : place_process(kind);
    return {gridtest::add_box(*this, b), b.owner};
  }
  // A wide wall across y = centre, 40 deep.
  Obstacle wall(int16_t centre_y, uint32_t kind_bits = kSolid, int kind = kWallKind) {
    return obstacle({.x = 0, .y = centre_y, .x0 = -200, .x1 = 200, .y0 = -20, .y1 = 20, .kind = kind_bits}, kind);
  }

  // moveWithCollision as the unit step calls it: the frame's start copied from the position.
  uint32_t move(uint32_t u, float throttle, uint16_t heading_arg, uint32_t flags_out = 0) {
    for (uint32_t i = 0; i < 12; i += 4) mem.write_u32(u + ur::kPrevious + i, mem.read_u32(u + ur::kPosition + i));
    return call(col::kMoveWithCollision,
                gametest::Args{.a = {body(u), float_bits(throttle), heading_arg, u + ur::kPosition},
                 .stack = {u + ur::kPrevious, entry_of(u), process(u), flags_out}})
               .v0() &
           0xFFFF;
  }
  uint32_t drive(uint32_t u, float throttle, uint16_t direction, uint16_t previous) {
    for (uint32_t i = 0; i < 12; i += 4) mem.write_u32(u + ur::kPrevious + i, mem.read_u32(u + ur::kPosition + i));
    return run(units::kDriveUnit, {u, float_bits(throttle), direction, previous});
  }

  // Counts the overlap queries while running the real one.
  Recorder& spy_queries() {
    return fake(col::kGridQueryOverlap).does([](uint8_t* rdram, quorl_context* ctx) {
      game::collision::gridQueryOverlap(rdram, ctx);
    });
  }

  // The 36 bytes of a contact message as its handler saw them.
  struct Message {
    std::array<uint32_t, 9> words;
    uint16_t heading() const { return static_cast<uint16_t>(words[3] >> 16); }
    uint16_t side() const { return static_cast<uint16_t>(words[7] >> 16); }
    float at(int i) const { return game::bits_float(words[static_cast<size_t>(i)]); }
  };
  // Makes the recorder keep each message it gets.
  void keep_messages(Recorder& r, std::vector<Message>& out) {
    r.does([this, &out](uint8_t*, quorl_context* ctx) {
      Message m;
      const uint32_t data = quorl::arg_u32(ctx, quorl::r_a3);
      for (uint32_t i = 0; i < 9; ++i) m.words[i] = mem.read_u32(data + 4 * i);
      out.push_back(m);
    });
  }

  Recorder *rumble = nullptr, *impact = nullptr, *destroy = nullptr, *wall_handler = nullptr;
};

}  // namespace drivetest
