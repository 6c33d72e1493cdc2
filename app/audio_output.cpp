#include "app/audio_output.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/host_services.h"
#include "app/live_settings.h"
#include "app/startup.h"

namespace app {

namespace {

uint32_t sdl_open(uint32_t hz, std::string& error) {
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(std::min<uint32_t>(hz, INT_MAX));
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = 1024;
  want.callback = nullptr;  // queue mode
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    error = SDL_GetError();
    return 0;
  }
  SDL_PauseAudioDevice(device, 0);
  return device;
}
uint32_t sdl_queued_bytes(uint32_t device) { return SDL_GetQueuedAudioSize(device); }
void sdl_clear(uint32_t device) { SDL_ClearQueuedAudio(device); }
void sdl_queue(uint32_t device, const void* data, uint32_t bytes) {
  SDL_QueueAudio(device, data, bytes);
}
void sdl_close(uint32_t device) { SDL_CloseAudioDevice(device); }

constexpr AudioBackend sdl_backend{sdl_open, sdl_queued_bytes, sdl_clear, sdl_queue, sdl_close};

// Guards the device (start-up state's `audio_device`), the frequency and the scratch buffer.
struct AudioOutput {
  std::mutex mutex;
  const AudioBackend* backend = &sdl_backend;
  uint32_t frequency = 0;
  // The samples of the buffer being queued, in host order; grown only for a larger buffer, so
  // steady play allocates nothing.
  std::vector<int16_t> scratch;
};

AudioOutput& output() {
  static AudioOutput audio;
  return audio;
}

// Sample i of a buffer in console order, wherever it starts: the halfword at console address
// A lies at host address A XOR 2, and console memory is word-aligned on the host.
int16_t console_sample(const int16_t* samples, size_t i) {
  const uintptr_t at = (reinterpret_cast<uintptr_t>(samples) + 2 * i) ^ 2;
  int16_t value;
  std::memcpy(&value, reinterpret_cast<const void*>(at), sizeof value);
  return value;
}

}  // namespace

void open_audio_device(uint32_t hz) {
  AudioOutput& audio = output();
  std::lock_guard lock(audio.mutex);
  uint32_t& device = startup_state().audio_device;
  if (device != 0) audio.backend->close(device);
  std::string error;
  device = audio.backend->open(hz, error);
  audio.frequency = hz;
  if (device == 0) std::fprintf(stderr, "SDL audio unavailable: %s\n", error.c_str());
}

void queue_audio_samples(const int16_t* samples, size_t count) {
  AudioOutput& audio = output();
  std::lock_guard lock(audio.mutex);
  const uint32_t device = startup_state().audio_device;
  if (device == 0 || samples == nullptr || count == 0) return;

  // At least one byte per millisecond, so that a very low frequency cannot divide by zero.
  const uint64_t bytes_per_ms = std::max<uint64_t>(1, uint64_t{audio.frequency} * 4 / 1000);
  const uint64_t queued = audio.backend->queued_bytes(device);
  if (queued > 500 * bytes_per_ms) {
    std::fprintf(stderr, "Audio queue reached %llu ms; resynchronizing\n",
                 static_cast<unsigned long long>(queued / bytes_per_ms));
    audio.backend->clear(device);
  } else if (queued > 200 * bytes_per_ms) {
    return;
  }

  float volume;
  bool mono;
  {
    std::lock_guard settings_lock(settings_mutex());
    volume = live_settings().master_volume;
    mono = live_settings().mono;
  }

  if (audio.scratch.size() < count) audio.scratch.resize(count);
  int16_t* out = audio.scratch.data();
  for (size_t i = 0; i < count; i++) out[i] = console_sample(samples, i);
  if (mono) {
    for (size_t i = 0; i + 1 < count; i += 2) {
      const int32_t mixed = (int32_t{out[i]} + int32_t{out[i + 1]}) / 2;
      out[i] = out[i + 1] = static_cast<int16_t>(mixed);
    }
  }
  if (volume < 1.0f) {
    for (size_t i = 0; i < count; i++) {
      const float scaled = std::clamp(static_cast<float>(out[i]) * volume, -32768.0f, 32767.0f);
      out[i] = static_cast<int16_t>(scaled);
    }
  }
  // The runtime counts the samples of a buffer of at most 4 GiB, so the bytes fit 32 bits.
  audio.backend->queue(device, out, static_cast<uint32_t>(count * 2));
}

size_t queued_audio_frames() {
  AudioOutput& audio = output();
  std::lock_guard lock(audio.mutex);
  const uint32_t device = startup_state().audio_device;
  if (device == 0) return 0;
  const int64_t frames =
      int64_t{audio.backend->queued_bytes(device) / 4} - int64_t{audio.frequency / 30};
  return frames > 0 ? static_cast<size_t>(frames) : 0;
}

void close_audio_device() {
  AudioOutput& audio = output();
  std::lock_guard lock(audio.mutex);
  uint32_t& device = startup_state().audio_device;
  if (device != 0) audio.backend->close(device);
  device = 0;
}

void use_audio_output(HostServices& services) {
  services.open_audio_device = open_audio_device;
  services.queue_audio_samples = queue_audio_samples;
  services.queued_audio_frames = queued_audio_frames;
}

void set_audio_backend(const AudioBackend* backend) {
  AudioOutput& audio = output();
  std::lock_guard lock(audio.mutex);
  audio.backend = backend != nullptr ? backend : &sdl_backend;
}

}  // namespace app
