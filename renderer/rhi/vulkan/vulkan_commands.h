#pragma once

// Recording and submission on the Vulkan back end: command lists (one pool, one primary command
// buffer, render passes opened lazily around draws and clears), command queues sharing the
// device's queues, fences, semaphores and the swap chain. Included by the back end, its tests
// and the renderer's inspector only.

#include <volk.h>

#include <functional>
#include <memory>
#include <vector>

#include "renderer/rhi/render_interface.h"
#include "renderer/rhi/vulkan/vulkan_handle.h"

namespace Vexel {

class VulkanDevice;
class VulkanFramebuffer;
class VulkanPipelineLayout;
class VulkanSwapChain;
class VulkanTexture;
struct VulkanQueue;

// The Vulkan pipeline stages a set of barrier stages stands for. The graphics stages are the
// mask 0x7CE (no tessellation); COPY adds transfer and host; ray-tracing devices add the
// ray-tracing and acceleration-structure stages to COMPUTE.
VkPipelineStageFlags vulkanBarrierStageMask(RenderBarrierStages stages, bool raytracing);

// Sees the Vulkan commands a list records, with their arguments, just before they are recorded.
// Every call does nothing unless overridden.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
class VulkanCommandHook {
public:
    virtual ~VulkanCommandHook() = default;
    virtual void pipelineBarrier(VkPipelineStageFlags srcStages, VkPipelineStageFlags dstStages,
                                 uint32_t bufferBarrierCount, const VkBufferMemoryBarrier *bufferBarriers,
                                 uint32_t imageBarrierCount, const VkImageMemoryBarrier *imageBarriers) {}
    virtual void beginRenderPass(const VkRenderPassBeginInfo &info) {}
    virtual void endRenderPass() {}
    virtual void clearAttachments(uint32_t attachmentCount, const VkClearAttachment *attachments,
                                  uint32_t rectCount, const VkClearRect *rects) {}
    virtual void copyBuffer(VkBuffer src, VkBuffer dst, const VkBufferCopy &region) {}
    virtual void copyImage(VkImage src, VkImageLayout srcLayout, VkImage dst, VkImageLayout dstLayout,
                           uint32_t regionCount, const VkImageCopy *regions) {}
    virtual void copyBufferToImage(VkBuffer src, VkImage dst, VkImageLayout dstLayout,
                                   const VkBufferImageCopy &region) {}
    virtual void copyImageToBuffer(VkImage src, VkImageLayout srcLayout, VkBuffer dst,
                                   const VkBufferImageCopy &region) {}
    virtual void resolveImage(VkImage src, VkImageLayout srcLayout, VkImage dst, VkImageLayout dstLayout,
                              uint32_t regionCount, const VkImageResolve *regions) {}
};
#pragma GCC diagnostic pop

class VulkanCommandList : public VulkanHandleOwner<RenderCommandList, VkCommandBuffer> {
public:
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VulkanDevice *device = nullptr;
    RenderCommandListType type = RenderCommandListType::DIRECT;
    const VulkanFramebuffer *targetFramebuffer = nullptr;
    const VulkanPipelineLayout *activeComputePipelineLayout = nullptr;
    const VulkanPipelineLayout *activeGraphicsPipelineLayout = nullptr;
    const VulkanPipelineLayout *activeRaytracingPipelineLayout = nullptr;
    VkRenderPass activeRenderPass = VK_NULL_HANDLE;
    VulkanCommandHook *hook = nullptr; // not owned; null: none

    VulkanCommandList(VulkanDevice *device, RenderCommandListType type);
    ~VulkanCommandList() override;

