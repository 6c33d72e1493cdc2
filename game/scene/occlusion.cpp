// The occlusion buffers: one coarse depth buffer per view over the ground plane, 3 rows of 100
// columns across the view's wedge. Walls on the ground plane are clipped to the wedge and
// projected to a column span with a depth at each end; a wall covers the rows below its height
// class, and a test reads the row of its class. Boxes insert or test the faces that face the eye.
//
// Whatever the game's data or a caller passes, a cell is selected only inside the 100 columns of
// its row (columns are clamped), a wall covers at most the 3 rows, and a view beyond the four
// buffers writes nothing.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "game/scene/view_support.h"

namespace game::scene {

using namespace views_detail;
namespace oc = occlusion;

namespace {

constexpr uint32_t kLastColumn = oc::kColumns - 1;

// The cell of a view, row and column. A test of height class 0 reads row -1, the 800 bytes below
// the view's buffer.
uint32_t cell(int32_t view, int32_t row, int32_t column) {
  const int32_t c = std::clamp<int32_t>(column, 0, kLastColumn);
  return oc::kBase + oc::kViewBytes * static_cast<uint32_t>(view) + oc::kRowBytes * static_cast<uint32_t>(row) +
         oc::kCellBytes * static_cast<uint32_t>(c);
}
float depth_at(const uint8_t* rdram, uint32_t c) { return rdf(rdram, c + oc::kDepth); }
uint32_t value_at(const uint8_t* rdram, uint32_t c) { return rd32(rdram, c + oc::kValue); }
void store(uint8_t* rdram, uint32_t c, float depth, uint32_t value) {
  wrf(rdram, c + oc::kDepth, depth);
  wr32(rdram, c + oc::kValue, value);
}

bool writable_view(int32_t view) { return static_cast<uint32_t>(view) < static_cast<uint32_t>(oc::kViews); }
int32_t covered_rows(int32_t rows) { return std::min(rows, oc::kRows); }

// From the top covered row down: stores while the cell is farther, stops at the first that is not.
void fill_column(uint8_t* rdram, int32_t view, int32_t column, int32_t rows, float depth, uint32_t value) {
  for (int32_t r = rows - 1; r >= 0; --r) {
    const uint32_t c = cell(view, r, column);
    if (!(depth_at(rdram, c) > depth)) return;
    store(rdram, c, depth, value);
  }
}

void insert_span(uint8_t* rdram, int32_t c1, float d1, int32_t c2, float d2, int32_t rows, uint32_t value,
                 int32_t view) {
  if (!writable_view(view)) return;
  rows = covered_rows(rows);
  if (c1 == c2) return fill_column(rdram, view, c1, rows, d1, value);
  // Each end in every covered row: written where it is nearer, else the occluder there noted.
  bool hidden = true;
  uint32_t left[oc::kRows] = {}, right[oc::kRows] = {};
  auto end = [&](int32_t column, float depth, uint32_t* occluders) {
    for (int32_t r = 0; r < rows; ++r) {
      const uint32_t c = cell(view, r, column);
      if (depth_at(rdram, c) > depth) {
        store(rdram, c, depth, value);
        hidden = false;
      } else {
        occluders[r] = value_at(rdram, c);
      }
    }
  };
  end(c1, d1, left);
  end(c2, d2, right);
  // Both ends behind the same occluders in every row: the whole wall is taken as hidden.
  if (hidden && std::equal(left, left + std::max(rows, 0), right)) return;
  const float step = (d2 - d1) / static_cast<float>(c2 - c1);
  float depth = d1;
  for (int32_t column = c1 + 1; column < c2; ++column) {
    depth += step;
    fill_column(rdram, view, column, rows, depth, value);
  }
}

// A span of columns with a depth at each end, or none when no part of the wall is in the view.
struct Span {
  bool visible;
  float c1, d1, c2, d2;
};

// Codes of a wall's end: in front of the eye, inside the left edge, inside the right edge.
constexpr uint32_t kFront = 1, kInsideLeft = 2, kInsideRight = 4, kInside = 7;

uint32_t end_code(const Wedge& w) {
  return (w.f > 0.0f ? kFront : 0) | (w.f > -w.l ? kInsideLeft : 0) | (w.f > w.l ? kInsideRight : 0);
}

// The constants of one case of the clip: the column of an inside end l Ka / Kb / f + Kc, and the
// right edge's column Kr.
struct ColumnConstants {
  uint32_t ka, kb, kc, kr;
};
constexpr ColumnConstants kBothInside{0x80072E08, 0x80072E0C, 0x80072E10, 0};
constexpr ColumnConstants kFirstInsideSecondLeft{0x80072E14, 0x80072E18, 0x80072E1C, 0};
constexpr ColumnConstants kFirstInsideSecondBehindLeft{0x80072E20, 0x80072E24, 0x80072E28, 0};
constexpr ColumnConstants kFirstInsideSecondBehindRight{0x80072E2C, 0x80072E30, 0x80072E5C, 0x80072E60};
constexpr ColumnConstants kFirstInsideSecondRight{0x80072E34, 0x80072E38, 0x80072E5C, 0x80072E60};
constexpr ColumnConstants kSecondInsideFirstLeft{0x80072E3C, 0x80072E40, 0x80072E44, 0};
constexpr ColumnConstants kSecondInsideFirstBehindLeft{0x80072E48, 0x80072E4C, 0x80072E50, 0};
constexpr ColumnConstants kSecondInsideFirstBehindRight{0x80072E54, 0x80072E58, 0x80072E5C, 0x80072E60};
constexpr ColumnConstants kSecondInsideFirstRight{0x80072E64, 0x80072E68, 0x80072E6C, 0x80072E70};
constexpr uint32_t kAcrossInFront = 0x80072E74;  // Kr of a wall from outside left to outside right
constexpr uint32_t kAcrossBehind = 0x80072E78;   // Kr of one that crosses from behind

Span clip(const uint8_t* rdram, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t view_index) {
  const uint32_t view = view_address(view_index);
  const Wedge e1 = wedge(rdram, view, static_cast<float>(x1), static_cast<float>(y1));
  const Wedge e2 = wedge(rdram, view, static_cast<float>(x2), static_cast<float>(y2));
  const float f1 = e1.f, l1 = e1.l, f2 = e2.f, l2 = e2.l;
  const uint32_t code1 = end_code(e1), code2 = end_code(e2);
  const Span none{false, 0, 0, 0, 0};
  if (((code1 | code2) & kFront) == 0 || ((code1 | code2) & kInsideRight) == 0 ||
      ((code1 | code2) & kInsideLeft) == 0) {
    return none;
  }
  auto k = [&](uint32_t a) { return rdf(rdram, a); };
  auto column = [&](float l, float f, const ColumnConstants& c) { return l * k(c.ka) / k(c.kb) / f + k(c.kc); };
  // The depths where the wall crosses the left and the right edge of the wedge.
  auto left_depth = [&] { return (l1 * f2 - l2 * f1) / (l1 - l2 + f1 - f2); };
  auto right_depth = [&] { return (l2 * f1 - l1 * f2) / (l2 - l1 + f1 - f2); };
  auto is = [](uint32_t code, uint32_t a, uint32_t b) { return code == a || code == b; };

  if (code1 == kInside && code2 == kInside) {
    const float a = column(l1, f1, kBothInside), b = column(l2, f2, kBothInside);
    return a < b ? Span{true, a, f1, b, f2} : Span{true, b, f2, a, f1};
  }
  if (code1 == kInside || code2 == kInside) {
    const bool first = code1 == kInside;
    const uint32_t other = first ? code2 : code1;
    const float l = first ? l1 : l2, f = first ? f1 : f2;
    if (other == 0) {
      const float fl = left_depth();
      if (fl > 0.0f) return {true, 0.0f, fl, column(l, f, first ? kFirstInsideSecondBehindLeft : kSecondInsideFirstBehindLeft), f};
      const ColumnConstants& c = first ? kFirstInsideSecondBehindRight : kSecondInsideFirstBehindRight;
      return {true, column(l, f, c), f, k(c.kr), right_depth()};
    }
    if (is(other, kInsideRight, kFront | kInsideRight)) {
      return {true, 0.0f, left_depth(), column(l, f, first ? kFirstInsideSecondLeft : kSecondInsideFirstLeft), f};
    }
    if (is(other, kInsideLeft, kFront | kInsideLeft)) {
      const ColumnConstants& c = first ? kFirstInsideSecondRight : kSecondInsideFirstRight;
      return {true, column(l, f, c), f, k(c.kr), right_depth()};
    }
    return none;
  }
  const uint32_t outside_left = kFront | kInsideRight, outside_right = kFront | kInsideLeft;
  if ((code1 == outside_right && code2 == outside_left) || (code1 == outside_left && code2 == outside_right)) {
    return {true, 0.0f, left_depth(), k(kAcrossInFront), right_depth()};
  }
  const bool behind_left_pair = (code1 == kInsideLeft && code2 == outside_left) || (code1 == outside_left && code2 == kInsideLeft);
  const bool behind_right_pair =
      (code1 == outside_right && code2 == kInsideRight) || (code1 == kInsideRight && code2 == outside_right);
  if (behind_left_pair || behind_right_pair) {
    const float fl = left_depth();
    if (fl < 0.0f) return none;
    return {true, 0.0f, fl, k(kAcrossBehind), right_depth()};
  }
  return none;
}

// The span as func_800AAEA0 hands it over: columns truncated toward zero.
struct ColumnSpan {
  int32_t c1;
  float d1;
  int32_t c2;
  float d2;
};
ColumnSpan columns_of(const Span& s) { return {quorl::trunc_w_s(s.c1), s.d1, quorl::trunc_w_s(s.c2), s.d2}; }

bool test_span(const uint8_t* rdram, int32_t c1, float d1, int32_t c2, float d2, int32_t height_class, int32_t view) {
  const int32_t row = height_class - 1;
  const uint32_t a = cell(view, row, c1), b = cell(view, row, c2);
  if (c1 == c2) return d1 < depth_at(rdram, a);
  if (d1 < depth_at(rdram, a) || d2 < depth_at(rdram, b)) return true;
  if (value_at(rdram, a) == value_at(rdram, b)) return false;
  if (c2 - c1 > 9) {
    const float step = (d2 - d1) / static_cast<float>(c2 - c1);
    float depth = d1;
    for (int32_t column = c1 + 1; column < c2; ++column) {
      depth += step;
      if (depth_at(rdram, cell(view, row, column)) > depth) return true;
    }
    return false;
  }
  // A short span is decided by its middle column alone.
  const int32_t middle = c1 + (c2 - c1) / 2;
  return (d1 + d2) / rdf(rdram, oc::kMiddleDivisor) < depth_at(rdram, cell(view, row, middle));
}

// The box faces that face the eye, and how near the eye must be for the near-box variants.
struct Faces {
  enum Kind { kEyeInside, kOneFace, kTwoFaces } kind = kEyeInside;
  int32_t wall[2][4] = {};
  int32_t corner_squared = 0;  // the eye's squared distance to the corner two faces share
  int32_t face_distance = 0;   // the eye's distance to the one face's line along the axis
};

Faces facing(const uint8_t* rdram, uint32_t view_index, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const uint32_t view = view_address(view_index);
  const int32_t ex = quorl::trunc_w_s(rdf(rdram, view + vr::kEyeX));
  const int32_t ey = quorl::trunc_w_s(rdf(rdram, view + vr::kEyeY));
  Faces out;
  auto gap = [](int32_t far, int32_t near) {
    return static_cast<int32_t>(static_cast<uint32_t>(far) - static_cast<uint32_t>(near));
  };
  auto one = [&](int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t distance) {
    out.kind = Faces::kOneFace;
    out.wall[0][0] = ax, out.wall[0][1] = ay, out.wall[0][2] = bx, out.wall[0][3] = by;
    out.face_distance = distance;
  };
  // The corner's squared distance is computed in 32-bit integers.
  auto two = [&](std::array<int32_t, 4> a, std::array<int32_t, 4> b, int32_t cx, int32_t cy) {
    out.kind = Faces::kTwoFaces;
    std::copy(a.begin(), a.end(), out.wall[0]);
    std::copy(b.begin(), b.end(), out.wall[1]);
    const uint32_t dx = static_cast<uint32_t>(ex) - static_cast<uint32_t>(cx);
    const uint32_t dy = static_cast<uint32_t>(ey) - static_cast<uint32_t>(cy);
    out.corner_squared = static_cast<int32_t>(dx * dx + dy * dy);
  };
  if (ex < x1) {
    if (ey < y1) {
      two({x1, y1, x2, y1}, {x1, y1, x1, y2}, x1, y1);
    } else if (ey > y2) {
      two({x1, y1, x1, y2}, {x1, y2, x2, y2}, x1, y2);
    } else {
      one(x1, y1, x1, y2, gap(x1, ex));
    }
  } else if (ex > x2) {
    if (ey < y1) {
      two({x1, y1, x2, y1}, {x2, y1, x2, y2}, x2, y1);
    } else if (ey > y2) {
      two({x2, y1, x2, y2}, {x2, y2, x1, y2}, x2, y2);
    } else {
      one(x2, y1, x2, y2, gap(ex, x2));
    }
  } else if (ey < y1) {
    one(x1, y1, x2, y1, gap(y1, ey));
  } else if (ey > y2) {
    one(x1, y2, x2, y2, gap(ey, y2));
  }
  return out;
}

// The near-box variants take a box only when the eye is near enough to it.
bool near_enough(const Faces& faces, int32_t face_limit, int32_t corner_limit) {
  switch (faces.kind) {
    case Faces::kOneFace: return faces.face_distance <= face_limit;
    case Faces::kTwoFaces: return faces.corner_squared <= corner_limit;
    default: return true;
  }
}

int32_t face_count(const Faces& faces) {
  return faces.kind == Faces::kTwoFaces ? 2 : faces.kind == Faces::kOneFace ? 1 : 0;
}

// The four coordinates of a0..a3 as the signed halfwords the box and wall operations take.
struct Box {
  int16_t x1, y1, x2, y2;
};
Box box_args(const quorl_context* ctx) {
  return {static_cast<int16_t>(arg(ctx, 0)), static_cast<int16_t>(arg(ctx, 1)), static_cast<int16_t>(arg(ctx, 2)),
          static_cast<int16_t>(arg(ctx, 3))};
}

void insert_faces(uint8_t* rdram, quorl_context* ctx, const Faces& faces, uint32_t rows, uint32_t value, uint32_t view) {
  for (int32_t i = 0; i < face_count(faces); ++i) {
    const int32_t* w = faces.wall[i];
    call(rdram, ctx, kOcclusionInsertWall,
         {static_cast<uint32_t>(w[0]), static_cast<uint32_t>(w[1]), static_cast<uint32_t>(w[2]), static_cast<uint32_t>(w[3])},
         {rows, value, view});
  }
}

bool any_face_visible(uint8_t* rdram, quorl_context* ctx, const Faces& faces, uint32_t height_class, uint32_t view) {
  if (faces.kind == Faces::kEyeInside) return true;
  for (int32_t i = 0; i < face_count(faces); ++i) {
    const int32_t* w = faces.wall[i];
    if (call(rdram, ctx, kOcclusionTestWall,
             {static_cast<uint32_t>(w[0]), static_cast<uint32_t>(w[1]), static_cast<uint32_t>(w[2]),
              static_cast<uint32_t>(w[3])},
             {height_class, view}) != 0) {
      return true;
    }
  }
  return false;
}

// Clips a0..a3 in `view` through func_800AAEA0 into the frame's four result words.
struct ClipResult {
  bool visible;
  uint32_t c1, d1, c2, d2;  // words: columns and float bits of the depths
};
ClipResult clip_call(uint8_t* rdram, quorl_context* ctx, const Frame& frame, const Box& b, uint32_t view) {
  const uint32_t results = frame(0x28);
  const bool visible =
      call(rdram, ctx, kClipWallToView,
           {static_cast<uint32_t>(b.x1), static_cast<uint32_t>(b.y1), static_cast<uint32_t>(b.x2), static_cast<uint32_t>(b.y2)},
           {view, results, results + 4, results + 8, results + 12}) != 0;
  return {visible, rd32(rdram, results), rd32(rdram, results + 4), rd32(rdram, results + 8), rd32(rdram, results + 12)};
}

}  // namespace

void resetOcclusionBuffers(uint8_t* rdram, quorl_context*) {
  const uint32_t far_depth = rd32(rdram, oc::kResetDepth);
  const int32_t views = std::min<int32_t>(static_cast<int32_t>(view_count(rdram)), oc::kViews);
  for (int32_t v = 0; v < views; ++v) {
    for (int32_t r = 0; r < oc::kRows; ++r) {
      for (int32_t c = 0; c < oc::kColumns; ++c) wr32(rdram, cell(v, r, c) + oc::kDepth, far_depth);
    }
  }
}

void occlusionSetCell(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t value = arg(ctx, 0), c = arg(ctx, 2);
  const float depth = bits_float(arg(ctx, 1));
  if (depth < depth_at(rdram, c)) store(rdram, c, depth, value);
}

void occlusionInsertColumn(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t value = arg(ctx, 0);
  const float depth = bits_float(arg(ctx, 1));
  const int32_t view = static_cast<int32_t>(arg(ctx, 2)), column = static_cast<int32_t>(arg(ctx, 3));
  const int32_t rows = static_cast<int32_t>(stack_arg(rdram, ctx, 0));
  if (!writable_view(view)) return;
  fill_column(rdram, view, column, covered_rows(rows), depth, value);
}

void occlusionInsertSpan(uint8_t* rdram, quorl_context* ctx) {
  insert_span(rdram, static_cast<int32_t>(arg(ctx, 0)), bits_float(arg(ctx, 1)), static_cast<int32_t>(arg(ctx, 2)),
              bits_float(arg(ctx, 3)), static_cast<int32_t>(stack_arg(rdram, ctx, 0)), stack_arg(rdram, ctx, 1),
              static_cast<int32_t>(stack_arg(rdram, ctx, 2)));
}

void func_800AAEA0(uint8_t* rdram, quorl_context* ctx) {
  const Box b = box_args(ctx);
  const uint32_t view = stack_arg(rdram, ctx, 0);
  const Span s = clip(rdram, b.x1, b.y1, b.x2, b.y2, view);
  if (!s.visible) return set_v0(ctx, 0);
  const ColumnSpan c = columns_of(s);
  wr32(rdram, stack_arg(rdram, ctx, 1), static_cast<uint32_t>(c.c1));
  wrf(rdram, stack_arg(rdram, ctx, 2), c.d1);
  wr32(rdram, stack_arg(rdram, ctx, 3), static_cast<uint32_t>(c.c2));
  wrf(rdram, stack_arg(rdram, ctx, 4), c.d2);
  set_v0(ctx, 1);
}

void occlusionInsertWall(uint8_t* rdram, quorl_context* ctx) {
  const Box b = box_args(ctx);
  const uint32_t rows = stack_arg(rdram, ctx, 0), value = stack_arg(rdram, ctx, 1), view = stack_arg(rdram, ctx, 2);
  Frame frame(rdram, ctx, 0x40);
  const ClipResult r = clip_call(rdram, ctx, frame, b, view);
  if (!r.visible) return;
  call(rdram, ctx, kOcclusionInsertSpan, {r.c1, r.d1, r.c2, r.d2}, {rows, value, view});
}

void occlusionInsertBox(uint8_t* rdram, quorl_context* ctx) {
  const Box b = box_args(ctx);
  const uint32_t rows = stack_arg(rdram, ctx, 0), value = stack_arg(rdram, ctx, 1), view = stack_arg(rdram, ctx, 2);
  Frame frame(rdram, ctx, 0x28);
  insert_faces(rdram, ctx, facing(rdram, view, b.x1, b.y1, b.x2, b.y2), rows, value, view);
}

void occlusionInsertNearBox(uint8_t* rdram, quorl_context* ctx) {
  const Box b = box_args(ctx);
  const uint32_t rows = stack_arg(rdram, ctx, 0), value = stack_arg(rdram, ctx, 1), view = stack_arg(rdram, ctx, 2);
  const int32_t face_limit = static_cast<int32_t>(stack_arg(rdram, ctx, 3));
  const int32_t corner_limit = static_cast<int32_t>(stack_arg(rdram, ctx, 4));
  const Faces faces = facing(rdram, view, b.x1, b.y1, b.x2, b.y2);
  if (!near_enough(faces, face_limit, corner_limit)) return;
  Frame frame(rdram, ctx, 0x28);
  insert_faces(rdram, ctx, faces, rows, value, view);
}

void occlusionCollectValues(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t array = arg(ctx, 0);
  const int32_t view = static_cast<int32_t>(arg(ctx, 1));
  const float empty = rdf(rdram, oc::kEmptyDepth);
  std::vector<uint32_t> seen;
  seen.reserve(oc::kMaxValues);
  for (int32_t r = 0; r < oc::kRows; ++r) {
    for (int32_t c = 0; c < oc::kColumns; ++c) {
      const uint32_t at = cell(view, r, c);
      if (depth_at(rdram, at) == empty) continue;
      const uint32_t value = value_at(rdram, at);
      if (std::find(seen.begin(), seen.end(), value) != seen.end()) continue;
      wr32(rdram, array + 4 * static_cast<uint32_t>(seen.size()), value);
      seen.push_back(value);
    }
  }
  set_v0(ctx, static_cast<uint32_t>(seen.size()));
}

void occlusionTestSpan(uint8_t* rdram, quorl_context* ctx) {
  const bool visible = test_span(rdram, static_cast<int32_t>(arg(ctx, 0)), bits_float(arg(ctx, 1)),
                                 static_cast<int32_t>(arg(ctx, 2)), bits_float(arg(ctx, 3)),
                                 static_cast<int32_t>(stack_arg(rdram, ctx, 0)), static_cast<int32_t>(stack_arg(rdram, ctx, 1)));
  set_v0(ctx, visible ? 1 : 0);
}

void occlusionTestWall(uint8_t* rdram, quorl_context* ctx) {
  const Box b = box_args(ctx);
  const uint32_t height_class = stack_arg(rdram, ctx, 0), view = stack_arg(rdram, ctx, 1);
  Frame frame(rdram, ctx, 0x40);
  const ClipResult r = clip_call(rdram, ctx, frame, b, view);
  if (!r.visible) return set_v0(ctx, 0);
  set_v0(ctx, call(rdram, ctx, kOcclusionTestSpan, {r.c1, r.d1, r.c2, r.d2}, {height_class, view}));
}

void occlusionTestBox(uint8_t* rdram, quorl_context* ctx) {
  const Box b = box_args(ctx);
  const uint32_t height_class = stack_arg(rdram, ctx, 0), view = stack_arg(rdram, ctx, 1);
  Frame frame(rdram, ctx, 0x28);
  set_v0(ctx, any_face_visible(rdram, ctx, facing(rdram, view, b.x1, b.y1, b.x2, b.y2), height_class, view) ? 1 : 0);
}

void occlusionTestNearBox(uint8_t* rdram, quorl_context* ctx) {
  const Box b = box_args(ctx);
  const uint32_t height_class = stack_arg(rdram, ctx, 0), view = stack_arg(rdram, ctx, 1);
  const int32_t face_limit = static_cast<int32_t>(stack_arg(rdram, ctx, 2));
  const int32_t corner_limit = static_cast<int32_t>(stack_arg(rdram, ctx, 3));
  const Faces faces = facing(rdram, view, b.x1, b.y1, b.x2, b.y2);
  if (!near_enough(faces, face_limit, corner_limit)) return set_v0(ctx, 0);
  Frame frame(rdram, ctx, 0x28);
  set_v0(ctx, any_face_visible(rdram, ctx, faces, height_class, view) ? 1 : 0);
}

}  // namespace game::scene
