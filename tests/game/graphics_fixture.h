#pragma once
// Shared set-up of the graphics-core tests: the game's function table loaded into the function
// map, with small stand-ins at the addresses of the console SDK routines, the scheduler, the
// cartridge read, an empty level for the scene's light lists, and helpers that begin a frame and read lists.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/functions.h"
#include "game/graphics/graphics.h"
#include "runtime/float_convert.h"
#include "runtime/sections.h"
#include "tests/support/call.h"
#include "tests/support/console_memory.h"

namespace gfxtest {

namespace gfx = game::gfx;
namespace fg = game::gfx::frame_gfx;

using Command = std::pair<uint32_t, uint32_t>;
using Commands = std::vector<Command>;

// What the stand-ins saw.
struct Seen {
  std::vector<std::pair<uint32_t, uint32_t>> block_zero;  // (address, bytes)
  std::vector<std::vector<uint32_t>> block_copy;          // (source, destination, bytes)
  std::vector<uint32_t> conversions;                      // destinations of matrixFloatToFixed
  std::vector<std::array<float, 16>> converted;           // and the float matrices converted
  std::vector<uint32_t> identities;                       // destinations of identityMatrix
  std::vector<std::vector<uint32_t>> rom_reads;           // (cartridge, destination, bytes)
  std::vector<std::vector<uint32_t>> sends;               // (queue, message, flag)
  int fog_decisions = 0;
};
inline Seen seen;

inline uint64_t sx(uint32_t a) { return quorl::sign_extend32(a); }
inline uint32_t a(const quorl_context* c, int n) { return quorl::arg_u32(c, quorl::r_a0 + n); }

inline void fake_block_zero(uint8_t* rdram, quorl_context* c) {
  seen.block_zero.push_back({a(c, 0), a(c, 1)});
  for (uint32_t i = 0; i < a(c, 1); ++i) quorl::write_u8(rdram, sx(a(c, 0) + i), 0);
}
// Correct for overlapping ranges, as the SDK's block copy is.
inline void fake_block_copy(uint8_t* rdram, quorl_context* c) {
  const uint32_t src = a(c, 0), dst = a(c, 1), n = a(c, 2);
  seen.block_copy.push_back({src, dst, n});
  std::vector<uint8_t> tmp(n);
  for (uint32_t i = 0; i < n; ++i) tmp[i] = quorl::read_u8(rdram, sx(src + i));
  for (uint32_t i = 0; i < n; ++i) quorl::write_u8(rdram, sx(dst + i), tmp[i]);
  quorl::set_gpr_s32(c, quorl::r_v0, dst);
}
// The microcode's fixed-point form: sixteen integer halfwords, then sixteen fraction halfwords.
inline void fake_matrix_float_to_fixed(uint8_t* rdram, quorl_context* c) {
  const uint32_t src = a(c, 0), dst = a(c, 1);
  seen.conversions.push_back(dst);
  std::array<float, 16> m;
  for (uint32_t e = 0; e < 16; ++e) m[e] = quorl::read_f32(rdram, sx(src + 4 * e));
  seen.converted.push_back(m);
  for (uint32_t e = 0; e < 16; ++e) {
    const int32_t v = quorl::trunc_w_s(quorl::read_f32(rdram, sx(src + 4 * e)) * 65536.0f);
    quorl::write_u16(rdram, sx(dst + 2 * e), static_cast<uint16_t>(static_cast<uint32_t>(v) >> 16));
    quorl::write_u16(rdram, sx(dst + 32 + 2 * e), static_cast<uint16_t>(v));
  }
}
inline void fake_identity_matrix(uint8_t* rdram, quorl_context* c) {
  const uint32_t dst = a(c, 0);
  seen.identities.push_back(dst);
  for (uint32_t e = 0; e < 16; ++e) {
    quorl::write_u16(rdram, sx(dst + 2 * e), e % 5 == 0 ? 1 : 0);
    quorl::write_u16(rdram, sx(dst + 32 + 2 * e), 0);
  }
}
inline void fake_rom_dma_read(uint8_t*, quorl_context* c) { seen.rom_reads.push_back({a(c, 0), a(c, 1), a(c, 2)}); }
inline void fake_os_send_mesg(uint8_t*, quorl_context* c) {
  seen.sends.push_back({a(c, 0), a(c, 1), a(c, 2)});
  quorl::set_gpr_s32(c, quorl::r_v0, 0);
}
inline void fake_get_scheduler(uint8_t*, quorl_context* c) { quorl::set_gpr_s32(c, quorl::r_v0, 0x80222930); }
inline void fake_return_one(uint8_t*, quorl_context* c) {
  ++seen.fog_decisions;
  quorl::set_gpr_s32(c, quorl::r_v0, 1);
}

// Loads the game's function table and puts the stand-ins at their addresses.
inline void install_game_with_fakes() {
  game::register_game_code();
  init_code_sections();
  load_code_sections(game::kCodeRom, game::kCodeVram, game::kCodeSize);
  add_loaded_function(gfx::kBlockZero, fake_block_zero);
  add_loaded_function(gfx::kBlockCopy, fake_block_copy);
  add_loaded_function(gfx::kMatrixFloatToFixed, fake_matrix_float_to_fixed);
  add_loaded_function(gfx::kIdentityMatrix, fake_identity_matrix);
  add_loaded_function(gfx::kRomDmaRead, fake_rom_dma_read);
  add_loaded_function(gfx::kOsSendMesg, fake_os_send_mesg);
  add_loaded_function(gfx::kGetScheduler, fake_get_scheduler);
  add_loaded_function(gfx::kReturnOne, fake_return_one);
}

class GraphicsTest : public testsupport::ConsoleMemoryTest {
 protected:
  static constexpr uint32_t g = gfx::kFrameGfx;
  static constexpr uint32_t kEmptyLevel = 0x80600000;

