// Flying shells (process kind 37): spawn, flight with trail effects and grid casts, the hit message
// and its answers, the impact, and the glows and models of the draw.
#include "game/weapons/shells.h"

#include <cmath>

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_support.h"
#include "game/weapons/projectile_hits.h"

namespace game::weapons {

namespace {

using namespace effects;
namespace sh = shell;

// The guest address of drawProjectile37Glow, through which projectile37Draw calls it.
constexpr uint32_t kDrawShellGlow = 0x800D6508;

constexpr uint32_t kOne = 0x3F800000;  // 1.0f
// The 68 bytes are a 64-byte matrix followed by its cache word at 0x40.
constexpr uint32_t kMatrixBytes = 68, kMatrixCache = 0x40;
constexpr uint32_t kGSetPrimColor = 0xFA000000, kGSetEnvColor = 0xFB000000;
constexpr uint32_t kRadius = 0x41F00000;  // 30.0f: the draw's visibility radius
constexpr uint32_t kType1 = 1;
constexpr int32_t kSilentKinds[] = {14, 22};
constexpr int32_t kUnitKind = 4;
constexpr uint32_t kQuarterTurn = 0x4000;
// The glows turn with the frame counter: the core one way, the outer glow the other.
constexpr uint32_t kCoreSpin = 0x71C, kOuterSpin = 0x38F, kAlphaTurn = 0x1556;
// The lowest byte of the prim colour is 0 so that the alpha can be put in with a plain OR.
constexpr uint32_t kCoreColours[2] = {0xCA2C0800, 0xFFF36500};   // prim (alpha below), env
constexpr uint32_t kOuterColours[2] = {0x2E2E2E00, 0xBFBFBF00};
constexpr uint32_t kGlowCount = 3, kGlowAlphaStep = 0x60;

uint32_t type_word(const uint8_t* rdram, uint32_t table, uint32_t type) { return rd32(rdram, table + 4 * type); }
uint32_t model_address(const uint8_t* rdram, int32_t model) {
  return rd32(rdram, scene::kModelTable + 4 * static_cast<uint32_t>(model));
}
void copy_matrix_template(uint8_t* rdram, uint32_t to) { copy_words(rdram, to, kShellMatrixTemplate, kMatrixBytes); }

// The cue of a stop, or 0 for none: type 1 draws one of four; the others tell the ground, a unit,
// the silent kinds and other objects apart.
uint32_t impact_cue(uint8_t* rdram, quorl_context* ctx, uint32_t type, uint32_t object) {
  // The low two bits pick cue 0x19 to 0x1C. Type 1 returns before the object is looked at, so the
  // silent kinds do not mute it.
  if (type == kType1) return kRicochetCues + (rand_int(rdram, ctx) & 3);
  // Object 0 has no record, so it must be sorted out before the kind is read.
  if (object == 0) return kGroundCue;
  const int32_t kind = rds32(rdram, object + process_record::kKind);
  for (int32_t silent : kSilentKinds) {
    if (kind == silent) return 0;
  }
  return kind == kUnitKind ? kUnitCue : kObjectCue;
}

}  // namespace

void spawnProjectile37(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), zone = arg(ctx, 1), velocity = arg(ctx, 2), acceleration = arg(ctx, 3);
  const uint32_t heading = stack_arg(rdram, ctx, 0), strength = stack_arg(rdram, ctx, 1);
  // The type is cut to a byte here because the test for type 1 below uses this variable and not
  // the stored byte.
  const uint32_t size = stack_arg(rdram, ctx, 2), type = stack_arg(rdram, ctx, 3) & 0xFF;
  const uint32_t pass_through = stack_arg(rdram, ctx, 4), parameter = stack_arg(rdram, ctx, 5);
  const uint32_t source = stack_arg(rdram, ctx, 6), growth = stack_arg(rdram, ctx, 7);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t r = spawn(rdram, ctx, kShellKind, kProcessRecordSize);
  // Without a free record the shot is dropped, and the caller gets no sign of it.
  if (r == 0) return;
  wr8(rdram, r + sh::kParameter, static_cast<uint8_t>(parameter));
  wr8(rdram, r + sh::kType, static_cast<uint8_t>(type));
  wr32(rdram, r + sh::kPosition, rd32(rdram, position));
  wr32(rdram, r + sh::kPosition + 8, rd32(rdram, position + 8));
  wr32(rdram, r + sh::kPosition + 4, rd32(rdram, position + 4));
  wr32(rdram, r + sh::kVelocity, rd32(rdram, velocity));
  wr32(rdram, r + sh::kVelocity + 4, rd32(rdram, velocity + 4));
  wr32(rdram, r + sh::kAcceleration, rd32(rdram, acceleration));
  wr32(rdram, r + sh::kAcceleration + 4, rd32(rdram, acceleration + 4));
  wr8(rdram, r + sh::kZone, static_cast<uint8_t>(zone));
  // Only the low byte counts, so a strength of 0x100 is stored as 1, just like 0.
  wr8(rdram, r + sh::kStrength, static_cast<uint8_t>((strength & 0xFF) == 0 ? 1 : strength));
  wr16(rdram, r + sh::kHeading, static_cast<uint16_t>(heading));
  wr8(rdram, r + sh::kTrailCounter, 0);
  wrf(rdram, r + sh::kAge, 0.0f);
  wr32(rdram, r + sh::kSource, source);
  wr32(rdram, r + sh::kSize, size);
  wr32(rdram, r + sh::kPassThrough, pass_through);
  wr32(rdram, r + sh::kGrowth, growth);
  if (type != kType1) return;
  // Type 1 scatters its start along and across its velocity: three draws.
  const float d = rand_float(rdram, ctx, rdf(rdram, kShellSpreadRange));
  // The distance d is drawn once and shared by both axes, which keeps that shift on the line of
  // the velocity. The jitter is drawn for each axis separately, and the order of the draws fixes
  // which random number goes where.
  const float jx = rand_float(rdram, ctx, rdf(rdram, kShellJitterRange));
  const float offset = rdf(rdram, kShellJitterOffset);
  // With made-up values of velocity 4, d 0.5, jitter 3, offset 2 and position 10, the start moves
  // to 2 + 3 - 2 + 10 = 13.
  const float x = ((rdf(rdram, r + sh::kVelocity) * d + jx) - offset) + rdf(rdram, r + sh::kPosition);
  wrf(rdram, r + sh::kPosition, x);
  const float jy = rand_float(rdram, ctx, rdf(rdram, kShellJitterRange));
  const float y = ((rdf(rdram, r + sh::kVelocity + 4) * d + jy) - offset) + rdf(rdram, r + sh::kPosition + 4);
  wrf(rdram, r + sh::kPosition + 4, y);
}

