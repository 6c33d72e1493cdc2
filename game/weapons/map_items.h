#pragma once
// Map items (process kind 10): vehicle models standing still in the world, placed by the level,
// left as wrecks by destroyed units or put down by scripts. An item has the box and models of a
// unit type, a box on the collision grid and the tilt of the ground under it; it takes damage from
// units that ram it, from projectiles and from area messages, and bursts into its model's parts
// when its hit points run out. It has no update: it changes only through its messages and
// damageMapItem.
//
// An item whose gridRegister found no entry keeps 0xFFFF as its entry: it is not settled (tilts 0,
// the given height kept), never gives the entry back and is drawn as usual. An item without owner
// takes the colour (0, 0, 0) in its draw and its burst.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::weapons {

constexpr int32_t kMapItemKind = 10;

// MapItemKind10: the per-kind words of the item's ProcessRecord.
namespace map_item {
constexpr uint32_t kType = 0x0C;       // unit-type index
constexpr uint32_t kPosition = 0x10;   // f32 x, y, height (the height settled on the grid)
constexpr uint32_t kHeading = 0x1C;    // u16 Angle16
constexpr uint32_t kOwner = 0x20;      // PlayerRecord whose colour the item has, 0 = none
constexpr uint32_t kHitPoints = 0x24;  // s32; 0 = damage messages are ignored
constexpr uint32_t kSpawnTime = 0x28;  // s32 frameCounter at spawn, -1000 for a spawn at 0
constexpr uint32_t kGridEntry = 0x2C;  // u16, 0xFFFF = none
constexpr uint32_t kZone = 0x2E;       // byte
constexpr uint32_t kWreck = 0x2F;      // byte: not 0 = a wreck (wreck model, never damaged)
constexpr uint32_t kColourId = 0x30;   // byte for colourForId under set-up kind 10; the spawn
                                       // leaves it to its caller
constexpr uint32_t kTiltX = 0x32;      // u16 about the console's x axis
constexpr uint32_t kTiltZ = 0x34;      // u16 about the console's z axis
}  // namespace map_item

// Read-only data of the game: the draw's matrix template (MatrixF and cache word), and the ramming
// threshold, factor and the split of its unsigned conversion.
constexpr uint32_t kMapItemMatrixTemplate = 0x800750E0;
constexpr uint32_t kRamThreshold = 0x800751E4;
constexpr uint32_t kRamFactor = 0x800751E8;
constexpr uint32_t kRamSplit = 0x800751EC;

// The set-up kind that colours items by their colour id and makes every damage fatal.
constexpr uint32_t kColourIdSetupKind = 10;
// What a computer-driven unit's contact deals.
constexpr int32_t kComputerRamDamage = 30000;

// spawnMapItem: a0 unit-type index, a1 position (Vec3 address), a2 zone, a3 heading; sp+0x10
// owner, sp+0x14 GridEntry to take over or 0xFFFF, sp+0x18 wreck flag -> v0 record, 0 for none.
void spawnMapItem(uint8_t* rdram, quorl_context* ctx);          // 0x800D7DE0
void removeMapItem(uint8_t* rdram, quorl_context* ctx);         // 0x800D8050
void mapItemDraw(uint8_t* rdram, quorl_context* ctx);           // 0x800D8088
// damageMapItem: a0 record, a1 damage (s32) -> none.
void damageMapItem(uint8_t* rdram, quorl_context* ctx);         // 0x800D8380
// The contact (message 0): a0 record, a1 sender, a2 data, a3 answer address.
void func_800D84DC(uint8_t* rdram, quorl_context* ctx);         // 0x800D84DC
// Messages 4, 5 and 3 as separate functions: a0 record, a2 data, a3 answer address (4 only).
void mapItemAreaQuery(uint8_t* rdram, quorl_context* ctx);      // 0x800D8674
void mapItemFalloffDamage(uint8_t* rdram, quorl_context* ctx);  // 0x800D86C4
void mapItemDirectDamage(uint8_t* rdram, quorl_context* ctx);   // 0x800D871C
// The message handler: a0 record, a1 sender, a2 code, a3 data, sp+0x10 answer address.
void func_800D8758(uint8_t* rdram, quorl_context* ctx);         // 0x800D8758

}  // namespace game::weapons
