// A unit's two weapon slots: whether a slot may fire (the weapon table, force, ammunition, reload
// time over the owner's rate factor, continuous fire), what a shot costs, slot 1 moving on along
// the owner's weapon order, the main gun's push; the grants that fill the magazines; and the small
// slot operations.
#include "game/collision/contract.h"
#include "game/frontend/contract.h"
#include "game/gameplay/clock.h"
#include "game/units/unit_weapons.h"
#include "game/units/units.h"

namespace game::units {

using namespace unit_calls;
namespace ur = unit_record;
namespace ut = unit_type;
namespace pr = player_record;
namespace tr = team_record;
namespace wd = weapon_data;
using quorl::r_a0;
using quorl::r_a1;
using quorl::r_a2;
using quorl::r_a3;

namespace {

// While this word is 6, func_8008E780 takes no round from slot 0 for a shot.
constexpr uint32_t kGameMode = 0x802194A0;
// Frames since the last change of weapon; above this, cycleSlot1Weapon promotes the current weapon
// before it moves on.
constexpr int32_t kCycleRepeat = 120;
constexpr uint32_t kRepairCue = 59;
constexpr uint32_t kMessageFrames = 45;
constexpr uint32_t kScriptedSetup = 10;

uint32_t now(const uint8_t* rdram) { return rd32(rdram, kFrameCounter); }
uint32_t seat_of(const uint8_t* rdram, uint32_t unit) { return rd8(rdram, owner_of(rdram, unit) + pr::kSeat); }
// The sum is cut to 16 bits, so adding 0xFFFF takes one round off: 5 + 0xFFFF = 0x10004 is stored
// as 4. An empty magazine would wrap to 65535, which is why func_8008E780 refuses to fire at 0
// before it spends. There is no upper cap here.
void add_ammo(uint8_t* rdram, uint32_t unit, uint32_t id, uint32_t n) {
  wr16(rdram, ammo_at(unit, id), static_cast<uint16_t>(ammo(rdram, unit, id) + n));
}
uint32_t slot_weapon(const uint8_t* rdram, uint32_t unit, uint32_t slot) {
  return rd32(rdram, unit + ur::kSlotWeapons + 4 * slot);
}
uint8_t table_byte(const uint8_t* rdram, uint32_t id) { return rd8(rdram, wd::kWeaponTable + id); }

// The reload time of the weapon in frames: its table byte, or for weapon 1 its type's, divided by
// the path-bound divisor and truncated while the unit is bound to a path.
int32_t reload_time(const uint8_t* rdram, uint32_t unit, uint32_t id) {
  if (id != 1) return table_byte(rdram, id);
  const int32_t r = rds32(rdram, unit_type_record(rdram, unit) + ut::kReload);
  // No segment means no path, and the type's value stands. On a path, 45 frames over a divisor of
  // 2.0 give 22.
  if (rd32(rdram, unit + ur::kSegment) == 0) return r;
  return quorl::trunc_w_s(static_cast<float>(r) / rdf(rdram, wd::kPathReloadDivisor));
}

// Slot 1 takes the weapon; the HUD shows its magazine for a human unit (none for weapon 0).
void put_in_slot1(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t id) {
  // The slot word is written for computer units too; the HUD call after it is for pad-driven units
  // alone.
  wr32(rdram, unit + ur::kSlotWeapons + 4, id);
  if (!pad_driven(rdram, unit)) return;
  call(rdram, ctx, frontend::kBindSlot1WeaponHud, {id == 0 ? 0u : ammo_at(unit, id), seat_of(rdram, unit), id});
}

// The first weapon after `from` in the owner's order that has ammunition, or `from` itself.
uint32_t next_loaded(const uint8_t* rdram, uint32_t unit, uint32_t from) {
  // The order is a ring indexed by weapon id: the byte at order + id names the weapon after id.
  // With 2 -> 5 -> 7 -> 2 and rounds for 7 alone, a search from 2 skips 5 and returns 7. The walk
  // stops at a loaded weapon or back at `from`, so the ring has to lead back there.
  const uint32_t order = owner_of(rdram, unit) + pr::kWeaponOrder;
  uint32_t id = rd8(rdram, order + from);
  while (id != from && ammo(rdram, unit, id) == 0) id = rd8(rdram, order + id);
  // The ammunition of `from` itself is not looked at; getting `from` back tells the caller that
  // nothing else is loaded.
  return id;
}

// Adds the rounds; an empty slot 1 takes the weapon.
void give(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t id, uint32_t rounds) {
  add_ammo(rdram, unit, id, rounds);
  if (slot_weapon(rdram, unit, 1) == 0) put_in_slot1(rdram, ctx, unit, id);
}

void repair(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t k2, uint32_t k6, uint32_t other,
            uint32_t factor) {
  // Types 2 and 6 have their own amounts, and the remaining types share `other`. The arguments are
  // addresses of floats, not the values.
  const uint32_t type = rd32(rdram, unit + ur::kType);
  const float k = rdf(rdram, type == 2 ? k2 : type == 6 ? k6 : other);
  const int32_t most = rds32(rdram, unit + ur::kMaxHitPoints);
  // The product is truncated before it is added, then the sum is capped: 90 of 100 points plus 25
  // gives 115 and is stored as 100. The cue plays even when nothing was gained.
  int32_t hp = rds32(rdram, unit + ur::kHitPoints) + quorl::trunc_w_s(k * rdf(rdram, factor));
  if (hp > most) hp = most;
  wr32(rdram, unit + ur::kHitPoints, static_cast<uint32_t>(hp));
  call(rdram, ctx, kPlayUnitCue, {unit, kRepairCue});
}

// The main gun's push back along the gun and the pad's rumble, by unit type.
void main_gun_push(uint8_t* rdram, quorl_context* ctx, uint32_t unit) {
  const uint32_t type = rd32(rdram, unit + ur::kType);
  // These types get neither push nor rumble.
  if (type > 14 || type == 8 || type == 9 || type == 11) return;
  const float a = type == 1 ? -7.0f : type == 5 ? -3.0f : -10.0f;
  const uint32_t rumble = type == 1 || type == 5 ? 2 : 5;
  // The force is scaled by mass so that heavy and light bodies are pushed alike: mass 20 with type
  // 1 gives -140. The negative sign turns it back against the gun's direction, which is hull
  // heading plus turret angle wrapped to 16 bits.
  const float mass = static_cast<float>(rd16(rdram, unit + ur::kBody + collision::motion_body::kMass));
  call(rdram, ctx, collision::kApplyForceAtAngle,
       {unit + ur::kBody, float_bits(a * mass),
        static_cast<uint32_t>(rd16(rdram, unit + ur::kHeading) + rd16(rdram, unit + ur::kTurret)) & 0xFFFF});
  if (pad_driven(rdram, unit)) call(rdram, ctx, kStartRumble, {seat_of(rdram, unit), rumble, 10, 0});
}

// The message record each grant names, by grant id 1..19.
constexpr uint32_t kGrantMessages[20] = {
    0,          0x80071BAC, 0x80071BC0, 0x80071BD4, 0x80071C20, 0x80071BF0, 0x80071C00,
    0x80071CBC, 0x80071D24, 0x80071CD0, 0x80071CE8, 0x80071D14, 0x80071C10, 0x80071D00,
    0x80071C38, 0x80071C54, 0x80071C6C, 0x80071C80, 0x80071C94, 0x80071CAC,
};

}  // namespace

// Gives the frames before the owner's rate factor; func_8008E780 divides by that factor itself.
void weaponReloadTime(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, static_cast<uint32_t>(reload_time(rdram, arg(ctx, r_a0), arg(ctx, r_a1))));
}

