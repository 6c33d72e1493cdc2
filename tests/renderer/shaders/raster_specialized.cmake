# Specialised raster shaders: their HLSL text, the DXC glue's rules and the pipeline rules on the
# CPU; the compiler threads and the pixels of their pipelines on lavapipe.
velk_test(raster_shader_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/raster_shader_text_test.cpp DEPS raster_shaders SANITIZE)
# The Direct3D 12 build through a recording DXIL compiler and a recording fake device.
velk_test(raster_shader_dxil SOURCES ${CMAKE_CURRENT_LIST_DIR}/raster_shader_dxil_test.cpp
  DEPS raster_shaders renderer_fake_rhi)
velk_test(gpu_raster_specialized SOURCES ${CMAKE_CURRENT_LIST_DIR}/gpu_raster_specialized_test.cpp
  DEPS raster_test_support renderer_test_support rhi_vulkan TIMEOUT 600
  DEPENDS spirv_specializer_modules
  DEFINES VELK_SPIRV_TEST_MODULES="${CMAKE_CURRENT_BINARY_DIR}/spirv_specializer_modules")
# Benchmark (not a test): build-*/tests/renderer/shaders/bench_raster_specialized.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_raster_specialized ${CMAKE_CURRENT_LIST_DIR}/raster_specialized_bench.cpp)
  target_link_libraries(bench_raster_specialized PRIVATE raster_test_support renderer_test_support rhi_vulkan
    benchmark::benchmark)
endif()
