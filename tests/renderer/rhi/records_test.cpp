#include <gtest/gtest.h>

#include <string>

#include "renderer/rhi/render_format.h"
#include "renderer/rhi/render_interface.h"
#include "renderer/rhi/text_conversion.h"

namespace {
namespace records_test {

using Vexel::RenderFormat;

// Codes are fixed across back ends and stored data; a slip in the list shifts everything after.
static_assert(uint32_t(RenderFormat::R8G8B8A8_TYPELESS) == 19);
static_assert(uint32_t(RenderFormat::B8G8R8A8_UNORM) == 24);
static_assert(uint32_t(RenderFormat::D32_FLOAT) == 32);
static_assert(uint32_t(RenderFormat::D16_UNORM) == 43);
static_assert(uint32_t(RenderFormat::R8_SINT) == 52);
static_assert(uint32_t(RenderFormat::BC1_TYPELESS) == 53);
static_assert(uint32_t(RenderFormat::BC7_UNORM_SRGB) == Vexel::RenderFormatLastCode);
static_assert(uint32_t(Vexel::RenderBarrierStages::GRAPHICS | Vexel::RenderBarrierStages::COMPUTE) ==
              uint32_t(Vexel::RenderBarrierStages::GRAPHICS_AND_COMPUTE));
static_assert(uint32_t(Vexel::RenderShaderStageFlags::CALLABLE) == 0x200);

TEST(RenderFormatSize, EveryCodeHasTheBytesOfItsTexelOrBlock) {
    struct Range {
        uint32_t first, last, bytes;
    };
    const Range table[] = {
        {0, 0, 1},    // UNKNOWN
        {1, 4, 16},   // R32G32B32A32
        {5, 8, 12},   // R32G32B32
        {9, 18, 8},   // R16G16B16A16, R32G32
        {19, 35, 4},  // four-byte texels, D32 included
        {36, 47, 2},  // two-byte texels, D16 included
        {48, 52, 1},  // R8
        {53, 55, 8},  // BC1
        {56, 61, 16}, // BC2, BC3
        {62, 64, 8},  // BC4
        {65, 73, 16}, // BC5, BC6H, BC7, typeless variants included
    };
    uint32_t covered = 0;
    for (const Range &range : table) {
        for (uint32_t code = range.first; code <= range.last; ++code) {
            EXPECT_EQ(Vexel::RenderFormatSize(RenderFormat(code)), range.bytes) << "code " << code;
            ++covered;
        }
    }
    EXPECT_EQ(covered, Vexel::RenderFormatLastCode + 1);
}

std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (int value : values) {
        text.push_back(char(value));
    }
    return text;
}

TEST(TextConversion, WellFormedTextRoundTrips) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"", u""},
        {"Vexel Buffer", u"Vexel Buffer"},
        {bytes({'a', 0, 'b'}), std::u16string(u"a\0b", 3)},       // embedded NUL kept
        {bytes({0xC3, 0xA9}), u"\u00E9"},                          // two bytes
        {bytes({0xDF, 0xBF}), u"\u07FF"},                          // largest two-byte value
        {bytes({0xE2, 0x82, 0xAC}), u"\u20AC"},                    // three bytes
        {bytes({0xEF, 0xBF, 0xBF}), u"\uFFFF"},                    // largest three-byte value
        {bytes({0xF0, 0x9F, 0x98, 0x80}), u"\xD83D\xDE00"},        // U+1F600 as a surrogate pair
        {bytes({0xF4, 0x8F, 0xBF, 0xBF}), u"\xDBFF\xDFFF"},        // U+10FFFF
    };
    for (const Case &c : cases) {
        EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
    }
}

TEST(TextConversion, MalformedUtf8IsRejectedWithTheNoTranslationCode) {
    const std::string cases[] = {
        bytes({0xC0, 0x80}),             // overlong NUL
        bytes({0xC1, 0xBF}),             // overlong
        bytes({0xE0, 0x80, 0x80}),       // overlong three-byte form
        bytes({0xF0, 0x8F, 0xBF, 0xBF}), // overlong four-byte form
        bytes({0xED, 0xA0, 0x80}),       // the surrogate D800
        bytes({0xED, 0xBF, 0xBF}),       // the surrogate DFFF
        bytes({0xF4, 0x90, 0x80, 0x80}), // above U+10FFFF
        bytes({0xF5, 0x80, 0x80, 0x80}), // no such lead byte
        bytes({0xC3, 0x28}),             // missing continuation
        bytes({'a', 0xE2, 0x82}),        // truncated at the end
        bytes({0x80}),                   // stray continuation
        bytes({0xFF}),
    };
    for (const std::string &text : cases) {
        try {
            utf8ToUtf16(text);
            ADD_FAILURE() << "accepted " << testing::PrintToString(text);
        } catch (const win32::Utf8ConversionException &e) {
            EXPECT_STREQ(e.what(), "Invalid UTF-8 sequence found in input string.");
            EXPECT_EQ(e.errorCode(), 1113u);
            EXPECT_EQ(e.direction(), 0u);
        }
    }
}

TEST(TextConversion, LoneUtf16SurrogatesAreRejected) {
    const std::u16string cases[] = {
        u"\xD800",
        u"\xDC00",
        u"a\xDE00\xD83D",  // pair in the wrong order
        u"\xD83D" u"A",    // high surrogate followed by a plain unit
        u"ok\xD83D",       // truncated pair at the end
    };
    for (const std::u16string &text : cases) {
        try {
            utf16ToUtf8(text);
            ADD_FAILURE() << "accepted a string of " << text.size() << " units";
        } catch (const win32::Utf8ConversionException &e) {
            EXPECT_STREQ(e.what(), "Invalid UTF-16 sequence found in input string.");
            EXPECT_EQ(e.errorCode(), 1113u);
            EXPECT_EQ(e.direction(), 1u);
        }
    }
}

}  // namespace records_test
} // namespace
