# Level items: the slot, part and grid routines the spawners share, the count pass and the spawn
# dispatcher.
target_sources(game_system PRIVATE weapons/level_item_slots.cpp weapons/level_item_dispatch.cpp)
