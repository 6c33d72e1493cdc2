// The flame stream (kind 35) spawned for a placed unit's process and fed by setUpProjectile35 frame
// by frame through the real update and draw passes, with a scripted grid cast and receivers that
// answer as told: the images, the pool built once, the start, emission per request and the list
// order, a segment's flight over its 26 updates, one end per update, the testing segments with
// their casts, blocks, hit messages and scorch marks, the end of the stream with the unit's link
// words, and the quads of the draw with their colours, views and queue calls.
#include "game/objects/flame_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/gameplay/clock.h"
#include "game/graphics/graphics.h"
#include "game/objects/contract.h"
#include "game/objects/scorch_marks.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "tests/game/weapons/shot_world.h"
#include "tests/support/cartridge.h"
#include "tests/support/package_builder.h"

namespace {
namespace flame_stream_test {

using namespace shottest;
namespace ob = game::objects;
namespace fs = game::objects::flame_stream;
namespace ss = game::objects::stream_segment;
namespace sp = game::objects::stream_pool;
namespace ur = game::units::unit_record;
namespace pr = game::units::player_record;

constexpr uint32_t kFill = 0x800EFE60, kRotateTexCoords = 0x800F0A20;
constexpr uint32_t kBuildStretched = 0x8009FFB8, kAcosAngle16 = 0x8009D5B4;
// These addresses are arbitrary but distinct, so a queued quad shows by its words which of the two
// quad lists and which of the three groups the draw picked.
constexpr uint32_t kQuadLists[2] = {0x80701000, 0x80702000};
constexpr uint32_t kGroups[3] = {0x80703000, 0x80704000, 0x80705000};
// The upper half of the source must be dropped and bit 15 is set on purpose: the stream stores
// 0x8001, and a hit message later carries it sign-extended as 0xFFFF8001.
constexpr uint32_t kZone = 3, kPlayer = 2, kSource = 0x12348001;
constexpr uint32_t kControl = sp::kControl;

// Address of segment j in the pool array. A freshly built free list runs through the array in
// order, so the tests can predict that the first spawn takes segment(0) and the next request
// segment(1).
uint32_t segment(int j) { return ss::kSegments + ss::kBytes * static_cast<uint32_t>(j); }

// A queued quad: the queue's words, the list's commands and the matrix's cache word at the call.
struct Quad {
  Seen call;
  std::array<uint32_t, 6> list;
  // Word +0x40 of the matrix: zero while the matrix is still to be converted for the frame,
  // nonzero once a queue call has converted it.
  uint32_t cache;
};

// Fixture that sets up the constants the stream reads and puts recorders at the ROM read, the arc
// cosine and the view test. Tests make a stream with stream(), feed it with aim() and advance it
// with frame(); the segments are then read back straight from emulated memory.
class FlameStream : public ShotWorld {
 protected:
  void SetUp() override {
    ShotWorld::SetUp();
    // The values are picked so that results can be worked out by hand. The size 3.7 has a fraction
    // so that its truncation to a byte shows: the first segment starts at 3.0.
    const std::pair<uint32_t, float> constants[] = {
        {kControl + sp::kSize, 3.7f},         {ob::kStreamSizeSplit, 2147483648.0f},
        {ob::kSegmentSpeedBase, 1.0f},        {ob::kSegmentSizeOffset, 2.0f},
        {ob::kSegmentSpeedOffset, 0.5f},      {ob::kSegmentSpeedFactor, 2.0f},
        {ob::kSegmentSinking, 0.25f},         {ob::kStreamRadiusFactor, 4.0f},
        {ob::kStreamJitterRange, 1.0f},       {ob::kStreamJitterOffset, 0.5f},
        {ob::kStreamQuadLength, 1.5f},        {ob::kStreamTexScale, 32.0f},
    };
    for (auto [a, v] : constants) K(a, v);
    D(ob::kStreamAngleFactor, 1000.0);
    D(ob::kStreamAngleSplit, 2147483648.0);
    D(ob::kStreamTexCentre, 0.5);
    // The two list pointers lie eight bytes apart, hence the zero word after each one.
    words(ob::kStreamQuadLists, {kQuadLists[0], 0, kQuadLists[1], 0});
    words(ob::kStreamGroups, {kGroups[0], kGroups[1], kGroups[2]});
    words(ob::kStreamPuff, {game::weapons::effect_definition::kPointLight, 0x10203040, 5});
    // The reply buffer of a hit starts from this template, so a receiver finds 6 in its first
    // word; the hit tests check for that 6 to prove that the reply is reset before a message is
    // sent.
    reply_template(ob::kStreamReplyTemplate, 6);
    // The cartridge is indexed by plain offset, so the 0xB0000000 base is taken off the ROM
    // address. A pattern over all three images lets the spawn test compare the copied bytes.
    cart.pattern(ob::kStreamImageRom - 0xB0000000, 3 * ob::kStreamImageBytes);
    rom = &gametest::fake_rom_reads(cart);
    record_effects();
    // A fixed angle makes scorch headings predictable: 0x3000 as it stands, or 0xD000 when
    // negated.
    acos = &fake(kAcosAngle16, "acosAngle16").returns(0x3000);
    view = &fake(game::scene::kVisibleViewMask).returns(1);
    fresh_pool();
    unit = place_unit({.owner = static_cast<int>(kPlayer), .x = 1.0f});
    owner = mem.read_u32(unit + ur::kProcess);
    handler(4, gametest::HandlerSlot::kUpdate);
    handler(4, gametest::HandlerSlot::kDraw);
    // Nonzero link words, so that clearing them at the end of a stream can be told from leaving
    // them alone.
    words(unit + ur::kHeldShells, {0x11, 0x22, 0x33});
  }

