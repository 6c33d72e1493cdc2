// The music player's entry points: its start-up, the registration and relocation of banks and cue
// blocks, cue and song starts, steering and stopping by SoundHandle, and the command ring through
// which pause, resume and reverb changes reach the next tick.
//
// A handle of 0 matches no channel.
#include <cstdio>

#include "game/audio/audio_manager.h"
#include "game/audio/contract.h"
#include "game/audio/player.h"
#include "game/audio/reverb.h"
#include "game/audio/synth.h"
#include "game/console_call.h"
#include "game/hooks.h"

namespace game::audio {
namespace ch = channel;

namespace {

// Covers the argument registers only. A fifth argument lies on the guest stack and is read with
// stack_word, as musicPlayerPlayCueAt does for its priority.
uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
// Keeps the bit pattern, so -1 becomes 0xFFFFFFFF, and lets signed counts and indices enter the
// unsigned address arithmetic.
uint32_t sx(int32_t v) { return static_cast<uint32_t>(v); }


// The channels of a handle (none for handle 0), each given to `f`; how many there were.
template <typename F>
uint32_t for_handle(uint8_t* rdram, uint32_t handle, F f) {
  // Without this test, a channel whose handle word is 0 would match.
  if (handle == 0) return 0;
  uint32_t n = 0;
  for (int32_t i = 0; i < channel_count(rdram); ++i) {
    const uint32_t c = channel_at(rdram, i);
    if (rd32(rdram, c + ch::kHandle) != handle) continue;
    f(c);
    ++n;
  }
  return n;
}

// The first channel of a handle, 0 when none.
uint32_t first_of(const uint8_t* rdram, uint32_t handle) {
  if (handle == 0) return 0;
  for (int32_t i = 0; i < channel_count(rdram); ++i) {
    const uint32_t c = channel_at(rdram, i);
    if (rd32(rdram, c + ch::kHandle) == handle) return c;
  }
  return 0;
}

// A channel set to release over `ticks`; channels already releasing keep their release, and a
// paused one stops on the next tick.
bool release(uint8_t* rdram, uint32_t c, int32_t ticks) {
  // A kReleaseLeft of -1 means that no release is running. A stop over 100 ticks followed by one
  // over 0 ticks therefore keeps the 100: the second call returns false and writes nothing.
  if (rds32(rdram, c + ch::kReleaseLeft) != -1) return false;
  const uint32_t flags = rd32(rdram, c + ch::kFlags);
  // The requested length is ignored here. The pause bit is cleared directly, not through the
  // command ring, together with setting the release.
  if ((flags & ch::kPaused) != 0) {
    wr32(rdram, c + ch::kReleaseLength, 1);
    wr32(rdram, c + ch::kReleaseLeft, 0);
    wr32(rdram, c + ch::kFlags, flags & ~ch::kPaused);
  } else {
    // The stored length is never 0, even for an immediate stop: ticks of 0 gives length 1 with 0
    // left, the same pair a paused channel gets.
    wr32(rdram, c + ch::kReleaseLength, sx(ticks != 0 ? ticks : 1));
    wr32(rdram, c + ch::kReleaseLeft, sx(ticks));
  }
  return true;
}

// Cue channels need bit 0 of the kinds, song channels bit 1.
bool of_kinds(const uint8_t* rdram, uint32_t c, uint32_t kinds) {
  // A channel without a cue block counts as a song channel, whatever else it holds. Kinds of 3
  // accepts both sorts and 0 accepts none.
  return (kinds & (rd32(rdram, c + ch::kCueBlock) != 0 ? 1u : 2u)) != 0;
}

// The top bit of kRegistered is the mark that relocateMusicBank sets. The test for 0 comes first
// so that no word is read relative to a null bank.
bool registered(const uint8_t* rdram, uint32_t b) {
  return b != 0 && (rd32(rdram, b + bank::kRegistered) & 0x80000000u) != 0;
}

// The cue block of the next cue start: the pending one (used once), else the current one. With
// one, the selected bank falls back to the block's own.
uint32_t cue_block_for_start(uint8_t* rdram) {
  // Reading has side effects: the pending block is used up even if the start then fails, and
  // kSelectedBank may be filled in. The callers must set kSelectedBank back to 0 after the start,
  // or this block's bank would carry over to the next cue.
  uint32_t block = rd32(rdram, player::kPendingBlock);
  if (block != 0) {
    wr32(rdram, player::kPendingBlock, 0);
  } else {
    block = rd32(rdram, player::kCurrentBlock);
  }
  if (block != 0 && rd32(rdram, player::kSelectedBank) == 0) {
    wr32(rdram, player::kSelectedBank, rd32(rdram, block + cue_block::kBank));
  }
  return block;
}

// Builds the 8-byte command in the caller's frame, at 0x18 to 0x1F, so that frame must be at least
// 0x20 bytes. The type goes in the top byte of the first word, where executePlayerCommand reads it
// as a single byte. Returns 0 when the ring is full, else 1.
uint32_t post(uint8_t* rdram, quorl_context* ctx, const Frame& frame, uint8_t type, uint32_t argument) {
  const uint32_t command = frame(0x18);
  wr32(rdram, command, uint32_t{type} << 24);
  wr32(rdram, command + 4, argument);
  return call(rdram, ctx, kPostPlayerCommand, {command});
}

// Steps of a song channel's fast-forward before it counts as one without the marker: a track that
// loops without the marker would run for ever.
constexpr int kFastForwardSteps = 1000000;

// Reads a channel's sequence without sound up to the marker byte with the id: commands run, notes
// only advance the clock. The marker's address, or 0 when the sequence ended without it.
uint32_t fast_forward(uint8_t* rdram, quorl_context* ctx, uint32_t c, uint8_t marker) {
  // A sequence address of 0 means the sequence has ended, whether a command handler returned it or
  // the step limit below stored it.
  for (int steps = 0; rd32(rdram, c + ch::kSequence) != 0; ++steps) {
    if (steps == kFastForwardSteps) {
      std::fprintf(stderr, "Song channel at 0x%08X has no marker %u within %d steps: it stays silent\n", c, marker,
                   kFastForwardSteps);
      wr32(rdram, c + ch::kSequence, 0);
      break;
    }
    const uint32_t p = rd32(rdram, c + ch::kSequence);
    const uint8_t b = rd8(rdram, p);
    // The marker is tested before commands are dispatched, so kSequence still points at it on
    // return and the caller has to step over the marker and its id. A marker with another id goes
    // on through the tests below.
    if (b == player::kMarker && rd8(rdram, p + 1) == marker) return p;
    if (b >= 0x80) {
      // The low seven bits pick a 4-byte table entry: command 0x85 uses entry 5, at offset 20. The
      // handler gets the address after the command byte and returns where the sequence continues.
      const uint32_t handler = rd32(rdram, player::kCommandTable + 4 * (b & 0x7Fu));
      wr32(rdram, c + ch::kSequence, call(rdram, ctx, handler, {c, p + 1}));
      continue;
    }
    read_note(rdram, c);
    // The clock counts in kUnitClock steps per unit of duration, so a note of duration 12 moves it
    // by 12 * kUnitClock.
    wr32(rdram, c + ch::kClock, rd32(rdram, c + ch::kClock) + uint32_t{rd16(rdram, c + ch::kDuration)} * player::kUnitClock);
  }
  return 0;
}

}  // namespace

// ---- set-up and registration ----------------------------------------------------------------------

void musicPlayerInit(uint8_t* rdram, quorl_context* ctx) {
  // The order matters: the heap is set up before the voices, channels and ring are allocated from
  // it, and the bank and block words are cleared before the calls that fill them only when they
  // are 0.
  Frame frame(rdram, ctx, 0x30);
  const uint32_t config = arg(ctx, 0);
  auto cfg = [&](uint32_t o) { return rd32(rdram, config + o); };
  wr32(rdram, manager::kHighHandle, cfg(player_config::kHighHandle));
  wr32(rdram, manager::kDirectSamples, cfg(player_config::kFlags));
  // The control channels come first and have no voice of their own, so there are more channels
  // than voices. With 16 voices and four control channels, count is 20, and 16 voice records are
  // allocated below.
  const int32_t count = static_cast<int32_t>(cfg(player_config::kVoices)) + player::kControlChannels;
  wr32(rdram, player::kChannelCount, sx(count));
  const int32_t rate = rd32(rdram, player::kTvType) == 0 ? 50 : 60;
  wr32(rdram, player::kTickRate, sx(rate));
  // The division drops the remainder: 50 ticks a second give 20000, 60 give 16666.
  wr32(rdram, player::kTickLength, sx(1000000 / rate));
  call(rdram, ctx, kMusicHeapInit, {cfg(player_config::kHeapStart), cfg(player_config::kHeapLength)});
  call(rdram, ctx, kSetAudioScheduler, {cfg(player_config::kScheduler)});
  wr32(rdram, player::kVoices, call(rdram, ctx, kMusicHeapAlloc, {player::kVoiceSize * sx(count - 4)}));
  const uint32_t channels = call(rdram, ctx, kMusicHeapAlloc, {ch::kSize * sx(count)});
  wr32(rdram, player::kChannels, channels);
  wr32(rdram, player::kFirstVoiceChannel, channels + 4 * ch::kSize);
  call(rdram, ctx, kInitPlayerCommandRing, {cfg(player_config::kRingCapacity)});
  // Must precede the bank load: musicPlayerLoadBank makes its bank the default only while
  // kDefaultBank is 0.
  wr32(rdram, player::kSelectedBank, 0);
  wr32(rdram, player::kDefaultBank, 0);
  if (cfg(player_config::kBank) != 0 && cfg(player_config::kBankRom) != 0) {
    call(rdram, ctx, kMusicPlayerLoadBank, {cfg(player_config::kBank), cfg(player_config::kBankRom)});
  }
  // Cleared before the configured cue block is registered, because musicPlayerStart makes a block
  // current only when there is none yet.
  wr32(rdram, player::kPendingBlock, 0);
  wr32(rdram, player::kCurrentBlock, 0);
  if (cfg(player_config::kCueBlock) != 0) call(rdram, ctx, kMusicPlayerStart, {cfg(player_config::kCueBlock)});
  wr32(rdram, player::kEventCallback, 0);
  wr32(rdram, player::kReverbPreset, 2);
  call(rdram, ctx, kStartAudioManager, {config, sx(rate), 2});
  call(rdram, ctx, set_bus_volume_hook, {3, 0x7FFF});
  // Handles begin at 1 because 0 stands for no channel.
  wr32(rdram, player::kNextHandle, 1);
  wr32(rdram, player::kSeed, player::kSeedStart);
  // The client record is filled in completely before it is registered. Its data word points back
  // at the record itself, and its handler is the guest address of the player's tick.
  wr32(rdram, player::kClient + client::kNext, 0);
  wr32(rdram, player::kClient + client::kData, player::kClient);
  wr32(rdram, player::kClient + client::kHandler, kMusicPlayerTick.vram);
  call(rdram, ctx, kRegisterSynthClient, {player::kClient});
  // One settings record in this frame serves every voice claimed in the loop.
  const uint32_t settings = frame(0x20);
  wr16(rdram, settings + voice_config::kPriority, static_cast<uint16_t>(cfg(player_config::kPriority)));
  wr16(rdram, settings + voice_config::kEffectBus, 0);
  wr8(rdram, settings + voice_config::kUnityPitch, 0);
  for (int32_t n = 0; n < count; ++n) {
    const uint32_t c = channel_at(rdram, n);
    wr8(rdram, c + ch::kPlaying, 0);
    call(rdram, ctx, kResetMusicChannel, {c});
    // Channel n is paired with voice n - 4: channel 4 gets voice 0, channel 5 voice 1. The
    // channels before them are only reset.
    if (n >= player::kControlChannels) {
      call(rdram, ctx, kClaimVoice, {rd32(rdram, player::kVoices) + player::kVoiceSize * sx(n - 4), settings});
    }
  }
  call(rdram, ctx, kMusicHeapUsed);
}

// Turns offsets into addresses in place: 0x40 with base 0x80200000 becomes 0x80200040. An entry of
// 0 stays 0, and a count of 0 or less changes nothing. A second run would add the base again, so
// the caller must make sure it happens once.
void relocateWords(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t words = arg(ctx, 0), base = arg(ctx, 1);
  const int32_t count = static_cast<int32_t>(arg(ctx, 2));
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t w = words + 4 * sx(i), v = rd32(rdram, w);
    if (v != 0) wr32(rdram, w, v + base);
  }
}

