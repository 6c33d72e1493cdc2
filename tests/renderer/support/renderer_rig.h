#pragma once
// What the renderer application sets up for the display-list side, over a device the test owns:
// console memory with a synthetic microcode the interpreter identifies as F3DEX2, the interpreter,
// the "Framebuffer Graphics" worker, the three uploaders of the flush, a recording texture cache,
// a recording texture manager, the configuration records and a set-up State. Graphics tasks run
// through runGraphicsTask, as the host runs them.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "renderer/rhi/render_utilities.h"
#include "renderer/rhi/user_configuration.h"
#include "renderer/display/gbi.h"
#include "renderer/display/interpreter.h"
#include "renderer/display/state.h"
#include "renderer/display/texture_cache.h"
#include "renderer/display/tool_services.h"
#include "renderer/frame/buffer_uploader.h"
#include "renderer/frame/shared_queue_resources.h"
#include "renderer/frame/workload_queue.h"
#include "renderer/shaders/raster_shader_compiler.h"
#include "renderer/shaders/shader_library.h"
#include "tests/renderer/support/dl_builder.h"

namespace rendertest {

using namespace Vexel;

// A texture cache that holds no texture and counts what the flush and the workload thread ask of
// it, uploads included (each call under one mutex: both threads use it).
class RecordingTextureCache : public TextureCache {
 public:
  bool hasHash(uint64_t hash) const override;
  bool useTextureIndex(uint64_t hash, uint64_t frame, uint32_t& index) override;
  RenderTexture* getTexture(uint32_t) override { return nullptr; }
  bool useTexture(uint64_t hash, uint64_t frame, TextureUse& use) override;
  void incrementLock() override;
  void decrementLock() override;
  void queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes, uint32_t byteCount,
                          uint32_t width, uint32_t height, int32_t tlut, const TileDescriptor& tile,
                          bool decodeTMEM) override;
  void waitForGPUUploads() override;
  // Evicts the hashes of `toEvict` once.
  bool evict(uint64_t frame, std::vector<uint64_t>& evictedHashes) override;

  mutable std::mutex mutex;

  struct Upload {
    uint64_t hash, creationFrame;
    std::vector<uint8_t> bytes;
    uint32_t width, height;
    int32_t tlut;
    TileDescriptor tile;
    bool decodeTMEM;
  };
  std::vector<Upload> uploads;
  std::vector<uint64_t> knownHashes;  // hasHash answers true for these
  std::vector<uint64_t> usedHashes;   // useTexture and useTextureIndex, in call order
  std::vector<uint64_t> evictFrames;
  std::vector<uint64_t> toEvict;
  int32_t lockCount = 0;
  int32_t locksTaken = 0;
  uint32_t uploadWaits = 0;
};

// A texture manager that records every request with the TMEM it saw; a TMEM texture's hash is
// hashTMEMRange of the bytes it covers (the whole TMEM for a tile).
class RecordingTextureManager : public TextureManager {
 public:
  enum class Kind { Request, Range, Tile };
  struct Call {
    Kind kind;
    uint64_t hash;
    uint16_t width, height;
    uint16_t tmemOffset, byteCount;  // Range
    uint32_t tlutMode;
    std::array<uint8_t, 4096> tmem;
  };

  void requestTexture(TextureCache* cache, uint64_t workloadId, uint16_t width, uint16_t height,
                      uint64_t hash) override;
  uint64_t uploadTMEMRange(State& state, const TileDescriptor& tile, TextureCache* cache, uint64_t workloadId,
                           uint16_t tmemOffset, uint16_t byteCount, uint16_t width, uint16_t height,
                           uint32_t tlutMode) override;
  uint64_t uploadTMEMTile(State& state, const TileDescriptor& tile, TextureCache* cache, uint64_t workloadId,
                          uint16_t width, uint16_t height, uint32_t tlutMode) override;
  void removeTextures(const std::vector<uint64_t>& hashes) override;

  std::vector<Call> calls;
  std::vector<uint64_t> removed;
};

// The shader library (standard colour, no hardware resolve) and the raster shader compiler with
// its ubershader built; null (after a report) when they cannot be made.
struct RendererShaders {
  std::unique_ptr<ShaderLibrary> library;
  std::unique_ptr<RasterShaderCompiler> compiler;

  // `compilerThreads` 0 keeps submitted descriptions in the compiler's queue, for tests that read it.
  bool setup(RenderInterface* renderInterface, RenderDevice* device, uint32_t compilerThreads = 1);
};

class RendererRig {
 public:
  static constexpr uint32_t kMemorySize = 4u << 20;
  static constexpr uint32_t kMicrocodeText = 0x3F0000;
  static constexpr uint32_t kMicrocodeData = 0x3F8000;
  static constexpr uint32_t kMicrocodeSize = 0x400;

  // A workload queue with the shared record, its own "Workload Graphics" worker and three
  // uploaders, started before the State is set up with it. The shared record starts with the
  // rig's configuration records (idle work off).
  struct QueueSetup {
    PresentProgress* present = nullptr;  // none: nothing is waited for
    WorkloadQueue::Clock clock;          // none: the steady clock
    // The State publishes its screen updates here; it is also the present side unless `present`
    // is given. The test starts it (after the rig) and stops it before the rig goes.
    PresentQueue* presentQueue = nullptr;
  };

  // The compiler's queue and cache start empty. Without `recordTextures` the State keeps the
  // texture manager its set-up gives it, and `textures` stays null.
  RendererRig(RenderDevice* device, RendererShaders& shaders, std::optional<QueueSetup> queue = std::nullopt,
              bool recordTextures = true);
  ~RendererRig();
  RendererRig(const RendererRig&) = delete;
  RendererRig& operator=(const RendererRig&) = delete;

  // Copies bytes [begin, end) of a console image (big-endian from address 0) into console memory.
  void load(const dltest::Image& image, uint32_t begin, uint32_t end);
  uint16_t read16(uint32_t address) const;
  void write16(uint32_t address, uint16_t value);
  // Runs the display list at `address` as one graphics task with the rig's microcode.
  void runTask(uint32_t address);

  // Calls of the State's interrupt check (after the MI register was raised).
  static int interruptChecks;

  UserConfiguration user;
  StateApplication application;  // the host's interface stays off unless a test turns it on
  EmulatorConfiguration emulator;
  EnhancementConfiguration enhancement;
  RecordingTextureCache cache;
  std::vector<uint8_t> memory;
  uint32_t mi = 0;
  RenderDevice* device;
  RendererShaders& shaders;
  std::unique_ptr<RenderWorker> worker;
  std::unique_ptr<BufferUploader> drawData, transforms, tiles;
  MicrocodeDatabase database;
  std::unique_ptr<Interpreter> interpreter;
  // With a queue only.
  std::unique_ptr<SharedQueueResources> shared;
  std::unique_ptr<RenderWorker> workloadWorker;
  std::unique_ptr<BufferUploader> queueUploaders[3];
  std::unique_ptr<WorkloadQueue> queue;
  std::unique_ptr<State> state;
  RecordingTextureManager* textures = nullptr;  // owned by the State; null without recording
};

}  // namespace rendertest
