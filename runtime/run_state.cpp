/*
 * Keeps the process-wide run state in three atomics and enters console threads. Stores release and
 * loads acquire, so whoever sees a new value also sees what the storing thread wrote before it.
 */
#include "runtime/run_state.h"

#include <atomic>

#include "runtime/sections.h"

namespace quorl {

namespace {
std::atomic<bool> g_exit_flag{false};
std::atomic<uint32_t> g_start_state{kStartWaiting};
std::atomic<quorl_func*> g_thread_start_callback{nullptr};
}  // namespace

bool exit_flag_set() { return g_exit_flag.load(std::memory_order_acquire); }
void set_exit_flag() { g_exit_flag.store(true, std::memory_order_release); }

uint32_t start_state() { return g_start_state.load(std::memory_order_acquire); }

void set_start_state(uint32_t value) {
  g_start_state.store(value, std::memory_order_release);
  g_start_state.notify_all();
}

bool change_start_state(uint32_t expected, uint32_t desired) {
  // On failure the exchange overwrites only the local `expected`, so the caller learns nothing but
  // false.
  bool changed = g_start_state.compare_exchange_strong(expected, desired, std::memory_order_acq_rel);
  if (changed) g_start_state.notify_all();
  return changed;
}

uint32_t wait_start_state_while(uint32_t value) {
  uint32_t now = g_start_state.load(std::memory_order_acquire);
  while (now == value) {
    // The wait does not return the new value, hence the load after it. If the state goes 0, 1, 0
    // before that load, a wait on 0 goes on.
    g_start_state.wait(value, std::memory_order_acquire);
    now = g_start_state.load(std::memory_order_acquire);
  }
  return now;
}

bool is_game_started() { return start_state() != kStartWaiting; }

void set_thread_start_callback(quorl_func* callback) {
  g_thread_start_callback.store(callback, std::memory_order_release);
}
quorl_func* thread_start_callback() { return g_thread_start_callback.load(std::memory_order_acquire); }

void run_game_thread_entry(uint8_t* rdram, uint32_t entry, uint32_t stack_pointer, uint32_t argument) {
  quorl_context ctx;
  init_context(&ctx);
  ctx.gpr[r_sp] = sign_extend32(stack_pointer);
  ctx.gpr[r_a0] = sign_extend32(argument);
  // Loaded once, so the null test and the call use the same pointer. The entry function gets the
  // same context, with any register the callback changed.
  if (quorl_func* callback = thread_start_callback()) callback(rdram, &ctx);
  get_function(entry)(rdram, &ctx);
}

}  // namespace quorl
