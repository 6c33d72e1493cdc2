/*
 * Ties the renderer's abstract objects to native Direct3D 12 ones. An interface owns the adapter
 * layer and creates devices; a device owns the memory allocator and the descriptor heaps and
 * creates the other objects, while queues create command lists and swap chains. Work is recorded
 * into a command list, submitted through a queue and tracked with fences, and a swap chain
 * presents the result. Most fields are public because the classes read each other's native handles
 * directly. The links between objects are plain pointers that keep nothing alive, so owners must
 * outlive what refers to them.
 */
#pragma once

// The Direct3D 12 back end's classes. Every object keeps a plain pointer to the device that made
// it; descriptors live in the device's four heaps, resource memory comes from the back end's own
// placed-heap allocator. Only the back end and its tests include this header (it pulls in the
// Direct3D 12 headers); the rest of the renderer sees the classes of render_interface.h.

#include "renderer/rhi/d3d12/d3d12_adapters.h"
#include "renderer/rhi/d3d12/d3d12_api.h"
#include "renderer/rhi/d3d12/d3d12_helpers.h"
#include "renderer/rhi/d3d12/d3d12_memory.h"
#include "renderer/rhi/d3d12/d3d12_raytracing_api.h"
#include "renderer/rhi/raytracing_layout.h"
#include "renderer/rhi/render_interface.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace Vexel {

class D3D12Device;
// Named early for the unique_ptr members of D3D12Device, whose destructor has to be defined where
// this class is complete.
class D3D12PipelineLayout;

// An auto-reset event, created unsignalled. Off Windows its address is the HANDLE that vkd3d
// signals through the instance's callback.
class D3D12Event {
public:
    D3D12Event();
    ~D3D12Event();
    // The handle is borrowed and dies with the event, so nothing may signal it after destruction.
    HANDLE handle() const { return handle_; }
    void set();
    void wait();    // blocks until signalled, then resets
    bool tryWait(); // resets and returns true when signalled

private:
    HANDLE handle_ = nullptr;
#ifndef _WIN32
    std::mutex mutex_;
    std::condition_variable changed_;
    // Remembers a set() that comes before the wait; a condition variable alone would lose it.
    bool signalled_ = false;
#endif
};

// One descriptor heap type: a CPU heap every descriptor is written to first, for views and
// samplers also a shader-visible twin of the same size, and the slot ranges over both.
class D3D12DescriptorHeapAllocator {
public:
    // `type` is a D3D12_DESCRIPTOR_HEAP_TYPE.
    D3D12DescriptorHeapAllocator(D3D12DeviceApi *device, uint32_t type, uint32_t size);
    ~D3D12DescriptorHeapAllocator();

    // Returns D3D12NoSlot when no free run is long enough. The handle getters below do not check
    // for that value, so test it before forming a handle.
    uint32_t allocate(uint32_t count) { return ranges_.allocate(count); }
    // `count` must match what was reserved, because the ranges do not remember who holds which
    // slots.
    void free(uint32_t first, uint32_t count) { ranges_.free(first, count); }
    uint32_t capacity() const { return ranges_.capacity(); }
    uint32_t freeCount() const { return ranges_.freeCount(); }
    std::map<uint32_t, uint32_t> freeRanges() const { return ranges_.freeRanges(); }

    // Slot `index` of the CPU heap.
    D3D12_CPU_DESCRIPTOR_HANDLE cpuHandleOfSlot(uint32_t index) const { return {SIZE_T(cpuStart_ + uint64_t(index) * increment_)}; }
    // Slot `index` of the shader-visible heap, as CPU and as GPU handle.
    D3D12_CPU_DESCRIPTOR_HANDLE getCPUHandleAt(uint32_t index) const { return {SIZE_T(shaderCpuStart_ + uint64_t(index) * increment_)}; }
    // The index is widened before multiplying. With an increment of 32 bytes, slot 3 lies 96 bytes
    // after the heap's start.
    D3D12_GPU_DESCRIPTOR_HANDLE getGPUHandleAt(uint32_t index) const { return {gpuStart_ + uint64_t(index) * increment_}; }
    // Direct3D 12 allows shader-visible heaps for views and samplers only, so this is false for
    // render-target and depth-stencil heaps, and their shader handles must not be used.
    bool shaderVisible() const { return shaderHeap_ != nullptr; }
    ID3D12DescriptorHeap *shaderHeap() const { return shaderHeap_; }
    D3D12_DESCRIPTOR_HEAP_TYPE type() const { return type_; }

private:
    D3D12DescriptorSlotRanges ranges_;
    D3D12_DESCRIPTOR_HEAP_TYPE type_;
    ID3D12DescriptorHeap *cpuHeap_ = nullptr;
    ID3D12DescriptorHeap *shaderHeap_ = nullptr;
    uint64_t cpuStart_ = 0, shaderCpuStart_ = 0, gpuStart_ = 0;
    // The byte distance between neighbouring slots. It depends on the device and the heap type, so
    // it cannot be a constant.
    uint32_t increment_ = 0;
};

