#pragma once
// The console kit's standard audio library: the records and routines that both synthesizer
// libraries share. List links for the voice and client lists, a byte copy, the filter base record
// with its request numbers, the parameter-update record, the synthesizer configuration, and the
// delay-line effect (reverb and chorus) with its sections, low-pass and resampler records, its
// constructor, its two parameter handlers and the modulation step of its chorus read.
//
// Every routine here is a translated console function; none reports an error. Preset tables and
// depth divisors are game data read at their console addresses.
#include <cstdint>

#include "game/contract.h"
#include "runtime/quorl.h"

namespace game::audio {

// ---- records ------------------------------------------------------------------------------------

// AudioLink (8 bytes): voice records and list heads begin with one; a head's next is the first
// member.
namespace link {
constexpr uint32_t kNext = 0x0;      // u32, 0 = none
constexpr uint32_t kPrevious = 0x4;  // u32, 0 = none
constexpr uint32_t kSize = 0x8;
}  // namespace link

// AudioFilter (20 bytes): the first part of every filter record.
namespace filter {
constexpr uint32_t kSource = 0x00;  // u32: the upstream filter, 0 = none
constexpr uint32_t kPull = 0x04;    // u32: console address of the pull handler
constexpr uint32_t kParam = 0x08;   // u32: console address of the parameter handler (a0 filter,
                                    // a1 request, a2 value)
constexpr uint32_t kInput = 0x0C;   // s16: input buffer offset
constexpr uint32_t kOutput = 0x0E;  // s16: output buffer offset
constexpr uint32_t kKind = 0x10;    // s32, below
constexpr uint32_t kSize = 0x14;
constexpr int32_t kLoadKind = 0, kResampleKind = 1, kSaveKind = 3, kEnvMixerKind = 4, kEffectKind = 5,
                  kAuxBusKind = 6, kMainBusKind = 7;
}  // namespace filter

// Request numbers of the parameter handlers, which are also the types of AudioParamUpdate.
namespace request {
constexpr int32_t kFreeVoice = 0;      // update: free the physical voice
constexpr int32_t kSetSource = 1;      // a2 = the upstream filter
constexpr int32_t kAddSource = 2;      // a2 = a filter appended to a bus
constexpr int32_t kAddUpdate = 3;      // a2 = an AudioParamUpdate appended to the mixer's queue
constexpr int32_t kReset = 4;
constexpr int32_t kSetWaveTable = 5;   // a2 = the wave table
constexpr int32_t kSetOutput = 6;      // a2 = the output address
constexpr int32_t kSetPitch = 7;       // a2 = the bits of a single-precision ratio
constexpr int32_t kUnityPitch = 8;
constexpr int32_t kStart = 9;
constexpr int32_t kVolume = 11, kPan = 12, kEffectAmount = 16;  // updates
constexpr int32_t kStartWithAll = 13;  // update: start a voice with all its parameters
constexpr int32_t kStartVoice = 14, kStopVoice = 15;            // updates
}  // namespace request

// AudioParamUpdate (28 bytes): both synthesizers keep a free list of them.
namespace update {
constexpr uint32_t kNext = 0x00;       // u32: next in the queue or free list
constexpr uint32_t kDelta = 0x04;      // s32: the sample time at which it applies
constexpr uint32_t kType = 0x08;       // s16: a request number
constexpr uint32_t kUnityPitch = 0x0A; // s16 (types 13 and 14)
constexpr uint32_t kData = 0x0C;       // s32 / u32 / f32 by type
constexpr uint32_t kMore = 0x10;       // s32: type 11 the ramp length
constexpr uint32_t kVolume = 0x10;     // s16 (type 13)
constexpr uint32_t kPan = 0x12;        // u8 (type 13)
constexpr uint32_t kFxMix = 0x13;      // u8 (type 13)
constexpr uint32_t kRamp = 0x14;       // s32 (type 13)
constexpr uint32_t kWaveTable = 0x18;  // u32 (type 13)
constexpr uint32_t kSize = 0x1C;
}  // namespace update

// SynthConfig (36 bytes), given to the synthesizer set-ups.
namespace synth_config {
constexpr uint32_t kVoices = 0x00;          // s32
constexpr uint32_t kPhysicalVoices = 0x04;  // s32
constexpr uint32_t kUpdates = 0x08;         // s32: AudioParamUpdate records
constexpr uint32_t kEffectBuses = 0x0C;     // s32
constexpr uint32_t kDmaSetUp = 0x10;        // u32: console address of the DMA set-up routine
constexpr uint32_t kHeap = 0x14;            // u32: the AudioHeap
constexpr uint32_t kOutputRate = 0x18;      // s32: samples per second
constexpr uint32_t kEffectType = 0x1C;      // u8: 0 none, 1..5 built-in presets, 6 custom
constexpr uint32_t kCustomPreset = 0x20;    // u32: the preset table of effect type 6
constexpr uint32_t kSize = 0x24;
constexpr uint8_t kNoEffect = 0, kCustomEffect = 6;
}  // namespace synth_config

// EffectRecord (44 bytes): an AudioFilter of kind 5 and the delay line.
namespace effect {
constexpr uint32_t kDelayBase = 0x14;     // u32: length s16 samples
constexpr uint32_t kWritePosition = 0x18; // u32: console address in the delay line
constexpr uint32_t kLength = 0x1C;        // u32: samples
constexpr uint32_t kSections = 0x20;      // u32: DelaySection array
constexpr uint32_t kSectionCount = 0x24;  // u8
constexpr uint32_t kParamHandler = 0x28;  // u32: console address of alFxParamHdl
constexpr uint32_t kSize = 0x2C;
}  // namespace effect

// DelaySection (40 bytes).
namespace section {
constexpr uint32_t kInputTap = 0x00;     // u32: samples behind the write position
constexpr uint32_t kOutputTap = 0x04;    // u32
constexpr uint32_t kFeedForward = 0x08;  // s16
constexpr uint32_t kFeedback = 0x0A;     // s16
constexpr uint32_t kGain = 0x0C;         // s16: 0 = not mixed into the output
constexpr uint32_t kModIncrement = 0x10; // f32 per sample
constexpr uint32_t kModValue = 0x14;     // f32: a sawtooth between -2 and 2
constexpr uint32_t kModDelta = 0x18;     // s32 0 at construction (the read drift, f32, later)
constexpr uint32_t kModDepth = 0x1C;     // f32
constexpr uint32_t kLowPass = 0x20;      // u32: LowPassState, 0 = none
constexpr uint32_t kResampler = 0x24;    // u32: ResampleFilter of the modulated read, 0 = none
constexpr uint32_t kSize = 0x28;
}  // namespace section

// LowPassState (48 bytes).
namespace lowpass {
constexpr uint32_t kCutOff = 0x00;        // s16
constexpr uint32_t kGain = 0x02;          // s16
constexpr uint32_t kCoefficients = 0x08;  // 16 x s16
constexpr uint32_t kState = 0x28;         // u32: 8-byte filter state block
constexpr uint32_t kFirst = 0x2C;         // s32: 1 until its first filter command is written
constexpr uint32_t kSize = 0x30;
constexpr uint32_t kStateSize = 8;
constexpr uint32_t kCoefficientCount = 16;
}  // namespace lowpass

// ResampleFilter (52 bytes): an AudioFilter of kind 1 and its state.
namespace resampler {
constexpr uint32_t kState = 0x14;       // u32: 32-byte state block
constexpr uint32_t kRatio = 0x18;       // f32 pitch ratio
constexpr uint32_t kUnityPitch = 0x1C;  // s32
constexpr uint32_t kFraction = 0x20;    // f32: fractional position carried between frames
constexpr uint32_t kFirst = 0x24;       // s32
constexpr uint32_t kUpdateHead = 0x28;  // u32: pending update queue
constexpr uint32_t kUpdateTail = 0x2C;  // u32
constexpr uint32_t kMotion = 0x30;      // s32: 0 stopped, 1 playing
constexpr uint32_t kSize = 0x34;
constexpr uint32_t kStateSize = 32;
}  // namespace resampler

// Preset tables (game data, s32 words): the section count, the delay-line length in samples, then
// eight words per section.
namespace preset {
constexpr uint32_t kSectionCount = 0, kLength = 1, kFirstSection = 2, kSectionWords = 8;
// Words of a section.
constexpr uint32_t kInputTap = 0, kOutputTap = 1, kFeedback = 2, kFeedForward = 3, kGain = 4,
                   kModRate = 5, kModDepth = 6, kCutOff = 7;
// The built-in tables by effect type 1..5, and the default of type 0 and types above 6.
constexpr uint32_t kByType[5] = {0x80126B60, 0x80126BC8, 0x80126C78, 0x80126CA0, 0x80126C50};
constexpr uint32_t kDefault = 0x80126CC8;
}  // namespace preset

// Doubles of the game data dividing a section's modulation depth: alFxNew's and alFxParamHdl's.
constexpr uint32_t kNewDepthDivisor = 0x80077818;
constexpr uint32_t kParamDepthDivisor = 0x800779C0;

// How a section's modulation depth is scaled: the depth is divided by `divisor` (a double of the
// game data) and multiplied by the distance from the input to the output tap as an unsigned word,
// that is the signed distance plus `unsigned_split` (2^32) when it is negative.
struct DepthScale {
  double divisor;
  double unsigned_split;
};

// The standard synthesizer's record (0 = none; nothing in the game sets it) and its output rate.
constexpr uint32_t kStdSynth = 0x80126ED0;
constexpr uint32_t kStdSynthOutputRate = 0x44;  // s32

// ---- routines -----------------------------------------------------------------------------------

// linkAudioNode: a0 = node to insert, a1 = node after which it goes -> none
inline constexpr Service kLinkAudioNode{0x8010FF90, "linkAudioNode"};
// unlinkAudioNode: a0 = node to remove -> none; its own two words stay as they were
inline constexpr Service kUnlinkAudioNode{0x8010FF60, "unlinkAudioNode"};
// copyAudioBytes: a0 = source, a1 = destination, a2 = byte count (s32) -> none; byte by byte
// upward, nothing for a count below 1
inline constexpr Service kCopyAudioBytes{0x801037B0, "copyAudioBytes"};
// audioFilterInit: a0 = AudioFilter, a1 = pull handler, a2 = parameter handler, a3 = kind -> none
inline constexpr Service kAudioFilterInit{0x801059B0, "audioFilterInit"};
// initLowPassFilter: a0 = LowPassState whose cut-off is set -> none (gain, coefficients, first)
inline constexpr Service kInitLowPassFilter{0x80103C70, "initLowPassFilter"};
// modulateDelay: a0 = DelaySection, a1 = sample count (s32) -> f0 = the modulation, a triangle
// wave between -depth and +depth
inline constexpr Service kModulateDelay{0x8010DD20, "modulateDelay"};
// setEffectSource: a0 = EffectRecord, a1 = request, a2 = value -> v0 = 0; request 1 sets the source
inline constexpr Service kSetEffectSource{0x8010E614, "setEffectSource"};
// alFxParamHdl: a0 = EffectRecord, a1 = parameter 2 + 8 x section + field, a2 = address of an s32
// value -> v0 = 0
inline constexpr Service kAlFxParamHdl{0x8010E3B8, "alFxParamHdl"};
// alFxNew: a0 = EffectRecord to fill, a1 = SynthConfig, a2 = AudioHeap -> none
inline constexpr Service kAlFxNew{0x80103D10, "alFxNew"};
// The effect's pull, installed by alFxNew.
constexpr uint32_t kPullEffectFilter = 0x8010E62C;

// ---- the work shared by the effect constructors and parameter handlers of both libraries --------

// A section's modulation step per sample for a rate in thousandths of a cycle per second.
float modulation_increment(int32_t rate, int32_t output_rate);
// A section's modulation depth for the preset's depth, from the taps already in section s.
float modulation_depth(const uint8_t* rdram, uint32_t s, int32_t depth, const DepthScale& scale);
// The preset table of the configuration's effect type: by_type[t - 1] for types 1..5, the custom
// table for type 6, `fallback` for every other type.
uint32_t preset_for_type(const uint8_t* rdram, uint32_t config, const uint32_t (&by_type)[5], uint32_t fallback);
// Fills effect e from a preset table: its section count and length, a section array and a cleared
// delay line carved from heap h (the write position at its base), and each section with its
// resampler and low-pass records, also from h, where the preset asks for them.
void build_effect_from_table(uint8_t* rdram, quorl_context* ctx, uint32_t e, uint32_t table, uint32_t h,
                             int32_t output_rate, const DepthScale& scale);
// Sets field (number - 2) mod 8 of section (number - 2) / 8 of effect e to `value`. A rate is
// divided by the output rate at word `rate_offset` of the record whose address is the word at
// `rate_record`, read only for a rate.
void set_effect_parameter(uint8_t* rdram, quorl_context* ctx, uint32_t e, int32_t number, int32_t value,
                          uint32_t rate_record, uint32_t rate_offset, const DepthScale& scale);

void linkAudioNode(uint8_t* rdram, quorl_context* ctx);
void unlinkAudioNode(uint8_t* rdram, quorl_context* ctx);
void copyAudioBytes(uint8_t* rdram, quorl_context* ctx);
void audioFilterInit(uint8_t* rdram, quorl_context* ctx);
void initLowPassFilter(uint8_t* rdram, quorl_context* ctx);
void modulateDelay(uint8_t* rdram, quorl_context* ctx);
void setEffectSource(uint8_t* rdram, quorl_context* ctx);
void alFxParamHdl(uint8_t* rdram, quorl_context* ctx);
void alFxNew(uint8_t* rdram, quorl_context* ctx);

}  // namespace game::audio
