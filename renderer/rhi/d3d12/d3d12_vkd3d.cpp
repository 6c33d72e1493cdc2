#include "renderer/rhi/d3d12/d3d12_vkd3d.h"

#include "renderer/rhi/text_conversion.h"

#ifndef VKD3D_WIN32_WCHAR
#define VKD3D_WIN32_WCHAR 1
#endif
#define NOMINMAX
#define INITGUID
// vkd3d returns descriptor handles through a hidden result pointer, as on Windows.
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#include <vkd3d.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Vexel {

namespace {

struct VulkanTable {
    PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
    PFN_vkEnumeratePhysicalDevices enumeratePhysicalDevices = nullptr;
    PFN_vkGetPhysicalDeviceProperties getProperties = nullptr;
    PFN_vkGetPhysicalDeviceMemoryProperties getMemoryProperties = nullptr;
};

HRESULT signalEvent(HANDLE) { return S_OK; }

} // namespace

Vkd3dAdapterLayer::~Vkd3dAdapterLayer() {
    if (instance_ != nullptr) vkd3d_instance_decref(instance_);
    if (vulkanLibrary_ != nullptr) dlclose(vulkanLibrary_);
}

std::unique_ptr<Vkd3dAdapterLayer> Vkd3dAdapterLayer::create() {
    std::unique_ptr<Vkd3dAdapterLayer> layer(new Vkd3dAdapterLayer());
    layer->vulkanLibrary_ = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    VulkanTable vk;
    if (layer->vulkanLibrary_ != nullptr)
        vk.getInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(layer->vulkanLibrary_, "vkGetInstanceProcAddr"));
    HRESULT hr = E_FAIL;
    if (vk.getInstanceProcAddr != nullptr) {
        vkd3d_instance_create_info info = {};
        info.type = VKD3D_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        info.pfn_signal_event = signalEvent;
        info.wchar_size = 2;
        info.pfn_vkGetInstanceProcAddr = vk.getInstanceProcAddr;
        hr = vkd3d_create_instance(&info, &layer->instance_);
    }
    if (FAILED(hr)) {
        std::fprintf(stderr, "CreateDXGIFactory2 failed with error code 0x%lX.\n", (unsigned long)(uint32_t)hr);
        return nullptr;
    }
    const VkInstance instance = vkd3d_instance_get_vk_instance(layer->instance_);
    vk.enumeratePhysicalDevices = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(
        vk.getInstanceProcAddr(instance, "vkEnumeratePhysicalDevices"));
    vk.getProperties = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(
        vk.getInstanceProcAddr(instance, "vkGetPhysicalDeviceProperties"));
    vk.getMemoryProperties = reinterpret_cast<PFN_vkGetPhysicalDeviceMemoryProperties>(
        vk.getInstanceProcAddr(instance, "vkGetPhysicalDeviceMemoryProperties"));
    uint32_t count = 0;
    if (vk.enumeratePhysicalDevices == nullptr || vk.getProperties == nullptr || vk.getMemoryProperties == nullptr)
        return layer;
    vk.enumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    if (count > 0) vk.enumeratePhysicalDevices(instance, &count, devices.data());
    devices.resize(count);
    for (VkPhysicalDevice device : devices) {
        VkPhysicalDeviceProperties properties;
        vk.getProperties(device, &properties);
        VkPhysicalDeviceMemoryProperties memory;
        vk.getMemoryProperties(device, &memory);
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
        layer->physicalDevices_.push_back(device);
        layer->adapters_.push_back(std::move(candidate));
        layer->driverVersions_.push_back(properties.driverVersion);
    }
    return layer;
}

ID3D12Device *Vkd3dAdapterLayer::createDevice(size_t index) const {
    if (index >= physicalDevices_.size()) return nullptr;
    vkd3d_device_create_info info = {};
    info.type = VKD3D_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.minimum_feature_level = D3D_FEATURE_LEVEL_11_0;
    info.instance = instance_;
    info.vk_physical_device = static_cast<VkPhysicalDevice>(physicalDevices_[index]);
    ID3D12Device *device = nullptr;
    if (FAILED(vkd3d_create_device(&info, IID_ID3D12Device, reinterpret_cast<void **>(&device)))) return nullptr;
    return device;
}

D3D12DescriptorHeapAllocator::D3D12DescriptorHeapAllocator(ID3D12Device *device, uint32_t type, uint32_t size)
    : ranges_(0) {
    const auto heapType = D3D12_DESCRIPTOR_HEAP_TYPE(type);
    increment_ = device->GetDescriptorHandleIncrementSize(heapType);
    D3D12_DESCRIPTOR_HEAP_DESC desc = {};
    desc.Type = heapType;
    desc.NumDescriptors = size;
    desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
    HRESULT hr = device->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap, reinterpret_cast<void **>(&cpuHeap_));
    if (SUCCEEDED(hr)) {
        cpuStart_ = cpuHeap_->GetCPUDescriptorHandleForHeapStart().ptr;
        if (heapType == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV || heapType == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER) {
            desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
            hr = device->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap, reinterpret_cast<void **>(&shaderHeap_));
            if (SUCCEEDED(hr)) {
                shaderCpuStart_ = shaderHeap_->GetCPUDescriptorHandleForHeapStart().ptr;
                gpuStart_ = shaderHeap_->GetGPUDescriptorHandleForHeapStart().ptr;
            }
        }
    }
    if (FAILED(hr)) {
        std::fprintf(stderr, "CreateDescriptorHeap failed with error code 0x%lX.\n", (unsigned long)(uint32_t)hr);
        return; // no free ranges: every allocation fails
    }
    ranges_.reset(size);
}

D3D12DescriptorHeapAllocator::~D3D12DescriptorHeapAllocator() {
    if (shaderHeap_ != nullptr) shaderHeap_->Release();
    if (cpuHeap_ != nullptr) cpuHeap_->Release();
}

} // namespace Vexel
