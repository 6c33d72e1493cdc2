/*
 * Builds a world in which the real weapon routines run while the projectiles, effects, sounds and
 * HUD calls they make are only recorded. SetUp installs the recorders first, then writes round
 * constants and gives the unit types the same shot values, so that expected results can be worked
 * out by hand. A test makes a unit with unit(), loads it through set_ammo, runs a routine and
 * reads the shared call log through calls_of and cues. Those helpers do not empty the log, so a
 * test that looks at one step clears it beforehand. A derived fixture calls this SetUp before
 * writing values of its own, which would otherwise be overwritten.
 */
#pragma once
// Shared fixture of the weapon tests: the unit fixture with the muzzle matrix, the firing and slot
// constants, recording spawners, the HUD's weapon display and message, and helpers that read the
// sounds a shot played and the random draws it made.
#include <string>
#include <vector>

#include "game/units/unit_weapons.h"
#include "tests/game/units/unit_world.h"

namespace unittest {

namespace wd = game::units::weapon_data;
namespace ob = game::objects;
namespace wp = game::weapons;
namespace fe = game::frontend;

class WeaponTest : public UnitTest {
 protected:
  void SetUp() override {
    UnitTest::SetUp();
    for (const game::Service& s : {wp::kSpawnProjectile37, wp::kSpawnProjectile38, wp::kSpawnProjectile11,
                                   wp::kFireInstantShot, wp::kSpawnProjectile41, wp::kSpawnEffect,
                                   ob::kSpawnProjectile34, ob::kSpawnProjectile35, ob::kSetUpProjectile35,
                                   ob::kSpawnProjectile36, ob::kSpawnProjectile40, ob::kSpawnProjectile44,
                                   ob::kSendAreaMessage, fe::kShowHudMessage, fe::kBindSlot1WeaponHud}) {
      fake(s);
    }
    fake(uc::kPlaySoundAt, "playSoundAt");
    fake(uc::kPlaySoundCue, "playSoundCue");
    // Faked a second time to give it an answer: this spawner and the next return fixed, distinct,
    // nonzero addresses to their callers.
    fake(ob::kSpawnProjectile35).returns(0x80610000);
    fake(wp::kSpawnProjectile11).returns(0x80620000);
    // Steps of 20 bytes walk the diagonal of a 4 by 4 float matrix, which makes it an identity as
    // long as its other elements are 0.
    for (uint32_t i = 0; i < 4; ++i) K(wd::kMuzzleMatrix + 20 * i, 1.0f);
    K(wd::kUnitScale, 1.0f);
    K(wd::kPivotUnitScale, 1.0f);
    const std::pair<uint32_t, float> constants[] = {
        {wd::kCannonRecoilFactor, 2}, {wd::kCannonRecoilDivisor, 4}, {wd::kCannonRecoilRandom, 1},
        {wd::kCannonRecoilBase, 0.5f}, {wd::kShellInterval, 10}, {wd::kShellHold, 5}, {wd::kBurstDamage, 10},
        {wd::kBurstSpeed, 8}, {wd::kSpreadRandom, 1}, {wd::kSpreadCentre, 0.5f}, {wd::kSpreadTurn, 4},
        {wd::kSpreadDrift, 8}, {wd::kSpreadSize, 1.5f}, {wd::kBurstSize, 2}, {wd::kBurstTurn, 4},
        {wd::kBurstDrift, 8}, {wd::kBurstTurn3, 4}, {wd::kBurstRecoilRandom, 1}, {wd::kBurstRecoilBase, 1},
        {wd::kBurstRecoil, 3}, {wd::kWeapon9Damage, 20}, {wd::kWeapon9Speed, 6}, {wd::kMissileSpeed, 12},
        {wd::kMissileDamage, 30}, {wd::kMissileSmall, 0.5f}, {wd::kWeapon3Damage, 25}, {wd::kWeapon14Damage, 40},
        {wd::kRepair2, 10}, {wd::kRepair6, 20}, {wd::kRepairOther, 5}, {wd::kRepairFactor, 2},
        {wd::kWeapon6Spacing, 30}, {wd::kWeapon15Value, 7}, {wd::kWeapon16Spacing, 40}, {wd::kHeldInterval, 10},
        {wd::kHeldHold, 5}, {wd::kHeldSpread, 100}, {wd::kBlastHeight, 5}, {wd::kBlastDivisor, 10},
        {wd::kPathReloadDivisor, 2}, {wd::kGrantRepair2, 10}, {wd::kGrantRepair6, 20}, {wd::kGrantRepairOther, 5},
        {wd::kGrantRepairFactor, 2}, {wd::kSupplyRepair2, 1}, {wd::kSupplyRepair6, 2}, {wd::kSupplyRepairOther, 3},
        {wd::kSupplyRepairFactor, 1}};
    for (const auto& [a, v] : constants) K(a, v);
    // Equal values along the curve keep results independent of which of these points is read.
    for (uint32_t nn = 0x20; nn <= 0x48; nn += 4) K(wd::kCurve + nn, 2.0f);
    mode = place_mode_definition();
    set_frame(1000);
    // A test that needs one type to differ overwrites that type's record afterwards.
    for (int t = 0; t < ut::kCount; ++t) {
      const uint32_t r = ut::kTable + ut::kBytes * static_cast<uint32_t>(t);
      mem.write_u32(r + ut::kShotKind, 6);
      K(r + ut::kShotSpeed, 10.0f);
      K(r + ut::kShotSize, 3.0f);
      mem.write_u32(r + ut::kReload, 20);
      mem.write_u32(r + ut::kShotDamage, 16);
      mem.write_u32(r + ut::kShotCue, 12);
      K(r + ut::kMuzzle, 4.0f);
      K(r + ut::kMuzzle + 4, 10.0f);
      K(r + ut::kMuzzle2 + 4, 6.0f);
      mem.write_u32(r + ut::kSequenceModels, 5);
      mem.write_u32(r + ut::kSequenceModels + 4, 6);
    }
  }

