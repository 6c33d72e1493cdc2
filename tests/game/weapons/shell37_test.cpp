// Flying shells spawned by spawnProjectile37 and run by the real update pass with a scripted grid
// cast: the spawn's fields and type 1's scatter, motion with the old velocity, the trail period,
// the cast points and heights, the hit blocks a receiver sees and what each answer does, the
// impact cues, the bounce, the silent ends, and the glows and models of the draw.
#include "game/weapons/shells.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/gameplay/clock.h"
#include "game/scene/contract.h"
#include "game/system/math.h"
#include "tests/game/weapons/shot_world.h"
#include "tests/support/synthetic_game.h"

namespace {
namespace shell37_test {

using namespace shottest;
namespace wp = game::weapons;
namespace sh = game::weapons::shell;

// Entry points that run() calls directly: kSpawn makes a shell through shell(), and kDraw draws
// one record. Motion and hits are reached through updates() instead.
constexpr uint32_t kSpawn = 0x800D5C80, kDraw = 0x800D67F0;
// The type 0 draw test puts recorders at these two addresses that still run the real matrix
// functions, so both the arguments and the resulting matrices can be checked.
constexpr uint32_t kEuler = 0x8009F090, kScaleMatrix = 0x8009F824;
constexpr uint32_t kPassThroughArg = 0x80501230, kSourceArg = 0x80236150;
constexpr uint32_t kModelBase = 0x80700000;
constexpr uint32_t kZone = 3;

// A distinct address per model number, 16 bytes apart, so a queued pointer tells which model was
// chosen; model 17, for example, sits at kModelBase + 0x110.
uint32_t model_address(int model) { return kModelBase + 16 * static_cast<uint32_t>(model); }

// Arguments of one spawn. The defaults are a shell at (10, 20) moving by (3, -4) per unit of frame
// time, and many expected positions below rest on them: one full step ends at (13, 16). Designated
// initializers must follow the order of these fields.
struct ShellSpec {
  Vec position{10.0f, 20.0f, 5.0f};
  float vx = 3.0f, vy = -4.0f, ax = 0.0f, ay = 0.0f;
  // The upper half is there to be dropped: the record keeps 16 bits, so 0x1234 is expected back.
  uint32_t heading = 0xABCD1234;
  uint32_t strength = 9;
  float size = 2.0f;
  uint32_t type = 0;
  uint32_t pass_through = 0;
  uint32_t source = kSourceArg;
  float growth = 0.5f;
};

class Shells : public ShotWorld {
 protected:
  void SetUp() override {
    ShotWorld::SetUp();
    // These constants, like the positions and velocities used with them, are exact in binary
    // floating point, which lets most results be compared with EXPECT_EQ without a tolerance.
    const std::pair<uint32_t, float> constants[] = {
        {wp::kShellSpreadRange, 2.0f},   {wp::kShellJitterRange, 1.0f}, {wp::kShellJitterOffset, 0.5f},
        {wp::kShellGreatestAge, 8.0f},   {wp::kShellCastThreshold, 100.0f}, {wp::kShellCastHeight, 40.0f},
        {wp::kBounceFactorUp, 3.0f},     {wp::kBounceDivisorUp, 4.0f},  {wp::kBounceFactorDown, 5.0f},
        {wp::kBounceDivisorDown, 8.0f},  {wp::kGlowDetail1, 8.0f},      {wp::kGlowDetail2, 4.0f},
        {wp::kGlowDetail3, 2.0f},        {wp::kGlowSpacing, -0.5f},
    };
    for (auto [a, v] : constants) K(a, v);
    // Clears the sixteen matrix elements and the one word after them; the next loop then sets
    // elements 0, 5, 10 and 15 to 1, which makes the matrix an identity.
    for (uint32_t e = 0; e < 17; ++e) mem.write_u32(wp::kShellMatrixTemplate + 4 * e, 0);
    for (uint32_t e = 0; e < 16; e += 5) K(wp::kShellMatrixTemplate + 4 * e, 1.0f);
    // One model word per type. Type 0 draws glows rather than model 5, but its word must still
    // differ from -1 or nothing is drawn.
    words(wp::kShellModels, {5, 17, 18});
    // Three separate definitions, so a test can tell from the effect which type's entry was used.
    impact = {impact_definition(), impact_definition(), impact_definition()};
    words(wp::kShellImpactEffects, {impact[0], impact[1], impact[2]});
    // No trail effect by default; the tests that need a trail install their own definition for
    // type 0.
    words(wp::kShellTrailEffects, {0, 0, 0});
    words(wp::kShellTrailPeriods, {3, 3, 3});
    // The first word, 6, is none of the answers the tests give, so a receiver that sees 6 has been
    // handed the untouched template.
    reply_template(wp::kShellReplyTemplate, 6);
    for (int m : {5, 17, 18, 199, 256, 260, 261, 262}) {
      mem.write_u32(game::scene::kModelTable + 4 * static_cast<uint32_t>(m), model_address(m));
    }
  }

