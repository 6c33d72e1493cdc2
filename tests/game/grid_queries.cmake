# The collision grid's shape tests, overlap and point queries, and segment cast, on fixture levels
# with the real grid, math library and process manager.
velk_test(game_grid_queries SOURCES collision/grid_queries_test.cpp DEPS game_test_support EXACT SANITIZE)
velk_test(game_grid_cast SOURCES collision/grid_cast_test.cpp DEPS game_test_support EXACT SANITIZE)
