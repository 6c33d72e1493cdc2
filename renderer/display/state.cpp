#include "renderer/display/state.h"

#include "renderer/app/render_utilities.h"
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
      ownWorkload(std::make_unique<Workload>()),
      currentWorkload(ownWorkload.get()) {
  rsp = std::make_unique<RSP>(this);
  rdp = std::make_unique<RDP>(this);
  rsp->reset();
  rdp->reset();
  changeMask = 0;
  changeMask = kAllDrawAttributes;
}

State::~State() = default;

void State::setExtendedOpcode(uint8_t opcode) {
  if (external.interpreter != nullptr) {
    external.interpreter->extendedOpcode = opcode;
  }
}

void State::setup(const StateExternal& shared) {
  external = shared;
  updateMultisampling();
}

void State::updateMultisampling() {
  if (external.userConfiguration != nullptr) {
    sampleCountLog2 = sampleCountLog2For(external.userConfiguration->msaaSampleCount(), sampleCountLog2);
  }
}

void State::raiseSPInterrupt() {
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
    pendingOperations.insert(pendingOperations.end(), operations.begin(), operations.end());
    pendingDiscards.insert(pendingDiscards.end(), discards.begin(), discards.end());
  }
  manager.discard(pendingDiscards);
  checkFramebufferRAM = 0;
}

}  // namespace Vexel
