// Counted objects and their markers: what each spawner writes and registers (per game mode for
// level-item type 20, through the real loader), the random model and the draws it costs, the
// random free place of placeCountedObjects on a scripted and on the real grid (with its bounded
// search and the flat rectangle), the marker's slots, the chain routines, the level-slot test, and
// the set-up counts through the real game-mode set-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/boot/boot.h"
#include "game/frontend/contract.h"
#include "game/scene/contract.h"
#include "game/weapons/contract.h"
#include "tests/game/weapons/counted_world.h"
#include "tests/game/weapons/item_world.h"

namespace countedtest {

namespace {
namespace counted_objects_test {

namespace env = game::scene::level_environment;
// The entry number that the faked registration hands out. It has no meaning beyond being
// recognisable when the overlap query is given the same number.
constexpr uint32_t kProbe = 777;
// The box kinds that make a place count as occupied. Bits 0x1 and 0x4000 are in the mask, 0x10000
// and 0x20000 are not, and the test on the real grid uses these four.
constexpr uint32_t kPlaceMask = 0x0104700F;

// The state before a draw that gives `value`.
uint32_t state_before_draw(uint32_t value) {
  // A draw is the new state with its halves swapped, so swapping the wanted value gives the state
  // after the draw: 0xFFFFFFF9 becomes 0xFFF9FFFF. The step multiplies by 69069 and adds 1, and
  // the last line undoes this.
  const uint32_t next = value << 16 | value >> 16;
  // An odd number is its own inverse in the lowest three bits, and each step doubles the number of
  // correct bits: 3, 6, 12, 24, 48. Four steps already cover 32 bits, so five are enough.
  uint32_t inverse = 69069u;  // Newton's steps give the inverse of the odd multiplier mod 2^32
  for (int i = 0; i < 5; ++i) inverse *= 2u - 69069u * inverse;
  return (next - 1u) * inverse;
}

// A place as placeCountedObjects draws it from the state before: x, then y.
struct Place {
  int16_t x, y;
};
// Advances the caller's state by two draws, x before y, so calls in a row give the places of
// successive attempts. The two limits must differ, because the width is a divisor.
Place place_after(uint32_t& s, int16_t lo_x, int16_t hi_x, int16_t lo_y, int16_t hi_y) {
  s = next_state(s);
  // The draw is taken as signed, and the remainder keeps its sign. A draw of 7 gives -93 in a
  // rectangle from -100 to 100, but a draw of -7 gives -107, which is outside it.
  const int16_t x = static_cast<int16_t>(lo_x + static_cast<int32_t>(drawn(s)) % (hi_x - lo_x));
  s = next_state(s);
  const int16_t y = static_cast<int16_t>(lo_y + static_cast<int32_t>(drawn(s)) % (hi_y - lo_y));
  return {x, y};
}

// Gives zone 0 a known rectangle, so that a random place can be computed from the random state
// alone. Tests that need another rectangle call inner again.
class CountedObjects : public CountedWorld {
 protected:
  void SetUp() override {
    // The base set-up comes first, because inner writes into the level record that it provides.
    CountedWorld::SetUp();
    inner(-100, -100, 100, 100);
  }
  // Zone 0's second rectangle.
  void inner(int16_t min_x, int16_t min_y, int16_t max_x, int16_t max_y) {
    halves(level + env::kZones + game::scene::level_zone::kInner,
           {static_cast<uint16_t>(min_x), static_cast<uint16_t>(min_y), static_cast<uint16_t>(max_x),
            static_cast<uint16_t>(max_y)});
  }
  // The lowest bit of the next draw chooses the model, odd or even. The argument is the state
  // before that draw and is not changed.
  uint32_t model_of_draw(uint32_t before) const { return (drawn(next_state(before)) & 1) != 0 ? kOddModel : kEvenModel; }
};

// ---- the spawners ----------------------------------------------------------------------------------

TEST_F(CountedObjects, SpawnersFillEveryFieldTheHandlersReadAndRegisterTheObjectsBox) {
  mem.write_u32(game::kFrameCounter, 4321);
  // The option doubles as the expected number of model draws, 0 or 1, which is why the checks
  // below compare the draws with it directly.
  for (uint8_t random : {0, 1}) {
    SCOPED_TRACE(random != 0 ? "random models" : "given models");
    mem.write_u8(w::kRandomCountedModels, random);
    // Takes the state before the model draw, since that draw decides the model when the option is
    // on. With the option off the state is ignored.
    auto model = [&](uint32_t before, uint32_t given) { return random != 0 ? model_of_draw(before) : given; };

    // At a marker: at home, the marker its holder and home, its player the marker's.
    const uint32_t m = marker(1, 100.5f, -200.25f, 5.0f, 1);
    uint32_t s = random_state();
    const uint32_t home = home_object(m, co::kHomeObject, 0x80501234);
    EXPECT_EQ(draws_between(s, random_state()), random);
    Object o = object(home);
    // The stamp and the entry are filled in from the object itself, so this comparison says
    // nothing about them. The entry is checked on the next line, through the box it leads to.
    EXPECT_EQ(o, (Object{0, 0, model(s, 0x80501234), m, m, 0, 100.5f, -200.25f, 5.0f, o.stamp, 1, 1, 1, o.entry}));
    // The box has whole coordinates cut towards zero: 100.5 gives 100 and -200.25 gives -200,
    // while the object keeps its fractions.
    EXPECT_EQ(grid_box(o.entry), object_box(home, 100, -200, 5, 1));
    EXPECT_EQ(chain(mem.read_u32(m + mk::kChain)), std::vector<uint32_t>{home});
    // A second object at the same marker holds the chain alone.
    const uint32_t second = home_object(m, co::kLooseObject);
    EXPECT_EQ(mem.read_u32(second + co::kRole), co::kLooseObject);
    EXPECT_EQ(chain(mem.read_u32(m + mk::kChain)), std::vector<uint32_t>{second});

    // Loose: no home, no holder, the given player; the box at the truncated position.
    s = random_state();
    const uint32_t loose = loose_object(-12.7f, 33.9f, 2.5f, 1, 2, co::kHomeObject, 0x80505678);
    EXPECT_EQ(draws_between(s, random_state()), random);
    o = object(loose);
    EXPECT_EQ(o, (Object{0, 1, model(s, 0x80505678), 0, 0, 0, -12.7f, 33.9f, 2.5f, o.stamp, 1, 2, 2, o.entry}));
    EXPECT_EQ(grid_box(o.entry), object_box(loose, -12, 33, 2, 1));

    // Put down: loose at the point, time-stamped, its role, home and players kept; no draw.
    const uint32_t at = scratch(12);
    words(at, {game::float_bits(300.0f), game::float_bits(-400.0f), game::float_bits(1.0f)});
    s = random_state();
    // Kept for its model, which may have been drawn at the spawn. Putting the object down must not
    // choose another.
    const Object before = object(home);
    run(0x800E6BF8, {home, at, 0});
    EXPECT_EQ(random_state(), s);
    o = object(home);
    // The holder is cleared but the home still names the marker, which is how a dropped object can
    // find its way back. The zone comes from the call, 0 instead of the marker's 1.
    EXPECT_EQ(o, (Object{0, 1, before.model, m, 0, 0, 300.0f, -400.0f, 1.0f, 4321, 0, 1, 1, o.entry}));
    EXPECT_EQ(grid_box(o.entry), object_box(home, 300, -400, 1, 0));

    // At a random free place of zone 0: a collectable of no player, two draws for the place.
    s = random_state();
    // A second copy of the state, moved on by the place's two draws. What is left in it is the
    // state from which the model draw starts, if there is one.
    uint32_t expected = s;
    const Place p = place_after(expected, -100, 100, -100, 100);
    run(w::kPlaceCountedObjects);
    EXPECT_EQ(draws_between(s, random_state()), 2 + random);
    const uint32_t placed = newest();
    o = object(placed);
    EXPECT_EQ(o, (Object{2, 1, model(expected, kModeModel), 0, 0, 0, float(p.x), float(p.y), 0.0f, o.stamp, 0, 0x7F,
                         0x7F, o.entry}));
    EXPECT_EQ(grid_box(o.entry), object_box(placed, p.x, p.y, 0, 0));

    // The model chooser draws whatever the option says.
    s = random_state();
    // Called directly, without the spawner that looks at the option. On the first turn the option
    // is off, and the draw is still made.
    run(0x800E64F0, {placed});
    EXPECT_EQ(draws_between(s, random_state()), 1);
    EXPECT_EQ(mem.read_u32(placed + co::kModel), model_of_draw(s));
  }
}

// With the pool full, each spawner must stop before it registers a box or draws a model. A box
// registered without a record would stay in the grid with no object to release it.
TEST_F(CountedObjects, WithoutARecordTheSpawnersLeaveNothingAndMakeNoModelDraw) {
  mem.write_u8(w::kRandomCountedModels, 1);
  const uint32_t m = marker(0, 10.0f, 20.0f);
  // Takes records until the pool has none left, which the routine reports with 0. The marker is
  // made before this, while there is still room for what it needs.
  while (run(kSpawnProcess, {20, 68}) != 0) {
  }
  // Snapshots of the full pool and of the grid's free list. The same head afterwards shows that no
  // grid entry was kept.
  const std::vector<uint8_t> pool = mem.read_bytes(game::kProcessPool, game::kProcessPoolEnd - game::kProcessPool);
  const uint16_t grid_free = mem.read_u16(game::collision::grid::kFreeHead);
  const uint32_t at = scratch(12);
  const uint32_t s = random_state();
  run(w::kSpawnCountedObject, {m, kModeModel, 0});
  run(0x800E6CE4, {at, 0, 0, kModeModel}, {1});
  EXPECT_EQ(random_state(), s);
  // The free place is found before the record is taken: its two draws are made.
  run(w::kPlaceCountedObjects);
  EXPECT_EQ(draws_between(s, random_state()), 2);
  EXPECT_EQ(mem.read_bytes(game::kProcessPool, game::kProcessPoolEnd - game::kProcessPool), pool);
  EXPECT_EQ(mem.read_u16(game::collision::grid::kFreeHead), grid_free);
}

// ---- level-item type 20, and type 39 on the real slot test, through the loader ----------------------

class CountedLevel : public LevelOf<CountedObjects> {
 protected:
  // Three different numbers, so a mix-up of axes shows. A placement names the height before the
  // second horizontal coordinate, while an object's position has it last.
  static constexpr int16_t kX = 120, kY = -80, kHeight = 9;

