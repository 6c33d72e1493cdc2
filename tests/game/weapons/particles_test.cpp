// Particles and bursts on the real process pool, generator, math library and spawner, run frame by
// frame through the real update and draw passes, with recorders for the view mask and the model
// queues: the vertex bounds and centres of model parts, the words and random draws of a spawn in
// each mode, each burst's draws and emitParticles arguments part by part, the lifetimes, the trail
// and the three draw paths.
#include "game/weapons/particles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "game/scene/contract.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_spawner.h"
#include "tests/game/weapons/effect_world.h"
#include "tests/support/synthetic_game.h"

namespace {
namespace particles_test {

using namespace effecttest;
namespace wp = game::weapons;
namespace bp = game::weapons::burst_particle;
namespace scene = game::scene;

constexpr uint32_t kModelPartCentre = 0x800D9C38;
constexpr uint32_t kSetMatrixEulerRotation = 0x8009F090, kSetMatrixTranslation = 0x8009EF30;
constexpr uint32_t kBuildObjectMatrix = 0x8009FCCC;
constexpr uint32_t kModel187 = 0x80400300;
constexpr uint32_t kGEndDl = 0xDF000000, kGTri1 = 0x05020406, kGDl = 0xDE000000;

using Command = std::pair<uint32_t, uint32_t>;
using Vertex = std::array<int16_t, 3>;  // the console's x, up, z

// What emitParticles was given: its seventeen arguments.
struct Emitted {
  std::array<uint32_t, 4> a;
  std::array<uint32_t, 13> stack;
};

class Particles : public EffectWorld {
 protected:
  void SetUp() override {
    stood_in.clear();
    EffectWorld::SetUp();
    for (uint32_t k = 0; k < 3; ++k) {
      K(wp::kBoundsMinStart + 4 * k, 1000.0f * static_cast<float>(k + 1));
      K(wp::kBoundsMaxStart + 4 * k, -500.0f * static_cast<float>(k + 1));
    }
    K(wp::kPartCentreDivisor, 2.0f);
    K(wp::kEmitCentreDivisor, 4.0f);
    identity(wp::kEmitMatrixTemplate, false);  // 64 bytes, the divisor follows
    identity(wp::kParticleMatrixTemplate);
    K(wp::kHopRange, 2.0f);
    K(wp::kHopBase, 3.0f);
    K(wp::kHopVertical, 0.5f);
    K(wp::kHopHorizontal, 0.25f);
    K(wp::kLaunchFactor, 8.0f);
    K(wp::kHopLowering, 5.0f);
    K(wp::kParticleGravity, 0.5f);
    K(wp::kSpeedOverParts, 1.5f);
    K(wp::kSpeedOverPartsTinted, 2.5f);
    K(wp::kSpeedBurst, 3.5f);
    K(wp::kSpeedTrailBurst, 4.5f);
    // The trail: a point light that outlives the tests.
    words(wp::kParticleTrailEffect, {3, 0x01020304, 1000});
    mem.write_u32(wp::kModel187Word, kModel187);
    mask = &fake(scene::kVisibleViewMask).returns(0x106);
    position = point(100.0f, 200.0f, 50.0f);
    fresh_pool();
  }

