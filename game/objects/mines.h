#pragma once
// Mines (process kind 34) and drop patterns (kind 40).
//
// A mine lies on the ground in one zone and arms itself 45 frames after its spawn. Armed, a unit or
// a kind-28 object that touches it (message 0) or a grid broadcast (message 3) sets it off, and an
// area wave (message 5) makes it harmless: it is removed at its next update. A type-0 mine blinks
// while it lies and, set off, explodes 9 frames later with a box broadcast. A type-1 mine pops up,
// rises while its upward speed lasts, then fires 17 instant shots downward in a turning spiral and
// ends with an effect. A mine's grid entry is the first one the grid takes back when it runs out.
//
// A drop pattern visits the cells of a 5 x 9 grid spanned by two step vectors, one cell per frame,
// and drops a mine on each cell, or in its second mode a deployed gun (kind 41) on every third.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::objects {

constexpr int32_t kKind34 = 34, kKind40 = 40;

// ProjectileKind34: the per-kind words of the record.
namespace mine {
constexpr uint32_t kPosition = 0x0C;  // f32 x, y, height
constexpr uint32_t kZone = 0x18;      // byte
constexpr uint32_t kYaw = 0x1A;       // u16 Angle16, turned by kShotTurn per shot
constexpr uint32_t kType = 0x1C;      // s32: 0 explodes, 1 pops up and shoots
constexpr uint32_t kState = 0x20;     // s32, below
constexpr uint32_t kSpeed = 0x24;     // f32 upward speed (type 1)
constexpr uint32_t kStamp = 0x28;     // s32 frameCounter of the spawn or of the type-0 trigger
constexpr uint32_t kPlayer = 0x2C;    // s32 attacking player index, 0x7F = none
constexpr uint32_t kPlayerByte = 0x2F;  // its low byte, handed to the shots
constexpr uint32_t kEntry = 0x30;     // u16 GridEntry index, 0xFFFF = none
constexpr uint32_t kShots = 0x32;     // byte: shots left
constexpr uint32_t kPhase = 0x34;     // s32 blink phase

enum State : int32_t { kArming = 0, kArmed = 1, kExploding = 2, kRising = 3, kShooting = 4, kRemoved = 5 };

constexpr int32_t kArmFrames = 45;     // arms when more frames than this have passed
constexpr int32_t kFuseFrames = 8;     // a type-0 mine explodes when more than this have passed
constexpr uint8_t kShotCount = 17;
constexpr uint16_t kShotTurn = 0x2D2D;

// Tables and data of the game.
constexpr uint32_t kHalfSizes = 0x80125AA0;    // u16 by type
constexpr uint32_t kModelNumbers = 0x80125AA4;  // s32 by type, into modelTable
constexpr uint32_t kTrailDrop = 0x80076FB8;    // f32: the trail effect's depth below a rising mine
constexpr uint32_t kSpeedChange = 0x80076FBC;  // f32 added to the upward speed per frame
constexpr uint32_t kMatrixTemplate = 0x80076FC0;  // MatrixF and its cache word, 68 bytes
// The triples (random range, offset, factor) of the upward speed, one per set-off path.
constexpr uint32_t kTriggerSpeed = 0x80077004, kUnitSpeed = 0x80077010, kKind28Speed = 0x8007701C,
                   kAltTriggerSpeed = 0x80077028, kBroadcastSpeed = 0x80077034;
// EffectDefinitions.
constexpr uint32_t kTriggerEffect = 0x8011551C, kTrailEffect = 0x80115CD4, kEndEffect = 0x80115868,
                   kShotEffect = 0x801155EC;

// The list head of the kind.
constexpr uint32_t kListHead = 0x80224EAC;
}  // namespace mine

// ProjectileKind40: the per-kind words of the record.
namespace drop_pattern {
constexpr uint32_t kColumn = 0x0C;      // s32 0..4
constexpr uint32_t kRow = 0x10;         // s32 0..8
constexpr uint32_t kOrigin = 0x14;      // f32 x, y, height
constexpr uint32_t kRowStep = 0x20;     // f32 x, y
constexpr uint32_t kColumnStep = 0x28;  // f32 x, y
constexpr uint32_t kPlayer = 0x30;      // s32 player word
constexpr uint32_t kPlayerByte = 0x33;  // its low byte, handed to the kind-41 objects
constexpr uint32_t kValue = 0x34;       // u16 handed to spawnProjectile41
constexpr uint32_t kMode = 0x36;        // byte: 0 mines, otherwise kind-41 objects
constexpr uint32_t kZone = 0x37;        // byte

constexpr int32_t kColumns = 5, kRows = 9;
constexpr uint32_t kJitter = 0x80077040;        // f32 random jitter range
constexpr uint32_t kColumnOffset = 0x80077044;  // f32
constexpr uint32_t kJitterOffset = 0x80077048;  // f32
}  // namespace drop_pattern

void spawnProjectile34(uint8_t* rdram, quorl_context* ctx);        // 0x800F1B30
void spawnProjectile34Burst(uint8_t* rdram, quorl_context* ctx);   // 0x800F1CC8
void func_800F1D94(uint8_t* rdram, quorl_context* ctx);            // 0x800F1D94
void projectile34Draw(uint8_t* rdram, quorl_context* ctx);         // 0x800F2050
void triggerProjectile34(uint8_t* rdram, quorl_context* ctx);      // 0x800F2184
void projectile34Contact(uint8_t* rdram, quorl_context* ctx);      // 0x800F2288
void projectile34AreaQuery(uint8_t* rdram, quorl_context* ctx);    // 0x800F24F8
void projectile34AreaWave(uint8_t* rdram, quorl_context* ctx);     // 0x800F253C
void triggerProjectile34Alt(uint8_t* rdram, quorl_context* ctx);   // 0x800F2558
void projectile34Message(uint8_t* rdram, quorl_context* ctx);      // 0x800F265C
void reclaimGridEntryKind34(uint8_t* rdram, quorl_context* ctx);   // 0x800F2810
void spawnProjectile40(uint8_t* rdram, quorl_context* ctx);        // 0x800F28AC
void projectile40Update(uint8_t* rdram, quorl_context* ctx);       // 0x800F2980

constexpr uint32_t kProjectile34Contact = 0x800F2288;

}  // namespace game::objects
