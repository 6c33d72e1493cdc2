# The texture cache on the recording fake of the RHI.
velk_test(texture_cache SANITIZE
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/texture_map_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/texture_cache_test.cpp
  DEPS vexel_texture_cache renderer_fake_rhi test_image_files)
# TMEM tiles decoded by the cache on lavapipe, against the CPU reference.
velk_test(texture_cache_gpu SOURCES ${CMAKE_CURRENT_LIST_DIR}/texture_cache_gpu_test.cpp
  DEPS vexel_texture_cache vexel_shaders rhi_vulkan renderer_config renderer_test_support)

# One batched upload pass against the same uploads one at a time, on lavapipe (not a test: run it
# by hand).
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_texture_upload ${CMAKE_CURRENT_LIST_DIR}/texture_upload_bench.cpp)
  target_link_libraries(bench_texture_upload PRIVATE vexel_texture_cache vexel_shaders rhi_vulkan renderer_config
    benchmark::benchmark)
endif()
