#pragma once
// The music player as its start-up leaves it, over the synthesizer of synth_fixture.h: the
// globals at 60 ticks per second, 46 channels reset, 42 voices claimed, the client registered, an
// empty command ring, the player's constants in game data (D = 1/12, the polynomials c0 = c1 = 1
// and k0 = k1 = 1, envelope constants of 1) and a command table naming every sequence handler in
// address order. Synthetic banks, cue blocks and songs are placed in test memory, and the voice
// calls can be recorded in place of the synthesizer's.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/audio/player.h"
#include "tests/game/audio/synth_fixture.h"

namespace playertest {

namespace audio = game::audio;
namespace ch = game::audio::channel;
namespace player = game::audio::player;

constexpr int kChannels = 46;
constexpr int16_t kVoicePriority = 20;
constexpr uint32_t kTick = 16666;

// The player's doubles as the fixture sets them (D = 1/12, c0 = c1 = k0 = k1 = 1, the envelope
// constants 1, the vibrato, fine-tune and bend scales).
std::vector<synthtest::DataDouble> player_doubles();

// The command byte of a handler in the test command table.
uint8_t cmd(const game::Service& handler);
// A VarLen15 operand.
std::vector<uint8_t> varlen(uint32_t value);

// Sequences: bytes joined, a command with its operands, a note with its duration (and with a
// velocity byte, as song channels read them), the end.
using Bytes = std::vector<uint8_t>;
inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline Bytes op(const game::Service& handler, Bytes operands = {}) { return Bytes{cmd(handler)} + operands; }
inline Bytes note(uint8_t n, uint32_t duration) { return Bytes{n} + varlen(duration); }
inline Bytes song_note(uint8_t n, uint32_t duration) { return Bytes{n, 0x7F} + varlen(duration); }
inline Bytes end() { return op(audio::kSeqEnd); }
inline Bytes envelope(std::array<uint8_t, 7> e) { return op(audio::kSeqEnvelope, Bytes(e.begin(), e.end())); }

struct CueSpec {
  std::vector<uint8_t> sequence;
  int32_t priority = 10;
};

struct SongSpec {
  std::vector<uint8_t> master = {};
  std::vector<std::vector<uint8_t>> tracks = {};  // an empty one stands for no track
  std::vector<std::vector<uint8_t>> volume_tracks = {}, pitch_tracks = {};
  std::vector<std::array<uint8_t, 7>> envelopes = {};
  std::vector<std::array<uint8_t, 6>> key_maps = {};  // sound (u16), envelope (u16), pan x 2, note
  std::vector<uint16_t> wave_map = {0};
};

class PlayerTest : public synthtest::SynthTest {
 protected:
  void SetUp() override;

  uint32_t channel(int n) const { return mem.read_u32(player::kChannels) + ch::kSize * static_cast<uint32_t>(n); }
  uint32_t player_voice(int n) const {
    return mem.read_u32(player::kVoices) + player::kVoiceSize * static_cast<uint32_t>(n - 4);
  }
  // The tick as the synthesizer calls it.
  uint32_t tick() { return run(audio::kMusicPlayerTick, {player::kClient}); }
  void step(int n) { run(audio::kStepMusicChannel, {channel(n), static_cast<uint32_t>(n - 4)}); }

  // Bytes in fresh test memory; their address.
  uint32_t place_bytes(const std::vector<uint8_t>& bytes);
  // A registered bank of waves with these tunings in semitones; its wave tables are `tables`, or
  // fresh addresses that only stand for waves.
  uint32_t place_bank(const std::vector<float>& tunings, std::vector<uint32_t> tables = {});
  // A relocated cue block with its sound-to-wave table and bank word (0: the channel's bank).
  uint32_t place_cues(const std::vector<CueSpec>& cues, std::vector<uint16_t> wave_map = {0}, uint32_t bank = 0);
  // A song as it lies in game data: offsets, not yet relocated; or with its addresses in place as
  // its first start leaves them.
  uint32_t place_song(const SongSpec& spec, bool relocated = false);

  // Cue channel n set to run `sequence` as startMusicCue leaves it (its own block, default bank).
  uint32_t set_cue_channel(int n, const std::vector<uint8_t>& sequence, int32_t priority = 10);

  // Recorders in place of the synthesizer's voice calls (names as in synth.h).
  void record_voice_calls();
  // The recorded voice calls of the player voice of channel n, as "name(args)" texts.
  std::vector<std::string> voice_calls(int n) const;
  void forget_calls();

  uint32_t bank = 0, cues = 0;
};

// ---- a looping square wave -------------------------------------------------------------------

constexpr uint32_t kSquareWaveFrames = 80;  // ADPCM frames: 1280 samples, 40 periods of 32

// The word v big-endian at byte `at` of b, which grows to hold it.
inline void put_word(Bytes& b, uint32_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (uint32_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A bank of one looping ADPCM wave as offsets: coarse 48 and fine 0 (tuning 0), the wave's samples
// at offset 0 of the bank's sample address, a loop over the whole wave for ever and a zero
// codebook of order 2.
inline Bytes square_wave_bank() {
  Bytes b(0xD0, 0);
  put_word(b, audio::bank::kWaves, 1);
  put_word(b, audio::bank::kCoarse, 0x40);
  put_word(b, audio::bank::kTunings, 0x44);
  put_word(b, audio::bank::kWaveTables, 0x48);
  b[0x40] = 48;
  put_word(b, 0x48, 0x50);
  put_word(b, 0x50 + audio::wave_table::kBase, 0);
  put_word(b, 0x50 + audio::wave_table::kLength, 9 * kSquareWaveFrames);
  b[0x50 + audio::wave_table::kType] = audio::wave_table::kAdpcm;
  put_word(b, 0x50 + audio::wave_table::kLoop, 0x70);
  put_word(b, 0x50 + audio::wave_table::kBook, 0xA0);
  put_word(b, 0x70 + audio::wave_loop::kStart, 0);
  put_word(b, 0x70 + audio::wave_loop::kEnd, 16 * kSquareWaveFrames);
  put_word(b, 0x70 + audio::wave_loop::kCount, 0xFFFFFFFF);
  // The loop's state: the 16 decoded samples of the first frame (7 << 12 each), which a loop back
  // to sample 0 plays in place of decoding it.
  for (uint32_t w = 0; w < 8; ++w) put_word(b, 0x70 + audio::wave_loop::kState + 4 * w, 0x70007000);
  put_word(b, 0xA0 + audio::codebook::kOrder, 2);
  put_word(b, 0xA0 + audio::codebook::kPredictors, 1);
  return b;
}

// The square wave: with a zero codebook each frame holds its nibbles times the scale, so frames
// of +7 and -7 alternate into a period of 32 samples.
inline Bytes square_wave() {
  Bytes w;
  for (uint32_t f = 0; f < kSquareWaveFrames; ++f) {
    w.push_back(0xC0);
    for (int i = 0; i < 8; ++i) w.push_back(f % 2 == 0 ? 0x77 : 0x99);
  }
  return w;
}

}  // namespace playertest
