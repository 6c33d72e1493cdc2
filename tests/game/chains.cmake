# Moving item chains and their cars: speed, motion, boxes, sound, messages, fates, draw, a long run
# in two windows and a loaded level.
velk_test(world_chains SOURCES objects/item_chains_test.cpp DEPS boot_test_fixture EXACT SANITIZE)
