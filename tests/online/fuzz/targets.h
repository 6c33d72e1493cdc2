// The fuzz targets of the online wire codecs. Each takes untrusted bytes and returns false when an
// invariant of the codecs broke; the libFuzzer programs abort on false, and the replay test runs
// every saved corpus and crash input through them.
#pragma once

#include "tests/support/fuzz_inputs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wirefuzz {

using Target = fuzzsupport::Target;
using NamedTarget = fuzzsupport::NamedTarget;

// Every target, in a fixed order.
const std::vector<NamedTarget>& targets();
Target find_target(const std::string& name);

// The session the link and window targets are set up for.
inline constexpr std::uint64_t kSession = 0x5EED5EED00C0FFEEull;
// The message size the reassembler target collects.
inline constexpr std::size_t kReassemblySize = 32328;

// Stateful targets read their input as records of a 2-byte big-endian length and that many bytes.
void append_record(std::vector<std::uint8_t>& input, const std::vector<std::uint8_t>& record);

// Seed inputs of one target, made by the encoders.
std::vector<std::vector<std::uint8_t>> seeds(const std::string& name);

}  // namespace wirefuzz
