#include "renderer/app/file_system_zip.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>
#include <zstd.h>

#include "platform/zip_reader.h"

namespace fs = std::filesystem;

namespace Vexel {

// ---------------------------------------------------------------------------------------------
// MappedFile

MappedFile::~MappedFile() { close(); }

bool MappedFile::open(const fs::path &path) {
    close();
    failure_.clear();
    // Without blocking: opening a FIFO for reading would wait for a writer.
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) {
        failure_ = std::string("it cannot be opened: ") + std::strerror(errno);
        return false;
    }
    return map(file);
}

bool MappedFile::open(int descriptor) {
    close();
    failure_.clear();
    const int file = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (file < 0) {
        failure_ = std::string("it cannot be opened: ") + std::strerror(errno);
        return false;
    }
    return map(file);
}

bool MappedFile::map(int file) {
    struct stat status {};
    if (::fstat(file, &status) != 0) {
        failure_ = std::string("it cannot be examined: ") + std::strerror(errno);
        ::close(file);
        return false;
    }
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        const char *kind = S_ISFIFO(status.st_mode)   ? "a FIFO"
                           : S_ISSOCK(status.st_mode) ? "a socket"
                           : S_ISCHR(status.st_mode)  ? "a character device"
                           : S_ISBLK(status.st_mode)  ? "a block device"
                                                      : "a special file";
        failure_ = std::string("it is ") + kind + ", not a file";
        ::close(file);
        return false;
    }
    void *view = ::mmap(nullptr, size_t(status.st_size), PROT_READ, MAP_PRIVATE, file, 0);
    if (view == MAP_FAILED) {
        failure_ = status.st_size == 0 ? std::string("the file is empty")
                                       : std::string("it cannot be mapped: ") + std::strerror(errno);
        ::close(file);
        return false;
    }
    file_ = file;
    view_ = view;
    size_ = int64_t(status.st_size);
    return true;
}

void MappedFile::unmap() {
    if (view_ != nullptr) {
        ::munmap(view_, size_t(size_));
        view_ = nullptr;
    }
}

void MappedFile::close() {
    unmap();
    if (file_ >= 0) {
        ::close(file_);
        file_ = -1;
    }
    size_ = 0;
}

// ---------------------------------------------------------------------------------------------
// FileSystemZip

namespace {

constexpr uint32_t LocalHeaderSignature = 0x04034B50;
constexpr uint32_t CentralHeaderSignature = 0x02014B50;
constexpr uint32_t EndSignature = 0x06054B50;
constexpr uint32_t Zip64LocatorSignature = 0x07064B50;
constexpr uint32_t Zip64EndSignature = 0x06064B50;
constexpr uint64_t LocalHeaderSize = 30;
constexpr uint64_t CentralHeaderSize = 46;
constexpr uint64_t EndSize = 22;

uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t *p) { return uint32_t(le16(p)) | (uint32_t(le16(p + 2)) << 16); }
uint64_t le64(const uint8_t *p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }

struct DirectoryRecord {
    std::string name;
    uint64_t localHeaderOffset;
    uint16_t flags; // the general-purpose flags
};

constexpr uint16_t FlagEncrypted = 0x1;
// The number Zstandard had in the zip format before 93; the data is the same.
constexpr uint16_t ZipMethodZstandardFormer = 20;

