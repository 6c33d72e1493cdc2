#pragma once
// The entry point of display-list execution: selects the command table of each graphics task's
// microcode and walks its display list, handing every 64-bit command to the table's handler. A
// second walker runs raw RDP lists, whose commands have their own lengths and may be cut at the
// end of a buffer.
#include <cstdint>

#include "renderer/display/command.h"
#include "renderer/display/gbi.h"

namespace Vexel {

class State;

// Sees every command the walkers read (for traces): its RDRAM address, its words (2 for display
// lists, the command's length for raw RDP lists) and the name of the handler it goes to (null when
// the opcode has no handler or the handler no name).
using CommandObserver = void (*)(void* context, uint32_t address, const uint32_t* words, uint32_t wordCount,
                                 const char* handlerName);

class Interpreter {
 public:
  // The built-in microcode database and family set-ups.
  Interpreter();
  // An injected database and set-up table (both must outlive the Interpreter).
  Interpreter(MicrocodeDatabase& database, const GBISetupTable& setups);
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // Selects the command table for a microcode: taskStart at the start of each graphics task, false
  // for a microcode switch inside a list. Identifies again only when the addresses change.
  void loadUCodeGBI(uint32_t textAddress, uint32_t dataAddress, bool taskStart);
  // Walks the display list at `commands` (the host pointer of RDRAM `address`) until it ends.
  void processDisplayLists(uint32_t address, const uint32_t* commands);
  // Runs the raw RDP commands in [start, end) (host pointers into RDRAM).
  void processRDPLists(uint32_t address, const uint32_t* start, const uint32_t* end);

  // Null in the product.
  void setCommandObserver(CommandObserver observer, void* context) {
    commandObserver = observer;
    commandObserverContext = context;
  }

  State* state = nullptr;  // set by the owner after construction; not owned
  GBIManager gbiManager;
  GBI* currentGBI = nullptr;
  uint8_t extendedOpcode = 0;
  CommandHandler extendedCommandHandler;
  uint32_t lastTextAddress = 0;
  uint32_t lastDataAddress = 0;
  CommandObserver commandObserver = nullptr;
  void* commandObserverContext = nullptr;

 private:
  void walk(State& state, const uint32_t* command);
  void walkRDP(State& state, const uint8_t* start, const uint8_t* end);
};

}  // namespace Vexel
