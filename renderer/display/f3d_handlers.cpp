/*
 * Decodes the display-list commands of the F3D family of Nintendo 64 microcodes and builds the
 * opcode table for each variant. A handler unpacks the bit fields of w0 and w1 and passes plain
 * values to the RSP, so differences in encoding end here. The set-up functions work in layers: the
 * F3D variants and F3DEX start from setupF3D and replace entries, while F3DZEX2 and L3DEX2 start
 * from setupF3DEX2. Some commands depend on earlier ones: conditional branches and microcode loads
 * use the word that handleRDPHalf1 left in the State. Control flow works by changing the cursor c,
 * which handlers receive by reference.
 */
#include "renderer/display/f3d_handlers.h"

#include <algorithm>

#include "renderer/display/extended_commands.h"
#include "renderer/display/interpreter.h"
#include "renderer/display/rdram_view.h"
#include "renderer/display/rsp.h"
#include "renderer/display/state.h"

namespace Vexel {

namespace {

inline uint32_t w0(const uint32_t* command) { return commandWord(command, 0); }
inline uint32_t w1(const uint32_t* command) { return commandWord(command, 1); }
// The mask applies after the shift, so it gives the field's width and not its place in the word.
inline uint32_t field(uint32_t word, uint32_t shift, uint32_t mask) { return (word >> shift) & mask; }

// The image commands of the microcode tables; the RSP resolves their segmented addresses.
struct ImageFields {
  // The width here is the real one in pixels, already corrected for the command's minus-one
  // encoding.
  uint8_t format;
  uint8_t size;
  uint16_t width;
};
// The command stores width - 1, so low bits of 0x13F mean 320 pixels. The largest result, 4096,
// still fits the 16-bit field.
ImageFields imageFields(uint32_t word) {
  return {static_cast<uint8_t>(field(word, 21, 7)), static_cast<uint8_t>(field(word, 19, 3)),
          static_cast<uint16_t>((word & 0xfff) + 1)};
}

// Length and shift of the F3DEX2 other-mode commands: the low byte is length - 1 and the middle
// byte 32 - shift - length.
void otherModeF3DEX2(uint32_t word, uint32_t& length, uint32_t& shift) {
  // Signed arithmetic lets an inconsistent pair go below zero, where the clamp gives 0 in place of
  // a huge unsigned shift. For w0 = 0xE3000A01, low is 1 and middle 10, giving length 2 and shift
  // 20.
  const int32_t low = static_cast<int32_t>(word & 0xff);
  const int32_t middle = static_cast<int32_t>(field(word, 8, 0xff));
  length = static_cast<uint32_t>(low + 1);
  shift = static_cast<uint32_t>(std::max(0, 31 - low - middle));
}

// The current table of the Interpreter this State belongs to, or null.
const GBI* currentGBI(const State& state) {
  // A State can exist without an Interpreter, so callers must handle null.
  return state.external.interpreter != nullptr ? state.external.interpreter->currentGBI : nullptr;
}

}  // namespace

// ---- Matrices ----

void handleMatrix(State& state, const uint32_t*& c) {
  state.rsp->matrix(w1(c), static_cast<uint8_t>(field(w0(c), 16, 0xff)));
}

// The XOR touches only the push bit. With a push bit of 0x1, a low byte of 0x02 becomes 0x03 and
// 0x03 becomes 0x02, so matrix() receives the same sense of push from both microcode families.
void handleMatrixF3DEX2(State& state, const uint32_t*& c) {
  // The push bit arrives inverted.
  const uint32_t params = (w0(c) & 0xff) ^ state.rsp->matrixPushBit;
  state.rsp->matrix(w1(c), static_cast<uint8_t>(params));
}

void handlePopMatrix(State& state, const uint32_t*& c) {
  // Only the model-view stack pops (w1 = 1 names the projection, which has no stack here).
  if (w1(c) == 0) state.rsp->popMatrices(1);
}

// w1 gives the amount to pop in bytes, at 64 bytes a matrix: 128 pops two, and anything under 64
// pops none.
void handlePopMatrixF3DEX2(State& state, const uint32_t*& c) { state.rsp->popMatrices(w1(c) >> 6); }

// ---- Memory moves ----

void handleMoveMem(State& state, const uint32_t*& c) {
  // The index byte says what the address points to. Values that match no branch, such as the odd
  // ones between the lights, are ignored.
  const uint32_t index = field(w0(c), 16, 0xff);
  const uint32_t address = w1(c);
  RSP& rsp = *state.rsp;
  if (index == 0x80) {
    rsp.setViewport(address);
  } else if (index == 0x82) {
    // The order is reversed: 0x82 fills look-at entry 1 and 0x84 fills entry 0.
    rsp.setLookAt(1, address);
  } else if (index == 0x84) {
    rsp.setLookAt(0, address);
  } else if (index >= 0x86 && index <= 0x94 && (index & 1) == 0) {
    // Lights are two indices apart: 0x86 is light 0 and 0x94 is light 7.
    rsp.setLight(static_cast<uint8_t>((index - 0x86) / 2), address);
  } else if (index == 0x9E) {
    // The first command's address serves for the whole matrix. The commands after it are only
    // stepped over, and the loop stops early if the list ends.
    rsp.forceMatrix(address);
    // The rest of the 64-byte matrix transfer: three more commands.
    for (int k = 0; k < 3 && state.nextCommand(c); ++k) {
    }
  }
}

void handleMoveMemF3DEX2(State& state, const uint32_t*& c) {
  const uint32_t word = w0(c);
  const uint32_t index = word & 0xff;
  // The byte holds the offset divided by 8, and records are 24 bytes apart. A byte of 6 means
  // offset 48 and slot 2. The mask wraps offsets from 256 on, so the highest slot is 10.
  const uint32_t slot = ((field(word, 8, 0xff) * 8) & 0xff) / 24;
  const uint32_t address = w1(c);
  RSP& rsp = *state.rsp;
  switch (index) {
    case 8:
      rsp.setViewport(address);
      break;
    case 10:
      // Look-at vectors and lights share one array: slots 0 and 1 are the look-at entries, so
      // light 0 sits in slot 2.
      if (slot < 2) {
        rsp.setLookAt(static_cast<uint8_t>(slot), address);
      } else {
        rsp.setLight(static_cast<uint8_t>(slot - 2), address);
      }
      break;
    case 14:
      rsp.forceMatrix(address);
      break;
    default:
      break;
  }
}

void handleMoveWord(State& state, const uint32_t*& c) {
  const uint32_t word = w0(c);
  // Here the index is the low byte and the offset lies above it; handleMoveWordF3DEX2 has them the
  // other way round.
  const uint32_t index = word & 0xff;
  const uint32_t offset = field(word, 8, 0xffff);
  const uint32_t value = w1(c);
  RSP& rsp = *state.rsp;
  switch (index) {
    case 2:
      // The value is 32 * (lights + 1) with its top bit set. For 0x80000060 the shift and
      // subtraction leave 2 in the low byte, and the mask removes what remains of the top bit.
      rsp.setLightCount(((value >> 5) - 1) & 0xff);
      break;
    case 6:
      // The offset is the segment number times 4 and starts at bit 8, so the number starts at bit
      // 10: offset 0x18 names segment 6.
      rsp.setSegment(field(word, 10, 0xf), value);
      break;
    case 8:
      // Both halves are signed, so 0xFF00 in either one arrives as -256.
      rsp.setFog(static_cast<int16_t>(value >> 16), static_cast<int16_t>(value & 0xffff));
      break;
    case 10:
      // Each light's colour lies twice in a light record; only the first copy counts.
      if (offset % 0x20 == 0 && offset <= 0xE0) rsp.setLightColor(static_cast<uint8_t>(offset / 0x20), value);
      break;
    case 12:
      // Vertex records are 40 bytes long: the quotient picks the vertex and the remainder the
      // field in it. Offset 96 is field 16 of vertex 2.
      rsp.modifyVertex(static_cast<uint16_t>(offset / 40), static_cast<uint16_t>(offset % 40), value);
      break;
    default:
      break;
  }
}

void handleMoveWordF3DEX2(State& state, const uint32_t*& c) {
  const uint32_t word = w0(c);
  const uint32_t index = field(word, 16, 0xff);
  const uint32_t offset = word & 0xffff;
  const uint32_t value = w1(c);
  RSP& rsp = *state.rsp;
  switch (index) {
    case 0:
      // The offset goes on unchanged, as a byte position within the matrix.
      rsp.insertMatrix(static_cast<uint16_t>(offset), value);
      break;
    case 2:
      // Each light takes 24 bytes here, so 48 means two lights. No extra record is counted, unlike
      // in handleMoveWord.
      rsp.setLightCount(value / 24);
      break;
    case 6:
      // The offset starts at bit 0 in this layout, so dropping its two low bits gives the segment
      // number.
      rsp.setSegment(field(word, 2, 0xf), value);
      break;
    case 8:
      rsp.setFog(static_cast<int16_t>(value >> 16), static_cast<int16_t>(value & 0xffff));
      break;
    case 10:
      // The division rounds down, so offsets 0 and 4, the two copies of one colour, both set light
      // 0. handleMoveWord skips the second copy instead.
      rsp.setLightColor(static_cast<uint8_t>(offset / 24), value);
      break;
    case 12:
      // A forced matrix is normally followed by this command with a non-zero value, which passes
      // false and so does not mark the matrices as changed.
      rsp.setMatrixDirty(value == 0);
      break;
    default:
      break;  // 4 (clip ratio), 14 (perspective normalisation) and others
  }
}

// ---- Vertices ----

void handleVertex(State& state, const uint32_t*& c) {
  // The count is stored minus one, so four bits cover 1 to 16 vertices and a load is never empty.
  const uint32_t word = w0(c);
  state.rsp->loadVertices(w1(c), static_cast<uint8_t>(field(word, 20, 0xf) + 1), field(word, 16, 0xf));
}

void handleVertexF3DEX(State& state, const uint32_t*& c) {
  // The count is stored as it is, from 0 to 63, and the first slot is doubled, which is why it is
  // read from bit 17 and not 16.
  const uint32_t word = w0(c);
  state.rsp->loadVertices(w1(c), static_cast<uint8_t>(field(word, 10, 0x3f)), field(word, 17, 0x7f));
}

void handleVertexF3DEX2(State& state, const uint32_t*& c) {
  // The command names the slot after the last vertex, not the first. For w0 = 0x01020040 the count
  // is 32 and the end 32, so loading starts at slot 0.
  const uint32_t word = w0(c);
  const uint32_t count = field(word, 12, 0xff);
  const uint32_t end = field(word, 1, 0x7f);
  // A count beyond the end gives a first slot that wraps far out; the RSP's guard drops it.
  state.rsp->loadVertices(w1(c), static_cast<uint8_t>(count), end - count);
}

void handleVertexFamily4(State& state, const uint32_t*& c) {
  // The fields match those of handleVertex; only the RSP call differs, because the colours are
  // reached through an index.
  const uint32_t word = w0(c);
  state.rsp->loadColorIndexedVertices(w1(c), static_cast<uint8_t>(field(word, 20, 0xf) + 1), field(word, 16, 0xf));
}

void handleVertexColorBase(State& state, const uint32_t*& c) { state.rsp->setVertexColorBase(w1(c)); }

void handleVertexFamily5(State& state, const uint32_t*& c) {
  // The first slot is stored times 5, the same scale as this family's triangle indices: a byte of
  // 80 means slot 16.
  const uint32_t word = w0(c);
  state.rsp->loadVertices(w1(c), static_cast<uint8_t>(field(word, 9, 0x7f)), field(word, 16, 0xff) / 5);
}

void handleModifyVertex(State& state, const uint32_t*& c) {
  // The vertex number is stored doubled, so a low half of 6 names vertex 3. The byte at bit 16 is
  // the field offset, the same kind of value that handleMoveWord gets from its remainder.
  const uint32_t word = w0(c);
  state.rsp->modifyVertex(static_cast<uint16_t>(field(word, 1, 0x7fff)), static_cast<uint16_t>(field(word, 16, 0xff)),
                          w1(c));
}

// ---- Display lists ----

void handleDisplayList(State& state, const uint32_t*& c) {
  const bool noPush = (w0(c) & 0x10000u) != 0;
  const uint32_t target = state.rsp->fromSegmented(w1(c));
  // The return position must be pushed while c still points into the calling list. With bit 16 set
  // there is no push, so the target's end goes back one level further.
  if (!noPush) state.pushDisplayList(c);
  state.jumpTo(c, target);
}

// This is the counterpart of the push in handleDisplayList and in the extension command's call.
void handleEndDisplayList(State& state, const uint32_t*& c) { c = state.popDisplayList(); }

// The target comes from an earlier half-word command, not from this one; w1 is the value to
// compare with. c is passed by reference so that the RSP can move it when the branch is taken.
void handleBranchZ(State& state, const uint32_t*& c) {
  state.rsp->branchZ(state.rdpHalf1, static_cast<uint16_t>(field(w0(c), 1, 0x7ff)), w1(c), c);
}

void handleBranchW(State& state, const uint32_t*& c) {
  // The vertex index is narrower than in handleBranchZ: seven bits, read from bits 1-7.
  state.rsp->branchW(state.rdpHalf1, static_cast<uint16_t>(field(w0(c), 1, 0x7f)), w1(c), c);
}

void handleLoadUCode(State& state, const uint32_t*& c) {
  if (state.external.interpreter != nullptr) {
    // w1 is the address of the microcode's text, and the address of its data must have arrived
    // before it through handleRDPHalf1.
    state.external.interpreter->loadUCodeGBI(w1(c), state.rdpHalf1, false);
  }
}

// The word stays until the next such command replaces it, so the commands that use it must follow
// before that happens.
void handleRDPHalf1(State& state, const uint32_t*& c) { state.rdpHalf1 = w1(c); }
void handleRDPHalf2(State& state, const uint32_t*& c) { state.rdpHalf2 = w1(c); }

void handleSpecial1(State& state, const uint32_t*& c) {
  const GBI* gbi = currentGBI(state);
  // All three conditions must hold: a current table, a non-zero top byte in its flags and a low
  // byte of 1 in w0. Otherwise the command does nothing.
  if (gbi != nullptr && (gbi->variantFlags & 0xff000000u) != 0 && (w0(c) & 0xff) == 1) {
    state.rsp->updateCombinedMatrix();
  }
}

// ---- Triangles ----

void handleTriangle1(State& state, const uint32_t*& c) {
  // Indices are stored times 10: w1 = 0x00000A14 draws vertices 0, 1 and 2.
  const uint32_t word = w1(c);
  state.rsp->drawTriangle(field(word, 16, 0xff) / 10, field(word, 8, 0xff) / 10, (word & 0xff) / 10);
}

void handleQuad(State& state, const uint32_t*& c) {
  // The quadrangle is split along the diagonal from a to cc, and both halves keep the winding. For
  // 0x000A141E the triangles are 0, 1, 2 and 0, 2, 3.
  const uint32_t word = w1(c);
  const uint32_t a = field(word, 24, 0xff) / 10, b = field(word, 16, 0xff) / 10;
  const uint32_t cc = field(word, 8, 0xff) / 10, d = (word & 0xff) / 10;
  state.rsp->drawTriangle(a, b, cc);
  state.rsp->drawTriangle(a, cc, d);
}

// Each triangle takes two indices from a byte of w1 and the third from a nibble of w0. With w0
// ending in 0x0052 and w1 = 0x4310 the triangles are 0, 1, 2 and 3, 4, 5.
void handleTriangle4(State& state, const uint32_t*& c) {
  const uint32_t first = w0(c);
  const uint32_t second = w1(c);
  if (second == 0) return;
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t rest = second >> (8 * k);
    state.rsp->drawTriangle(rest & 0xf, (rest >> 4) & 0xf, field(first, 4 * k, 0xf));
    // Stops once no higher byte is set, so unused triangles at the top are not drawn. A zero byte
    // below a non-zero one still counts as a triangle.
    if (rest < 0x100) break;
  }
}

