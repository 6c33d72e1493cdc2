#pragma once
// The world draw pass: every gameplay frame, for each split-screen view, the ZoneItemSlots of the
// view's zone go through the view's occlusion buffer (occluders entered, the surviving ones drawn,
// the others tested against it) and each visible slot has the parts of its detail level queued
// into the model queue with its FixedMatrix. Slots of kind 2 only get their view bit for the
// process that draws them.
//
// Both functions are translated game functions at their console addresses.
#include <cstdint>

#include "game/contract.h"
#include "runtime/quorl.h"

namespace game::scene {

void drawWorldForViews(uint8_t* rdram, quorl_context* ctx);  // none -> none
void drawWorld(uint8_t* rdram, quorl_context* ctx);          // a0 zone (low byte), a1 view -> none

// Floats of the game's data: the divisors of a slot's position words and the squared distances
// above which a farther model is used (two-model objects; three-model objects: far, then near).
namespace world_draw {
struct Detail {
  uint32_t divisor, two, three_far, three_near;
};
constexpr Detail kCollected{0x80072F64, 0x80072F68, 0x80072F6C, 0x80072F70};
constexpr Detail kTestedKind0{0x80072F74, 0x80072F78, 0x80072F7C, 0x80072F80};
constexpr Detail kTestedKind1{0x80072F74, 0x80072F84, 0x80072F88, 0x80072F8C};
// The slot indices drawWorld takes from the occlusion buffer per view; more are dropped.
constexpr int32_t kMaxCollected = 256;
}  // namespace world_draw

// ---- colour ids --------------------------------------------------------------------------------
// The draws of scripted scenes colour units and objects by a colour id: ids 0..11 take the colour
// of that player definition, 12..17 the colours of two small tables, higher ids black.
void colourForId(uint8_t* rdram, quorl_context* ctx);          // a0 id, a1 R, a2 G, a3 B addresses
void extractFiveBitField(uint8_t* rdram, quorl_context* ctx);  // a0 value -> (value & 0x7c0) >> 6

inline constexpr Service kExtractFiveBitField{0x800D0960, "extractFiveBitField"};

namespace colour_ids {
constexpr uint32_t kDefinitionColour = 20;      // bytes R, G, B of a player definition record
constexpr uint32_t kTeamColours = 0x80116580;   // ids 12..15, three bytes each
constexpr uint32_t kExtraColours = 0x80116592;  // ids 16 and 17
}  // namespace colour_ids

}  // namespace game::scene
