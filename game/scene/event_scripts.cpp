// The event-script machine: the decoder, starting and stopping scripts, the per-frame run with its
// end and skip, selecting a block by its cartridge range, loading and starting it, the common
// instruction loop of the command handlers and the script camera's view.
#include "game/scene/event_scripts.h"

#include <cstdio>
#include <string>

#include "game/console_call.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/contract.h"
#include "runtime/callbacks.h"

namespace game::scene {

using namespace script;

namespace {

// Services of the game's system code.
constexpr uint32_t kRomDmaRead = 0x8009ED00;
constexpr uint32_t kMultiplyMatrices = 0x8009F4B4;
constexpr uint32_t kReadControllerMerged = 0x80098250;
constexpr uint32_t kPressedButtons = 8;  // PadState word
constexpr uint32_t kButtonA = 0x8000, kButtonStart = 0x1000;

// The view formats of a block's byte 1: viewport display list and the float of its aspect ratio.
struct ViewFormat {
  uint32_t list, aspect;
};
// Indexed by the format byte of the block. Entries 1, 2 and 3 hold the lists that wide_viewport()
// recognises, and entry 0 also serves format bytes of 8 and above. The second column holds
// addresses of floats, not the ratios themselves.
constexpr ViewFormat kViewFormats[] = {
    {0x1000138, 0x80074D1C}, {0x10001E0, 0x80074D00}, {0x1000150, 0x80074D04}, {0x1000168, 0x80074D08},
    {0x1000180, 0x80074D0C}, {0x1000198, 0x80074D10}, {0x10001B0, 0x80074D14}, {0x10001C8, 0x80074D18},
};
// The view scale of the load and of setScriptViewScale: factor, addend, the double of the wide lists.
struct ViewScaleConstants {
  uint32_t factor, addend, wide;
};
// Both sets feed view_scale(): the load uses the first and setScriptViewScale the second, so a
// change to one path does not reach the other. All the members are console addresses, read at each
// call.
constexpr ViewScaleConstants kLoadScale{0x80074D20, 0x80074D24, 0x80074D28};
constexpr ViewScaleConstants kSetScale{0x80074490, 0x80074494, 0x80074498};

// The selection value a block's kind byte 0..24 stores into the MatchSetup word.
constexpr uint32_t kSelections[25] = {15, 0,  16, 1,  2,  3,  5,  4,  8,  6,  7,  9,  11,
                                      10, 13, 14, 12, 17, 18, 19, 20, 21, 22, 23, 25};
// A kind byte with this value makes func_800D520C return before it changes the selected range or
// the set-up words.
constexpr uint8_t kNotSelected = 255;
constexpr uint32_t kHeaderBytes = 64;

// The overlay assets the buffer step marks as not loaded: AssetRecords of 28 bytes.
constexpr uint32_t kFontAssets = 0x80116860, kPictureAssets = 0x80117874;
constexpr uint32_t kAssetBytes = 28, kAssetLoaded = 0xC;
constexpr uint32_t kFontAssetCount = 4, kPictureAssetCount = 14;

// There is no range check: i must lie in 0..kSlotCount - 1. The 50 slots of 16 bytes end at
// 0x803A69E0, exactly where the decoder's kAngle2 register begins, so index 50 would address
// decoder registers.
uint32_t slot_address(int i) { return kSlots + kSlotBytes * static_cast<uint32_t>(i); }

// A reported crossing of the block's end, once per load.
bool g_crossing_reported = false;

// Console memory: 8 MiB from 0x80000000.
constexpr uint32_t kMemoryBegin = 0x80000000, kMemoryEnd = 0x80800000;

// The loaded block's bytes: [begin, end).
struct Bounds {
  // Console addresses, with end exclusive. {0, 0} stands for no loaded block, so callers test
  // begin before they use the pair.
  uint32_t begin, end;
};
Bounds block_bounds(const uint8_t* rdram) {
  const uint32_t begin = rd32(rdram, kBlock);
  uint32_t size = rd32(rdram, kRangeEnd) - rd32(rdram, kRangeStart);
  // Must round as func_800D4DE0 does when it allocates and reads the block, or the bounds and the
  // loaded bytes would disagree. A range of 0x103 bytes, for instance, counts as 0x104 in both
  // places.
  if ((size & 1) != 0) ++size;
  if (begin == 0) return {0, 0};
  return {begin, begin + size};
}

// Where the instruction at a may be read: within the loaded block when a lies in it or at its end
// (where a script that runs off the block arrives); a script placed elsewhere in console memory, or
// before any block is loaded, is bounded by the end of console memory only.
Bounds read_bounds(const uint8_t* rdram, uint32_t a) {
  const Bounds b = block_bounds(rdram);
  if (b.begin != 0 && a >= b.begin && a <= b.end) return b;
  return {kMemoryBegin, kMemoryEnd};
}

// Bytes of the 8-, 16- or 24-bit parts that the two flag bits at `shift` select.
uint32_t part_width(uint8_t flags, int shift) { return (flags >> shift) & 3; }

// The length of the instruction at a (0 for opcode 0), or -1 when it would cross the end.
int instruction_length(const uint8_t* rdram, uint32_t a, uint16_t command, const Bounds& b) {
  // The address equal to end is let through by read_bounds and caught here, so a script that runs
  // off its block gets -1 instead of being read as ordinary console memory.
  if (a < b.begin || a >= b.end) return -1;
  // At least 1 after the check above, so the opcode byte can be read. Flag bytes and string bytes
  // need their own test against room before they are touched.
  const uint32_t room = b.end - a;
  const uint8_t op = rd8(rdram, a);
  auto flag_byte = [&](uint32_t& out) {
    if (room < 2) return false;
    out = rd8(rdram, a + 1);
    return true;
  };
  // The lengths below must agree with the bytes that decode() consumes for the same opcode and
  // command. decode() reads operands without bounds checks and relies on this function having
  // measured them first.
  uint32_t length = 1, f = 0;
  switch (op) {
    case 0: return 0;
    case 1: case 6: case 34: case 35: case 38: case 42: case 43: case 44: length = 3; break;
    case 2: case 17: case 18: case 29: case 30: case 36: case 39: case 45: case 46: length = 1; break;
    case 3: case 4:
      if (!flag_byte(f)) return -1;
      // Opcode, flag byte, three parts of 0 to 3 bytes, then up to two 16-bit angles. Flags 0x46
      // give widths 2, 1 and 0 plus the first angle: 2 + 2 + 1 + 0 + 2 = 7 bytes.
      length = 2 + part_width(f, 0) + part_width(f, 2) + part_width(f, 4) + ((f & 0x40) ? 2 : 0) + ((f & 0x80) ? 2 : 0);
      break;
    case 5:
      if (!flag_byte(f)) return -1;
      // Here the two-bit fields only tell whether a part is present: a non-zero field means a
      // 16-bit value whatever its number. Flags 0x11 select X and Z, so the length is 2 + 2 + 0 +
      // 2 = 6.
      length = 2 + (part_width(f, 0) ? 2 : 0) + (part_width(f, 2) ? 2 : 0) + (part_width(f, 4) ? 2 : 0);
      break;
    case 7:
      if (!flag_byte(f)) return -1;
      length = 2 + ((f & 0x01) ? 1 : 0) + ((f & 0x04) ? 1 : 0) + ((f & 0x10) ? 1 : 0);
      break;
    case 8: case 12: case 16: case 26: case 28: case 31: case 32: case 37: case 41: case 47: length = 2; break;
    // The length depends on the command: under 30 and 31 these opcodes carry no operand byte.
    // Decoding with the wrong command would shift the reading position of whatever follows.
    case 9: case 10: case 11: length = (command == 30 || command == 31) ? 1 : 2; break;
    case 13: case 14: case 15: case 48: case 49: case 19: case 27: length = 4; break;
    case 20: case 23: case 24: length = 7; break;
    case 21: {
      // n starts at 1 to step over the opcode and stops on the terminator, which belongs to the
      // instruction. For the text "AB" it stops at 3 and the length is 4. Without a terminator
      // inside the bounds the instruction counts as crossing.
      uint32_t n = 1;
      while (n < room && rd8(rdram, a + n) != 0) ++n;
      if (n >= room) return -1;
      length = n + 1;
      break;
    }
    case 22: case 25: case 33: case 40: length = 5; break;
    default: length = 1; break;  // above 49
  }
  return length <= room ? static_cast<int>(length) : -1;
}

// Decodes the instruction at a with the slot's command; the length, 0 for opcode 0. `crossed`
// tells an instruction that would cross the block's end (read as opcode 0).
uint32_t decode(uint8_t* rdram, uint32_t a, uint16_t command, bool* crossed = nullptr) {
  // Cleared before every decode, including one that ends the script, so only an opcode 3 or 4 with
  // its angle bit leaves it set. kAngle2Present is not cleared here and keeps its value until the
  // next opcode 3 or 4.
  wr8(rdram, kAnglePresent, 0);
  const Bounds bounds = read_bounds(rdram, a);
  const int length = instruction_length(rdram, a, command, bounds);
  if (crossed != nullptr) *crossed = length < 0;
  if (length <= 0) {
    if (length < 0 && !g_crossing_reported) {
      g_crossing_reported = true;
      std::fprintf(stderr,
                   "Event script at 0x%08X runs past the end of its block 0x%08X..0x%08X: the script ends there "
                   "(reported once per load)\n",
                   a, bounds.begin, bounds.end);
    }
    // The crossing case is turned into an ordinary end of script, so callers need only test
    // kOpcode for 0. The returned length 0 leaves their pointer on the spot, and the operand
    // registers keep their older values.
    wr8(rdram, kOpcode, 0);
    return 0;
  }
  uint32_t p = a;
  auto u8 = [&] { return rd8(rdram, p++); };
  auto u16 = [&] {
    // Operands are stored high byte first. The high byte is read in its own statement because two
    // u8() calls in one expression would have no guaranteed order, and each call moves p.
    const uint32_t hi = u8();
    return static_cast<uint16_t>((hi << 8) | u8());
  };
  auto signed_part = [&](uint32_t bytes) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < bytes; ++k) v = (v << 8) | u8();
    // Moves the sign bit of the part up to bit 31 so that the arithmetic shift back extends it:
    // the two bytes 0xFF38 become -200. bytes must not be 0, as that would shift by 32; the
    // callers pass 1 to 3.
    const uint32_t shift = 32 - 8 * bytes;
    return static_cast<int32_t>(v << shift) >> shift;
  };
  auto scaled = [&](uint32_t bytes, uint32_t divisor) {
    return static_cast<float>(signed_part(bytes)) / rdf(rdram, divisor);
  };
  auto unsigned_scaled = [&](uint32_t divisor) { return static_cast<float>(u16()) / rdf(rdram, divisor); };
  auto triple = [&] {
    wr8(rdram, kTriple1, u8());
    wr8(rdram, kTriple2, u8());
    wr8(rdram, kTriple3, u8());
  };

