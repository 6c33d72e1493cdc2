# Vulkan objects on lavapipe, with the test shaders of test_shaders.cmake.
velk_test(rhi_vulkan_objects SOURCES ${CMAKE_CURRENT_LIST_DIR}/vulkan_objects_test.cpp DEPS rhi_vulkan
  DEPENDS rhi_test_shaders
  DEFINES VELK_RHI_TEST_SHADERS="${VELK_RHI_TEST_SHADER_DIR}")