  // An identity MatrixF, with a cache word of 0 when asked.
  void identity(uint32_t m, bool cache = true) {
    for (uint32_t e = 0; e < 16; ++e) K(m + 4 * e, e % 5 == 0 ? 1.0f : 0.0f);
    if (cache) mem.write_u32(m + 64, 0);
  }
  uint32_t vertices(const std::vector<Vertex>& vs) {
    const uint32_t a = scratch(16 * static_cast<uint32_t>(vs.size()) + 16);
    for (uint32_t i = 0; i < vs.size(); ++i) {
      halves(a + 16 * i, {static_cast<uint16_t>(vs[i][0]), static_cast<uint16_t>(vs[i][1]),
                          static_cast<uint16_t>(vs[i][2])});
    }
    return a;
  }
  static Command vtx(uint32_t at, uint32_t count) { return {0x01000000 | count << 12 | 2 * count, at}; }
  // A display list of the commands and its G_ENDDL.
  uint32_t display_list(const std::vector<Command>& commands) {
    const uint32_t dl = scratch(8 * static_cast<uint32_t>(commands.size()) + 8);
    uint32_t a = dl;
    for (const Command& c : commands) {
      words(a, {c.first, c.second});
      a += 8;
    }
    words(a, {kGEndDl, 0});
    return dl;
  }
  // A model record (its first word the ModelPartList) of parts with these display lists.
  uint32_t model(const std::vector<uint32_t>& lists) {
    const uint32_t parts = scratch(12 * static_cast<uint32_t>(lists.size()) + 4);
    for (uint32_t i = 0; i < lists.size(); ++i) mem.write_u32(parts + 12 * i + 8, lists[i]);
    const uint32_t list = scratch(8);
    mem.write_u32(list, parts);
    mem.write_u8(list + 4, static_cast<uint8_t>(lists.size()));
    const uint32_t record = scratch(4);
    mem.write_u32(record, list);
    return record;
  }
  uint32_t part(uint32_t model_record, uint32_t i) const {
    return mem.read_u32(mem.read_u32(model_record)) + 12 * i;
  }
  // The display list of a part with one vertex at the origin.
  uint32_t plain_list() { return display_list({vtx(vertices({{0, 0, 0}}), 1)}); }

  // emitParticles with its arguments: angles A, B, C; spins; heading; elevation end and start;
  // speed; model; draw parameter; flags; colour.
  struct Spawn {
    uint32_t a = 0, b = 0, c = 0, spin_a = 0, spin_b = 0, heading = 0, end = 0x2000, start = 0;
    float speed = 1.0f;
    uint32_t model = 0, draw_parameter = 0, flags = 0, red = 0, green = 0, blue = 0;
  };
  void emit(const Spawn& s) {
    run(wp::kEmitParticles, {position, 0x305, s.a, s.b},
        {s.c, s.spin_a, s.spin_b, s.heading, s.end, s.start, bits(s.speed), s.model, s.draw_parameter, s.flags,
         s.red, s.green, s.blue});
  }
  uint32_t emitted() { return pending().back(); }
  float f(uint32_t a) const { return mem.read_f32(a); }
  std::array<float, 3> vec(uint32_t a) const { return {f(a), f(a + 4), f(a + 8)}; }

  // A live particle written field by field.
  uint32_t particle(std::array<float, 3> at, std::array<float, 3> velocity, uint8_t flags, uint32_t model = 0) {
    const uint32_t r = place_process(wp::kBurstParticleKind);
    for (uint32_t k = 0; k < 3; ++k) {
      K(r + bp::kPosition + 4 * k, at[k]);
      K(r + bp::kOffset + 4 * k, -1.0f * static_cast<float>(k + 1));
      K(r + bp::kVelocity + 4 * k, velocity[k]);
    }
    halves(r + bp::kAngleA, {0xFF00, 0x1000, 0x2222, 0x0200, 0x0300});
    bytes(r + bp::kDrawParameter, {7, flags, 5, 10, 20, 30});
    mem.write_u32(r + bp::kModel, model);
    return r;
  }
  bool alive(uint32_t r) const { return mem.read_u32(r) != 0; }
  uint32_t plain_part() { return part(model({plain_list()}), 0); }

  // Keeps what emitParticles is given, then runs it.
  std::vector<Emitted> emits;
  std::function<void()> on_emit;
  void watch_emits() {
    fake(wp::kEmitParticles).does([this](uint8_t* rdram, quorl_context* ctx) {
      Emitted e{};
      for (int i = 0; i < 4; ++i) e.a[i] = quorl::arg_u32(ctx, quorl::r_a0 + i);
      const uint32_t sp = quorl::arg_u32(ctx, quorl::r_sp);
      for (uint32_t i = 0; i < 13; ++i) e.stack[i] = mem.read_u32(sp + 0x10 + 4 * i);
      emits.push_back(e);
      wp::emitParticles(rdram, ctx);
      if (on_emit) on_emit();
    });
  }
  // The names of the draws and emitParticles calls, in order.
  static std::vector<std::string> sequence() {
    std::vector<std::string> out;
    for (const Seen& s : calls()) {
      if (s.name == "randInt" || s.name == "randFloat" || s.name == "emitParticles") out.push_back(s.name);
    }
    return out;
  }

