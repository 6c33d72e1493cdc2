/*
 * Turns a workload's recorded draws into GPU commands. The workload's streams and matrices are
 * uploaded first, compute passes then produce screen-space and, for interpolated frames,
 * world-space vertices, and the raster draws read those results. Within a frame the renderer goes
 * from resetFramebuffers through addFramebuffer, which fills a slot per framebuffer and appends to
 * one shared draw list, to upload, which sends that list and writes the descriptor sets.
 * recordSetup then records the copies and compute passes, and recordFramebuffer replays a slot's
 * records. The workload's draw and output buffers are the shared state: later steps keep raw
 * pointers to them, so the workload has to outlive the recording.
 */
#include "renderer/frame/framebuffer_renderer.h"

#include <algorithm>
#include <cstring>

#include "renderer/display/framebuffer_services.h"
#include "renderer/rhi/render_report.h"
#include "renderer/shaders/raster_shader_compiler.h"
#include "renderer/shaders/raster_ubershader.h"
#include "renderer/shaders/shader_library.h"

namespace Vexel {

namespace {

// Slots of Workload::drawBuffers.
enum DrawBufferSlot : uint32_t {
    SlotPositions = 0,
    SlotVelocities = 1,
    SlotTexcoords = 2,
    SlotColors = 3,
    SlotViewProjIndices = 4,
    SlotWorldIndices = 5,
    SlotFogIndices = 6,
    SlotLightIndices = 7,
    SlotLightCounts = 8,
    SlotLookAtIndices = 9,
    SlotFaceIndices = 10,
    SlotModifyPositions = 11,
    SlotRdpParams = 12,
    SlotRenderParams = 15,
    SlotRdpTiles = 16,
    // uploadDrawData does not fill this slot. While it has no buffer, upload binds the placeholder
    // buffer to GPUTiles instead.
    SlotGpuTiles = 17,
    SlotViewports = 18,
    SlotFogs = 19,
    SlotLights = 20,
    SlotLookAts = 21,
    SlotWorldTransforms = 22,
    SlotViewProjTransforms = 23,
    // This slot and the next are not filled by uploadDrawData either. WorldTransformPass::setup
    // needs both and drops its dispatch when one has no buffer.
    SlotPreviousWorldTransforms = 24,
    SlotInverseTransposeWorldTransforms = 25,
    // The three RDP slots must stay consecutive and in this order: recordProjection reaches them
    // as SlotRdpPositions + k and binds them as vertex buffers 0 to 2.
    SlotRdpPositions = 26,
    SlotRdpTexcoords = 27,
    SlotRdpColors = 28,
};

// Workload::outputBuffers.
enum OutputSlot : uint32_t {
    // The first three outputs double as vertex buffers 0 to 2 of indexed draws and are addressed
    // by plain index 0 to 2, so their order is tied to that of the RDP slots.
    OutputScreenPositions = 0,
    OutputTexcoords = 1,
    OutputColors = 2,
    // WorldTransformPass::setup fetches its outputs as OutputWorldPositions + i, so positions,
    // normals and velocities must stay next to each other.
    OutputWorldPositions = 3,
    OutputWorldNormals = 4,
    OutputVelocities = 5,
    OutputTestedFaceIndices = 6,
};

// Stored in boundVersions for tile copies and placeholders. As it differs from the cache's version
// of that index, the version comparison rewrites the descriptor once the cache takes the index
// over.
constexpr uint64_t BoundForeign = ~uint64_t{0}; // a texture index bound to something not of the cache
// Width of the TMEM placeholder, which is a single row of one-byte texels, so texels and bytes are
// the same count.
constexpr uint32_t TMEMTextureBytes = 4096;

using F = RenderBufferFlags;

// Folds both kinds of failure, a null buffer and an invalid one, into null, so that callers have
// one thing to test. It reports nothing itself; the callers do, as they know what the buffer was
// for.
std::unique_ptr<RenderBuffer> createBuffer(RenderDevice *device, uint64_t size, RenderHeapType heap,
                                           RenderBufferFlags flags) {
    RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = heap;
    desc.flags = flags;
    std::unique_ptr<RenderBuffer> buffer = device->createBuffer(desc);
    if (buffer == nullptr || !buffer->isValid()) return nullptr;
    return buffer;
}

// Makes a square texture of size by size texels. A failure is reported under the given name and
// gives null, which createView passes on as a null view.
std::unique_ptr<RenderTexture> createTexture(RenderDevice *device, uint32_t size, RenderFormat format,
                                             RenderTextureFlags flags, const RenderMultisampling &multisampling,
                                             const char *name) {
    std::unique_ptr<RenderTexture> texture =
        device->createTexture(RenderTarget::textureDesc(size, size, multisampling, format, flags, false));
    if (texture == nullptr || !texture->isValid()) {
        reportRenderMessagef("%s could not be created.", name);
        return nullptr;
    }
    texture->setName(name);
    return texture;
}

std::unique_ptr<RenderTextureView> createView(RenderTexture *texture, RenderFormat format) {
    return texture != nullptr ? texture->createTextureView(RenderTarget::viewDesc(format)) : nullptr;
}

// Binds the buffer as an array of stride-byte elements whose view starts at 0. The size is the
// bound range in bytes, not an element count.
void setStructured(RenderDescriptorSet *set, uint32_t index, const RenderBuffer *buffer, uint64_t size,
                   uint32_t stride) {
    const RenderBufferStructuredView view = {stride, 0};
    set->setBuffer(index, buffer, size, &view, nullptr);
}

// The buffer of a draw-buffer slot and its byte size, or the placeholder.
struct BoundBuffer {
    // Borrowed from the buffer pair or the placeholder. It is null when the placeholder itself
    // could not be created.
    const RenderBuffer *buffer;
    uint64_t size;
};
// The 256 is the size the constructor gives emptyStorageBuffer. The two must change together, or
// the bound range would run past the end of the placeholder.
BoundBuffer drawBuffer(const BufferPair &pair, const RenderBuffer *standIn) {
    if (pair.buffer == nullptr) return {standIn, 256};
    return {pair.buffer.get(), pair.capacity};
}

// True when the rectangle reaches or passes all four edges. For a 320x240 target, (-8, 0, 330,
// 240) covers it and (0, 0, 319, 240) does not.
bool covers(const RenderRect &rect, uint32_t width, uint32_t height) {
    return rect.left <= 0 && rect.top <= 0 && rect.right >= int32_t(width) && rect.bottom >= int32_t(height);
}

} // namespace

// Draw data

bool uploadDrawData(RenderWorker *worker, Workload &workload, BufferUploader &drawData, BufferUploader &transforms) {
    // Collects one upload entry per stream, hands the vertex, index and parameter streams to
    // drawData and the matrices to transforms, then grows the buffers the vertex passes write.
    // RendererDescriptorSets::update and WorldTransformPass::setup have to run after this, because
    // they bind the buffers that are made or replaced here.
    RenderDevice *device = worker->device();
    const bool raytracing = device->getCapabilities().raytracing;
    // Fills uploadRanges, which the add lambda reads for each stream, so it has to come before the
    // first add.
    workload.computeUploadRanges();
    // Kept per thread so that the lists reuse their memory from call to call. The entries point
    // into the workload, hence the clearing before new ones are added.
    thread_local std::vector<BufferUpload> streams, matrices;
    streams.clear();
    matrices.clear();
    // Stream and slot are separate numberings: the stream picks the range to upload, the slot
    // picks the destination buffer pair. The range's begin and end count elements of stride bytes.
    auto add = [&](std::vector<BufferUpload> &list, uint32_t stream, uint32_t slot, const void *data,
                   uint64_t stride, RenderBufferFlags flags, std::vector<RenderFormat> formats) {
        const UploadRange &range = workload.uploadRanges[stream];
        list.push_back({data, range.begin, range.end, stride, flags, std::move(formats), &workload.drawBuffers[slot]});
    };
    Workload &w = workload;
    // For formatted streams the stride is that of one element of the view format, here a 16-bit
    // component, and not that of a whole position.
    add(streams, StreamPositions, SlotPositions, w.positions.data(), 2, F::FORMATTED, {RenderFormat::R16_SINT});
    add(streams, StreamVelocities, SlotVelocities, w.velocities.data(), 2, F::FORMATTED, {RenderFormat::R16_SINT});
    add(streams, StreamTexcoords, SlotTexcoords, w.texcoords.data(), 4, F::FORMATTED | F::VERTEX,
        {RenderFormat::R32_FLOAT});
    // Two views of the same bytes, because colors and normals share this stream. View 0 reads them
    // unsigned as colors, view 1 signed as normals: a byte of 0xFF is 255 in the first and -1 in
    // the second. The passes choose by position in this list, so its order matters.
    add(streams, StreamColors, SlotColors, w.colors.data(), 1, F::FORMATTED | F::STORAGE,
        {RenderFormat::R8_UINT, RenderFormat::R8_SINT});
    add(streams, StreamViewProjIndices, SlotViewProjIndices, w.viewProjIndices.data(), 2, F::FORMATTED,
        {RenderFormat::R16_UINT});
    add(streams, StreamWorldIndices, SlotWorldIndices, w.worldIndices.data(), 2, F::FORMATTED,
        {RenderFormat::R16_UINT});
    add(streams, StreamFogIndices, SlotFogIndices, w.fogIndices.data(), 2, F::FORMATTED, {RenderFormat::R16_UINT});
    add(streams, StreamLightIndices, SlotLightIndices, w.lightIndices.data(), 2, F::FORMATTED,
        {RenderFormat::R16_UINT});
    add(streams, StreamLightCounts, SlotLightCounts, w.lightCounts.data(), 1, F::FORMATTED, {RenderFormat::R8_UINT});
    add(streams, StreamLookAtIndices, SlotLookAtIndices, w.lookAtIndices.data(), 2, F::FORMATTED,
        {RenderFormat::R16_UINT});
    // The face list is read in two ways: as a structured buffer by the vertex depth test, which
    // copies from it, and as the index buffer of draws that need no such test. With raytracing it
    // can feed acceleration structures as well.
    add(streams, StreamFaceIndices, SlotFaceIndices, w.faceIndices.data(), 4,
        F::STORAGE | F::INDEX | (raytracing ? F::ACCELERATION_STRUCTURE_INPUT : F::NONE), {});
    add(streams, StreamModifyPositions, SlotModifyPositions, w.modifyPositions.data(), 4, F::FORMATTED,
        {RenderFormat::R32_UINT});
    add(streams, StreamRdpParams, SlotRdpParams, w.rdpParams.data(), sizeof(RDPParams), F::STORAGE, {});
    add(streams, StreamRenderParams, SlotRenderParams, w.renderParams.data(), sizeof(RenderParams), F::STORAGE, {});
    add(streams, StreamRdpTiles, SlotRdpTiles, w.rdpTiles.data(), sizeof(RDPTile), F::STORAGE, {});
    add(streams, StreamViewports, SlotViewports, w.viewports.data(), sizeof(Viewport), F::STORAGE, {});
    add(streams, StreamFogs, SlotFogs, w.fogs.data(), sizeof(RSPFog), F::STORAGE, {});
    add(streams, StreamLights, SlotLights, w.lights.data(), sizeof(RSPLight), F::STORAGE, {});
    add(streams, StreamLookAts, SlotLookAts, w.lookAts.data(), sizeof(RSPLookAt), F::STORAGE, {});
    // The RDP streams are vertex buffers only. Vertex ranges and rectangles are drawn straight
    // from them, without going through the compute passes.
    add(streams, StreamRdpPositions, SlotRdpPositions, w.rdpPositions.data(), 4, F::VERTEX, {});
    add(streams, StreamRdpTexcoords, SlotRdpTexcoords, w.rdpTexcoords.data(), 4, F::VERTEX, {});
    add(streams, StreamRdpColors, SlotRdpColors, w.rdpColors.data(), 4, F::VERTEX, {});
    // Matrices go to their own list because they are submitted through the second uploader.
    add(matrices, StreamViewProjTransforms, SlotViewProjTransforms, w.viewProjTransforms.data(), sizeof(Matrix),
        F::STORAGE, {});
    add(matrices, StreamWorldTransforms, SlotWorldTransforms, w.worldTransforms.data(), sizeof(Matrix), F::STORAGE,
        {});
    bool created = drawData.submit(worker, streams);
    // submit stands on the left of && so that the matrices are submitted even when the first
    // uploader has failed.
    created = transforms.submit(worker, matrices) && created;

    // The vertex passes' outputs, for n vertices and the depth-tested face list.
    const uint64_t n = w.worldIndices.size();
    // Sizes in bytes, in the order of OutputSlot. With 1000 vertices and 3000 face indices that is
    // 16000 for screen positions, 8000 for texture coordinates, 16000 for each of the next four
    // and 12000 for the tested faces. The strides of 16, 8 and 4 recur in the descriptor bindings
    // and in the state counters.
    const uint64_t sizes[7] = {16 * n, 8 * n, 16 * n, 16 * n, 16 * n, 16 * n, 4 * uint64_t(w.faceIndexCount)};
    const RenderBufferFlags written = F::STORAGE | F::UNORDERED_ACCESS;
    // Usage follows the readers: the first three are bound as vertex buffers, world positions can
    // feed acceleration structures, and the tested faces serve as an index buffer.
    const RenderBufferFlags flags[7] = {written | F::VERTEX,
                                        written | F::VERTEX,
                                        written | F::VERTEX,
                                        written | (raytracing ? F::ACCELERATION_STRUCTURE_INPUT : F::NONE),
                                        written,
                                        written,
                                        written | F::INDEX};
    for (uint32_t i = 0; i < 7; ++i) {
        OutputBuffer &output = w.outputBuffers[i];
        // A buffer that is large enough stays in place, so a smaller workload causes no new
        // allocation.
        if (output.buffer != nullptr && sizes[i] <= output.capacity) continue;
        output.capacity = BufferUploader::capacityFor(sizes[i]);
        output.buffer = createBuffer(device, output.capacity, RenderHeapType::DEFAULT, flags[i]);
        if (output.buffer == nullptr) {
            reportRenderMessagef("Vertex pass output %u (%llu bytes) could not be created.", i,
                                 (unsigned long long)output.capacity);
            // Capacity 0 goes with the null buffer, and the null makes the next call try again.
            // The loop carries on, so the remaining outputs are still made, while the function
            // returns false.
            output.capacity = 0;
            created = false;
        }
    }
    return created;
}

// Vertex processing

RendererDescriptorSets::RendererDescriptorSets(RenderDevice *device) : processSet(device), modifySet(device) {}

// Works out which vertices still need processing and binds the inputs and outputs of the two
// passes. A pass whose bindings are incomplete gets a count of 0, which makes record leave it out.
// Previous weight comes before current weight here; WorldTransformPass::setup takes the two in the
// opposite order.
void RendererDescriptorSets::update(Workload &workload, float previousWeight, float currentWeight) {
    std::array<OutputBuffer, 7> &out = workload.outputBuffers;
    const uint64_t vertices = workload.worldIndices.size();
    // state counts the bytes of the output already accounted for, 16 per vertex. With state at
    // 1600 and 160 vertices in the workload, vertexStart is 100 and vertexCount 60, and state then
    // moves on by 960 to 2560.
    const uint64_t start = out[OutputScreenPositions].state / 16;
    processConstants.vertexStart = uint32_t(start);
    // The comparison guards the unsigned subtraction, which would wrap to a huge count if the
    // counter stood beyond the number of vertices.
    processConstants.vertexCount = uint32_t(vertices > start ? vertices - start : 0);
    processConstants.previousWeight = previousWeight;
    processConstants.currentWeight = currentWeight;
    // The three counters advance by the same number of vertices, each with its own stride, so a
    // later update on the same workload starts where this one ended.
    out[OutputScreenPositions].state += uint64_t(processConstants.vertexCount) * 16;
    out[OutputTexcoords].state += uint64_t(processConstants.vertexCount) * 8;
    out[OutputColors].state += uint64_t(processConstants.vertexCount) * 16;
    // A modification takes two consecutive entries of the list, so 10 entries give a count of 5.
    modifyConstants.modifyCount = uint32_t(workload.modifyPositions.size() / 2);
    // Raw pointers for the barriers in record. They go stale when uploadDrawData replaces an
    // output buffer, so update has to run again before the next record.
    for (uint32_t i = 0; i < 3; ++i) outputs[i] = out[i].buffer.get();

    const std::array<BufferPair, 29> &in = workload.drawBuffers;
    // Binds through a typed view and returns false when the buffer or that view does not exist,
    // which ends the && chain it is used in.
    auto formatted = [&](RenderDescriptorSet *set, uint32_t index, const BufferPair &pair, size_t view) {
        if (pair.buffer == nullptr || pair.formattedViews.size() <= view) return false;
        set->setBuffer(index, pair.buffer.get(), pair.capacity, nullptr, pair.formattedViews[view].get());
        return true;
    };
    auto structured = [&](RenderDescriptorSet *set, uint32_t index, const RenderBuffer *buffer, uint64_t size,
                          uint32_t stride) {
        if (buffer == nullptr) return false;
        setStructured(set, index, buffer, size, stride);
        return true;
    };
    auto pairBuffer = [&](RenderDescriptorSet *set, uint32_t index, const BufferPair &pair, uint32_t stride) {
        return structured(set, index, pair.buffer.get(), pair.capacity, stride);
    };
    // Binds the whole capacity of an output, not just the part this dispatch writes; vertexStart
    // in the constants selects that part.
    auto output = [&](RenderDescriptorSet *set, uint32_t index, uint32_t slot, uint32_t stride) {
        return structured(set, index, out[slot].buffer.get(), out[slot].capacity, stride);
    };

    bool bound = false;
    if (RenderDescriptorSet *set = processSet.get()) {
        const RSPProcessDescriptorSet &s = processSet;
        // The chain stops at the first binding that fails. The set may then be half written, which
        // does no harm because the count is zeroed below and the set is not dispatched.
        bound = formatted(set, s.srcPos, in[SlotPositions], 0) && formatted(set, s.srcVel, in[SlotVelocities], 0) &&
                formatted(set, s.srcTc, in[SlotTexcoords], 0) && formatted(set, s.srcCol, in[SlotColors], 0) &&
                formatted(set, s.srcNorm, in[SlotColors], 1) &&
                formatted(set, s.srcViewProjIndices, in[SlotViewProjIndices], 0) &&
                formatted(set, s.srcWorldIndices, in[SlotWorldIndices], 0) &&
                formatted(set, s.srcFogIndices, in[SlotFogIndices], 0) &&
                formatted(set, s.srcLightIndices, in[SlotLightIndices], 0) &&
                formatted(set, s.srcLightCounts, in[SlotLightCounts], 0) &&
                formatted(set, s.srcLookAtIndices, in[SlotLookAtIndices], 0) &&
                pairBuffer(set, s.rspViewportVector, in[SlotViewports], sizeof(Viewport)) &&
                pairBuffer(set, s.rspFogVector, in[SlotFogs], sizeof(RSPFog)) &&
                pairBuffer(set, s.rspLightVector, in[SlotLights], sizeof(RSPLight)) &&
                pairBuffer(set, s.rspLookAtVector, in[SlotLookAts], sizeof(RSPLookAt)) &&
                pairBuffer(set, s.viewProjTransforms, in[SlotViewProjTransforms], sizeof(Matrix)) &&
                pairBuffer(set, s.worldTransforms, in[SlotWorldTransforms], sizeof(Matrix)) &&
                output(set, s.dstPos, OutputScreenPositions, 16) && output(set, s.dstTc, OutputTexcoords, 8) &&
                output(set, s.dstCol, OutputColors, 16);
    }
    // Without every buffer the passes cannot run.
    if (!bound) processConstants.vertexCount = 0;
    // The modify pass is judged on its own: missing modification data disables it and leaves the
    // process pass running.
    bound = false;
    if (RenderDescriptorSet *set = modifySet.get()) {
        bound = formatted(set, modifySet.srcModifyPos, in[SlotModifyPositions], 0) &&
                output(set, modifySet.screenPos, OutputScreenPositions, 16);
    }
    if (!bound) modifyConstants.modifyCount = 0;
}

// Records the process pass and then the modify pass. The order matters because the second changes
// screen positions that the first has written. The counts and pointers come from the last update,
// so that must have run for the same workload.
void RendererDescriptorSets::record(RenderWorker *worker, const ShaderLibrary &library) {
    RenderCommandList *list = worker->commandList();
    auto pass = [&](const std::unique_ptr<RenderPipeline> &pipeline, const std::unique_ptr<RenderPipelineLayout> &layout,
                    const void *constants, RenderDescriptorSet *set, uint32_t count, uint32_t outputCount) {
        // Covers a count that update set to 0 as well as a pipeline, layout or set that could not
        // be made. Nothing is recorded then, not even the barriers.
        if (count == 0 || pipeline == nullptr || layout == nullptr || set == nullptr) return;
        RenderBufferBarrier barriers[3];
        for (uint32_t i = 0; i < outputCount; ++i) barriers[i] = {outputs[i], RenderBufferAccessBits::WRITE};
        // For the modify pass this barrier also separates its write to the screen positions from
        // the process pass's write to the same buffer.
        list->barriers(RenderBarrierStages::COMPUTE, barriers, outputCount, nullptr, 0);
        list->setComputePipelineLayout(layout.get());
        list->setPipeline(pipeline.get());
        list->setComputePushConstants(0, constants);
        list->setComputeDescriptorSet(set, 0);
        // Rounds up to groups of 64: 130 vertices need (130 + 63) / 64 = 3 groups, the last one
        // only partly used. The exact count travels in the push constants.
        list->dispatch((count + 63) / 64, 1, 1);
        // Back to readable for both stages: draws fetch the outputs as vertex buffers, and the
        // vertex depth test reads the screen positions in compute.
        for (uint32_t i = 0; i < outputCount; ++i) barriers[i].accessBits = RenderBufferAccessBits::READ;
        list->barriers(RenderBarrierStages::GRAPHICS_AND_COMPUTE, barriers, outputCount, nullptr, 0);
    };
    pass(library.rspProcessPipeline, library.rspProcessLayout, &processConstants, processSet.get(),
         processConstants.vertexCount, 3);
    // One output only: outputs[0], the screen positions, is what this pass touches.
    pass(library.rspModifyPipeline, library.rspModifyLayout, &modifyConstants, modifySet.get(),
         modifyConstants.modifyCount, 1);
}

// World-space vertices of interpolated frames

WorldTransformPass::WorldTransformPass(RenderDevice *device) : descriptorSet(device) {}

// Prepares the world-space pass the way RendererDescriptorSets::update prepares its own: find the
// unprocessed vertices, advance the counters, bind the buffers. The weights come as current, then
// previous. Both are floats, so swapping them compiles without complaint and blends the wrong way
// round.
void WorldTransformPass::setup(Workload &workload, float weightCurrent, float weightPrevious) {
    std::array<OutputBuffer, 7> &out = workload.outputBuffers;
    const uint64_t vertices = workload.worldIndices.size();
    // Progress is tracked on the world positions, separately from the screen positions, so this
    // pass may lag behind the screen-space one or not run at all without disturbing it.
    const uint64_t start = out[OutputWorldPositions].state / 16;
    constants.vertexStart = uint32_t(start);
    constants.vertexCount = uint32_t(vertices > start ? vertices - start : 0);
    constants.prevFrameWeight = weightPrevious;
    constants.curFrameWeight = weightCurrent;
    // The three world outputs share the 16-byte stride, so their counters move together.
    for (uint32_t slot : {OutputWorldPositions, OutputWorldNormals, OutputVelocities}) {
        out[slot].state += uint64_t(constants.vertexCount) * 16;
    }
    for (uint32_t i = 0; i < 3; ++i) outputs[i] = out[OutputWorldPositions + i].buffer.get();

    const std::array<BufferPair, 29> &in = workload.drawBuffers;
    RenderDescriptorSet *set = descriptorSet.get();
    // Uses the set without testing it; the null test at the head of the chain below has to be
    // evaluated first.
    auto formatted = [&](uint32_t index, const BufferPair &pair, size_t view) {
        if (pair.buffer == nullptr || pair.formattedViews.size() <= view) return false;
        set->setBuffer(index, pair.buffer.get(), pair.capacity, nullptr, pair.formattedViews[view].get());
        return true;
    };
    auto structured = [&](uint32_t index, const RenderBuffer *buffer, uint64_t size, uint32_t stride) {
        if (buffer == nullptr) return false;
        setStructured(set, index, buffer, size, stride);
        return true;
    };
    auto matrices = [&](uint32_t index, const BufferPair &pair) {
        return structured(index, pair.buffer.get(), pair.capacity, sizeof(Matrix));
    };
    auto output = [&](uint32_t index, uint32_t slot) {
        return structured(index, out[slot].buffer.get(), out[slot].capacity, 16);
    };
    const RSPWorldDescriptorSet &s = descriptorSet;
    // The null test must stay in front, since the lambdas that follow dereference set. Normals
    // come from the colors slot through its second, signed view.
    const bool bound = set != nullptr && formatted(s.srcPos, in[SlotPositions], 0) &&
                       formatted(s.srcVel, in[SlotVelocities], 0) && formatted(s.srcNorm, in[SlotColors], 1) &&
                       formatted(s.srcIndices, in[SlotWorldIndices], 0) &&
                       matrices(s.worldMats, in[SlotWorldTransforms]) &&
                       matrices(s.invTWorldMats, in[SlotInverseTransposeWorldTransforms]) &&
                       matrices(s.prevWorldMats, in[SlotPreviousWorldTransforms]) &&
                       output(s.dstPos, OutputWorldPositions) && output(s.dstNorm, OutputWorldNormals) &&
                       output(s.dstVel, OutputVelocities);
    // Without every buffer the pass cannot run.
    if (!bound) constants.vertexCount = 0;
}

// Records one dispatch over the vertices that setup selected, with write barriers before it and
// read barriers after it for the same three buffers.
void WorldTransformPass::record(RenderWorker *worker, const ShaderLibrary &library) {
    // The descriptor set needs no test here: setup zeroes vertexCount when the set is null.
    if (constants.vertexCount == 0 || library.rspWorldPipeline == nullptr || library.rspWorldLayout == nullptr) return;
    RenderCommandList *list = worker->commandList();
    RenderBufferBarrier barriers[3];
    for (uint32_t i = 0; i < 3; ++i) barriers[i] = {outputs[i], RenderBufferAccessBits::WRITE};
    list->barriers(RenderBarrierStages::COMPUTE, barriers, 3, nullptr, 0);
    list->setPipeline(library.rspWorldPipeline.get());
    list->setComputePipelineLayout(library.rspWorldLayout.get());
    list->setComputePushConstants(0, &constants);
    list->setComputeDescriptorSet(descriptorSet.get(), 0);
    // Groups of 64 vertices, rounded up as in the screen-space passes.
    list->dispatch((constants.vertexCount + 63) / 64, 1, 1);
    for (uint32_t i = 0; i < 3; ++i) barriers[i].accessBits = RenderBufferAccessBits::READ;
    list->barriers(RenderBarrierStages::GRAPHICS_AND_COMPUTE, barriers, 3, nullptr, 0);
}

// The renderer

struct FramebufferRenderer::RecordState {
    // Tells which layout the depth target is in now, and with it which framebuffer and which slot
    // set are bound. It describes the target and not a binding, so forgetDrawState leaves it
    // alone.
    bool depthReadOnly = false;
    // Type of the last draw whose vertex buffers were bound. DrawNothing matches no draw and so
    // forces a new binding.
    uint32_t type = DrawNothing;
    // Whether the bound index buffer is the tested face list. Compared only between indexed draws.
    bool depthTested = false;
    bool viewportSet = false;
    RenderViewport viewport;
    bool scissorSet = false;
    RenderRect scissor;
    // The last pipeline set for a draw; null makes the next draw set its own.
    const RenderPipeline *pipeline = nullptr;

