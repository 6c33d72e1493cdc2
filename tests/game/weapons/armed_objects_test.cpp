// Armed objects: the message handler by sender kind or code, raise level, hit points and dying bit;
// damage and score; capture and stun by a flagged wave; firing with its mirrored muzzles and the
// line-of-sight countdown; the target search; the spawn, spot test and pose of carried guns; guns
// without an owner; and the real callers: the grid reclaim through reclaimDisposableObject, level
// items of type 12 through the real loader, and the host tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/objects/area_messages.h"
#include "game/units/contract.h"
#include "tests/game/weapons/armed_world.h"
#include "tests/game/weapons/item_world.h"

namespace armedtest {
namespace {
namespace armed_objects_test {

constexpr uint32_t kMessage = w::kArmedObjectMessage;
constexpr uint32_t kReclaimDisposable = 0x800A2DFC, kKillProcess = 0x800A1BE0;
// The fill of an answer block; a word that still equals it was not written by the routine.
constexpr uint32_t P = kPattern;

// Adds to the armed-object world the two ends of a message: data laid out as the code expects it,
// and an answer block that shows which of its bytes were touched.
class ArmedObjects : public ArmedWorld {
 protected:
  uint32_t answer_block() {
    const uint32_t a = scratch(16);
    words(a, {P, P, P});
    return a;
  }
  std::vector<uint32_t> answer_words(uint32_t a) const { return words_at(a, 3); }
  // The data of a message of the code (the point of codes 3 and 5 at (90, 200)).
  uint32_t message_data(uint32_t code, bool flagged = false) {
    const uint32_t d = scratch(0x40);
    switch (code) {
      // A contact reads its strength and the address of the attacking player from 0x10 on. Codes 3
      // and 5 carry the player's index instead.
      case 0: words(d + 0x10, {25, player(2)}); break;
      case 3: words(d, {bits(90.0f), bits(200.0f), bits(0.0f), 25, 2}); break;
      case 4: mem.write_u8(d, 1); break;
      // The words are the point, the limit that goes on beside the squared distance, the player,
      // the capture flag and the strength.
      case 5: words(d, {bits(90.0f), bits(200.0f), 400, 2, flagged ? 1u : 0u, 50}); break;
      // 25 in every word means that a code wrongly treated as a hit would show up as lost hit
      // points.
      default: words(d, {25, 25, 25, 25, 25, 25}); break;
    }
    return d;
  }
};

// ---- the message handler ------------------------------------------------------------------------

struct MessageCase {
  const char* what;
  uint32_t code;
  int sender_kind;  // -1: no sender
  // 0 is a gun that is fully down and 255 one that is fully up.
  uint8_t raise;
  int32_t before;
  bool dying, flagged;
  // The three words of the answer block after the call, with the fill pattern where nothing is
  // written.
  std::vector<uint32_t> answer;
  int32_t after;
  // Whether the gun bursts during the call. A killing contact lowers the hit points without it; a
  // broadcast or wave bursts the gun at once.
  bool burst;
  int scored;  // the player scoring, -1 none
  bool capture;
};

constexpr uint32_t kX = 0x42C80000, kY = 0x43480000;  // 100.0, 200.0

// The arithmetic is the same throughout: 25 / 2 is 12.5, cut to 12, so 10 hit points become -2 and
// 20 become 8. Contacts reach a gun that is down, but broadcasts and unflagged waves need it at
// least partly raised. Hit points of 0 or less take no further damage, though a broadcast or wave
// still bursts such a gun. In an answer, 0x01A5A5A5 means that one byte was set to 1 and the other
// three were left alone.
const MessageCase kMessageCases[] = {
    // Contacts: strength 25 over the owner factor 2.0 is 12.
    {"a unit's contact is answered", 0, 4, 255, 10, false, false, {1, P, P}, 10, false, -1, false},
    {"a kind-28 probe is answered", 0, 28, 255, 10, false, false, {1, P, P}, 10, false, -1, false},
    {"a missile hits", 0, 11, 255, 10, false, false, {1, P, P}, -2, false, 2, false},
    {"a flame stream hits", 0, 35, 255, 10, false, false, {1, P, P}, -2, false, 2, false},
    {"a shell hits", 0, 37, 255, 10, false, false, {1, P, P}, -2, false, 2, false},
    {"a trailed projectile hits", 0, 38, 255, 10, false, false, {1, P, P}, -2, false, 2, false},
    {"an instant shot hits", 0, 50, 255, 10, false, false, {1, P, P}, -2, false, 2, false},
    {"a shell hits a gun that is down", 0, 37, 0, 20, false, false, {1, P, P}, 8, false, -1, false},
    {"a shell reaches a gun at 0", 0, 37, 255, 0, false, false, {1, P, P}, 0, false, -1, false},
    {"a building's contact is ignored", 0, 12, 255, 10, false, false, {P, P, P}, 10, false, -1, false},
    {"a dying gun ignores a shell", 0, 37, 255, 10, true, false, {P, P, P}, 10, false, -1, false},
    // Grid broadcasts: 25 from player 2.
    {"a broadcast kills and bursts", 3, -1, 255, 10, false, false, {P, P, P}, -2, true, 2, false},
    {"a broadcast damages a half-sunk gun", 3, -1, 128, 20, false, false, {P, P, P}, 8, false, -1, false},
    {"a broadcast bursts a gun at 0 without damage", 3, -1, 255, 0, false, false, {P, P, P}, 0, true, -1, false},
    {"a broadcast passes a gun that is down", 3, -1, 0, 0, false, false, {P, P, P}, 0, false, -1, false},
    {"a dying gun ignores a broadcast", 3, -1, 255, 10, true, false, {P, P, P}, 10, false, -1, false},
    // Area queries of zone 1.
    {"a query of its zone", 4, -1, 0, 10, false, false, {0x01A5A5A5, kX, kY}, 10, false, -1, false},
    {"a dying gun ignores a query", 4, -1, 255, 10, true, false, {P, P, P}, 10, false, -1, false},
    // Waves: 50 scaled to 25.
    {"a wave kills and bursts", 5, -1, 255, 10, false, false, {P, P, P}, -2, true, 2, false},
    {"a wave passes a gun that is down", 5, -1, 0, 10, false, false, {P, P, P}, 10, false, -1, false},
    {"a wave bursts a gun at 0 without damage", 5, -1, 1, -3, false, false, {P, P, P}, -3, true, -1, false},
    {"a flagged wave captures a gun that is down", 5, -1, 0, 10, false, true, {P, P, P}, 10, false, -1, true},
    {"a flagged wave does no damage", 5, -1, 255, 10, false, true, {P, P, P}, 10, false, -1, true},
    {"a dying gun ignores a wave", 5, -1, 255, 10, true, true, {P, P, P}, 10, false, -1, false},
    // Other codes.
    {"code 1", 1, 37, 255, 10, false, false, {P, P, P}, 10, false, -1, false},
    {"code 2", 2, -1, 255, 10, false, false, {P, P, P}, 10, false, -1, false},
    {"code 6", 6, 37, 255, 10, false, false, {P, P, P}, 10, false, -1, false},
};

TEST_F(ArmedObjects, MessagesBySenderCodeRaiseLevelHitPointsAndDyingBit) {
  // A factor of 2 halves the strength and makes the truncation visible.
  K(player(0) + w::kOwnerFactor, 2.0f);
  for (const MessageCase& c : kMessageCases) {
    SCOPED_TRACE(c.what);
    const uint32_t r = place_gun({.hit_points = c.before, .raise = c.raise, .flags = c.dying ? ao::kDying : uint8_t{0}});
    const uint32_t sender = c.sender_kind < 0 ? 0 : place_process(c.sender_kind);
    const uint32_t data = message_data(c.code, c.flagged), answer = answer_block();
    forget_calls();
    // The answer block is the fifth argument and therefore goes on the stack.
    call(kMessage, {{r, sender, c.code, data}, {answer}});

    EXPECT_EQ(answer_words(answer), c.answer);
    EXPECT_EQ(hit_points(r), c.after);
    EXPECT_EQ(tinted->count(), c.burst ? 1u : 0u);
    // The dying bit is set by a burst and kept if it was there before, so a killing contact leaves
    // it clear.
    EXPECT_EQ((byte(r, ao::kFlags) & ao::kDying) != 0, c.dying || c.burst);
    // A score must go to the named player exactly once. Other counts are reported without reading
    // a last call that may not exist.
    if (c.scored < 0) {
      EXPECT_EQ(score->count(), 0u);
    } else if (score->count() == 1) {
      EXPECT_EQ(score->last().a[0], player(static_cast<uint32_t>(c.scored)));
      EXPECT_EQ(score->last().a[1], 300u);
    } else {
      ADD_FAILURE() << score->count() << " scores";
    }
    EXPECT_EQ(flash->count(), c.capture ? 1u : 0u);
    // Gun and sender are removed after each case, so records do not pile up in the process pool.
    run(kKillProcess, {r});
    if (sender != 0) run(kKillProcess, {sender});
  }
}


TEST_F(ArmedObjects, AreaQueriesAreAnsweredByFreeStandingGunsOfTheZoneWhateverTheFlagWord) {
  const uint32_t host = place_process(27);
  struct Case {
    const char* what;
    uint8_t zone;
    uint32_t host, flags;
    bool answered;
  };
  // The cases vary zone, flag word and host separately. A carried gun stays silent even in the
  // right zone, and the flag word changes nothing.
  const Case cases[] = {{"of its zone", 1, 0, 0, true},
                        {"with a flag word", 1, 0, 0x80000001, true},
                        {"of another zone", 2, 0, 0, false},
                        {"a carried gun", 1, host, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t r = place_gun({.host = c.host});
    const uint32_t data = scratch(8);
    mem.write_u8(data, c.zone);
    mem.write_u32(data + 4, c.flags);
    // The answer is a byte of 1 followed by the gun's x and y; the rest of the first word keeps
    // its fill.
    const std::vector<uint32_t> want = c.answered ? std::vector<uint32_t>{0x01A5A5A5, kX, kY} : std::vector<uint32_t>{P, P, P};
    for (uint32_t routine : {kMessage, w::kArmedObjectAreaQuery}) {
      const uint32_t answer = answer_block();
      // The query routine has no code argument, so data and answer move up one place each. The
      // answer on the stack is there for the message handler.
      call(routine, {{r, 0, routine == kMessage ? 4u : data, routine == kMessage ? data : answer}, {answer}});
      EXPECT_EQ(answer_words(answer), want) << std::hex << routine;
    }
  }
}

TEST_F(ArmedObjects, TheDestructionBurstIsTintedFromTheGunsOwnWordsAndHeadsAwayFromThePoint) {
  const uint32_t host = place_process(27);
  const uint32_t r = place_gun({.x = 5.0f, .y = 7.0f, .height = 2.0f, .heading = 0x1234, .zone = 3, .owner = 1,
                                .hit_points = 1, .host = host});
  const uint32_t data = scratch(0x20);
  // The gun at (5, 7) lies straight ahead of the point (5, 0) along +y, which is heading 0. The
  // gun's own heading of 0x1234 is different, so the two cannot be confused.
  words(data, {bits(5.0f), bits(0.0f), bits(0.0f), 50, kNoPlayer});  // the point lies behind: heading 0
  run(w::kArmedObjectBlastHit, {r, 0, data});
  ASSERT_EQ(tinted->count(), 1u);
  // The burst receives the address of the gun's own position, its heading and zone, then the
  // direction away from the point, and at the end the three colour values.
  EXPECT_EQ(args(tinted->last(), 5), (std::vector<uint32_t>{kModels + 5, r + ao::kPosition, 0x1234, 3, 0, 0, 40, 50, 60}));
  EXPECT_EQ(score->count(), 0u) << "no attacker";
  EXPECT_EQ(move->count() + recell->count(), 0u) << "the record's own words, not the pose";
}

// ---- damage and score ---------------------------------------------------------------------------

TEST_F(ArmedObjects, DamageDividesByTheOwnerFactorAndOnlyTheKillingHitOfAnotherTeamScores) {
  struct Case {
    const char* what;
    float factor;
    int32_t before, strength;
    int attacker;  // player index, -1 none
    int32_t after;
    bool scored;
  };
  // Players 0 and 1 share a team and 2 belongs to another. Traced: 30 - 12 leaves 18; 1 / 1.5
  // truncates to 0; -5 / 1 is subtracted and gives 15. Dividing by 0 yields INT32_MIN, and 10
  // minus that wraps around to INT32_MIN + 10, which is below 0 and so counts as a kill.
  const Case cases[] = {
      {"a kill by another team", 2.0f, 10, 25, 2, -2, true},
      {"a hit that leaves hit points", 2.0f, 30, 25, 2, 18, false},
      {"a quotient below 1 takes nothing", 1.5f, 10, 1, 2, 10, false},
      {"a kill by the owner's team", 2.0f, 10, 25, 1, -2, false},
      {"a kill by the owner", 2.0f, 10, 25, 0, -2, false},
      {"a kill without an attacker", 2.0f, 10, 25, -1, -2, false},
      {"a gun at 0 takes nothing", 2.0f, 0, 25, 2, 0, false},
      {"a negative strength heals", 1.0f, 10, -5, 2, 15, false},
      {"a factor of 0 takes the defined quotient", 0.0f, 10, 25, 2, INT32_MIN + 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    K(player(0) + w::kOwnerFactor, c.factor);
    const uint32_t r = place_gun({.hit_points = c.before});
    forget_calls();
    // The attacker is passed as a player record address, 0 meaning none, and not as an index.
    run(w::kDamageObject, {r, s32(c.strength), c.attacker < 0 ? 0 : player(static_cast<uint32_t>(c.attacker))});
    EXPECT_EQ(hit_points(r), c.after);
    ASSERT_EQ(score->count(), c.scored ? 1u : 0u);
    if (c.scored) {
      EXPECT_EQ(args(score->last()).at(1), 300u);
    }
    // A further hit before the next update changes nothing and scores nothing.
    if (c.after <= 0) {
      // The gun is already at 0 or below, so a second hit from a hostile player cannot score the
      // same kill again.
      run(w::kDamageObject, {r, 25, player(2)});
      EXPECT_EQ(hit_points(r), c.after);
      EXPECT_EQ(score->count(), c.scored ? 1u : 0u);
    }
    run(kKillProcess, {r});
  }
}

// ---- capture and stun ---------------------------------------------------------------------------

class ArmedCapture : public ArmedObjects {
 protected:
  void SetUp() override {
    ArmedObjects::SetUp();
    // The spawner gets the address of a point, so the point is copied during the call; the memory
    // behind it may hold something else once the routine has returned.
    halo->does([this](uint8_t*, quorl_context* ctx) { halo_points.push_back(vec(quorl::arg_u32(ctx, quorl::r_a2))); });
    // This effect takes its point in the first argument, the halo in the third.
    effect->does([this](uint8_t*, quorl_context* ctx) { effect_points.push_back(vec(quorl::arg_u32(ctx, quorl::r_a0))); });
    world = place_vec({300.0f, 400.0f, 50.0f});
  }
  void capture(uint32_t r, uint32_t source) {
    forget_calls();
    // Zone 4 returns in the flash and sound arguments; 777 and 900 are passed on to the roll,
    // which makes them easy to recognise there.
    run(w::kArmedObjectCapture, {r, world, 4, 0x12345}, {source, 777, 900});
  }
  uint32_t world = 0;
  std::vector<Vec> halo_points, effect_points;
};

TEST_F(ArmedCapture, AWaveOfTheOwnersTeamDoesNothingAtAll) {
  const uint32_t r = place_gun({.targeting = ao::kTracking});
  const uint32_t state = random_state();
  // Player 0 is the owner and player 1 a teammate; both are turned away before any effect, sound
  // or roll.
  for (uint32_t source : {0u, 1u}) capture(r, source);
  EXPECT_TRUE(names().empty());
  // An unchanged state shows that the refusal comes before any random draw.
  EXPECT_EQ(random_state(), state);
  EXPECT_EQ(byte(r, ao::kOwner), 0u);
}

TEST_F(ArmedCapture, ACapturedGunFlashesShowsThreeHalosAndChangesSides) {
  const uint32_t unit = unit_at(2, 0.0f, 0.0f);
  const uint32_t r = place_gun({.targeting = ao::kTracking, .target = unit});
  capture(r, 2);
  // The order matters: flash and sound come before the roll, so they appear whatever its result.
  // The halos and the notice belong to a capture alone.
  EXPECT_EQ(names(), (std::vector<std::string>{"spawnObjectKind61", "playSoundAt", "randomisedImpactAmount",
                                               "spawnObjectKind60", "spawnObjectKind60", "spawnObjectKind60",
                                               "notifyPlayer"}));
  EXPECT_EQ(args(flash->last()), (std::vector<uint32_t>{world, 4, 0x3ECCCCCD, 12}));
  EXPECT_EQ(args(sound->last(), 1), (std::vector<uint32_t>{18, bits(300.0f), bits(400.0f), bits(0.75f), 4}));
  const Seen rolled = roll->last();
  EXPECT_EQ(args(rolled).at(0), 40u);
  // The second to fourth arguments are checked one by one, as the roll also takes addresses whose
  // values are of no interest here.
  EXPECT_EQ(args(rolled).at(1), 9u);
  EXPECT_EQ(args(rolled).at(2), 777u);
  EXPECT_EQ(args(rolled).at(3), 900u);
  for (const Seen& s : halo->calls()) EXPECT_EQ(args(s).at(1), bits(5.0f)) << "half size 10 x 0.5";
  // The halos stand at the given point raised by half the gun's height: 50 + 12 / 2 = 56.
  EXPECT_EQ(halo_points, (std::vector<Vec>(3, Vec{300.0f, 400.0f, 56.0f}))) << "height 12 / 2 above";
  EXPECT_EQ(notice->last().a[0], player(2));
  EXPECT_EQ(notice->last().a[1], 1u);
  EXPECT_EQ(byte(r, ao::kOwner), 2u);
  // The target is a unit of player 2, who now owns the gun, so it has to be dropped and the search
  // started again.
  EXPECT_EQ(mem.read_u32(r + ao::kTarget), 0u);
  EXPECT_EQ(byte(r, ao::kTargeting), ao::kSearching);
}

TEST_F(ArmedCapture, AStunnedGunSpinsForTheRolledFrames) {
  // A roll of 0 means no capture, and the routine then reads the stun time that the roll wrote
  // through its fifth argument, here 45 frames.
  roll->returns(0).does([this](uint8_t*, quorl_context* ctx) {
    mem.write_u32(mem.read_u32(quorl::arg_u32(ctx, quorl::r_sp) + 0x10), 45);
  });
  const uint32_t unit = unit_at(2, 0.0f, 0.0f);
  const uint32_t r = place_gun({.owner = 1, .targeting = ao::kTracking, .target = unit});
  capture(r, 2);
  EXPECT_EQ(names(), (std::vector<std::string>{"spawnObjectKind61", "playSoundAt", "randomisedImpactAmount",
                                               "func_800A5BD8"}));
  // The first argument is compared with itself because it is an address that may vary; the point
  // behind it is checked on the next line.
  EXPECT_EQ(args(effect->last(), 2), (std::vector<uint32_t>{effect->last().a[0], 0, 4, bits(0.75f), ad::kStunEffect, 0}));
  EXPECT_EQ(effect_points, (std::vector<Vec>{{300.0f, 400.0f, 80.0f}}));
  EXPECT_EQ(byte(r, ao::kTargeting), ao::kSpinning);
  EXPECT_EQ(mem.read_u32(r + ao::kTarget), 0u);
  // The end of the spin is an absolute frame, the current one plus the 45 rolled. The owner stays
  // player 1, since a stun does not change sides.
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(r + ao::kSpinEnd)), kNow + 45);
  EXPECT_EQ(byte(r, ao::kOwner), 1u);
}

TEST_F(ArmedCapture, AWaveFromNoPlayerReachesAnOwnedGunAndAnyWaveAnUnownedOne) {
  const uint32_t owned = place_gun({.owner = 1});
  capture(owned, kNoPlayer);
  EXPECT_EQ(flash->count(), 1u);
  // The notice is still sent, with 0 in place of a player record.
  EXPECT_EQ(notice->last().a[0], 0u) << "no player to tell";
  EXPECT_EQ(notice->last().a[1], 1u);
  // A wave from no player leaves the gun without an owner.
  EXPECT_EQ(byte(owned, ao::kOwner), kNoPlayer);
  const uint32_t unowned = place_gun({.owner = kNoPlayer});
  // The same gun serves both passes, so the second wave meets it as the first one left it. The
  // flash count stays at 1 because capture() clears the log before each wave.
  for (uint32_t source : {0u, kNoPlayer}) {
    capture(unowned, source);
    EXPECT_EQ(flash->count(), 1u) << source;
  }
}

TEST_F(ArmedCapture, AFlaggedWaveCapturesAtThePoseWithTheTruncatedSquaredDistance) {
  const uint32_t r = place_gun({.x = 10.0f, .y = 20.0f, .height = 3.0f, .zone = 2});
  const uint32_t data = scratch(0x20);
  // (13.5, 24.5) from (10, 20): 12.25 + 20.25 = 32.5, truncated 32.
  words(data, {bits(13.5f), bits(24.5f), 2500, 2, 1, 60});
  forget_calls();
  run(w::kArmedObjectWaveHit, {r, 0, data});
  // The distance is measured from the gun's pose to the wave's point and passed on squared, beside
  // the wave's own 2500.
  const Seen rolled = roll->last();
  EXPECT_EQ(args(rolled).at(2), 32u);
  EXPECT_EQ(args(rolled).at(3), 2500u);
  // The flash takes the gun's zone, 2, since a wave's data has no zone of its own.
  EXPECT_EQ(args(flash->last()).at(1), 2u);
  // A flagged wave does no damage, so its strength is not worked out at all.
  EXPECT_EQ(falloff->count(), 0u);
}

// ---- firing -------------------------------------------------------------------------------------

class ArmedFiring : public ArmedObjects {
 protected:
  void SetUp() override {
    ArmedObjects::SetUp();
    shots->does([this](uint8_t*, quorl_context* ctx) {
      // The first four arguments are in registers and the other eight are read from the stack,
      // starting at offset 0x10.
      const uint32_t sp = quorl::arg_u32(ctx, quorl::r_sp);
      Shot s{vec(quorl::arg_u32(ctx, quorl::r_a0)), quorl::arg_u32(ctx, quorl::r_a1),
             {mem.read_f32(quorl::arg_u32(ctx, quorl::r_a2)), mem.read_f32(quorl::arg_u32(ctx, quorl::r_a2) + 4)},
             {mem.read_f32(quorl::arg_u32(ctx, quorl::r_a3)), mem.read_f32(quorl::arg_u32(ctx, quorl::r_a3) + 4)},
             {}};
      for (uint32_t k = 0; k < 8; ++k) s.stack[k] = mem.read_u32(sp + 0x10 + 4 * k);
      fired.push_back(s);
    });
    // The given point is (100, 200, 10) and the target stands 100 units ahead along +y, so with
    // heading 0 the gun faces it.
    world = place_vec({100.0f, 200.0f, 10.0f});
    target = unit_at(2, 100.0f, 300.0f);
  }
  // Empties calls, shots and casts first, so the checks after a call concern that one firing
  // alone. The gun's record is not reset, and the tests use that to follow muzzle side and
  // countdown from shot to shot.
  void fire(uint32_t r, uint32_t heading = 0) {
    forget_calls();
    fired.clear();
    casts.clear();
    run(w::kFireProjectile37, {r, world, heading, 1});
  }
  std::vector<float> muzzle_xs() const {
    std::vector<float> out;
    for (const Shot& s : fired) out.push_back(s.from.x);
    return out;
  }
  // The projectile's arguments as values. Velocity and drift are pairs in the ground plane.
  struct Shot {
    Vec from;
    uint32_t zone;
    std::array<float, 2> velocity, drift;
    std::array<uint32_t, 8> stack;  // heading, strength, size, type, pass-through, parameter, source, growth
  };
  uint32_t world = 0, target = 0;
  std::vector<Shot> fired;
};

TEST_F(ArmedFiring, ShotsAlternateTheMirroredMuzzleAndTestTheSightOnlyWhenTheCountdownIsOut) {
  // With a factor of 2 the shot's strength of 25 becomes 50 and its growth of 8 becomes 16, while
  // its size stays at 1.5.
  K(player(0) + w::kOwnerFactor, 2.0f);
  const uint32_t r = place_gun({.shots = 0, .target = target});
  fire(r);
  ASSERT_EQ(casts.size(), 1u);
  // The muzzle offset (2, 6, 3) is added to the given point: 100 + 2, 200 + 6 and 10 + 3.
  EXPECT_EQ(casts[0].from, (Vec{102.0f, 206.0f, 13.0f}));
  EXPECT_EQ(casts[0].to, (Vec{100.0f, 300.0f, 13.0f})) << "the target's ground point at the muzzle's height";
  EXPECT_EQ(casts[0].mask, 0x64940Bu);
  EXPECT_EQ(casts[0].zone, 1u);
  EXPECT_EQ(casts[0].radius, 0u);
  // The gun itself is left out of the cast, which begins close to its own box.
  EXPECT_EQ(casts[0].skip, r);
  EXPECT_EQ(casts[0].vertical, 1u);
  EXPECT_EQ(byte(r, ao::kSightClear), 1u);
  // A test of the sight starts a countdown of 16; until that has run out, shots go by the stored
  // result.
  EXPECT_EQ(byte(r, ao::kSightCountdown), 16u);
  ASSERT_EQ(fired.size(), 1u);
  const Shot& s = fired[0];
  EXPECT_EQ(s.from, (Vec{102.0f, 206.0f, 13.0f}));
  EXPECT_EQ(s.zone, 1u);
  // Heading 0 points along +y, so the whole speed of 8 is in the second component.
  EXPECT_EQ(s.velocity, (std::array<float, 2>{0.0f, 8.0f}));
  EXPECT_EQ(s.drift, (std::array<float, 2>{0.0f, 0.0f}));
  EXPECT_EQ(s.stack, (std::array<uint32_t, 8>{0, 50, bits(1.5f), 0, r, 0, player(0), bits(16.0f)}));
  // The unit aimed at remembers the gun that shot at it.
  EXPECT_EQ(mem.read_u32(target + ur::kShotBy), r);
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(r + ao::kLastShot)), kNow);
  // The count is a byte and is lowered without a check for 0, so 0 becomes 255 and two more shots
  // bring it to 253.
  EXPECT_EQ(byte(r, ao::kShotsLeft), 255u) << "the shots left wrap";
  // The next shot relies on the last test and takes the mirror image.
  fire(r);
  EXPECT_TRUE(casts.empty());
  // Only the sideways part of the offset is mirrored: 100 - 2 = 98, and the third shot is back at
  // 102.
  EXPECT_EQ(muzzle_xs(), (std::vector<float>{98.0f}));
  fire(r);
  EXPECT_EQ(muzzle_xs(), (std::vector<float>{102.0f}));
  EXPECT_EQ(byte(r, ao::kShotsLeft), 253u);
}

TEST_F(ArmedFiring, ABlockedTestHoldsEveryShotBackUntilTheCountdownIsOut) {
  const uint32_t wall = place_process(12);
  // The contact is used up by the first cast, so later casts have to be given contacts of their
  // own.
  contacts.push_back({wall, {100.0f, 250.0f, 13.0f}});
  const uint32_t r = place_gun({.shots = 3, .target = target});
  fire(r);
  EXPECT_EQ(byte(r, ao::kSightClear), 0u);
  EXPECT_EQ(byte(r, ao::kSightCountdown), 16u);
  EXPECT_EQ(byte(r, ao::kFlags), ao::kMirror) << "the toggle made before the test stays";
  EXPECT_TRUE(fired.empty());
  EXPECT_TRUE(cues().empty());
  // While the stored result is blocked and the countdown still runs, even at its last step, the
  // routine stops before changing anything. No shot is taken off and no time is stamped.
  for (uint8_t countdown : {16, 1}) {
    mem.write_u8(r + ao::kSightCountdown, countdown);
    fire(r);
    EXPECT_TRUE(names().empty()) << "no toggle, cue, cast or shot";
    EXPECT_EQ(byte(r, ao::kFlags), ao::kMirror);
    EXPECT_EQ(byte(r, ao::kShotsLeft), 3u);
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(r + ao::kLastShot)), -1000);
  }
  // Out of the countdown it tests again; the target's own process is no obstacle.
  mem.write_u8(r + ao::kSightCountdown, 0);
  contacts.push_back({mem.read_u32(target + ur::kProcess), {100.0f, 300.0f, 13.0f}});
  // The cast now meets the target itself, which counts as a clear line.
  fire(r);
  EXPECT_EQ(byte(r, ao::kSightClear), 1u);
  // The blocked attempt had already used the side at 102, so the first real shot leaves from the
  // mirrored side at 98.
  EXPECT_EQ(muzzle_xs(), (std::vector<float>{98.0f}));
}

