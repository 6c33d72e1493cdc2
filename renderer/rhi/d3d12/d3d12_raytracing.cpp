// Raytracing of the Direct3D 12 back end: pipelines as state objects with named programs, shader
// binding tables, acceleration-structure build infos, the builds and the ray dispatch. Every
// operation first checks the device's raytracing capability: without it the device holds no
// raytracing interfaces, so the factories hand back objects without API objects, the info
// setters leave their infos as they were, and the command-list operations record nothing.
#include "renderer/rhi/d3d12/d3d12_interface.h"

#include "renderer/rhi/render_report.h"
#include "renderer/rhi/text_conversion.h"

#include <cstring>
#include <deque>

namespace Vexel {

namespace {

// Returns true when the caller has to stop, after reporting the message. Checking the interface
// pointer along with the capability is what lets the code after it use device->raytracing without
// a further test.
bool reportUnsupported(const D3D12Device *device) {
    if (device->getCapabilities().raytracing && device->raytracing != nullptr) return false;
    reportRenderMessage(RaytracingUnsupportedMessage);
    return true;
}

// Sizing and recording both take their flags from here. Build infos store the two preferences so
// that the recorded build asks for the same flags its sizes were computed with.
D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS buildFlags(bool preferFastBuild, bool preferFastTrace) {
    uint32_t flags = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_NONE;
    if (preferFastBuild) flags = flags | D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_BUILD;
    if (preferFastTrace) flags = flags | D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_TRACE;
    return D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS(flags);
}

// Build inputs of one level with `count` descriptions laid out as an array; the caller points
// them at the descriptions.
D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS structureInputs(
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE type, bool preferFastBuild, bool preferFastTrace, uint32_t count) {
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs = {};
    inputs.Type = type;
    inputs.Flags = buildFlags(preferFastBuild, preferFastTrace);
    inputs.NumDescs = count;
    inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    return inputs;
}

// A missing buffer or one without a resource gives address 0, which D3D12 treats as a null
// address.
D3D12_GPU_VIRTUAL_ADDRESS bufferAddress(const RenderBuffer *buffer) {
    const auto *d3dBuffer = static_cast<const D3D12Buffer *>(buffer);
    if (d3dBuffer == nullptr || d3dBuffer->resource == nullptr) return 0;
    return d3dBuffer->resource->GetGPUVirtualAddress();
}

// Wraps bufferAddress in the callable type that the shared raytracing helpers take, so they can
// resolve buffers without knowing D3D12 types. It captures nothing and is built once, on first
// use.
const RaytracingBufferAddress &bufferAddresses() {
    static const RaytracingBufferAddress addresses = [](const RenderBuffer *buffer) { return bufferAddress(buffer); };
    return addresses;
}

D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO prebuild(
    D3D12Device *device, const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS &inputs) {
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info = {};
    // This only asks the driver for sizes and records no GPU work. It dereferences the raytracing
    // interface, so callers must have passed reportUnsupported first.
    device->raytracing->device()->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &info);
    return info;
}

// Per-thread scratch of the table fill, reused between calls.
struct TableScratch {
    std::vector<D3D12LocalArgumentSet> sets;
    std::vector<uint64_t> arguments;
};

// Each thread has its own scratch, so tables can be filled in parallel; its contents hold only
// until the next fill on the same thread.
TableScratch &tableScratch() {
    thread_local TableScratch scratch;
    return scratch;
}

} // namespace

// Pipelines.

