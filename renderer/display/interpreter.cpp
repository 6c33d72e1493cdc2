#include "renderer/display/interpreter.h"

#include <algorithm>
#include <cstring>

#include "renderer/display/extended_commands.h"
#include "renderer/display/rdp.h"
#include "renderer/display/rsp.h"
#include "renderer/display/state.h"

namespace Vexel {

namespace {
constexpr const char* kExtendedHandlerName = "runExtendedCommand";
}

Interpreter::Interpreter() : extendedCommandHandler(runExtendedCommand) {}

Interpreter::Interpreter(MicrocodeDatabase& database, const GBISetupTable& setups)
    : gbiManager(database, setups), extendedCommandHandler(runExtendedCommand) {}

void Interpreter::loadUCodeGBI(uint32_t textAddress, uint32_t dataAddress, bool taskStart) {
  if (state == nullptr) {
    return;
  }
  State& s = *state;
  if (!taskStart) {
    s.closeDrawCall();
  }
  textAddress &= 0xfffff8;
  dataAddress &= 0xfffff8;
  if (textAddress != lastTextAddress || dataAddress != lastDataAddress) {
    currentGBI = gbiManager.identify(s.rdramView(), textAddress, dataAddress);
    if (currentGBI != nullptr) {
      s.rsp->setGBI(*currentGBI);
    }
    // Also after a failed identification: it is not retried while the addresses stay.
    lastTextAddress = textAddress;
    lastDataAddress = dataAddress;
  }
  if (currentGBI != nullptr) {
    GBIHook hook = taskStart ? currentGBI->taskStartHook : currentGBI->reloadHook;
    if (hook != nullptr) {
      hook(s);
    }
  }
}

void Interpreter::processDisplayLists(uint32_t address, const uint32_t* commands) {
  if (state == nullptr) {
    return;
  }
  State& s = *state;
  s.displayListTimer.start();
  s.displayListAddress = address;
  s.displayListCount += 1;
  s.syncFramebuffersFromRDRAM();
  if (currentGBI != nullptr && currentGBI->family != FamilyNone) {
    walk(s, commands);
  }
  s.displayListTimer.end();
}

void Interpreter::walk(State& s, const uint32_t* command) {
  const RDRAMView& view = s.rdramView();
  const uintptr_t base = reinterpret_cast<uintptr_t>(view.base());
  // A command must lie wholly inside the view: its offset may be at most size - 8.
  if (view.size() < 8) {
    return;
  }
  const uint64_t lastOffset = view.size() - 8;
  while (command != nullptr) {
    if (reinterpret_cast<uintptr_t>(command) - base > lastOffset) {
      break;  // left console memory: ends as an end-of-list does
    }
    // An in-list microcode switch can replace the table; one that identifies nothing ends the list.
    const GBI* gbi = currentGBI;
    if (gbi == nullptr || gbi->family == FamilyNone) {
      break;
    }
    const uint32_t opcode = commandWord(command, 0) >> 24;
    CommandHandler handler;
    const char* name;
    if (extendedOpcode != 0 && opcode == extendedOpcode) {
      handler = extendedCommandHandler;
      name = kExtendedHandlerName;
    } else {
      handler = gbi->handlers[opcode];
      name = gbi->handlerNames[opcode];
    }
    if (commandObserver != nullptr) [[unlikely]] {
      commandObserver(commandObserverContext, view.addressOf(command), command, 2, name);
    }
    if (handler != nullptr) {
      handler(s, command);
      if (command == nullptr) {
        break;
      }
    }
    command += 2;
  }
  // A list that stopped at the end of console memory can leave calls behind; they must not
  // resume in a later list.
  s.displayListStack.clear();
}

void Interpreter::processRDPLists(uint32_t address, const uint32_t* start, const uint32_t* end) {
  if (state == nullptr) {
    return;
  }
  State& s = *state;
  s.displayListTimer.start();
  s.displayListAddress = address;
  s.displayListCount += 1;
  s.syncFramebuffersFromRDRAM();
  RDP& rdp = *s.rdp;
  if (rdp.rdpListGBI == nullptr) {
    rdp.bindRDPListTable();
  }
  const auto* startBytes = reinterpret_cast<const uint8_t*>(start);
  const auto* endBytes = reinterpret_cast<const uint8_t*>(end);
  if (rdp.rdpListGBI != nullptr && start != nullptr &&
      reinterpret_cast<uintptr_t>(startBytes) < reinterpret_cast<uintptr_t>(endBytes)) {
    walkRDP(s, startBytes, endBytes);
  }
  s.displayListTimer.end();
}

void Interpreter::walkRDP(State& s, const uint8_t* start, const uint8_t* end) {
  const RDRAMView& view = s.rdramView();
  RDP& rdp = *s.rdp;
  const GBI& gbi = *rdp.rdpListGBI;
  uint64_t offset = view.offsetOf(start);
  if (offset >= view.size()) {
    return;
  }
  // The list is clamped to console memory.
  const uint64_t endOffset = std::min<uint64_t>(view.offsetOf(end), view.size());
  const uint8_t* base = view.base();

  if (rdp.carryMissing > 0) {
    const uint64_t n = std::min<uint64_t>(endOffset - offset, rdp.carryMissing);
    std::memcpy(rdp.carryBuffer + rdp.carryFilled, base + offset, n);  // keeps the host word layout
    if (n < rdp.carryMissing) {
      rdp.carryFilled += static_cast<uint32_t>(n);
      rdp.carryMissing -= static_cast<uint32_t>(n);
      return;
    }
    const uint32_t* carried = reinterpret_cast<const uint32_t*>(rdp.carryBuffer);
    const uint32_t opcode = (commandWord(carried, 0) >> 24) & 0x3f;
    if (commandObserver != nullptr) [[unlikely]] {
      commandObserver(commandObserverContext, static_cast<uint32_t>(offset), carried,
                      (rdp.carryFilled + rdp.carryMissing) / 4, gbi.handlerNames[opcode]);
    }
    rdp.carryFilled = 0;
    rdp.carryMissing = 0;
    offset += n;
    if (CommandHandler handler = gbi.handlers[opcode]) {
      handler(s, carried);
    }
  }

  while (offset < endOffset) {
    if (!view.contains(offset, 4)) {
      break;
    }
    const uint32_t* command = reinterpret_cast<const uint32_t*>(base + offset);
    const uint32_t opcode = (commandWord(command, 0) >> 24) & 0x3f;
    if (extendedOpcode != 0 && opcode == extendedOpcode) {
      // An extended command counts as one 64-bit word and must be whole inside this buffer.
      if (endOffset - offset < 8) {
        break;
      }
      if (commandObserver != nullptr) [[unlikely]] {
        commandObserver(commandObserverContext, static_cast<uint32_t>(offset), command, 2, kExtendedHandlerName);
      }
      extendedCommandHandler(s, command);
      if (command == nullptr) {
        break;
      }
      offset = view.offsetOf(command) + 8;
      continue;
    }
    const uint64_t bytes = 8 * uint64_t{std::max<uint8_t>(rdp.commandLengths[opcode], 1)};
    if (bytes > endOffset - offset) {
      // Cut at the end of the buffer: the rest arrives with the next call.
      const uint64_t present = endOffset - offset;
      if (bytes <= sizeof rdp.carryBuffer) {
        std::memcpy(rdp.carryBuffer, base + offset, present);
        rdp.carryFilled = static_cast<uint32_t>(present);
        rdp.carryMissing = static_cast<uint32_t>(bytes - present);
      }
      break;
    }
    if (commandObserver != nullptr) [[unlikely]] {
      commandObserver(commandObserverContext, static_cast<uint32_t>(offset), command,
                      static_cast<uint32_t>(bytes / 4), gbi.handlerNames[opcode]);
    }
    if (CommandHandler handler = gbi.handlers[opcode]) {
      const uint32_t* copy = command;  // a handler that moves its pointer does not move the walk
      handler(s, copy);
    }
    offset += bytes;
  }
}

}  // namespace Vexel
