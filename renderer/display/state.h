#pragma once
// The display-list execution state that every command handler receives. It owns the RSP and RDP
// models, the display-list call stack and the checked view of console memory.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "renderer/rhi/user_configuration.h"
#include "renderer/display/draw_call.h"
#include "renderer/display/framebuffer_services.h"
#include "renderer/display/rdram_view.h"
#include "renderer/display/tool_services.h"
#include "renderer/display/workload.h"
#include "renderer/display/vi_registers.h"

namespace Vexel {

class ApplicationWindow;
class BufferUploader;
class Interpreter;
class PresentQueue;
class RasterShaderCompiler;
class RSP;
class RDP;
class RenderDevice;
class RenderSwapChain;
class RenderWorker;
class ShaderLibrary;
class SharedQueueResources;
class State;
class TextureCache;
class WorkloadQueue;

// Accumulates the time between start and end, in milliseconds, into a ring of samples.
class ProfilingTimer {
 public:
  using Clock = std::chrono::steady_clock::time_point (*)();

  explicit ProfilingTimer(uint32_t count, Clock clock = &std::chrono::steady_clock::now)
      : samples(count, 0.0), now(clock) {}

  void start() { startTime = now(); }
  void end() {
    accumulated += elapsedMilliseconds();
    startTime = {};
  }
  void log() {
    if (samples.empty()) return;
    samples[writeIndex] = accumulated;
    writeIndex = (writeIndex + 1) % static_cast<uint32_t>(samples.size());
  }
  void clear() { accumulated = 0.0; }
  // Logs the time since the last restart (a timer never started starts now) and restarts.
  void logAndRestart() {
    if (startTime == std::chrono::steady_clock::time_point{}) {
      accumulated = 0.0;
      startTime = now();
    }
    accumulated += elapsedMilliseconds();
    log();
    accumulated = 0.0;
    startTime = now();
  }
  double average() const {
    if (samples.empty()) return 0.0;
    double sum = 0.0;
    for (double sample : samples) sum += sample;
    return sum / static_cast<double>(samples.size());
  }
  uint32_t index() const { return writeIndex; }
  uint32_t size() const { return static_cast<uint32_t>(samples.size()); }

  std::vector<double> samples;
  uint32_t writeIndex = 0;
  double accumulated = 0.0;
  std::chrono::steady_clock::time_point startTime{};

 private:
  double elapsedMilliseconds() const {
    auto elapsed = now() - startTime;
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) / 1000.0;
  }

  Clock now;
};

// The configuration values the display-list side reads (owned by the application, not saved).
struct EmulatorConfiguration {
  uint8_t postBlendNoise = 1;
  uint8_t postBlendNoiseNegative = 0;
  uint8_t renderToRAM = 1;
  uint8_t copyWithGPU = 1;  // "Copy with GPU": when clear, texture loads never look for GPU framebuffers
};
struct EnhancementConfiguration {
  uint8_t reinterpretationFixULS = 1;
  int32_t presentationMode = 1;  // 0 Console, 1 Skip Buffering, 2 Present Early
  uint8_t fixLRWithScissor = 1;
  uint8_t forceBranch = 0;
  uint8_t fixBilerpMismatch = 1;
  uint8_t framebufferFastPath = 1;
  uint8_t scaleLOD = 0;
};

// What the State uses of the renderer application that owns it: the host's own interface, drawn
// into every inspector frame while it is active, with the countdown that closes it; the report
// of an inspector just made; the application's two timers; and the rebuild after the
// antialiasing setting changed. userInterfaceActive changes under the present queue's inspector
// mutex.
class StateApplication {
 public:
  virtual ~StateApplication() = default;
  // Waits for both queues, then rebuilds what depends on the sample count; nothing by default.
  virtual void updateMultisampling() {}

  std::function<void()> hostUserInterface;  // may be empty
  std::atomic<bool> userInterfaceActive{false};
  // Frames until the host's interface closes: after a frame with the interface drawn, a positive
  // count goes down by one, and going from 1 to 0 turns the interface off.
  std::atomic<int32_t> hostInterfaceState{0};
  std::atomic<bool> inspectorJustOpened{false};
  ProfilingTimer displayListTimer{120};
  ProfilingTimer screenUpdateTimer{120};
};

// Multisample count to its log2 (1, 2, 4, 8 samples); any other count keeps `current`.
uint32_t sampleCountLog2For(uint32_t sampleCount, uint32_t current);

