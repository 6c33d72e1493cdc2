/*
 * Supplies the world that the behaviour tests run in: iterators that really walk the group lists
 * in console memory, a segment cast answered by scripts, and helpers that place units and call
 * code. SetUp installs the fakes before a test places its units. The scripts are looked up at each
 * cast, so a test can set or change them later. start_controller must run before update, because
 * it stores the process that update passes on. Both native and update work on the same console
 * memory that the fakes read and write.
 */
#include "tests/game/units/behaviour_world.h"

#include "game/collision/contract.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"

namespace behaviourtest {

namespace {

namespace u = units::unit_record;
namespace p = units::player_record;

constexpr uint32_t kControllerUpdate = 0x8008AB48;
constexpr uint32_t kLinkPendingProcesses = 0x800A1B44;

uint32_t reg(const quorl_context* ctx, int r) { return quorl::arg_u32(ctx, r); }

// The first unit of the player's group lists from group `g` on, starting with `candidate`.
uint32_t first_from(const uint8_t* rdram, uint32_t player, uint32_t g, uint32_t candidate) {
  // g is raised before each read, so the search ends after the head of group 3. For the last unit
  // of group 1 it tries heads 2 and 3 and returns 0 when both are empty.
  while (candidate == 0 && g < 3) {
    ++g;
    candidate = game::rd32(rdram, player + p::kGroupHeads + 4 * g);
  }
  return candidate;
}

uint32_t after(const uint8_t* rdram, uint32_t player, uint32_t unit) {
  return first_from(rdram, player, game::rd32(rdram, unit + u::kGroup), game::rd32(rdram, unit + u::kNext));
}

// A null unit or one without the alive flag restarts the walk at group 0. A caller that continues
// from a unit that has died therefore sees the list from its beginning.
uint32_t first(const uint8_t* rdram, uint32_t player, uint32_t unit) {
  if (unit != 0 && (game::rd32(rdram, unit + u::kFlags) & u::kAlive) != 0) return after(rdram, player, unit);
  return first_from(rdram, player, 0, game::rd32(rdram, player + p::kGroupHeads));
}

}  // namespace

void walk_unit_lists(gametest::GameWorld& world) {
  world.fake(units::kNextPlayerUnit).does([](uint8_t* rdram, quorl_context* ctx) {
    game::set_v0(ctx, first(rdram, reg(ctx, quorl::r_a0), reg(ctx, quorl::r_a1)));
  });
  world.fake(units::kNextPlayerUnitMatching).does([](uint8_t* rdram, quorl_context* ctx) {
    const uint32_t player = reg(ctx, quorl::r_a0), must = reg(ctx, quorl::r_a2), must_not = reg(ctx, quorl::r_a3);
    // The fifth argument lies at sp + 0x10, above the 16 bytes reserved for a0 to a3. A reference
    // unit of 0 switches the zone test off.
    const uint32_t ref = game::rd32(rdram, reg(ctx, quorl::r_sp) + 0x10);
    uint32_t c = first(rdram, player, reg(ctx, quorl::r_a1));
    while (c != 0) {
      const uint32_t flags = game::rd32(rdram, c + u::kFlags);
      const bool zone = ref == 0 || game::rd8(rdram, c + u::kZone) == game::rd8(rdram, ref + u::kZone);
      if ((flags & must) == must && (flags & must_not) == 0 && zone) break;
      // Stepping must use after, not first: for a rejected unit that is not alive, first would
      // return to the head of the list and the loop would not end.
      c = after(rdram, player, c);
    }
    game::set_v0(ctx, c);
  });
}

void BehaviourTest::SetUp() {
  fake_unbuilt();
  walk_unit_lists(*this);
  start_processes();
  cast = &fake(game::collision::kGridSegmentCast).does([this](uint8_t* rdram, quorl_context* ctx) {
    const uint32_t from = reg(ctx, quorl::r_a0), to = reg(ctx, quorl::r_a1);
    CastResult r;
    if (segment_script) {
      r = segment_script(from, to, reg(ctx, quorl::r_a2));
    } else if (cast_script) {
      // Taking kAimPoint off turns the address of an aim point back into that of its unit. For
      // casts between other points the result is no unit, which is what segment_script is for.
      r = cast_script(from - u::kAimPoint, to - u::kAimPoint);
    } else {
      return;
    }
    game::set_v0(ctx, r.hit);
    // The contact is the third stack argument, at sp + 0x18. It is written even for a scripted
    // miss, with the result's default owner and side of 0.
    const uint32_t contact = game::rd32(rdram, reg(ctx, quorl::r_sp) + 0x18);
    game::wr32(rdram, contact + game::collision::grid_contact::kOwner, r.owner);
    game::wr16(rdram, contact + game::collision::grid_contact::kSide, r.side);
  });
}

uint32_t BehaviourTest::unit(const UnitPlacement& pl) {
  const uint32_t r =
      place_unit({.owner = pl.owner, .x = pl.x, .y = pl.y, .zone = pl.zone, .flags = pl.flags});
  mem.write_f32(r + units::behaviour_unit::kEngagementRange, pl.range);
  mem.write_u32(r + u::kBehaviourState, pl.state);
  return r;
}

// Each call takes a new block of 0x20 bytes, so units of one team have equal team words, not a
// common block.
void BehaviourTest::set_team(uint32_t unit, uint32_t team) {
  const uint32_t owner = scratch(0x20);
  mem.write_u32(owner + p::kTeam, team);
  mem.write_u32(unit + u::kOwner, owner);
}

uint32_t BehaviourTest::start_controller() {
  run(game::scene::kGameArenaReset);
  native(units::createBehaviourController);
  run(kLinkPendingProcesses);
  const uint32_t area = mem.read_u32(units::behaviour::kWorkAreaWord);
  process_ = area == 0 ? 0 : mem.read_u32(area + units::behaviour::kControllerHandle);
  return area;
}

// The word is allocated once and cleared before each run, so a verdict from an earlier update
// cannot be taken for the current one.
uint32_t BehaviourTest::update() {
  if (verdict_ == 0) verdict_ = scratch(4);
  mem.write_u32(verdict_, 0);
  run(kControllerUpdate, {controller_process(), verdict_});
  return mem.read_u32(verdict_);
}

uint32_t BehaviourTest::native(quorl_func* func, std::initializer_list<uint32_t> a,
                               std::initializer_list<uint32_t> stack) {
  testsupport::Call c(mem, gametest::kStackTop);
  int i = 0;
  for (uint32_t v : a) c.arg(i++, v);
  i = 0;
  for (uint32_t v : stack) c.stack_arg(i++, v);
  c.run(func);
  // A function that leaves the stack pointer moved fails here, even when its result is right.
  EXPECT_EQ(c.sp(), gametest::kStackTop) << "stack pointer not restored";
  return static_cast<uint32_t>(c.v0());
}

std::vector<std::pair<uint32_t, uint32_t>> BehaviourTest::casts() const {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const Seen& s : cast->calls()) out.emplace_back(s.a[0] - u::kAimPoint, s.a[1] - u::kAimPoint);
  return out;
}

}  // namespace behaviourtest
