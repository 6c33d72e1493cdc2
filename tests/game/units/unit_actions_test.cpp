// What the unit types do with their action buttons, on synthetic constants: the spin turn of
// types 1 and 5, the roll-over of type 3 with its box extents and its roll along the ground, the
// strafe of type 4, the barrel of type 6; the tread scroll; the rotated measure of the roll box.
#include <cmath>
#include <vector>

#include "tests/game/units/drive_world.h"

namespace drivetest {
namespace {
namespace unit_actions_test {

constexpr float kSplit = 2147483648.0f;
// The roll box: 22 along x, 12 across y, off-centre in x.
constexpr float kRollBox[8] = {-10, -6, 12, -6, 12, 6, -10, 6};
constexpr float kExtentDivisorValue = 2.0f;

class Actions : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    for (uint32_t a = 0x80071E70; a <= 0x80071EDC; a += 4) K(a, kSplit);  // the splits between the scales
    const struct {
      uint32_t at;
      float value;
    } constants[] = {
        {dd::kSpinTime1, 1.0f},          {dd::kSpinTime5, 1.5f},
        {dd::kRollBackRate, 5.0f},       {dd::kRollBackScale, 2.0f},      {dd::kRollBackSlow, 0.5f},
        {dd::kRollBackExtent, kExtentDivisorValue}, {dd::kRollBackTravel, 2.0f},
        {dd::kRollForwardRate, 4.0f},    {dd::kRollForwardScale, 2.0f},   {dd::kRollForwardSlow, 0.25f},
        {dd::kRollForwardExtent, 4.0f},  {dd::kRollForwardTravel, 3.0f},
        {dd::kExtentDivisor, kExtentDivisorValue},
        {dd::kStrafeLimit, 0.5f},        {dd::kStrafeForce, 3.0f},        {dd::kStrafeRoll, 1000.0f},
        {dd::kBarrelLower, 0x1100},      {dd::kBarrelRaise, 0x1200},
        {dd::kBarrelFromRaised, 0x900},  {dd::kBarrelFromLowered, 0xA00},
        {dd::kTreadPeriodLeft, 1000.0f}, {dd::kTreadPeriodRight, 1000.0f},
    };
    for (const auto& c : constants) K(c.at, c.value);
    for (uint32_t i = 0; i < 8; ++i) K(dd::kRollBox + 4 * i, kRollBox[i]);
    cue = &fake(units::kPlayUnitCue);
  }
  void act(uint32_t u, int32_t sign) { run(game::units::kUnitTypeAction, {u, static_cast<uint32_t>(sign)}); }
  float turn_time(uint32_t u) const { return mem.read_f32(u + 0x274); }
  uint16_t roll(uint32_t u) const { return mem.read_u16(u + ur::kRollAngle); }
  uint32_t roll_state(uint32_t u) const { return mem.read_u32(u + ur::kRollState); }
  uint16_t elevation(uint32_t u) const { return mem.read_u16(u + ur::kElevation); }
  float sin16(uint32_t a) { return call(0x8009D4B0, gametest::Args{.a = {a}}).f0(); }
  float cos16(uint32_t a) { return call(0x8009D510, gametest::Args{.a = {a}}).f0(); }
  // rotatedCornerExtents at the angle: {the stored value, the result}.
  std::array<float, 2> extents(uint32_t angle) {
    const uint32_t out = scratch(4);
    const float b = call(game::units::kRotatedCornerExtents, gametest::Args{.a = {angle, out}}).f0();
    return {mem.read_f32(out), b};
  }
  std::vector<uint32_t> cues() const {
    std::vector<uint32_t> out;
    for (const Seen& s : cue->calls()) out.push_back(s.a[1]);
    return out;
  }
  Recorder* cue = nullptr;
};

TEST_F(Actions, ASpinTurnSpendsItsTimeWhileHeldAndGetsItBackOnTheGround) {
  K(kFrameTimeScale, 0.5f);
  const struct {
    int32_t type, sign;
    uint16_t turned;  // in all, from 0x1000
    int frames;       // that turned
  } cases[] = {{1, -1, 0x888 * 2, 2}, {1, 1, static_cast<uint16_t>(-0x888 * 2), 2}, {5, -1, 0x666 * 3, 3},
               {5, 1, static_cast<uint16_t>(-0x666 * 3), 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.sign);
    const uint32_t u = unit(0, 0, 0x1000, 0, c.type);
    set_corners_on_ground(u, true);
    act(u, 0);
    const float time = c.type == 1 ? 1.0f : 1.5f;
    EXPECT_EQ(turn_time(u), time);
    for (int f = 0; f < 5; ++f) act(u, c.sign);
    EXPECT_EQ(heading(u), static_cast<uint16_t>(0x1000 + c.turned));
    EXPECT_EQ(turn_time(u), time - 0.5f * static_cast<float>(c.frames));
    act(u, 0);
    EXPECT_EQ(turn_time(u), time);
    run(col::kGridRelease, {entry_of(u)});
  }
  // One corner in the air: neither a turn nor the time back.
  const uint32_t u = unit(0, 0, 0x1000, 0, 1);
  mem.write_u16(u + ur::kBody + mb::kContactFlags, 0x7);
  K(u + 0x274, 0.25f);
  act(u, -1);
  act(u, 0);
  EXPECT_EQ(heading(u), 0x1000u);
  EXPECT_EQ(turn_time(u), 0.25f);
}

TEST_F(Actions, ARollOverTurnsTheBoxMovesTheUnitAndStopsOnARestPosition) {
  const struct {
    const char* what;
    int32_t sign;
    uint32_t state;
    uint16_t from;
    uint16_t to;
    uint32_t state_after;
    std::vector<uint32_t> cues;
    float dx;  // along x for heading 0
  } cases[] = {
      // Backward: the button takes one off the angle; over 0x6000 the step of 10 is halved.
      {"backward start", -1, 0, 0, 0xFFFA, 1, {51}, 5 * 2.0f},
      {"backward roll", 0, 1, 0x4000, 0x3FF6, 1, {}, 10 * 2.0f},
      {"backward stop", 0, 1, 0x8003, 0x8000, 0, {50}, 10 * 2.0f},
      // Forward: a step of 8, a quarter of it while the angle is below 0x2000 of a half turn.
      {"forward start", 1, 0, 0x1000, 0x1002, 2, {51}, 2 * -3.0f},
      {"forward roll", 0, 2, 0x7000, 0x7008, 2, {}, 8 * -3.0f},
      {"forward stop", 1, 2, 0x7FFE, 0x8000, 0, {51, 50}, 8 * -3.0f},
  };
  int16_t cx = -3000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cx = static_cast<int16_t>(cx + 800);
    const uint32_t u = unit(cx, 0, 0, 0, 3);
    mem.write_u16(u + ur::kRollAngle, c.from);
    mem.write_u32(u + ur::kRollState, c.state);
    const size_t cues_before = cue->count();
    act(u, c.sign);
    EXPECT_EQ(roll(u), c.to);
    EXPECT_EQ(roll_state(u), c.state_after);
    const std::vector<uint32_t> all = cues();
    EXPECT_EQ(std::vector<uint32_t>(all.begin() + static_cast<long>(cues_before), all.end()), c.cues);
    // The box extents at the new angle: along over the state's divisor, across as it is.
    const auto e = extents(c.to);
    const bool back = c.state == 1 || c.sign == -1;
    EXPECT_FLOAT_EQ(mem.read_f32(u + ur::kExtentValue), e[0] * kExtentDivisorValue / (back ? 2.0f : 4.0f));
    EXPECT_FLOAT_EQ(turn_time(u), e[1]);
    EXPECT_EQ(x(u), static_cast<float>(cx) + c.dx);
    EXPECT_EQ(y(u), 0.0f);
    EXPECT_EQ(mem.read_u16(entry(entry_of(u)) + ge::kX), static_cast<uint16_t>(cx + static_cast<int16_t>(c.dx)));
    run(col::kGridRelease, {entry_of(u)});
  }
}

