#pragma once
// The RDP command handlers, in either layout of a GBI: opcode k (0 to 63) at entry 0xC0 + k
// (microcode layout, display lists) or at entry k (raw RDP lists).
#include "renderer/display/gbi.h"

namespace Vexel {

void setupRDPHandlers(GBI& table, bool microcodeLayout);

}  // namespace Vexel
