// Kind-28 objects: the spawn by set-up kind and game mode, the probe of the strip ahead, driving
// and stopping over many update passes with a scripted grid overlap, destruction with the owner
// counts and the team's status, set-up kind 10, the contacts and HUD label, objects without an
// owner or a grid entry, and the match score; through the real process set-up, frame step and
// level loader, and two objects that block each other through their real message handlers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "game/boot/boot.h"
#include "game/objects/contract.h"
#include "game/weapons/contract.h"
#include "tests/game/boot/fixture.h"
#include "tests/game/objects/kind28_world.h"
#include "tests/game/weapons/item_world.h"

namespace kind28test {
namespace {
namespace kind28_motion_test {

namespace objects = game::objects;
namespace weapons = game::weapons;

// The tests call these routines by address. kPathClear takes a record and the bits of a float
// reach and returns 1 for a clear strip, 0 for a blocked one.
constexpr uint32_t kPathClear = 0x800F5548, kUpdate = 0x800F577C;
constexpr uint32_t kInitProcessHandlers = 0x800A22CC, kAllocProcessRecord = 0x800A19DC;
constexpr uint32_t kLinkPendingProcesses = 0x800A1B44;
constexpr uint32_t kStatusA = 0;  // in play
// As an entry number this means the object has no grid entry, so it is never queried, moved or
// released on the grid.
constexpr uint32_t kNoEntry = 0xFFFF;

// Gives the register image of a coordinate passed as a signed halfword: cut to 16 bits, then
// sign-extended. 33000 is 0x80E8, so it becomes -32536, or 0xFFFF80E8.
uint32_t s16(int32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }
// The counts are single bytes indexed by owner, and words are stored high byte first. The word
// 0x02000100 therefore means two objects for owner 0, none for owner 1, one for owner 2 and none
// for owner 3.
uint8_t count_of(const gametest::GameWorld& w, uint32_t owner) { return w.mem.read_u8(k::kOwnerCounts + owner); }

// Shared helpers for the motion tests. A test scripts the probe answers, clears the call log,
// steps frames and then compares the recorded far ends, speeds and stamps with numbers worked out
// by hand.
class Kind28Motion : public Kind28World {
 protected:
  // A probe script: each probe in turn is blocked (an entry without a process) or clear.
  void probes(std::vector<bool> clear) {
    // Assigning a new deque drops whatever an earlier script left over, so each case of a loop
    // starts with its own answers.
    script_ = std::deque<bool>(clear.begin(), clear.end());
    probe_hits = [this](uint32_t) -> std::vector<uint32_t> {
      bool ok = true;
      // Once the script is used up, further probes count as clear. A test therefore has to list
      // only the answers up to the last blocked one.
      if (!script_.empty()) {
        ok = script_.front();
        script_.pop_front();
      }
      // A hit on record 0 blocks without any message being sent, so a scripted block needs no
      // receiver and leaves no handler call in the log.
      return ok ? std::vector<uint32_t>{} : std::vector<uint32_t>{0};
    };
  }
  // The far end (the probe box's sp+0x1C) of every probe made.
  std::vector<int32_t> fars() const {
    std::vector<int32_t> out;
    // stack[0] is the word at sp+0x10, the first argument after the four registers, so stack[3] is
    // sp+0x1C. The cast is signed because a negative reach can put the far end behind the origin.
    for (const Seen& s : probe_box->calls()) out.push_back(static_cast<int32_t>(s.stack[3]));
    return out;
  }
  float speed(uint32_t r) const { return mem.read_f32(r + k::kSpeed); }
  int32_t stamp(uint32_t r) const { return static_cast<int32_t>(mem.read_u32(r + k::kStamp)); }
  uint32_t status(uint32_t p) const { return mem.read_u32(player(p) + pr::kStatus); }
  // The mask switches are kept apart from the call log, so both must be emptied before a test
  // compares exact sequences or counts.
  void forget_calls() {
    calls().clear();
    switches.clear();
  }

