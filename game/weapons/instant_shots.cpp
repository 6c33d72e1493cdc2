// Instant shots: the cast loop with its answers, the impact and the fragments of a shot, the
// delayed fragment shots (kind 39) and the fading tracer (kind 50).
#include "game/weapons/instant_shots.h"

#include <atomic>
#include <cmath>
#include <cstdio>

#include "game/audio/contract.h"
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
namespace tr = shot_tracer;
namespace fs = fragment_shot;
namespace gc = collision::grid_contact;

// Has to equal the address in the row of spawnProjectile39 in weapons_functions(), because
// throw_fragments reaches that function by address.
constexpr uint32_t kSpawnFragmentShot = 0x800DD0D8;
constexpr uint32_t kOne = 0x3F800000;  // 1.0f
// Stands in the player argument of a deflected shot, so its hits are no longer sent under the
// player who fired.
constexpr uint32_t kNoPlayer = 0x7F;
// The set-primitive-colour command of the display list, with its opcode in the top byte; the
// colour itself is the second word.
constexpr uint32_t kGSetPrimColor = 0xFA000000;
// Ages below this draw at full alpha; the fade starts at this age.
constexpr int32_t kFadeAge = 4;
// A fragment leaves within an eighth of a turn of the surface normal, 3 to 5 frames later.
constexpr uint32_t kFragmentSpread = 0x1FFF, kFragmentSpreadHalf = 0x1000;
constexpr uint32_t kFragmentDelays = 3, kFragmentLeastDelay = 3;
// Each fragment is a full shot and may throw fragments of its own, so raising this multiplies the
// shots per generation. The falling budget is what ends the chain.
constexpr int kFragments = 2;

// Leaves out the root, so a limit compared with the result must itself be a square, as in the
// pass-through test. The tracer length takes the root afterwards.
float squared_distance(const uint8_t* rdram, uint32_t a, uint32_t b) {
  const float dx = rdf(rdram, a) - rdf(rdram, b), dy = rdf(rdram, a + 4) - rdf(rdram, b + 4);
  const float dz = rdf(rdram, a + 8) - rdf(rdram, b + 8);
  return dx * dx + dy * dy + dz * dz;
}

// Reports once per run that an object kept blocking a shot with an answer the shot does not know.
void report_blocked(uint32_t object, uint32_t answer) {
  // The exchange returns the old value, so exactly one caller sees false and prints, even with
  // several threads. The flag covers the whole run, not one object: a second blocking object is
  // not reported.
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) return;
  std::fprintf(stderr,
               "Instant shot: object 0x%08X answered %u to %d casts from one point; the shot stops there "
               "(reported once)\n",
               object, answer, kCastsPerPoint);
}

// What one shot is given.
struct Shot {
  // start and direction are addresses of three floats in game memory, not values, and
  // fireInstantShot writes through start. pass_through goes to every cast; a deflected shot
  // carries the deflecting object there.
  uint32_t start, zone, direction, heading, player, impact, strength, pass_through, parameter;
  // Goes down by one for each deflection or fragment generation. It is signed so that the test for
  // zero or less also stops a negative count.
  int32_t budget;
};