// The shared objects handed to the State at set-up.
struct StateExternal {
  Interpreter* interpreter = nullptr;
  TextureCache* textureCache = nullptr;
  // The application's configuration records, which the game editor edits.
  EmulatorConfiguration* emulatorConfiguration = nullptr;
  EnhancementConfiguration* enhancementConfiguration = nullptr;
  UserConfiguration* userConfiguration = nullptr;
  // The display-list thread's worker ("Framebuffer Graphics") and the built-in programs; while
  // either is missing the State has no GPU side: nothing is converted on the GPU and a full sync
  // only closes the frame's records.
  RenderWorker* worker = nullptr;
  ShaderLibrary* shaderLibrary = nullptr;
  // The flush's uploads: the draw data, the two transform lists and the GPU tiles.
  BufferUploader* drawDataUploader = nullptr;
  BufferUploader* transformUploader = nullptr;
  BufferUploader* tileUploader = nullptr;
  // Takes the specialised-shader requests of the flush and owns the ubershader.
  RasterShaderCompiler* rasterShaderCompiler = nullptr;
  // The ring the State fills and the flush publishes into; without it the State fills two
  // Workloads of its own in turn and publishes nothing.
  WorkloadQueue* workloadQueue = nullptr;
  // Where screen updates are published; without it they only keep the VI history.
  PresentQueue* presentQueue = nullptr;
  // The record the State shares with the workload and present threads; the game editor pushes
  // its configuration changes into it.
  SharedQueueResources* shared = nullptr;
  // The application (the host's interface, the editor's requests); may be absent.
  StateApplication* application = nullptr;
  // The debugger's windows in the game editor; may be absent.
  DebuggerTools* debuggerTools = nullptr;
  // What else the application hands over: its window, device and swap chain, its two timers and
  // the graphics API in use (0 Direct3D 12, 1 Vulkan).
  ApplicationWindow* window = nullptr;
  RenderDevice* device = nullptr;
  RenderSwapChain* swapChain = nullptr;
  ProfilingTimer* displayListTimer = nullptr;
  ProfilingTimer* screenUpdateTimer = nullptr;
  int32_t graphicsAPI = 1;
};

// What the game editor keeps between its frames.
struct GameEditorState {
  static constexpr uint32_t FrametimeLineCount = 9;
  // The "Color Format" value the editor saw first; -1 before its first frame.
  int32_t firstColorFormat = -1;
  // The "Frametimes" chart's lines the legend shows; "Update Screen (API)" starts hidden.
  bool frametimeLines[FrametimeLineCount] = {true, true, true, true, true, true, false, true, true};
  // The mouse position the free camera saw last.
  float lastMouse[2] = {};
};

// The State's GPU side: its framebuffer manager with pixel storage, render targets and their
// framebuffers, the framebuffer renderer, the vertex passes' descriptor sets and the depth
// target of pairs without one. The frame pipeline defines it; State::setup makes it when the
// shared objects include a worker and the shader library.
class StateGPU {
 public:
  virtual ~StateGPU() = default;
  // What a full sync does to a set-up State: State::flush.
  virtual void flush(State& state) = 0;
};

// The draw-call group of the 2-D object being drawn.
struct OpenDrawCallGroup {
  uint32_t pairIndex = 0;
  uint32_t projectionIndex = 0;
  uint32_t firstDrawCall = 0;
  uint32_t count = 0;
  const void* object = nullptr;
};

class State {
 public:
  using CheckInterrupts = void (*)();

  // `rdram` is console memory (console 0x80000000 is byte 0); the display-list side sees its first
  // `rdramSize` bytes, the read-write part.
  State(uint8_t* rdram, uint32_t* miInterrupt, CheckInterrupts checkInterrupts,
        uint64_t rdramSize = kRDRAMViewSize);
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // The checked view of RDRAM; every RDRAM read and write of the display-list side goes through it.
  const RDRAMView& rdramView() const { return view; }
  // Host pointer of `bytes` bytes at RDRAM `address`, or null when they leave the view.
  uint8_t* rdramPointer(uint32_t address, uint32_t bytes) const { return view.pointer(address, bytes); }

  // The interpreter's call stack; pop of an empty stack gives null.
  void pushDisplayList(const uint32_t* command) { displayListStack.push_back(command); }
  const uint32_t* popDisplayList() {
    if (displayListStack.empty()) return nullptr;
    const uint32_t* command = displayListStack.back();
    displayListStack.pop_back();
    return command;
  }

  // For handlers. Moves `command` onto the next 64-bit command of the list, when that lies inside
  // the view; otherwise the list ends (command = null) and the result is false.
  bool nextCommand(const uint32_t*& command) const {
    if (command != nullptr && view.containsPointer(command + 2, 8)) {
      command += 2;
      return true;
    }
    command = nullptr;
    return false;
  }
  // Continues the walk at RDRAM `address` (the walker adds one command after the handler); a
  // target outside the view ends the list.
  void jumpTo(const uint32_t*& command, uint32_t address) const {
    const uint32_t* target = view.words(address, 8);
    command = target != nullptr ? target - 2 : nullptr;
  }

