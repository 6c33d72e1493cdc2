// The renderer application's construction, set-up and teardown.
#include "renderer/app/application.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/user_folders.h"
#include "renderer/app/application_rules.h"
#include "renderer/rhi/render_utilities.h"
#include "renderer/app/texture_cache.h"
#include "renderer/display/interpreter.h"
#include "renderer/display/rdp.h"
#include "renderer/frame/buffer_uploader.h"
#include "renderer/frame/present_queue.h"
#include "renderer/frame/shared_queue_resources.h"
#include "renderer/frame/workload_queue.h"
#include "renderer/rhi/render_interface.h"
#include "renderer/shaders/raster_shader_compiler.h"
#include "renderer/shaders/shader_compiler_libraries.h"
#include "renderer/shaders/shader_library.h"

namespace Vexel {

namespace {

// Gives null for an API this build has no backend for, such as D3D12 without VELK_HAS_D3D12;
// createInterfaceAndDevice turns that into SetupNoInterface.
std::unique_ptr<RenderInterface> createInterface(int32_t api) {
    if (api == ApplicationAPIVulkan) return createVulkanInterface();
#if defined(VELK_HAS_D3D12)
    if (api == ApplicationAPID3D12) return createD3D12Interface();
#endif
    return nullptr;
}

void printError(const char *message) { std::fputs(message, stderr); }

constexpr const char *NoInterfaceMessage = "Unable to initialize graphics API.\n";
constexpr const char *NoDeviceMessage = "Unable to find compatible graphics device.\n";

} // namespace

// An empty folder clears only base and leaves the derived paths as they were, so callers test base
// before they use any of them.
void ApplicationPaths::setBase(const std::filesystem::path &folder) {
    base = folder;
    if (folder.empty()) return;
    games = folder / GamesName;
    configuration = folder / ConfigurationName;
    imgui = folder / ImGuiName;
    log = folder / LogName;
}

// Stores the options and prepares the data folder only; the window, the device and the queues wait
// for setup().
Application::Application(const HostPointers &host_, const ApplicationOptions &options)
    : host(host_), folderName(options.folderName), dataPath(options.dataPath),
      useLocalAppData(options.useLocalAppData), useConfigurationFile(options.useConfigurationFile),
      microcodeDatabase(options.microcodeDatabase) {
    // hardware_concurrency() may return 0 when the count is unknown; the floor of 1 keeps the
    // later split into worker threads from starting at zero.
    hardwareThreadCount = std::max(1u, std::thread::hardware_concurrency());
    if (useLocalAppData) {
        const std::optional<std::filesystem::path> userData = platform::user_data_home();
        // With a data home of /home/u/.local/share and a folderName of "x", dataPath becomes
        // /home/u/.local/share/x. Without a data home it is empty, and setup() then skips the
        // configuration file.
        dataPath = userData ? *userData / folderName : std::filesystem::path();
    }
    paths.setBase(dataPath);
    if (!paths.base.empty()) {
        // The error_code overload reports failure without throwing, so construction goes on when
        // the folder cannot be made.
        std::error_code error;
        std::filesystem::create_directories(paths.base, error);
    }
}

// The window outlives end() because the swap chain released there was created on its handle. The
// interpreter also goes after the state it pointed to.
Application::~Application() {
    end();
    window.reset();
    interpreter.reset();
}

// Builds the objects in dependency order and returns 0, or a Setup code at the first failure. An
// early return leaves what was already built in place; end() copes with that because it tests
// pointers before using them and resetting a null one does nothing.
uint32_t Application::setup(uint32_t windowThreadId) {
    if (!loadShaderCompilerLibraries()) {
        printError("Failed to load dynamic libraries. Make sure the dependencies are next to the Plugin's DLL.\n");
        return SetupLibrariesMissing;
    }

    if (useConfigurationFile && !paths.base.empty()) {
        std::ifstream file(paths.configuration, std::ios::binary);
        if (file.is_open()) {
            const bool read = readUserConfiguration(userConfiguration, file);
            // Runs even after a failed read, so that the values used below, and those present when
            // saveConfiguration() is called, have been through validation.
            userConfiguration.validate();
            file.close();
            if (!read) saveConfiguration();
        } else {
            saveConfiguration();
        }
    }

    interpreter = microcodeDatabase != nullptr ? std::make_unique<Interpreter>(*microcodeDatabase, builtinGBISetups())
                                               : std::make_unique<Interpreter>();
    state = std::make_unique<State>(host.rdram, host.miInterrupt, host.checkInterrupts);
    // A plain pointer to an object this class owns; end() clears it once the state is destroyed.
    interpreter->state = state.get();

    window = std::make_unique<ApplicationWindow>();
    if (host.window != nullptr) {
        window->setupFromHandle(host.window, this, windowThreadId);
    } else if (!window->setupWithTitle("Vexel", this)) {
        // SDL said why; there is nothing to draw into.
        return SetupNoInterface;
    }
    window->detectRefreshRate();

    if (const uint32_t result = createInterfaceAndDevice(); result != 0) return result;

    // Decided once, since the colour format, the shader library and the render target manager
    // below must all agree on it.
    const bool usesHDR = decideUsesHDR(userConfiguration.internalColorFormat, device->getCapabilities());

    for (auto &uploader : bufferUploaders) uploader = std::make_unique<BufferUploader>(device.get());
    framebufferGraphicsWorker =
        std::make_unique<RenderWorker>(device.get(), "Framebuffer Graphics", RenderCommandListType::DIRECT);
    textureDirectWorker = std::make_unique<RenderWorker>(device.get(), "Texture Direct", RenderCommandListType::DIRECT);
    textureCopyWorker = std::make_unique<RenderWorker>(device.get(), "Texture Copy", RenderCommandListType::COPY);
    workloadGraphicsWorker =
        std::make_unique<RenderWorker>(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
    presentGraphicsWorker =
        std::make_unique<RenderWorker>(device.get(), "Present Graphics", RenderCommandListType::DIRECT);

    // The swap chain comes from the present worker's command queue, which is why end() releases it
    // before that worker.
    swapChain = presentGraphicsWorker->commandQueue()->createSwapChain(
        window->windowHandle, swapChainImageCount(userConfiguration.displayBuffering), RenderFormat::B8G8R8A8_UNORM);

    const RenderFormat colorFormat = usesHDR ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
    // The requested level is replaced by one chosen from the sample counts the device supports for
    // both the colour and the depth format. This must come before multisampling is built from
    // msaaSampleCount() and before the configuration is handed to the shared resources.
    userConfiguration.antialiasing =
        servedAntialiasing(userConfiguration.antialiasing, device->getSampleCountsSupported(colorFormat),
                           device->getSampleCountsSupported(RenderFormat::D32_FLOAT));
    const bool sampleLocations = device->getCapabilities().sampleLocations;
    // The same value goes to the multisampling shaders, the raster shader compiler and the render
    // target manager, because pipelines and the targets they draw to must have matching sample
    // counts.
    const RenderMultisampling multisampling(userConfiguration.msaaSampleCount(), sampleLocations);

    shaderLibrary = std::make_unique<ShaderLibrary>(usesHDR, usesHardwareResolve);
    shaderLibrary->setupCommonShaders(renderInterface.get(), device.get());
    shaderLibrary->setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling);

    const WorkerThreadCounts threads = workerThreadCounts(hardwareThreadCount);
    rasterShaderCompiler = std::make_unique<RasterShaderCompiler>(threads.shaderCompilers, threads.ubershaderBuilders);
    rasterShaderCompiler->setup(device.get(), renderInterface->getCapabilities().shaderFormat, *shaderLibrary,
                                multisampling);

    textureCache = std::make_unique<GPUTextureCache>(textureDirectWorker.get(), textureCopyWorker.get(),
                                                     threads.textureStreams, shaderLibrary.get());
    textureCache->setTexturePoolLimit(textureMemoryLimit(device->getDescription().dedicatedVideoMemory));

    // Both queues are created before either starts, because each one's setup takes the address of
    // the other.
    workloadQueue = std::make_unique<WorkloadQueue>();
    presentQueue = std::make_unique<PresentQueue>();
    sharedQueueResources = std::make_unique<SharedQueueResources>();
    SharedQueueResources &shared = *sharedQueueResources;
    // The configurations, swap chain size, refresh rate and render target settings are all filled
    // in before the queues that use them are started.
    shared.setUserConfig(userConfiguration, false);
    shared.setEmulatorConfig(emulatorConfiguration);
    shared.setEnhancementConfig(enhancementConfiguration);
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        // The change flag is raised only when the stored size differs from the swap chain's; an
        // equal size leaves it as it was.
        if (swapChain->getWidth() != shared.swapChainWidth || swapChain->getHeight() != shared.swapChainHeight) {
            shared.swapChainWidth = swapChain->getWidth();
            shared.swapChainHeight = swapChain->getHeight();
            shared.swapChainSizeChanged = true;
        }
        shared.displayRefreshRate = window->refreshRate();
    }
    shared.renderTargetManager.setMultisampling(multisampling);
    shared.renderTargetManager.setUsesHDR(usesHDR);

