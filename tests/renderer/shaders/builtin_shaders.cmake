# The built-in programs on lavapipe against the CPU references.
velk_test(gpu_builtin_shaders SOURCES ${CMAKE_CURRENT_LIST_DIR}/builtin_shaders_test.cpp
  DEPS vexel_shaders rhi_vulkan renderer_config renderer_test_support TIMEOUT 300)
