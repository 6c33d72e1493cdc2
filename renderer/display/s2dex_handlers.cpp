#include "renderer/display/s2dex_handlers.h"

#include <algorithm>
#include <cstring>

#include "renderer/display/extended_commands.h"
#include "renderer/display/f3d_handlers.h"
#include "renderer/display/rdp.h"
#include "renderer/display/rdp_handlers.h"
#include "renderer/display/rdram_view.h"
#include "renderer/display/rsp.h"
#include "renderer/display/state.h"

namespace Vexel {

namespace {

inline uint32_t w0(const uint32_t* command) { return commandWord(command, 0); }
inline uint32_t w1(const uint32_t* command) { return commandWord(command, 1); }

// The background commands compute as the microcode does, in 32-bit signed words: every sum,
// difference and product wraps, and right shifts are arithmetic. Operands are widened to 64 bits
// and the result wrapped, which gives the same bits as the 32-bit operations.
inline int32_t wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }
inline int32_t shiftLeft(int32_t value, unsigned bits) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) << bits);
}
// Division rounded towards minus infinity (divisor > 0).
inline int32_t floorDivide(int32_t value, int32_t divisor) {
  const int64_t q = int64_t{value} / divisor;
  return wrap((int64_t{value} % divisor != 0 && value < 0) ? q - 1 : q);
}
// Division rounded towards plus infinity (divisor > 0).
inline int32_t ceilDivide(int32_t value, int32_t divisor) {
  const int64_t q = int64_t{value} / divisor;
  return wrap((int64_t{value} % divisor != 0 && value > 0) ? q + 1 : q);
}

bool enhancementOn(const State& state, uint8_t EnhancementConfiguration::*flag) {
  const EnhancementConfiguration* config = state.external.enhancementConfiguration;
  return config != nullptr && config->*flag != 0;
}

// ---- Records ----

constexpr uint32_t kBackgroundBytes = 40;

struct Background {
  int32_t imageX, imageW, frameX, frameW;
  int32_t imageY, imageH, frameY, frameH;
  uint32_t imageAddress;
  uint16_t imageLoad;
  uint8_t imageFmt, imageSiz;
  uint16_t imagePal, imageFlip;
  int32_t scaleW, scaleH;
  int32_t imageYorig;
  const void* object;  // the record in host memory: the draw-call group's object
};

// The background record at the segmented address `address`; false when it leaves console memory.
// Format and size keep the widths of the RDP's tile fields.
bool readBackground(const State& state, uint32_t address, Background& bg) {
  const uint32_t at = state.rsp->fromSegmented(address);
  const uint8_t* host = state.rdramPointer(at, kBackgroundBytes);
  if (host == nullptr) return false;
  const RDRAMView& view = state.rdramView();
  auto u16 = [&](uint32_t offset) { return view.readU16(at + offset); };
  bg.imageX = u16(0);
  bg.imageW = u16(2);
  bg.frameX = static_cast<int16_t>(u16(4));
  bg.frameW = u16(6);
  bg.imageY = u16(8);
  bg.imageH = u16(10);
  bg.frameY = static_cast<int16_t>(u16(12));
  bg.frameH = u16(14);
  bg.imageAddress = view.readU32(at + 16);
  bg.imageLoad = u16(20);
  bg.imageFmt = static_cast<uint8_t>(view.readU8(at + 22) & 7);
  bg.imageSiz = static_cast<uint8_t>(view.readU8(at + 23) & 3);
  bg.imagePal = u16(24);
  bg.imageFlip = u16(26);
  bg.scaleW = u16(28);
  bg.scaleH = u16(30);
  bg.imageYorig = static_cast<int32_t>(view.readU32(at + 32));
  bg.object = host;
  return true;
}

