// Command lists, command queues, fences and semaphores of the Vulkan back end.

#include "renderer/rhi/vulkan/vulkan_commands.h"

#include <algorithm>

#include "renderer/rhi/render_report.h"
#include "renderer/rhi/vulkan/vulkan_handle.h"
#include "renderer/rhi/vulkan/vulkan_interface.h"
#include "renderer/rhi/vulkan/vulkan_pipelines.h"
#include "renderer/rhi/vulkan/vulkan_resources.h"
#include "renderer/rhi/vulkan/vulkan_translate.h"

namespace Vexel {

namespace {

// The tessellation stages are left out of this mask, and the assertion below pins its numeric
// value. An added or dropped stage therefore fails the build until the expected value is changed
// with it.
constexpr VkPipelineStageFlags GraphicsStages =
    VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
    VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
    VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
    VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
static_assert(GraphicsStages == 0x7CE);

// The two masks pick the stages of one bind point out of a push-constant range's visibility: the
// graphics mask spans the five bits from vertex to fragment, the ray tracing mask the six bits
// from ray generation to callable.
constexpr VkShaderStageFlags GraphicsShaderStages = 0x1F;
constexpr VkShaderStageFlags RaytracingShaderStages = 0x3F00;

// Scratch lists of the recording and submitting thread: emptied before each use, their capacity
// kept, so a warmed-up frame allocates nothing.
struct Scratch {
    std::vector<VkBufferMemoryBarrier> bufferBarriers;
    std::vector<VkImageMemoryBarrier> imageBarriers;
    // Filled by the clearRects method and read back by clearColor and clearDepth on the same
    // thread, so nothing may refill it between those two steps.
    std::vector<VkClearRect> clearRects;
    std::vector<VkViewport> viewports;
    std::vector<VkRect2D> scissors;
    std::vector<VkBuffer> vertexBuffers;
    // Runs parallel to vertexBuffers: entry i is the byte offset into buffer i, so both lists must
    // grow together.
    std::vector<VkDeviceSize> vertexOffsets;
    std::vector<VkImageCopy> imageCopies;
    std::vector<VkImageResolve> imageResolves;
    std::vector<VkSemaphore> waitSemaphores;
    // Runs parallel to waitSemaphores, because a submission reads one stage mask for each
    // semaphore it waits on.
    std::vector<VkPipelineStageFlags> waitStages;
    std::vector<VkSemaphore> signalSemaphores;
    std::vector<VkCommandBuffer> commandBuffers;
};

// Each thread gets its own set of lists, so command lists recorded on different threads don't
// disturb one another. The contents last only until the next method on the same thread clears the
// same list, so pointers into them must be handed to Vulkan before that.
Scratch &scratch() {
    thread_local Scratch lists;
    return lists;
}

// An unchecked downcast, which is correct only for objects made by this back end. A null pointer
// stays null, so callers test the result rather than the argument.
const VulkanTexture *asTexture(const RenderTexture *texture) { return static_cast<const VulkanTexture *>(texture); }
const VulkanBuffer *asBuffer(const RenderBuffer *buffer) { return static_cast<const VulkanBuffer *>(buffer); }

// A depth target is addressed by its depth aspect alone. Barriers, copies and resolves all take
// their aspect from here, so they agree on which part of the image they touch.
VkImageAspectFlags aspectOf(const VulkanTexture *texture) {
    return any(texture->desc.flags & RenderTextureFlags::DEPTH_TARGET) ? VK_IMAGE_ASPECT_DEPTH_BIT
                                                                        : VK_IMAGE_ASPECT_COLOR_BIT;
}

// Describes a single mip level of array layer 0. The copy and resolve methods build one such
// region per level.
VkImageSubresourceLayers layersOf(const VulkanTexture *texture, uint32_t mipLevel) {
    VkImageSubresourceLayers layers = {};
    layers.aspectMask = aspectOf(texture);
    layers.mipLevel = mipLevel;
    layers.baseArrayLayer = 0;
    layers.layerCount = 1;
    return layers;
}

// depthOrArraySize is a depth only for 3D textures. For the other dimensions it must not leak into
// an extent, so they count as one texel deep; a 3D texture with a stored 0 also counts as 1.
uint32_t depthOf(const RenderTextureDesc &desc) {
    return desc.dimension == RenderTextureDimension::TEXTURE_3D ? std::max<uint32_t>(desc.depthOrArraySize, 1) : 1;
}

// Halves each side once per level and stops at 1, since Vulkan rejects a zero extent. A 256x64
// texture at level 7 gives 256 >> 7 = 2 wide and 64 >> 7 = 0, raised to 1, high.
VkExtent3D levelExtent(const RenderTextureDesc &desc, uint32_t level) {
    return {std::max(desc.width >> level, 1u), std::max(desc.height >> level, 1u),
            std::max(depthOf(desc) >> level, 1u)};
}

// Gives the edge length in texels of a format's block. The test relies on the numeric order of
// RenderFormat: values 53 to 73 use blocks of four, the rest single texels, so renumbering that
// enum means changing this range too.
uint32_t blockSizeOf(RenderFormat format) {
    const uint32_t code = uint32_t(format);
    return code >= 53 && code <= 73 ? 4 : 1;
}

// Rounds up to the next multiple by integer division: 10 with a multiple of 4 gives 13 / 4 = 3,
// times 4 = 12, while 12 stays 12 and 0 stays 0. The multiple must not be zero.
uint32_t roundUp(uint32_t value, uint32_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// Converts edges to an offset and a size. The right and bottom edges are exclusive and must not
// lie before left and top, because the difference is cast to unsigned and a negative one would
// become a huge extent.
VkRect2D toRect(const RenderRect &rect) {
    VkRect2D out;
    out.offset = {rect.left, rect.top};
    out.extent = {uint32_t(rect.right - rect.left), uint32_t(rect.bottom - rect.top)};
    return out;
}

// The buffer side of a copy between a placed footprint and a texture's level.
VkBufferImageCopy footprintCopy(const RenderTextureCopyLocation &footprint, const VulkanTexture *texture,
                                uint32_t mipLevel) {
    // Vulkan measures the buffer's row length and image height in texels, and for block-compressed
    // formats both must be whole blocks. A row width of 10 with blocks of 4 is passed as 12.
    const uint32_t block = blockSizeOf(texture->desc.format);
    VkBufferImageCopy region = {};
    region.bufferOffset = footprint.placedFootprint.offset;
    region.bufferRowLength = roundUp(footprint.placedFootprint.rowWidth, block);
    region.bufferImageHeight = roundUp(footprint.placedFootprint.height, block);
    region.imageSubresource = layersOf(texture, mipLevel);
    // The extent keeps the footprint's own unrounded size. The image offset stays zero here, and a
    // caller that wants another texel origin sets it afterwards.
    region.imageExtent = {footprint.placedFootprint.width, footprint.placedFootprint.height,
                          footprint.placedFootprint.depth};
    return region;
}

} // namespace

// Translates the renderer's coarse stage groups into Vulkan stages. Several groups may be
// combined: COMPUTE with COPY and no ray tracing gives 0x800 | 0x1000 | 0x4000 = 0x5800. An empty
// group set gives 0, which barriers() makes legal by adding the top and bottom of the pipe.
VkPipelineStageFlags vulkanBarrierStageMask(RenderBarrierStages stages, bool raytracing) {
    VkPipelineStageFlags mask = 0;
    if (any(stages & RenderBarrierStages::COMPUTE)) {
        mask |= VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
        // Ray tracing work is synchronized as part of the compute group. Its stage bits may only
        // be used when the device has the matching extensions enabled, hence the flag.
        if (raytracing) {
            mask |= VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR |
                    VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
        }
    }
    if (any(stages & RenderBarrierStages::GRAPHICS)) {
        mask |= GraphicsStages;
    }
    if (any(stages & RenderBarrierStages::COPY)) {
        // The host stage goes along with transfers, so that a barrier for copying also covers
        // reads and writes of mapped memory by the CPU.
        mask |= VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
    }
    return mask;
}

// Command lists.

VulkanCommandList::VulkanCommandList(VulkanDevice *device, RenderCommandListType type) : device(device), type(type) {
    VkCommandPoolCreateInfo poolInfo = {};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Without this flag a single command buffer can't be reset on its own, and begin() does
    // exactly that at the start of each recording.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    // The pool ties the command buffer to one queue family, so the list may only be submitted to a
    // queue of the family that this type maps to.
    poolInfo.queueFamilyIndex = device->queueFamilyIndex(type);
    if (!createVulkanHandle(vkCreateCommandPool, "vkCreateCommandPool", device->vk, poolInfo, commandPool)) {
        return;
    }
    VkCommandBufferAllocateInfo allocateInfo = {};
    allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocateInfo.commandPool = commandPool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    const VkResult result = vkAllocateCommandBuffers(device->vk, &allocateInfo, &vk);
    if (result != VK_SUCCESS) {
        // A failed allocation leaves a null handle, which the destructor tests before it frees the
        // buffer.
        vk = VK_NULL_HANDLE;
        reportRenderMessagef("vkAllocateCommandBuffers failed with error code 0x%X.", uint32_t(result));
    }
}

VulkanCommandList::~VulkanCommandList() {
    if (vk != VK_NULL_HANDLE) {
        // The buffer goes back before its pool is destroyed, because freeing it needs a live pool.
        // The GPU must have finished with the list by then.
        vkFreeCommandBuffers(device->vk, commandPool, 1, &vk);
    }
    destroyVulkanHandle(vkDestroyCommandPool, device->vk, commandPool);
}

// Starts a fresh recording and throws away the previous one. The command buffer must not be
// pending on a queue, so the fence of its last submission has to be waited for first.
void VulkanCommandList::begin() {
    vkResetCommandBuffer(vk, 0);
    // No usage flags are set, so a recorded list isn't limited to one submission, but it can't be
    // submitted again while an earlier submission of it is pending.
    VkCommandBufferBeginInfo beginInfo = {};
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    const VkResult result = vkBeginCommandBuffer(vk, &beginInfo);
    if (result != VK_SUCCESS) {
        reportRenderMessagef("vkBeginCommandBuffer failed with error code 0x%X.", uint32_t(result));
    }
}

void VulkanCommandList::end() {
    // A command buffer can't be ended inside a render pass, and the pass opened by the last draw
    // or clear may still be active.
    endActiveRenderPass();
    const VkResult result = vkEndCommandBuffer(vk);
    if (result != VK_SUCCESS) {
        reportRenderMessagef("vkEndCommandBuffer failed with error code 0x%X.", uint32_t(result));
        return;
    }
    // Vulkan carries no bindings over from one recording to the next, so the framebuffer and the
    // layouts are forgotten as well. The next recording has to set them again before it draws,
    // pushes constants or binds descriptor sets.
    targetFramebuffer = nullptr;
    activeComputePipelineLayout = nullptr;
    activeGraphicsPipelineLayout = nullptr;
    activeRaytracingPipelineLayout = nullptr;
}

// Opens the render pass on demand, so that it starts with the first draw or clear rather than with
// setFramebuffer. Returns false when no framebuffer is set, and the calling draw or clear then
// records nothing. Further calls find the pass active and reuse it.
bool VulkanCommandList::checkActiveRenderPass() {
    if (targetFramebuffer == nullptr) {
        return false;
    }
    if (activeRenderPass == VK_NULL_HANDLE) {
        VkRenderPassBeginInfo beginInfo = {};
        beginInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        beginInfo.renderPass = targetFramebuffer->renderPass;
        beginInfo.framebuffer = targetFramebuffer->vk;
        // The render area covers the whole framebuffer, and no clear values are passed: clearing
        // is done by clearColor and clearDepth as commands inside the pass.
        beginInfo.renderArea.offset = {0, 0};
        beginInfo.renderArea.extent = {targetFramebuffer->width, targetFramebuffer->height};
        // The hook receives the same arguments just ahead of the Vulkan call. The other hook calls
        // in this class keep that order, so the hook's view of the command stream matches the
        // recorded one.
        if (hook != nullptr) {
            hook->beginRenderPass(beginInfo);
        }
        vkCmdBeginRenderPass(vk, &beginInfo, VK_SUBPASS_CONTENTS_INLINE);
        activeRenderPass = targetFramebuffer->renderPass;
    }
    return true;
}

// Closes the pass if one is open and does nothing otherwise, so it can be called freely before
// work that isn't allowed inside a pass. The target framebuffer is kept, and the next draw or
// clear opens a pass on it again.
void VulkanCommandList::endActiveRenderPass() {
    if (activeRenderPass != VK_NULL_HANDLE) {
        if (hook != nullptr) {
            hook->endRenderPass();
        }
        vkCmdEndRenderPass(vk);
        activeRenderPass = VK_NULL_HANDLE;
    }
}

// Moves resources to the given stages, and textures also to a new layout. The source side isn't
// passed in: it comes from the stages and layout stored on each resource by its previous barrier.
// That state changes while recording, not while the GPU runs, so lists that share resources must
// be submitted in the order in which they were recorded.
void VulkanCommandList::barriers(RenderBarrierStages stages, const RenderBufferBarrier *bufferBarriers,
                                 uint32_t bufferBarriersCount, const RenderTextureBarrier *textureBarriers,
                                 uint32_t textureBarriersCount) {
    if (bufferBarriersCount == 0 && textureBarriersCount == 0) {
        return;
    }
    // The render pass has to end first, because inside a pass Vulkan accepts only barriers that
    // the pass declared as self-dependencies.
    endActiveRenderPass();

    const bool raytracing = device->capabilities.raytracing;
    const VkPipelineStageFlags stageMask = vulkanBarrierStageMask(stages, raytracing);
    Scratch &lists = scratch();
    lists.bufferBarriers.clear();
    lists.imageBarriers.clear();
    VkPipelineStageFlags srcStages = 0;
    for (uint32_t i = 0; i < bufferBarriersCount; ++i) {
        VulkanBuffer *buffer = static_cast<VulkanBuffer *>(bufferBarriers[i].buffer);
        if (buffer == nullptr) {
            continue;
        }
        VkBufferMemoryBarrier barrier = {};
        barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
        // All reads and writes are named on both sides, so only stages and layouts need tracking
        // per resource, not the kind of the last access.
        barrier.srcAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.dstAccessMask = barrier.srcAccessMask;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.buffer = buffer->vk;
        barrier.offset = 0;
        barrier.size = buffer->desc.size;
        lists.bufferBarriers.push_back(barrier);
        // One barrier command has a single source mask, so the previous stages of all its
        // resources are merged. The stored value must be read before the next line replaces it.
        srcStages |= buffer->barrierStages;
        buffer->barrierStages = stageMask;
    }
    for (uint32_t i = 0; i < textureBarriersCount; ++i) {
        VulkanTexture *texture = static_cast<VulkanTexture *>(textureBarriers[i].texture);
        if (texture == nullptr) {
            continue;
        }
        VkImageMemoryBarrier barrier = {};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barrier.srcAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.dstAccessMask = barrier.srcAccessMask;
        // The old layout is the one tracked on the texture and must match the image's real layout,
        // or Vulkan may discard the contents. Code that changes the layout some other way has to
        // update textureLayout too.
        barrier.oldLayout = toVk(texture->textureLayout);
        barrier.newLayout = toVk(textureBarriers[i].layout);
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = texture->vk;
        barrier.subresourceRange.aspectMask = aspectOf(texture);
        barrier.subresourceRange.baseMipLevel = 0;
        // All mip levels change together, which is what allows a single layout field per texture.
        barrier.subresourceRange.levelCount = texture->desc.mipLevels;
        barrier.subresourceRange.baseArrayLayer = 0;
        barrier.subresourceRange.layerCount = 1;
        lists.imageBarriers.push_back(barrier);
        srcStages |= texture->barrierStages;
        texture->textureLayout = textureBarriers[i].layout;
        texture->barrierStages = stageMask;
    }
    // Vulkan's classic barrier call doesn't accept an empty stage mask, and a resource without an
    // earlier barrier may contribute no stages. Example: a buffer last used for COPY and a texture
    // last used for GRAPHICS, both going to COMPUTE without ray tracing, give source 0x5000 |
    // 0x7CE | 0x1 = 0x57CF and destination 0x800 | 0x2000 = 0x2800.
    srcStages |= VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    const VkPipelineStageFlags dstStages = stageMask | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    // The counts come from the lists and not from the arguments, since null entries were skipped.
    const uint32_t bufferCount = uint32_t(lists.bufferBarriers.size());
    const uint32_t imageCount = uint32_t(lists.imageBarriers.size());
    if (hook != nullptr) {
        hook->pipelineBarrier(srcStages, dstStages, bufferCount, lists.bufferBarriers.data(), imageCount,
                              lists.imageBarriers.data());
    }
    vkCmdPipelineBarrier(vk, srcStages, dstStages, 0, 0, nullptr, bufferCount, lists.bufferBarriers.data(),
                         imageCount, lists.imageBarriers.data());
}

void VulkanCommandList::dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) {
    vkCmdDispatch(vk, threadGroupCountX, threadGroupCountY, threadGroupCountZ);
}

void VulkanCommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount,
                                      uint32_t startVertexLocation, uint32_t startInstanceLocation) {
    // Without a framebuffer the draw is dropped silently; otherwise this makes sure the pass is
    // open before the draw is recorded.
    if (!checkActiveRenderPass()) {
        return;
    }
    vkCmdDraw(vk, vertexCountPerInstance, instanceCount, startVertexLocation, startInstanceLocation);
}

void VulkanCommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                             uint32_t startIndexLocation, int32_t baseVertexLocation,
                                             uint32_t startInstanceLocation) {
    if (!checkActiveRenderPass()) {
        return;
    }
    vkCmdDrawIndexed(vk, indexCountPerInstance, instanceCount, startIndexLocation, baseVertexLocation,
                     startInstanceLocation);
}

// Binds to the bind point that fits the pipeline's type. It doesn't touch the active layouts, so
// the matching set...PipelineLayout call is still needed before push constants or descriptor sets.
// A null pipeline leaves the earlier binding in place.
void VulkanCommandList::setPipeline(const RenderPipeline *pipeline) {
    const VulkanPipeline *vulkanPipeline = static_cast<const VulkanPipeline *>(pipeline);
    if (vulkanPipeline == nullptr) {
        return;
    }
    switch (vulkanPipeline->type) {
    case VulkanPipeline::Type::Compute:
        vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_COMPUTE, vulkanPipeline->vk);
        break;
    case VulkanPipeline::Type::Graphics:
        vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_GRAPHICS, vulkanPipeline->vk);
        break;
    case VulkanPipeline::Type::Raytracing:
        vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, vulkanPipeline->vk);
        break;
    default:
        break;
    }
}

// Records no command: the layout is only remembered for the later push-constant and descriptor
// calls of the same bind point. The pointer isn't owned, and the layout must stay alive for as
// long as those calls use it.
void VulkanCommandList::setComputePipelineLayout(const RenderPipelineLayout *pipelineLayout) {
    activeComputePipelineLayout = static_cast<const VulkanPipelineLayout *>(pipelineLayout);
}

