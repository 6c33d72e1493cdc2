// Debris pieces of effect kind 9 on the real process pool and generator: the burst's draws and
// words, the break of an empty angle range, launch and flight over frames, the end below height 0,
// and the trail every other update starts through the real spawner as a kind-53 record.
#include "game/objects/debris.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

#include "game/objects/contract.h"
#include "game/weapons/contract.h"
#include "tests/game/weapons/effect_world.h"
#include "tests/support/synthetic_game.h"

namespace {
namespace debris_test {

using namespace effecttest;
namespace obj = game::objects;
namespace dp = game::objects::debris_piece;

constexpr uint32_t kSpawnPiece = 0x800F4FF0;
constexpr uint32_t kLowest = 0x1556, kHighest = 0x2000, kRange = kHighest - kLowest;

using Vec = std::array<float, 3>;

class Debris : public EffectWorld {
 protected:
  void SetUp() override {
    EffectWorld::SetUp();
    const std::pair<uint32_t, float> constants[] = {
        {obj::kDebrisLaunchRise, -0.5f}, {obj::kDebrisRangeX, 1.0f},     {obj::kDebrisDampX, 0.5f},
        {obj::kDebrisOffsetX, 0.125f},   {obj::kDebrisRisingAdd, -0.5f},  {obj::kDebrisFallingAdd, -2.0f},
        {obj::kDebrisLowestRise, -8.0f}, {obj::kDebrisRangeY, 2.0f},     {obj::kDebrisDampY, 0.75f},
        {obj::kDebrisOffsetY, 0.25f},    {obj::kDebrisStepDivisor, 2.0f},
    };
    for (auto [a, v] : constants) K(a, v);
    origin = point(100.0f, 200.0f, 10.0f);
    fresh_pool();
  }
  void burst(int32_t count, uint32_t lowest = kLowest, uint32_t highest = kHighest, float speed = 3.0f) {
    run(obj::kSpawnEffectKind62, {origin, 0x104, static_cast<uint32_t>(count), lowest}, {highest, bits(speed)});
  }
  // One piece in flight (or launch) at the height, with the velocity.
  uint32_t piece(Vec velocity, int32_t state) {
    const uint32_t v = point(velocity[0], velocity[1], velocity[2]);
    run(kSpawnPiece, {origin, v, 0x102});
    const uint32_t r = pending().back();
    mem.write_u32(r + dp::kState, static_cast<uint32_t>(state));
    return r;
  }
  Vec vec(uint32_t a) const { return {mem.read_f32(a), mem.read_f32(a + 4), mem.read_f32(a + 8)}; }
  void next_frame() {
    mem.write_u32(game::kFrameCounter, mem.read_u32(game::kFrameCounter) + 1);
    updates();
  }
  // A recorder in place of the spawner that keeps each trail's position and end point.
  struct Trail {
    uint32_t position;
    Vec at, from;
  };
  Recorder& record_trails() {
    return fake(game::weapons::kSpawnEffect).does([this](uint8_t*, quorl_context* ctx) {
      const uint32_t from = mem.read_u32(quorl::arg_u32(ctx, quorl::r_sp) + 0x14);
      trails.push_back({quorl::arg_u32(ctx, quorl::r_a0), vec(quorl::arg_u32(ctx, quorl::r_a0)), vec(from)});
    });
  }

