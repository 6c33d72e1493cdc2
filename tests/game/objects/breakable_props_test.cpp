// Breakable props (kind 14) and breakable objects (kinds 22 and 32) on the real process pool and
// generator, with recorders at the bursts, the effect spawner, areaBlast, the sound and the grid:
// the contact tables by sender kind, state and sub-type; the breaks with their cue, debris, smoke or
// blast points, slot and grid changes; wear, the chain of sub-type 5 and breaks reached from inside
// it; kind 32's texture frame; and through the real callers, a level loaded by loadWorldPackage,
// area messages and the draw pass.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "game/objects/area_messages.h"
#include "game/objects/breakable_objects.h"
#include "game/objects/contract.h"
#include "game/weapons/breakables.h"
#include "tests/game/objects/breakables_world.h"
#include "tests/game/weapons/item_world.h"

namespace {
namespace breakable_props_test {

using namespace breakabletest;
namespace wp = game::weapons;
namespace ob = game::objects;
namespace pr = game::weapons::prop;
namespace bo = game::objects::breakable;

// Read as low x, low y, high x, high y: 30 - -10 = 40 and 80 - 20 = 60. These extents come back as
// the ranges of the random draws that scatter smoke and blast points.
constexpr std::array<int16_t, 4> kBox = {-10, 20, 30, 80};  // extents 40 and 60
constexpr float kX = 100.0f, kY = 200.0f, kHeight = 5.0f;
constexpr uint8_t kZone = 2;
// The object's own heading and the heading of the blow differ, so the burst checks can tell which
// argument carries which.
constexpr uint16_t kAngle = 0x1234, kBlow = 0x4321;
constexpr uint32_t kEntry = 7, kWreckModel = 0x80520000, kDebrisModel = 0x80510000;
// Props and breakable objects read separate smoke constants; unequal values here reveal a break
// that uses the wrong pair.
constexpr float kPropSmokeBase = 30.0f, kPropSmokeRange = 8.0f;
constexpr float kSmokeBase = 12.0f, kSmokeRange = 6.0f, kBlastRange = 20.0f;

// Fixture that builds props and objects directly in the process pool, in the state their spawns
// would leave them. Each builder clears the recorded calls and draws at its end, so counts in a
// test refer to what happens after the last record was placed.
class Breakables : public BreakablesWorld {
 protected:
  void SetUp() override {
    BreakablesWorld::SetUp();
    K(wp::kPropSmokeBase, kPropSmokeBase);
    K(wp::kPropSmokeRange, kPropSmokeRange);
    K(ob::kBreakableSmokeBase, kSmokeBase);
    K(ob::kBreakableSmokeRange, kSmokeRange);
    K(ob::kBreakableBlastRange, kBlastRange);
  }

  // A prop as its spawn leaves it (or broken), its slot of class 0x81 and its grid entry.
  uint32_t prop(bool broken = false, uint32_t index = kEntry) {
    const uint32_t r = place_process(14);
    const uint32_t s = slot(kBox);
    // The order of the words is slot, debris model, wreck model, as the record lays them out.
    words(r + pr::kSlot, {s, kDebrisModel, kWreckModel});
    halves(r + pr::kEntry, {static_cast<uint16_t>(index), kAngle});
    bytes(r + pr::kZone, {kZone, static_cast<uint8_t>(broken ? 1 : 0)});
    K(r + pr::kPosition, kX);
    K(r + pr::kPosition + 4, kY);
    K(r + pr::kPosition + 8, kHeight);
    // The flags carry an extra bit, 0x1000, that a break has no business with; the break test
    // checks that it survives. With kNoEntry no grid entry is made.
    if (index != grid::kNoEntry) entry(index, 0x00800401 | 0x1000, r, 0, 36);
    calls().clear();
    draws.clear();
    return r;
  }

  // A breakable object of the sub-type, its own debris model telling its breaks apart.
  struct Object {
    // The sub-type decides which contacts break the object, and the effect number decides whether
    // a break gives smoke (0) or an area blast.
    uint8_t sub = 2, effect = 0;
    // A broken model of 0 hides the slot after a break, and a damaged model of 0 leaves the slot's
    // part unchanged while the object wears.
    uint32_t broken_model = kWreckModel, damaged = 0;
    uint32_t index = kEntry;
    int kind = 22;
  };
  uint32_t object(const Object& o) {
    const uint32_t r = place_process(o.kind);
    const uint32_t s = slot(kBox);
    // The debris model is derived from the record's address, which lets broken_in_order() tell
    // which object broke.
    words(r + bo::kSlot, {s, debris_of(r), o.broken_model, o.damaged});
    K(r + bo::kPosition, kX);
    K(r + bo::kPosition + 4, kY);
    K(r + bo::kPosition + 8, kHeight);
    halves(r + bo::kEntry, {static_cast<uint16_t>(o.index), kAngle});
    // The spawn sets this flag for sub-types 1 and 6 too, as the level test confirms.
    const uint8_t sturdy = o.sub == 1 || o.sub == 6 ? 1 : 0;
    bytes(r + bo::kZone, {kZone, sturdy, o.effect, o.sub});
    // A strength of 150 and a frame count of 1 are also what the level spawn writes.
    mem.write_u32(r + bo::kStrength, 150);
    mem.write_u8(r + bo::kFrames, 1);
    if (o.index != grid::kNoEntry) entry(o.index, 2, r);
    calls().clear();
    draws.clear();
    return r;
  }
  // Keeps the low 16 bits of the record's address, so two records give different models as long as
  // those bits differ.
  static uint32_t debris_of(uint32_t r) { return 0x80510000 + (r & 0xFFFF); }
  // A freed record has 0 in its first word.
  bool freed(uint32_t r) const { return mem.read_u32(r) == 0; }
  // The default offset fits props; objects have to pass bo::kSlot. Read the slot before a break
  // that frees the record.
  uint32_t slot_of(uint32_t r, uint32_t word = pr::kSlot) const { return mem.read_u32(r + word); }

