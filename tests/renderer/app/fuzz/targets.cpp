#include "tests/renderer/app/fuzz/targets.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

#include <sys/mman.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "renderer/app/file_system_zip.h"
#include "renderer/app/low_mip_cache.h"
#include "renderer/app/replacement_database.h"
#include "renderer/app/texture_images.h"
#include "renderer/rhi/render_format.h"
#include "tests/renderer/app/fake_copy.h"

namespace packfuzz {

using namespace Vexel;
using fakerhi::Command;
using imagetest::FakeCopy;
using imagetest::fake;

namespace {

// Entries larger than this are only sized, not loaded.
constexpr uint64_t MaxLoadedEntry = 16u << 20;

bool blockCompressed(RenderFormat format) { return uint32_t(format) >= 53 && uint32_t(format) <= RenderFormatLastCode; }

uint64_t footprintRowBytes(RenderFormat format, uint32_t texels) {
    const uint32_t block = blockCompressed(format) ? 4 : 1;
    return uint64_t((texels + block - 1) / block) * RenderFormatSize(format);
}

// The record's texture matches its description and stays within the image limits.
bool wellFormed(const CachedTexture &record) {
    if (record.texture == nullptr) return false;
    const RenderTextureDesc &desc = fake(record.texture.get())->desc;
    return desc.width == record.width && desc.height == record.height && desc.mipLevels == record.mipLevels &&
           desc.format == record.format && desc.format != RenderFormat::UNKNOWN && record.width >= 1 &&
           record.height >= 1 && record.width <= MaxReplacementImageSide && record.height <= MaxReplacementImageSide &&
           record.mipLevels >= 1 && record.mipLevels <= maxMipLevels(std::max(record.width, record.height));
}

// A copy into mip `mip` of the texture from the buffer, at the placement rules of the upload
// footprints.
bool placedCopy(const Command &command, const RenderTexture *texture, const RenderBuffer *buffer, uint32_t mip,
                bool alignedPitch) {
    if (command.kind != Command::Kind::CopyTextureRegion || command.destination.texture != texture ||
        command.destination.subresource.index != mip || command.source.buffer != buffer) {
        return false;
    }
    const auto &f = command.source.placedFootprint;
    const RenderTextureDesc &desc = fake(texture)->desc;
    return f.offset % 512 == 0 && (!alignedPitch || footprintRowBytes(f.format, f.rowWidth) % 256 == 0) &&
           f.format == desc.format && f.width == std::max<uint32_t>(desc.width >> mip, 1) &&
           f.height == std::max<uint32_t>(desc.height >> mip, 1) && f.depth == 1;
}

bool barrierTo(const Command &command, const std::vector<const RenderTexture *> &textures) {
    if (command.kind != Command::Kind::Barriers || command.stages != RenderBarrierStages::COPY ||
        command.textureBarriers.size() != textures.size()) {
        return false;
    }
    for (size_t i = 0; i < textures.size(); i++) {
        if (command.textureBarriers[i].texture != textures[i] ||
            command.textureBarriers[i].layout != RenderTextureLayout::COPY_DEST) {
            return false;
        }
    }
    return true;
}

// DDS and PNG files: a refusal creates and records nothing; an accepted file gives one barrier
// and a copy per mip that stays inside the buffer and the texture.
bool fuzzImage(const uint8_t *data, size_t size) {
    FakeCopy copy;
    std::unique_ptr<RenderBuffer> upload;
    std::string reason;
    const std::unique_ptr<CachedTexture> record =
        loadTextureFromBytes(&copy.device, copy.list.get(), {data, size}, upload, &reason);
    if (record == nullptr) {
        return !reason.empty() && copy.commands().empty() && upload == nullptr && copy.recorder.aliveCount() == 0;
    }
    if (!wellFormed(*record) || upload == nullptr ||
        fake(upload.get())->bytes.size() != record->memorySize) {
        return false;
    }
    const std::vector<Command> &commands = copy.commands();
    if (commands.size() != 1 + record->mipLevels || !barrierTo(commands[0], {record->texture.get()})) return false;
    for (uint32_t i = 0; i < record->mipLevels; i++) {
        if (!placedCopy(commands[1 + i], record->texture.get(), upload.get(), i, true)) return false;
    }
    return copy.execute();
}

// Low-mip cache files, read with one path in the table already: a failed file changes nothing;
// a read one enters consistent textures whose copies stay inside the file's buffer.
bool fuzzLowMipCache(const uint8_t *data, size_t size) {
    FakeCopy copy;
    LowMipTable table;
    std::unique_ptr<CachedTexture> known = imagetest::smallTexture(copy.device);
    const RenderTexture *knownTexture = known->texture.get();
    table[KnownLowMipPath] = {std::move(known), true};
    std::unique_ptr<RenderBuffer> upload;
    uint64_t total = 0;
    std::string reason;
    const bool read = loadLowMipCache(&copy.device, copy.list.get(), {data, size}, upload, table, total, &reason);
    const auto knownEntry = table.find(KnownLowMipPath);
    if (knownEntry == table.end() || knownEntry->second.texture->texture.get() != knownTexture || !knownEntry->second.used) {
        return false;
    }
    if (!read) {
        return !reason.empty() && table.size() == 1 && total == 0 && copy.commands().empty() && upload == nullptr &&
               copy.recorder.aliveCount() == 1;
    }
    std::vector<const RenderTexture *> textures;
    uint64_t bytes = 0;
    uint32_t copies = 0;
    for (const auto &[path, entry] : table) {
        if (path == KnownLowMipPath) continue;
        if (entry.used || entry.texture == nullptr || !wellFormed(*entry.texture) ||
            path.find('\\') != std::string::npos) {
            return false;
        }
        bytes += entry.texture->memorySize;
        copies += entry.texture->mipLevels;
    }
    if (bytes != total) return false;
    if (table.size() == 1) {
        return copy.commands().empty() && upload == nullptr;
    }
    if (upload == nullptr || fake(upload.get())->bytes.size() != size) return false;
    // One barrier for every new texture, then every mip's copy from the file's buffer.
    const std::vector<Command> &commands = copy.commands();
    if (commands.size() != 1 + copies || commands[0].kind != Command::Kind::Barriers) return false;
    for (const RenderTextureBarrier &barrier : commands[0].textureBarriers) textures.push_back(barrier.texture);
    if (textures.size() != table.size() - 1 || !barrierTo(commands[0], textures)) return false;
    size_t at = 1;
    for (const RenderTexture *texture : textures) {
        for (uint32_t i = 0; i < fake(texture)->desc.mipLevels; i++) {
            if (!placedCopy(commands[at++], texture, upload.get(), i, false)) return false;
        }
    }
    return copy.execute();
}

// Zip archives: every listed entry exists under its own name, loads at most into a buffer of
// exactly its size, and a buffer one byte short is left untouched.
bool fuzzZipPack(const uint8_t *data, size_t size) {
    if (size == 0) return true; // an empty file cannot be mapped
    const int fd = memfd_create("zip_pack", MFD_CLOEXEC);
    if (fd < 0) return false;
    for (size_t written = 0; written < size;) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0) {
            close(fd);
            return false;
        }
        written += size_t(n);
    }
    const std::unique_ptr<FileSystemZip> pack = FileSystemZip::create("/proc/self/fd/" + std::to_string(fd));
    close(fd);
    if (pack == nullptr) return true;
    std::string previous;
    bool first = true;
    for (FileSystemIterator it = pack->begin(); it != pack->end(); ++it) {
        const std::string name = *it;
        if ((!first && name <= previous) || !pack->exists(name) || pack->makeCanonical(name) != name) return false;
        first = false;
        previous = name;
        const uint64_t entrySize = pack->getSize(name);
        if (entrySize > MaxLoadedEntry) continue;
        std::vector<uint8_t> whole(size_t(entrySize) + 1, 0xA5);
        pack->load(name, whole.data(), size_t(entrySize));
        if (whole.back() != 0xA5) return false; // written past the length it was given
        if (entrySize > 0) {
            std::vector<uint8_t> shortBuffer(size_t(entrySize) - 1, 0xA5);
            if (pack->load(name, shortBuffer.data(), shortBuffer.size())) return false;
            if (std::any_of(shortBuffer.begin(), shortBuffer.end(), [](uint8_t b) { return b != 0xA5; })) return false;
        }
    }
    return true;
}

