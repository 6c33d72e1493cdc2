/*
 * Turns the render interface's enumerations and flag masks into the values Vulkan structures
 * expect. Most conversions are switch tables overloaded on the argument type, so the enumeration
 * passed in picks the table; comparison functions and view dimensions rely on numeric values
 * instead, and flag masks are assembled bit by bit. Nothing here reports an error: an unmatched
 * code comes back either as a neutral Vulkan value or as VulkanUnmapped, and a caller that must
 * detect it has to test the result. The functions keep no mutable state and call no Vulkan entry
 * point, so they can run in any order, even before a device exists.
 */
#include "renderer/rhi/vulkan/vulkan_translate.h"

namespace Vexel {

// Each case pairs one code with one Vulkan format of the same channel layout and bit width, so
// texel size is unchanged by the translation. Among these cases only BC1, BC2, BC3 and BC7 have
// sRGB variants. VK_FORMAT_UNDEFINED is the result to test for before creating an image or view.
VkFormat toVk(RenderFormat format) {
    switch (format) {
    // A typeless label falls through to the typed case below it, because Vulkan has no typeless
    // formats. Reordering these labels would change what a typeless resource becomes. Viewing such
    // an image as another type, for example UINT on this SFLOAT result, needs the image created
    // with the mutable-format flag.
    case RenderFormat::R32G32B32A32_TYPELESS:
    case RenderFormat::R32G32B32A32_FLOAT: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case RenderFormat::R32G32B32A32_UINT: return VK_FORMAT_R32G32B32A32_UINT;
    case RenderFormat::R32G32B32A32_SINT: return VK_FORMAT_R32G32B32A32_SINT;
    case RenderFormat::R32G32B32_TYPELESS:
    case RenderFormat::R32G32B32_FLOAT: return VK_FORMAT_R32G32B32_SFLOAT;
    case RenderFormat::R32G32B32_UINT: return VK_FORMAT_R32G32B32_UINT;
    case RenderFormat::R32G32B32_SINT: return VK_FORMAT_R32G32B32_SINT;
    case RenderFormat::R16G16B16A16_TYPELESS:
    case RenderFormat::R16G16B16A16_FLOAT: return VK_FORMAT_R16G16B16A16_SFLOAT;
    case RenderFormat::R16G16B16A16_UNORM: return VK_FORMAT_R16G16B16A16_UNORM;
    case RenderFormat::R16G16B16A16_UINT: return VK_FORMAT_R16G16B16A16_UINT;
    case RenderFormat::R16G16B16A16_SNORM: return VK_FORMAT_R16G16B16A16_SNORM;
    case RenderFormat::R16G16B16A16_SINT: return VK_FORMAT_R16G16B16A16_SINT;
    case RenderFormat::R32G32_TYPELESS:
    case RenderFormat::R32G32_FLOAT: return VK_FORMAT_R32G32_SFLOAT;
    case RenderFormat::R32G32_UINT: return VK_FORMAT_R32G32_UINT;
    case RenderFormat::R32G32_SINT: return VK_FORMAT_R32G32_SINT;
    // The 8-bit families resolve typeless to UNORM, since they have no float member, whereas the
    // 16-bit and 32-bit families above and below resolve to SFLOAT.
    case RenderFormat::R8G8B8A8_TYPELESS:
    case RenderFormat::R8G8B8A8_UNORM: return VK_FORMAT_R8G8B8A8_UNORM;
    case RenderFormat::R8G8B8A8_UINT: return VK_FORMAT_R8G8B8A8_UINT;
    case RenderFormat::R8G8B8A8_SNORM: return VK_FORMAT_R8G8B8A8_SNORM;
    case RenderFormat::R8G8B8A8_SINT: return VK_FORMAT_R8G8B8A8_SINT;
    case RenderFormat::B8G8R8A8_UNORM: return VK_FORMAT_B8G8R8A8_UNORM;
    case RenderFormat::R16G16_TYPELESS:
    case RenderFormat::R16G16_FLOAT: return VK_FORMAT_R16G16_SFLOAT;
    case RenderFormat::R16G16_UNORM: return VK_FORMAT_R16G16_UNORM;
    case RenderFormat::R16G16_UINT: return VK_FORMAT_R16G16_UINT;
    case RenderFormat::R16G16_SNORM: return VK_FORMAT_R16G16_SNORM;
    case RenderFormat::R16G16_SINT: return VK_FORMAT_R16G16_SINT;
    // Typeless R32 becomes the colour format, not the depth one. Vulkan depth attachments need a
    // depth format, so a depth texture has to be described as D32_FLOAT to get one. The same holds
    // for R16 and D16_UNORM.
    case RenderFormat::R32_TYPELESS:
    case RenderFormat::R32_FLOAT: return VK_FORMAT_R32_SFLOAT;
    case RenderFormat::D32_FLOAT: return VK_FORMAT_D32_SFLOAT;
    case RenderFormat::R32_UINT: return VK_FORMAT_R32_UINT;
    case RenderFormat::R32_SINT: return VK_FORMAT_R32_SINT;
    case RenderFormat::R8G8_TYPELESS:
    case RenderFormat::R8G8_UNORM: return VK_FORMAT_R8G8_UNORM;
    case RenderFormat::R8G8_UINT: return VK_FORMAT_R8G8_UINT;
    case RenderFormat::R8G8_SNORM: return VK_FORMAT_R8G8_SNORM;
    case RenderFormat::R8G8_SINT: return VK_FORMAT_R8G8_SINT;
    case RenderFormat::R16_TYPELESS:
    case RenderFormat::R16_FLOAT: return VK_FORMAT_R16_SFLOAT;
    case RenderFormat::D16_UNORM: return VK_FORMAT_D16_UNORM;
    case RenderFormat::R16_UNORM: return VK_FORMAT_R16_UNORM;
    case RenderFormat::R16_UINT: return VK_FORMAT_R16_UINT;
    case RenderFormat::R16_SNORM: return VK_FORMAT_R16_SNORM;
    case RenderFormat::R16_SINT: return VK_FORMAT_R16_SINT;
    case RenderFormat::R8_TYPELESS:
    case RenderFormat::R8_UNORM: return VK_FORMAT_R8_UNORM;
    case RenderFormat::R8_UINT: return VK_FORMAT_R8_UINT;
    case RenderFormat::R8_SNORM: return VK_FORMAT_R8_SNORM;
    case RenderFormat::R8_SINT: return VK_FORMAT_R8_SINT;
    // BC1 uses the RGBA variants, which keep the format's one-bit alpha; with the RGB variants,
    // texels encoded as transparent would be read as opaque.
    case RenderFormat::BC1_TYPELESS:
    case RenderFormat::BC1_UNORM: return VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
    case RenderFormat::BC1_UNORM_SRGB: return VK_FORMAT_BC1_RGBA_SRGB_BLOCK;
    case RenderFormat::BC2_TYPELESS:
    case RenderFormat::BC2_UNORM: return VK_FORMAT_BC2_UNORM_BLOCK;
    case RenderFormat::BC2_UNORM_SRGB: return VK_FORMAT_BC2_SRGB_BLOCK;
    case RenderFormat::BC3_TYPELESS:
    case RenderFormat::BC3_UNORM: return VK_FORMAT_BC3_UNORM_BLOCK;
    case RenderFormat::BC3_UNORM_SRGB: return VK_FORMAT_BC3_SRGB_BLOCK;
    case RenderFormat::BC4_TYPELESS:
    case RenderFormat::BC4_UNORM: return VK_FORMAT_BC4_UNORM_BLOCK;
    case RenderFormat::BC4_SNORM: return VK_FORMAT_BC4_SNORM_BLOCK;
    case RenderFormat::BC5_TYPELESS:
    case RenderFormat::BC5_UNORM: return VK_FORMAT_BC5_UNORM_BLOCK;
    case RenderFormat::BC5_SNORM: return VK_FORMAT_BC5_SNORM_BLOCK;
    // Typeless BC6H is taken as the unsigned float form, so data holding negative values must be
    // labelled BC6H_SF16 explicitly.
    case RenderFormat::BC6H_TYPELESS:
    case RenderFormat::BC6H_UF16: return VK_FORMAT_BC6H_UFLOAT_BLOCK;
    case RenderFormat::BC6H_SF16: return VK_FORMAT_BC6H_SFLOAT_BLOCK;
    case RenderFormat::BC7_TYPELESS:
    case RenderFormat::BC7_UNORM: return VK_FORMAT_BC7_UNORM_BLOCK;
    case RenderFormat::BC7_UNORM_SRGB: return VK_FORMAT_BC7_SRGB_BLOCK;
    default: return VK_FORMAT_UNDEFINED;
    }
}

// Several render layouts can share a Vulkan layout, so the mapping cannot be reversed. An
// UNDEFINED result is legal only as the old layout of a transition, where it lets the driver
// discard the contents; Vulkan does not accept it as the new layout.
VkImageLayout toVk(RenderTextureLayout layout) {
    switch (layout) {
    case RenderTextureLayout::GENERAL: return VK_IMAGE_LAYOUT_GENERAL;
    case RenderTextureLayout::SHADER_READ: return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    case RenderTextureLayout::COLOR_WRITE: return VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    case RenderTextureLayout::DEPTH_WRITE: return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    case RenderTextureLayout::DEPTH_READ: return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
    // Resolves share the transfer layouts because vkCmdResolveImage works on images in the same
    // source and destination layouts as copies. A change from COPY_SOURCE to RESOLVE_SOURCE
    // therefore leaves the Vulkan layout as it was.
    case RenderTextureLayout::COPY_SOURCE:
    case RenderTextureLayout::RESOLVE_SOURCE: return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    case RenderTextureLayout::COPY_DEST:
    case RenderTextureLayout::RESOLVE_DEST: return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    case RenderTextureLayout::PRESENT: return VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    default: return VK_IMAGE_LAYOUT_UNDEFINED;
    }
}

VkImageType toImageType(RenderTextureDimension dimension) {
    switch (dimension) {
    case RenderTextureDimension::TEXTURE_1D: return VK_IMAGE_TYPE_1D;
    case RenderTextureDimension::TEXTURE_2D: return VK_IMAGE_TYPE_2D;
    case RenderTextureDimension::TEXTURE_3D: return VK_IMAGE_TYPE_3D;
    default: return VkImageType(VulkanUnmapped);
    }
}

// Yields only the plain, non-array view types. Cube and array views cannot be expressed by the
// dimension alone, so code wanting one has to choose the view type itself.
VkImageViewType toImageViewType(RenderTextureDimension dimension) {
    switch (dimension) {
    case RenderTextureDimension::TEXTURE_1D: return VK_IMAGE_VIEW_TYPE_1D;
    case RenderTextureDimension::TEXTURE_2D: return VK_IMAGE_VIEW_TYPE_2D;
    case RenderTextureDimension::TEXTURE_3D: return VK_IMAGE_VIEW_TYPE_3D;
    default: return VkImageViewType(VulkanUnmapped);
    }
}

VkImageViewType toImageViewType(RenderTextureViewDimension dimension) {
    // Converts by number, not by name, so both dimension enumerations must give 1D, 2D and 3D the
    // same values. Renumbering one without the other would silently select the wrong view type. A
    // value matching none of them ends as VulkanUnmapped through the overload above.
    return toImageViewType(RenderTextureDimension(uint32_t(dimension)));
}

VkComponentSwizzle toVk(RenderSwizzle swizzle) {
    switch (swizzle) {
    case RenderSwizzle::ZERO: return VK_COMPONENT_SWIZZLE_ZERO;
    case RenderSwizzle::ONE: return VK_COMPONENT_SWIZZLE_ONE;
    case RenderSwizzle::R: return VK_COMPONENT_SWIZZLE_R;
    case RenderSwizzle::G: return VK_COMPONENT_SWIZZLE_G;
    case RenderSwizzle::B: return VK_COMPONENT_SWIZZLE_B;
    case RenderSwizzle::A: return VK_COMPONENT_SWIZZLE_A;
    // IDENTITY leaves a channel where it is, unlike R, G, B or A, which name a fixed source: R in
    // the green slot copies red into green, while IDENTITY there keeps green.
    default: return VK_COMPONENT_SWIZZLE_IDENTITY;
    }
}

VkFilter toVk(RenderFilter filter) {
    switch (filter) {
    case RenderFilter::NEAREST: return VK_FILTER_NEAREST;
    case RenderFilter::LINEAR: return VK_FILTER_LINEAR;
    default: return VkFilter(VulkanUnmapped);
    }
}

VkSamplerMipmapMode toVk(RenderMipmapMode mode) {
    switch (mode) {
    case RenderMipmapMode::NEAREST: return VK_SAMPLER_MIPMAP_MODE_NEAREST;
    case RenderMipmapMode::LINEAR: return VK_SAMPLER_MIPMAP_MODE_LINEAR;
    default: return VkSamplerMipmapMode(VulkanUnmapped);
    }
}

VkSamplerAddressMode toVk(RenderTextureAddressMode mode) {
    switch (mode) {
    case RenderTextureAddressMode::WRAP: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case RenderTextureAddressMode::MIRROR: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case RenderTextureAddressMode::CLAMP: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case RenderTextureAddressMode::BORDER: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    // This mode mirrors once and then clamps; it needs the device's mirror-clamp-to-edge sampler
    // support to be enabled, unlike the other four.
    case RenderTextureAddressMode::MIRROR_ONCE: return VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
    default: return VkSamplerAddressMode(VulkanUnmapped);
    }
}

// All three results are the FLOAT border colours, which Vulkan pairs with float and normalized
// formats; integer formats use a separate INT set. The colour matters only when an address mode is
// BORDER.
VkBorderColor toVk(RenderBorderColor color) {
    switch (color) {
    case RenderBorderColor::TRANSPARENT_BLACK: return VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    case RenderBorderColor::OPAQUE_BLACK: return VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    case RenderBorderColor::OPAQUE_WHITE: return VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    default: return VkBorderColor(VulkanUnmapped);
    }
}

VkCompareOp toVk(RenderComparisonFunction function) {
    const uint32_t code = uint32_t(function);
    // Vulkan numbers its comparisons 0 to 7 from NEVER to ALWAYS, and the render codes 1 to 8 must
    // follow the same order for the subtraction to hold. For example, code 2 gives 1,
    // VK_COMPARE_OP_LESS, and code 8 gives 7, VK_COMPARE_OP_ALWAYS. The lower bound matters:
    // without it code 0 would wrap around in unsigned arithmetic.
    return code >= 1 && code <= 8 ? VkCompareOp(code - 1) : VkCompareOp(VulkanUnmapped);
}

// The descriptor type must agree with the usage the buffer was created with in vulkanBufferUsage:
// uniform buffers need CONSTANT, storage buffers STORAGE, uniform texel buffers FORMATTED, and
// storage texel buffers both FORMATTED and STORAGE.
VkDescriptorType toVk(RenderDescriptorRangeType type) {
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER: return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case RenderDescriptorRangeType::FORMATTED_BUFFER: return VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER: return VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
    case RenderDescriptorRangeType::TEXTURE: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE: return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    case RenderDescriptorRangeType::SAMPLER: return VK_DESCRIPTOR_TYPE_SAMPLER;
    // Structured and byte-address buffers, read-only or writable, are all storage buffers in
    // Vulkan. The read-only distinction is lost here, since the descriptor type does not carry it.
    case RenderDescriptorRangeType::STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER: return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case RenderDescriptorRangeType::ACCELERATION_STRUCTURE: return VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
    default: return VkDescriptorType(VulkanUnmapped);
    }
}