  // A live unit of player 0 at (100, 200) with size scale 1, never having fired a shell.
  uint32_t unit(int type = 3, uint32_t flags = 0) {
    const uint32_t u = place_unit({.owner = 0, .type = type, .x = 100.0f, .y = 200.0f, .flags = flags});
    K(u + ur::kSizeScale, 1.0f);
    // The stamps lie 2000 frames before the frame SetUp sets, so no interval since an earlier
    // shell or sequence is still running.
    mem.write_u32(u + ur::kLastShell, static_cast<uint32_t>(-1000));
    mem.write_u32(u + ur::kSequenceStarts, static_cast<uint32_t>(-1000));
    mem.write_u32(u + ur::kSequenceStarts + 4, static_cast<uint32_t>(-1000));
    // Slot 0 holds weapon 1 and slot 1 starts empty, which lets a test watch it being filled.
    mem.write_u32(u + ur::kSlotWeapons, 1);
    mem.write_u32(u + ur::kSlotWeapons + 4, 0);
    // Clearing the 18 magazines leaves a test with just the rounds it loads itself.
    for (uint32_t id = 0; id < 18; ++id) set_ammo(u, id, 0);
    for (uint32_t i = 0; i < 3; ++i) mem.write_u32(u + ur::kHeldShells + 4 * i, 0);
    return u;
  }
  // Calls the firing routine directly, past the slot routine's reload check and spending of
  // rounds.
  uint32_t fire(uint32_t u, uint32_t id, uint32_t fire_mode = 0) { return run(units::kFireUnitWeapon, {u, id, fire_mode}); }
  uint16_t ammo(uint32_t u, uint32_t id) const { return mem.read_u16(u + ur::kAmmo + 2 * id); }
  void set_ammo(uint32_t u, uint32_t id, uint16_t n) { mem.write_u16(u + ur::kAmmo + 2 * id, n); }

  // The cues of the sounds played so far, in order.
  static std::vector<uint32_t> cues() {
    std::vector<uint32_t> out;
    for (const Seen& s : gametest::calls()) {
      // Both sound calls carry the cue in their first argument, so they can share one list.
      if (s.vram == uc::kPlaySoundAt || s.vram == uc::kPlaySoundCue) out.push_back(s.a[0]);
    }
    return out;
  }
  // Matches by address alone, so the service's name plays no part. The result is a copy and
  // survives clearing the log.
  static std::vector<Seen> calls_of(const game::Service& s) {
    std::vector<Seen> out;
    for (const Seen& c : gametest::calls()) {
      if (c.vram == s.vram) out.push_back(c);
    }
    return out;
  }
  static float f(uint32_t bits) { return game::bits_float(bits); }
  float vec(uint32_t at, int i) const { return mem.read_f32(at + 4 * static_cast<uint32_t>(i)); }

  uint32_t mode = 0;
};

}  // namespace unittest
