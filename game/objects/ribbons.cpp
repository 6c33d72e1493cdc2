// Ribbon display lists and rippled model copies written into the FramePool.
//
// A ribbon's block holds its commands first and then its vertices, row after row. The first two
// rows load into vertex slots 0..n-1 and n..2n-1; every later row loads into the half the row
// before last used, so one set of triangle commands serves every strip and is copied, not rebuilt.
#include "game/objects/ribbons.h"

#include <atomic>
#include <cstdio>

#include "game/audio/contract.h"
#include "game/console_call.h"
#include "game/graphics/calls.h"
#include "game/objects/list_copy.h"
#include "game/scene/contract.h"
#include "runtime/float_convert.h"
#include "runtime/sections.h"

namespace game::objects {

namespace {

using gfx::detail::arg;
using gfx::detail::put_command;
using gfx::detail::stack_arg;
namespace shape = ribbon_shape;
namespace wave = vertex_wave;

// Routines of the graphics core, the math library and the scene, reached through the function map.
constexpr uint32_t kAllocFrameBlocks = 0x8007B190;
constexpr uint32_t kQueueModelDraw = 0x8007B1F0;
constexpr uint32_t kSinAngle16 = 0x8009D4B0;
constexpr uint32_t kCosAngle16 = 0x8009D510;
constexpr uint32_t kSetIdentityMatrix = 0x8009EEE0;
constexpr uint32_t kSetMatrixYawAndTranslation = 0x8009EFD4;
constexpr uint32_t kTransformPoint = 0x8009F288;
constexpr uint32_t kScaleMatrix = 0x8009F824;
constexpr uint32_t kWriteTransformedVertices = 0x800F3D04;
constexpr uint32_t kWriteTranslatedVertices = 0x800F3E58;
constexpr uint32_t kViewCount = 0x802194A5;  // byte

// The division checks of the routines (console addresses of their break instructions).
constexpr uint32_t kLerpChecks[4] = {0x800F3BB8, 0x800F3BFC, 0x800F3C40, 0x800F3C84};
constexpr uint32_t kAlphaRampCheck = 0x800F3CE4;
constexpr uint32_t kSweptColourCheck = 0x800F40C0;
constexpr uint32_t kSweptAlphaCheck = 0x800F4330;
constexpr uint32_t kWorldColourCheck = 0x800F47E0;
constexpr uint32_t kWorldMatrixCheck = 0x800F4818;
constexpr uint32_t kWorldAlphaCheck = 0x800F4A50;

// F3DEX2 commands.
constexpr uint32_t kGVtx = 0x01000000;
constexpr uint32_t kGTri1 = 0x05000000;
constexpr uint32_t kGSetPrimColor = 0xFA000000;
constexpr uint32_t kGEndDL = 0xDF000000;

constexpr uint32_t kVertexBytes = 16;

// Products and sums of the game's signed words wrap as the console's do.
int32_t wrap_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The four bytes at `a` as one colour word (red in the top byte).
uint32_t colour_word(const uint8_t* rdram, uint32_t a) {
  return static_cast<uint32_t>(rd8(rdram, a)) << 24 | static_cast<uint32_t>(rd8(rdram, a + 1)) << 16 |
         static_cast<uint32_t>(rd8(rdram, a + 2)) << 8 | rd8(rdram, a + 3);
}

int16_t trunc16(float v) { return static_cast<int16_t>(quorl::trunc_w_s(v)); }

// x, y, z and flag 0 of a console vertex and its four colour bytes; s and t are left as they are.
void put_vertex(uint8_t* rdram, uint32_t v, int16_t x, int16_t y, int16_t z, uint32_t colour) {
  if ((v & 3) == 0) {
    wr32(rdram, v, static_cast<uint32_t>(static_cast<uint16_t>(x)) << 16 | static_cast<uint16_t>(y));
    wr32(rdram, v + 4, static_cast<uint32_t>(static_cast<uint16_t>(z)) << 16);
    wr32(rdram, v + 12, colour);
    return;
  }
  wr16(rdram, v, static_cast<uint16_t>(x));
  wr16(rdram, v + 2, static_cast<uint16_t>(y));
  wr16(rdram, v + 4, static_cast<uint16_t>(z));
  wr16(rdram, v + 6, 0);
  for (uint32_t k = 0; k < 4; ++k) wr8(rdram, v + 12 + k, static_cast<uint8_t>(colour >> (24 - 8 * k)));
}

// The bounds record of the ground-plane extent: console x against min x (+0) and max x (+4),
// console z against min y (+2) and max y (+6).
struct Bounds {
  int16_t min_x, min_y, max_x, max_y;