// The fast path's look-ups of the texture image area (tile 7 over [uls, lrs] x [ult, lrt]): true
// when the texture cache holds a texture of its hash (given in `hash` either way) or the area is a
// framebuffer the framebuffer manager knows. An area that leaves console memory cannot be either,
// and is not hashed (a hostile record could otherwise make the hash run over gigabytes). The bytes
// are those a tile load of the area reads: whole rows from ult to lrt, the last up to lrs.
bool lookupWholeImage(State& state, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t siz,
                      uint8_t fmt, uint16_t loadKind, uint16_t palette, uint64_t& hash) {
  RDP& rdp = *state.rdp;
  if (uls > lrs) return false;
  if (ult <= lrt) {  // else no row is hashed
    const TextureImage& image = rdp.textureImage;
    const uint64_t rowBytes = (uint64_t{image.width} << image.size) >> 1;
    const uint64_t start =
        uint64_t{image.address} + uint64_t{ult / 4u} * rowBytes + ((uint64_t{uls / 4u} << image.size) >> 1);
    const uint64_t words = ((uint64_t{lrs / 4u} - uls / 4u) >> (4 - (rdp.tiles[7].siz & 3))) + 1;
    const uint64_t length = uint64_t{lrt / 4u - ult / 4u} * rowBytes + words * 8;
    if (!state.rdramView().contains(start, length)) return false;
  }
  return rdp.lookupTextureHash(7, uls, ult, lrs, lrt, siz, fmt, loadKind, palette, &hash) ||
         rdp.lookupFramebufferTexture(7, uls, ult, lrs, lrt);
}

// Fields of an object texture record in host word order.
uint8_t objectU8(const uint8_t* record, uint32_t offset) { return record[offset ^ 3]; }
uint16_t objectU16(const uint8_t* record, uint32_t offset) {
  return static_cast<uint16_t>((objectU8(record, offset) << 8) | objectU8(record, offset + 1));
}
uint32_t objectU32(const uint8_t* record, uint32_t offset) {
  return (uint32_t{objectU16(record, offset)} << 16) | objectU16(record, offset + 2);
}

// ---- One-cycle background strips ----

// What the strips of one background share: the TMEM line layout and the cursor through the image's
// rows.
struct StripLoader {
  State& state;
  uint8_t size;        // texel size of the loads: 3 for 32-bit images, else 2
  int32_t lineWords;   // TMEM words per line
  int32_t lineBytes;   // RDRAM bytes per image row
  uint32_t image;      // the image's first row
  uint32_t xOffset;    // bytes from a row's start to the first texel drawn
  int32_t rows;        // rows of the image
  int32_t wraps;       // the drawn span runs past the row's end
  uint32_t rowAddress; // the next row to load
  int32_t rowsLeft;    // rows from the next one to the image's last

  // `rowCount` rows of `widthWords` words from `address` into TMEM word `tmemWords`.
  void loadRows(uint32_t address, int32_t rowCount, int32_t tmemWords, int32_t widthWords) {
    RDP& rdp = *state.rdp;
    rdp.setTile(7, 0, size, static_cast<uint16_t>(lineWords), static_cast<uint16_t>(tmemWords), 0, 0, 0, 0, 0, 0, 0);
    rdp.setTextureImage(0, size, static_cast<uint16_t>(lineBytes / 2), address);
    rdp.loadTile(7, 0, 0, static_cast<uint16_t>(shiftLeft(widthWords - 1, 4)),
                 static_cast<uint16_t>(size == 3 ? 0 : wrap(int64_t{rowCount} * 4 - 1)));
  }

  // An address `bytes` before `address` with the image address's top byte kept.
  uint32_t before(uint32_t address, int32_t bytes) const {
    return (image & 0xff000000u) | ((address - static_cast<uint32_t>(bytes)) & 0x00ffffffu);
  }