 private:
  // Consumed from the front by the callback that probes() installs, one element for each probe
  // that is answered.
  std::deque<bool> script_;
};

// ---- the spawn ------------------------------------------------------------------------------------

class Kind28Spawn : public Kind28Motion {
 protected:
  // Adds what a spawn needs on top of the motion fixture: fakes for the part lookup and the grid
  // registration, a slot-to-player table, a 16-byte level entry and a position. The fakes must be
  // in place before spawn() runs.
  void SetUp() override {
    Kind28Motion::SetUp();
    // The fake lookup returns a pointer with the requested part number in its low half, so each
    // body word in the record shows which part it was filled from. Part 0x0304 gives 0x80540304.
    parts = &fake(weapons::kLevelItemPartEntry).does([](uint8_t*, quorl_context* ctx) {
      ctx->gpr[quorl::r_v0] = quorl::sign_extend32(0x80540000 | (quorl::arg_u32(ctx, quorl::r_a2) & 0xFFFF));
    });
    // The upper half is junk on purpose: the record must keep only the low halfword, entry 9.
    registration = &fake(weapons::kRegisterItemParts).returns(0xABCD0009);
    // Slots 0, 1 and 2 map to players 2, 1 and 0, so a slot number used directly as the owner
    // would show up. Slots 3 and 4 hold 0x7F, meaning no player.
    for (uint32_t s = 0; s < 5; ++s) mem.write_u8(kItemSlotPlayers + s, s < 3 ? static_cast<uint8_t>(2 - s) : 0x7F);
    entry = scratch(16);
    // Type 32 on level slot 0 (player 2): parts 0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C,
    // top speed 200.
    bytes(entry, {32, 0, 1, 2, 3, 4, 200, 0x55, 5, 6, 7, 8, 9, 10, 11, 12});
    position = scratch(16);
    words(position, {bits(-40.5f), bits(70.25f), bits(3.0f)});
  }
  // The heading and zone arguments carry set upper bits, 0xFFFF1234 and 0xFFFFFF03. The record and
  // the registration must end up with 0x1234 and 3, which proves that the arguments are narrowed.
  void spawn() {
    forget_calls();
    run(objects::kSpawnItemType32, {entry, 0x80400000, position, 0xFFFF1234}, {0xFFFFFF03, 5});
  }
  static constexpr uint32_t kItemSlotPlayers = 0x80219582;
  Recorder *parts = nullptr, *registration = nullptr;
  uint32_t entry = 0, position = 0;
};

// In set-up kind 2 the mode decides whether anything spawns: mode 4 gives 250 points, mode 10
// gives 50, and the other modes tried give nothing. In set-up kind 10 every mode tried spawns,
// with 50 points in modes 7 and 14 and 250 in modes 2 and 15.
TEST_F(Kind28Spawn, OnlySetUpKind10AndGameModes4And10SpawnWithTheHitPointsOfTheirMode) {
  struct Case {
    uint32_t setup_kind, mode;
    int16_t points;  // 0: nothing spawns
  };
  const Case cases[] = {{2, 4, 250}, {2, 10, 50}, {2, 2, 0}, {2, 7, 0}, {2, 14, 0},
                        {10, 2, 250}, {10, 7, 50}, {10, 14, 50}, {10, 15, 250}, {1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "set-up kind " << c.setup_kind << ", game mode " << c.mode);
    mem.write_u32(kSetupKind, c.setup_kind);
    mem.write_u32(kGameMode, c.mode);
    // Resets the process list, so objects of the previous case do not show up in this one. It also
    // zeroes the five counts, which is why the starting counts are written after it.
    run(kInitProcessHandlers);
    words(k::kOwnerCounts, {0x01000000, 0});
    spawn();
    // The kind list is read only after the pending records have been linked; a spawn alone does
    // not finish that step.
    run(kLinkPendingProcesses);
    const std::vector<uint32_t> objects = kind_list();
    if (c.points == 0) {
      EXPECT_TRUE(objects.empty());
      EXPECT_TRUE(names().empty());
      continue;
    }
    ASSERT_EQ(objects.size(), 1u);
    const uint32_t r = objects[0];
    std::vector<uint32_t> looked_up;
    for (const Seen& s : parts->calls()) {
      EXPECT_EQ(s.a[0], 0x80400000u);
      EXPECT_EQ(s.a[1], 5u);
      looked_up.push_back(s.a[2]);
    }
    // The part numbers are the halfwords at entry offsets 2, 4, 8, 10, 12 and 14. Byte 6 is the
    // top speed and byte 7, 0x55, must not be taken for part of a number.
    EXPECT_EQ(looked_up, (std::vector<uint32_t>{0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C}));
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(mem.read_u32(r + k::kBody + 4 * i), 0x80540000 | looked_up[i]);
    // Four register arguments followed by four stack words. Only the first part number is passed
    // on, and the last word is the record itself, which ties the grid entry to its object.
    EXPECT_EQ(args(registration->last(), 4),
              (std::vector<uint32_t>{0x80400000, position, 0x1234, 3, 5, 0x0102, 0x40000, r}));
    EXPECT_EQ(mem.read_u16(r + k::kEntry), 9u);
    EXPECT_EQ(mem.read_bytes(r + k::kPosition, 12), mem.read_bytes(position, 12));
    EXPECT_EQ(mem.read_u16(r + k::kHeading), 0x1234u);
    EXPECT_EQ(mem.read_u8(r + k::kZone), 3u);
    EXPECT_EQ(mem.read_u8(r + k::kOwner), 2u);
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(r + k::kHitPoints)), c.points);
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(r + k::kFullPoints)), c.points);
    EXPECT_EQ(speed(r), 0.0f);
    EXPECT_EQ(mem.read_f32(r + k::kTopSpeed), 200.0f);
    EXPECT_EQ(stamp(r), 0);
    EXPECT_EQ(mem.read_u32(k::kOwnerCounts), 0x01000100u);  // owner 2: one more
  }
}

// The compared block is 0x80 bytes long because an unchecked owner of 0x7F would change its last
// byte. The pattern in it makes a single stray increment visible.
TEST_F(Kind28Spawn, AFullPoolSpawnsNothingAndOwnersBeyondTheCountsAreNotCounted) {
  for (uint32_t a = k::kOwnerCounts; a < k::kOwnerCounts + 0x80; a += 4) mem.write_u32(a, kPattern);
  const std::vector<uint8_t> before = mem.read_bytes(k::kOwnerCounts, 0x80);
  // Takes records until the allocator returns 0, so the spawn that follows finds the pool empty.
  while (run(kAllocProcessRecord) != 0) {
  }
  spawn();
  // The streamed front() is evaluated only when the expectation fails, that is when there is at
  // least one name, so an empty list is never read.
  EXPECT_TRUE(names().empty()) << names().front();

  // This refills the pool but also zeroes the five counts, so the pattern has to be written again
  // before the block can be compared with the earlier copy.
  run(kInitProcessHandlers);
  for (uint32_t a = k::kOwnerCounts; a < k::kOwnerCounts + 0x80; a += 4) mem.write_u32(a, kPattern);
  for (uint8_t slot : {3, 4}) {  // no player
    mem.write_u8(entry + 1, slot);
    spawn();
  }
  // The counts cover players 0 to 4. Player 5 is kept in the record as its owner, yet no byte may
  // change for it.
  mem.write_u8(kItemSlotPlayers + 4, 5);  // a player index without a count byte
  spawn();
  EXPECT_EQ(mem.read_bytes(k::kOwnerCounts, 0x80), before);
  run(kLinkPendingProcesses);
  std::vector<uint32_t> owners;
  for (uint32_t r : kind_list()) owners.push_back(mem.read_u8(r + k::kOwner));
  // All three spawns succeed: two objects with owner 0x7F from slots 3 and 4, and one with owner
  // 5.
  EXPECT_EQ(owners.size(), 3u);
  EXPECT_EQ(std::count(owners.begin(), owners.end(), 0x7Fu), 2);
}

