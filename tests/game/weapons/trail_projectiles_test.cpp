// Trailed projectiles (kind 38) spawned by spawnProjectile38 and run frame by frame through the real
// update and draw passes with a scripted grid cast: the borrowed trail record, the spawn's speed,
// the wobble, the ring of trail points and the narrowing segments of the draw, the segment matrix
// with its height jitter and octant length, the hit blocks, each answer with the bounce off walls
// and objects, and the ends by age, surface code and zone.
#include "game/weapons/trail_projectiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/gameplay/clock.h"
#include "game/scene/contract.h"
#include "tests/game/weapons/shot_world.h"

namespace {
namespace trail_projectiles_test {

using namespace shottest;
namespace wp = game::weapons;
namespace tp = game::weapons::trail_projectile;

constexpr uint32_t kDrawSegment = 0x800DB1B0, kApproxHeading = 0x8009DDF0;
constexpr uint32_t kReleaseProcessRecord = 0x800A1AFC;
// These two words are followed through the code: the first has to come back as the cast's skip
// argument, the second among the fields of the hit.
constexpr uint32_t kPassThroughArg = 0x80501230, kSourceArg = 0x80236150;
constexpr uint32_t kHeadModel = 0x80700CD0, kSegmentModel = 0x80700280;
constexpr uint32_t kZone = 2;

// One frame without wobble takes the default projectile from (10, 20, 30) to (13, 24, 30); the
// third velocity component does not change the height. The heading has its high half set because
// the record keeps just the low half, 0x1234.
struct Spec {
  Vec position{10.0f, 20.0f, 30.0f};
  Vec velocity{3.0f, 4.0f, 2.0f};
  uint32_t heading = 0xABCD1234;
  uint32_t pass_through = kPassThroughArg;
};

// One segment as drawTrailSegment drew it: the rectangle of its view test and the matrix queued.
struct Segment {
  // p is the newer end, towards the head, and q the older one. The view test gets q in its float
  // registers and p as raw bits in a2 and a3, which is why segments() unpacks the two differently.
  float qx, qy, px, py;
  std::array<float, 16> matrix;
};

class TrailProjectiles : public ShotWorld {
 protected:
  void SetUp() override {
    ShotWorld::SetUp();
    // The four length factors all differ, and so do the two divisors, so a segment that picks the
    // wrong octant comes out with a wrong length. The wobble pair gives a range of speed * 0.25
    // and a centre of half that range.
    const std::pair<uint32_t, float> constants[] = {
        {wp::kWobbleFactor, 0.25f},      {wp::kWobbleDivisor, 2.0f},      {wp::kTrailCastThreshold, 100.0f},
        {wp::kTrailCastHeight, 40.0f},   {wp::kBounceStepDivisor, 4.0f},  {wp::kTrailImpactScale, 1.5f},
        {wp::kTrailImpactBack, 0.25f},   {wp::kLengthFactorYUp, 3.0f},    {wp::kLengthFactorYDown, 5.0f},
        {wp::kLengthFactorXUp, 7.0f},    {wp::kLengthFactorXDown, 9.0f},  {wp::kLengthDivisorUp, 8.0f},
        {wp::kLengthDivisorDown, 16.0f}, {wp::kTrailFirstWidth, 6.0f},    {wp::kTrailHeadSize, 2.5f},
    };
    for (auto [a, v] : constants) K(a, v);
    // This constant is a double, unlike the others: the width is multiplied in double precision
    // and rounded back to float for each segment.
    D(wp::kTrailNarrowing, 0.7);
    // The segment template: an identity with telling words where the draw writes nothing.
    for (uint32_t e = 0; e < 17; ++e) K(wp::kTrailSegmentTemplate + 4 * e, e % 5 == 0 ? 1.0f : 0.125f * e);
    // The loop above runs one word past the sixteen matrix elements and leaves 2.0 there; this
    // puts zero in its place.
    mem.write_u32(wp::kTrailSegmentTemplate + 0x40, 0);
    words(game::scene::kModelTable + 4 * wp::kTrailHeadModel, {kHeadModel});
    words(game::scene::kModelTable + 4 * wp::kTrailSegmentModel, {kSegmentModel});
    words(wp::kTrailImpactEffect, {game::weapons::effect_definition::kPointLight, 0x10203040, 5});
    reply_template(wp::kTrailReplyTemplate, 6);
    record_effects();
    // Both view tests answer yes by default, so the head and the segments are queued until a test
    // turns one of them off.
    view = &fake(game::scene::kVisibleViewMask).returns(1);
    rect = &fake(game::scene::kRectViewMask).returns(1);
    head = &fake(game::scene::kQueueInstancedModelForViews);
    record_queue(game::scene::kQueueModelForViews, -1, 0);
    fresh_pool();
  }