  // The TMEM load of one strip: `lines` rows and `extra` more (the bilinear filter's next row).
  void loadStrip(int32_t lines, int32_t extra) {
    RDP& rdp = *state.rdp;
    const int32_t count = wrap(int64_t{lines} + extra);
    const int32_t d = wrap(int64_t{rowsLeft} - wraps);
    const uint32_t step = static_cast<uint32_t>(wrap(int64_t{lines} * lineBytes));
    if (d >= count) {
      rdp.setTextureImage(0, size, static_cast<uint16_t>(lineBytes / 2), rowAddress);
      rdp.loadTile(7, 0, 0, static_cast<uint16_t>(shiftLeft(lineWords - 1, 4)),
                   static_cast<uint16_t>(size == 3 ? 0 : wrap(int64_t{count} * 4 - 1)));
      rowAddress += step;
      rowsLeft = wrap(int64_t{rowsLeft} - lines);
      return;
    }
    // The strip crosses the image's last row. Loads start on even TMEM lines (odd lines have their
    // words swapped), so an odd count of rows before the wrap starts the wrapped rows one early;
    // the rows before the wrap are loaded last, over that extra one.
    const uint32_t first = image + xOffset;
    const int32_t odd = rowsLeft & 1;
    const uint32_t start = odd != 0 ? before(first, lineBytes) : first;
    if (count > rowsLeft) {
      loadRows(start, wrap(int64_t{count} + odd - rowsLeft), wrap(int64_t{lineWords} * (rowsLeft - odd)), lineWords);
    }
    if (wraps != 0) {
      const int32_t dOdd = d & 1;
      const int32_t w = wrap((int64_t{lineBytes} - xOffset) / 8);
      const int32_t a = wrap(int64_t{lineWords} * (dOdd != 0 ? int64_t{d} - 1 : d));
      loadRows(dOdd != 0 ? before(image, lineBytes) : image, dOdd + 1, wrap(int64_t{w} + a),
               wrap(int64_t{lineWords} - w));
      const uint32_t v = rowAddress + static_cast<uint32_t>(wrap(int64_t{lineBytes} * d));
      loadRows(dOdd != 0 ? v - static_cast<uint32_t>(lineBytes) : v, dOdd + 1, a, w);
    }
    if (d <= 0) {
      rdp.setTile(7, 0, size, static_cast<uint16_t>(lineWords), 0, 0, 0, 0, 0, 0, 0, 0);
    } else {
      loadRows(rowAddress, d, 0, lineWords);
    }
    advance(lines, first);
  }

  // Moves the cursor `lines` rows on, back to the image's first rows after its last.
  void advance(int32_t lines, uint32_t first) {
    const int32_t old = rowsLeft;
    rowsLeft = wrap(int64_t{rowsLeft} - lines);
    if (rowsLeft <= 0) {
      rowsLeft = wrap(int64_t{rows} + old - lines);
      rowAddress = first + static_cast<uint32_t>(wrap(int64_t{lineBytes} * (int64_t{lines} - old)));
    } else {
      rowAddress += static_cast<uint32_t>(wrap(int64_t{lines} * lineBytes));
    }
  }
};

}  // namespace

// ---- Backgrounds ----

void handleBgRectCopy(State& state, const uint32_t*& c) {
  Background bg;
  if (!readBackground(state, w1(c), bg)) return;
  RSP& rsp = *state.rsp;
  RDP& rdp = *state.rdp;
  const uint8_t fmt = bg.imageFmt, siz = bg.imageSiz, palette = static_cast<uint8_t>(bg.imagePal);
  rdp.setTextureImage(fmt, siz, static_cast<uint16_t>(bg.imageW >> 2), rsp.fromSegmentedUnmasked(bg.imageAddress));
  // A row of the image in TMEM words; a 32-bit image keeps half of each texel in either half of
  // TMEM.
  const uint16_t line = static_cast<uint16_t>(bg.imageW >> (siz == 3 ? 4 : 6 - siz));
  rdp.setTile(7, fmt, siz, line, 0, palette, 0, 0, 0, 0, 0, 0);
  rdp.setTile(0, fmt, siz, line, 0, palette, 0, 0, 0, 0, 0, 0);
  const uint16_t lrs = static_cast<uint16_t>(bg.imageW - 4), lrt = static_cast<uint16_t>(bg.imageH - 4);
  const int32_t right = bg.frameW + bg.frameX - 4;

  if (enhancementOn(state, &EnhancementConfiguration::framebufferFastPath)) {
    uint64_t hash = 0;
    if (lookupWholeImage(state, 0, 0, lrs, lrt, siz, fmt, bg.imageLoad & 0xff, palette, hash)) {
      state.beginDrawCallGroup(bg.object);
      rdp.setTileHash(0, hash);
      rdp.setTileSize(0, 0, 0, lrs, lrt);
      rdp.loadTile(7, 0, 0, lrs, lrt);
      rdp.drawTexRect(bg.frameX, bg.frameY, right, bg.frameH + bg.frameY - 4, 0, 0, 0, 4096, 1024, false);
      rdp.setTileHash(0, 0);
      state.endDrawCallGroup();
      return;
    }
  }
  state.beginDrawCallGroup(bg.object);
  // Strips of `lines` (10.2) rows, one TMEM load each. A record of no lines a load (scaleH 0, or 1
  // for a colour-index image) would divide by zero: it draws no strip, in an empty group.
  const int32_t lines = bg.scaleH >> (fmt == 2 ? 1 : 0);
  if (lines > 0) {
    const int32_t count = bg.imageH / lines;
    rdp.setTileSize(0, 0, 0, lrs, static_cast<uint16_t>(lines - 4));
    for (int32_t i = 0; i < count; ++i) {
      const int32_t y = i * lines;
      rdp.loadTile(7, 0, static_cast<uint16_t>(y), lrs, static_cast<uint16_t>(y + lines - 4));
      rdp.drawTexRect(bg.frameX, bg.frameY + y, right, lines - 4 + bg.frameY + y, 0, 0, 0, 4096, 1024, false);
    }
  }
  state.endDrawCallGroup();
}