TEST_F(Actions, AnIdleRollDoesNothing) {
  const uint32_t u = unit(0, 0, 0, 0, 3);
  K(u + ur::kExtentValue, 3.0f);
  act(u, 0);
  EXPECT_EQ(roll(u), 0u);
  EXPECT_EQ(mem.read_f32(u + ur::kExtentValue), 3.0f);
  EXPECT_EQ(x(u), 0.0f);
  EXPECT_EQ(cue->count(), 0u);
}

TEST_F(Actions, TheRollBoxMeasure) {
  // At rest the box is as it is: 12 along, 6 across; a quarter turn swaps them.
  EXPECT_EQ(extents(0), (std::array<float, 2>{12.0f / kExtentDivisorValue, 6.0f}));
  const auto quarter = extents(0x4000);
  EXPECT_NEAR(quarter[0], 6.0f / kExtentDivisorValue, 1e-5f);
  EXPECT_NEAR(quarter[1], 12.0f, 1e-5f);
  const auto eighth = extents(0x2000);
  const float c = cos16(0x2000), s = sin16(0x2000);
  EXPECT_FLOAT_EQ(eighth[0], (12 * c + 6 * s) / kExtentDivisorValue);
  EXPECT_FLOAT_EQ(eighth[1], 6 * c + 12 * s);
}

