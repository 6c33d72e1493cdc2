/*
 * Decodes a function's MIPS words up front, so that labels and jump tables are known before the
 * first instruction is translated. translate_function then walks the instructions in address order
 * through translate_instruction, which works out the relocation and either handles the instruction
 * itself or uses a table row. A Step holds the state of one instruction and calls back into
 * translate_instruction for its delay slot, so a slot is translated inside its branch or call and
 * again at its own place. The after_ and skip_ labels lead control round that second copy. A
 * refusal returns false up the whole chain, and gen_function_finish is then not called.
 */
#include "mods/translator/translate.h"

#include <cstdio>
#include <ostream>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "mods/translator/analysis.h"
#include "mods/translator/tables.h"

namespace Mipsforge {
namespace {

// The section number picks the table, and the symbol index counts within that table alone. An
// index past its end gives null, which translate_call reports as an invalid symbol.
const ReferenceSymbol* reference_symbol_at(const Context& c, uint16_t section, size_t symbol) {
  if (section == kImportSection) return symbol < c.import_symbols.size() ? &c.import_symbols[symbol].base : nullptr;
  if (section == kEventSection) return symbol < c.event_symbols.size() ? &c.event_symbols[symbol] : nullptr;
  return symbol < c.reference_symbols.size() ? &c.reference_symbols[symbol] : nullptr;
}

bool is_section_of(const Context& c, uint16_t section) { return section < c.sections.size(); }

// The relocation of one instruction, as the translator takes it.
struct InstrReloc {
  // Stays true for a dropped relocation, whose type and offset remain 0 while the section keeps
  // its recorded value. translate_call still needs that section to recognise an event and to
  // choose where a jal target is searched.
  bool present = false;  // a relocation lies at the instruction (taken or dropped)
  bool has_symbol = false;
  uint8_t type = 0;
  uint16_t section = 0;  // as recorded
  uint32_t offset = 0;
  uint32_t symbol_index = 0;
};

// One function's translation.
struct Translation {
  Generator& gen;
  const Context& context;
  const Function& function;
  size_t function_index;
  std::ostream& text;
  StaticCallTargets* static_call_targets;
  bool tag_reference_relocations;
  // Must not change once translation starts: each Step holds a reference into it.
  std::vector<Instruction> instructions;
  std::vector<JumpTableInfo> tables;
  std::unordered_set<uint32_t> table_loads;
  // Delay slots being translated inside one another (a control transfer in a delay slot).
  int delay_slot_depth = 0;

  // The sum is done in 64 bits so that a function near the top of the address space does not wrap.
  // With vram 0x80001000 and 4 words, 0x8000100C is inside and 0x80001010 is not.
  bool inside(uint32_t t) const {
    return t >= function.vram && uint64_t{t} < uint64_t{function.vram} + 4 * uint64_t{function.words.size()};
  }
  bool is_function_start(uint32_t t) const { return context.functions_by_vram.contains(t); }

  bool translate_instruction(size_t i, bool indent, bool emit_after_label, uint32_t link_index, size_t reloc_index,
                             bool& needs_after_label, bool& is_likely);
};

// The work for the instruction being translated.
struct Step {
  Translation& t;
  size_t i;
  bool indent;
  uint32_t link_index;
  size_t reloc_index;
  bool& needs_after_label;
  bool& is_likely;
  const Instruction& instr;
  InstrReloc reloc;

  const std::string& name() const { return t.function.name; }
  void write_indent() { t.text << "    "; }

