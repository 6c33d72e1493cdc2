// The inspector host's ImGui context and its SDL2 and Vulkan back ends.
#include "renderer/frame/inspector.h"

#include <volk.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_vulkan.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "renderer/rhi/render_utilities.h"
#include "renderer/display/tool_services.h"
#include "renderer/tools/gizmo_context.h"
#include "renderer/rhi/vulkan/vulkan_commands.h"
#include "renderer/rhi/vulkan/vulkan_interface.h"
#include "renderer/rhi/vulkan/vulkan_pipelines.h"
#include "platform/safe_write.h"

namespace Vexel {

namespace {

// A layout file larger than this is no layout ImGui wrote.
constexpr uint64_t LayoutFileLimit = 4 << 20;

// The back end's function lookup: every name through the instance's proc-address lookup.
PFN_vkVoidFunction loadVulkanFunctionForImGui(const char *name, void *instance) {
    return vkGetInstanceProcAddr(static_cast<VkInstance>(instance), name);
}

void checkImGuiVulkanResult(VkResult result) {
    if (result != VK_SUCCESS) std::fprintf(stderr, "ImGui Vulkan Backend failed with error code 0x%X.\n", uint32_t(result));
}

} // namespace

// Writes the layout files on a thread of its own: a safe write flushes the file to the disk, which
// may take long enough to be seen in the frames of the thread that asks for it. The newest layout
// asked for replaces one not yet written; destruction writes the last one and waits for it.
class InspectorLayoutWriter {
public:
    // `setAside`: the file at the path could not be read, so the first write keeps it first.
    InspectorLayoutWriter(std::filesystem::path path, bool setAside)
        : path(std::move(path)), setAside(setAside), thread([this] { run(); }) {}
    InspectorLayoutWriter(const InspectorLayoutWriter &) = delete;
    InspectorLayoutWriter &operator=(const InspectorLayoutWriter &) = delete;
    ~InspectorLayoutWriter() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    void save(std::string layout) {
        {
            std::lock_guard lock(mutex);
            pending = std::move(layout);
        }
        wake.notify_all();
    }

private:
    void run() {
        setCurrentThreadName("Vexel Layout");
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return pending.has_value() || stopping; });
            if (!pending.has_value()) return;
            const std::string layout = std::move(*pending);
            pending.reset();
            lock.unlock();
            write(layout);
            lock.lock();
        }
    }

    void write(const std::string &layout) {
        if (held) return;
        // What could not be read is the player's: it is kept, whole, before a layout replaces it,
        // and stays at its name until the layout is in place.
        platform::FileAside aside;
        if (setAside) {
            std::string error;
            aside = platform::keep_file_aside(path, error);
            if (aside.path.empty() && std::filesystem::symlink_status(path).type() != std::filesystem::file_type::not_found) {
                std::fprintf(stderr,
                             "%s could not be read and cannot be set aside (%s), so the window layout is not saved "
                             "over it\n",
                             path.string().c_str(), error.c_str());
                held = true;
                return;
            }
        }
        // Where the windows were need not survive a power cut: the folder is not synced.
        platform::SafeWriteOptions options;
        options.sync_folder = false;
        if (platform::write_file_safely(path, layout, options) == platform::SafeWrite::written) {
            if (!aside.path.empty()) {
                std::fprintf(stderr, "%s could not be read: it is kept as %s, and the window layout is saved anew\n",
                             path.string().c_str(), aside.path.string().c_str());
            }
            setAside = false;
            failed = false;
            return;
        }
        const int error = errno;
        // The file that could not be read stays as it was; the next save keeps it again.
        platform::undo_file_aside(path, aside);
        if (!failed) {
            std::fprintf(stderr, "The window layout could not be saved (%s)\n",
                         platform::safe_write_failure_text(path, error).c_str());
        }
        failed = true;
    }

    const std::filesystem::path path;
    bool setAside;      // the writer's
    bool held = false;  // the file could not be set aside: it is not written over
    bool failed = false; // the last write failed: the next failure of a run is not told again
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<std::string> pending; // mutex
    bool stopping = false;              // mutex
    std::thread thread;
};

