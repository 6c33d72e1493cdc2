// Kind-28 objects: the message handler's answers and damage by code, sender, hit points and the
// shooter's team; the destruction's burst, effect and score; objects without an owner; the draw
// with recording model queues; and the area messages through the real query and wave driver.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/objects/area_messages.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "tests/game/objects/kind28_world.h"

namespace kind28test {
namespace {
namespace kind28_damage_test {

namespace objects = game::objects;
namespace scene = game::scene;
namespace area = game::objects::area;

// Routines called directly. kFalloffDamage is different: the last test puts a counting recorder
// there that still runs the real function.
constexpr uint32_t kMessage = 0x800F64B8, kAreaQuery = 0x800F6100, kDraw = 0x800F5B3C;
constexpr uint32_t kFalloffDamage = 0x800F6144;
// The index that stands for no player in box and wave damage. Contact data carries the address of
// a player record instead, with 0 for none.
constexpr uint32_t kNoPlayer = 127;

// A player index as the PlayerRecord the game passes (-1: none, 0).
uint32_t record_of(int p) { return p < 0 ? 0 : player(static_cast<uint32_t>(p)); }

// Adds the falloff numbers and the reading of answers and notices to the kind-28 world. The draw
// tests build on it as well.
class Kind28Damage : public Kind28World {
 protected:
  void SetUp() override {
    Kind28World::SetUp();
    // scaleByFalloff: amount x (1000 - squared radius) / 1000.
    K(area::kFalloffDistance, 1000.0f);
    K(area::kFalloffSlope, 1.0f);
    K(area::kFalloffOffset, 0.0f);
  }

  // A 12-byte answer block filled with the pattern.
  uint32_t answer_block() {
    // The block is taken new for every case, so no answer is left over from the one before. Its
    // pattern shows exactly which bytes a handler wrote.
    const uint32_t a = scratch(16);
    words(a, {kPattern, kPattern, kPattern});
    return a;
  }
  std::vector<uint32_t> answer_words(uint32_t a) const { return {mem.read_u32(a), mem.read_u32(a + 4), mem.read_u32(a + 8)}; }