// Makes a loaded bank usable in place: the bank's own offsets become addresses, sample data
// offsets get the ROM base, and the tuning bytes become floats. None of this may be done twice, so
// a bank whose mark is already set is left alone.
void relocateMusicBank(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x30);
  const uint32_t b = arg(ctx, 0), rom = arg(ctx, 1);
  const uint32_t mark = rd32(rdram, b + bank::kRegistered);
  if ((mark & 0x80000000u) != 0) return;
  wr32(rdram, b + bank::kRegistered, mark | 0x80000000u);
  // Must come first, since the loop and the next relocation follow table addresses stored in the
  // bank.
  call(rdram, ctx, kRelocateWords, {b + bank::kCoarse, b, 3});
  const int32_t waves = rds32(rdram, b + bank::kWaves);
  call(rdram, ctx, kRelocateWords, {rd32(rdram, b + bank::kWaveTables), b, sx(waves)});
  const double divisor = rdd(rdram, player_data::kFineTuneScale);
  for (int32_t i = 0; i < waves; ++i) {
    const uint32_t t = rd32(rdram, b + bank::kTunings) + 4 * sx(i);
    // The signed fine byte sits at the start of the same 4-byte slot that receives the float, so
    // it is read before the write. A coarse byte of 48 means no shift: with a fine byte of 0,
    // coarse 48 stores 0.0 and coarse 60 stores 12.0.
    const float fine = static_cast<float>(static_cast<int8_t>(rd8(rdram, t)) / divisor);
    const int8_t coarse = static_cast<int8_t>(rd8(rdram, rd32(rdram, b + bank::kCoarse) + sx(i)) - 48);
    wrf(rdram, t, fine + static_cast<float>(coarse));
    const uint32_t w = rd32(rdram, rd32(rdram, b + bank::kWaveTables) + 4 * sx(i));
    // Several entries may name the same wave table, and this flag keeps it from being shifted
    // twice. The tuning belongs to the entry, not the table, so it is converted before the skip.
    if (rd8(rdram, w + wave_table::kRelocated) != 0) continue;
    const uint32_t data = rd32(rdram, w + wave_table::kBase);
    // A base with 0xFF in its top byte is kept as it is; any other is an offset that gets the ROM
    // base.
    if ((data >> 24) != 0xFF) wr32(rdram, w + wave_table::kBase, data + rom);
    wr8(rdram, w + wave_table::kRelocated, 1);
    // Loop and book lie in the bank, so they are moved by its address and not by the ROM base. A
    // loop of 0 stays 0, and the book word is touched only for ADPCM tables.
    if (rd32(rdram, w + wave_table::kLoop) != 0) wr32(rdram, w + wave_table::kLoop, rd32(rdram, w + wave_table::kLoop) + b);
    if (rd8(rdram, w + wave_table::kType) == wave_table::kAdpcm) {
      wr32(rdram, w + wave_table::kBook, rd32(rdram, w + wave_table::kBook) + b);
    }
  }
  call(rdram, ctx, kBankRelocated);
}

