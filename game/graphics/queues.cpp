// Model draw queues: instances queued during the draw pass, sorted at insertion by group display
// list (32-way hash per render list), view and material, and flushed into the world list emitting
// each piece of state only when it changes. The instanced queue builds camera-facing matrices
// while flushing.
#include <cmath>
#include <cstdint>

#include "game/graphics/calls.h"
#include "game/graphics/graphics.h"
#include "runtime/sections.h"

namespace game::gfx {

using namespace detail;
namespace fg = frame_gfx;
namespace mi = model_instance;
namespace ii = instanced;

namespace {

// Returned in v0 by the queue functions when a table is full and by the flushes when they stop
// early; 0 means success.
constexpr uint32_t kNotQueued = 0xFFFFFFFFu;

// Each render list has 32 words, 128 bytes. The two low address bits are dropped before hashing:
// key 0x8020000C gives (3 * 17) & 31 = 19, the word at byte 76 of its list.
uint32_t bucket_of(uint32_t buckets, uint32_t list, uint32_t key) {
  return buckets + 128u * list + 4u * (((key >> 2) * 17u) & 31u);
}

// The group of `key` in its bucket, created at the front of the chain when missing; 0 when the
// group table is full.
uint32_t find_or_add_group(uint8_t* rdram, uint32_t buckets, uint32_t list, uint32_t key,
                           uint32_t count_word, uint32_t groups, int32_t limit) {
  const uint32_t bucket = bucket_of(buckets, list, key);
  for (uint32_t gr = rd32(rdram, bucket); gr != 0; gr = rd32(rdram, gr + group::kNext)) {
    if (rd32(rdram, gr + group::kList) == key) return gr;
  }
  const int32_t count = rds32(rdram, count_word);
  // Tested only after the search, so groups that already exist keep taking instances when the
  // table is full.
  if (count >= limit) return 0;
  const uint32_t gr = groups + group::kBytes * static_cast<uint32_t>(count);
  wr32(rdram, count_word, static_cast<uint32_t>(count + 1));
  wr32(rdram, gr + group::kList, key);
  // Records are reused from earlier frames, and the reset clears only counts and buckets, so stale
  // chain heads must be wiped here. There are four heads, so a view index must stay below 4.
  for (uint32_t v = 0; v < 4; ++v) wr32(rdram, gr + group::kHeads + 4 * v, 0);
  wr32(rdram, gr + group::kNext, rd32(rdram, bucket));
  wr32(rdram, bucket, gr);
  return gr;
}

uint32_t world_limit(const uint8_t* rdram) {
  // The limit lies 256 bytes before the end of the 44768-byte world list. The flushes test it once
  // per instance, before appending, and this margin has to hold what follows the test.
  return rd32(rdram, current_list_set(rdram, frame_record(rdram)) + list_set::kWorld) + kFlushWorldLimit;
}
uint32_t world_cursor(const uint8_t* rdram) { return rd32(rdram, frame_record(rdram) + fg::kWorldCursor); }

void world_call(uint8_t* rdram, quorl_context* ctx, uint32_t list) {
  call(rdram, ctx, appendWorldDisplayListCall, {list});
}

// The view's display list and projection when the view changes.
void change_view(uint8_t* rdram, quorl_context* ctx, uint32_t v, int32_t& last_view,
                 uint32_t matrices, uint32_t lists, uint32_t norms) {
  // The flushes start with last_view at -1, so view 0 also counts as a change the first time.
  if (static_cast<int32_t>(v) == last_view) return;
  world_call(rdram, ctx, rd32(rdram, lists + 4 * v));
  last_view = static_cast<int32_t>(v);
  // The projections are 68 bytes apart, the lists 4 and the norms 2, so view 1 reads at offsets
  // 68, 4 and 2.
  call(rdram, ctx, emitProjection, {matrices + 68 * v, rd16(rdram, norms + 2 * v)});
}

}  // namespace

void resetFrameDrawQueues(uint8_t* rdram, quorl_context* ctx) {
  StackFrame frame(rdram, ctx, 0x18);
  // Zeroing the counts and the buckets empties both queues; the instance and group records
  // themselves keep their old contents. This has to run before the first model of a frame is
  // queued.
  for (uint32_t word : {kModelCount, kModelGroupCount, kInstancedCount, kInstancedGroupCount}) wr32(rdram, word, 0);
  call_at(rdram, ctx, kBlockZero, {kModelBuckets, 6 * 128});
  // The instanced queue has buckets for render list 0 only, hence 128 bytes instead of six times
  // that.
  call_at(rdram, ctx, kBlockZero, {kInstancedBuckets, 128});
  wr16(rdram, kPoolUsed, 0);
  // The banks rotate 0, 1, 2, 0, so lists and vertices built in one frame stay untouched through
  // the next two, while an earlier frame may still be rendering from them.
  wr8(rdram, kPoolBank, static_cast<uint8_t>((rd8(rdram, kPoolBank) + 1) % 3));
  call_at(rdram, ctx, kEmitZoneLightLists, {});
}

// Links one instance into the chain of its group and view, keeping instances of one material next
// to each other so that the flush changes state rarely. The sorting is done here, by list
// insertion; the flush only walks the chains. On failure the instance count stays as it was and
// nothing is linked.
void queueModelDraw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t key = arg(ctx, 0), model = arg(ctx, 1), material = arg(ctx, 2), lights = arg(ctx, 3);
  const uint16_t palette = static_cast<uint16_t>(stack_arg(rdram, ctx, 0));
  const uint32_t m = stack_arg(rdram, ctx, 1), fixed = stack_arg(rdram, ctx, 2);
  const uint32_t view = stack_arg(rdram, ctx, 3), list = stack_arg(rdram, ctx, 4);
  const uint8_t ordering = static_cast<uint8_t>(stack_arg(rdram, ctx, 5)) != 0 ? 1 : 0;