  const uint8_t op = u8();
  wr8(rdram, kOpcode, op);
  switch (op) {
    case 1: wr16(rdram, kWaitReg, u16()); break;
    case 2: wr16(rdram, kWaitReg, 1); break;
    case 3: case 4: {
      // The operands follow in the order X, Y, Z, first angle, second angle, so these reads must
      // not be rearranged. A part that is absent writes 0.0 to its register, which makes it a zero
      // movement for code that adds all three.
      const uint8_t f = u8();
      const uint32_t regs[3] = {kX, kY, kZ}, divisors[3] = {kMoveXDivisor, kMoveYDivisor, kMoveZDivisor};
      for (int k = 0; k < 3; ++k) {
        const uint32_t w = part_width(f, 2 * k);
        wrf(rdram, regs[k], w != 0 ? scaled(w, divisors[k]) : 0.0f);
      }
      if ((f & 0x40) != 0) {
        wr16(rdram, kAngle, u16());
        wr8(rdram, kAnglePresent, 1);
      } else {
        wr16(rdram, kAngle, 0);
      }
      if ((f & 0x80) != 0) {
        wr16(rdram, kAngle2, u16());
        wr8(rdram, kAngle2Present, 1);
      } else {
        // Only the flag is reset here; kAngle2 keeps its old number, unlike kAngle, which becomes
        // 0 when absent. Readers of kAngle2 have to look at the flag first.
        wr8(rdram, kAngle2Present, 0);
      }
      break;
    }
    case 5: {
      const uint8_t f = u8();
      const uint32_t regs[3] = {kX, kY, kZ}, flags[3] = {kXPresent, kYPresent, kZPresent};
      const uint32_t divisors[3] = {kUpXDivisor, kUpYDivisor, kUpZDivisor};
      for (int k = 0; k < 3; ++k) {
        const bool present = part_width(f, 2 * k) != 0;
        // An absent part leaves its register as an earlier instruction filled it, where opcodes 3
        // and 4 would store 0.0. The present flags are therefore the only sign of which
        // coordinates are new.
        if (present) wrf(rdram, regs[k], scaled(2, divisors[k]));
        wr8(rdram, flags[k], present ? 1 : 0);
      }
      break;
    }
    case 6: case 35: case 43: wrf(rdram, kScalar, unsigned_scaled(kScalarDivisor)); break;
    case 42: wrf(rdram, kScalar, unsigned_scaled(kScalar42Divisor)); break;
    case 7: {
      // The flag bits in their own order: bit 0 the first colour, bit 2 the third, bit 4 the second.
      const uint8_t f = u8();
      // The table order is also the order of the colour bytes in the instruction, so sorting it by
      // colour would swap the second and third. The flag registers follow the same order:
      // kYPresent goes with kColour3 and kZPresent with kColour2.
      const struct {
        uint8_t bit;
        uint32_t colour, flag;
      } parts[3] = {{0x01, kColour1, kXPresent}, {0x04, kColour3, kYPresent}, {0x10, kColour2, kZPresent}};
      for (const auto& part : parts) {
        const bool present = (f & part.bit) != 0;
        wr8(rdram, part.colour, present ? u8() : 0);
        wr8(rdram, part.flag, present ? 1 : 0);
      }
      break;
    }
    case 8: case 12: case 16: case 26: case 28: case 31: case 32: case 37: case 41: case 47:
      wr8(rdram, kCommandReg, u8());
      break;
    case 9: case 10: case 11:
      // The same command test as in instruction_length. Under commands 30 and 31 no byte is
      // consumed and the register reads 0.
      wr8(rdram, kCommandReg, (command == 30 || command == 31) ? 0 : u8());
      break;
    case 13: case 14: case 15: case 48: case 49: triple(); break;
    case 19: wrf(rdram, kScalar2, scaled(3, kScalar2Divisor)); break;
    case 20:
      wrf(rdram, kX, scaled(3, kPointDivisor));
      wrf(rdram, kY, scaled(3, kPointDivisor));
      break;
    case 21:
      // The register receives the address of the text inside the script, not a copy, so the text
      // lasts only as long as the script's memory. The loop below merely moves p past the
      // terminator.
      wr32(rdram, kText, a + 1);
      while (u8() != 0) {
      }
      break;
    case 22: case 33:
      wr16(rdram, kPair1, u16());
      wr16(rdram, kPair2, u16());
      break;
    case 23:
      wr16(rdram, kPair1, u16());
      wr16(rdram, kPair2, u16());
      wrf(rdram, kCount, static_cast<float>(u16()));
      break;
    case 24:
      triple();
      wr8(rdram, kFourth, u8());
      wrf(rdram, kCount, static_cast<float>(u16()));
      break;
    case 25:
      triple();
      wr8(rdram, kFourth, u8());
      break;
    case 27:
      wr8(rdram, kFourth, u8());
      wrf(rdram, kCount, static_cast<float>(u16()));
      break;
    // These opcodes have no operand; zeroing the register keeps a handler from seeing the value of
    // an earlier instruction.
    case 29: case 30: case 36: case 39: case 45: case 46: wr8(rdram, kCommandReg, 0); break;
    case 34: case 38: case 44: wr16(rdram, kWord, u16()); break;
    case 40:
      // Only X and Z are given. kY keeps whatever an earlier instruction stored there.
      wrf(rdram, kX, scaled(2, kXZDivisor));
      wrf(rdram, kZ, scaled(2, kXZDivisor));
      break;
    default: break;  // 17, 18 and above 49
  }
  return p - a;
}

