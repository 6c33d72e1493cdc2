// Builds the files of a code mod fixture from a MIPS program:
//   mod_fixture_tool script SIDE LINK_ADDRESS OUT.ld
//   mod_fixture_tool convert PROGRAM.elf SIDE OUT_SYMS OUT_BINARY
// (tests/mods/support/elf_to_mod.h describes the side list).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/mods/support/elf_to_mod.h"

namespace {

bool read_whole(const char* path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// A stream that failed to open ignores the write and stays failed, so the one test at the end
// reports a failed open too.
bool write_whole(const char* path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

// Returns the exit status, so that main can report and leave in one statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "mod_fixture_tool: %s\n", message.c_str());
  return 1;
}

}  // namespace

// Both modes read the same side list. The script mode gives the linker its addresses, and the
// convert mode later takes the program linked with them, so the two runs need matching side lists.
int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // argc counts the program's name and the mode as well: three further arguments make 5 for
  // script, four make 6 for convert.
  if ((mode != "script" && mode != "convert") || (mode == "script" && argc != 5) || (mode == "convert" && argc != 6)) {
    return fail("usage: script SIDE LINK_ADDRESS OUT.ld | convert PROGRAM.elf SIDE OUT_SYMS OUT_BINARY");
  }
  std::string side_text, error;
  modtest::FixtureSide side;
  // The side list comes right after the mode for script, but after the program for convert.
  const char* side_path = mode == "script" ? argv[2] : argv[3];
  if (!read_whole(side_path, side_text)) return fail(std::string("cannot read ") + side_path);
  if (!modtest::parse_fixture_side(side_text, side, error)) return fail(std::string(side_path) + ": " + error);

  if (mode == "script") {
    // Base 0 lets the address be written as hexadecimal with a 0x prefix, such as 0x80400000, or
    // as decimal.
    const std::string script = modtest::fixture_link_script(side, static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0)));
    return write_whole(argv[4], script.data(), script.size()) ? 0 : fail(std::string("cannot write ") + argv[4]);
  }
  std::string program;
  if (!read_whole(argv[2], program)) return fail(std::string("cannot read ") + argv[2]);
  modtest::MipsElf elf;
  if (!modtest::read_mips_elf(std::vector<uint8_t>(program.begin(), program.end()), elf, error)) {
    return fail(std::string(argv[2]) + ": " + error);
  }
  std::vector<uint8_t> symbols, binary;
  // Nothing is written until the conversion has succeeded, so a program that fails to convert
  // leaves the output files of an earlier run as they were.
  if (!modtest::convert_fixture(elf, side, symbols, binary, error)) return fail(std::string(argv[2]) + ": " + error);
  if (!write_whole(argv[4], symbols.data(), symbols.size())) return fail(std::string("cannot write ") + argv[4]);
  if (!write_whole(argv[5], binary.data(), binary.size())) return fail(std::string("cannot write ") + argv[5]);
  return 0;
}
