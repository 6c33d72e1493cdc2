// Moving item chains (kind 1) and their cars (kind 2) on the real process pool, passes, generator
// and math library, with recorders at the grid, the sound routines, the bursts, the effects, the
// toppling part, the view masks and the model queue: the eased speed, the motion in both modes with
// the boxes in and out of the window, the running sound, the cars' messages and fates, the
// spreading destruction, the draw, the leading car, a long run in two windows, and a level loaded
// by the real loadWorldPackage.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/objects/contract.h"
#include "game/objects/item_chains.h"
#include "game/weapons/contract.h"
#include "tests/game/objects/kind_world.h"
#include "tests/game/weapons/item_world.h"

namespace {
namespace item_chains_test {

using namespace kindtest;
namespace ch = game::objects::item_chain;
namespace car = game::objects::chain_car;
namespace cd = game::objects::chain_data;

// Entry points of the chain code, run directly or through the process pass. The addresses from
// kStopSound to kNearPoint are replaced by recorders in SetUp, while kMessageAllProcesses is run
// as it is.
constexpr uint32_t kItemChainSpeed = 0x800EE490, kAddCar = 0x800EF400;
constexpr uint32_t kUpdate = 0x800EED90, kChainMessage = 0x800EFBFC, kCarMessage = 0x800EFB90;
constexpr uint32_t kCarContact = 0x800EFB30;
constexpr uint32_t kStopSound = 0x80097BA4, kPlayCue = 0x80097A6C, kHandleActive = 0x800981E0;
constexpr uint32_t kLoudness = 0x80097EE4, kNearPoint = 0x800A2B9C, kMessageAllProcesses = 0x800A2154;
constexpr uint32_t kHandle = 0x4411, kLights = 0x80456000;
// Four different values, one for each role of a car, so that a recorded argument tells which part
// or burst was used. A damaged car, for example, must burst with kDamageBurst and then draw
// kDamagedPart.
constexpr uint32_t kDrawn = 0x80500000, kDamageBurst = 0x80501000, kDestructionBurst = 0x80502000,
                   kDamagedPart = 0x80503000;
// The height has a fraction on purpose: the grid is given 7 for 7.5, while the effects, the
// toppled part and the draw matrix must keep 7.5.
constexpr float kStartX = 100.0f, kStartY = 200.0f, kChainHeight = 7.5f;
constexpr uint8_t kZone = 2;
constexpr int32_t kFrame = 500;

// The game data of the chains and the recorders, as every chain world has them.
void chain_constants(gametest::GameWorld& w) {
  // With these numbers the expected speeds are easy to work out by hand: the square root of the
  // distance to the end over 10, and a fixed 3, 9 or 2 tenths right beside an end. The speed test
  // lists the cases.
  w.K(cd::kEaseForward, 100.0f);
  w.K(cd::kEaseStartFactor, 3.0f);
  w.K(cd::kEaseEndFactor, 9.0f);
  w.K(cd::kEaseBackward, 50.0f);
  w.K(cd::kEaseBackwardFactor, 2.0f);
  w.K(cd::kEaseDivisor, 10.0f);
  w.K(cd::kForwardMargin, 1.0f);
  w.K(cd::kBackwardThreshold, 1.0f);
  w.K(cd::kRestartMargin, 2.0f);
  w.K(cd::kSoundPointDivisor, 2.0f);
  // This one is written with D as a double, while its neighbours are written with K as floats.
  w.D(cd::kSilence, 0.01);
  // A newly started cue and one already running have different factors, so the same motion gives
  // 500 on the first update and 250 on the next, and the sound test can tell the two paths apart.
  w.K(cd::kNewCueFactor, 100.0f);
  w.K(cd::kRunningCueFactor, 50.0f);
  w.K(cd::kWindowEndMargin, 50.0f);
  w.K(cd::kWindowStart, -50.0f);
  // A 4 by 4 identity matrix of floats followed by a 17th word of 0. Words 0, 5, 10 and 15 are the
  // diagonal; the e < 16 condition leaves the last word out of it.
  for (uint32_t e = 0; e < 17; ++e) w.K(cd::kDrawMatrixTemplate + 4 * e, e % 5 == 0 && e < 16 ? 1.0f : 0.0f);
  // Ordinary running. With set-up kind 10 the chain stands still, which one test below switches on
  // for itself.
  w.mem.write_u32(game::kSetupKind, 2);
}

// The defaults describe an ordinary car of type 0, so a test names only the fields it cares about.
// Lengths matter most: they place every following car, and their sum shortens the way the head can
// travel.
struct CarSpec {
  int32_t type = 0, width = 30, length = 40, top = 25;
  int32_t damaged_height = 12;
};

// A chain record in the pool, in the state the spawner leaves, on a track along y from the start
// point, with cars made by the real func_800EF400.
uint32_t make_chain(gametest::GameWorld& w, float track, uint16_t speed, uint16_t wait, uint8_t mode,
                    const std::vector<CarSpec>& cars) {
  // The fields are written by hand because the spawner is not run here. The length, head and first
  // car must be cleared before the first car is added, since the real routine places each car
  // behind those already linked.
  const uint32_t r = w.place_process(game::objects::kItemChainKind);
  w.K(r + ch::kStart, kStartX);
  w.K(r + ch::kStart + 4, kStartY);
  w.K(r + ch::kTrackLength, track);
  w.K(r + ch::kHeight, kChainHeight);
  // The window reaches 50 units beyond both ends of the track. For a track of 300 it is -50 to
  // 350, and a car beyond it gives up its grid box.
  w.K(r + ch::kWindowStart, -50.0f);
  w.K(r + ch::kWindowEnd, track + 50.0f);
  w.mem.write_u16(r + ch::kHeading, 0);
  w.mem.write_u8(r + ch::kZone, kZone);
  w.K(r + ch::kCarsLength, 0.0f);
  w.K(r + ch::kHead, 0.0f);
  w.mem.write_u32(r + ch::kFirstCar, 0);
  // Speed and wait are neighbouring halfwords, written together from the speed's offset.
  w.halves(r + ch::kSpeed, {speed, wait});
  // A stamp of 0 at frame 500 means that 500 frames have already been waited. A wait of 5 is
  // therefore over in the first update, while a wait of 5000 keeps a chain standing for a whole
  // test.
  w.mem.write_u32(r + ch::kStamp, 0);
  w.bytes(r + ch::kMode, {mode, ch::kWaitingAtStart});
  w.mem.write_u16(r + ch::kStep, 0);
  w.mem.write_u32(r + ch::kSound, 0);
  for (const CarSpec& c : cars) {
    // The first four arguments go in registers and the other six on the stack, in the order top,
    // drawn part, damage burst, destruction burst, damaged part and damaged height. Swapping two
    // of them would still run but mislabel the car.
    w.run(kAddCar, {r, static_cast<uint32_t>(c.type), static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.length)},
          {static_cast<uint32_t>(c.top), kDrawn, kDamageBurst, kDestructionBurst, kDamagedPart,
           static_cast<uint32_t>(c.damaged_height)});
  }
  return r;
}

// Walks the links from the first car, so index 0 is the car that was added first. The limit of 8
// ends the walk if a broken list runs in a circle; a test that expects 2 or 3 cars then fails
// instead of hanging.
std::vector<uint32_t> cars_of(const gametest::GameWorld& w, uint32_t chain) {
  std::vector<uint32_t> out;
  for (uint32_t c = w.mem.read_u32(chain + ch::kFirstCar); c != 0 && out.size() < 8; c = w.mem.read_u32(c + car::kNext)) {
    out.push_back(c);
  }
  return out;
}

// A world in which the chain code, the pool and the passes are real and everything the chain calls
// outward is recorded. Tests set the fields of a record, run an update or a single routine, and
// then read both the record and the recorded calls.
class Chains : public KindWorld {
 protected:
  void SetUp() override {
    stood_in.clear();
    KindWorld::SetUp();
    chain_constants(*this);
    at_frame(kFrame);
    // The count already includes the call being answered, so the first box is 30, the second 31.
    // Distinct boxes let a test see which car was clamped, released or drawn.
    grid_register = &fake(game::collision::kGridRegister).does([this](uint8_t*, quorl_context* ctx) {
      quorl::set_gpr_s32(ctx, quorl::r_v0, 29 + static_cast<int32_t>(grid_register->count()));
    });
    release = &fake(game::collision::kGridRelease);
    clamp = &fake(game::collision::kGridClampEntryToCell);
    near = &fake(kNearPoint, "messageProcessesNearPoint");
    stop = &fake(kStopSound, "stopSound");
    // The returned handle is not 0, because a chain reads 0 in its sound field as having no sound.
    play = &fake(kPlayCue, "playSoundCueWithLevels").returns(kHandle);
    active = &fake(kHandleActive, "isSoundHandleActive").returns(1);
    level = &fake(game::audio::kMusicPlayerSetHandleLevel);
    // Half loudness keeps the product with the speed easy to follow: 0.5 x 10 x 100 is 500.
    loudness = &fake(kLoudness, "soundLoudnessAt").returns_float(0.5f);
    burst = &fake(game::weapons::kParticleBurst);
    effect = &fake(game::weapons::kSpawnEffect);
    kind49 = &fake(game::objects::kSpawnObjectKind49);
    // The two masks differ so that the value reaching the model queue shows whether a car was
    // checked by its grid box (3) or by its position and radius (5).
    entry_views = &fake(game::scene::kEntryViewMask).returns(0x3);
    visible = &fake(game::scene::kVisibleViewMask).returns(0x5);
    fake(game::scene::kApplySceneLights).returns(kLights);
    queue = &fake(game::scene::kQueueModelForViews);
    // Calls made during the set-up are dropped, so each test counts from zero.
    calls().clear();
  }