  // A shell from spawnProjectile37, 0 when none was made.
  uint32_t shell(const ShellSpec& s = {}) {
    // Velocity and acceleration are passed as pointers to two floats each, so they need guest
    // memory of their own, like the position.
    const uint32_t position = place_vec(s.position), velocity = scratch(8), acceleration = scratch(8);
    words(velocity, {bits(s.vx), bits(s.vy)});
    words(acceleration, {bits(s.ax), bits(s.ay)});
    // A new record becomes the head of the pending list, so comparing the head before and after
    // the call shows whether one was made. Its index times the record size gives the address.
    const uint16_t before = mem.read_u16(game::kProcessPendingHead);
    // Zone, type and parameter carry an extra 0x100 that must not survive: each is kept as a byte,
    // so 0x177 is read back as 0x77.
    run(kSpawn, {position, 0x100 | kZone, velocity, acceleration},
        {s.heading, s.strength, bits(s.size), 0x100 | s.type, s.pass_through, 0x177, s.source, bits(s.growth)});
    const uint16_t head = mem.read_u16(game::kProcessPendingHead);
    return head == before ? 0 : game::kProcessPool + game::kProcessRecordSize * head;
  }
  // The kind is checked as well as the serial, so a slot since taken by a process of another kind
  // does not pass for the shell.
  bool alive(uint32_t r) const {
    return mem.read_u32(r + game::process_record::kSerial) != 0 && mem.read_u32(r + game::process_record::kKind) == 37;
  }
  Vec position(uint32_t r) const { return vec(r + sh::kPosition); }
  std::pair<float, float> velocity(uint32_t r) const {
    return {mem.read_f32(r + sh::kVelocity), mem.read_f32(r + sh::kVelocity + 4)};
  }
  // A fresh pool, log and scripts for the next case of a table.
  void next_case() {
    // Empties the pool so that no record of the previous case can be counted in this one. Pointers
    // to earlier shells are meaningless afterwards.
    fresh_pool();
    hits.clear();
    casts.clear();
    contacts.clear();
    // Puts every position back inside the zone. A case that wants the shell outside must therefore
    // script its own answer after calling next_case().
    in_zone->returns(1);
  }

