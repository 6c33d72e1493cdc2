#pragma once
// The command handlers of the 2-D microcodes (S2DEX and S2DEX2) and the set-ups of their command
// tables. These microcodes draw backgrounds and sprites from records in RDRAM rather than from
// vertices: a background command is turned into the RDP tile set-ups, texture loads and texture
// rectangles the microcode itself would issue, and the object texture loader loads a texture
// unless the object status word it names says that it is already in TMEM.
//
// Background record (40 bytes; console offsets, 16-bit fields unless noted):
//    0 imageX (10.5)   2 imageW (10.2)   4 frameX (s16, 10.2)   6 frameW (10.2)
//    8 imageY (10.5)  10 imageH (10.2)  12 frameY (s16, 10.2)  14 frameH (10.2)
//   16 image address (u32, segmented)   20 load kind   22 format (u8)   23 texel size (u8)
//   24 palette   26 flip (bit 0 mirrors horizontally)
//   28 scaleW (5.10)   30 scaleH (5.10; in the copy form the lines of one TMEM load x 4)
//   32 imageYorig (s32, 10.5: where the one-cycle form's vertical wrap starts)
//
// Object texture record (24 bytes, copied into the RSP's object buffer first):
//    0 type (u32: low 6 bits the load, 0x30 palette, 0x33 block, 0x34 tile; bits 8-23 feed the
//      tile descriptor)   4 image (u32, segmented)   8 tmem (64-bit words)   10 tsize   12 tline
//   14 sid (byte offset of the status word)   16 flag (u32)   20 mask (u32)
#include <cstdint>

#include "renderer/display/command.h"
#include "renderer/display/gbi.h"

namespace Vexel {

class State;

// ---- Handlers ----
// Scaled background in one-cycle mode: clipped to the scissor, drawn in strips of whole TMEM
// loads, the image wrapping back to its first row after its last.
void handleBgRect1Cycle(State& state, const uint32_t*& command);
// Unscaled background in copy mode: strips of `scaleH` / 4 lines (half as many for colour-index
// images), or one rectangle when the texture cache or the framebuffer manager knows the image.
void handleBgRectCopy(State& state, const uint32_t*& command);
// Copies (w0 & 0xff) + 1 bytes at the segmented address in w1 into the object buffer, then loads
// the object texture at its start.
void handleObjLoadTexture(State& state, const uint32_t*& command);
void handleObjRenderMode(State& state, const uint32_t*& command);
// The shared move-word commands without their fog index (8), which these microcodes lack.
void handleMoveWordS2DEX(State& state, const uint32_t*& command);
void handleMoveWordS2DEX2(State& state, const uint32_t*& command);
// A texture rectangle when the next command is the microcode's RDP-half-1 command (0xB4 for
// S2DEX, 0xE1 for S2DEX2); otherwise nothing, and no further command is read.
void handleRDPHalf0S2DEX(State& state, const uint32_t*& command);
void handleRDPHalf0S2DEX2(State& state, const uint32_t*& command);

// The object texture load of a record in host word order (byte k at k ^ 3; 24 bytes): nothing when
// the status word (sid / 4) & 3 already holds `flag` under `mask`; else the status word takes the
// flag, and the texture image, tile 7 and the load the type names are issued.
void loadObjectTexture(State& state, const uint8_t* record);

// ---- Hooks ----
// S2DEX task start: the object render mode back to 0.
void resetObjectState(State& state);
// S2DEX2 task start and reload: render mode, object buffer and status words 0, texture state 0x80.
void resetObjectStateS2DEX2(State& state);

// ---- Set-ups, run once per family after the RDP handlers are installed ----
void setupS2DEX(GBI& table);
void setupS2DEX2(GBI& table);

}  // namespace Vexel