TEST_F(ArmedFiring, CuesGoByProjectileTypeAndASecondMuzzleMirrorsWithTheFirst) {
  // Projectile type 0 plays cue 3, type 2 plays cue 18, and types 1 and 3 play cue 0.
  for (int32_t shot_type : {0, 1, 2, 3}) {
    type(0, {.shot_type = shot_type});
    const uint32_t r = place_gun({.clear = 1});
    fire(r);
    // The sound is placed at the point given to the routine and not at the muzzle.
    EXPECT_EQ(args(sound->last(), 1), (std::vector<uint32_t>{shot_type == 0 ? 3u : shot_type == 2 ? 18u : 0u,
                                                            bits(100.0f), bits(200.0f), bits(1.0f), 1}));
    EXPECT_EQ(fired.at(0).stack[3], s32(shot_type));
  }
  type(0, {.second = {-4.0f, 1.0f, 5.0f}});
  const uint32_t r = place_gun({.clear = 1, .target = target});
  std::vector<float> xs;
  for (int i = 0; i < 2; ++i) {
    fire(r);
    EXPECT_EQ(cues().size(), 1u) << "the second shot has no cue of its own";
    for (float x : muzzle_xs()) xs.push_back(x);
  }
  // In each pair both muzzles are on matching sides: 2 and -4 first, then mirrored to -2 and 4.
  // One toggle therefore serves both shots.
  EXPECT_EQ(xs, (std::vector<float>{102.0f, 96.0f, 98.0f, 104.0f}));
  // The second muzzle's forward 1 and height 5 are not mirrored: 200 + 1 and 10 + 5.
  EXPECT_EQ(fired.at(1).from, (Vec{104.0f, 201.0f, 15.0f}));
}

