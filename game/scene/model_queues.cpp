// Per-view model queueing: every member puts the parts of a model into the frame's draw queues once
// for each view of a mask (or for one view), tagged with the view index. The detail level comes from
// the squared ground distance between the model and the view's eye; in copy mode each part's mesh
// is prefixed with commands copied into the FramePool, once per part for all views. The beams and
// the stretched models build their placement matrix per view.
//
// Members that take a view mask walk the views below the view count only. A member whose required
// MatrixF is 0 (or whose MatrixF and FixedMatrix are both 0) queues nothing.
#include <cmath>
#include <vector>

#include "game/objects/contract.h"
#include "game/scene/view_support.h"

namespace game::scene {

using namespace views_detail;
namespace so = scene_object;
namespace sm = scene_model;
namespace sp = scene_part;
namespace mq = model_queue;

namespace {

// The frame of every member: outgoing stack words from 0x10, a local MatrixF with its cache word.
constexpr uint32_t kFrameBytes = 0x80;
constexpr uint32_t kLocalMatrix = 0x30;
constexpr uint32_t kMatrixBytes = 68;

// The detail thresholds of a member: T1 for two models, T2 and T3 for three.
struct Thresholds {
  uint32_t two, three_far, three_near;
};
namespace level_of {
constexpr Thresholds kChooseDetailLevel{0x80072E90, 0x80072E94, 0x80072E98};
constexpr Thresholds kModelForView{0x80072EA0, 0x80072EA4, 0x80072EA8};
constexpr Thresholds kInstancedForView{0x80072EAC, 0x80072EB0, 0x80072EB4};
constexpr Thresholds kInstancedForViews{0x80072EB8, 0x80072EBC, 0x80072EC0};
constexpr Thresholds kPartsForViews{0x80072EC8, 0x80072ECC, 0x80072ED0};
constexpr Thresholds kLod3{0x80072ED8, 0x80072EDC, 0x80072EE0};
constexpr Thresholds kRotatedModel{0x80072EE8, 0x80072EEC, 0x80072EF0};
constexpr Thresholds kModelForViews{0x80072EF8, 0x80072EFC, 0x80072F00};
constexpr Thresholds kTrailForView{0x80072F48, 0x80072F4C, 0x80072F50};
constexpr Thresholds kTrailForViews{0x80072F54, 0x80072F58, 0x80072F5C};
}  // namespace level_of
// The FixedMatrix divisors: a fixed matrix's ground position is its words +0x18 and +0x1c / K.
constexpr uint32_t kModelForViewDivisor = 0x80072E9C;
constexpr uint32_t kModelForViewsDivisor = 0x80072EF4;
constexpr uint32_t kFixedX = 0x18, kFixedY = 0x1C;

constexpr int kLevels = 4;

struct Ground {
  float x, y;
};
Ground matrix_ground(const uint8_t* rdram, uint32_t m) { return {rdf(rdram, m + 0x30), rdf(rdram, m + 0x38)}; }
Ground fixed_ground(const uint8_t* rdram, uint32_t fixed, uint32_t divisor) {
  return {static_cast<float>(rds32(rdram, fixed + kFixedX)) / rdf(rdram, divisor),
          static_cast<float>(rds32(rdram, fixed + kFixedY)) / rdf(rdram, divisor)};
}
Ground point_ground(const uint8_t* rdram, uint32_t p) { return {rdf(rdram, p), rdf(rdram, p + 4)}; }

// The detail level of a model with `count` models at `g`, seen from the eye (x, y) at `eye`.
uint32_t detail_level(const uint8_t* rdram, const Ground& g, uint32_t eye, uint8_t count, const Thresholds& t) {
  const float dy = rdf(rdram, eye + 4) - g.y, dx = rdf(rdram, eye) - g.x;
  const float d2 = dy * dy + dx * dx;
  if (count == 2) return d2 > rdf(rdram, t.two) ? 1 : 0;
  if (count == 3) {
    if (d2 > rdf(rdram, t.three_far)) return 2;
    return d2 > rdf(rdram, t.three_near) ? 1 : 0;
  }
  return 0;
}
uint32_t view_level(const uint8_t* rdram, uint32_t object, const Ground& g, uint32_t view, const Thresholds& t) {
  return detail_level(rdram, g, view_address(view), rd8(rdram, object + so::kModelCount), t);
}

// The parts of a SceneModel, and those of a SceneObject's model at a detail level.
struct Parts {
  uint32_t first, count;
  uint32_t part(uint32_t i) const { return first + sp::kBytes * i; }
};
Parts model_parts(const uint8_t* rdram, uint32_t model) {
  return {rd32(rdram, model + sm::kFirstPart), rd8(rdram, model + sm::kPartCount)};
}
uint32_t level_model(const uint8_t* rdram, uint32_t object, uint32_t level) {
  return rd32(rdram, object + so::kFirstModel) + sm::kBytes * level;
}
Parts object_parts(const uint8_t* rdram, uint32_t object, uint32_t level) {
  return model_parts(rdram, level_model(rdram, object, level));
}

uint32_t texture(const uint8_t* rdram, uint32_t part) { return rd32(rdram, part + sp::kTexture); }
uint32_t state_block(const uint8_t* rdram, uint32_t part) { return rd32(rdram, part + sp::kState); }
uint32_t mesh(const uint8_t* rdram, uint32_t part) { return rd32(rdram, part + sp::kMesh); }

// The views of a mask below the view count, in order.
template <class Body>
void for_views(const uint8_t* rdram, uint32_t mask, Body body) {
  for (uint32_t k = 0; k < view_count(rdram); ++k) {
    if ((mask & view_bit(k)) != 0) body(k);
  }
}

// One entry of the ModelDrawQueue; its result is not looked at (a full queue drops the entry).
struct Draw {
  uint32_t texture, list, state, lights, parameter, matrix, fixed, view, render_list, flag;
};
void queue_draw(uint8_t* rdram, quorl_context* ctx, const Draw& d) {
  call(rdram, ctx, kQueueModelDraw, {d.texture, d.list, d.state, d.lights},
       {d.parameter & 0xFFFF, d.matrix, d.fixed, d.view, d.render_list, d.flag & 0xFF});
}

uint32_t frame_copy(uint8_t* rdram, quorl_context* ctx, uint32_t source, uint32_t count, uint32_t list) {
  return call(rdram, ctx, kCopyDisplayListToFramePool, {source, count, list});
}

// Display lists made for the parts once, at the first view that draws them.
class Prepared {
 public:
  template <class Make>
  const std::vector<uint32_t>& get(const Parts& parts, Make make) {
    if (!made_) {
      made_ = true;
      lists_.reserve(parts.count);
      for (uint32_t i = 0; i < parts.count; ++i) lists_.push_back(make(i, parts.part(i)));
    }
    return lists_;
  }

