// Vertex-morph models: two keyframe display lists of one structure blended per frame with an
// 8-bit weight into a copy in the FramePool, queued part by part through the model draw queue,
// and the timing routines that turn a normalised time into two keyframes and a weight.
#include <cstdint>
#include <cstring>

#include "game/graphics/calls.h"
#include "game/graphics/graphics.h"
#include "runtime/float_convert.h"

namespace game::gfx {

using namespace detail;

namespace {

bool is_end(const uint8_t* rdram, uint32_t command) { return rd32(rdram, command) == kGEndDL; }
// The opcode sits in the top byte of the first word, so 0x01020040 counts as a vertex load.
bool is_vtx(const uint8_t* rdram, uint32_t command) { return (rd32(rdram, command) >> 24) == kGVtx; }
// Bits 12 to 19 of the first word hold the vertex count: 0x01020040 gives 0x20, that is 32
// vertices.
uint32_t vtx_count(const uint8_t* rdram, uint32_t command) { return (rd32(rdram, command) >> 12) & 0xFF; }

// Takes the largest end offset of any vertex block, counted in bytes from the start of the list.
// The vertices are expected behind the commands in the same block, so this offset also covers the
// commands. A list without vertex loads gives 0, and the walk relies on an end command to stop.
uint32_t measure(const uint8_t* rdram, uint32_t list) {
  int32_t extent = 0;
  for (uint32_t c = list; !is_end(rdram, c); c += 8) {
    if (!is_vtx(rdram, c)) continue;
    // Shifting by 8 instead of 12 leaves the count already multiplied by 16, the size of a vertex:
    // 0x01020040 gives 0x200, or 512 bytes for 32 vertices.
    const int32_t e = static_cast<int32_t>(rd32(rdram, c + 4) + ((rd32(rdram, c) >> 8) & 0xFF0) - list);
    if (e > extent) extent = e;
  }
  return static_cast<uint32_t>(extent);
}

// The shift rounds down, and weight 255 stops just short of b: from 0 to 100 it gives 25500 >> 8 =
// 99.
int32_t blend(int32_t a, int32_t b, int32_t w) { return a + (((b - a) * w) >> 8); }

// Output = A with x, y, z and the three colour or normal bytes moved towards B by w / 256.
void blend_vertex(uint8_t* rdram, uint32_t a, uint32_t b, uint32_t out, int32_t w) {
  // The whole vertex is copied first, so the flag, texture coordinates and alpha stay those of A.
  // Because this happens before B is read, the output must not overlap B.
  for (uint32_t k = 0; k < 16; k += 4) wr32(rdram, out + k, rd32(rdram, a + k));
  for (uint32_t k = 0; k < 6; k += 2) {
    wr16(rdram, out + k, static_cast<uint16_t>(blend(rds16(rdram, a + k), rds16(rdram, b + k), w)));
  }
  for (uint32_t k = 12; k < 15; ++k) {
    wr8(rdram, out + k, static_cast<uint8_t>(blend(rd8(rdram, a + k), rd8(rdram, b + k), w)));
  }
}

}  // namespace

void measureDisplayListVertices(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, measure(rdram, arg(ctx, 0))); }

// The weight is the fifth argument and comes from the stack. A count of zero or less writes
// nothing.
void blendVertices(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), out = arg(ctx, 2);
  const int32_t count = static_cast<int32_t>(arg(ctx, 3));
  const int32_t w = static_cast<int32_t>(stack_arg(rdram, ctx, 0));
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t k = 16u * static_cast<uint32_t>(i);
    blend_vertex(rdram, a + k, b + k, out + k, w);
  }
}

// Builds a copy of A with the same layout, commands and vertices at the same offsets, and returns
// its address, or 0 when no block could be had. B must match A command for command, since its
// vertex addresses are read at A's command index and A's counts serve both.
void morphVertices(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
  const int32_t w = static_cast<int32_t>(arg(ctx, 2));
  const uint32_t size = measure(rdram, a);
  uint32_t block;
  {
    StackFrame frame(rdram, ctx, 0x20);
    // The pool counts in 8-byte units, hence the shift of the byte size.
    block = call(rdram, ctx, allocFrameBlocks, {size >> 3});
  }
  if (block == 0) return set_v0(ctx, 0);

  uint32_t i = 0;
  for (; !is_end(rdram, a + 8 * i); ++i) {
    const uint32_t src = a + 8 * i, dst = block + 8 * i;
    wr32(rdram, dst, rd32(rdram, src));
    wr32(rdram, dst + 4, rd32(rdram, src + 4));
    if (!is_vtx(rdram, src)) continue;
    const uint32_t va = rd32(rdram, src + 4), vb = rd32(rdram, b + 8 * i + 4);
    // The vertices keep their offset from the list start: a load at A + 0x100 becomes one at the
    // block + 0x100.
    const uint32_t out = block + (va - a);
    wr32(rdram, dst + 4, out);
    const uint32_t n = vtx_count(rdram, src);
    for (uint32_t k = 0; k < n; ++k) blend_vertex(rdram, va + 16 * k, vb + 16 * k, out + 16 * k, w);
  }
  // The loop stops on the end command without copying it; without this the copy would run on into
  // its vertices.
  wr32(rdram, block + 8 * i, rd32(rdram, a + 8 * i));
  wr32(rdram, block + 8 * i + 4, rd32(rdram, a + 8 * i + 4));
  set_v0(ctx, block);
}

