#pragma once

// The Vulkan handles the back end's objects own: every object keeps its handle, makes it,
// destroys it and answers isValid the same way, and holds a null handle when making it failed.
// Included by the back end, its tests and the renderer's inspector only.

#include <volk.h>

#include <cstdint>

#include "renderer/rhi/render_report.h"

namespace Vexel {

// The part of an object of the render interface `Interface` that owns one Vulkan handle: the
// handle (null until made, and when making it failed), isValid (whether it is made) and no
// copies. The object makes the handle in its constructor and destroys it in its destructor.
template <typename Interface, typename Handle>
class VulkanHandleOwner : public Interface {
public:
    Handle vk = VK_NULL_HANDLE;

    VulkanHandleOwner() = default;
    VulkanHandleOwner(const VulkanHandleOwner &) = delete;
    VulkanHandleOwner &operator=(const VulkanHandleOwner &) = delete;
    bool isValid() const override { return vk != VK_NULL_HANDLE; }
};

// Makes `handle` with `create(owner, &info, nullptr, &handle)`, the form of the vkCreate* calls
// (the owner is the device, or the instance for the instance's own objects). On failure the
// handle is null and "<name> failed with error code 0x<code>." is reported. True when made.
template <typename Owner, typename Info, typename Handle>
bool createVulkanHandle(VkResult(VKAPI_PTR *create)(Owner, const Info *, const VkAllocationCallbacks *, Handle *),
                        const char *name, Owner owner, const Info &info, Handle &handle) {
    const VkResult result = create(owner, &info, nullptr, &handle);
    if (result != VK_SUCCESS) {
        handle = VK_NULL_HANDLE;
        reportRenderMessagef("%s failed with error code 0x%X.", name, uint32_t(result));
        return false;
    }
    return true;
}

// Destroys `handle` with `destroy(owner, handle, nullptr)` unless it is null; leaves it null.
template <typename Owner, typename Handle>
void destroyVulkanHandle(void(VKAPI_PTR *destroy)(Owner, Handle, const VkAllocationCallbacks *), Owner owner,
                         Handle &handle) {
    if (handle != VK_NULL_HANDLE) {
        destroy(owner, handle, nullptr);
        handle = VK_NULL_HANDLE;
    }
}

} // namespace Vexel