  // A stream from spawnProjectile35 at the muzzle with the yaw.
  uint32_t stream(Vec at = {100.0f, 200.0f, 30.0f}, uint32_t yaw = 0, Vec velocity = {2.0f, 0.0f}, float factor = 0.5f,
                  uint32_t player = kPlayer) {
    const uint32_t v = place_vec(velocity);
    // The narrow arguments carry extra high bits: 0x100 above the zone and the player, 0xFFFF
    // above the yaw. The record must hold just the low byte or half, so code that stored or
    // compared the whole register would fail the spawn checks.
    return run(ob::kSpawnProjectile35, {place_vec(at), 0x100 | kZone, 0xDEAD, 0xFFFF0000 | yaw},
               {v, bits(factor), owner, kSource, 0x100 | player});
  }
  void aim(uint32_t rec, Vec at, uint32_t yaw, uint32_t pitch, Vec velocity = {2.0f, 0.0f}, float factor = 0.5f) {
    // Requests a segment for the next update and replaces the stream's aim. Yaw and pitch again
    // have set upper halves that must not reach the record.
    run(ob::kSetUpProjectile35, {rec, place_vec(at), 0xFFFF0000 | yaw, 0xFFFF0000 | pitch},
        {place_vec(velocity), bits(factor)});
  }
  // The stream's segments, newest first.
  std::vector<uint32_t> segments(uint32_t rec) const {
    std::vector<uint32_t> out;
    // The pool has 200 segments, so the bound ends the walk at 201 entries if a broken list loops;
    // the comparison then fails instead of the test hanging.
    for (uint32_t s = mem.read_u32(rec + fs::kNewest); s != 0 && out.size() <= 200; s = mem.read_u32(s + ss::kNext)) {
      out.push_back(s);
    }
    return out;
  }
  Vec at(uint32_t s) const { return vec(s + ss::kPosition); }
  uint8_t life(uint32_t s) const { return mem.read_u8(s + ss::kLife); }
  // A released record has 0 in its first word, the serial; the kind at +4 is checked as well, so a
  // record taken over by another kind of process does not pass for the stream.
  bool alive(uint32_t rec) const { return mem.read_u32(rec) != 0 && mem.read_u32(rec + 4) == 35; }
  void frame() {
    mem.write_u32(game::kFrameCounter, mem.read_u32(game::kFrameCounter) + 1);
    updates();
  }
  // A stream of n segments: the spawn's and one per request, the newest first; the older ones
  // have stepped once per later update.
  uint32_t stream_of(int n) {
    const uint32_t rec = stream();
    // Starts at 1 because the spawn already took the first segment. With n = 3 the lives end up as
    // 26, 25 and 24 from the newest to the oldest, since a segment is not stepped in the update
    // that brings it in.
    for (int i = 1; i < n; ++i) {
      aim(rec, {100.0f, 200.0f, 30.0f}, 0, 0);
      frame();
    }
    return rec;
  }
  std::vector<uint32_t> scorch_marks() const { return kind_list(ob::kScorchMarkKind); }

