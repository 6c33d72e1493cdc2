#pragma once
// What the mod manager asks of the runtime. Each `ModContext` is given one of these; the built-in
// one stands in until the runtime installs its own, and tests hand in fakes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/quorl.h"
#include "runtime/rom_image.h"
#include "runtime/version.h"

namespace quorl::mods {

// Cartridge address of each game code section -> its section index.
using SectionIndexMap = std::unordered_map<uint32_t, size_t>;
// Game functions that the base build patches: native function -> {fixed-section row, function
// index}.
using BasePatchMap = std::unordered_map<quorl_func*, std::pair<uint16_t, size_t>>;

class RuntimeServices {
 public:
  virtual ~RuntimeServices() = default;

  // The project's version, written into every mod settings file as "quorl_version".
  virtual Version get_project_version() const;

  // Writes `text` as the whole file at `path` (the mod list and the mods' settings files): the
  // previous file (when there is one) stays as path + ".bak", then the text goes through the
  // platform's safe write (temporary file, flush, rename, folder synced), so a crash at any
  // point leaves the old file or the new one. False when it was not written.
  virtual bool write_file(const std::filesystem::path& path, std::string_view text);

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

// Writes `text` as the whole file at `path` through the services' safe write. False when it
// fails; a temporary file cut short (a full disk) is removed and the previous file stays.
bool write_text_safely(RuntimeServices& runtime, const std::filesystem::path& path, std::string_view text);

}  // namespace quorl::mods