// Stages are a mask, so each known bit is tested separately and the matches are combined. VERTEX |
// PIXEL gives VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, and an empty mask gives
// 0. A new stage needs a row in the table, or it vanishes from the result without notice.
VkShaderStageFlags toVk(RenderShaderStageFlags stages) {
    struct Bit {
        RenderShaderStageFlags from;
        VkShaderStageFlags to;
    };
    static const Bit bits[] = {
        {RenderShaderStageFlags::VERTEX, VK_SHADER_STAGE_VERTEX_BIT},
        {RenderShaderStageFlags::GEOMETRY, VK_SHADER_STAGE_GEOMETRY_BIT},
        {RenderShaderStageFlags::PIXEL, VK_SHADER_STAGE_FRAGMENT_BIT},
        {RenderShaderStageFlags::COMPUTE, VK_SHADER_STAGE_COMPUTE_BIT},
        {RenderShaderStageFlags::RAYGEN, VK_SHADER_STAGE_RAYGEN_BIT_KHR},
        {RenderShaderStageFlags::ANY_HIT, VK_SHADER_STAGE_ANY_HIT_BIT_KHR},
        {RenderShaderStageFlags::CLOSEST_HIT, VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR},
        {RenderShaderStageFlags::MISS, VK_SHADER_STAGE_MISS_BIT_KHR},
        {RenderShaderStageFlags::CALLABLE, VK_SHADER_STAGE_CALLABLE_BIT_KHR},
    };
    VkShaderStageFlags result = 0;
    for (const Bit &bit : bits) {
        if (any(stages & bit.from)) {
            result |= bit.to;
        }
    }
    return result;
}

