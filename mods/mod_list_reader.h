#pragma once
// The members of a "mods.json" document, apart from finding and opening the file.
#include <istream>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quorl::mods {

// Which members a document gave in a form that was used, and which it gave in another.
struct ModListMembers {
  bool enabled_given = false;  // "enabled_mods" is an array of strings
  bool order_given = false;    // "mod_order" is an array (of strings, or else it empties the order)
  std::vector<std::string> ignored;  // members present with a type they cannot have, by name
};

// Takes the document's members one by one: "enabled_mods" and "mod_order" only as arrays of
// strings (an array holding anything else empties the order), "latest_game_mode" as a string
// (any other value reads as empty text); a document that is not an object changes nothing.
void apply_mods_list(const nlohmann::json& doc, std::string& latest_game_mode,
                     std::unordered_set<std::string>& enabled_mods, std::vector<std::string>& mod_order,
                     ModListMembers* members = nullptr);

// The first JSON value of `stream` applied as above. False (outputs untouched) when the stream
// holds no JSON value.
bool read_mods_list(std::istream& stream, std::string& latest_game_mode, std::unordered_set<std::string>& enabled_mods,
                    std::vector<std::string>& mod_order);

}  // namespace quorl::mods