TEST_F(ArmedFiring, AGunWithoutATargetSeesClearAndShootsAlongItsHeading) {
  const uint32_t r = place_gun();
  fire(r, 0x4000);
  EXPECT_TRUE(casts.empty());
  // Without a target there is nothing to cast at, yet the result is stored as clear and the
  // countdown begins as after a cast.
  EXPECT_EQ(byte(r, ao::kSightClear), 1u);
  EXPECT_EQ(byte(r, ao::kSightCountdown), 16u);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].velocity, (std::array<float, 2>{8.0f, 0.0f}));
  // Heading 0x4000 is a quarter turn towards +x, which carries the offset (2, 6) to (6, -2) and so
  // gives 106 and 198.
  EXPECT_EQ(fired[0].from, (Vec{106.0f, 198.0f, 13.0f}));
  // The separate test of the line from a point: the same cast, nothing written.
  const uint32_t t = place_gun({.target = target});
  const uint32_t start = place_vec({1.0f, 2.0f, 3.0f});
  contacts.push_back({place_process(12), {0, 0, 0}});
  casts.clear();
  // Here 0 means that something is in the way.
  EXPECT_EQ(run(w::kArmedObjectLineOfSight, {t, start, 5}), 0u);
  ASSERT_EQ(casts.size(), 1u);
  // The line is level: the end point takes the start's height of 3 and not the target's.
  EXPECT_EQ(casts[0].to, (Vec{100.0f, 300.0f, 3.0f}));
  EXPECT_EQ(casts[0].zone, 5u);
  // Unlike the test made while firing, this one leaves the gun's countdown untouched.
  EXPECT_EQ(byte(t, ao::kSightCountdown), 0u);
  // The one contact has been used by the cast before, so the same line is now clear.
  EXPECT_EQ(run(w::kArmedObjectLineOfSight, {t, start, 5}), 1u);
}

