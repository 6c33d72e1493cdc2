#pragma once
// "mods.json": the enabled mods, their order and the latest game mode, kept between runs.
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "mods/manager.h"
#include "mods/mod_list_reader.h"
#include "mods/runtime_services.h"

namespace quorl::mods {

// What `read_mods_json` found.
struct ModListReading {
  bool from_backup = false;  // the document came from the ".bak"
  // Why the file itself cannot be used when something is at its path ("it is not JSON: line 3,
  // ..."); empty when it was read or is missing.
  std::string damage;
  // Why the ".bak" cannot be used when it was tried and something is at its path; else empty.
  std::string backup_damage;
  ModListMembers members;  // of the document used
};

// Reads the file, falling back to its ".bak" when it is missing, refused (not a regular file,
// larger than kMaxModListFileSize) or not a JSON object. False (outputs untouched) when neither
// gives a document. Members of the wrong type are handled one by one: "enabled_mods" and
// "mod_order" only take arrays of strings, "latest_game_mode" reads a non-string as empty text.
bool read_mods_json(const std::filesystem::path& path, RuntimeServices& runtime, std::string& latest_game_mode,
                    std::unordered_set<std::string>& enabled_mods, std::vector<std::string>& mod_order,
                    ModListReading* reading = nullptr);

// What `read_mods_json` takes from the file or its ".bak": a JSON object of at most
// kMaxModListFileSize bytes.
const FileReadRule& mods_json_rule();

// Writes the file through the safe write, "enabled_mods" in ascending byte order so the file is
// stable between runs. A file there or a ".bak" that cannot be read is set aside first
// (`write_text_safely`). False when that cannot be done, when the temporary file cannot be
// written whole or the commit fails; the previous file and its ".bak" then stay as they were.
bool write_mods_json(const std::filesystem::path& path, RuntimeServices& runtime, const std::string& latest_game_mode,
                     const std::unordered_set<std::string>& enabled_mods, const std::vector<std::string>& mod_order);

// Writes the manager's enabled set, order and latest game mode to its "mods.json" now (the
// saver thread's write, and a failed start's before the program ends), with the ids it keeps for
// packages that did not open in their places. False when there is no path or the write failed.
bool save_mods_json(ModContext& context);

// Applies the file to the freshly scanned mods: mods it does not list come first in mod index
// order, the listed ones follow in its order; it enables the mods it lists as enabled, and the
// unlisted mods that are enabled by default. A file that gives "enabled_mods" but no "mod_order"
// (written by hand) lists every mod: only the mods it names are enabled.
//
// A file that is there but cannot be used is kept as "mods.json.bad" (or ".bad2", ... when that
// is taken: an earlier one is never replaced, and an earlier copy of the same bytes is named
// instead of a new one), where no later write touches it, and so is a ".bak" tried in its place
// that cannot be used ("mods.json.bak.bad", ...); each is then replaced by the list now in effect
// before the start goes on, with one line saying why and what is used instead: the ".bak" when
// that reads, else no mod is enabled (nothing the player may have turned off runs). When one
// cannot be kept or the new list cannot be written, the files stay in place as they are (and are
// not written over while they cannot be kept), and the line says why. Ids the file names that no opened mod has are said in one line: the
// next write leaves them out when every package opened, and otherwise keeps them where they are,
// enabled or not (one may be the id of the package that did not open).
void load_mods_config(ModContext& context);

}  // namespace quorl::mods
