// The Vulkan swap chain on an SDL window: surface, recreation on resize, one texture per image,
// vertical sync through the present mode, presentation under the queue's mutex.

#include <SDL.h>
#include <SDL_vulkan.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "renderer/rhi/render_report.h"
#include "renderer/rhi/vulkan/vulkan_commands.h"
#include "renderer/rhi/vulkan/vulkan_device_choice.h"
#include "renderer/rhi/vulkan/vulkan_handle.h"
#include "renderer/rhi/vulkan/vulkan_interface.h"
#include "renderer/rhi/vulkan/vulkan_resources.h"
#include "renderer/rhi/vulkan/vulkan_translate.h"

namespace Vexel {

namespace {

// Keeps its storage between frames, so that presenting does not allocate once the list has grown
// to its usual length.
struct PresentScratch {
    std::vector<VkSemaphore> waitSemaphores;
};

// Each thread has its own list, so two threads presenting different swap chains do not disturb
// each other. The contents last only until the same thread presents again.
PresentScratch &presentScratch() {
    thread_local PresentScratch lists;
    return lists;
}

// Asks for pixels rather than window units, which differ on high-density displays. Negative values
// become 0, because a cast of -1 would otherwise give a width of 4294967295.
void drawableSize(RenderWindow window, uint32_t &width, uint32_t &height) {
    int w = 0;
    int h = 0;
    SDL_Vulkan_GetDrawableSize(window, &w, &h);
    width = uint32_t(std::max(w, 0));
    height = uint32_t(std::max(h, 0));
}

// Whether the instance was created with the extension: the required ones always, the optional
// ones whenever the loader offers them.
bool instanceExtensionEnabled(const char *name) {
    if (vulkanRequiredInstanceExtensions().count(name) != 0) {
        return true;
    }
    if (vulkanOptionalInstanceExtensions().count(name) == 0) {
        return false;
    }
    // Asked twice, first for the number and then for the entries. Any result but success,
    // including a list that grew in between, counts as the extension being absent.
    uint32_t count = 0;
    if (vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr) != VK_SUCCESS) {
        return false;
    }
    std::vector<VkExtensionProperties> extensions(count);
    if (vkEnumerateInstanceExtensionProperties(nullptr, &count, extensions.data()) != VK_SUCCESS) {
        return false;
    }
    // The loop runs to count, not to the vector's size, because the second call may have written
    // fewer entries than the first announced.
    for (uint32_t i = 0; i < count; ++i) {
        if (std::strcmp(extensions[i].extensionName, name) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

// Brings the wish into the surface's limits: 2 with limits 3 and 8 gives 3, and 10 gives 8. The
// inner maximum keeps the upper bound from falling below the lower one, for which std::clamp is
// undefined.
uint32_t vulkanSwapChainTextureCount(uint32_t requested, uint32_t minImageCount, uint32_t maxImageCount) {
    return std::clamp(requested, minImageCount, std::max(maxImageCount, minImageCount));
}

// Names the present before the latest one, so the caller may run one frame ahead of the display:
// after 5 presents it is 4. A result of 0 means there is nothing to wait for, as with a single
// present so far.
uint64_t vulkanPresentIdToWait(bool presentWait, uint64_t presentCounter) {
    return presentWait && presentCounter > 1 ? presentCounter - 1 : 0;
}

VkExtent2D vulkanSwapChainExtent(const VkSurfaceCapabilitiesKHR &capabilities, uint32_t clientWidth,
                                 uint32_t clientHeight) {
    // A width of UINT32_MAX is Vulkan's sign that the surface takes its size from the swap chain.
    // Any other value is the surface's real size and wins over the window's.
    if (capabilities.currentExtent.width != UINT32_MAX) {
        return capabilities.currentExtent;
    }
    // Width and height are limited separately: a window 5000 wide on a surface that allows 1 to
    // 4096 gets 4096.
    return {std::clamp(clientWidth, capabilities.minImageExtent.width,
                       std::max(capabilities.maxImageExtent.width, capabilities.minImageExtent.width)),
            std::clamp(clientHeight, capabilities.minImageExtent.height,
                       std::max(capabilities.maxImageExtent.height, capabilities.minImageExtent.height))};
}

std::unique_ptr<RenderSwapChain> VulkanCommandQueue::createSwapChain(RenderWindow renderWindow,
                                                                     uint32_t textureCount, RenderFormat format) {
    return std::make_unique<VulkanSwapChain>(this, renderWindow, textureCount, format);
}

// Prepares the surface and the choices that outlast a resize, but makes no images. The Vulkan swap
// chain first appears in resize, which needsResize asks for as long as there is none. The queue is
// kept as a pointer and has to outlive this object.
VulkanSwapChain::VulkanSwapChain(VulkanCommandQueue *commandQueue, RenderWindow renderWindow, uint32_t textureCount,
                                 RenderFormat format)
    : commandQueue(commandQueue), renderWindow(renderWindow), textureCount(textureCount), format(format),
      clientSize(&drawableSize), createSwapchain(vkCreateSwapchainKHR) {
    create();
}

// Every early return leaves created false, and resize then refuses to run. What was made up to
// that point, such as the surface, is still freed by the destructor.
void VulkanSwapChain::create() {
    VulkanDevice *device = commandQueue->device;
    const VkInstance instance = device->renderInterface->instance;

    // Surface.
    unsigned int sdlCount = 0;
    if (!SDL_Vulkan_GetInstanceExtensions(renderWindow, &sdlCount, nullptr)) {
        reportRenderMessagef("SDL_Vulkan_GetInstanceExtensions failed: %s.", SDL_GetError());
        return;
    }
    std::vector<const char *> sdlExtensions(sdlCount);
    if (!SDL_Vulkan_GetInstanceExtensions(renderWindow, &sdlCount, sdlExtensions.data())) {
        reportRenderMessagef("SDL_Vulkan_GetInstanceExtensions failed: %s.", SDL_GetError());
        return;
    }
    // Checked before the surface is made, so a missing extension is reported by name instead of as
    // a general failure.
    for (unsigned int i = 0; i < sdlCount; ++i) {
        if (!instanceExtensionEnabled(sdlExtensions[i])) {
            reportRenderMessagef("Missing required extension: %s.", sdlExtensions[i]);
            return;
        }
    }
    if (!SDL_Vulkan_CreateSurface(renderWindow, instance, &surface)) {
        surface = VK_NULL_HANDLE;
        reportRenderMessagef("SDL_Vulkan_CreateSurface failed: %s.", SDL_GetError());
        return;
    }

    // Presenting is a property of queue family and surface together, so it can only be tested now
    // that the surface exists.
    VkBool32 presentSupported = VK_FALSE;
    VkResult result = vkGetPhysicalDeviceSurfaceSupportKHR(device->physicalDevice, commandQueue->familyIndex, surface,
                                                           &presentSupported);
    if (result != VK_SUCCESS) {
        reportRenderMessagef("vkGetPhysicalDeviceSurfaceSupportKHR failed with error code 0x%X.", uint32_t(result));
        return;
    }
    if (!presentSupported) {
        reportRenderMessage("Command queue does not support present.");
        return;
    }

    VkSurfaceCapabilitiesKHR capabilities = {};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &capabilities);
    // Opaque is preferred because the window then ignores the picture's alpha. Inherit leaves the
    // blending to the window system and is the fallback.
    if (capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) {
        pickedAlphaFlag = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    } else if (capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR) {
        pickedAlphaFlag = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    } else {
        reportRenderMessage("No known supported alpha compositing mode");
        return;
    }
    textureCount = vulkanSwapChainTextureCount(textureCount, capabilities.minImageCount, capabilities.maxImageCount);

    uint32_t formatCount = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &formatCount, nullptr);
    std::vector<VkSurfaceFormatKHR> surfaceFormats(formatCount);
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &formatCount, surfaceFormats.data());
    // The second call may return fewer entries than the first counted, so the list is cut to what
    // was really written. The present modes below are treated the same way.
    surfaceFormats.resize(formatCount);
    uint32_t modeCount = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &modeCount, nullptr);
    std::vector<VkPresentModeKHR> presentModes(modeCount);
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &modeCount, presentModes.data());
    presentModes.resize(modeCount);
    immediatePresentModeSupported =
        std::find(presentModes.begin(), presentModes.end(), VK_PRESENT_MODE_IMMEDIATE_KHR) != presentModes.end();

    // The format must match exactly, with no conversion to a similar one. The first match is taken
    // together with its colour space, as Vulkan supports only the listed pairs.
    const VkFormat wanted = toVk(format);
    const auto found = std::find_if(surfaceFormats.begin(), surfaceFormats.end(),
                                    [wanted](const VkSurfaceFormatKHR &f) { return f.format == wanted; });
    if (wanted == VK_FORMAT_UNDEFINED || found == surfaceFormats.end()) {
        reportRenderMessage("No compatible surface formats were found.");
        return;
    }
    pickedSurfaceFormat = *found;
    // FIFO is the one mode Vulkan guarantees on every surface, so vertical sync is on until
    // setVsyncEnabled asks otherwise.
    requiredPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    presentMode = VK_PRESENT_MODE_FIFO_KHR;
    // The queue now holds a plain pointer to this object, which the destructor takes out again.
    commandQueue->swapChains.push_back(this);
    created = true;
}