VkBlendFactor toVk(RenderBlend blend) {
    switch (blend) {
    case RenderBlend::ZERO: return VK_BLEND_FACTOR_ZERO;
    case RenderBlend::ONE: return VK_BLEND_FACTOR_ONE;
    case RenderBlend::SRC_COLOR: return VK_BLEND_FACTOR_SRC_COLOR;
    case RenderBlend::INV_SRC_COLOR: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case RenderBlend::SRC_ALPHA: return VK_BLEND_FACTOR_SRC_ALPHA;
    case RenderBlend::INV_SRC_ALPHA: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case RenderBlend::DEST_ALPHA: return VK_BLEND_FACTOR_DST_ALPHA;
    case RenderBlend::INV_DEST_ALPHA: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case RenderBlend::DEST_COLOR: return VK_BLEND_FACTOR_DST_COLOR;
    case RenderBlend::INV_DEST_COLOR: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    // For colour this factor is min(source alpha, 1 - destination alpha); for alpha it is 1.
    case RenderBlend::SRC_ALPHA_SAT: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    // The constant comes from the pipeline's or command buffer's blend constants, so those must be
    // set whenever this factor or its inverse is used.
    case RenderBlend::BLEND_FACTOR: return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case RenderBlend::INV_BLEND_FACTOR: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    // The SRC1 factors read the pixel shader's second colour output and require the dualSrcBlend
    // device feature.
    case RenderBlend::SRC1_COLOR: return VK_BLEND_FACTOR_SRC1_COLOR;
    case RenderBlend::INV_SRC1_COLOR: return VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR;
    case RenderBlend::SRC1_ALPHA: return VK_BLEND_FACTOR_SRC1_ALPHA;
    case RenderBlend::INV_SRC1_ALPHA: return VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
    default: return VkBlendFactor(VulkanUnmapped);
    }
}