// ---- the target search --------------------------------------------------------------------------

TEST_F(ArmedObjects, PickUnitTargetTakesTheNearestHostileOpenUnitStrictlyWithinTheLimit) {
  const uint32_t point = place_vec({0.0f, 0.0f, 0.0f});
  const uint32_t team = mem.read_u32(player(0) + pr::kTeam);
  // Player 0's team is the one excluded, and the limit is a squared distance. The last argument
  // has one bit per unit type to leave out.
  auto pick = [&](uint32_t limit, uint32_t mask = 0) { return run(w::kPickUnitTarget, {point, 1, team, limit}, {mask}); };
  // At a squared distance of 100 a limit of 100 is not enough.
  const uint32_t far = unit_at(2, 6.0f, 8.0f);
  // 6 * 6 + 8 * 8 = 100, which is not below the limit.
  EXPECT_EQ(pick(100), 0u);
  EXPECT_EQ(pick(101), far);
  // What is nearer but never chosen: another zone, the excluded team, a closed hit window, a type
  // in the mask.
  unit_at(2, 1.0f, 0.0f, 2);
  // Each of the nearer units at distance 1 fails on a single condition, so a missing check would
  // make one of them win over the farther unit.
  unit_at(1, 0.0f, 1.0f);
  const uint32_t shut = unit_at(2, -1.0f, 0.0f);
  closed.insert(shut);
  const uint32_t typed = unit_at(2, 0.0f, -1.0f, 1, 3);
  EXPECT_EQ(pick(1000, 1u << 3), far);
  // With another type's bit in the mask the type-3 unit is allowed and, at distance 1, comes
  // before the one at 10.
  EXPECT_EQ(pick(1000, 1u << 2), typed);
  // Of two at the same distance the first in the kind-4 list; a unit of no owner has no team.
  mem.write_u16(game::kProcessKindHeads + 2 * 4, 0xFFFF);
  // The list was emptied just above, so these two are the only candidates; both lie at a squared
  // distance of 9 + 16 = 25.
  const uint32_t a = unit_at(2, 3.0f, 4.0f), b = unit_at(kNoPlayer, 4.0f, 3.0f);
  const std::vector<uint32_t> order = kind_list(4);
  ASSERT_EQ(order.size(), 2u);
  // The winner is read from the list's actual order, so the test does not depend on where new
  // processes are linked in.
  EXPECT_EQ(pick(1000), mem.read_u32(order[0] + game::process_record::kOwned));
  // A unit's type word is taken modulo 32 for its bit of the mask.
  mem.write_u32(a + ur::kType, 32 + 5);
  // The other unit has type 37, and 37 modulo 32 is also 5, so one bit rules out both.
  mem.write_u32(b + ur::kType, 5);
  EXPECT_EQ(pick(1000, 1u << 5), 0u);
}

