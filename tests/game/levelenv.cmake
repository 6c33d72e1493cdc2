# Scene lights on the real FramePool, the level environment's zone tests, level items and lighting
# (also under the gameplay frame step), and the collision grid's pool, cells, buckets and
# registration.
velk_test(game_scene_lights SOURCES scene/lights_test.cpp DEPS game_test_support SANITIZE)
velk_test(game_level_env SOURCES scene/level_env_test.cpp DEPS boot_test_fixture SANITIZE)
velk_test(game_grid_core SOURCES collision/grid_core_test.cpp DEPS game_test_support SANITIZE)
