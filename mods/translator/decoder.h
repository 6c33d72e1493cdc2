#pragma once
// The translator's MIPS R4300 instruction decoder: one identifier per instruction of the
// processor's set (MIPS III integer, COP0 moves and TLB, COP1 with its .l forms, traps, ll/sc,
// cache, sync, eret), the fields the translator reads, and a disassembly text.
//
// Decoding is one table lookup per word: the opcode, then the function or format field. A word
// outside the set decodes as `invalid`. A few words are reported as pseudo-instructions: `b`
// (beq $0, $0), `negu` (subu with rs 0) and `nop` (the zero word) always; `beqz`, `bnez`, `move`,
// `not` and `bal` only while the process-wide options enable them (they start on;
// configure_instruction_decoder turns them off).
#include <cstdint>
#include <string>
#include <string_view>

namespace Mipsforge {

// X(identifier, mnemonic)
#define MIPSFORGE_INSTRUCTIONS(X)                                                                          \
  X(invalid, "invalid")                                                                                    \
  X(nop, "nop") X(b, "b") X(negu, "negu") X(beqz, "beqz") X(bnez, "bnez") X(move, "move") X(not_, "not") \
  X(bal, "bal")                                                                                            \
  X(j, "j") X(jal, "jal") X(beq, "beq") X(bne, "bne") X(blez, "blez") X(bgtz, "bgtz") X(addi, "addi")     \
  X(addiu, "addiu") X(slti, "slti") X(sltiu, "sltiu") X(andi, "andi") X(ori, "ori") X(xori, "xori")      \
  X(lui, "lui") X(beql, "beql") X(bnel, "bnel") X(blezl, "blezl") X(bgtzl, "bgtzl") X(daddi, "daddi")    \
  X(daddiu, "daddiu") X(ldl, "ldl") X(ldr, "ldr") X(lb, "lb") X(lh, "lh") X(lwl, "lwl") X(lw, "lw")      \
  X(lbu, "lbu") X(lhu, "lhu") X(lwr, "lwr") X(lwu, "lwu") X(sb, "sb") X(sh, "sh") X(swl, "swl")          \
  X(sw, "sw") X(sdl, "sdl") X(sdr, "sdr") X(swr, "swr") X(cache, "cache") X(ll, "ll") X(lwc1, "lwc1")    \
  X(lld, "lld") X(ldc1, "ldc1") X(ld, "ld") X(sc, "sc") X(swc1, "swc1") X(scd, "scd") X(sdc1, "sdc1")    \
  X(sd, "sd")                                                                                              \
  X(sll, "sll") X(srl, "srl") X(sra, "sra") X(sllv, "sllv") X(srlv, "srlv") X(srav, "srav") X(jr, "jr")  \
  X(jalr, "jalr") X(syscall, "syscall") X(break_, "break") X(sync, "sync") X(mfhi, "mfhi")               \
  X(mthi, "mthi") X(mflo, "mflo") X(mtlo, "mtlo") X(dsllv, "dsllv") X(dsrlv, "dsrlv") X(dsrav, "dsrav")  \
  X(mult, "mult") X(multu, "multu") X(div, "div") X(divu, "divu") X(dmult, "dmult") X(dmultu, "dmultu")  \
  X(ddiv, "ddiv") X(ddivu, "ddivu") X(add, "add") X(addu, "addu") X(sub, "sub") X(subu, "subu")          \
  X(and_, "and") X(or_, "or") X(xor_, "xor") X(nor, "nor") X(slt, "slt") X(sltu, "sltu") X(dadd, "dadd") \
  X(daddu, "daddu") X(dsub, "dsub") X(dsubu, "dsubu") X(tge, "tge") X(tgeu, "tgeu") X(tlt, "tlt")        \
  X(tltu, "tltu") X(teq, "teq") X(tne, "tne") X(dsll, "dsll") X(dsrl, "dsrl") X(dsra, "dsra")            \
  X(dsll32, "dsll32") X(dsrl32, "dsrl32") X(dsra32, "dsra32")                                             \
  X(bltz, "bltz") X(bgez, "bgez") X(bltzl, "bltzl") X(bgezl, "bgezl") X(tgei, "tgei") X(tgeiu, "tgeiu")  \
  X(tlti, "tlti") X(tltiu, "tltiu") X(teqi, "teqi") X(tnei, "tnei") X(bltzal, "bltzal")                  \
  X(bgezal, "bgezal") X(bltzall, "bltzall") X(bgezall, "bgezall")                                         \
  X(mfc0, "mfc0") X(dmfc0, "dmfc0") X(mtc0, "mtc0") X(dmtc0, "dmtc0") X(tlbr, "tlbr") X(tlbwi, "tlbwi")  \
  X(tlbwr, "tlbwr") X(tlbp, "tlbp") X(eret, "eret")                                                       \
  X(mfc1, "mfc1") X(dmfc1, "dmfc1") X(cfc1, "cfc1") X(mtc1, "mtc1") X(dmtc1, "dmtc1") X(ctc1, "ctc1")    \
  X(bc1f, "bc1f") X(bc1t, "bc1t") X(bc1fl, "bc1fl") X(bc1tl, "bc1tl")                                     \
  MIPSFORGE_FLOAT_INSTRUCTIONS(X, s) MIPSFORGE_FLOAT_INSTRUCTIONS(X, d)                                   \
  X(cvt_d_s, "cvt.d.s") X(cvt_w_s, "cvt.w.s") X(cvt_l_s, "cvt.l.s") X(cvt_s_d, "cvt.s.d")                \
  X(cvt_w_d, "cvt.w.d") X(cvt_l_d, "cvt.l.d") X(cvt_s_w, "cvt.s.w") X(cvt_d_w, "cvt.d.w")                \
  X(cvt_s_l, "cvt.s.l") X(cvt_d_l, "cvt.d.l")

// The arithmetic, rounding and compare instructions of one float format.
#define MIPSFORGE_FLOAT_INSTRUCTIONS(X, f)                                                                 \
  X(add_##f, "add." #f) X(sub_##f, "sub." #f) X(mul_##f, "mul." #f) X(div_##f, "div." #f)                \
  X(sqrt_##f, "sqrt." #f) X(abs_##f, "abs." #f) X(mov_##f, "mov." #f) X(neg_##f, "neg." #f)              \
  X(round_l_##f, "round.l." #f) X(trunc_l_##f, "trunc.l." #f) X(ceil_l_##f, "ceil.l." #f)                \
  X(floor_l_##f, "floor.l." #f) X(round_w_##f, "round.w." #f) X(trunc_w_##f, "trunc.w." #f)              \
  X(ceil_w_##f, "ceil.w." #f) X(floor_w_##f, "floor.w." #f)                                               \
  X(c_f_##f, "c.f." #f) X(c_un_##f, "c.un." #f) X(c_eq_##f, "c.eq." #f) X(c_ueq_##f, "c.ueq." #f)        \
  X(c_olt_##f, "c.olt." #f) X(c_ult_##f, "c.ult." #f) X(c_ole_##f, "c.ole." #f) X(c_ule_##f, "c.ule." #f) \
  X(c_sf_##f, "c.sf." #f) X(c_ngle_##f, "c.ngle." #f) X(c_seq_##f, "c.seq." #f) X(c_ngl_##f, "c.ngl." #f) \
  X(c_lt_##f, "c.lt." #f) X(c_nge_##f, "c.nge." #f) X(c_le_##f, "c.le." #f) X(c_ngt_##f, "c.ngt." #f)

enum class InstrId : uint16_t {
#define MIPSFORGE_ENUM(id, text) id,
  MIPSFORGE_INSTRUCTIONS(MIPSFORGE_ENUM)
#undef MIPSFORGE_ENUM
      count
};
inline constexpr size_t kInstrIdCount = static_cast<size_t>(InstrId::count);

// The mnemonic of an identifier ("invalid" for one out of range).
std::string_view instr_mnemonic(InstrId id);

// Which pseudo-instruction forms the decoder reports (process-wide).
struct DecoderOptions {
  bool pseudo_beqz = true;
  bool pseudo_bnez = true;
  bool pseudo_move = true;
  bool pseudo_not = true;
  bool pseudo_bal = true;
};
DecoderOptions decoder_options();
void set_decoder_options(const DecoderOptions& options);

// Turns off beqz, bnez, move, not and bal, so that those words decode as beq, bne, or, nor and
// bgezal, the forms the translator's tables know. Called once before any mod is translated.
void configure_instruction_decoder();

class Instruction {
 public:
  Instruction() = default;
  // `word` in host order; `vram` its console address.
  Instruction(uint32_t word, uint32_t vram);

  InstrId id() const { return id_; }
  uint32_t word() const { return word_; }
  uint32_t vram() const { return vram_; }
  int rs() const { return (word_ >> 21) & 31; }
  int rt() const { return (word_ >> 16) & 31; }
  int rd() const { return (word_ >> 11) & 31; }
  int sa() const { return (word_ >> 6) & 31; }
  int fd() const { return sa(); }
  int fs() const { return rd(); }
  int ft() const { return rt(); }
  uint16_t imm16() const { return static_cast<uint16_t>(word_); }
  int32_t simm16() const { return static_cast<int16_t>(word_); }

  bool valid() const { return id_ != InstrId::invalid; }
  bool writes_rd() const;
  bool writes_rt() const;
  // A conditional or unconditional branch (pc-relative), not `j` or `jal`.
  bool is_branch() const;
  // pc + 4 + 4 * imm for branches; the 256 MiB region of pc + 4 for `j` and `jal`; 0 otherwise.
  uint32_t branch_target() const;
  std::string_view mnemonic() const { return instr_mnemonic(id_); }
  // "mnemonic operands"; a non-empty `immediate` replaces the immediate or target operand.
  std::string disassemble(std::string_view immediate = {}) const;

 private:
  uint32_t word_ = 0;
  uint32_t vram_ = 0;
  InstrId id_ = InstrId::invalid;
};

}  // namespace Mipsforge