  // The records whose debris the bursts threw, in order.
  std::vector<uint32_t> broken_in_order() const {
    std::vector<uint32_t> out;
    for (const Seen& s : burst_over->calls()) out.push_back(s.a[0]);
    return out;
  }
};

// ---- kind 14 ----------------------------------------------------------------------------------------

struct PropContact {
  // One contact by sender kind: the answer written back, and whether the prop breaks.
  bool broken;
  uint32_t kind;
  uint32_t answer;  // kPattern: untouched
  bool breaks;
};

TEST_F(Breakables, PropAnswersContactsBySenderKindAndState) {
  // Kind 4 gets 10 from the prop it breaks and 9 from one already broken. Kinds 11, 37, 38 and 50
  // break it and get 1. Kind 28 gets 1 only while the prop is intact, kind 66 gets 1 in both
  // states, and the remaining kinds leave the answer untouched.
  const PropContact cases[] = {
      {false, 4, 10, true},         {true, 4, 9, false},          {false, 11, 1, true},
      {false, 37, 1, true},         {false, 38, 1, true},         {false, 50, 1, true},
      {true, 11, kPattern, false},  {true, 37, kPattern, false},  {false, 28, 1, false},
      {true, 28, kPattern, false},  {false, 66, 1, false},        {true, 66, 1, false},
      {false, 12, kPattern, false}, {false, 35, kPattern, false}, {false, 3, kPattern, false},
      {false, 67, kPattern, false}, {false, 0, kPattern, false},
  };
  for (const PropContact& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.broken ? " broken" : " intact"));
    const uint32_t r = prop(c.broken);
    const uint32_t at = answer();
    message(r, sender(c.kind), 0, contact(kBlow), at);
    EXPECT_EQ(mem.read_u32(at), c.answer);
    EXPECT_EQ(burst_over->count(), c.breaks ? 1u : 0u);
    // A broken prop stays in the pool with its flag set, unlike an object of kind 22 or 32, which
    // is freed.
    EXPECT_EQ(mem.read_u8(r + pr::kBroken), c.broken || c.breaks ? 1 : 0);
    if (c.breaks) {
      // For a direct contact the heading in the contact data goes to the burst unchanged.
      EXPECT_EQ(burst_over->last().stack[0], kBlow);
    }
  }
}

TEST_F(Breakables, PropBreaksOnceWithItsCueDebrisSmokeWreckAndLowBox) {
  // The lowest bit of the first random number picks the sound, so one odd and one even value cover
  // both cues.
  for (uint32_t first : {0x1235u, 0x1234u}) {
    SCOPED_TRACE(first);
    const uint32_t r = prop();
    // Puts the generator into a state whose next output is the wanted first value.
    set_random_state(effecttest::state_giving(first));
    const uint32_t at = answer();
    message(r, sender(4), 0, contact(kBlow), at);
    EXPECT_EQ(mem.read_u32(at), 10u);

    // One integer for the cue, then three floats for each of the two smoke puffs: 1 + 2 * 3 = 7.
    ASSERT_EQ(draws.size(), 7u);
    EXPECT_TRUE(draws[0].is_int);
    EXPECT_EQ(draws[0].value, first);
    ASSERT_EQ(sound->count(), 1u);
    const Seen cue = sound->last();
    EXPECT_EQ(cue.a[0], (first & 1) != 0 ? 40u : 4u);
    EXPECT_EQ(cue.a[1], bits(kX));
    EXPECT_EQ(cue.a[2], bits(kY));
    EXPECT_EQ(cue.a[3], kOne);
    EXPECT_EQ(cue.stack[0], kZone);

    const uint32_t s = slot_of(r);
    EXPECT_EQ(mem.read_u32(s + slot_f::kPart), kWreckModel);
    // The class goes from 0x81 to 0x01: the top bit is cleared and the rest kept.
    EXPECT_EQ(mem.read_u8(s + slot_f::kClass), 0x01);
    // Bits 0x800000 and 0x400 are cleared and 0x200 is set, while 0x1 and 0x1000 stay. The top
    // drops from 36 to 2 along with them.
    EXPECT_EQ(flags_of(kEntry), 0x00000201u | 0x1000);
    EXPECT_EQ(top_of(kEntry), 2);

    ASSERT_EQ(burst_over->count(), 1u);
    const Seen b = burst_over->last();
    EXPECT_EQ(std::vector<uint32_t>(b.a, b.a + 4), (std::vector<uint32_t>{kDebrisModel, r + pr::kPosition, kAngle, kZone}));
    EXPECT_EQ(b.stack[0], kBlow);
    EXPECT_EQ(b.stack[1], 0u);

    const std::vector<Draw> floats = draws_from(1);
    for (size_t i = 0; i < floats.size(); ++i) {
      EXPECT_FALSE(floats[i].is_int);
      // The ranges repeat per puff: the box's x extent, the height spread, the box's y extent.
      EXPECT_EQ(floats[i].range, (std::array<float, 3>{40.0f, kPropSmokeRange, 60.0f})[i % 3]) << i;
    }
    // The expected points are rebuilt from the recorded draws, so the check does not depend on
    // which numbers the generator gave.
    EXPECT_EQ(effect_points, smoke_expected(floats, kBox, kPropSmokeBase));
    ASSERT_EQ(effect->count(), 2u);
    for (const Seen& e : effect->calls()) {
      EXPECT_EQ(std::vector<uint32_t>(e.a + 1, e.a + 4), (std::vector<uint32_t>{0, kZone, kOne}));
      EXPECT_EQ(e.stack[0], wp::breakables::kSmokePuff);
      EXPECT_EQ(e.stack[1], 0u);
    }

    // The next unit gets 9; a wave, a broadcast and a shot change nothing.
    calls().clear();
    effect_points.clear();
    message(r, sender(4), 0, contact(kBlow), at);
    EXPECT_EQ(mem.read_u32(at), 9u);
    // Code 5 is the wave and code 3 the broadcast; both would break an intact prop.
    message(r, 0, 5, from_point(0, 0));
    message(r, 0, 3, from_point(0, 0));
    // The pattern is written again because the previous contact left 9 there.
    mem.write_u32(at, kPattern);
    message(r, sender(37), 0, contact(kBlow), at);
    EXPECT_EQ(mem.read_u32(at), kPattern);
    EXPECT_EQ(names(), std::vector<std::string>{});
  }
}

