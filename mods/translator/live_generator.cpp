/*
 * Turns the translator's requests into x86-64 machine code in memory, emitting through one asmjit
 * assembler. Each request resolves its operands to context slots, constants or fixed registers,
 * computes in scratch registers and stores the result back, so no console register stays cached
 * between requests, apart from the compare flag, HI and LO, which live in host registers. A
 * function is opened, filled and finished before the next begins; calls between functions and jump
 * tables go through labels that may be bound later. A request that cannot be honoured sets a
 * shared failure flag instead of throwing, and the final build then yields no code. The build lays
 * out and relocates the code, copies it into executable memory and fills in the tables and call
 * sites, whose targets can be patched afterwards through a writable mapping.
 */
#include "mods/translator/live_generator.h"

#include <asmjit/x86.h>
#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#include "mods/translator/float_routines.h"

namespace Mipsforge {
namespace x86 = asmjit::x86;
using asmjit::Imm;
using asmjit::Label;

namespace {

// One allocator for every block; it has its own lock. Dual mapping keeps every page either
// writable or executable.
asmjit::JitAllocator& allocator() {
  static asmjit::JitAllocator instance([] {
    // Static because the lambda returns its address: a local would be gone by the time the
    // allocator's constructor reads it.
    static asmjit::JitAllocator::CreateParams params;
    params.options = asmjit::JitAllocatorOptions::kUseDualMapping;
    return &params;
  }());
  return instance;
}

// Frame registers: console memory base + 0x80000000, the context, the FPU compare flag, HI, LO.
const x86::Gp kMem = x86::rbx;
// kMem, kCtx, kFlag, kHi and kLo are all callee-saved registers in the System V calling
// convention, so a host call leaves them intact. For the same reason a generated function has to
// save them on entry and restore them on exit.
const x86::Gp kCtx = x86::rbp;
const x86::Gp kFlag = x86::r12;
const x86::Gp kHi = x86::r13;
const x86::Gp kLo = x86::r14;
// Float slots follow the 32 general slots of 8 bytes each: 32 * 8 = 256.
constexpr int32_t kFprBase = 256;
// The context holds a pointer at this offset, not a value; resolve loads it to reach an odd
// register in the word view.
constexpr int32_t kOddViewOffset = 528;

// Turns any asmjit error into the generator's failure flag. The handler returns normally, so
// emission carries on after an error and the result is only rejected when the build tests the
// flag. The flag must outlive this object.
class FailOnError : public asmjit::ErrorHandler {
 public:
  explicit FailOnError(bool* flag) : flag_(flag) {}
  void handleError(asmjit::Error, const char*, asmjit::BaseEmitter*) override { *flag_ = true; }

 private:
  bool* flag_;
};

// Where an operand lives.
struct Operand {
  // The default is the constant 0, which resolve hands out as it stands for general register 0 and
  // for the zero operand.
  enum class Where { constant, memory, reg } where = Where::constant;
  int64_t value = 0;
  x86::Mem mem;
  x86::Gp reg;
  // Set when only the low 32 bits of the slot belong to the operand, so that a store leaves the
  // other half alone.
  bool word_view = false;
};

bool is_gpr(OperandKind k) { return k == OperandKind::rd || k == OperandKind::rs || k == OperandKind::rt; }
bool is_word_view(OperandKind k) {
  return k == OperandKind::fd_w || k == OperandKind::fs_w || k == OperandKind::ft_w;
}

int gpr_number(OperandKind k, const InstructionFields& f) {
  return k == OperandKind::rd ? f.rd : k == OperandKind::rs ? f.rs : f.rt;
}
// fd / fs / ft of the kinds grouped in threes from fd_s.
int fpr_number(OperandKind k, const InstructionFields& f) {
  // Relies on the enum's order fd, fs, ft within each group. For fs_d the distance from fd_s is 4,
  // and 4 % 3 = 1 selects fs.
  const int which = (static_cast<int>(k) - static_cast<int>(OperandKind::fd_s)) % 3;
  return which == 0 ? f.fd : which == 1 ? f.fs : f.ft;
}

// A jump table whose labels are all bound but whose addresses are not yet known. The labels stand
// in entry order, and table points to the native array that the emitted dispatch reads; the build
// fills it.
struct JumpTableRecord {
  std::vector<Label> labels;
  uint64_t* table = nullptr;
};

struct CallSite {
  // For a reference call, the section index in the low 32 bits and the offset within that section
  // in the high 32 bits.
  uint64_t key = 0;
  Label label;  // at the call's `mov rax, imm64`
};

struct OutOfRangeStub {
  // Points to a separately allocated string owned by the state's names and later by the output.
  // The emitted code holds the address of its characters, so the string must not move or be freed
  // while the code can run.
  std::string* name = nullptr;
  uint32_t instr_address = 0;
  uint32_t table_address = 0;
  Label label;
};

}  // namespace

// Everything that accumulates between the first request and the build. The error handler is
// declared before the code holder, and the holder before the assembler, so they are destroyed in
// the reverse order and neither is left pointing at a dead object.
struct LiveGeneratorState {
  explicit LiveGeneratorState(size_t num_funcs, bool* failed) : errors(failed) {
    code.init(asmjit::Environment::host());
    code.setErrorHandler(&errors);
    code.attach(&a);
    starts.resize(num_funcs);
    begun.resize(num_funcs, false);
  }
  FailOnError errors;
  asmjit::CodeHolder code;
  x86::Assembler a;

  std::string function_name;
  struct NamedLabel {
    Label label;
    // False while the label has only been jumped to. A label still unplaced at the end of its
    // function is an error.
    bool placed = false;
  };
  std::map<std::string, NamedLabel> labels;  // of the current function
  // Entry labels by function index. They are created on first use, by a call or by the function
  // itself, so a call may come before its target is generated.
  std::vector<Label> starts;
  // Tells a function that was really generated from one whose label exists only because something
  // calls it.
  std::vector<bool> begun;
  std::vector<std::pair<size_t, Label>> direct_calls;  // for the build's check
  // Label names and native array of each dispatch in the current function. They are matched with
  // labels at the function's end, because the cases usually follow the dispatch.
  std::vector<std::pair<std::vector<std::string>, uint64_t*>> pending_tables;
  std::vector<JumpTableRecord> tables;
  // Owns the native jump tables. Each is its own allocation, since the code embeds its address and
  // growth of this vector must not move it.
  std::vector<std::unique_ptr<uint64_t[]>> table_storage;
  std::vector<std::unique_ptr<std::string>> names;
  std::vector<CallSite> reference_calls;
  std::vector<std::pair<uint64_t, Label>> import_calls;
  std::vector<OutOfRangeStub> stubs;
  // The label just past the open conditional body. There is room for one, so conditional bodies
  // cannot nest.
  std::optional<Label> open_branch;
  bool in_function = false;

  Label start_label(size_t index) {
    if (!starts[index].isValid()) starts[index] = a.newLabel();
    return starts[index];
  }
};

namespace {

// The emitting half of the generator: operand resolution and the shared sequences.
class Emit {
 public:
  Emit(LiveGeneratorState& s, const LiveGeneratorInputs& in, bool& failed) : s_(s), a_(s.a), in_(in), failed_(failed) {}

  void fail() { failed_ = true; }

  // Finds where an operand lives; nullopt means an unsupported kind or a register number outside 0
  // to 31. It can emit code: an odd word view loads a pointer into temp, and the returned operand
  // is valid only while temp keeps that value. A host call may overwrite temp, so the operand must
  // be resolved again after one.
  std::optional<Operand> resolve(OperandKind k, const InstructionFields& f, x86::Gp temp) {
    Operand op;
    const auto in_range = [](int n) { return n >= 0 && n < 32; };
    switch (k) {
      case OperandKind::rd:
      case OperandKind::rs:
      case OperandKind::rt: {
        const int n = gpr_number(k, f);
        if (!in_range(n)) return std::nullopt;
        // Register 0 becomes the constant 0, which reads correctly but makes store fail. Callers
        // therefore discard writes to it beforehand.
        if (n == 0) return op;
        op.where = Operand::Where::memory;
        op.mem = x86::qword_ptr(kCtx, 8 * n);
        return op;
      }
      case OperandKind::fd_s: case OperandKind::fs_s: case OperandKind::ft_s:
      case OperandKind::fd_d: case OperandKind::fs_d: case OperandKind::ft_d:
      case OperandKind::fd_l: case OperandKind::fs_l: case OperandKind::ft_l: {
        const int n = fpr_number(k, f);
        if (!in_range(n)) return std::nullopt;
        op.where = Operand::Where::memory;
        op.mem = x86::qword_ptr(kCtx, kFprBase + 8 * n);
        return op;
      }
      case OperandKind::fd_w: case OperandKind::fs_w: case OperandKind::ft_w: {
        const int n = fpr_number(k, f);
        if (!in_range(n)) return std::nullopt;
        op.where = Operand::Where::memory;
        op.word_view = true;
        // An even register's word is the low half of its own slot. An odd one is reached through
        // the context's pointer with the index of the even register below it: f5 is at pointer + 8
        // * 4 = pointer + 32.
        if (n % 2 == 0) {
          op.mem = x86::qword_ptr(kCtx, kFprBase + 8 * n);
        } else {
          a_.mov(temp, x86::qword_ptr(kCtx, kOddViewOffset));
          op.mem = x86::qword_ptr(temp, 8 * (n - 1));
        }
        return op;
      }
      // The same field is widened in two ways: 0xFFFF becomes 65535 here and -1 for imm_s16.
      case OperandKind::imm_u16: op.value = static_cast<uint16_t>(f.imm16); return op;
      case OperandKind::imm_s16: op.value = f.imm16; return op;
      case OperandKind::sa: op.value = f.sa; return op;
      case OperandKind::sa_plus_32: op.value = static_cast<int64_t>(f.sa) + 32; return op;
      case OperandKind::fpu_flag: op.where = Operand::Where::reg; op.reg = kFlag; return op;
      case OperandKind::hi: op.where = Operand::Where::reg; op.reg = kHi; return op;
      case OperandKind::lo: op.where = Operand::Where::reg; op.reg = kLo; return op;
      case OperandKind::zero: return op;
      default: return std::nullopt;
    }
  }