  static Bounds read(const uint8_t* rdram, uint32_t a) {
    return {rds16(rdram, a), rds16(rdram, a + 2), rds16(rdram, a + 4), rds16(rdram, a + 6)};
  }
  void write(uint8_t* rdram, uint32_t a) const {
    wr16(rdram, a, static_cast<uint16_t>(min_x));
    wr16(rdram, a + 2, static_cast<uint16_t>(min_y));
    wr16(rdram, a + 4, static_cast<uint16_t>(max_x));
    wr16(rdram, a + 6, static_cast<uint16_t>(max_y));
  }
  void add(int16_t x, int16_t z) {
    if (x > max_x) max_x = x;
    if (x < min_x) min_x = x;
    if (z > max_y) max_y = z;
    if (z < min_y) min_y = z;
  }
};

float call_float(uint8_t* rdram, quorl_context* ctx, uint32_t vram, std::initializer_list<uint32_t> args) {
  call(rdram, ctx, vram, args);
  return quorl::fpr_f32(ctx, 0);
}

// One vertex of `src` copied to `dst` with its height raised by the wave at its ground position.
// The caller's frame holds the callees' stack.
void wave_vertex(uint8_t* rdram, quorl_context* ctx, uint32_t src, uint32_t dst, uint32_t w, float factor,
                 float split) {
  const uint32_t direction = rd16(rdram, w + wave::kDirection);
  const float s = call_float(rdram, ctx, kSinAngle16, {direction});
  const float c = call_float(rdram, ctx, kCosAngle16, {direction});
  const float x = static_cast<float>(rds16(rdram, src));
  const float z = static_cast<float>(rds16(rdram, src + 4));
  const float d = (((z * c) + (x * s)) + rdf(rdram, w + wave::kPhase)) / rdf(rdram, w + wave::kWavelength) * factor;
  for (uint32_t k = 0; k < kVertexBytes; k += 4) wr32(rdram, dst + k, rd32(rdram, src + k));
  const uint32_t angle = trunc_unsigned(d, split) & 0xFFFF;
  const float lift = rdf(rdram, w + wave::kAmplitude) * call_float(rdram, ctx, kSinAngle16, {angle});
  wr16(rdram, dst + 2, static_cast<uint16_t>(rd16(rdram, dst + 2) + static_cast<uint32_t>(quorl::trunc_w_s(lift))));
}

// Reports once per run that a ribbon was refused for its size.
void report_oversized(int32_t points, int32_t rows) {
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) return;
  std::fprintf(stderr, "Ribbon of %d points in %d rows not drawn: a ribbon has at most %d points and %d rows\n", points,
               rows, kRibbonMaxPoints, kRibbonMaxRows);
}

// The stack frame of the two ribbon builders.
constexpr uint32_t kRibbonFrameBytes = 0xF8;
constexpr uint32_t kFrameBounds = 0x28;    // 8 bytes
constexpr uint32_t kFrameTemplate = 0x30;  // 68 bytes
constexpr uint32_t kFrameCorners = 0x78;   // four (x, y) float pairs
constexpr uint32_t kFrameColour = 0x98;    // the row's colour, 4 bytes
constexpr uint32_t kFrameMatrix = 0xA0;    // MatrixF of the swept builder's first row
constexpr uint32_t kFrameOffset = 0xE0;    // Vec3 of the swept builder's later rows

// The layout of one ribbon's block.
struct Ribbon {
  int32_t points = 0, edges = 0, rows = 0;
  uint32_t block = 0;

