/*
 * Loads, checks and saves the renderer's settings as JSON and picks the graphics API to run with.
 * Reading parses the stream into a fresh configuration, taking defaults for absent keys, and hands
 * it over only when parsing succeeds; a parsing error yields all defaults. Reading does not bring
 * values into range: validate is a separate call. The name tables at the top serve the JSON
 * reader, the writer and the string conversions alike, so each spelling is kept in one place. An
 * Automatic graphics API is turned into a concrete one by a resolver that asks the platform once
 * per process.
 */
#include "renderer/rhi/user_configuration.h"

#include <algorithm>
#include <cstdio>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "renderer/rhi/json_members.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace Vexel {

namespace {

using Config = UserConfiguration;
using namespace json_members;

// The strings are part of the saved file format: changing one makes files written with the old
// spelling carry a name the table no longer has.
constexpr NamedValue<Config::GraphicsAPI> GraphicsAPINames[] = {
    {Config::GraphicsAPI::D3D12, "D3D12"},
    {Config::GraphicsAPI::Vulkan, "Vulkan"},
    {Config::GraphicsAPI::Metal, "Metal"},
    {Config::GraphicsAPI::Automatic, "Automatic"},
};
constexpr NamedValue<Config::Resolution> ResolutionNames[] = {
    {Config::Resolution::Original, "Original"},
    {Config::Resolution::WindowIntegerScale, "WindowIntegerScale"},
    {Config::Resolution::Manual, "Manual"},
};
constexpr NamedValue<Config::Antialiasing> AntialiasingNames[] = {
    {Config::Antialiasing::None, "None"},
    {Config::Antialiasing::MSAA2X, "MSAA2X"},
    {Config::Antialiasing::MSAA4X, "MSAA4X"},
    {Config::Antialiasing::MSAA8X, "MSAA8X"},
};
constexpr NamedValue<Config::Filtering> FilteringNames[] = {
    {Config::Filtering::Nearest, "Nearest"},
    {Config::Filtering::Linear, "Linear"},
    {Config::Filtering::AntiAliasedPixelScaling, "AntiAliasedPixelScaling"},
};
constexpr NamedValue<Config::AspectRatio> AspectRatioNames[] = {
    {Config::AspectRatio::Original, "Original"},
    {Config::AspectRatio::Expand, "Expand"},
    {Config::AspectRatio::Manual, "Manual"},
};
constexpr NamedValue<Config::Upscale2D> Upscale2DNames[] = {
    {Config::Upscale2D::Original, "Original"},
    {Config::Upscale2D::ScaledOnly, "ScaledOnly"},
    {Config::Upscale2D::All, "All"},
};
constexpr NamedValue<Config::RefreshRate> RefreshRateNames[] = {
    {Config::RefreshRate::Original, "Original"},
    {Config::RefreshRate::Display, "Display"},
    {Config::RefreshRate::Manual, "Manual"},
};
constexpr NamedValue<Config::InternalColorFormat> InternalColorFormatNames[] = {
    {Config::InternalColorFormat::Standard, "Standard"},
    {Config::InternalColorFormat::High, "High"},
    {Config::InternalColorFormat::Automatic, "Automatic"},
};
constexpr NamedValue<Config::HardwareResolve> HardwareResolveNames[] = {
    {Config::HardwareResolve::Disabled, "Disabled"},
    {Config::HardwareResolve::Enabled, "Enabled"},
    {Config::HardwareResolve::Automatic, "Automatic"},
};

// Only an absent key gives the fallback. A member of another type, such as a string, makes get
// throw, and readUserConfiguration then resets the whole configuration.
double readDouble(const nlohmann::json &object, const char *key, double fallback) {
    const auto member = object.find(key);
    return member == object.end() ? fallback : member->get<double>();
}

bool readBool(const nlohmann::json &object, const char *key, bool fallback) {
    const auto member = object.find(key);
    return member == object.end() ? fallback : member->get<bool>();
}

// Clamps the underlying number: with high 2, a stored 7 becomes 2 and -1 becomes 0. It relies on
// the enumerators running from 0 to high without gaps.
template <typename E> void clampEnum(E &value, int32_t high) {
    value = E(std::clamp(int32_t(value), 0, high));
}

Config parseConfiguration(std::istream &stream) {
    // The last two arguments ask for an exception on bad syntax and for comments in the text to
    // count as bad syntax.
    const nlohmann::json root = nlohmann::json::parse(stream, nullptr, true, false);
    if (!root.is_object()) {
        throw std::runtime_error("the document's root is not an object but " + std::string(root.type_name()));
    }
    Config result;
    const auto section = root.find("configuration");
    // A document without the section is accepted and gives the defaults; {} is enough.
    if (section == root.end()) {
        return result;
    }
    if (!section->is_object()) {
        throw std::runtime_error("\"configuration\" is not an object but " + std::string(section->type_name()));
    }
    const nlohmann::json &c = *section;
    // Supplies the fallback for each key. Keys other than those below are not looked up, so they
    // are ignored without an error.
    const Config defaults;
    result.graphicsAPI = readEnum(c, "graphicsAPI", defaults.graphicsAPI, GraphicsAPINames);
    result.resolution = readEnum(c, "resolution", defaults.resolution, ResolutionNames);
    // This setting has no name table and is stored as a number; the cast does not check the range,
    // and validate later brings it into 0 to 1.
    result.displayBuffering =
        Config::DisplayBuffering(readInteger<int32_t>(c, "displayBuffering", int32_t(defaults.displayBuffering)));
    result.antialiasing = readEnum(c, "antialiasing", defaults.antialiasing, AntialiasingNames);
    result.resolutionMultiplier = readDouble(c, "resolutionMultiplier", defaults.resolutionMultiplier);
    result.downsampleMultiplier = readInteger<int32_t>(c, "downsampleMultiplier", defaults.downsampleMultiplier);
    result.filtering = readEnum(c, "filtering", defaults.filtering, FilteringNames);
    result.aspectRatio = readEnum(c, "aspectRatio", defaults.aspectRatio, AspectRatioNames);
    result.aspectTarget = readDouble(c, "aspectTarget", defaults.aspectTarget);
    result.extAspectRatio = readEnum(c, "extAspectRatio", defaults.extAspectRatio, AspectRatioNames);
    result.extAspectTarget = readDouble(c, "extAspectTarget", defaults.extAspectTarget);
    result.upscale2D = readEnum(c, "upscale2D", defaults.upscale2D, Upscale2DNames);
    result.threePointFiltering = readBool(c, "threePointFiltering", defaults.threePointFiltering);
    result.refreshRate = readEnum(c, "refreshRate", defaults.refreshRate, RefreshRateNames);
    result.refreshRateTarget = readInteger<int32_t>(c, "refreshRateTarget", defaults.refreshRateTarget);
    result.internalColorFormat =
        readEnum(c, "internalColorFormat", defaults.internalColorFormat, InternalColorFormatNames);
    result.hardwareResolve = readEnum(c, "hardwareResolve", defaults.hardwareResolve, HardwareResolveNames);
    result.idleWorkActive = readBool(c, "idleWorkActive", defaults.idleWorkActive);
    result.developerMode = readBool(c, "developerMode", defaults.developerMode);
    return result;
}

} // namespace

