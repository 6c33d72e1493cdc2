#pragma once

// The Vulkan back end's resources: buffers and their formatted views, textures and their views,
// samplers, memory pools and framebuffers. Every buffer and image gets its memory from the
// device's allocator. Included by the back end only.

#include <volk.h>

#include <vector>

#include "renderer/rhi/render_interface.h"
#include "renderer/rhi/vulkan/vulkan_handle.h"
#include "renderer/rhi/vulkan/vulkan_memory_allocator.h"

namespace Vexel {

class VulkanDevice;
class VulkanPool;

class VulkanBuffer : public VulkanHandleOwner<RenderBuffer, VkBuffer> {
public:
    VulkanDevice *device = nullptr;
    VulkanPool *pool = nullptr; // remembered only: pool buffers get memory of their own
    VulkanAllocation *allocation = nullptr;
    VulkanAllocationInfo allocationInfo = {};
    RenderBufferDesc desc;
    VkPipelineStageFlags barrierStages = 0; // of the last barrier

    VulkanBuffer(VulkanDevice *device, VulkanPool *pool, const RenderBufferDesc &desc);
    ~VulkanBuffer() override;

    // The start of the whole buffer; the arguments are not used.
    void *map(uint32_t subresource, const RenderRange *readRange) override;
    void unmap(uint32_t subresource, const RenderRange *writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string &name) override;
};

class VulkanBufferFormattedView : public VulkanHandleOwner<RenderBufferFormattedView, VkBufferView> {
public:
    VulkanBuffer *buffer = nullptr;

    VulkanBufferFormattedView(VulkanBuffer *buffer, RenderFormat format);
    ~VulkanBufferFormattedView() override;
};

// The image of a texture description; false (and nothing to create) for 1-D and 2-D textures
// with more than one layer, which this back end does not make.
bool vulkanImageCreateInfo(const RenderTextureDesc &desc, VkImageCreateInfo &info);

class VulkanTexture : public VulkanHandleOwner<RenderTexture, VkImage> {
public:
    VkImageView imageView = VK_NULL_HANDLE; // the default view: the whole texture
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImageSubresourceRange imageSubresourceRange = {};
    VulkanDevice *device = nullptr;
    VulkanPool *pool = nullptr;
    VulkanAllocation *allocation = nullptr;
    VulkanAllocationInfo allocationInfo = {};
    bool ownsImage = false; // false for swap-chain textures, which wrap the swap chain's images
    RenderTextureLayout textureLayout = RenderTextureLayout::UNKNOWN; // kept by barriers
    VkPipelineStageFlags barrierStages = 0;
    RenderTextureDesc desc;

    // An empty texture, filled by its maker (swap chains wrap their images this way).
    VulkanTexture() = default;
    VulkanTexture(VulkanDevice *device, VulkanPool *pool, const RenderTextureDesc &desc);
    ~VulkanTexture() override;

    // Fills the subresource range from the description and creates the default view of the
    // image; reports a failing view.
    void createDefaultView();

    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc &desc) override;
    void setName(const std::string &name) override;
};

class VulkanTextureView : public VulkanHandleOwner<RenderTextureView, VkImageView> {
public:
    VulkanTexture *texture = nullptr;

    VulkanTextureView(VulkanTexture *texture, const RenderTextureViewDesc &desc);
    ~VulkanTextureView() override;
};

class VulkanSampler : public VulkanHandleOwner<RenderSampler, VkSampler> {
public:
    VulkanDevice *device = nullptr;

    VulkanSampler(VulkanDevice *device, const RenderSamplerDesc &desc);
    ~VulkanSampler() override;
};

// What a pool's heap type asks of its memory type.
VulkanAllocationCreateInfo vulkanPoolAllocationInfo(RenderHeapType heapType);

class VulkanPool : public RenderPool {
public:
    VulkanMemoryPool *vk = nullptr;
    VulkanDevice *device = nullptr;

    VulkanPool(VulkanDevice *device, const RenderPoolDesc &desc);
    ~VulkanPool() override;
    VulkanPool(const VulkanPool &) = delete;
    VulkanPool &operator=(const VulkanPool &) = delete;

    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) override;
    bool isValid() const override;
};

// The attachments of a framebuffer's own render pass.
struct VulkanFramebufferPlan {
    std::vector<const VulkanTexture *> colorAttachments;
    const VulkanTexture *depthAttachment = nullptr;
    std::vector<VkAttachmentDescription> attachments; // colour ones in order, then depth
    std::vector<VkAttachmentReference> colorReferences;
    VkAttachmentReference depthReference = {};
    std::vector<VkImageView> views;
    uint32_t width = 0;
    uint32_t height = 0;
};

// A read-only depth attachment loads and stores nothing when the device has the load-store-none
// operations (loadStoreOpNone), else it loads and stores.
VulkanFramebufferPlan planVulkanFramebuffer(const RenderFramebufferDesc &desc, bool loadStoreOpNone);

class VulkanFramebuffer : public VulkanHandleOwner<RenderFramebuffer, VkFramebuffer> {
public:
    VulkanDevice *device = nullptr;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    std::vector<const VulkanTexture *> colorAttachments;
    const VulkanTexture *depthAttachment = nullptr;
    bool depthAttachmentReadOnly = false;
    uint32_t width = 0;
    uint32_t height = 0;

    VulkanFramebuffer(VulkanDevice *device, const RenderFramebufferDesc &desc);
    ~VulkanFramebuffer() override;

    uint32_t getWidth() const override;
    uint32_t getHeight() const override;
};

// The device's 1x1 R8G8B8A8 texture in SHADER_READ_ONLY_OPTIMAL, cleared to transparent black,
// that stands in for texture descriptors nobody wrote. Made on first use; null when it cannot
// be made.
const VulkanTexture *vulkanPlaceholderTexture(VulkanDevice *device);

} // namespace Vexel
