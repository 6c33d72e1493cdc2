/*
 * Fills a byte vector with big-endian data records and writes display-list commands into the same
 * memory. An Image owns the bytes and encodes numbers and records at addresses the caller picks; a
 * List holds a reference to an Image, which must outlive it, and a cursor. The command methods
 * pack their arguments into two-word commands and go through raw, which writes them at the cursor
 * and moves it on. They return the List, so calls can be chained in the order the commands are to
 * stand. Nothing keeps data and commands apart, so the caller has to choose addresses that do not
 * overlap.
 */
#pragma once
// Builds images of console memory for display-list tests and the trace tool: display lists, matrices,
// vertices, viewports and lights in the console's layout (big-endian bytes from address 0).
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace dltest {

class Image {
 public:
  explicit Image(uint32_t size) : bytes(size, 0) {}

  // Addresses are checked: at() throws std::out_of_range beyond the size given to the constructor,
  // and the wider writes and the records all come down to this one.
  void u8(uint32_t a, uint8_t v) { bytes.at(a) = v; }
  void u16(uint32_t a, uint16_t v) {
    u8(a, static_cast<uint8_t>(v >> 8));
    u8(a + 1, static_cast<uint8_t>(v));
  }
  void u32(uint32_t a, uint32_t v) {
    u16(a, static_cast<uint16_t>(v >> 16));
    u16(a + 2, static_cast<uint16_t>(v));
  }

  // A 4x4 matrix (row-major, as the game builds it) in s15.16: the sixteen integer halves, then
  // the sixteen fractions.
  void matrix(uint32_t a, std::initializer_list<float> values) {
    uint32_t k = 0;
    for (float value : values) {
      // 1.5 becomes 98304 = 0x00018000, stored as 0x0001 in the integer half and 0x8000 thirty-two
      // bytes further on; -0.5 becomes 0xFFFF8000, so the halves are 0xFFFF and 0x8000. Values
      // must lie between -32768 and just below 32768.
      const int32_t fixed = static_cast<int32_t>(std::lround(static_cast<double>(value) * 65536.0));
      u16(a + 2 * k, static_cast<uint16_t>(static_cast<uint32_t>(fixed) >> 16));
      u16(a + 32 + 2 * k, static_cast<uint16_t>(static_cast<uint32_t>(fixed) & 0xffff));
      ++k;
    }
  }
  void identity(uint32_t a) { matrix(a, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}); }
  // Vertex record: x, y, z, flag, s, t (s10.5), colour or normal and alpha.
  void vertex(uint32_t a, int16_t x, int16_t y, int16_t z, int16_t s, int16_t t, uint32_t rgba) {
    u16(a, static_cast<uint16_t>(x)), u16(a + 2, static_cast<uint16_t>(y)), u16(a + 4, static_cast<uint16_t>(z));
    u16(a + 6, 0), u16(a + 8, static_cast<uint16_t>(s)), u16(a + 10, static_cast<uint16_t>(t));
    u32(a + 12, rgba);
  }
  // Viewport: scale and translate (x, y in quarter pixels, z), as the console lays them out.
  void viewport(uint32_t a, int16_t sx, int16_t sy, int16_t sz, int16_t tx, int16_t ty, int16_t tz) {
    // A half width of 160 pixels is given as 640. The fourth and eighth values are padding.
    const int16_t values[8] = {sx, sy, sz, 0, tx, ty, tz, 0};
    for (int k = 0; k < 8; ++k) u16(a + 2 * k, static_cast<uint16_t>(values[k]));
  }
  // Light: colour twice, then the direction.
  void light(uint32_t a, uint8_t r, uint8_t g, uint8_t b, int8_t dx, int8_t dy, int8_t dz) {
    const uint32_t color = (uint32_t{r} << 24) | (uint32_t{g} << 16) | (uint32_t{b} << 8);
    u32(a, color), u32(a + 4, color);
    u8(a + 8, static_cast<uint8_t>(dx)), u8(a + 9, static_cast<uint8_t>(dy)), u8(a + 10, static_cast<uint8_t>(dz));
  }

  std::vector<uint8_t> bytes;
};

// Writes commands one after the other from an address.
class List {
 public:
  List(Image& image, uint32_t address) : image_(image), cursor_(address) {}
  uint32_t cursor() const { return cursor_; }

  List& raw(uint32_t w0, uint32_t w1) {
    image_.u32(cursor_, w0);
    image_.u32(cursor_ + 4, w1);
    cursor_ += 8;
    return *this;
  }