  testsupport::CartridgeBuilder cart;
  Recorder* rom = nullptr;
  Recorder* acos = nullptr;
  Recorder* view = nullptr;
  uint32_t unit = 0, owner = 0;
};

TEST_F(FlameStream, SpawnCopiesTheImagesBuildsThePoolOnceAndStartsWithOneSegment) {
  const uint32_t rec = stream({100.0f, 200.0f, 30.0f}, 0x1234);
  ASSERT_NE(rec, 0u);
  const std::vector<Seen> reads = rom->calls();
  ASSERT_EQ(reads.size(), 3u);
  // Three reads of 0x400 bytes with source and target moving together: for k = 1, from 0xB0102468
  // to 0x803AAB50.
  for (uint32_t k = 0; k < 3; ++k) {
    const Seen& read = reads[k];
    EXPECT_EQ((std::array<uint32_t, 3>{read.a[0], read.a[1], read.a[2]}),
              (std::array<uint32_t, 3>{0xB0102068 + 0x400 * k, 0x803AA750 + 0x400 * k, 0x400}));
  }
  const uint32_t image = ob::kStreamImageRom - 0xB0000000;
  EXPECT_EQ(mem.read_bytes(ob::kStreamImages, 0xC00),
            std::vector<uint8_t>(cart.bytes().begin() + image, cart.bytes().begin() + image + 0xC00));

  // The free list: segment j links to j + 1, the last to none; the first went to the stream.
  EXPECT_EQ(mem.read_u32(kControl + sp::kBuilt), 1u);
  EXPECT_EQ(mem.read_u32(kControl + sp::kFreeHead), segment(1));
  EXPECT_EQ(mem.read_u32(segment(100) + ss::kNext), segment(101));
  EXPECT_EQ(mem.read_u32(segment(199) + ss::kNext), 0u);

  EXPECT_EQ(mem.read_u32(rec + fs::kOwner), owner);
  // The stream keeps the serial of the owner's process beside its address. Records are reused, so
  // the address alone could not tell at the end whether the same process is still there.
  EXPECT_EQ(mem.read_u32(rec + fs::kOwnerSerial), mem.read_u32(owner));
  EXPECT_EQ(mem.read_u32(rec + fs::kNewest), segment(0));
  EXPECT_EQ(mem.read_u8(rec + fs::kCount), 1);
  // The first segment is taken by the spawn itself and not through a request; a request left
  // pending here would emit a second segment in the first update.
  EXPECT_EQ(mem.read_u16(rec + fs::kRequest), 0);
  EXPECT_EQ(mem.read_u8(rec + fs::kSegmentLife), 26);
  // The factor is stored as the third word, after the shooter's x and y velocity. It scales how
  // much of that velocity the segments inherit.
  EXPECT_EQ(vec(rec + fs::kShooterVelocity), (Vec{2.0f, 0.0f, 0.5f}));
  EXPECT_EQ(mem.read_u8(rec + fs::kZone), kZone);
  EXPECT_EQ(mem.read_u16(rec + fs::kSource), 0x8001);
  EXPECT_EQ(mem.read_u8(rec + fs::kPlayer), kPlayer);
  EXPECT_EQ(mem.read_u8(rec + fs::kBlockingLife), 0);
  // The spawn's position and yaw go into the first segment, not into the stream's own aim. Those
  // fields still hold the pool's fill pattern until setUpProjectile35 writes them, so a caller has
  // to aim before relying on them.
  EXPECT_EQ(mem.read_u32(rec + fs::kEmitter), kPattern) << "the aim keeps what the record held";
  EXPECT_EQ(mem.read_u16(rec + fs::kYaw), 0xA5A5);
  EXPECT_EQ(mem.read_u16(rec + fs::kPitch), 0xA5A5);

  const uint32_t s = segment(0);
  EXPECT_EQ((std::array<uint32_t, 3>{mem.read_u32(s + ss::kNext), mem.read_u32(s + ss::kPrevious),
                                     mem.read_u32(s + ss::kStream)}),
            (std::array<uint32_t, 3>{0, 0, rec}));
  EXPECT_EQ(at(s), (Vec{100.0f, 200.0f, 30.0f}));
  EXPECT_EQ(mem.read_u16(s + ss::kYaw), 0x1234);
  EXPECT_EQ(mem.read_f32(s + ss::kAge), 0.0f);
  EXPECT_EQ(mem.read_u8(s + ss::kPhase), 0);
  EXPECT_EQ(life(s), 26);
  EXPECT_EQ(mem.read_f32(s + ss::kSize), 3.0f) << "3.7 as an unsigned byte";
  EXPECT_EQ(mem.read_u16(s + ss::kSerial), 0);
  EXPECT_EQ(mem.read_u16(kControl + sp::kSerials), 1);

  // A later spawn reloads the images but keeps the pool as it is.
  const uint32_t spare = segment(150);
  // Makes the free list recognisable: it now starts at segment 150 and goes on to 7. Had the
  // second spawn built the pool again, it would have taken segment 0 and undone these links.
  mem.write_u32(kControl + sp::kFreeHead, spare);
  mem.write_u32(spare + ss::kNext, segment(7));
  const uint32_t second = stream();
  EXPECT_EQ(rom->count(), 6u);
  EXPECT_EQ(mem.read_u32(second + fs::kNewest), spare);
  EXPECT_EQ(mem.read_u32(kControl + sp::kFreeHead), segment(7));
  EXPECT_EQ(mem.read_u16(spare + ss::kSerial), 1);

  // No process record: nothing loaded, nothing taken.
  fill_pool();
  // The process record is claimed before anything else, so a full process pool returns 0 without a
  // ROM read and without losing a segment from the free list.
  EXPECT_EQ(stream(), 0u);
  EXPECT_EQ(rom->count(), 6u);
  EXPECT_EQ(mem.read_u32(kControl + sp::kFreeHead), segment(7));
}

// setUpProjectile35 only stores the aim and sets the request. The next update takes a segment from
// the free list, fills it from the stored aim, links it in front of the list and clears the
// request.
TEST_F(FlameStream, EachRequestEmitsOneSegmentAtTheNextUpdateAsTheNewest) {
  const uint32_t rec = stream();
  aim(rec, {110.0f, 210.0f, 31.0f}, 0x1111, 0x2222, {3.0f, 4.0f}, 0.75f);
  EXPECT_EQ(mem.read_u16(rec + fs::kRequest), 1);
  EXPECT_EQ(vec(rec + fs::kEmitter), (Vec{110.0f, 210.0f, 31.0f}));
  EXPECT_EQ(mem.read_u16(rec + fs::kYaw), 0x1111);
  EXPECT_EQ(mem.read_u16(rec + fs::kPitch), 0x2222);
  EXPECT_EQ(vec(rec + fs::kShooterVelocity), (Vec{3.0f, 4.0f, 0.75f}));
  frame();
  const std::vector<uint32_t> list = segments(rec);
  ASSERT_EQ(list, (std::vector<uint32_t>{segment(1), segment(0)}));
  EXPECT_EQ(mem.read_u32(segment(0) + ss::kPrevious), segment(1));
  EXPECT_EQ(mem.read_u32(segment(1) + ss::kPrevious), 0u);
  EXPECT_EQ(at(segment(1)), (Vec{110.0f, 210.0f, 31.0f}));
  EXPECT_EQ(mem.read_u16(segment(1) + ss::kYaw), 0x1111);
  EXPECT_EQ(mem.read_u16(segment(1) + ss::kPitch), 0x2222);
  EXPECT_EQ(life(segment(1)), 26) << "not stepped in the update that emits it";
  EXPECT_EQ(life(segment(0)), 25);
  EXPECT_EQ(mem.read_u16(segment(1) + ss::kSerial), 1);
  EXPECT_EQ(mem.read_u8(rec + fs::kCount), 2);
  EXPECT_EQ(mem.read_u16(rec + fs::kRequest), 0);
  frame();
  EXPECT_EQ(segments(rec).size(), 2u) << "no request, no segment";

  // An empty segment pool: the request is cleared and nothing is added; a stream that never had a
  // segment waits without ending until a request brings one in.
  mem.write_u32(kControl + sp::kFreeHead, 0);
  aim(rec, {110.0f, 210.0f, 31.0f}, 0, 0);
  // A request that finds no free segment is dropped, not kept for later: it is cleared even though
  // the list did not grow.
  frame();
  EXPECT_EQ(segments(rec).size(), 2u);
  EXPECT_EQ(mem.read_u16(rec + fs::kRequest), 0);
  // Spawning with no free segment still yields a process. A stream ends when its last segment
  // ends, so one that holds none has nothing to trigger that end.
  const uint32_t empty = stream();
  EXPECT_EQ(mem.read_u32(empty + fs::kNewest), 0u);
  EXPECT_EQ(mem.read_u8(empty + fs::kCount), 0);
  frame();
  frame();
  EXPECT_TRUE(alive(empty));
  // Hands back a single segment that neither stream holds, with no successor, so the waiting
  // stream's request must pick exactly this one.
  mem.write_u32(kControl + sp::kFreeHead, segment(9));
  mem.write_u32(segment(9) + ss::kNext, 0);
  aim(empty, {1.0f, 2.0f, 3.0f}, 0, 0);
  frame();
  EXPECT_EQ(segments(empty), std::vector<uint32_t>{segment(9)});
  EXPECT_EQ(mem.read_u8(empty + fs::kCount), 1);
}

TEST_F(FlameStream, ASegmentFollowsTheAimGrowsSlowsSinksTurnsAtAge6AndEndsAfter26Updates) {
  const uint32_t rec = stream({100.0f, 200.0f, 30.0f}, 0x7777);
  // The aim the segment follows for its first five updates: yaw 0, pitch 0x4000 (straight up).
  aim(rec, {0.0f, 0.0f, 0.0f}, 0, 0x4000);
  // Withdraws the request but keeps the aim it stored. Without this, the first update would emit a
  // second segment, and the stream would outlive the one being followed.
  mem.write_u16(rec + fs::kRequest, 0);
  const uint32_t s = segment(0);
  // The expected flight is computed step by step beside the real one and compared for exact
  // equality, so the order and grouping of the float operations below matter; rearranging them can
  // change the last bit.
  Vec p = at(s);
  uint32_t yaw = 0, pitch = 0x4000;
  for (uint32_t age = 1; age <= 25; ++age) {
    SCOPED_TRACE(age);
    draws.clear();
    frame();
    ASSERT_EQ(life(s), 26 - age);
    // The life is mapped onto a quarter turn, 0x4000, with integer division: age 13 gives 0x2000,
    // half of it. w thus climbs from about 0.06 to almost 1, the size from about 2 towards 3,
    // while the speed f falls from about 2.9 to about 1.
    const float w = sine(age * 0x4000 / 26);
    EXPECT_EQ(mem.read_f32(s + ss::kSize), w + 2.0f);
    EXPECT_EQ(mem.read_f32(s + ss::kAge), static_cast<float>(age));
    EXPECT_EQ(mem.read_u8(s + ss::kPhase), (9 * age) & 0xFF);
    if (age == 6) {
      ASSERT_EQ(draws.size(), 2u) << "the yaw's draw, then the pitch's";
      // The masked draw is between 0 and 0x1556, and adding 0xF555 subtracts 0xAAB, so the yaw
      // turns by at most 0xAAB either way. The pitch mask has a single bit: the result is either
      // 0x800 down or 0x800 up, nothing between.
      yaw = (yaw + (draws[0].value & 0x1556) + 0xF555) & 0xFFFF;
      pitch = (pitch + (draws[1].value & 0x1000) + 0xF800) & 0xFFFF;
    } else {
      EXPECT_TRUE(draws.empty());
    }
    EXPECT_EQ(mem.read_u16(s + ss::kYaw), yaw);
    EXPECT_EQ(mem.read_u16(s + ss::kPitch), pitch);
    const float f = ((1.0f - w) + 0.5f) * 2.0f;
    p.x = p.x + (f * sine(yaw)) * cosine(pitch);
    p.height = p.height + f * sine(pitch);
    p.y = p.y + (f * cosine(yaw)) * cosine(pitch);
    // The inherited motion: the shooter's velocity (2, 0) times the factor 0.5 moves the segment
    // by 1 in x per update, on top of its own flight. The height then loses a constant 0.25.
    p.x = p.x + (1.0f * 0.5f) * 2.0f;
    p.y = p.y + (1.0f * 0.5f) * 0.0f;
    p.height = p.height - 0.25f;
    EXPECT_EQ(at(s), p);
  }
  frame();
  EXPECT_FALSE(alive(rec)) << "the 26th update ends the last segment and the stream";
  EXPECT_EQ(mem.read_u32(kControl + sp::kFreeHead), s);
}

TEST_F(FlameStream, ADyingSegmentLeavesAPuffUnlessTheDrawIsAMultipleOf6) {
  // 12 is a multiple of 6 and must leave no puff; 13 is not and must leave one.
  for (uint32_t r : {12u, 13u}) {
    SCOPED_TRACE(r);
    fresh_pool();
    unit = place_unit({.owner = static_cast<int>(kPlayer)});
    owner = mem.read_u32(unit + ur::kProcess);
    handler(4, gametest::HandlerSlot::kUpdate);
    effects.clear();
    const uint32_t rec = stream_of(2);
    // The older of two segments is made to die, so the stream itself goes on and the puff is the
    // single effect of that end.
    const uint32_t s = segments(rec)[1];
    mem.write_u8(s + ss::kLife, 1);
    const Vec before = at(s);
    // Set right before the update, so that the next draw, the one deciding on the puff, returns r
    // and not a value used up while the stream was built.
    set_random_state(state_giving(r));
    frame();
    EXPECT_EQ(segments(rec).size(), 1u);
    const std::vector<Spawned> puff = effects_of(ob::kStreamPuff);
    if (r % 6 == 0) {
      EXPECT_TRUE(puff.empty());
      continue;
    }
    ASSERT_EQ(puff.size(), 1u);
    EXPECT_EQ(puff[0].position, (Vec{before.x, before.y, 0.0f})) << "on the ground below it";
    EXPECT_EQ((std::array<uint32_t, 3>{puff[0].angle, puff[0].zone, puff[0].extra}), (std::array<uint32_t, 3>{0, kZone, 0}));
    EXPECT_EQ(puff[0].scale, 1.0f);
  }
}

// The update walks from the newest segment to the oldest and stops at the first one that ends.
// What lies behind it neither moves nor ages in that update, so two segments due together end one
// frame apart.
TEST_F(FlameStream, OnlyTheNewerOfTwoEndingSegmentsEndsAndTheOlderOnesWaitAFrame) {
  const uint32_t rec = stream_of(4);
  std::vector<uint32_t> list = segments(rec);
  ASSERT_EQ(list.size(), 4u);
  mem.write_u8(list[1] + ss::kLife, 1);
  mem.write_u8(list[2] + ss::kLife, 1);
  const Vec older = at(list[2]), oldest = at(list[3]);
  const uint8_t oldest_life = life(list[3]);
  frame();
  EXPECT_EQ(segments(rec), (std::vector<uint32_t>{list[0], list[2], list[3]}));
  EXPECT_EQ(mem.read_u32(list[0] + ss::kNext), list[2]);
  EXPECT_EQ(mem.read_u32(list[2] + ss::kPrevious), list[0]);
  EXPECT_EQ(at(list[2]), older) << "not moved";
  EXPECT_EQ(at(list[3]), oldest);
  EXPECT_EQ(life(list[3]), oldest_life);
  // The ended segment goes to the front of the free list with its back link cleared, and its two
  // neighbours are joined to each other.
  EXPECT_EQ(mem.read_u32(kControl + sp::kFreeHead), list[1]);
  EXPECT_EQ(mem.read_u32(list[1] + ss::kPrevious), 0u);
  frame();
  EXPECT_EQ(segments(rec), (std::vector<uint32_t>{list[0], list[3]}));
  EXPECT_EQ(life(list[3]), oldest_life) << "again behind an ending segment";
  EXPECT_EQ(mem.read_u8(rec + fs::kCount), 2);

  // The newest ending: the list starts at the next.
  mem.write_u8(list[0] + ss::kLife, 1);
  frame();
  EXPECT_EQ(segments(rec), std::vector<uint32_t>{list[3]});
}

TEST_F(FlameStream, TheLastEndClearsTheUnitsLinkWordsOnlyWhileItIsTheUnitThatStartedIt) {
  for (bool same : {true, false}) {
    SCOPED_TRACE(same);
    // Written again for both passes, because the first one leaves the three words at zero.
    words(unit + ur::kHeldShells, {0x11, 0x22, 0x33});
    const uint32_t serial = mem.read_u32(owner);
    const uint32_t rec = stream();
    // A changed serial stands for a process record that was released and taken again. The words
    // must then stay, since they no longer belong to the unit that started the stream.
    if (!same) mem.write_u32(owner, serial + 1);  // the unit's process was taken anew
    mem.write_u8(segments(rec)[0] + ss::kLife, 1);
    frame();
    EXPECT_FALSE(alive(rec));
    const std::vector<uint32_t> expected = same ? std::vector<uint32_t>{0, 0, 0} : std::vector<uint32_t>{0x11, 0x22, 0x33};
    EXPECT_EQ((std::vector<uint32_t>{mem.read_u32(unit + ur::kHeldShells), mem.read_u32(unit + ur::kHeldShells + 4),
                                     mem.read_u32(unit + ur::kHeldShells + 8)}),
              expected);
    mem.write_u32(owner, serial);
  }
}

class FlameStreamHits : public FlameStream {
 protected:
  // A fresh pool and unit, and a stream whose first segment gets the serial.
  uint32_t stream_with_serial(uint16_t serial) {
    fresh_pool();
    unit = place_unit({.owner = static_cast<int>(kPlayer)});
    owner = mem.read_u32(unit + ur::kProcess);
    handler(4, gametest::HandlerSlot::kUpdate);
    hits.clear();
    casts.clear();
    contacts.clear();
    // Written before the spawn because the first segment takes the counter's present value;
    // segments emitted later get the following numbers.
    mem.write_u16(kControl + sp::kSerials, serial);
    return stream();
  }
  const Vec muzzle{120.0f, 200.0f, 30.0f};
  // The attacker in a hit message is an address chosen by the player, 592 bytes apart: player 2
  // gives the base plus 1184.
  static constexpr uint32_t kAttacker = 0x80235F00 + 592 * kPlayer;
};

TEST_F(FlameStreamHits, OnlySerials4Mod8TestTheStretchFromTheMuzzleOrTheNewestSegment) {
  struct Case {
    uint16_t serial;
    bool tests;
  };
  // Serial 3 also covers the segment emitted in the same update: that one gets serial 4 but is not
  // stepped yet, so there is still no cast.
  for (const Case& c : {Case{3, false}, Case{4, true}, Case{12, true}, Case{13, false}, Case{20, true}}) {
    SCOPED_TRACE(c.serial);
    const uint32_t rec = stream_with_serial(c.serial);
    aim(rec, muzzle, 0, 0);
    frame();
    ASSERT_EQ(casts.size(), c.tests ? 2u : 0u);
    if (!c.tests) continue;
    const Vec end = at(segments(rec)[1]);  // the tester, after its step
    for (const Cast& k : casts) {
      EXPECT_EQ(k.from, muzzle) << "a request: from the muzzle";
      EXPECT_EQ(k.to, end);
      EXPECT_EQ(k.zone, kZone);
      // The owner is left out of both casts, so the flame cannot hit the process of the unit that
      // fires it.
      EXPECT_EQ(k.skip, owner);
      EXPECT_EQ(k.vertical, 1);
    }
    // Two casts run along the same stretch: a thin one with the broad mask, then one of radius 50
    // with the single mask bit 0x800, which finds units.
    EXPECT_EQ((std::array<uint32_t, 4>{casts[0].mask, casts[0].radius, casts[1].mask, casts[1].radius}),
              (std::array<uint32_t, 4>{0x64940B, 0, 0x800, 50}));
    // No request: from the newest segment, which is not the tester.
    casts.clear();
    frame();
    ASSERT_EQ(casts.size(), 2u);
    // Comparing with the position read after the update works because the newest segment is
    // stepped before the older tester; its place is already final when the cast is made.
    EXPECT_EQ(casts[0].from, at(segments(rec)[0]));
  }
  // The newest segment without a request has no stretch to test.
  stream_with_serial(4);
  frame();
  EXPECT_TRUE(casts.empty());
}

TEST_F(FlameStreamHits, AGroundHitBlocksTheSegmentsNotYoungerThanTheTesterAndScorchesOneTimeInFive) {
  for (uint32_t r : {10u, 11u}) {
    SCOPED_TRACE(r);
    const uint32_t rec = stream_with_serial(3);
    aim(rec, muzzle, 0, 0);
    frame();  // the tester, serial 4, comes in
    const uint32_t oldest = segments(rec)[1], tester = segments(rec)[0];
    // The oldest will have the tester's life: not above the blocking life, so it stays.
    mem.write_u8(oldest + ss::kLife, 26);
    const Vec before = at(oldest);
    // The tester is the newest segment here, and without a request it would have no stretch to
    // test. The request supplies the muzzle as the start of the cast.
    aim(rec, muzzle, 0, 0);
    contacts = {{0, {105.0f, 201.0f, 2.0f}, {-0.6f, 0.8f, 0.0f}}, {kNothingMet, {}}};
    // The chance is a draw divisible by 5: 10 leaves a mark, 11 does not and uses up just that one
    // draw.
    set_random_state(state_giving(r));
    draws.clear();
    frame();
    EXPECT_EQ(mem.read_u8(rec + fs::kBlockingLife), life(tester));
    EXPECT_EQ(life(tester), 25);
    EXPECT_EQ(life(oldest), 25);
    EXPECT_EQ(at(oldest), (Vec{before.x, before.y, before.height - 0.25f})) << "blocked: it only sinks";
    EXPECT_EQ(vec(ob::kStreamLastHit), (Vec{105.0f, 201.0f, 2.0f}));
    EXPECT_TRUE(hits.empty());
    const std::vector<uint32_t> marks = scorch_marks();
    if (r % 5 != 0) {
      EXPECT_TRUE(marks.empty());
      EXPECT_EQ(draws.size(), 1u);
      continue;
    }
    ASSERT_EQ(marks.size(), 1u);
    // The angle comes from the y component of the contact normal, 0.8. The arc cosine cannot tell
    // left from right, so the sign of the x component decides whether the heading is negated.
    EXPECT_EQ(acos->last().f12, 0.8f);
    namespace sm = game::objects::scorch_mark;
    EXPECT_EQ(vec(marks[0] + sm::kPosition), (Vec{105.0f, 201.0f, 2.0f}));
    EXPECT_EQ(mem.read_u8(marks[0] + sm::kZone), kZone);
    EXPECT_EQ(mem.read_u16(marks[0] + sm::kHeading), 0xD000) << "negated for a normal pointing to -x";
    EXPECT_EQ(mem.read_u32(marks[0] + sm::kWord), 0u);
  }
}

TEST_F(FlameStreamHits, ObjectsAnswering1Or4BlockTheStreamAnd4AlsoScorches) {
  struct Case {
    uint32_t answer;
    bool blocks, scorch_draw;
  };
  for (const Case& c : {Case{1, true, false}, Case{4, true, true}, Case{2, false, false}, Case{5, false, false}}) {
    SCOPED_TRACE(c.answer);
    const uint32_t rec = stream_with_serial(4);
    const uint32_t object = receiver(9, {c.answer});
    aim(rec, muzzle, 0, 0);
    contacts = {{object, {105.0f, 201.0f, 2.0f}, {0.6f, 0.8f, 0.0f}}, {kNothingMet, {}}};
    // Fills the stack with a known pattern, so a word of the hit data that is never written can be
    // recognised: the check below expects the pattern itself at +0x1C.
    fill_stack();
    // 10 would pass the one-in-five chance, so a missing mark means the answer never led to the
    // draw, not that the chance failed.
    set_random_state(state_giving(10));
    draws.clear();
    frame();
    EXPECT_EQ(mem.read_u8(rec + fs::kBlockingLife), c.blocks ? 25 : 0);
    EXPECT_EQ(draws.size(), c.scorch_draw ? 2u : 0u) << "the scorch chance and the mark's model";
    EXPECT_EQ(scorch_marks().size(), c.scorch_draw ? 1u : 0u);
    ASSERT_EQ(hits.size(), 1u);
    const Hit& h = hits[0];
    EXPECT_EQ((std::array<uint32_t, 3>{h.receiver, h.sender, h.code}), (std::array<uint32_t, 3>{object, rec, 0}));
    EXPECT_EQ(h.point(), (Vec{105.0f, 201.0f, 2.0f}));
    // The yaw is read from entry 1 because the request put a new segment in front of the tester
    // during the same update.
    EXPECT_EQ(h.fields(), (std::array<uint32_t, 6>{mem.read_u16(segments(rec)[1] + ss::kYaw), 4, kAttacker,
                                                   0xFFFF8001, kStackPattern, 0}))
        << "the tester's yaw, the source sign-extended, +0x1C not written";
    EXPECT_EQ(h.reply[0], 6u);
    if (c.scorch_draw) {
      EXPECT_EQ(mem.read_u16(scorch_marks()[0] + game::objects::scorch_mark::kHeading), 0x3000);
    }
  }
}

TEST_F(FlameStreamHits, TheUnitCastSendsTheSameDataWhichItFillsWhenTheFirstCastMetNoProcess) {
  // The first cast met an object: the unit hit gets its data, with a fresh reply; its answer does
  // nothing.
  uint32_t rec = stream_with_serial(4);
  const uint32_t object = receiver(9, {2});
  // The target answers 1, which would block the stream if it came from the first cast; the
  // blocking life must stay 0 all the same.
  const uint32_t target = receiver(8, {1});
  aim(rec, muzzle, 0, 0);
  contacts = {{object, {105.0f, 201.0f, 2.0f}}, {target, {106.0f, 202.0f, 3.0f}}};
  frame();
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[1].receiver, target);
  // Both messages point at the same block of data. A receiver that changed it would change what
  // the second one sees; the reply alone is set up again.
  EXPECT_EQ(hits[1].data, hits[0].data);
  EXPECT_EQ(hits[1].reply[0], 6u);
  EXPECT_EQ(mem.read_u8(rec + fs::kBlockingLife), 0);