void musicPlayerLoadBank(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t b = arg(ctx, 0);
  call(rdram, ctx, kRelocateMusicBank, {b, arg(ctx, 1)});
  // The first bank loaded becomes the default; later loads leave it, and musicPlayerSetDefault is
  // the way to change it.
  if (rd32(rdram, player::kDefaultBank) == 0) wr32(rdram, player::kDefaultBank, b);
}

// An unregistered or null bank is ignored. The result is the selection now in force, so a caller
// can compare it with what it asked for. The selection lasts until the next cue start, which
// clears it.
void musicPlayerSelectBank(uint8_t* rdram, quorl_context* ctx) {
  if (registered(rdram, arg(ctx, 0))) wr32(rdram, player::kSelectedBank, arg(ctx, 0));
  set_v0(ctx, rd32(rdram, player::kSelectedBank));
}

// As only registered banks are accepted, a call with 0 does not clear the default.
void musicPlayerSetDefault(uint8_t* rdram, quorl_context* ctx) {
  if (registered(rdram, arg(ctx, 0))) wr32(rdram, player::kDefaultBank, arg(ctx, 0));
}

void musicPlayerGetDefault(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, rd32(rdram, player::kDefaultBank)); }

// Registers a cue block, turning its offsets into addresses once; bit 0 of kRelocated makes a
// repeated call do nothing. The first block registered while none is current becomes the current
// one.
void musicPlayerStart(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t block = arg(ctx, 0);
  if ((rd32(rdram, block + cue_block::kRelocated) & 1) != 0) return;
  if (rd32(rdram, player::kCurrentBlock) == 0) wr32(rdram, player::kCurrentBlock, block);
  wr32(rdram, block + cue_block::kRelocated, 1);
  // Any bank already in the block is dropped, so cueBlockSetBank has to be called after
  // registration.
  wr32(rdram, block + cue_block::kBank, 0);
  wr32(rdram, block + cue_block::kWaveMap, rd32(rdram, block + cue_block::kWaveMap) + block);
  const int32_t cues = rds32(rdram, block + cue_block::kCount);
  for (int32_t i = 0; i < cues; ++i) {
    // Only the first word of each cue entry is an offset. The word after it is the cue's priority
    // and must not be moved.
    const uint32_t w = block + cue_block::kCues + cue_block::kCueSize * sx(i);
    wr32(rdram, w, rd32(rdram, w) + block);
  }
}

