// Motion bodies: set-up, track segments, impulses and torques, friction, throttle, integration,
// the turn from spin and the tilt from throttle and turning.
#include "game/collision/motion.h"

#include "game/collision/shapes.h"
#include "game/console_call.h"

namespace game::collision {

namespace {

namespace mb = motion_body;
namespace mp = motion_params;
namespace ts = track_segment;

// Read from console memory as a float at each use, not cached, so a change to it takes effect in
// the next step. The four addresses below it are routines reached through call().
constexpr uint32_t kFrameTimeScale = 0x80219488;
constexpr uint32_t kAngleDelta16 = 0x8009D850;
constexpr uint32_t kVec2AngleExact = 0x8009DFAC;
constexpr uint32_t kNormalizeVec2 = 0x8009E948;
constexpr uint32_t kPlaySoundAt = 0x80097FB4;

// The game's constants of the motion code; a conversion's split constant follows its scale.
constexpr uint32_t kInitialSpeedFactor = 0x800730D0;
constexpr uint32_t kImpactThresholdScale = 0x800730D4;
constexpr uint32_t kLinkDivisor = 0x800730D8;           // the start point's share of the length
// A scale marked as split works as a pair: convert16 takes the scale and reads the next word, four
// bytes on, as the split constant. A scale without such a partner must not be passed to it.
constexpr uint32_t kTargetImpactScale = 0x800730DC;     // split at 0x800730E0
constexpr uint32_t kSourceImpactScale = 0x800730E4;     // split at 0x800730E8
// Compared for exact equality with a body's speed factor in motion_accelerate, which then leaves
// the factor out of the target speed.
constexpr uint32_t kNeutralSpeedFactor = 0x800730EC;
constexpr uint32_t kTurnScale = 0x800730F0;             // split at 0x800730F4
constexpr uint32_t kBoundRollScale = 0x800730F8;        // split at 0x800730FC
constexpr uint32_t kNegativeRollRecovery = 0x80073100;  // split at 0x80073104
constexpr uint32_t kPositiveRollRecovery = 0x80073108;  // split at 0x8007310C
constexpr uint32_t kPitchScale = 0x80073110;            // split at 0x80073114

constexpr uint32_t kSegmentEndCue = 14;
constexpr uint16_t kTiltStep = 60;
// The turning roll stays within -1,275 ... +1,820 as a signed angle.
constexpr uint16_t kRollLeast = 0xFB05, kRollMost = 0x071C;

using namespace motion_io;

// x times the float at `scale`, converted to an unsigned word with the split constant that follows
// that float; the low 16 bits.
uint16_t convert16(const uint8_t* rdram, float x, uint32_t scale) {
  // Only the low half of the word survives, so the result wraps like an angle: a converted value
  // of 65546 comes back as 10.
  return static_cast<uint16_t>(trunc_unsigned(x * rdf(rdram, scale), rdf(rdram, scale + 4)));
}

// Both set_motion and impulse_at_point divide by this value, so a body needs a non-zero mass
// before an impulse reaches it.
float mass(const uint8_t* rdram, uint32_t body) { return static_cast<float>(rd16(rdram, body + mb::kMass)); }

// Normalises the vector at console address v with normalizeVec2; gives its length.
float normalize(uint8_t* rdram, quorl_context* ctx, uint32_t v) {
  // The routine works in place: the vector at v becomes the unit vector, and its former length
  // comes back in f0.
  call(rdram, ctx, kNormalizeVec2, {v});
  return quorl::fpr_f32(ctx, 0);
}

// The body's motion from a velocity (a momentum when per_mass): the direction is the vector
// normalised in `scratch` (8 bytes of the console frame), the speed its length (over the mass).
// A zero vector keeps the direction and gives speed 0.
void set_motion(uint8_t* rdram, quorl_context* ctx, uint32_t body, Vec2f v, bool per_mass, uint32_t scratch) {
  write_vec2(rdram, scratch, v);
  const float length = normalize(rdram, ctx, scratch);
  // The direction is left alone at length 0 so that a stopped body still has a heading. Otherwise
  // speed and direction change together: with mass 2, a momentum of (6, 8) has length 10, which
  // gives direction (0.6, 0.8) and speed 5.
  if (length != 0.0f) write_vec2(rdram, body + mb::kDirX, read_vec2(rdram, scratch));
  wrf(rdram, body + mb::kSpeed, per_mass ? length / mass(rdram, body) : length);
}

// The inverse of set_motion with per_mass: unit direction times speed times mass. It is computed
// afresh each time, because the body stores only direction and speed.
Vec2f momentum(const uint8_t* rdram, uint32_t body) {
  const Vec2f d = read_vec2(rdram, body + mb::kDirX);
  const float s = rdf(rdram, body + mb::kSpeed), m = mass(rdram, body);
  return {d.x * s * m, d.y * s * m};
}

void add_momentum(uint8_t* rdram, quorl_context* ctx, uint32_t body, Vec2f v, uint32_t scratch) {
  // The old momentum must be taken before set_motion overwrites direction and speed. With mass 2,
  // a body moving along (1, 0) at speed 3 has momentum (6, 0); adding (0, 8) gives (6, 8), so it
  // leaves at speed 5 along (0.6, 0.8).
  const Vec2f p = momentum(rdram, body);
  set_motion(rdram, ctx, body, {p.x + v.x, p.y + v.y}, true, scratch);
}

// Spin is a signed value, unlike speed, which is kept at 0 or above with its sign carried by the
// direction.
void add_spin(uint8_t* rdram, uint32_t body, float amount, bool positive) {
  const float spin = rdf(rdram, body + mb::kSpin);
  wrf(rdram, body + mb::kSpin, positive ? spin + amount : spin - amount);
}

// An impulse of magnitude m along the unit vector at `dir`, acting at the contact, split into a
// push through the centre and a spin; the vector at `dir` is changed. `scratch` is 16 bytes.
void impulse_at_point(uint8_t* rdram, quorl_context* ctx, uint32_t body, Vec2f centre, float m, uint32_t dir,
                      Vec2f contact, uint32_t scratch) {
  const Vec2f o = {centre.x - contact.x, centre.y - contact.y};
  Vec2f d = read_vec2(rdram, dir);
  // A contact exactly at the centre has no lever arm and no direction to normalise, so the whole
  // impulse becomes a push and the spin is untouched.
  if (o.x == 0.0f && o.y == 0.0f) {
    d = {m * d.x, m * d.y};
    write_vec2(rdram, dir, d);
    add_momentum(rdram, ctx, body, d, scratch + 8);
    return;
  }
  write_vec2(rdram, scratch, o);
  normalize(rdram, ctx, scratch);
  const Vec2f u = read_vec2(rdram, scratch);
  // Both vectors are unit length, so this is the cosine between the impulse and the line from the
  // contact to the centre. At 0 or below, the impulse does not point towards the centre, and the
  // body gets spin but no added momentum.
  const float along = u.x * d.x + u.y * d.y;
  Vec2f push = u;
  if (along > 0.0f) {
    const float k = along * m;
    push = {k * u.x, k * u.y};
    add_momentum(rdram, ctx, body, push, scratch + 8);
  }
  // What the push did not use turns the body. Take m = 10, d = (0.6, 0.8) and u = (0, 1): along is
  // 0.8, the push is (0, 8) and the rest is (6, 0), so turn is 6.
  write_vec2(rdram, dir, {m * d.x - push.x, m * d.y - push.y});
  const float turn = normalize(rdram, ctx, dir);
  d = read_vec2(rdram, dir);
  const float cross = push.x * d.y - d.x * push.y;
  // The cross product gives only the side of the turn, with 0 counted as positive; the distance
  // from contact to centre does not affect the amount. In the example above cross is -8, so a body
  // of mass 2 loses 3 from its spin.
  add_spin(rdram, body, turn / mass(rdram, body), cross >= 0.0f);
}

// The speed of a bound body projected onto its segment, the direction along it.
void align_to_segment(uint8_t* rdram, uint32_t body) {
  // The segment pointer is used without a check, so the body must be bound. motion_integrate tests
  // for that first; callers of alignBodyToSegment have to make sure of it themselves.
  const uint32_t seg = rd32(rdram, body + mb::kSegment);
  const Vec2f s = read_vec2(rdram, seg + ts::kDirX), d = read_vec2(rdram, body + mb::kDirX);
  if (d.x == s.x && d.y == s.y) return;
  const float along = d.x * s.x + d.y * s.y;
  const float speed = rdf(rdram, body + mb::kSpeed);
  // Moving against the segment is allowed: the direction becomes the reversed segment direction
  // and the speed stays positive. On a segment along (1, 0), a body heading (-0.6, 0.8) at speed
  // 10 ends with direction (-1, 0) and speed 6. One moving square to the track ends with speed 0.
  if (along < 0.0f) {
    wrf(rdram, body + mb::kSpeed, -along * speed);
    write_vec2(rdram, body + mb::kDirX, {-s.x, -s.y});
  } else {
    wrf(rdram, body + mb::kSpeed, along * speed);
    write_vec2(rdram, body + mb::kDirX, s);
  }
}

// A position beyond the bound segment's end goes to the end, one before its start to the start.
bool clamp_to_segment(uint8_t* rdram, uint32_t body, uint32_t position) {
  const uint32_t seg = rd32(rdram, body + mb::kSegment);
  const Vec2f s = read_vec2(rdram, seg + ts::kStartX), d = read_vec2(rdram, seg + ts::kDirX);
  const float length = rdf(rdram, seg + ts::kLength);
  const Vec2f e = {s.x + d.x * length, s.y + d.y * length};
  const Vec2f p = read_vec2(rdram, position);
  // Being farther from one end than the whole length means lying past the other end; squared
  // distances avoid a square root. On a segment from (0, 0) to (10, 0), the point (12, 0) has 144
  // > 100 from the start and goes to the end, while (-3, 0) has 169 > 100 from the end and goes to
  // the start.
  const float reach = length * length;
  const Vec2f from_start = {p.x - s.x, p.y - s.y};
  if (reach < from_start.x * from_start.x + from_start.y * from_start.y) {
    write_vec2(rdram, position, e);
    return true;
  }
  const Vec2f from_end = {p.x - e.x, p.y - e.y};
  if (reach < from_end.x * from_end.x + from_end.y * from_end.y) {
    write_vec2(rdram, position, s);
    return true;
  }
  // A point within reach of both ends is not moved, not even onto the line, and a point exactly at
  // an end does not count as beyond it.
  return false;
}

// An Angle16 a step of 60 nearer 0: a negative angle wraps past 0, a positive one stops there.
uint16_t step_toward_zero(uint16_t a) {
  // Values above 0x8000 are negative angles. The 16-bit sum may overshoot: 0xFFF0 is -16 and
  // becomes +44, which the next step then brings to 0.
  if (a > 0x8000) return static_cast<uint16_t>(a + kTiltStep);
  return a <= kTiltStep ? 0 : static_cast<uint16_t>(a - kTiltStep);
}

// The turning roll of a free body: recovery toward 0, the turn h0 -> h1, then the clamp.
uint16_t free_roll(uint8_t* rdram, quorl_context* ctx, uint16_t roll, uint32_t h0, uint32_t h1, uint32_t distance) {
  const float fts = motion_frame_time_scale(rdram);
  if (roll > 0x8000) {
    // The sum is kept in 32 bits and bit 15 tells whether 0 was passed: 0xFFF0 plus 0x20 gives
    // 0x10010, where the bit is clear, so the roll stops at 0 instead of overshooting.
    const uint32_t sum = roll + convert16(rdram, fts, kNegativeRollRecovery);
    roll = (sum & 0x8000) == 0 ? 0 : static_cast<uint16_t>(sum);
  } else if (roll != 0) {
    const uint16_t r = static_cast<uint16_t>(roll - convert16(rdram, fts, kPositiveRollRecovery));
    // A recovery larger than the roll wraps the difference round to a negative angle: 0x10 minus
    // 0x20 is 0xFFF0, which is taken as 0.
    roll = r > 0x8000 ? 0 : r;
  }
  // The sign of the result picks the side, and the size of the turn is written at `distance`, so
  // it can be read only after the call. A result of 0 adds no roll.
  const int32_t sign = static_cast<int32_t>(call(rdram, ctx, kAngleDelta16, {h0, h1, distance}));
  const uint16_t turn = rd16(rdram, distance);
  if (sign > 0) roll = static_cast<uint16_t>(roll + turn);
  if (sign < 0) roll = static_cast<uint16_t>(roll - turn);
  // Each limit is tested only on its own side of 0, since as unsigned numbers the negative angles
  // lie above the positive ones.
  if (roll > 0x8000 && roll < kRollLeast) roll = kRollLeast;
  if (roll <= 0x8000 && roll > kRollMost) roll = kRollMost;
  return roll;
}

}  // namespace

// ---- steps shared with the movement -------------------------------------------------------------

float motion_frame_time_scale(const uint8_t* rdram) { return rdf(rdram, kFrameTimeScale); }

// Keeps speed from going negative: a negative factor turns the direction round instead. Factor
// -0.5 at speed 10 leaves speed 5 in the opposite direction, and motion_integrate uses -1 to send
// a body back along its track.
void motion_scale_speed(uint8_t* rdram, uint32_t body, float k) {
  const float speed = rdf(rdram, body + mb::kSpeed) * k;
  wrf(rdram, body + mb::kSpeed, speed);
  if (speed < 0.0f) {
    const Vec2f d = read_vec2(rdram, body + mb::kDirX);
    write_vec2(rdram, body + mb::kDirX, {-d.x, -d.y});
    wrf(rdram, body + mb::kSpeed, -speed);
  }
}

void motion_speed_friction(uint8_t* rdram, uint32_t body, float extra) {
  const float speed = rdf(rdram, body + mb::kSpeed);
  if (!(speed > 0.0f)) return;
  const float f = (extra + rdf(rdram, body + mb::kFriction)) * motion_frame_time_scale(rdram);
  // `extra` may be negative and cancel the body's own friction; a total at or below 0 is ignored,
  // so friction can never speed a body up.
  if (!(f > 0.0f)) return;
  const float slower = speed - f;
  wrf(rdram, body + mb::kSpeed, slower < 0.0f ? 0.0f : slower);
}

void motion_spin_friction(uint8_t* rdram, uint32_t body, float extra) {
  const float spin = rdf(rdram, body + mb::kSpin);
  if (spin == 0.0f) return;
  const float f = (extra + rdf(rdram, body + mb::kFriction)) * motion_frame_time_scale(rdram);
  if (!(f > 0.0f)) return;
  float slower;
  // Friction moves the spin towards 0 from either side and stops there, so a small spin cannot
  // flip its sign and swing back and forth.
  if (spin > 0.0f) {
    slower = spin - f;
    if (slower < 0.0f) slower = 0.0f;
  } else {
    slower = spin + f;
    if (slower > 0.0f) slower = 0.0f;
  }
  wrf(rdram, body + mb::kSpin, slower);
}

void motion_accelerate(uint8_t* rdram, quorl_context* ctx, uint32_t body, float throttle, uint16_t angle,
                       uint32_t neutral, uint32_t scratch) {
  const float factor = rdf(rdram, body + mb::kSpeedFactor), top = rdf(rdram, body + mb::kTopSpeed);
  // The target speed carries the sign of the throttle. `neutral` is the console address of the
  // factor that stands for no scaling.
  float target = factor == rdf(rdram, neutral) ? throttle * top : factor * top * throttle;
  // With no target speed the body simply keeps its motion; slowing down is left to the friction
  // functions.
  if (target == 0.0f) return;
  const float old = rdf(rdram, body + mb::kSpeed);
  Vec2f u = {grid_sin(rdram, ctx, angle), grid_cos(rdram, ctx, angle)};
  // Reverse throttle becomes a positive target with the thrust vector turned round, so the limits
  // below compare plain speeds.
  if (target < 0.0f) {
    target = -target;
    u = {-u.x, -u.y};
  }
  const float gain = rdf(rdram, body + mb::kAcceleration) * motion_frame_time_scale(rdram);
  const Vec2f d = read_vec2(rdram, body + mb::kDirX);
  set_motion(rdram, ctx, body, {d.x * old + u.x * gain, d.y * old + u.y * gain}, false, scratch);
  const float speed = rdf(rdram, body + mb::kSpeed);
  // The thrust may steer but not exceed the limit. With target 10 and old speed 9.5, a result of
  // 10.5 is cut to 10. A body already at 12 is not pulled down to 10, only kept from going above
  // 12.
  if (target >= old && speed > target) {
    wrf(rdram, body + mb::kSpeed, target);
  } else if (target < old && speed > old) {
    wrf(rdram, body + mb::kSpeed, old);
  }
}

void motion_integrate(uint8_t* rdram, quorl_context* ctx, uint32_t body, uint32_t position) {
  const bool bound = rd32(rdram, body + mb::kSegment) != 0;
  // Aligning comes before the step, so the movement runs along the track and the clamp afterwards
  // only has to deal with the two ends.
  if (bound) align_to_segment(rdram, body);
  const float step = rdf(rdram, body + mb::kSpeed) * motion_frame_time_scale(rdram);
  const Vec2f d = read_vec2(rdram, body + mb::kDirX), p = read_vec2(rdram, position);
  write_vec2(rdram, position, {p.x + d.x * step, p.y + d.y * step});
  if (!bound || !clamp_to_segment(rdram, body, position)) return;
  // The end of the track: a knock, and back the way it came at the same speed.
  const float speed = rdf(rdram, body + mb::kSpeed);
  // Read back after the clamp, so the sound is placed at the end of the track and not at the point
  // past it. The coordinates, and the speed as a share of top speed, go to the call as raw float
  // bits.
  const Vec2f at_end = read_vec2(rdram, position);
  call(rdram, ctx, kPlaySoundAt,
       {kSegmentEndCue, float_bits(at_end.x), float_bits(at_end.y), float_bits(speed / rdf(rdram, body + mb::kTopSpeed))},
       {0});
  motion_scale_speed(rdram, body, -1.0f);
}

// ---- the translated functions ----------------------------------------------------------------------

void initMotionBody(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t body = arg(ctx, 0), params = arg(ctx, 1);
  // Words of 0 serve both kinds of field here: they read as 0.0 for the floats and as no segment
  // for the pointer, so a new body starts free and at rest.
  for (uint32_t f : {mb::kDirX, mb::kDirY, mb::kSpeed, mb::kSpin, mb::kSegment, mb::kLastThrottle}) wr32(rdram, body + f, 0);
  for (uint32_t f : {mb::kCleared, mb::kGroundPitch, mb::kGroundRoll, mb::kContactFlags}) wr16(rdram, body + f, 0);
  for (uint32_t i = 0; i < 4; ++i) {
    wr32(rdram, body + mb::kCornerHeights + 4 * i, 0);
    wr32(rdram, body + mb::kCornerVelocities + 4 * i, 0);
  }
  wrf(rdram, body + mb::kSpeedFactor, rdf(rdram, kInitialSpeedFactor));
  wr16(rdram, body + mb::kMass, rd16(rdram, params + mp::kMass));
  const uint32_t copied[][2] = {{mb::kTopSpeed, mp::kTopSpeed}, {mb::kAcceleration, mp::kAcceleration},
                                {mb::kFriction, mp::kFriction}, {mb::kGravity, mp::kGravity},
                                {mb::kRestHeight, mp::kRestHeight}, {mb::kBounce, mp::kBounce}};
  for (const auto& c : copied) wr32(rdram, body + c[0], rd32(rdram, params + c[1]));
  // Computed from the body's own mass and top speed, so it must follow the copies above.
  // applyCollisionImpulse later compares a hit's momentum with it.
  wrf(rdram, body + mb::kImpactThreshold,
      mass(rdram, body) * rdf(rdram, body + mb::kTopSpeed) * rdf(rdram, kImpactThresholdScale));
}

void makeTrackSegment(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t seg = arg(ctx, 0);
  const float x0 = farg(ctx, 1), y0 = farg(ctx, 2), x1 = farg(ctx, 3);
  // The fifth argument lies on the stack. It is read before the Frame is opened, as in the other
  // functions here that take stack arguments.
  const float y1 = bits_float(stack_arg(rdram, ctx, 0));
  Frame frame(rdram, ctx, 0x18);
  write_vec2(rdram, seg + ts::kStartX, {x0, y0});
  write_vec2(rdram, seg + ts::kDirX, {x1 - x0, y1 - y0});
  // The raw difference stored just above is normalised in place and its length kept: from (0, 0)
  // to (3, 4) the direction becomes (0.6, 0.8) and the length 5. The clamp and the link both rely
  // on the unit direction.
  wrf(rdram, seg + ts::kLength, normalize(rdram, ctx, seg + ts::kDirX));
}

void linkBodyToSegment(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t body = arg(ctx, 0), seg = arg(ctx, 1), position = arg(ctx, 2);
  Frame frame(rdram, ctx, 0x18);
  wr32(rdram, body + mb::kSegment, seg);
  const float k = rdf(rdram, seg + ts::kLength) / rdf(rdram, kLinkDivisor);
  const Vec2f s = read_vec2(rdram, seg + ts::kStartX), d = read_vec2(rdram, seg + ts::kDirX);
  // The caller's position is overwritten, but the body's speed and direction are not; they fall
  // into line with the track at the next alignment. The function returns the angle of the
  // segment's direction.
  write_vec2(rdram, position, {s.x + d.x * k, s.y + d.y * k});
  set_v0(ctx, call(rdram, ctx, kVec2AngleExact, {seg + ts::kDirX}) & 0xFFFF);
}

void alignBodyToSegment(uint8_t* rdram, quorl_context* ctx) { align_to_segment(rdram, arg(ctx, 0)); }

void clampToSegment(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, clamp_to_segment(rdram, arg(ctx, 0), arg(ctx, 1)) ? 1 : 0);
}

