# Counted objects and their markers on the real pool, grid and loader: the spawners, the random
# free place, the marker slots, the chains and the set-up counts; and their handlers, carrying and
# delivery with the goal zones that take them in, through the real update, draw and message passes.
velk_test(world_counted_objects SOURCES weapons/counted_objects_test.cpp DEPS game_test_support EXACT SANITIZE)
velk_test(world_counted_handlers SOURCES weapons/counted_handlers_test.cpp objects/goal_zones_test.cpp
          DEPS game_test_support EXACT SANITIZE)