  // Zone 0 is left empty and zone 1 gets the type 20 item with two type 39 entries, for level
  // slots 0 and 2. These point at the same plain entry, so what differs between them is the slot.
  bool load() {
    gametest::PackageBuilder p1;
    const uint32_t target = p1.entry({0, 0, 0, 0});
    // Builds the eight bytes of a type 39 entry: the type, the slot in the fourth byte, then the
    // number of the target entry as a word with its highest byte first.
    auto alias = [target](uint8_t slot) {
      return std::vector<uint8_t>{39, 0, 0, slot, static_cast<uint8_t>(target >> 24), static_cast<uint8_t>(target >> 16),
                                  static_cast<uint8_t>(target >> 8), static_cast<uint8_t>(target)};
    };
    p1.zone({});
    p1.zone({}, {itemtest::place(kX, kHeight, kY, 0x1234, {20, 0, 0, 1}), itemtest::place(0, 0, 0, 0, alias(0)),
                 itemtest::place(0, 0, 0, 0, alias(2))});
    // Two objects with different boxes. The type 20 entry ends in 1 and so names the second; with
    // a single object, an index that was ignored could go unnoticed.
    p1.object(itemtest::object({-10, 0, -10, 10, 20, 10}));
    p1.object(itemtest::object({-5, 0, -5, 5, 30, 5}));
    return LevelOf::load(p1);
  }
};

TEST_F(CountedLevel, Type20MakesItsObjectByGameModeAndType39FollowsTheSlotTest) {
  struct Case {
    uint32_t mode;
    bool made;
    uint32_t role;
    bool part_model;  // the entry's part, else the mode model word
    int32_t slots;    // the alias of level slot 0 (player 0 of 2) counts and takes one
  };
  // In modes 1 and 3 one alias counts, that of slot 0; slot 2 adds nothing because its player is
  // not in play. Modes 2, 7, 13 and 14 have no active level slots at all, so both aliases are left
  // out there.
  const Case cases[] = {{1, false, 0, false, 1}, {2, false, 0, false, 0}, {3, true, 1, false, 1},
                        {7, true, 2, true, 0},   {13, true, 2, true, 0},  {14, true, 1, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "game mode " << c.mode);
    mode(c.mode);
    ASSERT_TRUE(load());
    EXPECT_EQ(itemtest::counted(*this, 1), c.slots);
    EXPECT_EQ(itemtest::taken(*this, 1), c.slots);
    const std::vector<uint32_t> made = live_objects();
    ASSERT_EQ(made.size(), c.made ? 1u : 0u);
    // Modes 1 and 2 make no object from the item, so there is no record to compare.
    if (!c.made) continue;
    const Object o = object(made[0]);
    const uint32_t model = c.part_model ? itemtest::part_object(*this, 1, 1) : kModeModel;
    EXPECT_EQ(o, (Object{c.role, 1, model, 0, 0, 0, float(kX), float(kY), float(kHeight), o.stamp, 1, 0x7F, 0x7F,
                         o.entry}));
    EXPECT_EQ(grid_box(o.entry), object_box(made[0], kX, kY, kHeight, 1));
  }
  // The random model costs the spawn one draw more.
  mode(3);
  int draws[2];
  for (uint8_t random : {0, 1}) {
    mem.write_u8(w::kRandomCountedModels, random);
    // Taken before the load. The model check below uses the very next draw after this state, so it
    // also shows that the model is drawn before anything else in the load.
    const uint32_t s = random_state();
    ASSERT_TRUE(load());
    draws[random] = draws_between(s, random_state());
    if (random != 0) {
      EXPECT_EQ(mem.read_u32(live_objects().at(0) + co::kModel), model_of_draw(s));
    }
  }
  // The two loads are compared with each other, because the rest of the load may use draws of its
  // own and their number is not the point here.
  EXPECT_EQ(draws[1], draws[0] + 1);
}

// ---- the random free place ------------------------------------------------------------------------

TEST_F(CountedObjects, PlaceDrawsXThenYPerAttemptUntilTheProbeMeetsNothing) {
  // The fake turns the vertical test on while the probe is registered. A query that then sees 0
  // shows that the switch is cleared between the two calls, and not merely that it was 0 from the
  // start.
  Recorder& probe = fake(game::collision::kGridRegisterBox).returns(kProbe).does([this](uint8_t*, quorl_context*) {
    mem.write_u16(game::collision::grid::kVerticalTestSwitch, 1);
  });
  std::vector<uint16_t> switches;
  Recorder& query = fake(game::collision::kGridQueryOverlap).does([&](uint8_t*, quorl_context*) {
    switches.push_back(mem.read_u16(game::collision::grid::kVerticalTestSwitch));
  });
  struct Case {
    const char* what;
    uint32_t first_draw;  // 0: the fixture's state
    std::vector<uint32_t> answers;
    int16_t want_first_x;
  };
  // An answer other than 0 means occupied, so the first case needs three attempts and six draws.
  // The second prepares the state so that the first draw is -7, and the place at x -107 is used as
  // it is, without being pulled back into the rectangle.
  const Case cases[] = {{"occupied twice, then free", 0, {1, 0x10001, 0}, 0},
                        {"a draw of -7 falls left of the rectangle", 0xFFFFFFF9u, {0}, -107}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.first_draw != 0) set_random_state(state_before_draw(c.first_draw));
    calls().clear();
    switches.clear();
    query.returns(c.answers);
    const uint32_t s = random_state();
    uint32_t expected = s;
    std::vector<Place> places;
    // The places are worked out beforehand from a copy of the state, one for each answer. The last
    // is the one that must be used.
    for (size_t i = 0; i < c.answers.size(); ++i) places.push_back(place_after(expected, -100, 100, -100, 100));
    run(w::kPlaceCountedObjects);
    EXPECT_EQ(draws_between(s, random_state()), static_cast<int>(2 * c.answers.size()));
    if (c.want_first_x != 0) {
      EXPECT_EQ(places[0].x, c.want_first_x);
    }
    // One probe for each attempt and none after the first free place.
    ASSERT_EQ(probe.count(), places.size());
    for (size_t i = 0; i < places.size(); ++i) {
      const Seen p = probe.calls()[i], q = query.calls()[i];
      EXPECT_EQ(std::vector<uint32_t>(p.a, p.a + 4),
                (std::vector<uint32_t>{0, static_cast<uint32_t>(places[i].x), static_cast<uint32_t>(places[i].y), 0}));
      // The probe reaches 100 to each side in x and y and from 0 to 50 in height, so a place
      // counts as free when this whole box meets nothing.
      EXPECT_EQ(std::vector<uint32_t>(p.stack, p.stack + 9),
                (std::vector<uint32_t>{static_cast<uint32_t>(-100), 100, static_cast<uint32_t>(-100), 100, 0, 50, 0, 0, 0}));
      EXPECT_EQ(q.a[0], kProbe);
      EXPECT_EQ(q.a[1], kPlaceMask);
      EXPECT_GT(q.a[2], q.sp) << "the hit records lie in the caller's frame";
      // The query gets room for 32 hit records of 36 bytes, 1152 bytes, and all of it must lie
      // below the top of the console stack.
      EXPECT_LE(q.a[2] + 32 * 36, gametest::kStackTop);
      EXPECT_EQ(q.a[3], 0u);
      EXPECT_EQ(q.stack[0], 1u);
    }
    EXPECT_EQ(switches, std::vector<uint16_t>(places.size(), 0)) << "the vertical switch is off for every query";
    const uint32_t r = newest();
    EXPECT_EQ(mem.read_f32(r + co::kPosition), float(places.back().x));
    EXPECT_EQ(mem.read_f32(r + co::kPosition + 4), float(places.back().y));
    EXPECT_EQ(grid_box(mem.read_u16(r + co::kGridEntry)), object_box(r, places.back().x, places.back().y, 0, 0));
  }
}

// The search has to end even when no place is free or the rectangle has no area. Each of the two
// conditions is run twice inside one capture of the error output, and a single line must come out.
TEST_F(CountedObjects, PlaceGivesUpAfter65536AttemptsAndAFlatRectangleGivesItsEdge) {
  Recorder& probe = fake(game::collision::kGridRegisterBox).returns(kProbe);
  Recorder& query = fake(game::collision::kGridQueryOverlap);

  // A zone 0 that is always occupied: the last place drawn, reported once.
  query.returns(1);
  uint32_t s = random_state(), expected = s;
  Place last{};
  // Replays all the attempts, 131072 draws, to get both the last place and the state that the
  // search must leave behind.
  for (uint32_t i = 0; i < 65536; ++i) last = place_after(expected, -100, 100, -100, 100);
  testing::internal::CaptureStderr();
  run(w::kPlaceCountedObjects);
  EXPECT_EQ(probe.count(), 65536u);
  EXPECT_EQ(random_state(), expected);
  EXPECT_EQ(mem.read_f32(newest() + co::kPosition), float(last.x));
  EXPECT_EQ(mem.read_f32(newest() + co::kPosition + 4), float(last.y));
  // Drops the 65536 recorded attempts, so that the log does not go on growing with the second full
  // search.
  calls().clear();
  run(w::kPlaceCountedObjects);
  const std::string full = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), 1) << full;
  EXPECT_NE(full.find("zone 0 has no free place after 65536 attempts"), std::string::npos) << full;

