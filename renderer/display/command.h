#pragma once
// The shape of a display-list command handler.
#include <cstdint>

namespace Vexel {

class State;

// A command handler gets the State and the walker's command pointer, which points at the command's
// first 32-bit word w0 (w1 follows). It may move the pointer forward over extra 64-bit words of its
// command (leaving it on the last word it consumed), redirect it (a jump to A sets it to A - 8, since
// the walker adds one command after the handler), or set it to null to end the list.
using CommandHandler = void (*)(State& state, const uint32_t*& command);

}  // namespace Vexel

namespace Vexel {

// The command that does nothing.
inline void handleNoOp(State&, const uint32_t*&) {}

}  // namespace Vexel
