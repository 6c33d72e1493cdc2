/*
 * Records and submits Direct3D 12 work for the renderer: command lists, queues, fences, semaphores
 * and the swap chain. A list is opened with begin, takes state, draws, copies and barriers, and is
 * closed with end before a queue executes it. Resource states live in the buffer and texture
 * objects and change while recording, so lists must run in the order they were recorded. Sample
 * positions, primitive topology and descriptor heaps are set lazily, just before a draw, clear or
 * binding needs them. The swap chain borrows its buffers from the adapter layer's present engine
 * and returns them before each resize.
 */
#include "renderer/rhi/d3d12/d3d12_interface.h"

#include "renderer/rhi/render_format.h"
#include "renderer/rhi/render_report.h"

#include <algorithm>
#include <thread>

namespace Vexel {

namespace {

// Per-thread scratch arrays, reused by every list recorded on the thread.
struct ListScratch {
    // The members keep their capacity between calls, so recording settles into making no
    // allocations. Their contents last only until the next use of the same member on the same
    // thread.
    std::vector<D3D12_RESOURCE_BARRIER> barriers;
    std::vector<D3D12_SAMPLE_POSITION> samplePositions;
    std::vector<D3D12_VERTEX_BUFFER_VIEW> vertexViews;
    std::vector<D3D12_VIEWPORT> viewports;
    std::vector<D3D12_RECT> rects;
    std::vector<ID3D12CommandList *> lists;
};

// The returned reference is to thread-local storage, so lists can be recorded on several threads
// at once without locks, but a pointer into it must not be handed to another thread.
ListScratch &scratch() {
    thread_local ListScratch lists;
    return lists;
}

// Unrecognised types map to DIRECT here. The constructors therefore test knownListType first, so
// that a type outside the three does not quietly become a direct list or queue.
D3D12_COMMAND_LIST_TYPE toListType(RenderCommandListType type) {
    switch (type) {
    case RenderCommandListType::COMPUTE: return D3D12_COMMAND_LIST_TYPE_COMPUTE;
    case RenderCommandListType::COPY: return D3D12_COMMAND_LIST_TYPE_COPY;
    default: return D3D12_COMMAND_LIST_TYPE_DIRECT;
    }
}

bool knownListType(RenderCommandListType type) {
    return type == RenderCommandListType::DIRECT || type == RenderCommandListType::COMPUTE ||
           type == RenderCommandListType::COPY;
}

const D3D12_RESOURCE_STATES kShaderResource =
    D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;

// The checks run from most to least specific and the first match wins. A buffer with both VERTEX
// and INDEX flags read by GRAPHICS gets the vertex and constant state, because that test precedes
// the index one.
D3D12_RESOURCE_STATES bufferTargetState(const D3D12Buffer &buffer, RenderBarrierStages stages,
                                        RenderBufferAccessBits access) {
    const RenderBufferFlags flags = buffer.desc.flags;
#ifdef _WIN32
    // An acceleration structure buffer has to stay in this one state for its whole life, so it
    // outranks whatever stages and access were asked for.
    if (any(flags & RenderBufferFlags::ACCELERATION_STRUCTURE))
        return D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE;
#endif
    // Only a pure read or a pure write has a copy state. READ and WRITE together pass through: the
    // buffer goes to UNORDERED_ACCESS if it has that flag, otherwise to COMMON.
    if (stages == RenderBarrierStages::COPY) {
        if (access == RenderBufferAccessBits::WRITE) return D3D12_RESOURCE_STATE_COPY_DEST;
        if (access == RenderBufferAccessBits::READ) return D3D12_RESOURCE_STATE_COPY_SOURCE;
    }
    if (any(access & RenderBufferAccessBits::WRITE) && any(flags & RenderBufferFlags::UNORDERED_ACCESS))
        return D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
    if (stages == RenderBarrierStages::GRAPHICS_AND_COMPUTE && access == RenderBufferAccessBits::READ)
        return kShaderResource;
    if (stages == RenderBarrierStages::GRAPHICS && access == RenderBufferAccessBits::READ) {
        if (any(flags & (RenderBufferFlags::VERTEX | RenderBufferFlags::CONSTANT)))
            return D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER;
        if (any(flags & RenderBufferFlags::INDEX)) return D3D12_RESOURCE_STATE_INDEX_BUFFER;
        return D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
    }
    // A read by COMPUTE alone also ends here. D3D12 promotes a buffer in COMMON implicitly to the
    // state its first use needs.
    return D3D12_RESOURCE_STATE_COMMON;
}

// Unlike buffers, textures are placed by their layout; stages only narrow SHADER_READ to the pixel
// or non-pixel state, and any other combination of stages gets both.
D3D12_RESOURCE_STATES textureTargetState(const D3D12Texture &texture, RenderBarrierStages stages,
                                         RenderTextureLayout layout) {
    switch (layout) {
    case RenderTextureLayout::GENERAL:
        return any(texture.desc.flags & RenderTextureFlags::UNORDERED_ACCESS) ? D3D12_RESOURCE_STATE_UNORDERED_ACCESS
                                                                              : D3D12_RESOURCE_STATE_COMMON;
    case RenderTextureLayout::SHADER_READ:
        if (stages == RenderBarrierStages::GRAPHICS) return D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
        if (stages == RenderBarrierStages::COMPUTE) return D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
        return kShaderResource;
    case RenderTextureLayout::COLOR_WRITE: return D3D12_RESOURCE_STATE_RENDER_TARGET;
    case RenderTextureLayout::DEPTH_WRITE: return D3D12_RESOURCE_STATE_DEPTH_WRITE;
    // The depth-read state is combined with the shader states so that a shader can sample the
    // depth image while it is still bound for depth testing.
    case RenderTextureLayout::DEPTH_READ: return D3D12_RESOURCE_STATE_DEPTH_READ | kShaderResource;
    case RenderTextureLayout::COPY_SOURCE: return D3D12_RESOURCE_STATE_COPY_SOURCE;
    case RenderTextureLayout::COPY_DEST: return D3D12_RESOURCE_STATE_COPY_DEST;
    case RenderTextureLayout::RESOLVE_SOURCE: return D3D12_RESOURCE_STATE_RESOLVE_SOURCE;
    case RenderTextureLayout::RESOLVE_DEST: return D3D12_RESOURCE_STATE_RESOLVE_DEST;
    default: return D3D12_RESOURCE_STATE_COMMON;
    }
}

// The barrier covers all subresources, which is what lets each resource be tracked with a single
// state instead of one per mip level or layer.
D3D12_RESOURCE_BARRIER transition(ID3D12Resource *resource, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after) {
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = resource;
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = before;
    barrier.Transition.StateAfter = after;
    return barrier;
}

// An unordered access barrier changes no state; it makes earlier shader writes to the resource
// finish before later accesses begin.
D3D12_RESOURCE_BARRIER unorderedAccess(ID3D12Resource *resource) {
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
    barrier.UAV.pResource = resource;
    return barrier;
}

// A missing buffer gives address 0, a null view, and the offset is then ignored. Otherwise the
// offset in bytes is added to the start of the resource.
D3D12_GPU_VIRTUAL_ADDRESS addressOf(const RenderBufferReference &reference) {
    const auto *buffer = static_cast<const D3D12Buffer *>(reference.ref);
    if (buffer == nullptr || buffer->resource == nullptr) return 0;
    return buffer->resource->GetGPUVirtualAddress() + reference.offset;
}

// The result is the thread's shared rectangle array, so it must be used before the next toRects
// call on this thread. A count of 0 gives an empty array and never touches rects.
const std::vector<D3D12_RECT> &toRects(const RenderRect *rects, uint32_t count) {
    auto &out = scratch().rects;
    out.clear();
    for (uint32_t i = 0; i < count; i++) out.push_back({rects[i].left, rects[i].top, rects[i].right, rects[i].bottom});
    return out;
}

} // namespace

// Command lists.

D3D12CommandList::D3D12CommandList(D3D12Device *device, RenderCommandListType type) : device(device), type(type) {
    // With an unknown type both the allocator and the list stay null, and nothing is reported.
    if (!knownListType(type)) return;
    HRESULT hr = device->d3d->CreateCommandAllocator(toListType(type), IID_ID3D12CommandAllocator,
                                                     reinterpret_cast<void **>(&commandAllocator));
    if (FAILED(hr)) {
        reportRenderMessagef("CreateCommandAllocator failed with error code 0x%lX.", hresultCode(hr));
        return;
    }
    hr = device->d3d->CreateCommandList(0, toListType(type), commandAllocator, nullptr, VELK_IID_LIST,
                                        reinterpret_cast<void **>(&list));
    if (FAILED(hr)) {
        reportRenderMessagef("CreateCommandList failed with error code 0x%lX.", hresultCode(hr));
        return;
    }
    // D3D12 creates lists already open, while begin resets the list, which requires a closed one.
    // Without this Close the first begin would fail.
    list->Close();
    // The raytracing commands are reached through a second interface onto the same list. It stays
    // null on devices without raytracing, and setPipeline tests for that.
    if (device->raytracing != nullptr) raytracingList = device->raytracing->commands(list);
}

D3D12CommandList::~D3D12CommandList() {
    // The list goes before the allocator that holds its recorded commands.
    releaseApi(list);
    releaseApi(commandAllocator);
}

// Resetting the allocator reuses the memory of the commands recorded before, so the GPU must have
// finished the previous submission of this list. The caller ensures that, for instance with
// waitForCommandFence.
void D3D12CommandList::begin() {
    commandAllocator->Reset();
    list->Reset(commandAllocator, nullptr);
    open = true;
}

void D3D12CommandList::end() {
    // This records a command, so it has to come before Close.
    if (activeSamplePositions) resetSamplePositions();
    list->Close();
    open = false;
    // Resetting a D3D12 list forgets its bindings, so the cached copies are dropped as well. If
    // one survived, the lazy checks of the next recording would take the heaps or topology as
    // already set and skip them.
    targetFramebuffer = nullptr;
    targetFramebufferSamplePositionsSet = false;
    descriptorHeapsSet = false;
    activeComputePipelineLayout = nullptr;
    activeGraphicsPipelineLayout = nullptr;
    activeGraphicsPipeline = nullptr;
    activeTopology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
}

// This is the batch of the last barriers call on the calling thread, whichever list made it.
// Barriers of depth targets with custom sample positions are not in it, since those are recorded
// one at a time.
const std::vector<D3D12_RESOURCE_BARRIER> &D3D12CommandList::lastRecordedBarriers() { return scratch().barriers; }

// Each resource's tracked state supplies the "before" side and is then moved to the target, so
// callers name only the new use. No lock guards the tracked states: two threads must not record
// barriers for the same resource at once.
void D3D12CommandList::barriers(RenderBarrierStages stages, const RenderBufferBarrier *bufferBarriers,
                                uint32_t bufferBarriersCount, const RenderTextureBarrier *textureBarriers,
                                uint32_t textureBarriersCount) {
    auto &batch = scratch().barriers;
    batch.clear();
    for (uint32_t i = 0; i < bufferBarriersCount; i++) {
        auto *buffer = static_cast<D3D12Buffer *>(bufferBarriers[i].buffer);
        if (buffer == nullptr) continue;
        const D3D12_RESOURCE_STATES target = bufferTargetState(*buffer, stages, bufferBarriers[i].accessBits);
        // A resource already in the target state needs no transition. If it can be written as
        // unordered access it still gets a barrier, so that two dispatches in a row writing the
        // same buffer are ordered.
        if (target != buffer->resourceStates)
            batch.push_back(transition(buffer->resource, buffer->resourceStates, target));
        else if (any(buffer->desc.flags & (RenderBufferFlags::ACCELERATION_STRUCTURE | RenderBufferFlags::UNORDERED_ACCESS)))
            batch.push_back(unorderedAccess(buffer->resource));
        // The state is updated while recording, not when the GPU gets there, so a later barrier,
        // in this list or the next one, starts from it.
        buffer->resourceStates = target;
    }
    bool separateDepthBarrier = false;
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        auto *texture = static_cast<D3D12Texture *>(textureBarriers[i].texture);
        if (texture == nullptr) continue;
        const D3D12_RESOURCE_STATES target = textureTargetState(*texture, stages, textureBarriers[i].layout);
        D3D12_RESOURCE_BARRIER barrier = {};
        bool record = true;
        if (target != texture->resourceStates)
            barrier = transition(texture->resource, texture->resourceStates, target);
        else if (any(texture->desc.flags & RenderTextureFlags::UNORDERED_ACCESS))
            barrier = unorderedAccess(texture->resource);
        else
            record = false;
        // State and layout are stored even when no barrier is recorded, because different layouts
        // can share a state. GENERAL without the unordered access flag and the default case both
        // give COMMON, yet the layout still changes.
        texture->resourceStates = target;
        texture->layout = textureBarriers[i].layout;
        if (!record) continue;
        const bool customDepth = any(texture->desc.flags & RenderTextureFlags::DEPTH_TARGET) &&
                                 texture->desc.multisampling.sampleCount > 1 &&
                                 texture->desc.multisampling.sampleLocationsEnabled;
        // All three conditions matter: only a multisampled depth target with its own sample
        // locations needs the positions set around its transition. Such a barrier goes straight
        // into the list, ahead of the batch recorded after the loop.
        if (customDepth) {
            // Depth data follows the sample positions it was written with.
            applySamplePositions(texture);
            list->ResourceBarrier(1, &barrier);
            separateDepthBarrier = true;
        } else {
            batch.push_back(barrier);
        }
    }
    // The positions are put back to the default once after the loop, not per texture, as each
    // custom depth target sets its own before its barrier.
    if (separateDepthBarrier && activeSamplePositions) resetSamplePositions();
    if (!batch.empty()) list->ResourceBarrier(UINT(batch.size()), batch.data());
}

