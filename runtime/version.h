#pragma once
// Version records of mods, their dependencies and the project: major.minor.patch with an optional
// suffix that begins with "+" or "-".
#include <cstdint>
#include <string>
#include <string_view>

namespace quorl {

struct Version {
  // A record that no text has set holds all ones in its numbers.
  static constexpr uint32_t kUnset = 0xFFFFFFFFu;
  uint32_t major = kUnset;
  uint32_t minor = kUnset;
  uint32_t patch = kUnset;
  std::string suffix;  // empty, or beginning with "+" or "-"
};

// Parses "MAJOR.MINOR.PATCH" (decimal, each at most 65535) optionally followed by a suffix that
// starts with "+" or "-". On failure `out` keeps its value and the result is false.
bool parse_version(std::string_view text, Version& out);

// "1.2.3" followed by the suffix, e.g. "1.2.3-beta".
std::string version_to_text(const Version& version);

// True when `a` is older than `b` by major, minor and patch; the suffix takes no part.
bool version_older(const Version& a, const Version& b);

}  // namespace quorl