void view_scale(uint8_t* rdram, uint32_t list, float fov, const ViewScaleConstants& k) {
  float scale = fov * rdf(rdram, k.factor) + rdf(rdram, k.addend);
  // The product is formed in double precision and rounded to float once. Doing this step in float
  // could change the last bits of the result.
  if (wide_viewport(list)) scale = static_cast<float>(static_cast<double>(scale) * rdd(rdram, k.wide));
  wrf(rdram, kViewScale, scale);
}

}  // namespace

// 0 as a result means no handler, while 0 as a command is valid and belongs to the camera. Codes
// in the gaps, such as 3 or 25, and kNoCommand give 0, and the callers here then make no call.
uint32_t script_handler(uint32_t command) {
  if (command == 0) return kScriptCameraHandler.vram;
  if (command == 1 || command == 2) return kScriptLightHandler.vram;
  if (command >= 10 && command <= 24) return kScriptUnitHandler.vram;
  if (command == 30 || command == 31) return kScriptArmedHandler.vram;
  if (command == 32) return kScriptKind1Handler.vram;
  if (command == 33) return kScriptKind28Handler.vram;
  if (command == 34) return kScriptKind31Handler.vram;
  if (command == 40) return kScriptMarkerHandler.vram;
  if (command == 41) return kScriptKind59Handler.vram;
  if (command >= 50 && command <= 53) return kScriptOverlayHandler.vram;
  return 0;
}

