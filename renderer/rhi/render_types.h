#pragma once

// Format codes, enumerations, bit sets and description records that cross the render hardware
// interface. Plain structures: the caller fills them, the back end reads them during the call.
// No graphics-API header may be included here.

#include <cstdint>
#include <string>
#include <vector>

#if defined(_WIN32)
struct HWND__;
#else
struct SDL_Window;
#endif

namespace Vexel {

// Bit-set operators for the scoped bit-set enumerations below.
#define VEXEL_BITSET(T)                                                                            \
    constexpr T operator|(T a, T b) { return T(uint32_t(a) | uint32_t(b)); }                       \
    constexpr T operator&(T a, T b) { return T(uint32_t(a) & uint32_t(b)); }                       \
    constexpr T operator^(T a, T b) { return T(uint32_t(a) ^ uint32_t(b)); }                       \
    constexpr T operator~(T a) { return T(~uint32_t(a)); }                                         \
    constexpr T &operator|=(T &a, T b) { return a = a | b; }                                       \
    constexpr T &operator&=(T &a, T b) { return a = a & b; }                                       \
    constexpr bool any(T a) { return uint32_t(a) != 0; }

// Texel, vertex and index formats. Each code is named after the DXGI format it stands for, but
// the numbers differ from DXGI's: translate through a table.
enum class RenderFormat : uint32_t {
    UNKNOWN = 0,
    R32G32B32A32_TYPELESS,
    R32G32B32A32_FLOAT,
    R32G32B32A32_UINT,
    R32G32B32A32_SINT,
    R32G32B32_TYPELESS,
    R32G32B32_FLOAT,
    R32G32B32_UINT,
    R32G32B32_SINT,
    R16G16B16A16_TYPELESS,
    R16G16B16A16_FLOAT,
    R16G16B16A16_UNORM,
    R16G16B16A16_UINT,
    R16G16B16A16_SNORM,
    R16G16B16A16_SINT,
    R32G32_TYPELESS,
    R32G32_FLOAT,
    R32G32_UINT,
    R32G32_SINT,
    R8G8B8A8_TYPELESS,
    R8G8B8A8_UNORM,
    R8G8B8A8_UINT,
    R8G8B8A8_SNORM,
    R8G8B8A8_SINT,
    B8G8R8A8_UNORM,
    R16G16_TYPELESS,
    R16G16_FLOAT,
    R16G16_UNORM,
    R16G16_UINT,
    R16G16_SNORM,
    R16G16_SINT,
    R32_TYPELESS,
    D32_FLOAT,
    R32_FLOAT,
    R32_UINT,
    R32_SINT,
    R8G8_TYPELESS,
    R8G8_UNORM,
    R8G8_UINT,
    R8G8_SNORM,
    R8G8_SINT,
    R16_TYPELESS,
    R16_FLOAT,
    D16_UNORM,
    R16_UNORM,
    R16_UINT,
    R16_SNORM,
    R16_SINT,
    R8_TYPELESS,
    R8_UNORM,
    R8_UINT,
    R8_SNORM,
    R8_SINT,
    BC1_TYPELESS,
    BC1_UNORM,
    BC1_UNORM_SRGB,
    BC2_TYPELESS,
    BC2_UNORM,
    BC2_UNORM_SRGB,
    BC3_TYPELESS,
    BC3_UNORM,
    BC3_UNORM_SRGB,
    BC4_TYPELESS,
    BC4_UNORM,
    BC4_SNORM,
    BC5_TYPELESS,
    BC5_UNORM,
    BC5_SNORM,
    BC6H_TYPELESS,
    BC6H_UF16,
    BC6H_SF16,
    BC7_TYPELESS,
    BC7_UNORM,
    BC7_UNORM_SRGB,
};

// The last valid format code; codes 53 to 73 are block-compressed (4x4 texel blocks).
constexpr uint32_t RenderFormatLastCode = 73;

// Enumerations.

enum class RenderShaderFormat : uint32_t { UNKNOWN = 0, DXIL = 1, SPIRV = 2 };

enum class RenderCommandListType : uint32_t { DIRECT = 1, COMPUTE = 2, COPY = 3 };

enum class RenderHeapType : uint32_t { UNKNOWN = 0, DEFAULT = 1, UPLOAD = 2, READBACK = 3 };

enum class RenderTextureDimension : uint32_t { UNKNOWN = 0, TEXTURE_1D = 1, TEXTURE_2D = 2, TEXTURE_3D = 3 };

enum class RenderTextureViewDimension : uint32_t { UNKNOWN = 0, TEXTURE_1D = 1, TEXTURE_2D = 2, TEXTURE_3D = 3 };

enum class RenderTextureArrangement : uint32_t { UNKNOWN = 0, ROW_MAJOR = 1 };

enum class RenderSwizzle : uint8_t { IDENTITY = 0, ZERO = 1, ONE = 2, R = 3, G = 4, B = 5, A = 6 };

enum class RenderFilter : uint32_t { UNKNOWN = 0, NEAREST = 1, LINEAR = 2 };

enum class RenderMipmapMode : uint32_t { UNKNOWN = 0, NEAREST = 1, LINEAR = 2 };

enum class RenderTextureAddressMode : uint32_t { UNKNOWN = 0, WRAP = 1, MIRROR = 2, CLAMP = 3, BORDER = 4, MIRROR_ONCE = 5 };

enum class RenderBorderColor : uint32_t { UNKNOWN = 0, TRANSPARENT_BLACK = 1, OPAQUE_BLACK = 2, OPAQUE_WHITE = 3 };

enum class RenderComparisonFunction : uint32_t {
    UNKNOWN = 0,
    NEVER = 1,
    LESS = 2,
    EQUAL = 3,
    LESS_EQUAL = 4,
    GREATER = 5,
    NOT_EQUAL = 6,
    GREATER_EQUAL = 7,
    ALWAYS = 8,
};

enum class RenderShaderVisibility : uint32_t { UNKNOWN = 0, ALL = 1, VERTEX = 2, GEOMETRY = 3, PIXEL = 4 };

// TRIANGLE_FAN exists on Vulkan only.
enum class RenderPrimitiveTopology : uint32_t {
    UNKNOWN = 0,
    POINT_LIST = 1,
    LINE_LIST = 2,
    TRIANGLE_LIST = 3,
    TRIANGLE_STRIP = 4,
    TRIANGLE_FAN = 5,
};

enum class RenderCullMode : uint32_t { UNKNOWN = 0, NONE = 1, FRONT = 2, BACK = 3 };

enum class RenderBlend : uint32_t {
    ZERO = 1,
    ONE = 2,
    SRC_COLOR = 3,
    INV_SRC_COLOR = 4,
    SRC_ALPHA = 5,
    INV_SRC_ALPHA = 6,
    DEST_ALPHA = 7,
    INV_DEST_ALPHA = 8,
    DEST_COLOR = 9,
    INV_DEST_COLOR = 10,
    SRC_ALPHA_SAT = 11,
    BLEND_FACTOR = 12,
    INV_BLEND_FACTOR = 13,
    SRC1_COLOR = 14,
    INV_SRC1_COLOR = 15,
    SRC1_ALPHA = 16,
    INV_SRC1_ALPHA = 17,
};

enum class RenderBlendOperation : uint32_t { ADD = 1, SUBTRACT = 2, REV_SUBTRACT = 3, MIN = 4, MAX = 5 };

enum class RenderLogicOperation : uint32_t {
    CLEAR = 1,
    SET = 2,
    COPY = 3,
    COPY_INVERTED = 4,
    NOOP = 5,
    INVERT = 6,
    AND = 7,
    NAND = 8,
    OR = 9,
    NOR = 10,
    XOR = 11,
    EQUIV = 12,
    AND_REVERSE = 13,
    AND_INVERTED = 14,
    OR_REVERSE = 15,
    OR_INVERTED = 16,
};

enum class RenderInputSlotClassification : uint32_t { UNKNOWN = 0, PER_VERTEX_DATA = 1, PER_INSTANCE_DATA = 2 };

enum class RenderDescriptorRangeType : uint32_t {
    UNKNOWN = 0,
    CONSTANT_BUFFER = 1,
    FORMATTED_BUFFER = 2,
    READ_WRITE_FORMATTED_BUFFER = 3,
    TEXTURE = 4,
    READ_WRITE_TEXTURE = 5,
    SAMPLER = 6,
    STRUCTURED_BUFFER = 7,
    READ_WRITE_STRUCTURED_BUFFER = 8,
    BYTE_ADDRESS_BUFFER = 9,
    READ_WRITE_BYTE_ADDRESS_BUFFER = 10,
    ACCELERATION_STRUCTURE = 11,
};

enum class RenderTextureLayout : uint32_t {
    UNKNOWN = 0,
    GENERAL = 1,
    SHADER_READ = 2,
    COLOR_WRITE = 3,
    DEPTH_WRITE = 4,
    DEPTH_READ = 5,
    COPY_SOURCE = 6,
    COPY_DEST = 7,
    RESOLVE_SOURCE = 8,
    RESOLVE_DEST = 9,
    PRESENT = 10,
};

enum class RenderTextureCopyType : uint32_t { UNKNOWN = 0, SUBRESOURCE = 1, PLACED_FOOTPRINT = 2 };

enum class RenderAccelerationStructureType : uint32_t { UNKNOWN = 0, TOP_LEVEL = 1, BOTTOM_LEVEL = 2 };

enum class RenderRaytracingPipelineLibrarySymbolType : uint32_t {
    UNKNOWN = 0,
    RAYGEN = 1,
    MISS = 2,
    CLOSEST_HIT = 3,
    ANY_HIT = 4,
    INTERSECTION = 5,
    CALLABLE = 6,
};

// Bit sets (32-bit).

enum class RenderBufferFlags : uint32_t {
    NONE = 0,
    VERTEX = 0x1,
    INDEX = 0x2,
    STORAGE = 0x4, // structured and byte-address access
    CONSTANT = 0x8,
    FORMATTED = 0x10, // typed views
    ACCELERATION_STRUCTURE = 0x20,
    ACCELERATION_STRUCTURE_INPUT = 0x40,
    ACCELERATION_STRUCTURE_SCRATCH = 0x80,
    SHADER_BINDING_TABLE = 0x100,
    UNORDERED_ACCESS = 0x200,
};
VEXEL_BITSET(RenderBufferFlags)

enum class RenderTextureFlags : uint32_t {
    NONE = 0,
    RENDER_TARGET = 0x1,
    DEPTH_TARGET = 0x2,
    STORAGE = 0x4,          // storage-image use (Vulkan)
    UNORDERED_ACCESS = 0x8, // unordered access (Direct3D 12 and its barriers)
};
VEXEL_BITSET(RenderTextureFlags)

enum class RenderShaderStageFlags : uint32_t {
    NONE = 0,
    VERTEX = 0x1,
    GEOMETRY = 0x2,
    PIXEL = 0x4,
    COMPUTE = 0x8,
    RAYGEN = 0x10,
    ANY_HIT = 0x20,
    CLOSEST_HIT = 0x40,
    MISS = 0x80,
    CALLABLE = 0x200,
};
VEXEL_BITSET(RenderShaderStageFlags)

enum class RenderBarrierStages : uint32_t {
    NONE = 0,
    GRAPHICS = 0x1,
    COMPUTE = 0x2,
    COPY = 0x4,
    GRAPHICS_AND_COMPUTE = 0x3,
};
VEXEL_BITSET(RenderBarrierStages)

enum class RenderBufferAccessBits : uint32_t { NONE = 0, READ = 0x1, WRITE = 0x2 };
VEXEL_BITSET(RenderBufferAccessBits)

// The bit whose value is the sample count.
enum class RenderSampleCounts : uint32_t {
    NONE = 0,
    COUNT_1 = 0x1,
    COUNT_2 = 0x2,
    COUNT_4 = 0x4,
    COUNT_8 = 0x8,
    COUNT_16 = 0x10,
    COUNT_32 = 0x20,
    COUNT_64 = 0x40,
};
VEXEL_BITSET(RenderSampleCounts)

#undef VEXEL_BITSET

// The native window handle: an SDL window on Linux, a Win32 window handle on Windows; null for
// headless use.
#if defined(_WIN32)
using RenderWindow = HWND__ *;
#else
using RenderWindow = SDL_Window *;
#endif

class RenderBuffer;
class RenderBufferFormattedView;
class RenderTexture;
class RenderTextureView;
class RenderSampler;
class RenderShader;
class RenderPipelineLayout;
class RenderPipeline;
class RenderDescriptorSet;
class RenderAccelerationStructure;

// Records.

struct RenderInterfaceCapabilities {
    RenderShaderFormat shaderFormat = RenderShaderFormat::UNKNOWN;
};

// Descriptor-binding limits of the device, used to size fixed texture arrays when descriptor
// indexing is missing.
struct RenderDeviceBindingLimits {
    uint32_t sampledImagesPerStage = 0;
    uint32_t sampledImagesPerSet = 0;
    uint32_t samplersPerStage = 0;
    uint32_t resourcesPerStage = 0;
    uint32_t pushConstantBytes = 0;
};

struct RenderDeviceCapabilities {
    bool raytracing = false;
    bool raytracingStateUpdate = false; // pipelines can be extended after creation
    bool sampleLocations = false;       // programmable sample positions
    bool descriptorIndexing = false;
    bool scalarBlockLayout = false;
    bool presentWait = false;
    bool displayTiming = false;
    uint64_t maxTextureSize = 0; // texels per side
    // Block-compressed textures may have sides that are not whole blocks (copies then end at the
    // side of a level rather than at a block's edge).
    bool unalignedBlockTextures = false;
    bool preferHDR = false;      // more than 512 MiB of dedicated video memory
    RenderDeviceBindingLimits bindingLimits;
};

struct RenderDeviceDescription {
    std::string name = "Unknown";
    uint32_t vendorId = 0;
    uint64_t driverVersion = 0;
    uint64_t dedicatedVideoMemory = 0; // bytes
};

struct RenderBufferDesc {
    uint64_t size = 0;
    RenderHeapType heapType = RenderHeapType::UNKNOWN;
    RenderBufferFlags flags = RenderBufferFlags::NONE;
    bool committed = false; // memory of its own instead of a place in a shared block or pool
};

struct RenderMultisamplingLocation {
    int8_t x = 0;
    int8_t y = 0;
};

struct RenderMultisampling {
    uint32_t sampleCount = 1;
    RenderMultisamplingLocation sampleLocations[16] = {};
    bool sampleLocationsEnabled = false;

