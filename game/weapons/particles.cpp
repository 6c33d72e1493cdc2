// Particles (process kind 64) and the bursts that throw them: the vertex bounds of a model part,
// the particle's spawn, flight and drawing, and the four bursts.
#include "game/weapons/particles.h"

#include <utility>

#include "game/console_call.h"
#include "game/scene/contract.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_support.h"

namespace game::weapons {

namespace {

using namespace effects;
namespace bp = burst_particle;

// Calls go by console address, even to expandVertexBounds and emitParticles, whose bodies stand
// below, so their arguments travel as register and stack words.
constexpr uint32_t kBuildObjectMatrix = 0x8009FCCC;
constexpr uint32_t kExpandVertexBounds = 0x800D9B50;
constexpr uint32_t kEmitParticles = 0x800D9D50;

constexpr uint32_t kParticleBytes = 68;  // what the spawn asks of the pool (not read)
constexpr uint32_t kOne = 0x3F800000;    // 1.0f
constexpr uint32_t kEmitMatrixBytes = 64, kDrawMatrixBytes = 68;
constexpr uint32_t kGVtx = 0x01, kGEndDl = 0xDF000000, kGSetEnvColor = 0xFB000000;
constexpr uint32_t kCommandBytes = 8;
constexpr uint32_t kOpaque = 0xFF;

// Spins are drawn below this, headings modulo this; the spread of the heading around its centre.
constexpr uint32_t kSpinModulus = 1280, kHeadingModulus = 65535;
// Masking gives 0 to 0x1FFF and the half spread is then taken off, so a heading strays by -0x1000
// to +0x0FFF, about 22.5 degrees to either side.
constexpr uint32_t kHeadingSpread = 0x1FFF, kHeadingHalfSpread = 0x1000;
// The elevation ranges of the bursts: end (exclusive) and start.
constexpr uint32_t kLowEnd = 0x2000, kLowStart = 0;
// Elevations count from straight up, because the launch takes its vertical part from the cosine.
// This range is about 30 to 60 degrees off the vertical; the low one stays within 45 degrees of
// it.
constexpr uint32_t kAimedEnd = 0x2AAB, kAimedStart = 0x1556;

// The centre of the part's vertex bounding box into `centre`: the corners start from the game's
// data at `min` and `max` (the caller's words), grow over the vertices of every G_VTX command of
// the part's display list up to its G_ENDDL (other commands, branches included, are passed over),
// and their sums are divided by the float at `divisor`.
void part_centre(uint8_t* rdram, quorl_context* ctx, uint32_t part, uint32_t min, uint32_t max, uint32_t divisor,
                 uint32_t centre) {
  copy_vec3(rdram, min, kBoundsMinStart);
  copy_vec3(rdram, max, kBoundsMaxStart);
  // The walk ends only at a word equal to 0xDF000000, so the part needs a readable display list
  // closed by that command. If no vertices are loaded, the centre comes from the start corners
  // alone.
  for (uint32_t command = rd32(rdram, part + model_part::kDisplayList); rd32(rdram, command) != kGEndDl;
       command += kCommandBytes) {
    const uint32_t w0 = rd32(rdram, command);
    if (w0 >> 24 != kGVtx) continue;
    // The maximum corner goes first, as expandVertexBounds takes it. Bits 12 to 19 of the first
    // word are the vertex count: 0x01020040 gives 0x20, or 32 vertices, read from the address in
    // the second word.
    call(rdram, ctx, kExpandVertexBounds, {max, min, rd32(rdram, command + 4), (w0 >> 12) & 0xFF});
  }
  const float d = rdf(rdram, divisor);
  for (uint32_t k = 0; k < 12; k += 4) wrf(rdram, centre + k, (rdf(rdram, min + k) + rdf(rdram, max + k)) / d);
}

// One particle: the arguments of emitParticles in their order.
struct Emit {
  // The order here must match the brace lists of the bursts, which fill the fields by position.
  // Speed is the raw bits of a float, not a converted number.
  uint32_t position, zone, angle_a, angle_b, angle_c, spin_a, spin_b, heading, elevation_end, elevation_start,
      speed, model, draw_parameter, flags, red, green, blue;
};

void emit(uint8_t* rdram, quorl_context* ctx, const Emit& e) {
  // The first four words go in registers and the other thirteen on the stack, where emitParticles
  // reads them back by index; moving one means changing both places.
  call(rdram, ctx, kEmitParticles, {e.position, e.zone, e.angle_a, e.angle_b},
       {e.angle_c, e.spin_a, e.spin_b, e.heading, e.elevation_end, e.elevation_start, e.speed, e.model,
        e.draw_parameter, e.flags, e.red, e.green, e.blue});
}

// One draw, giving 0 to 1279 angle units a frame, at most about 7 degrees.
uint32_t spin_draw(uint8_t* rdram, quorl_context* ctx) { return rand_int(rdram, ctx) % kSpinModulus; }
uint32_t heading_draw(uint8_t* rdram, quorl_context* ctx) { return rand_int(rdram, ctx) % kHeadingModulus; }

// The ModelPart of index i of the model record's part list.
uint32_t part_of(const uint8_t* rdram, uint32_t list, uint32_t i) {
  return rd32(rdram, list + model_part_list::kParts) + model_part::kBytes * i;
}

// The aimed bursts: each part whose parity draw is odd flies within the aimed elevations around
// the caller's heading, its spins drawn after the parity.
void aimed_burst(uint8_t* rdram, quorl_context* ctx, uint32_t speed, bool tinted) {
  // Arguments are read before the Frame is opened, while the stack words are still found relative
  // to the caller's stack pointer.
  const uint32_t model = arg(ctx, 0), position = arg(ctx, 1), angle = arg(ctx, 2) & 0xFFFF, zone = arg(ctx, 3) & 0xFF;
  const uint32_t heading = stack_arg(rdram, ctx, 0) & 0xFFFF, draw_parameter = stack_arg(rdram, ctx, 1);
  uint32_t colour[3] = {0, 0, 0};
  // Only the tinted form is given colour words on the stack. The zeros left otherwise tell
  // emitParticles to set no tint.
  if (tinted) {
    for (int k = 0; k < 3; ++k) colour[k] = stack_arg(rdram, ctx, 2 + k) & 0xFF;
  }
  Frame frame(rdram, ctx, 0x58);
  const uint32_t list = rd32(rdram, model);
  for (uint32_t i = 0; i < rd8(rdram, list + model_part_list::kCount); ++i) {
    // A skipped part costs one random draw. A thrown one costs three here, and emitParticles adds
    // its own if it gets a record.
    if ((rand_int(rdram, ctx) & 1) == 0) continue;
    // Separate initialisers run from left to right, so spin A takes the earlier draw; swapping
    // them would change the result for the same random sequence.
    const uint32_t spin_a = spin_draw(rdram, ctx), spin_b = spin_draw(rdram, ctx);
    emit(rdram, ctx,
         {position, zone, 0, angle, 0, spin_a, spin_b, heading, kAimedEnd, kAimedStart, rd32(rdram, speed),
          part_of(rdram, list, i), draw_parameter, 0, colour[0], colour[1], colour[2]});
  }
}

}  // namespace

void expandVertexBounds(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t max = arg(ctx, 0), min = arg(ctx, 1), first = arg(ctx, 2);
  const int32_t count = static_cast<int32_t>(arg(ctx, 3));
  // The count is signed, so zero or less leaves both corners as they were. The corners must hold
  // start values beforehand, since they are only ever widened.
  for (int32_t i = 0; i < count; ++i) {
    // Vertices are 16 bytes apart. One with console coordinates (10, 50, -7) is compared as x 10,
    // height 50 and y -7.
    const uint32_t v = first + 16 * static_cast<uint32_t>(i);
    // The console's x, up and z are the game's x, height and y: corner words +0, +8 and +4.
    const std::pair<uint32_t, float> axes[] = {{0, static_cast<float>(rds16(rdram, v))},
                                               {8, static_cast<float>(rds16(rdram, v + 2))},
                                               {4, static_cast<float>(rds16(rdram, v + 4))}};
    for (const auto& [corner, value] : axes) {
      if (rdf(rdram, min + corner) > value) wrf(rdram, min + corner, value);
    }
    // Tested apart from the minimum, not as an alternative to it, because one vertex may move both
    // corners.
    for (const auto& [corner, value] : axes) {
      if (rdf(rdram, max + corner) < value) wrf(rdram, max + corner, value);
    }
  }
}

void modelPartCentre(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t part = arg(ctx, 0), centre = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x38);
  // The two corners are scratch space in this frame; only the centre reaches the caller's memory.
  part_centre(rdram, ctx, part, frame(0x18), frame(0x24), kPartCentreDivisor, centre);
}

