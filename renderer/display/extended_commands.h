#pragma once
// The renderer's own display-list commands, reached through the extended opcode.
//
// The extension command sits at the microcode's no-op opcode (0x00 for F3D, its variants, F3DEX
// and S2DEX; 0xE0 for F3DEX2, F3DZEX2, L3DEX2 and S2DEX2). It acts only when the low 24 bits of w0
// hold "VXd" (0x565864); w1 carries a sub-command in its top four bits and an address or value in
// the rest:
//   0  the 32-bit word at the segmented address is set to 1 (a list can tell the renderer runs it)
//   1  extended opcode = w1 & 0xff (0 turns the extended commands off)
//   2  extended commands off
//   3  call the list at the segmented address
//   4  branch to the list at the segmented address
//   5 to 15 nothing
// Under the extended opcode the low 24 bits of w0 name one of 46 extended commands; unknown
// indices are skipped as one command. Multi-word commands read the commands that follow them.
//
// Texture rectangle with alignment (index 2), first command's w1:
//   bits 0-2 tile, bits 3-14 left origin, bits 15-26 right origin, bit 27 flip (texture s and t
//   swapped). The two commands that follow hold the corners (s16 ulx, uly, lrx, lry in 10.2) and
//   the texture start and steps (s, t, dsdx, dtdy).
// Pop of matrix groups (index 13): w1 bits 0-7 count, bit 8 the projection groups (bit 8 of w0
// would change the index).
#include <array>
#include <atomic>
#include <cstdint>

#include "renderer/display/command.h"

namespace Vexel {

class State;

// "VXd" in the low 24 bits of the extension command's w0.
constexpr uint32_t kExtensionMagic = 0x565864;
// Bit of the texture rectangle's w1 (index 2) that flips the rectangle.
constexpr uint32_t kExtendedTexRectFlipBit = 27;

// Indices of the extended commands.
enum ExtendedCommand : uint32_t {
  ExtendedNoOp = 0,
  ExtendedTexRect = 2,
  ExtendedFillRect = 3,
  ExtendedViewport = 4,
  ExtendedScissor = 5,
  ExtendedRectAlign = 6,
  ExtendedViewportOrigin = 7,
  ExtendedScissorAlign = 8,
  ExtendedFrameRate = 9,
  ExtendedMarkerBegin = 10,
  ExtendedMarkerEnd = 11,
  ExtendedMatrixGroup = 12,
  ExtendedPopMatrixGroups = 13,
  ExtendedForceUpscale = 14,
  ExtendedLinearFilter = 15,
  ExtendedForceScaleLOD = 16,
  ExtendedForceBranch = 17,
  ExtendedRenderToRAM = 18,
  ExtendedEditMatrixGroup = 19,
  ExtendedVertexDeltas = 20,
  ExtendedPushViewport = 21,
  ExtendedPopViewport = 22,
  ExtendedPushScissor = 23,
  ExtendedPopScissor = 24,
  ExtendedPushOtherMode = 25,
  ExtendedPopOtherMode = 26,
  ExtendedPushCombine = 27,
  ExtendedPopCombine = 28,
  ExtendedPushProjection = 29,
  ExtendedPopProjection = 30,
  ExtendedPushEnvColor = 31,
  ExtendedPopEnvColor = 32,
  ExtendedPushBlendColor = 33,
  ExtendedPopBlendColor = 34,
  ExtendedPushFogColor = 35,
  ExtendedPopFogColor = 36,
  ExtendedPushFillColor = 37,
  ExtendedPopFillColor = 38,
  ExtendedPushPrimColor = 39,
  ExtendedPopPrimColor = 40,
  ExtendedPushGeometryMode = 41,
  ExtendedPopGeometryMode = 42,
  ExtendedScale = 43,
  ExtendedAddressing = 44,
  ExtendedNearClipping = 45,
};

struct ExtendedCommandTable {
  static constexpr uint32_t kCount = 46;
  // One process-wide table, by command index (the low 24 bits of w0); null = ignored.
  static std::array<CommandHandler, kCount> handlers;
  static std::array<const char*, kCount> names;
  static std::atomic<bool> filled;

  // Fills the table; every GBIManager does it, filling again writes the same values.
  static void fill();
};

// The Interpreter's extended-command handler: dispatches on the command index.
void runExtendedCommand(State& state, const uint32_t*& command);

// The extension command (installed at the microcode's no-op opcode).
void handleExtensionCommand(State& state, const uint32_t*& command);

}  // namespace Vexel