void handleBgRect1Cycle(State& state, const uint32_t*& c) {
  Background bg;
  if (!readBackground(state, w1(c), bg)) return;
  RSP& rsp = *state.rsp;
  RDP& rdp = *state.rdp;
  const int32_t sw = bg.scaleW != 0 ? bg.scaleW : 1;
  const int32_t sh = bg.scaleH != 0 ? bg.scaleH : 1;
  const FixedRect scissor = rdp.scissor();
  const bool flip = (bg.imageFlip & 1) != 0;

  // The frame clipped to the image's extent at this scale and to the scissor (10.2).
  const int32_t excess = std::max(0, bg.frameW - (((bg.imageW * 1024 / sw) - 1) & ~3));
  const int32_t x0 = bg.frameX + (flip ? excess : 0);
  const int32_t clipRight = std::max(0, wrap(int64_t{bg.frameW} - excess + x0 - scissor.lrx));
  const int32_t clipLeft = std::max(0, wrap(int64_t{scissor.ulx} - x0));
  const int32_t width = wrap(int64_t{bg.frameW} - excess - clipLeft - clipRight);
  if (width <= 0) return;
  const int32_t h = bg.frameH - std::max(0, bg.frameH - (((bg.imageH * 1024 / sh) - 1) & ~3));
  const int32_t clipTop = std::max(0, wrap(int64_t{scissor.uly} - bg.frameY));
  int32_t height = wrap(int64_t{h} - std::max(0, wrap(int64_t{h} + bg.frameY - scissor.lry)) - clipTop);
  if (height <= 0) return;
  const int32_t left = wrap(int64_t{x0} + clipLeft);
  const int32_t right = wrap(int64_t{left} + width);
  int32_t top = wrap(int64_t{clipTop} + bg.frameY);

  int32_t bilinear = (rsp.objectRenderMode >> 3) & 1;
  if (enhancementOn(state, &EnhancementConfiguration::fixBilerpMismatch) && (rdp.otherModeHigh & 0x3000u) != 0x2000u) {
    bilinear = 0;
  }

  // Texture start (10.5). Past a row's end the image continues on its next row; past its last
  // row, at its first.
  const int32_t iw = bg.imageW * 8, ih = bg.imageH * 8;
  int32_t s = wrap(int64_t{wrap(int64_t{sw} * (flip ? clipRight : clipLeft)) >> 7} + bg.imageX);
  int32_t t = wrap(int64_t{wrap(int64_t{clipTop} * sh) >> 7} + bg.imageY);
  int32_t yo = bg.imageYorig;
  if (s >= iw) {
    const int32_t n = s / iw;
    s = wrap(int64_t{s} - int64_t{n} * iw);
    t = wrap(int64_t{t} + int64_t{n} * 32);
    yo = wrap(int64_t{yo} + int64_t{n} * 32);
  }
  if (t >= ih) {
    const int32_t n = t / ih;
    t = wrap(int64_t{t} - int64_t{n} * ih);
    yo = wrap(int64_t{yo} - int64_t{n} * ih);
  }
  const int32_t span = wrap(int64_t{sw} * width) >> 7;
  const int32_t wraps = wrap(int64_t{bilinear} * 32 + span + s) >= iw ? 1 : 0;

  // The TMEM budget: lines of the drawn width (a fixed 320 texels of 32 bits), and how many fit.
  const uint8_t fmt = bg.imageFmt, siz = bg.imageSiz, palette = static_cast<uint8_t>(bg.imagePal);
  int32_t lineTexels = 10240, tmemWords = 480;
  if (siz != 3) {
    lineTexels = std::min(iw, wrap(int64_t{bilinear} * 32 + (wrap(int64_t{sw} * bg.frameW) >> 7)));
    tmemWords = fmt == 2 ? 256 : 512;
  }
  const int32_t unit = 512 >> siz;  // 10.5 texels in a TMEM word
  const int32_t lineWords = ceilDivide(lineTexels, unit) + 1;
  const int32_t linesPerLoad = lineWords > 0 ? tmemWords / lineWords - bilinear : 0;
  if (linesPerLoad <= 0) {
    // Lines wider than TMEM: not one fits, and the stepping would divide by zero. Nothing is drawn;
    // the group is opened and closed as for a drawn background.
    state.beginDrawCallGroup(bg.object);
    state.endDrawCallGroup();
    return;
  }

  // Vertical stepping in 22.10 screen lines: `step` lines per load; r the position inside the
  // current load, counted from the wrap's start.
  const int32_t step = (linesPerLoad << 20) / sh;
  const int32_t q = floorDivide(wrap(int64_t{wrap(int64_t{t} - yo)} * 32), sh);
  int32_t r = shiftLeft(q, 10);
  const int32_t rPrime = r < 0 ? wrap(int64_t{r} - step + 1) : r;
  const int32_t rem = rPrime % step;
  const int32_t loaded = wrap(int64_t{rPrime} - rem);  // the loads before the current one
  r = wrap(int64_t{r} - (loaded & ~0x3ff));
  const int32_t r2 = wrap(int64_t{sh} * (r >> 10));
  t = static_cast<int32_t>((static_cast<uint32_t>(r2 >> 21) << 16) | static_cast<uint32_t>((r2 >> 5) & 0x1f));

  // The first row to load, wrapped once into the image.
  const int32_t rows = bg.imageH / 4;
  int32_t row = wrap(int64_t{yo >> 5} + int64_t{linesPerLoad} * (rPrime / step) + (r2 >> 10));
  if (row < 0) {
    row = wrap(int64_t{row} + rows);
  } else if (row >= rows) {
    row = wrap(int64_t{row} - rows);
  }
  const uint32_t image = rsp.fromSegmentedUnmasked(bg.imageAddress);
  const int32_t lineBytes = (iw / unit) * 8;
  const uint32_t xOffset = static_cast<uint32_t>(wrap(int64_t{s / unit} * 8));
  StripLoader loader{state,
                     static_cast<uint8_t>(siz == 3 ? 3 : 2),
                     lineWords,
                     lineBytes,
                     image,
                     xOffset,
                     rows,
                     wraps,
                     image + static_cast<uint32_t>(wrap(int64_t{row} * lineBytes)) + xOffset,
                     wrap(int64_t{rows} - row)};
  s &= unit - 1;
  if (flip) s = wrap(-int64_t{s} - span);

  rdp.setTile(7, 0, loader.size, static_cast<uint16_t>(lineWords), 0, 0, 0, 0, 0, 0, 0, 0);
  rdp.setTile(0, fmt, siz, static_cast<uint16_t>(lineWords), 0, palette, 1, 1, 15, 15, 0, 0);

  const uint16_t sAt = static_cast<uint16_t>(s), tAt = static_cast<uint16_t>(t);
  const uint16_t sEnd = static_cast<uint16_t>(s + bg.imageW), tEnd = static_cast<uint16_t>(t + bg.imageH);
  if (enhancementOn(state, &EnhancementConfiguration::framebufferFastPath)) {
    rdp.setTextureImage(0, loader.size, static_cast<uint16_t>(lineBytes / 2), loader.rowAddress);
    rdp.setTileSize(0, sAt, tAt, sEnd, tEnd);
    uint64_t hash = 0;
    if (lookupWholeImage(state, sAt, tAt, sEnd, tEnd, siz, fmt, bg.imageLoad & 0xff, palette, hash)) {
      const int32_t y = top & ~3;
      state.beginDrawCallGroup(bg.object);
      rdp.setTileHash(0, hash);
      rdp.loadTile(7, sAt, tAt, sEnd, tEnd);
      rdp.drawTexRect(left, y, right, wrap(int64_t{y} + height), 0, static_cast<int16_t>(s), static_cast<int16_t>(t),
                      static_cast<int16_t>(sw), static_cast<int16_t>(sh), false);
      rdp.setTileHash(0, 0);
      state.endDrawCallGroup();
      return;
    }
  }
  state.beginDrawCallGroup(bg.object);

  // Strips: each starts a load; a strip of no screen lines skips its rows.
  rdp.setTileSize(0, 0, 0, 0, 0);
  top /= 4;
  height /= 4;
  int32_t acc = wrap(int64_t{step} + (loaded & 0x3ff) - r);
  int32_t lines = wrap(int64_t{linesPerLoad} - (r2 >> 10));
  while (height > 0) {
    int32_t n = acc >> 10;
    if (n > 0) {
      if (n > height) {
        lines = std::min(linesPerLoad, wrap(int64_t{lines} + (wrap(int64_t{height - n} * sh) >> 10) + 1));
        n = height;
      }
      loader.loadStrip(lines, bilinear);
      rdp.drawTexRect(left, shiftLeft(top, 2), right, shiftLeft(top + n, 2), 0, static_cast<int16_t>(s),
                      static_cast<int16_t>(t), static_cast<int16_t>(sw), static_cast<int16_t>(sh), false);
      top += n;
      height -= n;
      acc &= 0x3ff;
    } else {
      loader.advance(lines, image + xOffset);
    }
    t = static_cast<int32_t>(static_cast<uint32_t>(t) & 0xffff0000u);  // later strips start at TMEM's top
    acc = wrap(int64_t{acc} + step);
    lines = linesPerLoad;
  }
  state.endDrawCallGroup();
}

