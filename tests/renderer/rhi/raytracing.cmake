# Ray tracing: the layout arithmetic without a device, and the paths of devices without ray
# tracing (lavapipe with validation on).
velk_test(rhi_raytracing_layout SOURCES ${CMAKE_CURRENT_LIST_DIR}/raytracing_layout_test.cpp DEPS rhi_vulkan)
set(_velk_capability_d3d12)
if(TARGET rhi_d3d12 AND NOT WIN32)
  set(_velk_capability_d3d12 DEPS rhi_d3d12 DEFINES VELK_TEST_D3D12)
endif()
velk_test(rhi_raytracing_capability SOURCES ${CMAKE_CURRENT_LIST_DIR}/raytracing_capability_test.cpp DEPS rhi_vulkan
  ${_velk_capability_d3d12})
# The Direct3D 12 raytracing path over vkd3d, with raytracing interfaces of the test's own
# (vkd3d has none): the declarations it implements are the back end's own off Windows.
if(TARGET rhi_d3d12 AND NOT WIN32)
  velk_test(rhi_d3d12_raytracing SOURCES ${CMAKE_CURRENT_LIST_DIR}/d3d12_raytracing_test.cpp DEPS rhi_d3d12 rhi_vulkan
    PROGRAM renderer_rhi_d3d12)
endif()
