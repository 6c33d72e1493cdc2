#pragma once
// Shared fixture of the player set-up and unit-loss tests, on the unit fixture: the game data's
// player definitions reached through a playerSetupRecord that answers their addresses, kind-6
// processes handed out by the spawnPlayerAttached fake, start spots of the level, and the HUD and
// camera services around a player's home target as recorders.
#include <vector>

#include "game/units/player_units.h"
#include "tests/game/units/unit_world.h"

namespace unittest {

namespace pd = game::units::player_definition;
namespace sp = game::units::start_spot;
namespace cf = game::units::camera_follower;
namespace env = game::scene::level_environment;

constexpr uint32_t kChooserPlayer = 0x0C, kChooserIndex = 0x14;
constexpr uint32_t kHumans = 0x802194A4, kPlayers = 0x802194A6, kTeams = 0x802194A8;
constexpr uint32_t kPlayerSetups = 0x802195A0;

struct SpotSpec {
  float x = 0, y = 0;
  uint16_t heading = 0;
  uint8_t zone = 0;
};

class PlayerTest : public UnitTest {
 protected:
  void SetUp() override {
    UnitTest::SetUp();
    fake(game::frontend::kPlayerSetupRecord).does([](uint8_t*, quorl_context* ctx) {
      quorl::set_gpr_s32(ctx, quorl::r_v0, pd::kTable + pd::kBytes * quorl::arg_u32(ctx, quorl::r_a0));
    });
    // The kind-6 processes handed out in turn; 0 once they are used up.
    choosers_left = {place_process(6), place_process(6)};
    spawn_chooser = &fake(game::weapons::kSpawnPlayerAttached).does([this](uint8_t* rdram, quorl_context* ctx) {
      const uint32_t p = quorl::arg_u32(ctx, quorl::r_a0);
      uint32_t k = 0;
      if (!choosers_left.empty()) {
        k = choosers_left.front();
        choosers_left.erase(choosers_left.begin());
        game::wr32(rdram, k + kChooserPlayer, p);
        game::wr32(rdram, k + kChooserIndex, 0);
        game::wr32(rdram, p + pr::kChooser, k);
      }
      quorl::set_gpr_s32(ctx, quorl::r_v0, k);
    });
  }

  // Start spot k of spot group g of the level.
  uint32_t spot(uint32_t g, uint32_t k, const SpotSpec& s) {
    const uint32_t a = level + env::kStartSpots + env::kStartSpotGroupBytes * g + sp::kBytes * k;
    K(a + sp::kX, s.x);
    K(a + sp::kY, s.y);
    mem.write_u16(a + sp::kHeading, s.heading);
    mem.write_u8(a + sp::kZone, s.zone);
    return a;
  }
  uint32_t spots_of(uint32_t g) const { return level + env::kStartSpots + env::kStartSpotGroupBytes * g; }

  uint32_t home(uint32_t p) const { return mem.read_u32(p + pr::kHomeTarget); }
  uint32_t kind_of(uint32_t process) const { return mem.read_u32(process + game::process_record::kKind); }
  std::vector<uint32_t> weapon_order(uint32_t p) const {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < pr::kWeaponOrderBytes; ++i) out.push_back(mem.read_u8(p + pr::kWeaponOrder + i));
    return out;
  }
  bool alive(uint32_t process) const { return mem.read_u32(process + game::process_record::kSerial) != 0; }

  std::vector<uint32_t> choosers_left;
  Recorder* spawn_chooser = nullptr;
};

}  // namespace unittest
