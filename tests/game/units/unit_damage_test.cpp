// Damage and destruction with fixture players and units and recording spawners: plain damage and
// its modes, the shield, frontal armour, invulnerability, knock-back and impulse of a hit, the
// destruction's remains by mode and type, its scoring, losses and counts, the respawn hand-over
// and item drop, the impact sound, the random splash amount, and a full table's victim destroyed
// for real by createUnit.
#include <cmath>

#include "tests/game/units/unit_world.h"

namespace unittest {
namespace {
namespace unit_damage_test {

constexpr uint32_t kWreck = 0x80224F44;  // what the wreck spawner answers: any non-zero record

// Shared setup for the tests. The damage and destruction routines run for real through `run`,
// while the spawners, sounds, random source and other calls they make are replaced by recorders. A
// test therefore judges a hit by the unit, player and team records in emulated memory and by the
// arguments the recorders captured. Recorders keep counting for the whole test, so loops take a
// count before acting and compare the difference.
class UnitDamage : public UnitTest {
 protected:
  void SetUp() override {
    UnitTest::SetUp();
    sound_at = &fake(uc::kPlaySoundAt, "playSoundAt");
    cue = &fake(uc::kPlaySoundCue, "playSoundCue").returns(0x51);
    effect = &fake(game::weapons::kSpawnEffect);
    map_item = &fake(game::weapons::kSpawnMapItem).returns(kWreck);
    release = &fake(game::collision::kGridRelease);
    burst = &fake(game::weapons::kParticleBurst);
    item = &fake(game::weapons::kSpawnRandomItem);
    kind49 = &fake(game::objects::kSpawnObjectKind49);
    lost = &fake(units::kOnPlayerUnitLost);
    rumble = &fake(uc::kStartRumble, "startRumble");
    impulse = &fake(game::collision::kApplyImpulseAtAngle);
    // A fixed draw makes the knock-back computable: with the four constants below, a hit of 40
    // gives 40 * 3 / 4 = 30, times 1 + 0.25, which is 37.5.
    rand_float = &fake(uc::kRandFloat, "randFloat").returns_float(0.25f);
    K(ud::kKnockFactor, 3.0f);
    K(ud::kKnockDivisor, 4.0f);
    K(ud::kKnockRandom, 0.5f);
    K(ud::kKnockBase, 1.0f);
    // Slots 0 and 1 start on teams 0 and 1. A test that needs other teams or a human calls
    // `player` again for the same slot.
    for (int i = 0; i < 2; ++i) player(i);
  }

  // Gives the unit grid entry 7, a value the tests can recognise when the entry is released or
  // passed to a wreck. Without a real entry the release expectations could not hold.
  uint32_t unit(const gametest::UnitSpec& spec) {
    const uint32_t u = place_unit(spec);
    mem.write_u16(u + ur::kGridEntry, 7);
    return u;
  }
  // `killer` is a player index here, whereas kDamageUnit takes the address of the attacker's
  // player record. Index 0 is a real player, so tests with no interest in scoring pass 127.
  uint32_t destroy(uint32_t u, uint32_t killer, uint32_t mode) { return run(units::kDestroyUnit, {u, killer, mode}); }
  // applyHitToUnit with the source record at (sx, sy).
  void hit(uint32_t u, int32_t amount, uint32_t attacker, float sx, float sy, uint16_t angle, uint32_t plain = 0) {
    // The source is a record in emulated memory with x at offset 0 and y at 4. Its address is kept
    // in `last_source` because the shield flash and the impulse are expected to receive that same
    // pointer. 0x99 is a marker that reappears in the flash's arguments.
    const uint32_t source = scratch(16);
    K(source, sx);
    K(source + 4, sy);
    run(units::kApplyHitToUnit, {u, static_cast<uint32_t>(amount), attacker, 0}, {source, angle, 0x99, plain});
    last_source = source;
  }
  // Reads the latest call however old it is, so it tells which cue was played last but not that a
  // new one was played; compare counts for that.
  uint32_t sound_cue() const { return sound_at->last().a[0]; }

