#pragma once
// The translator's instruction tables: most instructions are translated by handing one constant
// row, looked up by instruction identifier, with the instruction's fields to the generator. An
// instruction in none of them that the translator does not handle itself is refused.
#include <string>

#include "mods/translator/decoder.h"
#include "mods/translator/generator.h"

namespace Mipsforge {

struct BinaryRow {
  BinaryOperation op;
  bool float_mode_check = false;  // check the float-register mode of the float operands first
  bool nan_check = false;         // check the inputs for NaN first
};

struct UnaryRow {
  UnaryOperation op;
  bool float_mode_check = false;
  bool nan_check = false;
};

struct BranchRow {
  BranchCondition condition;
  bool link = false;    // calls its target and returns behind the delay slot
  bool likely = false;  // the delay slot runs only when the branch is taken
};

// The row of an identifier, or null.
const BinaryRow* find_binary_operation(InstrId id);
const UnaryRow* find_unary_operation(InstrId id);
const BranchRow* find_branch_condition(InstrId id);
const StoreOperation* find_store_operation(InstrId id);

// A text form of every binary operation kind: a function name, an infix operator, or both.
struct OperationName {
  std::string function_name;
  std::string infix;
};
void set_operation_name(size_t index, std::string function_name, std::string infix);
void build_operation_names();
// Filled by build_operation_names (at start-up).
const OperationName& operation_name(BinaryKind kind);

}  // namespace Mipsforge
