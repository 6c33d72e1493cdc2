// The 2-D microcodes (S2DEX and S2DEX2): their command tables, the two background commands as the
// RDP loads, tiles and rectangles they issue, the object texture loader and its status words, and
// the shared commands they adapt. Records are written into console memory; what the RDP did is
// read from the Workload, and TMEM is filled by replaying the recorded loads as the frame
// pipeline does.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <cstring>
#include <vector>

#include "renderer/display/extended_commands.h"
#include "renderer/display/f3d_handlers.h"
#include "renderer/display/framebuffer_services.h"
#include "renderer/display/graphics_task.h"
#include "renderer/display/rdp_handlers.h"
#include "renderer/display/s2dex_handlers.h"
#include "renderer/display/texture_cache.h"
#include "tests/renderer/display/display_fixture.h"
#include "tests/renderer/display/list_fixture.h"

namespace {
namespace s2dex_test {

using namespace Vexel;
using displaytest::Command;
using displaytest::kDataAddress;
using displaytest::kListAddress;
using displaytest::ListFixture;

constexpr uint32_t kRecord = kDataAddress;      // the background record
constexpr uint32_t kObject = kDataAddress + 0x100;  // object texture records
constexpr uint32_t kImage = 0xB0000;            // 320 x 240 texels of 16 bits, past the colour image
constexpr uint32_t kWidth = 320, kHeight = 240;
constexpr uint32_t kCopyMode = 0x00200000;  // other-mode high word: copy cycle type
constexpr uint32_t kBilinearFilter = 0x2000;

// ---- Records ----

struct Background {
  uint16_t imageX = 0;
  uint16_t imageW = kWidth << 2;
  int16_t frameX = 0;
  uint16_t frameW = kWidth << 2;
  uint16_t imageY = 0;
  uint16_t imageH = kHeight << 2;
  int16_t frameY = 0;
  uint16_t frameH = kHeight << 2;
  uint32_t image = kImage;
  uint16_t load = 0;
  uint8_t fmt = 0;
  uint8_t siz = 2;
  uint16_t palette = 0;
  uint16_t flip = 0;
  uint16_t scaleW = 1024;
  uint16_t scaleH = 1024;
  int32_t imageYorig = 0;
};

void putBackground(ListFixture& f, uint32_t a, const Background& b) {
  f.put16(a + 0, b.imageX), f.put16(a + 2, b.imageW), f.put16(a + 4, static_cast<uint16_t>(b.frameX));
  f.put16(a + 6, b.frameW), f.put16(a + 8, b.imageY), f.put16(a + 10, b.imageH);
  f.put16(a + 12, static_cast<uint16_t>(b.frameY)), f.put16(a + 14, b.frameH), f.put32(a + 16, b.image);
  f.put16(a + 20, b.load), f.put8(a + 22, b.fmt), f.put8(a + 23, b.siz), f.put16(a + 24, b.palette);
  f.put16(a + 26, b.flip), f.put16(a + 28, b.scaleW), f.put16(a + 30, b.scaleH);
  f.put32(a + 32, static_cast<uint32_t>(b.imageYorig));
}

struct ObjectTexture {
  uint32_t type;
  uint32_t image;
  uint16_t tmem, tsize, tline, sid;
  uint32_t flag, mask;
};

void putObjectTexture(ListFixture& f, uint32_t a, const ObjectTexture& o) {
  f.put32(a, o.type), f.put32(a + 4, o.image), f.put16(a + 8, o.tmem), f.put16(a + 10, o.tsize);
  f.put16(a + 12, o.tline), f.put16(a + 14, o.sid), f.put32(a + 16, o.flag), f.put32(a + 20, o.mask);
}

// Texel (row, col) of the test image names its row and column.
uint16_t texel(uint32_t row, uint32_t col) { return static_cast<uint16_t>((row << 8) | (col & 0xff)); }

void fillImage(ListFixture& f) {
  for (uint32_t row = 0; row < kHeight; ++row) {
    for (uint32_t col = 0; col < kWidth; ++col) f.put16(kImage + 2 * (row * kWidth + col), texel(row, col));
  }
}

// The opcodes of the two families.
struct Opcodes {
  uint32_t family;
  uint32_t oneCycle, copy, objLoad, renderMode;
};
constexpr Opcodes kS2DEX{FamilyS2DEX, 0x01, 0x02, 0xC1, 0xB1};
constexpr Opcodes kS2DEX2{FamilyS2DEX2, 0x09, 0x0A, 0x05, 0x0B};

// The draw calls of every draw-call group, in order.
std::vector<const DrawCall*> groupDrawCalls(Workload& w) {
  std::vector<const DrawCall*> calls;
  for (const DrawCallGroup& g : w.drawCallGroups) {
    const Projection& projection = w.framebufferPairs[g.pairIndex].projections[g.projectionIndex];
    for (uint32_t k = 0; k < g.drawCallCount; ++k) calls.push_back(&projection.drawCalls[g.firstDrawCall + k]);
  }
  return calls;
}

// Every rectangle the workload recorded, in order (one draw call each).
std::vector<const DrawCall*> allDrawCalls(Workload& w) {
  std::vector<const DrawCall*> calls;
  for (uint32_t p = 0; p < w.framebufferPairCount; ++p) {
    const FramebufferPair& pair = w.framebufferPairs[p];
    for (uint32_t j = 0; j < pair.projectionCount; ++j) {
      for (uint32_t d = 0; d < pair.projections[j].drawCallCount; ++d) calls.push_back(&pair.projections[j].drawCalls[d]);
    }
  }
  return calls;
}

// The texture start (10.5) of the k-th rectangle: its first vertex.
int32_t rectS(Workload& w, size_t k) { return static_cast<int32_t>(w.rdpTexcoords[12 * k] * 32.0f); }
int32_t rectT(Workload& w, size_t k) { return static_cast<int32_t>(w.rdpTexcoords[12 * k + 1] * 32.0f); }

void replay(RDP& rdp, const LoadOperation& op) {
  if (op.type == 0) rdp.runLoadTile(op.tile, op.textureImage, false);
  if (op.type == 1) rdp.runLoadBlock(op.tile, op.textureImage, false);
  if (op.type == 2) rdp.runLoadTLUT(op.tile, op.textureImage, false);
}

// A 16-bit texel of TMEM line `row` (odd lines have their 32-bit halves swapped).
uint16_t tmemTexel(const RDP& rdp, uint32_t line, uint32_t row, uint32_t col) {
  const uint32_t a = row * line * 8 + col * 2, swap = (row & 1) * 4;
  return static_cast<uint16_t>((rdp.tmem[(a ^ swap) & 0xfff] << 8) | rdp.tmem[((a + 1) ^ swap) & 0xfff]);
}

// Answers hasHash for the hashes it was told, and records the questions.
class KnownTextures : public TextureCache {
 public:
  bool hasHash(uint64_t hash) const override {
    asked.push_back(hash);
    return knowsAll;
  }
  bool useTextureIndex(uint64_t, uint64_t, uint32_t&) override { return false; }
  RenderTexture* getTexture(uint32_t) override { return nullptr; }
  bool knowsAll = false;
  mutable std::vector<uint64_t> asked;
};

// Knows one framebuffer, the test image, with a usable region.
class KnownFramebuffer : public FramebufferRecords {
 public:
  KnownFramebuffer() {
    framebuffer.addressStart = kImage;
    framebuffer.addressEnd = kImage + kWidth * kHeight * 2;
    framebuffer.siz = 2;
    framebuffer.width = kWidth;
    framebuffer.height = kHeight;
  }
  Framebuffer* findMostRecent(uint32_t start, uint32_t end) override {
    return known && framebuffer.overlaps(start, end) ? &framebuffer : nullptr;
  }
  bool computeTileRegion(const Framebuffer&, uint32_t, uint32_t, uint32_t, uint32_t, TileRegion& out) override {
    out = TileRegion{kImage, 2, 0, 0, 0, kWidth, kHeight, kWidth, 1};
    return known;
  }
  bool known = false;
  Framebuffer framebuffer;
};

// A ListFixture with the test image, one of the two tables and the configuration records.
class Rig {
 public:
  explicit Rig(const Opcodes& family, bool withImage = true) : ops(family) {
    f.use(ops.family);
    if (withImage) fillImage(f);
    f.state.external.enhancementConfiguration = &enhancement;
    f.state.external.emulatorConfiguration = &emulator;
    f.state.external.textureCache = &cache;
    enhancement.framebufferFastPath = 0;
    enhancement.fixBilerpMismatch = 0;
  }
  ~Rig() { f.state.setFramebufferManager(nullptr); }