void weaponFireableFromSlot(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t id = arg(ctx, r_a1);
  // Weapon 1 passes without a look at the table, because its reload time comes from the unit's
  // type.
  set_v0(ctx, id == 1 || table_byte(rdram, id) < wd::kForcedOnly ? 1 : 0);
}

// Tells whether slot 1 holds at least a set number of rounds for its weapon. Weapons not listed
// keep threshold 0 and answer 0 however full they are. Weapon 12 answers 0 with 299 rounds and 1
// with 300.
void func_8008E6E0(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t w = slot_weapon(rdram, unit, 1);
  uint32_t threshold = 0;
  switch (w) {
    case 6: case 15: threshold = 60; break;
    case 12: threshold = 300; break;
    case 13: case 16: threshold = 6; break;
    case 2: case 3: case 4: case 8: case 9: case 14: threshold = 15; break;
    default: break;
  }
  set_v0(ctx, threshold != 0 && ammo(rdram, unit, w) >= threshold ? 1 : 0);
}

// Fires a slot if it may. The refusals come first and return 0 before anything is changed; after
// them the shot, the stamps, the cost and the change of weapon follow in that order. The result is
// what the fire call returned.
void func_8008E780(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), slot = arg(ctx, r_a1), force = arg(ctx, r_a2), mode = arg(ctx, r_a3);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t id = slot_weapon(rdram, unit, slot);
  // `force` lifts this table test alone; ammunition and reload time still apply to a forced shot.
  if (force == 0 && id != 1 && table_byte(rdram, id) >= wd::kForcedOnly) {
    set_v0(ctx, 0);
    return;
  }
  if (ammo(rdram, unit, id) == 0) {
    set_v0(ctx, 0);
    return;
  }
  const bool continuous = (unit_flags(rdram, unit) & ur::kContinuousFire) != 0;
  // Subtracting as unsigned and then reading the result as signed keeps the elapsed time right
  // when the frame counter wraps.
  const int32_t elapsed = static_cast<int32_t>(now(rdram) - rd32(rdram, unit + ur::kLastShots + 4 * slot));
  // A higher factor shortens the wait: 60 frames over 1.5 is 40, so a shot is refused after 39
  // frames and allowed after 40.
  const float wait = static_cast<float>(reload_time(rdram, unit, id)) / rdf(rdram, owner_of(rdram, unit) + pr::kFactors + 16);
  // Continuous fire frees slot 1 from the reload wait; slot 0 keeps it.
  if (wait > static_cast<float>(elapsed) && !(slot == 1 && continuous)) {
    set_v0(ctx, 0);
    return;
  }
  const uint32_t v = call(rdram, ctx, kFireUnitWeapon, {unit, id, mode});
  switch (id) {
    case 1: case 2: case 3: case 4: case 7: case 9: case 12: case 14:
      // A unit holding the no-hit marker keeps it; for these weapons another value is replaced by
      // the current frame.
      if (rds32(rdram, unit + ur::kHitFrame) != ur::kNoHitStamp) wr32(rdram, unit + ur::kHitFrame, now(rdram));
      break;
    default: break;
  }
  // The reload starts here whatever the fire call returned.
  wr32(rdram, unit + ur::kLastShots + 4 * slot, now(rdram));
  if (slot == 1) {
    // The flags are read again because the fire call has run since. In continuous fire a round
    // goes only on ticks divisible by 3, so 30 frames of firing cost 10 rounds.
    const bool spend = (unit_flags(rdram, unit) & ur::kContinuousFire) == 0 || rd32(rdram, wd::kFrameTick) % 3 == 0;
    if (spend) add_ammo(rdram, unit, id, 0xFFFF);
    // The last round ends continuous fire and moves slot 1 on to the next loaded weapon. When the
    // search comes back to the same id nothing else is loaded, and the slot is emptied with 0.
    if (ammo(rdram, unit, id) == 0) {
      wr32(rdram, unit + ur::kFlags, unit_flags(rdram, unit) & ~ur::kContinuousFire);
      const uint32_t next = next_loaded(rdram, unit, id);
      put_in_slot1(rdram, ctx, unit, next == id ? 0 : next);
    }
  } else {
    if (rd32(rdram, kGameMode) != 6 && rd32(rdram, frontend::match_setup::kActiveAmmoOption) == 0) {
      add_ammo(rdram, unit, id, 0xFFFF);
    }
    // The push follows the shot even when the mode or the option made it free.
    main_gun_push(rdram, ctx, unit);
  }
  set_v0(ctx, v);
}

