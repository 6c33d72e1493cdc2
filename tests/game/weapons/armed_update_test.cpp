// Armed objects through the frames: deploying guns (kind 41) from the spawn to the gun, with their
// draw; the kind-16 update's removal, targeting, turning, presence cycle and firing, with the
// random draws of each update; the owner-coloured draw raised, half-sunk and sunk; a pop-up gun
// deployed by the real spawner that rises and fires real kind-37 shells; and a run of a few hundred
// frames that leaves the same memory in two windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/weapons/shells.h"
#include "tests/game/weapons/armed_world.h"

namespace armedtest {
namespace {
namespace armed_update_test {

namespace sh = game::weapons::shell;

// Most tests here place a gun and perhaps a unit, script the coming random integers through ints
// where a choice depends on them, run one update, and then read the gun's record and the recorded
// calls.
class ArmedUpdate : public ArmedWorld {
 protected:
  // The base set-up runs first because the recorder and the scratch word are placed in the world
  // it prepares. With the firing routine replaced by a recorder, shots are counted without making
  // shells, and a counted shot leaves the gun's shot count and last-shot frame as they were.
  void SetUp() override {
    ArmedWorld::SetUp();
    fire = &fake(w::kFireProjectile37);
    verdict = scratch(4);
  }
  // One call of the update; its verdict.
  uint32_t update(uint32_t r) {
    // The word is cleared before the call so that a 1 from an earlier gun cannot pass for this
    // one's. The tests read 1 as "the gun has ended" and 0 as "it goes on".
    mem.write_u32(verdict, 0);
    run(w::kArmedObjectUpdate, {r, verdict});
    return mem.read_u32(verdict);
  }
  // Headings are 16-bit angles that wrap at 0x10000, a full turn. From the usual gun spot (100,
  // 200), a unit at (200, 200) lies at 0x4000 and one at (100, 300) lies at 0.
  uint32_t heading(uint32_t r) const { return mem.read_u16(r + ao::kHeading); }
  // The number of randInt and randFloat draws since the state `from`.
  int draws_since(uint32_t from) const { return draws_between(from, random_state()); }

