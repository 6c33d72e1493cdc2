#pragma once
// Mod packages in the "mods" folder: folders and zip archives, their file sources, and the scan
// that opens each of them into the manager.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mods/errors.h"
#include "mods/manager.h"
#include "mods/manifest.h"
#include "mods/package_limits.h"
#include "platform/zip_reader.h"

namespace quorl::mods {

// A folder package.
class LooseModFileHandle : public ModFileHandle {
 public:
  explicit LooseModFileHandle(std::filesystem::path root) : root_path(std::move(root)) {}
  // Reads at most kMaxPackageFileSize bytes, with one line naming the file when it is there but
  // not read.
  std::vector<uint8_t> read_file(const std::string& filename, bool& good) const override;
  bool file_exists(const std::string& filename) const override;
  std::vector<uint8_t> read_file_within(const std::string& filename, uint64_t limit, bool& good,
                                        std::string& why) const override;

  std::filesystem::path root_path;
};

// A zip package; the archive file stays open for the handle's life.
class ZipModFileHandle : public ModFileHandle {
 public:
  // Ok, or why the archive cannot be read.
  platform::ZipOpenResult open(const std::filesystem::path& path) {
    path_ = path;
    return zip_.open(path);
  }
  // Why the last open failed (platform::ZipArchive::open_error).
  std::string open_error() const { return zip_.open_error(); }
  // As the folder's: at most kMaxPackageFileSize bytes, a line when an entry is not read.
  std::vector<uint8_t> read_file(const std::string& filename, bool& good) const override;
  bool file_exists(const std::string& filename) const override;
  std::vector<uint8_t> read_file_within(const std::string& filename, uint64_t limit, bool& good,
                                        std::string& why) const override;

 private:
  std::filesystem::path path_;
  platform::ZipReader zip_;
};

// One package that failed to open.
struct ModOpenErrorDetails {
  std::filesystem::path mod_path;
  ModOpenError error = ModOpenError::Good;
  std::string error_param;
};

// Forgets every opened mod, then opens each entry of `mods_folder` (no recursion, in listing
// order), printing "Skipping non-mod ..." or "Opening mod ..." for each. Returns the failures in
// the order they occurred. A missing folder gives nothing; an entry whose status cannot be read
// fails with code 1; a listing that breaks off ends the scan with what was opened so far.
std::vector<ModOpenErrorDetails> scan_mods_folder(ModContext& context, const std::filesystem::path& mods_folder);

// Opens one package (a folder or a registered container file) into the manager.
ModOpenError open_mod_entry(ModContext& context, const std::filesystem::path& path, std::string& detail,
                            const std::vector<size_t>& supported_content_types, bool requires_manifest);

// Reads the manifest of a package whose `mod_root_path` and `file_handle` are set, checks its id
// and games, finds its content, loads its settings and thumbnail and adds it to the manager.
ModOpenError read_mod_manifest(ModContext& context, ModManifest& manifest, std::string& detail,
                               const std::vector<size_t>& supported_content_types, bool requires_manifest);

}  // namespace quorl::mods
