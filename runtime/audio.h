#pragma once
// The audio interface behind osAiSetFrequency, osAiGetLength and osAiSetNextBuffer: buffers and
// the frequency go to the host's AudioCallbacks (runtime/callbacks.h). These run on game threads.
#include <cstdint>

namespace tessim {

// Calls the host's set-frequency slot (when set) and records `hz`; gives `hz`.
uint32_t set_audio_frequency(uint32_t hz);
// The recorded output frequency: 48,000 Hz until the game sets another.
uint32_t audio_frequency();
// Bytes still queued beyond one frame of output: 4 × the host's queued frames (100 with no slot)
// less frequency ÷ 60, or 0 when that is not positive.
uint32_t get_audio_remaining();
// Hands the buffer (console address, length in bytes) to the host as length ÷ 2 16-bit samples,
// in console word order; nothing when that is 0. Gives 0.
int32_t queue_audio_buffer(uint8_t* rdram, uint32_t address, uint32_t length);

}  // namespace tessim
