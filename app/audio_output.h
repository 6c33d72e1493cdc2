#pragma once
// The game's mixed audio through one SDL audio device in queue mode: signed 16-bit little-endian
// stereo, one frame 4 bytes. The three functions are the runtime's audio slots in interactive
// play; they run on game threads under the audio lock, which is taken before the settings lock.
//
// A backlog of more than 200 ms drops the buffer being queued; one of more than 500 ms clears
// the queue (with a line on the error stream) and queues the buffer.
#include <cstddef>
#include <cstdint>
#include <string>

namespace app {

struct HostServices;

// Set frequency: closes the open device and opens the default output at `hz`. A failure leaves
// no device and writes "SDL audio unavailable: <SDL's error>" on the error stream.
void open_audio_device(uint32_t hz);

// Queue samples: `samples` points into console memory at a buffer of `count` 16-bit samples in
// console order (left, right, left, ...; a word holds the left sample in its high half). They are
// copied, never changed in place, put into host order, averaged with `mono`, scaled by
// `master_volume` below 1.0 and queued.
void queue_audio_samples(const int16_t* samples, size_t count);

// Queued frames: the frames queued beyond one thirtieth of a second; 0 without a device.
size_t queued_audio_frames();

// Closes the device, if one is open.
void close_audio_device();

// Puts the three slots above into `services`.
void use_audio_output(HostServices& services);

// The device the functions above drive; SDL's queue device unless a test replaces it.
struct AudioBackend {
  // Opens and starts a device for `hz`; 0 on failure with the reason in `error`.
  uint32_t (*open)(uint32_t hz, std::string& error);
  uint32_t (*queued_bytes)(uint32_t device);
  void (*clear)(uint32_t device);
  void (*queue)(uint32_t device, const void* data, uint32_t bytes);
  void (*close)(uint32_t device);
};
// Null restores SDL's device.
void set_audio_backend(const AudioBackend* backend);

}  // namespace app
