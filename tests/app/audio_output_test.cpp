// Audio output, through the runtime's own audio calls: the backlog rules, the order of the
// samples, mono and master volume, a failed open, and SDL's disk driver writing what was queued.
#include "app/audio_output.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/host_services.h"
#include "app/live_settings.h"
#include "app/startup.h"
#include "runtime/audio.h"
#include "runtime/callbacks.h"
#include "tests/support/console_memory.h"
#include "tests/support/temp_dir.h"

namespace {
namespace audio_output_test {

constexpr uint32_t kBuffer = 0x80200000u;

// A device that reports a chosen backlog and records what it is handed.
struct RecordingDevice {
  bool fails = false;  // opening fails with "no device"
  uint32_t queued = 0;
  int clears = 0;
  int closes = 0;
  std::vector<int16_t> samples;  // everything queued, in order
};
RecordingDevice device;

uint32_t recording_open(uint32_t, std::string& error) {
  if (device.fails) error = "no device";
  return device.fails ? 0 : 7;
}
uint32_t recording_queued(uint32_t) { return device.queued; }
void recording_clear(uint32_t) { device.clears++; }
void recording_queue(uint32_t, const void* data, uint32_t bytes) {
  const auto* samples = static_cast<const int16_t*>(data);
  device.samples.insert(device.samples.end(), samples, samples + bytes / 2);
}
void recording_close(uint32_t) { device.closes++; }
constexpr app::AudioBackend recording{recording_open, recording_queued, recording_clear,
                                      recording_queue, recording_close};

void set_audio_settings(bool mono, float volume) {
  std::lock_guard lock(app::settings_mutex());
  app::live_settings().mono = mono;
  app::live_settings().master_volume = volume;
}

class AudioOutput : public testsupport::ConsoleMemoryTest {
 protected:
  void SetUp() override {
    device = RecordingDevice{};
    saved_state_ = app::startup_state();
    set_audio_settings(false, 1.0f);
    app::set_audio_backend(&recording);
    const app::HostServices& host = app::host_services();
    tessim::AudioCallbacks audio;
    audio.queue_samples = host.queue_audio_samples;
    audio.queued_frames = host.queued_audio_frames;
    audio.set_frequency = host.open_audio_device;
    tessim::set_callbacks({}, {}, audio, {}, {}, {}, {});
  }
  void TearDown() override {
    app::close_audio_device();
    app::set_audio_backend(nullptr);
    tessim::set_callbacks({}, {}, {}, {}, {}, {}, {});
    set_audio_settings(false, 1.0f);
    app::startup_state() = saved_state_;
  }

  // Writes `samples` in console order and queues them through the runtime.
  void queue(const std::vector<int16_t>& samples) {
    for (size_t i = 0; i < samples.size(); i++) {
      mem.write_u16(kBuffer + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(samples[i]));
    }
    const std::vector<uint8_t> before = mem.read_bytes(kBuffer, samples.size() * 2 + 4);
    tessim::queue_audio_buffer(rdram(), kBuffer, static_cast<uint32_t>(samples.size() * 2));
    EXPECT_EQ(mem.read_bytes(kBuffer, samples.size() * 2 + 4), before) << "console memory changed";
  }

  app::StartupState saved_state_;
};

TEST_F(AudioOutput, BacklogDropsAbove200MsAndResynchronizesAbove500Ms) {
  struct Case {
    uint32_t hz;
    uint32_t queued;
    bool queued_buffer;
    const char* line;
  };
  const Case cases[] = {
      {32000, 64001, true, "Audio queue reached 500 ms; resynchronizing\n"},
      {32000, 64000, false, ""},
      {32000, 25601, false, ""},
      {32000, 25600, true, ""},
      {200, 501, true, "Audio queue reached 501 ms; resynchronizing\n"},  // one byte per ms
      {200, 201, false, ""},
      {200, 200, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hz) + " Hz, " + std::to_string(c.queued) + " bytes queued");
    device = RecordingDevice{};
    tessim::set_audio_frequency(c.hz);
    device.queued = c.queued;
    testing::internal::CaptureStderr();
    queue({1, 2, 3, 4});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(device.clears, *c.line != '\0' ? 1 : 0);
    EXPECT_EQ(device.samples.size(), c.queued_buffer ? 4u : 0u);
  }

