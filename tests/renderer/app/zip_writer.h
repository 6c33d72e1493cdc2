#pragma once

// A small zip archive writer for tests: every field of an entry can be set, so that archives
// with wrong sizes, checksums or signatures can be built on purpose.

#include <cstdint>
#include <string>
#include <vector>

namespace testzip {

using Bytes = std::vector<uint8_t>;

struct Entry {
    std::string name;
    uint16_t method = 0;        // 0 stored, 8 deflate, 93 Zstandard, anything else as given
    Bytes data;                 // the bytes as they lie in the archive
    uint32_t crc = 0;           // CRC-32 of the uncompressed content
    uint64_t uncompressedSize = 0;
    uint64_t compressedSize = 0; // normally data.size()
    uint32_t localSignature = 0x04034B50;
    uint16_t flags = 0;         // general-purpose flags (bit 0: encrypted), in both headers
    Bytes extra;                // extra fields, in both headers after any zip64 field
};

Bytes bytesOf(const std::string &text);
uint32_t crc32Of(const Bytes &content);
Bytes rawDeflate(const Bytes &content);
Bytes zstdFrame(const Bytes &content);

// Entries whose sizes and CRC match their content.
Entry stored(const std::string &name, const Bytes &content);
Entry deflated(const std::string &name, const Bytes &content);
Entry zstd(const std::string &name, const Bytes &content);

// Local headers with their data, then the central directory and its end record. An entry with a
// size of 32 bits or more carries both sizes in a zip64 extra field.
Bytes build(const std::vector<Entry> &entries);

// An entry of the method whose payload is only a stand-in (the method is refused before anything
// is decoded): what a tool writes for a method the installed libzip cannot write.
Entry undecodable(const std::string &name, uint16_t method, const Bytes &content);

// An entry marked encrypted as the tools write one, whose payload is only a stand-in (it is refused
// before anything is decrypted): traditional PKWARE encryption (flag bit 0), PKWARE's strong
// encryption (bits 0 and 6) or WinZip's AES (method 99 with the AES extra field naming
// `strength` 1 to 3 and the real method, deflate).
enum class Encryption { Traditional, Strong, AES };
Entry encrypted(const std::string &name, Encryption encryption, const Bytes &content, uint8_t strength = 3);

// libzip's codes of two encryptions it may write.
inline constexpr uint16_t LibzipTraditional = 0x0001, LibzipAES256 = 0x0103;

// What the installed libzip says it can decode and write, and encrypt with (libzip's code).
bool libzipDecodes(uint16_t method);
bool libzipWrites(uint16_t method);
bool libzipEncrypts(uint16_t encryption);

// An archive written by libzip itself, every file compressed with the method (one libzipWrites)
// and, when `encryption` is not 0, encrypted with it (one libzipEncrypts) under a password.
struct File {
    std::string name;
    Bytes content;
};
Bytes writtenByLibzip(const std::vector<File> &files, uint16_t method, uint16_t encryption = 0);

} // namespace testzip
