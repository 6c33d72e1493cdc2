#pragma once

// Replacement images of texture packs, whole files in memory, turned into GPU textures: DDS files
// (any two-dimensional mip chain, block-compressed or not) are copied as they are into an upload
// buffer laid out by the graphics APIs' placement rules (row pitches multiples of 256 bytes, mip
// offsets multiples of 512); the legacy uncompressed DDS layouts that no GPU format samples as
// they mean (24-bit RGB, 16-bit RGB, texels without alpha, luminance, alpha alone) are converted
// to 8-bit RGBA from their channel masks; PNG files are decoded to 8-bit RGBA. The copies are
// recorded on a command list that the caller owns, executes, and keeps the upload buffer alive
// for; the textures are left in the copy-destination layout.
//
// A DDS file stores each mip level at its own size: max(1, width >> level) by max(1, height >>
// level) texels, in whole blocks for the block-compressed formats (each level rounded up on its
// own). The texture has the image's size and its levels: a block-compressed image whose size is
// not whole blocks is decoded (block_decode.h) on a device that takes block-compressed textures
// of whole blocks alone.
//
// Pack files are downloaded files: every reader checks sizes and offsets against the file before
// it creates anything, checks the image's size before it decodes or allocates, and says why it
// refused.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "renderer/app/cached_texture.h"
#include "renderer/rhi/render_interface.h"

