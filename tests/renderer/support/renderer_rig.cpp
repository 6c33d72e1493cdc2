/*
 * Puts the display-list side of the renderer over a block of plain memory and records what it asks
 * of its textures. The two recording classes answer with fixed or simply computed results and keep
 * the arguments for tests to compare. RendererShaders::setup has to succeed first, because the
 * rig's constructor uses its compiler at once. The constructor seeds a microcode, registers its
 * hashes, starts a queue if asked, and sets up the State last, when everything it points to
 * exists. After load, runTask drives the interpreter through that State.
 */
#include "tests/renderer/support/renderer_rig.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>

#include "renderer/display/rdp.h"
#include "renderer/display/rdram_view.h"
#include "renderer/display/rsp.h"
#include "renderer/display/graphics_task.h"
#include "renderer/frame/present_queue.h"
#include "runtime/quorl.h"

namespace rendertest {

bool RecordingTextureCache::hasHash(uint64_t hash) const {
  std::lock_guard<std::mutex> lock(mutex);
  return std::find(knownHashes.begin(), knownHashes.end(), hash) != knownHashes.end();
}

// Reports a miss with index 0 whatever the hash, even one that hasHash knows. usedHashes is shared
// with useTexture, so both kinds of lookup keep one common order.
bool RecordingTextureCache::useTextureIndex(uint64_t hash, uint64_t, uint32_t& index) {
  std::lock_guard<std::mutex> lock(mutex);
  usedHashes.push_back(hash);
  index = 0;
  return false;
}

bool RecordingTextureCache::useTexture(uint64_t hash, uint64_t, TextureUse& use) {
  std::lock_guard<std::mutex> lock(mutex);
  usedHashes.push_back(hash);
  use.slot = 0;
  return false;
}

// lockCount is the current balance, while locksTaken only grows, so a test can tell a cache that
// was locked and released from one never locked.
void RecordingTextureCache::incrementLock() {
  std::lock_guard<std::mutex> lock(mutex);
  ++lockCount;
  ++locksTaken;
}

void RecordingTextureCache::decrementLock() {
  std::lock_guard<std::mutex> lock(mutex);
  --lockCount;
}

// The bytes are copied because the record must not depend on the caller's buffer after the call. A
// null pointer gives an empty copy, whatever byteCount says.
void RecordingTextureCache::queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes,
                                               uint32_t byteCount, uint32_t width, uint32_t height, int32_t tlut,
                                               const TileDescriptor& tile, bool decodeTMEM) {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<uint8_t> copy;
  if (bytes != nullptr) copy.assign(bytes, bytes + byteCount);
  uploads.push_back({hash, creationFrame, std::move(copy), width, height, tlut, tile, decodeTMEM});
}

void RecordingTextureCache::waitForGPUUploads() {
  std::lock_guard<std::mutex> lock(mutex);
  ++uploadWaits;
}

// Hands out toEvict once: with {5, 6} waiting, the first call returns true with both hashes and
// the next returns false with an empty list. The caller's list is overwritten, not extended.
bool RecordingTextureCache::evict(uint64_t frame, std::vector<uint64_t>& evictedHashes) {
  std::lock_guard<std::mutex> lock(mutex);
  evictFrames.push_back(frame);
  evictedHashes = toEvict;
  toEvict.clear();
  return !evictedHashes.empty();
}

namespace {

// Fields a kind does not set stay 0, as does the TMEM when no State is given. Otherwise the TMEM
// is copied as it is now, since later loads may change it; it must fit in 4096 bytes.
RecordingTextureManager::Call callOf(RecordingTextureManager::Kind kind, const State* state) {
  RecordingTextureManager::Call call{};
  call.kind = kind;
  if (state != nullptr) std::copy(state->rdp->tmem.begin(), state->rdp->tmem.end(), call.tmem.begin());
  return call;
}

}  // namespace

void RecordingTextureManager::requestTexture(TextureCache*, uint64_t, uint16_t width, uint16_t height,
                                             uint64_t hash) {
  Call call = callOf(Kind::Request, nullptr);
  call.hash = hash;
  call.width = width;
  call.height = height;
  calls.push_back(call);
}