// A texture without custom locations puts the default positions back, but only if custom ones are
// active, so ordinary textures record no command here.
void D3D12CommandList::applySamplePositions(const D3D12Texture *texture) {
    if (texture == nullptr) return;
    const RenderMultisampling &multisampling = texture->desc.multisampling;
    if (multisampling.sampleLocationsEnabled) {
        auto &positions = scratch().samplePositions;
        positions.clear();
        const uint32_t count = std::min<uint32_t>(multisampling.sampleCount, 16);
        for (uint32_t i = 0; i < count; i++)
            positions.push_back({multisampling.sampleLocations[i].x, multisampling.sampleLocations[i].y});
        // The 1 is the number of pixels in the pattern: every pixel uses the same sample
        // positions.
        list->SetSamplePositions(multisampling.sampleCount, 1, positions.data());
        activeSamplePositions = true;
    } else if (activeSamplePositions) {
        resetSamplePositions();
    }
}

void D3D12CommandList::resetSamplePositions() {
    list->SetSamplePositions(0, 0, nullptr);
    activeSamplePositions = false;
    // Clearing this flag makes the next draw or clear apply the framebuffer's positions again. A
    // copy in the middle of a pass would otherwise leave the following draws on the default
    // pattern.
    targetFramebufferSamplePositionsSet = false;
}

