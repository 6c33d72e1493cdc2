#pragma once

// The record the display-list State, the workload thread and the present thread share: the
// configuration copies the frame pipeline works with, what the present thread tells the workload
// thread about the window, the workload thread's framebuffers and render targets, and the two
// interpolation slots through which generated frames reach the present thread. The application
// owns it.
//
// Mutexes, each guarding its group of members below:
//   mutex              the plain fields and the configuration copies;
//   cacheMutex         the framebuffer and render-target maps and the framebuffer address list;
//   targetsMutex       held by the workload thread through a whole processing pass and by the
//                      present thread while it draws (the targets' textures);
//   interpolationMutex the interpolation slots, with interpolationCondition.
// Where two are held at once, the targets mutex is taken before the cache mutex.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "renderer/rhi/user_configuration.h"
#include "renderer/display/state.h"
#include "renderer/frame/framebuffer_manager.h"
#include "renderer/frame/render_target.h"

namespace Vexel {

// The frames generated for one present id: the present thread advances `presented`, the workload
// thread `generated`; `done` says that no further frame of this slot will come.
struct InterpolationSlot {
    uint32_t presented = 0;
    uint32_t generated = 0;
    uint32_t total = 0;
    bool done = false;
};

class SharedQueueResources {
public:
    SharedQueueResources() = default;
    SharedQueueResources(const SharedQueueResources &) = delete;
    SharedQueueResources &operator=(const SharedQueueResources &) = delete;

    // Each under `mutex`. A new user configuration counts as not applied until the workload
    // thread has processed a frame with it; with rebuildTargets it also drops every render target.
    void setUserConfig(const UserConfiguration &configuration, bool rebuildTargets);
    void setEmulatorConfig(const EmulatorConfiguration &configuration);
    void setEnhancementConfig(const EnhancementConfiguration &configuration);

    // ---- Under `mutex` ----
    uint32_t swapChainWidth = 0;
    uint32_t swapChainHeight = 0;
    uint32_t displayRefreshRate = 0; // written by the present thread
    // Written back by the workload thread for every Workload: x, y, 0, 0.
    std::array<float, 4> resolutionScale = {1.0f, 1.0f, 0.0f, 0.0f};
    uint32_t targetRate = 0; // Hz; 0 = no interpolation
    UserConfiguration userConfig;
    EnhancementConfiguration enhancementConfig;
    EmulatorConfiguration emulatorConfig;
    bool swapChainSizeChanged = false;
    bool userConfigChanged = true;
    bool rebuildTargets = true;
    bool userConfigApplied = false;
    // Raised by every setUserConfig, so that a configuration handed over while a frame is being
    // processed is not taken as applied by that frame.
    uint64_t userConfigVersion = 0;
    uint32_t sourceRate = 0; // the game frame rate of the last Workload
    std::mutex mutex;

    // ---- Under `cacheMutex` ----
    FramebufferManager framebufferManager;
    RenderTargetManager renderTargetManager;
    // The colour images of the last processed Workload that the present thread may show.
    std::vector<uint32_t> framebufferAddresses;
    std::unordered_set<uint32_t> framebufferAddressSet;
    std::mutex cacheMutex;

    // ---- Under `targetsMutex` ----
    // One per generated frame after the first (per generated frame with multisampled targets).
    std::vector<std::unique_ptr<RenderTarget>> interpolationTargets;
    std::mutex targetsMutex;

    // ---- Under `interpolationMutex` ----
    std::array<InterpolationSlot, 2> interpolationSlots{};
    uint32_t interpolationSlotIndex = 0;
    std::mutex interpolationMutex;
    std::condition_variable interpolationCondition;
};

} // namespace Vexel