  const int32_t count = rds32(rdram, kModelCount);
  if (count >= kModelInstanceLimit) return set_v0(ctx, kNotQueued);
  // A non-zero m goes through frame_matrix and replaces the ready fixed matrix; with m zero the
  // fixed address is stored as given.
  uint32_t matrix = fixed;
  if (m != 0) {
    StackFrame frame(rdram, ctx, 0x48);
    matrix = frame_matrix(rdram, ctx, m);
    if (matrix == 0) return set_v0(ctx, kNotQueued);
  }
  const uint32_t gr = find_or_add_group(rdram, kModelBuckets, list, key, kModelGroupCount, kModelGroups,
                                        kModelGroupLimit);
  if (gr == 0) return set_v0(ctx, kNotQueued);

  const uint32_t inst = kModelInstances + mi::kBytes * static_cast<uint32_t>(count);
  wr32(rdram, kModelCount, static_cast<uint32_t>(count + 1));
  // The link that will point at the new instance: before the first of its material, or with the
  // ordering flag after that material's unordered run; at the end when the walk runs off it.
  uint32_t link = gr + group::kHeads + 4 * view;
  // link is the address of the word to change, either the chain head or an instance's next field,
  // so insertion at the front, middle and end needs no separate cases.
  uint32_t cur = rd32(rdram, link);
  while (cur != 0 && rd32(rdram, cur + mi::kMaterial) != material) {
    link = cur + mi::kNext;
    cur = rd32(rdram, link);
  }
  // Within a material, unordered instances stand before ordered ones. If the chain holds unordered
  // U1 and ordered O1, a new O2 gives U1, O2, O1, and a new U2 then goes in front: U2, U1, O2, O1.
  // Later ordered instances thus come before earlier ones.
  if (ordering) {
    while (cur != 0 && rd32(rdram, cur + mi::kMaterial) == material && rd8(rdram, cur + mi::kOrdering) == 0) {
      link = cur + mi::kNext;
      cur = rd32(rdram, link);
    }
  }
  wr32(rdram, inst + mi::kNext, cur);
  wr32(rdram, link, inst);

  wr32(rdram, inst + mi::kModel, model);
  wr32(rdram, inst + mi::kMaterial, material);
  wr32(rdram, inst + mi::kLights, lights);
  wr32(rdram, inst + mi::kMatrix, matrix);
  wr16(rdram, inst + mi::kPalette, palette);
  wr8(rdram, inst + mi::kOrdering, ordering);
  set_v0(ctx, 0);
}

