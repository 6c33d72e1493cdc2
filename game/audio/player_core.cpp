// The music player's tick and channel interpreter: each tick the player's command ring is drained,
// every running channel's clock advances and its sequence is read up to the clock, then the
// envelope, automatic pan, vibrato, trill, glide and the two tracks move on and what changed is
// sent to the channel's voice. Also the channel choice of cue and song starts.
//
// Clock comparisons are signed differences of 32-bit times, so a clock that wraps keeps its order.
#include "game/audio/player.h"
#include "game/audio/reverb.h"
#include "game/audio/synth.h"
#include "game/audio/kit/trig.h"
#include "game/console_call.h"
#include "runtime/float_convert.h"

namespace game::audio {
namespace ch = channel;

namespace {

// Argument n counts from the a0 register. Only the first four arguments travel in registers; later
// ones are read with stack_word.
uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
uint32_t sx(int32_t v) { return static_cast<uint32_t>(v); }

// True when time a lies before time b.
bool before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

// This length is both the tick's return value and the ramp time given with each volume sent to a
// voice, so a volume change is spread over one tick.
uint32_t tick_length(const uint8_t* rdram) { return rd32(rdram, player::kTickLength); }

// The SynthVoice of voice index v; the control channels (v < 0) have none, and every voice
// operation on them is skipped.
uint32_t voice_of(const uint8_t* rdram, int32_t v) {
  if (v < 0) return 0;
  return rd32(rdram, player::kVoices) + player::kVoiceSize * sx(v);
}

// Puts the voice's address in front of the extra arguments. At most two extras reach the service:
// the default case passes the first two, so a service needing a third needs a new case here.
void voice_call(uint8_t* rdram, quorl_context* ctx, int32_t v, const Service& service,
                std::initializer_list<uint32_t> more = {}) {
  const uint32_t voice = voice_of(rdram, v);
  if (voice == 0) return;
  switch (more.size()) {
    case 0: call(rdram, ctx, service, {voice}); break;
    case 1: call(rdram, ctx, service, {voice, *more.begin()}); break;
    default: call(rdram, ctx, service, {voice, *more.begin(), *(more.begin() + 1)}); break;
  }
}

// The result is picked up from float register 0. The list carries integer arguments only, so a
// caller with a float argument sets register 12 just before, as updateChannelPitch does.
float call_float(uint8_t* rdram, quorl_context* ctx, const Service& service, std::initializer_list<uint32_t> args) {
  call(rdram, ctx, service, args);
  return quorl::fpr_f32(ctx, 0);
}

// The tempo increment of a fresh channel: 120 beats at the tick rate.
uint16_t base_tempo(const uint8_t* rdram) {
  return static_cast<uint16_t>(div_s32(player::kClockPerSecond, rds32(rdram, player::kTickRate), kResetMusicChannel.vram));
}

// Ends a channel's sound: its tracks, song, cue block, handle and waiting wave go.
void clear_channel(uint8_t* rdram, uint32_t c) {
  // kSequence is not in this list, although it is the word that marks a channel as idle. The tick
  // zeroes it separately once this has run.
  for (uint32_t o : {ch::kVolumeTrack, ch::kPitchTrack, ch::kSong, ch::kCueBlock, ch::kHandle, ch::kWaitingWave}) {
    wr32(rdram, c + o, 0);
  }
}

// One track event at *track: a value and the duration units it holds.
uint8_t read_track(uint8_t* rdram, uint32_t c, uint32_t track, uint32_t hold) {
  uint32_t p = rd32(rdram, c + track);
  const uint8_t b = rd8(rdram, p++);
  uint16_t units = 1;
  // A value byte with its top bit clear lasts one unit. With the bit set a length follows, stored
  // less 2 because one unit already has the short form: the bytes BC 03 give value 3C held for 3 +
  // 2 = 5 units.
  if (b >= 0x80) units = static_cast<uint16_t>(read_varlen(rdram, p) + 2);
  wr32(rdram, c + track, p);
  wr16(rdram, c + hold, units);
  return b & 0x7F;
}

// Advances a track to the clock: every duration unit passed counts its hold down, and a hold run
// out reads the next event.
template <typename Apply>
void step_track(uint8_t* rdram, uint32_t c, uint32_t time, uint32_t track, uint32_t hold, Apply apply) {
  // A time equal to the clock is not yet passed, so a unit counts only once the clock is beyond
  // it. The loop catches up when one tick spans several units. The hold has to be at least 1 on
  // entry: 0 would wrap to 65535 units. resetMusicChannel stores 1, so the first unit passed reads
  // the track's first event.
  while (before(rd32(rdram, c + time), rd32(rdram, c + ch::kClock))) {
    const uint16_t left = static_cast<uint16_t>(rd16(rdram, c + hold) - 1);
    wr16(rdram, c + hold, left);
    wr32(rdram, c + time, rd32(rdram, c + time) + player::kUnitClock);
    if (left == 0) apply(read_track(rdram, c, track, hold));
  }
}

// Takes a channel for a cue: what restartCueOnChannel does.
uint32_t take_for_cue(uint8_t* rdram, quorl_context* ctx, uint32_t c, uint32_t block, uint32_t cue, uint32_t level,
                      uint32_t pan, uint32_t priority) {
  // The reset wipes the whole channel block, so it has to come before every write below.
  call(rdram, ctx, kResetMusicChannel, {c});
  wr16(rdram, c + ch::kCue, static_cast<uint16_t>(cue));
  wr32(rdram, c + ch::kCueBlock, block);
  wr16(rdram, c + ch::kLevel, static_cast<uint16_t>(level));
  wr16(rdram, c + ch::kPanFactor, static_cast<uint16_t>(pan));
  wr32(rdram, c + ch::kPriority, priority);
  // Cues and songs draw their handles from this one counter, so a handle names either one cue or
  // one whole song.
  const uint32_t handle = rd32(rdram, player::kNextHandle);
  wr32(rdram, c + ch::kHandle, handle);
  wr32(rdram, player::kNextHandle, handle + 1);
  // The reset has already put the selected or default bank in place; a cue block that names its
  // own bank overrides it, and 0 keeps the reset's choice.
  const uint32_t own_bank = rd32(rdram, block + cue_block::kBank);
  if (own_bank != 0) wr32(rdram, c + ch::kBank, own_bank);
  // A cue entry begins with its sequence address; the word after it is the cue's own priority,
  // which startMusicCue reads.
  const uint32_t sequence = rd32(rdram, block + cue_block::kCues + cue_block::kCueSize * cue);
  wr32(rdram, c + ch::kSequenceStart, sequence);
  wr32(rdram, c + ch::kSequence, sequence);
  return handle;
}

// A song channel made ready: paused, reading velocity bytes, with the handle and the sequence.
void take_for_song(uint8_t* rdram, quorl_context* ctx, uint32_t c, uint32_t s, uint32_t flags, uint32_t handle,
                   uint32_t sequence) {
  // As for cues, the reset comes first. It leaves the flags at 0, so the OR below ends up with
  // just the flags passed in.
  call(rdram, ctx, kResetMusicChannel, {c});
  wr8(rdram, c + ch::kVelocityBytes, 1);
  wr32(rdram, c + ch::kSong, s);
  wr32(rdram, c + ch::kFlags, rd32(rdram, c + ch::kFlags) | flags);
  wr32(rdram, c + ch::kHandle, handle);
  wr32(rdram, c + ch::kSequenceStart, sequence);
  wr32(rdram, c + ch::kSequence, sequence);
}

// Turns an offset stored in the song into an address by adding the song's base. 0 means "nothing
// there" and stays 0. A second pass would add the base again, which is why startMusicSong guards
// this with kRelocated.
uint32_t relocated(uint8_t* rdram, uint32_t word, uint32_t base) {
  const uint32_t v = rd32(rdram, word);
  if (v != 0) wr32(rdram, word, v + base);
  return v;
}

}  // namespace

// ---- shared helpers -------------------------------------------------------------------------------

int32_t channel_count(const uint8_t* rdram) { return rds32(rdram, player::kChannelCount); }

// Word 0 is the fifth argument: the calling convention keeps 16 bytes at the stack pointer for the
// four register arguments. The result depends on the current stack pointer, so callers read these
// words before opening their Frame.
uint32_t stack_word(const uint8_t* rdram, const quorl_context* ctx, int n) {
  return rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10 + 4 * static_cast<uint32_t>(n));
}