  // A projectile from spawnProjectile38, 0 when none was made.
  uint32_t projectile(const Spec& s = {}) {
    // A new process becomes the head of the pending list, so an unchanged head means that nothing
    // was spawned. The zone, strength and parameter arguments carry an extra bit above their low
    // byte, which must be gone from the record: 0x107 has to be stored as 7.
    const uint16_t before = mem.read_u16(game::kProcessPendingHead);
    run(wp::kSpawnProjectile38, {place_vec(s.position), 0x100 | kZone, place_vec(s.velocity), s.heading},
        {0x107, 0x1FE, s.pass_through, kSourceArg});
    const uint16_t h = mem.read_u16(game::kProcessPendingHead);
    return h == before ? 0 : game::kProcessPool + game::kProcessRecordSize * h;
  }
  // The serial alone would not do, because a released record can be taken again at once by another
  // process, such as the impact effect; the kind tells the two apart.
  bool alive(uint32_t r) const {
    return mem.read_u32(r + game::process_record::kSerial) != 0 && mem.read_u32(r + 4) == 38;
  }
  Vec position(uint32_t r) const { return vec(r + tp::kPosition); }
  // The half of the wobble range: a draw of it adds no wobble.
  float still(uint32_t r) const { return 0.25f * mem.read_f32(r + tp::kSpeed) / 2.0f; }
  void frame(uint32_t r, int n = 1) {
    for (int i = 0; i < n; ++i) {
      // One value is for x and one for y. Each equals the half that the update subtracts, so the
      // step is exactly the velocity. The speed is read from the record again for each frame.
      script.push_back(still(r));
      script.push_back(still(r));
      // The counter moves before the updates run, so the first frame after a spawn sees age 1.
      mem.write_u32(game::kFrameCounter, mem.read_u32(game::kFrameCounter) + 1);
      updates();
    }
  }
  // The free records from the head of the free list on, at most n.
  std::vector<uint32_t> free_records(size_t n) const {
    // Links are signed 16-bit indices and -1 ends the list. The record released last stands first,
    // so the order found here also tells the order in which records were given back.
    std::vector<uint32_t> out;
    for (int16_t i = static_cast<int16_t>(mem.read_u16(game::kProcessFreeHead)); i != -1 && out.size() < n;) {
      const uint32_t r = game::kProcessPool + game::kProcessRecordSize * static_cast<uint32_t>(i);
      out.push_back(r);
      i = static_cast<int16_t>(mem.read_u16(r + game::process_record::kLink));
    }
    return out;
  }
  // The segments of the last draw pass.
  std::vector<Segment> segments() const {
    std::vector<Segment> out;
    const std::vector<Seen> tests = rect->calls();
    // Tests and queue entries are paired by index, which holds only while each tested segment is
    // also queued. The head does not disturb this, as it goes through another queue function. Both
    // recordings must be cleared before a second draw pass is examined.
    EXPECT_EQ(tests.size(), queued.size());
    for (size_t i = 0; i < tests.size() && i < queued.size(); ++i) {
      const Seen& t = tests[i];
      out.push_back({t.f12, t.f14, game::bits_float(t.a[2]), game::bits_float(t.a[3]), queued[i].matrix});
    }
    return out;
  }
  // Cues and random draws are not emptied here, so a loop over cases has to count cues from a mark
  // and look at the last draw.
  void next_case() {
    fresh_pool();
    hits.clear();
    casts.clear();
    contacts.clear();
    effects.clear();
    script.clear();
  }

