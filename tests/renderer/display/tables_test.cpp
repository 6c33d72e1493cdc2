// The command tables of the 3-D microcode families: what each set-up installs, the constant sets,
// and the decoding of every handler, run through the built-in tables on a CPU-only State.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "renderer/display/f3d_handlers.h"
#include "renderer/display/extended_commands.h"
#include "renderer/display/rdp_handlers.h"
#include "tests/renderer/display/display_fixture.h"
#include "tests/renderer/display/list_fixture.h"

namespace {
namespace tables_test {

using namespace Vexel;
using displaytest::Command;
using displaytest::kDataAddress;
using displaytest::kListAddress;
using displaytest::ListFixture;

using Opcodes = std::map<uint32_t, CommandHandler>;

// Expected handlers for the plain F3D family, and the base that with() edits for four of the other
// families. An opcode left out here is expected to hold what the RDP set-up alone installs, so
// leaving one out is an assertion too.
Opcodes f3dOpcodes() {
  return {{0x00, handleExtensionCommand}, {0x01, handleMatrix},
          {0x03, handleMoveMem},          {0x04, handleVertex},
          {0x06, handleDisplayList},      {0x09, handleNoOp},
          {0xB3, handleRDPHalf2},         {0xB4, handleRDPHalf1},
          {0xB5, handleQuad},             {0xB6, handleClearGeometryMode},
          {0xB7, handleSetGeometryMode},  {0xB8, handleEndDisplayList},
          {0xB9, handleSetOtherModeL},    {0xBA, handleSetOtherModeH},
          {0xBB, handleTexture},          {0xBC, handleMoveWord},
          {0xBD, handlePopMatrix},        {0xBE, handleNoOp},
          {0xBF, handleTriangle1},        {0xC0, handleNoOp},
          {0xFD, handleSetTextureImage},  {0xFE, handleSetDepthImage},
          {0xFF, handleSetColorImage}};
}

// Expected handlers for F3DEX2, also used unchanged for L3DEX2 and with one replacement for
// F3DZEX2. 0x06 and 0x07 share handleTriangle2 because a quadrangle arrives already split into two
// triangles.
Opcodes f3dex2Opcodes() {
  return {{0x01, handleVertexF3DEX2},        {0x02, handleModifyVertex},
          {0x03, handleNoOp},                {0x04, handleBranchZ},
          {0x05, handleTriangle1F3DEX2},     {0x06, handleTriangle2},
          {0x07, handleTriangle2},           {0x08, handleNoOp},
          {0xD5, handleSpecial1},            {0xD6, handleNoOp},
          {0xD7, handleTextureF3DEX2},       {0xD8, handlePopMatrixF3DEX2},
          {0xD9, handleGeometryMode},        {0xDA, handleMatrixF3DEX2},
          {0xDB, handleMoveWordF3DEX2},      {0xDC, handleMoveMemF3DEX2},
          {0xDD, handleLoadUCode},           {0xDE, handleDisplayList},
          {0xDF, handleEndDisplayList},      {0xE0, handleExtensionCommand},
          {0xE1, handleRDPHalf1},            {0xE2, handleSetOtherModeLF3DEX2},
          {0xE3, handleSetOtherModeHF3DEX2}, {0xEF, handleSetOtherMode},
          {0xF1, handleRDPHalf2},            {0xFD, handleSetTextureImage},
          {0xFE, handleSetDepthImage},       {0xFF, handleSetColorImage}};
}

// Takes base by value, so the caller's table stays as it was. Changes replace or add entries first
// and removals come after, so an opcode named in both ends up absent. A removed opcode goes back
// to the RDP expectation and is not expected to be null as such.
Opcodes with(Opcodes base, const Opcodes& changes, std::initializer_list<uint32_t> removed = {}) {
  for (const auto& [opcode, handler] : changes) base[opcode] = handler;
  for (uint32_t opcode : removed) base.erase(opcode);
  return base;
}

// Maps a family to its full expected table, written as differences from a base. Family 5 moves the
// RDP halves down one opcode, to 0xB3 and 0xB2, so 0xB4 has to be removed or the F3D entry would
// still be expected there. Family 3 uses 0xBD for move-word, which replaces the matrix pop.
std::map<uint32_t, Opcodes> expectedTables() {
  return {
      {FamilyF3D, f3dOpcodes()},
      {FamilyF3DFamily3, with(f3dOpcodes(), {{0xB1, handleTriangle4}, {0xBD, handleMoveWord}})},
      {FamilyF3DFamily4,
       with(f3dOpcodes(), {{0x04, handleVertexFamily4}, {0x07, handleVertexColorBase}, {0xB1, handleTriangle4}})},
      {FamilyF3DFamily5, with(f3dOpcodes(),
                              {{0xB3, handleRDPHalf1},
                               {0xB2, handleRDPHalf2},
                               {0x04, handleVertexFamily5},
                               {0xBF, handleTriangle1Family5},
                               {0xB1, handleTriangle2Family5},
                               {0xB5, handleQuadFamily5}},
                              {0xB4})},
      {FamilyF3DEX, with(f3dOpcodes(), {{0x04, handleVertexF3DEX},
                                        {0xAF, handleLoadUCode},
                                        {0xB0, handleBranchZ},
                                        {0xB1, handleTriangle2},
                                        {0xB2, handleModifyVertex},
                                        {0xB5, handleQuadF3DEX},
                                        {0xBF, handleTriangle1F3DEX}})},
      {FamilyF3DEX2, f3dex2Opcodes()},
      {FamilyF3DZEX2, with(f3dex2Opcodes(), {{0x04, handleBranchW}})},
      {FamilyL3DEX2, f3dex2Opcodes()},
  };
}

// Walks the whole 8-bit opcode space instead of just the listed opcodes, so a handler installed at
// an unexpected opcode fails as well as a missing one.
TEST(TableSetups, EveryNamedOpcodeHoldsItsHandlerAndTheRestKeepTheRDPEntries) {
  // A table holding nothing but the RDP handlers serves as the baseline for opcodes a family
  // doesn't name. Building it with the real set-up function keeps this test free of a second list
  // of RDP opcodes.
  GBI rdpOnly;
  setupRDPHandlers(rdpOnly, true);
  GBIManager manager;
  for (const auto& [family, opcodes] : expectedTables()) {
    SCOPED_TRACE("family " + std::to_string(family));
    const GBI& table = manager.familyTable(family, 0, 0);
    EXPECT_EQ(table.family, family);
    for (uint32_t opcode = 0; opcode < 256; ++opcode) {
      auto it = opcodes.find(opcode);
      // The family's own entry wins over the RDP one. Where neither exists the baseline value is
      // expected, whatever it is for that opcode.
      const CommandHandler expected = it != opcodes.end() ? it->second : rdpOnly.handlers[opcode];
      EXPECT_EQ(table.handlers[opcode], expected) << "opcode 0x" << std::hex << opcode;
      // A name must be present exactly when a handler is, so a set-up that fills one array and
      // forgets the other fails here.
      EXPECT_EQ(table.handlers[opcode] != nullptr, table.handlerNames[opcode] != nullptr) << std::hex << opcode;
    }
  }
}

TEST(TableSetups, HooksAndConstantSets) {
  GBIManager manager;
  struct Row {
    uint32_t family;
    // A null entry asserts that the family has no such hook. F3DEX is the one row that expects a
    // reload hook, and it is the same function as its task-start hook.
    GBIHook taskStart, reload;
    // True for the F3DEX2, F3DZEX2 and L3DEX2 rows. F3DEX itself is false, because it shares the
    // constants of F3D.
    bool f3dexConstants;
  };
  const Row rows[] = {
      {FamilyF3D, resetLookAtAndFog, nullptr, false},        {FamilyF3DFamily3, resetLookAtAndFog, nullptr, false},
      {FamilyF3DFamily4, resetLookAtAndFog, nullptr, false}, {FamilyF3DFamily5, resetLookAtAndFog, nullptr, false},
      {FamilyF3DEX, resetLookAtAndFog, resetLookAtAndFog, false}, {FamilyF3DEX2, nullptr, nullptr, true},
      {FamilyF3DZEX2, nullptr, nullptr, true},               {FamilyL3DEX2, nullptr, nullptr, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("family " + std::to_string(row.family));
    const GBI& table = manager.familyTable(row.family, 0, 0);
    EXPECT_EQ(table.taskStartHook, row.taskStart);
    EXPECT_EQ(table.reloadHook, row.reload);
    // Without cull-both bits no triangle would ever be recorded.
    EXPECT_NE(table.constant(CullBoth), 0u);
    // The two sets give the same key different bits: projection and push trade places between 0x1
    // and 0x4, while load stays 0x2. CullBoth is the union of the two cull bits, 0x200 | 0x400 =
    // 0x600 in one set and 0x1000 | 0x2000 = 0x3000 in the other.
    const std::map<int, uint32_t> expected =
        row.f3dexConstants
            ? std::map<int, uint32_t>{{MatrixProjection, 0x4}, {MatrixLoad, 0x2},     {MatrixPush, 0x1},
                                      {TextureEnable, 0},      {ShadingSmooth, 0x200000}, {CullFront, 0x200},
                                      {CullBack, 0x400},       {CullBoth, 0x600}}
            : std::map<int, uint32_t>{{MatrixProjection, 0x1}, {MatrixLoad, 0x2},  {MatrixPush, 0x4},
                                      {TextureEnable, 0x2},    {ShadingSmooth, 0x200}, {CullFront, 0x1000},
                                      {CullBack, 0x2000},      {CullBoth, 0x3000}};
    for (const auto& [key, value] : expected) EXPECT_EQ(table.constant(key), value) << "key " << key;
  }
}

// ---- Decoders ----

struct Row {
  // Printed through SCOPED_TRACE when an expectation fails, which is how a failing row is told
  // from its neighbours.
  const char* what;
  uint32_t family;
  std::vector<Command> list;
  std::function<void(ListFixture&)> check;
  // Optional. It runs after the scene is loaded and before the list, so what it writes replaces
  // scene data. Rows that leave it out get the plain scene.
  std::function<void(ListFixture&)> prepare = nullptr;
};

// Reads the first four bytes of a light as one word in host byte order. memcpy avoids assuming
// anything about the type or alignment of the stored light.
uint32_t lightWord(const RSP& rsp, int index) {
  uint32_t word;
  std::memcpy(&word, rsp.lights[index], 4);
  return word;
}

// Gives every row its own fixture, so no state leaks from one row to the next. The family is
// chosen first, then the scene, the row's own memory and the list; check sees the state after the
// walk.
void runRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ListFixture f;
    f.use(row.family);
    f.loadScene();
    if (row.prepare) row.prepare(f);
    f.run(row.list);
    row.check(f);
  }
}

TEST(Decoders, Matrices) {
  const uint32_t m = kDataAddress;
  // The scale of 2 tells this matrix from an identity, so a 2.0f on the diagonal shows that it was
  // really loaded. The address is captured by value because the lambda is copied into the rows.
  auto prepare = [m](ListFixture& f) { f.putMatrix(m, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}); };
  // F3DEX2 stores the push bit inverted: parameter 0x07 becomes 0x06 (projection and load), 0x00
  // becomes 0x01 (push), 0x03 becomes 0x02 (load). In the pop row three pushes raise the depth
  // from 1 to 4, and 128 / 64 = 2 pops bring it back to 2. The dirty-flag row clears the flag
  // beforehand, so a true value can only come from the command.
  runRows({
      {"F3DEX2 projection load arrives without push", FamilyF3DEX2, {{0xDA380007, m}},
       [m](ListFixture& f) {
         EXPECT_EQ(f.state.rsp->projectionSegmentedAddress[0], m);
         EXPECT_EQ(f.state.rsp->modelViewDepth, 1);
         EXPECT_EQ(f.state.rsp->projectionStack[0].m[0][0], 2.0f);
       },
       prepare},
      {"F3DEX2 model-view with the inverted push bit clear pushes", FamilyF3DEX2, {{0xDA380000, m}},
       [m](ListFixture& f) {
         EXPECT_EQ(f.state.rsp->modelViewDepth, 2);
         EXPECT_EQ(f.state.rsp->modelViewSegmentedAddress[1], m);
       },
       prepare},
      {"F3DEX2 model-view with the bit set does not push", FamilyF3DEX2, {{0xDA380003, m}},
       [m](ListFixture& f) {
         EXPECT_EQ(f.state.rsp->modelViewDepth, 1);
         EXPECT_EQ(f.state.rsp->modelViewStack[0].m[1][1], 2.0f);
       },
       prepare},
      {"F3DEX2 pop counts 64-byte matrices", FamilyF3DEX2,
       {{0xDA380000, m}, {0xDA380000, m}, {0xDA380000, m}, {0xD8380002, 128}},
       [](ListFixture& f) { EXPECT_EQ(f.state.rsp->modelViewDepth, 2); }, prepare},
      {"F3D projection from the parameter byte", FamilyF3D, {{0x01030040, m}},
       [m](ListFixture& f) {
         // F3D holds the parameters in bits 16-23 and does not invert them: 0x03 is projection 0x1
         // plus load 0x2, with push 0x4 clear. The push rows use 0x04, so two pushes and one pop
         // take the depth 1, 2, 3, 2.
         EXPECT_EQ(f.state.rsp->projectionSegmentedAddress[0], m);
         EXPECT_EQ(f.state.rsp->modelViewDepth, 1);
       },
       prepare},
      {"F3D push and pop of the model view", FamilyF3D, {{0x01040040, m}, {0x01040040, m}, {0xBD000000, 0}},
       [](ListFixture& f) { EXPECT_EQ(f.state.rsp->modelViewDepth, 2); }, prepare},
      {"F3D pop of the projection changes nothing", FamilyF3D, {{0x01040040, m}, {0xBD000000, 1}},
       [](ListFixture& f) { EXPECT_EQ(f.state.rsp->modelViewDepth, 2); }, prepare},
      {"F3DEX2 insert matrix at offset 0 (combined matrix)", FamilyF3DEX2, {{0xDB000000, 0x00020003}},
       [](ListFixture& f) {
         // One word carries two 16-bit integer parts: the high half 2 goes to m[0][0] and the low
         // half 3 to m[0][1]. The forced flag must be set too, marking the matrix as given rather
         // than computed from the stacks.
         EXPECT_EQ(f.state.rsp->combinedMatrix.m[0][0], 2.0f);
         EXPECT_EQ(f.state.rsp->combinedMatrix.m[0][1], 3.0f);
         EXPECT_TRUE(f.state.rsp->combinedForced);
       }},
      {"F3DEX2 matrix dirty flag", FamilyF3DEX2, {{0xDB0C0000, 0}},
       [](ListFixture& f) { EXPECT_TRUE(f.state.rsp->combinedDirty); },
       [](ListFixture& f) { f.state.rsp->combinedDirty = false; }},
      {"F3DEX2 forced matrix", FamilyF3DEX2, {{0xDC08000E, m}},
       [](ListFixture& f) {
         EXPECT_TRUE(f.state.rsp->combinedForced);
         EXPECT_EQ(f.state.rsp->combinedMatrix.m[0][0], 2.0f);
       },
       prepare},
  });
}