  // May emit an xor, which changes the processor flags, so operands have to be loaded before the
  // compare whose flags are used.
  void load64(x86::Gp dst, const Operand& op) {
    switch (op.where) {
      case Operand::Where::constant:
        // Writing a 32-bit register clears the upper half as well, so the short xor zeroes all 64
        // bits.
        if (op.value == 0) a_.xor_(dst.r32(), dst.r32()); else a_.mov(dst, Imm(op.value));
        break;
      case Operand::Where::memory: a_.mov(dst, op.mem); break;
      case Operand::Where::reg: a_.mov(dst, op.reg); break;
    }
  }
  // Loads the low 32 bits and clears the upper half of dst. On a little-endian host the low word
  // sits at the slot's own address, so shrinking the access size is enough.
  void load32(x86::Gp dst, const Operand& op) {
    switch (op.where) {
      case Operand::Where::constant: a_.mov(dst.r32(), Imm(static_cast<uint32_t>(op.value))); break;
      case Operand::Where::memory: { x86::Mem m = op.mem; m.setSize(4); a_.mov(dst.r32(), m); break; }
      case Operand::Where::reg: a_.mov(dst.r32(), op.reg.r32()); break;
    }
  }
  // A word view takes the low 32 bits; everything else the 64-bit value.
  void store(const Operand& dst, x86::Gp src) {
    switch (dst.where) {
      case Operand::Where::constant: fail(); break;
      case Operand::Where::memory:
        if (dst.word_view) { x86::Mem m = dst.mem; m.setSize(4); a_.mov(m, src.r32()); }
        else a_.mov(dst.mem, src);
        break;
      case Operand::Where::reg: a_.mov(dst.reg, src); break;
    }
  }
  // Writes 32 bits and keeps the upper half of the slot, as single-precision results need. Fixed
  // registers and constants are refused.
  void store32(const Operand& dst, x86::Gp src) {
    if (dst.where != Operand::Where::memory) { fail(); return; }
    x86::Mem m = dst.mem;
    m.setSize(4);
    a_.mov(m, src.r32());
  }

  // rdi, rsi <- console memory base, context.
  void pair() {
    // Undoes the 0x80000000 bias of kMem. The displacement is written as -0x7FFFFFFF - 1 because
    // the literal 0x80000000 is unsigned in C++ and negating it would not give a negative number.
    a_.lea(x86::rdi, x86::ptr(kMem, -0x7FFFFFFF - 1));
    a_.mov(x86::rsi, kCtx);
  }
  // Goes through rax, so any host address is in reach, and the routine's result comes back there
  // too. Scratch registers, including r8 and r9 used as operand temporaries, do not survive the
  // call.
  void call_host(const void* target) {
    a_.mov(x86::rax, Imm(reinterpret_cast<uint64_t>(target)));
    a_.call(x86::rax);
  }
  // Calls the hook runner with the memory base, the context and the hook's slot number in rdx.
  void hook_call(size_t slot) {
    if (in_.run_hook == nullptr) { fail(); return; }
    pair();
    a_.mov(x86::rdx, Imm(static_cast<uint64_t>(slot)));
    call_host(reinterpret_cast<const void*>(in_.run_hook));
  }
  // Pops in the exact reverse of the pushes in gen_function_begin; the two sequences must change
  // together.
  void epilogue() {
    a_.pop(kLo);
    a_.pop(kHi);
    a_.pop(kFlag);
    a_.pop(kCtx);
    a_.pop(kMem);
    a_.ret();
  }

  // rcx <- the console address of a relocation's section plus its target offset, sign-extended
  // from 16 bits (the low half of an address). False when the section cannot be reached.
  bool section_address(const InstructionFields& f, x86::Gp dst) {
    // Leaves the whole address in dst and overwrites r10; each caller then takes the low or high
    // half itself. A reference relocation indexes the reference table. Otherwise the index is
    // first mapped through original_section_indices when that list is not empty.
    size_t index = f.reloc_section_index;
    const int32_t* table = in_.local_section_addresses;
    size_t count = in_.local_section_count;
    if (f.reloc_tag_as_reference) {
      table = in_.reference_section_addresses;
      count = in_.reference_section_count;
    } else if (!in_.original_section_indices.empty()) {
      if (index >= in_.original_section_indices.size()) return false;
      index = in_.original_section_indices[index] & 0xFFFF;
    }
    if (table == nullptr || index >= count) return false;
    // Embeds the address of the table entry, not its value, so the section address is read each
    // time the code runs. The table must therefore stay in place for as long as the code is used.
    a_.mov(x86::r10, Imm(reinterpret_cast<uint64_t>(table + index)));
    a_.movsxd(dst, x86::dword_ptr(x86::r10));
    if (f.reloc_target_section_offset != 0) {
      // Goes through a register because the offset is an unsigned 32-bit value, while an immediate
      // operand of a 64-bit add would be sign-extended.
      a_.mov(x86::r10, Imm(static_cast<uint64_t>(f.reloc_target_section_offset)));
      a_.add(dst, x86::r10);
    }
    return true;
  }

