/*
 * Turns the device's description, the user's settings and the size of the machine into set-up
 * choices. The functions keep no state and call no graphics interface, so they can run in any
 * order and give the same answer for the same input. A device rule is a decision and nothing more:
 * the caller has to carry out a switch to Vulkan. The rules override settings left at Automatic,
 * while an explicit choice by the user stands.
 */
#include "renderer/app/application_rules.h"

#include <algorithm>
#include <string>

namespace Vexel {

DeviceRuleDecision decideDeviceRules(const RenderDeviceDescription &description,
                                     const RenderDeviceCapabilities &capabilities,
                                     const UserConfiguration &configuration, int32_t resolvedGraphicsAPI) {
    using HardwareResolve = UserConfiguration::HardwareResolve;
    using GraphicsAPI = UserConfiguration::GraphicsAPI;
    DeviceRuleDecision decision;
    decision.usesHardwareResolve = configuration.hardwareResolve != HardwareResolve::Disabled;
    if (resolvedGraphicsAPI != ApplicationAPID3D12) return decision;
    const bool automaticAPI = configuration.graphicsAPI == GraphicsAPI::Automatic;
    if (description.vendorId == DeviceVendorNVIDIA) {
        const uint64_t version = description.driverVersion;
        // UINT64_MAX would pass the lower limit as well, so it is excluded by a test of its own. A
        // 31.0.15 driver lies between the two NVIDIA limits and triggers neither rule.
        if (configuration.hardwareResolve == HardwareResolve::Automatic && version >= NVIDIAFirstDriverWithoutResolve &&
            version != UINT64_MAX) {
            decision.usesHardwareResolve = false;
        }
        if (automaticAPI && version <= NVIDIALastDriverBeforeD3D12) decision.switchToVulkan = true;
    } else if (description.vendorId == DeviceVendorAMD && automaticAPI) {
        const std::string &name = description.name;
        // A substring search for either spelling, so "AMD Radeon RX 7900 XTX" matches.
        const bool rdna3 = name.find("AMD Radeon RX 7") != std::string::npos ||
                           name.find("AMD Radeon(TM) RX 7") != std::string::npos;
        if (rdna3 && configuration.internalColorFormat == UserConfiguration::InternalColorFormat::Automatic &&
            capabilities.preferHDR) {
            decision.switchToVulkan = true;
        }
    }
    return decision;
}

bool decideUsesHDR(UserConfiguration::InternalColorFormat format, const RenderDeviceCapabilities &capabilities) {
    switch (format) {
    case UserConfiguration::InternalColorFormat::Standard: return false;
    case UserConfiguration::InternalColorFormat::High: return true;
    default: return capabilities.preferHDR;
    }
}

UserConfiguration::Antialiasing servedAntialiasing(UserConfiguration::Antialiasing antialiasing,
                                                   RenderSampleCounts colorCounts, RenderSampleCounts depthCounts) {
    const auto wanted = RenderSampleCounts(antialiasingSampleCount(antialiasing));
    // The sample count doubles as its flag bit. With 4 wanted, colour counts 1|2|4 and depth
    // counts 1|2, the depth test gives none and the result is None, not the lower count 2.
    if ((colorCounts & wanted) == RenderSampleCounts::NONE || (depthCounts & wanted) == RenderSampleCounts::NONE) {
        return UserConfiguration::Antialiasing::None;
    }
    return antialiasing;
}

WorkerThreadCounts workerThreadCounts(uint32_t hardwareThreads) {
    WorkerThreadCounts counts;
    counts.shaderCompilers = std::max<uint32_t>(1, hardwareThreads / 2);
    // Tested before subtracting, because 1 - 2 would wrap to a huge unsigned count. 16 hardware
    // threads give 8, 14 and 4 workers; 2 give one of each.
    counts.ubershaderBuilders = hardwareThreads > 2 ? hardwareThreads - 2 : 1;
    counts.textureStreams = std::max<uint32_t>(1, hardwareThreads / 4);
    return counts;
}

uint64_t textureMemoryLimit(uint64_t dedicatedVideoMemory) {
    constexpr uint64_t Floor = uint64_t(512) << 20;
    // 8 GiB gives about 5461 MiB; a device that reports 0 gets the floor.
    return std::max(dedicatedVideoMemory * 2 / 3, Floor);
}

uint32_t swapChainImageCount(UserConfiguration::DisplayBuffering buffering) {
    return buffering == UserConfiguration::DisplayBuffering::Triple ? 3 : 2;
}

} // namespace Vexel