  uint32_t origin = 0;
  std::vector<Trail> trails;
};

TEST_F(Debris, BurstDrawsTwoAnglesPerPieceAndTheStampOnlyForThePiecesItPlaces) {
  // No pieces: no draws, even where the range is empty.
  for (int32_t count : {0, -1}) {
    const std::vector<uint32_t> before = pool_words();
    burst(count, kLowest, kLowest);
    EXPECT_TRUE(draws.empty());
    EXPECT_TRUE(pool_words() == before);
  }
  // A full pool still draws both angles of every piece.
  fill_pool();
  const std::vector<uint32_t> before = pool_words();
  burst(3);
  EXPECT_EQ(draws.size(), 6u);
  EXPECT_TRUE(pool_words() == before);

  // A first draw that is a multiple of the range gives the lowest angle exactly.
  fresh_pool();
  set_random_state(state_giving(7 * kRange));
  burst(3);
  ASSERT_EQ(draws.size(), 9u);
  EXPECT_EQ(draws[0].value % kRange, 0u);
  const std::vector<uint32_t> pieces = pending();
  ASSERT_EQ(pieces.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const uint32_t r = pieces[i];
    const uint32_t polar = (draws[3 * i].value % kRange + kLowest) & 0xFFFF;
    const uint32_t azimuth = draws[3 * i + 1].value & 0xFFFF;
    if (i == 0) {
      EXPECT_EQ(polar, kLowest);
    }
    const float sp = sine(polar), ss = sine(azimuth), cp = cosine(polar), ca = cosine(azimuth);
    EXPECT_EQ(mem.read_u32(r + 4), 62u);
    EXPECT_EQ(vec(r + dp::kPosition), (Vec{100.0f, 200.0f, 10.0f}));
    EXPECT_EQ(vec(r + dp::kVelocity), (Vec{sp * ss * 3.0f, sp * ca * 3.0f, 3.0f * cp}));
    EXPECT_EQ(mem.read_u32(r + dp::kState), 0u);
    EXPECT_EQ(mem.read_u8(r + dp::kZone), 4);
    EXPECT_EQ(mem.read_u32(r + dp::kStamp), static_cast<uint32_t>(kNow) + draws[3 * i + 2].value % 5);
  }
}

TEST_F(Debris, AnEmptyAngleRangeRaisesTheConsoleBreak) {
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        burst(1, kLowest, kLowest);
      },
      testing::ExitedWithCode(1), "Encountered break at original vram 0x800F5124");
}

TEST_F(Debris, LaunchMovesByTheFrameStepWhileTheRiseGrowsByGEveryUpdate) {
  Recorder& spawner = record_trails();
  K(game::kFrameTimeScale, 2.0f);
  const uint32_t r = piece({1.0f, -2.0f, 3.0f}, dp::kLaunch);
  const int32_t stamp = static_cast<int32_t>(mem.read_u32(r + dp::kStamp));
  Vec p = {100.0f, 200.0f, 10.0f}, v = {1.0f, -2.0f, 3.0f};
  int launches = 0;
  while (mem.read_u32(r + dp::kState) == static_cast<uint32_t>(dp::kLaunch) && launches < 20) {
    const Vec from = p;
    next_frame();
    ++launches;
    for (int k = 0; k < 3; ++k) p[k] = 2.0f * v[k] + p[k];
    v[2] = v[2] + -0.5f;
    EXPECT_EQ(vec(r + dp::kPosition), p) << "launch update " << launches;
    EXPECT_EQ(vec(r + dp::kVelocity), v) << "launch update " << launches;
    ASSERT_EQ(trails.size(), static_cast<size_t>(launches));
    EXPECT_EQ(trails.back().position, r + dp::kPosition);
    EXPECT_EQ(trails.back().from, from);
  }
  // The update at the stamp plus five frames is the last of the launch.
  EXPECT_EQ(launches, stamp + 5 - kNow);
  EXPECT_EQ(mem.read_u32(r + dp::kState), static_cast<uint32_t>(dp::kFlight));
  const Seen trail = spawner.last();
  EXPECT_EQ(std::vector<uint32_t>(trail.a + 1, trail.a + 4), (std::vector<uint32_t>{0, 2, bits(1.0f)}));
  EXPECT_EQ(trail.stack[0], game::weapons::kDebrisTrailEffect);

  // Flight: the mean of the old and the new velocity moves the piece; x is drawn before y.
  script = {0.25f, 0.5f};
  draws.clear();
  const Vec from = p;
  next_frame();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].range, 1.0f);
  EXPECT_EQ(draws[1].range, 2.0f);
  const Vec n = {(v[0] * 0.5f + 0.25f) - 0.125f, (v[1] * 0.75f + 0.5f) - 0.25f,
                 v[2] > 0.0f ? v[2] * 0.5f + -0.5f : v[2] + -2.0f};
  const Vec moved = {((v[0] + n[0]) / 2.0f) * 2.0f + from[0], ((v[1] + n[1]) / 2.0f) * 2.0f + from[1],
                     ((v[2] + n[2]) / 2.0f) * 2.0f + from[2]};
  EXPECT_EQ(vec(r + dp::kPosition), moved);
  EXPECT_EQ(vec(r + dp::kVelocity), n);

  // A rising velocity is damped and lifted; a falling one takes Hn and stops at Hmin.
  for (auto [vh, expected] : {std::pair{4.0f, 4.0f * 0.5f + -0.5f}, std::pair{-1.0f, -3.0f}, std::pair{-7.0f, -8.0f}}) {
    SCOPED_TRACE(vh);
    mem.write_f32(r + dp::kPosition + 8, 1000.0f);
    mem.write_f32(r + dp::kVelocity + 8, vh);
    next_frame();
    EXPECT_EQ(mem.read_f32(r + dp::kVelocity + 8), expected);
  }
}

