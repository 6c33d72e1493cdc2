// The inspector host on lavapipe (validation on) in a real SDL window: ImGui frames built on the
// test's thread and drawn by the "Vexel Present" thread over the presented picture, read back
// through the present hook; the event routing with ImGui's capture flags; the frame mutex against
// the present thread; making and destroying the inspector while frames are presented; the
// layout file.
#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <imgui.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/safe_write.h"
#include "renderer/tools/gizmo_context.h"
#include "tests/renderer/frame/present_window_fixture.h"
#include "tests/support/temp_dir.h"

namespace {
namespace inspector_window_test {

using namespace Vexel;
using namespace frametest;

class InspectorWindow : public InspectorWindowTest {
protected:
    // One frame holding a 200 x 100 window at (10, 10).
    static void probeWindow() {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(200, 100));
        ImGui::Begin("Probe");
        ImGui::Text("Velkor");
        ImGui::End();
    }
    static void probeFrame(Inspector &inspector) {
        inspector.newFrame();
        probeWindow();
        inspector.endFrame();
    }

    // The picture of a red frame at kA, presented.
    Picture showRed() { return show(pictureRegisters(kA)); }
};

// Whether the pixels of [x0, x1) x [y0, y1) all differ from (or all equal) the reference's.
::testing::AssertionResult compareRegion(const Picture &picture, const Picture &reference, uint32_t x0, uint32_t y0,
                                         uint32_t x1, uint32_t y1, bool inside) {
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
            if (in != inside) continue;
            const bool same = picture.pixels[size_t(y) * picture.width + x] == reference.pixels[size_t(y) * reference.width + x];
            if (same == inside) {
                return ::testing::AssertionFailure() << (inside ? "unchanged" : "changed") << " at " << x << "," << y
                                                     << ": " << picture.at(x, y) << " against " << reference.at(x, y);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_F(InspectorWindow, AFrameIsDrawnWhereItsWindowIsAndNowhereElse) {
    startPresenting();
    runFills({{kA, kRed16}});
    const Picture plain = showRed();
    ASSERT_EQ(plain.width, 1280u);

    // An inspector that has built no frame yet records nothing.
    Inspector *inspector = install();
    ASSERT_NE(inspector, nullptr);
    const Picture before = showRed();
    ASSERT_EQ(before.pixels.size(), plain.pixels.size());
    EXPECT_EQ(before.pixels, plain.pixels);

    probeFrame(*inspector);
    const Picture drawn = showRed();
    ASSERT_EQ(drawn.pixels.size(), plain.pixels.size());
    // The window's anti-aliased edges may reach a pixel beyond its rectangle.
    EXPECT_TRUE(compareRegion(drawn, plain, 12, 12, 208, 108, true));
    EXPECT_TRUE(compareRegion(drawn, plain, 8, 8, 212, 112, false));
}

TEST_F(InspectorWindow, EventsAreTakenWhenImGuiWantsTheirInput) {
    std::unique_ptr<Inspector> inspector = makeInspector();
    ASSERT_NE(inspector, nullptr);
    auto frame = [&](bool capture) {
        inspector->newFrame();
        ImGui::CaptureKeyboardFromApp(capture);
        ImGui::CaptureMouseFromApp(capture);
        inspector->endFrame();
        // The flags asked for take effect with the next frame.
        inspector->newFrame();
        inspector->endFrame();
    };
    auto event = [](uint32_t type) {
        SDL_Event e = {};
        e.type = type;
        if (type == SDL_KEYDOWN || type == SDL_KEYUP) e.key.keysym.scancode = SDL_SCANCODE_A;
        if (type == SDL_MOUSEBUTTONDOWN || type == SDL_MOUSEBUTTONUP) e.button.button = SDL_BUTTON_LEFT;
        if (type == SDL_MOUSEWHEEL) e.wheel.y = 1;
        if (type == SDL_WINDOWEVENT) e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        return e;
    };
    struct Case {
        uint32_t type;
        bool wanted;     // while ImGui wants the keyboard and the mouse
        bool unwanted;   // while it wants neither
    };
    const Case cases[] = {
        {SDL_KEYDOWN, true, false},         {SDL_KEYUP, true, false},
        {SDL_MOUSEMOTION, true, false},     {SDL_MOUSEBUTTONDOWN, true, false},
        {SDL_MOUSEBUTTONUP, true, false},   {SDL_MOUSEWHEEL, true, false},
        {SDL_WINDOWEVENT, false, false},    {SDL_USEREVENT, false, false},
    };
    for (bool capture : {true, false}) {
        frame(capture);
        for (const Case &c : cases) {
            const SDL_Event e = event(c.type);
            EXPECT_EQ(inspector->handleSdlEvent(&e), capture ? c.wanted : c.unwanted)
                << "event type " << c.type << (capture ? " while captured" : " while not captured");
        }
    }
    EXPECT_FALSE(inspector->handleMessage(0x100, 0, 0));
}

TEST_F(InspectorWindow, ThePresentThreadWaitsForTheFrameBeingBuilt) {
    startPresenting();
    runFills({{kA, kRed16}});
    const Picture plain = showRed();
    Inspector *inspector = install();
    ASSERT_NE(inspector, nullptr);

    inspector->newFrame();
    probeWindow();
    const size_t before = frameCount();
    rig->state->updateScreen(pictureRegisters(kA), true);
    // The present thread holds the inspector mutex once it draws the inspector.
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    bool drawing = false;
    while (!drawing && std::chrono::steady_clock::now() < deadline) {
        drawing = !presentQueue->inspectorMutex.try_lock();
        if (!drawing) {
            presentQueue->inspectorMutex.unlock();
            std::this_thread::yield();
        }
    }
    ASSERT_TRUE(drawing) << "the present thread never reached the inspector";
    EXPECT_EQ(frameCount(), before) << "a frame was finished while the inspector frame was half built";
    inspector->endFrame();

    ASSERT_TRUE(waitPresented(rig->state->presentCounter));
    ASSERT_TRUE(waitFrames(before + 1));
    Picture drawn;
    {
        std::lock_guard<std::mutex> lock(captures.mutex);
        drawn = pictureOf(captures.frames.back());
    }
    EXPECT_TRUE(compareRegion(drawn, plain, 12, 12, 208, 108, true));
}

TEST_F(InspectorWindow, MadeAndDestroyedWhileFramesArePresented) {
    startPresenting();
    runFills({{kA, kRed16}});
    const VIRegisters vi = pictureRegisters(kA);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        rig->state->updateScreen(vi, true);
        Inspector *inspector = install();
        ASSERT_NE(inspector, nullptr);
        rig->state->updateScreen(vi, true);
        probeFrame(*inspector);
        rig->state->updateScreen(vi, true);
        {
            std::lock_guard<std::recursive_mutex> lock(presentQueue->inspectorMutex);
            presentQueue->inspector.reset();
        }
        rig->state->updateScreen(vi, true);
    }
    ASSERT_TRUE(waitPresented(rig->state->presentCounter));
    EXPECT_GT(frameCount(), 0u);
}

TEST_F(InspectorWindow, AFrameRunsTheGizmoContextsFrame) {
    std::unique_ptr<Inspector> inspector = makeInspector();
    ASSERT_NE(inspector, nullptr);
    GizmoContext &gizmo = *currentGizmoContext();
    // What a frame before left: its end and a primitive, which the frame start empties.
    gizmo.endFrameDone = true;
    const GizmoContext::Vertex point = {{1.0f, 2.0f, 3.0f}, 0, 0};
    gizmo.addPrimitive(GizmoContext::Points, false, &point);
    inspector->newFrame();
    EXPECT_FALSE(gizmo.endFrameDone);
    probeWindow();
    inspector->endFrame();
    EXPECT_TRUE(gizmo.endFrameDone);
    EXPECT_TRUE(gizmo.sortingFinished);
    EXPECT_TRUE(gizmo.drawLists.empty());
    EXPECT_TRUE(gizmo.extraDrawLists.empty());
}

// A window's place as the last inspector left it: the layout file is written where setIniPath
// names it and read back by the next inspector.
TEST_F(InspectorWindow, TheLayoutFileIsWrittenWhereSetIniPathNamesIt) {
    testsupport::TempDir folder;
    const std::filesystem::path file = folder / "vexel-imgui.ini";
    {
        std::unique_ptr<Inspector> inspector = makeInspector();
        ASSERT_NE(inspector, nullptr);
        inspector->setIniPath(file.wstring());
        probeFrame(*inspector);
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[Window][Probe]"), std::string::npos) << text;

    std::unique_ptr<Inspector> inspector = makeInspector();
    ASSERT_NE(inspector, nullptr);
    inspector->setIniPath(file.wstring());
    inspector->newFrame();
    ImGui::Begin("Probe");
    const ImVec2 place = ImGui::GetWindowPos();
    ImGui::End();
    inspector->endFrame();
    EXPECT_EQ(place.x, 10.0f);
    EXPECT_EQ(place.y, 10.0f);
}

// A FIFO named as the layout file is never waited on, neither read at the first frame nor written
// at the end: it is named, and the layout written at the end replaces it. One that is waited on
// is given a reader and a writer after a bound, so that the failure ends.
TEST_F(InspectorWindow, AFifoAsTheLayoutFileIsNamedAndNeverWaitedOn) {
    testsupport::TempDir folder;
    const std::filesystem::path file = folder / "vexel-imgui.ini";
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    std::unique_ptr<Inspector> inspector = makeInspector();
    ASSERT_NE(inspector, nullptr);
    testing::internal::CaptureStderr();
    auto used = std::async(std::launch::async, [&] {
        inspector->setIniPath(file.wstring());
        probeFrame(*inspector);
        inspector.reset();
    });
    const bool at_once = used.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!at_once) {
        const int reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
        ::close(::open(file.c_str(), O_WRONLY | O_NONBLOCK));
        used.wait();
        ::close(reader);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(at_once) << "the layout file was waited on";
    EXPECT_NE(err.find(file.string() + " is not a regular file (it is a FIFO); the windows are placed anew\n"),
              std::string::npos)
        << err;
    EXPECT_NE(testsupport::read_text(file).find("[Window][Probe]"), std::string::npos);
}

// Runs `work` on this thread without the rights that let root read any file, so that a file of
// mode 000 cannot be read, as it cannot by anyone else; false when they cannot be dropped.
template <typename Work> bool withoutReadOverride(Work work) {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2] = {};
    if (::syscall(SYS_capget, &header, saved) != 0) return false;
    __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    if (::syscall(SYS_capset, &header, lowered) != 0) return false;
    work();
    return ::syscall(SYS_capset, &header, saved) == 0;
}

// A layout file that is there but cannot be read (of mode 000, as another user's; larger than a
// layout) is the player's: the first save sets it aside, whole, and says where before the layout
// replaces it; the next inspector reads the new layout and sets nothing aside again.
TEST_F(InspectorWindow, AnUnreadableLayoutFileIsKeptBeforeALayoutReplacesIt) {
    const struct {
        const char *name;
        std::string bytes;
        mode_t mode;
    } cases[] = {
        {"of mode 000", "[Window][Kept]\nPos=1,2\n", 0},
        {"larger than a layout", std::string(5 << 20, 'x'), 0600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir folder;
        const std::filesystem::path file = folder / "vexel-imgui.ini";
        const std::filesystem::path kept = folder / "vexel-imgui.ini.bad";
        testsupport::write_text(file, c.bytes);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        std::unique_ptr<Inspector> inspector = makeInspector();
        ASSERT_NE(inspector, nullptr);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(withoutReadOverride([&] {
            if (c.mode == 0) {
                ASSERT_LT(::open(file.c_str(), O_RDONLY), 0) << "the file can still be read";
            }
            inspector->setIniPath(file.wstring());
        }));
        inspector->newFrame();
        probeWindow();
        ImGui::GetIO().WantSaveIniSettings = true;
        inspector->endFrame();
        inspector.reset();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(file.string() + " could not be read: it is kept as " + kept.string() +
                           ", and the window layout is saved anew\n"),
                  std::string::npos)
            << err;
        ASSERT_EQ(::chmod(kept.c_str(), 0600), 0) << "nothing was kept";
        EXPECT_EQ(testsupport::read_text(kept), c.bytes);
        EXPECT_NE(testsupport::read_text(file).find("[Window][Probe]"), std::string::npos);

        inspector = makeInspector();
        ASSERT_NE(inspector, nullptr);
        testing::internal::CaptureStderr();
        inspector->setIniPath(file.wstring());
        probeFrame(*inspector);
        inspector.reset();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(std::filesystem::exists(folder / "vexel-imgui.ini.bad2"));
    }
}

// A disk that takes the kept copy of a file but not the layout's temporary file: the writer fails
// on "vexel-imgui.ini.tmp" as a full disk does.
bool layoutTemporaryRefused(int fd, std::span<const uint8_t> bytes) {
    char name[256] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), name, sizeof name - 1);
    if (length > 0 && std::string_view(name, size_t(length)).ends_with("vexel-imgui.ini.tmp")) {
        errno = ENOSPC;
        return false;
    }
    return ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
}

