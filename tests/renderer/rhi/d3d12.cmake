if(TARGET rhi_d3d12)
  velk_test(rhi_d3d12_helpers SOURCES ${CMAKE_CURRENT_LIST_DIR}/d3d12_helpers_test.cpp DEPS rhi_d3d12
    PROGRAM renderer_rhi_d3d12)
endif()
if(TARGET rhi_d3d12 AND NOT WIN32)
  velk_test(rhi_d3d12_vkd3d SOURCES ${CMAKE_CURRENT_LIST_DIR}/d3d12_vkd3d_test.cpp
    DEPS rhi_d3d12 replacement_images test_image_files PROGRAM renderer_rhi_d3d12)
endif()
# The swap chain needs a display: without one it runs on a private Xvfb when that is installed,
# and skips when no window can be made.
if(TARGET rhi_d3d12 AND NOT WIN32)
  find_package(SDL2 REQUIRED CONFIG)
  velk_test(rhi_d3d12_present SOURCES ${CMAKE_CURRENT_LIST_DIR}/d3d12_present_test.cpp
    DEPS rhi_d3d12 SDL2::SDL2 PROGRAM renderer_rhi_d3d12
    WRAPPER sh ${VELK_ROOT}/tests/support/with_display.sh)
endif()
