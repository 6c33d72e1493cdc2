#pragma once
// Counted objects (process kind 7) and their markers (process kind 20): the small objects that
// units take, steal, carry home or collect in the game modes 1, 2, 3, 7, 11, 13 and 14, and the
// home spots of the players they belong to.
//
// A counted object sits at home on a marker (state 0, in the marker's chain), lies loose in the
// world (state 1), rides on a unit (state 2, in the unit's chain, UnitRecord +0xA0) or has been
// collected (state 3, freed by its next update). Every object that is not carried or collected
// has the same grid box: x and y from -30 to 30 and height from -5 to 55 around its position,
// heading 0, flags 0x20000, the object as owner and its zone as the cell. A team's count of
// objects (TeamRecord +4) rises by one on every arrival at one of its markers and on every
// collect, and drops by one on every steal.
//
// Chains run through the objects' link words (+0x20): a marker's from its +0x0C, a unit's from
// its UnitRecord +0xA0; 0 ends them.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::weapons {

constexpr int32_t kCountedObjectKind = 7;
constexpr int32_t kMarkerKind = 20;

// CountedObjectKind7: the per-kind words of the object's ProcessRecord.
namespace counted_object {
constexpr uint32_t kRole = 0x0C;         // below
constexpr uint32_t kState = 0x10;        // below
constexpr uint32_t kModel = 0x14;        // handed to queueInstancedModelForViews
constexpr uint32_t kHome = 0x18;         // the marker it belongs to, 0 = none
constexpr uint32_t kHolder = 0x1C;       // its marker at home, the carrier's ProcessRecord, else 0
constexpr uint32_t kLink = 0x20;         // the next object of its holder's chain, 0 = end
constexpr uint32_t kPosition = 0x24;     // f32 x, y, height
constexpr uint32_t kStamp = 0x30;        // frameCounter when last dropped loose
constexpr uint32_t kZone = 0x34;         // byte
constexpr uint32_t kPlayer = 0x35;       // byte: the player of the marker it sits on, 0x7F = none
constexpr uint32_t kFirstPlayer = 0x36;  // byte: the player it was made for, 0x7F = none
constexpr uint32_t kGridEntry = 0x38;    // u16, 0xFFFF while carried or collected
// Roles.
constexpr uint32_t kHomeObject = 0, kLooseObject = 1, kCollectable = 2;
// States.
constexpr uint32_t kAtHome = 0, kLoose = 1, kCarried = 2, kCollected = 3;
// The grid box.
constexpr int32_t kBoxHalf = 30, kBoxBottom = -5, kBoxTop = 55;
constexpr uint32_t kGridFlags = 0x20000;
}  // namespace counted_object

// MarkerKind20: the per-kind words of a marker's ProcessRecord (the kind has no handlers).
namespace marker {
constexpr uint32_t kChain = 0x0C;     // first object at home on the marker, 0 = none
constexpr uint32_t kPosition = 0x10;  // f32 x, y, height
constexpr uint32_t kZone = 0x1C;      // byte
constexpr uint32_t kPlayer = 0x1D;    // byte: always a player number below the player count
constexpr uint32_t kBase = 0x20;      // the kind-12 base object made with it
}  // namespace marker

// Game data and state the counted objects read.
constexpr uint32_t kRandomCountedModels = 0x80125AB4;  // byte: not 0 = one of two random models
constexpr uint32_t kCountedModel = 0x803A5610;         // modelTable word 156 (game modes 1, 2, 3)
constexpr uint32_t kRandomModelEven = 0x803A57A8;      // modelTable word 258
constexpr uint32_t kRandomModelOdd = 0x803A57AC;       // modelTable word 259
constexpr uint32_t kMarkerSlotOffsets = 0x80123E10;    // 5 pairs of f32 (x, y), 8 bytes apart
constexpr uint32_t kMarkerSlots = 5;
constexpr uint32_t kCountedTotal = 0x802194B0;         // s32: the objective total
constexpr uint32_t kHoldWarning1 = 0x80075F20;         // f32 K1: message 3 when crossed
constexpr uint32_t kHoldWarning2 = 0x80075F24;         // f32 K2: message 2 when crossed
constexpr uint32_t kCountedDrawHeight = 0x80075F28;    // f32 added to the height for drawing
constexpr uint32_t kCountedDrawScale = 0x80075F2C;     // f32
constexpr uint32_t kDropSpacing = 0x80075F30;          // f32: x step between dropped objects
constexpr uint32_t kCarriedScale = 0x80075F34;         // f32: a single carried object
constexpr uint32_t kRingRadius = 0x80075F38;           // f32: the ring of several carried objects
constexpr uint32_t kRingScale = 0x80075F3C;            // f32
constexpr uint32_t kFirstCollectFormat = 0x80075F40;   // text: the first collect of a team (mode 2)
constexpr uint32_t kCollectCountFormat = 0x80075F4C;   // text with %d: the later collects
// A loose home object goes back to its marker once this many frames have passed since its drop.
constexpr int32_t kReturnFrames = 121;
// placeCountedObjects gives up looking for a free place after this many attempts.
constexpr uint32_t kPlaceAttempts = 65536;

