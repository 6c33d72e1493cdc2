velk_test(rhi_vulkan_device SOURCES ${CMAKE_CURRENT_LIST_DIR}/vulkan_device_test.cpp DEPS rhi_vulkan)