  // view decides whether the head is seen and rect whether a segment is; head records the queued
  // head models.
  Recorder* view = nullptr;
  Recorder* rect = nullptr;
  Recorder* head = nullptr;
};

TEST_F(TrailProjectiles, SpawnBorrowsATrailRecordFirstAndGivesItBackWhenNoProcessCanBeHad) {
  // This has to be read before the spawn: the trail record is the first one taken, so it must be
  // the record that headed the free list.
  const uint32_t first_free = free_records(1)[0];
  const uint32_t r = projectile({.velocity = {0.1f, 0.3f, 0.2f}});
  ASSERT_NE(r, 0u);
  EXPECT_EQ(mem.read_u32(r + tp::kTrail), first_free) << "taken before the process record";
  EXPECT_EQ(position(r), (Vec{10.0f, 20.0f, 30.0f}));
  EXPECT_EQ(vec(r + tp::kVelocity), (Vec{0.1f, 0.3f, 0.2f}));
  EXPECT_EQ(mem.read_u16(r + tp::kHeading), 0x1234);
  EXPECT_EQ(mem.read_u8(r + tp::kPoints), 0);
  EXPECT_EQ(mem.read_u8(r + tp::kNextSlot), 0);
  EXPECT_EQ(mem.read_u8(r + tp::kStrength), 7);
  EXPECT_EQ(mem.read_u8(r + tp::kParameter), 0xFE);
  EXPECT_EQ(mem.read_u8(r + tp::kZone), kZone);
  EXPECT_EQ(mem.read_u32(r + tp::kPassThrough), kPassThroughArg);
  EXPECT_EQ(mem.read_u32(r + tp::kSource), kSourceArg);
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(r + tp::kSpawnTime)), kNow);
  // The speed adds x, height and then y squared; another order rounds differently here.
  const float xh = 0.1f * 0.1f + 0.2f * 0.2f, xy = 0.1f * 0.1f + 0.3f * 0.3f;
  EXPECT_EQ(mem.read_f32(r + tp::kSpeed), std::sqrt(xh + 0.3f * 0.3f));
  // This guards the choice of numbers: if both orders rounded alike, the check above could not
  // tell them apart.
  ASSERT_NE(std::sqrt(xh + 0.3f * 0.3f), std::sqrt(xy + 0.2f * 0.2f));
  EXPECT_TRUE(draws.empty());

  // One free record: the trail record is taken and given back, and nothing stays taken.
  std::vector<uint32_t> taken = fill_pool();
  // With one record free, the spawn gets its trail record but no process record. It must then undo
  // the first step, leaving the pool equal word for word to the copy taken here.
  run(kReleaseProcessRecord, {taken.back()});
  const std::vector<uint32_t> before = pool_words();
  EXPECT_EQ(projectile(), 0u);
  EXPECT_TRUE(pool_words() == before);
  run(kReleaseProcessRecord, {taken[0]});
  // The failed spawn gave its record back, so two are free at this point. Taking both makes the
  // next spawn fail already at the trail record.
  fill_pool();
  EXPECT_EQ(projectile(), 0u);
}

