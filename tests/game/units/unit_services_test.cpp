// The unit services on a level with the real collision grid and registered obstacles: the spawn
// spot test with its zone check, masks and owner to ignore; the blocked-entry test; the teleport
// frame by frame under forced random states, its start and its failing search; the warp; the hit
// window; the unit's cues and its charge, engine and boost sounds; the step operations.
#include <tuple>

#include "game/units/camera.h"
#include "tests/game/units/unit_world.h"

namespace unittest {
namespace {
namespace unit_services_test {

namespace zn = game::scene::level_zone;
constexpr uint32_t kOther = 0x80224F88;  // an owner of obstacles other than gridtest::kOwner

class UnitServices : public UnitTest {
 protected:
  // isSpawnSpotFree for type 3 (box ±20 by ±30) at (x, y).
  uint32_t spot_free(int16_t x, int16_t y, uint32_t zone, uint32_t kind, uint32_t zone_check, uint32_t ignore = 0) {
    // The first four arguments go in registers and the other four on the stack. Converting int16_t
    // to uint32_t extends the sign, so x = -500 is passed as 0xFFFFFE0C.
    return run(units::kIsSpawnSpotFree, {3, static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0},
               {zone, kind, zone_check, ignore});
  }
  // Returns the index of the new grid entry, which the tests pass on to the release and to the
  // blocked-entry test.
  uint32_t obstacle(int16_t x, int16_t y, uint32_t kind, uint32_t owner = gridtest::kOwner, uint32_t cell = 0) {
    return gridtest::add_box(*this, {.x = x, .y = y, .kind = kind, .cell = cell, .owner = owner});
  }
  size_t free_entries() const {
    size_t n = 0;
    // 0xFFFF ends the free list. The limit of 2000 steps stops the walk if a damaged list runs in
    // a circle, so that a test fails instead of hanging.
    for (uint32_t e = free_head(*this); e != 0xFFFF && n < 2000; e = mem.read_u16(entry(e) + ge::kNext)) ++n;
    return n;
  }
  void set_rect(uint32_t zone, uint32_t which, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    // A rectangle is four halfwords, x0, y0, x1, y1, at the offset `which` inside the zone's
    // block. Negative corners are stored as their 16-bit patterns.
    halves(level + game::scene::level_environment::kZones + game::scene::level_environment::kZoneBytes * zone + which,
           {static_cast<uint16_t>(x0), static_cast<uint16_t>(y0), static_cast<uint16_t>(x1), static_cast<uint16_t>(y1)});
  }
};

TEST_F(UnitServices, ASpotIsFreeWhenItsQueryFindsNothingOfItsMask) {
  // Zone 1: the outer rectangle x >= 0, the inner one |x| <= 1000.
  set_rect(1, zn::kOuter, 0, -4096, 4096, 4096);
  // The two rectangles overlap for x from 0 to 1000. x = 2000 lies in the outer one alone and x =
  // -500 in the inner one alone, so each refusal below shows that one of the two tests was made.
  set_rect(1, zn::kInner, -1000, -4096, 1000, 4096);
  EXPECT_EQ(spot_free(500, 0, 1, 0, 1), 1u);
  EXPECT_EQ(spot_free(2000, 0, 1, 0, 1), 0u);   // outside the inner rectangle
  EXPECT_EQ(spot_free(-500, 0, 1, 0, 1), 0u);   // outside the outer one
  EXPECT_EQ(spot_free(-500, 0, 1, 0, 0), 1u);   // not checked

  Recorder& near = fake(uc::kMessageProcessesNearPoint, "messageProcessesNearPoint");
  struct Case {
    uint32_t kind, query, zone_check;
    bool free;
  };
  // The columns are the obstacle's kind, the query, the zone check and whether the spot is free.
  // The query selects the mask: kind 0x1 blocks query 0 but not query 1. The zone check matters
  // too: kind 0x1000000 blocks query 0 when zones are checked, yet not query 1.
  const Case cases[] = {
      {0x1, 0, 0, false},       {0x400000, 0, 0, false}, {0x1000000, 0, 0, true}, {0x1000000, 0, 1, false},
      {0x20, 0, 1, true},       {0x1, 1, 0, true},       {0x8, 1, 0, false},      {0x40000, 2, 1, false},
      {0x1000000, 1, 1, true},
  };
  for (const Case& c : cases) {
    const uint32_t o = obstacle(10, 10, c.kind);
    // Read after the obstacle has taken its own entry, so that a difference later can only come
    // from the spot test.
    const size_t free_before = free_entries();
    const uint32_t head = free_head(*this);
    const size_t nears = near.count();
    EXPECT_EQ(spot_free(0, 0, 0, c.query, c.zone_check), c.free ? 1u : 0u)
        << std::hex << c.kind << " query " << c.query << " zone check " << c.zone_check;
    EXPECT_EQ(free_entries(), free_before);  // the probe stays on the free list
    EXPECT_EQ(free_head(*this), head);
    // Nearby processes are messaged when the spot is free and the query isn't 0. A blocked spot
    // sends nothing, and neither does a free one under query 0.
    const bool messaged = c.free && c.query != 0;
    EXPECT_EQ(near.count(), nears + (messaged ? 1 : 0));
    if (messaged) {
      // The index passed is the head of the free list: the test borrows that entry as its probe
      // without unlinking it.
      EXPECT_EQ(near.last().a[0], head);
    }
    // Without the release, the obstacles of earlier cases would block the later ones that expect a
    // free spot.
    run(game::collision::kGridRelease, {o});
  }
}

TEST_F(UnitServices, OverlapsOfTheOwnerToIgnoreDoNotBlock) {
  // Both obstacles have the same owner, so naming that owner frees the spot and naming nobody
  // leaves it blocked. The third obstacle has another owner and blocks the spot even with the
  // first owner ignored.
  const uint32_t a = obstacle(0, 0, 0x1), b = obstacle(15, 0, 0x1);
  EXPECT_EQ(spot_free(0, 0, 0, 0, 0, gridtest::kOwner), 1u);
  EXPECT_EQ(spot_free(0, 0, 0, 0, 0), 0u);
  const uint32_t c = obstacle(-15, 0, 0x1, kOther);
  EXPECT_EQ(spot_free(0, 0, 0, 0, 0, gridtest::kOwner), 0u);

  // The blocked-entry test of an entry, by the same rule.
  EXPECT_EQ(run(units::kGridEntryBlocked, {a, 0x1, 0}), 1u);
  // The neighbours are of kind 0x1, which the mask 0x2 doesn't include, so the overlap doesn't
  // count.
  EXPECT_EQ(run(units::kGridEntryBlocked, {a, 0x2, 0}), 0u);
  run(game::collision::kGridRelease, {c});
  EXPECT_EQ(run(units::kGridEntryBlocked, {a, 0x1, gridtest::kOwner}), 0u);  // only b, of that owner
  obstacle(5, 5, 0x1, kOther);
  EXPECT_EQ(run(units::kGridEntryBlocked, {a, 0x1, gridtest::kOwner}), 1u);
  // Seen from b, ignoring kOther rules out the obstacle just added, but a is still there with its
  // own owner and blocks.
  EXPECT_EQ(run(units::kGridEntryBlocked, {b, 0x1, kOther}), 1u);
}

// Replaces sounds, effects, ground snapping and camera blending with recorders, so that the
// teleport's outside effects can be checked frame by frame while its state, the grid and the
// random draws stay real.
class Teleport : public UnitServices {
 protected:
  void SetUp() override {
    UnitServices::SetUp();
    cue = &fake(uc::kPlaySoundCue, "playSoundCue").returns(0x40);
    // The effect receives a pointer to its position. The three floats are copied during the call,
    // since the memory may hold something else by the time the test looks.
    effect = &fake(game::weapons::kSpawnEffect).does([this](uint8_t*, quorl_context* ctx) {
      const uint32_t at = quorl::arg_u32(ctx, quorl::r_a0);
      effect_at.push_back({mem.read_f32(at), mem.read_f32(at + 4), mem.read_f32(at + 8)});
    });
    snap = &fake(game::collision::kSnapCornersToGround);
    blend = &fake(units::kBlendCameraOffsets);
    stop = &fake(uc::kStopSound, "stopSound");
    K(ud::kTeleportRise, 2.0f);
    // The owner is human, has a view and has a nonzero view choice. Together with the camera
    // target set in human_unit, this makes the camera follow the unit, so that blending takes
    // place.
    owner = player(0, pr::kHuman | pr::kHasView);
    mem.write_u32(owner + pr::kViewChoice, 1);
  }
  uint32_t human_unit(float x, float y) {
    const uint32_t u = create({.x = x, .y = y, .height = 3, .heading = 0x100, .zone = 1, .flags = ur::kPadDriven});
    // The camera target is the unit's process, which is known only once the unit has been created.
    mem.write_u32(owner + pr::kCameraTarget, mem.read_u32(u + ur::kProcess));
    return u;
  }
  uint32_t step(uint32_t u) { return run(units::kUnitTeleportStep, {u}); }
  uint32_t stage(uint32_t u) const { return mem.read_u32(u + ur::kTeleportStage); }