void handleTriangle1F3DEX(State& state, const uint32_t*& c) {
  // Indices are stored doubled, so each is read from one bit above its byte's start: 0x00020406
  // gives 1, 2 and 3.
  const uint32_t word = w1(c);
  state.rsp->drawTriangle(field(word, 17, 0x7f), field(word, 9, 0x7f), field(word, 1, 0x7f));
}

void handleTriangle1F3DEX2(State& state, const uint32_t*& c) {
  // The indices share w0 with the opcode, which occupies only the top byte.
  const uint32_t word = w0(c);
  state.rsp->drawTriangle(field(word, 17, 0x7f), field(word, 9, 0x7f), field(word, 1, 0x7f));
}

void handleTriangle2(State& state, const uint32_t*& c) {
  // Both words use the same layout, and the triangles are drawn in list order, w0 first.
  for (uint32_t word : {w0(c), w1(c)}) {
    state.rsp->drawTriangle(field(word, 17, 0x7f), field(word, 9, 0x7f), field(word, 1, 0x7f));
  }
}

void handleQuadF3DEX(State& state, const uint32_t*& c) {
  const uint32_t word = w1(c);
  const uint32_t a = field(word, 25, 0x7f), b = field(word, 17, 0x7f);
  const uint32_t cc = field(word, 9, 0x7f), d = field(word, 1, 0x7f);
  state.rsp->drawTriangle(a, b, cc);
  state.rsp->drawTriangle(a, cc, d);
}

