// The route node pool: 2,047 nodes of 24 bytes at the start of the behaviour work area that every
// unit's search trees share, with the free list, the tree walks, the obstacle-side references the
// waypoints carry and the small geometric operations of the planner and the route follower.
#include "game/collision/contract.h"
#include "game/units/behaviour.h"

namespace game::units {

namespace {

namespace r = route;
namespace sr = side_ref;
namespace bu = behaviour_unit;

// Index 0 and address 0 both mean "no node", so callers can test either one. Index 3 lies at the
// area plus 72 bytes.
uint32_t node_at(const uint8_t* rdram, uint32_t index) {
  return index == 0 ? 0 : work_area(rdram) + r::kNodeBytes * index;
}
uint8_t kind_of(const uint8_t* rdram, uint32_t node) { return rd8(rdram, node + r::kKind); }
uint16_t parent_of(const uint8_t* rdram, uint32_t node) { return rd16(rdram, node + r::kParent); }

// The next index of a chain: a fork's direction-2 branch, a waypoint's next node.
uint16_t next_of(const uint8_t* rdram, uint32_t node) {
  // Stops on address 0 before the kind byte is read. Free and end nodes give 0 too, so each walk
  // built on this ends at them.
  if (node == 0) return 0;
  switch (kind_of(rdram, node)) {
    case r::kFork:
      return rd16(rdram, node + r::kBranch2);
    case r::kWaypoint:
      return rd16(rdram, node + r::kNext);
    default:
      return 0;
  }
}

// An empty reference has kNoEntry in its entry field, not 0; serial and side are 0.
void clear_ref(uint8_t* rdram, uint32_t ref) {
  wr32(rdram, ref + sr::kSerial, 0);
  wr16(rdram, ref + sr::kEntry, collision::grid::kNoEntry);
  wr8(rdram, ref + sr::kSide, 0);
}

void copy_ref(uint8_t* rdram, uint32_t from, uint32_t to) {
  wr32(rdram, to + sr::kSerial, rd32(rdram, from + sr::kSerial));
  wr16(rdram, to + sr::kEntry, rd16(rdram, from + sr::kEntry));
  wr8(rdram, to + sr::kSide, rd8(rdram, from + sr::kSide));
}

// The kind byte, then the kind's fields: every kind clears its parent and the words +4 and +8 (a
// free node its own index only); a fork its links, a waypoint its reference, state and next node.
void init_node(uint8_t* rdram, uint32_t node, uint8_t kind) {
  wr8(rdram, node + r::kKind, kind);
  // A kind outside the range leaves the node with its new kind byte and all other fields
  // untouched.
  if (kind < r::kFree || kind > r::kEnd) return;
  wr16(rdram, node + r::kParent, 0);
  wr32(rdram, node + 4, 0);
  if (kind == r::kFree) {
    // The node has now lost its own index. Whoever puts it on the free list has to write the index
    // again, as initRoutePool and free_node do.
    wr16(rdram, node + r::kOwnIndex, 0);
    return;
  }
  wr32(rdram, node + 8, 0);
  if (kind == r::kFork) {
    wr16(rdram, node + r::kBranch1, 0);
    wr16(rdram, node + r::kBranch2, 0);
    wr16(rdram, node + r::kNextOpen, 0);
    wr8(rdram, node + r::kForkByte, 0);
  } else if (kind == r::kWaypoint) {
    clear_ref(rdram, node + r::kSideRef);
    wr8(rdram, node + r::kSearchState, 0);
    wr16(rdram, node + r::kNext, 0);
  }
}

// Pushes the node on the head of the free list, so the node freed last is handed out first. The
// index must not be 0, and the node must not be on the list already, or the list would link back
// into itself. Links from a parent or slot to the node are left for the caller to clear.
void free_node(uint8_t* rdram, uint32_t index) {
  const uint32_t area = work_area(rdram);
  const uint32_t node = node_at(rdram, index);
  wr32(rdram, node + r::kNextFree, rd32(rdram, area + r::kFreeHead));
  wr32(rdram, area + r::kFreeHead, node);
  wr16(rdram, node + r::kOwnIndex, static_cast<uint16_t>(index));
  wr8(rdram, node + r::kKind, r::kFree);
}

// Frees the tree whose root index is in the slot, children before parents; returns the count.
uint32_t free_subtree(uint8_t* rdram, uint32_t slot) {
  uint32_t current = rd16(rdram, slot);
  if (current == 0) return 0;
  // The slot is emptied before the walk, so the owner no longer refers to the tree while its nodes
  // go back to the pool.
  wr16(rdram, slot, 0);
  // The root may hang below a node that stays. With its parent set to 0 the climb ends here
  // instead of going on to free the nodes above the slot.
  wr16(rdram, node_at(rdram, current) + r::kParent, 0);
  uint32_t count = 0;
  for (;;) {
    // Down to a node without children.
    for (;;) {
      const uint32_t node = node_at(rdram, current);
      uint32_t child = 0;
      if (kind_of(rdram, node) == r::kWaypoint) {
        child = rd16(rdram, node + r::kNext);
      } else if (kind_of(rdram, node) == r::kFork) {
        // Branch 2 goes first, branch 1 once branch 2 is 0. For waypoint A above fork F with
        // branches X (1) and Y (2), the order is Y, X, F, A and the result is 4.
        child = rd16(rdram, node + r::kBranch2);
        if (child == 0) child = rd16(rdram, node + r::kBranch1);
      }
      if (child == 0) break;
      current = child;
    }
    // Up, freeing, until a fork with another branch left.
    for (;;) {
      // The parent has to be read before free_node rewrites the node.
      const uint32_t parent = parent_of(rdram, node_at(rdram, current));
      free_node(rdram, current);
      ++count;
      if (parent == 0) return count & 0xFFFF;
      const uint32_t p = node_at(rdram, parent);
      if (kind_of(rdram, p) == r::kFork) {
        // Clearing the link just followed is what makes the walk end: the descent starts again at
        // the fork and finds the other branch, or no child, and then the fork itself is freed. A
        // waypoint has one child only, so the climb frees it straight away.
        const uint32_t branch = rd16(rdram, p + r::kBranch2) == current ? r::kBranch2 : r::kBranch1;
        wr16(rdram, p + branch, 0);
        current = parent;
        break;
      }
      current = parent;
    }
  }
}

// Replaces the fork in the slot by one of its branches and frees the fork with the other.
uint32_t collapse(uint8_t* rdram, uint32_t slot, bool keep_branch1) {
  const uint32_t fork = node_at(rdram, rd16(rdram, slot));
  const uint32_t field = keep_branch1 ? r::kBranch1 : r::kBranch2;
  const uint16_t kept = rd16(rdram, fork + field);
  // Read now because free_subtree sets the parent of the slot's root to 0.
  const uint16_t parent = parent_of(rdram, fork);
  // Unhooks the kept branch, so that free_subtree does not walk into it and free it as well.
  wr16(rdram, fork + field, 0);
  const uint32_t freed = free_subtree(rdram, slot);
  // Written after the freeing, which left 0 in the slot. A kept index of 0 leaves the slot empty.
  // The count includes the fork: dropping a branch of three nodes returns 4.
  wr16(rdram, slot, kept);
  if (kept != 0) wr16(rdram, node_at(rdram, kept) + r::kParent, parent);
  return freed;
}

// From the node upwards, the first waypoint's x/y; the unit's route start when there is none.
uint32_t position_above(const uint8_t* rdram, uint32_t unit, uint32_t node) {
  // The given node is tested first, so a waypoint yields its own position. The result is the
  // address of the x/y pair, not the values.
  while (node != 0) {
    if (kind_of(rdram, node) == r::kWaypoint) return node + r::kX;
    node = node_at(rdram, parent_of(rdram, node));
  }
  return unit + bu::kRouteStart;
}

uint8_t turned_side(const uint8_t* rdram, uint32_t side, uint32_t direction) {
  // Directions 2 and 18 read the first row, all others the second, 8 bytes on. Side 3 reads byte 3
  // for direction 18 and byte 11 for direction 1; sides must stay below 8 to remain in their row.
  const uint32_t row = (direction == 2 || direction == 18) ? r::kSideTurns : r::kSideTurns + 8;
  return rd8(rdram, row + (side & 0xFF));
}

}  // namespace

// ---- the pool -----------------------------------------------------------------------------------

void initRoutePool(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t area = arg(ctx, r_a0);
  // Entry 0 is never linked into the free list, because index 0 stands for "no node".
  wr8(rdram, area + r::kKind, 0);
  wr16(rdram, area + r::kParent, 0);
  for (uint32_t i = 1; i < r::kNodes; ++i) {
    const uint32_t node = area + r::kNodeBytes * i;
    init_node(rdram, node, r::kFree);
    // Has to follow init_node, which sets the own index of a free node to 0.
    wr16(rdram, node + r::kOwnIndex, static_cast<uint16_t>(i));
    // Links the nodes in rising order and ends the list with 0, so a fresh pool hands out 1, 2, 3
    // and so on.
    wr32(rdram, node + r::kNextFree, i + 1 < r::kNodes ? node + r::kNodeBytes : 0);
  }
  wr32(rdram, area + r::kFreeHead, area + r::kNodeBytes);
  wr16(rdram, area + r::kReservedA, 0);
  wr16(rdram, area + r::kReservedB, 191);
  wr16(rdram, area + r::kLengthLimit, 64);
  wr16(rdram, area + r::kTrailLimit, 16);
}

void allocRouteNode(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t out = arg(ctx, r_a0);
  const uint8_t kind = static_cast<uint8_t>(arg(ctx, r_a1));
  const uint32_t area = work_area(rdram);
  const uint32_t node = rd32(rdram, area + r::kFreeHead);
  // With the pool empty, both the address and the returned index are 0 and the list stays as it
  // is. Callers have to test for this.
  if (node == 0) {
    if (out != 0) wr32(rdram, out, 0);
    set_v0(ctx, 0);
    return;
  }
  wr32(rdram, area + r::kFreeHead, rd32(rdram, node + r::kNextFree));
  // The list link and the index are taken out before init_node clears fields of the node.
  const uint16_t index = rd16(rdram, node + r::kOwnIndex);
  // A node asked for as free leaves the list but keeps its own index, which init_node would set to
  // 0.
  if (kind == r::kFree) {
    wr8(rdram, node + r::kKind, kind);
  } else {
    init_node(rdram, node, kind);
  }
  if (out != 0) wr32(rdram, out, node);
  // The caller gets the index as the result and the address through the out pointer, which may be
  // 0 if the address is not wanted.
  set_v0(ctx, index);
}

void routeNodeAddress(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, node_at(rdram, arg(ctx, r_a0) & 0xFFFF)); }