TEST_F(Breakables, PropBreaksFromTheMessagePointOfBroadcastsAndWavesAndIgnoresOtherCodes) {
  for (uint32_t code : {3u, 5u}) {
    SCOPED_TRACE(code);
    const uint32_t r = prop();
    // The source lies off both axes, at (-30, 40) from the prop, so a swapped or negated
    // difference would change the heading.
    const uint32_t data = from_point(kX - 30.0f, kY + 40.0f);
    message(r, 0, code, data);
    ASSERT_EQ(burst_over->count(), 1u);
    // These messages carry no heading, so the expected one is worked out from the message point to
    // the prop.
    EXPECT_EQ(burst_over->last().stack[0], heading_between(data, r + pr::kPosition));
  }
  for (uint32_t code : {1u, 2u, 6u}) {
    const uint32_t r = prop();
    // Sender kind 4 would break the prop under code 0, so it is the message code that is being
    // ignored here.
    message(r, sender(4), code, contact(kBlow), answer());
    EXPECT_EQ(mem.read_u8(r + pr::kBroken), 0);
    EXPECT_TRUE(names().empty());
  }
  // Without a grid entry the grid is left alone.
  entry(kEntry, 0x800401, 0, 0, 36);
  // This prop has no entry of its own. The entry written just before stands at the usual index to
  // show that the break does not touch it.
  const uint32_t r = prop(false, grid::kNoEntry);
  message(r, sender(4), 0, contact(kBlow), answer());
  EXPECT_EQ(mem.read_u8(r + pr::kBroken), 1);
  EXPECT_EQ(flags_of(kEntry), 0x800401u);
  EXPECT_EQ(top_of(kEntry), 36);
}

struct QueryCase {
  bool broken;
  uint8_t zone;
  uint32_t flags;
  bool answers;
};

TEST_F(Breakables, PropAndObjectAnswerAreaQueriesInTheirZoneAtFlagWord0) {
  // The first row meets all the conditions; each later row changes one of them, the broken flag,
  // the zone or the flag word, and must get no answer.
  const QueryCase cases[] = {{false, kZone, 0, true}, {true, kZone, 0, false}, {false, 1, 0, false},
                             {false, kZone, 1, false}};
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.broken << " zone " << int{c.zone} << " flags " << c.flags);
    for (bool is_prop : {true, false}) {
      if (!is_prop && c.broken) continue;  // a broken object is no record any more
      const uint32_t r = is_prop ? prop(c.broken) : object({.sub = 1});
      const uint32_t at = answer();
      message(r, 0, 4, query_data(c.zone, c.flags), at);
      if (c.answers) {
        // An answer is a byte of 1 followed by the x and y of the position as floats at offsets 4
        // and 8.
        EXPECT_EQ(mem.read_u8(at), 1);
        EXPECT_EQ(mem.read_f32(at + 4), kX);
        EXPECT_EQ(mem.read_f32(at + 8), kY);
      } else {
        EXPECT_EQ(mem.read_u32(at), kPattern);
      }
      // Checked in both directions: the position is written exactly when the query is answered.
      EXPECT_EQ(mem.read_u32(at + 4) == kPattern, !c.answers);
    }
  }
}

TEST_F(Breakables, PropPartsWithoutCallersDoWhatTheHandlerDoes) {
  const uint32_t r = prop();
  const uint32_t at = answer();
  run(0x800E1980, {r, 0, query_data(kZone), at});
  EXPECT_EQ(mem.read_u8(at), 1);
  // Sender kind 28 gets its answer of 1 without breaking anything, the same as through the
  // handler.
  run(0x800E18D8, {r, sender(28), contact(kBlow), at});
  EXPECT_EQ(mem.read_u32(at), 1u);
  EXPECT_EQ(mem.read_u8(r + pr::kBroken), 0);
  // Both routines break the prop with a heading taken from the message point, here straight along
  // y.
  for (uint32_t vram : {0x800E19C4u, 0x800E1A08u}) {
    const uint32_t p = prop();
    const uint32_t data = from_point(kX, kY - 10.0f);
    run(vram, {p, 0, data});
    ASSERT_EQ(burst_over->count(), 1u);
    EXPECT_EQ(burst_over->last().stack[0], heading_between(data, p + pr::kPosition));
  }
  const uint32_t p = prop();
  run(0x800E16D8, {p, 0x777});
  EXPECT_EQ(burst_over->last().stack[0], 0x777u);
  // The second call finds the broken flag set, so the burst count stays at 1.
  run(0x800E16D8, {p, 0x777});
  EXPECT_EQ(burst_over->count(), 1u);
}

