// Overlap query speed: 10,000 gridQueryOverlap calls on a cell of 30,000 x 30,000 holding 1,400
// registered boxes, against a brute-force reference that pair-tests the queried entry against
// every entry of the cell. The boxes have radii of at most 200, so overlapping centres lie at most
// 400 apart, below the layers' offset of 512: every pair that close shares a bucket of some
// layer, and the query finds every overlap. The program first checks that both give the same
// records for every query (and fails otherwise); the grid must be at least 10 times as fast.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <vector>

#include "game/collision/queries.h"
#include "game/collision/shapes.h"
#include "tests/game/collision/grid_bench.h"
#include "tests/game/collision/grid_world.h"
#include "tests/support/call.h"

namespace {

using namespace gridtest;

constexpr int kBoxes = 1400, kQueries = 10000;

struct World {
  gametest::GameWorld w;
  std::vector<uint32_t> entries;  // registered, in the cell
  std::vector<uint32_t> queried;  // the entry of each query
  uint32_t buf = 0, normal = 0, side = 0;

  World() {
    prepare_grid(w);
    grid_level(w, {gametest::Zone{0, 0, 30000, 30000}});
    std::mt19937 rng(7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    while (entries.size() < kBoxes) {
      // Half extents up to 140: radius at most 140 + 3 * 140 / 8 = 192.
      const int16_t hx = static_cast<int16_t>(pick(10, 140)), hy = static_cast<int16_t>(pick(10, 140));
      const uint32_t e = add_box(w, {.x = static_cast<int16_t>(pick(200, 29800)), .y = static_cast<int16_t>(pick(200, 29800)),
                                     .x0 = static_cast<int16_t>(-hx), .x1 = hx, .y0 = static_cast<int16_t>(-hy), .y1 = hy,
                                     .heading = static_cast<uint16_t>(pick(0, 1) == 0 ? 0 : pick(0, 0xFFFF))});
      if (e != kNone) entries.push_back(e);
    }
    for (int i = 0; i < kQueries; ++i) queried.push_back(entries[static_cast<size_t>(pick(0, kBoxes - 1))]);
    buf = w.scratch(gk::kBytes * gk::kMax);
    normal = w.scratch(8);
    side = w.scratch(4);
    set_vertical_test(w, false);
  }

  uint32_t query(testsupport::Call& call, uint32_t q) {
    call.args({q, 0xFFFFFFFF, buf, 0}).stack_arg(0, 0).run(game::collision::gridQueryOverlap);
    return static_cast<uint32_t>(call.v0());
  }
  // Every entry of the cell that overlaps q.
  std::set<uint32_t> brute_force(testsupport::Call& call, uint32_t q) {
    std::set<uint32_t> out;
    const game::collision::GridPairProbe probe = game::collision::grid_pair_probe(w.rdram(), q);
    for (uint32_t m : entries) {
      if (m != q && game::collision::grid_pair_test(w.rdram(), &call.ctx(), probe, m, normal, side)) out.insert(m);
    }
    return out;
  }
};

World& world() {
  static World* w = new World;
  return *w;
}

void BM_gridQueryOverlap(benchmark::State& state) {
  World& wd = world();
  testsupport::Call call(wd.w.mem, gametest::kStackTop);
  gridbench::time_each(state, wd.queried, [&](uint32_t q) { return wd.query(call, q); });
}

void BM_bruteForce(benchmark::State& state) {
  World& wd = world();
  testsupport::Call call(wd.w.mem, gametest::kStackTop);
  gridbench::time_each(state, wd.queried, [&](uint32_t q) { return wd.brute_force(call, q).size(); });
}

BENCHMARK(BM_gridQueryOverlap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bruteForce)->Unit(benchmark::kMillisecond);

// Both find the same entries for every query.
bool same_records() {
  World& wd = world();
  testsupport::Call call(wd.w.mem, gametest::kStackTop);
  size_t total = 0;
  for (uint32_t q : wd.queried) {
    const uint32_t n = wd.query(call, q);
    std::set<uint32_t> found;
    for (uint32_t i = 0; i < n; ++i) found.insert(wd.w.mem.read_u16(wd.buf + gk::kBytes * i + gk::kIndex));
    if (found != wd.brute_force(call, q) || n >= gk::kMax) {
      std::printf("FAILED: the query of entry %u finds %u records, the brute force %zu\n", q, n,
                  wd.brute_force(call, q).size());
      return false;
    }
    total += n;
  }
  std::printf("%d queries, %zu records, the same in both\n", kQueries, total);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!same_records()) return 1;
  return gridbench::run_and_compare(argc, argv, "BM_gridQueryOverlap", "BM_bruteForce", 10.0);
}
