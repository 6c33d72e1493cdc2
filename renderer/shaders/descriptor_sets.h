#pragma once

// Descriptor-set layouts of every GPU program, fixed on the CPU side so that they agree binding
// for binding with the compiled shaders.
//
// A set class is built completely by its constructor: begin, its ranges in order, end, and, when
// a device is given, the RHI descriptor set. Built without a device it only carries its layout
// (for PipelineLayoutBuilder). Each class keeps one index field per range: the descriptor index
// at which the range starts, which is what RenderDescriptorSet::setBuffer, setTexture and
// setSampler take. Index 0 is the first range; each further range starts at the previous one's
// index plus its count.
//
// The destructor of DescriptorSetBase is inline so that records owning sets (pooled textures of
// the frame record) can be destroyed without linking this library.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "renderer/rhi/render_interface.h"

namespace Vexel {

class ShaderLibrary;

// The descriptor count of a raster texture array on a device with descriptor indexing.
constexpr uint32_t RasterTexturesMaxCount = 8192;
// The textures the raster programs declare in each of their two arrays ("gTextures", "gTMEM"),
// as renderer/shaders/raster/raster_texture.glsl does: no draw may use a texture index past
// them. Within every device's capacity, lavapipe's (38) included.
constexpr uint32_t RasterShaderTextureCount = 32;

class DescriptorSetBase {
public:
    DescriptorSetBase() = default;
    DescriptorSetBase(const DescriptorSetBase &) = delete;
    DescriptorSetBase &operator=(const DescriptorSetBase &) = delete;
    virtual ~DescriptorSetBase() {
        descriptorSet.reset();
        descriptorRanges.clear();
        samplerPointers.clear();
    }

    // Empties the ranges and sampler arrays and opens the description.
    void begin();
    // Appends a range; returns its first descriptor index.
    uint32_t addRange(RenderDescriptorRangeType type, uint32_t binding, uint32_t count = 1);
    // Appends a sampler range fixed in the layout (no descriptor is written for it); the pointer
    // array is copied. Returns the range's first descriptor index.
    uint32_t addImmutableSamplers(uint32_t binding, const RenderSampler *const *samplers, uint32_t count);
    // Closes the description.
    void end(bool boundless = false, uint32_t boundlessSize = 0);
    // With a device, creates the RHI set from the description (replacing a held one). A set the
    // device could not create is reported, dropped, and false is returned. Without a device
    // nothing is created and the result is true.
    bool create(RenderDevice *device);

    // The created set; null when built without a device or when creation failed.
    RenderDescriptorSet *get() const { return descriptorSet.get(); }

    std::list<std::vector<const RenderSampler *>> samplerPointers;
    std::vector<RenderDescriptorRange> descriptorRanges;
    RenderDescriptorSetDesc descriptorSetDesc;
    bool open = false;
    uint32_t descriptorIndex = 0; // the running total of the counts added so far
    std::unique_ptr<RenderDescriptorSet> descriptorSet;
};

// Combines push-constant ranges and the layouts of descriptor sets into a pipeline layout. The
// first added set is set 0, the next set 1, and so on.
class PipelineLayoutBuilder {
public:
    void begin(bool isLocal = false, bool allowInputAssembler = false);
    // Returns the number of push-constant ranges before the call.
    uint32_t addPushConstant(uint32_t binding, uint32_t set, uint32_t size, RenderShaderStageFlags stageFlags,
                             uint32_t offset = 0);
    // Copies the set's description, ranges and immutable-sampler arrays; returns the set index.
    uint32_t addDescriptorSet(const DescriptorSetBase &descriptorSet);
    void end();
    // A new layout on every call; null (after a report naming the layout's contents) when the
    // device could not create it.
    std::unique_ptr<RenderPipelineLayout> create(RenderDevice *device) const;