// Type 4 at heading 0x4000: +1 pushes toward heading 0 (+y), -1 toward 0x8000 (-y); the speed is
// held to half the top speed; the body rolls by the share of that limit.
TEST_F(Actions, AStrafePushesSidewaysHoldsTheSpeedAndRollsTheBody) {
  const struct {
    int32_t sign;
    float speed_before, dy_before;
    float speed, dy;
    uint16_t roll;
  } cases[] = {
      {1, 0, 0, 3, 1, 600},
      {-1, 0, 0, 3, -1, static_cast<uint16_t>(-600)},
      {1, 4, 1, 5, 1, 0x100 + 1000},
      {0, 4, 1, 4, 1, 0x100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sign << " " << c.speed_before);
    const uint32_t u = unit(0, 0, 0x4000, 0, 4);
    set_motion(u, 0, c.dy_before, c.speed_before);
    mem.write_u16(body(u) + mb::kRoll, c.speed_before == 0 ? 0 : 0x100);
    act(u, c.sign);
    const auto v = motiontest::velocity(*this, body(u));
    EXPECT_NEAR(v.dy, c.dy, 1e-6f);
    EXPECT_EQ(v.speed, c.speed);
    EXPECT_EQ(mem.read_u16(body(u) + mb::kRoll), c.roll);
    run(col::kGridRelease, {entry_of(u)});
  }
}

TEST_F(Actions, TheBarrelStopsAtAQuarterTurnEitherWayAndComesBackToExactlyLevel) {
  const uint32_t u = unit(0, 0, 0, 0, 6);
  const struct {
    int32_t sign;
    std::vector<uint16_t> path;
  } held[] = {
      {1, {0xEF00, 0xDE00, 0xCD00, 0xC000, 0xC000}},
      {-1, {0x1200, 0x2400, 0x3600, 0x4000, 0x4000}},
  };
  for (const auto& h : held) {
    SCOPED_TRACE(h.sign);
    mem.write_u16(u + ur::kElevation, 0);
    for (uint16_t expected : h.path) {
      act(u, h.sign);
      EXPECT_EQ(elevation(u), expected);
    }
    // Released: back by 0xA00 a frame from below, 0x900 from above, the last part at once.
    const uint16_t first = h.sign == 1 ? 0xCA00 : 0x3700;
    act(u, 0);
    EXPECT_EQ(elevation(u), first);
    int frames = 1;
    for (uint16_t before = first; elevation(u) != 0 && frames < 20; ++frames, before = elevation(u)) {
      act(u, 0);
      const uint16_t now = elevation(u);
      EXPECT_TRUE(now == 0 || (h.sign == 1 ? now > before : now < before)) << std::hex << now;
    }
    EXPECT_EQ(elevation(u), 0u);
    EXPECT_EQ(frames, h.sign == 1 ? 7 : 8);
  }
}

TEST_F(Actions, TypesWithoutAnActionLeaveTheUnitAlone) {
  for (const int32_t type : {0, 2, 7}) {
    SCOPED_TRACE(type);
    const uint32_t u = unit(0, 0, 0x1000, 0, type);
    set_corners_on_ground(u, true);
    set_motion(u, 0, 1, 4);
    std::vector<uint32_t> before;
    for (uint32_t i = 0; i < ur::kBytes; i += 4) before.push_back(mem.read_u32(u + i));
    const uint32_t random = random_state();
    for (const int32_t sign : {-1, 0, 1}) act(u, sign);
    std::vector<uint32_t> after;
    for (uint32_t i = 0; i < ur::kBytes; i += 4) after.push_back(mem.read_u32(u + i));
    EXPECT_EQ(after, before);
    EXPECT_EQ(random_state(), random);
    EXPECT_EQ(cue->count(), 0u);
    run(col::kGridRelease, {entry_of(u)});
  }
}