uint64_t RecordingTextureManager::uploadTMEMRange(State& state, const TileDescriptor&, TextureCache*, uint64_t,
                                                  uint16_t tmemOffset, uint16_t byteCount, uint16_t width,
                                                  uint16_t height, uint32_t tlutMode) {
  Call call = callOf(Kind::Range, &state);
  // The hash takes no account of width, height or tlutMode, so requests that differ only in those
  // get equal hashes and are told apart by the recorded fields.
  call.hash = hashTMEMRange(state.rdp->tmem.data(), tmemOffset, byteCount);
  call.width = width;
  call.height = height;
  call.tmemOffset = tmemOffset;
  call.byteCount = byteCount;
  call.tlutMode = tlutMode;
  calls.push_back(call);
  return call.hash;
}

uint64_t RecordingTextureManager::uploadTMEMTile(State& state, const TileDescriptor&, TextureCache*, uint64_t,
                                                 uint16_t width, uint16_t height, uint32_t tlutMode) {
  Call call = callOf(Kind::Tile, &state);
  call.hash = hashTMEMRange(state.rdp->tmem.data(), 0, 4096);
  call.width = width;
  call.height = height;
  call.tlutMode = tlutMode;
  calls.push_back(call);
  return call.hash;
}

void RecordingTextureManager::removeTextures(const std::vector<uint64_t>& hashes) {
  removed.insert(removed.end(), hashes.begin(), hashes.end());
}

bool RendererShaders::setup(RenderInterface* renderInterface, RenderDevice* device, uint32_t compilerThreads) {
  library = std::make_unique<ShaderLibrary>(false, false);
  // On failure this returns before the compiler is made, so a caller must check the result and
  // build no RendererRig from this record.
  if (!library->setupCommonShaders(renderInterface, device) ||
      !library->setupMultisamplingShaders(renderInterface, device, RenderMultisampling())) {
    return false;
  }
  // Two ubershader builders: the test machine's cores are shared.
  compiler = std::make_unique<RasterShaderCompiler>(compilerThreads, 2);
  compiler->setup(device, RenderShaderFormat::SPIRV, *library, RenderMultisampling());
  compiler->getUbershader()->waitForPipelines();
  return true;
}

int RendererRig::interruptChecks = 0;