    WorkloadQueueSetup workloadSetup;
    workloadSetup.device = device.get();
    workloadSetup.worker = workloadGraphicsWorker.get();
    // Uploaders 3, 4 and 5 go to the workload queue, while 0, 1 and 2 go to the state below, so
    // the two do not share one.
    for (int i = 0; i < 3; ++i) workloadSetup.uploaders[i] = bufferUploaders[3 + i].get();
    workloadSetup.presentQueue = presentQueue.get();
    workloadSetup.shared = &shared;
    workloadSetup.shaderCompiler = rasterShaderCompiler.get();
    workloadSetup.textureCache = textureCache.get();
    workloadSetup.shaderLibrary = shaderLibrary.get();
    workloadSetup.graphicsAPI = resolvedGraphicsAPI;
    workloadQueue->start(workloadSetup);

    PresentQueueSetup presentSetup;
    presentSetup.window = window.get();
    presentSetup.device = device.get();
    presentSetup.swapChain = swapChain.get();
    presentSetup.worker = presentGraphicsWorker.get();
    presentSetup.workloadQueue = workloadQueue.get();
    presentSetup.shared = &shared;
    presentSetup.shaderLibrary = shaderLibrary.get();
    presentSetup.graphicsAPI = resolvedGraphicsAPI;
    presentQueue->start(presentSetup);