TEST(Decoders, MemoryMovesAndWords) {
  const uint32_t r = kDataAddress;
  // A 16-byte record: a viewport's scale x of 400 (= 100 after the / 4), a direction (0, 127, 0).
  auto prepare = [r](ListFixture& f) {
    f.putViewport(r, 400, 480, 511, 640, 480, 511);
    // Has to follow putViewport, which writes the whole record. These bytes lie in its second
    // half, so scale x at the start survives and one record can serve the viewport, look-at and
    // light rows.
    f.put8(r + 8, 0), f.put8(r + 9, 127), f.put8(r + 10, 0);
  };
  // The direction byte 127 is expected as 1.0f once normalised. The other slot, reached as 1 -
  // which, must still have y = 0, so a write to the wrong slot or to both fails.
  auto lookAtY = [](int which) {
    return [which](ListFixture& f) {
      EXPECT_EQ(f.state.rsp->lookAt[which][1], 1.0f);
      EXPECT_EQ(f.state.rsp->lookAt[1 - which][1], 0.0f);
    };
  };
  // Compares the stored light with the word in memory and requires the other seven to stay zero,
  // which catches an index that is off by one.
  auto lightRecord = [r](int index) {
    return [r, index](ListFixture& f) {
      EXPECT_EQ(lightWord(*f.state.rsp, index), f.get32(r));
      for (int k = 0; k < 8; ++k) {
        if (k != index) {
          EXPECT_EQ(lightWord(*f.state.rsp, k), 0u) << k;
        }
      }
    };
  };
  auto viewportX = [](ListFixture& f) { EXPECT_EQ(f.state.rsp->viewport().scale[0], 100.0f); };
  // F3D move-memory indices step by 2 per light: (0x88 - 0x86) / 2 = 1 and (0x94 - 0x86) / 2 = 7.
  // F3DEX2 gives an offset in units of 8 bytes over 24-byte slots, the first two being look-at:
  // 0x09 * 8 = 72 is slot 3, light 1. 0x21 * 8 = 264 keeps 8 in 8 bits, which falls in slot 0.
  // Light counts: 0x60 / 32 - 1 = 2 for F3D and 48 / 24 = 2 for F3DEX2. Segment offset 0x0C / 4 =
  // 3.
  runRows({
      {"F3D viewport", FamilyF3D, {{0x03800010, r}}, viewportX, prepare},
      {"F3D look-at y", FamilyF3D, {{0x03820010, r}}, lookAtY(1), prepare},
      {"F3D look-at x", FamilyF3D, {{0x03840010, r}}, lookAtY(0), prepare},
      {"F3D light 1", FamilyF3D, {{0x03880010, r}}, lightRecord(1), prepare},
      {"F3D light 7", FamilyF3D, {{0x03940010, r}}, lightRecord(7), prepare},
      {"F3DEX2 viewport", FamilyF3DEX2, {{0xDC080008, r}}, viewportX, prepare},
      {"F3DEX2 look-at slot 1", FamilyF3DEX2, {{0xDC08030A, r}}, lookAtY(1), prepare},
      {"F3DEX2 light 1 (slot 3)", FamilyF3DEX2, {{0xDC08090A, r}}, lightRecord(1), prepare},
      {"F3DEX2 slot offset kept to 8 bits", FamilyF3DEX2, {{0xDC08210A, r}}, lookAtY(0), prepare},
      {"F3D light count", FamilyF3D, {{0xBC000002, 0x80000060}},
       [](ListFixture& f) { EXPECT_EQ(f.state.rsp->numLights, 2u); }},
      {"F3DEX2 light count", FamilyF3DEX2, {{0xDB020000, 48}},
       [](ListFixture& f) { EXPECT_EQ(f.state.rsp->numLights, 2u); }},
      {"F3D segment", FamilyF3D, {{0xBC000C06, 0x1234}},
       [](ListFixture& f) { EXPECT_EQ(f.state.rsp->segments[3], 0x1234u); }},
      {"F3DEX2 segment", FamilyF3DEX2, {{0xDB06000C, 0x1234}},
       [](ListFixture& f) { EXPECT_EQ(f.state.rsp->segments[3], 0x1234u); }},
      {"F3D fog", FamilyF3D, {{0xBC000008, 0x6400FF00}},
       [](ListFixture& f) {
         // The word holds two signed 16-bit halves: 0x6400 is 25600 and 0xFF00 is -256.
         EXPECT_EQ(f.state.rsp->fogMultiplier, 25600.0f);
         EXPECT_EQ(f.state.rsp->fogOffset, -256.0f);
       }},
      {"F3DEX2 fog", FamilyF3DEX2, {{0xDB080000, 0x64009D00}},
       [](ListFixture& f) {
         EXPECT_EQ(f.state.rsp->fogMultiplier, 25600.0f);
         // 0x9D00 is 40192 unsigned; as a signed half it is 40192 - 65536 = -25344.
         EXPECT_EQ(f.state.rsp->fogOffset, -25344.0f);
       }},
      {"F3D light colour of light 1", FamilyF3D, {{0xBC00200A, 0xAABBCCDD}},
       [](ListFixture& f) { EXPECT_EQ(lightWord(*f.state.rsp, 1), 0xAABBCCDDu); }},
      {"F3D second copy of a light colour changes nothing", FamilyF3D, {{0xBC00240A, 0xAABBCCDD}},
       [](ListFixture& f) {
         // Offset 0x24 is 4 bytes past light 1 at 0x20, so it addresses the second copy of that
         // light's colour. The loop covers light 0 and the others as well, so a write landing
         // elsewhere is also noticed.
         for (int k = 0; k < 8; ++k) EXPECT_EQ(lightWord(*f.state.rsp, k), 0u);
       }},
      {"F3DEX2 light colour of light 1", FamilyF3DEX2, {{0xDB0A0018, 0xAABBCCDD}},
       [](ListFixture& f) { EXPECT_EQ(lightWord(*f.state.rsp, 1), 0xAABBCCDDu); }},
      {"F3D vertex modification through move-word 12 (slot 2)", FamilyF3D,
       {{0xBF000000, 0x0A141E}, {0xBC00500C, 0x00010002}},
       [](ListFixture& f) { EXPECT_EQ(f.state.rsp->vertexIndex[2], 32u); }},
      {"F3DEX2 vertex modification (slot 3)", FamilyF3DEX2, {{0x05020406, 0}, {0x02140006, 0x00010002}},
       [](ListFixture& f) { EXPECT_EQ(f.state.rsp->vertexIndex[3], 32u); }},
  });
}

