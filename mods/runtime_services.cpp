#include "mods/runtime_services.h"

#include <fstream>
#include <system_error>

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

RuntimeServices& default_runtime_services() {
  static RuntimeServices services;
  return services;
}

}  // namespace quorl::mods
