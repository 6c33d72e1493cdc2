#include "renderer/rhi/user_configuration.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using Vexel::UserConfiguration;
using Config = UserConfiguration;

namespace {
namespace user_configuration_test {

// Reads `configuration` members wrapped in the root object; captures the error stream.
struct ReadResult {
    bool ok;
    Config config;
    std::string errors;
};

ReadResult readText(const std::string &text) {
    std::istringstream stream(text);
    ReadResult result{false, Config(), ""};
    // Start from a non-default record so that a reset to defaults is visible.
    result.config.developerMode = true;
    result.config.refreshRateTarget = 123;
    testing::internal::CaptureStderr();
    result.ok = Vexel::readUserConfiguration(result.config, stream);
    result.errors = testing::internal::GetCapturedStderr();
    return result;
}

ReadResult readMembers(const std::string &members) { return readText("{\"configuration\": {" + members + "}}"); }

std::string readFileText(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(UserConfiguration, ReadsMembersAndKeepsDefaultsForMissingOnes) {
    const ReadResult empty = readText("{}");
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.config, Config());
    EXPECT_EQ(empty.errors, "");

    const ReadResult some = readMembers(R"("graphicsAPI": "Vulkan", "displayBuffering": 1, "antialiasing": "MSAA4X",
        "resolutionMultiplier": 3.5, "downsampleMultiplier": 4, "aspectTarget": 2.25, "upscale2D": "All",
        "threePointFiltering": false, "refreshRateTarget": 144, "hardwareResolve": "Disabled",
        "developerMode": true, "unknownKey": [1, 2])");
    ASSERT_TRUE(some.ok);
    Config expected;
    expected.graphicsAPI = Config::GraphicsAPI::Vulkan;
    expected.displayBuffering = Config::DisplayBuffering::Triple;
    expected.antialiasing = Config::Antialiasing::MSAA4X;
    expected.resolutionMultiplier = 3.5;
    expected.downsampleMultiplier = 4;
    expected.aspectTarget = 2.25;
    expected.upscale2D = Config::Upscale2D::All;
    expected.threePointFiltering = false;
    expected.refreshRateTarget = 144;
    expected.hardwareResolve = Config::HardwareResolve::Disabled;
    expected.developerMode = true;
    EXPECT_EQ(some.config, expected);
}

TEST(UserConfiguration, EnumNamesOutsideTheTableReadAsTheFirstName) {
    struct Case {
        const char *members;
        Config::GraphicsAPI api;
    };
    const Case cases[] = {
        {R"("graphicsAPI": "Nonsense")", Config::GraphicsAPI::D3D12},
        {R"("graphicsAPI": 1)", Config::GraphicsAPI::D3D12},
        {R"("graphicsAPI": null)", Config::GraphicsAPI::D3D12},
        {R"("graphicsAPI": "vulkan")", Config::GraphicsAPI::D3D12},
        {R"("graphicsAPI": "Metal")", Config::GraphicsAPI::Metal},
        {R"("graphicsAPI": "Automatic")", Config::GraphicsAPI::Automatic},
    };
    for (const Case &c : cases) {
        const ReadResult result = readMembers(c.members);
        EXPECT_TRUE(result.ok) << c.members;
        EXPECT_EQ(result.config.graphicsAPI, c.api) << c.members;
    }
    ReadResult metal = readMembers(R"("graphicsAPI": "Metal")");
    metal.config.validate();
    EXPECT_EQ(metal.config.graphicsAPI, Config::GraphicsAPI::Automatic);
}

TEST(UserConfiguration, AWrongTypeOrBadTextFailsTheWholeRead) {
    const char *documents[] = {
        R"({"configuration": {"graphicsAPI": "Vulkan", "resolutionMultiplier": "2"}})",
        R"({"configuration": {"graphicsAPI": "Vulkan", "threePointFiltering": 1}})",
        R"({"configuration": {"graphicsAPI": "Vulkan", "refreshRateTarget": "60"}})",
        R"({"configuration": {"graphicsAPI": "Vulkan", "downsampleMultiplier": null}})",
        R"({"configuration": {"graphicsAPI": "Vulkan"}, })",
        R"({"configuration": 5})",
        R"([1, 2, 3])",
        "// a comment\n{}",
        "",
    };
    for (const char *document : documents) {
        const ReadResult result = readText(document);
        EXPECT_FALSE(result.ok) << document;
        EXPECT_EQ(result.config, Config()) << document;
        EXPECT_EQ(result.errors.rfind("JSON parsing error: ", 0), 0u) << document << " -> " << result.errors;
        EXPECT_EQ(result.errors.back(), '\n');
    }
}

TEST(UserConfiguration, IntegersAreReadWideAndValidatedToTheirLimits) {
    struct Case {
        const char *members;
        int32_t downsample;
        int32_t refreshRateTarget;
    };
    const Case cases[] = {
        {R"("downsampleMultiplier": 64, "refreshRateTarget": 5)", 32, 10},
        {R"("downsampleMultiplier": 1e300, "refreshRateTarget": 5000)", 32, 1000},
        {R"("downsampleMultiplier": -1e300, "refreshRateTarget": -7)", 1, 10},
        {R"("downsampleMultiplier": 0, "refreshRateTarget": 18446744073709551615)", 1, 1000},
        {R"("downsampleMultiplier": -9223372036854775808, "refreshRateTarget": 99999999999)", 1, 1000},
        {R"("downsampleMultiplier": 7.9, "refreshRateTarget": true)", 7, 10},
    };
    for (const Case &c : cases) {
        ReadResult result = readMembers(c.members);
        ASSERT_TRUE(result.ok) << c.members << result.errors;
        result.config.validate();
        EXPECT_EQ(result.config.downsampleMultiplier, c.downsample) << c.members;
        EXPECT_EQ(result.config.refreshRateTarget, c.refreshRateTarget) << c.members;
    }
}

TEST(UserConfiguration, ValidationClampsEveryFieldToTheNearerBound) {
    Config low;
    low.graphicsAPI = Config::GraphicsAPI(-4);
    low.resolution = Config::Resolution(-1);
    low.displayBuffering = Config::DisplayBuffering(-1);
    low.antialiasing = Config::Antialiasing(-1);
    low.filtering = Config::Filtering(-1);
    low.aspectRatio = Config::AspectRatio(-1);
    low.extAspectRatio = Config::AspectRatio(-1);
    low.upscale2D = Config::Upscale2D(-1);
    low.refreshRate = Config::RefreshRate(-1);
    low.internalColorFormat = Config::InternalColorFormat(-1);
    low.hardwareResolve = Config::HardwareResolve(-1);
    low.resolutionMultiplier = -1.0;
    low.downsampleMultiplier = -5;
    low.aspectTarget = 0.05;
    low.extAspectTarget = -3.0;
    low.refreshRateTarget = 0;
    low.validate();
    EXPECT_EQ(int32_t(low.graphicsAPI), 0);
    EXPECT_EQ(int32_t(low.resolution), 0);
    EXPECT_EQ(int32_t(low.displayBuffering), 0);
    EXPECT_EQ(int32_t(low.antialiasing), 0);
    EXPECT_EQ(int32_t(low.filtering), 0);
    EXPECT_EQ(int32_t(low.aspectRatio), 0);
    EXPECT_EQ(int32_t(low.extAspectRatio), 0);
    EXPECT_EQ(int32_t(low.upscale2D), 0);
    EXPECT_EQ(int32_t(low.refreshRate), 0);
    EXPECT_EQ(int32_t(low.internalColorFormat), 0);
    EXPECT_EQ(int32_t(low.hardwareResolve), 0);
    EXPECT_EQ(low.resolutionMultiplier, 0.0);
    EXPECT_EQ(low.downsampleMultiplier, 1);
    EXPECT_EQ(low.aspectTarget, double(0.1f));
    EXPECT_NE(low.aspectTarget, 0.1);
    EXPECT_EQ(low.extAspectTarget, double(0.1f));
    EXPECT_EQ(low.refreshRateTarget, 10);

    Config high;
    high.graphicsAPI = Config::GraphicsAPI(9);
    high.resolution = Config::Resolution(9);
    high.displayBuffering = Config::DisplayBuffering(9);
    high.antialiasing = Config::Antialiasing(9);
    high.filtering = Config::Filtering(9);
    high.aspectRatio = Config::AspectRatio(9);
    high.extAspectRatio = Config::AspectRatio(9);
    high.upscale2D = Config::Upscale2D(9);
    high.refreshRate = Config::RefreshRate(9);
    high.internalColorFormat = Config::InternalColorFormat(9);
    high.hardwareResolve = Config::HardwareResolve(9);
    high.resolutionMultiplier = 40.0;
    high.downsampleMultiplier = 33;
    high.aspectTarget = 250.0;
    high.extAspectTarget = 1e9;
    high.refreshRateTarget = 5000;
    high.validate();
    EXPECT_EQ(high.graphicsAPI, Config::GraphicsAPI::Automatic);
    EXPECT_EQ(int32_t(high.resolution), 2);
    EXPECT_EQ(int32_t(high.displayBuffering), 1);
    EXPECT_EQ(int32_t(high.antialiasing), 3);
    EXPECT_EQ(int32_t(high.filtering), 2);
    EXPECT_EQ(int32_t(high.aspectRatio), 2);
    EXPECT_EQ(int32_t(high.extAspectRatio), 2);
    EXPECT_EQ(int32_t(high.upscale2D), 2);
    EXPECT_EQ(int32_t(high.refreshRate), 2);
    EXPECT_EQ(int32_t(high.internalColorFormat), 2);
    EXPECT_EQ(int32_t(high.hardwareResolve), 2);
    EXPECT_EQ(high.resolutionMultiplier, 32.0);
    EXPECT_EQ(high.downsampleMultiplier, 32);
    EXPECT_EQ(high.aspectTarget, 100.0);
    EXPECT_EQ(high.extAspectTarget, 100.0);
    EXPECT_EQ(high.refreshRateTarget, 1000);

    Config defaults;
    defaults.validate();
    EXPECT_EQ(defaults, Config());
}

TEST(UserConfiguration, NameConvertersFollowTheirTables) {
    using Vexel::toString;
    // Every name of every table round-trips; an unknown name gives the first value.
    const std::vector<std::vector<std::string>> tables = {
        {"D3D12", "Vulkan", "Metal", "Automatic"},
        {"Original", "WindowIntegerScale", "Manual"},
        {"None", "MSAA2X", "MSAA4X", "MSAA8X"},
        {"Nearest", "Linear", "AntiAliasedPixelScaling"},
        {"Original", "Expand", "Manual"},
        {"Original", "ScaledOnly", "All"},
        {"Original", "Display", "Manual"},
        {"Standard", "High", "Automatic"},
        {"Disabled", "Enabled", "Automatic"},
    };
    const auto check = [&](size_t table, auto fromString) {
        const std::vector<std::string> &names = tables[table];
        for (size_t value = 0; value < names.size(); ++value) {
            EXPECT_EQ(int32_t(fromString(names[value])), int32_t(value)) << names[value];
            EXPECT_EQ(toString(decltype(fromString(""))(value)), names[value]);
        }
        EXPECT_EQ(int32_t(fromString("Bogus")), 0);
        EXPECT_EQ(int32_t(fromString("")), 0);
        EXPECT_EQ(toString(decltype(fromString(""))(names.size())), names[0]);
        EXPECT_EQ(toString(decltype(fromString(""))(-1)), names[0]);
    };
    check(0, Vexel::graphicsAPIFromString);
    check(1, Vexel::resolutionFromString);
    check(2, Vexel::antialiasingFromString);
    check(3, Vexel::filteringFromString);
    check(4, Vexel::aspectRatioFromString);
    check(5, Vexel::upscale2DFromString);
    check(6, Vexel::refreshRateFromString);
    check(7, Vexel::internalColorFormatFromString);
    check(8, Vexel::hardwareResolveFromString);

    EXPECT_EQ(Vexel::antialiasingSampleCount(Config::Antialiasing::None), 1u);
    EXPECT_EQ(Vexel::antialiasingSampleCount(Config::Antialiasing::MSAA2X), 2u);
    EXPECT_EQ(Vexel::antialiasingSampleCount(Config::Antialiasing::MSAA4X), 4u);
    EXPECT_EQ(Vexel::antialiasingSampleCount(Config::Antialiasing::MSAA8X), 8u);
    EXPECT_EQ(Vexel::antialiasingSampleCount(Config::Antialiasing(7)), 1u);
    Config eightTimes;
    eightTimes.antialiasing = Config::Antialiasing::MSAA8X;
    EXPECT_EQ(eightTimes.msaaSampleCount(), 8u);

    EXPECT_TRUE(Vexel::isGraphicsAPIAvailable(Config::GraphicsAPI::D3D12));
    EXPECT_TRUE(Vexel::isGraphicsAPIAvailable(Config::GraphicsAPI::Vulkan));
    EXPECT_FALSE(Vexel::isGraphicsAPIAvailable(Config::GraphicsAPI::Metal));
    EXPECT_TRUE(Vexel::isGraphicsAPIAvailable(Config::GraphicsAPI::Automatic));
}

TEST(UserConfiguration, DefaultsWriteAsTheGoldenFileAndReadBack) {
    std::ostringstream written;
    ASSERT_TRUE(Vexel::writeUserConfiguration(Config(), written));
    EXPECT_EQ(written.str(), readFileText(VELK_RCFG_DATA "/vexel_defaults.json"));

    ReadResult back = readText(written.str());
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.config, Config());