// The central directory's records with their local-header offsets and flags, which libzip does not
// show, in directory order. Stops at the first unreadable record.
std::vector<DirectoryRecord> readDirectoryRecords(const uint8_t *data, uint64_t size) {
    std::vector<DirectoryRecord> records;
    if (size < EndSize) {
        return records;
    }
    uint64_t end = UINT64_MAX;
    for (uint64_t p = size - EndSize;; --p) {
        if (le32(data + p) == EndSignature) {
            end = p;
            break;
        }
        if (p == 0 || size - p >= EndSize + 0xFFFF) {
            return records;
        }
    }
    uint64_t count = le16(data + end + 10);
    uint64_t directorySize = le32(data + end + 12);
    uint64_t offset = le32(data + end + 16);
    if ((count == 0xFFFF || directorySize == 0xFFFFFFFF || offset == 0xFFFFFFFF) && end >= 20 &&
        le32(data + end - 20) == Zip64LocatorSignature) {
        const uint64_t zip64End = le64(data + end - 20 + 8);
        if (zip64End < size && size - zip64End >= 56 && le32(data + zip64End) == Zip64EndSignature) {
            count = le64(data + zip64End + 32);
            offset = le64(data + zip64End + 48);
        }
    }
    for (uint64_t i = 0; i < count; ++i) {
        if (offset >= size || size - offset < CentralHeaderSize || le32(data + offset) != CentralHeaderSignature) {
            break;
        }
        const uint64_t nameLength = le16(data + offset + 28);
        const uint64_t extraLength = le16(data + offset + 30);
        const uint64_t commentLength = le16(data + offset + 32);
        const uint64_t recordSize = CentralHeaderSize + nameLength + extraLength + commentLength;
        if (size - offset < recordSize) {
            break;
        }
        uint64_t localOffset = le32(data + offset + 42);
        if (localOffset == 0xFFFFFFFF) {
            // The zip64 extra field holds, in order, those of the sizes and the offset that
            // overflowed their 32-bit fields.
            const uint8_t *extra = data + offset + CentralHeaderSize + nameLength;
            for (uint64_t at = 0; at + 4 <= extraLength;) {
                const uint16_t id = le16(extra + at);
                const uint64_t length = le16(extra + at + 2);
                if (at + 4 + length > extraLength) {
                    break;
                }
                if (id == 0x0001) {
                    uint64_t field = 0;
                    field += le32(data + offset + 24) == 0xFFFFFFFF ? 8 : 0;
                    field += le32(data + offset + 20) == 0xFFFFFFFF ? 8 : 0;
                    if (field + 8 <= length) {
                        localOffset = le64(extra + at + 4 + field);
                    }
                    break;
                }
                at += 4 + length;
            }
        }
        records.push_back({std::string(reinterpret_cast<const char *>(data + offset + CentralHeaderSize),
                                       size_t(nameLength)),
                           localOffset, le16(data + offset + 8)});
        offset += recordSize;
    }
    return records;
}

constexpr const char *UnreadableData = "its stored bytes cannot be read";

// Why the entry's local header is no local header or its data does not lie inside the archive,
// which had `size` bytes when it was opened, read from its descriptor; empty when both are sound.
// An archive that has fewer bytes now than the entry needs was changed while in use.
std::string entryOutside(const ZipEntry &entry, int file, uint64_t size) {
    struct stat status {};
    const uint64_t now = ::fstat(file, &status) == 0 ? uint64_t(status.st_size) : size;
    const auto changed = [&] {
        return "the archive is " + std::to_string(now) + " bytes now, " + std::to_string(size) +
               " when the pack was opened: it was changed while in use";
    };
    const uint64_t header = entry.localHeaderOffset;
    if (header >= size || size - header < LocalHeaderSize) {
        return "its local header is missing or damaged";
    }
    uint8_t bytes[LocalHeaderSize];
    ssize_t got = 0;
    do {
        got = ::pread(file, bytes, sizeof bytes, off_t(header));
    } while (got < 0 && errno == EINTR);
    if (got != ssize_t(sizeof bytes)) {
        return now < header + LocalHeaderSize ? changed() : UnreadableData;
    }
    if (le32(bytes) != LocalHeaderSignature) {
        return "its local header is missing or damaged";
    }
    const uint64_t dataStart = header + LocalHeaderSize + le16(bytes + 26) + le16(bytes + 28);
    if (dataStart > size || entry.compressedSize > size - dataStart) {
        return "its data runs past the end of the archive";
    }
    if (now < dataStart + entry.compressedSize) {
        return changed();
    }
    return {};
}