// Exactly 128 does not count as past half, the same threshold drawMorphedModel uses to switch
// keyframes.
void isMorphPastHalf(uint8_t* /*rdram*/, quorl_context* ctx) {
  set_v0(ctx, static_cast<int32_t>(arg(ctx, 0)) > 128 ? 1 : 0);
}

void drawMorphedModel(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t first = arg(ctx, 0), second = arg(ctx, 1), lights = arg(ctx, 3);
  const int32_t w = static_cast<int32_t>(arg(ctx, 2));
  const uint32_t matrix = stack_arg(rdram, ctx, 0), list = stack_arg(rdram, ctx, 1);
  const uint32_t palette = stack_arg(rdram, ctx, 2);
  const uint8_t mask = static_cast<uint8_t>(stack_arg(rdram, ctx, 3));
  const uint32_t prefix = stack_arg(rdram, ctx, 4), count = stack_arg(rdram, ctx, 5);
  if (first == 0 || second == 0 || mask == 0) return;
  const uint32_t model_a = rd32(rdram, first), model_b = rd32(rdram, second);
  if (rd8(rdram, model_a + 4) == 0) return;

  StackFrame frame(rdram, ctx, 0x48);
  // The first model's part count drives the loop, so the second needs at least as many parts.
  for (uint32_t p = 0; p < rd8(rdram, model_a + 4); ++p) {
    const uint32_t pa = rd32(rdram, model_a) + 12 * p, pb = rd32(rdram, model_b) + 12 * p;
    // Group list and material cannot be blended, so they switch from the first keyframe to the
    // second once the weight exceeds 128.
    const uint32_t k = w > 128 ? pb : pa;
    const uint32_t geometry_a = rd32(rdram, pa + 8);
    uint32_t g = call(rdram, ctx, morphVertices, {geometry_a, rd32(rdram, pb + 8), static_cast<uint32_t>(w)});
    // Without pool memory the part is still drawn, unblended, in the first keyframe's shape.
    if (g == 0) g = geometry_a;
    if (count != 0) g = call(rdram, ctx, copyDisplayListToFramePool, {prefix, count, g});

    const uint32_t views = rd8(rdram, kViewCount);
    // Each part is blended once and the result shared by the views whose mask bit is set.
    for (uint32_t v = 0; v < views; ++v) {
      if (((mask >> v) & 1) == 0) continue;
      frame.stack_arg(0, palette);
      frame.stack_arg(1, matrix);
      frame.stack_arg(2, 0);
      frame.stack_arg(3, v);
      frame.stack_arg(4, list);
      // The prefix count doubles as the ordering flag: parts with a prefix are queued behind the
      // unordered ones of their material.
      frame.stack_arg(5, count & 0xFF);
      call(rdram, ctx, queueModelDraw, {rd32(rdram, k + 0), g, rd32(rdram, k + 4), lights});
    }
  }
}

namespace {

// Each mode maps 0 to 0. Mode 2 starts slowly (0.5 becomes 0.25), and modes other than 1 and 2
// leave the time linear.
float eased(const uint8_t* rdram, float t, uint32_t mode, uint32_t constant) {
  if (mode == 1) return (rdf(rdram, constant) - t) * t;
  if (mode == 2) return t * t;
  return t;
}

}  // namespace

void easeCurve(uint8_t* rdram, quorl_context* ctx) {
  quorl::set_fpr_f32(ctx, 0, eased(rdram, quorl::fpr_f32(ctx, 12), arg(ctx, 1), kEaseConstant));
}

void splitKeyframeTime(uint8_t* rdram, quorl_context* ctx) {
  const int32_t count = static_cast<int32_t>(arg(ctx, 1));
  // The time follows two integer arguments, so it arrives as raw float bits in an integer
  // register.
  const uint32_t t_bits = arg(ctx, 2);
  float t;
  std::memcpy(&t, &t_bits, 4);
  const uint32_t mode = arg(ctx, 3);
  const uint32_t out_k = stack_arg(rdram, ctx, 0), out_next = stack_arg(rdram, ctx, 1);
  const uint32_t out_weight = stack_arg(rdram, ctx, 2);

  int32_t k, next, weight;
  // At the end of the time the last pair is used with full weight; the other branch could yield a
  // next index equal to count. The count must be at least 2, or k becomes negative here.
  if (t >= rdf(rdram, kTimeEnd)) {
    k = count - 2;
    next = count - 1;
    weight = 255;
  } else {
    const float e = eased(rdram, t, mode, kSplitEaseConstant);
    const float f = static_cast<float>(count - 1);
    k = quorl::trunc_w_s(f * e);
    // With 5 keyframes and an eased time of 0.6, f is 4, k is trunc(2.4) = 2, and the part left
    // over is 4 * (0.6 - 2 / 4) = 0.4, which is then scaled to the weight.
    weight = quorl::trunc_w_s((f * (e - static_cast<float>(k) / f)) * rdf(rdram, kWeightScale));
    next = k + 1;
  }
  wr32(rdram, out_k, static_cast<uint32_t>(k));
  wr32(rdram, out_next, static_cast<uint32_t>(next));
  wr32(rdram, out_weight, static_cast<uint32_t>(weight));
}

}  // namespace game::gfx