// Moves slot 1 to the next loaded weapon. It does nothing during continuous fire, while the three
// held-shell words are all occupied, or with slot 1 empty.
void cycleSlot1Weapon(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x20);
  if ((unit_flags(rdram, unit) & ur::kContinuousFire) != 0) return;
  const uint32_t shells = unit + ur::kHeldShells;
  if (rd32(rdram, shells) != 0 && rd32(rdram, shells + 4) != 0 && rd32(rdram, shells + 8) != 0) return;
  const uint32_t current = slot_weapon(rdram, unit, 1);
  if (current == 0) return;
  // The promotion comes before the search, so next_loaded walks the order as that call leaves it.
  // Quick repeated changes, 120 frames apart or less, skip it and step on through the ring.
  if (static_cast<int32_t>(now(rdram) - rd32(rdram, unit + ur::kLastCycle)) > kCycleRepeat) {
    call(rdram, ctx, kPromoteWeaponOrder, {owner_of(rdram, unit), current});
  }
  // With nothing else loaded the current weapon is put back, and the time of change is stamped all
  // the same.
  put_in_slot1(rdram, ctx, unit, next_loaded(rdram, unit, current));
  wr32(rdram, unit + ur::kLastCycle, now(rdram));
}

void addUnitAmmo(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), id = arg(ctx, r_a1), rounds = arg(ctx, r_a2);
  Frame frame(rdram, ctx, 0x18);
  add_ammo(rdram, unit, id, rounds);
  // Weapon 1 is kept out of slot 1 here, a test that `give` does not make.
  if (id != 1 && slot_weapon(rdram, unit, 1) == 0) put_in_slot1(rdram, ctx, unit, id);
}

