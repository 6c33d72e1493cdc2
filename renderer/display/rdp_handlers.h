#pragma once
// The RDP command handlers, in either layout of a GBI: opcode k (0 to 63) at entry 0xC0 + k
// (microcode layout, display lists) or at entry k (raw RDP lists).
#include <cstdint>

#include "renderer/display/gbi.h"

namespace Vexel {

class State;

void setupRDPHandlers(GBI& table, bool microcodeLayout);

// The texture rectangle of the microcode layout: its coefficients come in the two commands after
// it, onto each of which the command pointer moves. The 2-D microcodes run it from their own
// RDP-half command.
void runMicrocodeTextureRectangle(State& state, const uint32_t*& command);

// The frame flush a full sync runs before it raises the DP interrupt, for a State without a GPU
// side (tools, CPU tests; a set-up State runs State::flush). The default closes the pending draw
// call and ends the pair (full sync).
using FullSyncFlush = void (*)(State& state);
void defaultFullSyncFlush(State& state);
// Installs `flush` (null = the default) and returns the one it replaces.
FullSyncFlush setFullSyncFlush(FullSyncFlush flush);

}  // namespace Vexel
