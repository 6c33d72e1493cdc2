# Armed objects (kind 16): messages, damage, capture, firing, the target search, spawn and pose
# with recording neighbours and a scripted grid, and through the real reclaim and level loader; and
# the deploying guns (kind 41), the update and the draw over many frames through the real passes.
velk_test(world_armed_objects SOURCES weapons/armed_objects_test.cpp DEPS game_test_support EXACT SANITIZE)
velk_test(world_armed_update SOURCES weapons/armed_update_test.cpp DEPS game_test_support EXACT SANITIZE)
