#include "app/rom_verify.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/safe_write.h"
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
  // Read as the one reader reads outside files: a FIFO or a device is refused rather than waited
  // on, and a file of another size is not read.
  std::vector<uint8_t> image;
  platform::FileReadDetail detail;
  switch (platform::read_regular_file(path, image, rom_image_size, &detail)) {
    case platform::FileRead::read:
    case platform::FileRead::too_large: break;
    case platform::FileRead::not_regular:
      throw cannot_open(std::string("it is ") + platform::file_kind_text(detail.mode) + ", not a file");
    case platform::FileRead::missing:
    case platform::FileRead::failed: throw cannot_open(std::strerror(detail.error));
  }
  quorl::note_rom_access(quorl::RomAccess::opened, path);
  if (detail.size != rom_image_size) {
    throw std::runtime_error("ROM must be exactly 8 MiB: " + path.string() + " holds " +
                             std::to_string(detail.size) + " bytes");
  }
  if (image.size() != rom_image_size) throw cannot_open("it ended early");
  quorl::note_rom_access(quorl::RomAccess::read, path);
  quorl::note_rom_access(quorl::RomAccess::digested);
  const std::string digest = digest_hex(sha256(image));
  if (digest != expected_rom_digest()) {
    throw std::runtime_error("unsupported ROM SHA-256: " + digest + byte_order_note(image, path));
  }
  return image;
}

}  // namespace app