  float head(uint32_t r) const { return mem.read_f32(r + ch::kHead); }
  uint8_t state(uint32_t r) const { return mem.read_u8(r + ch::kState); }
  // The step is a signed halfword: negative while the chain runs back. Reading it unsigned would
  // turn -10 into 65526.
  int16_t step(uint32_t r) const { return static_cast<int16_t>(mem.read_u16(r + ch::kStep)); }
  // Signed, because the fates of a car are kept as negative hit points such as -1 and -100.
  int32_t hp(uint32_t c) const { return static_cast<int32_t>(mem.read_u32(c + car::kHitPoints)); }
  // 0xFFFF means that the car has no box in the grid.
  uint16_t box(uint32_t c) const { return mem.read_u16(c + car::kEntry); }
  // One update of the chain through the update pass; the verdict word.
  void update() { run(kRunProcessUpdates, {0}); }
  // The two leading floats travel in f12 and f14 and still use up a0 and a1, so the speed goes
  // into a2 as raw bits, the mode into a3 and the direction onto the stack. Here x is the far end
  // of the way and p the present position.
  float speed(float x, float p, float v, uint32_t mode, uint32_t direction) {
    return call(kItemChainSpeed, {.a = {0, 0, bits(v), mode}, .stack = {direction}, .f12 = x, .f14 = p}).f0();
  }
  // Joins the register and stack arguments into one list, so a call with many parameters can be
  // compared in a single line. Index 4 of the list is the first word on the stack.
  static std::vector<uint32_t> args(const Seen& s, size_t n) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(i < 4 ? s.a[i] : s.stack[i - 4]);
    return out;
  }

  Recorder *grid_register = nullptr, *release = nullptr, *clamp = nullptr, *near = nullptr, *stop = nullptr,
           *play = nullptr, *active = nullptr, *level = nullptr, *loudness = nullptr, *burst = nullptr,
           *effect = nullptr, *kind49 = nullptr, *entry_views = nullptr, *visible = nullptr, *queue = nullptr;
};

// ---- the eased speed ------------------------------------------------------------------------------