constexpr uint32_t D3D12ViewHeapSize = 65536;
// Much smaller than the view heap: Direct3D 12 traditionally limits a shader-visible sampler heap
// to 2048 descriptors.
constexpr uint32_t D3D12SamplerHeapSize = 1024;
constexpr uint32_t D3D12TargetHeapSize = 16384;

// Owner of the adapter layer. Devices keep a plain pointer back to it, so it has to outlive each
// device it created.
class D3D12Interface final : public RenderInterface {
public:
    explicit D3D12Interface(std::unique_ptr<D3D12AdapterLayer> layer);
    std::unique_ptr<RenderDevice> createDevice() override;
    const RenderInterfaceCapabilities &getCapabilities() const override { return capabilities_; }
    // Check this before calling adapterLayer(), which dereferences the layer without a test.
    bool isValid() const override { return layer_ != nullptr; }

    D3D12AdapterLayer &adapterLayer() const { return *layer_; }

private:
    std::unique_ptr<D3D12AdapterLayer> layer_;
    RenderInterfaceCapabilities capabilities_;
};

// The interface over a given adapter layer (tests wrap the platform's); null without one.
std::unique_ptr<RenderInterface> createD3D12Interface(std::unique_ptr<D3D12AdapterLayer> layer);

// The hub of the back end: other objects reach the native device, the memory allocator and the
// heap allocators through their pointer to it. It must therefore be destroyed after everything it
// created.
class D3D12Device final : public RenderDevice {
public:
    explicit D3D12Device(D3D12Interface *renderInterface);
    ~D3D12Device() override;

    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc &desc) override;
    std::unique_ptr<RenderShader> createShader(const void *data, uint64_t size, const char *entryPointName,
                                               RenderShaderFormat format) override;
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc &desc) override;
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc &desc) override;
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc &desc) override;
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc &desc,
                                                             const RenderPipeline *previousPipeline) override;
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) override;
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc &desc) override;
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc &desc) override;
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc &desc) override;
    std::unique_ptr<RenderCommandFence> createCommandFence() override;
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc &desc) override;
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo &buildInfo, const RenderBottomLevelASMesh *meshes,
                                   uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) override;
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo &buildInfo, const RenderTopLevelASInstance *instances,
                                uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) override;
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo &tableInfo, const RenderShaderBindingGroups &groups,
                                   const RenderPipeline *pipeline, RenderDescriptorSet **descriptorSets,
                                   uint32_t descriptorSetCount) override;
    const RenderDeviceCapabilities &getCapabilities() const override { return capabilities_; }
    const RenderDeviceDescription &getDescription() const override { return description_; }
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override;
    bool queryReservedA() const override { return false; }
    bool queryReservedB() const override { return false; }
    // A constructor cannot return an error, so a failed set-up shows up as a null d3d.
    bool isValid() const override { return d3d != nullptr; }

    // A raw interface pointer with no automatic release. A destructor's body runs before the
    // members are destroyed, so members that still need this pointer must be dropped before it is
    // released.
    D3D12DeviceApi *d3d = nullptr;
    D3D12Interface *renderInterface = nullptr;
    // Means the same adapter in every call on the adapter layer that takes an index, such as
    // createDevice() and driverVersion().
    size_t adapterIndex = 0; // of the interface's adapter layer
    std::unique_ptr<D3D12MemoryAllocator> allocator;
    // Starts at the lowest shader model Direct3D 12 knows, which holds until a higher one is
    // established.
    D3D_SHADER_MODEL shaderModel = D3D_SHADER_MODEL_5_1;
    std::unique_ptr<D3D12PipelineLayout> rtDummyGlobalPipelineLayout;
    std::unique_ptr<D3D12PipelineLayout> rtDummyLocalPipelineLayout;
    // The raytracing interfaces; held only while the raytracing capability is true.
    std::unique_ptr<D3D12RaytracingApi> raytracing;
    // Descriptor sets reserve their runs in the view and sampler heaps; textures used as targets
    // take slots in the colour or the depth heap.
    std::unique_ptr<D3D12DescriptorHeapAllocator> viewHeapAllocator;
    std::unique_ptr<D3D12DescriptorHeapAllocator> samplerHeapAllocator;
    std::unique_ptr<D3D12DescriptorHeapAllocator> colorTargetHeapAllocator;
    std::unique_ptr<D3D12DescriptorHeapAllocator> depthTargetHeapAllocator;
    RenderDeviceCapabilities capabilities_;
    RenderDeviceDescription description_;

