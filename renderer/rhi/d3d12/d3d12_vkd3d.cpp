// The interface identifiers of the Direct3D 12 headers are defined in this file.
#define INITGUID
#include "renderer/rhi/d3d12/d3d12_vkd3d.h"

#include "renderer/rhi/d3d12/d3d12_interface.h"
#include "renderer/rhi/render_report.h"
#include "renderer/rhi/text_conversion.h"

#include <SDL.h>
#include <SDL_vulkan.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>

namespace Vexel {

// Vulkan entry points shared by the adapter layer and its present engines.
// Vkd3dAdapterLayer::create fills the table once from the Vulkan loader, first the two-step
// bootstrap through getInstanceProcAddr and then the instance-level functions. Each
// Vkd3dPresentEngine keeps a reference to the table, so the layer must outlive its engines, whose
// destructors still call destroySurface through it. Device-level functions are not kept here: an
// engine loads them for its own device through getDeviceProcAddr. An entry that could not be found
// stays null and is checked before the feature that depends on it.
struct Vkd3dVulkanTable {
    PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
    PFN_vkEnumeratePhysicalDevices enumeratePhysicalDevices = nullptr;
    PFN_vkGetPhysicalDeviceProperties getProperties = nullptr;
    PFN_vkGetPhysicalDeviceMemoryProperties getMemoryProperties = nullptr;
    PFN_vkGetDeviceProcAddr getDeviceProcAddr = nullptr;
    PFN_vkGetPhysicalDeviceSurfaceSupportKHR getSurfaceSupport = nullptr;
    PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR getSurfaceCapabilities = nullptr;
    PFN_vkGetPhysicalDeviceSurfaceFormatsKHR getSurfaceFormats = nullptr;
    PFN_vkGetPhysicalDeviceSurfacePresentModesKHR getPresentModes = nullptr;
    PFN_vkDestroySurfaceKHR destroySurface = nullptr;
};

// Callback through which vkd3d signals a completed fence. Every HANDLE given to vkd3d as an event
// must therefore point to a D3D12Event, because it is cast back without a check. This is what
// wakes the wait in Vkd3dPresentEngine::waitIdle.
HRESULT vkd3dSignalEvent(HANDLE event) {
    if (event == nullptr) return E_INVALIDARG;
    static_cast<D3D12Event *>(event)->set();
    return S_OK;
}

std::unique_ptr<D3D12AdapterLayer> createD3D12AdapterLayer() { return Vkd3dAdapterLayer::create(); }

Vkd3dAdapterLayer::Vkd3dAdapterLayer() : vulkan_(std::make_unique<Vkd3dVulkanTable>()) {}

// The instance goes first because releasing it may still call into the Vulkan library, which must
// stay loaded until then. Both checks allow for a layer that create() gave up on halfway.
Vkd3dAdapterLayer::~Vkd3dAdapterLayer() {
    if (instance_ != nullptr) vkd3d_instance_decref(instance_);
    if (vulkanLibrary_ != nullptr) dlclose(vulkanLibrary_);
}

// Builds the layer in order: Vulkan library, vkd3d instance, function table, then the list of
// adapters. Without a library or an instance it reports the error and returns null, and the
// layer's destructor undoes whatever was done. Once the instance exists a layer is returned, even
// if it lists no adapter.
std::unique_ptr<Vkd3dAdapterLayer> Vkd3dAdapterLayer::create() {
    std::unique_ptr<Vkd3dAdapterLayer> layer(new Vkd3dAdapterLayer());
    Vkd3dVulkanTable &vk = *layer->vulkan_;
    layer->vulkanLibrary_ = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    if (layer->vulkanLibrary_ != nullptr)
        vk.getInstanceProcAddr =
            reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(layer->vulkanLibrary_, "vkGetInstanceProcAddr"));
    // This value stands when the library or its entry point is missing, so those cases end in the
    // same error path as a failed vkd3d_create_instance.
    HRESULT hr = E_FAIL;
    if (vk.getInstanceProcAddr != nullptr) {
        static const char *const required[] = {"VK_KHR_surface"};
        // The Wayland surface only with a Wayland display: its driver side reports a missing
        // session on every device otherwise.
        static const char *const optional[] = {"VK_KHR_xlib_surface", "VK_KHR_xcb_surface", "VK_KHR_wayland_surface"};
        const bool wayland = getenv("WAYLAND_DISPLAY") != nullptr;
        vkd3d_optional_instance_extensions_info optionalInfo = {};
        optionalInfo.type = VKD3D_STRUCTURE_TYPE_OPTIONAL_INSTANCE_EXTENSIONS_INFO;
        optionalInfo.extensions = optional;
        // Dropping the last element is what leaves Wayland out, so VK_KHR_wayland_surface has to
        // stay at the end of the array. With WAYLAND_DISPLAY set the count is 3, without it 2.
        optionalInfo.extension_count = uint32_t(std::size(optional)) - (wayland ? 0 : 1);
        vkd3d_instance_create_info info = {};
        info.type = VKD3D_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        info.next = &optionalInfo;
        info.pfn_signal_event = vkd3dSignalEvent;
        // Strings passed to vkd3d are 16-bit, as on Windows, while wchar_t on Linux normally has 4
        // bytes.
        info.wchar_size = 2;
        // vkd3d uses the same loader as the table, so the handles it creates can be passed to the
        // functions loaded here.
        info.pfn_vkGetInstanceProcAddr = vk.getInstanceProcAddr;
        info.instance_extensions = required;
        info.instance_extension_count = 1;
        hr = vkd3d_create_instance(&info, &layer->instance_);
    }
    if (FAILED(hr)) {
        reportRenderMessagef("CreateDXGIFactory2 failed with error code 0x%lX.", hresultCode(hr));
        return nullptr;
    }
    const VkInstance instance = vkd3d_instance_get_vk_instance(layer->instance_);
    // The cast takes its type from the table member, so one lambda serves every signature. The
    // name must match the member, since the compiler cannot check that.
    auto load = [&](auto &entry, const char *name) {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(vk.getInstanceProcAddr(instance, name));
    };
    load(vk.enumeratePhysicalDevices, "vkEnumeratePhysicalDevices");
    load(vk.getProperties, "vkGetPhysicalDeviceProperties");
    load(vk.getMemoryProperties, "vkGetPhysicalDeviceMemoryProperties");
    load(vk.getDeviceProcAddr, "vkGetDeviceProcAddr");
    load(vk.getSurfaceSupport, "vkGetPhysicalDeviceSurfaceSupportKHR");
    load(vk.getSurfaceCapabilities, "vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
    load(vk.getSurfaceFormats, "vkGetPhysicalDeviceSurfaceFormatsKHR");
    load(vk.getPresentModes, "vkGetPhysicalDeviceSurfacePresentModesKHR");
    load(vk.destroySurface, "vkDestroySurfaceKHR");
    // Without these three no device can be described. The layer is returned with empty lists, and
    // createDevice then rejects every index.
    if (vk.enumeratePhysicalDevices == nullptr || vk.getProperties == nullptr || vk.getMemoryProperties == nullptr)
        return layer;
    uint32_t count = 0;
    vk.enumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    if (count > 0) vk.enumeratePhysicalDevices(instance, &count, devices.data());
    // The second call writes back how many handles it really filled in, which may be fewer than
    // the first call announced.
    devices.resize(count);
    for (VkPhysicalDevice device : devices) {
        VkPhysicalDeviceProperties properties;
        vk.getProperties(device, &properties);
        VkPhysicalDeviceMemoryProperties memory;
        vk.getMemoryProperties(device, &memory);
        // Only device-local heaps count, and the largest one is taken rather than the sum. Heaps
        // of 8 GB and 256 MB that are both device-local give 8 GB.
        uint64_t largest = 0;
        for (uint32_t h = 0; h < memory.memoryHeapCount; h++) {
            if (memory.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
                largest = std::max<uint64_t>(largest, memory.memoryHeaps[h].size);
        }
        D3D12AdapterCandidate candidate;
        candidate.name = utf8ToUtf16(properties.deviceName);
        candidate.vendorId = properties.vendorID;
        candidate.dedicatedVideoMemory = largest;
        candidate.software = properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
        // The three lists grow together, so one index means the same device in each of them.
        // createDevice relies on this, and an adapter must not be skipped or reordered in one list
        // alone.
        layer->physicalDevices_.push_back(device);
        layer->adapters_.push_back(std::move(candidate));
        layer->driverVersions_.push_back(properties.driverVersion);
    }
    return layer;
}

// Creates a vkd3d device on the adapter at this index and returns it with a reference that the
// caller must release. An index out of range or a failed creation gives null.
D3D12DeviceApi *Vkd3dAdapterLayer::createDevice(size_t index) {
    if (index >= physicalDevices_.size()) return nullptr;
    // The extension is optional so that a device without it can still be created. Such a device
    // fails later, when a present engine finds no vkCreateSwapchainKHR.
    static const char *const optional[] = {"VK_KHR_swapchain"};
    vkd3d_optional_device_extensions_info optionalInfo = {};
    optionalInfo.type = VKD3D_STRUCTURE_TYPE_OPTIONAL_DEVICE_EXTENSIONS_INFO;
    optionalInfo.extensions = optional;
    optionalInfo.extension_count = 1;
    vkd3d_device_create_info info = {};
    info.type = VKD3D_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.next = &optionalInfo;
    info.minimum_feature_level = D3D_FEATURE_LEVEL_11_0;
    info.instance = instance_;
    info.vk_physical_device = physicalDevices_[index];
    ID3D12Device *device = nullptr;
    if (FAILED(vkd3d_create_device(&info, IID_ID3D12Device, reinterpret_cast<void **>(&device)))) return nullptr;
    return device;
}

// Gives the size in pixels, which on a high-DPI display can exceed the window size in screen
// units. A null window gives 0 by 0.
void Vkd3dAdapterLayer::windowSize(RenderWindow window, uint32_t *width, uint32_t *height) const {
    int w = 0, h = 0;
    if (window != nullptr) SDL_Vulkan_GetDrawableSize(window, &w, &h);
    *width = uint32_t(std::max(w, 0));
    *height = uint32_t(std::max(h, 0));
}

namespace {

// A Vulkan swap chain on the window's SDL surface, on vkd3d's device and queue. Its images are
// wrapped as resources that vkd3d moves to the present layout on a barrier to the present state.
class Vkd3dPresentEngine final : public D3D12PresentEngine {
public:
    // Only looks up handles and functions; everything that can fail is left to create(). The
    // device and queue are kept without adding a reference, so both must outlive the engine.
    Vkd3dPresentEngine(const Vkd3dVulkanTable &vk, D3D12DeviceApi *device, ID3D12CommandQueue *queue)
        : vk_(vk), device_(device), queue_(queue) {
        vkDevice_ = vkd3d_get_vk_device(device);
        physicalDevice_ = vkd3d_get_vk_physical_device(device);
        instance_ = vkd3d_instance_get_vk_instance(vkd3d_instance_from_device(device));
        auto load = [&](auto &entry, const char *name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(vk_.getDeviceProcAddr(vkDevice_, name));
        };
        load(createSwapchain_, "vkCreateSwapchainKHR");
        load(destroySwapchain_, "vkDestroySwapchainKHR");
        load(getSwapchainImages_, "vkGetSwapchainImagesKHR");
        load(acquireNextImage_, "vkAcquireNextImageKHR");
        load(queuePresent_, "vkQueuePresentKHR");
        load(createFence_, "vkCreateFence");
        load(destroyFence_, "vkDestroyFence");
        load(waitForFences_, "vkWaitForFences");
        load(resetFences_, "vkResetFences");
        latency_.set(); // one frame may be queued at the start
    }

    // The queue is drained first, since it may still be using the images. The wrappers then go
    // before the swap chain that owns the images, and the swap chain before its surface, as Vulkan
    // requires. The null checks let this also clean up after a create() that failed at any step.
    ~Vkd3dPresentEngine() override {
        waitIdle();
        releaseImages();
        if (swapchain_ != VK_NULL_HANDLE) destroySwapchain_(vkDevice_, swapchain_, nullptr);
        if (acquireFence_ != VK_NULL_HANDLE) destroyFence_(vkDevice_, acquireFence_, nullptr);
        if (surface_ != VK_NULL_HANDLE) vk_.destroySurface(instance_, surface_, nullptr);
        releaseApi(idleFence_);
    }

    // Must succeed before the engine is used. On an error the objects made so far stay in the
    // members, and the destructor frees them.
    HRESULT create(RenderWindow window, uint32_t bufferCount, DXGI_FORMAT format, uint32_t width, uint32_t height) {
        if (createSwapchain_ == nullptr || vk_.getSurfaceSupport == nullptr) return E_NOINTERFACE;
        if (!SDL_Vulkan_CreateSurface(window, instance_, &surface_)) {
            reportRenderMessagef("SDL_Vulkan_CreateSurface failed: %s.", SDL_GetError());
            return E_FAIL;
        }
        VkBool32 supported = VK_FALSE;
        // Being able to present depends on the queue family as well as the device, so the test
        // uses the family of the queue that will present.
        vk_.getSurfaceSupport(physicalDevice_, vkd3d_get_vk_queue_family_index(queue_), surface_, &supported);
        if (!supported) return E_NOINTERFACE;
        HRESULT hr = device_->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, reinterpret_cast<void **>(&idleFence_));
        if (FAILED(hr)) return hr;
        VkFenceCreateInfo fenceInfo = {};
        fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        if (createFence_(vkDevice_, &fenceInfo, nullptr, &acquireFence_) != VK_SUCCESS) return E_OUTOFMEMORY;
        // build() reads both members, so they are set before it is called.
        bufferCount_ = bufferCount;
        format_ = format;
        return build(width, height);
    }

    // The driver may create more images than were asked for, so callers must use this count rather
    // than the one they passed in.
    uint32_t bufferCount() const override { return uint32_t(images_.size()); }

    // The returned buffer carries a reference of its own that the caller releases. It must be
    // dropped before resizeBuffers, because the Vulkan image behind it is destroyed with the old
    // swap chain.
    ID3D12Resource *getBuffer(uint32_t index) override {
        if (index >= images_.size()) return nullptr;
        images_[index]->AddRef();
        return images_[index];
    }

    // Shows the current image and acquires the next one, so on success currentBufferIndex()
    // already names the buffer for the following frame. An out-of-date surface gives E_FAIL, while
    // a suboptimal one still counts as shown.
    HRESULT present(uint32_t syncInterval) override {
        if (swapchain_ == VK_NULL_HANDLE) return E_FAIL;
        // The frame's work on the queue finishes before the image is shown.
        waitIdle();
        // No wait semaphore is set: the wait on the CPU above takes its place.
        VkPresentInfoKHR info = {};
        info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        info.swapchainCount = 1;
        info.pSwapchains = &swapchain_;
        info.pImageIndices = &imageIndex_;
        // vkd3d submits to this same VkQueue, and Vulkan forbids using a queue from two threads at
        // once. Acquiring it locks vkd3d out until the release, so the two calls must stay paired
        // around the present.
        VkQueue vkQueue = vkd3d_acquire_vk_queue(queue_);
        const VkResult presented = queuePresent_(vkQueue, &info);
        vkd3d_release_vk_queue(queue_);
        // Set before the result is checked, so a failed present does not leave the owner polling
        // for a frame slot that never comes free.
        latency_.set();
        if (presented != VK_SUCCESS && presented != VK_SUBOPTIMAL_KHR) return E_FAIL;
        // The mode is fixed when a swap chain is created, so a change is only noted here and takes
        // effect in the next build().
        const VkPresentModeKHR wanted = presentModeFor(syncInterval);
        if (wanted != presentMode_) wantedMode_ = wanted;
        return acquire() ? S_OK : E_FAIL;
    }

    uint32_t currentBufferIndex() override { return imageIndex_; }

    // The wrappers of the old images are released before build() destroys their swap chain. If
    // build() fails before wrapping new images, bufferCount() is 0 and getBuffer() returns null.
    HRESULT resizeBuffers(uint32_t width, uint32_t height) override {
        waitIdle();
        releaseImages();
        return build(width, height);
    }

    bool pollFrameLatency() override { return latency_.tryWait(); }

    // A change of the sync interval needs a new swap chain: the owner rebuilds the buffers.
    bool buffersNeedRebuild() const override { return wantedMode_ != presentMode_; }

    // Any interval other than 0 gives FIFO, so 2 behaves like 1. Interval 0 asks for immediate
    // mode and falls back to FIFO, the one mode every Vulkan surface must support. modes_ is
    // filled by build().
    VkPresentModeKHR presentModeFor(uint32_t syncInterval) const {
        if (syncInterval != 0) return VK_PRESENT_MODE_FIFO_KHR;
        return std::find(modes_.begin(), modes_.end(), VK_PRESENT_MODE_IMMEDIATE_KHR) != modes_.end()
                   ? VK_PRESENT_MODE_IMMEDIATE_KHR
                   : VK_PRESENT_MODE_FIFO_KHR;
    }

    // The mode the next build() will use, whereas presentMode_ is the mode of the existing swap
    // chain. They become equal again when a swap chain is created.
    VkPresentModeKHR wantedMode_ = VK_PRESENT_MODE_FIFO_KHR;

private:
    // Blocks until the queue has finished all work submitted before this call. Each call signals a
    // new, higher value, 1 for the first, so a completion from an earlier call cannot satisfy it.
    // The fence is null only if create() stopped early, when the engine has submitted nothing.
    void waitIdle() {
        if (idleFence_ == nullptr) return;
        idleValue_++;
        if (FAILED(queue_->Signal(idleFence_, idleValue_))) return;
        if (SUCCEEDED(idleFence_->SetEventOnCompletion(idleValue_, idleEvent_.handle()))) idleEvent_.wait();
    }

    void releaseImages() {
        for (ID3D12Resource *image : images_) image->Release();
        images_.clear();
    }

    // Creates the swap chain for the current surface state, replaces the old one, wraps the images
    // and acquires the first. The caller must have idled the queue and emptied images_, since new
    // wrappers are appended.
    HRESULT build(uint32_t width, uint32_t height) {
        VkSurfaceCapabilitiesKHR caps = {};
        if (vk_.getSurfaceCapabilities(physicalDevice_, surface_, &caps) != VK_SUCCESS) return E_FAIL;
        uint32_t modeCount = 0;
        vk_.getPresentModes(physicalDevice_, surface_, &modeCount, nullptr);
        modes_.resize(modeCount);
        vk_.getPresentModes(physicalDevice_, surface_, &modeCount, modes_.data());
        uint32_t formatCount = 0;
        vk_.getSurfaceFormats(physicalDevice_, surface_, &formatCount, nullptr);
        std::vector<VkSurfaceFormatKHR> formats(formatCount);
        vk_.getSurfaceFormats(physicalDevice_, surface_, &formatCount, formats.data());
        const VkFormat vkFormat = vkd3d_get_vk_format(format_);
        // Only an exact format match is accepted, because the images are wrapped as format_ below.
        // The colour space comes from the first matching entry.
        auto chosen = std::find_if(formats.begin(), formats.end(),
                                   [vkFormat](const VkSurfaceFormatKHR &f) { return f.format == vkFormat; });
        if (chosen == formats.end()) return E_INVALIDARG;

        VkExtent2D extent = caps.currentExtent;
        // This special value means the surface takes its size from the swap chain, as on Wayland,
        // so the requested size is used within the limits: a width of 5000 with a maximum of 4096
        // becomes 4096. Otherwise the surface dictates the size and the request is ignored.
        if (extent.width == UINT32_MAX) {
            extent.width = std::clamp(width, caps.minImageExtent.width, caps.maxImageExtent.width);
            extent.height = std::clamp(height, caps.minImageExtent.height, caps.maxImageExtent.height);
        }
        // A minimised window can report a zero extent, for which no swap chain can be created. The
        // old swap chain is still in place at this point.
        if (extent.width == 0 || extent.height == 0) return E_FAIL;
        // A request for 2 with a minimum of 3 gives 3. A maximum of 0 means there is no upper
        // limit, so it must not be used for clamping.
        uint32_t imageCount = std::max(bufferCount_, caps.minImageCount);
        if (caps.maxImageCount != 0) imageCount = std::min(imageCount, caps.maxImageCount);

        VkSwapchainCreateInfoKHR info = {};
        info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
        info.surface = surface_;
        info.minImageCount = imageCount;
        info.imageFormat = chosen->format;
        info.imageColorSpace = chosen->colorSpace;
        info.imageExtent = extent;
        info.imageArrayLayers = 1;
        // Asking for a usage the surface lacks would be invalid, so the wanted flags are masked
        // with the supported ones.
        info.imageUsage = caps.supportedUsageFlags & (VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                                      VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
        info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
        info.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                                ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                                : caps.currentTransform;
        // Without opaque support, x & -x picks the lowest supported bit, since exactly one may be
        // set: 12 & -12 gives 4.
        info.compositeAlpha = (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
                                  ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                                  : VkCompositeAlphaFlagBitsKHR(caps.supportedCompositeAlpha &
                                                                -caps.supportedCompositeAlpha);
        info.presentMode = wantedMode_;
        info.clipped = VK_TRUE;
        // Passing the old swap chain lets the driver reuse its resources and hand the surface
        // over. It is retired by this even if creation fails, but still has to be destroyed, which
        // happens below in both cases.
        info.oldSwapchain = swapchain_;
        VkSwapchainKHR created = VK_NULL_HANDLE;
        const VkResult result = createSwapchain_(vkDevice_, &info, nullptr, &created);
        if (swapchain_ != VK_NULL_HANDLE) destroySwapchain_(vkDevice_, swapchain_, nullptr);
        // After a failure this is null, which makes present() return E_FAIL instead of using a
        // destroyed handle.
        swapchain_ = created;
        if (result != VK_SUCCESS) return E_FAIL;
        presentMode_ = wantedMode_;

        uint32_t count = 0;
        getSwapchainImages_(vkDevice_, swapchain_, &count, nullptr);
        std::vector<VkImage> images(count);
        getSwapchainImages_(vkDevice_, swapchain_, &count, images.data());
        for (VkImage image : images) {
            vkd3d_image_resource_create_info wrap = {};
            wrap.type = VKD3D_STRUCTURE_TYPE_IMAGE_RESOURCE_CREATE_INFO;
            wrap.vk_image = image;
            wrap.desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
            wrap.desc.Width = extent.width;
            wrap.desc.Height = extent.height;
            wrap.desc.DepthOrArraySize = 1;
            wrap.desc.MipLevels = 1;
            wrap.desc.Format = format_;
            wrap.desc.SampleDesc.Count = 1;
            wrap.desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
            wrap.desc.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
            // New swap chain images have an undefined layout, so vkd3d is told to do the first
            // transition itself.
            wrap.flags = VKD3D_RESOURCE_INITIAL_STATE_TRANSITION | VKD3D_RESOURCE_PRESENT_STATE_TRANSITION;
            wrap.present_state = D3D12_RESOURCE_STATE_PRESENT;
            ID3D12Resource *resource = nullptr;
            const HRESULT hr = vkd3d_create_image_resource(device_, &wrap, &resource);
            if (FAILED(hr)) {
                // A partial set of buffers is not kept. The swap chain stays in swapchain_ for the
                // next build() or the destructor to destroy.
                releaseImages();
                return hr;
            }
            images_.push_back(resource);
        }
        return acquire() ? S_OK : E_FAIL;
    }

    // Gets the next image and waits until it can really be written. The acquire call may return an
    // index while the display still reads that image, and the fence signals when it is done.
    // Waiting here means the D3D12 work that follows needs no Vulkan semaphore.
    bool acquire() {
        const VkResult result =
            acquireNextImage_(vkDevice_, swapchain_, UINT64_MAX, VK_NULL_HANDLE, acquireFence_, &imageIndex_);
        if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) return false;
        waitForFences_(vkDevice_, 1, &acquireFence_, VK_TRUE, UINT64_MAX);
        // The one fence serves every acquire and must be unsignalled when it is passed in again. A
        // failed acquire does not signal it, so the early return needs no reset.
        resetFences_(vkDevice_, 1, &acquireFence_);
        return true;
    }

    const Vkd3dVulkanTable &vk_;
    D3D12DeviceApi *device_;
    ID3D12CommandQueue *queue_;
    VkDevice vkDevice_ = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice_ = VK_NULL_HANDLE;
    VkInstance instance_ = VK_NULL_HANDLE;
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
    VkFence acquireFence_ = VK_NULL_HANDLE;
    VkPresentModeKHR presentMode_ = VK_PRESENT_MODE_FIFO_KHR;
    std::vector<VkPresentModeKHR> modes_;
    std::vector<ID3D12Resource *> images_;
    // Image acquired last and not yet presented; present() hands it back to the swap chain.
    uint32_t imageIndex_ = 0;
    uint32_t bufferCount_ = 2;
    DXGI_FORMAT format_ = DXGI_FORMAT_UNKNOWN;
    ID3D12Fence *idleFence_ = nullptr;
    // Last value signalled on idleFence_. It must only grow, or waitIdle would return before the
    // work is done.
    uint64_t idleValue_ = 0;
    D3D12Event idleEvent_;
    D3D12Event latency_;

    PFN_vkCreateSwapchainKHR createSwapchain_ = nullptr;
    PFN_vkDestroySwapchainKHR destroySwapchain_ = nullptr;
    PFN_vkGetSwapchainImagesKHR getSwapchainImages_ = nullptr;
    PFN_vkAcquireNextImageKHR acquireNextImage_ = nullptr;
    PFN_vkQueuePresentKHR queuePresent_ = nullptr;
    PFN_vkCreateFence createFence_ = nullptr;
    PFN_vkDestroyFence destroyFence_ = nullptr;
    PFN_vkWaitForFences waitForFences_ = nullptr;
    PFN_vkResetFences resetFences_ = nullptr;
};

} // namespace

HRESULT Vkd3dAdapterLayer::createPresentEngine(D3D12DeviceApi *device, ID3D12CommandQueue *queue, RenderWindow window,
                                               uint32_t bufferCount, DXGI_FORMAT format, uint32_t width,
                                               uint32_t height, std::unique_ptr<D3D12PresentEngine> *engine) {
    // An engine already held here is destroyed first, as a window can have only one active swap
    // chain at a time. After a failure the pointer stays null.
    engine->reset();
    HRESULT hr = E_INVALIDARG;
    std::unique_ptr<Vkd3dPresentEngine> created;
    if (vulkan_->getDeviceProcAddr != nullptr && window != nullptr) {
        // The engine is handed over only after create() succeeds; otherwise the local pointer
        // destroys it together with its partly made objects.
        created = std::make_unique<Vkd3dPresentEngine>(*vulkan_, device, queue);
        hr = created->create(window, bufferCount, format, width, height);
    }
    if (FAILED(hr)) {
        reportRenderMessagef("CreateSwapChainForHwnd failed with error code 0x%lX.", hresultCode(hr));
        return hr;
    }
    *engine = std::move(created);
    return S_OK;
}

} // namespace Vexel