// ---- spawn and pose -----------------------------------------------------------------------------

TEST_F(ArmedObjects, ASpawnRegistersTheTypesBoxOrStartsAPopUpTypeDown) {
  type(3, {});
  type(4, {.pop_up = 2});
  // The halves show how coordinates are cut for the grid, towards 0: 100.5 gives 100 and -200.5
  // gives -200.
  const uint32_t position = place_vec({100.5f, -200.5f, 10.0f}), low = place_vec({100.5f, -200.5f, 2.0f});
  auto spawn = [&](uint32_t t, uint32_t at, uint32_t host = 0) {
    forget_calls();
    return run(w::kSpawnArmedObject16, {t, at, 0xC000, 0x5000}, {2, 1, host});
  };
  const uint32_t r = spawn(0, position);
  ASSERT_NE(r, 0u);
  // The box reaches 10 to each side and, from a height of 10, goes from 5 up to 22.
  EXPECT_EQ(args(grid->last(), 9), (std::vector<uint32_t>{r, 100, s32(-200), 0, s32(-10), 10, s32(-10), 10, 5, 22,
                                                          0x1000, 0x1000, 2}));
  EXPECT_EQ(mem.read_u16(r + ao::kEntry), kFirstEntry);
  EXPECT_EQ(byte(r, ao::kRaise), 255u);
  EXPECT_EQ(byte(r, ao::kPresence), ao::kAlwaysUp);
  // The heading is the sum of the two angles passed in, kept to 16 bits: 0xC000 + 0x5000 = 0x11000
  // becomes 0x1000. The first angle is also stored on its own as the base.
  EXPECT_EQ(mem.read_u16(r + ao::kHeading), 0x1000u);
  EXPECT_EQ(mem.read_u16(r + ao::kBaseAngle), 0xC000u);
  EXPECT_EQ(vec(r + ao::kPosition), (Vec{100.5f, -200.5f, 10.0f}));
  // Three neighbouring time words start at -1000, well in the past, so a new gun is not held up by
  // an earlier event.
  EXPECT_EQ(words_at(r + ao::kSpinEnd, 3), (std::vector<uint32_t>(3, s32(-1000))));
  EXPECT_EQ(hit_points(r), 10);
  EXPECT_EQ((std::vector<uint32_t>{byte(r, ao::kZone), byte(r, ao::kOwner), byte(r, ao::kType), byte(r, ao::kTargeting),
                                   byte(r, ao::kSightClear), byte(r, ao::kFlags), mem.read_u32(r + ao::kTarget),
                                   mem.read_u32(r + ao::kHost)}),
            (std::vector<uint32_t>{2, 1, 0, 0, 0, 0, 0, 0}));
  // The spot test before it: the probe of the box without heights, the overlap query in two
  // dimensions.
  EXPECT_EQ(args(probe->last(), 9), (std::vector<uint32_t>{0, 100, s32(-200), 0, s32(-10), 10, s32(-10), 10, 0, 0,
                                                           0x1000, 0, 2}));
  EXPECT_EQ(args(overlap->last(), 1).at(1), 0xE4550Fu);
  EXPECT_EQ(args(overlap->last(), 1).at(4), 1u);
  EXPECT_EQ(switches.back(), 0u);
  // Type 3 registers with its own flags; a low top stands at 70.
  const uint32_t g = spawn(3, low);
  // The bottom lies 5 below the position, 2 - 5 = -3.
  EXPECT_EQ(args(grid->last(), 9).at(8), s32(-3));
  EXPECT_EQ(args(grid->last(), 9).at(9), 70u);
  EXPECT_EQ(args(grid->last(), 9).at(11), 0x400000u);
  // A pop-up type starts down without a box; an entry the grid cannot give is kept as 0xFFFF.
  const uint32_t down = spawn(4, position);
  EXPECT_EQ(grid->count(), 0u);
  EXPECT_EQ((std::vector<uint32_t>{byte(down, ao::kPresence), mem.read_u16(down + ao::kEntry), byte(down, ao::kRaise)}),
            (std::vector<uint32_t>{1, 0xFFFF, 0}));
  // Makes the grid answer the next request with 0xFFFF. The gun is created all the same, just
  // without an entry.
  entries.push_back(0xFFFF);
  EXPECT_EQ(mem.read_u16(spawn(0, position) + ao::kEntry), 0xFFFFu);
  EXPECT_NE(g, 0u);
}

