#include "renderer/display/rdp.h"

#include "renderer/display/interpreter.h"
#include "renderer/display/state.h"

namespace Vexel {

RDP::RDP(State* state_) : state(state_) {
  commandLengths.fill(1);
  commandLengths[0x24] = 2;  // texture rectangles
  commandLengths[0x25] = 2;
  // Edge-walker triangles: 4 words of edges, 8 of shade, 8 of texture and 2 of depth coefficients.
  for (uint32_t opcode = 0x08; opcode <= 0x0F; ++opcode) {
    commandLengths[opcode] = static_cast<uint8_t>(4 + ((opcode & 4) ? 8 : 0) + ((opcode & 2) ? 8 : 0) +
                                                  ((opcode & 1) ? 2 : 0));
  }
}

void RDP::reset() {
  carryFilled = 0;
  carryMissing = 0;
}

void RDP::bindRDPListTable() {
  if (state != nullptr && state->external.interpreter != nullptr) {
    rdpListGBI = &state->external.interpreter->gbiManager.getRDPListGBI();
  }
}

}  // namespace Vexel
