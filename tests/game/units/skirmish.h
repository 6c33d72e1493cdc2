#pragma once
// A skirmish on a synthetic level for the unit step's determinism test and its benchmark: players
// with a pad unit each whose input is a script of the frame counter, computer units that a
// deterministic behaviour fake drives in arcs (or the real behaviour controller drives), obstacle
// walls owned by processes with a recording message handler that jolts a unit running into them,
// cameras following the pad units, and frames of the real process pass and the players' camera
// steps. The services around the step that are not what it exercises (fire, destruction, sounds,
// the HUD, the aim point) are recorders.
#include <array>
#include <cstdint>
#include <vector>

#include "game/units/behaviour.h"
#include "tests/game/units/control_world.h"
#include "tests/game/units/route_world.h"
#include "tests/game/units/step_world.h"

namespace steptest {

struct SkirmishSpec {
  int players = 2;
  int computer_units = 2;  // per player, beside the pad unit
  int obstacles = 16;
  // The computer units run the real behaviour controller and computer control in place of the
  // fake: once they have emerged each player's first computer unit hunts, the others orbit.
  bool real_behaviour = false;
};

class Skirmish {
 public:
  static constexpr uint32_t kRunProcessUpdates = 0x800A1D24;
  static constexpr uint32_t kFirstFrame = 1000;
  // Rings around the middle: the walls, the pad units and the computer units. A computer unit
  // that orbits casts ahead with a sweep of 300 for the far side of its circle; starting on the
  // inner ring it is clear of every wall grown by that sweep and meets one ahead of it.
  static constexpr float kWallRing = 1000.0f, kPadRing = 500.0f, kComputerRing = 250.0f;
  static constexpr float kFriction = 0.5f;

