#pragma once
// What the armed-object tests share: the shot world (real pool, generator, math library, scripted
// randInt and grid cast, recorded cues) with the kinds' game data set to telling values, three
// players (0 and 1 on one team, 2 on another) with their factors and colours, gun types and guns
// written field by field, units with their ground points, and a scripted grid: gridRegister hands
// out entries in turn (or 0xFFFF), the spot probe overlaps what `taken` says, and the releases,
// moves and cell changes are recorded. The neighbours the guns call are recorders: bursts, effects,
// halos, flashes, scores, notices, the capture roll, the hit window and the model queue.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <set>
#include <vector>

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/frontend/contract.h"
#include "game/gameplay/clock.h"
#include "game/gameplay/processes.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/armed_objects.h"
#include "game/weapons/contract.h"
#include "tests/game/objects/kind_world.h"

namespace armedtest {

using namespace kindtest;
using gametest::names;
namespace w = game::weapons;
namespace ao = game::weapons::armed_object;
namespace at = game::weapons::armed_type;
namespace ad = game::weapons::armed_data;
namespace dp = game::weapons::deploying_object;
namespace pr = game::units::player_record;
namespace ur = game::units::unit_record;

constexpr uint32_t kSetupKind = game::frontend::match_setup::kMatchKind;
constexpr uint32_t kNoPlayer = 127;
constexpr uint32_t kLights = 0x80510000;      // what applySceneLights answers
constexpr uint32_t kModels = 0x80520000;      // modelTable word of model n: kModels + n
constexpr uint32_t kProbe = 60;               // the spot probe's entry
constexpr uint32_t kFirstEntry = 20;          // gridRegister hands out 20, 21, ...
constexpr float kDrawDistance = 1000.0f;      // drawDistance: squared ranges from 1,000,000

inline uint32_t player(uint32_t i) { return pr::kTable + pr::kBytes * i; }
inline uint32_t s32(int32_t v) { return static_cast<uint32_t>(v); }
inline uint32_t type_record(uint32_t t) { return at::kTable + at::kBytes * t; }

// A gun type, with telling values.
struct TypeSpec {
  uint16_t turn_rate = 0x100;
  int32_t interval = 10, strength = 25, speed = 8;
  float size = 1.5f;
  int32_t shot_type = 0;
  int32_t base_model = 5, upper_model = 6, upper_models[2] = {7, 8};
  float height = 12.0f;
  int32_t half_size = 10;
  int32_t pop_up = 0, down_time = 30, rise_speed = 100;
  float muzzle[3] = {2.0f, 6.0f, 3.0f};
  float second[3] = {0.0f, 0.0f, 0.0f};
  int32_t hit_points = 10;
  uint16_t turn_limit = 0;
  int32_t score = 300;
};

// A gun as the spawn leaves it, with the fields a test changes.
struct GunSpec {
  uint8_t type = 0;
  float x = 100.0f, y = 200.0f, height = 10.0f;
  uint16_t heading = 0, base = 0;
  uint8_t zone = 1, owner = 0;
  int32_t hit_points = 10;
  uint32_t host = 0;
  uint8_t raise = 255, presence = 0, targeting = 0, flags = 0, countdown = 0, clear = 0, shots = 0;
  uint32_t target = 0;
  int32_t last_shot = -1000, spin_end = -1000, sink_start = -1000;
  uint16_t entry = 7;
};

// The kinds' game data at telling values with an identity matrix template, three players (0 and 1
// on team 1, 2 on team 2) with the factor 1.0 and their colours, the mode definition's capture
// bytes 40 and 9, modelTable word n = kModels + n, set-up kind 2, and the units' own updates out of
// the update passes; gives the mode definition.
inline uint32_t armed_scene(gametest::GameWorld& g) {
  g.K(ad::kPickStart, 1.0e12f);
  g.K(ad::kSpawnBottom, 5.0f);
  g.K(ad::kSpawnTopFloor, 20.0f);
  g.K(ad::kStrengthSplit, 2147483648.0f);
  g.K(ad::kStrengthSplit2, 2147483648.0f);
  g.K(ad::kRangeFactor, 0.25f);
  g.K(ad::kSearchFactor, 1.0f);
  g.K(ad::kSearchStart, 1.0e12f);
  g.K(ad::kResearchFactor, 2.0f);
  g.K(ad::kResearchStart, 1.0e12f);
  g.K(ad::kTurnSplit, 2147483648.0f);
  g.K(ad::kRiseBottom, 4.0f);
  g.K(ad::kRiseTopFloor, 20.0f);
  for (uint32_t e = 0; e < 17; ++e) g.mem.write_u32(ad::kMatrixTemplate + 4 * e, e % 5 == 0 && e < 16 ? bits(1.0f) : 0);
  g.K(ad::kHalfSunkDivisor, 256.0f);
  g.K(ad::kCaptureLoudness, 0.75f);
  g.K(ad::kHaloHeightDivisor, 2.0f);
  g.K(ad::kHaloScale, 0.5f);
  g.K(ad::kStunHeight, 30.0f);
  g.K(ad::kDeployBottom, 3.0f);
  g.K(ad::kDeployTopFloor, 20.0f);
  g.K(ad::kBlendDivisor, 4.0f);
  g.K(ad::kBlendFactor, 16.0f);
  g.K(ad::kBlendSplit, 2147483648.0f);
  g.K(ad::kGrowDivisor, 32.0f);
  g.K(ad::kGrowWidth, 0.875f);
  g.mem.write_u32(game::kDrawDistance, static_cast<uint32_t>(kDrawDistance));
  g.mem.write_u32(kSetupKind, 2);
  const uint8_t colours[3][3] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
  for (uint32_t p = 0; p < 3; ++p) {
    g.place_player(static_cast<int>(p), {.team = p < 2 ? 1 : 2});
    g.K(player(p) + w::kOwnerFactor, 1.0f);
    for (uint32_t c = 0; c < 3; ++c) g.mem.write_u8(player(p) + pr::kColour + c, colours[p][c]);
  }
  const uint32_t mode = g.place_mode_definition();
  g.mem.write_u8(mode + 0x62, 40);
  g.mem.write_u8(mode + 0x63, 9);
  for (uint32_t n = 0; n < 16; ++n) g.mem.write_u32(game::scene::kModelTable + 4 * n, kModels + n);
  g.mem.write_u8(game::kProcessRunFlags + 4, 0);
  return mode;
}

// A gun type, written field by field.
inline void write_type(gametest::GameWorld& g, uint32_t t, const TypeSpec& s) {
  const uint32_t r = type_record(t);
  g.mem.write_u16(r + at::kTurnRate, s.turn_rate);
  g.words(r + at::kFireInterval, {s32(s.interval), s32(s.strength), s32(s.speed), bits(s.size), s32(s.shot_type),
                                  s32(s.base_model), s32(s.upper_model), s32(s.upper_models[0]), s32(s.upper_models[1]),
                                  bits(s.height), s32(s.half_size), s32(s.pop_up), s32(s.down_time), s32(s.rise_speed)});
  for (uint32_t i = 0; i < 3; ++i) {
    g.K(r + at::kMuzzle + 4 * i, s.muzzle[i]);
    g.K(r + at::kSecondMuzzle + 4 * i, s.second[i]);
  }
  g.mem.write_u32(r + at::kHitPoints, s32(s.hit_points));
  g.mem.write_u16(r + at::kTurnLimit, s.turn_limit);
  g.mem.write_u32(r + at::kScore, s32(s.score));
}

class ArmedWorld : public KindWorld {
 protected:
  void SetUp() override {
    KindWorld::SetUp();
    mode = armed_scene(*this);
    type(0, {});

    tinted = &fake(w::kParticleBurstOverPartsTinted);
    burst = &fake(w::kParticleBurst);
    score = &fake(game::units::kAddPlayerScore);
    notice = &fake(game::units::kNotifyPlayer);
    roll = &fake(game::units::kRandomisedImpactAmount).returns(1);
    halo = &fake(game::objects::kSpawnObjectKind60);
    flash = &fake(game::objects::kSpawnObjectKind61);
    effect = &fake(w::kSpawnEffect);
    falloff = &fake(game::objects::kScaleByFalloff).does([](uint8_t*, quorl_context* ctx) {
      quorl::set_gpr_s32(ctx, quorl::r_v0, quorl::arg_u32(ctx, quorl::r_a0) / 2);  // half the amount
    });
    window = &fake(game::units::kUnitHitWindowOpen).does([this](uint8_t*, quorl_context* ctx) {
      quorl::set_gpr_s32(ctx, quorl::r_v0, closed.count(quorl::arg_u32(ctx, quorl::r_a0)) != 0 ? 0 : 1);
    });
    grid = &fake(game::collision::kGridRegister).does([this](uint8_t*, quorl_context* ctx) {
      uint32_t e = next_entry++;
      if (!entries.empty()) {
        e = entries.front();
        entries.pop_front();
      }
      quorl::set_gpr_s32(ctx, quorl::r_v0, e);
    });
    probe = &fake(game::collision::kGridRegisterBox).returns(kProbe);
    overlap = &fake(game::collision::kGridQueryOverlap).does([this](uint8_t*, quorl_context* ctx) {
      switches.push_back(mem.read_u16(game::collision::grid::kVerticalTestSwitch));
      quorl::set_gpr_s32(ctx, quorl::r_v0, taken ? 0x7A0001 : 0x7A0000);
    });
    release = &fake(game::collision::kGridRelease);
    move = &fake(game::collision::kGridMoveEntry);
    recell = &fake(game::collision::kGridSetEntryCell);
    views = &fake(game::scene::kVisibleViewMask).returns(0x305);
    lights = &fake(game::scene::kApplySceneLights).returns(kLights);
    shots = &fake(w::kSpawnProjectile37);
    record_queue(game::scene::kQueueModelPartsForViews, 2, 3);
  }