  void copy(const Background& b) {
    putBackground(f, kRecord, b);
    f.state.rdp->setOtherMode(kCopyMode, 0);
    f.run({{ops.copy << 24, kRecord}});
  }
  void oneCycle(const Background& b, uint32_t otherModeHigh = 0) {
    putBackground(f, kRecord, b);
    f.state.rdp->setOtherMode(otherModeHigh, 0);
    f.state.rdp->setCombine(0xFC127E24, 0xFFFFF9FC);
    f.run({{ops.oneCycle << 24, kRecord}});
  }
  Workload& w() { return f.workload(); }
  const void* record() { return f.state.rdramPointer(kRecord, 40); }

  Opcodes ops;
  ListFixture f;
  EnhancementConfiguration enhancement;
  EmulatorConfiguration emulator;
  KnownTextures cache;
  KnownFramebuffer framebuffers;
};

// ---- Command tables ----

using HandlerMap = std::map<uint32_t, CommandHandler>;

TEST(S2DEXTables, EveryNamedOpcodeHoldsItsHandlerHooksAndConstants) {
  HandlerMap s2dex = {{0x00, handleExtensionCommand}, {0x01, handleBgRect1Cycle},  {0x02, handleBgRectCopy},
                      {0x06, handleDisplayList},      {0xAF, handleLoadUCode},     {0xB1, handleObjRenderMode},
                      {0xB3, handleRDPHalf2},         {0xB4, handleRDPHalf1},      {0xB8, handleEndDisplayList},
                      {0xB9, handleSetOtherModeL},    {0xBA, handleSetOtherModeH}, {0xBC, handleMoveWordS2DEX},
                      {0xE4, handleRDPHalf0S2DEX},    {0xFD, handleSetTextureImage}, {0xFE, handleSetDepthImage},
                      {0xFF, handleSetColorImage}};
  for (uint32_t opcode = 0xC1; opcode <= 0xC4; ++opcode) s2dex[opcode] = handleObjLoadTexture;
  HandlerMap s2dex2 = {{0x09, handleBgRect1Cycle},       {0x0A, handleBgRectCopy},
                       {0x0B, handleObjRenderMode},      {0xDB, handleMoveWordS2DEX2},
                       {0xDD, handleLoadUCode},          {0xDE, handleDisplayList},
                       {0xDF, handleEndDisplayList},     {0xE0, handleExtensionCommand},
                       {0xE1, handleRDPHalf1},           {0xE2, handleSetOtherModeLF3DEX2},
                       {0xE3, handleSetOtherModeHF3DEX2}, {0xE4, handleRDPHalf0S2DEX2},
                       {0xEF, handleSetOtherMode},       {0xF1, handleRDPHalf2},
                       {0xFD, handleSetTextureImage},    {0xFE, handleSetDepthImage},
                       {0xFF, handleSetColorImage}};
  for (uint32_t opcode = 0x05; opcode <= 0x08; ++opcode) s2dex2[opcode] = handleObjLoadTexture;

  struct Row {
    uint32_t family;
    const HandlerMap* handlers;
    GBIHook taskStart, reload;
    uint32_t pushBit, cullBoth;  // the F3D or the F3DEX2 constant set
  };
  const Row rows[] = {{FamilyS2DEX, &s2dex, resetObjectState, nullptr, 0x4, 0x3000},
                      {FamilyS2DEX2, &s2dex2, resetObjectStateS2DEX2, resetObjectStateS2DEX2, 0x1, 0x600}};
  GBI rdpOnly;
  setupRDPHandlers(rdpOnly, true);
  GBIManager manager;
  for (const Row& row : rows) {
    SCOPED_TRACE("family " + std::to_string(row.family));
    const GBI& table = manager.familyTable(row.family, 0, 0);
    EXPECT_EQ(table.family, row.family);
    for (uint32_t opcode = 0; opcode < 256; ++opcode) {
      auto it = row.handlers->find(opcode);
      const CommandHandler expected = it != row.handlers->end() ? it->second : rdpOnly.handlers[opcode];
      EXPECT_EQ(table.handlers[opcode], expected) << "opcode 0x" << std::hex << opcode;
      EXPECT_EQ(table.handlers[opcode] != nullptr, table.handlerNames[opcode] != nullptr) << std::hex << opcode;
    }
    EXPECT_EQ(table.taskStartHook, row.taskStart);
    EXPECT_EQ(table.reloadHook, row.reload);
    EXPECT_EQ(table.constant(MatrixPush), row.pushBit);
    EXPECT_EQ(table.constant(CullBoth), row.cullBoth);
  }
}

TEST(S2DEXTables, ATaskOfAnS2DEX2BuildDrawsItsCopyBackground) {
  // An injected database with one S2DEX2 build: 256 bytes of text at 0x60000, of data at 0x61000.
  auto pattern = [](uint32_t seed, uint32_t i) { return (seed * 0x9E3779B1u) ^ (i * 0x85EBCA77u); };
  std::vector<uint8_t> host(0x100);
  displaytest::TestDatabase db;
  const MicrocodeDescriptor* build = db.build(FamilyS2DEX2);
  auto hashOf = [&](uint32_t seed) {
    for (uint32_t i = 0; i < 64; ++i) {
      const uint32_t word = pattern(seed, i);
      std::memcpy(&host[4 * i], &word, 4);  // words lie in host order
    }
    return XXH3_64bits(host.data(), host.size());
  };
  db.text(0x100, hashOf(1), {build});
  db.data(0x100, hashOf(2), {build});
  Rig rig(kS2DEX2);
  ListFixture& f = rig.f;
  f.interpreter = std::make_unique<Interpreter>(db.db, builtinGBISetups());
  f.interpreter->state = &f.state;
  f.state.external.interpreter = f.interpreter.get();
  for (uint32_t i = 0; i < 64; ++i) {
    f.put32(0x60000 + 4 * i, pattern(1, i));
    f.put32(0x61000 + 4 * i, pattern(2, i));
  }
  Background b;
  b.scaleH = 64;
  putBackground(f, kRecord, b);
  f.state.rdp->setOtherMode(kCopyMode, 0);
  f.state.rsp->objectTextureState = 0x11;
  f.put(kListAddress, {{0x0A000000, kRecord}, {0xDF000000, 0}});
  uint32_t task[16] = {};
  task[4] = 0x60000;
  task[6] = 0x61000;
  task[12] = kListAddress;
  runGraphicsTask(*f.interpreter, task);
  ASSERT_NE(f.interpreter->currentGBI, nullptr);
  EXPECT_EQ(f.interpreter->currentGBI->family, FamilyS2DEX2);
  EXPECT_EQ(f.interpreter->currentGBI->handlers[0x0A], handleBgRectCopy);
  EXPECT_EQ(f.state.rsp->objectTextureState, 0x80);  // the task-start hook ran
  EXPECT_EQ(f.workload().loadOperations.size(), 15u);
  EXPECT_EQ(groupDrawCalls(f.workload()).size(), 15u);
}

// ---- The copy form ----

TEST(S2DEXCopyBackground, StripsOfTheLinesPerLoadInOneGroup) {
  struct Case {
    const char* name;
    uint8_t fmt, siz;
    uint16_t scaleH;
    uint32_t rowsPerLoad;  // 0: nothing drawn
    uint16_t line;         // TMEM words per image row
  };
  const Case cases[] = {
      {"16-bit, 16 lines a load", 0, 2, 64, 16, 80},
      {"colour index: half the lines", 2, 2, 64, 8, 80},
      {"8-bit colour index: a row is 40 words", 2, 1, 64, 8, 40},
      {"4-bit colour index: a row is 20 words", 2, 0, 64, 8, 20},
      {"32-bit: half a texel in either half of TMEM", 0, 3, 64, 16, 80},
      {"no lines a load", 0, 2, 0, 0, 80},
      {"colour index of one quarter line", 2, 2, 1, 0, 80},
  };
  for (const Opcodes& ops : {kS2DEX, kS2DEX2}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", family " + std::to_string(ops.family));
      Rig rig(ops);
      Background b;
      b.fmt = c.fmt, b.siz = c.siz, b.scaleH = c.scaleH;
      b.frameX = 40, b.frameY = 20;
      rig.copy(b);
      Workload& w = rig.w();
      EXPECT_EQ(rig.f.state.drawCallGroup.object, nullptr);  // the group is closed
      const uint32_t strips = c.rowsPerLoad != 0 ? kHeight / c.rowsPerLoad : 0;
      ASSERT_EQ(w.loadOperations.size(), strips);
      const std::vector<const DrawCall*> calls = groupDrawCalls(w);
      ASSERT_EQ(calls.size(), strips);
      EXPECT_EQ(allDrawCalls(w).size(), strips);
      if (strips == 0) {
        EXPECT_TRUE(w.drawCallGroups.empty());
        continue;
      }
      ASSERT_EQ(w.drawCallGroups.size(), 1u);
      EXPECT_EQ(w.drawCallGroups[0].object, rig.record());
      const RDP& rdp = *rig.f.state.rdp;
      EXPECT_EQ(rdp.tiles[0].line, c.line);
      EXPECT_EQ(rdp.tiles[0].lrt, c.rowsPerLoad * 4 - 4);
      for (uint32_t i = 0; i < strips; ++i) {
        SCOPED_TRACE("strip " + std::to_string(i));
        const LoadOperation& load = w.loadOperations[i];
        EXPECT_EQ(load.type, 0u);
        EXPECT_EQ(load.tileIndex, 7);
        EXPECT_EQ(load.textureImage.address, kImage);
        EXPECT_EQ(load.textureImage.width, kWidth);
        EXPECT_EQ(load.tile.line, c.line);
        EXPECT_EQ(load.ult, i * c.rowsPerLoad * 4);
        EXPECT_EQ(load.lrt, (i + 1) * c.rowsPerLoad * 4 - 4);
        EXPECT_EQ(load.lrs, (kWidth - 1) * 4);
        // Copy mode draws the lower-right edges inclusive: rows of exactly one load each.
        const FixedRect& r = calls[i]->rect;
        EXPECT_EQ(r.ulx, 40);
        EXPECT_EQ(r.lrx, 40 + static_cast<int32_t>(kWidth) * 4 - 1);
        EXPECT_EQ(r.uly, static_cast<int32_t>(20 + i * c.rowsPerLoad * 4));
        EXPECT_EQ(r.lry, static_cast<int32_t>(20 + (i + 1) * c.rowsPerLoad * 4 - 1));
        EXPECT_EQ(calls[i]->texrectDsdx, 1024);  // 4096 in copy mode
        EXPECT_EQ(rectT(w, i), 0);
      }
    }
  }
}

