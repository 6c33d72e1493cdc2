// The music sequences' command handlers. Each reads its operands after the command byte, changes
// the channel record and gives the address of the next sequence byte; the game data's command
// table decides which byte reaches which handler.
//
// Loops nest four levels deep. A loop end without a loop open, and a fifth loop start, do nothing
// but step over their operands.
#include "game/audio/player.h"
#include "game/audio/reverb.h"
#include "game/console_call.h"

namespace game::audio {
namespace ch = channel;

namespace {

// Handlers take the channel record in a0 and the address of their first operand in a1, and answer
// in v0. A handler that makes a call needs both arguments read first and v0 written last, because
// the call uses the same registers.
uint32_t channel_arg(const quorl_context* ctx) { return quorl::arg_u32(ctx, quorl::r_a0); }
uint32_t operands(const quorl_context* ctx) { return quorl::arg_u32(ctx, quorl::r_a1); }
// Keeps the sign when a signed value goes into a 32-bit register argument: a halfword of -1 is
// passed as 0xFFFFFFFF, not 0xFFFF.
uint32_t sx(int32_t v) { return static_cast<uint32_t>(v); }

// Handlers of one byte field from one byte operand, and of fixed values without operands.
template <uint32_t kField>
void set_byte_operand(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = operands(ctx);
  wr8(rdram, channel_arg(ctx) + kField, rd8(rdram, p));
  set_v0(ctx, p + 1);
}
// With no operands to step over, the operand address itself is the next sequence byte and goes
// back unchanged.
template <uint32_t kField, uint8_t kValue>
void set_byte(uint8_t* rdram, quorl_context* ctx) {
  wr8(rdram, channel_arg(ctx) + kField, kValue);
  set_v0(ctx, operands(ctx));
}
template <uint32_t kField>
void set_varlen(uint8_t* rdram, quorl_context* ctx) {
  // read_varlen moves p past the operand, whose size is known only after reading it, so p must be
  // handed back after the read. The value is cut to 16 bits for the field.
  uint32_t p = operands(ctx);
  wr16(rdram, channel_arg(ctx) + kField, static_cast<uint16_t>(read_varlen(rdram, p)));
  set_v0(ctx, p);
}

// Operand halfwords are high byte first and are put together from single bytes, so they may start
// at an odd address. Bytes 0x01 0x2C give 0x012C, which is 300.
uint16_t read_half(const uint8_t* rdram, uint32_t p) {
  return static_cast<uint16_t>(rd8(rdram, p) << 8 | rd8(rdram, p + 1));
}

// Shared by the table and the inline envelope. Both use the same seven-byte layout and differ in
// where the bytes lie and in which game data double, at address k, goes with them.
void load_envelope(uint8_t* rdram, uint32_t c, uint32_t at, uint32_t k) {
  uint8_t e[7];
  for (uint32_t i = 0; i < 7; ++i) e[i] = rd8(rdram, at + i);
  set_envelope(rdram, c, e, rdd(rdram, k));
}

// Operands are delay, period and amount, a byte each. The inverted form negates the depth and has
// its own divisor and step constants; the step is the constant divided by the period, worked out
// in double before it is narrowed to float.
void vibrato(uint8_t* rdram, quorl_context* ctx, bool inverted) {
  const uint32_t c = channel_arg(ctx), p = operands(ctx);
  const uint8_t period = rd8(rdram, p + 1);
  const double amount = rd8(rdram, p + 2);
  wr8(rdram, c + ch::kVibratoDelay, rd8(rdram, p));
  wr8(rdram, c + ch::kVibratoPeriod, period);
  const double depth = inverted ? -amount / rdd(rdram, player_data::kInvertedDepth)
                                : amount / rdd(rdram, player_data::kVibratoDepth);
  const double step = rdd(rdram, inverted ? player_data::kInvertedStep : player_data::kVibratoStep) / period;
  wrf(rdram, c + ch::kVibratoDepth, static_cast<float>(depth));
  wrf(rdram, c + ch::kVibratoStep, static_cast<float>(step));
  set_v0(ctx, p + 3);
}

// A random value around a base into a byte field: operands r (range) and base.
template <uint32_t kField>
void set_random(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = channel_arg(ctx), p = operands(ctx);
  Frame frame(rdram, ctx, 0x20);
  // The first operand is passed to the random routine as its range, and the second is added to the
  // result. The sum is kept to a byte and wraps: a result of 10 on a base of 250 stores 4.
  const uint32_t r = call(rdram, ctx, kMusicRandom, {rd8(rdram, p)});
  wr8(rdram, c + kField, static_cast<uint8_t>(r + rd8(rdram, p + 1)));
  set_v0(ctx, p + 2);
}

// The bend is a stored product, not worked out on reading, so whatever changes the range or the
// pitch value has to call this afterwards. seqBendRange and seqLoopEnd do.
void refresh_bend(uint8_t* rdram, uint32_t c) {
  wrf(rdram, c + ch::kBend, rdf(rdram, c + ch::kBendRange) * rdf(rdram, c + ch::kPitchValue));
}

}  // namespace

void seqEnvelopeFromTable(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = channel_arg(ctx);
  uint32_t p = operands(ctx);
  const uint32_t n = read_varlen(rdram, p);
  // The envelope table belongs to the channel's song, so the same number can select different
  // envelopes in different songs.
  const uint32_t table = rd32(rdram, rd32(rdram, c + ch::kSong) + song::kEnvelopes);
  load_envelope(rdram, c, table + song::kEnvelopeSize * n, player_data::kTableEnvelopeK);
  set_v0(ctx, p);
}

// Clears the links that tie the channel to its song, cue and handle, so seqTempo's song match and
// seqPlayCue's handle match pass it by from now on. It returns 0 instead of an address, as there
// is no next byte.
void seqEnd(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = channel_arg(ctx);
  for (uint32_t o : {ch::kVolumeTrack, ch::kPitchTrack, ch::kSong, ch::kCueBlock, ch::kHandle, ch::kWaitingWave}) {
    wr32(rdram, c + o, 0);
  }
  set_v0(ctx, 0);
}

void seqSetSound(uint8_t* rdram, quorl_context* ctx) { set_varlen<ch::kSound>(rdram, ctx); }

void seqGlide(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = channel_arg(ctx), p = operands(ctx);
  const uint8_t t = rd8(rdram, p);
  wr8(rdram, c + ch::kGlide, t);
  // A nonzero time seeds the glide pitch with the current target pitch. An operand of 0 stores the
  // same value as seqGlideOff and leaves the glide pitch alone.
  if (t != 0) wrf(rdram, c + ch::kGlidePitch, rdf(rdram, c + ch::kTargetPitch));
  set_v0(ctx, p + 1);
}

void seqGlideOff(uint8_t* rdram, quorl_context* ctx) { set_byte<ch::kGlide, 0>(rdram, ctx); }

void seqEnvelope(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = operands(ctx);
  load_envelope(rdram, channel_arg(ctx), p, player_data::kInlineEnvelopeK);
  set_v0(ctx, p + 7);
}

// Turns the tempo byte into a step per tick by integer division, dropping fractions. On a cue's
// channel it sets that channel alone; otherwise it sets every channel playing the same song.
void seqTempo(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = channel_arg(ctx), p = operands(ctx);
  const int32_t rate = rds32(rdram, player::kTickRate);
  const int32_t s = div_s32(rd8(rdram, p) * player::kClockPerSecond / 120, rate, kSeqTempo.vram);
  if (rd32(rdram, c + ch::kCueBlock) != 0) {
    wr16(rdram, c + ch::kTempo, static_cast<uint16_t>(s));
  } else {
    const uint32_t own = rd32(rdram, c + ch::kSong);
    // The scale is in 128ths, so 128 leaves the tempo as it is: a step of 100 with a scale of 64
    // gives 6400 >> 7 = 50. The caller's scale is applied to all channels of the song.
    const uint32_t scaled = (sx(s) * rd16(rdram, c + ch::kTempoScale)) >> 7;
    const int32_t count = channel_count(rdram);
    for (int32_t n = 0; n < count; ++n) {
      const uint32_t other = channel_at(rdram, n);
      if (rd32(rdram, other + ch::kSong) != own) continue;
      // The unscaled step is kept beside the scaled one, so the scale can be applied again without
      // building up rounding. The loop reaches the calling channel too, since its song matches
      // itself.
      wr16(rdram, other + ch::kBaseTempo, static_cast<uint16_t>(s));
      wr16(rdram, other + ch::kTempo, static_cast<uint16_t>(scaled));
    }
  }
  set_v0(ctx, p + 1);
}

// Release lead and gate exclude each other: this command and seqGate each zero the other's field,
// so the later one wins.
void seqReleaseLead(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = channel_arg(ctx), p = operands(ctx);
  wr16(rdram, c + ch::kReleaseLead, rd8(rdram, p));
  wr16(rdram, c + ch::kGate, 0);
  set_v0(ctx, p + 1);
}

void seqGate(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = channel_arg(ctx), p = operands(ctx);
  wr16(rdram, c + ch::kGate, read_half(rdram, p));
  wr16(rdram, c + ch::kReleaseLead, 0);
  set_v0(ctx, p + 2);
}

void seqVibrato(uint8_t* rdram, quorl_context* ctx) { vibrato(rdram, ctx, false); }
void seqVibratoInverted(uint8_t* rdram, quorl_context* ctx) { vibrato(rdram, ctx, true); }

// Depth and step keep their old values; a period of 0 together with a cleared last value is what
// marks vibrato as off here.
void seqVibratoOff(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = channel_arg(ctx);
  wr8(rdram, c + ch::kVibratoPeriod, 0);
  wrf(rdram, c + ch::kVibratoLast, 0.0f);
  set_v0(ctx, operands(ctx));
}

void seqFixedLength(uint8_t* rdram, quorl_context* ctx) { set_varlen<ch::kFixedLength>(rdram, ctx); }
void seqExplicitLength(uint8_t* rdram, quorl_context* ctx) { set_byte<ch::kOneShot, 1>(rdram, ctx); }
void seqTranspose(uint8_t* rdram, quorl_context* ctx) { set_byte_operand<ch::kTranspose>(rdram, ctx); }
void seqIgnoreTranspose(uint8_t* rdram, quorl_context* ctx) { set_byte<ch::kNoTranspose, 1>(rdram, ctx); }

void seqFineTune(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = channel_arg(ctx), p = operands(ctx);
  // The operand is signed: 0xFF is -1 and tunes down.
  const double f = static_cast<int8_t>(rd8(rdram, p));
  const float g = static_cast<float>(f / rdd(rdram, player_data::kFineTuneDivisor));
  // The pitch offset is a sum that includes the fine tune, so the old share is taken out before
  // the new one goes in, and repeated commands do not add up. With an offset of 3.5, an old share
  // of 0.5 and a new one of 0.25, the result is 3.25. This must run before kFineTune is
  // overwritten.
  wrf(rdram, c + ch::kPitchOffset, rdf(rdram, c + ch::kPitchOffset) - rdf(rdram, c + ch::kFineTune) + g);
  wrf(rdram, c + ch::kFineTune, g);
  set_v0(ctx, p + 1);
}

void seqLegatoOn(uint8_t* rdram, quorl_context* ctx) { set_byte<ch::kLegato, 1>(rdram, ctx); }
void seqLegatoOff(uint8_t* rdram, quorl_context* ctx) { set_byte<ch::kLegato, 0>(rdram, ctx); }
void seqKeepWaveOn(uint8_t* rdram, quorl_context* ctx) { set_byte<ch::kKeepWave, 1>(rdram, ctx); }
void seqKeepWaveOff(uint8_t* rdram, quorl_context* ctx) { set_byte<ch::kKeepWave, 0>(rdram, ctx); }

void seqLoopStart(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = channel_arg(ctx), p = operands(ctx);
  const uint32_t d = rd8(rdram, c + ch::kLoopDepth);
  // The depth is also the index of the first free level, so valid slots are 0 to kLoopLevels - 1
  // and a full stack is left untouched.
  if (d < ch::kLoopLevels) {
    wr8(rdram, c + ch::kLoopRepeats + d, rd8(rdram, p));
    wr32(rdram, c + ch::kLoopBody + 4 * d, p + 1);
    // Track positions, volume, pitch value and holds are saved along with the body address, so
    // each pass starts from the same state. The pitch value is a float copied as a raw word, which
    // keeps its bits exact.
    wr32(rdram, c + ch::kLoopVolumeTrack + 4 * d, rd32(rdram, c + ch::kVolumeTrack));
    wr32(rdram, c + ch::kLoopPitchTrack + 4 * d, rd32(rdram, c + ch::kPitchTrack));
    wr8(rdram, c + ch::kLoopVolume + d, rd8(rdram, c + ch::kVolume));
    wr32(rdram, c + ch::kLoopPitchValue + 4 * d, rd32(rdram, c + ch::kPitchValue));
    wr16(rdram, c + ch::kLoopVolumeHold + 2 * d, rd16(rdram, c + ch::kVolumeHold));
    wr16(rdram, c + ch::kLoopPitchHold + 2 * d, rd16(rdram, c + ch::kPitchHold));
    wr8(rdram, c + ch::kLoopDepth, static_cast<uint8_t>(d + 1));
  }
  set_v0(ctx, p + 1);
}

void seqLoopEnd(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = channel_arg(ctx), p = operands(ctx);
  const uint32_t depth = rd8(rdram, c + ch::kLoopDepth);
  if (depth == 0) {
    set_v0(ctx, p);
    return;
  }
  const uint32_t i = depth - 1;
  uint8_t repeats = rd8(rdram, c + ch::kLoopRepeats + i);
  // A count of 255 never runs down, so the loop is endless. Otherwise the count is the number of
  // passes: with 2, the first end leaves 1 and jumps back, and the second leaves 0 and goes on. A
  // count of 0 wraps to 255 at the first end and is endless from then on.
  if (repeats != 255) {
    repeats = static_cast<uint8_t>(repeats - 1);
    wr8(rdram, c + ch::kLoopRepeats + i, repeats);
    if (repeats == 0) {
      // The last pass only drops the level; volume, pitch and tracks carry on from where the body
      // left them.
      wr8(rdram, c + ch::kLoopDepth, static_cast<uint8_t>(i));
      set_v0(ctx, p);
      return;
    }
  }
  wr32(rdram, c + ch::kVolumeTrack, rd32(rdram, c + ch::kLoopVolumeTrack + 4 * i));
  wr32(rdram, c + ch::kPitchTrack, rd32(rdram, c + ch::kLoopPitchTrack + 4 * i));
  wr8(rdram, c + ch::kVolume, rd8(rdram, c + ch::kLoopVolume + i));
  wr32(rdram, c + ch::kPitchValue, rd32(rdram, c + ch::kLoopPitchValue + 4 * i));
  wr16(rdram, c + ch::kVolumeHold, rd16(rdram, c + ch::kLoopVolumeHold + 2 * i));
  wr16(rdram, c + ch::kPitchHold, rd16(rdram, c + ch::kLoopPitchHold + 2 * i));
  // The bend still reflects the end of the body, so it is worked out again from the restored pitch
  // value and the current range, which loops do not save.
  refresh_bend(rdram, c);
  set_v0(ctx, rd32(rdram, c + ch::kLoopBody + 4 * i));
}

void seqTrill(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = channel_arg(ctx), p = operands(ctx);
  wr8(rdram, c + ch::kTrillInterval, rd8(rdram, p));
  wr8(rdram, c + ch::kTrillUpper, rd8(rdram, p + 1));
  wr8(rdram, c + ch::kTrillBase, rd8(rdram, p + 2));
  set_v0(ctx, p + 3);
}

// A zero upper value is the off mark, so a seqTrill whose second operand is 0 stores the same
// mark. Interval and base are kept.
void seqTrillOff(uint8_t* rdram, quorl_context* ctx) { set_byte<ch::kTrillUpper, 0>(rdram, ctx); }
void seqVelocityBytesOn(uint8_t* rdram, quorl_context* ctx) { set_byte<ch::kVelocityBytes, 1>(rdram, ctx); }
void seqVelocityBytesOff(uint8_t* rdram, quorl_context* ctx) { set_byte<ch::kVelocityBytes, 0>(rdram, ctx); }

// Velocity bytes are switched off along with setting the value, whereas seqVelocityBytesOff
// returns to the fixed velocity set earlier.
void seqFixedVelocity(uint8_t* rdram, quorl_context* ctx) {
  wr8(rdram, channel_arg(ctx) + ch::kVelocityBytes, 0);
  set_byte_operand<ch::kFixedVelocity>(rdram, ctx);
}

void seqPan(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = operands(ctx);
  // The operand spans 0 to 255 and the field 0 to 127, so 200 is stored as 100. seqRandomPan
  // stores its result without halving, so its operands are already on the field's scale.
  wr8(rdram, channel_arg(ctx) + ch::kPan, (rd8(rdram, p) >> 1) & 0x7F);
  set_v0(ctx, p + 1);
}

// The operands have no effect but must be stepped over, or they would be taken for commands.
void seqSkip2(uint8_t*, quorl_context* ctx) { set_v0(ctx, operands(ctx) + 2); }

void seqKeyMap(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = channel_arg(ctx);
  uint32_t p = operands(ctx);
  const uint32_t n = read_varlen(rdram, p);
  // The channel holds the address of the chosen map inside the song's data, not a copy; 0, as
  // seqKeyMapOff writes, stands for no map.
  wr32(rdram, c + ch::kKeyMap, rd32(rdram, rd32(rdram, c + ch::kSong) + song::kKeyMaps) + song::kKeyMapSize * n);
  set_v0(ctx, p);
}

void seqKeyMapOff(uint8_t* rdram, quorl_context* ctx) {
  wr32(rdram, channel_arg(ctx) + ch::kKeyMap, 0);
  set_v0(ctx, operands(ctx));
}

void seqSkip1(uint8_t*, quorl_context* ctx) { set_v0(ctx, operands(ctx) + 1); }

// Operands are three halfword offsets: sequence, volume track, pitch track. Each counts from the
// start of its own stream rather than the current position, and is unsigned, so it reaches 65535
// bytes at most. Loop levels stay open across the jump.
void seqJump(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = channel_arg(ctx), p = operands(ctx);
  wr32(rdram, c + ch::kVolumeTrack, rd32(rdram, c + ch::kVolumeTrackStart) + read_half(rdram, p + 2));
  // A hold of 1 replaces what was left of the hold at the old track position.
  wr16(rdram, c + ch::kVolumeHold, 1);
  wr32(rdram, c + ch::kPitchTrack, rd32(rdram, c + ch::kPitchTrackStart) + read_half(rdram, p + 4));
  wr16(rdram, c + ch::kPitchHold, 1);
  set_v0(ctx, rd32(rdram, c + ch::kSequenceStart) + read_half(rdram, p));
}

void seqEffectMix(uint8_t* rdram, quorl_context* ctx) { set_byte_operand<ch::kMix>(rdram, ctx); }
void seqRandomTranspose(uint8_t* rdram, quorl_context* ctx) { set_random<ch::kTranspose>(rdram, ctx); }
void seqRandomVolume(uint8_t* rdram, quorl_context* ctx) { set_random<ch::kVolume>(rdram, ctx); }
void seqRandomPan(uint8_t* rdram, quorl_context* ctx) { set_random<ch::kPan>(rdram, ctx); }
void seqVolume(uint8_t* rdram, quorl_context* ctx) { set_byte_operand<ch::kVolume>(rdram, ctx); }

void seqPlayCue(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = channel_arg(ctx);
  uint32_t p = operands(ctx);
  const uint32_t n = read_varlen(rdram, p);
  Frame frame(rdram, ctx, 0x28);
  // The caller's priority is raised for the start, so the sub-cue may take any cue channel of at
  // most the caller's own priority but never the caller itself.
  wr32(rdram, c + ch::kPriority, rd32(rdram, c + ch::kPriority) + 1);
  const uint32_t handle =
      call(rdram, ctx, kStartMusicCue,
           {rd32(rdram, c + ch::kCueBlock), n, sx(rds16(rdram, c + ch::kLevel)), sx(rds16(rdram, c + ch::kPanFactor))},
           {rd32(rdram, c + ch::kPriority)});
  // The raise is undone whether or not the cue started, so repeated commands do not push the
  // priority up.
  wr32(rdram, c + ch::kPriority, rd32(rdram, c + ch::kPriority) - 1);
  // A handle of 0 means no cue started, so there is nothing to take over.
  if (handle != 0) {
    // The sub-cue belongs to the caller: the caller's handle reaches it.
    const int32_t count = channel_count(rdram);
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t other = channel_at(rdram, i);
      // A cue may occupy several channels, so the search goes on after a match. Rewritten channels
      // carry the caller's handle and bank.
      if (rd32(rdram, other + ch::kHandle) != handle) continue;
      wr32(rdram, other + ch::kHandle, rd32(rdram, c + ch::kHandle));
      wr32(rdram, other + ch::kBank, rd32(rdram, c + ch::kBank));
    }
  }
  set_v0(ctx, p);
}

