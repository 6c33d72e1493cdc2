#pragma once

// The console's video interface as the renderer sees it: a snapshot of the fourteen VI registers
// taken on every VI update, the values derived from it (which framebuffer is shown, its size and
// pixel format, gamma, scaling), and the short history of snapshots from which the present thread
// matches pictures and the frame flush takes the game's frame rate.
//
// Everything here is plain arithmetic on the register words, in single-precision floats where it
// divides, exactly as the screen update and the present thread rely on it.

#include <cstdint>

namespace Vexel {

struct VIDimensions {
    uint32_t width = 0;
    uint32_t height = 0;
};

struct VIRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The registers in hardware order, 14 words.
struct VIRegisters {
    // status bits 0-1: 0 blank, 1 reserved, 2 16-bit, 3 32-bit.
    static constexpr uint32_t TypeMask = 0x3;
    static constexpr uint32_t GammaBit = 0x8;
    static constexpr uint32_t SerrateBit = 0x40;
    static constexpr float GammaCorrected = 0.45454544f; // 1 / 2.2

    uint32_t status = 0;
    uint32_t origin = 0;    // RDRAM address where scan-out starts
    uint32_t width = 0;     // framebuffer width in pixels
    uint32_t v_intr = 0;
    uint32_t v_current = 0; // bit 0: field of an interlaced picture
    uint32_t burst = 0;
    uint32_t v_sync = 0;
    uint32_t h_sync = 0;
    uint32_t leap = 0;
    uint32_t h_start = 0;   // bits 16-25 start, bits 0-9 end of the horizontal video range
    uint32_t v_start = 0;   // the same for the vertical range, in half-lines
    uint32_t v_burst = 0;
    uint32_t x_scale = 0;   // bits 0-11 scale, bits 16-27 offset, both 2.10 fixed point
    uint32_t y_scale = 0;

    uint32_t type() const { return status & TypeMask; }
    bool serrate() const { return (status & SerrateBit) != 0; }

    // A picture is shown: the type is not blank and the horizontal range starts past 0.
    bool visible() const;
    // The RDP pixel-size code of the framebuffer: 2 for 16-bit, 3 for 32-bit, 0 otherwise.
    uint32_t fbPixelSize() const;
    // The framebuffer's start. The origin points one line past it, two lines for the second field
    // of an interlaced picture; an origin closer to 0 than that is the start itself.
    uint32_t fbAddress() const;
    // The framebuffer's size in pixels: the width halved when an interlaced picture's video range
    // cannot hold it, and the height from the vertical range and scale, rounded to a multiple of
    // 4. A zero width, or one that halving leaves at 0, has no size: (0, 0).
    VIDimensions fbDimensions() const;
    float gamma() const;
    float xOffset() const;
    float xScaleFactor() const;
    float yOffset() const;
    float yScaleFactor() const;

    // Any of the 14 words differs.
    static bool differs(const VIRegisters &a, const VIRegisters &b);
    // The picture is laid out alike: width, both video ranges and both scale and offset fields.
    static bool sameGeometry(const VIRegisters &a, const VIRegisters &b);
    // The VI area that output scaling maps into the window, whatever the registers hold.
    static VIRect referenceRect() { return {0, 0, 640, 480}; }
};
static_assert(sizeof(VIRegisters) == 14 * sizeof(uint32_t));

struct VIHistoryEntry {
    VIRegisters registers;
    uint32_t width = 0; // the framebuffer width the snapshot was shown with
};

// Rings of the last three snapshots and of the last three VI-per-frame counts. The newest entry
// of a fresh history is entry 0, all zeros.
struct VIHistory {
    static constexpr int32_t Size = 3;

    void pushRegisters(const VIRegisters &registers, uint32_t width);
    void pushCount(uint32_t count);
    const VIHistoryEntry &newest() const { return entries[entryIndex]; }
    // The game's frame rate: 60 divided by the VI count per frame when the last three counts
    // agree and are not 0; otherwise 0 (unknown).
    uint32_t rate() const;

    VIHistoryEntry entries[Size];
    uint32_t counts[Size] = {};
    int32_t entryIndex = 0;
    int32_t countIndex = 0;
};

} // namespace Vexel
