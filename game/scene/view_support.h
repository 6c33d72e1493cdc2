#pragma once
// What the view, occlusion and model-queue code of this folder shares: argument readers, the
// ViewRecords with the forward distance and lateral value of a ground point, and the services of
// the graphics core and the math library it calls by console address.
#include <cmath>
#include <cstdint>

#include "game/boot/boot.h"
#include "game/console_call.h"
#include "game/scene/contract.h"
#include "game/scene/views.h"
#include "game/units/players.h"

namespace game::scene::views_detail {

namespace vr = view_record;
namespace pr = units::player_record;

// The graphics core's queues and FramePool, and the math library.
constexpr uint32_t kCopyDisplayListToFramePool = 0x8007B0E4;
constexpr uint32_t kQueueModelDraw = 0x8007B1F0;
constexpr uint32_t kQueueInstancedModel = 0x8007B498;
constexpr uint32_t kProjectPoint = 0x8009F334;
constexpr uint32_t kMultiplyMatrices = 0x8009F4B4;
constexpr uint32_t kBuildStretchedModelMatrix = 0x8009FFB8;

// Integer argument n (0 = a0 .. 3 = a3), stack argument n (0 = sp + 0x10) and the float registers.
inline uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
inline uint32_t stack_arg(const uint8_t* rdram, const quorl_context* ctx, int n) {
  return rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10 + 4 * static_cast<uint32_t>(n));
}
inline float f12(const quorl_context* ctx) { return quorl::fpr_f32(ctx, 12); }
inline float f14(const quorl_context* ctx) { return quorl::fpr_f32(ctx, 14); }
inline void set_floats(quorl_context* ctx, float x, float y) {
  quorl::set_fpr_f32(ctx, 12, x);
  quorl::set_fpr_f32(ctx, 14, y);
}

// Bit k of a view mask (the console's shift takes the count modulo 32).
inline uint32_t view_bit(uint32_t k) { return 1u << (k & 31); }

inline uint32_t view_count(const uint8_t* rdram) { return rd8(rdram, state::kViews); }
inline uint32_t view_address(uint32_t v) { return vr::kTable + vr::kBytes * v; }
inline uint32_t player_of_view(uint32_t v) { return pr::kTable + pr::kBytes * v; }

// A ground point seen from a view: f its distance in front of the eye, l its lateral value; the
// point is inside the view's wedge when f > |l|.
struct Wedge {
  float f, l;
};
inline Wedge wedge(const uint8_t* rdram, uint32_t view, float x, float y) {
  const float dx = x + rdf(rdram, view + vr::kNegEyeX);
  const float dy = y + rdf(rdram, view + vr::kNegEyeY);
  return {dy * rdf(rdram, view + vr::kForwardY) + dx * rdf(rdram, view + vr::kForwardX),
          dx * rdf(rdram, view + vr::kLateralX) - dy * rdf(rdram, view + vr::kLateralY)};
}

inline bool same_layer(const uint8_t* rdram, uint32_t view, uint32_t layer) {
  return static_cast<uint8_t>(layer) == rd8(rdram, view + vr::kLayer);
}
inline bool steep(const uint8_t* rdram, uint32_t view) { return rd8(rdram, view + vr::kSteep) != 0; }

// viewPointTest's rule: the layer, then the steep flag, then the point strictly inside the wedge.
inline bool point_visible(const uint8_t* rdram, uint32_t view, uint32_t layer, float x, float y) {
  if (!same_layer(rdram, view, layer)) return false;
  if (steep(rdram, view)) return true;
  const Wedge w = wedge(rdram, view, x, y);
  return w.f > 0.0f && w.f > std::fabs(w.l);
}

}  // namespace game::scene::views_detail
