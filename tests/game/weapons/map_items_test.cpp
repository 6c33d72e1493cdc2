// Map items (process kind 10) on the real pool, generator and math library, with recorders for the
// grid, the queues, the sound and the burst: the spawn's entry and settling, the contact answers
// and damage by sender, the messages and their separate bodies, the destruction's order and
// colours, the draw's matrices, colour command and spawn highlight, and an item the grid had no
// entry for.
#include "game/weapons/map_items.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/frontend/contract.h"
#include "game/objects/area_messages.h"
#include "tests/game/weapons/pickup_world.h"

namespace {
namespace map_items_test {

using namespace pickuptest;
namespace w = game::weapons;
namespace mi = game::weapons::map_item;
namespace ge = game::collision::grid_entry;

// The removal and damage routines are called by address through run. Damage takes the item and an
// amount, removal the item alone, so neither needs a message or a sender.
constexpr uint32_t kRemoveMapItem = 0x800D8050, kDamageMapItem = 0x800D8380;
constexpr uint32_t kTaken = 5;  // a GridEntry handed to the spawn
// Fill for answer buffers before a message goes out. A word that still holds it afterwards was not
// written, which a plain 0 could not show.
constexpr uint32_t kAnswerPattern = 0x5A5A5A5A;

// Turns a signed value into the raw 32-bit word found in memory and argument registers, so s(-200)
// compares as 0xFFFFFF38.
uint32_t s(int32_t v) { return static_cast<uint32_t>(v); }

// Fixture for the item tests. Its constants are chosen so that damage, falloff and fading come out
// as whole numbers, and its helpers spawn an item, send it a message and run a draw pass with the
// logs emptied at the right moments.
class MapItems : public PickupWorld {
 protected:
  void SetUp() override {
    PickupWorld::SetUp();
    // A pad-driven unit's damage is (its u16 x its float - 100) x 256 with these two values, and
    // nothing at or below the threshold.
    K(w::kRamThreshold, 100.0f);
    K(w::kRamFactor, 256.0f);
    // 2^31, the point from which a float no longer fits a signed word, so its conversion to
    // unsigned has to take another route. One contact case drives the product past it.
    K(w::kRamSplit, 2147483648.0f);
    // scaleByFalloff: amount x (1 - d / 1000) x 1 + 0.
    K(game::objects::area::kFalloffDistance, 1000.0f);
    K(game::objects::area::kFalloffSlope, 1.0f);
    K(game::objects::area::kFalloffOffset, 0.0f);
    // An identity matrix: e % 5 == 0 picks elements 0, 5, 10 and 15, the diagonal of a 4 x 4.
    for (uint32_t e = 0; e < 16; ++e) K(w::kMapItemMatrixTemplate + 4 * e, e % 5 == 0 ? 1.0f : 0.0f);
    mem.write_u32(w::kMapItemMatrixTemplate + 64, 0);
    // Kind 2 is the setting for ordinary rules. Tests of kind 10, where a single point from a shot
    // is fatal and a destroyed item takes its colour from the colour id, write that themselves
    // before acting.
    mem.write_u32(game::frontend::match_setup::kMatchKind, 2);
    // All three coordinates have fractions, so truncation shows in what the grid is given: -200.2
    // must become -200 and not -201, and 12.9 must become 12.
    position = point(100.7f, -200.2f, 12.9f);
  }