void VulkanCommandList::setGraphicsPipelineLayout(const RenderPipelineLayout *pipelineLayout) {
    activeGraphicsPipelineLayout = static_cast<const VulkanPipelineLayout *>(pipelineLayout);
}

void VulkanCommandList::setRaytracingPipelineLayout(const RenderPipelineLayout *pipelineLayout) {
    activeRaytracingPipelineLayout = static_cast<const VulkanPipelineLayout *>(pipelineLayout);
}

// Shared by the three public variants. It always writes a whole range, so data must point to at
// least range.size bytes. A missing layout or an index past the last range is ignored without a
// message.
void VulkanCommandList::pushConstants(const VulkanPipelineLayout *layout, uint32_t rangeIndex, const void *data,
                                      VkShaderStageFlags stageMask) {
    if (layout == nullptr || rangeIndex >= layout->pushConstantRanges.size()) {
        return;
    }
    const VkPushConstantRange &range = layout->pushConstantRanges[rangeIndex];
    // The range's declared stages are narrowed to those of the bind point. A range visible to
    // vertex and fragment shaders has flags 0x11, and the graphics mask 0x1F leaves them as they
    // are.
    vkCmdPushConstants(vk, layout->vk, range.stageFlags & stageMask, range.offset, range.size, data);
}