TEST(S2DEXCopyBackground, ARecordOutsideConsoleMemoryDoesNothing) {
  Rig rig(kS2DEX2);
  rig.f.state.rdp->setOtherMode(kCopyMode, 0);
  rig.f.run({{0x0A000000, displaytest::kListMemory - 32}, {0x09000000, displaytest::kListMemory - 32}});
  EXPECT_TRUE(rig.w().loadOperations.empty());
  EXPECT_TRUE(allDrawCalls(rig.w()).empty());
}

// ---- The fast path ----

TEST(S2DEXFastPath, AKnownImageIsOneLoadAndOneRectangle) {
  struct Case {
    const char* name;
    bool fastPath, cacheKnows, framebufferKnown, oneCycle;
    bool whole;  // one load of the whole image and one rectangle
    uint32_t image = kImage;
  };
  const Case cases[] = {
      {"copy: fast path off", false, true, true, false, false},
      {"copy: the texture cache knows the image", true, true, false, false, true},
      {"copy: the framebuffer manager knows the image", true, false, true, false, true},
      {"copy: neither knows it", true, false, false, false, false},
      {"one cycle: the texture cache knows the image", true, true, false, true, true},
      {"one cycle: the framebuffer manager knows the image", true, false, true, true, true},
      {"one cycle: fast path off", false, true, true, true, false},
      {"copy: an image that ends where console memory ends", true, true, false, false, true,
       displaytest::kListMemory - kWidth * kHeight * 2},
      {"copy: an image past the end of console memory is not hashed", true, true, false, false, false,
       displaytest::kListMemory - kWidth * kHeight * 2 + 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(kS2DEX2);
    rig.enhancement.framebufferFastPath = c.fastPath ? 1 : 0;
    rig.cache.knowsAll = c.cacheKnows;
    rig.framebuffers.known = c.framebufferKnown;
    rig.emulator.copyWithGPU = 1;
    rig.f.state.setFramebufferManager(&rig.framebuffers);
    Background b;
    b.scaleH = c.oneCycle ? 1024 : 64;
    b.image = c.image;
    b.frameX = 8, b.frameY = 12;
    b.frameW = 1200, b.frameH = 800;
    if (c.oneCycle) {
      rig.oneCycle(b);
    } else {
      rig.copy(b);
    }
    Workload& w = rig.w();
    const RDP& rdp = *rig.f.state.rdp;
    EXPECT_EQ(rdp.tileHashes[0], 0u);  // cleared after the rectangle
    ASSERT_EQ(w.drawCallGroups.size(), 1u);
    const std::vector<const DrawCall*> calls = groupDrawCalls(w);
    if (!c.whole) {
      EXPECT_GT(calls.size(), 1u);
      EXPECT_EQ(w.loadOperations.size(), calls.size());
      if (!c.fastPath || c.image != kImage) {
        EXPECT_TRUE(rig.cache.asked.empty());
      }
      // No hash is bound to the strips' tile (a tile drawn from a framebuffer names its copy instead).
      for (const DrawCall* call : calls) {
        const DrawCallTile& tile = w.drawCallTiles[call->tileIndex];
        if (tile.fromFramebuffer == 0) {
          EXPECT_EQ(tile.textureHash, 0u);
        }
      }
      continue;
    }
    ASSERT_EQ(rig.cache.asked.size(), 1u);
    const uint64_t hash = rig.cache.asked[0];
    EXPECT_NE(hash, 0u);
    ASSERT_EQ(w.loadOperations.size(), 1u);
    ASSERT_EQ(calls.size(), 1u);
    const LoadOperation& load = w.loadOperations[0];
    // The hash goes with tile 0 of the one rectangle (which a known framebuffer's copy may stand in for).
    ASSERT_GE(calls[0]->tileCount, 1u);
    const DrawCallTile& tile = w.drawCallTiles[calls[0]->tileIndex];
    if (c.cacheKnows) {
      EXPECT_EQ(tile.textureHash, hash);
    } else {
      EXPECT_TRUE(tile.fromFramebuffer == 1 || tile.textureHash == hash);
    }
    const FixedRect& r = calls[0]->rect;
    EXPECT_EQ(r.ulx, 8);
    EXPECT_EQ(r.uly, 12);
    if (c.oneCycle) {
      EXPECT_EQ(load.textureImage.address, kImage);
      EXPECT_EQ(load.lrs - load.uls, kWidth * 4);
      EXPECT_EQ(load.lrt - load.ult, kHeight * 4);
      EXPECT_EQ(r.lrx, 8 + 1200);
      EXPECT_EQ(r.lry, 12 + 800);
      EXPECT_EQ(calls[0]->texrectDtdy, 1024);
    } else {
      EXPECT_EQ(load.ult, 0);
      EXPECT_EQ(load.lrs, (kWidth - 1) * 4);
      EXPECT_EQ(load.lrt, (kHeight - 1) * 4);
      EXPECT_EQ(r.lrx, 8 + 1200 - 1);  // copy mode draws the lower-right edges inclusive
      EXPECT_EQ(r.lry, 12 + 800 - 1);
    }
  }
}

// ---- The one-cycle form ----

// What a one-cycle strip must find in TMEM: for every screen row it covers, the image row it
// samples (and the one after, with the bilinear filter) at the TMEM line its t coordinate names,
// the row continuing into the next row past its end and the image into its first row after its
// last. Checked after replaying, in order, the loads recorded before each rectangle.
struct OneCycleCase {
  const char* name;
  uint32_t imageXTexels, imageYRow;
  int32_t yorigRow;
  uint16_t scaleH;
  bool bilinear;
  int16_t frameY;        // 10.2; below 0 the scissor clips the frame's top
  uint32_t drawnRows;    // screen rows drawn
  // Rows the sampled row may trail the exact one by. When a load spans less than a screen line,
  // the microcode draws each line from the first load that ends on or after it, from that load's
  // first row: up to one load later than the exact row.
  int32_t lag = 0;
};

void checkOneCycle(const OneCycleCase& c) {
  Rig rig(kS2DEX2);
  Background b;
  b.imageX = static_cast<uint16_t>(c.imageXTexels * 32);
  b.imageY = static_cast<uint16_t>(c.imageYRow * 32);
  b.imageYorig = c.yorigRow * 32;
  b.scaleH = c.scaleH;
  b.frameY = c.frameY;
  b.frameH = static_cast<uint16_t>(960 - c.frameY);  // to the scissor's bottom
  rig.f.state.rsp->objectRenderMode = c.bilinear ? 8 : 0;
  rig.oneCycle(b, c.bilinear ? kBilinearFilter : 0);

  Workload& w = rig.w();
  RDP& rdp = *rig.f.state.rdp;
  const std::vector<const DrawCall*> calls = groupDrawCalls(w);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.size(), allDrawCalls(w).size());
  const uint32_t line = w.loadOperations.front().tile.line;
  const int32_t firstRow = std::max<int32_t>(0, c.frameY / 4);
  int32_t expectedTop = firstRow;
  size_t replayed = 0;
  for (size_t k = 0; k < calls.size(); ++k) {
    SCOPED_TRACE("rectangle " + std::to_string(k));
    const DrawCall& call = *calls[k];
    // The rectangles tile the frame's rows without gap or overlap, at its full visible width.
    ASSERT_EQ(call.rect.uly, expectedTop * 4);
    ASSERT_GT(call.rect.lry, call.rect.uly);
    EXPECT_EQ(call.rect.ulx, 0);
    EXPECT_EQ(call.rect.lrx, 319 * 4);
    EXPECT_EQ(rectS(w, k), 0);
    const int32_t top = call.rect.uly / 4, bottom = call.rect.lry / 4;
    expectedTop = bottom;
    for (; replayed < call.loadIndex + call.loadCount; ++replayed) replay(rdp, w.loadOperations[replayed]);
    const int64_t t0 = int64_t{rectT(w, k)} * 32;  // 1/1024 texel
    for (int32_t y = top; y < bottom; ++y) {
      // 1/1024 texel units: the image row the screen row samples, and its TMEM line.
      const int64_t imageT = int64_t{c.imageYRow} * 1024 + (int64_t{y} * 4 - c.frameY) * c.scaleH / 4;
      const int64_t tmemRow = (t0 + int64_t{y - top} * c.scaleH) / 1024;
      for (int64_t extra = 0; extra <= (c.bilinear ? 1 : 0); ++extra) {
        int64_t row = imageT / 1024 + extra;
        if (c.lag > 0) {
          // The row in TMEM, named by its first texel, lies at most `lag` rows past the exact one.
          const int64_t found = tmemTexel(rdp, line, static_cast<uint32_t>(tmemRow + extra), 0) >> 8;
          const int64_t behind = ((found - row) % kHeight + kHeight) % kHeight;
          ASSERT_LE(behind, c.lag) << "screen row " << y << " samples image row " << found << " for " << row;
          row = found;
        }
        for (uint32_t col = 0; col < 319; ++col) {
          const int64_t stream = (row * kWidth + c.imageXTexels + col) % (kWidth * kHeight);
          const uint16_t expected = texel(static_cast<uint32_t>(stream / kWidth), static_cast<uint32_t>(stream % kWidth));
          const uint16_t actual = tmemTexel(rdp, line, static_cast<uint32_t>(tmemRow + extra), col);
          if (actual != expected) {
            FAIL() << "screen row " << y << ", TMEM line " << tmemRow + extra << ", column " << col << ": 0x"
                   << std::hex << actual << " instead of 0x" << expected;
          }
        }
      }
    }
  }
  EXPECT_EQ(static_cast<uint32_t>(expectedTop - firstRow), c.drawnRows);
}