// There is no range check; n has to lie between 0 and channel_count - 1. The control channels come
// first, and channel kControlChannels + i drives voice i.
uint32_t channel_at(const uint8_t* rdram, int32_t n) { return rd32(rdram, player::kChannels) + ch::kSize * sx(n); }

// Values below 0x80 take one byte. Otherwise the first byte gives the high 7 bits and the second
// the low 8: 81 2C is 1 * 256 + 44 = 300, and the largest value is 0x7FFF. p is left just past
// what was read.
uint32_t read_varlen(const uint8_t* rdram, uint32_t& p) {
  const uint32_t b0 = rd8(rdram, p++);
  if (b0 < 0x80) return b0;
  return (b0 & 0x7F) << 8 | rd8(rdram, p++);
}

// Reads one note in stream order: note, optional velocity, optional duration. It expects
// run_commands to have stopped on the note, so the byte read here is below 0x80.
uint8_t read_note(uint8_t* rdram, uint32_t c) {
  uint32_t p = rd32(rdram, c + ch::kSequence);
  const uint8_t note = rd8(rdram, p++);
  if (rd8(rdram, c + ch::kVelocityBytes) != 0) {
    const uint8_t velocity = rd8(rdram, p++);
    wr8(rdram, c + ch::kVelocity, velocity & 0x7F);
    // A velocity byte with the top bit set applies to this note and to those after it, and ends
    // the velocity bytes: E4 plays at 100 and later notes reuse 100 without a byte in the stream.
    if (velocity >= 0x80) {
      wr8(rdram, c + ch::kFixedVelocity, velocity & 0x7F);
      wr8(rdram, c + ch::kVelocityBytes, 0);
    }
  } else {
    wr8(rdram, c + ch::kVelocity, rd8(rdram, c + ch::kFixedVelocity));
  }
  uint16_t duration = rd16(rdram, c + ch::kFixedLength);
  // With a fixed length set, the stream holds no duration, unless kOneShot asks for one. That flag
  // is used up by a single note, after which the fixed length applies again.
  if (duration == 0 || rd8(rdram, c + ch::kOneShot) != 0) {
    duration = static_cast<uint16_t>(read_varlen(rdram, p));
    wr8(rdram, c + ch::kOneShot, 0);
  }
  wr16(rdram, c + ch::kDuration, duration);
  wr32(rdram, c + ch::kSequence, p);
  return note;
}

// Bytes from 0x80 up are commands, and their low 7 bits index the handler table. A handler gets
// the channel and the address after its command byte, reads its own operands and returns where
// reading goes on. The loop ends on a note byte, which is left unread, or on address 0, which
// means the sequence is over.
uint32_t run_commands(uint8_t* rdram, quorl_context* ctx, uint32_t c, uint32_t p) {
  while (p != 0) {
    const uint8_t b = rd8(rdram, p);
    if (b < 0x80) break;
    const uint32_t handler = rd32(rdram, player::kCommandTable + 4 * (b & 0x7Fu));
    p = call(rdram, ctx, handler, {c, p + 1});
  }
  return p;
}

// The seven bytes are period, start level, attack length, peak, decay length, sustain level and
// release length. A length of 0 gives an unusable slope, but stepChannelEnvelope never reads it:
// its x >= length test passes at once and ends the phase.
void set_envelope(uint8_t* rdram, uint32_t c, const uint8_t e[7], double k) {
  const uint8_t period = e[0] != 0 ? e[0] : 1;
  wr8(rdram, c + ch::kEnvPeriod, period);
  // A reciprocal scaled by 1024, so stepChannelEnvelope can divide by the period with a multiply
  // and a shift. The period is raised to 1 above so that this division cannot be by 0.
  wr32(rdram, c + ch::kTimeScale, sx(1024 / period));
  wr8(rdram, c + ch::kEnvStart, e[1]);
  wr8(rdram, c + ch::kEnvAttack, e[2]);
  wr8(rdram, c + ch::kEnvPeak, e[3]);
  wrf(rdram, c + ch::kAttackSlope, static_cast<float>(static_cast<double>(e[3] - e[1]) * (k / e[2])));
  wr8(rdram, c + ch::kEnvDecay, e[4]);
  wr8(rdram, c + ch::kEnvSustain, e[5]);
  wrf(rdram, c + ch::kDecaySlope, static_cast<float>(static_cast<double>(e[5] - e[3]) * (k / e[4])));
  wr8(rdram, c + ch::kEnvRelease, e[6]);
  wrf(rdram, c + ch::kReleaseSlope, static_cast<float>(k / e[6]));
}

// ---- the tick -------------------------------------------------------------------------------------