  // Writes the next instruction's code ahead of the jump or call it belongs to, because on MIPS
  // the slot takes effect before control reaches the target. A transfer in the function's last
  // word has no slot to translate, which counts as success.
  bool translate_delay_slot(bool delay_indent) {
    if (i + 1 >= t.instructions.size()) return true;
    // Control transfers in the delay slots of one another nest the translation once each: a
    // run of them, which no compiler emits, must not exhaust the stack.
    constexpr int kMaxDelaySlotDepth = 16;
    if (t.delay_slot_depth >= kMaxDelaySlotDepth) {
      fmt::print(stderr, "Too many nested delay slots in {} at 0x{:08X}\n", name(), instr.vram());
      return false;
    }
    const auto& relocs = t.context.sections[t.function.section_index].relocs;
    // The slot lies 4 bytes on and may have a relocation of its own, so a copy of the cursor moves
    // on by one if it still points before the slot. The caller's cursor is left alone.
    size_t next = reloc_index;
    if (next + 1 < relocs.size() && relocs[next].address < instr.vram() + 4) ++next;
    bool own_after = false, own_likely = false;
    ++t.delay_slot_depth;
    const bool ok = t.translate_instruction(i + 1, delay_indent, false, link_index, next, own_after, own_likely);
    --t.delay_slot_depth;
    return ok;
  }

  // The slot has already run ahead of the call, and the walk writes it again right behind, so this
  // jump leads past that copy. For a jal at 0x80001000 with link_index 0, after_0 stands behind
  // the code of 0x80001004. A tail call leaves the flag false and gets no jump.
  void jump_to_after_label() {
    if (needs_after_label) t.gen.gen_jump(fmt::format("after_{}", link_index));
  }

  bool call_through_register(int reg) {
    if (!translate_delay_slot(false)) return false;
    t.gen.gen_call_through_register(reg);
    jump_to_after_label();
    return true;
  }

  // Settles what is called before the delay slot is written, then emits slot, call and the jump to
  // the return label in that order. With tail set there is no return label, and the caller must
  // follow up with gen_return.
  bool translate_call(uint32_t target, bool tail, bool call_indent) {
    if (reloc.present && reloc.section == kEventSection) {
      needs_after_label = !tail;
      if (!translate_delay_slot(call_indent)) return false;
      t.gen.gen_event(reloc.symbol_index);
      jump_to_after_label();
      return true;
    }
    enum class Way { symbol, lookup, by_name, function } way;
    std::string by_name;
    size_t callee = 0;
    if (reloc.has_symbol) {
      // has_symbol is also set for HI16 and LO16 relocations, which give half of an address and
      // cannot name a jump's target.
      if (reloc.type != kRelocMips26) {
        fmt::print(stderr, "Unsupported reloc type {} on jal instruction in {}\n", reloc.type, name());
        return false;
      }
      if (!t.context.skip_reference_symbol_checks) {
        const ReferenceSymbol* symbol = reference_symbol_at(t.context, reloc.section, reloc.symbol_index);
        if (!symbol) {
          fmt::print(stderr, "Invalid symbol index {} on jal instruction in {}\n", reloc.symbol_index, name());
          return false;
        }
        // The relocation must point at the symbol's own start: a symbol at offset 0x100 with a
        // relocation offset of 0x108 would need an addend of 8 and is refused.
        if (symbol->section_offset != reloc.offset) {
          fmt::print(stderr, "Function {} uses a MIPS_R_26 addend, which is not supported yet\n", name());
          return false;
        }
      }
      way = Way::symbol;
    } else {
      // A relocation that names one of the context's sections decides where the target is
      // searched, even if it was dropped; otherwise the function's own section is used.
      const uint16_t section = reloc.present && reloc.section < 0xFFDC && is_section_of(t.context, reloc.section)
                                   ? reloc.section
                                   : t.function.section_index;
      const auto [found, index] = find_call_target(t.context, section, target);
      switch (found) {
        case CallTarget::none:
          fmt::print(stderr, "No function found for jal target: 0x{:08X}\n", target);
          return false;
        case CallTarget::function:
          way = Way::function;
          callee = index;
          break;
        case CallTarget::by_name: {
          way = Way::by_name;
          const uint16_t own = t.function.section_index;
          // Built from section and address alone, so calls from one section to one target agree on
          // the name: section 3 and 0x80001234 give static_3_80001234. The target is noted once
          // per translated call, so the list can hold duplicates.
          by_name = fmt::format("static_{}_{:08X}", own, target);
          if (t.static_call_targets && own < t.static_call_targets->size())
            (*t.static_call_targets)[own].push_back(target);
          break;
        }
        case CallTarget::ambiguous:
        default:
          if (!t.context.lookup_all_calls)
            fmt::print(stderr,
                       "[Info] Ambiguous jal target 0x{:08X} in function {}, falling back to function lookup\n",
                       target, name());
          way = Way::lookup;
          break;
      }
    }
    needs_after_label = !tail;
    if (!translate_delay_slot(call_indent)) return false;
    switch (way) {
      case Way::symbol: t.gen.gen_call_to_symbol(t.context, reloc.section, reloc.symbol_index, reloc.offset); break;
      case Way::lookup: t.gen.gen_call_at_address(target); break;
      case Way::by_name: t.gen.gen_call_by_name(by_name); break;
      case Way::function: t.gen.gen_call_to_function(t.context, callee); break;
    }
    jump_to_after_label();
    return true;
  }

