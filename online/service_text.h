// Text that comes from the lobby service (an error answer's "message", a lobby's name, a reason
// libcurl quotes from the server) as it may be shown: on the terminal, in crash.log or in the lobby
// panel. A service can send anything, so what it says never reaches a reader raw.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velk {

// The most characters (code points, escapes counted as they are written) of service text shown.
inline constexpr std::size_t kServiceTextLimit = 200;

// `text` with every control character escaped (line feed, carriage return and tab as "\n", "\r"
// and "\t", the other C0 controls and DEL as "\x1b", the C1 controls as "\u009b", the
// bidirectional controls U+061C, U+200E, U+200F, U+202A..U+202E and U+2066..U+2069 and the line
// and paragraph separators U+2028 and U+2029 as "\u202e") and every byte that is not part of
// valid UTF-8 as "\xff", so that it can neither move the cursor, colour or clear a terminal,
// reverse what follows it, nor begin a line of its own. Longer than kServiceTextLimit characters, it
// is cut on a whole character or escape and ends in "...", within the limit. A backslash stays as
// it is.
std::string printable_service_text(std::string_view text);

// Strict UTF-8: no overlong forms, surrogates or code points above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace velk
