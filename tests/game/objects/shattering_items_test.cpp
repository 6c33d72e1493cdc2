// Breakable items (kinds 24 and 25) and shattering items (kind 26) on the real process pool and
// generator, with recorders at the bursts, the sound and the grid: the contact tables by sender
// kind and state, hit points, directed bursts from message points, the wreck box or the end, kind
// 25's frame, kind 26's hand-over to its slot and its draw; and through the real callers, a level
// loaded by loadWorldPackage, the players' gate, the update and draw passes and area messages.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/objects/area_messages.h"
#include "game/objects/breakable_items.h"
#include "game/objects/contract.h"
#include "tests/game/objects/breakables_world.h"
#include "tests/game/weapons/item_world.h"

namespace {
namespace shattering_items_test {

using namespace breakabletest;
namespace wp = game::weapons;
namespace ob = game::objects;
namespace bi = game::objects::breakable_item;
namespace si = game::objects::shattering_item;

// Most tests write a record, its slot and its grid entry straight into memory with item() or
// shard(), send it a message or run a pass, and then read back the record, the slot, the grid
// flags and the recorded calls. Kinds 24 and 25 change their slot and box while the message is
// handled, whereas kind 26 only marks itself shattered and leaves the slot and box to its next
// update. ItemSpawns instead loads a level, so the records come from the real spawn code and the
// grid entries from a faked register call. Both helpers clear the recorded calls, so counts start
// at zero after the last record built.
constexpr std::array<int16_t, 4> kBox = {-10, 20, 30, 80};
constexpr float kX = 100.0f, kY = 200.0f, kHeight = 5.0f;
constexpr uint8_t kZone = 2;
// The item's own angle and the heading of the blow differ, so a burst check shows which of the two
// was passed on.
constexpr uint16_t kAngle = 0x1234, kBlow = 0x4321;
constexpr uint32_t kEntry = 7, kBurstModel = 0x80510000, kBrokenModel = 0x80520000, kIntactModel = 0x80500000;
constexpr uint32_t kRunProcessUpdates = 0x800A1D24, kDrawProcesses = 0x800A1FDC;
constexpr uint32_t kLights = 0x80456000;

class Items : public BreakablesWorld {
 protected:
  // State of a hand-made kind 24 or 25 record. An index of grid::kNoEntry gives an item without a
  // box, a broken_model of 0 one without a broken part, and frames matters to kind 25 only.
  struct Item {
    bool broken = false, wreck = false;
    uint32_t broken_model = kBrokenModel;
    uint32_t index = kEntry;
    int kind = 24;
    uint8_t frames = 0;
  };
  // Builds the record without the spawn code, so states such as already broken can be set
  // directly. The slot starts in class 3, which lets a test see the change to class 1 on breaking.
  uint32_t item(const Item& i) {
    const uint32_t r = place_process(i.kind);
    words(r + bi::kSlot, {slot(kBox, kIntactModel, 0, 0xF0, 3), kBurstModel, i.broken_model});
    K(r + bi::kPosition, kX);
    K(r + bi::kPosition + 4, kY);
    K(r + bi::kPosition + 8, kHeight);
    mem.write_u32(r + bi::kHitPoints, 50);
    halves(r + bi::kEntry, {static_cast<uint16_t>(i.index), kAngle});
    // Zone, broken flag, wreck flag and frame count are four consecutive bytes, so their order
    // here must follow the record layout.
    bytes(r + bi::kZone, {kZone, static_cast<uint8_t>(i.broken), static_cast<uint8_t>(i.wreck), i.frames});
    if (i.index != grid::kNoEntry) entry(i.index, 0x00300003, r, 10, 50);
    // Setup calls are dropped here, which is why tests that build a new item in each loop pass can
    // expect exactly one burst each time.
    calls().clear();
    draws.clear();
    return r;
  }
  struct Shard {
    uint8_t frame = 1, frames = 3;
    bool shattered = false;
    uint32_t index = kEntry;
  };
  // Kind 26 counterpart of item(). The slot starts in draw mode 2, in which the process draws the
  // part itself; the hand-over later sets the mode to 0.
  uint32_t shard(const Shard& s) {
    const uint32_t r = place_process(26);
    words(r + si::kSlot, {slot(kBox, kIntactModel, 2, 0xF0, 1), kIntactModel, kBurstModel, kBrokenModel});
    K(r + si::kPosition, kX);
    K(r + si::kPosition + 4, kY);
    K(r + si::kPosition + 8, kHeight);
    halves(r + si::kEntry, {static_cast<uint16_t>(s.index), kAngle});
    bytes(r + si::kZone, {kZone, s.frame, s.frames, static_cast<uint8_t>(s.shattered)});
    // Top height that the box takes once the shard has shattered; it differs from the entry's 50
    // so that the change shows.
    mem.write_u32(r + si::kWreckTop, 6);
    if (s.index != grid::kNoEntry) entry(s.index, 0x00018001, r, 10, 50);
    calls().clear();
    draws.clear();
    return r;
  }
  bool freed(uint32_t r) const { return mem.read_u32(r) == 0; }
  // Both record layouts keep the slot pointer at 0x0C. Tests also call this on freed records, so
  // it relies on the end of a process leaving that word in place.
  uint32_t slot_of(uint32_t r) const { return mem.read_u32(r + 0x0C); }
  // Joins the four register arguments with the first stack words, so one comparison covers a whole
  // call in argument order.
  static std::vector<uint32_t> args(const Seen& s, size_t stack) {
    std::vector<uint32_t> out(s.a, s.a + 4);
    out.insert(out.end(), s.stack, s.stack + stack);
    return out;
  }
};

// ---- kinds 24 and 25 --------------------------------------------------------------------------------

struct ItemContact {
  uint32_t kind;
  bool broken;
  uint32_t answer;  // kPattern: untouched
  int32_t hit_points;
  bool breaks;
};

TEST_F(Items, BreakableItemAnswersContactsBySenderKindAndState) {
  // Kind 4 is answered 1 by an intact item and 9 by a broken one, while 28 and 66 get 1 in both
  // states. Kinds 11, 37, 38 and 50 cost an intact item hit points and are answered 1. Kinds 12
  // and 21 break it at once, with neither an answer nor a loss of hit points. The remaining kinds
  // change nothing.
  const ItemContact cases[] = {
      {4, false, 1, 50, false},         {4, true, 9, 50, false},          {28, false, 1, 50, false},
      {28, true, 1, 50, false},         {66, false, 1, 50, false},        {66, true, 1, 50, false},
      {11, false, 1, 30, false},        {37, false, 1, 30, false},        {38, false, 1, 30, false},
      {50, false, 1, 30, false},        {37, true, kPattern, 50, false},  {12, false, kPattern, 50, true},
      {21, false, kPattern, 50, true},  {12, true, kPattern, 50, false},  {35, false, kPattern, 50, false},
      {3, false, kPattern, 50, false},  {67, false, kPattern, 50, false}, {0, false, kPattern, 50, false},
  };
  for (const ItemContact& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.broken ? " broken" : " intact"));
    // With the wreck flag set a broken item stays a live process, so its fields can still be read
    // after the contact.
    const uint32_t r = item({.broken = c.broken, .wreck = true});
    const uint32_t at = answer();
    // The contact carries 20 points of damage, so a kind that hurts takes the item from 50 to 30.
    message(r, sender(c.kind), 0, contact(kBlow, 20), at);
    EXPECT_EQ(mem.read_u32(at), c.answer);
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(r + bi::kHitPoints)), c.hit_points);
    EXPECT_EQ(burst->count(), c.breaks ? 1u : 0u);
    EXPECT_EQ(mem.read_u8(r + bi::kBrokenFlag), c.broken || c.breaks ? 1 : 0);
  }
}