// ---- Object textures ----

void loadObjectTexture(State& state, const uint8_t* record) {
  RSP& rsp = *state.rsp;
  RDP& rdp = *state.rdp;
  const uint32_t type = objectU32(record, 0), image = objectU32(record, 4);
  const uint16_t tmem = objectU16(record, 8), tsize = objectU16(record, 10), tline = objectU16(record, 12);
  const uint16_t sid = objectU16(record, 14);
  const uint32_t flag = objectU32(record, 16), mask = objectU32(record, 20);
  // There are four status words; a larger sid names one of them again.
  uint32_t& status = rsp.objectStatus[(sid / 4u) & 3u];
  if ((status & mask) == flag) return;
  status = (status & ~mask) | (mask & flag);
  rsp.objectTextureState = 0x81;
  rdp.setTextureImage(0, 2, static_cast<uint16_t>(tsize + 1), rsp.fromSegmentedUnmasked(image));
  const int32_t lineBits = static_cast<int8_t>(static_cast<uint8_t>(type >> 16)) * 128;
  const uint32_t d = (((type >> 8) & 0xffu) << 16) |
                     (static_cast<uint32_t>(lineBits) & (uint32_t{tsize} * 128u + 128u)) | tmem;
  rdp.setTile(7, static_cast<uint8_t>((d >> 21) & 7), static_cast<uint8_t>((d >> 19) & 3),
              static_cast<uint16_t>((d >> 9) & 0x1ff), static_cast<uint16_t>(d & 0x1ff), 0, 0, 0, 0, 0, 0, 0);
  const uint16_t lrs = static_cast<uint16_t>(((uint32_t{tsize} * 4) & 0xfff) | (tline >> 12));
  const uint16_t lrt = static_cast<uint16_t>(tline & 0xfff);
  switch (type & 0x3f) {
    case 0x33:
      rdp.loadBlock(7, 0, 0, lrs, lrt);
      break;
    case 0x34:
      rdp.loadTile(7, 0, 0, lrs, lrt);
      break;
    case 0x30:
      rdp.loadTLUT(7, 0, 0, lrs, 0);
      break;
    default:
      break;
  }
}