void VulkanCommandList::setComputePushConstants(uint32_t rangeIndex, const void *data) {
    pushConstants(activeComputePipelineLayout, rangeIndex, data, VK_SHADER_STAGE_COMPUTE_BIT);
}

void VulkanCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void *data) {
    pushConstants(activeGraphicsPipelineLayout, rangeIndex, data, GraphicsShaderStages);
}

void VulkanCommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void *data) {
    pushConstants(activeRaytracingPipelineLayout, rangeIndex, data, RaytracingShaderStages);
}

// Binds a single set at setIndex, without dynamic offsets. The layout of the same bind point must
// have been set before, otherwise the call does nothing.
void VulkanCommandList::bindDescriptorSet(VkPipelineBindPoint bindPoint, const VulkanPipelineLayout *layout,
                                          RenderDescriptorSet *descriptorSet, uint32_t setIndex) {
    if (layout == nullptr || descriptorSet == nullptr) {
        return;
    }
    const VkDescriptorSet set = static_cast<VulkanDescriptorSet *>(descriptorSet)->vk;
    vkCmdBindDescriptorSets(vk, bindPoint, layout->vk, setIndex, 1, &set, 0, nullptr);
}

void VulkanCommandList::setComputeDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_COMPUTE, activeComputePipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setGraphicsDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, activeGraphicsPipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setRaytracingDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, activeRaytracingPipelineLayout, descriptorSet,
                      setIndex);
}

// A missing view or buffer, or a format that isn't an index format, returns early and leaves the
// previously bound index buffer in effect.
void VulkanCommandList::setIndexBuffer(const RenderIndexBufferView *view) {
    if (view == nullptr || view->buffer.ref == nullptr) {
        return;
    }
    VkIndexType indexType;
    switch (view->format) {
    case RenderFormat::R32_UINT:
        indexType = VK_INDEX_TYPE_UINT32;
        break;
    case RenderFormat::R16_UINT:
        indexType = VK_INDEX_TYPE_UINT16;
        break;
    case RenderFormat::R8_UINT:
        // 8-bit indices are an optional Vulkan feature, so this index type may only be used when
        // the device reported support.
        if (!device->indexTypeUint8Supported) {
            reportRenderMessage("8-bit indices are not supported.");
            return;
        }
        indexType = VK_INDEX_TYPE_UINT8_EXT;
        break;
    default:
        return;
    }
    vkCmdBindIndexBuffer(vk, asBuffer(view->buffer.ref)->vk, view->buffer.offset, indexType);
}

