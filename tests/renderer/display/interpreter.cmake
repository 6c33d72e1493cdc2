velk_test(display_fixedrect SANITIZE SOURCES fixed_rect_test.cpp DEPS vexel_display)
velk_test(display_microcode SANITIZE SOURCES microcode_test.cpp DEPS vexel_display test_support xxhash)
velk_test(display_walker SANITIZE SOURCES walker_test.cpp DEPS vexel_display test_support xxhash)

# Benchmark of the walker (not a test: run it by hand).
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_display_walker walker_bench.cpp)
  target_link_libraries(bench_display_walker PRIVATE vexel_display test_support benchmark::benchmark)
endif()
