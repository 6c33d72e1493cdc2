#pragma once
// What the mine and bouncing-projectile tests share: the effect world (real process pool, math
// library and generator with every draw logged and scriptable), the mines' game data set to telling
// values, and recorders for the grid, the effects, the sounds, the instant shots, the broadcast,
// the view mask, the lights and the model queue. The effect recorder and the shot recorder keep
// the point they were given as it was at the call.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "game/collision/contract.h"
#include "game/objects/contract.h"
#include "game/objects/mines.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/contract.h"
#include "tests/game/weapons/effect_world.h"

namespace minetest {

using effecttest::bits;
using gametest::Recorder;
using gametest::Seen;
using gametest::names;

namespace m = game::objects::mine;
namespace dp = game::objects::drop_pattern;

constexpr uint32_t kBroadcastAreaMessage = 0x800A2C6C;
constexpr uint32_t kPlaySoundAt = 0x80097FB4;
constexpr uint32_t kSetMatrixYawAndTranslation = 0x8009EFD4;
constexpr uint32_t kLights = 0x80512000, kModels = 0x80513000;
constexpr uint16_t kHalf0 = 12, kHalf1 = 7;
constexpr uint32_t kEntry = 9;
// The speed triples (range, offset, factor) of the five set-off paths, all different.
constexpr float kTriples[5][3] = {{1, 2, 3}, {2, 1, 4}, {3, 5, 0.5f}, {4, 0.5f, 2}, {5, 3, 0.25f}};
constexpr uint32_t kTripleAt[5] = {m::kTriggerSpeed, m::kUnitSpeed, m::kKind28Speed, m::kAltTriggerSpeed,
                                   m::kBroadcastSpeed};
constexpr float kTrailDrop = 3.0f, kSpeedChange = -1.5f;

// A point as an effect or a shot saw it.
struct Point {
  float x, y, height;
  bool operator==(const Point&) const = default;
};

class MinesWorld : public effecttest::EffectWorld {
 protected:
  void SetUp() override {
    EffectWorld::SetUp();
    // Only the kinds under test run their updates (senders are placed records of other kinds).
    for (int k = 0; k < game::kProcessKindCount; ++k) {
      mem.write_u8(game::kProcessRunFlags + static_cast<uint32_t>(k), k == 34 || k == 36 || k == 40 || k == 41 || k == 42);
    }
    halves(m::kHalfSizes, {kHalf0, kHalf1});
    words(m::kModelNumbers, {3, 5});
    for (uint32_t n = 0; n < 8; ++n) mem.write_u32(game::scene::kModelTable + 4 * n, kModels + n);
    for (int p = 0; p < 5; ++p) {
      for (uint32_t k = 0; k < 3; ++k) K(kTripleAt[p] + 4 * k, kTriples[p][k]);
    }
    K(m::kTrailDrop, kTrailDrop);
    K(m::kSpeedChange, kSpeedChange);
    for (uint32_t w = 0; w < 68; w += 4) mem.write_u32(m::kMatrixTemplate + w, 0x3E000000 + w);
    in_zone = &fake(game::scene::kPointInZoneBounds).returns(1);
    grid = &fake(game::collision::kGridRegister).returns(kEntry);
    release = &fake(game::collision::kGridRelease);
    effect = &fake(game::weapons::kSpawnEffect).does([this](uint8_t*, quorl_context* ctx) {
      effect_points.push_back(point_at(quorl::arg_u32(ctx, quorl::r_a0)));
    });
    sound = &fake(kPlaySoundAt, "playSoundAt");
    broadcast = &fake(kBroadcastAreaMessage, "broadcastAreaMessage");
    shot = &fake(game::weapons::kFireInstantShot).does([this](uint8_t*, quorl_context* ctx) {
      shot_directions.push_back(point_at(quorl::arg_u32(ctx, quorl::r_a2)));
    });
    views = &fake(game::scene::kVisibleViewMask).returns(0x305);
    lights = &fake(game::scene::kApplySceneLights).returns(kLights);
    queue = &fake(game::scene::kQueueModelForViews);
  }

  Point point_at(uint32_t a) const { return {mem.read_f32(a), mem.read_f32(a + 4), mem.read_f32(a + 8)}; }

  // A mine through the real spawn (its two randInt scripted).
  uint32_t spawn_mine(uint32_t type, uint32_t player = 2, Point at = {100, 200, 5}, uint32_t zone = 1,
                      uint32_t yaw_draw = 0x10005, uint32_t phase = 3) {
    ints = {yaw_draw, phase};
    const size_t before = pending().size();
    run(game::objects::kSpawnProjectile34, {point(at.x, at.y, at.height), zone, type, player});
    const std::vector<uint32_t> list = pending();
    return list.size() == before ? 0 : list.back();
  }
  // A mine in the given state, linked to its list.
  uint32_t armed_mine(uint32_t type, int32_t state = m::kArmed, uint16_t entry = kEntry) {
    const uint32_t r = spawn_mine(type);
    updates();
    mem.write_u32(r + m::kState, static_cast<uint32_t>(state));
    mem.write_u16(r + m::kEntry, entry);
    return r;
  }
  int32_t state(uint32_t r) const { return static_cast<int32_t>(mem.read_u32(r + m::kState)); }
  void forget() {
    gametest::calls().clear();
    draws.clear();
    effect_points.clear();
    shot_directions.clear();
  }
  void next_frame() {
    mem.write_u32(game::kFrameCounter, mem.read_u32(game::kFrameCounter) + 1);
    updates();
  }
  static std::vector<uint32_t> args(const Seen& s, size_t stack = 0) {
    std::vector<uint32_t> out(s.a, s.a + 4);
    out.insert(out.end(), s.stack, s.stack + stack);
    return out;
  }

  Recorder *in_zone = nullptr, *grid = nullptr, *release = nullptr, *effect = nullptr, *sound = nullptr;
  Recorder *broadcast = nullptr, *shot = nullptr, *views = nullptr, *lights = nullptr, *queue = nullptr;
  std::vector<Point> effect_points, shot_directions;
};

}  // namespace minetest