  // Indexed by shell type, in the order of the effect table.
  std::array<uint32_t, 3> impact{};
};

// Spawns one shell with distinctive values and reads every field back, then checks the scatter of
// type 1 by hand-computed numbers, and last that a full pool leaves the random sequence alone.
TEST_F(Shells, SpawnWritesEveryFieldAndType1ScattersAlongItsVelocity) {
  fresh_pool();
  const uint32_t r = shell({.ax = 0.5f, .ay = 0.25f, .strength = 0x100, .size = 2.5f, .pass_through = kPassThroughArg,
                            .growth = 0.125f});
  ASSERT_NE(r, 0u);
  EXPECT_EQ(mem.read_u16(r + sh::kHeading), 0x1234);
  EXPECT_EQ(position(r), (Vec{10.0f, 20.0f, 5.0f}));
  EXPECT_EQ(velocity(r), std::make_pair(3.0f, -4.0f));
  EXPECT_EQ(mem.read_f32(r + sh::kAcceleration), 0.5f);
  EXPECT_EQ(mem.read_f32(r + sh::kAcceleration + 4), 0.25f);
  // The argument was 0x100, whose low byte is 0, so the test for zero has to come after the
  // narrowing to a byte; done before, it would let 0 through.
  EXPECT_EQ(mem.read_u8(r + sh::kStrength), 1) << "a strength of 0 is stored as 1";
  EXPECT_EQ(mem.read_u8(r + sh::kParameter), 0x77);
  EXPECT_EQ(mem.read_u8(r + sh::kType), 0);
  EXPECT_EQ(mem.read_u8(r + sh::kZone), kZone);
  EXPECT_EQ(mem.read_u32(r + sh::kPassThrough), kPassThroughArg);
  EXPECT_EQ(mem.read_u32(r + sh::kSource), kSourceArg);
  EXPECT_EQ(mem.read_u32(r + sh::kAge), bits(0.0f));
  EXPECT_EQ(mem.read_f32(r + sh::kSize), 2.5f);
  EXPECT_EQ(mem.read_f32(r + sh::kGrowth), 0.125f);
  // Read as a big-endian word, the top byte is the counter, set to 0, and the other three still
  // hold the fill of the fresh pool.
  EXPECT_EQ(mem.read_u32(r + sh::kTrailCounter), 0x00A5A5A5u) << "the counter byte only";
  EXPECT_TRUE(draws.empty());

  // Type 1: d along the velocity, then the x and the y jitter.
  script = {0.5f, 0.25f, 0.75f};
  // The scripted draws are the results themselves: x = 10 + 3 * 0.5 + 0.25 - 0.5 = 11.25 and y =
  // 20 - 4 * 0.5 + 0.75 - 0.5 = 18.25. The velocity is not normalised first, and the height is not
  // scattered.
  const uint32_t scattered = shell({.strength = 7, .type = 1});
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ((std::vector<float>{draws[0].range, draws[1].range, draws[2].range}), (std::vector<float>{2.0f, 1.0f, 1.0f}));
  EXPECT_EQ(position(scattered), (Vec{11.25f, 18.25f, 5.0f}));
  EXPECT_EQ(mem.read_u8(scattered + sh::kStrength), 7);

  // No record: no draws.
  fill_pool();
  draws.clear();
  EXPECT_EQ(shell({.type = 1}), 0u);
  EXPECT_TRUE(draws.empty());
}

// With a time scale of 0.5 the first step moves by half the old velocity, to (10 + 1.5, 20 - 2),
// and only then does the velocity gain half the acceleration, giving (3.5, -3). The second step
// uses that velocity and ends at (13.25, 16.5).
TEST_F(Shells, UpdateMovesWithTheOldVelocityAndCastsTheStepFromWhereItWas) {
  const uint32_t r = shell({.ax = 1.0f, .ay = 2.0f, .pass_through = kPassThroughArg});
  K(game::kFrameTimeScale, 0.5f);
  updates();
  EXPECT_EQ(position(r), (Vec{11.5f, 18.0f, 5.0f}));
  EXPECT_EQ(velocity(r), std::make_pair(3.5f, -3.0f));
  EXPECT_EQ(mem.read_f32(r + sh::kAge), 0.5f);
  ASSERT_EQ(casts.size(), 1u);
  EXPECT_EQ(casts[0].from, (Vec{10.0f, 20.0f, 5.0f}));
  EXPECT_EQ(casts[0].to, (Vec{11.5f, 18.0f, 5.0f}));
  EXPECT_EQ(casts[0].mask, 0x0064940Bu);
  EXPECT_EQ(casts[0].zone, kZone);
  EXPECT_EQ(casts[0].radius, 0u);
  EXPECT_EQ(casts[0].skip, kPassThroughArg);
  EXPECT_EQ(casts[0].vertical, 1);

  updates();
  EXPECT_EQ(position(r), (Vec{13.25f, 16.5f, 5.0f}));
  EXPECT_EQ(mem.read_f32(r + sh::kAge), 1.0f);
  // The zone is tested at the new position, after the move, not where the step began.
  const Seen zone_test = in_zone->last();
  EXPECT_EQ(zone_test.f12, 13.25f);
  EXPECT_EQ(zone_test.f14, 16.5f);
  EXPECT_EQ(zone_test.a[2], kZone);
  EXPECT_TRUE(alive(r));
}

// The comparison is strict: at exactly 100 the shell casts at its own height, at 100.5 both ends
// of the cast drop to 40. The hit block and the impact effect take x and y from the contact but
// the height from the shell, so the contact's 40 must not show up in them.
TEST_F(Shells, AShellAboveTheThresholdCastsAtTheFixedHeightButHitsAtItsOwn) {
  struct Case {
    float height, cast_at;
  };
  for (const Case& c : {Case{100.0f, 100.0f}, Case{100.5f, 40.0f}}) {
    SCOPED_TRACE(c.height);
    next_case();
    const uint32_t object = receiver(9, {1});
    shell({.position = {10.0f, 20.0f, c.height}});
    contacts = {{object, {11.0f, 18.0f, 40.0f}}};
    updates();
    ASSERT_EQ(casts.size(), 1u);
    EXPECT_EQ(casts[0].from.height, c.cast_at);
    EXPECT_EQ(casts[0].to.height, c.cast_at);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].data_float(8), c.height);
    ASSERT_EQ(impacts().size(), 1u);
    EXPECT_EQ(impacts()[0].position, (Vec{11.0f, 18.0f, c.height}));
  }
}

