#pragma once

// The abstract classes of the render hardware interface: the renderer's only road to the GPU.
// Every class holds no data; its virtual slots are in a fixed order (destructor first, isValid
// last). Each back end derives one class from each of these.
//
// Ownership: every create operation hands the new object to the caller. Objects keep plain
// pointers to the device, queue, buffer or texture that made them, so the maker must outlive
// what it made. Apart from createVulkanInterface, createD3D12Interface and
// RenderInterface::createDevice, factories never return null: a failing API call is reported
// and the object comes back without its API object, which isValid() tells; using such an object
// has no defined effect.

#include <memory>
#include <string>

#include "renderer/rhi/render_types.h"

namespace Vexel {

class RenderCommandList;
class RenderCommandQueue;
class RenderSwapChain;
class RenderFramebuffer;
class RenderPool;
class RenderCommandFence;
class RenderCommandSemaphore;

class RenderBufferFormattedView {
public:
    virtual ~RenderBufferFormattedView() = default;
    virtual bool isValid() const = 0;
};

class RenderBuffer {
public:
    virtual ~RenderBuffer() = default;
    // CPU pointer to the bytes; a null range means the whole buffer may be read.
    virtual void *map(uint32_t subresource, const RenderRange *readRange) = 0;
    // A null range means the whole buffer may have been written.
    virtual void unmap(uint32_t subresource, const RenderRange *writtenRange) = 0;
    virtual std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) = 0;
    virtual void setName(const std::string &name) = 0; // debug name; no effect on Vulkan
    virtual bool isValid() const = 0;
};

class RenderTextureView {
public:
    virtual ~RenderTextureView() = default;
    virtual bool isValid() const = 0;
};

class RenderTexture {
public:
    virtual ~RenderTexture() = default;
    virtual std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc &desc) = 0;
    virtual void setName(const std::string &name) = 0;
    virtual bool isValid() const = 0;
};

class RenderAccelerationStructure {
public:
    virtual ~RenderAccelerationStructure() = default;
    virtual bool isValid() const = 0;
};

class RenderDescriptorSet {
public:
    virtual ~RenderDescriptorSet() = default;
    // Descriptor indices are flat over the ranges of the set's description; an index at or past
    // the first index of a boundless last range selects an element of that range.
    // A buffer size of 0 stands for the whole buffer.
    virtual void setBuffer(uint32_t descriptorIndex, const RenderBuffer *buffer, uint64_t bufferSize,
                           const RenderBufferStructuredView *bufferStructuredView,
                           const RenderBufferFormattedView *bufferFormattedView) = 0;
    // The layout is the one the texture will be in when the set is used.
    virtual void setTexture(uint32_t descriptorIndex, const RenderTexture *texture, RenderTextureLayout textureLayout,
                            const RenderTextureView *textureView) = 0;
    virtual void setSampler(uint32_t descriptorIndex, const RenderSampler *sampler) = 0;
    virtual void setAccelerationStructure(uint32_t descriptorIndex,
                                          const RenderAccelerationStructure *accelerationStructure) = 0;
    virtual bool isValid() const = 0;
};

class RenderShader {
public:
    virtual ~RenderShader() = default;
    virtual bool isValid() const = 0;
};

class RenderSampler {
public:
    virtual ~RenderSampler() = default;
    virtual bool isValid() const = 0;
};

class RenderPipeline {
public:
    virtual ~RenderPipeline() = default;
    // Raytracing pipelines: the index of the named program; compute and graphics: program 0.
    virtual RenderPipelineProgram getProgram(const std::string &name) const = 0;
    virtual bool isValid() const = 0;
};

class RenderPipelineLayout {
public:
    virtual ~RenderPipelineLayout() = default;
    virtual bool isValid() const = 0;
};

class RenderCommandFence {
public:
    virtual ~RenderCommandFence() = default;
    virtual bool isValid() const = 0;
};

class RenderCommandSemaphore {
public:
    virtual ~RenderCommandSemaphore() = default;
    virtual bool isValid() const = 0;
};

class RenderFramebuffer {
public:
    virtual ~RenderFramebuffer() = default;
    // Those of the first colour attachment, else of the depth attachment.
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
    virtual bool isValid() const = 0;
};

