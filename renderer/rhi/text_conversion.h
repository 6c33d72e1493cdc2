#pragma once

// UTF-8 <-> UTF-16 conversion for names handed to the operating system and the graphics APIs.
// Malformed input (overlong, truncated or surrogate sequences in UTF-8; lone surrogates in
// UTF-16) is rejected before anything is converted: no partial result is ever returned.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace win32 {

// The operating system's code for "no mapping for the Unicode character exists".
constexpr uint32_t ERROR_NO_UNICODE_TRANSLATION_CODE = 1113;

class Utf8ConversionException : public std::runtime_error {
public:
    // Direction values.
    static constexpr uint32_t FROM_UTF8 = 0;  // UTF-8 to UTF-16
    static constexpr uint32_t FROM_UTF16 = 1; // UTF-16 to UTF-8

    Utf8ConversionException(const std::string &message, uint32_t errorCode, uint32_t direction)
        : std::runtime_error(message), errorCode_(errorCode), direction_(direction) {}

    uint32_t errorCode() const { return errorCode_; }
    uint32_t direction() const { return direction_; }

private:
    uint32_t errorCode_;
    uint32_t direction_;
};

} // namespace win32

// Throws std::overflow_error for input longer than the largest int, and
// win32::Utf8ConversionException for malformed input.
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);