void forget_script_memory(uint8_t* rdram) {
  // Without the flag the next load would reuse kLastBlock, an address in the arena that has just
  // been reset. A range start of 0 means nothing was selected, so there is nothing to read again.
  if (rd32(rdram, kRangeStart) != 0) wr8(rdram, kReadBlock, 1);
  wr8(rdram, kBuffersReady, 0);
}

// ---- the common loop -----------------------------------------------------------------------------

ScriptRun run_script_loop(uint8_t* rdram, quorl_context* ctx, uint32_t slot, const std::function<void(uint8_t)>& act) {
  return run_script_loop(rdram, ctx, slot, [&act](uint8_t op, uint32_t) { act(op); });
}

uint32_t decode_script_instruction(uint8_t* rdram, uint32_t a, uint16_t command) { return decode(rdram, a, command); }

ScriptRun run_script_loop(uint8_t* rdram, quorl_context* ctx, uint32_t slot,
                          const std::function<void(uint8_t op, uint32_t next)>& act) {
  // The timer is reduced even on the frame in which it runs out, so it may end slightly below
  // zero. That remainder is kept for the next wait.
  const float timer = rdf(rdram, slot + kWait) - rdf(rdram, kFrameTimeScale);
  wrf(rdram, slot + kWait, timer);
  if (timer > 0.0f) return ScriptRun::kWaiting;
  uint32_t p = rd32(rdram, slot + kNext);
  do {
    // p already points past the instruction when act runs, which is the `next` it receives. The
    // command is fetched from the slot on each pass because opcode 8 may have changed it, and with
    // it the length of opcodes 9 to 11.
    p += decode(rdram, p, rd16(rdram, slot + kCommand));
    const uint8_t op = rd8(rdram, kOpcode);
    switch (op) {
      // kNext still holds the pointer from the start of this run. If the handler did not call
      // end_script, the next frame would execute the same instructions again.
      case 0: return ScriptRun::kEnded;
      case 1: case 2:
        // Added to the timer rather than assigned, so lost time is made up. With the timer at -0.5
        // a wait of 10 leaves 9.5; at -3 a wait of 1 leaves -2 and the loop carries on in the same
        // frame.
        wrf(rdram, slot + kWait, rdf(rdram, slot + kWait) + static_cast<float>(rd16(rdram, kWaitReg)));
        break;
      case 8: wr16(rdram, slot + kCommand, rd8(rdram, kCommandReg)); break;
      case 47: script_start_music(rdram, ctx); break;
      default: break;
    }
    act(op, p);
  } while (rdf(rdram, slot + kWait) <= 0.0f);
  // Written once, after the loop, so a value that act stores in kNext during a run that stops on a
  // wait is overwritten here.
  wr32(rdram, slot + kNext, p);
  return ScriptRun::kWaiting;
}