VulkanSwapChain::~VulkanSwapChain() {
    // The swap chain has to go before its surface, because Vulkan does not allow a surface to be
    // destroyed while a swap chain uses it.
    releaseSwapChain();
    destroyVulkanHandle(vkDestroySurfaceKHR, commandQueue->device->renderInterface->instance, surface);
    std::vector<VulkanSwapChain *> &chains = commandQueue->swapChains;
    // Also correct for an object whose create failed: it was never added, so nothing is found and
    // nothing removed.
    chains.erase(std::remove(chains.begin(), chains.end(), this), chains.end());
}

// The GPU must be done with the images before this runs; there is no waiting here. The textures go
// first because their views refer to images that vanish with the swap chain.
void VulkanSwapChain::releaseSwapChain() {
    textures.clear(); // their views go with them; the images belong to the swap chain
    destroyVulkanHandle(vkDestroySwapchainKHR, commandQueue->device->vk, vk);
}

bool VulkanSwapChain::resize() {
    if (!created) {
        return false;
    }
    VulkanDevice *device = commandQueue->device;
    uint32_t clientWidth = 0;
    uint32_t clientHeight = 0;
    clientSize(renderWindow, clientWidth, clientHeight);
    // The window's size is stored even when it is 0, so isEmpty turns true and needsResize stays
    // quiet while the window is minimised. Once it is restored the sizes differ and a resize is
    // due.
    width = clientWidth;
    height = clientHeight;
    if (width == 0 || height == 0) {
        return false; // minimised: the old swap chain stays
    }
    VkSurfaceCapabilitiesKHR capabilities = {};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &capabilities);
    const VkExtent2D extent = vulkanSwapChainExtent(capabilities, clientWidth, clientHeight);
    // The surface may report a size of 0 although the window does not. It is treated like a
    // minimised window, and the existing swap chain is kept.
    if (extent.width == 0 || extent.height == 0) {
        width = extent.width;
        height = extent.height;
        return false;
    }

    // From here on any failure leaves no swap chain.
    for (std::unique_ptr<VulkanTexture> &texture : textures) {
        destroyVulkanHandle(vkDestroyImageView, device->vk, texture->imageView);
    }
    createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    createInfo.surface = surface;
    createInfo.minImageCount = textureCount;
    createInfo.imageFormat = pickedSurfaceFormat.format;
    createInfo.imageColorSpace = pickedSurfaceFormat.colorSpace;
    createInfo.imageExtent = extent;
    createInfo.imageArrayLayers = 1;
    createInfo.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    // Copies out of a presented picture (screenshots, tests), where the surface allows them.
    createInfo.imageUsage |= capabilities.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    createInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    createInfo.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    createInfo.compositeAlpha = pickedAlphaFlag;
    createInfo.presentMode = requiredPresentMode;
    createInfo.clipped = VK_TRUE;
    // Naming the old swap chain lets the driver reuse its resources and is needed because a
    // surface can have only one active swap chain. It is null on the first call.
    createInfo.oldSwapchain = vk;
    VkSwapchainKHR newSwapChain = VK_NULL_HANDLE;
    if (!createVulkanHandle(createSwapchain, "vkCreateSwapchainKHR", device->vk, createInfo, newSwapChain)) {
        releaseSwapChain(); // the old one is retired either way
        return false;
    }
    presentMode = requiredPresentMode;
    // The old swap chain is destroyed before vk is overwritten; in the other order its handle
    // would be lost and the new one destroyed.
    releaseSwapChain();
    vk = newSwapChain;
    // The extent really used replaces the window's size, as the surface may have dictated or
    // limited it.
    width = extent.width;
    height = extent.height;

    uint32_t imageCount = 0;
    vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, nullptr);
    if (imageCount < textureCount) {
        releaseSwapChain();
        reportRenderMessage("Image count differs from the texture count.");
        return false;
    }
    // The driver may make more images than the minimum asked for. If 2 were wanted and 3 came, the
    // count is 3 from now on, and the next resize asks for 3.
    textureCount = imageCount;
    std::vector<VkImage> images(imageCount);
    const VkResult result = vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, images.data());
    if (result != VK_SUCCESS) {
        releaseSwapChain();
        reportRenderMessagef("vkGetSwapchainImagesKHR failed with error code 0x%X.", uint32_t(result));
        return false;
    }
    textures.resize(imageCount);
    for (uint32_t i = 0; i < imageCount; ++i) {
        // Each image gets an empty texture filled by hand, with the fields createDefaultView reads
        // set before it is called. The layout is UNKNOWN because new images hold nothing yet, so
        // the first barrier may discard their contents.
        auto texture = std::make_unique<VulkanTexture>();
        texture->vk = images[i];
        texture->device = device;
        texture->ownsImage = false;
        texture->format = pickedSurfaceFormat.format;
        texture->desc.dimension = RenderTextureDimension::TEXTURE_2D;
        texture->desc.width = width;
        texture->desc.height = height;
        texture->desc.depthOrArraySize = 1;
        texture->desc.mipLevels = 1;
        texture->desc.multisampling.sampleCount = 1;
        texture->desc.format = format;
        texture->desc.flags = RenderTextureFlags::RENDER_TARGET;
        texture->textureLayout = RenderTextureLayout::UNKNOWN;
        texture->createDefaultView();
        textures[i] = std::move(texture);
    }
    return true;
}