// ---- the probe ------------------------------------------------------------------------------------

TEST_F(Kind28Motion, TheProbeCoversTheObjectsWidthAndHeightFromItsFrontByTheReach) {
  struct Case {
    float x, y, height, reach;
    std::vector<uint32_t> centre;
    uint32_t far;
  };
  // Coordinates are truncated toward zero, not rounded down: -100.7 gives -100 and -1.5 gives -1.
  // The far end is the front, 20, plus the reach, truncated after the sum: 20 + 10.75 gives 30,
  // and 20 - 25.5 = -5.5 gives -5.
  const Case cases[] = {
      {-100.7f, 33000.5f, 10.9f, 10.75f, {s16(-100), s16(33000), 10}, 30},
      {5.0f, -6.0f, -1.5f, -25.5f, {5, s16(-6), s16(-1)}, s16(-5)},
      {0.0f, 0.0f, 0.0f, 50.0f, {0, 0, 0}, 70},
  };
  for (const Case& c : cases) {
    const uint32_t r = place_object({.x = c.x, .y = c.y, .height = c.height, .heading = 0xC001, .zone = 4});
    forget_calls();
    EXPECT_EQ(run(kPathClear, {r, bits(c.reach)}), 1u);
    // Expected arguments in call order: a zero and the centre in the four registers, then nine
    // stack words. The heading is passed unsigned, so 0xC001 stays as it is while the coordinates
    // are sign-extended.
    std::vector<uint32_t> want = {0};
    want.insert(want.end(), c.centre.begin(), c.centre.end());
    const std::vector<uint32_t> box = {s16(kMinX), s16(kMaxX), s16(kFront), c.far, s16(kBottom), s16(kTop), 0xC001, 0, 4};
    want.insert(want.end(), box.begin(), box.end());
    EXPECT_EQ(args(probe_box->last(), 9), want) << c.reach;
    // The third argument is compared with itself because the address of the hit buffer is not
    // fixed; the other arguments are checked exactly.
    EXPECT_EQ(args(query->last(), 1), (std::vector<uint32_t>{kProbe, k::kProbeMask, query->last().a[2], 0, 0}));
    EXPECT_EQ(switches, (std::vector<std::pair<uint32_t, uint16_t>>{{k::kProbeMask, 0}}));
    run(kKillProcess, {r});
  }
}

