// Goal zones: the two spawners by game mode (through the real loader for level-item types 16 and
// 30, and directly with words whose high halves are not the values), their boxes and the HUD word,
// and what a contact decides in the game modes 4, 7, 9, 10 and 14 through the real message handler
// and player rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "game/frontend/contract.h"
#include "game/objects/contract.h"
#include "game/objects/goal_zones.h"
#include "tests/game/weapons/counted_world.h"
#include "tests/game/weapons/item_world.h"

namespace countedtest {
namespace {
namespace goal_zones_test {

namespace gz = game::objects::goal_zone;

// The first list of a call holds x, height, y and min x. The second holds max x, min and max
// height, min and max y, heading, zone and side.
constexpr uint32_t kZoneBox = 0x800E9990;

// Fixture for spawning zones and reading back what a contact did. Results are taken from emulated
// memory: the process pool shows whether a zone exists, and the players' status words show who has
// won or is out.
class GoalZones : public HandlerWorld {
 protected:
  // The goal zones in the pool.
  std::vector<uint32_t> zones() const {
    // Walks the whole pool in record order, which need not be the order of spawning. A record
    // whose first word is 0 is free, so its kind is not looked at; kind 19 marks a goal zone.
    std::vector<uint32_t> out;
    for (uint32_t r = game::kProcessPool; r < game::kProcessPoolEnd; r += game::kProcessRecordSize) {
      if (mem.read_u32(r) != 0 && mem.read_u32(r + game::process_record::kKind) == 19) out.push_back(r);
    }
    return out;
  }
  // A zone of side 0 or 1 around the origin, ±200 wide, from func_800E9990.
  uint32_t zone(uint8_t side) {
    // The game mode must already be one that has goal zones. In another mode the count stays the
    // same, the expectation fails and newest() does not give a zone.
    const uint32_t before = zones().size();
    run(kZoneBox, {0, 0, 0, static_cast<uint32_t>(-200)},
        {200, 0, 100, static_cast<uint32_t>(-200), 200, 0, 0, side});
    EXPECT_EQ(zones().size(), before + 1);
    return newest();
  }
  // In these tests 0 is undecided, 1 is a win and 2 is out.
  uint32_t status(int p) const { return mem.read_u32(player(p) + pr::kStatus); }
  std::vector<uint32_t> statuses() const { return {status(0), status(1), status(2)}; }
  // Needed between the cases of one test, as a win left by one case would otherwise show up in the
  // next.
  void clear_statuses() {
    for (int p = 0; p < 3; ++p) mem.write_u32(player(p) + pr::kStatus, 0);
  }
};

TEST_F(GoalZones, SpawnersMakeZonesOnlyInTheirModesAndTakeEveryValueFromTheLowHalf) {
  Recorder& hud = fake(game::frontend::kSetHudItemWord);
  // Going up to 16 covers modes 15 and 16 too, which spawn like 14. Zones pile up over the loop,
  // so each pass compares with its own count from before the call.
  for (uint32_t m = 0; m <= 16; ++m) {
    SCOPED_TRACE(testing::Message() << "game mode " << m);
    mode(m);
    calls().clear();
    const size_t before = zones().size();
    // The head of the grid's free list. If it is unchanged after a refused spawn, no collision
    // entry was taken and left without an owner.
    const uint16_t grid_free = mem.read_u16(game::collision::grid::kFreeHead);
    // Each value is the signed low half: 0xABCD0064 gives 100, 0x0001FFF6 gives -10, and
    // 0x00011000 gives heading 0x1000. The side is only a byte, so 0x00000100 gives side 0.
    run(kZoneBox, {0xABCD0064, 0x0001FFF6, 0x7777FF38, 0x1234FFEC},
        {0x00000014, 0xFFFF0000, 0x12340050, 0xFFFFFFE2, 0x0000001E, 0x00011000, 0xFF000001, 0x00000100});
    const bool spawns = m == 4 || m == 5 || m == 7 || m == 9 || m == 10 || m >= 14;
    ASSERT_EQ(zones().size(), before + (spawns ? 1 : 0));
    if (!spawns) {
      EXPECT_EQ(mem.read_u16(game::collision::grid::kFreeHead), grid_free) << "no grid entry taken";
      continue;
    }
    const uint32_t r = newest();
    // x 100, height -10, y -200; x -20..20, height 0..80, y -30..30; heading 0x1000; zone 1; side 0.
    EXPECT_EQ(grid_box(mem.read_u16(r + gz::kGridEntry)), (Box{0x10000, r, 100, -200, -10, -20, 20, -30, 30, 0, 80, 0x1000, 1}));
    // The record keeps x, y, height, while the arguments come as x, height, y; the -10 passed
    // second is therefore read third.
    EXPECT_EQ((std::vector<float>{mem.read_f32(r + gz::kPosition), mem.read_f32(r + gz::kPosition + 4),
                                  mem.read_f32(r + gz::kPosition + 8)}),
              (std::vector<float>{100.0f, -200.0f, -10.0f}));
    EXPECT_EQ(mem.read_u16(r + gz::kHeading), 0x1000u);
    EXPECT_EQ(mem.read_u8(r + gz::kZone), 1u);
    EXPECT_EQ(mem.read_u8(r + gz::kSide), 0u) << "the low byte of the side word";
    EXPECT_EQ(mem.read_u32(r + gz::kDelivered), 0u);
    EXPECT_EQ(hud.count(), m == 14 ? 1u : 0u);
    if (m == 14) {
      // The HUD is given the address of the zone's count, not its value.
      EXPECT_EQ(hud.last().a[0], r + gz::kDelivered);
    }
  }
}

class GoalZoneLevel : public LevelOf<GoalZones> {
 protected:
  bool load() {
    gametest::PackageBuilder p1;
    // After the type and sub-kind bytes come signed big-endian halfwords, so 0xFF, 0xD8 is -40.
    // The minimums come first, each triple in the order x, height, y.
    auto box = [](uint8_t sub) {  // min x -3, min height -2, min y -40, max x 30, max height 9, max y 5
      return std::vector<uint8_t>{30, sub, 0xFF, 0xFD, 0xFF, 0xFE, 0xFF, 0xD8, 0, 30, 0, 9, 0, 5, 0, 0};
    };
    // An empty zone 0 comes first so that the items lie in zone 1. The boxes can then show that
    // the zone number was really passed on.
    p1.zone({});
    // For type 16 the next bytes are half the width in x, half the width in y, and the side: 20,
    // 30, 0 gives x -20..20, y -30..30, side 0.
    p1.zone({}, {itemtest::place(50, 40, -60, 0x2000, {16, 20, 30, 0}), itemtest::place(-50, 40, 60, 0x2000, {16, 5, 6, 2}),
                 itemtest::place(10, 7, 20, 0x1000, box(3)), itemtest::place(10, 7, 20, 0x1000, box(4))});
    return LevelOf::load(p1);
  }
};

TEST_F(GoalZoneLevel, Types16And30MakeTheirBoxesThroughTheLoader) {
  Recorder& hud = fake(game::frontend::kSetHudItemWord);
  mode(6);
  ASSERT_TRUE(load());
  EXPECT_TRUE(zones().empty()) << "game mode 6 has no goal zones";

  mode(14);
  // Drops what the mode 6 load recorded, so that the HUD words below come from the second load
  // alone.
  calls().clear();
  ASSERT_TRUE(load());
  const std::vector<uint32_t> made = zones();
  ASSERT_EQ(made.size(), 4u);
  struct Want {
    float x, y, height;
    uint8_t side;
    Box box;
  };
  // In placement order: two of type 16 (standing on height 0, from 0 to 100, whatever the
  // placement's height), then the boxes of sub-kinds 3 and 4 (side 1).
  const Want want[] = {{50, -60, 40, 0, {0x10000, 0, 50, -60, 0, -20, 20, -30, 30, 0, 100, 0x2000, 1}},
                       {-50, 60, 40, 2, {0x10000, 0, -50, 60, 0, -5, 5, -6, 6, 0, 100, 0x2000, 1}},
                       {10, 20, 7, 0, {0x10000, 0, 10, 20, 7, -3, 30, -40, 5, -2, 9, 0x1000, 1}},
                       {10, 20, 7, 1, {0x10000, 0, 10, 20, 7, -3, 30, -40, 5, -2, 9, 0x1000, 1}}};
  std::vector<uint32_t> hud_words;
  for (const Seen& s : hud.calls()) hud_words.push_back(s.a[0]);
  // Only zones of side 0 are expected to reach the HUD, here those at x 50 and x 10. Sides 1 and 2
  // are left out. Both lists are sorted because pool order and call order may differ.
  std::vector<uint32_t> side0;
  for (uint32_t r : made) {
    const float x = mem.read_f32(r + gz::kPosition);
    const uint8_t side = mem.read_u8(r + gz::kSide);
    const Want* w = nullptr;
    for (const Want& c : want) {
      // x alone is not enough, as both type 30 zones stand at x 10 and differ only in side.
      if (c.x == x && c.side == side) w = &c;
    }
    ASSERT_NE(w, nullptr) << "a zone at x " << x << " of side " << int{side};
    SCOPED_TRACE(testing::Message() << "the zone at x " << x << ", side " << int{side});
    EXPECT_EQ(mem.read_f32(r + gz::kPosition + 4), w->y);
    EXPECT_EQ(mem.read_f32(r + gz::kPosition + 8), w->height);
    Box b = w->box;
    // The table has 0 as owner because the record's address is known only after loading.
    b.owner = r;
    EXPECT_EQ(grid_box(mem.read_u16(r + gz::kGridEntry)), b);
    EXPECT_EQ(mem.read_u32(r + gz::kDelivered), 0u);
    if (side == 0) side0.push_back(r + gz::kDelivered);
  }
  std::sort(hud_words.begin(), hud_words.end());
  std::sort(side0.begin(), side0.end());
  EXPECT_EQ(hud_words, side0) << "the HUD shows the count of every zone of the human players";
}

TEST_F(GoalZones, Mode14HumanUnitsUnloadIntoTheirZoneUntilTheTotalIsReached) {
  mode(14);
  set_counts({.humans = 2, .views = 2, .players = 3, .mode = 14});
  mem.write_u8(player(1) + pr::kFlags, pr::kHuman);
  mem.write_u32(w::kCountedTotal, 5);
  const uint32_t ours = zone(0), theirs = zone(1);
  // Starting at 2 with three objects to unload makes 2 + 3 = 5, exactly the total. This also shows
  // that the count is added to, not replaced.
  mem.write_u32(ours + gz::kDelivered, 2);
  const uint32_t u = unit(0, 0.0f, 0.0f, ur::kPadDriven);
  const uint32_t computer = unit(2, 0.0f, 0.0f, ur::kPadDriven);
  std::vector<uint32_t> objects;
  for (int i = 0; i < 3; ++i) {
    objects.push_back(loose_object(10.0f * i, 0, 0, 0, 0x7F, co::kLooseObject));
    // The new object's process is linked before the unit touches it. The three touches leave a
    // chain of three on the unit, and its player's counter at 3.
    run(kLinkPendingProcesses);
    touch(objects.back(), u);
  }
  ASSERT_EQ(mem.read_u16(player(0) + pr::kThirdCounter), 3u);
  // Gives the computer unit the same chain to carry, so that its refusal below cannot come from
  // having nothing to unload.
  mem.write_u32(computer + ur::kCarried, objects[0]);

  // The computer players' zone, and a computer unit at ours, take nothing.
  send(theirs, process_of(u), 0, 0);
  send(ours, process_of(computer), 0, 0);
  // Right unit and right zone, but the message carries 1 where the accepted one below carries 0,
  // so nothing is unloaded.
  send(ours, process_of(u), 1, 0);
  EXPECT_EQ(chain(mem.read_u32(u + ur::kCarried)).size(), 3u);
  EXPECT_EQ(mem.read_u32(ours + gz::kDelivered), 2u);
  EXPECT_EQ(statuses(), (std::vector<uint32_t>{0, 0, 0}));

  send(ours, process_of(u), 0, 0);
  EXPECT_EQ(mem.read_u32(u + ur::kCarried), 0u);
  EXPECT_EQ(mem.read_u32(ours + gz::kDelivered), 5u);
  EXPECT_EQ(mem.read_u16(player(0) + pr::kThirdCounter), 0u);
  EXPECT_EQ(statuses(), (std::vector<uint32_t>{1, 1, 0})) << "every human player wins";
  for (uint32_t r : objects) {
    EXPECT_EQ(object(r).state, co::kCarried) << "the unloaded objects keep their records";
    EXPECT_EQ(object(r).entry, 0xFFFF);
  }
  Recorder& queue = fake(game::scene::kQueueInstancedModelForViews);
  handler(4, gametest::HandlerSlot::kDraw);
  run(kDrawProcesses);
  EXPECT_EQ(queue.count(), 0u) << "nor are they drawn";
}

TEST_F(GoalZones, Modes7And9DecideByTheTeamsCountOrAComputerUnitAtItsZone) {
  mode(7);
  mem.write_u32(w::kCountedTotal, 3);
  // Both zones are made in mode 7 and stay when a case changes the mode. That is how a contact can
  // be tried in mode 8, where the spawner makes none.
  const uint32_t ours = zone(0), theirs = zone(1);
  const uint32_t human = unit(0, 0, 0), computer = unit(1, 0, 0);
  struct Case {
    const char* what;
    uint32_t mode;
    uint16_t team1;
    uint32_t zone, unit;
    std::vector<uint32_t> statuses;
  };
  // The total is 3, so a count of 2 falls short while 3 and 4 win. The refused cases use 9, so
  // that a low count cannot be the reason; the computer's case uses 0, as it needs no count.
  const Case cases[] = {
      {"mode 7: a human short of the total", 7, 2, ours, human, {0, 0, 0}},
      {"mode 7: a human whose team holds the total", 7, 3, ours, human, {1, 0, 0}},
      {"mode 9: more than the total", 9, 4, ours, human, {1, 0, 0}},
      {"mode 7: a human at the computers' zone", 7, 9, theirs, human, {0, 0, 0}},
      {"mode 7: a computer at the humans' zone", 7, 9, ours, computer, {0, 0, 0}},
      {"mode 9: a computer at its own zone: the humans are out", 9, 0, theirs, computer, {2, 0, 0}},
      {"mode 8: nothing", 8, 9, ours, human, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mode(c.mode);
    clear_statuses();
    halves(team(1) + tr::kCounted, {c.team1});
    send(c.zone, process_of(c.unit), 0, 0);
    EXPECT_EQ(statuses(), c.statuses);
  }
}

TEST_F(GoalZones, Modes4And10LetAKind28ObjectWinForItsPlayer) {
  mode(4);
  // Made while mode 4 is set, because mode 6 below would spawn none.
  const uint32_t z = zone(0);
  const uint32_t object = place_process(28);
  const uint32_t u = unit(0, 0, 0);
  struct Case {
    uint32_t mode;
    uint8_t player;
    uint32_t sender;
    std::vector<uint32_t> statuses;
  };
  // The winner is the player named in the object, and 0x7F names none of them. A unit as sender
  // does nothing even in mode 4, nor does the object in modes 6 and 7.
  const Case cases[] = {{4, 1, object, {0, 1, 0}}, {10, 2, object, {0, 0, 1}}, {4, 0x7F, object, {0, 0, 0}},
                        {4, 0, process_of(u), {0, 0, 0}}, {6, 1, object, {0, 0, 0}}, {7, 1, object, {0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", player " << int{c.player});
    mode(c.mode);
    clear_statuses();
    // This byte of the kind 28 record holds the player number that the zone's contact reads.
    mem.write_u8(object + 0x1B, c.player);
    send(z, c.sender, 0, 0);
    EXPECT_EQ(statuses(), c.statuses);
  }
}

}  // namespace goal_zones_test
}  // namespace
}  // namespace countedtest
