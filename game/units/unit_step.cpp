// The update of process kind 4 and a unit's step of one frame: windows, colour sequences, teleport
// and warp, scripted scenes, computer control, or pad control with rail mode, the steering
// schemes and the host's independent turret, type actions, spin, drive, fire, the weapon cycle,
// leaving a rail, self-destruct, the aim point and the HUD; then the tail every unit runs.
#include "game/units/unit_step.h"

#include <cmath>

#include "game/audio/contract.h"
#include "game/collision/contract.h"
#include "game/collision/grid.h"
#include "game/frontend/contract.h"
#include "game/gameplay/clock.h"
#include "game/hooks.h"
#include "game/units/unit_drive.h"
#include "game/units/units.h"

namespace game::units {

using namespace unit_calls;
namespace ur = unit_record;
namespace ut = unit_type;
namespace pr = player_record;
namespace sd = step_data;

namespace {

constexpr uint32_t kReadControllerMerged = 0x80098250;
constexpr uint32_t kAllCButtonsHeld = 0x80098334;
constexpr uint32_t kAngleDiff16 = 0x8009D6DC;
constexpr uint32_t kGameModeWord = 0x802194A0;

// PadState: signed stick bytes, then the held and the pressed buttons.
constexpr uint32_t kStickX = 0, kStickY = 1, kHeld = 4, kPressed = 8, kPadStateBytes = 16;

// Unit fields of the step beside the contract's.
constexpr uint32_t kPreviousHeading = 0x22, kSmoothedHeight = 0x1C, kBoostCleared = 0x97;
constexpr uint32_t kSpinPartAngle = 0x26C, kSpinPartSpeed = 0x26E, kProjectedAngle = 0x4B8;
constexpr uint32_t kWeaponStates = 0x290;  // three words; the cycle waits while all are set
constexpr uint32_t kTypeTurnRate = 0x72;   // u16 of the type
constexpr uint32_t kTypeTurret = 0x1, kTypeSpinningPart = 0x10;
// The stamp shares its word with kChooserStamp, so a write to either name changes the other.
constexpr uint32_t kSelfDestructStamp = pr::kChooserStamp;  // the owner's frame of the last one

// The owner's control masks, by action.
constexpr uint32_t kPrimaryFire = 0, kSecondaryFire = 1, kVolley = 2, kLeaveRail = 5;
constexpr uint32_t kTurretPositive = 6, kTurretNegative = 7, kActionA = 12, kActionB = 13, kHoldTurret = 16;

constexpr uint32_t kScriptedSequence = 10;
constexpr uint32_t kTurretScheme = 2, kSchemeOne = 1, kSchemeFour = 4;
constexpr uint16_t kWindowFlags = 0x1080;
constexpr uint32_t kLabelMarked = 0x8000, kLabelOwn = 0x0001;
constexpr uint32_t kLeaveRailCue = 13;
// Both gaps are compared with "greater than": a self-destruct stamped at frame 1000 is refused at
// 1060 and accepted at 1061.
constexpr int32_t kSelfDestructDamage = 10000, kSelfDestructGap = 60, kPromoteGap = 120;
constexpr int32_t kSpinPartWindow = 30;
// Added to a 16-bit angle each frame. Once the window has passed, the speed needs 33 frames to
// stop: 32 drops of 170 leave 22, and the next one gives 0.
constexpr uint16_t kSpinPartTop = 5462, kSpinPartDrop = 170;
constexpr int kHookUnit = quorl::r_s0 + 2;  // s2: where the turret hooks find the unit

float time_scale(const uint8_t* rdram) { return rdf(rdram, kFrameTimeScale); }
uint32_t type_of(const uint8_t* rdram, uint32_t unit) { return rd32(rdram, unit + ur::kType); }
bool has_turret(const uint8_t* rdram, uint32_t unit) {
  return (rd32(rdram, unit_type_record(rdram, unit) + ut::kTypeFlags) & kTypeTurret) != 0;
}
// The controls are a table of words indexed by action, so action 5 is read 20 bytes into
// kControls.
uint32_t mask(const uint8_t* rdram, uint32_t owner, uint32_t action) { return rd32(rdram, owner + pr::kControls + 4 * action); }
uint32_t slot_of(const uint8_t* rdram, uint32_t owner) { return rd8(rdram, owner + pr::kSeat); }
uint32_t scheme_of(const uint8_t* rdram, uint32_t owner) { return rd32(rdram, sd::kControlSchemes + 4 * slot_of(rdram, owner)); }
// u(x) with the split constant after the scale it was made with.
uint32_t u(const uint8_t* rdram, float x, uint32_t split_at) { return trunc_unsigned(x, rdf(rdram, split_at)); }
// The sum wraps at 16 bits, which is what angles need. Callers subtract n by passing 0u - n:
// 0x0010 with 0u - 0x20 becomes 0xFFF0.
void add16(uint8_t* rdram, uint32_t a, uint32_t delta) { wr16(rdram, a, static_cast<uint16_t>(rd16(rdram, a) + delta)); }
// Truncates toward zero, keeps 16 bits and sign-extends them into the argument word: -1.5 becomes
// 0xFFFFFFFF.
uint32_t s16_of(float v) { return static_cast<uint32_t>(static_cast<int16_t>(quorl::trunc_w_s(v))); }

void keep_previous_position(uint8_t* rdram, uint32_t unit) {
  for (uint32_t i = 0; i < 12; i += 4) wr32(rdram, unit + ur::kPrevious + i, rd32(rdram, unit + ur::kPosition + i));
}

// A host hook with the unit in s2 and a test value in the register; the value it leaves.
bool ask_hook(uint8_t* rdram, quorl_context* ctx, quorl_func* hook, uint32_t unit, int reg, bool value) {
  // The hook's answer is whatever it leaves in the register, so a hook that does not touch the
  // register keeps the game's own test value. The full 64-bit s2 is saved because the translated
  // caller may still hold a value there.
  const uint64_t saved = ctx->gpr[kHookUnit];
  ctx->gpr[kHookUnit] = quorl::sign_extend32(unit);
  quorl::set_gpr_s32(ctx, reg, value ? 1 : 0);
  hook(rdram, ctx);
  ctx->gpr[kHookUnit] = saved;  // s2 is the caller's
  return quorl::arg_u32(ctx, reg) != 0;
}

bool marked_label(const uint8_t* rdram, uint32_t unit) {
  const uint32_t mode = rd32(rdram, kGameModeWord);
  return (mode == 1 || mode == 3 || mode == 11) && rd32(rdram, unit + ur::kCarried) != 0;
}

// The unit's label on the HUD at (x, y) while its hit window is open.
void hud_label(uint8_t* rdram, quorl_context* ctx, uint32_t unit, float x, float y, uint32_t style) {
  // Only the exact result 1 draws the label; any other value counts as closed.
  if (call(rdram, ctx, kUnitHitWindowOpen, {unit}) != 1) return;
  call(rdram, ctx, frontend::kObjectHudLabel,
       {s16_of(x), s16_of(y), rd16(rdram, unit + ur::kHeading), rd8(rdram, unit + ur::kZone)},
       {slot_of(rdram, owner_of(rdram, unit)), style});
}

// The ammunition a weapon needs for a volley, 0 for none.
uint32_t volley_threshold(uint32_t weapon) {
  // These minimums keep the mode 3 subtractions in unit_weapons.cpp above zero: weapon 8 needs 15
  // and spends 14 there, weapon 14 needs 15 and spends 9. A threshold of 0 means fire_weapons
  // never asks for a volley with that weapon.
  switch (weapon) {
    case 2: case 3: case 4: case 8: case 9: case 14: return 15;
    case 6: case 15: return 60;
    case 12: return 300;
    case 13: case 16: return 6;
    default: return 0;
  }
}

void fire(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t slot, uint32_t trigger, uint32_t mode) {
  call(rdram, ctx, kFireWeaponSlot, {unit, slot, trigger, mode});
}

// The frame's pad input and what the steering made of it.
struct Drive {
  float throttle = 0.0f;
  uint32_t direction = 0;
};

// Handles one pad-driven unit for one frame. run() has to fill pad_, held_ and pressed_ before any
// other method is used, because the button tests work on those copies while the stick is read from
// the pad block itself.
class PadStep {
 public:
  PadStep(uint8_t* rdram, quorl_context* ctx, uint32_t unit)
      : rdram_(rdram), ctx_(ctx), unit_(unit), owner_(owner_of(rdram, unit)) {}
  // Steps 9 to 23; false when the frame's work ends before the tail.
  bool run(uint32_t l0);

