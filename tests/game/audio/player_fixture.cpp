/*
 * Builds the game-memory state that the music player tests run against and turns recorded voice
 * calls into text. SetUp fills the player's globals first, since channel() and player_voice() read
 * their base addresses back from that memory, then runs the game's own registration, reset and
 * claim routines on it. The place functions lay out data in scratch memory and return its address,
 * which a test hands on to the player. Once record_voice_calls has swapped in the fakes,
 * voice_calls reads the shared call log and forget_calls empties it for all channels at once.
 */
#include "tests/game/audio/player_fixture.h"

#include <sstream>

#include "game/audio/synth.h"
#include "game/console_call.h"

namespace playertest {

namespace pd = game::audio::player_data;

// A command byte is 0x80 plus the handler's index in kSequenceCommands, so the third handler gives
// 0x82. SetUp writes the table in the same order, which keeps the bytes and the table in step. An
// unknown handler marks the test as failed but does not stop it; the caller goes on with 0xFF.
uint8_t cmd(const game::Service& handler) {
  for (size_t i = 0; i < std::size(audio::kSequenceCommands); ++i) {
    if (audio::kSequenceCommands[i].vram == handler.vram) return static_cast<uint8_t>(0x80 + i);
  }
  ADD_FAILURE() << handler.name << " is no sequence handler";
  return 0xFF;
}

// Values below 0x80 take one byte. Larger ones take two, the high seven bits first with the top
// bit set: 300 (0x12C) becomes 0x81, 0x2C. The value must not exceed 0x7FFF, as higher bits have
// no room.
std::vector<uint8_t> varlen(uint32_t value) {
  if (value < 0x80) return {static_cast<uint8_t>(value)};
  return {static_cast<uint8_t>(0x80 | value >> 8), static_cast<uint8_t>(value)};
}

std::vector<synthtest::DataDouble> player_doubles() {
  std::vector<synthtest::DataDouble> out = {
      {pd::kSemitoneScale, 1.0 / 12.0}, {pd::kRatioLimit, 4.0},      {pd::kPitchTrackCentre, 64.0},
      {pd::kTableEnvelopeK, 1.0},       {pd::kKeyMapEnvelopeK, 1.0}, {pd::kInlineEnvelopeK, 1.0},
      {pd::kVibratoDepth, 10.0},        {pd::kVibratoStep, 0.5},     {pd::kInvertedDepth, 20.0},
      {pd::kInvertedStep, 0.25},        {pd::kFineTuneDivisor, 16.0}, {pd::kBendScale, 0.125},
  };
  // Only the first two of the seven coefficients are nonzero, so each polynomial keeps just its
  // two lowest terms.
  for (int i = 0; i < 7; ++i) {
    out.push_back({pd::kPositive[i], i < 2 ? 1.0 : 0.0});
    out.push_back({pd::kNegative[i], i < 2 ? 1.0 : 0.0});
  }
  return out;
}

void PlayerTest::SetUp() {
  SynthTest::SetUp();
  build();
  for (const synthtest::DataDouble& d : player_doubles()) D(d.vram, d.value);
  for (size_t i = 0; i < std::size(audio::kSequenceCommands); ++i) {
    mem.write_u32(player::kCommandTable + 4 * static_cast<uint32_t>(i), audio::kSequenceCommands[i].vram);
  }

  // The first four channels have no player voice; channel n from 4 up uses voice n - 4, hence 42
  // voices for 46 channels.
  const uint32_t voices = scratch(player::kVoiceSize * (kChannels - 4));
  const uint32_t channels = scratch(ch::kSize * kChannels);
  words(player::kChannelCount, {kChannels, voices, channels, channels + 4 * ch::kSize, 60, kTick});
  halves(player::kEffectsVolume, {0x7FFF, 0x7FFF});
  words(player::kNextHandle, {1, player::kSeedStart, 0, 0, 0, 2, 0, 0, 0});
  words(player::kRingRead, {0, 0, 64, scratch(64 * 8)});
  // The second word is the client's own address, the same value that tick() passes to the handler.
  // The record has to be filled before the registration below runs on it.
  words(player::kClient, {0, player::kClient, audio::kMusicPlayerTick.vram});
  run(audio::kRegisterSynthClient, {player::kClient});
  const uint32_t settings = scratch(8);
  mem.write_u16(settings + audio::voice_config::kPriority, static_cast<uint16_t>(kVoicePriority));
  for (int n = 0; n < kChannels; ++n) {
    mem.write_u8(channel(n) + ch::kPlaying, 0);
    run(audio::kResetMusicChannel, {channel(n)});
    if (n >= 4) {
      // A failed claim leaves SetUp at once, so the default bank further down is then never
      // placed.
      ASSERT_EQ(run(audio::kClaimVoice, {player_voice(n), settings}), 1u);
    }
  }
  bank = place_bank({0.0f, 0.5f});
  words(player::kDefaultBank, {bank});
  // The channels were reset before the bank was the default.
  for (int n = 0; n < kChannels; ++n) mem.write_u32(channel(n) + ch::kBank, bank);
}

uint32_t PlayerTest::place_bytes(const std::vector<uint8_t>& bytes) {
  const uint32_t at = scratch(static_cast<uint32_t>(bytes.size()) + 4);
  mem.write_bytes(at, bytes);
  return at;
}

// The bank header points to two parallel arrays, one tuning and one wave table address per wave.
// The number of tunings sets the number of waves: missing tables are filled up with fresh blocks,
// surplus ones are ignored.
uint32_t PlayerTest::place_bank(const std::vector<float>& tunings, std::vector<uint32_t> tables) {
  const uint32_t w = static_cast<uint32_t>(tunings.size());
  const uint32_t b = scratch(0x30), tuning = scratch(4 * w), table = scratch(4 * w);
  while (tables.size() < w) tables.push_back(scratch(0x14));
  words(b + audio::bank::kRegistered, {0x80000000u});
  words(b + audio::bank::kWaves, {w, 0, tuning, table});
  for (uint32_t i = 0; i < w; ++i) {
    K(tuning + 4 * i, tunings[i]);
    mem.write_u32(table + 4 * i, tables[i]);
  }
  return b;
}

// Each cue entry is two words, the sequence's address and its priority. The addresses are absolute
// from the start, so the block needs no relocation pass.
uint32_t PlayerTest::place_cues(const std::vector<CueSpec>& list, std::vector<uint16_t> wave_map, uint32_t own_bank) {
  const uint32_t block = scratch(audio::cue_block::kCues + audio::cue_block::kCueSize * static_cast<uint32_t>(list.size()));
  const uint32_t map = scratch(2 * static_cast<uint32_t>(wave_map.size()));
  for (size_t i = 0; i < wave_map.size(); ++i) mem.write_u16(map + 2 * static_cast<uint32_t>(i), wave_map[i]);
  words(block, {static_cast<uint32_t>(list.size()), 0, 0x1234, 1, own_bank, map});
  for (size_t i = 0; i < list.size(); ++i) {
    words(block + audio::cue_block::kCues + audio::cue_block::kCueSize * static_cast<uint32_t>(i),
          {place_bytes(list[i].sequence), static_cast<uint32_t>(list[i].priority)});
  }
  return block;
}

uint32_t PlayerTest::place_song(const SongSpec& spec, bool relocated) {
  // The song header takes the first 0x40 bytes and the parts follow it one after another. All of
  // them together must fit in these 0x2000 bytes.
  const uint32_t s = scratch(0x2000);
  uint32_t next = 0x40;
  auto put = [&](const std::vector<uint8_t>& bytes) {
    mem.write_bytes(s + next, bytes);
    const uint32_t at = next;
    // Rounds up to a word boundary and leaves one to four spare bytes after the data: five bytes
    // at 0x40 move next to 0x48.
    next = (next + static_cast<uint32_t>(bytes.size()) + 4) & ~3u;
    return at;
  };
  const uint32_t tracks = static_cast<uint32_t>(spec.tracks.size());
  auto list = [&](const std::vector<std::vector<uint8_t>>& sequences) {
    const uint32_t at = next;
    // The table's space is reserved before any sequence is put, so the sequences land behind it
    // and not on top of it.
    next += 4 * tracks + 4;
    for (uint32_t t = 0; t < tracks; ++t) {
      // A list shorter than the track count, or an empty sequence, leaves a zero entry, which
      // stands for no track.
      const bool present = t < sequences.size() && !sequences[t].empty();
      mem.write_u32(s + at + 4 * t, present ? put(sequences[t]) : 0);
    }
    return at;
  };
  words(s + audio::song::kTracks, {tracks, 0x5678});
  mem.write_u32(s + audio::song::kSequences, list(spec.tracks));
  mem.write_u32(s + audio::song::kVolumeTracks, list(spec.volume_tracks));
  mem.write_u32(s + audio::song::kPitchTracks, list(spec.pitch_tracks));
  std::vector<uint8_t> bytes;
  for (const auto& e : spec.envelopes) bytes.insert(bytes.end(), e.begin(), e.end());
  mem.write_u32(s + audio::song::kEnvelopes, bytes.empty() ? 0 : put(bytes));
  bytes.clear();
  for (const auto& k : spec.key_maps) bytes.insert(bytes.end(), k.begin(), k.end());
  mem.write_u32(s + audio::song::kKeyMaps, bytes.empty() ? 0 : put(bytes));
  bytes.clear();
  for (uint16_t w : spec.wave_map) {
    // Written high byte first, because these bytes are copied as they are into big-endian game
    // memory.
    bytes.push_back(static_cast<uint8_t>(w >> 8));
    bytes.push_back(static_cast<uint8_t>(w));
  }
  mem.write_u32(s + audio::song::kWaveMap, put(bytes));
  mem.write_u32(s + audio::song::kMaster, spec.master.empty() ? 0 : put(spec.master));
  mem.write_u32(s + audio::song::kRelocated, relocated ? 1 : 0);
  if (relocated) {
    // Turns the header's offsets into addresses by adding the song's base; with a base of 0x1000,
    // offset 0x40 becomes 0x1040. Zero means the part is absent and must stay zero.
    for (uint32_t o = audio::song::kSequences; o <= audio::song::kMaster; o += 4) {
      if (mem.read_u32(s + o) != 0) mem.write_u32(s + o, s + mem.read_u32(s + o));
    }
    // The entries inside the three track tables are offsets too. This has to follow the loop
    // above, since it finds each table through its already relocated address.
    for (uint32_t o : {audio::song::kSequences, audio::song::kVolumeTracks, audio::song::kPitchTracks}) {
      for (uint32_t t = 0; t < tracks; ++t) {
        const uint32_t w = mem.read_u32(s + o) + 4 * t;
        if (mem.read_u32(w) != 0) mem.write_u32(w, s + mem.read_u32(w));
      }
    }
  }
  return s;
}

uint32_t PlayerTest::set_cue_channel(int n, const std::vector<uint8_t>& sequence, int32_t priority) {
  // The block is made once, with a single cue that ends at once, and shared by later calls; a test
  // that has set cues itself keeps its own. The channel does not play from that cue, as its
  // sequence pointers are set directly below.
  if (cues == 0) cues = place_cues({{{cmd(audio::kSeqEnd)}}});
  const uint32_t c = channel(n), at = place_bytes(sequence);
  // The reset comes first so that it cannot overwrite the fields set after it.
  run(audio::kResetMusicChannel, {c});
  words(c + ch::kHandle, {static_cast<uint32_t>(100 + n), static_cast<uint32_t>(priority)});
  mem.write_u32(c + ch::kCueBlock, cues);
  mem.write_u32(c + ch::kSequenceStart, at);
  mem.write_u32(c + ch::kSequence, at);
  return c;
}

void PlayerTest::record_voice_calls() {
  for (const game::Service& s : {audio::kSetVoiceVolume, audio::kSetVoicePan, audio::kSetVoicePitch,
                                 audio::kSetVoiceEffectMix, audio::kStartSynthVoice, audio::kStopSynthVoice}) {
    fake(s);
  }
}

std::vector<std::string> PlayerTest::voice_calls(int n) const {
  std::vector<std::string> out;
  for (const gametest::Seen& s : gametest::calls()) {
    // Calls are matched by their first argument, the voice's address, so those for other channels'
    // voices drop out while the order of the rest is kept.
    if (s.a[0] != player_voice(n)) continue;
    std::ostringstream text;
    text << s.name << '(';
    if (s.vram == audio::kSetVoiceVolume.vram) {
      // The volume is shown as a signed 16-bit number, so an argument of 0xFFFF reads as -1.
      text << static_cast<int16_t>(s.a[1]) << ',' << s.a[2];
    } else if (s.vram == audio::kSetVoicePitch.vram) {
      text << game::bits_float(s.a[1]);
    } else if (s.vram == audio::kStartSynthVoice.vram) {
      // The start argument is printed in hex without a prefix: 0x1000 gives "1000". The stream is
      // new for each call, so hex does not carry over to the next one.
      text << std::hex << s.a[1];
    } else if (s.vram != audio::kStopSynthVoice.vram) {
      text << s.a[1];
    }
    text << ')';
    out.push_back(text.str());
  }
  return out;
}

void PlayerTest::forget_calls() { gametest::calls().clear(); }

}  // namespace playertest