void freeRouteNode(uint8_t* rdram, quorl_context* ctx) { free_node(rdram, arg(ctx, r_a0) & 0xFFFF); }

void freeRouteSubtree(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, free_subtree(rdram, arg(ctx, r_a0))); }

void routeNodeNext(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, next_of(rdram, arg(ctx, r_a0))); }

void firstWaypointBelow(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t out = arg(ctx, r_a1);
  // The search starts below the given node, so a waypoint passed in is not its own answer. Forks
  // are passed through by branch 2; a free or end node, or the end of the chain, gives 0 for both
  // index and address.
  uint32_t index = next_of(rdram, arg(ctx, r_a0));
  while (index != 0) {
    const uint32_t node = node_at(rdram, index);
    if (kind_of(rdram, node) == r::kWaypoint) {
      wr16(rdram, out, static_cast<uint16_t>(index));
      set_v0(ctx, node);
      return;
    }
    if (kind_of(rdram, node) != r::kFork) break;
    index = rd16(rdram, node + r::kBranch2);
  }
  wr16(rdram, out, 0);
  set_v0(ctx, 0);
}

void collapseFork(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t slot = arg(ctx, r_a0), index = arg(ctx, r_a1) & 0xFFFF;
  const uint32_t fork = node_at(rdram, rd16(rdram, slot));
  // The index names the first node of the branch to keep. Branch 1 is kept on a match or when
  // branch 2 is empty; an index that matches neither keeps branch 2. The slot must hold a fork, as
  // the kind is not tested.
  const bool keep_branch1 = rd16(rdram, fork + r::kBranch2) == 0 || rd16(rdram, fork + r::kBranch1) == index;
  set_v0(ctx, collapse(rdram, slot, keep_branch1));
}