struct ZstdContextFree {
    void operator()(ZSTD_DCtx *context) const { ZSTD_freeDCtx(context); }
};

// One reader over the mapped archive. A libzip handle is never used by two threads at once, so
// each concurrent loader takes its own from the pool.
struct ArchiveReader {
    std::unique_ptr<platform::ZipArchive> archive;
    std::unique_ptr<ZSTD_DCtx, ZstdContextFree> zstd;
};

// A libzip handle over the mapped bytes while they are mapped, else over the file's descriptor;
// null when they are not a readable archive, with libzip's reason in `reason` when given.
std::unique_ptr<platform::ZipArchive> openArchive(const MappedFile &mapped, std::string *reason = nullptr) {
    auto archive = std::make_unique<platform::ZipArchive>();
    const platform::ZipOpenResult opened =
        mapped.data() != nullptr ? archive->open_memory(mapped.data(), uint64_t(mapped.size()))
                                 : archive->open_descriptor(mapped.descriptor(), uint64_t(mapped.size()));
    if (opened != platform::ZipOpenResult::Ok) {
        if (reason != nullptr) {
            *reason = "it is not a readable zip archive";
            if (!archive->open_error().empty()) {
                *reason += " (" + archive->open_error() + ")";
            }
        }
        return nullptr;
    }
    return archive;
}


uint32_t crcOf(const uint8_t *data, uint64_t size) {
    uLong crc = crc32_z(0, nullptr, 0);
    return uint32_t(crc32_z(crc, data, size_t(size)));
}

// What the decoders below say when the data gives more or fewer bytes than the entry declares.
std::string moreThanDeclared(uint64_t size) { return "it holds more than its " + std::to_string(size) + " bytes"; }
std::string endsEarly(const char *method, uint64_t produced, uint64_t size) {
    return std::string("its ") + method + " data is cut short (" + std::to_string(produced) + " of its " +
           std::to_string(size) + " bytes came out)";
}

// Raw deflate into the destination. The stream must end, and produce exactly `size` bytes;
// otherwise `why` says what went wrong.
bool inflateEntry(platform::ZipStoredBytes &input, uint8_t *destination, uint64_t size, std::string &why) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        why = "the deflate decoder cannot be made";
        return false;
    }
    uint64_t produced = 0;
    uint8_t spare;
    bool ok = false;
    for (;;) {
        if (stream.avail_in == 0 && !input.ended()) {
            const uint8_t *piece;
            size_t pieceSize;
            if (!input.next(piece, pieceSize)) {
                why = UnreadableData;
                break;
            }
            stream.next_in = const_cast<Bytef *>(piece);
            stream.avail_in = uInt(pieceSize);
        }
        // Once the destination is full, one spare byte shows whether the stream has more.
        const bool full = produced == size;
        const uInt room = full ? 1u : uInt(std::min<uint64_t>(size - produced, 1u << 30));
        stream.next_out = full ? &spare : destination + produced;
        stream.avail_out = room;
        const int result = inflate(&stream, Z_NO_FLUSH);
        const uInt written = room - stream.avail_out;
        if (full && written > 0) {
            why = moreThanDeclared(size);
            break;
        }
        produced += written;
        if (result == Z_STREAM_END) {
            ok = produced == size;
            if (!ok) {
                why = endsEarly("deflate", produced, size);
            }
            break;
        }
        if (result == Z_BUF_ERROR && stream.avail_in == 0 && !input.ended()) {
            continue; // needs the next piece
        }
        if (result != Z_OK) {
            // Corrupt, or the stream ended early.
            why = result == Z_BUF_ERROR ? endsEarly("deflate", produced, size)
                                        : std::string("its deflate data is damaged") +
                                              (stream.msg != nullptr ? std::string(" (") + stream.msg + ")" : "");
            break;
        }
    }
    inflateEnd(&stream);
    return ok;
}

