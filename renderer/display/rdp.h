#pragma once
// The renderer's model of the rasteriser. This holds what the raw RDP list walker needs: the
// RDP-list command table, the command lengths and the carry of a command cut at a buffer end.
#include <array>
#include <cstdint>

namespace Vexel {

class State;
struct GBI;

class RDP {
 public:
  explicit RDP(State* state);

  void reset();
  // Binds the Interpreter's RDP-list table (once, at set-up).
  void bindRDPListTable();

  State* state;
  GBI* rdpListGBI = nullptr;
  // Length of each 6-bit RDP opcode in 64-bit words.
  std::array<uint8_t, 256> commandLengths{};
  // A raw RDP command cut at the end of the previous buffer.
  uint32_t carryFilled = 0;
  uint32_t carryMissing = 0;
  alignas(8) uint8_t carryBuffer[256] = {};
};

}  // namespace Vexel