TEST_F(ArmedObjects, AFreeStandingSpawnNeedsAFreeSpotInTheZoneAndACarriedOneNone) {
  const uint32_t position = place_vec({1.0f, 2.0f, 3.0f});
  auto spawn = [&](uint32_t host) {
    forget_calls();
    return run(w::kSpawnArmedObject16, {0, position, 0, 0}, {1, 0, host});
  };
  // The number of pending processes is compared later to show that a refused spawn leaves nothing
  // behind.
  const size_t before = pending().size();
  taken = true;
  EXPECT_EQ(spawn(0), 0u);
  taken = false;
  // The spot was declared free again just before, so the zone is the only reason for this refusal.
  in_zone->returns(0);
  EXPECT_EQ(spawn(0), 0u);
  EXPECT_EQ(probe->count(), 0u) << "outside the zone nothing is probed";
  EXPECT_EQ(pending().size(), before);
  const uint32_t host = place_process(4, false);
  taken = true;
  // The spot is taken and the zone check still answers 0, but a gun with a host is made without
  // asking either.
  const uint32_t r = spawn(host);
  ASSERT_NE(r, 0u);
  EXPECT_EQ(in_zone->count() + probe->count() + overlap->count(), 0u);
  EXPECT_EQ(mem.read_u32(r + ao::kHost), host);
  // An empty pool makes nothing.
  taken = false;
  // The spot checks are set to succeed again, so the full pool is the only thing that can stop
  // this spawn.
  in_zone->returns(1);
  fill_pool();
  EXPECT_EQ(spawn(0), 0u);
}

