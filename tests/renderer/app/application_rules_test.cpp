// The renderer application's set-up rules as tables, and what construction and the configuration
// save do with the data folder (no device needed for either).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "renderer/app/application.h"
#include "renderer/app/application_rules.h"
#include "tests/support/temp_dir.h"

namespace {
namespace application_rules_test {

using namespace Vexel;
using Config = UserConfiguration;

// Packs four 16-bit parts with the first one highest, so that comparing two packed numbers orders
// them part by part: 30.0.14.7514 is below 30.0.14.7515, and both are below 32.0.15.6589. Each
// part must stay below 65536, or it would run into the next higher one.
constexpr uint64_t version(uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return a << 48 | b << 32 | c << 16 | d; }

// The driver rules are probed on both sides of their limits. With the API left Automatic, driver
// 30.0.14.7514 asks for the switch and 7515 does not; with the resolve left Automatic,
// 32.0.15.6589 keeps it and 6590 loses it. Other rows show what overrides a rule, such as an
// explicitly chosen API or an Enabled resolve.
TEST(ApplicationRules, DeviceRulesSwitchToVulkanAndTurnTheHardwareResolveOff) {
    using API = Config::GraphicsAPI;
    using Resolve = Config::HardwareResolve;
    using Color = Config::InternalColorFormat;
    struct Case {
        const char *what;
        uint32_t vendor;
        uint64_t driver;
        // The AMD rows differ by name: the RX 7600 and RX 7900 rows can switch, with or without
        // "(TM)" in the text, while the RX 6800 row does not.
        const char *name;
        bool prefersHDR;
        API configured;
        // The API actually in use, apart from the configured one: the rows on Vulkan pass 1, the
        // others 0. With 1 there is nothing left to switch, and the resolve stays on even for
        // driver 32.0.15.6590.
        int32_t resolved;
        Resolve resolve;
        Color color;
        bool switchToVulkan;
        bool usesHardwareResolve;
    };
    // Numerically above 32.0.15.6590, so a plain comparison would turn the resolve off; the row
    // expects it to stay on.
    const uint64_t allOnes = ~uint64_t(0);
    const Case cases[] = {
        {"NVIDIA driver 30.0.14.7514, Automatic", 0x10DE, version(30, 0, 14, 7514), "NVIDIA", false, API::Automatic, 0,
         Resolve::Automatic, Color::Automatic, true, true},
        {"NVIDIA driver 30.0.14.7515, Automatic", 0x10DE, version(30, 0, 14, 7515), "NVIDIA", false, API::Automatic, 0,
         Resolve::Automatic, Color::Automatic, false, true},
        {"NVIDIA driver 30.0.14.7514, D3D12 chosen", 0x10DE, version(30, 0, 14, 7514), "NVIDIA", false, API::D3D12, 0,
         Resolve::Automatic, Color::Automatic, false, true},
        {"NVIDIA driver 30.0.14.7514 on Vulkan", 0x10DE, version(30, 0, 14, 7514), "NVIDIA", false, API::Automatic, 1,
         Resolve::Automatic, Color::Automatic, false, true},
        {"NVIDIA driver 32.0.15.6590, Automatic resolve", 0x10DE, version(32, 0, 15, 6590), "NVIDIA", false,
         API::D3D12, 0, Resolve::Automatic, Color::Automatic, false, false},
        {"NVIDIA driver 32.0.15.6589, Automatic resolve", 0x10DE, version(32, 0, 15, 6589), "NVIDIA", false,
         API::D3D12, 0, Resolve::Automatic, Color::Automatic, false, true},
        {"NVIDIA driver of all ones, Automatic resolve", 0x10DE, allOnes, "NVIDIA", false, API::Automatic, 0,
         Resolve::Automatic, Color::Automatic, false, true},
        {"NVIDIA driver 32.0.15.6590, Enabled resolve", 0x10DE, version(32, 0, 15, 6590), "NVIDIA", false, API::D3D12,
         0, Resolve::Enabled, Color::Automatic, false, true},
        {"NVIDIA driver 32.0.15.6590, Disabled resolve", 0x10DE, version(32, 0, 15, 6590), "NVIDIA", false,
         API::D3D12, 0, Resolve::Disabled, Color::Automatic, false, false},
        {"NVIDIA driver 32.0.15.6590 on Vulkan", 0x10DE, version(32, 0, 15, 6590), "NVIDIA", false, API::Vulkan, 1,
         Resolve::Automatic, Color::Automatic, false, true},
        {"AMD RX 7600 preferring HDR", 0x1002, 0, "AMD Radeon(TM) RX 7600", true, API::Automatic, 0,
         Resolve::Automatic, Color::Automatic, true, true},
        {"AMD Radeon RX 7900", 0x1002, 0, "AMD Radeon RX 7900 XTX", true, API::Automatic, 0, Resolve::Automatic,
         Color::Automatic, true, true},
        {"AMD RX 7600 not preferring HDR", 0x1002, 0, "AMD Radeon(TM) RX 7600", false, API::Automatic, 0,
         Resolve::Automatic, Color::Automatic, false, true},
        {"AMD RX 7600, Standard colour", 0x1002, 0, "AMD Radeon(TM) RX 7600", true, API::Automatic, 0,
         Resolve::Automatic, Color::Standard, false, true},
        {"AMD RX 7600, D3D12 chosen", 0x1002, 0, "AMD Radeon(TM) RX 7600", true, API::D3D12, 0, Resolve::Automatic,
         Color::Automatic, false, true},
        {"AMD RX 6800", 0x1002, 0, "AMD Radeon RX 6800", true, API::Automatic, 0, Resolve::Automatic,
         Color::Automatic, false, true},
        {"other vendor with an old driver", 0x8086, version(30, 0, 14, 7514), "Intel", true, API::Automatic, 0,
         Resolve::Automatic, Color::Automatic, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RenderDeviceDescription description;
        description.vendorId = c.vendor;
        description.driverVersion = c.driver;
        description.name = c.name;
        RenderDeviceCapabilities capabilities;
        capabilities.preferHDR = c.prefersHDR;
        Config config;
        config.graphicsAPI = c.configured;
        config.hardwareResolve = c.resolve;
        config.internalColorFormat = c.color;
        const DeviceRuleDecision decision = decideDeviceRules(description, capabilities, config, c.resolved);
        EXPECT_EQ(decision.switchToVulkan, c.switchToVulkan);
        EXPECT_EQ(decision.usesHardwareResolve, c.usesHardwareResolve);
    }
}

TEST(ApplicationRules, ColourPrecisionAndServedAntialiasing) {
    using Color = Config::InternalColorFormat;
    // Standard and High decide by themselves whatever the device prefers; Automatic hands the
    // device's preference through, hence the run with both values.
    for (bool prefers : {false, true}) {
        RenderDeviceCapabilities capabilities;
        capabilities.preferHDR = prefers;
        EXPECT_FALSE(decideUsesHDR(Color::Standard, capabilities));
        EXPECT_TRUE(decideUsesHDR(Color::High, capabilities));
        EXPECT_EQ(decideUsesHDR(Color::Automatic, capabilities), prefers);
    }

    using AA = Config::Antialiasing;
    using Counts = RenderSampleCounts;
    const Counts upTo4 = Counts::COUNT_1 | Counts::COUNT_2 | Counts::COUNT_4;
    const Counts all = upTo4 | Counts::COUNT_8;
    struct Case {
        AA asked;
        Counts color, depth;
        AA served;
    };
    // A count is served when colour and depth both offer it. Otherwise the result is None and not
    // the next lower count: MSAA8X with colour up to 4 gives None although 4 would be possible,
    // and MSAA2X with colour counts 1 and 4 gives None too.
    const Case cases[] = {
        {AA::MSAA8X, upTo4, all, AA::None},  {AA::MSAA8X, all, upTo4, AA::None}, {AA::MSAA8X, all, all, AA::MSAA8X},
        {AA::MSAA4X, upTo4, upTo4, AA::MSAA4X}, {AA::MSAA2X, Counts::COUNT_1 | Counts::COUNT_4, all, AA::None},
        {AA::None, Counts::COUNT_1, Counts::COUNT_1, AA::None},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(servedAntialiasing(c.asked, c.color, c.depth), c.served)
            << int(c.asked) << " with colour " << uint32_t(c.color) << " depth " << uint32_t(c.depth);
    }
}

TEST(ApplicationRules, ThreadCountsTextureLimitAndSwapChainImages) {
    struct Threads {
        uint32_t hardware, compilers, builders, streams;
    };
    // From 4 threads on the rows fit half the threads for compilers, two fewer for builders and a
    // quarter for streams: 16 gives 8, 14 and 4. Below that the result is held at 1: for 3 threads
    // a quarter would be 0, and for 1 thread two fewer would wrap around in unsigned arithmetic.
    const Threads threads[] = {{1, 1, 1, 1}, {2, 1, 1, 1}, {3, 1, 1, 1}, {4, 2, 2, 1}, {8, 4, 6, 2}, {16, 8, 14, 4}};
    for (const Threads &t : threads) {
        const WorkerThreadCounts counts = workerThreadCounts(t.hardware);
        EXPECT_EQ(counts.shaderCompilers, t.compilers) << t.hardware;
        EXPECT_EQ(counts.ubershaderBuilders, t.builders) << t.hardware;
        EXPECT_EQ(counts.textureStreams, t.streams) << t.hardware;
    }

    constexpr uint64_t MiB = uint64_t(1) << 20;
    struct Limit {
        uint64_t memory, limit;
    };
    // Two thirds of the memory, but at least 512 MiB: 600 MiB would give 400 and is raised, 768
    // MiB gives exactly 512, and 769 MiB lands just above the floor. A device that reports 0 bytes
    // also gets the floor.
    const Limit limits[] = {{0, 512 * MiB},         {600 * MiB, 512 * MiB},      {768 * MiB, 512 * MiB},
                            {769 * MiB, 2 * 769 * MiB / 3}, {3072 * MiB, 2048 * MiB}, {10, 512 * MiB}};
    for (const Limit &l : limits) EXPECT_EQ(textureMemoryLimit(l.memory), l.limit) << l.memory;

    EXPECT_EQ(swapChainImageCount(Config::DisplayBuffering::Double), 2u);
    EXPECT_EQ(swapChainImageCount(Config::DisplayBuffering::Triple), 3u);
}

// XDG_DATA_HOME set to a folder for the test's lifetime.
class UserDataHome {
public:
    explicit UserDataHome(const std::filesystem::path &folder) {
        // Copied into a string before setenv runs, as the pointer from getenv need not stay valid
        // once the variable changes.
        if (const char *value = getenv("XDG_DATA_HOME")) previous = value;
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    // The environment belongs to the whole process, so it is put back for later tests; a variable
    // that was unset is removed again rather than set to an empty string.
    ~UserDataHome() {
        if (previous) {
            setenv("XDG_DATA_HOME", previous->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }

private:
    std::optional<std::string> previous;
};

TEST(ApplicationPaths, TheDataFolderIsTheUsersOrTheOneGivenAndIsMade) {
    testsupport::TempDir temp;
    // Declared after temp, so the variable is restored before temp is destroyed.
    const UserDataHome home(temp / "share");

    // The per-user data folder joined with the folder name, made with its parents.
    ApplicationOptions local;
    local.folderName = "velkor-vexel";
    // A decoy: with useLocalAppData left as it is, the per-user folder must win and this one must
    // not be made.
    local.dataPath = temp / "ignored";
    const Application fromUser(HostPointers{}, local);
    EXPECT_EQ(fromUser.dataPath, temp / "share" / "velkor-vexel");
    EXPECT_TRUE(std::filesystem::is_directory(fromUser.dataPath));
    EXPECT_FALSE(std::filesystem::exists(temp / "ignored"));
    EXPECT_EQ(fromUser.paths.base, fromUser.dataPath);
    EXPECT_EQ(fromUser.paths.games, fromUser.dataPath / "games");
    EXPECT_EQ(fromUser.paths.configuration, fromUser.dataPath / "vexel.json");
    EXPECT_EQ(fromUser.paths.imgui, fromUser.dataPath / "vexel-imgui.ini");
    EXPECT_EQ(fromUser.paths.log, fromUser.dataPath / "vexel.log");
    EXPECT_FALSE(std::filesystem::exists(fromUser.paths.games));

    // An explicit folder is used as given.
    ApplicationOptions given;
    given.useLocalAppData = false;
    given.dataPath = temp / "given" / "deeper";
    const Application fromOptions(HostPointers{}, given);
    EXPECT_EQ(fromOptions.dataPath, temp / "given" / "deeper");
    EXPECT_EQ(fromOptions.paths.configuration, temp / "given" / "deeper" / "vexel.json");
    EXPECT_TRUE(std::filesystem::is_directory(temp / "given" / "deeper"));

    // No folder: no paths, nothing made.
    ApplicationOptions none;
    none.useLocalAppData = false;
    const Application empty(HostPointers{}, none);
    EXPECT_TRUE(empty.paths.base.empty());
    EXPECT_TRUE(empty.paths.configuration.empty());
    EXPECT_TRUE(empty.paths.imgui.empty());
    // The two entries are share and given; the application without a folder added nothing.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 2);
    EXPECT_GE(fromUser.hardwareThreadCount, 1u);

    ApplicationPaths kept;
    kept.setBase(temp / "a");
    // An empty base clears base alone and leaves the derived paths as they were, so a filled
    // configuration path is no sign that a base is set.
    kept.setBase({});
    EXPECT_TRUE(kept.base.empty());
    EXPECT_EQ(kept.configuration, temp / "a" / "vexel.json");
}

TEST(ApplicationPaths, TheConfigurationIsSavedOnlyWhereItMayBe) {
    testsupport::TempDir temp;
    struct Case {
        const char *what;
        bool useFile;
        std::string folder;  // under the temporary folder; empty: none
        bool removeFirst;    // the folder is gone again before the save
        bool blockFolder;    // a file stands where the folder would be made
        bool saved;
    };
    const Case cases[] = {
        {"the folder made at construction", true, "plain", false, false, true},
        {"a folder removed since", true, "removed/inner", true, false, true},
        {"the file turned off", false, "off", false, false, false},
        {"no folder", true, "", false, false, false},
        {"a file in the folder's way", true, "blocked/inner", true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ApplicationOptions options;
        options.useLocalAppData = false;
        options.useConfigurationFile = c.useFile;
        if (!c.folder.empty()) options.dataPath = temp / c.folder;
        // Construction makes the data folder, which is why a case that wants it gone removes it
        // afterwards.
        Application application(HostPointers{}, options);
        application.userConfiguration.refreshRateTarget = 144;
        // The first component of "removed/inner" is "removed", so the whole tree goes and the save
        // has to make both levels again.
        if (c.removeFirst) std::filesystem::remove_all(temp / *std::filesystem::path(c.folder).begin());
        // Needs the removal just before: the file takes the name of the folder that construction
        // made, and a save cannot make a folder below a file.
        if (c.blockFolder) testsupport::write_text(temp / "blocked", "in the way");
        EXPECT_EQ(application.saveConfiguration(), c.saved);
        if (c.folder.empty()) continue;
        const std::filesystem::path file = temp / c.folder / "vexel.json";
        ASSERT_EQ(std::filesystem::exists(file), c.saved);
        if (!c.saved) continue;
        std::istringstream text(testsupport::read_text(file));
        Config read;
        // The text is parsed into a fresh record and compared as a whole, so a field lost in
        // writing or reading shows up when it differs from its default.
        ASSERT_TRUE(readUserConfiguration(read, text));
        EXPECT_EQ(read, application.userConfiguration);
    }
}

}  // namespace application_rules_test
} // namespace