  // No width: x is min x, y is drawn as ever, both draws are made; reported once.
  inner(50, -100, 50, 100);
  calls().clear();
  // The first attempt is occupied and the second free, so the flat rectangle is seen to go through
  // the usual search and to cost four draws.
  query.returns(std::vector<uint32_t>{1, 0});
  s = random_state();
  // Three draws on: x and y of the first attempt and x of the second. The y below comes from the
  // fourth. place_after cannot be used here, because its divisor would be 0.
  expected = next_state(next_state(next_state(s)));
  const int16_t y = static_cast<int16_t>(-100 + static_cast<int32_t>(drawn(next_state(expected))) % 200);
  testing::internal::CaptureStderr();
  run(w::kPlaceCountedObjects);
  inner(-100, 50, 100, 50);
  query.returns(0);
  run(w::kPlaceCountedObjects);
  const std::string flat = testing::internal::GetCapturedStderr();
  // Four draws for the two attempts with no width and two for the one with no depth. A flat side
  // still uses up its draw, so the random sequence stays the same as for a normal rectangle.
  EXPECT_EQ(draws_between(s, random_state()), 6);
  // Index 1 is the second attempt of the first run, index 2 the single attempt of the second run.
  EXPECT_EQ(probe.calls()[1].a[1], 50u);
  EXPECT_EQ(static_cast<int32_t>(probe.calls()[1].a[2]), y);
  EXPECT_EQ(static_cast<int32_t>(probe.calls()[2].a[2]), 50) << "no depth: y is min y";
  EXPECT_EQ(std::count(flat.begin(), flat.end(), '\n'), 1) << flat;
  EXPECT_NE(flat.find("no width or depth"), std::string::npos) << flat;
}