RendererRig::RendererRig(RenderDevice* device_, RendererShaders& shaders_, std::optional<QueueSetup> queueSetup,
                         bool recordTextures)
    : memory(kMemorySize, 0), device(device_), shaders(shaders_) {
  shaders.compiler->clearQueue();
  shaders.compiler->clearCache();
  worker = std::make_unique<RenderWorker>(device, "Framebuffer Graphics", RenderCommandListType::DIRECT);
  drawData = std::make_unique<BufferUploader>(device);
  transforms = std::make_unique<BufferUploader>(device);
  tiles = std::make_unique<BufferUploader>(device);

  // A microcode of two distinct segments that the database names F3DEX2.
  for (uint32_t i = 0; i < kMicrocodeSize; ++i) {
    // The two formulas make the segments differ from the first byte: 1, 14, 27 in the text against
    // 7, 36, 65 in the data. The bytes must be in place before the hashes below are taken over
    // them.
    memory[kMicrocodeText + i] = uint8_t(i * 13 + 1);
    memory[kMicrocodeData + i] = uint8_t(i * 29 + 7);
  }
  static const MicrocodeDescriptor f3dex2 = {"rig F3DEX2", FamilyF3DEX2, 0, 0};
  database.textEntries.push_back({kMicrocodeSize, XXH3_64bits(memory.data() + kMicrocodeText, kMicrocodeSize), {&f3dex2}});
  database.dataEntries.push_back({kMicrocodeSize, XXH3_64bits(memory.data() + kMicrocodeData, kMicrocodeSize), {&f3dex2}});
  interpreter = std::make_unique<Interpreter>(database, builtinGBISetups());

  // The callback raises a static counter that this constructor does not reset, so counts carry
  // over from one rig to the next unless a test clears them.
  state = std::make_unique<State>(memory.data(), &mi, [] { ++interruptChecks; }, memory.size());
  interpreter->state = state.get();
  if (recordTextures) {
    auto manager = std::make_unique<RecordingTextureManager>();
    textures = manager.get();
    state->textureManager = std::move(manager);
  }
  StateExternal external;
  external.interpreter = interpreter.get();
  external.textureCache = &cache;
  external.emulatorConfiguration = &emulator;
  external.enhancementConfiguration = &enhancement;
  external.userConfiguration = &user;
  external.worker = worker.get();
  external.shaderLibrary = shaders.library.get();
  external.drawDataUploader = drawData.get();
  external.transformUploader = transforms.get();
  external.tileUploader = tiles.get();
  external.rasterShaderCompiler = shaders.compiler.get();
  external.application = &application;
  if (queueSetup.has_value()) {
    // The test machine's cores are shared: no idle jobs unless a test asks for them.
    user.idleWorkActive = false;
    shared = std::make_unique<SharedQueueResources>();
    shared->setUserConfig(user, true);
    shared->setEmulatorConfig(emulator);
    shared->setEnhancementConfig(enhancement);
    shared->renderTargetManager.setUsesHDR(shaders.library->usesHDR);
    workloadWorker = std::make_unique<RenderWorker>(device, "Workload Graphics", RenderCommandListType::DIRECT);
    for (auto& uploader : queueUploaders) uploader = std::make_unique<BufferUploader>(device);
    queue = std::make_unique<WorkloadQueue>(queueSetup->clock);
    WorkloadQueueSetup queueRecord;
    queueRecord.device = device;
    queueRecord.worker = workloadWorker.get();
    for (int i = 0; i < 3; ++i) queueRecord.uploaders[i] = queueUploaders[i].get();
    queueRecord.presentQueue = queueSetup->present;
    if (queueRecord.presentQueue == nullptr) queueRecord.presentQueue = queueSetup->presentQueue;
    queueRecord.shared = shared.get();
    queueRecord.shaderCompiler = shaders.compiler.get();
    queueRecord.textureCache = &cache;
    queueRecord.shaderLibrary = shaders.library.get();
    queue->start(queueRecord);
    external.workloadQueue = queue.get();
    external.presentQueue = queueSetup->presentQueue;
    external.shared = shared.get();
  }
  state->setup(external);
}

RendererRig::~RendererRig() {
  // The State's GPU objects before the worker and uploaders they were made with, then the queue
  // (which stops its threads) before what it works with.
  state.reset();
  // Without a queue setup these pointers are null and the resets do nothing. The remaining members
  // go after this body, in reverse order of declaration.
  queue.reset();
  for (auto& uploader : queueUploaders) uploader.reset();
  shared.reset();
  workloadWorker.reset();
}

// Index a ^ 3 reverses the bytes within each 32-bit word: image bytes 0, 1, 2, 3 land at 3, 2, 1,
// 0. The copy ends quietly where the image or memory ends; memory's size is a multiple of 4, so a
// ^ 3 stays inside it. A range that reaches 0x3F0000 overwrites the microcode, which then no
// longer matches its hash.
void RendererRig::load(const dltest::Image& image, uint32_t begin, uint32_t end) {
  for (uint32_t a = begin; a < end && a < image.bytes.size() && a < memory.size(); ++a) memory[a ^ 3] = image.bytes[a];
}

uint16_t RendererRig::read16(uint32_t address) const {
  return quorl::read_u16(memory.data(), RDRAMView::console(address));
}

void RendererRig::write16(uint32_t address, uint16_t value) {
  quorl::write_u16(memory.data(), RDRAMView::console(address), value);
}

// Words 4 and 6 must be the addresses whose contents the constructor hashed into the database, or
// the microcode would not be identified. Words not set here stay 0.
void RendererRig::runTask(uint32_t address) {
  uint32_t task[16] = {};
  task[0] = 1;  // a graphics task
  task[4] = kMicrocodeText;
  task[6] = kMicrocodeData;
  task[12] = address;
  runGraphicsTask(*interpreter, task);
}

}  // namespace rendertest