// Takes the block unchecked. With 0, cues start only from a pending block until another block is
// set or newly registered.
void musicPlayerSetCurrent(uint8_t* rdram, quorl_context* ctx) { wr32(rdram, player::kCurrentBlock, arg(ctx, 0)); }
void musicPlayerGetCurrent(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, rd32(rdram, player::kCurrentBlock)); }
void musicPlayerSetPending(uint8_t* rdram, quorl_context* ctx) { wr32(rdram, player::kPendingBlock, arg(ctx, 0)); }
void cueBlockGetBank(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, rd32(rdram, arg(ctx, 0) + cue_block::kBank)); }
void cueBlockSetBank(uint8_t* rdram, quorl_context* ctx) { wr32(rdram, arg(ctx, 0) + cue_block::kBank, arg(ctx, 1)); }
void songTrackCount(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, rd32(rdram, arg(ctx, 0) + song::kTracks)); }
void musicPlayerSetTable(uint8_t* rdram, quorl_context* ctx) { wr32(rdram, manager::kHookTable, arg(ctx, 0)); }
void musicPlayerSetEventCallback(uint8_t* rdram, quorl_context* ctx) {
  wr32(rdram, player::kEventCallback, arg(ctx, 0));
}

// ---- playing --------------------------------------------------------------------------------------

