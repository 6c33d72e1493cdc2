#include "renderer/display/rsp.h"

#include "renderer/display/gbi.h"

namespace Vexel {

RSP::RSP(State* state_) : state(state_) {
  modelViewGroupStack.fill(MatrixGroup::defaultGroup());
  projectionGroupStack.fill(MatrixGroup::defaultGroup());
  reset();
}

void RSP::reset() {
  // The microcode constants are kept across tasks; setGBI changes them.
}

void RSP::setGBI(const GBI& gbi) {
  noNearClipping = static_cast<uint8_t>((gbi.variantFlags >> 8) & 0xff);
  cullBothBits = gbi.constant(CullBoth);
  cullFrontBits = gbi.constant(CullFront);
  matrixProjectionBit = gbi.constant(MatrixProjection);
  matrixLoadBit = gbi.constant(MatrixLoad);
  matrixPushBit = gbi.constant(MatrixPush);
  smoothShadingBit = gbi.constant(ShadingSmooth);
}

}  // namespace Vexel