  // The notices given, as (PlayerRecord, notice).
  std::vector<std::pair<uint32_t, uint32_t>> notices() const {
    // A notice for nobody still appears here, with a record address of 0. The handler does make
    // the call for an object without an owner, and the tests can see it.
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const Seen& s : notice->calls()) out.emplace_back(s.a[0], s.a[1]);
    return out;
  }
  void forget_calls() { calls().clear(); }
};

// ---- the message handler ------------------------------------------------------------------------

struct MessageCase {
  const char* what;
  // The code is unsigned so that negative codes can be written into the table as their bit
  // patterns.
  uint32_t code;
  int sender_kind;  // the sender's kind; -1: no sender (0)
  int16_t before;
  int source;  // the shooter's or source's player index; -1 none
  // When false, the handler gets 0 as the reply address; the block is still made and must keep its
  // pattern.
  bool with_answer;
  std::vector<uint32_t> answer;  // the answer block afterwards
  int16_t after;
  std::vector<std::pair<int, uint32_t>> notices;  // (player index, -1 for none; notice)
  bool destroyed;
  // Points go by who dealt the last damage, not by team: a player of the owner's own team gets
  // them too.
  int scored;  // the player given 1,000 points, -1 none
};

// A short name, because most answers in the table are partly or fully untouched.
constexpr uint32_t P = kPattern;
constexpr uint32_t kX = 0x42C80000, kY = 0x43480000;  // 100.0, 200.0: the object's x and y

// The object belongs to player 0; player 1 is on the same team and player 2 is not. A projectile
// from the own team sends notice 7 to the shooter, and any other one notice 10 to the owner. Box
// damage and waves send notice 10 to the owner whoever dealt it. The answers 0x01A5A5A5 and
// 0x02A5A5A5 show that only the first byte of the word is written.
const MessageCase kMessageCases[] = {
    // Projectiles (kinds 11, 37, 38, 50) deal the low half of their strength word: 20.
    {"a shell of the owner's team warns its shooter", 0, 37, 50, 1, true, {1, P, P}, 30, {{1, 7}}, false, -1},
    {"the owner's own missile warns the owner as the shooter", 0, 11, 50, 0, true, {1, P, P}, 30, {{0, 7}}, false, -1},
    {"a projectile of another team warns the owner", 0, 38, 50, 2, true, {1, P, P}, 30, {{0, 10}}, false, -1},
    {"a shot without a shooter warns the owner", 0, 50, 50, -1, true, {1, P, P}, 30, {{0, 10}}, false, -1},
    {"a hit that leaves exactly 0 destroys and scores", 0, 37, 20, 2, true, {1, P, P}, 0, {{0, 10}}, true, 2},
    {"a hit below 0 destroys and scores", 0, 37, 5, 2, true, {1, P, P}, -15, {{0, 10}}, true, 2},
    {"a destroyed object is warned about and takes nothing", 0, 37, 0, 2, true, {1, P, P}, 0, {{0, 10}}, false, -1},
    {"a projectile without a reply address", 0, 37, 50, 2, false, {P, P, P}, 30, {{0, 10}}, false, -1},
    {"the probe of another kind-28 object is blocked", 0, 28, 50, 2, true, {1, P, P}, 50, {}, false, -1},
    {"a unit's contact without a reply", 0, 4, 50, 2, false, {P, P, P}, 50, {}, false, -1},
    // Box damage (message 3): 20 from the source player of the block.
    {"box damage from another team", 3, -1, 50, 2, true, {P, P, P}, 30, {{0, 10}}, false, -1},
    {"lethal box damage from nobody gives no points", 3, -1, 20, -1, true, {P, P, P}, 0, {{0, 10}}, true, -1},
    {"lethal box damage from the owner's team scores", 3, -1, 20, 1, true, {P, P, P}, 0, {{0, 10}}, true, 1},
    // The area query (message 4) of the object's zone.
    {"an area query of its zone", 4, -1, 50, -1, true, {0x02A5A5A5, kX, kY}, 50, {}, false, -1},
    // An area wave (message 5) in reach: 40 scaled to 20 by the squared radius 500.
    {"a wave in reach", 5, -1, 50, 2, true, {0x01A5A5A5, P, P}, 30, {{0, 10}}, false, -1},
    {"a lethal wave from nobody", 5, -1, 20, -1, true, {0x01A5A5A5, P, P}, 0, {{0, 10}}, true, -1},
    // Every other code, also negative ones.
    {"code 1", 1, 37, 50, 2, true, {P, P, P}, 50, {}, false, -1},
    {"code 2", 2, -1, 50, 2, true, {P, P, P}, 50, {}, false, -1},
    {"code 6", 6, -1, 50, 2, true, {P, P, P}, 50, {}, false, -1},
    {"code -1", 0xFFFFFFFF, -1, 50, 2, true, {P, P, P}, 50, {}, false, -1},
    {"code 0x80000000", 0x80000000, -1, 50, 2, true, {P, P, P}, 50, {}, false, -1},
};

TEST_F(Kind28Damage, MessagesAnswerAndDamageBySenderHitPointsAndTeam) {
  for (const MessageCase& c : kMessageCases) {
    SCOPED_TRACE(c.what);
    const uint32_t r = place_object({.hit_points = c.before});
    // The sender is a real process record, because the handler looks up its kind there; 0 stands
    // for a message without a sender.
    const uint32_t sender = c.sender_kind < 0 ? 0 : place_process(c.sender_kind);
    const uint32_t data = scratch(0x40);
    const uint32_t source = c.source < 0 ? kNoPlayer : static_cast<uint32_t>(c.source);
    switch (c.code) {
      case 0:
        // The upper half 0x7777 must be ignored: the damage is the lower half 0x14, so 20. The
        // next word is the address of the shooter's player record.
        words(data + 0x10, {0x77770014, record_of(c.source)});
        break;
      case 3:
        // Box damage carries its amount as the fourth word and the source as a player index in the
        // fifth.
        words(data, {bits(0.0f), bits(0.0f), bits(0.0f), 20, source});
        break;
      case 4:
        // Only the zone byte is set here; the flag word behind it has its own test below.
        mem.write_u8(data, 1);
        break;
      case 5:
        // The object lies at (3.9, -4.9) from the centre: the squared distance 25 (truncated).
        words(data, {bits(96.1f), bits(204.9f), 500, source, 0, 40});
        break;
      default:
        // Codes the handler does not know get 20 in nearly every word. A handler that took one of
        // them for damage would change the hit points and fail the case.
        words(data, {20, 20, 20, 20, record_of(c.source), 20});
        break;
    }
    const uint32_t answer = answer_block();
    // Placing the objects may have called recorders already; only calls made by the message itself
    // are to be counted.
    forget_calls();
    // The reply address is the fifth argument and travels on the stack.
    call(kMessage, {{r, sender, c.code, data}, {c.with_answer ? answer : 0}});

    EXPECT_EQ(answer_words(answer), c.answer);
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(r + k::kHitPoints)), c.after);
    std::vector<std::pair<uint32_t, uint32_t>> want;
    // The table names players by index while the recorder holds record addresses, so the expected
    // list is converted first.
    for (auto [p, n] : c.notices) want.emplace_back(record_of(p), n);
    EXPECT_EQ(notices(), want);
    EXPECT_EQ(burst->count(), c.destroyed ? 1u : 0u);
    EXPECT_EQ(effect->count(), c.destroyed ? 1u : 0u);
    // The count is checked before the arguments are read, so a missing call is reported as a
    // failure and not read as a recorded one.
    if (c.scored < 0) {
      EXPECT_EQ(score->count(), 0u);
    } else if (score->count() == 1) {
      EXPECT_EQ(score->last().a[0], record_of(c.scored));
      EXPECT_EQ(score->last().a[1], 1000u);
    } else {
      ADD_FAILURE() << score->count() << " scores";
    }
    // The object and its sender leave the pool before the next case, so the long table does not
    // fill it up.
    run(kKillProcess, {r});
    if (sender != 0) run(kKillProcess, {sender});
  }
}