void collapseForksAlong(uint8_t* rdram, quorl_context* ctx) {
  uint32_t slot = arg(ctx, r_a0);
  uint32_t total = 0;
  for (uint32_t index = rd16(rdram, slot); index != 0; index = rd16(rdram, slot)) {
    const uint32_t node = node_at(rdram, index);
    if (kind_of(rdram, node) == r::kWaypoint) {
      slot = node + r::kNext;
    } else if (kind_of(rdram, node) == r::kFork) {
      // Keeps branch 2 unless it is empty. The slot does not move on, because the kept branch now
      // sits in it and may start with another fork. Each pass here frees at least the fork, so the
      // loop ends.
      total += collapse(rdram, slot, rd16(rdram, node + r::kBranch2) == 0);
    } else {
      break;
    }
  }
  set_v0(ctx, total);
}

void truncateRoute(uint8_t* rdram, quorl_context* ctx) {
  uint32_t slot = arg(ctx, r_a0);
  const uint32_t n = arg(ctx, r_a1);
  for (uint32_t kept = 0; kept < n; ++kept) {
    const uint32_t node = node_at(rdram, rd16(rdram, slot));
    // A route that has fewer than n waypoints, or another kind of node among the first n, is left
    // whole and returns 0.
    if (node == 0 || kind_of(rdram, node) != r::kWaypoint) {
      set_v0(ctx, 0);
      return;
    }
    slot = node + r::kNext;
  }
  // The slot is now the link after the last kept waypoint. For A, B, C, D and n = 2 it is B's
  // next, so C and D are freed and the result is 2. With n = 0 the whole route goes.
  set_v0(ctx, free_subtree(rdram, slot));
}