// Triangle operands are slot numbers scaled per family: 10 for F3D (0x0A141E is 10, 20, 30, so
// slots 1, 2, 3), 5 for family 5 and 2 for F3DEX and F3DEX2, hence the shifts by 1, 9 and 17. A
// quadrangle a, b, c, d is expected as a, b, c followed by a, c, d.
TEST(Decoders, VerticesAndTriangles) {
  const uint32_t v = kDataAddress;
  auto prepare = [v](ListFixture& f) {
    // Writes eight vertices although the lists load three, so a decoder that reads too many picks
    // up x = 503 rather than unset memory.
    for (uint32_t k = 0; k < 8; ++k) f.putVertex(v + 16 * k, static_cast<int16_t>(500 + k), 0, 0);
  };
  // Slots 5 to 7 from the list, the neighbours from the scene.
  auto slots5to7 = [](ListFixture& f) {
    // Scene vertices have x = 100 + slot. Slots 4 and 8 must keep theirs, which pins down both the
    // first slot and the count of three.
    EXPECT_EQ(f.vertexX(4), 104);
    EXPECT_EQ(f.vertexX(5), 500);
    EXPECT_EQ(f.vertexX(7), 502);
    EXPECT_EQ(f.vertexX(8), 108);
  };
  // Expects a flat list with three vertex numbers per triangle, in drawing order. For the
  // four-triangle command, each byte of w1 gives two corners and a nibble of w0 the third: 0x21
  // with 7 is 1, 2, 7. Decoding stops once the rest of w1 is zero, so 0x00650021 still draws 0, 0,
  // 8 for its zero byte before reaching 5, 6, 9.
  auto facesAre = [](std::vector<uint32_t> expected) {
    return [expected](ListFixture& f) { EXPECT_EQ(f.faces(), expected); };
  };
  // The first four rows encode the same load of three vertices at slot 5. F3D 0x25 is count - 1 =
  // 2 and slot 5. F3DEX 0x0A is 5 * 2, and 0x0C2F is 3 << 10 with length 48 - 1. F3DEX2 gives the
  // end, 0x10 / 2 = 8, so the start is 8 - 3 = 5. Family 5 has 0x19 = 5 * 5 and 0x600 = 3 << 9.
  runRows({
      {"F3D vertices", FamilyF3D, {{0x04250030, v}}, slots5to7, prepare},
      {"F3DEX vertices", FamilyF3DEX, {{0x040A0C2F, v}}, slots5to7, prepare},
      {"F3DEX2 vertices end at slot 8", FamilyF3DEX2, {{0x01003010, v}}, slots5to7, prepare},
      {"family 5 vertices in units of 5", FamilyF3DFamily5, {{0x04190600, v}}, slots5to7, prepare},
      {"family 4 vertices through the colour base", FamilyF3DFamily4,
       {{0x07000000, v + 0x800}, {0x04150018, v}},
       [v](ListFixture& f) {
         EXPECT_EQ(f.state.rsp->vertexColorBase, v + 0x800);
         EXPECT_EQ(f.vertexX(5), 500);
         EXPECT_EQ(f.vertexX(6), 600);
         // The command byte 0x15 means two vertices from slot 5, and 0x18 = 24 bytes is two
         // 12-byte records, so slot 7 keeps the scene's x.
         EXPECT_EQ(f.vertexX(7), 107);
       },
       [v](ListFixture& f) {
         // 12-byte records: x at +0.
         f.putVertex(v, 500, 0, 0);
         // Written second because a 16-byte vertex put at v would run over the start of the record
         // at v + 12. An x of 600 in slot 6 proves the 12-byte stride.
         f.putVertex(v + 12, 600, 0, 0);
       }},
      {"F3D triangle in units of 10", FamilyF3D, {{0xBF000000, 0x000A141E}}, facesAre({1, 2, 3})},
      {"F3D quadrangle", FamilyF3D, {{0xB5000000, 0x0A141E28}}, facesAre({1, 2, 3, 1, 3, 4})},
      {"four-triangle command, one triangle", FamilyF3DFamily3, {{0xB1000987, 0x21}}, facesAre({1, 2, 7})},
      {"four-triangle command, two triangles", FamilyF3DFamily3, {{0xB1000987, 0x321}},
       facesAre({1, 2, 7, 3, 0, 8})},
      {"four-triangle command with a zero byte between", FamilyF3DFamily4, {{0xB1000987, 0x00650021}},
       facesAre({1, 2, 7, 0, 0, 8, 5, 6, 9})},
      {"four-triangle command with w1 = 0 draws nothing", FamilyF3DFamily3, {{0xB1000987, 0}}, facesAre({})},
      {"F3DEX triangle", FamilyF3DEX, {{0xBF000000, (1 << 17) | (2 << 9) | (3 << 1)}}, facesAre({1, 2, 3})},
      {"F3DEX two triangles", FamilyF3DEX,
       {{0xB1000000 | (1 << 17) | (2 << 9) | (3 << 1), (4 << 17) | (5 << 9) | (6 << 1)}},
       facesAre({1, 2, 3, 4, 5, 6})},
      {"F3DEX quadrangle", FamilyF3DEX, {{0xB5000000, (1u << 25) | (2 << 17) | (3 << 9) | (4 << 1)}},
       facesAre({1, 2, 3, 1, 3, 4})},
      {"F3DEX2 triangle", FamilyF3DEX2, {{0x05000000 | (4 << 17) | (5 << 9) | (6 << 1), 0}}, facesAre({4, 5, 6})},
      {"F3DEX2 two triangles", FamilyF3DEX2,
       {{0x06000000 | (1 << 17) | (2 << 9) | (3 << 1), (4 << 17) | (5 << 9) | (6 << 1)}},
       facesAre({1, 2, 3, 4, 5, 6})},
      {"F3DEX2 quadrangle as two triangles", FamilyF3DEX2,
       {{0x07000000 | (1 << 17) | (2 << 9) | (3 << 1), (1 << 17) | (3 << 9) | (4 << 1)}},
       facesAre({1, 2, 3, 1, 3, 4})},
      {"family 5 triangle", FamilyF3DFamily5, {{0xBF000000, 0x00050A0F}}, facesAre({1, 2, 3})},
      {"family 5 two triangles", FamilyF3DFamily5, {{0xB1050A0F, 0x0014191E}}, facesAre({1, 2, 3, 4, 5, 6})},
      {"family 5 quadrangle", FamilyF3DFamily5, {{0xB5000000, 0x050A0F14}}, facesAre({1, 2, 3, 1, 3, 4})},
  });
}

