# Breakable scenery: props and breakable objects (kinds 14, 22, 32), breakable and shattering items
# (kinds 24, 25, 26), with recorders at the bursts, effects, sound and grid, and through the real
# loader, area messages and process passes.
velk_test(world_breakable_props SOURCES objects/breakable_props_test.cpp DEPS game_test_support EXACT SANITIZE)
velk_test(world_shattering_items SOURCES objects/shattering_items_test.cpp DEPS game_test_support EXACT SANITIZE)
velk_test(world_buildings21 SOURCES objects/destructible_buildings_test.cpp DEPS game_test_support EXACT SANITIZE)