void insertRouteChain(uint8_t* rdram, quorl_context* ctx) {
  const uint16_t parent = static_cast<uint16_t>(arg(ctx, r_a0));
  const uint32_t slot = arg(ctx, r_a1);
  const uint32_t head = arg(ctx, r_a2) & 0xFFFF;
  if (head == 0) {
    set_v0(ctx, 0);
    return;
  }
  // Saved before the slot is overwritten, since the old content is hooked on behind the new chain.
  const uint16_t old = rd16(rdram, slot);
  wr16(rdram, slot, static_cast<uint16_t>(head));
  wr16(rdram, node_at(rdram, head) + r::kParent, parent);
  uint32_t count = 1;
  uint32_t last = head;
  for (uint32_t next = next_of(rdram, node_at(rdram, last)); next != 0; next = next_of(rdram, node_at(rdram, last))) {
    last = next;
    ++count;
  }
  // The last node of the chain must be a waypoint, as the old content goes into its next field.
  // With 9 in the slot and a chain 4, 5, the slot becomes 4, node 5 leads to 9, the parent of 9 is
  // 5 and the result is 2.
  wr16(rdram, node_at(rdram, last) + r::kNext, old);
  if (old != 0) wr16(rdram, node_at(rdram, old) + r::kParent, static_cast<uint16_t>(last));
  set_v0(ctx, count);
}