// Only the pointer marks a slot as free. Object and command stay behind until func_800D4B58 resets
// them when it hands the slot out again.
void end_script(uint8_t* rdram, uint32_t slot) { wr32(rdram, slot + kNext, 0); }

// ---- the machine's functions ----------------------------------------------------------------------

void eventScriptSlotIndex(uint8_t* rdram, quorl_context* ctx) {
  (void)rdram;
  // Only the exact start address of a slot matches; an address inside a slot gives 255, as does
  // one outside the table.
  const uint32_t p = quorl::arg_u32(ctx, quorl::r_a0);
  uint32_t index = 255;
  for (int i = 0; i < kSlotCount; ++i) {
    if (slot_address(i) == p) index = static_cast<uint32_t>(i);
  }
  set_v0(ctx, index);
}

void func_800D12B0(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t a = quorl::arg_u32(ctx, quorl::r_a0);
  const uint16_t command = static_cast<uint16_t>(quorl::arg_u32(ctx, quorl::r_a1));
  set_v0(ctx, decode(rdram, a, command) & 0xFFFF);
}

void getScriptCameraView(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t m = quorl::arg_u32(ctx, quorl::r_a0), n = quorl::arg_u32(ctx, quorl::r_a1);
  const uint32_t c = quorl::arg_u32(ctx, quorl::r_a2);
  Frame frame(rdram, ctx, 0x20);
  // Depends on kCameraBlockWord, which func_800D4DE0 sets during the load; the view matrix is
  // found relative to it.
  call(rdram, ctx, kMultiplyMatrices, {rd32(rdram, kCameraBlockWord) + units::camera_block::kViewMatrix, kProjection, m});
  wr16(rdram, n, rd16(rdram, kPerspNorm));
  wr32(rdram, c, rd32(rdram, kViewportList));
}