TEST(Decoders, ModesTextureAndImages) {
  // The starting geometry mode is 0x00800000, so clearing that bit gives 0 and setting 0x5 gives
  // 0x00800005. F3DEX2 other-mode commands store length - 1 and a shift counted from the top:
  // 0x0A01 is length 2 and shift 32 - 10 - 2 = 20, the same field F3D names directly as 0x1402.
  // 0x1F00 gives 32 - 31 - 1 = 0; 0x2800 would give -9 and is clamped to 0, so both rows clear
  // just bit 0.
  runRows({
      {"F3D clear geometry mode", FamilyF3D, {{0xB6000000, 0x00800000}},
       [](ListFixture& f) { EXPECT_EQ(f.state.rsp->geometryMode(), 0u); }},
      {"F3D set geometry mode", FamilyF3D, {{0xB7000000, 0x5}},
       [](ListFixture& f) { EXPECT_EQ(f.state.rsp->geometryMode(), 0x00800005u); }},
      {"F3DEX2 geometry mode keeps and sets", FamilyF3DEX2, {{0xD9000000, 0x5}},
       [](ListFixture& f) { EXPECT_EQ(f.state.rsp->geometryMode(), 0x5u); }},
      {"F3D other mode high: cycle type", FamilyF3D, {{0xBA001402, 0x00300000}},
       [](ListFixture& f) { EXPECT_EQ((f.state.rdp->otherModeHigh >> 20) & 3, 3u); }},
      {"F3D other mode low", FamilyF3D, {{0xB900031D, 0xFFFFFFF8}},
       [](ListFixture& f) { EXPECT_EQ(f.state.rdp->otherModeLow, 0xFFFFFFF8u); }},
      {"F3DEX2 other mode high: cycle type", FamilyF3DEX2, {{0xE3000A01, 0x00300000}},
       [](ListFixture& f) { EXPECT_EQ((f.state.rdp->otherModeHigh >> 20) & 3, 3u); }},
      {"F3DEX2 other mode high: length 1 at shift 0", FamilyF3DEX2, {{0xE3001F00, 0}},
       [](ListFixture& f) { EXPECT_EQ(f.state.rdp->otherModeHigh, 0x00080CFEu); }},
      {"F3DEX2 other mode high: shift clamped to 0", FamilyF3DEX2, {{0xE3002800, 0}},
       [](ListFixture& f) { EXPECT_EQ(f.state.rdp->otherModeHigh, 0x00080CFEu); }},
      {"F3DEX2 other mode low: render mode", FamilyF3DEX2, {{0xE200001C, 0xFFFFFFF8}},
       [](ListFixture& f) { EXPECT_EQ(f.state.rdp->otherModeLow, 0xFFFFFFF8u); }},
      {"F3DEX2 whole other mode", FamilyF3DEX2, {{0xEF123456, 0x789}},
       [](ListFixture& f) {
         // The low 24 bits of w0 replace the high mode and w1 replaces the low mode, with no shift
         // or length involved.
         EXPECT_EQ(f.state.rdp->otherModeHigh, 0x123456u);
         EXPECT_EQ(f.state.rdp->otherModeLow, 0x789u);
       }},
      {"F3D texture", FamilyF3D, {{0xBB001301, 0x80004000}},
       [](ListFixture& f) {
         const RSP& rsp = *f.state.rsp;
         // Byte 0x13 packs tile and levels: the low three bits give tile 3, and the next three
         // hold 2, stored as one less than the 3 levels expected. The scales stay raw 16-bit
         // values here.
         EXPECT_EQ(rsp.textureTile, 3);
         EXPECT_EQ(rsp.textureLevels, 3);
         EXPECT_EQ(rsp.textureOn, 1);
         EXPECT_EQ(rsp.textureScaleS, 0x8000);
         EXPECT_EQ(rsp.textureScaleT, 0x4000);
       }},
      {"F3DEX2 texture: on in bits 1-7", FamilyF3DEX2, {{0xD7001302, 0x80004000}},
       [](ListFixture& f) {
         // The low byte is 0x02, so the on value is 0x02 >> 1 = 1. Reading it the F3D way, from
         // bit 0, would give off.
         EXPECT_EQ(f.state.rsp->textureTile, 3);
         EXPECT_EQ(f.state.rsp->textureOn, 1);
       }},
      {"F3DEX2 images through segments", FamilyF3DEX2,
       {{0xDB060004, 0x2000}, {0xFF10013F, 0x01000100}, {0xFE000000, 0x01000200}, {0xFD48000F, 0x01000300}},
       [](ListFixture& f) {
         const RDP& rdp = *f.state.rdp;
         // Segment 1 is set to 0x2000 first, so 0x01000100 resolves to 0x2000 + 0x100. Widths are
         // stored less one: 0x13F + 1 = 320 and 0x00F + 1 = 16. In 0xFD48 the byte 0x48 splits
         // into format 2 (top three bits) and size 1 (next two).
         EXPECT_EQ(rdp.colorImage.address, 0x2100u);
         EXPECT_EQ(rdp.colorImage.width, 320);
         EXPECT_EQ(rdp.colorImage.size, 2);
         EXPECT_EQ(rdp.depthImage, 0x2200u);
         EXPECT_EQ(rdp.textureImage.address, 0x2300u);
         EXPECT_EQ(rdp.textureImage.format, 2);
         EXPECT_EQ(rdp.textureImage.size, 1);
         EXPECT_EQ(rdp.textureImage.width, 16);
       }},
      {"F3D RDP halves", FamilyF3D, {{0xB4000000, 0x11}, {0xB3000000, 0x22}},
       [](ListFixture& f) {
         EXPECT_EQ(f.state.rdpHalf1, 0x11u);
         EXPECT_EQ(f.state.rdpHalf2, 0x22u);
       }},
      {"family 5 RDP halves one opcode lower", FamilyF3DFamily5, {{0xB3000000, 0x11}, {0xB2000000, 0x22}},
       [](ListFixture& f) {
         // 0xB3 means half 2 in F3D but half 1 here, so a table that kept the F3D entry would put
         // 0x11 in the wrong half.
         EXPECT_EQ(f.state.rdpHalf1, 0x11u);
         EXPECT_EQ(f.state.rdpHalf2, 0x22u);
       }},
      {"F3DEX2 RDP halves", FamilyF3DEX2, {{0xE1000000, 0x11}, {0xF1000000, 0x22}},
       [](ListFixture& f) {
         EXPECT_EQ(f.state.rdpHalf1, 0x11u);
         EXPECT_EQ(f.state.rdpHalf2, 0x22u);
       }},
  });
}