  bool translate_branch_target(uint32_t target) {
    // A branch to the start of another function is a tail call, made as a call followed by a
    // return. For other outside targets there is a warning, and the jump is written as for an
    // inner one.
    if (!t.inside(target)) {
      if (t.is_function_start(target)) {
        fmt::print("Tail call in {} to 0x{:08X}\n", name(), target);
        if (!translate_call(target, true, true)) return false;
        t.gen.gen_return(t.context, t.function_index);
        return true;
      }
      fmt::print(stderr, "[Warn] Function {} is branching outside of the function (to 0x{:08X})\n", name(), target);
    }
    if (!translate_delay_slot(true)) return false;
    t.gen.gen_jump(fmt::format("L_{:08X}", target));
    return true;
  }

  void request_float_mode_check(OperandKind kind, const InstructionFields& f) {
    // Kinds 3 to 17 run in threes for fd, fs and ft, so the remainder by 3 picks the field: kind 7
    // gives 7 % 3 = 1, hence fs. Other kinds are ignored, so callers can pass a row's operands
    // unfiltered.
    const int k = static_cast<int>(kind);
    if (k < 3 || k > 17) return;
    const int reg = k % 3 == 0 ? f.fd : k % 3 == 1 ? f.fs : f.ft;
    t.gen.gen_float_mode_check(reg, kind);
  }