class ArmedPose : public ArmedObjects {
 protected:
  void SetUp() override {
    ArmedObjects::SetUp();
    // One block receives the whole pose: 12 bytes of position, the 16-bit heading at 12 and the
    // zone byte at 14.
    out = scratch(16);
  }
  // A host of kind 27 whose message handler answers the pose: yaw by sine and cosine, the
  // translation (500, 20, 600) and the zone.
  uint32_t host_answering(float s, float c, uint8_t zone) {
    const uint32_t host = place_process(27);
    // The handler belongs to the kind, not to one process, so it answers for every host of kind 27
    // and a later call replaces it.
    handler(27).does([this, s, c, zone](uint8_t*, quorl_context* ctx) {
      const uint32_t sp = quorl::arg_u32(ctx, quorl::r_sp), reply = mem.read_u32(sp + 0x10);
      // The request and the reply block are copied before the answer is written, which keeps what
      // the gun had put into the reply beforehand.
      asked.push_back({words_at(quorl::arg_u32(ctx, quorl::r_a3), 2), words_at(reply, 17)});
      asked.back().data.push_back(quorl::arg_u32(ctx, quorl::r_a0));
      asked.back().data.push_back(quorl::arg_u32(ctx, quorl::r_a1));
      asked.back().data.push_back(quorl::arg_u32(ctx, quorl::r_a2));
      // The last row holds the translation. Height is the second axis here, so the host stands at
      // x 500, y 600 and height 20.
      const float m[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 500, 20, 600, 1};
      for (uint32_t e = 0; e < 16; ++e) K(reply + 4 * e, m[e]);
      // The zone byte follows directly after the 16 floats of the matrix.
      mem.write_u8(reply + 0x40, zone);
    });
    return host;
  }
  void pose(uint32_t r) {
    forget_calls();
    run(w::kArmedObjectPose, {r, out, out + 12, out + 14});
  }
  Vec position() const { return vec(out); }
  uint32_t heading() const { return mem.read_u16(out + 12); }
  uint32_t zone() const { return mem.read_u8(out + 14); }
  struct Asked {
    std::vector<uint32_t> data, reply;
  };
  uint32_t out = 0;
  std::vector<Asked> asked;
};

TEST_F(ArmedPose, ACarriedGunAsksItsHostAndFollowsItIntoItsZone) {
  const uint32_t host = host_answering(1.0f, 0.0f, 3);
  const uint32_t r = place_gun({.x = 2.0f, .y = 6.0f, .height = 3.0f, .heading = 0x0100, .zone = 1, .host = host,
                                .entry = 9});
  pose(r);
  ASSERT_EQ(asked.size(), 1u);
  // In order: the two data words, then host, gun and message code 1.
  EXPECT_EQ(asked[0].data, (std::vector<uint32_t>{0, 0, host, r, 1})) << "two floats 0.0, then a0..a2";
  std::vector<uint32_t> identity(16, 0);
  for (uint32_t e = 0; e < 16; e += 5) identity[e] = bits(1.0f);
  // The reply goes out holding an identity matrix and zone 0, so the host is not handed leftover
  // memory.
  EXPECT_EQ(std::vector<uint32_t>(asked[0].reply.begin(), asked[0].reply.begin() + 16), identity);
  EXPECT_EQ(asked[0].reply[16] >> 24, 0u) << "the zone byte cleared before asking";
  // With cosine 1 the host's frame is a quarter turn from the gun's own offset: forward 6 goes
  // onto x and sideways 2 comes off y, giving 500 + 6 and 600 - 2. The height is 20 + 3.
  EXPECT_EQ(position(), (Vec{506.0f, 598.0f, 23.0f}));
  // The same quarter turn is in the heading, 0x0100 + 0x4000.
  EXPECT_EQ(heading(), 0x4100u);
  EXPECT_EQ(zone(), 3u);
  EXPECT_EQ(byte(r, ao::kZone), 3u);
  EXPECT_EQ(args(recell->last()).at(0), 9u);
  EXPECT_EQ(args(recell->last()).at(1), 3u);
  EXPECT_EQ(args(move->last()).at(0), 9u);
  EXPECT_EQ(args(move->last()).at(1), 506u);
  EXPECT_EQ(args(move->last()).at(2), 598u);
  // The entry is put into its new zone before it is moved to the new coordinates.
  EXPECT_EQ(names(), (std::vector<std::string>{"kind 27 message", "gridSetEntryCell", "gridMoveEntry"}));
  // In the same zone again the entry only moves; a host facing the other way turns the heading back.
  pose(r);
  EXPECT_EQ(names(), (std::vector<std::string>{"kind 27 message", "gridMoveEntry"}));
  // A second host is made, but the gun keeps its first one; what changes the pose is the kind's
  // new handler.
  host_answering(-1.0f, 0.0f, 3);
  pose(r);
  // A cosine of -1 turns the result by half a circle, from 0x4100 to 0xC100.
  EXPECT_EQ(heading(), 0xC100u);
}

