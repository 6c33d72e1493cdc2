# Cartridge reads, LZARI expansion and the code scrambles.
velk_test(game_lzari SOURCES lzari_test.cpp DEPS game_system test_support)
velk_test(game_romdma SOURCES romread_test.cpp romread_runtime_test.cpp DEPS game_system test_support xxhash)
velk_test(game_scramble SOURCES scramble_test.cpp DEPS game_system test_support)
# Benchmark of the expansion (not a test): build-*/tests/game/bench_lzari.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_lzari lzari_bench.cpp)
  target_link_libraries(bench_lzari PRIVATE game_system test_support benchmark::benchmark)
endif()