private:
    bool probeDescriptorIndexing() const;
};

// Buffers and textures refer to their pool, while the pool's own class comes later.
class D3D12Pool;

// A native buffer together with its memory. A failed creation leaves `resource` null, which is
// what isValid() reports.
class D3D12Buffer final : public RenderBuffer {
public:
    D3D12Buffer(D3D12Device *device, D3D12Pool *pool, const RenderBufferDesc &desc);
    ~D3D12Buffer() override;
    void *map(uint32_t subresource, const RenderRange *readRange) override;
    void unmap(uint32_t subresource, const RenderRange *writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string &name) override;
    bool isValid() const override { return resource != nullptr; }

    ID3D12Resource *resource = nullptr;
    // Direct3D 12 transitions name the old state as well as the new one, so the current state is
    // kept beside the resource. There is one value for the whole object, not one per command list.
    D3D12_RESOURCE_STATES resourceStates = D3D12_RESOURCE_STATE_COMMON;
    D3D12Device *device = nullptr;
    // The memory must outlast the placed resource. As a member it is destroyed after the
    // destructor's body, so a release made there comes first.
    std::unique_ptr<D3D12Allocation> allocation;
    // Does not keep the pool alive.
    D3D12Pool *pool = nullptr;
    RenderBufferDesc desc;
};

class D3D12BufferFormattedView final : public RenderBufferFormattedView {
public:
    // Only stores the pair. No descriptor is written and no heap slot is taken, so a view costs
    // nothing to drop but must not outlive its buffer.
    D3D12BufferFormattedView(D3D12Buffer *buffer, RenderFormat format) : format(format), buffer(buffer) {}
    bool isValid() const override { return buffer != nullptr; }

    RenderFormat format;
    D3D12Buffer *buffer;
};

// A texture with its memory, its tracked state and, when it serves as a target, its slots in a
// target heap. For swap-chain textures the fields start at their defaults, so `device` is null
// until it is filled in.
class D3D12Texture final : public RenderTexture {
public:
    // A swap-chain texture: its resource is set by the swap chain.
    D3D12Texture() = default;
    D3D12Texture(D3D12Device *device, D3D12Pool *pool, const RenderTextureDesc &desc);
    ~D3D12Texture() override;
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc &desc) override;
    void setName(const std::string &name) override;
    bool isValid() const override { return resource != nullptr; }

    // Writes the render-target view (or the two depth-stencil views) of the texture.
    void createDescriptorSlots();
    // The heap allocators do not track owners, so slots that are not handed back stay taken.
    void releaseDescriptorSlots();

    ID3D12Resource *resource = nullptr;
    D3D12_RESOURCE_STATES resourceStates = D3D12_RESOURCE_STATE_COMMON;
    // The renderer's own notion of layout, tracked next to the native state; UNKNOWN until a first
    // use is recorded.
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;
    D3D12Device *device = nullptr;
    std::unique_ptr<D3D12Allocation> allocation;
    D3D12Pool *pool = nullptr;
    RenderTextureDesc desc;
    // The first slot of a consecutive run whose length is targetEntryCount: index 40 with a count
    // of 2 covers slots 40 and 41. D3D12NoSlot means that none is held.
    uint32_t targetHeapIndex = D3D12NoSlot;
    uint32_t targetEntryCount = 0; // 0 none, 1 one render-target view, 2 two depth-stencil views
    // Tells which heap targetHeapIndex belongs to. Both target heaps number their slots from 0, so
    // the index alone would be ambiguous, and freeing in the wrong heap would release somebody
    // else's slot.
    bool targetHeapDepth = false;
};