 private:
  bool made_ = false;
  std::vector<uint32_t> lists_;
};

// The stack words of a member's caller, read before the member's own frame is made.
struct StackArgs {
  uint32_t w[8];
  StackArgs(const uint8_t* rdram, const quorl_context* ctx, int n) {
    for (int i = 0; i < n; ++i) w[i] = stack_arg(rdram, ctx, i);
  }
  uint32_t operator[](int i) const { return w[i]; }
};

// queueModelForView and queueModelForViews: the parts of the level chosen per view, placed by the
// MatrixF or else by the FixedMatrix.
struct PlacedModel {
  uint32_t object, lights, matrix, fixed, render_list, parameter;
};
void queue_placed(uint8_t* rdram, quorl_context* ctx, const PlacedModel& m, uint32_t view, const Thresholds& t,
                  uint32_t divisor) {
  const Ground g = m.matrix != 0 ? matrix_ground(rdram, m.matrix) : fixed_ground(rdram, m.fixed, divisor);
  const Parts parts = object_parts(rdram, m.object, view_level(rdram, m.object, g, view, t));
  for (uint32_t i = 0; i < parts.count; ++i) {
    const uint32_t p = parts.part(i);
    queue_draw(rdram, ctx, {texture(rdram, p), mesh(rdram, p), state_block(rdram, p), m.lights, m.parameter, m.matrix,
                            m.fixed, view, m.render_list, 0});
  }
}

// queueModelPartsForViews and queueModelForViewsLod3: in copy mode the first `copied` parts get
// the copy (flag 1) and the others their mesh (flag 0); otherwise the level by distance.
void queue_parts(uint8_t* rdram, quorl_context* ctx, const Thresholds& t, int32_t copied_parts, bool lod3) {
  const uint32_t object = arg(ctx, 0), lights = arg(ctx, 1), matrix = arg(ctx, 2), render_list = arg(ctx, 3);
  const StackArgs s(rdram, ctx, lod3 ? 5 : 4);
  const uint32_t parameter = s[0], mask = s[1] & 0xFF, source = s[2], count = s[3];
  if (object == 0 || mask == 0 || matrix == 0) return;
  const int32_t copied = lod3 ? static_cast<int32_t>(s[4]) : copied_parts;
  Frame frame(rdram, ctx, kFrameBytes);
  Prepared copies;
  for_views(rdram, mask, [&](uint32_t k) {
    if (source != 0) {
      const Parts parts = object_parts(rdram, object, 0);
      const auto& lists = copies.get(parts, [&](uint32_t i, uint32_t p) {
        return static_cast<int32_t>(i) < copied ? frame_copy(rdram, ctx, source, count, mesh(rdram, p)) : mesh(rdram, p);
      });
      for (uint32_t i = 0; i < parts.count; ++i) {
        const uint32_t p = parts.part(i);
        const uint32_t flag = static_cast<int32_t>(i) < copied ? 1 : 0;
        queue_draw(rdram, ctx, {texture(rdram, p), lists[i], state_block(rdram, p), lights, parameter, matrix, 0, k,
                                render_list, flag});
      }
      return;
    }
    const Parts parts = object_parts(rdram, object, view_level(rdram, object, matrix_ground(rdram, matrix), k, t));
    for (uint32_t i = 0; i < parts.count; ++i) {
      const uint32_t p = parts.part(i);
      queue_draw(rdram, ctx, {texture(rdram, p), mesh(rdram, p), state_block(rdram, p), lights, parameter, matrix, 0, k,
                              render_list, 0});
    }
  });
}

// The rotated members: each part's mesh, or the wave copy of it when an effect record is given
// (the plain mesh when the pool has no room for it), copied into the FramePool and queued with
// flag 1 for every view of the mask; a texture override is queued with state block 0.
struct Rotated {
  uint32_t model, lights, matrix, render_list, parameter, mask, source, count, texture_override, effect;
  // Nothing to queue: no model, no view or no MatrixF.
  bool empty() const { return model == 0 || mask == 0 || matrix == 0; }
};
Rotated rotated_args(const uint8_t* rdram, const quorl_context* ctx) {
  const StackArgs s(rdram, ctx, 6);
  return {arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), s[0], s[1] & 0xFF, s[2], s[3], s[4], s[5]};
}
void queue_rotated_level(uint8_t* rdram, quorl_context* ctx, uint32_t model, const Rotated& r, uint32_t mask) {
  const Parts parts = model_parts(rdram, model);
  Prepared lists;
  for_views(rdram, mask, [&](uint32_t k) {
    const auto& made = lists.get(parts, [&](uint32_t, uint32_t p) {
      uint32_t list = mesh(rdram, p);
      if (r.effect != 0) {
        const uint32_t wave = call(rdram, ctx, objects::kBuildRotatedEffectModel, {list, r.effect});
        if (wave != 0) list = wave;
      }
      return frame_copy(rdram, ctx, r.source, r.count, list);
    });
    for (uint32_t i = 0; i < parts.count; ++i) {
      const uint32_t p = parts.part(i);
      const uint32_t tex = r.texture_override != 0 ? r.texture_override : texture(rdram, p);
      const uint32_t state = r.texture_override != 0 ? 0 : state_block(rdram, p);
      queue_draw(rdram, ctx, {tex, made[i], state, r.lights, r.parameter, r.matrix, 0, k, r.render_list, 1});
    }
  });
}

// The beam matrix of a view's player: the template, turned about the direction D to face the eye.
// Row 0 is the unit normal of (eye - position) x D times the width, row 1 D times the length, row 3
// the position, each in the matrix's axis order (x, height, y). False when D is along the line of
// sight.
bool beam_matrix(uint8_t* rdram, uint32_t matrix, uint32_t view, uint32_t position, uint32_t direction, float width,
                 float length) {
  for (uint32_t i = 0; i < kMatrixBytes; i += 4) wr32(rdram, matrix + i, rd32(rdram, mq::kBeamTemplate + i));
  const uint32_t p = player_of_view(view);
  const float ex = rdf(rdram, p + pr::kEye) - rdf(rdram, position);
  const float ey = rdf(rdram, p + pr::kEye + 4) - rdf(rdram, position + 4);
  const float eh = rdf(rdram, p + pr::kEye + 8) - rdf(rdram, position + 8);
  const float dx = rdf(rdram, direction), dy = rdf(rdram, direction + 4), dh = rdf(rdram, direction + 8);
  const float cx = ey * dh - eh * dy, cy = eh * dx - ex * dh, ch = ex * dy - ey * dx;
  const float norm = std::sqrt(cx * cx + cy * cy + ch * ch);
  if (norm == 0.0f) return false;
  const float nx = cx / norm, ny = cy / norm, nh = ch / norm;
  const float rows[3][3] = {{nx * width, nh * width, ny * width},
                            {dx * length, dh * length, dy * length},
                            {rdf(rdram, position), rdf(rdram, position + 8), rdf(rdram, position + 4)}};
  const uint32_t offsets[3] = {0, 16, 48};
  for (uint32_t r = 0; r < 3; ++r) {
    for (uint32_t c = 0; c < 3; ++c) wrf(rdram, matrix + offsets[r] + 4 * c, rows[r][c]);
  }
  return true;
}

// A beam of the object's parts for one view: copy mode when a copy source is given (the copies
// made at the first view drawn), else the level by distance from the position; no light list.
struct Trail {
  uint32_t object, position, direction, render_list, width, length, parameter, source, count;
};
void queue_trail_view(uint8_t* rdram, quorl_context* ctx, const Frame& frame, const Trail& t, uint32_t view,
                      const Thresholds& thresholds, Prepared& copies) {
  const uint32_t matrix = frame(kLocalMatrix);
  if (!beam_matrix(rdram, matrix, view, t.position, t.direction, bits_float(t.width), bits_float(t.length))) return;
  const bool copy_mode = t.source != 0;
  const uint32_t level = copy_mode ? 0 : view_level(rdram, t.object, point_ground(rdram, t.position), view, thresholds);
  const Parts parts = object_parts(rdram, t.object, level);
  const std::vector<uint32_t>* lists = nullptr;
  if (copy_mode) {
    lists = &copies.get(parts, [&](uint32_t, uint32_t p) { return frame_copy(rdram, ctx, t.source, t.count, mesh(rdram, p)); });
  }
  for (uint32_t i = 0; i < parts.count; ++i) {
    const uint32_t p = parts.part(i);
    queue_draw(rdram, ctx, {texture(rdram, p), copy_mode ? (*lists)[i] : mesh(rdram, p), state_block(rdram, p), 0,
                            t.parameter, matrix, 0, view, t.render_list, copy_mode ? 1u : 0u});
  }
}

// queueInstancedModelForView(s): the parts into the InstancedDrawQueue.
struct Instanced {
  uint32_t object, position, a, b, c, value, w1, w2;
};
void queue_instanced(uint8_t* rdram, quorl_context* ctx, const Instanced& m, uint32_t part, uint32_t list, uint32_t view,
                     uint32_t byte) {
  call(rdram, ctx, kQueueInstancedModel, {texture(rdram, part), list, state_block(rdram, part), m.w2},
       {m.position, m.a, m.b, m.c, m.value & 0xFFFF, view, m.w1, byte & 0xFF});
}

}  // namespace

