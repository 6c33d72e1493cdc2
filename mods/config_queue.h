#pragma once
// The saver thread's queue: lock-free, many producers, one consumer (the saver).
#include <concurrentqueue/blockingconcurrentqueue.h>

#include "mods/manager.h"

namespace quorl::mods {

struct ModConfigQueue {
  moodycamel::BlockingConcurrentQueue<ModConfigQueueAction> queue;
};

}  // namespace quorl::mods
