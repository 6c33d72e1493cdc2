// The game editor on lavapipe (validation on) in a real SDL window: inspector frames built by the
// State's flushes, paused screen updates and direct calls, drawn by the present thread and read
// back through the present hook. Controls are worked as a user's clicks would, through ImGui's
// remote activation of an item by its id; the pointer is moved for real for the picking.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "renderer/frame/game_editor_rules.h"
#include "renderer/frame/render_target.h"
#include "renderer/tools/debugger.h"
#include "tests/renderer/frame/present_window_fixture.h"

namespace {
namespace editor_window_test {

using namespace Vexel;
using namespace frametest;

// Counts the multisampling rebuilds the editor asks for.
class CountingApplication : public StateApplication {
public:
    void updateMultisampling() override { ++multisamplingUpdates; }
    int multisamplingUpdates = 0;
};

// Records the points the editor picks at.
class RecordingDebugger : public DebuggerTools {
public:
    void pickDrawCalls(Debugger &, Workload &, float x, float y) override { picks.push_back({x, y}); }
    std::vector<std::array<float, 2>> picks;
};

class EditorWindow : public InspectorWindowTest {
protected:
    // The rig presenting into the window, with the test's application and debugger; the host's
    // interface runs the queued actions, one per frame.
    void startEditor(bool developerMode, bool hostInterface, bool recordingDebugger = true) {
        startPresenting();
        rig->user.resolution = UserConfiguration::Resolution::Original;
        rig->user.developerMode = developerMode;
        application.userInterfaceActive = hostInterface;
        application.hostUserInterface = [this] { hostFrame(); };
        rig->state->external.application = &application;
        if (recordingDebugger) rig->state->external.debuggerTools = &debugger;
    }
    Inspector &inspector() { return *presentQueue->inspector; }

    // The host's window of one frame: the editor window is kept compact at the top left, so that
    // every control of a tab is on screen.
    void hostFrame() {
        ++hostFrames;
        hostFramePresentCounters.push_back(rig->state->presentCounter);
        ImGuiStyle &style = ImGui::GetStyle();
        style.ItemSpacing.y = 0.0f;
        style.FramePadding.y = 0.0f;
        ImGui::SetWindowPos("Game editor", ImVec2(0.0f, 0.0f));
        ImGui::SetWindowSize("Game editor", ImVec2(560.0f, 700.0f));
        if (!actions.empty()) {
            std::function<void()> action = std::move(actions.front());
            actions.pop_front();
            if (action) action();
        }
    }
    // A frame drawn by a real flush, then processed and presented.
    Picture flushAndShow() {
        runFills({{kA, kRed16}});
        return show(pictureRegisters(kA));
    }
    void frame() { rig->state->drawGameEditor(); }
    // Works an item as a click would: activated in the frame after the one that asks.
    void activate(ImGuiID id) {
        actions.push_back([id] { ImGui::ActivateItem(id); });
        frame();
        frame();
    }
    // An item of the editor window by its id path (tab bar, tab, label).
    static ImGuiID editorItem(std::initializer_list<const char *> path) {
        ImGuiID id = ImHashStr("Game editor");
        for (const char *part : path) id = ImHashStr(part, 0, id);
        return id;
    }
    static ImGuiID configurationItem(const char *label) { return editorItem({"##tabs", "Configuration", label}); }
    // Entry `index` of the open combo's list.
    static ImGuiID comboEntry(int index, const char *label) {
        return ImHashStr(label, 0, ImHashData(&index, sizeof(index), ImHashStr("##Combo_00")));
    }
    void chooseComboEntry(const char *combo, int index, const char *label) {
        actions.push_back([id = configurationItem(combo)] { ImGui::ActivateItem(id); });
        frame();
        actions.push_back([id = comboEntry(index, label)] { ImGui::ActivateItem(id); });
        frame();
        frame();
    }
    // Moves the pointer to (x, y) of the window and waits until SDL sees it there.
    bool pointAt(int x, int y) {
        SDL_WarpMouseInWindow(window->sdlWindow, x, y);
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (std::chrono::steady_clock::now() < deadline) {
            SDL_PumpEvents();
            int gx = 0, gy = 0, wx = 0, wy = 0;
            SDL_GetGlobalMouseState(&gx, &gy);
            SDL_GetWindowPosition(window->sdlWindow, &wx, &wy);
            if (SDL_GetMouseFocus() == window->sdlWindow && gx - wx == x && gy - wy == y) return true;
            SDL_Delay(1);
        }
        return false;
    }
    // A press of the button where the pointer is, then its release in the next frame.
    void click(uint8_t button) {
        SDL_Event event = {};
        event.type = SDL_MOUSEBUTTONDOWN;
        event.button.button = button;
        {
            std::lock_guard<std::recursive_mutex> lock(presentQueue->inspectorMutex);
            inspector().handleSdlEvent(&event);
        }
        frame();
        frame();
    }
    static bool windowActive(const char *name) {
        ImGuiWindow *w = ImGui::FindWindowByName(name);
        return w != nullptr && w->Active;
    }
    SharedQueueResources &shared() { return *rig->shared; }
    // A key pressed in one frame and released before the next.
    void pressKey(SDL_Scancode scancode, bool drawFrame = true) {
        SDL_Event event = {};
        event.type = SDL_KEYDOWN;
        event.key.keysym.scancode = scancode;
        {
            std::lock_guard<std::recursive_mutex> lock(presentQueue->inspectorMutex);
            inspector().handleSdlEvent(&event);
        }
        if (!drawFrame) return;
        frame();
        releaseKey(scancode);
    }
    void releaseKey(SDL_Scancode scancode) {
        SDL_Event event = {};
        event.type = SDL_KEYUP;
        event.key.keysym.scancode = scancode;
        std::lock_guard<std::recursive_mutex> lock(presentQueue->inspectorMutex);
        inspector().handleSdlEvent(&event);
    }

