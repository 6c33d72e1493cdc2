#pragma once
// The video interface: the game's double-buffered video state (mode, framebuffer, blanking,
// special features, retrace event) and the VI Thread that plays the retraces.
//
// Sixty times a second the VI Thread hands the Gfx Thread a screen update with the fourteen
// video-interface registers, recalculates them from the pending state, swaps the state and, once
// the game has started, posts the game's VI message every n-th retrace and the audio-interface
// message every retrace. A screen update carries the registers computed one retrace earlier, so a
// framebuffer the game swaps in reaches the renderer with the second retrace after the swap.
// Before the game starts it shows the default mode over two dummy framebuffers and posts nothing.
//
// The state is guarded by the event mutex of runtime/messages.h. Time comes from the installed
// clock (runtime/clock.h): missed retraces are skipped, never caught up.
#include <cstdint>

namespace tessim {

// Word offsets read from a console video mode record.
namespace video_mode {
constexpr uint32_t kControl = 0x04;
constexpr uint32_t kWidth = 0x08;
constexpr uint32_t kBurst = 0x0C;
constexpr uint32_t kVSync = 0x10;
constexpr uint32_t kHSync = 0x14;
constexpr uint32_t kLeap = 0x18;
constexpr uint32_t kHStart = 0x1C;
constexpr uint32_t kXScale = 0x20;
// The first field's registers.
constexpr uint32_t kOrigin = 0x28;
constexpr uint32_t kYScale = 0x2C;
constexpr uint32_t kVStart = 0x30;
constexpr uint32_t kVBurst = 0x34;
constexpr uint32_t kVIntr = 0x38;
constexpr uint32_t kSize = 0x50;
}  // namespace video_mode

// The video-interface registers in their hardware order.
enum ViRegister : int {
  kViStatus = 0, kViOrigin, kViWidth, kViIntr, kViCurrent, kViBurst, kViVSync, kViHSync,
  kViLeap, kViHStart, kViVStart, kViVBurst, kViXScale, kViYScale, kViRegisters
};

// Shown alternately before the game starts (one 320 × 240 picture of 16-bit pixels each).
constexpr uint32_t kDummyFramebuffers[2] = {0x80700000u, 0x80725800u};

// Flag of the video state: the picture is blanked.
constexpr uint32_t kViBlanked = 0x20;

// ---- behind the console library (game threads) -------------------------------------------------
// All act on the pending copy of the state.

// osViSetMode: `mode` is the console address of a video mode record.
void set_vi_mode(uint8_t* rdram, uint32_t mode);
// osViSetSpecialFeatures.
void set_vi_special_features(uint32_t features);
// osViBlack.
void set_vi_blank(uint8_t active);
// osViSwapBuffer.
void swap_vi_buffer(uint32_t framebuffer);
// osViSetEvent.
void set_vi_event(uint32_t queue, uint32_t message, uint32_t retrace_count);
// osViGetCurrentFramebuffer (the current copy) and osViGetNextFramebuffer (the pending copy).
uint32_t get_current_framebuffer();
uint32_t get_next_framebuffer();

// The control word the pending copy holds (what the status register gets from the next
// recalculation).
uint32_t pending_vi_control();

// KSEG0 and KSEG1 addresses (0x80000000 up to 0xC0000000) lose their top three bits; all other
// addresses are returned unchanged.
uint32_t virtual_to_physical(uint32_t address);

// ---- the published register block ---------------------------------------------------------------

// The registers of the latest screen update (kViRegisters words, all 0 before the first). The
// renderer context reads them on the Gfx Thread.
const uint32_t* get_vi_registers();
// The Gfx Thread stores a screen update's registers here before it calls update_screen.
void publish_vi_registers(const uint32_t* registers);

// ---- the VI Thread ----------------------------------------------------------------------------------

// Plays retraces until the exit flag is set (started by the event-thread start-up).
void vi_thread(uint8_t* rdram);

}  // namespace tessim
