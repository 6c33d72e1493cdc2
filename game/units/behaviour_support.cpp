// The octagonal distance and the segment cast of the behaviour code.
#include "game/units/behaviour.h"

#include <cmath>

#include "game/collision/contract.h"
#include "game/gameplay/processes.h"

namespace game::units {

// Adds the larger absolute difference to the smaller one scaled by a / b, an estimate of the
// straight distance without a square root. With a = 1 and b = 2, differences of -30 and 40 give 40
// + 30 * 1 / 2 = 55, where the true distance is 50. Equal differences give the same sum in either
// branch; b must not be zero.
float octagonal_distance(float dx, float dy, float a, float b) {
  const float ax = std::fabs(dx), ay = std::fabs(dy);
  if (ax > ay) return ax + ay * a / b;
  return ay + ax * a / b;
}

// The coefficients are addresses, so the two floats are read from rdram on each call.
float octagonal_distance(const uint8_t* rdram, float x1, float y1, float x2, float y2, DistanceCoefficients c) {
  return octagonal_distance(x1 - x2, y1 - y2, rdf(rdram, c.a), rdf(rdram, c.b));
}

float octagonal_distance(const uint8_t* rdram, float x1, float y1, float x2, float y2,
                         DistanceCoefficients positive, DistanceCoefficients otherwise) {
  const float dx = x1 - x2, dy = y1 - y2;
  const float ax = std::fabs(dx), ay = std::fabs(dy);
  // The sign of the smaller difference picks the pair: dx = -50 and dy = 20 take `positive`, while
  // zero or a negative value takes `otherwise`. On a tie dx decides.
  const float smaller = ax > ay ? dy : dx;
  const DistanceCoefficients& c = smaller > 0.0f ? positive : otherwise;
  return octagonal_distance(dx, dy, rdf(rdram, c.a), rdf(rdram, c.b));
}

float octagonal_distance(const uint8_t* rdram, float x1, float y1, float x2, float y2,
                         DistanceCoefficients positive, DistanceCoefficients x_larger, DistanceCoefficients y_larger) {
  const float ax = std::fabs(x1 - x2), ay = std::fabs(y1 - y2);
  // The larger axis only chooses what stands in for `otherwise`; a smaller difference above zero
  // still takes `positive`.
  return octagonal_distance(rdram, x1, y1, x2, y2, positive, ax > ay ? x_larger : y_larger);
}

float octagonal_distance(const uint8_t* rdram, uint32_t p1, uint32_t p2, DistanceCoefficients c) {
  return octagonal_distance(rdram, rdf(rdram, p1), rdf(rdram, p1 + 4), rdf(rdram, p2), rdf(rdram, p2 + 4), c);
}

float octagonal_distance(const uint8_t* rdram, uint32_t p1, uint32_t p2, DistanceCoefficients positive,
                         DistanceCoefficients otherwise) {
  return octagonal_distance(rdram, rdf(rdram, p1), rdf(rdram, p1 + 4), rdf(rdram, p2), rdf(rdram, p2 + 4), positive,
                            otherwise);
}

float octagonal_distance(const uint8_t* rdram, float x1, float y1, float x2, float y2, DistancePick pick) {
  const float dx = x1 - x2, dy = y1 - y2;
  // The pick gets the signed differences, first point minus second, because its choice may depend
  // on their signs.
  const DistanceCoefficients c = pick(dx, dy);
  return octagonal_distance(dx, dy, rdf(rdram, c.a), rdf(rdram, c.b));
}

float octagonal_distance(const uint8_t* rdram, uint32_t p1, uint32_t p2, DistancePick pick) {
  return octagonal_distance(rdram, rdf(rdram, p1), rdf(rdram, p1 + 4), rdf(rdram, p2), rdf(rdram, p2 + 4), pick);
}

float smaller_difference(float dx, float dy) { return std::fabs(dx) > std::fabs(dy) ? dy : dx; }

bool segment_hits(uint8_t* rdram, quorl_context* ctx, uint32_t from, uint32_t to, uint32_t mask, uint32_t zone,
                  uint32_t ignore, uint32_t contact) {
  return swept_segment_hits(rdram, ctx, from, to, mask, zone, 0, ignore, contact);
}

bool swept_segment_hits(uint8_t* rdram, quorl_context* ctx, uint32_t from, uint32_t to, uint32_t mask, uint32_t zone,
                        uint32_t margin, uint32_t ignore, uint32_t contact) {
  // The switch is written before the cast, and its earlier value is not put back here.
  wr16(rdram, collision::grid::kVerticalTestSwitch, 0);
  return (call(rdram, ctx, collision::kGridSegmentCast, {from, to, mask, zone}, {margin & 0xFFFF, ignore, contact}) &
          0xFFFF) != 0;
}

// Compares serials, not addresses, and a zero serial matches nothing. The contact must come from a
// cast that hit.
bool hit_goal(const uint8_t* rdram, uint32_t unit, uint32_t contact) {
  const uint32_t serial = rd32(rdram, unit + behaviour_unit::kGoalSerial);
  const uint32_t owner = rd32(rdram, contact + collision::grid_contact::kOwner);
  return serial != 0 && owner != 0 && rd32(rdram, owner + process_record::kSerial) == serial;
}

bool route_blocked(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t from, uint32_t to, uint32_t mask,
                   uint32_t margin, uint32_t contact) {
  if (!swept_segment_hits(rdram, ctx, from, to, mask, rd8(rdram, unit + unit_record::kZone), margin,
                          rd32(rdram, unit + unit_record::kProcess), contact)) {
    return false;
  }
  // The contact is read only after a hit; a hit on the goal itself leaves the route open.
  return !hit_goal(rdram, unit, contact);
}

}  // namespace game::units