void emitParticles(uint8_t* rdram, quorl_context* ctx) {
  auto low16 = [&](int n) { return stack_arg(rdram, ctx, n) & 0xFFFF; };
  auto low8 = [&](int n) { return static_cast<uint8_t>(stack_arg(rdram, ctx, n)); };
  const uint32_t position = arg(ctx, 0), angle_a = arg(ctx, 2) & 0xFFFF, angle_b = arg(ctx, 3) & 0xFFFF;
  const uint8_t zone = static_cast<uint8_t>(arg(ctx, 1));
  const uint32_t angle_c = low16(0), spin_a = low16(1), spin_b = low16(2), heading = low16(3);
  const uint32_t elevation_end = low16(4), elevation_start = low16(5);
  const float speed = bits_float(stack_arg(rdram, ctx, 6));
  const uint32_t model = stack_arg(rdram, ctx, 7);
  const uint8_t draw_parameter = low8(8), flags = low8(9), red = low8(10), green = low8(11), blue = low8(12);
  Frame frame(rdram, ctx, 0xA8);
  const uint32_t matrix = frame(0x18), min = frame(0x58), max = frame(0x64), moved = frame(0x70);
  copy_words(rdram, matrix, kEmitMatrixTemplate, kEmitMatrixBytes);
  const uint32_t r = spawn(rdram, ctx, kBurstParticleKind, kParticleBytes);
  // Leaving here, before the first random draw, keeps the draw count of a failed spawn at zero.
  if (r == 0) return;
  const uint32_t p = r + bp::kPosition, offset = r + bp::kOffset, v = r + bp::kVelocity;
  copy_vec3(rdram, p, position);
  wr8(rdram, r + bp::kZone, zone);
  wr8(rdram, r + bp::kFlags, flags);
  wr16(rdram, r + bp::kSpinA, static_cast<uint16_t>(spin_a));
  wr16(rdram, r + bp::kSpinB, static_cast<uint16_t>(spin_b));
  wr32(rdram, r + bp::kModel, model);
  wr8(rdram, r + bp::kDrawParameter, draw_parameter);
  if (model != 0) {
    // The offset holds the plain centre for now; it is negated further down, once the turned copy
    // has been made.
    part_centre(rdram, ctx, model, min, max, kEmitCentreDivisor, offset);
  } else {
    for (uint32_t k = 0; k < 12; k += 4) wrf(rdram, offset + k, 0.0f);
  }

  // The sum wraps as a 16-bit angle: heading 0x0010 with a draw of 0 becomes 0xF010.
  const uint32_t h = (heading + (rand_int(rdram, ctx) & kHeadingSpread) - kHeadingHalfSpread) & 0xFFFF;
  const uint32_t range = elevation_end - elevation_start;
  // The remainder keeps the end exclusive: for 0x1556 to 0x2AAB the range is 0x1555, so the
  // highest result is 0x2AAA. The end must lie above the start, as the subtraction is unsigned.
  const uint32_t e = (elevation_start + rem_u32(rand_int(rdram, ctx), range, kElevationRangeCheck)) & 0xFFFF;
  const float s = sin16(rdram, ctx, e);
  if ((flags & bp::kHopping) != 0) {
    // The elevation is drawn but not used.
    const float base = rdf(rdram, kHopBase);
    // The three hop draws come in the order up, x, y, one per statement, and that order must stay.
    // The caller's speed plays no part in this branch.
    const float up = (base + rand_float(rdram, ctx, rdf(rdram, kHopRange))) * rdf(rdram, kHopVertical);
    const float x = (base + rand_float(rdram, ctx, rdf(rdram, kHopRange))) *
                    (rdf(rdram, kHopHorizontal) * sin16(rdram, ctx, h));
    const float y = (base + rand_float(rdram, ctx, rdf(rdram, kHopRange))) *
                    (rdf(rdram, kHopHorizontal) * cos16(rdram, ctx, h));
    wrf(rdram, v + 8, up);
    wrf(rdram, v, x);
    wrf(rdram, v + 4, y);
  } else {
    const float k = rdf(rdram, kLaunchFactor);
    // Speed scales only the horizontal velocity; the climb depends on the launch factor and
    // elevation alone. At elevation 0 the sine is 0 and the particle goes straight up whatever its
    // speed.
    const float out = s * k;
    wrf(rdram, v, (out * sin16(rdram, ctx, h)) * speed);
    wrf(rdram, v + 8, k * cos16(rdram, ctx, e));
    wrf(rdram, v + 4, (out * cos16(rdram, ctx, h)) * speed);
  }

  // Turned about the part's centre: the turned centre moves the particle, the negated centre is
  // the drawing offset.
  call(rdram, ctx, kSetMatrixEulerRotation, {matrix, angle_c, angle_b, angle_a});
  call(rdram, ctx, kTransformPoint, {matrix, offset, moved});
  for (uint32_t k = 0; k < 12; k += 4) {
    // With centre c and rotation R, the position becomes p + Rc and the offset -c. A vertex v is
    // then drawn at R(v - c) + p + Rc = p + Rv, so the part starts where the turned model had it,
    // while later spins turn it about its middle.
    wrf(rdram, p + k, rdf(rdram, p + k) + rdf(rdram, moved + k));
    wrf(rdram, offset + k, -rdf(rdram, offset + k));
  }
  wr16(rdram, r + bp::kAngleA, static_cast<uint16_t>(angle_a));
  wr16(rdram, r + bp::kAngleB, static_cast<uint16_t>(angle_b));
  wr16(rdram, r + bp::kAngleC, static_cast<uint16_t>(angle_c));
  // All zeros mean no tint, so black cannot be asked for. The flag is added to the stored byte,
  // keeping the caller's other flags.
  if (red != 0 || green != 0 || blue != 0) {
    wr8(rdram, r + bp::kTint, red);
    wr8(rdram, r + bp::kTint + 1, green);
    wr8(rdram, r + bp::kTint + 2, blue);
    wr8(rdram, r + bp::kFlags, rd8(rdram, r + bp::kFlags) | bp::kTinted);
  }
  if ((flags & bp::kHopping) != 0) {
    // This draw comes last in the spawn, after the heading, elevation and hop draws.
    wrf(rdram, p + 8, rdf(rdram, p + 8) - rand_float(rdram, ctx, rdf(rdram, kHopLowering)));
  }
}