    RenderMultisampling() = default;
    // The record for a sample count: without programmable sample locations one sample whatever
    // was asked; otherwise the count with the renderer's fixed positions (all 0 for a count
    // other than 2, 4 or 8), programmed whenever there is more than one sample.
    RenderMultisampling(uint32_t sampleCount, bool sampleLocationsSupported) {
        if (!sampleLocationsSupported) return;
        static constexpr RenderMultisamplingLocation two[] = {{2, 2}, {6, 6}};
        static constexpr RenderMultisamplingLocation four[] = {{3, 1}, {7, 3}, {1, 5}, {5, 7}};
        static constexpr RenderMultisamplingLocation eight[] = {{4, 2}, {3, 5}, {6, 4}, {2, 1},
                                                                {1, 6}, {0, 3}, {5, 7}, {7, 0}};
        this->sampleCount = sampleCount;
        sampleLocationsEnabled = sampleCount > 1;
        const RenderMultisamplingLocation *positions = sampleCount == 2 ? two : sampleCount == 4 ? four
                                                     : sampleCount == 8 ? eight : nullptr;
        for (uint32_t i = 0; positions != nullptr && i < sampleCount; ++i) sampleLocations[i] = positions[i];
    }
};

struct RenderColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

struct RenderClearValue {
    RenderFormat format = RenderFormat::UNKNOWN;
    union {
        RenderColor color;
        struct {
            float depth;
            uint8_t stencil;
        } depth;
    };

