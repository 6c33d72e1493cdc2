# Recording, submission and presentation on lavapipe with the validation layer on. The present
# test needs a display: without one it runs on a private Xvfb when that is installed, and skips
# when no window can be made.
velk_test(rhi_vulkan_render SOURCES ${CMAKE_CURRENT_LIST_DIR}/vulkan_render_test.cpp DEPS rhi_vulkan
  DEPENDS rhi_test_shaders
  DEFINES VELK_RHI_TEST_SHADERS="${VELK_RHI_TEST_SHADER_DIR}")

find_package(SDL2 REQUIRED CONFIG)
velk_test(rhi_vulkan_present SOURCES ${CMAKE_CURRENT_LIST_DIR}/vulkan_present_test.cpp DEPS rhi_vulkan SDL2::SDL2
  WRAPPER sh ${VELK_ROOT}/tests/support/with_display.sh)
