// The unit code reaches the behaviour side of its group changes: a unit made by the real createUnit
// on a level with the real collision grid takes the state of its spawn record, joins the priority
// units or registers its probe entry by its group, and gives them back when it leaves its owner.
// The real player set-up starts the player's behaviour.
#include <gtest/gtest.h>

#include "game/units/manoeuvre.h"
#include "game/units/behaviour.h"
#include "tests/game/units/player_world.h"
#include "tests/game/units/unit_world.h"

namespace unittest {
namespace {
namespace orders_callers_test {

namespace bu = game::units::behaviour_unit;

constexpr uint32_t kPriority = game::units::awareness::kPriorityMask;
constexpr uint16_t kNoEntry = 0xFFFF;

class GroupChangesOfMadeUnits : public UnitTest {};

TEST_F(GroupChangesOfMadeUnits, CreateUnitAndRemovalReachTheBehaviourSide) {
  mem.write_u32(kPriority, 0);
  const uint32_t main = create({.group = 0, .behaviour = 7});
  ASSERT_NE(main, 0u);
  EXPECT_EQ(mem.read_u32(main + ur::kBehaviourState), 7u);  // a waiting state, entered at once
  EXPECT_EQ(mem.read_u32(kPriority), mem.read_u32(main + ur::kSlotBit));
  EXPECT_EQ(mem.read_u16(main + bu::kProbe), kNoEntry);

  const uint32_t expendable = create({.x = 600, .group = 1, .behaviour = 6});
  ASSERT_NE(expendable, 0u);
  EXPECT_EQ(mem.read_u32(expendable + ur::kBehaviourState), 25u);  // it emerges first
  EXPECT_EQ(mem.read_u32(expendable + 0x18C), 6u);
  EXPECT_EQ(mem.read_u32(kPriority), mem.read_u32(main + ur::kSlotBit));
  const uint16_t probe = mem.read_u16(expendable + bu::kProbe);
  EXPECT_NE(probe, kNoEntry);

  const uint32_t free_before = free_head(*this);
  run(units::kRemoveUnitFromOwner, {expendable});
  EXPECT_EQ(mem.read_u16(expendable + bu::kProbe), kNoEntry);
  EXPECT_EQ(free_head(*this), probe);  // the probe's grid entry went back to the free list
  EXPECT_NE(free_before, probe);
  run(units::kRemoveUnitFromOwner, {main});
  EXPECT_EQ(mem.read_u32(kPriority), 0u);
}

class PlayerBehaviourAtSetUp : public PlayerTest {};

TEST_F(PlayerBehaviourAtSetUp, TheSetUpGivesThePlayerItsTeamBitRallyPointsAndNoOrder) {
  namespace bp = game::units::behaviour_player;
  namespace row = game::units::player_start_row;
  fake(game::weapons::kSpawnUnitGenerator);
  fake(game::collision::kLinkBodyToSegment).returns(0);
  for (uint32_t i = 0; i < 6; ++i) K(0x800714F0 + 4 * i, 100.0f + static_cast<float>(i));
  spot(1, 0, {.x = 300, .y = 400});
  const uint32_t p = game::units::player_address(1);
  mem.write_u32(p + bp::kOrder, 5);
  mem.write_u16(p + game::units::player_orders::kRoleCount, 1);
  // A computer player of team 2 without a view, starting with its main unit.
  const uint32_t r = scratch(row::kBytes);
  mem.write_u8(r + row::kSeat, 1);
  mem.write_u32(r + row::kTeam, tr::kTable + 2 * tr::kBytes);
  mem.write_u32(r + row::kStartSpots, spots_of(1));
  mem.write_u8(r + row::kUnitLimit, 7);
  mem.write_u32(r + row::kStartKind, game::units::start_kind::kMainUnit);
  run(units::kSetUpPlayer, {p, r});
  EXPECT_EQ(group_list(p, 0).size(), 1u);
  EXPECT_EQ(mem.read_u32(p + bp::kTeamBit), 0x08000000u << 2);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(mem.read_f32(p + bp::kRallyPoints + 4 * i), 100.0f + static_cast<float>(i));
  EXPECT_EQ(mem.read_u32(p + bp::kOrder), 0u);
  EXPECT_EQ(mem.read_u16(p + game::units::player_orders::kRoleCount), 0u);
}

}  // namespace orders_callers_test
}  // namespace
}  // namespace unittest