TEST_F(Items, HitsDownTo0LeaveTheItemIntactAndTheNextBreaksItWithAPlainBurst) {
  const uint32_t r = item({.wreck = true});
  // Damage equal to the hit points leaves 0, which does not break the item; it breaks only when
  // the value falls below 0, as the next hit does with 0 - 1 = -1.
  message(r, sender(38), 0, contact(kBlow, 50), answer());
  EXPECT_EQ(mem.read_u32(r + bi::kHitPoints), 0u);
  EXPECT_EQ(mem.read_u8(r + bi::kBrokenFlag), 0);
  EXPECT_EQ(burst->count(), 0u);
  message(r, sender(38), 0, contact(kBlow, 1), answer());
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(r + bi::kHitPoints)), -1);
  ASSERT_EQ(burst->count(), 1u);
  // The plain burst gets the item's own angle, not kBlow, and zeros in the stack arguments checked
  // here.
  EXPECT_EQ(args(burst->last(), 5),
            (std::vector<uint32_t>{kBurstModel, r + bi::kPosition, kAngle, kZone, 0, 0, 0, 0, 0}));
  EXPECT_EQ(burst_over->count(), 0u);
  // Unlike kind 26, breaking draws no random number and plays no sound.
  EXPECT_TRUE(draws.empty());
  EXPECT_EQ(sound->count(), 0u);
}

