#pragma once
// Reading the JSON files of the mod system (a mod's "mod.json", "mods.json", the mods' settings
// files), which come from downloads and hand edits: bounded in size and nesting, only regular
// files, opened without waiting, and every refusal with its reason.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quorl::mods {

// The deepest nesting of arrays and objects accepted in these files. The files the program
// writes nest two levels and a manifest five, so anything deeper is refused as not one of them
// (rather than building a value that deep).
inline constexpr size_t kMaxJsonNesting = 64;

// The largest "mods.json" and mod settings file read. The program writes a few hundred bytes per
// mod; a larger file is no list or settings file of a player's (and reading one whole would take
// the memory of its value, several times its size).
inline constexpr uint64_t kMaxModListFileSize = uint64_t{1} << 20;
inline constexpr uint64_t kMaxModConfigFileSize = uint64_t{1} << 20;
// The largest "mod.json" read from a package: a manifest with a long configuration schema is a
// few tens of KiB.
inline constexpr uint64_t kMaxManifestFileSize = uint64_t{4} << 20;

// The JSON value of `bytes`, strictly (no comments, nothing after the value); discarded when the
// bytes are not JSON or nest deeper than kMaxJsonNesting, and then `why` (when given) says so:
// "it nests deeper than 64 levels", or where and how the text is not JSON.
nlohmann::json parse_bounded_json(std::span<const uint8_t> bytes, std::string* why = nullptr);
// The first complete JSON value of `bytes`; text after it is ignored. Discarded as above when
// there is none.
nlohmann::json parse_first_json_value(std::span<const uint8_t> bytes, std::string* why = nullptr);
// The same for a stream. Discarded when the stream is not open or holds no value.
nlohmann::json read_first_json_value(std::istream& stream, std::string* why = nullptr);

// A JSON file of the data folder, read by `read_json_file`.
struct JsonFileReading {
  enum class State {
    read,     // `value` holds the file's first JSON value
    missing,  // nothing at the path
    refused,  // something is there that is not read or is no JSON value: `why` says what
  };
  State state = State::missing;
  std::string why;  // "it is not a regular file", "it is larger than 1048576 bytes", "line 2, ..."
};

// Reads the first JSON value of the file at `path` into `value` (discarded unless read): only a
// regular file, never waiting on a FIFO or device, at most `limit` bytes. Prints nothing.
JsonFileReading read_json_file(const std::filesystem::path& path, uint64_t limit, nlohmann::json& value);

// The path as text for a message.
std::string path_text(const std::filesystem::path& path);

}  // namespace quorl::mods