void musicPlayerPlayCue(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t cue = arg(ctx, 0);
  const uint32_t block = cue_block_for_start(rdram);
  uint32_t handle = 0;
  // Starts with level and pan both 128. The fifth argument is a priority of -1, the value for
  // which musicPlayerPlayCueAt looks up the cue's own.
  if (block != 0) handle = call(rdram, ctx, kStartMusicCue, {block, cue, 128, 128}, {0xFFFFFFFFu});
  // Cleared even when no block was found, so a bank selection never outlives one play call. The
  // handle is then 0.
  wr32(rdram, player::kSelectedBank, 0);
  set_v0(ctx, handle);
}

void musicPlayerPlayCueAt(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t cue = arg(ctx, 0), level = arg(ctx, 1), pan = arg(ctx, 2), retrigger = arg(ctx, 3);
  // Read before the frame is made, because the frame takes its space from the same guest stack the
  // argument is found on.
  int32_t priority = static_cast<int32_t>(stack_word(rdram, ctx, 0));
  Frame frame(rdram, ctx, 0x28);
  const uint32_t block = cue_block_for_start(rdram);
  uint32_t handle = 0;
  if (block != 0) {
    uint32_t playing = 0;
    // With retrigger set, looks for the first voice channel already assigned this cue from this
    // block, to restart it there. With retrigger 0 the loop does not run and a new start is made.
    for (int32_t n = player::kControlChannels; retrigger != 0 && n < channel_count(rdram) && playing == 0; ++n) {
      const uint32_t c = channel_at(rdram, n);
      if (rd16(rdram, c + ch::kCue) == (cue & 0xFFFF) && rd32(rdram, c + ch::kCueBlock) == block) playing = c;
    }
    if (playing != 0) {
      // Only the restart path resolves -1 here, from the second word of the cue's entry; the start
      // path passes -1 on.
      if (priority == -1) priority = rds32(rdram, block + cue_block::kCues + cue_block::kCueSize * cue + 4);
      handle = call(rdram, ctx, kRestartCueOnChannel, {playing, block, cue, level}, {pan, sx(priority)});
    } else {
      handle = call(rdram, ctx, kStartMusicCue, {block, cue, level, pan}, {sx(priority)});
    }
  }
  wr32(rdram, player::kSelectedBank, 0);
  set_v0(ctx, handle);
}

