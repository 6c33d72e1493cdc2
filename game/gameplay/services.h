#pragma once
// Console addresses of the services of the neighbouring game subsystems that the gameplay spine
// calls, and stand-in bodies for those whose subsystems are not in the tree yet. A stand-in does
// nothing and answers v0 = 0; each is registered at its address in the gameplay table until the
// owning subsystem brings the real function.
#include <cstdint>

#include "runtime/quorl.h"

namespace game {

// Units, behaviour, camera and players.
constexpr uint32_t kClearUnits = 0x8008AD80;
constexpr uint32_t kUpdateViewProjection = 0x800A7664;
constexpr uint32_t kUpdatePlayerStanding = 0x800A96B8;
constexpr uint32_t kPlayerUnitsTotalCost = 0x800A977C;
constexpr uint32_t kUpdateViewCameras = 0x800AC9E8;
// Collision grid.
constexpr uint32_t kGridRegisterBox = 0x800B205C;
constexpr uint32_t kGridQueryOverlap = 0x800B3748;
// Scene, levels and event scripts.
constexpr uint32_t kDrawWorldForViews = 0x800B0268;
constexpr uint32_t kGetScriptCameraView = 0x800D250C;
// Weapons, effects, items and world-object kinds.
constexpr uint32_t kInitRandomItemWeights = 0x800D88F0;
constexpr uint32_t kReclaimGridEntryKind16 = 0x800E562C;
constexpr uint32_t kResetAreaMessageLevel = 0x800EC778;
constexpr uint32_t kReclaimGridEntryKind34 = 0x800F2810;
constexpr uint32_t kResetKind28State = 0x800F5270;
constexpr uint32_t kResetKind29Counter = 0x800F756C;
// Front end and HUD.
constexpr uint32_t kShowHudMessage = 0x800CA620;  // func_800CA620

// Frame set-up, draw queues and 2-D drawing (game/graphics, game/draw2d).
constexpr uint32_t kAppendOverlayDisplayListCall = 0x8007AD1C;
constexpr uint32_t kResetFrameDrawQueues = 0x8007B03C;
constexpr uint32_t kFlushModelDrawQueue = 0x8007B65C;
constexpr uint32_t kFlushInstancedDrawQueue = 0x8007B8EC;
constexpr uint32_t kSet2DRenderMode = 0x8007BDFC;
// Math and sound front end.
constexpr uint32_t kMultiplyMatrices = 0x8009F4B4;
constexpr uint32_t kFadeOutEffects = 0x80097B20;
// Console library: osGetTime and the compiler's unsigned 64-bit division.
constexpr uint32_t kOsGetTime = 0x801059D0;
constexpr uint32_t kDivideU64 = 0x80106C88;

// The stand-ins (no effect, v0 = 0).
void clearUnits(uint8_t* rdram, quorl_context* ctx);
void updateViewProjection(uint8_t* rdram, quorl_context* ctx);
void updatePlayerStanding(uint8_t* rdram, quorl_context* ctx);
void playerUnitsTotalCost(uint8_t* rdram, quorl_context* ctx);
void updateViewCameras(uint8_t* rdram, quorl_context* ctx);
void drawWorldForViews(uint8_t* rdram, quorl_context* ctx);
void gridRegisterBox(uint8_t* rdram, quorl_context* ctx);
void gridQueryOverlap(uint8_t* rdram, quorl_context* ctx);
void func_800CA620(uint8_t* rdram, quorl_context* ctx);
void getScriptCameraView(uint8_t* rdram, quorl_context* ctx);
void initRandomItemWeights(uint8_t* rdram, quorl_context* ctx);
void reclaimGridEntryKind16(uint8_t* rdram, quorl_context* ctx);
void resetAreaMessageLevel(uint8_t* rdram, quorl_context* ctx);
void reclaimGridEntryKind34(uint8_t* rdram, quorl_context* ctx);
void resetKind28State(uint8_t* rdram, quorl_context* ctx);
void resetKind29Counter(uint8_t* rdram, quorl_context* ctx);

}  // namespace game