  LiveGeneratorState& s_;
  x86::Assembler& a_;
  const LiveGeneratorInputs& in_;
  bool& failed_;
};

// The accepted transforms emit no instructions of their own. On operand 1, to_s64 selects the
// signed form of an integer compare, and the 32-bit operations narrow their inputs by using 32-bit
// registers.
bool transform1_ok(UnaryKind t) {
  return t == UnaryKind::none || t == UnaryKind::to_u32 || t == UnaryKind::to_s64 || t == UnaryKind::to_u64;
}
// mask5 and mask6 need no code because x86 masks the count in cl itself, with 31 for a 32-bit
// shift and 63 for a 64-bit one. The exception is sra32, which shifts 64 bits and masks
// explicitly.
bool transform2_ok(UnaryKind t) {
  return t == UnaryKind::none || t == UnaryKind::to_s64 || t == UnaryKind::to_u64 || t == UnaryKind::mask5 ||
         t == UnaryKind::mask6;
}

// True for a result aimed at general register 0, for which nothing is emitted. Float register 0 is
// an ordinary register and is never dropped.
bool dropped(OperandKind output, const InstructionFields& f) { return is_gpr(output) && gpr_number(output, f) == 0; }

}  // namespace

LiveGenerator::LiveGenerator(size_t num_funcs, LiveGeneratorInputs inputs)
    : inputs_(std::move(inputs)), state_(std::make_unique<LiveGeneratorState>(num_funcs, &failed_)) {}

LiveGenerator::~LiveGenerator() = default;

// Sets up the emitter e and the assembler a for one request; the cast keeps methods that do not
// use a free of an unused-variable warning.
#define EMIT Emit e(*state_, inputs_, failed_); x86::Assembler& a = state_->a; (void)a

// Emits operand loads into rax and rcx, the operation, then a store from rax. Unless noted below,
// the kinds differ only in the middle step. The request must fall inside an open function, and
// unsupported combinations set the failure flag.
void LiveGenerator::gen_binary(const BinaryOperation& op, const InstructionFields& f) {
  EMIT;
  if (!state_->in_function) return fail();
  // Word views are accepted only as the output of a 32-bit load. This also lets both inputs share
  // r9 as their temporary below, since only a word view would use it.
  if (is_word_view(op.operand1) || is_word_view(op.operand2) ||
      (is_word_view(op.output) && op.kind != BinaryKind::load_w)) {
    return fail();
  }
  if (dropped(op.output, f)) return;
  // An odd word view as output leaves its pointer in r8 until the final store, so the sequences
  // below must not touch r8 or call the host.
  const auto dst = e.resolve(op.output, f, x86::r8);
  auto lhs = e.resolve(op.operand1, f, x86::r9);
  auto rhs = e.resolve(op.operand2, f, x86::r9);
  if (!dst || !lhs || !rhs) return fail();
  const bool load = op.kind >= BinaryKind::load_d && op.kind <= BinaryKind::load_wr;
  // A LO16 relocation replaces the immediate of an add or a load. The low half of the run-time
  // address is put in rcx, sign-extended, and takes the place of operand 2.
  if (f.reloc_type != 0) {
    if (f.reloc_type != kRelocMipsLo16 || rhs->where != Operand::Where::constant ||
        !(op.kind == BinaryKind::add32 || op.kind == BinaryKind::add64 || load)) {
      return fail();
    }
    if (!e.section_address(f, x86::rcx)) return fail();
    a.movsx(x86::rcx, x86::cx);
    rhs = Operand{Operand::Where::reg, 0, {}, x86::rcx, false};
  }
  if (!transform1_ok(op.transform1) || !transform2_ok(op.transform2)) return fail();
  const bool is_signed = op.transform1 == UnaryKind::to_s64;

  const x86::Gp rax = x86::rax, rcx = x86::rcx, rdx = x86::rdx, rsi = x86::rsi;
  // Operand 2 first: operand 1 may be rcx-free only after this.
  auto load_both = [&] {
    // rcx already holds the relocated low half, so only operand 1 is loaded.
    if (rhs->where == Operand::Where::reg && rhs->reg == rcx) {
      e.load64(rax, *lhs);
    } else {
      e.load64(rax, *lhs);
      e.load64(rcx, *rhs);
    }
  };
  // Computes in xmm0 and xmm1, with the bits carried through rax and rcx. A single-precision
  // result replaces only the low half of its slot; a double replaces all of it. SSE arithmetic
  // follows the thread's current rounding mode.
  auto float_op = [&](bool dbl, auto emit) {
    if (dst->where != Operand::Where::memory) return fail();
    if (dbl) { e.load64(rax, *lhs); e.load64(rcx, *rhs); a.movq(x86::xmm0, rax); a.movq(x86::xmm1, rcx); }
    else { e.load32(rax, *lhs); e.load32(rcx, *rhs); a.movd(x86::xmm0, x86::eax); a.movd(x86::xmm1, x86::ecx); }
    emit();
    if (dbl) { a.movq(rax, x86::xmm0); e.store(*dst, rax); }
    else { a.movd(x86::eax, x86::xmm0); e.store32(*dst, rax); }
  };
  // Must come straight after the compare, as setcc reads its flags. The byte is widened to a full
  // 0 or 1 before it is stored.
  auto set_flag = [&](auto setcc) {
    setcc();
    a.movzx(x86::eax, x86::al);
    e.store(*dst, rax);
  };
  // The R4300's compare conditions. ucomiss / ucomisd of a and b set ZF, PF and CF for an
  // unordered pair, ZF for equal and CF for a below b, so the conditions that hold for NaN read
  // the flags of that compare directly; the ordered ones compare b with a, where "above" and
  // "above or equal" are false for an unordered pair, or mask "equal" with "not unordered".
  enum class FloatCondition { equal, less, less_equal, unordered, unordered_or_equal, unordered_or_less,
                              unordered_or_less_equal };
  auto float_compare = [&](bool dbl, FloatCondition condition) {
    if (dbl) { e.load64(rax, *lhs); e.load64(rcx, *rhs); a.movq(x86::xmm0, rax); a.movq(x86::xmm1, rcx); }
    else { e.load32(rax, *lhs); e.load32(rcx, *rhs); a.movd(x86::xmm0, x86::eax); a.movd(x86::xmm1, x86::ecx); }
    const bool swapped = condition == FloatCondition::less || condition == FloatCondition::less_equal;
    // For 1.0 < 2.0 the compare is of 2.0 with 1.0, which is "above" and gives 1. With a NaN on
    // either side the carry flag is set, so neither "above" nor "above or equal" holds.
    if (swapped) {
      if (dbl) a.ucomisd(x86::xmm1, x86::xmm0); else a.ucomiss(x86::xmm1, x86::xmm0);
    } else {
      if (dbl) a.ucomisd(x86::xmm0, x86::xmm1); else a.ucomiss(x86::xmm0, x86::xmm1);
    }
    switch (condition) {
      // An unordered pair also sets ZF, so sete alone would report NaN as equal; the parity test
      // removes that case. cl is free here because operand 2 is already in an xmm register.
      case FloatCondition::equal:
        a.sete(x86::al);
        a.setnp(x86::cl);
        a.and_(x86::al, x86::cl);
        break;
      case FloatCondition::less: a.seta(x86::al); break;
      case FloatCondition::less_equal: a.setae(x86::al); break;
      case FloatCondition::unordered: a.setp(x86::al); break;
      case FloatCondition::unordered_or_equal: a.sete(x86::al); break;
      case FloatCondition::unordered_or_less: a.setb(x86::al); break;
      case FloatCondition::unordered_or_less_equal: a.setbe(x86::al); break;
    }
    a.movzx(x86::eax, x86::al);
    e.store(*dst, rax);
  };

  switch (op.kind) {
    // 32-bit results are kept sign-extended in their 64-bit slots. 0x7FFFFFFF + 1 wraps to
    // 0x80000000 and is stored as 0xFFFFFFFF80000000, with no overflow trap.
    case BinaryKind::add32: case BinaryKind::sub32:
      load_both();
      if (op.kind == BinaryKind::add32) a.add(x86::eax, x86::ecx); else a.sub(x86::eax, x86::ecx);
      a.movsxd(rax, x86::eax);
      e.store(*dst, rax);
      break;
    case BinaryKind::add64: load_both(); a.add(rax, rcx); e.store(*dst, rax); break;
    case BinaryKind::sub64: load_both(); a.sub(rax, rcx); e.store(*dst, rax); break;
    case BinaryKind::and64: load_both(); a.and_(rax, rcx); e.store(*dst, rax); break;
    case BinaryKind::or64: load_both(); a.or_(rax, rcx); e.store(*dst, rax); break;
    case BinaryKind::xor64: load_both(); a.xor_(rax, rcx); e.store(*dst, rax); break;
    case BinaryKind::nor64: load_both(); a.or_(rax, rcx); a.not_(rax); e.store(*dst, rax); break;
    case BinaryKind::fadd_s: float_op(false, [&] { a.addss(x86::xmm0, x86::xmm1); }); break;
    case BinaryKind::fadd_d: float_op(true, [&] { a.addsd(x86::xmm0, x86::xmm1); }); break;
    case BinaryKind::fsub_s: float_op(false, [&] { a.subss(x86::xmm0, x86::xmm1); }); break;
    case BinaryKind::fsub_d: float_op(true, [&] { a.subsd(x86::xmm0, x86::xmm1); }); break;
    case BinaryKind::fmul_s: float_op(false, [&] { a.mulss(x86::xmm0, x86::xmm1); }); break;
    case BinaryKind::fmul_d: float_op(true, [&] { a.mulsd(x86::xmm0, x86::xmm1); }); break;
    case BinaryKind::fdiv_s: float_op(false, [&] { a.divss(x86::xmm0, x86::xmm1); }); break;
    case BinaryKind::fdiv_d: float_op(true, [&] { a.divsd(x86::xmm0, x86::xmm1); }); break;
    // The count is taken modulo 32, so 33 shifts by 1. The result is sign-extended even after a
    // logical right shift, which matters when the count is 0 and bit 31 is set.
    case BinaryKind::sll32: case BinaryKind::srl32:
      load_both();
      if (op.kind == BinaryKind::sll32) a.shl(x86::eax, x86::cl); else a.shr(x86::eax, x86::cl);
      a.movsxd(rax, x86::eax);
      e.store(*dst, rax);
      break;
    // The 64-bit shifts take the count modulo 64, so an operand of sa + 32, up to 63, works
    // unchanged.
    case BinaryKind::sll64: load_both(); a.shl(rax, x86::cl); e.store(*dst, rax); break;
    case BinaryKind::srl64: load_both(); a.shr(rax, x86::cl); e.store(*dst, rax); break;
    case BinaryKind::sra64: load_both(); a.sar(rax, x86::cl); e.store(*dst, rax); break;
    // Shifts the whole 64-bit slot, so bits above 31 move into the result. 0x180000000 shifted by
    // 4 gives 0x18000000, where a 32-bit shift would give 0xF8000000. The explicit mask is needed
    // because a 64-bit shift would accept counts up to 63.
    case BinaryKind::sra32:
      load_both();
      a.and_(x86::ecx, 31);
      a.sar(rax, x86::cl);
      a.movsxd(rax, x86::eax);
      e.store(*dst, rax);
      break;
    case BinaryKind::equal: load_both(); a.cmp(rax, rcx); set_flag([&] { a.sete(x86::al); }); break;
    case BinaryKind::not_equal: load_both(); a.cmp(rax, rcx); set_flag([&] { a.setne(x86::al); }); break;
    case BinaryKind::less:
      load_both(); a.cmp(rax, rcx);
      set_flag([&] { if (is_signed) a.setl(x86::al); else a.setb(x86::al); });
      break;
    case BinaryKind::less_equal:
      load_both(); a.cmp(rax, rcx);
      set_flag([&] { if (is_signed) a.setle(x86::al); else a.setbe(x86::al); });
      break;
    case BinaryKind::greater:
      load_both(); a.cmp(rax, rcx);
      set_flag([&] { if (is_signed) a.setg(x86::al); else a.seta(x86::al); });
      break;
    case BinaryKind::greater_equal:
      load_both(); a.cmp(rax, rcx);
      set_flag([&] { if (is_signed) a.setge(x86::al); else a.setae(x86::al); });
      break;
    case BinaryKind::equal_s: float_compare(false, FloatCondition::equal); break;
    case BinaryKind::less_s: float_compare(false, FloatCondition::less); break;
    case BinaryKind::less_equal_s: float_compare(false, FloatCondition::less_equal); break;
    case BinaryKind::equal_d: float_compare(true, FloatCondition::equal); break;
    case BinaryKind::less_d: float_compare(true, FloatCondition::less); break;
    case BinaryKind::less_equal_d: float_compare(true, FloatCondition::less_equal); break;
    case BinaryKind::unordered_s: float_compare(false, FloatCondition::unordered); break;
    case BinaryKind::unordered_or_equal_s: float_compare(false, FloatCondition::unordered_or_equal); break;
    case BinaryKind::unordered_or_less_s: float_compare(false, FloatCondition::unordered_or_less); break;
    case BinaryKind::unordered_or_less_equal_s: float_compare(false, FloatCondition::unordered_or_less_equal); break;
    case BinaryKind::unordered_d: float_compare(true, FloatCondition::unordered); break;
    case BinaryKind::unordered_or_equal_d: float_compare(true, FloatCondition::unordered_or_equal); break;
    case BinaryKind::unordered_or_less_d: float_compare(true, FloatCondition::unordered_or_less); break;
    case BinaryKind::unordered_or_less_equal_d: float_compare(true, FloatCondition::unordered_or_less_equal); break;
    case BinaryKind::load_d:
      // Console memory is kept as 32-bit words in host byte order, so a 64-bit read arrives with
      // its two words exchanged. The words 0x11223344 and 0x55667788 read as 0x5566778811223344,
      // and rotating by 32 gives 0x1122334455667788.
      load_both(); a.add(rax, rcx);
      a.mov(rax, x86::qword_ptr(kMem, rax));
      a.rol(rax, 32);
      e.store(*dst, rax);
      break;
    case BinaryKind::load_w: load_both(); a.add(rax, rcx); a.movsxd(rax, x86::dword_ptr(kMem, rax)); e.store(*dst, rax); break;
    case BinaryKind::load_wu: load_both(); a.add(rax, rcx); a.mov(x86::eax, x86::dword_ptr(kMem, rax)); e.store(*dst, rax); break;
    case BinaryKind::load_h: case BinaryKind::load_hu:
      // Within a word the halfwords lie in the opposite order to the console's: offset 0 is found
      // at host offset 2, and 2 at 0. The flip is applied to the complete address, after the
      // addition.
      load_both(); a.add(rax, rcx); a.xor_(rax, 2);
      if (op.kind == BinaryKind::load_h) a.movsx(rax, x86::word_ptr(kMem, rax)); else a.movzx(x86::eax, x86::word_ptr(kMem, rax));
      e.store(*dst, rax);
      break;
    case BinaryKind::load_b: case BinaryKind::load_bu:
      // The bytes of a word are reversed in host memory, so console offset 0 is at host offset 3
      // and offset 1 at 2.
      load_both(); a.add(rax, rcx); a.xor_(rax, 3);
      if (op.kind == BinaryKind::load_b) a.movsx(rax, x86::byte_ptr(kMem, rax)); else a.movzx(x86::eax, x86::byte_ptr(kMem, rax));
      e.store(*dst, rax);
      break;
    // Unaligned loads read the aligned word or doubleword around the address, shift it and merge
    // it with the old register under a mask. With memory word 0x11223344 and offset 1, load_wl
    // shifts left by 8 and gives 0x223344 followed by the register's low byte. load_wr shifts
    // right by (3 - 1) * 8 = 16 and replaces the low 16 bits with 0x1122.
    case BinaryKind::load_wl: case BinaryKind::load_wr: case BinaryKind::load_dl: case BinaryKind::load_dr: {
      const bool word = op.kind == BinaryKind::load_wl || op.kind == BinaryKind::load_wr;
      const bool left = op.kind == BinaryKind::load_wl || op.kind == BinaryKind::load_dl;
      const int m = word ? 3 : 7;
      if (dst->where != Operand::Where::memory) return fail();
      load_both();
      a.add(rax, rcx);
      a.mov(rcx, rax);
      a.and_(rcx, m);
      a.and_(rax, ~m);
      if (word) { a.movsxd(rax, x86::dword_ptr(kMem, rax)); }
      else { a.mov(rax, x86::qword_ptr(kMem, rax)); a.rol(rax, 32); }
      if (!left) { a.neg(rcx); a.add(rcx, m); }
      a.shl(rcx, 3);
      if (word) {
        a.mov(x86::edx, 0xFFFFFFFF);
        if (left) a.shl(x86::edx, x86::cl); else a.shr(x86::edx, x86::cl);
        // Sign-extending the mask decides who owns the upper 32 bits. For load_wl, and for load_wr
        // with shift 0, the mask's bit 31 is set and the loaded word's sign fills them. For
        // load_wr with a larger shift they keep the register's old value.
        a.movsxd(rdx, x86::edx);
      } else {
        a.mov(rdx, -1);
        if (left) a.shl(rdx, x86::cl); else a.shr(rdx, x86::cl);
      }
      if (left) a.shl(rax, x86::cl); else a.shr(rax, x86::cl);
      if (op.kind == BinaryKind::load_wl) a.movsxd(rax, x86::eax);
      a.and_(rax, rdx);
      a.not_(rdx);
      // The old register value is needed because the bytes outside the mask must survive.
      e.load64(rsi, *dst);
      a.and_(rdx, rsi);
      a.or_(rax, rdx);
      e.store(*dst, rax);
      break;
    }
    case BinaryKind::false_flag: a.xor_(x86::eax, x86::eax); e.store(*dst, rax); break;
    default: return fail();
  }
}

// Handles moves, sign operations, conversions and lui. Most kinds work inline through rax and
// xmm0. Roundings other than truncation call a host routine, which destroys the scratch registers.
void LiveGenerator::gen_unary(const UnaryOperation& op, const InstructionFields& f) {
  EMIT;
  if (!state_->in_function) return fail();
  if (is_word_view(op.output) && is_word_view(op.input)) return fail();
  if (dropped(op.output, f)) return;
  const auto dst = e.resolve(op.output, f, x86::r8);
  const auto src = e.resolve(op.input, f, x86::r9);
  if (!dst || !src) return fail();
  const x86::Gp rax = x86::rax, rcx = x86::rcx;
  // A HI16 relocation is valid only on lui. The sign-extended low half is subtracted so that the
  // later LO16 addition restores the address. For 0x80128000 the low half counts as -0x8000, so
  // the high part becomes 0x80130000, and 0x80130000 - 0x8000 is the address again.
  if (f.reloc_type != 0) {
    if (op.kind != UnaryKind::lui || op.input != OperandKind::imm_u16 || f.reloc_type != kRelocMipsHi16) return fail();
    if (!e.section_address(f, rax)) return fail();
    a.movsx(rcx, x86::ax);
    a.sub(rax, rcx);
    e.store(*dst, rax);
    return;
  }
  // Float in xmm0 from the source's bits.
  auto src_single = [&] { e.load32(rax, *src); a.movd(x86::xmm0, x86::eax); };
  auto src_double = [&] { e.load64(rax, *src); a.movq(x86::xmm0, rax); };
  auto out_single = [&] { a.movd(x86::eax, x86::xmm0); e.store32(*dst, rax); };
  auto out_double = [&] { a.movq(rax, x86::xmm0); e.store(*dst, rax); };
  auto out_word = [&] { a.movsxd(rax, x86::eax); e.store(*dst, rax); };
  // The call may change the temporary that reaches an odd word view: the output is resolved again.
  auto routine = [&](bool dbl, bool wide, const void* fn) {
    if (dbl) src_double(); else src_single();
    e.call_host(fn);
    const auto out = e.resolve(op.output, f, x86::r8);
    // A routine returning 32 bits leaves the upper half of rax unspecified, so it is sign-extended
    // before a possible 64-bit store.
    if (!wide) a.movsxd(rax, x86::eax);
    e.store(*out, rax);
  };
#define ROUTINE(dbl, wide, fn) routine(dbl, wide, reinterpret_cast<const void*>(&fn))
  switch (op.kind) {
    case UnaryKind::none:
      e.load64(rax, *src);
      e.store(*dst, rax);
      break;
    case UnaryKind::to_s32: case UnaryKind::to_int32:
      e.load32(rax, *src);
      out_word();
      break;
    case UnaryKind::lui:
      if (src->where != Operand::Where::constant) return fail();
      // Shifts as unsigned 32 bits and then sign-extends: 0x8012 becomes 0xFFFFFFFF80120000.
      a.mov(rax, Imm(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(src->value) << 16))));
      e.store(*dst, rax);
      break;
    // Negation and absolute value change only the sign bit, so they are exact for zeros and NaNs
    // too and never round.
    case UnaryKind::neg_s: e.load32(rax, *src); a.xor_(x86::eax, 0x80000000); e.store32(*dst, rax); break;
    case UnaryKind::abs_s: e.load32(rax, *src); a.and_(x86::eax, 0x7FFFFFFF); e.store32(*dst, rax); break;
    // Bit instructions are used because a 64-bit xor or and cannot take a full 64-bit immediate.
    case UnaryKind::neg_d: e.load64(rax, *src); a.btc(rax, 63); e.store(*dst, rax); break;
    case UnaryKind::abs_d: e.load64(rax, *src); a.btr(rax, 63); e.store(*dst, rax); break;
    case UnaryKind::sqrt_s: src_single(); a.sqrtss(x86::xmm0, x86::xmm0); out_single(); break;
    case UnaryKind::sqrt_d: src_double(); a.sqrtsd(x86::xmm0, x86::xmm0); out_double(); break;
    case UnaryKind::cvt_s_w: e.load32(rax, *src); a.cvtsi2ss(x86::xmm0, x86::eax); out_single(); break;
    case UnaryKind::cvt_d_w: e.load32(rax, *src); a.cvtsi2sd(x86::xmm0, x86::eax); out_double(); break;
    case UnaryKind::cvt_s_l: e.load64(rax, *src); a.cvtsi2ss(x86::xmm0, rax); out_single(); break;
    case UnaryKind::cvt_d_l: e.load64(rax, *src); a.cvtsi2sd(x86::xmm0, rax); out_double(); break;
    case UnaryKind::cvt_d_s: src_single(); a.cvtss2sd(x86::xmm0, x86::xmm0); out_double(); break;
    case UnaryKind::cvt_s_d: src_double(); a.cvtsd2ss(x86::xmm0, x86::xmm0); out_single(); break;
    // The truncating conversions give 0x80000000 (0x8000000000000000) for NaN and out-of-range
    // values, the invalid result of runtime/float_convert.h.
    case UnaryKind::trunc_w_s: src_single(); a.cvttss2si(x86::eax, x86::xmm0); out_word(); break;
    case UnaryKind::trunc_w_d: src_double(); a.cvttsd2si(x86::eax, x86::xmm0); out_word(); break;
    case UnaryKind::trunc_l_s: src_single(); a.cvttss2si(rax, x86::xmm0); e.store(*dst, rax); break;
    case UnaryKind::trunc_l_d: src_double(); a.cvttsd2si(rax, x86::xmm0); e.store(*dst, rax); break;
    // The cvt conversions to integer go through the rint routines and so follow the current
    // rounding mode; round, ceil and floor have a fixed direction.
    case UnaryKind::cvt_w_s: ROUTINE(false, false, rint_s_to_s32); break;
    case UnaryKind::cvt_w_d: ROUTINE(true, false, rint_d_to_s32); break;
    case UnaryKind::cvt_l_s: ROUTINE(false, true, rint_s_to_s64); break;
    case UnaryKind::cvt_l_d: ROUTINE(true, true, rint_d_to_s64); break;
    case UnaryKind::round_w_s: ROUTINE(false, false, round_s_to_s32); break;
    case UnaryKind::round_w_d: ROUTINE(true, false, round_d_to_s32); break;
    case UnaryKind::round_l_s: ROUTINE(false, true, round_s_to_s64); break;
    case UnaryKind::round_l_d: ROUTINE(true, true, round_d_to_s64); break;
    case UnaryKind::ceil_w_s: ROUTINE(false, false, ceil_s_to_s32); break;
    case UnaryKind::ceil_w_d: ROUTINE(true, false, ceil_d_to_s32); break;
    case UnaryKind::ceil_l_s: ROUTINE(false, true, ceil_s_to_s64); break;
    case UnaryKind::ceil_l_d: ROUTINE(true, true, ceil_d_to_s64); break;
    case UnaryKind::floor_w_s: ROUTINE(false, false, floor_s_to_s32); break;
    case UnaryKind::floor_w_d: ROUTINE(true, false, floor_d_to_s32); break;
    case UnaryKind::floor_l_s: ROUTINE(false, true, floor_s_to_s64); break;
    case UnaryKind::floor_l_d: ROUTINE(true, true, floor_d_to_s64); break;
    default: return fail();
  }