TEST_F(Chains, SpeedEasesNearBothEndsAndScalesWithTheFrameTime) {
  // A frame scale of 2 doubles the speed of 3, so the full speed is 6 per update. Every expected
  // value is built from that product, which also proves that the scale is applied to the eased
  // cases.
  K(game::kFrameTimeScale, 2.0f);
  const float s = 3.0f * 2.0f, x = 1000.0f;
  // Forward at 16 the factor is the root of 16, so 4 tenths; at 975 it is the root of the 25 units
  // left, 5 tenths. At 1 and at 995 the fixed 3 and 9 tenths apply instead. Backward, 991 has 9
  // units behind it and gives 3 tenths, 999 gives the fixed 2. One-way mode ignores the ends
  // altogether.
  struct Case {
    const char* what;
    uint32_t mode, direction;
    float p, expected;
  } cases[] = {
      {"one way", 1, 0, 995.0f, s},
      {"forward, near the start", 0, 0, 16.0f, s * 4.0f / 10.0f},
      {"forward, at the very start", 0, 0, 1.0f, s * 3.0f / 10.0f},
      {"forward, in the middle", 0, 0, 500.0f, s},
      {"forward, near the end", 0, 0, 975.0f, s * 5.0f / 10.0f},
      {"forward, at the very end", 0, 0, 995.0f, s * 9.0f / 10.0f},
      {"backward, in the middle", 0, 1, 500.0f, -s},
      {"backward, near the start", 0, 1, 25.0f, -s * 5.0f / 10.0f},
      {"backward, at the very end", 0, 1, 999.0f, -s * 2.0f / 10.0f},
      {"backward, near the end", 0, 1, 991.0f, -s * 3.0f / 10.0f},
      {"another mode", 2, 0, 500.0f, 0.0f},
      {"another direction", 0, 2, 500.0f, 0.0f},
  };
  // The comparison is exact. Distances that are perfect squares give exact roots, and the expected
  // values multiply before they divide, so a change in the order of the float operations can show
  // up here.
  for (const Case& c : cases) {
    EXPECT_EQ(speed(x, c.p, 3.0f, c.mode, c.direction), c.expected) << c.what;
  }
}

// ---- the motion -----------------------------------------------------------------------------------

TEST_F(Chains, ModeZeroWaitsRunsToTheEndWaitsAndRunsBack) {
  // The cars take up 100 of the 300 units, so the head can travel only 200 before the last car
  // reaches the end of the track.
  const uint32_t r = make_chain(*this, 300.0f, 10, 5, 0, {{.length = 40}, {.length = 60}});
  const float x = 300.0f - 100.0f;
  std::string states;
  // Holds the head of the update before. The exact-arrival check then runs only in the update that
  // reaches the end, and -1 cannot be mistaken for the 200 expected there.
  float last = -1.0f;
  // The loop stops once five states have been seen; 200 frames are only a limit for a chain that
  // gets stuck.
  for (int f = 0; f < 200 && states.size() < 5; ++f) {
    at_frame(kFrame + f);
    update();
    // A digit is added only when the state changes. It is read after the update, so the first
    // digit is the state the chain set off into, not the waiting state that make_chain wrote.
    if (states.empty() || states.back() != static_cast<char>('0' + state(r))) states += static_cast<char>('0' + state(r));
    // Easing may make the step smaller than the speed of 10 but never larger, in either direction,
    // also in the updates that snap to an end.
    EXPECT_LE(std::abs(step(r)), 10);
    if (state(r) == ch::kWaitingAtEnd && last != x) EXPECT_EQ(head(r), x) << "arrives exactly at the end";
    last = head(r);
  }
  // Sets off in the first update (frame 500 is above the wait of 5), then 0 -> 3 -> 1 -> 2 -> 0.
  EXPECT_EQ(states, "03120");
  EXPECT_EQ(cars_of(*this, r).size(), 2u);
}

TEST_F(Chains, ModeZeroArrivesAtZeroAndModeOneJumpsBackToTheStart) {
  // Backward, one step from the start: exactly 0.0.
  const uint32_t back = make_chain(*this, 300.0f, 10, 5, 0, {{.length = 40}});
  // Only 1.5 units are left, so this update arrives. The head must then be exactly 0.0, with no
  // small remainder that would shift every car on the next run.
  K(back + ch::kHead, 1.5f);
  mem.write_u8(back + ch::kState, ch::kBackward);
  update();
  EXPECT_EQ(state(back), ch::kWaitingAtStart);
  EXPECT_EQ(head(back), 0.0f);
  // Arriving writes the current frame into the stamp, from which the next wait is counted.
  EXPECT_EQ(mem.read_u32(back + ch::kStamp), static_cast<uint32_t>(kFrame));
  // One way: near the end it jumps back to 0.0 in one frame; the step is held to -speed.
  const uint32_t one_way = make_chain(*this, 300.0f, 10, 5, 1, {{.length = 40}});
  // The end for one car of 40 on a track of 300 is 260, so 255 is 5 units short of it, close
  // enough for the jump in this update.
  K(one_way + ch::kHead, 255.0f);
  mem.write_u8(one_way + ch::kState, ch::kForward);
  update();
  EXPECT_EQ(state(one_way), ch::kWaitingAtStart);
  EXPECT_EQ(head(one_way), 0.0f);
  // The head really moved by -255, but the stored step is limited to the speed. Other code that
  // reads the step therefore sees an ordinary backward motion, not the jump.
  EXPECT_EQ(step(one_way), -10);
  // An event-script move far ahead is held to +speed.
  run(game::objects::kMoveKind1Object, {one_way, bits(250.0f)});
  // The same limit upward: the head takes the full 250 at once and only the stored step is cut to
  // 10.
  EXPECT_EQ(step(one_way), 10);
  EXPECT_EQ(head(one_way), 250.0f);
}

TEST_F(Chains, CarsLongerThanTheTrackArriveAtOnceBothWays) {
  // Cars of 70 on a track of 50 put the end at -20, behind the start. The chain must not creep
  // there in steps of 10: forward it snaps from 0 to -20 in one update, and backward from -20 to
  // 0.
  const uint32_t r = make_chain(*this, 50.0f, 10, 0, 0, {{.length = 40}, {.length = 30}});
  mem.write_u8(r + ch::kState, ch::kForward);
  update();
  EXPECT_EQ(state(r), ch::kWaitingAtEnd);
  EXPECT_EQ(head(r), -20.0f);
  mem.write_u8(r + ch::kState, ch::kBackward);
  update();
  EXPECT_EQ(state(r), ch::kWaitingAtStart);
  EXPECT_EQ(head(r), 0.0f);
}

TEST_F(Chains, WithSetUpKindTenTheChainStandsStillInSilence) {
  // The chain is given a running state, a position in the middle of the track and a live sound
  // handle, so that either moving or touching the sound would leave a trace.
  const uint32_t r = make_chain(*this, 300.0f, 10, 5, 0, {{.length = 40}});
  mem.write_u8(r + ch::kState, ch::kForward);
  K(r + ch::kHead, 150.0f);
  mem.write_u32(r + ch::kSound, kHandle);
  mem.write_u32(game::kSetupKind, 10);
  update();
  EXPECT_EQ(head(r), 150.0f);
  // Even the loudness is not asked for, so the sound step is skipped as a whole; the handle stays
  // in the record.
  EXPECT_EQ(stop->count() + play->count() + level->count() + loudness->count(), 0u);
  EXPECT_EQ(mem.read_u32(r + ch::kSound), kHandle);
}

