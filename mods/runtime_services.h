#pragma once
// What the mod manager asks of the runtime. Each `ModContext` is given one of these; the built-in
// one stands in until the runtime installs its own, and tests hand in fakes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/safe_write.h"
#include "runtime/quorl.h"
#include "runtime/rom_image.h"
#include "runtime/version.h"

namespace quorl::mods {

// Cartridge address of each game code section -> its section index.
using SectionIndexMap = std::unordered_map<uint32_t, size_t>;
// Game functions that the base build patches: native function -> {fixed-section row, function
// index}.
using BasePatchMap = std::unordered_map<quorl_func*, std::pair<uint16_t, size_t>>;

// What the reader of one of the mod system's files takes: at most `limit` bytes holding a JSON
// value that `refusal` has nothing against (it gives why the reader would not use the document,
// or empty text).
struct FileReadRule {
  uint64_t limit = 0;
  std::function<std::string(const nlohmann::json&)> refusal;
};

class RuntimeServices {
 public:
  virtual ~RuntimeServices() = default;

  // The project's version, written into every mod settings file as "quorl_version".
  virtual Version get_project_version() const;

  // Writes `text` as the whole file at `path` (the mod list and the mods' settings files): the
  // previous file (when there is one) is copied to path + ".bak" (platform::write_file_safely's
  // backup, which needs nothing of the file system but plain files), and the text goes through the
  // platform's safe write (temporary file, flush, rename, folder synced), so that a crash at any
  // point leaves the old file or the new one. What the write would replace and the reader (`rule`)
  // cannot use is the player's to mend, so it is kept first (`keep_file_aside`), with a line naming
  // it and its name: a file at `path` that the rule refuses (which then does not become the
  // ".bak"), or, when the file at `path` is to become the ".bak", a refused ".bak". When it cannot
  // be kept nothing is written; when the write fails what was kept is taken back and the file stays
  // as it was: each with a line that names the file and says why. False when it was not written.
  virtual bool write_file(const std::filesystem::path& path, std::string_view text, const FileReadRule& rule);
  // Keeps the file at `path` under the first free name of "<path>.bad", "<path>.bad2", ..., or names
  // the copy that already holds its bytes (platform::keep_file_aside); an empty path, with the
  // reason in `error`, when it cannot be kept.
  virtual platform::FileAside keep_file_aside(const std::filesystem::path& path, std::string& error);

  // The stored cartridge image. The view ends with the next `replace_rom_image`.
  virtual std::span<const uint8_t> get_rom_image();
  // Asks the image's owner to replace the stored cartridge image; gives back the previous bytes.
  virtual std::vector<uint8_t> replace_rom_image(std::vector<uint8_t>&& bytes);
  // What a mod's cartridge patch must make for the game to run on it (runtime/rom_image.h).
  virtual PatchedImageRules get_patched_image_rules() const;
  // Number of events the runtime declares for the base game; mod events are numbered after them.
  virtual size_t get_base_event_count() const;
  virtual const SectionIndexMap& get_section_index_map() const;
  virtual BasePatchMap build_base_patch_map() const;
};

// The built-in services: real files, and the runtime's project version, cartridge image,
// sections and events.
RuntimeServices& default_runtime_services();

// Why the reader would not use what is at `path` by `rule` ("it is not JSON: ...", "it is not a
// regular file", ...); empty when it would, or when nothing is there.
std::string file_refusal(const std::filesystem::path& path, const FileReadRule& rule);

// Why the safe write of `path` failed on this thread (`error` is the errno it left), for a line
// that names the file itself: the system's reason, and ", at <name>" when it failed at the
// temporary file or the backup.
std::string write_failure_reason(const std::filesystem::path& path, int error);

// How a line says where a file is kept: "it is kept as <name>", and that it is an earlier copy
// when it was not made now.
std::string kept_aside_text(const platform::FileAside& aside);

// Writes `text` as the whole file at `path` through the services' safe write (`write_file`).
// False when it fails; a temporary file cut short (a full disk) is removed and the previous file
// stays.
bool write_text_safely(RuntimeServices& runtime, const std::filesystem::path& path, std::string_view text,
                       const FileReadRule& rule);

}  // namespace quorl::mods