TEST_F(Items, BroadcastsAndWavesBurstTowardsTheItemOnceAndABrokenItemAnswersNoQuery) {
  for (uint32_t code : {3u, 5u}) {
    SCOPED_TRACE(code);
    const uint32_t r = item({.wreck = true});
    const uint32_t data = from_point(kX - 40.0f, kY + 30.0f);
    const uint32_t at = answer();
    // The query has to come before the break, because only an intact item answers it; the answer
    // is a byte of 1 followed by the item's x and y as floats.
    message(r, 0, 4, query_data(kZone), at);
    EXPECT_EQ(mem.read_u8(at), 1);
    EXPECT_EQ(mem.read_f32(at + 4), kX);
    EXPECT_EQ(mem.read_f32(at + 8), kY);
    message(r, 0, code, data);
    ASSERT_EQ(burst_over->count(), 1u);
    // The heading runs from the message point to the item, so the burst flies away from the
    // source.
    EXPECT_EQ(args(burst_over->last(), 2), (std::vector<uint32_t>{kBurstModel, r + bi::kPosition, kAngle, kZone,
                                                                    heading_between(data, r + bi::kPosition), 0}));
    // 8 - code swaps 3 and 5, so the item broken by one code is then hit by the other and must not
    // burst again.
    message(r, 0, 8 - code, data);
    EXPECT_EQ(burst_over->count(), 1u);
    const uint32_t again = answer();
    message(r, 0, 4, query_data(kZone), again);
    EXPECT_EQ(mem.read_u32(again), kPattern);
  }
  // Another zone or a flag word finds nothing; codes 1, 2 and 6 do nothing.
  const uint32_t r = item({});
  for (uint32_t q : {query_data(1), query_data(kZone, 1)}) {
    const uint32_t at = answer();
    message(r, 0, 4, q, at);
    EXPECT_EQ(mem.read_u32(at), kPattern);
  }
  for (uint32_t code : {1u, 2u, 6u}) message(r, sender(12), code, from_point(0, 0), answer());
  EXPECT_TRUE(names().empty());
}

TEST_F(Items, TheWreckFlagKeepsALowBoxOtherwiseTheBoxGoesAndTheItemEnds) {
  {
    const uint32_t r = item({.wreck = true});
    const uint32_t s = slot_of(r);
    message(r, sender(12), 0, contact(kBlow), answer());
    // Breaking sets 0x200 and clears 0x100000 and 0x2, which turns 0x00300003 into 0x00200201.
    EXPECT_EQ(flags_of(kEntry), (0x00300003u | 0x200) & 0xFFEFFFFD);
    EXPECT_EQ(top_of(kEntry), 2);
    EXPECT_FALSE(freed(r));
    EXPECT_EQ(mem.read_u8(s + slot_f::kClass), 1);
    EXPECT_EQ(mem.read_u32(s + slot_f::kPart), kBrokenModel);
    EXPECT_EQ(mem.read_u8(s + slot_f::kViews), 0xF0);
    EXPECT_EQ(names(), (std::vector<std::string>{"particleBurst"}));
  }
  {
    const uint32_t r = item({.broken_model = 0});
    const uint32_t s = slot_of(r);
    message(r, sender(21), 0, contact(kBlow), answer());
    // The order matters to this check: burst first, then release of the box, then the end of the
    // process.
    EXPECT_EQ(names(), (std::vector<std::string>{"particleBurst", "gridRelease", "killProcess"}));
    EXPECT_EQ(released, std::vector<uint32_t>{kEntry});
    EXPECT_EQ(kill->last().a[0], r);
    EXPECT_TRUE(freed(r));
    EXPECT_EQ(flags_of(kEntry), 0x00300003u);
    // With no broken part to show, the slot keeps its intact model but its view bits go to 0,
    // which hides it.
    EXPECT_EQ(mem.read_u8(s + slot_f::kViews), 0);
    EXPECT_EQ(mem.read_u32(s + slot_f::kPart), kIntactModel);
  }
  {
    // Without a box the item stays a process.
    const uint32_t r = item({.index = grid::kNoEntry});
    message(r, sender(12), 0, contact(kBlow), answer());
    EXPECT_EQ(names(), (std::vector<std::string>{"particleBurst"}));
    EXPECT_FALSE(freed(r));
  }
}

TEST_F(Items, AnimatedItemShowsFrameCounterRemFramesInEveryDrawnFrame) {
  const uint32_t r = item({.wreck = true, .kind = 25, .frames = 3});
  const uint32_t gone = item({.wreck = true, .broken_model = 0, .index = 8, .kind = 25, .frames = 2});
  const uint32_t one = item({.index = 9, .kind = 25, .frames = 1});
  // The high half of this byte is the view mask and the low half the frame. Starting from 0x5F
  // shows that the draw keeps the 5 and replaces the F.
  mem.write_u8(slot_of(r) + slot_f::kViews, 0x5F);
  auto frame_at = [&](int32_t now) {
    mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(now));
    run(kDrawProcesses);
  };
  // Counter 301 with three frames gives 301 % 3 = 1, so the byte becomes 0x51; an item with one
  // frame stays at 0xF0 throughout.
  for (int32_t now : {0, 1, 2, 4, 301}) {
    frame_at(now);
    EXPECT_EQ(mem.read_u8(slot_of(r) + slot_f::kViews), 0x50 | now % 3) << now;
    EXPECT_EQ(mem.read_u8(slot_of(one) + slot_f::kViews), 0xF0) << now;
  }
  message(r, sender(12), 0, contact(kBlow), answer());
  // The wreck flag keeps this item alive although it has no broken part, so the draw pass still
  // reaches it afterwards.
  message(gone, 0, 5, from_point(0, 0));
  EXPECT_FALSE(freed(r));
  EXPECT_FALSE(freed(gone));
  for (int32_t now : {7, 8}) {
    frame_at(now);
    EXPECT_EQ(mem.read_u8(slot_of(r) + slot_f::kViews), 0x50 | now % 3) << now;
    // Without a broken part the slot is seen in no view; its frame still steps.
    EXPECT_EQ(mem.read_u8(slot_of(gone) + slot_f::kViews), now % 2) << now;
  }
}