VkBlendOp toVk(RenderBlendOperation operation) {
    switch (operation) {
    case RenderBlendOperation::ADD: return VK_BLEND_OP_ADD;
    // SUBTRACT is source minus destination and REV_SUBTRACT is destination minus source, each
    // after its factor is applied. MIN and MAX ignore the blend factors.
    case RenderBlendOperation::SUBTRACT: return VK_BLEND_OP_SUBTRACT;
    case RenderBlendOperation::REV_SUBTRACT: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case RenderBlendOperation::MIN: return VK_BLEND_OP_MIN;
    case RenderBlendOperation::MAX: return VK_BLEND_OP_MAX;
    default: return VkBlendOp(VulkanUnmapped);
    }
}

VkLogicOp toVk(RenderLogicOperation operation) {
    switch (operation) {
    case RenderLogicOperation::CLEAR: return VK_LOGIC_OP_CLEAR;
    case RenderLogicOperation::SET: return VK_LOGIC_OP_SET;
    case RenderLogicOperation::COPY: return VK_LOGIC_OP_COPY;
    case RenderLogicOperation::COPY_INVERTED: return VK_LOGIC_OP_COPY_INVERTED;
    case RenderLogicOperation::NOOP: return VK_LOGIC_OP_NO_OP;
    case RenderLogicOperation::INVERT: return VK_LOGIC_OP_INVERT;
    case RenderLogicOperation::AND: return VK_LOGIC_OP_AND;
    case RenderLogicOperation::NAND: return VK_LOGIC_OP_NAND;
    case RenderLogicOperation::OR: return VK_LOGIC_OP_OR;
    case RenderLogicOperation::NOR: return VK_LOGIC_OP_NOR;
    case RenderLogicOperation::XOR: return VK_LOGIC_OP_XOR;
    case RenderLogicOperation::EQUIV: return VK_LOGIC_OP_EQUIVALENT;
    // REVERSE negates the destination and INVERTED negates the source. With source 1100 and
    // destination 1010, AND_REVERSE gives 0100 and AND_INVERTED gives 0010.
    case RenderLogicOperation::AND_REVERSE: return VK_LOGIC_OP_AND_REVERSE;
    case RenderLogicOperation::AND_INVERTED: return VK_LOGIC_OP_AND_INVERTED;
    case RenderLogicOperation::OR_REVERSE: return VK_LOGIC_OP_OR_REVERSE;
    case RenderLogicOperation::OR_INVERTED: return VK_LOGIC_OP_OR_INVERTED;
    default: return VkLogicOp(VulkanUnmapped);
    }
}