// When the layout that is to replace a file that cannot be read cannot be written, the file stays
// at its name, whole, with a line that names it and the system's reason, and nothing is left set
// aside; the next save that can be written keeps it and replaces it.
TEST_F(InspectorWindow, AnUnreadableLayoutFileStaysAtItsNameWhenNoLayoutCanReplaceIt) {
    testsupport::TempDir folder;
    const std::filesystem::path file = folder / "vexel-imgui.ini";
    const std::string bytes(5 << 20, 'x');
    testsupport::write_text(file, bytes);
    const auto save = [&] {
        std::unique_ptr<Inspector> inspector = makeInspector();
        ASSERT_NE(inspector, nullptr);
        inspector->setIniPath(file.wstring());
        inspector->newFrame();
        probeWindow();
        ImGui::GetIO().WantSaveIniSettings = true;
        inspector->endFrame();
    };
    platform::set_safe_write_writer(&layoutTemporaryRefused);
    testing::internal::CaptureStderr();
    save();
    platform::set_safe_write_writer(nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(file.string() + ": No space left on device"), std::string::npos) << err;
    EXPECT_EQ(err.find("it is kept as"), std::string::npos) << err;
    EXPECT_TRUE(testsupport::read_text(file) == bytes) << "the file is not at its name, whole";
    EXPECT_FALSE(std::filesystem::exists(folder / "vexel-imgui.ini.bad"));

    testing::internal::CaptureStderr();
    save();
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("it is kept as " + (folder / "vexel-imgui.ini.bad").string()), std::string::npos) << err;
    EXPECT_TRUE(testsupport::read_text(folder / "vexel-imgui.ini.bad") == bytes) << "the copy is not whole";
    EXPECT_NE(testsupport::read_text(file).find("[Window][Probe]"), std::string::npos);
}

