// Pop-up targets (kind 27) on the real pool, passes, generator and math library: the sink and rise
// cycle and the grid moves, the hits by sender kind, code and hit points, the destroyed target's
// end, the pose message and the draw, with recorders at the grid, the score and the model queue;
// and targets of a synthetic level loaded through the real loader, with the real kind-16 gun in a
// battle mode.
#include "game/objects/popup_targets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/gameplay/rules.h"
#include "game/system/math.h"
#include "game/weapons/instant_shots.h"
#include "tests/game/weapons/armed_world.h"
#include "tests/game/weapons/item_world.h"

namespace {
namespace popup_targets_test {

using namespace armedtest;
namespace pt = game::objects::popup_target;
namespace slot_f = game::scene::zone_item_slot;
namespace ge = game::collision::grid_entry;

constexpr uint32_t kSetIdentityMatrix = 0x8009EEE0, kSetMatrixYawAndTranslation = 0x8009EFD4;
// Address of the targets' message handler, which the battle mode test wraps to watch the pose
// requests.
constexpr uint32_t kMessage = 0x800F32EC;
constexpr uint32_t kParts[3] = {0x80530000, 0x80530100, 0x80530200};
constexpr uint32_t kEntryIndex = 5;
constexpr uint8_t kZone = 1;
// A target sinks until it is below -50 less its top, so a top of 10 puts the limit at -60.
constexpr int16_t kTop = 10;

// A target as a test wants it.
struct TargetSpec {
  // By default the target is standing and undamaged, and its stamp is so old that the wait is
  // already over: its first update starts the sinking.
  int32_t state = pt::kUp, stamp = pt::kLongAgo, hit_points = pt::kFullHitPoints;
  float offset = 0;
  uint16_t entry = kEntryIndex;
  bool slot = true;
  uint32_t gun = 0;
};

// Puts single targets into the pool and drives them by frame number. The motion constants are set
// here, so the step counts in the tests follow from these values and change with them.
class Targets : public ArmedWorld {
 protected:
  void SetUp() override {
    ArmedWorld::SetUp();
    // Sinking, rising and the final descent use different steps, so an offset shows which of them
    // was applied.
    K(pt::kSinkStep, 4.0f);
    K(pt::kRiseStep, 3.0f);
    K(pt::kGoneStep, 5.0f);
    K(pt::kBobAmplitude, 2.0f);
    // Each word of the template holds its own offset. The 68 bytes are a 64-byte matrix and one
    // more word, which reads 0x3E000040 and can be recognized in a copy.
    for (uint32_t w = 0; w < 68; w += 4) mem.write_u32(pt::kMatrixTemplate + w, 0x3E000000 + w);
    put(pt::kGunPosition, {1, 2, 3});
    // Views 0 and 1 see the target's zone; the draw combines this mask with the slot's own.
    mem.write_u8(game::scene::view_record::kZoneViews + kZone, 0x3);
    // Mode 2 is not a battle mode, so targets spawned from a level get no gun unless a test
    // changes it.
    mem.write_u32(game::kGameMode, 2);
    // These two are recorded and still do their real work, so tests can check both the calls and
    // the finished matrix.
    fake(kSetIdentityMatrix, "setIdentityMatrix").does(game::setIdentityMatrix);
    fake(kSetMatrixYawAndTranslation, "setMatrixYawAndTranslation").does(game::setMatrixYawAndTranslation);
    record_queue(game::scene::kQueueModelForViews, -1, 0);
  }