// Each enum bound is the highest value the setting may keep. An enumerator added beyond it must
// raise the bound here, or validate would turn it into the former last one.
void UserConfiguration::validate() {
    clampEnum(graphicsAPI, 3);
    clampEnum(resolution, 2);
    clampEnum(displayBuffering, 1);
    clampEnum(antialiasing, 3);
    clampEnum(filtering, 2);
    clampEnum(aspectRatio, 2);
    clampEnum(extAspectRatio, 2);
    clampEnum(upscale2D, 2);
    clampEnum(refreshRate, 2);
    clampEnum(internalColorFormat, 2);
    clampEnum(hardwareResolve, 2);
    resolutionMultiplier = std::clamp(resolutionMultiplier, 0.0, MaximumResolutionMultiplier);
    // Out-of-range numbers move to the nearest limit instead of being rejected, so a
    // downsampleMultiplier of 0 becomes 1.
    downsampleMultiplier = std::clamp(downsampleMultiplier, 1, MaximumDownsampleMultiplier);
    aspectTarget = std::clamp(aspectTarget, MinimumAspectTarget, MaximumAspectTarget);
    extAspectTarget = std::clamp(extAspectTarget, MinimumAspectTarget, MaximumAspectTarget);
    refreshRateTarget = std::clamp(refreshRateTarget, MinimumRefreshRateTarget, MaximumRefreshRateTarget);
    // Metal is replaced here in step with isGraphicsAPIAvailable. Testing after the clamp means
    // that a value the clamp itself moved to Metal would be caught too.
    if (graphicsAPI == GraphicsAPI::Metal) {
        graphicsAPI = GraphicsAPI::Automatic;
    }
}

