// The music player's tick and channel interpreter: the clock, the note format, the retrigger, the
// envelope, what is sent to the voices, pitchRatio and musicRandom, the channel choice of cue and
// song starts, the control channels, and a cue's sound through the synthesizer and the microcode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "game/console_call.h"
#include "tests/game/audio/player_fixture.h"
#include "tests/game/audio/ucode_lists.h"

namespace playertest {
namespace {
namespace player_core_test {

// Drives the player's routines on channel records in console memory and reads back the fields they
// leave. A test usually lays a sequence on a channel with set_cue_channel, adjusts fields,
// advances it with tick or step, and then checks the record or the calls made to the voice.
// Channels 0 to 3 are control channels and the rest own voices. Where calls are compared,
// record_voice_calls comes before the first tick and forget_calls before the measured part. The
// last test leaves the voice routines real and measures the samples that come out of the
// microcode.
class PlayerCore : public PlayerTest {
 protected:
  uint8_t u8(int n, uint32_t o) const { return mem.read_u8(channel(n) + o); }
  uint16_t u16(int n, uint32_t o) const { return mem.read_u16(channel(n) + o); }
  uint32_t u32(int n, uint32_t o) const { return mem.read_u32(channel(n) + o); }
  float f32(int n, uint32_t o) const { return mem.read_f32(channel(n) + o); }
};

// ---- clock --------------------------------------------------------------------------------------

TEST_F(PlayerCore, TheTempoIncrementFollowsTheTickRate) {
  // Both pairs fit 24576 / rate with the fraction dropped: 409.6 gives 409 at rate 60 and 491.52
  // gives 491 at rate 50. A slower tick thus moves the clock further, and the music keeps its
  // speed.
  for (auto [rate, tempo] : {std::pair{60u, 409u}, std::pair{50u, 491u}}) {
    mem.write_u32(player::kTickRate, rate);
    run(audio::kResetMusicChannel, {channel(4)});
    EXPECT_EQ(u16(4, ch::kTempo), tempo) << rate;
    EXPECT_EQ(u16(4, ch::kBaseTempo), tempo) << rate;
  }
}

TEST_F(PlayerCore, ANoteOfThreeUnitsEndsAtTheSecondTick) {
  record_voice_calls();
  set_cue_channel(4, note(10, 3) + note(20, 3) + end());
  EXPECT_EQ(tick(), kTick);
  EXPECT_EQ(u32(4, ch::kClock), 409u);
  // A unit is 256 clock steps, so 3 units end at 768. The first tick reaches 409 and the second
  // 818, which is past the end.
  EXPECT_EQ(u32(4, ch::kNoteEnd), 768u);
  EXPECT_EQ(f32(4, ch::kTargetPitch), 10.0f);
  tick();
  EXPECT_EQ(f32(4, ch::kTargetPitch), 20.0f) << "768 clock units lie before the clock of 818";
  // The second note counts from the end of the first, 768 + 768, and not from the clock at 818.
  // The late tick therefore adds no drift.
  EXPECT_EQ(u32(4, ch::kNoteEnd), 1536u);
  EXPECT_EQ(u16(4, ch::kElapsed), (818u - 768u) >> 8);
}

TEST_F(PlayerCore, AHeldNoteNeverReleasesByItself) {
  record_voice_calls();
  const uint32_t c = set_cue_channel(4, envelope({1, 127, 1, 127, 1, 127, 1}) + note(10, 0x7FFF) + end());
  // The start must be above zero for this test: 1000 + 0x7FFFFFFF passes the signed limit and
  // gives 0x800003E7. Compared directly as signed numbers, that release time would already lie in
  // the past.
  mem.write_u32(c + ch::kNoteEnd, 1000);
  mem.write_u32(c + ch::kClock, 800);
  tick();
  EXPECT_EQ(u32(4, ch::kNoteStart), 1000u);
  EXPECT_EQ(u32(4, ch::kReleaseTime), 0x800003E7u);
  // These ticks add 81800 to the clock, still far below the release time, so the note must stay in
  // an earlier phase at full level.
  for (int i = 0; i < 200; ++i) tick();
  EXPECT_LT(u8(4, ch::kEnvPhase), ch::kRelease) << "a signed difference never reaches the release";
  EXPECT_EQ(u32(4, ch::kSequence) != 0, true);
  EXPECT_EQ(u8(4, ch::kEnvLevel), 127);
}

// ---- the note format ----------------------------------------------------------------------------

TEST_F(PlayerCore, NotesCarryVelocityAndDurationAsTheChannelSays) {
  struct Case {
    const char* name;
    Bytes sequence;
    // These three are written to the channel before the first note: whether notes carry a velocity
    // byte, whether the next note alone reads its own duration, and the fixed duration, where 0
    // means that each note brings one.
    uint8_t velocity_bytes = 0, one_shot = 0;
    uint16_t fixed = 0;
    // After the first and the second note.
    uint8_t velocity[2];
    uint16_t duration[2];
    uint8_t fixed_velocity, velocity_bytes_after;
    // A duration of 0x100 takes two bytes and a small one takes one, so the first case reads 3 + 2
    // = 5 bytes. With a fixed duration a note is its pitch byte alone, which makes 2.
    uint32_t consumed;  // bytes read by the two notes
  };
  const Case cases[] = {
      {"a two-byte duration", note(1, 0x100) + note(2, 3), 0, 0, 0, {0x7F, 0x7F}, {256, 3}, 0x7F, 0, 5},
      {"velocity 0x85 becomes the fixed velocity", Bytes{1, 0x85, 2, 2, 3}, 1, 0, 0, {5, 5}, {2, 3}, 5, 0, 5},
      {"a velocity below 0x80 holds for its note", Bytes{1, 0x20, 2, 2, 0x30, 3}, 1, 0, 0, {0x20, 0x30}, {2, 3}, 0x7F,
       1, 6},
      {"a fixed duration", Bytes{1, 2}, 0, 0, 4, {0x7F, 0x7F}, {4, 4}, 0x7F, 0, 2},
      {"the one-shot flag reads one duration", Bytes{1, 9, 2}, 0, 1, 4, {0x7F, 0x7F}, {9, 4}, 0x7F, 0, 3},
  };
  record_voice_calls();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const uint32_t c = set_cue_channel(4, k.sequence + end());
    mem.write_u8(c + ch::kVelocityBytes, k.velocity_bytes);
    mem.write_u8(c + ch::kOneShot, k.one_shot);
    mem.write_u16(c + ch::kFixedLength, k.fixed);
    for (int i = 0; i < 2; ++i) {
      // Each step reads one note, even when the note before it lasts 256 units.
      step(4);
      EXPECT_EQ(u8(4, ch::kVelocity), k.velocity[i]) << i;
      EXPECT_EQ(u16(4, ch::kDuration), k.duration[i]) << i;
    }
    EXPECT_EQ(u8(4, ch::kFixedVelocity), k.fixed_velocity);
    // A velocity byte of 0x80 or more switches velocity bytes off for the notes that follow: after
    // 0x85 the second note is only 2, 3 and takes velocity 5.
    EXPECT_EQ(u8(4, ch::kVelocityBytes), k.velocity_bytes_after);
    EXPECT_EQ(u8(4, ch::kOneShot), 0);
    EXPECT_EQ(u32(4, ch::kSequence) - u32(4, ch::kSequenceStart), k.consumed);
    // The two durations add up from clock 0. For 2 and 3 units the second note ends at 1280.
    EXPECT_EQ(u32(4, ch::kNoteEnd), 256u * (k.duration[0] + k.duration[1]));
  }
}

TEST_F(PlayerCore, ASilentSoundOnASongChannelPlaysAsARest) {
  record_voice_calls();
  // Sound 0 maps to wave 0, and sound 1 to 0xFFFF, which stands for no wave.
  SongSpec spec{.wave_map = {0, 0xFFFF}};
  const uint32_t s = place_song(spec, true);
  for (uint16_t sound : {uint16_t{0}, uint16_t{1}}) {
    SCOPED_TRACE(sound);
    const uint32_t c = set_cue_channel(5, note(10, 4) + end());
    // With no cue block and a song set, the channel counts as a song channel and looks its sound
    // up in the song's table.
    mem.write_u32(c + ch::kCueBlock, 0);
    mem.write_u32(c + ch::kSong, s);
    mem.write_u16(c + ch::kSound, sound);
    step(5);
    if (sound == 0) {
      EXPECT_EQ(u8(5, ch::kEnvPhase), ch::kAttack);
      EXPECT_EQ(u8(5, ch::kPlaying), 1);
    } else {
      EXPECT_EQ(u8(5, ch::kEnvPhase), ch::kRelease);
      EXPECT_EQ(u8(5, ch::kPlaying), 0) << "no wave starts";
      EXPECT_EQ(u32(5, ch::kWaitingWave), 0u);
    }
    // A channel still marked as playing would send the next round through the fade of a sounding
    // voice.
    mem.write_u8(c + ch::kPlaying, 0);
  }
}

// ---- the retrigger ------------------------------------------------------------------------------

TEST_F(PlayerCore, ANoteOverASoundingVoiceFadesItForOneTickFirst) {
  record_voice_calls();
  // Sound 0 of the bank resolves to this wave table, whose address startSynthVoice is expected to
  // receive.
  const uint32_t wave = mem.read_u32(mem.read_u32(bank + audio::bank::kWaveTables));
  std::ostringstream start;
  start << "startSynthVoice(" << std::hex << wave << ")";
  // A last volume of 300 stands for a voice that can still be heard, and 0 for one already faded.
  for (uint16_t last : {uint16_t{300}, uint16_t{0}}) {
    SCOPED_TRACE(last);
    const uint32_t c = set_cue_channel(4, note(10, 1) + note(10, 8) + end());
    mem.write_u8(c + ch::kPlaying, 1);
    mem.write_u16(c + ch::kLastVolume, last);
    mem.write_u8(c + ch::kLastMix, 0);
    forget_calls();
    step(4);
    if (last != 0) {
      // The first step only takes the volume to 0 and parks the new wave in kWaitingWave. The tick
      // after it stops the old voice and starts the parked wave, in that order.
      EXPECT_EQ(voice_calls(4), std::vector<std::string>{"setVoiceVolume(0,16666)"});
      EXPECT_EQ(u32(4, ch::kWaitingWave), wave);
      forget_calls();
      tick();
      const std::vector<std::string> next = voice_calls(4);
      ASSERT_GE(next.size(), 2u);
      EXPECT_EQ(next[0], "stopSynthVoice()");
      EXPECT_EQ(next[1], start.str());
    } else {
      const std::vector<std::string> now = voice_calls(4);
      ASSERT_GE(now.size(), 2u);
      // With nothing left to fade, the stop and the start happen in the same step and no wave
      // waits.
      EXPECT_EQ(now[0], "stopSynthVoice()");
      EXPECT_EQ(now[1], start.str());
      EXPECT_EQ(u32(4, ch::kWaitingWave), 0u);
    }
  }
}

// ---- the envelope -------------------------------------------------------------------------------

TEST_F(PlayerCore, TheEnvelopeAttacksDecaysSustainsAndReleases) {
  record_voice_calls();
  // Attack over 2 units to 100, decay over 2 to 50, release over 3; a rest after 8 units.
  set_cue_channel(4, envelope({1, 0, 2, 100, 2, 50, 3}) + note(10, 8) + note(player::kRest, 20) + end());
  // Pairs of phase and level, kept only when they differ from the pair before. Ticks 3 to 5 all
  // give phase 3 at 50 and leave one entry, so 12 ticks shrink to 6 pairs.
  std::vector<std::pair<int, int>> seen;
  for (int i = 0; i < 12; ++i) {
    tick();
    const std::pair<int, int> now{u8(4, ch::kEnvPhase), u8(4, ch::kEnvLevel)};
    if (seen.empty() || seen.back() != now) seen.push_back(now);
  }
  // Ticks at 409 clock units: t = 1, 3, 4, ... units; x = t in attack and t - e2 in decay. The
  // rest at clock 2454 enters the release from 50, which falls by a third of it each unit: 34
  // after 1 unit, and the release is over at 3 units, two ticks on.
  const std::vector<std::pair<int, int>> expected = {{1, 50}, {2, 100}, {3, 50}, {4, 50}, {4, 34}, {5, 0}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(u8(4, ch::kReleaseFrom), 50);
}

TEST_F(PlayerCore, AChannelWithoutAnEnvelopeStaysSilent) {
  record_voice_calls();
  set_cue_channel(4, note(10, 4) + note(12, 4) + end());
  for (int i = 0; i < 8; ++i) {
    tick();
    EXPECT_EQ(u8(4, ch::kEnvLevel), 0) << i;
  }
  for (const std::string& call : voice_calls(4)) {
    // rfind with position 0 tests for a prefix. Other calls may appear, but a volume call has to
    // carry 0.
    if (call.rfind("setVoiceVolume", 0) == 0) {
      EXPECT_EQ(call, "setVoiceVolume(0,16666)");
    }
  }
}

// ---- what is sent -------------------------------------------------------------------------------

TEST_F(PlayerCore, VolumeAndPanAreSentWhenTheyChange) {
  record_voice_calls();
  struct Case {
    const char* name;
    uint8_t volume, level, velocity;
    // The expected volumes fit this chain: 127 * 127 * 127 / 64 is 32005, a factor of 128 leaves
    // it as it is, and a bus of 0x7FFF / 0x8000 makes it 32004. A release with 10 of 30 left takes
    // a third, 10668, and -1 left means no release scaling.
    int16_t factor;
    uint16_t bus;
    int32_t release_left, release_length;
    bool cue;
    int16_t pan_factor;
    // The pan is scaled by its factor over 128 with the fraction dropped: 0x7F * 64 / 128 is 63.5
    // and sends 63.
    uint8_t pan;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"full volume", 127, 127, 127, 128, 0x7FFF, -1, 0, true, 128, 0x40,
       {"setVoiceVolume(32004,16666)", "setVoicePan(64)"}},
      {"a release at 10 of 30", 127, 127, 127, 128, 0x7FFF, 10, 30, true, 128, 0x40,
       {"setVoiceVolume(10668,16666)", "setVoicePan(64)"}},
      {"a song channel takes the music bus", 127, 127, 127, 128, 0x4000, -1, 0, false, 128, 0x40,
       {"setVoiceVolume(16002,16666)", "setVoicePan(64)"}},
      {"the product is limited to 0x7FFF", 127, 127, 127, 0x7FFF, 0x7FFF, -1, 0, true, 64, 0x7F,
       {"setVoiceVolume(32766,16666)", "setVoicePan(63)"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const uint32_t c = set_cue_channel(4, end());
    // Clearing the cue block is what turns this into a song channel.
    if (!k.cue) mem.write_u32(c + ch::kCueBlock, 0);
    mem.write_u16(k.cue ? player::kEffectsVolume : player::kMusicVolume, k.bus);
    mem.write_u8(c + ch::kVolume, k.volume);
    mem.write_u8(c + ch::kEnvLevel, k.level);
    mem.write_u8(c + ch::kVelocity, k.velocity);
    mem.write_u16(c + ch::kLevel, static_cast<uint16_t>(k.factor));
    mem.write_u32(c + ch::kReleaseLeft, static_cast<uint32_t>(k.release_left));
    mem.write_u32(c + ch::kReleaseLength, static_cast<uint32_t>(k.release_length));
    mem.write_u16(c + ch::kPanFactor, static_cast<uint16_t>(k.pan_factor));
    mem.write_u8(c + ch::kPan, k.pan);
    forget_calls();
    run(audio::kUpdateChannelVolume, {c, 0});
    run(audio::kUpdateChannelVolume, {c, 0});
    EXPECT_EQ(voice_calls(4), k.sent) << "the second update sends nothing";
    // The bus goes back to full so that the cases do not affect each other. In the song case the
    // effects bus is still full, and using it by mistake would send 32004 instead of 16002.
    mem.write_u16(k.cue ? player::kEffectsVolume : player::kMusicVolume, 0x7FFF);
  }
}

TEST_F(PlayerCore, PitchesBecomeRatiosThroughThePolynomials) {
  record_voice_calls();
  struct Case {
    const char* name;
    float target;
    double limit;
    std::string sent;
    uint8_t velocity;
  };
  // The target pitch is in semitones. The expected ratios fit 1 + x going up, with x in octaves,
  // so 18 semitones would give 2.5. That exceeds the limit of 1.5, and the channel sends 2 and
  // sets its velocity to 0.
  const Case cases[] = {
      {"note 0 at tuning 0", 0.0f, 4.0, "setVoicePitch(1)", 100},
      {"an octave up", 12.0f, 4.0, "setVoicePitch(2)", 100},
      {"an octave down through the k-polynomial", -12.0f, 4.0, "setVoicePitch(0.5)", 100},
      {"above the limit", 18.0f, 1.5, "setVoicePitch(2)", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    D(audio::player_data::kRatioLimit, k.limit);
    const uint32_t c = set_cue_channel(4, end());
    mem.write_f32(c + ch::kTargetPitch, k.target);
    // The velocity is renewed for each case, so that the 0 written above the limit can be told
    // from an untouched 100.
    mem.write_u8(c + ch::kVelocity, 100);
    forget_calls();
    run(audio::kUpdateChannelPitch, {c, 0, game::float_bits(0.0f)});
    run(audio::kUpdateChannelPitch, {c, 0, game::float_bits(0.0f)});
    EXPECT_EQ(voice_calls(4), std::vector<std::string>{k.sent}) << "an unchanged pitch is not sent again";
    EXPECT_EQ(u8(4, ch::kVelocity), k.velocity);
  }
  // Higher powers count: c2 = 1 adds x squared.
  D(audio::player_data::kPositive[2], 1.0);
  // The result fits 1 + 2 + 4: the constant, x and the added square for x = 2.
  EXPECT_EQ(call(audio::kPitchRatio, {.f12 = 2.0f}).f0(), 7.0f);
}

TEST_F(PlayerCore, MusicRandomShiftsTheSeedAndStaysWithinItsRange) {
  // This must be the first draw, since its result and the new seed both depend on the seed the
  // fixture left.
  EXPECT_EQ(static_cast<int32_t>(run(audio::kMusicRandom, {10})), 2);
  EXPECT_EQ(mem.read_u32(player::kSeed), 0x34567823u);
  // The range check alone would also pass for a constant, so the draws must fall on both sides of
  // zero. A range of 10 means -5 to 5, both ends included.
  bool low = false, high = false;
  for (int i = 0; i < 2000; ++i) {
    const int32_t r = static_cast<int32_t>(run(audio::kMusicRandom, {10}));
    ASSERT_GE(r, -5);
    ASSERT_LE(r, 5);
    low = low || r < 0;
    high = high || r > 0;
  }
  EXPECT_TRUE(low && high);
}

// ---- channel choice -----------------------------------------------------------------------------

class ChannelChoice : public PlayerCore {
 protected:
  uint32_t start_cue(int32_t priority) {
    // The 100 becomes the channel's level and the 90 its pan factor. A priority of -1 selects the
    // cue's own.
    return run(audio::kStartMusicCue, {block, 0, 100, 90}, {static_cast<uint32_t>(priority)});
  }
  void fill_with_cues(const std::vector<int32_t>& priorities) {
    for (int n = 4; n < kChannels; ++n) {
      // The list repeats over all voice channels: with five priorities, channels 4, 9, 14 and so
      // on share the first one.
      const int32_t p = priorities[static_cast<size_t>(n - 4) % priorities.size()];
      set_cue_channel(n, {cmd(audio::kSeqEnd)}, p);
    }
  }
  void SetUp() override {
    // The base set-up comes first because place_cues writes into the console memory it prepares.
    // The cue is a bare end command with default priority 7.
    PlayerCore::SetUp();
    block = place_cues({{{cmd(audio::kSeqEnd)}, 7}}, {0}, 0);
  }
  uint32_t block = 0;
};

TEST_F(ChannelChoice, ACueTakesTheFirstIdleVoiceChannel) {
  // Channel 5 is the only gap below 7, so the choice shows that the search goes upwards and takes
  // the first free channel.
  set_cue_channel(4, end());
  set_cue_channel(6, end());
  mem.write_u32(player::kNextHandle, 41);
  EXPECT_EQ(start_cue(-1), 41u);
  EXPECT_EQ(mem.read_u32(player::kNextHandle), 42u);
  const uint32_t c = channel(5);
  EXPECT_EQ(mem.read_u32(c + ch::kHandle), 41u);
  EXPECT_EQ(mem.read_u32(c + ch::kPriority), 7u) << "the cue's default priority";
  EXPECT_EQ(mem.read_u32(c + ch::kCueBlock), block);
  EXPECT_EQ(mem.read_u16(c + ch::kLevel), 100);
  EXPECT_EQ(mem.read_u16(c + ch::kPanFactor), 90);
  EXPECT_EQ(mem.read_u32(c + ch::kSequence), mem.read_u32(block + audio::cue_block::kCues));
  EXPECT_EQ(mem.read_u32(c + ch::kSequenceStart), mem.read_u32(block + audio::cue_block::kCues));
  // A cue must leave the control channels empty, even though all four are idle here.
  for (int n = 0; n < 4; ++n) EXPECT_EQ(mem.read_u32(channel(n) + ch::kSequence), 0u) << n;
}

TEST_F(ChannelChoice, WithAllChannelsBusyTheWeakestLowerCueIsStolen) {
  struct Case {
    const char* name;
    // The list starts at channel 4. In the first case channels 6 and 8 both hold 3, the lowest,
    // and 6 is taken.
    std::vector<int32_t> priorities;
    int32_t priority;
    int taken;  // -1: refused
  };
  const Case cases[] = {
      {"the lowest, first of equals", {9, 5, 3, 8, 3}, 6, 6},
      {"an equal priority is refused", {9, 6, 6}, 6, -1},
      {"only strictly lower ones count", {9, 8, 6, 7}, 7, 6},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fill_with_cues(k.priorities);
    // A refused cue returns handle 0 and must not touch a channel, so all records are compared
    // byte for byte.
    const std::vector<uint8_t> before = mem.read_bytes(channel(0), ch::kSize * kChannels);
    const uint32_t handle = start_cue(k.priority);
    if (k.taken < 0) {
      EXPECT_EQ(handle, 0u);
      EXPECT_EQ(mem.read_bytes(channel(0), ch::kSize * kChannels), before) << "nothing changes";
      continue;
    }
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(mem.read_u32(channel(k.taken) + ch::kHandle), handle);
    EXPECT_EQ(mem.read_u32(channel(k.taken) + ch::kPriority), static_cast<uint32_t>(k.priority));
  }
}

TEST_F(ChannelChoice, SongChannelsFollowTheirRules) {
  const uint32_t s = place_song({.master = {cmd(audio::kSeqEnd)}, .tracks = {{1, 1}, {2, 1}, {3, 1}}});
  run(audio::kStartMusicSong, {s});  // relocates the song; its channels are cleared below
  // Read after the start, because only then does the table hold addresses. The same-track case
  // compares a channel's kSequenceStart with this value.
  const uint32_t track1 = mem.read_u32(mem.read_u32(s + audio::song::kSequences) + 4);
  auto clear = [&] {
    for (int n = 0; n < kChannels; ++n) run(audio::kResetMusicChannel, {channel(n)});
  };
  // A nonzero sequence is all that marks a channel as busy. The 1 is no usable address, so no tick
  // may run on these channels.
  auto busy = [&](int n, uint32_t song_of = 0, uint32_t start = 1) {
    const uint32_t c = channel(n);
    mem.write_u32(c + ch::kSequence, 1);
    mem.write_u32(c + ch::kSong, song_of);
    mem.write_u32(c + ch::kSequenceStart, start);
  };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int32_t track;
    int expected;
  };
  // Only has to differ from s, to stand for the address of another song.
  const uint32_t other = s + 4;
  const Case cases[] = {
      {"a master goes on a control channel", [&] { busy(0); }, -1, 1},
      {"a master with the control channels busy takes a voice channel",
       [&] { for (int n = 0; n < 5; ++n) busy(n); }, -1, 5},
      {"a track takes the first idle voice channel", [&] { busy(4); }, 0, 5},
      {"then the lowest cue channel, the last of equals",
       [&] {
         // Priority 2 falls on every fifth channel from 5 and from 7. The last of them is 45,
         // where a cue start would have taken the first.
         fill_with_cues({9, 2, 4, 2, 8});
       },
       1, 45},
      {"then a channel of another song",
       [&] { for (int n = 4; n < kChannels; ++n) busy(n, n == 9 ? other : s); }, 1, 9},
      {"then this song's channel of the same track",
       [&] { for (int n = 4; n < kChannels; ++n) busy(n, s, n == 12 ? track1 : 7); }, 1, 12},
      {"else 4 + track mod 42", [&] { for (int n = 4; n < kChannels; ++n) busy(n, s, 7); }, 44, 6},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Without the reset, channels made busy by the case before would change the choice.
    clear();
    k.arrange();
    EXPECT_EQ(static_cast<int32_t>(run(audio::kAllocSongChannel, {s, static_cast<uint32_t>(k.track)})), k.expected);
  }
}

TEST_F(ChannelChoice, ASongStartsPausedWithEveryChannelHoldingItsHandle) {
  // The second track is empty and must use no channel, so the third lands on channel 5 and channel
  // 6 stays idle.
  const uint32_t s = place_song({.master = {cmd(audio::kSeqEnd)},
                                 .tracks = {{1, 1}, {}, {3, 1}},
                                 .volume_tracks = {{0x40}, {}, {}},
                                 .pitch_tracks = {{}, {}, {0x30}}});
  mem.write_u32(player::kSelectedBank, bank);
  mem.write_u32(player::kNextHandle, 7);
  EXPECT_EQ(run(audio::kStartMusicSong, {s}), 7u);
  EXPECT_EQ(mem.read_u32(player::kSelectedBank), 0u);
  EXPECT_EQ(mem.read_u32(s + audio::song::kRelocated), 1u);
  const uint32_t sequences = mem.read_u32(s + audio::song::kSequences);
  struct Expect {
    int channel;
    uint32_t flags, sequence;
  };
  // The flags are 1 on both tracks and 3 on the master, which has one bit more. The third track is
  // entry 2 of the table, 8 bytes in.
  for (const Expect& e : {Expect{0, 3, mem.read_u32(s + audio::song::kMaster)}, Expect{4, 1, mem.read_u32(sequences)},
                          Expect{5, 1, mem.read_u32(sequences + 8)}}) {
    const uint32_t c = channel(e.channel);
    EXPECT_EQ(mem.read_u32(c + ch::kFlags), e.flags) << e.channel;
    EXPECT_EQ(mem.read_u32(c + ch::kHandle), 7u) << e.channel;
    EXPECT_EQ(mem.read_u32(c + ch::kSong), s) << e.channel;
    EXPECT_EQ(mem.read_u8(c + ch::kVelocityBytes), 1) << e.channel;
    EXPECT_EQ(mem.read_u32(c + ch::kSequence), e.sequence) << e.channel;
    EXPECT_GT(e.sequence, s) << "relocated";
  }
  // Only the first track has volume data and only the third has pitch data, so a mix-up between
  // tracks or kinds would show here.
  EXPECT_EQ(mem.read_u8(mem.read_u32(channel(4) + ch::kVolumeTrack)), 0x40);
  EXPECT_EQ(mem.read_u32(channel(4) + ch::kPitchTrack), 0u);
  EXPECT_EQ(mem.read_u8(mem.read_u32(channel(5) + ch::kPitchTrack)), 0x30);
  EXPECT_EQ(mem.read_u32(channel(6) + ch::kSequence), 0u);
  // Paused: ticks leave the clocks alone; a second start does not relocate again.
  tick();
  EXPECT_EQ(mem.read_u32(channel(4) + ch::kClock), 0u);
  run(audio::kStartMusicSong, {s});
  // Adding the song's base a second time would move this pointer.
  EXPECT_EQ(mem.read_u32(s + audio::song::kSequences), sequences);
}

// ---- control channels ---------------------------------------------------------------------------

TEST_F(PlayerCore, ANoteOnAControlChannelTouchesNoVoice) {
  const uint32_t voices = mem.read_u32(player::kVoices);
  // A master channel that plays notes (a silent song has its own sound-to-wave table).
  const uint32_t s = place_song({.master = {}, .wave_map = {0}}, true);
  const uint32_t c = set_cue_channel(0, envelope({1, 127, 1, 127, 1, 127, 1}) + Bytes{cmd(audio::kSeqEffectMix), 30} +
                                            note(10, 2) + note(12, 2) + end());
  mem.write_u32(c + ch::kCueBlock, 0);
  mem.write_u32(c + ch::kSong, s);
  mem.write_u32(c + ch::kFlags, ch::kMaster);
  // Channel 4 owns the first voice, so the same reckoning for channel 0 would land ahead of the
  // voice table. The 0x200 bytes before it are watched for that reason.
  const std::vector<uint8_t> around = mem.read_bytes(voices - 0x200, 0x200 + player::kVoiceSize * (kChannels - 4));
  const int free = free_updates();
  // Six ticks bring the clock to 2454, well past the 1024 steps of the two notes.
  for (int i = 0; i < 6; ++i) tick();
  EXPECT_EQ(mem.read_u32(c + ch::kSequence), 0u) << "the sequence ran to its end";
  EXPECT_EQ(mem.read_bytes(voices - 0x200, 0x200 + player::kVoiceSize * (kChannels - 4)), around);
  EXPECT_EQ(free_updates(), free);
  for (int i = 0; i < synthtest::kVoices; ++i) EXPECT_TRUE(queued(voice(i)).empty()) << i;
}

// ---- the sound ----------------------------------------------------------------------------------

TEST_F(PlayerCore, ACueSoundsDuringItsNotesAndFallsSilentAfterItsRelease) {
  tessim::set_rsp_callbacks({&ucodetest::audio_microcode});
  struct Microcode {
    // The destructor also runs when an ASSERT leaves the test early, so the callbacks never
    // outlast it.
    ~Microcode() { tessim::set_rsp_callbacks({}); }
  } microcode;
  // A looping square wave of period 32 samples.
  const synthtest::Wave w = place_wave({.frames = 80, .loop = true, .loop_start = 0, .loop_end = 1280, .loop_count = -1});
  for (uint32_t f = 0; f < 80; ++f) {
    // The header's upper half sets scale 12 and its lower half picks predictor 0. The nibbles 7
    // and 9 stand for 7 and -7, or 28672 and -28672 after scaling, and they swap every 16-sample
    // frame.
    mem.write_u8(w.data + 9 * f, 0xC0);
    for (uint32_t b = 1; b < 9; ++b) mem.write_u8(w.data + 9 * f + b, f % 2 == 0 ? 0x77 : 0x99);
  }
  mem.write_u32(mem.read_u32(bank + audio::bank::kWaveTables), w.table);
  mem.write_u32(w.loop + audio::wave_loop::kState, 0);
  // Two notes of 16 units (10 ticks each), the release of 1 unit after the second, then the end.
  const uint32_t block = place_cues({{envelope({1, 127, 1, 127, 1, 127, 1}) + note(0, 16) + note(0, 16) +
                                          note(player::kRest, 8) + end(),
                                      10}});
  ASSERT_NE(run(audio::kStartMusicCue, {block, 0, 128, 128}, {0xFFFFFFFFu}), 0u);

  const uint32_t count = scratch(4), out = scratch(4 * 736 + 16);
  const uint32_t data = scratch(tessim::kTaskDataSize), task = scratch(64);
  mem.write_bytes(data, ucodetest::data_segment());
  std::vector<double> rms;
  for (int f = 0; f < 24; ++f) {
    // The audio list is given a physical address for the output, while the test reads it back
    // through the console address. One frame is 736 stereo pairs of 16-bit samples, 2944 bytes.
    const uint32_t end_of_list = run(audio::kBuildAudioFrame, {list, count, out & 0x1FFFFFFF, 736});
    // The commands are already in memory, so the command vector is empty and only the length in
    // bytes is passed.
    ucodetest::write_task(mem, task, data, list, {}, end_of_list - list);
    ASSERT_TRUE(ucodetest::run_task(mem, task));
    double sum = 0;
    for (uint32_t i = 0; i < 2 * 736; ++i) {
      const double s = static_cast<int16_t>(mem.read_u16(out + 2 * i));
      sum += s * s;
    }
    rms.push_back(std::sqrt(sum / (2 * 736)));
  }
  // 2 ticks a frame: the notes sound in frames 1..9, the rest's release and the end come by
  // frame 12.
  for (int f = 1; f < 9; ++f) EXPECT_GT(rms[static_cast<size_t>(f)], 1000.0) << "frame " << f;
  // Silence has to be exact, with no residue left from the effect sections. Frames 9 to 13 are
  // left unchecked, as the sound dies away there.
  for (int f = 14; f < 24; ++f) EXPECT_EQ(rms[static_cast<size_t>(f)], 0.0) << "frame " << f;
  EXPECT_EQ(mem.read_u32(channel(4) + ch::kSequence), 0u);
}

}  // namespace player_core_test
}  // namespace
}  // namespace playertest
