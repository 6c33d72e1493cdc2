// Model references by id and the fixed shooters (kind 33) on the real process passes, generator and
// math library, with recorders for the model queue, the unit hit window and the instant shot.
#include "game/objects/model_refs.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/units/players.h"
#include "game/weapons/contract.h"
#include "tests/game/weapons/effect_world.h"
#include "tests/game/weapons/item_world.h"

namespace {
namespace model_refs_test {

namespace ob = game::objects;
namespace s = game::objects::shooter;
namespace pr = game::units::player_record;
namespace vr = game::scene::view_record;
using gametest::Recorder;

// run() enters these three routines by address, while kQueueModelDraw is replaced by a recorder in
// the draw test.
constexpr uint32_t kLookup = 0x800F80E8, kInit = 0x800F8208, kDrawPart = 0x800F8264;
constexpr uint32_t kQueueModelDraw = 0x8007B1F0;
// Bases for the words seeded in the two tables: word k holds the base plus k, so a returned value
// tells both its table and its index. For example, kA + 3 is the last base word.
constexpr uint32_t kA = 0x80600000, kB = 0x80601000;
constexpr uint32_t kOutA = 0x80602000, kOutB = 0x80602004;

// Seeds four base words and three level words with distinct values, so a test can check by value
// which entries a routine chose. Tests that need a missing reference overwrite a word with 0.
class ModelRefs : public effecttest::EffectWorld {
 protected:
  void SetUp() override {
    EffectWorld::SetUp();
    for (uint32_t k = 0; k < 4; ++k) mem.write_u32(ob::kBaseModelRefs + 4 * k, kA + k);
    for (uint32_t k = 0; k < 3; ++k) mem.write_u32(ob::kLevelModelRefs + 4 * k, kB + k);
  }
  // Runs the lookup with two output cells and returns what it left there. The cells first get
  // values that no table word holds, so a pair of zeros shows that the routine wrote them and did
  // not just return early.
  std::pair<uint32_t, uint32_t> lookup(uint32_t id) {
    mem.write_u32(kOutA, 0xDEAD);
    mem.write_u32(kOutB, 0xBEEF);
    run(kLookup, {id, kOutA, kOutB});
    return {mem.read_u32(kOutA), mem.read_u32(kOutB)};
  }
};

TEST_F(ModelRefs, EachIdNamesOneOfTheTwelvePairsAndOthersGiveZero) {
  // Each row holds the index into the base words, then the index into the level words. Id 4 is {3,
  // 1}, so it must give kA + 3 and kB + 1.
  const uint32_t expected[12][2] = {{0, 2}, {1, 2}, {1, 1}, {2, 0}, {3, 1}, {0, 0},
                                    {3, 2}, {2, 1}, {1, 0}, {2, 2}, {0, 1}, {3, 0}};
  std::set<std::pair<uint32_t, uint32_t>> seen;
  for (uint32_t id = 0; id < 12; ++id) {
    const auto got = lookup(id);
    EXPECT_EQ(got, std::make_pair(kA + expected[id][0], kB + expected[id][1])) << "id " << id;
    seen.insert(got);
  }
  // Four base words times three level words make 12 pairs. With 12 ids, a set of 12 means that no
  // pair repeats and none is left out.
  EXPECT_EQ(seen.size(), 12u);
  // 12 is the first id past the table. The other two are negative when read as signed, so a signed
  // test of the upper bound alone would let them through.
  for (uint32_t id : {12u, 0xFFFFFFFFu, 0x80000000u}) EXPECT_EQ(lookup(id), std::make_pair(0u, 0u)) << id;
  // The words are read at the call.
  mem.write_u32(ob::kLevelModelRefs + 8, 0x1234);
  // Id 0 is the pair {0, 2}, so its second word is the one at offset 8 that was just changed.
  EXPECT_EQ(lookup(0).second, 0x1234u);
}

TEST_F(ModelRefs, LevelWordsComeThroughThreeLoadsAndAMissingLinkGivesZero) {
  // Slot 251: a full chain; slot 252: empty; slot 253: its part list is 0.
  const uint32_t model = 0x80610000, parts = 0x80610100, part = 0x80610200;
  // The chain runs from the table slot to the model, to its part list, to the part, whose first
  // word is the reference kept in the level table.
  mem.write_u32(game::scene::kModelTable + 4 * 251, model);
  mem.write_u32(model, parts);
  mem.write_u32(parts, part);
  mem.write_u32(part, 0xCAFE0000);
  mem.write_u32(game::scene::kModelTable + 4 * 252, 0);
  // This slot has a model, but the model's first word is 0, so the chain breaks one link later
  // than in slot 252.
  mem.write_u32(game::scene::kModelTable + 4 * 253, 0x80610300);
  mem.write_u32(0x80610300, 0);
  run(kInit);
  EXPECT_EQ(mem.read_u32(ob::kLevelModelRefs), 0xCAFE0000u);
  // SetUp had left kB + 1 and kB + 2 in these words, so the zeros were written by the init and are
  // not leftovers.
  EXPECT_EQ(mem.read_u32(ob::kLevelModelRefs + 4), 0u);
  EXPECT_EQ(mem.read_u32(ob::kLevelModelRefs + 8), 0u);
}

TEST_F(ModelRefs, UnitPartIsQueuedInTheNearMaskedViews) {
  Recorder& queue = fake(kQueueModelDraw, "queueModelDraw");
  const uint32_t model = 0x80620000, list = 0x80620100, part = 0x80620200, matrix = 0x80620400;
  mem.write_u32(model, list);
  mem.write_u32(list, part);
  // The word at offset 8 of the part is passed on as the second argument of the queue call.
  mem.write_u32(part + 8, 0x06001234);
  // The words at 0x30 and 0x38 of the matrix are the ground position compared with the views'
  // eyes, here (10, 20).
  mem.write_f32(matrix + 0x30, 10.0f);
  mem.write_f32(matrix + 0x38, 20.0f);
  // The limit is a squared distance. View 0 gives 3 * 3 + 4 * 4 = 25, which still passes, so the
  // comparison includes the limit; view 2 gives 1 and view 1 gives 8100.
  mem.write_f32(0x80077488, 25.0f);
  // The view count. View 3 has its eye exactly on the part, so only this count keeps it out.
  mem.write_u8(0x802194A5, 3);
  // View 0 at distance 5 (exactly the limit), view 1 far, view 2 near; view 3 beyond the count.
  const float eyes[4][2] = {{13, 24}, {100, 20}, {10, 21}, {10, 20}};
  for (uint32_t v = 0; v < 4; ++v) {
    mem.write_f32(vr::kTable + vr::kBytes * v + vr::kEyeX, eyes[v][0]);
    mem.write_f32(vr::kTable + vr::kBytes * v + vr::kEyeY, eyes[v][1]);
  }
  run(kDrawPart, {model, matrix, 4, 0xFF});  // id 4: (A3, B1)
  const std::vector<gametest::Seen> seen = queue.calls();
  ASSERT_EQ(seen.size(), 2u);
  const uint32_t views[2] = {0, 2};
  for (size_t k = 0; k < 2; ++k) {
    // The level word goes first and the base word third, the reverse of the order in which the
    // lookup returns them.
    EXPECT_EQ(std::vector<uint32_t>(seen[k].a, seen[k].a + 4), (std::vector<uint32_t>{kB + 1, 0x06001234, kA + 3, 0}));
    EXPECT_EQ(std::vector<uint32_t>(seen[k].stack, seen[k].stack + 6),
              (std::vector<uint32_t>{0, matrix, 0, views[k], 2, 0}));
  }
  // The mask picks views; no model, no mask bits in the low byte, an unknown id or A = 0 queue nothing.
  run(kDrawPart, {model, matrix, 4, 0x4});
  // 0x4 selects view 2 alone, which adds one call to the earlier two.
  EXPECT_EQ(queue.count(), 3u);
  // Offset 12 is the base word that id 4 uses. The first two cases below use id 5, whose pair {0,
  // 0} is intact, so they fail for their own reasons and not because of this word.
  mem.write_u32(ob::kBaseModelRefs + 12, 0);
  for (auto a : std::vector<std::vector<uint32_t>>{{0, matrix, 5, 0xFF}, {model, matrix, 5, 0x100}, {model, matrix, 12, 0xFF},
                                                   {model, matrix, 4, 0xFF}}) {
    run(kDrawPart, {a[0], a[1], a[2], a[3]});
  }
  EXPECT_EQ(queue.count(), 3u);
}

// Sets up one player with a unit in zone 2, an open hit window and a recorder for the shot. With
// this state a spawned shooter may fire as soon as its time has come, and each test then takes
// away one condition.
class Shooters : public ModelRefs {
 protected:
  static constexpr uint32_t kUnit = 0x80630000;
  void SetUp() override {
    ModelRefs::SetUp();
    // Only kind 33 gets its run flag, so other processes cannot use up the scripted random
    // numbers.
    for (int k = 0; k < game::kProcessKindCount; ++k) mem.write_u8(game::kProcessRunFlags + static_cast<uint32_t>(k), k == 33);
    window = &fake(game::units::kUnitHitWindowOpen).returns(1);
    shot = &fake(game::weapons::kFireInstantShot);
    mem.write_f32(0x80077490, 2.0f);
    mem.write_f32(0x80077494, 1.0f);
    mem.write_f32(0x80077498, 7.0f);
    mem.write_u8(0x802194A4, 1);
    mem.write_u32(pr::kTable + pr::kGroupHeads, kUnit);
    mem.write_f32(kUnit + 0x30, 3.0f);
    mem.write_f32(kUnit + 0x34, 2.0f);  // f = 3, scatter [-4, 4)
    mem.write_u8(kUnit + game::units::unit_record::kZone, 2);
    // The unit's ground position is (100, 50), four units along y from the shooter that
    // spawn_shooter places at (100, 46).
    mem.write_f32(kUnit + 0x150, 100.0f);
    mem.write_f32(kUnit + 0x154, 50.0f);
  }
  // Returns the record the spawn added to the pending list, or 0 if the list did not grow. The
  // shooter's zone is the 2 on the stack, the same as the unit's.
  uint32_t spawn_shooter() {
    const size_t before = pending().size();
    run(game::objects::kSpawnItemType41.vram, {0, 0, point(100, 46, 7), 0}, {2});
    const std::vector<uint32_t> list = pending();
    return list.size() == before ? 0 : list.back();
  }
  // The counter must be written before the pass, because the shooter compares it with its next
  // shot time.
  void frame(uint32_t fc) {
    mem.write_u32(game::kFrameCounter, fc);
    updates();
  }
  Recorder *window = nullptr, *shot = nullptr;
};

TEST_F(Shooters, FiresAfterFrame40AtTheScatteredUnitAndDrawsTheDelay) {
  const uint32_t r = spawn_shooter();
  ASSERT_NE(r, 0u);
  EXPECT_EQ(mem.read_u32(r + s::kNextShot), 40u);
  script = {4.0f, 8.0f};  // offsets 0 and +4: aim (100, 54, 7), straight along +y
  ints = {45};
  frame(40);
  // Frame 40 equals the stored time and does not fire, so the counter has to be past it.
  EXPECT_EQ(shot->count(), 0u);
  frame(41);
  ASSERT_EQ(shot->count(), 1u);
  const gametest::Seen c = shot->calls()[0];
  // The shot gets the address of the position inside the shooter's own record.
  EXPECT_EQ(c.a[0], r + s::kPosition);
  EXPECT_EQ(c.a[1], 2u);
  // Aim (100, 54, 7) less the shooter's (100, 46, 7) is (0, 8, 0), which normalizes to (0, 1, 0).
  EXPECT_FLOAT_EQ(mem.read_f32(c.a[2]), 0.0f);
  EXPECT_FLOAT_EQ(mem.read_f32(c.a[2] + 4), 1.0f);
  EXPECT_FLOAT_EQ(mem.read_f32(c.a[2] + 8), 0.0f);
  EXPECT_EQ(std::vector<uint32_t>(c.stack, c.stack + 6), (std::vector<uint32_t>{2, 0x801155EC, 30, 0, 0, 7}));
  // The drawn 45 adds 5 to the fixed 40, counted from the frame of the shot: 41 + 5 + 40 = 86.
  EXPECT_EQ(mem.read_u32(r + s::kNextShot), 41u + 5 + 40);
  EXPECT_TRUE(ints.empty());
}

TEST_F(Shooters, NoUnitClosedWindowOrOtherZoneHoldsTheShotAndRedrawsThePlayer) {
  mem.write_u8(0x802194A4, 2);
  const uint32_t r = spawn_shooter();
  mem.write_u32(pr::kTable + pr::kBytes + pr::kGroupHeads, 0);  // player 1 has no unit
  ints = {1, 0};  // player 1 first, then player 0 in the next update
  script = {4.0f, 4.0f};
  window->returns(std::vector<uint32_t>{1});
  frame(50);
  EXPECT_EQ(shot->count(), 0u);
  // A held shot leaves the time unchanged, so the shooter tries again in the next update with a
  // newly drawn player.
  EXPECT_EQ(mem.read_u32(r + s::kNextShot), 40u);
  EXPECT_EQ(ints.size(), 1u);
  // Player 0 does have a unit, but in zone 3 while the shooter is in zone 2.
  mem.write_u8(kUnit + game::units::unit_record::kZone, 3);
  frame(51);
  EXPECT_EQ(shot->count(), 0u);
  EXPECT_TRUE(ints.empty());
  // Both scatter numbers are still there: the scatter is drawn only once the target has passed its
  // checks.
  EXPECT_EQ(script.size(), 2u);
}

TEST_F(Shooters, MessageTwoEndsTheShooterInItsNextUpdate) {
  const uint32_t r = spawn_shooter();
  // The other codes must leave the end flag alone.
  for (uint32_t code : {0u, 1u, 3u}) run(0x800F85D8, {r, 0, code});
  EXPECT_EQ(mem.read_u8(r + s::kEnded), 0);
  run(0x800F85D8, {r, 0, 2});
  EXPECT_EQ(mem.read_u8(r + s::kEnded), 1);
  // Frame 100 is past the first shot time of 40, so without the flag this update could fire. The
  // flag is therefore acted on before the shot.
  frame(100);
  EXPECT_EQ(shot->count(), 0u);
  EXPECT_TRUE(kind_list(33).empty());
}

// A level's type-41 entry through the real loader and dispatcher: the shooter it spawns fires
// from frame 41 on, and the message every process gets at the end of a match ends it.
TEST_F(Shooters, ALevelsShooterFiresAfterFrame40AndTheEndOfMatchMessageEndsIt) {
  itemtest::prepare(*this);
  start_processes();
  // Written again after start_processes, so that kind 33 is the only one to run whatever flags
  // that call left.
  for (int k = 0; k < game::kProcessKindCount; ++k) mem.write_u8(game::kProcessRunFlags + static_cast<uint32_t>(k), k == 33);
  gametest::PackageBuilder p;
  // Two empty zones come first so that the entry lands in zone 2, where the unit is.
  p.zone({}, {});
  p.zone({}, {});
  // The entry gives x, height, y, so 100, 7, 46 becomes the position (100, 46, 7) used by the
  // other shooter tests.
  p.zone({}, {itemtest::place(100, 7, 46, 0, {41, 0, 0, 0})});
  p.object(itemtest::object({-10, 0, -20, 30, 40, 40}));
  itemtest::ItemLevel level({p.build()});
  ASSERT_TRUE(level.load(*this));
  const std::vector<uint32_t> shooters = pending();
  ASSERT_EQ(shooters.size(), 1u);
  const uint32_t r = shooters[0];
  EXPECT_EQ(mem.read_u32(r + game::process_record::kKind), 33u);
  EXPECT_EQ(mem.read_u8(r + s::kZone), 2u);
  EXPECT_EQ(mem.read_f32(r + s::kPosition), 100.0f);
  EXPECT_EQ(mem.read_f32(r + s::kPosition + 4), 46.0f);
  // The shooter takes no item slot of its zone.
  EXPECT_EQ(itemtest::taken(*this, 2), 0);
  script = {4.0f, 8.0f};
  ints = {45};
  frame(40);
  EXPECT_EQ(shot->count(), 0u);
  frame(41);
  EXPECT_EQ(shot->count(), 1u);
  run(0x800A2154);  // messageAllProcesses
  EXPECT_EQ(mem.read_u8(r + s::kEnded), 1);
  // Frame 200 is well past the next shot time of 86, so the count stays at 1 because of the end
  // flag and not because of the delay.
  frame(200);
  EXPECT_EQ(shot->count(), 1u);
  EXPECT_TRUE(kind_list(33).empty());
}

}  // namespace model_refs_test
}  // namespace