void nodeSideRef(uint8_t* rdram, quorl_context* ctx) {
  uint32_t node = arg(ctx, r_a0);
  // A fork has no reference of its own and answers with its parent's. Only one step up is taken,
  // so the parent has to be a waypoint.
  if (kind_of(rdram, node) == r::kFork) node = node_at(rdram, parent_of(rdram, node));
  copy_ref(rdram, node + r::kSideRef, arg(ctx, r_a1));
}

void waypointPositionAbove(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, position_above(rdram, arg(ctx, r_a0), arg(ctx, r_a1)));
}

void waypointPositionAboveIndex(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, position_above(rdram, arg(ctx, r_a0), node_at(rdram, arg(ctx, r_a1) & 0xFFFF)));
}

void routeRootIndex(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, rd16(rdram, arg(ctx, r_a0) + bu::kRouteRoot)); }

void routeRootNode(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, node_at(rdram, rd16(rdram, arg(ctx, r_a0) + bu::kRouteRoot)));
}

void routeHasNoFork(uint8_t* rdram, quorl_context* ctx) {
  // An empty route counts as having no fork.
  for (uint32_t i = rd16(rdram, arg(ctx, r_a0) + bu::kRouteRoot); i != 0; i = next_of(rdram, node_at(rdram, i))) {
    if (kind_of(rdram, node_at(rdram, i)) == r::kFork) {
      set_v0(ctx, 0);
      return;
    }
  }
  set_v0(ctx, 1);
}

void routeContainsNode(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t wanted = arg(ctx, r_a1) & 0xFFFF;
  // Follows branch 2 at forks, so a node that hangs only below a branch 1 is not found. Index 0 is
  // never found either.
  for (uint32_t i = rd16(rdram, arg(ctx, r_a0) + bu::kRouteRoot); i != 0; i = next_of(rdram, node_at(rdram, i))) {
    if (i == wanted) {
      set_v0(ctx, 1);
      return;
    }
  }
  set_v0(ctx, 0);
}

void initRouteNodeFree(uint8_t* rdram, quorl_context* ctx) { init_node(rdram, arg(ctx, r_a0), r::kFree); }
void initRouteNodeFork(uint8_t* rdram, quorl_context* ctx) { init_node(rdram, arg(ctx, r_a0), r::kFork); }
void initRouteNodeWaypoint(uint8_t* rdram, quorl_context* ctx) { init_node(rdram, arg(ctx, r_a0), r::kWaypoint); }
void initRouteNodeEnd(uint8_t* rdram, quorl_context* ctx) { init_node(rdram, arg(ctx, r_a0), r::kEnd); }

void func_8007D7C4(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t kind = arg(ctx, r_a1);
  // The whole 32-bit value is tested before it is cut to a byte, so 0x102 is refused and not taken
  // as 2. A refused kind writes nothing, unlike init_node, which would still store the kind byte.
  if (kind >= r::kFree && kind <= r::kEnd) init_node(rdram, arg(ctx, r_a0), static_cast<uint8_t>(kind));
}

// ---- obstacle-side references -----------------------------------------------------------------

void clearSideRef(uint8_t* rdram, quorl_context* ctx) { clear_ref(rdram, arg(ctx, r_a0)); }

void copySideRef(uint8_t* rdram, quorl_context* ctx) { copy_ref(rdram, arg(ctx, r_a0), arg(ctx, r_a1)); }

void nextBoxSide(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, turned_side(rdram, arg(ctx, r_a0), arg(ctx, r_a1)));
}

