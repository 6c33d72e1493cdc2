#include "mods/runtime_services.h"

#include <unistd.h>

#include <system_error>

#include "platform/safe_write.h"
#include "runtime/rom_image.h"
#include "runtime/sections.h"
#include "runtime/startup.h"

namespace quorl::mods {

Version RuntimeServices::get_project_version() const { return quorl::get_project_version(); }

bool RuntimeServices::write_file(const std::filesystem::path& path, std::string_view text) {
  // The backup is a second name of the previous file, taken before the write and renamed into
  // place once the new file is in: whole at every moment, and unchanged by a failed write.
  std::filesystem::path backup = path;
  backup += ".bak";
  std::filesystem::path backup_temporary = backup;
  backup_temporary += ".tmp";
  ::unlink(backup_temporary.c_str());
  const bool had_previous = ::link(path.c_str(), backup_temporary.c_str()) == 0;
  const bool written = platform::write_file_safely(path, text) == platform::SafeWrite::written;
  if (had_previous && (!written || ::rename(backup_temporary.c_str(), backup.c_str()) != 0)) {
    ::unlink(backup_temporary.c_str());
  }
  return written;
}

bool write_text_safely(RuntimeServices& runtime, const std::filesystem::path& path, std::string_view text) {
  return runtime.write_file(path, text);
}

std::span<const uint8_t> RuntimeServices::get_rom_image() { return quorl::get_rom_image(); }

std::vector<uint8_t> RuntimeServices::replace_rom_image(std::vector<uint8_t>&& bytes) {
  return quorl::replace_rom_image(std::move(bytes));
}

PatchedImageRules RuntimeServices::get_patched_image_rules() const { return quorl::patched_image_rules(); }

size_t RuntimeServices::get_base_event_count() const { return ::get_base_event_count(); }

const SectionIndexMap& RuntimeServices::get_section_index_map() const { return ::get_section_index_map(); }

BasePatchMap RuntimeServices::build_base_patch_map() const { return ::build_fixed_function_map(); }

RuntimeServices& default_runtime_services() {
  static RuntimeServices services;
  return services;
}

}  // namespace quorl::mods