    void begin() override;
    void end() override;
    void barriers(RenderBarrierStages stages, const RenderBufferBarrier *bufferBarriers, uint32_t bufferBarriersCount,
                  const RenderTextureBarrier *textureBarriers, uint32_t textureBarriersCount) override;
    void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) override;
    void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                   const RenderShaderBindingGroupsInfo &shaderBindingGroupsInfo) override;
    void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                       uint32_t startInstanceLocation) override;
    void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                              int32_t baseVertexLocation, uint32_t startInstanceLocation) override;
    void setPipeline(const RenderPipeline *pipeline) override;
    void setComputePipelineLayout(const RenderPipelineLayout *pipelineLayout) override;
    void setComputePushConstants(uint32_t rangeIndex, const void *data) override;
    void setComputeDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const RenderPipelineLayout *pipelineLayout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void *data) override;
    void setGraphicsDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) override;
    void setRaytracingPipelineLayout(const RenderPipelineLayout *pipelineLayout) override;
    void setRaytracingPushConstants(uint32_t rangeIndex, const void *data) override;
    void setRaytracingDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) override;
    void setIndexBuffer(const RenderIndexBufferView *view) override;
    void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView *views, uint32_t viewCount,
                          const RenderInputSlot *inputSlots) override;
    void setViewports(const RenderViewport *viewports, uint32_t count) override;
    void setScissors(const RenderRect *scissorRects, uint32_t count) override;
    void setFramebuffer(const RenderFramebuffer *framebuffer) override;
    void clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect *clearRects,
                    uint32_t clearRectsCount) override;
    void clearDepth(bool clearDepth, float depthValue, const RenderRect *clearRects,
                    uint32_t clearRectsCount) override;
    void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) override;
    void copyTextureRegion(const RenderTextureCopyLocation &dstLocation, const RenderTextureCopyLocation &srcLocation,
                           uint32_t dstX, uint32_t dstY, uint32_t dstZ, const RenderBox *srcBox) override;
    void copyBuffer(const RenderBuffer *dstBuffer, const RenderBuffer *srcBuffer) override;
    void copyTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) override;
    void resolveTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) override;
    void resolveTextureRegion(const RenderTexture *dstTexture, uint32_t dstX, uint32_t dstY,
                              const RenderTexture *srcTexture, const RenderRect *srcRect) override;
    void buildBottomLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
                            RenderBufferReference scratchBuffer,
                            const RenderBottomLevelASBuildInfo &buildInfo) override;
    void buildTopLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
                         RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                         const RenderTopLevelASBuildInfo &buildInfo) override;

    // Begins the set framebuffer's render pass unless one is open: for code that records its own
    // Vulkan commands into the pass (the inspector). False when no framebuffer is set (nothing
    // may then be drawn or cleared).
    bool checkActiveRenderPass();

private:
    void endActiveRenderPass();
    void clearRects(const RenderRect *clearRects, uint32_t clearRectsCount);
    void pushConstants(const VulkanPipelineLayout *layout, uint32_t rangeIndex, const void *data,
                       VkShaderStageFlags stageMask);
    void bindDescriptorSet(VkPipelineBindPoint bindPoint, const VulkanPipelineLayout *layout,
                           RenderDescriptorSet *descriptorSet, uint32_t setIndex);
};

class VulkanCommandFence : public VulkanHandleOwner<RenderCommandFence, VkFence> {
public:
    VulkanDevice *device = nullptr;

    explicit VulkanCommandFence(VulkanDevice *device);
    ~VulkanCommandFence() override;
};

class VulkanCommandSemaphore : public VulkanHandleOwner<RenderCommandSemaphore, VkSemaphore> {
public:
    VulkanDevice *device = nullptr;

    explicit VulkanCommandSemaphore(VulkanDevice *device);
    ~VulkanCommandSemaphore() override;
};

class VulkanCommandQueue : public RenderCommandQueue {
public:
    VulkanQueue *queue = nullptr;
    VulkanDevice *device = nullptr;
    uint32_t familyIndex = 0;
    uint32_t queueIndex = 0;
    std::vector<VulkanSwapChain *> swapChains; // made from this queue and still alive

    VulkanCommandQueue(VulkanDevice *device, RenderCommandListType type);
    ~VulkanCommandQueue() override;
    VulkanCommandQueue(const VulkanCommandQueue &) = delete;
    VulkanCommandQueue &operator=(const VulkanCommandQueue &) = delete;