  Recorder *cue, *effect, *snap, *blend, *stop;
  std::vector<std::array<float, 3>> effect_at;
  uint32_t owner = 0;
};

TEST_F(Teleport, FrameByFrameTheUnitVanishesIsPlacedAtARandomFreeSpotAndComesBack) {
  const uint32_t u = human_unit(2000.5f, 1500.25f);
  const uint32_t process = mem.read_u32(u + ur::kProcess);
  set_frame(1000);
  run(units::kStartUnitTeleport, {u, 20});
  // Set after the start, so that the placing try draws the first numbers from this state. The
  // local generator runs through the same sequence to predict the result.
  set_random_state(0x1234567);
  Rng rng{0x1234567};
  // The remainder is signed and keeps the sign of the draw, so it lies in -2999..2999. After
  // subtracting 1500 the offset runs from -4499 to 1499, which is not centred on the unit.
  const int32_t r1 = static_cast<int32_t>(rng.next()) % 3000, r2 = static_cast<int32_t>(rng.next()) % 3000;
  // This remainder is unsigned, unlike the two before it, and gives 0 to 65534. The order of the
  // draws is x, y, heading; a different order would change all three expected values.
  const uint32_t heading = rng.next() % 65535;
  // The offset is added as a float and the sum is then cut to a whole number, so the unit lands on
  // whole coordinates even though it started at 2000.5.
  const int32_t x = static_cast<int32_t>(2000.5f + static_cast<float>(r1 - 1500));
  const int32_t y = static_cast<int32_t>(1500.25f + static_cast<float>(r2 - 1500));

  // e is the number of frames since the start. The stage changes at 13, 51 and 71, and the unit is
  // back at 121; the default branch checks that nothing happens on the frames between.
  for (uint32_t e = 1; e <= 121; ++e) {  // the unit update stops stepping a unit that is back
    set_frame(1000 + e);
    const size_t cues = cue->count(), effects = effect->count();
    EXPECT_EQ(step(u), 0u) << e;
    const bool vanished = (flags(u) & ur::kVanished) != 0;
    if (vanished) {
      // A vanished unit can't be hit, whatever its hit frame says.
      EXPECT_EQ(run(units::kUnitHitWindowOpen, {u}), 0u) << e;
    }
    switch (e) {
      case 13:
        EXPECT_EQ(stage(u), 1u);
        ASSERT_EQ(effect->count(), effects + 1);
        // The first effect appears at the old position, as the unit isn't moved until frame 51.
        EXPECT_EQ(effect_at.back(), (std::array<float, 3>{2000.5f, 1500.25f, 13.0f}));  // 3 + 20 x 1 / 2
        EXPECT_EQ(args(effect->last(), 4), (std::vector<uint32_t>{effect->last().a[0], 0, 1, float_bits(1)}));
        EXPECT_EQ(stack(effect->last(), 2), (std::vector<uint32_t>{ud::kTeleportEffect, 0}));
        EXPECT_EQ(cue->count(), cues + 1);
        EXPECT_EQ(cue->last().a[0], 48u);
        break;
      case 51: {
        EXPECT_EQ(stage(u), 2u);
        EXPECT_EQ(random_state(), rng.state);  // one try: three draws
        EXPECT_EQ(mem.read_f32(u + ur::kPosition), static_cast<float>(x));
        EXPECT_EQ(mem.read_f32(u + ur::kPosition + 4), static_cast<float>(y));
        EXPECT_EQ(mem.read_f32(u + ur::kPosition + 8), 3.0f);
        EXPECT_EQ(mem.read_u16(u + ur::kHeading), heading);
        // The unit was created in zone 1; placing puts it in zone 0, and its grid entry in cell 0.
        EXPECT_EQ(mem.read_u8(u + ur::kZone), 0u);
        const uint32_t en = entry(entry_of(u));
        ASSERT_NE(en, 0u);
        // The unit has a grid entry again, but with no owner and kind 0x4000. This holds the spot
        // while the unit is still vanished; its process and kind 8 return on frame 121.
        EXPECT_EQ(mem.read_u32(en + ge::kOwner), 0u);
        EXPECT_EQ(mem.read_u32(en + ge::kKindBits), 0x4000u);
        EXPECT_EQ(static_cast<int16_t>(mem.read_u16(en + ge::kX)), x);
        EXPECT_EQ(mem.read_u16(en + ge::kCell), 0u);
        EXPECT_EQ(effect->count(), effects);
        break;
      }
      case 71:
        EXPECT_EQ(stage(u), 3u);
        ASSERT_EQ(cue->count(), cues + 2);
        // The shared log holds the calls of all fakes in order. Cue 29 is third from the end, so
        // it has to come before the cue 48 that ends this frame's sounds.
        EXPECT_EQ(gametest::calls()[gametest::calls().size() - 3].a[0], 29u);
        EXPECT_EQ(cue->last().a[0], 48u);
        EXPECT_EQ(effect_at.back(), (std::array<float, 3>{static_cast<float>(x), static_cast<float>(y), 13.0f}));
        EXPECT_EQ(stack(effect->last(), 2), (std::vector<uint32_t>{ud::kTeleportEffect, 1}));
        break;
      case 121: {
        EXPECT_EQ(flags(u) & ur::kVanished, 0u);
        const uint32_t en = entry(entry_of(u));
        // The entry that held the spot becomes the unit's own again, with its process as owner and
        // kind 8. From here on queries see it as a unit.
        EXPECT_EQ(mem.read_u32(en + ge::kOwner), process);
        EXPECT_EQ(mem.read_u32(en + ge::kKindBits), 8u);
        ASSERT_EQ(snap->count(), 1u);
        EXPECT_EQ(args(snap->last(), 2), (std::vector<uint32_t>{u + ur::kBody, entry_of(u)}));
        // Coming back blends toward the camera offsets for argument 1, where the start blends
        // toward those for argument 0.
        EXPECT_EQ(blend->last().a[1], units::unit_camera_offsets(rdram(), 3, 1));
        break;
      }
      default:
        EXPECT_EQ(effect->count(), effects) << e;
        // The bounds are exact: frame 12 is still stage 0, 50 still stage 1 and 70 still stage 2.
        EXPECT_EQ(stage(u), e < 13 ? 0u : e < 51 ? 1u : e < 71 ? 2u : 3u) << e;
        EXPECT_EQ(vanished, e < 121) << e;
        break;
    }
  }
  // The corners are snapped to the ground once, on the return, and not when the unit is placed on
  // frame 51.
  EXPECT_EQ(snap->count(), 1u);
  EXPECT_EQ(blend->count(), 2u);  // on leaving and on coming back
}

TEST_F(Teleport, AHundredFailingTriesReturnMinusOneAfterThreeHundredDraws) {
  // Zone 0's inner rectangle lies where no try can land: near (-3000, -3000) tries fall within
  // -7499..-1501, the others about (100 / 2 - 1500) within -4449..1549.
  set_rect(0, zn::kInner, 3000, 3000, 3100, 3100);
  const uint32_t u = human_unit(-3000, -3000);
  set_frame(500);
  run(units::kStartUnitTeleport, {u, 0});
  // Setting the stage by hand skips the effect of frame 13. Frame 551 is 51 frames after the
  // start, the point at which the placing search runs.
  mem.write_u32(u + ur::kTeleportStage, 1);
  set_frame(551);
  const uint32_t before = random_state();
  EXPECT_EQ(step(u), static_cast<uint32_t>(-1));
  // Each try draws x, y and heading before it is judged, so 100 tries use 100 x 3 = 300 numbers
  // even if the position alone rules them out.
  EXPECT_EQ(draws_between(before, random_state()), 300);
  // After a failed search the stage is still 1 and no grid entry is held, so the unit isn't left
  // half placed. The caller learns of it from the -1.
  EXPECT_EQ(stage(u), 1u);
  EXPECT_EQ(entry_of(u), 0xFFFFu);
}

TEST_F(Teleport, StartStopsTheLoopsReleasesTheEntryAndBlendsOnlyAFollowingView) {
  const uint32_t u = human_unit(100, 100);
  const uint32_t index = entry_of(u);
  // The three handles differ so that the order of the stop calls can be read off: charge, engine,
  // boost.
  mem.write_u32(u + ur::kChargeSound, 0xC);
  mem.write_u32(u + ur::kEngineSound, 0xE);
  mem.write_u32(u + ur::kBoostSound, 0xB);
  mem.write_u32(u + ur::kSegment, 0x80400000);
  const size_t free_before = free_entries();
  set_frame(321);
  run(units::kStartUnitTeleport, {u, 150});
  ASSERT_EQ(stop->count(), 3u);
  EXPECT_EQ(stop->calls()[0].a[0], 0xCu);
  EXPECT_EQ(stop->calls()[1].a[0], 0xEu);
  EXPECT_EQ(stop->calls()[2].a[0], 0xBu);
  for (uint32_t slot : {ur::kChargeSound, ur::kEngineSound, ur::kBoostSound}) EXPECT_EQ(mem.read_u32(u + slot), 0u);
  // The released entry goes to the head of the free list, so the head must equal the unit's old
  // index. The unit's own index becomes 0xFFFF, which stands for no entry.
  EXPECT_EQ(free_entries(), free_before + 1);
  EXPECT_EQ(free_head(*this), index);
  EXPECT_EQ(entry_of(u), 0xFFFFu);
  EXPECT_EQ(mem.read_u32(u + ur::kSegment), 0u);
  EXPECT_EQ(mem.read_u32(u + ur::kTeleportFrames), 150u);
  EXPECT_EQ(mem.read_u32(u + ur::kTeleportStart), 321u);
  EXPECT_EQ(stage(u), 0u);
  ASSERT_EQ(blend->count(), 1u);
  EXPECT_EQ(args(blend->last(), 2),
            (std::vector<uint32_t>{owner + pr::kCamera, units::unit_camera_offsets(rdram(), 3, 0)}));

  struct Case {
    uint8_t flags;
    uint32_t choice;
    bool follows;
  };
  // The cases lack, in turn, the view flag, a nonzero view choice and a camera target on the unit.
  // The count stays at the 1 from above, so none of them blends.
  for (const Case& c : {Case{pr::kHuman, 1, true}, Case{pr::kHasView, 0, true}, Case{pr::kHasView, 1, false}}) {
    const uint32_t v = human_unit(300, 300);
    mem.write_u8(owner + pr::kFlags, c.flags);
    mem.write_u32(owner + pr::kViewChoice, c.choice);
    // Has to follow human_unit, which points the camera at the new unit.
    if (!c.follows) mem.write_u32(owner + pr::kCameraTarget, 0);
    run(units::kStartUnitTeleport, {v, 0});
    EXPECT_EQ(blend->count(), 1u) << int{c.flags} << " " << c.choice << " " << c.follows;
  }
}

TEST_F(UnitServices, AWarpWaitsForAFreeSpotOfItsFourAndThenCountsDown) {
  Recorder& snap = fake(game::collision::kSnapCornersToGround);
  const uint32_t u = create({.x = 100, .y = 100, .heading = 5});
  const uint32_t index = entry_of(u);
  const uint32_t spots = scratch(48);
  // A spot takes 12 bytes: x and y as floats, the heading in a halfword at +8 and the zone in a
  // byte at +10. The values differ from spot to spot, so the one chosen can be recognised.
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t s = spots + 12 * i;
    K(s, 1000.5f + 100 * i);
    K(s + 4, -500.75f);
    mem.write_u16(s + 8, static_cast<uint16_t>(0x1000 * i));
    mem.write_u8(s + 10, static_cast<uint8_t>(i % 2));
  }
  mem.write_u32(u + ur::kWarpSpots, spots);
  mem.write_u32(u + ur::kFlags, flags(u) | ur::kWarping);
  mem.write_u32(u + ur::kWarpProgress, 0);
  // With a rate of 0.5 and a limit of 1.0, the first step reaches 0.5 and asks for no spot; the
  // second reaches 1.0 and starts asking.
  K(ud::kWarpRate, 0.5f);
  K(ud::kWarpRateBoost, 1.0f);
  K(ud::kWarpCountdown, 30.0f);
  D(ud::kWarpDone, 1.0);
  Recorder& free_spot = fake(units::kIsSpawnSpotFree).returns(0);