void handleTriangle1Family5(State& state, const uint32_t*& c) {
  // With a scale of 5 a byte reaches index 51, where the scale of 10 ends at 25.
  const uint32_t word = w1(c);
  state.rsp->drawTriangle(field(word, 16, 0xff) / 5, field(word, 8, 0xff) / 5, (word & 0xff) / 5);
}

void handleTriangle2Family5(State& state, const uint32_t*& c) {
  for (uint32_t word : {w0(c), w1(c)}) {
    state.rsp->drawTriangle(field(word, 16, 0xff) / 5, field(word, 8, 0xff) / 5, (word & 0xff) / 5);
  }
}

void handleQuadFamily5(State& state, const uint32_t*& c) {
  const uint32_t word = w1(c);
  const uint32_t a = field(word, 24, 0xff) / 5, b = field(word, 16, 0xff) / 5;
  const uint32_t cc = field(word, 8, 0xff) / 5, d = (word & 0xff) / 5;
  state.rsp->drawTriangle(a, b, cc);
  state.rsp->drawTriangle(a, cc, d);
}

// ---- Modes ----

void handleClearGeometryMode(State& state, const uint32_t*& c) { state.rsp->clearGeometryMode(w1(c)); }
void handleSetGeometryMode(State& state, const uint32_t*& c) { state.rsp->setGeometryMode(w1(c)); }
void handleGeometryMode(State& state, const uint32_t*& c) {
  // In this encoding w0 holds the bits to keep, not those to clear: clearing 0x200 arrives as
  // 0xFFFDFF. w1 holds the bits to set.
  state.rsp->modifyGeometryMode(w0(c) & 0xffffff, w1(c));
}

