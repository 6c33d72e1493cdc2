#pragma once
// Shared pieces of the device front-end tests: the function map with the device functions and
// the runtime's replacements, stand-ins for the SDK's block clear, fake input callbacks
// (devices per port, pads, a rumble log) and a small call helper for console functions.
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <utility>
#include <vector>

#include "runtime/quorl.h"

namespace devtest {

// Puts every device function, every replacement slot and a block-clear stand-in at their
// console addresses into the function map.
void install_functions();

// The host's input as the fake callbacks answer it.
struct Port {
  uint32_t device = 0;     // 0 none, 1 controller, other values another device
  uint32_t accessory = 0;  // 0 none, 1 rumble pak, other values another accessory
  uint16_t buttons = 0;
  float x = 0.0f;
  float y = 0.0f;
};
struct Input {
  std::mutex mutex;
  Port ports[4];
  int polls = 0;
  std::vector<std::pair<int, bool>> rumble;  // (port, on) in call order
  std::vector<std::pair<int, bool>> take_rumble() {
    std::lock_guard lock(mutex);
    return std::exchange(rumble, {});
  }
};
Input& input();
// Installs the fake input callbacks (and resets the fake input).
void install_fake_input();

// The serial interface as the controller start-up leaves it, for tests on their own thread:
// the calling thread becomes a game thread without a record, SiAccessQueue holds its token,
// SiEventQueue receives the SI event and the controllers are initialised.
void open_serial_interface(uint8_t* rdram);
// Whether the serial-interface lock is free (its token is back in SiAccessQueue).
bool si_lock_free(const uint8_t* rdram);

// Calls the console function at `vram` on a fresh context with the stack at `sp`; gives v0's low
// 32 bits. The stack pointer must come back unchanged.
uint32_t call(uint8_t* rdram, uint32_t vram, std::initializer_list<uint32_t> args = {},
              std::initializer_list<uint32_t> stack = {}, uint32_t sp = 0x80300000u);

}  // namespace devtest
