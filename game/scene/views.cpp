// The views: each ViewRecord rebuilt from its player's camera, the wedge tests of a point, a
// circle and a quadrilateral, the view masks over all views, and the projection of a point to a
// view's screen for the HUD's markers.
#include <cmath>

#include "game/audio/contract.h"
#include "game/collision/contract.h"
#include "game/hooks.h"
#include "game/scene/view_support.h"

namespace game::scene {

using namespace views_detail;
namespace vis = visibility;

namespace {

// The corners of a quadrilateral as four (x, y) float pairs.
constexpr uint32_t kCornerBytes = 32;

// Outcodes of a corner outside the wedge: the side of the view's axis, and behind the eye.
constexpr uint32_t kRight = 1, kLeft = 2, kBehind = 4;

uint32_t outcode(const Wedge& w) {
  if (w.l > 0.0f) return w.f < 0.0f ? (kRight | kBehind) : kRight;
  return w.f < 0.0f ? (kLeft | kBehind) : kLeft;
}

bool frustum_visible(const uint8_t* rdram, uint32_t corners, uint32_t layer, uint32_t view) {
  if (!same_layer(rdram, view, layer)) return false;
  if (steep(rdram, view)) return true;
  Wedge w[4];
  uint32_t code[4];
  for (uint32_t i = 0; i < 4; ++i) {
    w[i] = wedge(rdram, view, rdf(rdram, corners + 8 * i), rdf(rdram, corners + 8 * i + 4));
    if (w[i].f > std::fabs(w[i].l)) return true;
    code[i] = outcode(w[i]);
  }
  if ((code[0] & code[1] & code[2] & code[3]) != 0) return false;
  // An edge from one side to the other in front of the eye crosses the wedge.
  for (uint32_t i = 0; i < 4; ++i) {
    if ((code[i] | code[(i + 1) % 4]) == (kRight | kLeft)) return true;
  }
  // An edge from one side in front to the other side behind crosses the axis somewhere: it is seen
  // when it does so in front of the eye.
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t j = (i + 1) % 4;
    if ((code[i] ^ code[j]) != (kRight | kLeft | kBehind)) continue;
    const float t = -w[i].l / (w[j].l - w[i].l);
    if (w[i].f + (w[j].f - w[i].f) * t > 0.0f) return true;
  }
  return false;
}

// Runs viewFrustumTest over the views with the corners at `corners`: a bit per view that sees them.
uint32_t frustum_mask(uint8_t* rdram, quorl_context* ctx, uint32_t corners, uint32_t layer) {
  uint32_t mask = 0;
  for (uint32_t k = 0; k < view_count(rdram); ++k) {
    if (call(rdram, ctx, kViewFrustumTest, {corners, layer, view_address(k)}) != 0) mask |= view_bit(k);
  }
  return mask & 0xFF;
}

}  // namespace

void updateViewCameras(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x28);
  call(rdram, ctx, audio::kBlockZero, {vr::kZoneViews, vr::kZoneViewBytes});
  for (uint32_t k = 0; k < view_count(rdram); ++k) {
    const uint32_t p = player_of_view(k), v = view_address(k);
    const uint8_t zone = rd8(rdram, p + pr::kCameraZone);
    // A zone byte beyond the level's six zones marks no view (the bytes after the masks belong to
    // the game state).
    if (zone < vr::kZoneViewBytes) {
      wr8(rdram, vr::kZoneViews + zone, static_cast<uint8_t>(rd8(rdram, vr::kZoneViews + zone) | view_bit(k)));
    }
    wr32(rdram, v + vr::kEyeX, rd32(rdram, p + pr::kEye));
    wr32(rdram, v + vr::kEyeY, rd32(rdram, p + pr::kEye + 4));
    const float ex = rdf(rdram, p + pr::kEye), ey = rdf(rdram, p + pr::kEye + 4), eh = rdf(rdram, p + pr::kEye + 8);
    float dx = rdf(rdram, p + pr::kLookAt) - ex;
    const float dy = rdf(rdram, p + pr::kLookAt + 4) - ey;
    const float dh = rdf(rdram, p + pr::kLookAt + 8) - eh;
    if (dx == 0.0f && dy == 0.0f && dh == 0.0f) {
      wrf(rdram, p + pr::kLookAt, rdf(rdram, p + pr::kLookAt) + rdf(rdram, vis::kRaisedTarget));
      dx = rdf(rdram, p + pr::kLookAt) - ex;
    }
    const float d = std::sqrt(dx * dx + dy * dy);
    wr8(rdram, v + vr::kHeightLayer, eh > rdf(rdram, vis::kLayerHeight) ? 1 : 0);
    if (d < std::fabs(dh)) {
      // Looking steeply: culling is off and the direction fields keep their last values.
      wr8(rdram, v + vr::kSteep, 1);
      continue;
    }
    const float s = rdf(rdram, p + pr::kLateralScale);
    const float forward_y = dy / d, forward_x = dx / d;
    wrf(rdram, v + vr::kForwardY, forward_y);
    wrf(rdram, v + vr::kForwardX, forward_x);
    wrf(rdram, v + vr::kLateralX, forward_y * s);
    wrf(rdram, v + vr::kLateralY, forward_x * s);
    wrf(rdram, v + vr::kNegEyeX, -ex);
    wr32(rdram, v + vr::kIndex, k);
    wrf(rdram, v + vr::kNegEyeY, -ey);
    wr8(rdram, v + vr::kLayer, zone);
    wr8(rdram, v + vr::kSteep, 0);
  }
}

