# The world draw pass on hand-built zone item slots with the real occlusion buffers and a recording
# model queue, and two views through the real drawGameFrame and the landed model queue.
velk_test(game_draw_world SOURCES scene/world_draw_test.cpp DEPS game_test_support EXACT SANITIZE)