void addBodyImpulse(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t body = arg(ctx, 0), v = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  // The vector is in units of momentum, so the same impulse changes a heavy body's speed less than
  // a light one's.
  add_momentum(rdram, ctx, body, read_vec2(rdram, v), frame(0x10));
}

void applyForceAtAngle(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t body = arg(ctx, 0);
  const float m = farg(ctx, 1);
  const uint16_t angle = static_cast<uint16_t>(arg(ctx, 2));
  Frame frame(rdram, ctx, 0x20);
  const float s = grid_sin(rdram, ctx, angle), c = grid_cos(rdram, ctx, angle);
  // x takes the sine and y the cosine, the same convention as in accelerateBody and
  // applyImpulseAtAngle, so angle 0 points along y.
  add_momentum(rdram, ctx, body, {m * s, m * c}, frame(0x10));
}

void addScaledBodyMomentum(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t body = arg(ctx, 0), other = arg(ctx, 1);
  const float k = farg(ctx, 2);
  Frame frame(rdram, ctx, 0x20);
  // Only `body` changes; the other body keeps all its momentum, so a real exchange needs a second
  // call.
  const Vec2f p = momentum(rdram, other);
  add_momentum(rdram, ctx, body, {k * p.x, k * p.y}, frame(0x10));
}

void addCrossTorque(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t body = arg(ctx, 0);
  const Vec2f a = read_vec2(rdram, arg(ctx, 1)), b = read_vec2(rdram, arg(ctx, 2));
  // The two vectors decide only the direction of the turn. The amount is added as given, without
  // dividing by mass, unlike in impulse_at_point.
  add_spin(rdram, body, farg(ctx, 3), a.x * b.y - b.x * a.y >= 0.0f);
}