  Skirmish(gametest::GameWorld& w, const SkirmishSpec& spec) : w_(w) {
    w.fake_unbuilt();
    gridtest::prepare_grid(w);
    w.place_level({gametest::Zone{}, gametest::Zone{}});
    w.run(col::kInitCollisionGrid);
    w.K(ud::kSizeScale, 1.0f);
    w.K(ud::kWideSizeScale, 2.0f);
    w.K(kFrameTimeScale, 1.0f);
    w.mem.write_u32(kMatchKind, 2);
    for (int t = 0; t < ut::kCount; ++t) {
      const uint32_t r = w.place_unit_type(t, {.flags = t == kTurretType ? 0x1u : 0u});
      w.K(r + ut::kMotion + game::collision::motion_params::kTopSpeed, 10.0f);
      w.mem.write_u16(r + ut::kMotion + game::collision::motion_params::kMass, 1);
      w.mem.write_u16(r + 0x72, kTurnRate);
    }
    set_drive_constants(w);
    set_step_constants(w);
    // Friction, so that a unit that stops throttling to turn in place slows down rather than
    // coasting on.
    for (int t = 0; t < ut::kCount; ++t) {
      w.K(ut::kTable + ut::kBytes * static_cast<uint32_t>(t) + ut::kMotion + game::collision::motion_params::kFriction,
          kFriction);
    }
    for (int i = 0; i < spec.players; ++i) {
      const uint32_t p = w.place_player(i, {.flags = pr::kHuman | pr::kHasView, .team = i});
      for (uint32_t k = 0; k < 6; ++k) w.K(p + pr::kFactors + 4 * k, 1.0f);
      set_controls(w, p);
      w.mem.write_u32(sd::kControlSchemes + 4 * static_cast<uint32_t>(i), static_cast<uint32_t>(i % 3));
    }
    pads_ = w.scratch(16 * static_cast<uint32_t>(spec.players));
    // The pad of player a0: stick and buttons from the frame counter.
    const uint32_t pads = pads_;
    gametest::GameWorld::fake(kReadControllerMerged, "readControllerMerged")
        .does([pads](uint8_t* rdram, quorl_context* ctx) {
          const uint32_t player = quorl::arg_u32(ctx, quorl::r_a0), pad = pads + 16 * player;
          const uint32_t f = game::rd32(rdram, 0x8021945C) + 17 * player;
          game::wr8(rdram, pad, static_cast<uint8_t>(static_cast<int8_t>((f * 7) % 161 - 80)));
          game::wr8(rdram, pad + 1, static_cast<uint8_t>(static_cast<int8_t>((f / 40) % 2 == 0 ? 80 : -40)));
          const uint32_t held = (f / 25) % 3 == 0 ? kTurretNegative | kActionA : (f / 25) % 3 == 1 ? kActionB : 0;
          game::wr32(rdram, pad + 4, held);
          game::wr32(rdram, pad + 8, f % 25 == 0 ? held : 0);
          game::set_v0(ctx, pad);
        });
    // Computer units drive in arcs, with a turn of the heading that follows the frame.
    if (!spec.real_behaviour) {
      gametest::GameWorld::fake(units::kComputerUnitControl).does([](uint8_t* rdram, quorl_context* ctx) {
        const uint32_t u = quorl::arg_u32(ctx, quorl::r_a0);
        const uint32_t f = game::rd32(rdram, 0x8021945C);
        const uint32_t heading = game::rd16(rdram, u + ur::kHeading);
        const uint32_t turn = (f / 30) % 2 == 0 ? 0x180 : 0xFE80;
        const float throttle = (f / 60) % 3 == 2 ? -0.5f : 1.0f;
        game::call(rdram, ctx, units::kDriveUnit, {u, float_bits(throttle), (heading + turn) & 0xFFFF, heading});
      });
    }
    for (const game::Service& s : {units::kFireWeaponSlot, units::kDestroyUnit, units::kPlayImpactSound,
                                   units::kUpdateUnitEngineSound, units::kPlayUnitCue, units::kPromoteWeaponOrder,
                                   game::frontend::kObjectHudLabel, game::frontend::kUnitHudStatus,
                                   game::frontend::kClearPlayerHudFlag, game::frontend::kBindSlot1WeaponHud}) {
      gametest::GameWorld::fake(s);
    }
    gametest::GameWorld::fake(uc::kStartRumble, "startRumble");
    gametest::GameWorld::fake(kAllCButtonsHeld, "allCButtonsHeld");
    w.fake_hook(game::units::updateUnitAimPoint, "updateUnitAimPoint");
    w.handler(kWallKind).replies({ue::kJoltBack});  // a wall jolts the unit that runs into it
    if (spec.real_behaviour) start_behaviour(spec.players);
    // Walls on a ring of kWallRing around the middle, turned along it (a box's local y axis points
    // along its heading, outwards here, so its long x extent runs along the ring).
    for (int i = 0; i < spec.obstacles; ++i) {
      const uint16_t angle = static_cast<uint16_t>(0x10000 * i / spec.obstacles);
      const float s = w.call(0x8009D4B0, gametest::Args{.a = {angle}}).f0();
      const float c = w.call(0x8009D510, gametest::Args{.a = {angle}}).f0();
      gridtest::add_box(w, {.x = static_cast<int16_t>(kWallRing * s), .y = static_cast<int16_t>(kWallRing * c),
                            .x0 = -120, .x1 = 120, .y0 = -15, .y1 = 15, .heading = angle,
                            .kind = kSolid, .owner = w.place_process(kWallKind)});
    }
    // Units on the inner rings, every player's pad unit first.
    const int per_player = 1 + spec.computer_units;
    const int total = spec.players * per_player;
    for (int n = 0; n < total; ++n) {
      const int player = n % spec.players, k = n / spec.players;
      const uint16_t angle = static_cast<uint16_t>(0x10000 * n / total);
      const float s = w.call(0x8009D4B0, gametest::Args{.a = {angle}}).f0();
      const float c = w.call(0x8009D510, gametest::Args{.a = {angle}}).f0();
      const float ring = k == 0 ? kPadRing : kComputerRing;
      units_.push_back(create(s * ring, c * ring, angle, player, k == 0 ? kTurretType : kPlainType,
                              k == 0 ? ur::kPadDriven : 0u, k == 0 ? 0 : 1,
                              !spec.real_behaviour || k == 0 ? 0u : k == 1 ? kHunt : kOrbit));
    }
    // Each player's camera follows its pad unit from behind and above.
    const uint32_t offsets = w.scratch(24);
    for (uint32_t i = 0; i < 6; ++i) w.K(offsets + 4 * i, std::array<float, 6>{0, -300, 120, 0, 100, 20}[i]);
    for (int i = 0; i < spec.players; ++i) {
      w.run(units::kAttachCamera, {game::units::player_address(static_cast<uint32_t>(i)) + pr::kCamera, offsets,
                                   w.mem.read_u32(units_[static_cast<size_t>(i)] + ur::kProcess), 0});
    }
    players_ = spec.players;
    w.mem.write_u16(ms::kDriveWhileAirborne, 1);  // the level has no ground to stand on
    w.mem.write_u8(game::kProcessRunFlags + 4, 1);
    w.mem.write_u32(0x8021945C, kFirstFrame);
  }