// The velocity grows by 0.5 in x each update. After update 1 the shell is at (12, 21) with
// velocity (2.5, 1), so the trail ends at (12 + 5, 21 + 2) = (17, 23); the end uses the velocity
// already updated.
TEST_F(Shells, TrailEveryPeriodUpdatesFromTheFirstStretchedTwoFramesAhead) {
  namespace tm = wp::timed_model_record;
  const uint32_t trail = definition(wp::effect_definition::kTimedModel);
  words(wp::kShellTrailEffects, {trail, 0, 0});
  const uint32_t r = shell({.vx = 2.0f, .vy = 1.0f, .ax = 0.5f});
  // Updates 1, 4 and 7: from the new position to two frames of the new velocity ahead.
  const Vec from[] = {{12.0f, 21.0f, 5.0f}, {21.0f, 24.0f, 5.0f}, {34.5f, 27.0f, 5.0f}};
  const Vec to[] = {{17.0f, 23.0f, 5.0f}, {29.0f, 26.0f, 5.0f}, {45.5f, 29.0f, 5.0f}};
  size_t seen = 0;
  for (int update = 1; update <= 7; ++update) {
    updates();
    const std::vector<uint32_t> trails = kind_list(wp::kTimedModelEffectKind);
    // The counter starts at 0 and is tested before it is raised, so a period of 3 is due on counts
    // 0, 3 and 6, which are updates 1, 4 and 7.
    const bool due = update % 3 == 1;
    ASSERT_EQ(trails.size(), seen + (due ? 1 : 0)) << "update " << update;
    if (!due) continue;
    // The newest trail is first in the list, so the front is the one this update made.
    const uint32_t t = trails.front();
    EXPECT_EQ(mem.read_u32(t + wp::effect_record::kDefinition), trail);
    EXPECT_EQ(vec(t + tm::kPosition), from[seen]) << "update " << update;
    EXPECT_EQ(mem.read_u8(t + tm::kHasEnd), 1);
    EXPECT_EQ(vec(t + tm::kEnd), to[seen]) << "update " << update;
    EXPECT_EQ(mem.read_u8(t + tm::kZone), kZone);
    ++seen;
  }
  // The counter goes up on every update, not just on those that leave a trail.
  EXPECT_EQ(mem.read_u8(r + sh::kTrailCounter), 7);
}

// The period is a divisor, so 0 ends in the console's break for division by zero instead of
// meaning no trail.
TEST_F(Shells, ATrailPeriodOf0RaisesTheConsoleBreak) {
  words(wp::kShellTrailEffects, {definition(wp::effect_definition::kTimedModel), 0, 0});
  words(wp::kShellTrailPeriods, {0, 0, 0});
  shell();
  // The statement runs in a child process, and the death test matches its pattern against stderr
  // alone, so stdout has to be redirected there before the update.
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        updates();
      },
      testing::ExitedWithCode(1), "Encountered break at original vram 0x800D5F6C");
}

