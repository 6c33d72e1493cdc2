// Routines the behaviour code shares: calls within the folder and the octagonal distance.
#include "game/units/behaviour.h"

#include <cmath>

namespace game::units {

uint32_t call_native(quorl_func* func, uint8_t* rdram, quorl_context* ctx, std::initializer_list<uint32_t> args,
                     std::initializer_list<uint32_t> stack) {
  int reg = quorl::r_a0;
  for (uint32_t a : args) ctx->gpr[reg++] = quorl::sign_extend32(a);
  uint32_t slot = static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10;
  for (uint32_t w : stack) {
    wr32(rdram, slot, w);
    slot += 4;
  }
  func(rdram, ctx);
  return v0(ctx);
}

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