  // Addresses of the recorders handed back by `fake` in SetUp; the fixture does not own them.
  Recorder *sound_at, *cue, *effect, *map_item, *release, *burst, *item, *kind49, *lost, *rumble, *impulse, *rand_float;
  uint32_t last_source = 0;
};

TEST_F(UnitDamage, DamageTakesHitPointsAndDestroysInTheModeOfTheAmountAndFlag) {
  struct Case {
    uint32_t special;
    uint32_t wreck_slot;
    bool wreck_spawned;  // modes 0 and 1 leave a wreck, mode 2 explodes
    uint32_t wreck_flag;
  };
  // An amount of 600 explodes unless the flag asks for a wreck. 0x10000 behaves like 0, so a bit
  // in the upper half does not count as the flag. With flag 1, slot 5 leaves a wreck of mode 1,
  // while slot 263 yields none and the unit explodes after all.
  for (const Case& c : {Case{0, 5, false, 0}, Case{0x10000, 5, false, 0}, Case{1, 5, true, 1}, Case{1, 263, false, 0}}) {
    unit_type(3);
    mem.write_u32(ut::kTable + ut::kBytes * 3 + ut::kWreckModel, c.wreck_slot);
    const uint32_t u = unit({.owner = 0, .type = 3, .group = 1});
    const size_t maps = map_item->count();
    run(units::kDamageUnit, {u, 0, 600, c.special});
    EXPECT_EQ(flags(u) & ur::kAlive, 0u);
    // A destroyed unit is left with 1 hit point, not zero or a negative rest, so kAlive is what
    // tells that it is gone.
    EXPECT_EQ(hit_points(u), 1);
    EXPECT_EQ(map_item->count(), maps + (c.wreck_spawned ? 1 : 0)) << c.special << " " << c.wreck_slot;
    if (c.wreck_spawned) {
      EXPECT_EQ(map_item->last().stack[2], c.wreck_flag);
    }
    if (!c.wreck_spawned) {
      EXPECT_EQ(sound_cue(), 32u);
    }
  }
  // 500 is below the explosion: mode 0 leaves a wreck.
  const uint32_t u = unit({.owner = 0, .type = 3, .group = 1});
  // Hit points equal to the damage: losing exactly all of them already destroys the unit.
  mem.write_u32(u + ur::kHitPoints, 500);
  run(units::kDamageUnit, {u, 0, 500, 0});
  EXPECT_EQ(sound_cue(), 33u);
  EXPECT_EQ(map_item->last().stack[2], 0u);
}

TEST_F(UnitDamage, FriendlyFireIsAnnouncedAndStillDamagesAndHitsStampTheFrame) {
  Recorder& notify = fake(units::kNotifyPlayer);
  // Player 1 joins team 0, the owner's team. The attacker is then notified with message 7, yet the
  // unit still drops from 100 to 70.
  const uint32_t ally = player(1, 0, 0);
  const uint32_t u = unit({.owner = 0, .type = 3});
  set_frame(40);
  run(units::kDamageUnit, {u, ally, 30, 0});
  EXPECT_EQ(hit_points(u), 70);
  ASSERT_EQ(notify.count(), 1u);
  EXPECT_EQ(args(notify.last(), 2), (std::vector<uint32_t>{ally, 7}));
  EXPECT_EQ(mem.read_u32(u + ur::kHitFrame), static_cast<uint32_t>(-1));  // -1: hits are not stamped
  // Any stamp other than -1 turns stamping on: 3 is replaced by the current frame, 40, at the next
  // hit.
  mem.write_u32(u + ur::kHitFrame, 3);
  // The same slot moves to team 1, so the second hit brings 70 down to 40 without another notice.
  const uint32_t enemy = player(1, 0, 1);
  run(units::kDamageUnit, {u, enemy, 30, 0});
  EXPECT_EQ(hit_points(u), 40);
  EXPECT_EQ(notify.count(), 1u);
  EXPECT_EQ(mem.read_u32(u + ur::kHitFrame), 40u);
}

TEST_F(UnitDamage, TheShieldTakesTheHitFirstAndPassesOnWhatItHeld) {
  Recorder& flash = fake(game::objects::kSpawnObjectKind57);
  const uint32_t u = unit({.owner = 0, .type = 3, .x = 50, .y = 60});
  mem.write_u32(u + ur::kShieldPoints, 10);
  // The shield holds 10 and absorbs all 5, so hit points stay at 100. No random float is drawn
  // either, which means a fully absorbed hit gives no knock-back.
  hit(u, 5, 0, 0, 0, 0);
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(u + ur::kShieldPoints)), 5);
  EXPECT_EQ(hit_points(u), 100);
  ASSERT_EQ(flash.count(), 1u);
  EXPECT_EQ(args(flash.last(), 4),
            (std::vector<uint32_t>{mem.read_u32(u + ur::kProcess), last_source, 5, 0x99}));
  EXPECT_EQ(sound_cue(), 29u);  // a computer unit's cue is played at the unit
  EXPECT_EQ(rand_float->count(), 0u);

