#pragma once
// Loading and writing one mod's settings file (mod id + ".json" in the "mod_config" folder).
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "mods/config.h"
#include "mods/runtime_services.h"
#include "runtime/version.h"

namespace quorl::config {

// Where a store's settings file lies and how files are opened and committed.
struct ConfigFiles {
  std::filesystem::path folder;
  mods::RuntimeServices* runtime = &mods::default_runtime_services();
  // When set, each line a load prints about a file it refused or replaced is kept here too.
  std::vector<std::string>* notes = nullptr;

  std::filesystem::path path_of(const Config& config) const { return folder / config.file_name; }
};

using DocumentCheck = std::function<bool(const nlohmann::json&)>;

// Loads the store's values from its file, falling back to the ".bak" when the file is missing,
// refused (not a regular file, larger than kMaxModConfigFileSize), not JSON or a document that
// fails the check. No file at all keeps the defaults and succeeds; when neither gives a document
// that passes the check and one of them failed it, the defaults stay and the result is false.
// The refusals, and a ".bak" taken, are one line naming the files. The disabled and hidden sets
// are recomputed in every case.
bool load_mod_config(Config& config, const ConfigFiles& files, const DocumentCheck& check);

// Applies one settings document (discarded when no file gave one) to the store as
// `load_mod_config` describes; no file system access.
bool apply_mod_config_document(Config& config, const nlohmann::json& doc, const DocumentCheck& check);
// The check of a mod's settings document: its "mod_id" is `mod_id` and its "storage" an object.
DocumentCheck mod_config_check(const std::string& mod_id);

// `load_mod_config` accepting a document whose "mod_id" is `mod_id` and whose "storage" is an
// object.
bool parse_mod_config_storage(const std::string& mod_id, Config& config, const ConfigFiles& files);

// The option's value read from a JSON member; a member of the wrong kind, or an Enum text that
// names no choice, gives the option's default.
ConfigValue config_value_from_json(const Config& config, const nlohmann::json& value, const ConfigOption& option);

// The "storage" object: one member per option, Enum by key text, Number as an integer when the
// precision is 0, String, Bool.
nlohmann::json config_storage_to_json(const Config& config);
// The whole settings document.
nlohmann::json mod_config_to_json(const Config& config, const Version& project_version);

// Writes the document pretty-printed (indent 4) through the safe write. A file there, or a ".bak",
// that the load would not take as the settings file of the store's mod is set aside first
// (mods::write_text_safely). False when that cannot be done or a step fails; the previous file
// and its ".bak" then stay as they were.
bool write_mod_config(const Config& config, const nlohmann::json& document, const ConfigFiles& files);

}  // namespace quorl::config