void projectile37Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  Frame frame(rdram, ctx, 0xC0);
  const uint32_t from = frame(0x28), next = frame(0x34), ahead = frame(0x40), to = frame(0x4C);
  const uint32_t contact = frame(0x58), data = frame(0x7C), reply = frame(0xA0);
  // A shell that has reached its greatest age ends before it moves or casts, so there is no impact
  // cue or effect.
  if (rdf(rdram, r + sh::kAge) >= rdf(rdram, kShellGreatestAge)) {
    wr32(rdram, verdict, 1);
    return;
  }
  const uint32_t type = rd8(rdram, r + sh::kType), zone = rd8(rdram, r + sh::kZone);
  const float scale = frame_time_scale(rdram);
  const float x = rdf(rdram, r + sh::kPosition), y = rdf(rdram, r + sh::kPosition + 4);
  const float height = rdf(rdram, r + sh::kPosition + 8);
  // The step uses the velocity from before this update's acceleration: with velocity 10,
  // acceleration -2 and scale 1 the shell moves 10, and the next step starts from 8.
  float nx = x + rdf(rdram, r + sh::kVelocity) * scale;
  float ny = y + rdf(rdram, r + sh::kVelocity + 4) * scale;
  wrf(rdram, r + sh::kAge, rdf(rdram, r + sh::kAge) + scale);
  wrf(rdram, r + sh::kVelocity, rdf(rdram, r + sh::kVelocity) + rdf(rdram, r + sh::kAcceleration) * scale);
  wrf(rdram, r + sh::kVelocity + 4,
      rdf(rdram, r + sh::kVelocity + 4) + rdf(rdram, r + sh::kAcceleration + 4) * scale);
  // The new position is kept in locals and on the stack; the record holds the old one until the
  // cast has decided whether the shell may move.
  put_vec3(rdram, next, nx, ny, height);

  // The trail: one effect every period updates, the first at once, stretched two frames ahead.
  const uint32_t trail = type_word(rdram, kShellTrailEffects, type);
  if (trail != 0) {
    const uint32_t c = rd8(rdram, r + sh::kTrailCounter);
    // The value from before the increment is tested, so the first update sees 0 and leaves a trail
    // at once. With period 3 the next ones come at counts 3 and 6; after 255 the byte returns to 0
    // and the rhythm starts afresh.
    wr8(rdram, r + sh::kTrailCounter, static_cast<uint8_t>(c + 1));
    // The period is read only for a type that has a trail, so it must not be 0 there.
    const int32_t period = rds32(rdram, kShellTrailPeriods + 4 * type);
    if (rem_s32(static_cast<int32_t>(c), period, kTrailPeriodCheck) == 0) {
      // The velocity in the record already includes this update's acceleration, so the far end of
      // the trail follows the changed path.
      put_vec3(rdram, ahead, nx + 2.0f * rdf(rdram, r + sh::kVelocity) * scale,
               ny + 2.0f * rdf(rdram, r + sh::kVelocity + 4) * scale, height);
      call(rdram, ctx, kSpawnEffect, {next, 0, zone, kOne}, {trail, ahead});
    }
  }

  // The step through the grid, at the fixed cast height when the shell flies above the threshold.
  const uint32_t met = cast_level_step(rdram, ctx, {x, y, nx, ny, height},
                                      {kShellCastThreshold, kShellCastHeight, kShellCastMask, zone,
                                       rd32(rdram, r + sh::kPassThrough), from, to, contact});
  // Only the low 16 bits of the cast's result tell whether something was met.
  if ((met & 0xFFFF) != 0) {
    const uint32_t point = contact + collision::grid_contact::kPoint;
    // The cast may have run at the fixed height, so the contact point gets the shell's own height
    // back before the hit data and the impact effect use it.
    wrf(rdram, point + 8, height);
    const uint32_t object = rd32(rdram, contact + collision::grid_contact::kOwner);
    // Ground has no owner to ask, so a contact with object 0 keeps this value and stops the shell.
    uint32_t result = hit_reply::kStop;
    if (object != 0) {
      write_hit_data(rdram, data,
                     {point, rd16(rdram, r + sh::kHeading), rd8(rdram, r + sh::kStrength), rd32(rdram, r + sh::kSource),
                      rd8(rdram, r + sh::kParameter)});
      result = send_hit(rdram, ctx, object, r, data, reply, kShellReplyTemplate);
    }
    // An answer that is neither a stop nor a deflection falls through both tests, and the shell
    // flies on to its new position.
    if (result == hit_reply::kStop || result == hit_reply::kStopToo || result == hit_reply::kStopSilently) {
      wr32(rdram, verdict, 1);
      // The verdict is already written, so a silent stop ends the shell and skips only the cue and
      // the effect.
      if (result == hit_reply::kStopSilently) return;
      const uint32_t cue = impact_cue(rdram, ctx, type, object);
      if (cue != 0) {
        // The record has not moved yet, so the sound plays where this step began, while the effect
        // below appears at the contact point.
        call(rdram, ctx, kPlaySoundAt,
             {cue, rd32(rdram, r + sh::kPosition), rd32(rdram, r + sh::kPosition + 4), kOne}, {zone});
      }
      call(rdram, ctx, kSpawnEffect, {point, 0, zone, kOne}, {type_word(rdram, kShellImpactEffects, type), 0});
      return;
    }
    if (result == hit_reply::kDeflect) {
      // The bounce keeps about the speed the shell had, along the answered heading.
      const uint32_t heading = rd16(rdram, reply + hit_reply::kHeading);
      wr16(rdram, r + sh::kHeading, static_cast<uint16_t>(heading));
      const float vx = rdf(rdram, r + sh::kVelocity), vy = rdf(rdram, r + sh::kVelocity + 4);
      // On equal magnitudes vx counts as the larger component and vy as the smaller.
      const bool x_smaller = std::fabs(vx) < std::fabs(vy);
      const float larger = x_smaller ? std::fabs(vy) : std::fabs(vx);
      const float smaller = x_smaller ? vx : vy;
      // Estimates the length of the velocity without a square root. With a made-up factor of 3 and
      // divisor of 8, components 8 and -4 give 8 + 4 * 3 / 8 = 9.5, where the true length is about
      // 8.94. The negation in the second case makes a negative component add to the speed as well.
      const float added = smaller > 0.0f ? smaller * rdf(rdram, kBounceFactorUp) / rdf(rdram, kBounceDivisorUp)
                                         : -smaller * rdf(rdram, kBounceFactorDown) / rdf(rdram, kBounceDivisorDown);
      const float speed = larger + added;
      // Headings are measured from the y axis: heading 0 gives sine 0 and cosine 1, so all the
      // speed goes into y.
      wrf(rdram, r + sh::kVelocity, speed * sin16(rdram, ctx, heading));
      wrf(rdram, r + sh::kVelocity + 4, speed * cos16(rdram, ctx, heading));
      // The old acceleration belonged to the old direction and would bend the new path.
      wrf(rdram, r + sh::kAcceleration, 0.0f);
      wrf(rdram, r + sh::kAcceleration + 4, 0.0f);
      wr32(rdram, r + sh::kSource, 0);
      // The object that deflected the shell becomes the one it passes through, so the next cast
      // does not meet it again at once. This replaces the object given at the spawn.
      wr32(rdram, r + sh::kPassThrough, object);
      // The step is given up: the shell stays where it began this update and leaves along the new
      // heading in the next one. Its age has still advanced.
      nx = x;
      ny = y;
    }
  }

  // Flying on, until the shell leaves its zone.
  wrf(rdram, r + sh::kPosition, nx);
  wrf(rdram, r + sh::kPosition + 4, ny);
  quorl::set_fpr_f32(ctx, 12, nx);
  quorl::set_fpr_f32(ctx, 14, ny);
  // The bounds test takes x and y from f12 and f14, set just above. Leaving the zone ends the
  // shell without cue or effect.
  if (call(rdram, ctx, scene::kPointInZoneBounds, {0, 0, zone}) == 0) wr32(rdram, verdict, 1);
}

