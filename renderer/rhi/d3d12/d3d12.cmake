# The Direct3D 12 back end. Off Windows it builds over vkd3d (Direct3D 12 on Vulkan) when that
# library is found; its device-free helpers need only vkd3d's headers.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(VELK_VKD3D QUIET IMPORTED_TARGET libvkd3d)
endif()
if(WIN32 OR VELK_VKD3D_FOUND)
  velk_library(rhi_d3d12 SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/d3d12_helpers.cpp
    PUBLIC_DEPS rhi)
  if(NOT WIN32)
    target_sources(rhi_d3d12 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/d3d12_vkd3d.cpp)
    target_link_libraries(rhi_d3d12 PRIVATE ${CMAKE_DL_LIBS})
  endif()
  if(NOT WIN32)
    target_link_libraries(rhi_d3d12 PUBLIC PkgConfig::VELK_VKD3D)
    target_compile_definitions(rhi_d3d12 PUBLIC VKD3D_WIN32_WCHAR)
  endif()
endif()