    // Hands the state plain pointers to objects that this class goes on owning. They must stay
    // valid as long as the state does, so end() destroys the state before them.
    StateExternal external;
    external.application = this;
    external.window = window.get();
    external.interpreter = interpreter.get();
    external.device = device.get();
    external.swapChain = swapChain.get();
    external.worker = framebufferGraphicsWorker.get();
    external.shaderLibrary = shaderLibrary.get();
    external.drawDataUploader = bufferUploaders[0].get();
    external.transformUploader = bufferUploaders[1].get();
    external.tileUploader = bufferUploaders[2].get();
    external.workloadQueue = workloadQueue.get();
    external.presentQueue = presentQueue.get();
    external.shared = &shared;
    external.rasterShaderCompiler = rasterShaderCompiler.get();
    external.textureCache = textureCache.get();
    external.emulatorConfiguration = &emulatorConfiguration;
    external.enhancementConfiguration = &enhancementConfiguration;
    external.userConfiguration = &userConfiguration;
    external.displayListTimer = &displayListTimer;
    external.screenUpdateTimer = &screenUpdateTimer;
    external.graphicsAPI = resolvedGraphicsAPI;
    state->setup(external);

    state->rdp->bindRDPListTable();
    return 0;
}

// Creates the interface for the configured API and a device on it, then lets the device rules
// overrule that choice. Returns 0 or a Setup code. It needs userConfiguration loaded, and setup()
// relies on device, renderInterface, resolvedGraphicsAPI and usesHardwareResolve afterwards.
uint32_t Application::createInterfaceAndDevice() {
    resolvedGraphicsAPI = int32_t(resolveGraphicsAPI(userConfiguration.graphicsAPI));
    switch (resolvedGraphicsAPI) {
    case ApplicationAPID3D12:
    case ApplicationAPIVulkan: renderInterface = createInterface(resolvedGraphicsAPI); break;
    case int32_t(UserConfiguration::GraphicsAPI::Metal):
        printError("Metal is not supported on this platform. Please select a different Graphics API.\n");
        return SetupUnsupportedAPI;
    default: printError("Unknown Graphics API specified in configuration.\n"); return SetupUnsupportedAPI;
    }
    if (renderInterface == nullptr) {
        printError(NoInterfaceMessage);
        return SetupNoInterface;
    }
    device = renderInterface->createDevice();
    if (device == nullptr) {
        printError(NoDeviceMessage);
        return SetupNoDevice;
    }

    const DeviceRuleDecision rules = decideDeviceRules(device->getDescription(), device->getCapabilities(),
                                                       userConfiguration, resolvedGraphicsAPI);
    // Kept in a member because setup() passes it to the ShaderLibrary later.
    usesHardwareResolve = rules.usesHardwareResolve;
    if (rules.switchToVulkan) {
        // The device is released before the interface that created it. For example, when D3D12 was
        // resolved and the rules ask for Vulkan, both D3D12 objects go before the Vulkan ones are
        // made.
        device.reset();
        renderInterface.reset();
        renderInterface = createVulkanInterface();
        if (renderInterface == nullptr) {
            printError(NoInterfaceMessage);
            return SetupNoInterface;
        }
        // Updated so that the queues and the state, which receive this value in setup(), are told
        // the API really in use; the user's configured choice is not changed here.
        resolvedGraphicsAPI = ApplicationAPIVulkan;
        device = renderInterface->createDevice();
        if (device == nullptr) {
            printError(NoDeviceMessage);
            return SetupNoDevice;
        }
    }
    return 0;
}