    // To be called when other commands may have replaced the bindings. Marking them unknown costs
    // a few repeated commands, while a stale entry would let a draw run with another draw's
    // viewport or pipeline.
    void forgetDrawState() {
        type = DrawNothing;
        viewportSet = false;
        scissorSet = false;
        pipeline = nullptr;
    }
};

// The number of texture indices is the smaller of what the device allows and what the raster
// shaders declare, so an index is valid for both.
FramebufferRenderer::FramebufferRenderer(RenderWorker *worker, const ShaderLibrary &library)
    : textureIndices(std::min(rasterTexturesCapacity(*worker->device()), RasterShaderTextureCount)),
      samplersDescriptorSet(library, worker->device()->getCapabilities().raytracing, worker->device()),
      uploader(worker->device()),
      library(library) {
    RenderDevice *device = worker->device();
    // upload binds this buffer with the same literal size of 1024, so the two have to be changed
    // together.
    raytracingParamsBuffer = createBuffer(device, 1024, RenderHeapType::DEFAULT, F::CONSTANT);
    // Stands in for streams that have no buffer, so that their descriptors still point at
    // something. The flags cover the ways such a stream can be bound.
    emptyStorageBuffer = createBuffer(device, 256, RenderHeapType::DEFAULT,
                                      F::STORAGE | F::UNORDERED_ACCESS | F::VERTEX | F::INDEX);
    if (raytracingParamsBuffer == nullptr || emptyStorageBuffer == nullptr) {
        reportRenderMessagef("Framebuffer renderer: its placeholder buffers could not be created.");
    }
}

FramebufferRenderer::~FramebufferRenderer() = default;

// Takes a copy of the cache's lists, which updateTextureSet works from later, so changes made to
// the cache after this call show up only after the next one. Without a cache the lists become
// empty.
void FramebufferRenderer::updateTextureCache(const TextureCache *textureCache) {
    if (textureCache != nullptr) {
        textureCache->copyLists(textureLists);
    } else {
        textureLists = TextureCacheLists();
    }
    // Keeps count within the textures array, so that an index below count can be used on it
    // without a further test.
    textureLists.count = std::min<uint32_t>(textureLists.count, uint32_t(textureLists.textures.size()));
    textureIndices.setTextureCount(textureLists.count);
}

// Begins a frame: the draw list and the slot count start over, while the slots keep their buffers
// and descriptor sets for reuse. Textures that do not exist yet are made here, and their flags
// tell recordSetup to give them their first layout.
void FramebufferRenderer::resetFramebuffers(RenderWorker *worker, bool ubershadersVisible, float ditherNoiseStrength,
                                            const RenderMultisampling &targetMultisampling) {
    drawList.reset();
    framebufferCount = 0;
    // Has to be saved before startFrame begins the new frame's indices. updateTextureSet uses it
    // to find descriptors that still name a copy from the last frame.
    lastTileCopyIndices = textureIndices.takenIndices;
    textureIndices.startFrame();
    frameParams.viewUbershaders = ubershadersVisible ? 1 : 0;
    frameParams.ditherNoiseStrength = ditherNoiseStrength;
    missingPipelineReported = false;
    // Applies to dummies created from here on. Existing ones keep their sample count, so after a
    // change of multisampling releaseDummyTargets has to come before this call.
    multisampling = targetMultisampling;
    RenderDevice *device = worker->device();
    if (dummyColorTexture == nullptr) {
        const RenderFormat format = RenderTarget::colorBufferFormat(library.usesHDR);
        dummyColorTexture = createTexture(device, 4, format, RenderTextureFlags::RENDER_TARGET, multisampling,
                                          "Framebuffer Renderer Color Dummy");
        dummyColorView = createView(dummyColorTexture.get(), format);
        // A new texture has no usable layout yet; the cleared flag makes recordSetup transition it
        // before it is read.
        dummyColorTransitioned = false;
    }
    if (dummyDepthTexture == nullptr) {
        const RenderFormat format = RenderTarget::depthBufferFormat();
        dummyDepthTexture = createTexture(device, 4, format, RenderTextureFlags::DEPTH_TARGET, multisampling,
                                          "Framebuffer Renderer Depth Dummy");
        dummyDepthView = createView(dummyDepthTexture.get(), format);
        dummyDepthTransitioned = false;
    }
    // Single-sampled whatever the targets use, because it takes the place of ordinary textures. It
    // is a render target only so that it can be cleared to a known color.
    if (placeholderTexture == nullptr) {
        placeholderTexture = createTexture(device, 4, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET,
                                           RenderMultisampling(), "Framebuffer Renderer Texture Placeholder");
        if (placeholderTexture != nullptr) {
            const RenderTexture *attachments[] = {placeholderTexture.get()};
            RenderFramebufferDesc desc;
            desc.colorAttachments = attachments;
            desc.colorAttachmentsCount = 1;
            placeholderFramebuffer = device->createFramebuffer(desc);
        }
        placeholderCleared = false;
    }
    // Made directly on the device because createTexture makes square textures, while this one is
    // 4096 texels by 1.
    if (tmemPlaceholderTexture == nullptr) {
        tmemPlaceholderTexture = device->createTexture(RenderTarget::textureDesc(
            TMEMTextureBytes, 1, RenderMultisampling(), RenderFormat::R8_UINT, RenderTextureFlags::NONE, false));
        if (tmemPlaceholderTexture != nullptr) tmemPlaceholderTexture->setName("Framebuffer Renderer TMEM Placeholder");
        tmemPlaceholderTransitioned = false;
    }
}

// Drops the dummy targets so that the next resetFramebuffers makes them again with the current
// multisampling. Slot descriptors may still name them, so the GPU must be done with them, and
// addFramebuffer has to rewrite a slot before it is recorded again.
void FramebufferRenderer::releaseDummyTargets() {
    // Each view goes before the texture it was made from.
    dummyColorView.reset();
    dummyColorTexture.reset();
    dummyDepthView.reset();
    dummyDepthTexture.reset();
    dummyColorTransitioned = false;
    dummyDepthTransitioned = false;
}

// Takes the next slot, writes its parameters and its two descriptor sets, and adds the pair's
// draws to the shared draw list. Slots are numbered in call order, and recordFramebuffer expects
// that number.
void FramebufferRenderer::addFramebuffer(const FramebufferDrawParams &params) {
    RenderDevice *device = params.worker->device();
    framebufferCount++;
    // Slots are made on demand and reused in later frames. Reuse overwrites the mapped buffer and
    // the descriptors, so the GPU must have finished the earlier frame that used the slot.
    if (framebufferSlots.size() < framebufferCount) {
        Slot &slot = framebufferSlots.emplace_back();
        slot.paramsBuffer = createBuffer(device, 256, RenderHeapType::UPLOAD, F::CONSTANT);
        // Two sets because the real depth target can be sampled only while it is read-only.
        // withDepth shows it for decals and the vertex depth test; withoutDepth shows the dummy
        // while the target is being written.
        slot.withDepth = std::make_unique<RasterConstantsDescriptorSet>(device);
        slot.withoutDepth = std::make_unique<RasterConstantsDescriptorSet>(device);
        // Decided once, when the slot is made. An invalid slot keeps its place so that the
        // numbering holds, and recordFramebuffer passes over it.
        slot.valid =
            slot.paramsBuffer != nullptr && slot.withDepth->get() != nullptr && slot.withoutDepth->get() != nullptr;
        if (!slot.valid) {
            reportRenderMessagef("Framebuffer renderer: slot %u could not be created.", framebufferCount - 1);
        }
    }
    Slot &slot = framebufferSlots[framebufferCount - 1];
    // Borrowed: the cache entry has to stay alive until recordFramebuffer has used it.
    slot.framebuffer = params.framebuffer;
    slot.sampledTiles.clear();
    slot.projections.clear();
    slot.resolutionScale[0] = params.resolutionScale[0];
    slot.resolutionScale[1] = params.resolutionScale[1];
    // Shared by the whole renderer, so the last framebuffer added decides which ubershader
    // recordFramebuffer uses for all slots.
    ubershader = params.compiler != nullptr ? params.compiler->getUbershader() : nullptr;

    RenderTarget *colorTarget = params.framebuffer != nullptr ? params.framebuffer->colorTarget : nullptr;
    RenderTarget *depthTarget = params.framebuffer != nullptr ? params.framebuffer->depthTarget : nullptr;
    if (slot.valid) {
        FramebufferParams fbParams = {};
        // Resolution in unscaled pixels: a target 1280 wide at a scale of 4 gives 320. The scale
        // must not be zero.
        fbParams.resolution[0] = float(params.targetWidth) / params.resolutionScale[0];
        fbParams.resolution[1] = float(params.targetHeight) / params.resolutionScale[1];
        fbParams.resolutionScale[0] = params.resolutionScale[0];
        fbParams.resolutionScale[1] = params.resolutionScale[1];
        fbParams.horizontalMisalignment = params.horizontalMisalignment;
        if (void *mapped = slot.paramsBuffer->map(0, nullptr)) {
            std::memcpy(mapped, &fbParams, sizeof(fbParams));
            slot.paramsBuffer->unmap(0, nullptr);
        }
        const bool hasColor = colorTarget != nullptr && colorTarget->readableTexture() != nullptr;
        // Without a readable color texture the dummy takes its place, so that the descriptor does
        // not keep naming a target from the slot's previous use.
        const RenderTexture *color = hasColor ? colorTarget->readableTexture() : dummyColorTexture.get();
        const RenderTextureView *colorView = hasColor ? colorTarget->readableTextureView() : dummyColorView.get();
        const bool hasDepth = depthTarget != nullptr && depthTarget->texture != nullptr;
        // Parameters and background color are the same in both sets; only the depth binding below
        // differs.
        for (RasterConstantsDescriptorSet *set : {slot.withDepth.get(), slot.withoutDepth.get()}) {
            RenderDescriptorSet *descriptors = set->get();
            descriptors->setBuffer(set->FbParams, slot.paramsBuffer.get(), 256, nullptr, nullptr);
            if (color != nullptr) {
                descriptors->setTexture(set->gBackgroundColor, color, RenderTextureLayout::SHADER_READ, colorView);
            }
        }
        const RenderTexture *depth = hasDepth ? depthTarget->texture.get() : dummyDepthTexture.get();
        const RenderTextureView *depthView = hasDepth ? depthTarget->textureView.get() : dummyDepthView.get();
        if (depth != nullptr) {
            slot.withDepth->get()->setTexture(slot.withDepth->gBackgroundDepth, depth, RenderTextureLayout::DEPTH_READ,
                                              depthView);
        }
        if (dummyDepthTexture != nullptr) {
            slot.withoutDepth->get()->setTexture(slot.withoutDepth->gBackgroundDepth, dummyDepthTexture.get(),
                                                 RenderTextureLayout::DEPTH_READ, dummyDepthView.get());
        }
    }

    const FramebufferPair &pair = params.workload->framebufferPairs[params.pairIndex];
    // Lives on the stack, so input.variants is valid only until this function returns.
    const RenderPipeline *variants[RasterUbershader::VariantCount] = {};
    if (ubershader != nullptr) {
        for (uint32_t v = 0; v < RasterUbershader::VariantCount; ++v) variants[v] = ubershader->pipelines[v].get();
    }
    PairRecordInput input;
    input.workload = params.workload;
    input.pairIndex = params.pairIndex;
    input.alignment.nativeWidth = params.nativeWidth;
    input.alignment.scaleX = params.resolutionScale[0];
    input.alignment.scaleY = params.resolutionScale[1];
    input.alignment.aspectScale =
        aspectHorizontalScale(pair.bounds, params.gameAspectRatio, params.targetAspectRatio);
    input.alignment.extendedPercentage = params.extendedAspectPercentage;
    input.alignment.misalignment = params.horizontalMisalignment;
    input.targetHeight = params.targetHeight;
    input.hasColorTarget = colorTarget != nullptr;
    input.ubershadersOnly = params.ubershadersOnly;
    input.fixRectangleEdges = params.fixRectangleEdges;
    input.postBlendNoise = params.postBlendNoise;
    input.postBlendNoiseNegative = params.postBlendNoiseNegative;
    input.drawCallLimit = params.drawCallLimit;
    input.compiler = params.compiler;
    input.variants = ubershader != nullptr ? variants : nullptr;
    // Taken before addPair, because the draw list already holds the draws of the framebuffers
    // added earlier in the frame.
    const size_t firstDraw = drawList.renderIndices.size();
    drawList.addPair(input, slot.projections);

    // The tile copies the pair's draws sample, for the pair's barriers.
    const std::vector<DrawCallTile> &tiles = params.workload->drawCallTiles;
    for (size_t r = firstDraw; r < drawList.renderIndices.size(); ++r) {
        const RenderIndices &indices = drawList.renderIndices[r];
        // The second limit keeps a tile range that runs past the workload's list from reading
        // outside it. With a first index of 10 and a count of 4, tiles 10 to 13 are visited, or
        // fewer if the list ends sooner.
        for (uint32_t t = indices.rdpTileIndex; t < indices.rdpTileIndex + indices.rdpTileCount && t < tiles.size(); ++t) {
            // A tile can be listed several times when several draws use it; recordFramebuffer
            // filters repeated textures.
            if (tiles[t].valid != 0 && tiles[t].fromFramebuffer != 0) slot.sampledTiles.push_back(t);
        }
    }
}

// Assigns texture indices to the tiles. It belongs between resetFramebuffers, which starts the
// frame's indices, and upload, which turns the resulting bindings into descriptors.
void FramebufferRenderer::useTextures(const DrawCallTile *tiles, uint32_t count, GPUTile *gpuTiles,
                                      FramebufferRecords &framebuffers, TextureCache *textureCache,
                                      uint64_t submissionFrame) {
    textureIndices.useTextures(tiles, count, gpuTiles, framebuffers, textureCache, submissionFrame);
}

// Brings the texture and TMEM sets in line with the cache lists and this frame's tile copies,
// writing as few cache descriptors as it can. The two sets are indexed alike, so a tile's index
// finds its texture in one and its texture memory in the other.
void FramebufferRenderer::updateTextureSet(RenderDevice *device) {
    const uint32_t capacity = textureIndices.capacity;
    const uint32_t needed = textureIndices.neededCount();
    // The set has to hold one index more than needed, as far as the capacity allows. A set that
    // came out invalid is made again on the next upload.
    if (textureDescriptorSet == nullptr || !textureDescriptorSet->valid ||
        textureSetBoundCount < std::min(needed + 1, capacity)) {
        // Grows by half to avoid a new set for each added texture. With 100 needed it gets (300 +
        // 3) / 2 = 151 descriptors, which last until 151 are needed. The lower bound of 1 keeps an
        // empty frame from asking for an empty set.
        textureSetBoundCount = std::clamp((needed * 3 + 3) / 2, 1u, capacity);
        textureDescriptorSet = std::make_unique<RasterTexturesDescriptorSet>(device, textureSetBoundCount);
        tmemDescriptorSet = std::make_unique<RasterTexturesDescriptorSet>(device, textureSetBoundCount);
        tmemDescriptorSet->fill(tmemPlaceholderTexture.get());
        // A new set holds none of the old bindings, so the cache's textures must be written again.
        // Nothing of the last frame's copies is left to clean up either, hence the cleared list.
        rebindAllTextures = true;
        lastTileCopyIndices.clear();
    }
    // Switching replacements changes what cacheTextureSource may pick for an index, so the stored
    // versions are not relied on and the whole cache range is bound again.
    if (textureLists.replacementsEnabled != lastReplacementsEnabled) {
        lastReplacementsEnabled = textureLists.replacementsEnabled;
        rebindAllTextures = true;
    }
    RenderDescriptorSet *set = textureDescriptorSet->valid ? textureDescriptorSet->get() : nullptr;
    RenderDescriptorSet *tmemSet = tmemDescriptorSet->valid ? tmemDescriptorSet->get() : nullptr;
    // Returns with rebindAllTextures still set, so a full binding is owed to the next upload.
    if (set == nullptr || tmemSet == nullptr) return;
    const uint32_t base = textureDescriptorSet->gTextures;
    const uint32_t tmemBase = tmemDescriptorSet->gTextures;
    const uint32_t placeholder = textureIndices.placeholderIndex;
    // An index shows its texture in the texture set and its texture memory in the TMEM set, each
    // a placeholder of its own kind when there is none.
    auto bind = [&](uint32_t index, const RenderTexture *texture, const RenderTextureView *view,
                    const RenderTexture *tmem, uint64_t version) {
        // Indices past the end of the set are dropped, since writing them would go outside its
        // descriptors.
        if (index >= textureSetBoundCount) return;
        // The view is cleared along with the texture, because it belongs to the texture being
        // replaced.
        if (texture == nullptr) {
            texture = placeholderTexture.get();
            view = nullptr;
        }
        if (tmem == nullptr) tmem = tmemPlaceholderTexture.get();
        if (texture == nullptr || tmem == nullptr) return;
        set->setTexture(base + index, texture, RenderTextureLayout::SHADER_READ, view);
        tmemSet->setTexture(tmemBase + index, tmem, RenderTextureLayout::SHADER_READ, nullptr);
        if (boundVersions.size() <= index) boundVersions.resize(index + 1, 0);
        // Recorded only once both descriptors are written, so a binding that was given up does not
        // count as current.
        boundVersions[index] = version;
    };

    if (rebindAllTextures) {
        boundVersions.clear();
        lastChangeCounter = 0;
    }
    // Cache textures stop below the placeholder's index, the cache's own count and the size of the
    // set, whichever comes first. This keeps a cache texture from taking the placeholder's
    // descriptor.
    const uint32_t cacheLimit = std::min(textureLists.count, std::min(placeholder, textureSetBoundCount));
    // The counter spares the scan over the versions when nothing in the cache has changed since
    // the last upload.
    if (rebindAllTextures || textureLists.changeCounter != lastChangeCounter) {
        for (uint32_t i = 0; i < cacheLimit; ++i) {
            const uint64_t version = i < textureLists.versions.size() ? textureLists.versions[i] : 0;
            const uint64_t bound = i < boundVersions.size() ? boundVersions[i] : 0;
            // Only entries whose version moved are written. An index that last held a tile copy
            // carries BoundForeign and so differs from the cache's version.
            if (!rebindAllTextures && bound == version) continue;
            const TextureBindingSource source = cacheTextureSource(textureLists, i);
            bind(i, source.texture, source.view, cacheTMEMSource(textureLists, i), version);
        }
        lastChangeCounter = textureLists.changeCounter;
    }
    rebindAllTextures = false;

    // Indices the last frame's tile copies held and this frame's do not: back to the placeholder,
    // so that no descriptor keeps a copy that may be destroyed.
    for (uint32_t index : lastTileCopyIndices) {
        // For example, if the last frame held 200 and 201 and this one holds only 200, index 201
        // goes back to the placeholder and 200 is rewritten by the loop below.
        const bool reused = std::any_of(textureIndices.tileCopyBindings.begin(), textureIndices.tileCopyBindings.end(),
                                        [index](const RasterTextureIndices::Binding &b) { return b.index == index; });
        // An index below count now belongs to the cache, whose texture was bound above; the
        // placeholder must not overwrite it.
        if (!reused && index >= textureLists.count) bind(index, nullptr, nullptr, nullptr, BoundForeign);
    }
    // Rewritten on each upload without a version test, because the same index can name a different
    // copy from one frame to the next. A copy has no texture memory, so the TMEM set gets its
    // placeholder.
    for (const RasterTextureIndices::Binding &binding : textureIndices.tileCopyBindings) {
        bind(binding.index, binding.texture, nullptr, nullptr, BoundForeign);
    }
    if (placeholder != RasterTextureIndices::NoPlaceholder) bind(placeholder, nullptr, nullptr, nullptr, BoundForeign);
}

// Submits the data that addFramebuffer gathered and points the descriptor sets at the workload's
// current buffers. It has to follow uploadDrawData, which may replace those buffers, as well as
// the last addFramebuffer and useTextures of the frame.
void FramebufferRenderer::upload(RenderWorker *worker, Workload &workload) {
    RenderDevice *device = worker->device();
    // recordFramebuffer reads through these two pointers, so the workload must stay where it is
    // until recording ends.
    drawBuffers = &workload.drawBuffers;
    outputBuffers = &workload.outputBuffers;
    frameParams.frameCount = frameCount;
    const std::vector<RenderIndices> &indices = drawList.renderIndices;
    ownUploads.clear();
    // Uploaded as a whole, since the draw list is rebuilt each frame. The entry points into the
    // list, so adding a framebuffer after this could leave the pointer dangling.
    ownUploads.push_back({indices.data(), 0, indices.size(), sizeof(RenderIndices), F::STORAGE, {}, &renderIndicesBuffer});
    ownUploads.push_back({&frameParams, 0, 1, sizeof(FrameParams), F::CONSTANT, {}, &frameParamsBuffer});
    uploader.submit(worker, ownUploads);

    updateTextureSet(device);

    const RenderBuffer *standIn = emptyStorageBuffer.get();
    if (RenderDescriptorSet *set = samplersDescriptorSet.get()) {
        const RasterSamplersDescriptorSet &s = samplersDescriptorSet;
        const BoundBuffer frame = drawBuffer(frameParamsBuffer, standIn);
        set->setBuffer(s.FrParams, frame.buffer, frame.size, nullptr, nullptr);
        if (raytracingParamsBuffer != nullptr) set->setBuffer(s.RtParams, raytracingParamsBuffer.get(), 1024, nullptr, nullptr);
        // A stream without a buffer is bound to the placeholder with the stream's own stride, so
        // the shader's declared element layout still applies.
        auto structured = [&](uint32_t index, const BufferPair &pair, uint32_t stride) {
            const BoundBuffer bound = drawBuffer(pair, standIn);
            if (bound.buffer != nullptr) setStructured(set, index, bound.buffer, bound.size, stride);
        };
        structured(s.instanceRenderIndices, renderIndicesBuffer, sizeof(RenderIndices));
        structured(s.instanceRDPParams, workload.drawBuffers[SlotRdpParams], sizeof(RDPParams));
        structured(s.RDPTiles, workload.drawBuffers[SlotRdpTiles], sizeof(RDPTile));
        structured(s.GPUTiles, workload.drawBuffers[SlotGpuTiles], sizeof(GPUTile));
        structured(s.DynamicRenderParams, workload.drawBuffers[SlotRenderParams], sizeof(RenderParams));
    }

    // Made on the first upload and kept; its descriptors are rewritten on each upload because the
    // buffers behind them can have been replaced.
    if (vertexTestZDescriptorSet == nullptr) {
        vertexTestZDescriptorSet = std::make_unique<RSPVertexTestZDescriptorSet>(device);
    }
    if (RenderDescriptorSet *set = vertexTestZDescriptorSet->get()) {
        auto output = [&](uint32_t slot) -> BoundBuffer {
            const OutputBuffer &out = workload.outputBuffers[slot];
            return out.buffer != nullptr ? BoundBuffer{out.buffer.get(), out.capacity} : BoundBuffer{standIn, 256};
        };
        const BoundBuffer positions = output(OutputScreenPositions), tested = output(OutputTestedFaceIndices);
        const BoundBuffer faces = drawBuffer(workload.drawBuffers[SlotFaceIndices], standIn);
        // The three bindings are written together or not at all. The strides are 16 bytes for a
        // position and 4 for an index.
        if (positions.buffer != nullptr && tested.buffer != nullptr && faces.buffer != nullptr) {
            setStructured(set, vertexTestZDescriptorSet->screenPos, positions.buffer, positions.size, 16);
            setStructured(set, vertexTestZDescriptorSet->srcFaceIndices, faces.buffer, faces.size, 4);
            setStructured(set, vertexTestZDescriptorSet->dstFaceIndices, tested.buffer, tested.size, 4);
        }
    }
}

// Records what has to precede the frame's draws: first layouts of new textures, buffer copies,
// compute passes, and the transition of the tile copies. The uploaders passed in should be those
// that carry the streams the two passes read.
void FramebufferRenderer::recordSetup(RenderWorker *worker, const std::vector<BufferUploader *> &uploaders,
                                      RendererDescriptorSets *rendererSets, WorldTransformPass *worldPass) {
    RenderCommandList *list = worker->commandList();
    std::vector<RenderTextureBarrier> first;
    // First layouts are collected and issued as one batch. Each flag is set as its barrier is
    // queued, so later frames do not repeat it.
    if (!dummyColorTransitioned && dummyColorTexture != nullptr) {
        first.push_back({dummyColorTexture.get(), RenderTextureLayout::SHADER_READ});
        dummyColorTransitioned = true;
    }
    if (!dummyDepthTransitioned && dummyDepthTexture != nullptr) {
        first.push_back({dummyDepthTexture.get(), RenderTextureLayout::DEPTH_READ});
        dummyDepthTransitioned = true;
    }
    if (!placeholderCleared && placeholderTexture != nullptr && placeholderFramebuffer != nullptr) {
        // The placeholder reads as a texel that is not sampled.
        const RenderTextureBarrier toWrite = {placeholderTexture.get(), RenderTextureLayout::COLOR_WRITE};
        // Issued at once instead of being queued, because the clear below needs the texture
        // writable now. Its transition to readable can wait for the batch.
        list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &toWrite, 1);
        list->setFramebuffer(placeholderFramebuffer.get());
        list->clearColor(0, {0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
        // Unbinds the placeholder before the batch moves it out of the layout it was drawn in.
        list->setFramebuffer(nullptr);
        first.push_back({placeholderTexture.get(), RenderTextureLayout::SHADER_READ});
        placeholderCleared = true;
    }
    if (!tmemPlaceholderTransitioned && tmemPlaceholderTexture != nullptr) {
        first.push_back({tmemPlaceholderTexture.get(), RenderTextureLayout::SHADER_READ});
        tmemPlaceholderTransitioned = true;
    }
    if (!first.empty()) list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, first.data(), uint32_t(first.size()));

    // Uploaders go through their phases side by side: barriers before the copies, the copies, then
    // barriers after them. That groups the barriers instead of alternating them with copies.
    for (BufferUploader *each : uploaders) each->commandListBeforeBarriers(worker);
    uploader.commandListBeforeBarriers(worker);
    for (BufferUploader *each : uploaders) each->commandListCopyResources(worker);
    uploader.commandListCopyResources(worker);
    for (BufferUploader *each : uploaders) each->commandListAfterBarriers(worker);
    // Both passes read the uploaded streams, so they come after the closing barriers of the
    // uploaders given. They write different outputs and do not depend on each other.
    if (rendererSets != nullptr) rendererSets->record(worker, library);
    if (worldPass != nullptr) worldPass->record(worker, library);
    // The renderer's own buffers are closed last. They hold render indices and frame parameters,
    // which the compute passes do not bind.
    uploader.commandListAfterBarriers(worker);
    // Remembered for waitForUploaders, so the uploaders must live until that call.
    setupUploaders = uploaders;

    std::vector<RenderTextureBarrier> copies;
    // Puts this frame's tile copies in a readable layout once. recordFramebuffer does it again for
    // the copies a framebuffer samples, as a copy's layout may have changed in between.
    for (const RasterTextureIndices::Binding &binding : textureIndices.tileCopyBindings) {
        copies.push_back({binding.texture, RenderTextureLayout::SHADER_READ});
    }
    if (!copies.empty()) {
        list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, copies.data(), uint32_t(copies.size()));
    }
}