// ---- kinds 22 and 32: contacts, wear and breaks -------------------------------------------------------

struct ObjectContact {
  uint8_t sub;
  uint32_t kind;
  uint32_t answer;
  bool breaks;
  // Only sub-type 3 loses strength to a hit, 150 - 40 = 110; the others either break at once or
  // keep 150.
  int32_t strength = 150;  // after a hit of 40
};

TEST_F(Breakables, ObjectAnswersContactsBySenderKindAndSubType) {
  std::vector<ObjectContact> cases;
  // Sub-type 9 lies outside the 1 to 7 placed by the level test and behaves like an ordinary
  // breakable one.
  for (uint8_t sub : {1, 2, 3, 4, 5, 6, 7, 9}) {
    // Solid sub-types answer 1 to kind 4 and stand. The others answer 10, and of those only
    // sub-type 1 stands, because it is sturdy. Sub-type 6 is both.
    const bool solid = sub == 2 || sub == 3 || sub == 6, sturdy = sub == 1 || sub == 6;
    cases.push_back({sub, 4, solid ? 1u : 10u, !solid && !sturdy});
    for (uint32_t kind : {11u, 35u, 37u, 38u, 50u}) {
      // Kind 35 is in this list although a prop ignores it.
      cases.push_back({sub, kind, 1, sub != 3 && !sturdy, sub == 3 ? 110 : 150});
    }
    for (uint32_t kind : {28u, 66u}) cases.push_back({sub, kind, 1, false});
    for (uint32_t kind : {0u, 3u, 12u, 21u, 67u}) cases.push_back({sub, kind, kPattern, false});
  }
  for (const ObjectContact& c : cases) {
    SCOPED_TRACE(testing::Message() << "sub-type " << int{c.sub} << " kind " << c.kind);
    const uint32_t r = object({.sub = c.sub, .kind = c.sub == 4 ? 32 : 22});
    const uint32_t at = answer();
    message(r, sender(c.kind), 0, contact(kBlow, 40), at);
    EXPECT_EQ(mem.read_u32(at), c.answer);
    EXPECT_EQ(freed(r), c.breaks);
    EXPECT_EQ(burst_over->count(), c.breaks ? 1u : 0u);
    if (c.breaks) {
      EXPECT_EQ(burst_over->last().stack[0], kBlow);
    }
    // Strength is read only from a surviving record, since a freed one no longer holds an object's
    // state.
    if (!c.breaks) {
      EXPECT_EQ(static_cast<int32_t>(mem.read_u32(r + bo::kStrength)), c.strength);
    }
  }
}

TEST_F(Breakables, SturdyObjectsSurviveBroadcastsButBreakUnderWaves) {
  // Sub-type 3 is left out because a broadcast wears it down instead of breaking it outright; the
  // next test covers it.
  for (uint8_t sub : {1, 2, 4, 5, 6, 7}) {
    for (uint32_t code : {3u, 5u}) {
      SCOPED_TRACE(testing::Message() << "sub-type " << int{sub} << " code " << code);
      const uint32_t r = object({.sub = sub, .kind = sub == 4 ? 32 : 22});
      // The amount of 500 is far above the strength of 150, so sub-types 1 and 6 survive through
      // their sturdiness and not through a weak broadcast.
      const uint32_t data = from_point(kX + 50.0f, kY, 500);
      message(r, 0, code, data);
      // A wave, code 5, breaks each of these sub-types; a broadcast, code 3, spares the sturdy
      // two.
      const bool breaks = code == 5 || (sub != 1 && sub != 6);
      EXPECT_EQ(freed(r), breaks);
      if (breaks) {
        EXPECT_EQ(burst_over->last().stack[0], heading_between(data, r + bo::kPosition));
      }
    }
  }
}

TEST_F(Breakables, WearingObjectShowsItsDamagedModelBelow75AndBreaksAt0) {
  constexpr uint32_t kDamaged = 0x80530000;
  const uint32_t r = object({.sub = 3, .damaged = kDamaged});
  // The slot's address is kept because the last hit frees the record while the slot lives on with
  // the wreck model.
  const uint32_t s = slot_of(r, bo::kSlot);
  const uint32_t intact = mem.read_u32(s + slot_f::kPart);
  // Hits of 40 take 150 to 110, 70 and 30. The damaged model is shown from 70 on, the first value
  // under 75.
  for (int32_t left : {110, 70, 30}) {
    message(r, sender(37), 0, contact(kBlow, 40), answer());
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(r + bo::kStrength)), left);
    EXPECT_EQ(mem.read_u32(s + slot_f::kPart), left < 75 ? kDamaged : intact);
  }
  // The fourth hit takes 30 to -10, so the break does not need exactly zero.
  message(r, sender(37), 0, contact(kBlow, 40), answer());
  EXPECT_TRUE(freed(r));
  EXPECT_EQ(mem.read_u32(s + slot_f::kPart), kWreckModel);

  // A broadcast wears by its amount; a damaged model of 0 leaves the slot as it is.
  const uint32_t w = object({.sub = 3});
  const uint32_t ws = slot_of(w, bo::kSlot);
  message(w, 0, 3, from_point(0, 0, 100));
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(w + bo::kStrength)), 50);
  // At 50 the object is under 75, but with no damaged model the original part stays.
  EXPECT_EQ(mem.read_u32(ws + slot_f::kPart), 0x80500000u);
  // This takes the strength from 50 to exactly 0, which already breaks it.
  message(w, 0, 3, from_point(0, 0, 50));
  EXPECT_TRUE(freed(w));
}