void handleSetOtherModeH(State& state, const uint32_t*& c) {
  // Length and shift are stored directly here: 0xBA001402 gives length 2 and shift 20, the same
  // field that F3DEX2 encodes as 0xE3000A01.
  state.rsp->setOtherModeH(w0(c) & 0xff, field(w0(c), 8, 0xff), w1(c));
}

void handleSetOtherModeL(State& state, const uint32_t*& c) {
  state.rsp->setOtherModeL(w0(c) & 0xff, field(w0(c), 8, 0xff), w1(c));
}

void handleSetOtherModeHF3DEX2(State& state, const uint32_t*& c) {
  uint32_t length = 0, shift = 0;
  otherModeF3DEX2(w0(c), length, shift);
  state.rsp->setOtherModeH(length, shift, w1(c));
}

void handleSetOtherModeLF3DEX2(State& state, const uint32_t*& c) {
  uint32_t length = 0, shift = 0;
  // The decoding is shared with the H command, so both reach the RSP with the same length and
  // shift as their F3D forms.
  otherModeF3DEX2(w0(c), length, shift);
  state.rsp->setOtherModeL(length, shift, w1(c));
}

void handleSetOtherMode(State& state, const uint32_t*& c) { state.rsp->setOtherMode(w0(c) & 0xffffff, w1(c)); }

