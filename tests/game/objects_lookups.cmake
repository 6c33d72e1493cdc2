# The per-level lookups, also under the gameplay frame step, and the area messages with scripted
# receivers on the real process pool.
velk_test(world_level_lookups SOURCES objects/level_lookups_test.cpp DEPS boot_test_fixture SANITIZE)
velk_test(world_area_messages SOURCES objects/area_messages_test.cpp DEPS game_test_support SANITIZE)
