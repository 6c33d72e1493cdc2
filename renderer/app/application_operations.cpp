// What the host drives after set-up: graphics tasks, screen updates, the developer shortcuts, the
// host's interface, configuration changes and the window listener's slots.
#include <SDL.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <system_error>

#include "platform/safe_write.h"
#include "renderer/app/application.h"
#include "renderer/app/texture_cache.h"
#include "renderer/display/interpreter.h"
#include "renderer/display/tool_services.h"
#include "renderer/frame/inspector.h"
#include "renderer/frame/present_queue.h"
#include "renderer/frame/shared_queue_resources.h"
#include "renderer/frame/workload_queue.h"
#include "renderer/rhi/render_interface.h"
#include "renderer/shaders/raster_shader_compiler.h"
#include "renderer/shaders/raster_ubershader.h"
#include "renderer/shaders/shader_library.h"

namespace Vexel {

namespace {

// The VI registers as the State takes them: the address, width and line fields masked to their
// widths. A register the host did not point at reads 0.
VIRegisters readVIRegisters(uint32_t *const (&registers)[14]) {
    // The null test comes before the read, so a missing slot gives 0. The mask is applied to the
    // value that was read: an origin word of 0x80123400 becomes 0x123400.
    auto read = [&](int index, uint32_t mask) { return registers[index] != nullptr ? *registers[index] & mask : 0u; };
    constexpr uint32_t All = 0xFFFFFFFF;
    VIRegisters vi;
    vi.status = read(0, All);
    vi.origin = read(1, 0xFFFFFF);
    vi.width = read(2, 0xFFF);
    vi.v_intr = read(3, 0x3FF);
    vi.v_current = read(4, 0x3FF);
    vi.burst = read(5, All);
    vi.v_sync = read(6, 0x3FF);
    vi.h_sync = read(7, All);
    vi.leap = read(8, All);
    vi.h_start = read(9, All);
    vi.v_start = read(10, All);
    vi.v_burst = read(11, All);
    vi.x_scale = read(12, All);
    vi.y_scale = read(13, All);
    return vi;
}

// The address is a byte offset, added before the cast. It must lie inside RDRAM and be a multiple
// of 4, since the result is read as 32-bit words.
const uint32_t *wordsAt(uint8_t *rdram, uint32_t address) { return reinterpret_cast<const uint32_t *>(rdram + address); }

// The Win32 values of WM_KEYDOWN and VK_F1, written out since no Windows header is included here.
constexpr uint32_t KeyDownMessage = 0x100;
constexpr uint64_t VirtualKeyF1 = 112;

} // namespace

// Hands one task to the Interpreter, or skips it while the debugger is paused, and then looks
// after a pending configuration save. Without a State the task is dropped and no interrupt is
// raised.
void Application::processDisplayLists(uint8_t *rdram, uint32_t startAddress, uint32_t endAddress, bool highLevel) {
    if (state == nullptr) return;
    if (state->debugger.paused) {
        // A paused task draws nothing, but its interrupts are still raised: a console program
        // waiting for them would otherwise hang. A raw RDP list gets the DP interrupt alone.
        state->raiseDPInterrupt();
        if (highLevel) state->raiseSPInterrupt();
    } else if (highLevel) {
        displayListTimer.logAndRestart();
        interpreter->processDisplayLists(startAddress, wordsAt(rdram, startAddress));
        // Raised after the Interpreter has returned, so the console does not see the task as
        // finished while its list is still being read.
        state->raiseSPInterrupt();
    } else {
        interpreter->processRDPLists(startAddress, wordsAt(rdram, startAddress),
                                     endAddress != 0 ? wordsAt(rdram, endAddress) : nullptr);
    }

    // The editor's change is saved once the workload thread has taken it up.
    if (state->userConfigurationChanged && sharedQueueResources != nullptr) {
        // The flag is copied under the lock and the file is written after its release, so no other
        // thread waits for the shared record during disk access. While the flag is still false,
        // the change stays pending and the next task looks again.
        bool applied = false;
        {
            std::lock_guard<std::mutex> lock(sharedQueueResources->mutex);
            applied = sharedQueueResources->userConfigApplied;
        }
        if (applied) {
            saveConfiguration();
            // Cleared whatever the save returned: one change leads to one attempt, not to one for
            // each later task.
            state->userConfigurationChanged = false;
        }
    }
}

void Application::updateScreen() {
    if (state == nullptr) return;
    window->sdlCheckFilterInstallation();
    screenUpdateTimer.logAndRestart();
    // The registers are copied at this moment; what the console writes to them afterwards shows up
    // in the next update.
    state->updateScreen(readVIRegisters(host.viRegisters), false);
}

// On failure the slot keeps what it held. The new inspector gets its settings path before it is
// put there, so whoever takes the mutex next finds it ready for use.
bool Application::installInspector() {
    std::unique_ptr<Inspector> inspector =
        Inspector::create(device.get(), swapChain.get(), resolvedGraphicsAPI, window->sdlWindow);
    if (inspector == nullptr) return false;
    if (!paths.base.empty()) inspector->setIniPath(paths.imgui.wstring());
    presentQueue->inspector = std::move(inspector);
    return true;
}

// The developer-mode test here covers the inspector alone. For the other indices the window
// filters below make that test before they call.
void Application::processDeveloperShortcut(uint32_t index) {
    if (index == 0 && !userConfiguration.developerMode) {
        std::fputs("Inspector is not available: developer mode is not enabled in the configuration.\n", stdout);
        std::fflush(stdout);
        return;
    }
    if (presentQueue == nullptr || workloadQueue == nullptr || textureCache == nullptr) return;
    switch (index) {
    case 0: {
        // Held over both the test and the change, so that the inspector cannot be destroyed while
        // another holder of the mutex is using it.
        std::lock_guard<std::recursive_mutex> lock(presentQueue->inspectorMutex);
        if (presentQueue->inspector != nullptr) {
            presentQueue->inspector.reset();
        } else if (installInspector()) {
            inspectorJustOpened = true;
        }
        break;
    }
    // Flips bit 0 in one atomic step, so a queue thread reading the flag sees either the old or
    // the new value: 0, 1, 0 on repeated presses.
    case 1: workloadQueue->debugFlag.fetch_xor(1); break;
    case 2: presentQueue->viewRDRAM.fetch_xor(1); break;
    case 3: textureCache->setReplacementsEnabled(!textureCache->areReplacementsEnabled()); break;
    default: break;
    }
}

void Application::setUserInterfaceActive(bool active) {
    if (presentQueue == nullptr || state == nullptr) return;
    std::lock_guard<std::recursive_mutex> lock(presentQueue->inspectorMutex);
    hostInterfaceState = 0;
    // Written under the mutex but read without it in offerToInspector, which tests the flag before
    // it locks.
    userInterfaceActive = active;
    // If no inspector can be made the slot stays empty, and offerToInspector then declines events.
    if (active && presentQueue->inspector == nullptr) {
        installInspector();
    } else if (!active && !userConfiguration.developerMode) {
        // In developer mode the inspector stays, since there the shortcut for index 0 opens and
        // closes it.
        presentQueue->inspector.reset();
    }
}

// The order matters: first both queues are drained, then the shaders are replaced, then the
// targets, and finally the queue and the State pick up the new sample count. Changing any of these
// earlier could pull a resource from under work in flight.
void Application::updateMultisampling() {
    if (device == nullptr || !device->getCapabilities().sampleLocations) return;
    workloadQueue->waitForWorkloadId(state->workloadCounter);
    presentQueue->waitForPresentId(state->presentCounter);
    workloadQueue->waitForIdle();
    presentQueue->waitForIdle();

    // Waiting compilations are dropped before the finished ones; a job left in the queue could put
    // a shader for the old sample count back into the emptied cache.
    rasterShaderCompiler->clearQueue();
    rasterShaderCompiler->clearCache();

    const RenderMultisampling multisampling(userConfiguration.msaaSampleCount(), true);
    // Comes before the compiler's set-up, which takes the shader library as an argument and needs
    // it to match the new sample count.
    shaderLibrary->setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling);
    rasterShaderCompiler->setup(device.get(), renderInterface->getCapabilities().shaderFormat, *shaderLibrary,
                                multisampling);

