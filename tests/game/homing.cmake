# The homing projectile (kind 44) on the real process passes, generator, math library and target
# search, with a scripted segment cast and recorders for the teleport, the effect spawner, the
# view mask and the model queue.
velk_test(world_homing SOURCES objects/homing_test.cpp DEPS game_test_support EXACT SANITIZE)