  uint32_t command_units() const { return static_cast<uint32_t>(rows + (2 * edges + 1) * (rows - 1) + 1); }
  uint32_t row(int32_t i) const {
    return block + 8 * command_units() + kVertexBytes * static_cast<uint32_t>(points) * static_cast<uint32_t>(i);
  }
};

// Steps every ribbon starts with: the empty bounds and the matrix template on the stack, the row
// and size checks and the block. Nothing is allocated when the ribbon cannot be drawn.
bool begin_ribbon(uint8_t* rdram, quorl_context* ctx, const Frame& frame, uint32_t shape_address, int32_t rows,
                  Ribbon& ribbon) {
  for (uint32_t k = 0; k < 8; k += 4) wr32(rdram, frame(kFrameBounds + k), rd32(rdram, kRibbonBoundsStart + k));
  for (uint32_t k = 0; k < 68; k += 4) wr32(rdram, frame(kFrameTemplate + k), rd32(rdram, kRibbonMatrixTemplate + k));
  if (rows < 2) return false;
  ribbon.points = rds32(rdram, shape_address + shape::kPointCount);
  ribbon.edges = rds32(rdram, shape_address + shape::kEdgeCount);
  ribbon.rows = rows;
  if (ribbon.points > kRibbonMaxPoints || rows > kRibbonMaxRows) {
    report_oversized(ribbon.points, rows);
    return false;
  }
  const uint32_t n = static_cast<uint32_t>(ribbon.points), r = static_cast<uint32_t>(rows);
  const uint32_t units = r * 2 * n + 1 + r + (2 * static_cast<uint32_t>(ribbon.edges) + 1) * (r - 1);
  ribbon.block = call(rdram, ctx, kAllocFrameBlocks, {units});
  return ribbon.block != 0;
}

// The colour of row i: the start colour moved towards the end colour by i / (rows - 1).
void row_colour(uint8_t* rdram, uint32_t out, uint32_t a, uint32_t b, int32_t i, int32_t rows, uint32_t check) {
  for (uint32_t k = 0; k < 4; ++k) {
    const int32_t ak = rd8(rdram, a + k), bk = rd8(rdram, b + k);
    wr8(rdram, out + k, static_cast<uint8_t>(ak + div_s32(wrap_mul(bk - ak, i), rows - 1, check)));
  }
}

// The ramp value of strip k: (k + 1) * 255 / (rows - 1).
int32_t strip_ramp(int32_t k, int32_t rows, uint32_t check) { return div_s32(wrap_mul(k + 1, 255), rows - 1, check); }

// The rest of a ribbon whose vertices are written: the views that see its bounds, its commands and
// one model instance per view. `alphas` holds the primitive alpha of every strip.
void finish_ribbon(uint8_t* rdram, quorl_context* ctx, const Frame& frame, uint32_t shape_address, const Ribbon& ribbon,
                   const uint8_t* alphas, uint8_t zone) {
  const Bounds b = Bounds::read(rdram, frame(kFrameBounds));
  const float corners[8] = {
      static_cast<float>(b.min_x), static_cast<float>(b.min_y), static_cast<float>(b.max_x),
      static_cast<float>(b.min_y), static_cast<float>(b.max_x), static_cast<float>(b.max_y),
      static_cast<float>(b.min_x), static_cast<float>(b.max_y),
  };
  for (uint32_t k = 0; k < 8; ++k) wrf(rdram, frame(kFrameCorners + 4 * k), corners[k]);
  const uint8_t mask = static_cast<uint8_t>(call(rdram, ctx, scene::kQuadViewMask, {frame(kFrameCorners), zone}));
  if (mask == 0) return;

  const uint32_t n = static_cast<uint32_t>(ribbon.points);
  const uint32_t load_low = kGVtx | (n & 0xFF) << 12 | (n & 0x7F) << 1;
  const uint32_t load_high = kGVtx | (n & 0xFF) << 12 | ((n << 2) & 0xFC);
  uint32_t cursor = ribbon.block;
  cursor = put_command(rdram, cursor, load_low, ribbon.row(0));
  cursor = put_command(rdram, cursor, load_high, ribbon.row(1));
  cursor = put_command(rdram, cursor, kGSetPrimColor, 0xFFFFFF00u | alphas[0]);
  const uint32_t triangles = cursor;
  const uint32_t edges = rd32(rdram, shape_address + shape::kEdges);
  for (int32_t e = 0; e < ribbon.edges; ++e) {
    const uint32_t b0 = rd8(rdram, edges + shape::kEdgeBytes * static_cast<uint32_t>(e));
    const uint32_t b1 = rd8(rdram, edges + shape::kEdgeBytes * static_cast<uint32_t>(e) + 1);
    cursor = put_command(rdram, cursor,
                         kGTri1 | ((2 * b0) & 0xFF) << 16 | ((2 * b1) & 0xFF) << 8 | ((2 * (n + b0)) & 0xFF), 0);
    cursor = put_command(rdram, cursor,
                         kGTri1 | ((2 * (n + b0)) & 0xFF) << 16 | ((2 * (n + b1)) & 0xFF) << 8 | ((2 * b1) & 0xFF), 0);
  }
  const uint32_t triangle_bytes = 16 * static_cast<uint32_t>(ribbon.edges);
  for (int32_t k = 1; k <= ribbon.rows - 2; ++k) {
    cursor = put_command(rdram, cursor, (k & 1) != 0 ? load_low : load_high, ribbon.row(k + 1));
    cursor = put_command(rdram, cursor, kGSetPrimColor, 0xFFFFFF00u | alphas[k]);
    call(rdram, ctx, audio::kBlockCopy, {triangles, cursor, triangle_bytes});
    cursor += triangle_bytes;
  }
  put_command(rdram, cursor, kGEndDL, 0);

  const uint32_t views = rd8(rdram, kViewCount);
  for (uint32_t v = 0; v < views; ++v) {
    if (((mask >> v) & 1) == 0) continue;
    call(rdram, ctx, kQueueModelDraw, {0, ribbon.block, kRibbonMaterial, 0}, {0, frame(kFrameTemplate), 0, v, 1, 0});
  }
}

}  // namespace