void applyImpulseAtPoint(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t body = arg(ctx, 0), dir = arg(ctx, 3);
  const Vec2f centre = read_vec2(rdram, arg(ctx, 1));
  const float m = farg(ctx, 2);
  const Vec2f contact = read_vec2(rdram, stack_arg(rdram, ctx, 0));
  Frame frame(rdram, ctx, 0x28);
  impulse_at_point(rdram, ctx, body, centre, m, dir, contact, frame(0x10));
}

void applyImpulseAtAngle(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t body = arg(ctx, 0);
  const Vec2f centre = read_vec2(rdram, arg(ctx, 1));
  const float m = farg(ctx, 2);
  const uint16_t angle = static_cast<uint16_t>(arg(ctx, 3));
  const Vec2f contact = read_vec2(rdram, stack_arg(rdram, ctx, 0));
  Frame frame(rdram, ctx, 0x30);
  // The direction sits just past the 16 scratch bytes that start at 0x10, because impulse_at_point
  // uses both at once.
  const uint32_t dir = frame(0x20);
  write_vec2(rdram, dir, {grid_sin(rdram, ctx, angle), grid_cos(rdram, ctx, angle)});
  impulse_at_point(rdram, ctx, body, centre, m, dir, contact, frame(0x10));
}

void applyImpulseVectorAtPoint(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t body = arg(ctx, 0), v = arg(ctx, 2);
  const Vec2f centre = read_vec2(rdram, arg(ctx, 1)), contact = read_vec2(rdram, arg(ctx, 3));
  Frame frame(rdram, ctx, 0x28);
  // Splits the caller's vector into magnitude and unit direction in place, so the caller must not
  // expect its vector back unchanged.
  const float m = normalize(rdram, ctx, v);
  impulse_at_point(rdram, ctx, body, centre, m, v, contact, frame(0x10));
}

