// The route node pool in the work area of a real controller: set-up, allocation order and
// exhaustion, the initial fields by kind, freeing trees, truncating, inserting and collapsing
// chains, the walks along a route, obstacle-side references and the geometric operations.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game/collision/contract.h"
#include "tests/game/units/behaviour_world.h"

namespace {
namespace route_pool_test {

using namespace behaviourtest;
namespace r = game::units::route;
namespace sr = game::units::side_ref;
namespace bu = game::units::behaviour_unit;
namespace un = game::units;

// The initialiser is called by its address, so a test can hand it any node and any kind, including
// kinds the allocator is not asked for here.
constexpr uint32_t kInitRouteNode = 0x8007D7C4;

// Nodes are named by a 16-bit index in their links and by an address when their fields are read,
// and 0 means none in both forms. The pool functions differ in which form they take and return, so
// the helpers convert between the two and build linked shapes by hand.
class RoutePool : public BehaviourTest {
 protected:
  // The base world has to stand before the controller starts, and area must be non-zero because
  // every node address is counted from it.
  void SetUp() override {
    BehaviourTest::SetUp();
    area = start_controller();
    ASSERT_NE(area, 0u);
  }
  // Index 7 lies 7 * kNodeBytes past area. Index 0 maps to address 0 rather than to area itself,
  // the same rule routeNodeAddress follows.
  uint32_t node(uint32_t index) const { return index == 0 ? 0 : area + r::kNodeBytes * index; }
  // Passes no out pointer and returns the index alone. An exhausted pool gives 0, which the
  // builders below do not check, so they need free nodes left.
  uint32_t alloc(uint8_t kind) { return native(un::allocRouteNode, {0, kind}); }
  uint8_t kind(uint32_t index) const { return mem.read_u8(node(index) + r::kKind); }
  uint16_t parent(uint32_t index) const { return mem.read_u16(node(index) + r::kParent); }
  uint16_t next(uint32_t index) const { return mem.read_u16(node(index) + r::kNext); }
  // A waypoint chain of `n` nodes hung below `parent_index` (0 for a root); its head.
  uint32_t chain(int n, uint32_t parent_index = 0) {
    uint32_t head = 0, last = 0;
    for (int i = 0; i < n; ++i) {
      const uint32_t w = alloc(r::kWaypoint);
      // The first node points up to parent_index and each later one to the node before it. The
      // link down from parent_index is not written: the caller sets that node's next, or passes
      // the head to fork() as a branch.
      mem.write_u16(node(w) + r::kParent, static_cast<uint16_t>(last == 0 ? parent_index : last));
      if (last != 0) mem.write_u16(node(last) + r::kNext, static_cast<uint16_t>(w));
      if (head == 0) head = w;
      last = w;
    }
    return head;
  }
  uint32_t last_of(uint32_t index) const {
    while (next(index) != 0) index = next(index);
    return index;
  }
  // A fork below `parent_index` with the two branches.
  uint32_t fork(uint32_t parent_index, uint32_t branch1, uint32_t branch2) {
    const uint32_t f = alloc(r::kFork);
    mem.write_u16(node(f) + r::kParent, static_cast<uint16_t>(parent_index));
    mem.write_u16(node(f) + r::kBranch1, static_cast<uint16_t>(branch1));
    mem.write_u16(node(f) + r::kBranch2, static_cast<uint16_t>(branch2));
    // Branches that exist get the fork as their parent, replacing whatever they had. An empty
    // branch is skipped because node(0) is address 0. The link from parent_index down to the fork
    // is again left to the caller.
    for (uint32_t b : {branch1, branch2}) {
      if (b != 0) mem.write_u16(node(b) + r::kParent, static_cast<uint16_t>(f));
    }
    return f;
  }
  // The pool functions that may replace or clear a chain's head take the address of the 16-bit
  // cell holding its index, so the tests need such a cell in memory.
  uint32_t slot(uint32_t index) {
    const uint32_t s = scratch(4);
    mem.write_u16(s, static_cast<uint16_t>(index));
    return s;
  }
  int free_nodes() const {
    int n = 0;
    // The free list is linked by 32-bit addresses, unlike the index links of a route, and ends at
    // 0.
    for (uint32_t a = mem.read_u32(area + r::kFreeHead); a != 0; a = mem.read_u32(a + r::kNextFree)) ++n;
    return n;
  }
  uint32_t area = 0;
};

TEST_F(RoutePool, HandsOutNodesInIndexOrderUntilExhaustedAndFreedNodesComeBackFirst) {
  EXPECT_EQ(mem.read_u16(area + r::kReservedA), 0u);
  EXPECT_EQ(mem.read_u16(area + r::kReservedB), 191u);
  // The planner's tests cut a finished route at this same 64 and measure the trail's reserve
  // against this same 16.
  EXPECT_EQ(mem.read_u16(area + r::kLengthLimit), 64u);
  EXPECT_EQ(mem.read_u16(area + r::kTrailLimit), 16u);
  const uint32_t out = scratch(4);
  // Index 0 stands for none, so 2047 nodes can be handed out. The asserts stop at the first wrong
  // one instead of reporting every node after it.
  for (uint32_t i = 1; i <= 2047; ++i) {
    ASSERT_EQ(native(un::allocRouteNode, {out, r::kWaypoint}), i);
    ASSERT_EQ(mem.read_u32(out), node(i));
  }
  // The marker shows that a failed allocation writes 0 to the out pointer rather than leaving the
  // old address there.
  mem.write_u32(out, 0xDEAD);
  EXPECT_EQ(native(un::allocRouteNode, {out, r::kWaypoint}), 0u);
  EXPECT_EQ(mem.read_u32(out), 0u);
  EXPECT_EQ(alloc(r::kFork), 0u);  // no out pointer
  // The free list works last in, first out: 5 and then 2047 go back, so 2047 comes out first, then
  // 5, and then the pool is dry again.
  native(un::freeRouteNode, {5});
  native(un::freeRouteNode, {2047});
  EXPECT_EQ(kind(5), r::kFree);
  EXPECT_EQ(alloc(r::kEnd), 2047u);
  EXPECT_EQ(alloc(r::kEnd), 5u);
  EXPECT_EQ(alloc(r::kEnd), 0u);
  EXPECT_EQ(native(un::routeNodeAddress, {0}), 0u);
  EXPECT_EQ(native(un::routeNodeAddress, {7}), node(7));
}

TEST_F(RoutePool, EachKindStartsWithItsOwnFieldsCleared) {
  struct Field {
    uint32_t offset, width, value;
  };
  struct Case {
    uint8_t kind;
    // Each list begins with the kind byte itself. Kinds 0 and 5 have empty lists: the initialiser
    // must write nothing for them, not even the kind.
    std::vector<Field> fields;  // the rest keeps its old bytes
  };
  const Case cases[] = {
      {r::kFork, {{0, 1, 2}, {2, 2, 0}, {4, 4, 0}, {8, 4, 0}, {12, 2, 0}, {14, 2, 0}, {16, 2, 0}, {18, 1, 0}}},
      {r::kWaypoint,
       {{0, 1, 3}, {2, 2, 0}, {4, 4, 0}, {8, 4, 0}, {12, 4, 0}, {16, 2, 0xFFFF}, {18, 1, 0}, {20, 1, 0}, {22, 2, 0}}},
      {r::kEnd, {{0, 1, 4}, {2, 2, 0}, {4, 4, 0}, {8, 4, 0}}},
      {r::kFree, {{0, 1, 1}, {2, 2, 0}, {4, 4, 0}, {8, 2, 0}}},
      {0, {}},
      {5, {}},
  };
  auto read = [&](uint32_t a, uint32_t width) -> uint32_t {
    return width == 1 ? mem.read_u8(a) : width == 2 ? mem.read_u16(a) : mem.read_u32(a);
  };
  // The node is taken from the pool first, so overwriting its bytes cannot break the free list.
  const uint32_t n = node(alloc(r::kWaypoint));
  for (const Case& c : cases) {
    // No expected field holds 0xEE bytes, so a byte that still reads 0xEE was not written. For a
    // fork that must be byte 1 and everything from byte 19 on.
    for (uint32_t a = n; a < n + r::kNodeBytes; ++a) mem.write_u8(a, 0xEE);
    run(kInitRouteNode, {n, c.kind});
    // Marks the bytes the listed fields cover; the loop further down then demands the old filler
    // in all the others.
    std::vector<bool> written(r::kNodeBytes, false);
    for (const Field& f : c.fields) {
      EXPECT_EQ(read(n + f.offset, f.width), f.value) << "kind " << int(c.kind) << " +" << f.offset;
      for (uint32_t i = 0; i < f.width; ++i) written[f.offset + i] = true;
    }
    for (uint32_t i = 0; i < r::kNodeBytes; ++i) {
      if (!written[i]) {
        EXPECT_EQ(mem.read_u8(n + i), 0xEEu) << "kind " << int(c.kind) << " byte +" << i;
      }
    }
  }
  // Allocation initialises the same way; a free node's kind alone is written.
  const uint32_t w = alloc(r::kWaypoint);
  native(un::freeRouteNode, {w});
  // The filling starts at byte 12 because a free node's own fields, listed above, end at byte 9
  // and have to survive for the allocator to hand the node out again.
  for (uint32_t a = node(w) + 12; a < node(w) + r::kNodeBytes; ++a) mem.write_u8(a, 0xEE);
  // The node freed last comes back first, so this is w again and its filler must have given way to
  // a waypoint's starting values.
  ASSERT_EQ(alloc(r::kWaypoint), w);
  EXPECT_EQ(mem.read_u16(node(w) + r::kSideRef + sr::kEntry), 0xFFFFu);
  EXPECT_EQ(next(w), 0u);
}

TEST_F(RoutePool, FreeingAForkFreesBothBranchesAndLeavesItsFormerParentAlone) {
  const uint32_t root = chain(1);
  const uint32_t a = chain(2), b = chain(1);
  const uint32_t end = alloc(r::kEnd);
  mem.write_u16(node(b) + r::kNext, static_cast<uint16_t>(end));
  mem.write_u16(node(end) + r::kParent, static_cast<uint16_t>(b));
  // Branch 1 is b with its end node and branch 2 is a with its two waypoints, so the count below
  // proves that both sides are walked.
  const uint32_t f = fork(root, b, a);
  mem.write_u16(node(root) + r::kNext, static_cast<uint16_t>(f));
  const int free_before = free_nodes();
  // The second node of a is looked up now, while the link to it still stands; after the call a is
  // a free node.
  const uint32_t s = slot(f), a2 = next(a);
  EXPECT_EQ(native(un::freeRouteSubtree, {s}), 5u);  // the fork, a's two, b and the end
  EXPECT_EQ(mem.read_u16(s), 0u);
  EXPECT_EQ(free_nodes(), free_before + 5);
  for (uint32_t i : {f, a, a2, b, end}) EXPECT_EQ(kind(i), r::kFree) << i;
  EXPECT_EQ(kind(root), r::kWaypoint);
  // Only the slot passed in is cleared. The root still names the freed fork, so a caller that
  // frees through another cell must clear the parent's link itself.
  EXPECT_EQ(next(root), f);
  EXPECT_EQ(native(un::freeRouteSubtree, {s}), 0u);  // an empty slot
}

TEST_F(RoutePool, TruncatingKeepsTheFirstWaypoints) {
  const uint32_t head = chain(3);
  const uint32_t s = slot(head);
  const int free_before = free_nodes();
  EXPECT_EQ(native(un::truncateRoute, {s, 4}), 0u);  // fewer waypoints than that
  EXPECT_EQ(native(un::truncateRoute, {s, 3}), 0u);
  EXPECT_EQ(free_nodes(), free_before);
  // Keeping one of three waypoints frees the two behind it and ends the chain at the head. Keeping
  // none then frees the head too and clears the slot, which makes the three counted below.
  EXPECT_EQ(native(un::truncateRoute, {s, 1}), 2u);
  EXPECT_EQ(next(head), 0u);
  EXPECT_EQ(native(un::truncateRoute, {s, 0}), 1u);
  EXPECT_EQ(mem.read_u16(s), 0u);
  EXPECT_EQ(free_nodes(), free_before + 3);
  // A fork before the n-th waypoint: nothing.
  const uint32_t f = fork(0, 0, chain(2));
  EXPECT_EQ(native(un::truncateRoute, {slot(f), 1}), 0u);
}

TEST_F(RoutePool, InsertingAChainHangsTheOldHeadBehindItsLastNode) {
  const uint32_t old = chain(2);
  const uint32_t s = slot(old);
  const uint32_t tail = chain(1);
  const uint32_t head = chain(1);
  // Gives the chain head, fork, tail. The tail sits on branch 2, the one the insertion follows to
  // find the last node.
  const uint32_t f = fork(head, 0, tail);
  mem.write_u16(node(head) + r::kNext, static_cast<uint16_t>(f));
  // The 9 is only stored as the new head's parent; the test never allocates that node. The count
  // covers the inserted nodes, not the two already in the slot.
  EXPECT_EQ(native(un::insertRouteChain, {9, s, head}), 3u);  // head, the fork, its direction-2 tail
  EXPECT_EQ(mem.read_u16(s), head);
  EXPECT_EQ(parent(head), 9u);
  EXPECT_EQ(next(tail), old);
  EXPECT_EQ(parent(old), tail);
  // Inserting no chain must leave the slot as it was.
  EXPECT_EQ(native(un::insertRouteChain, {9, s, 0}), 0u);
  EXPECT_EQ(mem.read_u16(s), head);
  // Into an empty slot nothing is hung behind.
  const uint32_t empty = slot(0);
  const uint32_t lone = chain(1);
  EXPECT_EQ(native(un::insertRouteChain, {0, empty, lone}), 1u);
  EXPECT_EQ(mem.read_u16(empty), lone);
  EXPECT_EQ(next(lone), 0u);
}

TEST_F(RoutePool, CollapsingAForkKeepsOneBranchUnderTheForksParent) {
  struct Case {
    const char* label;
    bool with_branch2;
    bool ask_branch1;
    bool keeps_branch1;
    // The fork itself plus the nodes of the branch that goes: 1 + 1 when the single node of
    // direction 1 goes, 1 + 2 when the pair of direction 2 goes, and 1 when there is no other
    // branch.
    uint32_t freed;
  };
  const Case cases[] = {
      {"direction 2 by default", true, false, false, 2},
      {"direction 1 when it is the given index", true, true, true, 3},
      {"direction 1 when direction 2 is empty", false, false, true, 1},
  };
  for (const Case& c : cases) {
    const uint32_t above = chain(1);
    const uint32_t one = chain(1), two = c.with_branch2 ? chain(2) : 0;
    const uint32_t f = fork(above, one, two);
    const uint32_t s = slot(f);
    // 1234 is the index of neither branch, so the default applies. In the last case direction 2 is
    // empty and direction 1 is kept without being asked for.
    EXPECT_EQ(native(un::collapseFork, {s, c.ask_branch1 ? one : 1234u}), c.freed) << c.label;
    const uint32_t kept = c.keeps_branch1 ? one : two;
    EXPECT_EQ(mem.read_u16(s), kept) << c.label;
    EXPECT_EQ(parent(kept), above) << c.label;
    EXPECT_EQ(kind(kept), r::kWaypoint) << c.label;
    EXPECT_EQ(kind(f), r::kFree) << c.label;
  }
  // Along a chain: every fork gives way to its direction-2 branch, or direction 1 when that is empty.
  const uint32_t w1 = chain(1), w2 = chain(1), w3 = chain(1), other = chain(1);
  const uint32_t f2 = fork(w2, w3, 0);
  mem.write_u16(node(w2) + r::kNext, static_cast<uint16_t>(f2));
  const uint32_t f1 = fork(w1, other, w2);
  mem.write_u16(node(w1) + r::kNext, static_cast<uint16_t>(f1));
  // The first fork goes with its branch `other`, the second goes alone, which makes 3. What is
  // left is w1, w2, w3, linked both ways.
  EXPECT_EQ(native(un::collapseForksAlong, {slot(w1)}), 3u);
  EXPECT_EQ(next(w1), w2);
  EXPECT_EQ(next(w2), w3);
  EXPECT_EQ(parent(w2), w1);
  EXPECT_EQ(parent(w3), w2);
  EXPECT_EQ(kind(other), r::kFree);
}

TEST_F(RoutePool, WalksAlongARoute) {
  const uint32_t unit = place_unit({});
  const uint32_t w1 = chain(1), w2 = chain(1), side = chain(1);
  // Built without a parent; becoming branch 2 of the outer fork sets it.
  const uint32_t inner = fork(0, 0, w2);
  const uint32_t outer = fork(w1, side, inner);
  mem.write_u16(node(w1) + r::kNext, static_cast<uint16_t>(outer));
  mem.write_u16(unit + bu::kRouteRoot, static_cast<uint16_t>(w1));

  EXPECT_EQ(native(un::routeRootIndex, {unit}), w1);
  EXPECT_EQ(native(un::routeRootNode, {unit}), node(w1));
  EXPECT_EQ(native(un::routeNodeNext, {node(w1)}), outer);
  // The argument is an address and the result an index. For a fork the next node is its branch 2.
  EXPECT_EQ(native(un::routeNodeNext, {node(outer)}), inner);
  EXPECT_EQ(native(un::routeNodeNext, {0}), 0u);
  const uint32_t out = scratch(4);
  // The address is returned and the index goes to the out pointer; with no waypoint below, both
  // are 0.
  EXPECT_EQ(native(un::firstWaypointBelow, {node(w1), out}), node(w2));  // through both forks
  EXPECT_EQ(mem.read_u16(out), w2);
  EXPECT_EQ(native(un::firstWaypointBelow, {node(w2), out}), 0u);
  EXPECT_EQ(mem.read_u16(out), 0u);
  EXPECT_EQ(native(un::routeContainsNode, {unit, w2}), 1u);
  EXPECT_EQ(native(un::routeContainsNode, {unit, side}), 0u);  // off the direction-2 walk
  EXPECT_EQ(native(un::routeHasNoFork, {unit}), 0u);
  // Climbs from the inner fork over the outer one to w1 and returns the address of its x. A
  // waypoint passed by index answers with its own position.
  EXPECT_EQ(native(un::waypointPositionAbove, {unit, node(inner)}), node(w1) + r::kX);
  EXPECT_EQ(native(un::waypointPositionAboveIndex, {unit, w2}), node(w2) + r::kX);
  const uint32_t orphan = fork(0, 0, 0);
  // A fork with no waypoint above it falls back to the unit's route start.
  EXPECT_EQ(native(un::waypointPositionAboveIndex, {unit, orphan}), unit + bu::kRouteStart);

  // Bypasses both forks. w2 still has the inner fork as its parent, so the answer shows that the
  // check follows the links downward only.
  mem.write_u16(node(w1) + r::kNext, static_cast<uint16_t>(w2));
  EXPECT_EQ(native(un::routeHasNoFork, {unit}), 1u);
  mem.write_u16(unit + bu::kRouteRoot, 0);
  EXPECT_EQ(native(un::routeHasNoFork, {unit}), 1u);
}

// ---- obstacle-side references and geometry ----------------------------------------------------

TEST_F(RoutePool, SideReferences) {
  const uint32_t a = scratch(8), b = scratch(8);
  native(un::clearSideRef, {a});
  EXPECT_EQ(mem.read_u32(a + sr::kSerial), 0u);
  // A cleared reference has 0xFFFF as its entry, not 0.
  EXPECT_EQ(mem.read_u16(a + sr::kEntry), 0xFFFFu);
  EXPECT_EQ(mem.read_u8(a + sr::kSide), 0u);
  words(a, {777});
  mem.write_u16(a + sr::kEntry, 42);
  mem.write_u8(a + sr::kSide, 3);
  native(un::copySideRef, {a, b});
  EXPECT_EQ(native(un::sameSideRef, {a, b}), 1u);
  mem.write_u8(b + sr::kSide, 1);
  EXPECT_EQ(native(un::sameSideRef, {a, b}), 1u);  // the side does not count
  mem.write_u16(b + sr::kEntry, 43);
  EXPECT_EQ(native(un::sameSideRef, {a, b}), 0u);

  // The side-turn table: row 0 turns for directions 2 and 18, row 1 for the others.
  for (uint32_t i = 0; i < 16; ++i) mem.write_u8(r::kSideTurns + i, static_cast<uint8_t>(0x10 + i));
  const std::pair<uint32_t, uint32_t> turns[] = {{2, 0x13}, {18, 0x13}, {1, 0x1B}, {17, 0x1B}};
  // The rows are 8 bytes long and the 0x100 of the side is dropped. Side 3 in row 0 reads place 3,
  // 0x13; in row 1 it reads place 11, 0x1B.
  for (auto [direction, want] : turns) EXPECT_EQ(native(un::nextBoxSide, {0x103, direction}), want) << direction;
  native(un::copySideRefTurned, {a, 2, b});
  EXPECT_EQ(mem.read_u32(b + sr::kSerial), 777u);
  EXPECT_EQ(mem.read_u16(b + sr::kEntry), 42u);
  EXPECT_EQ(mem.read_u8(b + sr::kSide), 0x13u);

  namespace gc = game::collision::grid_contact;
  const uint32_t hit = scratch(gc::kBytes);
  const uint32_t owner = place_process(7);
  words(hit, {owner});
  mem.write_u16(hit + gc::kIndex, 99);
  // Only the low byte becomes the side: 0x0207 gives 7.
  mem.write_u16(hit + gc::kSide, 0x0207);
  native(un::sideRefFromCastHit, {b, hit});
  EXPECT_EQ(mem.read_u32(b + sr::kSerial), mem.read_u32(owner));
  EXPECT_EQ(mem.read_u16(b + sr::kEntry), 99u);
  EXPECT_EQ(mem.read_u8(b + sr::kSide), 7u);
  // A hit without an owner gives serial 0; otherwise the serial is the first word of the owning
  // process.
  words(hit, {0});
  native(un::sideRefFromCastHit, {b, hit});
  EXPECT_EQ(mem.read_u32(b + sr::kSerial), 0u);

  // Codes 1 to 4 are box sides. Bit 16 is ignored, so 0x10002 counts as 2.
  const std::pair<uint32_t, uint32_t> codes[] = {{0, 0}, {1, 1}, {4, 1}, {5, 0}, {0x10002, 1}};
  for (auto [code, want] : codes) EXPECT_EQ(native(un::isBoxSideCode, {code}), want) << std::hex << code;

  // A fork hands on its parent waypoint's reference.
  const uint32_t w = alloc(r::kWaypoint);
  native(un::copySideRef, {a, node(w) + r::kSideRef});
  const uint32_t f = alloc(r::kFork);
  mem.write_u16(node(f) + r::kParent, static_cast<uint16_t>(w));
  const uint32_t got = scratch(8);
  native(un::nodeSideRef, {node(f), got});
  EXPECT_EQ(mem.read_u32(got + sr::kSerial), 777u);
  EXPECT_EQ(mem.read_u16(got + sr::kEntry), 42u);
  EXPECT_EQ(mem.read_u8(got + sr::kSide), 3u);
}

TEST_F(RoutePool, EdgePointsHandTheUnsignedOffsetsLowHalfToTheGrid) {
  // The grid function is replaced by a recorder, so the test checks the arguments passed on and
  // not the points.
  Recorder& side_point = fake(game::collision::kGridEntrySidePoint);
  const uint32_t ref = scratch(8), point_b = scratch(8), point_a = scratch(8);
  words(ref, {777});
  mem.write_u16(ref + sr::kEntry, 42);
  mem.write_u8(ref + sr::kSide, 3);
  // 2^31 is where a signed conversion runs out; distances from there on have to take a separate
  // path to become an unsigned number.
  K(r::kEdgeSplit, 2147483648.0f);
  struct Case {
    float distance, pushed_by;
    uint32_t offset;
  };
  // 10.7 + 0.5 = 11.2 is cut to 11. In the second case 0x123400 is more than 16 bits hold, and the
  // low half 0x3400 is what arrives.
  const Case cases[] = {
      {10.7f, 0.5f, 11},
      {0x1.002468p+31f, 0.0f, 0x3400},  // 2^31 + 0x123400: the split's path
  };
  for (const Case& c : cases) {
    K(r::kEdgeOffset, c.pushed_by);
    // Arguments travel as integer words, so the distance is passed as its bit pattern.
    native(un::sideRefEdgePoints, {ref, game::float_bits(c.distance), point_b, point_a});
    const Seen s = side_point.last();
    EXPECT_EQ(s.a[0], 42u);
    EXPECT_EQ(s.a[1], 3u);
    EXPECT_EQ(s.a[2], c.offset) << c.distance;
    // The two points change places: point_b comes before point_a in this call, but the grid
    // function gets point_a first and point_b on the stack.
    EXPECT_EQ(s.a[3], point_a);
    EXPECT_EQ(s.stack[0], point_b);
  }
}

TEST_F(RoutePool, PointSideOfLineAndUnitClearance) {
  const uint32_t a = scratch(8), b = scratch(8), p = scratch(8);
  // Only b's x is written, so the line from (0, 0) to (10, 0) relies on scratch memory reading as
  // 0.
  mem.write_f32(b, 10);
  struct Case {
    float x, y;
    uint32_t side;
  };
  // Positive y gives 1 and negative y gives 2. A point on the line gives 0 even beyond its end, as
  // (20, 0) does, so the line is not treated as a segment.
  for (const Case& c : {Case{5, 5, 1}, Case{5, -5, 2}, Case{20, 0, 0}, Case{0, 0, 0}}) {
    mem.write_f32(p, c.x);
    mem.write_f32(p + 4, c.y);
    EXPECT_EQ(native(un::pointSideOfLine, {p, a, b}), c.side) << c.x << " " << c.y;
  }

  namespace ut = game::units::unit_type;
  const uint32_t type = place_unit_type(2);
  mem.write_u16(type + ut::kRadius, 30);
  mem.write_u16(type + ut::kHalfExtent, 12);
  const uint32_t unit = place_unit({.type = 2});
  // Bit 0x8 alone switches from the radius, 30, to the half extent, 12: the three bits below it
  // change nothing, and with all bits set the half extent still wins.
  const std::pair<uint8_t, uint32_t> flags[] = {{0, 30}, {0x7, 30}, {0x8, 12}, {0xFF, 12}};
  for (auto [f, want] : flags) {
    mem.write_u8(unit + bu::kBehaviourFlags, f);
    EXPECT_EQ(native(un::unitClearance, {unit}), want) << int(f);
  }
}

}  // namespace route_pool_test
}  // namespace
