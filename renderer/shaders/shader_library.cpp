/*
 * Builds the renderer's samplers and its built-in compute and full-screen pipelines from embedded
 * SPIR-V modules. One set-up function makes the samplers and the pipelines that do not depend on a
 * sample count; the other takes the multisampling and makes the rest. Both run a long list of
 * steps through a Setup object, whose failure flag turns the steps after a failure into no-ops, so
 * the result is read once at the end. For each pair the layout has to be made before the pipeline
 * that uses it. Release drops the pipelines and layouts first and the samplers last.
 */
#include "renderer/shaders/shader_library.h"

#include <cfloat>
#include <initializer_list>

#include "renderer/rhi/render_report.h"
#include "renderer/shaders/descriptor_sets.h"
#include "renderer/shaders/shader_blob.h"

namespace Vexel {

namespace shaders {
// Declares a module that is defined in another translation unit; a listed name that is used
// without such a definition fails at link time, not here.
#define VEXEL_BLOB(name) extern const ShaderBlob name;
VEXEL_BLOB(IdleCS)
VEXEL_BLOB(FullScreenVS)
VEXEL_BLOB(FramebufferWriteColorCS)
VEXEL_BLOB(FramebufferWriteDepthCS)
VEXEL_BLOB(FramebufferWriteDepthMSCS)
VEXEL_BLOB(FramebufferClearChangesCS)
VEXEL_BLOB(FramebufferCompareChangesCS)
VEXEL_BLOB(FramebufferFullChangesCS)
VEXEL_BLOB(FramebufferDrawChangesColorPS)
VEXEL_BLOB(FramebufferDrawChangesDepthPS)
VEXEL_BLOB(FramebufferReinterpretCS)
VEXEL_BLOB(RenderTargetCopyDepthToColorPS)
VEXEL_BLOB(RenderTargetCopyColorToDepthPS)
VEXEL_BLOB(RenderTargetCopyDepthToColorMS2PS)
VEXEL_BLOB(RenderTargetCopyDepthToColorMS4PS)
VEXEL_BLOB(RenderTargetCopyDepthToColorMS8PS)
VEXEL_BLOB(RenderTargetCopyColorToDepthMS2PS)
VEXEL_BLOB(RenderTargetCopyColorToDepthMS4PS)
VEXEL_BLOB(RenderTargetCopyColorToDepthMS8PS)
VEXEL_BLOB(TextureCopyPS)
VEXEL_BLOB(TextureCopyMS2PS)
VEXEL_BLOB(TextureCopyMS4PS)
VEXEL_BLOB(TextureCopyMS8PS)
VEXEL_BLOB(TextureDecodeCS)
VEXEL_BLOB(TextureResampleCS)
VEXEL_BLOB(BicubicScalingCS)
VEXEL_BLOB(BoxFilterCS)
VEXEL_BLOB(VideoInterfacePS)
VEXEL_BLOB(VideoInterfaceFloorPS)
VEXEL_BLOB(LuminanceHistogramCS)
VEXEL_BLOB(HistogramAverageCS)
VEXEL_BLOB(HistogramClearCS)
VEXEL_BLOB(HistogramSetCS)
VEXEL_BLOB(RspModifyCS)
VEXEL_BLOB(RspWorldCS)
VEXEL_BLOB(RspProcessCS)
VEXEL_BLOB(RspSmoothNormalCS)
VEXEL_BLOB(RspVertexTestZCS)
VEXEL_BLOB(RspVertexTestZMSCS)
VEXEL_BLOB(RaytracingComposePS)
VEXEL_BLOB(RaytracingPostProcessPS)
VEXEL_BLOB(RaytracingBufferViewPS)
#undef VEXEL_BLOB
} // namespace shaders

namespace {

using Layout = std::unique_ptr<RenderPipelineLayout>;
using Pipeline = std::unique_ptr<RenderPipeline>;
using Sets = std::initializer_list<const DescriptorSetBase *>;

constexpr RenderShaderStageFlags Compute = RenderShaderStageFlags::COMPUTE;
constexpr RenderShaderStageFlags Pixel = RenderShaderStageFlags::PIXEL;

// Relies on the default state of RenderBlendDesc, so a change to those defaults changes the
// pipelines that ask for opaque output.
RenderBlendDesc opaqueBlend() { return {}; }

RenderBlendDesc alphaBlend() {
    RenderBlendDesc blend;
    blend.blendEnabled = true;
    blend.srcBlend = RenderBlend::SRC_ALPHA;
    blend.dstBlend = RenderBlend::INV_SRC_ALPHA;
    blend.blendOp = RenderBlendOperation::ADD;
    blend.srcBlendAlpha = RenderBlend::ONE;
    blend.dstBlendAlpha = RenderBlend::INV_SRC_ALPHA;
    blend.blendOpAlpha = RenderBlendOperation::ADD;
    return blend;
}

// The defaults every built-in graphics pipeline starts from.
RenderGraphicsPipelineDesc graphicsDefaults() {
    RenderGraphicsPipelineDesc desc;
    // NEVER would reject all fragments once the depth test is on, so code that enables depth must
    // also replace this function, as Setup::graphics does.
    desc.depthFunction = RenderComparisonFunction::NEVER;
    desc.multisampling = RenderMultisampling();
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = RenderCullMode::NONE;
    desc.logicOp = RenderLogicOperation::NOOP;
    return desc;
}

// One set-up run: the device, and the first pair that failed.
class Setup {
public:
    Setup(RenderDevice *device) : device_(device) {}