// The caller polls this and then calls resize. It turns true when there is no swap chain, when the
// window's size changed, or when the wanted present mode is not the one in use.
bool VulkanSwapChain::needsResize() const {
    if (vk == VK_NULL_HANDLE) {
        return true;
    }
    uint32_t clientWidth = 0;
    uint32_t clientHeight = 0;
    clientSize(renderWindow, clientWidth, clientHeight);
    return clientWidth != width || clientHeight != height || requiredPresentMode != presentMode;
}

// Only records the wish: the present mode is fixed when a swap chain is created, so the change
// takes effect at the next resize. Without the immediate mode the call does nothing and sync stays
// on.
void VulkanSwapChain::setVsyncEnabled(bool vsyncEnabled) {
    if (immediatePresentModeSupported) {
        requiredPresentMode = vsyncEnabled ? VK_PRESENT_MODE_FIFO_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR;
    }
}

// Tells the mode in use, not the one asked for, so it lags behind setVsyncEnabled until the
// resize.
bool VulkanSwapChain::isVsyncEnabled() const { return presentMode == VK_PRESENT_MODE_FIFO_KHR; }

uint32_t VulkanSwapChain::getWidth() const { return width; }

uint32_t VulkanSwapChain::getHeight() const { return height; }

RenderTexture *VulkanSwapChain::getTexture(uint32_t textureIndex) {
    // An index past the end gives null, which is the case for every index before the first
    // successful resize.
    return textureIndex < textures.size() ? textures[textureIndex].get() : nullptr;
}

