#include "app/texture_packs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/safe_write.h"
#include "renderer/app/file_system_zip.h"

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr size_t kCopyPiece = size_t(1) << 20;

std::atomic<InstallCopyObserver> copy_observer{nullptr};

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

// An open descriptor, closed when it goes.
struct Descriptor {
  explicit Descriptor(int file) : file(file) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (file >= 0) ::close(file);
  }
  int file;
};

// Copies the whole file open on `source` (`size` bytes when it was examined) to `target`, a new
// file made in its place; the reason when it fails. What an earlier install left at the target's
// name (a FIFO, a link) is removed, never waited on or written through.
bool copy_file(int source, uint64_t size, const fs::path& target, uint64_t progress_above,
               std::string& reason) {
  std::error_code ignored;
  fs::remove(target, ignored);
  const int target_fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  File out(target_fd >= 0 ? ::fdopen(target_fd, "wb") : nullptr);
  if (out == nullptr) {
    reason = target.string() + ": " + errno_text(errno);
    if (target_fd >= 0) ::close(target_fd);
    return false;
  }
  const bool progress = size > progress_above;
  std::vector<char> piece(kCopyPiece);
  uint64_t copied = 0;
  uint64_t tenths_shown = 0;
  for (;;) {
    // Positioned reads: the archive's check read the same file through a descriptor of its own.
    const ssize_t got = ::pread(source, piece.data(), piece.size(), off_t(copied));
    if (got < 0) {
      if (errno == EINTR) continue;
      reason = errno_text(errno);
      return false;
    }
    if (got == 0) break;
    if (std::fwrite(piece.data(), 1, size_t(got), out.get()) != size_t(got)) {
      reason = errno_text(errno);
      return false;
    }
    copied += uint64_t(got);
    if (const InstallCopyObserver observe = copy_observer.load()) observe(copied, size);
    if (progress) {
      const uint64_t tenths = std::min<uint64_t>(copied * 10 / size, 10);
      if (tenths > tenths_shown) {
        tenths_shown = tenths;
        std::printf("Installing texture pack: %u%%\n", static_cast<unsigned>(tenths * 10));
        std::fflush(stdout);
      }
    }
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

// What the descriptor's file is, when it is none: "a folder, not a file", "a FIFO, not a file".
std::string special_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder, not a file";
  const fs::file_type type = S_ISFIFO(mode)   ? fs::file_type::fifo
                             : S_ISSOCK(mode) ? fs::file_type::socket
                             : S_ISCHR(mode)  ? fs::file_type::character
                             : S_ISBLK(mode)  ? fs::file_type::block
                                              : fs::file_type::unknown;
  return std::string(special_kind(type)) + ", not a file";
}

}  // namespace

bool is_texture_pack_path(const fs::path& path) {
  return ascii_lower(extension_of(path)) == ".vxz";
}

fs::path install_texture_pack(const fs::path& source, const fs::path& folder) {
  return install_texture_pack(source, folder, kInstallProgressBytes);
}

fs::path texture_pack_installing_path(const fs::path& source, const fs::path& folder) {
  fs::path installing = folder / source.filename();
  installing += ".installing";
  return installing;
}

void set_install_copy_observer(InstallCopyObserver observer) { copy_observer.store(observer); }

fs::path install_texture_pack(const fs::path& source, const fs::path& folder,
                              uint64_t progress_above) {
  const std::string not_local = "Texture pack must be a local .vxz file: " + source.string();
  if (!is_texture_pack_path(source)) throw std::runtime_error(not_local);
  // Opened once, without blocking (a FIFO would wait for a writer), and examined, checked and
  // copied through that descriptor: what is copied is the file that was checked.
  const Descriptor in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (in.file < 0) throw std::runtime_error(not_local + " (it cannot be opened: " + errno_text(errno) + ")");
  struct stat status {};
  if (::fstat(in.file, &status) != 0) {
    throw std::runtime_error(not_local + " (it cannot be examined: " + errno_text(errno) + ")");
  }
  if (!S_ISREG(status.st_mode)) throw std::runtime_error(not_local + " (it is " + special_kind(status.st_mode) + ")");
  std::string unreadable;
  if (Vexel::FileSystemZip::create(in.file, source, std::string(), &unreadable) == nullptr) {
    throw std::runtime_error("Texture pack is not a readable .vxz archive: " + source.string() + " (" +
                             unreadable + ")");
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw std::runtime_error("Could not create texture-pack directory: " + ec.message());

  // The archive that lies there already is not copied onto itself.
  const fs::path target = folder / source.filename();
  struct stat installed {};
  if (::stat(target.c_str(), &installed) == 0 && installed.st_dev == status.st_dev &&
      installed.st_ino == status.st_ino) {
    return target;
  }

  const fs::path installing = texture_pack_installing_path(source, folder);
  std::string reason;
  if (!copy_file(in.file, uint64_t(status.st_size), installing, progress_above, reason)) {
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

std::vector<TexturePackEntry> list_texture_packs(const fs::path& folder, std::string* folder_problem) {
  std::vector<TexturePackEntry> packs;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return packs;
  fs::directory_iterator it(folder, ec);
  if (ec && folder_problem != nullptr) *folder_problem = ec.message();
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    std::error_code entry_error;
    TexturePackEntry pack;
    pack.path = path;
    const fs::file_status status = it->status(entry_error);
    if (fs::is_directory(status)) {
      const fs::file_status database = fs::status(path / "vexel.json", entry_error);
      if (fs::is_directory(database) || database.type() == fs::file_type::not_found) continue;
      if (entry_error == std::errc::permission_denied) {
        // A folder its player may not read may hold a pack: it is named with the system's reason.
        pack.problem = "its folder cannot be read: " + entry_error.message();
      } else if (entry_error) {
        pack.problem = "its vexel.json cannot be examined: " + entry_error.message();
      } else if (!fs::is_regular_file(database)) {
        // A FIFO, socket or device as its database: the folder is named, and never read.
        pack.problem = std::string("its vexel.json is ") + special_kind(database.type()) + ", not a file";
      }
    } else if (!is_texture_pack_path(path)) {
      continue;
    } else if (fs::is_regular_file(status)) {
      pack.archive = true;
    } else if (entry_error) {
      // A link that leads nowhere or in a loop: that entry alone is left out, and named.
      std::error_code link_error;
      const bool link = fs::is_symlink(it->symlink_status(link_error));
      if (!link && status.type() == fs::file_type::not_found) continue;  // gone since it was listed
      const fs::path target = link ? fs::read_symlink(path, link_error) : fs::path();
      pack.archive = true;
      pack.problem = link && status.type() == fs::file_type::not_found && !link_error
                         ? "it is a link to \"" + target.string() + "\", which does not exist"
                         : "it cannot be examined: " + entry_error.message();
    } else {
      // A FIFO, socket or device: never opened (a FIFO would wait for a writer), but named.
      pack.archive = true;
      pack.problem = std::string("it is ") + special_kind(status.type()) + ", not a file";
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