void musicPlayerTick(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x38);
  // The queued player commands, oldest first.
  for (int32_t read = rds32(rdram, player::kRingRead); read != rds32(rdram, player::kRingWrite);) {
    // Each command entry is 8 bytes. The write index is read again on each pass, so a command
    // queued while another one runs is still handled in this tick.
    call(rdram, ctx, kExecutePlayerCommand, {rd32(rdram, player::kRingBase) + 8 * sx(read)});
    read = read + 1 == rds32(rdram, player::kRingCapacity) ? 0 : read + 1;
    // The read index is stored after each command and wraps to 0 at the capacity, so the entry
    // just handled is free again before the next one runs.
    wr32(rdram, player::kRingRead, sx(read));
  }
  const int32_t count = channel_count(rdram);
  for (int32_t n = 0; n < count; ++n) {
    const uint32_t c = channel_at(rdram, n);
    // The control channels come out negative here. The value is carried as unsigned but is read
    // back as signed before it picks a voice, which is how voice_call knows to skip them.
    const uint32_t v = sx(n - player::kControlChannels);
    if (rd32(rdram, c + ch::kSequence) == 0 || (rd32(rdram, c + ch::kFlags) & ch::kPaused) != 0) continue;
    // A wave left waiting by the previous tick starts now, after the old one had that tick to
    // fade. It comes before any new note is read, since a new note may replace kWaitingWave.
    if (rd32(rdram, c + ch::kWaitingWave) != 0) call(rdram, ctx, kStartChannelVoice, {c, v});
    wr32(rdram, c + ch::kClock, rd32(rdram, c + ch::kClock) + rd16(rdram, c + ch::kTempo));
    // A held note never runs out by the clock, so the sequence is not read while kDuration is
    // kHold.
    if (rd16(rdram, c + ch::kDuration) != player::kHold) {
      // One tick can cover several short notes, so events are read until a note ends at or after
      // the clock. The sequence can end inside this loop, hence the test before each step and the
      // skip after it; stepMusicChannel has by then stopped the voice.
      while (before(rd32(rdram, c + ch::kNoteEnd), rd32(rdram, c + ch::kClock))) {
        if (rd32(rdram, c + ch::kSequence) == 0) break;
        call(rdram, ctx, kStepMusicChannel, {c, v});
      }
      if (rd32(rdram, c + ch::kSequence) == 0) continue;
    }
    const uint32_t clock = rd32(rdram, c + ch::kClock);
    // The tracks keep their own times against the same clock. They run after the sequence, so the
    // values they set are in place when this tick's pitch and volume are sent.
    if (rd32(rdram, c + ch::kVolumeTrack) != 0 && before(rd32(rdram, c + ch::kVolumeTime), clock)) {
      call(rdram, ctx, kStepVolumeTrack, {c});
    }
    if (rd32(rdram, c + ch::kPitchTrack) != 0 && before(rd32(rdram, c + ch::kPitchTime), clock)) {
      call(rdram, ctx, kStepPitchTrack, {c});
    }
    const int32_t release = rds32(rdram, c + ch::kReleaseLeft);
    // -1 means no fade is running. Otherwise the count drops once per tick, and the channel ends
    // on the step below 0. With 2 left of 2, the ticks give half volume, then silence at 0, and
    // only the third tick clears the channel and stops the voice.
    if (release != -1) {
      wr32(rdram, c + ch::kReleaseLeft, sx(release - 1));
      if (release - 1 == -1) {
        clear_channel(rdram, c);
        wr32(rdram, c + ch::kSequence, 0);
        if (rd8(rdram, c + ch::kPlaying) != 0) {
          wr8(rdram, c + ch::kPlaying, 0);
          voice_call(rdram, ctx, static_cast<int32_t>(v), kStopSynthVoice);
        }
      }
    }
    if (rd8(rdram, c + ch::kPlaying) != 0) {
      if (rd8(rdram, c + ch::kEnvPhase) != ch::kOff) call(rdram, ctx, kStepChannelEnvelope, {c});
      if (rd8(rdram, c + ch::kPanSpeed) != 0 && before(rd32(rdram, c + ch::kPanTime), rd32(rdram, c + ch::kClock))) {
        call(rdram, ctx, kStepAutoPan, {c});
      }
      // Vibrato and trill return pitch offsets that add to the channel's own. Their steps also
      // move their state, so they run even on a tick where the pitch is not sent.
      float offset = rdf(rdram, c + ch::kPitchOffset);
      if (rd8(rdram, c + ch::kVibratoPeriod) != 0) offset += call_float(rdram, ctx, kStepVibrato, {c});
      if (rd8(rdram, c + ch::kTrillUpper) != 0) offset += call_float(rdram, ctx, kStepTrill, {c});
      // While a new wave waits, the voice is still fading the old one. Sending now would put the
      // new note's pitch on the old wave and cancel its fade.
      if (rd32(rdram, c + ch::kWaitingWave) == 0) {
        call(rdram, ctx, kUpdateChannelPitch, {c, v, float_bits(offset)});
        call(rdram, ctx, kUpdateChannelVolume, {c, v});
      }
    }
    // Written last, so the glide and vibrato of a tick work with the value left by the tick
    // before, or with the 0 that stepMusicChannel stores for a new note.
    const uint32_t elapsed = (rd32(rdram, c + ch::kClock) - rd32(rdram, c + ch::kNoteStart)) >> 8;
    wr16(rdram, c + ch::kElapsed, static_cast<uint16_t>(elapsed));
  }
  set_v0(ctx, tick_length(rdram));
}

// ---- one note event -------------------------------------------------------------------------------