// A probe walks the met records in order and passes over its own. A record with a handler is asked
// with message 0, and a reply of 1 ends the walk as blocked; any other reply lets the walk go on.
TEST_F(Kind28Motion, TheProbeMessagesWhatItMeetsInOrderUntilSomethingStopsIt) {
  // Receivers of three kinds answering the word their record is scripted with.
  std::map<uint32_t, uint32_t> answers;
  struct Told {
    uint32_t record, sender, code;
    std::vector<uint8_t> data, reply;
  };
  std::vector<Told> told;
  for (int kind : {19, 22, 24}) {
    handler(kind).does([&](uint8_t*, quorl_context* ctx) {
      auto reg = [&](int n) { return quorl::arg_u32(ctx, n); };
      // The fifth argument of a message, the reply pointer, lies on the stack at sp+0x10.
      const uint32_t reply = mem.read_u32(static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10);
      // The reply buffer is copied before the answer is written into it, so the log shows what the
      // sender had prefilled.
      told.push_back({reg(quorl::r_a0), reg(quorl::r_a1), reg(quorl::r_a2), mem.read_bytes(reg(quorl::r_a3), 36),
                      mem.read_bytes(reply, 28)});
      mem.write_u32(reply, answers[reg(quorl::r_a0)]);
    });
  }
  const uint32_t a = place_process(19), b = place_process(22), c = place_process(24);
  const uint32_t mute = place_process(20);  // a kind without a message handler
  const uint32_t stray = place_process(19);
  mem.write_u32(stray + 4, 100);  // a kind word beyond the handler table
  // This handler sits exactly where kind 100 would land if it were used as an index without a
  // bound check: 12 bytes per kind, plus 4. The zero count at the end of the test shows that it is
  // never reached.
  Recorder& steered = fake(0x80061F00, "steered");
  mem.write_u32(game::kProcessHandlerTable + 12 * 100 + 4, 0x80061F00);
  const uint32_t r = place_object({.heading = 0x4321});

  struct Case {
    const char* what;
    std::vector<uint32_t> met;
    std::map<uint32_t, uint32_t> answers;
    uint32_t template_result;
    uint32_t clear;
    std::vector<uint32_t> told;
  };
  // The prefill matters when nobody answers: a record without a handler leaves the reply at the
  // template's first word, so that word alone decides. With 1 there the probe is blocked before
  // the next record is asked.
  const Case cases[] = {
      {"nothing in the way", {}, {}, kTemplateResult, 1, {}},
      {"only itself", {r}, {}, kTemplateResult, 1, {}},
      {"answers other than 1 let it pass", {a, b}, {{a, 0}, {b, 2}}, kTemplateResult, 1, {a, b}},
      {"an answer of 1 stops the probe", {a, b, c}, {{a, 0}, {b, 1}, {c, 0}}, kTemplateResult, 0, {a, b}},
      {"itself is passed over before a blocker", {r, c}, {{c, 1}}, kTemplateResult, 0, {c}},
      {"an entry without a process blocks at once", {a, 0, b}, {{a, 0}, {b, 1}}, kTemplateResult, 0, {a}},
      {"a kind without a handler is judged by the prefill", {mute, a}, {{a, 0}}, kTemplateResult, 1, {a}},
      {"a prefill of 1 blocks without a handler", {mute, a}, {{a, 0}}, 1, 0, {}},
      {"a stray kind word has no handler", {stray}, {}, kTemplateResult, 1, {}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    hits[k::kProbeMask] = t.met;
    answers = t.answers;
    // Written for each case, because one of them sets the word to 1 and the case after it needs
    // the usual value back.
    mem.write_u32(k::kReplyTemplate, t.template_result);
    told.clear();
    EXPECT_EQ(run(kPathClear, {r, bits(50.0f)}), t.clear);
    std::vector<uint32_t> records;
    for (const Told& m : told) {
      records.push_back(m.record);
      EXPECT_EQ(m.sender, r);
      EXPECT_EQ(m.code, 0u);
      // The message data is 36 zero bytes except for the sender's heading at offset 0x0C, high
      // byte first: 0x4321 is stored as 0x43, 0x21.
      std::vector<uint8_t> data(36, 0);
      data[0x0C] = 0x43;
      data[0x0D] = 0x21;
      EXPECT_EQ(m.data, data);
      // Each receiver must find a fresh copy of the template. Without refilling, b would see the
      // answer that a has just written.
      EXPECT_EQ(m.reply, mem.read_bytes(k::kReplyTemplate, 28));
    }
    EXPECT_EQ(records, t.told);
  }
  EXPECT_EQ(steered.count(), 0u);
}

// ---- driving --------------------------------------------------------------------------------------

TEST_F(Kind28Motion, AStoppedObjectProbesFiftyAheadEvery91FramesWhateverTheTimeStep) {
  // The wait is counted in frames, not in scaled time, so all three time steps must give the same
  // probe frames.
  for (float dt : {0.5f, 1.0f, 3.0f}) {
    SCOPED_TRACE(dt);
    K(game::kFrameTimeScale, dt);
    mem.write_u32(game::kFrameCounter, 1000);
    const uint32_t r = place_object({.heading = 0x4000, .speed = 0.0f, .top = 4.0f, .stamp = 1000});
    // The script covers the tries at 1091 and 1182. The probe at 1183 finds it empty and is
    // therefore clear.
    probes({false, true});
    forget_calls();
    std::vector<uint32_t> probed_at;
    for (int f = 0; f < 183; ++f) {
      const size_t before = probe_box->count();
      next_frame();
      if (probe_box->count() != before) probed_at.push_back(mem.read_u32(game::kFrameCounter));
      // A blocked try writes the current frame to the stamp, which starts the wait again: 1091 +
      // 91 = 1182.
      if (mem.read_u32(game::kFrameCounter) == 1091) {
        EXPECT_EQ(stamp(r), 1091);
      }
      // The clear try only sets the starting speed. The object first moves in the next pass, at
      // 1183, after accelerating once, hence the single grid move in the end.
      if (mem.read_u32(game::kFrameCounter) == 1182) {
        EXPECT_EQ(speed(r), kStart);
      }
    }
    EXPECT_EQ(probed_at, (std::vector<uint32_t>{1091, 1182, 1183}));
    // Once moving, the object looks ahead by one step plus the lead instead of the fixed 50. The
    // acceleration is added per pass and is not scaled by the time step; only the distance is.
    const int32_t step = static_cast<int32_t>(20.0f + (dt * (kStart + kAcceleration) + kLead));
    EXPECT_EQ(fars(), (std::vector<int32_t>{70, 70, step}));
    EXPECT_EQ(mem.read_f32(r + k::kPosition), 100.0f + (kStart + kAcceleration) * 1.0f * dt);
    EXPECT_EQ(move->count(), 1u);
    run(kKillProcess, {r});
  }
}

// One pass of a moving object: add the acceleration, cap at the top speed, probe one step plus the
// lead ahead. If blocked, subtract the loss; with nothing left it stops, otherwise it probes the
// plain step without the lead and stops if that is blocked too.
TEST_F(Kind28Motion, AMovingObjectAcceleratesProbesAheadAndSlowsOrStopsWhenBlocked) {
  struct Case {
    const char* what;
    float speed, top, dt;
    std::vector<bool> probes;  // clear or blocked, in turn
    std::vector<int32_t> fars;
    float speed_after;
    bool stopped;
  };
  // Front 20, acceleration 0.25, lead 8, loss 0.5.
  const Case cases[] = {
      {"clear: a quarter faster", 1.0f, 4.0f, 2.0f, {true}, {30}, 1.25f, false},
      {"never beyond the top speed", 3.9f, 4.0f, 1.0f, {true}, {32}, 4.0f, false},
      {"a top speed below the speed", 1.5f, 1.0f, 1.0f, {true}, {29}, 1.0f, false},
      {"blocked, then clear at the plain step: slower", 1.0f, 4.0f, 2.0f, {false, true}, {30, 21}, 0.75f, false},
      {"blocked twice: stops", 1.0f, 4.0f, 2.0f, {false, false}, {30, 21}, 0.0f, true},
      {"blocked with no speed left: stops at once", 0.1f, 4.0f, 1.0f, {false}, {28}, 0.0f, true},
      {"blocked with exactly nothing left: stops at once", 0.25f, 4.0f, 1.0f, {false}, {28}, 0.0f, true},
      {"a negative speed probes but does not move", -1.0f, 4.0f, 1.0f, {true}, {27}, -0.75f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    K(game::kFrameTimeScale, c.dt);
    const uint32_t r = place_object({.x = 100.0f, .y = 200.0f, .heading = 0x4000, .speed = c.speed, .top = c.top});
    probes(c.probes);
    forget_calls();
    next_frame();
    EXPECT_EQ(fars(), c.fars);
    EXPECT_EQ(speed(r), c.speed_after);
    // Only a stop writes the stamp, so a stopped object waits the full 91 frames from here.
    // Slowing down leaves the stamp at 0.
    EXPECT_EQ(stamp(r), c.stopped ? static_cast<int32_t>(mem.read_u32(game::kFrameCounter)) : 0);
    // A quarter turn: along x only.
    const float x = c.speed_after > 0.0f ? c.speed_after * 1.0f * c.dt + 100.0f : 100.0f;
    EXPECT_EQ(mem.read_f32(r + k::kPosition), x);
    EXPECT_EQ(mem.read_f32(r + k::kPosition + 4), 200.0f);
    if (c.speed_after > 0.0f) {
      // The record keeps the exact position while the grid entry gets whole numbers: in the first
      // case x is 102.5 and the entry moves to 102.
      EXPECT_EQ(args(move->last()), (std::vector<uint32_t>{7, static_cast<uint32_t>(std::trunc(x)), 200, 0}));
    } else {
      EXPECT_EQ(move->count(), 0u);
    }
    run(kKillProcess, {r});
  }
}

// Each pass asks the grid first for fatal boxes and then for boxes to touch, and draws the label
// last.
TEST_F(Kind28Motion, ItTouchesWhatItDrivesOverAndShowsItsLabel) {
  std::vector<std::vector<uint32_t>> touched;
  for (int kind : {22, 24}) {
    handler(kind).does([&](uint8_t*, quorl_context* ctx) {
      std::vector<uint32_t> m;
      for (int n = quorl::r_a0; n <= quorl::r_a3; ++n) m.push_back(quorl::arg_u32(ctx, n));
      // The fifth argument is the reply pointer; it must be 0, since a touch asks for no answer.
      m.push_back(mem.read_u32(static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10));
      touched.push_back(m);
    });
  }
  const uint32_t x = place_process(22), mute = place_process(20), z = place_process(24);
  // The frame counter starts at 1000, so this stamp keeps the object at rest and stops it from
  // probing. The log then holds only the two overlap queries.
  const uint32_t r = place_object({.x = -5.5f, .y = 40000.25f, .heading = 0x2468, .zone = 3, .owner = 1, .stamp = 1000});
  // The empty entry and the record without a handler are skipped, and the walk goes on to z. In a
  // probe the empty entry would have blocked.
  hits[k::kTouchMask] = {x, 0, mute, z};
  forget_calls();
  next_frame();
  EXPECT_EQ(names(), (std::vector<std::string>{"gridQueryOverlap", "gridQueryOverlap", "kind 22 message",
                                               "kind 24 message", "objectHudLabel"}));
  // The two queries differ in the mask and in their last argument, 1 for the fatal boxes and 0 for
  // the touched ones.
  EXPECT_EQ(switches, (std::vector<std::pair<uint32_t, uint16_t>>{{k::kFatalMask, 0}, {k::kTouchMask, 0}}));
  const std::vector<Seen> queries = query->calls();
  EXPECT_EQ(args(queries[0], 1), (std::vector<uint32_t>{7, k::kFatalMask, queries[0].a[2], 0, 1}));
  EXPECT_EQ(args(queries[1], 1), (std::vector<uint32_t>{7, k::kTouchMask, queries[1].a[2], 0, 0}));
  EXPECT_EQ(touched, (std::vector<std::vector<uint32_t>>{{x, r, 0, 0, 0}, {z, r, 0, 0, 0}}));
  EXPECT_EQ(args(label->last(), 2), (std::vector<uint32_t>{s16(-5), s16(40000), 0x2468, 3, 1, 0}));
}

// ---- destruction, counts and status ------------------------------------------------------------

TEST_F(Kind28Motion, ThePlayersOfATeamAreOutWhenItsLastObjectIsDestroyed) {
  place_player(3, {.team = 1});               // beyond the player count of 3: not read
  mem.write_u32(player(1) + pr::kStatus, 2);  // already out: written again
  const uint32_t a = place_object({.x = 11.0f, .owner = 0, .stamp = 1000, .entry = 7});
  const uint32_t b = place_object({.x = 22.0f, .owner = 0, .stamp = 1000, .entry = 8});
  const uint32_t c = place_object({.x = 33.0f, .owner = 2, .stamp = 1000, .entry = 9});
  // Owner 0 has two objects, owner 1 none and owner 2 one. The 0xA5 bytes after the five counts
  // must survive.
  words(k::kOwnerCounts, {0x02000100, 0x00A5A5A5});
  // A fatal box under a: destroyed by its own update, released and counted in the same pass.
  entry_hits[{k::kFatalMask, 7}] = {0x80300000};
  forget_calls();
  next_frame();
  EXPECT_EQ(kind_list(), (std::vector<uint32_t>{c, b}));
  EXPECT_EQ(args(release->last()).at(0), 7u);
  EXPECT_EQ(release->count(), 1u);
  EXPECT_EQ(burst->count(), 1u);
  EXPECT_EQ(burst->last().a[1], a + k::kPosition);
  EXPECT_EQ(score->count(), 0u);
  // One object is still left, so no status changes yet. Players 0 and 1 go out together only when
  // this count reaches 0.
  EXPECT_EQ(count_of(*this, 0), 1u);
  std::vector<uint32_t> labelled;
  for (const Seen& s : label->calls()) labelled.push_back(s.a[0]);
  EXPECT_EQ(labelled, (std::vector<uint32_t>{33, 22}));  // nothing more for a
  EXPECT_EQ((std::vector<uint32_t>{status(0), status(1), status(2)}), (std::vector<uint32_t>{kStatusA, 2, kStatusA}));

  // b destroyed by box damage: the next pass ends it, and owner 0's count reaches 0.
  const uint32_t data = scratch(0x20);
  // The fourth word is the damage, here far above the object's hit points.
  words(data, {0, 0, 0, 1000, 2});
  send(b, 0, 3, data);
  EXPECT_EQ(score->count(), 1u);
  // The message takes the hit points and awards the score, but the record stays on the list until
  // its own next update releases the entry and lowers the count.
  EXPECT_EQ(kind_list(), (std::vector<uint32_t>{c, b}));
  next_frame();
  EXPECT_EQ(kind_list(), (std::vector<uint32_t>{c}));
  EXPECT_EQ(args(release->last()).at(0), 8u);
  EXPECT_EQ(count_of(*this, 0), 0u);
  EXPECT_EQ(count_of(*this, 2), 1u);
  EXPECT_EQ(mem.read_u32(k::kOwnerCounts + 4), 0x00A5A5A5u);
  EXPECT_EQ((std::vector<uint32_t>{status(0), status(1), status(2), status(3)}),
            (std::vector<uint32_t>{2, 2, kStatusA, kStatusA}));
}

// In this set-up kind a pass writes the heading and the truncated position to the grid entry and
// looks for fatal boxes. Speed and position in the record stay untouched, even though the object
// has a speed of 2.
TEST_F(Kind28Motion, InSetUpKind10AnObjectOnlyTurnsItsEntry) {
  mem.write_u32(kSetupKind, 10);
  const uint32_t r = place_object({.x = -7.9f, .y = 8.9f, .heading = 0x2345, .speed = 2.0f, .stamp = -500});
  forget_calls();
  for (int f = 0; f < 100; ++f) next_frame();
  EXPECT_EQ(mem.read_u16(entry_at(7) + ge::kHeading), 0x2345u);
  EXPECT_EQ(move->count(), 100u);
  EXPECT_EQ(args(move->last()), (std::vector<uint32_t>{7, s16(-7), 8, 0}));
  EXPECT_EQ(probe_box->count() + label->count(), 0u);
  EXPECT_EQ(query->count(), 100u);  // the fatal boxes only
  EXPECT_EQ(speed(r), 2.0f);
  EXPECT_EQ(mem.read_f32(r + k::kPosition), -7.9f);
  // It still ends when destroyed.
  entry_hits[{k::kFatalMask, 7}] = {0x80300000};
  next_frame();
  EXPECT_TRUE(kind_list().empty());
}

TEST_F(Kind28Motion, AnObjectWithoutAnOwnerIsNeitherCountedNorScored) {
  // Owner 0x7F used as an index would hit the last byte of this block, so the whole 0x80 bytes are
  // patterned and compared afterwards.
  for (uint32_t a = k::kOwnerCounts; a < k::kOwnerCounts + 0x80; a += 4) mem.write_u32(a, kPattern);
  const uint32_t r = place_object({.owner = 0x7F, .hit_points = 3});
  const uint32_t other = place_object({.owner = 0, .entry = 8});
  // Both objects are on the list, but only the one with a real owner leads to a score call.
  run(objects::kScoreKind28Objects);
  EXPECT_EQ(args(score->last()).at(0), player(0));
  EXPECT_EQ(score->count(), 1u);
  entry_hits[{k::kFatalMask, 7}] = {0x80300000};
  forget_calls();
  next_frame();
  EXPECT_EQ(kind_list(), (std::vector<uint32_t>{other}));
  EXPECT_EQ(args(burst->last(), 5).at(6), 0u);  // no colour
  std::vector<uint8_t> counts(0x80, 0xA5);
  EXPECT_EQ(mem.read_bytes(k::kOwnerCounts, 0x80), counts);
  for (uint32_t p = 0; p < 3; ++p) EXPECT_EQ(status(p), kStatusA);
  EXPECT_EQ(release->last().a[0], 7u);
  EXPECT_NE(r, other);
}

TEST_F(Kind28Motion, AnObjectWithoutAGridEntryNeverDrivesButTakesDamageAndEnds) {
  words(k::kOwnerCounts, {0x01000000, 0});
  const uint32_t r = place_object({.owner = 0, .stamp = 1000, .entry = kNoEntry});
  probes({true, true, true});  // a probe would be clear, but the object has no box to probe with
  forget_calls();
  // 200 frames run from 1001 to 1200, enough for tries at 1091 and 1182; the next would come at
  // 1273. Both count as blocked, since without an entry there is nothing to probe with.
  for (int f = 0; f < 200; ++f) next_frame();
  EXPECT_EQ(query->count() + probe_box->count() + move->count(), 0u);
  EXPECT_EQ(label->count(), 200u);
  EXPECT_EQ(speed(r), 0.0f);
  EXPECT_EQ(stamp(r), 1000 + 182);  // blocked at 1091 and 1182
  const uint32_t data = scratch(0x20);
  // 50 damage is exactly the object's hit points, so reaching 0 is enough to destroy it.
  words(data, {0, 0, 0, 50, 1});
  send(r, 0, 3, data);
  next_frame();
  EXPECT_TRUE(kind_list().empty());
  // Ending still lowers the count and puts the owner out, but no release may be called for an
  // entry that does not exist.
  EXPECT_EQ(release->count(), 0u);
  EXPECT_EQ(count_of(*this, 0), 0u);
  EXPECT_EQ(status(0), 2u);
}

// ---- the score ---------------------------------------------------------------------------------------

TEST_F(Kind28Motion, EverySurvivorOnTheListEarnsItsOwner2500UnlessTheOwnerIsOut) {
  run(objects::kScoreKind28Objects);
  EXPECT_EQ(score->count(), 0u);  // an empty list
  // Status 2 means out and bars the owner from scoring. Status 1 does not, as the score for player
  // 2 shows.
  mem.write_u32(player(1) + pr::kStatus, 2);
  mem.write_u32(player(2) + pr::kStatus, 1);
  place_object({.owner = 0});
  place_object({.owner = 1});
  place_object({.owner = 2, .hit_points = -5});  // scored whatever its hit points
  place_object({.owner = 0x7F});
  place_object({.owner = 0, .hit_points = 0});
  forget_calls();
  run(objects::kScoreKind28Objects);
  std::vector<uint32_t> scored;
  for (const Seen& s : score->calls()) {
    scored.push_back(s.a[0]);
    EXPECT_EQ(s.a[1], 2500u);
  }
  // The list runs newest first.
  EXPECT_EQ(scored, (std::vector<uint32_t>{player(0), player(2), player(0)}));
}

// ---- through the real callers -----------------------------------------------------------------------

TEST_F(Kind28Motion, TheProcessSetUpClearsTheFiveCounts) {
  // Eight bytes are filled although five are cleared, so a clear that ran too far would show in
  // the last three.
  for (uint32_t a = k::kOwnerCounts; a < k::kOwnerCounts + 8; ++a) mem.write_u8(a, 0x5A);
  run(kInitProcessHandlers);
  EXPECT_EQ(mem.read_bytes(k::kOwnerCounts, 8), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0x5A, 0x5A, 0x5A}));
}

