// Unit generators on the real process pool and generator: spawned by the real spawner, chained by
// the real relinking, run by the real update and draw passes, with recorders at the player test,
// the spot test and the unit creation.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/console_call.h"
#include "game/frontend/contract.h"
#include "game/gameplay/clock.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/units/players.h"
#include "game/weapons/contract.h"
#include "game/boot/boot.h"
#include "game/objects/destructible_buildings.h"
#include "game/objects/contract.h"
#include "game/weapons/unit_generators.h"
#include "tests/game/weapons/item_world.h"
#include "tests/support/game_world.h"

namespace {
namespace unit_generators_test {

using gametest::Recorder;
namespace w = game::weapons;
namespace ug = game::weapons::unit_generator;
namespace pr = game::units::player_record;

constexpr uint32_t kRunProcessUpdates = 0x800A1D24;
constexpr uint32_t kDrawProcesses = 0x800A1FDC;
constexpr uint32_t kSetMatrixYawAndTranslation = 0x8009EFD4;
constexpr uint32_t kSetupKind = game::frontend::match_setup::kMatchKind;
constexpr uint32_t kEntry = 0x80610000, kOtherEntry = 0x80610100, kPad = 0x80610200, kBuilding = 0x80225000;
constexpr uint32_t kUnit = 0x80380000;
constexpr uint32_t kUnitGeneratorKind = game::weapons::kUnitGeneratorKind;
constexpr uint16_t kHeading = 0x1234;
constexpr uint8_t kZone = 2;

inline uint32_t next_state(uint32_t s) { return s * 69069u + 1u; }
inline uint32_t drawn(uint32_t s) { return s << 16 | s >> 16; }

struct Spec {
  uint16_t budget = 0xFFFF, mask = 0x7FFF;
  int32_t interval = 0;
  uint8_t mode = 2, value = 9;
  uint32_t key = kEntry, pad = 0, building = 0;
  uint8_t limit = 0, flag = 0, player = 0;
  float x = 100.75f, y = -40.5f;
};

class Generators : public gametest::GameTest {
 protected:
  void SetUp() override {
    fake_unbuilt();
    start_processes();
    // Kind 13 updates in the pass that runProcessUpdates(0) makes.
    mem.write_u8(game::kProcessRunFlags + kUnitGeneratorKind, 1);
    place_player(0, {.flags = pr::kHuman});
    place_player(1, {});
    set_counts({.humans = 1, .views = 1, .players = 2});
    for (uint32_t p = 0; p < 2; ++p) mem.write_u8(pr::kTable + pr::kBytes * p + pr::kGenerators, 5);
    words(pr::kTable + pr::kGrants, {0x11, 0x22});
    can_add = &fake(game::units::kPlayerCanAddUnit).returns(1);
    spot = &fake(game::units::kIsSpawnSpotFree).returns(1);
    create = &fake(game::units::kCreateUnit).returns(kUnit).does([this](uint8_t*, quorl_context* ctx) {
      const uint32_t q = quorl::arg_u32(ctx, quorl::r_a0);
      std::vector<uint32_t> request;
      for (uint32_t k = 0; k < 44; k += 4) request.push_back(mem.read_u32(q + k));
      requests.push_back(request);
      made_at.push_back(static_cast<int32_t>(mem.read_u32(game::kFrameCounter)));
    });
    mem.write_u32(game::kFrameCounter, 0);
    set_random_state(0x13579BDF);
  }

