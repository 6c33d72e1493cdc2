/*
 * Finds the packages in the mods folder and registers those that can be opened. The scan resets
 * the shared mod state, opens each candidate as an archive or a folder behind a common file
 * handle, then reads its manifest, checks id and games, and gathers content types, settings and
 * thumbnail before adding it to the context. File reads have three outcomes: good; not good with
 * no reason, meaning the file is absent; and not good with a reason, meaning it is there but was
 * refused.
 */
#include "mods/packages.h"

#include <cstdio>
#include <system_error>

#include "mods/config_storage.h"
#include "mods/json_input.h"
#include "platform/safe_write.h"

namespace quorl::mods {
namespace fs = std::filesystem;

namespace {

std::string display_text(const fs::path& path) { return path_text(path); }

// Shared so that read_file can recognise this case by its text and word the message differently.
constexpr const char* kNotRegular = "it is not a regular file";

}  // namespace

std::vector<uint8_t> LooseModFileHandle::read_file_within(const std::string& filename, uint64_t limit, bool& good,
                                                          std::string& why) const {
  good = false;
  why.clear();
  const fs::path path = root_path / fs::path(filename);
  // Only a regular file is read, opened without waiting: a link to a device or a FIFO would
  // never end or never come.
  std::string text;
  platform::FileReadDetail detail;
  switch (platform::read_regular_file(path, text, limit, &detail)) {
    case platform::FileRead::read:
      good = true;
      return std::vector<uint8_t>(text.begin(), text.end());
    case platform::FileRead::missing:
      // The reason stays empty, which is how callers tell an absent file from an unreadable one.
      return {};
    case platform::FileRead::not_regular:
      why = kNotRegular;
      return {};
    case platform::FileRead::too_large:
      why = "it is larger than " + std::to_string(limit) + " bytes";
      return {};
    case platform::FileRead::failed:
      // The error number is a plain errno value, hence the generic category for its text.
      why = "it cannot be read: " + std::error_code(detail.error, std::generic_category()).message();
      return {};
  }
  return {};
}

// Reads up to the common package ceiling and prints the reason for a refusal; an absent file gives
// no message, so callers can probe for optional files.
std::vector<uint8_t> LooseModFileHandle::read_file(const std::string& filename, bool& good) const {
  std::string why;
  std::vector<uint8_t> bytes = read_file_within(filename, kMaxPackageFileSize, good, why);
  if (!why.empty()) {
    const std::string path = display_text(root_path / fs::path(filename));
    if (why == kNotRegular) {
      std::printf("%s is not a regular file; it is not read\n", path.c_str());
    } else {
      std::printf("%s is not read: %s\n", path.c_str(), why.c_str());
    }
  }
  return bytes;
}

bool LooseModFileHandle::file_exists(const std::string& filename) const {
  // A folder of that name counts as absent; anything else that is there (a device, a FIFO) is
  // present, so that reading it is refused with a reason rather than the file silently ignored.
  std::error_code ec;
  // fs::status follows links, so a link is judged by its target and one that leads nowhere counts
  // as absent.
  const fs::file_status status = fs::status(root_path / fs::path(filename), ec);
  return fs::exists(status) && !fs::is_directory(status);
}

std::vector<uint8_t> ZipModFileHandle::read_file_within(const std::string& filename, uint64_t limit, bool& good,
                                                        std::string& why) const {
  good = false;
  why.clear();
  std::vector<uint8_t> bytes;
  const auto index = zip_.find(filename);
  if (!index) return bytes;
  // The bytes count only when this succeeds; callers must look at good before using them.
  good = zip_.read(*index, bytes, limit);
  if (!good) {
    // An entry this program cannot decode is named as such; otherwise the archive's word on the
    // entry's size is checked against what really comes out.
    const std::optional<platform::ZipEntry> entry = zip_.entry(*index);
    const uint64_t declared = entry ? entry->size : 0;
    // The causes are tested from the most specific down, because an encrypted or undecodable entry
    // fails whatever its size. With a limit of 1000, a decodable entry declaring 1200 bytes gets
    // the size reason, while one declaring 800 that still fails is reported as damaged.
    if (entry && entry->encryption != 0) {
      why = "it is encrypted (" + platform::zip_encryption_name(entry->encryption) +
            " encryption), which this program cannot read";
    } else if (entry && !platform::zip_method_decodable(entry->method)) {
      why = "it is compressed with " + platform::zip_method_name(entry->method) + " (method " +
            std::to_string(entry->method) + "), which this program cannot decompress";
    } else if (declared > limit) {
      why = "it declares " + std::to_string(declared) + " bytes, more than the " + std::to_string(limit) + " read";
    } else {
      why = "it declares " + std::to_string(declared) +
            " bytes and does not inflate to exactly that with its checksum (the archive is damaged)";
    }
  }
  return bytes;
}

std::vector<uint8_t> ZipModFileHandle::read_file(const std::string& filename, bool& good) const {
  std::string why;
  std::vector<uint8_t> bytes = read_file_within(filename, kMaxPackageFileSize, good, why);
  if (!why.empty()) std::printf("%s in %s is not read: %s\n", filename.c_str(), display_text(path_).c_str(), why.c_str());
  return bytes;
}

bool ZipModFileHandle::file_exists(const std::string& filename) const { return zip_.find(filename).has_value(); }

// Each scan starts from nothing: state from the previous one is dropped even when the folder
// cannot be listed, in which case the error list is empty too. The mutex is held for the reset and
// for the final count, not by this function while packages are being opened.
std::vector<ModOpenErrorDetails> scan_mods_folder(ModContext& context, const fs::path& mods_folder) {
  {
    std::lock_guard lock(context.mod_state_mutex);
    context.opened_mods_by_id.clear();
    context.opened_mods_by_file.clear();
    context.opened_mods.clear();
    context.mod_order.clear();
    context.mod_order_lookup.clear();
    context.opened_mod_ids.clear();
    context.enabled_mods.clear();
    context.auto_enabled_mods.clear();
    context.file_notes.clear();
    context.kept_list_entries.clear();
    context.unopened_packages = 0;
  }

  std::vector<ModOpenErrorDetails> errors;
  std::error_code ec;
  fs::directory_iterator it(mods_folder, ec);
  if (ec) return errors;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    std::error_code status_ec;
    const fs::file_status status = fs::status(path, status_ec);

    const ModContainerType* container = nullptr;
    bool is_mod = false;
    // A path that no longer leads anywhere is left out of this case and ends up skipped as a
    // non-mod.
    if (status_ec && status.type() != fs::file_type::not_found) {
      // Its status cannot be read (a link loop, for one): opening it reports that.
      is_mod = true;
    } else if (fs::is_regular_file(status)) {
      // The extension includes its dot, so "a.zip" is looked up as ".zip". A regular file with an
      // unregistered extension is skipped.
      auto found = context.container_types.find(path.extension().string());
      if (found != context.container_types.end()) {
        container = &found->second;
        is_mod = true;
      }
    } else if (fs::is_directory(status)) {
      // A folder has no container type, so below it may hold every content type and must have a
      // manifest.
      is_mod = true;
    }

    if (!is_mod) {
      std::printf("Skipping non-mod %s%s\n", display_text(path.stem()).c_str(),
                  display_text(path.extension()).c_str());
      continue;
    }
    std::printf("Opening mod %s\n", display_text(path.stem()).c_str());
    // An empty list means no restriction to read_mod_manifest. It is a static object so that the
    // call below can bind a reference to either list without copying.
    static const std::vector<size_t> kAllContentTypes;
    std::string detail;
    const ModOpenError result =
        open_mod_entry(context, path, detail, container ? container->supported_content_types : kAllContentTypes,
                       container ? container->requires_manifest : true);
    if (result != ModOpenError::Good) errors.push_back({path, result, std::move(detail)});
  }
  std::fflush(stdout);
  {
    std::lock_guard lock(context.mod_state_mutex);
    // Counts the packages that failed to open; skipped non-mods are not among them.
    context.unopened_packages = errors.size();
  }
  return errors;
}