// The native parameters of a view, worked out once. It holds no descriptor and no slot, and its
// texture must stay alive as long as it is used.
class D3D12TextureView final : public RenderTextureView {
public:
    D3D12TextureView(D3D12Texture *texture, const RenderTextureViewDesc &desc);
    bool isValid() const override { return texture != nullptr; }

    DXGI_FORMAT format;
    D3D12Texture *texture;
    RenderTextureViewDimension dimension;
    uint32_t mipLevels;
    uint32_t mipSlice;
    // The packed form from toShader4ComponentMapping(). Identity is 0x1688 and not 0, so a zeroed
    // field is no substitute.
    uint32_t shader4ComponentMapping;
};

class D3D12Sampler final : public RenderSampler {
public:
    D3D12Sampler(D3D12Device *device, const RenderSamplerDesc &desc);
    // A Direct3D 12 sampler is a description that gets written into a heap, so there is no native
    // object whose creation could fail.
    bool isValid() const override { return true; }

    D3D12_SAMPLER_DESC samplerDesc = {};
    D3D12Device *device;
    // Kept because samplerDesc cannot hold them: it stores the border as four floats and has no
    // visibility, whereas a static sampler in a root signature needs a border enum and a
    // visibility.
    RenderBorderColor borderColor;
    RenderShaderVisibility shaderVisibility;
};

// Buffers and textures created here keep a plain pointer to the pool, so they must be destroyed
// before it.
class D3D12Pool final : public RenderPool {
public:
    D3D12Pool(D3D12Device *device, const RenderPoolDesc &desc);
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) override;
    bool isValid() const override { return memoryPool != nullptr; }

    std::unique_ptr<D3D12MemoryPool> memoryPool;
    D3D12Device *device;
    RenderPoolDesc desc;
};

// A run of view slots and a run of sampler slots, addressed by one descriptor index. Two runs are
// needed because Direct3D 12 keeps samplers in a heap of their own. Writes are noted as dirty, so
// that only the changed part has to reach the shader-visible heap.
class D3D12DescriptorSet final : public RenderDescriptorSet {
public:
    D3D12DescriptorSet(D3D12Device *device, const RenderDescriptorSetDesc &desc);
    ~D3D12DescriptorSet() override;
    void setBuffer(uint32_t descriptorIndex, const RenderBuffer *buffer, uint64_t bufferSize,
                   const RenderBufferStructuredView *bufferStructuredView,
                   const RenderBufferFormattedView *bufferFormattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture *texture, RenderTextureLayout textureLayout,
                    const RenderTextureView *textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler *sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex,
                                  const RenderAccelerationStructure *accelerationStructure) override;
    bool isValid() const override { return true; }

    // The heap slot of a descriptor index and the heap it is in; D3D12NoSlot (after a message)
    // when the index lies outside the set.
    uint32_t slotOf(uint32_t descriptorIndex, bool *sampler) const;
    RenderDescriptorRangeType typeOf(uint32_t descriptorIndex) const;

    // One reserved run and the part of it written since the last copy. A single start and count
    // can only describe one stretch, so writes 6 slots apart need a span of 7 that includes the
    // untouched slots between them.
    struct SlotRun {
        uint32_t base = D3D12NoSlot;
        uint32_t count = 0;
        uint32_t dirtyStart = 0;
        uint32_t dirtyCount = 0;
        void markDirty(uint32_t slot);
    };

    D3D12Device *device;
    SlotRun views;
    SlotRun samplers;
    // Offsets here are relative to the set; adding views.base or samplers.base turns them into
    // heap slots.
    D3D12DescriptorSetSlots layout;

private:
    // `sampler` is the flag that slotOf() reports for the same index. Mixing the two up would mark
    // a slot number in the wrong heap.
    void markWritten(bool sampler, uint32_t slot) { (sampler ? samplers : views).markDirty(slot); }
};

// The targets of a pass with their descriptor handles looked up in advance. Textures are referred
// to and not owned.
class D3D12Framebuffer final : public RenderFramebuffer {
public:
    D3D12Framebuffer(D3D12Device *device, const RenderFramebufferDesc &desc);
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    bool isValid() const override { return true; }

    D3D12Device *device;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<const D3D12Texture *> colorTargets;
    const D3D12Texture *depthTarget = nullptr;
    // CPU handles suffice, since Direct3D 12 binds render targets from heaps that are not
    // shader-visible. A handle is a bare address: once the texture gives up its slots it is stale,
    // and the framebuffer has to be created again.
    std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> colorHandles;
    D3D12_CPU_DESCRIPTOR_HANDLE depthHandle = {};
};