// The topology decides how vertices are grouped: six vertices make two triangles as a list but
// four as a strip or a fan.
VkPrimitiveTopology toVk(RenderPrimitiveTopology topology) {
    switch (topology) {
    case RenderPrimitiveTopology::POINT_LIST: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case RenderPrimitiveTopology::LINE_LIST: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case RenderPrimitiveTopology::TRIANGLE_LIST: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    case RenderPrimitiveTopology::TRIANGLE_STRIP: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    case RenderPrimitiveTopology::TRIANGLE_FAN: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN;
    default: return VkPrimitiveTopology(VulkanUnmapped);
    }
}

VkCullModeFlags toVk(RenderCullMode mode) {
    switch (mode) {
    case RenderCullMode::NONE: return VK_CULL_MODE_NONE;
    case RenderCullMode::FRONT: return VK_CULL_MODE_FRONT_BIT;
    case RenderCullMode::BACK: return VK_CULL_MODE_BACK_BIT;
    // VkCullModeFlags is a plain integer mask rather than an enumeration, so the constant needs no
    // cast here.
    default: return VulkanUnmapped;
    }
}

VkVertexInputRate toVk(RenderInputSlotClassification classification) {
    switch (classification) {
    case RenderInputSlotClassification::PER_VERTEX_DATA: return VK_VERTEX_INPUT_RATE_VERTEX;
    // Says only that the data advances per instance; how many instances share one element is not
    // part of this value.
    case RenderInputSlotClassification::PER_INSTANCE_DATA: return VK_VERTEX_INPUT_RATE_INSTANCE;
    default: return VkVertexInputRate(VulkanUnmapped);
    }
}