  mem.write_u32(u + ur::kShieldPoints, 10);
  hit(u, 30, 0, 0, 0, 0);
  // The field keeps 10 - 30 = -20 instead of being clamped at zero, so it has to be read as
  // signed.
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(u + ur::kShieldPoints)), -20);
  EXPECT_EQ(hit_points(u), 90);  // 30 + (-20): the shield's old 10, not the excess
  EXPECT_EQ(flash.count(), 2u);
  EXPECT_EQ(sound_cue(), 29u);
  // A plain hit passes the shield by.
  mem.write_u32(u + ur::kShieldPoints, 10);
  // The last argument marks the hit as plain: the full 30 comes off the hit points, 90 to 60, and
  // the shield stays at 10.
  hit(u, 30, 0, 0, 0, 0, 1);
  EXPECT_EQ(hit_points(u), 60);
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(u + ur::kShieldPoints)), 10);
}

TEST_F(UnitDamage, FrontalArmourDividesAHitFromAhead) {
  unit_type(5, {.hit_points = 200, .flags = ut::kFrontalArmour});
  player(0, pr::kHuman);
  struct Case {
    uint32_t flags;
    float sy;  // heading 0 faces +y
    int32_t lost;
    bool rumbled;
    size_t draws;  // a hit from ahead is not knocked back
  };
  // From ahead, a hit of 100 costs a pad-driven unit 25, a quarter, and another unit 12, an eighth
  // without its fraction. From behind both lose the full 100. Only the pad-driven unit rumbles,
  // and the rumble takes the reduced amount, not the original one.
  for (const Case& c : {Case{ur::kPadDriven, 500, 25, true, 0}, Case{0, 500, 12, false, 0},
                        Case{ur::kPadDriven, -500, 100, true, 1}, Case{0, -500, 100, false, 1}}) {
    const uint32_t u = unit({.owner = 0, .type = 5, .flags = c.flags});
    const size_t rumbles = rumble->count(), draws = rand_float->count();
    hit(u, 100, 0, 0, c.sy, 0);
    EXPECT_EQ(hit_points(u), 200 - c.lost) << c.flags << " " << c.sy;
    EXPECT_EQ(rumble->count(), rumbles + (c.rumbled ? 1 : 0));
    if (c.rumbled) {
      EXPECT_EQ(args(rumble->last(), 4), (std::vector<uint32_t>{0, c.sy > 0 ? 25u : 100u, 100, 0}));
    }
    EXPECT_EQ(rand_float->count(), draws + c.draws);
    // Empties the unit table so that each case starts without the previous unit.
    run(units::kClearUnits);
  }
}

TEST_F(UnitDamage, AnInvulnerableHumanLosesNothingButIsPushedRumbledAndMoved) {
  mem.write_u8(ud::kInvulnerableHumans, 1);
  player(0, pr::kHuman);
  // The heading equals the angle of the first hit, so the relative angle is 0 and the whole push
  // lands on the first spring, with nothing at offset 8.
  const uint32_t u = unit({.owner = 0, .type = 3, .heading = 0x4000, .flags = ur::kPadDriven});
  hit(u, 40, 0, 10, 20, 0x4000);
  EXPECT_EQ(hit_points(u), 100);
  EXPECT_EQ(rand_float->count(), 1u);
  // The range passed to the random source is kKnockRandom as set up above.
  EXPECT_EQ(rand_float->last().f12, 0.5f);
  // k = 40 * 3 / 4 * (1 + 0.25) = 37.5 along the hit's angle relative to the heading (0).
  EXPECT_EQ(mem.read_f32(u + ur::kSprings), 37.5f);
  EXPECT_EQ(mem.read_f32(u + ur::kSprings + 8), 0.0f);
  EXPECT_EQ(args(rumble->last(), 4), (std::vector<uint32_t>{0, 40, 100, 0}));
  ASSERT_EQ(impulse->count(), 1u);
  // Invulnerability does not shrink the impulse: it is still 80 times the amount, 40 * 80 = 3200.
  EXPECT_EQ(args(impulse->last(), 4),
            (std::vector<uint32_t>{u + ur::kBody, u + ur::kPosition, float_bits(3200.0f), 0x4000}));
  EXPECT_EQ(impulse->last().stack[0], last_source);
  // The self-destruct switch lifts it.
  mem.write_u16(ud::kSelfDestruct, 1);
  // Angle 0x8000 against heading 0x4000 leaves 0x4000, a quarter turn. With the switch set, the
  // same 40 now comes off the hit points.
  hit(u, 40, 0, 10, 20, 0x8000);
  EXPECT_EQ(hit_points(u), 60);
  // A quarter turn from the heading pushes the second spring.
  EXPECT_EQ(mem.read_f32(u + ur::kSprings + 8), -37.5f);
  EXPECT_EQ(mem.read_f32(u + ur::kSprings + 4), 0.0f);
}

