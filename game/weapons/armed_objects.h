#pragma once
// Armed objects (process kind 16): the guns that stand in the world or ride on another object:
// level turrets, the side guns a unit type carries, guns on pop-up targets and guns deployed by a
// weapon. Each has its own type, hit points and owner player; it looks for the nearest hostile
// unit of its zone, turns towards it within its type's limit, fires kind-37 shells at it while the
// line of sight is clear, may rise out of the ground and sink back, takes damage from projectiles
// and blasts, can be captured or stunned by a flagged area wave and bursts apart when its hit
// points are gone. A gun deployed by a weapon first stands for 33 frames as a process of kind 41
// that holds its spot, grows out of the ground and blends its texture in.
//
// An owner of 127 (no player) has no PlayerRecord: such a gun reads as neutral, with the factor
// 1.0, no team (a team that equals only itself, so every real team is hostile to it and may score
// on it or capture it), the colour 0, 0, 0, no notices and the player index 127 where one is handed
// on. A unit whose owner word is 0 has no team in the target search. A gun without a grid entry
// (0xFFFF) makes no grid call for that entry: it is neither moved, re-celled nor released.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::weapons {

constexpr int32_t kArmedObjectKind = 16;
constexpr int32_t kDeployingObjectKind = 41;

// ArmedObjectKind16: the per-kind words of the gun's ProcessRecord.
namespace armed_object {
constexpr uint32_t kFlags = 0x0A;         // byte: bits below
constexpr uint32_t kSightCountdown = 0x0B;  // byte: frames until the next line-of-sight test
constexpr uint32_t kPosition = 0x0C;      // f32 x, y, height; a carried gun's offset in its host's frame
constexpr uint32_t kHeading = 0x18;       // u16 Angle16; a carried gun's relative to its host
constexpr uint32_t kBaseAngle = 0x1A;     // u16: rest heading and centre of the turn limit
constexpr uint32_t kZone = 0x1C;          // byte
constexpr uint32_t kSightClear = 0x1D;    // byte: 1 clear, 0 blocked at the last test
constexpr uint32_t kTargeting = 0x1E;     // byte: states below
constexpr uint32_t kPresence = 0x1F;      // byte: states below
constexpr uint32_t kType = 0x20;          // byte: ArmedObjectType index
constexpr uint32_t kRaise = 0x21;         // byte 0..255: 255 up, 0 down
constexpr uint32_t kOwner = 0x22;         // byte: player index, 127 = none
constexpr uint32_t kShotsLeft = 0x23;     // byte
constexpr uint32_t kTargetSerial = 0x24;  // s32: the target process's serial when chosen
constexpr uint32_t kEntry = 0x28;         // u16 GridEntry, 0xFFFF = none
constexpr uint32_t kSpinEnd = 0x2C;       // s32 frame
constexpr uint32_t kLastShot = 0x30;      // s32 frame
constexpr uint32_t kSinkStart = 0x34;     // s32 frame
constexpr uint32_t kTarget = 0x38;        // UnitRecord, 0 = none
constexpr uint32_t kHitPoints = 0x3C;     // s32
constexpr uint32_t kHost = 0x40;          // ProcessRecord carrying the gun, 0 = free-standing
// Bits of kFlags.
constexpr uint8_t kMirror = 0x1, kDying = 0x2;
// Targeting states.
constexpr uint8_t kSearching = 0, kTracking = 1, kSpinning = 3, kRemoved = 4;
// Presence states.
constexpr uint8_t kAlwaysUp = 0, kDown = 1, kUp = 2, kSinking = 3, kRising = 4;
constexpr uint8_t kFullyUp = 255;
constexpr int32_t kNoStamp = -1000;
constexpr uint8_t kSightInterval = 16;
}  // namespace armed_object

// ArmedObjectType: 96-byte records of the game data, type t at kTable + kBytes * t.
namespace armed_type {
constexpr uint32_t kTable = 0x80123BB0;
constexpr uint32_t kBytes = 96;
constexpr uint32_t kTurnRate = 0x00;      // u16 per frame
constexpr uint32_t kFireInterval = 0x04;  // s32 frames
constexpr uint32_t kShotStrength = 0x08;  // s32
constexpr uint32_t kShotSpeed = 0x0C;     // s32
constexpr uint32_t kShotSize = 0x10;      // f32
constexpr uint32_t kShotType = 0x14;      // s32 0..2
constexpr uint32_t kBaseModel = 0x18;     // s32 model number
constexpr uint32_t kUpperModel = 0x1C;    // s32; kTwoUpperModels: the two in kUpperModels
constexpr uint32_t kUpperModels = 0x20;   // two s32
constexpr uint32_t kHeight = 0x28;        // f32
constexpr uint32_t kHalfSize = 0x2C;      // s32; its low half (+0x2E) the positive box bound
constexpr uint32_t kHalfSizeLow = 0x2E;   // s16
constexpr uint32_t kPopUp = 0x30;         // s32: 0 stands up for good
constexpr uint32_t kDownTime = 0x34;      // s32 frames
constexpr uint32_t kRiseSpeed = 0x38;     // s32 raise-level units per frame
constexpr uint32_t kMuzzle = 0x3C;        // f32 x, y, height
constexpr uint32_t kSecondMuzzle = 0x48;  // f32 x, y, height; a second shot when x is not 0.0
constexpr uint32_t kHitPoints = 0x54;     // s32
constexpr uint32_t kTurnLimit = 0x58;     // u16, 0 = none
constexpr uint32_t kScore = 0x5C;         // s32
constexpr int32_t kTwoUpperModels = 0x107;
}  // namespace armed_type

