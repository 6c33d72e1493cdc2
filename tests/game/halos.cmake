# Halos, the level texture with the level colours, and hit marks on the real process passes,
# generator and math library with recorders for the view masks and model queues; the level
# texture's registrations through initProcessHandlers, the game-mode set-up and a synthetic level
# loaded through the real loader.
velk_test(world_halos_marks SOURCES objects/halos_test.cpp objects/hit_marks_test.cpp
          DEPS boot_test_fixture EXACT SANITIZE)
# Flashes, grey puffs and the animated texture image on the real process passes, generator, math
# library and frame pool, with recorders for the view masks and model queues.
velk_test(world_flashes_puffs SOURCES objects/flashes_test.cpp objects/puffs_test.cpp weapons/texture_image_test.cpp
          DEPS game_test_support EXACT SANITIZE)
# Benchmark of the texture image's update (not a test): build-*/tests/game/bench_texture_image.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_texture_image weapons/texture_image_bench.cpp)
  target_link_libraries(bench_texture_image PRIVATE game_test_support benchmark::benchmark)
endif()
