// The renderer application on lavapipe (validation on) with a real SDL Vulkan window: set-up
// results and messages per configuration, what exists after set-up and after end, the
// configuration file, and the operations the host drives against a set-up application.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory.h"
#include "renderer/app/application.h"
#include "renderer/app/texture_cache.h"
#include "renderer/display/interpreter.h"
#include "renderer/display/rdp.h"
#include "renderer/frame/inspector.h"
#include "renderer/frame/present_queue.h"
#include "renderer/frame/shared_queue_resources.h"
#include "renderer/frame/workload_queue.h"
#include "renderer/rhi/render_interface.h"
#include "renderer/shaders/raster_shader_compiler.h"
#include "tests/renderer/rhi/vulkan_test_support.h"
#include "tests/support/temp_dir.h"

namespace {
namespace application_window_test {

using namespace Vexel;
using namespace std::chrono_literals;
using Config = UserConfiguration;

// Upper limit for the waits below; each returns as soon as its condition holds, so the full time
// is spent just when something fails.
constexpr auto kBound = 20s;
constexpr const char *kMetalMessage = "Metal is not supported on this platform. Please select a different Graphics API.\n";
constexpr const char *kUnknownMessage = "Unknown Graphics API specified in configuration.\n";
constexpr const char *kNoInterfaceMessage = "Unable to initialize graphics API.\n";
constexpr const char *kNoDeviceMessage = "Unable to find compatible graphics device.\n";
constexpr const char *kNoInspectorMessage =
    "Inspector is not available: developer mode is not enabled in the configuration.\n";

// The named threads of the renderer that are alive, by name.
std::map<std::string, int> rendererThreads() {
    std::map<std::string, int> names;
    std::error_code error;
    // Linux lists each thread of the process here, with its name in comm. A thread that ends
    // between the listing and the read gives an empty name, which the prefix test drops along with
    // threads named otherwise.
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("Vexel ", 0) == 0) names[name]++;
    }
    return names;
}

// Until the renderer's threads are these (the threads name themselves once started, and a joined
// thread leaves the task list shortly after); bounded.
::testing::AssertionResult threadsBecome(const std::map<std::string, int> &expected) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    std::map<std::string, int> seen;
    while (std::chrono::steady_clock::now() < deadline) {
        seen = rendererThreads();
        // The maps must match exactly, so a thread too many keeps the wait going as much as one
        // too few.
        if (seen == expected) return ::testing::AssertionSuccess();
        std::this_thread::sleep_for(5ms);
    }
    std::ostringstream text;
    for (const auto &[name, count] : seen) text << name << " x" << count << "; ";
    return ::testing::AssertionFailure() << "threads: " << text.str();
}

SDL_Event keyDown(SDL_Scancode scancode, uint32_t type = SDL_KEYDOWN) {
    SDL_Event event = {};
    event.type = type;
    event.key.keysym.scancode = scancode;
    return event;
}

// The interrupt check of the host: counts calls and what the State had run by then.
struct InterruptChecks {
    // Static because the host's hook is a plain function without a context argument.
    static inline int calls = 0;
    static inline uint64_t listsRunAtCall = 0;
    // Set by setUp and cleared first thing in TearDown, so that check does not look at an
    // application that is being torn down there.
    static inline Application *application = nullptr;
    static void check() {
        ++calls;
        if (application != nullptr && application->state != nullptr) {
            listsRunAtCall = application->state->displayListCount;
        }
    }
};

