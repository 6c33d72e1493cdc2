#pragma once
// What the ribbon builders need of a world: the math library's constants and sine table, a frame
// whose FramePool bank and matrix area are ready for the model queue, the empty bounds and the
// matrix template of the game's data, ribbon shapes, and readers of the model queue.
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "game/graphics/graphics.h"
#include "game/objects/ribbons.h"
#include "game/system/math.h"
#include "tests/support/game_world.h"

namespace ribbontest {

namespace gfx = game::gfx;

constexpr uint32_t kSinScale = 0x80072590, kCosScale = 0x80072594;
constexpr uint32_t kRandFloatBias = 0x800725B0, kRandFloatDivisor = 0x800725B8;
constexpr uint32_t kNormalizeShortest = 0x8007262C, kNormalizeShortestOther = 0x80072630;
constexpr uint32_t kIdentityDiagonal = 0x80072640, kYawDiagonal = 0x80072648;

// The pool bank the tests draw into, and where it ends.
constexpr uint32_t kBank = gfx::kFramePool;
constexpr uint32_t kBankEnd = gfx::kFramePool + gfx::kFramePoolBankBytes;
constexpr uint32_t kPattern = 0xA5A5A5A5;

// The sine table with exact values at the quarter turns, and the constants the math library reads.
inline void math_constants(gametest::GameWorld& w) {
  for (uint32_t i = 0; i < game::kSineTableEntries; ++i) {
    float v = static_cast<float>(std::sin(static_cast<double>(i) * (M_PI / 128.0)));
    if (i % 64 == 0) v = static_cast<float>(i == 64 ? 1 : i == 192 ? -1 : 0);
    w.K(game::kSineTable + 4 * i, v);
  }
  w.K(kSinScale, 1.0f / 256.0f);
  w.K(kCosScale, 1.0f / 256.0f);
  w.D(kRandFloatBias, 4294967296.0);
  w.K(kRandFloatDivisor, 4294967296.0f);
  w.K(kNormalizeShortest, 1e-6f);
  w.K(kNormalizeShortestOther, 1e-6f);
  w.K(kIdentityDiagonal, 1.0f);
  w.K(kYawDiagonal, 1.0f);
}

// A frame ready for drawing: the frame record's list set 0 with its matrix area, the pool bank 0
// empty and filled with a pattern (with one guard unit past its end), the empty bounds
// (min 32767, max -32768) and an identity template whose cache word is 0.
inline void prepare_frame(gametest::GameWorld& w, uint8_t views = 1) {
  namespace fg = gfx::frame_gfx;
  w.mem.write_u32(gfx::kFrameGfxWord2, gfx::kFrameGfx);
  w.mem.write_u16(gfx::kFrameGfx + fg::kCurrentSet, 0);
  w.mem.write_u32(gfx::kFrameGfx + fg::kListSets + gfx::list_set::kMatrices, gfx::kMatrixAreas);
  w.mem.write_u32(gfx::kFrameGfx + fg::kMatrixCursor, gfx::kMatrixAreas);
  w.mem.write_u8(gfx::kPoolBank, 0);
  w.mem.write_u16(gfx::kPoolUsed, 0);
  for (uint32_t a = kBank; a < kBankEnd + 8; a += 4) w.mem.write_u32(a, kPattern);
  w.halves(game::objects::kRibbonBoundsStart, {0x7FFF, 0x7FFF, 0x8000, 0x8000});
  for (uint32_t e = 0; e < 17; ++e) w.mem.write_u32(game::objects::kRibbonMatrixTemplate + 4 * e, 0);
  for (uint32_t e = 0; e < 16; e += 5) w.K(game::objects::kRibbonMatrixTemplate + 4 * e, 1.0f);
  w.set_counts({.humans = views, .views = views, .players = views});
}

inline int16_t s16(const testsupport::ConsoleMemory& mem, uint32_t a) { return static_cast<int16_t>(mem.read_u16(a)); }
inline int32_t s32(const testsupport::ConsoleMemory& mem, uint32_t a) { return static_cast<int32_t>(mem.read_u32(a)); }

struct Point {
  float x, y, height;
};

// A RibbonShape at `at` (or in test memory) with its points and edges.
inline uint32_t place_shape(gametest::GameWorld& w, const std::vector<Point>& points,
                            const std::vector<std::pair<uint8_t, uint8_t>>& edges, uint32_t at = 0) {
  const uint32_t shape = at != 0 ? at : w.scratch(16);
  const uint32_t p = w.scratch(12 * static_cast<uint32_t>(points.size()) + 4);
  const uint32_t e = w.scratch(2 * static_cast<uint32_t>(edges.size()) + 4);
  for (uint32_t i = 0; i < points.size(); ++i) {
    w.K(p + 12 * i, points[i].x);
    w.K(p + 12 * i + 4, points[i].y);
    w.K(p + 12 * i + 8, points[i].height);
  }
  for (uint32_t i = 0; i < edges.size(); ++i) w.bytes(e + 2 * i, {edges[i].first, edges[i].second});
  w.words(shape, {static_cast<uint32_t>(points.size()), static_cast<uint32_t>(edges.size()), p, e});
  return shape;
}

// Identity MatrixF records with the given translations (x, y, height) at `at`, 64 bytes each.
inline void place_translations(gametest::GameWorld& w, uint32_t at, const std::vector<Point>& t) {
  for (uint32_t m = 0; m < t.size(); ++m) {
    const uint32_t a = at + 64 * m;
    for (uint32_t e = 0; e < 16; ++e) w.K(a + 4 * e, e % 5 == 0 ? 1.0f : 0.0f);
    w.K(a + 48, t[m].x);
    w.K(a + 52, t[m].height);
    w.K(a + 56, t[m].y);
  }
}

// One instance of the model queue.
struct Queued {
  uint32_t model, material, lights, matrix;
  uint32_t view;
  bool operator==(const Queued&) const = default;
};

// The instances of render list 1 under the group display list 0, view by view.
inline std::vector<Queued> ribbon_queue(const gametest::GameWorld& w) {
  namespace g = gfx::group;
  namespace mi = gfx::model_instance;
  std::vector<Queued> out;
  const uint32_t bucket = gfx::kModelBuckets + 128 * 1;  // list 1, key 0
  for (uint32_t gr = w.mem.read_u32(bucket); gr != 0; gr = w.mem.read_u32(gr + g::kNext)) {
    if (w.mem.read_u32(gr + g::kList) != 0) continue;
    for (uint32_t v = 0; v < 4; ++v) {
      for (uint32_t i = w.mem.read_u32(gr + g::kHeads + 4 * v); i != 0; i = w.mem.read_u32(i + mi::kNext)) {
        out.push_back({w.mem.read_u32(i + mi::kModel), w.mem.read_u32(i + mi::kMaterial),
                       w.mem.read_u32(i + mi::kLights), w.mem.read_u32(i + mi::kMatrix), v});
      }
    }
  }
  return out;
}

}  // namespace ribbontest