void musicPlayerRestart(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t handle = call(rdram, ctx, kStartMusicSong, {arg(ctx, 0)});
  // The resume is only queued here. The result is the song's handle, not whether the post
  // succeeded.
  call(rdram, ctx, kMusicPlayerResumeHandle, {handle});
  set_v0(ctx, handle);
}

// Starts a song from a marker: each of its channels is run silently up to the marker, its clock
// and note times are set to match, and only then is the resume posted for them all. Only the low 8
// bits of the marker id count.
void musicPlayerPlaySongAt(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x30);
  const uint32_t s = arg(ctx, 0);
  const uint8_t marker = static_cast<uint8_t>(arg(ctx, 1));
  const uint32_t handle = call(rdram, ctx, kStartMusicSong, {s});
  for (int32_t n = 0; n < channel_count(rdram); ++n) {
    const uint32_t c = channel_at(rdram, n);
    if (rd32(rdram, c + ch::kHandle) != handle || rd32(rdram, c + ch::kSong) != s ||
        rd32(rdram, c + ch::kSequence) == 0) {
      continue;
    }
    const uint32_t found = fast_forward(rdram, ctx, c, marker);
    // The note end is the clock at the marker, taken before the wait is subtracted below.
    wr32(rdram, c + ch::kNoteEnd, rd32(rdram, c + ch::kClock));
    if (found != 0) {
      // Steps over the marker and its id to the variable-length wait behind them. Reading it moves
      // p on to the next sequence byte.
      uint32_t p = found + 2;
      const uint32_t wait = read_varlen(rdram, p);
      wr32(rdram, c + ch::kSequence, p);
      wr16(rdram, c + ch::kElapsed, 0);
      wr16(rdram, c + ch::kDuration, static_cast<uint16_t>(wait));
      // The wait is treated as a note just begun, so the clock goes back by its length. A marker
      // reached at 100 units with a wait of 4 gives a clock and note start of 96 and a note end of
      // 100. Without a marker, start and end are equal.
      wr32(rdram, c + ch::kClock, rd32(rdram, c + ch::kClock) - wait * player::kUnitClock);
    }
    wr32(rdram, c + ch::kNoteStart, rd32(rdram, c + ch::kClock));
    // The fast-forward loop follows only the note sequence, so the volume and pitch tracks are
    // stepped here, once the clock has its final value.
    if (rd32(rdram, c + ch::kVolumeTrack) != 0) call(rdram, ctx, kStepVolumeTrack, {c});
    if (rd32(rdram, c + ch::kPitchTrack) != 0) call(rdram, ctx, kStepPitchTrack, {c});
  }
  call(rdram, ctx, kMusicPlayerResumeHandle, {handle});
  set_v0(ctx, handle);
}

// ---- steering by handle ---------------------------------------------------------------------------

void musicPlayerStopHandle(uint8_t* rdram, quorl_context* ctx) {
  const int32_t ticks = static_cast<int32_t>(arg(ctx, 1));
  uint32_t changed = 0;
  // Counts only channels whose release begins now, so stopping the same handle again during its
  // release returns 0.
  for_handle(rdram, arg(ctx, 0), [&](uint32_t c) { changed += release(rdram, c, ticks) ? 1 : 0; });
  set_v0(ctx, changed);
}

// Kinds is 1 for cues, 2 for songs and 3 for both. Channels with no sequence are passed over.
void musicPlayerStopChannels(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t kinds = arg(ctx, 0);
  const int32_t ticks = static_cast<int32_t>(arg(ctx, 1));
  for (int32_t n = 0; n < channel_count(rdram); ++n) {
    const uint32_t c = channel_at(rdram, n);
    if (rd32(rdram, c + ch::kSequence) != 0 && of_kinds(rdram, c, kinds)) release(rdram, c, ticks);
  }
}

// Counts by handle alone, whether or not a channel still has a sequence; musicPlayerCountActive
// requires one.
void musicPlayerCountHandle(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, for_handle(rdram, arg(ctx, 0), [](uint32_t) {}));
}

void musicPlayerCountActive(uint8_t* rdram, quorl_context* ctx) {
  uint32_t n = 0;
  for (int32_t i = 0; i < channel_count(rdram); ++i) {
    const uint32_t c = channel_at(rdram, i);
    if (rd32(rdram, c + ch::kSequence) != 0 && of_kinds(rdram, c, arg(ctx, 0))) ++n;
  }
  set_v0(ctx, n);
}