D3D12RaytracingPipeline::D3D12RaytracingPipeline(D3D12Device *device, const RenderRaytracingPipelineDesc &desc,
                                                 const RenderPipeline *previousPipeline)
    : D3D12Pipeline(device, Type::Raytracing), pipelineLayout(desc.pipelineLayout) {
    // The rest runs in three stages: collect names and descriptions in local containers, link them
    // as subobjects, then create the state object and read its shader identifiers. The subobjects
    // hold plain pointers to those locals, so they all must stay alive and unmoved until the
    // create call returns.
    if (reportUnsupported(device)) return;
    const D3D12RaytracingProgramNames names = buildD3D12RaytracingProgramNames(desc);

    // Every name in UTF-16, converted before any API object exists (a conversion failure
    // escapes from here with nothing to release); a deque keeps each text where it was made.
    std::deque<std::u16string> texts;
    auto wide = [&texts](const std::string &text) {
        texts.push_back(utf8ToUtf16(text));
        return exportName(texts.back());
    };
    // Null has to stay null here: D3D12 reads a null import as a hit group without that shader,
    // whereas a converted name would be looked up.
    auto wideOrNull = [&wide](const char *text) { return text != nullptr ? wide(text) : D3D12ExportName(nullptr); };

    // Both vectors get their final size now because the library descriptions point into the inner
    // export arrays and the subobjects point at the library descriptions.
    std::vector<std::vector<D3D12_EXPORT_DESC>> exports(desc.librariesCount);
    std::vector<D3D12_DXIL_LIBRARY_DESC> libraries(desc.librariesCount);
    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        for (const D3D12RaytracingExport &symbol : names.libraryExports[l]) {
            // The first name is the one the pipeline will use, the second the one the library
            // holds. This renaming lets one library symbol appear under a name of its own in the
            // pipeline.
            exports[l].push_back({wide(symbol.name), wide(symbol.renameSource), D3D12_EXPORT_FLAG_NONE});
        }
        const auto *shader = static_cast<const D3D12Shader *>(desc.libraries[l].shader);
        libraries[l].DXILLibrary = shader != nullptr ? shader->bytecode() : D3D12_SHADER_BYTECODE{nullptr, 0};
        libraries[l].NumExports = UINT(exports[l].size());
        // The pointer is taken only after the library's exports are all added, since growing the
        // array would move them. An empty list makes D3D12 export everything the library contains.
        libraries[l].pExports = exports[l].empty() ? nullptr : exports[l].data();
    }
    std::vector<D3D12_HIT_GROUP_DESC> hitGroups(desc.hitGroupsCount);
    for (uint32_t h = 0; h < desc.hitGroupsCount; h++) {
        const RenderRaytracingPipelineHitGroup &hitGroup = desc.hitGroups[h];
        hitGroups[h].HitGroupExport = wide(hitGroup.hitGroupName != nullptr ? hitGroup.hitGroupName : "");
        hitGroups[h].Type = D3D12_HIT_GROUP_TYPE_TRIANGLES;
        hitGroups[h].AnyHitShaderImport = wideOrNull(hitGroup.anyHitName);
        hitGroups[h].ClosestHitShaderImport = wideOrNull(hitGroup.closestHitName);
        hitGroups[h].IntersectionShaderImport = wideOrNull(hitGroup.intersectionName);
    }
    // The order of programExports matters: it follows programNames, and the position in it becomes
    // the program index later on. symbolExports serves only to say which exports get the local
    // root signature.
    std::vector<D3D12ExportName> programExports;
    for (const std::string &name : names.programNames) programExports.push_back(wide(name));
    std::vector<D3D12ExportName> symbolExports;
    for (const std::string &name : names.symbolProgramNames) symbolExports.push_back(wide(name));

    // One array, sized up front: the associations point into it.
    std::vector<D3D12_STATE_SUBOBJECT> subobjects(size_t(desc.librariesCount) + desc.hitGroupsCount + 8);
    size_t count = 0;
    for (D3D12_DXIL_LIBRARY_DESC &library : libraries) {
        subobjects[count++] = {D3D12_STATE_SUBOBJECT_TYPE_DXIL_LIBRARY, &library};
    }
    for (D3D12_HIT_GROUP_DESC &hitGroup : hitGroups) {
        subobjects[count++] = {D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP, &hitGroup};
    }
    const D3D12_RAYTRACING_SHADER_CONFIG shaderConfig = {desc.maxPayloadSize, desc.maxAttributeSize};
    // The address is taken before count moves on, so it names the entry filled by the next
    // statement. D3D12 requires an association to point at an element of the very array passed in
    // the description, not at a copy.
    const D3D12_STATE_SUBOBJECT *shaderConfigObject = &subobjects[count];
    subobjects[count++] = {D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG, &shaderConfig};
    const D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION shaderConfigAssociation = {
        shaderConfigObject, UINT(programExports.size()), programExports.empty() ? nullptr : programExports.data()};
    subobjects[count++] = {D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION, &shaderConfigAssociation};

    // A description without a layout gets the device's empty local one (an API object must be named).
    const auto *layout = static_cast<const D3D12PipelineLayout *>(desc.pipelineLayout);
    if (layout == nullptr) layout = device->rtDummyLocalPipelineLayout.get();
    // The description's layout serves as a local root signature: its arguments come from the
    // shader records, not from the command list. D3D12 therefore needs it to have been created
    // with isLocal set.
    const D3D12_LOCAL_ROOT_SIGNATURE localSignature = {layout->rootSignature};
    const D3D12_STATE_SUBOBJECT *localSignatureObject = &subobjects[count];
    subobjects[count++] = {D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE, &localSignature};
    const D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION localAssociation = {
        localSignatureObject, UINT(symbolExports.size()), symbolExports.empty() ? nullptr : symbolExports.data()};
    subobjects[count++] = {D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION, &localAssociation};

    // Both dummy layouts are dereferenced without a check, so a device that reports raytracing
    // support must have created them before any raytracing pipeline is made.
    const D3D12_GLOBAL_ROOT_SIGNATURE globalSignature = {device->rtDummyGlobalPipelineLayout->rootSignature};
    subobjects[count++] = {D3D12_STATE_SUBOBJECT_TYPE_GLOBAL_ROOT_SIGNATURE, &globalSignature};
    // The default local signature of every export not associated above.
    const D3D12_LOCAL_ROOT_SIGNATURE defaultLocalSignature = {device->rtDummyLocalPipelineLayout->rootSignature};
    subobjects[count++] = {D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE, &defaultLocalSignature};
    // D3D12 can grow only a state object that was itself created with this flag, so a pipeline
    // meant to be the base of later additions needs stateUpdateEnabled too.
    const D3D12_STATE_OBJECT_CONFIG objectConfig = {desc.stateUpdateEnabled
                                                        ? D3D12_STATE_OBJECT_FLAG_ALLOW_STATE_OBJECT_ADDITIONS
                                                        : D3D12_STATE_OBJECT_FLAG_NONE};
    subobjects[count++] = {D3D12_STATE_SUBOBJECT_TYPE_STATE_OBJECT_CONFIG, &objectConfig};
    const D3D12_RAYTRACING_PIPELINE_CONFIG pipelineConfig = {desc.maxRecursionDepth};
    subobjects[count++] = {D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG, &pipelineConfig};

    D3D12_STATE_OBJECT_DESC objectDesc = {};
    objectDesc.Type = D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE;
    objectDesc.NumSubobjects = UINT(count);
    objectDesc.pSubobjects = subobjects.data();

    const auto *previous = static_cast<const D3D12RaytracingPipeline *>(previousPipeline);
    // Additions need both the flag and a previous pipeline; otherwise a complete new state object
    // is created. The two error codes set by hand send the cases where no API call is possible
    // through the same report as a failed call.
    if (desc.stateUpdateEnabled && previous != nullptr) {
        ID3D12Device7 *additions = device->raytracing->additions();
        HRESULT hr = E_NOINTERFACE; // a device without additions
        if (additions != nullptr) {
            hr = previous->stateObject != nullptr
                     ? additions->AddToStateObject(&objectDesc, previous->stateObject, IID_ID3D12StateObject,
                                                   reinterpret_cast<void **>(&stateObject))
                     : E_INVALIDARG; // nothing to grow from
        }
        if (FAILED(hr)) {
            stateObject = nullptr;
            reportRenderMessagef("AddToStateObject failed with error code 0x%lX.", hresultCode(hr));
            return;
        }
    } else {
        const HRESULT hr = device->raytracing->device()->CreateStateObject(
            &objectDesc, IID_ID3D12StateObject, reinterpret_cast<void **>(&stateObject));
        if (FAILED(hr)) {
            stateObject = nullptr;
            reportRenderMessagef("CreateStateObject failed with error code 0x%lX.", hresultCode(hr));
            return;
        }
    }
    // Shader identifiers are read through this second interface, which holds a reference of its
    // own. If the query fails, the state object stays in the member and is released by the
    // destructor.
    const HRESULT hr =
        stateObject->QueryInterface(IID_ID3D12StateObjectProperties, reinterpret_cast<void **>(&stateObjectProperties));
    if (FAILED(hr)) {
        stateObjectProperties = nullptr;
        reportRenderMessagef("QueryInterface failed with error code 0x%lX.", hresultCode(hr));
        return;
    }
    programShaderIdentifiers.reserve(programExports.size());
    // The identifiers are pointers into memory owned by the state object, not copies, so they are
    // valid only while this pipeline lives. Identifier i belongs to programNames[i], and the map
    // leads from the name to i. If a name occurs twice, the later index replaces the earlier one
    // in the map.
    for (size_t i = 0; i < programExports.size(); i++) {
        programShaderIdentifiers.push_back(
            static_cast<const uint8_t *>(stateObjectProperties->GetShaderIdentifier(programExports[i])));
        nameProgramMap[names.programNames[i]] = uint32_t(i);
    }
}

