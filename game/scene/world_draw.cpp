// The world draw pass. A view's pass: occluding slots are entered into its occlusion buffer, the
// slots whose values survive in the buffer are drawn, then every other slot is tested against the
// buffer and drawn when some face of its box is visible. Drawing a slot builds its light list,
// chooses the detail level by the squared ground distance from the view's eye and queues the
// model's parts with the slot's FixedMatrix.
#include "game/scene/world_draw.h"

#include <cstdio>

#include "game/boot/boot.h"
#include "game/hooks.h"
#include "game/scene/lighting.h"
#include "game/scene/view_support.h"

namespace game::scene {

using namespace views_detail;
using world_draw::Detail;
namespace zs = zone_item_slot;
namespace so = scene_object;
namespace sm = scene_model;
namespace sp = scene_part;
namespace env = level_environment;
namespace lz = level_zone;

namespace {

// drawWorld's frame: ten outgoing argument words from 0x10, the slot position handed to the
// lights, then the collect array. The array has room for every value a collect can write; only
// the first kMaxCollected are drawn.
constexpr uint32_t kPosition = 0x28;
constexpr uint32_t kCollect = 0x38;
constexpr uint32_t kFrameBytes = kCollect + 4 * occlusion::kMaxValues + 8;

constexpr uint8_t kOccludes = 0x80;
constexpr uint8_t kClassMask = 0x7F;

// The frame counter of the last frame that dropped collected slots.
uint32_t g_dropped_frame = 0xFFFFFFFF;

struct Pass {
  uint8_t* rdram;
  quorl_context* ctx;
  const Frame& frame;
  uint32_t zone, view, slots, bit;

  uint32_t slot(uint32_t i) const { return slots + zs::kBytes * i; }
  uint8_t views(uint32_t s) const { return rd8(rdram, s + zs::kViews); }
  bool sees(uint32_t s) const { return (views(s) & bit) != 0; }
  void mark(uint32_t s, bool visible) const {
    wr8(rdram, s + zs::kViews, static_cast<uint8_t>(visible ? views(s) | bit : views(s) & ~bit));
  }
  uint32_t box(uint32_t s, uint32_t k) const { return static_cast<uint32_t>(static_cast<int32_t>(rds16(rdram, s + zs::kBox + 2 * k))); }

  // applySceneLights at the slot's position (its matrix's whole-unit translation halfwords).
  uint32_t lights(uint32_t s) const {
    const uint32_t at = frame(kPosition);
    wrf(rdram, at, static_cast<float>(rds16(rdram, s + 24)));
    wrf(rdram, at + 4, static_cast<float>(rds16(rdram, s + 28)));
    wrf(rdram, at + 8, static_cast<float>(rd16(rdram, s + 26)));
    return call(rdram, ctx, kApplySceneLights, {zone, at});
  }

  void queue(uint32_t part, uint32_t light_list, uint32_t value, uint32_t s, uint32_t list) const {
    call(rdram, ctx, kQueueModelDraw,
         {rd32(rdram, part + sp::kTexture), rd32(rdram, part + sp::kMesh), rd32(rdram, part + sp::kState), light_list},
         {value, 0, s, view, list, 0});
  }

  // The model of the object that the squared distance from the eye chooses; strict comparisons,
  // so a NaN distance keeps model 0.
  uint32_t model(uint32_t object, uint32_t s, const Detail& detail) const {
    const float divisor = rdf(rdram, detail.divisor);
    const float x = static_cast<float>(rds32(rdram, s + 24)) / divisor;
    const float y = static_cast<float>(rds32(rdram, s + 28)) / divisor;
    const uint32_t v = view_address(view);
    const float dx = rdf(rdram, v + view_record::kEyeX) - x;
    const float dy = rdf(rdram, v + view_record::kEyeY) - y;
    const float dx2 = dx * dx;
    const float dy2 = dy * dy;
    const float dist = dx2 + dy2;
    uint32_t chosen = 0;
    switch (rd8(rdram, object + so::kModelCount)) {
      case 2:
        if (dist > rdf(rdram, detail.two)) chosen = 1;
        break;
      case 3:
        if (dist > rdf(rdram, detail.three_far)) {
          chosen = 2;
        } else if (dist > rdf(rdram, detail.three_near)) {
          chosen = 1;
        }
        break;
      default:
        break;
    }
    return rd32(rdram, object + so::kFirstModel) + sm::kBytes * chosen;
  }

  void draw_parts(uint32_t s, uint32_t light_list, uint32_t list, const Detail& detail) const {
    const uint32_t object = rd32(rdram, s + zs::kPart);
    if (object == 0) return;
    const uint32_t m = model(object, s, detail);
    const uint32_t count = rd8(rdram, m + sm::kPartCount);
    const uint32_t parts = rd32(rdram, m + sm::kFirstPart);
    const uint32_t value = views(s) & 0x0F;
    for (uint32_t k = 0; k < count; ++k) queue(parts + sp::kBytes * k, light_list, value, s, list);
  }