// Runs before each draw and clear but does its work once per bound framebuffer; setFramebuffer and
// resetSamplePositions arm it again. The positions come from the depth target, and without one the
// flag is still set, so the check is not repeated.
void D3D12CommandList::checkFramebufferSamplePositions() {
    if (targetFramebufferSamplePositionsSet || targetFramebuffer == nullptr) return;
    if (targetFramebuffer->depthTarget != nullptr) applySamplePositions(targetFramebuffer->depthTarget);
    targetFramebufferSamplePositionsSet = true;
}

// D3D12 keeps the topology on the list rather than in the pipeline, so it is compared at each draw
// and set only when it differs. Switching between pipelines of equal topology records nothing.
void D3D12CommandList::checkTopology() {
    if (activeGraphicsPipeline != nullptr && activeGraphicsPipeline->topology != activeTopology) {
        list->IASetPrimitiveTopology(activeGraphicsPipeline->topology);
        activeTopology = activeGraphicsPipeline->topology;
    }
}

void D3D12CommandList::dispatch(uint32_t x, uint32_t y, uint32_t z) { list->Dispatch(x, y, z); }

// Sample positions and topology are settled first because the draw uses whatever the list holds at
// that point; drawIndexedInstanced does the same.
void D3D12CommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount,
                                     uint32_t startVertexLocation, uint32_t startInstanceLocation) {
    checkFramebufferSamplePositions();
    checkTopology();
    list->DrawInstanced(vertexCountPerInstance, instanceCount, startVertexLocation, startInstanceLocation);
}