// Works like queueModelDraw but stores position, scale and rotation instead of a matrix, because
// the matrix depends on the view and is built in the flush. The list must be 0: the bucket words
// of a list 1 would lie in the FramePool, which starts right behind.
void queueInstancedModel(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t key = arg(ctx, 0), model = arg(ctx, 1), material = arg(ctx, 2);
  const uint8_t byte = static_cast<uint8_t>(arg(ctx, 3));
  const uint32_t position = stack_arg(rdram, ctx, 0);
  const uint32_t scale_x = stack_arg(rdram, ctx, 1), scale_y = stack_arg(rdram, ctx, 2);
  const uint32_t depth = stack_arg(rdram, ctx, 3);
  const uint16_t rotation = static_cast<uint16_t>(stack_arg(rdram, ctx, 4));
  const uint32_t view = stack_arg(rdram, ctx, 5), list = stack_arg(rdram, ctx, 6);
  const uint8_t flags = static_cast<uint8_t>(stack_arg(rdram, ctx, 7));

  const int32_t count = rds32(rdram, kInstancedCount);
  if (count >= kInstancedInstanceLimit) return set_v0(ctx, kNotQueued);
  const uint32_t gr = find_or_add_group(rdram, kInstancedBuckets, list, key, kInstancedGroupCount,
                                        kInstancedGroups, kInstancedGroupLimit);
  if (gr == 0) return set_v0(ctx, kNotQueued);

  const uint32_t inst = kInstancedInstances + ii::kBytes * static_cast<uint32_t>(count);
  wr32(rdram, kInstancedCount, static_cast<uint32_t>(count + 1));
  // Directly after the first instance of the same material, else at the end.
  uint32_t link = gr + group::kHeads + 4 * view;
  for (uint32_t cur = rd32(rdram, link); cur != 0; cur = rd32(rdram, link)) {
    // link moves past the instance before the material is compared, so on a match it points behind
    // that instance and otherwise ends at the chain's last next field. Adding A2 to A1, B1 gives
    // A1, A2, B1; adding A3 then gives A1, A3, A2, B1.
    link = cur + ii::kNext;
    if (rd32(rdram, cur + ii::kMaterial) == material) break;
  }
  wr32(rdram, inst + ii::kNext, rd32(rdram, link));
  wr32(rdram, link, inst);

  wr32(rdram, inst + ii::kModel, model);
  wr32(rdram, inst + ii::kMaterial, material);
  wr8(rdram, inst + ii::kArg, byte);
  wr8(rdram, inst + ii::kFlags, flags);
  wr16(rdram, inst + ii::kRotation, rotation);
  // The position is copied, so the caller may change its vector before the flush.
  for (uint32_t k = 0; k < 12; k += 4) wr32(rdram, inst + ii::kPosition + k, rd32(rdram, position + k));
  // Scales and depth offset are stored as raw float bits, without conversion.
  wr32(rdram, inst + ii::kScaleX, scale_x);
  wr32(rdram, inst + ii::kScaleY, scale_y);
  wr32(rdram, inst + ii::kDepthOffset, depth);
  set_v0(ctx, 0);
}