TEST_F(Chains, CarsTakeBoxesInsideTheWindowAndGiveThemUpOutside) {
  // Car 0 of width 31 and length 41 (halves 15 and 20), car 1 of length 60.
  const uint32_t r = make_chain(*this, 300.0f, 400, 5, 0, {{.width = 31, .length = 41, .top = 25}, {.length = 60}});
  const std::vector<uint32_t> cars = cars_of(*this, r);
  ASSERT_EQ(cars.size(), 2u);
  // Turns the negative box limits into the unsigned words the recorder keeps; a braced list would
  // refuse the conversion otherwise.
  const auto s = [](int32_t v) { return static_cast<uint32_t>(v); };
  // Both enter: registered at the centres, then told the processes near them.
  run(game::objects::kMoveKind1Object, {r, bits(10.0f)});
  ASSERT_EQ(grid_register->count(), 2u);
  // The centre along the track is 200 + 10 + 20 = 230, the height 7.5 arrives as 7, and the box
  // reaches 15 to each side and 20 to front and rear. The halves of 31 and 41 are truncated.
  EXPECT_EQ(args(grid_register->calls()[0], 13),
            (std::vector<uint32_t>{cars[0], 100, 230, 7, s(-15), 15, s(-20), 20, 0, 25, 0, 0x200000, kZone}));
  EXPECT_EQ(box(cars[0]), 30u);
  EXPECT_EQ(box(cars[1]), 31u);
  // The next car begins at 10 + 41: positions add up the full lengths, and only the half used for
  // the centre is truncated.
  EXPECT_EQ(mem.read_f32(cars[1] + car::kPosition), 51.0f);
  EXPECT_EQ(gametest::names(), (std::vector<std::string>{"gridRegister", "messageProcessesNearPoint", "gridRegister",
                                               "messageProcessesNearPoint"}));
  // Inside with a box: clamped to the new centre, then the processes near it.
  calls().clear();
  run(game::objects::kMoveKind1Object, {r, bits(280.0f)});
  EXPECT_EQ(gametest::names(), (std::vector<std::string>{"gridClampEntryToCell", "messageProcessesNearPoint",
                                               "gridClampEntryToCell", "messageProcessesNearPoint"}));
  // The centre follows the head: 200 + 280 + 20 = 500. Car 1 begins at 321, still short of the
  // window's end at 350, so both cars keep the boxes they have instead of registering again.
  EXPECT_EQ(args(clamp->calls()[0], 3), (std::vector<uint32_t>{30, 100, 500}));
  EXPECT_EQ(near->last().a[0], 31u);
  // Car 1 at 310 + 41 = 351 is past the window's end (350): its box goes.
  calls().clear();
  run(game::objects::kMoveKind1Object, {r, bits(310.0f)});
  EXPECT_EQ(release->count(), 1u);
  EXPECT_EQ(release->last().a[0], 31u);
  EXPECT_EQ(box(cars[1]), 0xFFFFu);
  // Car 0 begins at 310 and is still inside, so each car is tested by its own position and not by
  // that of the chain.
  EXPECT_EQ(box(cars[0]), 30u);
  // A dead car keeps its position updated and its box where it was.
  mem.write_u32(cars[0] + car::kHitPoints, static_cast<uint32_t>(car::kDead));
  calls().clear();
  run(game::objects::kMoveKind1Object, {r, bits(0.0f)});
  // The position is brought up to date even for a dead car. The calls below come from car 1 alone,
  // which at 41 is inside the window again and registers anew.
  EXPECT_EQ(mem.read_f32(cars[0] + car::kPosition), 0.0f);
  EXPECT_EQ(box(cars[0]), 30u);
  EXPECT_EQ(gametest::names(), (std::vector<std::string>{"gridRegister", "messageProcessesNearPoint"}));
}

// ---- the sound ------------------------------------------------------------------------------------

TEST_F(Chains, TheRunningSoundFollowsTheStepAndStopsOnAnyMessage) {
  // One-way mode has no easing, so the speed is a plain 10 wherever the chain stands and the
  // levels below can be computed without roots.
  const uint32_t r = make_chain(*this, 1000.0f, 10, 5, 1, {{.length = 40}, {.length = 60}});
  mem.write_u8(r + ch::kState, ch::kForward);
  K(r + ch::kHead, 300.0f);
  // A moving chain without a handle starts cue 44 at trunc(0.5 * 10 * 100) from the point
  // total / 2 + P along the track.
  update();
  ASSERT_EQ(play->count(), 1u);
  // The level is the second argument, 0.5 x 10 x 100 = 500.
  EXPECT_EQ(args(play->last(), 5), (std::vector<uint32_t>{44, 500, 128, 0, 0xFFFFFFFF}));
  EXPECT_EQ(loudness->last().f12, kStartX);
  // The sound sits at the middle of the cars: half of their 100 units plus the head, so y is 200 +
  // 50 + 300 = 550. The head is taken as it stood before this update moved it.
  EXPECT_EQ(loudness->last().f14, kStartY + (100.0f / 2.0f + 300.0f));
  EXPECT_EQ(loudness->last().a[2], kZone);
  EXPECT_EQ(mem.read_u32(r + ch::kSound), kHandle);
  // A running one takes the level trunc(0.5 * 10 * 50).
  update();
  ASSERT_EQ(level->count(), 1u);
  // The running cue keeps its handle and only gets a new level, 0.5 x 10 x 50 = 250. No second cue
  // is started.
  EXPECT_EQ(args(level->last(), 2), (std::vector<uint32_t>{kHandle, 250}));
  // A handle that is no longer active starts the cue again.
  active->returns(0);
  update();
  EXPECT_EQ(play->count(), 2u);
  // Any message stops the sound and keeps the handle; messageAllProcesses reaches the chain.
  run(kMessageAllProcesses);
  ASSERT_EQ(stop->count(), 1u);
  EXPECT_EQ(args(stop->last(), 2), (std::vector<uint32_t>{kHandle, 0}));
  // The message leaves the handle in the record, which is why the direct message that follows
  // stops the same sound a second time.
  EXPECT_EQ(mem.read_u32(r + ch::kSound), kHandle);
  run(kChainMessage, {r, 0, 4, 0});
  EXPECT_EQ(stop->count(), 2u);
  // Level at or below the silence, or a chain that does not move: stopped and cleared.
  loudness->returns_float(0.0001f);
  update();
  EXPECT_EQ(stop->count(), 3u);
  // Going silent, unlike a message, also clears the handle, so a later update starts a new cue
  // instead of setting the level of a stopped one.
  EXPECT_EQ(mem.read_u32(r + ch::kSound), 0u);
  // The handle is put back by hand because the silent update cleared it, and the loudness goes
  // back to 0.5. Standing still is then the only reason left for the stop.
  mem.write_u32(r + ch::kSound, kHandle);
  mem.write_u8(r + ch::kState, ch::kWaitingAtEnd);
  loudness->returns_float(0.5f);
  update();
  EXPECT_EQ(stop->count(), 4u);
  EXPECT_EQ(mem.read_u32(r + ch::kSound), 0u);
  // No handle: the message stops nothing.
  run(kChainMessage, {r, 0, 0, 0});
  EXPECT_EQ(stop->count(), 4u);
}

