#pragma once
// Console addresses of the services of the neighbouring game subsystems that the gameplay spine
// calls; each owning subsystem registers the function behind its address.
#include <cstdint>

#include "game/collision/contract.h"
#include "game/frontend/contract.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/contract.h"

namespace game {

// Units, behaviour, camera and players.
constexpr uint32_t kClearUnits = units::kClearUnits.vram;
constexpr uint32_t kUpdateViewProjection = units::kUpdateViewProjection.vram;
constexpr uint32_t kUpdatePlayerStanding = units::kUpdatePlayerStanding.vram;
constexpr uint32_t kPlayerUnitsTotalCost = units::kPlayerUnitsTotalCost.vram;
// Collision grid.
constexpr uint32_t kGridRegisterBox = collision::kGridRegisterBox.vram;
constexpr uint32_t kGridQueryOverlap = collision::kGridQueryOverlap.vram;
// Scene, levels and event scripts.
constexpr uint32_t kUpdateViewCameras = scene::kUpdateViewCameras.vram;
constexpr uint32_t kDrawWorldForViews = scene::kDrawWorldForViews.vram;
constexpr uint32_t kGetScriptCameraView = scene::kGetScriptCameraView.vram;
// Weapons, effects, items and world-object kinds.
constexpr uint32_t kInitRandomItemWeights = weapons::kInitRandomItemWeights.vram;
constexpr uint32_t kReclaimGridEntryKind16 = weapons::kReclaimGridEntryKind16.vram;
constexpr uint32_t kResetAreaMessageLevel = objects::kResetAreaMessageLevel.vram;
constexpr uint32_t kReclaimGridEntryKind34 = objects::kReclaimGridEntryKind34.vram;
constexpr uint32_t kResetKind28State = objects::kResetKind28State.vram;
constexpr uint32_t kResetKind29Counter = objects::kResetKind29Counter.vram;
// Front end and HUD.
constexpr uint32_t kShowHudMessage = frontend::kShowHudMessage.vram;  // func_800CA620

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

}  // namespace game