void writeTransformedVertices(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t shape_address = arg(ctx, 0), matrix = arg(ctx, 1), colour = arg(ctx, 3);
  const uint32_t bounds = stack_arg(rdram, ctx, 0);
  const int32_t n = rds32(rdram, shape_address + shape::kPointCount);
  const uint32_t c = colour_word(rdram, colour);
  Bounds b = Bounds::read(rdram, bounds);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t local = frame(0x18);
  quorl_func* transform = get_function(kTransformPoint);
  uint32_t out = arg(ctx, 2), point = rd32(rdram, shape_address + shape::kPoints);
  for (int32_t i = 0; i < n; ++i) {
    ctx->gpr[quorl::r_a0] = quorl::sign_extend32(matrix);
    ctx->gpr[quorl::r_a1] = quorl::sign_extend32(point);
    ctx->gpr[quorl::r_a2] = quorl::sign_extend32(local);
    transform(rdram, ctx);
    const int16_t x = trunc16(rdf(rdram, local)), y = trunc16(rdf(rdram, local + 8)),
                  z = trunc16(rdf(rdram, local + 4));
    put_vertex(rdram, out, x, y, z, c);
    b.add(x, z);
    out += kVertexBytes;
    point += shape::kPointBytes;
  }
  b.write(rdram, bounds);
}

void writeTranslatedVertices(uint8_t* rdram, quorl_context* ctx) {
  const int32_t n = rds32(rdram, arg(ctx, 0));
  uint32_t out = arg(ctx, 1), in = arg(ctx, 2);
  const uint32_t offset = arg(ctx, 3);
  const uint32_t c = colour_word(rdram, stack_arg(rdram, ctx, 0));
  const uint32_t bounds = stack_arg(rdram, ctx, 1);
  const float dx = rdf(rdram, offset), dy = rdf(rdram, offset + 4), dh = rdf(rdram, offset + 8);
  Bounds b = Bounds::read(rdram, bounds);
  for (int32_t i = 0; i < n; ++i) {
    const int16_t x = trunc16(static_cast<float>(rds16(rdram, in)) + dx);
    const int16_t y = trunc16(static_cast<float>(rds16(rdram, in + 2)) + dh);
    const int16_t z = trunc16(static_cast<float>(rds16(rdram, in + 4)) + dy);
    put_vertex(rdram, out, x, y, z, c);
    b.add(x, z);
    out += kVertexBytes;
    in += kVertexBytes;
  }
  b.write(rdram, bounds);
}

void buildWorldDisplayList(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t shape_address = arg(ctx, 0), matrices = arg(ctx, 2), start = arg(ctx, 3);
  const int32_t rows = static_cast<int32_t>(arg(ctx, 1));
  const uint32_t end = stack_arg(rdram, ctx, 0);
  const int32_t offset = static_cast<int32_t>(stack_arg(rdram, ctx, 1));
  const int32_t count = static_cast<int32_t>(stack_arg(rdram, ctx, 2));
  const uint8_t zone = static_cast<uint8_t>(stack_arg(rdram, ctx, 3));
  Frame frame(rdram, ctx, kRibbonFrameBytes);
  Ribbon ribbon;
  if (!begin_ribbon(rdram, ctx, frame, shape_address, rows, ribbon)) return;

  for (int32_t i = 0; i < rows; ++i) {
    row_colour(rdram, frame(kFrameColour), start, end, i, rows, kWorldColourCheck);
    const int32_t m = rem_s32(wrap_add(i, offset), count, kWorldMatrixCheck);
    call(rdram, ctx, kWriteTransformedVertices,
         {shape_address, matrices + 64 * static_cast<uint32_t>(m), ribbon.row(i), frame(kFrameColour)},
         {frame(kFrameBounds)});
  }
  uint8_t alphas[kRibbonMaxRows];
  const int32_t end_alpha = rd8(rdram, end + 3);
  for (int32_t k = 0; k < rows - 1; ++k) {
    alphas[k] = static_cast<uint8_t>(((strip_ramp(k, rows, kWorldAlphaCheck) & 0xFF) * end_alpha) / 255);
  }
  finish_ribbon(rdram, ctx, frame, shape_address, ribbon, alphas, zone);
}