TEST(S2DEXOneCycleBackground, StripsLoadTheRowsTheyDrawAndWrapToTheFirstRow) {
  const OneCycleCase cases[] = {
      {"scale 1 from the top", 0, 0, 0, 1024, false, 0, 239},
      {"rows before the wrap even, from the first row after it", 0, 236, 2, 1024, false, 0, 239},
      {"rows before the wrap odd: the wrapped rows start one line early", 0, 237, 3, 1024, false, 0, 239},
      {"the frame's top clipped by the scissor: ten of its rows", 0, 0, 1, 1024, false, -40, 229},
      {"a row continues on the next one", 8, 0, 0, 1024, false, 0, 239},
      {"a row continues on the next one across the wrap", 8, 237, 3, 1024, false, 0, 239},
      {"bilinear: one more row a load, the row after the wrap", 0, 236, 2, 1024, true, 0, 239},
      {"two rows a line", 0, 16, 0, 2048, false, 0, 119},
      {"eight rows a line: loads of no screen line are skipped", 0, 64, 0, 8192, false, 0, 29, 6},
  };
  for (const OneCycleCase& c : cases) {
    SCOPED_TRACE(c.name);
    checkOneCycle(c);
  }
}

TEST(S2DEXOneCycleBackground, LoadsCoverEachImageRowOnce) {
  Rig rig(kS2DEX);
  rig.oneCycle(Background{});
  Workload& w = rig.w();
  std::vector<int> loaded(kHeight, 0);
  for (const LoadOperation& load : w.loadOperations) {
    ASSERT_EQ(load.type, 0u);
    const uint32_t first = (load.textureImage.address - kImage) / (kWidth * 2);
    for (uint32_t row = first; row <= first + load.lrt / 4u && row < kHeight; ++row) ++loaded[row];
  }
  for (uint32_t row = 0; row < kHeight; ++row) EXPECT_EQ(loaded[row], 1) << "row " << row;
  // 81 TMEM words a line (a row and one word more), six lines a load.
  EXPECT_EQ(w.loadOperations.size(), 40u);
  EXPECT_EQ(w.loadOperations[0].tile.line, 81u);
  EXPECT_EQ(w.loadOperations[0].lrt, 6u * 4 - 1);
}

