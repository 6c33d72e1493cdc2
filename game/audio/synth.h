#pragma once
// The game's synthesizer: its state record, the buses, the physical voices with their decoder,
// resampler and envelope-mixer stages, and the free list of parameter updates. Every record is
// carved once from the audio heap at set-up.
//
// Each audio frame the main bus pulls the auxiliary bus, which visits every physical voice: the
// voice's envelope mixer applies its due updates at frame boundaries and pulls 184 samples from its
// resampler, which pulls ADPCM frames fetched through the voice's DMA routine. Every stage appends
// commands of the audio microcode's list format and keeps its running state in console memory, so
// that the microcode continues the sound from frame to frame.
//
// All routines here are translated console functions; none reports an error. The equal-power
// table and the double constants are game data read at their console addresses.
#include <cstdint>

#include "game/contract.h"
#include "runtime/quorl.h"

namespace game::audio {

// ---- globals and game data ----------------------------------------------------------------------

constexpr uint32_t kSynthGlobals = 0x80126B30;  // u32: the globals record, 0 before the start
constexpr uint32_t kSynth = 0x80126B34;         // u32: the SynthState (the same record)
constexpr uint32_t kPlayerSynth = 0x803AD9E0;   // u32: the music player's copy of the SynthState
// The equal-power gain table: 128 s16 by pan or effect mix 0..127; entry 127 - x is the other side.
constexpr uint32_t kEqualPower = 0x80126A20;
constexpr uint32_t kEqualPowerLength = 128;
// Doubles of the envelope-rate arithmetic (1.0, 8.0, 65536.0, 2^31) and the largest pitch ratio.
constexpr uint32_t kEnvelopeOne = 0x80077768;
constexpr uint32_t kEnvelopeBlock = 0x80077770;
constexpr uint32_t kEnvelopeFraction = 0x80077778;
constexpr uint32_t kEnvelopeUnsignedSplit = 0x80077780;
constexpr uint32_t kRatioLimit = 0x80077790;

// Samples of one frame piece, and its bytes in a buffer of the microcode's work area.
constexpr int32_t kFrameSamples = 184;
constexpr int32_t kFrameBytes = 2 * kFrameSamples;

// ---- records ------------------------------------------------------------------------------------

// SynthState (80 bytes).
namespace synth_state {
constexpr uint32_t kClients = 0x00;          // u32: first registered client (player)
constexpr uint32_t kFreeVoices = 0x04;       // AudioLink: head of the free physical voices
constexpr uint32_t kAllocatedVoices = 0x0C;  // AudioLink: head of the allocated ones
constexpr uint32_t kReleasedVoices = 0x14;   // AudioLink: head of those released this frame
constexpr uint32_t kParamTime = 0x1C;        // s32: sample time of updates posted now (multiple of 16)
constexpr uint32_t kCurrentTime = 0x20;      // s32: samples produced since the set-up
constexpr uint32_t kDmaSetUp = 0x24;         // u32: the DMA-callback factory of the configuration
constexpr uint32_t kHeap = 0x28;             // u32: the AudioHeap
constexpr uint32_t kFreeUpdates = 0x2C;      // u32: free list of AudioParamUpdate records
constexpr uint32_t kMainBus = 0x30;          // u32: MainBus
constexpr uint32_t kAuxBus = 0x34;           // u32: AuxBus
constexpr uint32_t kMaxVoices = 0x38;        // s32
constexpr uint32_t kOutputRate = 0x40;       // s32: samples per second
constexpr uint32_t kPieceSamples = 0x44;     // s32: the largest piece, 184
constexpr uint32_t kOutputBuffer = 0x48;     // u32: output buffer of the piece being built
constexpr uint32_t kFirst = 0x4C;            // s32: 1 after the set-up
constexpr uint32_t kSize = 0x50;
}  // namespace synth_state

// MainBus (20 bytes): an AudioFilter whose source is the auxiliary bus.
namespace main_bus {
constexpr uint32_t kSource = 0x00;  // u32: the AuxBus
constexpr uint32_t kPull = 0x04;    // u32: console address of the bus pull
constexpr uint32_t kSize = 0x14;
}  // namespace main_bus

// AuxBus (68 bytes).
namespace aux_bus {
constexpr uint32_t kSourceCount = 0x14;  // s32
constexpr uint32_t kMaxSources = 0x18;   // s32
constexpr uint32_t kSources = 0x1C;      // u32: array of physical-voice addresses
constexpr uint32_t kEffect = 0x20;       // u32: EffectRecord, only with an effect
constexpr uint32_t kEffectSlots = 0x24;  // u32 per bus: the bus's EffectRecord
constexpr uint32_t kSize = 0x44;
}  // namespace aux_bus

// PhysicalVoice (140 bytes, one block of maximum-voices records).
namespace pvoice {
constexpr uint32_t kLink = 0x00;            // AudioLink: membership of one of the three lists
constexpr uint32_t kOwner = 0x08;           // u32: the owning SynthVoice
constexpr uint32_t kDecoderState = 0x0C;    // u32: 32-byte ADPCM state
constexpr uint32_t kLoopState = 0x10;       // u32: 32-byte ADPCM state at the loop start
constexpr uint32_t kLoopStart = 0x14;       // u32: sample number
constexpr uint32_t kLoopEnd = 0x18;         // u32: sample number
constexpr uint32_t kLoopCount = 0x1C;       // s32: loops left, -1 endless
constexpr uint32_t kWaveTable = 0x20;       // u32: WaveTable
constexpr uint32_t kBookSize = 0x24;        // s32: codebook bytes (order x predictors x 16)
constexpr uint32_t kDma = 0x28;             // u32: console address of the DMA routine
constexpr uint32_t kDmaState = 0x2C;        // u32: the DMA routine's state word
constexpr uint32_t kSample = 0x30;          // s32: current sample number in the wave
constexpr uint32_t kLastSample = 0x34;      // s32: samples taken of the current 16-sample frame
constexpr uint32_t kDecoderFirst = 0x38;    // s32: 1 until the first decode
constexpr uint32_t kMemory = 0x3C;          // u32: console address of the next frame to fetch
constexpr uint32_t kResamplerState = 0x40;  // u32: 32-byte resampler state
constexpr uint32_t kRatio = 0x44;           // f32: pitch ratio
constexpr uint32_t kUnityPitch = 0x48;      // s32: 1 = no resampling
constexpr uint32_t kCarry = 0x4C;           // f32: fractional input samples carried
constexpr uint32_t kResamplerFirst = 0x50;  // s32
constexpr uint32_t kEnvelopeState = 0x54;   // u32: 80-byte envelope-mixer state
constexpr uint32_t kPan = 0x58;             // s16: 0..127
constexpr uint32_t kVolume = 0x5A;          // s16: the volume squared (1.15)
constexpr uint32_t kLeftVolume = 0x5C;      // s16: current
constexpr uint32_t kRightVolume = 0x5E;     // s16: current
constexpr uint32_t kDry = 0x60;             // s16
constexpr uint32_t kWet = 0x62;             // s16
constexpr uint32_t kLeftRateLow = 0x64;     // u16
constexpr uint32_t kLeftRateHigh = 0x66;    // s16
constexpr uint32_t kLeftTarget = 0x68;      // s16
constexpr uint32_t kRightRateLow = 0x6A;    // u16
constexpr uint32_t kRightRateHigh = 0x6C;   // s16
constexpr uint32_t kRightTarget = 0x6E;     // s16
constexpr uint32_t kDelta = 0x70;           // s32: samples into the envelope segment
constexpr uint32_t kSegmentEnd = 0x74;      // s32: length of the segment in samples
constexpr uint32_t kEnvelopeFirst = 0x78;   // s32: 1 = the next mix sends SETVOL commands
constexpr uint32_t kQueueHead = 0x7C;       // u32: pending AudioParamUpdate records
constexpr uint32_t kQueueTail = 0x80;       // u32
constexpr uint32_t kMotion = 0x84;          // s32: 1 while playing
constexpr uint32_t kOffset = 0x88;          // s32: start offset in samples of a stolen voice
constexpr uint32_t kSize = 0x8C;
constexpr uint32_t kStateSize = 32, kEnvelopeStateSize = 80;
constexpr int32_t kPlaying = 1;
}  // namespace pvoice

// A client of the synthesizer (the music player's record): called by the frame driver whenever
// the frame reaches its next-call time.
namespace client {
constexpr uint32_t kNext = 0x00;      // u32: next client
constexpr uint32_t kData = 0x04;      // u32: the client's own data
constexpr uint32_t kHandler = 0x08;   // u32: console address (a0 = client -> v0 = microseconds to wait)
constexpr uint32_t kNextCall = 0x10;  // s32: sample time of the next call
constexpr uint32_t kSize = 0x14;
}  // namespace client

// SynthVoice (28 bytes): a client's voice, which holds a physical voice while it sounds.
namespace synth_voice {
constexpr uint32_t kLink = 0x00;        // AudioLink
constexpr uint32_t kPhysical = 0x08;    // u32: its PhysicalVoice, 0 = none
constexpr uint32_t kWaveTable = 0x0C;   // u32
constexpr uint32_t kState = 0x14;       // s16: 0 = stopped
constexpr uint32_t kPriority = 0x16;    // s16
constexpr uint32_t kEffectBus = 0x18;   // s16
constexpr uint32_t kUnityPitch = 0x1A;  // s16: copied into start updates
constexpr uint32_t kSize = 0x1C;
}  // namespace synth_voice

// The configuration a voice is claimed with.
namespace voice_config {
constexpr uint32_t kPriority = 0x00;    // s16
constexpr uint32_t kEffectBus = 0x02;   // s16
constexpr uint32_t kUnityPitch = 0x04;  // u8
}  // namespace voice_config

// A stolen physical voice fades out over one frame and stops after three; its new owner's updates
// wait for the stop.
constexpr int32_t kStealDelay = 3 * kFrameSamples, kStealFade = 2 * kFrameSamples;

// Doubles of the microsecond conversions: the divisor (1e6) and the rounding term (0.5), one pair
// for the plain and one for the aligned conversion.
constexpr uint32_t kMicrosDivisor = 0x800777E0, kMicrosRounding = 0x800777E8;
constexpr uint32_t kAlignedMicrosDivisor = 0x800777F0, kAlignedMicrosRounding = 0x800777F8;

// The frame's own commands: the main bus's clear and its two mixes of the wet buffers into the
// output pair, and the output's interleave and save.
namespace frame_words {
constexpr uint32_t kClearMain = 0x020004E0, kClearMainBytes = 0x000002E0;
constexpr uint32_t kMixWhole = 0x0C007FFF, kMixLeft = 0x07C004E0, kMixRight = 0x09300650;
constexpr uint32_t kInterleave = 0x0D000000, kSave = 0x062E0000;
}  // namespace frame_words

// WaveTable (game data of the sound banks).
namespace wave_table {
constexpr uint32_t kBase = 0x00;    // u32: the sample data
constexpr uint32_t kLength = 0x04;  // s32: bytes (an ADPCM wave's is rounded down to whole frames)
constexpr uint32_t kType = 0x08;    // u8, below
constexpr uint32_t kLoop = 0x0C;    // u32: WaveLoop, 0 = none
constexpr uint32_t kBook = 0x10;    // u32: Codebook of an ADPCM wave
constexpr uint8_t kAdpcm = 0, kRaw16 = 1;
}  // namespace wave_table

// WaveLoop: start, end and count; an ADPCM wave's loop also holds the decoder state at its start.
namespace wave_loop {
constexpr uint32_t kStart = 0x0, kEnd = 0x4, kCount = 0x8;
constexpr uint32_t kState = 0xC;  // 32 bytes
}  // namespace wave_loop

// Codebook of an ADPCM wave.
namespace codebook {
constexpr uint32_t kOrder = 0x0, kPredictors = 0x4;
constexpr uint32_t kCoefficients = 0x8;  // order x predictors x 8 s16
}  // namespace codebook

// ADPCM frames: 16 samples in 9 bytes.
constexpr int32_t kAdpcmFrameSamples = 16;
constexpr int32_t kAdpcmFrameBytes = 9;

// Commands of the audio microcode's lists (8 bytes: w0 with the opcode in its top byte, w1).
namespace acmd {
constexpr uint32_t kAdpcm = 0x01, kClearBuff = 0x02, kEnvMixer = 0x03, kLoadBuff = 0x04, kResample = 0x05,
                   kSaveBuff = 0x06, kSetVol = 0x09, kDmemMove = 0x0A, kLoadAdpcm = 0x0B, kMixer = 0x0C,
                   kInterleave = 0x0D, kPolef = 0x0E, kSetLoop = 0x0F;
constexpr uint32_t kAdpcmInit = 1, kAdpcmLoop = 2;  // ADPCM flags
constexpr uint32_t kEnvMixerInit = 1;               // ENVMIXER flag
// SETVOL flags: the left target and rate; the left starting volume with the dry and wet amounts;
// the right target and rate.
constexpr uint32_t kSetVolLeft = 0, kSetVolStart = 6, kSetVolRight = 4;
// Buffers of the work area, as offsets from its base: the main buffer (the envelope mixer's
// input), the decoder's output, and the two wet buffers.
constexpr uint32_t kMainBuffer = 0x000, kDecodeBuffer = 0x170, kWetLeft = 0x7C0, kWetRight = 0x930;
constexpr uint32_t kSize = 8;
inline constexpr uint32_t op(uint32_t opcode) { return opcode << 24; }
}  // namespace acmd

// ---- routines -----------------------------------------------------------------------------------

// startSynthesizer: a0 = globals record (its first bytes the SynthState), a1 = SynthConfig -> none;
// does nothing once started
inline constexpr Service kStartSynthesizer{0x800FE710, "startSynthesizer"};
// buildSynthesizer: a0 = SynthConfig -> none; builds the records of the SynthState at kSynth
inline constexpr Service kBuildSynthesizer{0x800FE778, "buildSynthesizer"};
// createBusEffect: a0 = bus (s16), a1 = SynthConfig, a2 = AudioHeap -> v0 = the bus's effect
inline constexpr Service kCreateBusEffect{0x800FE9E8, "createBusEffect"};
// pullVoicesToAuxBus: a0 = sample time, a1 = command pointer -> v0 = new command pointer
inline constexpr Service kPullVoicesToAuxBus{0x800FFA90, "pullVoicesToAuxBus"};
// setUpPhysicalVoice: a0 = PhysicalVoice, a1 = DMA-callback factory, a2 = AudioHeap -> none
inline constexpr Service kSetUpPhysicalVoice{0x800FFF1C, "setUpPhysicalVoice"};
// n_alEnvmixerPull: a0 = PhysicalVoice, a1 = sample time, a2 = command pointer -> v0 = command pointer
inline constexpr Service kEnvmixerPull{0x80100050, "n_alEnvmixerPull"};
// handleEnvelopeMessage: a0 = PhysicalVoice, a1 = request, a2 = value -> v0 = 0
inline constexpr Service kHandleEnvelopeMessage{0x801005C8, "handleEnvelopeMessage"};
// mixVoiceSubFrame: a0 = PhysicalVoice, a1 = address of the s16 input offset, a2 = address of the
// s16 output offset, a3 = samples, sp+0x10 = command pointer -> v0 = command pointer
inline constexpr Service kMixVoiceSubFrame{0x8010066C, "mixVoiceSubFrame"};
// computeEnvelopeRate: f12 = start volume, f14 = target (doubles), sp+0x10 = samples, sp+0x14 =
// address of the u16 low half -> v0 = the high half (s16)
inline constexpr Service kComputeEnvelopeRate{0x8010088C, "computeEnvelopeRate"};
// estimateEnvelopeVolume: a0 = start volume, a1 = samples, a2 = rate high, a3 = rate low -> v0 =
// the volume reached (s16)
inline constexpr Service kEstimateEnvelopeVolume{0x801009CC, "estimateEnvelopeVolume"};
// pullAdpcmSamples: a0 = PhysicalVoice, a1 = address of the s16 output offset (advanced to the first
// new sample), a2 = samples, a3 = command pointer -> v0 = command pointer
inline constexpr Service kPullAdpcmSamples{0x80100A20, "pullAdpcmSamples"};
// handleSourceMessage: a0 = PhysicalVoice, a1 = request, a2 = value -> none
inline constexpr Service kHandleSourceMessage{0x80100E68, "handleSourceMessage"};
// queueAdpcmDecode: a0 = command pointer, a1 = PhysicalVoice, a2 = samples, a3 = bytes to fetch,
// sp+0x10 = output offset, sp+0x14 = input offset, sp+0x18 = flags -> v0 = command pointer
inline constexpr Service kQueueAdpcmDecode{0x80100FF4, "queueAdpcmDecode"};
// pullResampledSamples: a0 = PhysicalVoice, a1 = address of the s16 output offset, a2 = samples
// (184), a3 = command pointer -> v0 = command pointer
inline constexpr Service kPullResampledSamples{0x80101140, "pullResampledSamples"};
// forwardSourceMessage: as handleSourceMessage -> v0 = 0
inline constexpr Service kForwardSourceMessage{0x801012FC, "forwardSourceMessage"};
// startSynthesizerSpare: as startSynthesizer, without the music player's hooks
inline constexpr Service kStartSynthesizerSpare{0x80101D10, "startSynthesizerSpare"};
// shutDownSynthesizer: none -> none
inline constexpr Service kShutDownSynthesizer{0x80101D54, "shutDownSynthesizer"};
// clearSynthesizerHead: none -> none; the SynthState's client head = 0
inline constexpr Service kClearSynthesizerHead{0x80101FC0, "clearSynthesizerHead"};
// buildSynthesizerSpare: as buildSynthesizer, its effect through allocBusEffect
inline constexpr Service kBuildSynthesizerSpare{0x80102350, "buildSynthesizerSpare"};
// registerSynthClient: a0 = client -> none; its next call at the current time, at the list's head
inline constexpr Service kRegisterSynthClient{0x80101D90, "registerSynthClient"};
// claimVoice: a0 = SynthVoice, a1 = voice configuration -> v0 = 1 with a physical voice, else 0
inline constexpr Service kClaimVoice{0x80101DE0, "claimVoice"};
// pickPhysicalVoice: a0 = where to store the PhysicalVoice, a1 = priority -> v0 = 1 when stolen
inline constexpr Service kPickPhysicalVoice{0x80101EF8, "pickPhysicalVoice"};
// setVoiceEffectMix: a0 = SynthVoice, a1 = mix -> none
inline constexpr Service kSetVoiceEffectMix{0x80101FD0, "setVoiceEffectMix"};
// setVoicePan: a0 = SynthVoice, a1 = pan -> none
inline constexpr Service kSetVoicePan{0x80102070, "setVoicePan"};
// setVoicePitch: a0 = SynthVoice, a1 = the bits of a single-precision ratio -> none
inline constexpr Service kSetVoicePitch{0x80102100, "setVoicePitch"};
// setVoiceVolume: a0 = SynthVoice, a1 = volume (s16), a2 = ramp in microseconds -> none
inline constexpr Service kSetVoiceVolume{0x80102190, "setVoiceVolume"};
// startSynthVoice: a0 = SynthVoice, a1 = wave table -> none
inline constexpr Service kStartSynthVoice{0x80102240, "startSynthVoice"};
// stopSynthVoice: a0 = SynthVoice -> none
inline constexpr Service kStopSynthVoice{0x801022D0, "stopSynthVoice"};
// buildAudioFrame: a0 = command list, a1 = address of the command count word, a2 = output buffer,
// a3 = frame length in samples -> v0 = the end of the list
inline constexpr Service kBuildAudioFrame{0x801025C0, "buildAudioFrame"};
// takeSynthUpdate: none -> v0 = an AudioParamUpdate with next 0, or 0 when none is free
inline constexpr Service kTakeSynthUpdate{0x80102728, "takeSynthUpdate"};
// returnSynthUpdate: a0 = AudioParamUpdate -> none
inline constexpr Service kReturnSynthUpdate{0x80102754, "returnSynthUpdate"};
// recycleReleasedVoices: none -> none; the voices released this frame back on the free list
inline constexpr Service kRecycleReleasedVoices{0x8010276C, "recycleReleasedVoices"};
// releasePhysicalVoice: a0 = PhysicalVoice -> none
inline constexpr Service kReleasePhysicalVoice{0x801027CC, "releasePhysicalVoice"};
// microsToSamples: a0 = microseconds -> v0 = samples
inline constexpr Service kMicrosToSamples{0x80102804, "microsToSamples"};
// microsToAlignedSamples: a0 = microseconds -> v0 = samples rounded down to 16, v1 = samples
inline constexpr Service kMicrosToAlignedSamples{0x80102854, "microsToAlignedSamples"};
// pullSynthOutput: a0 = sample time, a1 = command pointer -> v0 = command pointer
inline constexpr Service kPullSynthOutput{0x801028B0, "pullSynthOutput"};
// pullSynthMainBus: a0 = sample time, a1 = command pointer -> v0 = command pointer
inline constexpr Service kPullSynthMainBus{0x80102900, "pullSynthMainBus"};
// allocBusEffect: a0 = bus (s16), a1 = SynthConfig, a2 = AudioHeap -> v0 = the bus's effect
inline constexpr Service kAllocBusEffect{0x80102980, "allocBusEffect"};

// Routines of the effect bus, the reverb presets and the console library that the set-up and the
// voice chain call.
// forceCustomReverb: a0 = SynthConfig -> none
inline constexpr Service kForceCustomReverb{0x800FEE60, "forceCustomReverb"};
// createReverbEffect: a0 = effect slot, a1 = SynthConfig, a2 = AudioHeap -> none
inline constexpr Service kCreateReverbEffect{0x800FEA38, "createReverbEffect"};
// The bus pull with the effect (a0 = sample time, a1 = command pointer -> v0).
constexpr uint32_t kPullAuxBusWithEffect = 0x80101320;
// osVirtualToPhysical: a0 = console address -> v0 = physical address
inline constexpr Service kVirtualToPhysical{0x801118D0, "osVirtualToPhysical"};

void startSynthesizer(uint8_t* rdram, quorl_context* ctx);
void buildSynthesizer(uint8_t* rdram, quorl_context* ctx);
void createBusEffect(uint8_t* rdram, quorl_context* ctx);
void pullVoicesToAuxBus(uint8_t* rdram, quorl_context* ctx);
void setUpPhysicalVoice(uint8_t* rdram, quorl_context* ctx);
void n_alEnvmixerPull(uint8_t* rdram, quorl_context* ctx);
void handleEnvelopeMessage(uint8_t* rdram, quorl_context* ctx);
void mixVoiceSubFrame(uint8_t* rdram, quorl_context* ctx);
void computeEnvelopeRate(uint8_t* rdram, quorl_context* ctx);
void estimateEnvelopeVolume(uint8_t* rdram, quorl_context* ctx);
void pullAdpcmSamples(uint8_t* rdram, quorl_context* ctx);
void handleSourceMessage(uint8_t* rdram, quorl_context* ctx);
void queueAdpcmDecode(uint8_t* rdram, quorl_context* ctx);
void pullResampledSamples(uint8_t* rdram, quorl_context* ctx);
void forwardSourceMessage(uint8_t* rdram, quorl_context* ctx);
void startSynthesizerSpare(uint8_t* rdram, quorl_context* ctx);
void shutDownSynthesizer(uint8_t* rdram, quorl_context* ctx);
void clearSynthesizerHead(uint8_t* rdram, quorl_context* ctx);
void buildSynthesizerSpare(uint8_t* rdram, quorl_context* ctx);
void takeSynthUpdate(uint8_t* rdram, quorl_context* ctx);
void returnSynthUpdate(uint8_t* rdram, quorl_context* ctx);
void registerSynthClient(uint8_t* rdram, quorl_context* ctx);
void claimVoice(uint8_t* rdram, quorl_context* ctx);
void pickPhysicalVoice(uint8_t* rdram, quorl_context* ctx);
void setVoiceEffectMix(uint8_t* rdram, quorl_context* ctx);
void setVoicePan(uint8_t* rdram, quorl_context* ctx);
void setVoicePitch(uint8_t* rdram, quorl_context* ctx);
void setVoiceVolume(uint8_t* rdram, quorl_context* ctx);
void startSynthVoice(uint8_t* rdram, quorl_context* ctx);
void stopSynthVoice(uint8_t* rdram, quorl_context* ctx);
void buildAudioFrame(uint8_t* rdram, quorl_context* ctx);
void recycleReleasedVoices(uint8_t* rdram, quorl_context* ctx);
void releasePhysicalVoice(uint8_t* rdram, quorl_context* ctx);
void microsToSamples(uint8_t* rdram, quorl_context* ctx);
void microsToAlignedSamples(uint8_t* rdram, quorl_context* ctx);
void pullSynthOutput(uint8_t* rdram, quorl_context* ctx);
void pullSynthMainBus(uint8_t* rdram, quorl_context* ctx);
void allocBusEffect(uint8_t* rdram, quorl_context* ctx);

}  // namespace game::audio