  // Entry 0xFFFF asks the spawn for a new grid entry. The default for `by` is ~0u because a
  // default argument cannot name the member `owner`; that leaves 0 free to mean an item without an
  // owner.
  uint32_t spawn(uint32_t entry = 0xFFFF, uint8_t wreck = 0, uint32_t by = ~0u) {
    return run(w::kSpawnMapItem, {kType, position, kZone, kHeading}, {by == ~0u ? owner : by, entry, wreck});
  }
  // An item with these hit points (a wreck over entry kTaken), the log cleared.
  uint32_t item(int32_t hit_points, bool wreck = false) {
    const uint32_t r = spawn(wreck ? kTaken : 0xFFFF, wreck ? 1 : 0);
    // Written after the spawn, which sets 100 for an intact item and does not touch the field for
    // a wreck.
    mem.write_u32(r + mi::kHitPoints, s(hit_points));
    calls().clear();
    draws.clear();
    return r;
  }
  int32_t hit_points(uint32_t r) const { return static_cast<int32_t>(mem.read_u32(r + mi::kHitPoints)); }
  // Sends a message through the kind's handler; the answer word, the pattern when none was written.
  uint32_t message(uint32_t r, uint32_t sender, uint32_t code, uint32_t data) {
    const uint32_t answer = scratch(16);
    // The fill must precede the send, otherwise an answer left over from scratch memory could pass
    // for one the handler wrote.
    for (uint32_t k = 0; k < 16; k += 4) mem.write_u32(answer + k, kAnswerPattern);
    send(r, sender, code, data, answer);
    return mem.read_u32(answer);
  }
  void draw() {
    // Emptied before each pass so that index 0 is the model and index 1, if present, its
    // highlight.
    parts_queued.clear();
    draw_pass();
  }
  void kill(uint32_t r) { run(kKillProcess, {r}); }

