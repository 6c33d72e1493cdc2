// Random items (process kind 8) on the real pool, generator and math library, run frame by frame
// through the real update and draw passes, with randInt scripted where a value matters and
// recorders for the grid and the queues: the weighted draw and the redraw of game mode 6, the
// spawn's refusals, fields and box, taking and the answers, expiry, the time away and the respawn,
// and the draw's spin and views.
#include "game/weapons/random_items.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "game/frontend/contract.h"
#include "tests/game/weapons/pickup_world.h"

namespace {
namespace random_items_test {

using namespace pickuptest;
namespace w = game::weapons;
namespace ri = game::weapons::random_item;

constexpr uint32_t kPickRandomItemIndex = 0x800D8940, kPickAllowedItemIndex = 0x800D89F8;
constexpr uint32_t kIsOutsideModeRange = 0x800D8F28, kRandomItemPickUp = 0x800D91C0;
constexpr uint32_t kGameMode = 0x802194A0, kViewCount = 0x802194A5;
// Fills the answer before a message is sent, so a word that still holds it afterwards was not
// written by the handler.
constexpr uint32_t kAnswerPattern = 0x5A5A5A5A;

// The weights of the tests as the cartridge would hold them (index 5's 7 becomes 1 at set-up):
// c = 0, 1 -> 0; 2..4 -> 2; 5 -> 3; 6 -> 5; 7..10 -> 6; 11, 12 -> 19. Their total is 13.
constexpr std::array<uint8_t, 20> kWeights = {2, 0, 3, 1, 0, 7, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};

// Adds the item tables to the shared world and drives items by frame number: spawn makes one, item
// also links it, contact offers it to a sender, and updates_at runs one update pass at a chosen
// frame.
class RandomItems : public PickupWorld {
 protected:
  void SetUp() override {
    PickupWorld::SetUp();
    set_weights(kWeights);
    // The spawn and respawn pairs differ so that a registered box shows which one was used, and
    // with the height 12.9 their sums have fractions that show how they are rounded.
    K(w::kSpawnBoxBottom, -5.5f);
    K(w::kSpawnBoxTop, 40.25f);
    K(w::kRespawnBoxBottom, 1.5f);
    K(w::kRespawnBoxTop, 20.0f);
    // Entries 0, 5, 10 and 15 are the diagonal, so the template is the identity matrix.
    for (uint32_t e = 0; e < 16; ++e) K(w::kRandomItemMatrixTemplate + 4 * e, e % 5 == 0 ? 1.0f : 0.0f);
    mem.write_u32(w::kRandomItemMatrixTemplate + 64, 0);
    // Index i maps to model 100 + i, which keeps item indices and model numbers apart: index 11
    // must queue model 111.
    for (uint32_t i = 0; i < 20; ++i) mem.write_u32(w::kRandomItemModels + 4 * i, 100 + i);
    mem.write_u32(kGameMode, 2);
    mem.write_u32(game::frontend::match_setup::kActiveItemsOption, 1);
    position = point(100.7f, -200.2f, 12.9f);
  }

  // The bytes go in first because the set-up routine then rewrites index 5's weight and sums the
  // table. A test that needs a table without that rewrite has to write the bytes itself.
  void set_weights(const std::array<uint8_t, 20>& weights) {
    for (uint32_t i = 0; i < 20; ++i) mem.write_u8(w::kRandomItemWeights + i, weights[i]);
    run(w::kInitRandomItemWeights);
  }
  uint32_t weight(uint32_t i) const { return mem.read_u8(w::kRandomItemWeights + i); }
  uint32_t total() const { return mem.read_u32(w::kRandomItemWeightTotal); }