TEST_F(CountedObjects, PlaceOnTheRealGridPassesOverBoxesOfTheMaskOnly) {
  inner(-1000, -1000, 1000, 1000);
  set_random_state(0x00C0FFEE);
  uint32_t s = random_state();
  const Place first = place_after(s, -1000, 1000, -1000, 1000);
  const Place second = place_after(s, -1000, 1000, -1000, 1000);
  // The box is put at the first place. If the second lay close to it, the probe there could meet
  // the same box and the search would go on to a third place.
  ASSERT_TRUE(std::abs(first.x - second.x) > 300 || std::abs(first.y - second.y) > 300) << "the seed's places overlap";
  struct Case {
    uint32_t kind;
    Place want;
  };
  // The first two kinds are in the mask, so the search moves on. The other two are not, and the
  // object is placed right on top of the box.
  for (const Case& c : {Case{0x1, second}, Case{0x4000, second}, Case{0x20000, first}, Case{0x10000, first}}) {
    SCOPED_TRACE(testing::Message() << "a box of kind 0x" << std::hex << c.kind << " at the first place");
    // Each case starts from the same state and therefore meets the same two places.
    set_random_state(0x00C0FFEE);
    const uint32_t box = gridtest::add_box(*this, {.x = first.x, .y = first.y, .kind = c.kind, .owner = 0});
    run(w::kPlaceCountedObjects);
    const uint32_t r = newest();
    EXPECT_EQ(mem.read_f32(r + co::kPosition), float(c.want.x));
    EXPECT_EQ(mem.read_f32(r + co::kPosition + 4), float(c.want.y));
    // Both the obstacle and the new object's box are released, so that neither is in the way of
    // the next case.
    run(game::collision::kGridRelease, {box});
    run(game::collision::kGridRelease, {mem.read_u16(r + co::kGridEntry)});
  }
}

