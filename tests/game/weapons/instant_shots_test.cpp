// Instant shots fired directly and by fragment records run through the real update pass, with a
// scripted grid cast and receivers that answer as told: the end point of level, rising and falling
// shots, the fixed cast height, the guards, the hit blocks, pass-through, deflection and its budget,
// the fragments and their delays, an object that never stops blocking, and the tracer's set-up,
// shrinking and draw.
#include "game/weapons/instant_shots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/gameplay/clock.h"
#include "game/scene/contract.h"
#include "game/weapons/contract.h"
#include "tests/game/weapons/shot_world.h"

namespace {
namespace instant_shots_test {

using namespace shottest;
namespace wp = game::weapons;
namespace tr = game::weapons::shot_tracer;
namespace fs = game::weapons::fragment_shot;

constexpr uint32_t kTracerDraw = 0x800DC804;
constexpr uint32_t kAcosAngle16 = 0x8009D5B4;
// The tests pass this value along and compare it: it must come back as the first cast's skip
// argument and in the kPassThrough word of both fragments.
constexpr uint32_t kPassThroughArg = 0x80501230;
constexpr uint32_t kTracerModelAddress = 0x80700230;
constexpr uint32_t kZone = 4, kPlayer = 2;
// A record is 592 bytes, so player 2's starts 1184 (0x4A0) bytes into the table, at 0x802363A0.
// The hit block must carry this address.
constexpr uint32_t kPlayerRecord = 0x80235F00 + 592 * kPlayer;

// The defaults give a level shot at height 10, below the cast threshold of 50, which ends at (100,
// 0, 10) with the range set in SetUp. Tests name just the fields they change, and designated
// initializers must keep the order of declaration.
struct ShotSpec {
  Vec start{0.0f, 0.0f, 10.0f};
  Vec direction{1.0f, 0.0f, 0.0f};
  uint32_t heading = 0x4000;
  uint32_t player = kPlayer;
  uint32_t strength = 30;
  uint32_t pass_through = kPassThroughArg;
  uint32_t parameter = 1;
  // Above 0, so a shot is made, and below 17, the budget at which the tests expect fragments.
  int32_t budget = 7;
};

// A call of fireInstantShot with its start point and direction at the call.
struct Fired {
  Seen call;
  // Copied when the call comes in, because fireInstantShot moves its start point in place and the
  // memory may hold something else by the time a test looks.
  Vec start, direction;
};

class InstantShots : public ShotWorld {
 protected:
  void SetUp() override {
    ShotWorld::SetUp();
    // Round numbers keep the expected points exact: a level direction of (0.75, 0.5, 0) ends 75
    // and 50 units away.
    K(wp::kShotRange, 100.0f);
    K(wp::kShotCastThreshold, 50.0f);
    K(wp::kShotCastHeight, 20.0f);
    // How near the end a shot that passes through an object may come before it stops: 69 units
    // left means another cast, 0.5 means none.
    K(wp::kShotPassEnd, 4.0f);
    K(wp::kFragmentRiseRange, 0.5f);
    K(wp::kFragmentRiseOffset, 0.25f);
    // Written as a double, as the update works in double precision. A tracer of length 30 goes to
    // 17.5, then 5, and ends in the third update.
    D(wp::kTracerShrink, 12.5);
    K(wp::kTracerWidth, 3.0f);
    reply_template(wp::kShotReplyTemplate, 6);
    mem.write_u32(game::scene::kModelTable + 4 * wp::kTracerModel, kTracerModelAddress);
    // A fixed heading for the surface normal. The recorder is kept so that a test can change the
    // answer or read the cosine that was passed in f12.
    acos = &fake(kAcosAngle16, "acosAngle16").returns(0x3000);
    // The wrapper notes the call and then runs the routine itself, so shots fired from inside a
    // shot or from a fragment's update are logged too. The outer shot is pushed before its inner
    // one, which makes fired[0] the outer and fired[1] the inner.
    fake(wp::kFireInstantShot).does([this](uint8_t* rdram, quorl_context* ctx) {
      fired.push_back({calls().back(), vec(quorl::arg_u32(ctx, quorl::r_a0)), vec(quorl::arg_u32(ctx, quorl::r_a2))});
      wp::fireInstantShot(rdram, ctx);
    });
    impact = impact_definition();
  }