// Collects usage in two steps, first from what the buffer is for, then from the direction its heap
// moves data. Vulkan fixes usage at creation, so a use missing here cannot be added later. VERTEX
// on an UPLOAD heap gives vertex buffer | transfer source, 0x80 | 0x1 = 0x81.
VkBufferUsageFlags vulkanBufferUsage(RenderBufferFlags flags, RenderHeapType heapType) {
    VkBufferUsageFlags usage = 0;
    // Given several bits at once, this is true when at least one of them is set, which the
    // device-address test below depends on.
    auto has = [flags](RenderBufferFlags bit) { return any(flags & bit); };
    if (has(RenderBufferFlags::VERTEX)) usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (has(RenderBufferFlags::INDEX)) usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (has(RenderBufferFlags::STORAGE)) usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (has(RenderBufferFlags::CONSTANT)) usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (has(RenderBufferFlags::FORMATTED)) {
        usage |= VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
        // Writable texel access takes both flags. FORMATTED alone gives only the uniform texel
        // bit, while FORMATTED | STORAGE ends with storage buffer, uniform texel and storage texel
        // bits.
        if (has(RenderBufferFlags::STORAGE)) usage |= VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
    }
    if (has(RenderBufferFlags::ACCELERATION_STRUCTURE)) usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR;
    if (has(RenderBufferFlags::ACCELERATION_STRUCTURE_INPUT)) {
        usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;
    }
    // Vulkan has no separate scratch usage; it requires scratch memory for acceleration structure
    // builds to be a storage buffer.
    if (has(RenderBufferFlags::ACCELERATION_STRUCTURE_SCRATCH)) usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (has(RenderBufferFlags::SHADER_BINDING_TABLE)) usage |= VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR;
    // Ray tracing commands refer to build inputs, scratch memory and shader binding tables by GPU
    // address, and an address can be queried only from a buffer with this usage. The memory bound
    // to such a buffer must also be allocated with the device-address flag.
    if (has(RenderBufferFlags::ACCELERATION_STRUCTURE | RenderBufferFlags::ACCELERATION_STRUCTURE_INPUT |
            RenderBufferFlags::ACCELERATION_STRUCTURE_SCRATCH | RenderBufferFlags::SHADER_BINDING_TABLE)) {
        usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    }
    // Upload buffers are only copied from and readback buffers only copied into, while
    // default-heap buffers may be either end. Each listed heap adds at least one bit, so even a
    // buffer with no flags gets a non-zero usage, which Vulkan requires.
    switch (heapType) {
    case RenderHeapType::DEFAULT: usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT; break;
    case RenderHeapType::UPLOAD: usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT; break;
    case RenderHeapType::READBACK: usage |= VK_BUFFER_USAGE_TRANSFER_DST_BIT; break;
    default: break;
    }
    return usage;
}

VkImageUsageFlags vulkanImageUsage(RenderTextureFlags flags) {
    // The base set lets textures be uploaded, read back and sampled without special flags. The
    // flags below only add to it: RENDER_TARGET gives 0x7 | 0x10 = 0x17. The image's format must
    // support every usage in the final mask, or image creation is invalid.
    VkImageUsageFlags usage =
        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (any(flags & RenderTextureFlags::RENDER_TARGET)) usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (any(flags & RenderTextureFlags::DEPTH_TARGET)) usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (any(flags & RenderTextureFlags::STORAGE)) usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    return usage;
}

} // namespace Vexel
