// The behaviour controller: created by the real mode set-up and run by the real process pass; the
// round-robin of the thinking schedule over players and their units; stale handles; the census;
// the end when the work-area word is cleared; an exhausted arena or process pool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/boot/boot.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "tests/game/boot/fixture.h"
#include "tests/game/units/behaviour_world.h"

namespace {
namespace controller_test {

using namespace behaviourtest;
namespace b = game::units::behaviour;
namespace aw = game::units::awareness;
namespace u = game::units::unit_record;
namespace pr = game::process_record;

constexpr uint32_t kSpawnProcess = 0x800A18D0, kNextProcessOfKind = 0x800A1A28, kLinkPending = 0x800A1B44;

uint32_t player(int i) { return game::units::player_record::kTable + game::units::player_record::kBytes * i; }

// ---- under the real mode set-up and process pass ------------------------------------------

class ControllerInTheMatch : public boottest::BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    start_processes();  // the real pool; the set-up's own reset is faked below
    fake_all();
    walk_unit_lists(*this);
  }
  int kind5_processes() {
    int n = 0;
    for (uint32_t p = run(kNextProcessOfKind, {0, b::kControllerKind}); p != 0;
         p = run(kNextProcessOfKind, {p, b::kControllerKind})) {
      ++n;
    }
    return n;
  }
};

TEST_F(ControllerInTheMatch, TheModeSetUpCreatesItAndTheProcessPassRunsItFrameAfterFrame) {
  run(game::scene::kGameArenaReset);
  place_player(0, {.team = 1});
  Recorder& order = gametest::GameWorld::fake(game::units::kPlayerOrderStep, "func_80086A20");
  mem.write_u32(game::setup::kMatchKind, 2);
  mem.write_u32(game::setup::kSeatType, 1);  // one player
  run(game::kSetupGameMode);
  const uint32_t area = mem.read_u32(b::kWorkAreaWord);
  EXPECT_EQ(area, game::scene::arena::kBase);
  EXPECT_EQ(mem.read_u32(area + game::units::route::kFreeHead), area + game::units::route::kNodeBytes);

  mem.write_u8(game::kProcessRunFlags + b::kControllerKind, 1);
  const uint16_t cursors[] = {68, 137, 206, 275};
  for (int frame = 0; frame < 4; ++frame) {
    testsupport::Call(mem, gametest::kStackTop).arg(0, 0).run(game::runProcessUpdates);  // faked at its address
    EXPECT_EQ(mem.read_u16(aw::kPairCursor), cursors[frame]) << frame;
    EXPECT_EQ(kind5_processes(), 1) << frame;
  }
  // One player: its order step, the controller's slot, its order step, the slot.
  ASSERT_EQ(order.count(), 2u);
  EXPECT_EQ(order.last().a[0], player(0));
}

// ---- the schedule ---------------------------------------------------------------------------

class Controller : public BehaviourTest {
 protected:
  void SetUp() override {
    BehaviourTest::SetUp();
    native(game::units::buildUnitPairTable);
    order = &fake(game::units::kPlayerOrderStep, "func_80086A20");
    step = &fake_hook(game::units::behaviourStep, "behaviourStep");
    area = start_controller();
    ASSERT_NE(controller_process(), 0u);
  }
  // What thought in each of `n` frames: "P<i>" an order step of player i, "U<slot>" a behaviour
  // step of the unit in that slot, "-" nothing; several in one frame are joined by "+".
  std::vector<std::string> frames(int n) {
    std::vector<std::string> out;
    for (int f = 0; f < n; ++f) {
      const size_t before = gametest::calls().size();
      update();
      std::string what;
      for (size_t i = before; i < gametest::calls().size(); ++i) {
        const Seen& s = gametest::calls()[i];
        std::string one;
        if (s.name == "func_80086A20") one = "P" + std::to_string((s.a[0] - player(0)) / 592);
        if (s.name == "behaviourStep") {
          one = "U" + std::to_string((mem.read_u32(s.a[0] + pr::kOwned) - u::kTable) / u::kBytes);
        }
        if (!one.empty()) what += (what.empty() ? "" : "+") + one;
      }
      out.push_back(what.empty() ? "-" : what);
    }
    return out;
  }
  void restart_schedules() {
    native(game::units::initScheduleBlock, {area + b::kScheduleA});
    native(game::units::initScheduleBlock, {area + b::kScheduleB});
  }
  uint32_t area = 0;
  Recorder* order = nullptr;
  Recorder* step = nullptr;
};