// The two fragments of a hit, thrown off around the heading of the surface normal.
void throw_fragments(uint8_t* rdram, quorl_context* ctx, const Shot& s, uint32_t contact, uint32_t fragment) {
  const uint32_t point = contact + gc::kPoint;
  const float normal_x = rdf(rdram, contact + gc::kNormal);
  // Headings here have x = sin and y = cos, so the arc cosine of the normal's y gives the angle
  // from the y axis but not the side. The sign of x settles that: a normal of (-1, 0) gives
  // 0x4000, negated to 0xC000, whose sine is -1.
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, contact + gc::kNormal + 4));
  uint32_t n = call(rdram, ctx, kAcosAngle16) & 0xFFFF;
  if (normal_x < 0.0f) n = (0u - n) & 0xFFFF;
  for (int i = 0; i < kFragments; ++i) {
    // The masked random number less half the spread lies in -0x1000..0xFFF, and the final mask
    // wraps the sum into a full turn: n = 0 with a random part of 0 gives 0xF000.
    const uint32_t a = (n + (rand_int(rdram, ctx) & kFragmentSpread) - kFragmentSpreadHalf) & 0xFFFF;
    const float sa = sin16(rdram, ctx, a), ca = cos16(rdram, ctx, a);
    // Starts one unit off the hit point along the new heading, so that the fragment's cast does
    // not begin on the surface just hit. The height comes from the shot's start, which is why
    // fireInstantShot puts the held height back before calling here.
    put_vec3(rdram, fragment, rdf(rdram, point) + sa, rdf(rdram, point + 4) + ca, rdf(rdram, s.start + 8));
    const uint32_t delay = rand_int(rdram, ctx) % kFragmentDelays + kFragmentLeastDelay;
    // spawnProjectile39 copies the position into its record, so the one buffer can be refilled for
    // the next fragment. The budget is reduced here and not again when the fragment fires.
    call(rdram, ctx, kSpawnFragmentShot, {fragment, s.zone, a, s.player},
         {s.impact, s.strength, s.pass_through, s.parameter, static_cast<uint32_t>(s.budget - 1), delay});
  }
}

}  // namespace