void musicPlayerSetHandleLevel(uint8_t* rdram, quorl_context* ctx) {
  const uint16_t level = static_cast<uint16_t>(arg(ctx, 1));
  set_v0(ctx, for_handle(rdram, arg(ctx, 0), [&](uint32_t c) { wr16(rdram, c + ch::kLevel, level); }));
}

void musicPlayerSetHandlePan(uint8_t* rdram, quorl_context* ctx) {
  const uint16_t pan = static_cast<uint16_t>(arg(ctx, 1));
  set_v0(ctx, for_handle(rdram, arg(ctx, 0), [&](uint32_t c) {
           wr16(rdram, c + ch::kPanFactor, pan);
           // Replaces the remembered pan with 0xFF, so a comparison with any pan up to 127 finds a
           // difference.
           wr8(rdram, c + ch::kLastPan, 0xFF);
         }));
}

void musicPlayerSetHandleFloat(uint8_t* rdram, quorl_context* ctx) {
  // The float arrives as raw bits in an integer register and is reinterpreted, not converted.
  const float offset = bits_float(arg(ctx, 1));
  set_v0(ctx, for_handle(rdram, arg(ctx, 0), [&](uint32_t c) {
           // Built from the channel's fine tune and not from the previous offset, so repeated
           // calls replace each other instead of adding up.
           wrf(rdram, c + ch::kPitchOffset, offset + rdf(rdram, c + ch::kFineTune));
         }));
}

void musicPlayerSetHandleTempo(uint8_t* rdram, quorl_context* ctx) {
  int32_t scale = static_cast<int32_t>(arg(ctx, 1));
  scale = scale < 1 ? 1 : scale > 256 ? 256 : scale;
  set_v0(ctx, for_handle(rdram, arg(ctx, 0), [&](uint32_t c) {
           wr16(rdram, c + ch::kTempoScale, static_cast<uint16_t>(scale));
           // A scale of 128 leaves the tempo unchanged: base tempo 120 gives 120, with 256 it
           // gives 240 and with 64 it gives 60. Starting from kBaseTempo keeps repeated calls from
           // compounding.
           wr16(rdram, c + ch::kTempo, static_cast<uint16_t>((rd16(rdram, c + ch::kBaseTempo) * sx(scale)) >> 7));
         }));
}

void musicPlayerSetHandleFxMix(uint8_t* rdram, quorl_context* ctx) {
  int32_t floor = static_cast<int32_t>(arg(ctx, 1));
  // Limited before it is narrowed to a byte: -5 becomes 0 and 300 becomes 127. The 0xFF stored in
  // kLastMix below therefore lies outside the range of the floor.
  floor = floor < 0 ? 0 : floor > 127 ? 127 : floor;
  set_v0(ctx, for_handle(rdram, arg(ctx, 0), [&](uint32_t c) {
           wr8(rdram, c + ch::kMixFloor, static_cast<uint8_t>(floor));
           wr8(rdram, c + ch::kLastMix, 0xFF);
         }));
}

void musicPlayerHandleBank(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = first_of(rdram, arg(ctx, 0));
  set_v0(ctx, c != 0 ? rd32(rdram, c + ch::kBank) : 0);
}

// The first channel of the handle decides. Its song takes precedence over its cue block, and the
// result is 0 when neither is set or no channel matches.
void musicPlayerHandleWaveMap(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = first_of(rdram, arg(ctx, 0));
  uint32_t map = 0;
  if (c != 0) {
    const uint32_t s = rd32(rdram, c + ch::kSong), block = rd32(rdram, c + ch::kCueBlock);
    if (s != 0) {
      map = rd32(rdram, s + song::kWaveMap);
    } else if (block != 0) {
      map = rd32(rdram, block + cue_block::kWaveMap);
    }
  }
  set_v0(ctx, map);
}

void musicPlayerHandleInfo(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = first_of(rdram, arg(ctx, 0));
  uint32_t info = 0;
  if (c != 0) {
    const uint32_t s = rd32(rdram, c + ch::kSong), block = rd32(rdram, c + ch::kCueBlock);
    if (s != 0) {
      info = rd32(rdram, s + song::kInfo);
    } else if (block != 0) {
      info = rd32(rdram, block + cue_block::kInfo);
    }
  }
  set_v0(ctx, info);
}