    CountingApplication application;
    RecordingDebugger debugger;
    std::deque<std::function<void()>> actions;
    int hostFrames = 0;
    std::vector<uint64_t> hostFramePresentCounters;
};

TEST_F(EditorWindow, InDeveloperModeAFlushDrawsTheGameEditorWithItsFourTabs) {
    startEditor(true, false);
    const Picture plain = flushAndShow();
    ASSERT_NE(install(), nullptr);
    flushAndShow(); // a new window is measured, unseen, in its first frame
    const Picture drawn = flushAndShow();
    ASSERT_EQ(drawn.pixels.size(), plain.pixels.size());

    ImGuiWindow *editor = ImGui::FindWindowByName("Game editor");
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->Active);
    ImGuiTabBar *tabs = GImGui->TabBars.GetByKey(ImHashStr("##tabs", 0, editor->ID));
    ASSERT_NE(tabs, nullptr);
    std::vector<std::string> names;
    for (const ImGuiTabItem &tab : tabs->Tabs) names.push_back(tabs->GetTabName(&tab));
    EXPECT_EQ(names, (std::vector<std::string>{"Configuration", "Textures", "Debugger", "Render"}));
    EXPECT_EQ(hostFrames, 0) << "the host's interface is off";

    // Where the window sits the picture changed, and nowhere else.
    const uint32_t x0 = uint32_t(editor->Pos.x), y0 = uint32_t(editor->Pos.y);
    const uint32_t x1 = uint32_t(editor->Pos.x + editor->Size.x), y1 = uint32_t(editor->Pos.y + editor->Size.y);
    uint32_t changedInside = 0, changedOutside = 0;
    for (uint32_t y = 0; y < drawn.height; ++y) {
        for (uint32_t x = 0; x < drawn.width; ++x) {
            const bool changed = drawn.pixels[size_t(y) * drawn.width + x] != plain.pixels[size_t(y) * plain.width + x];
            const bool inside = x + 2 >= x0 && x < x1 + 2 && y + 2 >= y0 && y < y1 + 2;
            (inside ? changedInside : changedOutside) += changed ? 1 : 0;
        }
    }
    EXPECT_GT(changedInside, (x1 - x0) * (y1 - y0) / 2);
    EXPECT_EQ(changedOutside, 0u);
}

TEST_F(EditorWindow, OutsideDeveloperModeOnlyTheHostsInterfaceIsDrawnUntilItsCountdownEnds) {
    startEditor(false, true);
    ASSERT_NE(install(), nullptr);
    flushAndShow();
    EXPECT_EQ(hostFrames, 1);
    EXPECT_EQ(ImGui::FindWindowByName("Game editor"), nullptr);

    // Closing: the host's interface stays for one more frame, then goes off and is not drawn.
    application.hostInterfaceState = 2;
    const int expectedFrames[] = {2, 3, 3};
    const bool expectedActive[] = {true, false, false};
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        runFills({{kA, kRed16}});
        EXPECT_EQ(hostFrames, expectedFrames[f]);
        EXPECT_EQ(application.userInterfaceActive.load(), expectedActive[f]);
    }
    EXPECT_EQ(application.hostInterfaceState.load(), 0);
}