// Waits for the renderer's own uploader and for those given to the last recordSetup. Uploaders
// that were only submitted, and not passed there, are not covered.
void FramebufferRenderer::waitForUploaders() {
    uploader.wait();
    for (BufferUploader *each : setupUploaders) each->wait();
}

// Binds the pipeline layout and the four descriptor sets that raster draws share. The ubershader
// and its layout must exist; recordProjection checks both before it comes here.
void FramebufferRenderer::bindGraphicsState(RenderWorker *worker, Slot &slot, RecordState &state) {
    RenderCommandList *list = worker->commandList();
    list->setGraphicsPipelineLayout(ubershader->pipelineLayout.get());
    list->setGraphicsDescriptorSet(samplersDescriptorSet.get(), 0);
    list->setGraphicsDescriptorSet(textureDescriptorSet != nullptr ? textureDescriptorSet->get() : nullptr, 1);
    list->setGraphicsDescriptorSet(tmemDescriptorSet != nullptr ? tmemDescriptorSet->get() : nullptr, 2);
    // Must agree with the depth target's current layout: the real depth may be visible to shaders
    // only while it is read-only.
    list->setGraphicsDescriptorSet((state.depthReadOnly ? slot.withDepth : slot.withoutDepth)->get(), 3);
    state.forgetDrawState();
}

