/*
 * Turns a mod's settings document into the values of its store and back. On the way in,
 * apply_mod_config_document runs the caller's check and then has config_value_from_json read each
 * option of the schema; on the way out, mod_config_to_json puts the object from
 * config_storage_to_json beside the mod's id and version. The schema drives both directions, so a
 * stored member that names no option is ignored on loading and is absent from the next document.
 */
#include "mods/config_storage.h"

#include <system_error>
#include <nlohmann/json.hpp>

#include "mods/json_input.h"

namespace quorl::config {
namespace {

using json = nlohmann::json;

// Compares keys without regard to ASCII case, so "HIGH" in a file finds the choice "High". The
// first match wins. The pointer leads into the option's own list and is good only while that list
// is unchanged.
const ConfigEnumOption* find_choice(const ConfigOptionEnum& data, std::string_view text) {
  for (const auto& choice : data.options) {
    if (equals_ignore_ascii_case(choice.key, text)) return &choice;
  }
  return nullptr;
}

}  // namespace

bool apply_mod_config_document(Config& config, const json& doc, const DocumentCheck& check) {
  bool ok = true;
  // A discarded document skips both the check and the loop: the values stay as they are and the
  // result is still true.
  if (!doc.is_discarded()) {
    if (!check(doc)) {
      ok = false;
    } else {
      static const json null_value;
      static const json no_members = json::object();
      // A check may accept a document without a "storage" object; each option then reads as null
      // and gets its default.
      const json* storage = &no_members;
      if (doc.is_object()) {
        auto it = doc.find("storage");
        if (it != doc.end() && it->is_object()) storage = &*it;
      }
      for (const ConfigOption& option : config.schema.options) {
        auto member = storage->find(option.id);
        const json& value = member == storage->end() ? null_value : *member;
        config.values[option.id] = config_value_from_json(config, value, option);
      }
    }
  }
  // Runs after the loop, when the new values are all in place, and also when the document was
  // refused.
  update_option_dependencies(config);
  return ok;
}

DocumentCheck mod_config_check(const std::string& mod_id) {
  // The id is captured by value because the returned check outlives this call's argument.
  return [mod_id](const json& doc) {
    if (!doc.is_object()) return false;
    auto id = doc.find("mod_id");
    if (id == doc.end() || !id->is_string() || id->get_ref<const std::string&>() != mod_id) return false;
    auto storage = doc.find("storage");
    return storage != doc.end() && storage->is_object();
  };
}

ConfigValue config_value_from_json(const Config& /*config*/, const json& value, const ConfigOption& option) {
  switch (option.type) {
    case ConfigOptionType::Enum: {
      const auto& data = std::get<ConfigOptionEnum>(option.type_data);
      if (value.is_string()) {
        if (const ConfigEnumOption* choice = find_choice(data, value.get_ref<const std::string&>())) {
          return enum_value(choice->value);
        }
      }
      return enum_value(data.default_index);
    }
    case ConfigOptionType::Number:
      // Accepts integer and floating JSON numbers alike, so a 3 written for an option of precision
      // 0 comes back as 3.0.
      if (value.is_number()) return number_value(value.get<double>());
      return number_value(std::get<ConfigOptionNumber>(option.type_data).default_value);
    case ConfigOptionType::String:
      if (value.is_string()) return string_value(value.get<std::string>());
      return string_value(std::get<ConfigOptionString>(option.type_data).default_value);
    case ConfigOptionType::Bool:
      if (value.is_boolean()) return bool_value(value.get<bool>());
      return bool_value(std::get<ConfigOptionBool>(option.type_data).default_value);
    case ConfigOptionType::None:
      break;
  }
  return {};
}

json config_storage_to_json(const Config& config) {
  json storage = json::object();
  for (const ConfigOption& option : config.schema.options) {
    const ConfigValue value = get_config_value(config, option.id);
    switch (option.type) {
      case ConfigOptionType::Enum: {
        // A value whose kind differs from the option's is left out, here and in the cases below;
        // the next load then gives that option its default.
        if (value_type(value) != ConfigOptionType::Enum) break;
        const uint32_t chosen = std::get<1>(value);
        for (const auto& choice : std::get<ConfigOptionEnum>(option.type_data).options) {
          // The value is matched against choice.value, not the position in the list. If no choice
          // has it, no member is written.
          if (choice.value == chosen) {
            storage[option.id] = choice.key;
            break;
          }
        }
        break;
      }
      case ConfigOptionType::Number: {
        if (value_type(value) != ConfigOptionType::Number) break;
        const double number = std::get<2>(value);
        if (std::get<ConfigOptionNumber>(option.type_data).precision == 0) {
          storage[option.id] = clamp_to_int32(number);
        } else {
          storage[option.id] = number;
        }
        break;
      }
      case ConfigOptionType::String:
        if (value_type(value) == ConfigOptionType::String) storage[option.id] = std::get<3>(value);
        break;
      case ConfigOptionType::Bool:
        if (value_type(value) == ConfigOptionType::Bool) storage[option.id] = std::get<4>(value);
        break;
      case ConfigOptionType::None:
        break;
    }
  }
  return storage;
}

json mod_config_to_json(const Config& config, const Version& project_version) {
  return json{{"mod_id", config.mod_id},
              {"mod_version", config.mod_version},
              {"quorl_version", version_to_text(project_version)},
              {"storage", config_storage_to_json(config)}};
}

}  // namespace quorl::config