 private:
  bool held(uint32_t action) const { return (held_ & mask(rdram_, owner_, action)) != 0; }
  // Gives the masked bits, not a bool, because the fire calls hand them on as the trigger word; it
  // is nonzero only in a frame that reports a new press.
  uint32_t pressed(uint32_t action) const { return pressed_ & mask(rdram_, owner_, action); }
  // The int8_t cast matters: stick byte 0xFF has to read as -1, not 255.
  float stick_x() const { return static_cast<float>(static_cast<int8_t>(rd8(rdram_, pad_ + kStickX))); }
  float stick_y() const { return static_cast<float>(static_cast<int8_t>(rd8(rdram_, pad_ + kStickY))); }
  Drive rail(uint16_t h0);
  Drive steer();
  void turret_steering(Drive& d);
  void hull_steering(Drive& d);
  void fire_weapons();
  void cycle_weapon();

  uint8_t* rdram_;
  quorl_context* ctx_;
  uint32_t unit_, owner_;
  uint32_t pad_ = 0, held_ = 0, pressed_ = 0;
};

Drive PadStep::rail(uint16_t h0) {
  Drive d;
  // On a rail the drive direction is the heading less a quarter turn, wrapped to 16 bits: heading
  // 0x1000 gives 0xD000. The stick does not turn the hull here, and the throttle comes from the
  // two action buttons, with kActionA winning when both are held.
  d.direction = (h0 - 0x4000u) & 0xFFFF;
  if (held(kActionA)) {
    d.throttle = rdf(rdram_, sd::kRailForward);
  } else if (held(kActionB)) {
    d.throttle = rdf(rdram_, sd::kRailBackward);
  }
  if (has_turret(rdram_, unit_)) {
    const float turn = stick_x() * rdf(rdram_, sd::kRailTurretScale) / rdf(rdram_, sd::kRailTurretDivisor);
    // Subtracting makes a positive stick lower the turret angle, as in the steering schemes.
    // Unlike those, this turn is not multiplied by the frame time scale.
    add16(rdram_, unit_ + ur::kTurret, 0u - u(rdram_, turn, sd::kRailTurretDivisor + 4));
  }
  return d;
}

// Scheme 2: the stick turns the turret and the hull follows it under throttle.
void PadStep::turret_steering(Drive& d) {
  const float ts = time_scale(rdram_);
  const uint32_t turn = u(rdram_, stick_x() / rdf(rdram_, sd::kStickRange) * rdf(rdram_, sd::kTurretRate) * ts,
                          sd::kTurretRate + 4);
  d.throttle = stick_y() / rdf(rdram_, sd::kStickRange);
  add16(rdram_, unit_ + ur::kTurret, 0u - turn);
  // Read back after the stick's turn, so the hull follows this frame's turret angle and not the
  // last one.
  const uint16_t turret = rd16(rdram_, unit_ + ur::kTurret);
  float r = static_cast<float>(turret);
  // Turns the unsigned angle into a signed offset from the hull. Exactly 0x8000 stays positive, so
  // a turret pointing straight back has one definite side to follow.
  if (turret > 0x8000) r -= rdf(rdram_, sd::kFullTurn);
  if (!held(kHoldTurret)) {
    // The follow step grows with the throttle and with the square of the turret offset: no
    // throttle means no follow, and twice the offset asks for four times the turn. Squaring loses
    // the sign, which is put back below.
    const float x = std::fabs(d.throttle) * r * r * rdf(rdram_, sd::kHullFollowRate);
    const uint32_t type = unit_type_record(rdram_, unit_);
    // The most the hull may turn this frame, from the type's turn rate and the frame time scale.
    const uint32_t limit =
        u(rdram_, static_cast<float>(rd16(rdram_, type + kTypeTurnRate)) * rdf(rdram_, sd::kFollowLimit) * ts,
          sd::kFollowLimit + 4) & 0xFFFF;
    const uint32_t ux = u(rdram_, x, sd::kFollowSplit) & 0xFFFF;
    uint32_t t = ux < limit ? ux : limit;
    // The smaller of step and limit is negated for a negative offset, so the hull turns towards
    // the turret by the shorter side.
    if (r < 0.0f) t = 0u - t;
    add16(rdram_, unit_ + ur::kHeading, t);
    // Shots leave at heading plus turret, so turning the hull alone would swing the aim with it.
    // The turret is therefore rewritten from its old angle and the same t the heading has just
    // gained.
    wr16(rdram_, unit_ + ur::kTurret, static_cast<uint16_t>(call(rdram_, ctx_, kAngleDiff16, {turret, t & 0xFFFF})));
  }
}

// The other schemes: the stick turns the hull, two masks (or the host's axis) the turret.
void PadStep::hull_steering(Drive& d) {
  const float ts = time_scale(rdram_);
  d.throttle = stick_y() / rdf(rdram_, sd::kHullStickRange);
  if (has_turret(rdram_, unit_)) {
    // The negative direction is asked first, and the positive hook runs only when the answer is
    // no, so the two never cancel out in one frame. Negative raises the turret angle and positive
    // lowers it.
    if (ask_hook(rdram_, ctx_, turret_turn_negative_hook, unit_, quorl::r_v0, held(kTurretNegative))) {
      add16(rdram_, unit_ + ur::kTurret, u(rdram_, ts * rdf(rdram_, sd::kTurretUp), sd::kTurretUp + 4));
    } else if (ask_hook(rdram_, ctx_, turret_turn_positive_hook, unit_, quorl::r_v0, held(kTurretPositive))) {
      add16(rdram_, unit_ + ur::kTurret, 0u - u(rdram_, ts * rdf(rdram_, sd::kTurretDown), sd::kTurretDown + 4));
    }
  }
  const float rate = static_cast<float>(rd16(rdram_, unit_type_record(rdram_, unit_) + kTypeTurnRate));
  // The turn is the stick's share of the type's turn rate, scaled by frame time. It is subtracted,
  // so a positive stick lowers the heading.
  add16(rdram_, unit_ + ur::kHeading,
        0u - u(rdram_, stick_x() / rdf(rdram_, sd::kHullTurnDivisor) * rate * ts, sd::kHullTurnDivisor + 4));
}

Drive PadStep::steer() {
  Drive d;
  // The hook starts from "scheme is 2" in v1 and may change it, so the host can switch turret
  // steering on or off whatever the stored scheme. A unit without a turret still gets hull
  // steering.
  const bool scheme2 = ask_hook(rdram_, ctx_, turret_input_active_hook, unit_, quorl::r_v1,
                                scheme_of(rdram_, owner_) == kTurretScheme);
  if (scheme2 && has_turret(rdram_, unit_)) {
    turret_steering(d);
  } else {
    hull_steering(d);
  }
  // Here kActionB wins when both buttons are held, the reverse of rail(). The action is called
  // with 0 as well when neither is held.
  const int32_t sign = held(kActionB) ? -1 : held(kActionA) ? 1 : 0;
  call(rdram_, ctx_, kUnitTypeAction, {unit_, static_cast<uint32_t>(sign)});
  add16(rdram_, unit_ + ur::kHeading, call(rdram_, ctx_, collision::kBodyTurnRateFromSpin, {unit_ + ur::kBody}));
  // Read last, so the drive direction includes the steering and the body's spin, while run() still
  // holds the heading from before them in h0.
  d.direction = rd16(rdram_, unit_ + ur::kHeading);
  return d;
}

void PadStep::fire_weapons() {
  // Read before any shot, so the choice of slot and the volley test use the weapon the frame began
  // with.
  const uint32_t slot1 = rd32(rdram_, unit_ + ur::kSlotWeapons + 4);
  if (scheme_of(rdram_, owner_) == kSchemeFour) {
    const uint32_t m = mask(rdram_, owner_, kPrimaryFire) | mask(rdram_, owner_, kSecondaryFire);
    // Scheme 4 fires one slot from either button: slot 1 if it holds a weapon, else slot 0. It
    // passes mode 0, so this scheme has no volley.
    if ((held_ & m) != 0) fire(rdram_, ctx_, unit_, slot1 != 0 ? 1 : 0, pressed_ & m, 0);
  } else {
    if (held(kPrimaryFire)) fire(rdram_, ctx_, unit_, 0, pressed(kPrimaryFire), 0);
    if ((unit_flags(rdram_, unit_) & ur::kContinuousFire) != 0) {
      // While continuous fire is on, slot 1 shoots every frame without a button, with a constant
      // trigger of 1.
      fire(rdram_, ctx_, unit_, 1, 1, 0);
    } else if (held(kSecondaryFire)) {
      const uint32_t needed = volley_threshold(slot1);
      // Weapon 2 with 15 rounds and kVolley held fires in mode 3; with 14 rounds it falls back to
      // a normal shot.
      const bool volley = held(kVolley) && needed != 0 && ammo(rdram_, unit_, slot1) >= needed;
      fire(rdram_, ctx_, unit_, 1, pressed(kSecondaryFire), volley ? 3 : 0);
    }
  }
  // Type-bound fire of slot 0 from the action buttons.
  const uint32_t type = type_of(rdram_, unit_);
  // This runs under every scheme and in addition to the shots above. kActionB gives mode 1 and
  // kActionA mode 2, which weapon 1 turns into side shells for type 8 and curve patterns for type
  // 10. Type 8 takes its trigger from fixed pad bits, not from the owner's masks.
  if (type == 10 || type == 8) {
    if (held(kActionB)) fire(rdram_, ctx_, unit_, 0, type == 10 ? pressed(kActionB) : pressed_ & 0x2, 1);
    if (held(kActionA)) fire(rdram_, ctx_, unit_, 0, type == 10 ? pressed(kActionA) : pressed_ & 0x1, 2);
  }
}

void PadStep::cycle_weapon() {
  // The cycle shares its button with the volley. Since fire_weapons runs first, a shot of this
  // frame still uses the old weapon, and a volley that has just started continuous fire blocks the
  // change.
  if (pressed(kVolley) == 0 || (unit_flags(rdram_, unit_) & ur::kContinuousFire) != 0) return;
  if (rd32(rdram_, unit_ + kWeaponStates) != 0 && rd32(rdram_, unit_ + kWeaponStates + 4) != 0 &&
      rd32(rdram_, unit_ + kWeaponStates + 8) != 0) {
    return;
  }
  const uint32_t w = rd32(rdram_, unit_ + ur::kSlotWeapons + 4);
  if (w == 0) return;
  const uint32_t now = rd32(rdram_, kFrameCounter);
  // After more than 120 frames without a cycle the current weapon is promoted in the owner's order
  // before the next one is looked up. The signed difference survives a wrap of the frame counter.
  if (static_cast<int32_t>(now - rd32(rdram_, unit_ + ur::kLastCycle)) > kPromoteGap) {
    call(rdram_, ctx_, kPromoteWeaponOrder, {owner_, w});
  }
  // The order is a linked ring: the byte at a weapon's id names the next weapon.
  const auto next = [&](uint32_t id) { return static_cast<uint32_t>(rd8(rdram_, owner_ + pr::kWeaponOrder + id)); };
  // Skips weapons without ammunition. With the ring 2, 4, 6, 2 and weapon 4 empty, cycling from 2
  // gives 6. If nothing else has ammunition the walk returns to w and keeps it. Every chain must
  // lead back to w or to a loaded weapon, or the loop would not end.
  uint32_t a = next(w);
  while (ammo(rdram_, unit_, a) == 0 && a != w) a = next(a);
  wr32(rdram_, unit_ + ur::kSlotWeapons + 4, a);
  if (pad_driven(rdram_, unit_)) {
    // The HUD is given the address of the ammunition counter, not its value.
    call(rdram_, ctx_, frontend::kBindSlot1WeaponHud, {ammo_at(unit_, a), slot_of(rdram_, owner_), a});
  }
  wr32(rdram_, unit_ + ur::kLastCycle, now);
}

bool PadStep::run(uint32_t l0) {
  pad_ = call(rdram_, ctx_, kReadControllerMerged, {rd8(rdram_, unit_ + ur::kOwnerIndex)});
  // Clears the pad block in place before the buttons are copied, so held, pressed and stick all
  // read as zero while the rest of the step still runs.
  if (rd8(rdram_, owner_ + pr::kFollowHome) == 0) call(rdram_, ctx_, audio::kBlockZero, {pad_, kPadStateBytes});
  held_ = rd32(rdram_, pad_ + kHeld);
  pressed_ = rd32(rdram_, pad_ + kPressed);
  // Taken before steering: kDriveUnit gets both this heading and the direction that results from
  // it.
  const uint16_t h0 = rd16(rdram_, unit_ + ur::kHeading);
  const bool on_rail = rd32(rdram_, unit_ + ur::kSegment) != 0;
  Drive d = on_rail ? rail(h0) : steer();

  if (rd32(rdram_, unit_ + ur::kBoostEnd) != 0) d.throttle = rdf(rdram_, sd::kBoostThrottle);
  // A warp earlier in the frame may have changed the zone. The previous position then belongs to
  // the old zone, so it is set to the current one before driving.
  if (rd8(rdram_, unit_ + ur::kZone) != l0) keep_previous_position(rdram_, unit_);
  call(rdram_, ctx_, kDriveUnit, {unit_, float_bits(d.throttle), d.direction, h0});
  // The drive can end the unit's life; nothing after it, the tail included, may run on a dead
  // unit.
  if ((unit_flags(rdram_, unit_) & ur::kAlive) == 0) return false;

  fire_weapons();
  cycle_weapon();
  // Checked again because firing weapon 8 can start a teleport.
  if ((unit_flags(rdram_, unit_) & ur::kVanished) != 0) return false;

  // The segment is read again, since the value from before the drive may be out of date.
  if (rd32(rdram_, unit_ + ur::kSegment) != 0 && pressed(kLeaveRail) != 0) {
    wr32(rdram_, unit_ + ur::kSegment, 0);
    const uint32_t scheme = scheme_of(rdram_, owner_);
    // Schemes 1 and 4 centre the turret on leaving the rail; the others keep its angle.
    if (scheme == kSchemeOne || scheme == kSchemeFour) wr16(rdram_, unit_ + ur::kTurret, 0);
    call(rdram_, ctx_, kPlayUnitCue, {unit_, kLeaveRailCue});
  }

  const uint32_t now = rd32(rdram_, kFrameCounter);
  if ((call(rdram_, ctx_, kAllCButtonsHeld, {rd8(rdram_, unit_ + ur::kOwnerIndex)}) & 0xFFFF) != 0 &&
      static_cast<int32_t>(now - rd32(rdram_, owner_ + kSelfDestructStamp)) > kSelfDestructGap) {
    // The flag is up only around the damage call, so other damage is not taken for a
    // self-destruct.
    wr16(rdram_, unit_data::kSelfDestruct, 1);
    call(rdram_, ctx_, kDamageUnit, {unit_, 0, static_cast<uint32_t>(kSelfDestructDamage), 0});
    wr16(rdram_, unit_data::kSelfDestruct, 0);
    wr32(rdram_, owner_ + kSelfDestructStamp, rd32(rdram_, kFrameCounter));
    // The unit may be gone now, so the aim point, the HUD and the tail are skipped.
    return false;
  }

  const float stick = stick_x() / rdf(rdram_, sd::kStickRecordDivisor) * rdf(rdram_, sd::kStickRecordScale);
  wr16(rdram_, unit_ + ur::kStick, static_cast<uint16_t>(quorl::trunc_w_s(stick)));
  // A direct call, so the argument register is set by hand. It has to come before the label, which
  // is drawn at the aim point.
  ctx_->gpr[quorl::r_a0] = quorl::sign_extend32(unit_);
  updateUnitAimPoint(rdram_, ctx_);
  hud_label(rdram_, ctx_, unit_, rdf(rdram_, unit_ + ur::kAimPoint), rdf(rdram_, unit_ + ur::kAimPoint + 4),
            marked_label(rdram_, unit_) ? kLabelMarked | kLabelOwn : kLabelOwn);

  const uint32_t slot = slot_of(rdram_, owner_);
  if ((unit_flags(rdram_, unit_) & ur::kHudStatus) != 0) {
    call(rdram_, ctx_, frontend::kUnitHudStatus, {unit_, slot, rd8(rdram_, unit_ + ur::kZone)});
  } else {
    call(rdram_, ctx_, frontend::kClearPlayerHudFlag, {slot});
  }
  return true;
}

// Step 24: the grid entry, the springs, the spinning part, the height, the treads and the engine,
// the projected point.
void common_tail(uint8_t* rdram, quorl_context* ctx, uint32_t unit) {
  // A unit without an entry has none to write (its index would name memory past the pool).
  if (collision::grid_entry_valid(rd16(rdram, unit + ur::kGridEntry))) sync_grid_entry(rdram, ctx, unit);
  step_springs(rdram, unit, sd::kSpringPull, sd::kSpringDamping);
  if ((rd32(rdram, unit_type_record(rdram, unit) + ut::kTypeFlags) & kTypeSpinningPart) != 0) {
    const int32_t since = static_cast<int32_t>(rd32(rdram, kFrameCounter) - rd32(rdram, unit + ur::kLastShots));
    uint16_t speed = rd16(rdram, unit + kSpinPartSpeed);
    if (since < kSpinPartWindow) {
      // A shot within the last 30 frames holds the part at top speed; after that it slows by a
      // fixed amount a frame, stopping at 0 instead of wrapping.
      speed = kSpinPartTop;
    } else {
      speed = speed < kSpinPartDrop ? 0 : static_cast<uint16_t>(speed - kSpinPartDrop);
    }
    wr16(rdram, unit + kSpinPartSpeed, speed);
    add16(rdram, unit + kSpinPartAngle, speed);
  }
  // Feeds the last smoothed value back in, so a sudden change of height is spread over several
  // frames.
  wrf(rdram, unit + kSmoothedHeight,
      (rdf(rdram, unit + ur::kPosition + 8) + rdf(rdram, unit + kSmoothedHeight)) / rdf(rdram, sd::kHeightSmoothing));
  call(rdram, ctx, kAdvanceTreadScroll, {unit});
  call(rdram, ctx, kUpdateUnitEngineSound, {unit});
  if ((unit_flags(rdram, unit) & ur::kDecoy) == 0) return;
  // Weapon 13 in mode 3 starts this distance at 0. It grows by one step a frame up to a limit, and
  // the aim point is then replaced by a point that far from the unit. x uses the sine and y the
  // cosine, so angle 0 points along +y.
  float reach = rdf(rdram, unit + ur::kDecoyDistance) + rdf(rdram, sd::kProjectedStep);
  if (reach > rdf(rdram, sd::kProjectedMost)) reach = rdf(rdram, sd::kProjectedMost);
  wrf(rdram, unit + ur::kDecoyDistance, reach);
  const uint32_t angle = rd16(rdram, unit + kProjectedAngle);
  const float s = call_angle(rdram, ctx, kSinAngle16, angle);
  wrf(rdram, unit + ur::kAimPoint, rdf(rdram, unit + ur::kPosition) + s * rdf(rdram, unit + ur::kDecoyDistance));
  const float c = call_angle(rdram, ctx, kCosAngle16, angle);
  wrf(rdram, unit + ur::kAimPoint + 4, rdf(rdram, unit + ur::kPosition + 4) + c * rdf(rdram, unit + ur::kDecoyDistance));
}

// Steps 1 to 23; false when the frame's work ends before the tail.
bool unit_frame(uint8_t* rdram, quorl_context* ctx, uint32_t unit) {
  const uint32_t now = rd32(rdram, kFrameCounter);
  // The window is still open in the frame kProtectedUntil names and closes in the next. Resetting
  // the hit stamp also lets weapon 13 open a new window instead of extending the old one.
  if (rds32(rdram, unit + ur::kProtectedUntil) < static_cast<int32_t>(now) ||
      (rd32(rdram, kGameModeWord) == 1 && rd32(rdram, unit + ur::kCarried) != 0)) {
    wr32(rdram, unit + ur::kHitFrame, static_cast<uint32_t>(ur::kNoHitStamp));
    wr32(rdram, unit + ur::kFlags, unit_flags(rdram, unit) & ~uint32_t{kWindowFlags});
  }
  const int32_t boost_end = rds32(rdram, unit + ur::kBoostEnd);
  // A zero end means no boost, so it must not be taken for an expired one.
  if (boost_end != 0 && boost_end < static_cast<int32_t>(now)) {
    wr32(rdram, unit + ur::kBoostEnd, 0);
    wr32(rdram, unit + ur::kBoostEnded, now);
    wr8(rdram, unit + kBoostCleared, 0);
  }
  const bool scripted = rd32(rdram, kSetupKind) == kScriptedSequence;
  if (!scripted) {
    wr32(rdram, unit + ur::kPrevious, rd32(rdram, unit + ur::kPosition));
    wr32(rdram, unit + ur::kPrevious + 4, rd32(rdram, unit + ur::kPosition + 4));
    wr16(rdram, unit + kPreviousHeading, rd16(rdram, unit + ur::kHeading));
  }
  // Taken before the teleport and warp steps, so a later comparison shows whether they changed the
  // zone.
  const uint32_t l0 = rd8(rdram, unit + ur::kZone);
  advance_sequences(rdram, unit);

  if ((unit_flags(rdram, unit) & ur::kVanished) != 0) {
    // A vanished unit does nothing but its teleport step; a negative result means it failed and
    // the unit is destroyed. Either way control and tail are skipped.
    if (static_cast<int32_t>(call(rdram, ctx, kUnitTeleportStep, {unit})) < 0) {
      call(rdram, ctx, kDestroyUnit, {unit, pr::kNone, 2});
    }
    return false;
  }
  if ((unit_flags(rdram, unit) & ur::kWarping) != 0) {
    call(rdram, ctx, kUnitWarpStep, {unit});
  } else if ((unit_flags(rdram, unit) & ur::kAfterWarp) != 0) {
    count_down_after_warp(rdram, unit, sd::kAfterWarpStep);
  }
  if (scripted) {
    call(rdram, ctx, kUnitScriptedStep, {unit});
    return true;
  }
  if (!pad_driven(rdram, unit)) {
    // The same zone check as in PadStep::run, made before control moves the unit. The label goes
    // at the unit's position here, not at its aim point.
    if (rd8(rdram, unit + ur::kZone) != l0) keep_previous_position(rdram, unit);
    call(rdram, ctx, kComputerUnitControl, {unit});
    hud_label(rdram, ctx, unit, rdf(rdram, unit + ur::kPosition), rdf(rdram, unit + ur::kPosition + 4),
              marked_label(rdram, unit) ? kLabelMarked : 0);
    return true;
  }
  PadStep pad(rdram, ctx, unit);
  return pad.run(l0);
}

}  // namespace

void unitProcessUpdate(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t process = arg(ctx, quorl::r_a0), verdict = arg(ctx, quorl::r_a1);
  const uint32_t unit = rd32(rdram, process + process_record::kOwned);
  // A process without a unit reports 1 in the verdict word and stops; otherwise this function
  // leaves the verdict untouched.
  if (unit == 0) return wr32(rdram, verdict, 1);
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, kUnitStep, {unit});
}

void func_80091768(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, quorl::r_a0);
  Frame frame(rdram, ctx, 0x60);
  // The tail touches the grid entry and the springs, so it runs only when unit_frame says the unit
  // is still fit for it.
  if (unit_frame(rdram, ctx, unit)) common_tail(rdram, ctx, unit);
}

}  // namespace game::units
