#pragma once

// The game editor's rules that need no ImGui: what the changes of one frame's controls send to
// the record shared with the workload and present threads, where a right click lands in the
// 320 x 240 picking space, and which antialiasing entries the device can serve.

#include <array>
#include <cstdint>
#include <vector>

#include "renderer/rhi/render_types.h"

namespace Vexel {

// The controls of the "Configuration" tab that change a configuration record.
enum class EditorControl : uint32_t {
    // The user configuration.
    GraphicsAPI,
    ResolutionMode,
    ResolutionMultiplier,
    DownsampleMultiplier,
    Antialiasing,
    Filtering,
    AspectRatioMode,
    AspectRatio,
    ExtendedAspectRatioMode,
    ExtendedAspectRatio,
    Upscale2DMode,
    RefreshRateMode,
    RefreshRateTarget,
    ColorFormat,
    HardwareResolve,
    ThreePointFiltering,
    HighPerformanceState,
    // The emulator configuration.
    PostBlendNoise,
    PostBlendNoiseNegative,
    RenderToRAM,
    CopyWithGPU,
    // The enhancement configuration.
    ReinterpretationFixULS,
    PresentationMode,
    FixLRWithScissor,
    ForceBranch,
    FixBilerpMismatch,
    FramebufferFastPath,
    ScaleLOD,
    Count
};

// The controls changed in one frame.
class EditorChanges {
public:
    void mark(EditorControl control) { bits |= uint64_t{1} << uint32_t(control); }
    // Marks the control when `changed` (what an ImGui control returns) and passes it on.
    bool track(EditorControl control, bool changed) {
        if (changed) mark(control);
        return changed;
    }
    bool has(EditorControl control) const { return (bits >> uint32_t(control) & 1) != 0; }
    bool any() const { return bits != 0; }

private:
    uint64_t bits = 0;
};

// What a frame's changes send on.
struct EditorPropagation {
    bool updateMultisampling = false;   // the sample count of the antialiasing setting changed
    bool pushUserConfiguration = false; // validated, then copied whole into the shared record
    bool rebuildTargets = false;        // with it: every render target is dropped
    bool pushEnhancement = false;
    bool pushEmulator = false;
};

// Any user-configuration control pushes the user configuration, dropping the render targets when
// the resolution or the aspect ratio changed; of the enhancement controls only the presentation
// mode, "Fix LR with Scissor" and "Scale LOD" push the enhancement configuration (the others stay
// in the State's copy until one of those changes); any emulator control pushes its record.
EditorPropagation propagateEditorChanges(const EditorChanges &changes, uint32_t sampleCountBefore,
                                         uint32_t sampleCountAfter);

// A right click at (mouseX, mouseY) of the output, where the VI picture fills `viewport`, in the
// 320 x 240 space of the game's picture; x follows the resolution scale's aspect (x over y).
std::array<float, 2> pickingPoint(float mouseX, float mouseY, const RenderViewport &viewport,
                                  const std::array<float, 4> &resolutionScale);

// One entry of the "Antialiasing" combo: its label and the setting's value.
struct AntialiasingEntry {
    const char *label;
    int32_t value;
};

// "None", "MSAA 2X", "MSAA 4X", "MSAA 8X", each only when its sample count (1, 2, 4, 8) is
// supported for both the colour and the depth target format.
std::vector<AntialiasingEntry> antialiasingEntries(RenderSampleCounts colorCounts, RenderSampleCounts depthCounts);

// The points of one line of the "Frametimes" chart over a rectangle: every sample, the oldest
// (the one at the timer's write index) first, one x step per sample from the left edge; y runs
// from 0 ms at the bottom to `topMilliseconds` at the top, and samples beyond it stay at the edge.
std::vector<std::array<float, 2>> frametimeLinePoints(const std::vector<double> &samples, uint32_t writeIndex,
                                                      float left, float top, float width, float height,
                                                      double topMilliseconds);

} // namespace Vexel
