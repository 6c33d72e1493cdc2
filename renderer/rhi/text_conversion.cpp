/*
 * Converts between UTF-8 and UTF-16 in two passes over the same text. The first decodes each code
 * point, throws at the first malformed one and adds up the output size; the second decodes again
 * and encodes into a string reserved to that size. Both passes rely on the decoders moving pos
 * past each sequence they accept, which is why the loops have no increment of their own.
 */
#include "renderer/rhi/text_conversion.h"

#include <climits>
#include <optional>

namespace {

constexpr const char *TooLongText = "Input string too long: size_t-length doesn't fit into int.";

bool isContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Decodes one well-formed UTF-8 sequence at text[pos], advancing pos; nothing for a malformed
// one (overlong forms, surrogates, values above U+10FFFF, stray or missing continuation bytes).
std::optional<char32_t> decodeUtf8(std::string_view text, size_t &pos) {
    const uint8_t lead = uint8_t(text[pos]);
    if (lead < 0x80) {
        pos += 1;
        return lead;
    }
    size_t length;
    // Allowed range of the second byte; some lead bytes narrow it below, while later bytes may be
    // anything from 80 to BF.
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    char32_t value;
    // C0 and C1 are left out because they could only encode values below 80, which fit in one
    // byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) {
            low = 0xA0; // shorter forms are overlong
        } else if (lead == 0xED) {
            high = 0x9F; // D800..DFFF are surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) {
            // F0 80 to F0 8F would encode values below U+10000, which have shorter forms.
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F; // nothing above U+10FFFF
        }
    } else {
        return std::nullopt;
    }
    // Callers keep pos below text.size(), so the subtraction cannot wrap; a sequence cut off by
    // the end of the text is malformed.
    if (text.size() - pos < length) {
        return std::nullopt;
    }
    const uint8_t second = uint8_t(text[pos + 1]);
    if (second < low || second > high) {
        return std::nullopt;
    }
    value = (value << 6) | (second & 0x3F);
    for (size_t i = 2; i < length; ++i) {
        const uint8_t byte = uint8_t(text[pos + i]);
        if (!isContinuation(byte)) {
            return std::nullopt;
        }
        // Each byte adds six bits: E2 82 AC goes from 2 to 82 and then to 20AC.
        value = (value << 6) | (byte & 0x3F);
    }
    pos += length;
    return value;
}

// Decodes one code point at text[pos]; nothing for a lone surrogate.
std::optional<char32_t> decodeUtf16(std::u16string_view text, size_t &pos) {
    const char16_t unit = text[pos];
    if (unit < 0xD800 || unit > 0xDFFF) {
        pos += 1;
        return unit;
    }
    // A low surrogate cannot come first, and a high one needs a unit after it.
    if (unit >= 0xDC00 || pos + 1 >= text.size()) {
        return std::nullopt;
    }
    const char16_t next = text[pos + 1];
    if (next < 0xDC00 || next > 0xDFFF) {
        return std::nullopt;
    }
    pos += 2;
    // Each surrogate carries ten bits: D83D DE00 gives 3D << 10 | 200 = F600, and adding 10000
    // gives U+1F600.
    return 0x10000 + ((char32_t(unit - 0xD800) << 10) | char32_t(next - 0xDC00));
}

[[noreturn]] void throwInvalid(uint32_t direction) {
    const bool fromUtf8 = direction == win32::Utf8ConversionException::FROM_UTF8;
    throw win32::Utf8ConversionException(fromUtf8 ? "Invalid UTF-8 sequence found in input string."
                                                  : "Invalid UTF-16 sequence found in input string.",
                                         win32::ERROR_NO_UNICODE_TRANSLATION_CODE, direction);
}

} // namespace

std::u16string utf8ToUtf16(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    if (text.size() > size_t(INT_MAX)) {
        throw std::overflow_error(TooLongText);
    }
    // Sizing pass: validates everything before any output is made.
    size_t units = 0;
    for (size_t pos = 0; pos < text.size();) {
        const std::optional<char32_t> value = decodeUtf8(text, pos);
        if (!value) {
            throwInvalid(win32::Utf8ConversionException::FROM_UTF8);
        }
        units += *value >= 0x10000 ? 2 : 1;
    }
    std::u16string result;
    result.reserve(units);
    for (size_t pos = 0; pos < text.size();) {
        // No check is needed before dereferencing: the sizing pass has already decoded this same
        // text.
        const char32_t value = *decodeUtf8(text, pos);
        if (value >= 0x10000) {
            // Reverses the pairing in decodeUtf16: U+1F600 less 10000 is F600, whose upper bits 3D
            // give D83D and lower ten bits 200 give DE00.
            result.push_back(char16_t(0xD800 + ((value - 0x10000) >> 10)));
            result.push_back(char16_t(0xDC00 + ((value - 0x10000) & 0x3FF)));
        } else {
            result.push_back(char16_t(value));
        }
    }
    return result;
}

std::string utf16ToUtf8(std::u16string_view text) {
    if (text.empty()) {
        return {};
    }
    if (text.size() > size_t(INT_MAX)) {
        throw std::overflow_error(TooLongText);
    }
    size_t bytes = 0;
    for (size_t pos = 0; pos < text.size();) {
        const std::optional<char32_t> value = decodeUtf16(text, pos);
        if (!value) {
            throwInvalid(win32::Utf8ConversionException::FROM_UTF16);
        }
        // These limits must match the branches below, or the reserved size would be off.
        bytes += *value < 0x80 ? 1 : *value < 0x800 ? 2 : *value < 0x10000 ? 3 : 4;
    }
    std::string result;
    result.reserve(bytes);
    for (size_t pos = 0; pos < text.size();) {
        const char32_t value = *decodeUtf16(text, pos);
        if (value < 0x80) {
            result.push_back(char(value));
        } else if (value < 0x800) {
            result.push_back(char(0xC0 | (value >> 6)));
            result.push_back(char(0x80 | (value & 0x3F)));
        } else if (value < 0x10000) {
            // Four, six and six bits: U+20AC becomes E2 82 AC.
            result.push_back(char(0xE0 | (value >> 12)));
            result.push_back(char(0x80 | ((value >> 6) & 0x3F)));
            result.push_back(char(0x80 | (value & 0x3F)));
        } else {
            result.push_back(char(0xF0 | (value >> 18)));
            result.push_back(char(0x80 | ((value >> 12) & 0x3F)));
            result.push_back(char(0x80 | ((value >> 6) & 0x3F)));
            result.push_back(char(0x80 | (value & 0x3F)));
        }
    }
    return result;
}
