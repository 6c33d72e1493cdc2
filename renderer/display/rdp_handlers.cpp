/*
 * Unpacks the bit fields of RDP commands and passes them to the RDP object of the State, and fills
 * a GBI table with the functions that do so. Most handlers read just the two words at the command
 * pointer; a texture rectangle takes two more values, found differently in each layout, and a raw
 * triangle carries whole blocks of coefficients. The triangle handler turns those blocks into
 * three vertices in the RDP's working lists before it draws them. A full sync first flushes the
 * recorded work and then raises the DP interrupt. The table must be set up for the layout it will
 * walk, since the texture rectangle variants read their extra words from different places.
 */
#include "renderer/display/rdp_handlers.h"

#include <atomic>
#include <cmath>
#include <vector>

#include "renderer/display/command.h"
#include "renderer/display/rdp.h"
#include "renderer/display/state.h"

namespace Vexel {

namespace {

// Never holds null, because setFullSyncFlush stores the default in its place; handleFullSync can
// therefore call it without a check.
std::atomic<FullSyncFlush> fullSyncFlush{&defaultFullSyncFlush};

inline uint32_t w0(const uint32_t* command) { return command[0]; }
inline uint32_t w1(const uint32_t* command) { return command[1]; }
// The shift comes before the mask, so masks are written right-aligned: field(0x2D123456, 12,
// 0xfff) gives 0x123.
inline uint32_t field(uint32_t word, uint32_t shift, uint32_t mask) { return (word >> shift) & mask; }

// A set-up State flushes the frame; one without a GPU side runs the installed CPU flush.
void handleFullSync(State& state, const uint32_t*&) {
  if (state.gpu != nullptr) {
    state.gpu->flush(state);
  } else {
    fullSyncFlush.load()(state);
  }
  // Raised last in both cases, so the flush has returned before the interrupt is signalled.
  state.raiseDPInterrupt();
}

void handleSetKeyGB(State& state, const uint32_t*& c) {
  // Green takes its width from w0 and its centre and scale from the upper half of w1; the lower
  // half holds the centre and scale of blue.
  state.rdp->setKeyGB(field(w1(c), 24, 0xff), field(w1(c), 16, 0xff), field(w0(c), 12, 0xfff),
                      field(w1(c), 8, 0xff), w1(c) & 0xff);
}

void handleSetKeyR(State& state, const uint32_t*& c) {
  state.rdp->setKeyR(field(w1(c), 8, 0xff), w1(c) & 0xff, field(w1(c), 16, 0xfff));
}

void handleSetConvert(State& state, const uint32_t*& c) {
  const uint32_t a = w0(c), b = w1(c);
  // Six 9-bit coefficients lie back to back across the two words. The third straddles them: its
  // top 4 bits end w0 and its low 5 bits begin w1, so 1 and 2 there make (1 << 5) | 2 = 34. No
  // sign is extended here; 0x1ff is passed on as 511.
  state.rdp->setConvert(field(a, 13, 0x1ff), field(a, 4, 0x1ff), ((a & 0xf) << 5) | field(b, 27, 0x1f),
                        field(b, 18, 0x1ff), field(b, 9, 0x1ff), b & 0x1ff);
}

void handleSetScissor(State& state, const uint32_t*& c) {
  // The upper-left corner is in w0 and the lower-right in w1, all in quarter pixels: 0x500 is
  // 1280, or 320 pixels.
  state.rdp->setScissor(field(w1(c), 24, 3), field(w0(c), 12, 0xfff), w0(c) & 0xfff, field(w1(c), 12, 0xfff),
                        w1(c) & 0xfff);
}

void handleSetPrimDepth(State& state, const uint32_t*& c) {
  state.rdp->setPrimDepth(static_cast<uint16_t>(w1(c) >> 16), static_cast<uint16_t>(w1(c) & 0xffff));
}

// The mask removes the opcode byte, which leaves the 24 mode bits where the rest of the code tests
// them, such as the cycle type in bits 20 and 21.
void handleSetOtherModeRDP(State& state, const uint32_t*& c) { state.rdp->setOtherMode(w0(c) & 0xffffff, w1(c)); }

void handleSetTileSize(State& state, const uint32_t*& c) {
  state.rdp->setTileSize(field(w1(c), 24, 7), field(w0(c), 12, 0xfff), w0(c) & 0xfff, field(w1(c), 12, 0xfff),
                         w1(c) & 0xfff);
}

// Texture rectangle. In a display list the coefficients come in the two commands that follow (the
// pointer moves onto each); in a raw RDP list the command is two words long.
template <bool Flip, bool Microcode>
void handleTextureRectangle(State& state, const uint32_t*& c) {
  // Both words are copied before nextCommand moves c, after which w0 and w1 would read a later
  // command.
  const uint32_t a = w0(c), b = w1(c);
  uint32_t first = 0, second = 0;
  if (Microcode) {
    // If either following command can't be reached, the rectangle is dropped without being drawn.
    if (!state.nextCommand(c)) return;
    first = w1(c);
    if (!state.nextCommand(c)) return;
    second = w1(c);
  } else {
    first = c[2];
    second = c[3];
  }
  // The command stores the lower-right corner in w0 and the upper-left in w1, hence b before a.
  // The int16_t casts keep the signs of the start and the steps: a first of 0x00200040 is s = 1
  // and t = 2 texels in s10.5, and a step of 0x0400 is one texel per pixel in s5.10.
  state.rdp->drawTexRect(static_cast<int32_t>(field(b, 12, 0xfff)), static_cast<int32_t>(b & 0xfff),
                         static_cast<int32_t>(field(a, 12, 0xfff)), static_cast<int32_t>(a & 0xfff),
                         static_cast<uint8_t>(field(b, 24, 7)), static_cast<int16_t>(first >> 16),
                         static_cast<int16_t>(first & 0xffff), static_cast<int16_t>(second >> 16),
                         static_cast<int16_t>(second & 0xffff), Flip);
}

void handleFillRectangle(State& state, const uint32_t*& c) {
  // As in a texture rectangle, the upper-left corner comes from w1 and the lower-right from w0.
  state.rdp->fillRect(static_cast<int32_t>(field(w1(c), 12, 0xfff)), static_cast<int32_t>(w1(c) & 0xfff),
                      static_cast<int32_t>(field(w0(c), 12, 0xfff)), static_cast<int32_t>(w0(c) & 0xfff));
}

// A raw RDP edge-walker triangle back into three screen-space vertices. The edge block: w0 holds
// the opcode, level, tile and YL (s11.2); w1 YM (high) and YH (low); then XL, DxLDy, XH, DxHDy, XM,
// DxMDy as s15.16. The shade and texture blocks keep their integer halves before their fraction
// halves; the depth block holds Z, DzDx, DzDe, DzDy as s15.16 words.
void handleTriangle(State& state, const uint32_t*& c) {
  RDP& rdp = *state.rdp;
  // Bit 19 of the high mode word turns on perspective correction, which decides below whether s
  // and t are divided by w.
  const bool perspective = (rdp.otherModeHigh & (1u << 19)) != 0;
  // The pending list holds this one command; the walker has already counted its length.
  const uint32_t length = 2u * rdp.commandLengths[(c[0] >> 24) & 0x3f];
  // commandLengths counts 64-bit words, hence the doubling. All decoding below reads this copy, so
  // the length must cover every block the opcode selects: 8 edge words, 16 for shade, 16 for
  // texture and 4 for depth, 44 at most.
  rdp.pendingTriangles.assign(c, c + length);
  const size_t count = 1;
  // Three entries per pending triangle; a list that is too short grows to 1.5 times the need.
  auto ensure = [](std::vector<float>& list, size_t entries, size_t components) {
    if (list.size() < entries * components) list.resize((entries + entries / 2) * components, 0.0f);
  };
  ensure(rdp.trianglePositions, 3 * count, 4);
  ensure(rdp.triangleColors, 3 * count, 4);
  ensure(rdp.triangleTexcoords, 3 * count, 2);

  const uint32_t* words = rdp.pendingTriangles.data();
  const uint32_t opcode = (words[0] >> 24) & 0x3f;
  // The low three opcode bits choose the optional blocks: 0x08 has none, 0x0E has shade and
  // texture, 0x0F has all three.
  const bool shaded = (opcode & 4) != 0, textured = (opcode & 2) != 0, zbuffered = (opcode & 1) != 0;
  const uint8_t level = static_cast<uint8_t>(field(words[0], 19, 7));
  const uint8_t tile = static_cast<uint8_t>(field(words[0], 16, 7));
  constexpr double kFixed = 1.0 / 65536.0;
  const double yl = static_cast<int16_t>(words[0] & 0xffff) * 0.25;
  const double ym = static_cast<int16_t>(words[1] >> 16) * 0.25;
  const double yh = static_cast<int16_t>(words[1] & 0xffff) * 0.25;
  const double xl = static_cast<int32_t>(words[2]) * kFixed;
  const double xh = static_cast<int32_t>(words[4]) * kFixed;
  const double dxhdy = static_cast<int32_t>(words[5]) * kFixed;
  // XH and the attribute start values apply at the whole scanline at or above YH, so distances in
  // y are measured from there. With yh = 10.75 the base is 10 and the top vertex lies at xh + 0.75
  // * dxhdy.
  const double base = std::floor(yh);
  auto majorX = [&](double y) { return xh + dxhdy * (y - base); };
  // Vertex order is top, bottom, middle. The first two are the ends of the major edge; the middle
  // one is where the low edge starts, at XL and YM.
  const double ys[3] = {yh, yl, ym};
  const double xs[3] = {majorX(yh), majorX(yl), xl};
  double dys[3], dxs[3] = {0, 0, 0};
  for (int v = 0; v < 3; ++v) dys[v] = ys[v] - base;
  // Only the middle vertex is off the major edge. This is its signed horizontal distance from that
  // edge, negative when the vertex lies to the left.
  dxs[2] = xl - majorX(ym);

  // Channel k (0..3) of a shade or texture block: value, d/dx and d/de as s15.16 numbers.
  auto coefficient = [](const uint32_t* block, int intWord, int fracWord, int k) {
    // Each word packs two channels, the even one in its high half. The halves are joined before
    // the signed cast so that negative values survive: 0x0001 with 0x8000 is 1.5, and 0xFFFF with
    // 0x8000 is -0.5.
    const uint32_t i = block[intWord + k / 2], f = block[fracWord + k / 2];
    const uint32_t hi = (k & 1) ? (i & 0xffff) : (i >> 16);
    const uint32_t lo = (k & 1) ? (f & 0xffff) : (f >> 16);
    return static_cast<int32_t>((hi << 16) | lo) * kFixed;
  };
  auto evaluate = [&](const uint32_t* block, int k, int v) {
    // Words 0 and 4 hold the start value, 8 and 12 the change per line along the major edge, 2 and
    // 6 the change per pixel in x. Walking down the edge and then across reaches each vertex, so
    // d/dy is not needed.
    double value = coefficient(block, 0, 4, k) + coefficient(block, 8, 12, k) * dys[v];
    if (v == 2) value += coefficient(block, 2, 6, k) * dxs[v];
    return value;
  };

  // The optional blocks follow the 8 edge words in the fixed order shade, texture, depth. The
  // pointer moves only past those present, so a depth block without the others starts at word 8.
  const uint32_t* next = words + 8;
  const uint32_t* shade = shaded ? next : nullptr;
  if (shaded) next += 16;
  const uint32_t* texture = textured ? next : nullptr;
  if (textured) next += 16;
  const uint32_t* depth = zbuffered ? next : nullptr;
  for (int v = 0; v < 3; ++v) {
    float* position = &rdp.trianglePositions[v * 4];
    float* color = &rdp.triangleColors[v * 4];
    float* st = &rdp.triangleTexcoords[v * 2];
    position[0] = static_cast<float>(xs[v]);
    position[1] = static_cast<float>(ys[v]);
    position[2] = 0.0f;
    position[3] = 1.0f;
    // Maps 255 to 1.0 without clamping; a triangle without a shade block gets zero in all four
    // channels.
    for (int k = 0; k < 4; ++k) color[k] = shade != nullptr ? static_cast<float>(evaluate(shade, k, v) / 255.0) : 0.0f;
    st[0] = st[1] = 0.0f;
    if (texture != nullptr) {
      const double s = evaluate(texture, 0, v), t = evaluate(texture, 1, v), w = evaluate(texture, 2, v);
      if (perspective) {
        // For s = 160 and w = 16384 this gives a position w of 4000 and a texture coordinate of
        // 10.
        position[3] = static_cast<float>(65536000.0 / w);
        st[0] = static_cast<float>(s / w * 1024.0);
        st[1] = static_cast<float>(t / w * 1024.0);
      } else {
        // The constant 16384 stands in for w here, and position w keeps its default of 1.
        st[0] = static_cast<float>(s * 1024.0 / 16384.0);
        st[1] = static_cast<float>(t * 1024.0 / 16384.0);
      }
    }
    if (depth != nullptr) {
      // Depth words are whole s15.16 numbers, evaluated like the other channels but left as raw
      // integers until the scale by 2^-31, which turns 0x40000000 into 0.5. Doubles keep the sums
      // from overflowing 32 bits.
      double z = static_cast<int32_t>(depth[0]) + static_cast<int32_t>(depth[2]) * dys[v];
      if (v == 2) z += static_cast<int32_t>(depth[1]) * dxs[v];
      position[2] = static_cast<float>(z * (1.0 / 2147483648.0));
    }
  }
  rdp.drawTriangles(static_cast<uint32_t>(count), rdp.trianglePositions.data(), rdp.triangleTexcoords.data(),
                    rdp.triangleColors.data(), tile, level);
  c += length;
}

// Load TLUT, load block and load tile share one field layout (the last field is dxt for a block).
struct LoadFields {
  uint8_t tile;
  uint16_t uls, ult, lrs, lrt;
};
LoadFields loadFields(const uint32_t* c) {
  return {static_cast<uint8_t>(field(w1(c), 24, 7)), static_cast<uint16_t>(field(w0(c), 12, 0xfff)),
          static_cast<uint16_t>(w0(c) & 0xfff), static_cast<uint16_t>(field(w1(c), 12, 0xfff)),
          static_cast<uint16_t>(w1(c) & 0xfff)};
}
void handleLoadTLUT(State& state, const uint32_t*& c) {
  const LoadFields f = loadFields(c);
  state.rdp->loadTLUT(f.tile, f.uls, f.ult, f.lrs, f.lrt);
}
void handleLoadBlock(State& state, const uint32_t*& c) {
  const LoadFields f = loadFields(c);
  // The last field is passed on as dxt, not as a coordinate.
  state.rdp->loadBlock(f.tile, f.uls, f.ult, f.lrs, f.lrt);
}
void handleLoadTile(State& state, const uint32_t*& c) {
  const LoadFields f = loadFields(c);
  state.rdp->loadTile(f.tile, f.uls, f.ult, f.lrs, f.lrt);
}

void handleSetTile(State& state, const uint32_t*& c) {
  const uint32_t a = w0(c), b = w1(c);
  // In w1 the T fields sit above the S fields: clamp, mask and shift start at bits 18, 14 and 10
  // for T, and at 8, 4 and 0 for S. The arguments alternate T and S, so the order must match
  // setTile exactly.
  state.rdp->setTile(field(b, 24, 7), field(a, 21, 7), field(a, 19, 3), field(a, 9, 0x1ff), a & 0x1ff,
                     field(b, 20, 0xf), field(b, 18, 3), field(b, 8, 3), field(b, 14, 0xf), field(b, 4, 0xf),
                     field(b, 10, 0xf), b & 0xf);
}

void handleSetFillColor(State& state, const uint32_t*& c) { state.rdp->setFillColor(w1(c)); }
void handleSetFogColor(State& state, const uint32_t*& c) { state.rdp->setFogColor(w1(c)); }
void handleSetBlendColor(State& state, const uint32_t*& c) { state.rdp->setBlendColor(w1(c)); }
void handleSetEnvColor(State& state, const uint32_t*& c) { state.rdp->setEnvColor(w1(c)); }
void handleSetPrimColor(State& state, const uint32_t*& c) {
  state.rdp->setPrimColor(w0(c) & 0xff, field(w0(c), 8, 0x1f), w1(c));
}
// Both words go over whole, so the first still carries its opcode byte.
void handleSetCombine(State& state, const uint32_t*& c) { state.rdp->setCombine(w0(c), w1(c)); }

void handleSetTextureImageRDP(State& state, const uint32_t*& c) {
  // The command stores the width minus one: a field of 319 means 320 texels.
  state.rdp->setTextureImage(field(w0(c), 21, 7), field(w0(c), 19, 3), (w0(c) & 0xfff) + 1, w1(c));
}
void handleSetDepthImageRDP(State& state, const uint32_t*& c) { state.rdp->setDepthImage(w1(c)); }
void handleSetColorImageRDP(State& state, const uint32_t*& c) {
  state.rdp->setColorImage(field(w0(c), 21, 7), field(w0(c), 19, 3), (w0(c) & 0xfff) + 1, w1(c));
}

}  // namespace

void runMicrocodeTextureRectangle(State& state, const uint32_t*& command) {
  handleTextureRectangle<false, true>(state, command);
}

void defaultFullSyncFlush(State& state) {
  state.closeDrawCall();
  state.endFramebufferPair(EndFullSync);
}

FullSyncFlush setFullSyncFlush(FullSyncFlush flush) {
  // The exchange is atomic and returns the previous function, which a caller can pass back later
  // to restore it.
  return fullSyncFlush.exchange(flush != nullptr ? flush : &defaultFullSyncFlush);
}

void setupRDPHandlers(GBI& table, bool microcodeLayout) {
  // The same opcode lands at two entries: full sync, 0x29, is at 0xE9 in the microcode layout and
  // at 0x29 in the raw one.
  const uint32_t base = microcodeLayout ? 0xC0 : 0x00;
  table.setHandler(0x00, handleNoOp, "handleNoOp");
  // Load, pipe and tile sync do nothing.
  for (uint32_t opcode = 0x26; opcode <= 0x28; ++opcode) {
    table.setHandler(base + opcode, handleNoOp, "handleNoOp");
  }
  struct Entry {
    uint32_t opcode;
    CommandHandler handler;
    const char* name;
  };
  // Holds the handlers that serve both layouts unchanged. Texture rectangles stay out because
  // their template arguments depend on the layout.
  static const Entry entries[] = {
      {0x29, handleFullSync, "handleFullSync"},
      {0x2A, handleSetKeyGB, "handleSetKeyGB"},
      {0x2B, handleSetKeyR, "handleSetKeyR"},
      {0x2C, handleSetConvert, "handleSetConvert"},
      {0x2D, handleSetScissor, "handleSetScissor"},
      {0x2E, handleSetPrimDepth, "handleSetPrimDepth"},
      {0x2F, handleSetOtherModeRDP, "handleSetOtherModeRDP"},
      {0x30, handleLoadTLUT, "handleLoadTLUT"},
      {0x32, handleSetTileSize, "handleSetTileSize"},
      {0x33, handleLoadBlock, "handleLoadBlock"},
      {0x34, handleLoadTile, "handleLoadTile"},
      {0x35, handleSetTile, "handleSetTile"},
      {0x37, handleSetFillColor, "handleSetFillColor"},
      {0x38, handleSetFogColor, "handleSetFogColor"},
      {0x39, handleSetBlendColor, "handleSetBlendColor"},
      {0x3A, handleSetPrimColor, "handleSetPrimColor"},
      {0x3B, handleSetEnvColor, "handleSetEnvColor"},
      {0x3C, handleSetCombine, "handleSetCombine"},
      {0x3D, handleSetTextureImageRDP, "handleSetTextureImageRDP"},
      {0x3E, handleSetDepthImageRDP, "handleSetDepthImageRDP"},
      {0x3F, handleSetColorImageRDP, "handleSetColorImageRDP"},
  };
  for (const Entry& e : entries) table.setHandler(base + e.opcode, e.handler, e.name);
  table.setHandler(base + 0x36, handleFillRectangle, "handleFillRectangle");
  if (microcodeLayout) {
    table.setHandler(base + 0x24, handleTextureRectangle<false, true>, "handleTextureRectangle");
    table.setHandler(base + 0x25, handleTextureRectangle<true, true>, "handleTextureRectangleFlip");
  } else {
    // Raw triangles take all eight opcodes with one handler, which reads the block selection from
    // the low three bits. They are registered in the raw layout only.
    for (uint32_t opcode = 0x08; opcode <= 0x0F; ++opcode) table.setHandler(opcode, handleTriangle, "handleTriangle");
    table.setHandler(0x24, handleTextureRectangle<false, false>, "handleTextureRectangle");
    table.setHandler(0x25, handleTextureRectangle<true, false>, "handleTextureRectangleFlip");
  }
}

}  // namespace Vexel