void func_8008ECB4(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), grant = arg(ctx, r_a1);
  // Besides showing the message, `announce` raises two grants: grant 4 gives 2 rounds instead of
  // 1, and grant 5 is certain instead of a one in ten draw.
  const bool announce = (arg(ctx, r_a2) & 0xFFFF) != 0;
  Frame frame(rdram, ctx, 0x20);
  if (grant < 1 || grant > 19) return;
  const uint32_t first_ammo = unit_type_record(rdram, unit) + ut::kFirstAmmo;
  switch (grant) {
    case 1: give(rdram, ctx, unit, 2, 5); break;
    case 2: give(rdram, ctx, unit, 3, 5); break;
    case 3: give(rdram, ctx, unit, 4, 5); break;
    case 4: give(rdram, ctx, unit, 16, announce ? 2 : 1); break;
    case 5:
      // An announced grant draws no random number, because the first condition already decides.
      if (announce || static_cast<int32_t>(call(rdram, ctx, kRandInt)) % 10 == 0) give(rdram, ctx, unit, 7, 1);
      break;
    case 6: give(rdram, ctx, unit, 6, 20); break;
    case 7:
      // A damaged unit is repaired; one at full hit points gets a round of weapon 11 instead.
      if (rds32(rdram, unit + ur::kHitPoints) < rds32(rdram, unit + ur::kMaxHitPoints)) {
        repair(rdram, ctx, unit, wd::kGrantRepair2, wd::kGrantRepair6, wd::kGrantRepairOther, wd::kGrantRepairFactor);
      } else {
        give(rdram, ctx, unit, 11, 1);
      }
      break;
    case 8:
      // A sixth of the type's first load in whole rounds: 40 gives 6. Grant 11 gives a third, 13
      // of 40, without a repair.
      add_ammo(rdram, unit, 1, static_cast<uint32_t>(rds32(rdram, first_ammo) / 6));
      repair(rdram, ctx, unit, wd::kSupplyRepair2, wd::kSupplyRepair6, wd::kSupplyRepairOther, wd::kSupplyRepairFactor);
      break;
    case 9: give(rdram, ctx, unit, 8, 5); break;
    case 10: give(rdram, ctx, unit, 9, 5); break;
    case 11: add_ammo(rdram, unit, 1, static_cast<uint32_t>(rds32(rdram, first_ammo) / 3)); break;
    case 12: give(rdram, ctx, unit, 10, 5); break;
    // The shield is set to 100, not added to, so repeated grants do not pile up.
    case 13: wr32(rdram, unit + ur::kShieldPoints, 100); break;
    case 14: give(rdram, ctx, unit, 15, 20); break;
    case 15: give(rdram, ctx, unit, 12, 100); break;
    case 16: give(rdram, ctx, unit, 13, 2); break;
    case 17: give(rdram, ctx, unit, 14, 5); break;
    case 18: {
      const uint32_t team = rd32(rdram, owner_of(rdram, unit) + pr::kTeam);
      wr32(rdram, team + tr::kResources, rd32(rdram, team + tr::kResources) + 5);
      wr32(rdram, team + tr::kBonus, rd32(rdram, team + tr::kBonus) + 5);
      break;
    }
    case 19:
      if (pad_driven(rdram, unit) || rds32(rdram, unit + ur::kGroup) == 0) {
        const uint32_t seat = seat_of(rdram, unit);
        // There are marks for seats 0 and 1 only; the HUD flag below is set for any seat.
        if (seat < 2) wr16(rdram, unit_data::kAllWeaponsMarks + 2 * seat, 1);
        wr32(rdram, unit + ur::kFlags, unit_flags(rdram, unit) | ur::kHudStatus);
      }
      break;
    default: break;
  }
  // The message depends on the grant id alone, so it also appears when a condition inside the
  // grant kept it from changing anything.
  if (announce && rd32(rdram, kSetupKind) != kScriptedSetup) {
    call(rdram, ctx, frontend::kShowHudMessage, {rd8(rdram, unit + ur::kOwnerIndex), kGrantMessages[grant], kMessageFrames});
  }
}

}  // namespace game::units
