#pragma once
// How the host starts the display lists of graphics tasks.
#include <cstdint>

namespace Vexel {

class Interpreter;

// The display-list call of a task: the host points it at the application, which runs the list
// through the Interpreter. Without one the Interpreter walks the list itself.
struct DisplayListCall {
  void (*run)(void* context, uint32_t address) = nullptr;
  void* context = nullptr;
};

// Runs one graphics task from its 64-byte task record (sixteen words in host order): resets the
// RSP, loads the task's microcode (words 4 and 6) and runs its display list (word 12).
void runGraphicsTask(Interpreter& interpreter, const uint32_t (&task)[16], const DisplayListCall& call = {});

// Runs the list at `address` without loading a microcode: the table of the last task is used, and
// the list is skipped when none has been identified.
void runDummyWorkload(Interpreter& interpreter, uint32_t address, const DisplayListCall& call = {});

}  // namespace Vexel
