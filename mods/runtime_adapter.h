/*
 * Lets the runtime work with mods through the abstract runtime::ModServices, in strings, indices,
 * int codes and runtime structs instead of the manager's own types. ManagerModServices only
 * borrows a ModContext, and install_mod_manager_services puts an instance over the process's
 * manager in place. Error codes from scanning and loading are meant to come back to the matching
 * text method.
 */
#pragma once
// Answers the runtime's questions to the mod system (runtime/mod_services.h) from a mod manager.
#include "mods/manager.h"
#include "runtime/mod_services.h"

namespace quorl::mods {

class ManagerModServices : public runtime::ModServices {
 public:
  // The context is kept by reference, so it must outlive this object.
  explicit ManagerModServices(ModContext& context) : context_(context) {}

  void configure_instruction_decoder() override;
  void register_config_exports() override;
  void register_hook_exports() override;
  void register_game_mod_id(const std::string& mod_game_id) override;
  // Forgets the mods opened before, so a mod index taken before the call may name another mod
  // after it, or none.
  std::vector<runtime::ModOpenError> scan_mods_folder(const std::filesystem::path& folder) override;
  void load_mods_config() override;
  // Takes the codes of scan_mods_folder; those of load_mods belong to a separate enum and go to
  // mod_load_error_text.
  std::string mod_open_error_text(int code) override;
  std::string mod_load_error_text(int code) override;
  bool save_mod_list() override;
  std::vector<std::string> mods_to_disable(const std::vector<std::string>& mod_ids) override;
  std::filesystem::path mod_list_path() override;
  std::vector<std::string> mod_file_notes() override;
  // Empty when no opened mod has this id.
  std::filesystem::path mod_package_path(const std::string& mod_id) override;
  // Loads the mods for the game's mod game id; on success adds the bytes they take to `ram_used`.
  std::vector<runtime::ModLoadError> load_mods(const GameEntry& game, const std::string& game_mode, uint8_t* rdram,
                                               uint32_t load_address, uint32_t& ram_used) override;
  void run_hook(uint8_t* rdram, quorl_context* ctx, size_t slot) override;

  void set_mods_json_path(const std::filesystem::path& path) override;
  void set_mod_config_folder(const std::filesystem::path& path) override;
  void set_latest_game_mode(const std::string& game_mode) override;
  std::vector<runtime::ModSummary> get_mod_details(const std::string& mod_game_id) override;
  bool is_mod_enabled(const std::string& mod_id) override;
  bool is_mod_auto_enabled(const std::string& mod_id) override;
  runtime::ModConfigValue get_mod_config_value(size_t mod_index, const std::string& option_id) override;
  std::string get_mod_display_name(size_t mod_index) override;
  std::string get_mod_id(size_t mod_index) override;
  std::filesystem::path get_mod_file_path(size_t mod_index) override;
  std::pair<std::string, std::string> get_mod_import_names(size_t mod_index, size_t import_index) override;
  Version get_mod_version(size_t mod_index) override;
  int32_t is_dependency_met(size_t mod_index, const std::string& mod_id) override;

 private:
  ModContext& context_;
};

// Installs services backed by the process's mod manager (`mod_context()`) into the runtime.
void install_mod_manager_services();

}  // namespace quorl::mods