uint32_t UserConfiguration::msaaSampleCount() const { return antialiasingSampleCount(antialiasing); }

// None and unlisted values fall to the default and count as one sample, so the result is never 0.
uint32_t antialiasingSampleCount(UserConfiguration::Antialiasing antialiasing) {
    switch (antialiasing) {
    case UserConfiguration::Antialiasing::MSAA2X:
        return 2;
    case UserConfiguration::Antialiasing::MSAA4X:
        return 4;
    case UserConfiguration::Antialiasing::MSAA8X:
        return 8;
    default:
        return 1;
    }
}

bool readUserConfiguration(UserConfiguration &configuration, std::istream &stream) {
    try {
        // The assignment happens only once parsing has returned, so a half-filled configuration
        // never reaches the caller.
        configuration = parseConfiguration(stream);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "JSON parsing error: %s\n", error.what());
        configuration = UserConfiguration();
        return false;
    }
    return !stream.bad();
}

// The keys here must match those in parseConfiguration: a key spelled differently would be written
// but read back as the default. nlohmann::json sorts object members by key, so the order of these
// lines does not set the order in the file.
bool writeUserConfiguration(const UserConfiguration &configuration, std::ostream &stream) {
    const UserConfiguration &c = configuration;
    nlohmann::json section = nlohmann::json::object();
    section["graphicsAPI"] = toString(c.graphicsAPI);
    section["resolution"] = toString(c.resolution);
    section["displayBuffering"] = int32_t(c.displayBuffering);
    section["antialiasing"] = toString(c.antialiasing);
    section["resolutionMultiplier"] = c.resolutionMultiplier;
    section["downsampleMultiplier"] = c.downsampleMultiplier;
    section["filtering"] = toString(c.filtering);
    section["aspectRatio"] = toString(c.aspectRatio);
    section["aspectTarget"] = c.aspectTarget;
    section["extAspectRatio"] = toString(c.extAspectRatio);
    section["extAspectTarget"] = c.extAspectTarget;
    section["upscale2D"] = toString(c.upscale2D);
    section["threePointFiltering"] = c.threePointFiltering;
    section["refreshRate"] = toString(c.refreshRate);
    section["refreshRateTarget"] = c.refreshRateTarget;
    section["internalColorFormat"] = toString(c.internalColorFormat);
    section["hardwareResolve"] = toString(c.hardwareResolve);
    section["idleWorkActive"] = c.idleWorkActive;
    section["developerMode"] = c.developerMode;
    nlohmann::json root = nlohmann::json::object();
    root["configuration"] = std::move(section);
    stream << root.dump(4) << '\n';
    // Pushes buffered text out before the state is read, so an error during the flush can still
    // show in the result.
    stream.flush();
    return !stream.bad();
}