void burstParticleUpdate(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t p = r + bp::kPosition, v = r + bp::kVelocity;
  const uint8_t flags = rd8(rdram, r + bp::kFlags);
  if ((flags & bp::kHopping) != 0) {
    // A hopping particle draws every frame and, one time in sixteen, reverses both horizontal
    // components. Its vertical speed never changes here.
    if ((rand_int(rdram, ctx) & 0xF) == 0) {
      wrf(rdram, v, -rdf(rdram, v));
      wrf(rdram, v + 4, -rdf(rdram, v + 4));
    }
  } else {
    // Gravity is applied before the move, so the new velocity already counts in this frame.
    wrf(rdram, v + 8, rdf(rdram, v + 8) - rdf(rdram, kParticleGravity));
  }
  for (uint32_t k = 0; k < 12; k += 4) wrf(rdram, p + k, rdf(rdram, p + k) + rdf(rdram, v + k));
  // The trail starts before the death tests, so the frame in which a particle dies still leaves
  // its effect.
  if ((flags & bp::kTrail) != 0) {
    call(rdram, ctx, kSpawnEffect, {p, 0, rd8(rdram, r + bp::kZone), kOne}, {kParticleTrailEffect, 0});
  }
  bool dies = false;
  if (rdf(rdram, v + 8) < 0.0f) {
    // Dying on the fall takes precedence over the flags that prevent random death: flags 0x03
    // still die at once. Only a falling particle with none of these flags draws, with a chance of
    // one in eight per frame.
    if ((flags & bp::kDiesFalling) != 0) {
      dies = true;
    } else if ((flags & bp::kNoRandomDeath) == 0) {
      dies = (rand_int(rdram, ctx) & 7) == 0;
    }
  }
  // The negated comparison also ends a particle whose height is exactly 0 or not a number. The
  // verdict word is written only on death, so the caller must clear it beforehand.
  if (dies || !(rdf(rdram, p + 8) > 0.0f)) {
    wr32(rdram, verdict, 1);
    return;
  }
  // Angles wrap at 16 bits, as 0xFF00 plus 0x0200 gives 0x0100.
  wr16(rdram, r + bp::kAngleA, static_cast<uint16_t>(rd16(rdram, r + bp::kAngleA) + rd16(rdram, r + bp::kSpinA)));
  wr16(rdram, r + bp::kAngleB, static_cast<uint16_t>(rd16(rdram, r + bp::kAngleB) + rd16(rdram, r + bp::kSpinB)));
}

