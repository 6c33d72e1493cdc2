// Toppling level objects (kind 15) on the real process pool, passes, generator and math library,
// with a scripted segment cast and recorders at the grid, the bursts, the cue, the slot transform,
// the strike, the view mask and the model queue: the contact and message tables, the fall with
// and without obstacles, the end state of the slot and the grid, the texture frames, the draw, and
// through the real callers a loaded level and a grid broadcast.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "game/system/math.h"
#include "game/weapons/toppling.h"
#include "tests/game/objects/breakables_world.h"
#include "tests/game/objects/kind_world.h"
#include "tests/game/weapons/item_world.h"

namespace {
namespace toppling_test {

using namespace breakabletest;
namespace tt = game::weapons::toppling;
namespace td = game::weapons::toppling_data;
namespace slot_f = game::scene::zone_item_slot;
namespace gc = game::collision::grid_contact;

// Console addresses of the routines under test; run() enters them by address, with the register
// arguments in braces and the stack arguments, where there are some, in a second list.
constexpr uint32_t kTopple = 0x800E2018, kUpdate = 0x800E1BB0, kDraw = 0x800E21A0;
constexpr uint32_t kYawTranslationXZ = 0x8009EF4C, kBroadcastAreaMessage = 0x800A2C6C;
// Four different part addresses, so that a check on the slot or the model queue tells which part
// the object chose.
constexpr uint32_t kMarked = 0x80500100, kFallen = 0x80500200, kBurst = 0x80500300, kMark = 0x80500400;
constexpr uint32_t kLights = 0x80456000;
// kX and kY span the ground and kHeight is the vertical. The final transform therefore puts kY in
// its third translation element, while the draw puts kHeight in the second.
constexpr float kX = 100.0f, kY = 200.0f, kHeight = 5.0f, kTall = 80.0f;
constexpr uint8_t kZone = 2;
constexpr uint16_t kPlaced = 0x1200;

// One scripted answer of the segment cast: the point of contact and the surface normal there, both
// in the ground plane.
struct Hit {
  float x, y, nx, ny;
};

class Toppling : public BreakablesWorld {
 protected:
  // Fills the constants that the real math routines and the lean read from memory, then installs
  // the recorders. The base set-up has to run first, and the log is cleared last so that each test
  // starts from zero counts.
  void SetUp() override {
    BreakablesWorld::SetUp();
    K(kindtest::kAcosMidpoint, -1.0f);
    D(kindtest::kAcosUnits, 256.0);
    D(kindtest::kAcosBias, 2147483648.0);
    for (uint32_t k = 0; k < 4; ++k) K(kindtest::kApproxHeadingPairs + 4 * k, k % 2 == 0 ? 0.0f : 1.0f);
    for (uint32_t k = 0; k < 3; ++k) K(kindtest::kRotateDiagonals + 4 * k, 1.0f);
    // Factors for the smaller part of the lean, by axis and sign, and the divisors that go with
    // them. A positive y part of 10 adds 10 * 3 / 8 = 3.75, a negative one 10 * 4 / 16 = 2.5.
    K(td::kFactorXPositive, 1.0f);
    K(td::kFactorXOther, 2.0f);
    K(td::kFactorYPositive, 3.0f);
    K(td::kFactorYOther, 4.0f);
    K(td::kDivisorPositive, 8.0f);
    K(td::kDivisorOther, 16.0f);
    // Each cast uses up one entry of hits, and an empty queue means a clear path. A test therefore
    // scripts only the obstacles it wants, in the order the casts come, even across updates.
    cast = &fake(game::collision::kGridSegmentCast).does([this](uint8_t*, quorl_context* ctx) {
      const uint32_t sp = quorl::arg_u32(ctx, quorl::r_sp);
      // The switch is read during the call because its value at the moment of the cast is what
      // counts; a later read could not show it.
      cast_views.push_back(mem.read_u16(game::collision::grid::kVerticalTestSwitch));
      tips.push_back({mem.read_f32(quorl::arg_u32(ctx, quorl::r_a1)), mem.read_f32(quorl::arg_u32(ctx, quorl::r_a1) + 4)});
      if (hits.empty()) return quorl::set_gpr_s32(ctx, quorl::r_v0, 0);
      const Hit h = hits.front();
      hits.pop_front();
      // The contact record is an output argument passed on the stack, so its address is taken from
      // the caller's frame at 0x18 before the result is written.
      const uint32_t out = mem.read_u32(sp + 0x18);
      K(out + gc::kPoint, h.x);
      K(out + gc::kPoint + 4, h.y);
      K(out + gc::kNormal, h.nx);
      K(out + gc::kNormal + 4, h.ny);
      quorl::set_gpr_s32(ctx, quorl::r_v0, 0x10001);
    });
    // Copies the sixteen floats while the call runs, since the caller's matrix may be overwritten
    // afterwards. Only the latest matrix is kept.
    to_fixed = &fake(game::audio::kMatrixFloatToFixed).does([this](uint8_t*, quorl_context* ctx) {
      const uint32_t m = quorl::arg_u32(ctx, quorl::r_a0);
      fixed_from.clear();
      for (uint32_t e = 0; e < 16; ++e) fixed_from.push_back(mem.read_f32(m + 4 * e));
    });
    strike = &fake(kBroadcastAreaMessage, "broadcastAreaMessage").does([this](uint8_t*, quorl_context* ctx) {
      const uint32_t p = quorl::arg_u32(ctx, quorl::r_a1);
      strike_point = {mem.read_f32(p), mem.read_f32(p + 4), mem.read_f32(p + 8)};
    });
    queue = &fake(game::scene::kQueueModelForViews);
    fake(game::scene::kApplySceneLights).returns(kLights);
    // The test zone is seen by views 0 and 1. The draw combines this mask with the upper four bits
    // of the slot's view byte, so 0x70 gives 7 & 3 = 3.
    mem.write_u8(game::scene::view_record::kZoneViews + kZone, 0x3);
    calls().clear();
  }