  Recorder* fire = nullptr;
  uint32_t verdict = 0;
  // Filled by the burst recorder while the call is running, because the argument is only an
  // address and its contents are wanted as they were at that moment.
  Vec burst_at;
};

// ---- kind 41 ------------------------------------------------------------------------------------

TEST_F(ArmedUpdate, TypeOneDeploysAtOnceAndOtherTypesHoldTheirSpotAsKind41) {
  type(1, {});
  type(2, {.height = 30.0f, .half_size = 8});
  const uint32_t position = place_vec({50.0f, 60.0f, 4.0f});
  // The registers carry type, position address, heading and zone, and the owner goes on the stack.
  // The fields checked on the deploying record below show which argument lands where.
  const uint32_t gun = run(w::kSpawnProjectile41, {1, position, 0x3000, 2}, {1});
  ASSERT_NE(gun, 0u);
  EXPECT_EQ(mem.read_u32(gun + 4), 16u);
  EXPECT_EQ(mem.read_u16(gun + ao::kBaseAngle), 0x3000u);
  EXPECT_EQ(mem.read_u16(gun + ao::kHeading), 0x3000u);
  EXPECT_EQ(probe->count(), 2u) << "the spot is tested again by the spawn";
  EXPECT_TRUE(records_of(w::kDeployingObjectKind).empty());

  forget_calls();
  // A type that has to deploy answers 1 and not a record address, so the new record has to be
  // looked up by its kind.
  EXPECT_EQ(run(w::kSpawnProjectile41, {2, position, 0x3000, 2}, {1}), 1u);
  const std::vector<uint32_t> deploying = records_of(w::kDeployingObjectKind);
  ASSERT_EQ(deploying.size(), 1u);
  const uint32_t d = deploying[0];
  // The recorded call is four register words followed by nine stack words. Both pairs of box
  // extents are -8 and 8, from the half size; the height of 30 does not appear among the words.
  EXPECT_EQ(args(grid->last(), 9), (std::vector<uint32_t>{d, 50, 60, 0, s32(-8), 8, s32(-8), 8, 1, 34, 0x3000, 0x1000, 2}));
  // The first entry already went to the type 1 gun, so this registration gets the next one.
  EXPECT_EQ(mem.read_u16(d + dp::kEntry), kFirstEntry + 1);
  EXPECT_EQ(vec(d + dp::kPosition), (Vec{50.0f, 60.0f, 4.0f}));
  EXPECT_EQ((std::vector<uint32_t>{mem.read_u16(d + dp::kHeading), byte(d, dp::kType), byte(d, dp::kZone),
                                   mem.read_u32(d + dp::kSpawnFrame), byte(d, dp::kOwner)}),
            (std::vector<uint32_t>{0x3000, 2, 2, s32(kNow), 1}));
  // A taken spot makes nothing, whatever the type.
  taken = true;
  // The count after the loop is still 1, the record from the earlier deployment, so neither
  // refusal left a record behind.
  for (uint32_t t : {1u, 2u}) EXPECT_EQ(run(w::kSpawnProjectile41, {t, position, 0, 2}, {1}), 0u) << t;
  EXPECT_EQ(records_of(w::kDeployingObjectKind).size(), 1u);
}

TEST_F(ArmedUpdate, AtAge33TheDeployingGunGivesItsSpotBackAndBecomesTheGun) {
  type(2, {.pop_up = 1});
  const uint32_t position = place_vec({50.0f, 60.0f, 4.0f});
  ASSERT_EQ(run(w::kSpawnProjectile41, {2, position, 0x3000, 2}, {1}), 1u);
  // One pass runs before the record is fetched from its kind's list. Checks made straight after a
  // spawn use records_of instead.
  updates();
  const uint32_t d = kind_list(w::kDeployingObjectKind).at(0);
  // Age is the current frame less the spawn frame, so these two steps take both sides of the
  // limit: 32 changes nothing and 33 ends the deployment.
  at_frame(kNow + 32);
  forget_calls();
  updates();
  EXPECT_TRUE(alive(d, w::kDeployingObjectKind)) << "age 32 does nothing";
  EXPECT_EQ(release->count() + grid->count() + probe->count(), 0u);
  at_frame(kNow + 33);
  updates();
  EXPECT_FALSE(alive(d, w::kDeployingObjectKind));
  // The order matters: the deploying object's own entry is released before the spot is tested, so
  // its box cannot count against the gun that replaces it. No gridRegister follows, because a
  // pop-up gun starts down and holds no entry until it rises.
  EXPECT_EQ(names(), (std::vector<std::string>{"gridRelease", "pointInZoneBounds", "gridRegisterBox",
                                               "gridQueryOverlap"}));
  EXPECT_EQ(release->last().a[0], kFirstEntry);
  const std::vector<uint32_t> guns = records_of(w::kArmedObjectKind);
  ASSERT_EQ(guns.size(), 1u);
  const uint32_t g = guns[0];
  EXPECT_EQ(vec(g + ao::kPosition), (Vec{50.0f, 60.0f, 4.0f}));
  EXPECT_EQ(mem.read_u16(g + ao::kBaseAngle), 0x3000u);
  EXPECT_EQ(mem.read_u16(g + ao::kHeading), 0x3000u);
  // Host 0 means the gun stands on its own, and entry 0xFFFF means it has nothing in the grid,
  // which goes with being down at raise 0.
  EXPECT_EQ((std::vector<uint32_t>{byte(g, ao::kZone), byte(g, ao::kOwner), mem.read_u32(g + ao::kHost),
                                   byte(g, ao::kPresence), byte(g, ao::kRaise), mem.read_u16(g + ao::kEntry)}),
            (std::vector<uint32_t>{2, 1, 0, ao::kDown, 0, 0xFFFF}))
      << "a pop-up type starts down";

  // A spot taken meanwhile: the deploying gun ends without a gun.
  ASSERT_EQ(run(w::kSpawnProjectile41, {2, position, 0, 2}, {1}), 1u);
  updates();
  // The spot is marked as taken only after the spawn, since the spawn itself would have refused
  // it. The object was spawned at kNow + 33, so kNow + 66 is age 33 again.
  taken = true;
  at_frame(kNow + 66);
  updates();
  EXPECT_TRUE(records_of(w::kDeployingObjectKind).empty());
  EXPECT_EQ(records_of(w::kArmedObjectKind).size(), 1u);
  // One without an entry gives none back.
  taken = false;
  // The next registration answers 0xFFFF, the value for no entry, so the deploying object runs its
  // whole time without one. It must not pass that value to the release.
  entries.push_back(0xFFFF);
  ASSERT_EQ(run(w::kSpawnProjectile41, {2, position, 0, 2}, {1}), 1u);
  updates();
  at_frame(kNow + 99);
  forget_calls();
  updates();
  EXPECT_EQ(release->count(), 0u);
  // The count is the first gun plus this one; the object whose spot was taken in between added
  // none.
  EXPECT_EQ(records_of(w::kArmedObjectKind).size(), 2u);
}

TEST_F(ArmedUpdate, TheDeployingGunGrowsInGreyThenBlendsItsTextureIn) {
  type(2, {.upper_model = at::kTwoUpperModels, .upper_models = {9, 11}, .half_size = 8});
  const uint32_t position = place_vec({50.0f, 60.0f, 4.0f});
  ASSERT_EQ(run(w::kSpawnProjectile41, {2, position, 0, 3}, {1}), 1u);
  updates();
  const uint32_t d = kind_list(w::kDeployingObjectKind).at(0);
  // The last byte of the second word is the alpha, 0 here, so at this stage the models show in
  // plain grey. The later check adds the alpha to this same word.
  const std::vector<uint32_t> grey = {0xFB000000, 0x40404000, 0xFC167E04, 0x5FFEFDFE};

  at_frame(kNow + 16);
  forget_calls();
  run(w::kProjectile41Draw, {d});
  ASSERT_EQ(queued.size(), 3u);
  std::vector<uint32_t> models;
  for (const Queued& q : queued) {
    models.push_back(q.call.a[0]);
    EXPECT_EQ(q.call.a[1], kLights);
    EXPECT_EQ(q.call.a[3], 0u);
    EXPECT_EQ((std::vector<uint32_t>{q.call.stack[0], q.call.stack[1], q.call.stack[3]}), (std::vector<uint32_t>{0, 5, 2}));
    EXPECT_EQ(q.commands, grey);
    EXPECT_EQ(q.matrix[0], 0.875f);
    EXPECT_EQ(q.matrix[5], 0.5f) << "16 / 32";
    EXPECT_EQ(q.matrix[10], 0.875f);
    // Records keep the height as the third coordinate, while matrices have it second, so (50, 60,
    // 4) becomes (50, 4, 60).
    EXPECT_EQ((std::array<float, 3>{q.matrix[12], q.matrix[13], q.matrix[14]}), (std::array<float, 3>{50, 4, 60}));
  }
  // The base model comes first and the two upper models follow in the order the type lists them.
  EXPECT_EQ(models, (std::vector<uint32_t>{kModels + 5, kModels + 9, kModels + 11}));
  // The visibility test gets the type's half size of 8 as its radius, and the next check shows it
  // also gets the object's zone.
  EXPECT_EQ(args(views->last()).at(2), bits(8.0f));
  EXPECT_EQ(args(views->last()).at(3), 3u);
  EXPECT_EQ(lights->last().a[0], 3u);
  EXPECT_EQ(lights->last().a[1], d + dp::kPosition);

  // From age 17 unscaled, the environment alpha (frames past 16) / 4 x 16.
  for (int32_t age : {17, 20}) {
    // Age 17 gives 4 x 1, so the word is 0x40404004; age 20 gives 4 x 4, so it is 0x40404010. Both
    // ages are drawn at full scale, unlike age 16.
    at_frame(kNow + age);
    forget_calls();
    run(w::kProjectile41Draw, {d});
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[0].commands[1], 0x40404000u | static_cast<uint32_t>(4 * (age - 16)));
    EXPECT_EQ(queued[0].matrix[0], 1.0f);
    EXPECT_EQ(queued[0].matrix[5], 1.0f);
  }
  // Out of every view nothing is lit or queued.
  views->returns(0x300);
  forget_calls();
  run(w::kProjectile41Draw, {d});
  EXPECT_TRUE(queued.empty());
  EXPECT_EQ(lights->count(), 0u);
}

// ---- removal ------------------------------------------------------------------------------------

TEST_F(ArmedUpdate, ReclaimedOrphanedAndDestroyedGunsEnd) {
  // A process starts with its serial, and the tests write 0 there to stand for a process that has
  // ended. This host serves both the orphan case and the burst on a host further down.
  const uint32_t host = place_process(27);
  struct Case {
    const char* what;
    GunSpec gun;
    bool kill_host;
    std::vector<std::string> calls;
  };
  // Each list holds the exact calls in order. The reclaimed gun has entry 0xFFFF and so releases
  // nothing. The last two rows both have no hit points and differ by the dying flag, which is what
  // suppresses the sound and the burst.
  const Case cases[] = {
      {"a reclaimed gun ends silently", {.targeting = ao::kRemoved, .entry = 0xFFFF}, false, {}},
      {"an orphaned gun ends silently", {.host = host}, true, {"gridRelease"}},
      {"a dying gun ends silently", {.hit_points = 0, .flags = ao::kDying}, false, {"gridRelease"}},
      {"a detached gun bursts", {.hit_points = 0}, false, {"playSoundAt", "particleBurst", "gridRelease"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The word is written for every row, so a host ended in one row is alive again in the next.
    mem.write_u32(host, c.kill_host ? 0 : 1);
    const uint32_t r = place_gun(c.gun);
    forget_calls();
    const uint32_t state = random_state();
    EXPECT_EQ(update(r), 1u);
    EXPECT_EQ(names(), c.calls);
    // An unchanged state shows that a gun is ended before its update takes a random draw.
    EXPECT_EQ(random_state(), state);
    run(0x800A1BE0, {r});
  }
  // The burst of a destroyed gun: cue 8 and the owner's colour at the pose.
  handler(27).does([this](uint8_t*, quorl_context* ctx) {
    // The fifth argument of a MIPS call lies at 0x10 above the stack pointer, after the room kept
    // for the four register arguments. Here it is the address where the host writes its pose.
    const uint32_t reply = mem.read_u32(quorl::arg_u32(ctx, quorl::r_sp) + 0x10);
    // The host stands at (500, 600), height 20, turned by a quarter. The gun's offset of x 2,
    // height 3 and y 6 goes through the rows to (6, 3, -2), and with the translation added it is
    // at x 506, height 23, y 598.
    const float m[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 500, 20, 600, 1};
    for (uint32_t e = 0; e < 16; ++e) K(reply + 4 * e, m[e]);
    mem.write_u8(reply + 0x40, 4);
  });
  mem.write_u32(host, 1);
  // The hit points are below 0, not just 0, and still count as destroyed. The gun's own heading of
  // 0x100 is added to the host's quarter turn, which gives the 0x4100 seen in the burst.
  const uint32_t r = place_gun({.x = 2.0f, .y = 6.0f, .height = 3.0f, .heading = 0x100, .owner = 2, .hit_points = -4,
                                .host = host, .entry = 12});
  burst->does([this](uint8_t*, quorl_context* ctx) { burst_at = vec(quorl::arg_u32(ctx, quorl::r_a1)); });
  forget_calls();
  EXPECT_EQ(update(r), 1u);
  EXPECT_EQ(args(sound->last(), 1), (std::vector<uint32_t>{8, bits(506.0f), bits(598.0f), bits(1.0f), 4}));
  // The position argument is an address the test cannot predict, so it is compared with itself
  // here and its contents are checked through burst_at. The zone, 4, is the one the host reported,
  // and 70, 80, 90 is the colour of owner 2.
  EXPECT_EQ(args(burst->last(), 5), (std::vector<uint32_t>{kModels + 5, burst->last().a[1], 0x4100, 4, 0, 0, 70, 80, 90}));
  EXPECT_EQ(burst_at, (Vec{506.0f, 598.0f, 23.0f}));
  EXPECT_EQ(release->last().a[0], 12u);
}

// ---- targeting ----------------------------------------------------------------------------------

TEST_F(ArmedUpdate, ASearchingGunLooksOneFrameInSixteenWithinTheRangeOfDrawDistance) {
  // Squared distances from (100, 200): 1,000,000 exactly (at the range, not chosen), then 640,000.
  const uint32_t edge = unit_at(2, 100.0f, 1200.0f);
  const uint32_t r = place_gun();
  // The next random integer is 1, and 1 & 15 is not 0. The later values 16, 32 and 0 have their
  // low four bits clear and so start a search.
  ints = {1};
  forget_calls();
  update(r);
  EXPECT_EQ(window->count(), 0u) << "r & 15 not 0: no search";
  ints = {16};
  update(r);
  EXPECT_EQ(window->count(), 1u);
  EXPECT_EQ(mem.read_u32(r + ao::kTarget), 0u) << "a unit at the range is not in it";
  EXPECT_EQ(byte(r, ao::kTargeting), ao::kSearching);
  // Moving the aim point to 1000 makes the distance 800, and 640,000 is below the range of
  // 1,000,000.
  K(edge + ur::kAimPoint + 4, 1000.0f);
  // A countdown left at 9 shows that taking a new target resets it, so the sight test starts
  // afresh for that unit.
  mem.write_u8(r + ao::kSightCountdown, 9);
  ints = {32};
  update(r);
  EXPECT_EQ(mem.read_u32(r + ao::kTarget), edge);
  EXPECT_EQ(byte(r, ao::kTargeting), ao::kTracking);
  EXPECT_EQ(byte(r, ao::kSightCountdown), 0u);
  // The serial of the target's process is stored beside the address, so a later update can tell
  // when the process is no longer the same one.
  EXPECT_EQ(mem.read_u32(r + ao::kTargetSerial), mem.read_u32(mem.read_u32(edge + ur::kProcess)));
  // Type 1 searches a third of the range: 333,333.
  type(1, {});
  // The unit is now at a squared distance of 640,000, within the range of the first gun but beyond
  // 333,333, so this gun's first search finds nothing.
  const uint32_t small = place_gun({.type = 1});
  ints = {0};
  update(small);
  EXPECT_EQ(mem.read_u32(small + ao::kTarget), 0u);
  K(edge + ur::kAimPoint + 4, 777.0f);  // 577^2 = 332,929
  ints = {0};
  update(small);
  EXPECT_EQ(mem.read_u32(small + ao::kTarget), edge);
  // The separate range routine: 1,000,000 x 0.25, a third for type 1.
  EXPECT_EQ(run(w::kArmedObjectTargetRange, {r}), 250000u);
  // The third drops its fraction: 250,000 / 3 gives 83,333.
  EXPECT_EQ(run(w::kArmedObjectTargetRange, {small}), 83333u);
}

TEST_F(ArmedUpdate, ATrackingGunKeepsItsTargetBetweenResearchesWhileItLives) {
  const uint32_t u = unit_at(2, 200.0f, 200.0f);  // heading 0x4000 from the gun
  // The gun already points at the unit, so whether it fires depends on its tracking and not on a
  // turn.
  const uint32_t r = place_gun({.heading = 0x4000, .targeting = ao::kTracking, .target = u});
  // Between re-searches neither zone nor hit window is tested.
  mem.write_u8(u + ur::kZone, 5);
  // The unit is now in another zone with its hit window closed. A search would turn it down, but
  // the draws 1, 2 and 3 start none.
  closed.insert(u);
  ints = {1, 2, 3};
  forget_calls();
  for (int i = 0; i < 3; ++i) update(r);
  EXPECT_EQ(window->count(), 0u);
  // The three updates share one frame, so a shot each time also shows that the update does not
  // itself stamp the last-shot frame.
  EXPECT_EQ(fire->count(), 3u) << "aimed each frame";
  // A re-search that finds it gone from the zone ends the tracking.
  ints = {16};
  update(r);
  EXPECT_EQ(byte(r, ao::kTargeting), ao::kSearching);
  EXPECT_EQ(mem.read_u32(r + ao::kTarget), 0u);
  // Gone between re-searches: not alive, or its process's serial changed; the target word stays.
  for (int way = 0; way < 2; ++way) {
    const uint32_t v = unit_at(2, 200.0f, 200.0f);
    const uint32_t g = place_gun({.heading = 0x4000, .targeting = ao::kTracking, .target = v});
    // Clearing the flags makes the unit not alive, while the next line keeps it alive but changes
    // the serial behind it. Either must end the tracking, even with a draw of 5 that starts no
    // re-search.
    if (way == 0) mem.write_u32(v + ur::kFlags, 0);
    if (way == 1) mem.write_u32(mem.read_u32(v + ur::kProcess), 12345);
    ints = {5};
    forget_calls();
    update(g);
    EXPECT_EQ(byte(g, ao::kTargeting), ao::kSearching) << way;
    // The old address remains in the record, so code that reads the target has to look at the
    // targeting state first.
    EXPECT_EQ(mem.read_u32(g + ao::kTarget), v) << way;
    EXPECT_EQ(fire->count(), 0u) << way;
  }
}

TEST_F(ArmedUpdate, AResearchThatFindsAnotherUnitRestartsTheSightTest) {
  const uint32_t old_target = unit_at(2, 100.0f, 900.0f), nearer = unit_at(2, 100.0f, 500.0f);
  // The old target is 700 away and the other unit 300, so the re-search picks the closer one. The
  // countdown of 7 belongs to the old target and must not carry over.
  const uint32_t r = place_gun({.targeting = ao::kTracking, .countdown = 7, .target = old_target});
  ints = {0};
  update(r);
  EXPECT_EQ(mem.read_u32(r + ao::kTarget), nearer);
  EXPECT_EQ(byte(r, ao::kSightCountdown), 0u);
  EXPECT_EQ(mem.read_u32(r + ao::kTargetSerial), mem.read_u32(mem.read_u32(nearer + ur::kProcess)));
  // The same unit again: the countdown runs on.
  mem.write_u8(r + ao::kSightCountdown, 7);
  ints = {0};
  update(r);
  // When the same unit is chosen again the countdown is not reset, only lowered by one for this
  // update.
  EXPECT_EQ(byte(r, ao::kSightCountdown), 6u);
}

TEST_F(ArmedUpdate, ASpinningGunTurnsThreeTimesAsFastUntilTheSpinEnds) {
  // The plain step is 0x100, so a spinning gun goes from 0x1000 to 0x1300 in one update. The end
  // frame is the current frame, which does not yet count as past.
  const uint32_t r = place_gun({.heading = 0x1000, .targeting = ao::kSpinning, .spin_end = kNow});
  const uint32_t state = random_state();
  update(r);
  EXPECT_EQ(heading(r), 0x1300u);
  EXPECT_EQ(byte(r, ao::kTargeting), ao::kSpinning) << "the spin end is not yet passed";
  EXPECT_EQ(random_state(), state) << "no draw while spinning";
  EXPECT_EQ(fire->count(), 0u) << "no target";
  // The spin is ended before the turning step of the same update, so this turn adds 0x100 to
  // 0x1300 and not 0x300.
  at_frame(kNow + 1);
  update(r);
  EXPECT_EQ(byte(r, ao::kTargeting), ao::kSearching);
  EXPECT_EQ(heading(r), 0x1400u) << "the last spinning frame turns at the plain rate";
}

// ---- turning ------------------------------------------------------------------------------------

TEST_F(ArmedUpdate, TurningNeverOvershootsAndIsHeldWithinTheLimit) {
  // The unit always lies at 0x4000 from the gun. A limit of 0 means the gun may turn all the way
  // round, as the rows far from their base show.
  struct Case {
    const char* what;
    uint16_t heading, base, limit;
    float factor, scale;
    uint16_t after;
  };
  // The step is 0x100 x factor x scale, so factor 2 gives 0x200 and scale 0.5 gives 0x80. From
  // 0x3F80 just 0x80 is left to turn, and the step is cut to that. From 0x0780 the step reaches
  // 0x0880, and the limit holds it at 0x0800.
  const Case cases[] = {
      {"the step", 0x3000, 0, 0, 1.0f, 1.0f, 0x3100},
      {"cut to the remaining arc", 0x3F80, 0, 0, 1.0f, 1.0f, 0x4000},
      {"downwards", 0x5000, 0, 0, 1.0f, 1.0f, 0x4F00},
      {"exactly opposite goes downwards", 0xC000, 0, 0, 1.0f, 1.0f, 0xBF00},
      {"the owner factor", 0x3000, 0, 0, 2.0f, 1.0f, 0x3200},
      {"the time scale", 0x3000, 0, 0, 1.0f, 0.5f, 0x3080},
      {"pulled back to base + limit", 0x0780, 0, 0x800, 1.0f, 1.0f, 0x0800},
      {"pulled back to base - limit", 0xC800, 0x8000, 0x3000, 1.0f, 1.0f, 0xB000},
      {"within the limit", 0x0600, 0, 0x800, 1.0f, 1.0f, 0x0700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Type, factor and scale are all written again for each row, so no row inherits a setting from
    // the one before.
    type(0, {.turn_limit = c.limit});
    K(player(0) + w::kOwnerFactor, c.factor);
    K(game::kFrameTimeScale, c.scale);
    const uint32_t u = unit_at(2, 200.0f, 200.0f);
    const uint32_t r = place_gun({.heading = c.heading, .base = c.base, .targeting = ao::kTracking, .target = u});
    ints = {1};
    update(r);
    EXPECT_EQ(heading(r), c.after);
  }
}

TEST_F(ArmedUpdate, TheFireTestUsesTheHeadingAfterTheTurn) {
  struct Case {
    uint16_t heading;
    bool fires;
  };
  // Wanted 0x4000, step 0x100: within 0x1FF only after the turn, or not even then.
  for (const Case& c : {Case{0x3D80, true}, Case{0x3C00, false}, Case{0x4280, true}, Case{0x4400, false}}) {
    SCOPED_TRACE(c.heading);
    const uint32_t u = unit_at(2, 200.0f, 200.0f);
    const uint32_t r = place_gun({.heading = c.heading, .targeting = ao::kTracking, .target = u});
    ints = {1};
    forget_calls();
    update(r);
    // From 0x3D80 the gun turns to 0x3E80, leaving 0x180, and fires, though it was 0x280 off
    // before the turn. From 0x3C00 it gets to 0x3D00, still 0x300 off, and holds its fire.
    ASSERT_EQ(fire->count(), c.fires ? 1u : 0u);
    if (c.fires) {
      const Seen f = fire->last();
      EXPECT_EQ(f.a[0], r);
      EXPECT_EQ(f.a[2], heading(r));
      EXPECT_EQ(f.a[3], 1u);
      EXPECT_EQ(vec(f.a[1]), (Vec{100.0f, 200.0f, 10.0f}));
    }
  }
}

TEST_F(ArmedUpdate, AGunFiresWhenUpAimedWithATargetAndPastItsInterval) {
  struct Case {
    const char* what;
    uint8_t presence;
    bool target;
    int32_t last_shot;
    float factor;
    bool fires;
  };
  // The interval here is 10 frames and must be exceeded: 11 frames since the last shot are enough
  // and 10 are not. With an owner factor of 2 it becomes 5, so 6 frames are enough.
  const Case cases[] = {
      {"always up", ao::kAlwaysUp, true, kNow - 11, 1.0f, true},
      {"up", ao::kUp, true, kNow - 11, 1.0f, true},
      {"the interval not yet past", ao::kAlwaysUp, true, kNow - 10, 1.0f, false},
      {"the interval over the owner factor", ao::kAlwaysUp, true, kNow - 6, 2.0f, true},
      {"sinking", ao::kSinking, true, kNow - 11, 1.0f, false},
      {"rising", ao::kRising, true, kNow - 11, 1.0f, false},
      {"without a target (spinning)", ao::kAlwaysUp, false, kNow - 11, 1.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    K(player(0) + w::kOwnerFactor, c.factor);
    const uint32_t u = unit_at(2, 100.0f, 300.0f);
    // The gun is given shots because an up gun with none left begins to sink, which would hide
    // what the row is testing.
    GunSpec g{.targeting = ao::kTracking, .shots = 5, .target = u, .last_shot = c.last_shot};
    g.presence = c.presence;
    // The raise level has to agree with the presence state: 255 when the gun is fully up, and a
    // value between the ends while it moves.
    g.raise = c.presence == ao::kAlwaysUp || c.presence == ao::kUp ? 255 : 100;
    if (!c.target) {
      g.targeting = ao::kSpinning;
      g.target = 0;
      g.heading = 0x10000 - 0x1556;
      // The spin end is far enough ahead that the gun is still spinning, and so still without a
      // target, when the firing test is reached.
      g.spin_end = kNow + 100;
    }
    const uint32_t r = place_gun(g);
    ints = {1};
    forget_calls();
    update(r);
    EXPECT_EQ(fire->count(), c.fires ? 1u : 0u);
  }
}

TEST_F(ArmedUpdate, UnderSetUpKind10GunsStandStillButStillEnd) {
  mem.write_u32(kSetupKind, 10);
  const uint32_t u = unit_at(2, 200.0f, 200.0f);
  const uint32_t r = place_gun({.targeting = ao::kTracking, .countdown = 5, .target = u});
  const uint32_t state = random_state();
  forget_calls();
  EXPECT_EQ(update(r), 0u);
  EXPECT_TRUE(names().empty());
  EXPECT_EQ(random_state(), state);
  EXPECT_EQ(byte(r, ao::kSightCountdown), 5u);
  EXPECT_EQ(heading(r), 0u);
  // The removal test still applies under this set-up kind, so a gun with no hit points bursts and
  // ends although its targeting, turning and firing are held.
  mem.write_u32(r + ao::kHitPoints, 0);
  EXPECT_EQ(update(r), 1u);
  EXPECT_EQ(burst->count(), 1u);
}

// ---- the presence cycle -------------------------------------------------------------------------

TEST_F(ArmedUpdate, APopUpGunRisesFiresItsShotsSinksAndWaitsDown) {
  // A rise speed of 100 takes three updates to climb from 0 to 255. The down time of 30 equals the
  // time already waited at kNow, which is not enough, since it has to be exceeded.
  type(0, {.pop_up = 2, .down_time = 30, .rise_speed = 100});
  const uint32_t u = unit_at(2, 100.0f, 300.0f);  // straight ahead: heading 0
  const uint32_t r = place_gun({.raise = 0, .presence = ao::kDown, .targeting = ao::kTracking, .target = u,
                                .sink_start = kNow - 30, .entry = 0xFFFF});
  // Down: not before the down time is past, then on r & 7 = 0 with the spot free.
  uint32_t before = random_state();
  ints = {1};
  update(r);
  EXPECT_EQ(draws_since(before), 1) << "tracking only";
  at_frame(kNow + 1);
  before = random_state();
  // The first integer is for the tracking and the second for the chance to rise: 8 & 7 is 0, so
  // the gun would rise if its spot were free.
  ints = {1, 8};
  taken = true;
  update(r);
  EXPECT_EQ(draws_since(before), 2) << "tracking, then the chance to rise";
  EXPECT_EQ(byte(r, ao::kPresence), ao::kDown) << "the spot is taken";
  taken = false;
  ints = {1, 3};
  update(r);
  EXPECT_EQ(byte(r, ao::kPresence), ao::kDown) << "r & 7 is not 0";
  ints = {1, 8};
  forget_calls();
  update(r);
  EXPECT_EQ(byte(r, ao::kPresence), ao::kRising);
  EXPECT_EQ(cues(), (std::vector<uint32_t>{23}));
  // The box is registered only as the gun starts to rise, since a gun that is down holds no spot.
  // The extents of 10 are the half size of this type.
  EXPECT_EQ(args(grid->last(), 9), (std::vector<uint32_t>{r, 100, 200, 0, s32(-10), 10, s32(-10), 10, 6, 22, 0,
                                                          0x1000, 1}));
  EXPECT_EQ(mem.read_u16(r + ao::kEntry), kFirstEntry);
  EXPECT_EQ(fire->count(), 0u) << "a rising gun does not fire";
  // Rising by 100 a frame; at 255 it is up with (2 + (r & 3) + 255) mod 256 shots.
  ints = {1};
  update(r);
  EXPECT_EQ(byte(r, ao::kRaise), 100u);
  ints = {1};
  update(r);
  EXPECT_EQ(byte(r, ao::kRaise), 200u);
  before = random_state();
  // The level would go from 200 to 300 and is held at 255. The 2 gives 2 + 2 + 255 = 259, which
  // wraps to 3 shots.
  ints = {1, 2};
  update(r);
  EXPECT_EQ(draws_since(before), 2) << "tracking, then the shot count";
  EXPECT_EQ(byte(r, ao::kRaise), 255u);
  EXPECT_EQ(byte(r, ao::kPresence), ao::kUp);
  EXPECT_EQ(byte(r, ao::kShotsLeft), 3u);
  // The count covers the rising updates too, so the one shot belongs to this update: the presence
  // step comes before the firing test, and a gun that has just come up may fire at once.
  EXPECT_EQ(fire->count(), 1u) << "up in the same update";
  // With no shots left it sinks, stamped, and is down once the level falls below 1.
  mem.write_u8(r + ao::kShotsLeft, 0);
  ints = {1};
  at_frame(kNow + 40);
  update(r);
  EXPECT_EQ(byte(r, ao::kPresence), ao::kSinking);
  // The stamp is taken as the sinking begins, not when the gun is down, so the down time is
  // measured from here.
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(r + ao::kSinkStart)), kNow + 40);
  // The update that starts the sinking leaves the level at 255. The next ones bring 155 and 55,
  // and the one after would pass below 0, so the level is set to 0 and the entry is given back.
  for (uint8_t level : {155, 55}) {
    ints = {1};
    update(r);
    EXPECT_EQ(byte(r, ao::kRaise), level);
  }
  ints = {1};
  forget_calls();
  update(r);
  EXPECT_EQ((std::vector<uint32_t>{byte(r, ao::kRaise), byte(r, ao::kPresence), mem.read_u16(r + ao::kEntry)}),
            (std::vector<uint32_t>{0, ao::kDown, 0xFFFF}));
  EXPECT_EQ(args(release->last()).at(0), kFirstEntry);
}

TEST_F(ArmedUpdate, PopUpEdgesOfTheCycle) {
  // A pop-up value of 1 with r & 3 = 0 gives no shots: it sinks again in the next update.
  type(0, {.pop_up = 1});
  const uint32_t u = unit_at(2, 100.0f, 300.0f);
  const uint32_t r = place_gun({.raise = 250, .presence = ao::kRising, .targeting = ao::kTracking, .target = u});
  // 4 & 3 is 0, so the count is 1 + 0 + 255 = 256, which wraps to 0. The gun still counts as up in
  // this update.
  ints = {1, 4};
  update(r);
  EXPECT_EQ(byte(r, ao::kShotsLeft), 0u);
  EXPECT_EQ(byte(r, ao::kPresence), ao::kUp);
  ints = {1};
  update(r);
  EXPECT_EQ(byte(r, ao::kPresence), ao::kSinking);
  // A searching gun that is down never tries to rise; a spinning one tries at once.
  const uint32_t idle = place_gun({.raise = 0, .presence = ao::kDown, .sink_start = kNow - 1000, .entry = 0xFFFF});
  uint32_t before = random_state();
  ints = {1};
  update(idle);
  // The one draw is the chance to search. A second would have been the chance to rise.
  EXPECT_EQ(draws_since(before), 1);
  const uint32_t spun = place_gun({.raise = 0, .presence = ao::kDown, .targeting = ao::kSpinning, .spin_end = kNow + 50,
                                   .sink_start = kNow, .entry = 0xFFFF});
  before = random_state();
  // A spinning gun takes no draw for targeting, so this 0 goes straight to the chance to rise and
  // grants it.
  ints = {0};
  update(spun);
  EXPECT_EQ(draws_since(before), 1);
  EXPECT_EQ(byte(spun, ao::kPresence), ao::kRising);
  // An up gun sinks when its target is lost (state 0) or it spins; a rising gun without an entry
  // still rises and has none to give back when it sinks.
  entries.push_back(0xFFFF);
  const uint32_t bare = place_gun({.raise = 30, .presence = ao::kSinking, .entry = 0xFFFF});
  forget_calls();
  ints = {1};
  update(bare);
  EXPECT_EQ(byte(bare, ao::kPresence), ao::kDown);
  EXPECT_EQ(release->count(), 0u);
  // The gun still has three shots, so it is the missing target that makes it sink and not an empty
  // count.
  const uint32_t lost = place_gun({.raise = 255, .presence = ao::kUp, .shots = 3});
  ints = {1};
  update(lost);
  EXPECT_EQ(byte(lost, ao::kPresence), ao::kSinking);
}

// ---- the draw -----------------------------------------------------------------------------------

class ArmedDraw : public ArmedUpdate {
 protected:
  // Earlier calls are forgotten first, so that the queue and the call names describe this one
  // draw.
  void draw(uint32_t r) {
    forget_calls();
    run(w::kArmedObjectDraw, {r});
  }
  std::vector<uint32_t> models() const {
    std::vector<uint32_t> out;
    for (const Queued& q : queued) out.push_back(q.call.a[0]);
    return out;
  }
};

TEST_F(ArmedDraw, TheGunIsDrawnSunkHalfRaisedOrUpInItsOwnersColour) {
  type(0, {.upper_model = at::kTwoUpperModels, .upper_models = {9, 11}});
  struct Case {
    const char* what;
    uint8_t raise;
    uint16_t heading;
    float height;
    uint16_t drawn_heading;
    std::vector<uint32_t> models;
  };
  // The drawn heading goes from the base angle to the real heading by raise / 255. At 128 a
  // difference of 0x2000 gives 0x1010, so the gun is drawn at 0x1000 + 0x1010 = 0x2010, or
  // downwards at 0x1000 - 0x1010, which wraps to 0xFFF0.
  const Case cases[] = {
      {"down: the base model, sunk by the height, at the base angle", 0, 0x3000, -2.0f, 0x1000, {kModels + 5}},
      {"up: all models at the heading", 255, 0x3000, 10.0f, 0x3000, {kModels + 5, kModels + 9, kModels + 11}},
      {"half raised, turning up from the base", 128, 0x3000, 4.0f, 0x2010, {kModels + 5, kModels + 9, kModels + 11}},
      {"half raised, turning down from the base", 128, 0xF000, 4.0f, 0xFFF0, {kModels + 5, kModels + 9, kModels + 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t r = place_gun({.heading = c.heading, .base = 0x1000, .owner = 1, .raise = c.raise});
    draw(r);
    EXPECT_EQ(models(), c.models);
    for (const Queued& q : queued) {
      EXPECT_EQ(q.call.a[1], kLights);
      EXPECT_EQ((std::vector<uint32_t>{q.call.a[3], q.call.stack[0], q.call.stack[1], q.call.stack[3]}),
                (std::vector<uint32_t>{0, 0, 5, 1}));
      // The second word packs owner 1's colour 40, 50, 60 as 0x28, 0x32, 0x3C, with full alpha in
      // the last byte.
      EXPECT_EQ(q.commands, (std::vector<uint32_t>{0xFB000000, 0x28323CFF}));
      EXPECT_EQ((std::array<float, 3>{q.matrix[12], q.matrix[13], q.matrix[14]}), (std::array<float, 3>{100, c.height, 200}));
      EXPECT_EQ(q.matrix[8], sine(c.drawn_heading));
      EXPECT_EQ(q.matrix[0], cosine(c.drawn_heading));
    }
    EXPECT_EQ(args(views->last()).at(2), bits(10.0f));
    EXPECT_EQ(args(lights->last()).at(0), 1u);
  }
}

TEST_F(ArmedDraw, GunsOfUnitsAndOfEndedHostsAreNotDrawnAndUnownedOnesAreBlack) {
  const uint32_t unit_host = place_process(4), other_host = place_process(27);
  handler(27);
  // A gun whose host is of kind 4 is left out before the host is even sent a message, so no call
  // is recorded.
  draw(place_gun({.host = unit_host}));
  EXPECT_TRUE(names().empty());
  mem.write_u32(other_host, 0);
  draw(place_gun({.host = other_host}));
  EXPECT_TRUE(names().empty());
  mem.write_u32(other_host, 1);
  draw(place_gun({.host = other_host}));
  // A live host of another kind is asked for its pose before the gun is drawn, since the gun's
  // position is relative to it.
  EXPECT_EQ(names().front(), "kind 27 message");
  ASSERT_EQ(queued.size(), 2u);
  draw(place_gun({.owner = kNoPlayer}));
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].commands, (std::vector<uint32_t>{0xFB000000, 0x000000FF}));
  // A reply with bits set only above the low byte counts as seen in no view, so the gun is neither
  // lit nor queued.
  views->returns(0x100);
  draw(place_gun());
  EXPECT_TRUE(queued.empty());
  EXPECT_EQ(lights->count(), 0u);
}

// ---- through the real callers ------------------------------------------------------------------

// A pop-up gun of type 2 deployed by the real spawner at (100, 200) in zone 1 for player 0, and a
// unit of player 2 that drives to and fro ahead of it, with the frames run through the real passes
// and the real generator: the real firing routine and shell spawner, and recorders at the grid,
// the cues and the model queue. The units' and shells' own handlers stay out of the passes.
constexpr uint32_t kDeployAt = 0x80610000;
constexpr int32_t kStart = 500;

// Builds the whole scene in the given world and runs it, so the same run can be repeated in
// different worlds. It returns the unit's address for tests that go on from the final state.
uint32_t deploy_and_run(gametest::GameWorld& g, int frames) {
  g.fake_unbuilt();
  ribbontest::math_constants(g);
  g.K(kAcosMidpoint, -1.0f);
  g.D(kAcosUnits, 256.0);
  g.D(kAcosBias, 2147483648.0);
  for (uint32_t k = 0; k < 4; ++k) g.K(kApproxHeadingPairs + 4 * k, k % 2 == 0 ? 0.0f : 1.0f);
  g.start_processes();
  armed_scene(g);
  // With a pop-up value of 3 the shot count of a rise is 3 + (r & 3) + 255 wrapped to a byte,
  // which is 2 to 5 shots.
  write_type(g, 2, {.turn_rate = 0x180, .interval = 6, .pop_up = 3, .down_time = 10, .rise_speed = 50});
  // A run flag of 0 keeps a kind out of the passes. Kinds 4 and 37 get it, so the unit moves just
  // where the loop puts it and shells stay as they were spawned.
  for (int k = 0; k < game::kProcessKindCount; ++k) g.mem.write_u8(game::kProcessRunFlags + k, k == 4 || k == 37 ? 0 : 1);
  for (uint32_t slot = 0; slot < 3; ++slot) {
    g.mem.write_u32(game::kProcessHandlerTable + 12 * 4 + 4 * slot, 0);
    g.mem.write_u32(game::kProcessHandlerTable + 12 * 37 + 4 * slot, 0);
  }
  g.mem.write_u32(game::kFrameCounter, kStart);
  g.K(game::kFrameTimeScale, 1.0f);
  // A fixed seed makes the draws, and with them the whole run, repeatable, which the comparison of
  // two windows depends on.
  g.set_random_state(0x2468ACE1);
  // The counter is shared with the recorder's callback, which is still called when a test runs
  // more passes after this function has returned. A local variable would be gone by then.
  auto next = std::make_shared<uint32_t>(kFirstEntry);
  g.fake(game::collision::kGridRegister).does([next](uint8_t*, quorl_context* ctx) {
    quorl::set_gpr_s32(ctx, quorl::r_v0, (*next)++);
  });
  g.fake(game::collision::kGridRegisterBox).returns(kProbe);
  g.fake(game::collision::kGridQueryOverlap).returns(0);
  g.fake(game::collision::kGridRelease);
  g.fake(game::collision::kGridSegmentCast).returns(0);
  g.fake(game::scene::kPointInZoneBounds).returns(1);
  g.fake(game::scene::kVisibleViewMask).returns(1);
  g.fake(game::scene::kApplySceneLights).returns(kLights);
  g.fake(game::units::kUnitHitWindowOpen).returns(1);
  g.fake(0x80097FB4, "playSoundAt");
  const uint32_t unit = g.place_unit({.owner = 2, .group = 4, .x = 100.0f, .y = 500.0f, .zone = 1});
  // The flag is cleared again after the unit has been placed, so that its kind stays out of the
  // passes whatever the placing did to the flag.
  g.mem.write_u8(game::kProcessRunFlags + 4, 0);
  g.K(kDeployAt, 100.0f);
  g.K(kDeployAt + 4, 200.0f);
  g.K(kDeployAt + 8, 0.0f);
  // EXPECT is needed here, since a fatal gtest assertion can be used only in a function that
  // returns void.
  EXPECT_EQ(g.run(w::kSpawnProjectile41, {2, kDeployAt, 0, 1}, {0}), 1u);
  for (int f = 0; f < frames; ++f) {
    // The unit drives to and fro across the gun's front.
    const float x = 100.0f + static_cast<float>((f % 80 < 40 ? f % 80 : 80 - f % 80) * 10 - 200);
    // The offset climbs by 10 a frame for 40 frames and falls back for 40, so x runs from -100 up
    // to 300 and back. At y 500 the squared distance to the gun is at most 200 x 200 + 300 x 300 =
    // 130,000.
    g.K(unit + ur::kAimPoint, x);
    g.K(unit + ur::kAimPoint + 4, 500.0f);
    g.mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(kStart + 1 + f));
    g.run(kRunProcessUpdates, {0});
    g.run(kDrawProcesses);
  }
  return unit;
}

TEST_F(ArmedUpdate, ADeployedPopUpGunRisesForAUnitInRangeAndFiresRealShells) {
  // SetUp put a recorder in place of the firing routine, and this test needs the real one, so the
  // world is loaded afresh before the scene is built.
  reload();
  std::vector<uint32_t> presence;
  // The deployment starts at frame 500 and reaches age 33 at frame 533, which is the 33rd pass.
  // One pass later the gun exists and is still down.
  const uint32_t unit = deploy_and_run(*this, 34);
  const std::vector<uint32_t> guns = records_of(w::kArmedObjectKind);
  ASSERT_EQ(guns.size(), 1u);
  const uint32_t g = guns[0];
  EXPECT_EQ(byte(g, ao::kRaise), 0u) << "it starts down";
  EXPECT_EQ(mem.read_u16(g + ao::kEntry), 0xFFFFu);
  // The frame count goes on from where the scene stopped, but the unit is no longer moved and
  // nothing is drawn. The loop ends at the first shell, so the checks below see the gun just after
  // its first shot.
  for (int f = 34; f < 200 && records_of(game::weapons::kShellKind).empty(); ++f) {
    mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(kStart + 1 + f));
    // The state is noted before each pass, so the list holds the states that led up to the shot.
    // The state after it is read directly below.
    presence.push_back(byte(g, ao::kPresence));
    run(kRunProcessUpdates, {0});
  }
  const std::vector<uint32_t> shells = records_of(game::weapons::kShellKind);
  ASSERT_FALSE(shells.empty()) << "no shot within 200 frames";
  EXPECT_NE(std::find(presence.begin(), presence.end(), ao::kRising), presence.end());
  EXPECT_EQ(byte(g, ao::kPresence), ao::kUp);
  EXPECT_EQ(mem.read_u32(g + ao::kTarget), unit);
  EXPECT_EQ(mem.read_u32(unit + ur::kShotBy), g);
  const uint32_t s = shells[0];
  EXPECT_EQ(mem.read_u32(s + sh::kPassThrough), g);
  EXPECT_EQ(mem.read_u32(s + sh::kSource), player(0));
  EXPECT_EQ(mem.read_u8(s + sh::kStrength), 25u);
  EXPECT_EQ(mem.read_u8(s + sh::kZone), 1u);
  // The shell's own handlers do not run, so its position is still the one it was spawned with.
  EXPECT_EQ(mem.read_f32(s + sh::kPosition + 8), 3.0f) << "the muzzle's height";
}

TEST_F(ArmedUpdate, AScriptedRunEndsWithTheSameMemoryInTwoWindows) {
  // The scene sets its own seed, frame counter and constants, so a difference between the two
  // results cannot come from the starting values it writes.
  EXPECT_TRUE(gametest::same_in_two_windows([](gametest::GameWorld& g) { deploy_and_run(g, 400); }));
  // The run goes through more than one rise: more shells than one rise's at most 5 shots.
  reload();
  deploy_and_run(*this, 400);
  // Shells are not updated in these passes and so none of them expires. The count therefore adds
  // up over all the rises, and more than 5 proves at least two.
  EXPECT_GT(records_of(game::weapons::kShellKind).size(), 5u);
}

}  // namespace armed_update_test
}  // namespace
}  // namespace armedtest
