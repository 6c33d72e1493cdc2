// The game editor: one inspector frame per call on the graphics thread, with the host's own
// interface, right-click picking of draw calls and the "Game editor" window; the configuration
// changes made in it then go to the record shared with the workload and present threads.
#include <imgui.h>

#include <algorithm>
#include <mutex>

#include "renderer/display/state.h"
#include "renderer/display/texture_cache.h"
#include "renderer/display/tool_services.h"
#include "renderer/frame/application_window.h"
#include "renderer/frame/game_editor_rules.h"
#include "renderer/frame/inspector.h"
#include "renderer/frame/present_queue.h"
#include "renderer/frame/render_target.h"
#include "renderer/frame/shared_queue_resources.h"
#include "renderer/frame/vi_renderer.h"
#include "renderer/frame/workload_queue.h"
#include "renderer/shaders/raster_shader_compiler.h"
#include "renderer/shaders/shader_library.h"

namespace Vexel {

namespace {

using C = EditorControl;

// Shared by the graphics API and colour format checks, so both restart cases read the same.
constexpr const char *kRestartNote = "You must restart the application for this change to be applied.";

// Edits an enum through a combo by treating its value as the item index, so the items must be
// listed in the order of the enumerators, counted from 0. In `items` a null ends each entry, and
// the literal's own terminator supplies the second null that ends the list. The field is written
// only in a frame where the user picks something, and the result says so.
template <typename Enum>
bool comboEnum(const char *label, Enum &field, const char *items) {
    int value = int(field);
    if (!ImGui::Combo(label, &value, items)) return false;
    field = Enum(value);
    return true;
}

// The configuration keeps these switches as bytes while ImGui edits a bool. Any nonzero byte shows
// as ticked; the byte is rewritten, as exactly 0 or 1, only when the box is clicked. The result is
// true only in that frame.
bool checkbox(const char *label, uint8_t &field) {
    bool value = field != 0;
    if (!ImGui::Checkbox(label, &value)) return false;
    field = value ? 1 : 0;
    return true;
}

// The text goes through "%s" because ImGui::Text takes a format string; a percent sign in a
// heading would otherwise be read as a conversion.
void heading(const char *text) {
    ImGui::Separator();
    ImGui::Text("%s", text);
    ImGui::Separator();
}

// A group of controls under a label, indented.
template <typename Body>
void group(const char *label, Body body) {
    ImGui::Text("%s", label);
    ImGui::Indent();
    body();
    ImGui::Unindent();
}

// Built anew for each frame, between the inspector's newFrame and endFrame and with the inspector
// mutex held. It owns nothing: what has to survive to the next frame lives in state.editor and
// state.debugger, and the controls write straight into the configuration objects behind
// `external`, noting in `changes` which ones were touched.
class GameEditor {
public:
    // `changes` belongs to the caller, which reads it after the editor is gone.
    GameEditor(State &state, Inspector &inspector, EditorChanges &changes)
        : state(state), external(state.external), inspector(inspector), changes(changes) {}

    // Input is handled before the window is laid out: the camera first, then picking, then the
    // popup of picked draw calls, whose answer decides whether the Debugger tab is brought forward
    // in this same frame.
    void draw() {
        StateApplication *application = external.application;
        // The exchange consumes the flag, so the free camera is switched off only in the first
        // frame after the inspector opens. A plain load would switch it off again every frame and
        // the user could never enable it.
        if (application != nullptr && application->inspectorJustOpened.exchange(false)) {
            state.debugger.freeCamera.enabled = false;
        }
        ImGuiIO &io = ImGui::GetIO();
        // Copies the ImGui input into the camera's own struct, so the camera code does not depend
        // on ImGui. The last mouse position is kept in state.editor because this object lasts a
        // single frame.
        if (state.debugger.freeCamera.enabled) {
            FreeCamera::MouseInput input;
            input.middleButton = io.MouseDown[ImGuiMouseButton_Middle];
            input.wantCaptureMouse = io.WantCaptureMouse;
            input.leftCtrl = io.KeyCtrl;
            input.leftAlt = io.KeyAlt;
            input.mouse[0] = io.MousePos.x;
            input.mouse[1] = io.MousePos.y;
            input.displaySize[0] = io.DisplaySize.x;
            input.displaySize[1] = io.DisplaySize.y;
            FreeCamera::processMouse(state.editor.lastMouse, state.debugger.freeCamera, input);
        }
        // WantCaptureMouse is set while ImGui uses the mouse, so a right click on an editor window
        // does not pick a draw call behind it.
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Right) && !io.WantCaptureMouse) pick(io);