// The views go to consecutive slots from startSlot. The input slots aren't read, because this
// Vulkan call takes only buffers and offsets, no strides.
void VulkanCommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView *views, uint32_t viewCount,
                                         const RenderInputSlot *) {
    if (views == nullptr || viewCount == 0) {
        return;
    }
    Scratch &lists = scratch();
    lists.vertexBuffers.clear();
    lists.vertexOffsets.clear();
    for (uint32_t i = 0; i < viewCount; ++i) {
        const VulkanBuffer *buffer = asBuffer(views[i].buffer.ref);
        // An empty view still takes up an entry, so that the views after it keep their slots: with
        // startSlot 2 and three views, the third lands in slot 4 even if the second has no buffer.
        lists.vertexBuffers.push_back(buffer != nullptr ? buffer->vk : VK_NULL_HANDLE);
        lists.vertexOffsets.push_back(views[i].buffer.offset);
    }
    vkCmdBindVertexBuffers(vk, startSlot, viewCount, lists.vertexBuffers.data(), lists.vertexOffsets.data());
}

void VulkanCommandList::setViewports(const RenderViewport *viewports, uint32_t count) {
    if (viewports == nullptr || count == 0) {
        return;
    }
    Scratch &lists = scratch();
    lists.viewports.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const RenderViewport &v = viewports[i];
        // The values are passed on unchanged, with no flip of the y axis, in the member order of
        // VkViewport. Calls always replace viewports from index 0.
        lists.viewports.push_back({v.x, v.y, v.width, v.height, v.minDepth, v.maxDepth});
    }
    vkCmdSetViewport(vk, 0, count, lists.viewports.data());
}

void VulkanCommandList::setScissors(const RenderRect *scissorRects, uint32_t count) {
    if (scissorRects == nullptr || count == 0) {
        return;
    }
    Scratch &lists = scratch();
    lists.scissors.clear();
    for (uint32_t i = 0; i < count; ++i) {
        lists.scissors.push_back(toRect(scissorRects[i]));
    }
    vkCmdSetScissor(vk, 0, count, lists.scissors.data());
}

// Ends the pass on the old target and only remembers the new one; checkActiveRenderPass opens its
// pass later. Null is allowed and makes draws and clears do nothing until another framebuffer is
// set. The framebuffer isn't owned and must outlive its use here.
void VulkanCommandList::setFramebuffer(const RenderFramebuffer *framebuffer) {
    endActiveRenderPass();
    targetFramebuffer = static_cast<const VulkanFramebuffer *>(framebuffer);
}

// Leaves its result in the thread's scratch list. With no rectangles it makes one that covers the
// whole target, and for that it reads targetFramebuffer, so callers must first have seen
// checkActiveRenderPass succeed.
void VulkanCommandList::clearRects(const RenderRect *rects, uint32_t count) {
    Scratch &lists = scratch();
    lists.clearRects.clear();
    if (rects == nullptr || count == 0) {
        VkClearRect whole = {};
        whole.rect.extent = {targetFramebuffer->width, targetFramebuffer->height};
        whole.layerCount = 1;
        lists.clearRects.push_back(whole);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        VkClearRect rect = {};
        rect.rect = toRect(rects[i]);
        rect.baseArrayLayer = 0;
        rect.layerCount = 1;
        lists.clearRects.push_back(rect);
    }
}

// The clear is an ordinary command inside the pass, so it keeps its order relative to the draws
// around it. attachmentIndex counts the colour attachments of the subpass, not the framebuffer's
// full attachment list.
void VulkanCommandList::clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect *rects,
                                   uint32_t rectsCount) {
    if (!checkActiveRenderPass()) {
        return;
    }
    clearRects(rects, rectsCount);
    VkClearAttachment attachment = {};
    attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    attachment.colorAttachment = attachmentIndex;
    // The colour is written as floats, which suits floating-point and normalized formats; an
    // integer attachment would take the same bits as integers.
    attachment.clearValue.color.float32[0] = colorValue.r;
    attachment.clearValue.color.float32[1] = colorValue.g;
    attachment.clearValue.color.float32[2] = colorValue.b;
    attachment.clearValue.color.float32[3] = colorValue.a;
    const std::vector<VkClearRect> &list = scratch().clearRects;
    if (hook != nullptr) {
        hook->clearAttachments(1, &attachment, uint32_t(list.size()), list.data());
    }
    vkCmdClearAttachments(vk, 1, &attachment, uint32_t(list.size()), list.data());
}

void VulkanCommandList::clearDepth(bool clearDepth, float depthValue, const RenderRect *rects,
                                   uint32_t rectsCount) {
    // The pass check runs first, so the render pass is opened even when clearDepth is false and no
    // clear follows.
    if (!checkActiveRenderPass() || !clearDepth) {
        return; // Vulkan forbids a clear without an aspect
    }
    clearRects(rects, rectsCount);
    VkClearAttachment attachment = {};
    attachment.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    // The stencil value has no effect, because only the depth aspect is selected.
    attachment.clearValue.depthStencil = {depthValue, 0};
    const std::vector<VkClearRect> &list = scratch().clearRects;
    if (hook != nullptr) {
        hook->clearAttachments(1, &attachment, uint32_t(list.size()), list.data());
    }
    vkCmdClearAttachments(vk, 1, &attachment, uint32_t(list.size()), list.data());
}

void VulkanCommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer,
                                         uint64_t size) {
    // Vulkan doesn't allow transfer commands inside a render pass, so this and the other copy and
    // resolve methods close it first. They do so even when a null argument then makes them return
    // without copying.
    endActiveRenderPass();
    if (dstBuffer.ref == nullptr || srcBuffer.ref == nullptr) {
        return;
    }
    // VkBufferCopy lists the source offset before the destination offset, the reverse of this
    // method's parameter order.
    const VkBufferCopy region = {srcBuffer.offset, dstBuffer.offset, size};
    const VkBuffer src = asBuffer(srcBuffer.ref)->vk;
    const VkBuffer dst = asBuffer(dstBuffer.ref)->vk;
    if (hook != nullptr) {
        hook->copyBuffer(src, dst, region);
    }
    vkCmdCopyBuffer(vk, src, dst, 1, &region);
}

void VulkanCommandList::copyBuffer(const RenderBuffer *dstBuffer, const RenderBuffer *srcBuffer) {
    endActiveRenderPass();
    if (dstBuffer == nullptr || srcBuffer == nullptr) {
        return;
    }
    // The destination's size sets the amount copied, so the source buffer must be at least that
    // large.
    const VkBufferCopy region = {0, 0, asBuffer(dstBuffer)->desc.size};
    const VkBuffer src = asBuffer(srcBuffer)->vk;
    const VkBuffer dst = asBuffer(dstBuffer)->vk;
    if (hook != nullptr) {
        hook->copyBuffer(src, dst, region);
    }
    vkCmdCopyBuffer(vk, src, dst, 1, &region);
}

// The two location types choose the command: footprint to texture, texture to footprint, or
// texture to texture. Another pairing records nothing. The subresource index is used directly as a
// mip level. Where a texture is the destination, dstX, dstY and dstZ place the copy in it.
void VulkanCommandList::copyTextureRegion(const RenderTextureCopyLocation &dstLocation,
                                          const RenderTextureCopyLocation &srcLocation, uint32_t dstX, uint32_t dstY,
                                          uint32_t dstZ, const RenderBox *srcBox) {
    endActiveRenderPass();
    const bool dstSubresource = dstLocation.type == RenderTextureCopyType::SUBRESOURCE;
    const bool srcSubresource = srcLocation.type == RenderTextureCopyType::SUBRESOURCE;
    const bool dstFootprint = dstLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT;
    const bool srcFootprint = srcLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT;
    if (dstSubresource && srcFootprint) {
        const VulkanTexture *dst = asTexture(dstLocation.texture);
        const VulkanBuffer *src = asBuffer(srcLocation.buffer);
        if (dst == nullptr || src == nullptr) {
            return;
        }
        // The footprint alone gives the size of an upload; srcBox isn't read in this case.
        VkBufferImageCopy region = footprintCopy(srcLocation, dst, dstLocation.subresource.index);
        region.imageOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)};
        // The copy names the layout tracked on the texture, so an earlier barriers() call must
        // have moved it to one that Vulkan permits for transfers. The same holds for the other
        // copies and the resolves.
        const VkImageLayout layout = toVk(dst->textureLayout);
        if (hook != nullptr) {
            hook->copyBufferToImage(src->vk, dst->vk, layout, region);
        }
        vkCmdCopyBufferToImage(vk, src->vk, dst->vk, layout, 1, &region);
    } else if (dstFootprint && srcSubresource) {
        // The mirror of the case above: the texture's level is written into the footprint from its
        // origin, the box (or the whole footprint) giving the texels read.
        const VulkanTexture *src = asTexture(srcLocation.texture);
        const VulkanBuffer *dst = asBuffer(dstLocation.buffer);
        if (dst == nullptr || src == nullptr) {
            return;
        }
        VkBufferImageCopy region = footprintCopy(dstLocation, src, srcLocation.subresource.index);
        // The box changes which texels are read but not the spacing in the buffer. With a row
        // width of 64, a box from left 16 to right 48 copies 32 texels per row, and the rows still
        // start 64 texels apart.
        if (srcBox != nullptr) {
            region.imageOffset = {int32_t(srcBox->left), int32_t(srcBox->top), int32_t(srcBox->front)};
            region.imageExtent = {srcBox->right - srcBox->left, srcBox->bottom - srcBox->top,
                                  srcBox->back - srcBox->front};
        }
        const VkImageLayout layout = toVk(src->textureLayout);
        if (hook != nullptr) {
            hook->copyImageToBuffer(src->vk, layout, dst->vk, region);
        }
        vkCmdCopyImageToBuffer(vk, src->vk, layout, dst->vk, 1, &region);
    } else if (dstSubresource && srcSubresource) {
        const VulkanTexture *dst = asTexture(dstLocation.texture);
        const VulkanTexture *src = asTexture(srcLocation.texture);
        if (dst == nullptr || src == nullptr) {
            return;
        }
        VkImageCopy region = {};
        region.srcSubresource = layersOf(src, srcLocation.subresource.index);
        region.dstSubresource = layersOf(dst, dstLocation.subresource.index);
        region.dstOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)};
        if (srcBox != nullptr) {
            region.srcOffset = {int32_t(srcBox->left), int32_t(srcBox->top), int32_t(srcBox->front)};
            region.extent = {srcBox->right - srcBox->left, srcBox->bottom - srcBox->top,
                             srcBox->back - srcBox->front};
        } else {
            // Without a box the whole source level is copied, so the destination level must have
            // room for it behind the given offset. Level 2 of a 256x256 source is 64x64.
            region.extent = levelExtent(src->desc, srcLocation.subresource.index);
        }
        const VkImageLayout srcLayout = toVk(src->textureLayout);
        const VkImageLayout dstLayout = toVk(dst->textureLayout);
        if (hook != nullptr) {
            hook->copyImage(src->vk, srcLayout, dst->vk, dstLayout, 1, &region);
        }
        vkCmdCopyImage(vk, src->vk, srcLayout, dst->vk, dstLayout, 1, &region);
    }
}

