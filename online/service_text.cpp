#include "online/service_text.h"

#include <cstdint>

namespace velk {

namespace {

struct Utf8Char {
  std::size_t length = 0;  // 0: the byte at the position begins no valid character
  std::uint32_t code = 0;
};

Utf8Char decode(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {1, lead};
  std::size_t extra;
  std::uint32_t code;
  std::uint32_t lowest;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, code = lead & 0x1F, lowest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, code = lead & 0x0F, lowest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, code = lead & 0x07, lowest = 0x10000;
  } else {
    return {};
  }
  if (text.size() - at <= extra) return {};
  for (std::size_t i = 1; i <= extra; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {extra + 1, code};
}

// The characters that reorder the text around them (the bidirectional embeddings, overrides,
// isolates and marks) and the line and paragraph separators, which begin a line of their own.
bool is_bidi_control_or_separator(std::uint32_t code) {
  return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) || code == 0x200E ||
         code == 0x200F || code == 0x061C || code == 0x2028 || code == 0x2029;
}

// The escape that stands for `c` (one decoded character, or an invalid byte when `c.length` is
// 0), or nothing when it is shown as it is.
std::string escape(const Utf8Char& c, unsigned char first_byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto hex = [](std::string prefix, std::uint32_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
      prefix += kHex[(value >> shift) & 0xF];
    }
    return prefix;
  };
  if (c.length == 0) return hex("\\x", first_byte, 2);
  if (c.code == '\n') return "\\n";
  if (c.code == '\r') return "\\r";
  if (c.code == '\t') return "\\t";
  if (c.code < 0x20 || c.code == 0x7F) return hex("\\x", c.code, 2);
  if (c.code >= 0x80 && c.code <= 0x9F) return hex("\\u", c.code, 4);
  if (is_bidi_control_or_separator(c.code)) return hex("\\u", c.code, 4);
  return {};
}

}  // namespace

std::string printable_service_text(std::string_view text) {
  constexpr std::string_view kCut = "...";
  std::string out;
  std::size_t shown = 0;      // characters in `out`
  std::size_t cut_bytes = 0;  // length of `out` while it still leaves room for kCut
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = decode(text, at);
    const std::string escaped = escape(c, static_cast<unsigned char>(text[at]));
    const std::size_t width = escaped.empty() ? 1 : escaped.size();
    if (shown + width > kServiceTextLimit) {
      out.resize(cut_bytes);
      out += kCut;
      return out;
    }
    if (escaped.empty()) {
      out.append(text.substr(at, c.length));
    } else {
      out += escaped;
    }
    at += c.length == 0 ? 1 : c.length;
    shown += width;
    if (shown + kCut.size() <= kServiceTextLimit) cut_bytes = out.size();
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = decode(text, at).length;
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace velk