class RenderCommandList {
public:
    virtual ~RenderCommandList() = default;
    // A list is closed when created; begin opens it for recording, end closes it and forgets
    // every binding.
    virtual void begin() = 0;
    virtual void end() = 0;
    virtual void barriers(RenderBarrierStages stages, const RenderBufferBarrier *bufferBarriers,
                          uint32_t bufferBarriersCount, const RenderTextureBarrier *textureBarriers,
                          uint32_t textureBarriersCount) = 0;
    virtual void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) = 0;
    virtual void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                           const RenderShaderBindingGroupsInfo &shaderBindingGroupsInfo) = 0;
    virtual void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                               uint32_t startInstanceLocation) = 0;
    virtual void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                      uint32_t startIndexLocation, int32_t baseVertexLocation,
                                      uint32_t startInstanceLocation) = 0;
    virtual void setPipeline(const RenderPipeline *pipeline) = 0;
    virtual void setComputePipelineLayout(const RenderPipelineLayout *pipelineLayout) = 0;
    // Writes the whole push-constant range of that index of the bound layout.
    virtual void setComputePushConstants(uint32_t rangeIndex, const void *data) = 0;
    virtual void setComputeDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) = 0;
    virtual void setGraphicsPipelineLayout(const RenderPipelineLayout *pipelineLayout) = 0;
    virtual void setGraphicsPushConstants(uint32_t rangeIndex, const void *data) = 0;
    virtual void setGraphicsDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) = 0;
    virtual void setRaytracingPipelineLayout(const RenderPipelineLayout *pipelineLayout) = 0;
    virtual void setRaytracingPushConstants(uint32_t rangeIndex, const void *data) = 0;
    virtual void setRaytracingDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) = 0;
    virtual void setIndexBuffer(const RenderIndexBufferView *view) = 0;
    // The stride of each view is that of the input slot whose index is startSlot plus the view's
    // position; inputSlots holds at least viewCount records.
    virtual void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView *views, uint32_t viewCount,
                                  const RenderInputSlot *inputSlots) = 0;
    virtual void setViewports(const RenderViewport *viewports, uint32_t count) = 0;
    virtual void setScissors(const RenderRect *scissorRects, uint32_t count) = 0;
    virtual void setFramebuffer(const RenderFramebuffer *framebuffer) = 0; // null unbinds
    // Whole attachment when the count is 0.
    virtual void clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect *clearRects,
                            uint32_t clearRectsCount) = 0;
    virtual void clearDepth(bool clearDepth, float depthValue, const RenderRect *clearRects,
                            uint32_t clearRectsCount) = 0;
    virtual void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) = 0;
    // A null box copies the whole source.
    virtual void copyTextureRegion(const RenderTextureCopyLocation &dstLocation,
                                   const RenderTextureCopyLocation &srcLocation, uint32_t dstX, uint32_t dstY,
                                   uint32_t dstZ, const RenderBox *srcBox) = 0;
    virtual void copyBuffer(const RenderBuffer *dstBuffer, const RenderBuffer *srcBuffer) = 0;
    virtual void copyTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) = 0;
    virtual void resolveTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) = 0;
    // A null rectangle resolves the whole source.
    virtual void resolveTextureRegion(const RenderTexture *dstTexture, uint32_t dstX, uint32_t dstY,
                                      const RenderTexture *srcTexture, const RenderRect *srcRect) = 0;
    virtual void buildBottomLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
                                    RenderBufferReference scratchBuffer,
                                    const RenderBottomLevelASBuildInfo &buildInfo) = 0;
    virtual void buildTopLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
                                 RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                 const RenderTopLevelASBuildInfo &buildInfo) = 0;
    virtual bool isValid() const = 0;
};

class RenderSwapChain {
public:
    virtual ~RenderSwapChain() = default;
    virtual bool present(uint32_t textureIndex, RenderCommandSemaphore **waitSemaphores,
                         uint32_t waitSemaphoreCount) = 0;
    virtual void wait() = 0;
    virtual bool resize() = 0;
    virtual bool needsResize() const = 0;
    virtual void setVsyncEnabled(bool vsyncEnabled) = 0;
    virtual bool isVsyncEnabled() const = 0;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
    virtual RenderTexture *getTexture(uint32_t textureIndex) = 0;
    virtual uint32_t getTextureCount() const = 0;
    virtual bool acquireTexture(RenderCommandSemaphore *signalSemaphore, uint32_t *textureIndex) = 0;
    virtual RenderWindow getWindow() const = 0;
    virtual bool isEmpty() const = 0;
    virtual uint32_t getRefreshRate() const = 0;
    virtual bool isValid() const = 0;
};