TEST_F(UnitDamage, RemainsByModeAndType) {
  struct Case {
    int type;
    uint32_t mode;
    uint32_t wreck;  // what spawnMapItem answers
    uint32_t sound;  // 0: none
    bool effect, map_item, kind49, released, item;
  };
  // Modes 0 and 1 ask for a wreck, mode 2 gives only sound and effect, and modes 3 and 255 are
  // silent. The grid entry is kept only when a wreck was really spawned; a zero answer, as in the
  // second row, releases it. Type 11 gets the kind 49 object in place of a wreck, releases its
  // entry and drops no item. Type 1 uses cue 6 for both wreck and explosion.
  const Case cases[] = {
      {3, 0, kWreck, 33, true, true, false, false, true},
      {3, 0, 0, 33, true, true, false, true, true},
      {1, 1, kWreck, 6, true, true, false, false, true},
      {11, 0, kWreck, 33, true, false, true, true, false},
      {3, 2, kWreck, 32, true, false, false, true, true},
      {1, 2, kWreck, 6, true, false, false, true, true},
      {3, 3, kWreck, 0, false, false, false, true, true},
      {3, 255, kWreck, 0, false, false, false, true, true},
  };
  for (const Case& c : cases) {
    unit_type(c.type);
    mem.write_u32(ut::kTable + ut::kBytes * static_cast<uint32_t>(c.type) + ut::kWreckModel, 5);
    map_item->returns(c.wreck);
    const uint32_t u = unit({.owner = 0, .type = c.type, .x = 12, .y = 34, .heading = 0x2222, .zone = 1, .flags = 0});
    const size_t sounds = sound_at->count(), effects = effect->count(), maps = map_item->count();
    const size_t kinds = kind49->count(), releases = release->count(), items = item->count();
    destroy(u, 127, c.mode);
    SCOPED_TRACE(testing::Message() << "type " << c.type << " mode " << c.mode << " wreck " << c.wreck);
    EXPECT_EQ(sound_at->count(), sounds + (c.sound != 0 ? 1 : 0));
    if (c.sound != 0) {
      EXPECT_EQ(args(sound_at->last(), 4), (std::vector<uint32_t>{c.sound, float_bits(12), float_bits(34), float_bits(1)}));
      EXPECT_EQ(sound_at->last().stack[0], 1u);
    }
    EXPECT_EQ(effect->count(), effects + (c.effect ? 1 : 0));
    if (c.effect) {
      EXPECT_EQ(args(effect->last(), 4), (std::vector<uint32_t>{u + ur::kPosition, 0x2222, 1, float_bits(1)}));
      EXPECT_EQ(effect->last().stack[0], ud::kDestroyEffect);
      EXPECT_EQ(effect->last().stack[1], 0u);
    }
    EXPECT_EQ(map_item->count(), maps + (c.map_item ? 1 : 0));
    if (c.map_item) {
      EXPECT_EQ(args(map_item->last(), 4), (std::vector<uint32_t>{static_cast<uint32_t>(c.type), u + ur::kPosition, 1, 0x2222}));
      // The wreck receives the owner's player record, the unit's grid entry and the mode. Since
      // the entry goes over to it, releasing the entry as well would take it from the wreck.
      EXPECT_EQ(map_item->last().stack[0], pr::kTable);
      EXPECT_EQ(map_item->last().stack[1], 7u);
      EXPECT_EQ(map_item->last().stack[2], c.mode);
    }
    EXPECT_EQ(kind49->count(), kinds + (c.kind49 ? 1 : 0));
    EXPECT_EQ(release->count(), releases + (c.released ? 1 : 0));
    if (c.released) {
      EXPECT_EQ(release->last().a[0], 7u);
    }
    EXPECT_EQ(item->count(), items + (c.item ? 1 : 0));
    EXPECT_EQ(flags(u) & ur::kAlive, 0u);
  }
  // A missing entry is released only where the grid is left to ignore it.
  map_item->returns(0);
  const uint32_t u = unit({.owner = 0, .type = 3});
  // 0xFFFF means no entry. The spawner answers 0 here, which released entry 7 in the table above,
  // but now there is nothing to release.
  mem.write_u16(u + ur::kGridEntry, 0xFFFF);
  const size_t releases = release->count();
  destroy(u, 127, 0);
  EXPECT_EQ(release->count(), releases);
  // A second destruction in the same frame does nothing.
  const size_t all = gametest::calls().size();
  // The first destruction cleared kAlive. Comparing the whole call log, not a single recorder,
  // rules out a second sound, effect, item or release alike.
  destroy(u, 127, 2);
  EXPECT_EQ(gametest::calls().size(), all);
}