void viewPointTest(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, point_visible(rdram, arg(ctx, 3), arg(ctx, 2), f12(ctx), f14(ctx)) ? 1 : 0);
}

void viewCircleTest(uint8_t* rdram, quorl_context* ctx) {
  const float x = f12(ctx), y = f14(ctx), r = bits_float(arg(ctx, 2));
  const uint32_t layer = arg(ctx, 3), view = stack_arg(rdram, ctx, 0);
  extended_visibility_range_hook(rdram, ctx);
  auto result = [&](bool visible) { set_v0(ctx, visible ? 1 : 0); };
  if (!same_layer(rdram, view, layer)) return result(false);
  if (steep(rdram, view)) return result(true);

  // The distance, estimated as larger + smaller A / B with the pair chosen by which coordinate is
  // the smaller (|ey| on a tie) and its sign.
  const float ex = rdf(rdram, view + vr::kEyeX) - x, ey = rdf(rdram, view + vr::kEyeY) - y;
  const float ax = std::fabs(ex), ay = std::fabs(ey);
  float larger, smaller;
  uint32_t a, b;
  if (ax < ay) {
    larger = ay;
    smaller = ax;
    a = ex > 0.0f ? vis::kSmallerXPositive : vis::kSmallerXNegative;
    b = ex > 0.0f ? vis::kPositiveDivisor : vis::kNegativeDivisor;
  } else {
    larger = ax;
    smaller = ay;
    a = ey > 0.0f ? vis::kSmallerYPositive : vis::kSmallerYNegative;
    b = ey > 0.0f ? vis::kPositiveDivisor : vis::kNegativeDivisor;
  }
  const float distance = larger + smaller * rdf(rdram, a) / rdf(rdram, b);
  if (r + static_cast<float>(rds32(rdram, state::kDrawDistance)) < distance) return result(false);

  // The wedge widened by r E on both sides, in double precision.
  const Wedge w = wedge(rdram, view, x, y);
  const double widening = static_cast<double>(r) * rdd(rdram, vis::kRadiusFactor);
  const double f = static_cast<double>(w.f);
  if (f + widening <= 0.0) return result(false);
  result(f > static_cast<double>(std::fabs(w.l)) - widening);
}

void viewFrustumTest(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, frustum_visible(rdram, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)) ? 1 : 0);
}

void projectToViewScreen(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), result = arg(ctx, 1), layer = arg(ctx, 2), i = arg(ctx, 3);
  const uint32_t p = pr::kTable + pr::kBytes * i;
  const uint32_t viewport = rd32(rdram, p + pr::kViewport);
  if (viewport == 0 || !point_visible(rdram, view_address(i), layer, rdf(rdram, position), rdf(rdram, position + 4))) {
    return set_v0(ctx, 0);
  }
  Frame frame(rdram, ctx, 0x60);
  const uint32_t product = frame(0x18);
  call(rdram, ctx, kMultiplyMatrices, {p + pr::kViewMatrix, p + pr::kProjection, product});
  call(rdram, ctx, kProjectPoint, {product, position, result});
  const float sx = static_cast<float>(rds16(rdram, viewport + 0)), sy = static_cast<float>(rds16(rdram, viewport + 2));
  const float tx = static_cast<float>(rds16(rdram, viewport + 8)), ty = static_cast<float>(rds16(rdram, viewport + 10));
  const float q = rdf(rdram, vis::kScreenDivisor);
  wrf(rdram, result, (sx * rdf(rdram, result) + tx) / q);
  wrf(rdram, result + 8, (ty - sy * rdf(rdram, result + 8)) / q);
  set_v0(ctx, 1);
}

void entryViewMask(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t index = arg(ctx, 0) & 0xFFFF, layer = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x40);
  const uint32_t corners = frame(0x18);
  call(rdram, ctx, collision::kGridEntryCorners, {collision::grid::kEntries + collision::grid::kEntryBytes * index, corners});
  set_v0(ctx, frustum_mask(rdram, ctx, corners, layer));
}

void quadViewMask(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t corners = arg(ctx, 0), layer = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x18);
  set_v0(ctx, frustum_mask(rdram, ctx, corners, layer));
}

void rectViewMask(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t x1 = float_bits(f12(ctx)), y1 = float_bits(f14(ctx)), x2 = arg(ctx, 2), y2 = arg(ctx, 3);
  const uint32_t layer = stack_arg(rdram, ctx, 0);
  Frame frame(rdram, ctx, 0x40);
  const uint32_t corners = frame(0x18);
  const uint32_t pairs[8] = {x1, y1, x1, y2, x2, y2, x2, y1};
  for (uint32_t i = 0; i < 8; ++i) wr32(rdram, corners + 4 * i, pairs[i]);
  static_assert(sizeof(pairs) == kCornerBytes);
  set_v0(ctx, frustum_mask(rdram, ctx, corners, layer));
}

void visibleViewMask(uint8_t* rdram, quorl_context* ctx) {
  const float x = f12(ctx), y = f14(ctx);
  const uint32_t radius = arg(ctx, 2), layer = arg(ctx, 3);
  Frame frame(rdram, ctx, 0x20);
  uint32_t mask = 0;
  for (uint32_t k = 0; k < view_count(rdram); ++k) {
    set_floats(ctx, x, y);
    if (call(rdram, ctx, kViewCircleTest, {0, 0, radius, layer}, {view_address(k)}) != 0) mask |= view_bit(k);
  }
  set_v0(ctx, mask & 0xFF);
}

}  // namespace game::scene