void setScriptViewScale(uint8_t* rdram, quorl_context* ctx) {
  // The field of view arrives as the bit pattern of a float in an integer register, so it is
  // reinterpreted, not converted.
  view_scale(rdram, quorl::arg_u32(ctx, quorl::r_a0), bits_float(quorl::arg_u32(ctx, quorl::r_a1)), kSetScale);
}

void func_800D4B58(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t a = quorl::arg_u32(ctx, quorl::r_a0);
  Frame frame(rdram, ctx, 0x28);
  int free = -1;
  for (int i = 0; i < kSlotCount && free < 0; ++i) {
    // Takes the lowest slot whose pointer is 0. The loop condition ends the search at the first
    // hit.
    if (rd32(rdram, slot_address(i) + kNext) == 0) free = i;
  }
  if (free < 0) {
    std::fprintf(stderr, "Event script at 0x%08X not started: all %d script slots are busy\n", a, kSlotCount);
    set_v0(ctx, kNoCommand);
    return;
  }
  const uint32_t slot = slot_address(free);
  wr16(rdram, slot + kCommand, kNoCommand);
  wr32(rdram, slot + kObject, 0);
  wr32(rdram, slot + kNext, a);
  // The float is copied as a raw word. The first run subtracts the same frame time, so with an
  // unchanged scale the timer is exactly 0 and the script starts without delay.
  wr32(rdram, slot + kWait, rd32(rdram, kFrameTimeScale));
  wr8(rdram, kOpcode, 255);
  wr8(rdram, kCommandReg, 0);
  uint32_t p = a;
  for (;;) {
    // Looks ahead for the first opcode 8 to learn which handler the script needs. p is a local
    // copy: the slot's pointer stays at the start, so the instructions passed over here are still
    // executed by the handler's loop.
    p += decode(rdram, p, kNoCommand);
    const uint8_t op = rd8(rdram, kOpcode);
    if (op == 0) {
      set_v0(ctx, kNoCommand);
      return;
    }
    if (op == 8) break;
  }
  // Copied out before the handler runs, because decoding inside the handler may overwrite the
  // register and this value is also the return value.
  const uint32_t c = rd8(rdram, kCommandReg);
  const uint32_t handler = script_handler(c);
  // The slot still holds kNoCommand, and func_800D5508 passes over such slots. This first call is
  // what lets the script execute its opcode 8 and store a real command for later frames.
  if (handler != 0) call(rdram, ctx, handler, {slot});
  set_v0(ctx, c);
}

void initEventScriptBuffers(uint8_t* rdram, quorl_context* ctx) {
  // Repeated calls do nothing until the flag is cleared, which forget_script_memory and
  // func_800D520C do.
  if (rd8(rdram, kBuffersReady) != 0) return;
  Frame frame(rdram, ctx, 0x20);
  for (uint32_t k = 0; k < 2; ++k) wr32(rdram, kWorkBuffers + 4 * k, call(rdram, ctx, kGameArenaAlloc, {kWorkBufferBytes}));
  for (uint32_t k = 0; k < kFontAssetCount; ++k) wr32(rdram, kFontAssets + kAssetBytes * k + kAssetLoaded, 0);
  for (uint32_t k = 0; k < kPictureAssetCount; ++k) wr32(rdram, kPictureAssets + kAssetBytes * k + kAssetLoaded, 0);
  wr8(rdram, kBuffersReady, 1);
}

