# Level items: the slot, part and grid routines the spawners share, and the spawn dispatcher with
# its count pass, on synthetic levels loaded through the real loader.
velk_test(world_item_slots SOURCES weapons/item_slots_test.cpp DEPS game_test_support EXACT SANITIZE)
velk_test(world_item_dispatch SOURCES weapons/item_dispatch_test.cpp DEPS game_test_support EXACT SANITIZE)
