#pragma once
// Goal zones (process kind 19): invisible boxes on the grid that decide missions. A unit of the
// right side, or an object of kind 28, entering one sets the players' status; in game mode 14 the
// human units unload the counted objects they carry into it until enough have arrived. The kind
// has only a message handler.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::objects {

constexpr int32_t kGoalZoneKind = 19;

// GridItemKind19: the per-kind words of a goal zone's ProcessRecord.
namespace goal_zone {
constexpr uint32_t kSide = 0x0A;       // byte: 0 the human players' zone, else the computer players'
constexpr uint32_t kGridEntry = 0x0C;  // u16
constexpr uint32_t kPosition = 0x10;   // f32 x, y, height
constexpr uint32_t kZone = 0x1C;       // byte
constexpr uint32_t kHeading = 0x1E;    // u16
constexpr uint32_t kDelivered = 0x20;  // word: counted objects unloaded into it (game mode 14)
constexpr uint32_t kGridFlags = 0x10000;
// The box of a type-16 zone stands from this height to that, on height 0.
constexpr int32_t kBottom = 0, kTop = 100;
}  // namespace goal_zone

void func_800E9990(uint8_t* rdram, quorl_context* ctx);    // 0x800E9990: a zone of a type-30 box
void func_800E9B50(uint8_t* rdram, quorl_context* ctx);    // 0x800E9B50: level-item type 16
void func_800E9CAC(uint8_t* rdram, quorl_context* ctx);    // 0x800E9CAC: a0 zone, a1 sender
void goalZoneMessage(uint8_t* rdram, quorl_context* ctx);  // 0x800E9E4C: the message handler

}  // namespace game::objects