// Walks the chains of one render list and appends state commands only where an instance differs
// from the one before. The queue is left in place; resetFrameDrawQueues empties it.
void flushModelDrawQueue(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t list = arg(ctx, 0), matrices = arg(ctx, 1), lists = arg(ctx, 2), norms = arg(ctx, 3);
  StackFrame frame(rdram, ctx, 0x48);
  const uint32_t copy = frame.slot(0x30);  // the palette command being built

  int32_t last_view = -1;
  uint32_t last_matrix = 0, last_material = 0, last_lights = 0;
  int16_t last_palette = 0;
  const uint32_t limit = world_limit(rdram);
  const uint32_t views = rd8(rdram, kViewCount);

  // Groups come out in bucket order, and within a bucket the newest group first, so callers cannot
  // rely on their queueing order between groups.
  for (uint32_t b = 0; b < 32; ++b) {
    for (uint32_t gr = rd32(rdram, kModelBuckets + 128 * list + 4 * b); gr != 0;
         gr = rd32(rdram, gr + group::kNext)) {
      const uint32_t group_list = rd32(rdram, gr + group::kList);
      if (group_list != 0) {
        world_call(rdram, ctx, group_list);
        // The group list may change the render state, so the material is forgotten and gets sent
        // again even if it equals the last one.
        last_material = 0;
      }
      last_palette = 0;
      for (uint32_t v = 0; v < views; ++v) {
        for (uint32_t i = rd32(rdram, gr + group::kHeads + 4 * v); i != 0; i = rd32(rdram, i + mi::kNext)) {
          // When the world list is nearly full the remaining instances are dropped; what has been
          // appended so far stays in the list.
          if (world_cursor(rdram) > limit) return set_v0(ctx, kNotQueued);
          change_view(rdram, ctx, v, last_view, matrices, lists, norms);
          const uint32_t matrix = rd32(rdram, i + mi::kMatrix);
          // Matrices are compared by address, not by content.
          if (matrix != last_matrix) {
            last_matrix = matrix;
            call(rdram, ctx, emitFixedMatrix, {matrix, 2});
          }
          const uint32_t material = rd32(rdram, i + mi::kMaterial);
          if (material != last_material) {
            last_material = material;
            // A zero material is remembered but sends nothing, so the state set before it stays in
            // force.
            if (material != 0) {
              world_call(rdram, ctx, material);
              // A material list brings its own palette setting, so palette 0 counts as current
              // after it and needs no patch.
              last_palette = 0;
            }
          }
          const uint32_t lights = rd32(rdram, i + mi::kLights);
          if (lights != last_lights) {
            last_lights = lights;
            // As with materials, zero lights leave the earlier ones active.
            if (lights != 0) world_call(rdram, ctx, lights);
          }
          const int16_t palette = rds16(rdram, i + mi::kPalette);
          if (palette != last_palette) {
            last_palette = palette;
            // Takes the material list's second command and puts the palette number into bits 20 to
            // 23 of its second word, the palette field of a set-tile command; palette 5 adds
            // 0x00500000. Since the bits are ORed in, that field must be zero in the material. The
            // patch is made in a stack copy because the material list is shared by other
            // instances.
            wr32(rdram, copy, rd32(rdram, material + 8));
            wr32(rdram, copy + 4, rd32(rdram, material + 12) | ((static_cast<uint32_t>(palette) & 15u) << 20));
            call(rdram, ctx, copyCommandsToWorldList, {1, copy});
          }
          world_call(rdram, ctx, rd32(rdram, i + mi::kModel));
        }
      }
    }
  }
  set_v0(ctx, 0);
}