TEST(S2DEXOneCycleBackground, ClippingFlipAndScalesOfZero) {
  auto rectangles = [](Rig& rig) {
    std::vector<std::vector<int32_t>> out;
    Workload& w = rig.w();
    const std::vector<const DrawCall*> calls = allDrawCalls(w);
    for (size_t k = 0; k < calls.size(); ++k) {
      const FixedRect& r = calls[k]->rect;
      out.push_back({r.ulx, r.uly, r.lrx, r.lry, rectS(w, k), rectT(w, k), calls[k]->texrectDsdx, calls[k]->texrectDtdy});
    }
    return out;
  };
  auto loads = [](Rig& rig) {
    std::vector<std::vector<uint32_t>> out;
    for (const LoadOperation& l : rig.w().loadOperations) {
      out.push_back({l.type, l.textureImage.address, l.textureImage.width, l.tile.line, l.tile.tmem, l.uls, l.ult,
                     l.lrs, l.lrt});
    }
    return out;
  };

  {
    SCOPED_TRACE("wholly outside the scissor");
    for (int16_t frameX : {1280, -1300}) {
      Rig rig(kS2DEX);
      Background b;
      b.frameX = frameX;
      rig.oneCycle(b);
      EXPECT_TRUE(rig.w().loadOperations.empty());
      EXPECT_TRUE(allDrawCalls(rig.w()).empty());
      EXPECT_TRUE(rig.w().drawCallGroups.empty());
    }
    Rig below(kS2DEX);
    Background b;
    b.frameY = 960;
    below.oneCycle(b);
    EXPECT_TRUE(below.w().loadOperations.empty());
  }
  {
    SCOPED_TRACE("scales of 0 draw as 1");
    Background zero, one;
    zero.scaleW = zero.scaleH = 0;
    one.scaleW = one.scaleH = 1;
    zero.frameH = one.frameH = 64;
    Rig a(kS2DEX2), b(kS2DEX2);
    a.oneCycle(zero);
    b.oneCycle(one);
    EXPECT_FALSE(a.w().loadOperations.empty());
    EXPECT_EQ(loads(a), loads(b));
    EXPECT_EQ(rectangles(a), rectangles(b));
  }
  {
    SCOPED_TRACE("clipped on the right, flipped");
    // A 320-texel frame from x = 100 runs 80 pixels past the scissor: the texture starts where the
    // clipped part ends and runs backwards; the first rectangle starts at the scissor's left.
    for (bool flip : {false, true}) {
      SCOPED_TRACE(flip ? "flipped" : "not flipped");
      Rig rig(kS2DEX2);
      Background b;
      b.frameX = 100 * 4;
      b.flip = flip ? 1 : 0;
      rig.oneCycle(b);
      const auto rects = rectangles(rig);
      ASSERT_FALSE(rects.empty());
      const int32_t excess = 4;  // the quarter pixel the image lacks at scale 1, rounded to a pixel
      const int32_t left = 400 + (flip ? excess : 0);
      const int32_t clipRight = (1280 - excess) + left - 1280;
      EXPECT_EQ(rects[0][0], left);
      EXPECT_EQ(rects[0][2], 1280);
      // s (10.5): the clipped-off span's texels when flipped, then negated back from the drawn span.
      const int32_t start = flip ? (1024 * clipRight) >> 7 : 0;
      const int32_t span = (1024 * (1280 - left)) >> 7;
      const int32_t s = flip ? -(start & 127) - span : 0;
      EXPECT_EQ(rects[0][4], s);
      // The first load starts at the texel the clip skipped.
      EXPECT_EQ(rig.w().loadOperations[0].textureImage.address, kImage + (start / 128) * 8);
    }
  }
}