  Recorder* mask = nullptr;
  uint32_t position = 0;
};

TEST_F(Particles, CentresComeFromTheVertexRunsOfTheDisplayListOnly) {
  const uint32_t run_a = vertices({{10, -4, 6}, {-2, 8, 30}, {4, 0, -12}});
  const uint32_t far = vertices({{900, 900, 900}});
  const uint32_t branch = display_list({vtx(far, 1)});
  struct Case {
    const char* what;
    std::vector<Command> commands;
    std::array<float, 3> centre;  // x, y, height
  };
  const Case cases[] = {
      // x from -2 to 10, y (the console's z) from -12 to 30, height (up) from -4 to 8.
      {"one run", {vtx(run_a, 3)}, {4.0f, 9.0f, 2.0f}},
      {"runs around a triangle, a branch and an empty run",
       {vtx(run_a, 3), {kGTri1, 0}, {kGDl, branch}, vtx(far, 0), vtx(vertices({{50, -20, 0}}), 1)},
       {24.0f, 9.0f, -6.0f}},
      {"no G_VTX: the start corners", {{kGTri1, 0}, {kGDl, branch}}, {250.0f, 500.0f, 750.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t m = model({display_list(c.commands)});
    const uint32_t out = scratch(12);
    run(kModelPartCentre, {part(m, 0), out});
    EXPECT_EQ(vec(out), c.centre);
    // emitParticles divides by its own divisor and keeps the negated centre as the drawing offset.
    fresh_pool();
    emit({.model = part(m, 0)});
    const uint32_t r = emitted();
    EXPECT_EQ(vec(r + bp::kOffset), (std::array<float, 3>{-c.centre[0] / 2, -c.centre[1] / 2, -c.centre[2] / 2}));
  }
  // A run of no vertices or fewer leaves the corners.
  const uint32_t corners = scratch(24);
  for (int32_t n : {0, -1}) {
    words(corners, {bits(5), bits(5), bits(5), bits(6), bits(6), bits(6)});
    run(0x800D9B50, {corners, corners + 12, run_a, static_cast<uint32_t>(n)});
    EXPECT_EQ(vec(corners), (std::array<float, 3>{5, 5, 5}));
    EXPECT_EQ(vec(corners + 12), (std::array<float, 3>{6, 6, 6}));
  }
}

TEST_F(Particles, NormalSpawnWritesItsWordsTurnedAboutTheCentreWithTwoDraws) {
  const uint32_t m = model({display_list({vtx(vertices({{10, -4, 6}, {-2, 8, 30}, {4, 0, -12}}), 3)})});
  emit({.a = 0x1000, .b = 0x2000, .c = 0x3000, .spin_a = 0x12345, .spin_b = 0x0678, .heading = 0x8000,
        .end = 0x2AAB, .start = 0x1556, .speed = 1.5f, .model = part(m, 0), .draw_parameter = 0x1FF,
        .flags = 0x101, .red = 0, .green = 0, .blue = 0});
  const uint32_t r = emitted();
  ASSERT_EQ(draws.size(), 2u);
  ASSERT_TRUE(draws[0].is_int && draws[1].is_int);
  const uint32_t h = (0x8000 + (draws[0].value & 0x1FFF) - 0x1000) & 0xFFFF;
  const uint32_t e = 0x1556 + draws[1].value % (0x2AAB - 0x1556);
  // Velocity: x and y from the heading and the sine of the elevation times the speed, the vertical
  // from its cosine alone.
  const float out = sine(e) * 8.0f;
  EXPECT_EQ(vec(r + bp::kVelocity),
            (std::array<float, 3>{(out * sine(h)) * 1.5f, (out * cosine(h)) * 1.5f, 8.0f * cosine(e)}));
  // The centre (2, 4.5, 1) turned by the angles C, B, A moves the particle.
  const uint32_t matrix = scratch(68), centre = point(2.0f, 4.5f, 1.0f), turned = scratch(12);
  identity(matrix);
  run(kSetMatrixEulerRotation, {matrix, 0x3000, 0x2000, 0x1000});
  run(0x8009F288, {matrix, centre, turned});
  EXPECT_EQ(vec(r + bp::kPosition), (std::array<float, 3>{100.0f + f(turned), 200.0f + f(turned + 4),
                                                          50.0f + f(turned + 8)}));
  EXPECT_EQ(vec(r + bp::kOffset), (std::array<float, 3>{-2.0f, -4.5f, -1.0f}));
  EXPECT_EQ(mem.read_u16(r + bp::kAngleA), 0x1000u);
  EXPECT_EQ(mem.read_u16(r + bp::kAngleB), 0x2000u);
  EXPECT_EQ(mem.read_u16(r + bp::kAngleC), 0x3000u);
  EXPECT_EQ(mem.read_u16(r + bp::kSpinA), 0x2345u);
  EXPECT_EQ(mem.read_u16(r + bp::kSpinB), 0x0678u);
  EXPECT_EQ(mem.read_u8(r + bp::kDrawParameter), 0xFFu);
  EXPECT_EQ(mem.read_u8(r + bp::kFlags), 0x01u) << "no tint for (0, 0, 0)";
  EXPECT_EQ(mem.read_u8(r + bp::kZone), 5u);
  EXPECT_EQ(mem.read_u32(r + bp::kModel), part(m, 0));
  EXPECT_EQ(mem.read_bytes(r + bp::kTint, 3), (std::vector<uint8_t>{0xA5, 0xA5, 0xA5}));

  // Any colour component sets the tint; without a model the offset is zero.
  fresh_pool();
  emit({.blue = 0x101});
  const uint32_t t = emitted();
  EXPECT_EQ(mem.read_u8(t + bp::kFlags), bp::kTinted);
  EXPECT_EQ(mem.read_bytes(t + bp::kTint, 3), (std::vector<uint8_t>{0, 0, 1}));
  EXPECT_EQ(vec(t + bp::kOffset), (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(vec(t + bp::kPosition), (std::array<float, 3>{100.0f, 200.0f, 50.0f}));

  // With the pool full nothing is written or drawn.
  fresh_pool();
  fill_pool();
  const std::vector<uint32_t> before = pool_words();
  emit({.model = part(m, 0), .flags = bp::kHopping, .red = 1});
  EXPECT_TRUE(pool_words() == before);
  EXPECT_TRUE(draws.empty());
}

TEST_F(Particles, EqualElevationEndsRaiseTheConsoleBreak) {
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        emit({.end = 0x1000, .start = 0x1000});
      },
      testing::ExitedWithCode(1), "Encountered break at original vram 0x800D9F34");
}

TEST_F(Particles, HoppingSpawnDrawsVerticalXAndYThenLowersTheHeight) {
  script = {1.0f, 0.5f, 0.25f, 2.0f};
  emit({.heading = 0x4000, .speed = 100.0f, .flags = bp::kHopping});
  const uint32_t r = emitted();
  std::vector<float> ranges;
  for (const Draw& d : draws) ranges.push_back(d.is_int ? -1.0f : d.range);
  EXPECT_EQ(ranges, (std::vector<float>{-1, -1, 2.0f, 2.0f, 2.0f, 5.0f}));
  const uint32_t h = (0x4000 + (draws[0].value & 0x1FFF) - 0x1000) & 0xFFFF;
  // (3 + draw) x the factors; the speed is not used; the elevation drawn but not used.
  EXPECT_EQ(vec(r + bp::kVelocity), (std::array<float, 3>{(3.0f + 0.5f) * (0.25f * sine(h)),
                                                          (3.0f + 0.25f) * (0.25f * cosine(h)), (3.0f + 1.0f) * 0.5f}));
  EXPECT_EQ(f(r + bp::kPosition + 8), 50.0f - 2.0f);
}

TEST_F(Particles, EachBurstDrawsPerPartThenEmitsWithItsArguments) {
  watch_emits();
  const uint32_t m = model({plain_list(), plain_list(), plain_list()});
  using Args = std::array<uint32_t, 17>;
  auto aimed = [&](uint32_t i, uint32_t spin_a, uint32_t spin_b, float speed, std::array<uint32_t, 3> colour) {
    return Args{position, 3, 0, 0x1234, 0, spin_a, spin_b, 0x5555, 0x2AAB, 0x1556, bits(speed), part(m, i), 0x1FF,
                0, colour[0], colour[1], colour[2]};
  };
  struct Case {
    const char* what;
    std::function<void()> burst;
    std::vector<uint32_t> ints;  // randInt's answers in turn
    std::vector<std::string> sequence;
    std::vector<Args> emitted;
  };
  const std::string R = "randInt", E = "emitParticles";
  const Case cases[] = {
      // Spins modulo 1280, heading modulo 65535, then the trail draw: low three bits 0 leave one.
      {"particleBurst with flags 0",
       [&] { run(wp::kParticleBurst, {m, position, 0x11234, 0x103}, {0x1FF, 0x100, 0x101, 2, 3}); },
       {1300, 2561, 65536, 8, 0, 0, 5, 6, 65535, 9, 0, 0, 7, 8, 9, 16, 0, 0},
       {R, R, R, R, E, R, R, R, R, R, R, E, R, R, R, R, R, R, E, R, R},
       {{position, 3, 0, 0x1234, 0, 20, 1, 1, 0x2000, 0, bits(3.5f), part(m, 0), 0x1FF, 2, 1, 2, 3},
        {position, 3, 0, 0x1234, 0, 5, 6, 0, 0x2000, 0, bits(3.5f), part(m, 1), 0x1FF, 0, 1, 2, 3},
        {position, 3, 0, 0x1234, 0, 7, 8, 9, 0x2000, 0, bits(3.5f), part(m, 2), 0x1FF, 2, 1, 2, 3}}},
      {"particleBurst with flags", [&] { run(wp::kParticleBurst, {m, position, 0x1234, 3}, {0, 0x41, 0, 0, 0}); },
       {1, 2, 3, 0, 0, 4, 5, 6, 0, 0, 7, 8, 9, 0, 0},
       {R, R, R, E, R, R, R, R, R, E, R, R, R, R, R, E, R, R},
       {{position, 3, 0, 0x1234, 0, 1, 2, 3, 0x2000, 0, bits(3.5f), part(m, 0), 0, 0x41, 0, 0, 0},
        {position, 3, 0, 0x1234, 0, 4, 5, 6, 0x2000, 0, bits(3.5f), part(m, 1), 0, 0x41, 0, 0, 0},
        {position, 3, 0, 0x1234, 0, 7, 8, 9, 0x2000, 0, bits(3.5f), part(m, 2), 0, 0x41, 0, 0, 0}}},
      // A part flies when its parity draw is odd; its spins follow; no heading draw.
      {"particleBurstOverParts", [&] { run(wp::kParticleBurstOverParts, {m, position, 0x1234, 3}, {0x5555, 0x1FF}); },
       {2, 3, 1281, 1282, 0, 0, 5, 10, 20, 0, 0},
       {R, R, R, R, E, R, R, R, R, R, E, R, R},
       {aimed(1, 1, 2, 1.5f, {0, 0, 0}), aimed(2, 10, 20, 1.5f, {0, 0, 0})}},
      {"particleBurstOverPartsTinted",
       [&] { run(wp::kParticleBurstOverPartsTinted, {m, position, 0x1234, 3}, {0x5555, 0x1FF, 0x107, 8, 9}); },
       {1, 1281, 1282, 0, 0, 4, 7, 9, 11, 0, 0},
       {R, R, R, E, R, R, R, R, R, R, E, R, R},
       {aimed(0, 1, 2, 2.5f, {7, 8, 9}), aimed(2, 9, 11, 2.5f, {7, 8, 9})}},
      {"trailParticleBurst", [&] { run(wp::kTrailParticleBurst, {position, 0x103, 2}); },
       {1, 2, 3, 0, 0, 4, 5, 6, 0, 0},
       {R, R, R, E, R, R, R, R, R, E, R, R},
       {{position, 3, 0, 0, 0, 1, 2, 3, 0x2000, 0, bits(4.5f), 0, 0, 2, 0, 0, 0},
        {position, 3, 0, 0, 0, 4, 5, 6, 0x2000, 0, bits(4.5f), 0, 0, 2, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_pool();
    emits.clear();
    ints.assign(c.ints.begin(), c.ints.end());
    c.burst();
    EXPECT_EQ(sequence(), c.sequence);
    EXPECT_TRUE(ints.empty());
    ASSERT_EQ(emits.size(), c.emitted.size());
    const std::vector<uint32_t> made = pending();
    ASSERT_EQ(made.size(), c.emitted.size());
    for (size_t i = 0; i < emits.size(); ++i) {
      Args got{};
      std::copy(emits[i].a.begin(), emits[i].a.end(), got.begin());
      std::copy(emits[i].stack.begin(), emits[i].stack.end(), got.begin() + 4);
      const Args& want = c.emitted[i];
      EXPECT_EQ(got, want) << "particle " << i;
      // The spawned record's spins, model and flags.
      const uint32_t r = made[i];
      EXPECT_EQ(mem.read_u16(r + bp::kSpinA), want[5]);
      EXPECT_EQ(mem.read_u16(r + bp::kSpinB), want[6]);
      EXPECT_EQ(mem.read_u32(r + bp::kModel), want[11]);
      EXPECT_EQ(mem.read_u8(r + bp::kFlags), (want[13] | (want[14] + want[15] + want[16] != 0 ? bp::kTinted : 0)));
    }
  }
}

TEST_F(Particles, BurstsKeepTheirDrawsWhenThePoolIsFullAndRereadThePartCount) {
  watch_emits();
  const uint32_t m = model({plain_list(), plain_list(), plain_list()});
  fill_pool();
  run(wp::kParticleBurst, {m, position, 0, 3}, {0, 0, 0, 0, 0});
  EXPECT_EQ(draws.size(), 12u) << "spin A, spin B, heading and the trail draw for each part";
  EXPECT_EQ(emits.size(), 3u);
  EXPECT_EQ(sequence().back(), "emitParticles") << "emitParticles draws nothing without a record";

  // A part count lowered by the first particle ends the burst.
  fresh_pool();
  emits.clear();
  on_emit = [&] { mem.write_u8(mem.read_u32(m) + 4, 1); };
  run(wp::kParticleBurst, {m, position, 0, 3}, {0, 0x41, 0, 0, 0});
  EXPECT_EQ(emits.size(), 1u);

  // No particles for a count not above 0 or an empty part list.
  on_emit = nullptr;
  fresh_pool();
  emits.clear();
  run(wp::kTrailParticleBurst, {position, 3, 0});
  run(wp::kTrailParticleBurst, {position, 3, 0xFFFFFFFF});
  mem.write_u8(mem.read_u32(m) + 4, 0);
  run(wp::kParticleBurst, {m, position, 0, 3}, {0, 0, 0, 0, 0});
  run(wp::kParticleBurstOverParts, {m, position, 0, 3}, {0, 0});
  EXPECT_TRUE(emits.empty());
  EXPECT_TRUE(draws.empty());
}

TEST_F(Particles, NormalParticlesFallUnderGravityAndDieAtRandomOrAtTheGround) {
  const uint32_t r = particle({10, 20, 5}, {1, 2, 1}, 0);
  updates();  // rising at 0.5: no draw
  EXPECT_TRUE(draws.empty());
  EXPECT_EQ(vec(r + bp::kPosition), (std::array<float, 3>{11, 22, 5.5f}));
  EXPECT_EQ(vec(r + bp::kVelocity), (std::array<float, 3>{1, 2, 0.5f}));
  // A and B turn by their spins (16-bit wrap), C stays.
  EXPECT_EQ((std::array<uint32_t, 3>{mem.read_u16(r + bp::kAngleA), mem.read_u16(r + bp::kAngleB),
                                     mem.read_u16(r + bp::kAngleC)}),
            (std::array<uint32_t, 3>{0x0100, 0x1300, 0x2222}));
  updates();  // a vertical velocity of 0 is not falling
  EXPECT_TRUE(draws.empty());
  ints = {9};
  updates();  // falling: a draw whose low three bits are not 0
  EXPECT_EQ(draws.size(), 1u);
  EXPECT_TRUE(alive(r));
  ints = {8};
  updates();
  EXPECT_FALSE(alive(r)) << "died at random, high above the ground";

  // A survivor of the draw dies on the first frame at height 0.
  fresh_pool();
  const uint32_t low = particle({0, 0, 1.5f}, {0, 0, 0}, 0);
  ints = {1, 1};
  updates();
  EXPECT_TRUE(alive(low));
  updates();
  EXPECT_FALSE(alive(low));
  EXPECT_EQ(draws.size(), 2u);

  // Only the flags of 0x4A spare a falling particle the draw.
  struct Case {
    uint8_t flags;
    size_t draws;
    bool dies;
  };
  for (const Case c : {Case{bp::kTrail, 0, false}, Case{bp::kModel187, 0, false}, Case{bp::kHopping, 1, false},
                       Case{bp::kTinted, 1, true}}) {
    SCOPED_TRACE(static_cast<int>(c.flags));
    fresh_pool();
    const uint32_t p = particle({0, 0, 100}, {0, 0, -1}, c.flags);
    ints = {8};
    updates();
    EXPECT_EQ(draws.size(), c.draws);
    EXPECT_EQ(alive(p), !c.dies);
  }
}

TEST_F(Particles, FlagOneDiesOnItsFirstFallingFrameAndHoppersKeepTheirVerticalSpeed) {
  const uint32_t r = particle({0, 0, 100}, {0, 0, 1}, bp::kDiesFalling);
  updates();
  updates();
  EXPECT_TRUE(alive(r));
  updates();
  EXPECT_FALSE(alive(r));
  EXPECT_TRUE(draws.empty());

  // A hopper's draw turns it when its low four bits are 0; no gravity, no death while falling.
  fresh_pool();
  const uint32_t h = particle({0, 0, 7}, {1, 2, -3}, bp::kHopping);
  ints = {16, 1};
  updates();
  EXPECT_EQ(vec(h + bp::kVelocity), (std::array<float, 3>{-1, -2, -3}));
  EXPECT_EQ(vec(h + bp::kPosition), (std::array<float, 3>{-1, -2, 4}));
  updates();
  EXPECT_EQ(vec(h + bp::kVelocity), (std::array<float, 3>{-1, -2, -3}));
  EXPECT_EQ(vec(h + bp::kPosition), (std::array<float, 3>{-2, -4, 1}));
  EXPECT_TRUE(alive(h));
  updates();
  EXPECT_FALSE(alive(h)) << "at the ground";
  EXPECT_EQ(draws.size(), 3u);
}

TEST_F(Particles, TrailParticlesStartTheTrailEffectAtTheirNewPosition) {
  const uint32_t r = particle({10, 20, 30}, {1, 1, 1}, bp::kTrail);
  updates();
  const std::vector<uint32_t> lights = kind_list(54);
  ASSERT_EQ(lights.size(), 1u);
  EXPECT_EQ(mem.read_u32(lights[0] + 0x0C), wp::kParticleTrailEffect);
  EXPECT_EQ(vec(lights[0] + wp::point_light_record::kPosition), (std::array<float, 3>{11, 21, 30.5f}));
  EXPECT_EQ(mem.read_u8(lights[0] + wp::point_light_record::kZone), 5u);
  EXPECT_TRUE(alive(r));
}

TEST_F(Particles, DrawTakesModel187ATintedPartOrThePlainPart) {
  struct Queued {
    std::string queue;
    std::array<uint32_t, 4> a;
    std::array<uint32_t, 4> stack;
    std::vector<uint32_t> matrix;  // 16 floats' words and the cache word
    std::vector<uint32_t> commands;
  };
  std::vector<Queued> queued;
  for (const game::Service& q :
       {scene::kQueueModelForViews, scene::kQueueParticleModelForViews, scene::kQueueModelListForViews}) {
    fake(q).does([&, q](uint8_t*, quorl_context* ctx) {
      Queued got{q.name, {}, {}, {}, {}};
      for (int i = 0; i < 4; ++i) got.a[i] = quorl::arg_u32(ctx, quorl::r_a0 + i);
      const uint32_t sp = quorl::arg_u32(ctx, quorl::r_sp);
      for (uint32_t i = 0; i < 4; ++i) got.stack[i] = mem.read_u32(sp + 0x10 + 4 * i);
      for (uint32_t i = 0; i < 17; ++i) got.matrix.push_back(mem.read_u32(got.a[2] + 4 * i));
      if (q.vram == scene::kQueueParticleModelForViews.vram) {
        got.commands = {mem.read_u32(got.stack[2]), mem.read_u32(got.stack[2] + 4)};
      }
      queued.push_back(got);
    });
  }
  const uint32_t light_word = scene::scene_lights::kSets + scene::scene_lights::kSetBytes * 5 + 0x104;
  mem.write_u32(light_word, 0x80123450);
  const uint32_t p = plain_part();
  auto matrix = [&](const std::function<void(uint32_t)>& build) {
    const uint32_t m = scratch(68);
    identity(m);
    build(m);
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < 17; ++i) out.push_back(mem.read_u32(m + 4 * i));
    return out;
  };

  struct Case {
    uint8_t flags;
    Queued want;
  };
  const Case cases[] = {
      {0, {"queueModelListForViews", {p, 0x80123450, 0, 0}, {7, 6, 0, 0}, {}, {}}},
      {bp::kTinted, {"queueParticleModelForViews", {p, 0x80123450, 0, 0}, {0, 6, 0, 1}, {}, {0xFB000000, 0x0A141EFF}}},
      {bp::kModel187 | bp::kTinted, {"queueModelForViews", {kModel187, 0, 0, 0}, {0, 0, 6, 0}, {}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flags));
    fresh_pool();
    queued.clear();
    const uint32_t r = particle({10, 20, 30}, {0, 0, 0}, c.flags, p);
    calls().clear();
    draw_pass();
    const Seen view = mask->last();
    EXPECT_EQ(view.f12, 10.0f);
    EXPECT_EQ(view.f14, 20.0f);
    EXPECT_EQ(view.a[2], bits(1.0f));
    EXPECT_EQ(view.a[3], 5u);
    ASSERT_EQ(queued.size(), 1u);
    const Queued& got = queued[0];
    EXPECT_EQ(got.queue, c.want.queue);
    EXPECT_EQ(got.a[0], c.want.a[0]);
    EXPECT_EQ(got.a[1], c.want.a[1]);
    EXPECT_EQ(got.a[3], 0u);
    EXPECT_EQ(got.stack[0], c.want.stack[0]);
    EXPECT_EQ(got.stack[1], c.want.stack[1]);
    if (c.flags == bp::kTinted) {
      EXPECT_EQ(got.stack[3], 1u);
    }
    if (c.flags != bp::kTinted && c.flags != 0) {
      EXPECT_EQ(got.stack[2], 6u);
    }
    EXPECT_EQ(got.commands, c.want.commands);
    // The matrix: the object transform with the drawing offset, or for model 187 the position
    // turned by all three angles.
    const std::vector<uint32_t> want_matrix = (c.flags & bp::kModel187) != 0 ? matrix([&](uint32_t m) {
      run(kSetMatrixTranslation, {m, r + bp::kPosition});
      run(kSetMatrixEulerRotation, {m, 0x2222, 0x1000, 0xFF00});
    })
                                                                           : matrix([&](uint32_t m) {
      run(kBuildObjectMatrix, {m, r + bp::kOffset, r + bp::kPosition, 0x2222}, {0x1000, 0xFF00});
    });
    EXPECT_EQ(got.matrix, want_matrix);
  }

  // Nothing without a model or a view.
  fresh_pool();
  queued.clear();
  particle({10, 20, 30}, {0, 0, 0}, 0, 0);
  calls().clear();
  draw_pass();
  EXPECT_EQ(mask->count(), 0u);
  particle({10, 20, 30}, {0, 0, 0}, 0, p);
  mask->returns(0x100);
  draw_pass();
  EXPECT_EQ(mask->count(), 1u);
  EXPECT_TRUE(queued.empty());
}

}  // namespace particles_test
}  // namespace