void chooseDetailLevel(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, detail_level(rdram, point_ground(rdram, arg(ctx, 0)), arg(ctx, 1), static_cast<uint8_t>(arg(ctx, 2)),
                           level_of::kChooseDetailLevel));
}

void queueModelForView(uint8_t* rdram, quorl_context* ctx) {
  const StackArgs s(rdram, ctx, 3);
  const PlacedModel m{arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), s[0], s[1]};
  if (m.object == 0 || (m.matrix == 0 && m.fixed == 0)) return;
  Frame frame(rdram, ctx, kFrameBytes);
  queue_placed(rdram, ctx, m, s[2], level_of::kModelForView, kModelForViewDivisor);
}

void queueModelForViews(uint8_t* rdram, quorl_context* ctx) {
  const StackArgs s(rdram, ctx, 3);
  const PlacedModel m{arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), s[0], s[1]};
  const uint32_t mask = s[2] & 0xFF;
  if (m.object == 0 || mask == 0 || (m.matrix == 0 && m.fixed == 0)) return;
  Frame frame(rdram, ctx, kFrameBytes);
  for_views(rdram, mask, [&](uint32_t k) { queue_placed(rdram, ctx, m, k, level_of::kModelForViews, kModelForViewsDivisor); });
}

void queueInstancedModelForView(uint8_t* rdram, quorl_context* ctx) {
  const StackArgs s(rdram, ctx, 6);
  const Instanced m{arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), s[0], s[1], s[2], s[3]};
  const uint32_t view = s[4], byte = s[5];
  if (m.object == 0) return;
  Frame frame(rdram, ctx, kFrameBytes);
  const Parts parts =
      object_parts(rdram, m.object, view_level(rdram, m.object, point_ground(rdram, m.position), view, level_of::kInstancedForView));
  for (uint32_t i = 0; i < parts.count; ++i) queue_instanced(rdram, ctx, m, parts.part(i), mesh(rdram, parts.part(i)), view, byte);
}

