#pragma once
// The display-list execution state that every command handler receives. It owns the RSP and RDP
// models, the display-list call stack and the checked view of console memory.
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "renderer/display/rdram_view.h"

namespace Vexel {

class Interpreter;
class RSP;
class RDP;

// Accumulates the time between start and end, in milliseconds, into a ring of samples.
class ProfilingTimer {
 public:
  explicit ProfilingTimer(uint32_t count) : samples(count, 0.0) {}

  void start() { startTime = std::chrono::steady_clock::now(); }
  void end() {
    auto elapsed = std::chrono::steady_clock::now() - startTime;
    accumulated += static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) / 1000.0;
    startTime = {};
  }

  std::vector<double> samples;
  uint32_t writeIndex = 0;
  double accumulated = 0.0;
  std::chrono::steady_clock::time_point startTime{};
};

// The shared objects handed to the State at set-up.
struct StateExternal {
  Interpreter* interpreter = nullptr;
};

class State {
 public:
  using CheckInterrupts = void (*)();

  // `rdram` is console memory (console 0x80000000 is byte 0); the display-list side sees its first
  // `rdramSize` bytes, the read-write part.
  State(uint8_t* rdram, uint32_t* miInterrupt, CheckInterrupts checkInterrupts,
        uint64_t rdramSize = kRDRAMViewSize);
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // The checked view of RDRAM; every RDRAM read and write of the display-list side goes through it.
  const RDRAMView& rdramView() const { return view; }
  // Host pointer of `bytes` bytes at RDRAM `address`, or null when they leave the view.
  uint8_t* rdramPointer(uint32_t address, uint32_t bytes) const { return view.pointer(address, bytes); }

  // The interpreter's call stack; pop of an empty stack gives null.
  void pushDisplayList(const uint32_t* command) { displayListStack.push_back(command); }
  const uint32_t* popDisplayList() {
    if (displayListStack.empty()) return nullptr;
    const uint32_t* command = displayListStack.back();
    displayListStack.pop_back();
    return command;
  }

  // For handlers. Moves `command` onto the next 64-bit command of the list, when that lies inside
  // the view; otherwise the list ends (command = null) and the result is false.
  bool nextCommand(const uint32_t*& command) const {
    if (command != nullptr && view.containsPointer(command + 2, 8)) {
      command += 2;
      return true;
    }
    command = nullptr;
    return false;
  }
  // Continues the walk at RDRAM `address` (the walker adds one command after the handler); a
  // target outside the view ends the list.
  void jumpTo(const uint32_t*& command, uint32_t address) const {
    const uint32_t* target = view.words(address, 8);
    command = target != nullptr ? target - 2 : nullptr;
  }

  // The Interpreter's extended opcode; 0 turns extended commands off.
  void setExtendedOpcode(uint8_t opcode);
  void clearExtendedOpcode() { setExtendedOpcode(0); }

  // Closes the draw call being collected (the next commands may come from another microcode).
  void closeDrawCall();
  // Framebuffers changed in RDRAM since the last flush; before every list.
  void syncFramebuffersFromRDRAM();

  uint8_t* rdram;
  uint32_t* miInterrupt;
  CheckInterrupts checkInterrupts;
  uint32_t rdpHalf1 = 0;
  uint32_t rdpHalf2 = 0;
  std::unique_ptr<RSP> rsp;
  std::unique_ptr<RDP> rdp;
  std::vector<const uint32_t*> displayListStack;
  uint64_t displayListAddress = 0;
  uint64_t displayListCount = 0;
  ProfilingTimer displayListTimer{120};
  StateExternal external;

 private:
  RDRAMView view;
};

}  // namespace Vexel