// Takes down what setup() built, users before the things they use. The destructor calls it too, so
// it must tolerate a second run and a setup that stopped halfway.
void Application::end() {
    // No event reaches the listener while the objects it uses go.
    if (window != nullptr) window->sdlRemoveFilter();
    // The state holds plain pointers to most of the objects below, so it goes before them.
    state.reset();
    if (interpreter != nullptr) interpreter->state = nullptr;
    // The present thread waits on the workload queue: it stops first.
    if (presentQueue != nullptr) presentQueue->stop();
    // The stopped present queue still exists at this point because the workload queue was given a
    // pointer to it; only once the workload queue is gone is it destroyed.
    workloadQueue.reset();
    presentQueue.reset();
    for (auto &uploader : bufferUploaders) uploader.reset();
    sharedQueueResources.reset();
    // The compiler and the texture cache were both given the shader library, and the cache also
    // the two texture workers, so they go before those.
    rasterShaderCompiler.reset();
    textureCache.reset();
    framebufferGraphicsWorker.reset();
    textureDirectWorker.reset();
    textureCopyWorker.reset();
    swapChain.reset();
    workloadGraphicsWorker.reset();
    presentGraphicsWorker.reset();
    shaderLibrary.reset();
    // The workers, uploaders and swap chain were made from the device, and the device from the
    // interface, so these two go last and in this order.
    device.reset();
    renderInterface.reset();
}

} // namespace Vexel
