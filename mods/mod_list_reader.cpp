/*
 * Turns a mod list document into the caller's latest game mode, enabled set and order. A stream is
 * parsed first and given up on when that yields a discarded value. The document is then applied
 * member by member, so one of the wrong type does not stop the others, and a member that is absent
 * leaves its output as it was.
 */
#include "mods/mod_list_reader.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "mods/json_input.h"

namespace quorl::mods {
namespace {

using json = nlohmann::json;

bool all_strings(const json& array) {
  return std::all_of(array.begin(), array.end(), [](const json& element) { return element.is_string(); });
}

}  // namespace

void apply_mods_list(const json& doc, std::string& latest_game_mode, std::unordered_set<std::string>& enabled_mods,
                     std::vector<std::string>& mod_order, ModListMembers* members) {
  ModListMembers seen;
  if (!doc.is_object()) return;
  if (auto enabled = doc.find("enabled_mods"); enabled != doc.end()) {
    if (enabled->is_array() && all_strings(*enabled)) {
      // Ids are added to whatever the caller's set already holds, while the order below is cleared
      // first.
      for (const json& id : *enabled) enabled_mods.insert(id.get<std::string>());
      seen.enabled_given = true;
    } else {
      seen.ignored.push_back("enabled_mods");
    }
  }
  if (auto order = doc.find("mod_order"); order != doc.end()) {
    if (order->is_array()) {
      mod_order.clear();
      seen.order_given = true;
      // For ["a", 5] the order ends up empty, with order_given true and "mod_order" also listed as
      // ignored.
      if (all_strings(*order)) {
        for (const json& id : *order) mod_order.push_back(id.get<std::string>());
      } else {
        seen.ignored.push_back("mod_order");
      }
    } else {
      seen.ignored.push_back("mod_order");
    }
  }
  if (auto game_mode = doc.find("latest_game_mode"); game_mode != doc.end()) {
    latest_game_mode = game_mode->is_string() ? game_mode->get<std::string>() : std::string();
    if (!game_mode->is_string()) seen.ignored.push_back("latest_game_mode");
  }
  if (members != nullptr) *members = std::move(seen);
}

bool read_mods_list(std::istream& stream, std::string& latest_game_mode, std::unordered_set<std::string>& enabled_mods,
                    std::vector<std::string>& mod_order) {
  const json doc = read_first_json_value(stream);
  if (doc.is_discarded()) return false;
  apply_mods_list(doc, latest_game_mode, enabled_mods, mod_order);
  return true;
}

}  // namespace quorl::mods
