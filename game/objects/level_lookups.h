#pragma once
// The per-level lookups: the cartridge ranges of a level's packages, its texts and its time limit,
// and the time bonus of the current level.
//
// A level id is valid from 0 to 26; every lookup tests it as an unsigned number first, so any other
// id (a negative one too) answers 0 and writes nothing. The package ranges and the text addresses
// are constants of the functions; the texts themselves and the time-limit words are game data.
#include <cstdint>

#include "game/frontend/contract.h"
#include "runtime/quorl.h"

namespace game::objects {

constexpr uint32_t kLevelCount = 27;
constexpr uint32_t kLevelIdWord = 0x8021949C;       // s32
constexpr uint32_t kFrameCounterWord = 0x8021945C;  // s32
constexpr uint32_t kSetupKindWord = frontend::match_setup::kMatchKind;
constexpr uint32_t kSetupKindOtherPackages = 10;    // picks other second packages for some levels

void func_800E8380(uint8_t* rdram, quorl_context* ctx);       // the package ranges
void func_800E8C88(uint8_t* rdram, quorl_context* ctx);       // the title
void func_800E8E34(uint8_t* rdram, quorl_context* ctx);       // the battle-mode subtitle
void func_800E8F90(uint8_t* rdram, quorl_context* ctx);       // the subtitle by set-up kind
void func_800E9030(uint8_t* rdram, quorl_context* ctx);       // the further text
void func_800E918C(uint8_t* rdram, quorl_context* ctx);       // the time limit
void levelTimeRemaining(uint8_t* rdram, quorl_context* ctx);  // 0x800E98F8

}  // namespace game::objects