  // Returns 0 for a spawn and -1 for a refusal. The first four arguments travel in registers, the
  // barred team and the keep word on the stack.
  int32_t spawn(uint32_t index, int32_t lifetime = 0, uint32_t barred = 0, uint32_t keep = 0) {
    return static_cast<int32_t>(
        run(w::kSpawnRandomItem, {position, kZone, index, static_cast<uint32_t>(lifetime)}, {barred, keep}));
  }
  // An item spawned at frame kNow and linked, the log cleared.
  uint32_t item(uint32_t index, int32_t lifetime = 0, uint32_t barred = 0, uint32_t keep = 0) {
    // The frame is set before the spawn because the expiry time is counted from it. The new record
    // waits in the pending list until the update pass links it, so its address is taken before
    // that pass. The logs are cleared last, which lets tests count calls and draws from zero; the
    // queued models are not cleared here.
    mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(kNow));
    EXPECT_EQ(spawn(index, lifetime, barred, keep), 0);
    const uint32_t r = pending().back();
    updates_at(kNow);
    calls().clear();
    draws.clear();
    return r;
  }
  // Runs a single pass at the given frame. The frames skipped over are not simulated, which works
  // for the items because they keep their times as absolute frame numbers.
  void updates_at(int32_t frame) {
    mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(frame));
    updates();
  }
  // A contact through the message handler: the answer's word 0 and word +8.
  std::array<uint32_t, 2> contact(uint32_t r, uint32_t sender, uint32_t code = 0) {
    // Word 0 becomes 6 when the item is taken, with the item's index at +8, and 2 when the contact
    // is refused, which leaves +8 as it was.
    const uint32_t answer = scratch(12);
    words(answer, {kAnswerPattern, kAnswerPattern, kAnswerPattern});
    send(r, sender, code, 0, answer);
    return {mem.read_u32(answer), mem.read_u32(answer + 8)};
  }
  uint32_t taker() { return unit_sender(false); }
  // The thirteen words a grid registration is expected to receive. The position (100.7, -200.2) is
  // cut toward zero to (100, -200), where rounding down would give -201; the square reaches 35 to
  // each side.
  std::vector<uint32_t> box(uint32_t r, int32_t bottom, int32_t top) const {
    auto s = [](int32_t v) { return static_cast<uint32_t>(v); };
    return {r, 100, s(-200), 0, s(-35), 35, s(-35), 35, s(bottom), s(top), 0, 16, kZone};
  }
  // Joins the four register arguments and the nine stack words into one list that can be compared
  // with box.
  static std::vector<uint32_t> grid_args(const Seen& g) {
    std::vector<uint32_t> out = a_words(g, 0, 4);
    for (uint32_t v : stack_words(g, 0, 9)) out.push_back(v);
    return out;
  }

  uint32_t position = 0;
};

// ---- the table --------------------------------------------------------------------------------------

TEST_F(RandomItems, SetUpMakesIndexFiveWeighOneAndTheTotalTheSum) {
  EXPECT_EQ(weight(5), 1u);
  // 2 + 3 + 1 + 1 + 4 + 2 = 13; with index 5's original 7 it would be 19.
  EXPECT_EQ(total(), 13u);
}

// The remainder is used up weight by weight. For r = 4 the 2 of index 0 leaves 2, the 0 of index 1
// takes nothing, and 2 is below the 3 of index 2, so index 2 is the result. No case leaves
// remainder 6, since that would pick index 5 and change the table for the cases after it.
TEST_F(RandomItems, TheWeightedDrawWalksTheWeightsOfAnUnsignedRemainder) {
  struct Case {
    uint32_t r, index;
  };
  // 0x80000005 mod 13 = 3 (unsigned; the signed remainder would be -6).
  for (const Case& c : {Case{0, 0}, Case{14, 0}, Case{2, 2}, Case{4, 2}, Case{5, 3}, Case{13 * 1000 + 10, 6},
                        Case{11, 19}, Case{12, 19}, Case{0x80000005, 2}, Case{0xFFFFFFFF, 6}}) {
    SCOPED_TRACE(c.r);
    ints = {c.r};
    draws.clear();
    EXPECT_EQ(run(kPickRandomItemIndex), c.index);
    EXPECT_EQ(draws.size(), 1u);
    EXPECT_EQ(total(), 13u);
  }
}

