/*
 * Turns the bytes of a mod's "mod.json" into a ModManifest and an option schema, stopping at the
 * first problem with an error code and a detail text. Small readers look up one key and report a
 * Field, and manifest_status or option_status turns that into the code for its level.
 * parse_mod_manifest takes the top-level keys in a fixed order and hands the option schema to
 * parse_schema last. That schema is read in two passes, so that an option can depend on one listed
 * after it. The remaining functions check ids, split dependency strings, read package files up to
 * a size limit and build a manifest for a package without one.
 */
#include "mods/manifest.h"

#include <nlohmann/json.hpp>

#include "mods/json_input.h"

namespace quorl::mods {
namespace {

using json = nlohmann::json;
using config::ConfigOption;
using config::ConfigOptionType;
using config::ConfigValue;

// Absent and WrongType stay apart because a missing optional key is fine while a wrong type is an
// error even there. A JSON null counts as WrongType, since the key is there.
enum class Field { Present, Absent, WrongType };

// Writes `out` only when the result is Present, as do the bool and number readers below. Callers
// rely on this: they put the default in `out` first and it survives a missing key.
Field read_string(const json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return Field::Absent;
  if (!it->is_string()) return Field::WrongType;
  out = it->get_ref<const std::string&>();
  return Field::Present;
}

// Takes only JSON true and false; 0, 1 or "true" is WrongType.
Field read_bool(const json& obj, const char* key, bool& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return Field::Absent;
  if (!it->is_boolean()) return Field::WrongType;
  out = it->get<bool>();
  return Field::Present;
}

// Signed, unsigned and floating JSON numbers all read as double.
Field read_number(const json& obj, const char* key, double& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return Field::Absent;
  if (!it->is_number()) return Field::WrongType;
  out = it->get<double>();
  return Field::Present;
}

// An empty array is accepted and leaves `out` empty. On false, `out` may hold the elements before
// the first one that is not a string.
bool string_array(const json& value, std::vector<std::string>& out) {
  if (!value.is_array()) return false;
  out.clear();
  for (const json& element : value) {
    if (!element.is_string()) return false;
    out.push_back(element.get_ref<const std::string&>());
  }
  return true;
}

// An absent key leaves `out` as it was, but a wrong type may already have changed it.
Field read_string_array(const json& obj, const char* key, std::vector<std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return Field::Absent;
  return string_array(*it, out) ? Field::Present : Field::WrongType;
}

// Keys of "mod.json": a missing required key is 15, a wrong type always 8.
ModOpenError manifest_status(Field field, bool required, const char* key, std::string& detail) {
  // `detail` is written only on failure, so a run of successful checks leaves it alone.
  if (field == Field::Present || (field == Field::Absent && !required)) return ModOpenError::Good;
  detail = key;
  return field == Field::Absent ? ModOpenError::MissingManifestField
                                : ModOpenError::IncorrectManifestFieldType;
}

// Keys of one option object: a missing required key is 9, a wrong type always 10.
ModOpenError option_status(Field field, bool required, const char* key, std::string& detail) {
  if (field == Field::Present || (field == Field::Absent && !required)) return ModOpenError::Good;
  detail = key;
  return field == Field::Absent ? ModOpenError::MissingConfigSchemaField
                                : ModOpenError::IncorrectConfigSchemaType;
}

// The key is required. A missing or mistyped one puts the key in `detail`, while text that does
// not parse puts the text itself there and returns `syntax_error`, which lets each version key
// have its own code.
ModOpenError read_version_field(const json& obj, const char* key, ModOpenError syntax_error,
                                Version& out, std::string& detail) {
  std::string text;
  if (auto e = manifest_status(read_string(obj, key, text), true, key, detail); e != ModOpenError::Good) {
    return e;
  }
  if (!parse_version(text, out)) {
    detail = text;
    return syntax_error;
  }
  return ModOpenError::Good;
}

// Called once for each of the two dependency keys and appends to the same list, so the order of
// the calls sets the order of the entries. A missing key adds nothing.
ModOpenError read_dependencies(const json& obj, const char* key, bool optional, ModManifest& manifest,
                               std::string& detail) {
  std::vector<std::string> entries;
  Field field = read_string_array(obj, key, entries);
  if (auto e = manifest_status(field, false, key, detail); e != ModOpenError::Good) return e;
  for (const std::string& entry : entries) {
    std::optional<ModDependency> dependency = parse_dependency_string(entry);
    if (!dependency) {
      detail = entry;
      return ModOpenError::InvalidDependencyString;
    }
    dependency->optional = optional;
    // The size before the push is the index this entry is about to get, and the id must be copied
    // before the entry is moved from. try_emplace keeps an existing id: with "a" required at index
    // 0 and again optional at index 1, the map still gives 0.
    manifest.dependencies_by_id.try_emplace(dependency->mod_id, manifest.dependencies.size());
    manifest.dependencies.push_back(std::move(*dependency));
  }
  return ModOpenError::Good;
}

// The index of the choice whose key equals `text` ignoring ASCII case.
const config::ConfigEnumOption* find_choice(const config::ConfigOptionEnum& data, std::string_view text) {
  for (const auto& choice : data.options) {
    if (config::equals_ignore_ascii_case(choice.key, text)) return &choice;
  }
  return nullptr;
}

// A missing "options" gives an enum without choices, and then any "default" fails because it
// matches none.
ModOpenError parse_enum_option(const json& obj, ConfigOption& option, std::string& detail) {
  config::ConfigOptionEnum data;
  std::vector<std::string> choices;
  if (auto e = option_status(read_string_array(obj, "options", choices), false, "options", detail);
      e != ModOpenError::Good) {
    return e;
  }
  for (size_t i = 0; i < choices.size(); ++i) {
    // Each text is compared with the ones before it. For "On", "off", "ON" the check fails at i =
    // 2, j = 0. Without it, find_choice could reach only the first of two equal texts.
    for (size_t j = 0; j < i; ++j) {
      if (config::equals_ignore_ascii_case(choices[i], choices[j])) {
        detail = "options";
        return ModOpenError::DuplicateEnumStrings;
      }
    }
    // A choice's number is its position in the array, and its text fills both string members.
    data.options.push_back({static_cast<uint32_t>(i), choices[i], choices[i]});
  }
  std::string default_text;
  Field field = read_string(obj, "default", default_text);
  if (auto e = option_status(field, false, "default", detail); e != ModOpenError::Good) return e;
  if (field == Field::Present) {
    // The pointer leads into `data.options`, so it must be used before `data` is moved below. With
    // the choices "Low" and "High", the default "high" gives index 1.
    const config::ConfigEnumOption* choice = find_choice(data, default_text);
    if (!choice) {
      detail = "default";
      return ModOpenError::InvalidConfigSchemaDefault;
    }
    data.default_index = choice->value;
  }
  option.type_data = std::move(data);
  return ModOpenError::Good;
}

ModOpenError parse_number_option(const json& obj, ConfigOption& option, std::string& detail) {
  config::ConfigOptionNumber data;
  // Read as a double so that it can share the loop with the other three, then narrowed after it.
  double precision = 0;
  // The explicit type on the first pair sets the type of the whole list. A key that is absent
  // leaves the initial value of its target.
  for (auto [key, target] : {std::pair<const char*, double*>{"min", &data.min},
                             {"max", &data.max},
                             {"step", &data.step},
                             {"precision", &precision}}) {
    if (auto e = option_status(read_number(obj, key, *target), false, key, detail); e != ModOpenError::Good) {
      return e;
    }
  }
  // A plain cast of a double outside the int32 range would be undefined behaviour, hence the
  // clamp.
  data.precision = config::clamp_to_int32(precision);
  if (auto e = option_status(read_bool(obj, "percent", data.percent), false, "percent", detail);
      e != ModOpenError::Good) {
    return e;
  }
  if (auto e = option_status(read_number(obj, "default", data.default_value), false, "default", detail);
      e != ModOpenError::Good) {
    return e;
  }
  option.type_data = data;
  return ModOpenError::Good;
}

// First pass over one element of "options": reads the option and adds it to the configuration.
ModOpenError parse_config_schema(const json& obj, config::Config& config, std::string& detail) {
  // An element that is not an object is reported as lacking "id", the first key that would be
  // looked up.
  if (!obj.is_object()) {
    detail = "id";
    return ModOpenError::MissingConfigSchemaField;
  }
  ConfigOption option;
  for (auto [key, target] : {std::pair<const char*, std::string*>{"id", &option.id}, {"name", &option.name}}) {
    if (auto e = option_status(read_string(obj, key, *target), true, key, detail); e != ModOpenError::Good) {
      return e;
    }
  }
  if (auto e = option_status(read_string(obj, "description", option.description), false, "description", detail);
      e != ModOpenError::Good) {
    return e;
  }
  std::string type_name;
  if (auto e = option_status(read_string(obj, "type", type_name), true, "type", detail); e != ModOpenError::Good) {
    return e;
  }
  option.type = config::config_option_type_from_name(type_name);
  // The cases leave their result here so that one check below covers them all.
  ModOpenError e = ModOpenError::Good;
  switch (option.type) {
    case ConfigOptionType::Enum:
      e = parse_enum_option(obj, option, detail);
      break;
    case ConfigOptionType::Number:
      e = parse_number_option(obj, option, detail);
      break;
    case ConfigOptionType::String: {
      config::ConfigOptionString data;
      e = option_status(read_string(obj, "default", data.default_value), false, "default", detail);
      option.type_data = std::move(data);
      break;
    }
    case ConfigOptionType::Bool: {
      config::ConfigOptionBool data;
      e = option_status(read_bool(obj, "default", data.default_value), false, "default", detail);
      option.type_data = data;
      break;
    }
    // Without a usable type there are no further keys to read, so this leaves at once and the
    // option is not added.
    case ConfigOptionType::None:
      detail = "type";
      return ModOpenError::IncorrectConfigSchemaType;
  }
  // The option joins the configuration only once all its keys have passed; options added before it
  // stay there on failure.
  if (e != ModOpenError::Good) return e;
  config::add_config_option(config, std::move(option));
  return ModOpenError::Good;
}

// One "disabled_from" or "hidden_from" entry; false when it is present and invalid.
bool parse_option_dependency(const json& obj, const char* key, size_t position, const config::ConfigSchema& schema,
                             config::ConfigOptionDependencies& deps) {
  // Having no such entry is the normal case and counts as success.
  auto it = obj.find(key);
  if (it == obj.end()) return true;
  const json& entry = *it;
  if (!entry.is_object()) return false;
  std::string controller_id;
  if (read_string(entry, "id", controller_id) != Field::Present) return false;
  // This needs the first pass to be finished, since the controller may stand later in the array
  // than the option that names it.
  auto controller = schema.options_by_id.find(controller_id);
  if (controller == schema.options_by_id.end()) return false;
  auto matches = entry.find("matches");
  if (matches == entry.end()) return false;
  const ConfigOption& named = schema.options[controller->second];
  std::vector<ConfigValue> values;
  // Only enum and bool options can control another one. For an enum "matches" is an array of
  // choice texts, for a bool it is a single true or false.
  switch (named.type) {
    case ConfigOptionType::Enum: {
      if (!matches->is_array()) return false;
      const auto& data = std::get<config::ConfigOptionEnum>(named.type_data);
      for (const json& text : *matches) {
        // Reading ends at the first element that is not a string or names no choice; the values
        // found before it are kept, and the entry fails only if there are none.
        if (!text.is_string()) break;
        const config::ConfigEnumOption* choice = find_choice(data, text.get_ref<const std::string&>());
        if (!choice) break;
        values.push_back(config::enum_value(choice->value));
      }
      break;
    }
    case ConfigOptionType::Bool:
      if (!matches->is_boolean()) return false;
      values.push_back(config::bool_value(matches->get<bool>()));
      break;
    default:
      return false;
  }
  if (values.empty()) return false;
  // Nothing is recorded until every check has passed. If option 2 names option 0, whose choices
  // are "Easy" and "Hard", with "matches" of ["Hard"], then 2 joins the dependents of 0 and the
  // matches of 2 hold the value for choice 1.
  deps.dependents_by_controller[controller->second].insert(position);
  deps.matches_by_dependent[position] = std::move(values);
  return true;
}

// Both kinds may be given for one option; they go into separate records and have separate error
// codes.
ModOpenError parse_option_dependencies(const json& obj, size_t position, config::Config& config,
                                       std::string& detail) {
  config::ConfigSchema& schema = config.schema;
  if (!parse_option_dependency(obj, "disabled_from", position, schema, schema.disable_dependencies)) {
    detail = "disabled_from";
    return ModOpenError::InvalidDisableOptionDependency;
  }
  if (!parse_option_dependency(obj, "hidden_from", position, schema, schema.hidden_dependencies)) {
    detail = "hidden_from";
    return ModOpenError::InvalidHiddenOptionDependency;
  }
  return ModOpenError::Good;
}

ModOpenError parse_schema(const json& doc, config::Config& config, std::string& detail) {
  auto schema = doc.find("config_schema");
  if (schema == doc.end()) return ModOpenError::Good;
  // A wrong type of "config_schema" or of its "options" gives the manifest code, whereas a missing
  // "options" gives the schema code.
  if (!schema->is_object()) {
    detail = "config_schema";
    return ModOpenError::IncorrectManifestFieldType;
  }
  auto options = schema->find("options");
  if (options == schema->end()) {
    detail = "options";
    return ModOpenError::MissingConfigSchemaField;
  }
  if (!options->is_array()) {
    detail = "options";
    return ModOpenError::IncorrectManifestFieldType;
  }
  for (const json& option : *options) {
    if (auto e = parse_config_schema(option, config, detail); e != ModOpenError::Good) return e;
  }
  // `position` is the element's place in the array and must advance in step with the options the
  // first pass added.
  size_t position = 0;
  for (const json& option : *options) {
    if (auto e = parse_option_dependencies(option, position++, config, detail); e != ModOpenError::Good) return e;
  }
  return ModOpenError::Good;
}

// Spelled out because isalpha depends on the locale and is undefined for negative char values.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Built on read_file alone, so the size is compared once the whole file is in memory. A file of
// exactly `limit` bytes passes.
std::vector<uint8_t> ModFileHandle::read_file_within(const std::string& filename, uint64_t limit, bool& good,
                                                     std::string& why) const {
  why.clear();
  std::vector<uint8_t> bytes = read_file(filename, good);
  if (!good) {
    // `why` stays empty for a file that does not exist, which is how a caller tells missing from
    // unreadable.
    if (file_exists(filename)) why = "it cannot be read";
  } else if (bytes.size() > limit) {
    good = false;
    bytes.clear();
    why = "it is larger than " + std::to_string(limit) + " bytes";
  }
  return bytes;
}

bool is_valid_mod_id(std::string_view id) {
  // The empty test must come first, as id[0] needs at least one character.
  if (id.empty() || !(is_ascii_letter(id[0]) || id[0] == '_')) return false;
  for (char c : id) {
    if (!(is_ascii_letter(c) || is_ascii_digit(c) || c == '_')) return false;
  }
  return true;
}

bool is_valid_dependency_id(std::string_view id) { return id == "." || id == "*" || is_valid_mod_id(id); }

std::optional<ModDependency> parse_dependency_string(std::string_view entry) {
  ModDependency dependency;
  size_t colon = entry.find(':');
  // Without a colon this takes the whole entry, because substr cuts an npos length at the end.
  // "a:b:c" gives the id "a" and the version text "b:c".
  std::string_view id = entry.substr(0, colon);
  if (!is_valid_dependency_id(id)) return std::nullopt;
  dependency.mod_id = std::string(id);
  if (colon == std::string_view::npos) {
    dependency.version = Version{0, 0, 0, {}};
  } else if (!parse_version(entry.substr(colon + 1), dependency.version)) {
    return std::nullopt;
  }
  return dependency;
}

// The order of the checks decides which error a manifest with several problems reports. `config`
// is touched only by the last step, so an earlier failure leaves it unchanged.
ModOpenError parse_mod_manifest(std::span<const uint8_t> bytes, ModManifest& manifest, std::string& detail,
                                config::Config& config) {
  // Strict: no exceptions, no comments, nothing after the top-level value.
  // Where it is not JSON (or that it nests too deep) is the detail.
  const json doc = parse_bounded_json(bytes, &detail);
  if (doc.is_discarded()) return ModOpenError::FailedToParseManifest;
  if (!doc.is_object()) return ModOpenError::InvalidManifestSchema;

  std::string game_id;
  if (auto e = manifest_status(read_string(doc, "game_id", game_id), true, "game_id", detail);
      e != ModOpenError::Good) {
    return e;
  }
  // Game ids, dependencies and libraries are appended rather than assigned, so `manifest` should
  // come in empty.
  manifest.game_ids.push_back(game_id);

  if (auto e = manifest_status(read_string(doc, "id", manifest.mod_id), true, "id", detail); e != ModOpenError::Good) {
    return e;
  }
  // Text that breaks the id rules shares the code of a wrong type, with "id" as the detail.
  if (!is_valid_mod_id(manifest.mod_id)) {
    detail = "id";
    return ModOpenError::IncorrectManifestFieldType;
  }

  const std::pair<const char*, std::string*> texts[] = {{"display_name", &manifest.display_name},
                                                        {"description", &manifest.description},
                                                        {"short_description", &manifest.short_description}};
  bool required = true;  // only "display_name" of these
  for (auto [key, target] : texts) {
    if (auto e = manifest_status(read_string(doc, key, *target), required, key, detail); e != ModOpenError::Good) {
      return e;
    }
    required = false;
  }

  if (auto e = read_version_field(doc, "version", ModOpenError::InvalidVersionString, manifest.version, detail);
      e != ModOpenError::Good) {
    return e;
  }
  if (auto e = manifest_status(read_string_array(doc, "authors", manifest.authors), true, "authors", detail);
      e != ModOpenError::Good) {
    return e;
  }
  if (auto e = read_version_field(doc, "minimum_quorl_version", ModOpenError::InvalidMinimumVersionString,
                                  manifest.minimum_quorl_version, detail);
      e != ModOpenError::Good) {
    return e;
  }

  // The default goes in before the read, which leaves it alone when the key is absent.
  manifest.enabled_by_default = true;
  if (auto e = manifest_status(read_bool(doc, "enabled_by_default", manifest.enabled_by_default), false,
                               "enabled_by_default", detail);
      e != ModOpenError::Good) {
    return e;
  }
  manifest.custom_gamemode = false;
  if (auto e = manifest_status(read_bool(doc, "custom_gamemode", manifest.custom_gamemode), false,
                               "custom_gamemode", detail);
      e != ModOpenError::Good) {
    return e;
  }

  // Required entries must be read before optional ones: the list promises that order, and an id in
  // both keys then maps to its required entry.
  if (auto e = read_dependencies(doc, "dependencies", false, manifest, detail); e != ModOpenError::Good) return e;
  if (auto e = read_dependencies(doc, "optional_dependencies", true, manifest, detail); e != ModOpenError::Good) {
    return e;
  }

  if (auto libraries = doc.find("native_libraries"); libraries != doc.end()) {
    if (!libraries->is_object()) {
      detail = "native_libraries";
      return ModOpenError::IncorrectManifestFieldType;
    }
    // The JSON object keeps its members ordered by key; a repeated key holds its last value.
    for (const auto& [name, exports] : libraries->items()) {
      NativeLibraryManifest library{name, {}};
      // A library with an empty export array is accepted; one element that is not a string rejects
      // the manifest.
      if (!string_array(exports, library.exports)) {
        detail = "native_libraries";
        return ModOpenError::IncorrectManifestFieldType;
      }
      manifest.native_libraries.push_back(std::move(library));
    }
  }

  return parse_schema(doc, config, detail);
}

// Builds a new record and moves it over the old one, so nothing a previous parse left in
// `manifest` remains apart from the path and the file handle.
void fill_default_manifest(ModManifest& manifest, std::vector<std::string> registered_game_ids) {
  ModManifest fresh;
  fresh.mod_root_path = std::move(manifest.mod_root_path);
  fresh.file_handle = std::move(manifest.file_handle);
  fresh.game_ids = std::move(registered_game_ids);
  // Reads the path from `fresh`, since the one in `manifest` has been moved from. stem() drops
  // only the last extension: "pack.zip" gives "pack" and "pack.v2.zip" gives "pack.v2".
  fresh.mod_id = fresh.mod_root_path.stem().string();
  fresh.display_name = fresh.mod_id;
  fresh.authors = {"Unknown"};
  fresh.version = Version{0, 0, 0, {}};
  fresh.minimum_quorl_version = Version{0, 0, 0, {}};
  fresh.enabled_by_default = true;
  fresh.custom_gamemode = false;
  manifest = std::move(fresh);
}

}  // namespace quorl::mods
