#pragma once
// The options a mod declares in its manifest and the per-mod store of their current values.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace quorl::config {

enum class ConfigOptionType : uint32_t {
  None = 0,
  Enum = 1,
  Number = 2,
  String = 3,
  Bool = 4,
};

// "Enum", "Number", "String", "Bool" (exact case); None for any other name.
ConfigOptionType config_option_type_from_name(std::string_view name);

// The value of one option. The alternative's index is its `ConfigOptionType`: none, the Enum
// choice's value, a Number, a String, a Bool.
using ConfigValue = std::variant<std::monostate, uint32_t, double, std::string, bool>;

inline ConfigValue enum_value(uint32_t v) { return ConfigValue(std::in_place_index<1>, v); }
inline ConfigValue number_value(double v) { return ConfigValue(std::in_place_index<2>, v); }
inline ConfigValue string_value(std::string v) { return ConfigValue(std::in_place_index<3>, std::move(v)); }
inline ConfigValue bool_value(bool v) { return ConfigValue(std::in_place_index<4>, v); }
inline ConfigOptionType value_type(const ConfigValue& v) { return static_cast<ConfigOptionType>(v.index()); }

struct ConfigEnumOption {
  uint32_t value = 0;  // the choice's position in the option's list
  std::string key;
  std::string label;
};

struct ConfigOptionEnum {
  std::vector<ConfigEnumOption> options;
  uint32_t default_index = 0;
};

struct ConfigOptionNumber {
  double min = 0;
  double max = 0;
  double step = 0;
  int32_t precision = 0;
  bool percent = false;
  double default_value = 0;
};

struct ConfigOptionString {
  std::string default_value;
};

struct ConfigOptionBool {
  bool default_value = false;
};

// Indexed like `ConfigOptionType`.
using ConfigOptionTypeData =
    std::variant<std::monostate, ConfigOptionEnum, ConfigOptionNumber, ConfigOptionString, ConfigOptionBool>;

struct ConfigOption {
  std::string id;
  std::string name;
  std::string description;
  ConfigOptionType type = ConfigOptionType::None;
  ConfigOptionTypeData type_data;
};

// One kind of option dependency ("disabled_from" or "hidden_from"), by option position.
struct ConfigOptionDependencies {
  std::map<size_t, std::set<size_t>> dependents_by_controller;
  std::map<size_t, std::vector<ConfigValue>> matches_by_dependent;
};

struct ConfigSchema {
  std::vector<ConfigOption> options;                       // in file order
  std::unordered_map<std::string, size_t> options_by_id;  // a later option takes a repeated id over
  ConfigOptionDependencies disable_dependencies;
  ConfigOptionDependencies hidden_dependencies;
};

// One mod's configuration: its schema and the current value of each option.
struct Config {
  std::string name = "Mod Config";
  std::string mod_id;
  std::string file_name;    // mod id + ".json"
  std::string mod_version;  // written as "mod_version"
  ConfigSchema schema;
  std::unordered_map<std::string, ConfigValue> values;
  std::set<size_t> disabled_options;  // derived from the values through disable_dependencies
  std::set<size_t> hidden_options;    // derived from the values through hidden_dependencies
};

// The option's default as a value of its type (none for an option without a type).
ConfigValue default_config_value(const ConfigOption& option);

// Appends the option, indexes its id and sets its value to the default.
void add_config_option(Config& config, ConfigOption option);
void set_config_mod_id(Config& config, const std::string& mod_id);
void set_config_mod_version(Config& config, const std::string& version_text);
// The stored value; else the named option's default; else none.
ConfigValue get_config_value(const Config& config, const std::string& option_id);
// Recomputes the disabled and hidden sets from the current values.
void update_option_dependencies(Config& config);

// A double cut toward zero into a 32-bit integer, clamped to its range first.
int32_t clamp_to_int32(double value);

// ASCII-only case-insensitive equality, as option choices are compared.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace quorl::config
