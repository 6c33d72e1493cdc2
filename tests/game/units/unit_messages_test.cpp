// The messages of a unit's process on a fixture level: routing, contacts by the sender's kind
// (crushing, collisions, hits), the collision of two moving units, the mount matrix, the blast
// start and progress with its corner kicks, push, spin and damage, conversions and transfers, and
// area damage through the real broadcastAreaMessage.
#include <cmath>

#include "game/units/unit_messages.h"
#include "tests/game/units/drive_world.h"

namespace drivetest {
namespace {
namespace unit_messages_test {

namespace msg = game::units::message_data;
// The routine is run for real in the area damage test, so the message reaches the unit along the
// game's own path instead of through send_to.
constexpr uint32_t kBroadcastAreaMessage = 0x800A2C6C;
// The pose test builds its expected matrices with the game's own matrix routines, so the hull pose
// can be compared word for word.
constexpr uint32_t kSetIdentityMatrix = 0x8009EEE0, kSetMatrixYawAndTranslation = 0x8009EFD4;
constexpr uint32_t kScaleMatrix = 0x8009F824;

// Drives the unit's process message handler directly and judges it by three things: the reply
// block, the unit's fields, and what the faked routines were asked to do. Hits, effects, sounds
// and holds are recorded instead of run, so a test sees the handler's own decisions without their
// consequences.
class Messages : public DriveTest {
 protected:
  // Runs after the base fixture's set-up, whose world it builds on. The pointers it fills are
  // dereferenced by the tests without a check.
  void SetUp() override {
    DriveTest::SetUp();
    const struct {
      uint32_t at;
      float value;
    } constants[] = {
        {msg::kMountHeightScale, 2.0f}, {msg::kPlainSizeScale, 1.0f}, {msg::kFullSizeScale, 1.0f},
        {msg::kHaloScale, 0.5f},        {msg::kGroundKick, 3.0f},     {msg::kFalloffReach, 100.0f},
        {msg::kSpin, 0.5f},             {msg::kAirKick, 2.0f},        {msg::kFalloffFar, 0.25f},
        {msg::kFalloffSlope, 0.5f},     {msg::kFalloffNear, 1.0f},    {msg::kPushRandom, 0.0f},
        {msg::kPushBase, 4.0f},
    };
    // The handler reads these factors from memory, so plain values keep the expected results
    // computable by hand. A smoothed height of 6, for instance, becomes 12 under the mount height
    // scale of 2.
    for (const auto& c : constants) K(c.at, c.value);
    stop = &fake(units::kStopUnitSounds);
    hit = &fake(units::kApplyHitToUnit);
    notify = &fake(units::kNotifyPlayer);
    cue = &fake(units::kPlayUnitCue);
    sparkle = &fake(game::objects::kSpawnObjectKind61);
    halo = &fake(game::objects::kSpawnObjectKind60);
    effect = &fake(game::weapons::kSpawnEffect);
    roll = &fake(units::kRandomisedImpactAmount);
    group_hook = &fake(units::kUnitGroupChangeHook);
    hold = &fake_hook(game::units::startBehaviourHold, "startBehaviourHold");
    mode = place_mode_definition();
    bytes(mode + game::units::mode_definition::kConversion, {40, 3});
    // The block has room for the largest reply, the pose: a matrix of 64 bytes and the zone byte.
    reply = scratch(0x48);
  }
  // Sends the message to the unit's process from `sender`; the reply block is cleared first.
  void send_to(uint32_t u, uint32_t sender, uint32_t id, uint32_t data) {
    // The filler is a pattern and not zero, so a reply the handler left alone (0xA5A5A5A5 as a
    // word, 0xA5 as a byte) differs from one it wrote, even a written 0.
    for (uint32_t i = 0; i < 0x48; i += 4) mem.write_u32(reply + i, 0xA5A5A5A5);
    // The reply block is the fifth argument and so goes in the second list, for the stack.
    run(units::kUnitProcessMessage, {process(u), sender, id, data}, {reply});
  }
  // Contact replies are checked as a word, those to the blast messages 4 and 5 as a byte.
  uint32_t reply_word() const { return mem.read_u32(reply); }
  uint8_t reply_byte() const { return mem.read_u8(reply); }
  // The top four bits hold one blast mark for each corner of the unit's box. The ground contact
  // bits lie in the low nibble and are masked off.
  uint16_t marks(uint32_t u) const { return mem.read_u16(u + ur::kBody + mb::kContactFlags) & 0xF000; }
  // The position (1, 2) is arbitrary. 0x1234 stands in the upper half of the fourth word, and the
  // handler is expected to hand it on as plain 0x1234. A collision also needs the sender's body in
  // the last word.
  uint32_t contact_record(uint32_t amount = 0, uint32_t attacker = 0, uint32_t body = 0) {
    const uint32_t c = scratch(uk::kBytes);
    words(c, {float_bits(1), float_bits(2), 0, 0x12340000, amount, attacker, 0, 0, body});
    return c;
  }

