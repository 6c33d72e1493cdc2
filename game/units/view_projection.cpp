// Each view's viewport in the split-screen layout, its lateral scale and its perspective
// projection, built when the player is set up and rebuilt by the frame clock.
#include "game/audio/contract.h"
#include "game/hooks.h"
#include "game/units/camera_support.h"

namespace game::units {

using namespace view;
using camera_calls::arg;
namespace pr = player_record;

namespace {

// The split-screen layouts by view count and seat: layout k and the lateral scale's constant.
struct Layout {
  uint8_t views, seat, k;
  uint32_t lateral_scale;
};
constexpr Layout kLayouts[] = {
    {1, 0, 0, 0x80072C8C}, {2, 0, 1, 0x80072C90}, {2, 1, 2, 0x80072C94}, {3, 0, 1, 0x80072C98},
    {3, 1, 5, 0x80072C9C}, {3, 2, 6, 0x80072C9C}, {4, 0, 3, 0x80072C9C}, {4, 1, 4, 0x80072CA0},
    {4, 2, 5, 0x80072CA4}, {4, 3, 6, 0x80072CA8},
};
constexpr uint32_t kMaxViews = 4;

void choose_layout(uint8_t* rdram, uint32_t p) {
  const uint8_t views = rd8(rdram, state::kViews), seat = rd8(rdram, p + pr::kSeat);
  if (views < 1 || views > kMaxViews) return;
  for (const Layout& l : kLayouts) {
    if (l.views != views || l.seat != seat) continue;
    wr32(rdram, p + pr::kViewportList, kViewportLists + kViewportListBytes * l.k);
    wr32(rdram, p + pr::kViewport, kViewports + kViewportBytes * l.k);
    wr32(rdram, p + pr::kLateralScale, rd32(rdram, l.lateral_scale));
    return;
  }
  // A seat the layout has no place for gets no viewport and keeps its lateral scale.
  wr32(rdram, p + pr::kViewportList, 0);
  wr32(rdram, p + pr::kViewport, 0);
}

float draw_distance(const uint8_t* rdram) { return static_cast<float>(rds32(rdram, state::kDrawDistance)); }

// perspectiveMatrixF into the player's projection and normalisation, with the far plane given.
void build_projection(uint8_t* rdram, quorl_context* ctx, uint32_t p, const ProjectionConstants& k, float far_plane) {
  const uint32_t list = rd32(rdram, p + pr::kViewportList);
  const bool wide_layout = list == kWideLayoutA || list == kWideLayoutB;
  const uint32_t aspect = rd32(rdram, wide_layout ? k.wide_aspect : k.aspect);
  const uint32_t fov = rd32(rdram, (rd8(rdram, p + pr::kFlags) & pr::kWideView) != 0 ? k.wide_fov : k.fov);
  call(rdram, ctx, audio::kPerspectiveMatrixF, {p + pr::kProjection, p + pr::kPerspNorm, fov, aspect},
       {rd32(rdram, k.near_plane), float_bits(far_plane), rd32(rdram, k.scale)});
}

}  // namespace

void initPlayerView(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, quorl::r_a0);
  Frame frame(rdram, ctx, 40);
  extended_visibility_range_hook(rdram, ctx);
  choose_layout(rdram, p);
  float far_plane = call(rdram, ctx, kReturnOne) != 0 ? draw_distance(rdram) : rdf(rdram, kFallbackFar);
  // The host's body may replace the far plane the game has prepared in f4.
  quorl::set_fpr_f32(ctx, 4, far_plane);
  extended_visibility_distance_hook(rdram, ctx);
  far_plane = quorl::fpr_f32(ctx, 4);
  build_projection(rdram, ctx, p, kFirst, far_plane);
  wr32(rdram, p + pr::kViewChoice, 0);
}

void updateViewProjection(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 40);
  extended_visibility_range_hook(rdram, ctx);
  for (uint32_t i = 0; i < rd8(rdram, state::kViews); ++i) {
    build_projection(rdram, ctx, player_address(i), kRebuilt, draw_distance(rdram));
  }
}

}  // namespace game::units