TEST_F(UnitDamage, DebrisBurstsOnlyWhenItsModelIsLoadedAndKind49TakesTheLoaderWords) {
  const uint32_t type = unit_type(3);
  mem.write_u32(type + ut::kDebrisModel, 40);
  const uint32_t owner = player(0);
  game::wr8(rdram(), owner + pr::kColour, 9);
  game::wr8(rdram(), owner + pr::kColour + 1, 8);
  game::wr8(rdram(), owner + pr::kColour + 2, 7);
  destroy(unit({.owner = 0, .type = 3}), 127, 2);
  EXPECT_EQ(burst->count(), 0u);
  // The table of loaded models holds one 32-bit pointer per model, so model 40 sits at offset 160.
  // Its entry was not filled for the first destruction, which therefore made no burst.
  mem.write_u32(ud::kLoadedModels + 4 * 40, 0x80400000);
  const uint32_t u = unit({.owner = 0, .type = 3, .heading = 0x10, .zone = 1});
  destroy(u, 127, 2);
  ASSERT_EQ(burst->count(), 1u);
  EXPECT_EQ(args(burst->last(), 4), (std::vector<uint32_t>{0x80400000, u + ur::kPosition, 0x10, 1}));
  // The last three words are the owner's colour bytes, in the order they are stored.
  EXPECT_EQ(stack(burst->last(), 5), (std::vector<uint32_t>{0, 0, 9, 8, 7}));

  mem.write_u32(ud::kKind49Model, 0x1111);
  mem.write_u32(ud::kKind49Word, 0x2222);
  const uint32_t t11 = unit({.owner = 0, .type = 11, .heading = 0x20});
  destroy(t11, 127, 0);
  EXPECT_EQ(args(kind49->last(), 4), (std::vector<uint32_t>{t11 + ur::kPosition, 0x20, 0, 0x1111}));
  EXPECT_EQ(kind49->last().stack[0], 0x2222u);
  EXPECT_EQ(kind49->last().stack[1], 60u);
}