// ---- the treads -----------------------------------------------------------------------------

class Treads : public Actions {
 protected:
  void SetUp() override {
    Actions::SetUp();
    const uint32_t t = ut::kTable + ut::kBytes * 3;
    K(t + 0xB0, 2.0f);   // scroll per unit of travel
    K(t + 0xB4, 10.0f);  // half the distance between the treads
    u = unit(0, 0, 0, 0, 3);
  }
  // One frame from the previous pose to the pose; the scroll's change {left, right}.
  std::array<float, 2> scroll(float dx, float dy, uint16_t previous, uint16_t now, uint16_t roll_angle = 0) {
    K(u + ur::kPrevious, 100.0f);
    K(u + ur::kPrevious + 4, 200.0f);
    K(u + ur::kPosition, 100.0f + dx);
    K(u + ur::kPosition + 4, 200.0f + dy);
    mem.write_u16(u + 0x22, previous);
    mem.write_u16(u + ur::kHeading, now);
    mem.write_u16(u + ur::kRollAngle, roll_angle);
    K(u + ur::kTreadOffsets, 500.0f);
    K(u + ur::kTreadOffsets + 4, 500.0f);
    run(game::units::kAdvanceTreadScroll, {u});
    return {mem.read_f32(u + ur::kTreadOffsets) - 500.0f, mem.read_f32(u + ur::kTreadOffsets + 4) - 500.0f};
  }
  uint32_t u = 0;
};

TEST_F(Treads, StraightMotionScrollsBothAlikeATurnInPlaceScrollsThemApart) {
  const auto ahead = scroll(0, 3, 0, 0);
  EXPECT_NEAR(ahead[0], -6.0f, 1e-3f);  // 3 ahead at 2 a unit, backward on the texture
  EXPECT_EQ(ahead[0], ahead[1]);
  // The heading's own frame: 3 along +x at heading 0x4000 is straight ahead too.
  const auto turned = scroll(3, 0, 0x4000, 0x4000);
  EXPECT_NEAR(turned[0], -6.0f, 1e-3f);
  EXPECT_EQ(turned[0], turned[1]);

  const auto spin = scroll(0, 0, 0, 0x1000);
  const float t = 2.0f * 10.0f * sin16(0x1000);
  EXPECT_NEAR(spin[0], t, 1e-3f);
  EXPECT_NEAR(spin[1], -t, 1e-3f);
}

TEST_F(Treads, AnUpsideDownRollNegatesBoth) {
  const struct {
    uint16_t roll;
    bool upside_down;
  } cases[] = {{0, false}, {0x7FFF, false}, {0x8000, true}, {0xBFFF, true}, {0xC000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.roll);
    const auto s = scroll(0, 3, 0, 0, c.roll);
    EXPECT_NEAR(s[0], c.upside_down ? 6.0f : -6.0f, 1e-3f);
  }
}

TEST_F(Treads, TheScrollWrapsOncePerFrame) {
  K(dd::kTreadPeriodLeft, 10.0f);
  K(dd::kTreadPeriodRight, 20.0f);
  const struct {
    float start, dy;
    float left, right;
  } cases[] = {
      {5, 1, 3, 3},        // inside: no wrap
      {5, 3, 9, 19},       // below 0: one period up
      {5, 20, -25, -15},   // far below: still outside after the one wrap
      {5, -4, 3, 13},      // past the period: one period down
      {5, -20, 35, 25},    // far past it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dy);
    K(u + ur::kPrevious, 0.0f);
    K(u + ur::kPrevious + 4, 0.0f);
    K(u + ur::kPosition, 0.0f);
    K(u + ur::kPosition + 4, c.dy);
    mem.write_u16(u + 0x22, 0);
    mem.write_u16(u + ur::kHeading, 0);
    K(u + ur::kTreadOffsets, c.start);
    K(u + ur::kTreadOffsets + 4, c.start);
    run(game::units::kAdvanceTreadScroll, {u});
    EXPECT_NEAR(mem.read_f32(u + ur::kTreadOffsets), c.left, 1e-3f);
    EXPECT_NEAR(mem.read_f32(u + ur::kTreadOffsets + 4), c.right, 1e-3f);
  }
}

}  // namespace unit_actions_test
}  // namespace
}  // namespace drivetest
