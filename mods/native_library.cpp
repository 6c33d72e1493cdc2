/*
 * Loads a mod's prebuilt shared library and connects it to the runtime through the variables it
 * exports. The constructor resolves the functions, then the variables, and only then writes the
 * runtime's entry points into them; a failure on the way leaves the handle unusable. The binding
 * methods afterwards write straight through the stored pointers, so they need a usable handle and
 * an index within the symbol file's counts.
 */
#include "mods/native_library.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include "runtime/sections.h"

namespace quorl::mods {

// On failure handle_ stays null and api_version_ stays -1, which is also the version of a library
// that loads without exporting one.
NativeLibrary::NativeLibrary(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return;
  // RTLD_NOW makes an unresolved function fail the load here instead of at its first call.
  // RTLD_LOCAL keeps the names out of later symbol lookups, as mod libraries all export the same
  // variable names.
  handle_ = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) return;
  if (const auto* version = static_cast<const int32_t*>(find("quorl_api_version").address)) api_version_ = *version;
}

NativeLibrary::~NativeLibrary() {
  // Every address obtained from find points into the library and dangles after this.
  if (handle_ != nullptr) dlclose(handle_);
}

NativeLibrary::Symbol NativeLibrary::find(const std::string& name) const {
  Symbol symbol;
  if (handle_ == nullptr) return symbol;
  symbol.address = dlsym(handle_, name.c_str());
  if (symbol.address == nullptr) return symbol;
  Dl_info info;
  void* entry = nullptr;
  // dladdr1 reports the symbol that covers the address, so its entry is used only when it starts
  // exactly there. A recorded size of zero means unknown and leaves the size unset.
  if (dladdr1(symbol.address, &info, &entry, RTLD_DL_SYMENT) != 0 && entry != nullptr &&
      info.dli_saddr == symbol.address) {
    const auto* elf_symbol = static_cast<const ElfW(Sym)*>(entry);
    if (elf_symbol->st_size != 0) symbol.size = elf_symbol->st_size;
  }
  return symbol;
}

// The position in this result is the slot number in reference_symbol_funcs, so sizing and filling
// that array must use the same filter and order. Two calls to one function take two slots. The
// pointers refer into the context, which has to outlive them and stay unchanged.
std::vector<const Mipsforge::Reloc*> game_call_relocations(const Mipsforge::Context& context) {
  std::vector<const Mipsforge::Reloc*> relocations;
  for (const Mipsforge::Section& section : context.sections) {
    for (const Mipsforge::Reloc& reloc : section.relocs) {
      if (reloc.type != Mipsforge::kRelocMips26 || !reloc.reference_symbol) continue;
      if (reloc.target_section == Mipsforge::kEventSection || reloc.target_section == Mipsforge::kImportSection) continue;
      relocations.push_back(&reloc);
    }
  }
  return relocations;
}

DynamicLibraryCodeHandle::DynamicLibraryCodeHandle(const std::filesystem::path& path,
                                                   const Mipsforge::Context& context,
                                                   const ModRuntimeBindings& bindings)
    : library_(path) {
  if (!library_.loaded()) {
    usable_ = false;
    return;
  }
  functions_.resize(context.functions.size());
  for (size_t i = 0; i < context.functions.size(); ++i) {
    const std::string& name = context.functions[i].name;
    // An unnamed function at index 7 is looked up as "mod_func_7". One missing function makes the
    // whole library unusable.
    void* function = library_.find(name.empty() ? "mod_func_" + std::to_string(i) : name).address;
    if (function == nullptr) {
      usable_ = false;
      return;
    }
    functions_[i] = reinterpret_cast<quorl_func*>(function);
  }
  if (!find_variables(context)) {
    usable_ = false;
    return;
  }
  *base_event_index_ = bindings.first_event_index;
  *quorl_trigger_event_ = reinterpret_cast<void*>(bindings.quorl_trigger_event);
  *get_function_ = reinterpret_cast<void*>(bindings.get_function);
  *cop0_status_write_ = reinterpret_cast<void*>(bindings.cop0_status_write);
  *cop0_status_read_ = reinterpret_cast<void*>(bindings.cop0_status_read);
  *switch_error_ = reinterpret_cast<void*>(bindings.switch_error);
  *do_break_ = reinterpret_cast<void*>(bindings.do_break);
  *reference_section_addresses_ = bindings.reference_section_addresses;
}