  run(units::kUnitWarpStep, {u});
  EXPECT_EQ(mem.read_f32(u + ur::kWarpProgress), 0.5f);
  EXPECT_EQ(free_spot.count(), 0u);
  for (int frame = 0; frame < 2; ++frame) {
    run(units::kUnitWarpStep, {u});
    // While all four spots are blocked, each step asks for all of them again: 4 calls after the
    // first round, 8 after the second. The unit stays at x = 100 and remains in the warping state.
    EXPECT_EQ(free_spot.count(), 4u * (frame + 1));
    EXPECT_EQ(flags(u) & (ur::kWarping | ur::kAfterWarp), ur::kWarping);
    EXPECT_EQ(mem.read_f32(u + ur::kPosition), 100.0f);
  }
  // This is the second spot: 1000.5 + 100 cut to 1100, -500.75 cut to -500, heading 0x1000 and
  // zone 1. The stack words after the zone are the query 1, no zone check and no owner to ignore.
  EXPECT_EQ(args(free_spot.calls()[1], 4), (std::vector<uint32_t>{3, 1100, static_cast<uint32_t>(-500), 0x1000}));
  EXPECT_EQ(stack(free_spot.calls()[1], 4), (std::vector<uint32_t>{1, 1, 0, 0}));

  // The third spot is free; under a boost window the progress grows by the other rate.
  free_spot.returns({0, 0, 1});
  mem.write_u32(u + ur::kBoostEnd, 99);
  run(units::kUnitWarpStep, {u});
  EXPECT_EQ(flags(u) & (ur::kWarping | ur::kAfterWarp), ur::kAfterWarp);
  // On success the progress field is reused as the countdown and set to 30, so the value it had
  // reached is gone.
  EXPECT_EQ(mem.read_f32(u + ur::kWarpProgress), 30.0f);
  // The third spot has index 2: x is 1000.5 + 200, the heading 0x1000 x 2 and the zone 2 % 2 = 0.
  // The unit takes the exact floats, while the grid entry gets them cut to 1200 and -500.
  EXPECT_EQ(mem.read_f32(u + ur::kPosition), 1200.5f);
  EXPECT_EQ(mem.read_f32(u + ur::kPosition + 4), -500.75f);
  EXPECT_EQ(mem.read_u16(u + ur::kHeading), 0x2000u);
  EXPECT_EQ(mem.read_u8(u + ur::kZone), 0u);
  // The index is the one from before the warp. Unlike the teleport, the warp moves the unit's
  // entry instead of releasing it and taking a new one.
  const uint32_t en = entry(index);
  EXPECT_EQ(static_cast<int16_t>(mem.read_u16(en + ge::kX)), 1200);
  EXPECT_EQ(static_cast<int16_t>(mem.read_u16(en + ge::kY)), -500);
  EXPECT_EQ(mem.read_u16(en + ge::kHeading), 0x2000u);
  EXPECT_EQ(mem.read_u16(en + ge::kCell), 0u);
  EXPECT_EQ(args(snap.last(), 2), (std::vector<uint32_t>{u + ur::kBody, index}));

