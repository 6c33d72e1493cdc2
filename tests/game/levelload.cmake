# Loading a level: the model and level package loaders over synthetic packages on a synthetic
# cartridge, and the level set-up with its slot marking, unit-type models, shuffle and failures
# (also under the game-mode set-up of a cut-scene).
velk_test(game_level_load SOURCES scene/level_load_test.cpp DEPS game_test_support SANITIZE)
velk_test(game_level_setup SOURCES scene/level_setup_test.cpp DEPS boot_test_fixture SANITIZE)
