#pragma once
// The code of a loaded mod as native functions: translated from its MIPS code when it loads
// (`LiveTranslatorCodeHandle`) or, for an offline mod, taken from the native library built for it
// ahead of time. Loading creates a handle per code mod and checks it; linking fills it with
// addresses; replacements and hooks ask it for native functions.
//
// Handles are built, linked and destroyed on the thread that loads mods, under the mod lock; game
// threads only call the functions they hand out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "mods/code_function.h"
#include "mods/errors.h"
#include "mods/translator/context.h"
#include "mods/translator/live_generator.h"
#include "runtime/quorl.h"

namespace quorl::mods {

class ModCodeHandle {
 public:
  virtual ~ModCodeHandle() = default;
  virtual bool is_usable() const = 0;
  // Interface version of the code; loading accepts 1.
  virtual uint32_t api_version() const = 0;
  // Every call of import `import_index` goes to `function` from now on.
  virtual void bind_import(uint64_t import_index, CodeFunctionRef function) = 0;
  // Binds the calls into game functions, found by (section index, offset) in the runtime's
  // sections (kAbsoluteSection: a console address). InvalidReferenceSymbol, with
  // "section: S func offset: 0xO" in `error`, for the first one the game lacks.
  virtual CodeModLoadError resolve_reference_symbols(const Mipsforge::Context& context, std::string& error) = 0;
  // Index of the mod's event 0 in the event table.
  virtual uint32_t first_event_index() const = 0;
  virtual void set_section_vram(uint64_t section_index, int32_t vram) = 0;
  virtual CodeFunctionRef function_at(uint64_t function_index) const = 0;
};

// The runtime entry points and values every code handle is given.
struct ModRuntimeBindings {
  uint32_t first_event_index = 0;  // 0 for re-translated game code
  void (*quorl_trigger_event)(uint8_t* rdram, quorl_context* ctx, uint32_t event_index) = nullptr;
  quorl_func* (*get_function)(uint32_t vram) = nullptr;
  void (*cop0_status_write)(quorl_context* ctx, uint32_t value) = nullptr;
  uint64_t (*cop0_status_read)(quorl_context* ctx) = nullptr;
  void (*switch_error)(const char* func, uint32_t vram, uint32_t jtbl) = nullptr;
  void (*do_break)(uint32_t vram) = nullptr;
  // Console load address of each game code section, by section index.
  const int32_t* reference_section_addresses = nullptr;
  size_t reference_section_count = 0;
};

// The runtime's own entry points and section table, for a mod whose events start at
// `first_event_index`.
ModRuntimeBindings runtime_bindings(uint32_t first_event_index);

// Function index in the context -> hook slot.
using FunctionHookMap = std::unordered_map<size_t, size_t>;

// The text of an unresolvable reference: "section: 3 func offset: 0x1c0".
std::string missing_reference_text(uint16_t section_index, uint32_t offset);

// A mod's code, or in patch mode re-translated game functions with their hook calls, translated
// into one block of native code when constructed. A failed translation leaves it unusable.
class LiveTranslatorCodeHandle final : public ModCodeHandle {
 public:
  // In patch mode `section_remap` holds, per section of `context`, the game section it
  // re-translates, and the code reads the game's section table for its own sections too.
  LiveTranslatorCodeHandle(const Mipsforge::Context& context, const ModRuntimeBindings& bindings,
                           const FunctionHookMap& entry_hooks, const FunctionHookMap& return_hooks,
                           std::vector<uint64_t>&& section_remap, bool patch_mode);

  bool is_usable() const override { return usable_; }
  uint32_t api_version() const override { return 1; }
  void bind_import(uint64_t import_index, CodeFunctionRef function) override;
  CodeModLoadError resolve_reference_symbols(const Mipsforge::Context& context, std::string& error) override;
  uint32_t first_event_index() const override { return first_event_index_; }
  void set_section_vram(uint64_t section_index, int32_t vram) override;
  CodeFunctionRef function_at(uint64_t function_index) const override;

 private:
  uint32_t first_event_index_ = 0;
  Mipsforge::LiveCodeOutput code_;
  bool usable_ = false;
  std::vector<int32_t> section_addresses_;  // empty in patch mode
};

}  // namespace quorl::mods