class RenderCommandQueue {
public:
    virtual ~RenderCommandQueue() = default;
    virtual std::unique_ptr<RenderCommandList> createCommandList(RenderCommandListType type) = 0;
    virtual std::unique_ptr<RenderSwapChain> createSwapChain(RenderWindow renderWindow, uint32_t textureCount,
                                                             RenderFormat format) = 0;
    // Waits for every wait semaphore, runs the lists in order, then signals every signal
    // semaphore and, when given, the fence.
    virtual void executeCommandLists(const RenderCommandList **commandLists, uint32_t commandListCount,
                                     RenderCommandSemaphore **waitSemaphores, uint32_t waitSemaphoreCount,
                                     RenderCommandSemaphore **signalSemaphores, uint32_t signalSemaphoreCount,
                                     RenderCommandFence *signalFence) = 0;
    virtual void waitForCommandFence(RenderCommandFence *fence) = 0;
    virtual bool isValid() const = 0;
};

class RenderPool {
public:
    virtual ~RenderPool() = default;
    virtual std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) = 0;
    virtual std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) = 0;
    virtual bool isValid() const = 0;
};

class RenderDevice {
public:
    virtual ~RenderDevice() = default;
    virtual std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc &desc) = 0;
    // The bytes are copied; the entry-point name may be null.
    virtual std::unique_ptr<RenderShader> createShader(const void *data, uint64_t size, const char *entryPointName,
                                                       RenderShaderFormat format) = 0;
    virtual std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc &desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc &desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc &desc) = 0;
    // When the description asks for state updates and a previous pipeline is given, the new
    // pipeline extends it.
    virtual std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc &desc,
                                                                     const RenderPipeline *previousPipeline) = 0;
    virtual std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) = 0;
    virtual std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) = 0;
    virtual std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) = 0;
    virtual std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc &desc) = 0;
    virtual std::unique_ptr<RenderPool> createPool(const RenderPoolDesc &desc) = 0;
    virtual std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc &desc) = 0;
    virtual std::unique_ptr<RenderCommandFence> createCommandFence() = 0;
    virtual std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() = 0;
    virtual std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc &desc) = 0;
    virtual void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo &buildInfo,
                                           const RenderBottomLevelASMesh *meshes, uint32_t meshCount,
                                           bool preferFastBuild, bool preferFastTrace) = 0;
    virtual void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo &buildInfo,
                                        const RenderTopLevelASInstance *instances, uint32_t instanceCount,
                                        bool preferFastBuild, bool preferFastTrace) = 0;
    virtual void setShaderBindingTableInfo(RenderShaderBindingTableInfo &tableInfo,
                                           const RenderShaderBindingGroups &groups, const RenderPipeline *pipeline,
                                           RenderDescriptorSet **descriptorSets, uint32_t descriptorSetCount) = 0;
    virtual const RenderDeviceCapabilities &getCapabilities() const = 0;
    virtual const RenderDeviceDescription &getDescription() const = 0;
    // The bit of a count is set when the device supports that count for the format.
    virtual RenderSampleCounts getSampleCountsSupported(RenderFormat format) const = 0;
    virtual bool queryReservedA() const = 0; // false on every back end
    virtual bool queryReservedB() const = 0; // false on every back end
    virtual bool isValid() const = 0;
};

class RenderInterface {
public:
    virtual ~RenderInterface() = default;
    // A new device on every call; null when no adapter satisfies the back end's requirements.
    virtual std::unique_ptr<RenderDevice> createDevice() = 0;
    virtual const RenderInterfaceCapabilities &getCapabilities() const = 0;
    virtual bool isValid() const = 0;
};

// The back ends' factories, each defined by its own back-end library; null when the back end's
// instance (Vulkan) or factory (Direct3D 12) cannot be created.
std::unique_ptr<RenderInterface> createVulkanInterface();
std::unique_ptr<RenderInterface> createD3D12Interface();

} // namespace Vexel