void stepMusicChannel(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x40);
  const uint32_t c = arg(ctx, 0);
  const int32_t v = static_cast<int32_t>(arg(ctx, 1));
  // Commands in front of the note run first, as they can change the sound, envelope, lengths or
  // key map that this note uses.
  const uint32_t p = run_commands(rdram, ctx, c, rd32(rdram, c + ch::kSequence));
  wr32(rdram, c + ch::kSequence, p);
  // Address 0 is the end of the sequence. Having stored it, the channel counts as idle, and the
  // tick reads nothing more from it.
  if (p == 0) {
    if (rd8(rdram, c + ch::kPlaying) != 0) {
      wr8(rdram, c + ch::kPlaying, 0);
      voice_call(rdram, ctx, v, kSetVoiceVolume, {0, tick_length(rdram)});
      voice_call(rdram, ctx, v, kStopSynthVoice);
    }
    return;
  }
  // The pitch reached by the last glide is where this note's glide starts. It is saved here
  // because updateChannelPitch overwrites kGlidePitch on its way to the new target.
  wrf(rdram, c + ch::kGlideFrom, rdf(rdram, c + ch::kGlidePitch));

  uint8_t note = read_note(rdram, c);
  const uint16_t duration = rd16(rdram, c + ch::kDuration);

  // The note starts where the previous one ended, not at the current clock. If that end was 1000
  // and the tick finds the clock at 1030, the start is still 1000, so tick rounding never adds up
  // over a song.
  const uint32_t end = rd32(rdram, c + ch::kNoteEnd);
  wr32(rdram, c + ch::kNoteStart, end);
  wr16(rdram, c + ch::kElapsed, 0);
  wr8(rdram, c + ch::kTrillOffset, 0);
  wr8(rdram, c + ch::kTrillLeft, rd8(rdram, c + ch::kTrillBase));
  wr32(rdram, c + ch::kNoteEnd, end + uint32_t{duration} * player::kUnitClock);

  const uint32_t s = rd32(rdram, c + ch::kSong);
  // A song may leave a sound without a wave, marked FFFF in its wave map. Such a note turns into a
  // rest, after its duration has already been counted. With a key map the test is skipped, because
  // the sound is only chosen below.
  if (s != 0 && rd32(rdram, c + ch::kKeyMap) == 0 &&
      rd16(rdram, rd32(rdram, s + song::kWaveMap) + 2u * rd16(rdram, c + ch::kSound)) == 0xFFFF) {
    note = player::kRest;
  }
  if (note == player::kRest) {
    // A rest does not stop the voice; it sends the envelope into release from its present level.
    // The countdown of 1 makes the next envelope step act at once. An envelope already releasing
    // or finished is left alone, which relies on the order of the phase values.
    if (rd8(rdram, c + ch::kEnvPhase) < ch::kRelease) {
      wr8(rdram, c + ch::kEnvPhase, ch::kRelease);
      wr8(rdram, c + ch::kEnvCountdown, 1);
      wr8(rdram, c + ch::kReleaseFrom, rd8(rdram, c + ch::kEnvLevel));
      wr32(rdram, c + ch::kReleaseTime, rd32(rdram, c + ch::kClock));
    }
    return;
  }
  const uint32_t key_map = rd32(rdram, c + ch::kKeyMap);
  // With a key map the note is an index, not a pitch. Its entry supplies the sound, the envelope
  // number, the pan and the note really played. The envelope table belongs to the song, so a key
  // map needs kSong to be set.
  if (key_map != 0) {
    const uint32_t entry = key_map + song::kKeyMapSize * note;
    wr16(rdram, c + ch::kSound, rd16(rdram, entry));
    const uint32_t e = rd32(rdram, s + song::kEnvelopes) + song::kEnvelopeSize * rd16(rdram, entry + 2);
    uint8_t bytes[7];
    for (uint32_t i = 0; i < 7; ++i) bytes[i] = rd8(rdram, e + i);
    set_envelope(rdram, c, bytes, rdd(rdram, player_data::kKeyMapEnvelopeK));
    // The entry's pan spans 0 to 255 and the channel's 0 to 127, so 0x80 becomes 64, the centre.
    wr8(rdram, c + ch::kPan, rd8(rdram, entry + 4) >> 1);
    note = rd8(rdram, entry + 5);
  }
  // A legato note keeps the running envelope. Otherwise the start needs kNoteStart and kNoteEnd,
  // and any envelope from the key map, all of which are set by now.
  if (rd8(rdram, c + ch::kLegato) == 0) call(rdram, ctx, kStartChannelEnvelope, {c});
  if (rd8(rdram, c + ch::kPanSpeed) != 0) call(rdram, ctx, kStartAutoPan, {c});

  // The map turns the channel's sound number into a wave number, which then indexes both the
  // bank's wave table and its tunings. Without a song the map comes from the cue block.
  const uint32_t map = s != 0 ? rd32(rdram, s + song::kWaveMap) : rd32(rdram, rd32(rdram, c + ch::kCueBlock) + cue_block::kWaveMap);
  const uint32_t wave = rd16(rdram, map + 2u * rd16(rdram, c + ch::kSound));
  const uint32_t b = rd32(rdram, c + ch::kBank);
  // kKeepWave lets the sounding wave run on, so the new note changes only pitch and envelope.
  if (rd8(rdram, c + ch::kKeepWave) == 0) {
    wr32(rdram, c + ch::kWaitingWave, rd32(rdram, rd32(rdram, b + bank::kWaveTables) + 4 * wave));
    if (rd8(rdram, c + ch::kPlaying) != 0 && rd16(rdram, c + ch::kLastVolume) != 0) {
      // The sounding wave fades out over this tick; the new one starts on the next.
      wr16(rdram, c + ch::kLastVolume, 0);
      voice_call(rdram, ctx, v, kSetVoiceVolume, {0, tick_length(rdram)});
    } else {
      call(rdram, ctx, kStartChannelVoice, {c, sx(v)});
    }
  }
  const float tuning = rdf(rdram, rd32(rdram, b + bank::kTunings) + 4 * wave);
  // kNoTranspose works as 0 or 1 and cancels the transposition by multiplying it. The byte is
  // signed: F4 lowers the note by 12.
  const uint32_t use = 1u - rd8(rdram, c + ch::kNoTranspose);
  const int8_t transpose = static_cast<int8_t>((static_cast<uint32_t>(static_cast<int8_t>(rd8(rdram, c + ch::kTranspose))) * use) & 0xFF);
  wrf(rdram, c + ch::kTargetPitch, static_cast<float>(note) + tuning + static_cast<float>(transpose));

  // Only a change of kMix is sent; reset leaves kLastMix at FF. The mix is squeezed into the range
  // from the floor to 128: with floor 32, a mix of 64 gives 32 + (64 * 96 >> 7) = 80, and 128
  // gives 128.
  const uint8_t mix = rd8(rdram, c + ch::kMix);
  if (mix != rd8(rdram, c + ch::kLastMix)) {
    wr8(rdram, c + ch::kLastMix, mix);
    const uint32_t floor = rd8(rdram, c + ch::kMixFloor);
    voice_call(rdram, ctx, v, kSetVoiceEffectMix, {(floor + ((mix * (128 - floor)) >> 7)) & 0xFF});
  }
}

void startChannelVoice(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t c = arg(ctx, 0);
  const int32_t v = static_cast<int32_t>(arg(ctx, 1));
  // kPlaying survives a channel reset, so a voice still sounding for the channel's former owner is
  // stopped here before the new wave starts.
  if (rd8(rdram, c + ch::kPlaying) != 0) voice_call(rdram, ctx, v, kStopSynthVoice);
  wr8(rdram, c + ch::kPlaying, 1);
  voice_call(rdram, ctx, v, kStartSynthVoice, {rd32(rdram, c + ch::kWaitingWave)});
  // Clearing this lets the tick send pitch and volume to the voice again.
  wr32(rdram, c + ch::kWaitingWave, 0);
}

// ---- what is sent to the voice --------------------------------------------------------------------

