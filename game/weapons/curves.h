#pragma once
// Subdivided curves (process kind 18): a chain of copies of model 14 along a smooth curve between
// two fixed points. Two middle points are drawn afresh at random around the same fraction of the
// span in every update; the draw subdivides the four points four times (4 -> 7 -> 13 -> 25 -> 49),
// weighting each new point by the lengths of the neighbouring segments, and places the model at
// every point. No game code spawns kind 18.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::weapons {

constexpr int32_t kCurveKind = 18;

// ObjectKind18: the per-kind words.
namespace curve {
constexpr uint32_t kStart = 0x0C, kFirstMiddle = 0x18, kSecondMiddle = 0x24, kEnd = 0x30;  // Vec3 each
constexpr uint32_t kZone = 0x3C;  // byte
constexpr uint32_t kRecordBytes = 64;
// The largest chains the routines hold: a pass takes at most kMaxPassPoints points, the draw's
// chain holds kMaxDrawPoints.
constexpr int32_t kMaxPassPoints = 49, kMaxDrawPoints = 97;
}  // namespace curve

// Game data.
namespace curve_data {
constexpr uint32_t kPointCounts = 0x80123DF0;  // s32 x 5: points taken by passes 0..3, points drawn
constexpr uint32_t kInterior = 0x80075E90, kFirst = 0x80075E98, kLast = 0x80075EA0;  // c1, c2 each
constexpr uint32_t kPassInterior = 0x80075EA8, kPassEnds = 0x80075EB0;              // c1, c2 each
constexpr uint32_t kSpawnDraws = 0x80075EC0, kUpdateDraws = 0x80075ECC;  // x/y scale, divisor, offset
constexpr uint32_t kMatrixTemplate = 0x80075ED8;  // MatrixF and cache word, 68 bytes
constexpr uint32_t kModelScale = 0x80075F1C;
constexpr uint32_t kModel = 0x803A53D8;  // modelTable word of model 14
constexpr uint32_t kSeenRadius = 0x43960000;  // 300.0
}  // namespace curve_data

void curveInteriorPoint(uint8_t* rdram, quorl_context* ctx);  // 0x800E58D0
void curveFirstPoint(uint8_t* rdram, quorl_context* ctx);     // 0x800E59D0
void curveLastPoint(uint8_t* rdram, quorl_context* ctx);      // 0x800E5AC4
void subdivideCurvePass(uint8_t* rdram, quorl_context* ctx);  // 0x800E5BB8
void spawnObjectKind18(uint8_t* rdram, quorl_context* ctx);   // 0x800E6040
void objectKind18Update(uint8_t* rdram, quorl_context* ctx);  // 0x800E61E8
void objectKind18Draw(uint8_t* rdram, quorl_context* ctx);    // 0x800E6324

}  // namespace game::weapons