void handleTexture(State& state, const uint32_t*& c) {
  const uint32_t word = w0(c);
  state.rsp->setTexture(static_cast<uint8_t>(field(word, 8, 7)), static_cast<uint8_t>(field(word, 11, 7)),
                        static_cast<uint8_t>(word & 0xff), static_cast<uint16_t>(w1(c) >> 16),
                        static_cast<uint16_t>(w1(c) & 0xffff));
}

void handleTextureF3DEX2(State& state, const uint32_t*& c) {
  // The enable value sits one bit higher than in handleTexture: a low byte of 0x02 arrives as 1.
  // The other fields are the same.
  const uint32_t word = w0(c);
  state.rsp->setTexture(static_cast<uint8_t>(field(word, 8, 7)), static_cast<uint8_t>(field(word, 11, 7)),
                        static_cast<uint8_t>(field(word, 1, 0x7f)), static_cast<uint16_t>(w1(c) >> 16),
                        static_cast<uint16_t>(w1(c) & 0xffff));
}

// ---- Images (segmented addresses, resolved by the RSP) ----

void handleSetColorImage(State& state, const uint32_t*& c) {
  const ImageFields f = imageFields(w0(c));
  state.rsp->setColorImage(f.format, f.size, f.width, w1(c));
}

void handleSetDepthImage(State& state, const uint32_t*& c) { state.rsp->setDepthImage(w1(c)); }

