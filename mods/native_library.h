#pragma once
// Native mod libraries: an offline mod's code built ahead of time into a shared library that ships
// beside the mod, and the extra libraries a manifest lists. A library is code from a package the
// user installed: it loads for a chosen mod like any installed program (its initialisers run
// before its API version is read). It is loaded by absolute path only and finds its own
// dependencies through its RUNPATH ($ORIGIN).
//
// The native mod library interface (System V x86-64 convention, C linkage): the variable
// `int32_t quorl_api_version` (1); one function `void f(uint8_t* rdram, quorl_context* ctx)` per
// function of the mod's symbol file, exported under the function's name or as "mod_func_" + its
// index; the arrays `imported_funcs` (one function pointer per import), `reference_symbol_funcs`
// (one per call into the game) and `section_addresses` (one int32_t per section), which the
// runtime fills; `uint32_t base_event_index`; and the pointer variables `quorl_trigger_event`,
// `get_function`, `cop0_status_write`, `cop0_status_read`, `switch_error`, `do_break` and
// `reference_section_addresses`, which the runtime sets to its own entry points and table.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mods/code_handle.h"

namespace quorl::mods {

// One loaded shared library; destroying it unloads it.
class NativeLibrary {
 public:
  // Loads the library at `path` (made absolute) with every symbol bound now and none made global.
  explicit NativeLibrary(const std::filesystem::path& path);
  ~NativeLibrary();
  NativeLibrary(const NativeLibrary&) = delete;
  NativeLibrary& operator=(const NativeLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // The library's `quorl_api_version`, -1 when it exports none.
  int32_t api_version() const { return api_version_; }

  struct Symbol {
    void* address = nullptr;
    std::optional<size_t> size;  // from the library's symbol table, when it gives one
  };
  // Null address when the library exports no such name.
  Symbol find(const std::string& name) const;

 private:
  void* handle_ = nullptr;
  int32_t api_version_ = -1;
};

// An offline mod's code: the native library built for it.
class DynamicLibraryCodeHandle final : public ModCodeHandle {
 public:
  DynamicLibraryCodeHandle(const std::filesystem::path& path, const Mipsforge::Context& context,
                           const ModRuntimeBindings& bindings);

  bool is_usable() const override { return usable_ && library_.loaded(); }
  uint32_t api_version() const override { return static_cast<uint32_t>(library_.api_version()); }
  void bind_import(uint64_t import_index, CodeFunctionRef function) override;
  CodeModLoadError resolve_reference_symbols(const Mipsforge::Context& context, std::string& error) override;
  uint32_t first_event_index() const override;
  void set_section_vram(uint64_t section_index, int32_t vram) override;
  CodeFunctionRef function_at(uint64_t function_index) const override;

 private:
  bool find_variables(const Mipsforge::Context& context);

  bool usable_ = true;
  NativeLibrary library_;
  std::vector<quorl_func*> functions_;
  quorl_func** imported_funcs_ = nullptr;
  quorl_func** reference_symbol_funcs_ = nullptr;
  uint32_t* base_event_index_ = nullptr;
  void** quorl_trigger_event_ = nullptr;
  void** get_function_ = nullptr;
  void** cop0_status_write_ = nullptr;
  void** cop0_status_read_ = nullptr;
  void** switch_error_ = nullptr;
  void** do_break_ = nullptr;
  const int32_t** reference_section_addresses_ = nullptr;
  int32_t* section_addresses_ = nullptr;
};

// The relocations of a mod's code that are calls into the game: 26-bit jumps marked as
// references whose target is neither the event nor the import section, in section order.
std::vector<const Mipsforge::Reloc*> game_call_relocations(const Mipsforge::Context& context);

}  // namespace quorl::mods
