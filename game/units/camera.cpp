// The third-person camera: attaching it to a target, the per-frame pose, reach, blend, obstacle
// pull-in, shake and look-at matrix, the four setters, and the area shake of an explosion.
#include <cmath>

#include "game/audio/contract.h"
#include "game/collision/contract.h"
#include "game/hooks.h"
#include "game/units/camera_support.h"
#include "game/units/contract.h"
#include "game/weapons/projectile_hits.h"

namespace game::units {

using namespace camera;
using namespace camera_calls;
namespace cb = camera_block;
namespace co = camera_offsets;
using quorl::r_a0;
using quorl::r_a1;
using quorl::r_a2;
using quorl::r_a3;

namespace {

struct Vec3 {
  float x, y, h;
};

Vec3 rdv(const uint8_t* rdram, uint32_t a) { return {rdf(rdram, a), rdf(rdram, a + 4), rdf(rdram, a + 8)}; }
void wrv(uint8_t* rdram, uint32_t a, const Vec3& v) {
  wrf(rdram, a, v.x);
  wrf(rdram, a + 4, v.y);
  wrf(rdram, a + 8, v.h);
}
void copy_vec(uint8_t* rdram, uint32_t to, uint32_t from) {
  for (uint32_t k = 0; k < 12; k += 4) wr32(rdram, to + k, rd32(rdram, from + k));
}

// Asks the camera's target for its pose (message 1 with the data {request word, 0}) into the
// 68-byte reply, whose matrix starts as the identity and whose zone byte starts as the camera's
// own, so that a target that does not answer leaves the zone as it was; then takes the zone.
void request_pose(uint8_t* rdram, quorl_context* ctx, uint32_t c, uint32_t data, uint32_t reply) {
  wr32(rdram, data, rd32(rdram, c + cb::kRequestWord));
  wr32(rdram, data + 4, 0);
  call(rdram, ctx, kSetIdentityMatrix, {reply});
  wr8(rdram, reply + kPoseZone, rd8(rdram, c + cb::kZone));
  const uint32_t target = rd32(rdram, c + cb::kTarget);
  const uint32_t handler = weapons::hit_message_handler(rdram, target);
  if (handler != 0) call(rdram, ctx, handler, {target, c, kPoseMessage, data}, {reply});
  wr8(rdram, c + cb::kZone, rd8(rdram, reply + kPoseZone));
}

// The view matrix from eye, look-at point and up vector, each passed as x, height, y.
void build_view(uint8_t* rdram, quorl_context* ctx, uint32_t c) {
  const Vec3 e = rdv(rdram, c + cb::kEye), t = rdv(rdram, c + cb::kLookAt), u = rdv(rdram, c + cb::kUp);
  call(rdram, ctx, audio::kLookAtMatrixF, {c + cb::kViewMatrix, float_bits(e.x), float_bits(e.h), float_bits(e.y)},
       {float_bits(t.x), float_bits(t.h), float_bits(t.y), float_bits(u.x), float_bits(u.h), float_bits(u.y)});
}

// The eye and look-at point of a set of offsets in the target's frame: the eye scaled by the reach
// about the base height, the look-at point as stored.
void local_points(uint8_t* rdram, uint32_t offsets, float reach, uint32_t eye, uint32_t target) {
  const Vec3 n = rdv(rdram, offsets + co::kEye);
  const float h0 = rdf(rdram, kBaseHeight);
  wrv(rdram, eye, {n.x * reach, n.y * reach, h0 + (n.h - h0) * reach});
  copy_vec(rdram, target, offsets + co::kTarget);
}

float blend(float old_value, float new_value, float step, float divisor) {
  return old_value + (new_value - old_value) * step / divisor;
}

void setter_done(uint8_t* rdram, quorl_context* ctx, uint32_t c) {
  Frame frame(rdram, ctx, 24);
  call(rdram, ctx, kUpdateCamera, {c});
}

// The offsets in a1 become the current ones, the current ones the previous; the blend starts at
// `step` (kBlendDone: none).
void change_offsets(uint8_t* rdram, quorl_context* ctx, uint8_t step) {
  const uint32_t c = arg(ctx, r_a0);
  wr32(rdram, c + cb::kPreviousOffsets, rd32(rdram, c + cb::kOffsets));
  wr32(rdram, c + cb::kOffsets, arg(ctx, r_a1));
  wr8(rdram, c + cb::kBlendStep, step);
  setter_done(rdram, ctx, c);
}

}  // namespace

void attachCamera(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = arg(ctx, r_a0), offsets = arg(ctx, r_a1), target = arg(ctx, r_a2), word = arg(ctx, r_a3);
  Frame frame(rdram, ctx, 0x80);
  const uint32_t data = frame(0x28), reply = frame(0x30);
  wr32(rdram, c + cb::kKindWord, cb::kKind);
  wr32(rdram, c + cb::kOffsets, offsets);
  wr32(rdram, c + cb::kPreviousOffsets, offsets);
  wr8(rdram, c + cb::kBlendStep, cb::kBlendDone);
  wr32(rdram, c + cb::kTarget, target);
  wr32(rdram, c + cb::kRequestWord, word);
  wr32(rdram, c + cb::kReach, rd32(rdram, kStartReach));
  if (scripted_sequence(rdram)) {
    wr8(rdram, c + cb::kZone, 0);
    return;
  }
  request_pose(rdram, ctx, c, data, reply);
  call(rdram, ctx, kTransformPoint, {reply, offsets + co::kEye, c + cb::kEye});
  call(rdram, ctx, kTransformPoint, {reply, offsets + co::kTarget, c + cb::kLookAt});
  wrv(rdram, c + cb::kUp, {0.0f, 0.0f, rdf(rdram, kStartReach)});
  wrf(rdram, c + cb::kShake, 0.0f);
  build_view(rdram, ctx, c);
}

void clipCameraEye(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = arg(ctx, r_a0), in = arg(ctx, r_a1), out = arg(ctx, r_a2), pivot = arg(ctx, r_a3);
  const uint32_t factor = caller_stack_word(rdram, ctx, 0x10);
  Frame frame(rdram, ctx, 0x98);
  const uint32_t contact = frame(0x20), data = frame(0x48), reply = frame(0x70);

  // The cast runs level, at one fixed height, whatever the heights of eye and pivot.
  const float pivot_height = rdf(rdram, pivot + 8), in_height = rdf(rdram, in + 8);
  const float cast_height = rdf(rdram, kCastHeight);
  wrf(rdram, pivot + 8, cast_height);
  wrf(rdram, in + 8, cast_height);
  wr16(rdram, collision::grid::kVerticalTestSwitch, 1);
  const uint32_t hit = call(rdram, ctx, collision::kGridSegmentCast, {pivot, in, kObstacleKinds, rd8(rdram, c + cb::kZone)},
                            {0, 0, contact});
  wrf(rdram, pivot + 8, pivot_height);
  wrf(rdram, in + 8, in_height);

  bool blocked = false;
  if (hit != 0) {
    const uint32_t owner = rd32(rdram, contact + collision::grid_contact::kOwner);
    if (owner == 0) {
      blocked = true;
    } else {
      wr32(rdram, data + kObstacleDataLast, 0);
      blocked = weapons::send_hit(rdram, ctx, owner, c, data, reply, kObstacleTemplate) == kBlocks;
    }
  }
  if (!blocked) {
    copy_vec(rdram, out, in);
    wr32(rdram, factor, rd32(rdram, kClearFactor));
    return;
  }
  // The eye moves to the hit point; its height follows the share of the way it kept, measured
  // along the axis on which the eye lies farther from the pivot.
  const Vec3 e = rdv(rdram, in), p = rdv(rdram, pivot);
  const float hit_x = rdf(rdram, contact + collision::grid_contact::kPoint);
  const float hit_y = rdf(rdram, contact + collision::grid_contact::kPoint + 4);
  const float q = std::fabs(e.x - p.x) > std::fabs(e.y - p.y) ? (hit_x - p.x) / (e.x - p.x) : (hit_y - p.y) / (e.y - p.y);
  const float pull_height = rdf(rdram, kPullHeight);
  wrv(rdram, out, {hit_x, hit_y, (e.h - pull_height) * q + pull_height});
  wrf(rdram, factor, q);
}

void updateCamera(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = arg(ctx, r_a0);
  if (scripted_sequence(rdram)) return;
  Frame frame(rdram, ctx, 0xE8);
  const uint32_t eye_local = frame(0x28), target_local = frame(0x34);
  const uint32_t old_eye_local = frame(0x40), old_target_local = frame(0x4C);
  const uint32_t eye = frame(0x58), old_eye = frame(0x64), old_target = frame(0x70);
  const uint32_t pivot = frame(0x7C), factor = frame(0x88), data = frame(0x8C), reply = frame(0x94);

  float reach = rdf(rdram, c + cb::kReach) + rdf(rdram, kReachGrowth);
  if (reach > rdf(rdram, kReachMax)) reach = rdf(rdram, kReachMax);
  wrf(rdram, c + cb::kReach, reach);
  local_points(rdram, rd32(rdram, c + cb::kOffsets), reach, eye_local, target_local);
  request_pose(rdram, ctx, c, data, reply);

  call(rdram, ctx, kTransformPoint, {reply, eye_local, eye});
  call(rdram, ctx, kTransformPoint, {reply, target_local, c + cb::kLookAt});
  const uint8_t step = rd8(rdram, c + cb::kBlendStep);
  if (step < cb::kBlendDone) {
    local_points(rdram, rd32(rdram, c + cb::kPreviousOffsets), reach, old_eye_local, old_target_local);
    call(rdram, ctx, kTransformPoint, {reply, old_eye_local, old_eye});
    call(rdram, ctx, kTransformPoint, {reply, old_target_local, old_target});
    const float s = static_cast<float>(step), k = rdf(rdram, kBlendDivisor);
    for (uint32_t i = 0; i < 12; i += 4) {
      wrf(rdram, eye + i, blend(rdf(rdram, old_eye + i), rdf(rdram, eye + i), s, k));
      const uint32_t t = c + cb::kLookAt + i;
      wrf(rdram, t, blend(rdf(rdram, old_target + i), rdf(rdram, t), s, k));
    }
    const uint32_t next = step + cb::kBlendStepSize;
    wr8(rdram, c + cb::kBlendStep, next > cb::kBlendDone ? cb::kBlendDone : static_cast<uint8_t>(next));
  }

  // The pivot: the target's origin on the ground plane, at the eye's height.
  wr32(rdram, pivot, rd32(rdram, reply + 4 * 12));
  wr32(rdram, pivot + 4, rd32(rdram, reply + 4 * 14));
  wr32(rdram, pivot + 8, rd32(rdram, eye + 8));
  float f;
  if (process_kind(rdram, rd32(rdram, c + cb::kTarget)) == kKind11) {
    copy_vec(rdram, c + cb::kEye, eye);
    f = rdf(rdram, kKind11Factor);
  } else {
    call(rdram, ctx, kClipCameraEye, {c, eye, c + cb::kEye, pivot}, {factor});
    f = rdf(rdram, factor);
  }
  wrf(rdram, c + cb::kReach, reach * f);

  const float pull = rdf(rdram, kGroundPull), px = rdf(rdram, pivot), py = rdf(rdram, pivot + 4);
  wrf(rdram, c + cb::kEye, px + (rdf(rdram, c + cb::kEye) - px) * pull);
  wrf(rdram, c + cb::kEye + 4, py + (rdf(rdram, c + cb::kEye + 4) - py) * pull);
  call(rdram, ctx, kTransformDirection, {reply, kLocalUp, c + cb::kUp});

  // Shake: one draw of the game's random sequence per axis, x, height, y, none at amplitude 0.
  if (rdf(rdram, c + cb::kShake) != 0.0f) {
    for (uint32_t axis : {0u, 8u, 4u}) {
      const float amplitude = rdf(rdram, c + cb::kShake);
      quorl::set_fpr_f32(ctx, 12, amplitude);
      ctx->gpr[r_a0] = quorl::sign_extend32(c);
      ctx->gpr[r_a1] = axis;
      scale_screen_shake_hook(rdram, ctx);
      call(rdram, ctx, kRandFloat);
      const float offset = quorl::fpr_f32(ctx, 0) - amplitude / rdf(rdram, kShakeCentring);
      const uint32_t a = c + cb::kEye + axis;
      wrf(rdram, a, rdf(rdram, a) + offset);
    }
    float amplitude = rdf(rdram, c + cb::kShake) - rdf(rdram, kShakeDecay);
    if (amplitude < 0.0f) amplitude = 0.0f;
    wrf(rdram, c + cb::kShake, amplitude);
  }
  build_view(rdram, ctx, c);
}

void build_camera_view(uint8_t* rdram, quorl_context* ctx, uint32_t camera) {
  Frame frame(rdram, ctx, 0x40);
  build_view(rdram, ctx, camera);
}

void setCameraTarget(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = arg(ctx, r_a0);
  wr32(rdram, c + cb::kTarget, arg(ctx, r_a1));
  setter_done(rdram, ctx, c);
}

void blendCameraOffsets(uint8_t* rdram, quorl_context* ctx) { change_offsets(rdram, ctx, 0); }

void setCameraOffsets(uint8_t* rdram, quorl_context* ctx) { change_offsets(rdram, ctx, cb::kBlendDone); }

void restartCameraBlend(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = arg(ctx, r_a0);
  wr32(rdram, c + cb::kPreviousOffsets, arg(ctx, r_a1));
  wr8(rdram, c + cb::kBlendStep, 0);
  setter_done(rdram, ctx, c);
}

void setCameraRequestWord(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = arg(ctx, r_a0);
  wr32(rdram, c + cb::kRequestWord, arg(ctx, r_a1));
  setter_done(rdram, ctx, c);
}

void shakeCamerasNear(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t point = arg(ctx, r_a0);
  const float amplitude = bits_float(arg(ctx, r_a2)), inner = bits_float(arg(ctx, r_a3));
  const float outer = bits_float(caller_stack_word(rdram, ctx, 0x10));
  const float x = rdf(rdram, point), y = rdf(rdram, point + 4);
  const uint32_t views = rd8(rdram, state::kViews);
  for (uint32_t i = 0; i < views; ++i) {
    const uint32_t p = player_address(i);
    const float dx = std::fabs(rdf(rdram, p + player_record::kEye) - x);
    const float dy = std::fabs(rdf(rdram, p + player_record::kEye + 4) - y);
    const float longer = dx > dy ? dx : dy, shorter = dx > dy ? dy : dx;
    const float d = longer + shorter * rdf(rdram, kDistanceK1) / rdf(rdram, kDistanceK2);
    if (d > outer) return;  // the players after this one are not shaken
    const float a = d < inner ? amplitude : amplitude - amplitude * (d - inner) / (outer - inner);
    if (rdf(rdram, p + player_record::kShake) < a) wrf(rdram, p + player_record::kShake, a);
  }
}

}  // namespace game::units
