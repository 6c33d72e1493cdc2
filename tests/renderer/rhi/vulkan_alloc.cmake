velk_test(rhi_vulkan_alloc SOURCES ${CMAKE_CURRENT_LIST_DIR}/vulkan_alloc_test.cpp DEPS rhi_vulkan)