    // The flag is not cleared again: a new attempt needs a new Setup.
    bool failed() const { return failed_; }

    // Ignores the failure flag and reports nothing itself. The result may be null or invalid, so
    // callers check both before using it.
    std::unique_ptr<RenderShader> shader(const ShaderBlob &blob) {
        return device_->createShader(blob.spirv, blob.spirvSize, blob.entryPoint, RenderShaderFormat::SPIRV);
    }

    // Creates one layout per output from the same builder state.
    void layouts(const char *pair, Sets sets, uint32_t pushSize, RenderShaderStageFlags stage,
                 std::initializer_list<Layout *> outputs) {
        // After an earlier failure the outputs are left as they were. The pipeline steps make the
        // same check, which keeps them from using a layout that was not built.
        if (failed_) return;
        PipelineLayoutBuilder builder;
        builder.begin(false, false);
        // Vulkan does not allow a push constant range of size zero, so a size of 0 means that no
        // range is added. The size is in bytes and has to cover the block the shader declares.
        if (pushSize > 0) builder.addPushConstant(0, 0, pushSize, stage);
        // The sets are added in list order, so reordering a list changes the layout and breaks its
        // match with the shader. The same set may be listed twice.
        for (const DescriptorSetBase *set : sets) builder.addDescriptorSet(*set);
        builder.end();
        // Each output owns a separate layout object, so pairs with identical bindings can still be
        // released one by one.
        for (Layout *output : outputs) {
            *output = builder.create(device_);
            // The result has already been assigned here, so on failure the output may hold an
            // invalid layout while the outputs before it keep valid ones. The report carries the
            // name given for the whole call, not that of the output that failed.
            if (*output == nullptr || !(*output)->isValid()) {
                fail(pair, "pipeline layout");
                return;
            }
        }
    }

    void compute(const char *pair, const ShaderBlob &blob, const Layout &layout, Pipeline &output) {
        if (failed_) return;
        // The shader module is a local and is destroyed on return. That is enough, because a
        // Vulkan pipeline no longer needs its modules once it has been created.
        std::unique_ptr<RenderShader> computeShader = shader(blob);
        if (computeShader == nullptr || !computeShader->isValid()) {
            fail(pair, "shader");
            return;
        }
        RenderComputePipelineDesc desc;
        desc.pipelineLayout = layout.get();
        desc.computeShader = computeShader.get();
        store(pair, device_->createComputePipeline(desc), output);
    }

    // A full-screen pipeline with one colour target.
    void graphics(const char *pair, const RenderShader *vertexShader, const ShaderBlob &blob, const Layout &layout,
                  RenderFormat colorFormat, const RenderBlendDesc &blend, Pipeline &output,
                  const RenderMultisampling &multisampling = RenderMultisampling(), bool writesDepth = false) {
        if (failed_) return;
        // Only the pixel shader is made here. The vertex shader belongs to the caller, which
        // creates it once, checks it and keeps it alive across its graphics steps.
        std::unique_ptr<RenderShader> pixelShader = shader(blob);
        if (pixelShader == nullptr || !pixelShader->isValid()) {
            fail(pair, "shader");
            return;
        }
        RenderGraphicsPipelineDesc desc = graphicsDefaults();
        desc.pipelineLayout = layout.get();
        desc.vertexShader = vertexShader;
        desc.pixelShader = pixelShader.get();
        desc.renderTargetFormat[0] = colorFormat;
        desc.renderTargetBlend[0] = blend;
        desc.renderTargetCount = 1;
        // The sample count is fixed in the pipeline and has to match that of the targets it draws
        // to.
        desc.multisampling = multisampling;
        // ALWAYS lets each covered pixel overwrite the stored depth whatever its value, while the
        // test must still be enabled because Vulkan writes no depth with it off. The colour target
        // set above stays in the description, so a depth-writing pipeline expects a colour
        // attachment of the given format as well as a D32_FLOAT one.
        if (writesDepth) {
            desc.depthEnabled = true;
            desc.depthWriteEnabled = true;
            desc.depthFunction = RenderComparisonFunction::ALWAYS;
            desc.depthTargetFormat = RenderFormat::D32_FLOAT;
        }
        store(pair, device_->createGraphicsPipeline(desc), output);
    }

