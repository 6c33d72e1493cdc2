/*
 * Brings up the Vulkan instance, with validation if the environment asks for it, and hands out
 * devices made on it. The constructor runs build, which loads the entry points, checks extensions,
 * creates the instance and then the debug messenger; the destructor undoes the last two in
 * reverse. A failed step is reported and leaves the instance null, which isValid exposes and the
 * creation functions turn into a null pointer. The loader function is shared by the whole process,
 * so a replacement must be set before an interface is constructed.
 */
#include "renderer/rhi/vulkan/vulkan_interface.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/rhi/render_report.h"
#include "renderer/rhi/vulkan/vulkan_device_choice.h"
#include "renderer/rhi/vulkan/vulkan_handle.h"

namespace Vexel {

namespace {

constexpr const char *ValidationLayerName = "VK_LAYER_KHRONOS_validation";

// Returned by reference so that the one static can be both read and replaced. Null stands for
// volkInitialize.
VulkanLoaderFunction &loaderFunction() {
    static VulkanLoaderFunction loader = nullptr;
    return loader;
}

// VELK_VULKAN_VALIDATION=1 turns on the validation layer and routes its messages to the report.
bool validationRequested() {
    const char *value = std::getenv("VELK_VULKAN_VALIDATION");
    // Only the exact text "1" counts; an unset variable, "true" or "01" leaves validation off.
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// The first call gets the count and the second fills the array. If the list grows in between, the
// second returns VK_INCOMPLETE, which counts here as not available.
bool layerAvailable(const char *name) {
    uint32_t count = 0;
    if (vkEnumerateInstanceLayerProperties(&count, nullptr) != VK_SUCCESS) {
        return false;
    }
    std::vector<VkLayerProperties> layers(count);
    if (vkEnumerateInstanceLayerProperties(&count, layers.data()) != VK_SUCCESS) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (std::strcmp(layers[i].layerName, name) == 0) {
            return true;
        }
    }
    return false;
}

// A null layerName lists what the Vulkan implementation itself offers. On failure nothing is
// added, so a required extension then turns up as missing in build.
void appendInstanceExtensions(const char *layerName, std::vector<std::string> &names) {
    uint32_t count = 0;
    if (vkEnumerateInstanceExtensionProperties(layerName, &count, nullptr) != VK_SUCCESS) {
        return;
    }
    std::vector<VkExtensionProperties> extensions(count);
    if (vkEnumerateInstanceExtensionProperties(layerName, &count, extensions.data()) != VK_SUCCESS) {
        return;
    }
    // The second call may write fewer entries than the first one counted; without the shrink, the
    // zeroed rest would be added as empty names.
    extensions.resize(count);
    for (const VkExtensionProperties &extension : extensions) {
        names.emplace_back(extension.extensionName);
    }
}

VKAPI_ATTR VkBool32 VKAPI_CALL debugMessage(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                            VkDebugUtilsMessageTypeFlagsEXT,
                                            const VkDebugUtilsMessengerCallbackDataEXT *data, void *) {
    reportRenderMessage(data != nullptr && data->pMessage != nullptr ? data->pMessage : "(empty validation message)");
    // VK_FALSE lets the Vulkan call that triggered the message carry on; VK_TRUE would ask the
    // layer to abort it.
    return VK_FALSE;
}

VkDebugUtilsMessengerCreateInfoEXT messengerCreateInfo() {
    VkDebugUtilsMessengerCreateInfoEXT info = {};
    info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    info.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                       VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    info.pfnUserCallback = debugMessage;
    return info;
}

} // namespace

VulkanLoaderFunction setVulkanLoaderFunction(VulkanLoaderFunction loader) {
    VulkanLoaderFunction previous = loaderFunction();
    loaderFunction() = loader;
    // Never returns null, so the result can be passed back later to restore the earlier loader.
    return previous != nullptr ? previous : &volkInitialize;
}

VulkanInterface::VulkanInterface() { build(); }

void VulkanInterface::build() {
    VulkanLoaderFunction loader = loaderFunction() != nullptr ? loaderFunction() : &volkInitialize;
    // Has to come first: volk's function pointers, including those for the layer and extension
    // queries below, are null until loading succeeds. A replacement loader must fill them in too.
    VkResult result = loader();
    if (result != VK_SUCCESS) {
        // Vulkan error codes are negative and print as their unsigned form:
        // VK_ERROR_INITIALIZATION_FAILED, -3, appears as 0xFFFFFFFD.
        reportRenderMessagef("volkInitialize failed with error code 0x%X.", uint32_t(result));
        return;
    }

    appInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    appInfo.pApplicationName = "Vexel";
    appInfo.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.pEngineName = "Vexel";
    appInfo.engineVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.apiVersion = VK_API_VERSION_1_2;

    bool validation = validationRequested();
    // Naming an absent layer would make vkCreateInstance fail, so validation is dropped here and
    // the instance is still made.
    if (validation && !layerAvailable(ValidationLayerName)) {
        reportRenderMessagef("%s is not installed; Vulkan validation stays off.", ValidationLayerName);
        validation = false;
    }

    std::vector<std::string> reported;
    appendInstanceExtensions(nullptr, reported);
    // A layer can offer extensions of its own. Names that appear in both lists do no harm, because
    // the classifier collects into sets.
    if (validation) {
        appendInstanceExtensions(ValidationLayerName, reported);
    }
    const VulkanExtensionClassification classes =
        classifyVulkanExtensions(reported, vulkanRequiredInstanceExtensions(), vulkanOptionalInstanceExtensions());
    if (!classes.missing.empty()) {
        for (const std::string &name : classes.missing) {
            reportRenderMessagef("Missing required extension: %s.", name.c_str());
        }
        reportRenderMessage("Unable to create instance. Required extensions are missing.");
        return;
    }

    // Holds borrowed pointers into the static required set and into classes, so both must live
    // until vkCreateInstance returns.
    std::vector<const char *> names;
    for (const std::string &name : vulkanRequiredInstanceExtensions()) {
        names.push_back(name.c_str());
    }
    for (const std::string &name : classes.enabledOptional) {
        names.push_back(name.c_str());
    }
    // Kept at function scope because createInfo.pNext points to it during instance creation and
    // the messenger is made from it afterwards.
    const VkDebugUtilsMessengerCreateInfoEXT messengerInfo = messengerCreateInfo();
    VkInstanceCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    createInfo.pApplicationInfo = &appInfo;
    if (validation) {
        names.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        createInfo.enabledLayerCount = 1;
        createInfo.ppEnabledLayerNames = &ValidationLayerName;
        createInfo.pNext = &messengerInfo; // also covers instance creation and destruction
    }
    // Read only after the last push_back, which may move the array and would otherwise leave the
    // count one short.
    createInfo.enabledExtensionCount = uint32_t(names.size());
    createInfo.ppEnabledExtensionNames = names.data();

    result = vkCreateInstance(&createInfo, nullptr, &instance);
    if (result != VK_SUCCESS) {
        // isValid and the destructor judge by this handle alone, so a failure must leave it null.
        instance = VK_NULL_HANDLE;
        reportRenderMessagef("vkCreateInstance failed with error code 0x%X.", uint32_t(result));
        return;
    }
    // Fills in the instance-level functions; the messenger calls and vkDestroyInstance cannot be
    // used before this.
    volkLoadInstance(instance);
    capabilities.shaderFormat = RenderShaderFormat::SPIRV;

    if (validation) {
        // A failure here is reported but does not fail the build: debugMessenger stays null and
        // the instance remains usable.
        createVulkanHandle(vkCreateDebugUtilsMessengerEXT, "vkCreateDebugUtilsMessengerEXT", instance, messengerInfo,
                           debugMessenger);
    }
}

VulkanInterface::~VulkanInterface() {
    if (instance != VK_NULL_HANDLE) {
        // The messenger is a child of the instance and must go first. With validation off its
        // handle is null and the helper skips it.
        destroyVulkanHandle(vkDestroyDebugUtilsMessengerEXT, instance, debugMessenger);
        vkDestroyInstance(instance, nullptr);
    }
}

std::unique_ptr<RenderDevice> VulkanInterface::createDevice() {
    if (!isValid()) {
        return nullptr;
    }
    // The device gets a raw pointer to this interface and does not own it. If it turns out
    // invalid, returning null destroys it on the way out.
    auto device = std::make_unique<VulkanDevice>(this);
    if (!device->isValid()) {
        return nullptr;
    }
    return device;
}

const RenderInterfaceCapabilities &VulkanInterface::getCapabilities() const { return capabilities; }

bool VulkanInterface::isValid() const { return instance != VK_NULL_HANDLE; }

std::unique_ptr<RenderInterface> createVulkanInterface() {
    auto renderInterface = std::make_unique<VulkanInterface>();
    // A failed build is destroyed here, so callers need only a null check and never see an
    // interface without an instance.
    if (!renderInterface->isValid()) {
        return nullptr;
    }
    return renderInterface;
}

} // namespace Vexel
