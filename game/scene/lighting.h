#pragma once
// Scene lights and the level's lighting: the SceneLights block with its two directional lights and
// one light set per zone, the F3DEX2 light lists built from it every frame, the zone tests of the
// LevelEnvironment, the level items that write start spots, lighting and zone ambients, and the
// application of the level's lighting. Records and addresses are in game/scene/contract.h.
//
// Every function is a translated game function at its console address.
#include <cstdint>

#include "game/contract.h"
#include "runtime/quorl.h"

namespace game::scene {

// ---- scene lights ------------------------------------------------------------------------------
void setLightSetAmbient(uint8_t* rdram, quorl_context* ctx);     // set, r, g, b -> none
void setGlobalLights(uint8_t* rdram, quorl_context* ctx);        // count, 2 x (colour, direction)
void addPointLight(uint8_t* rdram, quorl_context* ctx);          // set, position, r, g; b, range
void clearSceneLights(uint8_t* rdram, quorl_context* ctx);       // none -> none
void emitDirectionalLights(uint8_t* rdram, quorl_context* ctx);  // none -> none
void clearPointLights(uint8_t* rdram, quorl_context* ctx);       // none -> none
void emitZoneLightLists(uint8_t* rdram, quorl_context* ctx);     // none -> none
void applySceneLights(uint8_t* rdram, quorl_context* ctx);       // set, position -> light list
void getLightSetParam(uint8_t* rdram, quorl_context* ctx);       // set -> zone light list

// ---- the level environment -----------------------------------------------------------------------
void pointInZoneBounds(uint8_t* rdram, quorl_context* ctx);        // f12 x, f14 y, a2 zone -> 1 or 0
void pointInZoneBoundsInner(uint8_t* rdram, quorl_context* ctx);   // f12 x, f14 y, a2 zone -> 1 or 0
void levelItemStartSpot(uint8_t* rdram, quorl_context* ctx);       // item, position, heading, zone
void applyLightingPreset(uint8_t* rdram, quorl_context* ctx);      // 15-byte preset -> none
void applyLevelLighting(uint8_t* rdram, quorl_context* ctx);       // none -> none
void levelItemLightingPreset(uint8_t* rdram, quorl_context* ctx);  // item -> none
void levelItemZoneAmbient(uint8_t* rdram, quorl_context* ctx);     // item, zone -> none

// Console addresses of the functions above that no contract names.
inline constexpr Service kEmitDirectionalLights{0x800A9D78, "emitDirectionalLights"};

// Cartridge data of applySceneLights: the fall-off floats K0 (0x80072D80), Kd (0x80072D88) and Kr
// (0x80072D8C), and the double weight a point light must exceed to be taken.
constexpr uint32_t kLightFalloffBase = 0x80072D80;
constexpr uint32_t kLightDirectionScale = 0x80072D88;
constexpr uint32_t kLightRangeScale = 0x80072D8C;
constexpr uint32_t kLightWeightThreshold = 0x80072D90;

}  // namespace game::scene