TEST_F(Items, ItemPartsWithoutCallersDoWhatTheHandlerDoes) {
  const uint32_t r = item({.wreck = true});
  const uint32_t at = answer();
  run(0x800ED730, {r, 0, query_data(kZone), at});
  EXPECT_EQ(mem.read_u8(at), 1);
  // The same answer buffer serves again: the query set only its first byte in the word checked
  // here, while the contact writes the whole word, which must now read 1.
  run(0x800ED698, {r, sender(4), contact(kBlow), at});
  EXPECT_EQ(mem.read_u32(at), 1u);
  for (uint32_t vram : {0x800ED774u, 0x800ED7BCu}) {
    const uint32_t i = item({.wreck = true});
    run(vram, {i, 0, from_point(kX, kY - 5.0f)});
    EXPECT_EQ(mem.read_u8(i + bi::kBrokenFlag), 1);
  }
  const uint32_t d = item({.wreck = true});
  // Called directly, the break routine takes a heading and a flag; 1 selects the directed burst.
  // The second call finds the item broken and returns without another burst.
  run(0x800ED4F4, {d, 0x555, 1});
  EXPECT_EQ(burst_over->last().stack[0], 0x555u);
  run(0x800ED4F4, {d, 0x555, 1});
  EXPECT_EQ(burst_over->count(), 1u);
}

// ---- kind 26 ----------------------------------------------------------------------------------------

struct ShardContact {
  uint32_t kind;
  bool shattered;
  uint32_t answer;
  bool shatters;
};

TEST_F(Items, ShardAnswersContactsAndShattersWithAPlainBurstAndACue) {
  // Kind 4 is answered 10 and kinds 11, 35, 37, 38 and 50 are answered 1, and each of them
  // shatters an intact shard. Kind 28 is answered 1 but shatters nothing, and the rest leave the
  // answer untouched. The two shattered rows show that the answer stays the same while no second
  // burst follows.
  const ShardContact cases[] = {
      {4, false, 10, true},         {4, true, 10, false},         {11, false, 1, true},
      {35, false, 1, true},         {37, false, 1, true},         {38, false, 1, true},
      {50, false, 1, true},         {50, true, 1, false},         {28, false, 1, false},
      {66, false, kPattern, false}, {12, false, kPattern, false}, {51, false, kPattern, false},
      {3, false, kPattern, false},
  };
  for (const ShardContact& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.shattered ? " shattered" : " intact"));
    const uint32_t r = shard({.frame = 2, .shattered = c.shattered});
    const uint32_t at = answer();
    message(r, sender(c.kind), 0, contact(kBlow), at);
    EXPECT_EQ(mem.read_u32(at), c.answer);
    EXPECT_EQ(mem.read_u8(r + si::kShattered), c.shattered || c.shatters ? 1 : 0);
    ASSERT_EQ(burst->count(), c.shatters ? 1u : 0u);
    if (!c.shatters) continue;
    // The first stack argument is the shard's fixed frame, here 2, so that the burst matches the
    // picture being shown.
    EXPECT_EQ(args(burst->last(), 5),
              (std::vector<uint32_t>{kBurstModel, r + si::kPosition, kAngle, kZone, 2, 0, 0, 0, 0}));
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(sound->count(), 1u);
    // One random draw picks the cue, 40 for an odd value and 4 for an even one, and it is played
    // at the shard's x and y.
    EXPECT_EQ(args(sound->last(), 1),
              (std::vector<uint32_t>{(draws[0].value & 1) != 0 ? 40u : 4u, bits(kX), bits(kY), kOne, kZone}));
  }
  for (uint32_t first : {7u, 8u}) {
    const uint32_t r = shard({.frame = si::kAnimated});
    // The loop above takes whatever parity comes up, so both cues are forced here: 7 is odd and
    // gives 40, 8 is even and gives 4.
    set_random_state(effecttest::state_giving(first));
    message(r, sender(4), 0, contact(kBlow), answer());
    EXPECT_EQ(sound->last().a[0], first == 7 ? 40u : 4u);
    EXPECT_EQ(burst->last().stack[0], 0u);  // an animated frame hands 0 to the burst
  }
}

