#pragma once
// Random items (process kind 8): pick-ups lying in the world. A unit that drives over one takes it
// and the unit code applies it by its index 0..19, given by the spawner or drawn from a weighted
// table. A taken item either goes, or stays away for a random time and comes back (a drawn item
// with a new index). An item may be hidden from and barred to one team.
//
// The weighted draw: c = randInt() mod total (unsigned), then the weights are walked until c is
// below one; drawing index 5 lowers its weight and the total by one, so that it comes at most once
// until the weights are set up again. A total of 0 (cartridge weights that are all 0 but index 5's,
// after index 5 was drawn) still makes the draw and answers index 0, and is reported once; the walk
// ends at the last index whatever the total says. The redraw of game mode 6 draws (r mod 19) + 1
// until the index is allowed there; after kMaxModeSixRedraws it keeps the last index.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::weapons {

constexpr int32_t kRandomItemKind = 8;

// RandomItemKind8: the per-kind words of the item's ProcessRecord.
namespace random_item {
constexpr uint32_t kPosition = 0x0C;    // f32 x, y, height
constexpr uint32_t kSpin = 0x18;        // u16 Angle16, 0x600 more at every draw call
constexpr uint32_t kZone = 0x1A;        // byte
constexpr uint32_t kIndex = 0x1C;       // item index 0..19
constexpr uint32_t kGridEntry = 0x20;   // u16
constexpr uint32_t kTaken = 0x22;       // byte: 1 once a unit took it
constexpr uint32_t kRespawnTime = 0x24; // s32 frameCounter after which it comes back; 0 = lying
constexpr uint32_t kExpiryTime = 0x28;  // s32 frameCounter at which it goes; 0 = never
constexpr uint32_t kBarredTeam = 0x2C;  // TeamRecord that may not take or see it, 0 = none
constexpr uint32_t kViewMask = 0x30;    // byte: 255 at spawn, set at the first draw
constexpr uint32_t kDrawn = 0x31;       // byte: 1 when the index came from the weighted table
constexpr uint32_t kKeep = 0x34;        // 1 = a taken item respawns or expires even in modes 7..14
}  // namespace random_item

// The tables of the game's data, read and written at run time.
constexpr uint32_t kRandomItemWeights = 0x80123B04;      // 20 u8
constexpr uint32_t kRandomItemWeightTotal = 0x803A7040;  // u32
constexpr uint32_t kRandomItemModels = 0x80123B1C;       // 20 words: model numbers
constexpr uint32_t kRandomItemAllowedInModeSix = 0x80123AB0;  // 20 bytes
constexpr uint32_t kRandomItemIndices = 20;
constexpr uint32_t kOnceOnlyIndex = 5;
constexpr uint32_t kDrawnIndex = 20;  // the spawn's index that asks for a weighted draw
// Read-only data: the draw's matrix template (MatrixF and cache word) and the heights added for
// the lower and upper bound of the grid box at spawn and at respawn.
constexpr uint32_t kRandomItemMatrixTemplate = 0x80075210;
constexpr uint32_t kSpawnBoxBottom = 0x80075254, kSpawnBoxTop = 0x80075258;
constexpr uint32_t kRespawnBoxBottom = 0x8007525C, kRespawnBoxTop = 0x80075260;

// Answers of a contact.
constexpr uint32_t kItemRefused = 2, kItemTaken = 6;
constexpr uint32_t kTakenIndex = 8;  // the answer word that carries the index taken

constexpr int kMaxModeSixRedraws = 4096;

void initRandomItemWeights(uint8_t* rdram, quorl_context* ctx);  // 0x800D88F0
void pickRandomItemIndex(uint8_t* rdram, quorl_context* ctx);    // 0x800D8940: -> v0 index
void pickAllowedItemIndex(uint8_t* rdram, quorl_context* ctx);   // 0x800D89F8: a0 index -> v0
void randomItemDraw(uint8_t* rdram, quorl_context* ctx);         // 0x800D8A80
// spawnRandomItem: a0 position (Vec3 address), a1 zone, a2 index or 20, a3 lifetime (0 or less =
// none); sp+0x10 barred team, sp+0x14 keep flag -> v0 0 when spawned, -1 otherwise.
void spawnRandomItem(uint8_t* rdram, quorl_context* ctx);        // 0x800D8C60
void isOutsideModeRange(uint8_t* rdram, quorl_context* ctx);     // 0x800D8F28
void randomItemUpdate(uint8_t* rdram, quorl_context* ctx);       // 0x800D8F48
// The contact without a code test: a0 record, a1 sender, a3 answer address.
void randomItemPickUp(uint8_t* rdram, quorl_context* ctx);       // 0x800D91C0
void randomItemMessage(uint8_t* rdram, quorl_context* ctx);      // 0x800D9244

}  // namespace game::weapons
