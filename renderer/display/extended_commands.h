#pragma once
// The renderer's own display-list commands, reached through the extended opcode.
#include <array>
#include <atomic>
#include <cstdint>

#include "renderer/display/command.h"

namespace Vexel {

struct ExtendedCommandTable {
  static constexpr uint32_t kCount = 46;
  // One process-wide table, by command index (the low 24 bits of w0); null = ignored.
  static std::array<CommandHandler, kCount> handlers;
  static std::array<const char*, kCount> names;
  static std::atomic<bool> filled;

  // Fills the table; every GBIManager does it, filling again writes the same values.
  static void fill();
};

// The Interpreter's extended-command handler: dispatches on the command index.
void runExtendedCommand(State& state, const uint32_t*& command);

}  // namespace Vexel