TEST_F(ArmedPose, WithoutAnEntryOrAHandlerThePoseIsStillMade) {
  const uint32_t host = host_answering(1.0f, 0.0f, 3);
  const uint32_t r = place_gun({.x = 2.0f, .y = 6.0f, .height = 3.0f, .zone = 1, .host = host, .entry = 0xFFFF});
  pose(r);
  // With 0xFFFF for an entry the grid is not called, though the gun still takes over the host's
  // zone.
  EXPECT_EQ(names(), (std::vector<std::string>{"kind 27 message"}));
  EXPECT_EQ(position(), (Vec{506.0f, 598.0f, 23.0f}));
  EXPECT_EQ(byte(r, ao::kZone), 3u);
  // A host kind without a message handler, and a host whose kind word is past the table: the
  // offset as the world position, in zone 0.
  for (uint32_t kind : {20u, 65u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(kind);
    // Changes the kind word of the same host record, so the gun's link stays valid and only the
    // search for a handler fails.
    mem.write_u32(host + 4, kind);
    pose(r);
    EXPECT_TRUE(names().empty());
    // The offset comes back unturned, without the quarter turn and translation that an answering
    // host brings.
    EXPECT_EQ(position(), (Vec{2.0f, 6.0f, 3.0f}));
    EXPECT_EQ(heading(), 0u);
    EXPECT_EQ(zone(), 0u);
  }
  // A free-standing gun gives its own words and asks no one.
  const uint32_t free_gun = place_gun({.x = 7.0f, .heading = 0x2222, .zone = 5});
  pose(free_gun);
  EXPECT_TRUE(names().empty());
  EXPECT_EQ(position(), (Vec{7.0f, 200.0f, 10.0f}));
  EXPECT_EQ(heading(), 0x2222u);
  EXPECT_EQ(zone(), 5u);
}

// ---- guns without an owner ----------------------------------------------------------------------

TEST_F(ArmedFiring, AGunWithoutAnOwnerIsNeutralWithFactorOneAndNoColour) {
  const uint32_t r = place_gun({.owner = kNoPlayer, .clear = 1});
  fire(r);
  ASSERT_EQ(fired.size(), 1u);
  // The type's strength goes out unscaled; the gun of an owner with factor 2 fired with 50.
  EXPECT_EQ(fired[0].stack[1], 25u);
  EXPECT_EQ(fired[0].stack[6], 0u) << "no source";
  EXPECT_EQ(fired[0].stack[7], bits(8.0f));
  run(w::kDamageObject, {r, 25, player(1)});
  // 10 - 25 with a factor of 1.
  EXPECT_EQ(hit_points(r), -15);
  EXPECT_EQ(score->count(), 1u) << "every real team is hostile";
  const uint32_t data = message_data(3);
  // The gun is already at -15, so this blast only sets off the burst, whose colours are then
  // checked.
  run(w::kArmedObjectBlastHit, {r, 0, data});
  EXPECT_EQ(args(tinted->last(), 5).at(6), 0u);
  EXPECT_EQ(args(tinted->last(), 5).at(7), 0u);
  EXPECT_EQ(args(tinted->last(), 5).at(8), 0u);
}

// ---- through the real callers -------------------------------------------------------------------

TEST_F(ArmedObjects, TheDisposableReclaimTakesTheFirstHeldEntryOfTheKindList) {
  // A gun without an entry has nothing to give back, so the reclaim has to pass over it.
  const uint32_t none = place_gun({.entry = 0xFFFF});
  place_gun({.entry = 9});
  place_gun({.entry = 11});
  std::vector<uint32_t> held;  // the guns holding an entry, in the order of the kind list
  // The expected order is read from the kind list, so it does not matter which gun was linked in
  // first.
  for (uint32_t r : kind_list(w::kArmedObjectKind)) {
    if (r != none) held.push_back(r);
  }
  ASSERT_EQ(held.size(), 2u);
  for (uint32_t r : held) {
    const uint32_t entry = mem.read_u16(r + ao::kEntry);
    forget_calls();
    // One call frees a single entry, and the next call goes on to the next gun that still holds
    // one.
    EXPECT_EQ(run(kReclaimDisposable), 1u);
    // No mine holds an entry: the kind-34 reclaim finds none and the guns are asked.
    EXPECT_EQ(names(), (std::vector<std::string>{"gridRelease"}));
    EXPECT_EQ(release->last().a[0], entry);
    EXPECT_EQ(mem.read_u16(r + ao::kEntry), 0xFFFFu);
    // The gun is only marked as removed here; its record can still be read after the call.
    EXPECT_EQ(byte(r, ao::kTargeting), ao::kRemoved);
  }
  EXPECT_EQ(byte(none, ao::kTargeting), ao::kSearching);
  forget_calls();
  EXPECT_EQ(run(kReclaimDisposable), 0u) << "no entry held";
  EXPECT_TRUE(names().empty());
}

TEST_F(ArmedObjects, TheHostTestsAskForALiveGunOfThatHost) {
  const uint32_t host = place_process(27), other = place_process(27);
  struct Case {
    const char* what;
    bool live, kind16, same_host;
  };
  // The first case holds and each of the others breaks one condition, so a check left out of
  // either routine would show up in one of them.
  const Case cases[] = {{"all three hold", true, true, true},
                        {"a freed record", false, true, true},
                        {"another kind", true, false, true},
                        {"another host", true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t r = place_gun({.hit_points = 5, .host = c.same_host ? host : other});
    // The kind is the second word of a process record.
    if (!c.kind16) mem.write_u32(r + 4, 15);
    // A first word of 0 marks a record as free, even if the rest still looks like a gun.
    if (!c.live) mem.write_u32(r, 0);
    const bool all = c.live && c.kind16 && c.same_host;
    EXPECT_EQ(run(w::kIsArmedObjectOf, {r, host}), all ? 1u : 0u);
    // The first routine only asks and must leave the hit points alone.
    EXPECT_EQ(hit_points(r), 5);
    // Detaching takes the hit points to 0 and leaves the link to the host in place.
    EXPECT_EQ(run(w::kDetachArmedObject, {r, host}), all ? 1u : 0u);
    EXPECT_EQ(hit_points(r), all ? 0 : 5);
    EXPECT_EQ(mem.read_u32(r + ao::kHost), c.same_host ? host : other) << "the host word stays";
  }
}

// A level whose placements of type 12 the real loader and dispatcher spawn as guns of the players
// of their level slots, on the real grid.
class ArmedLevel : public gametest::GameTest {
 protected:
  void SetUp() override {
    itemtest::prepare(*this);
    start_processes();
    const uint32_t t = type_record(2);
    // Type 2 gets a pop-up value of 0, so its guns start up and are registered in the grid, which
    // the test checks at its end.
    words(t + at::kHeight, {bits(12.0f), 10, 0});  // height, half size, pop-up value
    mem.write_u32(t + at::kHitPoints, 40);
    K(ad::kSpawnBottom, 5.0f);
    K(ad::kSpawnTopFloor, 20.0f);
  }
  std::vector<uint32_t> guns() const {
    std::vector<uint32_t> out;
    // Goes through the process pool itself and accepts records that are in use and of the right
    // kind, in pool order.
    for (uint32_t r = game::kProcessPool; r < game::kProcessPoolEnd; r += game::kProcessRecordSize) {
      if (mem.read_u32(r) != 0 && mem.read_u32(r + game::process_record::kKind) == w::kArmedObjectKind) out.push_back(r);
    }
    return out;
  }
};

TEST_F(ArmedLevel, TypeTwelvePlacementsSpawnGunsOfTheirLevelSlotsPlayers) {
  namespace grid = game::collision::grid;
  gametest::PackageBuilder p;
  // A placement gives x, height and y in that order, then the heading. Among the bytes, 12 is the
  // item type, 2 the gun type and the third the level slot of the owner.
  p.zone({}, {itemtest::place(-300, 4, 100, 0x2000, {12, 2, 1, 0, 0xFF, 0xFF}),
              itemtest::place(300, 0, -100, 0, {12, 2, 2, 0, 0xFF, 0xFF}),
              itemtest::place(0, 8, 500, 0x8000, {12, 2, 0, 0, 0xFF, 0xFF})});
  itemtest::ItemLevel level({p.build()});
  ASSERT_TRUE(level.load(*this));
  std::vector<uint32_t> found = guns();
  // Of the three placements two become guns, for slots 1 and 0.
  ASSERT_EQ(found.size(), 2u) << "none for level slot 2, which holds no player";
  // The order in the pool is not assumed; the pair is sorted so that player 1's gun comes first,
  // as in the table below.
  if (mem.read_u8(found[0] + ao::kOwner) != 1) std::swap(found[0], found[1]);
  const struct {
    uint32_t owner;
    float x, y, height;
    uint16_t heading;
  } want[] = {{1, -300, 100, 4, 0x2000}, {0, 0, 500, 8, 0x8000}};
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const uint32_t r = found[i];
    EXPECT_EQ(mem.read_u8(r + ao::kOwner), want[i].owner);
    EXPECT_EQ(mem.read_f32(r + ao::kPosition), want[i].x);
    EXPECT_EQ(mem.read_f32(r + ao::kPosition + 4), want[i].y);
    EXPECT_EQ(mem.read_f32(r + ao::kPosition + 8), want[i].height);
    EXPECT_EQ(mem.read_u16(r + ao::kHeading), want[i].heading);
    // Base angle and heading agree, so a placed gun starts without any extra turn.
    EXPECT_EQ(mem.read_u16(r + ao::kBaseAngle), want[i].heading);
    EXPECT_EQ(mem.read_u8(r + ao::kType), 2u);
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(r + ao::kHitPoints)), 40);
    const uint32_t entry = mem.read_u16(r + ao::kEntry);
    ASSERT_NE(entry, grid::kNoEntry);
    // The real grid's entry must point back to the gun, which shows that both sides of the
    // registration were made.
    EXPECT_EQ(mem.read_u32(grid::kEntries + grid::kEntryBytes * entry + 4), r);
  }
}

}  // namespace armed_objects_test
}  // namespace
}  // namespace armedtest