TEST_F(Kind28Damage, DestructionBurstsInTheOwnersColourStartsTheEffectAndRunsOnce) {
  const uint32_t r = place_object({.heading = 0x1234, .zone = 3, .owner = 1, .hit_points = 7});
  // No attacker is given, so the list of calls has no points in it. The far too large damage is
  // stored as it is: 7 - 10000 = -9993.
  run(objects::kItemObject28Damage, {r, 10000, 0});
  EXPECT_EQ(names(), (std::vector<std::string>{"particleBurst", "func_800A5BD8"}));
  // The burst takes the object's own position, heading and zone and the colour of its owner,
  // player 1: 40, 50, 60.
  EXPECT_EQ(args(burst->last(), 5), (std::vector<uint32_t>{kDebris, r + k::kPosition, 0x1234, 3, 0, 0, 40, 50, 60}));
  // The effect starts at the same place and heading, with 1.0 passed as raw float bits.
  EXPECT_EQ(args(effect->last(), 2),
            (std::vector<uint32_t>{r + k::kPosition, 0x1234, 3, bits(1.0f), k::kDestroyEffect, 0}));
  EXPECT_EQ(static_cast<int16_t>(mem.read_u16(r + k::kHitPoints)), -9993);
  // With an attacker the points come last; an object at or below 0 takes no more damage.
  const uint32_t s = place_object({.hit_points = 1});
  forget_calls();
  run(objects::kItemObject28Damage, {s, 1, player(2)});
  EXPECT_EQ(names(), (std::vector<std::string>{"particleBurst", "func_800A5BD8", "addPlayerScore"}));
  forget_calls();
  // The object stands at 0, and neither damage, nor zero, nor a healing -1 may change that or
  // start the destruction again.
  for (uint32_t amount : {1u, 0u, 0xFFFFFFFFu}) run(objects::kItemObject28Damage, {s, amount, player(2)});
  EXPECT_TRUE(names().empty());
  EXPECT_EQ(mem.read_u16(s + k::kHitPoints), 0u);
}

