// Texture image speed: one textureImageUpdate over 200 live dots (none reborn, each stamping its
// thirteen bytes) against a reference that makes the same moves and stamps into a plain host array
// and copies it out, without the console accessors. The update should stay within 3 times the
// reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "game/console_call.h"
#include "game/gameplay/processes.h"
#include "game/weapons/texture_image.h"
#include "runtime/float_convert.h"
#include "runtime/sections.h"
#include "tests/game/objects/ribbon_world.h"
#include "tests/support/call.h"

namespace {

namespace wp = game::weapons;
namespace td = game::weapons::texture_dot;

constexpr int kDots = 200;
constexpr uint32_t kImageBytes = 2048;

struct Dot {
  float x, y, step_x, step_y, brightness, fade;
};

// Dots spread over the field's inside, rising slowly and wrapping sideways, bright for ever.
Dot dot_of(int i) {
  return {static_cast<float>(i % 60) + 2.25f, static_cast<float>(i % 28) + 2.5f, 0.125f, 0.0f,
          static_cast<float>(60 + i % 150), 0.0f};
}

struct World {
  gametest::GameWorld w;
  uint32_t record = 0, image = 0;

  World() {
    ribbontest::math_constants(w);
    w.start_processes();
    w.mem.write_u32(wp::kDotBrightnessRange, 7);
    w.mem.write_u32(wp::kDotsAnimated, kDots);
    w.K(wp::kDotWrapAdd, 64.0f);
    w.K(wp::kDotWrapAt, 64.0f);
    w.K(wp::kDotGlow1, 4.0f);
    w.K(wp::kDotGlow2, 8.0f);
    image = w.scratch(kImageBytes);
    w.run(0x800D9900, {image});  // startTextureImageProcess
    record = w.mem.read_u16(game::kProcessPendingHead) * game::kProcessRecordSize + game::kProcessPool;
    for (int i = 0; i < kDots; ++i) {
      const Dot d = dot_of(i);
      const uint32_t a = wp::kTextureDots + td::kBytes * static_cast<uint32_t>(i);
      const float v[6] = {d.x, d.y, d.step_x, d.step_y, d.brightness, d.fade};
      for (uint32_t k = 0; k < 6; ++k) w.K(a + 4 * k, v[k]);
    }
  }
};

void BM_textureImageUpdate(benchmark::State& state) {
  World world;
  testsupport::Call call(world.w.mem, gametest::kStackTop);
  quorl_func* update = get_function(0x800D97EC);
  for (auto _ : state) {
    call.args({world.record});
    update(world.w.rdram(), &call.ctx());
  }
  uint32_t stamped = 0;
  for (uint32_t k = 0; k < kImageBytes; ++k) stamped += world.w.mem.read_u8(world.image + k) != 0;
  if (stamped < kDots) state.SkipWithError("the dots were not stamped");
}

// The same moves and stamps on host floats and a host array.
void add(std::array<uint8_t, kImageBytes>& field, int at, int amount) {
  if (at < 0 || at >= static_cast<int>(kImageBytes)) return;
  const int sum = field[static_cast<size_t>(at)] + amount;
  field[static_cast<size_t>(at)] = static_cast<uint8_t>(sum >= 256 ? 255 : sum);
}

void BM_reference(benchmark::State& state) {
  std::array<Dot, kDots> dots;
  for (int i = 0; i < kDots; ++i) dots[static_cast<size_t>(i)] = dot_of(i);
  std::array<uint8_t, kImageBytes> field{}, image{};
  const float wrap_add = 64.0f, wrap_at = 64.0f, glow1 = 4.0f, glow2 = 8.0f;
  for (auto _ : state) {
    field.fill(0);
    for (Dot& d : dots) {
      d.brightness += d.fade;
      d.x += d.step_x;
      if (d.x < 0.0f) d.x += wrap_add;
      if (d.x >= wrap_at) d.x -= wrap_at;
      d.y += d.step_y;
      const int c = quorl::trunc_w_s(d.x) + 64 * quorl::trunc_w_s(d.y);
      if (c >= 0 && c < static_cast<int>(kImageBytes)) {
        uint8_t& centre = field[static_cast<size_t>(c)];
        const int v = quorl::trunc_w_s(static_cast<float>(centre) + d.brightness);
        centre = static_cast<uint8_t>(v >= 256 ? 255 : v);
      }
      const int near = quorl::trunc_w_s((d.brightness * glow1) / glow2);
      for (int o : {1, -1, 64, -64}) add(field, c + o, near);
      const int far = quorl::trunc_w_s(d.brightness / glow1);
      for (int o : {2, -2, 128, -128, 65, 63, -63, -65}) add(field, c + o, far);
    }
    std::memcpy(image.data(), field.data(), kImageBytes);
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_textureImageUpdate)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_reference)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
