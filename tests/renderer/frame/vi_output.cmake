# The VI register arithmetic, history and output placement on the CPU; the output draw on lavapipe.
velk_test(vi_registers SOURCES ${CMAKE_CURRENT_LIST_DIR}/vi_registers_test.cpp DEPS vexel_vi_output SANITIZE)
velk_test(gpu_vi_output SOURCES ${CMAKE_CURRENT_LIST_DIR}/vi_output_test.cpp
  DEPS vexel_vi_output rhi_vulkan renderer_config)
velk_test(vi_output_edges SOURCES ${CMAKE_CURRENT_LIST_DIR}/vi_output_edges_test.cpp
  DEPS vexel_vi_output rhi_vulkan renderer_config)