void queueInstancedModelForViews(uint8_t* rdram, quorl_context* ctx) {
  const StackArgs s(rdram, ctx, 8);
  const Instanced m{arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), s[0], s[1], s[2], s[3]};
  const uint32_t mask = s[4] & 0xFF, source = s[5], count = s[6], byte = s[7];
  if (m.object == 0 || mask == 0) return;
  Frame frame(rdram, ctx, kFrameBytes);
  Prepared copies;
  for_views(rdram, mask, [&](uint32_t k) {
    const bool copy_mode = source != 0;
    const uint32_t level =
        copy_mode ? 0 : view_level(rdram, m.object, point_ground(rdram, m.position), k, level_of::kInstancedForViews);
    const Parts parts = object_parts(rdram, m.object, level);
    const std::vector<uint32_t>* lists = nullptr;
    if (copy_mode) {
      lists = &copies.get(parts, [&](uint32_t, uint32_t p) { return frame_copy(rdram, ctx, source, count, mesh(rdram, p)); });
    }
    for (uint32_t i = 0; i < parts.count; ++i) {
      const uint32_t p = parts.part(i);
      queue_instanced(rdram, ctx, m, p, copy_mode ? (*lists)[i] : mesh(rdram, p), k, byte);
    }
  });
}

void queueModelPartsForViews(uint8_t* rdram, quorl_context* ctx) { queue_parts(rdram, ctx, level_of::kPartsForViews, 0x7FFFFFFF, false); }