TEST_F(UnitDamage, ScoringLossesAndCounts) {
  unit_type(3, {.score = 150});
  const uint32_t victim_owner = player(0), killer = player(1);
  const uint32_t team0 = tr::kTable, team1 = tr::kTable + tr::kBytes;
  // One kill is entered four ways: kills for the killer and his team, losses for the owner and his
  // team. The score of 150 comes from the victim's type.
  destroy(unit({.owner = 0, .type = 3, .group = 0}), 1, 0);
  EXPECT_EQ(mem.read_u16(killer + pr::kKills), 1u);
  EXPECT_EQ(mem.read_u16(team1 + tr::kKills), 1u);
  EXPECT_EQ(mem.read_u32(killer + pr::kScore), 150u);
  EXPECT_EQ(mem.read_u16(victim_owner + pr::kLosses), 1u);
  EXPECT_EQ(mem.read_u16(team0 + tr::kLosses), 1u);
  // Killing a unit of the own team scores nothing; an expendable unit is no loss.
  player(1, 0, 0);
  // Two rules in one call: the killer now shares the victim's team, and group 1 is expendable. The
  // totals still read 1 and 150 because calling `player` again leaves the counters standing.
  destroy(unit({.owner = 0, .type = 3, .group = 1}), 1, 0);
  EXPECT_EQ(mem.read_u16(killer + pr::kKills), 1u);
  EXPECT_EQ(mem.read_u32(killer + pr::kScore), 150u);
  EXPECT_EQ(mem.read_u16(victim_owner + pr::kLosses), 1u);
  // Player 0 as the killer scores (the script stop's killer 0).
  player(1, 0, 1);
  // The roles are swapped, so `victim_owner` is the killer here and gains the 150.
  destroy(unit({.owner = 1, .type = 3, .group = 2}), 0, 255);
  EXPECT_EQ(mem.read_u32(victim_owner + pr::kScore), 150u);

  // The counted-object total and the generator's count.
  mem.write_u32(ud::kCountedTotal, 5);
  // Only the process placed with 13 has its count lowered, from 3 to 2; the one placed with 12
  // keeps its 3. The counted total depends on the unit's own flag, so it falls from 5 to 4 for the
  // first unit only.
  const uint32_t generator = place_process(13), other = place_process(12);
  game::wr8(rdram(), generator + uc::kGeneratorCount, 3);
  game::wr8(rdram(), other + uc::kGeneratorCount, 3);
  uint32_t u = unit({.owner = 0, .type = 3, .group = 1, .flags = ur::kCountedObject});
  mem.write_u32(u + ur::kGenerator, generator);
  destroy(u, 127, 3);
  EXPECT_EQ(mem.read_u32(ud::kCountedTotal), 4u);
  EXPECT_EQ(game::rd8(rdram(), generator + uc::kGeneratorCount), 2u);
  u = unit({.owner = 0, .type = 3, .group = 1});
  mem.write_u32(u + ur::kGenerator, other);
  destroy(u, 127, 3);
  EXPECT_EQ(mem.read_u32(ud::kCountedTotal), 4u);
  EXPECT_EQ(game::rd8(rdram(), other + uc::kGeneratorCount), 3u);
}

TEST_F(UnitDamage, DestructionHandsThePlayerOnAndDropsAnItem) {
  Recorder& scores = fake(game::frontend::kHudScoreTable);
  Recorder& stop = fake(uc::kStopSound, "stopSound");
  const uint32_t human = player(1, pr::kHuman);
  // The marks are 16-bit, one per player, so offset 2 belongs to player 1. Destruction must clear
  // it.
  mem.write_u16(ud::kAllWeaponsMarks + 2, 1);
  // In group 1 on purpose: the human's pad-driven unit is handed on although it is not in group 0.
  uint32_t u = unit({.owner = 1, .type = 3, .group = 1, .x = 5, .y = 6, .zone = 1, .flags = ur::kPadDriven});
  // The sound handle must be both stopped and zeroed, so that the dead unit's record no longer
  // refers to it.
  mem.write_u32(u + ur::kEngineSound, 0x61);
  destroy(u, 127, 3);
  EXPECT_EQ(mem.read_u16(ud::kAllWeaponsMarks + 2), 0u);
  EXPECT_EQ(scores.last().a[0], 1u);
  ASSERT_EQ(lost->count(), 1u);
  EXPECT_EQ(args(lost->last(), 2), (std::vector<uint32_t>{human, u}));
  EXPECT_EQ(stop.last().a[0], 0x61u);
  EXPECT_EQ(mem.read_u32(u + ur::kEngineSound), 0u);
  EXPECT_EQ(args(item->last(), 4), (std::vector<uint32_t>{u + ur::kPosition, 1, 8, 210}));
  EXPECT_EQ(item->last().stack[0], tr::kTable + tr::kBytes);
  EXPECT_EQ(item->last().stack[1], 0u);

  // A computer unit hands on only from group 0.
  destroy(unit({.owner = 0, .type = 3, .group = 1}), 127, 3);
  EXPECT_EQ(lost->count(), 1u);
  u = unit({.owner = 0, .type = 3, .group = 0});
  destroy(u, 127, 3);
  EXPECT_EQ(lost->count(), 2u);
  EXPECT_EQ(args(lost->last(), 2), (std::vector<uint32_t>{pr::kTable, u}));
  // No item in a scripted sequence.
  const size_t items = item->count();
  mem.write_u32(kMatchKind, 10);
  destroy(unit({.owner = 0, .type = 3, .group = 1}), 127, 3);
  EXPECT_EQ(item->count(), items);
}

