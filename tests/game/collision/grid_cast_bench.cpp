// Segment cast speed: 10,000 casts of mixed lengths (100 to 12,000 units) in one cell against a
// brute-force reference that runs gridSegmentTest2D on every box of the cell and keeps the
// nearest hit.
//
// The layout makes the cast's sampled rule (the nearest hit among the boxes tested up to the
// first sample with a hit) and the plain nearest hit agree. The cell spans -16,000..16,000 in
// both axes, the widest whose offsets from its corner fit the grid's 16-bit arithmetic; 1,400
// boxes of at most 256 units stand on a lattice 1,750 apart, about four around each site with one
// centre (so that they share their buckets), and the casts start outside every box and stay
// inside the cell. With steps of at most 256 units every box a segment crosses is tested at the
// sample nearest its centre, and a box tested earlier lies less than 1,450 units ahead of its
// sample, so it cannot be farther than a box crossed before it. The program first checks that both
// give the same hit flag, entry and hit point for every cast (and fails otherwise); the cast must
// be at least 10 times as fast.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "game/collision/queries.h"
#include "tests/game/collision/grid_bench.h"
#include "tests/game/collision/grid_world.h"
#include "tests/support/call.h"

namespace {

using namespace gridtest;

constexpr int kBoxes = 1400, kCasts = 10000, kSites = 19;
constexpr int32_t kSpacing = 1750, kFirstSite = -15750;

struct Hit {
  bool found = false;
  uint32_t entry = 0;
  float x = 0, y = 0;
  bool operator==(const Hit&) const = default;
};

struct World {
  gametest::GameWorld w;
  std::vector<uint32_t> entries;
  std::vector<std::pair<uint32_t, uint32_t>> casts;  // start and end addresses
  uint32_t contact = 0, hit = 0, normal = 0;

  World() {
    prepare_grid(w);
    grid_level(w, {gametest::Zone{-16000, -16000, 16000, 16000}});
    // Around each site: a wide, a tall, a turned and a small box.
    const Box shapes[] = {{.x0 = -128, .x1 = 128, .y0 = -40, .y1 = 40},
                          {.x0 = -30, .x1 = 30, .y0 = -120, .y1 = 128},
                          {.x0 = -90, .x1 = 90, .y0 = -90, .y1 = 90, .heading = 0x2000},
                          {.x0 = -60, .x1 = 20, .y0 = -70, .y1 = 50, .heading = 0x5555}};
    for (int site = 0; site < kSites * kSites && entries.size() < kBoxes; ++site) {
      for (Box b : shapes) {
        if (entries.size() == kBoxes) break;
        b.x = static_cast<int16_t>(kFirstSite + kSpacing * (site % kSites));
        b.y = static_cast<int16_t>(kFirstSite + kSpacing * (site / kSites));
        entries.push_back(add_box(w, b));
      }
    }
    std::mt19937 rng(11);
    auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    while (casts.size() < kCasts) {
      const float sx = real(-15900, 15900), sy = real(-15900, 15900);
      // Away from every box: more than 200 from the nearest site.
      const float nx = std::round((sx - kFirstSite) / kSpacing) * kSpacing + kFirstSite;
      const float ny = std::round((sy - kFirstSite) / kSpacing) * kSpacing + kFirstSite;
      if (std::fabs(sx - nx) < 200 && std::fabs(sy - ny) < 200) continue;
      const float u = real(0, 1);
      const float length = u < 0.25f ? real(100, 500) : u < 0.75f ? real(500, 3000) : real(3000, 12000);
      const float angle = real(0, 6.2831853f);
      const float ex = sx + length * std::cos(angle), ey = sy + length * std::sin(angle);
      if (std::fabs(ex) > 15900 || std::fabs(ey) > 15900) continue;
      const uint32_t s = w.scratch(12), e = w.scratch(12);
      w.K(s, sx), w.K(s + 4, sy), w.K(e, ex), w.K(e + 4, ey);
      casts.push_back({s, e});
    }
    contact = w.scratch(gk::kBytes);
    hit = w.scratch(12);
    normal = w.scratch(12);
    set_vertical_test(w, false);
  }

  Hit cast(testsupport::Call& call, std::pair<uint32_t, uint32_t> c) {
    call.args({c.first, c.second, 0xFFFFFFFF, 0}).stack_arg(0, 0).stack_arg(1, 0).stack_arg(2, contact);
    call.run(game::collision::gridSegmentCast);
    if (call.v0() == 0) return {};
    return {true, w.mem.read_u16(contact + gk::kIndex), w.mem.read_f32(contact + gk::kPoint),
            w.mem.read_f32(contact + gk::kPoint + 4)};
  }
  Hit brute_force(testsupport::Call& call, std::pair<uint32_t, uint32_t> c) {
    const float sx = w.mem.read_f32(c.first), sy = w.mem.read_f32(c.first + 4);
    Hit best;
    float nearest = 0;
    for (uint32_t e : entries) {
      call.args({c.first, c.second, e, hit}).stack_arg(0, normal).run(game::collision::gridSegmentTest2D);
      if (call.v0() == 0) continue;
      const float hx = w.mem.read_f32(hit), hy = w.mem.read_f32(hit + 4);
      const float d2 = (sx - hx) * (sx - hx) + (sy - hy) * (sy - hy);
      if (!best.found || d2 < nearest) best = {true, e, hx, hy}, nearest = d2;
    }
    return best;
  }
};

World& world() {
  static World* w = new World;
  return *w;
}

void BM_gridSegmentCast(benchmark::State& state) {
  World& wd = world();
  testsupport::Call call(wd.w.mem, gametest::kStackTop);
  gridbench::time_each(state, wd.casts, [&](auto c) { return wd.cast(call, c).found; });
}

void BM_bruteForce(benchmark::State& state) {
  World& wd = world();
  testsupport::Call call(wd.w.mem, gametest::kStackTop);
  gridbench::time_each(state, wd.casts, [&](auto c) { return wd.brute_force(call, c).found; });
}

BENCHMARK(BM_gridSegmentCast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bruteForce)->Unit(benchmark::kMillisecond);

bool same_hits() {
  World& wd = world();
  testsupport::Call call(wd.w.mem, gametest::kStackTop);
  int hits = 0;
  for (size_t i = 0; i < wd.casts.size(); ++i) {
    const Hit grid = wd.cast(call, wd.casts[i]), plain = wd.brute_force(call, wd.casts[i]);
    if (!(grid == plain)) {
      std::printf("FAILED: cast %zu: the grid gives %d entry %u at (%g, %g), the brute force %d entry %u at (%g, %g)\n",
                  i, grid.found, grid.entry, grid.x, grid.y, plain.found, plain.entry, plain.x, plain.y);
      return false;
    }
    hits += grid.found;
  }
  std::printf("%d casts, %d hits, the same in both\n", kCasts, hits);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!same_hits()) return 1;
  return gridbench::run_and_compare(argc, argv, "BM_gridSegmentCast", "BM_bruteForce", 10.0);
}