TEST_F(Items, ShardShattersTowardsItselfFromMessagePointsAndAnswersQueriesWhileShattering) {
  for (uint32_t code : {3u, 5u}) {
    SCOPED_TRACE(code);
    const uint32_t r = shard({.frame = 1});
    const uint32_t data = from_point(kX + 60.0f, kY - 10.0f);
    message(r, 0, code, data);
    ASSERT_EQ(burst_over->count(), 1u);
    EXPECT_EQ(args(burst_over->last(), 2), (std::vector<uint32_t>{kBurstModel, r + si::kPosition, kAngle, kZone,
                                                                    heading_between(data, r + si::kPosition), 1}));
    // The shattered flag stops a second burst even though the process has not had its update yet.
    message(r, 0, code, data);
    EXPECT_EQ(burst_over->count(), 1u);
    const uint32_t at = answer();
    // Unlike a broken item of kind 24 or 25, a shattered shard still answers queries until its
    // update hands it over.
    message(r, 0, 4, query_data(kZone), at);
    EXPECT_EQ(mem.read_u8(at), 1);
    EXPECT_EQ(mem.read_f32(at + 4), kX);
    EXPECT_EQ(mem.read_f32(at + 8), kY);
    const uint32_t none = answer();
    message(r, 0, 4, query_data(kZone, 2), none);
    EXPECT_EQ(mem.read_u32(none), kPattern);
  }
  for (uint32_t vram : {0x800EE0E8u, 0x800EE1B8u}) {
    const uint32_t r = shard({});
    run(vram, {r, 0, from_point(kX, kY + 1.0f)});
    EXPECT_EQ(mem.read_u8(r + si::kShattered), 1);
  }
  const uint32_t r = shard({});
  // A flag of 0 selects the plain burst, the counterpart of the 1 passed to the break routine of
  // kinds 24 and 25.
  run(0x800EDC00, {r, 0x321, 0});
  EXPECT_EQ(burst->count(), 1u);
  run(0x800EDF14, {r, sender(28), contact(kBlow), answer()});
  EXPECT_EQ(burst->count(), 1u);
}

TEST_F(Items, NextUpdateHandsTheShardToItsSlotAsAnOwnerlessBox) {
  const uint32_t intact = shard({});
  const uint32_t broken = shard({.shattered = true, .index = 8});
  const uint32_t boxless = shard({.shattered = true, .index = grid::kNoEntry});
  // The two frame halves are both 3, so the update's different treatment shows: the intact slot
  // gets all view bits and keeps its frame (0xF3), while the shattered one drops the frame (0xF0).
  mem.write_u8(slot_of(intact) + slot_f::kViews, 0x03);
  mem.write_u8(slot_of(broken) + slot_f::kViews, 0x13);
  run(0x800A1B44);
  run(kRunProcessUpdates, {0});
  EXPECT_EQ(mem.read_u8(slot_of(intact) + slot_f::kViews), 0xF3);
  EXPECT_FALSE(freed(intact));
  // The shard without a box must go through the same slot change and end as the other; only the
  // grid steps are skipped.
  for (uint32_t r : {broken, boxless}) {
    EXPECT_TRUE(freed(r));
    const uint32_t s = slot_of(r);
    EXPECT_EQ(mem.read_u8(s + slot_f::kDrawMode), 0);
    EXPECT_EQ(mem.read_u32(s + slot_f::kPart), kBrokenModel);
    EXPECT_EQ(mem.read_u8(s + slot_f::kViews), 0xF0);
  }
  // The top comes from kWreckTop, and the owner word below is cleared because the process that
  // owned the box is gone.
  EXPECT_EQ(top_of(8), 6);
  EXPECT_EQ(mem.read_u32(grid_entry(8) + 4), 0u);
  // Setting 0x40 and clearing 0x8000 turns 0x00018001 into 0x00010041; the intact shard's entry
  // keeps its old flags.
  EXPECT_EQ(flags_of(8), (0x00018001u | 0x40) & ~0x8000u);
  EXPECT_EQ(flags_of(kEntry), 0x00018001u);
}