    SharedQueueResources &shared = *sharedQueueResources;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.rebuildTargets = true;
    }
    {
        // The targets mutex is taken before the cache mutex. Code that needs both must keep this
        // order, or two threads could each wait for the other.
        std::lock_guard<std::mutex> targets(shared.targetsMutex);
        std::lock_guard<std::mutex> cache(shared.cacheMutex);
        // The old targets go before the new setting is stored, so that none with the old sample
        // count remains under it.
        shared.renderTargetManager.destroyAll();
        shared.renderTargetManager.setMultisampling(multisampling);
        shared.interpolationTargets.clear();
    }

    workloadQueue->updateMultisampling();
    state->updateMultisampling();
    rasterShaderCompiler->getUbershader()->waitForPipelines();
}

// Without a shared record the change stays in the member alone.
void Application::updateUserConfig() {
    if (sharedQueueResources != nullptr) sharedQueueResources->setUserConfig(userConfiguration, true);
}

bool Application::saveConfiguration() {
    if (!useConfigurationFile || paths.base.empty()) return false;
    std::error_code error;
    // What counts is whether the folder exists afterwards, not what the creation returned, so a
    // folder made meanwhile by someone else is accepted.
    if (!std::filesystem::is_directory(paths.base, error)) {
        std::filesystem::create_directories(paths.base, error);
        if (!std::filesystem::is_directory(paths.base, error)) return false;
    }
    std::ostringstream text;
    // The text is built in memory first; if that fails, the existing file has not been touched.
    if (!writeUserConfiguration(userConfiguration, text)) return false;
    // Written whole beside the file and renamed over it: a crash leaves the old or the new file.
    return platform::write_file_safely(paths.configuration, text.str()) == platform::SafeWrite::written;
}

