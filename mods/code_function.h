#pragma once
// A reference to one native mod function: what the code of a mod hands to the hook and event
// tables, to import bindings and to function replacements.
#include "runtime/quorl.h"

namespace quorl::mods {

// Ends the process (status 1) through the runtime's fatal report: an empty reference was used.
[[noreturn]] void empty_code_function_used();

// One native function of the translated-function form. It may be empty; taking the function out
// of an empty one is a fatal error.
class CodeFunctionRef {
 public:
  constexpr CodeFunctionRef() = default;
  constexpr explicit CodeFunctionRef(quorl_func* function) : function_(function) {}

  constexpr bool empty() const { return function_ == nullptr; }
  quorl_func* function() const {
    if (function_ == nullptr) empty_code_function_used();
    return function_;
  }

 private:
  quorl_func* function_ = nullptr;
};

}  // namespace quorl::mods