#undef ROUTINE
}

// Builds the address in rax and the value in rsi, then writes. General register 0 is a valid
// source here and stores 0.
void LiveGenerator::gen_store(const StoreOperation& op, const InstructionFields& f) {
  EMIT;
  if (!state_->in_function) return fail();
  const auto value = e.resolve(op.value, f, x86::r8);
  InstructionFields base_fields = f;
  const auto base = e.resolve(OperandKind::rs, base_fields, x86::r9);
  if (!value || !base) return fail();
  const x86::Gp rax = x86::rax, rcx = x86::rcx, rdx = x86::rdx, rsi = x86::rsi;
  // The relocated low half, sign-extended, replaces the immediate. The base register is expected
  // to hold the matching high part.
  if (f.reloc_type == kRelocMipsLo16) {
    if (!e.section_address(f, rax)) return fail();
    a.movsx(rax, x86::ax);
    e.load64(rcx, *base);
    a.add(rax, rcx);
  } else if (f.reloc_type != 0) {
    return fail();
  } else {
    e.load64(rax, *base);
    if (f.imm16 != 0) a.add(rax, static_cast<int32_t>(f.imm16));
  }
  e.load64(rsi, *value);
  switch (op.kind) {
    case StoreKind::store_d: case StoreKind::store_d_float:
      // Exchanges the two words, the reverse of load_d, so that each lands in its own 32-bit cell.
      a.rol(rsi, 32);
      a.mov(x86::qword_ptr(kMem, rax), rsi);
      break;
    case StoreKind::store_w: case StoreKind::store_w_float: a.mov(x86::dword_ptr(kMem, rax), x86::esi); break;
    // Uses the same address flip as the matching loads, 2 for halfwords and 3 for bytes, so both
    // sides agree on where a console byte lives.
    case StoreKind::store_h: a.xor_(rax, 2); a.mov(x86::word_ptr(kMem, rax), x86::si); break;
    case StoreKind::store_b: a.xor_(rax, 3); a.mov(x86::byte_ptr(kMem, rax), x86::sil); break;
    // Unaligned stores rewrite the aligned unit that holds the address, keeping the bytes outside
    // the mask. With memory word 0x11223344, register 0xAABBCCDD and offset 1, store_wl shifts
    // right by 8 and writes 0x11AABBCC. store_wr shifts left by 16 and writes 0xCCDD3344.
    case StoreKind::store_wl: case StoreKind::store_wr: case StoreKind::store_dl: case StoreKind::store_dr: {
      const bool word = op.kind == StoreKind::store_wl || op.kind == StoreKind::store_wr;
      const bool left = op.kind == StoreKind::store_wl || op.kind == StoreKind::store_dl;
      const int m = word ? 3 : 7;
      a.mov(rcx, rax);
      a.and_(rcx, m);
      a.and_(rax, ~m);
      if (word) { a.movsxd(rdx, x86::dword_ptr(kMem, rax)); }
      else { a.mov(rdx, x86::qword_ptr(kMem, rax)); a.rol(rdx, 32); }
      if (!left) { a.neg(rcx); a.add(rcx, m); }
      a.shl(rcx, 3);
      if (left) a.shr(rsi, x86::cl); else a.shl(rsi, x86::cl);
      if (word) {
        a.mov(x86::r10d, 0xFFFFFFFF);
        if (left) a.shr(x86::r10d, x86::cl); else a.shl(x86::r10d, x86::cl);
      } else {
        a.mov(x86::r10, -1);
        if (left) a.shr(x86::r10, x86::cl); else a.shl(x86::r10, x86::cl);
      }
      // For the word forms the shift ran on all 64 bits, so bits of the register's upper half may
      // have moved down; the 32-bit mask removes them.
      a.and_(rsi, x86::r10);
      a.not_(x86::r10);
      a.and_(rdx, x86::r10);
      a.or_(rsi, rdx);
      if (word) { a.mov(x86::dword_ptr(kMem, rax), x86::esi); }
      else { a.rol(rsi, 32); a.mov(x86::qword_ptr(kMem, rax), rsi); }
      break;
    }
    default: return fail();
  }
}