// A stretch of an existing buffer, not a resource of its own, so the buffer has to live at least
// as long.
class D3D12AccelerationStructure final : public RenderAccelerationStructure {
public:
    D3D12AccelerationStructure(D3D12Device *device, const RenderAccelerationStructureDesc &desc);
    bool isValid() const override { return buffer != nullptr; }
    D3D12_GPU_VIRTUAL_ADDRESS gpuAddress() const;

    D3D12Device *device;
    const D3D12Buffer *buffer;
    // Direct3D 12 requires acceleration structures at multiples of 256 bytes: an offset of 512 is
    // fine, 128 is not.
    uint64_t offset;
    uint64_t size;
    RenderAccelerationStructureType type;
};

class D3D12Shader final : public RenderShader {
public:
    D3D12Shader(D3D12Device *device, const void *data, uint64_t size, const char *entryPointName,
                RenderShaderFormat format);
    bool isValid() const override { return !bytes.empty(); }
    // Points into `bytes` without copying, so the result is usable only while this shader exists
    // and `bytes` is unchanged.
    D3D12_SHADER_BYTECODE bytecode() const { return {bytes.data(), bytes.size()}; }

    std::vector<uint8_t> bytes;
    // Stored separately because D3D12_SHADER_BYTECODE carries only a pointer and a size.
    std::string entryPointName;
    D3D12Device *device;
    RenderShaderFormat format;
};

// The root signature plus the tables that translate the renderer's set and range numbers into root
// parameter indices.
class D3D12PipelineLayout final : public RenderPipelineLayout {
public:
    D3D12PipelineLayout(D3D12Device *device, const RenderPipelineLayoutDesc &desc);
    ~D3D12PipelineLayout() override;
    bool isValid() const override { return rootSignature != nullptr; }

    ID3D12RootSignature *rootSignature = nullptr;
    D3D12Device *device;
    // A copy of the caller's ranges; the rangeIndex of the push-constant calls on a command list
    // refers to it.
    std::vector<RenderPushConstantRange> pushConstantRanges;
    // Indexed by set number, as is the sampler list below. A set can need two root parameters
    // because a descriptor table cannot mix samplers with views.
    std::vector<uint32_t> setViewRootIndices;
    std::vector<uint32_t> setSamplerRootIndices;
    uint32_t setCount = 0;
    uint32_t rootCount = 0;
};

class D3D12Pipeline : public RenderPipeline {
public:
    // Lets code that is handed a base pointer, such as setPipeline(), find out which subclass it
    // may cast to.
    enum class Type : uint32_t { Compute = 1, Graphics = 2, Raytracing = 3 };
    D3D12Pipeline(D3D12Device *device, Type type) : device(device), type(type) {}

    D3D12Device *device;
    Type type;
};

class D3D12ComputePipeline final : public D3D12Pipeline {
public:
    D3D12ComputePipeline(D3D12Device *device, const RenderComputePipelineDesc &desc);
    ~D3D12ComputePipeline() override;
    // Named programs exist in raytracing pipelines only, so any name gives an empty result here.
    RenderPipelineProgram getProgram(const std::string &) const override { return {}; }
    bool isValid() const override { return state != nullptr; }

    ID3D12PipelineState *state = nullptr;
};

class D3D12GraphicsPipeline final : public D3D12Pipeline {
public:
    D3D12GraphicsPipeline(D3D12Device *device, const RenderGraphicsPipelineDesc &desc);
    ~D3D12GraphicsPipeline() override;
    RenderPipelineProgram getProgram(const std::string &) const override { return {}; }
    bool isValid() const override { return state != nullptr; }

    ID3D12PipelineState *state = nullptr;
    std::vector<RenderInputSlot> inputSlots;
    // The native pipeline state records only the broad class, such as triangles. The exact
    // topology, list or strip, is command-list state, so it is kept here for checkTopology() to
    // apply.
    D3D_PRIMITIVE_TOPOLOGY topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
};

// A state object with its named programs. On a device without raytracing it holds nothing.
class D3D12RaytracingPipeline final : public D3D12Pipeline {
public:
    D3D12RaytracingPipeline(D3D12Device *device, const RenderRaytracingPipelineDesc &desc,
                            const RenderPipeline *previousPipeline);
    ~D3D12RaytracingPipeline() override;
    RenderPipelineProgram getProgram(const std::string &name) const override;
    // Both are needed: shader identifiers are obtained through the properties interface of the
    // state object.
    bool isValid() const override { return stateObject != nullptr && stateObjectProperties != nullptr; }