TEST_F(Items, ShardDrawsItsIntactPartInTheViewsOfItsZone) {
  Recorder& lights = fake(game::scene::kApplySceneLights).returns(kLights);
  std::vector<std::array<float, 16>> matrices;
  // Copies the matrix while the call runs, since the a2 argument is only a pointer and the memory
  // behind it may be written again for the next shard.
  Recorder& queue = fake(game::scene::kQueueModelForViews).does([&](uint8_t*, quorl_context* ctx) {
    std::array<float, 16> m;
    for (uint32_t e = 0; e < 16; ++e) m[e] = mem.read_f32(quorl::arg_u32(ctx, quorl::r_a2) + 4 * e);
    matrices.push_back(m);
  });
  for (uint32_t e = 0; e < 17; ++e) mem.write_u32(ob::kShatteringMatrixTemplate + 4 * e, bits(e % 5 == 0 ? 1.0f : 0.0f));
  const uint32_t fixed = shard({.frame = 2});
  const uint32_t animated = shard({.frame = si::kAnimated, .frames = 3, .index = 8});
  // The mask queued is the slot's view half combined with the zone's views: 0x7 & 0xD = 0x5 for
  // this shard, and 0xF & 0xD = 0xD for the animated one.
  mem.write_u8(slot_of(fixed) + slot_f::kViews, 0x70);
  mem.write_u8(game::scene::view_record::kZoneViews + kZone, 0x0D);
  run(0x800A1B44);
  struct Case {
    int32_t now;
    uint32_t fixed_frame, animated_frame;
  };
  // The fixed shard stays on frame 2, while the animated one shows the counter modulo 3: 4 gives
  // 1, 5 gives 2 and 9 gives 0.
  for (const Case& c : {Case{4, 2, 1}, Case{5, 2, 2}, Case{9, 2, 0}}) {
    SCOPED_TRACE(c.now);
    calls().clear();
    matrices.clear();
    mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(c.now));
    run(kDrawProcesses);
    ASSERT_EQ(queue.count(), 2u);
    const std::vector<Seen> q = queue.calls();
    // The kind's list holds the newer record first.
    EXPECT_EQ(args(q[0], 3), (std::vector<uint32_t>{kIntactModel, kLights, q[0].a[2], 0, 0, c.animated_frame, 0x0D}));
    EXPECT_EQ(args(q[1], 3), (std::vector<uint32_t>{kIntactModel, kLights, q[1].a[2], 0, 0, c.fixed_frame, 0x05}));
    // The fixed shard is the older record and so is drawn last, which makes the last light call
    // its own.
    EXPECT_EQ(lights.last().a[0], kZone);
    EXPECT_EQ(lights.last().a[1], fixed + si::kPosition);
    // The console's x, up and z carry the item's x, height and y.
    EXPECT_EQ(matrices[0][12], kX);
    EXPECT_EQ(matrices[0][13], kHeight);
    EXPECT_EQ(matrices[0][14], kY);
  }
  // No view of the zone: nothing is queued.
  mem.write_u8(game::scene::view_record::kZoneViews + kZone, 0);
  calls().clear();
  run(kDrawProcesses);
  EXPECT_EQ(queue.count(), 0u);
}

// ---- through the real callers -----------------------------------------------------------------------

class ItemSpawns : public Items {
 protected:
  void SetUp() override {
    Items::SetUp();
    itemtest::prepare(*this);
    // Entries 100.. with a base height of 10 and a top offset of 30.
    grid_register = &fake(game::collision::kGridRegister).does([this](uint8_t*, quorl_context* ctx) {
      // The count already includes the running call, so the first box gets 100. Clearing the
      // recorded calls starts the numbering again.
      const uint32_t index = 99 + static_cast<uint32_t>(grid_register->count());
      entry(index, 0, 0, 10, 30);
      quorl::set_gpr_s32(ctx, quorl::r_v0, index);
    });
  }
  // Returns the pending records of one kind in list order, which the tests match against the
  // placement order of the level.
  std::vector<uint32_t> spawned(int kind) const {
    std::vector<uint32_t> out;
    for (uint32_t r : pending()) {
      if (static_cast<int>(mem.read_u32(r + 4)) == kind) out.push_back(r);
    }
    return out;
  }
  // A level of type-10 entries in zone 0 and type-24 entries in zone 1.
  bool load(uint8_t humans = 1) {
    using itemtest::place;
    gametest::PackageBuilder p;
    // In the type-10 entries 0xFF, 0xFF stands for no broken part, the next byte is the wreck flag
    // and the last one selects kind 25 over 24. The first entry therefore becomes a plain item
    // with a wreck and the other two become animated items.
    p.zone({}, {place(0, 0, 0, 0x100, {10, 0, 0, 0, 0, 1, 0, 2, 1, 0}), place(5, 0, 0, 0x100, {10, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0, 1}),
                place(9, 0, 0, 0x100, {10, 0, 0, 3, 0, 1, 0, 2, 0, 1})});
    // The last byte of each type-24 entry is the frame setting: 0xFE, 0xFF, 1 and 3 cover the
    // animated, random, kept and out-of-range cases.
    p.zone({}, {place(1, 2, 3, 0x200, {24, 0, 0, 3, 0, 4, 0, 1, 0xFE}), place(1, 2, 3, 0x200, {24, 0, 0, 3, 0xFF, 0xFF, 0, 1, 0xFF}),
                place(1, 2, 3, 0x200, {24, 0, 0, 3, 0, 4, 0, 1, 1}), place(1, 2, 3, 0x200, {24, 0, 0, 3, 0, 4, 0, 1, 3})});
    p.object(itemtest::object({-10, 0, -20, 30, 40, 40}));
    p.object(itemtest::object({0, 0, 0, 1, 1, 1}));
    p.object(itemtest::object({0, 0, 0, 1, 2, 1}));
    p.object(itemtest::object({-5, 0, -5, 5, 20, 5}));
    // The height of 0x1F3 does not fit a byte, so the wreck top of 0xF3 expected later shows that
    // only the low byte is kept.
    p.object(itemtest::object({0, 0, 0, 1, 0x1F3, 1}));
    set_counts({.humans = humans, .views = humans, .players = 2, .mode = 2});
    level = std::make_unique<itemtest::ItemLevel>(std::vector<gametest::Package>{p.build()});
    return level->load(*this);
  }
  Recorder* grid_register = nullptr;
  std::unique_ptr<itemtest::ItemLevel> level;
};

