#pragma once

// The renderer application's set-up decisions that depend only on what they are given: the device
// rules that may move a Direct3D 12 start to Vulkan or turn the hardware resolve off, the colour
// precision, the antialiasing a device can serve, the thread counts and the texture memory limit
// of the machine, and the swap chain's image count.

#include <cstdint>

#include "renderer/rhi/user_configuration.h"
#include "renderer/rhi/render_types.h"

namespace Vexel {

// The graphics APIs of `Application::resolvedGraphicsAPI`.
inline constexpr int32_t ApplicationAPID3D12 = 0;
inline constexpr int32_t ApplicationAPIVulkan = 1;

inline constexpr uint32_t DeviceVendorNVIDIA = 0x10DE;
inline constexpr uint32_t DeviceVendorAMD = 0x1002;

// Driver versions as the device describes them, four 16-bit fields from the highest:
// NVIDIA's Direct3D 12 drivers up to 30.0.14.7514 start on Vulkan instead when the API is
// Automatic; from 32.0.15.6590 on, an Automatic hardware resolve is turned off.
inline constexpr uint64_t NVIDIALastDriverBeforeD3D12 = 0x1E0000000E1D5A;
inline constexpr uint64_t NVIDIAFirstDriverWithoutResolve = 0x200000000F19BE;

struct DeviceRuleDecision {
    bool switchToVulkan = false;
    bool usesHardwareResolve = true;
};

// The device rules for a device of the resolved API with the user's configuration (the
// configured API may still be Automatic).
DeviceRuleDecision decideDeviceRules(const RenderDeviceDescription &description,
                                     const RenderDeviceCapabilities &capabilities,
                                     const UserConfiguration &configuration, int32_t resolvedGraphicsAPI);

// Whether the colour targets are high precision: Standard no, High yes, Automatic what the device
// prefers.
bool decideUsesHDR(UserConfiguration::InternalColorFormat format, const RenderDeviceCapabilities &capabilities);

// The setting when the device serves its sample count for both the colour and the depth format,
// otherwise None.
UserConfiguration::Antialiasing servedAntialiasing(UserConfiguration::Antialiasing antialiasing,
                                                   RenderSampleCounts colorCounts, RenderSampleCounts depthCounts);

struct WorkerThreadCounts {
    uint32_t shaderCompilers = 1;
    uint32_t ubershaderBuilders = 1;
    uint32_t textureStreams = 1;
};

// Half the hardware threads compile shaders, all but two build the ubershader pipelines and a
// quarter stream texture-pack files; at least one of each.
WorkerThreadCounts workerThreadCounts(uint32_t hardwareThreads);

// Two thirds of the dedicated video memory, and never less than 512 MiB.
uint64_t textureMemoryLimit(uint64_t dedicatedVideoMemory);

// Three images for triple buffering, two otherwise.
uint32_t swapChainImageCount(UserConfiguration::DisplayBuffering buffering);

} // namespace Vexel