  Recorder *stop, *hit, *notify, *cue, *sparkle, *halo, *effect, *roll, *group_hook, *hold;
  uint32_t mode = 0, reply = 0;
};

// send_to refills the reply before each message, so the reply check below covers id 100 alone,
// while the hit points check covers the three ids together.
TEST_F(Messages, RoutingIgnoresUnknownIdsAndProcessesWithoutAUnit) {
  const uint32_t u = unit(0, 0);
  const uint32_t sender = place_process(kWallKind);
  const uint32_t hp_before = static_cast<uint32_t>(hit_points(u));
  for (uint32_t id : {6u, 7u, 100u}) send_to(u, sender, id, contact_record());
  EXPECT_EQ(reply_word(), 0xA5A5A5A5u);
  EXPECT_EQ(static_cast<uint32_t>(hit_points(u)), hp_before);
  send_to(u, sender, 2, 0);
  EXPECT_EQ(stop->last().a[0], u);
  // Without a unit even message 2 does nothing.
  const uint32_t p = process(u);
  // This word ties the process to its unit. With it zero the handler has nothing to act on, and
  // the stop count stays at the 1 from the message before.
  mem.write_u32(p + 0xC, 0);
  run(units::kUnitProcessMessage, {p, sender, 2, 0}, {reply});
  EXPECT_EQ(stop->count(), 1u);
}

// A hit replies 1, or 5 when kinds 37, 38 and 50 meet a unit with shield points left. A bullet
// replies 1 even against a shield. Kind 28 is answered with 1 but does no hit, and an unhandled
// kind leaves the reply untouched.
TEST_F(Messages, ContactsBySenderKind) {
  const struct {
    const char* what;
    int kind;
    int type;
    int32_t shield;
    // An amount of 0 marks a row that expects no hit at all. Types 2 and 13 take a third of the
    // flame's amount, 90 / 3 = 30.
    uint32_t reply, amount, plain;  // amount as applyHitToUnit gets it
  } cases[] = {
      {"bullet", 11, 3, 5, 1, 90, 0},       {"shielded 37", 37, 3, 5, 5, 90, 0}, {"bare 37", 37, 3, 0, 1, 90, 0},
      {"shielded 38", 38, 3, 1, 5, 90, 0},  {"shielded 50", 50, 3, 1, 5, 90, 0}, {"flame", 35, 3, 0, 1, 90, 1},
      {"flame on type 2", 35, 2, 0, 1, 30, 1}, {"flame on type 13", 35, 13, 0, 1, 30, 1},
      {"kind 28", 28, 3, 0, 1, 0, 0},       {"another kind", 29, 3, 0, 0xA5A5A5A5, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t u = unit(0, 0, 0, 0, c.type);
    mem.write_u32(u + ur::kShieldPoints, static_cast<uint32_t>(c.shield));
    const uint32_t contact = contact_record(90, 0x80236000);
    const size_t hits = hit->count();
    send_to(u, place_process(c.kind), 0, contact);
    EXPECT_EQ(reply_word(), c.reply);
    if (c.amount == 0) {
      EXPECT_EQ(hit->count(), hits);
    } else {
      ASSERT_EQ(hit->count(), hits + 1);
      const Seen s = hit->last();
      EXPECT_EQ(args(s, 4), (std::vector<uint32_t>{u, c.amount, 0x80236000, 0}));
      // The hit also gets the address one word past the reply word checked above, and the last
      // argument is 1 for flames alone.
      EXPECT_EQ(stack(s, 4), (std::vector<uint32_t>{contact, 0x1234, reply + 4, c.plain}));
    }
    // The next case puts its unit on the same spot, so this one's collision entry has to leave the
    // grid first.
    run(col::kGridRelease, {entry_of(u)});
  }
}

TEST_F(Messages, AFullSizeUnitCrushesAShrunkenOneButTwoShrunkenUnitsCollide) {
  Recorder& impulse = fake(col::kApplyCollisionImpulse);
  for (const bool sender_full : {true, false}) {
    SCOPED_TRACE(sender_full);
    const uint32_t small = unit(0, 0);
    const uint32_t a = create({.x = 200, .y = 0, .owner = 1});
    K(small + ur::kSizeScale, 0.5f);
    K(a + ur::kSizeScale, sender_full ? 1.0f : 0.25f);
    // The large value shows that crushing ignores hit points. It also stays exactly 5000 in the
    // collision case, because the faked impulse reports no damage.
    mem.write_u32(small + ur::kHitPoints, 5000);
    const size_t destroyed = destroy->count(), impulses = impulse.count();
    send_to(small, process(a), 0, contact_record(0, 0, body(a)));
    EXPECT_EQ(destroy->count(), destroyed + (sender_full ? 1 : 0));
    EXPECT_EQ(impulse.count(), impulses + (sender_full ? 0 : 1));
    EXPECT_EQ(reply_word(), sender_full ? 1u : 9u);  // a collision leaves the type its side applies
    if (sender_full) {
      // The record names attacker 0, yet the destroyer is 1: a crush is credited to the owner of
      // the sending unit, not to the record's attacker.
      EXPECT_EQ(args(destroy->last(), 3), (std::vector<uint32_t>{small, 1, 1}));
    } else {
      EXPECT_EQ(hit_points(small), 5000);
    }
    run(col::kGridRelease, {entry_of(small)});
    run(col::kGridRelease, {entry_of(a)});
  }
}

// The rumble level is the sender's mass times its speed, shifted right by 8 and capped at 10, and
// level 0 gives no rumble. The final reply is 10 when the receiving unit took damage and 9 when it
// did not, whatever the sender took.
TEST_F(Messages, ACollisionOfTwoMovingUnitsRumblesAndDamagesBothSides) {
  Recorder& impulse = fake(col::kApplyCollisionImpulse);
  player(1);
  const struct {
    uint16_t mass;
    float speed;
    uint16_t da, db;
    uint32_t rumble;  // 0: none
    uint32_t final_type;
  } cases[] = {
      {3, 200, 0, 0, 1, 9},   // 600 >> 8 is 2: level 1
      {1, 200, 5, 0, 0, 10},  // 200 >> 8 is 0: no rumble
      {10, 500, 0, 7, 10, 9}, // 5000 >> 8 is 19: at most 10
      {10, 500, 5, 7, 10, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.da << " " << c.db);
    // The receiver is the pad-driven unit here, and the rumble is for its player.
    const uint32_t b = unit(0, 0, 0, ur::kPadDriven);
    const uint32_t a = create({.x = 200, .y = 0, .owner = 1});
    mem.write_u16(body(a) + mb::kMass, c.mass);
    K(body(a) + mb::kSpeed, c.speed);
    // The impulse routine returns its damages through pointers, its sixth and seventh arguments at
    // sp + 0x14 and sp + 0x18. The fake writes them as halfwords, first the receiver's and then
    // the sender's.
    impulse.does([this, &c](uint8_t*, quorl_context* ctx) {
      const uint32_t sp = static_cast<uint32_t>(ctx->gpr[quorl::r_sp]);
      mem.write_u16(mem.read_u32(sp + 0x14), c.da);
      mem.write_u16(mem.read_u32(sp + 0x18), c.db);
    });
    const size_t rumbles = rumble->count();
    const uint32_t contact = contact_record(0, 0, body(a));
    send_to(b, process(a), 0, contact);
    const Seen s = impulse.last();
    // The receiver's body comes first and the sender's second. Swapping them would also swap which
    // unit each damage belongs to.
    EXPECT_EQ(args(s, 4), (std::vector<uint32_t>{body(b), body(a), float_bits(1.0f), b + ur::kPosition}));
    EXPECT_EQ(s.stack[0], contact);
    EXPECT_EQ(hit_points(b), 100 - c.da);
    EXPECT_EQ(hit_points(a), 100 - c.db);
    EXPECT_EQ(reply_word(), c.final_type);
    EXPECT_EQ(rumble->count(), rumbles + (c.rumble != 0 ? 1 : 0));
    if (c.rumble != 0) {
      // The last two numbers add up to 10: level 1 goes with 9, and the top level 10 with 0.
      EXPECT_EQ(args(rumble->last(), 4), (std::vector<uint32_t>{0, 10, c.rumble, 10 - c.rumble}));
    }
    run(col::kGridRelease, {entry_of(a)});
    run(col::kGridRelease, {entry_of(b)});
  }
}

// The request's data word picks the mount: 0 is the hull, 1 the turret. The zone byte follows the
// matrix in either case.
TEST_F(Messages, ThePoseIsTheHullOrTheTurretMountWithTheZone) {
  unit_type(3, {.flags = 0x4});
  const uint32_t t = ut::kTable + ut::kBytes * 3;
  K(t + ut::kPivot, 0.0f);
  K(t + ut::kPivot + 4, 10.0f);
  const uint32_t u = unit(100, 200, 0x4000);
  K(u + ur::kPosition + 8, 7.0f);
  // The smoothed height differs from the real height of 7, so the result shows which of the two
  // the turret mount used.
  K(u + 0x1C, 6.0f);
  mem.write_u16(u + ur::kTurret, 0x100);
  mem.write_u16(u + ur::kElevation, 0x20);
  mem.write_u8(u + ur::kZone, 1);
  const uint32_t expected = scratch(64), data = scratch(4);
  // The height is the middle translation component, between the level's x and y. The scale is
  // applied last, and a scale of 1 skips the call.
  const auto pose = [&](float x, float height, float y, uint32_t angle, float scale) {
    run(kSetIdentityMatrix, {expected});
    run(kSetMatrixYawAndTranslation, {expected, float_bits(x), float_bits(height), float_bits(y)}, {angle});
    if (scale != 1.0f) run(kScaleMatrix, {expected, float_bits(scale), float_bits(scale), float_bits(scale)});
  };
  // Words are compared as integers, which demands bit-for-bit equality. This suits the hull pose,
  // where no pivot has to be turned.
  const auto same = [&]() {
    for (uint32_t i = 0; i < 64; i += 4) EXPECT_EQ(mem.read_u32(reply + i), mem.read_u32(expected + i)) << i;
    EXPECT_EQ(mem.read_u8(reply + msg::kPoseZone), 1u);
  };
  const uint32_t sender = place_process(3);
  mem.write_u32(data, 0);
  send_to(u, sender, 1, data);
  pose(100, 7, 200, 0x4000, 1);
  same();
  // The turret: the pivot (0, 10) turned by 0x4000 is (10, 0); the height from the smoothed one.
  mem.write_u32(data, 1);
  send_to(u, sender, 1, data);
  // The angle is the sum of heading, turret and elevation: 0x4000 + 0x100 + 0x20 = 0x4120.
  pose(100 + 10, 6 * 2.0f, 200, 0x4120, 1);
  // The pivot is turned through sine and cosine, so its offset may miss a round 10 by a rounding
  // error. Hence the tolerance in place of an exact comparison.
  for (uint32_t i = 0; i < 64; i += 4) EXPECT_NEAR(mem.read_f32(reply + i), mem.read_f32(expected + i), 1e-3f) << i;
  // View choice 1: the height itself; a size scale other than 1 scales the matrix.
  mem.write_u32(mem.read_u32(u + ur::kOwner) + pr::kViewChoice, 1);
  K(u + ur::kSizeScale, 0.5f);
  send_to(u, sender, 1, data);
  pose(100 + 10, 7, 200, 0x4120, 0.5f);
  for (uint32_t i = 0; i < 64; i += 4) EXPECT_NEAR(mem.read_f32(reply + i), mem.read_f32(expected + i), 1e-3f) << i;
  EXPECT_EQ(mem.read_u8(reply + msg::kPoseZone), 1u);
}

// ---- blasts -------------------------------------------------------------------------------------

class Blasts : public Messages {
 protected:
  // The radius is an integer measured against squared distances, so 900 reaches a corner 30 away,
  // the limit included. Type 0 pushes and damages, type 1 converts. The default attacker is player
  // 1, which a test has to set up itself.
  uint32_t blast_record(float x, float y, int32_t radius, uint32_t type = 0, int32_t amount = 80,
                        uint32_t attacker = 1) {
    const uint32_t b = scratch(0x18);
    words(b, {float_bits(x), float_bits(y), static_cast<uint32_t>(radius), attacker, type,
              static_cast<uint32_t>(amount)});
    return b;
  }
  // The start message carries nothing but the zone in which the blast takes place.
  uint32_t layer_byte(uint8_t zone) {
    const uint32_t d = scratch(4);
    mem.write_u8(d, zone);
    return d;
  }
};

// A blast must be started before it can mark corners afresh, since marks left from an earlier one
// count as already reached. Reply 2 accepts the start, and a unit in another zone does not answer.
TEST_F(Blasts, TheStartClearsTheMarksOfAUnitInItsLayer) {
  const uint32_t u = unit(0, 0);
  const uint32_t sender = place_process(kWallKind);
  // Both nibbles are set so that clearing the marks can be seen to spare the ground contact bits:
  // 0xF00F becomes 0x000F.
  mem.write_u16(u + ur::kBody + mb::kContactFlags, 0xF00F);
  send_to(u, sender, 4, layer_byte(1));
  EXPECT_EQ(marks(u), 0xF000u);
  EXPECT_EQ(reply_byte(), 0xA5u);
  send_to(u, sender, 4, layer_byte(0));
  EXPECT_EQ(mem.read_u16(u + ur::kBody + mb::kContactFlags), 0x000Fu);
  EXPECT_EQ(reply_byte(), 2u);
}

// The unit's box corners lie at (+-20, +-30); a blast centred at (20, 0) with radius 900 reaches
// the two at x = 20 (30 away: 900) and not the others.
TEST_F(Blasts, ABlastPushesAndDamagesOnceMarksEachCornerItReachesAndIsDoneWhenAllAre) {
  player(1);
  const uint32_t u = unit(0, 0);
  const uint32_t sender = place_process(kWallKind);
  mem.write_u16(u + ur::kBody + mb::kContactFlags, 0xF);  // on the ground
  // The number of random draws shows which steps ran: one for each corner kick, plus one each for
  // the push and the spin.
  const uint32_t before = random_state();
  send_to(u, sender, 5, blast_record(20, 0, 900));
  EXPECT_EQ(draws_between(before, random_state(), 20), 4);  // two kicks, then the push and the spin
  // The corners come from the grid entry itself, so the test assumes nothing about their order.
  // Corner i owns the mark 0x1000 << i.
  const uint32_t corners = scratch(32);
  run(col::kGridEntryCorners, {entry(entry_of(u)), corners});
  uint16_t expected_marks = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if (mem.read_f32(corners + 8 * i) == 20.0f) expected_marks = static_cast<uint16_t>(expected_marks | (0x1000 << i));
  }
  EXPECT_EQ(marks(u), expected_marks);
  // The falloff at distance 20: 1 - 20 / 100 x 0.5 = 0.9; the damage 80 x 0.9.
  EXPECT_EQ(hit_points(u), 100 - 72);
  EXPECT_EQ(reply_byte(), 0xA5u);  // not done yet
  EXPECT_GT(speed(u), 0.0f);
  // The same blast grown over the other corners: their kicks, no second push or damage; done.
  const uint32_t grown = random_state();
  // This centre is 30 from the two corners still unmarked. Its amount of 10 must not show up in
  // the hit points, which stay at 28.
  send_to(u, sender, 5, blast_record(-20, 0, 900, 0, 10));
  EXPECT_EQ(draws_between(grown, random_state(), 20), 2);
  EXPECT_EQ(marks(u), 0xF000u);
  EXPECT_EQ(hit_points(u), 28);
  EXPECT_EQ(reply_byte(), 1u);
  // Marked: nothing more, but done.
  const uint32_t again = random_state();
  send_to(u, sender, 5, blast_record(0, 0, 5000));
  // An unchanged random state proves that no kick, push or spin ran, although this radius covers
  // every corner.
  EXPECT_EQ(random_state(), again);
  EXPECT_EQ(reply_byte(), 1u);
}

TEST_F(Blasts, AVanishedUnitIsDoneAndOneOutOfReachGetsNoReply) {
  const uint32_t u = unit(0, 0);
  const uint32_t sender = place_process(kWallKind);
  // The entry's radius is 37: a blast of radius 10 at distance 47 (squared 2209) is out of reach.
  send_to(u, sender, 5, blast_record(47, 0, 10));
  EXPECT_EQ(reply_byte(), 0xA5u);
  EXPECT_EQ(marks(u), 0u);
  // The blast is the same one that got no answer a moment ago, so the vanished state must be
  // decided before the reach.
  mem.write_u32(u + ur::kFlags, flags(u) | ur::kVanished);
  send_to(u, sender, 5, blast_record(47, 0, 10));
  EXPECT_EQ(reply_byte(), 1u);
}

// ---- conversion -----------------------------------------------------------------------------------

TEST_F(Blasts, ConversionBlasts) {
  // Player 1 is the human attacker, player 2 a computer on a team of its own, and player 3 shares
  // the team of the unit's owner.
  player(1, pr::kHuman);
  player(2, 0, 2);
  player(3, 0, 0);  // on player 0's team
  // The rows follow the handler's exits. The first three stop before any effect, and type 13 stops
  // after the cue and the sparkle. A resisted conversion holds the unit, while groups 0 and 4 show
  // the effects but keep their owner. The converting rows start in the group they must leave, 1 to
  // 2 for a human and 2 to 1 for a computer, so an unchanged group would fail.
  const struct {
    const char* what;
    uint32_t attacker;
    int type, group;
    uint32_t unit_flags;
    uint32_t roll;  // randomisedImpactAmount's answer: 0 resisted
    bool effect, held, converted;
  } cases[] = {
      {"a pad unit", 1, 3, 1, ur::kPadDriven, 1, false, false, false},
      {"the attacker's team", 3, 3, 1, 0, 1, false, false, false},
      {"no attacker", 127, 3, 1, 0, 1, false, false, false},
      {"type 13", 1, 13, 1, 0, 1, true, false, false},
      {"resisted", 1, 3, 1, 0, 0, true, true, false},
      {"resisted type 11", 1, 11, 1, 0, 0, true, true, false},
      {"to a human", 1, 3, 1, 0, 1, true, false, true},
      {"to a computer", 2, 3, 2, 0, 1, true, false, true},
      {"a main unit", 1, 3, 0, 0, 1, true, false, false},
      {"a unit in no list", 1, 3, 4, 0, 1, true, false, false},
      {"a counted object", 1, 3, 1, ur::kCountedObject, 1, true, true, false},
  };
  const uint32_t sender = place_process(kWallKind);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t u = create({.x = 0, .y = 0, .owner = 0, .type = c.type, .group = c.group, .flags = c.unit_flags});
    const uint32_t old_owner = mem.read_u32(u + ur::kOwner);
    // The roll also returns a hold time through its fifth argument, at sp + 0x10. The 45 written
    // here must turn up again in the hold of a resisted unit.
    roll->returns(c.roll).does([this](uint8_t*, quorl_context* ctx) {
      mem.write_u32(mem.read_u32(static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10), 45);
    });
    const size_t cues = cue->count(), effects = sparkle->count(), holds = hold->count(), halos = halo->count();
    // Group 4 has no counter, so index 0 stands in to keep the read in range. The value is used
    // for converted rows alone.
    const uint8_t count_before = group_counts(old_owner)[c.group < 4 ? c.group : 0];
    send_to(u, sender, 5, blast_record(0, 0, 900, 1, 0, c.attacker));
    EXPECT_EQ(reply_byte(), 1u);
    EXPECT_EQ(cue->count(), cues + (c.effect ? 1 : 0));
    EXPECT_EQ(sparkle->count(), effects + (c.effect ? 1 : 0));
    if (c.effect) {
      EXPECT_EQ(args(cue->last(), 2), (std::vector<uint32_t>{u, 18}));
    }
    // Type 11 is held by a bit in the unit itself and not through startBehaviourHold, so the two
    // ways are checked separately.
    const bool held_by_flag = c.held && c.type == 11;
    EXPECT_EQ(hold->count(), holds + (c.held && !held_by_flag ? 1 : 0));
    if (c.held && !held_by_flag) {
      EXPECT_EQ(mem.read_u32(u + ur::kBehaviourState), 26u);
      // A counted object is held for a fixed 60 even though its roll succeeded. The others take
      // the 45 from the roll.
      EXPECT_EQ(args(hold->last(), 3), (std::vector<uint32_t>{u, c.unit_flags == ur::kCountedObject ? 60u : 45u, 0}));
    }
    EXPECT_EQ((mem.read_u8(u + 0x16C) & 0x10) != 0, held_by_flag);
    const uint32_t new_owner = game::units::player_address(c.attacker);
    EXPECT_EQ(mem.read_u32(u + ur::kOwner), c.converted ? new_owner : old_owner);
    // The three halos need a successful roll, but not a change of owner: the main unit, the unit
    // in no list and the counted object get them too.
    EXPECT_EQ(halo->count(), halos + (c.roll != 0 && c.effect && c.type != 13 ? 3 : 0));
    if (c.converted) {
      const uint32_t joined = c.attacker == 1 ? 2 : 1;
      EXPECT_EQ(mem.read_u32(u + ur::kGroup), joined);
      EXPECT_EQ(mem.read_u8(u + ur::kOwnerIndex), c.attacker);
      // A converted unit joins at the head of its new list. The count of 1 holds because the
      // previous case removed its unit from its owner.
      EXPECT_EQ(group_list(new_owner, joined).front(), u);
      EXPECT_EQ(group_counts(new_owner)[joined], 1u);
      EXPECT_EQ(group_counts(old_owner)[c.group], count_before - 1);
      EXPECT_EQ(args(notify->last(), 2), (std::vector<uint32_t>{new_owner, 1}));
      // Taken out of the old list, back in the new one; the unit leaves both lists to the next case.
      run(units::kRemoveUnitFromOwner, {u});
    }
    run(col::kGridRelease, {entry_of(u)});
  }
}

// ---- area damage ----------------------------------------------------------------------------------

TEST_F(Messages, AreaDamageThroughTheBroadcastDestroysAboveItsHitPoints) {
  // A destroy mode of -1 marks the row in which the unit survives.
  const struct {
    uint32_t damage;
    int destroy_mode;
  } cases[] = {{600, 2}, {400, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    const uint32_t u = unit(0, 0);
    mem.write_u32(u + ur::kHitPoints, 500);
    const uint32_t point = scratch(12);
    const size_t destroyed = destroy->count();
    run(kBroadcastAreaMessage, {0, point, 100, c.damage}, {127, 0x8});
    // Damage of 600 against 500 leaves 1 hit point instead of a negative number, and the
    // destruction is requested separately. Damage of 400 is simply subtracted, which leaves 100.
    EXPECT_EQ(hit_points(u), c.destroy_mode >= 0 ? 1 : 500 - 400);
    EXPECT_EQ(destroy->count(), destroyed + (c.destroy_mode >= 0 ? 1 : 0));
    if (c.destroy_mode >= 0) {
      EXPECT_EQ(args(destroy->last(), 3), (std::vector<uint32_t>{u, 127, static_cast<uint32_t>(c.destroy_mode)}));
    }
    run(col::kGridRelease, {entry_of(u)});
  }
}

}  // namespace unit_messages_test
}  // namespace
}  // namespace drivetest

