/*
 * Keeps two copies of the video state and turns the pending one into register words once per
 * retrace. The setters change the pending copy under the event mutex. The VI Thread first queues
 * the registers it already has, then computes new ones from the pending copy, makes that copy
 * current and duplicates it into the other, so later setters build on the latest state. Messages
 * to the game follow under the same lock. The published registers are a separate block that
 * bypasses the mutex and relies on single-thread use.
 */
#include "runtime/video.h"

#include <array>
#include <mutex>

#include "runtime/callbacks.h"
#include "runtime/clock.h"
#include "runtime/messages.h"
#include "runtime/quorl.h"
#include "runtime/run_state.h"
#include "runtime/services.h"
#include "runtime/threads.h"

namespace tessim {

namespace {

// The console library's NTSC low-resolution non-interlaced mode, in a mode record's word layout.
constexpr std::array<uint32_t, video_mode::kSize / 4> kDefaultMode = {
    0x02000000u,  // type 2
    0x311E, 320, 0x03E52239, 0x20D, 0xC15, 0x0C150C15, 0x006C02EC, 0x200, 0,
    0x280, 0x400, 0x002501FF, 0x000E0204, 2,
    0x280, 0x400, 0x002501FF, 0x000E0204, 2,
};

struct VideoState {
  const uint32_t* mode = nullptr;  // host view of a mode record (words in host order)
  uint32_t framebuffer = 0;
  uint32_t event_queue = 0;
  uint32_t event_message = 0;
  uint32_t flags = 0;
  uint32_t control = 0;
  uint32_t retrace_count = 1;
};

// Guarded by the event mutex.
struct Video {
  VideoState copies[2];
  int current = 0;
  uint32_t countdown = 1;  // retraces to the next VI message
  VideoState& pending() { return copies[current ^ 1]; }
};
Video g_video;

// Written and read on the Gfx Thread only.
uint32_t g_published[kViRegisters] = {};

// Offsets are in bytes: kOrigin, 0x28, is word 10.
uint32_t word(const uint32_t* mode, uint32_t offset) { return mode[offset / 4]; }

}  // namespace

void set_vi_mode(uint8_t* rdram, uint32_t mode) {
  const auto* record =
      reinterpret_cast<const uint32_t*>(quorl::host_ptr(rdram, quorl::sign_extend32(mode)));
  std::lock_guard lock(event_mutex());
  // The record is kept by pointer, so each recalculation reads the words it holds at that moment.
  // The control word is copied, because special features edit it; setting a mode again therefore
  // discards those edits.
  g_video.pending().mode = record;
  g_video.pending().control = word(record, video_mode::kControl);
}

// The bits work in pairs, set then clear, and the clear is tested later, so it wins when both are
// given. With control 0x311E, 0x40 gives 0x1301E; a later 0x80 drops 0x10000 and takes 0x100 back
// from the mode record, giving 0x311E again.
void set_vi_special_features(uint32_t f) {
  std::lock_guard lock(event_mutex());
  VideoState& p = g_video.pending();
  uint32_t& c = p.control;
  if (f & 0x01) c |= 0x08;
  if (f & 0x02) c &= ~0x08u;
  if (f & 0x04) c |= 0x04;
  if (f & 0x08) c &= ~0x04u;
  if (f & 0x10) c |= 0x10;
  if (f & 0x20) c &= ~0x10u;
  if (f & 0x40) {
    c &= ~0x10300u;
    c |= 0x10000;
  }
  if (f & 0x80) {
    // Before any mode is set there are no anti-alias bits to restore.
    const uint32_t mode_control = p.mode ? word(p.mode, video_mode::kControl) : 0;
    c &= ~0x10000u;
    c |= mode_control & 0x300;
  }
}

void set_vi_blank(uint8_t active) {
  std::lock_guard lock(event_mutex());
  uint32_t& flags = g_video.pending().flags;
  flags = active ? (flags | kViBlanked) : (flags & ~kViBlanked);
}

void swap_vi_buffer(uint32_t framebuffer) {
  std::lock_guard lock(event_mutex());
  g_video.pending().framebuffer = framebuffer;
}

// The running countdown is left alone, so a new retrace_count takes effect only when the countdown
// next reaches zero.
void set_vi_event(uint32_t queue, uint32_t message, uint32_t retrace_count) {
  std::lock_guard lock(event_mutex());
  VideoState& p = g_video.pending();
  p.event_queue = queue;
  p.event_message = message;
  p.retrace_count = retrace_count;
}

uint32_t get_current_framebuffer() {
  std::lock_guard lock(event_mutex());
  return g_video.copies[g_video.current].framebuffer;
}

uint32_t get_next_framebuffer() {
  std::lock_guard lock(event_mutex());
  return g_video.pending().framebuffer;
}

uint32_t pending_vi_control() {
  std::lock_guard lock(event_mutex());
  return g_video.pending().control;
}

uint32_t virtual_to_physical(uint32_t address) {
  return (address >= 0x80000000u && address < 0xC0000000u) ? (address & 0x1FFFFFFFu) : address;
}

// The pointer stays the same; each publish overwrites the words behind it.
const uint32_t* get_vi_registers() { return g_published; }

void publish_vi_registers(const uint32_t* registers) {
  for (int i = 0; i < kViRegisters; i++) g_published[i] = registers[i];
}

void vi_thread(uint8_t* rdram) {
  (void)rdram;
  name_native_thread("VI Thread");
  check_native_priority(4);
  // The speed factor is the constant 1.
  constexpr uint64_t kRate = 60;
  constexpr uint64_t kTwoSeconds = 2'000'000'000;
  constexpr uint64_t kMs = 1'000'000;
  uint64_t retrace = 0;
  uint32_t working[kViRegisters] = {};
  int dummy = 0;
  Clock& time = clock();

  while (!quorl::exit_flag_set()) {
    uint64_t target = (retrace * 1'000'000 / kRate) * 1000;
    const uint64_t now = time.now_ns();
    // Testing target < now first keeps the unsigned subtraction from wrapping. A target that is
    // past, or two seconds or more ahead, means no sleep this round.
    if (target < now || target - now >= kTwoSeconds) target = now;
    // The wait is rounded up to whole milliseconds: from 0 to retrace 1 at 16,666,000 ns it is 17
    // ms. The next line then gives 1 + 1 = 2 as the coming retrace.
    if (target > now) time.sleep_until_ns(now + (target - now + kMs - 1) / kMs * kMs);
    retrace = time.now_ns() * kRate / 1'000'000'000 + 1;

    // Read once, so the dummy picture and the message step of one round agree even if the game
    // starts in between.
    const bool started = quorl::is_game_started();
    if (!started) {
      std::lock_guard lock(event_mutex());
      VideoState& p = g_video.pending();
      p.mode = kDefaultMode.data();
      p.control = 0x311E;
      p.framebuffer = kDummyFramebuffers[dummy];
      dummy ^= 1;
      queue_dummy_workload(p.framebuffer);
    }

    queue_screen_update(working);

    {
      std::lock_guard lock(event_mutex());
      const VideoState& p = g_video.pending();
      // Without a mode the registers keep their values and the copies are not swapped.
      if (p.mode != nullptr) {
        const uint32_t* m = p.mode;
        working[kViStatus] = p.control;
        // For the default mode over the first dummy framebuffer this is 0x280 + 0x00700000 =
        // 0x00700280.
        working[kViOrigin] = word(m, video_mode::kOrigin) + virtual_to_physical(p.framebuffer);
        working[kViWidth] = word(m, video_mode::kWidth);
        working[kViIntr] = word(m, video_mode::kVIntr);
        working[kViBurst] = word(m, video_mode::kBurst);
        working[kViVSync] = word(m, video_mode::kVSync);
        working[kViHSync] = word(m, video_mode::kHSync);
        working[kViLeap] = word(m, video_mode::kLeap);
        working[kViHStart] = (p.flags & kViBlanked) ? 0 : word(m, video_mode::kHStart);
        working[kViVStart] = word(m, video_mode::kVStart);
        working[kViVBurst] = word(m, video_mode::kVBurst);
        working[kViXScale] = word(m, video_mode::kXScale);
        working[kViYScale] = word(m, video_mode::kYScale);
        g_video.current ^= 1;
        // Without this copy the setters would work on the state from before the swap, and a mode
        // set once would vanish at the next retrace.
        g_video.pending() = g_video.copies[g_video.current];
      }

      if (started) {
        const VideoState& c = g_video.copies[g_video.current];
        if (c.retrace_count != 0 && --g_video.countdown == 0) {  // no event set yet: no message
          send_retrace_message(c.event_queue, c.event_message);
          // Reloaded only with a non-zero count, so the countdown is never 0 before it is
          // decremented.
          g_video.countdown = c.retrace_count;
        }
        post_event_locked(EventKind::AI);
      }
    }

    // Runs after the lock scope ends, so a callback can use the functions above that take the
    // event mutex.
    if (callbacks().events.vi) callbacks().events.vi();
  }
}

}  // namespace tessim