    std::unique_ptr<RenderCommandList> createCommandList(RenderCommandListType type) override;
    std::unique_ptr<RenderSwapChain> createSwapChain(RenderWindow renderWindow, uint32_t textureCount,
                                                     RenderFormat format) override;
    void executeCommandLists(const RenderCommandList **commandLists, uint32_t commandListCount,
                             RenderCommandSemaphore **waitSemaphores, uint32_t waitSemaphoreCount,
                             RenderCommandSemaphore **signalSemaphores, uint32_t signalSemaphoreCount,
                             RenderCommandFence *signalFence) override;
    void waitForCommandFence(RenderCommandFence *fence) override;
    bool isValid() const override;
};

// The number of swap-chain images asked for: the request clamped to [minimum, maximum], where a
// maximum below the minimum (0 means no limit) counts as the minimum.
uint32_t vulkanSwapChainTextureCount(uint32_t requested, uint32_t minImageCount, uint32_t maxImageCount);

// The present whose display `wait` waits for after `presentCounter` presents; 0: none.
uint64_t vulkanPresentIdToWait(bool presentWait, uint64_t presentCounter);

// The swap-chain extent: the surface's current extent when it names one, else the client size
// clamped to the surface's allowed range.
VkExtent2D vulkanSwapChainExtent(const VkSurfaceCapabilitiesKHR &capabilities, uint32_t clientWidth,
                                 uint32_t clientHeight);

class VulkanSwapChain : public RenderSwapChain {
public:
    // The window's drawable size in pixels.
    using ClientSizeFunction = std::function<void(RenderWindow window, uint32_t &width, uint32_t &height)>;
    using CreateFunction = VkResult (*)(VkDevice, const VkSwapchainCreateInfoKHR *, const VkAllocationCallbacks *,
                                        VkSwapchainKHR *);

    VkSwapchainKHR vk = VK_NULL_HANDLE;
    VulkanCommandQueue *commandQueue = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    RenderWindow renderWindow = nullptr;
    uint32_t textureCount = 0;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    VkSwapchainCreateInfoKHR createInfo = {};
    VkSurfaceFormatKHR pickedSurfaceFormat = {};
    VkPresentModeKHR presentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkPresentModeKHR requiredPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkCompositeAlphaFlagBitsKHR pickedAlphaFlag = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    std::vector<std::unique_ptr<VulkanTexture>> textures;
    uint64_t currentPresentId = 0;
    bool immediatePresentModeSupported = false;
    bool created = false; // every creation step passed
    // Seams: the drawable size and the swap-chain creation call.
    ClientSizeFunction clientSize;
    CreateFunction createSwapchain = nullptr;

    VulkanSwapChain(VulkanCommandQueue *commandQueue, RenderWindow renderWindow, uint32_t textureCount,
                    RenderFormat format);
    ~VulkanSwapChain() override;
    VulkanSwapChain(const VulkanSwapChain &) = delete;
    VulkanSwapChain &operator=(const VulkanSwapChain &) = delete;

    bool present(uint32_t textureIndex, RenderCommandSemaphore **waitSemaphores,
                 uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool resize() override;
    bool needsResize() const override;
    void setVsyncEnabled(bool vsyncEnabled) override;
    bool isVsyncEnabled() const override;
    uint32_t getWidth() const override;
    uint32_t getHeight() const override;
    RenderTexture *getTexture(uint32_t textureIndex) override;
    uint32_t getTextureCount() const override;
    bool acquireTexture(RenderCommandSemaphore *signalSemaphore, uint32_t *textureIndex) override;
    RenderWindow getWindow() const override;
    bool isEmpty() const override;
    uint32_t getRefreshRate() const override;
    bool isValid() const override;

private:
    void create();
    void releaseSwapChain(); // the textures' views, the textures and the swap chain
};

} // namespace Vexel
