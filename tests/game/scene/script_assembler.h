#pragma once
// A small assembler of event scripts and their blocks, for the tests of the machine and of the
// command handlers: one call per instruction, operands big-endian in their widths, the flag bytes
// of the moves, up-vector and colour instructions built from the parts given.
//
//     Script s;
//     s.command(10).move(3, {2, 100}, {2, -40}, {}).arm(1).wait(5).end();
//     Block block;
//     block.scripts.push_back(s);
//     cart.put(offset, block.bytes());
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace scripttest {

// A signed part of a move: 0 bytes (absent), 1, 2 or 3 bytes wide.
struct Part {
  uint8_t bytes = 0;
  int32_t value = 0;
};

class Script {
 public:
  std::vector<uint8_t> code;

  Script& u8(uint8_t v) {
    code.push_back(v);
    return *this;
  }
  Script& u16(uint16_t v) { return u8(static_cast<uint8_t>(v >> 8)).u8(static_cast<uint8_t>(v)); }
  Script& s(uint8_t bytes, int32_t v) {
    for (int k = bytes - 1; k >= 0; --k) u8(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
    return *this;
  }
  // Any opcode with its operand bytes as given.
  Script& raw(uint8_t op, std::initializer_list<uint8_t> operands = {}) {
    u8(op);
    for (uint8_t b : operands) u8(b);
    return *this;
  }

  Script& end() { return u8(0); }
  Script& wait(uint16_t frames) { return u8(1).u16(frames); }
  Script& tick() { return u8(2); }
  Script& command(uint8_t c) { return u8(8).u8(c); }
  // An opcode with one byte (8, 12, 16, 26, 28, 31, 32, 37, 41, 47; 9..11 outside commands 30, 31).
  Script& byte(uint8_t op, uint8_t v) { return u8(op).u8(v); }
  // An opcode with one 16-bit operand (1, 6, 34, 35, 38, 42, 43, 44).
  Script& half(uint8_t op, uint16_t v) { return u8(op).u16(v); }
  // Opcodes 13, 14, 15, 48, 49.
  Script& triple(uint8_t op, uint8_t a, uint8_t b, uint8_t c) { return u8(op).u8(a).u8(b).u8(c); }
  // Opcodes 3 and 4: the parts x, y, height, then the angles when given.
  Script& move(uint8_t op, Part x, Part y, Part z, std::optional<uint16_t> angle = {},
               std::optional<uint16_t> angle2 = {}) {
    const uint8_t f = static_cast<uint8_t>(x.bytes | (y.bytes << 2) | (z.bytes << 4) | (angle ? 0x40 : 0) |
                                           (angle2 ? 0x80 : 0));
    u8(op).u8(f);
    for (const Part& p : {x, y, z}) s(p.bytes, p.value);
    if (angle) u16(*angle);
    if (angle2) u16(*angle2);
    return *this;
  }
  // Opcode 5: each given part as a signed 16-bit value.
  Script& up(std::optional<int16_t> x, std::optional<int16_t> y, std::optional<int16_t> z) {
    const uint8_t f = static_cast<uint8_t>((x ? 2 : 0) | (y ? 2 << 2 : 0) | (z ? 2 << 4 : 0));
    u8(5).u8(f);
    for (const auto& p : {x, y, z}) {
      if (p) s(2, *p);
    }
    return *this;
  }
  // Opcode 7: the bytes of flag bits 0, 2 and 4 when given, in that order.
  Script& colours(std::optional<uint8_t> bit0, std::optional<uint8_t> bit2, std::optional<uint8_t> bit4) {
    const uint8_t f = static_cast<uint8_t>((bit0 ? 0x01 : 0) | (bit2 ? 0x04 : 0) | (bit4 ? 0x10 : 0));
    u8(7).u8(f);
    for (const auto& p : {bit0, bit2, bit4}) {
      if (p) u8(*p);
    }
    return *this;
  }
  // Opcode 21 with its NUL-terminated string.
  Script& text(const std::string& t) {
    u8(21);
    for (char c : t) u8(static_cast<uint8_t>(c));
    return u8(0);
  }
  size_t size() const { return code.size(); }
};

// An EventScriptBlock: kind byte, view format byte, the number of scripts, the scripts back to back.
struct Block {
  uint8_t kind = 0;
  uint8_t view_format = 0;
  std::vector<Script> scripts;
  std::optional<uint16_t> count;  // the number stored, when it is not the number of scripts

  std::vector<uint8_t> bytes() const {
    const uint16_t n = count ? *count : static_cast<uint16_t>(scripts.size());
    std::vector<uint8_t> out = {kind, view_format, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    for (const Script& s : scripts) out.insert(out.end(), s.code.begin(), s.code.end());
    return out;
  }
};

}  // namespace scripttest
