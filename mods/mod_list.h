#pragma once
// "mods.json": the enabled mods, their order and the latest game mode, kept between runs.
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "mods/manager.h"
#include "mods/runtime_services.h"

namespace quorl::mods {

// Reads the file, falling back to its ".bak" when it is missing or not JSON. False (outputs
// untouched) when neither gives a document. Members of the wrong type are handled one by one:
// "enabled_mods" and "mod_order" only take arrays of strings, "latest_game_mode" reads a
// non-string as empty text.
bool read_mods_json(const std::filesystem::path& path, RuntimeServices& runtime, std::string& latest_game_mode,
                    std::unordered_set<std::string>& enabled_mods, std::vector<std::string>& mod_order);

// Writes the file through the safe write, "enabled_mods" in ascending byte order so the file is
// stable between runs. False when the temporary file cannot be written whole or the commit
// fails; the previous file and its ".bak" then stay as they were.
bool write_mods_json(const std::filesystem::path& path, RuntimeServices& runtime, const std::string& latest_game_mode,
                     const std::unordered_set<std::string>& enabled_mods, const std::vector<std::string>& mod_order);

// Applies the file to the freshly scanned mods: mods it does not list come first in mod index
// order, the listed ones follow in its order; it enables the mods it lists as enabled, and the
// unlisted mods that are enabled by default.
void load_mods_config(ModContext& context);

}  // namespace quorl::mods
