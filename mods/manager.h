#pragma once
// The mod manager: every opened mod, the user's order and enabled sets, the games mods are for,
// and what loading mods changed.
//
// Locks, in the order they are taken: the runtime's mod lock (held by the caller of every
// operation here but `get_mod_config_value_unlocked`; the manager never takes it), then
// `mod_state_mutex`, then `mod_config_mutex`. The configuration saver thread takes only the last
// two.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "mods/config.h"
#include "mods/config_storage.h"
#include "mods/errors.h"
#include "mods/manifest.h"
#include "mods/native_library.h"
#include "mods/runtime_services.h"
#include "mods/translator/context.h"
#include "runtime/version.h"

namespace quorl::mods {

class ModContext;
struct ModHandle;

// Marks an absent index (no game loaded, no position in the order).
inline constexpr size_t kNoIndex = static_cast<size_t>(-1);

using ContentEnabledHandler = void (*)(ModContext& context, ModHandle& mod);

// A kind of content, known by the file a package holds for it.
struct ModContentType {
  std::string content_filename;
  ContentEnabledHandler on_enabled = nullptr;
};

// A kind of package file, keyed by "." + extension.
struct ModContainerType {
  std::vector<size_t> supported_content_types;  // empty: every content type
  bool requires_manifest = true;
};

// Work for the configuration saver thread.
struct ModConfigQueueSaveMod {
  std::string mod_id;
};
struct ModConfigQueueSave {};
struct ModConfigQueueEnd {};
struct ModConfigSetLatestGamemode {};
using ModConfigQueueAction =
    std::variant<ModConfigQueueSaveMod, ModConfigQueueSave, ModConfigQueueEnd, ModConfigSetLatestGamemode>;

// The queue behind `config_queue` (mods/config_queue.h), kept out of this header.
struct ModConfigQueue;

// What the manager tells about one mod: copies of its manifest's values.
struct ModDetails {
  std::string mod_id;
  std::string display_name;
  std::string description;
  std::string short_description;
  Version version;
  std::vector<std::string> authors;
  std::vector<ModDependency> dependencies;
  bool enabled_by_default = false;
  bool custom_gamemode = false;
};

// One failure of loading the enabled mods.
struct ModLoadErrorDetails {
  std::string mod_id;
  ModLoadError error = ModLoadError::Good;
  std::string error_param;
};

// One opened mod. Moved, never copied, when the list of opened mods grows.
struct ModHandle {
  ModManifest manifest;
  config::Config config;  // read and written under mod_config_mutex
  std::vector<uint32_t> section_load_addresses;
  std::vector<size_t> content_types;  // ascending content-type indices
  std::vector<uint8_t> thumbnail;
  std::vector<size_t> game_indices;
  // The mod's code as its symbol file describes it, filled while mods load; owned so that what
  // refers to it stays valid when the list of opened mods grows.
  std::unique_ptr<Mipsforge::Context> code_context = std::make_unique<Mipsforge::Context>();
  std::unordered_map<std::string, size_t> exported_functions_by_name;  // -> function index
  std::unordered_map<std::string, size_t> events_by_name;              // -> event number in the mod
  // Made runnable while mods load: the translated code or the offline mod's native library.
  std::unique_ptr<ModCodeHandle> code_handle;
  // The extra libraries the manifest lists, each kept whether or not it loaded, and their
  // exports by name.
  std::vector<std::unique_ptr<NativeLibrary>> loaded_native_libraries;
  std::unordered_map<std::string, quorl_func*> native_library_exports;

