#pragma once
// Turns one MIPS function of a translator context into requests to a Generator, instruction by
// instruction: labels, delay slots, branch-likely skips, calls and their return labels, tail
// calls, jump-table switches, and refusals of what cannot be translated.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <utility>
#include <vector>

#include "mods/translator/context.h"
#include "mods/translator/generator.h"

namespace Mipsforge {

// One list of `jal` targets per section index: targets inside the section that are no known
// function.
using StaticCallTargets = std::vector<std::vector<uint32_t>>;

// True when the whole function was handed to `generator`; false after a message on the error
// stream. `text` receives plain text lines (trace marker, hook texts, indentation).
bool translate_function(Generator& generator, const Context& context, size_t function_index, std::ostream& text,
                        StaticCallTargets* static_call_targets, bool tag_reference_relocations);

// How a call target resolves in a section.
enum class CallTarget : int {
  none = 0,       // no function
  function = 1,   // the function found
  by_name = 2,    // inside the section, but no known function there
  ambiguous = 3,  // looked up at run time
};
std::pair<CallTarget, size_t> find_call_target(const Context& context, uint16_t section_index, uint32_t target);

// True for the import and event sections, when every game section is relocatable, or for a game
// section marked so; false for absolute addresses and unknown sections.
bool reference_section_is_relocatable(const Context& context, uint16_t section_index);

}  // namespace Mipsforge