  // One frame: the clock, the process pass, then the players' camera steps.
  void frame(bool cameras = true) {
    w_.mem.write_u32(0x8021945C, w_.mem.read_u32(0x8021945C) + 1);
    w_.run(kRunProcessUpdates, {0});
    if (!cameras) return;
    for (int i = 0; i < players_; ++i) w_.run(units::kUpdatePlayerCamera, {static_cast<uint32_t>(i)});
  }
  const std::vector<uint32_t>& units() const { return units_; }

 private:
  static constexpr uint32_t kLinkPendingProcesses = 0x800A1B44;
  static constexpr uint32_t kBehaviourRows = 0x80125C30;
  static constexpr uint32_t kHunt = 6, kOrbit = 10;  // behaviour states

  // The controller's work area from the game arena and its kind-5 process, linked like the others
  // and switched on; the player count its schedules walk, the control tests' constants, the
  // headings' constants and the behaviour parameters of profile 0.
  void start_behaviour(int players) {
    testsupport::Call c(w_.mem, gametest::kStackTop);
    c.run(game::units::createBehaviourController);
    w_.run(kLinkPendingProcesses);
    w_.mem.write_u8(game::kProcessRunFlags + game::units::behaviour::kControllerKind, 1);
    const auto n = static_cast<uint8_t>(players);
    w_.set_counts({.humans = n, .views = n, .players = n});
    controltest::control_constants(w_);
    behaviourtest::route_constants(w_);
    // The arc cosine's constants; the heading estimate's length is the larger component plus half
    // the smaller (never below the true length, so the arc cosine stays in its range, and exact on
    // the axes).
    w_.K(0x80072598, -1.0f);
    w_.D(0x800725A0, 256.0);
    w_.D(0x800725A8, 2147483648.0);
    for (uint32_t k = 0; k < 4; ++k) w_.K(0x800725FC + 4 * k, k % 2 == 0 ? 1.0f : 2.0f);
    // Motion scale, engagement and attack range factors, drive speed (full throttle), retreat
    // share, extra.
    const float row[6] = {1, 8, 4, 1, 0.25f, 0};
    for (uint32_t k = 0; k < 6; ++k) w_.K(kBehaviourRows + 4 * k, row[k]);
    for (int i = 0; i < players; ++i) {
      w_.K(game::units::player_address(static_cast<uint32_t>(i)) + game::units::behaviour_player::kMotionDivisor, 1);
    }
    // Every type's range factor and the hull's turn rate of computer control.
    for (int t = 0; t < ut::kCount; ++t) {
      const uint32_t type = ut::kTable + ut::kBytes * static_cast<uint32_t>(t);
      w_.mem.write_u16(type + 0xC0, 100);
      w_.mem.write_u16(type + 0x70, 0x400);
    }
  }

  uint32_t create(float x, float y, uint16_t heading, int owner, int type, uint32_t flags, int group,
                  uint32_t behaviour) {
    const uint32_t p = w_.scratch(us::kBytes);
    w_.K(p + us::kPosition, x);
    w_.K(p + us::kPosition + 4, y);
    w_.mem.write_u16(p + us::kHeading, heading);
    w_.mem.write_u8(p + us::kOwner, static_cast<uint8_t>(owner));
    w_.mem.write_u32(p + us::kType, static_cast<uint32_t>(type));
    w_.mem.write_u32(p + us::kGroup, static_cast<uint32_t>(group));
    w_.mem.write_u32(p + us::kFlags, flags);
    w_.mem.write_u32(p + us::kBehaviour, behaviour);
    const uint32_t u = w_.run(units::kCreateUnit, {p});
    w_.mem.write_u32(u + ur::kProtectedUntil, 0);
    return u;
  }

  gametest::GameWorld& w_;
  int players_ = 0;
  uint32_t pads_ = 0;
  std::vector<uint32_t> units_;
};

}  // namespace steptest
