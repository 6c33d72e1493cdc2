#pragma once

// The library of built-in GPU programs: the samplers shared with the raster shaders, the two
// flags its users read, and the pipeline/layout pairs of every built-in shader. Users read the
// fields directly and bind the descriptor sets of descriptor_sets.h that match each pair.
//
// setupCommonShaders creates the samplers and the pipelines that do not depend on the sample
// count; setupMultisamplingShaders creates the rest and is run again whenever the sample count
// changes. Both check every object they create and return false, after reporting which pair
// failed, at the first one that is not valid. Only SPIR-V is embedded: an interface asking for
// any other shader format gets no built-in shaders and set-up fails.

#include <memory>

#include "renderer/rhi/render_interface.h"

namespace Vexel {

class ShaderLibrary {
public:
    // Sampler order in both arrays (address mode in U, then V): 0 wrap/wrap, 1 wrap/mirror,
    // 2 wrap/clamp, 3 mirror/wrap, 4 mirror/mirror, 5 mirror/clamp, 6 clamp/wrap, 7 clamp/mirror,
    // 8 clamp/clamp, 9 border/border.
    static constexpr int SamplerCount = 10;
    static constexpr int ClampClampSampler = 8;
    static constexpr int BorderBorderSampler = 9;

    ShaderLibrary(bool usesHDR, bool usesHardwareResolve)
        : usesHDR(usesHDR), usesHardwareResolve(usesHardwareResolve) {}
    ShaderLibrary(const ShaderLibrary &) = delete;
    ShaderLibrary &operator=(const ShaderLibrary &) = delete;

    bool setupCommonShaders(RenderInterface *renderInterface, RenderDevice *device);
    bool setupMultisamplingShaders(RenderInterface *renderInterface, RenderDevice *device,
                                   const RenderMultisampling &multisampling);
    // Destroys every pipeline and layout from the last pair to the first, then the nearest and
    // the linear samplers, each array from its last entry to its first.
    void release();

    std::unique_ptr<RenderSampler> linearSamplers[SamplerCount];
    std::unique_ptr<RenderSampler> nearestSamplers[SamplerCount];
    bool usesHDR = false;             // colour targets are R16G16B16A16_UNORM instead of R8G8B8A8_UNORM
    bool usesHardwareResolve = false; // multisampled targets are resolved by the RHI's resolve operations

#define VEXEL_SHADER_PAIR(name)                                                                    \
    std::unique_ptr<RenderPipeline> name##Pipeline;                                                \
    std::unique_ptr<RenderPipelineLayout> name##Layout;
    VEXEL_SHADER_PAIR(bicubicScaling)
    VEXEL_SHADER_PAIR(boxFilter)
    VEXEL_SHADER_PAIR(raytracingCompose)
    VEXEL_SHADER_PAIR(raytracingBufferView)
    VEXEL_SHADER_PAIR(framebufferClearChanges)
    VEXEL_SHADER_PAIR(framebufferDrawChangesColor)
    VEXEL_SHADER_PAIR(framebufferDrawChangesDepth)
    VEXEL_SHADER_PAIR(framebufferCompareChanges)
    VEXEL_SHADER_PAIR(framebufferFullChanges)
    VEXEL_SHADER_PAIR(framebufferReinterpret)
    VEXEL_SHADER_PAIR(framebufferWriteColor)
    VEXEL_SHADER_PAIR(framebufferWriteDepth)
    VEXEL_SHADER_PAIR(framebufferWriteDepthMS)
    VEXEL_SHADER_PAIR(textureResample)
    VEXEL_SHADER_PAIR(histogramAverage)
    VEXEL_SHADER_PAIR(histogramClear)
    VEXEL_SHADER_PAIR(histogramSet)
    VEXEL_SHADER_PAIR(idle)
    VEXEL_SHADER_PAIR(reserved0)
    VEXEL_SHADER_PAIR(reserved1)
    VEXEL_SHADER_PAIR(reserved2)
    VEXEL_SHADER_PAIR(luminanceHistogram)
    VEXEL_SHADER_PAIR(raytracingPostProcess)
    VEXEL_SHADER_PAIR(rspModify)
    VEXEL_SHADER_PAIR(rspProcess)
    VEXEL_SHADER_PAIR(rspSmoothNormal)
    VEXEL_SHADER_PAIR(rspVertexTestZ)
    VEXEL_SHADER_PAIR(rspVertexTestZMS)
    VEXEL_SHADER_PAIR(rspWorld)
    VEXEL_SHADER_PAIR(renderTargetCopyColorToDepth)
    VEXEL_SHADER_PAIR(renderTargetCopyDepthToColor)
    VEXEL_SHADER_PAIR(renderTargetCopyColorToDepthMS)
    VEXEL_SHADER_PAIR(renderTargetCopyDepthToColorMS)
    VEXEL_SHADER_PAIR(textureDecode)
    VEXEL_SHADER_PAIR(textureCopy)
    VEXEL_SHADER_PAIR(textureCopyMS)
    VEXEL_SHADER_PAIR(videoInterfaceLinear)
    VEXEL_SHADER_PAIR(videoInterfaceNearest)
    VEXEL_SHADER_PAIR(videoInterfaceFloorLinear)
#undef VEXEL_SHADER_PAIR
};

} // namespace Vexel