// A Zstandard entry into the destination: one or more frames (skippable ones among them, which
// carry no content), all complete, that give exactly `size` bytes together; otherwise `why` says
// what went wrong.
bool decompressZstandardEntry(platform::ZipStoredBytes &input, ZSTD_DCtx *context, uint8_t *destination, uint64_t size,
                              std::string &why) {
    ZSTD_DCtx_reset(context, ZSTD_reset_session_only);
    ZSTD_inBuffer in{nullptr, 0, 0};
    uint64_t produced = 0;
    uint8_t spare;
    bool betweenFrames = false; // true once a frame is complete, until the next one begins
    for (;;) {
        if (in.pos == in.size && !input.ended()) {
            const uint8_t *piece;
            size_t pieceSize;
            if (!input.next(piece, pieceSize)) {
                why = UnreadableData;
                return false;
            }
            in = ZSTD_inBuffer{piece, pieceSize, 0};
        }
        if (in.pos == in.size && input.ended()) {
            // Every byte is read: the last frame must be complete, and the frames whole.
            if (!betweenFrames || produced != size) {
                why = endsEarly("Zstandard", produced, size);
                return false;
            }
            return true;
        }
        const bool full = produced == size;
        ZSTD_outBuffer out = full ? ZSTD_outBuffer{&spare, 1, 0}
                                  : ZSTD_outBuffer{destination + produced, size_t(size - produced), 0};
        const size_t result = ZSTD_decompressStream(context, &out, &in);
        if (ZSTD_isError(result)) {
            why = std::string("its Zstandard data is damaged (") + ZSTD_getErrorName(result) + ")";
            return false;
        }
        if (full && out.pos > 0) {
            why = moreThanDeclared(size);
            return false;
        }
        produced += out.pos;
        betweenFrames = result == 0;
    }
}

} // namespace

struct FileSystemZip::Record {
    ZipEntryMap entries;
    std::shared_ptr<FileSystemZipIterator> end;
    fs::path archivePath;
    MappedFile mapped;
    std::string prefix;
    bool open = false;

    // Destroyed before the file they read.
    std::mutex readersMutex;
    std::vector<ArchiveReader> idleReaders;

    // Nothing, with libzip's reason in `why`, when the archive cannot be opened again.
    std::optional<ArchiveReader> acquireReader(std::string &why) {
        {
            std::lock_guard<std::mutex> lock(readersMutex);
            if (!idleReaders.empty()) {
                ArchiveReader reader = std::move(idleReaders.back());
                idleReaders.pop_back();
                return reader;
            }
        }
        ArchiveReader reader;
        reader.archive = openArchive(mapped, &why);
        if (reader.archive == nullptr) {
            return std::nullopt;
        }
        return reader;
    }

    void releaseReader(ArchiveReader reader) {
        std::lock_guard<std::mutex> lock(readersMutex);
        idleReaders.push_back(std::move(reader));
    }

