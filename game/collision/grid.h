#pragma once
// The collision grid: the pool of 1,400 entries with its free list, one cell per level zone with
// its big list and four offset layers of 1024-unit buckets, and the operations that take entries,
// link them into buckets, move, resize and release them. Records and addresses are in
// game/collision/contract.h.
//
// Every function taking (rdram, ctx) is a translated game function at its console address; the
// helpers below it are the steps that the queries share with them.
#include <cstdint>

#include "game/collision/contract.h"
#include "game/contract.h"
#include "runtime/quorl.h"

namespace game::collision {

// ---- the translated functions -----------------------------------------------------------------
void initCollisionGrid(uint8_t* rdram, quorl_context* ctx);     // none -> none
void func_800B07D4(uint8_t* rdram, quorl_context* ctx);         // cell, min x, min y, max x, max y
void gridMarkVisited(uint8_t* rdram, quorl_context* ctx);       // entry -> none
void gridClearVisitedMarks(uint8_t* rdram, quorl_context* ctx); // none -> none
void gridAllocEntry(uint8_t* rdram, quorl_context* ctx);        // none -> entry or 0xffff
void gridChainIsShort(uint8_t* rdram, quorl_context* ctx);      // first entry, layer -> 1 or 0
void gridRemoveFromChain(uint8_t* rdram, quorl_context* ctx);   // entry, head address, layer -> 1 or 0
void gridLinkEntry(uint8_t* rdram, quorl_context* ctx);         // entry -> none
void gridUnlinkEntry(uint8_t* rdram, quorl_context* ctx);       // entry -> none
void gridSetEntryBox(uint8_t* rdram, quorl_context* ctx);       // entry, x, y, z, box, heading, cell
void gridMoveEntry(uint8_t* rdram, quorl_context* ctx);         // entry, x, y -> none
void gridClampEntryToCell(uint8_t* rdram, quorl_context* ctx);  // entry, x, y -> none
void gridSetEntryCell(uint8_t* rdram, quorl_context* ctx);      // entry, cell -> none
void gridRelinkEntry(uint8_t* rdram, quorl_context* ctx);       // entry, x, y, cell -> none
void gridSetEntryExtents(uint8_t* rdram, quorl_context* ctx);   // entry, x0, x1, y0, y1, z0, z1
void gridRegister(uint8_t* rdram, quorl_context* ctx);          // see the contract -> entry or 0xffff
void gridRegisterClamped(uint8_t* rdram, quorl_context* ctx);   // the same
void gridRegisterBox(uint8_t* rdram, quorl_context* ctx);       // the same -> probe entry or 0xffff
void gridRelease(uint8_t* rdram, quorl_context* ctx);           // entry -> none

// Console addresses of the functions above that no contract names.
inline constexpr Service kSetUpGridCell{0x800B07D4, "func_800B07D4"};
inline constexpr Service kGridMarkVisited{0x800B0B8C, "gridMarkVisited"};
inline constexpr Service kGridClearVisitedMarks{0x800B0BE0, "gridClearVisitedMarks"};
inline constexpr Service kGridAllocEntry{0x800B0C54, "gridAllocEntry"};
inline constexpr Service kGridChainIsShort{0x800B0CFC, "gridChainIsShort"};
inline constexpr Service kGridRemoveFromChain{0x800B0D70, "gridRemoveFromChain"};
inline constexpr Service kGridLinkEntry{0x800B0E38, "gridLinkEntry"};
inline constexpr Service kGridUnlinkEntry{0x800B0F4C, "gridUnlinkEntry"};
inline constexpr Service kGridRelinkEntry{0x800B1668, "gridRelinkEntry"};
inline constexpr Service kGridSetEntryExtents{0x800B16E4, "gridSetEntryExtents"};
inline constexpr Service kGridRegisterClamped{0x800B1DA8, "gridRegisterClamped"};

// ---- steps shared with the queries --------------------------------------------------------------

// Console address of entry e.
inline uint32_t grid_entry_address(uint32_t e) { return grid::kEntries + grid::kEntryBytes * e; }
// An index that names an entry of the pool (kNoEntry and anything above 1399 do not).
inline bool grid_entry_valid(uint32_t e) { return e < static_cast<uint32_t>(grid::kEntryCount); }
// Console address of cell c, or 0 for an index beyond the ten cells.
inline uint32_t grid_cell_address(uint32_t c) {
  return c < static_cast<uint32_t>(grid::kCellCount) ? grid::kCells + grid::kCellBytes * c : 0;
}

// The bounding radius of the extents: big + 3 small / 8 of the larger absolute x and y extents.
uint16_t grid_radius(int16_t x0, int16_t x1, int16_t y0, int16_t y1);

// Console address of cell c when it is one of the ten and has a bucket array, else 0.
uint32_t grid_cell_with_buckets(const uint8_t* rdram, uint32_t c);

// Console address of the head halfword of layer k's bucket under (x, y) in the cell at `cell`
// (a cell address), or 0 when the cell has no bucket array. A point outside the cell's buckets
// takes the nearest one (column and row clamped into the layer; noted once per level).
uint32_t grid_bucket_head(uint8_t* rdram, uint32_t cell, int32_t x, int32_t y, int k);
// The same for the bucket at a column and row of layer k, clamped into the layer alike.
uint32_t grid_bucket_at(uint8_t* rdram, uint32_t cell, int32_t column, int32_t row, int k);

// Marks entry e as visited by the running query: the visited bit in its cell field and its index
// in the visited list. A full list (or an index outside the pool) leaves the entry unmarked and
// gives false; a query meeting it again only repeats a test whose result it already has.
bool grid_mark_visited(uint8_t* rdram, uint32_t e);
// Clears the visited bit of every listed entry and empties the list.
void grid_clear_visited(uint8_t* rdram);

}  // namespace game::collision