void D3D12CommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                            uint32_t startIndexLocation, int32_t baseVertexLocation,
                                            uint32_t startInstanceLocation) {
    checkFramebufferSamplePositions();
    checkTopology();
    list->DrawIndexedInstanced(indexCountPerInstance, instanceCount, startIndexLocation, baseVertexLocation,
                               startInstanceLocation);
}

// The type tag decides which derived class the pointer is cast to, so it must match the object.
// The pipeline must not be null.
void D3D12CommandList::setPipeline(const RenderPipeline *pipeline) {
    const auto *d3dPipeline = static_cast<const D3D12Pipeline *>(pipeline);
    switch (d3dPipeline->type) {
    case D3D12Pipeline::Type::Compute:
        list->SetPipelineState(static_cast<const D3D12ComputePipeline *>(d3dPipeline)->state);
        break;
    case D3D12Pipeline::Type::Graphics: {
        const auto *graphics = static_cast<const D3D12GraphicsPipeline *>(d3dPipeline);
        list->SetPipelineState(graphics->state);
        // Remembered so that checkTopology can read its topology at the next draw. Compute and
        // graphics share one pipeline slot on a D3D12 list, so after a compute pipeline the
        // graphics one must be set again before drawing.
        activeGraphicsPipeline = graphics;
        break;
    }
    case D3D12Pipeline::Type::Raytracing: {
        const auto *raytracing = static_cast<const D3D12RaytracingPipeline *>(d3dPipeline);
        // Without the raytracing interface or a built state object the call does nothing, and the
        // pipeline set before stays bound.
        if (raytracingList != nullptr && raytracing->stateObject != nullptr) {
            raytracingList->SetPipelineState1(raytracing->stateObject);
        }
        break;
    }
    }
}

// The layout must be set before push constants, which read their range from it, and before
// descriptor sets, which look up their root indices in it.
void D3D12CommandList::setComputePipelineLayout(const RenderPipelineLayout *pipelineLayout) {
    activeComputePipelineLayout = static_cast<const D3D12PipelineLayout *>(pipelineLayout);
    list->SetComputeRootSignature(activeComputePipelineLayout->rootSignature);
}

void D3D12CommandList::setGraphicsPipelineLayout(const RenderPipelineLayout *pipelineLayout) {
    activeGraphicsPipelineLayout = static_cast<const D3D12PipelineLayout *>(pipelineLayout);
    list->SetGraphicsRootSignature(activeGraphicsPipelineLayout->rootSignature);
}

// Raytracing takes its root arguments from the compute root signature, so the layout, push
// constants and descriptor sets for it all go through the compute path.
void D3D12CommandList::setRaytracingPipelineLayout(const RenderPipelineLayout *pipelineLayout) {
    setComputePipelineLayout(pipelineLayout);
}

// The range index is also used as the root parameter index, so the root signature must hold the
// push constant ranges first and in the same order. Sizes round up to whole 32-bit values: a range
// of 6 bytes sends (6 + 3) / 4 = 2 values, so 8 bytes of data must be readable.
void D3D12CommandList::setComputePushConstants(uint32_t rangeIndex, const void *data) {
    const RenderPushConstantRange &range = activeComputePipelineLayout->pushConstantRanges[rangeIndex];
    list->SetComputeRoot32BitConstants(rangeIndex, (range.size + 3) / 4, data, 0);
}

void D3D12CommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void *data) {
    const RenderPushConstantRange &range = activeGraphicsPipelineLayout->pushConstantRanges[rangeIndex];
    list->SetGraphicsRoot32BitConstants(rangeIndex, (range.size + 3) / 4, data, 0);
}

void D3D12CommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void *data) {
    setComputePushConstants(rangeIndex, data);
}

// The two shader-visible heaps are shared by all descriptor sets of the device, so binding them
// once per recording is enough; end clears the flag.
void D3D12CommandList::checkDescriptorHeaps() {
    if (descriptorHeapsSet) return;
    ID3D12DescriptorHeap *heaps[] = {device->viewHeapAllocator->shaderHeap(), device->samplerHeapAllocator->shaderHeap()};
    list->SetDescriptorHeaps(2, heaps);
    descriptorHeapsSet = true;
}

// Brings a set's changed descriptors into the shader-visible heaps, then points the root tables at
// the set. Views and samplers are handled separately because D3D12 keeps them in different heap
// types.
void D3D12CommandList::setDescriptorSet(D3D12DescriptorSet *set, uint32_t setIndex, bool compute) {
    auto copyDirty = [this](D3D12DescriptorSet::SlotRun &run, D3D12DescriptorHeapAllocator &heap) {
        if (run.dirtyCount == 0) return;
        // The destination is the shader-visible heap and the source the CPU-side slots of the same
        // indices. The copy happens now on the CPU, not when the list runs, so slots being changed
        // must not be in use by work the GPU has yet to finish.
        device->d3d->CopyDescriptorsSimple(run.dirtyCount, heap.getCPUHandleAt(run.dirtyStart),
                                           heap.cpuHandleOfSlot(run.dirtyStart), heap.type());
        run.dirtyCount = 0;
    };
    copyDirty(set->views, *device->viewHeapAllocator);
    copyDirty(set->samplers, *device->samplerHeapAllocator);
    checkDescriptorHeaps();
    const D3D12PipelineLayout *layout = compute ? activeComputePipelineLayout : activeGraphicsPipelineLayout;
    // Without a layout, or with an index beyond its sets, nothing is bound. The dirty descriptors
    // have been copied by then, so a later binding of the set need not repeat it.
    if (layout == nullptr || setIndex >= layout->setCount) return;
    // An empty run has no table to point at, so its root index is not read; a set with only
    // samplers binds only the sampler table.
    if (set->views.count > 0) {
        const D3D12_GPU_DESCRIPTOR_HANDLE handle = device->viewHeapAllocator->getGPUHandleAt(set->views.base);
        if (compute)
            list->SetComputeRootDescriptorTable(layout->setViewRootIndices[setIndex], handle);
        else
            list->SetGraphicsRootDescriptorTable(layout->setViewRootIndices[setIndex], handle);
    }
    if (set->samplers.count > 0) {
        const D3D12_GPU_DESCRIPTOR_HANDLE handle = device->samplerHeapAllocator->getGPUHandleAt(set->samplers.base);
        if (compute)
            list->SetComputeRootDescriptorTable(layout->setSamplerRootIndices[setIndex], handle);
        else
            list->SetGraphicsRootDescriptorTable(layout->setSamplerRootIndices[setIndex], handle);
    }
}