// ---- the command ring -----------------------------------------------------------------------------

void initPlayerCommandRing(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  int32_t capacity = static_cast<int32_t>(arg(ctx, 0));
  // At 8 bytes an entry the ring takes 512 to 8192 bytes of the music heap. One slot always stays
  // empty, so a capacity of 64 holds 63 commands.
  capacity = capacity < 64 ? 64 : capacity > 1024 ? 1024 : capacity;
  wr32(rdram, player::kRingCapacity, sx(capacity));
  wr32(rdram, player::kRingBase, call(rdram, ctx, kMusicHeapAlloc, {8 * sx(capacity)}));
  wr32(rdram, player::kRingRead, 0);
  wr32(rdram, player::kRingWrite, 0);
}

// Equal read and write positions mean an empty ring, so a write that would make them equal is
// refused with 0, and the command is not stored.
void postPlayerCommand(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t command = arg(ctx, 0);
  const int32_t write = rds32(rdram, player::kRingWrite);
  // Wraps at the end: with capacity 64, a write position of 63 is followed by 0.
  const int32_t next = rem_s32(write + 1, rds32(rdram, player::kRingCapacity), kPostPlayerCommand.vram);
  if (next == rds32(rdram, player::kRingRead)) {
    set_v0(ctx, 0);
    return;
  }
  Frame frame(rdram, ctx, 0x20);
  call(rdram, ctx, kMoveBytes, {rd32(rdram, player::kRingBase) + 8 * sx(write), command, player_command::kSize});
  // Moved on only after the bytes are copied, so the position never covers an entry that has not
  // been filled.
  wr32(rdram, player::kRingWrite, sx(next));
  set_v0(ctx, 1);
}

// The type numbers must match those given to post: 0 pauses, 1 resumes, 2 selects a reverb preset.
// Other types are ignored.
void executePlayerCommand(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  const uint32_t command = arg(ctx, 0);
  const uint32_t argument = rd32(rdram, command + 4);
  switch (rd8(rdram, command)) {
    case 0: call(rdram, ctx, kSetHandleFlagBits, {argument, ~ch::kPaused, ch::kPaused}); break;
    case 1: call(rdram, ctx, kSetHandleFlagBits, {argument, ~ch::kPaused, 0}); break;
    case 2: call(rdram, ctx, kSelectReverbPreset, {argument}); break;
    default: break;
  }
}

void setHandleFlagBits(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t mask = arg(ctx, 1), bits = arg(ctx, 2);
  for_handle(rdram, arg(ctx, 0), [&](uint32_t c) {
    // Bits outside the mask are cleared, then the given bits are set. Flags 5 with a mask of ~4
    // and bits 0 become 1.
    wr32(rdram, c + ch::kFlags, (rd32(rdram, c + ch::kFlags) & mask) | bits);
  });
}

// A result of 1 says only that the command was queued. The flag changes when the command is
// executed, and a handle that matches no channel is not reported.
void musicPlayerPauseHandle(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  set_v0(ctx, post(rdram, ctx, frame, 0, arg(ctx, 0)));
}

void musicPlayerResumeHandle(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  set_v0(ctx, post(rdram, ctx, frame, 1, arg(ctx, 0)));
}

void musicPlayerSetReverb(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  // Stored before the post, so the choice is kept even when the ring is full;
  // musicPlayerReverbControl with 0 posts it again.
  wr32(rdram, player::kReverbPreset, arg(ctx, 0));
  set_v0(ctx, post(rdram, ctx, frame, 2, arg(ctx, 0)));
}

// A nonzero argument is stored as the switch at once, with no command posted. With 0 the
// remembered preset is posted.
void musicPlayerReverbControl(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t on = arg(ctx, 0);
  if (on != 0) {
    wr32(rdram, player::kReverbSwitch, on);
    set_v0(ctx, 1);
    return;
  }
  const uint32_t posted = post(rdram, ctx, frame, 2, rd32(rdram, player::kReverbPreset));
  // The switch is cleared only once the command is in the ring. On a result of 0 nothing has
  // changed and the call can be repeated.
  if (posted != 0) wr32(rdram, player::kReverbSwitch, 0);
  set_v0(ctx, posted);
}

}  // namespace game::audio