void queueModelForViewsLod3(uint8_t* rdram, quorl_context* ctx) { queue_parts(rdram, ctx, level_of::kLod3, 0, true); }

void queueRotatedLevelForViews(uint8_t* rdram, quorl_context* ctx) {
  const Rotated r = rotated_args(rdram, ctx);
  if (r.empty()) return;
  Frame frame(rdram, ctx, kFrameBytes);
  queue_rotated_level(rdram, ctx, r.model, r, r.mask);
}

void queueRotatedModelForViews(uint8_t* rdram, quorl_context* ctx) {
  const Rotated r = rotated_args(rdram, ctx);
  if (r.empty()) return;
  const uint32_t object = r.model;
  const uint32_t mask = r.mask;
  Frame frame(rdram, ctx, kFrameBytes);
  // The views grouped by detail level, so that each part is rewritten and copied once per level.
  uint32_t groups[kLevels];
  for (uint32_t level = 0; level < kLevels; ++level) groups[level] = rd8(rdram, mq::kInitialLevelMasks + level);
  for_views(rdram, mask, [&](uint32_t k) {
    groups[view_level(rdram, object, matrix_ground(rdram, r.matrix), k, level_of::kRotatedModel)] |= view_bit(k);
  });
  for (uint32_t level = 0; level < kLevels; ++level) {
    if (groups[level] != 0) queue_rotated_level(rdram, ctx, level_model(rdram, object, level), r, groups[level]);
  }
}