void D3D12CommandList::setComputeDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) {
    setDescriptorSet(static_cast<D3D12DescriptorSet *>(descriptorSet), setIndex, true);
}

void D3D12CommandList::setGraphicsDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) {
    setDescriptorSet(static_cast<D3D12DescriptorSet *>(descriptorSet), setIndex, false);
}

void D3D12CommandList::setRaytracingDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) {
    setDescriptorSet(static_cast<D3D12DescriptorSet *>(descriptorSet), setIndex, true);
}

void D3D12CommandList::setIndexBuffer(const RenderIndexBufferView *view) {
    if (view == nullptr) {
        list->IASetIndexBuffer(nullptr);
        return;
    }
    D3D12_INDEX_BUFFER_VIEW d3dView = {};
    d3dView.BufferLocation = addressOf(view->buffer);
    d3dView.SizeInBytes = view->size;
    d3dView.Format = DXGI_FORMAT(toDXGIFormat(view->format));
    list->IASetIndexBuffer(&d3dView);
}

// D3D12 wants the stride in each view while the renderer keeps it in the input slots, so the two
// are matched by slot number. With startSlot 2, views[1] looks for the input slot whose index is
// 3. inputSlots must have at least viewCount entries; null views unbind viewCount slots.
void D3D12CommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView *views, uint32_t viewCount,
                                        const RenderInputSlot *inputSlots) {
    if (views == nullptr) {
        list->IASetVertexBuffers(startSlot, viewCount, nullptr);
        return;
    }
    auto &out = scratch().vertexViews;
    out.clear();
    for (uint32_t i = 0; i < viewCount; i++) {
        D3D12_VERTEX_BUFFER_VIEW view = {};
        view.BufferLocation = addressOf(views[i].buffer);
        view.SizeInBytes = views[i].size;
        view.StrideInBytes = 0; // no matching input slot
        for (uint32_t s = 0; s < viewCount; s++) {
            if (inputSlots[s].index == startSlot + i) {
                view.StrideInBytes = inputSlots[s].stride;
                break;
            }
        }
        out.push_back(view);
    }
    list->IASetVertexBuffers(startSlot, viewCount, out.data());
}

void D3D12CommandList::setViewports(const RenderViewport *viewports, uint32_t count) {
    if (count == 0) return;
    auto &out = scratch().viewports;
    out.clear();
    for (uint32_t i = 0; i < count; i++) {
        const RenderViewport &v = viewports[i];
        out.push_back({v.x, v.y, v.width, v.height, v.minDepth, v.maxDepth});
    }
    list->RSSetViewports(count, out.data());
}

void D3D12CommandList::setScissors(const RenderRect *scissorRects, uint32_t count) {
    if (count == 0) return;
    list->RSSetScissorRects(count, toRects(scissorRects, count).data());
}

// Sample positions are not set here, only marked as pending, so that a framebuffer bound but never
// drawn to costs nothing. Null unbinds all targets and makes later clears return early.
void D3D12CommandList::setFramebuffer(const RenderFramebuffer *framebuffer) {
    if (framebuffer == nullptr) {
        list->OMSetRenderTargets(0, nullptr, FALSE, nullptr);
        targetFramebuffer = nullptr;
        return;
    }
    const auto *d3dFramebuffer = static_cast<const D3D12Framebuffer *>(framebuffer);
    // The FALSE says that the colour handles are an array with one handle per target, not the
    // start of a contiguous range. A framebuffer with only depth passes no array at all.
    list->OMSetRenderTargets(UINT(d3dFramebuffer->colorHandles.size()),
                             d3dFramebuffer->colorHandles.empty() ? nullptr : d3dFramebuffer->colorHandles.data(), FALSE,
                             d3dFramebuffer->depthTarget != nullptr ? &d3dFramebuffer->depthHandle : nullptr);
    targetFramebuffer = d3dFramebuffer;
    targetFramebufferSamplePositionsSet = false;
}

void D3D12CommandList::clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect *clearRects,
                                  uint32_t clearRectsCount) {
    // A clear without a framebuffer, or of an attachment it does not have, is ignored.
    if (targetFramebuffer == nullptr || attachmentIndex >= targetFramebuffer->colorHandles.size()) return;
    checkFramebufferSamplePositions();
    const float color[4] = {colorValue.r, colorValue.g, colorValue.b, colorValue.a};
    const auto &rects = toRects(clearRects, clearRectsCount);
    // D3D12 clears the whole view when the rectangle count is 0, so no rectangles means
    // everything, not nothing.
    list->ClearRenderTargetView(targetFramebuffer->colorHandles[attachmentIndex], color, clearRectsCount,
                                clearRectsCount > 0 ? rects.data() : nullptr);
}