TEST_F(UnitDamage, ImpactSoundAndSplashAmount) {
  K(ud::kImpactThreshold, 2.0f);
  Recorder& rand_int = fake(uc::kRandInt, "randInt");
  const uint32_t u = unit({.owner = 0, .type = 3, .x = 1, .y = 2, .zone = 1});
  // A strength equal to the threshold is still silent; it has to exceed 2.0.
  run(units::kPlayImpactSound, {u, float_bits(2.0f), 0});
  EXPECT_EQ(sound_at->count(), 0u);
  const uint32_t other_unit = place_process(4), other = place_process(30);
  // Against another unit the cue is fixed at 35 and no random number is drawn.
  run(units::kPlayImpactSound, {u, float_bits(5.0f), other_unit});
  EXPECT_EQ(args(sound_at->last(), 4), (std::vector<uint32_t>{35, float_bits(1), float_bits(2), float_bits(1.5f)}));
  EXPECT_EQ(sound_at->last().stack[0], 1u);
  EXPECT_EQ(rand_int.count(), 0u);
  const uint32_t cues[4] = {33, 34, 35, 37};
  for (uint32_t r = 0; r < 4; ++r) {
    // The added 0x100 shows that only the low bits of the draw choose the cue: 0x101 picks entry
    // 1, cue 34. A null other object is handled like a non-unit one.
    rand_int.returns(0x100 + r);
    run(units::kPlayImpactSound, {u, float_bits(3.0f), r % 2 == 0 ? other : 0u});
    EXPECT_EQ(sound_cue(), cues[r]);
  }
  EXPECT_EQ(rand_int.count(), 4u);

  K(ud::kSplashReach, 20.0f);
  K(ud::kSplashFalloff, 0.05f);
  K(ud::kSplashRandom, 1.0f);
  K(ud::kSplashDivisor, 2.0f);
  K(ud::kSplashBase, 1.0f);
  K(ud::kSplashSpan, 1.0f);
  rand_float->returns_float(0.5f);
  struct Case {
    uint32_t distance, draw;
    uint32_t v0;
    int32_t result;
  };
  // Within the reach the chance is 50; beyond it 300 raises it to 75 and the amount falls off.
  for (const Case& c : {Case{100, 49, 0, 90}, Case{100, 150, 1, -7}, Case{300, 74, 0, 67}, Case{300, 75, 1, -7}}) {
    const uint32_t result = scratch(4);
    // The preset -7 shows that a miss leaves the result untouched; it also draws no random float.
    mem.write_u32(result, static_cast<uint32_t>(-7));
    rand_int.returns(c.draw);
    const size_t ints = rand_int.count(), floats = rand_float->count();
    EXPECT_EQ(run(units::kRandomisedImpactAmount, {50, 2, c.distance, 10}, {result}), c.v0) << c.distance << " " << c.draw;
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(result)), c.result);
    EXPECT_EQ(rand_int.count(), ints + 1);
    EXPECT_EQ(rand_float->count(), floats + (c.v0 == 0 ? 1 : 0));
  }
}

TEST_F(UnitDamage, CreationDestroysAFullTablesExpendableVictimForReal) {
  // Fills every place with units of player 1, all in group 0 except the one in place 4, which is
  // the only expendable victim.
  for (int i = 0; i < ur::kCount; ++i) place_unit({.owner = 1, .type = 3, .group = i == 4 ? 2 : 0});
  const uint32_t killer = player(1);
  const size_t maps = map_item->count();
  // The new unit takes over the victim's record, so the live count stays at the table's size.
  const uint32_t u = create({.owner = 0, .group = 0});
  EXPECT_EQ(u, record(4));
  EXPECT_EQ(live_count(), static_cast<uint32_t>(ur::kCount));
  EXPECT_EQ(map_item->count(), maps + 1);       // mode 0: a wreck
  EXPECT_EQ(map_item->last().stack[2], 0u);
  EXPECT_EQ(sound_cue(), 33u);
  // `killer` is the victim's owner here; nobody is credited when a unit is destroyed to make room.
  EXPECT_EQ(mem.read_u16(killer + pr::kKills), 0u);  // no killer
  EXPECT_EQ(group_counts(killer)[2], 0u);
  // The same record now has to show the new unit's group and owner, not the victim's 2 and 1.
  EXPECT_EQ(mem.read_u32(u + ur::kGroup), 0u);
  EXPECT_EQ(mem.read_u8(u + ur::kOwnerIndex), 0u);
}

}  // namespace unit_damage_test
}  // namespace
}  // namespace unittest