  uint32_t spawn(const Spec& s) {
    const uint32_t position = scratch(8);
    K(position, s.x);
    K(position + 4, s.y);
    return run(w::kSpawnUnitGenerator, {position, kHeading, kZone, s.player},
               {s.budget, s.mask, static_cast<uint32_t>(s.interval), s.mode, s.value, s.key, s.pad, s.building,
                s.limit, s.flag});
  }
  // One update pass at frame f.
  void frame(int32_t f) {
    mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(f));
    run(kRunProcessUpdates, {0});
  }
  bool live(uint32_t g) { return mem.read_u32(g) != 0; }
  uint32_t type(uint32_t g) { return mem.read_u8(g + ug::kType); }
  uint32_t chain(uint32_t g) { return mem.read_u32(g + ug::kChain); }
  uint16_t budget(uint32_t g) { return mem.read_u16(g + ug::kBudget); }
  uint8_t generators(uint32_t p) { return mem.read_u8(pr::kTable + pr::kBytes * p + pr::kGenerators); }

  Recorder *can_add = nullptr, *spot = nullptr, *create = nullptr;
  std::vector<std::vector<uint32_t>> requests;
  std::vector<int32_t> made_at;
};

TEST_F(Generators, SpawnKeepsTheArgumentsAndDrawsAnAllowedFirstType) {
  const uint32_t g = spawn({.budget = 6, .mask = 0x0010, .interval = 300, .mode = 1, .value = 7, .pad = kPad,
                            .building = kBuilding, .limit = 0, .flag = 1, .player = 1});
  ASSERT_NE(g, 0u);
  EXPECT_EQ(mem.read_u32(g + 4), 13u);
  EXPECT_EQ(mem.read_f32(g + ug::kPosition), 100.75f);
  EXPECT_EQ(mem.read_f32(g + ug::kPosition + 4), -40.5f);
  EXPECT_EQ(mem.read_u16(g + ug::kHeading), kHeading);
  EXPECT_EQ(mem.read_u8(g + ug::kZone), kZone);
  EXPECT_EQ(mem.read_u8(g + ug::kPlayer), 1);
  EXPECT_EQ(budget(g), 6);
  EXPECT_EQ(type(g), 4u);
  EXPECT_EQ(mem.read_u8(g + ug::kBuildingFlag), 1);
  EXPECT_EQ(mem.read_u16(g + ug::kTypeMask), 0x10);
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(g + ug::kLastMade)), -1000);
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(g + ug::kInterval)), 300);
  EXPECT_EQ(mem.read_u8(g + ug::kMode), 1);
  EXPECT_EQ(mem.read_u8(g + ug::kRequestValue), 7);
  EXPECT_EQ(chain(g), kEntry);
  EXPECT_EQ(mem.read_u32(g + ug::kPadModel), kPad);
  EXPECT_EQ(mem.read_u32(g + ug::kBuilding), kBuilding);
  EXPECT_EQ(mem.read_u8(g + ug::kLimit), 255);
  EXPECT_EQ(mem.read_u8(g + ug::kMade), 0);
  // Drawn again until the type is allowed: the number of draws is the game's.
  uint32_t s = 0x13579BDF;
  int draws = 0;
  do {
    s = next_state(s);
    ++draws;
  } while (drawn(s) % 15 != 4);
  EXPECT_EQ(draws_between(0x13579BDF, random_state()), draws);
}

// Mode 1 tries one update in 16 (randInt & 15 = 0), and never sooner than the interval after the
// last unit; the request carries the generator's fields and the player's.
TEST_F(Generators, ModeOneMakesUnitsAtTheRandomGateAndTheInterval) {
  const uint32_t g = spawn({.mask = 0x0010, .interval = 300, .mode = 1, .value = 7, .limit = 0});
  std::vector<int32_t> expected;
  int32_t last = -1000;
  for (int32_t f = 0; f < 3000; ++f) {
    const uint32_t r = drawn(next_state(random_state()));
    if ((r & 15) == 0 && f >= last + 300) {
      expected.push_back(f);
      last = f;
    }
    frame(f);
  }
  ASSERT_GE(expected.size(), 3u);
  EXPECT_EQ(made_at, expected);
  EXPECT_EQ(mem.read_u8(g + ug::kMade), expected.size());
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(g + ug::kLastMade)), expected.back());
  const std::vector<uint32_t> request = {game::float_bits(100.75f), game::float_bits(-40.5f), 0,
                                         uint32_t{kHeading} << 16 | uint32_t{kZone} << 8 | 0, 4, 2, 7, 0, 0x11, 0x22, g};
  EXPECT_EQ(requests[0], request);
  // The spot test: type, x and y cut toward zero, heading, zone, 1, 0, the owning building.
  const gametest::Seen seen = spot->last();
  EXPECT_EQ(std::vector<uint32_t>(seen.a, seen.a + 4), (std::vector<uint32_t>{4, 100, 0xFFFFFFD8, kHeading}));
  EXPECT_EQ(std::vector<uint32_t>(seen.stack, seen.stack + 4), (std::vector<uint32_t>{kZone, 1, 0, 0}));
  EXPECT_EQ(can_add->last().a[0], pr::kTable);
}