// Takes a tracer record, works out the end point, then casts along the segment until something
// stops the shot or nothing is left to meet, and finally fits the tracer to the path. v0 is
// 0xFFFFFFFF when the budget is spent or no record is free, otherwise 0, whether or not anything
// was hit. The start vector is working storage: a pass-through or the fixed cast height overwrites
// it, so a caller must not count on it afterwards.
void fireInstantShot(uint8_t* rdram, quorl_context* ctx) {
  // The stack arguments are found relative to the caller's sp, so they are all read before the
  // Frame below is opened. Zone, player and parameter are cut to a byte and the heading to 16
  // bits.
  const Shot s{arg(ctx, 0),
               arg(ctx, 1) & 0xFF,
               arg(ctx, 2),
               arg(ctx, 3) & 0xFFFF,
               stack_arg(rdram, ctx, 0) & 0xFF,
               stack_arg(rdram, ctx, 1),
               stack_arg(rdram, ctx, 2),
               stack_arg(rdram, ctx, 3),
               stack_arg(rdram, ctx, 4) & 0xFF,
               static_cast<int32_t>(stack_arg(rdram, ctx, 5))};
  // The locals begin at 0x28 because six stack arguments of a nested call fill 0x10 to 0x27. The
  // vectors lie close together, next_start at 0x98 running up to next_direction at 0xA4, so none
  // can grow without moving the others.
  Frame frame(rdram, ctx, 0xC0);
  const uint32_t end = frame(0x28), contact = frame(0x34), data = frame(0x58), reply = frame(0x7C);
  const uint32_t next_start = frame(0x98), next_direction = frame(0xA4), fragment = frame(0xB0);
  const uint32_t p = s.start, d = s.direction, point = contact + gc::kPoint;
  if (s.budget <= 0) {
    set_v0(ctx, 0xFFFFFFFF);
    return;
  }
  // A start at or below ground height 0 ends the shot quietly, before a tracer is taken. It also
  // keeps ph above zero for the division further down.
  if (rdf(rdram, p + 8) <= 0.0f) {
    set_v0(ctx, 0);
    return;
  }
  // Taken before the first cast because the tracer record is passed along with each hit. With no
  // record free the shot ends here and hits nothing.
  const uint32_t t = spawn(rdram, ctx, kShotTracerKind, kProcessRecordSize);
  if (t == 0) {
    set_v0(ctx, 0xFFFFFFFF);
    return;
  }
  wr8(rdram, t + tr::kZone, static_cast<uint8_t>(s.zone));
  // Reversed because the tracer is anchored at the far end of the path and drawn back towards the
  // shooter.
  for (uint32_t k = 0; k < 12; k += 4) wrf(rdram, t + tr::kDirection + k, -rdf(rdram, d + k));
  wr32(rdram, t + tr::kFramesLeft, static_cast<uint32_t>(tr::kFrames));
  wr8(rdram, t + tr::kPlayer, static_cast<uint8_t>(s.player));

  // The end point: the full range, or where the shot meets the ground.
  const float range = rdf(rdram, kShotRange), ph = rdf(rdram, p + 8);
  const float h = ph + range * rdf(rdram, d + 8);
  // f is the share of the range flown before height 0. From ph = 10 with a drop of 30 over the
  // range, h = -20 and f = 10 / 30, so the shot ends a third of the way out. The height is written
  // as an exact 0, which the ground impact test after the loop compares against.
  if (h < 0.0f) {
    const float f = ph / (ph - h);
    put_vec3(rdram, end, rdf(rdram, p) + range * rdf(rdram, d) * f, rdf(rdram, p + 4) + range * rdf(rdram, d + 4) * f,
             0.0f);
  } else {
    put_vec3(rdram, end, rdf(rdram, p) + range * rdf(rdram, d), rdf(rdram, p + 4) + range * rdf(rdram, d + 4), h);
  }
  // A level shot above the threshold is cast at the fixed height; its own height is kept in `held`.
  float held = 0.0f;
  // Equality means the height did not change at all over the range. ph is above zero here, so held
  // = 0 can serve as the mark for a height left alone.
  if (ph == rdf(rdram, end + 8) && ph > rdf(rdram, kShotCastThreshold)) {
    held = ph;
    wrf(rdram, p + 8, rdf(rdram, kShotCastHeight));
    wrf(rdram, end + 8, rdf(rdram, kShotCastHeight));
  }

  bool hit = false;
  // casts counts the tries from one starting point, not over the whole shot.
  for (int32_t casts = 1;; ++casts) {
    wr16(rdram, collision::grid::kVerticalTestSwitch, 1);
    const uint32_t met = call(rdram, ctx, collision::kGridSegmentCast, {p, end, kShotCastMask, s.zone},
                              {0, s.pass_through, contact});
    if ((met & 0xFFFF) == 0) break;
    const uint32_t object = rd32(rdram, contact + gc::kOwner);
    // With no owner there is nobody to ask for an answer, so the contact simply stops the shot.
    if (object == 0) {
      hit = true;
      break;
    }
    write_hit_data(rdram, data, {point, s.heading, s.strength, player_record_of(s.player), s.parameter});
    const uint32_t answer = send_hit(rdram, ctx, object, t, data, reply, kShotReplyTemplate);
    if (answer == hit_reply::kPassThrough) {
      // On from one unit beyond the hit, unless that is as good as the end.
      for (uint32_t k = 0; k < 12; k += 4) wrf(rdram, p + k, rdf(rdram, point + k) + rdf(rdram, d + k));
      // Leaves with hit still false, so there is no impact at the object passed; a path clipped at
      // the ground still gets its ground impact below.
      if (squared_distance(rdram, p, end) < rdf(rdram, kShotPassEnd)) break;
      // The loop's increment makes this 1, so the new starting point gets its full number of
      // casts.
      casts = 0;
      continue;
    }
    if (answer == hit_reply::kStop) {
      hit = true;
      break;
    }
    if (answer == hit_reply::kDeflect) {
      // The answering object supplies a new heading, from which the horizontal direction is
      // rebuilt; the vertical part of the old direction is kept.
      const uint32_t a = rd16(rdram, reply + hit_reply::kHeading);
      const float sa = sin16(rdram, ctx, a), ca = cos16(rdram, ctx, a);
      const float dh = rdf(rdram, d + 8);
      put_vec3(rdram, next_direction, sa, ca, dh);
      put_vec3(rdram, next_start, rdf(rdram, point) + sa, rdf(rdram, point + 4) + ca, rdf(rdram, point + 8) + dh);
      // The deflected shot runs to its end inside this call, with its own tracer and impact,
      // before this one is finished. It gets a separate start vector because it may overwrite it,
      // and one less budget, so that two objects deflecting to each other cannot recurse without
      // end. Its result is not read.
      call(rdram, ctx, kFireInstantShot, {next_start, s.zone, next_direction, a},
           {kNoPlayer, s.impact, s.strength, object, s.parameter, static_cast<uint32_t>(s.budget - 1)});
      copy_vec3(rdram, end, point);
      hit = true;
      break;
    }
    // Any other answer casts again from the same point; an object that keeps blocking with it
    // counts as hit once the casts from this point run out.
    if (casts >= kCastsPerPoint) {
      report_blocked(object, answer);
      hit = true;
      break;
    }
  }

  if (hit) {
    // The contact was found at the fixed cast height. Point and start both go back to the real
    // height, so that the impact, the fragments and the tracer length agree.
    if (held != 0.0f) {
      wrf(rdram, point + 8, held);
      wrf(rdram, p + 8, held);
    }
    call(rdram, ctx, kSpawnEffect, {point, 0, s.zone, kOne}, {s.impact, 0});
    copy_vec3(rdram, end, point);
    // Runs after the heights are restored, since the fragments take their height from the start
    // vector.
    if (s.budget >= kFragmentBudget) throw_fragments(rdram, ctx, s, contact, fragment);
  } else if (rdf(rdram, end + 8) == 0.0f) {
    call(rdram, ctx, kSpawnEffect, {end, 0, s.zone, kOne}, {s.impact, 0});
  }

  // The tracer runs from the end back towards the start.
  wrf(rdram, t + tr::kLength, root(rdram, ctx, squared_distance(rdram, end, p)));
  copy_vec3(rdram, t + tr::kStart, end);
  // Matters for a miss, where the end point is still at the cast height; after a hit it already
  // carries the held height.
  if (held != 0.0f) wrf(rdram, t + tr::kStart + 8, held);
  set_v0(ctx, 0);
}

