#pragma once
// Reading zip archives over libzip, for mod packages and texture-pack archives.
//
// `ZipArchive` is the one layer over libzip: it opens an archive from a file or from bytes in
// memory, looks entries up by their exact stored name, gives each entry's directory record and
// reads an entry with the checks every caller needs (a declared size is checked before anything
// is allocated, exactly the declared number of bytes must come out, libzip checks the CRC at the
// end); callers that decode a method themselves read the entry's stored bytes piece by piece.
// One thread at a time uses a `ZipArchive`. `ZipReader` is an archive opened by path that several
// threads may read at once.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct zip;
struct zip_file;

namespace platform {

inline constexpr uint16_t kZipMethodStored = 0;
inline constexpr uint16_t kZipMethodDeflate = 8;
inline constexpr uint16_t kZipMethodZstandard = 93;

// Whether the installed libzip can decode entries compressed with this method (it answers for
// stored, deflate and whatever it was built with: bzip2, LZMA, xz, zstd ...).
bool zip_method_decodable(uint16_t method);
// The method's name for messages ("Deflate64", "PPMd", "bzip2" ...), or "method N" for a number
// the zip format gives no name.
std::string zip_method_name(uint16_t method);

// The encryption's name for messages ("traditional PKWARE", "AES-256" ...), from libzip's code
// for it.
std::string zip_encryption_name(uint16_t encryption);

// An entry's central-directory record.
struct ZipEntry {
  std::string name;     // the stored name, bytes as in the archive
  uint64_t index = 0;   // position in the central directory
  uint64_t size = 0;    // uncompressed, as the directory declares it
  uint64_t compressed_size = 0;
  uint16_t method = 0;  // kZipMethodStored, kZipMethodDeflate, ...
  uint32_t crc = 0;     // CRC-32 of the uncompressed bytes (0 for an AES entry, which has its own check)
  uint16_t encryption = 0;  // libzip's code for the entry's encryption (general-purpose flag bit 0, the
                            // AES extra field); 0 when it is not encrypted
};

enum class ZipOpenResult {
  Ok,
  FileError,       // the file cannot be opened for reading
  InvalidArchive,  // the bytes are not a zip archive the reader accepts
  NotRegular,      // what the path names is no regular file (a FIFO, a device, a folder)
};

// An entry's stored (still compressed) bytes, for methods the caller decodes itself.
class ZipStoredBytes {
 public:
  explicit ZipStoredBytes(zip_file* file) : file_(file) {}
  ~ZipStoredBytes();
  ZipStoredBytes(const ZipStoredBytes&) = delete;
  ZipStoredBytes& operator=(const ZipStoredBytes&) = delete;

  // The next piece (valid until the next call); false on a read error. At the end: true with an
  // empty piece, and ended() from then on.
  bool next(const uint8_t*& data, size_t& size);
  bool ended() const { return ended_; }
  // False when libzip reports an error on closing. Called by the destructor when not before.
  bool close();

 private:
  static constexpr size_t kPieceSize = 16 * 1024;
  zip_file* file_;
  bool ended_ = false;
  uint8_t buffer_[kPieceSize];
};

class ZipArchive {
 public:
  ZipArchive() = default;
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Each closes any archive held first. open_file opens only a regular file, and never waits on
  // what the path names; the file stays open until close() or destruction. The bytes given to
  // open_memory must outlive the archive. open_descriptor reads the first `size` bytes of an open
  // regular file with positioned reads, so that several archives may read one descriptor at once
  // and a file that is cut short meanwhile gives read errors; the descriptor stays the caller's
  // and must outlive the archive.
  ZipOpenResult open_file(const std::filesystem::path& path);
  ZipOpenResult open_memory(const uint8_t* data, uint64_t size);
  ZipOpenResult open_descriptor(int fd, uint64_t size);
  void close();
  bool is_open() const { return archive_ != nullptr; }
  // Why the last open failed: the system's reason for FileError ("Permission denied" ...),
  // libzip's text for InvalidArchive ("Not a zip archive" ...); empty after a successful one.
  const std::string& open_error() const { return open_error_; }

  // Entries in the central directory; none when no archive is open or libzip cannot tell.
  std::optional<uint64_t> entry_count() const;
  // None when the index names no entry or its record lacks a field of ZipEntry.
  std::optional<ZipEntry> entry(uint64_t index) const;
  // The index of the entry stored under exactly `name` (case-sensitive, full stored path).
  std::optional<uint64_t> find(const std::string& name) const;

  // Decodes the entry (through libzip) into `destination`: true only when exactly `size` bytes
  // come out, then the end, where the CRC is checked. On failure `reason` (when given) says why in
  // words: libzip's error, or where the bytes ended.
  bool read_exact(uint64_t index, uint8_t* destination, uint64_t size, std::string* reason = nullptr) const;
  // The entry whole into `out`, the buffer growing with the bytes that come out rather than
  // sized by the declared size. False (and `out` empty) when the index names no entry, the
  // declared size exceeds `max_size`, an empty entry names another CRC-32 than the empty one's,
  // or exactly the declared number of bytes and then the end (where libzip checks the CRC) do not
  // come out.
  bool read(uint64_t index, std::vector<uint8_t>& out, uint64_t max_size) const;
  // The entry's stored bytes; null when it cannot be opened.
  std::unique_ptr<ZipStoredBytes> open_stored_bytes(uint64_t index) const;

 private:
  zip* archive_ = nullptr;
  std::string open_error_;
};

// An archive opened by path that several threads may read at once: the reader serialises them.
class ZipReader {
 public:
  ZipOpenResult open(const std::filesystem::path& path);
  // ZipArchive::open_error.
  std::string open_error() const;
  void close();
  bool is_open() const;

  std::vector<ZipEntry> entries() const;
  std::optional<uint64_t> find(const std::string& name) const;
  std::optional<ZipEntry> entry(uint64_t index) const;
  // ZipArchive::read.
  bool read(uint64_t index, std::vector<uint8_t>& out, uint64_t max_size) const;

 private:
  mutable std::mutex mutex_;
  ZipArchive archive_;
};

}  // namespace platform
