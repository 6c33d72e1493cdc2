/*
 * Supplies the out-of-line support for game code: copies to and from console memory, setting up a
 * context, the per-thread hook stack, status register access, and the fatal ends for a break or a
 * bad switch index.
 */
#include <cstdio>
#include <vector>

#include "platform/process.h"
#include "runtime/hook_stack.h"
#include "runtime/quorl.h"

namespace quorl {

// Each byte goes through write_u8, so that accessor alone decides where a console address lies in
// host memory; a plain memcpy would bypass it.
void copy_to_console(uint8_t* rdram, uint64_t addr, const uint8_t* src, size_t size) {
  for (size_t i = 0; i < size; i++) write_u8(rdram, addr + i, src[i]);
}

void copy_from_console(const uint8_t* rdram, uint64_t addr, uint8_t* dst, size_t size) {
  for (size_t i = 0; i < size; i++) dst[i] = read_u8(rdram, addr + i);
}

void init_context(quorl_context* ctx) {
  std::memset(ctx, 0, sizeof *ctx);
  // Set after the memset, which would clear it. The pointer leads into this very record, so a
  // bytewise copy of the context still points into the original.
  ctx->odd_float_view = reinterpret_cast<uint8_t*>(ctx) + kOddViewFr0;
}

namespace detail {

constinit thread_local std::vector<quorl_context>* t_hook_context_stack = nullptr;

// Builds the calling thread's stack with one zeroed record and caches its address in
// t_hook_context_stack. The destructor resets that pointer at thread exit, so it does not outlive
// the vector.
std::vector<quorl_context>& create_hook_context_stack() {
  struct Stack {
    std::vector<quorl_context> records = std::vector<quorl_context>(1, quorl_context{});
    ~Stack() { t_hook_context_stack = nullptr; }
  };
  thread_local Stack stack;
  t_hook_context_stack = &stack.records;
  return stack.records;
}

}  // namespace detail
}  // namespace quorl

uint64_t cop0_status_read(quorl_context* ctx) { return quorl::sign_extend32(ctx->status); }

// The exclusive-or leaves just the bits that differ. A change of the FR bit moves the odd-float
// view and is then struck off; if anything remains, the process ends.
void cop0_status_write(quorl_context* ctx, uint32_t value) {
  uint32_t changed = value ^ ctx->status;
  if (changed & quorl::kFrBit) {
    bool fr = (value & quorl::kFrBit) != 0;
    ctx->odd_float_view =
        reinterpret_cast<uint8_t*>(ctx) + (fr ? quorl::kOddViewFr1 : quorl::kOddViewFr0);
    ctx->float_mode = fr ? 1 : 0;
    changed &= ~quorl::kFrBit;
  }
  if (changed != 0) {
    std::printf("Unhandled status register bits changed: 0x%08X\n", changed);
    platform::quick_exit(1);
  }
  ctx->status = value;
}

void do_break(uint32_t vram) {
  std::printf("Encountered break at original vram 0x%08X\n", vram);
  platform::quick_exit(1);
}

void switch_error(const char* func, uint32_t vram, uint32_t jtbl) {
  std::printf("Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X\n", func, vram,
              jtbl);
  platform::quick_exit(1);
}
