/*
 * Turns a MIPS word into an instruction id, and an id into operand text and facts about register
 * writes and branches. The constructor looks the word up in tables that are built once, on first
 * use, then swaps some ids for pseudo-instruction ids as the process-wide switches allow. The
 * other methods work from the stored id and word, so a later change of the switches does not alter
 * instructions already decoded. The tables lean on the order of the instruction list in the
 * header, which numbers the ids and fills the mnemonics.
 */
#include "mods/translator/decoder.h"

#include <array>
#include <atomic>

#include <fmt/format.h>

namespace Mipsforge {
namespace {

using I = InstrId;

// Expands the same list as the InstrId enum, so an id's number is its index here and entry 0 is
// "invalid".
constexpr std::array<std::string_view, kInstrIdCount> kMnemonics = {
#define MIPSFORGE_TEXT(id, text) text,
    MIPSFORGE_INSTRUCTIONS(MIPSFORGE_TEXT)
#undef MIPSFORGE_TEXT
};

// How an instruction's operands are written.
enum class Format : uint8_t {
  none, r3, shift, shift_v, rs_rt, rd, rs, jalr, imm_signed, imm_unsigned, lui, mem, fmem, cache,
  branch2, branch1, target, trap_imm, cop0_move, cop1_move, cop1_control, f3, f2, fcmp, move, negu,
};

// These cover the rd and rt fields only. Loads into a float register (lwc1, ldc1) set neither, and
// the $ra written by jal, bltzal or bgezal is not reported.
enum Flag : uint8_t { kWritesRd = 1, kWritesRt = 2, kBranch = 4 };

struct Info {
  Format format = Format::none;
  uint8_t flags = 0;
};

// Sub-tables reached from an opcode or format slot.
enum class Sub : uint8_t { none, special, regimm, cop0, cop0_function, cop1, bc1, fmt_s, fmt_d, fmt_w, fmt_l };

// With `sub` none, `id` is the answer, so a default slot answers invalid. Otherwise the lookup
// goes on in the named sub-table and `id` is not used.
struct Slot {
  InstrId id = I::invalid;
  Sub sub = Sub::none;
};

struct Tables {
  // Indexed by id, unlike the tables below, which are indexed by bit fields of the word. Ids that
  // get no entry keep format none and no flags; nop, syscall and eret are such ids and print as a
  // bare mnemonic.
  std::array<Info, kInstrIdCount> info{};
  std::array<Slot, 64> opcode{};
  std::array<InstrId, 64> special{};
  std::array<InstrId, 32> regimm{};
  std::array<Slot, 32> cop0{};
  std::array<InstrId, 64> cop0_function{};
  std::array<Slot, 32> cop1{};
  std::array<InstrId, 4> bc1{};
  std::array<InstrId, 64> fmt_s{}, fmt_d{}, fmt_w{}, fmt_l{};