  // Fires the shot from a start point in test memory (kept in `start`); gives v0.
  int32_t fire(const ShotSpec& s = {}) {
    // Zone, player and parameter are passed with bit 8 set as well. The checks expect the plain
    // values, so the routine has to cut each to its low byte: 0x104 must arrive as zone 4.
    start = place_vec(s.start);
    return static_cast<int32_t>(run(wp::kFireInstantShot, {start, 0x100 | kZone, place_vec(s.direction), s.heading},
                                    {0x100 | s.player, impact, s.strength, s.pass_through, 0x100 | s.parameter,
                                     static_cast<uint32_t>(s.budget)}));
  }
  // Looks through the kind's list and then the pending records, so a record is found whether or
  // not an update pass has filed it yet. Pending ones come oldest first, which is why index 0 is
  // the first shot's tracer when no update has run.
  std::vector<uint32_t> records(int32_t kind) const {
    std::vector<uint32_t> out = kind_list(kind);
    for (uint32_t r : pending()) {
      if (mem.read_u32(r + game::process_record::kKind) == static_cast<uint32_t>(kind)) out.push_back(r);
    }
    return out;
  }
  std::vector<uint32_t> tracers() const { return records(wp::kShotTracerKind); }
  std::vector<uint32_t> fragments() const { return records(wp::kFragmentShotKind); }
  // A serial of 0 marks a record that has ended.
  bool alive(uint32_t r) const { return mem.read_u32(r + game::process_record::kSerial) != 0; }
  // Makes the next loop step independent of the last: a new pool, and no hits, casts, contacts or
  // shots left over. The constants, the answer of acos and the fixture's `start` and `impact` stay
  // as they are, so a test that changed one of those must set it again itself.
  void next_case() {
    fresh_pool();
    hits.clear();
    casts.clear();
    contacts.clear();
    repeat_contact.reset();
    fired.clear();
  }
  // The tracer starts where the shot ended and points back, so callers pass the negated direction.
  // Its 8 frames are the value at birth, so this check must come before any update pass.
  void expect_tracer(uint32_t t, const Vec& from, const Vec& reversed, float length) {
    EXPECT_EQ(vec(t + tr::kStart), from);
    EXPECT_EQ(vec(t + tr::kDirection), reversed);
    EXPECT_EQ(mem.read_f32(t + tr::kLength), length);
    EXPECT_EQ(mem.read_u8(t + tr::kZone), kZone);
    EXPECT_EQ(mem.read_u8(t + tr::kPlayer), kPlayer);
    EXPECT_EQ(mem.read_u32(t + tr::kFramesLeft), 8u);
  }