void queueModelListForViews(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t part = arg(ctx, 0), lights = arg(ctx, 1), matrix = arg(ctx, 2), render_list = arg(ctx, 3);
  const uint32_t parameter = stack_arg(rdram, ctx, 0), mask = stack_arg(rdram, ctx, 1) & 0xFF;
  if (part == 0 || mask == 0 || matrix == 0) return;
  Frame frame(rdram, ctx, kFrameBytes);
  for_views(rdram, mask, [&](uint32_t k) {
    queue_draw(rdram, ctx, {texture(rdram, part), mesh(rdram, part), state_block(rdram, part), lights, parameter, matrix,
                            0, k, render_list, 0});
  });
}

void queueParticleModelForViews(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t part = arg(ctx, 0), lights = arg(ctx, 1), matrix = arg(ctx, 2), render_list = arg(ctx, 3);
  const StackArgs s(rdram, ctx, 4);
  const uint32_t parameter = s[0], mask = s[1] & 0xFF, source = s[2], count = s[3];
  if (part == 0 || mask == 0 || matrix == 0) return;
  Frame frame(rdram, ctx, kFrameBytes);
  const uint32_t copy = frame_copy(rdram, ctx, source, count, mesh(rdram, part));
  for_views(rdram, mask, [&](uint32_t k) {
    queue_draw(rdram, ctx,
               {texture(rdram, part), copy, state_block(rdram, part), lights, parameter, matrix, 0, k, render_list, 1});
  });
}

void queueTrailForView(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t view = arg(ctx, 0);
  const StackArgs s(rdram, ctx, 7);
  const Trail t{arg(ctx, 1), arg(ctx, 3), s[0], s[1], s[2], s[3], s[4], s[5], s[6]};
  if (t.object == 0) return;
  Frame frame(rdram, ctx, kFrameBytes);
  Prepared copies;
  queue_trail_view(rdram, ctx, frame, t, view, level_of::kTrailForView, copies);
}

void queueTrailForViews(uint8_t* rdram, quorl_context* ctx) {
  const StackArgs s(rdram, ctx, 7);
  const Trail t{arg(ctx, 0), arg(ctx, 2), arg(ctx, 3), s[0], s[1], s[2], s[3], s[4], s[5]};
  const uint32_t mask = s[6] & 0xFF;
  if (t.object == 0 || mask == 0) return;
  Frame frame(rdram, ctx, kFrameBytes);
  Prepared copies;
  for_views(rdram, mask, [&](uint32_t k) { queue_trail_view(rdram, ctx, frame, t, k, level_of::kTrailForViews, copies); });
}

void queueStretchedModelForViews(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t object = arg(ctx, 0), a = arg(ctx, 1), b = arg(ctx, 2), scale = arg(ctx, 3);
  const StackArgs s(rdram, ctx, 6);
  const uint32_t value = s[0] & 0xFFFF, render_list = s[1], parameter = s[2], source = s[3], count = s[4];
  const uint32_t mask = s[5] & 0xFF;
  if (object == 0 || mask == 0) return;
  Frame frame(rdram, ctx, kFrameBytes);
  const uint32_t matrix = frame(kLocalMatrix);
  const Parts parts = object_parts(rdram, object, 0);
  Prepared lists;
  for_views(rdram, mask, [&](uint32_t k) {
    // Each view's matrix is converted anew by the queue.
    wr32(rdram, matrix + mq::kMatrixCacheWord, 0);
    if (call(rdram, ctx, kBuildStretchedModelMatrix, {player_of_view(k) + pr::kEye, a, b, value},
             {scale, rd32(rdram, mq::kStretchConstant), matrix}) == 0) {
      return;
    }
    const auto& made = lists.get(parts, [&](uint32_t, uint32_t p) {
      return count != 0 ? frame_copy(rdram, ctx, source, count, mesh(rdram, p)) : mesh(rdram, p);
    });
    for (uint32_t i = 0; i < parts.count; ++i) {
      const uint32_t p = parts.part(i);
      queue_draw(rdram, ctx, {texture(rdram, p), made[i], state_block(rdram, p), 0, parameter, matrix, 0, k, render_list, 1});
    }
  });
}

}  // namespace game::scene