// ---- the cars -------------------------------------------------------------------------------------

TEST_F(Chains, CarsAnswerUnitsAndTakeProjectileHits) {
  const uint32_t r = make_chain(*this, 300.0f, 10, 5, 0, {{.type = 1}});
  const uint32_t c = cars_of(*this, r)[0];
  // The answer tells the sender what it met: 9 for a unit, 1 for projectiles and for kinds 28 and
  // 66, and the untouched pattern where nothing is written. Only the projectile kinds 11, 37, 38
  // and 50 take hit points, never below 0, and a car already at -1 stays there while still
  // answering.
  struct Case {
    const char* what;
    uint32_t kind, code;
    int32_t hp, strength, hp_after;
    uint32_t answer;
  } cases[] = {
      {"a unit", 4, 0, 20, 5, 20, 9},
      {"a unit at a dead car", 4, 0, -1, 5, -1, 9},
      {"a missile", 11, 0, 20, 5, 15, 1},
      {"a shell leaving exactly 0", 37, 0, 5, 5, 0, 1},
      {"a trail shot clamped at 0", 38, 0, 3, 10, 0, 1},
      {"a shot at a dead car", 50, 0, -1, 10, -1, 1},
      {"kind 28", 28, 0, 20, 5, 20, 1},
      {"kind 66", 66, 0, 20, 5, 20, 1},
      {"a building", 12, 0, 20, 5, 20, kPattern},
      {"outside the table", 70, 0, 20, 5, 20, kPattern},
      {"below the table", 2, 0, 20, 5, 20, kPattern},
      {"a broadcast", 11, 3, 20, 5, 20, kPattern},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The sender's kind is read at offset 4 of its record and the strength at 0x10 of the data.
    // The answer word starts as a pattern, so a handler that writes nothing can be told from one
    // that writes 0.
    const uint32_t from = scratch(16), data = scratch(0x20), at = scratch(16);
    mem.write_u32(from + 4, k.kind);
    mem.write_u32(data + 0x10, static_cast<uint32_t>(k.strength));
    mem.write_u32(at, kPattern);
    // One car serves all cases, so its hit points are set again each time.
    mem.write_u32(c + car::kHitPoints, static_cast<uint32_t>(k.hp));
    send(c, from, k.code, data, at);
    EXPECT_EQ(hp(c), k.hp_after);
    EXPECT_EQ(mem.read_u32(at), k.answer);
    // The separate contact body: the data in a2, the answer in a3.
    if (k.code != 0) continue;
    // The first call has already changed both the answer and the hit points. They are put back so
    // that the contact routine, called directly, has to produce the same results on its own.
    mem.write_u32(at, kPattern);
    mem.write_u32(c + car::kHitPoints, static_cast<uint32_t>(k.hp));
    run(kCarContact, {c, from, data, at});
    EXPECT_EQ(hp(c), k.hp_after);
    EXPECT_EQ(mem.read_u32(at), k.answer);
  }
}

TEST_F(Chains, CarsAtZeroHitPointsMeetTheFateOfTheirType) {
  // Hit points of 0 mean just killed, and the next update settles the car by its type. Types 0, 2
  // and 6 become -1 and keep their box, type 1 becomes -100 and loses it, and type 4 lives on with
  // 200000 as a damaged car.
  struct Case {
    int32_t type, hp;
    bool box_kept;
  } cases[] = {{0, -1, true}, {1, -100, false}, {2, -1, true}, {4, 200000, true}, {6, -1, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.type);
    // The car under test stands between two healthy ones. That keeps the chain alive and makes its
    // centre depend on the length of the car before it.
    const uint32_t r = make_chain(*this, 300.0f, 10, 5, 0, {{}, {.type = k.type, .length = 41}, {}});
    run(game::objects::kMoveKind1Object, {r, bits(10.0f)});
    const uint32_t c = cars_of(*this, r)[1];
    const uint16_t b = box(c);
    mem.write_u32(c + car::kHitPoints, 0);
    calls().clear();
    // A draw in this update would mean that the destruction was already spreading to the
    // neighbours.
    draws.clear();
    const uint32_t verdict = scratch(4);
    mem.write_u32(verdict, 0);
    // The update is called directly instead of through the pass, so that the verdict word can be
    // read: it stays 0 while the chain goes on.
    call(kUpdate, {.a = {r, verdict}});
    EXPECT_EQ(hp(c), k.hp);
    EXPECT_EQ(box(c) == b, k.box_kept);
    EXPECT_TRUE(draws.empty()) << "no spreading in the frame of the fate";
    // The head at 10, 40 for the first car and half of 41 truncated to 20, measured from the start
    // at 200: 270.
    const uint32_t centre = 200 + 10 + 40 + 20;
    if (k.type == 1) {
      EXPECT_EQ(release->last().a[0], b);
      ASSERT_EQ(burst->count(), 1u);
      EXPECT_EQ(burst->last().a[0], kDestructionBurst);
      ASSERT_EQ(effect->count(), 1u);
      EXPECT_EQ(effect->last().stack[0], cd::kCarBlast);
      EXPECT_EQ(mem.read_f32(effect->last().a[0] + 4), static_cast<float>(centre));
      EXPECT_EQ(mem.read_f32(effect->last().a[0] + 8), kChainHeight);
      EXPECT_EQ(effect->last().a[3], bits(1.0f));
    } else if (k.type == 4) {
      // The car turns into type 5, draws its damaged part and takes the lower height of 12. The
      // box stays registered, so the height in the grid entry has to change with it, or the grid
      // would keep the old top of 25.
      EXPECT_EQ(mem.read_u32(c + car::kType), 5u);
      EXPECT_EQ(mem.read_u32(c + car::kDrawn), kDamagedPart);
      EXPECT_EQ(mem.read_u16(c + car::kTop), 12u);
      EXPECT_EQ(mem.read_u16(game::collision::grid::kEntries + game::collision::grid::kEntryBytes * b + 0x20), 12u);
      ASSERT_EQ(burst->count(), 1u);
      EXPECT_EQ(burst->last().a[0], kDamageBurst);
      EXPECT_EQ(effect->last().stack[0], cd::kCarBlast);
    } else {
      EXPECT_EQ(burst->count() + effect->count(), 0u);
    }
    EXPECT_EQ(mem.read_u32(verdict), 0u) << "other cars are alive";
  }
}