    ID3D12StateObject *stateObject = nullptr;
    ID3D12StateObjectProperties *stateObjectProperties = nullptr;
    // These point into memory of the state object, so they are void once it is released.
    std::vector<const uint8_t *> programShaderIdentifiers; // 32 bytes each, in program-index order
    RaytracingProgramMap nameProgramMap;
    // Borrowed; the layout has to outlive the pipeline.
    const RenderPipelineLayout *pipelineLayout = nullptr;
};

// Records commands and remembers what is currently bound, because some renderer calls only make
// sense relative to earlier ones. The remembered state belongs to a single recording and has to
// start afresh with the next, as a reset native list forgets its bindings too.
class D3D12CommandList final : public RenderCommandList {
public:
    D3D12CommandList(D3D12Device *device, RenderCommandListType type);
    ~D3D12CommandList() override;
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
    // Set the layout before the compute push constants and descriptor sets: it supplies their root
    // parameter indices, and switching to another root signature discards the arguments bound so
    // far.
    void setComputePipelineLayout(const RenderPipelineLayout *pipelineLayout) override;
    void setComputePushConstants(uint32_t rangeIndex, const void *data) override;
    void setComputeDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const RenderPipelineLayout *pipelineLayout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void *data) override;
    void setGraphicsDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) override;
    // DispatchRays uses the compute root signature, so raytracing and compute share one binding
    // point and setting one layout displaces the other.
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
    void clearDepth(bool clearDepth, float depthValue, const RenderRect *clearRects, uint32_t clearRectsCount) override;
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
    bool isValid() const override { return list != nullptr; }

    // Binds the device's shader-visible view and sampler heaps once per recording.
    void checkDescriptorHeaps();

    // The barriers the calling thread's last barriers() call recorded (its scratch array).
    static const std::vector<D3D12_RESOURCE_BARRIER> &lastRecordedBarriers();

    D3D12ListApi *list = nullptr;
    ID3D12GraphicsCommandList4 *raytracingList = nullptr; // of `list`; null without raytracing
    // Direct3D 12 forbids resetting an allocator while the GPU still runs commands from it. With
    // one allocator per list, a submitted list must have finished before it is recorded again.
    ID3D12CommandAllocator *commandAllocator = nullptr;
    D3D12Device *device;
    RenderCommandListType type;
    // Borrowed for the recording; attachmentIndex in clearColor() refers to the targets of this
    // framebuffer.
    const D3D12Framebuffer *targetFramebuffer = nullptr;
    const D3D12PipelineLayout *activeComputePipelineLayout = nullptr;
    const D3D12PipelineLayout *activeGraphicsPipelineLayout = nullptr;
    const D3D12GraphicsPipeline *activeGraphicsPipeline = nullptr;
    // The topology last given to the native list, compared with that of the active pipeline so
    // that it is set again only on a change.
    D3D_PRIMITIVE_TOPOLOGY activeTopology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    bool targetFramebufferSamplePositionsSet = false;
    // Heap bindings do not survive a reset of the list, so this has to be false at the start of
    // each recording. The heaps must be bound before any descriptor table that points into them.
    bool descriptorHeapsSet = false;
    bool activeSamplePositions = false;
    bool open = false;

private:
    // The common path of the public descriptor-set calls. `compute` chooses between the compute
    // and the graphics binding point.
    void setDescriptorSet(D3D12DescriptorSet *set, uint32_t setIndex, bool compute);
    void applySamplePositions(const D3D12Texture *texture);
    // Sample positions are state of the native list and stay in force until changed, so custom
    // ones must be undone before work that expects the standard pattern.
    void resetSamplePositions();
    void checkFramebufferSamplePositions();
    void checkTopology();
};

