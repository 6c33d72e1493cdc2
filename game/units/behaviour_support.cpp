// The octagonal distance of the behaviour code.
#include "game/units/behaviour.h"

#include <cmath>

namespace game::units {

float octagonal_distance(float dx, float dy, float a, float b) {
  const float ax = std::fabs(dx), ay = std::fabs(dy);
  if (ax > ay) return ax + ay * a / b;
  return ay + ax * a / b;
}

float octagonal_distance(const uint8_t* rdram, float x1, float y1, float x2, float y2, DistanceCoefficients c) {
  return octagonal_distance(x1 - x2, y1 - y2, rdf(rdram, c.a), rdf(rdram, c.b));
}

float octagonal_distance(const uint8_t* rdram, float x1, float y1, float x2, float y2,
                         DistanceCoefficients positive, DistanceCoefficients otherwise) {
  const float dx = x1 - x2, dy = y1 - y2;
  const float ax = std::fabs(dx), ay = std::fabs(dy);
  const float smaller = ax > ay ? dy : dx;
  const DistanceCoefficients& c = smaller > 0.0f ? positive : otherwise;
  return octagonal_distance(dx, dy, rdf(rdram, c.a), rdf(rdram, c.b));
}

}  // namespace game::units
