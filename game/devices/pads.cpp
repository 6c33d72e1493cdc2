// The controller layer: the controller thread that reads the pads on request and drives the
// rumble motors once per retrace, detection of controllers and paks with the player map, and the
// pad reads every other part of the game goes through. Every use of the serial interface runs
// between taking and releasing SiAccessQueue.
#include <cstdint>

#include "game/devices/console_call.h"
#include "game/devices/devices.h"
#include "game/devices/si_lock.h"

namespace game {

using namespace devices;
using namespace pads;

namespace {

// The thread's entry is handed over as a console address, not as a C++ pointer, so it must match
// controllerThread's row in the function table.
constexpr uint32_t kControllerThreadVram = 0x800988E8;
constexpr uint32_t kPads = 4;

// Handles are indexed by controller port, not by player: port 2 gives 0x80216E00 + 2 * 104 =
// 0x80216ED0.
uint32_t handle_of(uint32_t controller) { return kPakHandles + kPakHandleSize * controller; }
uint32_t word(uint32_t base, uint32_t i) { return base + 4 * i; }
// A record is six bytes: the button halfword at +0, then the signed stick bytes x at +2 and y at
// +3.
uint32_t pad_record(uint32_t base, uint32_t controller) { return base + 6 * controller; }

// Discards queued messages until the non-blocking receive returns -1 for an empty queue. A stale
// completion left behind would satisfy the next blocking receive before its own transfer had
// finished.
void drain(uint8_t* rdram, quorl_context* ctx, uint32_t queue) {
  while (static_cast<int32_t>(call(rdram, ctx, os::kRecvMesg, {queue, 0, os::kMesgNoBlock})) != -1) {
  }
}

// Gives each standard controller the next player, in port order, and records its pak: a
// Controller Pak, a rumble pak, or a pak that failed as both (recorded as a pak slot).
void detect(uint8_t* rdram, quorl_context* ctx, bool use_pattern, uint8_t pattern, bool note_new_pak) {
  // Players are numbered without gaps: with usable controllers in ports 0 and 2 only, the map
  // becomes player 0 = port 0, player 1 = port 2, and the count is 2. Only entries for found
  // players are written, so callers set the map and both slot tables to -1 first.
  uint32_t n = 0;
  wr32(rdram, kConnectedCount, 0);
  for (uint32_t c = 0; c < kPads; c++) {
    if (use_pattern && (pattern & (1u << c)) == 0) continue;
    const uint32_t status = kControllerStatus + 4 * c;
    const uint16_t type = rd16(rdram, status);
    // A port is skipped when its error byte has bit 0x08 set or its type lacks either bit of
    // 0x0005. A skipped port takes no player number.
    if ((rd8(rdram, status + 3) & 0x08) != 0 || (type & 0x0005) != 0x0005) continue;
    wr32(rdram, word(kPlayerMap, n), c);
    if ((rd8(rdram, status + 2) & 0x01) != 0) {
      // The motor is tried only after the file system reports that the pak is not a Controller
      // Pak. Both slot tables are indexed by player and hold a port number.
      const int32_t r = static_cast<int32_t>(
          call(rdram, ctx, os::kPfsInit, {kSiEventQueue, handle_of(c), c}));
      if (r == pak::kNotControllerPak) {
        const int32_t m = static_cast<int32_t>(
            call(rdram, ctx, os::kMotorInit, {kSiEventQueue, handle_of(c), c}));
        wr32(rdram, word(m == 0 ? kRumbleSlots : kPakSlots, n), c);
      } else if (r != pak::kDeviceError) {
        // Other errors still record a pak slot, so a filled slot means that a pak is present, not
        // that its file system is usable.
        wr32(rdram, word(kPakSlots, n), c);
        if (note_new_pak && r == pak::kNewPak) wr32(rdram, kPadNewFlag, 2);
      }
    }
    n++;
    wr32(rdram, kConnectedCount, n);
  }
}

// Mirrors the D-pad bits 8 to 11 and the C-button bits 0 to 3 onto each other, so either group
// reads as both: 0x0100 and 0x0001 both become 0x0101. The remaining bits pass through unchanged.
uint16_t fold(uint16_t v) {
  return static_cast<uint16_t>(v | ((v & 0x0F00) >> 8) | ((v & 0x000F) << 8));
}

// Fills PadState for a player; an unmapped player reads as nothing held and the stick centred.
void read_pad(uint8_t* rdram, quorl_context* ctx, bool merged) {
  const uint32_t player = arg(ctx, 0);
  const int32_t c = rds32(rdram, word(kPlayerMap, player));
  // There is one PadState for all players, and its address is returned even for an unmapped one.
  // The next read overwrites it, so a caller must use or copy the values before reading another
  // player.
  set_v0(ctx, kPadState);
  if (c < 0 || c >= static_cast<int32_t>(kPads)) {
    for (uint32_t k = 0; k < 16; k += 4) wr32(rdram, kPadState + k, 0);
    return;
  }
  const uint32_t cur = pad_record(kPadsCurrent, static_cast<uint32_t>(c));
  const uint32_t prev = pad_record(kPadsPrevious, static_cast<uint32_t>(c));
  uint16_t now = rd16(rdram, cur);
  uint16_t before = rd16(rdram, prev);
  // Both samples are folded before they are compared. Moving from C bit 0x0001 to D-pad bit 0x0100
  // then gives 0x0101 on both sides and no false press or release.
  if (merged) {
    now = fold(now);
    before = fold(before);
  }
  int8_t x = rds8(rdram, cur + 2);
  int8_t y = rds8(rdram, cur + 3);
  // Stick values from -2 to 2 count as centred; 3 passes through as 3, without rescaling.
  if (x >= -2 && x <= 2) x = 0;
  if (y >= -2 && y <= 2) y = 0;
  wr8(rdram, kPadState + 0, static_cast<uint8_t>(x));
  wr8(rdram, kPadState + 1, static_cast<uint8_t>(y));
  wr32(rdram, kPadState + 4, now);
  // Word 4 holds the buttons now down, word 8 the new presses and word 0xC the releases. With
  // 0x8000 before and 0x9000 now, the press word is 0x1000 and the release word 0.
  wr32(rdram, kPadState + 8, static_cast<uint32_t>(now & ~before) & 0xFFFF);
  wr32(rdram, kPadState + 0xC, static_cast<uint32_t>(before & ~now) & 0xFFFF);
}

}  // namespace

void readControllerMerged(uint8_t* rdram, quorl_context* ctx) { read_pad(rdram, ctx, true); }
void readController(uint8_t* rdram, quorl_context* ctx) { read_pad(rdram, ctx, false); }

void allCButtonsHeld(uint8_t* rdram, quorl_context* ctx) {
  const int32_t c = rds32(rdram, word(kPlayerMap, arg(ctx, 0)));
  if (c < 0 || c >= static_cast<int32_t>(kPads)) {
    set_v0(ctx, 0);
    return;
  }
  // Tests the raw sample, so D-pad presses do not count here as they would after folding.
  set_v0(ctx, (rd16(rdram, pad_record(kPadsCurrent, static_cast<uint32_t>(c))) & 0x000F) == 0x000F);
}

void startSteadyRumble(uint8_t* rdram, quorl_context* ctx) {
  DeviceFrame frame(rdram, ctx, 0x18);
  const uint32_t player = arg(ctx, 0);
  const uint32_t ticks = arg(ctx, 1);
  // Goes to startRumble with an on time as long as the whole duration. The on phase therefore
  // cannot run out before the remaining count stops the motor.
  call(rdram, ctx, 0x80098B58, {player, ticks, ticks, 0});
}

// Turns a binding into an axis value in f0. Two special words select the stick, 0x50000000 for y
// and 0xA0000000 for x; another nonzero word is a button mask for the positive direction, paired
// with the next table entry for the negative one. A zero word gives 0.
void padAxisFromBinding(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t state = arg(ctx, 0);
  const uint32_t table = arg(ctx, 1);
  const uint32_t i = arg(ctx, 2) & 0xFF;
  const uint32_t w = rd32(rdram, word(table, i));
  float result = 0.0f;
  if (w == 0x50000000u || w == 0xA0000000u) {
    const int8_t v = rds8(rdram, state + (w == 0x50000000u ? 1 : 0));
    // Widening before the negation lets -128 become 128, which a signed byte could not hold. The
    // result is the unscaled stick value, and only when the magnitude exceeds the threshold.
    const double magnitude = v < 0 ? -static_cast<double>(v) : static_cast<double>(v);
    if (magnitude > rdd(rdram, kAxisThreshold)) result = static_cast<float>(v);
  } else if (w != 0) {
    const uint32_t held = rd32(rdram, state + 4);
    const float plus = (held & w) != 0 ? rdf(rdram, kAxisPositive) : 0.0f;
    const float minus = (held & rd32(rdram, word(table, i + 1))) != 0 ? rdf(rdram, kAxisNegative) : 0.0f;
    result = plus - minus;
  }
  quorl::set_fpr_f32(ctx, 0, result);
}

void clearPadEdges(uint8_t* rdram, quorl_context* ctx) {
  (void)ctx;
  const uint32_t count = rd32(rdram, kConnectedCount);
  for (uint32_t i = 0; i < count && i < kPads; i++) {
    const int32_t c = rds32(rdram, word(kPlayerMap, i));
    if (c < 0 || c >= static_cast<int32_t>(kPads)) continue;
    // With equal button halfwords, the press and release words read as zero until the next poll.
    // The stick bytes have no edges and are left alone.
    wr16(rdram, pad_record(kPadsPrevious, static_cast<uint32_t>(c)),
        rd16(rdram, pad_record(kPadsCurrent, static_cast<uint32_t>(c))));
  }
}

void startControllerThread(uint8_t* rdram, quorl_context* ctx) {
  DeviceFrame frame(rdram, ctx, 0x30);
  // Offset 0x20 keeps this byte clear of the outgoing stack arguments at sp + 0x10 and sp + 0x14
  // used for the thread creation below.
  const uint32_t pattern = frame.local(0x20);
  wr8(rdram, pattern, 0);

  // Both queues must exist before the thread starts, because it waits on the tick queue at once
  // and then on this one. The access queue starts out empty, which means the lock is taken.
  call(rdram, ctx, os::kCreateMesgQueue, {kSiAccessQueue, kSiAccessBuffer, 1});
  call(rdram, ctx, os::kCreateMesgQueue, {kTickQueue, kTickBuffer, 2});
  call(rdram, ctx, os::kCreateThread, {kThread, kThreadId, kControllerThreadVram, 0},
       {kStackTop, kThreadPriority});
  call(rdram, ctx, os::kStartThread, {kThread});

  call(rdram, ctx, os::kCreateMesgQueue, {kSiEventQueue, kSiEventBuffer, 4});
  call(rdram, ctx, os::kSetEventMesg, {os::kEventSi, kSiEventQueue, 1});

  if (rd32(rdram, kResetType) != 0) {
    // After a warm reset, holds back the controller setup until the console clock passes
    // kWarmResetWait. The 64-bit time comes back with its high word in v0 and its low word in v1.
    for (;;) {
      call(rdram, ctx, os::kGetTime);
      const uint64_t now = (static_cast<uint64_t>(static_cast<uint32_t>(ctx->gpr[quorl::r_v0])) << 32) |
                           static_cast<uint32_t>(ctx->gpr[quorl::r_v1]);
      if (now > kWarmResetWait) break;
    }
  }

  call(rdram, ctx, os::kContInit, {kSiEventQueue, pattern, kControllerStatus});
  call(rdram, ctx, sdk::kBlockZero, {kPadsPrevious, 24});
  call(rdram, ctx, sdk::kBlockZero, {kPadsCurrent, 24});
  // -1 marks an empty slot or an unmapped player, and a remaining count of 0 keeps the thread from
  // driving that motor.
  for (uint32_t i = 0; i < kPads; i++) {
    wr32(rdram, word(kRumbleSlots, i), 0xFFFFFFFFu);
    wr32(rdram, word(kRumbleExpected, i), 1);
    wr32(rdram, word(kRumbleRemaining, i), 0);
    wr32(rdram, word(kPakSlots, i), 0xFFFFFFFFu);
    wr32(rdram, word(kPlayerMap, i), 0xFFFFFFFFu);
  }
  detect(rdram, ctx, true, rd8(rdram, pattern), false);
  drain(rdram, ctx, kSiEventQueue);
  // Until now the lock was unavailable: the controller thread, already running, could not reach
  // the serial interface before the first detection was complete.
  call(rdram, ctx, os::kSendMesg, {kSiAccessQueue, kSiToken, os::kMesgNoBlock});
  set_v0(ctx, rd32(rdram, kConnectedCount));
}

// Runs one pass per tick message: an optional pad read, then one rumble step for each port. The
// lock is held for the whole pass, so a detection or stopAllRumble cannot come between the
// transfers.
void controllerThread(uint8_t* rdram, quorl_context* ctx) {
  DeviceFrame frame(rdram, ctx, 0x28);
  const uint32_t message = frame.local(0x18);
  for (;;) {
    call(rdram, ctx, os::kRecvMesg, {kTickQueue, message, os::kMesgBlock});
    take_si_lock(rdram, ctx, message);
    if (rd32(rdram, kPollRequest) != 0) {
      call(rdram, ctx, os::kContStartReadData, {kSiEventQueue});
      call(rdram, ctx, os::kRecvMesg, {kSiEventQueue, message, os::kMesgBlock});
      // The old sample must be saved before the new one overwrites it. Both change only on a
      // requested poll, so press and release edges persist through ticks without one.
      for (uint32_t k = 0; k < 24; k++) wr8(rdram, kPadsPrevious + k, rd8(rdram, kPadsCurrent + k));
      call(rdram, ctx, os::kContGetReadData, {kPadsCurrent});
      wr32(rdram, kPollRequest, 0);
    }
    for (uint32_t c = 0; c < kPads; c++) {
      int32_t remaining = rds32(rdram, word(kRumbleRemaining, c));
      if (remaining == 0) continue;
      // The duration is counted before the phase, so the final tick stops the motor and cannot
      // start it again.
      remaining -= 1;
      wr32(rdram, word(kRumbleRemaining, c), static_cast<uint32_t>(remaining));
      if (remaining == 0) {
        call(rdram, ctx, os::kMotorStop, {handle_of(c)});
        continue;
      }
      // A positive phase counts on time down and a negative one counts off time up. With on 2 and
      // off 3, starting at -1, tick 1 starts the motor, tick 3 stops it and tick 6 starts it
      // again.
      int32_t phase = rds32(rdram, word(kRumblePhase, c));
      if (phase > 0) {
        phase -= 1;
        if (phase == 0) {
          call(rdram, ctx, os::kMotorStop, {handle_of(c)});
          phase = rds32(rdram, word(kRumbleMinusOff, c));
        }
      } else {
        phase += 1;
        if (phase == 0) {
          call(rdram, ctx, os::kMotorStart, {handle_of(c)});
          phase = rds32(rdram, word(kRumbleOn, c));
        }
      }
      wr32(rdram, word(kRumblePhase, c), static_cast<uint32_t>(phase));
    }
    release_si_lock(rdram, ctx);
  }
}

void notifyControllerThread(uint8_t* rdram, quorl_context* ctx) {
  DeviceFrame frame(rdram, ctx, 0x18);
  // Does not block: when two ticks are already waiting, this one is dropped rather than stalling
  // the caller.
  call(rdram, ctx, os::kSendMesg, {kTickQueue, 0, os::kMesgNoBlock});
}

void requestControllerPoll(uint8_t* rdram, quorl_context* ctx) {
  (void)ctx;
  // Only sets a flag that the thread clears after reading, so several requests before the next
  // tick result in a single read.
  wr32(rdram, kPollRequest, 1);
}

void startRumble(uint8_t* rdram, quorl_context* ctx) {
  // Translates the player to a port; the rumble counters below are indexed by port. A player
  // without a rumble pak is ignored.
  const int32_t r = rds32(rdram, word(kRumbleSlots, arg(ctx, 0)));
  if (r < 0) return;
  const uint32_t c = static_cast<uint32_t>(r);
  // Zero times are raised to 1 because phase 0 is not a resting state: the thread would step it to
  // 1 and treat it as on time.
  const int32_t on = arg(ctx, 2) != 0 ? static_cast<int32_t>(arg(ctx, 2)) : 1;
  const int32_t off = static_cast<int32_t>(arg(ctx, 3)) > 0 ? static_cast<int32_t>(arg(ctx, 3)) : 1;
  wr32(rdram, word(kRumbleOn, c), static_cast<uint32_t>(on));
  wr32(rdram, word(kRumbleMinusOff, c), static_cast<uint32_t>(-off));
  // Phase -1 reaches 0 on the next tick, which starts the motor then.
  wr32(rdram, word(kRumblePhase, c), 0xFFFFFFFFu);
  // Written last: while this count is 0 the thread skips the port, so an idle motor is armed only
  // once its pattern is complete.
  wr32(rdram, word(kRumbleRemaining, c), arg(ctx, 1));
}

void stopRumble(uint8_t* rdram, quorl_context* ctx) {
  const int32_t r = rds32(rdram, word(kRumbleSlots, arg(ctx, 0)));
  // Leaves one tick, so the controller thread counts to 0 and sends the stop itself. The caller
  // needs no lock.
  if (r >= 0) wr32(rdram, word(kRumbleRemaining, static_cast<uint32_t>(r)), 1);
}

void stopAllRumble(uint8_t* rdram, quorl_context* ctx) {
  DeviceFrame frame(rdram, ctx, 0x20);
  // Unlike stopRumble, this talks to the motors directly and has stopped them on return, so it
  // must hold the lock.
  take_si_lock(rdram, ctx, frame.local(0x18));
  for (uint32_t p = 0; p < kPads; p++) {
    const int32_t r = rds32(rdram, word(kRumbleSlots, p));
    if (r == -1) continue;
    const uint32_t c = static_cast<uint32_t>(r);
    // Clearing the count keeps the thread from resuming the pattern once the lock is released.
    wr32(rdram, word(kRumbleRemaining, c), 0);
    call(rdram, ctx, os::kMotorInit, {kSiEventQueue, handle_of(c), c});
    call(rdram, ctx, os::kMotorStop, {handle_of(c)});
  }
  release_si_lock(rdram, ctx);
}

void detectControllers(uint8_t* rdram, quorl_context* ctx) {
  DeviceFrame frame(rdram, ctx, 0x20);
  const uint32_t message = frame.local(0x18);
  take_si_lock(rdram, ctx, message);
  // Emptying the queue under the lock makes the blocking receive below wait for this query's own
  // completion.
  drain(rdram, ctx, kSiEventQueue);
  call(rdram, ctx, os::kContStartQuery, {kSiEventQueue});
  call(rdram, ctx, os::kRecvMesg, {kSiEventQueue, message, os::kMesgBlock});
  call(rdram, ctx, os::kContGetQuery, {kControllerStatus});
  // Only the assignments are reset. Rumble counters belong to ports and keep running through a new
  // detection.
  for (uint32_t i = 0; i < kPads; i++) {
    wr32(rdram, word(kRumbleSlots, i), 0xFFFFFFFFu);
    wr32(rdram, word(kPakSlots, i), 0xFFFFFFFFu);
    wr32(rdram, word(kPlayerMap, i), 0xFFFFFFFFu);
  }
  // No port pattern is used here; the fresh status bytes alone decide. This detection also raises
  // kPadNewFlag when a pak reports kNewPak, which the startup detection does not.
  detect(rdram, ctx, false, 0, true);
  release_si_lock(rdram, ctx);
  set_v0(ctx, rd32(rdram, kConnectedCount));
}

}  // namespace game
