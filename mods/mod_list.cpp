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
std::string set_aside(const fs::path& path) {
  std::string error;
  const fs::path aside = set_file_aside(path, error);
  if (aside.empty()) return "it stays in place (it could not be moved aside: " + error + ")";
  return "it is kept as " + aside.filename().string();
}

}  // namespace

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
    if (read_json_file(backup, kMaxModListFileSize, doc).state != JsonFileReading::State::read || !doc.is_object()) {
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
  return write_text_safely(runtime, path, doc.dump(4, ' ', false, json::error_handler_t::replace));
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
    for (size_t mod_index : context.mod_order) order.push_back(context.opened_mods[mod_index].manifest.mod_id);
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
  if (!reading.damage.empty()) {
    const std::string kept = set_aside(path);
    note(file + " cannot be used (" + reading.damage + "); " + kept + ", and " +
         (found ? "the mods enabled in " + path.filename().string() + ".bak are used"
                : std::string("no mod is enabled until it is mended and put back in its place")));
  }
  if (!reading.members.ignored.empty()) {
    note(file + " gives " + quoted_list(reading.members.ignored) + " in a form it cannot have; " +
         (reading.members.ignored.size() == 1 ? "it is not used" : "they are not used"));
  }
  // Without a usable list nothing is enabled by default: a mod the player turned off stays off.
  // A list written by hand with no order lists every mod.
  const bool damaged_without_list = !reading.damage.empty() && !found;
  const bool every_mod_listed = damaged_without_list || (reading.members.enabled_given && !reading.members.order_given);

  std::vector<bool> listed;
  std::vector<std::string> unknown;
  {
    std::lock_guard lock(context.mod_state_mutex);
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
    context.mod_order.resize(count);
    std::iota(context.mod_order.begin(), context.mod_order.end(), size_t{0});
    std::stable_sort(context.mod_order.begin(), context.mod_order.end(),
                     [&](size_t a, size_t b) { return key[a] < key[b]; });
    context.rebuild_mod_order_lookup();
  }
  if (!unknown.empty()) {
    std::sort(unknown.begin(), unknown.end());
    note(file + " names " + quoted_list(unknown) +
         ", which no mod that opened has (it is not in the mods folder, or it could not be opened); the file keeps "
         "only the opened mods from this start on");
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