void drawProjectile37Glow(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), heading = arg(ctx, 1), size = arg(ctx, 3);
  const uint32_t alpha = stack_arg(rdram, ctx, 0) & 0xFF, mask = stack_arg(rdram, ctx, 1) & 0xFF;
  const float extent = bits_float(stack_arg(rdram, ctx, 2));
  Frame frame(rdram, ctx, 0x90);
  const uint32_t matrix = frame(0x20), commands = frame(0x68);
  copy_matrix_template(rdram, matrix);
  // Angles are 16 bits with 0x10000 as a full turn, so the mask wraps them: heading 0xD000 plus
  // 0x4000 becomes 0x1000.
  const uint32_t turn = (heading + kQuarterTurn) & 0xFFFF;
  const uint32_t now = static_cast<uint32_t>(frame_counter(rdram));

  // Queues one glow: four words of commands that set its two colours, then the matrix, then the
  // model. Translation, turn and scale are all set again for the second glow because the matrix
  // still holds those of the first.
  const auto glow = [&](const uint32_t (&colours)[2], uint32_t spin, uint32_t model) {
    wr32(rdram, commands, kGSetPrimColor);
    wr32(rdram, commands + 4, colours[0] | alpha);
    wr32(rdram, commands + 8, kGSetEnvColor);
    wr32(rdram, commands + 12, colours[1]);
    call(rdram, ctx, kSetMatrixTranslation, {matrix, position});
    call(rdram, ctx, kSetMatrixEulerRotation, {matrix, 0, turn, spin & 0xFFFF});
    call(rdram, ctx, kScaleMatrix, {matrix, size, size, size});
    call(rdram, ctx, scene::kQueueModelPartsForViews, {model, 0, matrix, 1}, {0, mask, commands, 2});
  };
  // 0x71C a frame is a full turn in about 36 frames; the outer glow's 0x38F takes about 72. The
  // unsigned products may overflow, and the outer difference may drop below 0, without harm,
  // because only the low 16 bits are used.
  glow(kCoreColours, now * kCoreSpin + alpha * kAlphaTurn, model_address(rdram, kGlowCoreModel));

  // The outer glow: the queue converted the matrix for the core, so its cache word is cleared.
  wr32(rdram, matrix + kMatrixCache, 0);
  const float s = bits_float(size);
  // Least detail is the fallback. The extent is growth times age, so with positive size, growth
  // and factors a new shell starts with this model and gains detail as it ages.
  int32_t model = kGlowModels[3];
  // The comparison is strict and the first match wins: with size 10, a made-up factor of 3 and
  // extent 40, 30 < 40 picks the most detailed model.
  if (s * rdf(rdram, kGlowDetail1) < extent) {
    model = kGlowModels[0];
  } else if (s * rdf(rdram, kGlowDetail2) < extent) {
    model = kGlowModels[1];
  } else if (s * rdf(rdram, kGlowDetail3) < extent) {
    model = kGlowModels[2];
  }
  glow(kOuterColours, alpha * kAlphaTurn - now * kOuterSpin, model_address(rdram, model));
}

