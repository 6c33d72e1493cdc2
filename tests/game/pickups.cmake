# Map items and random items on the real pool, generator and math library with recorders for the
# grid, the queues and the sound, and both through the real level loader.
velk_test(world_pickups SOURCES weapons/map_items_test.cpp weapons/random_items_test.cpp
                                  weapons/pickups_level_test.cpp DEPS game_test_support EXACT SANITIZE)
# The unit-type chooser run frame by frame through the real passes and pad reads.
velk_test(world_unit_chooser SOURCES weapons/unit_chooser_test.cpp DEPS game_test_support EXACT SANITIZE)
