#pragma once

// The renderer's persistent user choices, their defaults and limits, and the "vexel.json" reader
// and writer. The record is plain data: the host fills it from its own settings, the Game editor
// edits it, and a copy travels to the frame pipeline.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>

namespace Vexel {

struct UserConfiguration {
    // Every enum is a 32-bit signed value; validation brings a stray value back into range.
    enum class GraphicsAPI : int32_t { D3D12 = 0, Vulkan = 1, Metal = 2, Automatic = 3 };
    enum class Resolution : int32_t { Original = 0, WindowIntegerScale = 1, Manual = 2 };
    // Stored in the file as a JSON integer: 0 two swap-chain images, 1 three.
    enum class DisplayBuffering : int32_t { Double = 0, Triple = 1 };
    enum class Antialiasing : int32_t { None = 0, MSAA2X = 1, MSAA4X = 2, MSAA8X = 3 };
    enum class Filtering : int32_t { Nearest = 0, Linear = 1, AntiAliasedPixelScaling = 2 };
    enum class AspectRatio : int32_t { Original = 0, Expand = 1, Manual = 2 };
    enum class Upscale2D : int32_t { Original = 0, ScaledOnly = 1, All = 2 };
    enum class RefreshRate : int32_t { Original = 0, Display = 1, Manual = 2 };
    enum class InternalColorFormat : int32_t { Standard = 0, High = 1, Automatic = 2 };
    enum class HardwareResolve : int32_t { Disabled = 0, Enabled = 1, Automatic = 2 };

    // 16/9 and 0.1 as single-precision values, widened.
    static constexpr double DefaultAspectTarget = double(16.0f / 9.0f);
    static constexpr double MinimumAspectTarget = double(0.1f);
    static constexpr double MaximumAspectTarget = 100.0;
    static constexpr double MaximumResolutionMultiplier = 32.0;
    static constexpr int32_t MaximumDownsampleMultiplier = 32;
    static constexpr int32_t MinimumRefreshRateTarget = 10;
    static constexpr int32_t MaximumRefreshRateTarget = 1000;

    GraphicsAPI graphicsAPI = GraphicsAPI::Automatic;
    Resolution resolution = Resolution::WindowIntegerScale;
    DisplayBuffering displayBuffering = DisplayBuffering::Double;
    Antialiasing antialiasing = Antialiasing::None;
    double resolutionMultiplier = 2.0;
    int32_t downsampleMultiplier = 1;
    Filtering filtering = Filtering::AntiAliasedPixelScaling;
    AspectRatio aspectRatio = AspectRatio::Original;
    double aspectTarget = DefaultAspectTarget;
    AspectRatio extAspectRatio = AspectRatio::Original;
    double extAspectTarget = DefaultAspectTarget;
    Upscale2D upscale2D = Upscale2D::ScaledOnly;
    bool threePointFiltering = true;
    RefreshRate refreshRate = RefreshRate::Original;
    int32_t refreshRateTarget = 60;
    InternalColorFormat internalColorFormat = InternalColorFormat::Automatic;
    HardwareResolve hardwareResolve = HardwareResolve::Automatic;
    bool idleWorkActive = true;
    bool developerMode = false;

    UserConfiguration() = default;

    // Clamps every field to its limits (the nearer bound); a Metal API becomes Automatic.
    void validate();

    // Sample count of the antialiasing field.
    uint32_t msaaSampleCount() const;

    bool operator==(const UserConfiguration &) const = default;
};

// 1 -> 2, 2 -> 4, 3 -> 8 samples; anything else 1.
uint32_t antialiasingSampleCount(UserConfiguration::Antialiasing antialiasing);

// Reads a "vexel.json" document. Missing members keep their defaults. Malformed text or a member
// of the wrong JSON type prints "JSON parsing error: ..." on the error stream, resets every field
// to its default and returns false; a hard stream error also returns false.
bool readUserConfiguration(UserConfiguration &configuration, std::istream &stream);

// Writes the record as {"configuration": {...}} with 4-space indentation, keys in ascending
// order and a final line break; false on a hard stream error.
bool writeUserConfiguration(const UserConfiguration &configuration, std::ostream &stream);

// Name conversion of the enums. A name that is none of the table's gives the first value; a value
// outside the table gives the first name.
UserConfiguration::GraphicsAPI graphicsAPIFromString(std::string_view name);
UserConfiguration::Resolution resolutionFromString(std::string_view name);
UserConfiguration::Antialiasing antialiasingFromString(std::string_view name);
UserConfiguration::Filtering filteringFromString(std::string_view name);
UserConfiguration::AspectRatio aspectRatioFromString(std::string_view name);
UserConfiguration::Upscale2D upscale2DFromString(std::string_view name);
UserConfiguration::RefreshRate refreshRateFromString(std::string_view name);
UserConfiguration::InternalColorFormat internalColorFormatFromString(std::string_view name);
UserConfiguration::HardwareResolve hardwareResolveFromString(std::string_view name);

const char *toString(UserConfiguration::GraphicsAPI value);
const char *toString(UserConfiguration::Resolution value);
const char *toString(UserConfiguration::Antialiasing value);
const char *toString(UserConfiguration::Filtering value);
const char *toString(UserConfiguration::AspectRatio value);
const char *toString(UserConfiguration::Upscale2D value);
const char *toString(UserConfiguration::RefreshRate value);
const char *toString(UserConfiguration::InternalColorFormat value);
const char *toString(UserConfiguration::HardwareResolve value);

// False only for Metal, which no build of the renderer has.
bool isGraphicsAPIAvailable(UserConfiguration::GraphicsAPI graphicsAPI);

// Turns Automatic into the API to use; explicit values stay as given. The platform is asked once
// (the probe answers whether Automatic should take Vulkan) and the answer is kept.
class GraphicsAPIResolver {
public:
    using Probe = std::function<bool()>;

    explicit GraphicsAPIResolver(Probe probe);

    UserConfiguration::GraphicsAPI resolve(UserConfiguration::GraphicsAPI configured);

private:
    Probe probe_;
    std::once_flag probed_;
    UserConfiguration::GraphicsAPI automatic_ = UserConfiguration::GraphicsAPI::D3D12;
};

// The platform's answer: under Wine, or on any system without Direct3D 12 presentation, Vulkan.
bool platformPrefersVulkan();

// The process-wide resolver over platformPrefersVulkan.
UserConfiguration::GraphicsAPI resolveGraphicsAPI(UserConfiguration::GraphicsAPI configured);

} // namespace Vexel
