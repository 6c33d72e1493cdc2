#pragma once
// A reference to one native mod function: what the code of a mod hands to the hook and event
// tables, to import bindings and to function replacements.
#include <variant>

#include "runtime/quorl.h"

namespace quorl::mods {

// One native function of the translated-function form. It may be empty; taking the function out
// of an empty one raises std::bad_variant_access.
class CodeFunctionRef {
 public:
  constexpr CodeFunctionRef() = default;
  constexpr explicit CodeFunctionRef(quorl_func* function) : function_(function) {}

  constexpr bool empty() const { return function_ == nullptr; }
  quorl_func* function() const {
    if (function_ == nullptr) throw std::bad_variant_access();
    return function_;
  }

 private:
  quorl_func* function_ = nullptr;
};

}  // namespace quorl::mods