// ---- Walks ----

TEST(Walks, CallsBranchesAndDepthBranches) {
  struct Case {
    const char* what;
    uint32_t family;
  };
  for (const Case& c : {Case{"F3D", FamilyF3D}, Case{"F3DEX2", FamilyF3DEX2}}) {
    SCOPED_TRACE(c.what);
    ListFixture f;
    f.use(c.family);
    const uint32_t call = c.family == FamilyF3D ? 0x06000000 : 0xDE000000;
    // main: call A, segment 7. A: branch to B, segment 5. B: segment 6, end (returns to main).
    const uint32_t a = 0x20000, b = 0x21000;
    // The 0x10000 bit turns the call into a branch, which keeps no return point in A. The end of B
    // therefore goes back to main, and A's segment 5 command must not run.
    f.put(a, {{call | 0x10000, b}, f.segment(5, 0x55), f.endList()});
    f.put(b, {f.segment(6, 0x66), f.endList()});
    f.run({{call, a}, f.segment(7, 0x77)});
    EXPECT_EQ(f.state.rsp->segments[5], 0u);
    EXPECT_EQ(f.state.rsp->segments[6], 0x66u);
    EXPECT_EQ(f.state.rsp->segments[7], 0x77u);
  }
  struct Branch {
    // half1 is the command word that supplies the target address and branch the one that tests the
    // depth. Both opcodes differ between F3DEX and the F3DEX2 families.
    uint32_t family, half1, branch;
  };
  for (const Branch& b : {Branch{FamilyF3DEX, 0xB4000000, 0xB0000002}, Branch{FamilyF3DEX2, 0xE1000000, 0x04000002},
                          Branch{FamilyF3DZEX2, 0xE1000000, 0x04000002}}) {
    SCOPED_TRACE("forced depth branch, family " + std::to_string(b.family));
    ListFixture f;
    f.use(b.family);
    f.loadScene();
    // Makes the branch be taken whatever depth the vertex has, so the row tests the jump and its
    // target rather than the comparison.
    f.state.rsp->setForceBranch(true);
    const uint32_t target = 0x20000;
    f.put(target, {f.segment(8, 0x88), f.endList()});
    // The target must be stored by the half command before the branch reads it. A taken branch
    // doesn't come back, so segment 9 stays 0.
    f.run({{b.half1, target}, {b.branch, 0x1000}, f.segment(9, 0x99)});
    EXPECT_EQ(f.state.rsp->segments[8], 0x88u);
    EXPECT_EQ(f.state.rsp->segments[9], 0u);
  }
}

