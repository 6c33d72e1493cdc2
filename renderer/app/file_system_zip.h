#pragma once

// A texture pack kept as one zip archive (a ".vxz" pack). The archive is mapped into memory
// read-only while its central directory is indexed, once; loading reads one entry with
// positioned reads of the archive's descriptor and decompresses it straight into the caller's
// buffer, so that an archive cut short or written over while the pack is loaded gives failed
// loads that say so, never a fault at bytes the file no longer has. Entries may be stored,
// deflated, compressed with Zstandard or with any other method the installed libzip decodes
// (bzip2, and LZMA or xz where libzip was built with them); an archive with an entry in a method
// that none of these decode, or with an encrypted entry (a pack has no password to give), is
// refused whole, so that a pack never loads with files silently missing. Entry names are only
// keys of the index: nothing on disk is opened by them.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "renderer/app/file_system.h"

namespace Vexel {

// A whole file mapped read-only, through a descriptor that stays open after the view is let go.
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
    ~MappedFile();

    // Opens the path without blocking and maps it once the descriptor shows a file (a FIFO,
    // socket or device is refused, never waited on). False on failure, printing nothing: the
    // reason in words ("it cannot be opened: Permission denied", "it is a FIFO, not a file") is
    // in failure(), for the caller's line that names the file. A zero-length file cannot be mapped.
    bool open(const std::filesystem::path &path);
    // The same for the file open on the descriptor, through a duplicate of it: the caller's
    // descriptor stays open and its own.
    bool open(int descriptor);
    const std::string &failure() const { return failure_; }
    // Releases the view, then the file.
    void close();
    // Releases the view alone: data() is null from then on; the descriptor and size stay.
    void unmap();

    int64_t size() const { return size_; }
    const uint8_t *data() const { return static_cast<const uint8_t *>(view_); }
    int descriptor() const { return file_; }

private:
    // Checks and maps the file open on `file`, which it takes (closing it on failure).
    bool map(int file);

    int file_ = -1;
    void *view_ = nullptr;
    int64_t size_ = 0;
    std::string failure_;
};

// Library: decoded by libzip (every method it reports it can decode other than the three above).
enum class ZipCompression : uint32_t { Stored = 0, Deflate = 1, Zstandard = 2, Library = 3 };

struct ZipEntry {
    uint64_t index = 0;                    // position in the archive's central directory
    uint64_t localHeaderOffset = UINT64_MAX; // UINT64_MAX when the directory record was unreadable
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    ZipCompression compression = ZipCompression::Stored;
    uint16_t method = 0; // the zip method number
    uint32_t crc = 0;    // CRC-32 of the uncompressed bytes
};

using ZipEntryMap = std::map<std::string, ZipEntry>;

class FileSystemZipIterator : public FileSystemIteratorImplementation {
public:
    explicit FileSystemZipIterator(ZipEntryMap::const_iterator position) : position_(position) {}

    const std::string &value() override { return position_->first; }
    void increment() override { ++position_; }
    bool equals(const FileSystemIteratorImplementation &other) const override;

private:
    ZipEntryMap::const_iterator position_;
};

class FileSystemZip : public FileSystem {
public:
    // Null when the archive cannot be mapped, is not a readable zip archive, or holds an entry of
    // the pack that is encrypted or whose compression method cannot be decoded; `reason` (when
    // given) then says which in words, naming that entry and its encryption or method. With a
    // prefix only the entries below the folder of that name are listed, under names without it.
    static std::unique_ptr<FileSystemZip> create(const std::filesystem::path &archivePath,
                                                 const std::string &prefix = std::string(),
                                                 std::string *reason = nullptr);
    // The same for the archive open on the descriptor (the caller's stays open and its own);
    // `archivePath` only names it.
    static std::unique_ptr<FileSystemZip> create(int descriptor, const std::filesystem::path &archivePath,
                                                 const std::string &prefix = std::string(),
                                                 std::string *reason = nullptr);

    ~FileSystemZip() override;

    FileSystemIterator begin() override;
    FileSystemIterator end() override;
    // True only when the destination holds the whole entry and it decoded to exactly its size
    // with a matching CRC; false leaves no byte written when the destination is too short.
    bool load(const std::string &path, uint8_t *destination, size_t destinationLength,
              std::string *reason = nullptr) override;
    uint64_t getSize(const std::string &path) override;
    // Exact bytes: letter case and separators must match.
    bool exists(const std::string &path) override;
    // The path unchanged.
    std::string makeCanonical(const std::string &path) override;

    struct Record;

private:
    explicit FileSystemZip(std::unique_ptr<Record> record);
    // Indexes the archive the record has mapped.
    static std::unique_ptr<FileSystemZip> indexMapped(std::unique_ptr<Record> record, std::string *reason);

    std::unique_ptr<Record> record_;
};

} // namespace Vexel
