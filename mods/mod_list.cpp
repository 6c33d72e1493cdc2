#include "mods/mod_list.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <system_error>

#include <nlohmann/json.hpp>

#include "mods/json_input.h"
#include "mods/mod_list_reader.h"
#include "runtime/safe_file.h"

namespace quorl::mods {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

std::string quoted_list(const std::vector<std::string>& ids) {
  std::string text;
  for (const std::string& id : ids) text += (text.empty() ? "\"" : ", \"") + id + "\"";
  return text;
}

// Moves the damaged file to the first free name of path + ".bad", ".bad2", ..., which no write of
// the list touches and which never replaces an earlier one. The text for the line: how it is kept.
std::string set_aside(RuntimeServices& runtime, const fs::path& path) {
  std::string error;
  const fs::path aside = runtime.set_file_aside(path, error);
  if (aside.empty()) return "it stays in place and is not written over (it cannot be set aside: " + error + ")";
  return "it is kept as " + path_text(aside.filename());
}

}  // namespace

const FileReadRule& mods_json_rule() {
  static const FileReadRule rule{kMaxModListFileSize, [](const json& doc) {
                                   return doc.is_object() ? std::string() : std::string("it is not a JSON object");
                                 }};
  return rule;
}

bool read_mods_json(const fs::path& path, RuntimeServices& /*runtime*/, std::string& latest_game_mode,
                    std::unordered_set<std::string>& enabled_mods, std::vector<std::string>& mod_order,
                    ModListReading* reading) {
  ModListReading result;
  json doc;
  const JsonFileReading main = read_json_file(path, kMaxModListFileSize, doc);
  if (main.state == JsonFileReading::State::refused) result.damage = main.why;
  if (main.state == JsonFileReading::State::read && !doc.is_object()) {
    result.damage = "it is not a JSON object";
    doc = json(json::value_t::discarded);
  }
  if (doc.is_discarded()) {
    fs::path backup = path;
    backup += ".bak";
    const JsonFileReading fallback = read_json_file(backup, kMaxModListFileSize, doc);
    if (fallback.state != JsonFileReading::State::read || !doc.is_object()) {
      if (fallback.state == JsonFileReading::State::refused) result.backup_damage = fallback.why;
      if (fallback.state == JsonFileReading::State::read) result.backup_damage = "it is not a JSON object";
      if (reading != nullptr) *reading = std::move(result);
      return false;
    }
    result.from_backup = true;
  }
  apply_mods_list(doc, latest_game_mode, enabled_mods, mod_order, &result.members);
  if (reading != nullptr) *reading = std::move(result);
  return true;
}

bool write_mods_json(const fs::path& path, RuntimeServices& runtime, const std::string& latest_game_mode,
                     const std::unordered_set<std::string>& enabled_mods, const std::vector<std::string>& mod_order) {
  std::vector<std::string> enabled(enabled_mods.begin(), enabled_mods.end());
  std::sort(enabled.begin(), enabled.end());
  const json doc{{"enabled_mods", enabled}, {"latest_game_mode", latest_game_mode}, {"mod_order", mod_order}};

  // Invalid UTF-8 in a text is replaced rather than thrown on.
  return write_text_safely(runtime, path, doc.dump(4, ' ', false, json::error_handler_t::replace), mods_json_rule());
}

bool save_mods_json(ModContext& context) {
  fs::path path;
  std::string latest_game_mode;
  std::unordered_set<std::string> enabled;
  std::vector<std::string> order;
  {
    std::lock_guard lock(context.mod_state_mutex);
    path = context.mods_json_path;
    latest_game_mode = context.latest_game_mode;
    enabled = context.enabled_mods;
    // The kept ids go in after the opened mod they followed, in the file's order.
    auto put_kept_after = [&](const std::string& id) {
      for (const ModContext::KeptListEntry& kept : context.kept_list_entries) {
        if (kept.after != id) continue;
        order.push_back(kept.mod_id);
        if (kept.enabled) enabled.insert(kept.mod_id);
      }
    };
    put_kept_after("");
    for (size_t mod_index : context.mod_order) {
      const std::string& id = context.opened_mods[mod_index].manifest.mod_id;
      order.push_back(id);
      put_kept_after(id);
    }
  }
  if (path.empty()) return false;
  // The saver thread and a failed start may both write it.
  std::lock_guard file_lock(context.mods_json_file_mutex);
  return write_mods_json(path, *context.runtime, latest_game_mode, enabled, order);
}

