# The frame flush: lists run as graphics tasks through the renderer rig on lavapipe.
velk_test(gpu_frame_flush SOURCES ${CMAKE_CURRENT_LIST_DIR}/gpu_frame_flush_test.cpp
  DEPS vexel_flush vexel_texture_cache renderer_rig renderer_test_support rhi_vulkan TIMEOUT 600)

# A frame of 10,000 commands through the flush's CPU steps against a no-op walk of the same list
# (not a test: run it by hand).
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_frame_flush ${CMAKE_CURRENT_LIST_DIR}/frame_flush_bench.cpp)
  target_link_libraries(bench_frame_flush PRIVATE vexel_flush benchmark::benchmark)
endif()