void burstParticleDraw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x78);
  const uint32_t matrix = frame(0x20), command = frame(0x68);
  copy_words(rdram, matrix, kParticleMatrixTemplate, kDrawMatrixBytes);
  const uint32_t part = rd32(rdram, r + bp::kModel);
  if (part == 0) return;
  const uint32_t p = r + bp::kPosition, zone = rd8(rdram, r + bp::kZone);
  // The first two float arguments travel in f12 and f14, so their integer words stay 0; the third,
  // 1.0, is passed as bits in a2.
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, p));
  quorl::set_fpr_f32(ctx, 14, rdf(rdram, p + 4));
  const uint32_t mask = call(rdram, ctx, scene::kVisibleViewMask, {0, 0, kOne, zone}) & 0xFF;
  if (mask == 0) return;
  const uint8_t flags = rd8(rdram, r + bp::kFlags);
  const uint32_t a = rd16(rdram, r + bp::kAngleA), b = rd16(rdram, r + bp::kAngleB), c = rd16(rdram, r + bp::kAngleC);
  // This branch ignores the centre offset, tint and draw parameter. The particle's own model word
  // must still be non-zero, or the earlier return is taken.
  if ((flags & bp::kModel187) != 0) {
    call(rdram, ctx, kSetMatrixTranslation, {matrix, p});
    call(rdram, ctx, kSetMatrixEulerRotation, {matrix, c, b, a});
    call(rdram, ctx, scene::kQueueModelForViews, {rd32(rdram, kModel187Word), 0, matrix, 0}, {0, 0, mask});
    return;
  }
  call(rdram, ctx, kBuildObjectMatrix, {matrix, r + bp::kOffset, p, c}, {b, a});
  const uint32_t light = call(rdram, ctx, scene::kGetLightSetParam, {zone});
  if ((flags & bp::kTinted) != 0) {
    wr32(rdram, command, kGSetEnvColor);
    uint32_t colour = 0;
    for (uint32_t k = 0; k < 3; ++k) colour = colour << 8 | rd8(rdram, r + bp::kTint + k);
    // Red ends up in the top byte and alpha is full: tint 0x10, 0x20, 0x30 gives 0x102030FF.
    wr32(rdram, command + 4, colour << 8 | kOpaque);
    call(rdram, ctx, scene::kQueueParticleModelForViews, {part, light, matrix, 0}, {0, mask, command, 1});
  } else {
    call(rdram, ctx, scene::kQueueModelListForViews, {part, light, matrix, 0},
         {rd8(rdram, r + bp::kDrawParameter), mask});
  }
}

