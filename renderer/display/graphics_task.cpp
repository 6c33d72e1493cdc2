/*
 * Starts a display list, from a task record or a bare address, and hands it to the host's callback
 * if one is set or else to the Interpreter's own walker.
 */
#include "renderer/display/graphics_task.h"

#include "renderer/display/interpreter.h"
#include "renderer/display/rsp.h"
#include "renderer/display/state.h"

namespace Vexel {

namespace {

constexpr uint32_t kTaskAddressMask = 0x3ffffff;

void runDisplayList(Interpreter& interpreter, uint32_t address, const DisplayListCall& call) {
  if (call.run != nullptr) {
    call.run(call.context, address);
  } else if (interpreter.state != nullptr) {
    interpreter.processDisplayLists(address, interpreter.state->rdramView().words(address, 8));
  }
}

}  // namespace

void runGraphicsTask(Interpreter& interpreter, const uint32_t (&task)[16], const DisplayListCall& call) {
  if (interpreter.state != nullptr) {
    // The reset has to precede the load below, which may run the microcode's task-start hook on
    // this same state.
    interpreter.state->rsp->reset();
  }
  interpreter.loadUCodeGBI(task[4] & kTaskAddressMask, task[6] & kTaskAddressMask, true);
  runDisplayList(interpreter, task[12] & kTaskAddressMask, call);
}

void runDummyWorkload(Interpreter& interpreter, uint32_t address, const DisplayListCall& call) {
  runDisplayList(interpreter, address, call);
}

}  // namespace Vexel