  // A target as the spawn leaves it, with the fields a test changes.
  uint32_t target(const TargetSpec& s = {}) {
    const uint32_t r = place_process(game::objects::kPopupTargetKind);
    mem.write_u16(r + pt::kTop, static_cast<uint16_t>(kTop));
    mem.write_u16(r + pt::kEntry, s.entry);
    K(r + pt::kOffset, s.offset);
    mem.write_u32(r + pt::kState, static_cast<uint32_t>(s.state));
    mem.write_u32(r + pt::kStamp, static_cast<uint32_t>(s.stamp));
    uint32_t slot = 0;
    // Without a slot the slot word stays 0, a state that the update and the draw both have to
    // handle.
    if (s.slot) {
      slot = scratch(slot_f::kBytes);
      // The views byte starts as 0x05. Its low half must survive when the update sets the high
      // half.
      bytes(slot + slot_f::kDrawMode, {2, 0x05, 1});
    }
    // Slot, three parts, hit points and gun are six words in a row, so this line depends on the
    // field order of the record.
    words(r + pt::kSlot, {slot, kParts[0], kParts[1], kParts[2], static_cast<uint32_t>(s.hit_points), s.gun});
    // The fractions and the negative y make it visible how the coordinates are turned into
    // integers for the grid.
    put(r + pt::kPosition, {100.75f, -200.75f, 0});
    mem.write_u16(r + pt::kHeading, 0);
    mem.write_u8(r + pt::kZone, kZone);
    return r;
  }
  int32_t state(uint32_t r) const { return static_cast<int32_t>(mem.read_u32(r + pt::kState)); }
  float offset(uint32_t r) const { return mem.read_f32(r + pt::kOffset); }
  uint32_t slot_of(uint32_t r) const { return mem.read_u32(r + pt::kSlot); }
  // Reads the height stored in the grid entry itself, so a test can tell that the entry moved
  // along with the target.
  int16_t grid_height() const {
    return static_cast<int16_t>(mem.read_u16(game::collision::grid::kEntries +
                                             game::collision::grid::kEntryBytes * kEntryIndex + ge::kZ));
  }
  // An update pass at the frame.
  void update_at(int32_t frame) {
    at_frame(frame);
    updates();
  }
  // A sender record of the kind.
  uint32_t sender(uint32_t kind) {
    // Only the second word, the kind, matters to the targets; the first just makes the record look
    // live.
    const uint32_t s = scratch(68);
    words(s, {1, kind});
    return s;
  }
  // Hit data with the strength and the attacker's PlayerRecord.
  uint32_t hit(int32_t strength, uint32_t attacker) {
    const uint32_t d = scratch(game::weapons::hit_data::kBytes);
    mem.write_u32(d + game::weapons::hit_data::kStrength, static_cast<uint32_t>(strength));
    mem.write_u32(d + game::weapons::hit_data::kSource, attacker);
    return d;
  }
  static std::vector<uint32_t> first_two(const Seen& s) { return {s.a[0], s.a[1]}; }
  // Picks the model queue's calls out of the log.
  std::vector<Queued> queued_models() const {
    std::vector<Queued> out;
    for (const Queued& q : queued) {
      if (q.call.name == "queueModelForViews") out.push_back(q);
    }
    return out;
  }
};

TEST_F(Targets, SinkWaitRiseWaitWithTheGridEntryFollowing) {
  const uint32_t r = target();
  ints = {37, 105};  // the two waits: 37 and 105 mod 60 = 45 frames beyond the 121
  int32_t f = kNow;
  update_at(f);
  EXPECT_EQ(state(r), pt::kSinking);  // the stamp long ago: the first update starts sinking
  // The update that changes the state does not move the target yet; the first step comes a frame
  // later.
  EXPECT_EQ(move->count(), 0u);
  // Down by 4 a frame until below -60 (-50 less the top): -64 after 16 steps.
  for (int k = 1; k <= 16; ++k) {
    update_at(++f);
    SCOPED_TRACE(k);
    // Step 15 lands on exactly -60, which is not below the limit, so sinking goes on for one more
    // step.
    EXPECT_EQ(offset(r), -4.0f * k);
    EXPECT_EQ(grid_height(), -4 * k);
    EXPECT_EQ(state(r), k < 16 ? pt::kSinking : pt::kDown);
    const Seen m = move->last();
    // 100.75 becomes 100 and -200.75 becomes -200, which is 0xFFFFFF38: the fractions are cut off
    // towards zero, where rounding down would give -201.
    EXPECT_EQ(std::vector<uint32_t>(m.a, m.a + 3), (std::vector<uint32_t>{kEntryIndex, 100, 0xFFFFFF38}));
  }
  EXPECT_EQ(draw_kinds(), "i");
  // The stamp is put 37 frames into the future. The fixed part of the wait is counted from it, so
  // the random number lengthens the wait.
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(r + pt::kStamp)), f + 37);
  // Down for 121 + 37 frames.
  const int32_t down_at = f;
  while (state(r) == pt::kDown && f < down_at + 400) update_at(++f);
  // 121 fixed frames plus the drawn 37.
  EXPECT_EQ(f - down_at, 158);
  EXPECT_EQ(state(r), pt::kRising);
  // Still the 16 moves of the descent: a waiting target leaves the grid alone.
  EXPECT_EQ(move->count(), 16u);
  // Up by 3 a frame until above 0: -64 + 3 k > 0 after 22 steps.
  const int32_t rise_at = f;
  while (state(r) == pt::kRising && f < rise_at + 100) update_at(++f);
  // After 21 steps the offset is -64 + 63 = -1, and step 22 brings it to 2.
  EXPECT_EQ(f - rise_at, 22);
  // The overshoot is kept and not set back to 0, so the next descent starts from 2.
  EXPECT_EQ(offset(r), 2.0f);
  EXPECT_EQ(grid_height(), 2);
  EXPECT_EQ(state(r), pt::kUp);
  // Of the drawn 105 only the remainder by 60 counts, here 45.
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(r + pt::kStamp)), f + 45);
  const int32_t up_at = f;
  while (state(r) == pt::kUp && f < up_at + 400) update_at(++f);
  // 121 fixed frames plus 45.
  EXPECT_EQ(f - up_at, 166);
  EXPECT_EQ(state(r), pt::kSinking);
  EXPECT_EQ(draw_kinds(), "ii");
  // Every update marks the slot seen by every view.
  EXPECT_EQ(mem.read_u8(slot_of(r) + slot_f::kViews), 0xF5);
}

