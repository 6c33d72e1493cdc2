// Subdivided curves (kind 18): the point rules, the subdivision pass, the spawn, the update's random
// middle points and the draw along the subdivided chain.
#include "game/weapons/curves.h"

#include <array>
#include <cmath>

#include "game/console_call.h"
#include "game/scene/contract.h"
#include "game/weapons/effect_support.h"

namespace game::weapons {

namespace {

using namespace effects;
namespace cv = curve;
namespace cd = curve_data;

constexpr uint32_t kSubdivideCurvePass = 0x800E5BB8;
constexpr uint32_t kPointBytes = 12, kMatrixBytes = 68;
constexpr int32_t kPasses = 4;

using Vec = std::array<float, 3>;  // x, y, height, as the record holds them

Vec load(const uint8_t* rdram, uint32_t a) { return {rdf(rdram, a), rdf(rdram, a + 4), rdf(rdram, a + 8)}; }
void store(uint8_t* rdram, uint32_t a, const Vec& v) {
  for (uint32_t i = 0; i < 3; ++i) wrf(rdram, a + 4 * i, v[i]);
}

// The constants c1, c2 of a rule.
struct Rule {
  float c1, c2;
};
Rule rule_at(const uint8_t* rdram, uint32_t a) { return {rdf(rdram, a), rdf(rdram, a + 4)}; }

// The new point between p1 and p2: the lengths are those of p0-p1, p1-p2 and p2-p3.
Vec interior(const Vec& p0, const Vec& p1, const Vec& p2, const Vec& p3, float l0, float l1, float l2, Rule c) {
  Vec out{};
  for (int i = 0; i < 3; ++i) {
    const float a = p1[i] + (p1[i] - p0[i]) * ((l1 / l0) / c.c1);
    const float b = p2[i] + (p2[i] - p3[i]) * ((l1 / l2) / c.c1);
    out[i] = (a + b) / c.c2;
  }
  return out;
}
// The new point between p0 and p1 of the first segment.
Vec first(const Vec& p0, const Vec& p1, const Vec& p2, float l0, float l1, Rule c) {
  Vec out{};
  for (int i = 0; i < 3; ++i) {
    const float a = (2.0f * p0[i] + p1[i]) / c.c1;
    const float b = p1[i] + (p1[i] - p2[i]) * ((l0 / l1) / c.c1);
    out[i] = (a + b) / c.c2;
  }
  return out;
}
// The new point between p1 and p2 of the last segment.
Vec last(const Vec& p0, const Vec& p1, const Vec& p2, float l0, float l1, Rule c) {
  Vec out{};
  for (int i = 0; i < 3; ++i) {
    const float a = p1[i] + (p1[i] - p0[i]) * ((l1 / l0) / c.c1);
    const float b = (2.0f * p2[i] + p1[i]) / c.c1;
    out[i] = (a + b) / c.c2;
  }
  return out;
}

// The middle points drawn around S + (E - S) / k, in the order x, height, y for each.
void draw_middles(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t constants) {
  const float a = rdf(rdram, constants), k = rdf(rdram, constants + 4), b = rdf(rdram, constants + 8);
  const Vec s = load(rdram, r + cv::kStart), e = load(rdram, r + cv::kEnd);
  for (uint32_t m : {cv::kFirstMiddle, cv::kSecondMiddle}) {
    wrf(rdram, r + m, (((e[0] - s[0]) / k + s[0]) + rand_float(rdram, ctx, a)) - b);
    wrf(rdram, r + m + 8, ((e[2] - s[2]) / k + s[2]) + rand_float(rdram, ctx, b));
    wrf(rdram, r + m + 4, (((e[1] - s[1]) / k + s[1]) + rand_float(rdram, ctx, a)) - b);
  }
}

// The points the draw places (curvePointCounts entry 4), at most the draw's chain.
int32_t draw_count(const uint8_t* rdram) {
  const int32_t n = rds32(rdram, cd::kPointCounts + 16);
  return n > cv::kMaxDrawPoints ? cv::kMaxDrawPoints : n;
}

}  // namespace

void curveInteriorPoint(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, 0), l = arg(ctx, 1);
  store(rdram, arg(ctx, 2),
        interior(load(rdram, p), load(rdram, p + 12), load(rdram, p + 24), load(rdram, p + 36), rdf(rdram, l),
                 rdf(rdram, l + 4), rdf(rdram, l + 8), rule_at(rdram, cd::kInterior)));
}

void curveFirstPoint(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, 0), l = arg(ctx, 1);
  store(rdram, arg(ctx, 2),
        first(load(rdram, p), load(rdram, p + 12), load(rdram, p + 24), rdf(rdram, l), rdf(rdram, l + 4),
              rule_at(rdram, cd::kFirst)));
}