    // Out-of-table values write as the first name, and a full record survives the round trip.
    Config odd;
    odd.antialiasing = Config::Antialiasing(7);
    odd.graphicsAPI = Config::GraphicsAPI(7);
    odd.refreshRate = Config::RefreshRate::Manual;
    odd.aspectTarget = 2.3333333333333335;
    odd.idleWorkActive = false;
    std::ostringstream oddText;
    ASSERT_TRUE(Vexel::writeUserConfiguration(odd, oddText));
    EXPECT_NE(oddText.str().find("\"antialiasing\": \"None\""), std::string::npos);
    EXPECT_NE(oddText.str().find("\"graphicsAPI\": \"D3D12\""), std::string::npos);
    ReadResult oddBack = readText(oddText.str());
    odd.antialiasing = Config::Antialiasing::None;
    odd.graphicsAPI = Config::GraphicsAPI::D3D12;
    EXPECT_EQ(oddBack.config, odd);

    // A stream that cannot be written reports it.
    std::ofstream closed;
    EXPECT_FALSE(Vexel::writeUserConfiguration(Config(), closed));
}

TEST(UserConfiguration, AutomaticResolvesOnceAndExplicitValuesStay) {
    int probes = 0;
    Vexel::GraphicsAPIResolver vulkanHost([&] {
        ++probes;
        return true;
    });
    EXPECT_EQ(vulkanHost.resolve(Config::GraphicsAPI::D3D12), Config::GraphicsAPI::D3D12);
    EXPECT_EQ(vulkanHost.resolve(Config::GraphicsAPI::Metal), Config::GraphicsAPI::Metal);
    EXPECT_EQ(probes, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(vulkanHost.resolve(Config::GraphicsAPI::Automatic), Config::GraphicsAPI::Vulkan);
    }
    EXPECT_EQ(vulkanHost.resolve(Config::GraphicsAPI::Vulkan), Config::GraphicsAPI::Vulkan);
    EXPECT_EQ(probes, 1);

    Vexel::GraphicsAPIResolver d3d12Host([&] {
        ++probes;
        return false;
    });
    EXPECT_EQ(d3d12Host.resolve(Config::GraphicsAPI::Automatic), Config::GraphicsAPI::D3D12);
    EXPECT_EQ(d3d12Host.resolve(Config::GraphicsAPI::Automatic), Config::GraphicsAPI::D3D12);
    EXPECT_EQ(probes, 2);

    // This system has no Direct3D 12 presentation.
    EXPECT_EQ(Vexel::resolveGraphicsAPI(Config::GraphicsAPI::Automatic), Config::GraphicsAPI::Vulkan);
    EXPECT_EQ(Vexel::resolveGraphicsAPI(Config::GraphicsAPI::D3D12), Config::GraphicsAPI::D3D12);
}

}  // namespace user_configuration_test
} // namespace