TEST_F(Shells, TheReceiverSeesTheHitBlocksWithTheUnwrittenWordsAsTheStackHeldThem) {
  const uint32_t object = receiver(9, {1});
  const uint32_t r = shell();
  contacts = {{object, {11.0f, 18.0f, 99.0f}}};
  // Has to come right before the update: the pattern left on the stack is what identifies the
  // parts of the hit block that are never written.
  fill_stack();
  updates();
  ASSERT_EQ(hits.size(), 1u);
  const Hit& h = hits[0];
  EXPECT_EQ(h.receiver, object);
  EXPECT_EQ(h.sender, r);
  EXPECT_EQ(h.code, 0u);
  // The contact's height of 99 is replaced by the shell's own 5.
  EXPECT_EQ((Vec{h.data_float(0), h.data_float(4), h.data_float(8)}), (Vec{11.0f, 18.0f, 5.0f}));
  EXPECT_EQ(h.data_half(0x0C), 0x1234);
  EXPECT_EQ(h.data_half(0x0E), 0xA5A5) << "not written";
  EXPECT_EQ(h.data_word(0x10), 9u);
  EXPECT_EQ(h.data_word(0x14), kSourceArg);
  EXPECT_EQ(h.data_word(0x18), 0x77u);
  EXPECT_EQ(h.data_word(0x1C), kStackPattern) << "not written";
  EXPECT_EQ(h.data_word(0x20), 0u);
  // The receiver gets all seven template words before it answers, so an answer left unwritten
  // falls back to the first of them.
  EXPECT_EQ(h.reply, (std::array<uint32_t, 7>{6, 0x70000001, 0x70000002, 0x70000003, 0x70000004, 0x70000005,
                                               0x70000006}));
  // A stop: the cue at where the shell was before the step, the impact effect at the hit.
  EXPECT_FALSE(alive(r));
  ASSERT_EQ(sound->count(), 1u);
  const Seen cue = sound->last();
  EXPECT_EQ(cue.a[0], 0x0Au);
  EXPECT_EQ(cue.a[1], bits(10.0f));
  EXPECT_EQ(cue.a[2], bits(20.0f));
  EXPECT_EQ(cue.a[3], bits(1.0f));
  EXPECT_EQ(cue.stack[0], kZone);
  ASSERT_EQ(impacts().size(), 1u);
  EXPECT_EQ(impacts()[0].definition, impact[0]);
  EXPECT_EQ(impacts()[0].position, (Vec{11.0f, 18.0f, 5.0f}));
  EXPECT_EQ(impacts()[0].zone, kZone);
}

// Answers 1 and 4 end the shell with cue and effect, 3 ends it with neither, and 2 and 7 let it
// finish its step to (13, 16). Answer 5, the bounce, has its own test.
TEST_F(Shells, EachAnswerStopsSilencesOrLetsTheShellFlyOn) {
  struct Case {
    uint32_t answer;
    bool ends, heard;
  };
  for (const Case& c : {Case{1, true, true}, Case{4, true, true}, Case{3, true, false}, Case{2, false, false},
                        Case{7, false, false}}) {
    SCOPED_TRACE(c.answer);
    next_case();
    const uint32_t object = receiver(9, {c.answer});
    const uint32_t r = shell();
    contacts = {{object, {11.0f, 18.0f, 5.0f}}};
    updates();
    EXPECT_EQ(hits.size(), 1u);
    EXPECT_EQ(alive(r), !c.ends);
    EXPECT_EQ(cues().size(), c.heard ? 1u : 0u);
    EXPECT_EQ(impacts().size(), c.heard ? 1u : 0u);
    if (!c.ends) {
      EXPECT_EQ(position(r), (Vec{13.0f, 16.0f, 5.0f}));
    }
  }
}

// Type 1 sounds the same on the ground and on kind 9, while type 0 picks its cue by what it struck
// and has none for kinds 14 and 22. An object of 0 in the contact stands for the ground.
TEST_F(Shells, TheImpactCueFollowsTheTypeAndTheKindHit) {
  struct Case {
    uint32_t type;
    int kind;  // -1: the ground
    std::vector<uint32_t> cues;
  };
  const Case cases[] = {{0, -1, {0x2A}}, {0, 4, {0x20}}, {0, 14, {}}, {0, 22, {}}, {0, 9, {0x0A}}, {2, 4, {0x20}},
                        {1, 9, {0x1B}}, {1, -1, {0x1B}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " on " + std::to_string(c.kind));
    next_case();
    const uint32_t object = c.kind < 0 ? 0 : receiver(c.kind, {1});
    shell({.type = c.type});
    contacts = {{object, {11.0f, 18.0f, 5.0f}}};
    // Type 1 draws one random number for its impact cue, so the state is fixed to make 0x1B
    // repeatable. This and the clearing of the log must follow the spawn, which makes three draws
    // of its own for that type.
    set_random_state(state_giving(0x12345672));
    draws.clear();
    updates();
    EXPECT_EQ(cues(), c.cues);
    EXPECT_EQ(draws.size(), c.type == 1 ? 1u : 0u);
    ASSERT_EQ(impacts().size(), 1u) << "the effect comes with or without a cue";
    EXPECT_EQ(impacts()[0].definition, impact[c.type]);
  }
}

