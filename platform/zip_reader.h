#pragma once
// A small read-only zip archive reader: open by path, list the entries, find an entry by its
// exact stored name and read one entry whole. One archive may be read from several threads; the
// reader serialises them.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ZipEntry {
  std::string name;  // the stored name, bytes as in the archive
  uint64_t size = 0;  // uncompressed, as the central directory declares it
  uint64_t compressed_size = 0;
  uint16_t method = 0;  // 0 stored, 8 deflated, ...
};

enum class ZipOpenResult {
  Ok,
  FileError,       // the file cannot be opened for reading
  InvalidArchive,  // the file opened but is not a zip archive the reader accepts
};

class ZipReader {
 public:
  ZipReader();
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Closes any archive held first. The file stays open until close() or destruction.
  ZipOpenResult open(const std::filesystem::path& path);
  void close();
  bool is_open() const;

  std::vector<ZipEntry> entries() const;
  // The index of the entry stored under exactly `name` (case-sensitive, full stored path).
  std::optional<uint64_t> find(const std::string& name) const;
  std::optional<ZipEntry> entry(uint64_t index) const;

  // Reads the entry whole into `out`. False (and `out` empty) when the index names no entry, the
  // declared size exceeds `max_size` (checked before anything is allocated), fewer or more bytes
  // than declared come out, or the data fails its checksum.
  bool read(uint64_t index, std::vector<uint8_t>& out, uint64_t max_size) const;

 private:
  struct Archive;
  mutable std::mutex mutex_;
  std::unique_ptr<Archive> archive_;
};

}  // namespace platform
