// The inspector host's ImGui context and its SDL2 and Vulkan back ends.
#include "renderer/frame/inspector.h"

#include <volk.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_vulkan.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>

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
    bool framesBuilt = false;
    bool layoutSaveFailed = false;

    // Writes ImGui's layout to the layout file as a safe write; the first failure of a run of
    // failures gets a line naming the file.
    void saveLayout() {
        ImGui::GetIO().WantSaveIniSettings = false;
        if (layoutPath.empty()) return;
        size_t size = 0;
        const char *text = ImGui::SaveIniSettingsToMemory(&size);
        // Where the windows were need not survive a power cut: the folder is not synced.
        platform::SafeWriteOptions options;
        options.sync_folder = false;
        const std::string_view layout(text, size);
        if (platform::write_file_safely(layoutPath, layout, options) == platform::SafeWrite::written) {
            layoutSaveFailed = false;
            return;
        }
        const int error = errno;
        if (!layoutSaveFailed) {
            std::fprintf(stderr, "The window layout could not be saved (%s)\n",
                         platform::safe_write_failure_text(layoutPath, error).c_str());
        }
        layoutSaveFailed = true;
    }

    ~Backends() {
        if (context == nullptr) return;
        ImGui::SetCurrentContext(context);
        if (framesBuilt) saveLayout();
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
    backends->layoutPath = std::filesystem::path(utf8FromWide(path));
    std::string text;
    platform::FileReadDetail detail;
    const platform::FileRead read = platform::read_regular_file(backends->layoutPath, text, LayoutFileLimit, &detail);
    if (read == platform::FileRead::read) {
        ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
    } else if (read != platform::FileRead::missing) {
        std::fprintf(stderr, "%s; the windows are placed anew\n",
                     platform::file_read_text(read, backends->layoutPath, detail).c_str());
    }
}

} // namespace Vexel
