/*
 * Checks, as plain arithmetic with no device or shader fixture, what is computed from
 * video-interface registers before a picture is drawn. The two helpers build register sets:
 * picture packs the fields a size depends on, and lowResolution fixes one 320 x 240 set that the
 * comparison, history and output-rectangle tests start from. Most tests walk a local table and put
 * the row's label or inputs in the failure message, so a failing row can be found without a
 * debugger. Expected floats are compared exactly, so a change in the order of arithmetic or in
 * rounding can fail a row even when the result looks equivalent.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "renderer/display/vi_registers.h"
#include "renderer/frame/vi_renderer.h"

// The values derived from VI register snapshots, the VI history and where output scaling puts
// the picture, as tables over register sets written here.
namespace {
namespace vi_registers_test {

using namespace Vexel;

// Pixel type values of the status register, to be combined with flag bits by OR. The address table
// steps 2 bytes per pixel for the first and 4 for the second.
constexpr uint32_t Type16 = 2, Type32 = 3;
constexpr uint32_t Serrate = VIRegisters::SerrateBit;

// Registers of a picture with a 640-wide horizontal range: status, width, vertical range, scales.
VIRegisters picture(uint32_t status, uint32_t width, uint32_t v_start, uint32_t x_scale, uint32_t y_scale,
                    uint32_t h_start = (108 << 16) | 748) {
    // The default horizontal range runs from 108 to 748, which is 640 wide. Origin and the other
    // registers not named here keep their default member values, so a caller that needs an address
    // sets origin itself.
    return {.status = status, .width = width, .h_start = h_start, .v_start = v_start, .x_scale = x_scale,
            .y_scale = y_scale};
}

// A 16-bit 320 x 240 picture.
VIRegisters lowResolution() {
    // The vertical range is 511 - 37 = 474 half-lines, or 237 rows, which the size calculation
    // turns into 240.
    VIRegisters r = picture(Type16, 320, (37 << 16) | 511, 0x200, 0x400);
    // The origin lies one 16-bit line of 320 * 2 bytes past 0x100000, since fbAddress steps back
    // by one line.
    r.origin = 0x100000 + 320 * 2;
    return r;
}

// Rows are half the vertical range times the y scale, plus 2, rounded to a multiple of 4: a range
// of 480 gives 240, then 4 x round(60.5) = 244. In the interlaced row with x scale 0x200 the range
// covers 640 / 2 = 320 columns, fewer than the width of 640, so the width halves and the height
// goes from 240 to 476. A reversed horizontal range wraps to a huge value, so it counts as long
// enough and nothing is halved. A width of 0, given or left by halving 1, makes the height 0 as
// well.
TEST(VIRegisters, FramebufferDimensions) {
    const struct {
        const char *what;
        VIRegisters registers;
        uint32_t w, h;
    } cases[] = {
        {"vv 474 gives 237, then 4 x round(59.75)", picture(Type16, 320, (37 << 16) | 511, 0x200, 0x400), 320, 240},
        {"an unrounded 240 rounds up to 244", picture(Type16, 320, (37 << 16) | 517, 0x200, 0x400), 320, 244},
        {"32-bit alike", picture(Type32, 320, (37 << 16) | 511, 0x200, 0x400), 320, 240},
        {"interlaced, range too short for 640: every other column",
         picture(Serrate | Type16, 640, (37 << 16) | 511, 0x200, 0x400), 320, 476},
        {"interlaced, range holds 640", picture(Serrate | Type16, 640, (37 << 16) | 511, 0x400, 0x800), 640, 476},
        {"the same registers progressive keep the width", picture(Type16, 640, (37 << 16) | 511, 0x200, 0x400), 640,
         240},
        {"a reversed horizontal range is a huge unsigned one",
         picture(Serrate | Type16, 640, (37 << 16) | 511, 0x200, 0x400, (748 << 16) | 108), 640, 240},
        // 37 - 511 as u32 is 4294966822, 4294966784 as a float; halved and rounded.
        {"a reversed vertical range is a huge unsigned one", picture(Type16, 320, (511 << 16) | 37, 0x200, 0x400),
         320, 2147483392u},
        {"no width", picture(Type16, 0, (37 << 16) | 511, 0x200, 0x400), 0, 0},
        {"a width that halving leaves at 0", picture(Serrate | Type16, 1, (37 << 16) | 511, 0x200, 0x400, 0), 0, 0},
    };
    for (const auto &c : cases) {
        const VIDimensions d = c.registers.fbDimensions();
        EXPECT_EQ(d.width, c.w) << c.what;
        EXPECT_EQ(d.height, c.h) << c.what;
    }
}

// The step back is taken only when the origin is at least that large: 640 - 2 * 320 gives 0, while
// 639 stays 639 instead of wrapping below zero. Types 0 and 1 have no pixel size to step by, so
// their origin comes back unchanged.
TEST(VIRegisters, FramebufferAddress) {
    const struct {
        const char *what;
        VIRegisters registers; // status, origin, width, v_intr, v_current
        uint32_t address;
    } cases[] = {
        {"16-bit: one line back", {Type16, 0x100500, 320, 0, 0}, 0x100500 - 2 * 320},
        {"32-bit: one line back", {Type32, 0x100A00, 320, 0, 0}, 0x100A00 - 4 * 320},
        {"interlaced first field: one line", {Serrate | Type16, 0x200000, 640, 0, 0}, 0x200000 - 2 * 640},
        {"interlaced second field: two lines", {Serrate | Type16, 0x200000, 640, 0, 1}, 0x200000 - 2 * 2 * 640},
        {"second-field bit without interlace: one line", {Type16, 0x200000, 640, 0, 1}, 0x200000 - 2 * 640},
        {"origin exactly one line", {Type16, 640, 320, 0, 0}, 0},
        {"origin inside the first line", {Type16, 639, 320, 0, 0}, 639},
        {"blank", {0, 0x100500, 320, 0, 0}, 0x100500},
        {"reserved type", {1, 0x100500, 320, 0, 0}, 0x100500},
    };
    for (const auto &c : cases) EXPECT_EQ(c.registers.fbAddress(), c.address) << c.what;
}

// Visibility needs both a nonzero type and a nonzero start in the 10-bit field at bit 16, so
// reserved type 1 is visible although its pixel size is 0. The pixel size is a code and not a byte
// count: 32-bit gives 3. With the gamma bit set the exponent is 1 / 2.2 as a float, otherwise 1.
TEST(VIRegisters, TypeVisibilityGammaAndScales) {
    struct TypeCase {
        uint32_t status, h_start;
        bool visible;
        uint32_t pixelSize;
        float gamma;
    };
    const TypeCase cases[] = {
        {0, 108 << 16, false, 0, 1.0f},
        {1, 108 << 16, true, 0, 1.0f},
        {Type16, 108 << 16, true, 2, 1.0f},
        {Type32 | VIRegisters::GammaBit, 108 << 16, true, 3, 0.45454544f},
        {Type16 | VIRegisters::GammaBit | Serrate, 108 << 16, true, 2, 0.45454544f},
        {Type16, 748, false, 2, 1.0f},              // the range starts at 0
        {Type16, 0xFC000000u | 748, false, 2, 1.0f}, // bits above the start field do not count
    };
    for (const TypeCase &c : cases) {
        VIRegisters r;
        r.status = c.status;
        r.h_start = c.h_start;
        EXPECT_EQ(r.visible(), c.visible) << std::hex << c.status << " " << c.h_start;
        EXPECT_EQ(r.fbPixelSize(), c.pixelSize) << c.status;
        EXPECT_EQ(r.gamma(), c.gamma) << c.status;
    }

    VIRegisters r;
    // The upper half 0xF100 masks to 0x100, and 256 / 1024 = 0.25. The lower half 0xF200 masks to
    // 0x200, and the factor is the inverse, 1024 / 512 = 2.
    r.x_scale = 0xF100F200u; // offset 0x100, scale 0x200; bits past the 12-bit fields ignored
    r.y_scale = (0x200 << 16) | 0x400;
    EXPECT_EQ(r.xOffset(), 0.25f);
    EXPECT_EQ(r.xScaleFactor(), 2.0f);
    EXPECT_EQ(r.yOffset(), 0.5f);
    EXPECT_EQ(r.yScaleFactor(), 1.0f);
}

// The two comparisons answer different questions: differs sees a change in any raw bit tried here,
// while sameGeometry looks at the width and the masked range and scale fields. A new origin or
// pixel type is therefore a difference that leaves the geometry alone.
TEST(VIRegisters, DiffersAndSameGeometry) {
    struct ChangeCase {
        const char *what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(VIRegisters &);
        bool differs, sameGeometry;
    };
    const ChangeCase cases[] = {
        {"nothing", [](VIRegisters &) {}, false, true},
        {"v_sync", [](VIRegisters &r) { r.v_sync ^= 1; }, true, true},
        {"origin", [](VIRegisters &r) { r.origin += 0x1000; }, true, true},
        {"status", [](VIRegisters &r) { r.status = Type32; }, true, true},
        {"h_start outside its fields", [](VIRegisters &r) { r.h_start |= 0x400; }, true, true},
        {"y_scale outside its fields", [](VIRegisters &r) { r.y_scale |= 0x10000000; }, true, true},
        {"x_scale offset", [](VIRegisters &r) { r.x_scale += 1 << 16; }, true, false},
        {"y_scale scale", [](VIRegisters &r) { r.y_scale += 1; }, true, false},
        {"width", [](VIRegisters &r) { r.width = 640; }, true, false},
        {"h_start start", [](VIRegisters &r) { r.h_start += 1 << 16; }, true, false},
        {"h_start end", [](VIRegisters &r) { r.h_start -= 1; }, true, false},
        {"v_start start", [](VIRegisters &r) { r.v_start += 1 << 16; }, true, false},
        {"v_start end", [](VIRegisters &r) { r.v_start -= 1; }, true, false},
    };
    const VIRegisters base = lowResolution();
    for (const ChangeCase &c : cases) {
        // A fresh copy per row keeps the changes from adding up, so each result belongs to one
        // change.
        VIRegisters changed = base;
        c.change(changed);
        EXPECT_EQ(VIRegisters::differs(base, changed), c.differs) << c.what;
        EXPECT_EQ(VIRegisters::sameGeometry(base, changed), c.sameGeometry) << c.what;
    }
}

// The rate is 60 divided by the count in whole numbers, so 7 gives 8. Only the newest three counts
// matter: 2, 2, 3, 3, 3 gives 20, but 2, 2, 3 gives 0. Three zero counts also give 0, so no
// division by zero takes place.
TEST(VIHistory, RateNeedsThreeEqualCounts) {
    struct RateCase {
        std::vector<uint32_t> counts;
        uint32_t rate;
    };
    const RateCase cases[] = {
        {{}, 0},        {{2, 2}, 0},       {{2, 2, 2}, 30},       {{1, 1, 1}, 60},
        {{3, 3, 3}, 20}, {{2, 2, 3}, 0},   {{2, 2, 3, 3, 3}, 20}, {{0, 0, 0}, 0},
        {{7, 7, 7}, 8},  {{1, 2, 2, 2}, 30},
    };
    for (const RateCase &c : cases) {
        VIHistory history;
        for (uint32_t count : c.counts) history.pushCount(count);
        EXPECT_EQ(history.rate(), c.rate) << ::testing::PrintToString(c.counts);
    }
}

// The index moves on before the snapshot is written, so the first push lands in entry 1 and entry
// 0 is filled by the third. Until then newest returns the default entry 0.
TEST(VIHistory, RegistersRingFromEntryZero) {
    VIHistory history;
    EXPECT_EQ(history.entryIndex, 0);
    EXPECT_FALSE(VIRegisters::differs(history.newest().registers, VIRegisters()));
    EXPECT_EQ(history.newest().width, 0u);

    VIRegisters r = lowResolution();
    for (uint32_t i = 1; i <= 4; ++i) {
        r.origin = 0x1000 * i;
        // The width passed here is kept beside the registers and is independent of their own
        // width, which stays 320 while this one runs from 101 to 104.
        history.pushRegisters(r, 100 + i);
        EXPECT_EQ(history.entryIndex, int32_t(i % 3));
        EXPECT_EQ(history.newest().registers.origin, 0x1000 * i);
        EXPECT_EQ(history.newest().width, 100 + i);
    }
    // The fourth snapshot replaced the first; the two in between remain.
    EXPECT_EQ(history.entries[1].registers.origin, 0x4000u);
    EXPECT_EQ(history.entries[2].registers.origin, 0x2000u);
    EXPECT_EQ(history.entries[0].registers.origin, 0x3000u);
}

struct OutputCase {
    const char *what;
    uint32_t outputWidth, outputHeight;
    float scaleX, scaleY;
    uint32_t factor;
    // The viewport holds a position and a size, whereas the scissor below holds four edges: x 160
    // with width 960 pairs with a right edge of 1120.
    RenderViewport viewport;
    RenderRect scissor;
    float videoWidth, videoHeight;
};

// The video resolution is the 320 x 240 picture times the scale, divided by the factor, and the
// largest rectangle of that shape is centred in the output. At 1280 x 720 the height limits it:
// 720 * 320 / 240 = 960 wide, leaving (1280 - 960) / 2 = 160 on either side. At an output width of
// 1281 the edges fall on 160.5 and 1120.5, which become 161 and 1121, so the scissor stays 960
// wide.
TEST(VIRenderer, OutputRectangleKeepsTheAspect) {
    const OutputCase cases[] = {
        {"16:9 is pillarboxed", 1280, 720, 1, 1, 1, {160, 0, 960, 720}, {160, 0, 1120, 720}, 320, 240},
        {"4:3 fills", 640, 480, 1, 1, 1, {0, 0, 640, 480}, {0, 0, 640, 480}, 320, 240},
        {"taller is letterboxed", 640, 600, 1, 1, 1, {0, 60, 640, 480}, {0, 60, 640, 540}, 320, 240},
        {"scale (2, 1) is fitted as 1280 : 480", 1280, 720, 2, 1, 1, {0, 120, 1280, 480}, {0, 120, 1280, 600},
         640, 240},
        {"the factor divides the scale", 1280, 720, 4, 4, 2, {160, 0, 960, 720}, {160, 0, 1120, 720}, 640, 480},
        {"scissor edges round half away from zero", 1281, 720, 1, 1, 1, {160.5f, 0, 960, 720}, {161, 0, 1121, 720},
         320, 240},
    };
    const VIRegisters registers = lowResolution();
    for (const OutputCase &c : cases) {
        const VIOutputRectangle out = VIRenderer::computeOutputRectangle(
            c.outputWidth, c.outputHeight, registers, {c.scaleX, c.scaleY, 0.0f, 0.0f}, c.factor);
        EXPECT_EQ(out.viewport.x, c.viewport.x) << c.what;
        EXPECT_EQ(out.viewport.y, c.viewport.y) << c.what;
        EXPECT_EQ(out.viewport.width, c.viewport.width) << c.what;
        EXPECT_EQ(out.viewport.height, c.viewport.height) << c.what;
        // The table rows give no depth range, so it is checked against the full 0 to 1 here.
        EXPECT_EQ(out.viewport.minDepth, 0.0f) << c.what;
        EXPECT_EQ(out.viewport.maxDepth, 1.0f) << c.what;
        EXPECT_EQ(out.scissor.left, c.scissor.left) << c.what;
        EXPECT_EQ(out.scissor.top, c.scissor.top) << c.what;
        EXPECT_EQ(out.scissor.right, c.scissor.right) << c.what;
        EXPECT_EQ(out.scissor.bottom, c.scissor.bottom) << c.what;
        EXPECT_EQ(out.videoResolution[0], c.videoWidth) << c.what;
        EXPECT_EQ(out.videoResolution[1], c.videoHeight) << c.what;
    }
}

}  // namespace vi_registers_test
} // namespace
