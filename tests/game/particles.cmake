# Particles and bursts on the real process pool, generator, math library and spawner, with
# recorders for the view mask and the model queues.
velk_test(world_particles SOURCES weapons/particles_test.cpp DEPS game_test_support EXACT SANITIZE)
# Benchmark of the particle update (not a test): build-*/tests/game/bench_particles.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_particles weapons/particles_bench.cpp)
  target_link_libraries(bench_particles PRIVATE game_test_support benchmark::benchmark)
endif()
