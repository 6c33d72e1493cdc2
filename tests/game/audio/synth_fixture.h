#pragma once
// The synthesizer built as the front end sizes it (42 physical voices, 256 updates, 22050 Hz) on an
// audio heap over garbage, with the envelope doubles and an equal-power table in game data, a DMA
// factory whose routine serves sample data straight from console memory, synthetic ADPCM waves,
// updates posted the way the voice calls post them, voices claimed and a client registered through
// the synthesizer's calls, and the command list of a pull; reverb presets
// and their list in game data, and the start as the music player makes it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/audio/heap.h"
#include "game/audio/library.h"
#include "game/audio/reverb.h"
#include "game/audio/synth.h"
#include "tests/support/game_world.h"

namespace synthtest {

namespace audio = game::audio;
namespace pvoice = game::audio::pvoice;
namespace request = game::audio::request;
namespace synth_state = game::audio::synth_state;
namespace acmd = game::audio::acmd;

constexpr uint32_t kRegion = 0x80300000, kRegionSize = 0x10000;
constexpr int kVoices = 42, kUpdates = 256, kRate = 22050;
// Test routines: the DMA factory, the DMA routine it hands out and the state word it leaves.
constexpr uint32_t kFactory = 0x807F0000, kDmaRoutine = 0x807F0100, kDmaState = 0x5151;

struct Command {
  uint32_t w0 = 0, w1 = 0;
  uint32_t op() const { return w0 >> 24; }
  bool operator==(const Command&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Command& c);
std::vector<uint32_t> ops(const std::vector<Command>& list);

// A double of the game data and the value the tests give it.
struct DataDouble {
  uint32_t vram;
  double value;
};
// The synthesizer's doubles as the tests set them: envelope steps, the ratio limit, the timing
// divisors, the reverb's depth divisor and split, the chorus base.
std::vector<DataDouble> synth_doubles();

// The equal-power table the tests write: falling from 0x7FFF to 0 at 127, with 0x6000 at 32 and
// 0x2000 at 95 (pan 32).
int16_t equal_power(int index);

struct WaveSpec {
  uint32_t frames = 40;  // ADPCM frames of data
  int32_t extra = 0;     // bytes beyond the whole frames in the length
  uint32_t misalign = 3; // the data starts this far past an 8-byte boundary
  uint8_t type = audio::wave_table::kAdpcm;
  bool loop = false;
  uint32_t loop_start = 0, loop_end = 0;
  int32_t loop_count = 0;
  uint32_t order = 2, predictors = 1;
};

struct Wave {
  uint32_t table = 0, data = 0, loop = 0, book = 0;
};

struct StartSpec {
  float pitch = 1.0f;
  int16_t volume = 0x6000;
  uint8_t pan = 32, mix = 0;
  int32_t attack = 0;
  int16_t unity = 0;
};

// A reverb preset: its delay line and sections (the table's words, game data).
struct ReverbSection {
  uint32_t input = 0, output = 0;
  int32_t feedback = 0, feed_forward = 0, gain = 0, rate = 0, depth = 0, cut_off = 0;
};
struct ReverbPreset {
  int32_t length = 1000;
  std::vector<ReverbSection> sections;
};

class SynthTest : public gametest::GameTest {
 protected:
  void SetUp() override;

  // buildSynthesizer over the SynthState record `synth` (the globals as the start leaves them).
  void build(uint8_t effect_type = audio::synth_config::kNoEffect);
  uint32_t voice(int i) const;
  uint32_t aux() const { return mem.read_u32(synth + synth_state::kAuxBus); }

  Wave place_wave(const WaveSpec& spec);
  // An update taken from the free list and queued on the voice with request 3.
  uint32_t post(uint32_t v, int32_t time, int16_t type, uint32_t data = 0, uint32_t more = 0);
  uint32_t post_start(uint32_t v, int32_t time, uint32_t wave, const StartSpec& spec = {});
  // Voice 0 started at time 0 on the wave; its queue is left empty, nothing pulled yet.
  uint32_t started_voice(uint32_t wave, const StartSpec& spec = {});

  // A preset table at `at`, or in a fresh block when `at` is 0; its address.
  uint32_t write_preset(const ReverbPreset& preset, uint32_t at = 0);
  // The list of presets in game data, its count word the list's length unless given.
  void set_preset_list(const std::vector<uint32_t>& tables, int32_t count = -1);
  // startSynthesizer over `synth` as the music player calls it, the globals cleared first.
  void start();
  uint32_t effect() const { return mem.read_u32(aux() + audio::aux_bus::kEffect); }

  // A SynthVoice in fresh memory claimed with the priority and unity flag; claimVoice's result.
  uint32_t claim(uint32_t synth_voice, int16_t priority, uint8_t unity = 0);
  uint32_t new_voice() { return scratch(audio::synth_voice::kSize); }
  // A client record with the handler at `handler`, registered with the synthesizer.
  uint32_t register_client(uint32_t handler);
  // The updates queued on a physical voice, in order.
  std::vector<uint32_t> queued(uint32_t pv) const;

  std::vector<Command> read_list(uint32_t from, uint32_t to) const;
  // pullVoicesToAuxBus at the time into the list.
  std::vector<Command> pull(int32_t time);
  int free_updates() const;

  int16_t s16(uint32_t v, uint32_t offset) const { return static_cast<int16_t>(mem.read_u16(v + offset)); }
  int32_t s32(uint32_t v, uint32_t offset) const { return static_cast<int32_t>(mem.read_u32(v + offset)); }

  uint32_t synth = 0, config = 0, heap_record = 0, list = 0;
  gametest::Recorder* factory = nullptr;
  gametest::Recorder* dma = nullptr;
};

}  // namespace synthtest
