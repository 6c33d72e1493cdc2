#include <set>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "mods/config_queue.h"
#include "mods/mod_list.h"

namespace quorl::mods {
namespace {

struct PendingSaves {
  std::set<std::string> mod_ids;
  bool mods_json = false;
  bool ending = false;

  void take(const ModConfigQueueAction& action) {
    if (const auto* save_mod = std::get_if<ModConfigQueueSaveMod>(&action)) {
      mod_ids.insert(save_mod->mod_id);
    } else if (std::holds_alternative<ModConfigQueueEnd>(action)) {
      ending = true;
    } else {
      mods_json = true;
    }
  }
};

// Writes what is pending. The data is copied under the manager's locks; the files are written
// with no lock held.
void write_pending(ModContext& context, PendingSaves& pending) {
  if (!pending.mod_ids.empty()) {
    struct Save {
      config::Config target;  // only its file name and mod id are used
      nlohmann::json document;
    };
    std::vector<Save> saves;
    config::ConfigFiles files;
    {
      std::lock_guard state_lock(context.mod_state_mutex);
      files = context.config_files();
      const Version project_version = context.runtime->get_project_version();
      for (const std::string& id : pending.mod_ids) {
        auto mod = context.opened_mods_by_id.find(id);
        if (mod == context.opened_mods_by_id.end()) continue;
        const config::Config& store = context.opened_mods[mod->second].config;
        std::lock_guard config_lock(context.mod_config_mutex);
        Save save;
        save.target.file_name = store.file_name;
        save.target.mod_id = store.mod_id;
        save.document = config::mod_config_to_json(store, project_version);
        saves.push_back(std::move(save));
      }
    }
    for (const Save& save : saves) config::write_mod_config(save.target, save.document, files);
    pending.mod_ids.clear();
  }
  if (pending.mods_json) {
    save_mods_json(context);
    pending.mods_json = false;
  }
}

}  // namespace

// Collects requests until the queue has been quiet for the manager's window, then writes each
// file once. The end request writes whatever is still pending before the thread stops, so a
// change made just before quitting is kept.
void mod_config_saver_thread(ModContext& context) {
  auto& queue = context.config_queue->queue;
  const auto window = std::chrono::duration_cast<std::chrono::microseconds>(context.config_quiet_window);
  PendingSaves pending;
  ModConfigQueueAction action;
  for (;;) {
    queue.wait_dequeue(action);
    pending.take(action);
    while (!pending.ending && queue.wait_dequeue_timed(action, window)) pending.take(action);
    write_pending(context, pending);
    if (pending.ending) return;
  }
}

}  // namespace quorl::mods
