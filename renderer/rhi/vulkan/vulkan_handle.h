#pragma once

// Making and destroying the Vulkan handles the back end's objects own: every object makes and
// destroys its handles the same way, and holds a null handle when making one failed.
// Included by the back end only.

#include <volk.h>

#include <cstdint>

#include "renderer/rhi/render_report.h"

namespace Vexel {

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