void applyCollisionImpulse(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t target = arg(ctx, 0), source = arg(ctx, 1);
  const float k = farg(ctx, 2);
  const Vec2f centre = read_vec2(rdram, arg(ctx, 3)), contact = read_vec2(rdram, stack_arg(rdram, ctx, 0));
  const uint32_t out_target = stack_arg(rdram, ctx, 1), out_source = stack_arg(rdram, ctx, 2);
  Frame frame(rdram, ctx, 0x30);
  const float p = mass(rdram, source) * rdf(rdram, source + mb::kSpeed) * k;
  const uint32_t dir = frame(0x20);
  // A copy is used because impulse_at_point changes the vector it is given, and the source's own
  // direction has to survive. The source also loses no speed here.
  write_vec2(rdram, dir, read_vec2(rdram, source + mb::kDirX));
  impulse_at_point(rdram, ctx, target, centre, p, dir, contact, frame(0x10));
  // The switch suppresses only the two reported values; the impulse has already been applied to
  // the target by then.
  if (rd16(rdram, motion_switch::kNoImpactValues) != 0) {
    wr16(rdram, out_target, 0);
    wr16(rdram, out_source, 0);
    return;
  }
  // How hard the hit was for each side: the momentum above its threshold, scaled.
  const auto impact = [&](uint32_t body, uint32_t scale) -> uint16_t {
    const float threshold = rdf(rdram, body + mb::kImpactThreshold);
    // Both sides are measured with the same momentum p, each against its own threshold. For p = 50
    // and a threshold of 30 the remaining 20 is scaled; at or below the threshold the result is 0,
    // which also keeps a negative difference out of the unsigned conversion.
    return p <= threshold ? 0 : convert16(rdram, p - threshold, scale);
  };
  wr16(rdram, out_target, impact(target, kTargetImpactScale));
  wr16(rdram, out_source, impact(source, kSourceImpactScale));
}

