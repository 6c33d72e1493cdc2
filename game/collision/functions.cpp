#include "game/collision/grid.h"
#include "game/collision/queries.h"
#include "game/collision/shapes.h"
#include "game/functions.h"

namespace game {

// Translated functions of the game's collision grid, shape tests and motion, one row each, sorted
// by address.
std::span<const GameFunction> collision_functions() {
  using namespace collision;
  static const std::vector<GameFunction> table = {
      // The grid: set-up, the pool, the chains, moving, registration and release.
      {kInitCollisionGrid.vram, initCollisionGrid, 0xF4},
      {kSetUpGridCell.vram, func_800B07D4, 0x3B8},
      {kGridMarkVisited.vram, gridMarkVisited, 0x54},
      {kGridClearVisitedMarks.vram, gridClearVisitedMarks, 0x74},
      {kGridAllocEntry.vram, gridAllocEntry, 0xA8},
      {kGridChainIsShort.vram, gridChainIsShort, 0x74},
      {kGridRemoveFromChain.vram, gridRemoveFromChain, 0xC8},
      {kGridLinkEntry.vram, gridLinkEntry, 0x114},
      {kGridUnlinkEntry.vram, gridUnlinkEntry, 0x150},
      {kGridSetEntryBox.vram, gridSetEntryBox, 0x200},
      {kGridMoveEntry.vram, gridMoveEntry, 0x20C},
      {kGridClampEntryToCell.vram, gridClampEntryToCell, 0x168},
      {kGridSetEntryCell.vram, gridSetEntryCell, 0x58},
      {kGridRelinkEntry.vram, gridRelinkEntry, 0x7C},
      {kGridSetEntryExtents.vram, gridSetEntryExtents, 0x1B4},
      {kGridRegister.vram, gridRegister, 0x510},
      {kGridRegisterClamped.vram, gridRegisterClamped, 0x2B4},
      {kGridRegisterBox.vram, gridRegisterBox, 0x29C},
      {kGridRelease.vram, gridRelease, 0x6C},
      // Shape tests, the overlap and point queries and the segment cast.
      {kRotateVec2ByAngle.vram, rotateVec2ByAngle, 0x124},
      {kGridEntryPushDirection.vram, gridEntryPushDirection, 0x408},
      {kGridPointInEntry.vram, gridPointInEntry, 0x1D0},
      {kGridPointInEntry3D.vram, gridPointInEntry3D, 0x84},
      {kGridEntryToLocalFrame.vram, gridEntryToLocalFrame, 0x100},
      {kGridEntryCorners.vram, gridEntryCorners, 0x210},
      {kGridBoxSeparated.vram, gridBoxSeparated, 0x224},
      {kGridBoxesOverlap.vram, gridBoxesOverlap, 0x350},
      {kGridBoxesOverlap3D.vram, gridBoxesOverlap3D, 0x94},
      {kGridPairTest.vram, gridPairTest, 0x108},
      {kGridWalkBucket.vram, gridWalkBucket, 0x244},
      {kGridQueryOverlap.vram, gridQueryOverlap, 0x418},
      {kGridSegmentTest2D.vram, gridSegmentTest2D, 0x734},
      {kGridSegmentTest3D.vram, gridSegmentTest3D, 0x3F0},
      {kGridSegmentWalkBucket.vram, gridSegmentWalkBucket, 0x35C},
      {kGridSegmentCast.vram, gridSegmentCast, 0x558},
      {kGridWalkBucketPoint.vram, gridWalkBucketPoint, 0x1F8},
      {kGridQueryPoint.vram, gridQueryPoint, 0x5F8},
      {kGridEntrySidePoint.vram, gridEntrySidePoint, 0x2E8},
  };
  return table;
}

}  // namespace game