TEST_F(TrailProjectiles, EachUpdateKeepsThePointBeforeTheMoveAndTheDrawNarrowsUpToEightSegments) {
  // Speed 10 makes the wobble range 10 * 0.25 = 2.5 and its centre 1.25, values that floats hold
  // exactly.
  const uint32_t r = projectile({.position = {100.0f, 200.0f, 30.0f}, .velocity = {10.0f, 0.0f, 0.0f}});
  draw_pass();
  EXPECT_EQ(view->count(), 0u) << "nothing is drawn before the first update";
  EXPECT_TRUE(queued.empty());

  // The wobble: a draw for x, then one for y, over a quarter of the speed, centred on its half.
  script = {2.0f, 0.5f};
  // The counter is set by hand because frame() would append its own neutral values to the script.
  mem.write_u32(game::kFrameCounter, kNow + 1);
  updates();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].range, 2.5f);
  EXPECT_EQ(draws[1].range, 2.5f);
  // x is 100 + 10 + (2.0 - 1.25) = 110.75 and y is 200 + 0 + (0.5 - 1.25) = 199.25.
  EXPECT_EQ(position(r), (Vec{110.75f, 199.25f, 30.0f}));
  EXPECT_EQ(mem.read_u8(r + tp::kPoints), 1);
  draw_pass();
  ASSERT_EQ(view->count(), 1u);
  EXPECT_EQ(view->last().f12, 110.75f);
  EXPECT_EQ(view->last().f14, 199.25f);
  EXPECT_EQ(view->last().a[2], bits(20.0f));
  EXPECT_EQ(view->last().a[3], kZone);
  ASSERT_EQ(head->count(), 1u);
  const Seen h = head->last();
  EXPECT_EQ(h.a[0], kHeadModel);
  EXPECT_EQ(h.a[1], r + tp::kPosition);
  // This 2.5 is the head size from SetUp, which merely has the same value as the wobble range
  // above.
  EXPECT_EQ(h.a[2], bits(2.5f));
  EXPECT_EQ(h.a[3], bits(2.5f));
  // 501 * 512 is 0x3EA00, and the angle keeps its low 16 bits, 0xEA00.
  EXPECT_EQ((std::vector<uint32_t>(h.stack, h.stack + 8)), (std::vector<uint32_t>{0, 0xEA00, 0, 0, 1, 0, 0, 0}))
      << "spun by frameCounter 501 << 9";
  // The update stores the position before it moves, so a single update already gives one segment,
  // from the current position back to the spawn point.
  const std::vector<Segment> first = segments();
  ASSERT_EQ(first.size(), 1u) << "from the head back to the spawn position";
  EXPECT_EQ((std::array<float, 4>{first[0].px, first[0].py, first[0].qx, first[0].qy}),
            (std::array<float, 4>{110.75f, 199.25f, 100.0f, 200.0f}));
  EXPECT_EQ(first[0].matrix[5], 6.0f);

  // Eight more frames fill the ring and overwrite the spawn point: eight segments from the head,
  // each narrower by the double factor. A head no view sees still draws its trail.
  frame(r, 8);
  queued.clear();
  gametest::calls().clear();
  view->returns(0);
  draw_pass();
  // Nine updates have stored nine points in eight slots. The ninth, x = 180.75, went into slot 0
  // over the spawn point, so the count stays at 8 and the next slot is 1.
  EXPECT_EQ(mem.read_u8(r + tp::kPoints), 8);
  EXPECT_EQ(mem.read_u8(r + tp::kNextSlot), 1);
  EXPECT_EQ(head->count(), 0u);
  const std::vector<Segment> trail = segments();
  ASSERT_EQ(trail.size(), 8u);
  // The walk starts at x = 190.75 and ends at 110.75 in steps of 10, since the eight later frames
  // had no wobble. The widths run 6, 4.2, 2.94 and so on.
  float x = position(r).x, w = 6.0f;
  for (size_t i = 0; i < trail.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(trail[i].px, x);
    EXPECT_EQ(trail[i].qx, x - 10.0f);
    EXPECT_EQ(trail[i].matrix[5], w);
    x -= 10.0f;
    w = static_cast<float>(static_cast<double>(w) * 0.7);
  }
  EXPECT_EQ(trail.back().qx, 110.75f) << "the oldest kept point";
}