// SDL and the console memory are shared by the suite, while each test gets its own window, folder,
// options and registers. A test adjusts host and options, then calls setUp, which builds and
// starts an application; SetUp, differing in one letter's case, is the framework's hook and starts
// none. One test may call setUp repeatedly, with app.reset() in between.
class ApplicationWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The driver is pinned before SDL starts, so that whatever loads Vulkan later finds
        // lavapipe.
        vulkantest::pinLavapipe(true);
        sdlReady_ = SDL_Init(SDL_INIT_VIDEO) == 0;
        if (!sdlReady_) sdlError_ = SDL_GetError();
        // One mapping serves the whole suite and is not cleared between tests, so a test writes
        // its commands before it runs them.
        rdram_ = platform::map_lazy(kRDRAMViewSize);
    }
    static void TearDownTestSuite() {
        SDL_Quit();
        platform::release_address_space(rdram_, kRDRAMViewSize);
        rdram_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(sdlReady_) << "no display server: " << sdlError_;
        ASSERT_NE(rdram_, nullptr);
        lines_.install();
        hostWindow_ = SDL_CreateWindow("Velkor application test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640,
                                       480, SDL_WINDOW_VULKAN);
        ASSERT_NE(hostWindow_, nullptr) << SDL_GetError();
        host.window = hostWindow_;
        host.rdram = rdram_;
        host.miInterrupt = &mi;
        // The application gets addresses into this fixture, so a value a test writes to vi is what
        // it reads as the console's registers.
        for (int i = 0; i < 14; ++i) host.viRegisters[i] = &vi[i];
        host.checkInterrupts = &InterruptChecks::check;
        InterruptChecks::calls = 0;
        options.useLocalAppData = false;
        options.dataPath = temp / "vexel";
        // What one case saved would be read by the next: the file is on only where a test says.
        options.useConfigurationFile = false;
    }
    // The application goes before the window it presents to, and the reported lines are taken last
    // so that those from its destruction count as well.
    void TearDown() override {
        InterruptChecks::application = nullptr;
        app.reset();
        SDL_DestroyWindow(hostWindow_);
        std::vector<std::string> reported = lines_.take();
        if (!anyLines) {
            EXPECT_EQ(reported, expectedLines);
        }
    }

    // A new application over the test's host pointers, configured by the host, set up; the result
    // and what set-up wrote on the standard error stream.
    uint32_t setUp(const std::function<void(Config &)> &configure = {}) {
        // The new application is built before the old one is released, so a test that sets up
        // again resets app first to keep two from being alive at once.
        app = std::make_unique<Application>(host, options);
        // The machine's cores are shared: a small machine's thread counts, and no idle GPU work.
        app->hardwareThreadCount = 4;
        app->userConfiguration.idleWorkActive = false;
        // Runs after the fixed settings, so a case can override them, and before setup, which
        // reads the configuration.
        if (configure) configure(app->userConfiguration);
        InterruptChecks::application = app.get();
        // The framework allows one capture of a stream at a time, so it is closed before setUp
        // returns.
        testing::internal::CaptureStderr();
        // 0 is success. The tests below expect 2 for an API this platform does not offer or does
        // not know, 3 when the interface cannot start and 4 when no device fits.
        const uint32_t result = app->setup(0);
        setupErrors = testing::internal::GetCapturedStderr();
        return result;
    }
    // Which of the set-up failure messages set-up wrote.
    std::vector<std::string> setupMessages() const {
        // Searches for the messages instead of comparing the whole text, as a driver may write to
        // the same stream. The result follows the order of this list, not that of the output.
        std::vector<std::string> found;
        for (const char *message : {kMetalMessage, kUnknownMessage, kNoInterfaceMessage, kNoDeviceMessage}) {
            if (setupErrors.find(message) != std::string::npos) found.push_back(message);
        }
        return found;
    }

    // Until the workload queue has processed every Workload the State handed over (bounded), and
    // has finished the pass that published the last id.
    bool waitProcessed() {
        WorkloadQueue &queue = *app->workloadQueue;
        const uint64_t id = app->state->workloadCounter;
        {
            std::unique_lock<std::mutex> lock(queue.idMutex);
            if (!queue.idCondition.wait_for(lock, kBound, [&] { return queue.lastProcessedId >= id; })) return false;
        }
        // The scope above has released idMutex by now, so the wait for idle does not hold up a
        // thread that needs it.
        queue.waitForIdle();
        return true;
    }
    Inspector *inspector() {
        // The lock guards the read, not the returned pointer, so callers just compare it with
        // null.
        std::lock_guard<std::recursive_mutex> lock(app->presentQueue->inspectorMutex);
        return app->presentQueue->inspector.get();
    }

    // Commands in console memory, two host-order words each.
    void writeCommands(uint32_t address, std::initializer_list<uint32_t> words) {
        // Each word takes 4 bytes: two words at 0x20000 end at 0x20008, the end address the raw
        // lists are run with. The range is not checked.
        std::memcpy(rdram_ + address, std::data(words), words.size() * 4);
    }
    // An empty raw RDP list: nothing runs.
    void runNothing() { app->processDisplayLists(rdram_, 0x30000, 0, false); }
    // A raw RDP list of a full sync, which hands the frame over; true once it was processed.
    bool runFrame() {
        writeCommands(0x20000, {0x29000000, 0});
        // A counter that did not move would let waitProcessed succeed at once on an older id, so
        // the increase is checked first.
        const uint64_t before = app->state->workloadCounter;
        app->processDisplayLists(rdram_, 0x20000, 0x20008, false);
        return app->state->workloadCounter > before && waitProcessed();
    }
    // Two frames of the inspector in which ImGui wants the keyboard (its wishes take effect with
    // the next frame), built as the game editor builds them.
    void captureKeyboard() {
        // Held across both frames, so the inspector cannot be replaced between them by code that
        // takes this mutex.
        std::lock_guard<std::recursive_mutex> lock(app->presentQueue->inspectorMutex);
        Inspector *made = app->presentQueue->inspector.get();
        // Leaves this helper and not the test, which goes on with the failure recorded.
        ASSERT_NE(made, nullptr);
        for (int frame = 0; frame < 2; ++frame) {
            made->newFrame();
            ImGui::CaptureKeyboardFromApp(true);
            made->endFrame();
        }
    }

    static inline bool sdlReady_ = false;
    static inline const char *sdlError_ = "";
    static inline uint8_t *rdram_ = nullptr;
    vulkantest::ReportedLines lines_;
    // Compared in TearDown; left empty, it makes a test fail on whatever line is reported, unless
    // anyLines is set.
    std::vector<std::string> expectedLines;  // reported by the render interface
    bool anyLines = false;                   // the test expects lines it does not check
    SDL_Window *hostWindow_ = nullptr;
    testsupport::TempDir temp;
    HostPointers host;
    ApplicationOptions options;
    uint32_t mi = 0;
    uint32_t vi[14] = {};
    std::unique_ptr<Application> app;
    std::string setupErrors;
};

