/*
 * Turns a packed file of low-resolution mip records into textures. One pass checks each record in
 * the file, then a single upload buffer is filled with the file itself plus any levels that had to
 * be decoded, textures are created, and copies from the buffer are recorded on the command list.
 * Images, decoded levels and textures are held in parallel vectors, so one index means the same
 * image in all three. Steps that can fail come before the first recorded command, and the caller's
 * table, byte total and upload buffer change only after the last copy is recorded.
 */
#include "renderer/app/low_mip_cache.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_set>
#include <vector>

#include "renderer/app/block_decode.h"
#include "renderer/app/texture_images.h"
#include "renderer/rhi/render_format.h"

namespace Vexel {

namespace {

constexpr uint32_t RecordMagic = 0x434D4F4C; // "LOMC"
constexpr uint32_t LastVersion = 3;
constexpr uint64_t RecordHeaderSize = 28;
constexpr uint64_t MipAlignment = 512;

// Joins single bytes, so neither the host's byte order nor the alignment of the pointer matters.
// The caller must have checked that four bytes are there.
uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t divideUp(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }
// Works for multiples that are not powers of two, which the least common multiples used below can
// be: 1000 rounded up to 768 gives 1536.
uint64_t roundUp(uint64_t value, uint64_t multiple) { return divideUp(value, multiple) * multiple; }

bool blockCompressed(RenderFormat format) { return uint32_t(format) >= 53 && uint32_t(format) <= RenderFormatLastCode; }

// A record to make a texture of.
struct LowMipImage {
    std::string path;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    // They also hold in the upload buffer, because the file is copied to its start.
    std::vector<uint64_t> offsets;     // of each mip in the file
    std::vector<uint32_t> rowWidths;   // texels per buffer row of each mip
    std::vector<uint64_t> strides;     // bytes from one row of each mip to the next
    // Sum of the record's mip byte sizes, replaced by the decoded sizes when the image is decoded.
    uint64_t memorySize = 0;
};

// Walks one record at a time over bytes it does not own. A record is a 28-byte header, a table of
// mip sizes, a table of row pitches, the path, then the mip data.
class RecordReader {
public:
    RecordReader(std::span<const uint8_t> file, std::string *reason) : file_(file), reason_(reason) {}