// Binds the entry label and builds the frame. The generated function takes the memory base in rdi
// and the context in rsi.
void LiveGenerator::gen_function_begin(const std::string& function_name, size_t func_index) {
  EMIT;
  if (func_index >= state_->starts.size() || state_->in_function) return fail();
  state_->function_name = function_name;
  state_->in_function = true;
  a.bind(state_->start_label(func_index));
  state_->begun[func_index] = true;
  // Five pushes of 8 bytes plus the return address make 48, so the stack is 16-byte aligned at
  // every call made from the body. Adding or removing a push would break that.
  a.push(kMem);
  a.push(kCtx);
  a.push(kFlag);
  a.push(kHi);
  a.push(kLo);
  // The bias is added through a register because a displacement is a signed 32-bit value and
  // cannot be +0x80000000. With it, the sign-extended console address 0xFFFFFFFF80001000 plus kMem
  // lands at base + 0x1000.
  a.mov(x86::eax, 0x80000000u);
  a.lea(kMem, x86::ptr(x86::rdi, x86::rax));
  a.mov(kCtx, x86::rsi);
  // The hook runs only after kMem and kCtx are set, because its arguments are rebuilt from them.
  if (auto hook = inputs_.entry_func_hooks.find(func_index); hook != inputs_.entry_func_hooks.end()) {
    e.hook_call(hook->second);
  }
}