namespace Vexel {

// The largest side of a replacement image, in texels. The game's own textures fit in 4 KiB of
// texture memory, a few hundred texels a side at most, so 8192 leaves packs well over 32 times
// their detail while one decoded RGBA image stays within 256 MiB: a small file that declares a
// huge image is refused from its header, before anything is decoded or allocated.
inline constexpr uint32_t MaxReplacementImageSide = 8192;

// What the machine leaves for the images of the texture packs: the process's address space and
// the machine's memory. The texture cache reads it at each pack load; tests give their own.
struct MachineMemory {
    std::optional<uint64_t> addressSpaceLimit; // the process's (RLIMIT_AS, `ulimit -v`); none: unlimited
    uint64_t addressSpaceInUse = 0;            // of the process at the pack load (console memory included)
    std::optional<uint64_t> availableMemory;   // the machine's memory available for new allocations
};

// Address space the renderer keeps beside the images for what it makes after the packs load (its
// frames' targets, pipelines, the threads it starts later), and memory kept for the rest of the
// machine.
inline constexpr uint64_t ImageAddressSpaceReserve = uint64_t(1) << 30;
inline constexpr uint64_t ImageMemoryReserve = uint64_t(1) << 30;
// The budget when the machine says nothing of its memory.
inline constexpr uint64_t UnknownMachineImageBytes = uint64_t(4) << 30;

// The image budget of a pack load: the address space left under the limit, when one is set, past
// what the process uses and ImageAddressSpaceReserve; and the available memory less
// ImageMemoryReserve; the smaller of the two. What the images of the packs loaded before still
// hold (`stillHeld`), which they give back once their frames are over, counts as neither used
// address space nor taken memory. Its description names the inputs.
std::shared_ptr<ImageBudget> machineImageBudget(const MachineMemory &machine, uint64_t stillHeld = 0);

// The reason every image is refused for under a budget of 0 bytes, which leaves nothing for any:
// the pack load says so once, with the figures, rather than a line per image.
inline constexpr const char *NoImageBudgetReason = "the texture-pack images have a budget of 0 bytes";

// What an image may take; tests lower them.
struct ImageLimits {
    uint32_t maxSide = MaxReplacementImageSide;
    std::shared_ptr<ImageBudget> budget; // of the loaded packs; none: not counted
    // While what the image needs would fit once the uploads under way have given back their part,
    // wait for that rather than refuse the image (a caller that holds no upload part of its own).
    bool waitForUploads = false;
};

// The most mip levels an image whose larger side is `side` can have: floor(log2(side)) + 1.
uint32_t maxMipLevels(uint32_t side);

enum class DDSTextureType : uint32_t { OneDimensional = 0, TwoDimensional = 1, Volume = 2, CubeMap = 3 };

// What the DDS header says.
struct DDSDescriptor {
    uint32_t format = 0; // DXGI format code; 0 unknown
    DDSTextureType type = DDSTextureType::TwoDimensional;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;
    uint32_t mipCount = 1;
    uint32_t arraySize = 1;
    uint32_t rowPitch = 0;   // bytes of one row of blocks of mip 0
    uint32_t depthPitch = 0; // rowPitch x rows of blocks
    uint32_t bitsPerPixelOrBlock = 0;
    uint32_t blockWidth = 1;
    uint32_t blockHeight = 1;
    bool compressed = false;
    bool srgb = false;
    uint32_t headerSize = 128; // 148 with the "DX10" header
};

// The RenderFormat of the same name as the DXGI format; UNKNOWN for formats the renderer has not.
RenderFormat ddsFormatToRenderFormat(uint32_t dxgiFormat);

// Bits of one texel, or of one block for block formats, of a DXGI format; 0 for unknown codes.
uint32_t dxgiBitsPerPixelOrBlock(uint32_t dxgiFormat);
// The texel block of a DXGI format: 4 x 4 for BC1 to BC7, the ASTC sizes, 2 x 1 for the packed
// 4:2:2 formats, 1 x 1 for the rest.
void dxgiBlockSize(uint32_t dxgiFormat, uint32_t &width, uint32_t &height);

// Reads the header of a DDS file. Returns true on failure (reason set when given): a file shorter
// than its header, a wrong magic, an incomplete cube map, sides above maxSide, or more mips than
// the larger side allows. Fields read as 0 become 1.
bool parseDDSHeader(std::span<const uint8_t> file, DDSDescriptor &descriptor, std::string *reason = nullptr,
                    uint32_t maxSide = MaxReplacementImageSide);

// Makes the record's texture from a DDS file and records its copies; false when the file is
// refused (then nothing was created or recorded, and nothing is taken of the budget). Only
// two-dimensional images of one array element are accepted, in a format with a RenderFormat
// other than the typeless BC5, BC6H and BC7 codes or in a legacy layout converted to RGBA, with
// every mip's data inside the file and its decoded bytes within the budget.
bool uploadDDS(CachedTexture &record, RenderDevice *device, RenderCommandList *commandList,
               std::span<const uint8_t> file, std::unique_ptr<RenderBuffer> &uploadBuffer,
               std::string *reason = nullptr, const ImageLimits &limits = {});

// Makes the record's R8G8B8A8_UNORM texture of one mip from rows of rowBytes bytes and records
// its copy. False when the device fails to make the texture or the buffer.
bool uploadRGBA8(CachedTexture &record, RenderDevice *device, RenderCommandList *commandList, const uint8_t *pixels,
                 uint32_t width, uint32_t height, uint32_t rowBytes, std::unique_ptr<RenderBuffer> &uploadBuffer,
                 std::string *reason = nullptr);

// The pieces every replacement upload is made of, shared with the low-mip cache reader.
// A texture of depth 1, one sample and no flags; null when the device makes none.
std::unique_ptr<RenderTexture> createReplacementTexture(RenderDevice *device, RenderTextureDimension dimension,
                                                         uint32_t width, uint32_t height, uint32_t mipLevels,
                                                         RenderFormat format);
// An upload-heap buffer of `size` bytes into `slot`, mapped; null when the device makes or maps none.
uint8_t *createMappedUploadBuffer(RenderDevice *device, uint64_t size, std::unique_ptr<RenderBuffer> &slot);
// Records the copy of one mip (width x height texels) from a placed footprint of the buffer.
void recordMipCopy(RenderCommandList *commandList, const RenderTexture *texture, uint32_t mip,
                   const RenderBuffer *buffer, RenderFormat format, uint32_t width, uint32_t height, uint32_t rowWidth,
                   uint64_t offset);

// A DDS or PNG file as a texture whose copies are recorded on the open, copy-capable list; the
// upload buffer goes into `uploadBuffer`, and the record holds what it took of the budget (the
// upload buffer's part in `uploadCharge`, for the caller to give back once the copies have
// executed). Null,
// with the reason set when given, for any other file and for a file refused; nothing is printed.
std::unique_ptr<CachedTexture> loadTextureFromBytes(RenderDevice *device, RenderCommandList *commandList,
                                                    std::span<const uint8_t> bytes,
                                                    std::unique_ptr<RenderBuffer> &uploadBuffer,
                                                    std::string *reason = nullptr, const ImageLimits &limits = {});

} // namespace Vexel