// ProjectileKind41: the per-kind words of a deploying gun's ProcessRecord.
namespace deploying_object {
constexpr uint32_t kEntry = 0x0A;     // u16 GridEntry, 0xFFFF = none
constexpr uint32_t kPosition = 0x0C;  // f32 x, y, height
constexpr uint32_t kHeading = 0x18;   // u16
constexpr uint32_t kType = 0x1A;      // byte
constexpr uint32_t kZone = 0x1B;      // byte
constexpr uint32_t kSpawnFrame = 0x1C;  // s32
constexpr uint32_t kOwner = 0x20;     // byte
constexpr uint32_t kBytes = 36;       // asked of spawnProcess
constexpr int32_t kDeployFrames = 32;  // it deploys in the first update past this age
constexpr int32_t kGrowFrames = 16;
}  // namespace deploying_object

// Read-only data of the game.
namespace armed_data {
constexpr uint32_t kPickStart = 0x80075C60;       // best squared distance of pickUnitTarget
constexpr uint32_t kSpawnBottom = 0x80075C64;     // taken from the height for the box's bottom
constexpr uint32_t kSpawnTopFloor = 0x80075C68;   // the box top is height + type height above it, else 70
constexpr uint32_t kStrengthSplit = 0x80075C6C;   // 2^31, first muzzle
constexpr uint32_t kStrengthSplit2 = 0x80075C70;  // 2^31, second muzzle
constexpr uint32_t kRangeFactor = 0x80075C74;     // armedObjectTargetRange
constexpr uint32_t kSearchFactor = 0x80075C78, kSearchStart = 0x80075C7C;
constexpr uint32_t kResearchFactor = 0x80075C80, kResearchStart = 0x80075C84;
constexpr uint32_t kTurnSplit = 0x80075C88;
constexpr uint32_t kRiseBottom = 0x80075C8C, kRiseTopFloor = 0x80075C90;
constexpr uint32_t kMatrixTemplate = 0x80075C94;  // MatrixF and its cache word, 68 bytes
constexpr uint32_t kHalfSunkDivisor = 0x80075CD8;
constexpr uint32_t kCaptureLoudness = 0x80075D9C;  // also the stun effect's scale
constexpr uint32_t kHaloHeightDivisor = 0x80075DA0;
constexpr uint32_t kHaloScale = 0x80075DA4;
constexpr uint32_t kStunHeight = 0x80075DA8;
constexpr uint32_t kStunEffect = 0x801155EC;  // EffectDefinition
// Kind 41.
constexpr uint32_t kDeployBottom = 0x80075E6C, kDeployTopFloor = 0x80075E70;
constexpr uint32_t kBlendDivisor = 0x80075E74, kBlendFactor = 0x80075E78, kBlendSplit = 0x80075E7C;
constexpr uint32_t kGrowDivisor = 0x80075E80, kGrowWidth = 0x80075E84;
}  // namespace armed_data

// The owner factor of a gun: PlayerRecord +0x1D8.
constexpr uint32_t kOwnerFactor = 0x1D8;
// The set-up kind with which guns neither aim, turn, rise, sink nor fire.
constexpr uint32_t kStillSetupKind = 10;

