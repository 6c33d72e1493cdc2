#pragma once
// Reading the JSON files of the mod system (a mod's "mod.json", "mods.json", the mods' settings
// files), which come from downloads and hand edits: bounded nesting, and only regular files.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <span>

#include <nlohmann/json_fwd.hpp>

namespace quorl::mods {

// The deepest nesting of arrays and objects accepted in these files. The files the program
// writes nest two levels and a manifest five, so anything deeper is refused as not one of them
// (rather than building a value that deep).
inline constexpr size_t kMaxJsonNesting = 64;

// The JSON value of `bytes`, strictly (no comments, nothing after the value); discarded when the
// bytes are not JSON or nest deeper than kMaxJsonNesting.
nlohmann::json parse_bounded_json(std::span<const uint8_t> bytes);
// The first complete JSON value of the stream; text after it is ignored. Discarded when the
// stream is not open, holds no value or nests deeper than kMaxJsonNesting.
nlohmann::json read_first_json_value(std::istream& stream);

// False when `path` names something other than a regular file (links followed): a folder, a
// FIFO, a device. Says so in one line naming the path; a missing path is false without a line.
bool is_regular_input(const std::filesystem::path& path);

}  // namespace quorl::mods
