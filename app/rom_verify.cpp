#include "app/rom_verify.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "runtime/rom_image.h"

namespace app {

Sha256Digest sha256(std::span<const uint8_t> bytes) {
  Sha256Digest out{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != out.size()) {
    throw std::runtime_error("SHA-256 could not be computed");
  }
  return out;
}

std::string digest_hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (uint8_t b : digest) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0xF]);
  }
  return text;
}

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// What a file of this mode is, for a refusal.
const char* file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "something else";
}

// Reads exactly `size` bytes; false on an error (errno says which) or an early end (errno 0).
bool read_all(int fd, uint8_t* out, size_t size) {
  errno = 0;
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = 0;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The extension ".z64" in any letter case: the name says nothing about the byte order, which the
// image's first word tells.
bool has_z64_extension(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  if (extension.size() != 4 || extension[0] != '.') return false;
  return (extension[1] == 'z' || extension[1] == 'Z') && extension[2] == '6' && extension[3] == '4';
}

// What the image's first word says about its byte order, when it is not the console's own.
std::string byte_order_note(const std::vector<uint8_t>& image, const std::filesystem::path& path) {
  if (image.size() < 4) return {};
  const uint32_t word = uint32_t{image[0]} << 24 | uint32_t{image[1]} << 16 | uint32_t{image[2]} << 8 | image[3];
  if (word == 0x37804012u) {
    return " (" + path.string() +
           " is byte-swapped, as .v64 images are; the supported image is the big-endian .z64 one)";
  }
  if (word == 0x40123780u) {
    return " (" + path.string() +
           " is in little-endian words, as .n64 images are; the supported image is the big-endian .z64 one)";
  }
  return {};
}

}  // namespace

std::vector<uint8_t> verify_rom(const std::filesystem::path& path) {
  if (!has_z64_extension(path)) {
    throw std::runtime_error("ROM must be a big-endian .z64 file: " + path.string() +
                             " does not end in .z64");
  }
  const auto cannot_open = [&](const std::string& reason) {
    return std::runtime_error("could not open ROM: " + path.string() + " (" + reason + ")");
  };
  // Opened without waiting, so that a FIFO or a device is refused rather than waited on.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) throw cannot_open(std::strerror(errno));
  quorl::note_rom_access(quorl::RomAccess::opened, path);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw cannot_open(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) throw cannot_open(std::string("it is ") + file_kind(info.st_mode) + ", not a file");
  if (static_cast<uint64_t>(info.st_size) != rom_image_size) {
    throw std::runtime_error("ROM must be exactly 8 MiB: " + path.string() + " holds " +
                             std::to_string(info.st_size) + " bytes");
  }
  std::vector<uint8_t> image(rom_image_size);
  if (!read_all(fd.get(), image.data(), image.size())) {
    throw cannot_open(errno != 0 ? std::strerror(errno) : "it ended early");
  }
  quorl::note_rom_access(quorl::RomAccess::read, path);
  quorl::note_rom_access(quorl::RomAccess::digested);
  const std::string digest = digest_hex(sha256(image));
  if (digest != expected_rom_digest()) {
    throw std::runtime_error("unsupported ROM SHA-256: " + digest + byte_order_note(image, path));
  }
  return image;
}

}  // namespace app