  // The ground, or nothing, first: the data is the unit hit's own, for a stream without a player.
  for (uint32_t first : {0u, kNothingMet}) {
    SCOPED_TRACE(first);
    rec = stream_with_serial(4);
    // A player byte of 0x7F means that no player stands behind the stream, so the attacker word in
    // the message must be 0 and not an address computed from the byte.
    mem.write_u8(rec + fs::kPlayer, 0x7F);
    const uint32_t unit_hit = receiver(8, {1});
    aim(rec, muzzle, 0, 0);
    contacts = {{first, {105.0f, 201.0f, 2.0f}}, {unit_hit, {106.0f, 202.0f, 3.0f}}};
    // 11 fails the scorch chance, which keeps the pass that meets the ground free of a mark.
    set_random_state(state_giving(11));
    frame();
    ASSERT_EQ(hits.size(), 1u);
    const Hit& h = hits[0];
    EXPECT_EQ(h.receiver, unit_hit);
    EXPECT_EQ(h.point(), (Vec{106.0f, 202.0f, 3.0f}));
    EXPECT_EQ(h.data_word(0x14), 0u) << "no player";
    EXPECT_EQ(h.data_word(0x20), 0u);
  }
}

class FlameStreamDraw : public FlameStream {
 protected:
  void SetUp() override {
    FlameStream::SetUp();
    // Stands in for the matrix builder: it reports success and writes an identity matrix to the
    // address in its third stack word, at sp + 0x18. Elements 0, 5, 10 and 15 are the diagonal.
    build = &fake(kBuildStretched, "buildStretchedModelMatrix").returns(1).does([](uint8_t* rdram, quorl_context* ctx) {
      const uint32_t m = game::rd32(rdram, quorl::arg_u32(ctx, quorl::r_sp) + 0x18);
      for (uint32_t e = 0; e < 16; ++e) game::wrf(rdram, m + 4 * e, e % 5 == 0 ? 1.0f : 0.0f);
    });
    fake(0x8007B1F0, "queueModelDraw").does([this](uint8_t* rdram, quorl_context* ctx) {
      const Seen s = gametest::calls().back();
      // The commands and the cache word are copied before the call is passed on, because the real
      // queue function converts the matrix and so changes that word.
      Quad q{s, {}, mem.read_u32(s.stack[1] + 0x40)};
      for (uint32_t k = 0; k < 6; ++k) q.list[k] = mem.read_u32(s.a[1] + 4 * k);
      quads.push_back(q);
      game::gfx::queueModelDraw(rdram, ctx);
    });
  }
  void draw(uint8_t views) {
    ribbontest::prepare_frame(*this, views);
    quads.clear();
    draws.clear();
    // Clears the earlier calls, so that the counts and call lists checked afterwards belong to
    // this one draw.
    gametest::calls().clear();
    draw_pass();
  }
  Recorder* build = nullptr;
  std::vector<Quad> quads;
};

TEST_F(FlameStreamDraw, EachSeenSegmentDrawsAQuadToTheNextOlderOnePerViewWithARandomSpin) {
  const uint32_t rec = stream_of(3);
  const std::vector<uint32_t> list = segments(rec);
  ASSERT_EQ(list.size(), 3u);
  view->returns(3);
  script = {0.75f, 0.25f, 0.5f, 0.625f};
  draw(2);
  // The views' circle tests, one per segment, with the radius from the size.
  const std::vector<Seen> tests = view->calls();
  ASSERT_EQ(tests.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(tests[i].f12, at(list[i]).x);
    EXPECT_EQ(tests[i].a[2], bits(mem.read_f32(list[i] + ss::kSize) * 4.0f));
    EXPECT_EQ(tests[i].a[3], kZone);
  }
  ASSERT_EQ(draws.size(), 4u) << "two views of two segments; the oldest draws none";
  const std::vector<Seen> builds = build->calls();
  ASSERT_EQ(builds.size(), 4u);
  // The spin is (draw - 0.5) x 1000, wrapped to 16 bits: 0.75 gives 250, 0.25 gives -250 or
  // 0x10000 - 250, 0.5 gives 0 and 0.625 gives 125.
  const uint32_t angles[4] = {250, 0x10000 - 250, 0, 125};
  for (uint32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    // The draws run by segment first and by view within it: k = 0 and 1 are the newest segment in
    // views 0 and 1, k = 2 and 3 the next one. The quad stretches from s to the older segment t.
    const uint32_t s = list[k / 2], t = list[k / 2 + 1], v = k % 2;
    EXPECT_EQ(draws[k].range, 1.0f);
    const Seen& b = builds[k];
    EXPECT_EQ((std::array<uint32_t, 4>{b.a[0], b.a[1], b.a[2], b.a[3]}),
              (std::array<uint32_t, 4>{pr::kTable + pr::kBytes * v + pr::kEye, s + ss::kPosition, t + ss::kPosition,
                                       angles[k]}));
    EXPECT_EQ((std::array<uint32_t, 2>{b.stack[0], b.stack[1]}),
              (std::array<uint32_t, 2>{mem.read_u32(s + ss::kSize), bits(1.5f)}));
  }
  ASSERT_EQ(quads.size(), 4u);
  // The newest (life 26) and the next (life 25) in their colour classes, each view its own quad
  // with a matrix converted afresh.
  const uint32_t colours[2][3] = {{0x0666FF01, 0xC5DEFF04, kGroups[0]}, {0xE11E1E01, 0xFACA0003, kGroups[1]}};
  for (uint32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const Quad& q = quads[k];
    const uint32_t* c = colours[k / 2];
    // Six command words belong to the quad itself, the two colours with their commands; the last
    // pair leads on to the shared quad list.
    EXPECT_EQ(q.list, (std::array<uint32_t, 6>{0xFA000000, c[0], 0xFB000000, c[1], 0xDE010000, kQuadLists[0]}));
    EXPECT_EQ((std::array<uint32_t, 4>{q.call.a[0], q.call.a[2], q.call.a[3], q.call.stack[0]}),
              (std::array<uint32_t, 4>{c[2], ob::kStreamMaterial, 0, 0}));
    EXPECT_EQ(q.call.stack[1], builds[k].stack[2]) << "the matrix built";
    EXPECT_EQ((std::array<uint32_t, 4>{q.call.stack[2], q.call.stack[3], q.call.stack[4], q.call.stack[5]}),
              (std::array<uint32_t, 4>{0, k % 2, 1, 1}));
    EXPECT_EQ(q.cache, 0u);
  }
  // Counts draws of the stream, not quads: four quads were queued, yet it stands at 1. It picks
  // the quad list, so two successive draws use different ones.
  EXPECT_EQ(mem.read_u32(ob::kStreamDraws), 1u);

  // The next draw takes the other quad list; a view outside the mask, a segment without size and
  // a matrix that cannot be built draw nothing.
  view->returns(2);
  // Takes the middle segment out by its size. The newest still stretches its quad to that
  // segment's position, so one quad in view 1 remains.
  mem.write_f32(list[1] + ss::kSize, 0.0f);
  draw(2);
  EXPECT_EQ(draws.size(), 1u) << "the newest in view 1 only";
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0].call.stack[3], 1u);
  EXPECT_EQ(quads[0].list[5], kQuadLists[1]);
  build->returns(0);
  draw(2);
  EXPECT_TRUE(quads.empty());
  // The draw whose matrices could not be built still counts, although it queued nothing.
  EXPECT_EQ(mem.read_u32(ob::kStreamDraws), 3u);
}