bool Application::wantsWindowEvents() { return userConfiguration.developerMode; }

template <typename Offer> bool Application::offerToInspector(Offer offer) {
    // The cheap tests come first, so with no interface in use an event does not wait for the
    // inspector mutex.
    if (!userConfiguration.developerMode && !userInterfaceActive.load()) return false;
    if (presentQueue == nullptr || state == nullptr || FileDialog::isOpen()) return false;
    // The mutex stays locked while the inspector handles the event, which keeps it alive until the
    // call returns. As the mutex is recursive, a handler may lock it again on the same thread.
    std::lock_guard<std::recursive_mutex> lock(presentQueue->inspectorMutex);
    return presentQueue->inspector != nullptr && offer(*presentQueue->inspector);
}

// The inspector has first choice; a key it takes does not also act as a shortcut. Otherwise F1 to
// F4 map to the indices 0 to 3.
bool Application::sdlEventFilter(SDL_Event *event) {
    if (offerToInspector([&](Inspector &inspector) { return inspector.handleSdlEvent(event); })) return true;
    if (!userConfiguration.developerMode || event->type != SDL_KEYDOWN) return false;
    const int32_t scancode = event->key.keysym.scancode;
    if (scancode < SDL_SCANCODE_F1 || scancode > SDL_SCANCODE_F4) return false;
    processDeveloperShortcut(uint32_t(scancode - SDL_SCANCODE_F1));
    return true;
}

bool Application::windowMessageFilter(uint32_t message, uint64_t wParam, int64_t lParam) {
    if (offerToInspector([&](Inspector &inspector) { return inspector.handleMessage(message, wParam, lParam); })) {
        return true;
    }
    if (!userConfiguration.developerMode || message != KeyDownMessage) return false;
    // Key codes 112 to 115 are F1 to F4 and become the indices 0 to 3.
    if (wParam < VirtualKeyF1 || wParam > VirtualKeyF1 + 3) return false;
    processDeveloperShortcut(uint32_t(wParam - VirtualKeyF1));
    return true;
}

} // namespace Vexel
