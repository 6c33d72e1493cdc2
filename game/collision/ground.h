#pragma once
// The walkable surfaces of the grid (entries of kind bits surface::kFlat, kBevelled and kRamp) and
// what stands on them: the corners of a motion body under gravity, landing with a spring-like
// push, with the body's height and ground tilts derived from them; the corners put on the ground
// at once; the highest surface under a point; and a box set on the ground with its tilts.
#include <cstdint>

#include "game/contract.h"
#include "runtime/quorl.h"

namespace game::collision {

// ---- the translated functions -----------------------------------------------------------------
void halfSlopeAngle(uint8_t* rdram, quorl_context* ctx);      // f12 rise, f14 run -> Angle16
void func_800B83A8(uint8_t* rdram, quorl_context* ctx);       // entry, point -> f0 bevelled height
void rampSurfaceHeight(uint8_t* rdram, quorl_context* ctx);   // entry, point -> f0 height
void boxTopHeight(uint8_t* rdram, quorl_context* ctx);        // entry -> f0 top height
void settleBodyOnGround(uint8_t* rdram, quorl_context* ctx);  // body, entry, height out
void snapCornersToGround(uint8_t* rdram, quorl_context* ctx); // body, entry
void groundHeightAt(uint8_t* rdram, quorl_context* ctx);      // point, cell -> f0 height
void settleBoxOnGrid(uint8_t* rdram, quorl_context* ctx);     // entry, pitch out, roll out -> f0 height

// Console addresses of the functions above that no contract names.
inline constexpr Service kHalfSlopeAngle{0x800B8310, "halfSlopeAngle"};
inline constexpr Service kBevelledSurfaceHeight{0x800B83A8, "func_800B83A8"};
inline constexpr Service kRampSurfaceHeight{0x800B87A0, "rampSurfaceHeight"};
inline constexpr Service kBoxTopHeight{0x800B8870, "boxTopHeight"};

}  // namespace game::collision
