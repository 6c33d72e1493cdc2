#pragma once
// The synthesizer's effect bus and the music player's reverb.
//
// With an effect, the main bus pulls the auxiliary bus through pullAuxBusWithEffect: every voice
// mixes into the wet buffers, the wet signal is folded to mono and written into a circular delay
// line in console memory, and each section of the effect reads two taps of the line, mixes them
// with its feed-forward and feedback gains (optionally through a modulated, chorus read and a
// low-pass) and adds its output tap to the wet output. Everything is written as microcode commands;
// the delay line's samples stay in console memory from frame to frame.
//
// The music player builds that effect itself: createReverbEffect carves the records once, with
// room for the largest preset of the list in game data and for the start-up preset, and
// selectReverbPreset later switches presets in place. All modulated sections share one resampler
// record and all low-passed sections one low-pass record.
//
// All routines here are translated console functions. Preset tables and double constants are game
// data read at their console addresses.
#include <cstdint>

#include "game/contract.h"
#include "runtime/quorl.h"

namespace game::audio {

// ---- the music player's reverb: globals and game data --------------------------------------------

namespace reverb {
constexpr uint32_t kSections = 0x803AD9F0;       // u32: DelaySection array
constexpr uint32_t kLine = 0x803AD9F4;           // u32: the delay line (s16 samples)
constexpr uint32_t kResampler = 0x803AD9F8;      // u32: the shared ResampleFilter
constexpr uint32_t kResamplerState = 0x803AD9FC; // u32: its 32-byte state
constexpr uint32_t kLowPass = 0x803ADA00;        // u32: the shared LowPassState
constexpr uint32_t kLowPassState = 0x803ADA04;   // u32: its 8-byte state
constexpr uint32_t kPresetCount = 0x80126840;    // s32 (game data): presets in the list
constexpr uint32_t kPresetList = 0x80126844;     // u32 per preset (game data), ended by a 0 word
constexpr uint32_t kStartUpPreset = 0x801266B8;  // the preset applied when the effect is built
// Doubles of the game data: the depth divisor and the unsigned split of the tap distance.
constexpr uint32_t kDepthDivisor = 0x800776E0;
constexpr uint32_t kUnsignedSplit = 0x800776E8;
// The room the records were carved with, kept in the effect's spare bytes: sections (u8; a
// preset never has more than 255) and delay-line samples (u16; lines are below 65536 samples).
constexpr uint32_t kSectionRoom = 0x25;
constexpr uint32_t kLengthRoom = 0x26;
// Presets a line must hold: one frame piece at least, below 65536 samples (the console clears the
// line with a halfword count).
constexpr int32_t kShortestLine = 184;
constexpr int32_t kLongestLine = 0xFFFF;
}  // namespace reverb

// The synthesizer's own effect constructor and parameter handler: their preset tables by effect
// type 1..5, the default of the other types, and their depth scales (doubles of the game data).
namespace synth_effect {
constexpr uint32_t kByType[5] = {0x80126890, 0x801268F8, 0x801269A8, 0x801269D0, 0x80126980};
constexpr uint32_t kDefault = 0x801269F8;
constexpr uint32_t kNewDepthDivisor = 0x80077708;
constexpr uint32_t kNewUnsignedSplit = 0x80077710;
constexpr uint32_t kParamDepthDivisor = 0x800777C0;
constexpr uint32_t kParamUnsignedSplit = 0x800777C8;
// The chorus read's base ratio (double).
constexpr uint32_t kChorusRatioBase = 0x800777D0;
}  // namespace synth_effect

// The effect pull's buffers in the microcode's work area: a section's output and input (184
// samples each; the input also takes a chorus read).
namespace effect_buffer {
constexpr uint32_t kOutput = 0x170, kInput = 0x2E0;
}  // namespace effect_buffer

// ---- routines -------------------------------------------------------------------------------------

// forceCustomReverb (synth.h), createReverbEffect (synth.h); and:
// applyReverbPreset: a0 = preset table -> v0 = 0 when applied, 1 when refused
inline constexpr Service kApplyReverbPreset{0x800FEB80, "applyReverbPreset"};
// maxReverbSections: none -> v0 = the largest section count of the list's usable presets
inline constexpr Service kMaxReverbSections{0x800FEE78, "maxReverbSections"};
// maxReverbLength: none -> v0 = the largest delay length of the list's usable presets
inline constexpr Service kMaxReverbLength{0x800FEEBC, "maxReverbLength"};
// selectReverbPreset: a0 = preset number -> v0 = 0 when applied, 1 when refused
inline constexpr Service kSelectReverbPreset{0x800FEF00, "selectReverbPreset"};
// n_alFxNew: a0 = where to store the effect, a1 = SynthConfig, a2 = AudioHeap -> none
inline constexpr Service kSynthFxNew{0x800FFB30, "n_alFxNew"};
// func_80101630: a0 = EffectRecord, a1 = parameter 2 + 8 x section + field, a2 = address of an s32
// value -> v0 = 0
inline constexpr Service kSynthFxParam{0x80101630, "func_80101630"};
// queueDelayTapRead: a0 = EffectRecord, a1 = DelaySection, a2 = buffer offset (bits 8 and 9 also
// select a RESAMPLE output), a3 = command pointer -> v0 = command pointer
inline constexpr Service kQueueDelayTapRead{0x80101820, "queueDelayTapRead"};
// queueDelayLoad: a0 = EffectRecord, a1 = position, a2 = buffer offset, a3 = samples, sp+0x10 =
// command pointer -> v0 = command pointer
inline constexpr Service kQueueDelayLoad{0x80101A30, "queueDelayLoad"};
// queueDelayStore: a0 = EffectRecord, a1 = position, a2 = buffer offset, a3 = command pointer ->
// v0 = command pointer (184 samples stored)
inline constexpr Service kQueueDelayStore{0x80101B58, "queueDelayStore"};
// queueDelayFilter: a0 = LowPassState, a1 = buffer offset, a2 = command pointer -> v0 = command
// pointer
inline constexpr Service kQueueDelayFilter{0x80101C70, "queueDelayFilter"};

void forceCustomReverb(uint8_t* rdram, quorl_context* ctx);
void createReverbEffect(uint8_t* rdram, quorl_context* ctx);
void applyReverbPreset(uint8_t* rdram, quorl_context* ctx);
void maxReverbSections(uint8_t* rdram, quorl_context* ctx);
void maxReverbLength(uint8_t* rdram, quorl_context* ctx);
void selectReverbPreset(uint8_t* rdram, quorl_context* ctx);
void n_alFxNew(uint8_t* rdram, quorl_context* ctx);
void pullAuxBusWithEffect(uint8_t* rdram, quorl_context* ctx);
void func_80101630(uint8_t* rdram, quorl_context* ctx);
void queueDelayTapRead(uint8_t* rdram, quorl_context* ctx);
void queueDelayLoad(uint8_t* rdram, quorl_context* ctx);
void queueDelayStore(uint8_t* rdram, quorl_context* ctx);
void queueDelayFilter(uint8_t* rdram, quorl_context* ctx);

}  // namespace game::audio