TEST_F(Breakables, ObjectBreakPlaysItsEffectReleasesItsBoxAndFreesTheRecord) {
  struct Case {
    uint8_t effect;
    int cue;  // -1: none
  };
  // Effect 0 makes smoke with one of two random cues. Any other number goes to the area blast; 1,
  // 2 and 3 have their own cue and 4 and 9 are silent.
  for (const Case& c : {Case{0, -1}, Case{1, 8}, Case{2, 10}, Case{3, 9}, Case{4, -1}, Case{9, -1}}) {
    SCOPED_TRACE(int{c.effect});
    const uint32_t r = object({.sub = 2, .effect = c.effect});
    const uint32_t s = slot_of(r, bo::kSlot);
    message(r, sender(50), 0, contact(kBlow), answer());
    EXPECT_EQ(mem.read_u32(s + slot_f::kPart), kWreckModel);
    // The views byte 0xF0 keeps the wreck visible, in contrast to the 0 expected below when there
    // is no broken model.
    EXPECT_EQ(mem.read_u8(s + slot_f::kViews), 0xF0);
    EXPECT_EQ(released, std::vector<uint32_t>{kEntry});
    ASSERT_EQ(kill->count(), 1u);
    EXPECT_EQ(kill->last().a[0], r);
    EXPECT_TRUE(freed(r));
    const Seen b = burst_over->last();
    EXPECT_EQ(std::vector<uint32_t>(b.a, b.a + 4), (std::vector<uint32_t>{debris_of(r), r + bo::kPosition, kAngle, kZone}));
    // Sub-type 2 must not start the kind 0 process that sub-type 7 starts.
    EXPECT_EQ(kind0->count(), 0u);
    if (c.effect == 0) {
      ASSERT_EQ(draws.size(), 7u);
      EXPECT_EQ(sound->last().a[0], (draws[0].value & 1) != 0 ? 40u : 4u);
      EXPECT_EQ(effect_points, smoke_expected(draws_from(1), kBox, kSmokeBase));
      EXPECT_EQ(draws[2].range, kSmokeRange);
      EXPECT_EQ(blast->count(), 0u);
    } else {
      // A blast needs one point, so three draws: x extent, blast spread, y extent. There is no
      // integer draw, as the cue is fixed by the effect number.
      ASSERT_EQ(draws.size(), 3u);
      EXPECT_EQ(draws[1].range, kBlastRange);
      ASSERT_EQ(blast->count(), 1u);
      const Seen a = blast->last();
      EXPECT_EQ(std::vector<uint32_t>(a.a + 1, a.a + 4), (std::vector<uint32_t>{kAngle, kZone, c.effect}));
      EXPECT_EQ(a.stack[0], 0u);
      // The blast point has no base height, unlike the smoke.
      EXPECT_EQ(blast_points, smoke_expected(draws, kBox, 0.0f));
      EXPECT_EQ(effect->count(), 0u);
      if (c.cue < 0) {
        EXPECT_EQ(sound->count(), 0u);
      } else {
        ASSERT_EQ(sound->count(), 1u);
        EXPECT_EQ(sound->last().a[0], static_cast<uint32_t>(c.cue));
      }
    }
    // These lists are filled by the fakes and are not emptied by object(), so they are cleared by
    // hand for the next case.
    released.clear();
    blast_points.clear();
    effect_points.clear();
  }
  // Broken model 0: the slot is seen in no view. Sub-type 7 starts a kind-0 process.
  const uint32_t r = object({.sub = 7, .broken_model = 0});
  const uint32_t s = slot_of(r, bo::kSlot);
  message(r, sender(4), 0, contact(kBlow), answer());
  // With no broken model the part pointer is left alone and the slot is hidden by clearing its
  // views.
  EXPECT_EQ(mem.read_u8(s + slot_f::kViews), 0);
  EXPECT_EQ(mem.read_u32(s + slot_f::kPart), 0x80500000u);
  EXPECT_EQ(kind0->count(), 1u);
}

// A chain object, sub-type 5, breaks what overlaps it before finishing its own break. It passes
// over other sub-type 5 objects and sub-type 4, yet breaks the sturdy sub-type 6.
TEST_F(Breakables, ChainObjectBreaksItsLightNeighboursInHitOrderAndLeavesChainsStanding) {
  const uint32_t chain = object({.sub = 5, .index = 20});
  const uint32_t a = object({.sub = 2, .index = 21});
  const uint32_t other_chain = object({.sub = 5, .index = 22});
  const uint32_t b = object({.sub = 6, .index = 23});
  const uint32_t animated = object({.sub = 4, .index = 24, .kind = 32});
  const uint32_t c = object({.sub = 9, .index = 25});
  // The scripted result of the grid query as pairs of record and entry index. It includes the
  // chain itself and an entry with record 0, both of which the walk has to skip.
  overlapping = {{chain, 20}, {a, 21}, {other_chain, 22}, {0, 30}, {b, 23}, {animated, 24}, {c, 25}};
  // Set to 1 beforehand so that the 0 expected after the break proves the chain cleared it.
  mem.write_u16(grid::kVerticalTestSwitch, 1);
  message(chain, sender(4), 0, contact(kBlow), answer());
  ASSERT_EQ(query->count(), 1u);
  const Seen q = query->last();
  // The query starts from the chain's own entry and asks for flag 0x8000, the flag the level spawn
  // gives to objects that are not solid, in the chain's zone.
  EXPECT_EQ(q.a[0], 20u);
  EXPECT_EQ(q.a[1], 0x8000u);
  EXPECT_EQ(q.a[3], 2u);
  EXPECT_EQ(q.stack[0], 0u);
  EXPECT_EQ(mem.read_u16(grid::kVerticalTestSwitch), 0);
  // The chain's own slot changes first; each neighbour breaks with the chain's blow and its own
  // sound and smoke; the chain follows.
  EXPECT_EQ(broken_in_order(), (std::vector<uint32_t>{debris_of(a), debris_of(b), debris_of(c), debris_of(chain)}));
  for (const Seen& s : burst_over->calls()) EXPECT_EQ(s.stack[0], kBlow);
  // Four objects broke, each with one sound and two smoke puffs, which makes 4 and 8.
  EXPECT_EQ(sound->count(), 4u);
  EXPECT_EQ(effect->count(), 8u);
  // Entries are released in the order of the breaks, the chain's own last.
  EXPECT_EQ(released, (std::vector<uint32_t>{21, 23, 25, 20}));
  for (uint32_t r : {a, b, c, chain}) EXPECT_TRUE(freed(r));
  EXPECT_FALSE(freed(other_chain));
  EXPECT_FALSE(freed(animated));

  // Its separate part does the walk alone.
  const uint32_t d = object({.sub = 2, .index = 26});
  overlapping = {{d, 26}};
  // Called directly with an entry index and a heading, the walk breaks the overlapping object with
  // that heading.
  run(0x800EAEB4, {26, 0x99});
  EXPECT_TRUE(freed(d));
  EXPECT_EQ(burst_over->last().stack[0], 0x99u);
}

