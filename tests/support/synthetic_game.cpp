/*
 * Collects native functions as offsets from the section start 0x80071000 and hands them to the
 * runtime as one section. Add every function before registering: the section keeps a raw pointer
 * into the vector and its count.
 */
#include "tests/support/synthetic_game.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace testsupport {

SyntheticGame& SyntheticGame::add(uint32_t vram, quorl_func* func, uint32_t size) {
  if (vram < 0x80071000u || vram >= 0x80171000u) throw std::out_of_range("function outside the section");
  entries_.push_back({func, vram - 0x80071000u, size});
  return *this;
}

void SyntheticGame::register_sections() {
  section_ = CodeSection{0x1000, 0x80071000u, 0x100000, entries_.data(), entries_.size(), nullptr, 0, 0};
  register_code_sections(CodeSectionTable{&section_, 1, 1}, {});
}

void SyntheticGame::install() {
  register_sections();
  init_code_sections();
  load_code_sections(0x1000, 0x80071000u, 0x100000);
}

void stdout_to_stderr() {
  // Flushed first, so that text already buffered still goes to the old stream.
  std::fflush(stdout);
  dup2(2, 1);
}

}  // namespace testsupport
