#pragma once
// The manifest of a mod package ("mod.json") and its parse into a checked record.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mods/config.h"
#include "mods/errors.h"
#include "runtime/version.h"

namespace quorl::mods {

// The file source of one package (a folder or an archive). Names are relative to the package
// root.
class ModFileHandle {
 public:
  virtual ~ModFileHandle() = default;
  // The whole file; `good` is false (and the result empty) when it is absent or unreadable.
  virtual std::vector<uint8_t> read_file(const std::string& filename, bool& good) const = 0;
  virtual bool file_exists(const std::string& filename) const = 0;
  // The whole file when it holds at most `limit` bytes. When it is not read, `good` is false and
  // `why` says why ("it is not a regular file", "it is larger than ...", "it does not inflate
  // ..."), or is empty when the package has no such file. Prints nothing.
  virtual std::vector<uint8_t> read_file_within(const std::string& filename, uint64_t limit, bool& good,
                                                std::string& why) const;
};

struct ModDependency {
  std::string mod_id;
  Version version;
  bool optional = false;
};

struct NativeLibraryManifest {
  std::string name;
  std::vector<std::string> exports;
};

struct ModManifest {
  std::filesystem::path mod_root_path;  // the package's folder or file
  std::vector<std::string> game_ids;
  std::string mod_id;
  std::string display_name;
  std::string description;
  std::string short_description;
  std::vector<std::string> authors;
  std::vector<ModDependency> dependencies;  // required ones first, then optional ones
  std::unordered_map<std::string, size_t> dependencies_by_id;  // the first entry of an id keeps it
  Version minimum_quorl_version;
  Version version;
  bool enabled_by_default = false;
  bool custom_gamemode = false;
  std::vector<NativeLibraryManifest> native_libraries;  // ascending by name
  std::unique_ptr<ModFileHandle> file_handle;
};

// A mod's own id: an ASCII letter or "_" followed by ASCII letters, digits and "_". The id names
// the mod's settings file and save folder, so nothing that steers a path gets through.
bool is_valid_mod_id(std::string_view id);
// A dependency's id: a mod id, or "." (the mod itself) or "*" (the runtime).
bool is_valid_dependency_id(std::string_view id);

// "id" or "id:VERSION"; split at the first ":". Without a version the dependency asks for 0.0.0.
// `optional` is left false.
std::optional<ModDependency> parse_dependency_string(std::string_view entry);

// Fills `manifest` and the schema inside `config` from the bytes of "mod.json". On failure the
// code names the first problem and `detail` the key, text or entry (for text that is not JSON,
// where and why); both records may then be partly filled and are to be discarded.
ModOpenError parse_mod_manifest(std::span<const uint8_t> bytes, ModManifest& manifest,
                                std::string& detail, config::Config& config);

// The manifest of a package that needs none and has none: id and name from the package's file
// stem, every registered game, authors "Unknown", versions 0.0.0, enabled by default. Keeps
// `mod_root_path` and `file_handle`.
void fill_default_manifest(ModManifest& manifest, std::vector<std::string> registered_game_ids);

}  // namespace quorl::mods
