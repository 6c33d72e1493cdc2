# The transform passes of generated frames: projections with widescreen correction and the free
# camera, world matrices and texture tiles on the CPU with their uploads on lavapipe.
velk_test(gpu_interpolation SOURCES ${CMAKE_CURRENT_LIST_DIR}/gpu_interpolation_test.cpp
  DEPS vexel_workload rhi_vulkan TIMEOUT 120)