void updateChannelVolume(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t c = arg(ctx, 0);
  const int32_t v = static_cast<int32_t>(arg(ctx, 1));
  // Four factors multiply: track volume, envelope level, velocity and channel level, where 128 is
  // the neutral level. Three times 127 at level 128 gives 32005 after the shift, just below the
  // cap; higher levels are cut to 7FFF.
  const uint32_t product = uint32_t{rd8(rdram, c + ch::kVolume)} * rd8(rdram, c + ch::kEnvLevel) *
                           rd8(rdram, c + ch::kVelocity) * sx(rds16(rdram, c + ch::kLevel));
  uint32_t volume = product >> 13;
  if (volume > 0x7FFF) volume = 0x7FFF;
  const bool cue = rd32(rdram, c + ch::kCueBlock) != 0;
  // The master volume is a fraction of 0x8000: 32005 at a master of 4000 hex becomes 16002. Having
  // a cue block decides between the effects and the music volume.
  volume *= rd16(rdram, cue ? player::kEffectsVolume : player::kMusicVolume);
  const int32_t release = rds32(rdram, c + ch::kReleaseLeft);
  if (release != -1) {
    // Scales by the share of the fade still left: 16002 with 30 of 60 ticks to go gives 8001.
    // Shifting down before the multiply leaves room in 32 bits for the tick count.
    volume = div_u32((volume >> 15) * sx(release), rd32(rdram, c + ch::kReleaseLength), kUpdateChannelVolume.vram);
  } else {
    volume >>= 15;
  }
  // The voice hears only of changes. Reset stores FFFF, which no computed volume reaches, so a
  // fresh channel's first volume is sent in any case.
  if (volume != rd16(rdram, c + ch::kLastVolume)) {
    wr16(rdram, c + ch::kLastVolume, static_cast<uint16_t>(volume));
    voice_call(rdram, ctx, v, kSetVoiceVolume, {sx(static_cast<int16_t>(volume)), tick_length(rdram)});
  }
  // The factor's neutral value is 128: pan 64 stays 64, and a factor of 64 makes it 32. The result
  // has 7 bits, so reset's FF in kLastPan also forces the first send.
  const uint8_t pan = static_cast<uint8_t>((rds16(rdram, c + ch::kPanFactor) * rd8(rdram, c + ch::kPan)) >> 7) & 0x7F;
  if (pan != rd8(rdram, c + ch::kLastPan)) {
    wr8(rdram, c + ch::kLastPan, pan);
    voice_call(rdram, ctx, v, kSetVoicePan, {pan});
  }
}

void updateChannelPitch(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x28);
  const uint32_t c = arg(ctx, 0);
  const int32_t v = static_cast<int32_t>(arg(ctx, 1));
  // The offset travels as raw float bits in an integer argument register, matching the float_bits
  // in the tick.
  const float offset = bits_float(arg(ctx, 2));
  const float target = rdf(rdram, c + ch::kTargetPitch);
  float pitch = target;
  const uint8_t glide = rd8(rdram, c + ch::kGlide);
  // Moves in a straight line from the old pitch to the target: from 60 to 64 with a glide of 8,
  // elapsed 2 gives 60 + 2 * 4 / 8 = 61. Past the glide's length the target itself is stored, so
  // the next note glides from there.
  if (glide != 0) {
    const uint16_t elapsed = rd16(rdram, c + ch::kElapsed);
    if (glide < elapsed) {
      wrf(rdram, c + ch::kGlidePitch, target);
    } else {
      const float from = rdf(rdram, c + ch::kGlideFrom);
      wrf(rdram, c + ch::kGlidePitch, from + static_cast<float>(elapsed) * ((target - from) / static_cast<float>(glide)));
    }
    pitch = rdf(rdram, c + ch::kGlidePitch);
  }
  pitch = offset + rdf(rdram, c + ch::kBend) + pitch;
  // An unchanged pitch costs neither the ratio nor a voice call. Anything that replaces the
  // voice's pitch elsewhere has to change kLastPitch too, or the next equal pitch is not sent.
  if (pitch == rdf(rdram, c + ch::kLastPitch)) return;
  wrf(rdram, c + ch::kLastPitch, pitch);
  quorl::set_fpr_f32(ctx, 12, static_cast<float>(static_cast<double>(pitch) * rdd(rdram, player_data::kSemitoneScale)));
  float ratio = call_float(rdram, ctx, kPitchRatio, {});
  // Above the limit the ratio is pinned to 2 and the velocity cleared. updateChannelVolume runs
  // next in the tick and multiplies by that 0, so the note is silent until read_note sets a new
  // velocity.
  if (static_cast<double>(ratio) > rdd(rdram, player_data::kRatioLimit)) {
    ratio = 2.0f;
    wr8(rdram, c + ch::kVelocity, 0);
  }
  voice_call(rdram, ctx, v, kSetVoicePitch, {float_bits(ratio)});
}

// ---- the envelope ---------------------------------------------------------------------------------

void startChannelEnvelope(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = arg(ctx, 0);
  const uint32_t start = rd32(rdram, c + ch::kNoteStart);
  const uint32_t gate = rd16(rdram, c + ch::kGate);
  uint32_t release;
  // Fixes when the release begins. A held note gets the furthest time that a signed difference
  // still counts as later. A gate counts units from the note's start; without one, the release
  // comes kReleaseLead units before its end.
  if (rd16(rdram, c + ch::kDuration) == player::kHold) {
    release = start + 0x7FFFFFFFu;
  } else if (gate != 0) {
    release = start + gate * player::kUnitClock;
  } else {
    release = rd32(rdram, c + ch::kNoteEnd) - uint32_t{rd16(rdram, c + ch::kReleaseLead)} * player::kUnitClock;
  }
  wr32(rdram, c + ch::kReleaseTime, release);
  wr8(rdram, c + ch::kEnvPhase, ch::kAttack);
  wr8(rdram, c + ch::kEnvLevel, rd8(rdram, c + ch::kEnvStart));
  // The countdown starts at a full period, so the start level stands until kEnvPeriod steps have
  // passed. With a period of 1, the step in the same tick already moves it.
  wr8(rdram, c + ch::kEnvCountdown, rd8(rdram, c + ch::kEnvPeriod));
}