// The speed is an estimate without a square root. For (3, -4) it is 4 + 3 * 3 / 4 = 6.25; for (-3,
// 4) the smaller component is negative, so the other pair gives 4 + 3 * 5 / 8 = 5.875. For (4, -4)
// y counts as the smaller, giving 6.5.
TEST_F(Shells, ABounceKeepsTheSpeedApproximationAlongTheAnsweredHeadingAndStaysInPlace) {
  struct Case {
    float vx, vy, speed;
  };
  // The larger magnitude plus the smaller component by its sign's pair (y when they are equal).
  for (const Case& c : {Case{3.0f, -4.0f, 4.0f + 3.0f * 3.0f / 4.0f}, Case{-3.0f, 4.0f, 4.0f + 3.0f * 5.0f / 8.0f},
                        Case{4.0f, -4.0f, 4.0f + 4.0f * 5.0f / 8.0f}, Case{6.0f, 2.0f, 6.0f + 2.0f * 3.0f / 4.0f}}) {
    SCOPED_TRACE(std::to_string(c.vx) + ", " + std::to_string(c.vy));
    next_case();
    const uint32_t object = receiver(9, {5}, 0x3000);
    // The acceleration of this update brings the velocity to (vx, vy).
    const uint32_t r = shell({.vx = c.vx - 0.5f, .vy = c.vy - 0.25f, .ax = 0.5f, .ay = 0.25f,
                              .pass_through = kPassThroughArg});
    contacts = {{object, {11.0f, 18.0f, 5.0f}}};
    updates();
    ASSERT_TRUE(alive(r));
    EXPECT_EQ(mem.read_u16(r + sh::kHeading), 0x3000);
    // The sine of the heading goes to x and the cosine to y; the old direction of flight is lost.
    EXPECT_EQ(velocity(r), std::make_pair(c.speed * sine(0x3000), c.speed * cosine(0x3000)));
    EXPECT_EQ(mem.read_f32(r + sh::kAcceleration), 0.0f);
    EXPECT_EQ(mem.read_f32(r + sh::kAcceleration + 4), 0.0f);
    // After a bounce the shell no longer belongs to its source, and the object it bounced off
    // takes the pass-through slot. The next cast therefore skips that object, which the shell
    // would otherwise strike again from the same spot.
    EXPECT_EQ(mem.read_u32(r + sh::kSource), 0u);
    EXPECT_EQ(mem.read_u32(r + sh::kPassThrough), object);
    EXPECT_EQ(position(r), (Vec{10.0f, 20.0f, 5.0f})) << "no move in the frame of the bounce";
    EXPECT_TRUE(cues().empty());
    EXPECT_TRUE(impacts().empty());
    updates();
    ASSERT_EQ(casts.size(), 2u);
    EXPECT_EQ(casts[1].skip, object);
    EXPECT_EQ(casts[1].from, (Vec{10.0f, 20.0f, 5.0f}));
  }
}

// With no handler to overwrite it, the first word of the reply template acts as the answer, with
// the same meaning as one from a receiver: 1 and 4 stop, 3 is silent, 2 flies on.
TEST_F(Shells, AReceiverWithoutAMessageHandlerLeavesTheTemplateInCharge) {
  struct Case {
    uint32_t kind_word, template_result;
    bool ends;
    std::vector<uint32_t> cues;
  };
  // A kind word beyond the table counts as no handler.
  for (const Case& c : {Case{9, 1, true, {0x0A}}, Case{9, 2, false, {}}, Case{9, 3, true, {}}, Case{65, 1, true, {0x0A}},
                        Case{0xFFFFFFFF, 4, true, {0x0A}}}) {
    SCOPED_TRACE(c.kind_word);
    next_case();
    reply_template(wp::kShellReplyTemplate, c.template_result);
    no_message_handler(9);
    // A bare record in scratch memory, so its kind word can hold values such as 65 or 0xFFFFFFFF.
    const uint32_t object = scratch(game::kProcessRecordSize);
    words(object, {1, c.kind_word});
    const uint32_t r = shell();
    contacts = {{object, {11.0f, 18.0f, 5.0f}}};
    updates();
    EXPECT_EQ(alive(r), !c.ends);
    EXPECT_EQ(cues(), c.cues);
  }
}

