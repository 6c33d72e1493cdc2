#include "renderer/display/state.h"

#include "renderer/display/interpreter.h"
#include "renderer/display/rdp.h"
#include "renderer/display/rsp.h"

namespace Vexel {

State::State(uint8_t* rdram_, uint32_t* miInterrupt_, CheckInterrupts checkInterrupts_, uint64_t rdramSize)
    : rdram(rdram_), miInterrupt(miInterrupt_), checkInterrupts(checkInterrupts_), view(rdram_, rdramSize) {
  rsp = std::make_unique<RSP>(this);
  rdp = std::make_unique<RDP>(this);
  rsp->reset();
  rdp->reset();
}

State::~State() = default;

void State::setExtendedOpcode(uint8_t opcode) {
  if (external.interpreter != nullptr) {
    external.interpreter->extendedOpcode = opcode;
  }
}

void State::closeDrawCall() {
  // Nothing is collected yet: draw-call recording builds on this.
}

void State::syncFramebuffersFromRDRAM() {
  // No framebuffers are tracked yet: the framebuffer manager builds on this.
}

}  // namespace Vexel
