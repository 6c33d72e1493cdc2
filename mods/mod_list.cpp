#include "mods/mod_list.h"

#include <algorithm>
#include <fstream>
#include <numeric>
#include <system_error>

#include <nlohmann/json.hpp>

#include "mods/config_storage.h"
#include "mods/json_input.h"
#include "mods/mod_list_reader.h"

namespace quorl::mods {
namespace {

using json = nlohmann::json;
using config::read_first_value;

}  // namespace

bool read_mods_json(const std::filesystem::path& path, RuntimeServices& runtime, std::string& latest_game_mode,
                    std::unordered_set<std::string>& enabled_mods, std::vector<std::string>& mod_order) {
  const auto mode = std::ios::in | std::ios::binary;
  std::ifstream stream;
  if (is_regular_input(path)) stream.open(path, mode);
  json doc = read_first_value(stream);
  if (doc.is_discarded()) {
    std::filesystem::path backup = path;
    backup += ".bak";
    if (!is_regular_input(backup)) return false;
    runtime.open_backup_input(stream, path, mode);
    doc = read_first_value(stream);
    if (doc.is_discarded()) return false;
  }
  apply_mods_list(doc, latest_game_mode, enabled_mods, mod_order);
  return true;
}

bool write_mods_json(const std::filesystem::path& path, RuntimeServices& runtime, const std::string& latest_game_mode,
                     const std::unordered_set<std::string>& enabled_mods, const std::vector<std::string>& mod_order) {
  std::vector<std::string> enabled(enabled_mods.begin(), enabled_mods.end());
  std::sort(enabled.begin(), enabled.end());
  const json doc{{"enabled_mods", enabled}, {"latest_game_mode", latest_game_mode}, {"mod_order", mod_order}};

  // Invalid UTF-8 in a text is replaced rather than thrown on.
  return write_text_safely(runtime, path, doc.dump(4, ' ', false, json::error_handler_t::replace));
}

void load_mods_config(ModContext& context) {
  std::string latest_game_mode;
  {
    std::lock_guard lock(context.mod_state_mutex);
    latest_game_mode = context.latest_game_mode;
  }
  std::unordered_set<std::string> enabled;
  std::vector<std::string> order;
  read_mods_json(context.mods_json_path, *context.runtime, latest_game_mode, enabled, order);

  std::vector<bool> listed;
  {
    std::lock_guard lock(context.mod_state_mutex);
    context.latest_game_mode = latest_game_mode;
    const size_t count = context.opened_mods.size();
    std::vector<size_t> key(count);
    std::iota(key.begin(), key.end(), size_t{0});
    listed.assign(count, false);
    for (size_t position = 0; position < order.size(); ++position) {
      auto mod = context.opened_mods_by_id.find(order[position]);
      if (mod == context.opened_mods_by_id.end()) continue;
      key[mod->second] = count + position;
      listed[mod->second] = true;
    }
    context.mod_order.resize(count);
    std::iota(context.mod_order.begin(), context.mod_order.end(), size_t{0});
    std::stable_sort(context.mod_order.begin(), context.mod_order.end(),
                     [&](size_t a, size_t b) { return key[a] < key[b]; });
    context.rebuild_mod_order_lookup();
  }

  for (size_t mod_index = 0; mod_index < listed.size(); ++mod_index) {
    std::string id;
    bool by_default = false;
    {
      std::lock_guard lock(context.mod_state_mutex);
      id = context.opened_mods[mod_index].manifest.mod_id;
      by_default = context.opened_mods[mod_index].manifest.enabled_by_default;
    }
    if (enabled.contains(id) || (!listed[mod_index] && by_default)) context.enable_mod(id);
  }
}

}  // namespace quorl::mods
