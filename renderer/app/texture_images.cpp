#include "renderer/app/texture_images.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <vector>

#include "renderer/app/block_decode.h"
#include "renderer/app/png_decode.h"
#include "renderer/rhi/render_format.h"

namespace Vexel {

namespace {

constexpr uint32_t DDSMagic = 0x20534444; // "DDS "
constexpr size_t DDSHeaderSize = 128;     // the magic and the 124-byte header
constexpr size_t DX10HeaderSize = 148;    // followed by the 20-byte extended header

// Header offsets from the start of the file.
constexpr size_t HeaderFlags = 8, HeaderHeight = 12, HeaderWidth = 16, HeaderDepth = 24, HeaderMipCount = 28;
constexpr size_t PixelFormat = 76, HeaderCaps2 = 112;
constexpr size_t DX10Format = 128, DX10Dimension = 132, DX10Misc = 136, DX10ArraySize = 140;

constexpr uint32_t PixelFourCC = 0x4, PixelRGB = 0x40, PixelLuminance = 0x20000, PixelAlpha = 0x2,
                   PixelBumpMap = 0x80000, PixelYUV = 0x200;
constexpr uint32_t FlagDepth = 0x800000;
constexpr uint32_t Caps2CubeMap = 0x200, Caps2AllFaces = 0xFE00, Caps2Volume = 0x200000;
constexpr uint32_t MiscTextureCube = 0x4;

constexpr uint32_t PitchAlignment = 256;  // bytes between rows of an upload footprint
constexpr uint32_t OffsetAlignment = 512; // bytes between the starts of subresources

constexpr uint32_t fourCC(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

uint64_t roundUp(uint64_t value, uint64_t multiple) { return (value + multiple - 1) / multiple * multiple; }
uint64_t divideUp(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }

void refuse(std::string *reason, std::string text) {
    if (reason != nullptr) {
        *reason = std::move(text);
    }
}

struct FormatRange {
    uint32_t first, last, renderFirst;
};
// DXGI codes -> RenderFormat codes of the same names.
constexpr FormatRange RenderFormatRanges[] = {
    {1, 18, 1}, {27, 28, 19}, {30, 32, 21}, {33, 43, 25}, {48, 64, 36}, {70, 84, 53}, {87, 87, 24}, {94, 99, 68},
};

// The block-compressed DXGI formats: BC1 to BC5 and BC6H, BC7.
bool isBlockCompressed(uint32_t dxgi) { return (dxgi >= 70 && dxgi <= 84) || (dxgi >= 94 && dxgi <= 99); }
// The typeless BC5, BC6H and BC7 codes, whose files this reader does not take.
bool isRefusedTypeless(uint32_t dxgi) { return dxgi == 82 || dxgi == 94 || dxgi == 97; }
// The ASTC codes 133 to 187, three per block size from 4x4 to 12x12.
bool isASTC(uint32_t dxgi) { return dxgi >= 133 && dxgi <= 187 && (dxgi - 133) % 4 != 3; }

// The DXGI format of a header without the extended header, from its pixel format.
uint32_t legacyFormat(const uint8_t *pixelFormat) {
    const uint32_t flags = le32(pixelFormat + 4);
    const uint32_t code = le32(pixelFormat + 8);
    const uint32_t bits = le32(pixelFormat + 12);
    const uint32_t r = le32(pixelFormat + 16), g = le32(pixelFormat + 20), b = le32(pixelFormat + 24),
                   a = le32(pixelFormat + 28);
    auto masks = [&](uint32_t mr, uint32_t mg, uint32_t mb, uint32_t ma) { return r == mr && g == mg && b == mb && a == ma; };
    if ((flags & PixelFourCC) != 0) {
        switch (code) {
        case 23: return 85;
        case 25: return 86;
        case 26: return 115;
        case 28: return 61;
        case 31: return 24;
        case 36: return 11;
        case 110: return 13;
        case 111: return 54;
        case 112: return 34;
        case 113: return 10;
        case 114: return 41;
        case 115: return 16;
        case 116: return 2;
        case fourCC("DXT1"): return 71;
        case fourCC("DXT2"):
        case fourCC("DXT3"): return 74;
        case fourCC("DXT4"):
        case fourCC("DXT5"): return 77;
        case fourCC("ATI1"):
        case fourCC("BC4U"): return 80;
        case fourCC("BC4S"): return 81;
        case fourCC("ATI2"):
        case fourCC("BC5U"): return 83;
        case fourCC("BC5S"): return 84;
        case fourCC("RGBG"): return 68;
        case fourCC("GRGB"): return 69;
        case fourCC("YUY2"): return 107;
        default: return 0;
        }
    }
    if ((flags & PixelRGB) != 0) {
        switch (bits) {
        case 16:
            if (masks(0x7C00, 0x3E0, 0x1F, 0x8000)) return 86;
            if (masks(0xF800, 0x7E0, 0x1F, 0)) return 85;
            if (masks(0xF00, 0xF0, 0xF, 0xF000)) return 115;
            return 0;
        case 24:
            return r == 0xFF0000 && g == 0xFF00 && b == 0xFF ? 88 : 0;
        case 32:
            if (masks(0xFF, 0xFF00, 0xFF0000, 0xFF000000)) return 28;
            if (masks(0xFF0000, 0xFF00, 0xFF, 0xFF000000)) return 87;
            if (masks(0xFF0000, 0xFF00, 0xFF, 0)) return 88;
            if (masks(0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000)) return 24;
            if (masks(0xFFFF, 0xFFFF0000, 0, 0)) return 35;
            if (masks(0xFFFFFFFF, 0, 0, 0)) return 41;
            return 0;
        default:
            return 0;
        }
    }
    if ((flags & PixelLuminance) != 0) {
        if (bits == 8 && masks(0xFF, 0, 0, 0)) return 61;
        if ((bits == 8 || bits == 16) && masks(0xFF, 0, 0, 0xFF00)) return 49;
        if (bits == 16 && masks(0xFFFF, 0, 0, 0)) return 56;
        return 0;
    }
    if ((flags & PixelAlpha) != 0) {
        return bits == 8 ? 65 : 0;
    }
    if ((flags & PixelBumpMap) != 0) {
        if (bits == 32 && masks(0xFF, 0xFF00, 0xFF0000, 0xFF000000)) return 31;
        if (bits == 32 && masks(0xFFFF, 0xFFFF0000, 0, 0)) return 37;
        if (bits == 16 && masks(0xFF, 0xFF00, 0, 0)) return 51;
        return 0;
    }
    return 0;
}

// A legacy uncompressed layout that is converted to 8-bit RGBA: texels of 1 to 4 bytes (little
// endian) whose channels the masks select; luminance fills red, green and blue alike; a channel
// without a mask reads 0, alpha without a mask 255.
struct MaskLayout {
    uint32_t bytes = 0;
    uint32_t masks[4] = {}; // red (or luminance), green, blue, alpha
    bool luminance = false;
};

// What a legacy header's pixel format asks for.
enum class LegacyTreatment { Native, Convert, Refuse };

std::string hex(uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 15]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

// The pixel format in words, for the lines that refuse it.
std::string describeLayout(const uint8_t *pixelFormat) {
    const uint32_t flags = le32(pixelFormat + 4);
    const uint32_t bits = le32(pixelFormat + 12);
    std::string kind;
    if ((flags & PixelFourCC) != 0) {
        const uint32_t code = le32(pixelFormat + 8);
        std::string characters;
        for (int i = 0; i < 4; i++) {
            const char c = char(code >> (8 * i));
            if (c < 0x20 || c >= 0x7F) {
                return "format code " + std::to_string(code);
            }
            characters += c;
        }
        return "four-character code \"" + characters + "\"";
    }
    if ((flags & PixelRGB) != 0) kind = "RGB";
    else if ((flags & PixelLuminance) != 0) kind = "luminance";
    else if ((flags & PixelBumpMap) != 0) kind = "bump map";
    else if ((flags & PixelAlpha) != 0) kind = "alpha";
    else if ((flags & PixelYUV) != 0) kind = "YUV";
    else kind = "pixel format flags " + hex(flags);
    return kind + " " + std::to_string(bits) + "-bit, masks R " + hex(le32(pixelFormat + 16)) + " G " +
           hex(le32(pixelFormat + 20)) + " B " + hex(le32(pixelFormat + 24)) + " A " + hex(le32(pixelFormat + 28));
}

// Whether the masks select whole runs of bits inside the texel, at least one colour or alpha
// channel among them, and no bit twice.
bool convertible(const MaskLayout &layout) {
    if (layout.bytes < 1 || layout.bytes > 4) return false;
    const uint64_t texelBits = (uint64_t(1) << (8 * layout.bytes)) - 1;
    uint32_t seen = 0;
    bool any = false;
    for (uint32_t mask : layout.masks) {
        if (mask == 0) continue;
        const uint32_t run = mask >> std::countr_zero(mask);
        if ((run & (run + 1)) != 0 || mask > texelBits || (seen & mask) != 0) return false;
        seen |= mask;
        any = true;
    }
    return any;
}

// The D3DFORMAT codes of uncompressed layouts that a legacy header may give as its numeric code,
// with their masks (the others of the header table keep their DXGI formats).
struct NumericLayout {
    uint32_t code, bytes, r, g, b, a;
    bool luminance;
};
constexpr NumericLayout NumericLayouts[] = {
    {20, 3, 0xFF0000, 0xFF00, 0xFF, 0, false},        // R8G8B8
    {21, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, false}, // A8R8G8B8
    {22, 4, 0xFF0000, 0xFF00, 0xFF, 0, false},        // X8R8G8B8
    {23, 2, 0xF800, 0x7E0, 0x1F, 0, false},           // R5G6B5
    {24, 2, 0x7C00, 0x3E0, 0x1F, 0, false},           // X1R5G5B5
    {25, 2, 0x7C00, 0x3E0, 0x1F, 0x8000, false},      // A1R5G5B5
    {26, 2, 0xF00, 0xF0, 0xF, 0xF000, false},         // A4R4G4B4
    {27, 1, 0xE0, 0x1C, 0x3, 0, false},               // R3G3B2
    {28, 1, 0, 0, 0, 0xFF, false},                    // A8
    {29, 2, 0xE0, 0x1C, 0x3, 0xFF00, false},          // A8R3G3B2
    {30, 2, 0xF00, 0xF0, 0xF, 0, false},              // X4R4G4B4
    {31, 4, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, false}, // A2B10G10R10
    {32, 4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, false}, // A8B8G8R8
    {33, 4, 0xFF, 0xFF00, 0xFF0000, 0, false},        // X8B8G8R8
    {35, 4, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, false}, // A2R10G10B10
    {50, 1, 0xFF, 0, 0, 0, true},                     // L8
    {51, 2, 0xFF, 0, 0, 0xFF00, true},                // A8L8
    {52, 1, 0xF, 0, 0, 0xF0, true},                   // A4L4
    {81, 2, 0xFFFF, 0, 0, 0, true},                   // L16
};

// How a legacy header's texels are read: as the DXGI format the header table gives (`format`),
// converted by their masks into `layout`, or refused (`refusal` says why).
LegacyTreatment legacyTreatment(const uint8_t *pixelFormat, uint32_t format, MaskLayout &layout, std::string &refusal) {
    const uint32_t flags = le32(pixelFormat + 4);
    const uint32_t bits = le32(pixelFormat + 12);
    const uint32_t r = le32(pixelFormat + 16), g = le32(pixelFormat + 20), b = le32(pixelFormat + 24),
                   a = le32(pixelFormat + 28);
    auto fromMasks = [&](uint32_t mr, uint32_t mg, uint32_t mb, uint32_t ma, bool luminance) {
        layout.bytes = bits % 8 == 0 ? bits / 8 : 0;
        layout.masks[0] = mr, layout.masks[1] = mg, layout.masks[2] = mb, layout.masks[3] = ma;
        layout.luminance = luminance;
        if (convertible(layout)) return LegacyTreatment::Convert;
        refusal = "DDS pixel layout " + describeLayout(pixelFormat) + " cannot be converted";
        return LegacyTreatment::Refuse;
    };
    if ((flags & PixelFourCC) != 0) {
        for (const NumericLayout &numeric : NumericLayouts) {
            if (le32(pixelFormat + 8) == numeric.code) {
                layout = {numeric.bytes, {numeric.r, numeric.g, numeric.b, numeric.a}, numeric.luminance};
                return LegacyTreatment::Convert;
            }
        }
        return LegacyTreatment::Native;
    }
    if ((flags & PixelRGB) != 0) {
        // Formats the GPU samples as the masks mean: R8G8B8A8, B8G8R8A8, 16-bit red and green,
        // 32-bit float red.
        if (format == 28 || format == 87 || format == 35 || format == 41) {
            return LegacyTreatment::Native;
        }
        // The masks D3DX writes for R10G10B10A2 name red and blue the wrong way round; the texels
        // are the format's, red in the low bits.
        if (format == 24) {
            return fromMasks(0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, false);
        }
        return fromMasks(r, g, b, a, false);
    }
    if ((flags & PixelLuminance) != 0) {
        return fromMasks(r, 0, 0, a, true);
    }
    if ((flags & PixelBumpMap) != 0) {
        return LegacyTreatment::Native;
    }
    if ((flags & PixelAlpha) != 0) {
        return fromMasks(0, 0, 0, a != 0 ? a : uint32_t((uint64_t(1) << std::min<uint32_t>(bits, 32)) - 1), false);
    }
    refusal = "DDS pixel layout " + describeLayout(pixelFormat) + " cannot be converted";
    return LegacyTreatment::Refuse;
}

// One channel of the texels: where its bits lie and how they become 8 bits (a narrower channel
// is scaled so that its largest value gives 255).
struct ChannelReader {
    uint32_t mask = 0;
    int shift = 0;
    int width = 0;
    uint32_t largest = 0;
    uint8_t none = 0; // without a mask

    ChannelReader(uint32_t channelMask, uint8_t missing) : mask(channelMask), none(missing) {
        if (mask != 0) {
            shift = std::countr_zero(mask);
            width = std::popcount(mask);
            largest = width >= 32 ? 0xFFFFFFFF : (1u << width) - 1;
        }
    }
    uint8_t operator()(uint32_t texel) const {
        if (mask == 0) return none;
        const uint32_t value = (texel & mask) >> shift;
        if (width >= 8) return uint8_t(value >> (width - 8));
        return uint8_t((value * 255 + largest / 2) / largest);
    }
};

// The byte of the texel a channel's mask selects whole (0 to 3), -1 without a mask, -2 for any
// other mask.
int wholeByte(uint32_t mask) {
    for (int i = 0; i < 4; i++) {
        if (mask == 0xFFu << (8 * i)) return i;
    }
    return mask == 0 ? -1 : -2;
}

// `count` texels of the layout to RGBA.
void convertRow(const MaskLayout &layout, const uint8_t *source, uint8_t *destination, uint32_t count) {
    // Channels of whole bytes, as most files have them, are picked byte by byte.
    const int bytes[4] = {wholeByte(layout.masks[0]), wholeByte(layout.masks[1]), wholeByte(layout.masks[2]),
                          wholeByte(layout.masks[3])};
    if (!layout.luminance && bytes[0] != -2 && bytes[1] != -2 && bytes[2] != -2 && bytes[3] != -2) {
        for (uint32_t t = 0; t < count; t++, source += layout.bytes, destination += 4) {
            destination[0] = bytes[0] >= 0 ? source[bytes[0]] : 0;
            destination[1] = bytes[1] >= 0 ? source[bytes[1]] : 0;
            destination[2] = bytes[2] >= 0 ? source[bytes[2]] : 0;
            destination[3] = bytes[3] >= 0 ? source[bytes[3]] : 255;
        }
        return;
    }
    const ChannelReader red(layout.masks[0], 0), green(layout.masks[1], 0), blue(layout.masks[2], 0),
        alpha(layout.masks[3], 255);
    for (uint32_t t = 0; t < count; t++, source += layout.bytes, destination += 4) {
        uint32_t texel = 0;
        for (uint32_t i = 0; i < layout.bytes; i++) texel |= uint32_t(source[i]) << (8 * i);
        destination[0] = red(texel);
        destination[1] = layout.luminance ? destination[0] : green(texel);
        destination[2] = layout.luminance ? destination[0] : blue(texel);
        destination[3] = alpha(texel);
    }
}

// Where one mip lies in the file and in the upload buffer.
struct MipPlacement {
    uint32_t width = 0; // texels of the level
    uint32_t height = 0;
    uint64_t fileRowBytes = 0; // of one row of texels or blocks in the file
    uint64_t fileRows = 0;     // rows of texels or blocks in the file
    uint64_t rowBytes = 0;     // of one row in the buffer (the file's, or a row of decoded texels)
    uint64_t pitch = 0;
    uint64_t rows = 0; // rows in the buffer
    uint64_t bufferOffset = 0;
    uint64_t fileOffset = 0;
};

std::string describeSize(uint64_t value, const char *unit) { return std::to_string(value) + " " + unit; }

// Bytes in the unit a reader takes in at a glance.
std::string describeBytes(uint64_t bytes) {
    if (bytes < (uint64_t(1) << 20)) return describeSize(bytes, "bytes");
    const uint64_t tenths = (bytes * 10 + (uint64_t(1) << 19)) >> 20;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MiB";
}

// Takes what the image needs to load of the budget, or says why not: `texture` bytes that stay
// with its texture (into `kept`) and `upload` bytes held while it uploads (into `uploading`).
bool chargeBudget(const ImageLimits &limits, uint64_t texture, uint64_t upload, const std::string &image,
                  ImageCharge &kept, ImageCharge &uploading, std::string *reason) {
    if (limits.budget == nullptr) {
        return true;
    }
    ImageBudget &budget = *limits.budget;
    const uint64_t bytes = texture + upload;
    if (budget.limit() == 0) {
        refuse(reason, NoImageBudgetReason);
        return false;
    }
    if (!budget.take(bytes, upload, limits.waitForUploads)) {
        std::string text = image + " needs " + describeBytes(bytes) + " to load, past the " +
                           describeBytes(budget.limit()) + " that texture-pack images may take";
        if (!budget.description().empty()) {
            text += " (" + budget.description() + ")";
        }
        refuse(reason, text + ", of which " + describeBytes(budget.used()) + " are held");
        return false;
    }
    kept = ImageCharge(limits.budget, texture);
    uploading = ImageCharge(limits.budget, upload, true);
    return true;
}

std::string describeImage(const char *kind, uint32_t width, uint32_t height) {
    return std::string(kind) + " image of " + std::to_string(width) + " x " + std::to_string(height) + " texels";
}

} // namespace

std::shared_ptr<ImageBudget> machineImageBudget(const MachineMemory &machine, uint64_t stillHeld) {
    std::optional<uint64_t> bytes;
    std::string description;
    if (machine.addressSpaceLimit.has_value()) {
        const uint64_t limit = *machine.addressSpaceLimit;
        const uint64_t inUse = machine.addressSpaceInUse - std::min(stillHeld, machine.addressSpaceInUse);
        const uint64_t taken = inUse + ImageAddressSpaceReserve;
        bytes = limit > taken ? limit - taken : 0;
        description = "the address-space limit of " + describeBytes(limit) + " less the " + describeBytes(inUse) +
                      " the program uses and " + describeBytes(ImageAddressSpaceReserve) + " kept for the renderer";
    }
    if (machine.availableMemory.has_value()) {
        // The images loaded before are given back once the frames that may draw them are over;
        // the machine's reading still counts them as taken.
        const uint64_t available = *machine.availableMemory;
        const uint64_t freeing = std::min(stillHeld, UINT64_MAX - available);
        const uint64_t total = available + freeing;
        const uint64_t room = total > ImageMemoryReserve ? total - ImageMemoryReserve : 0;
        if (!bytes.has_value() || room < *bytes) {
            bytes = room;
            description = "the " + describeBytes(available) + " of memory available";
            if (freeing != 0) {
                description += " and the " + describeBytes(freeing) + " the images loaded before give back";
            }
            description += " less " + describeBytes(ImageMemoryReserve) + " kept for the rest of the machine";
        }
    }
    if (!bytes.has_value()) {
        bytes = UnknownMachineImageBytes;
        description = "the machine does not say how much memory it has";
    }
    return std::make_shared<ImageBudget>(*bytes, description);
}

uint32_t maxMipLevels(uint32_t side) {
    uint32_t levels = 1;
    while (side > 1) {
        side >>= 1;
        levels++;
    }
    return levels;
}

RenderFormat ddsFormatToRenderFormat(uint32_t dxgiFormat) {
    for (const FormatRange &range : RenderFormatRanges) {
        if (dxgiFormat >= range.first && dxgiFormat <= range.last) {
            return RenderFormat(range.renderFirst + (dxgiFormat - range.first));
        }
    }
    return RenderFormat::UNKNOWN;
}

void dxgiBlockSize(uint32_t dxgi, uint32_t &width, uint32_t &height) {
    static constexpr uint8_t ASTCBlocks[][2] = {{4, 4}, {5, 4}, {5, 5}, {6, 5}, {6, 6}, {8, 5}, {8, 6},
                                                {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};
    width = height = 1;
    if (isBlockCompressed(dxgi)) {
        width = height = 4;
    } else if (isASTC(dxgi)) {
        width = ASTCBlocks[(dxgi - 133) / 4][0];
        height = ASTCBlocks[(dxgi - 133) / 4][1];
    } else if (dxgi == 68 || dxgi == 69 || dxgi == 107) {
        width = 2; // two texels share one 32-bit block
    }
}

uint32_t dxgiBitsPerPixelOrBlock(uint32_t dxgi) {
    if (dxgi >= 1 && dxgi <= 4) return 128;
    if (dxgi >= 5 && dxgi <= 8) return 96;
    if (dxgi >= 9 && dxgi <= 22) return 64;
    if (dxgi >= 23 && dxgi <= 47) return 32;
    if (dxgi >= 48 && dxgi <= 59) return 16;
    if (dxgi >= 60 && dxgi <= 65) return 8;
    if (dxgi == 66) return 1;
    if (dxgi >= 67 && dxgi <= 69) return 32; // R8G8_B8G8 and G8R8_G8B8: 32 bits per 2x1 block
    if ((dxgi >= 70 && dxgi <= 72) || (dxgi >= 79 && dxgi <= 81)) return 64; // BC1, BC4
    if ((dxgi >= 73 && dxgi <= 78) || (dxgi >= 82 && dxgi <= 84) || (dxgi >= 94 && dxgi <= 99)) return 128;
    if (dxgi == 85 || dxgi == 86 || dxgi == 115) return 16;
    if (dxgi >= 87 && dxgi <= 93) return 32;
    switch (dxgi) {
    case 100: case 101: case 107: return 32; // AYUV, Y410, YUY2 (2x1 blocks)
    case 102: case 108: case 109: return 64; // Y416, Y210, Y216
    case 103: case 106: case 110: return 12; // NV12, 420_OPAQUE, NV11
    case 104: case 105: case 132: return 24; // P010, P016, V408
    case 111: case 112: case 113: return 8;  // AI44, IA44, P8
    case 114: case 130: case 131: return 16; // A8P8, P208, V208
    default: break;
    }
    return isASTC(dxgi) ? 128 : 0;
}

std::unique_ptr<RenderTexture> createReplacementTexture(RenderDevice *device, RenderTextureDimension dimension,
                                                         uint32_t width, uint32_t height, uint32_t mipLevels,
                                                         RenderFormat format) {
    RenderTextureDesc desc;
    desc.dimension = dimension;
    desc.width = width;
    desc.height = height;
    desc.depthOrArraySize = 1;
    desc.mipLevels = uint16_t(mipLevels);
    desc.multisampling.sampleCount = 1;
    desc.format = format;
    desc.flags = RenderTextureFlags::NONE;
    return device->createTexture(desc);
}

uint8_t *createMappedUploadBuffer(RenderDevice *device, uint64_t size, std::unique_ptr<RenderBuffer> &slot) {
    RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = RenderHeapType::UPLOAD;
    desc.flags = RenderBufferFlags::NONE;
    slot = device->createBuffer(desc);
    return slot != nullptr ? static_cast<uint8_t *>(slot->map(0, nullptr)) : nullptr;
}

void recordMipCopy(RenderCommandList *commandList, const RenderTexture *texture, uint32_t mip,
                   const RenderBuffer *buffer, RenderFormat format, uint32_t width, uint32_t height, uint32_t rowWidth,
                   uint64_t offset) {
    RenderTextureCopyLocation destination;
    destination.texture = texture;
    destination.type = RenderTextureCopyType::SUBRESOURCE;
    destination.subresource.index = mip;
    RenderTextureCopyLocation source;
    source.buffer = buffer;
    source.type = RenderTextureCopyType::PLACED_FOOTPRINT;
    source.placedFootprint.format = format;
    source.placedFootprint.width = width;
    source.placedFootprint.height = height;
    source.placedFootprint.depth = 1;
    source.placedFootprint.rowWidth = rowWidth;
    source.placedFootprint.offset = offset;
    commandList->copyTextureRegion(destination, source, 0, 0, 0, nullptr);
}

bool parseDDSHeader(std::span<const uint8_t> file, DDSDescriptor &descriptor, std::string *reason, uint32_t maxSide) {
    const uint8_t *data = file.data();
    if (file.size() < 4 || le32(data) != DDSMagic) {
        refuse(reason, "no DDS magic");
        return true;
    }
    if (file.size() < DDSHeaderSize) {
        refuse(reason, "DDS header cut short at " + describeSize(file.size(), "bytes") + " of 128");
        return true;
    }
    DDSDescriptor d;
    d.width = std::max<uint32_t>(le32(data + HeaderWidth), 1);
    d.height = std::max<uint32_t>(le32(data + HeaderHeight), 1);
    d.depth = std::max<uint32_t>(le32(data + HeaderDepth), 1);
    d.mipCount = std::max<uint32_t>(le32(data + HeaderMipCount), 1);
    const uint8_t *pixelFormat = data + PixelFormat;
    if ((le32(pixelFormat + 4) & PixelFourCC) != 0 && le32(pixelFormat + 8) == fourCC("DX10")) {
        if (file.size() < DX10HeaderSize) {
            refuse(reason, "DX10 header cut short at " + describeSize(file.size(), "bytes") + " of 148");
            return true;
        }
        d.format = le32(data + DX10Format);
        d.arraySize = std::max<uint32_t>(le32(data + DX10ArraySize), 1);
        switch (le32(data + DX10Dimension)) {
        case 2:
            d.type = DDSTextureType::OneDimensional;
            d.depth = 1;
            break;
        case 3:
            d.depth = 1;
            d.type = (le32(data + DX10Misc) & MiscTextureCube) != 0 ? DDSTextureType::CubeMap
                                                                     : DDSTextureType::TwoDimensional;
            break;
        case 4:
            d.type = DDSTextureType::Volume;
            d.arraySize = 1;
            break;
        default:
            break;
        }
        d.headerSize = uint32_t(DX10HeaderSize);
    } else {
        d.format = legacyFormat(pixelFormat);
        const uint32_t caps2 = le32(data + HeaderCaps2);
        if ((le32(data + HeaderFlags) & FlagDepth) != 0 || (caps2 & Caps2Volume) != 0) {
            d.type = DDSTextureType::Volume;
        }
        if ((caps2 & Caps2CubeMap) != 0) {
            if ((caps2 & Caps2AllFaces) != Caps2AllFaces) {
                refuse(reason, "cube map without all six faces");
                return true;
            }
            d.type = DDSTextureType::CubeMap;
            d.depth = 1;
        }
        d.headerSize = uint32_t(DDSHeaderSize);
    }
    if (d.width > maxSide || d.height > maxSide) {
        refuse(reason, describeImage("DDS", d.width, d.height) + " is larger than " + std::to_string(maxSide) +
                           " a side");
        return true;
    }
    const uint32_t mipLimit = maxMipLevels(std::max(d.width, d.height));
    if (d.mipCount > mipLimit) {
        refuse(reason, "DDS mip count " + std::to_string(d.mipCount) + " is above the " + std::to_string(mipLimit) +
                           " levels of a " + std::to_string(d.width) + " x " + std::to_string(d.height) + " image");
        return true;
    }
    d.bitsPerPixelOrBlock = dxgiBitsPerPixelOrBlock(d.format);
    d.compressed = isBlockCompressed(d.format) || isASTC(d.format);
    dxgiBlockSize(d.format, d.blockWidth, d.blockHeight);
    d.srgb = d.format == 29 || d.format == 72 || d.format == 75 || d.format == 78 || d.format == 91 ||
             d.format == 93 || d.format == 99;
    d.rowPitch = uint32_t(divideUp(divideUp(d.width, d.blockWidth) * d.bitsPerPixelOrBlock, 8));
    d.depthPitch = uint64_t(d.rowPitch) * divideUp(d.height, d.blockHeight);
    descriptor = d;
    return false;
}

namespace {

// Refuses the kinds of DDS image a replacement cannot be: volumes, cube maps, arrays and
// one-dimensional images of more than one row.
bool refuseDDSKind(const DDSDescriptor &d, std::string *reason) {
    if (d.type == DDSTextureType::Volume || d.type == DDSTextureType::CubeMap) {
        refuse(reason, d.type == DDSTextureType::Volume ? "volume DDS files are not taken" : "cube-map DDS files are not taken");
        return true;
    }
    if (d.type == DDSTextureType::OneDimensional && d.height != 1) {
        refuse(reason, "one-dimensional DDS image " + std::to_string(d.height) + " texels high");
        return true;
    }
    if (d.arraySize > 1) {
        refuse(reason, "DDS array of " + std::to_string(d.arraySize) + " images");
        return true;
    }
    return false;
}

// How the file's texels are read: as stored in `format`, or converted from a legacy layout.
struct DDSTexels {
    RenderFormat format = RenderFormat::UNKNOWN;
    bool convert = false;
    MaskLayout layout; // with convert
};

// The texels as stored, or the legacy layout they are converted from; false (reason set) for a
// layout or format that is not taken.
bool readDDSTexels(std::span<const uint8_t> file, const DDSDescriptor &d, DDSTexels &texels, std::string *reason) {
    if (d.headerSize == DDSHeaderSize) {
        std::string refusal;
        switch (legacyTreatment(file.data() + PixelFormat, d.format, texels.layout, refusal)) {
        case LegacyTreatment::Convert: texels.convert = true; break;
        case LegacyTreatment::Refuse: refuse(reason, refusal); return false;
        case LegacyTreatment::Native: break;
        }
    }
    texels.format = texels.convert ? RenderFormat::R8G8B8A8_UNORM : ddsFormatToRenderFormat(d.format);
    if (texels.format == RenderFormat::UNKNOWN || isRefusedTypeless(d.format)) {
        if (d.headerSize == DDSHeaderSize) {
            refuse(reason, "DDS pixel layout " + describeLayout(file.data() + PixelFormat) + " (DXGI format " +
                               std::to_string(d.format) + ") is not taken");
        } else {
            refuse(reason, "DXGI format " + std::to_string(d.format) + " is not taken");
        }
        return false;
    }
    return true;
}

// Where the levels of a DDS file go in the texture and its upload buffer.
struct DDSPlacement {
    bool decode = false;                                // block-compressed texels decoded
    RenderFormat textureFormat = RenderFormat::UNKNOWN; // of the texture
    uint32_t unitTexels = 1;                            // texels a side of one unit of the buffer's rows
    uint64_t unitBytes = 0;
    std::vector<MipPlacement> mips;
    uint64_t bufferSize = 0;
};

// The layout of every mip in the file and in the buffer, checked against the file before
// anything is made; false (reason set) when a mip's data is not inside the file. Each level has
// its own size in whole blocks, as the file stores it; pitches and offsets are whole texels or
// blocks, so that a copy's rows do not drift.
bool placeDDSMips(std::span<const uint8_t> file, const DDSDescriptor &d, const DDSTexels &texels,
                  const RenderDevice &device, DDSPlacement &placement, std::string *reason) {
    const uint32_t block = isBlockCompressed(d.format) ? 4 : 1;
    const uint64_t fileUnitBytes = texels.convert ? texels.layout.bytes : d.bitsPerPixelOrBlock / 8;
    // A device that takes block-compressed textures of whole blocks alone gets an image of
    // another size decoded, at its own size: a texture padded to whole blocks would have levels
    // larger than the file's (level 1 of a 9-wide image 6 texels wide where the file has one
    // block of 4), parts of which nothing would fill.
    placement.decode = block > 1 && !device.getCapabilities().unalignedBlockTextures &&
                       (d.width % block != 0 || d.height % block != 0);
    placement.textureFormat = placement.decode ? decodedBlockFormat(texels.format) : texels.format;
    placement.unitTexels = placement.decode ? 1 : block;
    placement.unitBytes = RenderFormatSize(placement.textureFormat);
    const uint64_t pitchAlignment = std::lcm<uint64_t>(PitchAlignment, placement.unitBytes);
    const uint64_t offsetAlignment = std::lcm<uint64_t>(OffsetAlignment, placement.unitBytes);
    placement.mips.resize(d.mipCount);
    uint64_t &bufferSize = placement.bufferSize;
    uint64_t fileOffset = d.headerSize;
    for (uint32_t i = 0; i < d.mipCount; i++) {
        MipPlacement &mip = placement.mips[i];
        mip.width = std::max<uint32_t>(d.width >> i, 1);
        mip.height = std::max<uint32_t>(d.height >> i, 1);
        const uint64_t blocksWide = divideUp(mip.width, block);
        mip.fileRows = divideUp(mip.height, block);
        mip.fileRowBytes = blocksWide * fileUnitBytes;
        mip.rows = placement.decode ? mip.height : mip.fileRows;
        mip.rowBytes = (placement.decode ? mip.width : blocksWide) * placement.unitBytes;
        mip.pitch = roundUp(mip.rowBytes, pitchAlignment);
        mip.bufferOffset = roundUp(bufferSize, offsetAlignment);
        mip.fileOffset = fileOffset;
        bufferSize = mip.bufferOffset + mip.pitch * mip.rows;
        const uint64_t dataSize = mip.fileRowBytes * mip.fileRows;
        if (dataSize > file.size() - fileOffset) {
            refuse(reason, "DDS mip " + std::to_string(i) + " needs bytes " + std::to_string(fileOffset) + " to " +
                               std::to_string(fileOffset + dataSize) + " of a file of " +
                               describeSize(file.size(), "bytes"));
            return false;
        }
        fileOffset += dataSize;
    }
    return true;
}

// Fills the mapped buffer with every mip, copied, converted or decoded from the file; every byte
// not taken from the file is cleared: the gaps before mips and the row padding.
void fillDDSBuffer(uint8_t *mapped, std::span<const uint8_t> file, const DDSTexels &texels,
                   const DDSPlacement &placement) {
    uint64_t written = 0;
    for (const MipPlacement &mip : placement.mips) {
        std::memset(mapped + written, 0, mip.bufferOffset - written);
        const uint8_t *source = file.data() + mip.fileOffset;
        uint8_t *destination = mapped + mip.bufferOffset;
        if (placement.decode) {
            decodeBlockLevel(texels.format, source, mip.fileRowBytes, mip.width, mip.height, destination, mip.pitch);
        } else if (!texels.convert && mip.rowBytes == mip.pitch) {
            std::memcpy(destination, source, mip.rowBytes * mip.rows);
        } else {
            for (uint64_t row = 0; row < mip.rows; row++) {
                if (texels.convert) {
                    convertRow(texels.layout, source, destination, uint32_t(mip.rowBytes / 4));
                } else {
                    std::memcpy(destination, source, mip.rowBytes);
                }
                std::memset(destination + mip.rowBytes, 0, mip.pitch - mip.rowBytes);
                source += mip.fileRowBytes;
                destination += mip.pitch;
            }
        }
        written = mip.bufferOffset + mip.pitch * mip.rows;
    }
}

// Records the barrier to the copy destination and every mip's copy from the buffer.
void recordDDSCopies(const CachedTexture &record, RenderCommandList *commandList, const RenderBuffer *buffer,
                     const DDSPlacement &placement) {
    const RenderTextureBarrier barrier = {record.texture.get(), RenderTextureLayout::COPY_DEST};
    commandList->barriers(RenderBarrierStages::COPY, nullptr, 0, &barrier, 1);
    for (uint32_t i = 0; i < placement.mips.size(); i++) {
        const MipPlacement &mip = placement.mips[i];
        recordMipCopy(commandList, record.texture.get(), i, buffer, placement.textureFormat, mip.width, mip.height,
                      uint32_t(placement.unitTexels * (mip.pitch / placement.unitBytes)), mip.bufferOffset);
    }
}

} // namespace

bool uploadDDS(CachedTexture &record, RenderDevice *device, RenderCommandList *commandList,
               std::span<const uint8_t> file, std::unique_ptr<RenderBuffer> &uploadBuffer, std::string *reason,
               const ImageLimits &limits) {
    DDSDescriptor d;
    DDSTexels texels;
    DDSPlacement placement;
    if (parseDDSHeader(file, d, reason, limits.maxSide) || refuseDDSKind(d, reason) ||
        !readDDSTexels(file, d, texels, reason) || !placeDDSMips(file, d, texels, *device, placement, reason)) {
        return false;
    }
    // The texture and, while it uploads, the buffer of the same size.
    ImageCharge charge, uploadCharge;
    if (!chargeBudget(limits, placement.bufferSize, placement.bufferSize, describeImage("DDS", d.width, d.height),
                      charge, uploadCharge, reason)) {
        return false;
    }
    const RenderTextureDimension dimension = d.type == DDSTextureType::OneDimensional
                                                 ? RenderTextureDimension::TEXTURE_1D
                                                 : RenderTextureDimension::TEXTURE_2D;
    std::unique_ptr<RenderTexture> texture =
        createReplacementTexture(device, dimension, d.width, d.height, d.mipCount, placement.textureFormat);
    if (texture == nullptr) {
        refuse(reason, "the device made no texture");
        return false;
    }
    uint8_t *mapped = createMappedUploadBuffer(device, placement.bufferSize, uploadBuffer);
    if (mapped == nullptr) {
        refuse(reason, "the device made no upload buffer");
        return false;
    }
    fillDDSBuffer(mapped, file, texels, placement);
    uploadBuffer->unmap(0, nullptr);

    record.charge = std::move(charge);
    record.uploadCharge = std::move(uploadCharge);
    record.texture = std::move(texture);
    record.format = placement.textureFormat;
    record.width = d.width;
    record.height = d.height;
    record.imageWidth = 0;
    record.imageHeight = 0;
    record.mipLevels = d.mipCount;
    record.memorySize = placement.bufferSize;
    recordDDSCopies(record, commandList, uploadBuffer.get(), placement);
    return true;
}

bool uploadRGBA8(CachedTexture &record, RenderDevice *device, RenderCommandList *commandList, const uint8_t *pixels,
                 uint32_t width, uint32_t height, uint32_t rowBytes, std::unique_ptr<RenderBuffer> &uploadBuffer,
                 std::string *reason) {
    if (width == 0 || height == 0 || width > MaxReplacementImageSide || height > MaxReplacementImageSide ||
        rowBytes < uint64_t(width) * 4) {
        refuse(reason, "RGBA image of " + std::to_string(width) + " x " + std::to_string(height) + " texels in rows of " +
                           describeSize(rowBytes, "bytes"));
        return false;
    }
    std::unique_ptr<RenderTexture> texture = createReplacementTexture(device, RenderTextureDimension::TEXTURE_2D, width,
                                                                      height, 1, RenderFormat::R8G8B8A8_UNORM);
    if (texture == nullptr) {
        refuse(reason, "the device made no texture");
        return false;
    }
    const uint64_t pitch = roundUp(rowBytes, PitchAlignment);
    uint8_t *mapped = createMappedUploadBuffer(device, pitch * height, uploadBuffer);
    if (mapped == nullptr) {
        refuse(reason, "the device made no upload buffer");
        return false;
    }
    if (rowBytes >= pitch) {
        std::memcpy(mapped, pixels, pitch * height);
    } else {
        for (uint32_t row = 0; row < height; row++) {
            std::memcpy(mapped + row * pitch, pixels + uint64_t(row) * rowBytes, rowBytes);
            std::memset(mapped + row * pitch + rowBytes, 0, pitch - rowBytes);
        }
    }
    uploadBuffer->unmap(0, nullptr);

    record.texture = std::move(texture);
    record.format = RenderFormat::R8G8B8A8_UNORM;
    record.width = width;
    record.height = height;
    record.mipLevels = 1;
    record.memorySize = pitch * height;
    const RenderTextureBarrier barrier = {record.texture.get(), RenderTextureLayout::COPY_DEST};
    commandList->barriers(RenderBarrierStages::COPY, nullptr, 0, &barrier, 1);
    recordMipCopy(commandList, record.texture.get(), 0, uploadBuffer.get(), RenderFormat::R8G8B8A8_UNORM, width, height,
                  uint32_t(pitch / 4), 0);
    return true;
}

std::unique_ptr<CachedTexture> loadTextureFromBytes(RenderDevice *device, RenderCommandList *commandList,
                                                    std::span<const uint8_t> bytes,
                                                    std::unique_ptr<RenderBuffer> &uploadBuffer, std::string *reason,
                                                    const ImageLimits &limits) {
    static constexpr uint8_t PNGStart[] = {0x89, 'P', 'N', 'G'};
    auto record = std::make_unique<CachedTexture>();
    if (bytes.size() >= 4 && le32(bytes.data()) == DDSMagic) {
        if (!uploadDDS(*record, device, commandList, bytes, uploadBuffer, reason, limits)) {
            return nullptr;
        }
        return record;
    }
    if (bytes.size() >= 4 && std::equal(std::begin(PNGStart), std::end(PNGStart), bytes.begin())) {
        // Sized from the header, before the decoder allocates anything.
        uint32_t width = 0, height = 0;
        bool sixteenBit = false;
        if (!png::readSize(bytes, width, height, reason, &sixteenBit)) {
            return nullptr;
        }
        if (width > limits.maxSide || height > limits.maxSide) {
            refuse(reason, describeImage("PNG", width, height) + " is larger than " + std::to_string(limits.maxSide) +
                               " a side");
            return nullptr;
        }
        // The texture and its upload buffer, and while it decodes, the decoder's buffers: the
        // rows as filtered in the file (a filter byte each) and the image as decoded (half as
        // much again for the passes of an interlaced file), then its 8-bit copy of a 16-bit file,
        // before the texture and buffer are made; the decoded pixels beside those two after.
        const uint64_t pixelBytes = uint64_t(width) * height * 4;
        const uint64_t imageBytes = roundUp(uint64_t(width) * 4, PitchAlignment) * height;
        const uint64_t channelBytes = sixteenBit ? 2 : 1;
        const uint64_t decoding = (uint64_t(width) * 4 * channelBytes + 1) * height + pixelBytes * channelBytes * 3 / 2 +
                                  (sixteenBit ? pixelBytes : 0);
        const uint64_t scratch = std::max(pixelBytes, decoding > 2 * imageBytes ? decoding - 2 * imageBytes : 0);
        ImageCharge charge, uploadCharge;
        if (!chargeBudget(limits, imageBytes, imageBytes + scratch, describeImage("PNG", width, height), charge,
                          uploadCharge, reason)) {
            return nullptr;
        }
        ImageCharge decoderCharge = uploadCharge.split(scratch);
        png::Pixels pixels = png::decodeRGBA8(bytes, width, height, reason);
        if (pixels == nullptr ||
            !uploadRGBA8(*record, device, commandList, pixels.get(), width, height, width * 4, uploadBuffer, reason)) {
            return nullptr;
        }
        pixels.reset();
        decoderCharge.release();
        record->charge = std::move(charge);
        record->uploadCharge = std::move(uploadCharge);
        return record;
    }
    refuse(reason, "neither a DDS nor a PNG file");
    return nullptr;
}

} // namespace Vexel