    RenderClearValue() : color() {}
};

struct RenderTextureDesc {
    RenderTextureDimension dimension = RenderTextureDimension::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t depthOrArraySize = 0;
    uint16_t mipLevels = 0;
    RenderMultisampling multisampling;
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureArrangement textureArrangement = RenderTextureArrangement::UNKNOWN;
    const RenderClearValue *optimizedClearValue = nullptr;
    RenderTextureFlags flags = RenderTextureFlags::NONE;
    bool committed = false;
};

struct RenderComponentMapping {
    RenderSwizzle r = RenderSwizzle::IDENTITY;
    RenderSwizzle g = RenderSwizzle::IDENTITY;
    RenderSwizzle b = RenderSwizzle::IDENTITY;
    RenderSwizzle a = RenderSwizzle::IDENTITY;
};

struct RenderTextureViewDesc {
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureViewDimension dimension = RenderTextureViewDimension::UNKNOWN;
    uint32_t mipLevels = 0; // levels visible to sampling views
    uint32_t mipSlice = 0;  // the level written by read-write views
    RenderComponentMapping componentMapping;
};

struct RenderSamplerDesc {
    RenderFilter minFilter = RenderFilter::UNKNOWN;
    RenderFilter magFilter = RenderFilter::UNKNOWN;
    RenderMipmapMode mipmapMode = RenderMipmapMode::UNKNOWN;
    RenderTextureAddressMode addressU = RenderTextureAddressMode::UNKNOWN;
    RenderTextureAddressMode addressV = RenderTextureAddressMode::UNKNOWN;
    RenderTextureAddressMode addressW = RenderTextureAddressMode::UNKNOWN;
    float mipLODBias = 0.0f;
    uint32_t maxAnisotropy = 0;
    bool anisotropyEnabled = false;
    RenderComparisonFunction comparisonFunc = RenderComparisonFunction::UNKNOWN;
    bool comparisonEnabled = false;
    RenderBorderColor borderColor = RenderBorderColor::UNKNOWN;
    float minLOD = 0.0f;
    float maxLOD = 0.0f;
    RenderShaderVisibility shaderVisibility = RenderShaderVisibility::UNKNOWN; // for immutable samplers
};

struct RenderPoolDesc {
    RenderHeapType heapType = RenderHeapType::UNKNOWN;
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0; // 0: no limit
    bool useLinearAlgorithm = false;
    bool allowOnlyBuffers = false;
};

// A SAMPLER range with immutable samplers is fixed in the pipeline layout; the samplers must
// outlive every layout made from the range.
struct RenderDescriptorRange {
    RenderDescriptorRangeType type = RenderDescriptorRangeType::UNKNOWN;
    uint32_t count = 0;
    uint32_t binding = 0; // the first register or binding number
    const RenderSampler *const *immutableSampler = nullptr;
};

struct RenderDescriptorSetDesc {
    const RenderDescriptorRange *descriptorRanges = nullptr;
    uint32_t descriptorRangesCount = 0;
    bool lastRangeIsBoundless = false;
    uint32_t boundlessRangeSize = 0;
};

struct RenderPushConstantRange {
    uint32_t binding = 0; // the register
    uint32_t set = 0;     // the register space
    uint32_t offset = 0;  // bytes
    uint32_t size = 0;    // bytes
    RenderShaderStageFlags stageFlags = RenderShaderStageFlags::NONE;
};

struct RenderPipelineLayoutDesc {
    const RenderPushConstantRange *pushConstantRanges = nullptr;
    uint32_t pushConstantRangesCount = 0;
    const RenderDescriptorSetDesc *descriptorSetDescs = nullptr; // the position is the set index
    uint32_t descriptorSetDescsCount = 0;
    bool isLocal = false;          // a local layout of raytracing shader records
    bool allowInputLayout = false; // used with vertex input
};

struct RenderSpecConstant {
    uint32_t index = 0;
    uint32_t value = 0;
};

struct RenderComputePipelineDesc {
    const RenderPipelineLayout *pipelineLayout = nullptr;
    const RenderShader *computeShader = nullptr;
    const RenderSpecConstant *specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

struct RenderBlendDesc {
    bool blendEnabled = false;
    RenderBlend srcBlend = RenderBlend::ONE;
    RenderBlend dstBlend = RenderBlend::ZERO;
    RenderBlendOperation blendOp = RenderBlendOperation::ADD;
    RenderBlend srcBlendAlpha = RenderBlend::ONE;
    RenderBlend dstBlendAlpha = RenderBlend::ZERO;
    RenderBlendOperation blendOpAlpha = RenderBlendOperation::ADD;
    uint8_t renderTargetWriteMask = 0xF; // 0x1 red, 0x2 green, 0x4 blue, 0x8 alpha
};

struct RenderInputSlot {
    uint32_t index = 0;
    uint32_t stride = 0; // bytes
    RenderInputSlotClassification classification = RenderInputSlotClassification::UNKNOWN;
};

struct RenderInputElement {
    const char *semanticName = nullptr;
    uint32_t semanticIndex = 0;
    uint32_t location = 0; // the Vulkan attribute location
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t slotIndex = 0;
    uint32_t alignedByteOffset = 0;
};

struct RenderGraphicsPipelineDesc {
    const RenderPipelineLayout *pipelineLayout = nullptr;
    const RenderShader *vertexShader = nullptr;
    const RenderShader *geometryShader = nullptr; // may be null
    const RenderShader *pixelShader = nullptr;    // may be null
    RenderComparisonFunction depthFunction = RenderComparisonFunction::UNKNOWN;
    RenderMultisampling multisampling;
    RenderPrimitiveTopology primitiveTopology = RenderPrimitiveTopology::UNKNOWN;
    RenderCullMode cullMode = RenderCullMode::UNKNOWN;
    RenderFormat renderTargetFormat[8] = {};
    RenderBlendDesc renderTargetBlend[8] = {};
    uint32_t renderTargetCount = 0;
    RenderLogicOperation logicOp = RenderLogicOperation::NOOP;
    RenderFormat depthTargetFormat = RenderFormat::UNKNOWN;
    const RenderInputSlot *inputSlots = nullptr;
    uint32_t inputSlotsCount = 0;
    const RenderInputElement *inputElements = nullptr;
    uint32_t inputElementsCount = 0;
    const RenderSpecConstant *specConstants = nullptr;
    uint32_t specConstantsCount = 0;
    bool depthClipEnabled = false;
    bool depthEnabled = false;
    bool depthWriteEnabled = false;
    bool logicOpEnabled = false;
    bool alphaToCoverageEnabled = false;
};

struct RenderRaytracingPipelineLibrarySymbol {
    const char *importName = nullptr; // the shader's name in the library
    RenderRaytracingPipelineLibrarySymbolType type = RenderRaytracingPipelineLibrarySymbolType::UNKNOWN;
    const char *exportName = nullptr; // the program's name when given, else the import name
    const RenderSpecConstant *specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

struct RenderRaytracingPipelineLibrary {
    const RenderShader *shader = nullptr;
    const RenderRaytracingPipelineLibrarySymbol *symbols = nullptr;
    uint32_t symbolsCount = 0;
};

struct RenderRaytracingPipelineHitGroup {
    const char *hitGroupName = nullptr;
    const char *closestHitName = nullptr;   // may be null
    const char *anyHitName = nullptr;       // may be null
    const char *intersectionName = nullptr; // may be null
};

struct RenderRaytracingPipelineDesc {
    const RenderRaytracingPipelineLibrary *libraries = nullptr;
    uint32_t librariesCount = 0;
    const RenderRaytracingPipelineHitGroup *hitGroups = nullptr;
    uint32_t hitGroupsCount = 0;
    const RenderPipelineLayout *pipelineLayout = nullptr; // a local layout; kept by the pipeline
    uint32_t maxPayloadSize = 0;                          // bytes
    uint32_t maxAttributeSize = 0;                        // bytes
    uint32_t maxRecursionDepth = 0;
    bool stateUpdateEnabled = false;
};

struct RenderPipelineProgram {
    uint32_t programIndex = 0;
};

struct RenderFramebufferDesc {
    const RenderTexture *const *colorAttachments = nullptr;
    uint32_t colorAttachmentsCount = 0;
    const RenderTexture *depthAttachment = nullptr; // may be null
    bool depthAttachmentReadOnly = false;
};

// A null buffer stands for GPU address 0: no buffer.
struct RenderBufferReference {
    const RenderBuffer *ref = nullptr;
    uint64_t offset = 0; // bytes