  // The Interpreter's extended opcode; 0 turns extended commands off.
  void setExtendedOpcode(uint8_t opcode);
  void clearExtendedOpcode() { setExtendedOpcode(0); }

  // Connects the shared objects and, with a worker and the shader library among them, makes the
  // GPU side (replacing one made before). Recording needs none of it; CPU tools and tests may
  // fill `external` themselves. Compiled in the frame pipeline, like the three below.
  void setup(const StateExternal& shared);
  // After the antialiasing setting changed (threads idle).
  void updateMultisampling();
  // The frame flush of a full sync: finishes the Workload, renders it into RDRAM when asked,
  // hands it over and begins the next one. Only with the GPU side.
  void flush();
  // The flush's work on the frame's records that needs no GPU: closes what is open, checks the
  // tiles, gives every draw call its RenderParams (requesting their shaders) and sizes the GPU
  // tiles.
  void finishDrawCalls();
  // The flush's materials, which need no GPU either: the scene lights of the enabled light
  // presets, every draw call's default material (one entry of the Workload's materials each, in
  // draw-call order) and the estimated light of each perspective projection.
  void assignMaterials(Workload& w);
  // Then the material presets the preset library finds for each draw call, with the lights they
  // place; no draw call is looked up while no draw-call preset or no material preset exists.
  void applyMaterialPresets(Workload& w);
  // Performs the draw calls' TMEM loads of one pair again, from the cursors on, and finds or
  // requests every texture they sample.
  void replayLoads(Workload& workload, FramebufferPair& pair, uint32_t& loadCursor, uint32_t& tileCursor);

  // The answer to a VI update: decides whether there is something new to show (the registers
  // changed, the CPU wrote the shown framebuffer or its RDRAM image changed, or `force`), keeps
  // the VI history and publishes a present record; while the debugger holds the frame it shows the
  // last Workload and present again. The flush forces it to present early. Compiled in the frame
  // pipeline.
  void updateScreen(const VIRegisters& vi, bool force);

  // Ids, counters and the debugger's snapshot into a Workload about to be handed over.
  void fillWorkloadInfo(Workload& target, bool paused);

  // One inspector frame on the graphics thread: the host's interface while it is active and, in
  // developer mode, the "Game editor" window and right-click picking of draw calls; then the
  // configuration changes made in it go to the shared record. Nothing without an inspector.
  // Compiled in the frame pipeline's editor.
  void drawGameEditor();
  // Whether the flush and a paused screen update draw the editor: in developer mode, or while
  // the host's interface is active.
  bool wantsGameEditor() const;

  // Interrupts of the host: SP at the end of every graphics task, DP after a full sync.
  void raiseSPInterrupt();
  void raiseDPInterrupt();

  // Extended-command settings; the flush puts them back to 1.0, false, 0xffff, 0xff.
  void setExtendedScale(float scale) { extendedScale = scale; }
  void setExtendedAddressing(bool enabled) { extendedAddressing = enabled ? 1 : 0; }
  void setFrameRateOverride(uint16_t rate) { frameRateOverride = rate; }
  void setRenderToRAMOverride(uint8_t value) { renderToRAMOverride = value; }

  // The Workload being filled: the workload queue's write slot, or without a queue one of the
  // State's own two, filled in turn (the one a flush handed over stays as it was until the next
  // flush).
  Workload& workload() { return *currentWorkload; }
  void setWorkload(Workload* target) { currentWorkload = target != nullptr ? target : ownWorkloads[0].get(); }
  // The Workload of the last flush; null before the first.
  Workload* handedOverWorkload() { return handedOver; }
  // After a hand-over: `next` becomes current, or without one the next of the State's own.
  void takeNextWorkload(Workload* next);
  // The framebuffer manager the recording talks to (the CPU-only records until one is connected).
  FramebufferManagerInterface& framebufferManager() { return *framebuffers; }
  void setFramebufferManager(FramebufferManagerInterface* manager) {
    framebuffers = manager != nullptr ? manager : &framebufferRecords;
  }