// Lists the renderer does not recognise flush no frame. Once none has come for a while, each
// screen update draws the host's interface and presents it over the picture as it is; before
// that, and while frames come, only the flushes draw it.
TEST_F(EditorWindow, WithoutFlushedFramesScreenUpdatesDrawAndPresentTheHostsInterface) {
    startEditor(false, true);
    const VIRegisters vi = pictureRegisters(kA);
    const Picture plain = show(vi);
    ASSERT_NE(install(), nullptr);
    for (uint32_t k = 1; k < State::kScreensWithoutFrame; ++k) rig->state->updateScreen(vi, false);
    EXPECT_EQ(hostFrames, 0);

    auto hostWindow = [] {
        ImGui::SetNextWindowPos(ImVec2(40.0f, 40.0f));
        ImGui::SetNextWindowSize(ImVec2(200.0f, 120.0f));
        ImGui::Begin("Host window");
        ImGui::TextUnformatted("settings");
        ImGui::End();
    };
    Picture drawn;
    for (int f = 1; f <= 2; ++f) {  // a new window is measured, unseen, in its first frame
        SCOPED_TRACE(f);
        actions.push_back(hostWindow);
        drawn = show(vi, false);
        EXPECT_EQ(hostFrames, f);
    }
    ASSERT_EQ(drawn.pixels.size(), plain.pixels.size());
    size_t changed = 0;
    for (size_t i = 0; i < drawn.pixels.size(); ++i) changed += drawn.pixels[i] != plain.pixels[i] ? 1 : 0;
    EXPECT_GT(changed, size_t(200 * 120 / 2)) << "the host's window was not presented";

    // A flushed frame: the screen updates after it do not draw the interface again.
    runFills({{kA, kRed16}});
    const int afterFlush = hostFrames;
    rig->state->updateScreen(vi, false);
    EXPECT_EQ(hostFrames, afterFlush);
}

TEST_F(EditorWindow, WithoutAnInspectorNothingIsDrawnAndNothingCopied) {
    startEditor(true, true);
    uint64_t version = 0;
    {
        std::lock_guard<std::mutex> lock(shared().mutex);
        version = shared().userConfigVersion;
    }
    actions.push_back([this] { rig->user.antialiasing = UserConfiguration::Antialiasing::MSAA4X; });
    runFills({{kA, kRed16}});
    frame();
    EXPECT_EQ(hostFrames, 0);
    EXPECT_EQ(application.multisamplingUpdates, 0);
    std::lock_guard<std::mutex> lock(shared().mutex);
    EXPECT_EQ(shared().userConfigVersion, version);
}