// With a time scale of 2 the age reads 2, 4, 6, 8 after four updates. The limit of 8 is still
// allowed; the fifth update reaches 10 and ends the shell before it casts.
TEST_F(Shells, PastItsGreatestAgeOrOutsideItsZoneTheShellEndsSilently) {
  K(game::kFrameTimeScale, 2.0f);
  const uint32_t r = shell();
  for (int i = 0; i < 4; ++i) updates();
  ASSERT_TRUE(alive(r));
  EXPECT_EQ(mem.read_f32(r + sh::kAge), 8.0f);
  updates();
  EXPECT_FALSE(alive(r));
  EXPECT_EQ(casts.size(), 4u) << "no cast in the update that ends it";

  next_case();
  in_zone->returns(0);
  const uint32_t out = shell();
  updates();
  EXPECT_FALSE(alive(out));
  // Unlike the age check, the zone check comes after the cast, so the update that ends this shell
  // has still made one, and the tested x is 10 + 3 * 2 = 16.
  EXPECT_EQ(casts.size(), 1u);
  EXPECT_EQ(in_zone->last().f12, 16.0f);
  EXPECT_TRUE(cues().empty());
  EXPECT_TRUE(impacts().empty());
}

// The glows trail behind the shell: with a spacing of -0.5 and a velocity of (4, -2), glow i sits
// at (10 - 2i, 20 + i). Each is queued as an inner and then an outer model, which makes six
// entries.
TEST_F(Shells, Type0DrawsThreeFadingGlowsAlongItsPath) {
  Recorder& mask = fake(game::scene::kVisibleViewMask).returns(0x105);
  Recorder& euler = fake(kEuler, "setMatrixEulerRotation").does(game::setMatrixEulerRotation);
  Recorder& scale = fake(kScaleMatrix, "scaleMatrix").does(game::scaleMatrix);
  record_queue(game::scene::kQueueModelPartsForViews, 2, 3);
  const uint32_t r = shell({.vx = 4.0f, .vy = -2.0f});
  mem.write_f32(r + sh::kAge, 6.0f);  // extent 3: the least detail
  run(kDraw, {r});
  const Seen m = mask.last();
  EXPECT_EQ((std::vector<uint32_t>{bits(m.f12), bits(m.f14), m.a[2], m.a[3]}),
            (std::vector<uint32_t>{bits(10.0f), bits(20.0f), bits(30.0f), kZone}));
  ASSERT_EQ(queued.size(), 6u);
  ASSERT_EQ(euler.count(), 6u);
  // Opacity falls by 96 from one glow to the next and goes into the low byte of the word after
  // 0xFA000000; the word after 0xFB000000 does not change along the path.
  const uint32_t alphas[] = {255, 159, 63};
  const uint32_t now = static_cast<uint32_t>(kNow);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const uint32_t a = alphas[i];
    const float x = 10.0f - 2.0f * static_cast<float>(i), y = 20.0f + static_cast<float>(i);
    for (uint32_t outer = 0; outer < 2; ++outer) {
      const Queued& q = queued[2 * i + outer];
      EXPECT_EQ(q.call.a[0], model_address(outer == 0 ? 199 : 262));
      // Only the low byte of the visibility mask is passed on, so 0x105 becomes 0x05.
      EXPECT_EQ((std::vector<uint32_t>{q.call.a[1], q.call.a[3], q.call.stack[0], q.call.stack[1], q.call.stack[3]}),
                (std::vector<uint32_t>{0, 1, 0, 0x05, 2}));
      EXPECT_EQ(q.commands, outer == 0 ? (std::vector<uint32_t>{0xFA000000, 0xCA2C0800 | a, 0xFB000000, 0xFFF36500})
                                       : (std::vector<uint32_t>{0xFA000000, 0x2E2E2E00 | a, 0xFB000000, 0xBFBFBF00}));
      // The matrix has height as its middle axis, so the shell's y lands in element 14 and its
      // height of 5 in element 13.
      EXPECT_EQ((std::vector<float>{q.matrix[12], q.matrix[13], q.matrix[14]}), (std::vector<float>{x, 5.0f, y}));
      EXPECT_EQ(q.cache, 0u) << "the outer glow's matrix is converted afresh";
      const Seen e = euler.calls()[2 * i + outer];
      // The inner glow turns forward with time and the outer one backward at about half the rate.
      // The alpha term gives each glow its own starting angle: for 255 it is 0x40AA. Unsigned
      // wraparound is harmless because only the low 16 bits are compared.
      const uint32_t spin = outer == 0 ? now * 0x71C + a * 0x1556 : a * 0x1556 - now * 0x38F;
      // 0x5234 is the heading 0x1234 plus 0x4000, a quarter turn.
      EXPECT_EQ((std::vector<uint32_t>{e.a[1], e.a[2], e.a[3]}), (std::vector<uint32_t>{0, 0x5234, spin & 0xFFFF}));
      EXPECT_EQ(scale.calls()[2 * i + outer].a[1], bits(2.0f));
    }
  }
}

