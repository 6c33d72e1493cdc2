#include "app/rom_verify.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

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

// Reads exactly `size` bytes; false on an error or an early end.
bool read_all(int fd, uint8_t* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::vector<uint8_t> verify_rom(const std::filesystem::path& path) {
  if (path.extension() != ".z64") throw std::runtime_error("ROM must be a big-endian .z64 file");
  const std::runtime_error cannot_open("could not open ROM: " + path.string());
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw cannot_open;
  quorl::note_rom_access(quorl::RomAccess::opened, path);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) throw cannot_open;
  if (static_cast<uint64_t>(info.st_size) != rom_image_size) {
    throw std::runtime_error("ROM must be exactly 8 MiB");
  }
  std::vector<uint8_t> image(rom_image_size);
  if (!read_all(fd.get(), image.data(), image.size())) throw cannot_open;
  quorl::note_rom_access(quorl::RomAccess::read, path);
  quorl::note_rom_access(quorl::RomAccess::digested);
  const std::string digest = digest_hex(sha256(image));
  if (digest != expected_rom_digest()) {
    throw std::runtime_error("unsupported ROM SHA-256: " + digest);
  }
  return image;
}

}  // namespace app