// Replays one slot: moves its textures and targets into the right layouts, binds the framebuffer
// and records its projections in order. An index beyond the frame's slots, an invalid slot or a
// target without a texture records nothing.
void FramebufferRenderer::recordFramebuffer(RenderWorker *worker, uint32_t slotIndex) {
    if (slotIndex >= framebufferCount) return;
    Slot &slot = framebufferSlots[slotIndex];
    const RenderFramebufferCache::Entry *entry = slot.framebuffer;
    if (!slot.valid || entry == nullptr || entry->framebuffer == nullptr) return;
    RenderTarget *colorTarget = entry->colorTarget;
    RenderTarget *depthTarget = entry->depthTarget;
    if ((colorTarget != nullptr && colorTarget->texture == nullptr) ||
        (depthTarget != nullptr && depthTarget->texture == nullptr)) {
        return;
    }
    RenderCommandList *list = worker->commandList();

    std::vector<RenderTextureBarrier> barriers;
    for (uint32_t tile : slot.sampledTiles) {
        RenderTexture *texture = tile < textureIndices.tileTextures.size() ? textureIndices.tileTextures[tile] : nullptr;
        // Several tiles can share one texture. Listing it once keeps the batch from transitioning
        // the same texture twice.
        const bool listed = std::any_of(barriers.begin(), barriers.end(),
                                        [texture](const RenderTextureBarrier &b) { return b.texture == texture; });
        if (texture != nullptr && !listed) barriers.push_back({texture, RenderTextureLayout::SHADER_READ});
    }
    if (colorTarget != nullptr) barriers.push_back({colorTarget->texture.get(), RenderTextureLayout::COLOR_WRITE});
    if (depthTarget != nullptr) barriers.push_back({depthTarget->texture.get(), RenderTextureLayout::DEPTH_WRITE});
    // The transitions come before the framebuffer is bound, since sampled copies must be readable
    // and the targets writable when drawing starts.
    list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    list->setFramebuffer(entry->framebuffer.get());

    // Starts fresh for each framebuffer: the depth target has just been made writable and no draw
    // state is known.
    RecordState state;
    for (const ProjectionRecords &projection : slot.projections) {
        // A decal at the end of one projection can leave depth read-only. Each projection starts
        // writable, because its first records may clear or update depth. The flag is set only when
        // there is a depth target, so the dereference holds.
        if (state.depthReadOnly) {
            const RenderTextureBarrier toWrite = {depthTarget->texture.get(), RenderTextureLayout::DEPTH_WRITE};
            list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &toWrite, 1);
            list->setFramebuffer(entry->framebuffer.get());
            state.depthReadOnly = false;
        }
        recordProjection(worker, slot, projection, state);
    }
    // Set once the slot is recorded, even if its draws were all skipped, so a later reader of the
    // target knows that a resolve is due.
    if (colorTarget != nullptr) colorTarget->markResolvePending();
    if (depthTarget != nullptr) depthTarget->markResolvePending();
}