TEST_F(EditorWindow, ConfigurationChangesReachTheSharedRecordAsTheirControlsSay) {
    startEditor(true, true);
    ASSERT_NE(install(), nullptr);
    flushAndShow();
    frame(); // the host's window has placed the editor
    auto userVersion = [&] {
        std::lock_guard<std::mutex> lock(shared().mutex);
        return shared().userConfigVersion;
    };

    {
        SCOPED_TRACE("Force Branch stays in the State's copy");
        const uint64_t before = userVersion();
        activate(configurationItem("Force Branch"));
        EXPECT_EQ(rig->enhancement.forceBranch, 1);
        std::lock_guard<std::mutex> lock(shared().mutex);
        EXPECT_EQ(shared().enhancementConfig.forceBranch, 0);
        EXPECT_EQ(shared().userConfigVersion, before);
    }
    {
        SCOPED_TRACE("the presentation mode pushes the enhancement configuration");
        chooseComboEntry("Mode##Presentation", 0, "Console");
        EXPECT_EQ(rig->enhancement.presentationMode, 0);
        std::lock_guard<std::mutex> lock(shared().mutex);
        EXPECT_EQ(shared().enhancementConfig.presentationMode, 0);
        EXPECT_EQ(shared().enhancementConfig.forceBranch, 1) << "the earlier change goes along";
    }
    {
        SCOPED_TRACE("a user-configuration checkbox pushes the validated record without a rebuild");
        rig->user.refreshRateTarget = 5; // below the limit: validation raises it
        {
            std::lock_guard<std::mutex> lock(shared().mutex);
            shared().rebuildTargets = false;
        }
        const uint64_t before = userVersion();
        activate(configurationItem("Three-Point Filtering"));
        EXPECT_FALSE(rig->user.threePointFiltering);
        EXPECT_EQ(rig->user.refreshRateTarget, UserConfiguration::MinimumRefreshRateTarget);
        EXPECT_TRUE(rig->state->userConfigurationChanged);
        std::lock_guard<std::mutex> lock(shared().mutex);
        EXPECT_GT(shared().userConfigVersion, before);
        EXPECT_FALSE(shared().userConfig.threePointFiltering);
        EXPECT_EQ(shared().userConfig.refreshRateTarget, UserConfiguration::MinimumRefreshRateTarget);
        EXPECT_FALSE(shared().rebuildTargets);
    }
    {
        SCOPED_TRACE("the resolution mode rebuilds the targets");
        chooseComboEntry("Resolution Mode", 2, "Manual");
        EXPECT_EQ(rig->user.resolution, UserConfiguration::Resolution::Manual);
        std::lock_guard<std::mutex> lock(shared().mutex);
        EXPECT_EQ(shared().userConfig.resolution, UserConfiguration::Resolution::Manual);
        EXPECT_TRUE(shared().rebuildTargets);
    }
    {
        SCOPED_TRACE("an emulator checkbox pushes the emulator configuration");
        activate(configurationItem("Copy with GPU"));
        EXPECT_EQ(rig->emulator.copyWithGPU, 0);
        std::lock_guard<std::mutex> lock(shared().mutex);
        EXPECT_EQ(shared().emulatorConfig.copyWithGPU, 0);
    }
    {
        SCOPED_TRACE("a sample count changed in the frame rebuilds the multisampling");
        actions.push_back([this] { rig->user.antialiasing = UserConfiguration::Antialiasing::MSAA4X; });
        frame();
        EXPECT_EQ(application.multisamplingUpdates, 1);
    }
}

TEST_F(EditorWindow, WithoutSampleLocationsAntialiasingCannotBeChosen) {
    startEditor(true, true);
    ASSERT_NE(install(), nullptr);
    flushAndShow();
    frame();
    ASSERT_FALSE(device()->getCapabilities().sampleLocations) << "lavapipe has no programmable sample locations";
    // Down the user configuration's controls: the combo is there, but disabled.
    const ImGuiID antialiasing = configurationItem("Antialiasing");
    int comboY = -1;
    for (int y = 20; y < 400 && comboY < 0; y += 3) {
        ASSERT_TRUE(pointAt(100, y));
        frame();
        if (GImGui->HoveredId == antialiasing) {
            comboY = y;
            EXPECT_TRUE(GImGui->HoveredIdDisabled);
        }
    }
    ASSERT_GE(comboY, 0) << "no Antialiasing combo";
    click(SDL_BUTTON_LEFT);
    EXPECT_FALSE(windowActive("##Combo_00")) << "the disabled combo opened its list";
    EXPECT_EQ(rig->user.antialiasing, UserConfiguration::Antialiasing::None);
    // The entries lavapipe's colour and depth formats both support.
    std::vector<std::string> labels;
    for (const AntialiasingEntry &entry :
         antialiasingEntries(device()->getSampleCountsSupported(RenderTarget::colorBufferFormat(false)),
                             device()->getSampleCountsSupported(RenderTarget::depthBufferFormat()))) {
        labels.push_back(entry.label);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"None", "MSAA 4X"}));
}

