# The transform passes of generated frames: projections with widescreen correction and the free
# camera, world matrices and texture tiles on the CPU with their uploads on lavapipe, and the
# world-space pass on the GPU.
velk_test(gpu_interpolation SOURCES ${CMAKE_CURRENT_LIST_DIR}/gpu_interpolation_test.cpp
  DEPS vexel_workload renderer_rig rhi_vulkan TIMEOUT 120)

# The world pass over 2,000 transforms, none matched, beside the inversion of the same matrices
# alone (not a test: run it by hand; the pass should take at most 1.5 times the inversions), and
# all matched.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_interpolation_passes ${CMAKE_CURRENT_LIST_DIR}/interpolation_passes_bench.cpp)
  target_link_libraries(bench_interpolation_passes PRIVATE vexel_workload benchmark::benchmark)
endif()
