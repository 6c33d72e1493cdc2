// A mod's settings file on disk: found, read (with its ".bak" as the fallback) and written.
#include <fstream>

#include <nlohmann/json.hpp>

#include "mods/config_storage.h"
#include "mods/json_input.h"

namespace quorl::config {

using json = nlohmann::json;

bool load_mod_config(Config& config, const ConfigFiles& files, const DocumentCheck& check) {
  json doc(json::value_t::discarded);
  if (!config.file_name.empty()) {
    const std::filesystem::path path = files.path_of(config);
    const auto mode = std::ios::in | std::ios::binary;
    std::ifstream stream;
    if (mods::is_regular_input(path)) stream.open(path, mode);
    doc = read_first_value(stream);
    std::filesystem::path backup = path;
    backup += ".bak";
    if (doc.is_discarded() && mods::is_regular_input(backup)) {
      files.runtime->open_backup_input(stream, path, mode);
      doc = read_first_value(stream);
    }
  }
  return apply_mod_config_document(config, doc, check);
}

bool parse_mod_config_storage(const std::string& mod_id, Config& config, const ConfigFiles& files) {
  return load_mod_config(config, files, mod_config_check(mod_id));
}

bool write_mod_config(const Config& config, const json& document, const ConfigFiles& files) {
  if (config.file_name.empty()) return false;
  const std::filesystem::path path = files.path_of(config);
  // Invalid UTF-8 in a text is replaced rather than thrown on.
  return mods::write_text_safely(*files.runtime, path, document.dump(4, ' ', false, json::error_handler_t::replace));
}

}  // namespace quorl::config