struct Inspector::Backends {
    ImGuiContext *context = nullptr;
    VulkanDevice *device = nullptr;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    bool platformReady = false;
    bool rendererReady = false;
    // The layout file, read and written here rather than by ImGui's own blocking fopen (a FIFO
    // there would hold the thread that builds the frames): empty until setIniPath names one.
    std::filesystem::path layoutPath;
    // The file at layoutPath could not be read (unreadable, or too large to be a layout).
    bool layoutUnread = false;
    bool framesBuilt = false;
    // Started by the first save.
    std::unique_ptr<InspectorLayoutWriter> layoutWriter;

    // Hands ImGui's layout to the writer, which puts it in the layout file as a safe write.
    void saveLayout() {
        ImGui::GetIO().WantSaveIniSettings = false;
        if (layoutPath.empty()) return;
        size_t size = 0;
        const char *text = ImGui::SaveIniSettingsToMemory(&size);
        if (layoutWriter == nullptr) layoutWriter = std::make_unique<InspectorLayoutWriter>(layoutPath, layoutUnread);
        layoutWriter->save(std::string(text, size));
    }

    ~Backends() {
        if (context == nullptr) return;
        ImGui::SetCurrentContext(context);
        if (framesBuilt) saveLayout();
        layoutWriter.reset();
        if (rendererReady) ImGui_ImplVulkan_Shutdown();
        if (descriptorPool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device->vk, descriptorPool, nullptr);
        if (renderPass != VK_NULL_HANDLE) vkDestroyRenderPass(device->vk, renderPass, nullptr);
        if (platformReady) ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(context);
    }
};

std::unique_ptr<Inspector> Inspector::create(RenderDevice *device, RenderSwapChain *swapChain, int32_t graphicsAPI,
                                              SDL_Window *window) {
    if (graphicsAPI != APIVulkan) {
        std::fprintf(stderr, "The inspector is not available: its Direct3D 12 back end is built only on Windows.\n");
        return nullptr;
    }
    if (window == nullptr) {
        std::fprintf(stderr, "The inspector is not available: its Win32 window back end is built only on Windows.\n");
        return nullptr;
    }
    IMGUI_CHECKVERSION();
    auto backends = std::make_unique<Backends>();
    backends->context = ImGui::CreateContext();
    ImGui::SetCurrentContext(backends->context);
    ImGui::StyleColorsDark();
    ImGui::GetIO().IniFilename = nullptr;

    backends->platformReady = ImGui_ImplSDL2_InitForVulkan(window);

    auto *vulkanDevice = static_cast<VulkanDevice *>(device);
    auto *vulkanSwapChain = static_cast<VulkanSwapChain *>(swapChain);
    backends->device = vulkanDevice;
    VkInstance instance = vulkanDevice->renderInterface->instance;
    ImGui_ImplVulkan_LoadFunctions(&loadVulkanFunctionForImGui, instance);
    backends->descriptorPool = createVulkanDescriptorPool(vulkanDevice, {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}});
    const VkFormat format = vulkanSwapChain->pickedSurfaceFormat.format;
    backends->renderPass = createVulkanRenderPass(vulkanDevice, &format, 1, VK_FORMAT_UNDEFINED, VK_SAMPLE_COUNT_1_BIT);

    ImGui_ImplVulkan_InitInfo info = {};
    info.Instance = instance;
    info.PhysicalDevice = vulkanDevice->physicalDevice;
    info.Device = vulkanDevice->vk;
    info.QueueFamily = vulkanSwapChain->commandQueue->familyIndex;
    info.Queue = vulkanSwapChain->commandQueue->queue->vk;
    info.DescriptorPool = backends->descriptorPool;
    info.MinImageCount = 2;
    info.ImageCount = 2;
    info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    info.CheckVkResultFn = &checkImGuiVulkanResult;
    backends->rendererReady = ImGui_ImplVulkan_Init(&info, backends->renderPass);

    // The font texture goes up through a command list of its own, once.
    {
        RenderWorker upload(device, "Inspector Upload", RenderCommandListType::DIRECT);
        upload.commandList()->begin();
        ImGui_ImplVulkan_CreateFontsTexture(static_cast<VulkanCommandList *>(upload.commandList())->vk);
        upload.commandList()->end();
        upload.execute();
        upload.wait();
        ImGui_ImplVulkan_DestroyFontUploadObjects();
    }
    return std::unique_ptr<Inspector>(new Inspector(graphicsAPI, std::move(backends)));
}

