# The collision grid's shape tests, overlap and point queries, and segment cast, on fixture levels
# with the real grid, math library and process manager.
velk_test(game_grid_queries SOURCES collision/grid_queries_test.cpp DEPS game_test_support EXACT SANITIZE)
velk_test(game_grid_cast SOURCES collision/grid_cast_test.cpp DEPS game_test_support EXACT SANITIZE)
# Benchmarks of the queries and the cast against brute force (not tests):
# build-*/tests/game/bench_grid_queries and bench_grid_cast.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  foreach(_bench queries cast)
    add_executable(bench_grid_${_bench} collision/grid_${_bench}_bench.cpp)
    target_link_libraries(bench_grid_${_bench} PRIVATE game_test_support benchmark::benchmark)
  endforeach()
endif()
