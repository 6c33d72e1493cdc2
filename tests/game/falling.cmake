# Falling objects and toppling parts: spawns, waves, falls, answers, draws and lifetimes through
# the update and draw passes.
velk_test(world_falling_parts SOURCES objects/falling_parts_test.cpp DEPS boot_test_fixture EXACT SANITIZE)