// The type moves on at every attempt that passes the gates, whether a unit comes or not; the
// request's class, flags and the limit follow the generator and the player.
TEST_F(Generators, TypesCycleThroughTheMask) {
  const uint32_t g = spawn({.mask = 0x000A, .mode = 3, .limit = 4, .player = 1});
  const uint32_t first = type(g);
  ASSERT_TRUE(first == 1 || first == 3);
  spot->returns({1, 0, 1, 1, 1, 1});
  for (int32_t f = 0; f < 8; ++f) frame(f);
  // Attempt 2 found the spot taken: four units in six attempts, then the limit holds.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(spot->count(), 5u);
  const uint32_t other = first == 1 ? 3 : 1;
  EXPECT_EQ(requests[0][4], other);
  EXPECT_EQ(requests[1][4], other);  // after the skipped attempt at `first`
  EXPECT_EQ(requests[2][4], first);
  EXPECT_EQ(requests[3][4], other);
  EXPECT_EQ(requests[0][5], 1u);     // player 1 is not human
  EXPECT_EQ(requests[0][7], 0x40u);  // mode 3 flags its units
}

// Two placements of one entry share a budget of 6; a third placement has its own; budgets of 1
// and 0xFFFF share nothing and 0xFFFF is never counted down. The pending list holds the newest
// first, so the relinking meets c, then b, then a.
TEST_F(Generators, RelinkingSharesABudgetBetweenTwoGeneratorsOfAnEntry) {
  const uint32_t a = spawn({.budget = 6}), b = spawn({.budget = 6}), c = spawn({.budget = 6});
  const uint32_t single = spawn({.budget = 1, .key = kOtherEntry});
  const uint32_t endless = spawn({.budget = 0xFFFF, .key = kOtherEntry});
  const uint32_t partner = spawn({.budget = 0xFFFF, .key = kOtherEntry});
  run(w::kRelinkUnitGenerators);
  EXPECT_EQ(chain(c), b);
  EXPECT_EQ(chain(b), c);
  EXPECT_EQ(chain(a), a);
  EXPECT_EQ(chain(single), 0u);
  EXPECT_EQ(chain(partner), endless);
  EXPECT_EQ(chain(endless), partner);
  for (int32_t f = 0; f < 20; ++f) frame(f);
  // b and c make 6 together, a its own 6; then the three end and their player loses three.
  uint32_t shared = 0, own = 0;
  for (const auto& q : requests) {
    shared += q[10] == b || q[10] == c;
    own += q[10] == a;
  }
  EXPECT_EQ(shared, 6u);
  EXPECT_EQ(own, 6u);
  for (uint32_t g : {a, b, c, single}) EXPECT_FALSE(live(g));
  EXPECT_EQ(generators(0), 1);
  EXPECT_TRUE(live(endless));
  EXPECT_EQ(budget(endless), 0xFFFF);
  EXPECT_EQ(budget(partner), 0xFFFF);
}