TEST_F(RandomItems, IndexFiveComesOnceUntilTheWeightsAreSetUpAgain) {
  // With a total of 13, remainder 6 is the single value that lands on index 5. Picking it clears
  // its weight and lowers the total by one, so the remainders that follow are taken mod 12.
  ints = {6};
  EXPECT_EQ(run(kPickRandomItemIndex), 5u);
  EXPECT_EQ(weight(5), 0u);
  EXPECT_EQ(total(), 12u);
  // 0..12 over the new weights: c = 6 now falls to index 6.
  ints = {6};
  EXPECT_EQ(run(kPickRandomItemIndex), 6u);
  // The script is used up, so these draws come from the real generator. Index 5 needs its own
  // check, because kWeights still lists it with a weight of 7.
  for (int n = 0; n < 500; ++n) {
    const uint32_t i = run(kPickRandomItemIndex);
    ASSERT_NE(i, 5u);
    ASSERT_NE(kWeights[i], 0u) << i;
  }
  EXPECT_EQ(total(), 12u);
  set_weights(kWeights);
  ints = {6};
  EXPECT_EQ(run(kPickRandomItemIndex), 5u);
}

// The zero table is written byte by byte, since set_weights would give index 5 the weight 1 again.
// In the second half the total of 100 is set after the weights, so 50 mod 100 runs past their real
// sum of 13 and the walk ends at index 19.
TEST_F(RandomItems, ATotalOfZeroGivesIndexZeroAfterOneDrawAndAnOversizedTotalStopsAtTheLastIndex) {
  std::array<uint8_t, 20> none{};
  for (uint32_t i = 0; i < 20; ++i) mem.write_u8(w::kRandomItemWeights + i, none[i]);
  mem.write_u32(w::kRandomItemWeightTotal, 0);
  draws.clear();
  EXPECT_EQ(run(kPickRandomItemIndex), 0u);
  EXPECT_EQ(draws.size(), 1u);
  EXPECT_EQ(total(), 0u);
  EXPECT_EQ(weight(0) + weight(5), 0u);

  set_weights(kWeights);
  mem.write_u32(w::kRandomItemWeightTotal, 100);
  ints = {50};
  EXPECT_EQ(run(kPickRandomItemIndex), 19u);
  EXPECT_EQ(total(), 100u);
}

// An index that is already allowed comes back without a draw. From 2 the results are 1, 6 and then
// 3, the first one allowed. Because of the + 1, a redraw cannot produce index 0.
TEST_F(RandomItems, TheModeSixRedrawDrawsOneToNineteenUntilAnIndexIsAllowed) {
  for (uint32_t i = 0; i < 20; ++i) mem.write_u8(w::kRandomItemAllowedInModeSix + i, i == 3 || i == 7 ? 1 : 0);
  struct Case {
    uint32_t index;
    std::vector<uint32_t> r;
    uint32_t result;
  };
  // (r mod 19) + 1, unsigned: 19 x 5 -> 1, 0xFFFFFFFF -> 6, 2 -> 3, 25 -> 7.
  for (const Case& c : {Case{3, {}, 3}, Case{7, {}, 7}, Case{2, {95, 0xFFFFFFFF, 2}, 3}, Case{0, {25}, 7}}) {
    SCOPED_TRACE(c.index);
    ints.assign(c.r.begin(), c.r.end());
    draws.clear();
    EXPECT_EQ(run(kPickAllowedItemIndex, {c.index}), c.result);
    EXPECT_EQ(draws.size(), c.r.size());
  }
  // Nothing allowed: the redraw gives up and keeps the last index drawn.
  for (uint32_t i = 0; i < 20; ++i) mem.write_u8(w::kRandomItemAllowedInModeSix + i, 0);
  draws.clear();
  const uint32_t last = run(kPickAllowedItemIndex, {2});
  // With no index allowed, this limit is what ends the loop.
  EXPECT_EQ(draws.size(), static_cast<size_t>(w::kMaxModeSixRedraws));
  EXPECT_EQ(last, draws.back().value % 19 + 1);
}

// ---- spawn ------------------------------------------------------------------------------------------