  // The countdown of the timed state.
  K(ud::kWarpCountdownStep, 20.0f);
  // The countdown goes 30, 10, -10. The flag survives at 10 and is cleared below zero, and the
  // field keeps -10 instead of being set to 0.
  run(units::kCountdownWarpFlag, {u});
  EXPECT_EQ(flags(u) & ur::kAfterWarp, ur::kAfterWarp);
  run(units::kCountdownWarpFlag, {u});
  EXPECT_EQ(flags(u) & ur::kAfterWarp, 0u);
  EXPECT_EQ(mem.read_f32(u + ur::kWarpProgress), -10.0f);
}

TEST_F(UnitServices, HitWindow) {
  set_frame(1000);
  struct Case {
    uint32_t flags;
    int32_t hit;
    uint32_t open;
  };
  // On frame 1000 a hit on 956 is 44 frames old and leaves the window open, while one on 955 is 45
  // old and closes it. A hit frame of -1 is open despite its age, and a later frame such as 1001
  // is open as well. The decoy flag opens the window where age 100 would close it, but the
  // vanished flag outranks it.
  for (const Case& c : {Case{ur::kVanished | ur::kDecoy, -1, 0}, Case{ur::kDecoy, 900, 1}, Case{0, -1, 1},
                        Case{0, 956, 1}, Case{0, 955, 0}, Case{0, -100, 0}, Case{0, 1001, 1}}) {
    const uint32_t u = place_unit({.owner = 0, .type = 3, .flags = c.flags});
    mem.write_u32(u + ur::kHitFrame, static_cast<uint32_t>(c.hit));
    EXPECT_EQ(run(units::kUnitHitWindowOpen, {u}), c.open) << c.flags << " " << c.hit;
  }
}

TEST_F(UnitServices, CuesOfHumanAndComputerUnits) {
  Recorder& cue = fake(uc::kPlaySoundCue, "playSoundCue").returns(0x77);
  Recorder& at = fake(uc::kPlaySoundAt, "playSoundAt").returns(0x88);
  const uint32_t human = place_unit({.owner = 0, .type = 3, .flags = ur::kPadDriven});
  const uint32_t computer = place_unit({.owner = 1, .type = 3, .x = 4, .y = 5, .zone = 1});
  EXPECT_EQ(run(units::kPlayUnitCue, {human, 12}), 0x77u);
  EXPECT_EQ(cue.last().a[0], 12u);
  EXPECT_EQ(at.count(), 0u);
  // The computer unit's sound is played at its position, and the handle 0x88 is dropped: the
  // caller gets 0 and has nothing to stop later.
  EXPECT_EQ(run(units::kPlayUnitCue, {computer, 13}), 0u);
  EXPECT_EQ(args(at.last(), 4), (std::vector<uint32_t>{13, float_bits(4), float_bits(5), float_bits(1)}));
  EXPECT_EQ(at.last().stack[0], 1u);
  EXPECT_EQ(cue.count(), 1u);
}

TEST_F(UnitServices, EngineChargeAndBoostSounds) {
  Recorder& cue = fake(uc::kPlaySoundCue, "playSoundCue").returns(0x70);
  Recorder& active = fake(uc::kIsSoundHandleActive, "isSoundHandleActive").returns(1);
  Recorder& stop = fake(uc::kStopSound, "stopSound");
  Recorder& level = fake(game::audio::kMusicPlayerSetHandleLevel);
  Recorder& pitch = fake(game::audio::kMusicPlayerSetHandleFloat);
  // The engine's pitch is (speed ratio + offset) / divisor x the type's pitch. Types 3 and 4 get
  // different pitches so that their results can't be confused.
  K(ud::kPitchOffset, 0.5f);
  K(ud::kPitchDivisor, 2.0f);
  K(ud::kTypePitches + 4 * 3, 2.0f);
  K(ud::kTypePitches + 4 * 4, 3.0f);
  D(ud::kBoostThreshold, 0.75);
  K(ud::kBoostOffset, 0.5f);
  K(ud::kBoostLevel, 100.0f);
  const uint32_t u = place_unit({.owner = 0, .type = 3, .flags = ur::kPadDriven});
  // A ratio of 5 / 10 = 0.5 lies below the boost threshold of 0.75, so the boost must be silent at
  // first.
  K(u + ur::kSpeed, 5.0f);
  K(u + ur::kTopSpeed, 10.0f);
  auto cues = [&] {
    std::vector<uint32_t> out;
    for (const Seen& s : cue.calls()) out.push_back(s.a[0]);
    return out;
  };

  // A shot on frame 100: cue 71, its level rising from the fifth frame, stopped after eight.
  mem.write_u32(u + ur::kLastShell, 100);
  // A handle left from an earlier boost, there so that the first update has something to stop.
  mem.write_u32(u + ur::kBoostSound, 0xB0);
  for (uint32_t t = 0; t <= 8; ++t) {
    set_frame(100 + t);
    const size_t levels = level.count();
    run(units::kUpdateUnitEngineSound, {u});
    if (t == 0) {
      EXPECT_EQ(cues(), (std::vector<uint32_t>{71, 36}));  // the charge, then the engine
      EXPECT_EQ(mem.read_u32(u + ur::kChargeSound), 0x70u);
      EXPECT_EQ(mem.read_u32(u + ur::kEngineSound), 0x70u);
    }
    if (t >= 4 && t < 8) {
      ASSERT_EQ(level.count(), levels + 2) << t;
      // The level climbs over four frames: 0, 63, 127, 191 for t = 4 to 7, by integer division.
      // The fake gives charge and engine the same handle 0x70, so the order of the calls tells
      // them apart: charge first, engine last.
      EXPECT_EQ(args(level.calls()[levels], 2), (std::vector<uint32_t>{0x70, (255 * t - 1020) / 4})) << t;
    } else {
      EXPECT_EQ(level.count(), levels + 1) << t;  // the engine's 127 only
    }
    EXPECT_EQ(args(level.last(), 2), (std::vector<uint32_t>{0x70, 127}));
    EXPECT_EQ(args(pitch.last(), 2), (std::vector<uint32_t>{0x70, float_bits(1.0f)}));  // (0.5 + 0.5) / 2 x 2
  }
  EXPECT_EQ(mem.read_u32(u + ur::kChargeSound), 0u);
  EXPECT_EQ(cues().size(), 2u);  // the engine went on playing
  // The boost was stopped on the first frame (the ratio 0.5 is below the threshold).
  EXPECT_EQ(stop.calls()[0].a[0], 0xB0u);
  EXPECT_EQ(stop.last().a[0], 0x70u);
  EXPECT_EQ(mem.read_u32(u + ur::kBoostSound), 0u);

  // An engine that ended restarts; above the threshold the boost plays.
  active.returns(0);
  // The ratio is now 0.8, above the threshold. As the fake reports no handle as active, the
  // engine's cue has to be started again too.
  K(u + ur::kSpeed, 8.0f);
  const size_t before = cue.count();
  run(units::kUpdateUnitEngineSound, {u});
  ASSERT_EQ(cue.count(), before + 2);
  EXPECT_EQ(cue.calls()[before].a[0], 36u);
  EXPECT_EQ(cue.last().a[0], 38u);
  EXPECT_EQ(args(level.last(), 2), (std::vector<uint32_t>{0x70, 60}));  // (0.8 - 0.5) x 2 x 100
  // The last pitch call belongs to the boost; the engine's would be (0.8 + 0.5) / 2 x 2 = 1.3.
  EXPECT_EQ(args(pitch.last(), 2), (std::vector<uint32_t>{0x70, float_bits(2.0f)}));

  // Type 4 has engine cue 49 and no boost; a computer unit has no sounds.
  mem.write_u32(u + ur::kType, 4);
  mem.write_u32(u + ur::kEngineSound, 0);
  const size_t stops = stop.count();
  run(units::kUpdateUnitEngineSound, {u});
  EXPECT_EQ(cue.last().a[0], 49u);
  EXPECT_EQ(stop.count(), stops);
  // Counts the calls of all fakes, so the check below covers starting, stopping, level and pitch
  // at once.
  const size_t all = gametest::calls().size();
  const uint32_t computer = place_unit({.owner = 1, .type = 3});
  run(units::kUpdateUnitEngineSound, {computer});
  EXPECT_EQ(gametest::calls().size(), all);
}

TEST_F(UnitServices, StepOperations) {
  K(ud::kSpringPull, -0.5f);
  K(ud::kSpringDamping, 0.5f);
  const uint32_t u = create({.x = 10.75f, .y = -20.25f, .height = 5.9f, .heading = 0x300});
  const float springs[4] = {4, 2, 2, 6};
  // The values are two pairs of offset and speed, (4, 2) and (2, 6). The new speed is worked out
  // first and then added to the offset, so the second pair ends at 2 + 2.5 = 4.5. Adding the old
  // speed would give 8.
  for (uint32_t i = 0; i < 4; ++i) K(u + ur::kSprings + 4 * i, springs[i]);
  run(units::kStepUnitSprings, {u});
  EXPECT_EQ(mem.read_f32(u + ur::kSprings), 4.0f);      // w = (-2 + 2) / 2 = 0
  EXPECT_EQ(mem.read_f32(u + ur::kSprings + 4), 0.0f);
  EXPECT_EQ(mem.read_f32(u + ur::kSprings + 8), 4.5f);  // w = (-1 + 6) / 2 = 2.5
  EXPECT_EQ(mem.read_f32(u + ur::kSprings + 12), 2.5f);

  mem.write_u16(u + ur::kHeading, 0x4321);
  K(u + ur::kPosition, 300.5f);
  // The fields were written directly, so the entry still has the old heading and x until this
  // call. y = -20.25 and height 5.9 are cut to -20 and 5.
  run(units::kSyncUnitGridEntry, {u});
  const uint32_t en = entry(entry_of(u));
  EXPECT_EQ(mem.read_u16(en + ge::kHeading), 0x4321u);
  EXPECT_EQ(static_cast<int16_t>(mem.read_u16(en + ge::kX)), 300);
  EXPECT_EQ(static_cast<int16_t>(mem.read_u16(en + ge::kY)), -20);
  EXPECT_EQ(mem.read_u16(en + ge::kZ), 5u);

  // Two sequence channels: entries of 12 bytes whose word +8 is the duration.
  const uint32_t seq = scratch(48);
  const uint32_t durations[4] = {5, 0, 3, 7};
  for (uint32_t i = 0; i < 4; ++i) mem.write_u32(seq + 12 * i + 8, durations[i]);
  mem.write_u32(u + ur::kSequenceEntries, seq);
  // The channels share one block: the first uses entries 0 and 1, the second starts at entry 2,
  // which is 24 bytes in.
  mem.write_u32(u + ur::kSequenceEntries + 4, seq + 24);
  mem.write_u32(u + ur::kSequenceStarts, 10);
  mem.write_u32(u + ur::kSequenceStarts + 4, 13);
  // After 4 of 5 frames and 1 of 3, neither channel is due.
  set_frame(14);
  run(units::kAdvanceUnitSequences, {u});
  EXPECT_EQ(mem.read_u32(u + ur::kSequenceEntries), seq);  // 4 of 5 frames
  EXPECT_EQ(mem.read_u32(u + ur::kSequenceEntries + 4), seq + 24);
  set_frame(16);
  run(units::kAdvanceUnitSequences, {u});
  // On frame 16 the first channel is at 6 of 5 frames and the second at exactly 3 of 3, so
  // reaching the duration is enough to move on. The new start is the current frame, 16, unless the
  // new entry has duration 0.
  EXPECT_EQ(mem.read_u32(u + ur::kSequenceEntries), seq + 12);
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(u + ur::kSequenceStarts)), -1000);  // duration 0
  EXPECT_EQ(mem.read_u32(u + ur::kSequenceEntries + 4), seq + 36);
  EXPECT_EQ(mem.read_u32(u + ur::kSequenceStarts + 4), 16u);
  // The first channel started at -1000 with duration 0, so by elapsed time alone it would be due.
  // A duration of 0 has to be treated as idle, or the channel would run past its entries.
  set_frame(400);
  run(units::kAdvanceUnitSequences, {u});
  EXPECT_EQ(mem.read_u32(u + ur::kSequenceEntries), seq + 12);  // an idle channel stays

  // Just the pair (2, 1) in this order gives 1. With 0x102 the low byte is 2 but the result is 0,
  // so more than the low byte is compared.
  for (const auto& [a, b, want] : {std::tuple{2u, 1u, 1u}, std::tuple{1u, 2u, 0u}, std::tuple{2u, 2u, 0u},
                                   std::tuple{0u, 1u, 0u}, std::tuple{0x102u, 1u, 0u}}) {
    EXPECT_EQ(run(units::kIsPairTwoOne, {a, b}), want) << a << " " << b;
  }
}

}  // namespace unit_services_test
}  // namespace
}  // namespace unittest