// Runs each case on a new target. A matching sender kind with code 0 takes the strength off and
// gets a reply; a score is given only when that hit brings the target from above 0 to 0 or less
// and an attacker is known.
TEST_F(Targets, HitsBySenderKindCodeAndHitPoints) {
  struct Case {
    const char* name;
    uint32_t kind, code;
    int32_t hit_points, strength;
    uint32_t attacker;
    // The hit points expected afterwards. They may go below 0: 5 less 9 is left at -4 and not
    // raised to 0. A target already at 0 loses nothing more and gives no second score.
    int32_t left;
    bool scores, replies;
  };
  const uint32_t p1 = player(1);
  for (const Case& c : {Case{"a missile destroys a full target", 11, 0, 60, 60, p1, 0, true, true},
                        Case{"a shell takes its strength", 37, 0, 60, 20, p1, 40, false, true},
                        Case{"a trail projectile", 38, 0, 30, 29, p1, 1, false, true},
                        Case{"an instant shot", 50, 0, 5, 9, p1, -4, true, true},
                        Case{"a hit on a destroyed target", 11, 0, 0, 60, p1, 0, false, true},
                        Case{"a destroying hit without an attacker", 50, 0, 60, 60, 0, 0, false, true},
                        Case{"a unit", 4, 0, 60, 60, p1, 60, false, false},
                        Case{"a stream", 35, 0, 60, 60, p1, 60, false, false},
                        Case{"a missile's other code", 11, 2, 60, 60, p1, 60, false, false}}) {
    SCOPED_TRACE(c.name);
    forget_calls();
    const uint32_t r = target({.hit_points = c.hit_points});
    const uint32_t reply = scratch(28);
    // Neither 0 nor 1, so a reply that was not written differs from either possible answer.
    mem.write_u32(reply, 0xAAAA);
    send(r, sender(c.kind), c.code, hit(c.strength, c.attacker), reply);
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(r + pt::kHitPoints)), c.left);
    ASSERT_EQ(score->count(), c.scores ? 1u : 0u);
    // The score goes to the attacker's player record from the hit data, not to the sender.
    if (c.scores) EXPECT_EQ(first_two(score->last()), (std::vector<uint32_t>{p1, 2000}));
    EXPECT_EQ(mem.read_u32(reply), c.replies ? 1u : 0xAAAAu);
  }
  // The code's body on its own: a0 record, a1 sender, a2 data, a3 reply.
  forget_calls();
  const uint32_t r = target();
  const uint32_t reply = scratch(28);
  // Entered directly, with a strength equal to the full 60 points, so this hit destroys the target
  // and scores.
  run(0x800F3264, {r, sender(37), hit(60, p1), reply});
  EXPECT_EQ(mem.read_u32(reply), 1u);
  EXPECT_EQ(score->count(), 1u);
}