  // ---- Draw-call recording ----
  uint32_t markChanged(DrawAttribute attribute) {
    changeMask |= 1u << attribute;
    return changeMask;
  }
  // Closes the pending draw call when an attribute changed since it began.
  bool closeDrawCallIfChanged();
  // Copies the changed attributes of the RSP and RDP into the pending draw call.
  void applyChanges();
  // Files the pending draw call (nothing without triangles). Also at an in-list microcode switch.
  void closeDrawCall();
  void endFramebufferPair(uint32_t reason);
  void movePendingOperations(FramebufferPair& pair);
  void beginDrawCallGroup(const void* object);
  void endDrawCallGroup();
  // Before every primitive: a changed colour or depth image opens the next framebuffer pair.
  void openFramebufferPairIfChanged();
  // Opens a projection for a primitive of this transform and type unless it is the current one.
  void openProjectionIfChanged(uint32_t transformIndex, uint32_t type);
  // The common start of a primitive: pair, projection, then the changed attributes. The caller then
  // adds its triangles to pendingDrawCall.triangleCount.
  void beginPrimitive(uint32_t transformIndex, uint32_t type);
  // A TMEM load reading RDRAM [start, end): ends the pair when it reads what the pair drew.
  void checkLoadOverlap(uint32_t start, uint32_t end);

  // Framebuffers changed in RDRAM since the last flush; before every list.
  void syncFramebuffersFromRDRAM();

  uint8_t* rdram;
  uint32_t* miInterrupt;
  CheckInterrupts checkInterrupts;
  uint32_t rdpHalf1 = 0;
  uint32_t rdpHalf2 = 0;
  std::unique_ptr<RSP> rsp;
  std::unique_ptr<RDP> rdp;
  std::unique_ptr<TextureManager> textureManager;  // the tools' once setup ran; null = no requests
  // The debugger that setup installs when the shared objects bring none.
  std::unique_ptr<DebuggerTools> ownDebuggerTools;
  TexturePool texturePool;
  uint64_t frameCounter = 0;
  std::vector<uint64_t> evictedTextures;
  DrawCallState pendingDrawCall;
  uint32_t changeMask = kAllDrawAttributes;
  OpenDrawCallGroup drawCallGroup;
  uint8_t recordLights = 0;
  std::vector<FramebufferOperation> pendingOperations;
  std::vector<uint32_t> pendingDiscards;
  std::vector<const uint32_t*> displayListStack;
  std::vector<uint32_t> changedFramebuffers;
  float lightEstimateIntensity = 1.5f;
  float lightEstimateDistance = 25000.0f;
  uint8_t estimateLights = 0;
  uint8_t useRspLightDiffuseMix = 0;
  float rspLightDiffuseMix = 1.0f;
  uint64_t displayListAddress = 0;
  uint64_t displayListCount = 0;
  uint8_t checkFramebufferRAM = 1;
  uint32_t currentWorkloadIndex = 0;
  VIRegisters lastVI;
  uint64_t lastFramebufferHash = 0;
  uint32_t viCountSinceChange = 0;
  // The screen updates since the last flush (the frame counter seen at the previous one): once
  // no frame has been flushed for kScreensWithoutFrame updates, the editor frame is drawn at the
  // screen update instead, so that the host's overlay still shows and takes input.
  static constexpr uint32_t kScreensWithoutFrame = 6;
  uint64_t screenFrameCounter = 0;
  uint32_t screensWithoutFrame = 0;
  VIHistory viHistory;
  PresetLibrary presetLibrary;
  std::map<std::string, PresetMaterial> materialPresets;
  std::map<std::string, LightPreset> lightPresets;
  std::map<std::string, PresetScene> scenePresets;
  DrawCallLibraryEditor drawCallLibraryEditor;
  PresetEditor presetEditors[3];
  Debugger debugger;
  FreeCamera freeCamera;
  ProfilingTimer displayListTimer{120};
  ProfilingTimer updateScreenTimer{120};
  ProfilingTimer viChangedTimer{120};
  std::wstring textureDumpDirectory;
  // Set by the game editor when it changed the user configuration, for the application to save.
  bool userConfigurationChanged = false;
  GameEditorState editor;
  uint64_t workloadCounter = 0;
  uint64_t presentCounter = 0;
  uint32_t readbackCounter = 0;
  uint32_t sampleCountLog2 = 0;
  StateExternal external;
  uint16_t frameRateOverride = 0xffff;
  uint8_t renderToRAMOverride = 0xff;
  uint8_t faceIndexMode = 0;
  float extendedScale = 1.0f;
  uint8_t extendedAddressing = 0;
  // Null until setup made it.
  std::unique_ptr<StateGPU> gpu;

 private:
  void evaluateTiles();

  RDRAMView view;
  std::unique_ptr<Workload> ownWorkloads[2];
  uint32_t ownWorkloadIndex = 0;
  Workload* currentWorkload = nullptr;
  Workload* handedOver = nullptr;
  FramebufferRecords framebufferRecords;
  FramebufferManagerInterface* framebuffers = &framebufferRecords;
};

}  // namespace Vexel
