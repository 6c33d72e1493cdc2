/*
 * Keeps the opened mods in one append-only list and refers to them elsewhere by their index in it,
 * with side maps from id and file name to that index. Adding a mod appends it to the list and to
 * the order; enabling one records its id and walks its required dependencies into a separate set.
 * Queries then resolve an id or a position in the order to an index and copy values out of the
 * mod's manifest. Changes to settings are posted to a queue that one background thread drains,
 * started by the first post and joined by the destructor.
 */
#include "mods/manager.h"

#include <algorithm>

#include "mods/config_queue.h"

namespace quorl::mods {

ModDetails ModHandle::get_mod_details_record() const {
  // The values are matched to the fields of ModDetails by position, so the two orders must change
  // together.
  return ModDetails{manifest.mod_id,
                    manifest.display_name,
                    manifest.description,
                    manifest.short_description,
                    manifest.version,
                    manifest.authors,
                    manifest.dependencies,
                    manifest.enabled_by_default,
                    manifest.custom_gamemode};
}

// Needs `code_context` filled first, since each export is an index into its function list. If
// functions 4 and 9 are exported under the same name in that order, the name maps to 4, because
// try_emplace leaves an existing entry alone.
void ModHandle::build_exported_functions_by_name() {
  exported_functions_by_name.clear();
  for (size_t function_index : code_context->exported_functions) {
    exported_functions_by_name.try_emplace(code_context->functions[function_index].name, function_index);
  }
}

// The number stored is the event's position within this mod's own symbol list, not a number across
// mods.
void ModHandle::build_events_by_name() {
  events_by_name.clear();
  for (size_t event = 0; event < code_context->event_symbols.size(); ++event) {
    events_by_name.try_emplace(code_context->event_symbols[event].name, event);
  }
}

ModContext::ModContext(RuntimeServices& runtime_services, std::chrono::milliseconds quiet_window)
    : runtime(&runtime_services),
      config_quiet_window(quiet_window),
      config_queue(std::make_unique<ModConfigQueue>()) {
  // Each index is taken just before its push_back, so code becomes type 0 and the cartridge patch
  // type 1. The patch type has no enable handler.
  code_content_type = content_types.size();
  content_types.push_back({"mod_syms.bin", &ModContext::queue_code_mod});
  rom_patch_content_type = content_types.size();
  content_types.push_back({"patch.bps", nullptr});
  register_container_type("mfm", {}, true);
}

ModContext::~ModContext() {
  // Not joinable means no action was ever posted. Otherwise the end marker goes in behind the
  // actions already posted, and the join keeps the members alive until the thread, which holds a
  // reference to this object, has finished.
  if (config_saver_thread.joinable()) {
    config_queue->queue.enqueue(ModConfigQueueEnd{});
    config_saver_thread.join();
  }
}

void ModContext::post_config_action(ModConfigQueueAction action) {
  // Concurrent first callers wait here until the thread exists. The flag is set after the thread
  // is constructed, so a failed start leaves it false and a later post tries again.
  std::call_once(config_saver_once, [this] {
    config_saver_thread = std::thread(mod_config_saver_thread, std::ref(*this));
    config_saver_running = true;
  });
  config_queue->queue.enqueue(std::move(action));
}

void ModContext::register_game_mod_id(const std::string& mod_game_id) {
  // Numbers follow registration order: the first game gets 0, the next 1. Registering an id again
  // keeps its number, so indices already stored in mods stay valid.
  mod_game_ids.try_emplace(mod_game_id, mod_game_ids.size());
}

bool ModContext::register_container_type(const std::string& extension, std::vector<size_t> supported_content_types,
                                         bool requires_manifest) {
  // Content types must be registered before a container that names them. An empty list passes and
  // stands for every type.
  for (size_t type : supported_content_types) {
    if (type >= content_types.size()) return false;
  }
  // The extension comes without its dot: "mfm" is stored as ".mfm", while ".mfm" is refused. A
  // second registration of the same extension returns false and leaves the first in place.
  if (extension.find('.') != std::string::npos) return false;
  return container_types.try_emplace("." + extension, ModContainerType{std::move(supported_content_types), requires_manifest})
      .second;
}

void ModContext::set_mods_json_path(const std::filesystem::path& path) { mods_json_path = path; }

void ModContext::set_mod_config_folder(const std::filesystem::path& path) { mod_config_folder = path; }

void ModContext::set_latest_game_mode(const std::string& game_mode) {
  {
    // The action carries no value, so the mode is stored before it is posted. The inner scope
    // releases the mutex before the queue is touched.
    std::lock_guard lock(mod_state_mutex);
    latest_game_mode = game_mode;
  }
  post_config_action(ModConfigSetLatestGamemode{});
}

std::vector<ModDetails> ModContext::get_mod_details(const std::string& mod_game_id) const {
  std::vector<ModDetails> result;
  size_t game_index = kNoIndex;
  // An empty id selects the mods of all games, while an unregistered one gives an empty list.
  // Results follow `mod_order`, not the order of opening.
  if (!mod_game_id.empty()) {
    auto it = mod_game_ids.find(mod_game_id);
    if (it == mod_game_ids.end()) return result;
    game_index = it->second;
  }
  for (size_t mod_index : mod_order) {
    const ModHandle& mod = opened_mods[mod_index];
    if (!mod_game_id.empty()) {
      const auto& games = mod.game_indices;
      if (std::find(games.begin(), games.end(), game_index) == games.end()) continue;
    }
    result.push_back(mod.get_mod_details_record());
  }
  return result;
}

bool ModContext::get_details_for_mod(const std::string& mod_id, ModDetails& details) const {
  auto it = opened_mods_by_id.find(mod_id);
  if (it == opened_mods_by_id.end()) return false;
  details = opened_mods[it->second].get_mod_details_record();
  return true;
}

config::ConfigValue ModContext::get_mod_config_value_unlocked(size_t mod_index, const std::string& option_id) {
  if (mod_index >= opened_mods.size()) return {};
  // The lock lasts until the returned value has been built, so the saver thread and this lookup
  // don't use the configuration at the same time.
  std::lock_guard lock(mod_config_mutex);
  return config::get_config_value(opened_mods[mod_index].config, option_id);
}

std::string ModContext::get_mod_display_name(size_t mod_index) const {
  return opened_mods[mod_index].manifest.display_name;
}

std::string ModContext::get_mod_id(size_t mod_index) const { return opened_mods[mod_index].manifest.mod_id; }

std::filesystem::path ModContext::get_mod_file_path(size_t mod_index) const {
  return opened_mods[mod_index].manifest.mod_root_path;
}

std::pair<std::string, std::string> ModContext::get_mod_import_names(size_t mod_index, size_t import_index) const {
  const Mipsforge::Context& code = *opened_mods[mod_index].code_context;
  // An import names its source by an index into the code's dependency names, so both indices must
  // come from the same mod's `code_context`.
  const Mipsforge::ImportSymbol& import = code.import_symbols[import_index];
  return {code.dependency_names[import.dependency_index], import.base.name};
}

Version ModContext::get_mod_version(size_t mod_index) const { return opened_mods[mod_index].manifest.version; }

// Reads the table made by `rebuild_mod_order_lookup`, which must run again after mods are added or
// reordered.
size_t ModContext::get_mod_order_position(size_t mod_index) const { return mod_order_lookup[mod_index]; }

int32_t ModContext::is_dependency_met(size_t mod_index, const std::string& mod_id) const {
  const ModManifest& manifest = opened_mods[mod_index].manifest;
  auto dependency = manifest.dependencies_by_id.find(mod_id);
  if (dependency == manifest.dependencies_by_id.end()) return 1;
  // Looks among the loaded mods, so a dependency that is opened but not loaded gives 2, even when
  // it is optional.
  auto loaded = loaded_mods_by_id.find(mod_id);
  if (loaded == loaded_mods_by_id.end()) return 2;
  const Version& required = manifest.dependencies[dependency->second].version;
  const Version& present = opened_mods[loaded->second].manifest.version;
  return version_older(present, required) ? 3 : 0;
}

bool ModContext::is_mod_enabled(const std::string& mod_id) const { return enabled_mods.contains(mod_id); }

bool ModContext::is_mod_auto_enabled(const std::string& mod_id) const { return auto_enabled_mods.contains(mod_id); }

size_t ModContext::add_opened_mod(ModManifest&& manifest, config::Config&& config, std::vector<size_t>&& game_indices,
                                  std::vector<size_t>&& content_type_indices, std::vector<uint8_t>&& thumbnail) {
  std::lock_guard lock(mod_state_mutex);
  const size_t mod_index = opened_mods.size();
  // Both keys are read before the manifest is moved away below. For a repeated id the first mod
  // keeps the entry; for a repeated file name the newest takes it.
  opened_mods_by_id.try_emplace(manifest.mod_id, mod_index);
  opened_mods_by_file[manifest.mod_root_path.filename().native()] = mod_index;
  ModHandle mod;
  mod.manifest = std::move(manifest);
  mod.config = std::move(config);
  mod.game_indices = std::move(game_indices);
  mod.content_types = std::move(content_type_indices);
  mod.thumbnail = std::move(thumbnail);
  // Growing the list can move the handles, so a reference to a ModHandle must not be kept across
  // this call; the index stays good.
  opened_mods.push_back(std::move(mod));
  mod_order.push_back(mod_index);
  return mod_index;
}

void ModContext::enable_mod(const std::string& mod_id) {
  std::lock_guard lock(mod_state_mutex);
  if (!opened_mods_by_id.contains(mod_id)) return;
  // A mod that is already enabled returns here without its dependencies being walked again.
  if (!enabled_mods.insert(mod_id).second) return;
  // A work list replaces recursion. An id is pushed only when newly added to `auto_enabled_mods`,
  // so dependency cycles end.
  std::vector<std::string> work{mod_id};
  while (!work.empty()) {
    const std::string id = std::move(work.back());
    work.pop_back();
    auto mod = opened_mods_by_id.find(id);
    if (mod == opened_mods_by_id.end()) continue;
    for (const ModDependency& dependency : opened_mods[mod->second].manifest.dependencies) {
      if (dependency.optional) continue;
      // Ids that no opened mod has go in as well; loading reports them missing.
      if (auto_enabled_mods.insert(dependency.mod_id).second) work.push_back(dependency.mod_id);
    }
  }
}

std::vector<std::string> ModContext::mods_to_disable(const std::vector<std::string>& mod_ids) const {
  std::lock_guard lock(mod_state_mutex);
  // Example: A requires B, B requires C, A and B are enabled and C failed. From A the walk reaches
  // B, then C, so A is listed; B is listed too. C is listed only if it is itself in
  // `enabled_mods`, not when it was merely enabled automatically.
  const std::unordered_set<std::string> failed(mod_ids.begin(), mod_ids.end());
  std::vector<std::string> result;
  for (const std::string& enabled : enabled_mods) {
    // The mod and everything it enables, as enable_mod walks it.
    std::unordered_set<std::string> reached{enabled};
    std::vector<std::string> work{enabled};
    bool needs_failed = failed.contains(enabled);
    while (!work.empty() && !needs_failed) {
      // The id is moved out before pop_back destroys its slot, and pushes further down may
      // reallocate the list.
      const std::string id = std::move(work.back());
      work.pop_back();
      auto mod = opened_mods_by_id.find(id);
      if (mod == opened_mods_by_id.end()) continue;
      for (const ModDependency& dependency : opened_mods[mod->second].manifest.dependencies) {
        if (dependency.optional || !reached.insert(dependency.mod_id).second) continue;
        if (failed.contains(dependency.mod_id)) needs_failed = true;
        work.push_back(dependency.mod_id);
      }
    }
    if (needs_failed) result.push_back(enabled);
  }
  // The set has no fixed iteration order; sorting makes the result repeatable.
  std::sort(result.begin(), result.end());
  return result;
}

void ModContext::rebuild_mod_order_lookup() {
  // Inverts `mod_order`: an order of {2, 0, 1} gives positions {1, 2, 0}. Mods absent from the
  // order keep `kNoIndex`, and entries beyond the opened mods are skipped.
  mod_order_lookup.assign(opened_mods.size(), kNoIndex);
  for (size_t position = 0; position < mod_order.size(); ++position) {
    if (mod_order[position] < mod_order_lookup.size()) mod_order_lookup[mod_order[position]] = position;
  }
}

void ModContext::queue_code_mod(ModContext& context, ModHandle& mod) {
  // The loaded set must be filled before this handler runs, as a mod not in it is silently left
  // out. Indices are queued in the order of the calls.
  auto loaded = context.loaded_mods_by_id.find(mod.manifest.mod_id);
  if (loaded != context.loaded_mods_by_id.end()) context.loaded_code_mods.push_back(loaded->second);
}

ModContext& mod_context() {
  // Initialization of a function-local static is thread-safe, and its destructor at exit stops the
  // saver thread.
  static ModContext context;
  return context;
}

}  // namespace quorl::mods