// The threads that wrote a safe write's bytes (and so flushed them to the disk).
std::mutex layoutWritersMutex;
std::vector<std::thread::id> layoutWriters;
bool recordLayoutWriter(int fd, std::span<const uint8_t> bytes) {
    {
        std::lock_guard<std::mutex> lock(layoutWritersMutex);
        layoutWriters.push_back(std::this_thread::get_id());
    }
    return ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
}

// A layout save asked for while frames are built is written, and flushed to the disk, by another
// thread than the one that builds the frames: the file holds the layout while the inspector lives.
TEST_F(InspectorWindow, LayoutSavesAreWrittenOffTheThreadThatBuildsTheFrames) {
    testsupport::TempDir folder;
    const std::filesystem::path file = folder / "vexel-imgui.ini";
    layoutWriters.clear();
    platform::set_safe_write_writer(&recordLayoutWriter);
    std::unique_ptr<Inspector> inspector = makeInspector();
    ASSERT_NE(inspector, nullptr);
    inspector->setIniPath(file.wstring());
    inspector->newFrame();
    probeWindow();
    ImGui::GetIO().WantSaveIniSettings = true;
    inspector->endFrame();
    {
        std::lock_guard<std::mutex> lock(layoutWritersMutex);
        for (const std::thread::id writer : layoutWriters) EXPECT_NE(writer, std::this_thread::get_id());
    }
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (testsupport::read_text(file).find("[Window][Probe]") == std::string::npos &&
           std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(testsupport::read_text(file).find("[Window][Probe]"), std::string::npos) << "no layout while it lives";
    probeFrame(*inspector);
    inspector.reset();
    platform::set_safe_write_writer(nullptr);
    std::lock_guard<std::mutex> lock(layoutWritersMutex);
    EXPECT_FALSE(layoutWriters.empty());
    for (const std::thread::id writer : layoutWriters) EXPECT_NE(writer, std::this_thread::get_id());
}

TEST_F(InspectorWindow, DirectXInspectorsAreRefusedOffWindows) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Inspector::create(device(), swapChain.get(), Inspector::APID3D12, window->sdlWindow), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "The inspector is not available: its Direct3D 12 back end is built only on Windows.\n");
}

}  // namespace inspector_window_test
} // namespace