  // A standing object of the record's layout, in a slot that shows all views.
  uint32_t standing(uint8_t state = tt::kStanding, uint32_t burst = kBurst, uint32_t mark = kMark) {
    // Builds the process by hand instead of spawning it, so a test can start in any state, and
    // without a burst or mark part by passing 0.
    const uint32_t r = place_process(game::weapons::kTopplingKind);
    const uint32_t s = slot({-10, -10, 10, 10}, 0x80500000, 0, 0x30, 2);
    // The grid entry number, which the topple must hand to the release call; the contact test
    // looks for this 17.
    mem.write_u16(r + tt::kEntry, 17);
    mem.write_u32(r + tt::kSlot, s);
    words(r + tt::kMarked, {kMarked, kFallen, burst, mark});
    K(r + tt::kHeight, kTall);
    K(r + tt::kPosition, kX);
    K(r + tt::kPosition + 4, kY);
    K(r + tt::kPosition + 8, kHeight);
    halves(r + tt::kHeading, {kPlaced, kPlaced, 0});
    bytes(r + tt::kZone, {kZone, 0, state, 0});
    // Drops the calls logged so far, so counts read after standing() belong to one case only. The
    // vectors and the hit queue of the fixture are not part of this log.
    calls().clear();
    return r;
  }
  uint32_t slot_of(uint32_t r) const { return mem.read_u32(r + tt::kSlot); }
  bool freed(uint32_t r) const { return mem.read_u32(r) == 0; }
  uint16_t angle(uint32_t r) const { return mem.read_u16(r + tt::kFallAngle); }
  uint16_t heading(uint32_t r) const { return mem.read_u16(r + tt::kFallHeading); }
  // Runs one update and returns the word it reports through its second argument. Zero means the
  // object goes on; the last step of the fall sets 1. The word is cleared first because a running
  // fall need not write it.
  uint32_t update(uint32_t r) {
    const uint32_t verdict = scratch(4);
    mem.write_u32(verdict, 0);
    run(kUpdate, {r, verdict});
    return mem.read_u32(verdict);
  }
  // Topples the object along the heading with bursts, and clears the log.
  void fall_towards(uint32_t r, uint16_t h) {
    run(kTopple, {r, h, 1});
    calls().clear();
  }

