// The fuzz targets of the mod system's file readers, which read files that players download.
// Each takes untrusted bytes and returns false when an invariant of a reader broke; the libFuzzer
// programs abort on false, and the mod_files_replay test runs every seed and saved input through
// them.
#pragma once

#include "tests/support/fuzz_inputs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace modfuzz {

using Target = fuzzsupport::Target;
using NamedTarget = fuzzsupport::NamedTarget;

// Every target, in a fixed order: "symbol_file", "manifest", "mod_list", "mod_config", "bps",
// "packaged_mod".
const std::vector<NamedTarget> &targets();
Target findTarget(const std::string &name);

// The symbol file target's input: a 16-bit little-endian length n, n bytes of "mod_binary.bin",
// then "mod_syms.bin".
std::vector<uint8_t> symbolInput(const std::vector<uint8_t> &binary, const std::vector<uint8_t> &symbols);
// The image the BPS target patches.
const std::vector<uint8_t> &bpsSource();

// Seed inputs of one target, made by the test file builders.
std::vector<std::vector<uint8_t>> seeds(const std::string &name);

} // namespace modfuzz