// ---- spawn, pose, firing, damage and messages (armed_objects.cpp) -------------------------------
void pickUnitTarget(uint8_t* rdram, quorl_context* ctx);          // 0x800E2810
void isArmedObjectSpotFree(uint8_t* rdram, quorl_context* ctx);   // 0x800E29A4
void spawnArmedObject16(uint8_t* rdram, quorl_context* ctx);      // 0x800E2AEC
void armedObjectLineOfSight(uint8_t* rdram, quorl_context* ctx);  // 0x800E2D74
void armedObjectPose(uint8_t* rdram, quorl_context* ctx);         // 0x800E2E0C
void fireProjectile37(uint8_t* rdram, quorl_context* ctx);        // 0x800E2F9C
void func_800E44C8(uint8_t* rdram, quorl_context* ctx);           // 0x800E44C8
void damageObject(uint8_t* rdram, quorl_context* ctx);            // 0x800E4530
void armedObjectCapture(uint8_t* rdram, quorl_context* ctx);      // 0x800E462C
void armedObjectAreaQuery(uint8_t* rdram, quorl_context* ctx);    // 0x800E48A8
void armedObjectWaveHit(uint8_t* rdram, quorl_context* ctx);      // 0x800E48E0
void armedObjectBlastHit(uint8_t* rdram, quorl_context* ctx);     // 0x800E4B84
void func_800E4DA0(uint8_t* rdram, quorl_context* ctx);           // 0x800E4DA0
void isArmedObjectOf(uint8_t* rdram, quorl_context* ctx);         // 0x800E4ECC
void detachArmedObject(uint8_t* rdram, quorl_context* ctx);       // 0x800E4F00
void reclaimGridEntryKind16(uint8_t* rdram, quorl_context* ctx);  // 0x800E562C
// ---- deployment, update and draw (armed_update.cpp) ---------------------------------------------
void armedObjectTargetRange(uint8_t* rdram, quorl_context* ctx);  // 0x800E3404
void armedObjectUpdate(uint8_t* rdram, quorl_context* ctx);       // 0x800E3460
void armedObjectDraw(uint8_t* rdram, quorl_context* ctx);         // 0x800E3FDC
void spawnProjectile41(uint8_t* rdram, quorl_context* ctx);       // 0x800E4F3C
void projectile41Update(uint8_t* rdram, quorl_context* ctx);      // 0x800E5164
void projectile41Draw(uint8_t* rdram, quorl_context* ctx);        // 0x800E51E8

// The functions of the kind that other functions of it call through the function map.
constexpr uint32_t kIsArmedObjectSpotFree = 0x800E29A4;
constexpr uint32_t kArmedObjectLineOfSight = 0x800E2D74;
constexpr uint32_t kArmedObjectPose = 0x800E2E0C;
constexpr uint32_t kArmedObjectTargetRange = 0x800E3404;
constexpr uint32_t kArmedObjectUpdate = 0x800E3460;
constexpr uint32_t kArmedObjectDraw = 0x800E3FDC;
constexpr uint32_t kArmedObjectContact = 0x800E44C8;
constexpr uint32_t kArmedObjectAreaQuery = 0x800E48A8;
constexpr uint32_t kArmedObjectWaveHit = 0x800E48E0;
constexpr uint32_t kArmedObjectBlastHit = 0x800E4B84;
constexpr uint32_t kArmedObjectMessage = 0x800E4DA0;
constexpr uint32_t kProjectile41Update = 0x800E5164;
constexpr uint32_t kProjectile41Draw = 0x800E51E8;

// What the two sources share (armed_objects.cpp).
namespace armed {
// The math library's heading routines.
constexpr uint32_t kHeadingBetweenPoints = 0x8009E9C8;
constexpr uint32_t kAngleDistance16 = 0x8009D81C;
constexpr uint32_t kAngleDelta16 = 0x8009D850;
// The gun's type record.
uint32_t type_of(const uint8_t* rdram, uint32_t r);
// The owner's PlayerRecord, 0 for owner 127.
uint32_t owner_record(const uint8_t* rdram, uint32_t r);
// The owner factor: 1.0 for a gun without an owner.
float owner_factor(const uint8_t* rdram, uint32_t r);
// The owner's colour bytes; 0, 0, 0 without an owner.
void owner_colour(const uint8_t* rdram, uint32_t r, uint32_t rgb[3]);
// The modelTable word of model n.
uint32_t model(const uint8_t* rdram, int32_t n);
// The nearest unit of the kind-4 list in the zone from the point (x, y), by the strictly smallest
// squared distance below `best` (the first in the list on ties), passing over units without a
// record, of another zone, of the excluded team (when `exclude` is set; a unit without an owner
// record has no team), with a closed hit window or whose type bit is set in `mask`; 0 when none
// or when the best is not below `limit`.
uint32_t nearest_unit(uint8_t* rdram, quorl_context* ctx, float x, float y, uint32_t zone, bool exclude, uint32_t team,
                      float best, float limit, uint32_t mask);
// The TeamRecord a gun's search excludes: its owner's; none (false) without an owner.
bool owner_team(const uint8_t* rdram, uint32_t r, uint32_t* team);
// The gun's pose through armedObjectPose: world position at `position`, heading at `heading`
// (u16), zone at `zone` (byte). The caller's frame has room for one stack word.
void pose(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t position, uint32_t heading, uint32_t zone);
// gridRegister of the type's box at (x, y) for `owner`: bottom trunc(height - [bottom]), top
// trunc(height + type height) when that sum is above [floor], else 70. The caller's frame has room
// for nine stack words.
uint32_t register_box(uint8_t* rdram, quorl_context* ctx, uint32_t owner, uint32_t type, float x, float y, float height,
                      uint32_t heading, uint32_t flags, uint32_t zone, uint32_t bottom, uint32_t floor);
// gridRelease of the entry unless it is 0xFFFF.
void release_entry(uint8_t* rdram, quorl_context* ctx, uint32_t entry);
}  // namespace armed

}  // namespace game::weapons
