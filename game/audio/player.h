#pragma once
// The game's music player: cues and songs played on channels that each run a byte sequence, with
// per-tick envelopes, glides, vibrato, trills, automatic pan, volume and pitch tracks and release
// fades, sent to the synthesizer's voices as volume, pan, pitch and effect-mix updates.
//
// Channels 0..3 are control channels without a voice (a song's master sequence runs there); channel
// c from 4 on drives the synthesizer voice c - 4. Every sequence byte of 0x80 and above is a
// command whose handler the game data's command table names; the handlers are here too.
//
// All routines are translated console functions; the records lie in console memory at the offsets
// below, and the floating-point constants are game data read at their addresses.
#include <cstdint>

#include "game/contract.h"
#include "runtime/quorl.h"

namespace game::audio {

// ---- globals ------------------------------------------------------------------------------------
namespace player {
constexpr uint32_t kClient = 0x803AD960;        // the synthesizer client record (3 words + call time)
constexpr uint32_t kChannelCount = 0x803AD974;  // s32: voices + 4
constexpr uint32_t kVoices = 0x803AD978;        // u32: SynthVoice array (28 bytes each)
constexpr uint32_t kChannels = 0x803AD97C;      // u32: MusicChannelRecord array
constexpr uint32_t kFirstVoiceChannel = 0x803AD980;  // u32: channel 4
constexpr uint32_t kTickRate = 0x803AD984;      // s32: 60 or 50
constexpr uint32_t kTickLength = 0x803AD988;    // s32: microseconds per tick
constexpr uint32_t kEffectsVolume = 0x803AD98C; // u16: bus volume of cue channels
constexpr uint32_t kMusicVolume = 0x803AD98E;   // u16: bus volume of song channels
constexpr uint32_t kNextHandle = 0x803AD990;    // s32
constexpr uint32_t kSeed = 0x803AD994;          // u32: musicRandom's seed
constexpr uint32_t kSelectedBank = 0x803AD998;  // u32: bank of the next start only
constexpr uint32_t kDefaultBank = 0x803AD99C;   // u32
constexpr uint32_t kReverbSwitch = 0x803AD9A0;  // s32: 1 = sequences may switch the reverb
constexpr uint32_t kReverbPreset = 0x803AD9A4;  // s32: preset last requested
constexpr uint32_t kCurrentBlock = 0x803AD9A8;  // u32: MusicCueBlock
constexpr uint32_t kPendingBlock = 0x803AD9AC;  // u32: MusicCueBlock of the next cue start only
constexpr uint32_t kEventCallback = 0x803AD9B0; // u32: console address, 0 = none
constexpr uint32_t kRingRead = 0x803AD9B4;      // s32
constexpr uint32_t kRingWrite = 0x803AD9B8;     // s32
constexpr uint32_t kRingCapacity = 0x803AD9BC;  // s32
constexpr uint32_t kRingBase = 0x803AD9C0;      // u32: capacity x 8 bytes
// Game data: the handler of command byte 0x80 + n at word n.
constexpr uint32_t kCommandTable = 0x80126590;
constexpr uint32_t kCommandCount = 128;
// The television type word (0 = PAL: 50 ticks per second).
constexpr uint32_t kTvType = 0x80000300;
constexpr int32_t kControlChannels = 4;
constexpr uint32_t kVoiceSize = 28;
constexpr uint32_t kSeedStart = 0x12345678;
// Clock units per tick at a tempo of 120 (divided by the tick rate).
constexpr int32_t kClockPerSecond = 0x6000;
constexpr int32_t kUnitClock = 256;  // clock units of one duration unit
constexpr uint16_t kHold = 0x7FFF;   // the duration that holds a note for ever
constexpr uint8_t kRest = 0x60;
constexpr uint8_t kMarker = 0xAB;    // the marker command byte that song starts search for
}  // namespace player

// Doubles of the game data.
namespace player_data {
constexpr uint32_t kTableEnvelopeK = 0x80077600;  // seqEnvelopeFromTable
constexpr uint32_t kKeyMapEnvelopeK = 0x80077608; // the key map's envelope
constexpr uint32_t kSemitoneScale = 0x80077610;   // D: semitones to pitchRatio's exponent
constexpr uint32_t kRatioLimit = 0x80077618;      // above it the note is silenced
constexpr uint32_t kPitchTrackCentre = 0x80077620;
// pitchRatio's polynomials: k1..k4, k0, k5, k6 for negative exponents, c1..c4, c0, c5, c6 for
// positive ones.
constexpr uint32_t kNegative[7] = {0x80077648, 0x80077628, 0x80077630, 0x80077638,
                                   0x80077640, 0x80077650, 0x80077658};  // k0..k6
constexpr uint32_t kPositive[7] = {0x80077680, 0x80077660, 0x80077668, 0x80077670,
                                   0x80077678, 0x80077688, 0x80077690};  // c0..c6
constexpr uint32_t kInlineEnvelopeK = 0x800776A0;  // seqEnvelope
constexpr uint32_t kVibratoDepth = 0x800776A8, kVibratoStep = 0x800776B0;
constexpr uint32_t kInvertedStep = 0x800776B8, kInvertedDepth = 0x800776C0;
constexpr uint32_t kFineTuneDivisor = 0x800776C8;
constexpr uint32_t kBendScale = 0x800776D0;
constexpr uint32_t kFineTuneScale = 0x80077698;  // a bank's fine-tune bytes to semitones
}  // namespace player_data

// ---- records ------------------------------------------------------------------------------------

// MusicChannelRecord (316 bytes).
namespace channel {
constexpr uint32_t kFlags = 0x00;         // u32: bit 0 paused, bit 1 song master
constexpr uint32_t kSequence = 0x04;      // u32: read address, 0 = idle
constexpr uint32_t kWaitingWave = 0x08;   // u32: wave table to start on the next tick
constexpr uint32_t kClock = 0x0C;         // s32
constexpr uint32_t kReleaseLeft = 0x10;   // s32: -1 = not releasing
constexpr uint32_t kVolumeTime = 0x14;    // s32
constexpr uint32_t kPitchTime = 0x18;     // s32
constexpr uint32_t kReleaseLength = 0x1C; // s32: ticks
constexpr uint32_t kVibratoDepth = 0x20;  // f32
constexpr uint32_t kBend = 0x24;          // f32: pitch-track bend in semitones
constexpr uint32_t kLastPitch = 0x28;     // f32
constexpr uint32_t kTargetPitch = 0x2C;   // f32
constexpr uint32_t kPitchOffset = 0x30;   // f32
constexpr uint32_t kPitchTrack = 0x34;    // u32
constexpr uint32_t kVolumeTrack = 0x38;   // u32
constexpr uint32_t kNoteEnd = 0x3C;       // s32
constexpr uint32_t kNoteStart = 0x40;     // s32
constexpr uint32_t kHandle = 0x44;        // s32
constexpr uint32_t kPriority = 0x48;      // s32
constexpr uint32_t kGlideFrom = 0x4C;     // f32
constexpr uint32_t kGlidePitch = 0x50;    // f32
constexpr uint32_t kReleaseTime = 0x54;   // s32
constexpr uint32_t kAttackSlope = 0x58;   // f32
constexpr uint32_t kDecaySlope = 0x5C;    // f32
constexpr uint32_t kReleaseSlope = 0x60;  // f32
constexpr uint32_t kTimeScale = 0x64;     // s32: 1024 / e0
constexpr uint32_t kVibratoLast = 0x68;   // f32
constexpr uint32_t kBendRange = 0x6C;     // f32
constexpr uint32_t kPitchValue = 0x70;    // f32
constexpr uint32_t kSong = 0x74;          // u32
constexpr uint32_t kCueBlock = 0x78;      // u32: non-zero on a cue channel
constexpr uint32_t kBank = 0x7C;          // u32
constexpr uint32_t kSequenceStart = 0x80; // u32
constexpr uint32_t kKeyMap = 0x84;        // u32
constexpr uint32_t kPitchTrackStart = 0x88;
constexpr uint32_t kVolumeTrackStart = 0x8C;
constexpr uint32_t kFineTune = 0x90;      // f32
constexpr uint32_t kPanTime = 0x94;       // s32
constexpr uint32_t kTempoScale = 0x98;    // u16
constexpr uint32_t kDuration = 0x9A;      // u16
constexpr uint32_t kTempo = 0x9C;         // u16: clock units per tick
constexpr uint32_t kLevel = 0x9E;         // s16: level factor
constexpr uint32_t kLastVolume = 0xA0;    // u16
constexpr uint32_t kVolumeHold = 0xA2;    // u16
constexpr uint32_t kPitchHold = 0xA4;     // u16
constexpr uint32_t kCue = 0xA6;           // u16
constexpr uint32_t kBaseTempo = 0xA8;     // u16
constexpr uint32_t kElapsed = 0xAA;       // u16: duration units since the note started
constexpr uint32_t kFixedLength = 0xAC;   // u16
constexpr uint32_t kSound = 0xAE;         // u16
constexpr uint32_t kPanFactor = 0xB0;     // s16
constexpr uint32_t kGate = 0xB2;          // u16
constexpr uint32_t kReleaseLead = 0xB4;   // u16
constexpr uint32_t kVibratoDelay = 0xB6;  // u8
constexpr uint32_t kOneShot = 0xB7;       // u8
constexpr uint32_t kGlide = 0xB8;         // u8
constexpr uint32_t kTranspose = 0xB9;     // s8
constexpr uint32_t kNoTranspose = 0xBA;   // u8
constexpr uint32_t kVelocity = 0xBB;      // u8
constexpr uint32_t kVolume = 0xBC;        // u8
constexpr uint32_t kPan = 0xBD;           // u8
constexpr uint32_t kLastPan = 0xBE;       // u8
constexpr uint32_t kEnvPeriod = 0xBF;     // u8: e0
constexpr uint32_t kEnvStart = 0xC0;      // u8: e1
constexpr uint32_t kEnvPeak = 0xC1;       // u8: e3
constexpr uint32_t kEnvSustain = 0xC2;    // u8: e5
constexpr uint32_t kEnvPhase = 0xC3;      // u8
constexpr uint32_t kEnvLevel = 0xC4;      // u8
constexpr uint32_t kEnvCountdown = 0xC5;  // u8
constexpr uint32_t kEnvAttack = 0xC6;     // u8: e2
constexpr uint32_t kEnvDecay = 0xC7;      // u8: e4
constexpr uint32_t kEnvRelease = 0xC8;    // u8: e6
constexpr uint32_t kPlaying = 0xC9;       // u8
constexpr uint32_t kMix = 0xCA;           // u8
constexpr uint32_t kMixFloor = 0xCB;      // u8
constexpr uint32_t kLastMix = 0xCC;       // u8
constexpr uint32_t kReleaseFrom = 0xCD;   // u8: level when the release began
constexpr uint32_t kTrillUpper = 0xCE;    // u8
constexpr uint32_t kTrillBase = 0xCF;     // u8
constexpr uint32_t kTrillLeft = 0xD0;     // u8
constexpr uint32_t kTrillOffset = 0xD1;   // s8
constexpr uint32_t kVelocityBytes = 0xD2; // u8
constexpr uint32_t kFixedVelocity = 0xD3; // u8
constexpr uint32_t kPanSpeed = 0xD4;      // u8
constexpr uint32_t kVibratoPeriod = 0xD5; // u8
constexpr uint32_t kLegato = 0xD6;        // u8
constexpr uint32_t kKeepWave = 0xD7;      // u8
constexpr uint32_t kTrillInterval = 0xD8; // s8
constexpr uint32_t kPanFraction = 0xD9;   // u8
constexpr uint32_t kPanFalling = 0xDA;    // u8
constexpr uint32_t kLoopDepth = 0xDB;     // u8
constexpr uint32_t kVibratoStep = 0xDC;   // f32
// The loop stack, four levels.
constexpr uint32_t kLoopBody = 0xE0;         // u32 x 4
constexpr uint32_t kLoopVolumeTrack = 0xF0;  // u32 x 4
constexpr uint32_t kLoopPitchTrack = 0x100;  // u32 x 4
constexpr uint32_t kLoopVolumeHold = 0x110;  // u16 x 4
constexpr uint32_t kLoopPitchHold = 0x118;   // u16 x 4
constexpr uint32_t kLoopRepeats = 0x120;     // u8 x 4, 255 = for ever
constexpr uint32_t kLoopVolume = 0x124;      // u8 x 4
constexpr uint32_t kLoopPitchValue = 0x128;  // f32 x 4
constexpr uint32_t kSize = 0x13C;
constexpr uint32_t kLoopLevels = 4;
constexpr uint32_t kPaused = 1, kMaster = 2;
// Envelope phases.
constexpr uint8_t kOff = 0, kAttack = 1, kDecay = 2, kSustain = 3, kRelease = 4, kFinished = 5;
}  // namespace channel

// MusicSong (game data).
namespace song {
constexpr uint32_t kTracks = 0x04;        // s32: T
constexpr uint32_t kInfo = 0x08;
constexpr uint32_t kSequences = 0x0C;     // T words
constexpr uint32_t kVolumeTracks = 0x10;  // T words
constexpr uint32_t kPitchTracks = 0x14;   // T words
constexpr uint32_t kEnvelopes = 0x18;     // 7 bytes each
constexpr uint32_t kKeyMaps = 0x1C;       // 6 bytes each
constexpr uint32_t kWaveMap = 0x20;       // u16 per sound, 0xFFFF = silent
constexpr uint32_t kMaster = 0x24;
constexpr uint32_t kRelocated = 0x28;     // s32
constexpr uint32_t kEnvelopeSize = 7, kKeyMapSize = 6;
}  // namespace song

// MusicCueBlock (game data).
namespace cue_block {
constexpr uint32_t kCount = 0x00;   // s32
constexpr uint32_t kInfo = 0x08;
constexpr uint32_t kRelocated = 0x0C;  // bit 0
constexpr uint32_t kBank = 0x10;
constexpr uint32_t kWaveMap = 0x14;
constexpr uint32_t kCues = 0x18;    // per cue: sequence, default priority
constexpr uint32_t kCueSize = 8;
}  // namespace cue_block

// MusicBank (game data).
namespace bank {
constexpr uint32_t kRegistered = 0x10;  // bit 31
constexpr uint32_t kWaves = 0x20;       // s32: W
constexpr uint32_t kCoarse = 0x24;      // W bytes: semitones + 48
constexpr uint32_t kTunings = 0x28;     // W words: fine tune, then the tuning (f32)
constexpr uint32_t kWaveTables = 0x2C;  // W words
}  // namespace bank

// MusicPlayerConfig (68 bytes, the caller's).
namespace player_config {
constexpr uint32_t kFlags = 0x00;        // bit 0: sample data addressed directly
constexpr uint32_t kVoices = 0x04;       // s32
constexpr uint32_t kScheduler = 0x08;
constexpr uint32_t kPriority = 0x0C;     // low halfword: the voices' priority
constexpr uint32_t kHeapStart = 0x10;
constexpr uint32_t kHeapLength = 0x14;
constexpr uint32_t kBank = 0x18;         // registered at once when it and its address are set
constexpr uint32_t kBankRom = 0x1C;
constexpr uint32_t kCueBlock = 0x20;     // registered at once when set
constexpr uint32_t kRingCapacity = 0x24;
constexpr uint32_t kUpdates = 0x28, kOutputRate = 0x2C, kListCommands = 0x30, kRetraces = 0x34;
constexpr uint32_t kDmaBuffers = 0x38, kDmaBufferSize = 0x3C;
constexpr uint32_t kHighHandle = 0x40;
constexpr uint32_t kSize = 0x44;
}  // namespace player_config

// PlayerCommand (8 bytes): the type byte and the argument word.
namespace player_command {
constexpr uint32_t kType = 0x0, kArgument = 0x4, kSize = 0x8;
constexpr uint8_t kPause = 0, kResume = 1, kReverb = 2;
}  // namespace player_command

// The wave-table mark that bank registration sets once a wave's addresses are relocated.
namespace wave_table {
constexpr uint32_t kRelocated = 0x09;  // u8
}  // namespace wave_table

// ---- the player core ----------------------------------------------------------------------------
// musicPlayerTick: a0 = client record -> v0 = microseconds to the next tick
inline constexpr Service kMusicPlayerTick{0x800FC02C, "musicPlayerTick"};
// stepMusicChannel: a0 = channel, a1 = voice index (channel number - 4) -> none
inline constexpr Service kStepMusicChannel{0x800FC31C, "stepMusicChannel"};
// startChannelVoice: a0 = channel, a1 = voice index -> none
inline constexpr Service kStartChannelVoice{0x800FC864, "startChannelVoice"};
// updateChannelVolume: a0 = channel, a1 = voice index -> none
inline constexpr Service kUpdateChannelVolume{0x800FC8E0, "updateChannelVolume"};
// updateChannelPitch: a0 = channel, a1 = voice index, a2 = pitch offset (float bits) -> none
inline constexpr Service kUpdateChannelPitch{0x800FCA34, "updateChannelPitch"};
// startChannelEnvelope, stepChannelEnvelope, startAutoPan, stepAutoPan: a0 = channel -> none
inline constexpr Service kStartChannelEnvelope{0x800FCB40, "startChannelEnvelope"};
inline constexpr Service kStepChannelEnvelope{0x800FCBB0, "stepChannelEnvelope"};
inline constexpr Service kStartAutoPan{0x800FCDA4, "startAutoPan"};
inline constexpr Service kStepAutoPan{0x800FCDC0, "stepAutoPan"};
// stepTrill, stepVibrato: a0 = channel -> f0 = offset in semitones
inline constexpr Service kStepTrill{0x800FCE78, "stepTrill"};
inline constexpr Service kStepVibrato{0x800FCED0, "stepVibrato"};
// stepVolumeTrack, stepPitchTrack: a0 = channel -> none
inline constexpr Service kStepVolumeTrack{0x800FCF34, "stepVolumeTrack"};
inline constexpr Service kStepPitchTrack{0x800FCFF8, "stepPitchTrack"};
// pitchRatio: f12 = exponent -> f0 = ratio
inline constexpr Service kPitchRatio{0x800FD10C, "pitchRatio"};
// musicRandom: a0 = range n -> v0 = a number from -n/2 to n/2
inline constexpr Service kMusicRandom{0x800FD438, "musicRandom"};
// resetMusicChannel: a0 = channel -> none
inline constexpr Service kResetMusicChannel{0x800FD4CC, "resetMusicChannel"};
// allocSongChannel: a0 = song, a1 = track (-1 = master) -> v0 = channel number
inline constexpr Service kAllocSongChannel{0x800FD608, "allocSongChannel"};
// restartCueOnChannel: a0 = channel, a1 = cue block, a2 = cue, a3 = level factor, sp+0x10 = pan
// factor, sp+0x14 = priority -> v0 = SoundHandle
inline constexpr Service kRestartCueOnChannel{0x800FD808, "restartCueOnChannel"};
// startMusicCue: a0 = cue block, a1 = cue, a2 = level factor, a3 = pan factor, sp+0x10 = priority
// (-1 = the cue's default) -> v0 = SoundHandle, 0 when no channel was free
inline constexpr Service kStartMusicCue{0x800FD8B8, "startMusicCue"};
// startMusicSong: a0 = song -> v0 = SoundHandle; every channel of the song starts paused
inline constexpr Service kStartMusicSong{0x800FDA60, "startMusicSong"};
// executePlayerCommand: a0 = a PlayerCommand in the ring -> none; the tick runs each queued one
inline constexpr Service kExecutePlayerCommand{0x800FBF14, "executePlayerCommand"};

void musicPlayerTick(uint8_t* rdram, quorl_context* ctx);
void stepMusicChannel(uint8_t* rdram, quorl_context* ctx);
void startChannelVoice(uint8_t* rdram, quorl_context* ctx);
void updateChannelVolume(uint8_t* rdram, quorl_context* ctx);
void updateChannelPitch(uint8_t* rdram, quorl_context* ctx);
void startChannelEnvelope(uint8_t* rdram, quorl_context* ctx);
void stepChannelEnvelope(uint8_t* rdram, quorl_context* ctx);
void startAutoPan(uint8_t* rdram, quorl_context* ctx);
void stepAutoPan(uint8_t* rdram, quorl_context* ctx);
void stepTrill(uint8_t* rdram, quorl_context* ctx);
void stepVibrato(uint8_t* rdram, quorl_context* ctx);
void stepVolumeTrack(uint8_t* rdram, quorl_context* ctx);
void stepPitchTrack(uint8_t* rdram, quorl_context* ctx);
void pitchRatio(uint8_t* rdram, quorl_context* ctx);
void musicRandom(uint8_t* rdram, quorl_context* ctx);
void resetMusicChannel(uint8_t* rdram, quorl_context* ctx);
void allocSongChannel(uint8_t* rdram, quorl_context* ctx);
void restartCueOnChannel(uint8_t* rdram, quorl_context* ctx);
void startMusicCue(uint8_t* rdram, quorl_context* ctx);
void startMusicSong(uint8_t* rdram, quorl_context* ctx);

// ---- the player interface (the entry points other subsystems call are in contract.h) -----------
// musicPlayerPlaySongAt: a0 = song, a1 = marker id -> v0 = SoundHandle; the song's channels start
// together from the marker
inline constexpr Service kMusicPlayerPlaySongAt{0x800FB2A0, "musicPlayerPlaySongAt"};
// musicPlayerCountActive: a0 = kinds (bit 0 cue channels, bit 1 song channels) -> v0 = channels playing
inline constexpr Service kMusicPlayerCountActive{0x800FB754, "musicPlayerCountActive"};
// musicPlayerSetHandlePan: a0 = handle, a1 = pan factor -> v0 = channels changed
inline constexpr Service kMusicPlayerSetHandlePan{0x800FB940, "musicPlayerSetHandlePan"};
// musicPlayerSetHandleTempo: a0 = handle, a1 = tempo scale (1..256, 128 unchanged) -> v0 = channels
inline constexpr Service kMusicPlayerSetHandleTempo{0x800FBA20, "musicPlayerSetHandleTempo"};
// musicPlayerSetHandleFxMix: a0 = handle, a1 = effect-mix floor (0..127) -> v0 = channels
inline constexpr Service kMusicPlayerSetHandleFxMix{0x800FBAAC, "musicPlayerSetHandleFxMix"};
// musicPlayerGetDefault: none -> v0 = the default bank
inline constexpr Service kMusicPlayerGetDefault{0x800FBBBC, "musicPlayerGetDefault"};
// musicPlayerHandleBank: a0 = handle -> v0 = the bank of its first channel, 0 = none
inline constexpr Service kMusicPlayerHandleBank{0x800FBBC8, "musicPlayerHandleBank"};
// musicPlayerPauseHandle, musicPlayerResumeHandle: a0 = handle -> v0 = 1 when queued
inline constexpr Service kMusicPlayerPauseHandle{0x800FBC24, "musicPlayerPauseHandle"};
inline constexpr Service kMusicPlayerResumeHandle{0x800FBC48, "musicPlayerResumeHandle"};
// musicPlayerSetReverb: a0 = preset -> v0 = 1 when queued
inline constexpr Service kMusicPlayerSetReverb{0x800FBC70, "musicPlayerSetReverb"};
// musicPlayerReverbControl: a0 = switch (0 = back to the requested preset) -> v0
inline constexpr Service kMusicPlayerReverbControl{0x800FBCA0, "musicPlayerReverbControl"};
// songTrackCount: a0 = song -> v0 = its track count
inline constexpr Service kSongTrackCount{0x800FBD80, "songTrackCount"};
// musicPlayerGetCurrent: none -> v0 = the current cue block
inline constexpr Service kMusicPlayerGetCurrent{0x800FBDA0, "musicPlayerGetCurrent"};
// cueBlockSetBank: a0 = cue block, a1 = bank; cueBlockGetBank: a0 = cue block -> v0 = its bank
inline constexpr Service kCueBlockSetBank{0x800FBDAC, "cueBlockSetBank"};
inline constexpr Service kCueBlockGetBank{0x800FBDB4, "cueBlockGetBank"};
// musicPlayerHandleInfo: a0 = handle -> v0 = the info word of its first channel's song or cue block
inline constexpr Service kMusicPlayerHandleInfo{0x800FBDC8, "musicPlayerHandleInfo"};
// musicPlayerHandleWaveMap: a0 = handle -> v0 = the sound-to-wave table of its first channel
inline constexpr Service kMusicPlayerHandleWaveMap{0x800FBE2C, "musicPlayerHandleWaveMap"};
// musicPlayerSetEventCallback: a0 = console address of the song-event function, 0 = none
inline constexpr Service kMusicPlayerSetEventCallback{0x800FBEA4, "musicPlayerSetEventCallback"};
// initPlayerCommandRing: a0 = capacity (64..1024) -> none
inline constexpr Service kInitPlayerCommandRing{0x800FBEB0, "initPlayerCommandRing"};
// postPlayerCommand: a0 = an 8-byte PlayerCommand -> v0 = 1, 0 when the ring is full
inline constexpr Service kPostPlayerCommand{0x800FBF94, "postPlayerCommand"};
// relocateMusicBank: a0 = bank, a1 = cartridge address of its samples -> none
inline constexpr Service kRelocateMusicBank{0x800FD2A0, "relocateMusicBank"};
// relocateWords: a0 = words, a1 = base, a2 = count -> none; non-zero words get the base added
inline constexpr Service kRelocateWords{0x800FD7D0, "relocateWords"};
// setHandleFlagBits: a0 = handle, a1 = AND mask, a2 = OR mask -> none
inline constexpr Service kSetHandleFlagBits{0x800FDCCC, "setHandleFlagBits"};
// The empty routine that ends a bank's registration.
inline constexpr Service kBankRelocated{0x80113338, "shared_noop"};

void musicPlayerInit(uint8_t* rdram, quorl_context* ctx);
void musicPlayerRestart(uint8_t* rdram, quorl_context* ctx);
void musicPlayerPlaySongAt(uint8_t* rdram, quorl_context* ctx);
void musicPlayerPlayCue(uint8_t* rdram, quorl_context* ctx);
void musicPlayerPlayCueAt(uint8_t* rdram, quorl_context* ctx);
void musicPlayerStopChannels(uint8_t* rdram, quorl_context* ctx);
void musicPlayerCountActive(uint8_t* rdram, quorl_context* ctx);
void musicPlayerStopHandle(uint8_t* rdram, quorl_context* ctx);
void musicPlayerCountHandle(uint8_t* rdram, quorl_context* ctx);
void musicPlayerSetHandleLevel(uint8_t* rdram, quorl_context* ctx);
void musicPlayerSetHandlePan(uint8_t* rdram, quorl_context* ctx);
void musicPlayerSetHandleFloat(uint8_t* rdram, quorl_context* ctx);
void musicPlayerSetHandleTempo(uint8_t* rdram, quorl_context* ctx);
void musicPlayerSetHandleFxMix(uint8_t* rdram, quorl_context* ctx);
void musicPlayerLoadBank(uint8_t* rdram, quorl_context* ctx);
void musicPlayerSelectBank(uint8_t* rdram, quorl_context* ctx);
void musicPlayerSetDefault(uint8_t* rdram, quorl_context* ctx);
void musicPlayerGetDefault(uint8_t* rdram, quorl_context* ctx);
void musicPlayerHandleBank(uint8_t* rdram, quorl_context* ctx);
void musicPlayerPauseHandle(uint8_t* rdram, quorl_context* ctx);
void musicPlayerResumeHandle(uint8_t* rdram, quorl_context* ctx);
void musicPlayerSetReverb(uint8_t* rdram, quorl_context* ctx);
void musicPlayerReverbControl(uint8_t* rdram, quorl_context* ctx);
void musicPlayerStart(uint8_t* rdram, quorl_context* ctx);
void songTrackCount(uint8_t* rdram, quorl_context* ctx);
void musicPlayerSetCurrent(uint8_t* rdram, quorl_context* ctx);
void musicPlayerSetPending(uint8_t* rdram, quorl_context* ctx);
void musicPlayerGetCurrent(uint8_t* rdram, quorl_context* ctx);
void cueBlockSetBank(uint8_t* rdram, quorl_context* ctx);
void cueBlockGetBank(uint8_t* rdram, quorl_context* ctx);
void musicPlayerSetTable(uint8_t* rdram, quorl_context* ctx);
void musicPlayerHandleInfo(uint8_t* rdram, quorl_context* ctx);
void musicPlayerHandleWaveMap(uint8_t* rdram, quorl_context* ctx);
void musicPlayerSetEventCallback(uint8_t* rdram, quorl_context* ctx);
void initPlayerCommandRing(uint8_t* rdram, quorl_context* ctx);
void executePlayerCommand(uint8_t* rdram, quorl_context* ctx);
void postPlayerCommand(uint8_t* rdram, quorl_context* ctx);
void relocateMusicBank(uint8_t* rdram, quorl_context* ctx);
void relocateWords(uint8_t* rdram, quorl_context* ctx);
void setHandleFlagBits(uint8_t* rdram, quorl_context* ctx);

// Shared by the player's own sources: the channel count, stack word n of a call (sp + 0x10 + 4n,
// read before the callee lowers sp), channel n's record, the VarLen15 at p (advancing p), the
// note at the channel's read address with its velocity and duration (the velocity into +0xbb,
// the duration into +0x9a, the read address past them; the note number is returned), the
// command run of a sequence from p (each handler called through the table until a note or the
// end; 0 when a handler ended the channel), and the envelope rule over e0..e6 with the constant K.
int32_t channel_count(const uint8_t* rdram);
uint32_t stack_word(const uint8_t* rdram, const quorl_context* ctx, int n);
uint32_t channel_at(const uint8_t* rdram, int32_t n);
uint32_t read_varlen(const uint8_t* rdram, uint32_t& p);
uint8_t read_note(uint8_t* rdram, uint32_t c);
uint32_t run_commands(uint8_t* rdram, quorl_context* ctx, uint32_t ch, uint32_t p);
void set_envelope(uint8_t* rdram, uint32_t ch, const uint8_t e[7], double k);

// ---- the sequence command handlers: a0 = channel, a1 = the byte after the command -> v0 = the
// next byte to read, 0 to end the channel ------------------------------------------------------
inline constexpr Service kSeqEnvelopeFromTable{0x800FAE70, "seqEnvelopeFromTable"};
inline constexpr Service kSeqEnd{0x800FDD20, "seqEnd"};
inline constexpr Service kSeqSetSound{0x800FDD40, "seqSetSound"};
inline constexpr Service kSeqGlide{0x800FDD70, "seqGlide"};
inline constexpr Service kSeqGlideOff{0x800FDD90, "seqGlideOff"};
inline constexpr Service kSeqEnvelope{0x800FDD9C, "seqEnvelope"};
inline constexpr Service kSeqTempo{0x800FDEC4, "seqTempo"};
inline constexpr Service kSeqReleaseLead{0x800FDFA8, "seqReleaseLead"};
inline constexpr Service kSeqGate{0x800FDFBC, "seqGate"};
inline constexpr Service kSeqVibrato{0x800FDFE0, "seqVibrato"};
inline constexpr Service kSeqVibratoInverted{0x800FE050, "seqVibratoInverted"};
inline constexpr Service kSeqVibratoOff{0x800FE0C4, "seqVibratoOff"};
inline constexpr Service kSeqFixedLength{0x800FE0D4, "seqFixedLength"};
inline constexpr Service kSeqExplicitLength{0x800FE104, "seqExplicitLength"};
inline constexpr Service kSeqTranspose{0x800FE114, "seqTranspose"};
inline constexpr Service kSeqIgnoreTranspose{0x800FE124, "seqIgnoreTranspose"};
inline constexpr Service kSeqFineTune{0x800FE134, "seqFineTune"};
inline constexpr Service kSeqLegatoOn{0x800FE18C, "seqLegatoOn"};
inline constexpr Service kSeqLegatoOff{0x800FE19C, "seqLegatoOff"};
inline constexpr Service kSeqKeepWaveOn{0x800FE1A8, "seqKeepWaveOn"};
inline constexpr Service kSeqKeepWaveOff{0x800FE1B8, "seqKeepWaveOff"};
inline constexpr Service kSeqLoopStart{0x800FE1C4, "seqLoopStart"};
inline constexpr Service kSeqLoopEnd{0x800FE230, "seqLoopEnd"};
inline constexpr Service kSeqTrill{0x800FE2CC, "seqTrill"};
inline constexpr Service kSeqTrillOff{0x800FE2F4, "seqTrillOff"};
inline constexpr Service kSeqVelocityBytesOn{0x800FE300, "seqVelocityBytesOn"};
inline constexpr Service kSeqVelocityBytesOff{0x800FE310, "seqVelocityBytesOff"};
inline constexpr Service kSeqFixedVelocity{0x800FE31C, "seqFixedVelocity"};
inline constexpr Service kSeqPan{0x800FE330, "seqPan"};
inline constexpr Service kSeqSkip2{0x800FE344, "seqSkip2"};
inline constexpr Service kSeqKeyMap{0x800FE34C, "seqKeyMap"};
inline constexpr Service kSeqKeyMapOff{0x800FE394, "seqKeyMapOff"};
inline constexpr Service kSeqSkip1{0x800FE3A0, "seqSkip1"};
inline constexpr Service kSeqJump{0x800FE3A8, "seqJump"};
inline constexpr Service kSeqEffectMix{0x800FE418, "seqEffectMix"};
inline constexpr Service kSeqRandomTranspose{0x800FE428, "seqRandomTranspose"};
inline constexpr Service kSeqRandomVolume{0x800FE478, "seqRandomVolume"};
inline constexpr Service kSeqRandomPan{0x800FE4C8, "seqRandomPan"};
inline constexpr Service kSeqVolume{0x800FE518, "seqVolume"};
inline constexpr Service kSeqPlayCue{0x800FE528, "seqPlayCue"};
inline constexpr Service kSeqBendRange{0x800FE5F8, "seqBendRange"};
inline constexpr Service kSeqAutoPan{0x800FE634, "seqAutoPan"};
inline constexpr Service kSeqReverbPreset{0x800FE644, "seqReverbPreset"};
inline constexpr Service kSeqMarker{0x800FE688, "seqMarker"};
inline constexpr Service kSeqStreamLength{0x800FE6F8, "seqStreamLength"};

void seqEnvelopeFromTable(uint8_t* rdram, quorl_context* ctx);
void seqEnd(uint8_t* rdram, quorl_context* ctx);
void seqSetSound(uint8_t* rdram, quorl_context* ctx);
void seqGlide(uint8_t* rdram, quorl_context* ctx);
void seqGlideOff(uint8_t* rdram, quorl_context* ctx);
void seqEnvelope(uint8_t* rdram, quorl_context* ctx);
void seqTempo(uint8_t* rdram, quorl_context* ctx);
void seqReleaseLead(uint8_t* rdram, quorl_context* ctx);
void seqGate(uint8_t* rdram, quorl_context* ctx);
void seqVibrato(uint8_t* rdram, quorl_context* ctx);
void seqVibratoInverted(uint8_t* rdram, quorl_context* ctx);
void seqVibratoOff(uint8_t* rdram, quorl_context* ctx);
void seqFixedLength(uint8_t* rdram, quorl_context* ctx);
void seqExplicitLength(uint8_t* rdram, quorl_context* ctx);
void seqTranspose(uint8_t* rdram, quorl_context* ctx);
void seqIgnoreTranspose(uint8_t* rdram, quorl_context* ctx);
void seqFineTune(uint8_t* rdram, quorl_context* ctx);
void seqLegatoOn(uint8_t* rdram, quorl_context* ctx);
void seqLegatoOff(uint8_t* rdram, quorl_context* ctx);
void seqKeepWaveOn(uint8_t* rdram, quorl_context* ctx);
void seqKeepWaveOff(uint8_t* rdram, quorl_context* ctx);
void seqLoopStart(uint8_t* rdram, quorl_context* ctx);
void seqLoopEnd(uint8_t* rdram, quorl_context* ctx);
void seqTrill(uint8_t* rdram, quorl_context* ctx);
void seqTrillOff(uint8_t* rdram, quorl_context* ctx);
void seqVelocityBytesOn(uint8_t* rdram, quorl_context* ctx);
void seqVelocityBytesOff(uint8_t* rdram, quorl_context* ctx);
void seqFixedVelocity(uint8_t* rdram, quorl_context* ctx);
void seqPan(uint8_t* rdram, quorl_context* ctx);
void seqSkip2(uint8_t* rdram, quorl_context* ctx);
void seqKeyMap(uint8_t* rdram, quorl_context* ctx);
void seqKeyMapOff(uint8_t* rdram, quorl_context* ctx);
void seqSkip1(uint8_t* rdram, quorl_context* ctx);
void seqJump(uint8_t* rdram, quorl_context* ctx);
void seqEffectMix(uint8_t* rdram, quorl_context* ctx);
void seqRandomTranspose(uint8_t* rdram, quorl_context* ctx);
void seqRandomVolume(uint8_t* rdram, quorl_context* ctx);
void seqRandomPan(uint8_t* rdram, quorl_context* ctx);
void seqVolume(uint8_t* rdram, quorl_context* ctx);
void seqPlayCue(uint8_t* rdram, quorl_context* ctx);
void seqBendRange(uint8_t* rdram, quorl_context* ctx);
void seqAutoPan(uint8_t* rdram, quorl_context* ctx);
void seqReverbPreset(uint8_t* rdram, quorl_context* ctx);
void seqMarker(uint8_t* rdram, quorl_context* ctx);
void seqStreamLength(uint8_t* rdram, quorl_context* ctx);

// Every handler above, in address order (tests lay out command tables with them).
inline constexpr Service kSequenceCommands[] = {
    kSeqEnvelopeFromTable, kSeqEnd, kSeqSetSound, kSeqGlide, kSeqGlideOff, kSeqEnvelope, kSeqTempo,
    kSeqReleaseLead, kSeqGate, kSeqVibrato, kSeqVibratoInverted, kSeqVibratoOff, kSeqFixedLength,
    kSeqExplicitLength, kSeqTranspose, kSeqIgnoreTranspose, kSeqFineTune, kSeqLegatoOn,
    kSeqLegatoOff, kSeqKeepWaveOn, kSeqKeepWaveOff, kSeqLoopStart, kSeqLoopEnd, kSeqTrill,
    kSeqTrillOff, kSeqVelocityBytesOn, kSeqVelocityBytesOff, kSeqFixedVelocity, kSeqPan, kSeqSkip2,
    kSeqKeyMap, kSeqKeyMapOff, kSeqSkip1, kSeqJump, kSeqEffectMix, kSeqRandomTranspose,
    kSeqRandomVolume, kSeqRandomPan, kSeqVolume, kSeqPlayCue, kSeqBendRange, kSeqAutoPan,
    kSeqReverbPreset, kSeqMarker, kSeqStreamLength,
};

}  // namespace game::audio
