#pragma once
// The 2-D drawing functions at their console addresses with small stand-ins for what they call:
// a cartridge read over a host image, the game arena's allocator over its two words, the video
// special features; the real LZARI decoder. Display lists are read back as (w0, w1) pairs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/draw2d/draw2d.h"
#include "game/functions.h"
#include "game/system/lzari.h"
#include "runtime/sections.h"
#include "tests/support/call.h"
#include "tests/support/cartridge.h"
#include "tests/support/console_memory.h"
#include "tests/support/synthetic_game.h"

namespace d2dtest {

using testsupport::Call;

constexpr uint32_t kStackTop = 0x801FFF00;
constexpr uint32_t kCursorWord = 0x80300000;
constexpr uint32_t kList = 0x80300100;
constexpr uint32_t kArenaLeftWord = 0x8023A064;
constexpr uint32_t kArenaNextWord = 0x8023A068;
constexpr uint32_t kArenaBase = 0x80400000;

struct Command {
  uint32_t w0, w1;
  bool operator==(const Command&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Command& c) {
  return os << std::hex << "{0x" << c.w0 << ", 0x" << c.w1 << "}";
}

struct DmaRead {
  uint32_t rom, dest, count;
};

struct Seen {
  std::vector<uint32_t> allocs;           // requested byte counts
  std::vector<DmaRead> reads;
  std::vector<uint32_t> special_features;
};

inline Seen seen;
inline testsupport::CartridgeBuilder* cartridge = nullptr;

inline uint32_t cartridge_offset(uint32_t rom) { return (rom & 0x1FFFFFFF) - 0x10000000; }

inline void fake_rom_dma_read(uint8_t* rdram, quorl_context* ctx) {
  const DmaRead r{quorl::arg_u32(ctx, quorl::r_a0), quorl::arg_u32(ctx, quorl::r_a1), quorl::arg_u32(ctx, quorl::r_a2)};
  seen.reads.push_back(r);
  quorl::copy_to_console(rdram, quorl::sign_extend32(r.dest), cartridge->bytes().data() + cartridge_offset(r.rom),
                         r.count);
}

// The arena's contract: the count rounded up to 8; 0 when fewer bytes are left.
inline void fake_game_arena_alloc(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t count = quorl::arg_u32(ctx, quorl::r_a0);
  seen.allocs.push_back(count);
  const uint32_t rounded = (count + 7) & ~7u;
  const uint32_t left = quorl::read_u32(rdram, quorl::sign_extend32(kArenaLeftWord));
  if (left < rounded) {
    quorl::set_gpr_s32(ctx, quorl::r_v0, 0);
    return;
  }
  const uint32_t next = quorl::read_u32(rdram, quorl::sign_extend32(kArenaNextWord));
  quorl::write_u32(rdram, quorl::sign_extend32(kArenaNextWord), next + rounded);
  quorl::write_u32(rdram, quorl::sign_extend32(kArenaLeftWord), left - rounded);
  quorl::set_gpr_s32(ctx, quorl::r_v0, next);
}

inline void fake_set_special_features(uint8_t*, quorl_context* ctx) {
  seen.special_features.push_back(quorl::arg_u32(ctx, quorl::r_a0));
}

class Draw2dTest : public testsupport::ConsoleMemoryTest {
 protected:
  static void SetUpTestSuite() {
    static testsupport::CartridgeBuilder cart;
    cartridge = &cart;
    static testsupport::SyntheticGame game;
    static bool built = false;
    if (!built) {
      for (const GameFunction& f : game::draw2d_functions()) game.add(f.vram, f.func, f.size);
      game.add(draw2d::kRomDmaRead, fake_rom_dma_read, 0)
          .add(draw2d::kGameArenaAlloc, fake_game_arena_alloc, 0)
          .add(draw2d::kOsViSetSpecialFeatures, fake_set_special_features, 0)
          .add(draw2d::kLzariDecode, lzariDecode, 0x1C8)
          .add(0x800A0918, lzariStartBits, 0x50)
          .add(0x800A0968, lzariResetModel, 0xEC)
          .add(0x800A0A54, lzariAdaptModel, 0x154)
          .add(0x800A0BA8, lzariReadSymbol, 0x258)
          .add(0x800A0E00, lzariReadPosition, 0x240)
          .add(0x800A1040, lzariFindSymbol, 0x50)
          .add(0x800A1090, lzariFindPosition, 0x50)
          .add(0x800A10E0, lzariReadBit, 0x58);
      built = true;
    }
    game.install();
  }

