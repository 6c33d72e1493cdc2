/*
 * Places the VI picture in the window and records the draw that shows it. A mapping built from the
 * window size and the render scale turns reference coordinates into window pixels, and
 * computeOutputRectangle uses it for the viewport, the scissor and the source size. render picks
 * the pipeline, layout and sampler for the filter, refreshes the descriptor set, then records the
 * draw with that rectangle. The descriptor set and the sampler it was built with are the only
 * state kept between calls.
 */
#include "renderer/frame/vi_renderer.h"

#include <cmath>

#include "renderer/shaders/shader_library.h"

namespace Vexel {

namespace {

struct Point {
    float x;
    float y;
};

// Output scaling of the reference VI area: k is the render-resolution scale, s the uniform scale
// into the window and wc the window's centre.
struct OutputMapping {
    Point k;
    Point centre;
    Point wc;
    float s;

    // Scales to render resolution, measures from the area's centre, then scales again and moves to
    // the window's centre, so the two centres coincide.
    Point map(float x, float y) const { return {s * (k.x * x - centre.x) + wc.x, s * (k.y * y - centre.y) + wc.y}; }
};

// With a 640 x 480 area, equal scales of 1 and a 1920 x 1080 window, 1.33 is less than 1.78, so s
// is 1080 / 480 = 2.25. The picture is then 1440 wide, with 240 left over on each side.
OutputMapping outputMapping(uint32_t outputWidth, uint32_t outputHeight, const std::array<float, 4> &scale,
                            uint32_t factor) {
    const VIRect reference = VIRegisters::referenceRect();
    OutputMapping m;
    // A scale of 4 with a factor of 2 gives 2. The factor must not be zero.
    m.k = {scale[0] / float(factor), scale[1] / float(factor)};
    const Point r = {float(reference.width) * m.k.x, float(reference.height) * m.k.y};
    m.centre = {r.x / 2.0f, r.y / 2.0f};
    const Point w = {float(outputWidth), float(outputHeight)};
    m.wc = {w.x / 2.0f, w.y / 2.0f};
    // Narrower than the window: the height fills it (pillarbox); otherwise the width (letterbox).
    m.s = r.x / r.y < w.x / w.y ? w.y / r.y : w.x / r.x;
    return m;
}

} // namespace

// With equal x and y scales, the render scale cancels out of the position: a larger k makes s
// smaller by the same ratio. A change of resolution then alters videoResolution but not where the
// picture lands.
VIOutputRectangle VIRenderer::computeOutputRectangle(uint32_t outputWidth, uint32_t outputHeight,
                                                     const VIRegisters &registers,
                                                     const std::array<float, 4> &resolutionScale,
                                                     uint32_t downsampleFactor) {
    const OutputMapping m = outputMapping(outputWidth, outputHeight, resolutionScale, downsampleFactor);
    const VIRect reference = VIRegisters::referenceRect();
    const float left = float(reference.x), top = float(reference.y);
    const float right = float(reference.x + reference.width), bottom = float(reference.y + reference.height);
    VIOutputRectangle out;
    const Point p0 = m.map(left, top);
    const Point p1 = m.map(right, bottom);
    out.viewport = {p0.x, p0.y, p1.x - p0.x, p1.y - p0.y, 0.0f, 1.0f};
    // Each edge is rounded by itself, so the scissor can differ from the unrounded viewport by up
    // to half a pixel per edge.
    out.scissor = {int32_t(lroundf(p0.x)), int32_t(lroundf(p0.y)), int32_t(lroundf(p1.x)), int32_t(lroundf(p1.y))};
    const VIDimensions dimensions = registers.fbDimensions();
    // A 320 x 240 framebuffer with k at 2 gives 640 x 480.
    out.videoResolution = {m.k.x * float(dimensions.width), m.k.y * float(dimensions.height)};
    return out;
}

void VIRenderer::render(const VIRenderParams &params) {
    const ShaderLibrary &library = *params.shaderLibrary;
    const RenderPipeline *pipeline;
    const RenderPipelineLayout *layout;
    const RenderSampler *sampler;
    // Pipeline and layout are chosen as a pair, since the set and push constants are bound through
    // that layout.
    switch (params.filtering) {
    case VIRenderParams::FilteringNearest:
        pipeline = library.videoInterfaceNearestPipeline.get();
        layout = library.videoInterfaceNearestLayout.get();
        sampler = library.nearestSamplers[ShaderLibrary::BorderBorderSampler].get();
        break;
    case VIRenderParams::FilteringPixelScaling:
        pipeline = library.videoInterfaceFloorLinearPipeline.get();
        layout = library.videoInterfaceFloorLinearLayout.get();
        sampler = library.linearSamplers[ShaderLibrary::BorderBorderSampler].get();
        break;
    default:
        pipeline = library.videoInterfaceLinearPipeline.get();
        layout = library.videoInterfaceLinearLayout.get();
        sampler = library.linearSamplers[ShaderLibrary::BorderBorderSampler].get();
        break;
    }

    // Linear and pixel scaling share one sampler, so switching between those two keeps the set;
    // switching to or from nearest rebuilds it.
    if (descriptorSet == nullptr || sampler != descriptorSetSampler) {
        descriptorSet = std::make_unique<VideoInterfaceDescriptorSet>(sampler, params.device);
        descriptorSetSampler = sampler;
    }
    RenderDescriptorSet *set = descriptorSet->get();
    // Leaves before anything is recorded, so the command list stays as the caller passed it.
    if (set == nullptr) return;
    // Written on every call, because the set outlives the call while the texture may differ next
    // time. The texture must be in the SHADER_READ layout when the draw runs.
    set->setTexture(descriptorSet->gInput, params.texture, RenderTextureLayout::SHADER_READ, nullptr);

    const VIRegisters &registers = *params.registers;
    const VIOutputRectangle output =
        computeOutputRectangle(params.swapChain->getWidth(), params.swapChain->getHeight(), registers,
                               params.resolutionScale, params.downsampleFactor);
    // The values must follow the field order of VideoInterfaceCB, as the struct is handed over as
    // raw push constants.
    const VideoInterfaceCB constants = {{output.videoResolution[0], output.videoResolution[1]},
                                        {float(params.textureWidth), float(params.textureHeight)},
                                        registers.gamma()};

    RenderCommandList *list = params.commandList;
    list->setViewports(&output.viewport, 1);
    list->setScissors(&output.scissor, 1);
    list->setPipeline(pipeline);
    list->setGraphicsPipelineLayout(layout);
    list->setGraphicsDescriptorSet(set, 0);
    list->setGraphicsPushConstants(0, &constants);
    // No vertex buffer is bound, so the vertex program has to produce the three corners itself.
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    list->drawInstanced(3, 1, 0, 0);
}

} // namespace Vexel
