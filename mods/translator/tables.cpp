/*
 * Describes, as data, what a MIPS instruction does: which operation it performs, which operands it
 * reads and writes, and which casts its inputs need first. Four tables indexed by instruction id
 * cover two-input operations (loads and compares among them), one-input operations, branch
 * conditions and stores, and the find functions return a row or null. Each table is built on its
 * first lookup and is not changed afterwards. A separate table gives each binary kind the C text,
 * a function name, an infix operator or both, that expresses it. That one can be changed, and
 * static initialization fills it, so an initializer in another source file may still find its
 * names empty.
 */
#include "mods/translator/tables.h"

#include <array>
#include <optional>
#include <utility>

namespace Mipsforge {
namespace {

using I = InstrId;
using O = OperandKind;
using U = UnaryKind;
using B = BinaryKind;
using S = StoreKind;

// An empty slot means that the table does not cover the instruction, which keeps it apart from a
// row whose fields are all zero.
template <typename Row>
using Table = std::array<std::optional<Row>, kInstrIdCount>;

// The id must be below kInstrIdCount, as nothing checks it here. A second row for the same id
// replaces the first.
template <typename Row>
void put(Table<Row>& t, InstrId id, Row row) {
  t[static_cast<size_t>(id)] = row;
}

// t1 is the cast applied to a and t2 the one applied to b. In these tables n is set only for float
// arithmetic and some float conversions, and each row that sets n sets f as well.
BinaryRow bin(B kind, O out, O a, O b, U t1 = U::none, U t2 = U::none, bool f = false, bool n = false) {
  return {{kind, out, t1, t2, a, b}, f, n};
}

const Table<BinaryRow>& binary_table() {
  static const Table<BinaryRow> t = [] {
    Table<BinaryRow> t;
    // The trapping form shares the row of its unsigned sister, so a lookup cannot tell the two
    // apart and no overflow trap is expressed.
    for (I id : {I::addu, I::add}) put(t, id, bin(B::add32, O::rd, O::rs, O::rt));
    // negu is subu with register zero as rs, so the same row yields 0 - rt.
    for (I id : {I::subu, I::sub, I::negu}) put(t, id, bin(B::sub32, O::rd, O::rs, O::rt));
    for (I id : {I::daddu, I::dadd}) put(t, id, bin(B::add64, O::rd, O::rs, O::rt));
    for (I id : {I::dsubu, I::dsub}) put(t, id, bin(B::sub64, O::rd, O::rs, O::rt));
    // Arithmetic immediates are sign-extended, logical ones further down are zero-extended: 0xFFFF
    // adds -1 in addiu but is the mask 0x000000000000FFFF in andi.
    for (I id : {I::addi, I::addiu}) put(t, id, bin(B::add32, O::rt, O::rs, O::imm_s16));
    for (I id : {I::daddi, I::daddiu}) put(t, id, bin(B::add64, O::rt, O::rs, O::imm_s16));
    put(t, I::and_, bin(B::and64, O::rd, O::rs, O::rt));
    put(t, I::or_, bin(B::or64, O::rd, O::rs, O::rt));
    put(t, I::nor, bin(B::nor64, O::rd, O::rs, O::rt));
    put(t, I::xor_, bin(B::xor64, O::rd, O::rs, O::rt));
    put(t, I::andi, bin(B::and64, O::rt, O::rs, O::imm_u16));
    put(t, I::ori, bin(B::or64, O::rt, O::rs, O::imm_u16));
    put(t, I::xori, bin(B::xor64, O::rt, O::rs, O::imm_u16));
    // Variable shifts take the value from rt and the count from rs, the reverse of the usual
    // operand order. The count must be masked because MIPS uses only its low five bits, or six for
    // 64-bit shifts: with rs = 33, sllv shifts by 1 and dsllv by 33. An unmasked count past the
    // width would be undefined in C.
    put(t, I::sllv, bin(B::sll32, O::rd, O::rt, O::rs, U::none, U::mask5));
    put(t, I::dsllv, bin(B::sll64, O::rd, O::rt, O::rs, U::none, U::mask6));
    put(t, I::srlv, bin(B::srl32, O::rd, O::rt, O::rs, U::to_u32, U::mask5));
    put(t, I::dsrlv, bin(B::srl64, O::rd, O::rt, O::rs, U::to_u64, U::mask6));
    put(t, I::srav, bin(B::sra32, O::rd, O::rt, O::rs, U::to_s64, U::mask5));
    put(t, I::dsrav, bin(B::sra64, O::rd, O::rt, O::rs, U::to_s64, U::mask6));
    // No cast is needed for a left shift: bits only move upwards, so the upper half of rt cannot
    // reach the low word that is kept.
    put(t, I::sll, bin(B::sll32, O::rd, O::rt, O::sa));
    put(t, I::dsll, bin(B::sll64, O::rd, O::rt, O::sa));
    // The sa field holds 0 to 31, so the "32" forms reach the counts 32 to 63: sa = 4 shifts by
    // 36.
    put(t, I::dsll32, bin(B::sll64, O::rd, O::rt, O::sa_plus_32));
    // srl32 and sra32 have the same operator text, so the cast on rt alone makes the shift logical
    // or arithmetic. Cutting rt to 32 bits first also keeps its upper half out of the result:
    // 0xFFFFFFFF80000000 shifted by 4 gives 0x08000000.
    put(t, I::srl, bin(B::srl32, O::rd, O::rt, O::sa, U::to_u32));
    put(t, I::dsrl, bin(B::srl64, O::rd, O::rt, O::sa, U::to_u64));
    put(t, I::dsrl32, bin(B::srl64, O::rd, O::rt, O::sa_plus_32, U::to_u64));
    // The signed 64-bit cast brings copies of the sign in from above: 0xFFFFFFFF80000000 shifted
    // by 4 has the low word 0xF8000000.
    put(t, I::sra, bin(B::sra32, O::rd, O::rt, O::sa, U::to_s64));
    put(t, I::dsra, bin(B::sra64, O::rd, O::rt, O::sa, U::to_s64));
    put(t, I::dsra32, bin(B::sra64, O::rd, O::rt, O::sa_plus_32, U::to_s64));
    // Signed and unsigned compares share the kind less, and only the casts tell them apart.
    // Without them slt and sltu would give the same answer for a negative register.
    put(t, I::slt, bin(B::less, O::rd, O::rs, O::rt, U::to_s64, U::to_s64));
    put(t, I::sltu, bin(B::less, O::rd, O::rs, O::rt, U::to_u64, U::to_u64));
    put(t, I::slti, bin(B::less, O::rt, O::rs, O::imm_s16, U::to_s64));
    // The immediate is sign-extended even for the unsigned compare, as MIPS defines it, so 0xFFFF
    // stands for the largest 64-bit value and not for 65535.
    put(t, I::sltiu, bin(B::less, O::rt, O::rs, O::imm_s16, U::to_u64));
    const std::pair<I, B> float_ops[] = {
        {I::add_s, B::fadd_s}, {I::sub_s, B::fsub_s}, {I::mul_s, B::fmul_s}, {I::div_s, B::fdiv_s},
        {I::add_d, B::fadd_d}, {I::sub_d, B::fsub_d}, {I::mul_d, B::fmul_d}, {I::div_d, B::fdiv_d}};
    for (auto [id, kind] : float_ops) {
      // A double operation added to float_ops must be added to this test too, or its row gets the
      // single-precision operands.
      const bool d = kind == B::fadd_d || kind == B::fsub_d || kind == B::fmul_d || kind == B::fdiv_d;
      put(t, id, d ? bin(kind, O::fd_d, O::fs_d, O::ft_d, U::none, U::none, true, true)
                   : bin(kind, O::fd_s, O::fs_s, O::ft_s, U::none, U::none, true, true));
    }
    // The float compares in the order of their condition field, whose low three bits say which
    // of "unordered", "equal" and "less" set the flag. A signalling form (condition bit 3)
    // compares like its quiet sister: the runtime raises no floating-point exceptions.
    struct Compare {
      // The column order matters: each row below lists the single pair, the double pair, then the
      // kind for each precision.
      I quiet_s, signalling_s, quiet_d, signalling_d;
      B kind_s, kind_d;
    };
    const Compare compares[] = {
        {I::c_f_s, I::c_sf_s, I::c_f_d, I::c_sf_d, B::false_flag, B::false_flag},
        {I::c_un_s, I::c_ngle_s, I::c_un_d, I::c_ngle_d, B::unordered_s, B::unordered_d},
        {I::c_eq_s, I::c_seq_s, I::c_eq_d, I::c_seq_d, B::equal_s, B::equal_d},
        {I::c_ueq_s, I::c_ngl_s, I::c_ueq_d, I::c_ngl_d, B::unordered_or_equal_s, B::unordered_or_equal_d},
        {I::c_olt_s, I::c_lt_s, I::c_olt_d, I::c_lt_d, B::less_s, B::less_d},
        {I::c_ult_s, I::c_nge_s, I::c_ult_d, I::c_nge_d, B::unordered_or_less_s, B::unordered_or_less_d},
        {I::c_ole_s, I::c_le_s, I::c_ole_d, I::c_le_d, B::less_equal_s, B::less_equal_d},
        {I::c_ule_s, I::c_ngt_s, I::c_ule_d, I::c_ngt_d, B::unordered_or_less_equal_s,
         B::unordered_or_less_equal_d}};
    // The result goes to the FPU flag, which bc1f and bc1t test later. For c_ult_s with a NaN
    // input, the name !isgreaterequal gives true because isgreaterequal is false for NaN; a plain
    // "<" would give false.
    for (const Compare& c : compares) {
      const BinaryRow single = bin(c.kind_s, O::fpu_flag, O::fs_s, O::ft_s, U::none, U::none, true);
      const BinaryRow dbl = bin(c.kind_d, O::fpu_flag, O::fs_d, O::ft_d, U::none, U::none, true);
      put(t, c.quiet_s, single);
      put(t, c.signalling_s, single);
      put(t, c.quiet_d, dbl);
      put(t, c.signalling_d, dbl);
    }
    const std::pair<I, B> loads[] = {{I::ld, B::load_d},   {I::lw, B::load_w},   {I::lwu, B::load_wu},
                                     {I::lh, B::load_h},   {I::lhu, B::load_hu}, {I::lb, B::load_b},
                                     {I::lbu, B::load_bu}, {I::ldl, B::load_dl}, {I::ldr, B::load_dr},
                                     {I::lwl, B::load_wl}, {I::lwr, B::load_wr}};
    // Here a and b are the base register and the signed offset, not two values to combine. The
    // left and right forms (lwl, ldr and so on) replace only part of rt, yet the row names rt only
    // as output, so the old value has to come from elsewhere.
    for (auto [id, kind] : loads) put(t, id, bin(kind, O::rt, O::rs, O::imm_s16));
    // Float loads reuse the integer load kinds and write the word or 64-bit view of ft, so the
    // bits arrive without a numeric conversion.
    put(t, I::lwc1, bin(B::load_w, O::ft_w, O::rs, O::imm_s16));
    put(t, I::ldc1, bin(B::load_d, O::ft_l, O::rs, O::imm_s16, U::none, U::none, true));
    return t;
  }();
  return t;
}

// Moves to and from HI, LO and the FPU are rows with no operation: only the choice of operands
// gives them meaning.
const Table<UnaryRow>& unary_table() {
  static const Table<UnaryRow> t = [] {
    Table<UnaryRow> t;
    auto un = [&](I id, U kind, O out, O in, bool f = false, bool n = false) { put(t, id, UnaryRow{{kind, out, in}, f, n}); };
    un(I::lui, U::lui, O::rt, O::imm_u16);
    un(I::mthi, U::none, O::hi, O::rs);
    un(I::mtlo, U::none, O::lo, O::rs);
    un(I::mfhi, U::none, O::rd, O::hi);
    un(I::mflo, U::none, O::rd, O::lo);
    un(I::mtc1, U::none, O::fs_w, O::rt);
    // MIPS sign-extends the word it moves into a 64-bit register, hence a cast here and none in
    // the 64-bit dmfc1.
    un(I::mfc1, U::to_int32, O::rt, O::fs_w);
    un(I::dmtc1, U::none, O::fs_l, O::rt);
    un(I::dmfc1, U::none, O::rt, O::fs_l);
    un(I::mov_s, U::none, O::fd_s, O::fs_s, true);
    un(I::mov_d, U::none, O::fd_d, O::fs_d, true);
    un(I::neg_s, U::neg_s, O::fd_s, O::fs_s, true, true);
    un(I::abs_s, U::abs_s, O::fd_s, O::fs_s, true, true);
    un(I::sqrt_s, U::sqrt_s, O::fd_s, O::fs_s, true, true);
    un(I::neg_d, U::neg_d, O::fd_d, O::fs_d, true, true);
    un(I::abs_d, U::abs_d, O::fd_d, O::fs_d, true, true);
    un(I::sqrt_d, U::sqrt_d, O::fd_d, O::fs_d, true, true);
    // The operand suffix must match the source and target format in the kind's name, since the
    // same FPU register is read as an integer or as a float depending on it.
    un(I::cvt_s_w, U::cvt_s_w, O::fd_s, O::fs_w, true);
    un(I::cvt_w_s, U::cvt_w_s, O::fd_w, O::fs_s, true);
    un(I::cvt_d_w, U::cvt_d_w, O::fd_d, O::fs_w, true);
    un(I::cvt_w_d, U::cvt_w_d, O::fd_w, O::fs_d, true);
    un(I::cvt_d_s, U::cvt_d_s, O::fd_d, O::fs_s, true, true);
    un(I::cvt_s_d, U::cvt_s_d, O::fd_s, O::fs_d, true, true);
    un(I::cvt_d_l, U::cvt_d_l, O::fd_d, O::fs_l, true);
    un(I::cvt_l_d, U::cvt_l_d, O::fd_l, O::fs_d, true, true);
    un(I::cvt_s_l, U::cvt_s_l, O::fd_s, O::fs_l, true);
    un(I::cvt_l_s, U::cvt_l_s, O::fd_l, O::fs_s, true, true);
    // These carry their rounding direction in the instruction and so need kinds of their own,
    // whereas MIPS rounds cvt_w by the mode in the FPU control register.
    un(I::trunc_w_s, U::trunc_w_s, O::fd_w, O::fs_s, true);
    un(I::round_w_s, U::round_w_s, O::fd_w, O::fs_s, true);
    un(I::ceil_w_s, U::ceil_w_s, O::fd_w, O::fs_s, true);
    un(I::floor_w_s, U::floor_w_s, O::fd_w, O::fs_s, true);
    un(I::trunc_w_d, U::trunc_w_d, O::fd_w, O::fs_d, true);
    un(I::round_w_d, U::round_w_d, O::fd_w, O::fs_d, true);
    un(I::ceil_w_d, U::ceil_w_d, O::fd_w, O::fs_d, true);
    un(I::floor_w_d, U::floor_w_d, O::fd_w, O::fs_d, true);
    return t;
  }();
  return t;
}

// Conditions reuse the binary kinds, so a branch compare takes its operator from the same name
// table as slt.
const Table<BranchRow>& branch_table() {
  static const Table<BranchRow> t = [] {
    Table<BranchRow> t;
    // Enters an ordinary branch and its likely form with the same condition. The last flag must
    // stay distinct, as a likely branch skips its delay slot when it is not taken.
    auto br = [&](I plain, I likely, BranchCondition c, bool link = false) {
      put(t, plain, BranchRow{c, link, false});
      put(t, likely, BranchRow{c, link, true});
    };
    br(I::beq, I::beql, {B::equal, U::none, U::none, O::rs, O::rt});
    br(I::bne, I::bnel, {B::not_equal, U::none, U::none, O::rs, O::rt});
    // Order against zero needs the signed cast: read as unsigned, 0xFFFFFFFFFFFFFFFF would count
    // as greater than zero and bgtz would be taken for -1. Equality does not depend on the sign,
    // so beq and bne have no cast.
    br(I::bgez, I::bgezl, {B::greater_equal, U::to_s64, U::none, O::rs, O::zero});
    br(I::bgtz, I::bgtzl, {B::greater, U::to_s64, U::none, O::rs, O::zero});
    br(I::blez, I::blezl, {B::less_equal, U::to_s64, U::none, O::rs, O::zero});
    br(I::bltz, I::bltzl, {B::less, U::to_s64, U::none, O::rs, O::zero});
    br(I::bgezal, I::bgezall, {B::greater_equal, U::to_s64, U::none, O::rs, O::zero}, true);
    br(I::bltzal, I::bltzall, {B::less, U::to_s64, U::none, O::rs, O::zero}, true);
    // Branch on false is "flag equals zero", branch on true "flag differs from zero".
    br(I::bc1f, I::bc1fl, {B::equal, U::none, U::none, O::fpu_flag, O::zero});
    br(I::bc1t, I::bc1tl, {B::not_equal, U::none, U::none, O::fpu_flag, O::zero});
    return t;
  }();
  return t;
}

// A row holds only the store kind and the operand whose value is written. Unlike a load row it
// does not name the base and offset.
const Table<StoreOperation>& store_table() {
  static const Table<StoreOperation> t = [] {
    Table<StoreOperation> t;
    const std::pair<I, S> rows[] = {{I::sd, S::store_d},   {I::sdl, S::store_dl}, {I::sdr, S::store_dr},
                                    {I::sw, S::store_w},   {I::swl, S::store_wl}, {I::swr, S::store_wr},
                                    {I::sh, S::store_h},   {I::sb, S::store_b}};
    for (auto [id, kind] : rows) put(t, id, StoreOperation{kind, O::rt});
    put(t, I::sdc1, StoreOperation{S::store_d_float, O::ft_l});
    put(t, I::swc1, StoreOperation{S::store_w_float, O::ft_w});
    return t;
  }();
  return t;
}

// Gives null both for an id outside the table and for an empty slot. The pointer leads into a
// static table, so callers must not free it and may keep it.
template <typename Row>
const Row* find(const Table<Row>& t, InstrId id) {
  const auto n = static_cast<size_t>(id);
  return n < t.size() && t[n] ? &*t[n] : nullptr;
}

// A static inside a function exists from its first use, so names can be set during static
// initialization whatever the order of the source files.
std::array<OperationName, kBinaryKindCount>& operation_names() {
  static std::array<OperationName, kBinaryKindCount> names;
  return names;
}

}  // namespace

const BinaryRow* find_binary_operation(InstrId id) { return find(binary_table(), id); }
const UnaryRow* find_unary_operation(InstrId id) { return find(unary_table(), id); }
const BranchRow* find_branch_condition(InstrId id) { return find(branch_table(), id); }
const StoreOperation* find_store_operation(InstrId id) { return find(store_table(), id); }

// An index out of range is silently ignored. A name set before the built-in ones are filled in is
// overwritten by them.
void set_operation_name(size_t index, std::string function_name, std::string infix) {
  if (index < kBinaryKindCount) operation_names()[index] = {std::move(function_name), std::move(infix)};
}

// The kind must be below kBinaryKindCount, as there is no check. The reference is to the live
// entry, so a later set_operation_name for that kind changes what it shows.
const OperationName& operation_name(BinaryKind kind) { return operation_names()[static_cast<size_t>(kind)]; }

// Some kinds need both parts: nor64 has "~" and "|" for ~(a | b), and sll32 has "S32" and "<<" to
// cut the shifted value back to a word. Running this again restores the listed names over any set
// since.
void build_operation_names() {
  // A word is a function name, an operator an infix operator.
  const std::pair<B, OperationName> rows[] = {
      {B::add32, {"ADD32", ""}},       {B::sub32, {"SUB32", ""}},      {B::add64, {"", "+"}},
      {B::sub64, {"", "-"}},           {B::fadd_s, {"", "+"}},         {B::fadd_d, {"", "+"}},
      {B::fsub_s, {"", "-"}},          {B::fsub_d, {"", "-"}},         {B::fmul_s, {"MUL_S", ""}},
      {B::fmul_d, {"MUL_D", ""}},      {B::fdiv_s, {"DIV_S", ""}},     {B::fdiv_d, {"DIV_D", ""}},
      {B::and64, {"", "&"}},           {B::or64, {"", "|"}},           {B::nor64, {"~", "|"}},
      {B::xor64, {"", "^"}},           {B::sll32, {"S32", "<<"}},      {B::sll64, {"", "<<"}},
      {B::srl32, {"S32", ">>"}},       {B::srl64, {"", ">>"}},         {B::sra32, {"S32", ">>"}},
      {B::sra64, {"", ">>"}},          {B::equal, {"", "=="}},         {B::not_equal, {"", "!="}},
      {B::less, {"", "<"}},            {B::less_equal, {"", "<="}},    {B::greater, {"", ">"}},
      {B::greater_equal, {"", ">="}},  {B::equal_s, {"", "=="}},       {B::less_s, {"", "<"}},
      {B::less_equal_s, {"", "<="}},   {B::equal_d, {"", "=="}},       {B::less_d, {"", "<"}},
      {B::less_equal_d, {"", "<="}},   {B::load_d, {"LD", ""}},        {B::load_w, {"MEM_W", ""}},
      {B::load_wu, {"MEM_WU", ""}},    {B::load_h, {"MEM_H", ""}},     {B::load_hu, {"MEM_HU", ""}},
      {B::load_b, {"MEM_B", ""}},      {B::load_bu, {"MEM_BU", ""}},   {B::load_dl, {"do_ldl", ""}},
      {B::load_dr, {"do_ldr", ""}},    {B::load_wl, {"do_lwl", ""}},   {B::load_wr, {"do_lwr", ""}},
      {B::unmapped, {"", ""}},         {B::false_flag, {"", ""}},
      // The compares that hold for NaN, as the quiet comparisons of C.
      {B::unordered_s, {"isunordered", ""}},           {B::unordered_d, {"isunordered", ""}},
      {B::unordered_or_equal_s, {"!islessgreater", ""}}, {B::unordered_or_equal_d, {"!islessgreater", ""}},
      {B::unordered_or_less_s, {"!isgreaterequal", ""}}, {B::unordered_or_less_d, {"!isgreaterequal", ""}},
      {B::unordered_or_less_equal_s, {"!isgreater", ""}}, {B::unordered_or_less_equal_d, {"!isgreater", ""}}};
  for (const auto& [kind, name] : rows) set_operation_name(static_cast<size_t>(kind), name.function_name, name.infix);
}

}  // namespace Mipsforge

namespace Mipsforge {
namespace {
// The name table is filled before the program's main work starts.
const bool kOperationNamesBuilt = (build_operation_names(), true);
}  // namespace
}  // namespace Mipsforge