void D3D12CommandList::clearDepth(bool clearDepth, float depthValue, const RenderRect *clearRects,
                                  uint32_t clearRectsCount) {
    if (targetFramebuffer == nullptr || targetFramebuffer->depthTarget == nullptr) return;
    // Depth has to be cleared with the same sample positions the later draws will use, so they are
    // settled before the clear.
    checkFramebufferSamplePositions();
    const auto &rects = toRects(clearRects, clearRectsCount);
    list->ClearDepthStencilView(targetFramebuffer->depthHandle,
                                clearDepth ? D3D12_CLEAR_FLAG_DEPTH : D3D12_CLEAR_FLAGS(0), depthValue, 0,
                                clearRectsCount, clearRectsCount > 0 ? rects.data() : nullptr);
}

void D3D12CommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) {
    const auto *dst = static_cast<const D3D12Buffer *>(dstBuffer.ref);
    const auto *src = static_cast<const D3D12Buffer *>(srcBuffer.ref);
    list->CopyBufferRegion(dst->resource, dstBuffer.offset, src->resource, srcBuffer.offset, size);
}

// Copies the whole resource, so both buffers must have the same size; copyBufferRegion is for
// parts.
void D3D12CommandList::copyBuffer(const RenderBuffer *dstBuffer, const RenderBuffer *srcBuffer) {
    list->CopyResource(static_cast<const D3D12Buffer *>(dstBuffer)->resource,
                       static_cast<const D3D12Buffer *>(srcBuffer)->resource);
}

namespace {

// Describes either a texture subresource or texel rows laid out in a buffer. The texture or buffer
// pointer that goes with the type must be set, as it is read without a test.
D3D12_TEXTURE_COPY_LOCATION toCopyLocation(const RenderTextureCopyLocation &location) {
    D3D12_TEXTURE_COPY_LOCATION out = {};
    if (location.type == RenderTextureCopyType::SUBRESOURCE) {
        out.pResource = static_cast<const D3D12Texture *>(location.texture)->resource;
        out.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        out.SubresourceIndex = location.subresource.index;
    } else if (location.type == RenderTextureCopyType::PLACED_FOOTPRINT) {
        const auto &placed = location.placedFootprint;
        // Width, height and row pitch come from the helper rather than straight from the request,
        // so that the layout fits what D3D12 expects of the format; the offset and depth pass
        // through as given.
        const D3D12Footprint footprint = d3d12Footprint(placed.format, placed.width, placed.height, placed.rowWidth);
        out.pResource = static_cast<const D3D12Buffer *>(location.buffer)->resource;
        out.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        out.PlacedFootprint.Offset = placed.offset;
        out.PlacedFootprint.Footprint.Format = DXGI_FORMAT(toDXGIFormat(placed.format));
        out.PlacedFootprint.Footprint.Width = footprint.width;
        out.PlacedFootprint.Footprint.Height = footprint.height;
        out.PlacedFootprint.Footprint.Depth = placed.depth;
        out.PlacedFootprint.Footprint.RowPitch = footprint.rowPitch;
    }
    return out;
}

} // namespace

void D3D12CommandList::copyTextureRegion(const RenderTextureCopyLocation &dstLocation,
                                         const RenderTextureCopyLocation &srcLocation, uint32_t dstX, uint32_t dstY,
                                         uint32_t dstZ, const RenderBox *srcBox) {
    // Only a texture destination can carry sample positions; a buffer destination leaves the ones
    // in effect alone.
    if (dstLocation.type == RenderTextureCopyType::SUBRESOURCE)
        applySamplePositions(static_cast<const D3D12Texture *>(dstLocation.texture));
    const D3D12_TEXTURE_COPY_LOCATION dst = toCopyLocation(dstLocation);
    const D3D12_TEXTURE_COPY_LOCATION src = toCopyLocation(srcLocation);
    D3D12_BOX box = {};
    // The box lists its three near edges before its three far ones. Far edges are exclusive: left
    // 0 and right 16 copy 16 texels. A null box copies the whole source.
    if (srcBox != nullptr) box = {srcBox->left, srcBox->top, srcBox->front, srcBox->right, srcBox->bottom, srcBox->back};
    list->CopyTextureRegion(&dst, dstX, dstY, dstZ, &src, srcBox != nullptr ? &box : nullptr);
    if (activeSamplePositions) resetSamplePositions();
}

void D3D12CommandList::copyTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) {
    const auto *dst = static_cast<const D3D12Texture *>(dstTexture);
    applySamplePositions(dst);
    list->CopyResource(dst->resource, static_cast<const D3D12Texture *>(srcTexture)->resource);
    if (activeSamplePositions) resetSamplePositions();
}

// Resolves subresource 0 of the multisampled source in full, in the destination's format.
void D3D12CommandList::resolveTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) {
    const auto *dst = static_cast<const D3D12Texture *>(dstTexture);
    applySamplePositions(dst);
    list->ResolveSubresource(dst->resource, 0, static_cast<const D3D12Texture *>(srcTexture)->resource, 0,
                             DXGI_FORMAT(toDXGIFormat(dst->desc.format)));
    if (activeSamplePositions) resetSamplePositions();
}

void D3D12CommandList::resolveTextureRegion(const RenderTexture *dstTexture, uint32_t dstX, uint32_t dstY,
                                            const RenderTexture *srcTexture, const RenderRect *srcRect) {
    const auto *dst = static_cast<const D3D12Texture *>(dstTexture);
    applySamplePositions(dst);
    D3D12_RECT rect = {};
    if (srcRect != nullptr) rect = {srcRect->left, srcRect->top, srcRect->right, srcRect->bottom};
    // Unlike resolveTexture, this takes a source rectangle and a destination offset, and the mode
    // is stated: the samples are averaged. A null rectangle resolves the whole source.
    list->ResolveSubresourceRegion(dst->resource, 0, dstX, dstY, static_cast<const D3D12Texture *>(srcTexture)->resource,
                                   0, srcRect != nullptr ? &rect : nullptr, DXGI_FORMAT(toDXGIFormat(dst->desc.format)),
                                   D3D12_RESOLVE_MODE_AVERAGE);
    if (activeSamplePositions) resetSamplePositions();
}