    // False, with the reason, when the directory cannot be read or an entry of the pack is
    // encrypted or in a method nothing here decodes.
    bool index(const platform::ZipArchive &archive, std::string &reason) {
        const std::optional<uint64_t> count = archive.entry_count();
        if (!count) {
            reason = "its central directory cannot be read";
            return false;
        }
        const std::vector<DirectoryRecord> records =
            readDirectoryRecords(mapped.data(), uint64_t(mapped.size()));
        for (uint64_t i = 0; i < *count; ++i) {
            const std::optional<platform::ZipEntry> stat = archive.entry(i);
            if (!stat) {
                reason = "entry " + std::to_string(i + 1) + " of its central directory cannot be read";
                return false;
            }
            std::string name = stat->name;
            if (!name.empty() && name.back() == '/') {
                continue; // a folder
            }
            std::replace(name.begin(), name.end(), '\\', '/');
            if (!prefix.empty()) {
                if (name.compare(0, prefix.size(), prefix) != 0) {
                    continue;
                }
                name.erase(0, prefix.size());
            }
            // libzip's encryption method comes from the same flag bit; the bit is read here too, so
            // that no encrypted entry is taken for a plain one.
            const bool recordMatches = i < records.size() && records[size_t(i)].name == stat->name;
            if (stat->encryption != 0 || (recordMatches && (records[size_t(i)].flags & FlagEncrypted) != 0)) {
                // Without a password its bytes cannot be read; a pack has none to give.
                reason = "entry \"" + stat->name + "\" is encrypted (" +
                         platform::zip_encryption_name(stat->encryption != 0 ? stat->encryption : 1) +
                         " encryption), which this program cannot read";
                return false;
            }
            ZipEntry entry;
            switch (stat->method) {
            case platform::kZipMethodStored:
                entry.compression = ZipCompression::Stored;
                break;
            case platform::kZipMethodDeflate:
                entry.compression = ZipCompression::Deflate;
                break;
            case platform::kZipMethodZstandard:
            case ZipMethodZstandardFormer:
                entry.compression = ZipCompression::Zstandard;
                break;
            default:
                if (!platform::zip_method_decodable(stat->method)) {
                    // Skipping the entry would load the pack with that file missing, unnoticed.
                    reason = "entry \"" + stat->name + "\" is compressed with " +
                             platform::zip_method_name(stat->method) + " (method " + std::to_string(stat->method) +
                             "), which this program cannot decompress";
                    return false;
                }
                entry.compression = ZipCompression::Library;
                break;
            }
            entry.method = stat->method;
            entry.index = stat->index;
            // libzip reads the directory in order; the record must be the same one.
            if (recordMatches) {
                entry.localHeaderOffset = records[size_t(i)].localHeaderOffset;
            }
            entry.compressedSize = stat->compressed_size;
            entry.uncompressedSize = stat->size;
            entry.crc = stat->crc;
            entries[name] = entry; // a later entry of the same name replaces the earlier
        }
        return true;
    }

    // False, with the reason in `why`, when the entry's local header or data is not where the
    // archive, as it is now, holds them. libzip neither checks the local header's signature nor
    // that the data lies inside.
    bool inside(const ZipEntry &entry, std::string &why) const {
        why = entryOutside(entry, mapped.descriptor(), uint64_t(mapped.size()));
        return why.empty();
    }

    // False, with the reason in `why`, when the entry does not read back whole and intact.
    bool load(const ZipEntry &entry, ArchiveReader &reader, uint8_t *destination, std::string &why) {
        if (entry.compression == ZipCompression::Stored || entry.compression == ZipCompression::Library) {
            return reader.archive->read_exact(entry.index, destination, entry.uncompressedSize, &why);
        }
        if (entry.compression == ZipCompression::Zstandard && reader.zstd == nullptr) {
            reader.zstd.reset(ZSTD_createDCtx());
            if (reader.zstd == nullptr) {
                why = "the Zstandard decoder cannot be made";
                return false;
            }
        }
        // Zstandard, which libzip may be built without, and deflate, where libzip hides whether the
        // stream really ended, are decoded here from the compressed bytes, and the CRC checked here.
        const std::unique_ptr<platform::ZipStoredBytes> input = reader.archive->open_stored_bytes(entry.index);
        if (input == nullptr) {
            why = UnreadableData;
            return false;
        }
        const bool decoded =
            entry.compression == ZipCompression::Deflate
                ? inflateEntry(*input, destination, entry.uncompressedSize, why)
                : decompressZstandardEntry(*input, reader.zstd.get(), destination, entry.uncompressedSize, why);
        if (!input->close() && decoded) {
            why = UnreadableData;
            return false;
        }
        if (decoded && crcOf(destination, entry.uncompressedSize) != entry.crc) {
            why = "its bytes do not match their CRC-32";
            return false;
        }
        return decoded;
    }
};