TEST_F(Controller, TwoPlayersTakeTurnsWithTheControllerSlotAndOneThingThinksAFrame) {
  place_player(0, {.team = 1});
  place_player(1, {.team = 2});
  unit({.owner = 0, .x = 500});  // slot 0, second in player 0's list
  unit({.owner = 0, .x = 900});  // slot 1, its head
  mem.write_u8(b::kPlayerCount, 2);
  // Player 1 has no unit: it keeps its own handle and gets an order step every time.
  EXPECT_EQ(frames(13), (std::vector<std::string>{"P0", "P1", "-", "U1", "P1", "-", "U0", "P1", "-", "P0", "P1", "-",
                                                  "U1"}));
}

TEST_F(Controller, AFirstUnitThatIsPadDrivenStepsButLaterPadDrivenUnitsAreSkipped) {
  place_player(0, {.team = 1});
  unit({.owner = 0, .x = 100});                          // slot 0, last
  unit({.owner = 0, .x = 200, .flags = u::kPadDriven});  // slot 1
  unit({.owner = 0, .x = 300, .flags = u::kPadDriven});  // slot 2, the head
  mem.write_u8(b::kPlayerCount, 1);
  EXPECT_EQ(frames(9), (std::vector<std::string>{"P0", "-", "U2", "-", "U0", "-", "P0", "-", "U2"}));
}

TEST_F(Controller, AStaleHandleBecomesThePlayerHandleAndIsNotFollowed) {
  place_player(0, {.team = 1});
  unit({.owner = 0, .x = 100});
  const uint32_t head = unit({.owner = 0, .x = 200});
  const uint32_t process = mem.read_u32(head + u::kProcess);
  const uint32_t serial = mem.read_u32(process + pr::kSerial);
  mem.write_u8(b::kPlayerCount, 1);
  struct Case {
    const char* label;
    uint32_t serial, kind, owned;
  };
  const Case cases[] = {{"serial changed", serial + 1, 4, head},
                        {"kind changed", serial, 7, head},
                        {"unit detached", serial, 4, 0}};
  for (const Case& c : cases) {
    words(process, {serial, 4});
    mem.write_u32(process + pr::kOwned, head);
    restart_schedules();
    ASSERT_EQ(frames(3), (std::vector<std::string>{"P0", "-", "U1"})) << c.label;
    words(process, {c.serial, c.kind});
    mem.write_u32(process + pr::kOwned, c.owned);
    const size_t before = gametest::calls().size();
    EXPECT_EQ(frames(2), (std::vector<std::string>{"-", "P0"})) << c.label;
    for (size_t i = before; i < gametest::calls().size(); ++i) {
      const Seen& s = gametest::calls()[i];
      if (s.name == game::units::kNextPlayerUnitMatching.name) {
        EXPECT_NE(s.a[1], head) << c.label;
      }
    }
  }
}

