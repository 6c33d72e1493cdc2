#pragma once
// Shared fixture of the unit-table, damage and unit-service tests: a level of two zones with the
// real collision grid, the math library's constants, synthetic unit types, players with their
// teams and factors, UnitSpawnParams built field by field for the real createUnit, and recorders
// for the services around a unit.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "game/audio/contract.h"
#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/frontend/contract.h"
#include "game/gameplay/processes.h"
#include "game/objects/contract.h"
#include "game/units/contract.h"
#include "game/units/units.h"
#include "game/weapons/contract.h"
#include "tests/game/collision/grid_world.h"
#include "tests/support/game_world.h"

namespace unittest {

namespace units = game::units;
namespace ur = game::units::unit_record;
namespace us = game::units::unit_spawn;
namespace ut = game::units::unit_type;
namespace pr = game::units::player_record;
namespace tr = game::units::team_record;
namespace ud = game::units::unit_data;
namespace uc = game::units::unit_calls;
namespace ge = game::collision::grid_entry;
using game::float_bits;
using gametest::Recorder;
using gametest::Seen;

constexpr uint32_t kFrameCounter = 0x8021945C, kGameMode = 0x802194A0, kMatchKind = 0x80117EB4;
constexpr uint32_t kFrameTimeScale = 0x80219488, kPlayerToSlot = 0x80219587, kViews = 0x802194A5;
constexpr uint32_t kLevelWord = 0x80219498;

// The first n argument registers of a call.
inline std::vector<uint32_t> args(const Seen& s, size_t n) { return std::vector<uint32_t>(s.a, s.a + n); }
// The first n stack words of a call.
inline std::vector<uint32_t> stack(const Seen& s, size_t n) { return std::vector<uint32_t>(s.stack, s.stack + n); }

// The grid's free list head.
inline uint32_t free_head(const gametest::GameWorld& w) { return w.mem.read_u16(game::collision::grid::kFreeHead); }

// What createUnit is asked for.
struct Spawn {
  float x = 100, y = 200, height = 0;
  uint16_t heading = 0;
  uint8_t zone = 0;
  uint8_t owner = 0;
  int32_t type = 3;
  int32_t group = 0;
  int32_t behaviour = 4;
  uint32_t flags = 0;
  std::array<int32_t, 2> grants = {0, 0};
  uint32_t generator = 0;
};

// The game's random generator, to know the draws of a forced state.
struct Rng {
  uint32_t state;
  uint32_t next() {
    state = state * 69069u + 1u;
    return (state << 16) | (state >> 16);
  }
};

class UnitTest : public gametest::GameTest {
 protected:
  void SetUp() override {
    fake_unbuilt();
    gridtest::prepare_grid(*this);
    level = place_level({gametest::Zone{}, gametest::Zone{-4096, -4096, 4096, 4096}});
    run(game::collision::kInitCollisionGrid);
    K(ud::kSizeScale, 1.0f);
    K(ud::kWideSizeScale, 2.0f);
    K(ud::kExtentValue, 7.5f);
    K(kFrameTimeScale, 1.0f);
    mem.write_u32(kMatchKind, 2);
    mem.write_u32(kGameMode, 0);
    for (int t = 0; t < ut::kCount; ++t) unit_type(t);
    for (int i = 0; i < 2; ++i) player(i);
  }

  // Unit type t with a box, 100 hit points and a top speed of 10.
  uint32_t unit_type(int t, const gametest::UnitTypeSpec& spec = {}) {
    const uint32_t r = place_unit_type(t, spec);
    K(r + ut::kMotion + game::collision::motion_params::kTopSpeed, 10.0f);
    mem.write_u16(r + ut::kMotion + game::collision::motion_params::kMass, 1);
    return r;
  }

  // Player i on team i with factors 1.
  uint32_t player(int i, uint8_t flags = 0, int team = -2) {
    const uint32_t p = place_player(i, {.flags = flags, .team = team == -2 ? i : team});
    for (uint32_t k = 0; k < 6; ++k) K(p + pr::kFactors + 4 * k, 1.0f);
    return p;
  }

  uint32_t params(const Spawn& s) {
    const uint32_t p = scratch(us::kBytes);
    K(p + us::kPosition, s.x);
    K(p + us::kPosition + 4, s.y);
    K(p + us::kPosition + 8, s.height);
    mem.write_u16(p + us::kHeading, s.heading);
    mem.write_u8(p + us::kZone, s.zone);
    mem.write_u8(p + us::kOwner, s.owner);
    mem.write_u32(p + us::kType, static_cast<uint32_t>(s.type));
    mem.write_u32(p + us::kGroup, static_cast<uint32_t>(s.group));
    mem.write_u32(p + us::kBehaviour, static_cast<uint32_t>(s.behaviour));
    mem.write_u32(p + us::kFlags, s.flags);
    mem.write_u32(p + us::kGrants, static_cast<uint32_t>(s.grants[0]));
    mem.write_u32(p + us::kGrants + 4, static_cast<uint32_t>(s.grants[1]));
    mem.write_u32(p + us::kGenerator, s.generator);
    return p;
  }
  // The real createUnit; the unit's address or 0.
  uint32_t create(const Spawn& s) { return run(units::kCreateUnit, {params(s)}); }

  static uint32_t record(int i) { return ur::kTable + ur::kBytes * static_cast<uint32_t>(i); }
  uint32_t live_count() const { return mem.read_u16(ur::kLiveCount); }
  uint32_t flags(uint32_t unit) const { return mem.read_u32(unit + ur::kFlags); }
  int32_t hit_points(uint32_t unit) const { return static_cast<int32_t>(mem.read_u32(unit + ur::kHitPoints)); }
  uint32_t entry_of(uint32_t unit) const { return mem.read_u16(unit + ur::kGridEntry); }
  static uint32_t entry(uint32_t index) { return uc::grid_entry_address(index); }
  // The units of the owner's group list, head first.
  std::vector<uint32_t> group_list(uint32_t owner, uint32_t group) const {
    std::vector<uint32_t> out;
    for (uint32_t u = mem.read_u32(owner + pr::kGroupHeads + 4 * group); u != 0 && out.size() < 30;
         u = mem.read_u32(u + ur::kNext)) {
      out.push_back(u);
    }
    return out;
  }
  std::array<uint8_t, 4> group_counts(uint32_t owner) const {
    return {mem.read_u8(owner + pr::kGroupCounts), mem.read_u8(owner + pr::kGroupCounts + 1),
            mem.read_u8(owner + pr::kGroupCounts + 2), mem.read_u8(owner + pr::kGroupCounts + 3)};
  }
  void set_frame(uint32_t frame) { mem.write_u32(kFrameCounter, frame); }

  Recorder& hook() { return fake(units::kUnitGroupChangeHook); }

  uint32_t level = 0;
};

}  // namespace unittest
