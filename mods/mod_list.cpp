#include "mods/mod_list.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <system_error>

#include <nlohmann/json.hpp>

#include "mods/json_input.h"
#include "mods/mod_list_reader.h"
#include "platform/safe_write.h"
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

// The text of the list as `write_mods_json` writes it.
std::string mods_json_text(const std::string& latest_game_mode, const std::unordered_set<std::string>& enabled_mods,
                           const std::vector<std::string>& mod_order) {
  std::vector<std::string> enabled(enabled_mods.begin(), enabled_mods.end());
  std::sort(enabled.begin(), enabled.end());
  const json doc{{"enabled_mods", enabled}, {"latest_game_mode", latest_game_mode}, {"mod_order", mod_order}};
  // Invalid UTF-8 in a text is replaced rather than thrown on.
  return doc.dump(4, ' ', false, json::error_handler_t::replace);
}

// The manager's list as the next write gives it, and the file's path (empty: none).
std::string current_mods_json_text(ModContext& context, fs::path& path) {
  std::string latest_game_mode;
  std::unordered_set<std::string> enabled;
  std::vector<std::string> order;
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
  return mods_json_text(latest_game_mode, enabled, order);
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
  return write_text_safely(runtime, path, mods_json_text(latest_game_mode, enabled_mods, mod_order), mods_json_rule());
}

bool save_mods_json(ModContext& context) {
  fs::path path;
  const std::string text = current_mods_json_text(context, path);
  if (path.empty()) return false;
  // The saver thread and a failed start may both write it.
  std::lock_guard file_lock(context.mods_json_file_mutex);
  return write_text_safely(*context.runtime, path, text, mods_json_rule());
}

namespace {

// The damaged list (and the damaged ".bak" tried in its place) kept under a name no write touches
// and replaced by the list now in effect, before the start goes on: until the new file is in place
// the player's is at its name, so that a kill or a full disk at any point leaves nothing enabled
// that the player's list may have turned off. When a file cannot be kept or the new list cannot be
// written, what was kept is taken back and the files stay as they are. One line says what was done
// and what is used.
template <class Note>
void replace_damaged_list(ModContext& context, const fs::path& path, const ModListReading& reading, bool found,
                          const Note& note) {
  RuntimeServices& runtime = *context.runtime;
  const std::string file = path_text(path);
  const std::string name = path_text(path.filename());
  const fs::path backup = append_path_suffix(path, ".bak");
  struct Damaged {
    fs::path at;
    platform::FileAside aside;
    std::string error;     // why it could not be kept
    bool written = false;  // replaced by the list
  };
  std::vector<Damaged> damaged;
  if (!reading.damage.empty()) damaged.push_back({path, {}, {}});
  if (!reading.backup_damage.empty()) damaged.push_back({backup, {}, {}});
  bool kept = true;
  for (Damaged& each : damaged) {
    each.aside = runtime.keep_file_aside(each.at, each.error);
    kept = kept && !each.aside.path.empty();
  }
  std::string failure;
  if (kept) {
    // A damaged ".bak" gets the list too: the one before is lost to the player's edit.
    fs::path ignored;
    const std::string text = current_mods_json_text(context, ignored);
    std::lock_guard file_lock(context.mods_json_file_mutex);
    for (auto each = damaged.rbegin(); each != damaged.rend() && failure.empty(); ++each) {
      each->written = platform::write_file_safely(each->at, text) == platform::SafeWrite::written;
      if (!each->written) failure = path_text(each->at.filename()) + ": " + write_failure_reason(each->at, errno);
    }
  }
  // A file replaced keeps its copy: that is where its bytes are now.
  for (const Damaged& each : damaged) {
    if (!each.written) platform::undo_file_aside(each.at, each.aside);
  }
  auto how = [&](const Damaged& each) {
    if (each.written) return kept_aside_text(each.aside);
    if (!each.error.empty()) return "it stays in place and is not written over (it cannot be set aside: " + each.error + ")";
    if (!failure.empty()) return "it stays in place (the list that replaces it could not be written: " + failure + ")";
    return std::string("it stays in place and is not written over");
  };
  std::string line;
  size_t at = 0;
  if (!reading.damage.empty()) line = file + " cannot be used (" + reading.damage + "); " + how(damaged[at++]);
  if (!reading.backup_damage.empty()) {
    line += (line.empty() ? file + " is missing and " + name + ".bak cannot be used ("
                          : "; " + name + ".bak cannot be used either (") +
            reading.backup_damage + "); " + how(damaged[at]);
  }
  const bool replaced = kept && failure.empty();
  if (found) {
    line += ", and the mods enabled in " + name + ".bak are used";
  } else if (!replaced) {
    line += ", and no mod is enabled until it is mended";
  } else if (reading.backup_damage.empty()) {
    line += ", and no mod is enabled until it is mended and put back in its place";
  } else {
    line += ", and no mod is enabled until a kept file is mended and renamed " + name;
  }
  note(line);
  std::fflush(stdout);
}

}  // namespace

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
  if (damaged) replace_damaged_list(context, path, reading, found, note);
}

}  // namespace quorl::mods
