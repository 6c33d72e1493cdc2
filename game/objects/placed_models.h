#pragma once
// Flickering objects (process kind 30, level-item type 36): a solid box on the collision grid whose
// picture is one of two models, drawn afresh at random in every frame in which a view sees its box;
// a kind-12 or kind-21 object touching it makes it disappear. Placed models (process kind 31,
// level-item type 40): one model at a point with a heading and a tilt, lit by the scene lights, seen
// up to a radius of 200, ending when its end flag is set. Neither takes a ZoneItemSlot.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::objects {

constexpr int32_t kFlickeringKind = 30, kPlacedModelKind = 31;

// ItemObjectKind30: the per-kind words.
namespace flickering {
constexpr uint32_t kPosition = 0x0C;  // f32 x, y, height
constexpr uint32_t kHeading = 0x18;   // u16
constexpr uint32_t kZone = 0x1A;      // byte
constexpr uint32_t kEven = 0x1C;      // SceneObject drawn for an even randInt (entry half +2)
constexpr uint32_t kOdd = 0x20;       // SceneObject drawn for an odd randInt (entry half +4)
constexpr uint32_t kEntry = 0x24;     // u16 GridEntry index, 0xFFFF = none
}  // namespace flickering

// ItemObjectKind31: the per-kind words.
namespace placed_model {
constexpr uint32_t kModel = 0x0C;     // SceneObject (entry half +2), 0 = nothing drawn
constexpr uint32_t kPosition = 0x10;  // f32 x, y, height
constexpr uint32_t kHeading = 0x1C;   // u16
constexpr uint32_t kTilt = 0x1E;      // u16, about the console's X axis
constexpr uint32_t kZone = 0x20;      // byte
constexpr uint32_t kEnd = 0x21;       // byte, not 0 = the process ends
}  // namespace placed_model

// The draws' MatrixF templates with their cache words (68 bytes).
constexpr uint32_t kFlickeringMatrixTemplate = 0x800773B0, kPlacedModelMatrixTemplate = 0x80077400;

void spawnItemType36(uint8_t* rdram, quorl_context* ctx);      // 0x800F7C30
void itemObject30Draw(uint8_t* rdram, quorl_context* ctx);     // 0x800F7D24
void itemObject30Contact(uint8_t* rdram, quorl_context* ctx);  // 0x800F7E14
void itemObject30Message(uint8_t* rdram, quorl_context* ctx);  // 0x800F7E64
void spawnItemType40(uint8_t* rdram, quorl_context* ctx);      // 0x800F7EC0
void itemObject31Update(uint8_t* rdram, quorl_context* ctx);   // 0x800F7F6C
void itemObject31Draw(uint8_t* rdram, quorl_context* ctx);     // 0x800F7F84

}  // namespace game::objects
