/*
 * Turns a mod's functions into native code and connects that code to the runtime. The constructor
 * hands the entry points and section tables to the generator, translates each function in turn and
 * keeps the resulting block. Linking then patches import calls and calls into game functions, and
 * fills in the section addresses that the code reads. Callers should check that the handle is
 * usable before linking it or taking functions from it.
 */
#include "mods/code_handle.h"

#include <fmt/format.h>

#include <sstream>
#include <utility>

#include "mods/hooks.h"
#include "mods/translator/translate.h"
#include "runtime/callbacks.h"
#include "runtime/sections.h"
#include "runtime/threads.h"

namespace quorl::mods {

// Reports first, then exits. CodeFunctionRef::function relies on this never returning, as it would
// otherwise hand out a null pointer.
void empty_code_function_used() {
  tessim::report_error("Encountered an error with loaded mods: an empty mod function reference was used");
  TESSIM_EXIT_WITH_STATUS("CodeFunctionRef::function", 1);
}

ModRuntimeBindings runtime_bindings(uint32_t first_event_index) {
  ModRuntimeBindings bindings;
  bindings.first_event_index = first_event_index;
  bindings.quorl_trigger_event = quorl_trigger_event;
  bindings.get_function = get_function;
  bindings.cop0_status_write = cop0_status_write;
  bindings.cop0_status_read = cop0_status_read;
  bindings.switch_error = switch_error;
  bindings.do_break = do_break;
  // The bindings keep a pointer to the section table rather than a copy, so the table has to
  // outlive the code built from them.
  bindings.reference_section_addresses = reinterpret_cast<const int32_t*>(section_load_addresses());
  bindings.reference_section_count = section_load_address_count();
  return bindings;
}

std::string missing_reference_text(uint16_t section_index, uint32_t offset) {
  return fmt::format("section: {:x} func offset: 0x{:x}", section_index, offset);
}

LiveTranslatorCodeHandle::LiveTranslatorCodeHandle(const Mipsforge::Context& context,
                                                   const ModRuntimeBindings& bindings,
                                                   const FunctionHookMap& entry_hooks,
                                                   const FunctionHookMap& return_hooks,
                                                   std::vector<uint64_t>&& section_remap, bool patch_mode) {
  // Sized before its data pointer goes to the generator below. It must not be resized afterwards,
  // or that pointer would dangle; later changes only overwrite elements.
  if (!patch_mode) section_addresses_.assign(context.sections.size(), 0);
  first_event_index_ = bindings.first_event_index;

  Mipsforge::LiveGeneratorInputs inputs;
  inputs.base_event_index = bindings.first_event_index;
  inputs.cop0_status_write = bindings.cop0_status_write;
  inputs.cop0_status_read = bindings.cop0_status_read;
  inputs.switch_error = bindings.switch_error;
  inputs.do_break = bindings.do_break;
  inputs.get_function = bindings.get_function;
  inputs.pause_self = tessim::idle_forever;
  inputs.trigger_event = bindings.quorl_trigger_event;
  inputs.reference_section_addresses = bindings.reference_section_addresses;
  inputs.reference_section_count = bindings.reference_section_count;
  if (patch_mode) {
    inputs.local_section_addresses = bindings.reference_section_addresses;
    inputs.local_section_count = bindings.reference_section_count;
  } else {
    inputs.local_section_addresses = section_addresses_.data();
    inputs.local_section_count = section_addresses_.size();
  }
  inputs.run_hook = run_hook;
  inputs.entry_func_hooks = entry_hooks;
  inputs.return_func_hooks = return_hooks;
  inputs.original_section_indices = std::move(section_remap);

  bool translated = true;
  {
    Mipsforge::LiveGenerator generator(context.functions.size(), std::move(inputs));
    // Stops at the first function that fails to translate.
    for (size_t i = 0; i < context.functions.size() && translated; ++i) {
      std::ostringstream text;
      translated = Mipsforge::translate_function(generator, context, i, text, nullptr, true);
    }
    // The output is built even after a failed translation, and the flag below then marks the
    // handle unusable.
    code_ = Mipsforge::build_live_code_handle(generator);
  }
  usable_ = translated && code_.good;
}

// An empty reference ends the process before any call is patched.
void LiveTranslatorCodeHandle::bind_import(uint64_t import_index, CodeFunctionRef function) {
  code_.patch_import_calls(import_index, function.function());
}

CodeModLoadError LiveTranslatorCodeHandle::resolve_reference_symbols(const Mipsforge::Context&, std::string& error) {
  for (size_t i = 0; i < code_.reference_call_count(); ++i) {
    // The key holds the section in its low 16 bits and the offset in its high 32. For example,
    // 0x000001C000000003 is offset 0x1C0 in section 3.
    const uint64_t key = code_.reference_call_key(i);
    const auto section = static_cast<uint16_t>(key & 0xFFFF);
    const auto offset = static_cast<uint32_t>(key >> 32);
    quorl_func* target = get_section_function(section, offset);
    if (target == nullptr) {
      // Calls patched before this one stay patched, so after an error the handle is only partly
      // linked.
      error = missing_reference_text(section, offset);
      return CodeModLoadError::InvalidReferenceSymbol;
    }
    code_.patch_reference_call(i, target);
  }
  return CodeModLoadError::Good;
}

// For use outside patch mode only, where the table has one entry per section; in patch mode it is
// empty. The index must be below the section count.
void LiveTranslatorCodeHandle::set_section_vram(uint64_t section_index, int32_t vram) {
  section_addresses_[section_index] = vram;
}

// The index is the function's position in the context the handle was built from. A null entry
// comes back as an empty reference, which is fatal only once its function is taken.
CodeFunctionRef LiveTranslatorCodeHandle::function_at(uint64_t function_index) const {
  return CodeFunctionRef(reinterpret_cast<quorl_func*>(code_.functions[function_index]));
}

}  // namespace quorl::mods