TEST_F(ItemSpawns, ALevelOfBreakableAndShatteringItemsTakesTheSlotsItCounted) {
  const uint32_t list = scratch(40);
  words(list, {0xFD100000, 0, 0xFD100000, 0, 0xFD100000, 0, 0xFD100000, 0, 0xDF000000, 0});
  ASSERT_TRUE(load());
  for (uint32_t z : {0u, 1u}) {
    EXPECT_EQ(itemtest::counted(*this, z), z == 0 ? 3 : 4);
    // Slots are counted in one step and taken in another, so both must agree on which entries get
    // one.
    EXPECT_EQ(itemtest::taken(*this, z), itemtest::counted(*this, z));
  }
  const std::vector<uint32_t> plain = spawned(24), animated = spawned(25), shards = spawned(26);
  ASSERT_EQ(plain.size(), 1u);
  ASSERT_EQ(animated.size(), 2u);
  ASSERT_EQ(shards.size(), 4u);
  const std::vector<Seen> boxes = grid_register->calls();
  // Three boxes from zone 0 come first and four from zone 1 follow, which is why the kind 26
  // checks below start at boxes[3].
  ASSERT_EQ(boxes.size(), 7u);
  // Kinds 24 and 25: the wreck flag picks the grid flags, a part with no image counts 1 frame.
  EXPECT_EQ(boxes[0].stack[7], 0x100002u);
  EXPECT_EQ(boxes[1].stack[7], 0x100000u);
  EXPECT_EQ(mem.read_u8(plain[0] + bi::kWreck), 1);
  EXPECT_EQ(mem.read_u8(plain[0] + bi::kFrames), 0);
  EXPECT_EQ(mem.read_u32(plain[0] + bi::kHitPoints), 50u);
  EXPECT_EQ(mem.read_u32(plain[0] + bi::kBurst), itemtest::part_object(*this, 0, 1));
  EXPECT_EQ(mem.read_u32(plain[0] + bi::kBroken), itemtest::part_object(*this, 0, 2));
  EXPECT_EQ(mem.read_u32(animated[0] + bi::kBroken), 0u);
  for (uint32_t r : animated) EXPECT_EQ(mem.read_u8(r + bi::kFrames), 1);
  const uint32_t s0 = mem.read_u32(plain[0] + bi::kSlot);
  EXPECT_EQ(std::vector<uint8_t>(mem.read_bytes(s0 + slot_f::kDrawMode, 3)), (std::vector<uint8_t>{0, 0xF0, 1}));
  // Kind 26: a self-drawn slot, the box raised by its base height and 20, the frame bytes.
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const uint32_t r = shards[i], s = mem.read_u32(r + si::kSlot);
    EXPECT_EQ(boxes[3 + i].stack[7], 0x8000u);
    EXPECT_EQ(mem.read_u8(s + slot_f::kDrawMode), 2);
    EXPECT_EQ(mem.read_u8(s + slot_f::kClass), 1);
    EXPECT_EQ(mem.read_u8(r + si::kFrames), 1);
    EXPECT_EQ(mem.read_u8(r + si::kShattered), 0);
    EXPECT_EQ(mem.read_u32(r + si::kIntact), itemtest::part_object(*this, 0, 3));
    // The second shard has no broken part, so both its broken model and its wreck top are 0.
    EXPECT_EQ(mem.read_u32(r + si::kBroken), i == 1 ? 0u : itemtest::part_object(*this, 0, 4));
    EXPECT_EQ(mem.read_u32(r + si::kBurst), itemtest::part_object(*this, 0, 1));
    EXPECT_EQ(mem.read_u32(r + si::kWreckTop), i == 1 ? 0u : 0xF3u);
    // The faked entry has a base of 10 and a top of 30, so the raised top is 30 + 10 + 20 = 60.
    EXPECT_EQ(top_of(103 + i), 60);
  }
  // 0xFE animates; 0xFF and bytes not below the count of 1 draw randInt rem 1.
  EXPECT_EQ(mem.read_u8(shards[0] + si::kFrame), 0xFE);
  EXPECT_EQ(mem.read_u8(shards[1] + si::kFrame), 0);
  EXPECT_EQ(mem.read_u8(shards[2] + si::kFrame), 0);
  EXPECT_EQ(mem.read_u8(shards[3] + si::kFrame), 0);

  // With the part loading four images (three frames): 0xFF and 3 draw one randInt each, taken rem
  // 3 unsigned; 1 is kept; 0xFE draws nothing; a fixed frame is shown in the slot.
  const uint32_t model = mem.read_u32(itemtest::part_object(*this, 0, 3));
  mem.write_u32(mem.read_u32(model) + game::scene::scene_part::kTexture, list);
  const uint32_t taken = itemtest::kDirectory + game::scene::package_directory::kZoneSlotsTaken + 4;
  struct Frame {
    uint32_t placement;
    size_t draws;
  };
  for (const Frame& f : {Frame{3, 0}, Frame{4, 1}, Frame{5, 0}, Frame{6, 1}}) {
    SCOPED_TRACE(f.placement);
    // The load has already taken all the slots counted for this zone, so the count goes back to 0
    // before each extra spawn.
    mem.write_u32(taken, 0);
    draws.clear();
    // 0x10001 % 3 is 2, while its low 16 bits alone would give 1, so the result also shows that
    // the whole draw is used.
    set_random_state(effecttest::state_giving(0x10001));
    run(wp::kSpawnLevelItem, {level->entry(*this, 0, f.placement), itemtest::kDirectory, itemtest::position(*this, 0, 0, 0), 0},
        {1, 0});
    const uint32_t r = spawned(26).back();
    EXPECT_EQ(mem.read_u8(r + si::kFrames), 3);
    EXPECT_EQ(draws.size(), f.draws);
    const uint8_t frame = mem.read_u8(r + si::kFrame);
    EXPECT_EQ(frame, f.placement == 3 ? 0xFE : f.placement == 5 ? 1 : 0x10001u % 3);
    // An animated shard starts with frame bits of 0, whereas a fixed one has its frame in the slot
    // from the start, such as 0xF2 for a drawn frame of 2.
    EXPECT_EQ(mem.read_u8(mem.read_u32(r + si::kSlot) + slot_f::kViews), f.placement == 3 ? 0xF0 : 0xF0 | frame);
  }
}

