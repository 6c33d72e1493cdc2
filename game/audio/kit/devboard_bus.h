#pragma once
// The one way the development-board monitor reaches PI registers and cartridge space: word reads
// and writes at 32-bit console addresses. The program never serves it: with no bus installed, the
// first access prints "Unmapped development-board access at 0x%08X" on the error stream and ends
// the process with status 1. Only tests install a bus, an in-process model of the board; no
// socket, file or shared memory is ever put behind it.
#include <cstdint>

namespace game::kit {

class DevBoardBus {
 public:
  virtual ~DevBoardBus() = default;
  virtual uint32_t read_word(uint32_t address) = 0;
  virtual void write_word(uint32_t address, uint32_t value) = 0;
};

// Serves the monitor's device accesses from `bus` until it is replaced; nullptr restores the
// program's unmapped body. Returns the bus installed before.
DevBoardBus* install_devboard_bus(DevBoardBus* bus);

}  // namespace game::kit