  void type(uint32_t t, const TypeSpec& s) { write_type(*this, t, s); }

  // A kind-16 record from the real spawnProcess, linked, its fields as given.
  uint32_t place_gun(const GunSpec& s = {}) {
    const uint32_t r = place_process(w::kArmedObjectKind);
    mem.write_u8(r + ao::kFlags, s.flags);
    mem.write_u8(r + ao::kSightCountdown, s.countdown);
    put(r + ao::kPosition, {s.x, s.y, s.height});
    mem.write_u16(r + ao::kHeading, s.heading);
    mem.write_u16(r + ao::kBaseAngle, s.base);
    mem.write_u8(r + ao::kZone, s.zone);
    mem.write_u8(r + ao::kSightClear, s.clear);
    mem.write_u8(r + ao::kTargeting, s.targeting);
    mem.write_u8(r + ao::kPresence, s.presence);
    mem.write_u8(r + ao::kType, s.type);
    mem.write_u8(r + ao::kRaise, s.raise);
    mem.write_u8(r + ao::kOwner, s.owner);
    mem.write_u8(r + ao::kShotsLeft, s.shots);
    mem.write_u32(r + ao::kTargetSerial, s.target == 0 ? 0 : mem.read_u32(mem.read_u32(s.target)));
    mem.write_u16(r + ao::kEntry, s.entry);
    mem.write_u32(r + ao::kSpinEnd, s32(s.spin_end));
    mem.write_u32(r + ao::kLastShot, s32(s.last_shot));
    mem.write_u32(r + ao::kSinkStart, s32(s.sink_start));
    mem.write_u32(r + ao::kTarget, s.target);
    mem.write_u32(r + ao::kHitPoints, s32(s.hit_points));
    mem.write_u32(r + ao::kHost, s.host);
    return r;
  }