void stepChannelEnvelope(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = arg(ctx, 0);
  const uint32_t clock = rd32(rdram, c + ch::kClock);
  uint8_t phase = rd8(rdram, c + ch::kEnvPhase);
  // Release cuts in from attack, decay or sustain alike. The level is saved because the fade runs
  // from wherever the envelope stood, and the countdown of 1 lets the first release step happen in
  // this call.
  if (before(rd32(rdram, c + ch::kReleaseTime), clock) && phase < ch::kRelease) {
    phase = ch::kRelease;
    wr8(rdram, c + ch::kEnvPhase, phase);
    wr8(rdram, c + ch::kEnvCountdown, 1);
    wr8(rdram, c + ch::kReleaseFrom, rd8(rdram, c + ch::kEnvLevel));
  }
  // The level is worked out once per kEnvPeriod calls; in between it stays as it is.
  const uint8_t left = static_cast<uint8_t>(rd8(rdram, c + ch::kEnvCountdown) - 1);
  wr8(rdram, c + ch::kEnvCountdown, left);
  if (left != 0) return;
  wr8(rdram, c + ch::kEnvCountdown, rd8(rdram, c + ch::kEnvPeriod));

  // Levels come from the time since the phase's origin and not from the previous level, so
  // rounding does not build up. A release is measured from its own start, the other phases from
  // the note.
  const uint32_t start = rd32(rdram, c + (phase == ch::kRelease ? ch::kReleaseTime : ch::kNoteStart));
  uint32_t t = (clock - start) >> 8;
  if (phase == ch::kDecay) t -= rd8(rdram, c + ch::kEnvAttack);
  // Divides by the period through kTimeScale: with period 4 the scale is 256, and t = 10 gives
  // 2560 >> 10 = 2.
  const uint32_t x = (t * rd32(rdram, c + ch::kTimeScale)) >> 10;
  const float fx = static_cast<float>(static_cast<int32_t>(x));
  auto set = [&](uint8_t next_phase, int32_t level) {
    wr8(rdram, c + ch::kEnvPhase, next_phase);
    wr8(rdram, c + ch::kEnvLevel, static_cast<uint8_t>(level));
  };
  switch (phase) {
    case ch::kAttack:
      if (x >= rd8(rdram, c + ch::kEnvAttack)) {
        set(ch::kDecay, rd8(rdram, c + ch::kEnvPeak));
      } else {
        set(phase, rd8(rdram, c + ch::kEnvStart) + quorl::trunc_w_s(fx * rdf(rdram, c + ch::kAttackSlope)));
      }
      break;
    case ch::kDecay:
      if (x >= rd8(rdram, c + ch::kEnvDecay)) {
        set(ch::kSustain, rd8(rdram, c + ch::kEnvSustain));
      } else {
        set(phase, rd8(rdram, c + ch::kEnvPeak) + quorl::trunc_w_s(fx * rdf(rdram, c + ch::kDecaySlope)));
      }
      break;
    case ch::kRelease:
      // The slope is a fraction of the starting level. With reset's length 15 and slope 1/15, a
      // release from 127 has lost 127 * 5 / 15 = 42 at x = 5 and stands at 85. At x = 15 it is
      // finished at level 0.
      if (x >= rd8(rdram, c + ch::kEnvRelease)) {
        set(ch::kFinished, 0);
      } else {
        const uint8_t from = rd8(rdram, c + ch::kReleaseFrom);
        const float faded = static_cast<float>(from) * (fx * rdf(rdram, c + ch::kReleaseSlope));
        set(phase, from - quorl::trunc_w_s(faded));
      }
      break;
    // Sustain ends up here and keeps its level until the release test at the top moves it on.
    default:
      break;
  }
}

// ---- automatic pan, vibrato, trill and the tracks -------------------------------------------------

void startAutoPan(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = arg(ctx, 0);
  // The sweep starts at the note's start and first heads for the further side: a pan of 64 or more
  // begins by falling, a lower one by rising.
  wr8(rdram, c + ch::kPanFraction, 0);
  wr32(rdram, c + ch::kPanTime, rd32(rdram, c + ch::kNoteStart));
  wr8(rdram, c + ch::kPanFalling, rd8(rdram, c + ch::kPan) & 0x40);
}

void stepAutoPan(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = arg(ctx, 0);
  while (before(rd32(rdram, c + ch::kPanTime), rd32(rdram, c + ch::kClock))) {
    // The speed is in 64ths of a pan step per duration unit, with the remainder carried over.
    // Speed 48 gives sums of 48, 96, 80 and 64, so three steps in four units, and the fraction is
    // back at 0.
    const uint32_t sum = uint32_t{rd8(rdram, c + ch::kPanSpeed)} + rd8(rdram, c + ch::kPanFraction);
    wr32(rdram, c + ch::kPanTime, rd32(rdram, c + ch::kPanTime) + player::kUnitClock);
    if (sum < 64) {
      wr8(rdram, c + ch::kPanFraction, static_cast<uint8_t>(sum));
      continue;
    }
    wr8(rdram, c + ch::kPanFraction, sum & 63);
    const uint32_t step = sum >> 6;
    uint8_t pan = rd8(rdram, c + ch::kPan);
    if (rd8(rdram, c + ch::kPanFalling) != 0) {
      pan = static_cast<uint8_t>(pan - step);
      // Going below 0 sets the top bit of the byte, as does going above 127 in the other branch.
      // Either way the pan is held at the edge and the direction turns round.
      if (pan == 0 || (pan & 0x80) != 0) {
        pan = 0;
        wr8(rdram, c + ch::kPanFalling, 0);
      }
    } else {
      pan = static_cast<uint8_t>(pan + step);
      if ((pan & 0x80) != 0) {
        pan = 127;
        wr8(rdram, c + ch::kPanFalling, 1);
      }
    }
    wr8(rdram, c + ch::kPan, pan);
  }
}

// Switches between offset 0 for kTrillBase calls and kTrillInterval for kTrillUpper calls. The
// count drops before the value is returned, so the first run after a note start is one call short:
// base 3 and upper 2 give 0, 0, then the interval twice, then 0 three times.
void stepTrill(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = arg(ctx, 0);
  const uint8_t left = static_cast<uint8_t>(rd8(rdram, c + ch::kTrillLeft) - 1);
  wr8(rdram, c + ch::kTrillLeft, left);
  if (left == 0) {
    if (rd8(rdram, c + ch::kTrillOffset) != 0) {
      wr8(rdram, c + ch::kTrillOffset, 0);
      wr8(rdram, c + ch::kTrillLeft, rd8(rdram, c + ch::kTrillBase));
    } else {
      wr8(rdram, c + ch::kTrillOffset, rd8(rdram, c + ch::kTrillInterval));
      wr8(rdram, c + ch::kTrillLeft, rd8(rdram, c + ch::kTrillUpper));
    }
  }
  quorl::set_fpr_f32(ctx, 0, static_cast<float>(static_cast<int8_t>(rd8(rdram, c + ch::kTrillOffset))));
}

void stepVibrato(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t c = arg(ctx, 0);
  // No vibrato is heard until the note has lasted longer than the delay. The sine's phase then
  // starts near 0 and grows with the time since, so the vibrato sets in without a jump.
  const int32_t d = int32_t{rd16(rdram, c + ch::kElapsed)} - rd8(rdram, c + ch::kVibratoDelay);
  float f = 0.0f;
  if (d > 0) {
    quorl::set_fpr_f32(ctx, 12, static_cast<float>(d) * rdf(rdram, c + ch::kVibratoStep));
    f = rdf(rdram, c + ch::kVibratoDepth) * call_float(rdram, ctx, {kit::kSinf, "sinf"}, {});
    wrf(rdram, c + ch::kVibratoLast, f);
  }
  quorl::set_fpr_f32(ctx, 0, f);
}