TEST_F(RandomItems, SpawnOutsideTheBattleModesNeedsTheOptionAndAFullPoolDrawsNothing) {
  struct Case {
    uint32_t mode, option;
    int32_t result;
  };
  // Modes 6 and 15 lie just outside the battle range of 7 to 14, and 14 is its last member. Inside
  // it the option is not needed.
  for (const Case& c : {Case{2, 0, -1}, Case{2, 1, 0}, Case{6, 0, -1}, Case{8, 0, 0}, Case{14, 0, 0},
                        Case{15, 0, -1}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", option " << c.option);
    // A fresh pool for each case is what allows exact counts of pending items and draws below.
    fresh_pool();
    mem.write_u32(kGameMode, c.mode);
    mem.write_u32(game::frontend::match_setup::kActiveItemsOption, c.option);
    EXPECT_EQ(spawn(w::kDrawnIndex), c.result);
    EXPECT_EQ(pending().size(), c.result == 0 ? 1u : 0u);
    // A refused spawn draws nothing. This matters because a draw can use up index 5's single
    // weight.
    EXPECT_EQ(draws.size(), c.result == 0 ? 1u : 0u);
    EXPECT_EQ(run(kIsOutsideModeRange), c.mode >= 7 && c.mode <= 14 ? 0u : 1u);
  }
  fresh_pool();
  // A full pool has to refuse before the index is drawn and before the grid is touched.
  fill_pool();
  EXPECT_EQ(spawn(w::kDrawnIndex), -1);
  EXPECT_TRUE(draws.empty());
  EXPECT_EQ(grid->count(), 0u);
}

