# Ribbon display lists, rippled model copies and the trail sparks that draw through them, on the
# real FramePool, math library, process manager and model queue.
velk_test(world_ribbons SOURCES objects/ribbons_test.cpp DEPS game_test_support EXACT SANITIZE)
velk_test(world_trail_sparks SOURCES weapons/trail_sparks_test.cpp DEPS game_test_support EXACT SANITIZE)
# Benchmark of the ring builder (not a test): build-*/tests/game/bench_ribbons.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_ribbons objects/ribbons_bench.cpp)
  target_link_libraries(bench_ribbons PRIVATE game_test_support benchmark::benchmark)
endif()
