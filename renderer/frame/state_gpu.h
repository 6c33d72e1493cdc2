#pragma once

// The display-list State's GPU side, made by State::setup: what the frame flush needs to render a
// whole frame into RDRAM at once on the display-list thread's worker ("Framebuffer Graphics"),
// apart from the workload thread's own objects. Everything here is used on the graphics thread
// only, and every piece of GPU work the flush records is waited for before the flush returns.

#include <memory>
#include <unordered_set>
#include <vector>

#include "renderer/display/state.h"
#include "renderer/frame/framebuffer_manager.h"
#include "renderer/frame/framebuffer_renderer.h"
#include "renderer/frame/render_target.h"

namespace Vexel {

class StateGPUMembers final : public StateGPU {
public:
    void flush(State &state) override { state.flush(); }

    // Renders the whole frame into RDRAM, replaying each pair's loads on the way: pairs go to the
    // GPU in batches, a new batch starting at each pair that must see RDRAM as the pairs before it
    // left it (every pair after the first when "Copy with GPU" is off). Each batch is recorded on
    // the worker, executed and waited for, and its framebuffers written back into RDRAM.
    void renderToRAM(State &state, Workload &workload, uint32_t &loadCursor, uint32_t &tileCursor);

    // The framebuffers of RDRAM as the display-list thread sees them; the State records into it.
    FramebufferManager framebufferManager;
    RenderTargetManager renderTargetManager;
    // Destroyed before the targets and the manager, whose textures they reference.
    std::unique_ptr<FramebufferRenderer> framebufferRenderer;
    std::unique_ptr<RenderFramebufferCache> framebufferCache;
    std::unique_ptr<RendererDescriptorSets> descriptorSets;
    // The depth target of pairs rendered into RDRAM without a depth image; made at first use.
    std::unique_ptr<RenderTarget> depthDummyTarget;

private:
    // A pair of the batch that draws: its framebuffers and targets, its renderer slot, the rows
    // read back.
    struct PreparedPair {
        uint32_t index = 0;
        uint32_t slot = 0;
        Framebuffer *color = nullptr;
        Framebuffer *depth = nullptr; // null: drawn against depthDummyTarget
        RenderTarget *colorTarget = nullptr;
        RenderTarget *depthTarget = nullptr;
        bool colorResized = false;
        bool depthResized = false;
        uint32_t colorRows[2] = {0, 0};
        uint32_t depthRows[2] = {0, 0};
    };

    void beginBatch(State &state, Workload &workload);
    void renderBatch(State &state, Workload &workload, uint32_t first, uint32_t last, uint32_t tileCount);
    void preparePair(State &state, Workload &workload, uint32_t index);
    void refreshTarget(State &state, Workload &workload, const PreparedPair &prepared, bool depth);
    void recordPair(State &state, Workload &workload, PreparedPair &prepared);

    // Scratch of one batch, kept between frames.
    std::vector<PreparedPair> preparedPairs;
    std::unordered_set<RenderTarget *> resizedTargets;
    std::vector<BufferUpload> tileUploads;
    std::vector<BufferUploader *> setupUploaders;
    bool firstBatch = true;
};

// The State's configuration records, or their defaults where one is not connected.
const UserConfiguration &userConfigurationOf(const State &state);
const EmulatorConfiguration &emulatorConfigurationOf(const State &state);
const EnhancementConfiguration &enhancementConfigurationOf(const State &state);

// The GPU side of a set-up State, or null.
inline StateGPUMembers *stateGPU(State &state) { return static_cast<StateGPUMembers *>(state.gpu.get()); }

} // namespace Vexel