TEST_F(Targets, ADestroyedTargetDropsItsGunSinksAwayAndGoes) {
  struct Case {
    const char* name;
    uint16_t entry;
    bool slot;
    uint32_t gun;
  };
  for (const Case& c : {Case{"with its gun and grid entry", kEntryIndex, true, 0x80225044},
                        Case{"without a grid entry", game::collision::grid::kNoEntry, true, 0},
                        Case{"without a slot", kEntryIndex, false, 0}}) {
    SCOPED_TRACE(c.name);
    forget_calls();
    Recorder& detach = fake(game::weapons::kDetachArmedObject);
    // The target is down with a stamp of the current frame, so its wait cannot have ended. The
    // change of state must come from the hit points being 0.
    const uint32_t r = target({.state = pt::kDown, .stamp = kNow, .hit_points = 0, .entry = c.entry, .slot = c.slot,
                               .gun = c.gun});
    const uint32_t slot = slot_of(r);
    int32_t f = kNow;
    update_at(f);
    EXPECT_EQ(state(r), pt::kDestroyed);
    // The gun word is cleared along with the detach, so the later updates do not detach it again.
    EXPECT_EQ(mem.read_u32(r + pt::kGun), 0u);
    ASSERT_EQ(detach.count(), c.gun != 0 ? 1u : 0u);
    if (c.gun != 0) EXPECT_EQ(first_two(detach.last()), (std::vector<uint32_t>{c.gun, r}));
    // Down by 5 a frame until below -160: the 33rd step, -165, ends it.
    int steps = 1;
    while (alive(r, game::objects::kPopupTargetKind) && steps < 100) {
      update_at(++f);
      ++steps;
    }
    EXPECT_EQ(steps, 33);
    // 33 * 5 = 165; step 32 reaches exactly -160 and is not yet enough. The offset is read from a
    // record that has just been freed, whose contents are still in place.
    EXPECT_EQ(offset(r), -165.0f);
    // With no views left in its slot, the target is gone from the picture as well as from the
    // pool.
    if (c.slot) EXPECT_EQ(mem.read_u8(slot + slot_f::kViews), 0);
    const bool on_grid = c.entry != game::collision::grid::kNoEntry;
    // The entry follows all 33 steps and is released once at the end. Without an entry neither
    // call may be made, as there is no index to pass.
    EXPECT_EQ(move->count(), on_grid ? 33u : 0u);
    ASSERT_EQ(release->count(), on_grid ? 1u : 0u);
    if (on_grid) EXPECT_EQ(release->last().a[0], kEntryIndex);
  }
}

TEST_F(Targets, ThePoseIsTheYawAndTheDrawnTranslationWithTheZone) {
  const uint32_t r = target();
  mem.write_u16(r + pt::kHeading, 0x4000);
  // Differs from the offset of 0, so the pose can be seen to use the height left by the last draw.
  K(r + pt::kDrawnHeight, 7.5f);
  for (bool direct : {false, true}) {
    SCOPED_TRACE(direct);
    forget_calls();
    const uint32_t reply = scratch(68);
    // A fill pattern, so a part of the reply that the handler did not write stays recognizable.
    for (uint32_t w = 0; w < 68; w += 4) mem.write_u32(reply + w, 0xBBBBBBBB);
    if (direct) {
      // The direct call has the reply as its fourth argument, whereas the message passes it as the
      // fifth, after the code.
      run(0x800F3208, {r, 0, 0, reply});
    } else {
      send(r, sender(16), pt::kPoseCode, 0, reply);
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"setIdentityMatrix", "setMatrixYawAndTranslation"}));
    const Seen m = calls().back();
    // The translation is passed as x, height, y, so the height lands in the middle.
    EXPECT_EQ(std::vector<uint32_t>(m.a, m.a + 4), (std::vector<uint32_t>{reply, bits(100.75f), bits(7.5f), bits(-200.75f)}));
    EXPECT_EQ(m.stack[0], 0x4000u);
    // The zone byte sits right behind the 64 bytes of the matrix.
    EXPECT_EQ(mem.read_u8(reply + 0x40), kZone);
    EXPECT_EQ(mem.read_f32(reply + 4 * 15), 1.0f);  // the identity's corner stays
  }
}