void buildSweptDisplayList(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t shape_address = arg(ctx, 0), end_point = arg(ctx, 1), start_point = arg(ctx, 2);
  const uint32_t yaw = arg(ctx, 3) & 0xFFFF;
  const uint32_t scale = stack_arg(rdram, ctx, 0);
  const int32_t rows = static_cast<int32_t>(stack_arg(rdram, ctx, 1));
  const uint32_t start = stack_arg(rdram, ctx, 2), end = stack_arg(rdram, ctx, 3);
  const uint8_t zone = static_cast<uint8_t>(stack_arg(rdram, ctx, 4));
  Frame frame(rdram, ctx, kRibbonFrameBytes);
  Ribbon ribbon;
  if (!begin_ribbon(rdram, ctx, frame, shape_address, rows, ribbon)) return;

  const uint32_t m = frame(kFrameMatrix), offset = frame(kFrameOffset);
  for (int32_t i = 0; i < rows; ++i) {
    row_colour(rdram, frame(kFrameColour), start, end, i, rows, kSweptColourCheck);
    if (i == 0) {
      call(rdram, ctx, kSetIdentityMatrix, {m});
      call(rdram, ctx, kSetMatrixYawAndTranslation,
           {m, rd32(rdram, start_point), rd32(rdram, start_point + 8), rd32(rdram, start_point + 4)}, {yaw});
      call(rdram, ctx, kScaleMatrix, {m, scale, scale, scale});
      call(rdram, ctx, kWriteTransformedVertices, {shape_address, m, ribbon.row(0), frame(kFrameColour)},
           {frame(kFrameBounds)});
      continue;
    }
    const float steps = static_cast<float>(rows - 1), at = static_cast<float>(i);
    for (uint32_t k = 0; k < 12; k += 4) {
      wrf(rdram, offset + k, (at * (rdf(rdram, end_point + k) - rdf(rdram, start_point + k))) / steps);
    }
    call(rdram, ctx, kWriteTranslatedVertices, {shape_address, ribbon.row(i), ribbon.row(0), offset},
         {frame(kFrameColour), frame(kFrameBounds)});
  }
  uint8_t alphas[kRibbonMaxRows];
  for (int32_t k = 0; k < rows - 1; ++k) alphas[k] = static_cast<uint8_t>(strip_ramp(k, rows, kSweptAlphaCheck));
  finish_ribbon(rdram, ctx, frame, shape_address, ribbon, alphas, zone);
}

void applyVertexWave(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t src = arg(ctx, 0), dst = arg(ctx, 1), w = arg(ctx, 3);
  const int32_t count = static_cast<int32_t>(arg(ctx, 2));
  Frame frame(rdram, ctx, 0x30);
  const float factor = rdf(rdram, kApplyWaveFactor), split = rdf(rdram, kApplyWaveSplit);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t k = kVertexBytes * static_cast<uint32_t>(i);
    wave_vertex(rdram, ctx, src + k, dst + k, w, factor, split);
  }
}

void buildRotatedEffectModel(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t list = arg(ctx, 0), w = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x30);
  const float factor = rdf(rdram, kModelWaveFactor), split = rdf(rdram, kModelWaveSplit);
  set_v0(ctx, copy_list_with_vertices(rdram, ctx, list, [&](uint32_t src, uint32_t dst) {
           wave_vertex(rdram, ctx, src, dst, w, factor, split);
         }));
}

void lerpColourBytes(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), out = arg(ctx, 2);
  const int32_t t = static_cast<int32_t>(arg(ctx, 3)), d = static_cast<int32_t>(stack_arg(rdram, ctx, 0));
  for (uint32_t k = 0; k < 4; ++k) {
    const int32_t ak = rd8(rdram, a + k), bk = rd8(rdram, b + k);
    wr8(rdram, out + k, static_cast<uint8_t>(ak + div_s32(wrap_mul(bk - ak, t), d, kLerpChecks[k])));
  }
}

void alphaRampStep(uint8_t*, quorl_context* ctx) {
  const int32_t i = static_cast<int32_t>(arg(ctx, 0)), d = static_cast<int32_t>(arg(ctx, 1));
  set_v0(ctx, static_cast<uint32_t>(div_s32(wrap_mul(wrap_add(i, 1), 255), d, kAlphaRampCheck)) & 0xFF);
}

}  // namespace game::objects