// Submits lists and orders them against other work through semaphores and fences.
class D3D12CommandQueue final : public RenderCommandQueue {
public:
    D3D12CommandQueue(D3D12Device *device, RenderCommandListType type);
    ~D3D12CommandQueue() override;
    std::unique_ptr<RenderCommandList> createCommandList(RenderCommandListType type) override;
    // Made from a queue because Direct3D 12 presents are queued on one; that queue has to outlive
    // the swap chain.
    std::unique_ptr<RenderSwapChain> createSwapChain(RenderWindow renderWindow, uint32_t textureCount,
                                                     RenderFormat format) override;
    void executeCommandLists(const RenderCommandList **commandLists, uint32_t commandListCount,
                             RenderCommandSemaphore **waitSemaphores, uint32_t waitSemaphoreCount,
                             RenderCommandSemaphore **signalSemaphores, uint32_t signalSemaphoreCount,
                             RenderCommandFence *signalFence) override;
    void waitForCommandFence(RenderCommandFence *fence) override;
    bool isValid() const override { return queue != nullptr; }

    ID3D12CommandQueue *queue = nullptr;
    D3D12Device *device;
    RenderCommandListType type;
};

// Lets the CPU wait for submitted work. The GPU raises the fence to a value, and the event wakes
// the waiting thread.
class D3D12CommandFence final : public RenderCommandFence {
public:
    explicit D3D12CommandFence(D3D12Device *device);
    ~D3D12CommandFence() override;
    bool isValid() const override { return fence != nullptr; }

    ID3D12Fence *fence = nullptr;
    D3D12Device *device;
    // Held by pointer, so its address, and with it the handle used off Windows, never changes.
    std::unique_ptr<D3D12Event> event;
    // Values only rise: once 1 has been signalled this holds 2, and a wait for that submission is
    // a wait for 1.
    uint64_t fenceValue = 1; // the next value signalled
};

// Orders work between queues. Direct3D 12 has no semaphore object, so a fence fills the role; the
// waiting is done by the queues, hence there is no event.
class D3D12CommandSemaphore final : public RenderCommandSemaphore {
public:
    explicit D3D12CommandSemaphore(D3D12Device *device);
    ~D3D12CommandSemaphore() override;
    bool isValid() const override { return fence != nullptr; }

    ID3D12Fence *fence = nullptr;
    D3D12Device *device;
    uint64_t semaphoreValue = 0; // the value the next wait waits for
};

// Presents a window's buffers and exposes them as textures. The present engine hides the
// platform's swap chain, and the textures wrap buffers that it owns.
class D3D12SwapChain final : public RenderSwapChain {
public:
    D3D12SwapChain(D3D12CommandQueue *commandQueue, RenderWindow renderWindow, uint32_t textureCount,
                   RenderFormat format);
    ~D3D12SwapChain() override;
    bool present(uint32_t textureIndex, RenderCommandSemaphore **waitSemaphores,
                 uint32_t waitSemaphoreCount) override;
    void wait() override;
    // DXGI resizes only when no buffer is referenced, so releaseTextures() has to come before the
    // engine's resize and fetchTextures() after it. The GPU must have finished with the old
    // buffers by then.
    bool resize() override;
    bool needsResize() const override;
    // Only stores the flag, so a change shows from the next present() on.
    void setVsyncEnabled(bool vsyncEnabled) override { vsyncEnabled_ = vsyncEnabled; }
    bool isVsyncEnabled() const override { return vsyncEnabled_; }
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    RenderTexture *getTexture(uint32_t textureIndex) override {
        // Tests the vector's real size and not textureCount, so the result is null whenever no
        // textures are held.
        return textureIndex < textures.size() ? &textures[textureIndex] : nullptr;
    }
    uint32_t getTextureCount() const override { return textureCount; }
    bool acquireTexture(RenderCommandSemaphore *signalSemaphore, uint32_t *textureIndex) override;
    RenderWindow getWindow() const override { return renderWindow; }
    bool isEmpty() const override;
    uint32_t getRefreshRate() const override { return 0; }
    bool isValid() const override { return engine != nullptr; }

    // Declared before `textures`, so the textures are destroyed first.
    std::unique_ptr<D3D12PresentEngine> engine;
    D3D12CommandQueue *commandQueue;
    RenderWindow renderWindow;
    // The elements can be neither copied nor moved, so the vector must be created at its full
    // size; push_back or resize would not compile. Pointers from getTexture() stay valid until it
    // is replaced or cleared.
    std::vector<D3D12Texture> textures;
    uint32_t textureCount;
    RenderFormat format;
    DXGI_FORMAT nativeFormat;
    uint32_t width = 0;
    uint32_t height = 0;

private:
    void fetchTextures();
    void releaseTextures();

    bool vsyncEnabled_ = true;
};

} // namespace Vexel