void scaleBodySpeed(uint8_t* rdram, quorl_context* ctx) { motion_scale_speed(rdram, arg(ctx, 0), farg(ctx, 1)); }

void applyBodyFriction(uint8_t* rdram, quorl_context* ctx) { motion_speed_friction(rdram, arg(ctx, 0), farg(ctx, 1)); }

void applySpinFriction(uint8_t* rdram, quorl_context* ctx) { motion_spin_friction(rdram, arg(ctx, 0), farg(ctx, 1)); }

void accelerateBody(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t body = arg(ctx, 0);
  const float throttle = farg(ctx, 1);
  const uint16_t angle = static_cast<uint16_t>(arg(ctx, 2));
  Frame frame(rdram, ctx, 0x20);
  motion_accelerate(rdram, ctx, body, throttle, angle, kNeutralSpeedFactor, frame(0x10));
}

void integrateBodyPosition(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t body = arg(ctx, 0), position = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  motion_integrate(rdram, ctx, body, position);
}

void bodyTurnRateFromSpin(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t body = arg(ctx, 0);
  // The turn is taken before friction, so it reflects the spin the body had on entry and the
  // slower spin counts from the next call.
  const uint16_t turn = convert16(rdram, rdf(rdram, body + mb::kSpin), kTurnScale);
  motion_spin_friction(rdram, body, 0.0f);
  set_v0(ctx, turn);
}

