#include "mods/runtime_services.h"

#include <fstream>
#include <system_error>

#include "runtime/rom_image.h"
#include "runtime/sections.h"

namespace quorl::mods {
namespace {
std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
  std::filesystem::path result = path;
  result += suffix;
  return result;
}
}  // namespace

Version RuntimeServices::get_project_version() const { return Version{0, 0, 0, {}}; }

void RuntimeServices::open_temp_output(std::ofstream& stream, const std::filesystem::path& path,
                                       std::ios::openmode mode) {
  if (stream.is_open()) stream.close();
  stream.clear();
  stream.open(with_suffix(path, ".temp"), mode | std::ios::out | std::ios::binary | std::ios::trunc);
}

bool RuntimeServices::commit_temp_file(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path temp = with_suffix(path, ".temp");
  if (fs::exists(path, ec)) {
    fs::copy_file(path, with_suffix(path, ".bak"), fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
  }
  fs::copy_file(temp, path, fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  fs::remove(temp, ec);
  return !ec;
}

void RuntimeServices::open_backup_input(std::ifstream& stream, const std::filesystem::path& path,
                                        std::ios::openmode mode) {
  if (stream.is_open()) stream.close();
  stream.clear();
  stream.open(with_suffix(path, ".bak"), mode | std::ios::in);
}

std::span<const uint8_t> RuntimeServices::get_rom_image() { return quorl::get_rom_image(); }

void RuntimeServices::set_rom_image(std::vector<uint8_t>&& bytes) { quorl::set_rom_image(std::move(bytes)); }

size_t RuntimeServices::get_base_event_count() const { return ::get_base_event_count(); }

const SectionIndexMap& RuntimeServices::get_section_index_map() const { return ::get_section_index_map(); }

BasePatchMap RuntimeServices::build_base_patch_map() const { return ::build_fixed_function_map(); }

RuntimeServices& default_runtime_services() {
  static RuntimeServices services;
  return services;
}

}  // namespace quorl::mods