TEST_F(Breakables, BreaksReachedFromInsideAChainReleaseEachBoxOnceAndBreakNothingTwice) {
  // The first neighbour's blast broadcasts at once to whatever is still on the grid: the second
  // neighbour and the chain object itself.
  const uint32_t chain = object({.sub = 5, .index = 20});
  // Effect 8 makes this neighbour end in an area blast, which triggers the nested messages below.
  const uint32_t a = object({.sub = 2, .effect = 8, .index = 21});
  const uint32_t b = object({.sub = 2, .index = 22});
  overlapping = {{a, 21}, {b, 22}};
  // Runs in the middle of the outer break, so it sends its messages with the caller's memory and
  // context.
  on_blast = [&](uint8_t* rdram, quorl_context* ctx) {
    const uint32_t data = from_point(kX, kY, 100);
    for (const auto& [r, index] : std::vector<std::pair<uint32_t, uint32_t>>{{b, 22}, {chain, 20}}) {
      // Released entries are passed over, as a search of the grid would no longer find them. The
      // chain is still on the grid at this point although its break has begun.
      if (!is_released(index)) message_inside(rdram, ctx, r, 3, data);
    }
  };
  message(chain, sender(4), 0, contact(kBlow), answer());
  // The second neighbour is released inside the first one's blast and the chain last. An index
  // appearing twice would mean a box released twice.
  EXPECT_EQ(released, (std::vector<uint32_t>{21, 22, 20}));
  // Counting per debris model shows that each of the three records threw its debris once, even
  // though two of them could be reached by two paths.
  std::map<uint32_t, int> bursts;
  for (uint32_t d : broken_in_order()) ++bursts[d];
  EXPECT_EQ(bursts, (std::map<uint32_t, int>{{debris_of(a), 1}, {debris_of(b), 1}, {debris_of(chain), 1}}));
  EXPECT_EQ(kill->count(), 3u);
  for (uint32_t r : {a, b, chain}) EXPECT_TRUE(freed(r));
  // A freed record is not broken again.
  calls().clear();
  // Calls the break routine on the record freed above; it must return before any recorded call.
  run(0x800EAF6C, {a, 0});
  EXPECT_TRUE(names().empty());
}

TEST_F(Breakables, ObjectPartsWithoutCallersDoWhatTheHandlerDoes) {
  // Sub-type 6 stands up to contacts and broadcasts, so one object serves every step until the
  // wave at the end.
  const uint32_t r = object({.sub = 6});
  const uint32_t at = answer();
  // Two separate routines answer the query the same way; the pattern is restored before each so
  // the second cannot pass on the first one's answer.
  for (uint32_t vram : {0x800EB3E8u, 0x800EE0B0u}) {
    mem.write_u32(at, kPattern);
    run(vram, {r, 0, query_data(kZone), at});
    EXPECT_EQ(mem.read_u8(at), 1);
  }
  run(0x800EB308, {r, sender(4), contact(kBlow), at});
  EXPECT_EQ(mem.read_u32(at), 1u);
  // A broadcast of 500 leaves the sturdy object standing, while the wave routine two lines down
  // breaks it.
  run(0x800EB45C, {r, 0, from_point(0, 0, 500)});
  EXPECT_FALSE(freed(r));
  run(0x800EB420, {r, 0, from_point(0, 0)});
  EXPECT_TRUE(freed(r));
}

// ---- kind 32's frame, the spawns and the real callers ------------------------------------------------

constexpr uint32_t kRunProcessUpdates = 0x800A1D24, kDrawProcesses = 0x800A1FDC;

TEST_F(Breakables, AnimatedObjectDrawStepsTheLowNibbleByFrameCounter) {
  const uint32_t r = object({.sub = 4, .kind = 32});
  mem.write_u8(r + bo::kFrames, 3);
  const uint32_t s = slot_of(r, bo::kSlot);
  // The low nibble starts at F, a value no frame step here produces, so the draw has to rewrite
  // it. The high nibble 5 must come through unchanged.
  mem.write_u8(s + slot_f::kViews, 0x5F);
  for (int32_t now : {0, 1, 2, 3, 7, 302}) {
    mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(now));
    run(kDrawProcesses);
    // The frame is the counter modulo the frame count of 3: 7 gives 1 and 302 gives 2, so the byte
    // ends as 0x52.
    EXPECT_EQ(mem.read_u8(s + slot_f::kViews), 0x50 | now % 3) << now;
  }
}

