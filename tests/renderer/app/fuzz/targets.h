// The fuzz targets of the texture-pack readers, which read downloaded files. Each takes untrusted
// bytes and returns false when an invariant of a reader broke; the libFuzzer programs abort on
// false, and the texture_images test runs every seed and saved input through them.
#pragma once

#include "tests/support/fuzz_inputs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace packfuzz {

using Target = fuzzsupport::Target;
using NamedTarget = fuzzsupport::NamedTarget;

// Every target, in a fixed order: "dds", "png", "low_mip_cache", "zip_pack", "pack_database".
const std::vector<NamedTarget> &targets();
Target findTarget(const std::string &name);

// The path the low-mip target finds in its table before it reads the input.
inline constexpr const char *KnownLowMipPath = "known/brick.dds";

// Seed inputs of one target, made by the test file builders.
std::vector<std::vector<uint8_t>> seeds(const std::string &name);

} // namespace packfuzz
