/*
 * Creates the shaders, the layout and the pipelines that can draw any raster draw call, and picks
 * the pipeline for a given one. The constructor makes the shaders and layout, spreads the variants
 * over task lists and starts one thread per list; buildPipelines fills the pipelines array while
 * the constructor goes on with the post-blend pipelines. Variant 0 is attempted before the others,
 * which the mutex, condition variable and firstPipelineDone enforce. waitForPipelines must run
 * before a variant is used, as it joins the threads that write the array and drops what only they
 * needed.
 */
#include "renderer/shaders/raster_ubershader.h"

#include <algorithm>
#include <system_error>

#include "renderer/rhi/render_format.h"
#include "renderer/rhi/render_report.h"
#include "renderer/shaders/descriptor_sets.h"
#include "renderer/shaders/raster_records.h"
#include "renderer/shaders/shader_blob.h"
#include "renderer/shaders/shader_library.h"

namespace Vexel {

namespace shaders {
extern const ShaderBlob RasterUberVS;
extern const ShaderBlob RasterUberPS;
extern const ShaderBlob RasterUberMSPS;
extern const ShaderBlob PostBlendVS;
extern const ShaderBlob PostBlendAddPS;
extern const ShaderBlob PostBlendSubtractPS;
extern const ShaderBlob PostBlendSubtractOnlyPS;
} // namespace shaders

namespace {

// Null covers both a missing shader and one the device returned as invalid, so callers need a
// single test. The message is written here, with the given description of the shader.
std::unique_ptr<RenderShader> createEmbeddedShader(RenderDevice *device, const ShaderBlob &blob, const char *what) {
    std::unique_ptr<RenderShader> shader =
        device->createShader(blob.spirv, blob.spirvSize, blob.entryPoint, RenderShaderFormat::SPIRV);
    if (shader == nullptr || !shader->isValid()) {
        reportRenderMessagef("Raster ubershader: the %s could not be created.", what);
        return nullptr;
    }
    return shader;
}

} // namespace

// The second number is the stride in bytes: four 32-bit floats take 16, two take 8. It has to
// agree with the format of the element that reads the slot.
const RenderInputSlot rasterInputSlots[3] = {
    {0, 16, RenderInputSlotClassification::PER_VERTEX_DATA},
    {1, 8, RenderInputSlotClassification::PER_VERTEX_DATA},
    {2, 16, RenderInputSlotClassification::PER_VERTEX_DATA},
};
const RenderInputElement rasterInputElements[3] = {
    {"POSITION", 0, 0, RenderFormat::R32G32B32A32_FLOAT, 0, 0},
    {"TEXCOORD", 0, 1, RenderFormat::R32G32_FLOAT, 1, 0},
    {"COLOR", 0, 2, RenderFormat::R32G32B32A32_FLOAT, 2, 0},
};

// Turns the settings into a device description, without creating anything. The result borrows the
// specialization constants and the static input arrays, so the settings must outlive its use.
RenderGraphicsPipelineDesc rasterPipelineDesc(const RasterPipelineSettings &settings) {
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = settings.pipelineLayout;
    desc.vertexShader = settings.vertexShader;
    desc.pixelShader = settings.pixelShader;
    // A pipeline that writes depth without testing still needs the depth stage enabled; ALWAYS
    // then lets each fragment pass and store its depth.
    desc.depthFunction = settings.depthTest ? RenderComparisonFunction::LESS : RenderComparisonFunction::ALWAYS;
    desc.depthEnabled = settings.depthTest || settings.depthWrite;
    desc.depthWriteEnabled = settings.depthWrite;
    desc.depthClipEnabled = !settings.noDepthClip;
    desc.depthTargetFormat = framebufferDepthFormat();
    desc.cullMode = settings.culling ? RenderCullMode::FRONT : RenderCullMode::NONE;
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.logicOp = RenderLogicOperation::NOOP;
    desc.multisampling = settings.multisampling;
    desc.renderTargetFormat[0] = framebufferColorFormat(settings.usesHDR);
    desc.renderTargetCount = 1;
    RenderBlendDesc &blend = desc.renderTargetBlend[0];
    if (settings.dualSourceBlending) {
        // The colour becomes source * a + target * (1 - a), where a is the alpha of the pixel
        // shader's second output. With a = 0.25, a source of 0.8 over a target of 0.4 gives 0.2 +
        // 0.3 = 0.5.
        blend.blendEnabled = true;
        blend.srcBlend = RenderBlend::SRC1_ALPHA;
        blend.dstBlend = RenderBlend::INV_SRC1_ALPHA;
        blend.blendOp = RenderBlendOperation::ADD;
    }
    if (settings.coverageAlphaAdd) {
        blend.blendEnabled = true;
        // Only the target's alpha factor changes here; the colour factors set above stay as they
        // are.
        blend.dstBlendAlpha = RenderBlend::ONE;
    }
    desc.inputSlots = rasterInputSlots;
    desc.inputSlotsCount = uint32_t(std::size(rasterInputSlots));
    desc.inputElements = rasterInputElements;
    desc.inputElementsCount = uint32_t(std::size(rasterInputElements));
    desc.specConstants = settings.specConstants.empty() ? nullptr : settings.specConstants.data();
    desc.specConstantsCount = uint32_t(settings.specConstants.size());
    return desc;
}

// An invalid pipeline object is destroyed here and answered as null, so a non-null result is
// usable. No message is written at this level; buildPipelines reports the variant number.
std::unique_ptr<RenderPipeline> createRasterPipeline(const RasterPipelineSettings &settings) {
    std::unique_ptr<RenderPipeline> pipeline = settings.device->createGraphicsPipeline(rasterPipelineDesc(settings));
    if (pipeline == nullptr || !pipeline->isValid()) return nullptr;
    return pipeline;
}

// Copy mode switches off both depth bits but leaves coverage alone; decal switches off only the
// test. With omH = 0, an omL of 0x30 gives variant 3 (test and write) and 0xC30, which is decal,
// gives 2. With copy mode in omH, an omL of 0x130 gives 4.
uint32_t rasterVariantIndex(const RenderParams &params) {
    const bool copy = ((params.omH >> 20) & 3u) == 2u;
    const bool decal = ((params.omL >> 10) & 3u) == 3u;
    const bool depthTest = !copy && (params.omL & (1u << 4)) != 0 && !decal;
    const bool depthWrite = !copy && (params.omL & (1u << 5)) != 0;
    const bool coverageAlphaAdd = (params.omL & (1u << 8)) != 0;
    return rasterVariantIndex(depthTest, depthWrite, coverageAlphaAdd);
}

// Deals the variants out in turn. Three threads give {0, 3, 6}, {1, 4, 7} and {2, 5}; 20 threads
// are clamped to eight lists of one. Variant 0 is therefore at the head of list 0 for any count,
// which buildPipelines relies on to release the other threads.
std::vector<std::vector<uint32_t>> rasterBuilderLists(uint32_t builderThreadCount) {
    const uint32_t count = std::clamp(builderThreadCount, 1u, RasterUbershader::VariantCount);
    std::vector<std::vector<uint32_t>> lists(count);
    for (uint32_t variant = 0; variant < RasterUbershader::VariantCount; ++variant) {
        lists[variant % count].push_back(variant);
    }
    return lists;
}

RasterUbershader::RasterUbershader(RenderDevice *device, RenderShaderFormat shaderFormat,
                                   const RenderMultisampling &multisampling, const ShaderLibrary &library,
                                   uint32_t builderThreadCount) {
    if (shaderFormat != RenderShaderFormat::SPIRV) {
        reportRenderMessagef("Raster ubershader: no raster shaders for shader format %u; only SPIR-V is embedded.",
                             uint32_t(shaderFormat));
        // Nothing was started, so waitForPipelines, also when called by the destructor, has
        // nothing to join and returns at once. The pipelines stay null.
        pipelinesReady = true;
        return;
    }
    const bool multisampled = multisampling.sampleCount > 1;
    vertexShader = createEmbeddedShader(device, shaders::RasterUberVS, "vertex shader");
    // The pixel shader has to fit the sample count of the target, so it is chosen once here for
    // all variants.
    pixelShader = createEmbeddedShader(device, multisampled ? shaders::RasterUberMSPS : shaders::RasterUberPS,
                                       "pixel shader");

    const RasterSamplersDescriptorSet samplersSet(library, device->getCapabilities().raytracing);
    const RasterTexturesDescriptorSet texturesSet(nullptr, 0, rasterTexturesCapacity(*device));
    const RasterConstantsDescriptorSet constantsSet;
    PipelineLayoutBuilder builder;
    builder.begin(false, true);
    // The raster parameters are visible to both stages, since the one layout serves the vertex and
    // the pixel shader.
    builder.addPushConstant(0, 0, sizeof(RasterParams), RenderShaderStageFlags::VERTEX | RenderShaderStageFlags::PIXEL);
    builder.addDescriptorSet(samplersSet);
    builder.addDescriptorSet(texturesSet);
    // The same texture set description is added twice on purpose of the layout: it ends up with
    // four sets, two of them shaped alike.
    builder.addDescriptorSet(texturesSet);
    builder.addDescriptorSet(constantsSet);
    builder.end();
    pipelineLayout = builder.create(device);
    // Every pipeline needs all three parts, so one missing part ends the construction before any
    // task is queued, the post-blend passes included.
    if (vertexShader == nullptr || pixelShader == nullptr || pipelineLayout == nullptr) {
        reportRenderMessage("Raster ubershader: no pipelines are built.");
        vertexShader.reset();
        pixelShader.reset();
        pipelinesReady = true;
        return;
    }

    // These values are common to all variants. The pointers are borrowed from the members, which
    // must stay alive until the builder threads are joined.
    RasterPipelineSettings settings;
    settings.device = device;
    settings.pipelineLayout = pipelineLayout.get();
    settings.vertexShader = vertexShader.get();
    settings.pixelShader = pixelShader.get();
    settings.dualSourceBlending = true;
    settings.noDepthClip = true;
    settings.usesHDR = library.usesHDR;
    settings.multisampling = multisampling;
    // All lists are complete before the first thread starts. The builders read pipelineTasks
    // without a lock, so it must not grow or change while they run.
    for (const std::vector<uint32_t> &list : rasterBuilderLists(builderThreadCount)) {
        std::vector<RasterPipelineSettings> &tasks = pipelineTasks.emplace_back();
        for (uint32_t variant : list) {
            // The reverse of rasterVariantIndex: variant 5 is binary 101, so depth test and
            // coverage addition are on and depth write is off.
            settings.depthTest = (variant & 1) != 0;
            settings.depthWrite = (variant & 2) != 0;
            settings.coverageAlphaAdd = (variant & 4) != 0;
            tasks.push_back(settings);
        }
    }
    // A list whose thread cannot be started is built here, after the others started (list 0
    // first, so that the waiting threads are released).
    std::vector<uint32_t> unstarted;
    for (uint32_t i = 0; i < pipelineTasks.size(); ++i) {
        try {
            // Each thread gets the index of its list, not a reference to it. A failed start is
            // caught per thread, so the remaining lists still get theirs.
            pipelineThreads.emplace_back(&RasterUbershader::buildPipelines, this, i);
        } catch (const std::system_error &error) {
            reportRenderMessagef("Raster ubershader: builder thread %u could not be started (%s).", i, error.what());
            unstarted.push_back(i);
        }
    }
    // A list other than 0 built here waits for variant 0 just as a thread would, so this call can
    // block until that attempt is over.
    for (uint32_t i : unstarted) buildPipelines(i);

    // The post-blend passes: added, or subtracted from the target; its alpha is kept.
    struct PostBlend {
        // The references let the loop below store each result directly in the ubershader's member.
        const ShaderBlob &blob;
        const char *name;
        RenderBlendOperation operation;
        std::unique_ptr<RenderPipeline> &pipeline;
    };
    const PostBlend passes[] = {
        {shaders::PostBlendAddPS, "add", RenderBlendOperation::ADD, postBlendAddPipeline},
        {shaders::PostBlendSubtractPS, "subtract", RenderBlendOperation::REV_SUBTRACT, postBlendSubtractPipeline},
        {shaders::PostBlendSubtractOnlyPS, "subtract-only", RenderBlendOperation::REV_SUBTRACT,
         postBlendSubtractOnlyPipeline},
    };
    // Their vertex shader is the ubershader's without the attribute outputs, which they do not
    // read; of the vertex input they take the positions only.
    const std::unique_ptr<RenderShader> postVertexShader =
        createEmbeddedShader(device, shaders::PostBlendVS, "post-blend vertex shader");
    // The copy still carries the depth and coverage flags of the last variant queued above, which
    // is why all of them are cleared. Layout, colour format, multisampling and depth clipping
    // carry over.
    RasterPipelineSettings postSettings = settings;
    postSettings.vertexShader = postVertexShader.get();
    postSettings.dualSourceBlending = false;
    postSettings.depthTest = postSettings.depthWrite = postSettings.coverageAlphaAdd = false;
    for (const PostBlend &pass : passes) {
        std::unique_ptr<RenderShader> shader = createEmbeddedShader(device, pass.blob, "post-blend pixel shader");
        // Without the vertex shader every pass is skipped; without its own pixel shader only that
        // pass is. The pipeline member then stays null.
        if (shader == nullptr || postVertexShader == nullptr) continue;
        postSettings.pixelShader = shader.get();
        RenderGraphicsPipelineDesc desc = rasterPipelineDesc(postSettings);
        // Only the first element, POSITION, is kept; the three slots stay declared.
        desc.inputElementsCount = 1;
        RenderBlendDesc &blend = desc.renderTargetBlend[0];
        blend.blendEnabled = true;
        // With both factors at one, REV_SUBTRACT gives target minus source: a target of 0.5 and an
        // output of 0.1 leave 0.4. The alpha factors of zero and one carry the target's alpha
        // through.
        blend.srcBlend = RenderBlend::ONE;
        blend.dstBlend = RenderBlend::ONE;
        blend.blendOp = pass.operation;
        blend.srcBlendAlpha = RenderBlend::ZERO;
        blend.dstBlendAlpha = RenderBlend::ONE;
        blend.blendOpAlpha = RenderBlendOperation::ADD;
        pass.pipeline = device->createGraphicsPipeline(desc);
        if (pass.pipeline == nullptr || !pass.pipeline->isValid()) {
            pass.pipeline.reset();
            reportRenderMessagef("Raster ubershader: the post-blend %s pipeline could not be created.", pass.name);
        }
    }
}

// The wait comes first because running builders use the layout, the shaders, the mutex and the
// array. Destroying a thread that was not joined would also end the program.
RasterUbershader::~RasterUbershader() {
    waitForPipelines();
    vertexShader.reset();
    pixelShader.reset();
    pipelineLayout.reset();
    postBlendSubtractOnlyPipeline.reset();
    postBlendSubtractPipeline.reset();
    postBlendAddPipeline.reset();
    for (std::unique_ptr<RenderPipeline> &pipeline : pipelines) pipeline.reset();
}

// The join must precede the rest: builders read the task lists and the shaders behind the pointers
// in them. pipelinesReady is a plain flag without a lock, so calls must not overlap. The layout is
// kept, as it is needed beyond the building.
void RasterUbershader::waitForPipelines() {
    if (pipelinesReady) return;
    for (std::thread &thread : pipelineThreads) thread.join();
    pipelineThreads.clear();
    pipelineTasks.clear();
    vertexShader.reset();
    pixelShader.reset();
    pipelinesReady = true;
}

void RasterUbershader::buildPipelines(uint32_t threadIndex) {
    // Variant 0 is built alone first; the other threads start once it was attempted, so a
    // failure of variant 0 holds nobody.
    if (threadIndex != 0) {
        std::unique_lock lock(pipelinesMutex);
        // The predicate is checked before sleeping, so a thread that arrives after the
        // notification does not wait for another one.
        firstPipelineCondition.wait(lock, [this] { return firstPipelineDone; });
    }
    for (const RasterPipelineSettings &settings : pipelineTasks[threadIndex]) {
        const uint32_t variant = rasterVariantIndex(settings.depthTest, settings.depthWrite, settings.coverageAlphaAdd);
        std::unique_ptr<RenderPipeline> pipeline;
        if (variant == 0) {
            {
                // The flag is set under the mutex the waiters use, so none can miss the change
                // between its check and its sleep. It is set even if the pipeline is null.
                std::lock_guard lock(pipelinesMutex);
                pipeline = createRasterPipeline(settings);
                pipelines[0] = std::move(pipeline);
                firstPipelineDone = true;
            }
            firstPipelineCondition.notify_all();
        } else {
            // No lock is needed: each variant is on exactly one list, so no two threads write the
            // same element.
            pipelines[variant] = createRasterPipeline(settings);
        }
        if (pipelines[variant] == nullptr) {
            reportRenderMessagef("Raster ubershader: pipeline variant %u could not be created.", variant);
        }
    }
}

} // namespace Vexel
