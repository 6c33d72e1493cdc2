#pragma once

// Translations from the render interface's codes to Vulkan values, shared by every part of the
// Vulkan back end. A code without a Vulkan counterpart gives 0x7FFFFFFF (the enumeration's
// maximum, which Vulkan rejects) unless a default is named.

#include <volk.h>

#include "renderer/rhi/render_types.h"

namespace Vexel {

constexpr uint32_t VulkanUnmapped = 0x7FFFFFFF;

// UNDEFINED for UNKNOWN and any code not in the table; typeless codes take their first typed
// sibling's format.
VkFormat toVk(RenderFormat format);
VkImageLayout toVk(RenderTextureLayout layout); // UNDEFINED by default
VkImageType toImageType(RenderTextureDimension dimension);
VkImageViewType toImageViewType(RenderTextureDimension dimension);
VkImageViewType toImageViewType(RenderTextureViewDimension dimension);
VkComponentSwizzle toVk(RenderSwizzle swizzle); // IDENTITY by default
VkFilter toVk(RenderFilter filter);
VkSamplerMipmapMode toVk(RenderMipmapMode mode);
VkSamplerAddressMode toVk(RenderTextureAddressMode mode);
VkBorderColor toVk(RenderBorderColor color);
VkCompareOp toVk(RenderComparisonFunction function);
VkDescriptorType toVk(RenderDescriptorRangeType type);
VkShaderStageFlags toVk(RenderShaderStageFlags stages); // unknown bits dropped
VkBlendFactor toVk(RenderBlend blend);
VkBlendOp toVk(RenderBlendOperation operation);
VkLogicOp toVk(RenderLogicOperation operation);
VkPrimitiveTopology toVk(RenderPrimitiveTopology topology);
VkCullModeFlags toVk(RenderCullMode mode);
VkVertexInputRate toVk(RenderInputSlotClassification classification);

// Buffer usage from the flags and the heap type (the heap type's transfer usages included).
VkBufferUsageFlags vulkanBufferUsage(RenderBufferFlags flags, RenderHeapType heapType);
// Image usage: always transfer source and destination and sampled, plus the flags' uses.
VkImageUsageFlags vulkanImageUsage(RenderTextureFlags flags);

} // namespace Vexel
