// A mod's settings file on disk: found, read (with its ".bak" as the fallback) and written.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "mods/config_storage.h"
#include "mods/json_input.h"

namespace quorl::config {

using json = nlohmann::json;
using mods::JsonFileReading;

namespace {

void note(const ConfigFiles& files, const std::string& line) {
  std::printf("%s\n", line.c_str());
  if (files.notes != nullptr) files.notes->push_back(line);
}

}  // namespace

bool load_mod_config(Config& config, const ConfigFiles& files, const DocumentCheck& check) {
  json doc(json::value_t::discarded);
  if (config.file_name.empty()) return apply_mod_config_document(config, doc, check);

  // The file is never rewritten on its own, so a file refused here stays as the player left it;
  // each refusal says what the mod uses instead.
  const std::filesystem::path path = files.path_of(config);
  std::filesystem::path backup = path;
  backup += ".bak";
  const std::string file = mods::path_text(path);
  const std::string mod = "mod " + config.mod_id;
  const JsonFileReading main = mods::read_json_file(path, mods::kMaxModConfigFileSize, doc);
  std::filesystem::path used = path;
  if (doc.is_discarded()) {
    const JsonFileReading fallback = mods::read_json_file(backup, mods::kMaxModConfigFileSize, doc);
    const bool from_backup = fallback.state == JsonFileReading::State::read;
    if (from_backup) used = backup;
    const std::string instead =
        from_backup ? mod + " uses the values of " + backup.filename().string() : mod + " starts from its defaults";
    if (main.state == JsonFileReading::State::refused) {
      note(files, file + " cannot be used (" + main.why + "); " + instead);
    } else if (from_backup) {
      note(files, file + " is missing; " + instead);
    }
  }
  const bool applied = apply_mod_config_document(config, doc, check);
  if (!applied) {
    note(files, mods::path_text(used) + " is not the settings file of " + mod + " (its \"mod_id\" must be \"" +
                    config.mod_id + "\" and its \"storage\" an object); " + mod + " starts from its defaults");
  }
  std::fflush(stdout);
  return applied;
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