TEST_F(Targets, DrawBobsAndQueuesItsPartsInTheSeenViews) {
  struct Case {
    const char* name;
    int32_t state;
    uint8_t views, zone_views;
    std::vector<uint32_t> parts;
  };
  // A target is drawn with its first two parts until it is destroyed, and then with the third
  // alone.
  for (const Case& c : {Case{"standing", pt::kUp, 0xF0, 0x3, {kParts[0], kParts[1]}},
                        Case{"sinking", pt::kSinking, 0x70, 0x6, {kParts[0], kParts[1]}},
                        Case{"destroyed", pt::kDestroyed, 0xF0, 0x3, {kParts[2]}},
                        Case{"seen by no view", pt::kUp, 0x40, 0x3, {}}}) {
    SCOPED_TRACE(c.name);
    const uint32_t r = target({.state = c.state, .offset = -12.0f});
    mem.write_u8(slot_of(r) + slot_f::kViews, c.views);
    mem.write_u8(game::scene::view_record::kZoneViews + kZone, c.zone_views);
    const uint32_t fc = 777;
    at_frame(static_cast<int32_t>(fc));
    forget_calls();
    run(0x800F3098, {r});
    const std::vector<Queued> q = queued_models();
    ASSERT_EQ(q.size(), c.parts.size());
    if (c.parts.empty()) continue;
    // The bob depends on the frame alone. 777 * 0x51E is 1017870, of which the mask keeps 34830 as
    // the angle; with amplitude 2 the height stays within 2 of the offset -12.
    const float drawn = 2.0f * sine((fc * 0x51E) & 0xFFFE) + -12.0f;
    EXPECT_EQ(mem.read_f32(r + pt::kDrawnHeight), drawn);
    const uint32_t mask = (c.views >> 4) & c.zone_views;
    for (size_t i = 0; i < q.size(); ++i) {
      SCOPED_TRACE(i);
      // Both parts are queued with the matrix address of the first call, so one matrix serves the
      // whole target.
      EXPECT_EQ(args(q[i].call, 3), (std::vector<uint32_t>{c.parts[i], kLights, q[0].call.a[2], 0, 0, 0, mask}));
      EXPECT_EQ(q[i].matrix[12], 100.75f);
      EXPECT_EQ(q[i].matrix[13], drawn);
      EXPECT_EQ(q[i].matrix[14], -200.75f);
    }
    // The draw works on its own copy, since writing into the template would change it for the
    // targets drawn after this one.
    EXPECT_NE(q[0].call.a[2], pt::kMatrixTemplate);
    EXPECT_EQ(lights->last().a[0], kZone);
    EXPECT_EQ(lights->last().a[1], r + pt::kPosition);
    EXPECT_EQ(q[0].cache, 0x3E000040u);  // the template's cache word came with the copy
  }
  // A target without a slot is never drawn.
  const uint32_t r = target({.slot = false});
  forget_calls();
  run(0x800F3098, {r});
  EXPECT_TRUE(queued_models().empty());
}

// A level mine's spiral of instant shots (no player: their hit data carries attacker 0), the
// first four meeting the target: 4 x 15 takes its 60 hit points without a score.
TEST_F(Targets, ALevelMinesSpiralDestroysItWithoutAScore) {
  namespace wp = game::weapons;
  K(wp::kShotRange, 100.0f);
  K(wp::kShotCastThreshold, 50.0f);
  K(wp::kShotCastHeight, 20.0f);
  K(wp::kShotPassEnd, 4.0f);
  reply_template(wp::kShotReplyTemplate, 6);
  const uint32_t r = target();
  // One random number is scripted for the burst.
  ints = {0x1234};
  run(game::objects::kSpawnProjectile34Burst, {place_vec({100, 200, 5}), kZone, 0x7F});
  // One prepared contact for each of the four shots, all of them meeting the target.
  for (int k = 0; k < 4; ++k) contacts.push_back(Contact(r, {100, 210, 5}));
  int32_t f = kNow;
  for (int k = 0; k < 4; ++k) update_at(++f);
  // 60 - 4 * 15 = 0, with one cast in each of the four updates.
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(r + pt::kHitPoints)), 0);
  EXPECT_EQ(casts.size(), 4u);
  // The hits only lower the hit points. The state changes in the target's own update, so one more
  // pass is run.
  update_at(++f);
  EXPECT_EQ(state(r), pt::kDestroyed);
  // Attacker 0 means there is no player record to credit, even though the last shot destroys the
  // target.
  EXPECT_EQ(score->count(), 0u);
}