// The query added a reference, so both pointers are released, even though they lead to the same
// state object.
D3D12RaytracingPipeline::~D3D12RaytracingPipeline() {
    releaseApi(stateObjectProperties);
    releaseApi(stateObject);
}

// The value returned is the index given to the name in the constructor, the same one that selects
// the entry in programShaderIdentifiers.
RenderPipelineProgram D3D12RaytracingPipeline::getProgram(const std::string &name) const {
    return {findRaytracingProgram(nameProgramMap, name)};
}

std::unique_ptr<RenderPipeline> D3D12Device::createRaytracingPipeline(const RenderRaytracingPipelineDesc &desc,
                                                                      const RenderPipeline *previousPipeline) {
    return std::make_unique<D3D12RaytracingPipeline>(this, desc, previousPipeline);
}

// Shader binding tables.

void D3D12Device::setShaderBindingTableInfo(RenderShaderBindingTableInfo &tableInfo,
                                            const RenderShaderBindingGroups &groups, const RenderPipeline *pipeline,
                                            RenderDescriptorSet **descriptorSets, uint32_t descriptorSetCount) {
    if (reportUnsupported(this)) return;
    const auto *raytracingPipeline = static_cast<const D3D12RaytracingPipeline *>(pipeline);
    if (raytracingPipeline == nullptr) {
        // No programs: every record stays zero and the fill says so.
        fillD3D12ShaderBindingTable(tableInfo, groups, {}, {});
        return;
    }
    // The pipeline keeps only a pointer to its layout, so the layout must still exist whenever a
    // table is filled for it. A pipeline made without a layout has no root arguments: both counts
    // below become 0.
    const auto *layout = static_cast<const D3D12PipelineLayout *>(raytracingPipeline->pipelineLayout);
    TableScratch &scratch = tableScratch();
    scratch.sets.clear();
    const uint32_t rootCount = layout != nullptr ? layout->rootCount : 0;
    const uint32_t setCount = layout != nullptr ? layout->setCount : 0;
    for (uint32_t i = 0; i < setCount; i++) {
        // Sets that are not given are skipped without a placeholder, so a position in scratch.sets
        // is not a set number. With sets 0 to 2 and the second one null, two entries result and
        // the second describes set 2; each carries its own root indices for that reason.
        if (descriptorSets == nullptr || i >= descriptorSetCount || descriptorSets[i] == nullptr) continue;
        const auto *set = static_cast<const D3D12DescriptorSet *>(descriptorSets[i]);
        D3D12LocalArgumentSet arguments;
        arguments.given = true;
        arguments.viewTableIndex = layout->setViewRootIndices[i];
        arguments.samplerTableIndex = layout->setSamplerRootIndices[i];
        // The layout notes a root index even for a table it did not create, and that index then
        // belongs to the next parameter. These flags keep such an index from being used: a set
        // with only views at root index 1 has sampler index 2, which may be the next set's view
        // table.
        arguments.hasViews = set->views.count > 0;
        arguments.hasSamplers = set->samplers.count > 0;
        // A descriptor table argument is the 64-bit GPU handle of its first descriptor. The other
        // descriptors are reached by offset from there, so a set's descriptors must lie next to
        // each other in the heap.
        if (arguments.hasViews) arguments.firstViewHandle = viewHeapAllocator->getGPUHandleAt(set->views.base).ptr;
        if (arguments.hasSamplers) {
            arguments.firstSamplerHandle = samplerHeapAllocator->getGPUHandleAt(set->samplers.base).ptr;
        }
        scratch.sets.push_back(arguments);
    }
    buildD3D12LocalArguments(scratch.arguments, rootCount, scratch.sets);
    fillD3D12ShaderBindingTable(tableInfo, groups, raytracingPipeline->programShaderIdentifiers, scratch.arguments);
}