TEST(Walks, MatrixMoveMemConsumesFourCommands) {
  ListFixture f;
  f.use(FamilyF3D);
  f.putIdentity(kDataAddress);
  // The three commands after 0x9E are the rest of the matrix; the fifth runs.
  f.run({{0x039E0040, kDataAddress}, f.segment(1, 1), f.segment(2, 2), f.segment(3, 3), f.segment(4, 4)});
  EXPECT_TRUE(f.state.rsp->combinedForced);
  // The OR is zero only when all three segments are, so one expectation covers the three skipped
  // commands.
  EXPECT_EQ(f.state.rsp->segments[1] | f.state.rsp->segments[2] | f.state.rsp->segments[3], 0u);
  EXPECT_EQ(f.state.rsp->segments[4], 4u);
}

// The flag starts out dirty. With the revision H variant the command brings the combined matrix up
// to date and clears it; without that variant the flag must stay set.
TEST(Walks, Special1UpdatesTheCombinedMatrixOnlyForRevisionH) {
  for (uint32_t flags : {0u, kVariantRevisionH}) {
    ListFixture f;
    f.use(FamilyF3DEX2, flags);
    f.state.rsp->combinedDirty = true;
    f.run({{0xD5000001, 0}});
    EXPECT_EQ(f.state.rsp->combinedDirty, flags == 0) << flags;
  }
}