    // Public because the set-up functions check the shared vertex shader themselves and report it
    // here. A call with "idle" and "pipeline" prints "Shader library: the pipeline of idle could
    // not be created."
    void fail(const char *pair, const char *what) {
        failed_ = true;
        reportRenderMessagef("Shader library: the %s of %s could not be created.", what, pair);
    }

private:
    // Takes ownership of the new pipeline. A null or invalid one is dropped on return and the
    // output keeps its previous value, unlike in layouts, where the output is assigned before the
    // check.
    void store(const char *pair, Pipeline pipeline, Pipeline &output) {
        if (pipeline == nullptr || !pipeline->isValid()) {
            fail(pair, "pipeline");
            return;
        }
        output = std::move(pipeline);
    }

    // Not owned; it has to outlive the Setup object.
    RenderDevice *device_;
    bool failed_ = false;
};

// Only SPIR-V modules are embedded.
bool embeddedFormat(RenderInterface *renderInterface) {
    // Both set-up functions ask this first, so a device that wants another format ends with a
    // report and without a single object created.
    const RenderShaderFormat format = renderInterface->getCapabilities().shaderFormat;
    if (format == RenderShaderFormat::SPIRV) return true;
    reportRenderMessagef("Shader library: no built-in shaders for shader format %u; only SPIR-V is embedded.",
                         uint32_t(format));
    return false;
}

// Builds one sampler for an addressing pair. Apart from the addressing, the linear and nearest
// versions differ in the min and mag filters and in anisotropy; the blend between mip levels is
// linear in both.
std::unique_ptr<RenderSampler> makeSampler(RenderDevice *device, bool linear, RenderTextureAddressMode u,
                                           RenderTextureAddressMode v) {
    RenderSamplerDesc desc;
    desc.minFilter = desc.magFilter = linear ? RenderFilter::LINEAR : RenderFilter::NEAREST;
    desc.mipmapMode = RenderMipmapMode::LINEAR;
    desc.addressU = u;
    desc.addressV = v;
    desc.addressW = RenderTextureAddressMode::CLAMP;
    desc.mipLODBias = -0.25f;
    desc.maxAnisotropy = 16;
    // The border/border pair serves only the video output, which resamples the finished picture
    // axis-aligned: an anisotropic footprint there adds nothing on hardware whose footprint is
    // exact, and on one that filters with a wider kernel (lavapipe) it blurs neighbouring texels
    // together and pulls the black border into the picture's first and last rows and columns.
    desc.anisotropyEnabled = linear && !(u == RenderTextureAddressMode::BORDER && v == RenderTextureAddressMode::BORDER);
    desc.comparisonFunc = RenderComparisonFunction::LESS_EQUAL;
    desc.comparisonEnabled = false;
    // Takes effect only where an address mode is BORDER, which here is the border/border pair.
    desc.borderColor = RenderBorderColor::OPAQUE_BLACK;
    desc.minLOD = 0.0f;
    // Puts no upper limit on the mip level, so a texture's whole chain can be used.
    desc.maxLOD = FLT_MAX;
    desc.shaderVisibility = RenderShaderVisibility::ALL;
    return device->createSampler(desc);
}

} // namespace

// Creates the samplers first and then the pairs. On failure it returns false and leaves what was
// already made in the members, where release() can drop it.
bool ShaderLibrary::setupCommonShaders(RenderInterface *renderInterface, RenderDevice *device) {
    if (!embeddedFormat(renderInterface)) return false;
    Setup setup(device);
    // One vertex shader serves all graphics pipelines below, so it must live until the last of
    // them has been created.
    std::unique_ptr<RenderShader> vertexShader = setup.shader(shaders::FullScreenVS);
    if (vertexShader == nullptr || !vertexShader->isValid()) {
        setup.fail("the full-screen programs", "vertex shader");
        return false;
    }

    using A = RenderTextureAddressMode;
    // The row number is the sampler's index, so the order must agree with the index constants of
    // the library. The first nine rows follow 3 * u + v with WRAP 0, MIRROR 1 and CLAMP 2:
    // mirror/clamp is row 3 * 1 + 2 = 5. If SamplerCount grew without a new row here, the code
    // would still compile and the missing rows would be value-initialised.
    const A modes[SamplerCount][2] = {{A::WRAP, A::WRAP},     {A::WRAP, A::MIRROR},   {A::WRAP, A::CLAMP},
                                      {A::MIRROR, A::WRAP},   {A::MIRROR, A::MIRROR}, {A::MIRROR, A::CLAMP},
                                      {A::CLAMP, A::WRAP},    {A::CLAMP, A::MIRROR},  {A::CLAMP, A::CLAMP},
                                      {A::BORDER, A::BORDER}};
    for (bool linear : {false, true}) {
        auto &samplers = linear ? linearSamplers : nearestSamplers;
        for (int i = 0; i < SamplerCount; i++) {
            samplers[i] = makeSampler(device, linear, modes[i][0], modes[i][1]);
            if (samplers[i] == nullptr || !samplers[i]->isValid()) {
                reportRenderMessagef("Shader library: the %s sampler %d could not be created.",
                                     linear ? "linear" : "nearest", i);
                return false;
            }
        }
    }

    // The format is baked into the pipelines, so usesHDR must have its final value before set-up
    // runs. The multisampling set-up makes the same choice, and after a change both have to run
    // again.
    const RenderFormat colorFormat = usesHDR ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
    // The sets are locals that describe bindings while the layouts are built; they are gone when
    // the function returns.
    const TextureResampleDescriptorSet textureResampleSet(*this);
    const TextureCopyDescriptorSet textureCopySet;
    const RaytracingComposeDescriptorSet raytracingComposeSet(*this);
    const FramebufferClearChangesDescriptorSet clearChangesSet;
    const FramebufferCompareDescriptorSet compareSet;
    const FramebufferCompareOutputDescriptorSet compareOutputSet;
    const FramebufferReinterpretDescriptorSet reinterpretSet;
    const FramebufferStorageBufferDescriptorSet storageBufferSet;
    const FramebufferStorageTextureDescriptorSet storageTextureSet;
    const HistogramAverageDescriptorSet histogramAverageSet;
    const HistogramClearDescriptorSet histogramClearSet;
    const HistogramSetDescriptorSet histogramSetSet;
    const LuminanceHistogramDescriptorSet luminanceHistogramSet;
    const RSPModifyDescriptorSet rspModifySet;
    const RSPProcessDescriptorSet rspProcessSet;
    const RSPSmoothNormalDescriptorSet rspSmoothNormalSet;
    const RSPWorldDescriptorSet rspWorldSet;
    const RenderTargetCopyDescriptorSet renderTargetCopySet;
    // These take raw sampler pointers, so they have to come after the sampler loop: before it,
    // get() would return null on a first run.
    const VideoInterfaceDescriptorSet videoNearestSet(nearestSamplers[BorderBorderSampler].get());
    const VideoInterfaceDescriptorSet videoLinearSet(linearSamplers[BorderBorderSampler].get());

    // The pattern for the pairs below: the layout step fills the member that the pipeline step
    // then reads, so the two cannot be swapped. The push constant sizes in this file reach 52
    // bytes at most, within the 128 bytes that Vulkan guarantees on any device.
    setup.layouts("bicubicScaling", {&textureResampleSet}, 16, Compute, {&bicubicScalingLayout});
    setup.compute("bicubicScaling", shaders::BicubicScalingCS, bicubicScalingLayout, bicubicScalingPipeline);
    setup.layouts("boxFilter", {&textureCopySet}, 24, Compute, {&boxFilterLayout});
    setup.compute("boxFilter", shaders::BoxFilterCS, boxFilterLayout, boxFilterPipeline);
    // Composes into a 32-bit float target whatever usesHDR says, and blends by alpha over what the
    // target already holds.
    setup.layouts("raytracingCompose", {&raytracingComposeSet}, 0, Pixel, {&raytracingComposeLayout});
    setup.graphics("raytracingCompose", vertexShader.get(), shaders::RaytracingComposePS, raytracingComposeLayout,
                   RenderFormat::R32G32B32A32_FLOAT, alphaBlend(), raytracingComposePipeline);
    // No sets and no push constants: the layout is empty, but a pipeline still needs one.
    setup.layouts("idle", {}, 0, Compute, {&idleLayout});
    setup.compute("idle", shaders::IdleCS, idleLayout, idlePipeline);
    setup.layouts("framebufferClearChanges", {&clearChangesSet}, 0, Compute, {&framebufferClearChangesLayout});
    setup.compute("framebufferClearChanges", shaders::FramebufferClearChangesCS, framebufferClearChangesLayout,
                  framebufferClearChangesPipeline);
    // Two layouts from one description, as both shaders take the same sets and the same 36 bytes.
    // If either layout fails, the report names framebufferCompareChanges.
    setup.layouts("framebufferCompareChanges", {&compareSet, &compareOutputSet}, 36, Compute,
                  {&framebufferCompareChangesLayout, &framebufferFullChangesLayout});
    setup.compute("framebufferCompareChanges", shaders::FramebufferCompareChangesCS, framebufferCompareChangesLayout,
                  framebufferCompareChangesPipeline);
    setup.compute("framebufferFullChanges", shaders::FramebufferFullChangesCS, framebufferFullChangesLayout,
                  framebufferFullChangesPipeline);
    setup.layouts("framebufferReinterpret", {&reinterpretSet}, 52, Compute, {&framebufferReinterpretLayout});
    setup.compute("framebufferReinterpret", shaders::FramebufferReinterpretCS, framebufferReinterpretLayout,
                  framebufferReinterpretPipeline);
    // The colour, depth and multisampled depth writers share their bindings too: one storage
    // buffer set, one storage texture set and 36 bytes of push constants.
    setup.layouts("framebufferWriteColor", {&storageBufferSet, &storageTextureSet}, 36, Compute,
                  {&framebufferWriteColorLayout, &framebufferWriteDepthLayout, &framebufferWriteDepthMSLayout});
    setup.compute("framebufferWriteColor", shaders::FramebufferWriteColorCS, framebufferWriteColorLayout,
                  framebufferWriteColorPipeline);
    setup.compute("framebufferWriteDepth", shaders::FramebufferWriteDepthCS, framebufferWriteDepthLayout,
                  framebufferWriteDepthPipeline);
    setup.compute("framebufferWriteDepthMS", shaders::FramebufferWriteDepthMSCS, framebufferWriteDepthMSLayout,
                  framebufferWriteDepthMSPipeline);
    // The same set and push constant size as bicubicScaling, but with a layout of its own.
    setup.layouts("textureResample", {&textureResampleSet}, 16, Compute, {&textureResampleLayout});
    setup.compute("textureResample", shaders::TextureResampleCS, textureResampleLayout, textureResamplePipeline);
    setup.layouts("histogramAverage", {&histogramAverageSet}, 20, Compute, {&histogramAverageLayout});
    setup.compute("histogramAverage", shaders::HistogramAverageCS, histogramAverageLayout, histogramAveragePipeline);
    setup.layouts("histogramClear", {&histogramClearSet}, 0, Compute, {&histogramClearLayout});
    setup.compute("histogramClear", shaders::HistogramClearCS, histogramClearLayout, histogramClearPipeline);
    setup.layouts("histogramSet", {&histogramSetSet}, 4, Compute, {&histogramSetLayout});
    setup.compute("histogramSet", shaders::HistogramSetCS, histogramSetLayout, histogramSetPipeline);
    setup.layouts("luminanceHistogram", {&luminanceHistogramSet}, 16, Compute, {&luminanceHistogramLayout});
    setup.compute("luminanceHistogram", shaders::LuminanceHistogramCS, luminanceHistogramLayout,
                  luminanceHistogramPipeline);
    setup.layouts("rspModify", {&rspModifySet}, 4, Compute, {&rspModifyLayout});
    setup.compute("rspModify", shaders::RspModifyCS, rspModifyLayout, rspModifyPipeline);
    setup.layouts("rspProcess", {&rspProcessSet}, 16, Compute, {&rspProcessLayout});
    setup.compute("rspProcess", shaders::RspProcessCS, rspProcessLayout, rspProcessPipeline);
    setup.layouts("rspSmoothNormal", {&rspSmoothNormalSet}, 8, Compute, {&rspSmoothNormalLayout});
    setup.compute("rspSmoothNormal", shaders::RspSmoothNormalCS, rspSmoothNormalLayout, rspSmoothNormalPipeline);
    setup.layouts("rspWorld", {&rspWorldSet}, 16, Compute, {&rspWorldLayout});
    setup.compute("rspWorld", shaders::RspWorldCS, rspWorldLayout, rspWorldPipeline);
    // Despite the names, this pair is built on the render target copy set; the texture copy set
    // serves boxFilter and textureDecode.
    setup.layouts("textureCopy", {&renderTargetCopySet}, 16, Pixel, {&textureCopyLayout});
    setup.graphics("textureCopy", vertexShader.get(), shaders::TextureCopyPS, textureCopyLayout, colorFormat,
                   opaqueBlend(), textureCopyPipeline);
    setup.layouts("textureDecode", {&textureCopySet}, 32, Compute, {&textureDecodeLayout});
    setup.compute("textureDecode", shaders::TextureDecodeCS, textureDecodeLayout, textureDecodePipeline);
    // The nearest and linear pairs run the same pixel shader and differ in the sampler given to
    // their set. The floor pair has its own shader and uses the linear sampler. All three write
    // B8G8R8A8_UNORM, independent of usesHDR.
    setup.layouts("videoInterfaceNearest", {&videoNearestSet}, 20, Pixel, {&videoInterfaceNearestLayout});
    setup.graphics("videoInterfaceNearest", vertexShader.get(), shaders::VideoInterfacePS,
                   videoInterfaceNearestLayout, RenderFormat::B8G8R8A8_UNORM, opaqueBlend(),
                   videoInterfaceNearestPipeline);
    setup.layouts("videoInterfaceLinear", {&videoLinearSet}, 20, Pixel, {&videoInterfaceLinearLayout});
    setup.graphics("videoInterfaceLinear", vertexShader.get(), shaders::VideoInterfacePS, videoInterfaceLinearLayout,
                   RenderFormat::B8G8R8A8_UNORM, opaqueBlend(), videoInterfaceLinearPipeline);
    setup.layouts("videoInterfaceFloorLinear", {&videoLinearSet}, 20, Pixel, {&videoInterfaceFloorLinearLayout});
    setup.graphics("videoInterfaceFloorLinear", vertexShader.get(), shaders::VideoInterfaceFloorPS,
                   videoInterfaceFloorLinearLayout, RenderFormat::B8G8R8A8_UNORM, opaqueBlend(),
                   videoInterfaceFloorLinearPipeline);
    return !setup.failed();
}

// Makes the pairs whose targets or sources depend on the sample count, along with several that do
// not. A repeated run replaces the pairs it builds, which the GPU must no longer be using by then.
bool ShaderLibrary::setupMultisamplingShaders(RenderInterface *renderInterface, RenderDevice *device,
                                              const RenderMultisampling &multisampling) {
    if (!embeddedFormat(renderInterface)) return false;
    const bool raytracing = device->getCapabilities().raytracing;
    Setup setup(device);
    std::unique_ptr<RenderShader> vertexShader = setup.shader(shaders::FullScreenVS);
    if (vertexShader == nullptr || !vertexShader->isValid()) {
        setup.fail("the full-screen programs", "vertex shader");
        return false;
    }
    // Each supported sample count has its own three modules; a count of 4, for example, selects
    // the MS4 versions. The pointers refer to global blobs and own nothing.
    const ShaderBlob *depthToColorMS = nullptr, *colorToDepthMS = nullptr, *textureCopyMS = nullptr;
    switch (multisampling.sampleCount) {
    case 2:
        depthToColorMS = &shaders::RenderTargetCopyDepthToColorMS2PS;
        colorToDepthMS = &shaders::RenderTargetCopyColorToDepthMS2PS;
        textureCopyMS = &shaders::TextureCopyMS2PS;
        break;
    case 4:
        depthToColorMS = &shaders::RenderTargetCopyDepthToColorMS4PS;
        colorToDepthMS = &shaders::RenderTargetCopyColorToDepthMS4PS;
        textureCopyMS = &shaders::TextureCopyMS4PS;
        break;
    case 8:
        depthToColorMS = &shaders::RenderTargetCopyDepthToColorMS8PS;
        colorToDepthMS = &shaders::RenderTargetCopyColorToDepthMS8PS;
        textureCopyMS = &shaders::TextureCopyMS8PS;
        break;
    // Any other count, 1 included, leaves the three pointers null. The steps that need them are
    // then skipped and their pipeline members keep what they held.
    default: break;
    }

    const RenderFormat colorFormat = usesHDR ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
    const FramebufferDrawChangesDescriptorSet drawChangesSet;
    const RenderTargetCopyDescriptorSet renderTargetCopySet;
    const RaytracingPostProcessDescriptorSet postProcessSet(*this);
    const RasterSamplersDescriptorSet rasterSamplersSet(*this, raytracing);
    // Built with no textures, just the device's capacity, because here the set serves only to
    // describe the layout.
    const RasterTexturesDescriptorSet rasterTexturesSet(nullptr, 0, rasterTexturesCapacity(*device));
    const RasterConstantsDescriptorSet rasterConstantsSet;
    const RSPVertexTestZDescriptorSet vertexTestZSet;

    setup.layouts("framebufferDrawChangesColor", {&drawChangesSet}, 8, Pixel, {&framebufferDrawChangesColorLayout});
    setup.graphics("framebufferDrawChangesColor", vertexShader.get(), shaders::FramebufferDrawChangesColorPS,
                   framebufferDrawChangesColorLayout, colorFormat, opaqueBlend(), framebufferDrawChangesColorPipeline,
                   multisampling);
    setup.layouts("framebufferDrawChangesDepth", {&drawChangesSet}, 8, Pixel, {&framebufferDrawChangesDepthLayout});
    // The trailing true turns on depth writes; the pipeline still declares the colour target
    // alongside the depth one. Both draw-changes pipelines use the requested sample count, so they
    // fit the multisampled targets.
    setup.graphics("framebufferDrawChangesDepth", vertexShader.get(), shaders::FramebufferDrawChangesDepthPS,
                   framebufferDrawChangesDepthLayout, colorFormat, opaqueBlend(), framebufferDrawChangesDepthPipeline,
                   multisampling, true);
    setup.layouts("renderTargetCopyDepthToColor", {&renderTargetCopySet}, 4, Pixel,
                  {&renderTargetCopyDepthToColorLayout, &renderTargetCopyDepthToColorMSLayout,
                   &renderTargetCopyColorToDepthLayout, &renderTargetCopyColorToDepthMSLayout});
    // This version draws to a single-sampled target; the MS version after it uses the requested
    // multisampling.
    setup.graphics("renderTargetCopyDepthToColor", vertexShader.get(), shaders::RenderTargetCopyDepthToColorPS,
                   renderTargetCopyDepthToColorLayout, colorFormat, opaqueBlend(), renderTargetCopyDepthToColorPipeline);
    if (depthToColorMS != nullptr) {
        setup.graphics("renderTargetCopyDepthToColorMS", vertexShader.get(), *depthToColorMS,
                       renderTargetCopyDepthToColorLayout, colorFormat, opaqueBlend(),
                       renderTargetCopyDepthToColorMSPipeline, multisampling);
    }
    // The default multisampling is spelled out only to reach the last parameter, which enables
    // depth writes.
    setup.graphics("renderTargetCopyColorToDepth", vertexShader.get(), shaders::RenderTargetCopyColorToDepthPS,
                   renderTargetCopyColorToDepthLayout, colorFormat, opaqueBlend(), renderTargetCopyColorToDepthPipeline,
                   RenderMultisampling(), true);
    if (colorToDepthMS != nullptr) {
        setup.graphics("renderTargetCopyColorToDepthMS", vertexShader.get(), *colorToDepthMS,
                       renderTargetCopyColorToDepthLayout, colorFormat, opaqueBlend(),
                       renderTargetCopyColorToDepthMSPipeline, multisampling, true);
    }
    setup.layouts("raytracingPostProcess", {&postProcessSet}, 0, Pixel, {&raytracingPostProcessLayout});
    setup.graphics("raytracingPostProcess", vertexShader.get(), shaders::RaytracingPostProcessPS,
                   raytracingPostProcessLayout, colorFormat, alphaBlend(), raytracingPostProcessPipeline);
    // The texture set is listed twice, because the shader sees two texture arrays of the same
    // shape. The order is samplers, textures, textures, constants, which puts the constants
    // fourth.
    setup.layouts("raytracingBufferView", {&rasterSamplersSet, &rasterTexturesSet, &rasterTexturesSet, &rasterConstantsSet},
                  0, Pixel, {&raytracingBufferViewLayout});
    setup.graphics("raytracingBufferView", vertexShader.get(), shaders::RaytracingBufferViewPS,
                   raytracingBufferViewLayout, colorFormat, alphaBlend(), raytracingBufferViewPipeline);
    // Both variants are built for any sample count, since these compute shaders have no per-count
    // modules to choose from.
    setup.layouts("rspVertexTestZ", {&vertexTestZSet, &rasterConstantsSet}, 24, Compute,
                  {&rspVertexTestZLayout, &rspVertexTestZMSLayout});
    setup.compute("rspVertexTestZ", shaders::RspVertexTestZCS, rspVertexTestZLayout, rspVertexTestZPipeline);
    setup.compute("rspVertexTestZMS", shaders::RspVertexTestZMSCS, rspVertexTestZMSLayout, rspVertexTestZMSPipeline);
    // The sample count matters only for the choice of module here. The pipeline keeps the default
    // multisampling, so it reads a multisampled source and draws to a single-sampled target.
    // Without a matching module the layout is not made either.
    if (textureCopyMS != nullptr) {
        setup.layouts("textureCopyMS", {&renderTargetCopySet}, 16, Pixel, {&textureCopyMSLayout});
        setup.graphics("textureCopyMS", vertexShader.get(), *textureCopyMS, textureCopyMSLayout, colorFormat,
                       opaqueBlend(), textureCopyMSPipeline);
    }
    return !setup.failed();
}

// Drops all that the set-up functions made. It also works after a partial set-up or a second time,
// since resetting an empty pointer does nothing. The GPU must have finished with these objects and
// the device must still exist. A pair added to set-up needs an entry here as well, or it lives
// until the library itself is destroyed.
void ShaderLibrary::release() {
#define VEXEL_RELEASE_PAIR(name)                                                                   \
    name##Layout.reset();                                                                          \
    name##Pipeline.reset();
    // Expands to the two resets of a pair: the name followed by Layout, then the name followed by
    // Pipeline. Both members must exist under exactly those names.
    VEXEL_RELEASE_PAIR(videoInterfaceFloorLinear)
    VEXEL_RELEASE_PAIR(videoInterfaceNearest)
    VEXEL_RELEASE_PAIR(videoInterfaceLinear)
    VEXEL_RELEASE_PAIR(textureCopyMS)
    VEXEL_RELEASE_PAIR(textureCopy)
    VEXEL_RELEASE_PAIR(textureDecode)
    VEXEL_RELEASE_PAIR(renderTargetCopyDepthToColorMS)
    VEXEL_RELEASE_PAIR(renderTargetCopyColorToDepthMS)
    VEXEL_RELEASE_PAIR(renderTargetCopyDepthToColor)
    VEXEL_RELEASE_PAIR(renderTargetCopyColorToDepth)
    VEXEL_RELEASE_PAIR(rspWorld)
    VEXEL_RELEASE_PAIR(rspVertexTestZMS)
    VEXEL_RELEASE_PAIR(rspVertexTestZ)
    VEXEL_RELEASE_PAIR(rspSmoothNormal)
    VEXEL_RELEASE_PAIR(rspProcess)
    VEXEL_RELEASE_PAIR(rspModify)
    VEXEL_RELEASE_PAIR(raytracingPostProcess)
    VEXEL_RELEASE_PAIR(luminanceHistogram)
    VEXEL_RELEASE_PAIR(reserved2)
    VEXEL_RELEASE_PAIR(reserved1)
    VEXEL_RELEASE_PAIR(reserved0)
    VEXEL_RELEASE_PAIR(idle)
    VEXEL_RELEASE_PAIR(histogramSet)
    VEXEL_RELEASE_PAIR(histogramClear)
    VEXEL_RELEASE_PAIR(histogramAverage)
    VEXEL_RELEASE_PAIR(textureResample)
    VEXEL_RELEASE_PAIR(framebufferWriteDepthMS)
    VEXEL_RELEASE_PAIR(framebufferWriteDepth)
    VEXEL_RELEASE_PAIR(framebufferWriteColor)
    VEXEL_RELEASE_PAIR(framebufferReinterpret)
    VEXEL_RELEASE_PAIR(framebufferFullChanges)
    VEXEL_RELEASE_PAIR(framebufferCompareChanges)
    VEXEL_RELEASE_PAIR(framebufferDrawChangesDepth)
    VEXEL_RELEASE_PAIR(framebufferDrawChangesColor)
    VEXEL_RELEASE_PAIR(framebufferClearChanges)
    VEXEL_RELEASE_PAIR(raytracingBufferView)
    VEXEL_RELEASE_PAIR(raytracingCompose)
    VEXEL_RELEASE_PAIR(boxFilter)
    VEXEL_RELEASE_PAIR(bicubicScaling)
#undef VEXEL_RELEASE_PAIR
    for (int i = SamplerCount - 1; i >= 0; i--) nearestSamplers[i].reset();
    // Samplers are released after the layouts and pipelines, from the last index down.
    for (int i = SamplerCount - 1; i >= 0; i--) linearSamplers[i].reset();
}

} // namespace Vexel
