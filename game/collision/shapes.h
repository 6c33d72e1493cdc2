#pragma once
// The tests on grid entry boxes: vectors turned by an Angle16, the corners of a box, points in a
// box and the face a point lies beyond, the separating-axis test of two turned boxes with its
// push-out normal and side code, and the points along one side of a box. The queries and the
// segment cast are built on the helpers below the translated functions.
//
// A box's local point (lx, ly) lies at centre + (lx c + ly s, -lx s + ly c) for its heading h,
// s = sinAngle16(h), c = cosAngle16(h); side codes name its faces: 1 +y, 2 -y, 3 +x, 4 -x.
#include <cstdint>

#include "game/collision/contract.h"
#include "game/contract.h"
#include "runtime/quorl.h"

namespace game::collision {

// ---- the translated functions -----------------------------------------------------------------
void rotateVec2ByAngle(uint8_t* rdram, quorl_context* ctx);       // in, Angle16, out -> none
void gridEntryPushDirection(uint8_t* rdram, quorl_context* ctx);  // x, y, entry, out -> none
void gridPointInEntry(uint8_t* rdram, quorl_context* ctx);        // x, y, entry -> 1 inside, 0
void gridPointInEntry3D(uint8_t* rdram, quorl_context* ctx);      // x, y, z, entry -> 1 or 0
void gridEntryToLocalFrame(uint8_t* rdram, quorl_context* ctx);   // entry A, entry B, out (addresses)
void gridEntryCorners(uint8_t* rdram, quorl_context* ctx);        // entry address, 8 floats out
void gridBoxSeparated(uint8_t* rdram, quorl_context* ctx);        // entry A, entry B (addresses) -> 1 or 0
void gridBoxesOverlap(uint8_t* rdram, quorl_context* ctx);        // A, B, normal out, side out -> 1 or 0
void gridBoxesOverlap3D(uint8_t* rdram, quorl_context* ctx);      // the same, heights first
void gridPairTest(uint8_t* rdram, quorl_context* ctx);            // the same, circle and heights first
void gridEntrySidePoint(uint8_t* rdram, quorl_context* ctx);      // entry, side, offset, p1, p2 -> 0, 1

// Console addresses of the functions above that no contract names.
inline constexpr Service kGridEntryPushDirection{0x800B2488, "gridEntryPushDirection"};
inline constexpr Service kGridPointInEntry{0x800B2890, "gridPointInEntry"};
inline constexpr Service kGridPointInEntry3D{0x800B2A60, "gridPointInEntry3D"};
inline constexpr Service kGridEntryToLocalFrame{0x800B2AE4, "gridEntryToLocalFrame"};
inline constexpr Service kGridBoxSeparated{0x800B2DF4, "gridBoxSeparated"};
inline constexpr Service kGridBoxesOverlap{0x800B3018, "gridBoxesOverlap"};
inline constexpr Service kGridBoxesOverlap3D{0x800B3368, "gridBoxesOverlap3D"};
inline constexpr Service kGridPairTest{0x800B33FC, "gridPairTest"};

// ---- helpers shared with the queries and the cast -----------------------------------------------

struct Vec2f {
  float x, y;
};

// The fields of a grid entry that the tests read.
struct GridBox {
  int16_t x, y, z;
  int16_t x0, x1, y0, y1, z0, z1;
  uint16_t radius, heading;
};
GridBox grid_read_box(const uint8_t* rdram, uint32_t address);

float grid_sin(uint8_t* rdram, quorl_context* ctx, uint16_t angle);
float grid_cos(uint8_t* rdram, quorl_context* ctx, uint16_t angle);

// v turned by the angle: (x c - y s, x s + y c), exact at the four right angles. A world offset
// from a box's centre turned by the box's heading is the point in the box's frame.
Vec2f grid_rotate(uint8_t* rdram, quorl_context* ctx, Vec2f v, uint16_t angle);

// The world point (x, y) lies in the box (its borders included).
bool grid_point_in_box(uint8_t* rdram, quorl_context* ctx, const GridBox& b, int16_t x, int16_t y);

// What the pair test reads of entry A before the boxes, read once for the many pair tests of a
// query: its index, centre, radius and height range, and whether the vertical test switch is set.
struct GridPairProbe {
  uint32_t index;
  int16_t x, y, radius;
  int32_t bottom, top;
  bool heights;
};
GridPairProbe grid_pair_probe(const uint8_t* rdram, uint32_t a);

// The pair test of entries a and b: the circles of their radii, their heights when the vertical
// test switch is set, then the boxes. On an overlap, the normal pushing a out of b goes to the two
// floats at `normal` and b's face to the u16 at `side`.
bool grid_pair_test(uint8_t* rdram, quorl_context* ctx, const GridPairProbe& a, uint32_t b, uint32_t normal,
                    uint32_t side);

}  // namespace game::collision