// Picks the file handle by what is at the path now, since that may have changed after the scan
// looked. On failure, detail holds extra text for some results and is empty for others.
ModOpenError open_mod_entry(ModContext& context, const fs::path& path, std::string& detail,
                            const std::vector<size_t>& supported_content_types, bool requires_manifest) {
  ModManifest manifest;
  manifest.mod_root_path = path;
  detail.clear();
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // An entry the scan passed on because its status could not be read, such as a link loop, is
  // reported here as not existing.
  if (ec || !fs::exists(status)) return ModOpenError::DoesNotExist;
  if (fs::is_regular_file(status)) {
    auto zip = std::make_unique<ZipModFileHandle>();
    switch (zip->open(path)) {
      case platform::ZipOpenResult::Ok:
        break;
      case platform::ZipOpenResult::FileError:
        detail = "it cannot be read: " + zip->open_error();
        return ModOpenError::FileError;
      case platform::ZipOpenResult::InvalidArchive:
        return ModOpenError::InvalidZip;
      case platform::ZipOpenResult::NotRegular:
        // It was a regular file a moment ago (a FIFO or a device put in its place since).
        return ModOpenError::NotAFileOrFolder;
    }
    manifest.file_handle = std::move(zip);
  } else if (fs::is_directory(status)) {
    manifest.file_handle = std::make_unique<LooseModFileHandle>(path);
  } else {
    return ModOpenError::NotAFileOrFolder;
  }
  return read_mod_manifest(context, manifest, detail, supported_content_types, requires_manifest);
}

