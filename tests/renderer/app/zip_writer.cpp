#include "tests/renderer/app/zip_writer.h"

#include <stdexcept>

#include <zip.h>
#include <zlib.h>
#include <zstd.h>

namespace testzip {

namespace {

void put16(Bytes &out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void put32(Bytes &out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

Entry withContent(const std::string &name, uint16_t method, Bytes data, const Bytes &content) {
    Entry entry;
    entry.name = name;
    entry.method = method;
    entry.compressedSize = data.size();
    entry.data = std::move(data);
    entry.crc = crc32Of(content);
    entry.uncompressedSize = content.size();
    return entry;
}

} // namespace

Bytes bytesOf(const std::string &text) { return Bytes(text.begin(), text.end()); }

uint32_t crc32Of(const Bytes &content) {
    return uint32_t(crc32_z(crc32_z(0, nullptr, 0), content.data(), content.size()));
}

Bytes rawDeflate(const Bytes &content) {
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    Bytes out(deflateBound(&stream, uLong(content.size())));
    stream.next_in = const_cast<Bytef *>(content.data());
    stream.avail_in = uInt(content.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

Bytes zstdFrame(const Bytes &content) {
    Bytes out(ZSTD_compressBound(content.size()));
    const size_t size = ZSTD_compress(out.data(), out.size(), content.data(), content.size(), 3);
    if (ZSTD_isError(size)) {
        throw std::runtime_error("ZSTD_compress");
    }
    out.resize(size);
    return out;
}

Entry stored(const std::string &name, const Bytes &content) { return withContent(name, 0, content, content); }
Entry deflated(const std::string &name, const Bytes &content) {
    return withContent(name, 8, rawDeflate(content), content);
}
Entry zstd(const std::string &name, const Bytes &content) { return withContent(name, 93, zstdFrame(content), content); }

namespace {

// Sizes that do not fit 32 bits go into a zip64 extra field (both sizes), the header fields
// holding 0xFFFFFFFF.
bool needsZip64(const Entry &entry) {
    return entry.uncompressedSize >= 0xFFFFFFFFull || entry.compressedSize >= 0xFFFFFFFFull;
}

void putSizes(Bytes &out, const Entry &entry) {
    put32(out, needsZip64(entry) ? 0xFFFFFFFFu : uint32_t(entry.compressedSize));
    put32(out, needsZip64(entry) ? 0xFFFFFFFFu : uint32_t(entry.uncompressedSize));
}

// The zip64 field when the sizes need it, then the entry's own fields.
Bytes extraFields(const Entry &entry) {
    Bytes extra;
    if (needsZip64(entry)) {
        put16(extra, 0x0001);
        put16(extra, 16);
        put32(extra, uint32_t(entry.uncompressedSize));
        put32(extra, uint32_t(entry.uncompressedSize >> 32));
        put32(extra, uint32_t(entry.compressedSize));
        put32(extra, uint32_t(entry.compressedSize >> 32));
    }
    extra.insert(extra.end(), entry.extra.begin(), entry.extra.end());
    return extra;
}

} // namespace

Bytes build(const std::vector<Entry> &entries) {
    Bytes out;
    std::vector<uint32_t> offsets;
    for (const Entry &entry : entries) {
        offsets.push_back(uint32_t(out.size()));
        put32(out, entry.localSignature);
        put16(out, 20);           // version needed
        put16(out, entry.flags);
        put16(out, entry.method);
        put16(out, 0);            // time
        put16(out, 0x21);         // date: 1980-01-01
        put32(out, entry.crc);
        putSizes(out, entry);
        const Bytes extra = extraFields(entry);
        put16(out, uint32_t(entry.name.size()));
        put16(out, uint32_t(extra.size()));
        out.insert(out.end(), entry.name.begin(), entry.name.end());
        out.insert(out.end(), extra.begin(), extra.end());
        out.insert(out.end(), entry.data.begin(), entry.data.end());
    }
    const uint32_t directoryOffset = uint32_t(out.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries[i];
        put32(out, 0x02014B50);
        put16(out, 20);           // version made by
        put16(out, 20);           // version needed
        put16(out, entry.flags);
        put16(out, entry.method);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, entry.crc);
        putSizes(out, entry);
        const Bytes extra = extraFields(entry);
        put16(out, uint32_t(entry.name.size()));
        put16(out, uint32_t(extra.size()));
        put16(out, 0);            // comment length
        put16(out, 0);            // disk
        put16(out, 0);            // internal attributes
        put32(out, 0);            // external attributes
        put32(out, offsets[i]);
        out.insert(out.end(), entry.name.begin(), entry.name.end());
        out.insert(out.end(), extra.begin(), extra.end());
    }
    const uint32_t directorySize = uint32_t(out.size()) - directoryOffset;
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, uint32_t(entries.size()));
    put16(out, uint32_t(entries.size()));
    put32(out, directorySize);
    put32(out, directoryOffset);
    put16(out, 0);                // comment length
    return out;
}

Entry undecodable(const std::string &name, uint16_t method, const Bytes &content) {
    return withContent(name, method, rawDeflate(content), content);
}

Entry encrypted(const std::string &name, Encryption encryption, const Bytes &content, uint8_t strength) {
    Entry entry = withContent(name, 8, rawDeflate(content), content);
    entry.flags = 0x1;
    if (encryption == Encryption::Strong) {
        entry.flags |= 0x40;
    }
    if (encryption == Encryption::AES) {
        // AE-2: the CRC field is 0, the data's own check is the AES one.
        entry.method = 99;
        entry.crc = 0;
        put16(entry.extra, 0x9901);
        put16(entry.extra, 7);
        put16(entry.extra, 2); // vendor version AE-2
        entry.extra.push_back('A');
        entry.extra.push_back('E');
        entry.extra.push_back(strength);
        put16(entry.extra, 8); // the method the data is compressed with
    }
    return entry;
}

bool libzipDecodes(uint16_t method) { return zip_compression_method_supported(method, 0) != 0; }
bool libzipWrites(uint16_t method) { return zip_compression_method_supported(method, 1) != 0; }
bool libzipEncrypts(uint16_t encryption) { return zip_encryption_method_supported(encryption, 1) != 0; }

Bytes writtenByLibzip(const std::vector<File> &files, uint16_t method, uint16_t encryption) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (buffer == nullptr) {
        throw std::runtime_error("zip_source_buffer_create");
    }
    // Kept past the archive's close, which writes into it.
    zip_source_keep(buffer);
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (archive == nullptr) {
        zip_source_free(buffer);
        throw std::runtime_error("zip_open_from_source");
    }
    for (const File &file : files) {
        zip_source_t *data = zip_source_buffer(archive, file.content.data(), file.content.size(), 0);
        const zip_int64_t index = data == nullptr ? -1 : zip_file_add(archive, file.name.c_str(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(data); // the archive took it only when it was added
        }
        if (index < 0 || zip_set_file_compression(archive, zip_uint64_t(index), method, 0) != 0 ||
            (encryption != 0 && zip_file_set_encryption(archive, zip_uint64_t(index), encryption, "password") != 0)) {
            zip_discard(archive);
            zip_source_free(buffer);
            throw std::runtime_error("libzip cannot add " + file.name);
        }
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        zip_source_free(buffer);
        throw std::runtime_error("zip_close");
    }
    Bytes out;
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        out.resize(size_t(zip_source_tell(buffer)));
        zip_source_seek(buffer, 0, SEEK_SET);
        if (zip_source_read(buffer, out.data(), out.size()) != zip_int64_t(out.size())) {
            out.clear();
        }
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    if (out.empty()) {
        throw std::runtime_error("the archive libzip wrote cannot be read back");
    }
    return out;
}

} // namespace testzip
