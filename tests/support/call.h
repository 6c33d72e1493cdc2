#pragma once
// Calling translated functions from tests: arguments in a0..a3 and on the console stack,
// float arguments in f12/f14 in either float mode, results from v0, v1 and f0.
#include <cstdint>

#include "runtime/quorl.h"
#include "tests/support/console_memory.h"

namespace testsupport {

class Call {
 public:
  // The console stack pointer starts at `sp` (a stack in the read-write window).
  explicit Call(ConsoleMemory& mem, uint32_t sp = 0x801FFF00u);

  quorl_context& ctx() { return ctx_; }

  // Integer argument `index` (0 = a0 .. 3 = a3), sign-extended from 32 bits as the console keeps it.
  Call& arg(int index, uint32_t value);
  Call& args(std::initializer_list<uint32_t> values);
  // A 64-bit argument in the pair a0:a1 (first = 0) or a2:a3 (first = 2).
  Call& arg64(int first, uint64_t value);
  // Stack argument n (n = 0 is sp + 0x10).
  Call& stack_arg(int n, uint32_t value);
  // Switches the float mode (FR bit) through cop0_status_write.
  Call& float_mode(bool fr64);
  Call& f12(float v) { quorl::set_fpr_f32(&ctx_, 12, v); return *this; }
  Call& f14(float v) { quorl::set_fpr_f32(&ctx_, 14, v); return *this; }
  Call& f12d(double v) { quorl::set_fpr_f64(&ctx_, 12, v); return *this; }
  Call& f14d(double v) { quorl::set_fpr_f64(&ctx_, 14, v); return *this; }

  // Runs the function with this call's context.
  Call& run(quorl_func* func);
  // Runs the function registered at a console address (through get_function).
  Call& run_at(uint32_t vram);

  uint64_t v0() const { return ctx_.gpr[quorl::r_v0]; }
  uint64_t v1() const { return ctx_.gpr[quorl::r_v1]; }
  int32_t v0_s32() const { return static_cast<int32_t>(ctx_.gpr[quorl::r_v0]); }
  float f0() const { return quorl::fpr_f32(&ctx_, 0); }
  double f0d() const { return quorl::fpr_f64(&ctx_, 0); }
  uint32_t sp() const { return static_cast<uint32_t>(ctx_.gpr[quorl::r_sp]); }

 private:
  ConsoleMemory& mem_;
  quorl_context ctx_;
};

}  // namespace testsupport
