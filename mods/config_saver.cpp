#include "mods/config_queue.h"

namespace quorl::mods {

void mod_config_saver_thread(ModContext& context) {
  ModConfigQueueAction action;
  for (;;) {
    context.config_queue->queue.wait_dequeue(action);
    if (std::holds_alternative<ModConfigQueueEnd>(action)) return;
  }
}

}  // namespace quorl::mods
