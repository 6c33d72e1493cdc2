#pragma once
// Display lists written at run time for the console's F3DEX2 microcode: ribbons (a cross-section
// placed once per row and joined row to row by triangle pairs, coloured by a ramp across the rows
// with one primitive alpha per strip) and frame-pool copies of models whose vertex heights ripple
// with a travelling sine wave. Everything goes into the current FramePool bank, which the frame
// recycles.
//
// RibbonShape (16 bytes): s32 n points (+0), s32 E edges (+4), address of n points of three floats
// x, y, height (+8), address of E edges of two point-index bytes (+0xC).
// VertexWave (16 bytes): u16 direction Angle16 (+0), f32 wavelength (+4), phase (+8), amplitude
// (+0xC).
// Bounds record (8 bytes): s16 min x, min y, max x, max y of the vertices' console x and z.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::objects {

// RibbonShape fields.
namespace ribbon_shape {
constexpr uint32_t kPointCount = 0x0, kEdgeCount = 0x4, kPoints = 0x8, kEdges = 0xC;
constexpr uint32_t kPointBytes = 12, kEdgeBytes = 2;
}  // namespace ribbon_shape

// VertexWave fields.
namespace vertex_wave {
constexpr uint32_t kDirection = 0x0, kWavelength = 0x4, kPhase = 0x8, kAmplitude = 0xC;
}

// Read-only data of the game.
constexpr uint32_t kRibbonBoundsStart = 0x80077180;    // 8 bytes: the empty bounds
constexpr uint32_t kRibbonMatrixTemplate = 0x80077188;  // MatrixF and its cache word, 68 bytes
constexpr uint32_t kApplyWaveFactor = 0x80076F90;       // f32
constexpr uint32_t kApplyWaveSplit = 0x80076F94;        // f32, float-to-unsigned split
constexpr uint32_t kModelWaveFactor = 0x80076F98;       // f32
constexpr uint32_t kModelWaveSplit = 0x80076F9C;        // f32

// The largest cross-section and the most rows a ribbon can have: a row and its neighbour share
// the microcode's 32 vertex slots.
constexpr int32_t kRibbonMaxPoints = 16;
constexpr int32_t kRibbonMaxRows = 16;

// The material word of the ribbons in the model queue.
constexpr uint32_t kRibbonMaterial = 0x010003C0;

void applyVertexWave(uint8_t* rdram, quorl_context* ctx);           // 0x800F17B0
void buildRotatedEffectModel(uint8_t* rdram, quorl_context* ctx);   // 0x800F1900
void lerpColourBytes(uint8_t* rdram, quorl_context* ctx);           // 0x800F3B80
void alphaRampStep(uint8_t* rdram, quorl_context* ctx);             // 0x800F3CC4
void writeTransformedVertices(uint8_t* rdram, quorl_context* ctx);  // 0x800F3D04
void writeTranslatedVertices(uint8_t* rdram, quorl_context* ctx);   // 0x800F3E58
void buildSweptDisplayList(uint8_t* rdram, quorl_context* ctx);     // 0x800F3F78
void buildWorldDisplayList(uint8_t* rdram, quorl_context* ctx);     // 0x800F4698

}  // namespace game::objects