TEST_F(FlameStreamDraw, TheColoursFollowTheLifeAndLives5To7AreQueuedTwice) {
  struct Case {
    uint8_t life;
    uint32_t prim, env, group;
    size_t queued;
  };
  // The rows sit on both sides of the changes: 26 and 24 share one look, 11 down to 8 another, 7
  // down to 1 a third. Life 25, 23 down to 12, and the out-of-range values 0 and 27 get the
  // remaining colours.
  const Case cases[] = {
      {26, 0x0666FF01, 0xC5DEFF04, kGroups[0], 1}, {25, 0xE11E1E01, 0xFACA0003, kGroups[1], 1},
      {24, 0x8F428F01, 0xE1D48004, kGroups[0], 1}, {23, 0xE11E1E01, 0xFACA0003, kGroups[1], 1},
      {12, 0xE11E1E01, 0xFACA0003, kGroups[1], 1}, {11, 0x2D001E01, 0x5A1A1A03, kGroups[1], 1},
      {8, 0x2D001E01, 0x5A1A1A03, kGroups[1], 1},  {7, 0x0C000001, 0x12081C01, kGroups[2], 2},
      {6, 0x0C000001, 0x12081C01, kGroups[2], 2},  {5, 0x0C000001, 0x12081C01, kGroups[2], 2},
      {4, 0x0C000001, 0x12081C01, kGroups[2], 1},  {1, 0x0C000001, 0x12081C01, kGroups[2], 1},
      {0, 0xE11E1E01, 0xFACA0003, kGroups[1], 1},  {27, 0xE11E1E01, 0xFACA0003, kGroups[1], 1},
  };
  // Two segments give exactly one quad in one view, since the oldest has no older neighbour to
  // stretch to. The life can then be changed freely, because draw() runs no update.
  const uint32_t rec = stream_of(2);
  const uint32_t s = segments(rec)[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.life));
    mem.write_u8(s + ss::kLife, c.life);
    draw(1);
    ASSERT_EQ(quads.size(), c.queued);
    for (size_t n = 0; n < c.queued; ++n) {
      EXPECT_EQ((std::array<uint32_t, 3>{quads[n].list[1], quads[n].list[3], quads[n].call.a[0]}),
                (std::array<uint32_t, 3>{c.prim, c.env, c.group}));
    }
    EXPECT_EQ(draws.size(), 1u) << "one spin for the quad";
    if (c.queued == 2) {
      EXPECT_NE(quads[0].call.a[1], quads[1].call.a[1]) << "two copies of the commands";
      // Both queue calls use the same matrix. The first sees it unconverted, and the real queue
      // function behind the recorder converts it before the second call arrives.
      EXPECT_EQ(quads[0].cache, 0u);
      EXPECT_NE(quads[1].cache, 0u) << "the second queue call finds the matrix converted";
    }
  }
}