  // The runtime's remaining bytes: 40,000 bytes queued at 32,000 Hz are 10,000 frames, of which
  // the host counts those beyond 1,066 (a thirtieth of a second); the runtime takes 533 bytes off.
  tessim::set_audio_frequency(32000);
  device.queued = 40000;
  EXPECT_EQ(app::queued_audio_frames(), 8934u);
  EXPECT_EQ(tessim::get_audio_remaining(), 4u * 8934u - 533u);
  device.queued = 4000;
  EXPECT_EQ(app::queued_audio_frames(), 0u);
}

TEST_F(AudioOutput, SamplesAreQueuedLeftFirstThenMixedAndScaled) {
  tessim::set_audio_frequency(32000);
  // One word holding L = 1000 in its high half and R = -1000 in its low half.
  mem.write_u32(kBuffer, (uint32_t{1000} << 16) | uint16_t(-1000));
  tessim::queue_audio_buffer(rdram(), kBuffer, 4);
  EXPECT_EQ(device.samples, (std::vector<int16_t>{1000, -1000}));
  EXPECT_EQ(mem.read_u32(kBuffer), (uint32_t{1000} << 16) | uint16_t(-1000));

  struct Case {
    bool mono;
    float volume;
    std::vector<int16_t> in;
    std::vector<int16_t> out;
  };
  const Case cases[] = {
      {false, 1.0f, {-32768, 32767, 5, -7}, {-32768, 32767, 5, -7}},
      {true, 1.0f, {100, -51, -3, 0, 777}, {24, 24, -1, -1, 777}},  // the odd sample stays
      {false, 0.5f, {-3, 3, 32767, -32768}, {-1, 1, 16383, -16384}},
      {false, 0.0f, {-32768, 32767}, {0, 0}},
      {true, 0.5f, {32767, 32767, -32768, -32768}, {16383, 16383, -16384, -16384}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mono ? "mono" : "stereo") + " at " + std::to_string(c.volume));
    set_audio_settings(c.mono, c.volume);
    device.samples.clear();
    queue(c.in);
    EXPECT_EQ(device.samples, c.out);
  }
}

TEST_F(AudioOutput, AFailedOpenLeavesNothingToQueue) {
  // A new frequency closes the open device first; when the next one cannot be opened nothing
  // is queued and nothing counts as queued.
  tessim::set_audio_frequency(32000);
  device.fails = true;
  device.queued = 40000;
  testing::internal::CaptureStderr();
  tessim::set_audio_frequency(44100);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "SDL audio unavailable: no device\n");
  EXPECT_EQ(device.closes, 1);
  EXPECT_EQ(app::startup_state().audio_device, 0u);
  queue({1, 2});
  EXPECT_TRUE(device.samples.empty());
  EXPECT_EQ(app::queued_audio_frames(), 0u);
  EXPECT_EQ(tessim::get_audio_remaining(), 0u);

  // SDL's own device, with SDL's audio not initialised, says why.
  app::set_audio_backend(nullptr);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  testing::internal::CaptureStderr();
  tessim::set_audio_frequency(32000);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("SDL audio unavailable: ", 0), 0u) << err;
  EXPECT_GT(err.size(), std::string("SDL audio unavailable: \n").size()) << err;
  EXPECT_EQ(err.back(), '\n');
  EXPECT_EQ(app::startup_state().audio_device, 0u);
}

TEST_F(AudioOutput, SdlDiskDriverWritesTheQueuedSamples) {
  testsupport::TempDir dir;
  const std::string file = (dir / "out.raw").string();
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  app::set_audio_backend(nullptr);
  set_audio_settings(true, 0.5f);
  tessim::set_audio_frequency(32000);
  ASSERT_NE(app::startup_state().audio_device, 0u);

  std::vector<int16_t> in, expected;
  for (int16_t i = 0; i < 64; i++) {
    in.push_back(static_cast<int16_t>(2000 + 8 * i));  // left
    in.push_back(static_cast<int16_t>(1000 + 4 * i));  // right
    expected.push_back(static_cast<int16_t>(750 + 3 * i));
    expected.push_back(static_cast<int16_t>(750 + 3 * i));
  }
  queue(in);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (SDL_GetQueuedAudioSize(app::startup_state().audio_device) != 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  app::close_audio_device();  // the device's thread writes what it took before it ends
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");

  const std::vector<unsigned char> written = testsupport::read_file(file);
  std::vector<unsigned char> pattern(expected.size() * 2);
  for (size_t i = 0; i < expected.size(); i++) {
    pattern[2 * i] = static_cast<unsigned char>(expected[i] & 0xFF);  // little-endian
    pattern[2 * i + 1] = static_cast<unsigned char>((expected[i] >> 8) & 0xFF);
  }
  EXPECT_NE(std::search(written.begin(), written.end(), pattern.begin(), pattern.end()),
            written.end())
      << written.size() << " bytes written without the queued samples";
}

}  // namespace audio_output_test
}  // namespace
