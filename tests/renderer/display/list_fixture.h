#pragma once
// A CPU-only State with an Interpreter over a small console memory, for running short display
// lists through the built-in command tables of one microcode family.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "renderer/display/gbi.h"
#include "renderer/display/interpreter.h"
#include "renderer/display/rdp.h"
#include "renderer/display/rdram_view.h"
#include "renderer/display/rsp.h"
#include "renderer/display/state.h"
#include "renderer/display/workload.h"
#include "runtime/quorl.h"

namespace displaytest {

using Command = std::pair<uint32_t, uint32_t>;  // w0, w1

constexpr uint32_t kListMemory = 1u << 20;
constexpr uint32_t kListAddress = 0x10000;  // where run() puts its list
constexpr uint32_t kVertexAddress = 0x40000;
constexpr uint32_t kMatrixAddress = 0x41000;  // identity
constexpr uint32_t kViewportAddress = 0x41100;
constexpr uint32_t kDataAddress = 0x50000;  // free for a test's records

class ListFixture {
 public:
  explicit ListFixture(std::unique_ptr<Vexel::Interpreter> own = nullptr)
      : memory(kListMemory, 0),
        state(memory.data(), &mi, [] {}, memory.size()),
        interpreter(own != nullptr ? std::move(own) : std::make_unique<Vexel::Interpreter>()) {
    interpreter->state = &state;
    state.external.interpreter = interpreter.get();
    state.rdp->setColorImage(0, 2, 320, 0x80000);
    state.rdp->scissorStack[0] = Vexel::FixedRect(0, 0, 1280, 960);
    putIdentity(kMatrixAddress);
    putViewport(kViewportAddress, 640, 480, 511, 640, 480, 511);
  }

  // Makes `family`'s built-in table current, as identification does.
  Vexel::GBI& use(uint32_t family, uint32_t variantFlags = 0) {
    Vexel::GBI& gbi = interpreter->gbiManager.familyTable(family, variantFlags, 0);
    interpreter->currentGBI = &gbi;
    state.rsp->setGBI(gbi);
    return gbi;
  }
  bool isF3DEX2Layout() const {
    const uint32_t f = interpreter->currentGBI != nullptr ? interpreter->currentGBI->family : 0;
    return f == Vexel::FamilyF3DEX2 || f == Vexel::FamilyF3DZEX2 || f == Vexel::FamilyL3DEX2 ||
           f == Vexel::FamilyS2DEX2;
  }
  Command endList() const { return {isF3DEX2Layout() ? 0xDF000000u : 0xB8000000u, 0}; }
  // Sets segment `index` to `value` (a harmless marker command in either layout).
  Command segment(uint32_t index, uint32_t value) const {
    if (isF3DEX2Layout()) return {0xDB060000u | (index * 4), value};
    return {0xBC000006u | ((index * 4) << 8), value};
  }

  // ---- Console memory ----
  void put8(uint32_t a, uint8_t v) { memory[a ^ 3] = v; }
  void put16(uint32_t a, uint16_t v) {
    put8(a, static_cast<uint8_t>(v >> 8));
    put8(a + 1, static_cast<uint8_t>(v & 0xff));
  }
  void put32(uint32_t a, uint32_t v) { quorl::write_u32(memory.data(), Vexel::RDRAMView::console(a), v); }
  uint32_t get32(uint32_t a) const { return quorl::read_u32(memory.data(), Vexel::RDRAMView::console(a)); }
  void put(uint32_t address, const std::vector<Command>& commands) {
    for (const Command& c : commands) {
      put32(address, c.first);
      put32(address + 4, c.second);
      address += 8;
    }
  }
  // A matrix in the console's s15.16 layout: integer parts, then fractions.
  void putMatrix(uint32_t a, const float (&m)[16]) {
    for (int k = 0; k < 16; k++) {
      const int32_t fixed = static_cast<int32_t>(std::lround(m[k] * 65536.0));
      put16(a + 2 * k, static_cast<uint16_t>(static_cast<uint32_t>(fixed) >> 16));
      put16(a + 32 + 2 * k, static_cast<uint16_t>(fixed & 0xffff));
    }
  }
  void putIdentity(uint32_t a) { putMatrix(a, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}); }
  void putViewport(uint32_t a, int16_t sx, int16_t sy, int16_t sz, int16_t tx, int16_t ty, int16_t tz) {
    put16(a, sx), put16(a + 2, sy), put16(a + 4, sz), put16(a + 8, tx), put16(a + 10, ty), put16(a + 12, tz);
  }
  void putVertex(uint32_t a, int16_t x, int16_t y, int16_t z) { put16(a, x), put16(a + 2, y), put16(a + 4, z); }

  // x of RSP vertex slot `slot` (the vertex's first console halfword).
  int16_t vertexX(uint32_t slot) const {
    const uint8_t* v = state.rsp->vertices[slot];
    return static_cast<int16_t>((v[0 ^ 3] << 8) | v[1 ^ 3]);
  }

  // Identity matrices, a viewport, and `count` vertices in slots 0.. (vertex k has x = 100 + k),
  // loaded straight through the RSP so that slot k is the frame's vertex k.
  void loadScene(uint32_t count = 32) {
    Vexel::RSP& rsp = *state.rsp;
    rsp.matrix(kMatrixAddress, static_cast<uint8_t>(rsp.matrixProjectionBit | rsp.matrixLoadBit));
    rsp.matrix(kMatrixAddress, static_cast<uint8_t>(rsp.matrixLoadBit));
    rsp.setViewport(kViewportAddress);
    for (uint32_t k = 0; k < count; ++k) putVertex(kVertexAddress + 16 * k, static_cast<int16_t>(100 + k), 0, 0);
    rsp.loadVertices(kVertexAddress, static_cast<uint8_t>(count), 0);
  }

  // Runs `commands` followed by the family's end-of-list.
  void run(std::vector<Command> commands) {
    commands.push_back(endList());
    put(kListAddress, commands);
    runAt(kListAddress);
  }
  void runAt(uint32_t address) { interpreter->processDisplayLists(address, state.rdramView().words(address, 8)); }

  Vexel::Workload& workload() { return state.workload(); }
  // The face list as vertex slots (the frame's vertex k is slot k after loadScene).
  std::vector<uint32_t> faces() { return workload().faceIndices; }

  std::vector<uint8_t> memory;
  uint32_t mi = 0;
  Vexel::State state;
  std::unique_ptr<Vexel::Interpreter> interpreter;
};

}  // namespace displaytest