bool sameDatabase(const ReplacementDatabase &a, const ReplacementDatabase &b) {
    return a.configuration == b.configuration && a.textures == b.textures && a.operationFilters == b.operationFilters &&
           a.shiftFilters == b.shiftFilters && a.extraFiles == b.extraFiles;
}

// Pack databases: whatever reads is written as text that reads back to the same database, and
// writing that again gives the same text. The JSON library's errors are the expected refusals.
bool fuzzPackDatabase(const uint8_t *data, size_t size) {
    ReplacementDatabase database;
    try {
        database = ReplacementDatabase::fromJson(
            nlohmann::json::parse(reinterpret_cast<const char *>(data), reinterpret_cast<const char *>(data) + size));
    } catch (const nlohmann::json::exception &) {
        return true;
    }
    std::ostringstream written;
    if (!writeReplacementDatabase(database, written)) return false;
    ReplacementDatabase again;
    try {
        again = ReplacementDatabase::fromJson(nlohmann::json::parse(written.str()));
    } catch (const nlohmann::json::exception &) {
        return false;
    }
    std::ostringstream rewritten;
    return sameDatabase(database, again) && writeReplacementDatabase(again, rewritten) &&
           rewritten.str() == written.str() && !written.str().empty() && written.str().back() == '\n';
}

} // namespace

const std::vector<NamedTarget> &targets() {
    static const std::vector<NamedTarget> all = {
        {"dds", fuzzImage},
        {"png", fuzzImage},
        {"low_mip_cache", fuzzLowMipCache},
        {"zip_pack", fuzzZipPack},
        {"pack_database", fuzzPackDatabase},
    };
    return all;
}

Target findTarget(const std::string &name) {
    for (const NamedTarget &t : targets()) {
        if (name == t.name) return t.run;
    }
    return nullptr;
}

} // namespace packfuzz