TEST_F(Kind28Damage, HitPointsAreASignedHalfwordAndTheContactDamageAnUnsignedHalf) {
  struct Case {
    int16_t before;
    uint32_t amount;  // itemObject28Damage's word, or the contact's strength word
    int16_t after;
    bool destroyed;
  };
  // The sum is done in 16 bits: 0x00010005 takes only 5, and 0xFFFFFFF6 is -10, so 50 becomes 60.
  // The last case gives 300 - 32767 = -32467, which still fits and counts as destroyed.
  const Case damage_cases[] = {
      {50, 0x00010005, 45, false},    // only the low half reaches the 16-bit hit points
      {50, 0xFFFFFFF6, 60, false},    // -10 heals
      {-3, 5, -3, false},             // nothing below 1
      {300, 0x7FFF, static_cast<int16_t>(300 - 0x7FFF), true},
  };
  for (const Case& c : damage_cases) {
    const uint32_t r = place_object({.hit_points = c.before});
    forget_calls();
    run(objects::kItemObject28Damage, {r, c.amount, 0});
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(r + k::kHitPoints)), c.after) << c.before << " - " << c.amount;
    EXPECT_EQ(burst->count(), c.destroyed ? 1u : 0u) << c.before << " - " << c.amount;
  }
  // A contact's strength half 0xFFFF is 65,535 of damage, not -1.
  const uint32_t r = place_object({.hit_points = 250, .full = 250});
  const uint32_t shell = place_process(37), data = scratch(0x40);
  words(data + 0x10, {0x0000FFFF, 0});
  forget_calls();
  call(kMessage, {{r, shell, 0, data}, {0}});
  // The result is -65285, and adding 65536 gives the stored 251.
  EXPECT_EQ(static_cast<int16_t>(mem.read_u16(r + k::kHitPoints)), static_cast<int16_t>(250 - 0xFFFF));
  EXPECT_EQ(burst->count(), 0u);  // 250 - 65,535 wraps to 251
}

TEST_F(Kind28Damage, AreaQueriesAreAnsweredForLiveObjectsOfTheZoneWithoutAFlag) {
  struct Case {
    const char* what;
    uint8_t zone;
    uint32_t flag;
    int16_t hit_points;
    bool answered;
  };
  // Hit points are compared with 0 exactly, so -4 still answers. The flag is read as a whole word,
  // which 0x100 proves: a test of the lowest byte alone would see 0 there.
  const Case cases[] = {
      {"its zone, no flag", 1, 0, 50, true},      {"below 0 hit points it still answers", 1, 0, -4, true},
      {"exactly 0 hit points", 1, 0, 0, false},   {"another zone", 2, 0, 50, false},
      {"flag word 1", 1, 1, 50, false},           {"flag word 0x100", 1, 0x100, 50, false},
  };
  for (const Case& c : cases) {
    // Each case runs twice, once through the message handler and once through the query routine,
    // so both ways are held to the same answers.
    for (bool handler : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.what << (handler ? ", through the handler" : ", itemObject28AreaQuery"));
      const uint32_t r = place_object({.x = -7.5f, .y = 12.25f, .hit_points = c.hit_points});
      const uint32_t data = scratch(16), answer = answer_block();
      mem.write_u8(data, c.zone);
      mem.write_u32(data + 4, c.flag);
      if (handler) {
        call(kMessage, {{r, 0, 4, data}, {answer}});
      } else {
        // The query routine has no code argument, so the data and the answer move up into a2 and
        // a3.
        call(kAreaQuery, {{r, 0, data, answer}});
      }
      // An answer is one byte of 2 followed by x and y as floats; a query that is turned down
      // leaves all three words untouched.
      EXPECT_EQ(answer_words(answer), c.answered ? (std::vector<uint32_t>{0x02A5A5A5, bits(-7.5f), bits(12.25f)})
                                                 : (std::vector<uint32_t>{P, P, P}));
      run(kKillProcess, {r});
    }
  }
}