// The steps are strict: age 32 gives an extent of exactly 16 and already falls to model 260, and
// age 8 gives exactly 4 and falls to 262. Age 40, with an extent of 20, is the one case that gets
// 256.
TEST_F(Shells, TheOuterGlowLosesDetailAsItsExtentShrinks) {
  record_queue(game::scene::kQueueModelPartsForViews, 2, 3);
  fake(game::scene::kVisibleViewMask).returns(1);
  struct Case {
    float age;  // the extent is half the age; the size 2 makes the steps 16, 8 and 4
    int model;
  };
  for (const Case& c : {Case{40.0f, 256}, Case{32.0f, 260}, Case{20.0f, 260}, Case{10.0f, 261}, Case{8.0f, 262},
                        Case{0.0f, 262}}) {
    SCOPED_TRACE(c.age);
    queued.clear();
    const uint32_t r = shell();
    mem.write_f32(r + sh::kAge, c.age);
    run(kDraw, {r});
    ASSERT_EQ(queued.size(), 6u);
    // Entry 0 is the inner glow, so the first outer one is entry 1.
    EXPECT_EQ(queued[1].call.a[0], model_address(c.model));
  }
}

// These types queue a single model through a different function from the glows; the recorder on
// the glows' function is there to prove that nothing reaches it.
TEST_F(Shells, Types1And2DrawTheirModelAndAModelOfMinus1DrawsNothing) {
  Recorder& mask = fake(game::scene::kVisibleViewMask).returns(0x06);
  record_queue(game::scene::kQueueModelForViews, -1, 0);
  Recorder& parts = fake(game::scene::kQueueModelPartsForViews);
  for (uint32_t type : {1u, 2u}) {
    SCOPED_TRACE(type);
    queued.clear();
    const uint32_t r = shell({.type = type});
    mem.write_u32(r + sh::kPosition, bits(10.0f));  // type 1's scatter undone
    mem.write_u32(r + sh::kPosition + 4, bits(20.0f));
    run(kDraw, {r});
    ASSERT_EQ(queued.size(), 1u);
    const Queued& q = queued[0];
    EXPECT_EQ(q.call.a[0], model_address(type == 1 ? 17 : 18));
    EXPECT_EQ((std::vector<uint32_t>{q.call.a[1], q.call.a[3], q.call.stack[0], q.call.stack[1], q.call.stack[2]}),
              (std::vector<uint32_t>{0, 0, 0, 0, 0x06}));
    EXPECT_EQ((std::vector<float>{q.matrix[12], q.matrix[13], q.matrix[14]}), (std::vector<float>{10.0f, 5.0f, 20.0f}));
    // A turn about the vertical axis by the heading: elements 0, 2, 8 and 10 hold it, and the
    // middle axis is left alone.
    const float s = sine(0x1234), c = cosine(0x1234);
    EXPECT_EQ((std::vector<float>{q.matrix[0], q.matrix[2], q.matrix[8], q.matrix[10]}),
              (std::vector<float>{c, -s, s, c}));
    EXPECT_EQ(q.cache, 0u);
  }

  // A mask of no view queues nothing; a model word of -1 draws nothing, type 0's glows too.
  mask.returns(0x100);
  queued.clear();
  run(kDraw, {shell({.type = 2})});
  EXPECT_TRUE(queued.empty());
  words(wp::kShellModels, {0xFFFFFFFF, 0xFFFFFFFF, 17});
  mask.returns(0xFF);
  // The count is taken before the draws to show that a model word of -1 is tested first, before
  // visibility is even asked for.
  const size_t masks = mask.count();
  for (uint32_t type : {0u, 1u}) run(kDraw, {shell({.type = type})});
  EXPECT_TRUE(queued.empty());
  EXPECT_EQ(parts.count(), 0u);
  EXPECT_EQ(mask.count(), masks);
}

}  // namespace shell37_test
}  // namespace
