#pragma once
// The per-thread stack of register contexts that the mod hook runner uses. It comes into being
// on a thread's first use holding one zeroed context and ends with the thread.
//
// The hook runner reaches it on every hook call: after the first use a thread finds its stack
// through one thread-local pointer at a fixed offset from the thread pointer (the initial-exec
// model; the runtime is linked into the program itself, never loaded as a shared library).
#include <vector>

#include "runtime/quorl.h"

namespace quorl::detail {
[[gnu::tls_model("initial-exec")]] extern constinit thread_local std::vector<quorl_context>* t_hook_context_stack;
std::vector<quorl_context>& create_hook_context_stack();
}  // namespace quorl::detail

inline std::vector<quorl_context>& hook_context_stack() {
  if (std::vector<quorl_context>* stack = quorl::detail::t_hook_context_stack) [[likely]] return *stack;
  return quorl::detail::create_hook_context_stack();
}