  Tables() {
    special.fill(I::invalid);
    regimm.fill(I::invalid);
    cop0_function.fill(I::invalid);
    bc1.fill(I::invalid);
    fmt_s.fill(I::invalid);
    fmt_d.fill(I::invalid);
    fmt_w.fill(I::invalid);
    fmt_l.fill(I::invalid);

    auto set = [&](Format f, uint8_t flags, std::initializer_list<InstrId> ids) {
      // Replaces the whole entry, so an id listed twice would keep only its last format and flags.
      // Ids that share a format but differ in flags need separate calls, as loads and stores do
      // under `mem`.
      for (InstrId id : ids) info[static_cast<size_t>(id)] = {f, flags};
    };
    set(Format::r3, kWritesRd,
        {I::add, I::addu, I::sub, I::subu, I::and_, I::or_, I::xor_, I::nor, I::slt, I::sltu, I::dadd, I::daddu,
         I::dsub, I::dsubu});
    set(Format::shift, kWritesRd, {I::sll, I::srl, I::sra, I::dsll, I::dsrl, I::dsra, I::dsll32, I::dsrl32, I::dsra32});
    set(Format::shift_v, kWritesRd, {I::sllv, I::srlv, I::srav, I::dsllv, I::dsrlv, I::dsrav});
    set(Format::rs_rt, 0,
        {I::mult, I::multu, I::div, I::divu, I::dmult, I::dmultu, I::ddiv, I::ddivu, I::tge, I::tgeu, I::tlt, I::tltu,
         I::teq, I::tne});
    set(Format::rd, kWritesRd, {I::mfhi, I::mflo});
    set(Format::rs, 0, {I::mthi, I::mtlo, I::jr});
    set(Format::jalr, kWritesRd, {I::jalr});
    set(Format::imm_signed, kWritesRt, {I::addi, I::addiu, I::slti, I::sltiu, I::daddi, I::daddiu});
    set(Format::imm_unsigned, kWritesRt, {I::andi, I::ori, I::xori});
    set(Format::lui, kWritesRt, {I::lui});
    set(Format::mem, kWritesRt,
        {I::lb, I::lh, I::lwl, I::lw, I::lbu, I::lhu, I::lwr, I::lwu, I::ldl, I::ldr, I::ld, I::ll, I::lld, I::sc,
         I::scd});
    set(Format::mem, 0, {I::sb, I::sh, I::swl, I::sw, I::sdl, I::sdr, I::swr, I::sd});
    set(Format::fmem, 0, {I::lwc1, I::ldc1, I::swc1, I::sdc1});
    set(Format::cache, 0, {I::cache});
    set(Format::branch2, kBranch, {I::beq, I::bne, I::beql, I::bnel});
    set(Format::branch1, kBranch,
        {I::blez, I::bgtz, I::blezl, I::bgtzl, I::bltz, I::bgez, I::bltzl, I::bgezl, I::bltzal, I::bgezal,
         I::bltzall, I::bgezall, I::beqz, I::bnez});
    set(Format::target, kBranch, {I::b, I::bal, I::bc1f, I::bc1t, I::bc1fl, I::bc1tl});
    set(Format::target, 0, {I::j, I::jal});
    set(Format::trap_imm, 0, {I::tgei, I::tgeiu, I::tlti, I::tltiu, I::teqi, I::tnei});
    set(Format::cop0_move, kWritesRt, {I::mfc0, I::dmfc0});
    set(Format::cop0_move, 0, {I::mtc0, I::dmtc0});
    set(Format::cop1_move, kWritesRt, {I::mfc1, I::dmfc1});
    set(Format::cop1_move, 0, {I::mtc1, I::dmtc1});
    set(Format::cop1_control, kWritesRt, {I::cfc1});
    set(Format::cop1_control, 0, {I::ctc1});
    set(Format::move, kWritesRd, {I::move, I::not_});
    set(Format::negu, kWritesRd, {I::negu});

    auto op = [&](int n, InstrId id) { opcode[n] = {id, Sub::none}; };
    opcode[0] = {I::invalid, Sub::special};
    opcode[1] = {I::invalid, Sub::regimm};
    opcode[16] = {I::invalid, Sub::cop0};
    opcode[17] = {I::invalid, Sub::cop1};
    const InstrId primary[64] = {
        I::invalid, I::invalid, I::j, I::jal, I::beq, I::bne, I::blez, I::bgtz,
        I::addi, I::addiu, I::slti, I::sltiu, I::andi, I::ori, I::xori, I::lui,
        I::invalid, I::invalid, I::invalid, I::invalid, I::beql, I::bnel, I::blezl, I::bgtzl,
        I::daddi, I::daddiu, I::ldl, I::ldr, I::invalid, I::invalid, I::invalid, I::invalid,
        I::lb, I::lh, I::lwl, I::lw, I::lbu, I::lhu, I::lwr, I::lwu,
        I::sb, I::sh, I::swl, I::sw, I::sdl, I::sdr, I::swr, I::cache,
        I::ll, I::lwc1, I::invalid, I::invalid, I::lld, I::ldc1, I::invalid, I::ld,
        I::sc, I::swc1, I::invalid, I::invalid, I::scd, I::sdc1, I::invalid, I::sd};
    // Slots that already lead to a sub-table must be skipped: `primary` holds invalid at 0, 1, 16
    // and 17, and copying that would cut off every instruction reached through them.
    for (int n = 0; n < 64; ++n)
      if (opcode[n].sub == Sub::none) op(n, primary[n]);

    const InstrId functions[64] = {
        I::sll, I::invalid, I::srl, I::sra, I::sllv, I::invalid, I::srlv, I::srav,
        I::jr, I::jalr, I::invalid, I::invalid, I::syscall, I::break_, I::invalid, I::sync,
        I::mfhi, I::mthi, I::mflo, I::mtlo, I::dsllv, I::invalid, I::dsrlv, I::dsrav,
        I::mult, I::multu, I::div, I::divu, I::dmult, I::dmultu, I::ddiv, I::ddivu,
        I::add, I::addu, I::sub, I::subu, I::and_, I::or_, I::xor_, I::nor,
        I::invalid, I::invalid, I::slt, I::sltu, I::dadd, I::daddu, I::dsub, I::dsubu,
        I::tge, I::tgeu, I::tlt, I::tltu, I::teq, I::invalid, I::tne, I::invalid,
        I::dsll, I::invalid, I::dsrl, I::dsra, I::dsll32, I::invalid, I::dsrl32, I::dsra32};
    std::copy(std::begin(functions), std::end(functions), special.begin());

    regimm[0] = I::bltz, regimm[1] = I::bgez, regimm[2] = I::bltzl, regimm[3] = I::bgezl;
    regimm[8] = I::tgei, regimm[9] = I::tgeiu, regimm[10] = I::tlti, regimm[11] = I::tltiu;
    regimm[12] = I::teqi, regimm[14] = I::tnei;
    regimm[16] = I::bltzal, regimm[17] = I::bgezal, regimm[18] = I::bltzall, regimm[19] = I::bgezall;

    cop0[0] = {I::mfc0}, cop0[1] = {I::dmfc0}, cop0[4] = {I::mtc0}, cop0[5] = {I::dmtc0};
    // Format values 16 to 31 are those with bit 25 of the word set. The low four format bits play
    // no part then, so all sixteen slots lead to the function table.
    for (int n = 16; n < 32; ++n) cop0[n] = {I::invalid, Sub::cop0_function};
    cop0_function[1] = I::tlbr, cop0_function[2] = I::tlbwi, cop0_function[6] = I::tlbwr;
    cop0_function[8] = I::tlbp, cop0_function[24] = I::eret;

    cop1[0] = {I::mfc1}, cop1[1] = {I::dmfc1}, cop1[2] = {I::cfc1};
    cop1[4] = {I::mtc1}, cop1[5] = {I::dmtc1}, cop1[6] = {I::ctc1};
    cop1[8] = {I::invalid, Sub::bc1};
    cop1[16] = {I::invalid, Sub::fmt_s}, cop1[17] = {I::invalid, Sub::fmt_d};
    cop1[20] = {I::invalid, Sub::fmt_w}, cop1[21] = {I::invalid, Sub::fmt_l};
    // Indexed by bits 17 and 16 of the word: bit 16 picks branch on true, bit 17 the likely form.
    // Index 2 is therefore bc1fl.
    bc1 = {I::bc1f, I::bc1t, I::bc1fl, I::bc1tl};

    // The arithmetic of a float format starts at `first`, in the order of the function field;
    // its sixteen compares follow at function 48.
    auto fill_float = [&](std::array<InstrId, 64>& t, InstrId first, InstrId first_compare) {
      // Relies on the enum listing each run without gaps in function-field order. For single
      // precision, function 13 gives add_s + 13 = trunc_w_s, and function 60 gives c_f_s + 12 =
      // c_lt_s. An id inserted inside a run would shift all those after it.
      for (int n = 0; n < 16; ++n) t[n] = static_cast<InstrId>(static_cast<int>(first) + n);
      for (int n = 0; n < 16; ++n) t[48 + n] = static_cast<InstrId>(static_cast<int>(first_compare) + n);
    };
    fill_float(fmt_s, I::add_s, I::c_f_s);
    fill_float(fmt_d, I::add_d, I::c_f_d);
    // The function number selects the target format (32 single, 33 double, 36 word, 37 long) and
    // the table it stands in gives the source. Converting a format to itself stays invalid.
    fmt_s[33] = I::cvt_d_s, fmt_s[36] = I::cvt_w_s, fmt_s[37] = I::cvt_l_s;
    fmt_d[32] = I::cvt_s_d, fmt_d[36] = I::cvt_w_d, fmt_d[37] = I::cvt_l_d;
    fmt_w[32] = I::cvt_s_w, fmt_w[33] = I::cvt_d_w;
    fmt_l[32] = I::cvt_s_l, fmt_l[33] = I::cvt_d_l;
    for (auto* t : {&fmt_s, &fmt_d, &fmt_w, &fmt_l})
      for (InstrId id : *t) {
        if (id == I::invalid) continue;
        Info& i = info[static_cast<size_t>(id)];
        const std::string_view m = kMnemonics[static_cast<size_t>(id)];
        // The dot matters: "c." matches the compares but not ceil or cvt, which take two operands.
        // Flags stay 0 here, as none of these ids writes a general register.
        if (m.starts_with("c.")) i.format = Format::fcmp;
        else if (m.starts_with("add") || m.starts_with("sub") || m.starts_with("mul") || m.starts_with("div"))
          i.format = Format::f3;
        else i.format = Format::f2;
      }
  }

