// A mod's settings file on disk: found, read (with its ".bak" as the fallback) and written.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "mods/config_storage.h"
#include "mods/json_input.h"
#include "runtime/safe_file.h"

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

  // A file refused here stays as the player left it until the mod's options are next written,
  // which sets it aside first (write_mod_config); each refusal says what the mod uses instead.
  const std::filesystem::path path = files.path_of(config);
  const std::filesystem::path backup = append_path_suffix(path, ".bak");
  const std::string mod = "mod " + config.mod_id;
  bool of_another_kind = false;  // a document was read that is not the mod's settings file
  // How a file that is there but not used is said: "cannot be used (why)", or that it is not the
  // mod's settings file. Empty when the file is used or missing.
  auto judge = [&](const std::filesystem::path& at) {
    const JsonFileReading reading = mods::read_json_file(at, mods::kMaxModConfigFileSize, doc);
    if (reading.state == JsonFileReading::State::refused) return "cannot be used (" + reading.why + ")";
    if (reading.state == JsonFileReading::State::read && !check(doc)) {
      doc = json(json::value_t::discarded);
      of_another_kind = true;
      return "is not the settings file of " + mod + " (its \"mod_id\" must be \"" + config.mod_id +
             "\" and its \"storage\" an object)";
    }
    return std::string();
  };
  const std::string main = judge(path);
  if (doc.is_discarded()) {
    const std::string fallback = judge(backup);
    const std::string bak = mods::path_text(backup.filename());
    std::string line = mods::path_text(path) + (main.empty() ? " is missing" : " " + main);
    if (!fallback.empty()) line += (main.empty() ? " and " : ", and ") + bak + " " + fallback;
    if (!doc.is_discarded()) {
      note(files, line + "; " + mod + " uses the values of " + bak);
    } else if (!main.empty() || !fallback.empty()) {
      note(files, line + "; " + mod + " starts from its defaults");
    }
  }
  std::fflush(stdout);
  // Nothing read keeps the defaults and succeeds; only a document of another kind fails.
  const bool applied = apply_mod_config_document(config, doc, check);
  return applied && !(doc.is_discarded() && of_another_kind);
}

bool parse_mod_config_storage(const std::string& mod_id, Config& config, const ConfigFiles& files) {
  return load_mod_config(config, files, mod_config_check(mod_id));
}

bool write_mod_config(const Config& config, const json& document, const ConfigFiles& files) {
  if (config.file_name.empty()) return false;
  const std::filesystem::path path = files.path_of(config);
  // A file there, or a ".bak", that the load would not take is set aside before the write.
  const DocumentCheck check = mod_config_check(config.mod_id);
  const mods::FileReadRule rule{mods::kMaxModConfigFileSize, [&](const json& doc) {
                                  if (check(doc)) return std::string();
                                  return "it is not the settings file of mod " + config.mod_id +
                                         ": its \"mod_id\" must be \"" + config.mod_id +
                                         "\" and its \"storage\" an object";
                                }};
  // Invalid UTF-8 in a text is replaced rather than thrown on.
  return mods::write_text_safely(*files.runtime, path, document.dump(4, ' ', false, json::error_handler_t::replace),
                                 rule);
}

}  // namespace quorl::config