        DebuggerTools *tools = external.debuggerTools;
        const bool selectDebugger = tools != nullptr && tools->drawCallIndicesPopup(state.debugger, editedWorkload());

        // ImGui requires End after Begin whatever Begin returns, whereas EndTabBar and EndTabItem
        // may be called only when their Begin returned true. That is why End stands outside the
        // conditions.
        ImGui::Begin("Game editor");
        if (ImGui::BeginTabBar("##tabs")) {
            if (ImGui::BeginTabItem("Configuration")) {
                drawConfiguration();
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Textures")) {
                drawTextures();
                ImGui::EndTabItem();
            }
            // SetSelected is passed only in a frame where the popup asked for it. Passing it
            // constantly would pin this tab and keep the user from switching to another.
            if (ImGui::BeginTabItem("Debugger", nullptr, selectDebugger ? ImGuiTabItemFlags_SetSelected : 0)) {
                drawDebugger();
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Render")) {
                drawRender();
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
        ImGui::End();
    }

private:
    // The Workload being recorded: the slot the last flush handed over, or the State's own.
    Workload &editedWorkload() {
        // The mask wraps the index onto slots 0 to 3, so index 5 means slot 1. Without a queue
        // there are no slots and the State's own workload is used.
        WorkloadQueue *queue = external.workloadQueue;
        return queue != nullptr ? queue->workloads[state.currentWorkloadIndex & 3] : state.workload();
    }

    // Turns the mouse position into a point of the emulated picture by rebuilding the rectangle
    // the picture occupies on screen, then lets the debugger tools look up the draw calls there.
    // The output rectangle and the picking point must use the same scale and the same pixel units,
    // or the pick lands beside the cursor.
    void pick(const ImGuiIO &io) {
        std::array<float, 4> scale = {1.0f, 1.0f, 0.0f, 0.0f};
        // The scale is shared with other threads, so it is copied under the mutex and the lock is
        // released before the geometry is worked out. Without a shared record the scale stays 1 by
        // 1, with zeros in the last two places.
        if (external.shared != nullptr) {
            std::lock_guard<std::mutex> lock(external.shared->mutex);
            scale = external.shared->resolutionScale;
        }
        // The multiplier can be typed in freely in the Configuration tab, so it is raised to at
        // least 1 below before it becomes unsigned; a negative value would otherwise turn into a
        // huge one.
        const int32_t downsample = external.userConfiguration != nullptr ? external.userConfiguration->downsampleMultiplier : 1;
        // The picture is laid out in the swap chain's pixels.
        const float sx = io.DisplayFramebufferScale.x, sy = io.DisplayFramebufferScale.y;
        // ImGui reports sizes and mouse positions in logical units. With a framebuffer scale of 2,
        // a 1280 x 720 display becomes 2560 x 1440 pixels and a mouse at (100, 50) becomes (200,
        // 100).
        const VIOutputRectangle output = VIRenderer::computeOutputRectangle(
            uint32_t(io.DisplaySize.x * sx), uint32_t(io.DisplaySize.y * sy), state.lastVI, scale,
            uint32_t(std::max(downsample, 1)));
        const std::array<float, 2> point = pickingPoint(io.MousePos.x * sx, io.MousePos.y * sy, output.viewport, scale);
        if (external.debuggerTools != nullptr) {
            external.debuggerTools->pickDrawCalls(state.debugger, editedWorkload(), point[0], point[1]);
        }
    }

    // A section appears only when its configuration object exists. The controls edit the live
    // object at once; `changes` merely records which controls moved, and drawGameEditor passes the
    // objects on after the frame.
    void drawConfiguration() {
        UserConfiguration *user = external.userConfiguration;
        EmulatorConfiguration *emulator = external.emulatorConfiguration;
        EnhancementConfiguration *enhancement = external.enhancementConfiguration;
        if (user != nullptr) drawUserConfiguration(*user);
        if (emulator != nullptr) {
            heading("Emulator Configuration (not persistent)");
            group("Dither", [&] {
                changes.track(C::PostBlendNoise, checkbox("Post Blend Noise", emulator->postBlendNoise));
                changes.track(C::PostBlendNoiseNegative,
                              checkbox("Post Blend Noise Negative", emulator->postBlendNoiseNegative));
            });
            group("Framebuffer", [&] {
                changes.track(C::RenderToRAM, checkbox("Render to RAM", emulator->renderToRAM));
                changes.track(C::CopyWithGPU, checkbox("Copy with GPU", emulator->copyWithGPU));
            });
        }
        if (enhancement != nullptr) {
            heading("Enhancement Configuration (not persistent)");
            group("Framebuffer", [&] {
                changes.track(C::ReinterpretationFixULS,
                              checkbox("Reinterpretation Fix ULS", enhancement->reinterpretationFixULS));
            });
            group("Presentation", [&] {
                // The part of the label from ## on is not displayed and only makes the ImGui ID
                // distinct. This field is a plain int, so the combo edits it without comboEnum.
                changes.track(C::PresentationMode, ImGui::Combo("Mode##Presentation", &enhancement->presentationMode,
                                                                "Console\0Skip Buffering\0Present Early\0"));
            });
            group("Rect", [&] {
                changes.track(C::FixLRWithScissor, checkbox("Fix LR with Scissor", enhancement->fixLRWithScissor));
            });
            group("F3DEX", [&] { changes.track(C::ForceBranch, checkbox("Force Branch", enhancement->forceBranch)); });
            group("S2DEX", [&] {
                changes.track(C::FixBilerpMismatch, checkbox("Fix Bilerp Mismatch", enhancement->fixBilerpMismatch));
                changes.track(C::FramebufferFastPath,
                              checkbox("Framebuffer Fast Path", enhancement->framebufferFastPath));
            });
            group("Textures", [&] { changes.track(C::ScaleLOD, checkbox("Scale LOD", enhancement->scaleLOD)); });
        }
    }

    // Controls that depend on a mode are tested after the mode's combo has run, so choosing Manual
    // shows the matching input in the same frame. A hidden input keeps its value for when Manual
    // is chosen again.
    void drawUserConfiguration(UserConfiguration &user) {
        using U = UserConfiguration;
        ImGui::NewLine();
        heading("User Configuration (persistent)");
        changes.track(C::GraphicsAPI, comboEnum("Graphics API", user.graphicsAPI, "D3D12\0Vulkan\0Metal\0Automatic\0"));
        // Availability is checked first, and the choice is resolved before it is compared with the
        // running API. Automatic therefore shows no restart note when it resolves to the API
        // already in use.
        if (!isGraphicsAPIAvailable(user.graphicsAPI)) {
            ImGui::Text("This API is not available on this platform!");
        } else if (int32_t(resolveGraphicsAPI(user.graphicsAPI)) != inspector.graphicsAPI()) {
            ImGui::Text("%s", kRestartNote);
        }
        changes.track(C::ResolutionMode,
                      comboEnum("Resolution Mode", user.resolution, "Original\0Window Integer Scale\0Manual\0"));
        if (user.resolution == U::Resolution::Manual) {
            // Steps of 0.0 leave out the plus and minus buttons. The integer inputs here pass 1
            // and 100 instead: a click steps by 1, a click with Ctrl held by 100.
            changes.track(C::ResolutionMultiplier,
                          ImGui::InputDouble("Resolution Multiplier", &user.resolutionMultiplier, 0.0, 0.0, "%.6f"));
        }
        changes.track(C::DownsampleMultiplier, ImGui::InputInt("Downsample Multiplier", &user.downsampleMultiplier, 1, 100));
        drawAntialiasing(user);
        changes.track(C::Filtering, comboEnum("Filtering", user.filtering, "Nearest\0Linear\0Pixel Scaling\0"));
        changes.track(C::AspectRatioMode, comboEnum("Aspect Ratio Mode", user.aspectRatio, "Original\0Expand\0Manual\0"));
        if (user.aspectRatio == U::AspectRatio::Manual) {
            changes.track(C::AspectRatio, ImGui::InputDouble("Aspect Ratio", &user.aspectTarget, 0.0, 0.0, "%.6f"));
        }
        changes.track(C::ExtendedAspectRatioMode, comboEnum("Extended GBI Aspect Ratio Mode", user.extAspectRatio,
                                                            "Original\0Expand\0Manual\0"));
        if (user.extAspectRatio == U::AspectRatio::Manual) {
            changes.track(C::ExtendedAspectRatio, ImGui::InputDouble("Extended GBI Aspect Ratio", &user.extAspectTarget,
                                                                     0.0, 0.0, "%.6f"));
        }
        changes.track(C::Upscale2DMode, comboEnum("Upscale 2D Mode", user.upscale2D, "Original\0Scaled Only\0All\0"));
        changes.track(C::RefreshRateMode, comboEnum("Refresh Rate Mode", user.refreshRate, "Original\0Display\0Manual\0"));
        if (user.refreshRate == U::RefreshRate::Manual) {
            changes.track(C::RefreshRateTarget, ImGui::InputInt("Refresh Rate Target", &user.refreshRateTarget, 1, 100));
        }
        changes.track(C::ColorFormat, comboEnum("Color Format", user.internalColorFormat, "Standard\0High\0Automatic\0"));
        // A negative value means nothing has been noted yet. The format seen when this tab is
        // first drawn becomes the baseline, so the note disappears again if the user goes back to
        // it.
        if (state.editor.firstColorFormat < 0) state.editor.firstColorFormat = int32_t(user.internalColorFormat);
        if (int32_t(user.internalColorFormat) != state.editor.firstColorFormat) ImGui::Text("%s", kRestartNote);
        // track must stay on the left of the && so that the change is recorded even when there is
        // no shader library.
        if (changes.track(C::HardwareResolve,
                          comboEnum("Hardware Resolve", user.hardwareResolve, "Disabled\0Enabled\0Automatic\0")) &&
            external.shaderLibrary != nullptr) {
            // Enabled and Automatic both set the flag; only Disabled clears it. The library is
            // updated here directly, apart from the configuration push that follows the frame.
            external.shaderLibrary->usesHardwareResolve = user.hardwareResolve != U::HardwareResolve::Disabled;
        }
        changes.track(C::ThreePointFiltering, ImGui::Checkbox("Three-Point Filtering", &user.threePointFiltering));
        changes.track(C::HighPerformanceState, ImGui::Checkbox("High Performance State", &user.idleWorkActive));
    }

    // Offers the sample counts worked out from what the device supports for the colour and the
    // depth format together, since a multisampled target needs both. The present queue is used
    // without a check because drawGameEditor returns early when there is none.
    void drawAntialiasing(UserConfiguration &user) {
        static constexpr const char *kLabels[] = {"None", "MSAA 2X", "MSAA 4X", "MSAA 8X"};
        RenderDevice *device = external.presentQueue->setup.device;
        std::vector<AntialiasingEntry> entries;
        bool sampleLocations = false;
        if (device != nullptr) {
            // The colour format depends on whether HDR targets are in use, and so may the
            // supported sample counts. Without a library the standard format is asked about.
            const bool hdr = external.shaderLibrary != nullptr && external.shaderLibrary->usesHDR;
            entries = antialiasingEntries(device->getSampleCountsSupported(RenderTarget::colorBufferFormat(hdr)),
                                          device->getSampleCountsSupported(RenderTarget::depthBufferFormat()));
            sampleLocations = device->getCapabilities().sampleLocations;
        }
        const int32_t current = int32_t(user.antialiasing);
        // Without sample locations the combo is greyed out: it still shows the current setting but
        // cannot be opened. The same happens without a device, where the entry list is empty as
        // well.
        ImGui::BeginDisabled(!sampleLocations);
        // The clamp keeps the index within the four labels even if the configuration holds a value
        // outside 0 to 3.
        if (ImGui::BeginCombo("Antialiasing", kLabels[std::clamp(current, 0, 3)])) {
            for (const AntialiasingEntry &entry : entries) {
                const bool selected = entry.value == current;
                if (ImGui::Selectable(entry.label, selected)) {
                    user.antialiasing = UserConfiguration::Antialiasing(entry.value);
                    // A Selectable reports a click, not a change, so this marks the setting even
                    // when the current entry is clicked again. drawGameEditor passes on the sample
                    // counts before and after the frame along with the marks.
                    changes.mark(C::Antialiasing);
                }
                if (selected) ImGui::SetItemDefaultFocus();
            }
            ImGui::EndCombo();
        }
        ImGui::EndDisabled();
    }

    // Works from one snapshot of the pack state taken at the start. A button that loads or unloads
    // packs shows its effect on the list in a later frame.
    void drawTextures() {
        TextureCache *cache = external.textureCache;
        const TextureCache::PackState packs = cache != nullptr ? cache->packState() : TextureCache::PackState();
        for (const std::string &path : packs.paths) ImGui::Text("Texture replacement path: %s", path.c_str());
        // Without a cache the snapshot is a default one with no paths, so `loaded` implies a cache
        // and the blocks it guards use the pointer without testing it.
        const bool loaded = !packs.paths.empty();
        if (loaded) {
            ImGui::BeginDisabled(!packs.editable);
            int shift = int(packs.defaultShift);
            if (ImGui::Combo("Default Shift", &shift, "None\0Half\0")) cache->setPackDefaultShift(uint32_t(shift));
            int operation = int(packs.defaultOperation);
            if (ImGui::Combo("Default Operation", &operation, "Preload\0Stream\0Stall\0")) {
                cache->setPackDefaultOperation(uint32_t(operation));
            }
            // Tests the local value, which the combo has just updated, so the warning follows the
            // choice in the same frame instead of waiting for the next snapshot. Index 1 is Stream
            // in the list above.
            if (operation != 1) {
                ImGui::Text("Operation modes other than 'Stream' are not good for performance.");
                ImGui::Text("Only set this if you know what you're doing!");
            }
            if (!packs.editable) ImGui::Text("Properties can only be edited when loading a texture pack as a single directory.");
            ImGui::EndDisabled();
        }
        // A negative height means the remaining height less that amount, which leaves 64 units at
        // the bottom for the rows of buttons.
        ImGui::BeginChild("##textureReplacements", ImVec2(0.0f, -64.0f));
        ImGui::EndChild();

        const FileFilterList filters = {FileFilter("VXZ Files", "vxz")};
        auto load = [&](std::vector<std::wstring> paths) {
            if (cache != nullptr && !paths.empty()) cache->loadPacks(paths);
        };
        // Asks again and again until a dialog returns an empty path, and collects the answers in
        // order. Choosing A, then B, then cancelling gives {A, B}; cancelling at once gives an
        // empty list, which `load` ignores, so the loaded packs stay as they are.
        auto untilCancelled = [](auto ask) {
            std::vector<std::wstring> paths;
            for (std::wstring path = ask(); !path.empty(); path = ask()) paths.push_back(std::move(path));
            return paths;
        };
        if (ImGui::Button("Load pack")) {
            const std::wstring path = FileDialog::getOpenFilename(filters);
            if (!path.empty()) load({path});
        }
        ImGui::SameLine();
        if (ImGui::Button("Load directory")) {
            const std::wstring path = FileDialog::getDirectoryPath();
            if (!path.empty()) load({path});
        }
        ImGui::SameLine();
        if (ImGui::Button("Save directory") && cache != nullptr) cache->savePackDatabase();
        ImGui::SameLine();
        // The directory doubles as the switch: empty means no dumping. That is why a cancelled
        // dialog must not be stored, and why stopping simply clears it.
        if (state.textureDumpDirectory.empty()) {
            if (ImGui::Button("Start dumping textures")) {
                const std::wstring directory = FileDialog::getDirectoryPath();
                if (!directory.empty()) {
                    state.textureDumpDirectory = directory;
                    // Hashes noted during an earlier dump are dropped, so they do not carry over
                    // to the newly chosen directory.
                    if (state.textureManager != nullptr) state.textureManager->clearDumpedHashes();
                }
            }
        } else if (ImGui::Button("Stop dumping textures")) {
            state.textureDumpDirectory.clear();
        }
        if (packs.editable) {
            ImGui::SameLine();
            if (ImGui::Button("Remove unused entries")) cache->removeUnusedPackEntries();
        }
        if (loaded) {
            ImGui::SameLine();
            if (ImGui::Button("Unload textures")) cache->unloadPacks();
        }
        if (ImGui::Button("Load packs")) load(untilCancelled([&] { return FileDialog::getOpenFilename(filters); }));
        ImGui::SameLine();
        if (ImGui::Button("Load directories")) load(untilCancelled([] { return FileDialog::getDirectoryPath(); }));
    }

    void drawDebugger() {
        DebuggerTools *tools = external.debuggerTools;
        if (tools == nullptr) return;
        // Stands in when the framebuffer manager has no tile copy map. Being a named object of the
        // same const type, it lets the conditional below yield a reference rather than a copy of
        // the map.
        static const std::map<uint64_t, TileCopy> noTileCopies;
        const std::map<uint64_t, TileCopy> *tileCopies = state.framebufferManager().tileCopyMap();
        DrawCallKey key;
        bool createMod = false;
        // `key` and `createMod` are outputs of the call: when the tools set createMod, `key` names
        // the draw call to open in the library editor.
        tools->draw(state.debugger, state.lastVI, editedWorkload(), tileCopies != nullptr ? *tileCopies : noTileCopies,
                    external.textureCache, key, createMod);
        if (createMod) state.drawCallLibraryEditor.openCall(key);
    }

    // The timers, the average texts and the chart's names, colours and visibility switches are
    // parallel arrays with one index. A new timer has to be inserted at the same place in each of
    // them, and the line count has to grow with them.
    void drawRender() {
        PresentQueue &present = *external.presentQueue;
        WorkloadQueue *queue = external.workloadQueue;
        StateApplication *application = external.application;
        const ProfilingTimer *timers[GameEditorState::FrametimeLineCount] = {
            &present.presentTimer,
            queue != nullptr ? &queue->processTimer : nullptr,
            queue != nullptr ? &queue->interpolationTimer : nullptr,
            queue != nullptr ? &queue->workloadTimer : nullptr,
            application != nullptr ? &application->displayListTimer : nullptr,
            &state.displayListTimer,
            application != nullptr ? &application->screenUpdateTimer : nullptr,
            &state.viChangedTimer,
            &state.updateScreenTimer,
        };
        // The averages and texture pool figures are skipped together with the chart when it is
        // scrolled out of view.
        if (drawFrametimes(timers)) {
            static constexpr const char *kAverages[GameEditorState::FrametimeLineCount] = {
                "Average Present (OS): %fms (%.1f FPS)\n",
                "Average Renderer: %fms (%.1f FPS)\n",
                "Average Matching (CPU): %fms (%.1f FPS)\n",
                "Average Workload: %fms (%.1f FPS)\n",
                "Average Display List (API): %fms (%.1f FPS)\n",
                "Average Display List (CPU): %fms (%.1f FPS)\n",
                "Average Update Screen (API): %fms (%.1f FPS)\n",
                "Average Update Screen (VI Changed): %fms (%.1f FPS)\n",
                "Average Update Screen (CPU): %fms (%.1f FPS)\n",
            };
            for (uint32_t i = 0; i < GameEditorState::FrametimeLineCount; ++i) {
                const double average = timers[i] != nullptr ? timers[i]->average() : 0.0;
                // The average is in milliseconds, so the rate is 1000 divided by it: 16 ms reads
                // as 62.5 FPS.
                ImGui::Text(kAverages[i], average, 1000.0 / average);
            }
            ImGui::NewLine();
            TextureCache *cache = external.textureCache;
            const TextureCache::MemoryTotals totals = cache != nullptr ? cache->memoryTotals() : TextureCache::MemoryTotals();
            // Byte counts are shown in units of 1024 x 1024, so 268435456 bytes read as 256.0 MB.
            // The stream time below goes from microseconds to milliseconds, 2500 becoming 2.5.
            constexpr double kMiB = 1024.0 * 1024.0;
            ImGui::Text("Texture Pool Used: %.1f MB\n", double(totals.used) / kMiB);
            ImGui::Text("Texture Pool Cached: %.1f MB\n", double(totals.cached) / kMiB);
            ImGui::Text("Texture Pool Limit: %1.f MB\n", double(totals.limit) / kMiB);
            const uint64_t stream = cache != nullptr ? cache->averageStreamLoadMicroseconds() : 0;
            ImGui::Text("Average Texture Stream: %fms\n", double(stream) / 1000.0);
        }
        RasterShaderCompiler *compiler = external.rasterShaderCompiler;
        ImGui::Text("Specialized Shaders: %u", compiler != nullptr ? compiler->specializedShaderCount() : 0u);
        // These two switches are atomics on the queue and bypass the configuration push. They are
        // read afresh each frame and written only on a click, so an idle frame does not overwrite
        // a value set elsewhere.
        if (queue != nullptr) {
            bool only = queue->ubershadersOnly.load() != 0;
            if (ImGui::Checkbox("Ubershaders Only", &only)) queue->ubershadersOnly.exchange(only ? 1 : 0);
            bool visible = queue->ubershadersVisible.load() != 0;
            if (ImGui::Checkbox("Ubershaders Visible", &visible)) queue->ubershadersVisible.exchange(visible ? 1 : 0);
        }
        // Shows the API the inspector is running on, which can differ from the configured one
        // until the application restarts.
        switch (inspector.graphicsAPI()) {
        case 0: ImGui::Text("Graphics API: D3D12"); break;
        case 1: ImGui::Text("Graphics API: Vulkan"); break;
        case 2: ImGui::Text("Graphics API: Metal"); break;
        default: ImGui::Text("Graphics API: Unknown"); break;
        }
        const PresentQueueSetup &setup = present.setup;
        ImGui::Text("Display Refresh Rate (OS): %d\n", setup.window != nullptr ? int(setup.window->refreshRate()) : 0);
        RenderDevice *device = setup.device;
        // What follows describes the device, so the tab ends here without one.
        if (device == nullptr) return;
        const RenderDeviceCapabilities &capabilities = device->getCapabilities();
        const RenderDeviceDescription &description = device->getDescription();
        if (capabilities.displayTiming && setup.swapChain != nullptr) {
            ImGui::Text("Display Refresh Rate (RHI): %d\n", int(setup.swapChain->getRefreshRate()));
        }
        ImGui::Text("Vendor ID: 0x%08x", description.vendorId);
        ImGui::Text("Driver Version: 0x%016llx", static_cast<unsigned long long>(description.driverVersion));
        ImGui::Text("Raytracing: %d", int(capabilities.raytracing));
        ImGui::Text("Raytracing State Update: %d", int(capabilities.raytracingStateUpdate));
        ImGui::Text("Sample Locations: %d", int(capabilities.sampleLocations));
        ImGui::Text("Descriptor Indexing: %d", int(capabilities.descriptorIndexing));
        ImGui::Text("Scalar Block Layout: %d", int(capabilities.scalarBlockLayout));
        ImGui::Text("Present Wait: %d", int(capabilities.presentWait));
        ImGui::Text("Display Timing: %d", int(capabilities.displayTiming));
        ImGui::Text("Prefer HDR: %d", int(capabilities.preferHDR));
    }

    // The "Frametimes" chart, full width; false when it is not shown (scrolled out of view).
    bool drawFrametimes(const ProfilingTimer *const (&timers)[GameEditorState::FrametimeLineCount]) {
        static constexpr const char *kNames[GameEditorState::FrametimeLineCount] = {
            "Present", "Renderer", "Matching", "Workload", "Display List (API)", "Display List (CPU)",
            "Update Screen (API)", "Update Screen (VI Changed)", "Update Screen (CPU)",
        };
        static constexpr ImU32 kColors[GameEditorState::FrametimeLineCount] = {
            IM_COL32(230, 80, 80, 255),  IM_COL32(80, 200, 80, 255),  IM_COL32(90, 140, 240, 255),
            IM_COL32(230, 200, 60, 255), IM_COL32(200, 90, 220, 255), IM_COL32(60, 210, 210, 255),
            IM_COL32(240, 150, 60, 255), IM_COL32(170, 170, 170, 255), IM_COL32(250, 250, 250, 255),
        };
        constexpr float kHeight = 160.0f;
        constexpr double kTopMilliseconds = 20.0;
        ImGui::Text("Frametimes");
        const ImVec2 size(ImGui::GetContentRegionAvail().x, kHeight);
        // The size is tested from the current cursor position. When the chart is hidden, a dummy
        // of the same size still takes its place; otherwise the content height would shrink and
        // the scroll position would jump.
        if (!ImGui::IsRectVisible(size)) {
            ImGui::Dummy(size);
            return false;
        }
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        const float labelWidth = ImGui::CalcTextSize("20 ms").x + 6.0f;
        // The strip on the left holds the millisecond labels. The lower bound of 1 keeps the width
        // positive when the window is narrower than that strip.
        const float left = origin.x + labelWidth, width = std::max(size.x - labelWidth, 1.0f);
        ImDrawList *drawList = ImGui::GetWindowDrawList();
        drawList->AddRectFilled(ImVec2(left, origin.y), ImVec2(left + width, origin.y + kHeight),
                                IM_COL32(20, 20, 24, 255));
        for (int ms = 0; ms <= 20; ms += 5) {
            // Screen y grows downwards, so the time is inverted: 0 ms lies at the bottom edge, 160
            // below the origin, 5 ms at 120 and 20 ms at the top edge.
            const float y = origin.y + kHeight * float(1.0 - ms / kTopMilliseconds);
            drawList->AddLine(ImVec2(left, y), ImVec2(left + width, y), IM_COL32(70, 70, 80, 255));
            // Moved up by half the font height so that the label is centred on its grid line.
            drawList->AddText(ImVec2(origin.x, y - ImGui::GetFontSize() / 2), IM_COL32(200, 200, 200, 255),
                              ms == 20 ? "20 ms" : std::to_string(ms).c_str());
        }
        for (uint32_t i = 0; i < GameEditorState::FrametimeLineCount; ++i) {
            // A line is left out when its legend box is unticked or when its timer does not exist,
            // as happens without a workload queue or an application.
            if (!state.editor.frametimeLines[i] || timers[i] == nullptr) continue;
            const std::vector<std::array<float, 2>> points = frametimeLinePoints(
                timers[i]->samples, timers[i]->index(), left, origin.y, width, kHeight, kTopMilliseconds);
            std::vector<ImVec2> line;
            for (const auto &p : points) line.emplace_back(p[0], p[1]);
            drawList->AddPolyline(line.data(), int(line.size()), kColors[i], 0, 1.5f);
        }
        // Draw list calls do not move the layout cursor, so the chart's area is reserved here.
        // Without it the legend would be drawn over the chart.
        ImGui::Dummy(size);
        // The legend: each entry toggles its line.
        for (uint32_t i = 0; i < GameEditorState::FrametimeLineCount; ++i) {
            // Starts a new row at every third entry, so indices 0, 3 and 6 begin the rows.
            if (i % 3 != 0) ImGui::SameLine();
            // The tick takes the colour of its line, which is what ties the legend to the chart.
            // The push must be matched by the pop within the same iteration.
            ImGui::PushStyleColor(ImGuiCol_CheckMark, kColors[i]);
            ImGui::Checkbox(kNames[i], &state.editor.frametimeLines[i]);
            ImGui::PopStyleColor();
        }
        return true;
    }

    State &state;
    StateExternal &external;
    Inspector &inspector;
    EditorChanges &changes;
};

} // namespace

// Either reason is enough: developer mode, or a host interface that is currently active. Only
// developer mode makes drawGameEditor add the editor window; the other case shows the host's
// interface alone.
bool State::wantsGameEditor() const {
    const bool developer = external.userConfiguration != nullptr && external.userConfiguration->developerMode;
    return developer || (external.application != nullptr && external.application->userInterfaceActive.load());
}

// Runs in two stages. Under the inspector mutex one frame is built and edits land in the
// configuration objects; once the lock is released, the recorded changes are passed on to the
// application and the shared record. Nothing happens without a present queue or an inspector.
void State::drawGameEditor() {
    PresentQueue *present = external.presentQueue;
    if (present == nullptr) return;
    StateApplication *application = external.application;
    UserConfiguration *user = external.userConfiguration;
    EditorChanges changes;
    uint32_t samplesBefore = 1;
    {
        // Held from the null check to the end of the frame, so that the inspector cannot be
        // replaced by a thread taking the same mutex while it is in use.
        std::lock_guard<std::recursive_mutex> lock(present->inspectorMutex);
        Inspector *inspector = present->inspector.get();
        if (inspector == nullptr) return;
        // Must be read before the editor runs, because the editor changes the configuration in
        // place and the old sample count could not be recovered afterwards.
        samplesBefore = user != nullptr ? user->msaaSampleCount() : 1;
        inspector->newFrame();
        // The host's callback runs inside the same ImGui frame, before the editor, and only while
        // its interface is active and a callback is set.
        if (application != nullptr && application->userInterfaceActive.load() && application->hostUserInterface) {
            application->hostUserInterface();
        }
        if (user != nullptr && user->developerMode) GameEditor(*this, *inspector, changes).draw();
        inspector->endFrame();
        if (application != nullptr) {
            // Counts a positive value down by one per frame without losing a concurrent change: a
            // failed exchange reloads `count` and the loop tries again. After success `count`
            // still holds the value before the decrement. Starting from 2, this frame leaves 1 and
            // the interface stays active; the next sees 1, leaves 0 and switches it off. A value
            // of 0 or less is left alone.
            int32_t count = application->hostInterfaceState.load();
            while (count > 0 && !application->hostInterfaceState.compare_exchange_weak(count, count - 1)) {
            }
            if (count == 1) application->userInterfaceActive = false;
        }
    }

    // Condenses the touched controls and the two sample counts into the few actions below, so
    // several edits in one frame lead to at most one push of each configuration.
    const EditorPropagation propagation =
        propagateEditorChanges(changes, samplesBefore, user != nullptr ? user->msaaSampleCount() : 1);
    if (propagation.updateMultisampling && application != nullptr) application->updateMultisampling();
    SharedQueueResources *shared = external.shared;
    // Changes are recorded only by the editor, which runs only with a user configuration, so
    // `user` is not tested again here.
    if (propagation.pushUserConfiguration) {
        userConfigurationChanged = true;
        // Validation comes before the hand-over so that the shared record receives the validated
        // values rather than whatever was typed into the inputs.
        user->validate();
        if (shared != nullptr) shared->setUserConfig(*user, propagation.rebuildTargets);
    }
    if (propagation.pushEnhancement && shared != nullptr && external.enhancementConfiguration != nullptr) {
        shared->setEnhancementConfig(*external.enhancementConfiguration);
    }
    if (propagation.pushEmulator && shared != nullptr && external.emulatorConfiguration != nullptr) {
        shared->setEmulatorConfig(*external.emulatorConfiguration);
    }
}

} // namespace Vexel
