/*
 * Passes the game's audio calls on to the host's audio slots and keeps the last frequency set,
 * from which the remaining-bytes figure is worked out.
 */
#include "runtime/audio.h"

#include <atomic>

#include "runtime/callbacks.h"
#include "runtime/quorl.h"

namespace tessim {

namespace {
// Relaxed access is enough because no other data is published through this number.
std::atomic<uint32_t> g_frequency{48000};
}

uint32_t set_audio_frequency(uint32_t hz) {
  if (auto slot = callbacks().audio.set_frequency) slot(hz);
  g_frequency.store(hz, std::memory_order_relaxed);
  return hz;
}

uint32_t audio_frequency() { return g_frequency.load(std::memory_order_relaxed); }

// At 48,000 Hz the deduction is 800: with 1,000 frames queued, 4,000 - 800 gives 3,200. Comparing
// first keeps the unsigned subtraction from wrapping.
uint32_t get_audio_remaining() {
  auto slot = callbacks().audio.queued_frames;
  const uint64_t queued = slot ? uint64_t{4} * slot() : 100;
  const uint64_t frame = audio_frequency() / 60;
  return queued > frame ? static_cast<uint32_t>(queued - frame) : 0;
}

int32_t queue_audio_buffer(uint8_t* rdram, uint32_t address, uint32_t length) {
  const uint32_t samples = length / 2;
  auto slot = callbacks().audio.queue_samples;
  if (samples > 0 && slot) {
    slot(reinterpret_cast<const int16_t*>(quorl::host_ptr(rdram, quorl::sign_extend32(address))),
         samples);
  }
  return 0;
}

}  // namespace tessim
