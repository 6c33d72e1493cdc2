#include "runtime/safe_file.h"

#include <atomic>
#include <system_error>

namespace quorl {

namespace fs = std::filesystem;

namespace {

bool write_plainly(std::ofstream& out, std::span<const uint8_t> bytes) {
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

std::atomic<TempFileWriter> g_temp_file_writer{write_plainly};

}  // namespace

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

bool write_temp_file(const fs::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out = open_temp_output(path, std::ios_base::binary);
  if (!out.is_open()) return false;
  bool ok = g_temp_file_writer.load()(out, bytes);
  out.close();
  ok = ok && !out.fail();
  if (!ok) {
    std::error_code ec;
    fs::remove(append_path_suffix(path, ".temp"), ec);
  }
  return ok;
}

bool write_file_with_backup(const fs::path& path, std::span<const uint8_t> bytes) {
  return write_temp_file(path, bytes) && commit_temp_file(path);
}

bool replace_file(const fs::path& path, std::span<const uint8_t> bytes) {
  if (!write_temp_file(path, bytes)) return false;
  const fs::path temp = append_path_suffix(path, ".temp");
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (!ec) return true;
  fs::remove(temp, ec);
  return false;
}

void set_temp_file_writer(TempFileWriter writer) {
  g_temp_file_writer = writer != nullptr ? writer : write_plainly;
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
