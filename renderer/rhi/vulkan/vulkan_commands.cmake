# Recording and submission of the Vulkan back end: command lists, queues, fences, semaphores and
# the swap chain on an SDL window.
find_package(SDL2 REQUIRED CONFIG)
target_sources(rhi_vulkan PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vulkan_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vulkan_swap_chain.cpp)
target_link_libraries(rhi_vulkan PRIVATE SDL2::SDL2)