void handleSetTextureImage(State& state, const uint32_t*& c) {
  const ImageFields f = imageFields(w0(c));
  state.rsp->setTextureImage(f.format, f.size, f.width, w1(c));
}

// ---- Hooks ----

void resetLookAtAndFog(State& state) {
  // The vectors are static, so the pointers stay valid after the call returns.
  static const float x[3] = {0.0f, 1.0f, 0.0f};
  static const float y[3] = {1.0f, 0.0f, 0.0f};
  state.rsp->resetLookAt(x, y);
  state.rsp->setFog(256, 0);
}

// ---- Set-ups ----

#define VEXEL_SET(table, opcode, handler) (table).setHandler((opcode), (handler), #handler)

// The zero entries stand for the absence of a bit: a matrix command without 0x1 is a model-view
// one. CullBoth has to remain the union of CullFront and CullBack.
void loadF3DConstants(GBI& table) {
  table.constants.clear();
  table.constants = {{MatrixModelView, 0},  {MatrixProjection, 0x1}, {MatrixMultiply, 0},  {MatrixLoad, 0x2},
                     {MatrixNoPush, 0},     {MatrixPush, 0x4},       {TextureEnable, 0x2}, {ShadingSmooth, 0x200},
                     {CullFront, 0x1000},   {CullBack, 0x2000},      {CullBoth, 0x3000}};
}

