# Ray tracing: the layout arithmetic without a device, and the paths of devices without ray
# tracing (lavapipe with validation on).
velk_test(rhi_raytracing_layout SOURCES ${CMAKE_CURRENT_LIST_DIR}/raytracing_layout_test.cpp DEPS rhi_vulkan)
velk_test(rhi_raytracing_capability SOURCES ${CMAKE_CURRENT_LIST_DIR}/raytracing_capability_test.cpp DEPS rhi_vulkan)