// ---- the marker's slots and the chains ------------------------------------------------------------

TEST_F(CountedObjects, LayoutTakesTheFirstSlotWithoutAnObjectOnExactlyItsPoint) {
  const uint32_t m = marker(1, 100.0f, 200.0f, 5.0f, 1);
  // Records standing in for objects at a point: only the link and the position are read.
  auto at = [this](float x, float y, float height) {
    const uint32_t r = scratch(68);
    words(r + co::kPosition, {game::float_bits(x), game::float_bits(y), game::float_bits(height)});
    return r;
  };
  auto link = [this, m](std::vector<uint32_t> objects) {
    mem.write_u32(m + mk::kChain, objects.empty() ? 0 : objects[0]);
    for (size_t i = 0; i < objects.size(); ++i) {
      mem.write_u32(objects[i] + co::kLink, i + 1 < objects.size() ? objects[i + 1] : 0);
    }
  };
  // The slots in the order in which they are tried: the marker's own point, then 40 to each side
  // along x, then 40 to each side along y.
  const uint32_t slot[5] = {at(100, 200, 5), at(140, 200, 5), at(60, 200, 5), at(100, 240, 5), at(100, 160, 5)};
  struct Case {
    const char* what;
    std::vector<uint32_t> chain;
    std::vector<float> want;  // empty: unchanged
  };
  // The answer depends on which points are taken, not on the order in the chain: slots 1 and 0
  // give slot 2. A point matches when all three coordinates are equal, so an object one unit
  // higher leaves slot 0 free.
  const Case cases[] = {
      {"an empty marker", {}, {100, 200, 5}},
      {"slot 0 taken", {slot[0]}, {140, 200, 5}},
      {"slots 1 and 0 taken, in that order", {slot[1], slot[0]}, {60, 200, 5}},
      {"slot 0's point one higher is not slot 0", {at(100, 200, 6)}, {100, 200, 5}},
      {"slots 0, 1, 2 and 4 taken", {slot[4], slot[0], slot[2], slot[1]}, {100, 240, 5}},
      {"every slot taken", {slot[0], slot[1], slot[2], slot[3], slot[4]}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    link(c.chain);
    const uint32_t out = scratch(16);
    // A pattern that no slot has, so a point that was not written can be told from one that was.
    // The zone goes into the byte after the three floats.
    words(out, {0xA5A5A5A5, 0xA5A5A5A5, 0xA5A5A5A5, 0xA5A5A5A5});
    run(w::kLayoutPlacedObjects, {m, out, out + 12});
    EXPECT_EQ(mem.read_u8(out + 12), 1u) << "the marker's zone";
    if (c.want.empty()) {
      // With all five slots taken the point is left alone, yet the zone has been written. A caller
      // therefore has to put a valid point there first.
      EXPECT_EQ(mem.read_bytes(out, 12), std::vector<uint8_t>(12, 0xA5));
    } else {
      EXPECT_EQ((std::vector<float>{mem.read_f32(out), mem.read_f32(out + 4), mem.read_f32(out + 8)}), c.want);
    }
  }
}

TEST_F(CountedObjects, ChainRoutinesCountAndUnlinkWhereverTheObjectStands) {
  const uint32_t m = marker(0, 0, 0);
  // Plain memory of a record's size stands in for objects, since the chain routines need the link
  // and the address and no live process.
  const uint32_t a = scratch(68), b = scratch(68), c = scratch(68), stray = scratch(68);
  auto set = [&](std::vector<uint32_t> objects) {
    mem.write_u32(m + mk::kChain, objects.empty() ? 0 : objects[0]);
    for (size_t i = 0; i < objects.size(); ++i) {
      mem.write_u32(objects[i] + co::kLink, i + 1 < objects.size() ? objects[i + 1] : 0);
    }
  };
  auto count = [&] { return run(0x800E8358, {m}); };
  set({});
  EXPECT_EQ(count(), 0u);
  set({a});
  EXPECT_EQ(count(), 1u);
  set({a, b, c});
  EXPECT_EQ(count(), 3u);
  struct Case {
    const char* what;
    uint32_t object;
    std::vector<uint32_t> left;
  };
  const Case cases[] = {{"the head", a, {b, c}}, {"the middle", b, {a, c}}, {"the tail", c, {a, b}},
                        {"not in the chain", stray, {a, b, c}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    set({a, b, c});
    // The stray object is given a link into the chain. Unlinking it must leave the chain whole and
    // still clear its own link, as happens for an object that was found.
    mem.write_u32(stray + co::kLink, b);
    run(w::kUnlinkChainedProcess, {m, k.object});
    EXPECT_EQ(chain(mem.read_u32(m + mk::kChain)), k.left);
    EXPECT_EQ(mem.read_u32(k.object + co::kLink), 0u);
  }
  set({a});
  run(w::kUnlinkChainedProcess, {m, a});
  EXPECT_EQ(mem.read_u32(m + mk::kChain), 0u);
}

TEST_F(CountedObjects, LevelSlotsAreActiveInTheMarkerModesForThePlayersInPlay) {
  // Level slots 0..3 hold players 0, 2, 3 and none; three players are in play.
  bytes(kSlotPlayers, {0, 2, 3, 0x7F});
  for (uint32_t m = 0; m <= 14; ++m) {
    SCOPED_TRACE(testing::Message() << "game mode " << m);
    mode(m);
    const bool marker_mode = m == 1 || m == 3 || m == 11;
    EXPECT_EQ(run(0x800E804C), marker_mode ? 1u : 0u);
    for (uint32_t slot = 0; slot < 4; ++slot) {
      // Three players in play means numbers 0 to 2. Slots 0 and 1 hold players 0 and 2 and pass;
      // slot 2 holds player 3 and slot 3 holds none, so both fail in every mode.
      EXPECT_EQ(run(w::kLevelItemSlotActive, {slot}), marker_mode && slot < 2 ? 1u : 0u) << "slot " << slot;
    }
  }
}

// ---- the set-up counts through the game-mode set-ups -------------------------------------------------

TEST_F(CountedObjects, ModeSetUpsTallyCountOrPlaceWhatTheLevelMade) {
  fake(game::callee::kLoadRomResource, "loadRomResource");
  // The players and teams stay as the test placed them.
  for (const game::Service& s : {game::units::kSetupTeamsForMode, game::units::kSetupPlayersFromModeTable,
                                 game::units::kSetupPlayersForMode}) {
    fake(s);
  }
  // The level as the scene set-up would load it: markers of players 0, 1 and 2 (teams 1, 2, 1),
  // one object at home on each, and a home object of player 1's marker lying loose.
  fake(game::callee::kSetupLevelScene, "setupLevelScene").does([this](uint8_t*, quorl_context*) {
    // Each object gets a marker of its own, because a second spawn at the same marker would leave
    // the first one off the chain and out of the tally.
    for (uint8_t p = 0; p < 3; ++p) home_object(marker(p, 100.0f * p, 0.0f));
    loose_object(500.0f, 500.0f, 0.0f, 0, 1, co::kHomeObject);
  });
  const uint32_t entry = scratch(0x70);
  struct Case {
    const char* what;
    uint32_t match_kind;  // 0: a mission of game mode 11
    uint16_t team1, team2;
    uint32_t total;
    size_t objects;
  };
  // Modes 1 and 11 count what is at home, 2 for team 1 and 1 for team 2, while the total of 4
  // includes the loose object. Modes 2 and 3 leave the teams at 0 and write a limit as the total,
  // and mode 2 adds one collectable to the four objects.
  const Case cases[] = {{"game mode 1", 3, 2, 1, 4, 4},
                        {"game mode 2: its limit of 10", 4, 0, 0, 10, 5},
                        {"game mode 3", 5, 0, 0, 1200, 4},
                        {"game mode 11", 0, 2, 1, 4, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    halves(team(1) + tr::kCounted, {0});
    halves(team(2) + tr::kCounted, {0});
    // A value that none of the cases expects, so the total must come from this set-up and not from
    // the case before.
    mem.write_u32(w::kCountedTotal, 0x5555);
    place_match_setup({.kind = c.match_kind == 0 ? 1 : c.match_kind, .humans = 1, .seat_types = {1, 1, 1, 0}});
    if (c.match_kind == 0) {
      words(entry, {1, 0, 11, 0x02000000});  // level 0, game mode 11, two computer players
      fake(game::objects::kSelectionTableWord).returns(entry);
      // Game mode 11 is reached through the mission set-up, which takes its mode from the
      // selection table. The others go through the free match set-up, which takes it from the
      // match kind.
      run(game::kSetupMissionMode);
    } else {
      run(game::kFreeMatchSetup);
    }
    EXPECT_EQ(team_count(1), c.team1);
    EXPECT_EQ(team_count(2), c.team2);
    EXPECT_EQ(mem.read_u32(w::kCountedTotal), c.total);
    const std::vector<uint32_t> objects = live_objects();
    ASSERT_EQ(objects.size(), c.objects);
    if (c.objects == 5) {
      const Object o = object(newest());
      EXPECT_EQ(o.role, co::kCollectable);
      EXPECT_EQ(o.state, co::kLoose);
      EXPECT_EQ(o.zone, 0u);
    }
  }
}

}  // namespace counted_objects_test
}  // namespace
}  // namespace countedtest