void handleObjLoadTexture(State& state, const uint32_t*& c) {
  const uint32_t count = (w0(c) & 0xff) + 1;
  const uint32_t address = state.rsp->fromSegmented(w1(c));
  const RDRAMView& view = state.rdramView();
  if (!view.contains(address, count)) return;
  RSP& rsp = *state.rsp;
  for (uint32_t k = 0; k < count; ++k) rsp.objectBuffer[k ^ 3] = view.readU8(address + k);
  loadObjectTexture(state, rsp.objectBuffer);
}

void handleObjRenderMode(State& state, const uint32_t*& c) { state.rsp->setObjectRenderMode(w1(c)); }

// ---- Shared commands ----

void handleMoveWordS2DEX(State& state, const uint32_t*& c) {
  if ((w0(c) & 0xff) == 8) return;
  handleMoveWord(state, c);
}

void handleMoveWordS2DEX2(State& state, const uint32_t*& c) {
  if (((w0(c) >> 16) & 0xff) == 8) return;
  handleMoveWordF3DEX2(state, c);
}

namespace {

template <uint32_t Half1Opcode>
void rdpHalf0(State& state, const uint32_t*& c) {
  const uint32_t* next = c + 2;
  if (!state.rdramView().containsPointer(next, 8) || (commandWord(next, 0) >> 24) != Half1Opcode) return;
  runMicrocodeTextureRectangle(state, c);
}

}  // namespace