bool FileSystemZipIterator::equals(const FileSystemIteratorImplementation &other) const {
    const auto *zip = dynamic_cast<const FileSystemZipIterator *>(&other);
    return zip != nullptr && position_ == zip->position_;
}

FileSystemZip::FileSystemZip(std::unique_ptr<Record> record) : record_(std::move(record)) {}

FileSystemZip::~FileSystemZip() = default;

std::unique_ptr<FileSystemZip> FileSystemZip::create(const fs::path &archivePath, const std::string &prefix,
                                                     std::string *reason) {
    auto record = std::make_unique<Record>();
    record->archivePath = archivePath;
    record->prefix = prefix.empty() ? std::string() : prefix + "/";
    if (!record->mapped.open(archivePath)) {
        if (reason != nullptr) {
            *reason = record->mapped.failure();
        }
        return nullptr;
    }
    return indexMapped(std::move(record), reason);
}

std::unique_ptr<FileSystemZip> FileSystemZip::create(int descriptor, const fs::path &archivePath,
                                                     const std::string &prefix, std::string *reason) {
    auto record = std::make_unique<Record>();
    record->archivePath = archivePath;
    record->prefix = prefix.empty() ? std::string() : prefix + "/";
    if (!record->mapped.open(descriptor)) {
        if (reason != nullptr) {
            *reason = record->mapped.failure();
        }
        return nullptr;
    }
    return indexMapped(std::move(record), reason);
}

std::unique_ptr<FileSystemZip> FileSystemZip::indexMapped(std::unique_ptr<Record> record, std::string *reason) {
    std::string why;
    ArchiveReader first;
    first.archive = openArchive(record->mapped, reason);
    if (first.archive == nullptr) {
        return nullptr;
    }
    record->open = record->index(*first.archive, why);
    // The loads read the descriptor: the indexing handle over the mapping, and the mapping, go,
    // and a handle over the descriptor, opened while the archive is as indexed, is the first of
    // the pool.
    first.archive.reset();
    record->mapped.unmap();
    if (record->open) {
        first.archive = openArchive(record->mapped, &why);
        record->open = first.archive != nullptr;
    }
    if (!record->open) {
        if (reason != nullptr) {
            *reason = why;
        }
        return nullptr;
    }
    record->idleReaders.push_back(std::move(first));
    record->end = std::make_shared<FileSystemZipIterator>(record->entries.cend());
    return std::unique_ptr<FileSystemZip>(new FileSystemZip(std::move(record)));
}

FileSystemIterator FileSystemZip::begin() {
    return FileSystemIterator(std::make_shared<FileSystemZipIterator>(record_->entries.cbegin()));
}

FileSystemIterator FileSystemZip::end() { return FileSystemIterator(record_->end); }

bool FileSystemZip::load(const std::string &path, uint8_t *destination, size_t destinationLength,
                         std::string *reason) {
    std::string why;
    const auto found = record_->entries.find(path);
    if (found == record_->entries.end()) {
        why = "the archive has no such file";
    } else if (destinationLength < found->second.uncompressedSize) {
        why = "its " + std::to_string(found->second.uncompressedSize) + " bytes do not fit in " +
              std::to_string(destinationLength);
    } else if (record_->inside(found->second, why)) {
        if (std::optional<ArchiveReader> reader = record_->acquireReader(why)) {
            const bool ok = record_->load(found->second, *reader, destination, why);
            record_->releaseReader(std::move(*reader));
            if (ok) {
                return true;
            }
        }
    }
    if (reason != nullptr) {
        *reason = why;
    }
    return false;
}

uint64_t FileSystemZip::getSize(const std::string &path) {
    const auto found = record_->entries.find(path);
    return found == record_->entries.end() ? 0 : found->second.uncompressedSize;
}

bool FileSystemZip::exists(const std::string &path) { return record_->entries.count(path) != 0; }

std::string FileSystemZip::makeCanonical(const std::string &path) { return path; }

} // namespace Vexel
