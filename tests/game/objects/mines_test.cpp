// Mines (kind 34) and drop patterns (kind 40): the spawn, arming, the messages by sender, code,
// state and type, the explosion, the rise and the spiral of shots, the blink, the grid's reclaim
// through reclaimDisposableObject, drop-pattern runs, and one scripted run made twice.
#include <algorithm>
#include <string>

#include "game/weapons/armed_objects.h"
#include "tests/game/weapons/item_world.h"

#include "tests/game/objects/mines_world.h"

namespace minetest {
namespace {
namespace mines_test {

// Runs the game's routines by address against emulated memory and compares the records, the logged
// calls and the random draws with worked-out values. Cases mostly create a record through its
// spawn routine, overwrite its state and grid entry where a certain starting point is needed, then
// send messages or step frames. The logs are shared by the whole fixture, so forget() separates
// setup calls from those being checked, and scripted draws must be loaded before the routine that
// consumes them. The level case and the repeated run build worlds of their own.
constexpr uint32_t kReclaimDisposableObject = 0x800A2DFC;
// Fill pattern for the reply buffer. A word that still holds it after a message was not changed by
// the handler, which tells "no answer" apart from an answer of zero.
constexpr uint32_t kNoReply = 0xDDDDDDDD;

class Mines : public MinesWorld {};

TEST_F(Mines, SpawnRegistersTheTypesBoxAndDrawsYawThenPhase) {
  for (uint32_t type : {0u, 1u}) {
    forget();
    mem.write_u32(game::kFrameCounter, 700 + type);
    const uint32_t r = spawn_mine(type, 6, {100.75f, -200.5f, 5.5f}, 2, 0x10005, 0x77);
    ASSERT_NE(r, 0u);
    const int32_t h = type == 0 ? kHalf0 : kHalf1;
    auto s = [](int32_t v) { return static_cast<uint32_t>(v); };
    // Four register arguments followed by nine stack words. The half size h depends on the type,
    // 12 for type 0 and 7 for type 1, and the last word is the zone.
    EXPECT_EQ(args(grid->last(), 9), (std::vector<uint32_t>{r, 100, s(-200), 5, s(-h), s(h), s(-h), s(h), 0, 10, 0,
                                                             0x100, 2}));
    // The yaw is the draw modulo 0xFFFF, not its low 16 bits: 0x10005 is 65541, so 6 is stored
    // where a mask would give 5.
    EXPECT_EQ(mem.read_u16(r + m::kYaw), 0x10005u % 0xFFFF) << type;
    EXPECT_EQ(mem.read_u32(r + m::kPhase), 0x77u);
    EXPECT_EQ(mem.read_u16(r + m::kEntry), kEntry);
    EXPECT_EQ(state(r), m::kArming);
    EXPECT_EQ(mem.read_u32(r + m::kType), type);
    EXPECT_EQ(mem.read_u32(r + m::kPlayer), 6u);
    EXPECT_EQ(mem.read_u32(r + m::kStamp), 700 + type);
    EXPECT_EQ(mem.read_u8(r + m::kZone), 2u);
    EXPECT_EQ(point_at(r + m::kPosition), (Point{100.75f, -200.5f, 5.5f}));
    EXPECT_EQ(draws.size(), 2u);
  }
  // Outside the zone's first rectangle nothing is spawned and nothing is drawn.
  forget();
  // With the bounds check refusing the point, the pending list does not grow and spawn_mine
  // reports 0. The check has to come before the draws, or a refused spawn would still advance the
  // generator.
  in_zone->returns(0);
  EXPECT_EQ(spawn_mine(0), 0u);
  EXPECT_TRUE(draws.empty());
  EXPECT_EQ(in_zone->last().f12, 100.0f);
  EXPECT_EQ(in_zone->last().f14, 200.0f);
  EXPECT_EQ(grid->count(), 0u);
}

// The comparison is strict: an age of 45 frames leaves the mine arming and 46 arms it. Both sides
// of the limit are tried on the same record, so the age runs from the spawn stamp and not from the
// last update.
TEST_F(Mines, ArmsOnlyWhenMoreThan45FramesHavePassed) {
  const uint32_t r = spawn_mine(0);
  const uint32_t stamp = mem.read_u32(r + m::kStamp);
  for (uint32_t age : {0u, 45u}) {
    mem.write_u32(game::kFrameCounter, stamp + age);
    updates();
    EXPECT_EQ(state(r), m::kArming) << age;
  }
  mem.write_u32(game::kFrameCounter, stamp + 46);
  updates();
  EXPECT_EQ(state(r), m::kArmed);
}

// One message to a mine: the sender, the code, the mine's state and type; what the mine becomes,
// the reply's first word and the calls made.
struct MessageCase {
  const char* name;
  int sender_kind;  // 4 a unit (its type below), 28, or another kind
  uint32_t unit_type;
  uint32_t code;
  int32_t state;
  uint32_t type;
  // The grid entry the mine holds when the message arrives; 0xFFFF means it holds none, so no
  // gridRelease is expected.
  uint16_t entry;
  int32_t after;
  // First word of the reply buffer afterwards: 13 when the mine answers a unit, kNoReply when the
  // buffer is left alone.
  uint32_t reply;
  std::vector<std::string> calls;
  // Index into kTriples; -1 skips the draw, speed and sound checks.
  int triple = -1;  // the set-off path whose speed a type-1 mine gets
};

// Rules that are easy to miss here: a unit of type 4 does not set off a type-0 mine but does set
// off a type-1 mine; an already exploding type-0 mine still answers a unit, without new calls;
// code 3 works whatever the sender's kind; code 5 changes an armed mine's state but leaves its
// grid entry for the next update to release.
const MessageCase kMessageCases[] = {
    {"unit on an armed type 0", 4, 0, 0, 1, 0, kEntry, 2, 13, {"gridRelease", "func_800A5BD8"}},
    {"unit on an armed type 0 without entry", 4, 0, 0, 1, 0, 0xFFFF, 2, 13, {"func_800A5BD8"}},
    {"unit of type 4 on an armed type 0", 4, 4, 0, 1, 0, kEntry, 1, kNoReply, {}},
    {"unit of type 4 on an armed type 1", 4, 4, 0, 1, 1, kEntry, 3, kNoReply,
     {"gridRelease", "randFloat", "playSoundAt"}, 1},
    {"unit on an armed type 1", 4, 0, 0, 1, 1, kEntry, 3, kNoReply, {"gridRelease", "randFloat", "playSoundAt"}, 1},
    {"unit on an exploding type 0", 4, 0, 0, 2, 0, 0xFFFF, 2, 13, {}},
    {"unit on an arming type 0", 4, 0, 0, 0, 0, kEntry, 0, kNoReply, {}},
    {"kind 28 on an armed type 0", 28, 0, 0, 1, 0, kEntry, 2, kNoReply, {"gridRelease", "func_800A5BD8"}},
    {"kind 28 on an armed type 1", 28, 0, 0, 1, 1, kEntry, 3, kNoReply,
     {"gridRelease", "randFloat", "playSoundAt"}, 2},
    {"kind 28 on an arming mine", 28, 0, 0, 0, 1, kEntry, 0, kNoReply, {}},
    {"another kind", 38, 0, 0, 1, 0, kEntry, 1, kNoReply, {}},
    {"broadcast on an armed type 0", 38, 0, 3, 1, 0, kEntry, 2, kNoReply, {"gridRelease", "func_800A5BD8"}},
    {"broadcast on an armed type 1", 38, 0, 3, 1, 1, kEntry, 3, kNoReply,
     {"gridRelease", "randFloat", "playSoundAt"}, 4},
    {"broadcast on a rising mine", 38, 0, 3, 3, 1, 0xFFFF, 3, kNoReply, {}},
    {"wave on an armed mine", 38, 0, 5, 1, 1, kEntry, 5, kNoReply, {}},
    {"wave on an exploding mine", 38, 0, 5, 2, 0, 0xFFFF, 2, kNoReply, {}},
    {"wave on an arming mine", 38, 0, 5, 0, 0, kEntry, 0, kNoReply, {}},
    {"code 1", 4, 0, 1, 1, 0, kEntry, 1, kNoReply, {}},
    {"code 2", 4, 0, 2, 1, 0, kEntry, 1, kNoReply, {}},
    {"code 6", 4, 0, 6, 1, 0, kEntry, 1, kNoReply, {}},
};

TEST_F(Mines, MessagesBySenderCodeStateAndType) {
  const uint32_t unit = scratch(0x100);
  const uint32_t reply = scratch(0x20);
  const uint32_t data = scratch(0x10);
  for (const MessageCase& c : kMessageCases) {
    SCOPED_TRACE(c.name);
    const uint32_t r = armed_mine(c.type, c.state, c.entry);
    const uint32_t sender = place_process(c.sender_kind);
    // The unit's type is read through the sender's owned pointer, so each case needs the process
    // record and the unit record joined before the send.
    mem.write_u32(sender + game::process_record::kOwned, unit);
    mem.write_u32(unit + game::units::unit_record::kType, c.unit_type);
    for (uint32_t w = 0; w < 0x20; w += 4) mem.write_u32(reply + w, kNoReply);
    mem.write_u32(game::kFrameCounter, 900);
    forget();
    // The single scripted float serves the type-1 paths. Type-0 paths make no draw, as their
    // expected call lists show.
    script = {0.5f};
    send(r, sender, c.code, data, reply);
    EXPECT_EQ(state(r), c.after);
    EXPECT_EQ(mem.read_u32(reply), c.reply);
    EXPECT_EQ(names(), c.calls);
    // The answer to a unit fills words 0, 2 and 3 and the point from 0x10 on. Word 1 must keep the
    // fill pattern, so the handler skips it and does not clear it.
    if (c.reply == 13) {
      EXPECT_EQ(mem.read_u32(reply + 4), kNoReply);
      EXPECT_EQ(mem.read_u32(reply + 8), 20u);
      EXPECT_EQ(mem.read_u32(reply + 0xC), 2u);
      EXPECT_EQ(point_at(reply + 0x10), (Point{100, 200, 5}));
    }
    // Being set off gives up the grid entry at once and marks it 0xFFFF, so that a later removal
    // cannot release the same entry again.
    if (c.after != c.state && (c.after == 2 || c.after == 3)) {
      EXPECT_EQ(mem.read_u16(r + m::kEntry), 0xFFFFu);
      if (c.entry != 0xFFFF) EXPECT_EQ(release->last().a[0], kEntry);
    }
    // The stamp is rewritten from the spawn frame to the set-off frame, because the explosion
    // delay is counted from it.
    if (c.after == 2 && c.state == 1) {
      EXPECT_EQ(mem.read_u32(r + m::kStamp), 900u);
      EXPECT_EQ(effect->last().stack[0], m::kTriggerEffect);
      EXPECT_EQ(effect_points.back(), (Point{100, 200, 5}));
    }
    // The speed is (draw + offset) * factor, and the range is only what randFloat is asked for. On
    // the unit path, triple {2, 1, 4} with a draw of 0.5 gives (0.5 + 1) * 4 = 6.
    if (c.triple >= 0) {
      const float* t = kTriples[c.triple];
      EXPECT_EQ(draws.at(0).range, t[0]);
      EXPECT_EQ(mem.read_f32(r + m::kSpeed), (0.5f + t[1]) * t[2]);
      EXPECT_EQ(args(sound->last(), 1), (std::vector<uint32_t>{52, bits(100), bits(200), bits(1), 1}));
    }
  }
}

// Called without a message, both routines still act on an armed mine only. With a draw of 0.25 the
// first gives (0.25 + 2) * 3 = 6.75 and the second (0.25 + 0.5) * 2 = 1.5, so mixed-up constants
// would show.
TEST_F(Mines, DirectTriggersUseTheirOwnSpeeds) {
  const std::pair<uint32_t, int> paths[] = {{0x800F2184, 0}, {0x800F2558, 3}};
  for (const auto& [vram, triple] : paths) {
    for (int32_t s : {0, 1, 2}) {
      const uint32_t r = armed_mine(1, s);
      forget();
      script = {0.25f};
      run(vram, {r});
      EXPECT_EQ(state(r), s == 1 ? 3 : s);
      if (s == 1) EXPECT_EQ(mem.read_f32(r + m::kSpeed), (0.25f + kTriples[triple][1]) * kTriples[triple][2]);
    }
  }
}

// The request holds the zone in its first byte and the flag at offset 4; the answer is a byte set
// to 1 with x and y at offsets 4 and 8. A mine that does not qualify must leave the zeroed answer
// as it was.
TEST_F(Mines, AreaQueryIsAnsweredOnlyByArmedMinesOfTheZoneWithoutFlag) {
  struct QueryCase {
    int32_t state;
    uint32_t flag;
    uint8_t zone;
    bool answered;
  };
  const QueryCase cases[] = {{1, 0, 1, true}, {0, 0, 1, false}, {2, 0, 1, false}, {1, 1, 1, false}, {1, 0, 2, false}};
  const uint32_t data = scratch(0x10), answer = scratch(0x10);
  // 0 stands for the path through message code 4; the other value is the address of the handler
  // itself. Both have to give the same answers.
  for (uint32_t via : {0u, 0x800F24F8u}) {
    for (const QueryCase& c : cases) {
      const uint32_t r = armed_mine(0, c.state);
      mem.write_u8(data, c.zone);
      mem.write_u32(data + 4, c.flag);
      words(answer, {0, 0, 0});
      if (via == 0) {
        send(r, 0, 4, data, answer);
      } else {
        run(via, {r, 0, data, answer});
      }
      EXPECT_EQ(mem.read_u8(answer), c.answered ? 1u : 0u) << c.state << c.flag << int(c.zone);
      EXPECT_EQ(mem.read_f32(answer + 4), c.answered ? 100.0f : 0.0f);
      EXPECT_EQ(mem.read_f32(answer + 8), c.answered ? 200.0f : 0.0f);
    }
  }
  // The wave as a function of its own.
  const uint32_t r = armed_mine(0);
  run(0x800F253C, {r});
  EXPECT_EQ(state(r), m::kRemoved);
}

// Set off at frame 1000, the mine is still listed and silent through 1008; on 1009 it broadcasts
// and leaves the list in the same update.
TEST_F(Mines, TypeZeroExplodesNineFramesAfterTheSetOffAndBlinksUntilThen) {
  const uint32_t r = armed_mine(0);
  mem.write_u32(game::kFrameCounter, 1000);
  send(r, place_process(28), 0, 0, 0);
  ASSERT_EQ(state(r), m::kExploding);
  forget();
  for (int f = 1; f <= 8; ++f) next_frame();
  EXPECT_EQ(broadcast->count(), 0u);
  EXPECT_EQ(kind_list(34), (std::vector<uint32_t>{r}));
  next_frame();
  EXPECT_EQ(args(broadcast->last(), 2), (std::vector<uint32_t>{1, r + m::kPosition, 108, 20, 2, 0xE49D0A}));
  EXPECT_TRUE(kind_list(34).empty());

  // The blink: ((frameCounter + phase) >> 3) & 1 for type 0, 0 for type 1; the view mask's low
  // byte goes to the queue, and a mask without it draws nothing.
  const uint32_t mine0 = spawn_mine(0, 2, {100, 200, 5}, 1, 0x2345, 3);
  const uint32_t mine1 = spawn_mine(1, 2, {100, 200, 5}, 1, 0x2345, 3);
  // With phase 3 these frames sit on both sides of each blink edge: 4 + 3 = 7 gives 0, 5 + 3 = 8
  // gives 1, 12 + 3 = 15 gives 1, and 13 + 3 = 16 gives 0 again.
  for (uint32_t now : {4u, 5u, 12u, 13u}) {
    mem.write_u32(game::kFrameCounter, now);
    forget();
    draw_pass();
    ASSERT_EQ(queue->count(), 2u);
    const std::vector<Seen> q = queue->calls();
    // The third argument is copied from the call itself and so is not checked. The model comes
    // from the type's model number, 3 or 5, looked up in the model table, and the final 5 is the
    // low byte of the mask 0x305.
    EXPECT_EQ(args(q[0], 3), (std::vector<uint32_t>{kModels + 3, kLights, q[0].a[2], 0, 0, ((now + 3) >> 3) & 1, 5}));
    EXPECT_EQ(args(q[1], 3), (std::vector<uint32_t>{kModels + 5, kLights, q[1].a[2], 0, 0, 0, 5}));
    EXPECT_EQ(views->last().f12, 100.0f);
    EXPECT_EQ(views->last().a[2], bits(10.0f));
  }
  // Both records were pending at the same time and end up in spawn order, which the q[0] and q[1]
  // checks above rely on. Records linked one update at a time come out newest first.
  ASSERT_EQ(kind_list(34), (std::vector<uint32_t>{mine0, mine1}));
  views->returns(0x300);
  forget();
  draw_pass();
  EXPECT_EQ(queue->count(), 0u);
}

// Each frame first adds the speed change of -1.5, which is not scaled by the frame time, then
// rises by speed * 2. From 8 the speeds add up to 17.5, so the height goes from 5 to 40 before the
// speed turns negative.
TEST_F(Mines, TypeOneRisesThenFiresSeventeenShotsInATurningSpiral) {
  const uint32_t r = armed_mine(1);
  mem.write_u16(r + m::kYaw, 0xF000);
  K(game::kFrameTimeScale, 2.0f);
  script = {1.0f};  // speed (1 + 1) * 4 = 8 by the unit path
  send(r, place_process(4), 0, 0, 0);
  ASSERT_EQ(mem.read_f32(r + m::kSpeed), 8.0f);
  forget();
  // Speeds 6.5, 5, 3.5, 2, 0.5, then -1: five rises of speed * 2.
  float height = 5.0f;
  for (float speed : {6.5f, 5.0f, 3.5f, 2.0f, 0.5f}) {
    next_frame();
    // The effect is handed the mine's own position field, yet sees it 3 lower than the height
    // before this frame's rise. The field is therefore lowered for the call and put back
    // afterwards, which is why the point must be copied while the call runs.
    EXPECT_EQ(effect_points.back(), (Point{100, 200, height - kTrailDrop}));
    height += speed * 2.0f;
    EXPECT_EQ(mem.read_f32(r + m::kPosition + 8), height);
    EXPECT_EQ(state(r), m::kRising);
  }
  // The sixth frame brings the speed to -1: the trail effect is still made, but the height stays
  // and the mine switches to shooting without firing yet.
  next_frame();
  EXPECT_EQ(state(r), m::kShooting);
  EXPECT_EQ(mem.read_u8(r + m::kShots), 17u);
  EXPECT_EQ(mem.read_f32(r + m::kPosition + 8), height);
  EXPECT_EQ(effect->count(), 6u);
  for (const Seen& e : effect->calls()) EXPECT_EQ(args(e, 2), (std::vector<uint32_t>{r + m::kPosition, 0, 1, bits(1), m::kTrailEffect, 0}));
  EXPECT_EQ(shot->count(), 0u);

  // The shots: pitch (r mod 10468) + 0x71C of an unsigned word, yaws 0xF000 + k * 0x2D2D.
  forget();
  // 6372 + 0x71C is exactly 0x2000. The second word tells unsigned from signed remainder:
  // 0xFFFFFFFF mod 10468 is 9703, giving a pitch of 11523, while a signed -1 would give 1819.
  ints = {6372, 0xFFFFFFFFu};  // pitches 0x2000, then 0xFFFFFFFF mod 10468 + 0x71C
  for (int k = 0; k < 17; ++k) {
    next_frame();
    const Seen s = shot->last();
    // The yaw wraps at 16 bits, and starting at 0xF000 makes this happen on the second shot:
    // 0xF000 + 0x2D2D becomes 0x1D2D.
    const uint32_t yaw = (0xF000u + 0x2D2Du * static_cast<uint32_t>(k)) & 0xFFFF;
    EXPECT_EQ(args(s, 6), (std::vector<uint32_t>{r + m::kPosition, 1, s.a[2], yaw, 2, m::kShotEffect, 15, 0, 0, 7})) << k;
    // One shot is fired per frame, and the record leaves the list in the same update as the
    // seventeenth.
    EXPECT_EQ(kind_list(34).empty(), k == 16);
  }
  ASSERT_EQ(shot_directions.size(), 17u);
  const uint32_t pitches[2] = {0x2000, 0xFFFFFFFFu % 10468 + 0x71C};
  // Only the first two draws are scripted, so only these two directions have known pitches. The
  // comparison is exact, so the products must be formed as the game forms them.
  for (int k = 0; k < 2; ++k) {
    const uint32_t yaw = (0xF000u + 0x2D2Du * static_cast<uint32_t>(k)) & 0xFFFF;
    const float cp = cosine(pitches[k]);
    EXPECT_EQ(shot_directions[k], (Point{cp * sine(yaw), cp * cosine(yaw), -sine(pitches[k])})) << k;
  }
  EXPECT_EQ(effect->count(), 1u);
  EXPECT_EQ(effect->last().stack[0], m::kEndEffect);
}

// The burst skips arming, rising and the grid: it draws a yaw but no phase and registers nothing.
// The wide inputs check the narrowing, as zone 0x104 is kept as the byte 4 and the draw 0xFFFF +
// 0x1234 is reduced to 0x1234.
TEST_F(Mines, BurstSpawnsAShootingTypeOneWithoutEntry) {
  mem.write_u32(game::kFrameCounter, 321);
  ints = {0xFFFF + 0x1234};
  run(game::objects::kSpawnProjectile34Burst, {point(1, 2, 3), 0x104, 0x7F});
  const uint32_t r = pending().back();
  EXPECT_EQ(state(r), m::kShooting);
  EXPECT_EQ(mem.read_u32(r + m::kType), 1u);
  EXPECT_EQ(mem.read_u16(r + m::kEntry), 0xFFFFu);
  EXPECT_EQ(mem.read_u8(r + m::kShots), 17u);
  EXPECT_EQ(mem.read_u16(r + m::kYaw), 0x1234u);
  EXPECT_EQ(mem.read_u8(r + m::kZone), 4u);
  EXPECT_EQ(mem.read_u32(r + m::kPlayer), 0x7Fu);
  EXPECT_EQ(mem.read_u32(r + m::kStamp), 321u);
  EXPECT_EQ(draws.size(), 1u);
  EXPECT_EQ(grid->count(), 0u);
}

// The message only marks the mine. The following update releases the entry, if there is one, and
// drops the record, so the log is cleared between the two steps.
TEST_F(Mines, RemovedMinesReleaseTheirEntryAtTheNextUpdate) {
  for (uint16_t entry : {uint16_t{kEntry}, uint16_t{0xFFFF}}) {
    const uint32_t r = armed_mine(0, m::kArmed, entry);
    send(r, 0, 5, 0, 0);
    forget();
    updates();
    EXPECT_EQ(names(), entry == 0xFFFF ? std::vector<std::string>{} : std::vector<std::string>{"gridRelease"});
    EXPECT_TRUE(kind_list(34).empty());
  }
}

// A mine without an entry is passed over, and one that is still arming can be taken. The taken
// mine loses its entry and is marked removed at once, so the second call moves on to entry 13.
// Kind 16 is asked only when no mine has an entry left.
TEST_F(Mines, TheGridReclaimsTheFirstMineWithAnEntry) {
  Recorder& kind16 = fake(game::weapons::kReclaimGridEntryKind16).returns(1);
  // New records go to the head of the list: the walk meets them last placed first.
  const uint32_t third = armed_mine(0, m::kArmed, 13);
  const uint32_t second = armed_mine(1, m::kArming, 12);
  const uint32_t first = armed_mine(0, m::kArmed, 0xFFFF);
  ASSERT_EQ(kind_list(34), (std::vector<uint32_t>{first, second, third}));
  forget();
  EXPECT_EQ(run(kReclaimDisposableObject), 1u);
  EXPECT_EQ(names(), (std::vector<std::string>{"gridRelease"}));
  EXPECT_EQ(release->last().a[0], 12u);
  EXPECT_EQ(mem.read_u16(second + m::kEntry), 0xFFFFu);
  EXPECT_EQ(state(second), m::kRemoved);
  EXPECT_EQ(state(third), m::kArmed);
  EXPECT_EQ(run(kReclaimDisposableObject), 1u);
  EXPECT_EQ(release->last().a[0], 13u);
  // None left: the kind-16 reclaim answers.
  forget();
  EXPECT_EQ(run(kReclaimDisposableObject), 1u);
  EXPECT_EQ(names(), (std::vector<std::string>{"reclaimGridEntryKind16"}));
  kind16.returns(0);
  EXPECT_EQ(run(kReclaimDisposableObject), 0u);
  EXPECT_EQ(run(game::objects::kReclaimGridEntryKind34), 0u);
}

// ---- drop patterns ----------------------------------------------------------------------------

class DropPatterns : public MinesWorld {
 protected:
  // The base setup must run first, since it prepares the memory and the recorders. The ground is
  // fixed at 7.5, unlike the pattern's origin height of 9, to show which of the two a drop uses.
  void SetUp() override {
    MinesWorld::SetUp();
    K(dp::kJitter, 1.0f);
    K(dp::kColumnOffset, 2.0f);
    K(dp::kJitterOffset, 0.5f);
    ground = &fake(game::collision::kGroundHeightAt).returns_float(7.5f);
  }
  // The arguments are wider than the fields that keep them: 0xABCD7 is stored as 0xBCD7 and zone
  // 0x302 as 2. The player word 0x1234503 reaches a mine whole but a gun only as its low byte, 3.
  uint32_t spawn_pattern(uint8_t mode) {
    const uint32_t origin = point(100, 200, 9), rows = point(10, 1, 0), columns = point(2, 20, 0);
    run(game::objects::kSpawnProjectile40, {origin, rows, columns, 0x1234503}, {0xABCD7, 0x302, mode});
    return pending().back();
  }
  // The cell's point with the jitter draws 0.25 and 0.75.
  static Point cell(int column, int row) {
    // Rows step by (10, 1) starting one step from the origin, and columns step by (2, 20) centred
    // on column 2. Cell (0, 0) is x = -4 + 110 + 0.25 - 0.5 = 105.75 and y = -40 + 201 + 0.75 -
    // 0.5 = 161.25. Keep the order of operations, as the results are compared exactly.
    const float x = ((static_cast<float>(column) - 2.0f) * 2.0f + (static_cast<float>(row + 1) * 10.0f + 100.0f)) + 0.25f;
    const float y = ((static_cast<float>(column) - 2.0f) * 20.0f + (static_cast<float>(row + 1) * 1.0f + 200.0f)) + 0.75f;
    return {x - 0.5f, y - 0.5f, 7.5f};
  }
  Recorder* ground = nullptr;
  // Drop points copied during the recorded spawn call, since the log itself keeps only their
  // address.
  std::vector<Point> dropped;
};

// One cell is handled per update, five columns by nine rows, and the pattern is gone after the
// 45th. Each cell draws two jitter floats and then one integer, hence 135 draws in the order f, f,
// i.
TEST_F(DropPatterns, ModeZeroDropsAMineOnEveryCellInRowMajorOrder) {
  Recorder& mines = fake(game::objects::kSpawnProjectile34).does([this](uint8_t*, quorl_context* ctx) {
    dropped.push_back(point_at(quorl::arg_u32(ctx, quorl::r_a0)));
  });
  const uint32_t r = spawn_pattern(0);
  EXPECT_EQ(mem.read_u32(r + dp::kColumn), 0u);
  EXPECT_EQ(mem.read_u16(r + dp::kValue), 0xBCD7u);
  EXPECT_EQ(mem.read_u8(r + dp::kZone), 2u);
  forget();
  for (int i = 0; i < 45; ++i) {
    script = {0.25f, 0.75f};
    // Multiplying by 8 puts the cell's parity in bit 3 of the draw. The type checked below follows
    // that bit: clear gives type 1, set gives type 0.
    ints = {static_cast<uint32_t>(i * 8)};
    EXPECT_EQ(kind_list(40).size() + pending().size(), 1u) << i;
    updates();
  }
  EXPECT_TRUE(kind_list(40).empty());
  ASSERT_EQ(mines.count(), 45u);
  std::string kinds;
  for (const effecttest::Draw& d : draws) kinds += d.is_int ? 'i' : 'f';
  EXPECT_EQ(kinds.size(), 135u);
  EXPECT_EQ(kinds.substr(0, 6), "ffiffi");
  const std::vector<Seen> drops = mines.calls();
  for (int i = 0; i < 45; ++i) {
    const int column = i % 5, row = i / 5;
    EXPECT_EQ(dropped[i], cell(column, row)) << i;
    EXPECT_EQ(args(drops[i]), (std::vector<uint32_t>{drops[i].a[0], 2, i % 2 == 0 ? 1u : 0u, 0x1234503})) << i;
  }
  EXPECT_EQ(sound->count(), 45u);
  EXPECT_EQ(args(sound->last(), 1), (std::vector<uint32_t>{19, bits(cell(4, 8).x), bits(cell(4, 8).y), bits(1), 2}));
  EXPECT_EQ(ground->last().a[1], 2u);
}

// A cell deploys only if column + row is a multiple of 3: columns 0 and 3 in row 0, column 2 in
// row 1, columns 1 and 4 in row 2, then the same again. That is five per three rows, 15 in all,
// and the skipped cells draw no integer.
TEST_F(DropPatterns, OtherModesDeployOnEveryThirdCell) {
  Recorder& guns = fake(game::weapons::kSpawnProjectile41).does([this](uint8_t*, quorl_context* ctx) {
    dropped.push_back(point_at(quorl::arg_u32(ctx, quorl::r_a1)));
  });
  spawn_pattern(2);
  forget();
  for (int i = 0; i < 45; ++i) {
    // Both scripts are loaded afresh for every update, so values left over from a skipped cell
    // cannot shift the draws of a later one.
    script = {0.25f, 0.75f};
    ints = {static_cast<uint32_t>(i)};
    updates();
  }
  EXPECT_TRUE(kind_list(40).empty());
  // The low two bits of the draw pick from this table, so a draw ending in 3 gives selector 4, not
  // 3.
  const uint32_t selectors[4] = {0, 1, 2, 4};
  std::vector<Point> expected;
  std::vector<std::vector<uint32_t>> expected_args;
  int drawn = 0;
  for (int i = 0; i < 45; ++i) {
    const int column = i % 5, row = i / 5;
    if ((column + row) % 3 != 0) continue;
    expected.push_back(cell(column, row));
    // The randInt scripts run one per update; a cell that draws takes the script of its update.
    expected_args.push_back({selectors[static_cast<uint32_t>(i) & 3], 0, 0xBCD7, 2, 3});
    ++drawn;
  }
  EXPECT_EQ(drawn, 15);
  EXPECT_EQ(dropped, expected);
  ASSERT_EQ(guns.count(), 15u);
  for (int k = 0; k < 15; ++k) {
    std::vector<uint32_t> got = args(guns.calls()[k], 1);
    // The point's address is blanked because only its contents matter, and those were compared
    // through dropped.
    got[1] = 0;
    EXPECT_EQ(got, expected_args[k]) << k;
  }
  int ints_drawn = 0;
  for (const effecttest::Draw& d : draws) ints_drawn += d.is_int;
  EXPECT_EQ(ints_drawn, 15);
  EXPECT_EQ(sound->count(), 15u);
  EXPECT_EQ(sound->last().a[0], 23u);
}

// Spawning of kind 41 is not replaced here, so the guns are read back from their records. Of the
// 15 deploying cells, numbers 29, 33, 37 and 41 pick selector 1 and go to the recorder, which
// leaves 11 records in the list.
TEST_F(DropPatterns, ModeOneDeploysRealGuns) {
  // The spot test passes; selector 1 places its gun at once (a recorder), the others deploy.
  fake(game::weapons::kIsArmedObjectSpotFree, "isArmedObjectSpotFree").returns(1);
  Recorder& instant = fake(game::weapons::kSpawnArmedObject16);
  spawn_pattern(1);
  for (int i = 0; i < 45; ++i) {
    script = {0.25f, 0.75f};
    ints = {static_cast<uint32_t>(i)};
    updates();
  }
  namespace d = game::weapons::deploying_object;
  std::vector<uint32_t> types;
  for (uint32_t r : kind_list(41)) {
    types.push_back(mem.read_u8(r + d::kType));
    EXPECT_EQ(mem.read_u8(r + d::kOwner), 3u);
    EXPECT_EQ(mem.read_u16(r + d::kHeading), 0xBCD7u);
    EXPECT_EQ(mem.read_u8(r + d::kZone), 2u);
    EXPECT_EQ(mem.read_u16(r + d::kEntry), kEntry);
  }
  // The cells with (column + row) mod 3 = 0 draw; selectors by the draw & 3, the newest gun first
  // in the list.
  std::vector<uint32_t> expected;
  const uint32_t selectors[4] = {0, 1, 2, 4};
  int instants = 0;
  for (int i = 44; i >= 0; --i) {
    if ((i % 5 + i / 5) % 3 != 0) continue;
    const uint32_t sel = selectors[static_cast<uint32_t>(i) & 3];
    if (sel == 1) {
      ++instants;
    } else {
      expected.push_back(sel);
    }
  }
  EXPECT_EQ(types, expected);
  EXPECT_EQ(instant.count(), static_cast<size_t>(instants));
}

// Uses a complete level load in place of the mine fixture. The item's second parameter chooses the
// type, 0 giving type 0 and 5 giving type 1, and both mines must get a grid entry and player 0x7F.
TEST(MinesLevel, LevelItemsOfType27LayMinesOfNoPlayer) {
  gametest::GameWorld w;
  itemtest::prepare(w);
  w.start_processes();
  gametest::PackageBuilder p;
  p.zone({}, {itemtest::place(100, 4, 200, 0, {27, 0, 0, 0}), itemtest::place(-300, 6, 400, 0, {27, 5, 0, 0})});
  itemtest::ItemLevel level({p.build()});
  ASSERT_TRUE(level.load(w));
  // Spawned records wait in a pending list, so they have to be linked before the walk from the
  // list head can find them.
  w.run(0x800A1B44);  // linkPendingProcesses
  std::vector<std::pair<float, uint32_t>> mines;  // x and type
  // Links are 16-bit indices into the process pool with -1 as the end, so they must be read as
  // signed for the loop to stop.
  for (int16_t i = static_cast<int16_t>(w.mem.read_u16(m::kListHead)); i != -1;) {
    const uint32_t r = game::kProcessPool + game::kProcessRecordSize * static_cast<uint32_t>(i);
    mines.emplace_back(w.mem.read_f32(r + m::kPosition), w.mem.read_u32(r + m::kType));
    EXPECT_EQ(w.mem.read_u32(r + m::kPlayer), 0x7Fu);
    EXPECT_EQ(static_cast<int32_t>(w.mem.read_u32(r + m::kState)), m::kArming);
    EXPECT_NE(w.mem.read_u16(r + m::kEntry), 0xFFFFu);
    i = static_cast<int16_t>(w.mem.read_u16(r + game::process_record::kLink));
  }
  std::sort(mines.begin(), mines.end());
  EXPECT_EQ(mines, (std::vector<std::pair<float, uint32_t>>{{-300.0f, 1}, {100.0f, 0}}));
}

// ---- one scripted run, twice ------------------------------------------------------------------

class MineScript : public MinesWorld {
 public:
  // The class is created by hand and not by the test runner, so the pure virtual body has to be
  // defined, and play() calls SetUp and TearDown itself.
  void TestBody() override {}
  // Fifty frames take both mines past the 45-frame arming limit before they are set off: a by a
  // unit, b by the broadcast code. The next forty frames leave time for a's nine-frame fuse.
  void play() {
    SetUp();
    set_random_state(0x2468ACE1);
    mem.write_u32(game::kFrameCounter, 40);
    const uint32_t a = spawn_mine(0, 1, {10, 20, 0});
    const uint32_t b = spawn_mine(1, 2, {30, 40, 0});
    // Drops any scripted integers still waiting, so that later draws come from the generator
    // seeded above.
    ints.clear();
    for (int f = 0; f < 50; ++f) next_frame();
    const uint32_t unit = place_process(4);
    mem.write_u32(unit + game::process_record::kOwned, scratch(0x100));
    send(a, unit, 0, 0, scratch(0x20));
    run(0x800A1BE0, {unit});  // killProcess: the sender has no draw here
    send(b, 0, 3, scratch(0x20), 0);
    for (int f = 0; f < 40; ++f) next_frame();
    draw_pass();
    TearDown();
  }
};

// Each pass builds a new world inside the loop, so the digests can agree only if nothing carried
// over from the first run, or taken from outside the emulated memory, affects the result.
TEST(MinesTwice, AScriptedRunEndsWithTheSameMemory) {
  uint64_t digests[2];
  for (uint64_t& d : digests) {
    MineScript w;
    w.play();
    d = w.digest();
  }
  EXPECT_EQ(digests[0], digests[1]);
}

}  // namespace mines_test
}  // namespace
}  // namespace minetest