namespace drivetest {
namespace {
namespace unit_messages_test {

// Here the request comes from the real camera attachment, so both sides must agree on the reply's
// layout: the matrix first, then the zone.
TEST_F(Messages, TheCamerasPoseRequestTakesTheUnitsMountAndZone) {
  const uint32_t u = unit(100, 200);
  K(u + ur::kPosition + 8, 7.0f);
  mem.write_u8(u + ur::kZone, 1);
  const uint32_t offsets = scratch(24);
  // The offsets are six different numbers, so a mixed-up axis would show in the eye position.
  for (uint32_t i = 0; i < 6; ++i) K(offsets + 4 * i, static_cast<float>(i + 1));
  const uint32_t c = mem.read_u32(u + ur::kOwner) + pr::kCamera;
  run(units::kAttachCamera, {c, offsets, process(u), 0});
  EXPECT_EQ(mem.read_u8(c + game::units::camera_block::kZone), 1u);
  // The eye is the unit's hull frame (heading 0) moved by the first offsets.
  const uint32_t eye = c + game::units::camera_block::kEye;
  // The eye is stored as x, y and height: 100 + 1, 200 + 2 and 7 + 3. The pose matrix keeps the
  // height in the middle instead.
  EXPECT_EQ(mem.read_f32(eye), 101.0f);
  EXPECT_EQ(mem.read_f32(eye + 4), 202.0f);
  EXPECT_EQ(mem.read_f32(eye + 8), 10.0f);
}

}  // namespace unit_messages_test
}  // namespace
}  // namespace drivetest