void func_800D4DE0(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x28);
  call(rdram, ctx, kInitEventScriptBuffers);
  for (int i = 0; i < kSlotCount; ++i) {
    // Slots are emptied directly rather than through func_800D53D4, so objects of earlier scripts
    // are neither restored nor removed by a load.
    wr32(rdram, slot_address(i) + kNext, 0);
    wr32(rdram, slot_address(i) + kObject, 0);
  }
  for (uint32_t i = 0; i < kMarkerCount; ++i) wr16(rdram, kMarkers + kMarkerBytes * i + kMarkerFlags, 0);
  for (uint32_t i = 0; i < kTextBoxCount; ++i) wr16(rdram, kTextBoxes + kTextBoxBytes * i + kTextBoxFlags, 0);
  wr8(rdram, kTextBoxHead, kEndOfList);
  wr8(rdram, kSavedCount, 0);
  g_crossing_reported = false;

  if (rd8(rdram, kReadBlock) != 0) {
    const uint32_t start = rd32(rdram, kRangeStart), end = rd32(rdram, kRangeEnd);
    uint32_t size = end - start;
    if ((size & 1) != 0) ++size;
    const uint32_t block = call(rdram, ctx, kGameArenaAlloc, {size});
    if (block == 0) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "Event-script block 0x%08X..0x%08X (%u bytes) cannot be loaded: the game arena is exhausted",
                    start, end, size);
      tessim::report_error(text);
      TESSIM_EXIT_WITH_STATUS("func_800D4DE0", 1);
    }
    wr32(rdram, kBlock, block);
    call(rdram, ctx, kRomDmaRead, {start, block, size});
    // The flag drops only after the read has been issued, and kLastBlock remembers the address.
    // Later loads with the flag clear take the other branch and start the same block again without
    // touching the cartridge.
    wr8(rdram, kReadBlock, 0);
    wr32(rdram, kLastBlock, block);
  } else {
    wr32(rdram, kBlock, rd32(rdram, kLastBlock));
  }
  wr8(rdram, kLoaderByte, 0);
  wr32(rdram, kCameraBlockWord, kCameraBlock);

  const uint32_t block = rd32(rdram, kBlock);
  if (block == 0) {
    std::fprintf(stderr, "Event scripts not started: no block has been read\n");
    return;
  }
  // The block begins with the kind byte, the view format byte and a 16-bit script count; the first
  // script follows at offset 4.
  const uint8_t format = rd8(rdram, block + 1);
  const ViewFormat& view = kViewFormats[format < 8 ? format : 0];
  wr32(rdram, kViewportList, view.list);
  wr32(rdram, kAspect, rd32(rdram, view.aspect));
  view_scale(rdram, view.list, rdf(rdram, kFieldOfView), kLoadScale);

  const Bounds bounds = block_bounds(rdram);
  uint32_t p = block + 4;
  // Scripts lie back to back, each closed by a 0 byte, with no table of offsets. The second
  // condition stops the loop at the end of the block even when the count promises more.
  for (uint32_t n = rd16(rdram, block + 2); n > 0 && p < bounds.end; --n) {
    const uint16_t c = static_cast<uint16_t>(call(rdram, ctx, kStartScript, {p}));
    wr8(rdram, kOpcode, 255);
    bool crossed = false;
    for (;;) {
      // Walks the script just started to find where the next one begins, using the command
      // returned by the start because some lengths depend on it. The registers it fills are of no
      // interest here.
      const uint32_t length = decode(rdram, p, c, &crossed);
      if (rd8(rdram, kOpcode) == 0) break;
      p += length;
    }
    if (crossed) break;
    // Steps over the 0 byte, which has length 0 for the decoder. A script at block + 4 with 10
    // bytes before its 0 leaves p at block + 14, and the next script starts at block + 15.
    ++p;
  }
}

void func_800D520C(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t start = quorl::arg_u32(ctx, quorl::r_a0), end = quorl::arg_u32(ctx, quorl::r_a1);
  Frame frame(rdram, ctx, 0x20);
  // Cleared before the header is examined, so the next load allocates new work buffers even when
  // this selection is turned down below.
  wr8(rdram, kBuffersReady, 0);
  const uint32_t header = call(rdram, ctx, kGameArenaAlloc, {kHeaderBytes});
  if (header == 0) {
    std::fprintf(stderr, "Event-script block 0x%08X..0x%08X not selected: the game arena has no room for its header\n",
                 start, end);
    return;
  }
  call(rdram, ctx, kRomDmaRead, {start, header, kHeaderBytes});
  const uint8_t kind = rd8(rdram, header);
  if (kind == kNotSelected) return;
  // Kinds 25 to 254 keep the selection word as it is but are still accepted. Kind 2, for example,
  // stores 16.
  if (kind < 25) wr32(rdram, kSetupSelection, kSelections[kind]);
  wr32(rdram, kRangeStart, start);
  wr32(rdram, kRangeEnd, end);
  // The old kind has to be saved before the next line replaces it; func_800D5508 puts it back when
  // the sequence ends or is skipped.
  wr32(rdram, kRestoreKind, rd32(rdram, kSetupKind));
  wr32(rdram, kSetupKind, kScriptKind);
  wr16(rdram, kSelection, static_cast<uint16_t>(rd32(rdram, kSetupSelection)));
  if (rd8(rdram, kFromFrontEnd) != 0) {
    wr32(rdram, kRequestedMode, 1);
    wr32(rdram, kRequestedState, 3);
  }
  // Makes the next func_800D4DE0 read the new range instead of restarting the last block.
  wr8(rdram, kReadBlock, 1);
}