void copySideRefTurned(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t from = arg(ctx, r_a0), direction = arg(ctx, r_a1), to = arg(ctx, r_a2);
  // Serial and entry stay the same; only the side is turned. Each field is read before it is
  // written, so source and target may be the same reference.
  wr32(rdram, to + sr::kSerial, rd32(rdram, from + sr::kSerial));
  wr16(rdram, to + sr::kEntry, rd16(rdram, from + sr::kEntry));
  wr8(rdram, to + sr::kSide, turned_side(rdram, rd8(rdram, from + sr::kSide), direction));
}

void sideRefFromCastHit(uint8_t* rdram, quorl_context* ctx) {
  namespace gc = collision::grid_contact;
  const uint32_t to = arg(ctx, r_a0), hit = arg(ctx, r_a1);
  const uint32_t owner = rd32(rdram, hit + gc::kOwner);
  // The serial is the first word of the owner's record; a hit without an owner gets 0.
  wr32(rdram, to + sr::kSerial, owner == 0 ? 0 : rd32(rdram, owner));
  wr16(rdram, to + sr::kEntry, rd16(rdram, hit + gc::kIndex));
  wr8(rdram, to + sr::kSide, static_cast<uint8_t>(rd16(rdram, hit + gc::kSide)));
}

void sameSideRef(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t a = arg(ctx, r_a0), b = arg(ctx, r_a1);
  // The side is left out of the comparison, so references to two sides of one obstacle match. Two
  // cleared references match as well.
  const bool same = rd32(rdram, a + sr::kSerial) == rd32(rdram, b + sr::kSerial) &&
                    rd16(rdram, a + sr::kEntry) == rd16(rdram, b + sr::kEntry);
  set_v0(ctx, same ? 1 : 0);
}

void isBoxSideCode(uint8_t* /*rdram*/, quorl_context* ctx) {
  // Only the low 16 bits count. Side 0, which a cleared reference holds, is not a box side.
  const uint32_t code = arg(ctx, r_a0) & 0xFFFF;
  set_v0(ctx, code >= 1 && code <= 4 ? 1 : 0);
}

// ---- geometry -------------------------------------------------------------------------------------

void sideRefEdgePoints(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t ref = arg(ctx, r_a0);
  const float distance = bits_float(arg(ctx, r_a1));
  // The point addresses arrive with b before a, but the callee takes a first.
  const uint32_t point_b = arg(ctx, r_a2), point_a = arg(ctx, r_a3);
  const float pushed = distance + rdf(rdram, r::kEdgeOffset);
  const uint32_t offset = trunc_unsigned(pushed, rdf(rdram, r::kEdgeSplit)) & 0xFFFF;
  Frame frame(rdram, ctx, 0x20);
  call(rdram, ctx, collision::kGridEntrySidePoint,
       {rd16(rdram, ref + sr::kEntry), rd8(rdram, ref + sr::kSide), offset, point_a}, {point_b});
}

void pointSideOfLine(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, r_a0), a = arg(ctx, r_a1), b = arg(ctx, r_a2);
  const float ax = rdf(rdram, a), ay = rdf(rdram, a + 4);
  // The cross product of a to b and a to p. For a (0,0), b (10,0) and p (5,3) it is 30, giving 1;
  // p (5,-3) gives -30 and so 2. A point on the line, or a equal to b, gives 0.
  const float cross =
      (rdf(rdram, b) - ax) * (rdf(rdram, p + 4) - ay) - (rdf(rdram, b + 4) - ay) * (rdf(rdram, p) - ax);
  set_v0(ctx, cross > 0.0f ? 1 : cross < 0.0f ? 2 : 0);
}

void unitClearance(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t type = unit_type::kTable + unit_type::kBytes * rd32(rdram, unit + unit_record::kType);
  // Flag bit 0x8 makes the unit use its type's half extent in place of the radius.
  const bool tight = (rd8(rdram, unit + bu::kBehaviourFlags) & 0x8) != 0;
  set_v0(ctx, rd16(rdram, type + (tight ? unit_type::kHalfExtent : unit_type::kRadius)));
}

}  // namespace game::units