TEST_F(EditorWindow, ARightClickPicksAtItsPlaceInThePictureUnlessOverAWindow) {
    startEditor(true, true);
    ASSERT_NE(install(), nullptr);
    flushAndShow();
    frame();
    rig->state->lastVI = pictureRegisters(kA);
    ASSERT_TRUE(pointAt(640, 360)) << "the pointer did not reach the window";
    click(SDL_BUTTON_RIGHT);
    ASSERT_EQ(debugger.picks.size(), 1u);
    EXPECT_NEAR(debugger.picks[0][0], 160.0f, 0.01f);
    EXPECT_NEAR(debugger.picks[0][1], 120.0f, 0.01f);

    ASSERT_TRUE(pointAt(200, 200)) << "the pointer did not reach the editor window";
    click(SDL_BUTTON_RIGHT);
    EXPECT_EQ(debugger.picks.size(), 1u) << "a click over the editor window picked";
}

TEST_F(EditorWindow, WhileTheDebuggerIsPausedEachScreenUpdateDrawsTheEditorFirst) {
    startEditor(false, true);
    ASSERT_NE(install(), nullptr);
    flushAndShow();
    const int framesBefore = hostFrames;
    rig->state->debugger.paused = true;
    const VIRegisters vi = pictureRegisters(kA);
    for (int update = 1; update <= 2; ++update) {
        SCOPED_TRACE(update);
        const uint64_t before = rig->state->presentCounter;
        rig->state->updateScreen(vi, false);
        ASSERT_EQ(hostFrames, framesBefore + update);
        EXPECT_EQ(hostFramePresentCounters.back(), before) << "the editor was drawn after the republish";
        EXPECT_EQ(rig->state->presentCounter, before + 1);
        ASSERT_TRUE(waitPresented(rig->state->presentCounter));
        EXPECT_TRUE(presentQueue->records[presentQueue->previousPresentIndex()].paused);
    }
    rig->state->debugger.paused = false;
}

TEST_F(EditorWindow, TheRenderTabsCheckboxesSetTheWorkloadQueuesFlags) {
    startEditor(true, true);
    ASSERT_NE(install(), nullptr);
    flushAndShow();
    frame();
    activate(editorItem({"##tabs", "Render"}));
    frame(); // the tab is shown from the frame after its selection
    struct Case {
        const char *label;
        std::atomic<uint8_t> &flag;
    };
    const Case cases[] = {{"Ubershaders Only", rig->queue->ubershadersOnly},
                          {"Ubershaders Visible", rig->queue->ubershadersVisible}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(c.flag.load(), 0);
        activate(editorItem({"##tabs", "Render", c.label}));
        EXPECT_EQ(c.flag.load(), 1);
        activate(editorItem({"##tabs", "Render", c.label}));
        EXPECT_EQ(c.flag.load(), 0);
    }
}