void stepVolumeTrack(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = arg(ctx, 0);
  step_track(rdram, c, ch::kVolumeTime, ch::kVolumeTrack, ch::kVolumeHold,
             [&](uint8_t value) { wr8(rdram, c + ch::kVolume, value); });
}

void stepPitchTrack(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = arg(ctx, 0);
  // The value is taken relative to the centre, so a track can bend both ways. With reset's range
  // of 0.03125, a value 32 above the centre raises the pitch by 1.
  step_track(rdram, c, ch::kPitchTime, ch::kPitchTrack, ch::kPitchHold, [&](uint8_t value) {
    const float centred = static_cast<float>(static_cast<double>(value) - rdd(rdram, player_data::kPitchTrackCentre));
    wrf(rdram, c + ch::kPitchValue, centred);
    wrf(rdram, c + ch::kBend, centred * rdf(rdram, c + ch::kBendRange));
  });
}

// ---- arithmetic -----------------------------------------------------------------------------------

void pitchRatio(uint8_t* rdram, quorl_context* ctx) {
  const float x = quorl::fpr_f32(ctx, 12);
  // Zero gives exactly 1, whatever the coefficients hold.
  if (x == 0.0f) {
    quorl::set_fpr_f32(ctx, 0, 1.0f);
    return;
  }
  // Both signs use a degree 6 polynomial in the magnitude of x, each with its own coefficients.
  // For a negative x the first coefficient is divided by the sum, so the ratio falls below 1 as
  // the sum grows.
  const float y = x > 0.0f ? x : -x;
  const uint32_t* coefficients = x > 0.0f ? player_data::kPositive : player_data::kNegative;
  // The powers in single precision, the sum in double.
  double sum = rdd(rdram, coefficients[0]);
  float power = 1.0f;
  for (int i = 1; i < 7; ++i) {
    power = i == 1 ? y : power * y;
    sum += rdd(rdram, coefficients[i]) * static_cast<double>(power);
  }
  const double ratio = x > 0.0f ? sum : rdd(rdram, coefficients[0]) / sum;
  quorl::set_fpr_f32(ctx, 0, static_cast<float>(ratio));
}

void musicRandom(uint8_t* rdram, quorl_context* ctx) {
  uint32_t seed = rd32(rdram, player::kSeed);
  // Eight shifts, each feeding bit 27 back into bit 0. A seed of 0 stays 0, so the generator needs
  // a nonzero seed to vary.
  for (int i = 0; i < 8; ++i) seed = seed << 1 | ((seed >> 27) & 1);
  wr32(rdram, player::kSeed, seed);
  const float n = static_cast<float>(static_cast<int32_t>(arg(ctx, 0)));
  // The seed is taken as signed, so the fraction runs from -0.5 to 0.5 and the result falls on
  // both sides of 0. For n = 10 it lies between -5 and 5: seed 40000000 hex gives 0.25 * 10 = 2.5,
  // cut to 2.
  const float fraction = static_cast<float>(static_cast<int32_t>(seed)) / 65536.0f / 65536.0f;
  set_v0(ctx, sx(quorl::trunc_w_s(fraction * n)));
}

void resetMusicChannel(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = arg(ctx, 0);
  // Saved across the wipe and put back at the end. The voice may still be sounding, and without
  // the flag startChannelVoice would not stop it first.
  const uint8_t playing = rd8(rdram, c + ch::kPlaying);
  for (uint32_t o = 0; o < ch::kSize; o += 4) wr32(rdram, c + o, 0);
  wr32(rdram, c + ch::kReleaseLeft, 0xFFFFFFFFu);
  wrf(rdram, c + ch::kLastPitch, 99.9f);
  wrf(rdram, c + ch::kAttackSlope, 1.0f);
  wrf(rdram, c + ch::kDecaySlope, 1.0f / 255.0f);
  wrf(rdram, c + ch::kReleaseSlope, 1.0f / 15.0f);
  wrf(rdram, c + ch::kBendRange, 0.03125f);
  // A bank selected beforehand wins over the default. startMusicSong clears the selection once all
  // of its channels have been through here.
  const uint32_t selected = rd32(rdram, player::kSelectedBank);
  wr32(rdram, c + ch::kBank, selected != 0 ? selected : rd32(rdram, player::kDefaultBank));
  wr16(rdram, c + ch::kTempoScale, 128);
  wr16(rdram, c + ch::kDuration, 1);
  const uint16_t tempo = base_tempo(rdram);
  wr16(rdram, c + ch::kTempo, tempo);
  wr16(rdram, c + ch::kBaseTempo, tempo);
  wr16(rdram, c + ch::kLevel, 128);
  wr16(rdram, c + ch::kLastVolume, 0xFFFF);
  // One unit left on each track, so its first event is read as soon as the clock passes the start.
  wr16(rdram, c + ch::kVolumeHold, 1);
  wr16(rdram, c + ch::kPitchHold, 1);
  wr16(rdram, c + ch::kPanFactor, 128);
  wr8(rdram, c + ch::kVolume, 0x7F);
  wr8(rdram, c + ch::kPan, 0x40);
  wr8(rdram, c + ch::kLastPan, 0xFF);
  wr8(rdram, c + ch::kEnvPeriod, 1);
  // Peak and sustain are equal, so the default envelope rises to 127 and stays there through decay
  // and sustain until the release.
  wr8(rdram, c + ch::kEnvPeak, 0x7F);
  wr8(rdram, c + ch::kEnvSustain, 0x7F);
  wr8(rdram, c + ch::kEnvAttack, 1);
  wr8(rdram, c + ch::kEnvDecay, 0xFF);
  wr8(rdram, c + ch::kEnvRelease, 0xF);
  wr8(rdram, c + ch::kLastMix, 0xFF);
  // kVelocityBytes was wiped to 0, so a cue's notes carry no velocity byte and play at this value,
  // while take_for_song switches the bytes on.
  wr8(rdram, c + ch::kFixedVelocity, 0x7F);
  wr8(rdram, c + ch::kPlaying, playing);
}

// ---- channel choice -------------------------------------------------------------------------------

