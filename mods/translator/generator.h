#pragma once
// The abstract code generator that the translator drives, instruction by instruction, and the
// operation records its requests carry. The records are made from the instruction tables
// (mods/translator/tables.h) and each instruction's fields.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mods/translator/analysis.h"
#include "mods/translator/context.h"
#include "mods/translator/decoder.h"

namespace Mipsforge {

// How an operand is reached. General registers are 64-bit slots (register 0 reads as 0); float
// registers are slots viewed as single (_s), double (_d), a word following the float-register
// mode (_w) or a 64-bit integer (_l).
enum class OperandKind : int32_t {
  rd, rs, rt,
  fd_s, fs_s, ft_s,
  fd_d, fs_d, ft_d,
  fd_w, fs_w, ft_w,
  fd_spare, fs_spare, ft_spare,  // in no table row
  fd_l, fs_l, ft_l,
  imm_u16, imm_s16, sa, sa_plus_32, fpu_flag, hi, lo, zero,
};

enum class UnaryKind : int32_t {
  none, to_s32, to_u32, to_s64, to_u64, lui, mask5, mask6, to_int32,
  neg_s, neg_d, abs_s, abs_d, sqrt_s, sqrt_d,
  cvt_s_w, cvt_w_s, cvt_d_w, cvt_w_d, cvt_d_s, cvt_s_d, cvt_d_l, cvt_l_d, cvt_s_l, cvt_l_s,
  trunc_w_s, trunc_w_d, trunc_l_s, trunc_l_d, round_w_s, round_w_d, round_l_s, round_l_d,
  ceil_w_s, ceil_w_d, ceil_l_s, ceil_l_d, floor_w_s, floor_w_d, floor_l_s, floor_l_d,
};

enum class BinaryKind : int32_t {
  add32, sub32, add64, sub64, fadd_s, fadd_d, fsub_s, fsub_d, fmul_s, fmul_d, fdiv_s, fdiv_d,
  and64, or64, nor64, xor64, sll32, sll64, srl32, srl64, sra32, sra64,
  equal, not_equal, less, less_equal, greater, greater_equal,
  equal_s, less_s, less_equal_s, equal_d, less_d, less_equal_d,
  load_d, load_w, load_wu, load_h, load_hu, load_b, load_bu, load_dl, load_dr, load_wl, load_wr,
  unmapped, false_flag,
  // The float compares that also hold when an operand is NaN (c.un, c.ueq, c.ult, c.ule and their
  // signalling sisters); the ordered ones above are false then. Behind false_flag, so that the
  // kinds before keep their numbers.
  unordered_s, unordered_or_equal_s, unordered_or_less_s, unordered_or_less_equal_s,
  unordered_d, unordered_or_equal_d, unordered_or_less_d, unordered_or_less_equal_d,
};
inline constexpr size_t kBinaryKindCount = static_cast<size_t>(BinaryKind::unordered_or_less_equal_d) + 1;

enum class StoreKind : int32_t {
  store_d, store_dl, store_dr, store_w, store_wl, store_wr, store_h, store_b, store_d_float, store_w_float,
};

struct BinaryOperation {
  BinaryKind kind = BinaryKind::add32;
  OperandKind output = OperandKind::rd;
  UnaryKind transform1 = UnaryKind::none;
  UnaryKind transform2 = UnaryKind::none;
  OperandKind operand1 = OperandKind::rs;
  OperandKind operand2 = OperandKind::rt;
  bool operator==(const BinaryOperation&) const = default;
};

struct UnaryOperation {
  UnaryKind kind = UnaryKind::none;
  OperandKind output = OperandKind::rd;
  OperandKind input = OperandKind::rs;
  bool operator==(const UnaryOperation&) const = default;
};

// The address of a store is always rs plus the sign-extended immediate (or a LO16 relocation).
struct StoreOperation {
  StoreKind kind = StoreKind::store_w;
  OperandKind value = OperandKind::rt;
  bool operator==(const StoreOperation&) const = default;
};

struct BranchCondition {
  BinaryKind kind = BinaryKind::equal;  // equal .. greater_equal
  UnaryKind transform1 = UnaryKind::none;  // to_s64 for a signed comparison
  UnaryKind transform2 = UnaryKind::none;
  OperandKind operand1 = OperandKind::rs;
  OperandKind operand2 = OperandKind::rt;
  bool operator==(const BranchCondition&) const = default;
};

struct InstructionFields {
  int32_t rd = 0, rs = 0, rt = 0, sa = 0;
  int32_t fd = 0, fs = 0, ft = 0;
  int32_t cop1_control = 0;
  int16_t imm16 = 0;
  bool reloc_tag_as_reference = false;  // the relocation names a game section, not the mod's
  uint8_t reloc_type = 0;               // 0 none, or kRelocMips26 / kRelocMipsHi16 / kRelocMipsLo16
  uint16_t reloc_section_index = 0;
  uint32_t reloc_target_section_offset = 0;
  bool operator==(const InstructionFields&) const = default;
};

class Generator {
 public:
  virtual ~Generator() = default;
  virtual void gen_binary(const BinaryOperation& op, const InstructionFields& fields) = 0;
  virtual void gen_unary(const UnaryOperation& op, const InstructionFields& fields) = 0;
  virtual void gen_store(const StoreOperation& op, const InstructionFields& fields) = 0;
  virtual void gen_function_begin(const std::string& function_name, size_t func_index) = 0;
  virtual void gen_function_finish() = 0;
  virtual void gen_call_at_address(uint32_t address) = 0;
  virtual void gen_call_through_register(int reg) = 0;
  virtual void gen_call_to_symbol(const Context& context, uint16_t section_index, size_t symbol_index,
                                  uint32_t target_section_offset) = 0;
  virtual void gen_call_to_function(const Context& context, size_t function_index) = 0;
  virtual void gen_call_by_name(const std::string& function_name) = 0;
  virtual void gen_jump(const std::string& label) = 0;
  virtual void gen_label(const std::string& label) = 0;
  virtual void gen_table_addend(const JumpTableInfo& table, int reg) = 0;
  virtual void gen_branch_begin(const BranchCondition& condition, const InstructionFields& fields) = 0;
  virtual void gen_branch_end() = 0;
  virtual void gen_table_dispatch(const Context& context, const JumpTableInfo& table, int reg) = 0;
  virtual void gen_table_case(size_t case_index, const std::string& label) = 0;
  virtual void gen_table_overflow(uint32_t instr_address, uint32_t table_address) = 0;
  virtual void gen_table_end() = 0;
  virtual void gen_return(const Context& context, size_t function_index) = 0;
  virtual void gen_float_mode_check(int fpr, OperandKind view) = 0;
  virtual void gen_nan_check(int fpr, bool is_double) = 0;
  virtual void gen_status_read(int reg) = 0;
  virtual void gen_status_write(int reg) = 0;
  virtual void gen_fcsr_read(int reg) = 0;
  virtual void gen_fcsr_write(int reg) = 0;
  virtual void gen_mul_div(InstrId id, int rs, int rt) = 0;
  virtual void gen_syscall(uint32_t instr_address) = 0;
  virtual void gen_break(uint32_t instr_address) = 0;
  virtual void gen_idle() = 0;
  virtual void gen_event(size_t event_index) = 0;
  virtual void gen_comment(const std::string& text) = 0;
  // False when gen_comment ignores its text, so the translator need not build it.
  virtual bool wants_comments() const { return true; }
};

}  // namespace Mipsforge
