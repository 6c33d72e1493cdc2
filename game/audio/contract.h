#pragma once
// The services of the music player and of the console kit's routines linked into the game that
// other game subsystems call, with their register conventions (game/contract.h).
#include <cstdint>

#include "game/contract.h"

namespace game::audio {

// ---- services -----------------------------------------------------------------------------------
// musicPlayerInit: a0 = MusicPlayerConfig -> none
inline constexpr Service kMusicPlayerInit{0x800FAFBC, "musicPlayerInit"};
// musicPlayerRestart: a0 = MusicSong -> v0 = SoundHandle (the song plays from its start)
inline constexpr Service kMusicPlayerRestart{0x800FB270, "musicPlayerRestart"};
// musicPlayerPlayCue: a0 = cue number -> v0 = SoundHandle or 0
inline constexpr Service kMusicPlayerPlayCue{0x800FB4F0, "musicPlayerPlayCue"};
// musicPlayerPlayCueAt: a0 = cue number, a1 = level factor, a2 = pan factor, a3 = non-zero to
// retrigger a channel already playing this cue, sp+0x10 = priority (-1 = the cue's default) -> v0 =
// SoundHandle or 0
inline constexpr Service kMusicPlayerPlayCueAt{0x800FB570, "musicPlayerPlayCueAt"};
// musicPlayerStopChannels: a0 = kinds (bit 0 cue channels, bit 1 song channels), a1 = release ticks
inline constexpr Service kMusicPlayerStopChannels{0x800FB688, "musicPlayerStopChannels"};
// musicPlayerStopHandle: a0 = handle, a1 = release ticks
inline constexpr Service kMusicPlayerStopHandle{0x800FB7D4, "musicPlayerStopHandle"};
// musicPlayerCountHandle: a0 = handle
inline constexpr Service kMusicPlayerCountHandle{0x800FB888, "musicPlayerCountHandle"};
// musicPlayerSetHandleLevel: a0 = handle, a1 = level factor
inline constexpr Service kMusicPlayerSetHandleLevel{0x800FB8E0, "musicPlayerSetHandleLevel"};
// musicPlayerSetHandleFloat: a0 = handle, a1 = pitch offset in semitones (float bits)
inline constexpr Service kMusicPlayerSetHandleFloat{0x800FB9B0, "musicPlayerSetHandleFloat"};
// musicPlayerLoadBank: a0 = bank, a1 = cartridge address of its sample data -> none
inline constexpr Service kMusicPlayerLoadBank{0x800FBB34, "musicPlayerLoadBank"};
// musicPlayerSelectBank: a0 = bank -> v0 = the selected bank (0x803ad998)
inline constexpr Service kMusicPlayerSelectBank{0x800FBB70, "musicPlayerSelectBank"};
// musicPlayerSetDefault: a0 = bank -> none
inline constexpr Service kMusicPlayerSetDefault{0x800FBB98, "musicPlayerSetDefault"};
// musicPlayerStart: a0 = cue block -> none
inline constexpr Service kMusicPlayerStart{0x800FBCFC, "musicPlayerStart"};
// musicPlayerSetCurrent: a0 = cue block -> none
inline constexpr Service kMusicPlayerSetCurrent{0x800FBD88, "musicPlayerSetCurrent"};
// musicPlayerSetPending: a0 = cue block -> none
inline constexpr Service kMusicPlayerSetPending{0x800FBD94, "musicPlayerSetPending"};
// musicPlayerSetTable: a0 = audio hook table -> none (word 0x8012686c = a0)
inline constexpr Service kMusicPlayerSetTable{0x800FBDBC, "musicPlayerSetTable"};
// blockCopy: a0 source, a1 destination, a2 byte count -> v0 = destination
inline constexpr Service kBlockCopy{0x80102C00, "blockCopy"};
// blockZero: a0 address, a1 byte count -> none
inline constexpr Service kBlockZero{0x80102F10, "blockZero"};
// audioHeapInit: a0 = address of the AudioHeap; a1 = region start (console address); a2 = region
// length in bytes (s32) -> none
inline constexpr Service kAudioHeapInit{0x80105AD0, "audioHeapInit"};
// lookAtMatrixF: a0 MatrixF, a1 to a3 eye x, y, z, sp+0x10 to sp+0x18 target x, y, z, sp+0x1C to
// sp+0x24 up x, y, z (floats) -> none
inline constexpr Service kLookAtMatrixF{0x80107A30, "lookAtMatrixF"};
// matrixFloatToFixed: a0 source MatrixF, a1 destination FixedMatrix -> none
inline constexpr Service kMatrixFloatToFixed{0x80108DC0, "matrixFloatToFixed"};
// identityMatrixF: a0 MatrixF -> none; the identity
inline constexpr Service kIdentityMatrixF{0x80108EC0, "identityMatrixF"};
// identityMatrix: a0 FixedMatrix -> none; identityMatrixF in its own stack frame, then
// matrixFloatToFixed into a0
inline constexpr Service kIdentityMatrix{0x80108F48, "identityMatrix"};
// perspectiveMatrixF: a0 MatrixF, a1 address of a u16 perspective normalisation factor or 0, a2
// fovy, a3 aspect, sp+0x10 near, sp+0x14 far, sp+0x18 scale (floats) -> none
inline constexpr Service kPerspectiveMatrixF{0x80109090, "perspectiveMatrixF"};
// pakRawAccess: a0 PakHandle -> none
inline constexpr Service kPakRawAccess{0x8010CA40, "pakRawAccess"};
// rotationMatrixF: a0 MatrixF, a1 angle, a2 x, a3 y, sp+0x10 z (floats: the axis) -> none
inline constexpr Service kRotationMatrixF{0x8010E970, "rotationMatrixF"};
// sprintf: a0 destination buffer, a1 format text, the values to convert from a2 on -> v0 =
// characters written, terminator not counted
inline constexpr Service kSprintf{0x80110044, "sprintf"};
// sqrtf: f12 x -> f0
inline constexpr Service kSqrtf{0x80110550, "sqrtf"};
// strlen: a0 text -> v0 = length
inline constexpr Service kStrlen{0x801106DC, "strlen"};
// compareS64: a0:a1 value a, a2:a3 value b (signed 64-bit) -> v0 = 0 when a < b, 1 when equal, 2
// when a > b
inline constexpr Service kCompareS64{0x80113D10, "compareS64"};
// s64ToFloat: a0:a1 signed 64-bit value -> f0 = the value as float
inline constexpr Service kS64ToFloat{0x80113D50, "s64ToFloat"};

// Every service above.
inline constexpr Service kServices[] = {
    kMusicPlayerInit, kMusicPlayerRestart, kMusicPlayerPlayCue, kMusicPlayerPlayCueAt,
    kMusicPlayerStopChannels, kMusicPlayerStopHandle, kMusicPlayerCountHandle,
    kMusicPlayerSetHandleLevel, kMusicPlayerSetHandleFloat, kMusicPlayerLoadBank,
    kMusicPlayerSelectBank, kMusicPlayerSetDefault, kMusicPlayerStart, kMusicPlayerSetCurrent,
    kMusicPlayerSetPending, kMusicPlayerSetTable, kBlockCopy, kBlockZero, kAudioHeapInit,
    kLookAtMatrixF, kMatrixFloatToFixed, kIdentityMatrixF, kIdentityMatrix, kPerspectiveMatrixF,
    kPakRawAccess, kRotationMatrixF, kSprintf, kSqrtf, kStrlen, kCompareS64, kS64ToFloat,
};

}  // namespace game::audio