TEST_F(Chains, ADroppedCarLeavesAToppledPartAndEndsTheChainWithAllItsCars) {
  const uint32_t r = make_chain(*this, 300.0f, 10, 5, 0, {{}, {.type = 3, .length = 41}, {}});
  run(game::objects::kMoveKind1Object, {r, bits(10.0f)});
  const std::vector<uint32_t> cars = cars_of(*this, r);
  ASSERT_EQ(cars.size(), 3u);
  // A car of type 3 starts with 100 hit points, unlike the 20 of types 1 and 4 in the loaded level
  // at the end.
  EXPECT_EQ(hp(cars[1]), 100);
  mem.write_u32(cars[1] + car::kHitPoints, 0);
  mem.write_u32(r + ch::kSound, kHandle);
  std::vector<float> at;
  // The point is read while the call is running, when the memory behind the pointer is sure to
  // hold the coordinates meant for the part.
  kind49->does([this, &at](uint8_t*, quorl_context* ctx) {
    const uint32_t p = quorl::arg_u32(ctx, quorl::r_a0);
    at = {mem.read_f32(p), mem.read_f32(p + 4), mem.read_f32(p + 8)};
  });
  calls().clear();
  update();
  ASSERT_EQ(kind49->count(), 1u);
  const Seen s = kind49->last();
  // The address of the point is not known beforehand, so it is compared with itself. The last
  // argument is half of the length 41, truncated to 20.
  EXPECT_EQ(args(s, 6), (std::vector<uint32_t>{s.a[0], 0, kZone, kDamagedPart, kDamageBurst, 20}));
  // At the car centre: its rear end at 10 + 40 and half its length on.
  EXPECT_EQ(at, (std::vector<float>{kStartX, kStartY + 10.0f + 40.0f + 20.0f, kChainHeight}));
  // Every car and box of the chain is gone in that update, the chain too, and nothing moved.
  EXPECT_EQ(release->count(), 3u);
  // Losing one car of type 3 ends all three, although the other two still had hit points.
  for (uint32_t c : cars) EXPECT_FALSE(alive(c, game::objects::kChainCarKind));
  EXPECT_FALSE(alive(r, game::objects::kItemChainKind));
  // The chain ends before its motion and its sound step, so the handle put in above causes no stop
  // call either.
  EXPECT_EQ(clamp->count() + play->count() + stop->count(), 0u);
}

TEST_F(Chains, DestructionSpreadsForwardAlongTheWalkAndBackOneCarAFrame) {
  // The wait of 5000 is far from over at frame 500, so the chain stands still and every recorded
  // draw belongs to the spreading.
  const uint32_t r = make_chain(*this, 3000.0f, 10, 5000, 0, {{}, {}, {}, {}});
  const std::vector<uint32_t> cars = cars_of(*this, r);
  // The walk goes over the neighbouring pairs from front to back. The pair 0-1 draws 1 and nothing
  // happens; 1-2 draws 0 and car 2 is destroyed; 2-3 now differs too, draws 0 and car 3 follows in
  // the same update.
  mem.write_u32(cars[1] + car::kHitPoints, static_cast<uint32_t>(car::kDestroyed));
  // One draw per pair in different states; an unsigned remainder: 0xFFFFFFFA mod 6 is 4.
  ints = {1, 0, 0};
  update();
  EXPECT_EQ(draw_kinds(), "iii");
  EXPECT_EQ((std::vector<int32_t>{hp(cars[0]), hp(cars[2]), hp(cars[3])}), (std::vector<int32_t>{200000, -100, -100}));
  draws.clear();
  ints = {0xFFFFFFFA};
  update();
  // Cars 1 to 3 are in the same state now, so only the pair 0-1 draws. Read as signed, the number
  // would be -6 with a remainder of 0, and car 0 would be destroyed.
  EXPECT_EQ(draw_kinds(), "i");
  EXPECT_EQ(hp(cars[0]), 200000);
  // Backward: from the last car one car per frame.
  const uint32_t back = make_chain(*this, 3000.0f, 10, 5000, 0, {{}, {}, {}, {}});
  const std::vector<uint32_t> b = cars_of(*this, back);
  mem.write_u32(b[3] + car::kHitPoints, static_cast<uint32_t>(car::kDestroyed));
  run(kRunProcessUpdates, {0});  // the first chain draws too: take it out of the pass
  // Clears the run flag of kind 1. The updates that follow are direct calls for one chain, so only
  // that chain uses up the queued numbers.
  mem.write_u8(game::kProcessRunFlags + 1, 0);
  draws.clear();
  ints = {0, 0, 0};
  call(kUpdate, {.a = {back, scratch(4)}});
  // The pairs 0-1 and 1-2 were already passed when car 2 fell, so against the direction of the
  // walk the destruction needs another update for each car.
  EXPECT_EQ((std::vector<int32_t>{hp(b[0]), hp(b[1]), hp(b[2])}), (std::vector<int32_t>{200000, 200000, -100}));
  ints = {0, 0, 0};
  call(kUpdate, {.a = {back, scratch(4)}});
  EXPECT_EQ((std::vector<int32_t>{hp(b[0]), hp(b[1]), hp(b[2])}), (std::vector<int32_t>{200000, -100, -100}));
}