// A building that falls stops its generator: it leaves the chain, ends on its next update and
// its partner goes on alone with the shared budget.
TEST_F(Generators, UnlinkEndsTheGeneratorAndLeavesItsPartnerAlone) {
  const uint32_t b = spawn({.budget = 6}), a = spawn({.budget = 6, .building = kBuilding});
  run(w::kRelinkUnitGenerators);
  ASSERT_EQ(chain(a), b);
  frame(0);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(budget(a), 4);
  run(w::kUnlinkFromUnitGenerator, {a});
  EXPECT_EQ(budget(a), 0);
  EXPECT_EQ(chain(b), b);
  EXPECT_EQ(chain(a), b);
  frame(1);
  EXPECT_FALSE(live(a));
  EXPECT_EQ(generators(0), 4);
  for (int32_t f = 2; f < 10; ++f) frame(f);
  EXPECT_EQ(requests.size(), 6u);
  EXPECT_FALSE(live(b));
  EXPECT_EQ(generators(0), 3);
  // Records of another kind, or free ones, are left alone.
  const uint32_t other = place_process(21);
  mem.write_u16(other + ug::kBudget, 7);
  run(w::kUnlinkFromUnitGenerator, {other});
  EXPECT_EQ(mem.read_u16(other + ug::kBudget), 7);
}

// What stops a generator before it makes a unit, and set-up kind 10, which ends them all.
TEST_F(Generators, GatesAndEnds) {
  struct Case {
    const char* name;
    Spec spec;
    uint32_t setup_kind = 2;
    uint32_t can_add = 1, creates = kUnit;
    uint8_t player_flags = pr::kHuman;
    bool asks, unit, ends;  // createUnit is called; a unit is counted; the record is freed
  };
  const Case cases[] = {
      {"open", {}, 2, 1, kUnit, pr::kHuman, true, true, false},
      {"player may not add", {}, 2, 0, kUnit, pr::kHuman, false, false, false},
      {"creation fails", {}, 2, 1, 0, pr::kHuman, true, false, false},
      {"mode 4 without the flag", {.mode = 4}, 2, 1, kUnit, pr::kHuman, false, false, false},
      {"mode 4 with the flag", {.mode = 4}, 2, 1, kUnit, pr::kGeneratorsMode4, true, true, false},
      {"budget 0", {.budget = 0}, 2, 1, kUnit, pr::kHuman, false, false, true},
      {"set-up kind 10", {}, 10, 1, kUnit, pr::kHuman, false, false, true},
      {"no type in the mask", {.mask = 0x8000}, 2, 1, kUnit, pr::kHuman, false, false, false},
      {"no player", {.player = 0x7F}, 2, 1, kUnit, pr::kHuman, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    requests.clear();
    mem.write_u32(kSetupKind, c.setup_kind);
    mem.write_u8(pr::kTable + pr::kFlags, c.player_flags);
    mem.write_u8(pr::kTable + pr::kGenerators, 5);
    can_add->returns(c.can_add);
    create->returns(c.creates);
    const uint32_t g = spawn(c.spec);
    // The random gate of mode 4 opens on this update.
    while ((drawn(next_state(random_state())) & 15) != 0) set_random_state(next_state(random_state()));
    frame(0);
    EXPECT_EQ(requests.size(), c.asks ? 1u : 0u);
    EXPECT_EQ(mem.read_u8(g + ug::kMade), c.unit ? 1 : 0);
    EXPECT_EQ(live(g), !c.ends);
    EXPECT_EQ(generators(0), c.ends ? 4 : 5);
    if (live(g)) run(w::kUnlinkFromUnitGenerator, {g}), frame(1);
  }
  // A generator of no player ends without touching any player's count.
  mem.write_u32(kSetupKind, 2);
  const uint32_t g = spawn({.budget = 0, .player = 0x7F});
  frame(2);
  EXPECT_FALSE(live(g));
  EXPECT_EQ(generators(0), 5);
  EXPECT_EQ(generators(1), 5);
}

// The pad: colours by the building flag, a tile-size word that scrolls with the frame counter.
TEST_F(Generators, PadDrawsWithScrollingTexture) {
  fake(game::scene::kVisibleViewMask).returns(3);
  std::vector<std::vector<uint32_t>> commands;
  Recorder& queue = fake(game::scene::kQueueModelPartsForViews).does([&](uint8_t*, quorl_context* ctx) {
    const uint32_t at = mem.read_u32(static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x18);
    std::vector<uint32_t> c;
    for (uint32_t k = 0; k < 24; k += 4) c.push_back(mem.read_u32(at + k));
    commands.push_back(c);
  });
  Recorder& place = fake(kSetMatrixYawAndTranslation, "setMatrixYawAndTranslation");
  spawn({.pad = kPad, .flag = 0});
  spawn({.pad = kPad, .flag = 1});
  spawn({.pad = 0});
  mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(-70));
  run(kDrawProcesses);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0], (std::vector<uint32_t>{0xFA000000, 0xF00000FF, 0xFB000000, 0xF0F00000, 0xF2000FE8, 0x0007C07C}));
  EXPECT_EQ(commands[1], (std::vector<uint32_t>{0xFA000000, 0x00F000FF, 0xFB000000, 0x00F0F000, 0xF2000FE8, 0x0007C07C}));
  const gametest::Seen q = queue.last();
  EXPECT_EQ(q.a[0], kPad);
  EXPECT_EQ(q.a[1], 0u);
  EXPECT_EQ(q.a[3], 1u);
  EXPECT_EQ(std::vector<uint32_t>({q.stack[0], q.stack[1], q.stack[3]}), (std::vector<uint32_t>{0, 3, 3}));
  EXPECT_EQ(place.last().a[1], game::float_bits(100.75f));
  EXPECT_EQ(place.last().a[2], 0u);
  EXPECT_EQ(place.last().a[3], game::float_bits(-40.5f));
  EXPECT_EQ(place.last().stack[0], kHeading);
  mem.write_u32(game::kFrameCounter, 37);
  run(kDrawProcesses);
  EXPECT_EQ(commands.back()[4], 0xF2000014u);
}