TEST_F(ApplicationWindowTest, SetUpResultsAndMessagesFollowTheConfiguration) {
    using AA = Config::Antialiasing;
    struct Case {
        const char *what;
        std::function<void(Config &)> configure;
        uint32_t result;
        const char *message;  // null: none
        // What is served, not what was asked: 8 samples fall to None rather than to 4, although
        // the MSAA4X row shows that 4 work.
        AA antialiasing;      // after set-up
    };
    const Case cases[] = {
        {"Automatic", [](Config &) {}, 0, nullptr, AA::None},
        {"MSAA8X, which lavapipe does not offer", [](Config &c) { c.antialiasing = AA::MSAA8X; }, 0, nullptr,
         AA::None},
        {"MSAA4X", [](Config &c) { c.antialiasing = AA::MSAA4X; }, 0, nullptr, AA::MSAA4X},
        {"Metal", [](Config &c) { c.graphicsAPI = Config::GraphicsAPI::Metal; }, 2, kMetalMessage, AA::None},
#if defined(VELK_HAS_D3D12)
        {"Direct3D 12 over vkd3d, which takes no software adapter", [](Config &c) {
             c.graphicsAPI = Config::GraphicsAPI::D3D12;
         }, 4, kNoDeviceMessage, AA::None},
#else
        {"Direct3D 12, which this build has not", [](Config &c) { c.graphicsAPI = Config::GraphicsAPI::D3D12; }, 3,
         kNoInterfaceMessage, AA::None},
#endif
        {"API code 7", [](Config &c) { c.graphicsAPI = Config::GraphicsAPI(7); }, 2, kUnknownMessage, AA::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(setUp(c.configure), c.result);
        // The list must match exactly, so a row fails on a second message as well as on a wrong
        // one.
        EXPECT_EQ(setupMessages(), c.message != nullptr ? std::vector<std::string>{c.message}
                                                        : std::vector<std::string>{});
        EXPECT_EQ(app->userConfiguration.antialiasing, c.antialiasing);
        if (c.result == 0) {
            EXPECT_EQ(app->resolvedGraphicsAPI, 1);
            // The queue threads run once set-up succeeded, so the shared record is read under its
            // mutex.
            std::lock_guard<std::mutex> lock(app->sharedQueueResources->mutex);
            EXPECT_EQ(app->sharedQueueResources->userConfig.antialiasing, c.antialiasing);
        } else {
            EXPECT_EQ(app->device, nullptr);
            EXPECT_EQ(app->presentQueue, nullptr);
        }
        // The host destroys a failed application without ending it.
        app.reset();
    }
#if defined(VELK_HAS_D3D12)
    expectedLines = {"Unable to create a D3D12 device with the required features."};
#endif
}

TEST_F(ApplicationWindowTest, WithoutAVulkanDriverSetUpCannotInitializeTheAPI) {
    anyLines = true;  // the interface reports why it could not start
    // Both variables name a file that was not written, so the Vulkan loader finds no driver; older
    // loaders read the first, newer ones the second.
    setenv("VK_ICD_FILENAMES", (temp / "no-driver.json").c_str(), 1);
    setenv("VK_DRIVER_FILES", (temp / "no-driver.json").c_str(), 1);
    const uint32_t result = setUp([](Config &c) { c.graphicsAPI = Config::GraphicsAPI::Vulkan; });
    // Puts the driver back before the results are checked, as the environment outlives this test.
    vulkantest::pinLavapipe(true);
    EXPECT_EQ(result, 3u);
    EXPECT_EQ(setupMessages(), std::vector<std::string>{kNoInterfaceMessage});
    EXPECT_EQ(app->device, nullptr);
}

TEST_F(ApplicationWindowTest, SetUpStartsTheRendererAndEndReleasesIt) {
    // Double buffering asks for two images; the X server's surfaces (Xvfb's) take three at least.
    struct Case {
        Config::DisplayBuffering buffering;
        bool ownWindow;
        uint32_t leastImages, mostImages;
    };
    const Case cases[] = {{Config::DisplayBuffering::Double, false, 2, 3},
                          {Config::DisplayBuffering::Triple, false, 3, 3},
                          {Config::DisplayBuffering::Double, true, 2, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "buffering " << int(c.buffering) << (c.ownWindow ? ", own window" : ""));
        // Without a host window the application makes its own, titled "Vexel".
        host.window = c.ownWindow ? nullptr : hostWindow_;
        ASSERT_EQ(setUp([&](Config &config) { config.displayBuffering = c.buffering; }), 0u);
        ASSERT_NE(app->swapChain, nullptr);
        EXPECT_TRUE(app->swapChain->isValid());
        EXPECT_GE(app->swapChain->getTextureCount(), c.leastImages);
        EXPECT_LE(app->swapChain->getTextureCount(), c.mostImages);
        ASSERT_NE(app->window, nullptr);
        if (c.ownWindow) {
            EXPECT_TRUE(app->window->ownsWindow);
            EXPECT_STREQ(SDL_GetWindowTitle(app->window->sdlWindow), "Vexel");
        } else {
            EXPECT_EQ(app->window->sdlWindow, hostWindow_);
        }
        {
            std::lock_guard<std::mutex> lock(app->sharedQueueResources->mutex);
            EXPECT_EQ(app->sharedQueueResources->swapChainWidth, app->swapChain->getWidth());
            EXPECT_EQ(app->sharedQueueResources->swapChainHeight, app->swapChain->getHeight());
        }
        EXPECT_EQ(app->interpreter->state, app->state.get());
        EXPECT_EQ(app->state->external.application, app.get());
        EXPECT_EQ(app->state->external.swapChain, app->swapChain.get());
        EXPECT_NE(app->state->gpu, nullptr);
        EXPECT_NE(app->state->rdp->rdpListGBI, nullptr);
        // A four-thread machine: two shader compilers, one stream worker; the six uploaders, one
        // in each framebuffer renderer (the State's and the workload queue's) and one in each of
        // the workload queue's three transform passes.
        EXPECT_TRUE(threadsBecome({{"Vexel Buffer", 11},
                                   {"Vexel Shader", 2},
                                   {"Vexel Stream", 1},
                                   {"Vexel Texture", 1},
                                   {"Vexel Workload", 1},
                                   {"Vexel Idle", 1},
                                   {"Vexel Present", 1}}));

        app->end();
        // An empty map: not one named renderer thread may be left, or the next row would count it
        // along with its own.
        EXPECT_TRUE(threadsBecome({}));
        EXPECT_EQ(app->state, nullptr);
        // The interpreter outlives the State, so its pointer has to be cleared or it would dangle.
        EXPECT_EQ(app->interpreter->state, nullptr);
        EXPECT_EQ(app->presentQueue, nullptr);
        EXPECT_EQ(app->swapChain, nullptr);
        EXPECT_EQ(app->textureCache, nullptr);
        EXPECT_EQ(app->device, nullptr);
        EXPECT_EQ(app->renderInterface, nullptr);
        // The interpreter and the window record stay until the application goes.
        EXPECT_NE(app->interpreter, nullptr);
        EXPECT_NE(app->window, nullptr);
        app.reset();
    }
}

TEST_F(ApplicationWindowTest, TheConfigurationFileIsReadRewrittenOrLeftAlone) {
    const std::filesystem::path file = temp / "vexel" / "vexel.json";
    struct Case {
        const char *what;
        bool useFile;
        const char *contents;  // null: no file
        int32_t refreshRateTarget;  // of the member after set-up
        bool developerMode;
        bool rewritten;  // the file then holds the member
    };
    // Set-up starts from the host's 144. A garbled file replaces it with 60 and is rewritten; with
    // no file 144 stays and is written out; 5000 is read as 1000 while the file keeps its text;
    // with the file turned off the garbled text is neither read nor changed.
    const Case cases[] = {
        {"a garbled file", true, "{ \"configuration\": [ oops", 60, false, true},
        {"no file", true, nullptr, 144, false, true},
        {"a file out of limits", true, R"({"configuration": {"refreshRateTarget": 5000, "developerMode": true}})", 1000,
         true, false},
        {"the file turned off", false, "{ \"configuration\": [ oops", 144, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(temp / "vexel");
        std::filesystem::create_directories(temp / "vexel");
        if (c.contents != nullptr) testsupport::write_text(file, c.contents);
        options.useConfigurationFile = c.useFile;
        ASSERT_EQ(setUp([](Config &config) { config.refreshRateTarget = 144; }), 0u);
        EXPECT_EQ(app->userConfiguration.refreshRateTarget, c.refreshRateTarget);
        EXPECT_EQ(app->userConfiguration.developerMode, c.developerMode);
        if (c.rewritten) {
            std::istringstream text(testsupport::read_text(file));
            Config written;
            ASSERT_TRUE(readUserConfiguration(written, text));
            EXPECT_EQ(written, app->userConfiguration);
        } else {
            EXPECT_EQ(testsupport::read_text(file), c.contents);
        }
        app.reset();
    }
}

TEST_F(ApplicationWindowTest, AnEditorChangeIsSavedOnceTheWorkloadThreadTookItUp) {
    for (bool useFile : {true, false}) {
        SCOPED_TRACE(useFile ? "with the file" : "without the file");
        std::filesystem::remove_all(temp / "vexel");
        options.useConfigurationFile = useFile;
        ASSERT_EQ(setUp(), 0u);
        app->userConfiguration.refreshRateTarget = 75;
        // Does as an editor would: changes the record, then raises the flag that
        // processDisplayLists looks at, even for an empty list.
        app->state->userConfigurationChanged = true;
        // No Workload has been processed with the configuration yet: the request waits.
        runNothing();
        EXPECT_TRUE(app->state->userConfigurationChanged);

        // The frame lets the workload thread take up the configuration; the list after it finds
        // that done, saves and lowers the flag. With the file turned off the flag is lowered too,
        // but nothing is written.
        ASSERT_TRUE(runFrame());
        runNothing();
        EXPECT_FALSE(app->state->userConfigurationChanged);
        const std::filesystem::path file = temp / "vexel" / "vexel.json";
        ASSERT_EQ(std::filesystem::exists(file), useFile);
        if (useFile) {
            std::istringstream text(testsupport::read_text(file));
            Config written;
            ASSERT_TRUE(readUserConfiguration(written, text));
            EXPECT_EQ(written.refreshRateTarget, 75);
        }
        app.reset();
    }
}

TEST_F(ApplicationWindowTest, GraphicsTasksRaiseTheirInterrupts) {
    ASSERT_EQ(setUp(), 0u);
    Interpreter &interpreter = *app->interpreter;
    // Picks the command table by hand, so that the 0xDF000000 command written below is decoded by
    // this family.
    interpreter.currentGBI = &interpreter.gbiManager.familyTable(FamilyF3DEX2, 0, 0);
    writeCommands(0x10000, {0xDF000000, 0});  // a display list that ends at once
    writeCommands(0x20000, {0, 0});           // a raw RDP no-op
    struct Case {
        const char *what;
        bool paused;
        bool highLevel;
        uint32_t mi;
        int checks;
        uint64_t listsRun;
    };
    // The paused rows add 0x20 and one interrupt check, and the display list adds 0x01 and one
    // check: together 0x21 and two checks. A paused row runs nothing, so its count stays 0.
    const Case cases[] = {
        {"a display list", false, true, 0x01, 1, 1},
        {"a raw RDP list", false, false, 0x00, 0, 1},
        {"a display list while the debugger holds the frame", true, true, 0x21, 2, 0},
        {"a raw RDP list while the debugger holds the frame", true, false, 0x20, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mi = 0;
        InterruptChecks::calls = 0;
        // 99 cannot be mistaken for the 1 expected below, should the check not run.
        InterruptChecks::listsRunAtCall = 99;
        app->state->displayListCount = 0;
        app->state->debugger.paused = c.paused;
        const uint32_t timerIndex = app->displayListTimer.index();
        // A display list ends by its own command and gets the end 0; the raw list gets the address
        // behind its 8 bytes.
        app->processDisplayLists(rdram_, c.highLevel ? 0x10000 : 0x20000, c.highLevel ? 0 : 0x20008, c.highLevel);
        EXPECT_EQ(mi, c.mi);
        EXPECT_EQ(InterruptChecks::calls, c.checks);
        EXPECT_EQ(app->state->displayListCount, c.listsRun);
        // The SP interrupt of a display list comes after the list ran.
        if (c.highLevel && !c.paused) {
            EXPECT_EQ(InterruptChecks::listsRunAtCall, 1u);
        }
        // The timer's index runs through 120 places and advances for a display list that ran; from
        // 119 it would return to 0.
        EXPECT_EQ(app->displayListTimer.index(), (timerIndex + (c.highLevel && !c.paused ? 1 : 0)) % 120);
    }
}

TEST_F(ApplicationWindowTest, AScreenUpdateHandsTheMaskedRegistersToTheState) {
    for (bool developer : {false, true}) {
        SCOPED_TRACE(developer ? "developer mode" : "no developer mode");
        ASSERT_EQ(setUp([&](Config &c) { c.developerMode = developer; }), 0u);
        // Some words carry bits beyond their register's width to show the masking: 0xFF123456
        // becomes 0x123456 for the origin, 0x1ABC becomes 0xABC for the width, and 0xF401 becomes
        // 1 for v_current. The status, the burst and the registers from h_sync on pass unchanged.
        const uint32_t words[14] = {0xFFFF3200, 0xFF123456, 0x1ABC,     0xFFFF,     0xF401,     0xDEADBEEF, 0xFFFFF20D,
                                    0xABCDEF01, 0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00, 0x12345678, 0x9ABCDEF0};
        std::copy(std::begin(words), std::end(words), vi);
        const uint32_t timerIndex = app->screenUpdateTimer.index();
        app->updateScreen();
        const VIRegisters &seen = app->state->lastVI;
        EXPECT_EQ(seen.status, 0xFFFF3200u);
        EXPECT_EQ(seen.origin, 0x123456u);
        EXPECT_EQ(seen.width, 0xABCu);
        EXPECT_EQ(seen.v_intr, 0x3FFu);
        EXPECT_EQ(seen.v_current, 0x001u);
        EXPECT_EQ(seen.burst, 0xDEADBEEFu);
        EXPECT_EQ(seen.v_sync, 0x20Du);
        EXPECT_EQ(seen.h_sync, 0xABCDEF01u);
        EXPECT_EQ(seen.leap, 0x11223344u);
        EXPECT_EQ(seen.h_start, 0x55667788u);
        EXPECT_EQ(seen.v_start, 0x99AABBCCu);
        EXPECT_EQ(seen.v_burst, 0xDDEEFF00u);
        EXPECT_EQ(seen.x_scale, 0x12345678u);
        EXPECT_EQ(seen.y_scale, 0x9ABCDEF0u);
        EXPECT_EQ(app->screenUpdateTimer.index(), timerIndex + 1);
        // The event filter goes in front of SDL's only when the developer tools want events.
        EXPECT_EQ(app->window->filterInstalled, developer);
        app.reset();
    }
}

TEST_F(ApplicationWindowTest, DeveloperShortcutsAndTheirKeys) {
    ASSERT_EQ(setUp(), 0u);
    testing::internal::CaptureStdout();
    app->processDeveloperShortcut(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kNoInspectorMessage);
    EXPECT_EQ(inspector(), nullptr);

    auto flags = [&] {
        // The places match the keys F2, F3 and F4; flipped in the table is an index into this
        // array.
        return std::array<int, 3>{app->workloadQueue->debugFlag.load(), app->presentQueue->viewRDRAM.load(),
                                  app->textureCache->areReplacementsEnabled() ? 1 : 0};
    };
    const std::array<int, 3> initial = flags();
    struct Case {
        SDL_Scancode key;
        uint32_t type;
        bool developer;
        bool consumed;
        int flipped;  // the flag of F2, F3 or F4; -1 none
    };
    const Case cases[] = {
        {SDL_SCANCODE_F2, SDL_KEYDOWN, false, false, -1}, {SDL_SCANCODE_F4, SDL_KEYDOWN, false, false, -1},
        {SDL_SCANCODE_F2, SDL_KEYDOWN, true, true, 0},    {SDL_SCANCODE_F3, SDL_KEYDOWN, true, true, 1},
        {SDL_SCANCODE_F4, SDL_KEYDOWN, true, true, 2},    {SDL_SCANCODE_F2, SDL_KEYUP, true, false, -1},
        {SDL_SCANCODE_F5, SDL_KEYDOWN, true, false, -1},  {SDL_SCANCODE_A, SDL_KEYDOWN, true, false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "scancode " << c.key << " type " << c.type << " developer " << c.developer);
        app->userConfiguration.developerMode = c.developer;
        // Read anew for each row, since the flips of earlier rows stay in force.
        const std::array<int, 3> before = flags();
        SDL_Event event = keyDown(c.key, c.type);
        EXPECT_EQ(app->sdlEventFilter(&event), c.consumed);
        std::array<int, 3> expected = before;
        if (c.flipped >= 0) expected[c.flipped] ^= 1;
        EXPECT_EQ(flags(), expected);
    }
    EXPECT_NE(flags(), initial);

    // F1 in developer mode: the inspector, then none again.
    app->userConfiguration.developerMode = true;
    SDL_Event f1 = keyDown(SDL_SCANCODE_F1);
    EXPECT_TRUE(app->sdlEventFilter(&f1));
    EXPECT_NE(inspector(), nullptr);
    EXPECT_TRUE(app->inspectorJustOpened.load());
    EXPECT_TRUE(app->sdlEventFilter(&f1));
    EXPECT_EQ(inspector(), nullptr);

    // The native message slot knows the same keys.
    const int before = app->presentQueue->viewRDRAM.load();
    // Message 0x100 with key 114 flips the same view flag as F3 above; 0x101 with that key and
    // 0x100 with 116 are not consumed.
    EXPECT_TRUE(app->windowMessageFilter(0x100, 114, 0));
    EXPECT_EQ(app->presentQueue->viewRDRAM.load(), before ^ 1);
    EXPECT_FALSE(app->windowMessageFilter(0x101, 114, 0));
    EXPECT_FALSE(app->windowMessageFilter(0x100, 116, 0));

    // Through SDL: the filter a screen update installed takes the key, until the application ends.
    app->updateScreen();
    ASSERT_TRUE(app->window->filterInstalled);
    const int debug = app->workloadQueue->debugFlag.load();
    SDL_Event f2 = keyDown(SDL_SCANCODE_F2);
    // SDL_PushEvent returns 0 when the filter took the event and 1 when it was queued, which tells
    // the calls before and after end apart.
    EXPECT_EQ(SDL_PushEvent(&f2), 0);
    EXPECT_EQ(app->workloadQueue->debugFlag.load(), debug ^ 1);
    app->end();
    SDL_EventFilter filter = nullptr;
    void *data = nullptr;
    // Another filter may be in place by now, so the test is whether the current one still has this
    // window as its data.
    EXPECT_FALSE(SDL_GetEventFilter(&filter, &data) && data == app->window.get());
    EXPECT_EQ(SDL_PushEvent(&f2), 1);
    // After end the F2 event did get queued; it is dropped so that later tests do not find it.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

TEST_F(ApplicationWindowTest, EventsReachTheInspectorUnlessAFileDialogIsOpen) {
    ASSERT_EQ(setUp([](Config &c) { c.developerMode = true; }), 0u);
    app->processDeveloperShortcut(0);
    // A plain letter is consumed when ImGui asks for the keyboard, so the wish has to be set up
    // before the key is sent.
    captureKeyboard();
    SDL_Event key = keyDown(SDL_SCANCODE_A);
    EXPECT_TRUE(app->sdlEventFilter(&key));
    {
        // Counts as an open file dialog until the end of the block, and the letter key is then
        // left alone although ImGui still wants it.
        const FileDialog::OpenScope dialog;
        EXPECT_FALSE(app->sdlEventFilter(&key));
        // The shortcuts still work.
        SDL_Event f1 = keyDown(SDL_SCANCODE_F1);
        EXPECT_TRUE(app->sdlEventFilter(&f1));
        EXPECT_EQ(inspector(), nullptr);
        // Opens the inspector again; as a new one it has no keyboard wish yet, hence the second
        // captureKeyboard below.
        EXPECT_TRUE(app->sdlEventFilter(&f1));
    }
    // Outside developer mode only the host's interface opens the inspector to events.
    captureKeyboard();
    app->userConfiguration.developerMode = false;
    EXPECT_FALSE(app->sdlEventFilter(&key));
    app->userInterfaceActive = true;
    EXPECT_TRUE(app->sdlEventFilter(&key));
}

TEST_F(ApplicationWindowTest, TheHostInterfaceKeepsTheInspectorOnlyInDeveloperMode) {
    for (bool developer : {false, true}) {
        SCOPED_TRACE(developer ? "developer mode" : "no developer mode");
        ASSERT_EQ(setUp([&](Config &c) { c.developerMode = developer; }), 0u);
        // A nonzero start shows that opening the host interface resets the state to 0.
        app->hostInterfaceState = 5;
        app->setUserInterfaceActive(true);
        EXPECT_TRUE(app->userInterfaceActive.load());
        EXPECT_EQ(app->hostInterfaceState.load(), 0);
        EXPECT_NE(inspector(), nullptr);
        // Unlike F1, the host's way of opening does not raise this flag.
        EXPECT_FALSE(app->inspectorJustOpened.load());
        app->setUserInterfaceActive(false);
        EXPECT_FALSE(app->userInterfaceActive.load());
        EXPECT_EQ(inspector() != nullptr, developer);
        app.reset();
    }
    // Before set-up there is nothing to switch.
    Application idle(host, options);
    idle.setUserInterfaceActive(true);
    EXPECT_FALSE(idle.userInterfaceActive.load());
}

TEST_F(ApplicationWindowTest, MultisamplingStaysWithoutProgrammableSampleLocations) {
    ASSERT_EQ(setUp(), 0u);
    // The test rests on a device without this capability, so it stops if the driver has it.
    ASSERT_FALSE(app->device->getCapabilities().sampleLocations);
    ASSERT_TRUE(runFrame());  // takes up the first configuration and its target rebuild
    RasterUbershader *ubershader = app->rasterShaderCompiler->getUbershader();
    app->userConfiguration.antialiasing = Config::Antialiasing::MSAA4X;
    app->updateMultisampling();
    // The same pointer means that the shader was not built anew for the new sample count.
    EXPECT_EQ(app->rasterShaderCompiler->getUbershader(), ubershader);
    std::lock_guard<std::mutex> lock(app->sharedQueueResources->mutex);
    // The frame above used up the first rebuild, so a true here would come from
    // updateMultisampling.
    EXPECT_FALSE(app->sharedQueueResources->rebuildTargets);
}

TEST_F(ApplicationWindowTest, AChangedUserConfigurationGoesToTheSharedRecord) {
    ASSERT_EQ(setUp(), 0u);
    // Uses up the flags that set-up left, so those checked below come from updateUserConfig.
    ASSERT_TRUE(runFrame());
    app->userConfiguration.refreshRateTarget = 90;
    app->updateUserConfig();
    SharedQueueResources &shared = *app->sharedQueueResources;
    std::lock_guard<std::mutex> lock(shared.mutex);
    EXPECT_EQ(shared.userConfig.refreshRateTarget, 90);
    EXPECT_TRUE(shared.userConfigChanged);
    // Stays false until the workload thread takes the record up; no frame follows here, so it is
    // seen as updateUserConfig left it.
    EXPECT_FALSE(shared.userConfigApplied);
    EXPECT_TRUE(shared.rebuildTargets);
}

}  // namespace application_window_test
} // namespace