void particleBurstOverParts(uint8_t* rdram, quorl_context* ctx) { aimed_burst(rdram, ctx, kSpeedOverParts, false); }

void particleBurstOverPartsTinted(uint8_t* rdram, quorl_context* ctx) {
  aimed_burst(rdram, ctx, kSpeedOverPartsTinted, true);
}

// Every part in a random direction; without caller flags one part in eight leaves a trail.
void particleBurst(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t model = arg(ctx, 0), position = arg(ctx, 1), angle = arg(ctx, 2) & 0xFFFF, zone = arg(ctx, 3) & 0xFF;
  const uint32_t draw_parameter = stack_arg(rdram, ctx, 0), flags = stack_arg(rdram, ctx, 1) & 0xFF;
  const uint32_t red = stack_arg(rdram, ctx, 2) & 0xFF, green = stack_arg(rdram, ctx, 3) & 0xFF,
                 blue = stack_arg(rdram, ctx, 4) & 0xFF;
  Frame frame(rdram, ctx, 0x58);
  const uint32_t list = rd32(rdram, model);
  for (uint32_t i = 0; i < rd8(rdram, list + model_part_list::kCount); ++i) {
    const uint32_t spin_a = spin_draw(rdram, ctx), spin_b = spin_draw(rdram, ctx);
    const uint32_t heading = heading_draw(rdram, ctx);
    uint32_t f = flags;
    // The draw is made only when the caller passes no flags, and anew for each part. A part given
    // the trail is thereby exempt from random death and flies on until it reaches the ground.
    if (f == 0) f = (rand_int(rdram, ctx) & 7) == 0 ? bp::kTrail : 0;
    emit(rdram, ctx,
         {position, zone, 0, angle, 0, spin_a, spin_b, heading, kLowEnd, kLowStart, rd32(rdram, kSpeedBurst),
          part_of(rdram, list, i), draw_parameter, f, red, green, blue});
  }
}

void trailParticleBurst(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), zone = arg(ctx, 1) & 0xFF;
  const int32_t count = static_cast<int32_t>(arg(ctx, 2));
  Frame frame(rdram, ctx, 0x58);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t spin_a = spin_draw(rdram, ctx), spin_b = spin_draw(rdram, ctx);
    const uint32_t heading = heading_draw(rdram, ctx);
    // Model 0 gives a zero offset and nothing to draw, so only the trail shows. A count of zero or
    // less emits nothing.
    emit(rdram, ctx,
         {position, zone, 0, 0, 0, spin_a, spin_b, heading, kLowEnd, kLowStart, rd32(rdram, kSpeedTrailBurst), 0, 0,
          bp::kTrail, 0, 0, 0});
  }
}

}  // namespace game::weapons
