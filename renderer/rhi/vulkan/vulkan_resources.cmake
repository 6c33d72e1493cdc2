# Resources, memory, descriptors and pipelines of the Vulkan back end, on its own memory
# allocator (over the range allocator of renderer/rhi, which knows no graphics API).
target_sources(rhi_vulkan PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vulkan_translate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vulkan_resources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vulkan_pipelines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vulkan_device_resources.cpp)