void VulkanCommandList::copyTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) {
    endActiveRenderPass();
    const VulkanTexture *dst = asTexture(dstTexture);
    const VulkanTexture *src = asTexture(srcTexture);
    if (dst == nullptr || src == nullptr) {
        return;
    }
    Scratch &lists = scratch();
    lists.imageCopies.clear();
    // The destination decides both the number of levels and their extents, so the source needs at
    // least as many levels of at least those sizes. A 128x32 destination with three levels gives
    // regions of 128x32, 64x16 and 32x8.
    for (uint32_t level = 0; level < dst->desc.mipLevels; ++level) {
        VkImageCopy region = {};
        region.srcSubresource = layersOf(src, level);
        region.dstSubresource = layersOf(dst, level);
        region.extent = levelExtent(dst->desc, level);
        lists.imageCopies.push_back(region);
    }
    const VkImageLayout srcLayout = toVk(src->textureLayout);
    const VkImageLayout dstLayout = toVk(dst->textureLayout);
    const uint32_t count = uint32_t(lists.imageCopies.size());
    if (hook != nullptr) {
        hook->copyImage(src->vk, srcLayout, dst->vk, dstLayout, count, lists.imageCopies.data());
    }
    vkCmdCopyImage(vk, src->vk, srcLayout, dst->vk, dstLayout, count, lists.imageCopies.data());
}

void VulkanCommandList::resolveTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) {
    // With no offset and no rectangle, the call below takes its whole-level branch.
    resolveTextureRegion(dstTexture, 0, 0, srcTexture, nullptr);
}

void VulkanCommandList::resolveTextureRegion(const RenderTexture *dstTexture, uint32_t dstX, uint32_t dstY,
                                             const RenderTexture *srcTexture, const RenderRect *srcRect) {
    endActiveRenderPass();
    const VulkanTexture *dst = asTexture(dstTexture);
    const VulkanTexture *src = asTexture(srcTexture);
    if (dst == nullptr || src == nullptr) {
        return;
    }
    Scratch &lists = scratch();
    lists.imageResolves.clear();
    for (uint32_t level = 0; level < dst->desc.mipLevels; ++level) {
        VkImageResolve region = {};
        region.srcSubresource = layersOf(src, level);
        region.dstSubresource = layersOf(dst, level);
        region.dstOffset = {int32_t(dstX), int32_t(dstY), 0};
        // The rectangle gives the source origin and the size, while dstX and dstY place the
        // result: left 8, top 8, right 72, bottom 40 resolves 64x32 texels.
        if (srcRect != nullptr) {
            region.srcOffset = {srcRect->left, srcRect->top, 0};
            region.extent = {uint32_t(srcRect->right - srcRect->left), uint32_t(srcRect->bottom - srcRect->top),
                             depthOf(dst->desc)};
        } else {
            // The extent fills the destination level completely, which leaves no room for a
            // destination offset; a nonzero dstX or dstY therefore needs a rectangle.
            region.extent = levelExtent(dst->desc, level);
        }
        lists.imageResolves.push_back(region);
    }
    const VkImageLayout srcLayout = toVk(src->textureLayout);
    const VkImageLayout dstLayout = toVk(dst->textureLayout);
    const uint32_t count = uint32_t(lists.imageResolves.size());
    if (hook != nullptr) {
        hook->resolveImage(src->vk, srcLayout, dst->vk, dstLayout, count, lists.imageResolves.data());
    }
    vkCmdResolveImage(vk, src->vk, srcLayout, dst->vk, dstLayout, count, lists.imageResolves.data());
}

// Ray dispatch and acceleration-structure builds are in vulkan_raytracing.cpp.

// Fences and semaphores.

VulkanCommandFence::VulkanCommandFence(VulkanDevice *device) : device(device) {
    // No flags are set, so the fence starts unsignaled. It has to go through executeCommandLists
    // before anyone waits on it, because the wait has no practical time limit.
    VkFenceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    createVulkanHandle(vkCreateFence, "vkCreateFence", device->vk, info, vk);
}

VulkanCommandFence::~VulkanCommandFence() {
    destroyVulkanHandle(vkDestroyFence, device->vk, vk);
}

// Makes a binary semaphore: each signal is consumed by one wait, so submissions have to pair them
// up.
VulkanCommandSemaphore::VulkanCommandSemaphore(VulkanDevice *device) : device(device) {
    VkSemaphoreCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    createVulkanHandle(vkCreateSemaphore, "vkCreateSemaphore", device->vk, info, vk);
}

VulkanCommandSemaphore::~VulkanCommandSemaphore() {
    destroyVulkanHandle(vkDestroySemaphore, device->vk, vk);
}

// Command queues.