// ---- a loaded level and the mission set-up ----------------------------------------------------

class GeneratorLevel : public Generators {
 protected:
  void SetUp() override {
    Generators::SetUp();
    itemtest::prepare(*this);
    start_processes();
    for (int32_t kind : {int32_t{kUnitGeneratorKind}, game::objects::kBuildingKind}) {
      mem.write_u8(game::kProcessRunFlags + static_cast<uint32_t>(kind), 1);
    }
    fake(game::collision::kGridRegister).returns(100);
    fake(game::scene::kApplySceneLights);
    fake(game::scene::kQueueModelForViews);
    fake(game::scene::kVisibleViewMask).returns(3);
    fake(kSetMatrixYawAndTranslation, "setMatrixYawAndTranslation");
    // What the mission set-up calls beside the relinking.
    const uint32_t mission = scratch(0x70);
    words(mission, {0, 4, 2, 0x01000000});
    fake(game::objects::kSelectionTableWord).returns(mission);
    for (uint32_t vram : {game::callee::kLoadRomResource, game::callee::kInitProcessHandlers,
                          game::callee::kSetupTeamsForMode, game::callee::kSetupLevelScene,
                          game::callee::kResetFrontEndForMode, game::callee::kSetupPlayersForMode}) {
      fake(vram, "mission set-up");
    }
    mem.write_u8(game::frontend::match_setup::kPlayerCount, 1);
  }
  std::vector<uint32_t> spawned(uint32_t kind) const { return itemtest::spawned(*this, kind); }
  uint32_t made_by(uint32_t g) const {
    uint32_t n = 0;
    for (const auto& q : requests) n += q[10] == g;
    return n;
  }
};