// The real message handlers answer here, so this covers both sides of a probe: the sender that
// stops and the receiver that replies 1.
TEST_F(Kind28Motion, TwoObjectsFacingEachOtherBlockEachOtherThroughTheirMessageHandlers) {
  const uint32_t a = place_object({.x = 0.0f, .y = 0.0f, .heading = 0, .stamp = 1000, .entry = 7});
  const uint32_t b = place_object({.x = 0.0f, .y = 60.0f, .heading = 0x8000, .stamp = 1000, .entry = 8});
  // Each probe meets its own object first, then the other.
  probe_box->does([](uint8_t*, quorl_context* ctx) {
    // The probes are told apart by the y argument: 0 is a's, anything else is b's. This holds
    // because a makes its last probe before it first leaves y 0.
    ctx->gpr[quorl::r_v0] = quorl::arg_u32(ctx, quorl::r_a2) == 0 ? kProbe : kProbe + 1;
  });
  bool b_alive = true;
  // The callback reads b_alive by reference, so clearing the flag later takes b out of a's strip
  // without installing a new callback.
  probe_hits = [&](uint32_t probe) -> std::vector<uint32_t> {
    if (probe == kProbe) return b_alive ? std::vector<uint32_t>{a, b} : std::vector<uint32_t>{a};
    return {b, a};
  };
  forget_calls();
  for (int f = 0; f < 91; ++f) next_frame();
  EXPECT_EQ(probe_box->count(), 2u);
  EXPECT_EQ((std::vector<int32_t>{stamp(a), stamp(b)}), (std::vector<int32_t>{1091, 1091}));
  EXPECT_EQ((std::vector<float>{speed(a), speed(b)}), (std::vector<float>{0.0f, 0.0f}));
  // Both keep their 50 points: being asked by a probe costs nothing.
  EXPECT_EQ(mem.read_u16(a + k::kHitPoints) + mem.read_u16(b + k::kHitPoints), 100u);
  EXPECT_EQ(notice->count(), 0u);
  // Without b in the way a sets off at its next try and drives along y.
  run(kKillProcess, {b});
  b_alive = false;
  // The last blocked try was at 1091. 91 frames lead to the clear try at 1182, and one more lets a
  // accelerate and move once.
  for (int f = 0; f < 92; ++f) next_frame();
  EXPECT_EQ(speed(a), kStart + kAcceleration);
  EXPECT_EQ(mem.read_f32(a + k::kPosition + 4), kStart + kAcceleration);
}