TEST_F(FlameStream, TheSpareFillAndTextureRotationWriteWhatTheyAreGiven) {
  // fillStreamSegment: a segment from a description, with the pool's next serial.
  const uint32_t d = scratch(0x1C), s = segment(42);
  // The description is packed: yaw and pitch share one word, 0x1234 above 0x5678, and the life is
  // the top byte of the next, 0x1A.
  words(d, {0x80224EF0, bits(1.0f), bits(2.0f), bits(3.0f), 0x12345678, 0x1A000000, bits(4.5f)});
  mem.write_u16(kControl + sp::kSerials, 0xFFFF);
  run(kFill, {0xDEAD, s, d});
  EXPECT_EQ(mem.read_u32(s + ss::kStream), 0x80224EF0u);
  EXPECT_EQ(at(s), (Vec{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(mem.read_u16(s + ss::kYaw), 0x1234);
  EXPECT_EQ(mem.read_u16(s + ss::kPitch), 0x5678);
  EXPECT_EQ(life(s), 0x1A);
  EXPECT_EQ(mem.read_f32(s + ss::kSize), 4.5f);
  EXPECT_EQ(mem.read_u16(s + ss::kSerial), 0xFFFF);
  EXPECT_EQ(mem.read_u16(kControl + sp::kSerials), 0) << "wrapping";

  // rotateQuadTexCoords: a quarter turn maps (u, w) to (-w, u), then 32 x (0.5 + that).
  const float pairs[8] = {0.5f, 0.25f, -0.5f, 0.25f, -0.5f, -0.25f, 0.5f, -0.25f};
  for (uint32_t k = 0; k < 8; ++k) K(ob::kStreamTexCoords + 4 * k, pairs[k]);
  const uint32_t vertices = scratch(64);
  // The angle is the low half, 0x4000 or a quarter turn; the set upper half must not matter.
  run(kRotateTexCoords, {0xFFFF4000, vertices});
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const float u = pairs[2 * i], w = pairs[2 * i + 1];
    // For the first vertex, u = 0.5 and w = 0.25 give s = 32 x 0.25 = 8 and t = 32 x 1.0 = 32.
    // Vertices are 16 bytes apart, with s at +8 and t at +10.
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(vertices + 16 * i + 8)), static_cast<int16_t>(32.0f * (0.5f - w)));
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(vertices + 16 * i + 10)), static_cast<int16_t>(32.0f * (0.5f + u)));
    EXPECT_EQ(mem.read_u32(vertices + 16 * i), 0u) << "only s and t";
  }
}

}  // namespace flame_stream_test
}  // namespace