// Two placements of a generator entry with a budget of 6 and a building that owns a generator of
// the same entry, chained by the mission set-up: the building's generator and the second placement
// share 6 units, the first has its own 6. When the building falls its generator ends on its next
// update (its player's count drops by one) and its partner goes on alone with the shared budget.
TEST_F(GeneratorLevel, MissionSetUpChainsTheLevelsGeneratorsAndAFallingBuildingEndsItsOwn) {
  using itemtest::place;
  gametest::PackageBuilder p;
  // Type 13, mode 2, value 7, level slot 1, budget 6, mask 0x10, interval 0, pad part 1, limit 9.
  const uint32_t gen = p.entry({13, 2, 7, 1, 0, 6, 0, 0x10, 0, 0, 0, 0, 0, 1, 9, 0});
  const std::vector<uint8_t> building = itemtest::building21_entry({0, 0, 0, 0, 0}, gen, 0);
  p.zone({}, {itemtest::place_entry(10, 0, 20, 0x100, gen), itemtest::place_entry(30, 0, 40, 0x200, gen),
              place(50, 0, 60, 0x300, building)});
  p.object(itemtest::object({-10, 0, -20, 30, 40, 40}));
  p.object(itemtest::object({-1, 0, -1, 1, 1, 1}));
  itemtest::ItemLevel level({p.build()});
  ASSERT_TRUE(level.load(*this));
  EXPECT_EQ(itemtest::taken(*this, 0), itemtest::counted(*this, 0));
  const std::vector<uint32_t> g = spawned(kUnitGeneratorKind), b = spawned(game::objects::kBuildingKind);
  ASSERT_EQ(g.size(), 3u);
  ASSERT_EQ(b.size(), 1u);
  const uint32_t own = mem.read_u32(b[0] + game::objects::building::kGenerator);
  ASSERT_EQ(own, g[2]);
  for (uint32_t r : g) EXPECT_EQ(chain(r), level.entry(*this, 0, 0));
  const uint8_t count = generators(1);

  run(game::kSetupMissionMode);
  EXPECT_EQ(chain(own), g[1]);
  EXPECT_EQ(chain(g[1]), own);
  EXPECT_EQ(chain(g[0]), g[0]);

  frame(0);
  ASSERT_EQ(requests.size(), 3u);
  // The request of the first placement: its position, type 4, player 1's class and grants.
  EXPECT_EQ(requests[0][0], game::float_bits(10.0f));
  EXPECT_EQ(requests[0][1], game::float_bits(20.0f));
  EXPECT_EQ(requests[0][3], uint32_t{0x100} << 16 | 1);  // heading, zone 0, player 1
  EXPECT_EQ(requests[0][4], 4u);
  EXPECT_EQ(requests[0][6], 7u);
  EXPECT_EQ(requests[0][10], g[0]);
  // The building falls: its update after the hit unlinks its generator, which ends on its next one.
  const uint32_t shot = place_process(11, false);
  const uint32_t data = scratch(0x20);
  mem.write_u32(data + 0x10, 20);
  const uint32_t handler = mem.read_u32(game::kProcessHandlerTable + 12 * 21 + 4);
  run(handler, {b[0], shot, 0, data}, {scratch(4)});
  frame(1);
  EXPECT_EQ(mem.read_u8(b[0] + game::objects::building::kState), 1);
  EXPECT_EQ(chain(g[1]), g[1]);
  EXPECT_TRUE(live(own));
  frame(2);
  EXPECT_FALSE(live(own));
  EXPECT_EQ(generators(1), count - 1);
  for (int32_t f = 3; f < 12; ++f) frame(f);
  EXPECT_EQ(made_by(own) + made_by(g[1]), 6u);
  EXPECT_EQ(made_by(own), 2u);
  EXPECT_EQ(made_by(g[0]), 6u);
  // All three have ended (their records may serve the fall's effects by now).
  EXPECT_EQ(generators(1), count - 3);
}

}  // namespace unit_generators_test
}  // namespace