  Recorder* acos = nullptr;
  uint32_t impact = 0, start = 0;
  std::vector<Fired> fired;
};

// Callers give the end first and the start second. The result is compared exactly with the
// tracer's float, so the sum stays in single precision.
float length(const Vec& a, const Vec& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.height - b.height;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

TEST_F(InstantShots, AShotReachesItsRangeOrTheGroundAndItsTracerRunsBackFromThere) {
  // The part of the path above the ground. Falling at 0.5 over range 100, the shot would end at
  // height -40, so 10 / 50 = 0.2 of it counts and x becomes 50 * 0.2 = 10. Straight down it would
  // reach -90, which leaves 10 / 100 = 0.1.
  const float fall = 10.0f / (10.0f + 40.0f), down = 10.0f / (10.0f + 90.0f);
  struct Case {
    const char* name;
    Vec start, direction, end;
    bool on_ground;
  };
  // The ends on the ground are spelled as products, even those with a factor of 0, so that they
  // round in single precision like the values they are compared with exactly.
  const Case cases[] = {
      {"level", {0, 0, 10}, {0.75f, 0.5f, 0}, {75, 50, 10}, false},
      {"rising", {0, 0, 10}, {0, 0.5f, 0.5f}, {0, 50, 60}, false},
      {"falling", {0, 0, 10}, {0.5f, 0, -0.5f}, {100.0f * 0.5f * fall, 100.0f * 0.0f * fall, 0}, true},
      {"straight down", {5, 6, 10}, {0, 0, -1}, {5.0f + 100.0f * 0.0f * down, 6.0f + 100.0f * 0.0f * down, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    EXPECT_EQ(fire({.start = c.start, .direction = c.direction}), 0);
    ASSERT_EQ(casts.size(), 1u);
    EXPECT_EQ(casts[0].from, c.start);
    EXPECT_EQ(casts[0].to, c.end);
    EXPECT_EQ(casts[0].mask, 0x0064940Bu);
    EXPECT_EQ(casts[0].zone, kZone);
    EXPECT_EQ(casts[0].radius, 0u);
    EXPECT_EQ(casts[0].skip, kPassThroughArg);
    EXPECT_EQ(casts[0].vertical, 1);
    const std::vector<Effect> effects = impacts();
    // No contact is scripted here, so an impact effect can come from the ground alone: level and
    // rising shots end in the air and make none.
    ASSERT_EQ(effects.size(), c.on_ground ? 1u : 0u);
    if (c.on_ground) {
      EXPECT_EQ(effects[0].position, c.end);
      EXPECT_EQ(effects[0].definition, impact);
      EXPECT_EQ(effects[0].zone, kZone);
    }
    ASSERT_EQ(tracers().size(), 1u);
    expect_tracer(tracers()[0], c.end, {-c.direction.x, -c.direction.y, -c.direction.height}, length(c.end, c.start));
  }
  // The pool still holds the last case, the shot straight down, whose tracer spans the 10 units
  // from the ground to the start.
  EXPECT_EQ(mem.read_f32(tracers()[0] + tr::kLength), 10.0f);
}

TEST_F(InstantShots, ALevelShotAboveTheThresholdIsCastAtTheFixedHeightAndKeepsItsOwnOnAHitOnly) {
  // No hit: the start keeps the fixed height; the tracer starts at the shot's own height.
  EXPECT_EQ(fire({.start = {0, 0, 70}}), 0);
  // Height 70 is above the threshold of 50 and the direction is level, so the cast runs at the
  // fixed height 20.
  ASSERT_EQ(casts.size(), 1u);
  EXPECT_EQ(casts[0].from, (Vec{0, 0, 20}));
  EXPECT_EQ(casts[0].to, (Vec{100, 0, 20}));
  EXPECT_EQ(vec(start), (Vec{0, 0, 20}));
  EXPECT_TRUE(impacts().empty());
  expect_tracer(tracers()[0], {100, 0, 70}, {-1, -0.0f, -0.0f}, 100.0f);

  // A hit on a wall: the impact effect, the start and the tracer at the shot's own height.
  next_case();
  // The contact is given at height 20, where the cast runs. The effect and the tracer must still
  // appear at 70, so the routine puts the shot's own height back into the hit point.
  contacts = {{0, {40, 0, 20}, {0, 1, 0}}};
  fire({.start = {0, 0, 70}});
  EXPECT_EQ(vec(start), (Vec{0, 0, 70}));
  ASSERT_EQ(impacts().size(), 1u);
  EXPECT_EQ(impacts()[0].position, (Vec{40, 0, 70}));
  expect_tracer(tracers()[0], {40, 0, 70}, {-1, -0.0f, -0.0f}, 40.0f);

  // At the threshold, or not level: cast at its own height.
  for (const ShotSpec& s : {ShotSpec{.start = {0, 0, 50}}, ShotSpec{.start = {0, 0, 70}, .direction = {0.5f, 0, 0.5f}}}) {
    // Exactly 50 is not above the threshold, and a direction that rises by 0.5 is not level, so
    // each case casts from the height it was given.
    next_case();
    fire(s);
    ASSERT_EQ(casts.size(), 1u);
    EXPECT_EQ(casts[0].from.height, s.start.height);
  }
}

TEST_F(InstantShots, NoBudgetNoHeightOrNoRecordMakesNoShot) {
  struct Case {
    const char* name;
    Vec start;
    int32_t budget;
    bool full_pool;
    int32_t answer;
  };
  // A budget of 0 or less and a full pool answer -1; a start at or below height 0 answers 0. All
  // five leave before the first cast and without a tracer.
  for (const Case& c : {Case{"budget 0", {0, 0, 10}, 0, false, -1}, Case{"budget -3", {0, 0, 10}, -3, false, -1},
                        Case{"on the ground", {0, 0, 0}, 7, false, 0}, Case{"below it", {0, 0, -1}, 7, false, 0},
                        Case{"no record", {0, 0, 10}, 7, true, -1}}) {
    SCOPED_TRACE(c.name);
    next_case();
    // Has to follow next_case, whose new pool would free the records again.
    if (c.full_pool) fill_pool();
    EXPECT_EQ(fire({.start = c.start, .budget = c.budget}), c.answer);
    EXPECT_TRUE(casts.empty());
    EXPECT_TRUE(tracers().empty());
  }
}

TEST_F(InstantShots, TheObjectHitSeesTheShotsBlocksAndTheTracerAsSender) {
  // Player 2 is sent as the address of its record. 0x7F stands for no player, and the word at 0x14
  // is then 0.
  for (uint32_t player : {kPlayer, 0x7Fu}) {
    SCOPED_TRACE(player);
    next_case();
    const uint32_t object = receiver(9, {1});
    contacts = {{object, {30, 1, 10}, {0, 1, 0}}};
    // Fills the stack just before the shot, so fields of the hit block that the shot leaves
    // unwritten still show the pattern: the half at 0x0E and the word at 0x1C.
    fill_stack();
    fire({.heading = 0x1234, .player = player});
    ASSERT_EQ(hits.size(), 1u);
    const Hit& h = hits[0];
    ASSERT_EQ(tracers().size(), 1u);
    EXPECT_EQ(h.receiver, object);
    // The tracer's record must be taken before the object is told of the hit, since the message
    // names it as sender.
    EXPECT_EQ(h.sender, tracers()[0]);
    EXPECT_EQ(h.code, 0u);
    EXPECT_EQ((Vec{h.data_float(0), h.data_float(4), h.data_float(8)}), (Vec{30, 1, 10}));
    EXPECT_EQ(h.data_half(0x0C), 0x1234);
    EXPECT_EQ(h.data_half(0x0E), 0xA5A5);
    EXPECT_EQ(h.data_word(0x10), 30u);
    EXPECT_EQ(h.data_word(0x14), player == 0x7F ? 0u : kPlayerRecord);
    EXPECT_EQ(h.data_word(0x18), 1u);
    EXPECT_EQ(h.data_word(0x1C), kStackPattern);
    EXPECT_EQ(h.data_word(0x20), 0u);
    // The reply block reaches the receiver holding the template from SetUp, with 6 as its first
    // word.
    EXPECT_EQ(h.reply, (std::array<uint32_t, 7>{6, 0x70000001, 0x70000002, 0x70000003, 0x70000004, 0x70000005,
                                                 0x70000006}));
    ASSERT_EQ(impacts().size(), 1u);
    EXPECT_EQ(impacts()[0].position, (Vec{30, 1, 10}));
    EXPECT_EQ(vec(tracers()[0] + tr::kStart), (Vec{30, 1, 10}));
    EXPECT_EQ(mem.read_f32(tracers()[0] + tr::kLength), length({30, 1, 10}, {0, 0, 10}));
  }
}

TEST_F(InstantShots, PassingThroughGoesOnFromOneUnitBeyondTheHitUnlessThatIsAsGoodAsTheEnd) {
  // The answer 2 lets the shot through. The next cast starts one direction vector past the hit, at
  // 30 + 1 = 31, and still aims at the old end of 100.
  const uint32_t object = receiver(9, {2});
  contacts = {{object, {30, 0, 10}}};
  fire();
  ASSERT_EQ(casts.size(), 2u);
  EXPECT_EQ(casts[1].from, (Vec{31, 0, 10}));
  EXPECT_EQ(casts[1].to, (Vec{100, 0, 10}));
  EXPECT_EQ(vec(start), (Vec{31, 0, 10})) << "the start point moves in place";
  EXPECT_TRUE(impacts().empty());
  // Measured from the moved start: 100 - 31 = 69, not the full 100.
  EXPECT_EQ(mem.read_f32(tracers()[0] + tr::kLength), 69.0f);

  // Beyond the hit is within the threshold of the end: no hit, no impact effect...
  next_case();
  // One unit past the hit is 99.5, which leaves 0.5 to the end, less than the 4 of kShotPassEnd.
  // No second cast follows, and the tracer is 0.5 long.
  contacts = {{receiver(9, {2}), {98.5f, 0, 10}}};
  fire();
  EXPECT_EQ(casts.size(), 1u);
  EXPECT_TRUE(impacts().empty());
  EXPECT_EQ(mem.read_f32(tracers()[0] + tr::kLength), 0.5f);

  // ... unless the end lies on the ground.
  next_case();
  // Past the hit lies (0, 10, 0), which is also where the falling shot meets the ground: 50 * 0.2
  // = 10. The ground still gets its impact effect.
  contacts = {{receiver(9, {2}), {0, 9.5f, 0.5f}}};
  fire({.direction = {0, 0.5f, -0.5f}});
  EXPECT_EQ(casts.size(), 1u);
  ASSERT_EQ(impacts().size(), 1u);
  EXPECT_EQ(impacts()[0].position, (Vec{0, 100.0f * 0.5f * (10.0f / 50.0f), 0}));
}

TEST_F(InstantShots, ADeflectionFiresAgainFromTheHitWithTheBudgetLessOne) {
  for (int32_t budget : {5, 1}) {
    SCOPED_TRACE(budget);
    next_case();
    // The answer 5 deflects, and the heading for the new shot, 0x3000, comes back with the reply.
    const uint32_t object = receiver(9, {5}, 0x3000);
    contacts = {{object, {30, 2, 10}}};
    EXPECT_EQ(fire({.direction = {1, 0, 0.25f}, .budget = budget}), 0);
    ASSERT_EQ(fired.size(), 2u);
    const float s = sine(0x3000), c = cosine(0x3000);
    const Fired& f = fired[1];
    // The new direction takes x and y from the sine and cosine of the reply's heading and keeps
    // the old height part, 0.25. The new start is the hit plus that direction.
    EXPECT_EQ(f.start, (Vec{30 + s, 2 + c, 10 + 0.25f}));
    EXPECT_EQ(f.direction, (Vec{s, c, 0.25f}));
    EXPECT_EQ(f.call.a[1], kZone);
    EXPECT_EQ(f.call.a[3], 0x3000u);
    // The deflected shot belongs to no player (0x7F) and passes the deflecting object as the one
    // to skip. Impact, strength and parameter go on unchanged.
    EXPECT_EQ((std::vector<uint32_t>(f.call.stack, f.call.stack + 6)),
              (std::vector<uint32_t>{0x7F, impact, 30, object, 1, static_cast<uint32_t>(budget - 1)}));
    // The outer shot ends at the hit; the inner one, with budget 0, makes nothing.
    ASSERT_EQ(impacts().size(), 1u);
    EXPECT_EQ(impacts()[0].position, (Vec{30, 2, 10}));
    // With budget 1 the inner call gets 0 and leaves at the first guard, so it adds neither tracer
    // nor cast. With 5 it gets 4 and makes one of each.
    ASSERT_EQ(tracers().size(), budget > 1 ? 2u : 1u);
    EXPECT_EQ(casts.size(), budget > 1 ? 2u : 1u);
    EXPECT_EQ(vec(tracers()[0] + tr::kStart), (Vec{30, 2, 10})) << "the outer shot's tracer";
  }
}

TEST_F(InstantShots, ABudgetOf17ThrowsTwoFragmentsAroundTheSurfaceNormal) {
  contacts = {{0, {40, 5, 10}, {-0.5f, 0.8f, 0}}};
  fire({.budget = 17});
  // The y part of the normal (-0.5, 0.8, 0) is what goes into the arc cosine. It can't tell left
  // from right, so the sign of x decides whether the heading is negated.
  EXPECT_EQ(acos->last().f12, 0.8f);
  // Two draws for each fragment, in order: one for its heading and one for its delay.
  ASSERT_EQ(draws.size(), 4u);
  const std::vector<uint32_t> made = fragments();
  ASSERT_EQ(made.size(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const uint32_t r = made[i];
    // The normal's heading 0x3000, negated for a normal with x below 0.
    const uint32_t a = (0xD000 + (draws[2 * i].value & 0x1FFF) - 0x1000) & 0xFFFF;
    // The heading spreads from 0xC000 to 0xDFFF around 0xD000. The fragment starts one unit away
    // from the hit along it, at the hit's height.
    EXPECT_EQ(vec(r + fs::kStart), (Vec{40 + sine(a), 5 + cosine(a), 10}));
    EXPECT_EQ(mem.read_u8(r + fs::kZone), kZone);
    EXPECT_EQ(mem.read_u16(r + fs::kHeading), a);
    EXPECT_EQ(mem.read_u8(r + fs::kPlayer), kPlayer);
    EXPECT_EQ(mem.read_u32(r + fs::kImpact), impact);
    EXPECT_EQ(mem.read_u32(r + fs::kStrength), 30u);
    EXPECT_EQ(mem.read_u32(r + fs::kPassThrough), kPassThroughArg);
    EXPECT_EQ(mem.read_u8(r + fs::kParameter), 1);
    // One less than the shot's 17. As 16 throws no fragments, those of a fragment's own shot can't
    // go on for ever.
    EXPECT_EQ(mem.read_u32(r + fs::kBudget), 16u);
    // The remainder is 0 to 2, so a fragment is due 3 to 5 frames later, at frame 503, 504 or 505.
    EXPECT_EQ(mem.read_u32(r + fs::kDue), static_cast<uint32_t>(kNow) + draws[2 * i + 1].value % 3 + 3);
  }

  // One below the limit, and the usual 7. No number may be drawn either, as an extra draw would
  // shift every later result of the generator.
  for (int32_t budget : {16, 7}) {
    next_case();
    contacts = {{0, {40, 5, 10}, {-0.5f, 0.8f, 0}}};
    fire({.budget = budget});
    EXPECT_TRUE(fragments().empty());
    EXPECT_TRUE(draws.empty());
  }
}

TEST_F(InstantShots, EachFragmentFiresOnceInTheFirstUpdatePastItsDueFrame) {
  contacts = {{0, {40, 5, 10}, {0, 1, 0}}};
  acos->returns(0);
  fire({.budget = 17});
  const std::vector<uint32_t> made = fragments();
  ASSERT_EQ(made.size(), 2u);
  std::vector<int32_t> due;
  std::vector<uint32_t> headings;
  for (uint32_t r : made) {
    due.push_back(static_cast<int32_t>(mem.read_u32(r + fs::kDue)));
    headings.push_back(mem.read_u16(r + fs::kHeading));
  }
  // Drops the shot that threw the fragments, so the counts below cover the fragments' shots alone.
  fired.clear();
  script = {0.125f, 0.375f};
  // The latest due frame is 505 and the shot comes one frame after it, so the loop to 506 sees
  // both.
  for (int32_t frame = kNow; frame <= kNow + 6; ++frame) {
    mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(frame));
    const size_t before = fired.size();
    updates();
    size_t expected = 0;
    // A fragment waits until the counter has passed its due frame: one due at 503 fires at 504.
    // Both may share a frame, so 0, 1 or 2 shots are expected.
    for (int32_t d : due) expected += d + 1 == frame ? 1 : 0;
    EXPECT_EQ(fired.size() - before, expected) << "frame " << frame;
  }
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_TRUE(fragments().empty());
  // In the order the pass met them; each with its own start, heading and the budget it was given.
  for (const Fired& f : fired) {
    // The shot's start pointer points into the fragment's own record, which tells the two apart
    // whatever order the pass runs them in.
    const size_t i = f.call.a[0] == made[0] + fs::kStart ? 0 : 1;
    SCOPED_TRACE(i);
    EXPECT_EQ(f.call.a[0], made[i] + fs::kStart);
    EXPECT_EQ(f.call.a[3], headings[i]);
    EXPECT_EQ(f.start.height, 10.0f);
    EXPECT_EQ(f.direction.x, sine(headings[i]));
    EXPECT_EQ(f.direction.height, cosine(headings[i]));
    EXPECT_EQ((std::vector<uint32_t>(f.call.stack, f.call.stack + 6)),
              (std::vector<uint32_t>{kPlayer, impact, 30, kPassThroughArg, 1, 16}));
  }
  std::vector<float> rises = {fired[0].direction.y, fired[1].direction.y};
  // Scripted results are used front first, so in firing order the values are -0.125 and 0.125.
  EXPECT_EQ(rises, (std::vector<float>{0.125f - 0.25f, 0.375f - 0.25f}));
}

TEST_F(InstantShots, AnObjectThatKeepsBlockingEndsTheShotAfter64CastsAndIsReportedOnce) {
  const uint32_t object = receiver(9, {7});
  // Every cast finds the same contact, so without the limit of 64 casts the shot would not end.
  repeat_contact = Contact{object, {30, 0, 10}};
  // The second shot checks that the report is not written again. next_case is not called between
  // them because it would reset repeat_contact.
  for (bool first : {true, false}) {
    SCOPED_TRACE(first);
    casts.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(fire(), 0);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(casts.size(), 64u);
    for (const Cast& c : casts) EXPECT_EQ(c.from, (Vec{0, 0, 10}));
    EXPECT_EQ(report.find("Instant shot: object 0x") != std::string::npos, first) << report;
  }
  // One impact effect for each of the two shots, not one for each cast.
  ASSERT_EQ(impacts().size(), 2u);
  EXPECT_EQ(impacts()[0].position, (Vec{30, 0, 10}));
}

TEST_F(InstantShots, TheTracerShrinksEachFrameAndEndsWithItsFramesOrItsLength) {
  contacts = {{0, {30, 0, 10}}};
  fire();
  fire();
  ASSERT_EQ(tracers().size(), 2u);
  const uint32_t short_one = tracers()[0], long_one = tracers()[1];
  ASSERT_EQ(mem.read_f32(short_one + tr::kLength), 30.0f);
  // Eight steps of 12.5 take off 100 in all, just the length this shot has. With 1000 the length
  // can't run out, so the frame count alone ends the tracer.
  mem.write_f32(long_one + tr::kLength, 1000.0f);
  const float lengths[] = {17.5f, 5.0f};
  for (int frame = 1; frame <= 8; ++frame) {
    updates();
    // The third step would take 5 to -7.5, so the short tracer ends there with frames to spare.
    EXPECT_EQ(alive(short_one), frame < 3) << frame;
    if (frame < 3) {
      EXPECT_EQ(mem.read_f32(short_one + tr::kLength), lengths[frame - 1]);
      EXPECT_EQ(mem.read_u32(short_one + tr::kFramesLeft), static_cast<uint32_t>(8 - frame));
    }
    EXPECT_EQ(alive(long_one), frame < 8) << frame;
  }
  // The shrink is worked in double precision.
  next_case();
  D(wp::kTracerShrink, 0.1);
  fire();
  const uint32_t t = tracers()[0];
  mem.write_f32(t + tr::kLength, 1.7f);
  updates();
  // 0.1 has no exact binary form, so the difference is taken in double and rounded to float once,
  // as the update must do.
  EXPECT_EQ(mem.read_f32(t + tr::kLength), static_cast<float>(static_cast<double>(1.7f) - 0.1));
}

TEST_F(InstantShots, TheTracerDrawFadesOverItsLastFourFrames) {
  std::vector<float> corners;
  std::vector<uint32_t> commands;
  // The corners are copied while the call runs, because the block a0 points to need not outlive
  // it.
  Recorder& mask = fake(game::scene::kQuadViewMask).returns(0x104).does([&](uint8_t*, quorl_context* ctx) {
    corners.clear();
    for (uint32_t k = 0; k < 8; ++k) corners.push_back(mem.read_f32(quorl::arg_u32(ctx, quorl::r_a0) + 4 * k));
  });
  Recorder& trail = fake(game::scene::kQueueTrailForViews).does([&](uint8_t*, quorl_context* ctx) {
    const uint32_t sp = quorl::arg_u32(ctx, quorl::r_sp);
    commands.clear();
    // The fifth stack argument, at sp + 0x20, points to the six command words. They are copied
    // here, and the check of the stack arguments below skips index 4 for that reason.
    for (uint32_t k = 0; k < 6; ++k) commands.push_back(mem.read_u32(mem.read_u32(sp + 0x20) + 4 * k));
  });
  fire({.start = {0, 0, 10}, .direction = {0.75f, 0.5f, 0}});
  const uint32_t t = tracers()[0];
  // With length 8 and direction (-0.75, -0.5) the far end is (69, 46). The four corners are the
  // box around it and (75, 50).
  mem.write_f32(t + tr::kLength, 8.0f);
  struct Case {
    int32_t left;
    uint32_t age, alpha;
  };
  // Age is 7 less the frames left, but not below 0. Up to age 3 alpha is 255; after that it loses
  // 51 a frame: 204 at age 4, 102 at age 6.
  for (const Case& c : {Case{8, 0, 255}, Case{7, 0, 255}, Case{4, 3, 255}, Case{3, 4, 204}, Case{1, 6, 102}}) {
    SCOPED_TRACE(c.left);
    // Set directly instead of through updates, which would also shrink the length and move the
    // corners.
    mem.write_u32(t + tr::kFramesLeft, static_cast<uint32_t>(c.left));
    const size_t before = trail.count();
    run(kTracerDraw, {t});
    ASSERT_EQ(trail.count(), before + 1);
    EXPECT_EQ(corners, (std::vector<float>{75, 50, 75, 46, 69, 46, 69, 50}));
    EXPECT_EQ(mask.last().a[1], kZone);
    const Seen q = trail.last();
    EXPECT_EQ((std::vector<uint32_t>{q.a[0], q.a[1], q.a[2], q.a[3]}),
              (std::vector<uint32_t>{kTracerModelAddress, kZone, t + tr::kStart, t + tr::kDirection}));
    EXPECT_EQ((std::vector<uint32_t>{q.stack[0], q.stack[1], q.stack[2], q.stack[3], q.stack[5], q.stack[6]}),
              (std::vector<uint32_t>{1, bits(3.0f), bits(8.0f), c.age, 3, 0x04}));
    EXPECT_EQ(commands, (std::vector<uint32_t>{0xFA000000, c.alpha, 0xFCFF97FF, 0xFFFCFE38, 0xE200001C, 0xC81049D8}));
  }
  // The low byte of the mask is what counts: 0x104 is passed on as 4, while 0x100 leaves no view
  // and nothing is queued.
  mask.returns(0x100);
  const size_t before = trail.count();
  run(kTracerDraw, {t});
  EXPECT_EQ(trail.count(), before);
}

}  // namespace instant_shots_test
}  // namespace
