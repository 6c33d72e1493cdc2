/*
 * Builds the display-list state and carries out its small shared duties: switching Workloads,
 * stamping them with ids and debugger values, raising host interrupts, and bringing framebuffers
 * that changed in RDRAM back to the framebuffer manager. The Workload being filled is the common
 * ground: the RDRAM sync captures into it, and a hand-over replaces it.
 */
#include "renderer/display/state.h"

#include "renderer/rhi/render_utilities.h"
#include "renderer/display/interpreter.h"
#include "renderer/display/rdp.h"
#include "renderer/display/rsp.h"

namespace Vexel {

uint32_t sampleCountLog2For(uint32_t sampleCount, uint32_t current) {
  switch (sampleCount) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return current;
  }
}

State::State(uint8_t* rdram_, uint32_t* miInterrupt_, CheckInterrupts checkInterrupts_, uint64_t rdramSize)
    : rdram(rdram_),
      miInterrupt(miInterrupt_),
      checkInterrupts(checkInterrupts_),
      view(rdram_, rdramSize),
      ownWorkloads{std::make_unique<Workload>(), std::make_unique<Workload>()},
      currentWorkload(ownWorkloads[0].get()) {
  // Both models receive this State while it is still being constructed, and both must exist before
  // either is reset.
  rsp = std::make_unique<RSP>(this);
  rdp = std::make_unique<RDP>(this);
  rsp->reset();
  rdp->reset();
  changeMask = 0;
  // Every attribute starts out as changed, so the first primitive copies the full RSP and RDP
  // state into the pending draw call.
  changeMask = kAllDrawAttributes;
}

// Defined here because the header only forward-declares RSP and RDP, and destroying their
// unique_ptr members needs the complete types.
State::~State() = default;

void State::setExtendedOpcode(uint8_t opcode) {
  // Without an interpreter the opcode is dropped, not kept for one connected later.
  if (external.interpreter != nullptr) {
    external.interpreter->extendedOpcode = opcode;
  }
}

void State::takeNextWorkload(Workload* next) {
  handedOver = currentWorkload;
  if (next == nullptr) {
    // Flips between 0 and 1, and only when no Workload is supplied.
    ownWorkloadIndex ^= 1;
    next = ownWorkloads[ownWorkloadIndex].get();
  }
  currentWorkload = next;
}

void State::fillWorkloadInfo(Workload& target, bool paused) {
  // Incremented before use, so the first Workload gets id 1; the present counter is only copied.
  target.workloadId = ++workloadCounter;
  target.presentId = presentCounter;
  target.paused = paused ? 1 : 0;
  const FreeCamera& camera = debugger.freeCamera;
  target.freeCameraEnabled = camera.enabled ? 1 : 0;
  target.freeCameraProjection = static_cast<int32_t>(camera.cameraIndex);
  target.freeCamera[0] = camera.view;
  target.freeCamera[1] = camera.inverseView;
  target.freeCamera[2] = camera.projection;
  target.debuggerValues[0] = camera.nearPlane;
  target.debuggerValues[1] = camera.farPlane;
  target.debuggerValues[2] = camera.fovY;
  // The view block: depth image shown, the last pair to draw, the image shown, the last call.
  target.debuggerLimits[0] = debugger.viewDepthBuffer ? 1 : 0;
  target.debuggerLimits[1] = debugger.viewFramebuffer;
  target.debuggerLimits[2] = static_cast<int32_t>(debugger.viewedImageAddress);
  target.debuggerLimits[3] = debugger.viewDrawCall;
  target.interpolationWeight = debugger.interpolationWeight;
}

void State::raiseSPInterrupt() {
  // The bit is set before the callback runs, so the callback already finds it pending.
  if (miInterrupt != nullptr) *miInterrupt |= 0x01;
  if (checkInterrupts != nullptr) checkInterrupts();
}

void State::raiseDPInterrupt() {
  if (miInterrupt != nullptr) *miInterrupt |= 0x20;
  if (checkInterrupts != nullptr) checkInterrupts();
}

void State::syncFramebuffersFromRDRAM() {
  if (!checkFramebufferRAM) return;
  Workload& w = workload();
  FramebufferManagerInterface& manager = framebufferManager();
  manager.captureRAM(w.rdramCapture, view, w.lastFramebufferPairIndex());
  manager.checkRAMHashes(view, changedFramebuffers, true);
  if (!changedFramebuffers.empty()) {
    // The conversion runs on the display-list worker and is complete before the list goes on.
    RenderWorker* worker = external.shaderLibrary != nullptr ? external.worker : nullptr;
    if (worker != nullptr) worker->commandList()->begin();
    std::vector<FramebufferOperation> operations;
    std::vector<uint32_t> discards;
    manager.uploadRAM(worker, changedFramebuffers, w.texturePool, view, true, operations, discards,
                      external.shaderLibrary);
    if (worker != nullptr) {
      worker->commandList()->end();
      worker->execute();
      worker->wait();
    }
    // Appended, because entries from earlier work may still be waiting.
    pendingOperations.insert(pendingOperations.end(), operations.begin(), operations.end());
    pendingDiscards.insert(pendingDiscards.end(), discards.begin(), discards.end());
  }
  manager.discard(pendingDiscards);
  checkFramebufferRAM = 0;
}

}  // namespace Vexel