TEST_F(Debris, OnlyAFlightBelowHeightZeroEndsAPieceAndThatUpdateStartsNoTrail) {
  record_trails();
  struct Case {
    const char* what;
    float height, rise, falling_add;
    bool ends;
  };
  const Case cases[] = {
      {"lands on 0", 0.0f, 0.0f, 0.0f, false},
      {"lands on -0", -0.0f, -0.0f, -0.0f, false},
      {"goes below", 0.25f, -1.0f, 0.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_pool();
    trails.clear();
    K(obj::kDebrisFallingAdd, c.falling_add);
    const uint32_t r = piece({0.0f, 0.0f, c.rise}, dp::kFlight);
    mem.write_f32(r + dp::kPosition + 8, c.height);
    next_frame();
    EXPECT_EQ(kind_list(62).empty(), c.ends);
    EXPECT_EQ(mem.read_u32(r) == 0, c.ends) << "serial";
    EXPECT_EQ(trails.size(), c.ends ? 0u : 1u);
  }
  // A piece in a state other than launch or flight stays where it is and still trails.
  fresh_pool();
  trails.clear();
  const uint32_t r = piece({5.0f, 5.0f, -5.0f}, 7);
  next_frame();
  EXPECT_EQ(vec(r + dp::kPosition), (Vec{100.0f, 200.0f, 10.0f}));
  EXPECT_TRUE(draws.size() == 1 && draws[0].is_int) << "only the stamp of the spawn";
  EXPECT_EQ(trails.size(), 1u);
}

TEST_F(Debris, BurstOverFramesTrailsEachPieceFromItsOldPositionToItsNew) {
  // The trail definition of the game data as a timed model; the timed models end after one pass.
  mem.write_u32(game::weapons::kDebrisTrailEffect, 2);
  end_others = true;
  spawn_effect(definition(9, {3, bits(4.0f)}), origin, 0, 3, 1.0f, 0);
  ASSERT_EQ(pending().size(), 3u);
  int frames = 0;
  for (; !(kind_list(62).empty() && pending().empty()) && frames < 200; ++frames) {
    std::map<uint32_t, Vec> before;
    for (uint32_t r : kind_list(62)) before[r] = vec(r + dp::kPosition);
    for (uint32_t r : pending()) before[r] = vec(r + dp::kPosition);
    next_frame();
    std::vector<uint32_t> live;
    for (uint32_t r : kind_list(62)) {
      if (before.count(r) != 0) live.push_back(r);
    }
    const std::vector<uint32_t> shown = kind_list(53);
    ASSERT_EQ(shown.size(), live.size()) << "frame " << frames;
    for (size_t i = 0; i < live.size(); ++i) {
      const uint32_t t = shown[i];
      EXPECT_EQ(mem.read_u32(t + 0x0C), game::weapons::kDebrisTrailEffect);
      EXPECT_EQ(vec(t + 0x14), vec(live[i] + dp::kPosition));
      EXPECT_EQ(mem.read_u8(t + 0x26), 1);
      EXPECT_EQ(vec(t + 0x28), before[live[i]]);
      EXPECT_EQ(mem.read_u8(t + 0x24), 3);
    }
  }
  EXPECT_LT(frames, 200) << "the pieces never came down";
  EXPECT_GT(frames, 5);
}

}  // namespace debris_test
}  // namespace