// Adds what spawning from a level needs: item tables and a grid register that hands out
// predictable entry numbers.
class BreakableSpawns : public Breakables {
 protected:
  void SetUp() override {
    Breakables::SetUp();
    itemtest::prepare(*this);
    grid_register = &fake(game::collision::kGridRegister).does([this](uint8_t*, quorl_context* ctx) {
      // The count already includes the current call, so the first registration gets 100, the
      // second 101, and so on.
      quorl::set_gpr_s32(ctx, quorl::r_v0, 99 + static_cast<int32_t>(grid_register->count()));
    });
  }
  // The pending records of the kind, oldest first.
  std::vector<uint32_t> spawned(int kind) const {
    std::vector<uint32_t> out;
    for (uint32_t r : pending()) {
      // The second word of a record holds its kind.
      if (static_cast<int>(mem.read_u32(r + 4)) == kind) out.push_back(r);
    }
    return out;
  }
  Recorder* grid_register = nullptr;
};

// Parts of the level: box tops 36, 35, 37, 81, 80, then a debris, a wreck and a damaged part.
const std::array<int16_t, 6> kParts[] = {{-10, 0, -20, 30, 36, 40}, {-10, 0, -20, 30, 35, 40},
                                         {-10, 0, -20, 30, 37, 40}, {-10, 0, -20, 30, 81, 40},
                                         {-10, 0, -20, 30, 80, 40}, {0, 0, 0, 1, 1, 1},
                                         {0, 0, 0, 1, 2, 1},        {0, 0, 0, 1, 3, 1}};

TEST_F(BreakableSpawns, ALevelOfPropsAndObjectsInTwoZonesTakesTheSlotsItCounted) {
  using itemtest::place;
  gametest::PackageBuilder p;
  std::vector<gametest::PackagePlacement> zone0, zone1;
  for (uint8_t part = 0; part < 5; ++part) {
    // Five props, one for each box top under test. Parts 5 and 6 are named as debris and wreck,
    // and x grows by 10 so that the records can be matched to their placements.
    zone0.push_back(place(static_cast<int16_t>(10 * part), 0, 5, 0x100, {5, 0, 0, part, 0, 5, 0, 6}));
  }
  for (uint8_t sub : {1, 2, 3, 4, 5, 6, 7}) {
    // Sub-types 1 to 7 share standing part 3. The effect number is the sub-type modulo 3, and part
    // 7 is the damaged model.
    zone1.push_back(place(static_cast<int16_t>(-10 * sub), 4, 9, 0x200,
                          {15, 0, 0, 3, 0, 5, 0, 6, sub, static_cast<uint8_t>(sub % 3), 0, 7}));
  }
  p.zone({}, zone0);
  p.zone({}, zone1);
  for (const auto& box : kParts) p.object(itemtest::object(box));
  itemtest::ItemLevel level({p.build()});
  ASSERT_TRUE(level.load(*this));
  for (uint32_t z : {0u, 1u}) {
    EXPECT_EQ(itemtest::counted(*this, z), z == 0 ? 5 : 7);
    // The loader first counts the slots a zone needs; the spawns must then take exactly that many.
    EXPECT_EQ(itemtest::taken(*this, z), itemtest::counted(*this, z));
  }
  // Props: class by the top, grid flags by a top of exactly 36, the parts in place.
  const std::vector<uint32_t> props = spawned(14);
  ASSERT_EQ(props.size(), 5u);
  // Tops are 36, 35, 37, 81 and 80. Class 0x81 needs a top above 80, so 81 gets it and 80 does
  // not.
  const uint8_t classes[] = {1, 1, 1, 0x81, 1};
  // Only a top of exactly 36 gives flag 0x800000; 35 and 37 on either side get 0x400.
  const uint32_t flags[] = {0x800000, 0x400, 0x400, 0x400, 0x400};
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const uint32_t r = props[i], s = mem.read_u32(r + pr::kSlot);
    EXPECT_EQ(s, itemtest::zone_slot(*this, 0, i));
    EXPECT_EQ(mem.read_u32(s + slot_f::kPart), itemtest::part_object(*this, 0, i));
    EXPECT_EQ(mem.read_u8(s + slot_f::kClass), classes[i]);
    EXPECT_EQ(mem.read_u8(s + slot_f::kViews), 240);
    EXPECT_EQ(mem.read_u32(r + pr::kDebris), itemtest::part_object(*this, 0, 5));
    EXPECT_EQ(mem.read_u32(r + pr::kWreck), itemtest::part_object(*this, 0, 6));
    EXPECT_EQ(mem.read_u16(r + pr::kEntry), 100 + i);
    EXPECT_EQ(mem.read_u16(r + pr::kHeading), 0x100);
    EXPECT_EQ(mem.read_u8(r + pr::kZone), 0);
    EXPECT_EQ(mem.read_u8(r + pr::kBroken), 0);
    EXPECT_EQ(mem.read_f32(r + pr::kPosition), 10.0f * static_cast<float>(i));
    // Zone 0 is spawned first, so registrations 0 to 4 belong to the props and the objects follow
    // from 5.
    const Seen g = grid_register->calls()[i];
    EXPECT_EQ(g.a[0], r);
    EXPECT_EQ(g.stack[7], flags[i]);
  }
  // Objects: kind 32 for sub-type 4, grid flags 2 for the solid ones, the sturdy flag.
  const std::vector<uint32_t> objects = spawned(22), animated = spawned(32);
  ASSERT_EQ(objects.size(), 6u);
  ASSERT_EQ(animated.size(), 1u);
  std::vector<uint32_t> all = objects;
  // The kind 32 record is put back between sub-types 3 and 5, so that index i again stands for
  // sub-type i + 1.
  all.insert(all.begin() + 3, animated[0]);
  for (uint32_t i = 0; i < 7; ++i) {
    const uint8_t sub = static_cast<uint8_t>(i + 1);
    SCOPED_TRACE(int{sub});
    const uint32_t r = all[i];
    EXPECT_EQ(mem.read_u8(r + bo::kSubType), sub);
    EXPECT_EQ(mem.read_u8(r + bo::kSturdy), sub == 1 || sub == 6 ? 1 : 0);
    EXPECT_EQ(mem.read_u8(r + bo::kEffect), sub % 3);
    EXPECT_EQ(mem.read_u32(r + bo::kStrength), 150u);
    EXPECT_EQ(mem.read_u8(r + bo::kFrames), 1);
    EXPECT_EQ(mem.read_u32(r + bo::kDamaged), itemtest::part_object(*this, 0, 7));
    EXPECT_EQ(mem.read_u8(mem.read_u32(r + bo::kSlot) + slot_f::kClass), 1);
    // The solid sub-types 2, 3 and 6 register with flag 2. The rest get 0x8000, which is the flag
    // a chain's query looks for.
    EXPECT_EQ(grid_register->calls()[5 + i].stack[7], sub == 2 || sub == 3 || sub == 6 ? 2u : 0x8000u);
  }

  // Sub-type 4 counts the images its standing part loads: three G_SETTIMG give 2 frames.
  const uint32_t list = scratch(32);
  // A display list of three image loads, two words per command, closed by the end command 0xDF.
  words(list, {0xFD100000, 0, 0xFD100000, 0, 0xFD100000, 0, 0xDF000000, 0});
  const uint32_t model = mem.read_u32(itemtest::part_object(*this, 0, 3));
  mem.write_u32(mem.read_u32(model) + game::scene::scene_part::kTexture, list);
  // The zone's slots were all taken by the load, so zone 1's count is set back to leave room for
  // another spawn.
  mem.write_u32(itemtest::kDirectory + game::scene::package_directory::kZoneSlotsTaken + 4, 0);
  // Entry 8 is the sub-type 4 object: five props and sub-types 1 to 3 come before it. The stack
  // argument 1 is its zone.
  run(wp::kSpawnLevelItem, {level.entry(*this, 0, 8), itemtest::kDirectory, itemtest::position(*this, 0, 0, 0), 0},
      {1, 0});
  const std::vector<uint32_t> again = spawned(32);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(mem.read_u8(again[1] + bo::kFrames), 2);

  // The draw pass reaches kind 32's draw; a full pool takes no slot and draws nothing.
  run(0x800A1B44);
  mem.write_u32(game::kFrameCounter, 5);
  run(kDrawProcesses);
  // Frame 5 with two images gives 5 % 2 = 1 in the low nibble, and the high nibble F remains from
  // the spawn's 240.
  EXPECT_EQ(mem.read_u8(mem.read_u32(again[1] + bo::kSlot) + slot_f::kViews), 0xF1);
  effecttest::EffectWorld::fill_pool();
  // Set to 0 so that the check after the failed spawn shows whether a slot was taken.
  mem.write_u32(itemtest::kDirectory + game::scene::package_directory::kZoneSlotsTaken, 0);
  draws.clear();
  run(wp::kSpawnLevelItem, {level.entry(*this, 0, 0), itemtest::kDirectory, itemtest::position(*this, 0, 0, 0), 0},
      {0, 0});
  EXPECT_EQ(itemtest::taken(*this, 0), 0);
  EXPECT_TRUE(draws.empty());
}

