velk_test(rhi_vulkan_alloc SOURCES ${CMAKE_CURRENT_LIST_DIR}/vulkan_alloc_test.cpp DEPS rhi_vulkan)
# Benchmark of the allocator (not a test): build-*/tests/renderer/rhi/bench_rhi_vulkan_alloc.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_rhi_vulkan_alloc ${CMAKE_CURRENT_LIST_DIR}/vulkan_alloc_bench.cpp)
  target_link_libraries(bench_rhi_vulkan_alloc PRIVATE rhi_vulkan benchmark::benchmark)
endif()
