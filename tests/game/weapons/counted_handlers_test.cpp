// The behaviour of counted objects through the real message, update and draw passes: stealing
// and taking by team, the return of a loose home object after 121 frames, carrying with the ring
// drawn above a unit, dropping by a destroyed unit, delivery at a marker of the unit's team,
// collecting with the count text of game mode 2, the holding time of game mode 3 with its
// warnings, the rules of game mode 14, and the contacts that must change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "game/frontend/contract.h"
#include "game/scene/contract.h"
#include "game/weapons/contract.h"
#include "tests/game/weapons/counted_world.h"

namespace countedtest {
namespace {
namespace counted_handlers_test {

using Notices = std::vector<std::pair<uint32_t, uint32_t>>;

// Adds nothing to HandlerWorld; it gives these tests a suite name of their own. The framework
// builds a new instance for each test, so a test has to place its own units, markers and objects.
class CountedHandlers : public HandlerWorld {};

TEST_F(CountedHandlers, AHomeObjectStaysForItsOwnTeamAndAnotherTeamStealsIt) {
  const uint32_t m = marker(1, 100.0f, 0.0f, 0.0f, 0, true);  // player 1, team 2
  const uint32_t r = home_object(m);
  // The team's count is written by hand so that the theft has something to take away: it must go
  // from 1 to 0, while the ally's touch must leave it at 1.
  halves(team(2) + tr::kCounted, {1});
  // Read before the theft, because the object's own field holds 0xFFFF afterwards and the released
  // box could no longer be found through it.
  const uint16_t entry = mem.read_u16(r + co::kGridEntry);
  const uint32_t ally = unit(1, 100.0f, 0.0f), thief = unit(0, 100.0f, 0.0f);

  // 68 bytes is the size the spawners ask for, so the comparison covers the whole record: state,
  // holder, link, position and grid entry together.
  const std::vector<uint8_t> before = mem.read_bytes(r, 68);
  calls().clear();
  touch(r, ally);
  EXPECT_EQ(mem.read_bytes(r, 68), before) << "a unit of the marker's team leaves it at home";
  EXPECT_EQ(team_count(2), 1u);
  EXPECT_TRUE(notices().empty());

  touch(r, thief);
  const Object o = object(r);
  EXPECT_EQ(o.state, co::kCarried);
  EXPECT_EQ(o.holder, process_of(thief));
  EXPECT_EQ(o.home, m) << "its home stays";
  EXPECT_EQ(o.entry, 0xFFFF);
  EXPECT_EQ(grid_box(entry).cell, game::collision::grid::kNoCell) << "its grid entry is given back";
  EXPECT_EQ(chain(mem.read_u32(thief + ur::kCarried)), std::vector<uint32_t>{r});
  EXPECT_EQ(mem.read_u32(m + mk::kChain), 0u);
  EXPECT_EQ(team_count(2), 0u);
  EXPECT_EQ(notices(), (Notices{{player(0), 5}, {player(1), 6}}));
  EXPECT_NE(mem.read_u8(player(1) + pr::kFlags) & pr::kGeneratorsMode4, 0) << "the player it was made for";
  EXPECT_EQ(mem.read_u8(player(2) + pr::kFlags) & pr::kGeneratorsMode4, 0);
}

// The age is the frame counter less the stamp written when the object was put down. With a stamp
// of 1000, frame 1120 gives 120 and the object stays, and frame 1121 gives 121 and it goes home.
// The two modes differ in the message sent to the marker's player.
TEST_F(CountedHandlers, ALooseHomeObjectReturnsToAFreeSlotOfItsMarkerAt121Frames) {
  struct Case {
    uint32_t mode, message;
  };
  for (const Case& c : {Case{1, 4}, Case{7, 12}}) {
    SCOPED_TRACE(testing::Message() << "game mode " << c.mode);
    mode(c.mode);
    const uint32_t m = marker(1, 100.0f, 0.0f, 2.0f, 1, true);
    // Object b was stolen and dropped at frame 1000; a stays at home on slot 0.
    const uint32_t b = home_object(m);
    // A theft takes the object off the marker's chain and gives its grid entry back. Both are done
    // by hand here, since the put-down routine called below registers a new box and expects
    // neither step to be pending.
    run(w::kUnlinkChainedProcess, {m, b});
    run(game::collision::kGridRelease, {mem.read_u16(b + co::kGridEntry)});
    mem.write_u32(game::kFrameCounter, 1000);
    const uint32_t at = scratch(12);
    words(at, {game::float_bits(500.0f), game::float_bits(-300.0f), game::float_bits(0.0f)});
    run(0x800E6BF8, {b, at, 0});
    // Spawned after b has left the chain, because the spawner makes its object the chain's sole
    // member and would cut off one that was still there. It takes slot 0 at (100, 0, 2), so the
    // first free slot for b is slot 1, 40 further along x.
    const uint32_t a = home_object(m);
    halves(team(2) + tr::kCounted, {1});
    // This is the entry from the put-down, not the one released above. The return must move this
    // box and keep its number.
    const uint16_t entry = mem.read_u16(b + co::kGridEntry);

    mem.write_u32(game::kFrameCounter, 1120);
    calls().clear();
    frame();
    EXPECT_EQ(object(b).state, co::kLoose) << "120 frames are not enough";
    mem.write_u32(game::kFrameCounter, 1121);
    frame();
    const Object o = object(b);
    EXPECT_EQ(o.state, co::kAtHome);
    EXPECT_EQ((std::vector<float>{o.x, o.y, o.height}), (std::vector<float>{140.0f, 0.0f, 2.0f})) << "slot 1";
    EXPECT_EQ(o.zone, 1u);
    EXPECT_EQ(o.holder, m);
    EXPECT_EQ(o.player, 1u);
    EXPECT_EQ(o.entry, entry) << "the same entry, moved";
    // The object's own height becomes the marker's 2, but its box keeps the height 0 of the
    // put-down: the move changes x, y and cell. Compare the delivery test, where the box is at the
    // marker's height.
    EXPECT_EQ(grid_box(entry), object_box(b, 140, 0, 0, 1)) << "moved across and into the marker's cell";
    // The returned object goes in at the head of the chain, in front of the one that stayed.
    EXPECT_EQ(chain(mem.read_u32(m + mk::kChain)), (std::vector<uint32_t>{b, a}));
    EXPECT_EQ(team_count(2), 2u);
    EXPECT_EQ(notices(), (Notices{{player(1), c.message}}));
    frame();
    EXPECT_EQ(notices().size(), 1u) << "once home it stays";
  }
}

// Objects hang on a chain from the unit, and the number in the chain chooses the layout. One is
// drawn at the centre itself, while more stand on a circle with a step of 65535 divided by their
// number, rounded down: 21845 for three and 32767 for two.
TEST_F(CountedHandlers, CarriedObjectsDrawAboveTheUnitAloneOrOnARing) {
  std::vector<std::pair<Seen, std::vector<float>>> queued;
  // The position is passed by address, so the three floats are copied while the call runs. Read
  // after the pass, that memory could already hold the position of a later object.
  fake(game::scene::kQueueInstancedModelForViews).does([&](uint8_t*, quorl_context*) {
    const Seen s = calls().back();
    queued.push_back({s, {mem.read_f32(s.a[1]), mem.read_f32(s.a[1] + 4), mem.read_f32(s.a[1] + 8)}});
  });
  // Each object has a model word of its own, so the order of the queued calls shows the order in
  // which the chain was walked.
  const uint32_t o[3] = {loose_object(0, 0, 0, 0, 0x7F, 1, 0x80510001), loose_object(0, 0, 0, 0, 0x7F, 1, 0x80510002),
                         loose_object(0, 0, 0, 0, 0x7F, 1, 0x80510003)};
  mem.write_u32(o[0] + co::kLink, o[1]);
  mem.write_u32(o[1] + co::kLink, o[2]);
  const uint32_t centre = scratch(12);
  words(centre, {game::float_bits(10.0f), game::float_bits(20.0f), game::float_bits(30.0f)});
  const uint32_t base = 0x51234;  // frameCounter * 512 goes beyond 16 bits
  // The views that see the point are 0x7. Together with the mask 0x105 given to the first call
  // this leaves 0x5, which the queued calls must carry.
  view->returns(0x7);

  // Three: a ring at base, base + 21845 and base + 43690, seen by the views in both masks.
  run(w::kDrawUnitOverlayEffect, {o[0], centre, 2, base}, {0x105});
  const Seen v = calls_of(game::scene::kVisibleViewMask).back();
  EXPECT_EQ(v.f12, 10.0f);
  EXPECT_EQ(v.f14, 20.0f);
  EXPECT_EQ(v.a[2], game::float_bits(90.0f));
  EXPECT_EQ(v.a[3], 2u);
  ASSERT_EQ(queued.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Angles are 16 bits wide and wrap. The base 0x51234 keeps its low half, 4660, so the three
    // objects stand at 4660, 26505 and 48350.
    const uint32_t angle = (base + 21845 * i) & 0xFFFF;
    // The expected values come from the game's own sine and cosine routines, so the positions can
    // be compared exactly and not within a tolerance.
    const float sine = call(kSinAngle16, {.a = {angle}}).f0(), cosine = call(kCosAngle16, {.a = {angle}}).f0();
    const Seen& q = queued[i].first;
    EXPECT_EQ(q.a[0], 0x80510001u + i);
    // Sine goes to x and cosine to y, so angle 0 points along positive y. The height is the
    // centre's, with nothing added.
    EXPECT_EQ(queued[i].second, (std::vector<float>{10.0f + kRingRadius * sine, 20.0f + kRingRadius * cosine, 30.0f}));
    EXPECT_EQ(q.a[2], game::float_bits(kRingScale));
    EXPECT_EQ(q.a[3], game::float_bits(kRingScale));
    EXPECT_EQ(std::vector<uint32_t>(q.stack, q.stack + 8), (std::vector<uint32_t>{0, 0, 0, 0, 0x5, 0, 0, 0}));
  }

  // Two: half a turn less one apart.
  queued.clear();
  // Ends the chain at the second object. The third keeps its record and is used alone further
  // down, where its own link is still 0.
  mem.write_u32(o[1] + co::kLink, 0);
  run(w::kDrawUnitOverlayEffect, {o[0], centre, 2, 0}, {0xFF});
  ASSERT_EQ(queued.size(), 2u);
  const float sine = call(kSinAngle16, {.a = {32767}}).f0(), cosine = call(kCosAngle16, {.a = {32767}}).f0();
  EXPECT_EQ(queued[1].second, (std::vector<float>{10.0f + kRingRadius * sine, 20.0f + kRingRadius * cosine, 30.0f}));

  // One: at the centre itself, with the single scale and the narrower view test.
  queued.clear();
  run(w::kDrawUnitOverlayEffect, {o[2], centre, 2, base}, {0x6});
  EXPECT_EQ(calls_of(game::scene::kVisibleViewMask).back().a[2], game::float_bits(30.0f));
  ASSERT_EQ(queued.size(), 1u);
  // The address itself is compared: a single object is drawn with the caller's centre and no
  // computed copy.
  EXPECT_EQ(queued[0].first.a[1], centre);
  EXPECT_EQ(queued[0].first.a[2], game::float_bits(kCarriedScale));
  EXPECT_EQ(queued[0].first.stack[4], 0x6u);

  // Nothing carried, or no view in both masks: nothing queued.
  queued.clear();
  run(w::kDrawUnitOverlayEffect, {0, centre, 2, base}, {0xFF});
  run(w::kDrawUnitOverlayEffect, {o[0], centre, 2, base}, {0x8});
  EXPECT_TRUE(queued.empty());
}

// Covers the three states in one draw pass. The loose object queues its model and a label, the one
// at home queues its model alone, and the carried one does neither, because drawing it is left to
// the unit's overlay.
TEST_F(CountedHandlers, LooseAndHomeObjectsDrawThemselvesAndOnlyLooseOnesShowALabel) {
  std::vector<std::vector<float>> positions;
  Recorder& queue = fake(game::scene::kQueueInstancedModelForViews).does([&](uint8_t*, quorl_context*) {
    const uint32_t at = calls().back().a[1];
    positions.push_back({mem.read_f32(at), mem.read_f32(at + 4), mem.read_f32(at + 8)});
  });
  Recorder& label = fake(game::frontend::kObjectHudLabel);
  // The coordinates have fractions to show how the label gets its whole numbers: they are cut
  // towards zero, so -55.9 becomes -55 and not -56, and 70.2 becomes 70.
  const uint32_t loose = loose_object(-55.9f, 70.2f, 4.0f, 1, 2, 1, 0x80510001);
  const uint32_t m = marker(0, 300.0f, 0.0f, 0.0f, 0, true);
  const uint32_t home = home_object(m, co::kHomeObject, 0x80510002);
  const uint32_t carried = loose_object(0, 0, 0, 0, 0x7F, 1);
  // Setting the state word is enough to make the draw pass skip the object. No unit holds it, and
  // its position is still a valid one.
  mem.write_u32(carried + co::kState, co::kCarried);
  calls().clear();
  run(kDrawProcesses);
  ASSERT_EQ(label.count(), 1u);
  const Seen l = label.last();
  EXPECT_EQ(std::vector<uint32_t>(l.a, l.a + 4), (std::vector<uint32_t>{static_cast<uint32_t>(-55), 70, 0, 1}));
  EXPECT_EQ(l.stack[0], 2u);
  EXPECT_EQ(l.stack[1], 0u);
  ASSERT_EQ(queue.count(), 2u);
  // The models are gathered and sorted before the comparison, so the test does not depend on the
  // order in which the pass visits the processes.
  std::vector<uint32_t> models;
  for (size_t i = 0; i < 2; ++i) {
    const Seen q = queue.calls()[i];
    models.push_back(q.a[0]);
    EXPECT_EQ(q.a[2], game::float_bits(kDrawScale));
    EXPECT_EQ(q.a[3], game::float_bits(kDrawScale));
    EXPECT_EQ(std::vector<uint32_t>(q.stack, q.stack + 8), (std::vector<uint32_t>{0, 0, 0, 0, 0x3, 0, 0, 0}));
    // The model word tells which object a call belongs to. Each position must be the object's own
    // x and y with kDrawHeight added to its height, 4 for the loose one and 0 for the one at home.
    const float height = q.a[0] == 0x80510001 ? 4.0f : 0.0f;
    const uint32_t r = q.a[0] == 0x80510001 ? loose : home;
    EXPECT_EQ(positions[i], (std::vector<float>{mem.read_f32(r + co::kPosition), mem.read_f32(r + co::kPosition + 4),
                                                height + kDrawHeight}));
  }
  std::sort(models.begin(), models.end());
  EXPECT_EQ(models, (std::vector<uint32_t>{0x80510001, 0x80510002}));
  EXPECT_EQ(mem.read_f32(loose + co::kPosition + 8), 4.0f) << "the raised height is a copy";
  // No view sees them: the loose one still shows its label.
  view->returns(0x100);
  calls().clear();
  run(kDrawProcesses);
  EXPECT_EQ(queue.count(), 0u);
  EXPECT_EQ(label.count(), 1u);
}

// The unit takes a and then b, so b is at the head of the chain and is put down first, at the
// unit's own x. The next object lies kSpacing further on, in a box at 275 for a unit at 250. Role,
// home and player of each object survive the trip.
TEST_F(CountedHandlers, ADestroyedUnitDropsWhatItCarriesTimeStampedAndSpacedAlongX) {
  mode(14);
  mem.write_u32(kLevelId, 4);
  const uint32_t m = marker(2, 0.0f, 0.0f, 0.0f, 0, true);
  const uint32_t a = loose_object(10, 10, 0, 0, 0x7F, co::kLooseObject);
  const uint32_t b = home_object(m);
  // Turns the home object into a loose one by hand: off the marker's chain, then the state word.
  // Its home still names the marker, which is what the drop must preserve.
  run(w::kUnlinkChainedProcess, {m, b});
  mem.write_u32(b + co::kState, co::kLoose);
  run(kLinkPendingProcesses);
  const uint32_t u = unit(0, 250.0f, -75.0f, ur::kPadDriven, 1);
  const uint32_t computer = unit(1, 250.0f, -75.0f);
  // Game mode 14 takes only for units driven from a pad.
  touch(a, computer);
  EXPECT_EQ(object(a).state, co::kLoose);
  calls().clear();
  touch(a, u);
  touch(b, u);
  EXPECT_EQ(notices(), (Notices{{player(0), 0}, {player(0), 11}})) << "another lies loose on level 4; then none";
  // The player's third counter follows the load: 2 after both takes, and back to 0 once the unit
  // has dropped everything.
  EXPECT_EQ(mem.read_u16(player(0) + pr::kThirdCounter), 2u);
  EXPECT_EQ(chain(mem.read_u32(u + ur::kCarried)), (std::vector<uint32_t>{b, a}));

  // Both dropped objects must carry this number as their stamp, since the return of a home object
  // is timed from it.
  mem.write_u32(game::kFrameCounter, 777);
  run(w::kDropCarriedObjects, {u});
  EXPECT_EQ(mem.read_u32(u + ur::kCarried), 0u);
  EXPECT_EQ(mem.read_u16(player(0) + pr::kThirdCounter), 0u);
  const Object ob = object(b), oa = object(a);
  EXPECT_EQ(ob, (Object{0, 1, ob.model, m, 0, 0, 250.0f, -75.0f, 3.0f, 777, 1, 2, 2, ob.entry}));
  EXPECT_EQ(oa, (Object{1, 1, oa.model, 0, 0, 0, 250.0f + kSpacing, -75.0f, 3.0f, 777, 1, 0x7F, 0x7F, oa.entry}));
  EXPECT_EQ(grid_box(ob.entry), object_box(b, 250, -75, 3, 1));
  EXPECT_EQ(grid_box(oa.entry), object_box(a, 275, -75, 3, 1));
  // A unit of no player that carries nothing drops nothing and keeps no count.
  const uint32_t neutral = unit(0x7F, 0.0f, 0.0f);
  // Player 0x7F stands for no player. The five records of the player table are compared as a
  // whole, so a counter written for such a unit would show up in them.
  const std::vector<uint8_t> players = mem.read_bytes(pr::kTable, pr::kBytes * 5);
  run(w::kDropCarriedObjects, {neutral});
  EXPECT_EQ(mem.read_bytes(pr::kTable, pr::kBytes * 5), players);
}

// The marker belongs to player 2 and the unit to player 0, both of team 1: teams are compared, not
// players. The chain is walked from its head, so b gets slot 0 at x 500 and a gets slot 1 at x
// 540, and since each goes in at the head of the marker's chain the order there is reversed.
TEST_F(CountedHandlers, DeliveryAtAMarkerOfTheUnitsTeamPutsEveryObjectHomeOnItsSlots) {
  const uint32_t rival = marker(1, 0.0f, 0.0f, 0.0f, 0, true);  // team 2
  const uint32_t ally = marker(2, 500.0f, 0.0f, 1.0f, 1, true);  // team 1
  const uint32_t a = loose_object(10, 10, 0, 0, 0x7F, co::kLooseObject);
  const uint32_t b = loose_object(20, 10, 0, 0, 0x7F, co::kLooseObject);
  const uint32_t u = unit(0, 10.0f, 10.0f);
  touch(a, u);
  touch(b, u);
  calls().clear();
  const std::vector<uint8_t> carried = mem.read_bytes(a, 68);
  run(w::kDeliverCarriedObjects, {u, rival});
  EXPECT_EQ(mem.read_bytes(a, 68), carried) << "another team's marker takes nothing";
  EXPECT_EQ(chain(mem.read_u32(u + ur::kCarried)), (std::vector<uint32_t>{b, a}));
  const uint32_t neutral = unit(0x7F, 0.0f, 0.0f);
  // The object is hung on the second unit by hand while the first still carries it. That is
  // harmless here because the delivery must refuse before it touches the chain.
  mem.write_u32(neutral + ur::kCarried, b);
  run(w::kDeliverCarriedObjects, {neutral, ally});
  EXPECT_EQ(mem.read_u32(neutral + ur::kCarried), b) << "a unit of no player has no team";
  EXPECT_TRUE(notices().empty());

  run(w::kDeliverCarriedObjects, {u, ally});
  EXPECT_EQ(mem.read_u32(u + ur::kCarried), 0u);
  EXPECT_EQ(chain(mem.read_u32(ally + mk::kChain)), (std::vector<uint32_t>{a, b}));
  const Object ob = object(b), oa = object(a);
  // Delivery makes the marker both home and holder and writes the marker's player into the first
  // of the two player fields. The second keeps 0x7F, and the role is unchanged.
  EXPECT_EQ(ob, (Object{1, 0, ob.model, ally, ally, 0, 500.0f, 0.0f, 1.0f, ob.stamp, 1, 2, 0x7F, ob.entry}));
  EXPECT_EQ(oa, (Object{1, 0, oa.model, ally, ally, b, 540.0f, 0.0f, 1.0f, oa.stamp, 1, 2, 0x7F, oa.entry}));
  EXPECT_EQ(grid_box(oa.entry), object_box(a, 540, 0, 1, 1));
  EXPECT_EQ(team_count(1), 2u);
  // One notice for each object, sent to the marker's player and not to the player whose unit
  // brought them.
  EXPECT_EQ(notices(), (Notices{{player(2), 4}, {player(2), 4}}));
}

// A collect does several things in one contact: it raises the team's count, formats and shows the
// text, and places the next collectable. The collected record stays in the pool until the next
// frame, so for a moment two objects are live.
TEST_F(CountedHandlers, Mode2CollectsShowTheTeamsCountAndPlaceOneNewCollectableEach) {
  mode(2);
  text(w::kFirstCollectFormat, "FIRST");
  text(w::kCollectCountFormat, "%d NOW");
  std::vector<std::string> shown;
  // The text is read while the call runs because it lies in the caller's stack frame, which may be
  // overwritten once the contact returns.
  Recorder& hud = fake(game::frontend::kShowHudMessage).does([&](uint8_t*, quorl_context* ctx) {
    shown.push_back(text(quorl::arg_u32(ctx, quorl::r_a1)));
  });
  run(w::kPlaceCountedObjects);
  const uint32_t u = unit(2, 0.0f, 0.0f);  // a computer player of team 1: mode 2 is no battle mode
  for (uint32_t n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    const uint32_t r = live_objects().back();
    // Holds on the second turn as well, because the frame at the end of the first one freed the
    // collected object. The record that is left is the newly placed one.
    ASSERT_EQ(live_objects().size(), 1u);
    calls().clear();
    const uint32_t s = random_state();
    touch(r, u);
    EXPECT_EQ(object(r).state, co::kCollected);
    EXPECT_EQ(object(r).entry, 0xFFFF);
    EXPECT_EQ(team_count(1), n);
    const std::vector<Seen> f = calls_of(game::audio::kSprintf);
    ASSERT_EQ(f.size(), 1u);
    // The first collect has a format of its own without a number. The count is passed in both
    // cases, so the formatter just ignores it the first time.
    EXPECT_EQ(f[0].a[1], n == 1 ? w::kFirstCollectFormat : w::kCollectCountFormat);
    EXPECT_EQ(f[0].a[2], n);
    EXPECT_GT(f[0].a[0], f[0].sp) << "the text is formatted on the console stack";
    const Seen h = hud.last();
    EXPECT_EQ(h.a[0], 2u);
    EXPECT_EQ(h.a[1], f[0].a[0]);
    EXPECT_EQ(h.a[2], 45u);
    EXPECT_EQ(shown.back(), n == 1 ? "FIRST" : "2 NOW");
    EXPECT_EQ(live_objects().size(), 2u) << "one new collectable";
    EXPECT_EQ(object(newest()).role, co::kCollectable);
    // One attempt costs a draw for x and a draw for y, so two draws mean that the first place was
    // free and that the model was not drawn.
    EXPECT_EQ(draws_between(s, random_state()), 2) << "the new place's draws";
    EXPECT_TRUE(notices().empty());
    frame();  // the collected one is freed
  }
}

// Each object at home adds the frame's time scale to its team's time: two objects at 1.5 make 3
// per frame. What is left is the total of 1200 less that time, and a warning goes to both humans,
// whatever their team, in the step that takes it below 300 or below 100.
TEST_F(CountedHandlers, Mode3HoldingTimeGrowsPerObjectAtHomeAndWarnsOnCrossingEachLevel) {
  mode(3);
  set_counts({.humans = 2, .views = 2, .players = 3, .mode = 3});
  mem.write_u32(w::kCountedTotal, 1200);
  K(game::kFrameTimeScale, 1.5f);
  const uint32_t m = marker(0, 0.0f, 0.0f, 0.0f, 0, true);  // team 1
  home_object(m);
  // The second object is brought home through the return routine, because spawning it at the
  // marker would leave it alone on the chain and the team would gain time for one object instead
  // of two.
  run(w::kReturnCountedObjectToMarker, {loose_object(90, 90, 0, 0, 0x7F, co::kHomeObject), m});
  loose_object(0, 0, 0, 0, 0, co::kHomeObject);  // loose: no holding time
  ASSERT_EQ(chain(mem.read_u32(m + mk::kChain)).size(), 2u);
  mem.write_u32(game::kFrameCounter, 0);
  struct Case {
    float before, after;
    Notices notices;
  };
  // Both objects add their time in turn, so a frame has two steps. From 1098.5 the first step
  // leaves exactly 100, which is not yet below the level, and the second leaves 98.5 and warns
  // once. From 1102 the time is already below 100, so no warning is repeated.
  const Case cases[] = {{0.0f, 3.0f, {}},
                        {898.0f, 901.0f, {{player(0), 2}, {player(1), 2}}},   // 302, 300.5, 299 left
                        {1099.0f, 1102.0f, {{player(0), 3}, {player(1), 3}}},  // 101, 99.5, 98 left
                        {1102.0f, 1105.0f, {}},
                        {1098.5f, 1101.5f, {{player(0), 3}, {player(1), 3}}}};  // 101.5, 100 (not below), 98.5
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    K(team(1) + tr::kHoldTime, c.before);
    calls().clear();
    frame();
    EXPECT_EQ(mem.read_f32(team(1) + tr::kHoldTime), c.after);
    EXPECT_EQ(mem.read_f32(team(2) + tr::kHoldTime), 0.0f);
    EXPECT_EQ(notices(), c.notices);
  }
}

// A collect may be refused because of who drives the unit: a computer collects in mode 1 but not
// in modes 7 and 13. A refusal leaves the object loose, the count at 0 and the flags untouched.
TEST_F(CountedHandlers, CollectsByModeCountForTheUnitsTeamAndGiveTheirNotice) {
  struct Case {
    const char* what;
    uint32_t mode;
    int owner;
    bool collected;
    Notices notices;
  };
  const Case cases[] = {
      {"mode 13, a human", 13, 0, true, {{player(0), 8}}},
      {"mode 13, a computer", 13, 1, false, {}},
      {"mode 7, a computer", 7, 2, false, {}},
      {"mode 7, a human: the player notice", 7, 0, true, {}},
      {"mode 1, a computer: the player notice", 1, 1, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mode(c.mode);
    // Rewrites the whole flag byte for each case. Otherwise the bit set by an earlier collect
    // would still be there and a case that must not set it would fail.
    for (int p = 0; p < 3; ++p) mem.write_u8(player(p) + pr::kFlags, p == 0 ? pr::kHuman : 0);
    halves(team(1) + tr::kCounted, {0});
    halves(team(2) + tr::kCounted, {0});
    const uint32_t r = loose_object(0, 0, 0, 0, 0x7F, co::kCollectable);
    const uint32_t u = unit(c.owner, 0.0f, 0.0f);
    calls().clear();
    touch(r, u);
    EXPECT_EQ(object(r).state, c.collected ? co::kCollected : co::kLoose);
    // Owner 1 is of team 2, owners 0 and 2 of team 1, so the count is looked up in the team of the
    // unit that collects.
    EXPECT_EQ(team_count(c.owner == 1 ? 2 : 1), c.collected ? 1u : 0u);
    EXPECT_EQ(notices(), c.notices);
    const bool notice = c.collected && c.mode != 13;
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ((mem.read_u8(player(p) + pr::kFlags) & pr::kGeneratorsMode4) != 0, notice && p != 0)
          << "every player not at a pad, for an object made for none; player " << p;
    }
    mem.write_u32(u + ur::kFlags, 0);  // the unit's record is free for the next case
  }
}

TEST_F(CountedHandlers, TakingALooseObjectGivesTheNoticesOfTheGameMode) {
  struct Case {
    const char* what;
    uint32_t mode;
    int owner;      // of the unit that takes it
    uint8_t player;  // the object's
    Notices notices;
  };
  // As in the theft above, 5 goes to the taker and 6 to those who lose the object. In mode 1 the
  // other team's player 1 is a computer, so nobody gets the 6, whereas an object that belongs to
  // player 2 sends it to that player even though it is a computer.
  const Case cases[] = {
      {"mode 11: the taker alone", 11, 1, 0x7F, {{player(1), 8}}},
      {"mode 3, of no player: every human of another team", 3, 1, 0x7F, {{player(1), 5}, {player(0), 6}}},
      {"mode 1, of no player, by a human: no human of another team", 1, 0, 0x7F, {{player(0), 5}}},
      {"mode 2, of a player: that player", 2, 1, 2, {{player(1), 5}, {player(2), 6}}},
      {"mode 7: none", 7, 0, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mode(c.mode);
    const uint32_t r = loose_object(0, 0, 0, 0, c.player, co::kLooseObject);
    const uint32_t u = unit(c.owner, 0.0f, 0.0f);
    calls().clear();
    touch(r, u);
    EXPECT_EQ(object(r).state, co::kCarried);
    EXPECT_EQ(object(r).holder, process_of(u));
    EXPECT_EQ(notices(), c.notices);
    mem.write_u32(u + ur::kFlags, 0);  // the unit's record is free for the next case
  }
}

// Compares memory before and after, byte for byte, instead of looking at single fields, so a stray
// write to an unrelated record is caught too. The random state and the call log must not move
// either.
TEST_F(CountedHandlers, ContactsOfNoPlayerOfOtherSendersOrOtherCodesChangeNothing) {
  mode(2);
  const uint32_t m = marker(1, 0.0f, 0.0f, 0.0f, 0, true);
  // One object at home, one loose and one collectable, so the refusals are tried on each of the
  // three roles.
  const uint32_t objects[] = {home_object(m), loose_object(50, 0, 0, 0, 1, co::kLooseObject),
                              loose_object(-50, 0, 0, 0, 0x7F, co::kCollectable)};
  const uint32_t neutral = unit(0x7F, 0.0f, 0.0f), human = unit(0, 0.0f, 0.0f);
  // Linking the new records changes the pool, so it has to happen before the first snapshot.
  run(kLinkPendingProcesses);
  struct Area {
    uint32_t start, bytes;
  };
  const Area areas[] = {{0x80224B50, 0x80235EF4 - 0x80224B50},                   // the pool
                        {game::collision::grid::kFreeHead, 8 + 24 * 10 + 40 * 1400},  // the grid
                        {pr::kTable, pr::kBytes * 5},
                        {tr::kTable, tr::kBytes * 5},
                        {gametest::kScratch, 0x10000}};
  for (uint32_t mode_word : {1u, 2u, 13u, 14u}) {
    SCOPED_TRACE(testing::Message() << "game mode " << mode_word);
    mode(mode_word);
    // Taken anew for each mode, after the mode word is written, so that setting the mode does not
    // count as a change.
    std::vector<std::vector<uint8_t>> before;
    for (const Area& a : areas) before.push_back(mem.read_bytes(a.start, a.bytes));
    const uint32_t s = random_state();
    calls().clear();
    for (uint32_t r : objects) {
      touch(r, neutral);                                  // a unit of no player
      send(r, m, 0, 0);                                   // a sender that is no unit
      for (uint32_t code : {1u, 2u, 3u, 5u}) send(r, process_of(human), code, 0);
    }
    for (size_t i = 0; i < std::size(areas); ++i) {
      EXPECT_EQ(mem.read_bytes(areas[i].start, areas[i].bytes), before[i]) << "area " << i;
    }
    EXPECT_EQ(random_state(), s);
    EXPECT_TRUE(calls().empty()) << calls().front().name;
  }
}

}  // namespace counted_handlers_test
}  // namespace
}  // namespace countedtest