  InstrId lookup(uint32_t w) const {
    // For example, 0x03E00008 has opcode 0, which leads to `special`; its low six bits are 8, so
    // the result is jr.
    const Slot& s = opcode[w >> 26];
    switch (s.sub) {
      case Sub::none: return s.id;
      case Sub::special: return special[w & 63];
      case Sub::regimm: return regimm[(w >> 16) & 31];
      case Sub::cop0: {
        const Slot& c = cop0[(w >> 21) & 31];
        return c.sub == Sub::cop0_function ? cop0_function[w & 63] : c.id;
      }
      case Sub::cop1: {
        const Slot& c = cop1[(w >> 21) & 31];
        switch (c.sub) {
          case Sub::bc1: return bc1[(w >> 16) & 3];
          case Sub::fmt_s: return fmt_s[w & 63];
          case Sub::fmt_d: return fmt_d[w & 63];
          case Sub::fmt_w: return fmt_w[w & 63];
          case Sub::fmt_l: return fmt_l[w & 63];
          default: return c.id;
        }
      }
      default: return I::invalid;
    }
  }
};

const Tables& tables() {
  // A local static is built on the first call, with other threads waiting until it is complete;
  // after that it is only read.
  static const Tables t;
  return t;
}

// Being atomic, these may be set by one thread while others decode. Each is read on its own, at
// the moment a word of its form is decoded.
std::atomic<bool> g_beqz{true}, g_bnez{true}, g_move{true}, g_not{true}, g_bal{true};

constexpr std::array<std::string_view, 32> kRegisterNames = {
    "$zero", "$at", "$v0", "$v1", "$a0", "$a1", "$a2", "$a3", "$t0", "$t1", "$t2", "$t3", "$t4", "$t5", "$t6", "$t7",
    "$s0",   "$s1", "$s2", "$s3", "$s4", "$s5", "$s6", "$s7", "$t8", "$t9", "$k0", "$k1", "$gp", "$sp", "$fp", "$ra"};

}  // namespace

std::string_view instr_mnemonic(InstrId id) {
  const auto n = static_cast<size_t>(id);
  // The enum's `count`, or a larger number cast to InstrId, falls back to entry 0.
  return n < kInstrIdCount ? kMnemonics[n] : kMnemonics[0];
}

DecoderOptions decoder_options() {
  // Filled by position, so the order must match the fields of DecoderOptions.
  return {g_beqz.load(), g_bnez.load(), g_move.load(), g_not.load(), g_bal.load()};
}

void set_decoder_options(const DecoderOptions& o) {
  g_beqz = o.pseudo_beqz, g_bnez = o.pseudo_bnez, g_move = o.pseudo_move, g_not = o.pseudo_not, g_bal = o.pseudo_bal;
}

// Must run before the words in question are decoded, since the constructor fixes the id.
void configure_instruction_decoder() { set_decoder_options({false, false, false, false, false}); }

Instruction::Instruction(uint32_t word, uint32_t vram) : word_(word), vram_(vram) {
  // The zero word would otherwise decode as sll $zero, $zero, 0 and be reported as writing rd.
  id_ = word == 0 ? I::nop : tables().lookup(word);
  switch (id_) {
    case I::beq:
      // Tested before beqz, because an unconditional branch also has rt 0. 0x10000003 becomes b,
      // while 0x10800003 (rs 4, rt 0) becomes beqz $a0. Only rt is checked for beqz, so beq $zero,
      // $a0 stays beq.
      if (rs() == 0 && rt() == 0) id_ = I::b;
      else if (rt() == 0 && g_beqz) id_ = I::beqz;
      break;
    case I::bne:
      if (rt() == 0 && g_bnez) id_ = I::bnez;
      break;
    case I::subu:
      if (rs() == 0) id_ = I::negu;
      break;
    case I::or_:
      // Only a zero rt counts: or $t0, $zero, $t1 copies a register too but stays or.
      if (rt() == 0 && g_move) id_ = I::move;
      break;
    case I::nor:
      if (rt() == 0 && g_not) id_ = I::not_;
      break;
    case I::bgezal:
      if (rs() == 0 && g_bal) id_ = I::bal;
      break;
    default: break;
  }
}

// Answers by the kind of instruction alone; it is true even when rd is $zero, where the write has
// no effect.
bool Instruction::writes_rd() const { return tables().info[static_cast<size_t>(id_)].flags & kWritesRd; }
bool Instruction::writes_rt() const { return tables().info[static_cast<size_t>(id_)].flags & kWritesRt; }
bool Instruction::is_branch() const { return tables().info[static_cast<size_t>(id_)].flags & kBranch; }

uint32_t Instruction::branch_target() const {
  // The 26-bit field counts words within the region of the delay slot: 0x0C000800 at 0x80001000
  // gives 0x80000000 | 0x2000 = 0x80002000.
  if (id_ == I::j || id_ == I::jal) return ((vram_ + 4) & 0xF0000000u) | ((word_ & 0x03FFFFFFu) << 2);
  // The offset is made unsigned before the shift so that negative ones wrap correctly. An
  // immediate of 0xFFFF (-1) adds 0xFFFFFFFC to pc + 4 and gives the branch's own address.
  if (is_branch()) return vram_ + 4 + (static_cast<uint32_t>(simm16()) << 2);
  return 0;
}

std::string Instruction::disassemble(std::string_view immediate) const {
  const auto r = [](int n) { return kRegisterNames[n]; };
  const auto f = [](int n) { return fmt::format("$f{}", n); };
  const std::string target = immediate.empty() ? fmt::format("0x{:08X}", branch_target()) : std::string(immediate);
  const std::string simm = immediate.empty() ? fmt::format("{}", simm16()) : std::string(immediate);
  const std::string uimm = immediate.empty() ? fmt::format("0x{:X}", imm16()) : std::string(immediate);
  const std::string_view m = mnemonic();
  switch (tables().info[static_cast<size_t>(id_)].format) {
    case Format::none: return std::string(m);
    case Format::r3: return fmt::format("{} {}, {}, {}", m, r(rd()), r(rs()), r(rt()));
    // The shift amount is not replaced by `immediate`; only the texts prepared above are.
    case Format::shift: return fmt::format("{} {}, {}, {}", m, r(rd()), r(rt()), sa());
    // The value comes before the amount, so rt is printed ahead of rs.
    case Format::shift_v: return fmt::format("{} {}, {}, {}", m, r(rd()), r(rt()), r(rs()));
    case Format::rs_rt: return fmt::format("{} {}, {}", m, r(rs()), r(rt()));
    case Format::rd: return fmt::format("{} {}", m, r(rd()));
    case Format::rs: return fmt::format("{} {}", m, r(rs()));
    case Format::jalr: return fmt::format("{} {}, {}", m, r(rd()), r(rs()));
    // With no replacement, 0x27BDFFE0 prints as "addiu $sp, $sp, -32".
    case Format::imm_signed: return fmt::format("{} {}, {}, {}", m, r(rt()), r(rs()), simm);
    case Format::imm_unsigned: return fmt::format("{} {}, {}, {}", m, r(rt()), r(rs()), uimm);
    case Format::lui: return fmt::format("{} {}, {}", m, r(rt()), uimm);
    case Format::mem: return fmt::format("{} {}, {}({})", m, r(rt()), simm, r(rs()));
    case Format::fmem: return fmt::format("{} {}, {}({})", m, f(ft()), simm, r(rs()));
    // The rt field holds the cache operation here, so it is printed as a number and not as a
    // register.
    case Format::cache: return fmt::format("{} 0x{:X}, {}({})", m, rt(), simm, r(rs()));
    case Format::branch2: return fmt::format("{} {}, {}, {}", m, r(rs()), r(rt()), target);
    case Format::branch1: return fmt::format("{} {}, {}", m, r(rs()), target);
    case Format::target: return fmt::format("{} {}", m, target);
    case Format::trap_imm: return fmt::format("{} {}, {}", m, r(rs()), simm);
    // The COP0 register is printed by number, since kRegisterNames holds general registers only.
    case Format::cop0_move: return fmt::format("{} {}, ${}", m, r(rt()), rd());
    case Format::cop1_move: return fmt::format("{} {}, {}", m, r(rt()), f(fs()));
    case Format::cop1_control: return fmt::format("{} {}, ${}", m, r(rt()), rd());
    case Format::f3: return fmt::format("{} {}, {}, {}", m, f(fd()), f(fs()), f(ft()));
    case Format::f2: return fmt::format("{} {}, {}", m, f(fd()), f(fs()));
    case Format::fcmp: return fmt::format("{} {}, {}", m, f(fs()), f(ft()));
    case Format::move: return fmt::format("{} {}, {}", m, r(rd()), r(rs()));
    case Format::negu: return fmt::format("{} {}, {}", m, r(rd()), r(rt()));
  }
  return std::string(m);
}

}  // namespace Mipsforge
