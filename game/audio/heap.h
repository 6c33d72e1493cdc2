#pragma once
// The audio heap: the bump allocator that every record of the synthesizers, the music player and
// the effects is carved from once, at set-up. Blocks are never freed one by one; a heap is
// emptied only by initialising it again, and blocks are not cleared.
#include <cstdint>

#include "game/audio/contract.h"
#include "runtime/quorl.h"

namespace game::audio {

// AudioHeap (16 bytes, word aligned).
namespace heap {
constexpr uint32_t kBase = 0x0;     // u32: first usable byte, a multiple of 16
constexpr uint32_t kCurrent = 0x4;  // u32: next free byte (starts at base, only grows)
constexpr uint32_t kLength = 0x8;   // s32: usable bytes from base; the heap ends at base + length
constexpr uint32_t kCount = 0xC;    // s32: 0 after initialisation, otherwise unused
constexpr uint32_t kSize = 0x10;
constexpr uint32_t kAlign = 16;     // every block starts on and takes a multiple of this
}  // namespace heap

// The music player's own heap record over the game's sound heap region (the sound start-up keeps
// another one at 0x801B4560 over the same region).
constexpr uint32_t kPlayerHeap = 0x803ADC90;

// audioHeapAlloc: a0, a1 ignored (stored at the caller's sp+0 and sp+4); a2 = AudioHeap; a3 =
// element count (s32); sp+0x10 = element size (s32) -> v0 = the block, or 0 when it does not fit
inline constexpr Service kAudioHeapAlloc{0x80105A70, "audioHeapAlloc"};

// Leaves, both. The heap ends at region start + region length even when the start is not
// aligned: the alignment skip is taken off the length.
void audioHeapAlloc(uint8_t* rdram, quorl_context* ctx);
void audioHeapInit(uint8_t* rdram, quorl_context* ctx);

}  // namespace game::audio