// Runs the real area message against real records: sending collects those that answer the query,
// and the follow-up call delivers code 5, the wave, to them.
TEST_F(Breakables, AreaMessagesBreakAPropAndASturdyObjectThatAnswerQueriesWhileIntact) {
  const uint32_t p = prop(false, 30);
  const uint32_t o = object({.sub = 1, .index = 31});
  const uint32_t centre = from_point(kX + 10.0f, kY + 10.0f);
  // Level 5 with flag word 0; the return value 1 means the message was accepted.
  EXPECT_EQ(run(ob::kSendAreaMessage, {centre, kZone, 0x7F, 100}, {5, 0}), 1u);
  // Both the prop and the sturdy object answered, so two hits are stored.
  EXPECT_EQ(mem.read_u32(ob::area::kCount), 2u);
  run(ob::kSendAreaMessageCode5, {1000});
  EXPECT_EQ(mem.read_u8(p + pr::kBroken), 1);
  EXPECT_TRUE(freed(o));
  EXPECT_EQ(burst_over->count(), 2u);
  // The broken prop answers no query; a flag word of 1 finds nothing either.
  mem.write_u8(ob::area::kLevel, 0);
  const uint32_t q = object({.sub = 6, .index = 32});
  run(ob::kSendAreaMessage, {centre, kZone, 0x7F, 100}, {5, 1});
  EXPECT_EQ(mem.read_u32(ob::area::kCount), 0u);
  mem.write_u8(ob::area::kLevel, 0);
  EXPECT_EQ(run(ob::kSendAreaMessage, {centre, kZone, 0x7F, 100}, {5, 0}), 1u);
  // The broken prop is still in the zone but gives no answer, so the new object is the single hit.
  EXPECT_EQ(mem.read_u32(ob::area::kCount), 1u);
  EXPECT_EQ(mem.read_u32(ob::area::kHits), q);
}

}  // namespace breakable_props_test
}  // namespace
