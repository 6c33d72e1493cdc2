#pragma once
// The game's math library: sine and cosine of the binary angle on the cartridge's sine table,
// arccosine and arcsine by bisection, angle arithmetic, the game's one random generator, 2-D and
// 3-D vector and heading routines, the MatrixF library and the stretched model matrix.
//
// Each function is a translated game function at its console address. All arithmetic is binary32
// in the game's own order of operations (double only where the game uses double); online play
// compares digests of the state these functions evolve, so every result must be bit-identical.
// The sine table and every constant are read from console memory on each call.
//
// Vec3 is {x at +0, y at +4, height at +8}; it enters a MatrixF as the console point
// (X, Y, Z) = (x, height, y). MatrixF is 16 floats, element 4 * row + column, row vectors.
#include <cstdint>

#include "runtime/quorl.h"

namespace game {

constexpr uint32_t kSineTable = 0x80114870;   // 257 floats, entry i at angle i * 0x100
constexpr uint32_t kSineTableEntries = 257;
constexpr uint32_t kRandomState = 0x80114C80;  // randomState

// The words the stretched model matrix leaves behind: the near-plane point Q and the viewer P,
// each as (x, y, height).
constexpr uint32_t kStretchNearPoint = 0x8021C4C0;
constexpr uint32_t kStretchViewer = 0x8021C4F0;

// ---- angles, sine table and random numbers ----------------------------------------------------
void sinAngle16(uint8_t* rdram, quorl_context* ctx);          // 0x8009D4B0
void cosAngle16(uint8_t* rdram, quorl_context* ctx);          // 0x8009D510
void asinAngle16(uint8_t* rdram, quorl_context* ctx);         // 0x8009D578
void acosAngle16(uint8_t* rdram, quorl_context* ctx);         // 0x8009D5B4
void angleDiff16(uint8_t* rdram, quorl_context* ctx);         // 0x8009D6DC
void rotateAngle16(uint8_t* rdram, quorl_context* ctx);       // 0x8009D6F8
void angleInArc(uint8_t* rdram, quorl_context* ctx);          // 0x8009D72C
void turnAngleTowards(uint8_t* rdram, quorl_context* ctx);    // 0x8009D75C
void angleDistance16(uint8_t* rdram, quorl_context* ctx);     // 0x8009D81C
void angleDelta16(uint8_t* rdram, quorl_context* ctx);        // 0x8009D850
void randFloat(uint8_t* rdram, quorl_context* ctx);           // 0x8009D8A0
void randInt(uint8_t* rdram, quorl_context* ctx);             // 0x8009D914
void randTriangular(uint8_t* rdram, quorl_context* ctx);      // 0x8009D960
void seedRandom(uint8_t* rdram, quorl_context* ctx);          // 0x8009DA34

// ---- vectors and headings ---------------------------------------------------------------------
void subtractVec2(uint8_t* rdram, quorl_context* ctx);        // 0x8009DA44
void unitVec2FromAngle(uint8_t* rdram, quorl_context* ctx);   // 0x8009DA68
void vec2FromAngle(uint8_t* rdram, quorl_context* ctx);       // 0x8009DAB0
void scaleVec2(uint8_t* rdram, quorl_context* ctx);           // 0x8009DB0C
void setVec2ApproxLength(uint8_t* rdram, quorl_context* ctx); // 0x8009DB2C
void approxHeading(uint8_t* rdram, quorl_context* ctx);       // 0x8009DDF0
void vec2AngleExact(uint8_t* rdram, quorl_context* ctx);      // 0x8009DFAC
void addVec2(uint8_t* rdram, quorl_context* ctx);             // 0x8009E044
void moveTowardsPoint2D(uint8_t* rdram, quorl_context* ctx);  // 0x8009E068
void normalizeVec2(uint8_t* rdram, quorl_context* ctx);       // 0x8009E948
void headingBetweenPoints(uint8_t* rdram, quorl_context* ctx);  // 0x8009E9C8
void approxDistance3D(uint8_t* rdram, quorl_context* ctx);    // 0x8009EA70
void intersectSegmentPlane(uint8_t* rdram, quorl_context* ctx); // 0x8009EB68
void normalizeVec3(uint8_t* rdram, quorl_context* ctx);       // 0x8009EC0C
void rotateVec2(uint8_t* rdram, quorl_context* ctx);          // 0x8009FF1C

// ---- matrices ---------------------------------------------------------------------------------
void setIdentityMatrix(uint8_t* rdram, quorl_context* ctx);                 // 0x8009EEE0
void setMatrixTranslation(uint8_t* rdram, quorl_context* ctx);              // 0x8009EF30
void setMatrixYawTranslationXZ(uint8_t* rdram, quorl_context* ctx);         // 0x8009EF4C
void setMatrixYawAndTranslation(uint8_t* rdram, quorl_context* ctx);        // 0x8009EFD4
void setMatrixYawSinCosAndTranslation(uint8_t* rdram, quorl_context* ctx);  // 0x8009F064
void setMatrixEulerRotation(uint8_t* rdram, quorl_context* ctx);            // 0x8009F090
void transformDirection(uint8_t* rdram, quorl_context* ctx);                // 0x8009F1F4
void transformPoint(uint8_t* rdram, quorl_context* ctx);                    // 0x8009F288
void projectPoint(uint8_t* rdram, quorl_context* ctx);                      // 0x8009F334
void copyMatrixScaled(uint8_t* rdram, quorl_context* ctx);                  // 0x8009F444
void multiplyMatrices(uint8_t* rdram, quorl_context* ctx);                  // 0x8009F4B4
void multiplyMatrices3(uint8_t* rdram, quorl_context* ctx);                 // 0x8009F538
void buildViewFromObjectMatrix(uint8_t* rdram, quorl_context* ctx);         // 0x8009F5AC
void transposeMatrix3(uint8_t* rdram, quorl_context* ctx);                  // 0x8009F768
void transposeMatrix3NegateTranslation(uint8_t* rdram, quorl_context* ctx); // 0x8009F7B4
void scaleMatrix(uint8_t* rdram, quorl_context* ctx);                       // 0x8009F824
void rotateMatrixZ(uint8_t* rdram, quorl_context* ctx);                     // 0x8009F8A0
void rotateMatrixY(uint8_t* rdram, quorl_context* ctx);                     // 0x8009FA04
void rotateMatrixX(uint8_t* rdram, quorl_context* ctx);                     // 0x8009FB68
void buildObjectMatrix(uint8_t* rdram, quorl_context* ctx);                 // 0x8009FCCC
void buildStretchedModelMatrix(uint8_t* rdram, quorl_context* ctx);         // 0x8009FFB8

}  // namespace game