TEST(S2DEXOneCycleBackground, LinesWiderThanTMEMAndLargeImagesDrawNothingOrStayBounded) {
  {
    SCOPED_TRACE("a 16-bit line of 4,096 texels does not fit");
    Rig rig(kS2DEX2);
    Background b;
    b.imageW = b.frameW = 4096 * 4;
    rig.f.state.rdp->setScissor(0, 0, 0, 4095, 960);
    rig.oneCycle(b);
    EXPECT_TRUE(rig.w().loadOperations.empty());
    EXPECT_TRUE(allDrawCalls(rig.w()).empty());
    EXPECT_EQ(rig.f.state.drawCallGroup.object, nullptr);
  }
  {
    SCOPED_TRACE("a 32-bit image of 4,096 texels: lines of 320");
    Rig rig(kS2DEX2);
    Background b;
    b.imageW = b.frameW = 4096 * 4;
    b.siz = 3;
    b.frameH = 32;
    rig.oneCycle(b);
    ASSERT_FALSE(rig.w().loadOperations.empty());
    EXPECT_EQ(rig.w().loadOperations[0].tile.line, 161u);
    EXPECT_EQ(rig.w().loadOperations[0].textureImage.size, 3u);
  }
}

// ---- Object textures ----

TEST(S2DEXObjectTextures, KindsStatusWordsAndRepeatedLoads) {
  struct Case {
    const char* name;
    ObjectTexture record;
    uint32_t loadType;  // 0 tile, 1 block, 2 palette; 3 none
    uint8_t siz;
    uint16_t line, tmem, lrs, lrt;
    uint32_t statusWord;
  };
  const Case cases[] = {
      {"palette", {0x00000030, 0x00A0000, 0x100, 255, 0, 0, 0x1, 0xf}, 2, 0, 0, 0x100, 1020, 0, 0},
      {"block", {0x00001033, 0x00A0000, 0, 255, 0x0800, 4, 0x2, 0xf}, 1, 2, 0, 0, 1020, 0x800, 1},
      {"tile: the line from the type's signed byte", {0x00fc1034, 0x00A0000, 0x40, 31, 0x007C, 8, 0x30, 0xf0},
       0, 2, 8, 0x40, 124, 124, 2},
      {"sid 20 names status word 1", {0x00001033, 0x00A0000, 0, 63, 0x0800, 20, 0x5, 0xff}, 1, 2, 0, 0, 252, 0x800,
       1},
      {"another kind loads nothing", {0x00001032, 0x00A0000, 0, 63, 0, 12, 0x1, 0x1}, 3, 2, 0, 0, 0, 0, 3},
  };
  for (const Opcodes& ops : {kS2DEX, kS2DEX2}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", family " + std::to_string(ops.family));
      Rig rig(ops);
      RSP& rsp = *rig.f.state.rsp;
      rsp.objectStatus = {0x1000, 0x1000, 0x1000, 0x1000};
      putObjectTexture(rig.f, kObject, c.record);
      for (uint32_t opcode = ops.objLoad; opcode < ops.objLoad + 4; ++opcode) {
        SCOPED_TRACE("opcode " + std::to_string(opcode));
        rsp.objectStatus[c.statusWord] = 0x1000;
        rig.w().loadOperations.clear();
        // The second load of the same texture finds its flag in the status word.
        rig.f.run({{(opcode << 24) | 23, kObject}, {(opcode << 24) | 23, kObject}});
        const Workload& w = rig.w();
        for (uint32_t k = 0; k < 4; ++k) {
          const uint32_t expected = k == c.statusWord ? ((0x1000 & ~c.record.mask) | (c.record.mask & c.record.flag))
                                                      : 0x1000;
          EXPECT_EQ(rsp.objectStatus[k], expected) << "status word " << k;
        }
        EXPECT_EQ(rsp.objectTextureState, 0x81);
        if (c.loadType == 3) {
          EXPECT_TRUE(w.loadOperations.empty());
          continue;
        }
        ASSERT_EQ(w.loadOperations.size(), 1u);
        const LoadOperation& load = w.loadOperations[0];
        EXPECT_EQ(load.type, c.loadType);
        EXPECT_EQ(load.tileIndex, 7);
        EXPECT_EQ(load.textureImage.address, 0xA0000u);
        EXPECT_EQ(load.textureImage.size, 2u);
        EXPECT_EQ(load.textureImage.width, c.record.tsize + 1u);
        EXPECT_EQ(load.tile.fmt, 0u);
        EXPECT_EQ(load.tile.siz, c.siz);
        EXPECT_EQ(load.tile.line, c.line);
        EXPECT_EQ(load.tile.tmem, c.tmem);
        EXPECT_EQ(load.uls, 0);
        EXPECT_EQ(load.ult, 0);
        EXPECT_EQ(load.lrs, c.lrs);
        EXPECT_EQ(load.lrt, c.lrt);
      }
    }
  }
}

