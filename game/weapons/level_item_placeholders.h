#pragma once
// Placeholders of the level-item spawners whose own translations have not landed yet.
//
// The spawn dispatcher (func_800DFA5C) hands most item types to a spawner, and the count pass
// (func_800DF3B8) has already counted one ZoneItemSlot for every spawner that takes one. Until a
// spawner is translated, its address holds a placeholder row in its folder's table
// (game/weapons/functions.cpp or game/objects/functions.cpp, in the block of placeholders of the
// level-item spawners), so that every level loads and both passes stay in step:
//   - placeholderTakesSlot, for the spawners that take one slot (type 4):
//     takes the item's slot through allocItemSlot, empty (SceneObject 0), and does nothing else;
//   - placeholderDoesNothing, for the other spawners and levelItemSlotActive: no effect, v0 = 0.
// Every placeholder answers 0.
//
// Landing a spawner: delete its placeholder row and add the real row {vram, function, size} to the
// same table (game_functions fails while both are there); nothing else changes. The real spawner
// keeps the passes in step when it takes exactly one slot through allocItemSlot
// (level_items::take_slot, game/weapons/level_items.h) in the case that func_800DF3B8 answers 1 for
// its entry, and none otherwise, and when it writes nothing through a slot of 0. Tests count
// placeholder rows as unbuilt: gametest::GameWorld::fake_unbuilt puts recorders at them unless it
// is asked to keep them.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::weapons {

void placeholderTakesSlot(uint8_t* rdram, quorl_context* ctx);
void placeholderDoesNothing(uint8_t* rdram, quorl_context* ctx);

// Whether a function is one of the placeholders.
bool is_placeholder(quorl_func* func);

}  // namespace game::weapons