// Stores the arguments of a later fireInstantShot call in a process record, which
// projectile39Update reads back once the delay is over. Everything is copied, so the caller's
// position buffer may be reused at once.
void spawnProjectile39(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t start = arg(ctx, 0), zone = arg(ctx, 1), heading = arg(ctx, 2), player = arg(ctx, 3);
  const uint32_t impact = stack_arg(rdram, ctx, 0), strength = stack_arg(rdram, ctx, 1);
  const uint32_t pass_through = stack_arg(rdram, ctx, 2), parameter = stack_arg(rdram, ctx, 3);
  const uint32_t budget = stack_arg(rdram, ctx, 4), delay = stack_arg(rdram, ctx, 5);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t r = spawn(rdram, ctx, kFragmentShotKind, kProcessRecordSize);
  // With no free record the fragment is dropped and the caller is not told.
  if (r == 0) return;
  copy_vec3(rdram, r + fs::kStart, start);
  wr8(rdram, r + fs::kZone, static_cast<uint8_t>(zone));
  wr16(rdram, r + fs::kHeading, static_cast<uint16_t>(heading));
  wr8(rdram, r + fs::kPlayer, static_cast<uint8_t>(player));
  wr32(rdram, r + fs::kImpact, impact);
  wr32(rdram, r + fs::kStrength, strength);
  wr32(rdram, r + fs::kPassThrough, pass_through);
  wr8(rdram, r + fs::kParameter, static_cast<uint8_t>(parameter));
  wr32(rdram, r + fs::kBudget, budget);
  // Stored as an absolute frame, so the update needs no countdown of its own.
  wr32(rdram, r + fs::kDue, rd32(rdram, kFrameCounter) + delay);
}

void projectile39Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x40);
  // The counter has to pass the due frame, not just reach it: a delay of 3 set at frame 100 gives
  // 103, and the shot leaves at the first update that reads 104 or more.
  if (rds32(rdram, r + fs::kDue) >= frame_counter(rdram)) return;
  const uint32_t direction = frame(0x28), heading = rd16(rdram, r + fs::kHeading);
  const float x = sin16(rdram, ctx, heading);
  const float y = rand_float(rdram, ctx, rdf(rdram, kFragmentRiseRange)) - rdf(rdram, kFragmentRiseOffset);
  const float height = cos16(rdram, ctx, heading);
  put_vec3(rdram, direction, x, y, height);
  // The start is passed as an address inside the record, so the shot may overwrite it; the record
  // is not needed again after this. The result is ignored, so a shot that finds no tracer record
  // is not tried again.
  call(rdram, ctx, kFireInstantShot, {r + fs::kStart, rd8(rdram, r + fs::kZone), direction, heading},
       {rd8(rdram, r + fs::kPlayer), rd32(rdram, r + fs::kImpact), rd32(rdram, r + fs::kStrength),
        rd32(rdram, r + fs::kPassThrough), rd8(rdram, r + fs::kParameter), rd32(rdram, r + fs::kBudget)});
  // Set straight after the one shot; without it the due test would pass again on the next update
  // and fire a second time.
  wr32(rdram, verdict, 1);
}