// Console addresses of the functions that call one another, and that the marker items
// (spawnCountedObject) and the kind-12 base objects (deliverCarriedObjects) call.
constexpr uint32_t kSpawnCountedObject = 0x800E6540;
constexpr uint32_t kReturnCountedObjectToMarker = 0x800E66A8;
constexpr uint32_t kTakeCountedObject = 0x800E73B0;
constexpr uint32_t kReleaseCarriedObjects = 0x800E759C;
constexpr uint32_t kTouchCountedObject = 0x800E7A10;
constexpr uint32_t kLayoutPlacedObjects = 0x800E7F60;
constexpr uint32_t kDeliverCarriedObjects = 0x800E82AC;
constexpr uint32_t kUnlinkChainedProcess = 0x800E8318;

// ---- records, spawners, slots, chains and the set-up counts ------------------------------------
void chooseCountedObjectModel(uint8_t* rdram, quorl_context* ctx);     // 0x800E64F0: a0 object
void spawnCountedObject(uint8_t* rdram, quorl_context* ctx);           // 0x800E6540: marker, model, role
void dropCountedObjectAt(uint8_t* rdram, quorl_context* ctx);          // 0x800E6BF8: object, position, zone
void spawnLooseCountedObject(uint8_t* rdram, quorl_context* ctx);      // 0x800E6CE4: position, zone, player,
                                                                       //   model, sp+0x10 role
void spawnItemType20(uint8_t* rdram, quorl_context* ctx);              // 0x800E6E5C: the spawn arguments
void placeCountedObjects(uint8_t* rdram, quorl_context* ctx);          // 0x800E713C: none
void tallyCountedObjectsByPlayer(uint8_t* rdram, quorl_context* ctx);  // 0x800E7E24: none
void countCountedObjects(uint8_t* rdram, quorl_context* ctx);          // 0x800E7EE0: none
void layoutPlacedObjects(uint8_t* rdram, quorl_context* ctx);          // 0x800E7F60: marker, position
                                                                       //   out, zone byte out
void markerModeTest(uint8_t* rdram, quorl_context* ctx);               // 0x800E804C: -> 1 or 0
void levelItemSlotActive(uint8_t* rdram, quorl_context* ctx);          // 0x800E8090: slot -> 1 or 0
void unlinkChainedProcess(uint8_t* rdram, quorl_context* ctx);         // 0x800E8318: holder, object
void countChainedProcesses(uint8_t* rdram, quorl_context* ctx);        // 0x800E8358: holder -> u16

// ---- the kind-7 handlers, taking, carrying and delivery ---------------------------------------
void returnCountedObjectToMarker(uint8_t* rdram, quorl_context* ctx);  // 0x800E66A8: object, marker
void updateCountedObject(uint8_t* rdram, quorl_context* ctx);          // 0x800E68BC: record, verdict
void drawCountedObject(uint8_t* rdram, quorl_context* ctx);            // 0x800E6B04: record
void takeCountedObject(uint8_t* rdram, quorl_context* ctx);            // 0x800E73B0: unit, object
void releaseCarriedObjects(uint8_t* rdram, quorl_context* ctx);        // 0x800E759C: unit, marker
void dropCarriedObjects(uint8_t* rdram, quorl_context* ctx);           // 0x800E75F4: unit
void drawUnitOverlayEffect(uint8_t* rdram, quorl_context* ctx);        // 0x800E7768: first object,
                                                                       //   centre, zone, angle, mask
void flagPlayersForCountedObject(uint8_t* rdram, quorl_context* ctx);  // 0x800E7968: object
void touchCountedObject(uint8_t* rdram, quorl_context* ctx);           // 0x800E7A10: object, sender
void countedObjectMessage(uint8_t* rdram, quorl_context* ctx);         // 0x800E7DF8: the message handler
void deliverCarriedObjects(uint8_t* rdram, quorl_context* ctx);        // 0x800E82AC: unit, marker

}  // namespace game::weapons