// Queues.

D3D12CommandQueue::D3D12CommandQueue(D3D12Device *device, RenderCommandListType type) : device(device), type(type) {
    // An unknown type leaves the queue null without a report; a failed creation also leaves it
    // null but is reported.
    if (!knownListType(type)) return;
    D3D12_COMMAND_QUEUE_DESC desc = {};
    desc.Type = toListType(type);
    desc.Priority = D3D12_COMMAND_QUEUE_PRIORITY_NORMAL;
    desc.Flags = D3D12_COMMAND_QUEUE_FLAG_NONE;
    desc.NodeMask = 0;
    const HRESULT hr =
        device->d3d->CreateCommandQueue(&desc, IID_ID3D12CommandQueue, reinterpret_cast<void **>(&queue));
    if (FAILED(hr)) reportRenderMessagef("CreateCommandQueue failed with error code 0x%lX.", hresultCode(hr));
}

D3D12CommandQueue::~D3D12CommandQueue() { releaseApi(queue); }

std::unique_ptr<RenderCommandList> D3D12CommandQueue::createCommandList(RenderCommandListType listType) {
    return std::make_unique<D3D12CommandList>(device, listType);
}

std::unique_ptr<RenderSwapChain> D3D12CommandQueue::createSwapChain(RenderWindow renderWindow, uint32_t textureCount,
                                                                    RenderFormat format) {
    return std::make_unique<D3D12SwapChain>(this, renderWindow, textureCount, format);
}

// Waits, lists, semaphore signals and the fence are queued in that order, and the GPU keeps it:
// the lists start after the waits are met, and the signals follow the lists. With no lists the
// waits and signals are still queued.
void D3D12CommandQueue::executeCommandLists(const RenderCommandList **commandLists, uint32_t commandListCount,
                                            RenderCommandSemaphore **waitSemaphores, uint32_t waitSemaphoreCount,
                                            RenderCommandSemaphore **signalSemaphores, uint32_t signalSemaphoreCount,
                                            RenderCommandFence *signalFence) {
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        auto *semaphore = static_cast<D3D12CommandSemaphore *>(waitSemaphores[i]);
        // The value waited for is the one the last signal stored, so the submission that signals a
        // semaphore must be made before the one that waits on it.
        queue->Wait(semaphore->fence, semaphore->semaphoreValue);
    }
    auto &lists = scratch().lists;
    lists.clear();
    for (uint32_t i = 0; i < commandListCount; i++)
        lists.push_back(static_cast<const D3D12CommandList *>(commandLists[i])->list);
    if (!lists.empty()) queue->ExecuteCommandLists(UINT(lists.size()), lists.data());
    for (uint32_t i = 0; i < signalSemaphoreCount; i++) {
        auto *semaphore = static_cast<D3D12CommandSemaphore *>(signalSemaphores[i]);
        // Fence values have to rise for a wait to tell one signal from the next. With the counter
        // at 4, this signals 5, and the next wait on the semaphore asks for 5.
        semaphore->semaphoreValue++;
        queue->Signal(semaphore->fence, semaphore->semaphoreValue);
    }
    if (signalFence != nullptr) {
        auto *fence = static_cast<D3D12CommandFence *>(signalFence);
        queue->Signal(fence->fence, fence->fenceValue);
        // Arms the event for this submission's value, and only then moves the counter on, so the
        // next submission uses a fresh value. If the GPU is already done, D3D12 sets the event at
        // once.
        fence->fence->SetEventOnCompletion(fence->fenceValue, fence->event->handle());
        fence->fenceValue++;
    }
}

// Blocks the calling thread on the event that executeCommandLists armed, so the fence must have
// been passed to a submission before.
void D3D12CommandQueue::waitForCommandFence(RenderCommandFence *fence) {
    static_cast<D3D12CommandFence *>(fence)->event->wait();
}

std::unique_ptr<RenderCommandQueue> D3D12Device::createCommandQueue(RenderCommandListType type) {
    return std::make_unique<D3D12CommandQueue>(this, type);
}

// Fences and semaphores.

D3D12CommandFence::D3D12CommandFence(D3D12Device *device) : device(device) {
    const HRESULT hr = device->d3d->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, reinterpret_cast<void **>(&fence));
    if (FAILED(hr)) {
        reportRenderMessagef("CreateFence failed with error code 0x%lX.", hresultCode(hr));
        // On failure the event is not made, so both the fence and its event stay null.
        return;
    }
    event = std::make_unique<D3D12Event>();
}

D3D12CommandFence::~D3D12CommandFence() { releaseApi(fence); }

// A semaphore is a D3D12 fence with a counter and no event, since only queues wait on it, never
// the CPU.
D3D12CommandSemaphore::D3D12CommandSemaphore(D3D12Device *device) : device(device) {
    const HRESULT hr = device->d3d->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, reinterpret_cast<void **>(&fence));
    if (FAILED(hr)) reportRenderMessagef("CreateFence failed with error code 0x%lX.", hresultCode(hr));
}

D3D12CommandSemaphore::~D3D12CommandSemaphore() { releaseApi(fence); }

std::unique_ptr<RenderCommandFence> D3D12Device::createCommandFence() { return std::make_unique<D3D12CommandFence>(this); }