// Shortens the tracer while its anchor at the end of the path stays put, so the tail runs forward
// to the point of impact. It ends when the frames run out or the length is used up, whichever
// comes first.
void shotTracerUpdate(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  // The step is a double, so the subtraction is done in double and rounded to float once; doing it
  // in float could give a slightly different length.
  const float length = static_cast<float>(static_cast<double>(rdf(rdram, r + tr::kLength)) - rdd(rdram, kTracerShrink));
  wrf(rdram, r + tr::kLength, length);
  const int32_t left = static_cast<int32_t>(rd32(rdram, r + tr::kFramesLeft) - 1u);
  wr32(rdram, r + tr::kFramesLeft, static_cast<uint32_t>(left));
  if (left <= 0 || length <= 0.0f) wr32(rdram, verdict, 1);
}

// Tests the tracer's ground rectangle against the views, works out the fade from the frames left,
// and queues the model with three display-list commands that set its colour and blending.
void shotTracerDraw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x70);
  const uint32_t corners = frame(0x30), commands = frame(0x50);
  const uint32_t zone = rd8(rdram, r + tr::kZone);
  const float length = rdf(rdram, r + tr::kLength);
  const float sx = rdf(rdram, r + tr::kStart), sy = rdf(rdram, r + tr::kStart + 4);
  const float fx = sx + length * rdf(rdram, r + tr::kDirection);
  const float fy = sy + length * rdf(rdram, r + tr::kDirection + 4);
  // The corners of the upright rectangle that has the tracer as its diagonal; height plays no part
  // in the view test.
  const float quad[8] = {sx, sy, sx, fy, fx, fy, fx, sy};
  for (uint32_t k = 0; k < 8; ++k) wrf(rdram, corners + 4 * k, quad[k]);
  const uint32_t mask = call(rdram, ctx, scene::kQuadViewMask, {corners, zone}) & 0xFF;
  // No view shows the rectangle, so nothing is built or queued.
  if (mask == 0) return;
  const int32_t left = rds32(rdram, r + tr::kFramesLeft);
  // The age: 0 while the count is still at its starting value, otherwise 7 less the frames left,
  // so 3 left gives 4.
  const int32_t c = left == tr::kFrames ? 0 : 7 - left;
  // From age 4 the alpha drops by 51 a frame: 204, 153, then 102 at age 6 with one frame left.
  const uint32_t alpha = c < kFadeAge ? 0xFF : static_cast<uint32_t>(51 * (8 - c)) & 0xFF;
  // Three commands of two words each. The colour word holds just the alpha in its low byte, so
  // red, green and blue are 0.
  const uint32_t words[6] = {kGSetPrimColor, alpha, kTracerCombine[0], kTracerCombine[1], kTracerOtherMode[0],
                             kTracerOtherMode[1]};
  for (uint32_t k = 0; k < 6; ++k) wr32(rdram, commands + 4 * k, words[k]);
  const uint32_t model = rd32(rdram, scene::kModelTable + 4 * static_cast<uint32_t>(kTracerModel));
  // Arguments travel as 32-bit words, so the length goes over as its float bits; converting it to
  // an integer would change the value received.
  call(rdram, ctx, scene::kQueueTrailForViews, {model, zone, r + tr::kStart, r + tr::kDirection},
       {1, rd32(rdram, kTracerWidth), float_bits(length), static_cast<uint32_t>(c), commands, 3, mask});
}

}  // namespace game::weapons