  void SetUp() override {
    seen = Seen{};
    mem.write_u32(kCursorWord, kList);
    mem.write_u32(kArenaNextWord, kArenaBase);
    mem.write_u32(kArenaLeftWord, 0x100000);
    // The rectangle constants: steps of 1.0 in the s5.10 format.
    quorl::write_f64(rdram(), quorl::sign_extend32(draw2d::kClipStepX), 1024.0);
    quorl::write_f64(rdram(), quorl::sign_extend32(draw2d::kClipStepY), 1024.0);
    quorl::write_f64(rdram(), quorl::sign_extend32(draw2d::kTextureStep), 1024.0);
  }

  // The commands appended since the start of the list.
  std::vector<Command> commands() const {
    std::vector<Command> out;
    for (uint32_t a = kList; a < mem.read_u32(kCursorWord); a += 8) out.push_back({mem.read_u32(a), mem.read_u32(a + 4)});
    return out;
  }

  Call call() { return Call(mem, kStackTop); }

  // An AssetRecord at `at`.
  void put_image(uint32_t at, uint8_t fmt, uint8_t size, uint16_t w, uint16_t h, uint32_t data, uint16_t tw = 0,
                 uint16_t th = 0, uint16_t pal = 0, uint32_t palette = 0, uint32_t rom_start = 0,
                 uint32_t rom_end = 0) {
    mem.write_u8(at + 0, fmt);
    mem.write_u8(at + 1, size);
    mem.write_u16(at + 2, w);
    mem.write_u16(at + 4, h);
    mem.write_u16(at + 6, tw);
    mem.write_u16(at + 8, th);
    mem.write_u16(at + 0xA, pal);
    mem.write_u32(at + 0xC, data);
    mem.write_u32(at + 0x10, palette);
    mem.write_u32(at + 0x14, rom_start);
    mem.write_u32(at + 0x18, rom_end);
  }
};

inline uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// What one drawTexturedRect emitted: its tile's texel bounds (from the G_LOADTILE words, for
// images of 8 bits and more) and its rectangle (quarter pixels) with the first texel and steps.
struct Rect {
  uint32_t uls, ult, lrs, lrt;  // inclusive texel bounds
  uint32_t ulx, uly, lrx, lry;  // quarter pixels
  int16_t s, t, dsdx, dtdy;
};

inline std::vector<Rect> rects(const std::vector<Command>& list) {
  std::vector<Rect> out;
  Rect r{};
  for (size_t i = 0; i < list.size(); ++i) {
    const Command& c = list[i];
    switch (c.w0 >> 24) {
      case 0xF4:
        r.uls = ((c.w0 >> 12) & 0xFFF) >> 2, r.ult = (c.w0 & 0xFFF) >> 2;
        r.lrs = ((c.w1 >> 12) & 0xFFF) >> 2, r.lrt = (c.w1 & 0xFFF) >> 2;
        break;
      case 0xE4:
        r.lrx = (c.w0 >> 12) & 0xFFF, r.lry = c.w0 & 0xFFF;
        r.ulx = (c.w1 >> 12) & 0xFFF, r.uly = c.w1 & 0xFFF;
        break;
      case 0xE1:
        r.s = static_cast<int16_t>(c.w1 >> 16), r.t = static_cast<int16_t>(c.w1);
        break;
      case 0xF1:
        r.dsdx = static_cast<int16_t>(c.w1 >> 16), r.dtdy = static_cast<int16_t>(c.w1);
        out.push_back(r);
        r = Rect{};
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace d2dtest