TEST_F(Chains, AChainWithoutCarsAliveEndsInItsFirstUpdate) {
  // Types 5 and 7 get no hit points at spawn: a fresh pool's 0, just killed, then dead.
  run(effecttest::kInitProcessHandlers);
  const uint32_t r = make_chain(*this, 300.0f, 10, 5, 0, {{.type = 5}, {.type = 7}});
  const std::vector<uint32_t> cars = cars_of(*this, r);
  ASSERT_EQ(cars.size(), 2u);
  // The spawn routine leaves the hit points of these types alone, which is why the result depends
  // on the pool having just been cleared.
  EXPECT_EQ(mem.read_u32(cars[0] + car::kSpawnHitPoints), 0u);
  calls().clear();
  update();
  for (uint32_t c : cars) EXPECT_FALSE(alive(c, game::objects::kChainCarKind));
  EXPECT_FALSE(alive(r, game::objects::kItemChainKind));
  EXPECT_EQ(release->count(), 0u) << "no car had a box";
}

TEST_F(Chains, TheDrawShowsCarsWithHitPointsAtTheirCentres) {
  // Four cars for four cases: healthy with a box, just killed without a box, dead, and destroyed.
  // Only the first two may be drawn.
  const uint32_t r = make_chain(*this, 300.0f, 10, 5, 0, {{.length = 41}, {.length = 40}, {}, {}});
  const std::vector<uint32_t> cars = cars_of(*this, r);
  run(game::objects::kMoveKind1Object, {r, bits(10.0f)});
  mem.write_u16(cars[1] + car::kEntry, 0xFFFF);
  mem.write_u32(cars[1] + car::kHitPoints, 0);
  mem.write_u32(cars[2] + car::kHitPoints, static_cast<uint32_t>(car::kDead));
  mem.write_u32(cars[3] + car::kHitPoints, static_cast<uint32_t>(car::kDestroyed));
  calls().clear();
  run(kDrawProcesses);
  // Car 0 by its box's views, car 1 (just killed, no box) by its radius trunc(40 / 2).
  ASSERT_EQ(queue->count(), 2u);
  // Car 0 has a box, so its views come from entry 30 and the position test is not used for it.
  // That is why the other recorder counts exactly one call.
  EXPECT_EQ(args(entry_views->last(), 2), (std::vector<uint32_t>{30, kZone}));
  EXPECT_EQ(visible->count(), 1u);
  EXPECT_EQ(visible->last().f12, kStartX);
  // Car 1 is centred at 200 + 10 + 41 + 20 = 271: the whole length of car 0 and half of its own.
  EXPECT_EQ(visible->last().f14, kStartY + 10.0f + 41.0f + 20.0f);
  EXPECT_EQ(args(visible->last(), 4)[2], bits(20.0f));
  const Seen q = queue->calls()[0];
  EXPECT_EQ(args(q, 7), (std::vector<uint32_t>{kDrawn, kLights, q.a[2], 0, 0, 0, 3}));
  // The matrix (one on the stack for every car) holds the last car's centre.
  EXPECT_EQ(args(queue->calls()[1], 7)[6], 5u);
  // The translation is in words 12 to 14 of the matrix, with the height in the middle: x, height,
  // y.
  EXPECT_EQ(mem.read_f32(q.a[2] + 48), kStartX);
  EXPECT_EQ(mem.read_f32(q.a[2] + 52), kChainHeight);
  EXPECT_EQ(mem.read_f32(q.a[2] + 56), kStartY + 10.0f + 41.0f + 20.0f);
  // Nothing seen: nothing queued.
  entry_views->returns(0);
  visible->returns(0);
  run(kDrawProcesses);
  EXPECT_EQ(queue->count(), 2u);
}

TEST_F(Chains, TheLeadingCarFollowsTheLastStep) {
  const uint32_t r = make_chain(*this, 300.0f, 10, 5, 0, {{}, {}, {}});
  const std::vector<uint32_t> cars = cars_of(*this, r);
  quorl_func* leading = get_function(game::objects::kLastLinkedBody.vram);
  ASSERT_NE(leading, nullptr);
  struct Case {
    // A chain running forward is led by the car at the far end of its list, the last one added.
    // Standing still counts with running back, and both give the first car.
    int16_t step;
    uint32_t car;
  } cases[] = {{3, cars[2]}, {0, cars[0]}, {-3, cars[0]}};
  for (const Case& c : cases) {
    mem.write_u16(r + ch::kStep, static_cast<uint16_t>(c.step));
    EXPECT_EQ(run(game::objects::kLastLinkedBody, {r}), c.car) << c.step;
  }
}

// ---- a long run in two windows --------------------------------------------------------------------

void long_run(gametest::GameWorld& g) {
  // This function takes its world as a parameter and uses nothing of the fixture, so every
  // recorder and constant is set up again here. A result that depended on the fixture could differ
  // between the two runs.
  g.fake_unbuilt();
  ribbontest::math_constants(g);
  g.start_processes();
  chain_constants(g);
  // All process kinds are switched on, so whatever the chain may start is updated too.
  for (int k = 0; k < game::kProcessKindCount; ++k) g.mem.write_u8(game::kProcessRunFlags + k, 1);
  g.K(game::kFrameTimeScale, 1.0f);
  // A fixed seed gives both runs the same numbers for the spreading.
  g.set_random_state(0x13579BDF);
  g.fake(kLoudness, "soundLoudnessAt").returns_float(0.5f);
  g.fake(kPlayCue, "playSoundCueWithLevels").returns(kHandle);
  g.fake(kHandleActive, "isSoundHandleActive").returns(1);
  g.fake(game::collision::kGridRegister).returns(40);
  // The cars' parts are stand-in addresses: the bursts and blasts only record.
  g.fake(game::weapons::kParticleBurst);
  g.fake(game::weapons::kSpawnEffect);
  // Types with different fates are mixed: two that blow up, one that turns into a damaged car, and
  // two that just die.
  const uint32_t r = make_chain(g, 400.0f, 12, 20, 0, {{.type = 1}, {.type = 4}, {}, {.type = 1}, {.type = 6}});
  const uint32_t from = g.scratch(16), data = g.scratch(0x20), at = g.scratch(16);
  g.mem.write_u32(from + 4, 11);
  g.mem.write_u32(data + 0x10, 7);
  for (int f = 0; f < 400; ++f) {
    g.mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(kFrame + f));
    // The hits fall at frames 10, 35, 60 and so on up to 385. The first car has 20 hit points and
    // loses 7 each time: 13, 6, then 0, so its destruction starts early enough for the spreading
    // to have hundreds of frames.
    if (f % 25 == 10) {
      // The first car is read again before each hit, because the chain and its cars may have ended
      // since the last one; a 0 there means nobody is left to hit.
      const uint32_t first = g.mem.read_u32(r + ch::kFirstCar);
      if (first != 0) g.send(first, from, 0, data, at);
    }
    g.run(kRunProcessUpdates, {0});
    g.run(kDrawProcesses);
  }
}

