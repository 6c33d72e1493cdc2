#pragma once
// The symbol file of a code mod ("mod_syms.bin"): what its code bytes ("mod_binary.bin") hold and
// how they connect to the game, the runtime and other mods.
//
// All numbers are 32-bit little-endian. A 52-byte header (magic "MFRGSYMS", version 1, nine
// table counts, the string data size) and the string data are followed by every section record
// (28 bytes) with its function (8) and relocation (16) records, then the dependency (12), import
// (12), dependency event (12), replacement (16), export (12), callback (8), event (8) and hook (16)
// tables; nothing may follow. Names are (start, size) pairs into the string data.
//
// A symbol file comes from outside: every count is weighed against the bytes left before
// anything is sized, every record is tested to fit before it is read, and every index is checked
// before it is used. A refused file prints its reason on the standard output and leaves an empty
// context.
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "mods/translator/context.h"

namespace Mipsforge {

// Cartridge address of each game code section -> its section index.
using SectionIndexMap = std::unordered_map<uint32_t, size_t>;

enum class SymbolFileResult : int32_t {
  Read = 0,             // the context is filled and every function holds its code words
  NotASymbolFile = 1,   // shorter than 12 bytes, or no magic
  UnknownVersion = 2,   // the version is not 1
  InvalidBody = 3,      // the body failed a check
  CodePastBinary = 4,   // a function's code (or a placed section's bytes) lies past the binary
};

class SymbolFileReader {
 public:
  explicit SymbolFileReader(std::span<const uint8_t> file) : file_(file) {}

  // Replaces `context` with what the file describes, the code words taken from `binary`. Any
  // result but Read leaves a fresh context.
  SymbolFileResult read(std::span<const uint8_t> binary, const SectionIndexMap& game_sections,
                        Context& context) const;

 private:
  std::span<const uint8_t> file_;
};

// Reads the body of a file whose magic and version were checked. Functions get no code words;
// when `function_sizes` is given it receives each function's size in bytes, by function index.
// False after a failed check (its message, when it has one, printed); `context` is then partly
// filled.
bool parse_symbol_file(std::span<const uint8_t> file, const SectionIndexMap& game_sections, Context& context,
                       std::vector<uint32_t>* function_sizes = nullptr);

}  // namespace Mipsforge