TEST(S2DEXObjectTextures, TheRecordIsCopiedIntoTheObjectBufferAndMustLieInConsoleMemory) {
  Rig rig(kS2DEX2);
  RSP& rsp = *rig.f.state.rsp;
  putObjectTexture(rig.f, kObject, {0x00001033, 0x00A0000, 0, 255, 0x0800, 0, 0x2, 0xf});
  rig.f.put32(kObject + 24, 0xCAFEF00D);  // a sprite record after the texture's
  rig.f.run({{0x07000000 | 31, kObject}});
  EXPECT_EQ(rsp.objectBuffer[24 ^ 3], 0xCA);
  EXPECT_EQ(rsp.objectBuffer[27 ^ 3], 0x0D);
  EXPECT_EQ(rsp.objectBuffer[0 ^ 3], 0x00);
  EXPECT_EQ(rsp.objectBuffer[3 ^ 3], 0x33);
  EXPECT_EQ(rig.w().loadOperations.size(), 1u);
  // 256 bytes that would end past console memory: nothing is copied or loaded.
  rsp.objectStatus.fill(0);
  rig.w().loadOperations.clear();
  rig.f.run({{0x05000000 | 0xff, displaytest::kListMemory - 128}});
  EXPECT_EQ(rsp.objectBuffer[24 ^ 3], 0xCA);
  EXPECT_TRUE(rig.w().loadOperations.empty());
  EXPECT_EQ(rsp.objectStatus[0], 0u);
}

// ---- Shared commands and hooks ----