TEST_F(EditorWindow, TheInstalledDebuggerPicksOpensAndPausesThroughTheEditor) {
    startEditor(true, true, false);
    ASSERT_NE(dynamic_cast<tools::DebuggerWindow *>(rig->state->external.debuggerTools), nullptr)
        << "set-up installed no debugger";
    ASSERT_NE(install(), nullptr);
    flushAndShow();
    frame();
    Debugger &debugger = rig->state->debugger;
    Workload &shown = rig->queue->workloads[rig->state->currentWorkloadIndex & 3];
    ASSERT_EQ(shown.framebufferPairCount, 1u);
    ASSERT_GE(shown.framebufferPairs[0].projectionCount, 1u);
    const Projection &fills = shown.framebufferPairs[0].projections[0];
    ASSERT_EQ(fills.type, uint32_t(ProjectionRectangle));
    ASSERT_EQ(fills.drawCallCount, 1u);

    // A right click over the filled picture lists the fill in the pick popup.
    rig->state->lastVI = pictureRegisters(kA);
    ASSERT_TRUE(pointAt(640, 360)) << "the pointer did not reach the window";
    click(SDL_BUTTON_RIGHT);
    EXPECT_EQ(debugger.pickedCalls, (std::vector<CallIndices>{{0, 0, 0}}));
    char popup[32];
    std::snprintf(popup, sizeof(popup), "##Popup_%08x", ImHashStr("##popupCallindices", 0, ImHashStr("Debug##Default")));
    ASSERT_TRUE(windowActive(popup)) << "no pick popup";

    // Choosing it brings the debugger forward with the call opened.
    activate(ImHashStr("Framebuffers #0 - Rectangle #0 - Call #0", 0, ImHashStr(popup)));
    frame();
    EXPECT_FALSE(windowActive(popup));
    ImGuiWindow *editor = ImGui::FindWindowByName("Game editor");
    ASSERT_NE(editor, nullptr);
    ImGuiTabBar *tabs = GImGui->TabBars.GetByKey(ImHashStr("##tabs", 0, editor->ID));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->SelectedTabId, editorItem({"##tabs", "Debugger"}));
    char region[64];
    std::snprintf(region, sizeof(region), "Game editor/##debugger_%08X", editorItem({"##tabs", "Debugger", "##debugger"}));
    ImGuiWindow *child = ImGui::FindWindowByName(region);
    ASSERT_NE(child, nullptr) << "the debugger region was not drawn";
    const int zero = 0;
    const ImGuiID pairId = ImHashData(&zero, sizeof(zero), child->ID);
    const ImGuiID projectionId = ImHashData(&zero, sizeof(zero), pairId);
    const ImGuiID callId = ImHashData(&zero, sizeof(zero), projectionId);
    EXPECT_NE(child->StateStorage.GetInt(ImHashStr("Call #0", 0, callId), 0), 0) << "the call is not open";

    // "Create draw call mod" there opens the library editor on the call's key.
    activate(ImHashStr("Create draw call mod", 0, callId));
    const DrawCallKey expected = tools::drawCallModKey(shown, shown.framebufferPairs[0].projections[0].drawCalls[0]);
    const DrawCallKey &edited = rig->state->drawCallLibraryEditor.preset.key;
    EXPECT_EQ(std::memcmp(&edited, &expected, sizeof(DrawCallKey)), 0) << "the edited preset has another key";
    EXPECT_EQ(edited.otherModeH, uint32_t(shown.framebufferPairs[0].projections[0].drawCalls[0].otherMode >> 32));

    // F4 pauses: screen updates show the last Workload again, marked paused, until F4 again.
    pressKey(SDL_SCANCODE_F4);
    ASSERT_TRUE(debugger.paused);
    const VIRegisters vi = pictureRegisters(kA);
    for (int update = 0; update < 2; ++update) {
        const uint64_t workloads = rig->state->workloadCounter;
        rig->state->updateScreen(vi, false);
        ASSERT_TRUE(waitPresented(rig->state->presentCounter));
        EXPECT_TRUE(presentQueue->records[presentQueue->previousPresentIndex()].paused);
        const Workload &repeated = rig->queue->workloads[rig->queue->previousWorkloadIndex()];
        EXPECT_EQ(repeated.paused, 1);
        EXPECT_EQ(repeated.workloadId, workloads + 1) << "the last Workload was not stamped again";
    }
    // The second F4 is read by the editor that the next paused screen update draws; from then on
    // screen updates no longer stamp the last Workload again.
    pressKey(SDL_SCANCODE_F4, false);
    rig->state->updateScreen(vi, false);
    releaseKey(SDL_SCANCODE_F4);
    EXPECT_FALSE(debugger.paused);
    const uint64_t workloads = rig->state->workloadCounter;
    rig->state->updateScreen(vi, false);
    EXPECT_EQ(rig->state->workloadCounter, workloads);
    show(vi);
    EXPECT_FALSE(presentQueue->records[presentQueue->previousPresentIndex()].paused);
}

}  // namespace editor_window_test
} // namespace