void projectile37Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x80);
  const uint32_t type = rd8(rdram, r + sh::kType), zone = rd8(rdram, r + sh::kZone);
  const int32_t model = rds32(rdram, kShellModels + 4 * type);
  // This test comes before the split by type, so type 0 needs a table entry other than -1 for its
  // glows to appear, although it does not use the model itself.
  if (model == -1) return;
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, r + sh::kPosition));
  quorl::set_fpr_f32(ctx, 14, rdf(rdram, r + sh::kPosition + 4));
  const uint32_t mask = call(rdram, ctx, scene::kVisibleViewMask, {0, 0, kRadius, zone}) & 0xFF;
  if (mask == 0) return;
  const uint32_t heading = rd16(rdram, r + sh::kHeading);
  if (type == 0) {
    // Three glows along the path, each fainter than the one before.
    const uint32_t p = frame(0x20);
    // The loop moves a copy on the stack, so drawing leaves the shell's real position alone.
    copy_vec3(rdram, p, r + sh::kPosition);
    const float scale = frame_time_scale(rdram), spacing = rdf(rdram, kGlowSpacing);
    const float step_x = spacing * rdf(rdram, r + sh::kVelocity) * scale;
    const float step_y = spacing * rdf(rdram, r + sh::kVelocity + 4) * scale;
    // Worked out once, so all three glows share the same extent and differ only in place and
    // alpha.
    const uint32_t extent = float_bits(rdf(rdram, r + sh::kGrowth) * rdf(rdram, r + sh::kAge));
    uint32_t alpha = 0xFF;
    for (uint32_t i = 0; i < kGlowCount; ++i) {
      call(rdram, ctx, kDrawShellGlow, {p, heading, zone, rd32(rdram, r + sh::kSize)}, {alpha, mask, extent});
      wrf(rdram, p, rdf(rdram, p) + step_x);
      wrf(rdram, p + 4, rdf(rdram, p + 4) + step_y);
      // The alphas are 255, 159 and 63. A fourth glow would wrap to 223 and come out brighter
      // again, so the count and the step have to be changed together.
      alpha = (alpha - kGlowAlphaStep) & 0xFF;
    }
    return;
  }
  const uint32_t matrix = frame(0x30);
  copy_matrix_template(rdram, matrix);
  // As the matrix wants the height second, the stored x, y, height are passed as x, height, y.
  call(rdram, ctx, kSetMatrixYawAndTranslation,
       {matrix, rd32(rdram, r + sh::kPosition), rd32(rdram, r + sh::kPosition + 8), rd32(rdram, r + sh::kPosition + 4)},
       {heading});
  // Unlike the items, shells have no team mask, so the visible views alone decide who gets the
  // model.
  call(rdram, ctx, scene::kQueueModelForViews, {model_address(rdram, model), 0, matrix, 0}, {0, 0, mask});
}

}  // namespace game::weapons