TEST_F(Kind28Damage, AWaveReachesWhenItsSquaredRadiusAndTheEntrysRadiusReachTheTruncatedDistance) {
  struct Case {
    // The radius of the entry is added to the squared radius as it is, without squaring. With an
    // offset of 10 and 0 the squared distance is 100, so 75 + 25 just reaches it and 74 + 25 = 99
    // does not.
    const char* what;
    float dx, dy;     // the object's offset from the centre
    int32_t squared;  // the wave's squared radius
    uint16_t entry;
    bool reached;
  };
  // Offset (10.9, -0.9) truncates to (10, 0): the squared distance 100; the entry's radius is 25.
  const Case cases[] = {
      {"exactly in reach", 10.9f, -0.9f, 75, 7, true},
      {"one short", 10.9f, -0.9f, 74, 7, false},
      {"without an entry the radius is 0", 10.9f, -0.9f, 75, 0xFFFF, false},
      {"without an entry, exactly in reach", 10.9f, -0.9f, 100, 0xFFFF, true},
      {"negative offsets truncate toward zero", -10.9f, 0.9f, 75, 7, true},
      {"a negative reach reaches nothing", 0.0f, 0.0f, -26, 7, false},
      {"the centre itself", 0.5f, 0.5f, -25, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t r = place_object({.x = 100.0f + c.dx, .y = 200.0f + c.dy, .entry = c.entry});
    const uint32_t data = scratch(0x20), answer = answer_block();
    // The block holds the centre, the squared radius, the source player, a 0 and the amount of 30.
    // Player 2 is on another team than the owner, so a hit must warn the owner.
    words(data, {bits(100.0f), bits(200.0f), s32(c.squared), 2, 0, 30});
    forget_calls();
    call(kMessage, {{r, 0, 5, data}, {answer}});
    EXPECT_EQ(mem.read_u32(answer), c.reached ? 0x01A5A5A5u : P);
    EXPECT_EQ(notice->count(), c.reached ? 1u : 0u);
    // 30 x (1000 - squared) / 1000, truncated: the damage follows the squared radius.
    const int32_t dealt = static_cast<int32_t>(30.0f * ((1000.0f - static_cast<float>(c.squared)) / 1000.0f));
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(r + k::kHitPoints)), c.reached ? 50 - dealt : 50);
    run(kKillProcess, {r});
  }
}

