#include "renderer/display/extended_commands.h"

#include "renderer/display/rdram_view.h"

namespace Vexel {

std::array<CommandHandler, ExtendedCommandTable::kCount> ExtendedCommandTable::handlers{};
std::array<const char*, ExtendedCommandTable::kCount> ExtendedCommandTable::names{};
std::atomic<bool> ExtendedCommandTable::filled{false};

void ExtendedCommandTable::fill() {
  // The extended commands register here as they are built; until then every index is ignored.
  filled.store(true, std::memory_order_release);
}

void runExtendedCommand(State& state, const uint32_t*& command) {
  uint32_t index = commandWord(command, 0) & 0xffffff;
  if (index < ExtendedCommandTable::kCount) {
    CommandHandler handler = ExtendedCommandTable::handlers[index];
    if (handler != nullptr) {
      handler(state, command);
    }
  }
}

}  // namespace Vexel