// ---- targets of a loaded level --------------------------------------------------------------------

class TargetLevel : public Targets {
 protected:
  void SetUp() override {
    Targets::SetUp();
    itemtest::prepare(*this);
    start_processes();
    // Turned off after start_processes, so that kind 4 does not run in these tests.
    mem.write_u8(game::kProcessRunFlags + 4, 0);
  }
  // A level of two zones: two targets in zone 0 and one in zone 1; the second part's box has top 25.
  std::vector<uint32_t> load_level() {
    using itemtest::place;
    gametest::PackageBuilder p;
    // Type 28, followed by three part numbers of two bytes each: 1, 2 and 3. Object 0 of the
    // package is not used by the targets.
    const std::vector<uint8_t> entry = {28, 0, 0, 1, 0, 2, 0, 3};
    p.zone({}, {place(10, 0, 20, 0x100, entry), place(30, 0, 40, 0x200, entry)});
    p.zone({}, {place(50, 0, 60, 0x300, entry)});
    // The tops differ so that the source of a target's top can be told. The second part is object
    // 2, with 25, and that value must end up in the record.
    for (int16_t top : {40, 40, 25, 12}) p.object(itemtest::object({-10, 0, -20, 30, top, 40}));
    // Held by the fixture, so the level object lives until the end of the test and not just until
    // this function returns.
    level = std::make_unique<itemtest::ItemLevel>(std::vector<gametest::Package>{p.build()});
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(level->load(*this));
    return records_of(game::objects::kPopupTargetKind);
  }
  std::unique_ptr<itemtest::ItemLevel> level;
};

TEST_F(TargetLevel, ALevelsTargetsTakeOneSlotEachAndNoGunOutsideTheBattleModes) {
  const std::vector<uint32_t> targets = load_level();
  ASSERT_EQ(targets.size(), 3u);
  // The loader's count of slots and the number the spawns took must agree, or slots would be left
  // empty or run out.
  for (uint32_t z : {0u, 1u}) EXPECT_EQ(itemtest::taken(*this, z), itemtest::counted(*this, z)) << z;
  EXPECT_EQ(itemtest::counted(*this, 0), 2);
  EXPECT_EQ(itemtest::counted(*this, 1), 1);
  for (size_t i = 0; i < targets.size(); ++i) {
    SCOPED_TRACE(i);
    const uint32_t r = targets[i];
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(mem.read_u32(r + pt::kParts + 4 * k), itemtest::part_object(*this, 0, k + 1));
    // Slot numbers start again in each zone: targets 0 and 1 have slots 0 and 1 of zone 0, and
    // target 2 has slot 0 of zone 1.
    const uint32_t slot = itemtest::zone_slot(*this, i < 2 ? 0 : 1, i < 2 ? static_cast<uint32_t>(i) : 0);
    EXPECT_EQ(slot_of(r), slot);
    // The slot refers to the first part, object 1, the same one that heads the target's own list.
    EXPECT_EQ(mem.read_u32(slot + slot_f::kPart), itemtest::part_object(*this, 0, 1));
    EXPECT_EQ(mem.read_u8(slot + slot_f::kDrawMode), 2);
    EXPECT_EQ(mem.read_u8(slot + slot_f::kViews), 240);
    EXPECT_EQ(mem.read_u8(slot + slot_f::kClass), 1);
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(r + pt::kTop)), 25);
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(r + pt::kHitPoints)), 60);
    EXPECT_EQ(state(r), pt::kUp);
    // Standing with this old stamp, a spawned target begins to sink in its first update.
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(r + pt::kStamp)), pt::kLongAgo);
    EXPECT_EQ(offset(r), 0.0f);
    EXPECT_EQ(mem.read_u8(r + pt::kZone), i < 2 ? 0 : 1);
    EXPECT_EQ(mem.read_u32(r + pt::kGun), 0u);
  }
  EXPECT_EQ(mem.read_f32(targets[1] + pt::kPosition), 30.0f);
  EXPECT_EQ(mem.read_f32(targets[1] + pt::kPosition + 4), 40.0f);
  EXPECT_EQ(mem.read_u16(targets[1] + pt::kHeading), 0x200u);
  EXPECT_EQ(grid->count(), 3u);
  EXPECT_EQ(mem.read_u16(targets[0] + pt::kEntry), kFirstEntry);
}