// Acceleration-structure build infos.

void D3D12Device::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo &buildInfo,
                                            const RenderBottomLevelASMesh *meshes, uint32_t meshCount,
                                            bool preferFastBuild, bool preferFastTrace) {
    if (reportUnsupported(this)) return;
    // buildData holds the geometry descriptions as raw bytes, one after another. At 56 bytes each,
    // three meshes take 168 bytes and the third starts at offset 112.
    buildInfo.buildData.assign(sizeof(D3D12_RAYTRACING_GEOMETRY_DESC) * meshCount, 0);
    uint32_t total = 0;
    for (uint32_t i = 0; i < meshCount; i++) {
        const RenderBottomLevelASMesh &mesh = meshes[i];
        D3D12_RAYTRACING_GEOMETRY_DESC geometry = {};
        geometry.Type = D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES;
        // Without this flag D3D12 may call the any-hit shader more than once for the same
        // primitive and ray. Opaque geometry normally skips that shader altogether, which saves
        // work during traversal.
        uint32_t flags = D3D12_RAYTRACING_GEOMETRY_FLAG_NO_DUPLICATE_ANYHIT_INVOCATION;
        if (mesh.isOpaque) flags = flags | D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE;
        geometry.Flags = D3D12_RAYTRACING_GEOMETRY_FLAGS(flags);
        D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC &triangles = geometry.Triangles;
        // A zero address means no transform, so the vertices are used as they stand in the buffer.
        triangles.Transform3x4 = 0;
        triangles.IndexFormat = DXGI_FORMAT(toDXGIFormat(mesh.indexFormat));
        triangles.VertexFormat = DXGI_FORMAT(toDXGIFormat(mesh.vertexFormat));
        triangles.IndexCount = mesh.indexCount;
        triangles.VertexCount = mesh.vertexCount;
        triangles.IndexBuffer = raytracingAddress(bufferAddresses(), mesh.indexBuffer);
        triangles.VertexBuffer.StartAddress = raytracingAddress(bufferAddresses(), mesh.vertexBuffer);
        triangles.VertexBuffer.StrideInBytes = mesh.vertexStride;
        // The description is completed in a local variable and copied as bytes, because the
        // destination is a byte array and not an array of this type.
        std::memcpy(buildInfo.buildData.data() + sizeof(geometry) * i, &geometry, sizeof(geometry));
        total += raytracingPrimitiveCount(mesh);
    }
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs = structureInputs(
        D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL, preferFastBuild, preferFastTrace, meshCount);
    // The sizes depend on the geometry itself, so the descriptions have to be complete before the
    // query. The pointer leads into buildInfo and is not stored; the later build takes it afresh.
    inputs.pGeometryDescs = reinterpret_cast<const D3D12_RAYTRACING_GEOMETRY_DESC *>(buildInfo.buildData.data());
    const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO sizes = prebuild(this, inputs);
    // The build receives only this info, so the count and preferences used for sizing are stored
    // with it. Changing them afterwards would make the build differ from the one whose sizes were
    // queried.
    buildInfo.meshCount = meshCount;
    buildInfo.primitiveCount = total;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    buildInfo.scratchSize = alignRaytracingSize(sizes.ScratchDataSizeInBytes);
    buildInfo.accelerationStructureSize = alignRaytracingSize(sizes.ResultDataMaxSizeInBytes);
}

