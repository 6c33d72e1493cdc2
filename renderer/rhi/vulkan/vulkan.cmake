# The Vulkan back end of the render hardware interface. Every Vulkan call goes through volk's
# table; volk's own source is compiled in, and the loader library is opened at run time.
find_file(VELK_VOLK_SOURCE volk.c PATHS /usr/include REQUIRED)
velk_library(rhi_vulkan SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/vulkan_interface.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vulkan_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vulkan_device_choice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vulkan_raytracing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vulkan_memory_allocator.cpp
  ${VELK_VOLK_SOURCE}
  PUBLIC_DEPS rhi ${CMAKE_DL_LIBS})
# volk.c is a third-party source: build it without our warning set.
set_source_files_properties(${VELK_VOLK_SOURCE} PROPERTIES COMPILE_OPTIONS "-w")
