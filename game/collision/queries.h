#pragma once
// The grid's area queries (the entries whose boxes overlap an entry's box, the entries whose
// boxes hold a point) and its segment cast (what a line from a start to an end point runs into
// first). Each looks at its cell's big list and one bucket per layer, tests each candidate once
// by marking it visited, and writes GridContact records (game/collision/contract.h) for the
// caller.
#include <cstdint>

#include "game/collision/contract.h"
#include "game/contract.h"
#include "runtime/quorl.h"

namespace game::collision {

// ---- the translated functions -----------------------------------------------------------------
// q, first index, layer, kind mask, then contact buffer, records already written, stop flag
void gridWalkBucket(uint8_t* rdram, quorl_context* ctx);
// q, kind mask, contact buffer, grow margin (s16), then the stop flag -> records (0..32)
void gridQueryOverlap(uint8_t* rdram, quorl_context* ctx);
// point, cell, first index, layer, then kind mask, contact buffer, records already written, stop
void gridWalkBucketPoint(uint8_t* rdram, quorl_context* ctx);
// point (two floats), kind mask, cell, contact buffer, then the stop flag -> records (0..32)
void gridQueryPoint(uint8_t* rdram, quorl_context* ctx);
// start, end, entry, hit point out, then the normal out -> side code 1..4 or 7, or 0
void gridSegmentTest2D(uint8_t* rdram, quorl_context* ctx);
// the same with heights (three floats each) -> side code 1..7, or 0
void gridSegmentTest3D(uint8_t* rdram, quorl_context* ctx);
// start, end, first index, layer, then kind mask, cell, margin, owner to skip, contact, address
// of the best squared distance (u32) -> 1 when a test in the chain hit
void gridSegmentWalkBucket(uint8_t* rdram, quorl_context* ctx);
// start, end, kind mask, cell, then margin (u16), owner to skip, contact -> 1 hit, 0 none
void gridSegmentCast(uint8_t* rdram, quorl_context* ctx);

// Console addresses of the functions above that no contract names.
inline constexpr Service kGridWalkBucket{0x800B3504, "gridWalkBucket"};
inline constexpr Service kGridSegmentTest2D{0x800B3B60, "gridSegmentTest2D"};
inline constexpr Service kGridSegmentTest3D{0x800B4294, "gridSegmentTest3D"};
inline constexpr Service kGridSegmentWalkBucket{0x800B4684, "gridSegmentWalkBucket"};
inline constexpr Service kGridWalkBucketPoint{0x800B4F38, "gridWalkBucketPoint"};
inline constexpr Service kGridQueryPoint{0x800B5130, "gridQueryPoint"};

// ---- shared by the queries and the cast -----------------------------------------------------------

// One running query or cast: it owns the visited marks until it ends, when they are cleared. A
// second one starting inside it would mix their marks, so that ends the program, naming both.
class GridQueryScope {
 public:
  GridQueryScope(uint8_t* rdram, const char* name);
  ~GridQueryScope();
  GridQueryScope(const GridQueryScope&) = delete;
  GridQueryScope& operator=(const GridQueryScope&) = delete;

 private:
  uint8_t* rdram_;
};

}  // namespace game::collision
