#pragma once

// The video output: draws the finished picture (a texture holding the VI framebuffer at render
// resolution) into the window with the VI pixel programs of the shader library. The 640 x 480
// VI area, at render resolution, is scaled uniformly to fit the window and centred; the bars
// beside or above and below it are left as the caller cleared them.
//
// render records into whatever framebuffer the caller has bound (the present thread binds the
// swap chain's); it only reads the swap chain's size.

#include <array>
#include <cstdint>
#include <memory>

#include "renderer/display/vi_registers.h"
#include "renderer/rhi/render_interface.h"
#include "renderer/shaders/descriptor_sets.h"

namespace Vexel {

class ShaderLibrary;

// Push constants of the VI pixel programs, 5 floats.
struct VideoInterfaceCB {
    float videoResolution[2];
    float textureResolution[2];
    float gamma;
};
static_assert(sizeof(VideoInterfaceCB) == 20);

struct VIRenderParams {
    static constexpr uint32_t FilteringNearest = 0;
    static constexpr uint32_t FilteringLinear = 1;
    static constexpr uint32_t FilteringPixelScaling = 2;

    RenderDevice *device = nullptr;
    RenderCommandList *commandList = nullptr;
    const RenderTexture *texture = nullptr;
    const RenderSwapChain *swapChain = nullptr;
    const ShaderLibrary *shaderLibrary = nullptr;
    RenderFormat colorFormat = RenderFormat::UNKNOWN; // the texture's; not used by the draw
    std::array<float, 4> resolutionScale = {1.0f, 1.0f, 0.0f, 0.0f}; // x and y are used
    uint32_t downsampleFactor = 1;
    uint32_t textureWidth = 0;
    uint32_t textureHeight = 0;
    uint32_t filtering = FilteringLinear; // any value but Nearest and Pixel Scaling is Linear
    const VIRegisters *registers = nullptr;
};

// Where the picture lands in an output of a given size.
struct VIOutputRectangle {
    RenderViewport viewport;              // unrounded
    RenderRect scissor;                   // edges rounded half away from zero
    std::array<float, 2> videoResolution; // the VI framebuffer's size in texels of the source
};

class VIRenderer {
public:
    // Records viewport, scissor, the chosen program, its set (rebuilt only when the chosen
    // sampler changes), push constants and one full-screen triangle. Draws nothing when the set
    // could not be created (the device has reported it).
    void render(const VIRenderParams &params);

    // The reference VI area at render resolution (scale / factor), fitted into the output with
    // its aspect kept and centred.
    static VIOutputRectangle computeOutputRectangle(uint32_t outputWidth, uint32_t outputHeight,
                                                    const VIRegisters &registers,
                                                    const std::array<float, 4> &resolutionScale,
                                                    uint32_t downsampleFactor);

    std::unique_ptr<VideoInterfaceDescriptorSet> descriptorSet;
    const RenderSampler *descriptorSetSampler = nullptr; // the sampler the set was built with
};

} // namespace Vexel