uint32_t VulkanSwapChain::getTextureCount() const { return textureCount; }

RenderWindow VulkanSwapChain::getWindow() const { return renderWindow; }

bool VulkanSwapChain::isEmpty() const { return vk == VK_NULL_HANDLE || width == 0 || height == 0; }

bool VulkanSwapChain::isValid() const { return created; }

// Waits without a time limit until an image is free. The semaphore is signalled when the image may
// really be written, so the commands that draw to it have to wait on that semaphore.
bool VulkanSwapChain::acquireTexture(RenderCommandSemaphore *signalSemaphore, uint32_t *textureIndex) {
    if (vk == VK_NULL_HANDLE) {
        return false;
    }
    const VkSemaphore semaphore =
        signalSemaphore != nullptr ? static_cast<VulkanCommandSemaphore *>(signalSemaphore)->vk : VK_NULL_HANDLE;
    const VkResult result =
        vkAcquireNextImageKHR(commandQueue->device->vk, vk, UINT64_MAX, semaphore, VK_NULL_HANDLE, textureIndex);
    // A suboptimal swap chain still delivers a usable image, so it counts as success. An outdated
    // one gives false, and the caller has to resize before drawing.
    return result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR;
}

bool VulkanSwapChain::present(uint32_t textureIndex, RenderCommandSemaphore **waitSemaphores,
                              uint32_t waitSemaphoreCount) {
    if (vk == VK_NULL_HANDLE) {
        return false;
    }
    // The list must stay unchanged until the present call below, since presentInfo points into it.
    PresentScratch &lists = presentScratch();
    lists.waitSemaphores.clear();
    for (uint32_t i = 0; i < waitSemaphoreCount; ++i) {
        lists.waitSemaphores.push_back(static_cast<VulkanCommandSemaphore *>(waitSemaphores[i])->vk);
    }
    VkPresentInfoKHR presentInfo = {};
    presentInfo.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    presentInfo.waitSemaphoreCount = uint32_t(lists.waitSemaphores.size());
    presentInfo.pWaitSemaphores = lists.waitSemaphores.data();
    presentInfo.swapchainCount = 1;
    presentInfo.pSwapchains = &vk;
    presentInfo.pImageIndices = &textureIndex;
    VkPresentIdKHR presentId = {};
    // The number is raised before use, so the first present gets id 1; Vulkan reads an id of 0 as
    // none and wants ids to rise within a swap chain. wait later uses the same counter.
    if (commandQueue->device->capabilities.presentWait) {
        ++currentPresentId;
        presentId.sType = VK_STRUCTURE_TYPE_PRESENT_ID_KHR;
        presentId.swapchainCount = 1;
        presentId.pPresentIds = &currentPresentId;
        presentInfo.pNext = &presentId;
    }
    VkResult result;
    {
        // The queue may be shared with threads that submit work, and Vulkan allows only one of
        // them to use it at a time. Everything else is prepared before the lock to keep it short.
        std::lock_guard lock(commandQueue->queue->mutex);
        result = vkQueuePresentKHR(commandQueue->queue->vk, &presentInfo);
    }
    return result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR;
}

