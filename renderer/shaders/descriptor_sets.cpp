/*
 * Builds the descriptor layouts that the renderer's GPU programs bind against, and the pipeline
 * layouts made from them. A set constructor appends ranges between begin and end, and the base
 * class keeps a running descriptor count from which the index fields are filled. With a device the
 * constructor then creates the RHI set; without one the object is a plain description, which
 * PipelineLayoutBuilder copies through addDescriptorSet. The RHI descriptions hold raw pointers
 * into vectors owned by these objects, so end must follow the last addition and the owner must
 * outlive the use of its description. The raster texture arrays are sized separately, from what
 * the other raster sets leave free within the device's limits.
 */
#include "renderer/shaders/descriptor_sets.h"

#include <algorithm>

#include "renderer/rhi/render_report.h"
#include "renderer/shaders/shader_library.h"

namespace Vexel {

namespace {

using T = RenderDescriptorRangeType;

// The raster pipelines draw into one colour target.
constexpr uint32_t RasterColorAttachments = 1;

} // namespace

// DescriptorSetBase

void DescriptorSetBase::begin() {
    // An RHI set that is already held is not dropped here; it stays until create replaces or
    // resets it.
    samplerPointers.clear();
    descriptorRanges.clear();
    descriptorSetDesc = RenderDescriptorSetDesc();
    open = true;
    descriptorIndex = 0;
}

uint32_t DescriptorSetBase::addRange(RenderDescriptorRangeType type, uint32_t binding, uint32_t count) {
    // The index counts descriptors, not ranges or bindings: after ranges of count 1 and 4, the
    // next one starts at index 5, whatever its binding number is.
    const uint32_t index = descriptorIndex;
    descriptorIndex += count;
    RenderDescriptorRange range;
    range.type = type;
    range.count = count;
    range.binding = binding;
    descriptorRanges.push_back(range);
    // The push above may have reallocated the vector, so the pointer and count are refreshed on
    // every call. This also keeps the description readable before end.
    descriptorSetDesc.descriptorRanges = descriptorRanges.data();
    descriptorSetDesc.descriptorRangesCount = uint32_t(descriptorRanges.size());
    return index;
}

uint32_t DescriptorSetBase::addImmutableSamplers(uint32_t binding, const RenderSampler *const *samplers,
                                                 uint32_t count) {
    // The copy lets callers pass the address of a local pointer, as the constructors below do. The
    // outer container is a list because its elements keep their addresses as it grows, so data()
    // handed to earlier ranges stays valid.
    const std::vector<const RenderSampler *> &copy = samplerPointers.emplace_back(samplers, samplers + count);
    const uint32_t index = addRange(T::SAMPLER, binding, count);
    // Must come straight after addRange, since back() has to be the sampler range just appended.
    descriptorRanges.back().immutableSampler = copy.data();
    return index;
}

// With boundless set, the last range added is the open-ended one, so the array must be added after
// all others. boundlessSize is the number of descriptors wanted for this particular set, while the
// range's own count stays as declared.
void DescriptorSetBase::end(bool boundless, uint32_t boundlessSize) {
    descriptorSetDesc.descriptorRanges = descriptorRanges.data();
    descriptorSetDesc.descriptorRangesCount = uint32_t(descriptorRanges.size());
    descriptorSetDesc.lastRangeIsBoundless = boundless;
    descriptorSetDesc.boundlessRangeSize = boundlessSize;
    open = false;
}

bool DescriptorSetBase::create(RenderDevice *device) {
    // Success without a device means "nothing to do": get() still returns null, so a true result
    // alone does not prove that a set exists.
    if (device == nullptr) {
        return true;
    }
    descriptorSet = device->createDescriptorSet(descriptorSetDesc);
    if (descriptorSet == nullptr || !descriptorSet->isValid()) {
        // A set that exists but is invalid is dropped too, so callers need to test get() for null
        // and nothing more.
        descriptorSet.reset();
        reportRenderMessagef("Descriptor set of %u ranges and %u descriptors could not be created.",
                             descriptorSetDesc.descriptorRangesCount, descriptorIndex);
        return false;
    }
    return true;
}

// PipelineLayoutBuilder

void PipelineLayoutBuilder::begin(bool isLocal, bool allowInputAssembler) {
    pushConstantRanges.clear();
    samplerPointers.clear();
    descriptorRanges.clear();
    descriptorSetDescs.clear();
    descriptorRangeIndexPerSet.clear();
    pipelineLayoutDesc = RenderPipelineLayoutDesc();
    pipelineLayoutDesc.isLocal = isLocal;
    pipelineLayoutDesc.allowInputLayout = allowInputAssembler;
    open = true;
}

// The result is the range's position in the layout's push-constant list. Offsets are taken as
// given and not derived from earlier ranges, so a caller adding several ranges has to lay them out
// itself.
uint32_t PipelineLayoutBuilder::addPushConstant(uint32_t binding, uint32_t set, uint32_t size,
                                                RenderShaderStageFlags stageFlags, uint32_t offset) {
    const uint32_t index = uint32_t(pushConstantRanges.size());
    RenderPushConstantRange range;
    range.binding = binding;
    range.set = set;
    range.offset = offset;
    range.size = size;
    range.stageFlags = stageFlags;
    pushConstantRanges.push_back(range);
    return index;
}

uint32_t PipelineLayoutBuilder::addDescriptorSet(const DescriptorSetBase &descriptorSet) {
    const RenderDescriptorSetDesc &desc = descriptorSet.descriptorSetDesc;
    const uint32_t setIndex = uint32_t(descriptorSetDescs.size());
    // The copied description still points at the source set's ranges. It is redirected to the
    // builder's own copy in end, so the layout is not self-contained before then.
    descriptorSetDescs.push_back(desc);
    // Remembers where this set's ranges begin as an offset, because a pointer would be lost when
    // the vector grows. Adding sets of 3, 2 and 4 ranges records 0, 3 and 5.
    descriptorRangeIndexPerSet.push_back(uint32_t(descriptorRanges.size()));
    for (uint32_t i = 0; i < desc.descriptorRangesCount; ++i) {
        RenderDescriptorRange range = desc.descriptorRanges[i];
        if (range.immutableSampler != nullptr) {
            // The sampler array is copied again because the range points into the source set,
            // which may be a temporary that is gone before create is called.
            const std::vector<const RenderSampler *> &copy =
                samplerPointers.emplace_back(range.immutableSampler, range.immutableSampler + range.count);
            range.immutableSampler = copy.data();
        }
        descriptorRanges.push_back(range);
    }
    return setIndex;
}

// Call after the last addPushConstant and addDescriptorSet: a later addition could move the
// vectors and would not be counted. Empty lists are passed on as null with a count of 0.
void PipelineLayoutBuilder::end() {
    pipelineLayoutDesc.pushConstantRanges = pushConstantRanges.empty() ? nullptr : pushConstantRanges.data();
    pipelineLayoutDesc.pushConstantRangesCount = uint32_t(pushConstantRanges.size());
    pipelineLayoutDesc.descriptorSetDescs = descriptorSetDescs.empty() ? nullptr : descriptorSetDescs.data();
    pipelineLayoutDesc.descriptorSetDescsCount = uint32_t(descriptorSetDescs.size());
    // The shared range vector may have moved while sets were added.
    for (size_t i = 0; i < descriptorSetDescs.size(); ++i) {
        // Turns the recorded offset into a pointer. The descriptions are changed in place, so the
        // descriptorSetDescs pointer stored above remains valid.
        descriptorSetDescs[i].descriptorRanges =
            descriptorSetDescs[i].descriptorRangesCount > 0 ? descriptorRanges.data() + descriptorRangeIndexPerSet[i]
                                                            : nullptr;
    }
    open = false;
}

// Needs a non-null device, unlike DescriptorSetBase::create, and a description closed by end. The
// builder is left unchanged, so one description can produce several layouts.
std::unique_ptr<RenderPipelineLayout> PipelineLayoutBuilder::create(RenderDevice *device) const {
    std::unique_ptr<RenderPipelineLayout> layout = device->createPipelineLayout(pipelineLayoutDesc);
    if (layout == nullptr || !layout->isValid()) {
        reportRenderMessagef("Pipeline layout of %u descriptor sets and %u push-constant ranges could not be created.",
                             pipelineLayoutDesc.descriptorSetDescsCount, pipelineLayoutDesc.pushConstantRangesCount);
        return nullptr;
    }
    return layout;
}

// The raster texture capacity

namespace {

// Tallies in the two categories that the device limits are checked against. A sampled texture
// counts in both.
struct DescriptorSums {
    uint32_t sampledImages = 0;
    uint32_t resources = 0; // every descriptor but samplers
};

void addSums(DescriptorSums &sums, const DescriptorSetBase &set) {
    for (const RenderDescriptorRange &range : set.descriptorRanges) {
        if (range.type == T::TEXTURE) {
            sums.sampledImages += range.count;
        }
        if (range.type != T::SAMPLER) {
            sums.resources += range.count;
        }
    }
}

} // namespace

// Works out how many textures fit in each of the two arrays by subtracting the fixed descriptors
// from every limit and keeping the tightest result. The fixed part is counted from the real set
// classes, so a range added to one of them lowers the capacity without an edit here.
uint32_t rasterTexturesCapacity(const RenderDeviceCapabilities &capabilities) {
    if (capabilities.descriptorIndexing) {
        return RasterTexturesMaxCount;
    }
    // What sets 0 and 3 hold besides the two arrays; the sampler pointers are not read.
    const ShaderLibrary noSamplers(false, false);
    // As the sets stand, the fixed part is 3 sampled images and 51 resources, or 52 with
    // raytracing, before the colour target is added.
    DescriptorSums fixed;
    addSums(fixed, RasterSamplersDescriptorSet(noSamplers, capabilities.raytracing));
    addSums(fixed, RasterConstantsDescriptorSet());
    fixed.resources += RasterColorAttachments;
    const RenderDeviceBindingLimits &limits = capabilities.bindingLimits;
    // The remainder is halved because gTextures and gTMEM have the same size. The comparison keeps
    // the unsigned subtraction from wrapping when the fixed part already uses up the limit. With a
    // resource limit of 128 and 52 used, the room is (128 - 52) / 2 = 38.
    auto room = [](uint32_t limit, uint32_t used) { return limit > used ? (limit - used) / 2 : 0u; };
    uint32_t capacity = RasterTexturesMaxCount;
    capacity = std::min(capacity, room(limits.sampledImagesPerStage, fixed.sampledImages));
    capacity = std::min(capacity, room(limits.sampledImagesPerSet, fixed.sampledImages));
    capacity = std::min(capacity, room(limits.resourcesPerStage, fixed.resources));
    // No room still gives 1, which also keeps the result distinct from 0, the value
    // RasterTexturesDescriptorSet reads as "no capacity given".
    return std::max(capacity, 1u);
}

uint32_t rasterTexturesCapacity(const RenderDevice &device) { return rasterTexturesCapacity(device.getCapabilities()); }

// The set classes

TextureResampleDescriptorSet::TextureResampleDescriptorSet(const ShaderLibrary &library, RenderDevice *device) {
    // The pattern shared by the set classes: the order of the calls decides the index fields, and
    // the binding argument is the shader's number. Here bindings 1, 2 and 3 become indices 0, 1
    // and 2, so the two must not be interchanged.
    begin();
    gInput = addRange(T::TEXTURE, 1);
    gOutput = addRange(T::READ_WRITE_TEXTURE, 2);
    const RenderSampler *sampler = library.nearestSamplers[ShaderLibrary::ClampClampSampler].get();
    gSampler = addImmutableSamplers(3, &sampler, 1);
    end();
    // The result is not kept. A caller learns of a failed creation from get() returning null.
    create(device);
}

FramebufferClearChangesDescriptorSet::FramebufferClearChangesDescriptorSet(RenderDevice *device) {
    begin();
    gOutputCount = addRange(T::READ_WRITE_STRUCTURED_BUFFER, 0);
    end();
    create(device);
}

FramebufferDrawChangesDescriptorSet::FramebufferDrawChangesDescriptorSet(RenderDevice *device) {
    begin();
    gColor = addRange(T::TEXTURE, 1);
    gDepth = addRange(T::TEXTURE, 2);
    gBoolean = addRange(T::TEXTURE, 3);
    end();
    create(device);
}

// gOutputCount is index 2 here but index 0 in FramebufferClearChangesDescriptorSet. A field holds
// good for its own class, even where names match.
FramebufferCompareDescriptorSet::FramebufferCompareDescriptorSet(RenderDevice *device) {
    begin();
    gNewInput = addRange(T::FORMATTED_BUFFER, 1);
    gCurInput = addRange(T::FORMATTED_BUFFER, 2);
    gOutputCount = addRange(T::READ_WRITE_STRUCTURED_BUFFER, 3);
    end();
    create(device);
}

FramebufferCompareOutputDescriptorSet::FramebufferCompareOutputDescriptorSet(RenderDevice *device) {
    begin();
    gOutputChangeColor = addRange(T::READ_WRITE_TEXTURE, 0);
    gOutputChangeDepth = addRange(T::READ_WRITE_TEXTURE, 1);
    gOutputChangeBoolean = addRange(T::READ_WRITE_TEXTURE, 2);
    end();
    create(device);
}

// Bindings 1 to 67 in ascending order. The binding numbers are the same with and without
// raytracing, but the descriptor indices after binding 25 are not.
RasterSamplersDescriptorSet::RasterSamplersDescriptorSet(const ShaderLibrary &library, bool raytracing,
                                                         RenderDevice *device) {
    begin();
    FrParams = addRange(T::CONSTANT_BUFFER, 1);
    instanceRDPParams = addRange(T::STRUCTURED_BUFFER, 2);
    RDPTiles = addRange(T::STRUCTURED_BUFFER, 3);
    GPUTiles = addRange(T::STRUCTURED_BUFFER, 4);
    instanceRenderIndices = addRange(T::STRUCTURED_BUFFER, 5);
    DynamicRenderParams = addRange(T::STRUCTURED_BUFFER, 6);
    for (uint32_t i = 0; i < 9; ++i) {
        // Library entry i goes to binding 7 + i here and 16 + i below, so the order of the
        // library's sampler arrays is part of the shader contract.
        const RenderSampler *sampler = library.linearSamplers[i].get();
        linearSamplers[i] = addImmutableSamplers(7 + i, &sampler, 1);
    }
    for (uint32_t i = 0; i < 9; ++i) {
        const RenderSampler *sampler = library.nearestSamplers[i].get();
        nearestSamplers[i] = addImmutableSamplers(16 + i, &sampler, 1);
    }
    RtParams = addRange(T::CONSTANT_BUFFER, 25);
    // Without raytracing the 0 is a placeholder equal to FrParams' index, so gTLAS must not be
    // written then. Leaving the range out also moves the later indices down by one:
    // byteAddressBuffers[0], binding 27, is index 26 with raytracing and 25 without.
    gTLAS = raytracing ? addRange(T::ACCELERATION_STRUCTURE, 26) : 0;
    for (uint32_t i = 0; i < 9; ++i) {
        byteAddressBuffers[i] = addRange(T::BYTE_ADDRESS_BUFFER, 27 + i);
    }
    for (uint32_t i = 0; i < 5; ++i) {
        structuredBuffers[i] = addRange(T::STRUCTURED_BUFFER, 36 + i);
    }
    for (uint32_t i = 0; i < 4; ++i) {
        readWriteFormattedBuffers[i] = addRange(T::READ_WRITE_FORMATTED_BUFFER, 41 + i);
    }
    // The position in this table sets the binding, 45 + i: gDepth is entry 15 and gets binding 60.
    // Reordering entries changes what the shaders see, and the loop's 22 must match the number of
    // entries.
    uint32_t *readWriteTextures[] = {
        &rwTexture45,     &gShadingPosition, &gShadingNormal, &gShadingSpecular,    &gDiffuse,
        &gInstanceId,     &gDirectLightAccum, &gIndirectLightAccum, &gReflection,   &gRefraction,
        &gTransparent,    &gFlow,            &gReactiveMask,  &gLockMask,           &rwTexture59,
        &gDepth,          &rwTexture61,      &rwTexture62,    &rwTexture63,         &rwTexture64,
        &gFilteredDirectLight, &gFilteredIndirectLight};
    for (uint32_t i = 0; i < 22; ++i) {
        *readWriteTextures[i] = addRange(T::READ_WRITE_TEXTURE, 45 + i);
    }
    texture67 = addRange(T::TEXTURE, 67);
    end();
    create(device);
}

// The two background textures count as sampled images in rasterTexturesCapacity, so another
// texture here shrinks the raster arrays on devices without descriptor indexing.
RasterConstantsDescriptorSet::RasterConstantsDescriptorSet(RenderDevice *device) {
    begin();
    FbParams = addRange(T::CONSTANT_BUFFER, 0);
    gBackgroundColor = addRange(T::TEXTURE, 1);
    gBackgroundDepth = addRange(T::TEXTURE, 2);
    end();
    create(device);
}

// The description is completed before any check, so the object can serve as a layout even when no
// set is created. After an early return valid stays false and heldCount stays 0.
RasterTexturesDescriptorSet::RasterTexturesDescriptorSet(RenderDevice *device, uint32_t boundCount,
                                                         uint32_t capacity) {
    const uint32_t deviceCapacity = device != nullptr ? rasterTexturesCapacity(*device) : RasterTexturesMaxCount;
    // The parameter hides the member of the same name, hence the explicit this. A given capacity
    // wins over the device's, and is checked against it further down.
    this->capacity = capacity != 0 ? capacity : deviceCapacity;
    begin();
    gTextures = addRange(T::TEXTURE, 0, this->capacity);
    // A fixed array (no descriptor indexing) is in use whole; a boundless one up to the bound count.
    end(true, this->capacity < RasterTexturesMaxCount ? this->capacity : boundCount);
    if (this->capacity > deviceCapacity) {
        reportRenderMessagef("Raster texture set of capacity %u exceeds the device's capacity of %u.", this->capacity,
                             deviceCapacity);
        return;
    }
    if (boundCount > this->capacity) {
        reportRenderMessagef("Raster texture set cannot bind %u textures: its capacity is %u.", boundCount,
                             this->capacity);
        return;
    }
    // Without a device create returns true, so valid then says that the bound count fits and not
    // that a set exists.
    valid = create(device);
    // Same choice as the size passed to end. With 5 textures bound, a capacity of 38 holds 38
    // descriptors, while the full 8192 holds 5.
    heldCount = this->capacity < RasterTexturesMaxCount ? this->capacity : boundCount;
}

// Stops at heldCount and not at capacity, because a boundless set is created with just the bound
// count of descriptors.
void RasterTexturesDescriptorSet::fill(const RenderTexture *texture) {
    if (get() == nullptr) return;
    for (uint32_t i = 0; i < heldCount; ++i) {
        get()->setTexture(gTextures + i, texture, RenderTextureLayout::SHADER_READ, nullptr);
    }
}

FramebufferStorageBufferDescriptorSet::FramebufferStorageBufferDescriptorSet(RenderDevice *device) {
    begin();
    gOutput = addRange(T::READ_WRITE_FORMATTED_BUFFER, 1);
    end();
    create(device);
}

FramebufferStorageTextureDescriptorSet::FramebufferStorageTextureDescriptorSet(RenderDevice *device) {
    begin();
    gInput = addRange(T::TEXTURE, 0);
    end();
    create(device);
}

// Reads LuminanceHistogram through a read-only range; HistogramClearDescriptorSet and
// LuminanceHistogramDescriptorSet bind theirs read-write.
HistogramAverageDescriptorSet::HistogramAverageDescriptorSet(RenderDevice *device) {
    begin();
    LuminanceHistogram = addRange(T::BYTE_ADDRESS_BUFFER, 1);
    LuminanceOutput = addRange(T::READ_WRITE_TEXTURE, 2);
    end();
    create(device);
}

HistogramClearDescriptorSet::HistogramClearDescriptorSet(RenderDevice *device) {
    begin();
    LuminanceHistogram = addRange(T::READ_WRITE_BYTE_ADDRESS_BUFFER, 0);
    end();
    create(device);
}

HistogramSetDescriptorSet::HistogramSetDescriptorSet(RenderDevice *device) {
    begin();
    LuminanceOutput = addRange(T::READ_WRITE_TEXTURE, 1);
    end();
    create(device);
}

LuminanceHistogramDescriptorSet::LuminanceHistogramDescriptorSet(RenderDevice *device) {
    begin();
    HDRTexture = addRange(T::TEXTURE, 1);
    LuminanceHistogram = addRange(T::READ_WRITE_BYTE_ADDRESS_BUFFER, 2);
    end();
    create(device);
}

// Bindings start at 0 without gaps, so index and binding happen to be equal in this set.
RaytracingPostProcessDescriptorSet::RaytracingPostProcessDescriptorSet(const ShaderLibrary &library,
                                                                       RenderDevice *device) {
    begin();
    RtParams = addRange(T::CONSTANT_BUFFER, 0);
    gInput = addRange(T::TEXTURE, 1);
    gFlow = addRange(T::TEXTURE, 2);
    gLumaAvg = addRange(T::TEXTURE, 3);
    const RenderSampler *sampler = library.linearSamplers[ShaderLibrary::ClampClampSampler].get();
    gSampler = addImmutableSamplers(4, &sampler, 1);
    end();
    create(device);
}

RSPModifyDescriptorSet::RSPModifyDescriptorSet(RenderDevice *device) {
    begin();
    srcModifyPos = addRange(T::FORMATTED_BUFFER, 1);
    screenPos = addRange(T::READ_WRITE_STRUCTURED_BUFFER, 2);
    end();
    create(device);
}

// One binding counter runs through the three tables: formatted inputs take 1 to 11, structured
// inputs 12 to 17 and outputs 18 to 20. An entry inserted in an earlier table shifts the bindings
// of all that follow, and the shader has to change with it.
RSPProcessDescriptorSet::RSPProcessDescriptorSet(RenderDevice *device) {
    begin();
    uint32_t *formatted[] = {&srcPos,          &srcVel,          &srcTc,         &srcCol,
                             &srcNorm,         &srcViewProjIndices, &srcWorldIndices, &srcFogIndices,
                             &srcLightIndices, &srcLightCounts,  &srcLookAtIndices};
    uint32_t binding = 1;
    for (uint32_t *index : formatted) {
        *index = addRange(T::FORMATTED_BUFFER, binding++);
    }
    uint32_t *structured[] = {&rspViewportVector, &rspFogVector,       &rspLightVector,
                              &rspLookAtVector,   &viewProjTransforms, &worldTransforms};
    for (uint32_t *index : structured) {
        *index = addRange(T::STRUCTURED_BUFFER, binding++);
    }
    uint32_t *outputs[] = {&dstPos, &dstTc, &dstCol};
    for (uint32_t *index : outputs) {
        *index = addRange(T::READ_WRITE_STRUCTURED_BUFFER, binding++);
    }
    end();
    create(device);
}

RSPSmoothNormalDescriptorSet::RSPSmoothNormalDescriptorSet(RenderDevice *device) {
    begin();
    srcWorldPos = addRange(T::STRUCTURED_BUFFER, 1);
    srcCol = addRange(T::STRUCTURED_BUFFER, 2);
    srcFaceIndices = addRange(T::STRUCTURED_BUFFER, 3);
    dstWorldNorm = addRange(T::READ_WRITE_STRUCTURED_BUFFER, 4);
    end();
    create(device);
}

// screenPos is read-only here, while RSPModifyDescriptorSet binds its screenPos read-write.
RSPVertexTestZDescriptorSet::RSPVertexTestZDescriptorSet(RenderDevice *device) {
    begin();
    screenPos = addRange(T::STRUCTURED_BUFFER, 1);
    srcFaceIndices = addRange(T::STRUCTURED_BUFFER, 2);
    dstFaceIndices = addRange(T::READ_WRITE_STRUCTURED_BUFFER, 3);
    end();
    create(device);
}

// Formatted inputs at bindings 1 to 4, matrices at 5 to 7 and outputs at 8 to 10, each index being
// one less than its binding.
RSPWorldDescriptorSet::RSPWorldDescriptorSet(RenderDevice *device) {
    begin();
    srcPos = addRange(T::FORMATTED_BUFFER, 1);
    srcVel = addRange(T::FORMATTED_BUFFER, 2);
    srcNorm = addRange(T::FORMATTED_BUFFER, 3);
    srcIndices = addRange(T::FORMATTED_BUFFER, 4);
    worldMats = addRange(T::STRUCTURED_BUFFER, 5);
    invTWorldMats = addRange(T::STRUCTURED_BUFFER, 6);
    prevWorldMats = addRange(T::STRUCTURED_BUFFER, 7);
    dstPos = addRange(T::READ_WRITE_STRUCTURED_BUFFER, 8);
    dstNorm = addRange(T::READ_WRITE_STRUCTURED_BUFFER, 9);
    dstVel = addRange(T::READ_WRITE_STRUCTURED_BUFFER, 10);
    end();
    create(device);
}

// The sampler comes first, at binding 0, and still takes up descriptor index 0 although it is
// fixed in the layout, so the textures start at index 1.
RaytracingComposeDescriptorSet::RaytracingComposeDescriptorSet(const ShaderLibrary &library, RenderDevice *device) {
    begin();
    const RenderSampler *sampler = library.linearSamplers[ShaderLibrary::ClampClampSampler].get();
    gSampler = addImmutableSamplers(0, &sampler, 1);
    texture1 = addRange(T::TEXTURE, 1);
    gDiffuse = addRange(T::TEXTURE, 2);
    gDirectLight = addRange(T::TEXTURE, 3);
    gIndirectLight = addRange(T::TEXTURE, 4);
    gReflection = addRange(T::TEXTURE, 5);
    gRefraction = addRange(T::TEXTURE, 6);
    gTransparent = addRange(T::TEXTURE, 7);
    end();
    create(device);
}

FramebufferReinterpretDescriptorSet::FramebufferReinterpretDescriptorSet(RenderDevice *device) {
    begin();
    gInputColor = addRange(T::TEXTURE, 1);
    gInputTLUT = addRange(T::TEXTURE, 2);
    gOutput = addRange(T::READ_WRITE_TEXTURE, 3);
    end();
    create(device);
}

RenderTargetCopyDescriptorSet::RenderTargetCopyDescriptorSet(RenderDevice *device) {
    begin();
    gInput = addRange(T::TEXTURE, 1);
    end();
    create(device);
}

// Takes the sampler from the caller instead of the shader library. Just the pointer is copied, so
// ownership stays with the caller.
VideoInterfaceDescriptorSet::VideoInterfaceDescriptorSet(const RenderSampler *sampler, RenderDevice *device) {
    begin();
    gInput = addRange(T::TEXTURE, 1);
    gSampler = addImmutableSamplers(2, &sampler, 1);
    end();
    create(device);
}

TextureCopyDescriptorSet::TextureCopyDescriptorSet(RenderDevice *device) {
    begin();
    gInput = addRange(T::TEXTURE, 1);
    gOutput = addRange(T::READ_WRITE_TEXTURE, 2);
    end();
    create(device);
}

} // namespace Vexel
