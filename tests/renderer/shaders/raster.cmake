# The raster programs: their parameters and pipeline rules on the CPU, and the pixels they draw
# on lavapipe against the CPU reference.
velk_test(raster_params SOURCES ${CMAKE_CURRENT_LIST_DIR}/raster_params_test.cpp DEPS raster_shaders xxhash SANITIZE)
velk_test(gpu_raster_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/gpu_raster_core_test.cpp
  DEPS raster_test_support renderer_test_support rhi_vulkan TIMEOUT 600)
# Texturing: cases through the raster harness, and a textured rectangle through the flush.
velk_test(gpu_raster_texturing
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gpu_raster_texturing_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gpu_raster_texturing_flush_test.cpp
  DEPS raster_test_support renderer_test_support renderer_rig vexel_flush rhi_vulkan TIMEOUT 600)