TEST_F(Chains, ALongRunEndsWithTheSameMemoryInTwoWindows) {
  // The two runs are compared by the memory they leave behind, so a difference in a field that no
  // other test looks at is caught as well.
  EXPECT_TRUE(gametest::same_in_two_windows(long_run));
}

// ---- a loaded level -------------------------------------------------------------------------------

TEST_F(Chains, ALoadedLevelSpawnsAChainOfItsCarEntries) {
  itemtest::prepare(*this);
  chain_constants(*this);
  gametest::PackageBuilder p;
  // Two track points that the chain entry refers to by offset; where they lie in the level is
  // given by their placements in the second zone.
  const uint32_t start = p.entry({9, 0, 0, 0}), end = p.entry({9, 1, 0, 0});
  // Car entries: type, length, part, damage burst, destruction burst, damaged part.
  const uint32_t car0 = p.entry({0, 1, 0, 40, 0, 0, 0, 1, 0, 2, 0, 1});
  // 0xFF pairs stand for a missing part or burst. This car has no drawn part but does have a
  // damaged one, so its width and height come out as 0 while its damaged height is still measured.
  const uint32_t car1 = p.entry({0, 4, 0, 30, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0});
  const uint32_t car2 = p.entry({0, 3, 0, 50, 0, 1, 0xFF, 0xFF, 0, 1, 0xFF, 0xFF});
  std::vector<uint8_t> e = {26, 0, 0, 0};
  for (uint32_t w : {start, end}) itemtest::append_word(e, w);
  e.insert(e.end(), {0, 12, 0, 30});  // speed 12, wait 30
  // Car slots: car 0, none, car 1, an offset outside console memory, car 2, none.
  for (uint32_t w : {car0, 0xFFFFFFFFu, car1, 0x7FFFFFF8u, car2, 0xFFFFFFFFu}) itemtest::append_word(e, w);
  p.zone({}, {itemtest::place(0, 0, 0, 0, e)});
  // Both points share x = -100 and lie at y 50 and 350, so the chain gets a heading of 0 and a
  // track of 300. They are in the second zone, which explains the zone of 1 expected below.
  p.zone({}, {itemtest::place_entry(-100, 0, 50, 0, start), itemtest::place_entry(-100, 0, 350, 0, end)});
  // The car takes its size from the box of its part: 20 - -10 gives a width of 30 and 32 - 2 a
  // height of 30. The second part gives 10 and 8 in the same way. The length comes from the car
  // entry, not from the part.
  p.object(itemtest::object({-10, 2, -20, 20, 32, 20}));
  p.object(itemtest::object({-5, 1, -5, 5, 9, 5}));
  p.object(itemtest::object({-1, 0, -1, 1, 1, 1}));
  itemtest::ItemLevel level({p.build()});
  ASSERT_TRUE(level.load(*this));
  const std::vector<uint32_t> chains = records_of(game::objects::kItemChainKind);
  ASSERT_EQ(chains.size(), 1u);
  const uint32_t r = chains[0];
  EXPECT_EQ(mem.read_f32(r + ch::kStart), -100.0f);
  EXPECT_EQ(mem.read_f32(r + ch::kStart + 4), 50.0f);
  EXPECT_EQ(mem.read_f32(r + ch::kTrackLength), 300.0f);
  // The window is the track of 300 with 50 more at each end, the margins written by
  // chain_constants.
  EXPECT_EQ(mem.read_f32(r + ch::kWindowEnd), 350.0f);
  EXPECT_EQ(mem.read_f32(r + ch::kWindowStart), -50.0f);
  EXPECT_EQ(mem.read_u16(r + ch::kHeading), 0u);
  EXPECT_EQ(mem.read_u8(r + ch::kZone), 1u);
  EXPECT_EQ(mem.read_u16(r + ch::kSpeed), 12u);
  EXPECT_EQ(mem.read_u16(r + ch::kWait), 30u);
  EXPECT_EQ(state(r), ch::kWaitingAtStart);
  EXPECT_EQ(mem.read_f32(r + ch::kCarsLength), 120.0f);
  const std::vector<uint32_t> cars = cars_of(*this, r);
  // Six slots give three cars. An empty slot or a bad offset is skipped and does not end the list,
  // so the cars behind it still join and close up without a gap.
  ASSERT_EQ(cars.size(), 3u);
  struct Want {
    uint32_t type;
    int16_t width, length, top, damaged;
    float position;
    int32_t hp;
    uint32_t drawn, damaged_part;
  } want[] = {
      {1, 30, 40, 30, 8, 0.0f, 20, itemtest::part_object(*this, 0, 0), itemtest::part_object(*this, 0, 1)},
      {4, 0, 30, 0, 30, 40.0f, 20, 0, itemtest::part_object(*this, 0, 0)},  // no part: width and height 0
      {3, 10, 50, 8, 0, 70.0f, 100, itemtest::part_object(*this, 0, 1), 0},
  };
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const uint32_t c = cars[i];
    EXPECT_EQ(mem.read_u32(c + car::kType), want[i].type);
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(c + car::kWidth)), want[i].width);
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(c + car::kLength)), want[i].length);
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(c + car::kTop)), want[i].top);
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(c + car::kDamagedHeight)), want[i].damaged);
    EXPECT_EQ(mem.read_f32(c + car::kPosition), want[i].position);
    EXPECT_EQ(hp(c), want[i].hp);
    EXPECT_EQ(mem.read_u32(c + car::kSpawnHitPoints), static_cast<uint32_t>(want[i].hp));
    EXPECT_EQ(mem.read_u32(c + car::kDrawn), want[i].drawn);
    EXPECT_EQ(mem.read_u32(c + car::kDamagedPart), want[i].damaged_part);
    // A spawned car has no box yet; it registers only when the chain is moved and finds it inside
    // the window.
    EXPECT_EQ(box(c), 0xFFFFu);
    EXPECT_EQ(mem.read_u32(c + car::kChain), r);
  }
}

}  // namespace item_chains_test
}  // namespace