// Runs a compute pass that reads the marker vertex's position and the depth target and writes the
// record's triangles into the tested face list. Indexed draws with the depthTestPass flag then
// take their indices from that list. The pass interrupts raster work, so the framebuffer and
// graphics bindings are restored at the end.
void FramebufferRenderer::recordVertexDepthTest(RenderWorker *worker, Slot &slot, const DrawRecord &record,
                                                RecordState &state) {
    const RenderFramebufferCache::Entry *entry = slot.framebuffer;
    RenderTarget *depthTarget = entry->depthTarget;
    OutputBuffer &tested = (*outputBuffers)[OutputTestedFaceIndices];
    const uint64_t indexCount = uint64_t(record.triangleCount) * 3;
    // Multisampled depth is read by a different shader, so pipeline and layout are chosen as a
    // pair.
    const bool multisampled = depthTarget->multisampling.sampleCount > 1;
    const RenderPipeline *pipeline =
        (multisampled ? library.rspVertexTestZMSPipeline : library.rspVertexTestZPipeline).get();
    const RenderPipelineLayout *layout = (multisampled ? library.rspVertexTestZMSLayout : library.rspVertexTestZLayout).get();
    RenderDescriptorSet *set = vertexTestZDescriptorSet != nullptr ? vertexTestZDescriptorSet->get() : nullptr;
    // Tests the end of the written range in bytes: 20 triangles starting at index 300 end at (300
    // + 60) * 4 = 1440, which must fit in the buffer. indexCount is 64 bits wide, so the sum does
    // not wrap.
    if (indexCount == 0 || tested.buffer == nullptr || (record.first + indexCount) * 4 > tested.capacity ||
        pipeline == nullptr || layout == nullptr || set == nullptr) {
        return;
    }
    struct {
        float resolutionScale[2];
        uint32_t vertexIndex;
        uint32_t srcIndexStart;
        uint32_t dstIndexStart;
        uint32_t indexCount;
    } constants = {{slot.resolutionScale[0], slot.resolutionScale[1]},
                   record.markerVertex,
                   record.sourceIndexStart,
                   record.first,
                   uint32_t(indexCount)};
    // Two floats and four 32-bit integers make 24 bytes. The order and size have to match the push
    // constants the shader declares, so an added member needs a change there too.
    static_assert(sizeof(constants) == 24);

    RenderCommandList *list = worker->commandList();
    RenderBufferBarrier buffer = {tested.buffer.get(), RenderBufferAccessBits::WRITE};
    RenderTextureBarrier depth = {depthTarget->texture.get(), RenderTextureLayout::DEPTH_READ};
    // The index list becomes writable and depth readable in one step; a depth target still in its
    // write layout could not be sampled.
    list->barriers(RenderBarrierStages::COMPUTE, &buffer, 1, &depth, 1);
    list->setComputePipelineLayout(layout);
    list->setPipeline(pipeline);
    list->setComputePushConstants(0, &constants);
    list->setComputeDescriptorSet(set, 0);
    // withDepth whatever the draw state says, because the pass needs the real depth and not the
    // dummy.
    list->setComputeDescriptorSet(slot.withDepth->get(), 1);
    // One group regardless of the number of triangles; the shader gets the count through the
    // constants.
    list->dispatch(1, 1, 1);
    buffer.accessBits = RenderBufferAccessBits::READ;
    // Depth returns to the layout that state describes, so state stays true without being changed.
    depth.layout = state.depthReadOnly ? RenderTextureLayout::DEPTH_READ : RenderTextureLayout::DEPTH_WRITE;
    list->barriers(RenderBarrierStages::GRAPHICS, &buffer, 1, &depth, 1);
    list->setFramebuffer((state.depthReadOnly ? entry->readOnlyDepthFramebuffer : entry->framebuffer).get());
    // Also forgets the tracked draw state, so the next draw sets its pipeline, viewport, scissor
    // and buffers again.
    bindGraphicsState(worker, slot, state);
}