  void SetUp() override {
    seen = Seen{};
    install_game_with_fakes();
    // A level without zones: the draw pass's light lists take nothing from the FramePool.
    mem.write_u32(game::scene::level_environment::kWord, kEmptyLevel);
  }

  testsupport::Call call() { return testsupport::Call(mem); }
  uint32_t run(uint32_t vram, std::initializer_list<uint32_t> args = {}) {
    testsupport::Call c(mem);
    c.args(args).run_at(vram);
    return static_cast<uint32_t>(c.v0());
  }

  // graphicsInit, then what the main loop's frame begin does: the cursors of the current list set.
  void init_and_begin() {
    run(0x80079CB8);
    begin_frame();
  }
  void begin_frame() {
    const uint32_t s = list_set();
    mem.write_u32(g + fg::kWorldCursor, mem.read_u32(s + 4));
    mem.write_u32(g + fg::kOverlayCursor, mem.read_u32(s + 8));
    mem.write_u32(g + fg::kMatrixCursor, mem.read_u32(s + 12) + 64);
  }
  uint32_t list_set() const { return g + 0x90 + 16 * mem.read_u16(g + fg::kCurrentSet); }
  uint32_t world() const { return mem.read_u32(list_set() + 4); }
  uint32_t world_cursor() const { return mem.read_u32(g + fg::kWorldCursor); }
  uint32_t matrix_cursor() const { return mem.read_u32(g + fg::kMatrixCursor); }

  Commands read_commands(uint32_t from, uint32_t to) const {
    Commands out;
    for (uint32_t p = from; p < to; p += 8) out.push_back({mem.read_u32(p), mem.read_u32(p + 4)});
    return out;
  }
  // What the current frame has appended to its world list so far.
  Commands world_commands() const { return read_commands(world(), world_cursor()); }

  void write_matrix(uint32_t at, const std::vector<float>& m) {
    for (size_t e = 0; e < 16; ++e) mem.write_f32(at + 4 * static_cast<uint32_t>(e), m[e]);
  }
};

inline std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

}  // namespace gfxtest

// Readable commands in failure messages.
namespace std {
inline void PrintTo(const pair<uint32_t, uint32_t>& c, ostream* os) {
  *os << "(" << gfxtest::hex(c.first) << ", " << gfxtest::hex(c.second) << ")";
}
}  // namespace std