    // Reads and checks the record at `at`; on success `next` is where the following one starts.
    bool read(uint64_t at, uint32_t index, LowMipImage &image, uint64_t &next) {
        at_ = at;
        index_ = index;
        const uint8_t *data = file_.data();
        const uint64_t size = file_.size();
        // Written as a subtraction so that no sum can wrap. It needs a start no greater than the
        // file size, which the calling loop ensures.
        if (size - at < RecordHeaderSize) {
            return fail("its header is cut short by the end of the file");
        }
        const uint8_t *header = data + at;
        if (le32(header) != RecordMagic) {
            return fail("no LOMC magic");
        }
        const uint32_t version = le32(header + 4);
        if (version > LastVersion) {
            return fail("version " + std::to_string(version) + " is above 3");
        }
        const uint32_t width = le32(header + 8), height = le32(header + 12), dxgi = le32(header + 16);
        const uint32_t mipCount = le32(header + 20), pathLength = le32(header + 24);
        if (width == 0 || height == 0 || width > MaxReplacementImageSide || height > MaxReplacementImageSide) {
            return fail("size " + std::to_string(width) + " x " + std::to_string(height) + " is outside 1 to " +
                        std::to_string(MaxReplacementImageSide) + " a side");
        }
        const uint32_t mipLimit = maxMipLevels(std::max(width, height));
        if (mipCount == 0 || mipCount > mipLimit) {
            return fail("mip count " + std::to_string(mipCount) + " is outside 1 to " + std::to_string(mipLimit));
        }
        // The two tables take 4 bytes a mip each, so a record at 0 with 3 mips has its path at 28
        // + 24 = 52. The check that follows also covers the tables, which the mip loop reads
        // without further tests.
        const uint64_t pathAt = at + RecordHeaderSize + 8 * uint64_t(mipCount);
        if (pathAt > size || pathLength > size - pathAt) {
            return fail("its mip table and path end past the end of the file");
        }
        image.path.assign(reinterpret_cast<const char *>(data + pathAt), pathLength);
        std::replace(image.path.begin(), image.path.end(), '\\', '/');
        // An unknown format is no failure here: the record's mips must still be measured to find
        // where the next record starts.
        image.format = ddsFormatToRenderFormat(dxgi);
        image.width = width;
        image.height = height;

        // Bytes of a texel or block, and the block's texels. A format without a RenderFormat is
        // checked by its DXGI properties.
        uint64_t unitBytes = 0;
        uint32_t blockWidth = 1, blockHeight = 1;
        if (image.format != RenderFormat::UNKNOWN) {
            unitBytes = RenderFormatSize(image.format);
            blockWidth = blockHeight = blockCompressed(image.format) ? 4 : 1;
        } else {
            // At least one byte, since the stride is computed by dividing by this.
            unitBytes = std::max<uint64_t>(divideUp(dxgiBitsPerPixelOrBlock(dxgi), 8), 1);
            dxgiBlockSize(dxgi, blockWidth, blockHeight);
        }
        uint64_t cursor = pathAt + pathLength;
        for (uint32_t i = 0; i < mipCount; i++) {
            const uint32_t byteSize = le32(header + RecordHeaderSize + 4 * uint64_t(i));
            const uint32_t pitch = le32(header + RecordHeaderSize + 4 * (uint64_t(mipCount) + i));
            // Rows are counted in blocks: 10 texels in 8-byte blocks of 4 make 3 blocks, 24 bytes.
            // A side that shifts to zero counts as 1.
            const uint64_t rowBytes = divideUp(std::max<uint32_t>(width >> i, 1), blockWidth) * unitBytes;
            const uint64_t rows = divideUp(std::max<uint32_t>(height >> i, 1), blockHeight);
            if (pitch < rowBytes) {
                return fail("mip " + std::to_string(i) + " has a row pitch of " + std::to_string(pitch) +
                            " bytes, below its " + std::to_string(rowBytes) + " row bytes");
            }
            // The copy steps from row to row by whole texels or blocks.
            const uint64_t stride = divideUp(pitch, unitBytes) * unitBytes;
            // The last row needs only its own bytes. With a pitch of 100 and 8-byte blocks the
            // stride is 104, so 3 rows of 96 bytes need 2 * 104 + 96 = 304.
            const uint64_t needed = stride * (rows - 1) + rowBytes;
            if (byteSize < needed) {
                return fail("mip " + std::to_string(i) + " has " + std::to_string(byteSize) + " bytes, fewer than the " +
                            std::to_string(needed) + " its rows take");
            }
            // Alignment counts from the start of the file, not of the record: a path ending at
            // byte 64 puts the first mip at 512. The start is compared with the size first, so the
            // subtraction cannot wrap.
            const uint64_t start = roundUp(cursor, MipAlignment);
            if (start > size || byteSize > size - start) {
                return fail("mip " + std::to_string(i) + " ends past the end of the file");
            }
            image.offsets.push_back(start);
            // Padding is included: a stride of 104 with 8-byte blocks 4 texels wide is 13 blocks,
            // 52 texels.
            image.rowWidths.push_back(uint32_t(blockWidth * (stride / unitBytes)));
            image.strides.push_back(stride);
            image.memorySize += byteSize;
            cursor = start + byteSize;
        }
        // The next record follows the last mip's bytes directly, without rounding up to the
        // alignment.
        next = cursor;
        return true;
    }

private:
    // Returns false so that a check can report and leave in one statement.
    bool fail(const std::string &what) {
        if (reason_ != nullptr) {
            *reason_ = "low-mip record " + std::to_string(index_) + " at byte " + std::to_string(at_) + ": " + what;
        }
        return false;
    }

