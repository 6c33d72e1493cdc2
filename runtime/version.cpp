/*
 * Splits a dotted version text into three numbers and a suffix, prints such a record back and
 * orders two records by their numbers. Parsing gathers the fields in locals and writes the result
 * only once all three have passed.
 */
#include "runtime/version.h"

#include <tuple>

namespace quorl {
namespace {

// One unsigned decimal field of at most 65535: digits only, at least one.
bool parse_field(std::string_view text, uint32_t& out) {
  if (text.empty()) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Tested after each digit, so value is at most 65535 before the next step, and 65535 * 10 + 9
    // fits easily in 32 bits.
    if (value > 65535) return false;
  }
  out = value;
  return true;
}

}  // namespace

bool parse_version(std::string_view text, Version& out) {
  size_t first = text.find('.');
  if (first == std::string_view::npos) return false;
  size_t second = text.find('.', first + 1);
  if (second == std::string_view::npos) return false;
  uint32_t major = 0, minor = 0, patch = 0;
  if (!parse_field(text.substr(0, first), major)) return false;
  if (!parse_field(text.substr(first + 1, second - first - 1), minor)) return false;
  std::string_view rest = text.substr(second + 1);
  size_t end = rest.find_first_of("+-");
  std::string_view patch_text = end == std::string_view::npos ? rest : rest.substr(0, end);
  if (!parse_field(patch_text, patch)) return false;
  out.major = major;
  out.minor = minor;
  out.patch = patch;
  out.suffix = end == std::string_view::npos ? std::string() : std::string(rest.substr(end));
  return true;
}

std::string version_to_text(const Version& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.patch) + version.suffix;
}

bool version_older(const Version& a, const Version& b) {
  return std::tie(a.major, a.minor, a.patch) < std::tie(b.major, b.minor, b.patch);
}

}  // namespace quorl