TEST_F(Controller, TheCensusCountsKind28ProcessesOnceFromFrameOneHundred) {
  place_player(0, {.team = 1});
  place_player(1, {.team = 2});
  place_player(2, {.team = 3});
  for (int i = 0; i < 3; ++i) place_process(b::kCensusKind);
  const uint32_t first = run(kNextProcessOfKind, {0, b::kCensusKind});
  for (uint32_t p = first; p != 0; p = run(kNextProcessOfKind, {p, b::kCensusKind})) {
    mem.write_u8(p + b::kCensusHolder, 2);  // every later holder is player 2
  }
  mem.write_u32(0x80000010, 0xABCD);  // where a null player's team word is read
  mem.write_u8(b::kPlayerCount, 1);
  struct Case {
    uint32_t mode;
    int32_t frame;
    uint8_t holder;
    uint8_t done;
    uint16_t count;
    uint32_t team;
  };
  const Case cases[] = {
      {10, 100, 1, 1, 3, mem.read_u32(player(1) + game::units::player_record::kTeam)},
      {4, 250, 127, 1, 3, 0xABCD},
      {2, 100, 1, 1, 0, 0},
      {10, 99, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    mem.write_u8(area + b::kCensusDone, 0);
    mem.write_u16(area + b::kCensusCount, 0);
    mem.write_u32(area + b::kCensusTeam, 0);
    mem.write_u32(b::kGameMode, c.mode);
    mem.write_u32(b::kFrameCounter, static_cast<uint32_t>(c.frame));
    mem.write_u8(first + b::kCensusHolder, c.holder);
    restart_schedules();
    EXPECT_EQ(frames(2), (std::vector<std::string>{"P0", "-"}));  // the second frame is the controller's slot
    EXPECT_EQ(mem.read_u8(area + b::kCensusDone), c.done) << c.mode << " " << c.frame;
    EXPECT_EQ(mem.read_u16(area + b::kCensusCount), c.count) << c.mode << " " << c.frame;
    EXPECT_EQ(mem.read_u32(area + b::kCensusTeam), c.team) << c.mode << " " << c.frame;
  }
  // Tried again at the slot's next pass, and taken once only.
  mem.write_u32(b::kFrameCounter, 100);
  frames(2);
  EXPECT_EQ(mem.read_u16(area + b::kCensusCount), 3u);
  frames(2);
  EXPECT_EQ(mem.read_u16(area + b::kCensusCount), 3u);
}

TEST_F(Controller, WithTheWorkAreaWordClearedTheNextUpdateFreesTheProcessAndDoesNothingElse) {
  place_player(0, {.team = 1});
  mem.write_u8(b::kPlayerCount, 1);
  EXPECT_EQ(update(), 0u);
  EXPECT_EQ(mem.read_u16(aw::kPairCursor), 68u);
  native(game::units::stopBehaviourController);
  EXPECT_EQ(mem.read_u32(b::kWorkAreaWord), 0u);
  gametest::calls().clear();
  EXPECT_EQ(update(), 1u);
  EXPECT_TRUE(gametest::names().empty());
  EXPECT_EQ(mem.read_u16(aw::kPairCursor), 68u);
}

TEST_F(Controller, WithoutPlayersOnlyTheScanRuns) {
  mem.write_u8(b::kPlayerCount, 0);
  EXPECT_EQ(frames(2), (std::vector<std::string>{"-", "-"}));
  EXPECT_EQ(mem.read_u16(aw::kPairCursor), 137u);
  EXPECT_EQ(mem.read_u8(area + b::kScheduleA + game::units::schedule::kStarted), 0u);
}

// ---- creation failures ------------------------------------------------------------------------

class ControllerCreation : public BehaviourTest {};

TEST_F(ControllerCreation, AnExhaustedArenaLeavesTheWordZeroAndAnExhaustedPoolLeavesAnIdleWorkArea) {
  run(game::scene::kGameArenaReset);
  mem.write_u32(game::scene::arena::kLeft, b::kWorkAreaBytes - 4);
  mem.write_u32(b::kWorkAreaWord, 0x1234);
  native(game::units::createBehaviourController);
  run(kLinkPending);
  EXPECT_EQ(mem.read_u32(b::kWorkAreaWord), 0u);
  EXPECT_EQ(mem.read_u16(b::kKind5ListHead), 0xFFFFu);
  // The stop leaves the word alone while no kind-5 process lives.
  mem.write_u32(b::kWorkAreaWord, 0x1234);
  native(game::units::stopBehaviourController);
  EXPECT_EQ(mem.read_u32(b::kWorkAreaWord), 0x1234u);

  run(game::scene::kGameArenaReset);
  Recorder& spawn = fake(kSpawnProcess, "spawnProcess").returns(0);
  native(game::units::createBehaviourController);
  ASSERT_EQ(spawn.count(), 1u);
  EXPECT_EQ(spawn.last().a[0], b::kControllerKind);
  EXPECT_EQ(spawn.last().a[1], b::kSpawnArgument);
  const uint32_t area = mem.read_u32(b::kWorkAreaWord);
  EXPECT_EQ(area, game::scene::arena::kBase);
  EXPECT_EQ(mem.read_u32(area + game::units::route::kFreeHead), 0u);  // nothing set up
}

}  // namespace controller_test
}  // namespace
