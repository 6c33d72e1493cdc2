#pragma once
// A small synthetic game for runtime tests: native functions at chosen console addresses in one
// code section (cartridge 0x1000, console 0x80071000, 0x100000 bytes, section index 0).
#include <cstdint>
#include <vector>

#include "runtime/sections.h"

namespace testsupport {

class SyntheticGame {
 public:
  SyntheticGame& add(uint32_t vram, quorl_func* func, uint32_t size = 8);
  // Registers the section table with the runtime.
  void register_sections();
  // Registers, rebuilds the function map and loads the section at its own address, as the
  // game start does.
  void install();

  const CodeSection& section() const { return section_; }

 private:
  std::vector<FunctionEntry> entries_;
  CodeSection section_{};
};

// Inside a death test: makes the standard output go to the standard error stream, so that
// EXPECT_EXIT can match texts the runtime prints on the standard output.
void stdout_to_stderr();

}  // namespace testsupport