    std::vector<RenderPushConstantRange> pushConstantRanges;
    std::list<std::vector<const RenderSampler *>> samplerPointers;
    std::vector<RenderDescriptorRange> descriptorRanges;
    std::vector<RenderDescriptorSetDesc> descriptorSetDescs;
    std::vector<uint32_t> descriptorRangeIndexPerSet;
    RenderPipelineLayoutDesc pipelineLayoutDesc;
    bool open = false;
};

// The number of descriptors of each raster texture array (sets 1 and 2 of the raster layout) on
// the device: RasterTexturesMaxCount with descriptor indexing; without it, the largest count for
// which the whole raster layout (sets 0 to 3 with both arrays and the colour attachment) stays
// within the device's binding limits. At least 1.
uint32_t rasterTexturesCapacity(const RenderDeviceCapabilities &capabilities);
uint32_t rasterTexturesCapacity(const RenderDevice &device);

class TextureResampleDescriptorSet : public DescriptorSetBase {
public:
    explicit TextureResampleDescriptorSet(const ShaderLibrary &library, RenderDevice *device = nullptr);
    uint32_t gInput, gOutput, gSampler;
};

class FramebufferClearChangesDescriptorSet : public DescriptorSetBase {
public:
    explicit FramebufferClearChangesDescriptorSet(RenderDevice *device = nullptr);
    uint32_t gOutputCount;
};

class FramebufferDrawChangesDescriptorSet : public DescriptorSetBase {
public:
    explicit FramebufferDrawChangesDescriptorSet(RenderDevice *device = nullptr);
    uint32_t gColor, gDepth, gBoolean;
};

class FramebufferCompareDescriptorSet : public DescriptorSetBase {
public:
    explicit FramebufferCompareDescriptorSet(RenderDevice *device = nullptr);
    uint32_t gNewInput, gCurInput, gOutputCount;
};

class FramebufferCompareOutputDescriptorSet : public DescriptorSetBase {
public:
    explicit FramebufferCompareOutputDescriptorSet(RenderDevice *device = nullptr);
    uint32_t gOutputChangeColor, gOutputChangeDepth, gOutputChangeBoolean;
};

// Set 0 of the raster and raytracing pipelines. Without raytracing the acceleration structure's
// range is left out and its index field is 0.
class RasterSamplersDescriptorSet : public DescriptorSetBase {
public:
    RasterSamplersDescriptorSet(const ShaderLibrary &library, bool raytracing, RenderDevice *device = nullptr);
    uint32_t FrParams;
    uint32_t instanceRDPParams, RDPTiles, GPUTiles, instanceRenderIndices, DynamicRenderParams;
    uint32_t linearSamplers[9];  // gLinearWrapWrapSampler ... gLinearClampClampSampler
    uint32_t nearestSamplers[9]; // gNearestWrapWrapSampler ... gNearestClampClampSampler
    uint32_t RtParams;
    uint32_t gTLAS;
    uint32_t byteAddressBuffers[9];       // bindings 27-35
    uint32_t structuredBuffers[5];        // bindings 36-40
    uint32_t readWriteFormattedBuffers[4]; // bindings 41-44
    uint32_t rwTexture45, gShadingPosition, gShadingNormal, gShadingSpecular, gDiffuse, gInstanceId,
        gDirectLightAccum, gIndirectLightAccum, gReflection, gRefraction, gTransparent, gFlow, gReactiveMask,
        gLockMask, rwTexture59, gDepth, rwTexture61, rwTexture62, rwTexture63, rwTexture64, gFilteredDirectLight,
        gFilteredIndirectLight;
    uint32_t texture67;
};

class RasterConstantsDescriptorSet : public DescriptorSetBase {
public:
    explicit RasterConstantsDescriptorSet(RenderDevice *device = nullptr);
    uint32_t FbParams, gBackgroundColor, gBackgroundDepth;
};

// Sets 1 ("gTextures") and 2 ("gTMEM") of the raster pipelines: one boundless texture array.
// Its capacity is rasterTexturesCapacity of the device when one is given; a layout built without
// a device takes the capacity given (RasterTexturesMaxCount when 0). Below RasterTexturesMaxCount
// (no descriptor indexing) the array is a fixed binding of exactly `capacity` descriptors whatever
// bound count is asked, so layouts and created sets stay compatible. A bound count above the
// capacity, or a given capacity above the device's, is reported and no set is created.
class RasterTexturesDescriptorSet : public DescriptorSetBase {
public:
    RasterTexturesDescriptorSet(RenderDevice *device, uint32_t boundCount, uint32_t capacity = 0);
    // Writes the texture (read in the shader-read layout) into every descriptor the set holds:
    // the whole fixed array, or the bound count of a boundless one. Nothing without a set.
    void fill(const RenderTexture *texture);
    uint32_t gTextures;
    uint32_t capacity = 0;
    bool valid = false; // the bound count fits; with a device, the set was created
    uint32_t heldCount = 0; // descriptors the set holds
};

class FramebufferStorageBufferDescriptorSet : public DescriptorSetBase {
public:
    explicit FramebufferStorageBufferDescriptorSet(RenderDevice *device = nullptr);
    uint32_t gOutput;
};

class FramebufferStorageTextureDescriptorSet : public DescriptorSetBase {
public:
    explicit FramebufferStorageTextureDescriptorSet(RenderDevice *device = nullptr);
    uint32_t gInput;
};

class HistogramAverageDescriptorSet : public DescriptorSetBase {
public:
    explicit HistogramAverageDescriptorSet(RenderDevice *device = nullptr);
    uint32_t LuminanceHistogram, LuminanceOutput;
};

class HistogramClearDescriptorSet : public DescriptorSetBase {
public:
    explicit HistogramClearDescriptorSet(RenderDevice *device = nullptr);
    uint32_t LuminanceHistogram;
};

class HistogramSetDescriptorSet : public DescriptorSetBase {
public:
    explicit HistogramSetDescriptorSet(RenderDevice *device = nullptr);
    uint32_t LuminanceOutput;
};

class LuminanceHistogramDescriptorSet : public DescriptorSetBase {
public:
    explicit LuminanceHistogramDescriptorSet(RenderDevice *device = nullptr);
    uint32_t HDRTexture, LuminanceHistogram;
};

class RaytracingPostProcessDescriptorSet : public DescriptorSetBase {
public:
    explicit RaytracingPostProcessDescriptorSet(const ShaderLibrary &library, RenderDevice *device = nullptr);
    uint32_t RtParams, gInput, gFlow, gLumaAvg, gSampler;
};

class RSPModifyDescriptorSet : public DescriptorSetBase {
public:
    explicit RSPModifyDescriptorSet(RenderDevice *device = nullptr);
    uint32_t srcModifyPos, screenPos;
};

class RSPProcessDescriptorSet : public DescriptorSetBase {
public:
    explicit RSPProcessDescriptorSet(RenderDevice *device = nullptr);
    uint32_t srcPos, srcVel, srcTc, srcCol, srcNorm, srcViewProjIndices, srcWorldIndices, srcFogIndices,
        srcLightIndices, srcLightCounts, srcLookAtIndices;
    uint32_t rspViewportVector, rspFogVector, rspLightVector, rspLookAtVector, viewProjTransforms, worldTransforms;
    uint32_t dstPos, dstTc, dstCol;
};

class RSPSmoothNormalDescriptorSet : public DescriptorSetBase {
public:
    explicit RSPSmoothNormalDescriptorSet(RenderDevice *device = nullptr);
    uint32_t srcWorldPos, srcCol, srcFaceIndices, dstWorldNorm;
};

class RSPVertexTestZDescriptorSet : public DescriptorSetBase {
public:
    explicit RSPVertexTestZDescriptorSet(RenderDevice *device = nullptr);
    uint32_t screenPos, srcFaceIndices, dstFaceIndices;
};

class RSPWorldDescriptorSet : public DescriptorSetBase {
public:
    explicit RSPWorldDescriptorSet(RenderDevice *device = nullptr);
    uint32_t srcPos, srcVel, srcNorm, srcIndices, worldMats, invTWorldMats, prevWorldMats, dstPos, dstNorm, dstVel;
};

class RaytracingComposeDescriptorSet : public DescriptorSetBase {
public:
    explicit RaytracingComposeDescriptorSet(const ShaderLibrary &library, RenderDevice *device = nullptr);
    uint32_t gSampler, texture1, gDiffuse, gDirectLight, gIndirectLight, gReflection, gRefraction, gTransparent;
};

class FramebufferReinterpretDescriptorSet : public DescriptorSetBase {
public:
    explicit FramebufferReinterpretDescriptorSet(RenderDevice *device = nullptr);
    uint32_t gInputColor, gInputTLUT, gOutput;
};

class RenderTargetCopyDescriptorSet : public DescriptorSetBase {
public:
    explicit RenderTargetCopyDescriptorSet(RenderDevice *device = nullptr);
    uint32_t gInput;
};

class VideoInterfaceDescriptorSet : public DescriptorSetBase {
public:
    explicit VideoInterfaceDescriptorSet(const RenderSampler *sampler, RenderDevice *device = nullptr);
    uint32_t gInput, gSampler;
};

// Used by the box filter, texture decoding ("TMEM" into "RGBA32") and render-target downsampling.
class TextureCopyDescriptorSet : public DescriptorSetBase {
public:
    explicit TextureCopyDescriptorSet(RenderDevice *device = nullptr);
    uint32_t gInput, gOutput;
};

} // namespace Vexel