TEST_F(TargetLevel, InABattleModeTheGunAsksForTheDrawnPoseAndEndsAfterTheTarget) {
  type(2, {.hit_points = 10});
  // The mode has to be set before the level is loaded, because the spawn decides whether a target
  // gets a gun.
  mem.write_u32(game::kGameMode, 10);
  const std::vector<uint32_t> targets = load_level();
  ASSERT_EQ(targets.size(), 3u);
  const uint32_t r = targets[0], gun = mem.read_u32(r + pt::kGun);
  ASSERT_NE(gun, 0u);
  EXPECT_EQ(mem.read_u32(gun + ao::kHost), r);
  EXPECT_EQ(mem.read_u8(gun + ao::kOwner), 2);
  EXPECT_EQ(mem.read_u8(gun + ao::kType), 2);
  // The gun starts at the position that SetUp put in memory, not at the place of the target.
  EXPECT_EQ(vec(gun + ao::kPosition), (Vec{1, 2, 3}));
  // The gun's pose comes from the target's message handler with the height the target's draw left.
  std::vector<float> heights;
  fake(kMessage, "itemObject27Message").does([&](uint8_t* rdram, quorl_context* ctx) {
    // The reply is the fifth argument and so lies on the stack at 0x10. It is read, like the
    // record and the code, before the handler runs, as the handler may change the registers.
    const uint32_t reply = mem.read_u32(quorl::arg_u32(ctx, quorl::r_sp) + 0x10);
    const bool pose = quorl::arg_u32(ctx, quorl::r_a0) == r && quorl::arg_u32(ctx, quorl::r_a2) == pt::kPoseCode;
    // The real handler still does the work; this wrapper only watches the pose requests sent to
    // the first target.
    game::objects::itemObject27Message(rdram, ctx);
    if (pose) {
      EXPECT_EQ(mem.read_f32(reply + 4 * 13), mem.read_f32(r + pt::kDrawnHeight));
      heights.push_back(mem.read_f32(reply + 4 * 13));
    }
  });
  // The first target is in zone 0, while SetUp gave views to zone 1 only. Without a common view
  // the draw would queue nothing.
  mem.write_u8(game::scene::view_record::kZoneViews, 0x1);
  int32_t f = kNow;
  for (int k = 0; k < 6; ++k) {
    at_frame(++f);
    updates();
    // The draw comes after the updates in each frame and leaves the height that later pose
    // requests must report.
    draw_pass();
  }
  // Two poses are the least that can show a change between the first and the last.
  ASSERT_GE(heights.size(), 2u);
  EXPECT_NE(heights.front(), heights.back());  // it follows the sinking, bobbing target
  // Destroyed, the target detaches its gun in its update; the gun ends in its next one.
  send(r, sender(50), 0, hit(60, player(0)), scratch(28));
  at_frame(++f);
  updates();
  EXPECT_EQ(state(r), pt::kDestroyed);
  // The detach does not free the gun. It takes the gun's own next update to end it, so for one
  // frame the gun is still live although the target no longer refers to it.
  EXPECT_TRUE(alive(gun, 16));
  EXPECT_EQ(mem.read_u32(r + pt::kGun), 0u);
  at_frame(++f);
  updates();
  EXPECT_FALSE(alive(gun, 16));
}

}  // namespace popup_targets_test
}  // namespace
