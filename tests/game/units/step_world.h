#pragma once
// Fixture of the unit-step tests: the drive world with the step's constants set to telling values,
// player 0 a human whose control masks are one button each, a scripted PadState handed out by the
// readControllerMerged fake, recorders for the behaviour controller, the aim point, the HUD, the
// weapon slots and the scheme hook of the turret, and the kind-4 update switched on for the process
// updates.
#include <cstdint>

#include "game/gameplay/processes.h"
#include "game/hooks.h"
#include "game/units/unit_step.h"
#include "tests/game/units/drive_world.h"
#include "tests/game/units/step_constants.h"

namespace steptest {

using namespace drivetest;
namespace sd = game::units::step_data;

// One button per control action of player 0.
constexpr uint32_t kPrimary = 0x8000, kSecondary = 0x4000, kVolley = 0x2000, kLeaveRail = 0x1000;
constexpr uint32_t kTurretPositive = 0x0200, kTurretNegative = 0x0100, kActionA = 0x0020, kActionB = 0x0010;
constexpr uint32_t kHoldTurret = 0x0001;
constexpr uint16_t kTurnRate = 0x100;  // the turret type's u16 +0x72
constexpr int kTurretType = 3, kPlainType = 2;
constexpr uint32_t kReadControllerMerged = 0x80098250, kAllCButtonsHeld = 0x80098334;

// The step's constants.
inline void set_step_constants(gametest::GameWorld& w) {
  put_step_constants([&](uint32_t at, float value) { w.K(at, value); });
}

// One button per control action, and the camera at home.
inline void set_controls(gametest::GameWorld& w, uint32_t owner) {
  w.mem.write_u8(owner + pr::kFollowHome, 1);
  const uint32_t masks[17] = {kPrimary, kSecondary, kVolley, 0, 0, kLeaveRail, kTurretPositive, kTurretNegative,
                              0,        0,          0,       0, kActionA, kActionB, 0, 0, kHoldTurret};
  for (uint32_t i = 0; i < 17; ++i) w.mem.write_u32(owner + pr::kControls + 4 * i, masks[i]);
}

class StepTest : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    set_step_constants(*this);
    unit_type(kTurretType, {.flags = 0x1});
    mem.write_u16(ut::kTable + ut::kBytes * kTurretType + 0x72, kTurnRate);
    mem.write_u16(ut::kTable + ut::kBytes * kPlainType + 0x72, kTurnRate);
    owner = player(0, pr::kHuman | pr::kHasView);
    set_controls(*this, owner);
    pad = scratch(16);
    fake(kReadControllerMerged, "readControllerMerged").returns(pad);
    c_buttons = &fake(kAllCButtonsHeld, "allCButtonsHeld");
    computer = &fake(units::kComputerUnitControl);
    aim = &fake_hook(game::units::updateUnitAimPoint, "updateUnitAimPoint");
    label = &fake(game::frontend::kObjectHudLabel);
    status = &fake(game::frontend::kUnitHudStatus);
    clear_flag = &fake(game::frontend::kClearPlayerHudFlag);
    weapon_hud = &fake(game::frontend::kBindSlot1WeaponHud);
    fire = &fake(units::kFireWeaponSlot);
    engine = &fake(units::kUpdateUnitEngineSound);
    input_active = &fake_hook(game::turret_input_active_hook, "turret_input_active_hook");
    set_frame(1000);
    mem.write_u8(game::kProcessRunFlags + 4, 1);  // kind 4 runs in phase 0
  }

  // A pad unit of player 0 at (x, 0).
  uint32_t pad_unit(float x = 0, int type = kTurretType, uint16_t heading = 0) {
    const uint32_t u = unit(x, 0, heading, ur::kPadDriven, type);
    mem.write_u32(u + ur::kProtectedUntil, 5000);
    return u;
  }
  void input(int8_t x, int8_t y, uint32_t held = 0, uint32_t pressed = 0) {
    mem.write_u8(pad, static_cast<uint8_t>(x));
    mem.write_u8(pad + 1, static_cast<uint8_t>(y));
    mem.write_u32(pad + 4, held);
    mem.write_u32(pad + 8, pressed);
  }
  void scheme(uint32_t s) { mem.write_u32(sd::kControlSchemes, s); }
  void step(uint32_t u) { run(units::kUnitStep, {u}); }
  uint16_t turret(uint32_t u) const { return mem.read_u16(u + ur::kTurret); }

  uint32_t owner = 0, pad = 0;
  Recorder *c_buttons, *computer, *aim, *label, *status, *clear_flag, *weapon_hud, *fire, *engine;
  Recorder* input_active;  // the turn hooks keep their offline bodies (a recorder answers v0 itself)
};

}  // namespace steptest