void func_800D53D4(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t slot = quorl::arg_u32(ctx, quorl::r_a0);
  const uint32_t object = rd32(rdram, slot + kObject);
  // A slot that is free or has no object is left untouched, so the code below can use object
  // without further tests.
  if (rd32(rdram, slot + kNext) == 0 || object == 0) return;
  Frame frame(rdram, ctx, 0x20);
  const uint16_t command = rd16(rdram, slot + kCommand);
  auto restore = [&](uint32_t x) {
    // Saved entries are pairs of signed 16-bit numbers, 4 bytes apart, so the object returns to
    // whole-number coordinates. The argument x is the offset of the X float in the object, with Y
    // in the next word; it differs between commands 33 and 34.
    const uint32_t saved = kSavedPositions + 4 * rd8(rdram, slot + kSavedIndex);
    wrf(rdram, object + x, static_cast<float>(rds16(rdram, saved)));
    wrf(rdram, object + x + 4, static_cast<float>(rds16(rdram, saved + 2)));
  };
  if (command >= 10 && command <= 24) {
    call(rdram, ctx, units::kDestroyUnit, {object, 0, 255});
  } else if (command == 30 || command == 31) {
    call(rdram, ctx, weapons::kDamageObject, {object, 10000, 0});
  } else if (command == 33) {
    restore(0x0C);
  } else if (command == 34) {
    restore(0x10);
  } else if (command == 40) {
    // Clears the top bit of the flags and keeps the rest: 0x8003 becomes 0x0003.
    wr16(rdram, object + kMarkerFlags, rd16(rdram, object + kMarkerFlags) & 0x7FFF);
  } else if (command == 41) {
    wr8(rdram, object + 33, 1);
  }
  wr32(rdram, slot + kNext, 0);
}

void func_800D5508(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  bool running = true;
  const bool overlay_level = rd32(rdram, kLevelId) == kOverlayLevel;
  for (int i = 0; i < kSlotCount; ++i) {
    const uint32_t slot = slot_address(i);
    // Read before the handler runs, since opcode 8 can change it during the call. The test for the
    // end of the sequence below uses the command the slot had at the start of the frame.
    const uint16_t command = rd16(rdram, slot + kCommand);
    if (rd32(rdram, slot + kNext) == 0 || command >= kFirstUnrun) continue;
    const uint32_t handler = script_handler(command);
    if (handler == 0) continue;
    call(rdram, ctx, handler, {slot});
    // The end of a camera script finishes the whole sequence. Overlay scripts do so only in the
    // level kOverlayLevel; other scripts may end while the sequence goes on.
    const bool ends_sequence = command == 0 || (overlay_level && command >= 50 && command <= 53);
    // The slot was busy at the top of the loop, so a pointer of 0 now means it ended in this
    // frame. The loop continues, giving the remaining slots their turn before the sequence closes.
    if (ends_sequence && rd32(rdram, slot + kNext) == 0) running = false;
  }
  if (!running) {
    wr32(rdram, kSetupKind, rd32(rdram, kRestoreKind));
    for (int i = 0; i < kSlotCount; ++i) call(rdram, ctx, kStopScriptSlot, {slot_address(i)});
    set_v0(ctx, 1);
    return;
  }
  // Reached only while the sequence is running, so a natural end takes precedence over a button
  // pressed in the same frame.
  const uint32_t pad = call(rdram, ctx, kReadControllerMerged, {0});
  const uint32_t pressed = rd32(rdram, pad + kPressedButtons);
  uint32_t result = 0;
  // A is tested first and wins when both buttons are pressed, giving 2 rather than 3.
  if ((pressed & kButtonA) != 0) {
    result = 2;
  } else if ((pressed & kButtonStart) != 0) {
    result = 3;
  }
  if (result != 0) wr32(rdram, kSetupKind, rd32(rdram, kRestoreKind));
  set_v0(ctx, result);
}

}  // namespace game::scene