UserConfiguration::GraphicsAPI graphicsAPIFromString(std::string_view name) { return fromName(GraphicsAPINames, name); }
UserConfiguration::Resolution resolutionFromString(std::string_view name) { return fromName(ResolutionNames, name); }
UserConfiguration::Antialiasing antialiasingFromString(std::string_view name) {
    return fromName(AntialiasingNames, name);
}
UserConfiguration::Filtering filteringFromString(std::string_view name) { return fromName(FilteringNames, name); }
UserConfiguration::AspectRatio aspectRatioFromString(std::string_view name) { return fromName(AspectRatioNames, name); }
UserConfiguration::Upscale2D upscale2DFromString(std::string_view name) { return fromName(Upscale2DNames, name); }
UserConfiguration::RefreshRate refreshRateFromString(std::string_view name) { return fromName(RefreshRateNames, name); }
UserConfiguration::InternalColorFormat internalColorFormatFromString(std::string_view name) {
    return fromName(InternalColorFormatNames, name);
}
UserConfiguration::HardwareResolve hardwareResolveFromString(std::string_view name) {
    return fromName(HardwareResolveNames, name);
}

const char *toString(UserConfiguration::GraphicsAPI value) { return toName(GraphicsAPINames, value); }
const char *toString(UserConfiguration::Resolution value) { return toName(ResolutionNames, value); }
const char *toString(UserConfiguration::Antialiasing value) { return toName(AntialiasingNames, value); }
const char *toString(UserConfiguration::Filtering value) { return toName(FilteringNames, value); }
const char *toString(UserConfiguration::AspectRatio value) { return toName(AspectRatioNames, value); }
const char *toString(UserConfiguration::Upscale2D value) { return toName(Upscale2DNames, value); }
const char *toString(UserConfiguration::RefreshRate value) { return toName(RefreshRateNames, value); }
const char *toString(UserConfiguration::InternalColorFormat value) { return toName(InternalColorFormatNames, value); }
const char *toString(UserConfiguration::HardwareResolve value) { return toName(HardwareResolveNames, value); }

bool isGraphicsAPIAvailable(UserConfiguration::GraphicsAPI graphicsAPI) {
    return graphicsAPI != UserConfiguration::GraphicsAPI::Metal;
}

GraphicsAPIResolver::GraphicsAPIResolver(Probe probe) : probe_(std::move(probe)) {}

UserConfiguration::GraphicsAPI GraphicsAPIResolver::resolve(UserConfiguration::GraphicsAPI configured) {
    // An explicit choice comes back as it is, without a probe or an availability check.
    if (configured != UserConfiguration::GraphicsAPI::Automatic) {
        return configured;
    }
    // Threads that arrive together wait for one probe, and call_once makes its write to automatic_
    // visible to them all, so the read below needs no lock. If the probe throws, the flag stays
    // unset and the next Automatic request tries again. A true probe gives Vulkan, a false one
    // D3D12.
    std::call_once(probed_, [this] {
        automatic_ = probe_() ? UserConfiguration::GraphicsAPI::Vulkan : UserConfiguration::GraphicsAPI::D3D12;
    });
    return automatic_;
}

bool platformPrefersVulkan() {
#ifdef _WIN32
    // Under Wine the Direct3D 12 path goes through a translation layer: Vulkan directly is better.
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    // Wine's ntdll exports wine_get_version and the one in Windows does not, so finding it
    // identifies Wine. GetModuleHandleA adds no reference to the module, so there is nothing to
    // release.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    // No DXGI here to present a Direct3D 12 frame.
    return true;
#endif
}

UserConfiguration::GraphicsAPI resolveGraphicsAPI(UserConfiguration::GraphicsAPI configured) {
    // One resolver for the whole process: the language guarantees a single construction even with
    // concurrent first calls, and Automatic requests after a completed probe get the same answer.
    static GraphicsAPIResolver resolver(platformPrefersVulkan);
    return resolver.resolve(configured);
}

} // namespace Vexel
