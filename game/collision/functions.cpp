/*
 * Pairs the address of each listed collision, shape and motion routine with the C++ function that
 * does its work, and hands the pairs out as one read-only span. The addresses come from the vram
 * member of the constants declared with the routines, so an address is changed there and not here.
 * The only state is a table built on the first call and shared by later ones; building it stores
 * function pointers and runs none of the routines. Callers need no set-up before asking for the
 * span.
 */
#include "game/collision/grid.h"
#include "game/collision/ground.h"
#include "game/collision/motion.h"
#include "game/collision/movement.h"
#include "game/collision/queries.h"
#include "game/collision/shapes.h"
#include "game/functions.h"

namespace game {

// Translated functions of the game's collision grid, shape tests and motion, one row each, sorted
// by address.
std::span<const GameFunction> collision_functions() {
  using namespace collision;
  // The third value of a row is the routine's length in bytes, so address plus length gives where
  // it ends. For example, initCollisionGrid at 0x800B06E0 with 0xF4 ends at 0x800B07D4, where the
  // next row starts; gridMoveEntry at 0x800B129C with 0x20C ends at 0x800B14A8, the start of
  // gridClampEntryToCell. This makes a quick check for a new or edited row, which belongs at its
  // place by address even if another group would suit its subject better. The handlers share one
  // pointer type, so a row that pairs an address with the wrong handler still compiles.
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
      // Motion bodies.
      {kInitMotionBody.vram, initMotionBody, 0xC0},
      {kMakeTrackSegment.vram, makeTrackSegment, 0x58},
      {kLinkBodyToSegment.vram, linkBodyToSegment, 0x64},
      {kAlignBodyToSegment.vram, alignBodyToSegment, 0xBC},
      {kClampToSegment.vram, clampToSegment, 0xD4},
      {kAddBodyImpulse.vram, addBodyImpulse, 0x8C},
      {kApplyForceAtAngle.vram, applyForceAtAngle, 0xC8},
      {kAddScaledBodyMomentum.vram, addScaledBodyMomentum, 0xC0},
      {kAddCrossTorque.vram, addCrossTorque, 0x40},
      {kApplyImpulseAtPoint.vram, applyImpulseAtPoint, 0x248},
      {kApplyImpulseAtAngle.vram, applyImpulseAtAngle, 0x84},
      {kApplyImpulseVectorAtPoint.vram, applyImpulseVectorAtPoint, 0x68},
      {kApplyCollisionImpulse.vram, applyCollisionImpulse, 0x178},
      {kScaleBodySpeed.vram, scaleBodySpeed, 0x4C},
      {kApplyBodyFriction.vram, applyBodyFriction, 0x6C},
      {kApplySpinFriction.vram, applySpinFriction, 0x78},
      {kAccelerateBody.vram, accelerateBody, 0x194},
      {kIntegrateBodyPosition.vram, integrateBodyPosition, 0x254},
      {kBodyTurnRateFromSpin.vram, bodyTurnRateFromSpin, 0xC0},
      {kStepBodyTilt.vram, stepBodyTilt, 0x2D0},
      // Movement with collision response.
      {kEntryPenetrationDepth.vram, entryPenetrationDepth, 0x27C},
      {kResolveMoveContacts.vram, resolveMoveContacts, 0x45C},
      {kContactsHitChainFront.vram, contactsHitChainFront, 0x118},
      {kMoveWithCollision.vram, moveWithCollision, 0xC4C},
      {kDriveBody.vram, driveBody, 0x210},
      // Ground surfaces and what stands on them.
      {kHalfSlopeAngle.vram, halfSlopeAngle, 0x98},
      {kBevelledSurfaceHeight.vram, func_800B83A8, 0x3F8},
      {kRampSurfaceHeight.vram, rampSurfaceHeight, 0xD0},
      {kBoxTopHeight.vram, boxTopHeight, 0x6C},
      {kSettleBodyOnGround.vram, settleBodyOnGround, 0x7B8},
      {kSnapCornersToGround.vram, snapCornersToGround, 0x310},
      {kGroundHeightAt.vram, groundHeightAt, 0x224},
      {kSettleBoxOnGrid.vram, settleBoxOnGrid, 0x3E4},
  };
  // The vector converts to a span that holds just a pointer and a length, with no copy of the
  // rows. That is why the table is static: a plain local would be destroyed on return and leave
  // the span dangling. Being const, it also never grows or reallocates, so spans from different
  // calls view the same rows and stay valid until static objects are destroyed at program exit.
  return table;
}

}  // namespace game
