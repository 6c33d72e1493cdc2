#pragma once
// Loading a level: the package loaders, which read the shared model package and the level's
// packages from the cartridge, expand, relocate and check them and build one game-arena block each
// (objects, models, parts and every resource block they name; for a level also the
// LevelEnvironment with its zones and item slots, the collision grid and the level's items), and
// the level set-up that runs them at the start of a game mode: the model slots it wants, the unit
// types' models bound to them, the optional shuffle of the models among the slots.
//
// Every function taking (rdram, ctx) is a translated game function at its console address.
#include <cstdint>
#include <span>

#include "game/contract.h"
#include "runtime/quorl.h"

namespace game::scene {

// ---- the package loaders (register conventions in game/scene/contract.h) ------------------------
void loadWorldPackage(uint8_t* rdram, quorl_context* ctx);  // -> level block size or -1
void loadModelPackage(uint8_t* rdram, quorl_context* ctx);  // -> model block size or -1

// ---- the level set-up -------------------------------------------------------------------------
void setupLevelScene(uint8_t* rdram, quorl_context* ctx);          // none -> none
void shuffleModelSlots(uint8_t* rdram, quorl_context* ctx);        // none -> none
void patchDisplayListCommand(uint8_t* rdram, quorl_context* ctx);  // a0 display list -> none
void patchModelDisplayLists(uint8_t* rdram, quorl_context* ctx);   // a0 SceneObject or 0 -> none
void bindUnitTypeModels(uint8_t* rdram, quorl_context* ctx);       // none -> none
void clearUnitTypeModelSlots(uint8_t* rdram, quorl_context* ctx);  // a0 unit type -> none

// Console addresses of the functions above that no contract names.
inline constexpr Service kPatchDisplayListCommand{0x80095E7C, "patchDisplayListCommand"};
inline constexpr Service kPatchModelDisplayLists{0x80095F08, "patchModelDisplayLists"};
inline constexpr Service kBindUnitTypeModels{0x80095FE0, "bindUnitTypeModels"};
inline constexpr Service kClearUnitTypeModelSlots{0x80096424, "clearUnitTypeModelSlots"};
inline constexpr Service kShuffleModelSlots{0x800AF364, "shuffleModelSlots"};

// The scratch area the packages expand into: up to the end of the first 4 MiB of console memory.
constexpr uint32_t kScratchArea = 0x803DA800;
constexpr uint32_t kScratchBytes = 153600;
// The cartridge range of the shared model package: its first byte and the end address the loader
// is given.
constexpr uint32_t kModelPackageStart = 0xB03F6EE8;
constexpr uint32_t kModelPackageEnd = 0xB03F9B5C;
// The level packages the set-up has room for.
constexpr int kMaxLevelPackages = 8;

// Non-zero (a byte of the cartridge's data) shuffles the loaded models among the model slots.
constexpr uint32_t kShuffleModelSlotsOption = 0x80125AB3;
// The command that binding the unit types' models replaces in their state blocks, and its
// replacement (8 bytes each, cartridge data).
constexpr uint32_t kUnitModelPattern = 0x801146E8;
constexpr uint32_t kUnitModelReplacement = 0x801146F0;
// The model slot of no model: unit types name it for the slots they do not use.
constexpr int kNoModelSlot = 263;
// The model slot whose first texture block the level packages share.
constexpr int kSharedTextureSlot = 21;

// The 71 model slots that every level wants, whatever units its mode can field.
std::span<const uint16_t> always_wanted_model_slots();

}  // namespace game::scene