    RenderBufferReference() = default;
    RenderBufferReference(const RenderBuffer *buffer, uint64_t byteOffset = 0) : ref(buffer), offset(byteOffset) {}
};

struct RenderBufferStructuredView {
    uint32_t structureByteStride = 0;
    uint64_t firstElement = 0;
};

struct RenderRange {
    uint64_t begin = 0; // bytes
    uint64_t end = 0;   // bytes
};

struct RenderBufferBarrier {
    RenderBuffer *buffer = nullptr;
    RenderBufferAccessBits accessBits = RenderBufferAccessBits::NONE;
};

struct RenderTextureBarrier {
    RenderTexture *texture = nullptr;
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN; // the layout wanted
};

struct RenderViewport {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float minDepth = 0.0f;
    float maxDepth = 1.0f;
};

struct RenderRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct RenderBox {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t front = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    uint32_t back = 0;
};

struct RenderVertexBufferView {
    RenderBufferReference buffer;
    uint32_t size = 0; // bytes
};

struct RenderIndexBufferView {
    RenderBufferReference buffer;
    uint32_t size = 0;                            // bytes
    RenderFormat format = RenderFormat::UNKNOWN; // R16_UINT or R32_UINT
};

struct RenderTextureCopyLocation {
    const RenderTexture *texture = nullptr;
    const RenderBuffer *buffer = nullptr;
    RenderTextureCopyType type = RenderTextureCopyType::UNKNOWN;
    union {
        struct {
            uint32_t index;
        } subresource;
        struct {
            RenderFormat format; // in the place of the subresource index
            uint32_t width;
            uint32_t height;
            uint32_t depth;
            uint32_t rowWidth; // texels
            uint64_t offset;   // bytes into the buffer
        } placedFootprint;
    };