// Nothing is added to the context's opened mods until every check has passed, though the id is
// reserved earlier. The manifest is moved from on success, so the caller must not use it
// afterwards.
ModOpenError read_mod_manifest(ModContext& context, ModManifest& manifest, std::string& detail,
                               const std::vector<size_t>& supported_content_types, bool requires_manifest) {
  config::Config config;
  bool good = false;
  std::string why;
  // The variant that returns its reason is used so that it reaches the caller in detail instead of
  // being printed.
  const std::vector<uint8_t> manifest_bytes =
      manifest.file_handle->read_file_within("mod.json", kMaxManifestFileSize, good, why);
  if (good) {
    const ModOpenError parsed = parse_mod_manifest(manifest_bytes, manifest, detail, config);
    if (parsed != ModOpenError::Good) return parsed;
  } else if (!why.empty()) {
    // It is there but cannot be read: not the same as a package without one.
    detail = "mod.json: " + why;
    return ModOpenError::FileError;
  } else if (requires_manifest) {
    return ModOpenError::NoManifest;
  } else {
    // Turns the id-to-index map round into a list by index: {"x": 1, "y": 0} becomes ["y", "x"].
    // This relies on the indices running from 0 without gaps. A package without a manifest is thus
    // offered for every known game.
    std::vector<std::string> game_ids(context.mod_game_ids.size());
    for (const auto& [id, index] : context.mod_game_ids) game_ids[index] = id;
    fill_default_manifest(manifest, std::move(game_ids));
  }

  // The id stays taken even when a later check turns this package down.
  if (!context.opened_mod_ids.insert(manifest.mod_id).second) {
    detail = manifest.mod_id;
    return ModOpenError::DuplicateMod;
  }

  std::vector<size_t> game_indices;
  // One unknown game id turns the package down, even when its other games are known.
  for (const std::string& game_id : manifest.game_ids) {
    auto game = context.mod_game_ids.find(game_id);
    if (game == context.mod_game_ids.end()) {
      detail = game_id;
      return ModOpenError::WrongGame;
    }
    game_indices.push_back(game->second);
  }

  std::vector<size_t> content_types;
  // A type counts as present when its content file exists in the package; an index outside the
  // registered types is passed over.
  auto try_content = [&](size_t type) {
    if (type < context.content_types.size() &&
        manifest.file_handle->file_exists(context.content_types[type].content_filename)) {
      content_types.push_back(type);
    }
  };
  if (!supported_content_types.empty()) {
    for (size_t type : supported_content_types) try_content(type);
  } else {
    for (size_t type = 0; type < context.content_types.size(); ++type) try_content(type);
  }

  config::set_config_mod_id(config, manifest.mod_id);
  config::set_config_mod_version(config, version_to_text(manifest.version));
  config::parse_mod_config_storage(manifest.mod_id, config, context.config_files());

  bool thumb_good = false;
  // The PNG is tried only when the DDS could not be read. A thumbnail that is missing or refused
  // does not stop the mod from opening.
  std::vector<uint8_t> thumbnail = manifest.file_handle->read_file("thumb.dds", thumb_good);
  if (!thumb_good) thumbnail = manifest.file_handle->read_file("thumb.png", thumb_good);
  // Drops whatever a failed read may have left, so that no thumbnail means empty bytes.
  if (!thumb_good) thumbnail.clear();

  // Comes last because it gives away the manifest, along with the file handle it owns, and the mod
  // id used above.
  context.add_opened_mod(std::move(manifest), std::move(config), std::move(game_indices), std::move(content_types),
                         std::move(thumbnail));
  return ModOpenError::Good;
}

}  // namespace quorl::mods
