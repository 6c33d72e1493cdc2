// The sequence command handlers, run as sequences through stepMusicChannel and the tick: the
// envelope rule, the tempo, loops and jumps, the byte and float fields, reverb and marker calls,
// sub-cues, and what a cue made of them sends to its voice.
#include <gtest/gtest.h>

#include <functional>

#include "game/audio/reverb.h"
#include "game/console_call.h"
#include "tests/game/audio/player_fixture.h"

namespace playertest {
namespace {
namespace sequence_commands_test {

// Builds short command sequences as bytes, lets the player read them and checks the fields they
// leave in the channel's memory. Most tests go through one helper that puts the bytes on cue
// channel 4, lets a callback adjust the channel and then steps it once, so a check sees the state
// just after the first note was read. Others look a handler up in the command table and call it
// directly, which shows the read position it returns without a note changing further fields.
// Channels, seed and switches live in emulated memory and last for a whole test, so cases that
// share them write the values they depend on again. The last test drives whole audio frames and
// compares the recorded voice calls.
class SequenceCommands : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    // Voice calls are recorded from the start of each test, so a test that compares them drops the
    // earlier ones with forget_calls first.
    record_voice_calls();
  }
  // Cue channel 4 running the sequence, stepped once (its commands up to its first note).
  uint32_t stepped(const Bytes& sequence, const std::function<void(uint32_t)>& arrange = {}) {
    const uint32_t c = set_cue_channel(4, sequence);
    // The callback runs after the channel is set up and before the step, so its values are what
    // the first command sees; written later they would miss the commands up to the first note.
    if (arrange) arrange(c);
    step(4);
    return c;
  }
  // Runs the handler of a command byte directly on the operands at p; its result.
  uint32_t run_handler(uint8_t byte, uint32_t c, uint32_t p) {
    // A command byte has its top bit set, and the low seven bits index a table of 4-byte handler
    // addresses, so byte 0x85 would use the word at offset 20. The handler takes the channel and
    // the address after the command byte, and returns the address to read next, or 0 when the
    // sequence is over.
    return run(mem.read_u32(player::kCommandTable + 4 * (byte & 0x7Fu)), {c, p});
  }
  // The bytes of the sequence read so far.
  uint32_t read(uint32_t c) const { return mem.read_u32(c + ch::kSequence) - mem.read_u32(c + ch::kSequenceStart); }
  float f32(uint32_t c, uint32_t o) const { return mem.read_f32(c + o); }
};

// ---- the envelope rule --------------------------------------------------------------------------

TEST_F(SequenceCommands, EnvelopesStoreTheirLevelsScaleAndSlopes) {
  // A song with two table envelopes; the table's constant K differs from the inline one.
  const uint32_t s = place_song({.envelopes = {{9, 9, 9, 9, 9, 9, 9}, {4, 10, 3, 100, 7, 40, 6}}}, true);
  D(audio::player_data::kTableEnvelopeK, 0.5);
  // Two different constants show which one a handler used: the same envelope bytes give an attack
  // slope of 9 with 0.3 and of 15 with 0.5.
  D(audio::player_data::kInlineEnvelopeK, 0.3);
  struct Case {
    const char* name;
    Bytes sequence;
    double k;
    std::array<uint8_t, 7> e;
    uint8_t period;
    uint32_t scale;
  };
  // The first envelope byte sets the period, with 0 taken as 1, and the time scale is 1024 divided
  // by that period: 0 gives 1 and 1024, 4 gives 4 and 256. The second case also has peak equal to
  // sustain, so its decay slope must come out as 0.
  const Case cases[] = {
      {"inline, e0 = 0", op(audio::kSeqEnvelope, {0, 10, 3, 100, 7, 40, 6}), 0.3, {0, 10, 3, 100, 7, 40, 6}, 1, 1024},
      {"inline, e0 = 4", op(audio::kSeqEnvelope, {4, 0, 5, 127, 3, 127, 9}), 0.3, {4, 0, 5, 127, 3, 127, 9}, 4, 256},
      {"entry 1 of the song's table", op(audio::kSeqEnvelopeFromTable, {1}), 0.5, {4, 10, 3, 100, 7, 40, 6}, 4, 256},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The song is set on the channel in the inline cases too, so only the command decides whether
    // the table is used.
    const uint32_t c = stepped(k.sequence + note(1, 1), [&](uint32_t c) { mem.write_u32(c + ch::kSong, s); });
    // The two extra bytes are the note's pitch and duration; a handler that took too few or too
    // many operands would leave another count.
    EXPECT_EQ(read(c), k.sequence.size() + 2);
    EXPECT_EQ(mem.read_u8(c + ch::kEnvPeriod), k.period);
    EXPECT_EQ(mem.read_u32(c + ch::kTimeScale), k.scale);
    const uint32_t bytes[] = {ch::kEnvStart, ch::kEnvAttack, ch::kEnvPeak, ch::kEnvDecay, ch::kEnvSustain, ch::kEnvRelease};
    const uint8_t values[] = {k.e[1], k.e[2], k.e[3], k.e[4], k.e[5], k.e[6]};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(mem.read_u8(c + bytes[i]), values[i]) << i;
    // The comparison is exact, so the order of the arithmetic matters: K is divided by the time in
    // double, multiplied by the level difference and narrowed to float once. For the first case
    // that is (100 - 10) * (0.3 / 3) = 9.
    EXPECT_EQ(f32(c, ch::kAttackSlope), static_cast<float>((k.e[3] - k.e[1]) * (k.k / k.e[2])));
    // The level bytes are promoted to int before the subtraction, so a falling stage gives a
    // negative slope: (40 - 100) * (0.3 / 7) is about -2.57.
    EXPECT_EQ(f32(c, ch::kDecaySlope), static_cast<float>((k.e[5] - k.e[3]) * (k.k / k.e[4])));
    // The release slope holds no level difference, only K over the release time, here 0.3 / 6 =
    // 0.05 in the first case.
    EXPECT_EQ(f32(c, ch::kReleaseSlope), static_cast<float>(k.k / k.e[6]));
  }
}

// ---- tempo --------------------------------------------------------------------------------------

TEST_F(SequenceCommands, TempoChangesACueChannelOrEveryChannelOfItsSong) {
  const uint32_t s = place_song({}, true);
  struct Case {
    const char* name;
    uint32_t rate;
    bool song;
    uint16_t scale;
    uint16_t tempo, base;      // of the stepped channel
    uint16_t other_tempo;      // of channel 9 (a channel of the same song, or a cue channel)
  };
  // A tempo scale of 128 leaves the tempo as it is and 64 halves it, with the fraction dropped:
  // 409 becomes 204. The base tempo stays unscaled at 409. At 50 Hz a tick is longer, so the value
  // per tick grows by 60 / 50 to 491.
  const Case cases[] = {
      {"a cue at 60 Hz", 60, false, 128, 409, 409, 409},
      {"a cue at 50 Hz", 50, false, 128, 491, 491, 491},
      {"a song with tempo scale 64", 60, true, 64, 204, 409, 204},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    mem.write_u32(player::kTickRate, k.rate);
    const uint32_t other = set_cue_channel(9, end());
    // 111 is none of the expected results, so it shows whether the command reached this channel.
    mem.write_u16(other + ch::kTempo, 111);
    const uint32_t c = stepped(op(audio::kSeqTempo, {120}) + note(1, 1), [&](uint32_t c) {
      mem.write_u16(c + ch::kTempo, 111);
      mem.write_u16(c + ch::kTempoScale, k.scale);
      if (k.song) {
        // Clearing the cue block and setting the same song turns both channels into tracks of one
        // song, which is what lets a tempo command on one of them reach the other.
        for (uint32_t x : {c, other}) {
          mem.write_u32(x + ch::kCueBlock, 0);
          mem.write_u32(x + ch::kSong, s);
        }
      }
    });
    EXPECT_EQ(mem.read_u16(c + ch::kTempo), k.tempo);
    EXPECT_EQ(mem.read_u16(c + ch::kBaseTempo), k.base);
    // For a cue the other channel must still hold the 111 written above; for a song it must have
    // taken the scaled tempo as well.
    EXPECT_EQ(mem.read_u16(other + ch::kTempo), k.song ? k.other_tempo : 111) << "other channels";
    if (k.song) {
      EXPECT_EQ(mem.read_u16(other + ch::kBaseTempo), 409);
    }
  }
}

// ---- loops and jumps ----------------------------------------------------------------------------

TEST_F(SequenceCommands, ALoopRunsItsBodyTheGivenTimesWithTheTracksRestored) {
  const uint32_t volume_track = place_bytes({0x50, 0x51, 0x52, 0x53, 0x54, 0x55});
  const uint32_t pitch_track = place_bytes({0x41, 0x42, 0x43, 0x44, 0x45, 0x46});
  // The volume command stands after the loop end, so the final volume of 99 shows that reading
  // went on past the loop once its passes were used up.
  const uint32_t c = set_cue_channel(4, op(audio::kSeqLoopStart, {2}) + note(10, 3) + op(audio::kSeqLoopEnd) +
                                            op(audio::kSeqVolume, {99}) + note(20, 3) + end());
  std::vector<float> notes;
  // The limit of 12 ticks keeps a loop that does not end from hanging the test; normally the
  // sequence address becomes 0 first.
  for (int i = 0; i < 12 && mem.read_u32(c + ch::kSequence) != 0; ++i) {
    const uint32_t start = mem.read_u32(c + ch::kNoteStart), end_time = mem.read_u32(c + ch::kNoteEnd);
    tick();
    // A new note moves the note's start or end time, so a tick that changes neither belongs to the
    // note already sounding. Each note therefore adds its pitch once, however many ticks it lasts.
    if (mem.read_u32(c + ch::kNoteEnd) != end_time || mem.read_u32(c + ch::kNoteStart) != start) {
      notes.push_back(f32(c, ch::kTargetPitch));
    }
  }
  EXPECT_EQ(notes, (std::vector<float>{10, 10, 20}));
  EXPECT_EQ(mem.read_u8(c + ch::kVolume), 99);
  EXPECT_EQ(mem.read_u8(c + ch::kLoopDepth), 0);

  // The restore itself: a second pass starts from the values the loop start saw.
  const uint32_t d = stepped(op(audio::kSeqLoopStart, {2}) + note(10, 1) + op(audio::kSeqLoopEnd) + end(), [&](uint32_t d) {
    mem.write_u32(d + ch::kVolumeTrack, volume_track);
    mem.write_u32(d + ch::kPitchTrack, pitch_track);
    mem.write_f32(d + ch::kPitchValue, 3.0f);
    mem.write_f32(d + ch::kBendRange, 0.5f);
    mem.write_u16(d + ch::kVolumeHold, 5);
    mem.write_u16(d + ch::kPitchHold, 6);
  });
  // From here the fields are changed as if the tracks had moved on during the first pass; each new
  // value differs from the saved one, so a field that is not restored shows up.
  mem.write_u32(d + ch::kVolumeTrack, volume_track + 4);
  mem.write_u32(d + ch::kPitchTrack, pitch_track + 3);
  mem.write_u8(d + ch::kVolume, 1);
  mem.write_f32(d + ch::kPitchValue, -8.0f);
  mem.write_u16(d + ch::kVolumeHold, 1);
  mem.write_u16(d + ch::kPitchHold, 1);
  step(4);  // the loop end jumps back and the note is read again
  EXPECT_EQ(mem.read_u32(d + ch::kVolumeTrack), volume_track);
  EXPECT_EQ(mem.read_u32(d + ch::kPitchTrack), pitch_track);
  EXPECT_EQ(mem.read_u8(d + ch::kVolume), 0x7F);
  EXPECT_EQ(f32(d, ch::kPitchValue), 3.0f);
  // The bend is not merely copied back but agrees with the restored pitch value: 3.0 times the
  // bend range of 0.5.
  EXPECT_EQ(f32(d, ch::kBend), 1.5f);
  EXPECT_EQ(mem.read_u16(d + ch::kVolumeHold), 5);
  EXPECT_EQ(mem.read_u16(d + ch::kPitchHold), 6);
  // The jump lands after the 2-byte loop start, not on it, and the 2-byte note is read again: 2 +
  // 2 = 4. Landing on the loop start would open a second nested loop.
  EXPECT_EQ(read(d), 4u);
}

TEST_F(SequenceCommands, LoopsOf255AndOf0RepeatForEver) {
  for (uint8_t n : {uint8_t{255}, uint8_t{0}}) {
    SCOPED_TRACE(static_cast<int>(n));
    const uint32_t c = set_cue_channel(4, op(audio::kSeqLoopStart, {n}) + note(10, 1) + op(audio::kSeqLoopEnd) + end());
    // 300 steps of a one-unit note are more passes than a repeat byte can count, so a loop that
    // treated 255 as a plain number would have ended by now.
    for (int i = 0; i < 300; ++i) step(4);
    EXPECT_NE(mem.read_u32(c + ch::kSequence), 0u);
    EXPECT_EQ(read(c), 4u);
    // Both operands are held as 255, and the count is still 255 after the 300 steps: an endless
    // loop does not use up its repeats.
    EXPECT_EQ(mem.read_u8(c + ch::kLoopRepeats), 255);
  }
}

TEST_F(SequenceCommands, UnbalancedLoopCommandsChangeNoField) {
  struct Case {
    const char* name;
    Bytes sequence;
    uint8_t depth;
  };
  // Loops nest four deep, so depth 4 means full and a further start must be refused; depth 0 means
  // that no loop is open for an end to return to.
  const Case cases[] = {
      {"a loop end at depth 0", op(audio::kSeqLoopEnd), 0},
      {"a fifth loop start", op(audio::kSeqLoopStart, {3}), 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const uint32_t at = place_bytes(k.sequence + note(10, 1));
    const uint32_t c = set_cue_channel(4, end());
    mem.write_u8(c + ch::kLoopDepth, k.depth);
    // The whole channel record is compared, not just the loop fields, since a start at depth 4
    // that wrote its saved values would land beyond the fourth slot.
    const std::vector<uint8_t> before = mem.read_bytes(c, ch::kSize);
    // The handler is called directly because a step would also read the note and change the
    // record. A refused command must still skip its operands: the loop end returns at + 1 and the
    // loop start at + 2, or its operand would be read as the next byte of the sequence.
    EXPECT_EQ(run_handler(k.sequence[0], c, at + 1), at + static_cast<uint32_t>(k.sequence.size()));
    EXPECT_EQ(mem.read_bytes(c, ch::kSize), before);
  }
}

TEST_F(SequenceCommands, AJumpRestartsTheSequenceAndBothTracks) {
  // The operands are three 16-bit offsets, high byte first, for the sequence, the volume track and
  // the pitch track. 0, 2 and 1 are all different, so swapped tracks would show in the addresses
  // below.
  const uint32_t c = stepped(note(5, 1) + note(6, 1) + op(audio::kSeqJump, {0, 0, 0, 2, 0, 1}), [&](uint32_t c) {
    mem.write_u32(c + ch::kVolumeTrackStart, 0x80650000);
    mem.write_u32(c + ch::kPitchTrackStart, 0x80660000);
    mem.write_u32(c + ch::kVolumeTrack, 0x80650010);
    mem.write_u16(c + ch::kVolumeHold, 7);
  });
  step(4);
  step(4);  // the jump to offset 0, and the first note again
  EXPECT_EQ(f32(c, ch::kTargetPitch), 5.0f);
  EXPECT_EQ(read(c), 2u);
  EXPECT_EQ(mem.read_u32(c + ch::kVolumeTrack), 0x80650002u);
  EXPECT_EQ(mem.read_u32(c + ch::kPitchTrack), 0x80660001u);
  // Both holds go back to 1, so the 7 left from before the jump does not delay the first entry of
  // the restarted volume track.
  EXPECT_EQ(mem.read_u16(c + ch::kVolumeHold), 1);
  EXPECT_EQ(mem.read_u16(c + ch::kPitchHold), 1);
  const uint32_t d = stepped(note(5, 1) + op(audio::kSeqJump, {0, 0, 0, 0, 0, 0}));
  step(4);
  EXPECT_EQ(read(d), 2u) << "jump 0, 0, 0 reads the sequence from its start";
}

// ---- fields -------------------------------------------------------------------------------------

TEST_F(SequenceCommands, CommandsSetTheirFields) {
  // The width picks how the field is read; a wider read of a one-byte field would take in its
  // neighbours.
  struct Field {
    uint32_t offset;
    int width;  // 1, 2, 4 bytes
    uint32_t value;
  };
  struct Case {
    const char* name;
    Bytes command;
    std::vector<Field> fields;
    bool velocity_byte = false;  // the note carries one
  };
  // Sound and fixed length take one byte, or two when the first has its top bit set: 0x81, 0x02
  // gives 0x102. The gate is a plain 16-bit value. Gate and release lead exclude each other, so
  // setting one clears the other. Pan is halved, 0xFF to 127 and 0x80 to 64. The vibrato step is
  // the size of the depth over the period, 0.5 / 8 or 0.25 / 8, and stays positive when the depth
  // is negative.
  const Case cases[] = {
      {"sound", op(audio::kSeqSetSound, {0x81, 0x02}), {{ch::kSound, 2, 0x102}}},
      {"glide from the present target", op(audio::kSeqGlide, {6}),
       {{ch::kGlide, 1, 6}, {ch::kGlidePitch, 4, game::float_bits(4.5f)}}},
      {"glide off", op(audio::kSeqGlide, {6}) + op(audio::kSeqGlideOff), {{ch::kGlide, 1, 0}}},
      {"release lead", op(audio::kSeqReleaseLead, {9}), {{ch::kReleaseLead, 2, 9}, {ch::kGate, 2, 0}}},
      {"gate", op(audio::kSeqGate, {0x01, 0x02}), {{ch::kGate, 2, 0x102}, {ch::kReleaseLead, 2, 0}}},
      {"vibrato", op(audio::kSeqVibrato, {3, 8, 5}),
       {{ch::kVibratoDelay, 1, 3}, {ch::kVibratoPeriod, 1, 8}, {ch::kVibratoDepth, 4, game::float_bits(0.5f)},
        {ch::kVibratoStep, 4, game::float_bits(static_cast<float>(0.5 / 8))}}},
      {"vibrato inverted", op(audio::kSeqVibratoInverted, {3, 8, 5}),
       {{ch::kVibratoDepth, 4, game::float_bits(-0.25f)}, {ch::kVibratoStep, 4, game::float_bits(static_cast<float>(0.25 / 8))}}},
      {"vibrato off", op(audio::kSeqVibratoOff), {{ch::kVibratoPeriod, 1, 0}, {ch::kVibratoLast, 4, 0}}},
      {"fixed length", op(audio::kSeqFixedLength, {0x82, 0x00}) + op(audio::kSeqExplicitLength),
       {{ch::kFixedLength, 2, 0x200}}},
      {"transpose", op(audio::kSeqTranspose, {0xFE}), {{ch::kTranspose, 1, 0xFE}}},
      {"ignore transpose", op(audio::kSeqTranspose, {5}) + op(audio::kSeqIgnoreTranspose),
       {{ch::kNoTranspose, 1, 1}, {ch::kTargetPitch, 4, game::float_bits(1.0f)}}},
      {"legato and keep-wave", op(audio::kSeqLegatoOn) + op(audio::kSeqKeepWaveOn),
       {{ch::kLegato, 1, 1}, {ch::kKeepWave, 1, 1}, {ch::kWaitingWave, 4, 0}}},
      {"legato and keep-wave off", op(audio::kSeqLegatoOn) + op(audio::kSeqLegatoOff) + op(audio::kSeqKeepWaveOn) +
                                       op(audio::kSeqKeepWaveOff),
       {{ch::kLegato, 1, 0}, {ch::kKeepWave, 1, 0}}},
      {"trill", op(audio::kSeqTrill, {0xFD, 4, 6}),
       {{ch::kTrillInterval, 1, 0xFD}, {ch::kTrillUpper, 1, 4}, {ch::kTrillBase, 1, 6}, {ch::kTrillLeft, 1, 6}}},
      {"trill off", op(audio::kSeqTrill, {1, 4, 6}) + op(audio::kSeqTrillOff), {{ch::kTrillUpper, 1, 0}}},
      {"velocity bytes", op(audio::kSeqVelocityBytesOn), {{ch::kVelocity, 1, 0x33}, {ch::kVelocityBytes, 1, 1}}, true},
      {"velocity bytes off", op(audio::kSeqVelocityBytesOn) + op(audio::kSeqVelocityBytesOff),
       {{ch::kVelocityBytes, 1, 0}}},
      {"fixed velocity", op(audio::kSeqVelocityBytesOn) + op(audio::kSeqFixedVelocity, {0x44}),
       {{ch::kFixedVelocity, 1, 0x44}, {ch::kVelocity, 1, 0x44}, {ch::kVelocityBytes, 1, 0}}},
      {"pan 0xFF", op(audio::kSeqPan, {0xFF}), {{ch::kPan, 1, 127}}},
      {"pan 0x80", op(audio::kSeqPan, {0x80}), {{ch::kPan, 1, 64}}},
      {"the skips", op(audio::kSeqSkip2, {0xAA, 0xBB}) + op(audio::kSeqSkip1, {0xCC}), {}},
      {"effect mix", op(audio::kSeqEffectMix, {50}), {{ch::kMix, 1, 50}, {ch::kLastMix, 1, 50}}},
      {"volume", op(audio::kSeqVolume, {77}), {{ch::kVolume, 1, 77}}},
      {"automatic pan", op(audio::kSeqAutoPan, {9}), {{ch::kPanSpeed, 1, 9}, {ch::kPanFalling, 1, 0x40}}},
      {"stream length", op(audio::kSeqFixedLength, {4}) + op(audio::kSeqStreamLength), {{ch::kFixedLength, 2, 0}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Every case ends in a note with a velocity byte when asked for and a duration.
    const Bytes tail = k.velocity_byte ? Bytes{1, 0x33, 1} : note(1, 1);
    // The target pitch of 4.5 stands for an earlier note; the glide case expects it as the pitch
    // the glide starts from, even though the note that follows sets a new target.
    const uint32_t c = stepped(k.command + tail, [&](uint32_t c) { mem.write_f32(c + ch::kTargetPitch, 4.5f); });
    // For the skips this is the only check, as they list no fields: 3 bytes, 2 bytes and the
    // 2-byte note make 7.
    EXPECT_EQ(read(c), k.command.size() + tail.size()) << "operands and note read";
    for (const Field& f : k.fields) {
      const uint32_t got = f.width == 1 ? mem.read_u8(c + f.offset)
                           : f.width == 2 ? mem.read_u16(c + f.offset)
                                          : mem.read_u32(c + f.offset);
      EXPECT_EQ(got, f.value) << "field +" << std::hex << f.offset;
    }
  }
}

TEST_F(SequenceCommands, FineTuneBendRangeAndKeyMapMoveTheirDerivedFields) {
  // Each key map has 6 bytes, so map 2 starts 12 bytes into the block.
  const uint32_t s = place_song({.key_maps = {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}}, true);
  const uint32_t maps = mem.read_u32(s + audio::song::kKeyMaps);
  // Fine tune: 8 / 16 = 0.5 replaces the earlier 0.25 within the offset.
  const uint32_t c = stepped(op(audio::kSeqFineTune, {8}) + note(1, 1), [&](uint32_t c) {
    mem.write_f32(c + ch::kPitchOffset, 2.25f);
    mem.write_f32(c + ch::kFineTune, 0.25f);
  });
  // The old fine tune is taken out before the new one is added: 2.25 - 0.25 + 0.5 = 2.5. Just
  // adding would give 2.75, and repeated commands would drift.
  EXPECT_EQ(f32(c, ch::kPitchOffset), 2.5f);
  EXPECT_EQ(f32(c, ch::kFineTune), 0.5f);
  // The operand is signed: 0xF8 is -8, and -8 / 16 = -0.5.
  const uint32_t d = stepped(op(audio::kSeqFineTune, {0xF8}) + note(1, 1));
  EXPECT_EQ(f32(d, ch::kPitchOffset), -0.5f);
  // Bend range: 4 x 0.125, and the bend follows the pitch-track value.
  const uint32_t e = stepped(op(audio::kSeqBendRange, {4}) + note(1, 1),
                             [&](uint32_t e) { mem.write_f32(e + ch::kPitchValue, -6.0f); });
  EXPECT_EQ(f32(e, ch::kBendRange), 0.5f);
  // The bend is worked out again when the range changes, 0.5 times -6 = -3, rather than waiting
  // for the next pitch-track entry.
  EXPECT_EQ(f32(e, ch::kBend), -3.0f);
  // Key map n points at entry n of the song's maps (its note is played through the map).
  const uint32_t m = set_cue_channel(4, op(audio::kSeqKeyMap, {2}) + end());
  mem.write_u32(m + ch::kSong, s);
  EXPECT_EQ(run_handler(cmd(audio::kSeqKeyMap), m, mem.read_u32(m + ch::kSequence) + 1),
            mem.read_u32(m + ch::kSequence) + 2);
  EXPECT_EQ(mem.read_u32(m + ch::kKeyMap), maps + 12);
}

TEST_F(SequenceCommands, RandomPansLieAroundTheirBase) {
  bool low = false, high = false;
  for (int i = 0; i < 400; ++i) {
    // The seed is not reset between rounds, so the 400 commands go on through the generator's
    // sequence instead of repeating one draw.
    const uint32_t c = stepped(op(audio::kSeqRandomPan, {0x20, 0x40}) + note(1, 1));
    const uint8_t pan = mem.read_u8(c + ch::kPan);
    // The first operand is the width of the range and the second its middle: 0x40 less and plus
    // half of 0x20 gives 0x30 to 0x50, both ends included.
    ASSERT_GE(pan, 0x30);
    ASSERT_LE(pan, 0x50);
    // The bounds alone would also pass for a constant pan, so both outer quarters of the range
    // must be hit at least once.
    low = low || pan < 0x38;
    high = high || pan > 0x48;
  }
  EXPECT_TRUE(low && high);
  // Transpose and volume take the same draw around their base.
  mem.write_u32(player::kSeed, player::kSeedStart);
  const uint32_t c = stepped(op(audio::kSeqRandomTranspose, {10, 3}) + op(audio::kSeqRandomVolume, {10, 100}) + note(1, 1));
  EXPECT_EQ(mem.read_u8(c + ch::kTranspose), 5) << "2 + 3";
  EXPECT_EQ(mem.read_u8(c + ch::kVolume), 103) << "the second draw, 3, + 100";
  // The final seed shows how far the generator has moved, so a command that drew more or fewer
  // numbers than expected would be noticed even if its own field came out right.
  EXPECT_EQ(mem.read_u32(player::kSeed), 0x56782345u);
}

TEST_F(SequenceCommands, TheEndClearsTheChannelAndStopsItsVoice) {
  const uint32_t c = set_cue_channel(4, end());
  const uint32_t p = mem.read_u32(c + ch::kSequence);
  // The setup may leave these fields at 0, so they are filled first; otherwise the checks for 0
  // below could pass without the handler clearing anything.
  for (uint32_t o : {ch::kVolumeTrack, ch::kPitchTrack, ch::kSong, ch::kWaitingWave}) mem.write_u32(c + o, 0x80650000);
  // 0 as the next read position is what marks the channel as ended.
  EXPECT_EQ(run_handler(cmd(audio::kSeqEnd), c, p + 1), 0u);
  for (uint32_t o : {ch::kVolumeTrack, ch::kPitchTrack, ch::kSong, ch::kCueBlock, ch::kHandle, ch::kWaitingWave}) {
    EXPECT_EQ(mem.read_u32(c + o), 0u) << std::hex << o;
  }
  // Through the tick the channel ends, and its sounding voice is silenced and stopped.
  set_cue_channel(4, end());
  // The playing flag makes the channel count as having a sounding voice, which the tick then has
  // to stop. The address in c is still right, as it is channel 4 again.
  mem.write_u8(c + ch::kPlaying, 1);
  forget_calls();
  tick();
  EXPECT_EQ(mem.read_u32(c + ch::kSequence), 0u);
  EXPECT_EQ(mem.read_u8(c + ch::kPlaying), 0);
  // The order is part of the check: the volume goes to 0 before the voice is stopped.
  EXPECT_EQ(voice_calls(4), (std::vector<std::string>{"setVoiceVolume(0,16666)", "stopSynthVoice()"}));
}

// ---- reverb and marker --------------------------------------------------------------------------

TEST_F(SequenceCommands, ReverbPresetsObeyTheSwitch) {
  gametest::Recorder& select = fake(audio::kSelectReverbPreset);
  // The recorder's count runs on over the rounds, so the only value that lets the call through
  // comes last. The 2 shows that the switch must be exactly 1, not just nonzero.
  for (int32_t on : {0, 2, 1}) {
    SCOPED_TRACE(on);
    mem.write_u32(player::kReverbSwitch, static_cast<uint32_t>(on));
    const uint32_t c = stepped(op(audio::kSeqReverbPreset, {3}) + note(1, 1));
    // The command takes its operand whether or not the preset is selected: 2 bytes and the 2-byte
    // note.
    EXPECT_EQ(read(c), 4u);
    EXPECT_EQ(select.count(), on == 1 ? 1u : 0u);
  }
  EXPECT_EQ(select.last().a[0], 3u);
}

TEST_F(SequenceCommands, AMarkerCallsTheCallbackOnlyOnARunningMaster) {
  constexpr uint32_t kCallback = 0x807F0400;
  gametest::Recorder& callback = fake(kCallback, "songEvent");
  struct Case {
    const char* name;
    uint32_t flags, callback;
    bool called;
  };
  const Case cases[] = {
      {"a running master", ch::kMaster, kCallback, true},
      {"a track channel", 0, kCallback, false},
      {"a paused master", ch::kMaster | ch::kPaused, kCallback, false},
      {"no callback", ch::kMaster, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    mem.write_u32(player::kEventCallback, k.callback);
    // The recorder is shared by the cases, so each one compares the count with what it was before
    // its own call.
    const size_t before = callback.count();
    const uint32_t c = set_cue_channel(0, op(audio::kSeqMarker, {0x21, 0x81, 0x00}) + end());
    mem.write_u32(c + ch::kFlags, k.flags);
    const uint32_t p = mem.read_u32(c + ch::kSequence);
    // The marker has three operand bytes, and the handler steps over them even when the callback
    // is not called.
    EXPECT_EQ(run_handler(cmd(audio::kSeqMarker), c, p + 1), p + 4);
    EXPECT_EQ(callback.count() - before, k.called ? 1u : 0u);
    if (k.called) {
      EXPECT_EQ(callback.last().a[0], 100u) << "the channel's handle";
      EXPECT_EQ(callback.last().a[1], 0x21u);
    }
  }
}

// ---- sub-cues -----------------------------------------------------------------------------------

TEST_F(SequenceCommands, ASubCueBelongsToItsCaller) {
  const uint32_t other_bank = place_bank({0.0f});
  const uint32_t block = place_cues({{end(), 1}, {note(3, 4) + end(), 1}});
  // The caller is given a bank other than the one it was set up with, so the check below can tell
  // a bank taken over from the caller from the default one.
  auto caller = [&](int n, int32_t priority) {
    const uint32_t c = set_cue_channel(n, op(audio::kSeqPlayCue, {1}) + note(1, 1) + end(), priority);
    mem.write_u32(c + ch::kCueBlock, block);
    mem.write_u32(c + ch::kBank, other_bank);
    return c;
  };
  struct Case {
    const char* name;
    std::vector<int32_t> others;  // priorities of channels 5.. (all busy when 41 are given)
    int taken;                    // -1: none
  };
  std::vector<int32_t> higher(41, 9), equal(41, 9);
  // Index 20 in the list is channel 5 + 20 = 25. With a priority of 5 it is the one channel that a
  // caller of priority 5 may take; with 6 it is just out of reach.
  equal[20] = 5;
  higher[20] = 6;
  const Case cases[] = {
      {"an idle channel", {}, 5},
      {"a cue channel of the caller's own priority", equal, 25},
      {"no channel at most the caller's priority", higher, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Channels made busy by the previous case would otherwise still be taken, so channel 4 and
    // those above it are reset first.
    for (int n = 4; n < kChannels; ++n) run(audio::kResetMusicChannel, {channel(n)});
    for (size_t i = 0; i < k.others.size(); ++i) set_cue_channel(5 + static_cast<int>(i), end(), k.others[i]);
    const uint32_t c = caller(4, 5);
    const std::vector<uint8_t> before = mem.read_bytes(channel(0), ch::kSize * kChannels);
    step(4);
    // The priority is raised only while the sub-cue is being started. That keeps the caller,
    // itself a channel of equal priority, from being picked for its own sub-cue.
    EXPECT_EQ(mem.read_u32(c + ch::kPriority), 5u) << "the caller's priority is lowered again";
    if (k.taken < 0) {
      // Only the caller's note moved on.
      std::vector<uint8_t> after = mem.read_bytes(channel(0), ch::kSize * kChannels);
      // The caller's own record is put back to its earlier bytes in the copy, so the comparison
      // covers the other channels only.
      std::copy(before.begin() + 4 * ch::kSize, before.begin() + 5 * ch::kSize, after.begin() + 4 * ch::kSize);
      EXPECT_EQ(after, before);
      continue;
    }
    const uint32_t sub = channel(k.taken);
    EXPECT_EQ(mem.read_u32(sub + ch::kHandle), mem.read_u32(c + ch::kHandle));
    EXPECT_EQ(mem.read_u32(sub + ch::kBank), other_bank);
    // The sub-cue runs one above the caller's priority of 5.
    EXPECT_EQ(mem.read_u32(sub + ch::kPriority), 6u);
    // Cue entries are 8 bytes long, so cue 1's sequence address is at offset 8. The sub-cue's
    // channel has not been stepped yet and still stands at its first byte.
    EXPECT_EQ(mem.read_u32(sub + ch::kSequence), mem.read_u32(block + audio::cue_block::kCues + 8));
  }
}

// ---- a cue made of the handlers -----------------------------------------------------------------

TEST_F(SequenceCommands, ACueSendsItsVoiceUpdatesThroughTheFrame) {
  // Envelope (release 1 unit), pan, a note of 4 units, a rest of 6, the end.
  const uint32_t block = place_cues({{op(audio::kSeqEnvelope, {1, 127, 1, 127, 1, 127, 1}) + op(audio::kSeqPan, {0}) +
                                          note(0, 4) + note(player::kRest, 6) + end(),
                                      10}});
  // The call returns the new cue's handle, 1 for the first cue started.
  ASSERT_EQ(run(audio::kStartMusicCue, {block, 0, 128, 128}, {0xFFFFFFFFu}), 1u);
  const uint32_t wave = mem.read_u32(mem.read_u32(bank + audio::bank::kWaveTables));
  std::ostringstream start;
  start << "startSynthVoice(" << std::hex << wave << ")";
  // A frame of output is 4 bytes, two 16-bit samples, and the buffer has room for 368 of them, one
  // more than is asked for.
  const uint32_t count = scratch(4), out = scratch(4 * 368);
  std::vector<std::vector<std::string>> ticks;
  for (int i = 0; i < 12; ++i) {
    // Clearing before each frame makes an entry of the list hold the calls of that one tick.
    forget_calls();
    // One tick a frame: 367 samples are a tick's length at 22050 Hz.
    run(audio::kBuildAudioFrame, {list, count, out, 367});
    ticks.push_back(voice_calls(4));
  }
  // The first tick sends the complete state of the new voice, with the wave started before
  // anything is set on it; later ticks send only what has changed.
  EXPECT_EQ(ticks[0], (std::vector<std::string>{start.str(), "setVoiceEffectMix(0)", "setVoicePitch(1)",
                                                "setVoiceVolume(32004,16666)", "setVoicePan(0)"}));
  // The rest comes at the third tick (clock 1227 past 1024) and its release of one unit is over a
  // tick later; the end follows the rest's 6 units at the seventh (2863 past 2560).
  size_t silent = 0, ended = 0;
  // The clock gains 409 a tick and a unit is 256, so the 4-unit note ends at 1024, between 2 * 409
  // = 818 and 3 * 409 = 1227. The list counts from 0, so the third tick is entry 2, the silence
  // after it entry 3, and the seventh tick, the end, entry 6.
  for (size_t i = 1; i < ticks.size(); ++i) {
    if (ticks[i] == std::vector<std::string>{"setVoiceVolume(0,16666)"} && silent == 0) silent = i;
    if (ticks[i] == std::vector<std::string>{"setVoiceVolume(0,16666)", "stopSynthVoice()"}) ended = i;
  }
  EXPECT_EQ(silent, 3u);
  EXPECT_EQ(ended, 6u);
  // The remaining ticks must send nothing, which also catches a second silencing call, since only
  // the first one is remembered above.
  for (size_t i = 1; i < ticks.size(); ++i) {
    if (i != silent && i != ended) {
      EXPECT_TRUE(ticks[i].empty()) << "tick " << i;
    }
  }
  EXPECT_EQ(mem.read_u32(channel(4) + ch::kSequence), 0u);
}

}  // namespace sequence_commands_test
}  // namespace
}  // namespace playertest
