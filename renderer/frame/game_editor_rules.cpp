/*
 * Turns editor input and timing samples into plain values: flags, coordinates, combo entries and
 * chart points. Each function works from its arguments alone, so no order of calls is needed.
 * Nothing here draws or applies a setting; the results are returned by value.
 */
#include "renderer/frame/game_editor_rules.h"

#include <algorithm>

namespace Vexel {

EditorPropagation propagateEditorChanges(const EditorChanges &changes, uint32_t sampleCountBefore,
                                         uint32_t sampleCountAfter) {
    using C = EditorControl;
    EditorPropagation out;
    out.updateMultisampling = sampleCountBefore != sampleCountAfter;
    // This relies on the enum's order: a control declared between these two counts as user
    // configuration with no change here.
    for (uint32_t c = uint32_t(C::GraphicsAPI); c <= uint32_t(C::HighPerformanceState); ++c) {
        out.pushUserConfiguration = out.pushUserConfiguration || changes.has(C(c));
    }
    out.rebuildTargets = changes.has(C::ResolutionMode) || changes.has(C::ResolutionMultiplier) ||
                         changes.has(C::AspectRatioMode) || changes.has(C::AspectRatio);
    out.pushEnhancement =
        changes.has(C::PresentationMode) || changes.has(C::FixLRWithScissor) || changes.has(C::ScaleLOD);
    out.pushEmulator = changes.has(C::PostBlendNoise) || changes.has(C::PostBlendNoiseNegative) ||
                       changes.has(C::RenderToRAM) || changes.has(C::CopyWithGPU);
    return out;
}

std::array<float, 2> pickingPoint(float mouseX, float mouseY, const RenderViewport &viewport,
                                  const std::array<float, 4> &resolutionScale) {
    const float aspect = resolutionScale[1] != 0.0f ? resolutionScale[0] / resolutionScale[1] : 1.0f;
    // With equal scales, a click at 960 in a viewport spanning 0 to 1280 gives 160 + 320 * 0.25 =
    // 240. Nothing is clamped, so a click beside the picture can fall outside 0 to 320.
    const float x = 160.0f + 320.0f * ((mouseX - (viewport.x + viewport.width / 2.0f)) / viewport.width) * aspect;
    const float y = 120.0f + 240.0f * (mouseY - (viewport.y + viewport.height / 2.0f)) / viewport.height;
    return {x, y};
}

std::vector<AntialiasingEntry> antialiasingEntries(RenderSampleCounts colorCounts, RenderSampleCounts depthCounts) {
    static constexpr AntialiasingEntry kEntries[] = {{"None", 0}, {"MSAA 2X", 1}, {"MSAA 4X", 2}, {"MSAA 8X", 3}};
    const uint32_t both = uint32_t(colorCounts) & uint32_t(depthCounts);
    std::vector<AntialiasingEntry> out;
    for (const AntialiasingEntry &entry : kEntries) {
        // The value is the exponent of the sample count: 2 tests bit 1 << 2 = 4, for MSAA 4X.
        if ((both & (1u << entry.value)) != 0) out.push_back(entry);
    }
    return out;
}

std::vector<std::array<float, 2>> frametimeLinePoints(const std::vector<double> &samples, uint32_t writeIndex,
                                                      float left, float top, float width, float height,
                                                      double topMilliseconds) {
    std::vector<std::array<float, 2>> points;
    const size_t n = samples.size();
    if (n == 0) return points;
    const float step = n > 1 ? width / float(n - 1) : 0.0f;
    for (size_t k = 0; k < n; ++k) {
        // With 4 samples and a write index of 1, the order is 1, 2, 3, 0.
        const double value = std::clamp(samples[(writeIndex + k) % n] / topMilliseconds, 0.0, 1.0);
        points.push_back({left + step * float(k), top + height * float(1.0 - value)});
    }
    return points;
}

} // namespace Vexel