// Records a projection's draws, clears and vertex depth tests in list order. Commands that would
// repeat the tracked state are left out, so a command added here that changes bindings must update
// state or forget it.
void FramebufferRenderer::recordProjection(RenderWorker *worker, Slot &slot, const ProjectionRecords &projection,
                                           RecordState &state) {
    const RenderFramebufferCache::Entry *entry = slot.framebuffer;
    RenderTarget *colorTarget = entry->colorTarget;
    RenderTarget *depthTarget = entry->depthTarget;
    RenderCommandList *list = worker->commandList();
    // Draws need a color target and the ubershader's layout. Clears do not depend on this and are
    // still recorded without them.
    const bool draws = colorTarget != nullptr && ubershader != nullptr && ubershader->pipelineLayout != nullptr &&
                       drawBuffers != nullptr && outputBuffers != nullptr;
    if (draws) bindGraphicsState(worker, slot, state);
    const uint32_t width = entry->framebuffer->getWidth(), height = entry->framebuffer->getHeight();

    for (uint32_t index : projection.records) {
        const DrawRecord &record = drawList.records[index];
        switch (record.type) {
        case DrawIndexedTriangles:
        case DrawVertexRange:
        case DrawRectangleRange: {
            if (!draws || record.triangleCount == 0) break;
            RenderRect scissor = record.scissor;
            // Negative edges are cut to 0 before the emptiness test, so a rectangle from -20 to -5
            // ends up with right below left and is skipped.
            scissor.left = std::max(scissor.left, 0);
            scissor.top = std::max(scissor.top, 0);
            // A zero viewport size has to be caught here, because the push constants below divide
            // by it.
            if (record.viewport.width <= 0.0f || record.viewport.height <= 0.0f || scissor.right <= scissor.left ||
                scissor.bottom <= scissor.top) {
                break;
            }
            if (record.pipeline == nullptr) {
                // Reported once per frame, as resetFramebuffers clears the flag; otherwise each
                // affected draw would repeat the message.
                if (!missingPipelineReported) {
                    reportRenderMessagef("Framebuffer renderer: draw %u has no pipeline (ubershader variant %u); its "
                                         "draws are skipped.",
                                         index, rasterVariantIndex(record.renderParams));
                    missingPipelineReported = true;
                }
                break;
            }
            const bool indexed = record.type == DrawIndexedTriangles;
            const bool tested = (record.flags & DrawRecordFlags::depthTestPass) != 0;
            // Buffers are bound again when the type changes or, between indexed draws, when the
            // index source switches between the plain and the tested face list.
            if (record.type != state.type || (indexed && tested != state.depthTested)) {
                const BufferPair *pairs = drawBuffers->data();
                const OutputBuffer *outputs = outputBuffers->data();
                RenderVertexBufferView views[3];
                if (indexed) {
                    // Indexed draws take their vertices from the compute outputs: screen
                    // positions, texture coordinates and colors.
                    for (uint32_t k = 0; k < 3; ++k) views[k] = {outputs[k].buffer.get(), uint32_t(outputs[k].capacity)};
                    const OutputBuffer &testedFaces = outputs[OutputTestedFaceIndices];
                    const BufferPair &faces = pairs[SlotFaceIndices];
                    const RenderIndexBufferView indexView =
                        tested ? RenderIndexBufferView{testedFaces.buffer.get(), uint32_t(testedFaces.capacity),
                                                       RenderFormat::R32_UINT}
                               : RenderIndexBufferView{faces.buffer.get(), uint32_t(faces.capacity), RenderFormat::R32_UINT};
                    // Leaves the switch and skips just this record. state.type is not updated yet,
                    // so the next draw tries the binding again.
                    if (indexView.buffer.ref == nullptr) break;
                    list->setIndexBuffer(&indexView);
                } else {
                    for (uint32_t k = 0; k < 3; ++k) {
                        // The other two draw types read the uploaded RDP streams directly, in the
                        // same three-buffer order, so one set of input slots serves both sources.
                        const BufferPair &pair = pairs[SlotRdpPositions + k];
                        views[k] = {pair.buffer.get(), uint32_t(pair.capacity)};
                    }
                }
                if (views[0].buffer.ref == nullptr || views[1].buffer.ref == nullptr || views[2].buffer.ref == nullptr) break;
                list->setVertexBuffers(0, views, 3, rasterInputSlots);
                state.type = record.type;
                state.depthTested = tested;
            }
            // Decals read the depth target: it goes read-only until a draw updates depth again.
            const uint32_t omL = record.renderParams.omL;
            // Bits 10 and 11 of omL hold the depth mode, and the value 3 means decal: 0xC00 >> 10
            // is 3. Bit 5, the value 0x20, is the depth update flag.
            const bool decal = ((omL >> 10) & 3u) == 3u;
            const bool updatesDepth = (omL & (1u << 5)) != 0;
            // Depth changes over only when a draw requires it. One that is neither a decal nor
            // updates depth works in both states and leaves the current one, which saves barriers
            // in mixed runs.
            const bool toReadOnly = decal && !state.depthReadOnly && depthTarget != nullptr;
            const bool toWritable = !decal && updatesDepth && state.depthReadOnly;
            if (toReadOnly || toWritable) {
                // depthTarget is valid in both directions: toReadOnly tests it, and depthReadOnly
                // could not have been set without one.
                const RenderTextureBarrier barrier = {depthTarget->texture.get(), toReadOnly ? RenderTextureLayout::DEPTH_READ
                                                                                             : RenderTextureLayout::DEPTH_WRITE};
                list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &barrier, 1);
                list->setFramebuffer((toReadOnly ? entry->readOnlyDepthFramebuffer : entry->framebuffer).get());
                // Set 3 follows the layout: the real depth while it is read-only, the dummy once
                // it is written again.
                list->setGraphicsDescriptorSet((toReadOnly ? slot.withDepth : slot.withoutDepth)->get(), 3);
                state.depthReadOnly = toReadOnly;
                // Viewport and scissor are sent again after the framebuffer change. The pipeline
                // and vertex buffers are taken to stay bound.
                state.viewportSet = state.scissorSet = false;
            }
            // A bytewise comparison, so equal values with different bits, such as 0 and -0, merely
            // cause a repeated command.
            if (!state.viewportSet || std::memcmp(&state.viewport, &record.viewport, sizeof(RenderViewport)) != 0) {
                list->setViewports(&record.viewport, 1);
                state.viewport = record.viewport;
                state.viewportSet = true;
            }
            if (!state.scissorSet || std::memcmp(&state.scissor, &scissor, sizeof(RenderRect)) != 0) {
                list->setScissors(&scissor, 1);
                state.scissor = scissor;
                state.scissorSet = true;
            }
            // The record's index and the inverse viewport size, with y negated. A 320x240 viewport
            // gives 0.003125 and about -0.004167.
            const RasterParams push = {index, {1.0f / record.viewport.width, -1.0f / record.viewport.height}};
            list->setGraphicsPushConstants(0, &push);
            auto draw = [&](const RenderPipeline *pipeline) {
                if (pipeline == nullptr) return;
                if (pipeline != state.pipeline) {
                    list->setPipeline(pipeline);
                    state.pipeline = pipeline;
                }
                if (indexed) {
                    // record.first is an index position here and a vertex position in the branch
                    // below; both count in units and not in bytes. No base vertex is added, so the
                    // indices refer to the whole vertex buffer.
                    list->drawIndexedInstanced(record.triangleCount * 3, 1, record.first, 0, 0);
                } else {
                    list->drawInstanced(record.triangleCount * 3, 1, record.first, 0);
                }
            };
            draw(record.pipeline);
            // Noise is laid over the result by drawing the same triangles again: one more draw
            // when only subtraction is wanted, otherwise an add and then a subtract, three draws
            // in all.
            if ((record.flags & DrawRecordFlags::postBlendNoise) != 0) {
                if ((record.flags & DrawRecordFlags::subtractOnly) != 0) {
                    draw(ubershader->postBlendSubtractOnlyPipeline.get());
                } else {
                    draw(ubershader->postBlendAddPipeline.get());
                    draw(ubershader->postBlendSubtractPipeline.get());
                }
            }
            break;
        }
        case DrawClear: {
            // Cut to the target, unlike the scissor of a draw, whose right and bottom edges are
            // left as they are.
            RenderRect rect = record.scissor;
            rect.left = std::max(rect.left, 0);
            rect.top = std::max(rect.top, 0);
            rect.right = std::min(rect.right, int32_t(width));
            rect.bottom = std::min(rect.bottom, int32_t(height));
            if (rect.right <= rect.left || rect.bottom <= rect.top) break;
            // A count of 0 clears the whole target without a rectangle. In a 320x240 target, (-8,
            // 0, 330, 240) takes that path, while (0, 0, 160, 240) passes one rectangle.
            const uint32_t count = covers(record.scissor, width, height) ? 0 : 1;
            // One clear touches one target: color when there is a color target, otherwise depth.
            // Depth is left alone while it is read-only, as that layout does not permit a clear.
            if (colorTarget != nullptr) {
                const float *c = record.clearColor;
                list->clearColor(0, {c[0], c[1], c[2], c[3]}, count != 0 ? &rect : nullptr, count);
            } else if (depthTarget != nullptr && !state.depthReadOnly) {
                list->clearDepth(true, record.clearDepth, count != 0 ? &rect : nullptr, count);
            }
            break;
        }
        case DrawVertexDepthTest:
            // The pass reads real depth, so it needs a depth target, and draws must hold because
            // it ends by restoring the graphics bindings.
            if (draws && depthTarget != nullptr) recordVertexDepthTest(worker, slot, record, state);
            break;
        default:
            break;
        }
    }
}

} // namespace Vexel
