#pragma once
// The console kit's standard synthesizer: its record, the chain of filters of each physical voice
// (sample load -> resampler -> envelope mixer), the auxiliary bus that sums the voices, the
// optional effect on that bus, the main bus and the output filter that saves the mixed frame.
//
// Nothing in the game creates this synthesizer: initStdSynth has no caller and its address is
// formed nowhere, so the word at kStdSynth stays 0. The functions are present at their console
// addresses so that the table of translated functions is complete (a mod can reach them through
// it). Filters call each other through the handler addresses in their records.
//
// All routines here are translated console functions; none reports an error. The double constants
// are game data read at their console addresses.
#include <cstdint>

#include "game/contract.h"
#include "runtime/quorl.h"

namespace game::audio {

// ---- records ------------------------------------------------------------------------------------

// StdSynth (76 bytes), found through the word at kStdSynth (game/audio/library.h).
namespace std_synth {
constexpr uint32_t kClients = 0x00;          // u32: first client (player) record
constexpr uint32_t kFreeVoices = 0x04;       // AudioLink
constexpr uint32_t kAllocatedVoices = 0x0C;  // AudioLink
constexpr uint32_t kReleasedVoices = 0x14;   // AudioLink
constexpr uint32_t kParamTime = 0x1C;        // s32
constexpr uint32_t kCurrentTime = 0x20;      // s32: samples produced since the set-up
constexpr uint32_t kDmaSetUp = 0x24;         // u32: console address of the DMA set-up routine
constexpr uint32_t kHeap = 0x28;             // u32: the AudioHeap
constexpr uint32_t kFreeUpdates = 0x2C;      // u32: free list of AudioParamUpdate records
constexpr uint32_t kMainBus = 0x30;          // u32: BusFilter
constexpr uint32_t kAuxBus = 0x34;           // u32: StdAuxBus
constexpr uint32_t kOutput = 0x38;           // u32: SaveFilter
constexpr uint32_t kPhysicalVoices = 0x3C;   // s32
constexpr uint32_t kAuxBuses = 0x40;         // s32: 1
constexpr uint32_t kOutputRate = 0x44;       // s32: samples per second
constexpr uint32_t kPieceSamples = 0x48;     // s32: the largest piece, 160
constexpr uint32_t kSize = 0x4C;
constexpr int32_t kLargestPiece = 160;
}  // namespace std_synth

// StdPhysicalVoice (220 bytes): its filter chain inline.
namespace std_voice {
constexpr uint32_t kLink = 0x00;      // AudioLink
constexpr uint32_t kVoice = 0x08;     // u32: its voice, 0 when unassigned
constexpr uint32_t kChannel = 0x0C;   // u32: the channel filter (the envelope mixer)
constexpr uint32_t kLoad = 0x10;      // LoadFilter
constexpr uint32_t kResampler = 0x58; // ResampleFilter
constexpr uint32_t kEnvMixer = 0x8C;  // EnvMixerFilter
constexpr uint32_t kOffset = 0xD8;    // s32: sample offset within the frame
constexpr uint32_t kSize = 0xDC;
}  // namespace std_voice

// BusFilter (32 bytes): an AudioFilter of kind 6 (auxiliary) or 7 (main) and its sources. The
// auxiliary bus record is 76 bytes: a BusFilter and, at +0x20, an EffectRecord.
namespace bus_filter {
constexpr uint32_t kSourceCount = 0x14;  // s32
constexpr uint32_t kCapacity = 0x18;     // s32
constexpr uint32_t kSources = 0x1C;      // u32: array of source filter addresses
constexpr uint32_t kSize = 0x20;
constexpr uint32_t kEffect = 0x20;       // the auxiliary bus's EffectRecord
constexpr uint32_t kAuxSize = 0x4C;
}  // namespace bus_filter

// SaveFilter (28 bytes): an AudioFilter of kind 3.
namespace save_filter {
constexpr uint32_t kOutput = 0x14;  // u32: output buffer address
constexpr uint32_t kFirst = 0x18;   // s32
constexpr uint32_t kSize = 0x1C;
}  // namespace save_filter

// LoadFilter (72 bytes): an AudioFilter of kind 0.
namespace load_filter {
constexpr uint32_t kDecoderState = 0x14;  // u32: 32-byte block
constexpr uint32_t kLoopState = 0x18;     // u32: 32-byte block
constexpr uint32_t kLoopStart = 0x1C;     // s32
constexpr uint32_t kLoopEnd = 0x20;       // s32
constexpr uint32_t kLoopsLeft = 0x24;     // s32: -1 loops for ever
constexpr uint32_t kWaveTable = 0x28;     // u32
constexpr uint32_t kBookSize = 0x2C;      // s32: codebook bytes
constexpr uint32_t kDma = 0x30;           // u32: console address of the voice's DMA routine
constexpr uint32_t kDmaState = 0x34;      // u32: written by the DMA set-up routine
constexpr uint32_t kSamples = 0x38;       // s32: samples produced since the start
constexpr uint32_t kLastSample = 0x3C;    // s32
constexpr uint32_t kFirst = 0x40;         // s32
constexpr uint32_t kNextSource = 0x44;    // u32: next source address in the wave data
constexpr uint32_t kSize = 0x48;
constexpr uint32_t kStateSize = 32;
}  // namespace load_filter

// EnvMixerFilter (76 bytes): an AudioFilter of kind 4.
namespace env_mixer {
constexpr uint32_t kState = 0x14;          // u32: 80-byte block
constexpr uint32_t kPan = 0x18;            // s16: 0..127
constexpr uint32_t kVolume = 0x1A;         // s16
constexpr uint32_t kLeftVolume = 0x1C;     // s16: current
constexpr uint32_t kRightVolume = 0x1E;    // s16: current
constexpr uint32_t kDry = 0x20;            // s16
constexpr uint32_t kWet = 0x22;            // s16
constexpr uint32_t kLeftFraction = 0x24;   // u16
constexpr uint32_t kLeftRate = 0x26;       // s16: integer part
constexpr uint32_t kLeftTarget = 0x28;     // s16
constexpr uint32_t kRightFraction = 0x2A;  // u16
constexpr uint32_t kRightRate = 0x2C;      // s16
constexpr uint32_t kRightTarget = 0x2E;    // s16
constexpr uint32_t kPlayed = 0x30;         // s32: samples played of the current segment
constexpr uint32_t kSegment = 0x34;        // s32: segment length in samples
constexpr uint32_t kFirst = 0x38;          // s32: the next subframe derives targets and rates
constexpr uint32_t kQueueHead = 0x3C;      // u32: queued AudioParamUpdate records
constexpr uint32_t kQueueTail = 0x40;      // u32
constexpr uint32_t kSources = 0x44;        // u32 (0)
constexpr uint32_t kMotion = 0x48;         // s32: 0 stopped, 1 playing
constexpr uint32_t kSize = 0x4C;
constexpr uint32_t kStateSize = 80;
constexpr int32_t kPlaying = 1;
}  // namespace env_mixer

// The doubles of the game data dividing the microseconds of the client calls (0x80077AD8) and of
// microsToStdSamples (0x80077AD0).
constexpr uint32_t kStdMicrosDivisor = 0x80077AD0;
constexpr uint32_t kStdClientMicrosDivisor = 0x80077AD8;

// The SEGMENT command written before each piece of a frame.
constexpr uint32_t kStdSegment = 0x07000000;

// Game data of the voice-chain pulls: the equal-power pan table (128 s16: entry p for the left
// channel, 127 - p for the right), the eight doubles of getEnvRate with its two constants, and
// the largest resampling ratio (a double, compared) with the single stored in its place.
constexpr uint32_t kStdPanTable = 0x80126CF0;
constexpr uint32_t kEnvRateTable = 0x80126DF0;
constexpr uint32_t kEnvRateScale = 0x80077820;
constexpr uint32_t kEnvRateFraction = 0x80077828;
constexpr uint32_t kStdRatioLimit = 0x80077988;
constexpr uint32_t kStdRatioReplacement = 0x80077990;

// Buffers of the work area the standard pulls use: the decoder's input and the resampler's
// output, the decoder's output, the effect's scratch, the main pair and the auxiliary pair.
namespace std_buffer {
constexpr uint32_t kDecodeInput = 0x000, kDecodeOutput = 0x140, kScratch = 0x280;
constexpr uint32_t kMainLeft = 0x440, kMainRight = 0x580, kAuxLeft = 0x6C0, kAuxRight = 0x800;
}  // namespace std_buffer

// Opcodes this library adds to the command set: SEGMENT and SETBUFF (the buffers and the byte
// count of the command that follows).
constexpr uint32_t kStdSegmentOp = 0x07, kStdSetBuffOp = 0x08;

// ---- pulls ----------------------------------------------------------------------------------------
// Pulls take a0 = the filter, a1 = address of an s16 buffer offset, a2 = sample count, a3 = sample
// time, sp+0x10 = where to write commands, and give v0 = the address after the last command.
inline constexpr Service kPullAdpcmLoad{0x8010758C, "pullAdpcmLoad"};
inline constexpr Service kPullRawLoad{0x801070B4, "pullRawLoad"};
inline constexpr Service kPullResampleFilter{0x8010DAAC, "pullResampleFilter"};
inline constexpr Service kPullEnvMixer{0x8010496C, "alEnvmixerPull"};
inline constexpr Service kPullAuxBusFilter{0x80104180, "pullAuxBusFilter"};
inline constexpr Service kPullMainBusFilter{0x80107D90, "pullMainBusFilter"};
inline constexpr Service kPullSaveFilter{0x8010EC24, "pullSaveFilter"};
// pullEffectFilter: the pull of the EffectRecord (installed by alFxNew, kPullEffectFilter)
inline constexpr Service kPullEffect{0x8010E62C, "pullEffectFilter"};

// Their subroutines, with the registers their callers load.
// emitAdpcmDecode: s0 = list position, s1 = compressed bytes, s2 = LoadFilter, s3 = input offset,
// s4 = decoder flags, s5 = output offset, s6 = sample count -> v0 = list position
inline constexpr Service kEmitAdpcmDecode{0x80107460, "emitAdpcmDecode"};
// pullEnvMixerSubframe: s3 = EnvMixerFilter, s6 = address of the s16 input offset, s0 = address of
// the s16 output offset, s5 = sample count, a3 = sample time, t0 = list position -> v0
inline constexpr Service kPullEnvMixerSubframe{0x80104624, "pullEnvMixerSubframe"};
// getEnvVolume: f12 = starting volume (single), a0 = samples, a1 = rate integer part (s16), a2 =
// rate fraction (u16) -> f0 = the volume reached (single)
inline constexpr Service kGetEnvVolume{0x801048BC, "getEnvVolume"};
// getEnvRate: f16 = current volume, f14 = target (doubles), a0 = sample count, s1 = address of the
// u16 that receives the fraction -> v0 = the integer part (s16)
inline constexpr Service kGetEnvRate{0x80104454, "getEnvRate"};
// splitFraction: f12 = value (double), a2 = address of an s32 exponent -> f0 = the mantissa, its
// magnitude in [0.5, 1) (0 stays 0)
inline constexpr Service kSplitFraction{0x80104288, "splitFraction"};
// scaleByPowerOfTwo: f12 = value (double), a2 = exponent -> f0 = value x 2^exponent; no caller
inline constexpr Service kScaleByPowerOfTwo{0x80104260, "scaleByPowerOfTwo"};
// saveDelayLine / loadDelayLine: a0 = EffectRecord, a1 = delay-line position, a2 = buffer offset,
// a3 = sample count, sp+0x10 = list position -> v0
inline constexpr Service kSaveDelayLine{0x8010DE80, "saveDelayLine"};
inline constexpr Service kLoadDelayLine{0x8010E008, "loadDelayLine"};
// loadModulatedDelay: a0 = EffectRecord, a1 = DelaySection, a2 = buffer offset, a3 = sample count,
// sp+0x10 = list position -> v0
inline constexpr Service kLoadModulatedDelay{0x8010E194, "loadModulatedDelay"};
// emitDelayLowPass: a0 = LowPassState, a1 = buffer offset, a2 = sample count, a3 = list position
// -> v0
inline constexpr Service kEmitDelayLowPass{0x8010DDC8, "emitDelayLowPass"};

// ---- routines -----------------------------------------------------------------------------------

// initStdSynth: a0 = StdSynth, a1 = SynthConfig -> none; builds it once, its address in kStdSynth
inline constexpr Service kInitStdSynth{0x8010FFEC, "initStdSynth"};
// closeStdSynth: a0 = StdSynth -> none
inline constexpr Service kCloseStdSynth{0x8010FFB4, "closeStdSynth"};
// clearSynthClients: a0 = record -> none; its first word (the client head) = 0
inline constexpr Service kClearSynthClients{0x80110750, "clearSynthClients"};
// The 8-byte copy of clearSynthClients that nothing calls.
inline constexpr Service kClearSynthClientsCopy{0x80089E20, "clearSynthClientsCopy"};
// newStdSynth: a0 = StdSynth, a1 = SynthConfig -> none
inline constexpr Service kNewStdSynth{0x80110B40, "newStdSynth"};
// allocStdSynthEffect: a0 = StdSynth, a1 = bus (low 16 bits, signed), a2 = SynthConfig, a3 =
// AudioHeap -> v0 = the bus's EffectRecord
inline constexpr Service kAllocStdSynthEffect{0x80110E40, "allocStdSynthEffect"};
// buildStdAudioFrame: a0 = command-list start, a1 = address of the count word, a2 = output buffer,
// a3 = frame length in samples -> v0 = the end of the list
inline constexpr Service kBuildStdAudioFrame{0x801108A8, "buildStdAudioFrame"};
// recycleStdVoices: a0 = StdSynth -> none
inline constexpr Service kRecycleStdVoices{0x801107F8, "recycleStdVoices"};
// releaseStdVoice: a0 = StdSynth, a1 = physical voice -> none
inline constexpr Service kReleaseStdVoice{0x801107C0, "releaseStdVoice"};
// allocStdUpdate: none -> v0 = an AudioParamUpdate with next 0, or 0
inline constexpr Service kAllocStdUpdate{0x80110870, "allocStdUpdate"};
// freeStdUpdate: a0 = AudioParamUpdate -> none
inline constexpr Service kFreeStdUpdate{0x80110858, "freeStdUpdate"};
// microsToStdSamples: a0 = StdSynth, a1 = microseconds -> v0 = samples rounded down to 16
inline constexpr Service kMicrosToStdSamples{0x80110768, "microsToStdSamples"};

// Filter constructors and parameter handlers (a0 = filter, a1 = request, a2 = value).
// initAuxBusFilter / initMainBusFilter: a0 = BusFilter, a1 = source array, a2 = capacity -> none
inline constexpr Service kInitAuxBusFilter{0x80103A48, "initAuxBusFilter"};
inline constexpr Service kInitMainBusFilter{0x801039F4, "initMainBusFilter"};
// setBusFilterParam, the auxiliary bus's and the main bus's copies -> v0 = 0; request 2 adds a
// source (the capacity is the caller's limit)
inline constexpr Service kSetBusFilterParam{0x80104150, "setBusFilterParam"};
inline constexpr Service kSetMainBusFilterParam{0x80107D60, "setBusFilterParam"};
// initLoadFilter: a0 = LoadFilter, a1 = DMA set-up routine, a2 = AudioHeap -> none
inline constexpr Service kInitLoadFilter{0x80103B24, "initLoadFilter"};
// setLoadFilterParam: requests 4 (reset) and 5 (wave table) -> none
inline constexpr Service kSetLoadFilterParam{0x80106EE0, "setLoadFilterParam"};
// initResampleFilter: a0 = ResampleFilter, a1 = AudioHeap -> none
inline constexpr Service kInitResampleFilter{0x80103A9C, "initResampleFilter"};
// alResampleParam -> v0 = 0
inline constexpr Service kAlResampleParam{0x8010D9C0, "alResampleParam"};
// initEnvMixerFilter: a0 = EnvMixerFilter, a1 = AudioHeap -> none
inline constexpr Service kInitEnvMixerFilter{0x80103BCC, "initEnvMixerFilter"};
// setEnvMixerParam -> v0 = 0
inline constexpr Service kSetEnvMixerParam{0x80104374, "setEnvMixerParam"};
// initSaveFilter: a0 = SaveFilter -> none
inline constexpr Service kInitSaveFilter{0x801039B0, "initSaveFilter"};
// setSaveFilterParam -> v0 = 0; requests 1 (source) and 6 (output address)
inline constexpr Service kSetSaveFilterParam{0x8010EBF0, "setSaveFilterParam"};

void initStdSynth(uint8_t* rdram, quorl_context* ctx);
void closeStdSynth(uint8_t* rdram, quorl_context* ctx);
void clearSynthClients(uint8_t* rdram, quorl_context* ctx);
void clearSynthClientsCopy(uint8_t* rdram, quorl_context* ctx);
void newStdSynth(uint8_t* rdram, quorl_context* ctx);
void allocStdSynthEffect(uint8_t* rdram, quorl_context* ctx);
void buildStdAudioFrame(uint8_t* rdram, quorl_context* ctx);
void recycleStdVoices(uint8_t* rdram, quorl_context* ctx);
void releaseStdVoice(uint8_t* rdram, quorl_context* ctx);
void allocStdUpdate(uint8_t* rdram, quorl_context* ctx);
void freeStdUpdate(uint8_t* rdram, quorl_context* ctx);
void microsToStdSamples(uint8_t* rdram, quorl_context* ctx);

void initAuxBusFilter(uint8_t* rdram, quorl_context* ctx);
void initMainBusFilter(uint8_t* rdram, quorl_context* ctx);
void setBusFilterParam(uint8_t* rdram, quorl_context* ctx);
void setMainBusFilterParam(uint8_t* rdram, quorl_context* ctx);
void initLoadFilter(uint8_t* rdram, quorl_context* ctx);
void setLoadFilterParam(uint8_t* rdram, quorl_context* ctx);
void initResampleFilter(uint8_t* rdram, quorl_context* ctx);
void alResampleParam(uint8_t* rdram, quorl_context* ctx);
void initEnvMixerFilter(uint8_t* rdram, quorl_context* ctx);
void setEnvMixerParam(uint8_t* rdram, quorl_context* ctx);
void initSaveFilter(uint8_t* rdram, quorl_context* ctx);
void setSaveFilterParam(uint8_t* rdram, quorl_context* ctx);

void pullAdpcmLoad(uint8_t* rdram, quorl_context* ctx);
void emitAdpcmDecode(uint8_t* rdram, quorl_context* ctx);
void pullRawLoad(uint8_t* rdram, quorl_context* ctx);
void pullResampleFilter(uint8_t* rdram, quorl_context* ctx);
void alEnvmixerPull(uint8_t* rdram, quorl_context* ctx);
void pullEnvMixerSubframe(uint8_t* rdram, quorl_context* ctx);
void getEnvVolume(uint8_t* rdram, quorl_context* ctx);
void getEnvRate(uint8_t* rdram, quorl_context* ctx);
void splitFraction(uint8_t* rdram, quorl_context* ctx);
void scaleByPowerOfTwo(uint8_t* rdram, quorl_context* ctx);
void pullAuxBusFilter(uint8_t* rdram, quorl_context* ctx);
void pullMainBusFilter(uint8_t* rdram, quorl_context* ctx);
void pullSaveFilter(uint8_t* rdram, quorl_context* ctx);
void pullEffectFilter(uint8_t* rdram, quorl_context* ctx);
void saveDelayLine(uint8_t* rdram, quorl_context* ctx);
void loadDelayLine(uint8_t* rdram, quorl_context* ctx);
void loadModulatedDelay(uint8_t* rdram, quorl_context* ctx);
void emitDelayLowPass(uint8_t* rdram, quorl_context* ctx);

}  // namespace game::audio