// Projection and push trade places compared with F3D, at 0x4 and 0x1. TextureEnable is 0 because
// this microcode has no geometry-mode bit for it.
void loadF3DEX2Constants(GBI& table) {
  table.constants.clear();
  table.constants = {{MatrixModelView, 0}, {MatrixProjection, 0x4}, {MatrixMultiply, 0}, {MatrixLoad, 0x2},
                     {MatrixNoPush, 0},    {MatrixPush, 0x1},       {TextureEnable, 0},  {ShadingSmooth, 0x200000},
                     {CullFront, 0x200},   {CullBack, 0x400},       {CullBoth, 0x600}};
}

// This is the base for the other F3D set-ups, so a change here reaches each of them unless they
// replace the entry.
void setupF3D(GBI& t) {
  loadF3DConstants(t);
  t.taskStartHook = resetLookAtAndFog;
  t.reloadHook = nullptr;
  VEXEL_SET(t, 0x00, handleExtensionCommand);
  VEXEL_SET(t, 0x01, handleMatrix);
  VEXEL_SET(t, 0x03, handleMoveMem);
  VEXEL_SET(t, 0x04, handleVertex);
  VEXEL_SET(t, 0x06, handleDisplayList);
  VEXEL_SET(t, 0x09, handleNoOp);
  VEXEL_SET(t, 0xB3, handleRDPHalf2);
  VEXEL_SET(t, 0xB4, handleRDPHalf1);
  VEXEL_SET(t, 0xB5, handleQuad);
  VEXEL_SET(t, 0xB6, handleClearGeometryMode);
  VEXEL_SET(t, 0xB7, handleSetGeometryMode);
  VEXEL_SET(t, 0xB8, handleEndDisplayList);
  VEXEL_SET(t, 0xB9, handleSetOtherModeL);
  VEXEL_SET(t, 0xBA, handleSetOtherModeH);
  VEXEL_SET(t, 0xBB, handleTexture);
  VEXEL_SET(t, 0xBC, handleMoveWord);
  VEXEL_SET(t, 0xBD, handlePopMatrix);
  VEXEL_SET(t, 0xBE, handleNoOp);
  VEXEL_SET(t, 0xBF, handleTriangle1);
  VEXEL_SET(t, 0xC0, handleNoOp);
  VEXEL_SET(t, 0xFD, handleSetTextureImage);
  VEXEL_SET(t, 0xFE, handleSetDepthImage);
  VEXEL_SET(t, 0xFF, handleSetColorImage);
}

void setupF3DFamily3(GBI& t) {
  setupF3D(t);
  VEXEL_SET(t, 0xB1, handleTriangle4);
  // 0xBD loses its matrix pop and becomes a second move-word opcode beside 0xBC, so this table has
  // no pop command.
  VEXEL_SET(t, 0xBD, handleMoveWord);
}

void setupF3DFamily4(GBI& t) {
  setupF3D(t);
  VEXEL_SET(t, 0x04, handleVertexFamily4);
  VEXEL_SET(t, 0x07, handleVertexColorBase);
  VEXEL_SET(t, 0xB1, handleTriangle4);
}

void setupF3DFamily5(GBI& t) {
  setupF3D(t);
  // The half-word commands sit at 0xB3 and 0xB2 in this family. The base's 0xB4 entry must go, or
  // that opcode would still overwrite rdpHalf1.
  t.setHandler(0xB4, nullptr, nullptr);
  VEXEL_SET(t, 0xB3, handleRDPHalf1);
  VEXEL_SET(t, 0xB2, handleRDPHalf2);
  VEXEL_SET(t, 0x04, handleVertexFamily5);
  VEXEL_SET(t, 0xBF, handleTriangle1Family5);
  VEXEL_SET(t, 0xB1, handleTriangle2Family5);
  VEXEL_SET(t, 0xB5, handleQuadFamily5);
}