std::unique_ptr<RenderCommandSemaphore> D3D12Device::createCommandSemaphore() {
    return std::make_unique<D3D12CommandSemaphore>(this);
}

// Swap chains.

D3D12SwapChain::D3D12SwapChain(D3D12CommandQueue *commandQueue, RenderWindow renderWindow, uint32_t textureCount,
                               RenderFormat format)
    : commandQueue(commandQueue), renderWindow(renderWindow), textureCount(textureCount), format(format),
      nativeFormat(DXGI_FORMAT(toDXGIFormat(format))) {
    D3D12Device *device = commandQueue->device;
    D3D12AdapterLayer &layer = device->renderInterface->adapterLayer();
    // The size is read before the engine is made and kept, as needsResize compares the window
    // against it.
    layer.windowSize(renderWindow, &width, &height);
    const HRESULT hr = layer.createPresentEngine(device->d3d, commandQueue->queue, renderWindow, textureCount,
                                                 nativeFormat, width, height, &engine);
    if (FAILED(hr)) { // the layer has reported it
        // Every other method tests the engine, so a swap chain that failed to start reports itself
        // empty and refuses to present or acquire.
        engine.reset();
        return;
    }
    // The engine may provide more buffers than were asked for, so its own count replaces the
    // request before the textures are sized.
    this->textureCount = engine->bufferCount();
    textures = std::vector<D3D12Texture>(this->textureCount);
    fetchTextures();
}

D3D12SwapChain::~D3D12SwapChain() {
    // The buffer references must go before the engine that owns the buffers.
    releaseTextures();
    engine.reset();
}

// Wraps each engine buffer as a render target texture of the current size. The state starts as
// PRESENT to match how the engine hands buffers out; a wrong one would give the first barrier a
// false "before" state.
void D3D12SwapChain::fetchTextures() {
    for (uint32_t i = 0; i < textureCount; i++) {
        D3D12Texture &texture = textures[i];
        texture.device = commandQueue->device;
        texture.desc = RenderTextureDesc();
        texture.desc.dimension = RenderTextureDimension::TEXTURE_2D;
        texture.desc.format = format;
        texture.desc.width = width;
        texture.desc.height = height;
        texture.desc.depthOrArraySize = 1;
        texture.desc.mipLevels = 1;
        texture.desc.multisampling.sampleCount = 1;
        texture.desc.flags = RenderTextureFlags::RENDER_TARGET;
        texture.resource = engine->getBuffer(i);
        texture.resourceStates = D3D12_RESOURCE_STATE_PRESENT;
        texture.layout = RenderTextureLayout::PRESENT;
        // A buffer that could not be fetched gets no descriptors, as there is no resource to make
        // a view of.
        if (texture.resource != nullptr) texture.createDescriptorSlots();
    }
}

// The texture objects stay in place for fetchTextures to refill. releaseApi nulls each resource
// pointer, so running this again after a failed resize does not release a buffer twice.
void D3D12SwapChain::releaseTextures() {
    for (D3D12Texture &texture : textures) {
        texture.releaseDescriptorSlots();
        releaseApi(texture.resource);
    }
}

// The texture index and wait semaphores are unused: the engine presents its own current buffer.
// False means that nothing could be shown or that the buffers could not be rebuilt.
bool D3D12SwapChain::present(uint32_t, RenderCommandSemaphore **, uint32_t) {
    if (engine == nullptr) return false;
    if (FAILED(engine->present(vsyncEnabled_ ? 1 : 0))) return false;
    // Changing the sync interval can require new buffers. The references are dropped, the buffers
    // remade at the same size and then fetched again, so texture resources obtained before this
    // call are no longer valid.
    if (engine->buffersNeedRebuild()) {
        releaseTextures();
        if (FAILED(engine->resizeBuffers(width, height))) return false;
        fetchTextures();
    }
    return true;
}

// Polls until the engine can take another frame, yielding the thread between polls instead of
// sleeping; without an engine it returns at once.
void D3D12SwapChain::wait() {
    if (engine == nullptr) return;
    while (!engine->pollFrameLatency()) std::this_thread::yield();
}

// The engine picks the buffer, and the semaphore is neither waited on nor signalled. When this
// returns false, textureIndex is left unwritten.
bool D3D12SwapChain::acquireTexture(RenderCommandSemaphore *, uint32_t *textureIndex) {
    if (engine == nullptr) return false;
    *textureIndex = engine->currentBufferIndex();
    return true;
}

bool D3D12SwapChain::needsResize() const {
    if (engine == nullptr) return true;
    uint32_t w = 0, h = 0;
    commandQueue->device->renderInterface->adapterLayer().windowSize(renderWindow, &w, &h);
    return w != width || h != height;
}

// The new size is stored before the checks. For a minimised window that makes it 0 by 0, so
// isEmpty turns true, and needsResize reports a change once the window has a size again.
bool D3D12SwapChain::resize() {
    commandQueue->device->renderInterface->adapterLayer().windowSize(renderWindow, &width, &height);
    if (width == 0 || height == 0 || engine == nullptr) return false;
    // Resizing fails while any reference to a buffer is held, so the textures are released first.
    // The GPU must also have finished with them, which the caller has to see to before resizing.
    releaseTextures();
    const HRESULT hr = engine->resizeBuffers(width, height);
    if (FAILED(hr)) {
        reportRenderMessagef("ResizeBuffers failed with error code 0x%lX.", hresultCode(hr));
        return false;
    }
    fetchTextures();
    return true;
}

bool D3D12SwapChain::isEmpty() const { return engine == nullptr || width == 0 || height == 0; }

} // namespace Vexel