// Emits no instructions; it checks the function and clears the per-function state. Every label
// must be placed and no branch left open. The epilogue comes from gen_return, not from here.
void LiveGenerator::gen_function_finish() {
  LiveGeneratorState& s = *state_;
  if (!s.in_function) return fail();
  for (const auto& [name, label] : s.labels) {
    if (!label.placed) fail();
  }
  if (s.open_branch) fail();
  // Matches each table entry with a label of this function by name. It has to happen before labels
  // is cleared, and one missing target fails the whole build.
  for (auto& [names, table] : s.pending_tables) {
    JumpTableRecord record{{}, table};
    bool complete = true;
    for (const std::string& name : names) {
      const auto found = s.labels.find(name);
      if (found == s.labels.end() || !found->second.placed) {
        fail();
        complete = false;
        break;
      }
      record.labels.push_back(found->second.label);
    }
    if (complete) s.tables.push_back(std::move(record));
  }
  s.pending_tables.clear();
  // Label names are local to a function, so the next one may use the same names again.
  s.labels.clear();
  s.open_branch.reset();
  s.in_function = false;
}

// Looks up the host function for a fixed console address each time the call runs. The lookup
// destroys rdi and rsi, so pair comes after it; pair leaves the returned pointer in rax.
void LiveGenerator::gen_call_at_address(uint32_t address) {
  EMIT;
  if (!state_->in_function || inputs_.get_function == nullptr) return fail();
  a.mov(x86::edi, address);
  e.call_host(reinterpret_cast<const void*>(inputs_.get_function));
  e.pair();
  a.call(x86::rax);
}

void LiveGenerator::gen_call_through_register(int reg) {
  EMIT;
  if (!state_->in_function || inputs_.get_function == nullptr || reg < 0 || reg >= 32) return fail();
  // Only the low 32 bits of the register form the address; register 0 calls the lookup with 0.
  if (reg == 0) a.xor_(x86::edi, x86::edi); else a.mov(x86::edi, x86::dword_ptr(kCtx, 8 * reg));
  e.call_host(reinterpret_cast<const void*>(inputs_.get_function));
  e.pair();
  a.call(x86::rax);
}

// Emits a call whose target is filled in later. Import calls are recorded under the symbol index,
// the others under section and offset.
void LiveGenerator::gen_call_to_symbol(const Context&, uint16_t section_index, size_t symbol_index,
                                       uint32_t target_section_offset) {
  EMIT;
  if (!state_->in_function) return fail();
  e.pair();
  Label site = a.newLabel();
  a.bind(site);
  // mov rax, imm64 with the target patched at link time; call rax.
  const uint64_t placeholder = section_index == kImportSection ? ~uint64_t{0} : ~uint64_t{1};
  // The bytes 48 B8 begin a mov of a 64-bit immediate into rax. They are written by hand because
  // the patching needs the full ten-byte form, with the immediate 2 bytes after the label, and an
  // assembler may choose a shorter encoding.
  uint8_t bytes[10] = {0x48, 0xB8};
  std::memcpy(bytes + 2, &placeholder, 8);
  a.embed(bytes, sizeof(bytes));
  a.call(x86::rax);
  if (section_index == kImportSection) {
    state_->import_calls.emplace_back(symbol_index, site);
  } else {
    // Section 2 with offset 0x40 gives the key 0x0000004000000002.
    state_->reference_calls.push_back({section_index | (uint64_t{target_section_offset} << 32), site});
  }
}

// A direct call within this block of code. The target may still be ungenerated; the recorded index
// lets the build refuse a call to a function that was never begun.
void LiveGenerator::gen_call_to_function(const Context&, size_t function_index) {
  EMIT;
  if (!state_->in_function || function_index >= state_->starts.size()) return fail();
  e.pair();
  Label target = state_->start_label(function_index);
  a.call(target);
  state_->direct_calls.emplace_back(function_index, target);
}

// Calls by name are not supported here, so such a request fails the build.
void LiveGenerator::gen_call_by_name(const std::string&) { fail(); }

// Creates the label on its first mention, so forward jumps work; gen_label later binds the same
// entry.
void LiveGenerator::gen_jump(const std::string& label) {
  if (!state_->in_function) return fail();
  auto& named = state_->labels[label];
  if (!named.label.isValid()) named.label = state_->a.newLabel();
  state_->a.jmp(named.label);
}

void LiveGenerator::gen_label(const std::string& label) {
  if (!state_->in_function) return fail();
  auto& named = state_->labels[label];
  if (named.placed) return;  // the first placement holds
  if (!named.label.isValid()) named.label = state_->a.newLabel();
  state_->a.bind(named.label);
  named.placed = true;
}

// Emits the compare and a jump on the opposite condition that skips the body up to gen_branch_end.
// Only integer compares without relocations are accepted, and no other branch may be open.
void LiveGenerator::gen_branch_begin(const BranchCondition& c, const InstructionFields& f) {
  EMIT;
  if (!state_->in_function || state_->open_branch || c.transform2 != UnaryKind::none ||
      (c.transform1 != UnaryKind::none && c.transform1 != UnaryKind::to_s64) || is_word_view(c.operand1) ||
      is_word_view(c.operand2) || f.reloc_type != 0 || c.kind < BinaryKind::equal ||
      c.kind > BinaryKind::greater_equal) {
    return fail();
  }
  const auto lhs = e.resolve(c.operand1, f, x86::r9);
  const auto rhs = e.resolve(c.operand2, f, x86::r9);
  if (!lhs || !rhs) return fail();
  e.load64(x86::rax, *lhs);
  e.load64(x86::rcx, *rhs);
  a.cmp(x86::rax, x86::rcx);
  Label skip = a.newLabel();
  const bool is_signed = c.transform1 == UnaryKind::to_s64;
  switch (c.kind) {
    case BinaryKind::equal: a.jne(skip); break;
    case BinaryKind::not_equal: a.je(skip); break;
    case BinaryKind::less: if (is_signed) a.jge(skip); else a.jae(skip); break;
    case BinaryKind::less_equal: if (is_signed) a.jg(skip); else a.ja(skip); break;
    case BinaryKind::greater: if (is_signed) a.jle(skip); else a.jbe(skip); break;
    // Only greater_equal can arrive here, since the range check above has excluded every other
    // kind.
    default: if (is_signed) a.jl(skip); else a.jb(skip); break;
  }
  state_->open_branch = skip;
}

void LiveGenerator::gen_branch_end() {
  if (!state_->open_branch) return fail();
  state_->a.bind(*state_->open_branch);
  state_->open_branch.reset();
}