// D3D12 reads the instance buffer as an array of its own 64-byte description, so a record of
// another size would shift each instance after the first. The assertion compares sizes only and
// does not notice fields that trade places.
static_assert(sizeof(D3D12_RAYTRACING_INSTANCE_DESC) == sizeof(RaytracingInstanceRecord));

void D3D12Device::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo &buildInfo,
                                         const RenderTopLevelASInstance *instances, uint32_t instanceCount,
                                         bool preferFastBuild, bool preferFastTrace) {
    if (reportUnsupported(this)) return;
    // The instance data is prepared first, then the sizes are queried. Unlike the bottom level,
    // where the geometry is read for sizing, the query here needs only the count and flags.
    fillTopLevelInstances(buildInfo, instances, instanceCount, preferFastBuild, preferFastTrace, bufferAddresses(),
                          true);
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs = structureInputs(
        D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL, preferFastBuild, preferFastTrace, instanceCount);
    inputs.InstanceDescs = 0; // sizes do not depend on where the instances are
    const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO sizes = prebuild(this, inputs);
    buildInfo.scratchSize = alignRaytracingSize(sizes.ScratchDataSizeInBytes);
    buildInfo.accelerationStructureSize = alignRaytracingSize(sizes.ResultDataMaxSizeInBytes);
}

