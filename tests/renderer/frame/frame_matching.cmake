# Frame matching on the CPU: Workloads built field by field in a queue that is never started, the
# vertex-delta upload over the recording fake device.
velk_test(frame_matching SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_matching_test.cpp
  DEPS vexel_workload renderer_fake_rhi SANITIZE)

# Two consecutive frames of 2,000 draw calls over 1,000 transforms in four camera lists, and of
# 4,000 over 2,000 (not a test: run it by hand; the larger should take at most 2.5 times the
# smaller).
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_frame_matching ${CMAKE_CURRENT_LIST_DIR}/frame_matching_bench.cpp)
  target_link_libraries(bench_frame_matching PRIVATE vexel_workload benchmark::benchmark)
endif()