// The register holds the address of an entry in the console's table, not an index. The code takes
// its distance from the table's start, checks the range and jumps through a parallel array of host
// addresses.
void LiveGenerator::gen_table_dispatch(const Context& context, const JumpTableInfo& table, int reg) {
  EMIT;
  const size_t count = table.entries.size();
  // The count limit keeps 4 * count within a signed 32-bit immediate: 4 * 0x10000000 is
  // 0x40000000.
  if (!state_->in_function || reg < 0 || reg >= 32 || count > 0x10000000 || inputs_.switch_error == nullptr) {
    return fail();
  }
  std::vector<std::string> names;
  names.reserve(count);
  // The names must match those given to gen_label for the same targets, since the function's end
  // looks them up as strings.
  for (uint32_t target : table.entries) names.push_back(fmt::format("L_{:08X}", target));
  auto storage = std::make_unique<uint64_t[]>(count == 0 ? 1 : count);
  uint64_t* native = storage.get();
  state_->table_storage.push_back(std::move(storage));
  state_->pending_tables.emplace_back(std::move(names), native);

  if (reg == 0) a.xor_(x86::eax, x86::eax); else a.mov(x86::rax, x86::qword_ptr(kCtx, 8 * reg));
  // A relocatable section's table address is found at run time from the section table; a fixed one
  // is embedded, sign-extended as in the registers.
  const bool relocatable = table.section_index < context.sections.size() && context.sections[table.section_index].relocatable;
  if (relocatable) {
    InstructionFields f;
    f.reloc_section_index = table.section_index;
    f.reloc_target_section_offset = table.address - context.sections[table.section_index].ram_addr;
    if (!e.section_address(f, x86::rcx)) return fail();
  } else {
    a.mov(x86::rcx, Imm(static_cast<int64_t>(static_cast<int32_t>(table.address))));
  }
  a.sub(x86::rax, x86::rcx);
  // The comparison is unsigned, so an address below the table wraps to a huge distance and is
  // caught as well. With no entries every address is out of range.
  a.cmp(x86::rax, static_cast<int32_t>(4 * count));
  OutOfRangeStub stub;
  state_->names.push_back(std::make_unique<std::string>(state_->function_name));
  stub.name = state_->names.back().get();
  stub.instr_address = table.jr_address;
  stub.table_address = table.address;
  // The error path is only recorded here; the build emits it after all functions. Nothing that
  // changes the flags may be emitted between the cmp above and the jae below.
  stub.label = a.newLabel();
  a.jae(stub.label);
  state_->stubs.push_back(stub);
  // Console entries are 4 bytes and native ones 8, so the distance doubles: entry 3 is at 12 in
  // the console's table and at 24 here.
  a.add(x86::rax, x86::rax);
  a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(native)));
  a.jmp(x86::qword_ptr(x86::rcx, x86::rax));
}

// Each return emits its own hook call and epilogue. The hook must run first, while the frame
// registers still hold the memory base and context.
void LiveGenerator::gen_return(const Context&, size_t function_index) {
  EMIT;
  if (!state_->in_function) return fail();
  if (auto hook = inputs_.return_func_hooks.find(function_index); hook != inputs_.return_func_hooks.end()) {
    e.hook_call(hook->second);
  }
  e.epilogue();
}

void LiveGenerator::gen_status_read(int reg) {
  EMIT;
  if (!state_->in_function || reg < 0 || reg >= 32 || inputs_.cop0_status_read == nullptr) return fail();
  // A read into register 0 has no effect, so the host routine is not called.
  if (reg == 0) return;
  a.mov(x86::rdi, kCtx);
  e.call_host(reinterpret_cast<const void*>(inputs_.cop0_status_read));
  a.mov(x86::qword_ptr(kCtx, 8 * reg), x86::rax);
}

void LiveGenerator::gen_status_write(int reg) {
  EMIT;
  if (!state_->in_function || reg < 0 || reg >= 32 || inputs_.cop0_status_write == nullptr) return fail();
  a.mov(x86::rdi, kCtx);
  if (reg == 0) a.xor_(x86::esi, x86::esi); else a.mov(x86::esi, x86::dword_ptr(kCtx, 8 * reg));
  e.call_host(reinterpret_cast<const void*>(inputs_.cop0_status_write));
}

// Delivers only the rounding mode, in the two-bit form of get_rounding_mode, and no other field of
// the control register.
void LiveGenerator::gen_fcsr_read(int reg) {
  EMIT;
  if (!state_->in_function || reg < 0 || reg >= 32) return fail();
  if (reg == 0) return;
  e.call_host(reinterpret_cast<const void*>(&get_rounding_mode));
  a.movsxd(x86::rax, x86::eax);
  a.mov(x86::qword_ptr(kCtx, 8 * reg), x86::rax);
}

void LiveGenerator::gen_fcsr_write(int reg) {
  EMIT;
  if (!state_->in_function || reg < 0 || reg >= 32) return fail();
  // Passes the register's whole low word; set_rounding_mode uses only its two lowest bits.
  if (reg == 0) a.xor_(x86::edi, x86::edi); else a.mov(x86::edi, x86::dword_ptr(kCtx, 8 * reg));
  e.call_host(reinterpret_cast<const void*>(&set_rounding_mode));
}

// Leaves its results in kHi and kLo. Operands are read from the context slots, widened as each
// instruction needs.
void LiveGenerator::gen_mul_div(InstrId id, int rs, int rt) {
  EMIT;
  if (!state_->in_function || rs < 0 || rs >= 32 || rt < 0 || rt >= 32) return fail();
  const x86::Gp rax = x86::rax, rcx = x86::rcx, rdx = x86::rdx;
  auto load = [&](x86::Gp dst, int reg, int width) {  // 64, 32 signed (-32) or unsigned (32)
    if (reg == 0) { a.xor_(dst.r32(), dst.r32()); return; }
    const x86::Mem slot = x86::qword_ptr(kCtx, 8 * reg);
    if (width == 64) a.mov(dst, slot);
    else if (width == -32) a.movsxd(dst, x86::dword_ptr(kCtx, 8 * reg));
    else a.mov(dst.r32(), x86::dword_ptr(kCtx, 8 * reg));
  };
  // Division with the console's results for a zero divisor.
  auto divide = [&](bool word, bool is_signed) {
    Label zero = a.newLabel(), end = a.newLabel();
    a.test(rcx, rcx);
    a.jz(zero);
    if (word && !is_signed) {
      a.xor_(x86::edx, x86::edx);
      a.div(x86::edx, x86::eax, x86::ecx);
    } else if (is_signed) {
      a.cqo(rdx, rax);
      a.idiv(rdx, rax, rcx);
    } else {
      a.xor_(x86::edx, x86::edx);
      a.div(rdx, rax, rcx);
    }
    if (word) { a.movsxd(kHi, x86::edx); a.movsxd(kLo, x86::eax); }
    else { a.mov(kHi, rdx); a.mov(kLo, rax); }
    a.jmp(end);
    // An x86 division by zero would trap, so this path sets the results directly. HI receives the
    // dividend. LO is -1 for an unsigned division.
    a.bind(zero);
    if (word) a.movsxd(kHi, x86::eax); else a.mov(kHi, rax);
    if (is_signed) {
      // Derives LO from the dividend's sign without a branch. For 5 the complement is negative, so
      // the shift gives -1 and the or keeps it. For -5 the shift gives 0 and the or makes it 1.
      a.mov(kLo, rax);
      a.not_(kLo);
      a.sar(kLo, 63);
      a.or_(kLo, 1);
    } else {
      a.mov(kLo, -1);
    }
    a.bind(end);
  };
  switch (id) {
    case InstrId::mult: case InstrId::multu:
      // multu widens its operands with zeros, and the largest product, 0xFFFFFFFE00000001, still
      // fits in 64 bits. The low 64 bits are the same for signed and unsigned multiplication, so
      // one imul serves both. HI and LO are each sign-extended from their word.
      load(rax, rs, id == InstrId::mult ? 64 : 32);
      load(rcx, rt, id == InstrId::mult ? 64 : 32);
      a.imul(rax, rcx);
      a.mov(kHi, rax);
      a.sar(kHi, 32);
      a.movsxd(kLo, x86::eax);
      break;
    case InstrId::dmult: case InstrId::dmultu:
      load(rax, rs, 64);
      load(rcx, rt, 64);
      // The three-register forms leave the full 128-bit product in rdx:rax. Its upper half depends
      // on signedness, so the two instructions need separate multiplications.
      if (id == InstrId::dmult) a.imul(rdx, rax, rcx); else a.mul(rdx, rax, rcx);
      a.mov(kHi, rdx);
      a.mov(kLo, rax);
      break;
    // Dividing in 64 bits avoids the trap on -2^31 / -1: the quotient 2^31 fits, and its low word
    // 0x80000000 is sign-extended into LO.
    case InstrId::div: load(rax, rs, -32); load(rcx, rt, -32); divide(true, true);
      // 64-bit division of sign-extended words; results are words.
      break;
    case InstrId::divu: load(rax, rs, 32); load(rcx, rt, 32); divide(true, false); break;
    case InstrId::ddiv: {
      load(rax, rs, 64);
      load(rcx, rt, 64);
      // The most negative value divided by -1 gives that value and remainder 0.
      a.mov(rdx, Imm(int64_t{INT64_MIN}));
      // x86 traps on this overflow. The xor is 0 only for the most negative dividend and the
      // complement is 0 only for a divisor of -1, so the or sets the zero flag only when both
      // hold. The divisor then becomes 1, which gives the same quotient and remainder 0.
      a.xor_(rdx, rax);
      a.mov(x86::rsi, rcx);
      a.not_(x86::rsi);
      a.or_(rdx, x86::rsi);
      // Must stay a mov, which leaves the flags from the or intact for the cmovz.
      a.mov(x86::esi, 1);
      a.cmovz(rcx, x86::rsi);
      divide(false, true);
      break;
    }
    case InstrId::ddivu: load(rax, rs, 64); load(rcx, rt, 64); divide(false, false); break;
    default: break;
  }
}

