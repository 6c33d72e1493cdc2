#pragma once
// The per-thread stack of register contexts that the mod hook runner uses. It comes into being
// on a thread's first use holding one zeroed context and ends with the thread.
#include <vector>

#include "runtime/quorl.h"

std::vector<quorl_context>& hook_context_stack();