  void nan_check(OperandKind kind, const InstructionFields& f) {
    const int k = static_cast<int>(kind);
    // Covers two groups of three: kinds 3 to 5 pass false and 6 to 8 pass true. Kind 8 gives 8 % 3
    // = 2, so ft is checked with the flag true.
    if (k < 3 || k > 8) return;
    const int reg = k % 3 == 0 ? f.fd : k % 3 == 1 ? f.fs : f.ft;
    t.gen.gen_nan_check(reg, k >= 6);
  }
};

bool Translation::translate_instruction(size_t i, bool indent, bool emit_after_label, uint32_t link_index,
                                        size_t reloc_index, bool& needs_after_label, bool& is_likely) {
  needs_after_label = false;
  is_likely = false;
  const Instruction& instr = instructions[i];
  const uint32_t a = instr.vram();
  // Hook texts are keyed by instruction index. Since delay slots come through here too, a hook on
  // a slot is written with both copies.
  if (auto hook = function.hook_texts.find(static_cast<int32_t>(i)); hook != function.hook_texts.end()) {
    if (indent) text << "    ";
    text << "    " << hook->second << "\n";
  }
  text << "    ";

  InstrId id = instr.id();
  if (gen.wants_comments()) {
    std::string disassembly;
    if (instr.is_branch() || id == InstrId::j) disassembly = instr.disassemble(fmt::format("L_{:08X}", instr.branch_target()));
    else if (id == InstrId::jal) disassembly = instr.disassemble(fmt::format("0x{:08X}", instr.branch_target()));
    else disassembly = instr.disassemble();
    gen.gen_comment(fmt::format("0x{:08X}: {}", a, disassembly));
  }

  // The load that reads a jump-table entry is translated as an add, so its register gets the
  // entry's address instead of its content. The switch made at the jr chooses the target.
  if (table_loads.contains(a)) id = InstrId::addiu;

  Step step{*this, i, indent, link_index, reloc_index, needs_after_label, is_likely, instr, {}};
  InstrReloc& reloc = step.reloc;
  const auto& relocs = context.sections[function.section_index].relocs;
  // The cursor can stand on a relocation before or behind this instruction, so only an exact
  // address match counts.
  if (reloc_index < relocs.size() && relocs[reloc_index].address == a) {
    const Reloc& r = relocs[reloc_index];
    reloc.present = true;
    reloc.section = r.target_section;
    bool taken = false;
    if (r.reference_symbol) {
      taken = true;
      if (r.type == kRelocMips26 || r.type == kRelocMipsHi16 || r.type == kRelocMipsLo16) {
        reloc.has_symbol = true;
        reloc.symbol_index = r.symbol_index;
        // A HI16 or LO16 against a section at a fixed address is dropped, leaving the
        // instruction's own immediate to serve as it stands. A call relocation is kept, because
        // the call still needs its symbol.
        if ((r.type == kRelocMipsHi16 || r.type == kRelocMipsLo16) && r.target_section != kImportSection &&
            r.target_section != kEventSection && !reference_section_is_relocatable(context, r.target_section)) {
          taken = false;
          reloc.has_symbol = false;
        }
      }
    } else if (r.target_section == kEventSection || r.target_section == kImportSection) {
      taken = true;
    } else if (is_section_of(context, r.target_section)) {
      taken = context.sections[r.target_section].relocatable;
    }
    if (taken) {
      reloc.type = r.type;
      reloc.offset = r.target_section_offset;
      // A taken relocation into a bss section is expressed through the section that owns it; a
      // dropped one keeps its recorded number.
      if (auto owner = context.bss_section_owner.find(reloc.section); owner != context.bss_section_owner.end())
        reloc.section = owner->second;
    } else {
      reloc.symbol_index = r.symbol_index;  // an event call reads it
    }
  }

  InstructionFields f;
  f.rd = instr.rd(), f.rs = instr.rs(), f.rt = instr.rt(), f.sa = instr.sa();
  f.fd = instr.fd(), f.fs = instr.fs(), f.ft = instr.ft();
  f.cop1_control = instr.rd();
  f.imm16 = static_cast<int16_t>(instr.imm16());
  f.reloc_tag_as_reference = reloc.has_symbol && tag_reference_relocations;
  f.reloc_type = reloc.type;
  f.reloc_section_index = reloc.section;
  f.reloc_target_section_offset = reloc.offset;
  if (indent) text << "    ";

  bool handled = true;
  switch (id) {
    case InstrId::j:
    case InstrId::b: {
      const uint32_t target = instr.branch_target();
      // A jump to itself can never leave, so it becomes an idle request with no delay slot and no
      // label jump.
      if (target == a) {
        gen.gen_idle();
      } else if (!inside(target)) {
        if (!is_function_start(target)) {
          fmt::print(stderr, "Unhandled branch in {} at 0x{:08X} to 0x{:08X}\n", function.name, a, target);
          return false;
        }
        fmt::print("[Info] Tail call in {} to 0x{:08X}\n", function.name, target);
        if (!step.translate_call(target, true, false)) return false;
        gen.gen_return(context, function_index);
      } else if (step.translate_delay_slot(false)) {
        gen.gen_jump(fmt::format("L_{:08X}", target));
        step.jump_to_after_label();
      } else {
        return false;
      }
      break;
    }
    case InstrId::jal:
      if (!step.translate_call(instr.branch_target(), false, false)) return false;
      break;
    case InstrId::jr: {
      // Register 31 is the return address, so this is an ordinary return. With another register it
      // is a switch if the analysis tied a jump table to this address, or else a tail call to an
      // address known only at run time.
      if (instr.rs() == 31) {
        if (!step.translate_delay_slot(false)) return false;
        gen.gen_return(context, function_index);
        step.jump_to_after_label();
        break;
      }
      const JumpTableInfo* table = nullptr;
      for (const JumpTableInfo& candidate : tables)
        if (candidate.jr_address == a) {
          table = &candidate;
          break;
        }
      if (table) {
        if (!step.translate_delay_slot(false)) return false;
        gen.gen_table_dispatch(context, *table, instr.rs());
        // Cases are numbered by position, so equal entries each get their own: entries A, B, A
        // give cases 0, 1 and 2, with 0 and 2 jumping to the same label.
        for (size_t k = 0; k < table->entries.size(); ++k)
          gen.gen_table_case(k, fmt::format("L_{:08X}", table->entries[k]));
        gen.gen_table_overflow(a, table->address);
        gen.gen_table_end();
      } else {
        fmt::print("[Info] Indirect tail call in {}\n", function.name);
        if (!step.call_through_register(instr.rs())) return false;
        gen.gen_return(context, function_index);
      }
      break;
    }
    case InstrId::jalr:
      if (instr.rd() != 31) {
        fmt::print(stderr, "Invalid return address reg for jalr: f{}\n", instr.rd());
        return false;
      }
      // Must be set before call_through_register, which reads it to decide on the jump to the
      // return label.
      needs_after_label = true;
      if (!step.call_through_register(instr.rs())) return false;
      break;
    case InstrId::mult:
    case InstrId::multu:
    case InstrId::dmult:
    case InstrId::dmultu:
    case InstrId::div:
    case InstrId::divu:
    case InstrId::ddiv:
    case InstrId::ddivu:
      gen.gen_mul_div(id, instr.rs(), instr.rt());
      break;
    case InstrId::add:
    case InstrId::addu:
      // The generator is told the index register before the add itself is written, since the add
      // may overwrite that register. handled stays false so that the binary table below still
      // translates the add.
      for (const JumpTableInfo& table : tables)
        if (table.add_address == a) {
          gen.gen_table_addend(table, static_cast<int>(table.index_register));
          break;
        }
      handled = false;
      break;
    case InstrId::syscall:
      gen.gen_syscall(a);
      gen.gen_return(context, function_index);
      break;
    case InstrId::break_: gen.gen_break(a); break;
    case InstrId::nop: text << "\n"; break;
    case InstrId::mfc0:
    case InstrId::mtc0:
      // Register 12 of coprocessor 0 is Status. Access to another one refuses the whole function.
      if (instr.rd() != 12) {
        fmt::print(stderr, "Unhandled cop0 register in {}: {}\n", instr.mnemonic(), instr.rd());
        return false;
      }
      if (id == InstrId::mfc0) gen.gen_status_read(instr.rt());
      else gen.gen_status_write(instr.rt());
      break;
    case InstrId::cfc1:
    case InstrId::ctc1:
      // Control register 31 holds the floating-point control and status word, the only one
      // accepted here.
      if (instr.rd() != 31) {
        fmt::print(stderr, "Invalid FP control register for {}: {}\n", instr.mnemonic(), instr.rd());
        return false;
      }
      if (id == InstrId::cfc1) gen.gen_fcsr_read(instr.rt());
      else gen.gen_fcsr_write(instr.rt());
      break;
    default: handled = false; break;
  }

  // Looked up with the id as changed above, so a jump-table load finds the addiu row. The checks
  // go before the operation, which may overwrite the registers they look at.
  if (const BinaryRow* row = find_binary_operation(id)) {
    if (row->float_mode_check) {
      step.request_float_mode_check(row->op.output, f);
      step.request_float_mode_check(row->op.operand1, f);
      step.request_float_mode_check(row->op.operand2, f);
    }
    if (row->nan_check) {
      step.nan_check(row->op.operand1, f);
      step.nan_check(row->op.operand2, f);
      text << "\n";
    }
    gen.gen_binary(row->op, f);
    handled = true;
  }
  if (const UnaryRow* row = find_unary_operation(id)) {
    if (row->float_mode_check) {
      step.request_float_mode_check(row->op.output, f);
      step.request_float_mode_check(row->op.input, f);
    }
    if (row->nan_check) {
      step.nan_check(row->op.input, f);
      text << "\n";
    }
    gen.gen_unary(row->op, f);
    handled = true;
  }
  if (const BranchRow* row = find_branch_condition(id)) {
    // The condition is opened before the delay slot is translated, since the slot may change a
    // register it tests. The slot's copy in here runs when the branch is taken; otherwise an
    // ordinary branch falls into the copy at the slot's own place.
    gen.gen_branch_begin(row->condition, f);
    const uint32_t target = instr.branch_target();
    if (!(row->link ? step.translate_call(target, false, false) : step.translate_branch_target(target))) return false;
    gen.gen_branch_end();
    is_likely = row->likely;
    handled = true;
  }
  // A store row settles the instruction. Without one, the switch or a table above must have
  // handled it, or the function is refused.
  if (const StoreOperation* row = find_store_operation(id)) {
    if (row->kind == StoreKind::store_d_float) step.request_float_mode_check(row->value, f);
    gen.gen_store(*row, f);
  } else if (!handled) {
    fmt::print(stderr, "Unhandled instruction: {}\n", instr_mnemonic(id));
    return false;
  }

  // This instruction is the slot of the call before it, so the return label goes behind it.
  // translate_delay_slot passes false for its copy, or the label would be defined twice.
  if (emit_after_label) gen.gen_label(fmt::format("after_{}", link_index));
  return true;
}

}  // namespace

bool reference_section_is_relocatable(const Context& context, uint16_t section) {
  // Asked first, so this flag gives true even for kAbsoluteSection.
  if (context.reference_sections_relocatable) return true;
  if (section == kImportSection || section == kEventSection) return true;
  if (section == kAbsoluteSection) return false;
  return section < context.reference_sections.size() && context.reference_sections[section].relocatable;
}

std::pair<CallTarget, size_t> find_call_target(const Context& context, uint16_t section_index, uint32_t target) {
  if (context.lookup_all_calls) return {CallTarget::ambiguous, 0};
  const Section& section = context.sections[section_index];
  const bool inside = target >= section.ram_addr && uint64_t{target} < uint64_t{section.ram_addr} + section.size;

  // Kept per thread to reuse its storage between calls, hence the clear before use.
  thread_local std::vector<size_t> matches;
  matches.clear();
  bool own_section = false;
  if (auto found = context.functions_by_vram.find(target); found != context.functions_by_vram.end()) {
    for (size_t index : found->second) {
      if (index >= context.functions.size()) continue;
      const Function& f = context.functions[index];
      // A function without words counts only if its vram lies from 0x8F000000 to 0x8FFFFFFF.
      if (f.words.empty() && (f.vram < 0x8F000000u || f.vram > 0x8FFFFFFFu)) continue;
      // A function of the searched section beats others at the same address and ends the search.
      // Those of other sections count only if the section is not relocatable, as otherwise its
      // recorded address does not say where it lies at run time.
      if (f.section_index == section_index) {
        matches.assign(1, index);
        own_section = true;
        break;
      }
      if (f.section_index < context.sections.size() && !context.sections[f.section_index].relocatable)
        matches.push_back(index);
    }
  }
  // Inside the section, matches from elsewhere are ignored. Outside it, two fixed sections that
  // both hold a function at 0x80200000 make the target ambiguous, and the choice is left to run
  // time.
  if (inside) return own_section ? std::pair{CallTarget::function, matches[0]} : std::pair{CallTarget::by_name, size_t{0}};
  if (matches.empty()) return {CallTarget::none, 0};
  if (matches.size() == 1) return {CallTarget::function, matches[0]};
  return {CallTarget::ambiguous, 0};
}

// function_index must be in range, as it is not checked. A stubbed function gets its begin and
// finish with no instructions between, so its section index is not looked at.
bool translate_function(Generator& gen, const Context& context, size_t function_index, std::ostream& text,
                        StaticCallTargets* static_call_targets, bool tag_reference_relocations) {
  const Function& function = context.functions[function_index];
  gen.gen_function_begin(function.name, function_index);
  if (context.trace_mode) text << "    TRACE_ENTRY()\n";
  if (!function.stubbed) {
    if (function.section_index >= context.sections.size()) {
      fmt::print(stderr, "Function {} lies in section {}, which does not exist\n", function.name,
                 function.section_index);
      return false;
    }
    // Key -1 stands for the function's entry, ahead of instruction 0.
    if (auto hook = function.hook_texts.find(-1); hook != function.hook_texts.end())
      text << "    " << hook->second << "\n";

    Translation t{gen, context, function, function_index, text, static_call_targets, tag_reference_relocations,
                  {}, {}, {}};
    // Sorted and free of duplicates, so one cursor can place the labels during the walk. It is
    // filled beforehand because a backward branch names a place already passed.
    std::set<uint32_t> labels;
    t.instructions.reserve(function.words.size());
    for (size_t n = 0; n < function.words.size(); ++n) {
      // The words are held with their bytes reversed: 0x0800E003 becomes 0x03E00008, which is jr
      // ra.
      const Instruction& instr =
          t.instructions.emplace_back(__builtin_bswap32(function.words[n]), function.vram + 4 * static_cast<uint32_t>(n));
      if (instr.is_branch() || instr.id() == InstrId::j) labels.insert(instr.branch_target());
    }
    if (!analyze_jump_tables(context, function, t.instructions, t.tables)) {
      fmt::print(stderr, "Failed to analyze {}\n", function.name);
      text.clear();
      return false;
    }
    for (const JumpTableInfo& table : t.tables) {
      t.table_loads.insert(table.load_address);
      labels.insert(table.entries.begin(), table.entries.end());
    }

    const auto& relocs = context.sections[function.section_index].relocs;
    auto next_label = labels.begin();
    // Moves forward only, so the section's relocations must be in ascending address order. It
    // stops on the last one rather than running past the end.
    size_t reloc_index = 0;
    // Each count advances after its label is written, so jump and label share a number: a call at
    // link_count 0 jumps to after_0, the next instruction places that label, and the count becomes
    // 1.
    uint32_t link_count = 0, likely_count = 0;
    bool prev_needs_after = false, prev_likely = false;
    for (size_t i = 0; i < t.instructions.size(); ++i) {
      const uint32_t a = t.instructions[i].vram();
      // When a branch-likely is not taken, its slot must not run. This jump stands ahead of the
      // slot's own L_ label, so code that branches straight to the slot still runs it.
      if (prev_likely) gen.gen_jump(fmt::format("skip_{}", likely_count));
      if (next_label != labels.end() && *next_label <= a) {
        gen.gen_label(fmt::format("L_{:08X}", *next_label));
        ++next_label;
      }
      while (reloc_index + 1 < relocs.size() && relocs[reloc_index].address < a) ++reloc_index;
      bool needs_after = false, likely = false;
      if (!t.translate_instruction(i, false, prev_needs_after, link_count, reloc_index, needs_after, likely)) {
        fmt::print(stderr, "Error in recompiling {}, clearing output file\n", function.name);
        text.clear();
        return false;
      }
      if (prev_needs_after) ++link_count;
      if (prev_likely) {
        text << "    ";
        gen.gen_label(fmt::format("skip_{}", likely_count));
        ++likely_count;
      }
      prev_needs_after = needs_after;
      prev_likely = likely;
    }
  }
  gen.gen_function_finish();
  return true;
}

}  // namespace Mipsforge