void stepBodyTilt(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t body = arg(ctx, 0);
  const float throttle = farg(ctx, 1);
  const uint32_t h0 = arg(ctx, 2) & 0xFFFF, h1 = arg(ctx, 3) & 0xFFFF;
  // Positive when the throttle eases off. At a steady throttle it is 0 and only the recovery acts,
  // so a pitch of 150 goes to 90, 30 and then 0.
  const float change = rdf(rdram, body + mb::kLastThrottle) - throttle;
  uint16_t roll = rd16(rdram, body + mb::kRoll), pitch = rd16(rdram, body + mb::kPitch);
  if (rd32(rdram, body + mb::kSegment) != 0) {
    // On a track the pitch is held at 0 and the change of throttle shows in the roll. A free body
    // rolls from its change of heading and pitches from the throttle.
    pitch = 0;
    roll = static_cast<uint16_t>(step_toward_zero(roll) + convert16(rdram, change, kBoundRollScale));
  } else {
    Frame frame(rdram, ctx, 0x20);
    roll = free_roll(rdram, ctx, roll, h0, h1, frame(0x18));
    pitch = static_cast<uint16_t>(step_toward_zero(pitch) + convert16(rdram, change, kPitchScale));
  }
  wr16(rdram, body + mb::kPitch, pitch);
  wr16(rdram, body + mb::kRoll, roll);
  // Stored for the next call's difference, and therefore only after `change` has been taken from
  // the old value.
  wrf(rdram, body + mb::kLastThrottle, throttle);
}

}  // namespace game::collision