// In mode 6 the redraw is applied to given and drawn indices alike: 8 mod 19 + 1 = 9, the one
// index allowed here. The drawn flag records how the index was asked for, so a given index that
// mode 6 replaced still has 0.
TEST_F(RandomItems, SpawnWritesTheItemAndRegistersItsSquareBox) {
  struct Case {
    const char* what;
    uint32_t index, mode;
    std::vector<uint32_t> r;
    uint32_t stored;
    uint8_t drawn;
  };
  for (uint32_t i = 0; i < 20; ++i) mem.write_u8(w::kRandomItemAllowedInModeSix + i, i == 9 ? 1 : 0);
  const Case cases[] = {
      {"a given index", 4, 2, {}, 4, 0},
      {"a drawn index", 20, 2, {5}, 3, 1},
      {"mode 6 redraws a given index", 4, 6, {8}, 9, 0},
      {"mode 6 redraws a drawn index", 20, 6, {5, 8}, 9, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_pool();
    mem.write_u32(kGameMode, c.mode);
    mem.write_u32(game::frontend::match_setup::kActiveItemsOption, 1);
    ints.assign(c.r.begin(), c.r.end());
    EXPECT_EQ(spawn(c.index, 210, 0x80236AAC, 1), 0);
    EXPECT_EQ(draws.size(), c.r.size());
    const uint32_t r = pending().back();
    EXPECT_EQ(mem.read_u32(r + ri::kIndex), c.stored);
    EXPECT_EQ(mem.read_u8(r + ri::kDrawn), c.drawn);
    EXPECT_EQ(mem.read_u8(r + ri::kTaken), 0u);
    EXPECT_EQ(mem.read_f32(r + ri::kPosition), 100.7f);
    EXPECT_EQ(mem.read_f32(r + ri::kPosition + 4), -200.2f);
    EXPECT_EQ(mem.read_f32(r + ri::kPosition + 8), 12.9f);
    EXPECT_EQ(mem.read_u8(r + ri::kZone), kZone);
    // 12.9 - 5.5 and 12.9 + 40.25, truncated.
    EXPECT_EQ(grid_args(grid->last()), box(r, 7, 53));
    EXPECT_EQ(mem.read_u16(r + ri::kGridEntry), 77u);
    EXPECT_EQ(mem.read_u32(r + ri::kExpiryTime), static_cast<uint32_t>(kNow + 210));
    EXPECT_EQ(mem.read_u32(r + ri::kRespawnTime), 0u);
    EXPECT_EQ(mem.read_u32(r + ri::kBarredTeam), 0x80236AACu);
    // Stays at 255 until a draw pass replaces it with the views that may see the item.
    EXPECT_EQ(mem.read_u8(r + ri::kViewMask), 255u);
    EXPECT_EQ(mem.read_u32(r + ri::kKeep), 1u);
  }
  fresh_pool();
  // Storing the frame plus -5 would put the expiry in the past, so the time stays 0, which stands
  // for no expiry.
  spawn(4, -5);
  EXPECT_EQ(mem.read_u32(pending().back() + ri::kExpiryTime), 0u) << "a lifetime below 1 never expires";
}

// ---- taking -----------------------------------------------------------------------------------------

TEST_F(RandomItems, AUnitTakesTheItemOnceUnlessItsTeamIsBarredOrItIsNotInAGroupThatTakes) {
  // The item stores this team's address, and a unit is refused when its owner belongs to that
  // team.
  const uint32_t barred = place_team(3);
  struct Case {
    const char* what;
    int group;
    bool barred_owner;
    bool taken;
  };
  for (const Case& c : {Case{"group 0", 0, false, true}, Case{"group 3", 3, false, true},
                        Case{"group 1", 1, false, false}, Case{"group 4", 4, false, false},
                        Case{"the barred team", 0, true, false}}) {
    SCOPED_TRACE(c.what);
    fresh_pool();
    const uint32_t r = item(11, 0, barred);
    // Player 1 owns the sender, so choosing the player's team here decides whether the unit is
    // barred.
    place_player(1, {.team = c.barred_owner ? 3 : 2});
    const uint32_t sender = unit_sender(false, 0, 0.0f, c.group);
    const auto first = contact(r, sender);
    EXPECT_EQ(first[0], c.taken ? 6u : 2u);
    EXPECT_EQ(first[1], c.taken ? 11u : kAnswerPattern);
    EXPECT_EQ(mem.read_u8(r + ri::kTaken), c.taken ? 1u : 0u);
    // Refused in each case: either the item is already taken, or the reason for the first refusal
    // still holds.
    EXPECT_EQ(contact(r, sender)[0], 2u) << "a second contact";
    // Clears the flags of the unit records so that this case's unit does not carry over into the
    // next one.
    for (int u = 0; u < ur::kCount; ++u) mem.write_u32(ur::kTable + ur::kBytes * u + ur::kFlags, 0);
  }
  place_player(1, {.team = 2});
}

// The two kinds of refusal differ: a sender that is not a unit gets the answer 2, while another
// message code leaves the answer untouched. The direct call with code 3 takes the item, so the
// check of the code belongs to the message handler and not to the pick-up body.
TEST_F(RandomItems, OnlyMessageZeroFromAUnitIsAContactAndThePickUpBodyNeedsNoCode) {
  const uint32_t r = item(11);
  const uint32_t unit = taker();
  EXPECT_EQ(contact(r, kind_sender(37))[0], 2u);
  for (uint32_t code : {1u, 3u, 4u, 5u}) EXPECT_EQ(contact(r, unit, code)[0], kAnswerPattern) << code;
  EXPECT_EQ(mem.read_u8(r + ri::kTaken), 0u);
  const uint32_t answer = scratch(12);
  run(kRandomItemPickUp, {r, unit, 3, answer});
  EXPECT_EQ(mem.read_u32(answer), 6u);
  EXPECT_EQ(mem.read_u32(answer + 8), 11u);
  EXPECT_EQ(mem.read_u8(r + ri::kTaken), 1u);
}

// ---- lifetime --------------------------------------------------------------------------------------

TEST_F(RandomItems, ATakenItemIsAwayFor1800PlusADrawnTimeThenComesBackWithANewEntryAndIndex) {
  const uint32_t r = item(w::kDrawnIndex);
  const uint32_t first_index = mem.read_u32(r + ri::kIndex);
  // The contact just marks the item as taken. The next update clears the mark, releases the grid
  // entry and sets the time of return.
  contact(r, taker());
  // 1800 + (7205 mod 3600) = 1805 frames from frame 501.
  ints = {7205};
  updates_at(kNow + 1);
  EXPECT_EQ(mem.read_u8(r + ri::kTaken), 0u);
  EXPECT_EQ(mem.read_u32(r + ri::kRespawnTime), static_cast<uint32_t>(kNow + 1 + 1805));
  ASSERT_EQ(release->count(), 1u);
  EXPECT_EQ(release->last().a[0], 77u);
  EXPECT_EQ(draws.size(), 1u);
  EXPECT_TRUE(alive(r));
  // The item returns when the frame has passed the stored time, not when it reaches it, hence one
  // more frame below.
  updates_at(kNow + 1 + 1805);
  EXPECT_EQ(grid->count(), 0u) << "still away on its respawn frame";
  // A different number from the first 77, so the stored entry shows that the item was registered
  // again.
  grid->returns(91);
  // 5 gives index 3 with a total of 13 and also with 12, so the result holds even if the
  // unscripted first draw used up index 5.
  ints = {5};
  updates_at(kNow + 1 + 1806);
  EXPECT_EQ(mem.read_u32(r + ri::kRespawnTime), 0u);
  ASSERT_EQ(grid->count(), 1u);
  // 14.4 and 32.9 are truncated, not rounded.
  EXPECT_EQ(grid_args(grid->last()), box(r, 14, 32)) << "12.9 + 1.5 and 12.9 + 20";
  EXPECT_EQ(mem.read_u16(r + ri::kGridEntry), 91u);
  EXPECT_EQ(mem.read_u32(r + ri::kIndex), 3u) << "drawn anew (first " << first_index << ")";
  // One draw for the time away and one for the new index; the draw at the spawn was cleared by
  // item.
  EXPECT_EQ(draws.size(), 2u);

  // A given index comes back as it was, without a draw.
  const uint32_t given = item(11);
  contact(given, taker());
  updates_at(kNow + 1);
  // The time away was not scripted for this item, so its return is read from the record.
  const int32_t back = static_cast<int32_t>(mem.read_u32(given + ri::kRespawnTime));
  draws.clear();
  updates_at(back + 1);
  EXPECT_EQ(mem.read_u32(given + ri::kIndex), 11u);
  EXPECT_TRUE(draws.empty());
}

// A taken item is destroyed if it has a lifetime or if a battle mode applies and its keep word is
// not exactly 1; otherwise it goes away and returns. Left alone, an item with a lifetime of 210 is
// destroyed on frame 210 itself, unlike a respawn, which waits for the frame after its time.
TEST_F(RandomItems, InTheBattleModesATakenItemGoesUnlessKeptAndAnItemWithALifetimeGoesAtItsTime) {
  struct Case {
    const char* what;
    uint32_t mode, keep;
    int32_t lifetime;
    bool take;
    int32_t dies_at;  // the first frame after the spawn frame with verdict 1, 0 = goes away instead
  };
  const Case cases[] = {
      {"battle mode, taken", 8, 0, 0, true, 1},
      {"battle mode, taken, kept", 8, 1, 0, true, 0},
      {"battle mode, taken, keep word 2", 8, 2, 0, true, 1},
      {"lifetime 210, left", 2, 0, 210, false, 210},
      {"lifetime 210, taken", 2, 0, 210, true, 1},
      {"battle mode, kept, lifetime 210, taken", 8, 1, 210, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_pool();
    mem.write_u32(kGameMode, c.mode);
    const uint32_t r = item(11, c.lifetime, 0, c.keep);
    if (c.take) contact(r, taker());
    // Time away is at least 1800 frames, so after 400 frames an item that survived must still have
    // its respawn time set.
    const int32_t last = c.dies_at == 0 ? 400 : c.dies_at;
    for (int32_t f = 1; f <= last; ++f) {
      updates_at(kNow + f);
      const bool gone = !alive(r);
      // Compared on each frame, so an item destroyed too early fails just as one destroyed too
      // late.
      ASSERT_EQ(gone, c.dies_at != 0 && f >= c.dies_at) << "frame " << f;
      if (gone) break;
    }
    if (c.dies_at == 0) {
      EXPECT_NE(mem.read_u32(r + ri::kRespawnTime), 0u);
    } else {
      // Destruction has to give the grid entry back exactly once.
      EXPECT_EQ(release->count(), 1u);
      EXPECT_EQ(release->last().a[0], 77u);
    }
    for (int u = 0; u < ur::kCount; ++u) mem.write_u32(ur::kTable + ur::kBytes * u + ur::kFlags, 0);
  }
}

// ---- drawing -------------------------------------------------------------------------------------

TEST_F(RandomItems, TheDrawSpinsEveryCallAndQueuesTheIndexsModelOnlyWhileLying) {
  const uint32_t r = item(11);
  // Each draw adds 0x600 to the 16-bit angle: 0xFC00 + 0x600 = 0x10200, which wraps to 0x0200.
  mem.write_u16(r + ri::kSpin, 0xFC00);
  draw_pass();
  EXPECT_EQ(mem.read_u16(r + ri::kSpin), 0x0200);
  ASSERT_EQ(models_queued.size(), 1u);
  const Queued& q = models_queued[0];
  EXPECT_EQ(q.model, model_address(111));
  EXPECT_EQ(q.lights, kLights);
  EXPECT_EQ(q.list, 0u);
  // The third word is the view mask cut to its low eight bits, 0x10B becoming 0x0B.
  EXPECT_EQ(std::vector<uint32_t>(q.stack.begin(), q.stack.begin() + 3), (std::vector<uint32_t>{0, 0, 0x0B}));
  EXPECT_EQ(q.cache, 0u);
  // The yaw by the spin angle 0x200 and the translation (x, height, y).
  const float c = cosine(0x200), s = sine(0x200);
  EXPECT_EQ(q.m[0], c);
  EXPECT_EQ(q.m[10], c);
  // The magnitude is compared, so this leaves the direction of the spin open.
  EXPECT_EQ(std::abs(q.m[2]), s);
  EXPECT_EQ((std::array<float, 4>{q.m[12], q.m[13], q.m[14], q.m[15]}),
            (std::array<float, 4>{100.7f, 12.9f, -200.2f, 1.0f}));
  const Seen m = mask->last();
  // The two leading floats arrive in the float registers f12 and f14, while the third, 30.0,
  // arrives as its bit pattern in a2.
  EXPECT_EQ(m.f12, 100.7f);
  EXPECT_EQ(m.f14, -200.2f);
  EXPECT_EQ(a_words(m, 2, 4), (std::vector<uint32_t>{bits(30.0f), kZone}));
  EXPECT_EQ(a_words(lights->last(), 0, 2), (std::vector<uint32_t>{kZone, r + ri::kPosition}));

  // Away: it still spins, nothing is asked or queued.
  mem.write_u32(r + ri::kRespawnTime, kNow + 100);
  calls().clear();
  models_queued.clear();
  draw_pass();
  draw_pass();
  EXPECT_EQ(mem.read_u16(r + ri::kSpin), 0x0E00);
  EXPECT_TRUE(models_queued.empty());
  EXPECT_EQ(mask->count(), 0u);
}

// Views 0 and 2 belong to players of team 2, giving 0b101 = 5. Player 3 is on that team too but
// lies beyond the view count of 3; counting that player would give 13. With no barred team the
// mask is 15, whatever the view count.
TEST_F(RandomItems, ABarredTeamsViewsDoNotShowTheItem) {
  mem.write_u8(kViewCount, 3);
  const uint32_t barred = place_team(3);
  place_player(0, {.team = 2});
  place_player(1, {.team = 3});
  place_player(2, {.team = 2});
  place_player(3, {.team = 2});  // no view of its own
  // The visibility answer allows all eight views, so what limits the queued mask is the item's own
  // mask.
  mask->returns(0xFF);
  struct Case {
    uint32_t barred;
    uint8_t views;
  };
  for (const Case& c : {Case{barred, 0x5}, Case{0, 15}}) {
    SCOPED_TRACE(c.barred);
    fresh_pool();
    const uint32_t r = item(11, 0, c.barred);
    // The list still holds the previous case's model, and item does not clear it.
    models_queued.clear();
    draw_pass();
    EXPECT_EQ(mem.read_u8(r + ri::kViewMask), c.views);
    ASSERT_EQ(models_queued.size(), 1u);
    EXPECT_EQ(models_queued[0].stack[2], c.views);
    // Computed once: later team changes do not move it.
    place_player(0, {.team = 3});
    draw_pass();
    EXPECT_EQ(mem.read_u8(r + ri::kViewMask), c.views);
    // Puts player 0 back so that the next case starts from the same teams.
    place_player(0, {.team = 2});
  }
}

}  // namespace random_items_test
}  // namespace
