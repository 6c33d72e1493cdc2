#pragma once
// The unit-type chooser of a player (process kind 6): while a player waits for a new vehicle and
// the player's camera shows the chooser, it lists the unit types the player may take, turns a ring
// of their models with the stick, the D-pad or the C buttons, shows the selected type's label (and
// in the battle modes its cost against the team's resources) on the HUD, and on button A or after
// 300 frames shown asks the player code for the unit, pays for it and ends.
//
// The ring's slots lie 0xFFFF / n apart while the colour fades over 0x10000 / n; with no type
// listed (n = 0) there is no ring, no selection to show (the type shown is 15) and no choice.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::weapons {

constexpr int32_t kChooserKind = 6;

// PlayerAttachedKind6: the per-kind words of the chooser's ProcessRecord.
namespace chooser {
constexpr uint32_t kPlayer = 0x0C;        // PlayerRecord
constexpr uint32_t kCount = 0x10;         // s32 entries of the last list; -1 at spawn
constexpr uint32_t kIndex = 0x14;         // s32 selected list index
constexpr uint32_t kScroll = 0x18;        // s32: 0 idle, 1 turning to the previous, 2 to the next
constexpr uint32_t kProgress = 0x1C;      // f32 progress of the turn
constexpr uint32_t kLabelOpen = 0x20;     // byte: 1 once the label window was opened in state 3
constexpr uint32_t kShownType = 0x24;     // s32: the selected type while idle, 15 otherwise
constexpr uint32_t kChangeFrame = 0x28;   // s32 frameCounter of the last selection change
constexpr uint32_t kQuickRespawn = 0x2C;  // flag handed to respawnPlayerUnit
constexpr uint32_t kIdle = 0, kTurningBack = 1, kTurningOn = 2;
constexpr int32_t kNoType = 15;
}  // namespace chooser

// Read-only data of the game: the scroll speeds and ends of states 1 and 2 (floats, doubles), the
// ring turn factors (of playerAttachedRingAngles, of the draw), the ring's centre (three floats),
// radius and the sizes of its entries.
constexpr uint32_t kScrollSpeedBack = 0x80075090, kScrollEndBack = 0x80075098;
constexpr uint32_t kScrollSpeedOn = 0x800750A0, kScrollEndOn = 0x800750A8;
constexpr uint32_t kRingTurnBack = 0x800750B0, kRingTurnOn = 0x800750B4;
constexpr uint32_t kRingCentre = 0x800750B8;
constexpr uint32_t kDrawRingTurnBack = 0x800750C4, kDrawRingTurnOn = 0x800750C8;
constexpr uint32_t kChooserRingRadius = 0x800750CC;
constexpr uint32_t kLeavingSize = 0x800750D0, kBaseSize = 0x800750D4, kSelectedSize = 0x800750D8;
constexpr uint32_t kSizeFactor = 0x800750DC;
// Colours of the game data (three bytes each): an unavailable type, an available one away from the
// front and at the front.
constexpr uint32_t kUnavailableColour = 0x80123AA0, kAwayColour = 0x80123AA4, kFrontColour = 0x80123AA8;

// What the chooser reads of the pad state and the frames it waits.
constexpr uint32_t kButtonA = 0x8000;
constexpr uint32_t kLeftButtons = 0x200 | 0x2, kRightButtons = 0x100 | 0x1;
constexpr int32_t kStickDeadZone = 30;
constexpr int32_t kAutomaticChoiceFrames = 300;
constexpr int32_t kCameraWaitFrames = 15;
constexpr int32_t kQuickRespawnFrames = 120;

// spawnPlayerAttached: a0 PlayerRecord -> v0 the record, 0 when the pool is full.
void spawnPlayerAttached(uint8_t* rdram, quorl_context* ctx);       // 0x800D6E40
void playerAttachedUpdate(uint8_t* rdram, quorl_context* ctx);      // 0x800D6EEC
// playerAttachedRingAngles: a0 record, a1 address of n halfwords -> none.
void playerAttachedRingAngles(uint8_t* rdram, quorl_context* ctx);  // 0x800D7544
void playerAttachedDraw(uint8_t* rdram, quorl_context* ctx);        // 0x800D7638
// playerAttachedTransform: a0 record, a3 address of a MatrixF followed by one byte -> none.
void playerAttachedTransform(uint8_t* rdram, quorl_context* ctx);   // 0x800D7CF4
void playerAttachedMessage(uint8_t* rdram, quorl_context* ctx);     // 0x800D7D60

}  // namespace game::weapons