    std::span<const uint8_t> file_;
    std::string *reason_;
    uint64_t at_ = 0;
    uint32_t index_ = 0;
};

} // namespace

bool loadLowMipCache(RenderDevice *device, RenderCommandList *commandList, std::span<const uint8_t> file,
                     std::unique_ptr<RenderBuffer> &uploadBuffer, LowMipTable &lowMips, uint64_t &byteTotal,
                     std::string *reason) {
    // Every record is read and checked before anything is made.
    std::vector<LowMipImage> images;
    // A path enters only after its record passes the format and table tests, so a record of
    // unknown format does not keep a later usable one of the same path out.
    std::unordered_set<std::string> paths; // of this file, the first of each taken
    RecordReader reader(file, reason);
    uint32_t index = 0;
    for (uint64_t at = 0; at < file.size(); index++) {
        LowMipImage image;
        // The start is passed by value and the next start by reference, so one variable can serve
        // as both.
        if (!reader.read(at, index, image, at)) {
            return false;
        }
        // An image supplied by a pack read earlier in this load, or earlier in this file, stands.
        if (image.format != RenderFormat::UNKNOWN && lowMips.count(image.path) == 0 && paths.insert(image.path).second) {
            images.push_back(std::move(image));
        }
    }
    // An empty file, or one whose records were all skipped, succeeds and leaves the caller's
    // upload buffer as it was.
    if (images.empty()) {
        return true;
    }

    auto failed = [&](const std::string &what) {
        if (reason != nullptr) {
            *reason = what;
        }
        return false;
    };
    // A device that takes block-compressed textures of whole blocks alone gets each such image
    // of another size decoded, at its own size (a texture padded to whole blocks would have
    // levels larger than the record's, parts of which nothing would fill): its levels are decoded
    // into the buffer past the file's bytes. The typeless formats that do not decode are padded,
    // each level's copy covering the image's blocks up to the side of the padded level.
    const bool wholeBlocks = !device->getCapabilities().unalignedBlockTextures;
    // Only the top level decides: 12 x 12 passes although its second level is 6 x 6, while 10 x 12
    // does not.
    auto uneven = [&](const LowMipImage &image) {
        return wholeBlocks && blockCompressed(image.format) && (image.width % 4 != 0 || image.height % 4 != 0);
    };
    struct Decoded {
        RenderFormat format = RenderFormat::UNKNOWN; // UNKNOWN: not decoded
        std::vector<uint64_t> offsets, pitches;      // of each level in the buffer
    };
    std::vector<Decoded> decoded(images.size());
    // Decoded levels are appended after the file's bytes, so the offsets of the other images need
    // no change.
    uint64_t bufferSize = file.size();
    for (size_t t = 0; t < images.size(); t++) {
        LowMipImage &image = images[t];
        const RenderFormat format = uneven(image) ? decodedBlockFormat(image.format) : RenderFormat::UNKNOWN;
        if (format == RenderFormat::UNKNOWN) {
            continue;
        }
        const uint64_t unitBytes = RenderFormatSize(format);
        decoded[t].format = format;
        image.memorySize = 0;
        for (uint32_t i = 0; i < image.offsets.size(); i++) {
            const uint64_t width = std::max<uint32_t>(image.width >> i, 1);
            const uint64_t height = std::max<uint32_t>(image.height >> i, 1);
            // The pitch is a multiple of the texel size too, so it converts to a whole number of
            // texels for the copy: 10 texels of 4 bytes take 40 bytes, rounded up to 256, or 64
            // texels.
            const uint64_t pitch = roundUp(width * unitBytes, std::lcm<uint64_t>(256, unitBytes));
            // For a file of 1000 bytes and 4-byte texels the first level starts at 1024; with 10
            // rows of 256 bytes the buffer then ends at 3584.
            const uint64_t offset = roundUp(bufferSize, std::lcm<uint64_t>(MipAlignment, unitBytes));
            decoded[t].offsets.push_back(offset);
            decoded[t].pitches.push_back(pitch);
            image.memorySize += pitch * height;
            bufferSize = offset + pitch * height;
        }
    }
    std::unique_ptr<RenderBuffer> buffer;
    uint8_t *mapped = createMappedUploadBuffer(device, bufferSize, buffer);
    if (mapped == nullptr) {
        return failed("the device made no upload buffer");
    }
    std::memcpy(mapped, file.data(), file.size());
    // Gives the gaps between decoded levels and the padding of their rows a defined content.
    std::memset(mapped + file.size(), 0, bufferSize - file.size());
    for (size_t t = 0; t < images.size(); t++) {
        const LowMipImage &image = images[t];
        // Images that are not decoded have no offsets here, so the loop skips them.
        for (uint32_t i = 0; i < decoded[t].offsets.size(); i++) {
            decodeBlockLevel(image.format, file.data() + image.offsets[i], image.strides[i],
                             std::max<uint32_t>(image.width >> i, 1), std::max<uint32_t>(image.height >> i, 1),
                             mapped + decoded[t].offsets[i], decoded[t].pitches[i]);
        }
    }
    buffer->unmap(0, nullptr);

    // An uneven image without a decoded format keeps its blocks and gets a larger texture instead.
    auto padded = [&](size_t t) { return uneven(images[t]) && decoded[t].format == RenderFormat::UNKNOWN; };
    std::vector<std::unique_ptr<CachedTexture>> textures;
    for (size_t t = 0; t < images.size(); t++) {
        const LowMipImage &image = images[t];
        auto record = std::make_unique<CachedTexture>();
        const bool pad = padded(t);
        record->format = decoded[t].format != RenderFormat::UNKNOWN ? decoded[t].format : image.format;
        // A padded 10 x 7 image gets a 12 x 8 texture and keeps 10 x 7 as its image size; for
        // other images the image size stays 0.
        record->width = pad ? uint32_t(roundUp(image.width, 4)) : image.width;
        record->height = pad ? uint32_t(roundUp(image.height, 4)) : image.height;
        record->imageWidth = pad ? image.width : 0;
        record->imageHeight = pad ? image.height : 0;
        record->mipLevels = uint32_t(image.offsets.size());
        record->memorySize = image.memorySize;
        record->texture = createReplacementTexture(device, RenderTextureDimension::TEXTURE_2D, record->width,
                                                   record->height, record->mipLevels, record->format);
        // Leaving here frees the buffer and the textures made so far, and no command refers to
        // them yet.
        if (record->texture == nullptr) {
            return failed("the device made no texture for " + image.path);
        }
        textures.push_back(std::move(record));
    }

    std::vector<RenderTextureBarrier> barriers;
    for (const std::unique_ptr<CachedTexture> &texture : textures) {
        barriers.push_back({texture->texture.get(), RenderTextureLayout::COPY_DEST});
    }
    // One call moves all the textures to the copy layout, and it must precede the first copy.
    commandList->barriers(RenderBarrierStages::COPY, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    for (size_t t = 0; t < textures.size(); t++) {
        const LowMipImage &image = images[t];
        const CachedTexture &record = *textures[t];
        // For a width of 10 padded to 12, the levels copy 12, 6, 3 and 1 texels: each side is
        // rounded up to whole blocks, then held to the texture's own level.
        auto extent = [&](uint32_t imageSide, uint32_t textureSide, uint32_t i) {
            const uint32_t side = std::max<uint32_t>(imageSide >> i, 1);
            return padded(t) ? std::min<uint32_t>(uint32_t(roundUp(side, 4)), std::max<uint32_t>(textureSide >> i, 1))
                             : side;
        };
        for (uint32_t i = 0; i < image.offsets.size(); i++) {
            const bool fromDecoded = decoded[t].format != RenderFormat::UNKNOWN;
            recordMipCopy(commandList, record.texture.get(), i, buffer.get(), record.format,
                          extent(image.width, record.width, i), extent(image.height, record.height, i),
                          fromDecoded ? uint32_t(decoded[t].pitches[i] / RenderFormatSize(record.format))
                                      : image.rowWidths[i],
                          fromDecoded ? decoded[t].offsets[i] : image.offsets[i]);
        }
    }
    // The recorded copies read this buffer when the command list executes, so the caller must keep
    // it until they have finished.
    uploadBuffer = std::move(buffer);
    for (size_t t = 0; t < textures.size(); t++) {
        // The size is read before the next statement moves the texture away. Paths were tested
        // against the table and each other, so no existing entry is replaced.
        byteTotal += textures[t]->memorySize;
        lowMips[images[t].path] = ReplacementMap::LowMip{std::move(textures[t]), false};
    }
    return true;
}

} // namespace Vexel