void VulkanSwapChain::wait() {
    const uint64_t id = vulkanPresentIdToWait(commandQueue->device->capabilities.presentWait, currentPresentId);
    if (id != 0 && vk != VK_NULL_HANDLE) {
        // The limit is in nanoseconds and comes to 100 ms, so a hidden window cannot block the
        // frame loop for good. The result is not looked at: after a timeout the caller simply goes
        // on.
        vkWaitForPresentKHR(commandQueue->device->vk, vk, id, 100'000'000);
    }
}

// Returns 0 when the rate is unknown, so callers must be ready for that before dividing by it.
uint32_t VulkanSwapChain::getRefreshRate() const {
    if (!commandQueue->device->capabilities.displayTiming || vk == VK_NULL_HANDLE) {
        return 0;
    }
    VkRefreshCycleDurationGOOGLE duration = {};
    const VkResult result = vkGetRefreshCycleDurationGOOGLE(commandQueue->device->vk, vk, &duration);
    if (result != VK_SUCCESS) {
        reportRenderMessagef("vkGetRefreshCycleDurationGOOGLE failed with error code 0x%X.", uint32_t(result));
        return 0;
    }
    if (duration.refreshDuration == 0) {
        return 0;
    }
    // The duration is the length of one refresh in nanoseconds: 16666667 gives 59.9999988, which
    // rounds to 60. Cutting off the fraction instead would give 59.
    return uint32_t(std::llround(1'000'000'000.0 / double(duration.refreshDuration)));
}

} // namespace Vexel