  ModDetails get_mod_details_record() const;
  // Rebuild the maps from `code_context`: each export (event) by name, the first of a name
  // keeping it.
  void build_exported_functions_by_name();
  void build_events_by_name();
};

using PathText = std::filesystem::path::string_type;

// A hooked point of a game function: its code section's cartridge address, its console address,
// and whether the hook runs on the function's return.
struct HookTarget {
  uint32_t section_rom = 0;
  uint32_t function_vram = 0;
  bool at_return = false;
  bool operator==(const HookTarget&) const = default;
};

// A native entry overwritten with a jump: the 16 bytes that stood there, and for a replacement the
// id of the mod whose function replaced it.
struct PatchedEntry {
  std::array<uint8_t, 16> original{};
  std::string mod_id;
};

struct HookTargetHash {
  size_t operator()(const HookTarget& target) const noexcept {
    const uint64_t key = (uint64_t{target.section_rom} << 32) ^ target.function_vram;
    return std::hash<uint64_t>{}(key) ^ (target.at_return ? 0x9E3779B97F4A7C15ull : 0);
  }
};

class ModContext {
 public:
  // `runtime` must outlive the manager. The saver thread starts with the first posted action and
  // writes after `config_quiet_window` without further actions.
  explicit ModContext(RuntimeServices& runtime = default_runtime_services(),
                      std::chrono::milliseconds config_quiet_window = std::chrono::seconds(1));
  ~ModContext();
  ModContext(const ModContext&) = delete;
  ModContext& operator=(const ModContext&) = delete;

  // Registration.
  void register_game_mod_id(const std::string& mod_game_id);
  bool register_container_type(const std::string& extension, std::vector<size_t> supported_content_types,
                               bool requires_manifest);
  void set_mods_json_path(const std::filesystem::path& path);
  void set_mod_config_folder(const std::filesystem::path& path);
  void set_latest_game_mode(const std::string& game_mode);

  // Queries.
  std::vector<ModDetails> get_mod_details(const std::string& mod_game_id) const;
  // False (and `details` untouched) when no opened mod has the id.
  bool get_details_for_mod(const std::string& mod_id, ModDetails& details) const;
  // Takes mod_config_mutex itself; none for an index that names no opened mod.
  config::ConfigValue get_mod_config_value_unlocked(size_t mod_index, const std::string& option_id);
  // The index-based queries below take the index of an opened mod.
  std::string get_mod_display_name(size_t mod_index) const;
  std::string get_mod_id(size_t mod_index) const;
  std::filesystem::path get_mod_file_path(size_t mod_index) const;
  // (id of the dependency it comes from, function name) of an import of the mod's code.
  std::pair<std::string, std::string> get_mod_import_names(size_t mod_index, size_t import_index) const;
  Version get_mod_version(size_t mod_index) const;
  size_t get_mod_order_position(size_t mod_index) const;
  // 0 met, 1 not a dependency of the mod, 2 no loaded mod has the id, 3 the loaded one is older.
  int32_t is_dependency_met(size_t mod_index, const std::string& mod_id) const;
  bool is_mod_enabled(const std::string& mod_id) const;
  bool is_mod_auto_enabled(const std::string& mod_id) const;
  // The ids to take out of `enabled_mods` so that none of `mod_ids` is enabled for loading: each
  // enabled one, and each enabled mod whose required dependencies reach one. Ascending.
  std::vector<std::string> mods_to_disable(const std::vector<std::string>& mod_ids) const;

  // Changes.
  size_t add_opened_mod(ModManifest&& manifest, config::Config&& config, std::vector<size_t>&& game_indices,
                        std::vector<size_t>&& content_types, std::vector<uint8_t>&& thumbnail);
  // Enables the mod and, transitively, every required dependency (into auto_enabled_mods).
  void enable_mod(const std::string& mod_id);
  void rebuild_mod_order_lookup();
  // The settings files of the opened mods lie here, through the runtime's file services.
  config::ConfigFiles config_files() const { return {mod_config_folder, runtime, &file_notes}; }

  // Hands an action to the saver thread, starting it on first use. Any thread may post.
  void post_config_action(ModConfigQueueAction action);
  bool config_saver_started() const { return config_saver_running.load(); }

  // The seam to the runtime; install the runtime's own before other threads use the manager.
  void set_runtime_services(RuntimeServices& services) { runtime = &services; }

  // The handler of the "mod_syms.bin" content type: queues a chosen mod's code.
  static void queue_code_mod(ModContext& context, ModHandle& mod);

