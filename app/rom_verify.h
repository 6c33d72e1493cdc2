#pragma once
// The check of the cartridge image the player supplies: a big-endian ".z64" file of exactly
// 8 MiB whose SHA-256 digest is the supported release's.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app {

inline constexpr size_t rom_image_size = 0x800000;
// The first word of a big-endian cartridge image, and the name the game's header carries at 0x20.
inline constexpr uint32_t rom_first_word = 0x80371240;
inline constexpr std::string_view rom_header_name = "VELKOR2";
inline constexpr size_t rom_header_name_offset = 0x20;

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest sha256(std::span<const uint8_t> bytes);

// Two lower-case hexadecimal digits per byte, in byte order.
std::string digest_hex(const Sha256Digest& digest);

// The digest of the supported image as 64 lower-case hexadecimal characters (empty when the
// build supplies none: then every image is refused).
std::string_view expected_rom_digest();

// Reads and checks a cartridge image and returns its bytes. The name must end in ".z64" in any
// letter case; only a regular file is read, and a FIFO or device is refused without waiting on
// it. Throws std::runtime_error with "ROM must be a big-endian .z64 file: ...", "could not open
// ROM: <path> (<reason>)", "ROM must be exactly 8 MiB: ..." or "unsupported ROM SHA-256: <digest>"
// (followed by what the image is when its first word says it is byte-swapped or in little-endian
// words).
std::vector<uint8_t> verify_rom(const std::filesystem::path& path);

}  // namespace app
