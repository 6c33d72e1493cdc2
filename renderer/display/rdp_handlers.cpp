#include "renderer/display/rdp_handlers.h"

namespace Vexel {

void setupRDPHandlers(GBI& table, bool microcodeLayout) {
  const uint32_t base = microcodeLayout ? 0xC0 : 0x00;
  table.setHandler(0x00, handleNoOp, "handleNoOp");
  // Load, pipe and tile sync do nothing. The drawing and state commands arrive with the RDP state.
  for (uint32_t opcode = 0x26; opcode <= 0x28; ++opcode) {
    table.setHandler(base + opcode, handleNoOp, "handleNoOp");
  }
}

}  // namespace Vexel