// The handler receives the memory base, the context and the instruction's console address.
void LiveGenerator::gen_syscall(uint32_t instr_address) {
  EMIT;
  if (!state_->in_function || inputs_.syscall_handler == nullptr) return fail();
  e.pair();
  a.mov(x86::edx, instr_address);
  e.call_host(reinterpret_cast<const void*>(inputs_.syscall_handler));
}

void LiveGenerator::gen_break(uint32_t instr_address) {
  EMIT;
  if (!state_->in_function || inputs_.do_break == nullptr) return fail();
  a.mov(x86::edi, instr_address);
  e.call_host(reinterpret_cast<const void*>(inputs_.do_break));
}

void LiveGenerator::gen_idle() {
  EMIT;
  if (!state_->in_function || inputs_.pause_self == nullptr) return fail();
  // This routine takes the memory base alone, so the bias is removed here without setting rsi.
  a.lea(x86::rdi, x86::ptr(kMem, -0x7FFFFFFF - 1));
  e.call_host(reinterpret_cast<const void*>(inputs_.pause_self));
}

void LiveGenerator::gen_event(size_t event_index) {
  EMIT;
  if (!state_->in_function || inputs_.trigger_event == nullptr) return fail();
  e.pair();
  // event_index counts within this mod; adding base_event_index makes it the number the host
  // expects.
  a.mov(x86::edx, static_cast<uint32_t>(event_index + inputs_.base_event_index));
  e.call_host(reinterpret_cast<const void*>(inputs_.trigger_event));
}

#undef EMIT

// ---- output -------------------------------------------------------------------------------------

LiveCodeOutput& LiveCodeOutput::operator=(LiveCodeOutput&& other) noexcept {
  // Frees the block this object already owns before taking over the other's. The source's code
  // pointer is cleared so that its destructor does not release the same block again. Moving the
  // vectors keeps their separately allocated tables and strings in place, which the code requires.
  if (this != &other) {
    release();
    good = other.good;
    names = std::move(other.names);
    jump_tables = std::move(other.jump_tables);
    code = other.code;
    code_size = other.code_size;
    functions = std::move(other.functions);
    reference_calls = std::move(other.reference_calls);
    import_calls = std::move(other.import_calls);
    executable_offset = other.executable_offset;
    other.code = nullptr;
    other.code_size = 0;
    other.good = false;
  }
  return *this;
}

LiveCodeOutput::~LiveCodeOutput() { release(); }

// Gives the block back to the shared allocator; every function address and call site inside it is
// invalid afterwards. Clearing the pointer makes a repeated call harmless.
void LiveCodeOutput::release() {
  if (code != nullptr) allocator().release(code);
  code = nullptr;
  code_size = 0;
}

namespace {
// site is an address in the executable mapping, which cannot be written. Adding the offset gives
// the same byte in the writable mapping. memcpy is used because the immediate may lie at any
// alignment.
void write_target(uintptr_t site, intptr_t executable_offset, quorl_func* target) {
  const uint64_t value = reinterpret_cast<uint64_t>(target);
  std::memcpy(reinterpret_cast<void*>(site + executable_offset), &value, sizeof(value));
}
}  // namespace

// index is a position in reference_calls, which follows the order the calls were emitted in; it is
// not checked and must be in range.
void LiveCodeOutput::patch_reference_call(size_t index, quorl_func* target) {
  write_target(reference_calls[index].second, executable_offset, target);
}

void LiveCodeOutput::patch_import_calls(uint64_t import_index, quorl_func* target) {
  // An import may be called from several places, and each of them gets the target. An index with
  // no calls changes nothing.
  const auto [first, last] = import_calls.equal_range(import_index);
  for (auto it = first; it != last; ++it) write_target(it->second, executable_offset, target);
}

// Finishes the generator's code and hands it over with the tables and names it refers to. Any
// failure returns an output that was never marked good. A successful build moves data out of the
// generator, so it is meant to run once.
LiveCodeOutput build_live_code_handle(LiveGenerator& generator) {
  LiveCodeOutput out;
  LiveGeneratorState& s = *generator.state_;
  if (generator.failed_ || s.in_function) return out;
  for (const auto& [index, label] : s.direct_calls) {
    // Such a label would never be bound, leaving the call without a target.
    if (!s.begun[index]) return out;
  }
  x86::Assembler& a = s.a;
  if (!s.stubs.empty()) {
    // Each stub reports the function name, the jump's address and the table's address to
    // switch_error. If that returns, all stubs share one epilogue and leave the function they were
    // reached from.
    Label exit = a.newLabel();
    for (const OutOfRangeStub& stub : s.stubs) {
      a.bind(stub.label);
      a.mov(x86::rdi, Imm(reinterpret_cast<uint64_t>(stub.name->c_str())));
      a.mov(x86::esi, stub.instr_address);
      a.mov(x86::edx, stub.table_address);
      a.mov(x86::rax, Imm(reinterpret_cast<uint64_t>(generator.inputs_.switch_error)));
      a.call(x86::rax);
      a.jmp(exit);
    }
    // Reached inside a function's frame, which every function shares.
    a.bind(exit);
    Emit(s, generator.inputs_, generator.failed_).epilogue();
  }
  // Tested again because emitting the stubs may itself have caused an assembler error.
  if (generator.failed_) return out;
  // Sections must get their final offsets before links between them can be resolved and the total
  // size is known.
  if (s.code.flatten() != asmjit::kErrorOk || s.code.resolveUnresolvedLinks() != asmjit::kErrorOk) return out;
  const size_t size = s.code.codeSize();
  void* rx = nullptr;
  void* rw = nullptr;
  if (size == 0 || allocator().alloc(&rx, &rw, size) != asmjit::kErrorOk) return out;
  // Relocation uses the executable address, where the code will run, although the bytes are copied
  // through the writable one.
  const uint64_t base = reinterpret_cast<uint64_t>(rx);
  if (s.code.relocateToBase(base) != asmjit::kErrorOk ||
      s.code.copyFlattenedData(rw, size, asmjit::CopySectionFlags::kPadSectionBuffer) != asmjit::kErrorOk) {
    allocator().release(rx);
    return out;
  }
  out.code = rx;
  out.code_size = size;
  // Distance from an executable address to its writable twin. It may be negative, hence the signed
  // type.
  out.executable_offset = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(rw) - reinterpret_cast<uintptr_t>(rx));
  auto address = [&](const Label& label) { return base + s.code.labelOffsetFromBase(label); };
  // A function that was never generated keeps address 0 here.
  out.functions.resize(s.starts.size(), 0);
  for (size_t i = 0; i < s.starts.size(); ++i) {
    if (s.begun[i]) out.functions[i] = address(s.starts[i]);
  }
  // The 2 skips the opcode bytes of the mov, so the recorded address is that of the 64-bit
  // immediate to patch.
  for (const CallSite& site : s.reference_calls) out.reference_calls.emplace_back(site.key, address(site.label) + 2);
  for (const auto& [index, label] : s.import_calls) out.import_calls.emplace(index, address(label) + 2);
  for (const JumpTableRecord& record : s.tables) {
    // Fills the arrays whose addresses the dispatches already embed; this is possible only now
    // that the code's base is fixed.
    for (size_t i = 0; i < record.labels.size(); ++i) record.table[i] = address(record.labels[i]);
  }
  // Ownership moves to the output, because the code reads these arrays and strings whenever it
  // runs.
  out.jump_tables = std::move(s.table_storage);
  out.names = std::move(s.names);
  out.good = true;
  generator.failed_ = false;
  return out;
}

// Wraps a three-argument host function as a two-argument generated one by loading value into the
// third argument register. rdi and rsi pass through untouched. The final jmp leaves the stack as
// it was, so the target returns straight to the trampoline's caller.
BoundTrampoline make_bound_trampoline(void (*target)(uint8_t*, quorl_context*, uint64_t), uint64_t value) {
  BoundTrampoline out;
  asmjit::CodeHolder code;
  code.init(asmjit::Environment::host());
  x86::Assembler a(&code);
  a.mov(x86::rdx, Imm(value));
  a.mov(x86::rax, Imm(reinterpret_cast<uint64_t>(target)));
  a.jmp(x86::rax);
  code.flatten();
  const size_t size = code.codeSize();
  void* rx = nullptr;
  void* rw = nullptr;
  if (allocator().alloc(&rx, &rw, size) != asmjit::kErrorOk) return out;
  code.relocateToBase(reinterpret_cast<uint64_t>(rx));
  code.copyFlattenedData(rw, size, asmjit::CopySectionFlags::kPadSectionBuffer);
  out.code = rx;
  out.entry = reinterpret_cast<quorl_func*>(rx);
  return out;
}

// Releases the block and resets the record; a copy of its entry pointer must not be called any
// more.
void free_bound_trampoline(BoundTrampoline& trampoline) {
  if (trampoline.code != nullptr) allocator().release(trampoline.code);
  trampoline = {};
}

// Counts generated code and trampolines together, since both come from the one allocator.
size_t live_code_bytes_in_use() { return allocator().statistics().usedSize(); }

}  // namespace Mipsforge