TEST(Kind28Level, ALevelSpawnsItsType32ObjectsInGameModes4And10Only) {
  for (uint32_t mode : {2u, 4u, 10u}) {
    SCOPED_TRACE(mode);
    gametest::GameWorld w;
    itemtest::prepare(w);
    // The process system must be running before the level is loaded, because loading spawns the
    // objects into its record pool.
    w.start_processes();
    w.mem.write_u32(kGameMode, mode);
    gametest::PackageBuilder p;
    // Two objects on level slots 0 and 1 (players 0 and 1), their parts 0..5 of the package.
    const std::vector<uint8_t> e0 = {32, 0, 0, 0, 0, 1, 9, 0, 0, 2, 0, 3, 0, 4, 0, 5};
    std::vector<uint8_t> e1 = e0;
    // Byte 1 is the level slot, so the second object goes to player 1 with the same parts and top
    // speed.
    e1[1] = 1;
    p.zone({}, {itemtest::place(100, 0, 200, 0x4000, e0), itemtest::place(-300, 0, 400, 0, e1)});
    for (int i = 0; i < 6; ++i) p.object(itemtest::object({-10, 0, -20, 12, 15, 20}));
    itemtest::ItemLevel level({p.build()});
    ASSERT_TRUE(level.load(w));
    w.run(kLinkPendingProcesses);
    std::vector<uint32_t> objects;
    // The list is linked by signed 16-bit record indexes, not by addresses, and -1 ends it. Each
    // index is turned into an address from the pool base and the record size.
    for (int16_t i = static_cast<int16_t>(w.mem.read_u16(k::kListHead)); i != -1;) {
      const uint32_t r = game::kProcessPool + game::kProcessRecordSize * static_cast<uint32_t>(i);
      objects.push_back(r);
      i = static_cast<int16_t>(w.mem.read_u16(r + game::process_record::kLink));
    }
    if (mode == 2) {
      EXPECT_TRUE(objects.empty());
      // The halfword covers the count bytes of owners 0 and 1, the two players who would have got
      // an object.
      EXPECT_EQ(w.mem.read_u16(k::kOwnerCounts), 0u);
      continue;
    }
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(w.mem.read_bytes(k::kOwnerCounts, 5), (std::vector<uint8_t>{1, 1, 0, 0, 0}));
    for (uint32_t r : objects) {
      const uint32_t owner = w.mem.read_u8(r + k::kOwner);
      EXPECT_EQ(static_cast<int16_t>(w.mem.read_u16(r + k::kHitPoints)), mode == 10 ? 50 : 250);
      EXPECT_EQ(w.mem.read_f32(r + k::kPosition), owner == 0 ? 100.0f : -300.0f);
      EXPECT_EQ(w.mem.read_f32(r + k::kTopSpeed), 9.0f);
      for (uint32_t part = 0; part < 6; ++part) {
        EXPECT_EQ(w.mem.read_u32(r + k::kBody + 4 * part), itemtest::part_object(w, 0, part)) << part;
      }
      // Checks the link in both directions: the record names its grid entry, and that entry names
      // the record as its owner.
      const uint32_t e = w.mem.read_u16(r + k::kEntry);
      ASSERT_NE(e, kNoEntry);
      EXPECT_EQ(w.mem.read_u32(entry_at(e) + ge::kOwner), r);
      EXPECT_EQ(w.mem.read_u32(entry_at(e) + ge::kKindBits), k::kRegisterFlags);
    }
  }
}

