#pragma once
// The renderer's model of the geometry microcode's state between commands. This holds what the
// interpreter hands over when a microcode becomes current; the geometry state builds on it.
#include <cstdint>

namespace Vexel {

class State;
struct GBI;

class RSP {
 public:
  explicit RSP(State* state);

  // Start-of-task state; runs before the task's microcode is loaded.
  void reset();
  // Takes over the microcode's constants when its table becomes current.
  void setGBI(const GBI& gbi);

  State* state;
  uint8_t noNearClipping = 0;
  uint32_t cullBothBits = 0;
  uint32_t cullFrontBits = 0;
  uint32_t matrixProjectionBit = 0;
  uint32_t matrixLoadBit = 0;
  uint32_t matrixPushBit = 0;
  uint32_t smoothShadingBit = 0;
};

}  // namespace Vexel
