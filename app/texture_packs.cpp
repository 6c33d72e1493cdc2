#include "app/texture_packs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/safe_write.h"
#include "renderer/app/file_system_zip.h"

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr size_t kCopyPiece = size_t(1) << 20;

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The file name's extension from its last dot (also when that is its first character), and what
// comes before it.
std::string extension_of(const fs::path& path) {
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string stem_of(const fs::path& path) {
  const std::string name = path.filename().string();
  return name.substr(0, name.rfind('.'));
}

std::string errno_text(int error) {
  return std::error_code(error != 0 ? error : EIO, std::generic_category()).message();
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Copies the whole source to `target`, a new file made in its place; the reason when it fails.
// What an earlier install left at the target's name (a FIFO, a link) is removed, never waited on
// or written through.
bool copy_file(const fs::path& source, const fs::path& target, uint64_t progress_above,
               std::string& reason) {
  File in(std::fopen(source.c_str(), "rb"));
  if (in == nullptr) {
    reason = errno_text(errno);
    return false;
  }
  std::error_code ec;
  const uint64_t size = fs::file_size(source, ec);
  std::error_code ignored;
  fs::remove(target, ignored);
  const int target_fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  File out(target_fd >= 0 ? ::fdopen(target_fd, "wb") : nullptr);
  if (out == nullptr) {
    reason = target.string() + ": " + errno_text(errno);
    if (target_fd >= 0) ::close(target_fd);
    return false;
  }
  const bool progress = !ec && size > progress_above;
  std::vector<char> piece(kCopyPiece);
  uint64_t copied = 0;
  uint64_t tenths_shown = 0;
  for (;;) {
    const size_t got = std::fread(piece.data(), 1, piece.size(), in.get());
    if (got < piece.size() && std::ferror(in.get())) {
      reason = errno_text(errno);
      return false;
    }
    if (got > 0 && std::fwrite(piece.data(), 1, got, out.get()) != got) {
      reason = errno_text(errno);
      return false;
    }
    copied += got;
    if (progress) {
      const uint64_t tenths = std::min<uint64_t>(copied * 10 / size, 10);
      if (tenths > tenths_shown) {
        tenths_shown = tenths;
        std::printf("Installing texture pack: %u%%\n", static_cast<unsigned>(tenths * 10));
        std::fflush(stdout);
      }
    }
    if (got < piece.size()) break;
  }
  errno = 0;
  if (std::fclose(out.release()) != 0) {
    reason = errno_text(errno);
    return false;
  }
  return true;
}

const char* special_kind(fs::file_type type) {
  switch (type) {
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::character: return "a character device";
    case fs::file_type::block: return "a block device";
    default: return "a special file";
  }
}

}  // namespace

bool is_texture_pack_path(const fs::path& path) {
  return ascii_lower(extension_of(path)) == ".vxz";
}

fs::path install_texture_pack(const fs::path& source, const fs::path& folder) {
  return install_texture_pack(source, folder, kInstallProgressBytes);
}

fs::path install_texture_pack(const fs::path& source, const fs::path& folder,
                              uint64_t progress_above) {
  std::error_code ec;
  if (!fs::is_regular_file(source, ec) || !is_texture_pack_path(source)) {
    throw std::runtime_error("Texture pack must be a local .vxz file: " + source.string());
  }
  std::string unreadable;
  if (Vexel::FileSystemZip::create(source, std::string(), &unreadable) == nullptr) {
    throw std::runtime_error("Texture pack is not a readable .vxz archive: " + source.string() + " (" +
                             unreadable + ")");
  }
  fs::create_directories(folder, ec);
  if (ec) throw std::runtime_error("Could not create texture-pack directory: " + ec.message());

  const fs::path target = folder / source.filename();
  if (fs::exists(target, ec) && fs::equivalent(source, target, ec)) return target;

  fs::path installing = target;
  installing += ".installing";
  std::string reason;
  if (!copy_file(source, installing, progress_above, reason)) {
    fs::remove(installing, ec);
    throw std::runtime_error("Could not copy texture pack: " + reason);
  }
  // Flushed, then renamed over the previous pack in one step and the folder synced
  // (platform::install_temporary_file): there is always a whole pack of that name.
  errno = 0;
  if (platform::install_temporary_file(target, {.temporary_suffix = ".installing"}) !=
      platform::SafeWrite::written) {
    const std::error_code error(errno != 0 ? errno : EIO, std::generic_category());
    std::error_code ignored;
    fs::remove(installing, ignored);
    throw std::runtime_error("Could not finish texture-pack installation: " + error.message());
  }
  return target;
}

std::vector<TexturePackEntry> list_texture_packs(const fs::path& folder) {
  std::vector<TexturePackEntry> packs;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return packs;
  fs::directory_iterator it(folder, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    std::error_code entry_error;
    TexturePackEntry pack;
    pack.path = path;
    const fs::file_status status = it->status(entry_error);
    if (fs::is_directory(status)) {
      const fs::file_status database = fs::status(path / "vexel.json", entry_error);
      if (entry_error || fs::is_directory(database) || !fs::exists(database)) continue;
      // A FIFO, socket or device as its database: the folder is named, and never read.
      if (!fs::is_regular_file(database)) {
        pack.problem = std::string("its vexel.json is ") + special_kind(database.type()) + ", not a file";
      }
    } else if (is_texture_pack_path(path) && fs::is_regular_file(status)) {
      pack.archive = true;
    } else if (is_texture_pack_path(path) && !entry_error && status.type() != fs::file_type::not_found) {
      // A FIFO, socket or device: never opened (a FIFO would wait for a writer), but named.
      pack.archive = true;
      pack.problem = std::string("it is ") + special_kind(status.type()) + ", not a file";
    } else {
      continue;
    }
    pack.display_name = stem_of(path);
    if (pack.display_name.empty()) pack.display_name = path.filename().string();
    packs.push_back(std::move(pack));
  }
  std::sort(packs.begin(), packs.end(), [](const TexturePackEntry& a, const TexturePackEntry& b) {
    const std::string left = ascii_lower(a.display_name), right = ascii_lower(b.display_name);
    if (left != right) return left < right;
    return a.path.string() < b.path.string();
  });
  return packs;
}

}  // namespace app
