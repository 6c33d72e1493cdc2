#pragma once
// The behaviour controller: the one kind-5 process that thinks for the computer units and the
// computer players, its work area with the route node pool and the two schedules, the awareness
// scan that keeps every unit's enemies-in-sight and allies-in-contact masks, the unit type radii of
// the mode set-up, and the routines the behaviour code shares (the octagonal distance above all).
//
// Every operation is a native function over console memory and the register context with the
// console's calling convention (arguments in a0..a3 and the stack words from sp + 0x10, the result
// in v0); the ones with a console address of their own have rows in units/functions.cpp, the
// others are reached from this folder only, by game::call with the function itself.
#include <cstdint>

#include "game/console_call.h"
#include "game/units/contract.h"
#include "runtime/quorl.h"

namespace game::units {

// ---- the work area --------------------------------------------------------------------------
namespace behaviour {
constexpr uint32_t kWorkAreaWord = 0x80114680;  // the BehaviourController work area, 0 = none
constexpr uint32_t kWorkAreaBytes = 0xC074;
constexpr uint32_t kPoolHeader = 0xC000;        // route pool header, 12 bytes
constexpr uint32_t kScheduleA = 0xC00C;         // the thinking schedule
constexpr uint32_t kScheduleB = 0xC038;         // the pass whose unit work is empty
constexpr uint32_t kControllerHandle = 0xC064;  // {the controller's ProcessRecord, 0}
constexpr uint32_t kCensusDone = 0xC06C;        // byte
constexpr uint32_t kCensusCount = 0xC06E;       // u16: live kind-28 processes
constexpr uint32_t kCensusTeam = 0xC070;        // TeamRecord of the first kind-28 process's holder
constexpr uint32_t kControllerKind = 5;
constexpr uint32_t kSpawnArgument = 12;
constexpr uint32_t kCensusKind = 28;
constexpr uint32_t kCensusHolder = 0x1B;        // byte of a kind-28 ProcessRecord: player index
constexpr int32_t kCensusFrame = 100;
// The game's globals the controller reads.
constexpr uint32_t kFrameCounter = 0x8021945C;
constexpr uint32_t kGameMode = 0x802194A0;
constexpr uint32_t kPlayerCount = 0x802194A6;    // byte
constexpr uint32_t kKind5ListHead = 0x80224E72;  // u16, 0xFFFF = empty
constexpr uint32_t kPlayerKind = 67;             // the word +4 of every PlayerRecord
constexpr uint32_t kUnitKind = 4;
// nextProcessOfKind: a0 process or 0 (from the list head), a1 kind -> the next process of the kind.
constexpr uint32_t kNextProcessOfKind = 0x800A1A28;
// The math library's routines the route code calls.
// randInt: none -> the next random word.
constexpr uint32_t kRandInt = 0x8009D914;
// angleInArc: a0 start, a1 end, a2 angle -> 1 when (angle - start) < (end - start), mod 0x10000.
constexpr uint32_t kAngleInArc = 0x8009D72C;
// subtractVec2: a0 out, a1 a, a2 b -> none; out = b - a.
constexpr uint32_t kSubtractVec2 = 0x8009DA44;
// vec2FromAngle: a0 out, a1 length (float bits), a2 angle -> none; (length sin, length cos).
constexpr uint32_t kVec2FromAngle = 0x8009DAB0;
// moveTowardsPoint2D: a0 point, a1 target, a2 step (float bits) -> 1 moved, 0 already there.
constexpr uint32_t kMoveTowardsPoint2D = 0x8009E068;
}  // namespace behaviour

// ScheduleBlock, 44 bytes: one RecordHandle {record, remembered serial} per player index 0..4.
namespace schedule {
constexpr uint32_t kInitialised = 0;  // byte, 1 after initScheduleBlock
constexpr uint32_t kStarted = 1;      // byte
constexpr uint32_t kCursor = 2;       // u16: the player index handed out last
constexpr uint32_t kHandles = 4;
constexpr uint32_t kHandleBytes = 8;
}  // namespace schedule

// UnitRecord fields of the behaviour code beyond the shared ones of the contract.
namespace behaviour_unit {
constexpr uint32_t kSightMask = 0xA8;       // enemies in sight, bit n = unit slot n
constexpr uint32_t kContactMask = 0xAC;     // allies in contact
// The route (the planner's and the follower's fields).
constexpr uint32_t kRouteEnd = 0xF0;        // the end node of the best complete route, 0 = none
constexpr uint32_t kRouteRoot = 0xF4;       // u16 route node index
constexpr uint32_t kRouteCount = 0xF6;      // u16
constexpr uint32_t kRouteCountAfter = 0xF8; // u16: the count the last search left
constexpr uint32_t kSearchCursor = 0xFA;    // u16: the node the search expands next
constexpr uint32_t kRouteSpare = 0xFC;      // u16, cleared at reset
constexpr uint32_t kTrailTail = 0xFE;       // u16
constexpr uint32_t kTrailLength = 0x100;    // u16
constexpr uint32_t kTrailReserve = 0x102;   // u16
constexpr uint32_t kOpenHead = 0x104;       // u16: the open list of forks, by key
constexpr uint32_t kLastFork = 0x106;       // u16: the fork taken from the open list last
constexpr uint32_t kLastDirection = 0x108;  // 1, 2 or 0 for none
constexpr uint32_t kRouteStatus = 0x10C;    // below
constexpr uint32_t kRouteStart = 0x110;     // floats x, y
constexpr uint32_t kRouteGoal = 0x118;      // floats x, y
constexpr uint32_t kGoalSerial = 0x120;     // a cast that meets this serial's process is clear
constexpr uint32_t kClearance = 0x124;      // float: the type's radius
constexpr uint32_t kGatePoint = 0x128;      // floats x, y
constexpr uint32_t kGateWaypoint = 0x130;   // u16: the waypoint the gate belongs to
constexpr uint32_t kLookAhead = 0x132;      // u16: the waypoint after the current one
constexpr uint32_t kProbe = 0x134;          // the probe block, below
constexpr uint32_t kDriveTimer = 0x14C;
constexpr uint32_t kTimer = 0x158;          // the behaviour timer: phase, then its end frame
constexpr uint32_t kBehaviourFlags = 0x16C; // byte, bits below
// kRouteStatus: the search met an obstacle that stops planning while expanding, or at once.
constexpr uint32_t kBlockedWhileSearching = 1, kBlockedAtStart = 2;
// Motion parameters (applyUnitMotionParams).
constexpr uint32_t kMotionScale = 0x1B8;    // float
constexpr uint32_t kEngagementRange = 0x1BC;  // float
constexpr uint32_t kDriveSpeed = 0x1C4;     // float
constexpr uint32_t kMotionExtra = 0x1CC;    // float
constexpr uint32_t kNotSeen = 0x80;         // flag of +0x1E0: no one sees the unit
constexpr uint32_t kAmbushStates[2] = {7, 8};
// The target block: what the unit goes to (offsets in the block, which starts at kTargetBlock).
constexpr uint32_t kTargetBlock = 0xB4;
// The aim block: what the unit shoots at (offsets in the block, which starts at kAimBlock).
constexpr uint32_t kAimBlock = 0xD0;
// Event bits of kBehaviourFlags that the target tracking keeps; within range is also the pursuit
// mode of the route code.
constexpr uint8_t kWithinRange = 0x01, kVisible = 0x02;
// Bits of kBehaviourFlags that the route code keeps: the last search found no complete route; plan
// and probe by the smallest half extent.
constexpr uint8_t kNoCompleteRoute = 0x04, kNarrow = 0x08;
// The state's parameters, their meaning per state.
constexpr uint32_t kStep = 0x170;
constexpr uint32_t kParamB = 0x174, kParamC = 0x178, kParamD = 0x17C;
constexpr uint32_t kAttackRange = 0x1C0;     // float
constexpr uint32_t kRetreatHitPoints = 0x1C8;
}  // namespace behaviour_unit

// The target block, at UnitRecord +0xB4.
namespace target_block {
constexpr uint32_t kRange = 0x00;     // float: reached when nearer than this
constexpr uint32_t kSerial = 0x04;    // the target's process serial, or a point's obstacle owner's
constexpr uint32_t kBest = 0x08;      // float: the best distance so far
constexpr uint32_t kDeadline = 0x0C;  // frame by which progress is due
constexpr uint32_t kMode = 0x10;      // byte: 1 = reaching needs the target seen
constexpr uint32_t kKind = 0x11;      // byte, below
constexpr uint32_t kTarget = 0x14;    // unit or item address, or the point's x (float)
constexpr uint32_t kPointY = 0x18;    // float
constexpr uint8_t kNone = 0, kUnit = 1, kPoint = 2, kItem = 3;
constexpr int32_t kProgressFrames = 300;
}  // namespace target_block

// The aim block, at UnitRecord +0xD0.
namespace aim_block {
constexpr uint32_t kX = 0x00, kY = 0x04;  // floats: the aim point
constexpr uint32_t kBurstEnd = 0x08;
constexpr uint32_t kNextDecision = 0x0C;
constexpr uint32_t kConstant = 0x10;      // float, per kind
constexpr uint32_t kCleared = 0x14;       // u16
constexpr uint32_t kWeapon = 0x16, kRepeat = 0x17;  // bytes
constexpr uint32_t kValid = 0x18;         // byte
constexpr uint32_t kKind = 0x19;          // byte, below
constexpr uint32_t kAimed = 0x1C;         // the aimed unit or object
constexpr uint8_t kNone = 0, kAuto = 1, kEnemy = 2, kPriorityEnemy = 3, kArmedObject = 4, kMarker = 5,
                  kItem = 6;
}  // namespace aim_block

// The probe block, at UnitRecord +0x134: the grid entry a moving unit keeps ahead of itself.
namespace probe_block {
constexpr uint32_t kEntry = 0x00;    // u16 GridEntry index, 0xFFFF = none
constexpr uint32_t kRefresh = 0x04;  // the frame of the next forced refresh
constexpr uint32_t kHeading = 0x08;  // u16 Angle16
constexpr uint32_t kLength = 0x0C;   // float: how far it reaches ahead
constexpr uint32_t kAnchor = 0x10;   // floats x, y
constexpr int32_t kRefreshFrames = 10;
}  // namespace probe_block

// A behaviour timer block; the unit's is at UnitRecord +0x158.
namespace timer_block {
constexpr uint32_t kPhase = 0x00;
constexpr uint32_t kEnd = 0x04;  // the frame at which the phase ends
constexpr uint32_t kSpare = 0x08, kSpareHalf = 0x0C;
constexpr uint32_t kIdle = 1, kFirst = 2, kSecond = 3;
constexpr int32_t kFirstFrames = 120, kSecondFrames = 30;
}  // namespace timer_block

// PlayerRecord fields of the behaviour states.
namespace behaviour_player {
constexpr uint32_t kTeamBit = 0x14;       // or-ed into the masks of the route code's casts
constexpr uint32_t kOrder = 0x18;
constexpr uint32_t kOrderTarget = 0x68;
constexpr uint32_t kRallyPoints = 0x50;  // three x/y float pairs
constexpr uint32_t kCaptureFlag = 0x6E;  // byte
constexpr uint32_t kRepairPoint = 0x1E8; // address of x/y floats
constexpr uint32_t kClassCounts = 0x1C8; // bytes: units of classes 0..3
constexpr uint32_t kMotionDivisor = 0x1DC;  // float: divides the first motion parameter
constexpr uint32_t kOrderCapture = 7, kOrderChase = 3;
}  // namespace behaviour_player

// ProcessRecord fields of the world objects the behaviour states look at, by kind.
namespace world_object {
constexpr uint32_t kCountedKind = 7;   // counted objects
constexpr uint32_t kCountedState = 0x10;  // 0 stashed, 1 lying free, 2 carried
constexpr uint32_t kCountedPoint = 0x24;  // x/y floats
constexpr uint8_t kLyingFree = 1;
constexpr uint32_t kArmedKind = 16;    // armed objects
constexpr uint32_t kArmedX = 0x0C, kArmedY = 0x10;
constexpr uint32_t kArmedState = 0x1F;  // byte
constexpr uint32_t kArmedTiedUnit = 0x40;
constexpr uint32_t kMarkerKind = 20;   // markers
constexpr uint32_t kMarkerActive = 0x0C;
constexpr uint32_t kMarkerPoint = 0x10;  // x/y floats
constexpr uint32_t kMarkerOwner = 0x1D;  // byte: the owning player's index
constexpr uint32_t kMarkerRecord = 0x20;  // a record whose byte kMarkerRecordMode is tested
constexpr uint32_t kMarkerRecordMode = 61;
constexpr uint8_t kMarkerHeld = 7;
constexpr uint32_t kItemKind = 28;     // capture items
constexpr uint32_t kItemPoint = 0x0C;  // x/y floats
constexpr uint32_t kItemAvailable = 0x1C;  // s16, above 0 while the item can be had
}  // namespace world_object

// ---- the awareness scan ---------------------------------------------------------------------
namespace awareness {
constexpr uint32_t kPriorityMask = 0x801ACEF0;
constexpr uint32_t kPairCursor = 0x801ACEF4;  // u16: the pair scanned last
constexpr uint32_t kPairs = 0x801ACEF8;       // 276 x {byte first slot, byte second slot}
constexpr uint32_t kPairCount = 276;
constexpr int kPairsPerBatch = 69;
constexpr uint32_t kCastMask = 0x24100B;
// Floats of the game's data.
constexpr uint32_t kDistanceA = 0x800718A0, kDistanceB = 0x800718A4;
constexpr uint32_t kContactRange = 0x800718A8;
constexpr uint32_t kAmbushBelow = 0x800718AC;     // view ranges below it shrink in ambush
constexpr uint32_t kAmbushRange = 0x800718B0;
constexpr uint32_t kAmbushRangeBusy = 0x800718B4;  // when the batch met two computer units
// The angle-curve record of the mode set-up.
constexpr uint32_t kAngleCurve = 0x801ACEE0;
}  // namespace awareness

// ---- the route node pool --------------------------------------------------------------------
namespace route {
constexpr uint32_t kNodeBytes = 24;
constexpr uint32_t kNodes = 2048;  // node 0 is never handed out
// Pool header fields, offsets in the work area.
constexpr uint32_t kFreeHead = 0xC000;     // address of the first free node, 0 = exhausted
constexpr uint32_t kReservedA = 0xC004;    // u16, 0 after set-up
constexpr uint32_t kReservedB = 0xC006;    // u16, 191 after set-up
constexpr uint32_t kLengthLimit = 0xC008;  // u16: the most nodes a finished route keeps
constexpr uint32_t kTrailLimit = 0xC00A;   // u16
// Kinds.
constexpr uint8_t kFree = 1, kFork = 2, kWaypoint = 3, kEnd = 4;
// Common head.
constexpr uint32_t kKind = 0;    // byte
constexpr uint32_t kParent = 2;  // u16
// Free node.
constexpr uint32_t kNextFree = 4;  // address
constexpr uint32_t kOwnIndex = 8;  // u16
// Fork.
constexpr uint32_t kCost = 4, kKey = 8;  // floats
constexpr uint32_t kBranch1 = 12, kBranch2 = 14, kNextOpen = 16;  // u16
constexpr uint32_t kForkByte = 18;
// Waypoint.
constexpr uint32_t kX = 4, kY = 8;  // floats
constexpr uint32_t kSideRef = 12;   // ObstacleSideRef
constexpr uint32_t kSearchState = 20;  // byte
constexpr uint32_t kNext = 22;      // u16
// End.
constexpr uint32_t kRouteCost = 4;  // float
constexpr uint32_t kNextEnd = 8;    // address
// The side-turn table: row 0 for directions 2 and 18, row 1 for the others.
constexpr uint32_t kSideTurns = 0x80114670;
// sideRefEdgePoints: the float added to the distance and the split of its unsigned conversion.
constexpr uint32_t kEdgeOffset = 0x800710B0, kEdgeSplit = 0x800710B4;
}  // namespace route

// ObstacleSideRef, 8 bytes.
namespace side_ref {
constexpr uint32_t kSerial = 0;  // serial of the obstacle entry's owner process, 0 = none
constexpr uint32_t kEntry = 4;   // u16 GridEntry index, 0xFFFF = none
constexpr uint32_t kSide = 6;    // byte: 1..4 a side of the box, else a hit code
}  // namespace side_ref

// ---- shared routines ------------------------------------------------------------------------

// An argument register's low word: arg(ctx, r_a0) ...
inline uint32_t arg(const quorl_context* ctx, int reg) { return quorl::arg_u32(ctx, reg); }
using quorl::r_a0;
using quorl::r_a1;
using quorl::r_a2;
using quorl::r_a3;

// The BehaviourController work area (word 0x80114680).
inline uint32_t work_area(const uint8_t* rdram) { return rd32(rdram, behaviour::kWorkAreaWord); }
// A word of a PlayerRecord; a null player reads from the start of console memory, as every
// null-player lookup of the game does.
inline uint32_t player_base(uint32_t player) { return player == 0 ? 0x80000000u : player; }
inline uint32_t player_word(const uint8_t* rdram, uint32_t player, uint32_t offset) {
  return rd32(rdram, player_base(player) + offset);
}
// The TeamRecord of a unit's owner.
inline uint32_t unit_team(const uint8_t* rdram, uint32_t unit) {
  return player_word(rdram, rd32(rdram, unit + unit_record::kOwner), player_record::kTeam);
}
inline uint32_t unit_address(uint32_t slot) { return unit_record::kTable + unit_record::kBytes * slot; }

// Console addresses of the two floats A and B of one octagonal distance.
struct DistanceCoefficients {
  uint32_t a, b;
};
// The octagonal distance: the larger of |dx|, |dy| plus (the smaller times A) / B, single
// precision, left to right; equal magnitudes take y as the larger.
float octagonal_distance(float dx, float dy, float a, float b);
// Between two points, with A and B read from console memory.
float octagonal_distance(const uint8_t* rdram, float x1, float y1, float x2, float y2, DistanceCoefficients c);
// With two pairs: `positive` when the smaller component's signed difference (first point minus
// second) is above 0, `otherwise` else.
float octagonal_distance(const uint8_t* rdram, float x1, float y1, float x2, float y2,
                         DistanceCoefficients positive, DistanceCoefficients otherwise);
// With three pairs: `positive` as above; otherwise `x_larger` when |dx| is the larger, else
// `y_larger`.
float octagonal_distance(const uint8_t* rdram, float x1, float y1, float x2, float y2,
                         DistanceCoefficients positive, DistanceCoefficients x_larger, DistanceCoefficients y_larger);
// Between the x/y pairs at two console addresses, with the coefficients of either form above.
float octagonal_distance(const uint8_t* rdram, uint32_t p1, uint32_t p2, DistanceCoefficients c);
float octagonal_distance(const uint8_t* rdram, uint32_t p1, uint32_t p2, DistanceCoefficients positive,
                         DistanceCoefficients otherwise);

// With A and B picked per use from the signed differences (first point minus second).
using DistancePick = DistanceCoefficients (*)(float dx, float dy);
float octagonal_distance(const uint8_t* rdram, float x1, float y1, float x2, float y2, DistancePick pick);
float octagonal_distance(const uint8_t* rdram, uint32_t p1, uint32_t p2, DistancePick pick);
// The signed difference of the smaller component: y's when |dx| > |dy|, else x's.
float smaller_difference(float dx, float dy);

// gridSegmentCast from the x/y at `from` to the x/y at `to` with the query mode cleared first, no
// sweep, ignoring the process `ignore`; the GridContact goes to `contact` (36 bytes the caller
// owns, outside the outgoing argument words). True when the cast met something.
bool segment_hits(uint8_t* rdram, quorl_context* ctx, uint32_t from, uint32_t to, uint32_t mask, uint32_t zone,
                  uint32_t ignore, uint32_t contact);
// The same swept by `margin` (the cast's 16-bit sweep radius).
bool swept_segment_hits(uint8_t* rdram, quorl_context* ctx, uint32_t from, uint32_t to, uint32_t mask, uint32_t zone,
                        uint32_t margin, uint32_t ignore, uint32_t contact);
// A cast of the route code: from `from` to `to` in the unit's zone, swept by `margin`, ignoring the
// unit's own process. True when the way is blocked; a hit on the unit's goal object (the process
// whose serial is UnitRecord +0x120, when that is not 0) leaves it clear.
bool route_blocked(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t from, uint32_t to, uint32_t mask,
                   uint32_t margin, uint32_t contact);
// True when the GridContact's entry belongs to the unit's goal object.
bool hit_goal(const uint8_t* rdram, uint32_t unit, uint32_t contact);
// A route node's address by index; 0 for index 0.
inline uint32_t route_node(const uint8_t* rdram, uint32_t index) {
  return (index & 0xFFFF) == 0 ? 0 : work_area(rdram) + 24 * (index & 0xFFFF);
}
// After a route was cut short: a complete route whose end node went with the cut is complete no
// more (UnitRecord +0xF0 cleared rather than left naming a free node).
inline void forget_freed_end(uint8_t* rdram, uint32_t unit) {
  const uint32_t end = rd32(rdram, unit + behaviour_unit::kRouteEnd);
  if (end != 0 && rd8(rdram, end + route::kKind) == route::kFree) wr32(rdram, unit + behaviour_unit::kRouteEnd, 0);
}

// ---- unit type radii and the awareness scan ---------------------------------------------------
// computeUnitTypeRadii: none -> none; the angle curve, the pair table and every type's radius and
// smallest half extent. Called by setupGameMode.
void computeUnitTypeRadii(uint8_t* rdram, quorl_context* ctx);
// initAngleCurve: none -> none; the angle-curve record for the angles 0 and 0x4000.
void initAngleCurve(uint8_t* rdram, quorl_context* ctx);
// buildAngleCurve: a0 record, a1 start angle, a2 end angle -> none.
void buildAngleCurve(uint8_t* rdram, quorl_context* ctx);
// buildUnitPairTable: none -> none; the 276 pairs, the cursor at 275, the priority mask 0.
void buildUnitPairTable(uint8_t* rdram, quorl_context* ctx);
// scanUnitAwareness: none -> none; one batch of 69 pairs.
void scanUnitAwareness(uint8_t* rdram, quorl_context* ctx);
// forgetUnitAwareness: a0 unit -> none; takes the unit out of its partners' masks, clears its own.
void forgetUnitAwareness(uint8_t* rdram, quorl_context* ctx);
// collectUnitsFromMask: a0 list {count, unit...}, a1 mask, a2 TeamRecord, a3 take the same team,
// stack word 0 take other teams -> none; the live units of the mask that qualify.
void collectUnitsFromMask(uint8_t* rdram, quorl_context* ctx);
// lowestSetBit: a0 mask -> the number of its lowest set bit, 32 for 0.
void lowestSetBit(uint8_t* rdram, quorl_context* ctx);
// unitFromMask: a0 mask -> the UnitRecord of its lowest set bit, 0 for 0.
void unitFromMask(uint8_t* rdram, quorl_context* ctx);
// appendToUnitList: a0 list, a1 value -> none.
void appendToUnitList(uint8_t* rdram, quorl_context* ctx);
// removeFromUnitList: a0 list, a1 index -> the removed value; the last entry takes its place.
void removeFromUnitList(uint8_t* rdram, quorl_context* ctx);

// ---- the controller ---------------------------------------------------------------------------
// createBehaviourController: none -> none; the work area, the kind-5 process and their set-up.
// Called by setupGameMode.
void createBehaviourController(uint8_t* rdram, quorl_context* ctx);
// initBehaviourController: a0 work area, a1 ProcessRecord -> none; route pool, schedules, handle,
// census.
void initBehaviourController(uint8_t* rdram, quorl_context* ctx);
// stopBehaviourController: none -> none; clears the work-area word while a kind-5 process lives.
void stopBehaviourController(uint8_t* rdram, quorl_context* ctx);
// behaviourControllerUpdate: a0 ProcessRecord, a1 verdict address -> none; kind 5's update.
void behaviourControllerUpdate(uint8_t* rdram, quorl_context* ctx);  // 0x8008AB48
// initScheduleBlock: a0 block -> none.
void initScheduleBlock(uint8_t* rdram, quorl_context* ctx);
// nextScheduleEntry: a0 block -> the RecordHandle handed out next.
void nextScheduleEntry(uint8_t* rdram, quorl_context* ctx);
// advanceScheduleEntry: a0 block, a1 player index -> the player's handle, moved on.
void advanceScheduleEntry(uint8_t* rdram, quorl_context* ctx);
// setPlayerScheduleEntry: a0 block, a1 player index -> none; the player's own handle.
void setPlayerScheduleEntry(uint8_t* rdram, quorl_context* ctx);
// clearScheduleEntry: a0 handle -> none.
void clearScheduleEntry(uint8_t* rdram, quorl_context* ctx);
// scheduleEntryValid: a0 handle -> 1 when it names a live unit process or a PlayerRecord.
void scheduleEntryValid(uint8_t* rdram, quorl_context* ctx);
// takeItemCensus: none -> none; the census of the kind-28 processes (from frame 100, once).
void takeItemCensus(uint8_t* rdram, quorl_context* ctx);

// func_80086A20: a0 PlayerRecord -> none; the computer player's order step.
constexpr uint32_t kPlayerOrderStep = 0x80086A20;
void func_80086A20(uint8_t* rdram, quorl_context* ctx);  // 0x80086A20
// behaviourStep: a0 a unit's kind-4 ProcessRecord -> none; the behaviour step of one computer
// unit (stepUnitBehaviour). The controller calls it through this slot; tests put recorders in
// (game::HookOverride).
extern quorl_func* behaviourStep;

// ---- the behaviour step, the target and aim blocks ---------------------------------------------
// Floats are passed as their bits in the integer registers.

// The body of behaviourStep: a0 a unit's kind-4 ProcessRecord -> none; the state step, the target
// tracking, the route, the route gate, the behaviour timer and the aim update, in that order.
void stepUnitBehaviour(uint8_t* rdram, quorl_context* ctx);
// resetTargetBlock: a0 target block -> none; no target, progress due in 300 frames.
void resetTargetBlock(uint8_t* rdram, quorl_context* ctx);
// clearUnitTarget: a0 unit -> none; the unit's block reset, event 0x01 cleared.
void clearUnitTarget(uint8_t* rdram, quorl_context* ctx);
// setUnitTarget: a0 unit, a1 target unit, a2 range (float), a3 mode -> none.
void setUnitTarget(uint8_t* rdram, quorl_context* ctx);
// setItemTarget: a0 unit, a1 item (kind-28 process), a2 range (float), a3 mode -> none.
void setItemTarget(uint8_t* rdram, quorl_context* ctx);
// setPointTarget: a0 unit, a1 address of the point's x/y (copied), a2 range (float), a3 mode ->
// none; an obstacle that stops route planning between the point and the unit gives its owner's
// serial.
void setPointTarget(uint8_t* rdram, quorl_context* ctx);
// targetPoint: a0 unit -> the address of the live target's x/y, 0 when there is none.
void targetPoint(uint8_t* rdram, quorl_context* ctx);
// findEnemyUnit: a0 unit -> a live, targetable unit of the first player of another team (index
// order) that has one in the unit's zone, pad-driven ones first; 0 when there is none.
void findEnemyUnit(uint8_t* rdram, quorl_context* ctx);
// acquireEnemyTarget: a0 unit -> none; keeps a pad-driven enemy target, else targets findEnemyUnit.
void acquireEnemyTarget(uint8_t* rdram, quorl_context* ctx);
// trackUnitTarget: a0 unit -> none; events 0x01 and 0x02 and the progress towards the target.
void trackUnitTarget(uint8_t* rdram, quorl_context* ctx);
// func_80086190: a0 unit, a1 address of the target point -> none; the detour of a unit that made
// no progress.
constexpr uint32_t kNoProgress = 0x80086190;
void func_80086190(uint8_t* rdram, quorl_context* ctx);  // 0x80086190
// resetAimBlock: a0 aim block -> none.
void resetAimBlock(uint8_t* rdram, quorl_context* ctx);
// aimNone, aimAuto: a0 unit -> none; no aim, or the automatic choice of func_80088CA8.
void aimNone(uint8_t* rdram, quorl_context* ctx);
void aimAuto(uint8_t* rdram, quorl_context* ctx);
// aimAtObject: a0 unit, a1 marker (kind-20 process) -> none.
void aimAtObject(uint8_t* rdram, quorl_context* ctx);
// aimAtItem: a0 unit, a1 item (kind-28 process) -> none.
void aimAtItem(uint8_t* rdram, quorl_context* ctx);
// aimPoint: a0 unit -> the address of the aim point while the aim is valid, else 0.
void aimPoint(uint8_t* rdram, quorl_context* ctx);
// armedObjectAttackable: a0 armed object (kind-16 process) or 0 -> 1 when it can be shot at.
void armedObjectAttackable(uint8_t* rdram, quorl_context* ctx);
// func_80088CA8: a0 unit -> none; the aim update.
constexpr uint32_t kAimUpdate = 0x80088CA8;
void func_80088CA8(uint8_t* rdram, quorl_context* ctx);  // 0x80088CA8

// ---- the behaviour state machine ------------------------------------------------------------
// func_80086208: a0 unit, a1 state -> none; stores the state and runs its entry action (none for
// 31 and above).
constexpr uint32_t kSetBehaviourState = 0x80086208;
void func_80086208(uint8_t* rdram, quorl_context* ctx);  // 0x80086208
// func_80086560: a0 unit -> none; the current state's step (none for 31 and above).
constexpr uint32_t kBehaviourStateStep = 0x80086560;
void func_80086560(uint8_t* rdram, quorl_context* ctx);  // 0x80086560
// enterWait: a0 unit, a1 conditions (bit 0 an enemy in sight, bit 1 damage), a2 state to go to.
void enterWait(uint8_t* rdram, quorl_context* ctx);
// enterSpecialAbility: a0 unit, a1 mode (1 fight, 2 weapon 8 after a delay, 4 weapon 13 cycle).
void enterSpecialAbility(uint8_t* rdram, quorl_context* ctx);
// The steps of the states, each a0 unit -> none.
void stepFollowLeader(uint8_t* rdram, quorl_context* ctx);  // 5
void stepHunt(uint8_t* rdram, quorl_context* ctx);          // 6
void stepWait(uint8_t* rdram, quorl_context* ctx);          // 7, 8, 14, 15, 16
void stepCaptureItem(uint8_t* rdram, quorl_context* ctx);   // 9
constexpr uint32_t kSpecialAbilityStep = 0x80086034;
void func_80086034(uint8_t* rdram, quorl_context* ctx);     // 0x80086034: 11, 12, 13
void stepFetchObject(uint8_t* rdram, quorl_context* ctx);   // 17
void stepChaseCarrier(uint8_t* rdram, quorl_context* ctx);  // 18
constexpr uint32_t kRaidStep = 0x80084278;
void func_80084278(uint8_t* rdram, quorl_context* ctx);     // 0x80084278: 19
void stepRetreat(uint8_t* rdram, quorl_context* ctx);       // 21
// nearestCaptureItem: a0 unit -> the nearest kind-28 process that can be had, 0 when none.
void nearestCaptureItem(uint8_t* rdram, quorl_context* ctx);
// findEnemyMarker: a0 unit -> the first active marker of another team, 0 when none.
void findEnemyMarker(uint8_t* rdram, quorl_context* ctx);
// findOwnMarker: a0 unit -> the first marker of the unit's owner, 0 when none.
void findOwnMarker(uint8_t* rdram, quorl_context* ctx);
// markerLineClear: a0 unit, a1 marker -> 1 when a segment cast from the unit meets nothing.
void markerLineClear(uint8_t* rdram, quorl_context* ctx);
// markerInReach: a0 unit, a1 marker -> 1 when the marker is held and the unit is near it.
void markerInReach(uint8_t* rdram, quorl_context* ctx);

// ---- the manoeuvre states, called through slots (manoeuvre_states.cpp fills them; tests put
// recorders in them) ----------------------------------------------------------------------------
// Each a0 unit -> none unless given. The spin's entry is the contract's startBehaviourHold.
extern quorl_func* enterRectanglePatrol;  // a1 which rectangle, 0 or 1
extern quorl_func* stepRectanglePatrol;
extern quorl_func* enterOrbit;
extern quorl_func* stepOrbit;
extern quorl_func* enterRailPatrol;
extern quorl_func* stepRailPatrol;
extern quorl_func* setDetour;  // a1 state to return to, a2 radius (float), a3 address of the point
extern quorl_func* stepDetour;
extern quorl_func* stepEmerge;
extern quorl_func* stepSpin;

// ---- the route node pool --------------------------------------------------------------------
// Node arguments are addresses unless an index is named; a slot is the address of a u16 that
// holds a node index.
void initRoutePool(uint8_t* rdram, quorl_context* ctx);        // a0 work area
void allocRouteNode(uint8_t* rdram, quorl_context* ctx);       // a0 out address or 0, a1 kind -> index
void routeNodeAddress(uint8_t* rdram, quorl_context* ctx);     // a0 index -> address, 0 for 0
void freeRouteNode(uint8_t* rdram, quorl_context* ctx);        // a0 index
void freeRouteSubtree(uint8_t* rdram, quorl_context* ctx);     // a0 slot -> nodes freed (u16)
void routeNodeNext(uint8_t* rdram, quorl_context* ctx);        // a0 node -> next index
void firstWaypointBelow(uint8_t* rdram, quorl_context* ctx);   // a0 node, a1 u16 out -> waypoint
void collapseFork(uint8_t* rdram, quorl_context* ctx);         // a0 slot, a1 index -> nodes freed
void collapseForksAlong(uint8_t* rdram, quorl_context* ctx);   // a0 slot -> nodes freed
void truncateRoute(uint8_t* rdram, quorl_context* ctx);        // a0 slot, a1 n -> nodes freed
void insertRouteChain(uint8_t* rdram, quorl_context* ctx);     // a0 parent, a1 slot, a2 head -> length
void nodeSideRef(uint8_t* rdram, quorl_context* ctx);          // a0 node, a1 destination
void waypointPositionAbove(uint8_t* rdram, quorl_context* ctx);       // a0 unit, a1 node -> x/y address
void waypointPositionAboveIndex(uint8_t* rdram, quorl_context* ctx);  // a0 unit, a1 index -> x/y address
void routeRootIndex(uint8_t* rdram, quorl_context* ctx);       // a0 unit -> index
void routeRootNode(uint8_t* rdram, quorl_context* ctx);        // a0 unit -> address
void routeHasNoFork(uint8_t* rdram, quorl_context* ctx);       // a0 unit -> 1 or 0
void routeContainsNode(uint8_t* rdram, quorl_context* ctx);    // a0 unit, a1 index -> 1 or 0
void initRouteNodeFree(uint8_t* rdram, quorl_context* ctx);    // a0 node
void initRouteNodeFork(uint8_t* rdram, quorl_context* ctx);    // a0 node
void initRouteNodeWaypoint(uint8_t* rdram, quorl_context* ctx);  // a0 node
void initRouteNodeEnd(uint8_t* rdram, quorl_context* ctx);     // a0 node
void func_8007D7C4(uint8_t* rdram, quorl_context* ctx);        // 0x8007D7C4: a0 node, a1 kind 0..4
// ObstacleSideRef operations.
void clearSideRef(uint8_t* rdram, quorl_context* ctx);         // a0 reference
void copySideRef(uint8_t* rdram, quorl_context* ctx);          // a0 source, a1 destination
void nextBoxSide(uint8_t* rdram, quorl_context* ctx);          // a0 side, a1 direction -> side
void copySideRefTurned(uint8_t* rdram, quorl_context* ctx);    // a0 source, a1 direction, a2 destination
void sideRefFromCastHit(uint8_t* rdram, quorl_context* ctx);   // a0 destination, a1 GridContact
void sameSideRef(uint8_t* rdram, quorl_context* ctx);          // a0, a1 references -> 1 or 0
void isBoxSideCode(uint8_t* rdram, quorl_context* ctx);        // a0 code (u16) -> 1 or 0
// Geometry.
// sideRefEdgePoints: a0 reference, a1 distance (float bits), a2 out point B, a3 out point A.
void sideRefEdgePoints(uint8_t* rdram, quorl_context* ctx);
// pointSideOfLine: a0 P, a1 A, a2 B (x/y floats) -> 1 left, 2 right, 0 on the line.
void pointSideOfLine(uint8_t* rdram, quorl_context* ctx);
// unitClearance: a0 unit -> the type's radius, or its smallest half extent under flag 0x8.
void unitClearance(uint8_t* rdram, quorl_context* ctx);

// ---- the route planner ------------------------------------------------------------------------
// A best-first search over waypoints at the corners of the boxes that a swept segment from the
// unit's route start meets, a few steps per behaviour step, into one chain of waypoints ending in
// an end node. Each a0 unit; node arguments are addresses unless an index is named.
void updateUnitRoute(uint8_t* rdram, quorl_context* ctx);      // -> none; per behaviour step
void routeNeedsReplan(uint8_t* rdram, quorl_context* ctx);     // a1 target x/y or 0 -> 1 or 0
void startRouteSearch(uint8_t* rdram, quorl_context* ctx);     // -> none; the route's first node
void routeSearchStep(uint8_t* rdram, quorl_context* ctx);      // -> 0 when the search cannot go on
// expandRouteWaypoint: a1 parent index, a2 direction 1, 2, 17 or 18 -> the new waypoint's index.
void expandRouteWaypoint(uint8_t* rdram, quorl_context* ctx);
void selectNextFork(uint8_t* rdram, quorl_context* ctx);       // -> none; the cursor and direction
void routeCostTo(uint8_t* rdram, quorl_context* ctx);          // a1 node -> f0: the cost
void scoreFork(uint8_t* rdram, quorl_context* ctx);            // a1 fork -> none; its cost and key
void openListInsert(uint8_t* rdram, quorl_context* ctx);       // a1 fork index -> none
void openListPop(uint8_t* rdram, quorl_context* ctx);          // a1 out address or 0 -> index
void finishRouteSearch(uint8_t* rdram, quorl_context* ctx);    // -> none; one chain, capped
void popRouteWaypoint(uint8_t* rdram, quorl_context* ctx);     // -> none; the route start moves on
void clearUnitRoute(uint8_t* rdram, quorl_context* ctx);       // -> none
void trimTrail(uint8_t* rdram, quorl_context* ctx);            // -> 0 when nothing may be trimmed

// ---- route following --------------------------------------------------------------------------
// Keeps the route's first waypoint current for the steering of the computer control. Each a0 unit.
void followUnitRoute(uint8_t* rdram, quorl_context* ctx);      // -> none; per frame of control
void followRouteStep(uint8_t* rdram, quorl_context* ctx);      // -> none
void tryRouteShortcut(uint8_t* rdram, quorl_context* ctx);     // -> 1 when waypoints were skipped
void checkWayToWaypoint(uint8_t* rdram, quorl_context* ctx);   // -> 1 clear or detoured, else 0
// addDetourAroundUnit: a1 the blocking unit's ObstacleSideRef -> 1 when a detour went in.
void addDetourAroundUnit(uint8_t* rdram, quorl_context* ctx);
void approachTargetUnit(uint8_t* rdram, quorl_context* ctx);   // -> 1 with a route to a flank point
void gateWaypointPosition(uint8_t* rdram, quorl_context* ctx); // -> the gate's waypoint x/y or 0
void waypointReached(uint8_t* rdram, quorl_context* ctx);      // a1 waypoint x/y or 0 -> 1 or 0
void advanceRouteGate(uint8_t* rdram, quorl_context* ctx);     // -> none; per behaviour step
void syncRouteGate(uint8_t* rdram, quorl_context* ctx);        // -> the gate's waypoint x/y or 0
void resetFollowState(uint8_t* rdram, quorl_context* ctx);     // -> none

// ---- the probe entry, the motion parameters and the behaviour timers ----------------------------
void resetUnitRouteState(uint8_t* rdram, quorl_context* ctx);  // a0 unit
void clearRouteCursor(uint8_t* rdram, quorl_context* ctx);     // a0 UnitRecord + 0xF0
void resetProbeEntryBlock(uint8_t* rdram, quorl_context* ctx); // a0 the probe block
void computeProbeGeometry(uint8_t* rdram, quorl_context* ctx); // a0 unit
void registerProbeEntry(uint8_t* rdram, quorl_context* ctx);   // a0 unit
void updateProbeEntry(uint8_t* rdram, quorl_context* ctx);     // a0 unit; per frame of control
void releaseProbeEntry(uint8_t* rdram, quorl_context* ctx);    // a0 unit
void applyUnitMotionParams(uint8_t* rdram, quorl_context* ctx);  // a0 unit, a1 six floats
void resetBehaviourTimerBlock(uint8_t* rdram, quorl_context* ctx);  // a0 timer block
void setUnitBehaviourTimer(uint8_t* rdram, quorl_context* ctx);     // a0 unit, a1 phase
void updateUnitBehaviourTimer(uint8_t* rdram, quorl_context* ctx);  // a0 unit; per behaviour step
void startGroupBehaviourTimer(uint8_t* rdram, quorl_context* ctx);  // a0 unit -> 1 when started

}  // namespace game::units
