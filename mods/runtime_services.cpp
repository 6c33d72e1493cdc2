#include "mods/runtime_services.h"

#include <fstream>
#include <system_error>

#include "runtime/rom_image.h"
#include "runtime/safe_file.h"
#include "runtime/sections.h"
#include "runtime/startup.h"

namespace quorl::mods {

Version RuntimeServices::get_project_version() const { return quorl::get_project_version(); }

void RuntimeServices::open_temp_output(std::ofstream& stream, const std::filesystem::path& path,
                                       std::ios::openmode mode) {
  stream = quorl::open_temp_output(path, mode);
}

bool RuntimeServices::commit_temp_file(const std::filesystem::path& path) { return quorl::commit_temp_file(path); }

void RuntimeServices::open_backup_input(std::ifstream& stream, const std::filesystem::path& path,
                                        std::ios::openmode mode) {
  stream = quorl::open_backup_input(path, mode);
}

bool write_text_safely(RuntimeServices& runtime, const std::filesystem::path& path, std::string_view text) {
  std::ofstream stream;
  runtime.open_temp_output(stream, path, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!stream.is_open() || !stream.good()) return false;
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  stream.close();
  if (stream.fail()) {
    // A full disk: keep the good file, drop the truncated one.
    std::error_code ec;
    std::filesystem::remove(append_path_suffix(path, ".temp"), ec);
    return false;
  }
  return runtime.commit_temp_file(path);
}

std::span<const uint8_t> RuntimeServices::get_rom_image() { return quorl::get_rom_image(); }

std::vector<uint8_t> RuntimeServices::replace_rom_image(std::vector<uint8_t>&& bytes) {
  return quorl::replace_rom_image(std::move(bytes));
}

size_t RuntimeServices::get_base_event_count() const { return ::get_base_event_count(); }

const SectionIndexMap& RuntimeServices::get_section_index_map() const { return ::get_section_index_map(); }

BasePatchMap RuntimeServices::build_base_patch_map() const { return ::build_fixed_function_map(); }

RuntimeServices& default_runtime_services() {
  static RuntimeServices services;
  return services;
}

}  // namespace quorl::mods