// The frame step's score at the end of a match, with the rest of the frame step recorded.
class Kind28MatchEnd : public boottest::BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    start_processes();
    fake_all();
    // Installed after fake_all, so that the call is still logged but the real scoring routine runs
    // and its score calls can be seen.
    fake(game::callee::kScoreKind28Objects, "scoreKind28Objects", objects::scoreKind28Objects);
    mem.write_u8(game::state::kPlayers, 2);
    // The current and the requested state agree, so no change of state is pending when the frame
    // step runs.
    mem.write_u32(game::flow::kCurrentState, 3);
    mem.write_u32(game::flow::kRequestedState, 3);
    mem.write_u32(game::flow::kFramesInState, 5);
    mem.write_u32(game::flow::kFramesInMode, 5);
  }
  std::vector<uint32_t> scored() const {
    std::vector<uint32_t> out;
    for (const auto& s : calls_of("addPlayerScore")) out.push_back(s.a[0]);
    return out;
  }
};

TEST_F(Kind28MatchEnd, TheFrameStepScoresTheSurvivorsWhenTheRuleCheckEndsTheMatch) {
  boottest::answers()["ruleCheck"] = 1;
  run(game::kGameFrame);
  EXPECT_EQ(count("scoreKind28Objects"), 1u);
  EXPECT_TRUE(scored().empty());  // no objects

  // Owner 1 gets two objects, so the scoring has to go by object and not by player.
  for (uint8_t owner : {0, 1, 1}) {
    const uint32_t r = place_process(objects::kKind28);
    mem.write_u8(r + k::kOwner, owner);
  }
  mem.write_u32(player(1) + pr::kStatus, 2);
  // Answers 0 and 2 of the rule check must not start the scoring; only 1 does. The log is cleared
  // for each answer so that every count stands for one frame.
  for (uint32_t answer : {0u, 2u}) {
    boottest::answers()["ruleCheck"] = answer;
    gametest::calls().clear();
    run(game::kGameFrame);
    EXPECT_EQ(count("scoreKind28Objects"), 0u) << answer;
  }
  // Player 1 is put back in play, otherwise both of its objects would be passed over.
  mem.write_u32(player(1) + pr::kStatus, 0);
  mem.write_u32(game::flow::kCurrentState, 3);
  boottest::answers()["ruleCheck"] = 1;
  gametest::calls().clear();
  run(game::kGameFrame);
  // Newest first: the two objects of player 1, then the one of player 0.
  EXPECT_EQ(scored(), (std::vector<uint32_t>{player(1), player(1), player(0)}));
  for (const auto& s : calls_of("addPlayerScore")) EXPECT_EQ(s.a[1], 2500u);
}

}  // namespace kind28_motion_test
}  // namespace
}  // namespace kind28test
