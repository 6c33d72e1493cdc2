#pragma once
// The command handlers of the 3-D microcode families (F3D and its single-build variants, F3DEX,
// F3DEX2, F3DZEX2, L3DEX2) and the set-ups that fill their command tables. A handler decodes the
// two words of its command and hands the fields to one operation of the RSP, the RDP, the State or
// the Interpreter.
#include <cstdint>

#include "renderer/display/command.h"
#include "renderer/display/gbi.h"

namespace Vexel {

class State;

// ---- Handlers ----
void handleMatrix(State& state, const uint32_t*& command);
void handleMatrixF3DEX2(State& state, const uint32_t*& command);
void handleMoveMem(State& state, const uint32_t*& command);
void handleMoveMemF3DEX2(State& state, const uint32_t*& command);
void handleVertex(State& state, const uint32_t*& command);
void handleVertexF3DEX(State& state, const uint32_t*& command);
void handleVertexF3DEX2(State& state, const uint32_t*& command);
void handleVertexFamily4(State& state, const uint32_t*& command);
void handleVertexColorBase(State& state, const uint32_t*& command);
void handleVertexFamily5(State& state, const uint32_t*& command);
void handleDisplayList(State& state, const uint32_t*& command);
void handleEndDisplayList(State& state, const uint32_t*& command);
void handleTriangle1(State& state, const uint32_t*& command);
void handleQuad(State& state, const uint32_t*& command);
void handleTriangle4(State& state, const uint32_t*& command);
void handleTriangle1F3DEX(State& state, const uint32_t*& command);
void handleTriangle1F3DEX2(State& state, const uint32_t*& command);
void handleTriangle2(State& state, const uint32_t*& command);
void handleQuadF3DEX(State& state, const uint32_t*& command);
void handleTriangle1Family5(State& state, const uint32_t*& command);
void handleTriangle2Family5(State& state, const uint32_t*& command);
void handleQuadFamily5(State& state, const uint32_t*& command);
void handleClearGeometryMode(State& state, const uint32_t*& command);
void handleSetGeometryMode(State& state, const uint32_t*& command);
void handleGeometryMode(State& state, const uint32_t*& command);
void handleSetOtherModeH(State& state, const uint32_t*& command);
void handleSetOtherModeL(State& state, const uint32_t*& command);
void handleSetOtherModeHF3DEX2(State& state, const uint32_t*& command);
void handleSetOtherModeLF3DEX2(State& state, const uint32_t*& command);
void handleSetOtherMode(State& state, const uint32_t*& command);
void handleTexture(State& state, const uint32_t*& command);
void handleTextureF3DEX2(State& state, const uint32_t*& command);
void handleMoveWord(State& state, const uint32_t*& command);
void handleMoveWordF3DEX2(State& state, const uint32_t*& command);
void handlePopMatrix(State& state, const uint32_t*& command);
void handlePopMatrixF3DEX2(State& state, const uint32_t*& command);
void handleRDPHalf1(State& state, const uint32_t*& command);
void handleRDPHalf2(State& state, const uint32_t*& command);
void handleModifyVertex(State& state, const uint32_t*& command);
void handleBranchZ(State& state, const uint32_t*& command);
void handleBranchW(State& state, const uint32_t*& command);
void handleLoadUCode(State& state, const uint32_t*& command);
void handleSpecial1(State& state, const uint32_t*& command);
void handleSetColorImage(State& state, const uint32_t*& command);
void handleSetDepthImage(State& state, const uint32_t*& command);
void handleSetTextureImage(State& state, const uint32_t*& command);

// The task-start (and F3DEX reload) hook: look-at back to its default axes, fog to (256, 0).
void resetLookAtAndFog(State& state);

// ---- Set-ups, run once per family after the RDP handlers are installed ----
void setupF3D(GBI& table);
void setupF3DFamily3(GBI& table);
void setupF3DFamily4(GBI& table);
void setupF3DFamily5(GBI& table);
void setupF3DEX(GBI& table);
void setupF3DEX2(GBI& table);
void setupF3DZEX2(GBI& table);
void setupL3DEX2(GBI& table);

// The two constant sets: the F3D set (families 2 to 6 and S2DEX) and the F3DEX2 set (7, 8, 10, 11).
void loadF3DConstants(GBI& table);
void loadF3DEX2Constants(GBI& table);

}  // namespace Vexel
