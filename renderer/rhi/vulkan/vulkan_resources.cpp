/*
 * Turns the renderer's resource descriptions into Vulkan objects and ties each one's lifetime to a
 * C++ object. Constructors translate the description, ask the device's allocator or the driver for
 * the object, and on failure report it and leave a null handle instead of throwing, so callers
 * have to check the result. Views, framebuffers and pooled textures keep plain pointers to what
 * they were made from, which must therefore outlive them. Framebuffers are first planned as plain
 * data and then created from that plan. The placeholder texture is the one resource that also
 * records and submits GPU work, and it is shared through the device under a mutex.
 */
#include "renderer/rhi/vulkan/vulkan_resources.h"

#include "renderer/rhi/render_report.h"
#include "renderer/rhi/vulkan/vulkan_handle.h"
#include "renderer/rhi/vulkan/vulkan_interface.h"
#include "renderer/rhi/vulkan/vulkan_translate.h"

namespace Vexel {

namespace {

// Picks the memory by how the CPU touches it: not at all, by writing in sequence, or by reading
// anywhere. The choice per heap type matches vulkanPoolAllocationInfo, so a change to one mapping
// belongs in the other too.
VulkanAllocationCreateInfo bufferAllocationInfo(const RenderBufferDesc &desc) {
    VulkanAllocationCreateInfo info;
    switch (desc.heapType) {
    case RenderHeapType::DEFAULT: info = vulkanDeviceLocalAllocation(); break;
    case RenderHeapType::UPLOAD: info = vulkanHostSequentialWriteAllocation(); break;
    case RenderHeapType::READBACK: info = vulkanHostRandomAccessAllocation(); break;
    default: break;
    }
    // A committed buffer asks for a memory block of its own instead of a share of a larger one.
    info.dedicated = desc.committed;
    return info;
}

// A depth target exposes its depth aspect alone, even when its format also holds stencil, because
// a view that shaders sample may name only one of the two. The default view, the views made later
// and the placeholder's barriers all depend on this choice.
VkImageAspectFlags aspectOf(const RenderTextureDesc &desc) {
    return any(desc.flags & RenderTextureFlags::DEPTH_TARGET) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

} // namespace

// Buffers.

VulkanBuffer::VulkanBuffer(VulkanDevice *device, VulkanPool *pool, const RenderBufferDesc &desc)
    : device(device), pool(pool), desc(desc) {
    VkBufferCreateInfo bufferInfo = {};
    bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bufferInfo.size = desc.size;
    bufferInfo.usage = vulkanBufferUsage(desc.flags, desc.heapType);
    bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkDeviceSize minAlignment = 0;
    // Vulkan wants the start of a shader binding table on a multiple of shaderGroupBaseAlignment,
    // which a buffer's ordinary memory requirements do not promise. With a base alignment of 64,
    // for example, an offset of 32 would not do. Other buffers pass 0.
    if (any(desc.flags & RenderBufferFlags::SHADER_BINDING_TABLE)) {
        minAlignment = device->rtPipelineProperties.shaderGroupBaseAlignment;
    }
    const VkResult result = device->allocator->createBuffer(bufferInfo, bufferAllocationInfo(desc), minAlignment, &vk,
                                                            &allocation, &allocationInfo);
    // The handle and allocation are reset because the destructor decides by vk alone whether there
    // is something to free.
    if (result != VK_SUCCESS) {
        vk = VK_NULL_HANDLE;
        allocation = nullptr;
        reportRenderMessagef("vkCreateBuffer failed with error code 0x%X.", uint32_t(result));
    }
}

VulkanBuffer::~VulkanBuffer() {
    if (vk != VK_NULL_HANDLE) {
        device->allocator->destroyBuffer(vk, allocation);
    }
}

// Gives null when mapping fails, so the result has to be checked before writing. Each successful
// call needs its own unmap.
void *VulkanBuffer::map(uint32_t, const RenderRange *) {
    void *data = nullptr;
    const VkResult result = device->allocator->mapMemory(allocation, &data);
    if (result != VK_SUCCESS) {
        reportRenderMessagef("vmaMapMemory failed with error code 0x%X.", uint32_t(result));
        return nullptr;
    }
    return data;
}

void VulkanBuffer::unmap(uint32_t, const RenderRange *) { device->allocator->unmapMemory(allocation); }

std::unique_ptr<RenderBufferFormattedView> VulkanBuffer::createBufferFormattedView(RenderFormat format) {
    return std::make_unique<VulkanBufferFormattedView>(this, format);
}

// The name is dropped; nothing reaches the driver.
void VulkanBuffer::setName(const std::string &) {}

// The view spans the buffer from offset 0 to the size in its description. It reaches the device
// through the buffer, in the destructor as well, so the buffer has to be destroyed after its
// views.
VulkanBufferFormattedView::VulkanBufferFormattedView(VulkanBuffer *buffer, RenderFormat format) : buffer(buffer) {
    VkBufferViewCreateInfo viewInfo = {};
    viewInfo.sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO;
    viewInfo.buffer = buffer->vk;
    viewInfo.format = toVk(format);
    viewInfo.offset = 0;
    viewInfo.range = buffer->desc.size;
    createVulkanHandle(vkCreateBufferView, "vkCreateBufferView", buffer->device->vk, viewInfo, vk);
}

VulkanBufferFormattedView::~VulkanBufferFormattedView() {
    destroyVulkanHandle(vkDestroyBufferView, buffer->device->vk, vk);
}

// Textures.

bool vulkanImageCreateInfo(const RenderTextureDesc &desc, VkImageCreateInfo &info) {
    // Everything is zeroed first, so fields not set below, such as flags and pNext, are well
    // defined. When the function returns false the structure is only partly filled and must not be
    // used.
    info = {};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = toImageType(desc.dimension);
    info.format = toVk(desc.format);
    info.extent.width = desc.width;
    info.extent.height = desc.height;
    // Only 3-D textures have depth; 1-D and 2-D ones would need array layers, which nothing
    // asks for.
    if (desc.dimension == RenderTextureDimension::TEXTURE_3D) {
        // For a 3-D texture depthOrArraySize counts slices, so 16 gives an extent of depth 16 and
        // still a single array layer.
        info.extent.depth = desc.depthOrArraySize;
    } else {
        if (desc.depthOrArraySize > 1) {
            return false;
        }
        info.extent.depth = 1;
    }
    info.mipLevels = desc.mipLevels;
    info.arrayLayers = 1;
    // Vulkan's sample flags have the value of the count they stand for, so 4 samples become
    // VK_SAMPLE_COUNT_4_BIT by a plain cast. This holds for powers of two from 1 to 64; a count of
    // 0 or 3 would not name a valid flag.
    info.samples = VkSampleCountFlagBits(desc.multisampling.sampleCount);
    info.tiling = desc.textureArrangement == RenderTextureArrangement::ROW_MAJOR ? VK_IMAGE_TILING_LINEAR
                                                                                  : VK_IMAGE_TILING_OPTIMAL;
    info.usage = vulkanImageUsage(desc.flags);
    // Vulkan needs this flag on depth images that are rendered with custom sample locations, since
    // their layout transitions may depend on where the samples lie. Colour images do not need it.
    if (desc.multisampling.sampleLocationsEnabled && any(desc.flags & RenderTextureFlags::DEPTH_TARGET)) {
        info.flags = VK_IMAGE_CREATE_SAMPLE_LOCATIONS_COMPATIBLE_DEPTH_BIT_EXT;
    }
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // The contents start out undefined, so the first barrier has to move the image out of this
    // layout before use. The texture's own textureLayout starts as UNKNOWN to match.
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    return true;
}

VulkanTexture::VulkanTexture(VulkanDevice *device, VulkanPool *pool, const RenderTextureDesc &desc)
    : device(device), pool(pool), ownsImage(true), desc(desc) {
    this->desc.optimizedClearValue = nullptr; // not used, and not kept beyond the call
    // Set before the image exists because createDefaultView reads this member, not the
    // description, for the view's format.
    format = toVk(desc.format);
    VkImageCreateInfo imageInfo;
    // Returning here leaves both the image and the default view null, so the destructor has no
    // image to free.
    if (!vulkanImageCreateInfo(desc, imageInfo)) {
        reportRenderMessage("Texture arrays are not supported.");
        return;
    }
    // Textures ask for device-local memory whatever the pool's heap type. Unlike buffers, they
    // hand their pool to the allocator, so the pool must stay alive until its textures are gone.
    VulkanAllocationCreateInfo allocationCreateInfo = vulkanDeviceLocalAllocation();
    allocationCreateInfo.dedicated = desc.committed;
    // A pool that could not be created has a null vk itself, so such a texture is allocated as if
    // no pool had been given.
    allocationCreateInfo.pool = pool != nullptr ? pool->vk : nullptr;
    const VkResult result =
        device->allocator->createImage(imageInfo, allocationCreateInfo, &vk, &allocation, &allocationInfo);
    if (result != VK_SUCCESS) {
        vk = VK_NULL_HANDLE;
        allocation = nullptr;
        reportRenderMessagef("vmaCreateImage failed with error code 0x%X.", uint32_t(result));
        return;
    }
    // A failing view does not undo the image: the texture then has a valid vk and a null
    // imageView. Code that needs the view has to test both, as vulkanPlaceholderTexture does.
    createDefaultView();
}

// Needs vk, device, format and desc to be set already. The constructor sets them itself, while the
// swap chain fills an empty texture by hand and then calls this. The range is kept in the texture
// because barriers and clears need the same one.
void VulkanTexture::createDefaultView() {
    imageSubresourceRange.aspectMask = aspectOf(desc);
    imageSubresourceRange.baseMipLevel = 0;
    imageSubresourceRange.levelCount = desc.mipLevels;
    imageSubresourceRange.baseArrayLayer = 0;
    // One layer covers the whole image, as vulkanImageCreateInfo makes no arrays; the slices of a
    // 3-D image count as depth, not as layers.
    imageSubresourceRange.layerCount = 1;

    VkImageViewCreateInfo viewInfo = {};
    viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    viewInfo.image = vk;
    viewInfo.viewType = toImageViewType(desc.dimension);
    viewInfo.format = format;
    viewInfo.subresourceRange = imageSubresourceRange;
    createVulkanHandle(vkCreateImageView, "vkCreateImageView", device->vk, viewInfo, imageView);
}

// The view goes first because it refers to the image. Images of a swap chain are skipped here, as
// destroying the swap chain frees them.
VulkanTexture::~VulkanTexture() {
    destroyVulkanHandle(vkDestroyImageView, device->vk, imageView);
    if (ownsImage && vk != VK_NULL_HANDLE) {
        device->allocator->destroyImage(vk, allocation);
    }
}

// The view stores a pointer to this texture and uses it again when destroyed, so the texture has
// to outlive it.
std::unique_ptr<RenderTextureView> VulkanTexture::createTextureView(const RenderTextureViewDesc &viewDesc) {
    return std::make_unique<VulkanTextureView>(this, viewDesc);
}

void VulkanTexture::setName(const std::string &) {}

// Dimension, format and component mapping come from the view's description. Images from
// vulkanImageCreateInfo do not carry the mutable-format flag, so Vulkan requires the view's format
// to be the image's own.
VulkanTextureView::VulkanTextureView(VulkanTexture *texture, const RenderTextureViewDesc &desc) : texture(texture) {
    VkImageViewCreateInfo viewInfo = {};
    viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    viewInfo.image = texture->vk;
    viewInfo.viewType = toImageViewType(desc.dimension);
    viewInfo.format = toVk(desc.format);
    viewInfo.components.r = toVk(desc.componentMapping.r);
    viewInfo.components.g = toVk(desc.componentMapping.g);
    viewInfo.components.b = toVk(desc.componentMapping.b);
    viewInfo.components.a = toVk(desc.componentMapping.a);
    // The aspect follows the texture's flags, so a view of a depth target reads depth whatever the
    // view's description says.
    viewInfo.subresourceRange.aspectMask = aspectOf(texture->desc);
    // Selects the levels from mipSlice on: a mipSlice of 2 with mipLevels 3 shows levels 2, 3 and
    // 4. The sum must not exceed the texture's level count, which is not checked here.
    viewInfo.subresourceRange.baseMipLevel = desc.mipSlice;
    viewInfo.subresourceRange.levelCount = desc.mipLevels;
    viewInfo.subresourceRange.baseArrayLayer = 0;
    viewInfo.subresourceRange.layerCount = 1;
    createVulkanHandle(vkCreateImageView, "vkCreateImageView", texture->device->vk, viewInfo, vk);
}

VulkanTextureView::~VulkanTextureView() {
    destroyVulkanHandle(vkDestroyImageView, texture->device->vk, vk);
}

// Samplers.

VulkanSampler::VulkanSampler(VulkanDevice *device, const RenderSamplerDesc &desc) : device(device) {
    // The anisotropy limit and the comparison function are copied even when their switches are
    // off, since Vulkan ignores them in that case.
    VkSamplerCreateInfo samplerInfo = {};
    samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    samplerInfo.minFilter = toVk(desc.minFilter);
    samplerInfo.magFilter = toVk(desc.magFilter);
    samplerInfo.mipmapMode = toVk(desc.mipmapMode);
    samplerInfo.addressModeU = toVk(desc.addressU);
    samplerInfo.addressModeV = toVk(desc.addressV);
    samplerInfo.addressModeW = toVk(desc.addressW);
    samplerInfo.mipLodBias = desc.mipLODBias;
    samplerInfo.anisotropyEnable = desc.anisotropyEnabled;
    samplerInfo.maxAnisotropy = float(desc.maxAnisotropy);
    samplerInfo.compareEnable = desc.comparisonEnabled;
    samplerInfo.compareOp = toVk(desc.comparisonFunc);
    samplerInfo.minLod = desc.minLOD;
    samplerInfo.maxLod = desc.maxLOD;
    samplerInfo.borderColor = toVk(desc.borderColor);
    // Coordinates run from 0 to 1 over the texture whatever its size; Vulkan's texel-addressed
    // mode would forbid mipmapping, anisotropy and comparison.
    samplerInfo.unnormalizedCoordinates = VK_FALSE;
    createVulkanHandle(vkCreateSampler, "vkCreateSampler", device->vk, samplerInfo, vk);
}

VulkanSampler::~VulkanSampler() {
    destroyVulkanHandle(vkDestroySampler, device->vk, vk);
}

// Pools.

VulkanAllocationCreateInfo vulkanPoolAllocationInfo(RenderHeapType heapType) {
    switch (heapType) {
    case RenderHeapType::DEFAULT: return vulkanDeviceLocalAllocation();
    case RenderHeapType::UPLOAD: return vulkanHostSequentialWriteAllocation();
    case RenderHeapType::READBACK: return vulkanHostRandomAccessAllocation();
    default: return {};
    }
}

VulkanPool::VulkanPool(VulkanDevice *device, const RenderPoolDesc &desc) : device(device) {
    VulkanPoolCreateInfo poolInfo;
    // All bits set in the mask allow every memory type, so the heap type alone decides which one
    // the pool is tied to. The index is settled once, for the pool's whole life.
    VkResult result =
        device->allocator->findMemoryTypeIndex(UINT32_MAX, vulkanPoolAllocationInfo(desc.heapType), &poolInfo.memoryTypeIndex);
    if (result != VK_SUCCESS) {
        reportRenderMessagef("vmaFindMemoryTypeIndex failed with error code 0x%X.", uint32_t(result));
        // The pool keeps a null vk, which isValid reports and the destructor skips.
        return;
    }
    // A block size of 0 leaves the size to the allocator's default, and the two block counts then
    // bound how many such blocks the pool may hold.
    poolInfo.blockSize = 0;
    poolInfo.minBlockCount = desc.minBlockCount;
    poolInfo.maxBlockCount = desc.maxBlockCount;
    poolInfo.linear = desc.useLinearAlgorithm;
    result = device->allocator->createPool(poolInfo, &vk);
    if (result != VK_SUCCESS) {
        vk = nullptr;
        reportRenderMessagef("vmaCreatePool failed with error code 0x%X.", uint32_t(result));
    }
}

VulkanPool::~VulkanPool() {
    if (vk != nullptr) {
        device->allocator->destroyPool(vk);
    }
}

// The result is never a null pointer, even when creation fails; the failure shows as a null handle
// inside the returned buffer. The same holds for createTexture.
std::unique_ptr<RenderBuffer> VulkanPool::createBuffer(const RenderBufferDesc &desc) {
    return std::make_unique<VulkanBuffer>(device, this, desc);
}

std::unique_ptr<RenderTexture> VulkanPool::createTexture(const RenderTextureDesc &desc) {
    return std::make_unique<VulkanTexture>(device, this, desc);
}

bool VulkanPool::isValid() const { return vk != nullptr; }

// Framebuffers.

VulkanFramebufferPlan planVulkanFramebuffer(const RenderFramebufferDesc &desc, bool loadStoreOpNone) {
    // Works from descriptions and existing textures without calling the driver. The order matters:
    // views and attachments grow in step, so an index into one is valid in the other, as Vulkan
    // demands when the framebuffer is paired with its render pass. Colour attachments must not be
    // null.
    VulkanFramebufferPlan plan;
    for (uint32_t i = 0; i < desc.colorAttachmentsCount; ++i) {
        const auto *texture = static_cast<const VulkanTexture *>(desc.colorAttachments[i]);
        plan.colorAttachments.push_back(texture);
        plan.views.push_back(texture->imageView);
        // The first colour attachment sets the size; later ones are not compared with it, so they
        // have to be at least as large.
        if (i == 0) {
            plan.width = texture->desc.width;
            plan.height = texture->desc.height;
        }
        VkAttachmentDescription attachment = {};
        attachment.format = texture->format;
        attachment.samples = VkSampleCountFlagBits(texture->desc.multisampling.sampleCount);
        // Loading and storing keep what earlier passes drew, so a pass can be ended and resumed
        // without losing the picture. Stencil operations mean nothing for colour formats.
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        // Equal initial and final layouts make the render pass do no transition of its own. A
        // barrier must have brought the texture to this layout before the pass begins.
        attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        plan.colorReferences.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
        plan.attachments.push_back(attachment);
    }
    if (desc.depthAttachment != nullptr) {
        const auto *texture = static_cast<const VulkanTexture *>(desc.depthAttachment);
        plan.depthAttachment = texture;
        plan.views.push_back(texture->imageView);
        // The depth texture gives the size only when there is no colour attachment, as in a shadow
        // pass.
        if (desc.colorAttachmentsCount == 0) {
            plan.width = texture->desc.width;
            plan.height = texture->desc.height;
        }
        const VkImageLayout layout = desc.depthAttachmentReadOnly ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                                                  : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        // A store counts as a write even when no depth changed, which would clash with shaders
        // reading the same texture. The none operations avoid that access, and they leave the
        // contents untouched only because a read-only pass never writes depth.
        const bool none = desc.depthAttachmentReadOnly && loadStoreOpNone;
        VkAttachmentDescription attachment = {};
        attachment.format = texture->format;
        attachment.samples = VkSampleCountFlagBits(texture->desc.multisampling.sampleCount);
        attachment.loadOp = none ? VK_ATTACHMENT_LOAD_OP_NONE_EXT : VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = none ? VK_ATTACHMENT_STORE_OP_NONE : VK_ATTACHMENT_STORE_OP_STORE;
        // Stencil follows depth, so a combined format keeps its stencil contents through the pass
        // too.
        attachment.stencilLoadOp = attachment.loadOp;
        attachment.stencilStoreOp = attachment.storeOp;
        attachment.initialLayout = layout;
        attachment.finalLayout = layout;
        // Taken before the push, the size is the index the depth attachment is about to get: with
        // two colour attachments it is 2.
        plan.depthReference = {uint32_t(plan.attachments.size()), layout};
        plan.attachments.push_back(attachment);
    }
    return plan;
}

VulkanFramebuffer::VulkanFramebuffer(VulkanDevice *device, const RenderFramebufferDesc &desc)
    : device(device), depthAttachmentReadOnly(desc.depthAttachmentReadOnly) {
    // The plan has to live until both create calls are done, because the structures below point
    // into its vectors and its depth reference.
    const VulkanFramebufferPlan plan = planVulkanFramebuffer(desc, device->loadStoreOpNoneSupported);
    colorAttachments = plan.colorAttachments;
    depthAttachment = plan.depthAttachment;
    width = plan.width;
    height = plan.height;

    VkSubpassDescription subpass = {};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = uint32_t(plan.colorReferences.size());
    subpass.pColorAttachments = plan.colorReferences.empty() ? nullptr : plan.colorReferences.data();
    subpass.pDepthStencilAttachment = plan.depthAttachment != nullptr ? &plan.depthReference : nullptr;
    VkRenderPassCreateInfo passInfo = {};
    passInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    passInfo.attachmentCount = uint32_t(plan.attachments.size());
    passInfo.pAttachments = plan.attachments.data();
    passInfo.subpassCount = 1;
    passInfo.pSubpasses = &subpass;
    // Without a render pass no framebuffer can be made, so vk stays null and the object counts as
    // failed.
    if (!createVulkanHandle(vkCreateRenderPass, "vkCreateRenderPass", device->vk, passInfo, renderPass)) {
        return;
    }

    // The render pass given here fixes which passes the framebuffer works with: Vulkan accepts
    // only compatible ones, with the same formats and sample counts.
    VkFramebufferCreateInfo framebufferInfo = {};
    framebufferInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    framebufferInfo.renderPass = renderPass;
    framebufferInfo.attachmentCount = uint32_t(plan.views.size());
    framebufferInfo.pAttachments = plan.views.data();
    framebufferInfo.width = width;
    framebufferInfo.height = height;
    framebufferInfo.layers = 1;
    createVulkanHandle(vkCreateFramebuffer, "vkCreateFramebuffer", device->vk, framebufferInfo, vk);
}

VulkanFramebuffer::~VulkanFramebuffer() {
    // Objects are released in the reverse order of their creation. The attached textures are not
    // owned and stay.
    destroyVulkanHandle(vkDestroyFramebuffer, device->vk, vk);
    destroyVulkanHandle(vkDestroyRenderPass, device->vk, renderPass);
}

uint32_t VulkanFramebuffer::getWidth() const { return width; }

uint32_t VulkanFramebuffer::getHeight() const { return height; }

// The placeholder texture.

namespace {

// Clears the texture and brings it to SHADER_READ_ONLY_OPTIMAL with one submission on the
// direct queue, under that queue's lock.
bool preparePlaceholder(VulkanDevice *device, VulkanTexture &texture) {
    const uint32_t family = device->queueFamilyIndex(RenderCommandListType::DIRECT);
    // The family index may lie outside the list, or the family may have no queue created. Both end
    // quietly, before anything is allocated.
    if (family >= device->queues.size() || device->queues[family].empty()) {
        return false;
    }
    VulkanQueue &queue = device->queues[family][0];

    VkCommandPoolCreateInfo poolInfo = {};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    poolInfo.queueFamilyIndex = family;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VkResult result = vkCreateCommandPool(device->vk, &poolInfo, nullptr, &commandPool);
    if (result != VK_SUCCESS) {
        reportRenderMessagef("vkCreateCommandPool failed with error code 0x%X.", uint32_t(result));
        return false;
    }
    // Declared up here because every later path runs through the one cleanup at the end, whether
    // or not the fence was made. Each step below runs only if the result so far is a success.
    VkFence fence = VK_NULL_HANDLE;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    VkCommandBufferAllocateInfo allocateInfo = {};
    allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocateInfo.commandPool = commandPool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    result = vkAllocateCommandBuffers(device->vk, &allocateInfo, &commandBuffer);
    if (result == VK_SUCCESS) {
        VkCommandBufferBeginInfo beginInfo = {};
        beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(commandBuffer, &beginInfo);
        VkImageMemoryBarrier barrier = {};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barrier.srcAccessMask = 0;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        // Starting from UNDEFINED lets the driver discard the old contents, which the clear
        // overwrites anyway. There is no earlier access to wait for, hence the empty source mask.
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = texture.vk;
        barrier.subresourceRange = texture.imageSubresourceRange;
        vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &barrier);
        const VkClearColorValue black = {};
        vkCmdClearColorImage(commandBuffer, texture.vk, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1,
                             &texture.imageSubresourceRange);
        // The clear has to finish and become visible before a shader reads the texture. Naming all
        // commands as the destination covers whichever shader stage samples it first, also in
        // later submissions to this queue.
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &barrier);
        result = vkEndCommandBuffer(commandBuffer);
    }
    if (result == VK_SUCCESS) {
        VkFenceCreateInfo fenceInfo = {};
        fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        result = vkCreateFence(device->vk, &fenceInfo, nullptr, &fence);
    }
    if (result == VK_SUCCESS) {
        VkSubmitInfo submitInfo = {};
        submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submitInfo.commandBufferCount = 1;
        submitInfo.pCommandBuffers = &commandBuffer;
        // Vulkan forbids two threads to use one queue at once. The lock ends with this block, so
        // other threads can submit while this one waits for the fence.
        std::lock_guard lock(queue.mutex);
        result = vkQueueSubmit(queue.vk, 1, &submitInfo, fence);
    }
    if (result == VK_SUCCESS) {
        // The wait is needed before cleanup, since a command pool must not be destroyed while the
        // GPU still runs one of its buffers.
        result = vkWaitForFences(device->vk, 1, &fence, VK_TRUE, UINT64_MAX);
    }
    if (result != VK_SUCCESS) {
        reportRenderMessagef("vkQueueSubmit failed with error code 0x%X.", uint32_t(result));
    }
    destroyVulkanHandle(vkDestroyFence, device->vk, fence);
    // Destroying the pool frees the command buffer with it.
    vkDestroyCommandPool(device->vk, commandPool, nullptr);
    if (result != VK_SUCCESS) {
        return false;
    }
    // Recorded only after the GPU has finished, so that later barriers start from the layout the
    // image is really in.
    texture.textureLayout = RenderTextureLayout::SHADER_READ;
    return true;
}

} // namespace

const VulkanTexture *vulkanPlaceholderTexture(VulkanDevice *device) {
    // Held from the test to the store, so threads that arrive together get one texture and the
    // late ones wait for it to be ready. The queue's mutex is taken inside this one, so a caller
    // must not already hold the direct queue's mutex.
    std::lock_guard lock(device->placeholderMutex);
    if (device->placeholderTexture == nullptr) {
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = 1;
        desc.height = 1;
        desc.depthOrArraySize = 1;
        desc.mipLevels = 1;
        desc.format = RenderFormat::R8G8B8A8_UNORM;
        auto texture = std::make_unique<VulkanTexture>(device, nullptr, desc);
        if (!texture->isValid() || texture->imageView == VK_NULL_HANDLE || !preparePlaceholder(device, *texture)) {
            // Nothing is stored on failure: the local pointer frees the half-made texture, and the
            // next call tries again.
            return nullptr;
        }
        device->placeholderTexture = std::move(texture);
    }
    return static_cast<const VulkanTexture *>(device->placeholderTexture.get());
}

} // namespace Vexel