TEST_F(ItemSpawns, AnAnimatedItemWhosePartLoadsOneImageHasOneFrame) {
  ASSERT_TRUE(load());
  const uint32_t list = scratch(16);
  words(list, {0xFD100000, 0, 0xDF000000, 0});
  const uint32_t model = mem.read_u32(itemtest::part_object(*this, 0, 0));
  mem.write_u32(mem.read_u32(model) + game::scene::scene_part::kTexture, list);
  mem.write_u32(itemtest::kDirectory + game::scene::package_directory::kZoneSlotsTaken, 0);
  calls().clear();
  run(wp::kSpawnLevelItem, {level->entry(*this, 0, 1), itemtest::kDirectory, itemtest::position(*this, 0, 0, 0), 0},
      {0, 0});
  const uint32_t r = spawned(25).back();
  // Spawning registers a box and makes no burst, sound or release call.
  ASSERT_EQ(names(), (std::vector<std::string>{"gridRegister"}));
  EXPECT_EQ(mem.read_u8(r + bi::kFrames), 1);
  run(0x800A1B44);
  // Any counter modulo 1 is 0, so an odd and an even value must both leave the byte at 0xF0.
  for (int32_t now : {3, 4}) {
    mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(now));
    run(kDrawProcesses);
    EXPECT_EQ(mem.read_u8(mem.read_u32(r + bi::kSlot) + slot_f::kViews), 0xF0);
  }
}

TEST_F(ItemSpawns, WithTwoHumanPlayersTheDispatcherSkipsBothTypes) {
  ASSERT_TRUE(load(2));
  // Count and spawn must stay in step even when the dispatcher skips the entries.
  for (uint32_t z : {0u, 1u}) EXPECT_EQ(itemtest::taken(*this, z), itemtest::counted(*this, z));
  EXPECT_TRUE(spawned(24).empty());
  EXPECT_TRUE(spawned(25).empty());
  EXPECT_TRUE(spawned(26).empty());
}

TEST_F(Items, AWaveBreaksAnIntactItemAndPassesABrokenOneBy) {
  const uint32_t intact = item({.wreck = true});
  const uint32_t broken = item({.broken = true, .wreck = true, .index = 8});
  const uint32_t s = shard({.index = 9});
  const uint32_t centre = from_point(kX + 10.0f, kY + 10.0f);
  EXPECT_EQ(run(ob::kSendAreaMessage, {centre, kZone, 0x7F, 100}, {5, 0}), 1u);
  // Only the intact item and the shard answer the area query, so the already broken item is not
  // among the targets.
  EXPECT_EQ(mem.read_u32(ob::area::kCount), 2u);
  // The code 5 message is sent in a second step to the targets gathered above, and each of the two
  // bursts once.
  run(ob::kSendAreaMessageCode5, {1000});
  EXPECT_EQ(mem.read_u8(intact + bi::kBrokenFlag), 1);
  EXPECT_EQ(mem.read_u8(s + si::kShattered), 1);
  EXPECT_EQ(burst_over->count(), 2u);
  EXPECT_EQ(burst_over->calls()[0].a[0], kBurstModel);
  (void)broken;
}

}  // namespace shattering_items_test
}  // namespace
