#pragma once
// Motion bodies (game/collision/contract.h, motion_body): set-up and binding to a track segment,
// impulses and torques, friction, throttle, position integration with the bounce at a segment's
// end, the turn that spin gives and the tilt from throttle changes and turning. All rates are
// multiplied by the frame's time scale; every constant is read from the game's data at each use.
//
// Floats that follow an address arrive as their bits in the next integer register; the fifth and
// later arguments are stack words.
#include <cstdint>

#include "game/collision/contract.h"
#include "game/collision/shapes.h"
#include "game/console_call.h"
#include "game/contract.h"
#include "runtime/quorl.h"

namespace game::collision {

// ---- the translated functions -----------------------------------------------------------------
void initMotionBody(uint8_t* rdram, quorl_context* ctx);             // body, MotionParams
void makeTrackSegment(uint8_t* rdram, quorl_context* ctx);           // segment, x0, y0, x1, then y1
void linkBodyToSegment(uint8_t* rdram, quorl_context* ctx);          // body, segment, position -> Angle16
void alignBodyToSegment(uint8_t* rdram, quorl_context* ctx);         // body
void clampToSegment(uint8_t* rdram, quorl_context* ctx);             // body, position -> 1 clamped, 0
void addBodyImpulse(uint8_t* rdram, quorl_context* ctx);             // body, impulse
void applyForceAtAngle(uint8_t* rdram, quorl_context* ctx);          // body, magnitude, Angle16
void addScaledBodyMomentum(uint8_t* rdram, quorl_context* ctx);      // body, other body, scale
void addCrossTorque(uint8_t* rdram, quorl_context* ctx);             // body, a, b, amount
void applyImpulseAtPoint(uint8_t* rdram, quorl_context* ctx);        // body, centre, m, dir, then contact
void applyImpulseAtAngle(uint8_t* rdram, quorl_context* ctx);        // body, centre, m, Angle16, then contact
void applyImpulseVectorAtPoint(uint8_t* rdram, quorl_context* ctx);  // body, centre, impulse, contact
void applyCollisionImpulse(uint8_t* rdram, quorl_context* ctx);      // see the contract
void scaleBodySpeed(uint8_t* rdram, quorl_context* ctx);             // body, factor
void applyBodyFriction(uint8_t* rdram, quorl_context* ctx);          // body, extra friction
void applySpinFriction(uint8_t* rdram, quorl_context* ctx);          // body, extra friction
void accelerateBody(uint8_t* rdram, quorl_context* ctx);             // body, throttle, Angle16
void integrateBodyPosition(uint8_t* rdram, quorl_context* ctx);      // body, position
void bodyTurnRateFromSpin(uint8_t* rdram, quorl_context* ctx);       // body -> Angle16 delta
void stepBodyTilt(uint8_t* rdram, quorl_context* ctx);               // body, throttle, h0, h1

// Console addresses of the functions above that no contract names.
inline constexpr Service kMakeTrackSegment{0x800B5AD0, "makeTrackSegment"};
inline constexpr Service kAlignBodyToSegment{0x800B5B8C, "alignBodyToSegment"};
inline constexpr Service kClampToSegment{0x800B5C48, "clampToSegment"};
inline constexpr Service kAddScaledBodyMomentum{0x800B5E70, "addScaledBodyMomentum"};
inline constexpr Service kApplyImpulseAtPoint{0x800B5F70, "applyImpulseAtPoint"};
inline constexpr Service kApplyImpulseVectorAtPoint{0x800B623C, "applyImpulseVectorAtPoint"};
inline constexpr Service kScaleBodySpeed{0x800B641C, "scaleBodySpeed"};
inline constexpr Service kApplyBodyFriction{0x800B6468, "applyBodyFriction"};
inline constexpr Service kApplySpinFriction{0x800B64D4, "applySpinFriction"};
inline constexpr Service kAccelerateBody{0x800B654C, "accelerateBody"};
inline constexpr Service kIntegrateBodyPosition{0x800B66E0, "integrateBodyPosition"};

// ---- steps that the movement against the grid shares -------------------------------------------

// Argument n (a0 = 0) as a word and as float bits, stack argument n (sp + 0x10 = 0), and two floats
// in console memory.
namespace motion_io {
inline uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
inline float farg(const quorl_context* ctx, int n) { return bits_float(arg(ctx, n)); }
inline uint32_t stack_arg(const uint8_t* rdram, const quorl_context* ctx, int n) {
  return rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10 + 4 * static_cast<uint32_t>(n));
}
inline Vec2f read_vec2(const uint8_t* rdram, uint32_t a) { return {rdf(rdram, a), rdf(rdram, a + 4)}; }
inline void write_vec2(uint8_t* rdram, uint32_t a, Vec2f v) {
  wrf(rdram, a, v.x);
  wrf(rdram, a + 4, v.y);
}
}  // namespace motion_io

// The float 0x80219488, written by the frame clock once per frame.
float motion_frame_time_scale(const uint8_t* rdram);

// speed x= k; a negative result reverses the direction and keeps the speed positive.
void motion_scale_speed(uint8_t* rdram, uint32_t body, float k);
// The speed and the spin lose (extra + friction) x frameTimeScale, stopping at 0.
void motion_speed_friction(uint8_t* rdram, uint32_t body, float extra);
void motion_spin_friction(uint8_t* rdram, uint32_t body, float extra);
// Throttle along the Angle16, up to throttle x top speed (x speedFactor unless speedFactor equals
// the float at `neutral`). `scratch` is 8 bytes of the caller's console frame.
void motion_accelerate(uint8_t* rdram, quorl_context* ctx, uint32_t body, float throttle, uint16_t angle,
                       uint32_t neutral, uint32_t scratch);
// position += direction x speed x frameTimeScale, along the segment of a bound body, bouncing back
// from its ends. The caller's console frame must have room for one outgoing stack word.
void motion_integrate(uint8_t* rdram, quorl_context* ctx, uint32_t body, uint32_t position);

}  // namespace game::collision
