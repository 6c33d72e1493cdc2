#pragma once

// The renderer's one public object. The host constructs it with the pointers to its console state,
// fills its UserConfiguration, sets it up once on its graphics thread, hands it every graphics task
// (processDisplayLists) and every video-interface update (updateScreen), and finally ends it. It
// owns every other renderer object: the display-list Interpreter and State, the render interface
// and device, the window record, the render workers and buffer uploaders, the shader library and
// raster shader compiler, the texture cache, the workload and present queues and the record they
// share.
//
// Threads: construction, set-up, every operation and teardown run on the host's graphics thread,
// except the window listener's slots (the thread that pumps SDL events) and
// setUserInterfaceActive from the host's overlay key (the main thread). The present queue's
// inspector slot is read and replaced only under the present queue's inspector mutex; the shared
// record only under its mutex.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "renderer/rhi/user_configuration.h"
#include "renderer/display/state.h"
#include "renderer/frame/application_window.h"
#include "renderer/rhi/render_types.h"

namespace Vexel {

struct MicrocodeDatabase;

class BufferUploader;
class GPUTextureCache;
class Interpreter;
class PresentQueue;
class RasterShaderCompiler;
class RenderDevice;
class RenderInterface;
class RenderSwapChain;
class RenderWorker;
class ShaderLibrary;
class SharedQueueResources;
class WorkloadQueue;

// What the host hands the constructor (copied); every slot is 64 bits.
struct HostPointers {
    RenderWindow window = nullptr;        // null: the application makes a window of its own
    void *hostRecord = nullptr;           // 64 bytes of the host's; not read here
    uint8_t *rdram = nullptr;             // console memory
    void *hostBuffers[2] = {};            // 4 KiB each of the host's; not read here
    uint32_t *miInterrupt = nullptr;      // the MI interrupt register word
    uint32_t *hostRegisters[8] = {};      // the words after the MI word; not read here
    uint32_t *viRegisters[14] = {};       // hardware order: status, origin, width, ... y scale
    void (*checkInterrupts)() = nullptr;  // called after an MI interrupt bit was set
};
static_assert(sizeof(HostPointers) == 29 * 8);

// The constructor's choices (read, not kept).
struct ApplicationOptions {
    std::filesystem::path folderName = "vexel";  // under the per-user data folder
    std::filesystem::path dataPath;              // an explicit data folder
    bool useLocalAppData = true;                 // replaces dataPath by the per-user data folder
    bool useConfigurationFile = true;            // false: "vexel.json" is neither read nor written
    // The database the graphics microcode is identified from; null, the default, is the built-in
    // one. A given database must outlive the application.
    MicrocodeDatabase *microcodeDatabase = nullptr;
};

// The application's files under one base folder.
struct ApplicationPaths {
    static constexpr const char *GamesName = "games";
    static constexpr const char *ConfigurationName = "vexel.json";
    static constexpr const char *ImGuiName = "vexel-imgui.ini";
    static constexpr const char *LogName = "vexel.log";

    // The base and the four paths under it; an empty base changes nothing else.
    void setBase(const std::filesystem::path &folder);

    std::filesystem::path base;
    std::filesystem::path games;
    std::filesystem::path configuration;
    std::filesystem::path imgui;
    std::filesystem::path log;
};

class Application final : public ApplicationWindow::Listener, public StateApplication {
public:
    // Set-up results; 0 is success.
    static constexpr uint32_t SetupLibrariesMissing = 1;
    static constexpr uint32_t SetupUnsupportedAPI = 2;
    static constexpr uint32_t SetupNoInterface = 3;
    static constexpr uint32_t SetupNoDevice = 4;

    // Derives the data folder and makes it (a failure is ignored); never fails.
    Application(const HostPointers &host, const ApplicationOptions &options);
    Application(const Application &) = delete;
    Application &operator=(const Application &) = delete;
    // Releases what set-up made and `end` did not, in the teardown order, then the rest.
    ~Application() override;

    // Once. The thread id names the thread of a native window's messages (0 from the host).
    // Messages of a failure go to the standard error stream.
    uint32_t setup(uint32_t windowThreadId);
    // Releases the rendering objects in teardown order; the Interpreter and the window record stay.
    void end();

    // One graphics task: a display list (`highLevel`) or a raw RDP command list [start, end)
    // (end 0: none), at RDRAM offsets from `rdram`.
    void processDisplayLists(uint8_t *rdram, uint32_t startAddress, uint32_t endAddress, bool highLevel);
    // One video-interface update: the VI registers' snapshot to the State.
    void updateScreen();
    // 0 the inspector (developer mode), 1 the workload queue's debug flag, 2 the present queue's,
    // 3 the texture replacements; other indices nothing.
    void processDeveloperShortcut(uint32_t index);
    // The host's own interface on or off; an inspector is made for it as needed.
    void setUserInterfaceActive(bool active);
    // After the antialiasing setting changed: waits for both queues, then rebuilds what depends on
    // the sample count. Nothing without programmable sample locations.
    void updateMultisampling() override;
    // After the host changed the UserConfiguration member.
    void updateUserConfig();
    // Writes "vexel.json"; false when the file is off, has no folder or cannot be written.
    bool saveConfiguration();

    // The window listener.
    bool wantsWindowEvents() override;
    bool sdlEventFilter(SDL_Event *event) override;
    bool windowMessageFilter(uint32_t message, uint64_t wParam, int64_t lParam) override;

    HostPointers host;
    UserConfiguration userConfiguration;
    EmulatorConfiguration emulatorConfiguration;
    EnhancementConfiguration enhancementConfiguration;
    std::filesystem::path folderName = "vexel";
    std::filesystem::path dataPath;
    bool useLocalAppData = true;
    bool useConfigurationFile = true;
    MicrocodeDatabase *microcodeDatabase = nullptr;
    int32_t resolvedGraphicsAPI = 0;  // 0 Direct3D 12, 1 Vulkan
    bool usesHardwareResolve = true;  // multisampled targets resolved by the interface
    ApplicationPaths paths;
    std::unique_ptr<Interpreter> interpreter;
    std::unique_ptr<State> state;
    std::unique_ptr<ApplicationWindow> window;
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderSwapChain> swapChain;
    std::unique_ptr<RenderWorker> framebufferGraphicsWorker;
    // 1-3 the State's flush (draw data, transforms, tiles); 4-6 the workload queue's.
    std::unique_ptr<BufferUploader> bufferUploaders[6];
    std::unique_ptr<RenderWorker> textureDirectWorker;
    std::unique_ptr<RenderWorker> textureCopyWorker;
    std::unique_ptr<RenderWorker> workloadGraphicsWorker;
    std::unique_ptr<RenderWorker> presentGraphicsWorker;
    std::unique_ptr<RasterShaderCompiler> rasterShaderCompiler;
    std::unique_ptr<GPUTextureCache> textureCache;
    std::unique_ptr<ShaderLibrary> shaderLibrary;
    std::unique_ptr<WorkloadQueue> workloadQueue;
    std::unique_ptr<PresentQueue> presentQueue;
    std::unique_ptr<SharedQueueResources> sharedQueueResources;
    // At least 1; the worker thread counts of set-up follow it.
    uint32_t hardwareThreadCount = 1;

private:
    // Makes the inspector of the present queue; the caller holds the inspector mutex.
    bool installInspector();
    // Offers an event to the inspector, when one may take events; true when it took it.
    template <typename Offer> bool offerToInspector(Offer offer);
    // Steps of set-up: the interface and device of the configured API, after the device rules.
    uint32_t createInterfaceAndDevice();
};

} // namespace Vexel