  // A unit of the owner in the zone with its ground point at (x, y).
  uint32_t unit_at(int owner, float x, float y, uint8_t zone = 1, int type = 0) {
    const uint32_t u = place_unit({.owner = owner, .type = type, .group = 4, .x = x, .y = y, .zone = zone});
    K(u + ur::kAimPoint, x);
    K(u + ur::kAimPoint + 4, y);
    return u;
  }

  int32_t hit_points(uint32_t r) const { return static_cast<int32_t>(mem.read_u32(r + ao::kHitPoints)); }
  uint8_t byte(uint32_t r, uint32_t offset) const { return mem.read_u8(r + offset); }
  void forget_calls() {
    calls().clear();
    draws.clear();
    queued.clear();
  }
  // A recorder's calls, read as lists of a0..a3 and then `stack` stack words.
  static std::vector<uint32_t> args(const Seen& s, size_t stack = 0) {
    std::vector<uint32_t> out(s.a, s.a + 4);
    out.insert(out.end(), s.stack, s.stack + stack);
    return out;
  }

  uint32_t mode = 0;
  bool taken = false;
  std::set<uint32_t> closed;  // units whose hit window is closed
  std::deque<uint32_t> entries;
  uint32_t next_entry = kFirstEntry;
  std::vector<uint16_t> switches;  // the grid's vertical switch at each overlap query
  Recorder *tinted = nullptr, *burst = nullptr, *score = nullptr, *notice = nullptr, *roll = nullptr;
  Recorder *halo = nullptr, *flash = nullptr, *effect = nullptr, *falloff = nullptr, *window = nullptr;
  Recorder *grid = nullptr, *probe = nullptr, *overlap = nullptr, *release = nullptr, *move = nullptr;
  Recorder *recell = nullptr, *views = nullptr, *lights = nullptr, *shots = nullptr;
};

}  // namespace armedtest
