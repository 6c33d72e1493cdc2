/*
 * Finds the jump tables a MIPS function uses for its indirect jumps and reads their targets from
 * the image. track_register_state goes through the instructions in order and notes what is known
 * of the registers and stack words, so that a `jr` through a word loaded from base plus index
 * yields a table record. analyze_jump_tables then completes the addresses found through the GOT,
 * sorts the tables, and reads entries until one no longer fits. A false return from either means
 * that the function could not be analysed.
 */
#include "mods/translator/analysis.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include <fmt/format.h>

namespace Mipsforge {
namespace {

// The big-endian word at `offset` of the image, or nothing when it does not lie wholly inside.
std::optional<uint32_t> image_word(const std::vector<uint8_t>& image, uint64_t offset) {
  // The first test keeps the subtraction from wrapping, and also catches negative offsets, which
  // arrive as huge unsigned values. In an 8-byte image offset 4 passes and offset 5, with 3 bytes
  // left, does not.
  if (offset > image.size() || image.size() - offset < 4) return std::nullopt;
  const uint8_t* p = image.data() + offset;
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The section whose initialised bytes hold console address `a`.
std::optional<uint16_t> section_holding(const Context& context, uint32_t a) {
  for (size_t i = 0; i < context.sections.size(); ++i) {
    const Section& section = context.sections[i];
    // The lower bound is tested first so that the unsigned difference cannot wrap. The end is
    // exclusive: a section at 0x80001000 of size 0x20 holds 0x8000101F but not 0x80001020.
    if (a >= section.ram_addr && a - section.ram_addr < section.size) return static_cast<uint16_t>(i);
  }
  return std::nullopt;
}

// Grows the stack on demand, so a word that was never stored reads as an empty track. The
// reference is good only until the next call that grows the vector.
RegisterTrack& stack_word(std::vector<RegisterTrack>& stack, size_t index) {
  if (index >= stack.size()) stack.resize(index + 1);
  return stack[index];
}

// The two stack checks of a store or load through $sp: false after the message.
bool check_stack_offset(int32_t offset, const char* misaligned, const char* negative) {
  // Callers divide the offset by 4 to get a word index, so 0x10 is word 4, while 0x12 would fall
  // inside a word.
  if (offset & 3) {
    fmt::print(stderr, fmt::runtime(misaligned), offset);
    return false;
  }
  // A negative offset cast to size_t would become an enormous index.
  if (offset < 0) {
    fmt::print(stderr, fmt::runtime(negative), offset);
    return false;
  }
  return true;
}

// Adding or or-ing with $zero is a plain move, so the track is carried over. With two other
// registers the result is unknown and the track is cleared.
void move_rule(std::span<RegisterTrack, 32> regs, int rd, int rs, int rt) {
  if (rs == 0) regs[rd] = regs[rt];
  else if (rt == 0) regs[rd] = regs[rs];
  else regs[rd] = {};
}

}  // namespace

// Applies one instruction to `regs` and `stack`, and appends to `tables` at a `jr` that goes
// through a table word. False comes only from a refused stack offset.
bool track_register_state(const Instruction& instr, const Function& function, std::vector<JumpTableInfo>& tables,
                          std::span<RegisterTrack, 32> regs, std::vector<RegisterTrack>& stack, bool has_got) {
  (void)function;
  const int rs = instr.rs(), rt = instr.rt(), rd = instr.rd();
  const uint16_t imm = instr.imm16();
  const int32_t simm = instr.simm16();
  switch (instr.id()) {
    case InstrId::lui:
      regs[rt] = {};
      regs[rt].hi_value = static_cast<uint32_t>(simm) << 16;
      regs[rt].has_hi = true;
      break;
    case InstrId::addiu: {
      // Worked on as a copy, since `rt` may be the same register as `rs`. The low part stays apart
      // from the high one, and a second addiu on top of it gives up the track.
      RegisterTrack copy = regs[rs];
      if (!copy.has_lo) {
        copy.lo_value = simm;
        copy.has_lo = true;
        regs[rt] = copy;
      } else {
        regs[rt] = {};
      }
      break;
    }
    case InstrId::addu: {
      const RegisterTrack &a = regs[rs], &b = regs[rt];
      auto add_index = [&](const RegisterTrack& base, int other) {
        RegisterTrack r = base;
        r.added_register = static_cast<uint8_t>(other);
        r.has_added = true;
        r.add_address = instr.vram();
        regs[rd] = r;
      };
      // The operand with a known base is kept and the other register is recorded as the index; two
      // known or two unknown bases do not count. A GOT offset is tried before a `lui` value. In
      // between, adding $gp (28) to a word loaded from a GOT table keeps that word's track, so the
      // following `jr` is still recognised.
      if (a.has_got_offset != b.has_got_offset) add_index(a.has_got_offset ? a : b, a.has_got_offset ? rt : rs);
      else if ((rs == 28 || rt == 28) && a.holds_got_table_word != b.holds_got_table_word)
        regs[rd] = a.holds_got_table_word ? a : b;
      else if (a.has_hi != b.has_hi) add_index(a.has_hi ? a : b, a.has_hi ? rt : rs);
      else move_rule(regs, rd, rs, rt);
      break;
    }
    case InstrId::or_:
    case InstrId::daddu:
      move_rule(regs, rd, rs, rt);
      break;
    case InstrId::sw:
      // Only stores through $sp (29) are followed, so a table base that is spilled and reloaded
      // keeps its track.
      if (rs != 29) break;
      if (!check_stack_offset(simm, "Invalid alignment on offset for sw to stack: {}\n",
                              "Negative offset for sw to stack: {}\n"))
        return false;
      stack_word(stack, static_cast<size_t>(simm) / 4) = regs[rt];
      break;
    case InstrId::lw:
      if (rs == 29) {
        if (!check_stack_offset(simm, "Invalid alignment on offset for lw from stack: {}\n",
                                "Negative offset for lw from stack: {}\n"))
          return false;
        regs[rt] = stack_word(stack, static_cast<size_t>(simm) / 4);
      } else {
        const RegisterTrack& base = regs[rs];
        RegisterTrack r;
        if (base.has_hi && base.has_added) {
          if (!(simm != 0 && base.has_lo)) {
            // The low half comes from the load or from an earlier addiu. With `lui` 0x8012 and a
            // low half of -0x7FF0, the table is at 0x80118010.
            const int32_t low = simm != 0 ? simm : base.lo_value;
            r.loaded_from = base.hi_value + static_cast<uint32_t>(low);
            r.holds_table_word = true;
            r.load_address = instr.vram();
            r.load_add_address = base.add_address;
            r.load_added_register = base.added_register;
          }
        } else if (base.has_got_offset && base.has_added) {
          // `loaded_from` is only the load's own offset so far; analyze_jump_tables adds the GOT
          // word and the section's address to it.
          r.holds_got_table_word = true;
          r.load_address = instr.vram();
          r.loaded_from = imm;
          r.load_added_register = base.added_register;
          r.load_add_address = base.add_address;
          r.got_offset = base.got_offset;
        } else if (rs == 28 && has_got) {
          r.got_offset = imm;
          r.has_got_offset = true;
        }
        regs[rt] = r;
      }
      break;
    case InstrId::jr: {
      // A jump through $ra (31) is a return, not a table jump.
      if (rs == 31) break;
      const RegisterTrack& r = regs[rs];
      if (!r.holds_table_word && !r.holds_got_table_word) break;
      JumpTableInfo t;
      t.address = r.loaded_from;
      t.index_register = r.load_added_register;
      t.load_address = r.load_address;
      t.add_address = r.load_add_address;
      t.jr_address = instr.vram();
      if (r.holds_got_table_word) {
        t.got_offset = r.got_offset;
        t.via_got = true;
      }
      tables.push_back(std::move(t));
      break;
    }
    default:
      // An instruction not modelled above makes its target register unknown; a stale track could
      // otherwise pass for a table base.
      if (instr.writes_rd()) regs[rd] = {};
      if (instr.writes_rt()) regs[rt] = {};
      break;
  }
  return true;
}

bool analyze_jump_tables(const Context& context, const Function& function, std::span<const Instruction> instructions,
                         std::vector<JumpTableInfo>& tables) {
  const Section* section =
      function.section_index < context.sections.size() ? &context.sections[function.section_index] : nullptr;
  const bool has_got = section && section->got_address.has_value();
  const uint32_t got = has_got ? *section->got_address : 0;

  std::array<RegisterTrack, 32> regs{};
  std::vector<RegisterTrack> stack;
  for (const Instruction& instr : instructions)
    if (!track_register_state(instr, function, tables, regs, stack, has_got)) return false;

  const auto& image = context.rom_image;
  if (has_got) {
    for (JumpTableInfo& t : tables) {
      if (!t.via_got) continue;
      // A GOT word outside the image gives no table address: the table then finds no entries.
      const auto word = image_word(image, uint64_t{function.rom} + got + t.got_offset - int64_t{function.vram});
      // The GOT word counts from the section's start: offset 0x10, word 0x2000 and a section at
      // 0x80100000 give a table at 0x80102010.
      if (word) t.address += *word + section->ram_addr;
    }
  }

  // In address order, the next table's start serves as the upper limit of the one before it.
  std::stable_sort(tables.begin(), tables.end(),
                   [](const JumpTableInfo& a, const JumpTableInfo& b) { return a.address < b.address; });

  const uint64_t end = uint64_t{function.vram} + 4 * uint64_t{function.words.size()};
  for (size_t i = 0; i < tables.size(); ++i) {
    JumpTableInfo& t = tables[i];
    const uint64_t limit = i + 1 < tables.size() ? tables[i + 1].address : uint64_t{0xFFFFFFFF};
    // A table in a read-only data section of its own is read there, and found at run time where
    // that section was placed: sections need not stay as far apart as they were linked.
    t.section_index = function.section_index;
    // Signed, because ROM offsets are usually below console addresses: ROM 0x1000 and address
    // 0x80100000 differ by -0x800FF000, which takes 0x80100200 to 0x1200. This mapping also serves
    // a table that no section holds.
    int64_t rom_minus_vram = int64_t{function.rom} - int64_t{function.vram};
    if (const auto holder = section_holding(context, t.address); holder && *holder != function.section_index) {
      const Section& data = context.sections[*holder];
      t.section_index = *holder;
      rom_minus_vram = int64_t{data.rom_addr} - int64_t{data.ram_addr};
    }
    t.rom = static_cast<uint32_t>(t.address + rom_minus_vram);
    for (uint64_t a = t.address; a < limit; a += 4) {
      const auto word = image_word(image, static_cast<uint64_t>(static_cast<int64_t>(a) + rom_minus_vram));
      if (!word) break;
      uint32_t w = *word;
      // These entries are stored relative to the GOT, and the 32-bit sum wraps on purpose:
      // 0xFFFF9000 plus a GOT at 0x80108000 is 0x80101000.
      if (t.via_got && has_got) w += got;
      // The table's length is not stored, so the first word that does not point into the function
      // ends it.
      if (w < function.vram || w >= end) break;
      t.entries.push_back(w);
    }
    // One table without entries fails the whole function; the records gathered so far stay in
    // `tables`.
    if (t.entries.empty()) {
      fmt::print("Failed to determine size of jump table at 0x{:08X} for instruction at 0x{:08X}\n", t.address,
                 t.jr_address);
      return false;
    }
  }
  return true;
}

}  // namespace Mipsforge