void setupF3DEX(GBI& t) {
  setupF3D(t);
  // This must come after setupF3D, which sets the hook to null. Look-at and fog are therefore
  // reset on a reload as well as at task start.
  t.reloadHook = resetLookAtAndFog;
  // The vertex, triangle and quadrangle handlers change together, since they must agree on how
  // indices are scaled. The branch and load commands use the 0xB4 half-word entry taken over from
  // the base.
  VEXEL_SET(t, 0x04, handleVertexF3DEX);
  VEXEL_SET(t, 0xAF, handleLoadUCode);
  VEXEL_SET(t, 0xB0, handleBranchZ);
  VEXEL_SET(t, 0xB1, handleTriangle2);
  VEXEL_SET(t, 0xB2, handleModifyVertex);
  VEXEL_SET(t, 0xB5, handleQuadF3DEX);
  VEXEL_SET(t, 0xBF, handleTriangle1F3DEX);
}

void setupF3DEX2(GBI& t) {
  // Nothing is taken from setupF3D, because the opcodes are numbered differently: 0x01 loads
  // vertices here and a matrix there.
  loadF3DEX2Constants(t);
  t.taskStartHook = nullptr;
  t.reloadHook = nullptr;
  VEXEL_SET(t, 0x01, handleVertexF3DEX2);
  VEXEL_SET(t, 0x02, handleModifyVertex);
  VEXEL_SET(t, 0x03, handleNoOp);
  VEXEL_SET(t, 0x04, handleBranchZ);
  VEXEL_SET(t, 0x05, handleTriangle1F3DEX2);
  VEXEL_SET(t, 0x06, handleTriangle2);
  VEXEL_SET(t, 0x07, handleTriangle2);  // the quadrangle is two triangles in the same layout
  VEXEL_SET(t, 0x08, handleNoOp);
  VEXEL_SET(t, 0xD5, handleSpecial1);
  VEXEL_SET(t, 0xD6, handleNoOp);
  VEXEL_SET(t, 0xD7, handleTextureF3DEX2);
  VEXEL_SET(t, 0xD8, handlePopMatrixF3DEX2);
  VEXEL_SET(t, 0xD9, handleGeometryMode);
  VEXEL_SET(t, 0xDA, handleMatrixF3DEX2);
  VEXEL_SET(t, 0xDB, handleMoveWordF3DEX2);
  VEXEL_SET(t, 0xDC, handleMoveMemF3DEX2);
  VEXEL_SET(t, 0xDD, handleLoadUCode);
  VEXEL_SET(t, 0xDE, handleDisplayList);
  VEXEL_SET(t, 0xDF, handleEndDisplayList);
  VEXEL_SET(t, 0xE0, handleExtensionCommand);
  VEXEL_SET(t, 0xE1, handleRDPHalf1);
  VEXEL_SET(t, 0xE2, handleSetOtherModeLF3DEX2);
  VEXEL_SET(t, 0xE3, handleSetOtherModeHF3DEX2);
  VEXEL_SET(t, 0xEF, handleSetOtherMode);
  VEXEL_SET(t, 0xF1, handleRDPHalf2);
  VEXEL_SET(t, 0xFD, handleSetTextureImage);
  VEXEL_SET(t, 0xFE, handleSetDepthImage);
  VEXEL_SET(t, 0xFF, handleSetColorImage);
}

void setupF3DZEX2(GBI& t) {
  setupF3DEX2(t);
  // Replaces the depth test with one on w and has to follow the base set-up, which installs
  // handleBranchZ at the same opcode.
  VEXEL_SET(t, 0x04, handleBranchW);
}

void setupL3DEX2(GBI& t) {
  setupF3DEX2(t);
  VEXEL_SET(t, 0x08, handleNoOp);
}

#undef VEXEL_SET

}  // namespace Vexel