TEST(S2DEXSharedCommands, TextureRectangleOnlyBeforeTheRDPHalfCommand) {
  struct Case {
    const Opcodes* ops;
    uint32_t half1, half2;
  };
  for (const Case& c : {Case{&kS2DEX, 0xB4, 0xB3}, Case{&kS2DEX2, 0xE1, 0xF1}}) {
    SCOPED_TRACE("family " + std::to_string(c.ops->family));
    const uint32_t rect = 0xE4000000 | (64u << 12) | 32u;
    {
      Rig rig(*c.ops);
      rig.f.run({{rect, 0}, {c.half1 << 24, (32u << 16) | 64u}, {c.half2 << 24, (1024u << 16) | 2048u}});
      rig.f.state.closeDrawCall();
      const std::vector<const DrawCall*> calls = allDrawCalls(rig.w());
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0]->rect.lrx, 64);
      EXPECT_EQ(calls[0]->texrectDtdy, 2048);
      EXPECT_EQ(rig.f.state.rdpHalf1, 0u);  // the half commands were the rectangle's
    }
    {
      // Not followed by the half command: nothing, and the next command runs as its own.
      Rig rig(*c.ops);
      rig.f.run({{rect, 0}, rig.f.segment(1, 0x1234), {c.half1 << 24, 0x55}});
      rig.f.state.closeDrawCall();
      EXPECT_TRUE(allDrawCalls(rig.w()).empty());
      EXPECT_EQ(rig.f.state.rsp->segments[1], 0x1234u);
      EXPECT_EQ(rig.f.state.rdpHalf1, 0x55u);
    }
    {
      // As the last command of console memory: no command after it is read.
      Rig rig(*c.ops);
      const uint32_t last = displaytest::kListMemory - 8;
      rig.f.put(last, {{rect, 0}});
      rig.f.runAt(last);
      rig.f.state.closeDrawCall();
      EXPECT_TRUE(allDrawCalls(rig.w()).empty());
    }
  }
}

TEST(S2DEXSharedCommands, MoveWordWithoutFogRenderModeAndHooks) {
  {
    Rig rig(kS2DEX);
    rig.f.state.rsp->setFog(7, 7);
    rig.f.run({{0xBC000008, 0x01000200}, {0xBC000806, 0x00345678}, {0xB1000000, 0x8}});
    EXPECT_EQ(rig.f.state.rsp->fogMultiplier, 7.0f);
    EXPECT_EQ(rig.f.state.rsp->segments[2], 0x00345678u);
    EXPECT_EQ(rig.f.state.rsp->objectRenderMode, 8u);
  }
  {
    Rig rig(kS2DEX2);
    rig.f.state.rsp->setFog(7, 7);
    rig.f.state.changeMask = 0;
    rig.f.run({{0xDB080000, 0x01000200}, {0xDB060008, 0x00345678}, {0x0B000000, 0x9}});
    EXPECT_EQ(rig.f.state.rsp->fogMultiplier, 7.0f);
    EXPECT_EQ(rig.f.state.rsp->segments[2], 0x00345678u);
    EXPECT_EQ(rig.f.state.rsp->objectRenderMode, 9u);
    EXPECT_NE(rig.f.state.changeMask & (1u << ObjectRenderMode), 0u);
  }
  for (const Opcodes& ops : {kS2DEX, kS2DEX2}) {
    SCOPED_TRACE("hooks of family " + std::to_string(ops.family));
    Rig rig(ops);
    RSP& rsp = *rig.f.state.rsp;
    rsp.objectRenderMode = 8;
    rsp.objectBuffer[5] = 1;
    rsp.objectStatus = {1, 2, 3, 4};
    rsp.objectTextureState = 0x81;
    rig.f.interpreter->currentGBI->taskStartHook(rig.f.state);
    EXPECT_EQ(rsp.objectRenderMode, 0u);
    const bool full = ops.family == FamilyS2DEX2;
    EXPECT_EQ(rsp.objectBuffer[5], full ? 0 : 1);
    EXPECT_EQ(rsp.objectStatus, (full ? std::array<uint32_t, 4>{} : std::array<uint32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(rsp.objectTextureState, full ? 0x80 : 0x81);
  }
}

// ---- Hostile records ----

TEST(S2DEXHostileRecords, SeededRandomRecordsNeitherCrashNorHang) {
  std::mt19937 random(146);
  auto next = [&random] { return static_cast<uint32_t>(random()); };
  for (int round = 0; round < 256; ++round) {  // each of the 32 combinations of the switches 8 times
    const Opcodes& ops = (round & 1) != 0 ? kS2DEX : kS2DEX2;
    Rig rig(ops, false);  // what the loads read does not matter here
    rig.enhancement.framebufferFastPath = (round & 2) != 0 ? 1 : 0;
    rig.enhancement.fixBilerpMismatch = (round & 4) != 0 ? 1 : 0;
    rig.cache.knowsAll = (round & 8) != 0;
    rig.f.state.rsp->objectRenderMode = next();
    rig.f.state.rdp->setOtherMode(next() & 0x00ffffff, next());
    rig.f.state.rdp->setScissor(0, next() & 0xfff, next() & 0xfff, next() & 0xfff, next() & 0xfff);
    rig.f.state.rsp->setSegment(1, next() & 0xffffff);
    for (uint32_t k = 0; k < 40; k += 4) rig.f.put32(kRecord + k, next());
    if ((round & 16) != 0) {
      // Plausible sizes, random everything else.
      rig.f.put16(kRecord + 2, static_cast<uint16_t>((next() % 1024) * 4));
      rig.f.put16(kRecord + 10, static_cast<uint16_t>((next() % 512) * 4));
      rig.f.put32(kRecord + 16, kImage);
    }
    for (uint32_t k = 0; k < 24; k += 4) rig.f.put32(kObject + k, next());
    const uint32_t record = (next() & 1) != 0 ? kRecord : (0x01000000u | (next() & 0xfffff8u));
    rig.f.run({{ops.oneCycle << 24, record},
               {ops.copy << 24, record},
               {(ops.objLoad << 24) | (next() & 0xff), kObject},
               {ops.oneCycle << 24, kRecord},
               {ops.copy << 24, kRecord}});
    EXPECT_EQ(rig.f.state.drawCallGroup.object, nullptr);
  }
}

}  // namespace s2dex_test
}  // namespace