  // ---- F3DEX2 geometry commands ----
  List& segment(uint32_t index, uint32_t base) { return raw(0xDB060000 | (index * 4), base); }
  List& fog(int16_t multiplier, int16_t offset) {
    // The cast to 16 bits keeps a negative offset from spreading its sign bits over the
    // multiplier.
    return raw(0xDB080000, (uint32_t{static_cast<uint16_t>(multiplier)} << 16) | static_cast<uint16_t>(offset));
  }
  List& lightCount(uint32_t lights) { return raw(0xDB020000, lights * 24); }
  // The push bit is stored inverted: modelView without a push passes 2 and writes 3, with a push
  // it passes 3 and writes 2.
  List& matrix(uint32_t address, uint32_t parameters) { return raw(0xDA380000 | ((parameters ^ 1) & 0xff), address); }
  List& projection(uint32_t address) { return matrix(address, 0x4 | 0x2); }  // load, no push
  List& modelView(uint32_t address, bool push = false) { return matrix(address, 0x2 | (push ? 0x1 : 0)); }
  List& popMatrix(uint32_t count) { return raw(0xD8380002, count * 64); }
  List& viewport(uint32_t address) { return raw(0xDC080008, address); }
  // Offsets count in units of 8 bytes and lights take 24, hence the 3; two slots come before the
  // first. Light 0 gives 6 and the word 0xDC08060A.
  List& light(uint32_t index, uint32_t address) { return raw(0xDC08000A | (((index + 2) * 3) << 8), address); }
  List& vertices(uint32_t address, uint32_t count, uint32_t first) {
    // The low field is twice the end slot: 3 vertices from slot 4 give 0x0100300E.
    return raw(0x01000000 | (count << 12) | ((first + count) << 1), address);
  }
  // Vertex slots are stored doubled: 0, 1, 2 gives 0x05000204.
  List& triangle(uint32_t a, uint32_t b, uint32_t c) { return raw(0x05000000 | (a << 17) | (b << 9) | (c << 1), 0); }
  List& triangles(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
    return raw(0x06000000 | (a << 17) | (b << 9) | (c << 1), (d << 17) | (e << 9) | (f << 1));
  }
  // The command carries the bits to keep, so a clear of 0 writes 0xD9FFFFFF.
  List& geometryMode(uint32_t clear, uint32_t set) { return raw(0xD9000000 | (~clear & 0xffffff), set); }
  List& otherModeL(uint32_t shift, uint32_t length, uint32_t data) {
    // data is not shifted, so it must already sit at its final position; shift + length must not
    // exceed 32 and length must be at least 1.
    return raw(0xE2000000 | ((32 - shift - length) << 8) | (length - 1), data);
  }
  List& otherModeH(uint32_t shift, uint32_t length, uint32_t data) {
    return raw(0xE3000000 | ((32 - shift - length) << 8) | (length - 1), data);
  }
  List& texture(uint32_t scaleS, uint32_t scaleT, uint32_t level, uint32_t tile, bool on) {
    return raw(0xD7000000 | (level << 11) | (tile << 8) | (on ? 2u : 0u), (scaleS << 16) | scaleT);
  }
  // The called list's end() returns to the command after this one; branch does not come back.
  List& call(uint32_t address) { return raw(0xDE000000, address); }
  List& branch(uint32_t address) { return raw(0xDE010000, address); }
  List& end() { return raw(0xDF000000, 0); }

  // ---- RDP commands (same encoding in display lists and raw RDP lists) ----
  List& colorImage(uint32_t format, uint32_t size, uint32_t width, uint32_t address) {
    return raw(0xFF000000 | (format << 21) | (size << 19) | (width - 1), address);
  }
  List& depthImage(uint32_t address) { return raw(0xFE000000, address); }
  List& textureImage(uint32_t format, uint32_t size, uint32_t width, uint32_t address) {
    return raw(0xFD000000 | (format << 21) | (size << 19) | (width - 1), address);
  }
  List& tile(uint32_t format, uint32_t size, uint32_t line, uint32_t tmem, uint32_t tile, uint32_t rest = 0) {
    return raw(0xF5000000 | (format << 21) | (size << 19) | (line << 9) | tmem, (tile << 24) | rest);
  }
  List& loadBlock(uint32_t tile, uint32_t lrs, uint32_t dxt) {
    return raw(0xF3000000, (tile << 24) | (lrs << 12) | dxt);
  }
  List& tileSize(uint32_t tile, uint32_t lrs, uint32_t lrt) {
    // In 10.2 with the upper left at 0: 32 texels give 31 * 4 = 124.
    return raw(0xF2000000, (tile << 24) | (lrs << 12) | lrt);
  }
  List& scissor(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    return raw(0xED000000 | (ulx << 12) | uly, (lrx << 12) | lry);
  }
  List& pipeSync() { return raw(0xE7000000, 0); }
  List& fullSync() { return raw(0xE9000000, 0); }
  List& fillColor(uint32_t color) { return raw(0xF7000000, color); }
  List& fogColor(uint32_t color) { return raw(0xF8000000, color); }
  List& envColor(uint32_t color) { return raw(0xFB000000, color); }
  List& combine(uint32_t w0, uint32_t w1) { return raw(0xFC000000 | (w0 & 0xffffff), w1); }
  List& rdpOtherMode(uint32_t high, uint32_t low) { return raw(0xEF000000 | (high & 0xffffff), low); }
  // Corners in 10.2.
  List& fillRect(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    return raw(0xF6000000 | (lrx << 12) | lry, (ulx << 12) | uly);
  }
  // The display-list form: the texture coordinates and steps in two RDP-half commands.
  List& textureRect(uint32_t tile, uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry, uint32_t s, uint32_t t,
                    uint32_t dsdx, uint32_t dtdy) {
    // The three commands must stay together. t and dtdy have to fit 16 bits, or they run into s
    // and dsdx.
    raw(0xE4000000 | (lrx << 12) | lry, (tile << 24) | (ulx << 12) | uly);
    raw(0xE1000000, (s << 16) | t);
    return raw(0xF1000000, (dsdx << 16) | dtdy);
  }
  // The raw RDP form: one 16-byte command.
  List& rawTextureRect(uint32_t tile, uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry, uint32_t s, uint32_t t,
                       uint32_t dsdx, uint32_t dtdy) {
    raw(0xE4000000 | (lrx << 12) | lry, (tile << 24) | (ulx << 12) | uly);
    return raw((s << 16) | t, (dsdx << 16) | dtdy);
  }

  // ---- The renderer's extension ----
  List& extension(uint32_t sub, uint32_t argument) { return raw(0xE0565864, (sub << 28) | (argument & 0x0fffffff)); }
  List& extended(uint32_t opcode, uint32_t index, uint32_t w1) { return raw((opcode << 24) | index, w1); }

 private:
  Image& image_;
  uint32_t cursor_;
};

}  // namespace dltest