TEST_F(TrailProjectiles, ASegmentSpansItsEndsAtJitteredHeightsWithTheOctantLength) {
  struct Case {
    float px, py, qx, qy;
    float hp, hq;  // 30 plus ((trunc(x + y) + 100000) mod 30) - 15
    // The longer side plus the shorter side times a factor over a divisor. The factor depends on
    // which axis is shorter and on its sign, the divisor on the sign alone: for (8, 2) it is 8 + 2
    // * 3 / 8 = 8.75.
    float length;
  };
  // A height traced: at (0, 0) the remainder of 100000 by 30 is 10, so the height is 30 + 10 - 15
  // = 25; at (8, 2) the remainder is 20 and the height 35. The jitter depends on the position
  // alone, so neighbouring segments agree at the point they share.
  const Case cases[] = {
      {0.0f, 0.0f, 8.0f, 2.0f, 25.0f, 35.0f, 8.0f + 2.0f * 3.0f / 8.0f},    // x longer, y up
      {0.0f, 0.0f, 8.0f, -2.0f, 25.0f, 31.0f, 8.0f + 2.0f * 5.0f / 16.0f},  // x longer, y down
      {0.0f, 0.0f, 2.0f, 8.0f, 25.0f, 35.0f, 8.0f + 2.0f * 7.0f / 8.0f},    // y longer, x up
      {0.0f, 0.0f, -2.0f, 8.0f, 25.0f, 31.0f, 8.0f + 2.0f * 9.0f / 16.0f},  // y longer, x down
      {0.0f, 0.0f, 4.0f, -4.0f, 25.0f, 25.0f, 4.0f + 4.0f * 5.0f / 16.0f},  // a tie counts as x longer
      // x + y = -100005.5 truncates to -100005: (-5 mod 30) - 15 = -20 with the dividend's sign.
      {-100000.5f, -5.0f, -99992.5f, -3.0f, 10.0f, 20.0f, 8.0f + 2.0f * 3.0f / 8.0f},
  };
  const float w = 3.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.qx);
    queued.clear();
    gametest::calls().clear();
    const uint32_t p = scratch(8), q = scratch(8);
    words(p, {bits(c.px), bits(c.py)});
    words(q, {bits(c.qx), bits(c.qy)});
    // The segment ends hold just x and y; the common height and the width come as separate
    // arguments. The zone's extra bit must be gone by the time the view test gets it.
    run(kDrawSegment, {p, q, bits(30.0f), bits(w)}, {0x100 | kZone});
    const Seen t = rect->last();
    EXPECT_EQ((std::array<float, 2>{t.f12, t.f14}), (std::array<float, 2>{c.qx, c.qy}));
    EXPECT_EQ((std::array<uint32_t, 3>{t.a[2], t.a[3], t.stack[0]}), (std::array<uint32_t, 3>{bits(c.px), bits(c.py), kZone}));
    ASSERT_EQ(queued.size(), 1u);
    const Queued& m = queued[0];
    const float dx = c.qx - c.px, dy = c.qy - c.py;
    std::array<float, 16> expected;
    // The expectation starts from the template so that the elements the draw leaves alone, 1, 3,
    // 4, 6, 7, 11 and 15, are checked too.
    for (uint32_t e = 0; e < 16; ++e) expected[e] = e % 5 == 0 ? 1.0f : 0.125f * static_cast<float>(e);
    // The first row points across the segment, at right angles to (dx, dy) and scaled by the
    // width. With dx = 8, dy = 2 and length 8.75 it is -6 / 8.75 and 24 / 8.75. Multiplying before
    // dividing matters, because the floats are compared exactly.
    expected[0] = (-w * dy) / c.length;
    expected[2] = (w * dx) / c.length;
    expected[5] = w;
    // The third row runs from p to q and the fourth is p itself, both in the order x, height, y.
    // In the first case they are (8, 10, 2) and (0, 25, 0).
    expected[8] = dx;
    expected[9] = c.hq - c.hp;
    expected[10] = dy;
    expected[12] = c.px;
    expected[13] = c.hp;
    expected[14] = c.py;
    EXPECT_EQ(m.matrix, expected);
    EXPECT_EQ(m.cache, 0u);
    EXPECT_EQ((std::vector<uint32_t>{m.call.a[0], m.call.a[1], m.call.a[3], m.call.stack[0], m.call.stack[1],
                                     m.call.stack[2]}),
              (std::vector<uint32_t>{kSegmentModel, 0, 0, 1, 0, 1}));
  }
  // A segment no view sees is not queued.
  queued.clear();
  rect->returns(0);
  run(kDrawSegment, {scratch(8), scratch(8), bits(30.0f), bits(w)}, {kZone});
  EXPECT_TRUE(queued.empty());
}

TEST_F(TrailProjectiles, TheCastRunsAtTheFixedHeightAboveTheThresholdAndTheHitKeepsTheOwnHeight) {
  struct Case {
    float height, cast_at;
  };
  // The threshold itself still casts at the projectile's own height; the fixed height of 40
  // applies strictly above 100.
  for (const Case& c : {Case{100.0f, 100.0f}, Case{100.5f, 40.0f}}) {
    SCOPED_TRACE(c.height);
    next_case();
    const uint32_t object = receiver(9, {2});
    const uint32_t r = projectile({.position = {10.0f, 20.0f, c.height}});
    // The contact reports height 7, which must not reach the hit: x and y are taken from the
    // contact and the height from the projectile.
    contacts = {{object, {12.0f, 22.0f, 7.0f}}};
    // The stack is filled before the frame runs, so that fields of the hit that the update never
    // writes show the pattern instead of chance values.
    fill_stack();
    frame(r);
    ASSERT_EQ(casts.size(), 1u);
    EXPECT_EQ(casts[0].from, (Vec{10.0f, 20.0f, c.cast_at}));
    EXPECT_EQ(casts[0].to, (Vec{13.0f, 24.0f, c.cast_at}));
    EXPECT_EQ((std::array<uint32_t, 4>{casts[0].mask, casts[0].zone, casts[0].radius, casts[0].skip}),
              (std::array<uint32_t, 4>{0x0064940B, kZone, 0, kPassThroughArg}));
    EXPECT_EQ(casts[0].vertical, 1);
    ASSERT_EQ(hits.size(), 1u);
    const Hit& h = hits[0];
    EXPECT_EQ((std::array<uint32_t, 3>{h.receiver, h.sender, h.code}), (std::array<uint32_t, 3>{object, r, 0}));
    EXPECT_EQ(h.point(), (Vec{12.0f, 22.0f, c.height}));
    EXPECT_EQ(h.fields(), (std::array<uint32_t, 6>{0x1234, 7, kSourceArg, 0xFE, kStackPattern, 0}));
    EXPECT_EQ(h.data_half(0x0E), 0xA5A5) << "not written";
    EXPECT_EQ(h.reply[0], 6u);
    EXPECT_EQ(h.reply[6], 0x70000006u);
    EXPECT_EQ(position(r), (Vec{13.0f, 24.0f, c.height})) << "answer 2 flies on";
  }
}