  // Fields. Those of the opened mods, their order, the enabled sets and latest_game_mode are
  // guarded by mod_state_mutex against the saver thread; configuration values by
  // mod_config_mutex.
  std::vector<ModContentType> content_types;
  std::unordered_map<std::string, ModContainerType> container_types;
  std::unordered_map<std::string, size_t> mod_game_ids;
  std::vector<ModHandle> opened_mods;
  std::unordered_map<std::string, size_t> opened_mods_by_id;
  std::unordered_map<PathText, size_t> opened_mods_by_file;
  std::vector<size_t> mod_order;
  std::vector<size_t> mod_order_lookup;
  mutable std::mutex mod_state_mutex;
  std::unordered_set<std::string> opened_mod_ids;
  std::unordered_set<std::string> enabled_mods;
  std::unordered_set<std::string> auto_enabled_mods;
  std::unordered_map<std::string, size_t> loaded_mods_by_id;
  std::filesystem::path mods_json_path;
  // Packages of the mods folder that the last scan could not open.
  size_t unopened_packages = 0;
  // An id "mods.json" gives that no opened mod has, kept in the file while a package did not open
  // (it may be that package's): whether the file enables it, and the opened mod it follows in the
  // file's order (empty: it comes first).
  struct KeptListEntry {
    std::string mod_id;
    bool enabled = false;
    std::string after;
  };
  std::vector<KeptListEntry> kept_list_entries;
  // Held while "mods.json" is written: the saver thread and a failed start may both write it.
  std::mutex mods_json_file_mutex;
  std::filesystem::path mod_config_folder;
  mutable std::mutex mod_config_mutex;
  std::vector<size_t> loaded_code_mods;
  // Slot number of every hooked point; a new target takes the number of entries held.
  std::unordered_map<HookTarget, size_t, HookTargetHash> hook_slots;
  // Per hook slot: the mod's own code already carries that slot's hook calls.
  std::vector<bool> hook_slot_handled;
  size_t event_count = 0;
  // Game functions' native entries that replacements overwrote, and those that hook patch code
  // overwrote; unloading writes their bytes back.
  std::unordered_map<quorl_func*, PatchedEntry> patched_base_functions;
  std::unordered_map<quorl_func*, PatchedEntry> hook_patched_entries;
  // Each entry of the runtime's function map that a load set, with what it held before (null:
  // no entry), in the order set; undone in reverse when the load fails.
  std::vector<std::pair<uint32_t, quorl_func*>> function_map_changes;
  // The trampolines linking made; unloading frees them.
  std::vector<Mipsforge::BoundTrampoline> bound_trampolines;
  // The re-translated hooked game functions and built-in patch functions of the current load, and
  // those of earlier loads: patch code lives as long as the manager.
  std::unique_ptr<ModCodeHandle> base_patch_code;
  std::unique_ptr<ModCodeHandle> builtin_patch_hook_code;
  std::vector<std::unique_ptr<ModCodeHandle>> retired_patch_code;
  // Console bytes the current load placed (0 when none is loaded), answered again to a repeated
  // load.
  uint32_t loaded_bytes_used = 0;
  size_t code_content_type = kNoIndex;
  size_t rom_patch_content_type = kNoIndex;
  size_t active_game_index = kNoIndex;
  std::string latest_game_mode;
  // The lines the scan and "mods.json" printed about files they refused or set aside, for the
  // report of a failed start. Written on the main thread before the game start thread exists.
  mutable std::vector<std::string> file_notes;
  RuntimeServices* runtime;
  const std::chrono::milliseconds config_quiet_window;
  std::unique_ptr<ModConfigQueue> config_queue;

 private:
  std::once_flag config_saver_once;
  std::atomic<bool> config_saver_running{false};
  std::thread config_saver_thread;
};

// The saver thread's body: runs until it takes ModConfigQueueEnd.
void mod_config_saver_thread(ModContext& context);

// The process's one mod manager, made on first use and destroyed at exit.
ModContext& mod_context();

}  // namespace quorl::mods
