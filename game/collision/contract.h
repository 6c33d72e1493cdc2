#pragma once
// The services of the collision grid, the shape tests and the motion code that other game
// subsystems call, with their register conventions (game/contract.h), and the grid records they
// read.
//
// Shared beside this contract: grid.h (the grid's pool, cells and buckets, which the units'
// route planner walks). The folder's other headers are its own.
#include <cstdint>

#include "game/contract.h"

namespace game::collision {

// ---- services -----------------------------------------------------------------------------------
// initCollisionGrid: none -> none; called by loadWorldPackage once the LevelEnvironment is in place
inline constexpr Service kInitCollisionGrid{0x800B06E0, "initCollisionGrid"};
// gridSetEntryBox: entry, x, y, z, x0, x1, y0, y1, z0, z1, heading, cell -> none
inline constexpr Service kGridSetEntryBox{0x800B109C, "gridSetEntryBox"};
// gridMoveEntry: entry, x, y -> none
inline constexpr Service kGridMoveEntry{0x800B129C, "gridMoveEntry"};
// gridClampEntryToCell: entry, x, y -> none
inline constexpr Service kGridClampEntryToCell{0x800B14A8, "gridClampEntryToCell"};
// gridSetEntryCell (also called gridSetEntryHeading): entry, cell -> none
inline constexpr Service kGridSetEntryCell{0x800B1610, "gridSetEntryCell"};
// gridRegister: owner, x, y, z, x0, x1, y0, y1, z0, z1, heading, kindBits, cell -> entry index, or
// 0xffff
inline constexpr Service kGridRegister{0x800B1898, "gridRegister"};
// gridRegisterBox: the same as gridRegister -> index of the filled probe entry, or 0xffff
inline constexpr Service kGridRegisterBox{0x800B205C, "gridRegisterBox"};
// gridRelease: entry -> none
inline constexpr Service kGridRelease{0x800B22F8, "gridRelease"};
// rotateVec2ByAngle (also called rotateBoxExtents): address of the input vector, Angle16, address
// of the output vector -> none
inline constexpr Service kRotateVec2ByAngle{0x800B2364, "rotateVec2ByAngle"};
// gridEntryCorners: address of the entry (not its index), address of 8 output floats -> none
inline constexpr Service kGridEntryCorners{0x800B2BE4, "gridEntryCorners"};
// gridQueryOverlap: entry index q, kind mask, address of the contact buffer, grow margin g (s16),
// stop-at-first flag (u16) -> number of records written (u16, 0..32)
inline constexpr Service kGridQueryOverlap{0x800B3748, "gridQueryOverlap"};
// gridSegmentCast: start address, end address, kind mask, cell index, margin (u16), owner to skip
// (0 = none), GridContact address -> 1 when anything was hit, 0 when nothing
inline constexpr Service kGridSegmentCast{0x800B49E0, "gridSegmentCast"};
// gridEntrySidePoint: entry index, side 1..4, offset (u16), address of output point 1, address of
// output point 2 -> 0 done, 1 rejected
inline constexpr Service kGridEntrySidePoint{0x800B5728, "gridEntrySidePoint"};
// initMotionBody: body, MotionParams -> none
inline constexpr Service kInitMotionBody{0x800B5A10, "initMotionBody"};
// linkBodyToSegment: body, segment, position vector (out) -> Angle16 of the segment direction
inline constexpr Service kLinkBodyToSegment{0x800B5B28, "linkBodyToSegment"};
// addBodyImpulse: body, impulse vector -> none; the momentum gains the impulse
inline constexpr Service kAddBodyImpulse{0x800B5D1C, "addBodyImpulse"};
// applyForceAtAngle: body, magnitude (float bits in a1), Angle16 -> none
inline constexpr Service kApplyForceAtAngle{0x800B5DA8, "applyForceAtAngle"};
// addCrossTorque: body, vector a, vector b, amount (float bits in a3) -> none; the spin gains the
// amount when a x b >= 0 and loses it otherwise
inline constexpr Service kAddCrossTorque{0x800B5F30, "addCrossTorque"};
// applyImpulseAtAngle: body, centre vector, magnitude (float), Angle16, contact vector (fifth) ->
// none
inline constexpr Service kApplyImpulseAtAngle{0x800B61B8, "applyImpulseAtAngle"};
// applyCollisionImpulse: target body, source body, factor (float), target centre vector, contact
// vector (fifth), u16 out for the target (sixth), u16 out for the source (seventh) -> none
inline constexpr Service kApplyCollisionImpulse{0x800B62A4, "applyCollisionImpulse"};
// bodyTurnRateFromSpin: body -> turn as a 16-bit Angle16 delta
inline constexpr Service kBodyTurnRateFromSpin{0x800B6934, "bodyTurnRateFromSpin"};
// stepBodyTilt: body, throttle (float), previous heading, new heading (Angle16) -> none
inline constexpr Service kStepBodyTilt{0x800B69F4, "stepBodyTilt"};
// moveWithCollision: body, throttle (float), heading (Angle16), position vector (in/out), start
// vector (fifth), entry index (sixth), mover's ProcessRecord (seventh), u16 flags out or 0 (eighth)
// -> 0 moved, 1 blocked
inline constexpr Service kMoveWithCollision{0x800B74B4, "moveWithCollision"};
// settleBodyOnGround: body, entry index, address of the height (float) out -> none; gravity and
// landing of the body's corners, its ground tilts and height, every frame
inline constexpr Service kSettleBodyOnGround{0x800B88DC, "settleBodyOnGround"};
// snapCornersToGround: body, entry index -> none; the corners on their ground at rest
inline constexpr Service kSnapCornersToGround{0x800B9094, "snapCornersToGround"};
// groundHeightAt (also called resolveEntryContacts): point vector, cell index -> height (float)
inline constexpr Service kGroundHeightAt{0x800B93A4, "groundHeightAt"};
// settleBoxOnGrid: entry index, pitch out (u16 address), roll out (u16 address) -> height (float)
inline constexpr Service kSettleBoxOnGrid{0x800B95C8, "settleBoxOnGrid"};

// Every service above.
inline constexpr Service kServices[] = {
    kInitCollisionGrid, kGridSetEntryBox, kGridMoveEntry, kGridClampEntryToCell, kGridSetEntryCell,
    kGridRegister, kGridRegisterBox, kGridRelease, kRotateVec2ByAngle, kGridEntryCorners,
    kGridQueryOverlap, kGridSegmentCast, kGridEntrySidePoint, kInitMotionBody, kLinkBodyToSegment,
    kAddBodyImpulse, kApplyForceAtAngle, kAddCrossTorque, kApplyImpulseAtAngle, kApplyCollisionImpulse,
    kBodyTurnRateFromSpin, kStepBodyTilt, kMoveWithCollision, kSettleBodyOnGround, kSnapCornersToGround,
    kGroundHeightAt, kSettleBoxOnGrid,
};

// ---- records read across subsystems ------------------------------------------------------------

namespace grid {
constexpr uint32_t kEntries = 0x803978E0;            // GridEntry n at kEntries + kEntryBytes * n
constexpr uint32_t kEntryBytes = 40;
constexpr int kEntryCount = 1400;
constexpr uint16_t kNoEntry = 0xFFFF;
constexpr uint32_t kFreeHead = 0x803977E8;           // u16
constexpr uint32_t kCells = 0x803977F0;              // one GridCell per level zone
constexpr uint32_t kCellBytes = 24;
constexpr int kCellCount = 10;                       // room for ten; a level sets up at most six
constexpr uint16_t kNoCell = 0xFFFF;
// u16: non-zero makes the queries and casts compare heights; callers set it before each one.
constexpr uint32_t kVerticalTestSwitch = 0x80397650;
// The entries marked by the running query: u16 indices, then their u16 count.
constexpr uint32_t kVisitedList = 0x80397658;
constexpr int kVisitedCapacity = 200;
constexpr uint32_t kVisitedCount = 0x801166F0;
constexpr uint16_t kVisitedBit = 0x1000;             // in an entry's cell field while it is marked
// Buckets: four layers of 1024 x 1024 world units, layer k shifted by the u16 offsets dx[k] and
// dy[k] (game data). An entry whose radius (read as s16) is above kBucketedRadius is in its cell's
// big list instead.
constexpr int kLayers = 4;
constexpr uint32_t kLayerDx = 0x801166E0;            // 4 x u16
constexpr uint32_t kLayerDy = 0x801166E8;            // 4 x u16
constexpr int kBucketShift = 10;
constexpr int32_t kBucketSize = 1 << kBucketShift;
constexpr int16_t kBucketedRadius = 1024;
// Cell 0's overview-map scale: min(K / width, K / depth) with K the float here (game data).
constexpr uint32_t kMapScaleConstant = 0x80072F90;
// The levels' 28-byte map records, record n at kMapRecords + kMapRecordBytes * n.
constexpr uint32_t kMapRecords = 0x801179FC;
constexpr uint32_t kMapRecordBytes = 28;
constexpr int kMapRecordCount = 35;
}  // namespace grid

// GridEntry: one box of the grid, in its own frame around its centre.
namespace grid_entry {
constexpr uint32_t kKindBits = 0;  // what registered it; queries test a mask against it
constexpr uint32_t kOwner = 4;     // the owning record (a ProcessRecord for objects), 0 = none
// Four u16 chain links, next[k] at kNext + 2 k: next[k] chains layer k's bucket; next[0] also
// chains the big list and the free list. kNoEntry ends a chain.
constexpr uint32_t kNext = 8;
constexpr uint32_t kX = 16, kY = 18, kZ = 20;                       // s16 centre and base height
constexpr uint32_t kX0 = 22, kX1 = 24, kY0 = 26, kY1 = 28;          // s16 extents
constexpr uint32_t kZ0 = 30, kZ1 = 32;                              // s16 bottom and top offsets
// u16 bounding radius, u16 Angle16 heading, u16 cell (grid::kNoCell while free or unlinked; the
// visited bit while the running query has marked it).
constexpr uint32_t kRadius = 34, kHeading = 36, kCell = 38;
}  // namespace grid_entry

// GridContact: a result record of the queries and of the segment cast, up to kMax in a buffer.
namespace grid_contact {
constexpr uint32_t kBytes = 36;
constexpr int kMax = 32;
constexpr uint32_t kOwner = 0;    // owner word of the entry met
constexpr uint32_t kIndex = 4;    // u16 entry index
constexpr uint32_t kPoint = 8;    // floats x, y, height
constexpr uint32_t kNormal = 20;  // floats x, y, height
constexpr uint32_t kSide = 32;    // u16 side code
}  // namespace grid_contact

// GridCell: one per level zone; cell 0 also carries the level's map for the radar. The bucket-head
// array holds (4 across down) | 1 u16 heads (kNoEntry: empty): slot 0 the big list, slot
// 1 + across (k down + row) + column the bucket of layer k. A linked entry's centre lies in the
// bucket area 0 <= x - minX < across 1024, 0 <= y - minY < down 1024.
namespace grid_cell {
constexpr uint32_t kMinX = 0, kMinY = 2;    // s16
constexpr uint32_t kWidth = 4, kDepth = 6;  // u16: max - min
constexpr uint32_t kAcross = 8;             // u16: buckets per row, (width >> 10) + 3
constexpr uint32_t kDown = 10;              // u16: rows per layer, (depth >> 10) + 3
constexpr uint32_t kHeads = 12;             // the bucket-head array in GameArena memory, 0 = none
constexpr uint32_t kMapScale = 16;          // float
constexpr uint32_t kMapRecord = 20;         // the level's 28-byte map record (grid::kMapRecords), or 0
}  // namespace grid_cell

// MotionBody: the planar dynamics of one vehicle (108 bytes, at UnitRecord +0x28). Velocity is a
// unit direction with a non-negative speed; the momentum is direction x speed x mass.
namespace motion_body {
constexpr uint32_t kBytes = 0x6C;
constexpr uint32_t kDirX = 0x00, kDirY = 0x04;  // f32: unit length, or 0 at rest
constexpr uint32_t kSpeed = 0x08;               // f32, >= 0
constexpr uint32_t kTopSpeed = 0x0C;            // f32: full-throttle speed
constexpr uint32_t kAcceleration = 0x10;        // f32
constexpr uint32_t kFriction = 0x14;            // f32: deceleration of speed and spin
constexpr uint32_t kMass = 0x18;                // u16, never 0
constexpr uint32_t kSpin = 0x1C;                // f32: angular velocity
constexpr uint32_t kCleared = 0x20;             // u16: cleared at set-up, not read by the motion code
constexpr uint32_t kGravity = 0x24;             // f32: vertical acceleration of the corners
constexpr uint32_t kRestHeight = 0x28;          // f32: corner height over level ground
constexpr uint32_t kBounce = 0x2C;              // f32: spring factor of a landing corner
constexpr uint32_t kImpactThreshold = 0x30;     // f32: momentum below which a hit does no harm
constexpr uint32_t kLastThrottle = 0x34;        // f32: the throttle of the previous tilt step
constexpr uint32_t kSpeedFactor = 0x38;         // f32: multiplier of the top speed under throttle
constexpr uint32_t kGroundPitch = 0x3C;         // u16 Angle16 from the corner heights
constexpr uint32_t kGroundRoll = 0x3E;          // u16 Angle16 from the corner heights
constexpr uint32_t kPitch = 0x40;               // u16 Angle16 from throttle changes
constexpr uint32_t kRoll = 0x42;                // u16 Angle16 from turning
constexpr uint32_t kCornerHeights = 0x44;       // 4 x f32, corner i at + 4 i
constexpr uint32_t kCornerVelocities = 0x54;    // 4 x f32
// u16: bit i (i = 0..3) corner i stands on ground; bits 4..15 belong to the unit code.
constexpr uint32_t kContactFlags = 0x64;
constexpr uint32_t kSegment = 0x68;             // TrackSegment address, 0 = free
constexpr uint16_t kCornersOnGround = 0xF;
}  // namespace motion_body

// MotionParams: the 28 read-only bytes a body is set up from (UnitTypeRecord +0x74).
namespace motion_params {
constexpr uint32_t kBytes = 28;
constexpr uint32_t kMass = 0;  // u16
constexpr uint32_t kTopSpeed = 4, kAcceleration = 8, kFriction = 0xC;  // f32
constexpr uint32_t kGravity = 0x10, kRestHeight = 0x14, kBounce = 0x18;  // f32
}  // namespace motion_params

// TrackSegment: a straight track a bound body slides along (five at LevelEnvironment +500).
namespace track_segment {
constexpr uint32_t kBytes = 24;
constexpr uint32_t kStartX = 0, kStartY = 4;  // f32
constexpr uint32_t kDirX = 8, kDirY = 0xC;    // f32, unit length
constexpr uint32_t kLength = 0x10;            // f32; the end is start + direction x length
}  // namespace track_segment

// Switch halfwords of the game's data (no game code writes them).
namespace motion_switch {
constexpr uint32_t kMoveWithoutGrid = 0x80116700;     // non-zero: moves are not tested on the grid
constexpr uint32_t kNoImpactValues = 0x80116702;      // non-zero: collisions report no impact
constexpr uint32_t kDriveWhileAirborne = 0x80116704;  // non-zero: friction and throttle act in the air
}  // namespace motion_switch

// The kind bits of the walkable surfaces; queries for ground take all three.
namespace surface {
constexpr uint32_t kFlat = 0x20, kBevelled = 0x40, kRamp = 0x80;
constexpr uint32_t kMask = 0xE0;
}  // namespace surface

}  // namespace game::collision
