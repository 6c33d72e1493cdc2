#pragma once
// The live generator: turns the translator's requests into x86-64 code at load time, one
// executable block per body of code (a mod, or re-translated game functions). Generated
// functions have the translated-function form (console memory base, register context) and the
// System V calling convention; they run from a dual-mapped block that is never writable and
// executable through one view.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mods/translator/generator.h"
#include "runtime/quorl.h"

namespace Mipsforge {

// What generated code calls and reads. A null entry point makes the operations that need it
// refuse (the generator is then marked failed).
struct LiveGeneratorInputs {
  uint32_t base_event_index = 0;
  void (*cop0_status_write)(quorl_context* ctx, uint32_t value) = nullptr;
  uint64_t (*cop0_status_read)(quorl_context* ctx) = nullptr;
  void (*switch_error)(const char* func, uint32_t vram, uint32_t jtbl) = nullptr;
  void (*do_break)(uint32_t vram) = nullptr;
  quorl_func* (*get_function)(uint32_t vram) = nullptr;
  void (*syscall_handler)(uint8_t* rdram, quorl_context* ctx, int32_t instr_vram) = nullptr;
  void (*pause_self)(uint8_t* rdram) = nullptr;
  void (*trigger_event)(uint8_t* rdram, quorl_context* ctx, uint32_t event_index) = nullptr;
  // Console load addresses by section index, read by generated code at run time; the counts
  // bound the indices that relocations may name.
  const int32_t* reference_section_addresses = nullptr;
  size_t reference_section_count = 0;
  const int32_t* local_section_addresses = nullptr;
  size_t local_section_count = 0;
  void (*run_hook)(uint8_t* rdram, quorl_context* ctx, uint64_t slot) = nullptr;
  std::unordered_map<size_t, size_t> entry_func_hooks;   // function index -> hook slot
  std::unordered_map<size_t, size_t> return_func_hooks;  // function index -> hook slot
  // When not empty, entry i's low 16 bits replace section index i.
  std::vector<uint64_t> original_section_indices;
};

// The generated code of one build. Owns its executable block, the function names its
// out-of-range stubs report and its jump tables.
class LiveCodeOutput {
 public:
  LiveCodeOutput() = default;
  LiveCodeOutput(LiveCodeOutput&& other) noexcept { *this = std::move(other); }
  LiveCodeOutput& operator=(LiveCodeOutput&& other) noexcept;
  LiveCodeOutput(const LiveCodeOutput&) = delete;
  LiveCodeOutput& operator=(const LiveCodeOutput&) = delete;
  ~LiveCodeOutput();

  bool good = false;
  std::vector<std::unique_ptr<std::string>> names;
  std::vector<std::unique_ptr<uint64_t[]>> jump_tables;
  void* code = nullptr;  // executable view
  size_t code_size = 0;
  std::vector<uint64_t> functions;  // code address per function index, 0 when never begun
  // {section index in bits 0..15 and target offset in bits 32..63, address of the call's target}
  std::vector<std::pair<uint64_t, uintptr_t>> reference_calls;
  std::unordered_multimap<uint64_t, uintptr_t> import_calls;
  intptr_t executable_offset = 0;  // writable view minus executable view

  size_t reference_call_count() const { return reference_calls.size(); }
  uint64_t reference_call_key(size_t index) const { return reference_calls[index].first; }
  void patch_reference_call(size_t index, quorl_func* target);
  void patch_import_calls(uint64_t import_index, quorl_func* target);

 private:
  void release();
};

struct LiveGeneratorState;

class LiveGenerator final : public Generator {
 public:
  LiveGenerator(size_t num_funcs, LiveGeneratorInputs inputs);
  ~LiveGenerator() override;
  LiveGenerator(const LiveGenerator&) = delete;
  LiveGenerator& operator=(const LiveGenerator&) = delete;

  bool failed() const { return failed_; }

  void gen_binary(const BinaryOperation& op, const InstructionFields& fields) override;
  void gen_unary(const UnaryOperation& op, const InstructionFields& fields) override;
  void gen_store(const StoreOperation& op, const InstructionFields& fields) override;
  void gen_function_begin(const std::string& function_name, size_t func_index) override;
  void gen_function_finish() override;
  void gen_call_at_address(uint32_t address) override;
  void gen_call_through_register(int reg) override;
  void gen_call_to_symbol(const Context& context, uint16_t section_index, size_t symbol_index,
                          uint32_t target_section_offset) override;
  void gen_call_to_function(const Context& context, size_t function_index) override;
  void gen_call_by_name(const std::string& function_name) override;
  void gen_jump(const std::string& label) override;
  void gen_label(const std::string& label) override;
  void gen_table_addend(const JumpTableInfo&, int) override {}
  void gen_branch_begin(const BranchCondition& condition, const InstructionFields& fields) override;
  void gen_branch_end() override;
  void gen_table_dispatch(const Context& context, const JumpTableInfo& table, int reg) override;
  void gen_table_case(size_t, const std::string&) override {}
  void gen_table_overflow(uint32_t, uint32_t) override {}
  void gen_table_end() override {}
  void gen_return(const Context& context, size_t function_index) override;
  void gen_float_mode_check(int, OperandKind) override {}
  void gen_nan_check(int, bool) override {}
  void gen_status_read(int reg) override;
  void gen_status_write(int reg) override;
  void gen_fcsr_read(int reg) override;
  void gen_fcsr_write(int reg) override;
  void gen_mul_div(InstrId id, int rs, int rt) override;
  void gen_syscall(uint32_t instr_address) override;
  void gen_break(uint32_t instr_address) override;
  void gen_idle() override;
  void gen_event(size_t event_index) override;
  void gen_comment(const std::string&) override {}
  bool wants_comments() const override { return false; }

 private:
  friend LiveCodeOutput build_live_code_handle(LiveGenerator& generator);
  void fail() { failed_ = true; }

  LiveGeneratorInputs inputs_;
  std::unique_ptr<LiveGeneratorState> state_;
  bool failed_ = false;
};

// Binds, generates and packages the code. Not good (and holding no code) when the generator
// failed, a direct call names a function never begun, or no executable memory was available.
LiveCodeOutput build_live_code_handle(LiveGenerator& generator);

// A native function of the translated form that tail-calls target(rdram, ctx, value).
struct BoundTrampoline {
  void* code = nullptr;
  quorl_func* entry = nullptr;
};
BoundTrampoline make_bound_trampoline(void (*target)(uint8_t*, quorl_context*, uint64_t), uint64_t value);
void free_bound_trampoline(BoundTrampoline& trampoline);

// Bytes of executable memory held by live code and trampolines.
size_t live_code_bytes_in_use();

}  // namespace Mipsforge
