/*
 * Keeps a mod's option list, its current values and the sets of disabled and hidden options
 * derived from them. Adding an option stores its default, and lookups fall back to that default
 * when no value is stored. The derived sets are not kept up to date by themselves, so
 * update_option_dependencies has to run after values or dependencies change.
 */
#include "mods/config.h"

#include <algorithm>
#include <cmath>

namespace quorl::config {

ConfigOptionType config_option_type_from_name(std::string_view name) {
  static const std::unordered_map<std::string_view, ConfigOptionType> names = {
      {"Enum", ConfigOptionType::Enum},
      {"Number", ConfigOptionType::Number},
      {"String", ConfigOptionType::String},
      {"Bool", ConfigOptionType::Bool},
  };
  auto it = names.find(name);
  return it == names.end() ? ConfigOptionType::None : it->second;
}

// The type and the alternative held in type_data must agree, because std::get throws
// std::bad_variant_access on a mismatch.
ConfigValue default_config_value(const ConfigOption& option) {
  switch (option.type) {
    case ConfigOptionType::Enum:
      return enum_value(std::get<ConfigOptionEnum>(option.type_data).default_index);
    case ConfigOptionType::Number:
      return number_value(std::get<ConfigOptionNumber>(option.type_data).default_value);
    case ConfigOptionType::String:
      return string_value(std::get<ConfigOptionString>(option.type_data).default_value);
    case ConfigOptionType::Bool:
      return bool_value(std::get<ConfigOptionBool>(option.type_data).default_value);
    case ConfigOptionType::None:
      break;
  }
  return {};
}

// The position is taken before the append, and the option is moved last because its id and default
// are still read. With a repeated id, the value is reset to the later option's default and the id
// leads to the later option, while the earlier one stays in the list.
void add_config_option(Config& config, ConfigOption option) {
  const size_t position = config.schema.options.size();
  config.values[option.id] = default_config_value(option);
  config.schema.options_by_id[option.id] = position;
  config.schema.options.push_back(std::move(option));
}

void set_config_mod_id(Config& config, const std::string& mod_id) {
  config.mod_id = mod_id;
  config.file_name = mod_id + ".json";
}

void set_config_mod_version(Config& config, const std::string& version_text) {
  config.mod_version = version_text;
}

ConfigValue get_config_value(const Config& config, const std::string& option_id) {
  if (auto it = config.values.find(option_id); it != config.values.end()) return it->second;
  if (auto it = config.schema.options_by_id.find(option_id); it != config.schema.options_by_id.end()) {
    return default_config_value(config.schema.options[it->second]);
  }
  return {};
}

namespace {
// Collects the positions of dependents whose match list contains a controller's current value. If
// option 0 holds Enum value 2 and option 3 depends on it with Enum 2 in its list, 3 goes into the
// set; a Number 2 would not match. One matching controller is enough.
void evaluate(const Config& config, const ConfigOptionDependencies& deps, std::set<size_t>& out) {
  out.clear();
  for (size_t controller = 0; controller < config.schema.options.size(); ++controller) {
    auto dependents = deps.dependents_by_controller.find(controller);
    if (dependents == deps.dependents_by_controller.end()) continue;
    const ConfigValue value = get_config_value(config, config.schema.options[controller].id);
    for (size_t dependent : dependents->second) {
      auto matches = deps.matches_by_dependent.find(dependent);
      if (matches == deps.matches_by_dependent.end()) continue;
      // Equality of variants compares the alternative first, then the value.
      if (std::find(matches->second.begin(), matches->second.end(), value) != matches->second.end()) {
        out.insert(dependent);
      }
    }
  }
}
}  // namespace

void update_option_dependencies(Config& config) {
  evaluate(config, config.schema.disable_dependencies, config.disabled_options);
  evaluate(config, config.schema.hidden_dependencies, config.hidden_options);
}

int32_t clamp_to_int32(double value) {
  // NaN passes through std::clamp unchanged, and converting it to an integer is undefined, so it
  // is handled first.
  if (std::isnan(value)) return 0;
  // 3e9 becomes 2147483647, and -2.7 is left alone here and cut to -2 below.
  const double clamped = std::clamp(value, -2147483648.0, 2147483647.0);
  return static_cast<int32_t>(clamped);  // in range, so the cut toward zero is defined
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds only A to Z, whatever the locale, so bytes of multi-byte UTF-8 characters must match
    // exactly.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace quorl::config