TEST_F(Kind28Damage, AnObjectWithoutAnOwnerHasNoTeamNoColourAndWarnsNobody) {
  // Owner 0x7F belongs to nobody. The 40 hit points are enough for two hits of 15 and leave 10 for
  // the box damage that finishes the object.
  const uint32_t r = place_object({.owner = 0x7F, .hit_points = 40});
  const uint32_t shell = place_process(37), data = scratch(0x40);
  // A shooter of a real team is never the owner's team; a shooter without a team neither.
  mem.write_u32(player(1) + pr::kTeam, 0);
  // Player 1 now has team 0 and player 2 a real one. If a missing owner were treated as team 0,
  // player 1 would pass for an ally and get notice 7 himself.
  for (int shooter : {1, 2}) {
    words(data + 0x10, {15, record_of(shooter)});
    call(kMessage, {{r, shell, 0, data}, {0}});
  }
  EXPECT_EQ(notices(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 10}, {0, 10}}));
  EXPECT_EQ(mem.read_u16(r + k::kHitPoints), 10u);
  // 10 - 10 leaves exactly 0, which destroys the object. With no source player there are no
  // points, so no score call may appear in the list.
  words(data, {bits(0.0f), bits(0.0f), bits(0.0f), 10, kNoPlayer});
  forget_calls();
  call(kMessage, {{r, 0, 3, data}, {0}});
  EXPECT_EQ(names(), (std::vector<std::string>{"particleBurst", "func_800A5BD8", "notifyPlayer"}));
  // Without an owner there is no colour to look up, so the last three arguments are 0.
  EXPECT_EQ(args(burst->last(), 5), (std::vector<uint32_t>{kDebris, r + k::kPosition, 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(args(notice->last()).at(0), 0u);
}

// ---- the draw ---------------------------------------------------------------------------------------

class Kind28Draw : public Kind28Damage {
 protected:
  void SetUp() override {
    Kind28Damage::SetUp();
    // The bits above the low byte are set on purpose; the queues must receive only the 5.
    mask = &fake(scene::kEntryViewMask).returns(0xFF05);
    lights = &fake(scene::kApplySceneLights).returns(0x80520000);
    yaw = &fake(kSetMatrixYawAndTranslation, "setMatrixYawAndTranslation");
    // The 68 bytes of the matrix are copied during the call, because the caller may change or drop
    // the memory once it has returned.
    whole = &fake(scene::kQueueModelForViews).does([this](uint8_t*, quorl_context* ctx) {
      matrices.push_back(mem.read_bytes(quorl::arg_u32(ctx, quorl::r_a2), 68));
    });
    parts = &fake(scene::kQueueModelPartsForViews).does([this](uint8_t*, quorl_context* ctx) {
      // The address of the commands is the seventh argument, at offset 0x18 of the stack. The two
      // words behind it are read at once for the same reason as the matrix.
      const uint32_t commands = mem.read_u32(static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x18);
      commands_seen.push_back({mem.read_u32(commands), mem.read_u32(commands + 4)});
      matrices.push_back(mem.read_bytes(quorl::arg_u32(ctx, quorl::r_a2), 68));
    });
  }
  // Clears the kept commands and matrices as well as the calls, so each test sees the last draw
  // only.
  void draw(uint32_t r) {
    forget_calls();
    commands_seen.clear();
    matrices.clear();
    run(kDraw, {r});
  }
  // The models the two part queues were given.
  std::vector<uint32_t> bodies() const {
    std::vector<uint32_t> out;
    for (const Seen& s : parts->calls()) out.push_back(s.a[0]);
    return out;
  }

  Recorder *mask = nullptr, *lights = nullptr, *yaw = nullptr, *whole = nullptr, *parts = nullptr;
  std::vector<std::vector<uint32_t>> commands_seen;
  std::vector<std::vector<uint8_t>> matrices;
};

TEST_F(Kind28Draw, QueuesTheUnlitPartThenTheBodyInTheOwnersColourThenTheScrollingGear) {
  // The position is chosen for the scroll: the y of -141 gives a negative value with a fraction,
  // so both the truncation and the sign are put to the test.
  const uint32_t r = place_object({.x = 4.0f, .y = -141.0f, .height = 9.0f, .zone = 2, .owner = 2});
  draw(r);
  EXPECT_EQ(names(), (std::vector<std::string>{"entryViewMask", "applySceneLights", "setMatrixYawAndTranslation",
                                               "queueModelForViews", "queueModelPartsForViews",
                                               "queueModelPartsForViews"}));
  EXPECT_EQ(args(mask->last()).at(0), 7u);
  EXPECT_EQ(args(mask->last()).at(1), 2u);
  EXPECT_EQ(args(lights->last()).at(0), 2u);
  EXPECT_EQ(args(lights->last()).at(1), r + k::kPosition);
  // The address of the matrix is taken from the call that fills it, and every queue must then be
  // given the same one.
  const uint32_t m = yaw->last().a[0];
  EXPECT_EQ(args(yaw->last(), 1), (std::vector<uint32_t>{m, bits(4.0f), bits(9.0f), bits(-141.0f), 0}));
  // The unlit part gets 0 where the body and the gear get the lights, so it does not depend on the
  // zone's lighting.
  EXPECT_EQ(args(whole->last(), 3), (std::vector<uint32_t>{kUnlit, 0, m, 0, 5, 0, 5}));
  const std::vector<Seen> queued = parts->calls();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(args(queued[0], 4), (std::vector<uint32_t>{kBody, 0x80520000, m, 0, 0, 5, queued[0].stack[2], 1}));
  EXPECT_EQ(args(queued[1], 4), (std::vector<uint32_t>{kGear, 0x80520000, m, 0, 0, 5, queued[1].stack[2], 1}));
  // Player 2's colour; heading 0: s = y x 0.5 = -70.5, t = -70, m = -6.
  EXPECT_EQ(commands_seen, (std::vector<std::vector<uint32_t>>{{0xFB000000, 0x46505AFF}, {0xF2000FFA, 0x0007C0FC}}));
  // Every queue gets the template's matrix (the yaw routine is a recorder here).
  for (const auto& seen : matrices) EXPECT_EQ(seen, mem.read_bytes(k::kMatrixTemplate, 68));
}

TEST_F(Kind28Draw, BodyAndGearTurnToTheirDamagedModelsAtHalfTheFullHitPoints) {
  struct Case {
    int16_t hit_points, full;
    bool healthy;
  };
  // Exactly half counts as damaged: 25 of 50 and 125 of 250 change the models, while 26 and 126 do
  // not. Full hit points of 1 must not make a whole object look damaged, nor may 0 of 1 look
  // healthy.
  const Case cases[] = {{50, 50, true}, {26, 50, true}, {25, 50, false}, {-1, 50, false},
                        {126, 250, true}, {125, 250, false}, {1, 1, true}, {0, 1, false}};
  for (const Case& c : cases) {
    const uint32_t r = place_object({.hit_points = c.hit_points, .full = c.full});
    draw(r);
    EXPECT_EQ(bodies(), c.healthy ? (std::vector<uint32_t>{kBody, kGear}) : (std::vector<uint32_t>{kBodyDamaged, kGearDamaged}))
        << c.hit_points << " of " << c.full;
    run(kKillProcess, {r});
  }
}

TEST_F(Kind28Draw, TheGearScrollsByTheDistanceAlongTheHeadingModulo64WithItsSign) {
  struct Case {
    float x, y;
    uint16_t heading;
    float factor;
    uint32_t word;
  };
  // The distance is multiplied by the factor, truncated, and reduced modulo 64 with its sign kept.
  // So 127.9 gives 127 and then 63, and -65 gives -1, stored as 0xFFF. At a quarter turn only x
  // counts, which is why the y of 999 has no effect, and at a half turn the sign flips: 200 x 0.25
  // becomes -50, or 0xFCE.
  const Case cases[] = {
      {0.0f, -140.5f, 0, 0.5f, 0xF2000FFA},       // t = -70: m = -6
      {0.0f, 141.0f, 0, 0.5f, 0xF2000006},        // t = 70
      {-140.0f, 999.0f, 0x4000, 0.5f, 0xF2000FFA},  // along x at a quarter turn
      {0.0f, 127.9f, 0, 1.0f, 0xF200003F},        // t = 127: m = 63
      {0.0f, -128.0f, 0, 1.0f, 0xF2000000},       // t = -128
      {0.0f, -65.0f, 0, 1.0f, 0xF2000FFF},        // t = -65: m = -1
      {0.0f, -0.9f, 0, 1.0f, 0xF2000000},         // t = 0
      {0.0f, 200.0f, 0x8000, 0.25f, 0xF2000FCE},  // backwards: t = -50
  };
  for (const Case& c : cases) {
    // The factor is game data read at the draw, so it has to be written before each one.
    K(k::kScrollFactor, c.factor);
    const uint32_t r = place_object({.x = c.x, .y = c.y, .heading = c.heading});
    draw(r);
    ASSERT_EQ(commands_seen.size(), 2u);
    EXPECT_EQ(commands_seen[1], (std::vector<uint32_t>{c.word, 0x0007C0FC})) << c.x << ", " << c.y;
    run(kKillProcess, {r});
  }
}

TEST_F(Kind28Draw, ColoursComeFromTheColourIdInSetUpKind10AndAreBlackWithoutAnOwner) {
  // The colour routine gives its result through three addresses in a1 to a3. Three different bytes
  // show that red, green and blue are not mixed up.
  Recorder& colour = fake(game::units::kColourForId).does([this](uint8_t*, quorl_context* ctx) {
    for (int i = 0; i < 3; ++i) mem.write_u8(quorl::arg_u32(ctx, quorl::r_a1 + i), static_cast<uint8_t>(0x11 * (i + 1)));
  });
  mem.write_u32(kSetupKind, 10);
  // The stamp's low half is the colour id, read signed.
  const uint32_t r = place_object({.owner = 1, .stamp = 0x1234FFFE});
  draw(r);
  EXPECT_EQ(colour.count(), 1u);
  // The low half 0xFFFE arrives widened with its sign, as -2; the upper half 0x1234 must not reach
  // the call.
  EXPECT_EQ(colour.last().a[0], 0xFFFFFFFEu);
  EXPECT_EQ(commands_seen.at(0), (std::vector<uint32_t>{0xFB000000, 0x112233FF}));
  // Back in an ordinary set-up the colour comes from the owner, and an object without one gets
  // black. The last byte stays 0xFF in both cases.
  mem.write_u32(kSetupKind, 2);
  const uint32_t nobody = place_object({.owner = 0x7F});
  draw(nobody);
  EXPECT_EQ(commands_seen.at(0), (std::vector<uint32_t>{0xFB000000, 0x000000FF}));
}

TEST_F(Kind28Draw, NothingIsQueuedOutOfViewOrWithoutAGridEntry) {
  const uint32_t r = place_object();
  mask->returns(0x300);  // only the low byte counts
  draw(r);
  // The view test is the first step and the only one made: without a view no lights are set up and
  // no matrix is built.
  EXPECT_EQ(names(), (std::vector<std::string>{"entryViewMask"}));
  const uint32_t loose = place_object({.entry = 0xFFFF});
  mask->returns(0xFF);
  draw(loose);
  // Without an entry the views are not even asked for, although the mask would allow all of them.
  EXPECT_TRUE(names().empty());
}

// ---- through the area messages -------------------------------------------------------------------

TEST_F(Kind28Damage, AreaMessagesTellTheObjectEveryWaveStepUntilTheWaveReachesItAndDamageItOnce) {
  // The object's squared distance from the centre is 900; with its radius 25 a wave of radius r
  // reaches it when r x r + 25 >= 900.
  const uint32_t r = place_object({.x = 130.0f, .y = 200.0f, .hit_points = 50});
  // Counts the calls and passes them on to the real routine, so the object takes real damage while
  // the test sees how often it was told.
  Recorder& told = fake(kFalloffDamage, "itemObject28FalloffDamage").does(objects::itemObject28FalloffDamage);
  const uint32_t centre = scratch(16);
  words(centre, {bits(100.0f), bits(200.0f), bits(0.0f)});
  // The message returns the number of objects that answered its query, here 1, and keeps a hit for
  // each of them. No damage is dealt yet.
  ASSERT_EQ(run(objects::kSendAreaMessage, {centre, 1, 2, 40}, {1, 0}), 1u);
  EXPECT_EQ(mem.read_u32(area::kCount), 1u);
  // The stored key makes the wave tell the object at every step; whether the wave is near enough
  // is decided by the object itself.
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(area::kHits + area::kHitKey)), area::kAlwaysKey);
  std::vector<int> steps;
  for (uint32_t radius : {10u, 20u, 29u, 30u, 40u, 50u}) {
    // Only the difference is kept, so each entry of steps is the number of calls made for that one
    // radius.
    const size_t before = told.count();
    run(objects::kSendAreaMessageCode5, {radius});
    steps.push_back(static_cast<int>(told.count() - before));
  }
  // At 29 the sum is 841 + 25 = 866, short of 900, so the object is told but not reached. At 30 it
  // is reached, and from then on the wave leaves it alone, or the radii 40 and 50 would damage it
  // again.
  EXPECT_EQ(steps, (std::vector<int>{1, 1, 1, 1, 0, 0}));
  // Reached at radius 30: 40 x (1000 - 900) / 1000.
  EXPECT_EQ(mem.read_u16(r + k::kHitPoints), 46u);
  EXPECT_EQ(notices(), (std::vector<std::pair<uint32_t, uint32_t>>{{player(0), 10}}));
  // The hit is marked as accepted, and this mark is what ends the telling.
  EXPECT_EQ(mem.read_u32(area::kHits + area::kHitSerial), area::kAccepted);
}

}  // namespace kind28_damage_test
}  // namespace
}  // namespace kind28test