// Follows the same walk as flushModelDrawQueue, but gives each instance a matrix of its own, built
// for the view being drawn. There are no lights or palettes to track.
void flushInstancedDrawQueue(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t list = arg(ctx, 0), matrices = arg(ctx, 1), lists = arg(ctx, 2), norms = arg(ctx, 3);
  StackFrame frame(rdram, ctx, 0xB8);
  // Two 64-byte float matrices, before and after rotation, followed by the transformed position.
  const uint32_t base = frame.slot(0x20), m = frame.slot(0x60), p = frame.slot(0xA0);

  int32_t last_view = -1;
  uint32_t last_material = 0;
  const uint32_t limit = world_limit(rdram);
  const uint32_t views = rd8(rdram, kViewCount);

  for (uint32_t b = 0; b < 32; ++b) {
    for (uint32_t gr = rd32(rdram, kInstancedBuckets + 128 * list + 4 * b); gr != 0;
         gr = rd32(rdram, gr + group::kNext)) {
      const uint32_t group_list = rd32(rdram, gr + group::kList);
      if (group_list != 0) {
        world_call(rdram, ctx, group_list);
        last_material = 0;
      }
      for (uint32_t v = 0; v < views; ++v) {
        for (uint32_t i = rd32(rdram, gr + group::kHeads + 4 * v); i != 0; i = rd32(rdram, i + ii::kNext)) {
          if (world_cursor(rdram) > limit) return set_v0(ctx, kNotQueued);
          change_view(rdram, ctx, v, last_view, matrices, lists, norms);
          const uint32_t material = rd32(rdram, i + ii::kMaterial);
          if (material != last_material) {
            world_call(rdram, ctx, material);
            last_material = material;
          }

          // The instance's matrix: scale and rotation about the view axis, in the flags' order.
          const uint32_t sx = rd32(rdram, i + ii::kScaleX), sy = rd32(rdram, i + ii::kScaleY);
          const uint16_t rotation = rd16(rdram, i + ii::kRotation);
          const bool scale_after = (rd8(rdram, i + ii::kFlags) & 1) != 0;
          call_at(rdram, ctx, kSetIdentityMatrix, {base});
          // Bit 0 of the flags delays the scale until after the rotation. Here it goes straight
          // into the identity's diagonal, at byte 0 for x and byte 20 for y.
          if (!scale_after) {
            wr32(rdram, base + 0, sx);
            wr32(rdram, base + 20, sy);
          }
          if (rotation != 0) {
            call_at(rdram, ctx, kRotateMatrixZ, {base, m, rotation});
          } else {
            // Without rotation the matrix is only copied, because the steps below work on m.
            for (uint32_t e = 0; e < 64; e += 4) wr32(rdram, m + e, rd32(rdram, base + e));
          }
          // The last argument is the bit pattern of 1.0f, so z keeps its size.
          if (scale_after) call_at(rdram, ctx, kScaleMatrix, {m, sx, sy, 0x3F800000u});

          // Its place: the position in the view, pushed along the depth by the depth offset.
          const uint32_t view_matrix = kPlayerRecords + kPlayerRecordBytes * v + kPlayerViewMatrix;
          // Only the position passes through the view matrix. The model's axes never receive the
          // view's rotation, which is what keeps it facing the camera.
          call_at(rdram, ctx, kTransformPoint, {view_matrix, i + ii::kPosition, p});
          const float d = rdf(rdram, i + ii::kDepthOffset);
          const float py = rdf(rdram, p + 4);
          // A zero offset would change nothing, and a depth close to zero would make the division
          // below blow up, so both leave the position alone.
          if (!(d == 0.0f) &&
              std::fabs(static_cast<double>(py)) > quorl::read_f64(rdram, at(kDepthOffsetMinimum))) {
            // Depth is the y component here. Scaling all three components by one ratio moves the
            // point along its line from the eye, so its place on screen holds while its depth
            // changes: with depth 100 and offset -10, r is 0.9, x goes from 50 to 45 and y to 90.
            const float r = (d + py) / py;
            wrf(rdram, p + 0, rdf(rdram, p + 0) * r);
            wrf(rdram, p + 8, rdf(rdram, p + 8) * r);
            wrf(rdram, p + 4, r * py);
          }
          call_at(rdram, ctx, kSetMatrixTranslation, {m, p});

          const uint32_t g = frame_record(rdram);
          const uint32_t cursor = rd32(rdram, g + fg::kMatrixCursor);
          // The matrix area holds 768 slots of 64 bytes. When the cursor reaches its end, this
          // instance and the rest of the queue are dropped.
          if (cursor >= rd32(rdram, current_list_set(rdram, g) + list_set::kMatrices) + kMatrixAreaBytes) {
            return set_v0(ctx, kNotQueued);
          }
          // The fixed matrix is written into the frame's list set because the world list refers to
          // it by address and is rendered later, when the stack scratch has long been reused.
          call_at(rdram, ctx, kMatrixFloatToFixed, {m, cursor});
          // The slot is claimed by moving the cursor on by one 64-byte matrix, so the next
          // instance does not overwrite it.
          wr32(rdram, g + fg::kMatrixCursor, cursor + 64);
          call(rdram, ctx, emitFixedMatrix, {cursor, 2});
          world_call(rdram, ctx, rd32(rdram, i + ii::kModel));
        }
      }
    }
  }
  set_v0(ctx, 0);
}

}  // namespace game::gfx