void curveLastPoint(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, 0), l = arg(ctx, 1);
  store(rdram, arg(ctx, 2),
        last(load(rdram, p), load(rdram, p + 12), load(rdram, p + 24), rdf(rdram, l), rdf(rdram, l + 4),
             rule_at(rdram, cd::kLast)));
}

// The counts come with the game data: a pass takes at most the points its local copy holds, and a
// chain of fewer than three points is left as it is.
void subdivideCurvePass(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t chain = arg(ctx, 0), pass = arg(ctx, 1);
  int32_t n = rds32(rdram, cd::kPointCounts + 4 * pass);
  if (n > cv::kMaxPassPoints) n = cv::kMaxPassPoints;
  if (n < 3) return;
  Frame frame(rdram, ctx, 0x340);
  const uint32_t copy = frame(0x10), lengths = frame(0x10 + kPointBytes * cv::kMaxPassPoints);
  const uint32_t count = static_cast<uint32_t>(n);
  const auto at = [](uint32_t base, uint32_t i) { return base + kPointBytes * i; };
  copy_words(rdram, copy, chain, kPointBytes * count);
  for (uint32_t i = 0; i + 1 < count; ++i) {
    const Vec a = load(rdram, at(copy, i)), b = load(rdram, at(copy, i + 1));
    const float dh = a[2] - b[2], dx = a[0] - b[0], dy = a[1] - b[1];
    wrf(rdram, lengths + 4 * i, root(rdram, ctx, (dh * dh + dx * dx) + dy * dy));
  }
  const auto point = [&](uint32_t i) { return load(rdram, at(copy, i)); };
  const auto length = [&](uint32_t i) { return rdf(rdram, lengths + 4 * i); };
  const Rule inner = rule_at(rdram, cd::kPassInterior), ends = rule_at(rdram, cd::kPassEnds);
  for (uint32_t i = 1; i + 3 <= count; ++i) {
    store(rdram, at(chain, 2 * i + 1),
          interior(point(i - 1), point(i), point(i + 1), point(i + 2), length(i - 1), length(i), length(i + 1), inner));
  }
  store(rdram, at(chain, 1), first(point(0), point(1), point(2), length(0), length(1), ends));
  store(rdram, at(chain, 2 * count - 3),
        last(point(count - 3), point(count - 2), point(count - 1), length(count - 3), length(count - 2), ends));
  for (uint32_t i = 0; i < count; ++i) store(rdram, at(chain, 2 * i), point(i));
}

void spawnObjectKind18(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t start = arg(ctx, 0), end = arg(ctx, 1), zone = arg(ctx, 2) & 0xFF;
  Frame frame(rdram, ctx, 0x30);
  const uint32_t r = spawn(rdram, ctx, kCurveKind, cv::kRecordBytes);
  if (r == 0) return;
  copy_vec3(rdram, r + cv::kStart, start);
  copy_vec3(rdram, r + cv::kEnd, end);
  draw_middles(rdram, ctx, r, cd::kSpawnDraws);
  wr8(rdram, r + cv::kZone, static_cast<uint8_t>(zone));
}

void objectKind18Update(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x30);
  draw_middles(rdram, ctx, arg(ctx, 0), cd::kUpdateDraws);
}

// The draw count is read again before every point, at most the chain's points; 0 or less places
// nothing.
void objectKind18Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x500);
  const uint32_t m = frame(0x20), chain = frame(0x68);
  const uint32_t zone = rd8(rdram, r + cv::kZone);
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, r + cv::kStart));
  quorl::set_fpr_f32(ctx, 14, rdf(rdram, r + cv::kStart + 4));
  const uint32_t mask = call(rdram, ctx, scene::kVisibleViewMask, {0, 0, cd::kSeenRadius, zone}) & 0xFF;
  if (mask == 0) return;
  copy_words(rdram, chain, r + cv::kStart, 4 * kPointBytes);
  for (int32_t pass = 0; pass < kPasses; ++pass) {
    call(rdram, ctx, kSubdivideCurvePass, {chain, static_cast<uint32_t>(pass)});
  }
  const uint32_t light = call(rdram, ctx, scene::kGetLightSetParam, {zone});
  for (int32_t i = 0; i < draw_count(rdram); ++i) {
    const uint32_t p = chain + kPointBytes * static_cast<uint32_t>(i);
    copy_words(rdram, m, cd::kMatrixTemplate, kMatrixBytes);
    call(rdram, ctx, kSetMatrixYawAndTranslation, {m, rd32(rdram, p), rd32(rdram, p + 8), rd32(rdram, p + 4)}, {0});
    const uint32_t s = rd32(rdram, cd::kModelScale);
    call(rdram, ctx, kScaleMatrix, {m, s, s, s});
    call(rdram, ctx, scene::kQueueModelForViews, {rd32(rdram, cd::kModel), light, m, 0}, {0, 0, mask});
  }
}

}  // namespace game::weapons
