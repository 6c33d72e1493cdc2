#pragma once
// Console timers (behind osSetTimer) and the Timer Thread that fires them. Console time itself
// (osGetCount, osGetTime) is in runtime/clock.h.
//
// The Timer Thread keeps the active timers ordered by expiry and, for equal expiries, by
// ascending record address; it sleeps on its action queue until the earliest one is due and
// posts the timer's message through the external queue (kind Timer). A periodic timer is re-armed
// from the moment it fired, so lateness accumulates as on the console.
#include <cstdint>

namespace tessim {

// Offsets of the fields the runtime uses in a console timer record. The two 64-bit fields are
// host-order 64-bit values (the word at the offset holds the low half), read only by the runtime.
namespace timer_record {
constexpr uint32_t kInterval = 0x08;  // ticks between expiries; 0 = one-shot
constexpr uint32_t kExpiry = 0x10;    // tick count of the next expiry
constexpr uint32_t kQueue = 0x18;     // u32: message queue to post to
constexpr uint32_t kMessage = 0x1C;   // u32: the message
}  // namespace timer_record

// osSetTimer: arms `timer` to expire `countdown` ticks from now (or `interval` ticks when
// countdown is 0), then every `interval` ticks unless it is 0. Setting a timer that is still
// active moves it to its new expiry. Result 0.
int32_t set_timer(uint8_t* rdram, uint32_t timer, uint64_t countdown, uint64_t interval,
                  uint32_t queue, uint32_t message);

// Starts the detached Timer Thread (once; later calls do nothing).
void start_timer_thread(uint8_t* rdram);

}  // namespace tessim
