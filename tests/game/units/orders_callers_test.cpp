// The unit code reaches the behaviour side of its group changes: a unit made by the real createUnit
// on a level with the real collision grid takes the state of its spawn record, joins the priority
// units or registers its probe entry by its group, and gives them back when it leaves its owner.
#include <gtest/gtest.h>

#include "game/units/manoeuvre.h"
#include "tests/game/units/unit_world.h"

namespace unittest {
namespace {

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

}  // namespace
}  // namespace unittest