void allocSongChannel(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t s = arg(ctx, 0);
  const int32_t track = static_cast<int32_t>(arg(ctx, 1));
  const int32_t count = channel_count(rdram);
  // A paused channel still has a sequence and so is not idle. That keeps the channels just taken
  // for a song from being handed out again to its next track.
  auto idle = [&](int32_t n) { return rd32(rdram, channel_at(rdram, n) + ch::kSequence) == 0; };
  auto pick = [&](int32_t n) { set_v0(ctx, sx(n)); };
  // Track -1 stands for the song's master sequence. It tries the control channels first, which
  // have no voice, and so saves the voiced ones for sound.
  if (track == -1) {
    for (int32_t n = 0; n < player::kControlChannels; ++n) {
      if (idle(n)) return pick(n);
    }
  }
  for (int32_t n = player::kControlChannels; n < count; ++n) {
    if (idle(n)) return pick(n);
  }
  // Songs take cue channels whatever their priority: the least important, the last of equals.
  int32_t cue = -1;
  for (int32_t n = player::kControlChannels; n < count; ++n) {
    const uint32_t c = channel_at(rdram, n);
    if (rd32(rdram, c + ch::kCueBlock) == 0) continue;
    if (cue < 0 || rds32(rdram, c + ch::kPriority) <= rds32(rdram, channel_at(rdram, cue) + ch::kPriority)) cue = n;
  }
  if (cue >= 0) return pick(cue);
  // With no cue left to displace, a channel belonging to another song is taken, the first one
  // found.
  for (int32_t n = player::kControlChannels; n < count; ++n) {
    if (rd32(rdram, channel_at(rdram, n) + ch::kSong) != s) return pick(n);
  }
  const uint32_t sequence = track == -1 ? rd32(rdram, s + song::kMaster)
                                        : rd32(rdram, rd32(rdram, s + song::kSequences) + 4 * sx(track));
  // Here every voiced channel already belongs to this song, so the one playing the same sequence
  // is reused.
  for (int32_t n = player::kControlChannels; n < count; ++n) {
    if (rd32(rdram, channel_at(rdram, n) + ch::kSequenceStart) == sequence) return pick(n);
  }
  // As a last resort the track number wraps round the voiced channels: with 16 of them, track 18
  // lands on the third.
  pick(player::kControlChannels + rem_s32(track, count - player::kControlChannels, kAllocSongChannel.vram));
}

void restartCueOnChannel(uint8_t* rdram, quorl_context* ctx) {
  // All arguments are collected before the Frame opens and before the reset call, as both the
  // stack pointer and the argument registers are needed for that call.
  const uint32_t c = arg(ctx, 0), block = arg(ctx, 1), cue = arg(ctx, 2), level = arg(ctx, 3);
  const uint32_t pan = stack_word(rdram, ctx, 0), priority = stack_word(rdram, ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  set_v0(ctx, take_for_cue(rdram, ctx, c, block, cue, level, pan, priority));
}

void startMusicCue(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t block = arg(ctx, 0), cue = arg(ctx, 1), level = arg(ctx, 2), pan = arg(ctx, 3);
  int32_t priority = static_cast<int32_t>(stack_word(rdram, ctx, 0));
  Frame frame(rdram, ctx, 0x30);
  // -1 asks for the cue's own priority, the second word of its entry.
  if (priority == -1) priority = rds32(rdram, block + cue_block::kCues + cue_block::kCueSize * cue + 4);
  const int32_t count = channel_count(rdram);
  int32_t taken = -1, weakest = -1;
  // The first idle channel ends the search at once. Until then the weakest cue no more important
  // than this one is remembered, the first among equals. Channels playing songs are never
  // candidates.
  for (int32_t n = player::kControlChannels; n < count && taken < 0; ++n) {
    const uint32_t c = channel_at(rdram, n);
    if (rd32(rdram, c + ch::kSequence) == 0) {
      taken = n;
    } else if (rd32(rdram, c + ch::kCueBlock) != 0) {
      const int32_t p = rds32(rdram, c + ch::kPriority);
      if (p <= priority && (weakest < 0 || p < rds32(rdram, channel_at(rdram, weakest) + ch::kPriority))) weakest = n;
    }
  }
  // An equal priority does not displace a running cue. With channels at 5, 3 and 3, a new cue of
  // priority 4 takes the first 3, while one of priority 3 is turned down and 0 is returned.
  if (taken < 0 && weakest >= 0 && rds32(rdram, channel_at(rdram, weakest) + ch::kPriority) < priority) taken = weakest;
  if (taken < 0) {
    set_v0(ctx, 0);
    return;
  }
  set_v0(ctx, take_for_cue(rdram, ctx, channel_at(rdram, taken), block, cue, level, pan, sx(priority)));
}

void startMusicSong(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x30);
  const uint32_t s = arg(ctx, 0);
  const int32_t tracks = rds32(rdram, s + song::kTracks);
  // Song data starts out with offsets from its own beginning. They become addresses on the first
  // start only. The header words go first, because the lists whose entries follow are reached
  // through them.
  if (rds32(rdram, s + song::kRelocated) == 0) {
    wr32(rdram, s + song::kRelocated, 1);
    for (uint32_t o = song::kSequences; o <= song::kMaster; o += 4) relocated(rdram, s + o, s);
    for (uint32_t o : {song::kSequences, song::kVolumeTracks, song::kPitchTracks}) {
      const uint32_t list = rd32(rdram, s + o);
      for (int32_t t = 0; t < tracks; ++t) relocated(rdram, list + 4 * sx(t), s);
    }
  }
  // One handle covers the master and every track of this start.
  const uint32_t handle = rd32(rdram, player::kNextHandle);
  wr32(rdram, player::kNextHandle, handle + 1);
  const int32_t master = static_cast<int32_t>(call(rdram, ctx, kAllocSongChannel, {s, 0xFFFFFFFFu}));
  // All channels are taken paused, so a tick leaves them alone until that flag is cleared.
  take_for_song(rdram, ctx, channel_at(rdram, master), s, ch::kPaused | ch::kMaster, handle,
                rd32(rdram, s + song::kMaster));
  for (int32_t t = 0; t < tracks; ++t) {
    const uint32_t sequence = rd32(rdram, rd32(rdram, s + song::kSequences) + 4 * sx(t));
    // An empty track takes no channel, which also means it displaces no cue or other song.
    if (sequence == 0) continue;
    const uint32_t c = channel_at(rdram, static_cast<int32_t>(call(rdram, ctx, kAllocSongChannel, {s, sx(t)})));
    take_for_song(rdram, ctx, c, s, ch::kPaused, handle, sequence);
    const uint32_t volume = rd32(rdram, rd32(rdram, s + song::kVolumeTracks) + 4 * sx(t));
    const uint32_t pitch = rd32(rdram, rd32(rdram, s + song::kPitchTracks) + 4 * sx(t));
    wr32(rdram, c + ch::kVolumeTrackStart, volume);
    wr32(rdram, c + ch::kVolumeTrack, volume);
    wr32(rdram, c + ch::kPitchTrackStart, pitch);
    wr32(rdram, c + ch::kPitchTrack, pitch);
  }
  // The selected bank serves one song. It is cleared only now because each channel's reset above
  // reads it.
  wr32(rdram, player::kSelectedBank, 0);
  set_v0(ctx, handle);
}

}  // namespace game::audio