  // Part k of the object's first model, or 0 when the object or the part is missing.
  uint32_t first_model_part(uint32_t s, uint32_t k) const {
    const uint32_t object = rd32(rdram, s + zs::kPart);
    if (object == 0) return 0;
    const uint32_t m = rd32(rdram, object + so::kFirstModel);
    if (k >= rd8(rdram, m + sm::kPartCount)) return 0;
    return rd32(rdram, m + sm::kFirstPart) + sp::kBytes * k;
  }

  void draw_tested(uint32_t s, uint32_t kind) const {
    const uint32_t light_list = lights(s);
    switch (kind) {
      case 0:
        draw_parts(s, light_list, 0, world_draw::kTestedKind0);
        break;
      case 1:
        draw_parts(s, light_list, 4, world_draw::kTestedKind1);
        break;
      case 3:
        if (const uint32_t p = first_model_part(s, 0)) {
          queue(p, light_list, 0, s, 0);
          queue(p, light_list, 0, s, 2);
        }
        break;
      case 4:
        if (const uint32_t p = first_model_part(s, 0)) queue(p, light_list, 0, s, 4);
        if (const uint32_t p = first_model_part(s, 1)) queue(p, light_list, 0, s, 5);
        break;
      default:
        break;
    }
  }
};

void log_dropped(const uint8_t* rdram, uint32_t count, uint32_t view) {
  const uint32_t frame = rd32(rdram, state::kFrameCounter);
  if (frame == g_dropped_frame) return;
  g_dropped_frame = frame;
  std::fprintf(stderr, "World draw: %u occluders visible in view %u, only the first %d are drawn\n", count, view,
               world_draw::kMaxCollected);
}

}  // namespace

void drawWorldForViews(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  call(rdram, ctx, kResetOcclusionBuffers);
  for (uint32_t v = 0; v < view_count(rdram); ++v) {
    call(rdram, ctx, kDrawWorld, {rd8(rdram, view_address(v) + view_record::kLayer), v});
  }
}

void drawWorld(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t zone = arg(ctx, 0) & 0xFF, view = arg(ctx, 1);
  Frame frame(rdram, ctx, kFrameBytes);
  extended_visibility_range_hook(rdram, ctx);
  const int32_t d = rds32(rdram, state::kDrawDistance);
  const int32_t d2 = static_cast<int32_t>(static_cast<uint32_t>(d) * static_cast<uint32_t>(d));

  const uint32_t z = rd32(rdram, env::kWord) + env::kZones + env::kZoneBytes * zone;
  const uint32_t n = rd32(rdram, z + lz::kSlotCount);
  const Pass pass{rdram, ctx, frame, zone, view, rd32(rdram, z + lz::kSlots), view_bit(view + 4)};
  const bool high = rd8(rdram, view_address(view) + view_record::kHeightLayer) != 0;

  // Occluders.
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t s = pass.slot(i);
    const uint8_t f = rd8(rdram, s + zs::kClass);
    const uint32_t cls = f & kClassMask;
    if ((f & kOccludes) == 0) continue;
    if (high && cls < 2) continue;
    if (!pass.sees(s)) continue;
    if (rd8(rdram, s + zs::kDrawMode) == 2) pass.mark(s, false);
    call(rdram, ctx, kOcclusionInsertNearBox, {pass.box(s, 0), pass.box(s, 1), pass.box(s, 2), pass.box(s, 3)},
         {cls, i, view, static_cast<uint32_t>(d), static_cast<uint32_t>(d2)});
  }

  // The occluders that survive in the buffer.
  const int32_t count = static_cast<int32_t>(call(rdram, ctx, kOcclusionCollectValues, {frame(kCollect), view}));
  if (count > world_draw::kMaxCollected) log_dropped(rdram, static_cast<uint32_t>(count), view);
  for (int32_t k = 0; k < count && k < world_draw::kMaxCollected; ++k) {
    const uint32_t s = pass.slot(rd32(rdram, frame(kCollect) + 4 * static_cast<uint32_t>(k)));
    const uint32_t kind = rd8(rdram, s + zs::kDrawMode);
    if (kind == 2) {
      pass.mark(s, true);
      continue;
    }
    const uint32_t light_list = pass.lights(s);
    pass.draw_parts(s, light_list, kind == 1 ? 4 : 0, world_draw::kCollected);
  }

  // Every other slot, tested against the buffer.
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t s = pass.slot(i);
    const uint8_t f = rd8(rdram, s + zs::kClass);
    const uint32_t cls = f & kClassMask;
    if ((f & kOccludes) != 0 && !(high && cls == 1)) continue;
    if (!pass.sees(s)) continue;
    const uint32_t kind = rd8(rdram, s + zs::kDrawMode);
    if (kind == 2) pass.mark(s, false);
    const uint32_t seen = call(rdram, ctx, kOcclusionTestNearBox,
                               {pass.box(s, 0), pass.box(s, 1), pass.box(s, 2), pass.box(s, 3)},
                               {cls, view, static_cast<uint32_t>(d), static_cast<uint32_t>(d2)});
    if (seen == 0) continue;
    if (kind == 2) {
      pass.mark(s, true);
      continue;
    }
    pass.draw_tested(s, kind);
  }
}

}  // namespace game::scene