VulkanCommandQueue::VulkanCommandQueue(VulkanDevice *device, RenderCommandListType type) : device(device) {
    // Several command queues may share one Vulkan queue, since a family can have fewer queues than
    // the renderer asks for. An unknown or empty family ends the constructor before a queue is
    // chosen, which isValid() then reports.
    familyIndex = device->queueFamilyIndex(type);
    if (familyIndex >= device->queues.size() || device->queues[familyIndex].empty()) {
        return;
    }
    std::vector<VulkanQueue> &familyQueues = device->queues[familyIndex];
    uint32_t chosen = 0;
    for (uint32_t i = 1; i < familyQueues.size(); ++i) {
        // Picks the queue with the fewest users. The strict comparison lets the lowest index win a
        // tie: user counts of 2, 1 and 1 choose index 1.
        if (familyQueues[i].commandQueues.size() < familyQueues[chosen].commandQueues.size()) {
            chosen = i;
        }
    }
    queueIndex = chosen;
    // This points into the device's queue vector, so that vector must not be resized or destroyed
    // while the command queue exists.
    queue = &familyQueues[chosen];
    std::lock_guard lock(queue->mutex);
    // The entry counts as load when later command queues choose, and the destructor removes it
    // again under the same lock.
    queue->commandQueues.insert(this);
}

VulkanCommandQueue::~VulkanCommandQueue() {
    if (queue != nullptr) {
        std::lock_guard lock(queue->mutex);
        queue->commandQueues.erase(this);
    }
}

bool VulkanCommandQueue::isValid() const { return queue != nullptr && queue->vk != VK_NULL_HANDLE; }

// The type is independent of this queue's own, but the list can only be executed here if both
// types map to the same queue family.
std::unique_ptr<RenderCommandList> VulkanCommandQueue::createCommandList(RenderCommandListType type) {
    return std::make_unique<VulkanCommandList>(device, type);
}

// Hands over the lists in array order and returns without waiting for the GPU. The queue must be
// valid, the lists ended, and no array entry null. To learn when the lists may be recorded again,
// pass a fence and wait for it.
void VulkanCommandQueue::executeCommandLists(const RenderCommandList **commandLists, uint32_t commandListCount,
                                             RenderCommandSemaphore **waitSemaphores, uint32_t waitSemaphoreCount,
                                             RenderCommandSemaphore **signalSemaphores,
                                             uint32_t signalSemaphoreCount, RenderCommandFence *signalFence) {
    Scratch &lists = scratch();
    lists.waitSemaphores.clear();
    lists.waitStages.clear();
    lists.signalSemaphores.clear();
    lists.commandBuffers.clear();
    for (uint32_t i = 0; i < waitSemaphoreCount; ++i) {
        lists.waitSemaphores.push_back(static_cast<VulkanCommandSemaphore *>(waitSemaphores[i])->vk);
        // Copies, compute and shader reads after the semaphore are ordered behind it too, and the
        // stage exists on every kind of queue.
        lists.waitStages.push_back(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    }
    for (uint32_t i = 0; i < commandListCount; ++i) {
        lists.commandBuffers.push_back(static_cast<const VulkanCommandList *>(commandLists[i])->vk);
    }
    for (uint32_t i = 0; i < signalSemaphoreCount; ++i) {
        lists.signalSemaphores.push_back(static_cast<VulkanCommandSemaphore *>(signalSemaphores[i])->vk);
    }
    VkSubmitInfo submitInfo = {};
    submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submitInfo.waitSemaphoreCount = uint32_t(lists.waitSemaphores.size());
    submitInfo.pWaitSemaphores = lists.waitSemaphores.data();
    submitInfo.pWaitDstStageMask = lists.waitStages.data();
    submitInfo.commandBufferCount = uint32_t(lists.commandBuffers.size());
    submitInfo.pCommandBuffers = lists.commandBuffers.data();
    submitInfo.signalSemaphoreCount = uint32_t(lists.signalSemaphores.size());
    submitInfo.pSignalSemaphores = lists.signalSemaphores.data();
    // A null handle is allowed here and means that the submission signals no fence.
    const VkFence fence =
        signalFence != nullptr ? static_cast<VulkanCommandFence *>(signalFence)->vk : VK_NULL_HANDLE;
    VkResult result;
    {
        // Vulkan requires that only one thread at a time uses a queue. The lock belongs to the
        // shared VulkanQueue, so it also covers other command queues on the same handle, and it's
        // held only for the submission itself.
        std::lock_guard lock(queue->mutex);
        result = vkQueueSubmit(queue->vk, 1, &submitInfo, fence);
    }
    if (result != VK_SUCCESS) {
        reportRenderMessagef("vkQueueSubmit failed with error code 0x%X.", uint32_t(result));
    }
}

// Blocks until the submission that carries the fence has finished, then returns the fence to the
// unsignaled state so it can be submitted again. Waiting a second time without a new submission
// would therefore block. If the wait fails, the fence isn't reset.
void VulkanCommandQueue::waitForCommandFence(RenderCommandFence *fence) {
    VkFence handle = static_cast<VulkanCommandFence *>(fence)->vk;
    const VkResult result = vkWaitForFences(device->vk, 1, &handle, VK_TRUE, UINT64_MAX);
    if (result != VK_SUCCESS) {
        reportRenderMessagef("vkWaitForFences failed with error code 0x%X.", uint32_t(result));
        return;
    }
    vkResetFences(device->vk, 1, &handle);
}

// The device's factories of queues, fences and semaphores.

std::unique_ptr<RenderCommandQueue> VulkanDevice::createCommandQueue(RenderCommandListType type) {
    // This never returns null: even when no Vulkan queue could be assigned an object comes back,
    // so callers have to ask isValid(). The object keeps a plain pointer to the device, which must
    // outlive it.
    return std::make_unique<VulkanCommandQueue>(this, type);
}

std::unique_ptr<RenderCommandFence> VulkanDevice::createCommandFence() {
    // The fence's destructor uses the device handle again, so fences, like the semaphores below,
    // must be released before the device.
    return std::make_unique<VulkanCommandFence>(this);
}

std::unique_ptr<RenderCommandSemaphore> VulkanDevice::createCommandSemaphore() {
    return std::make_unique<VulkanCommandSemaphore>(this);
}

} // namespace Vexel