Inspector::Inspector(int32_t graphicsAPI_, std::unique_ptr<Backends> backends_)
    : api(graphicsAPI_), backends(std::move(backends_)) {}

Inspector::~Inspector() {
    std::lock_guard<std::mutex> lock(frameMutex);
    backends.reset();
}

void Inspector::newFrame() {
    frameMutex.lock();
    ImGui::SetCurrentContext(backends->context);
    ImGui_ImplSDL2_NewFrame();
    ImGui_ImplVulkan_NewFrame();
    ImGui::NewFrame();
    currentGizmoContext()->newFrame();
}

void Inspector::endFrame() {
    ImGui::Render();
    currentGizmoContext()->endFrame();
    backends->framesBuilt = true;
    if (ImGui::GetIO().WantSaveIniSettings) backends->saveLayout();
    frameMutex.unlock();
}

void Inspector::draw(RenderCommandList *commandList) {
    std::lock_guard<std::mutex> lock(frameMutex);
    ImGui::SetCurrentContext(backends->context);
    ImDrawData *data = ImGui::GetDrawData();
    if (data == nullptr) return;
    auto *list = static_cast<VulkanCommandList *>(commandList);
    if (!list->checkActiveRenderPass()) return;
    ImGui_ImplVulkan_RenderDrawData(data, list->vk);
    // The back end bound a layout of its own.
    list->activeGraphicsPipelineLayout = nullptr;
}

bool Inspector::handleSdlEvent(const SDL_Event *event) {
    ImGui::SetCurrentContext(backends->context);
    bool taken = ImGui_ImplSDL2_ProcessEvent(event);
    // This back end reads the pointer's position and buttons itself at every frame: motion and
    // releases are its input as much as the events it queues.
    if (event->type == SDL_MOUSEMOTION || event->type == SDL_MOUSEBUTTONUP) taken = true;
    if (!taken) return false;
    const ImGuiIO &io = ImGui::GetIO();
    switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return io.WantCaptureKeyboard;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
        return io.WantCaptureMouse;
    default:
        return false;
    }
}

bool Inspector::handleMessage(uint32_t, uint64_t, int64_t) { return false; }

void Inspector::setIniPath(const std::wstring &path) {
    std::lock_guard<std::mutex> lock(frameMutex);
    ImGui::SetCurrentContext(backends->context);
    backends->layoutWriter.reset(); // what it still has to write goes to the file named before
    backends->layoutPath = std::filesystem::path(utf8FromWide(path));
    std::string text;
    platform::FileReadDetail detail;
    const platform::FileRead read = platform::read_regular_file(backends->layoutPath, text, LayoutFileLimit, &detail);
    backends->layoutUnread = read == platform::FileRead::too_large || read == platform::FileRead::failed;
    if (read == platform::FileRead::read) {
        ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
    } else if (read != platform::FileRead::missing) {
        std::fprintf(stderr, "%s; the windows are placed anew\n",
                     platform::file_read_text(read, backends->layoutPath, detail).c_str());
    }
}

} // namespace Vexel
