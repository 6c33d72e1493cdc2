/*
 * Builds a register context step by step and runs a translated function on it. The setters return
 * the object for chaining, and the context survives the run, so results are read from the same
 * object.
 */
#include "tests/support/call.h"

#include "runtime/sections.h"

namespace testsupport {

Call::Call(ConsoleMemory& mem, uint32_t sp) : mem_(mem) {
  quorl::init_context(&ctx_);
  ctx_.gpr[quorl::r_sp] = quorl::sign_extend32(sp);
}

Call& Call::arg(int index, uint32_t value) {
  ctx_.gpr[quorl::r_a0 + index] = quorl::sign_extend32(value);
  return *this;
}

Call& Call::args(std::initializer_list<uint32_t> values) {
  int i = 0;
  for (uint32_t v : values) arg(i++, v);
  return *this;
}

// The high half goes into the lower register: 0x0000000100000002 with first = 0 puts 1 in a0 and 2
// in a1.
Call& Call::arg64(int first, uint64_t value) {
  arg(first, static_cast<uint32_t>(value >> 32));
  arg(first + 1, static_cast<uint32_t>(value));
  return *this;
}

Call& Call::stack_arg(int n, uint32_t value) {
  mem_.write_u32(sp() + 0x10 + 4 * n, value);
  return *this;
}

Call& Call::float_mode(bool fr64) {
  uint32_t status = ctx_.status;
  cop0_status_write(&ctx_, fr64 ? (status | quorl::kFrBit) : (status & ~quorl::kFrBit));
  return *this;
}

Call& Call::run(quorl_func* func) {
  func(mem_.rdram(), &ctx_);
  return *this;
}

Call& Call::run_at(uint32_t vram) { return run(get_function(vram)); }

}  // namespace testsupport
