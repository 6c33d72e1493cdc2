#pragma once

// The raster ubershader: one vertex and pixel shader pair that draws any draw call, reading its
// RenderParams at run time. It owns the pipeline layout of every raster pipeline, eight
// pipelines that differ only in depth test, depth write and coverage-alpha addition, built on
// builder threads that the constructor starts, and the three post-blend noise pipelines (built
// before the constructor returns).
//
// Every shader, the layout and every pipeline is checked: a part that cannot be created is
// reported (a pipeline variant with its index) and left null, so getPipeline answers null for
// it and its draws must be skipped. Only SPIR-V is embedded: for another shader format the
// ubershader is reported and stays empty.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "renderer/shaders/display_records.h"
#include "renderer/rhi/render_interface.h"

namespace Vexel {

class ShaderLibrary;

// What one raster pipeline is made from.
struct RasterPipelineSettings {
    RenderDevice *device = nullptr;
    const RenderPipelineLayout *pipelineLayout = nullptr;
    const RenderShader *vertexShader = nullptr;
    const RenderShader *pixelShader = nullptr;
    bool dualSourceBlending = false; // the pixel's second output weighs its colour against memory
    bool culling = false;            // front faces are culled
    bool noDepthClip = false;
    bool depthTest = false;
    bool depthWrite = false;
    bool coverageAlphaAdd = false;   // alpha = source alpha + destination alpha
    bool usesHDR = false;
    std::vector<RenderSpecConstant> specConstants;
    RenderMultisampling multisampling;
};

// The vertex input of every raster pipeline: three per-vertex slots, positions (four floats),
// texture coordinates (two) and colours (four), one element each.
extern const RenderInputSlot rasterInputSlots[3];
extern const RenderInputElement rasterInputElements[3];

// The description createRasterPipeline hands to the device (the vertex input points at static
// arrays; the specialization constants at the settings' list).
RenderGraphicsPipelineDesc rasterPipelineDesc(const RasterPipelineSettings &settings);
// The device's pipeline for the settings; null, after a report, when it cannot be created.
std::unique_ptr<RenderPipeline> createRasterPipeline(const RasterPipelineSettings &settings);

// The ubershader variant index of a pipeline's depth and coverage settings.
constexpr uint32_t rasterVariantIndex(bool depthTest, bool depthWrite, bool coverageAlphaAdd) {
    return uint32_t(depthTest) + 2 * uint32_t(depthWrite) + 4 * uint32_t(coverageAlphaAdd);
}
// The variant a draw call is drawn with: depth test when not in copy mode with depth compare on
// and a depth mode other than decal, depth write when not in copy mode with depth update on,
// coverage-alpha addition for the wrap and save coverage destinations.
uint32_t rasterVariantIndex(const RenderParams &params);

// The builder lists: min(threadCount, 8) lists (a count of 0 counts as 1), variant v on list
// v mod n in ascending order.
std::vector<std::vector<uint32_t>> rasterBuilderLists(uint32_t builderThreadCount);

class RasterUbershader {
public:
    static constexpr uint32_t VariantCount = 8;

    RasterUbershader(RenderDevice *device, RenderShaderFormat shaderFormat, const RenderMultisampling &multisampling,
                     const ShaderLibrary &library, uint32_t builderThreadCount);
    RasterUbershader(const RasterUbershader &) = delete;
    RasterUbershader &operator=(const RasterUbershader &) = delete;
    // Waits for the builders, then releases the shaders, the layout, the post-blend pipelines and
    // the eight pipelines.
    ~RasterUbershader();

    // The variant's pipeline; only after waitForPipelines. Null when it could not be created.
    RenderPipeline *getPipeline(bool depthTest, bool depthWrite, bool coverageAlphaAdd) const {
        return pipelines[rasterVariantIndex(depthTest, depthWrite, coverageAlphaAdd)].get();
    }
    RenderPipeline *getPipeline(const RenderParams &params) const { return pipelines[rasterVariantIndex(params)].get(); }
    // Joins the builder threads (once), then releases the ubershader's shaders.
    void waitForPipelines();

    std::unique_ptr<RenderPipeline> pipelines[VariantCount];
    std::unique_ptr<RenderPipeline> postBlendAddPipeline;
    std::unique_ptr<RenderPipeline> postBlendSubtractPipeline;
    std::unique_ptr<RenderPipeline> postBlendSubtractOnlyPipeline;
    std::mutex pipelinesMutex;
    std::condition_variable firstPipelineCondition;
    bool firstPipelineDone = false; // variant 0 was attempted (whether or not it could be created)
    bool pipelinesReady = false;
    std::unique_ptr<RenderPipelineLayout> pipelineLayout;
    std::vector<std::vector<RasterPipelineSettings>> pipelineTasks;
    std::vector<std::thread> pipelineThreads;
    std::unique_ptr<RenderShader> vertexShader;
    std::unique_ptr<RenderShader> pixelShader;

private:
    void buildPipelines(uint32_t threadIndex);
};

} // namespace Vexel
