#include "runtime/safe_file.h"

#include <system_error>

namespace quorl {

namespace fs = std::filesystem;

fs::path append_path_suffix(const fs::path& path, const std::string& suffix) {
  fs::path result = path;
  result += utf8_to_path(suffix);
  return result;
}

fs::path utf8_to_path(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::ofstream open_temp_output(const fs::path& path, std::ios_base::openmode mode) {
  return std::ofstream(append_path_suffix(path, ".temp"),
                       mode | std::ios_base::out | std::ios_base::trunc);
}

bool commit_temp_file(const fs::path& path) {
  std::error_code ec;
  const fs::path temp = append_path_suffix(path, ".temp");
  if (!fs::is_regular_file(temp, ec)) return false;
  if (fs::exists(path, ec)) {
    if (!fs::copy_file(path, append_path_suffix(path, ".bak"), fs::copy_options::overwrite_existing, ec)) {
      return false;
    }
  }
  fs::rename(temp, path, ec);
  return !ec;
}

std::ifstream open_input_with_backup(const fs::path& path, std::ios_base::openmode mode) {
  std::ifstream in(path, mode | std::ios_base::in);
  if (in.is_open()) return in;
  return open_backup_input(path, mode);
}

std::ifstream open_backup_input(const fs::path& path, std::ios_base::openmode mode) {
  return std::ifstream(append_path_suffix(path, ".bak"), mode | std::ios_base::in);
}

}  // namespace quorl