  // Address of the x, y and height floats handed to the spawn. A test can overwrite them there
  // before it spawns.
  uint32_t position = 0;
};

// ---- spawn ------------------------------------------------------------------------------------------

TEST_F(MapItems, SpawnRegistersATruncatedBoxOrTakesOverTheGivenEntryThenSettlesOnIt) {
  // Entry 5 is watched in every case, also when the spawn is given 0xFFFF, where its flags and
  // radius must stay as they were.
  const uint32_t entry = game::collision::grid::kEntries + game::collision::grid::kEntryBytes * kTaken;
  struct Case {
    const char* what;
    uint32_t given;
    uint8_t wreck;
    uint32_t flags_after;  // of entry kTaken, from 0x051A228F
  };
  // From 0x051A228F a takeover sets 0x400000 and clears 0x8, giving 0x055A2287. A takeover as a
  // wreck instead clears the low four bits and sets 0x40, giving 0x051A22C0.
  for (const Case& c : {Case{"a new entry", 0xFFFF, 0, 0x051A228F}, Case{"taken over", kTaken, 0, 0x055A2287},
                        Case{"taken over as a wreck", kTaken, 1, 0x051A22C0}}) {
    SCOPED_TRACE(c.what);
    fresh_pool();
    words(entry, {0x051A228F, 0x1234});
    mem.write_u16(entry + ge::kRadius, 300);
    K(position, 70000.5f);  // its truncation cut to 16 bits: 4464
    // What the scripted settling writes as tilts. It also sets the height to 55.5, so the 12.9
    // passed in must not survive in the record.
    tilts = {0x0123, 0xFF00};
    const uint32_t r = spawn(c.given, c.wreck);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(mem.read_u32(r + game::process_record::kKind), 10u);
    EXPECT_EQ(mem.read_u32(r + mi::kType), static_cast<uint32_t>(kType));
    EXPECT_EQ(mem.read_f32(r + mi::kPosition), 70000.5f);
    EXPECT_EQ(mem.read_f32(r + mi::kPosition + 4), -200.2f);
    EXPECT_EQ(mem.read_f32(r + mi::kPosition + 8), 55.5f) << "the height settled on the grid";
    EXPECT_EQ(mem.read_u16(r + mi::kHeading), kHeading);
    EXPECT_EQ(mem.read_u32(r + mi::kOwner), owner);
    EXPECT_EQ(mem.read_u32(r + mi::kSpawnTime), s(kNow));
    EXPECT_EQ(mem.read_u8(r + mi::kZone), kZone);
    EXPECT_EQ(mem.read_u8(r + mi::kWreck), c.wreck);
    EXPECT_EQ(mem.read_u16(r + mi::kTiltX), 0x0123);
    EXPECT_EQ(mem.read_u16(r + mi::kTiltZ), 0xFF00);
    // A wreck keeps whatever its hit points held.
    EXPECT_EQ(mem.read_u32(r + mi::kHitPoints), c.wreck ? kPattern : 100u);
    if (c.given == 0xFFFF) {
      ASSERT_EQ(grid->count(), 1u);
      const Seen g = grid->last();
      // The grid gets whole coordinates while the record keeps the floats: 70000 - 65536 = 4464
      // goes out, 70000.5 stays.
      EXPECT_EQ(a_words(g, 0, 4), (std::vector<uint32_t>{r, 4464, s(-200), 12}));
      // The box bounds arrive as signed whole numbers, followed by the heading, the same 0x400000
      // bit that a takeover sets in an existing entry, and the zone.
      EXPECT_EQ(stack_words(g, 0, 9),
                (std::vector<uint32_t>{s(-20), 21, s(-30), 31, 2, 40, kHeading, 0x400000, kZone}));
      EXPECT_EQ(mem.read_u16(r + mi::kGridEntry), 77u);
    } else {
      // A takeover makes no grid call. The item stores the given index and the entry's owner word
      // changes from 0x1234 to the item's record.
      EXPECT_EQ(grid->count(), 0u);
      EXPECT_EQ(mem.read_u16(r + mi::kGridEntry), kTaken);
      EXPECT_EQ(mem.read_u32(entry + ge::kOwner), r);
    }
    EXPECT_EQ(mem.read_u32(entry + ge::kKindBits), c.flags_after);
    EXPECT_EQ(mem.read_u16(entry + ge::kRadius), c.wreck ? 10 : 300);
    // Settling runs once for new and taken entries alike. It is given the addresses of the tilts
    // inside the record, so the entry index has to be known before it is called.
    ASSERT_EQ(settle->count(), 1u);
    EXPECT_EQ(a_words(settle->last(), 0, 3),
              (std::vector<uint32_t>{c.given == 0xFFFF ? 77u : kTaken, r + mi::kTiltX, r + mi::kTiltZ}));
    calls().clear();
  }
}

TEST_F(MapItems, SpawnAtFrameZeroStampsMinus1000AndAFullPoolChangesNothing) {
  mem.write_u32(game::kFrameCounter, 0);
  // With a spawn time of -1000 the item already has an age of 1000 at frame 0, well past the 256
  // frames of the highlight.
  EXPECT_EQ(mem.read_u32(spawn() + mi::kSpawnTime), s(-1000));

  fresh_pool();
  const uint32_t entry = game::collision::grid::kEntries + game::collision::grid::kEntryBytes * kTaken;
  words(entry, {0xF, 0x1234});
  fill_pool();
  calls().clear();
  // With no free record the spawn has to give up before it touches the entry it was given. Had it
  // changed the entry first, the grid would point at an item that does not exist.
  EXPECT_EQ(spawn(kTaken, 1), 0u);
  EXPECT_EQ(mem.read_u32(entry + ge::kKindBits), 0xFu);
  EXPECT_EQ(mem.read_u32(entry + ge::kOwner), 0x1234u);
  EXPECT_TRUE(draws.empty());
  EXPECT_EQ(grid->count() + settle->count(), 0u);
}

// ---- contacts -------------------------------------------------------------------------------------

TEST_F(MapItems, ContactsAnswerAndDamageBySenderKindWreckHitPointsAndSetUpKind) {
  // The order is tied to the kinds array below, which is indexed by these enumerators.
  enum Sender { kComputerUnit, kPadUnit, kShot11, kShot35, kShot37, kShot38, kShot50, kKind3, kKind12, kKind51 };
  struct Case {
    const char* what;
    Sender sender;
    bool wreck;
    int32_t hit_points;
    uint16_t speed_or_damage;  // a pad unit's u16 +0x40, or a shot's damage
    float scale;               // a pad unit's float +0x30
    uint32_t setup;
    uint32_t answer;
    int32_t after;  // hit points afterwards, or kGone
  };
  // Marks a case that ends the item. It lies outside the hit points used here, and the item is
  // then checked for being gone instead of having its field read.
  constexpr int32_t kGone = -99999;
  // Damage that reaches the hit points is fatal: 99 against 100 leaves 1, 100 ends the item. Units
  // are answered 10, or 9 by a wreck; listed shots 1, or 2 by a wreck. Other kinds get 1 and do no
  // harm, wreck or not, and a wreck loses no hit points to anyone.
  const Case cases[] = {
      {"a computer-driven unit deals 30,000", kComputerUnit, false, 30000, 0, 0, 2, 10, kGone},
      {"... which leaves 1 of 30,001", kComputerUnit, false, 30001, 0, 0, 2, 10, 1},
      {"a computer-driven unit on a wreck", kComputerUnit, true, 50, 0, 0, 2, 9, 50},
      {"a pad-driven unit below the threshold", kPadUnit, false, 100, 10, 5.0f, 2, 10, 100},
      {"a pad-driven unit at the threshold", kPadUnit, false, 100, 20, 5.0f, 2, 10, 100},
      // (100.25 - 100) x 256 = 64.
      {"a pad-driven unit above it", kPadUnit, false, 100, 1, 100.25f, 2, 10, 36},
      // (5 x 1677793 - 100) x 256 = 2^31 + 65792: unsigned conversion, low 16 bits 256.
      {"a pad-driven unit past the split", kPadUnit, false, 300, 5, 1677793.0f, 2, 10, 44},
      {"a pad-driven unit on a wreck", kPadUnit, true, 100, 1, 100.25f, 2, 9, 100},
      {"a shot of kind 37", kShot37, false, 100, 40, 0, 2, 1, 60},
      {"damage one less than the hit points", kShot11, false, 100, 99, 0, 2, 1, 1},
      {"damage equal to the hit points", kShot35, false, 100, 100, 0, 2, 1, kGone},
      {"a kind-38 shot", kShot38, false, 100, 65535, 0, 2, 1, kGone},
      {"a shot on 0 hit points", kShot50, false, 0, 0, 0, 2, 1, kGone},
      {"a shot on a wreck", kShot50, true, 100, 40, 0, 2, 2, 100},
      {"set-up kind 10: one point is fatal", kShot37, false, 100, 1, 0, 10, 1, kGone},
      {"kind 3", kKind3, false, 100, 40, 0, 2, 1, 100},
      {"kind 12, not listed", kKind12, false, 100, 40, 0, 2, 1, 100},
      {"kind 12 on a wreck", kKind12, true, 100, 40, 0, 2, 1, 100},
      {"kind 51", kKind51, false, 100, 40, 0, 10, 1, 100},
  };
  // Must follow the order of Sender. The first two values are not used for spawning, because units
  // come from unit_sender.
  const int kinds[] = {4, 4, 11, 35, 37, 38, 50, 3, 12, 51};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_pool();
    mem.write_u32(game::frontend::match_setup::kMatchKind, c.setup);
    // Units keep a data block with amount 0: their damage comes from what they are and how they
    // move, not from the message.
    uint32_t sender = 0, data = hit_data(0);
    if (c.sender == kComputerUnit || c.sender == kPadUnit) {
      sender = unit_sender(c.sender == kPadUnit, c.speed_or_damage, c.scale);
    } else {
      sender = kind_sender(kinds[c.sender]);
      data = hit_data(c.speed_or_damage);
    }
    // Created after the sender because item clears the logs, so the burst count covers the message
    // alone.
    const uint32_t r = item(c.hit_points, c.wreck);
    EXPECT_EQ(message(r, sender, 0, data), c.answer);
    if (c.after == kGone) {
      EXPECT_FALSE(alive(r));
      EXPECT_EQ(burst->count(), 1u);
    } else {
      EXPECT_TRUE(alive(r));
      EXPECT_EQ(hit_points(r), c.after);
      EXPECT_EQ(burst->count(), 0u);
    }
    // Zeroes the flags of every unit record so that a unit set up for this case does not carry
    // over into the next.
    for (int u = 0; u < ur::kCount; ++u) mem.write_u32(ur::kTable + ur::kBytes * u + ur::kFlags, 0);
    calls().clear();
  }
}

// ---- messages ------------------------------------------------------------------------------------

TEST_F(MapItems, MessagesThreeToFiveDamageOrAnswerOnlyAnIntactItemWithHitPointsAndSixUpAreIgnored) {
  // Message 3's amount; message 4's zone and flag; message 5's squared radius 250 and centre 80:
  // 80 x (1 - 250 / 1000) = 60.
  const uint32_t direct = scratch(16), query = scratch(8), wave = scratch(24);
  // The amount of message 3 sits at +0x0C: 30 taken from 100 leaves 70. The wave's 60 leaves 40.
  mem.write_u32(direct + 0x0C, 30);
  // The zone is the top byte of the first word, and the second word is the flag, which must be 0
  // for the item to answer.
  words(query, {static_cast<uint32_t>(kZone) << 24, 0});
  mem.write_u32(wave + 0x08, 250);
  mem.write_u32(wave + 0x14, 80);
  struct Case {
    const char* what;
    uint32_t code, data;
    bool wreck;
    int32_t hit_points;
    int32_t after;
    bool answered;
  };
  const Case cases[] = {
      {"1: nothing", 1, direct, false, 100, 100, false},
      {"3: the data's amount", 3, direct, false, 100, 70, false},
      {"3 on a wreck", 3, direct, true, 100, 100, false},
      {"3 on 0 hit points", 3, direct, false, 0, 0, false},
      {"4: the item's place", 4, query, false, 100, 100, true},
      {"4 to a wreck", 4, query, true, 100, 100, false},
      {"4 to 0 hit points", 4, query, false, 0, 0, false},
      {"5: the falloff of the centre's amount", 5, wave, false, 100, 40, false},
      {"5 on a wreck", 5, wave, true, 100, 100, false},
      {"5 on 0 hit points", 5, wave, false, 0, 0, false},
      {"6", 6, direct, false, 100, 100, false},
      {"-1", 0xFFFFFFFF, direct, false, 100, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_pool();
    const uint32_t r = item(c.hit_points, c.wreck);
    // Three words, because an answered query writes a byte at +0 and the item's x and y at +4 and
    // +8.
    const uint32_t answer = scratch(12);
    words(answer, {kAnswerPattern, kAnswerPattern, kAnswerPattern});
    send(r, 0, c.code, c.data, answer);
    EXPECT_TRUE(alive(r));
    EXPECT_EQ(hit_points(r), c.after);
    if (c.answered) {
      EXPECT_EQ(mem.read_u8(answer), 1u);
      EXPECT_EQ(mem.read_f32(answer + 4), 100.7f);
      EXPECT_EQ(mem.read_f32(answer + 8), -200.2f);
    } else {
      EXPECT_EQ(mem.read_u32(answer), kAnswerPattern);
    }
    // The separate bodies of 3, 4 and 5 do the same.
    const uint32_t separate[] = {0, 0, 0, 0x800D871C, 0x800D8674, 0x800D86C4};
    // This also guards the array index below: code -1 is 0xFFFFFFFF as an unsigned value and
    // leaves here.
    if (c.code < 3 || c.code > 5) continue;
    // The handler has already taken its damage, so the hit points are put back first. Without
    // this, message 3 would leave 100 - 30 - 30 = 40 rather than 70.
    mem.write_u32(r + mi::kHitPoints, s(c.hit_points));
    words(answer, {kAnswerPattern, kAnswerPattern, kAnswerPattern});
    run(separate[c.code], {r, 0, c.data, answer});
    EXPECT_EQ(hit_points(r), c.after) << "separate body";
    EXPECT_EQ(mem.read_u32(answer) != kAnswerPattern, c.answered) << "separate body";
  }
}

TEST_F(MapItems, AnAreaQueryWithAFlagOrFromAnotherZoneIsNotAnswered) {
  // Intact and with hit points left, so only the flag or the foreign zone can be the reason for
  // silence.
  const uint32_t r = item(100);
  const uint32_t flagged = scratch(8), elsewhere = scratch(8);
  words(flagged, {static_cast<uint32_t>(kZone) << 24, 1});
  words(elsewhere, {static_cast<uint32_t>(kZone + 1) << 24, 0});
  EXPECT_EQ(message(r, 0, 4, flagged), kAnswerPattern);
  EXPECT_EQ(message(r, 0, 4, elsewhere), kAnswerPattern);
}

// ---- destruction ---------------------------------------------------------------------------------

TEST_F(MapItems, DestructionDrawsTheCueThenBurstsInTheColourReleasesAndEnds) {
  struct Case {
    const char* what;
    uint32_t draw;  // randInt's answer
    uint32_t cue;
    bool owned;
    uint32_t setup;
    std::array<uint8_t, 3> colour;
  };
  // The lowest bit of the draw picks the cue, odd 40 and even 4. The colour is the owner's or
  // black without one, except in set-up kind 10, where the colour id decides whether there is an
  // owner or not.
  const Case cases[] = {
      {"an odd draw, the owner's colour", 0x12345677, 40, true, 2, kOwnerColour},
      {"an even draw", 0x12345676, 4, true, 2, kOwnerColour},
      {"without owner: black", 3, 40, false, 2, {0, 0, 0}},
      {"set-up kind 10: the colour id's", 8, 4, true, 10, kIdColour},
      {"set-up kind 10 without owner", 9, 40, false, 10, kIdColour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_pool();
    mem.write_u32(game::frontend::match_setup::kMatchKind, c.setup);
    const uint32_t r = spawn(0xFFFF, 0, c.owned ? owner : 0);
    mem.write_u8(r + mi::kColourId, 7);
    calls().clear();
    ints = {c.draw};
    // 100 points equal the hit points of a fresh item, so this is fatal in both set-up kinds.
    run(kDamageMapItem, {r, 100});
    // The record has to end last: the burst is handed the address of the position inside it, and
    // the release needs the entry index stored there.
    EXPECT_EQ(destruction_calls(),
              (std::vector<std::string>{"randInt", "playSoundAt", "particleBurst", "gridRelease", "killProcess"}));
    const Seen cue = sound->last();
    EXPECT_EQ(a_words(cue, 0, 4),
              (std::vector<uint32_t>{c.cue, bits(100.7f), bits(-200.2f), bits(1.0f)}));
    EXPECT_EQ(cue.stack[0], kZone);
    const Seen b = burst->last();
    EXPECT_EQ(a_words(b, 0, 4),
              (std::vector<uint32_t>{model_address(kIntactModel), r + mi::kPosition, kHeading, kZone}));
    EXPECT_EQ(stack_words(b, 0, 5),
              (std::vector<uint32_t>{0, 0, c.colour[0], c.colour[1], c.colour[2]}));
    EXPECT_EQ(release->last().a[0], 77u);
    EXPECT_FALSE(alive(r));
  }
}

TEST_F(MapItems, MessageTwoBurstsAtOnceWithoutSoundInTheOwnersColourAndRemovalOnlyReleases) {
  // Kind 10 makes the difference visible. Destruction by damage would take the colour id's colour
  // here, but message 2 still bursts in the owner's.
  mem.write_u32(game::frontend::match_setup::kMatchKind, 10);
  const uint32_t r = item(100);
  message(r, 0, 2, 0);
  EXPECT_EQ(destruction_calls(), (std::vector<std::string>{"particleBurst", "gridRelease", "killProcess"}));
  EXPECT_EQ(stack_words(burst->last(), 2, 5),
            (std::vector<uint32_t>{kOwnerColour[0], kOwnerColour[1], kOwnerColour[2]}));
  EXPECT_FALSE(alive(r));

  const uint32_t removed = item(100);
  run(kRemoveMapItem, {removed});
  EXPECT_EQ(destruction_calls(), (std::vector<std::string>{"gridRelease", "killProcess"}));
  EXPECT_FALSE(alive(removed));
}

// ---- drawing -------------------------------------------------------------------------------------

TEST_F(MapItems, DrawTiltsThenTurnsTheModelAndColoursIt) {
  // Quarter turns have exact sines: the transform is (Rx Rz) Ry on the 3x3 with the translation
  // kept, or Ry alone without tilts (rows as the MatrixF stores them).
  struct Case {
    const char* what;
    std::array<uint16_t, 2> tilts;
    std::array<float, 9> rotation;
  };
  // Tilt 0x4000 is a quarter of the 65536 steps in a turn. For the z-only case Rz has the rows (0,
  // 1, 0), (-1, 0, 0), (0, 0, 1), so Rz Ry consists of Ry's second row, its first row negated and
  // its third row.
  const Case cases[] = {
      {"no tilt", {0, 0}, {0, 0, -1, 0, 1, 0, 1, 0, 0}},
      {"tilted about x and z", {0x4000, 0x4000}, {0, 1, 0, 1, 0, 0, 0, 0, -1}},
      {"tilted about z only", {0, 0x4000}, {0, 1, 0, 0, 0, 1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_pool();
    // Set before the item exists, since the tilts reach the record while the spawn settles.
    tilts = c.tilts;
    const uint32_t r = item(100);
    draw();
    ASSERT_EQ(mask->count(), 1u);
    EXPECT_EQ(mask->last().f12, 100.7f);
    EXPECT_EQ(mask->last().f14, -200.2f);
    EXPECT_EQ(a_words(mask->last(), 2, 4), (std::vector<uint32_t>{bits(90.0f), kZone}));
    EXPECT_EQ(a_words(lights->last(), 0, 2),
              (std::vector<uint32_t>{kZone, r + mi::kPosition}));
    ASSERT_EQ(parts_queued.size(), 2u) << "the model and its highlight";
    const Queued& q = parts_queued[0];
    EXPECT_EQ(q.model, model_address(kIntactModel));
    EXPECT_EQ(q.lights, kLights);
    EXPECT_EQ(q.list, 0u);
    // The third stack word is compared with itself and so may hold anything.
    EXPECT_EQ(q.stack, (std::vector<uint32_t>{0, 0x0B, q.stack[2], 1}));
    EXPECT_EQ(q.commands, (std::vector<uint32_t>{0xFB000000, 0x0A141EFF}));
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) EXPECT_EQ(q.m[4 * row + col], c.rotation[3 * row + col]) << row << col;
    }
    // The matrix keeps the height in the second component and the map's y in the third. 55.5 is
    // the settled height, not the 12.9 the item was spawned with.
    EXPECT_EQ((std::array<float, 4>{q.m[12], q.m[13], q.m[14], q.m[15]}),
              (std::array<float, 4>{100.7f, 55.5f, -200.2f, 1.0f}));
    EXPECT_EQ(q.cache, 0u);
  }
}

TEST_F(MapItems, TheHighlightShowsForTheFirst256FramesFadingAfter128AndNeverForAWreckOrALevelItem) {
  struct Case {
    int32_t age;
    int alpha;  // -1: not drawn
  };
  const uint32_t r = item(100);
  // Alpha stays 255 up to age 128 and then loses 2 a frame: 255 - 2 x (200 - 128) = 111 at age 200
  // and 1 at age 255. At age 256 the highlight is no longer queued.
  for (const Case& c : {Case{0, 255}, Case{100, 255}, Case{127, 255}, Case{128, 255}, Case{129, 253},
                        Case{200, 111}, Case{255, 1}, Case{256, -1}, Case{1000, -1}}) {
    SCOPED_TRACE(c.age);
    mem.write_u32(game::kFrameCounter, s(kNow + c.age));
    draw();
    ASSERT_EQ(parts_queued.size(), c.alpha < 0 ? 1u : 2u);
    if (c.alpha < 0) continue;
    const Queued& h = parts_queued[1];
    EXPECT_EQ(h.model, model_address(kHighlightModel));
    EXPECT_EQ(h.lights, 0u);
    EXPECT_EQ(h.list, 1u);
    EXPECT_EQ(h.matrix, parts_queued[0].matrix);
    EXPECT_EQ(h.stack, (std::vector<uint32_t>{0, 0x0B, h.stack[2], 2}));
    EXPECT_EQ(h.commands,
              (std::vector<uint32_t>{0xFA000000, 0xFF000000 | static_cast<uint32_t>(c.alpha), 0xFB000000, 0xFFFF0000}));
  }
  // Ended before the next part, whose count of queued models must cover the wreck alone.
  kill(r);

  const uint32_t wreck = item(100, true);
  // Brings the age back to 0, when an intact item would show its highlight at full strength.
  mem.write_u32(game::kFrameCounter, s(kNow));
  draw();
  ASSERT_EQ(parts_queued.size(), 1u);
  EXPECT_EQ(parts_queued[0].model, model_address(kWreckModel));
  kill(wreck);

  // The counter must be 0 before the spawn, as that is what makes the item a level item with spawn
  // time -1000.
  mem.write_u32(game::kFrameCounter, 0);
  item(100);
  for (uint32_t now : {0u, 1u, 255u}) {
    mem.write_u32(game::kFrameCounter, now);
    draw();
    EXPECT_EQ(parts_queued.size(), 1u) << "spawned at frame 0, drawn at " << now;
  }
}

TEST_F(MapItems, ColourIdsColourTheDrawInSetUpKind10AndNoViewDrawsNothing) {
  mem.write_u32(game::frontend::match_setup::kMatchKind, 10);
  const uint32_t r = item(100);
  mem.write_u8(r + mi::kColourId, 17);
  draw();
  ASSERT_FALSE(parts_queued.empty());
  EXPECT_EQ(parts_queued[0].commands, (std::vector<uint32_t>{0xFB000000, 0x405060FF}));
  // 0x100 has an empty low byte and counts as seen by no view. The scene lights are then not
  // applied either.
  mask->returns(0x100);
  calls().clear();
  draw();
  EXPECT_TRUE(parts_queued.empty());
  EXPECT_EQ(lights->count(), 0u);
}

// ---- an item without a grid entry ------------------------------------------------------------------

TEST_F(MapItems, AnItemTheGridHadNoEntryForKeepsItsHeightIsNotReleasedAndIsDrawn) {
  // 0xFFFF is the grid's answer when it has no entry to give. The tilts scripted next are not
  // zero, so a settling that ran by mistake would show in the record.
  grid->returns(0xFFFF);
  tilts = {0x1111, 0x2222};
  const uint32_t r = spawn();
  EXPECT_EQ(mem.read_u16(r + mi::kGridEntry), 0xFFFFu);
  EXPECT_EQ(settle->count(), 0u);
  EXPECT_EQ(mem.read_f32(r + mi::kPosition + 8), 12.9f);
  EXPECT_EQ(mem.read_u16(r + mi::kTiltX), 0u);
  EXPECT_EQ(mem.read_u16(r + mi::kTiltZ), 0u);
  draw();
  EXPECT_EQ(parts_queued.size(), 2u);

  // The item is ended in three ways, by damage, by message 2 and by removal. None may release,
  // because 0xFFFF is not an index of an entry; the release count at the end covers all three.
  run(kDamageMapItem, {r, 100});
  EXPECT_FALSE(alive(r));
  const uint32_t burst_at_once = spawn();
  message(burst_at_once, 0, 2, 0);
  const uint32_t removed = spawn();
  run(kRemoveMapItem, {removed});
  EXPECT_FALSE(alive(burst_at_once));
  EXPECT_FALSE(alive(removed));
  EXPECT_EQ(release->count(), 0u);
}

}  // namespace map_items_test
}  // namespace