TEST_F(TrailProjectiles, AnswersStopSilenceOrFlyOnAndWallsAndDeflectionsBounceOffTheSurface) {
  // kStop ends the projectile with cue and impact effect. kSilent still plays the impact cue and
  // lacks just the effect. kEnd plays the bounce cue but releases the projectile without
  // reflecting it.
  enum What { kFlyOn, kStop, kSilent, kBounce, kEnd };
  struct Case {
    const char* name;
    int kind;          // the object's kind, 0 for a wall
    uint32_t answer;   // 0: no message handler, the template answers
    uint16_t surface;  // the cast's surface code
    What what;
  };
  const Case cases[] = {
      {"answer 1", 9, 1, 0, kStop},        {"answer 3", 9, 3, 0, kSilent},
      {"answer 2", 9, 2, 0, kFlyOn},       {"answer 4", 9, 4, 0, kFlyOn},
      {"answer 5", 9, 5, 0, kBounce},      {"no handler", 9, 0, 0, kFlyOn},
      {"a wall", 0, 0, 0, kBounce},        {"a wall of surface 7", 0, 0, 7, kEnd},
      {"answer 5 at surface 7", 9, 5, 7, kEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    uint32_t object = 0;
    if (c.kind != 0) {
      object = receiver(c.kind, {c.answer});
      if (c.answer == 0) no_message_handler(c.kind);
    }
    const uint32_t r = projectile();
    // The field is read before the frame, because afterwards the projectile's record may already
    // have been released.
    const uint32_t trail = mem.read_u32(r + tp::kTrail);
    // The normal is deliberately not of unit length and has a height part, so the bounce below
    // shows which components enter the product and which are changed.
    contacts = {{object, {12.0f, 22.0f, 7.0f}, {-1.0f, -0.5f, 0.25f}, c.surface}};
    const size_t cues_before = cues().size();
    frame(r);
    const std::vector<uint32_t> all = cues();
    const std::vector<uint32_t> played(all.begin() + static_cast<long>(cues_before), all.end());
    EXPECT_EQ(alive(r), c.what == kFlyOn || c.what == kBounce);
    if (c.what == kSilent || c.what == kEnd) {
      // The projectile's own record is released last and therefore heads the free list. A kStop
      // case cannot be checked this way, since its impact effect takes the trail record again.
      EXPECT_EQ(free_records(2), (std::vector<uint32_t>{r, trail})) << "the trail record goes back first";
    }
    switch (c.what) {
      case kFlyOn:
        EXPECT_TRUE(played.empty());
        EXPECT_EQ(position(r), (Vec{13.0f, 24.0f, 30.0f}));
        EXPECT_TRUE(effects_of(wp::kTrailImpactEffect).empty());
        break;
      case kStop:
      case kSilent: {
        EXPECT_EQ(played, std::vector<uint32_t>{0x39});
        const Seen s = sound->last();
        EXPECT_EQ((std::array<uint32_t, 4>{s.a[1], s.a[2], s.a[3], s.stack[0]}),
                  (std::array<uint32_t, 4>{bits(10.0f), bits(20.0f), bits(1.5f), kZone}))
            << "at the position before the step";
        const std::vector<Spawned> impact = effects_of(wp::kTrailImpactEffect);
        if (c.what == kSilent) {
          EXPECT_TRUE(impact.empty());
          break;
        }
        ASSERT_EQ(impact.size(), 1u);
        // From the hit point towards the position before the step: 12 + 0.25 * (10 - 12) = 11.5
        // and 22 + 0.25 * (20 - 22) = 21.5. The height is the projectile's own.
        EXPECT_EQ(impact[0].position, (Vec{11.5f, 21.5f, 30.0f})) << "a quarter of the way back";
        EXPECT_EQ((std::array<uint32_t, 3>{impact[0].angle, impact[0].zone, impact[0].extra}),
                  (std::array<uint32_t, 3>{0, kZone, 0}));
        EXPECT_EQ(impact[0].scale, 1.5f);
        EXPECT_EQ(mem.read_u32(trail + 4), static_cast<uint32_t>(wp::kPointLightEffectKind))
            << "the trail record, given back first, holds the impact effect";
        break;
      }
      case kBounce: {
        // d = (0.25 * 2 + -1 * 3) + -0.5 * 4 = -4.5: v.x = 3 - 2 * 4.5, v.y = 4 - 4.5.
        const uint32_t cue = draws.back().value & 3;
        // The last draw of the frame is an integer whose low two bits pick one of the four cues
        // 0x19 to 0x1C.
        ASSERT_TRUE(draws.back().is_int);
        EXPECT_EQ(played, std::vector<uint32_t>{0x19 + cue});
        EXPECT_EQ(sound->last().a[1], bits(10.0f));
        EXPECT_EQ(sound->last().a[3], bits(1.0f));
        // The height part of the normal counts in d, but the vertical velocity stays 2; a full
        // reflection would have made it 4.25.
        EXPECT_EQ(vec(r + tp::kVelocity), (Vec{-6.0f, -0.5f, 2.0f}));
        const uint32_t v = place_vec({-6.0f, -0.5f, 0.0f});
        const uint32_t heading = run(kApproxHeading, {v}) & 0xFFFF;
        EXPECT_EQ(mem.read_u16(r + tp::kHeading), heading);
        // A bounce does not finish the step. It puts the projectile at the hit point plus a
        // quarter unit along the new heading, with sine for x and cosine for y.
        EXPECT_EQ(position(r), (Vec{sine(heading) / 4.0f + 12.0f, cosine(heading) / 4.0f + 22.0f, 30.0f}));
        // The cast takes its skip argument from this field, so after a bounce nothing is passed
        // through any more.
        EXPECT_EQ(mem.read_u32(r + tp::kPassThrough), 0u);
        EXPECT_TRUE(effects_of(wp::kTrailImpactEffect).empty());
        break;
      }
      case kEnd:
        EXPECT_EQ(played, std::vector<uint32_t>{0x19 + (draws.back().value & 3)}) << "the bounce cue";
        // The record is already released, yet its old velocity can still be read, which shows that
        // the surface code ended it before the reflection.
        EXPECT_EQ(vec(r + tp::kVelocity), (Vec{3.0f, 4.0f, 2.0f}));
        break;
    }
  }
}

TEST_F(TrailProjectiles, AgeAbove240AndLeavingTheZoneEndItAndGiveTheTrailRecordBack) {
  const uint32_t r = projectile();
  const uint32_t trail = mem.read_u32(r + tp::kTrail);
  // frame() adds one more, so the first update here runs at age 240 and the second at 241.
  mem.write_u32(game::kFrameCounter, kNow + 239);
  frame(r);
  EXPECT_TRUE(alive(r)) << "age 240";
  EXPECT_EQ(casts.size(), 1u);
  frame(r);
  EXPECT_FALSE(alive(r)) << "age 241";
  EXPECT_EQ(casts.size(), 1u) << "ends before it moves";
  EXPECT_EQ(free_records(2), (std::vector<uint32_t>{r, trail}));

  fresh_pool();
  const uint32_t out = projectile();
  const uint32_t out_trail = mem.read_u32(out + tp::kTrail);
  in_zone->returns(0);
  const size_t cues_before = cues().size();
  frame(out);
  EXPECT_FALSE(alive(out));
  EXPECT_EQ(cues().size(), cues_before) << "silently";
  // The zone is tested at the position after the step, 10 + 3 and 20 + 4, not where the projectile
  // stood before.
  EXPECT_EQ(in_zone->last().f12, 13.0f);
  EXPECT_EQ(in_zone->last().f14, 24.0f);
  EXPECT_EQ(free_records(2), (std::vector<uint32_t>{out, out_trail}));
}

}  // namespace trail_projectiles_test
}  // namespace
