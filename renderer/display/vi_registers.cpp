/*
 * Turns raw VI register words into the address, size, scale and gamma of the shown picture, and
 * keeps two small rings of past snapshots and counts. The bit fields are masked out before use, so
 * bits outside them do not reach the arithmetic. Derived values are recomputed from the words on
 * each call.
 */
#include "renderer/display/vi_registers.h"

#include <cmath>
#include <cstring>

namespace Vexel {

namespace {

constexpr uint32_t RangeStart(uint32_t range) { return (range >> 16) & 0x3FF; }
constexpr uint32_t RangeEnd(uint32_t range) { return range & 0x3FF; }
constexpr uint32_t ScaleField(uint32_t scale) { return scale & 0xFFF; }
constexpr uint32_t OffsetField(uint32_t scale) { return (scale >> 16) & 0xFFF; }

} // namespace

bool VIRegisters::visible() const { return type() != 0 && RangeStart(h_start) != 0; }

uint32_t VIRegisters::fbPixelSize() const {
    switch (type()) {
    case 2:
        return 2;
    case 3:
        return 3;
    default:
        return 0;
    }
}

uint32_t VIRegisters::fbAddress() const {
    if (type() < 2) return origin;
    const uint32_t bytesPerPixel = type() == 2 ? 2 : 4;
    const uint32_t lines = serrate() && (v_current & 1) != 0 ? 2 : 1;
    // 16-bit, 320 wide, not interlaced: 2 * 1 * 320 = 640 bytes, so origin 0x100280 gives
    // 0x100000.
    const uint32_t offset = bytesPerPixel * lines * width;
    return origin < offset ? origin : origin - offset;
}

VIDimensions VIRegisters::fbDimensions() const {
    uint32_t w = width;
    if (serrate()) {
        // An interlaced picture whose video range is too short for the full width shows every
        // other column.
        const uint32_t hv = RangeEnd(h_start) - RangeStart(h_start);
        const float xs = 1024.0f / float(ScaleField(x_scale));
        // Width 640 gives 341.3 on the left. A range of 640 keeps the full width at scale 0x400
        // (640 / 1) but halves it at 0x200 (640 / 2 = 320).
        if (float(width) / 1.875f > float(hv) / xs) w = width >> 1;
    }
    // Without columns the height would divide by zero.
    if (w == 0) return {};
    const uint32_t vv = RangeEnd(v_start) - RangeStart(v_start);
    const float ys = 2.0f * 1024.0f / float(ScaleField(y_scale));
    uint32_t h = uint32_t(lroundf(float(vv) / ((float(w) / float(width)) * ys)));
    // Adding 2 first pushes the result up: a range of 474 at y scale 0x400 and full width gives
    // 237, then 239 / 4 rounds to 60, so 240.
    h = uint32_t(4 * lroundf((float(h) + 2.0f) * 0.25f));
    return {w, h};
}

float VIRegisters::gamma() const { return (status & GammaBit) != 0 ? GammaCorrected : 1.0f; }

float VIRegisters::xOffset() const { return float(OffsetField(x_scale)) / 1024.0f; }

float VIRegisters::xScaleFactor() const { return 1024.0f / float(ScaleField(x_scale)); }

float VIRegisters::yOffset() const { return float(OffsetField(y_scale)) / 1024.0f; }

float VIRegisters::yScaleFactor() const { return 1024.0f / float(ScaleField(y_scale)); }

bool VIRegisters::differs(const VIRegisters &a, const VIRegisters &b) {
    return std::memcmp(&a, &b, sizeof(VIRegisters)) != 0;
}

bool VIRegisters::sameGeometry(const VIRegisters &a, const VIRegisters &b) {
    constexpr uint32_t Ranges = 0x03FF03FF;
    constexpr uint32_t Scales = 0x0FFF0FFF;
    return a.width == b.width && (a.h_start & Ranges) == (b.h_start & Ranges) &&
           (a.v_start & Ranges) == (b.v_start & Ranges) && (a.x_scale & Scales) == (b.x_scale & Scales) &&
           (a.y_scale & Scales) == (b.y_scale & Scales);
}

void VIHistory::pushRegisters(const VIRegisters &registers, uint32_t width) {
    // Advanced before the write, so entryIndex names the newest entry; the first push lands in
    // entry 1.
    entryIndex = (entryIndex + 1) % Size;
    entries[entryIndex] = {registers, width};
}

void VIHistory::pushCount(uint32_t count) {
    countIndex = (countIndex + 1) % Size;
    counts[countIndex] = count;
}

uint32_t VIHistory::rate() const {
    const uint32_t c = counts[0];
    // Also guards the division below. Fresh counts are zeros, so the rate stays unknown until
    // three have been pushed.
    if (c == 0) return 0;
    for (uint32_t count : counts) {
        if (count != c) return 0;
    }
    return 60 / c;
}

} // namespace Vexel