void handleRDPHalf0S2DEX(State& state, const uint32_t*& c) { rdpHalf0<0xB4>(state, c); }
void handleRDPHalf0S2DEX2(State& state, const uint32_t*& c) { rdpHalf0<0xE1>(state, c); }

// ---- Hooks ----

void resetObjectState(State& state) { state.rsp->setObjectRenderMode(0); }

void resetObjectStateS2DEX2(State& state) {
  RSP& rsp = *state.rsp;
  rsp.setObjectRenderMode(0);
  std::memset(rsp.objectBuffer, 0, sizeof rsp.objectBuffer);
  rsp.objectStatus.fill(0);
  rsp.objectTextureState = 0x80;
}

// ---- Set-ups ----

#define VEXEL_SET(table, opcode, handler) (table).setHandler((opcode), (handler), #handler)

void setupS2DEX(GBI& t) {
  loadF3DConstants(t);
  t.taskStartHook = resetObjectState;
  t.reloadHook = nullptr;
  VEXEL_SET(t, 0x00, handleExtensionCommand);
  VEXEL_SET(t, 0x01, handleBgRect1Cycle);
  VEXEL_SET(t, 0x02, handleBgRectCopy);
  VEXEL_SET(t, 0x06, handleDisplayList);
  VEXEL_SET(t, 0xAF, handleLoadUCode);
  VEXEL_SET(t, 0xB1, handleObjRenderMode);
  VEXEL_SET(t, 0xB3, handleRDPHalf2);
  VEXEL_SET(t, 0xB4, handleRDPHalf1);
  VEXEL_SET(t, 0xB8, handleEndDisplayList);
  VEXEL_SET(t, 0xB9, handleSetOtherModeL);
  VEXEL_SET(t, 0xBA, handleSetOtherModeH);
  VEXEL_SET(t, 0xBC, handleMoveWordS2DEX);
  // Object rectangles and sprites with their texture (0xC2 to 0xC4) only load the texture.
  for (uint32_t opcode = 0xC1; opcode <= 0xC4; ++opcode) VEXEL_SET(t, opcode, handleObjLoadTexture);
  VEXEL_SET(t, 0xE4, handleRDPHalf0S2DEX);
  VEXEL_SET(t, 0xFD, handleSetTextureImage);
  VEXEL_SET(t, 0xFE, handleSetDepthImage);
  VEXEL_SET(t, 0xFF, handleSetColorImage);
}

void setupS2DEX2(GBI& t) {
  loadF3DEX2Constants(t);
  t.taskStartHook = resetObjectStateS2DEX2;
  t.reloadHook = resetObjectStateS2DEX2;
  for (uint32_t opcode = 0x05; opcode <= 0x08; ++opcode) VEXEL_SET(t, opcode, handleObjLoadTexture);
  VEXEL_SET(t, 0x09, handleBgRect1Cycle);
  VEXEL_SET(t, 0x0A, handleBgRectCopy);
  VEXEL_SET(t, 0x0B, handleObjRenderMode);
  VEXEL_SET(t, 0xDB, handleMoveWordS2DEX2);
  VEXEL_SET(t, 0xDD, handleLoadUCode);
  VEXEL_SET(t, 0xDE, handleDisplayList);
  VEXEL_SET(t, 0xDF, handleEndDisplayList);
  VEXEL_SET(t, 0xE0, handleExtensionCommand);
  VEXEL_SET(t, 0xE1, handleRDPHalf1);
  VEXEL_SET(t, 0xE2, handleSetOtherModeLF3DEX2);
  VEXEL_SET(t, 0xE3, handleSetOtherModeHF3DEX2);
  VEXEL_SET(t, 0xE4, handleRDPHalf0S2DEX2);
  VEXEL_SET(t, 0xEF, handleSetOtherMode);
  VEXEL_SET(t, 0xF1, handleRDPHalf2);
  VEXEL_SET(t, 0xFD, handleSetTextureImage);
  VEXEL_SET(t, 0xFE, handleSetDepthImage);
  VEXEL_SET(t, 0xFF, handleSetColorImage);
}

#undef VEXEL_SET

}  // namespace Vexel