void seqBendRange(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = channel_arg(ctx), p = operands(ctx);
  wrf(rdram, c + ch::kBendRange, static_cast<float>(rd8(rdram, p) * rdd(rdram, player_data::kBendScale)));
  // Applied at once, so a bend already in progress takes the new range without waiting for the
  // next pitch change.
  refresh_bend(rdram, c);
  set_v0(ctx, p + 1);
}

void seqAutoPan(uint8_t* rdram, quorl_context* ctx) { set_byte_operand<ch::kPanSpeed>(rdram, ctx); }

void seqReverbPreset(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = operands(ctx);
  // The operand is stepped over whatever the switch says. The result of the selection is not
  // looked at: a refused preset leaves the current reverb in place and the sequence plays on.
  if (rds32(rdram, player::kReverbSwitch) == 1) {
    Frame frame(rdram, ctx, 0x20);
    call(rdram, ctx, kSelectReverbPreset, {rd8(rdram, p)});
  }
  set_v0(ctx, p + 1);
}

void seqMarker(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = channel_arg(ctx);
  uint32_t p = operands(ctx);
  const uint8_t id = rd8(rdram, p++);
  // The value is not used; the read is there to move p past it.
  read_varlen(rdram, p);
  const uint32_t callback = rd32(rdram, player::kEventCallback);
  // Masking both flags and comparing with kMaster tests two things at once: the channel is the
  // master and it is not paused. The callback then gets the channel's handle and the marker's
  // number.
  if ((rd32(rdram, c + ch::kFlags) & (ch::kPaused | ch::kMaster)) == ch::kMaster && callback != 0) {
    Frame frame(rdram, ctx, 0x20);
    call(rdram, ctx, callback, {rd32(rdram, c + ch::kHandle), id});
  }
  set_v0(ctx, p);
}

void seqStreamLength(uint8_t* rdram, quorl_context* ctx) {
  // Zero is the value for no fixed length, the same as seqFixedLength with an operand of 0.
  wr16(rdram, channel_arg(ctx) + ch::kFixedLength, 0);
  set_v0(ctx, operands(ctx));
}

}  // namespace game::audio