TEST(Walks, LoadUCodeSwitchesTheTableBeforeTheNextCommandAndRunsItsReloadHook) {
  // Two builds in an injected database: F3DEX2 at (text 0x60000, data 0x61000), F3DEX at
  // (0x62000, 0x63000); each segment is 256 bytes of its own pattern.
  auto pattern = [](uint32_t k) {
    std::vector<uint32_t> words(64);
    // k + 1 keeps the multiplier from becoming zero for the first segment, and the XOR with i * 4
    // makes the words within a segment differ. The four segments then hash differently and the
    // database can tell them apart.
    for (uint32_t i = 0; i < 64; ++i) words[i] = ((k + 1) * 0x9E3779B1u) ^ (i * 4);
    return words;
  };
  // Hashes 0x100 bytes, which is the 64 words of pattern(). The length registered with the
  // database must match, so the three change together.
  auto hash = [&](uint32_t k) { return XXH3_64bits(pattern(k).data(), 0x100); };
  displaytest::TestDatabase db;
  db.text(0x100, hash(0), {db.build(FamilyF3DEX2)});
  // Refers to the descriptor that the db.build just above appended, tying this data segment to the
  // same build as its text. Another build in between would pair it with the wrong one.
  db.data(0x100, hash(1), {&db.db.descriptors.back()});
  db.text(0x100, hash(2), {db.build(FamilyF3DEX)});
  db.data(0x100, hash(3), {&db.db.descriptors.back()});
  ListFixture f(std::make_unique<Interpreter>(db.db, builtinGBISetups()));
  for (uint32_t k = 0; k < 4; ++k) {
    const std::vector<uint32_t> words = pattern(k);
    // Places segment k at 0x60000 + k * 0x1000, so even k are the text segments and odd k the data
    // segments.
    for (uint32_t i = 0; i < 64; ++i) f.put32(0x60000 + k * 0x1000 + 4 * i, words[i]);
  }
  f.interpreter->loadUCodeGBI(0x60000, 0x61000, true);
  ASSERT_NE(f.interpreter->currentGBI, nullptr);
  ASSERT_EQ(f.interpreter->currentGBI->family, FamilyF3DEX2);
  // Values unlike the reset ones, 256 and 0, so the fog checks at the end can pass only if the
  // reload hook ran.
  f.state.rsp->setFog(7, 7);
  // After the switch, 0xBC is F3DEX's move-word (segment 1) and 0xB8 its end of list.
  f.put(kListAddress, {{0xE1000000, 0x63000}, {0xDD000000, 0x62000}, {0xBC000406, 0x1234}, {0xB8000000, 0}});
  f.runAt(kListAddress);
  ASSERT_EQ(f.interpreter->currentGBI->family, FamilyF3DEX);
  EXPECT_EQ(f.state.rsp->segments[1], 0x1234u);
  EXPECT_EQ(f.state.rsp->fogMultiplier, 256.0f);
  EXPECT_EQ(f.state.rsp->fogOffset, 0.0f);
  EXPECT_EQ(f.state.rsp->matrixPushBit, 0x4u);  // F3DEX's constants are current
}

TEST(Walks, TaskStartHookResetsLookAtAndFog) {
  ListFixture f;
  f.use(FamilyF3D);
  f.state.rsp->setFog(7, 7);
  // Calls the hook directly, without running a list, so what changes below comes from the hook
  // itself. Fog was moved off its reset value beforehand for the same reason.
  f.interpreter->currentGBI->taskStartHook(f.state);
  // After the reset, slot 0 points along y and slot 1 along x.
  EXPECT_EQ(f.state.rsp->lookAt[0][1], 1.0f);
  EXPECT_EQ(f.state.rsp->lookAt[1][0], 1.0f);
  EXPECT_EQ(f.state.rsp->fogMultiplier, 256.0f);
}

}  // namespace tables_test
}  // namespace