// Command-list operations.

namespace {

// Records one build into `destination` with no source structure and no post-build information.
void recordBuild(ID3D12GraphicsCommandList4 *list, const RenderAccelerationStructure *destination,
                 RenderBufferReference scratchBuffer,
                 const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS &inputs) {
    // The destination must not be null, as it is dereferenced at once. The scratch buffer needs at
    // least the scratchSize of the build info. No barrier is recorded here, and D3D12 needs a UAV
    // barrier before the result is used by another build or a trace, or before the scratch memory
    // is used again.
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc = {};
    desc.DestAccelerationStructureData = static_cast<const D3D12AccelerationStructure *>(destination)->gpuAddress();
    desc.Inputs = inputs;
    desc.SourceAccelerationStructureData = 0;
    desc.ScratchAccelerationStructureData = raytracingAddress(bufferAddresses(), scratchBuffer);
    list->BuildRaytracingAccelerationStructure(&desc, 0, nullptr);
}

} // namespace

void D3D12CommandList::buildBottomLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
                                          RenderBufferReference scratchBuffer,
                                          const RenderBottomLevelASBuildInfo &buildInfo) {
    // A list without the raytracing interface returns silently here, in contrast to the device
    // functions, which report the missing support.
    if (raytracingList == nullptr) return;
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs =
        structureInputs(D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL, buildInfo.preferFastBuild,
                        buildInfo.preferFastTrace, buildInfo.meshCount);
    // This pointer is to CPU memory, and D3D12 reads the descriptions while the call is recorded.
    // The info may be dropped afterwards, but the vertex and index buffers it names have to last
    // until the GPU has run the build.
    inputs.pGeometryDescs = reinterpret_cast<const D3D12_RAYTRACING_GEOMETRY_DESC *>(buildInfo.buildData.data());
    recordBuild(raytracingList, dstAccelerationStructure, scratchBuffer, inputs);
}