  Recorder *cast = nullptr, *to_fixed = nullptr, *strike = nullptr, *queue = nullptr;
  std::deque<Hit> hits;
  std::vector<uint16_t> cast_views;
  std::vector<std::array<float, 2>> tips;
  std::vector<float> fixed_from;
  std::array<float, 3> strike_point{};
};

// ---- messages -------------------------------------------------------------------------------------

TEST_F(Toppling, ContactsToppleMarkOrPassByTheSendersKind) {
  // An answer of kPattern means the answer memory was left as it was; only a unit gets 11. The
  // flags tell the two bursts of a standing object (8) from the single burst of a marked one (64).
  struct Case {
    const char* what;
    uint32_t kind;
    uint8_t state;
    uint32_t answer;
    uint8_t state_after;
    size_t bursts;
    uint32_t burst_flags;
  } cases[] = {
      {"a unit on a standing object", 4, tt::kStanding, 11, tt::kFalling, 2, 8},
      {"a unit on a marked object", 4, tt::kMarkedState, 11, tt::kFalling, 1, 64},
      {"a unit on a falling object", 4, tt::kFalling, kPattern, tt::kFalling, 0, 0},
      {"kind 28 on a standing object", 28, tt::kStanding, kPattern, tt::kFalling, 2, 8},
      {"kind 35 on a standing object", 35, tt::kStanding, kPattern, tt::kMarkedState, 0, 0},
      {"kind 35 on a marked object", 35, tt::kMarkedState, kPattern, tt::kMarkedState, 0, 0},
      {"a missile", 11, tt::kStanding, kPattern, tt::kStanding, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t r = standing(c.state);
    const uint32_t at = answer();
    message(r, sender(c.kind), 0, contact(0x2345), at);
    EXPECT_EQ(mem.read_u32(at), c.answer);
    EXPECT_EQ(mem.read_u8(r + tt::kState), c.state_after);
    ASSERT_EQ(burst->count(), c.bursts);
    // True only for a change into the falling state. An object that was already falling must not
    // play the sound or release its grid entry a second time.
    const bool toppled = c.state != tt::kFalling && c.state_after == tt::kFalling;
    if (toppled) {
      EXPECT_EQ(heading(r), 0x2345u);
      // The topple starts the angle at 1, not 0, which is why the fall later ends at 0x4001.
      EXPECT_EQ(angle(r), 1u);
      EXPECT_EQ(sound->last().a[0], 39u);
      EXPECT_EQ(release->last().a[0], 17u);
      EXPECT_EQ(mem.read_u8(slot_of(r) + slot_f::kDrawMode), 2u);
      EXPECT_EQ(mem.read_u8(slot_of(r) + slot_f::kViews) & 0xF0, 0xF0u);
    } else {
      EXPECT_EQ(sound->count() + release->count(), 0u);
    }
    // The bursts follow the placement heading, not the fall heading, and the second is turned by
    // 0x2000, an eighth of a turn: 0x1200, then 0x3200.
    for (size_t i = 0; i < c.bursts; ++i) {
      const Seen b = burst->calls()[i];
      EXPECT_EQ((std::vector<uint32_t>{b.a[0], b.a[2], b.a[3], b.stack[0], b.stack[1]}),
                (std::vector<uint32_t>{kBurst, (kPlaced + 0x2000u * i) & 0xFFFF, kZone, 0, c.burst_flags}));
    }
    // Marking swaps the part in the slot, while the object stays in place and keeps its grid
    // entry.
    if (c.kind == 35 && c.state == tt::kStanding) EXPECT_EQ(mem.read_u32(slot_of(r) + slot_f::kPart), kMarked);
  }
  // Without a burst part: the topple shows no bursts.
  const uint32_t bare = standing(tt::kStanding, 0);
  message(bare, sender(4), 0, contact(0x100), answer());
  EXPECT_EQ(burst->count(), 0u);
  EXPECT_EQ(mem.read_u8(bare + tt::kState), tt::kFalling);
}

TEST_F(Toppling, BroadcastsAndWavesToppleAwayFromTheirPointAndQueriesAnswerWhileStanding) {
  for (uint32_t code : {3u, 5u}) {
    SCOPED_TRACE(code);
    const uint32_t r = standing();
    // The point lies 50 units from the object on the negative x side, so falling away from it
    // means falling towards positive x.
    const uint32_t point = from_point(kX - 50.0f, kY);
    message(r, 0, code, point);
    EXPECT_EQ(mem.read_u8(r + tt::kState), tt::kFalling);
    EXPECT_EQ(heading(r), heading_between(point, r + tt::kPosition));
    EXPECT_EQ(burst->count(), 0u);
  }
  // A query is answered only if the zone matches, the flags are 0 and the object is not yet
  // falling. Each refused row breaks just one of these conditions.
  struct Case {
    uint8_t state, zone;
    uint32_t flags;
    bool answered;
  } cases[] = {{tt::kStanding, kZone, 0, true},  {tt::kMarkedState, kZone, 0, true}, {tt::kFalling, kZone, 0, false},
               {tt::kStanding, kZone, 1, false}, {tt::kStanding, 1, 0, false}};
  for (const Case& c : cases) {
    const uint32_t r = standing(c.state);
    const uint32_t at = answer();
    message(r, 0, 4, query_data(c.zone, c.flags), at);
    EXPECT_EQ(mem.read_u8(at) == 1, c.answered) << int(c.state) << " " << int(c.zone) << " " << c.flags;
    if (c.answered) {
      EXPECT_EQ(mem.read_f32(at + 4), kX);
      EXPECT_EQ(mem.read_f32(at + 8), kY);
    }
  }
  // Codes 1, 2 and 6 change nothing.
  for (uint32_t code : {1u, 2u, 6u}) {
    // Sender and contact are the ones that topple a standing object under code 0, so the code
    // alone makes the difference here.
    const uint32_t r = standing();
    message(r, sender(4), code, contact(0x100), answer());
    EXPECT_EQ(mem.read_u8(r + tt::kState), tt::kStanding) << code;
  }
}

// ---- the fall -------------------------------------------------------------------------------------

TEST_F(Toppling, AFreeFallTakesEightUpdatesAndLeavesTheFallenPartInTheSlot) {
  // Each update adds 0x800 to the starting angle of 1, so eight steps give 1 + 8 * 0x800 = 0x4001,
  // just past a quarter turn.
  const uint32_t r = standing();
  fall_towards(r, 0x4000);
  std::vector<uint16_t> angles;
  uint32_t verdict = 0;
  // The loop ends at the first nonzero verdict, so the eight angles checked below also prove that
  // the fall did not end early.
  for (int u = 0; u < 8 && verdict == 0; ++u) {
    verdict = update(r);
    angles.push_back(angle(r));
  }
  EXPECT_EQ(angles, (std::vector<uint16_t>{0x801, 0x1001, 0x1801, 0x2001, 0x2801, 0x3001, 0x3801, 0x4001}));
  EXPECT_EQ(verdict, 1u);
  // One cast per update is enough while the path is clear, and each one runs with the vertical
  // test switched off.
  EXPECT_EQ(cast_views, std::vector<uint16_t>(8, 0));
  const uint32_t s = slot_of(r);
  EXPECT_EQ(mem.read_u32(s + slot_f::kPart), kFallen);
  EXPECT_EQ(mem.read_u8(s + slot_f::kDrawMode), 0u);
  // All four view bits are set and the low four bits, which hold the texture frame, are back at 0.
  EXPECT_EQ(mem.read_u8(s + slot_f::kViews), 0xF0u);
  // The transform: identity turned by the fall heading and moved to (x, 0, y).
  ASSERT_EQ(to_fixed->count(), 1u);
  EXPECT_EQ(to_fixed->last().a[1], s);
  const float c = cosine(0x4000), sn = sine(0x4000);
  EXPECT_EQ(fixed_from[12], kX);
  EXPECT_EQ(fixed_from[13], 0.0f);
  EXPECT_EQ(fixed_from[14], kY);
  EXPECT_EQ(fixed_from[0], c);
  EXPECT_EQ(fixed_from[5], 1.0f);
  // Only the size of the sine element is checked, not its sign; the check against zero makes sure
  // that a rotation took place at all.
  EXPECT_NE(fixed_from[2], 0.0f);
  EXPECT_EQ(std::abs(fixed_from[2]), std::abs(sn));
  // The strike around the tip.
  ASSERT_EQ(strike->count(), 1u);
  const Seen b = strike->last();
  EXPECT_EQ((std::vector<uint32_t>{b.a[0], b.a[2], b.a[3], b.stack[0], b.stack[1]}),
            (std::vector<uint32_t>{kZone, 100, 1, 127, 0x100}));
  // The tip lies the object's height times the sine of the fall angle from its base. Here that is
  // almost the full 80, along positive x, so the strike lands near (180, 200) at the object's own
  // height.
  const float reach = kTall * sine(0x4001);
  EXPECT_EQ(strike_point, (std::array<float, 3>{kX + reach * sn, kY + reach * c, kHeight}));
}

// When the first cast of an update hits, the heading turns by 0x400 and a second cast tries the
// new tip. If that hits too, the object leans on the obstacle for this update; if it is clear, the
// angle grows by 0x800 as usual.
TEST_F(Toppling, AnObstacleTurnsTheFallInOneDirectionUntilTheTipIsClear) {
  constexpr float kHalf = 0.70710677f;
  // Traced for the second row: the normal gives a = 0x6000, and 0x4000 - 0x6000 wraps to 0xE000,
  // above 0x8000, so the swing is 1. In the last row the difference is exactly 0x8000, which still
  // counts as 2.
  struct Case {
    const char* what;
    uint16_t fall;
    Hit first;
    uint8_t swing;
  } cases[] = {
      // a = acos(ny), negated for nx < 0; swing 2 when (fall - a) mod 0x10000 <= 0x8000.
      {"a = 0", 0x4000, {0, 0, 0.0f, 1.0f}, 2},
      {"a = 0x6000", 0x4000, {0, 0, kHalf, -kHalf}, 1},
      {"a = -0x6000", 0x1000, {0, 0, -kHalf, -kHalf}, 2},
      {"half a turn exactly, a = -0x4000", 0x4000, {0, 0, -1.0f, 0.0f}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t r = standing();
    fall_towards(r, c.fall);
    // Hit, hit (lean), then in the next update: hit, clear.
    hits = {c.first, {kX + 30.0f, kY + 10.0f, 0, 1}, {kX, kY, 0, 1}};
    // The recorded tips outlive standing(), so they are cleared here to count the casts of this
    // case alone.
    tips.clear();
    EXPECT_EQ(update(r), 0u);
    EXPECT_EQ(mem.read_u8(r + tt::kSwing), c.swing);
    // 0xFC00 is -0x400 in sixteen bits, so swing 2 turns the other way: 0x1000 becomes 0x0C00.
    const uint16_t turn = c.swing == 1 ? 0x400 : 0xFC00;
    EXPECT_EQ(heading(r), static_cast<uint16_t>(c.fall + turn));
    // The lean: |dy| = 10 <= |dx| = 30, dy positive: asin((30 + 10 * 3 / 8) / 80).
    const uint32_t lean = call(0x8009D578, {.f12 = (30.0f + 10.0f * 3.0f / 8.0f) / kTall}).v0() & 0xFFFF;
    EXPECT_EQ(angle(r), lean);
    EXPECT_EQ(tips.size(), 2u);
    // The first cast hits again: the direction stays, the turned tip is clear and the fall goes on.
    update(r);
    // In the second row the new normal, with a = 0, would by itself choose swing 2. That the value
    // stays 1 shows that a direction once chosen is kept.
    EXPECT_EQ(mem.read_u8(r + tt::kSwing), c.swing);
    EXPECT_EQ(heading(r), static_cast<uint16_t>(c.fall + 2 * turn));
    // The fall goes on from the lean, not from the angle the object had before it met the
    // obstacle.
    EXPECT_EQ(angle(r), static_cast<uint16_t>(lean + 0x800));
    EXPECT_EQ(tips.size(), 4u);
  }
}

// The larger component counts in full and the smaller one is added scaled by factor / divisor,
// chosen by its axis and sign. Row one gives 30 + 10 * 3 / 8 = 33.75, row two 30 + 10 * 4 / 16 =
// 32.5. On a tie y is taken as the smaller: 20 + 7.5 = 27.5.
TEST_F(Toppling, TheLeanTakesTheSmallerComponentsFactorForItsSign) {
  struct Case {
    float dx, dy, big, small, factor, divisor;
  } cases[] = {
      {30, 10, 30, 10, 3, 8}, {30, -10, 30, 10, 4, 16}, {10, 30, 30, 10, 1, 8}, {-10, 30, 30, 10, 2, 16},
      {20, 20, 20, 20, 3, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
    const uint32_t r = standing();
    fall_towards(r, 0x4000);
    // The first hit only makes the object swing. The second one supplies the contact point, whose
    // offset from the base decides the lean.
    hits = {{0, 0, 0, 1}, {kX + c.dx, kY + c.dy, 0, 1}};
    update(r);
    // The expected angle comes from the same console arcsine, so it can be compared exactly,
    // without a tolerance.
    const uint32_t lean = call(0x8009D578, {.f12 = (c.big + c.small * c.factor / c.divisor) / kTall}).v0() & 0xFFFF;
    EXPECT_EQ(angle(r), lean);
  }
}

// ---- texture frames and the draw ------------------------------------------------------------------

TEST_F(Toppling, AStandingObjectStepsItsTextureFramesAndTheFallingOneDrawsItself) {
  const uint32_t r = standing();
  mem.write_u8(r + tt::kFrames, 2);
  const uint32_t s = slot_of(r);
  // Starts with a stale frame of 5 in the low bits, to show that they are replaced while the view
  // bits above them stay.
  mem.write_u8(s + slot_f::kViews, 0x35);
  for (uint32_t f : {501u, 502u, 0xFFFFFFFFu}) {
    mem.write_u32(game::kFrameCounter, f);
    update(r);
    // The remainder is signed: the counter 0xFFFFFFFF is -1, -1 % 2 is -1, and its low four bits
    // give 0x0F. Unsigned arithmetic would give 1.
    const uint32_t expected = static_cast<uint32_t>(static_cast<int32_t>(f) % 2) & 0x0F;
    EXPECT_EQ(mem.read_u8(s + slot_f::kViews), 0x30u | expected) << f;
  }
  // Standing: the world pass draws the slot, the object nothing.
  run(kDraw, {r});
  EXPECT_EQ(queue->count(), 0u);
  // Marked with a mark model: the mark at the placement with the slot's views.
  mem.write_u8(r + tt::kState, tt::kMarkedState);
  mem.write_u8(s + slot_f::kViews, 0x70);
  run(kDraw, {r});
  ASSERT_EQ(queue->count(), 1u);
  Seen q = queue->last();
  EXPECT_EQ((std::vector<uint32_t>{q.a[0], q.a[1], q.a[3], q.stack[0], q.stack[1], q.stack[2]}),
            (std::vector<uint32_t>{kMark, 0, 0, 1, 0, 3}));
  // Byte 52 is element 13 of the float matrix, the vertical translation.
  EXPECT_EQ(mem.read_f32(q.a[2] + 52), kHeight);
  // Falling: the marked part, tilted by the fall angle, at the object's height.
  mem.write_u8(r + tt::kState, tt::kFalling);
  mem.write_u16(r + tt::kFallAngle, 0x1001);
  mem.write_u8(s + slot_f::kViews, 0x20);
  // Whatever the stack held, the queued matrix has no fixed-point copy yet.
  for (uint32_t a = gametest::kStackTop - 0x400; a < gametest::kStackTop; a += 4) mem.write_u32(a, 0x80123456);
  run(kDraw, {r});
  ASSERT_EQ(queue->count(), 2u);
  q = queue->last();
  EXPECT_EQ((std::vector<uint32_t>{q.a[0], q.a[1], q.stack[2]}), (std::vector<uint32_t>{kMarked, kLights, 2}));
  EXPECT_EQ(mem.read_f32(q.a[2] + 52), kHeight);
  // The word at 0x40 follows the sixteen floats. It must be 0 although the stack was filled
  // beforehand, so the draw has to clear it itself.
  EXPECT_EQ(mem.read_u32(q.a[2] + 0x40), 0u);
  // No view of the zone in the slot's bits: nothing.
  mem.write_u8(s + slot_f::kViews, 0x40);
  run(kDraw, {r});
  EXPECT_EQ(queue->count(), 2u);
}

// ---- through the real callers ---------------------------------------------------------------------

class TopplingLevel : public Toppling {
 protected:
  void SetUp() override {
    Toppling::SetUp();
    itemtest::prepare(*this);
    // Grid entries are numbered from 20 in order of registration. The first object spawned
    // therefore holds entry 20, which the broadcast test relies on when it names an overlap.
    fake(game::collision::kGridRegister).does([this](uint8_t*, quorl_context* ctx) {
      quorl::set_gpr_s32(ctx, quorl::r_v0, 20 + static_cast<int32_t>(registered++));
    });
    images = &fake(game::scene::kCountTextureImages).returns(2);
  }
  // Two zones: a type-4 object in each (zone 1's animated), and a type-8 box in zone 0.
  bool load(int humans) {
    set_counts({.humans = humans, .views = 1, .players = 2, .mode = 2});
    gametest::PackageBuilder p;
    const uint32_t marker = p.entry({9, 0, 0, 0});
    std::vector<uint8_t> box = {8, 0, 0, 0};
    for (int i = 0; i < 2; ++i) itemtest::append_word(box, marker);
    // After the type word come big-endian part indices for the marked, fallen, burst and mark
    // parts, where 0xFFFF means none, and then the animation flag. This one uses parts 1, 2 and 1
    // and has no mark.
    const std::vector<uint8_t> still = {4, 0, 0, 0, 0, 1, 0, 2, 0, 1, 0xFF, 0xFF, 0};
    const std::vector<uint8_t> animated = {4, 0, 0, 0, 0, 1, 0, 2, 0xFF, 0xFF, 0, 1, 1};
    p.zone({}, {itemtest::place(10, 3, 20, 0x300, still), itemtest::place(-40, 0, 60, 0x100, box)});
    p.zone({}, {itemtest::place(-30, 0, 40, 0x500, animated), itemtest::place_entry(0, 0, 0, 0, marker)});
    // Part 0 is the standing shape, and the top of its box, 90, becomes the object's height. The
    // other two parts have different tops, so a height taken from the wrong part would show.
    p.object(itemtest::object({-5, 0, -5, 5, 90, 5}));
    p.object(itemtest::object({-5, 0, -5, 5, 10, 5}));
    p.object(itemtest::object({-5, 0, -5, 5, 2, 5}));
    level = std::make_unique<itemtest::ItemLevel>(std::vector<gametest::Package>{p.build()});
    return level->load(*this);
  }
  std::unique_ptr<itemtest::ItemLevel> level;
  int registered = 0;
  Recorder* images = nullptr;
};

TEST_F(TopplingLevel, ALoadedLevelSpawnsObjectsInTheirSlotsAndBoxes) {
  ASSERT_TRUE(load(1));
  const std::vector<uint32_t> objects = pending_of(15), boxes = pending_of(17);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(boxes.size(), 1u);
  for (uint32_t z = 0; z < 2; ++z) {
    EXPECT_EQ(itemtest::counted(*this, z), 1) << z;
    EXPECT_EQ(itemtest::taken(*this, z), 1) << z;
  }
  const uint32_t r = objects[0];
  EXPECT_EQ(mem.read_u32(r + tt::kSlot), itemtest::zone_slot(*this, 0, 0));
  EXPECT_EQ(mem.read_u32(itemtest::zone_slot(*this, 0, 0) + slot_f::kPart), itemtest::part_object(*this, 0, 0));
  EXPECT_EQ(mem.read_u32(r + tt::kMarked), itemtest::part_object(*this, 0, 1));
  EXPECT_EQ(mem.read_u32(r + tt::kFallen), itemtest::part_object(*this, 0, 2));
  EXPECT_EQ(mem.read_u32(r + tt::kBurst), itemtest::part_object(*this, 0, 1));
  EXPECT_EQ(mem.read_u32(r + tt::kMarkModel), 0u);
  EXPECT_EQ(mem.read_f32(r + tt::kHeight), 90.0f);
  EXPECT_EQ(mem.read_f32(r + tt::kPosition + 8), 3.0f);
  EXPECT_EQ((std::vector<uint16_t>{mem.read_u16(r + tt::kHeading), heading(r), angle(r)}),
            (std::vector<uint16_t>{0x300, 0x300, 0}));
  EXPECT_EQ(mem.read_u16(r + tt::kEntry), 20u);
  EXPECT_EQ(mem.read_u8(r + tt::kFrames), 0u);
  // The animated part has no texture list in this level: no frames, nothing counted.
  EXPECT_EQ(mem.read_u8(objects[1] + tt::kFrames), 0u);
  EXPECT_EQ(mem.read_u8(objects[1] + tt::kZone), 1u);
  EXPECT_EQ(images->count(), 0u);
  // Through the passes: the real broadcast whose overlap names the object topples it away from
  // its point, the fall runs in the update pass and the draw pass draws it while it falls.
  fake(kBroadcastAreaMessage, "broadcastAreaMessage").does(game::broadcastAreaMessage);
  // The fixture opened views only for its own test zone. Zone 0 needs a view as well, or the
  // falling object would not be queued in the draw pass.
  mem.write_u8(game::scene::view_record::kZoneViews + 0, 0x1);
  run(0x800A1B44);
  // The overlap pairs the process with its grid entry, 20, so the broadcast finds this object and
  // leaves the one in zone 1 standing.
  overlapping = {{r, 20}};
  const uint32_t at = from_point(10.0f, 0.0f);
  run(kBroadcastAreaMessage, {0, at, 100, 1}, {127, 0x100});
  EXPECT_EQ(mem.read_u8(r + tt::kState), tt::kFalling);
  EXPECT_EQ(heading(r), heading_between(at, r + tt::kPosition));
  EXPECT_EQ(burst->count(), 0u);
  calls().clear();
  run(effecttest::kDrawProcesses);
  EXPECT_EQ(queue->count(), 1u);
  EXPECT_EQ(queue->last().a[0], itemtest::part_object(*this, 0, 1));
  // Eight update passes carry the angle from 1 to 0x4001. On the last one the pass sees the
  // verdict and frees the process, while the slot keeps the fallen part.
  for (int u = 0; u < 8; ++u) run(effecttest::kRunProcessUpdates, {0});
  EXPECT_TRUE(freed(r));
  EXPECT_EQ(mem.read_u32(itemtest::zone_slot(*this, 0, 0) + slot_f::kPart), itemtest::part_object(*this, 0, 2));
  EXPECT_FALSE(freed(objects[1]));
}

TEST_F(TopplingLevel, AnAnimatedPartCountsItsImagesAndARefusedSlotIsNeverWritten) {
  ASSERT_TRUE(load(1));
  // Give part 0's first ModelPart a texture list, then spawn the animated entry once more: its
  // zone has no slot left.
  const uint32_t object = itemtest::part_object(*this, 0, 0);
  const uint32_t model = mem.read_u32(object + game::scene::scene_object::kFirstModel);
  const uint32_t part = mem.read_u32(model + game::scene::scene_model::kFirstPart);
  mem.write_u32(part + game::scene::scene_part::kTexture, 0x80123450);
  calls().clear();
  run(game::weapons::kSpawnItemType4, {level->entry(*this, 0, 2), itemtest::kDirectory, point(-30, 40, 0), 0x500},
      {1, 0});
  const std::vector<uint32_t> objects = pending_of(15);
  ASSERT_EQ(objects.size(), 3u);
  const uint32_t r = objects[2];
  EXPECT_EQ(images->last().a[0], 0x80123450u);
  EXPECT_EQ(mem.read_u8(r + tt::kFrames), 2u);
  // The spawn still creates the object when its zone is full, but with a null slot, and the zone's
  // count of taken slots does not move.
  EXPECT_EQ(mem.read_u32(r + tt::kSlot), 0u);
  EXPECT_EQ(itemtest::taken(*this, 1), 1);
  // Without a slot the frames, the topple, the fall and the draw write nothing through it (the
  // slot's words would lie at the bottom of console memory).
  mem.write_u32(0x80000048, kPattern);
  mem.write_u32(0x8000004C, kPattern);
  // With two frames and a standing state this update would normally store a frame in the slot, so
  // it exercises that write as well.
  update(r);
  run(kTopple, {r, 0, 1});
  run(kDraw, {r});
  for (int u = 0; u < 8; ++u) update(r);
  // Shows that the fall really ran to its end, so the untouched words below are not just the
  // result of an object that did nothing.
  EXPECT_EQ(mem.read_u16(r + tt::kFallAngle), 0x4001u);
  EXPECT_EQ(mem.read_u32(0x80000048), kPattern);
  EXPECT_EQ(mem.read_u32(0x8000004C), kPattern);
}

// The second human player removes only the toppling objects: the box still spawns, and in each
// zone the slots taken must still equal the slots counted.
TEST_F(TopplingLevel, WithTwoHumanPlayersTheObjectsAreLeftOut) {
  ASSERT_TRUE(load(2));
  EXPECT_TRUE(pending_of(15).empty());
  EXPECT_EQ(pending_of(17).size(), 1u);
  for (uint32_t z = 0; z < 2; ++z) EXPECT_EQ(itemtest::taken(*this, z), itemtest::counted(*this, z)) << z;
}

}  // namespace toppling_test
}  // namespace