void load_mods_config(ModContext& context) {
  std::string latest_game_mode;
  fs::path path;
  {
    std::lock_guard lock(context.mod_state_mutex);
    latest_game_mode = context.latest_game_mode;
    path = context.mods_json_path;
  }
  std::unordered_set<std::string> enabled;
  std::vector<std::string> order;
  ModListReading reading;
  const bool found = read_mods_json(path, *context.runtime, latest_game_mode, enabled, order, &reading);
  const std::string file = path_text(path);
  // Each line goes to the terminal and into the notes for the report of a failed start.
  auto note = [&](const std::string& line) {
    std::printf("%s\n", line.c_str());
    context.file_notes.push_back(line);
  };
  const std::string name = path_text(path.filename());
  const bool damaged = !reading.damage.empty() || !reading.backup_damage.empty();
  if (damaged) {
    std::string line;
    if (!reading.damage.empty()) {
      line = file + " cannot be used (" + reading.damage + "); " + set_aside(*context.runtime, path);
    }
    if (!reading.backup_damage.empty()) {
      const fs::path backup = append_path_suffix(path, ".bak");
      line += (line.empty() ? file + " is missing and " + name + ".bak cannot be used ("
                            : "; " + name + ".bak cannot be used either (") +
              reading.backup_damage + "); " + set_aside(*context.runtime, backup);
    }
    if (found) {
      line += ", and the mods enabled in " + name + ".bak are used";
    } else if (reading.backup_damage.empty()) {
      line += ", and no mod is enabled until it is mended and put back in its place";
    } else {
      line += ", and no mod is enabled until a kept file is mended and renamed " + name;
    }
    note(line);
  }
  if (!reading.members.ignored.empty()) {
    note(file + " gives " + quoted_list(reading.members.ignored) + " in a form it cannot have; " +
         (reading.members.ignored.size() == 1 ? "it is not used" : "they are not used"));
  }
  // Without a usable list nothing is enabled by default: a mod the player turned off stays off.
  // A list written by hand with no order lists every mod.
  const bool damaged_without_list = damaged && !found;
  const bool every_mod_listed = damaged_without_list || (reading.members.enabled_given && !reading.members.order_given);

  std::vector<bool> listed;
  std::vector<std::string> unknown;
  size_t unopened_packages = 0;
  {
    std::lock_guard lock(context.mod_state_mutex);
    unopened_packages = context.unopened_packages;
    context.kept_list_entries.clear();
    context.latest_game_mode = latest_game_mode;
    const size_t count = context.opened_mods.size();
    std::vector<size_t> key(count);
    std::iota(key.begin(), key.end(), size_t{0});
    listed.assign(count, every_mod_listed);
    for (size_t position = 0; position < order.size(); ++position) {
      auto mod = context.opened_mods_by_id.find(order[position]);
      if (mod == context.opened_mods_by_id.end()) {
        if (std::find(unknown.begin(), unknown.end(), order[position]) == unknown.end()) unknown.push_back(order[position]);
        continue;
      }
      key[mod->second] = count + position;
      listed[mod->second] = true;
    }
    for (const std::string& id : enabled) {
      if (!context.opened_mods_by_id.contains(id) && std::find(unknown.begin(), unknown.end(), id) == unknown.end()) {
        unknown.push_back(id);
      }
    }
    if (unopened_packages > 0) {
      // Each kept id at its last place in the file's order, after the opened mod before it there;
      // enabled ones the order does not give come first.
      std::string after;
      std::vector<ModContext::KeptListEntry> kept;
      for (const std::string& id : order) {
        if (context.opened_mods_by_id.contains(id)) {
          after = id;
          continue;
        }
        std::erase_if(kept, [&](const ModContext::KeptListEntry& entry) { return entry.mod_id == id; });
        kept.push_back({id, enabled.contains(id), after});
      }
      std::vector<std::string> enabled_only;
      for (const std::string& id : enabled) {
        if (!context.opened_mods_by_id.contains(id) && std::find(order.begin(), order.end(), id) == order.end()) {
          enabled_only.push_back(id);
        }
      }
      std::sort(enabled_only.begin(), enabled_only.end());
      for (const std::string& id : enabled_only) context.kept_list_entries.push_back({id, true, ""});
      context.kept_list_entries.insert(context.kept_list_entries.end(), kept.begin(), kept.end());
    }
    context.mod_order.resize(count);
    std::iota(context.mod_order.begin(), context.mod_order.end(), size_t{0});
    std::stable_sort(context.mod_order.begin(), context.mod_order.end(),
                     [&](size_t a, size_t b) { return key[a] < key[b]; });
    context.rebuild_mod_order_lookup();
  }
  if (!unknown.empty() && unopened_packages == 0) {
    std::sort(unknown.begin(), unknown.end());
    note(file + " names " + quoted_list(unknown) +
         ", which no mod that opened has (it is not in the mods folder, or it could not be opened); the file keeps "
         "only the opened mods from this start on");
  } else if (!unknown.empty()) {
    std::sort(unknown.begin(), unknown.end());
    const bool one = unknown.size() == 1;
    note(file + " names " + quoted_list(unknown) + ", which no mod that opened has; as " +
         std::to_string(unopened_packages) + (unopened_packages == 1 ? " package" : " packages") +
         " in the mods folder could not be opened, the file keeps " +
         (one ? "it in its place" : "them in their places") + ", enabled or not, until every package opens");
  }
  std::fflush(stdout);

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