void D3D12CommandList::buildTopLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
                                       RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                       const RenderTopLevelASBuildInfo &buildInfo) {
    if (raytracingList == nullptr) return;
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs =
        structureInputs(D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL, buildInfo.preferFastBuild,
                        buildInfo.preferFastTrace, buildInfo.instanceCount);
    // For the top level the instances are read from GPU memory when the list executes, not when it
    // is recorded. The buffer must hold them by then and stay unchanged until the build is done.
    inputs.InstanceDescs = raytracingAddress(bufferAddresses(), instancesBuffer);
    recordBuild(raytracingList, dstAccelerationStructure, scratchBuffer, inputs);
}

void D3D12CommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth,
                                 RenderBufferReference shaderBindingTable,
                                 const RenderShaderBindingGroupsInfo &shaderBindingGroupsInfo) {
    if (raytracingList == nullptr) return;
    // The regions come back in a fixed order: ray generation, miss, hit group, callable. Ray
    // generation has no stride because a dispatch uses exactly one such record, while the others
    // are tables indexed by stride. D3D12 expects the raytracing pipeline to be set on the list
    // before this call.
    const uint64_t tableAddress = raytracingAddress(bufferAddresses(), shaderBindingTable);
    const std::array<RaytracingRegion, 4> regions = d3d12DispatchRaysRegions(tableAddress, shaderBindingGroupsInfo);
    D3D12_DISPATCH_RAYS_DESC desc = {};
    desc.RayGenerationShaderRecord = {regions[0].address, regions[0].size};
    desc.MissShaderTable = {regions[1].address, regions[1].size, regions[1].stride};
    desc.HitGroupTable = {regions[2].address, regions[2].size, regions[2].stride};
    desc.CallableShaderTable = {regions[3].address, regions[3].size, regions[3].stride};
    // One ray generation shader runs per grid cell, so 1920 by 1080 by 1 starts 2,073,600 of them.
    desc.Width = width;
    desc.Height = height;
    desc.Depth = depth;
    raytracingList->DispatchRays(&desc);
}

#ifdef _WIN32

namespace {

// A Windows device is itself every raytracing interface; its lists are ID3D12GraphicsCommandList4.
class DeviceRaytracingApi final : public D3D12RaytracingApi {
public:
    explicit DeviceRaytracingApi(D3D12DeviceApi *device) : device_(device) {}
    D3D12_RAYTRACING_TIER tier() override {
        D3D12_FEATURE_DATA_D3D12_OPTIONS5 options5 = {};
        // A runtime that does not know this query fails it, which is treated like a device without
        // raytracing.
        if (FAILED(device_->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS5, &options5, sizeof(options5)))) {
            return D3D12_RAYTRACING_TIER_NOT_SUPPORTED;
        }
        return options5.RaytracingTier;
    }
    ID3D12Device5 *device() override { return device_; }
    // Here the additions interface is the device itself, so AddToStateObject is always attempted
    // when the previous pipeline has a state object.
    ID3D12Device7 *additions() override { return device_; }
    ID3D12GraphicsCommandList4 *commands(D3D12ListApi *list) override { return list; }

private:
    // Borrowed without adding a reference, so the device must outlive this object.
    D3D12DeviceApi *device_;
};

} // namespace

std::unique_ptr<D3D12RaytracingApi> createD3D12DeviceRaytracingApi(D3D12DeviceApi *device) {
    return std::make_unique<DeviceRaytracingApi>(device);
}

#endif

} // namespace Vexel