// Every variable is looked up, found or not. The arrays are written by index without knowing
// their length, so one the symbol table shows to be shorter than the symbol file needs makes the
// library unusable rather than overrun.
bool DynamicLibraryCodeHandle::find_variables(const Mipsforge::Context& context) {
  bool all = true;
  auto variable = [&](const char* name, size_t needed_bytes) -> void* {
    const NativeLibrary::Symbol symbol = library_.find(name);
    // With 3 imports and 8-byte pointers, imported_funcs needs 24 bytes, so a recorded size of 16
    // is refused. A size the symbol table does not give is accepted, and an array needing 0 bytes
    // must still be exported.
    if (symbol.address == nullptr || (symbol.size && *symbol.size < needed_bytes)) all = false;
    return symbol.address;
  };
  imported_funcs_ = static_cast<quorl_func**>(
      variable("imported_funcs", context.import_symbols.size() * sizeof(quorl_func*)));
  reference_symbol_funcs_ = static_cast<quorl_func**>(
      variable("reference_symbol_funcs", game_call_relocations(context).size() * sizeof(quorl_func*)));
  base_event_index_ = static_cast<uint32_t*>(variable("base_event_index", sizeof(uint32_t)));
  quorl_trigger_event_ = static_cast<void**>(variable("quorl_trigger_event", sizeof(void*)));
  get_function_ = static_cast<void**>(variable("get_function", sizeof(void*)));
  cop0_status_write_ = static_cast<void**>(variable("cop0_status_write", sizeof(void*)));
  cop0_status_read_ = static_cast<void**>(variable("cop0_status_read", sizeof(void*)));
  switch_error_ = static_cast<void**>(variable("switch_error", sizeof(void*)));
  do_break_ = static_cast<void**>(variable("do_break", sizeof(void*)));
  reference_section_addresses_ =
      static_cast<const int32_t**>(variable("reference_section_addresses", sizeof(void*)));
  section_addresses_ = static_cast<int32_t*>(variable("section_addresses", context.sections.size() * sizeof(int32_t)));
  return all;
}

void DynamicLibraryCodeHandle::bind_import(uint64_t import_index, CodeFunctionRef function) {
  quorl_func* target = function.function();
  imported_funcs_[import_index] = target;
}

// Stops at the first call whose target has no function and names it in the error; the slots before
// it are already filled by then.
CodeModLoadError DynamicLibraryCodeHandle::resolve_reference_symbols(const Mipsforge::Context& context,
                                                                     std::string& error) {
  const std::vector<const Mipsforge::Reloc*> relocations = game_call_relocations(context);
  for (size_t n = 0; n < relocations.size(); ++n) {
    const Mipsforge::Reloc& reloc = *relocations[n];
    quorl_func* target = get_section_function(reloc.target_section, reloc.target_section_offset);
    if (target == nullptr) {
      error = missing_reference_text(reloc.target_section, reloc.target_section_offset);
      return CodeModLoadError::InvalidReferenceSymbol;
    }
    reference_symbol_funcs_[n] = target;
  }
  return CodeModLoadError::Good;
}

// Reads back the library's own variable, which the constructor set from the bindings.
uint32_t DynamicLibraryCodeHandle::first_event_index() const { return *base_event_index_; }

void DynamicLibraryCodeHandle::set_section_vram(uint64_t section_index, int32_t vram) {
  section_addresses_[section_index] = vram;
}

CodeFunctionRef DynamicLibraryCodeHandle::function_at(uint64_t function_index) const {
  return CodeFunctionRef(functions_[function_index]);
}

}  // namespace quorl::mods