    RenderTextureCopyLocation() : placedFootprint() {}
};

struct RenderAccelerationStructureDesc {
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;
    RenderBufferReference buffer;
    uint64_t size = 0; // bytes
};

struct RenderBottomLevelASMesh {
    RenderBufferReference indexBuffer;
    RenderBufferReference vertexBuffer;
    RenderFormat indexFormat = RenderFormat::UNKNOWN;
    RenderFormat vertexFormat = RenderFormat::UNKNOWN;
    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;
    uint32_t vertexStride = 0; // bytes
    bool isOpaque = false;
};

struct RenderBottomLevelASBuildInfo {
    uint32_t meshCount = 0;
    uint32_t primitiveCount = 0; // total triangles (Vulkan)
    bool preferFastBuild = false;
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
    std::vector<uint8_t> buildData; // geometry descriptions, back-end specific
};

struct RenderTopLevelASInstance {
    RenderBufferReference bottomLevelAS; // the buffer of the bottom-level structure
    uint32_t instanceID = 0;             // 24 bits used
    uint32_t instanceMask = 0;           // 8 bits used
    uint32_t instanceContributionToHitGroupIndex = 0; // 24 bits used
    bool cullDisable = false;
    float transform[3][4] = {}; // row-major
};

struct RenderTopLevelASBuildInfo {
    std::vector<uint8_t> instancesBufferData; // instance descriptions, back-end specific
    uint32_t instanceCount = 0;
    bool preferFastBuild = false;
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
};

struct RenderShaderBindingGroup {
    const RenderPipelineProgram *pipelinePrograms = nullptr;
    uint32_t pipelineProgramsCount = 0;
};

struct RenderShaderBindingGroups {
    RenderShaderBindingGroup rayGen;
    RenderShaderBindingGroup miss;
    RenderShaderBindingGroup hitGroup;
    RenderShaderBindingGroup callable;
};

struct RenderShaderBindingGroupInfo {
    uint64_t offset = 0; // bytes into the table
    uint64_t size = 0;   // bytes
    uint32_t stride = 0; // bytes
    uint32_t startIndex = 0;
};

struct RenderShaderBindingGroupsInfo {
    RenderShaderBindingGroupInfo rayGen;
    RenderShaderBindingGroupInfo miss;
    RenderShaderBindingGroupInfo hitGroup;
    RenderShaderBindingGroupInfo callable;
};

struct RenderShaderBindingTableInfo {
    std::vector<uint8_t> tableBufferData; // uploaded into a SHADER_BINDING_TABLE buffer
    RenderShaderBindingGroupsInfo groups;
};

} // namespace Vexel
